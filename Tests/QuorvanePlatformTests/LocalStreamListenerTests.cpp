#include "QuorvanePlatform/LocalIPC.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Support/ListeningSocket.hpp"
#include "Support/TemporaryDirectory.hpp"

// A listener on a named socket in a runtime directory tells what its name leads to now (its
// own socket, nothing, or another's), and removes the name as it goes only while the name is
// still its socket's: a name another process bound since is that one's.
namespace quorvane::platform {
namespace {

using quorvane::testing::TemporaryDirectory;

TEST(LocalStreamListener, RemovesItsNameOnlyWhileTheNameLeadsToItsOwnSocket) {
    TemporaryDirectory temp;
    auto directory = RuntimeDirectory::open(temp.path() / "run");
    const auto path = temp.path() / "run" / "links";
    {
        auto started = LocalStreamListener::listen(directory, "links", 4);
        ASSERT_EQ(started.outcome, LocalStreamListener::Outcome::listening);
        EXPECT_EQ(started.listener->named(), LocalStreamListener::Named::itself);
        // A second listens on the name only once the first is gone.
        EXPECT_EQ(LocalStreamListener::listen(directory, "links", 4).outcome,
                  LocalStreamListener::Outcome::anotherListener);
        // Removed: nothing there, and the listener, once it goes, removes nothing.
        ::unlink(path.c_str());
        EXPECT_EQ(started.listener->named(), LocalStreamListener::Named::nothing);
    }

    {
        auto started = LocalStreamListener::listen(directory, "links", 4);
        ASSERT_EQ(started.outcome, LocalStreamListener::Outcome::listening);
        // Another process's socket takes the name.
        ::unlink(path.c_str());
        const int other = quorvane::testing::listeningAt(path);
        ASSERT_GE(other, 0);
        EXPECT_EQ(started.listener->named(), LocalStreamListener::Named::another);
        started.listener.reset();
        // The other's socket is still there, and still answers.
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_EQ(LocalStreamListener::listen(directory, "links", 4).outcome,
                  LocalStreamListener::Outcome::anotherListener);
        ::close(other);
    }

    // The other ended and left its file: the name is free again, and a listener takes it and
    // removes it as it goes.
    {
        auto started = LocalStreamListener::listen(directory, "links", 4);
        ASSERT_EQ(started.outcome, LocalStreamListener::Outcome::listening);
        EXPECT_EQ(started.listener->named(), LocalStreamListener::Named::itself);
    }
    struct stat status {};
    EXPECT_NE(::lstat(path.c_str(), &status), 0);
}

}  // namespace
}  // namespace quorvane::platform
