#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "Support/Processes.hpp"
#include "Support/SystemTools.hpp"
#include "Support/TemporaryDirectory.hpp"

// Nothing a test starts outlives it: what still runs as a test's user when the user is
// removed fails that test, and is ended before the user goes; a user left behind cannot
// fail the next test; a program given a display is told its session bus.
namespace quorvane {
namespace {

using service_account_tests::ThrowawayUser;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

bool userExists(const std::string& name) { return ::getpwnam(name.c_str()) != nullptr; }
bool groupExists(const std::string& name) { return ::getgrnam(name.c_str()) != nullptr; }

std::vector<pid_t> processesOf(uid_t uid) {
    std::vector<pid_t> pids;
    for (const auto& process : testing::runningProcesses()) {
        if (process.runsAs(uid)) {
            pids.push_back(process.pid);
        }
    }
    return pids;
}

// Starts `command` as root through setpriv with the user's IDs as `ids` gives them, in the
// background of a shell that ends at once, so the program is nobody's child here: as a
// bus started for a program outlives it.
void startDetached(const std::string& ids, const std::string& command) {
    const auto run = testing::runTool(
        "/bin/sh", {"-c", "/usr/bin/setsid /usr/bin/setpriv " + ids + " -- " + command +
                              " </dev/null >/dev/null 2>&1 &"});
    ASSERT_TRUE(run.succeeded());
}

// Waits until `count` processes run as `uid`.
bool eventuallyRunning(uid_t uid, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (processesOf(uid).size() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class Leftovers : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "making users needs root; the test command runs as root";
        }
    }
    testing::TemporaryDirectory home_;
};

TEST_F(Leftovers, WhatStillRunsAsTheUserFailsTheTestNamingItAndEndsBeforeTheUserGoes) {
    auto user = std::make_unique<ThrowawayUser>(home_.path());
    ASSERT_TRUE(user->made());
    const std::string name = user->name();
    const std::string uid = std::to_string(user->uid());
    const std::string gid = std::to_string(user->gid());
    // One by its real ID alone, one by its effective and saved IDs alone, neither a child
    // of this process.
    startDetached("--ruid=" + uid + " --rgid=" + gid + " --clear-groups", "/bin/sleep 600");
    startDetached("--euid=" + uid + " --egid=" + gid + " --clear-groups", "/usr/bin/sleep 601");
    ASSERT_TRUE(eventuallyRunning(user->uid(), 2));
    const uid_t removed = user->uid();

    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
            &failures);
        user.reset();
    }
    ASSERT_EQ(failures.size(), 1);
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_THAT(message, HasSubstr("still running as the test's user " + name));
    EXPECT_THAT(message, HasSubstr("/bin/sleep 600"));
    EXPECT_THAT(message, HasSubstr("/usr/bin/sleep 601"));
    // Ended first, then the user and its group went.
    EXPECT_TRUE(processesOf(removed).empty());
    EXPECT_FALSE(userExists(name));
    EXPECT_FALSE(groupExists(name));
}

TEST_F(Leftovers, AUserWithNothingLeftRunningGoesWithoutAFailure) {
    auto user = std::make_unique<ThrowawayUser>(home_.path());
    ASSERT_TRUE(user->made());
    const std::string name = user->name();
    const auto run = testing::runTool("/usr/bin/setpriv", user->command({"/bin/true"}));
    EXPECT_TRUE(run.succeeded());
    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
            &failures);
        user.reset();
    }
    EXPECT_EQ(failures.size(), 0);
    EXPECT_FALSE(userExists(name));
    EXPECT_FALSE(groupExists(name));
}

// The next test's user is made beside one that is still there with a process running:
// a name, a user ID and a group ID of its own.
TEST_F(Leftovers, EachUserHasANameAndIDsOfItsOwnBesideOneLeftBehind) {
    ThrowawayUser first(home_.path());
    ASSERT_TRUE(first.made());
    startDetached("--reuid=" + std::to_string(first.uid()) + " --regid=" +
                      std::to_string(first.gid()) + " --clear-groups",
                  "/bin/sleep 600");
    ASSERT_TRUE(eventuallyRunning(first.uid(), 1));
    {
        ThrowawayUser second(home_.path());
        ASSERT_TRUE(second.made());
        EXPECT_NE(second.name(), first.name());
        EXPECT_NE(second.uid(), first.uid());
        EXPECT_NE(second.gid(), first.gid());
        EXPECT_TRUE(processesOf(second.uid()).empty());
    }
    const auto removal = first.remove();
    EXPECT_EQ(removal.running.size(), 1u);
    EXPECT_EQ(removal.problem, "");
    EXPECT_FALSE(userExists(first.name()));
}

// A run cut short (killed at its time limit, say) never removed its user; the next test
// process to make one removes it, and what still ran as it.
TEST_F(Leftovers, AUserLeftByATestProcessThatEndedIsRemovedByTheNext) {
    const pid_t ended = apptest::spawn("/bin/true", {"true"}, {}, -1, -1, -1);
    ASSERT_EQ(apptest::waitFor(ended, 10s), 0);
    const std::string name = "qvtest" + std::to_string(ended) + "-1";
    ASSERT_TRUE(testing::runTool(service_account_tests::kUseradd,
                                 {"--user-group", "--no-create-home", "--home-dir",
                                  home_.path().string(), "--shell", "/usr/sbin/nologin",
                                  "--comment", ThrowawayUser::kMark + std::to_string(ended), name})
                    .succeeded());
    const passwd* entry = ::getpwnam(name.c_str());
    ASSERT_NE(entry, nullptr);
    const uid_t uid = entry->pw_uid;
    startDetached("--reuid=" + std::to_string(uid) + " --regid=" + std::to_string(entry->pw_gid) +
                      " --clear-groups",
                  "/bin/sleep 600");
    ASSERT_TRUE(eventuallyRunning(uid, 1));

    const ThrowawayUser next(home_.path());
    EXPECT_TRUE(next.made());
    EXPECT_FALSE(userExists(name));
    EXPECT_FALSE(groupExists(name));
    EXPECT_TRUE(processesOf(uid).empty());
}

TEST(SpawnedOnADisplay, AProgramIsGivenItsSessionBusOrToldItHasNone) {
    EXPECT_THROW(apptest::spawn("/bin/true", {"true"}, {"DISPLAY=:1"}, -1, -1, -1),
                 std::invalid_argument);
    for (const auto& environment : {std::vector<std::string>{},
                                    {"DISPLAY=:1", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/bus"},
                                    {"DISPLAY=:1", std::string("DBUS_SESSION_BUS_ADDRESS=") +
                                                       apptest::kNoSessionBus}}) {
        const pid_t pid = apptest::spawn("/bin/true", {"true"}, environment, -1, -1, -1);
        EXPECT_EQ(apptest::waitFor(pid, 10s), 0);
    }
}

}  // namespace
}  // namespace quorvane
