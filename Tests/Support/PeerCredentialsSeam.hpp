#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <optional>

#include "QuorvanePlatform/LocalIPC.hpp"

namespace quorvane::testing {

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

}  // namespace quorvane::testing
