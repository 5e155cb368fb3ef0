#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace service_upgrade_tests
}  // namespace quorvane::servicetest
