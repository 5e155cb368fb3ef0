#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerProtocol.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "ServiceWorld.hpp"

// How an agent's request ends at the owner's queue of prompts, told by the service to a caller
// that speaks the contract by hand and says itself how long its prompts may take: one whose
// own time is too short for any prompt hears that, and no more; one whose prompt was shown,
// gave way to another caller's and waited for its turn again as its time ran out hears that
// nobody answered, and that others held the screen; one whose prompt was on screen as its
// time ran out hears only that nobody answered. Each is recorded as what it was.
namespace quorvane::servicetest {
namespace broker_service_prompt_endings_tests {

using Clock = std::chrono::steady_clock;

// An agent's connection spoken by hand: it negotiates, then asks for the fixture's read with
// the time its prompts may take, and holds every approval the service asks it to show until
// the service withdraws it, answering nothing.
class HandAgent {
  public:
    explicit HandAgent(ServiceWorld& world)
        : directory_(platform::RuntimeDirectory::open(world.runtimeDirectory())),
          connection_(platform::LocalIPCConnection::connect(
              directory_, world.names().socket, {}, std::make_shared<platform::WorkerPool>(1, 4))),
          shown_(std::make_shared<std::atomic<int>>(0)),
          withdrawn_(std::make_shared<std::atomic<int>>(0)) {
        connection_->start([shown = shown_, withdrawn = withdrawn_](platform::IPCIncomingCall& call) {
            if (call.method != selectorName(BrokerCallback::presentApproval)) {
                return platform::IPCAnswer{};
            }
            ++*shown;
            const auto until = Clock::now() + std::chrono::seconds(30);
            while (!(call.cancellation && call.cancellation->cancelled()) && Clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (call.cancellation && call.cancellation->cancelled()) {
                ++*withdrawn;
            }
            return platform::IPCAnswer{false, std::nullopt};
        });
        const auto negotiated =
            connection_->call(negotiateSelectorName,
                              nlohmann::json::array({BrokerContract::protocolVersion,
                                                     rawValue(BrokerConnectionRole::agent)}),
                              std::nullopt, Clock::now() + std::chrono::seconds(10));
        EXPECT_TRUE(negotiated.replied() && negotiated.value == 0);
    }

    struct Refusal {
        std::int64_t status = -1;
        std::string message;
    };
    // The read, its prompts given `within` (the call's own answerWithin).
    std::future<Refusal> ask(ServiceWorld& world, std::chrono::milliseconds within) {
        const std::string request = BrokerWire::encode(world.fixture().request());
        return std::async(std::launch::async, [this, request, within] {
            const auto result = connection_->call(
                selectorName(BrokerSelector::executeAction), nullptr, platform::asBytes(request),
                Clock::now() + std::chrono::seconds(60), nullptr, nullptr, false,
                Clock::now() + within);
            Refusal refusal;
            if (result.replied() && result.value.is_number_integer()) {
                refusal.status = result.value.get<std::int64_t>();
            }
            if (const auto text = platform::bodyText(result.body)) {
                refusal.message = BrokerWire::decode<BrokerFailureWire>(*text).message;
            }
            return refusal;
        });
    }
    int shown() const { return shown_->load(); }
    int withdrawn() const { return withdrawn_->load(); }

  private:
    platform::files::Directory directory_;
    std::shared_ptr<platform::LocalIPCConnection> connection_;
    std::shared_ptr<std::atomic<int>> shown_;
    std::shared_ptr<std::atomic<int>> withdrawn_;
};

// A call that gives its prompts no time at all is never shown one, and hears that its own
// time was too short, not that other requests held the owner's prompts: none did.
TEST(BrokerServicePromptEndings, ACallsOwnShortTimeReadsAsThat) {
    ServiceWorld world;
    world.start();
    HandAgent agent(world);
    const auto refused = agent.ask(world, std::chrono::milliseconds(0)).get();
    EXPECT_EQ(refused.status, rawValue(BrokerWireStatus::policyDenied));
    EXPECT_EQ(refused.message, OwnerApproval::notAskedInItsOwnTimeMessage);
    EXPECT_EQ(agent.shown(), 0);
    EXPECT_EQ(recordedRateLimitChecks(world),
              (std::map<std::pair<AuditDecision, std::string>, int>{
                  {{AuditDecision::blocked, std::string(OwnerApproval::notAskedRecord)}, 1}}));
    EXPECT_TRUE(world.providerCalls().empty());
}

// The first caller's prompt is shown, and gives way once the second caller has waited the
// contested time; the second's stays on screen past the first's time, which runs out while the
// first waits for its turn again: the first hears that nobody answered and that other
// requests' prompts held the screen, never that it was not asked; the second, whose prompt is
// on screen as its own time runs out, hears only that nobody answered. Neither is the owner's
// no, and the provider hears nothing.
TEST(BrokerServicePromptEndings, APromptThatGaveWayAndRanOutOfTimeWaitingSaysBoth) {
    ServiceWorld world;
    world.script["contestedTurnMilliseconds"] = 2000;
    world.script["peersApart"] = true;
    world.start();
    HandAgent first(world);
    HandAgent second(world);
    auto firstAsked = first.ask(world, std::chrono::milliseconds(3000));
    ASSERT_TRUE(eventually([&] { return first.shown() == 1; }));
    auto secondAsked = second.ask(world, std::chrono::milliseconds(6000));
    ASSERT_TRUE(eventually([&] { return first.withdrawn() == 1; })) << "the first never gave way";
    const auto gaveWay = firstAsked.get();
    const auto onScreen = secondAsked.get();
    EXPECT_EQ(gaveWay.status, rawValue(BrokerWireStatus::approvalDenied));
    EXPECT_EQ(gaveWay.message,
              QuorvaneError::approvalDenied(
                  QuorvaneError::Ending::approvalNotAnsweredAfterGivingWay).errorDescription());
    EXPECT_EQ(onScreen.status, rawValue(BrokerWireStatus::approvalDenied));
    EXPECT_EQ(onScreen.message,
              QuorvaneError::approvalDenied(QuorvaneError::Ending::approvalNotAnswered)
                  .errorDescription());
    EXPECT_EQ(first.shown(), 1);
    EXPECT_EQ(second.shown(), 1);
    const std::string waitedRecord = std::string(OwnerApproval::notAnsweredPrefix) + ": " +
                                     std::string(OwnerAuthenticating::gaveWayRecord) +
                                     "; nothing was done.";
    EXPECT_EQ(recordedRateLimitChecks(world),
              (std::map<std::pair<AuditDecision, std::string>, int>{
                  {{AuditDecision::denied, waitedRecord}, 1},
                  {{AuditDecision::denied, std::string(OwnerApproval::notAnsweredRecord)}, 1}}));
    EXPECT_TRUE(world.providerCalls().empty());
}

}  // namespace broker_service_prompt_endings_tests
}  // namespace quorvane::servicetest
