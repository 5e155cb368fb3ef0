#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <functional>
#include <optional>

#include "QuorvanePlatform/LocalIPC.hpp"

namespace quorvane::testing {

// Whether `socket` is the listening end's side of a connection: only that one has the
// socket's path as its own address.
inline bool isAcceptedSide(int socket) {
    sockaddr_un address{};
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return length > sizeof(sa_family_t) && address.sun_path[0] != '\0';
}

// Plays a peer of another user for the sockets `lies` picks, through the process-wide
// seam, and the kernel's answer for every other socket; the seam goes with the fixture.
// No second account is needed, and running as root changes nothing.
class OtherUserSeam {
  public:
    explicit OtherUserSeam(std::function<bool(int socket)> lies) {
        EXPECT_TRUE(platform::setPeerCredentialsReaderForTesting([lies](int socket) {
            struct ucred credentials {};
            socklen_t length = sizeof credentials;
            ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length);
            platform::PeerCredentials peer{credentials.pid, credentials.uid, credentials.gid};
            if (lies(socket)) {
                peer.uid += 1;
            }
            return std::optional(peer);
        }));
    }
    ~OtherUserSeam() { platform::setPeerCredentialsReaderForTesting({}); }
    OtherUserSeam(const OtherUserSeam&) = delete;
    OtherUserSeam& operator=(const OtherUserSeam&) = delete;
};

// Plays the peers a listener accepts as processes of the test's choosing: a connection
// accepted while `as(pid)` is in force is said to come from process `pid`; the other end of
// every connection is told the kernel's answer. The seam goes with the fixture.
class PlayedProcesses {
  public:
    PlayedProcesses() {
        EXPECT_TRUE(platform::setPeerCredentialsReaderForTesting([this](int socket) {
            struct ucred credentials {};
            socklen_t length = sizeof credentials;
            ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length);
            platform::PeerCredentials peer{credentials.pid, credentials.uid, credentials.gid};
            if (isAcceptedSide(socket)) {
                peer.pid = played_.load();
            }
            return std::optional(peer);
        }));
    }
    ~PlayedProcesses() { platform::setPeerCredentialsReaderForTesting({}); }
    PlayedProcesses(const PlayedProcesses&) = delete;
    PlayedProcesses& operator=(const PlayedProcesses&) = delete;

    // The connections accepted from now on come from `pid`.
    void as(pid_t pid) { played_ = pid; }

  private:
    std::atomic<pid_t> played_{0};
};

}  // namespace quorvane::testing
