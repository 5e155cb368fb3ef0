#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"
#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "ServiceWorld.hpp"
#include "Support/TemporaryDirectory.hpp"

// What becomes of the service's clients when the service goes, as an upgrade makes it go:
// its program replaced under it, or told to end. The service finishes or refuses what it
// runs and leaves; the clients carry on with the service that follows. And a client meets
// only a service made with it.
namespace quorvane::servicetest {
namespace service_upgrade_tests {

using testing::errorOf;

const QuorvaneError unavailable =
    QuorvaneError::transport("The Quorvane credential broker service is unavailable.");

// The services the clients started, detached, ended with the test.
struct StartedServices {
    std::vector<pid_t> pids;
    void add(const std::optional<pid_t>& pid) {
        if (pid) {
            pids.push_back(*pid);
        }
    }
    ~StartedServices() {
        for (const pid_t pid : pids) {
            if (processRuns(pid)) {
                ::kill(pid, SIGKILL);
            }
        }
    }
};

// An upgrade puts another program where the running service was started from. The
// service withdraws the approval it was asking the agent's host for and refuses that call,
// saying so, stops taking connections and leaves; the window's client and the agent's go
// on with the service installed now, the agent known to it as it was to the old one.
TEST(ServiceUpgradeTest, AServiceWhoseProgramIsReplacedLeavesAndItsClientsGoOnWithTheNext) {
    ServiceWorld world;
    testing::TemporaryDirectory folder;
    const auto program = folder.path() / "quorvane-broker-service";
    // As scripts/install-account puts a program in place: beside it first, then renamed.
    auto install = [&] {
        const auto staged = folder.path() / ".quorvane-broker-service.new";
        std::filesystem::copy_file(QUORVANE_SCRIPTED_SERVICE_EXECUTABLE, staged,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(staged, program);
    };
    install();
    // With the build's settings beside it, as the build's own copy has them.
    std::filesystem::copy_file(
        std::filesystem::path(QUORVANE_SCRIPTED_SERVICE_EXECUTABLE).parent_path() /
            "quorvane-bundle.json",
        folder.path() / "quorvane-bundle.json");
    auto endpoint = world.endpoint(true);
    endpoint.serviceExecutable = program;
    StartedServices started;
    Owner owner;
    owner.holdsPrompts = true;
    Owner window;
    XPCBrokerClient desktop(endpoint, BrokerConnectionRole::desktop, window.approve());
    XPCBrokerClient agent(endpoint, BrokerConnectionRole::agent, owner.approve(), {},
                          owner.keyboard);
    desktop.negotiate();
    agent.negotiate();
    (void)agent.identify(std::nullopt);
    const auto old = desktop.servicePID();
    started.add(old);
    ASSERT_TRUE(old);
    EXPECT_EQ(agent.servicePID(), old);
    auto held = std::async(std::launch::async, [&] {
        return errorOf([&] { agent.execute(world.fixture().request()); });
    });
    ASSERT_TRUE(owner.waitForPrompts(1));

    install();
    EXPECT_EQ(held.get(),
              QuorvaneError::transport(std::string(BrokerContract::serviceLeftMessage)));
    EXPECT_TRUE(owner.waitForWithdrawals(1)) << "the prompt was not withdrawn";
    EXPECT_TRUE(eventually([&] { return !processRuns(*old); })) << "the old service runs on";

    EXPECT_EQ(desktop.lockGrantSecrets(), 0);
    const auto next = desktop.servicePID();
    started.add(next);
    ASSERT_TRUE(next);
    EXPECT_NE(*next, *old);
    owner.holdsPrompts = false;
    EXPECT_EQ(agent.execute(world.fixture().request()).summary, "Rate limit read.");
    EXPECT_EQ(agent.servicePID(), next);
    EXPECT_EQ(owner.shown().size(), 2u);
    EXPECT_EQ(world.providerCalls(), std::vector<std::string>{"github.rate_limit"});
}

// Told to end (as scripts/install-account tells the services it replaced), the service
// answers the call it runs before it leaves; the client's next call goes to the next one.
TEST(ServiceUpgradeTest, AServiceToldToEndAnswersTheCallItRunsBeforeItLeaves) {
    ServiceWorld world;
    world.script["provider"]["github.rate_limit"]["delayMilliseconds"] = 1500;
    StartedServices started;
    Owner owner;
    XPCBrokerClient client(world.endpoint(true), BrokerConnectionRole::agent, owner.approve(), {},
                           owner.keyboard);
    client.negotiate();
    const auto old = client.servicePID();
    started.add(old);
    ASSERT_TRUE(old);
    auto running =
        std::async(std::launch::async, [&] { return client.execute(world.fixture().request()); });
    ASSERT_TRUE(eventually([&] { return world.providerCalls().size() == 1; }));

    ASSERT_EQ(::kill(*old, SIGTERM), 0);
    EXPECT_EQ(running.get().summary, "Rate limit read.");
    EXPECT_TRUE(eventually([&] { return !processRuns(*old); })) << "the old service runs on";
    EXPECT_TRUE(client.listGrants().empty());
    const auto next = client.servicePID();
    started.add(next);
    ASSERT_TRUE(next);
    EXPECT_NE(*next, *old);
}

// A service that names another build than the client's, or none (as one from before the
// negotiation named it), is sent nothing: the client says which process it is and what to
// do, and every later call fails unsent.
TEST(ServiceUpgradeTest, AServiceOfAnotherBuildOrNoneIsSentNothingAndTheClientSaysWhatToDo) {
    for (const std::string named : {"", "0123456789abcdef0123456789abcdef"}) {
        SCOPED_TRACE(named.empty() ? "names none" : "names another");
        ServiceWorld world;
        world.script["serviceBuild"] = named;
        const pid_t service = world.start();
        Owner owner;
        XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::agent, owner.approve());
        EXPECT_EQ(errorOf([&] { client.negotiate(); }),
                  QuorvaneError::unsupported(std::string(XPCBrokerClient::foreignServiceMessage) +
                                             " End that process (" + std::to_string(service) +
                                             ", running as you) and try again."));
        EXPECT_EQ(errorOf([&] { client.execute(world.fixture().request()); }), unavailable);
        EXPECT_TRUE(owner.shown().empty());
        EXPECT_TRUE(world.providerCalls().empty());
    }
}

// What the owner is told to do about a service of another build depends on which of the two
// is out of date: a process started before Quorvane was installed again is started again (in
// its mode's words), while a process that is itself current has the installed service
// replaced; a service of the user's own is ended.
TEST(ServiceUpgradeTest, ARefusedServiceIsMendedWhereTheOlderOfTheTwoIs) {
    const std::string restart = "Restart the host.";
    const std::string reinstall = std::string(XPCBrokerClient::foreignServiceMessage) + " " +
                                  BrokerServiceEndpoint::mendingCommand() +
                                  ", which also ends the one running.";
    struct Case {
        const char* what;
        bool accountOwned;
        std::string advice;
        bool programReplaced;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"this process predates the installed service", true, restart, true,
         std::string(XPCBrokerClient::foreignServiceMessage) + " " + restart},
        {"the installed service is not this program's", true, restart, false, reinstall},
        {"a mode that names no restart", true, "", true, reinstall},
        {"a service of the user's own", false, restart, true,
         std::string(XPCBrokerClient::foreignServiceMessage) +
             " End that process (4242, running as you) and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(XPCBrokerClient::foreignServiceRefusal(c.accountOwned, c.advice,
                                                         c.programReplaced, 4242),
                  c.said);
    }
    EXPECT_NE(reinstall.find("sudo -k scripts/install-account "), std::string::npos) << reinstall;
}

// A running program whose file is renamed over or removed, as an upgrade does, is known to
// be replaced; one whose file is still the one it started from is not.
TEST(ServiceUpgradeTest, AProgramIsKnownReplacedOnceItsFileIsRenamedOverOrRemoved) {
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "renamed over");
        quorvane::testing::TemporaryDirectory folder;
        const auto program = folder.path() / "sleeper";
        std::filesystem::copy_file("/bin/sleep", program);
        const pid_t running = ::fork();
        if (running == 0) {
            ::execl(program.c_str(), "sleeper", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(running, 0);
        const std::filesystem::path image = "/proc/" + std::to_string(running) + "/exe";
        ASSERT_TRUE(eventually([&] {
            std::error_code error;
            return std::filesystem::read_symlink(image, error) == program;
        }));
        EXPECT_FALSE(BrokerServiceEndpoint::programWasReplaced(image));
        if (removed) {
            std::filesystem::remove(program);
        } else {
            std::filesystem::copy_file("/bin/sleep", folder.path() / "next");
            std::filesystem::rename(folder.path() / "next", program);
        }
        EXPECT_TRUE(BrokerServiceEndpoint::programWasReplaced(image));
        ::kill(running, SIGKILL);
        ::waitpid(running, nullptr, 0);
    }
}

}  // namespace service_upgrade_tests
}  // namespace quorvane::servicetest
