#include "QuorvanePlatform/SocketHolders.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "QuorvanePlatform/ProcessInfo.hpp"
#include "Support/ListeningSocket.hpp"
#include "Support/Processes.hpp"
#include "Support/TemporaryDirectory.hpp"

// Who holds a listening socket now, and who is at the other end of a connection to it: the
// process the kernel recorded when the socket listened is believed only while that very
// process runs and holds it; one that handed the socket to a child and ended leaves the
// child as the holder, found by the socket's own inode among this user's processes.
namespace quorvane::platform {
namespace {

using quorvane::testing::TemporaryDirectory;
using Ended = quorvane::testing::KilledAtScopeEnd;
using namespace std::chrono_literals;

int listenAt(const std::filesystem::path& path) {
    return quorvane::testing::listeningAt(path, 4);
}

// What the kernel says of the listener at `path`, asked over a connection of the test's own.
std::optional<SocketPeer> peerAsked(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    std::optional<SocketPeer> peer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        peer = socketPeer(fd, path);
    }
    ::close(fd);
    return peer;
}

// A process that listens at `path`; with `handsOn`, it forks a child that keeps the socket and
// ends itself. Answers the process that holds the socket in the end (the child where it hands
// on), once it does; the one that listened is `listened`.
pid_t holdAt(const std::filesystem::path& path, bool handsOn, pid_t& listened) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    listened = ::fork();
    if (listened == 0) {
        ::close(ready[0]);
        const int fd = listenAt(path);
        pid_t holder = ::getpid();
        if (fd >= 0 && handsOn) {
            // The child keeps a copy of the socket, made without close-on-exec so it is plain
            // it holds one; the one that listened ends.
            const int kept = ::dup(fd);
            holder = ::fork();
            if (holder == 0) {
                (void)kept;
                ::close(ready[1]);
                for (;;) {
                    ::pause();
                }
            }
        }
        (void)!::write(ready[1], &holder, sizeof holder);
        if (handsOn) {
            ::_exit(0);
        }
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    pid_t holder = -1;
    if (::read(ready[0], &holder, sizeof holder) != static_cast<ssize_t>(sizeof holder)) {
        holder = -1;
    }
    ::close(ready[0]);
    if (handsOn) {
        ::waitpid(listened, nullptr, 0);
    }
    return holder;
}

TEST(SocketHolders, TheOneThatListenedCountsOnlyWhileItRunsAndHoldsTheSocket) {
    TemporaryDirectory temp;
    const auto path = temp.path() / "link.socket";

    // It listens and stays: it is the peer, it runs, and it holds the socket.
    pid_t listened = 0;
    const pid_t stays = holdAt(path, false, listened);
    ASSERT_GT(stays, 0);
    Ended first{stays};
    ASSERT_EQ(stays, listened);
    {
        const auto peer = peerAsked(path);
        ASSERT_TRUE(peer);
        EXPECT_EQ(peer->process, stays);
        EXPECT_TRUE(peer->runs);
        EXPECT_EQ(peer->started, startTicks(stays).value_or(0));
        const SocketHolding holding = holderOfListeningSocket(path, peer);
        EXPECT_TRUE(holding.listened);
        EXPECT_EQ(holding.process, stays);
        EXPECT_EQ(holding.startTicks, peer->started);
        EXPECT_EQ(holding.startTimeMicroseconds, readProcess(stays)->startTimeMicroseconds);
    }

    // Another process takes the path with a socket of its own: the first still listens, at a
    // file that is no longer its, and is not among those listening there.
    ::unlink(path.c_str());
    pid_t second = 0;
    const pid_t takes = holdAt(path, false, second);
    ASSERT_GT(takes, 0);
    Ended taken{takes};
    const auto inodes = listeningSocketInodes(path);
    EXPECT_EQ(inodes.size(), 1u);
    const SocketHolding now = holderOfListeningSocket(path, std::nullopt);
    EXPECT_EQ(now.process, takes);

    // Nothing listens where nothing was bound.
    EXPECT_FALSE(holderOfListeningSocket(temp.path() / "none.socket", std::nullopt).listened);
}

TEST(SocketHolders, AListenerThatHandedTheSocketToAChildAndEndedLeavesTheChildAsTheHolder) {
    TemporaryDirectory temp;
    const auto path = temp.path() / "link.socket";
    pid_t listened = 0;
    const pid_t child = holdAt(path, true, listened);
    ASSERT_GT(child, 0);
    Ended kept{child};
    ASSERT_NE(child, listened);

    const auto peer = peerAsked(path);
    ASSERT_TRUE(peer);
    // The kernel still names the one that listened, which has ended.
    EXPECT_EQ(peer->process, listened);
    EXPECT_FALSE(peer->runs);
    EXPECT_EQ(peer->started, 0u);
    const SocketHolding holding = holderOfListeningSocket(path, peer);
    EXPECT_TRUE(holding.listened);
    EXPECT_EQ(holding.process, child);
    EXPECT_EQ(holding.startTicks, startTicks(child).value_or(0));

    // A process believed to hold it that does not: the one that does is named.
    SocketPeer believed;
    believed.process = ::getpid();
    believed.runs = true;
    believed.started = startTicks(::getpid()).value_or(0);
    EXPECT_EQ(holderOfListeningSocket(path, believed).process, child);
    const auto descriptors = processesHolding(listeningSocketInodes(path));
    EXPECT_EQ(descriptors.holding, std::vector<pid_t>{child});
}

// A later look at the holder alone holds while the same socket listens and the same process
// holds it, and tells of any change: the path taken by another socket, or the holder gone.
TEST(SocketHolders, ALookAtTheHolderAloneTellsWhenTheSocketOrItsHolderChanged) {
    TemporaryDirectory temp;
    const auto path = temp.path() / "link.socket";
    pid_t listened = 0;
    const pid_t holder = holdAt(path, false, listened);
    ASSERT_GT(holder, 0);
    Ended first{holder};
    const SocketHolding found = holderOfListeningSocket(path, std::nullopt);
    ASSERT_EQ(found.process, holder);
    EXPECT_TRUE(found.holderRead);
    EXPECT_EQ(found.sockets, listeningSocketInodes(path));
    EXPECT_TRUE(stillHeld(path, found));

    // Another socket takes the path.
    ::unlink(path.c_str());
    pid_t second = 0;
    const pid_t takes = holdAt(path, false, second);
    ASSERT_GT(takes, 0);
    Ended taken{takes};
    EXPECT_FALSE(stillHeld(path, found));
    const SocketHolding now = holderOfListeningSocket(path, std::nullopt);
    ASSERT_EQ(now.process, takes);
    EXPECT_TRUE(stillHeld(path, now));
    // By a handle of the holder, opened as it was found, the same.
    const int handle = holderHandle(now);
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(stillHeld(path, now, handle));
    // Its holder ends.
    ::kill(takes, SIGKILL);
    ::waitpid(takes, nullptr, 0);
    EXPECT_FALSE(stillHeld(path, now));
    EXPECT_FALSE(stillHeld(path, now, handle));
    ::close(handle);
    EXPECT_EQ(holderHandle(now), -1);
    EXPECT_FALSE(stillHeld(temp.path() / "none.socket", SocketHolding{}));
}

// What a socket that asked for its writers receives names the process that wrote it, whoever
// made the connection: here a child the other end was handed to.
TEST(SocketHolders, WhatArrivesNamesTheProcessThatWroteIt) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ASSERT_TRUE(askForWriters(ends[0]));
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(ends[0]);
        (void)!::write(ends[1], "kept\n", 5);
        ::_exit(0);
    }
    ASSERT_GT(writer, 0);
    ::close(ends[1]);
    char line[16] = {};
    pid_t wrote = -1;
    const ssize_t got = receiveFromWriter(ends[0], line, sizeof line, wrote);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(std::string(line, 4), "kept");
    EXPECT_EQ(wrote, writer);
    // Nothing more: the writer ended.
    EXPECT_EQ(receiveFromWriter(ends[0], line, sizeof line, wrote), 0);
    EXPECT_EQ(wrote, 0);
    ::close(ends[0]);
}

}  // namespace
}  // namespace quorvane::platform
