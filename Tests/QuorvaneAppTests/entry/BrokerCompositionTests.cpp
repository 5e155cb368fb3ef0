#include "QuorvaneApp/entry/BrokerComposition.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerClientTests/FakeBrokerService.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/LockSignalFixtures.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/http/FixedHTTPTransport.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace broker_composition_tests {

using clienttest::answer;
using clienttest::FakeBrokerService;
using clienttest::Received;
using json = nlohmann::json;

// The brokers made here never reach a provider.
class UnreachableTransport final : public FixedHTTPTransport {
  public:
    FixedHTTPResponse send(const FixedHTTPRequest&) override {
        throw QuorvaneError::upstreamUnavailable();
    }
};

// A composition of its own for the in-process broker, a stand-in service answering the
// negotiation with `negotiationStatus`, and service executables that can and cannot run.
struct PlacementWorld {
    explicit PlacementWorld(std::int64_t negotiationStatus = rawValue(BrokerWireStatus::success))
        : service([negotiationStatus](const Received&, platform::IPCIncomingCall&,
                                      platform::LocalIPCConnection&) {
              return answer(negotiationStatus);
          }) {
        for (const auto& [file, mode] : {std::pair{runnable, 0700}, std::pair{notRunnable, 0600}}) {
            std::ofstream(file) << "#!/bin/sh\n";
            ::chmod(file.c_str(), static_cast<mode_t>(mode));
        }
    }

    BrokerComposition::Outcome compose(const json& settings,
                                       const std::filesystem::path& executable,
                                       BrokerConnectionRole role = BrokerConnectionRole::desktop) {
        const auto bundle = platform::BundleSettings::fromJSON(settings);
        auto endpoint = service.endpoint();
        endpoint.serviceExecutable = executable;
        BrokerComposition::Request request;
        request.role = role;
        request.serviceApprove = [](const ApprovalDetails&, const PromptWithdrawal&) {
            return false;
        };
        request.inProcess.approve = [](const ApprovalDetails&) { return false; };
        return BrokerComposition::compose({bundle, std::move(endpoint), composition.get()},
                                          std::move(request));
    }

    quorvane::testing::TemporaryDirectory temp;
    std::filesystem::path runnable = temp.path() / "quorvane-broker-service";
    std::filesystem::path notRunnable = temp.path() / "not-runnable";
    std::shared_ptr<BrokerServiceComposition> composition = BrokerServiceComposition::create(
        temp.path() / "metadata",
        QuorvaneProviderAdapters(std::make_shared<UnreachableTransport>(),
                                 std::make_shared<TokenExchangeCache>()),
        nullptr,
        {std::make_shared<platform::Keychain>(temp.path() / "keychain", nullptr),
         std::make_shared<vaultstoretest::ManualLockSource>()});
    FakeBrokerService service;
};

TEST(BrokerCompositionTest, TheDeclaredPlacementGivesItsBrokerAndAMissingServiceNoneAtAll) {
    enum class Expected { inProcess, service, refused };
    PlacementWorld world;
    const json declared = {{"QuorvaneBrokerTransport", "xpc"}};
    struct Case {
        json settings;
        std::filesystem::path executable;
        Expected expected;
    };
    const Case cases[] = {
        {declared, world.runnable, Expected::service},
        {declared, world.temp.path() / "absent", Expected::refused},
        {declared, world.notRunnable, Expected::refused},
        {declared, world.temp.path(), Expected::refused},
        {declared, "", Expected::refused},
        // Only the text "xpc", exactly, declares the service, present or not.
        {{{"QuorvaneBrokerTransport", "XPC"}}, world.temp.path() / "absent", Expected::inProcess},
        {{{"QuorvaneBrokerTransport", true}}, world.runnable, Expected::inProcess},
        {{{"QuorvaneBrokerTransport", "in-process"}}, world.runnable, Expected::inProcess},
        {json::object(), world.runnable, Expected::inProcess},
    };
    // Kept, so that the composition's count of the brokers it made only grows.
    std::vector<std::shared_ptr<DesktopBrokerFacade>> brokers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.dump() + " " + c.executable.string());
        const auto vendedBefore = world.composition->vendedCount();
        const auto negotiationsBefore = world.service.received().size();
        const auto outcome = world.compose(c.settings, c.executable);
        const auto vended = world.composition->vendedCount() - vendedBefore;
        const auto negotiations = world.service.received().size() - negotiationsBefore;
        brokers.push_back(outcome.broker);
        const bool refused = c.expected == Expected::refused;
        EXPECT_EQ(dynamic_cast<QuorvaneBroker*>(outcome.broker.get()) != nullptr,
                  c.expected == Expected::inProcess);
        EXPECT_EQ(dynamic_cast<XPCBrokerClient*>(outcome.broker.get()) != nullptr,
                  c.expected == Expected::service);
        EXPECT_EQ(outcome.broker == nullptr, refused);
        EXPECT_EQ(outcome.refusal,
                  refused ? std::optional(BrokerComposition::missingServiceMessage) : std::nullopt);
        // A refusal made no broker at all, here or at the service.
        EXPECT_EQ(vended, c.expected == Expected::inProcess ? 1u : 0u);
        EXPECT_EQ(negotiations, c.expected == Expected::service ? 1u : 0u);
    }
}

TEST(BrokerCompositionTest, TheServiceClientIsNegotiatedInTheCallersRole) {
    PlacementWorld world;
    const json declared = {{"QuorvaneBrokerTransport", "xpc"}};
    for (const auto role : allBrokerConnectionRoles) {
        const auto outcome = world.compose(declared, world.runnable, role);
        const auto* client = dynamic_cast<XPCBrokerClient*>(outcome.broker.get());
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->role(), role);
        EXPECT_TRUE(client->servicePID());
        const auto sent = world.service.received(negotiateSelectorName);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().value.at(1), rawValue(role));
    }
}

TEST(BrokerCompositionTest, AServiceThatRefusesTheNegotiationThrowsAndNothingIsMadeHere) {
    PlacementWorld world(rawValue(BrokerWireStatus::policyDenied));
    EXPECT_EQ(quorvane::testing::errorOf([&] {
                  (void)world.compose({{"QuorvaneBrokerTransport", "xpc"}}, world.runnable);
              }),
              QuorvaneError::policyDenied(std::string(XPCBrokerClient::refusedClientMessage)));
    EXPECT_EQ(world.composition->vendedCount(), 0u);
}

}  // namespace broker_composition_tests
}  // namespace quorvane
