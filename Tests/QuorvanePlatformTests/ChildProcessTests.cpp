#include "QuorvanePlatform/ChildProcess.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <system_error>

namespace quorvane::platform {
namespace {

TEST(ChildProcessTest, TheChildGetsExactlyTheGivenEnvironment) {
    // HOME is set in this process; the child sees only X.
    const pid_t child = spawnProcess(
        "/bin/sh", {"-c", "test \"$X\" = 'a b' && test -z \"$HOME\" && exit 3"}, {"X=a b"});
    EXPECT_EQ(waitForChild(child), 3);
}

TEST(ChildProcessTest, ADetachedChildLeadsItsOwnSession) {
    // The session leader's session id is its own pid.
    const pid_t child = spawnProcess(
        "/bin/sh", {"-c", "test \"$(ps -o sid= -p $$ | tr -d ' ')\" = \"$$\" || exit 9"},
        {"PATH=/usr/bin:/bin"}, SpawnOptions{true, true});
    EXPECT_EQ(waitForChild(child), 0);
    EXPECT_FALSE(waitForChild(child));
}

TEST(ChildProcessTest, AMissingExecutableThrows) {
    EXPECT_THROW(spawnProcess("/nonexistent/quorvane-tool", {}, {}), std::system_error);
}

}  // namespace
}  // namespace quorvane::platform
