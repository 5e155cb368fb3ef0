/*
 * Checks where the owner's broker is placed: in this process, in the installed service, or nowhere
 * when the service is declared but absent. Temporary install directories and JSON settings go in,
 * and the tests read back the declared kind, the composed broker or refusal, and the error thrown
 * when negotiation is refused. The composing tests share one fixture that joins those directories
 * to an in-process composition and a fake service, so each outcome is confirmed twice: by the
 * broker's dynamic type, and by counting the brokers vended here and the calls the service
 * received. These counters only accumulate, so a test that composes more than once must compare
 * before and after, or read the latest entry.
 */
#include "QuorvaneApp/entry/BrokerComposition.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"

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
    // Throws instead of replying, so a test that did send a request would get an upstream error
    // and no network traffic.
    FixedHTTPResponse send(const FixedHTTPRequest&) override {
        throw QuorvaneError::upstreamUnavailable();
    }
};

// Install directories: one with the service, one without, and ones where something that
// is not a runnable program sits at the service's place.
struct InstallRoots {
    // The default member initializers have already run when this body starts, so all four paths
    // are set before their directories are made.
    InstallRoots() {
        for (const auto& root : {installed, empty, plainFile, directory}) {
            std::filesystem::create_directories(root);
        }
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // its mode is changed on the next line.
        std::ofstream(BrokerComposition::nestedService(installed)) << "#!/bin/sh\n";
        ::chmod(BrokerComposition::nestedService(installed).c_str(), 0700);
        // Mode 0600 leaves out the execute bit: a regular file at the service's path that could
        // not be run.
        std::ofstream(BrokerComposition::nestedService(plainFile)) << "not a program\n";
        ::chmod(BrokerComposition::nestedService(plainFile).c_str(), 0600);
        // Here the service's own path is a directory, so a check that accepted only regular files
        // would tell this root apart from the installed one.
        std::filesystem::create_directory(BrokerComposition::nestedService(directory));
    }

    // Must stay the first member: the paths below are built from it in declaration order, and
    // being destroyed last it outlasts them.
    quorvane::testing::TemporaryDirectory temp;
    std::filesystem::path installed = temp.path() / "installed";
    std::filesystem::path empty = temp.path() / "empty";
    std::filesystem::path plainFile = temp.path() / "plain-file";
    std::filesystem::path directory = temp.path() / "directory";
};

// A composition of its own for the in-process broker, a stand-in service answering the
// negotiation with `negotiationStatus`, and the install directories.
struct PlacementWorld : InstallRoots {
    // The handler ignores what it received and gives the same status to every call, so one number
    // decides whether the whole world accepts or refuses clients. The base class is built first,
    // which is why the members below can use its temporary directory.
    explicit PlacementWorld(std::int64_t negotiationStatus = rawValue(BrokerWireStatus::success))
        : service([negotiationStatus](const Received&, platform::IPCIncomingCall&,
                                      platform::LocalIPCConnection&) {
              return answer(negotiationStatus);
          }) {}

    // Runs one composition against this world's fake endpoint and its own composition, so that
    // neither a real service nor the user's own metadata is involved. Settings and install root
    // vary by case; the role matters only to the tests that read it back from the client. An
    // exception from the negotiation passes through to the caller.
    BrokerComposition::Outcome compose(const json& settings,
                                       const std::filesystem::path& installRoot,
                                       BrokerConnectionRole role = BrokerConnectionRole::desktop) {
        const auto bundle = platform::BundleSettings::fromJSON(settings);
        BrokerComposition::Request request;
        request.role = role;
        // Both placements need an approval callback of their own, and each answers no, so nothing
        // composed here could be approved by accident.
        request.serviceApprove = [](const ApprovalDetails&, const PromptWithdrawal&) {
            return false;
        };
        request.inProcess.approve = [](const ApprovalDetails&) { return false; };
        return BrokerComposition::compose(
            {bundle, installRoot, service.endpoint(), composition.get()}, std::move(request));
    }

    // Metadata and keychain both live under the temporary directory and disappear with it. Its
    // count of vended brokers is what shows whether a broker was made in this process.
    std::shared_ptr<BrokerServiceComposition> composition = BrokerServiceComposition::create(
        temp.path() / "metadata",
        QuorvaneProviderAdapters(std::make_shared<UnreachableTransport>(),
                                 std::make_shared<TokenExchangeCache>()),
        nullptr,
        {std::make_shared<platform::Keychain>(temp.path() / "keychain", nullptr),
         std::make_shared<vaultstoretest::ManualLockSource>()});
    FakeBrokerService service;
};

// Asks only for the declared kind, so no broker is made and no service is contacted. Each row
// pairs a settings value with an install root, which separates the two questions: whether the text
// is exactly "xpc", and, only then, whether something exists at the service's path.
TEST(BrokerCompositionTest, OnlyTheExactTransportTextDeclaresTheServiceAndOnlyItsPresenceCounts) {
    using Kind = BrokerComposition::Kind;
    const InstallRoots roots;
    struct Case {
        json settings;
        std::filesystem::path installRoot;
        Kind kind;
    };
    // A braced list of string-keyed pairs becomes a JSON object, here with one key. The rows below
    // that spell their settings out need one more pair of braces, for the row itself.
    const json declared = {{"QuorvaneBrokerTransport", "xpc"}};
    const Case cases[] = {
        {declared, roots.installed, Kind::xpc},
        // Anything at the service's place counts: what it is is never looked at.
        {declared, roots.plainFile, Kind::xpc},
        {declared, roots.directory, Kind::xpc},
        {declared, roots.empty, Kind::xpcServiceMissing},
        {declared, roots.temp.path() / "absent", Kind::xpcServiceMissing},
        {declared, "", Kind::xpcServiceMissing},
        // Every other declaration is in process, even with the service installed.
        {json::object(), roots.installed, Kind::inProcess},
        {{{"QuorvaneBrokerTransport", true}}, roots.installed, Kind::inProcess},
        {{{"QuorvaneBrokerTransport", 1}}, roots.installed, Kind::inProcess},
        {{{"QuorvaneBrokerTransport", json::array({"xpc"})}}, roots.installed, Kind::inProcess},
        {{{"QuorvaneBrokerTransport", "XPC"}}, roots.installed, Kind::inProcess},
        {{{"QuorvaneBrokerTransport", " xpc"}}, roots.installed, Kind::inProcess},
        {{{"QuorvaneBrokerTransport", "xpc\n"}}, roots.installed, Kind::inProcess},
        {{{"QuorvaneBrokerTransport", ""}}, roots.installed, Kind::inProcess},
        {{{"QuorvaneBrokerTransport", "in-process"}}, roots.installed, Kind::inProcess},
        {{{"QuorvaneBrokerTransport", "in-process"}}, roots.empty, Kind::inProcess},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share the same expectation line.
        SCOPED_TRACE(c.settings.dump() + " " + c.installRoot.string());
        EXPECT_EQ(BrokerComposition::declaredKind(platform::BundleSettings::fromJSON(c.settings),
                                                  c.installRoot),
                  c.kind);
    }
}

// Uses one settings object throughout while the file is removed and written back, so a result
// remembered from the first look would fail the second or third expectation.
TEST(BrokerCompositionTest, EveryReadLooksAtTheInstallAgain) {
    const InstallRoots roots;
    const auto settings = platform::BundleSettings::fromJSON({{"QuorvaneBrokerTransport", "xpc"}});
    const auto service = BrokerComposition::nestedService(roots.installed);
    EXPECT_EQ(service, roots.installed / "quorvane-broker-service");
    EXPECT_TRUE(BrokerComposition::nestedServiceIsPresent(roots.installed));
    EXPECT_EQ(BrokerComposition::declaredKind(settings, roots.installed),
              BrokerComposition::Kind::xpc);
    std::filesystem::remove(service);
    EXPECT_FALSE(BrokerComposition::nestedServiceIsPresent(roots.installed));
    EXPECT_EQ(BrokerComposition::declaredKind(settings, roots.installed),
              BrokerComposition::Kind::xpcServiceMissing);
    // Written back without an execute bit and with other contents, and it still counts as present.
    std::ofstream(service) << "back\n";
    EXPECT_EQ(BrokerComposition::declaredKind(settings, roots.installed),
              BrokerComposition::Kind::xpc);
}

// A service of the user's own lies beside the program; the account's is the one installed
// for it, in root's folder, whatever lies beside the program.
TEST(BrokerCompositionTest, TheRunningProgramsServiceIsBesideItOrInstalledForTheAccount) {
    const auto root = BrokerComposition::installRootOfThisProgram();
    ASSERT_FALSE(root.empty());
    std::error_code error;
    // The standard endpoint decides which rule applies on this machine, so a single run exercises
    // only one of the two branches.
    if (BrokerServiceEndpoint::standard().accountOwned) {
        EXPECT_EQ(root, platform::ServiceAccount::installDirectory());
    } else {
        // Compares the directories by identity and not by spelling, so two different paths to the
        // same folder still match. With the error code passed, a path that cannot be examined
        // gives false and fails the expectation instead of throwing.
        EXPECT_TRUE(std::filesystem::equivalent(
            root, std::filesystem::read_symlink("/proc/self/exe").parent_path(), error));
    }
    EXPECT_EQ(BrokerComposition::Placement::ofThisProgram().installRoot, root);
    EXPECT_EQ(BrokerComposition::nestedServiceIsPresent(),
              std::filesystem::exists(root / "quorvane-broker-service"));
}

TEST(BrokerCompositionTest, TheDeclaredPlacementGivesItsBrokerAndAMissingServiceNoneAtAll) {
    enum class Expected { inProcess, service, refused };
    // One world serves every row, which is why the loop works with differences in its counters and
    // not with totals.
    PlacementWorld world;
    const json declared = {{"QuorvaneBrokerTransport", "xpc"}};
    struct Case {
        json settings;
        std::filesystem::path installRoot;
        Expected expected;
    };
    const Case cases[] = {
        {declared, world.installed, Expected::service},
        // The stand-in service answers, so whatever sits at the service's place is never
        // started.
        {declared, world.plainFile, Expected::service},
        {declared, world.empty, Expected::refused},
        {declared, world.temp.path() / "absent", Expected::refused},
        {declared, "", Expected::refused},
        // Only the text "xpc", exactly, declares the service, present or not.
        {{{"QuorvaneBrokerTransport", "XPC"}}, world.empty, Expected::inProcess},
        {{{"QuorvaneBrokerTransport", " xpc"}}, world.installed, Expected::inProcess},
        {{{"QuorvaneBrokerTransport", true}}, world.installed, Expected::inProcess},
        {{{"QuorvaneBrokerTransport", "in-process"}}, world.installed, Expected::inProcess},
        {json::object(), world.installed, Expected::inProcess},
    };
    // Kept, so that the composition's count of the brokers it made only grows.
    std::vector<std::shared_ptr<DesktopBrokerFacade>> brokers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.dump() + " " + c.installRoot.string());
        // Both counters are read just before and just after composing. An in-process row must move
        // them by 1 and 0, a service row by 0 and 1, and a refused row by 0 and 0.
        const auto vendedBefore = world.composition->vendedCount();
        const auto negotiationsBefore = world.service.received().size();
        const auto outcome = world.compose(c.settings, c.installRoot);
        const auto vended = world.composition->vendedCount() - vendedBefore;
        const auto negotiations = world.service.received().size() - negotiationsBefore;
        brokers.push_back(outcome.broker);
        const bool refused = c.expected == Expected::refused;
        // A dynamic cast of a null pointer gives null, so for a refused row this check and the
        // next both expect false, and the null check after them tells refusal from an unexpected
        // broker type.
        EXPECT_EQ(dynamic_cast<QuorvaneBroker*>(outcome.broker.get()) != nullptr,
                  c.expected == Expected::inProcess);
        EXPECT_EQ(dynamic_cast<XPCBrokerClient*>(outcome.broker.get()) != nullptr,
                  c.expected == Expected::service);
        EXPECT_EQ(outcome.broker == nullptr, refused);
        // The message is present exactly when the broker is absent, so a caller never gets both or
        // neither.
        EXPECT_EQ(outcome.refusal,
                  refused ? std::optional(BrokerComposition::missingServiceMessage) : std::nullopt);
        // A refusal made no broker at all, here or at the service.
        EXPECT_EQ(vended, c.expected == Expected::inProcess ? 1u : 0u);
        // Counts every call the service received, not only negotiations, so a client that sent
        // anything more while being composed would fail here.
        EXPECT_EQ(negotiations, c.expected == Expected::service ? 1u : 0u);
    }
}

// Composes once per role against the same service and checks the role at both ends: what the
// client reports, and what it sent.
TEST(BrokerCompositionTest, TheServiceClientIsNegotiatedInTheCallersRole) {
    PlacementWorld world;
    const json declared = {{"QuorvaneBrokerTransport", "xpc"}};
    for (const auto role : allBrokerConnectionRoles) {
        const auto outcome = world.compose(declared, world.installed, role);
        const auto* client = dynamic_cast<XPCBrokerClient*>(outcome.broker.get());
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->role(), role);
        EXPECT_TRUE(client->servicePID());
        const auto sent = world.service.received(negotiateSelectorName);
        ASSERT_FALSE(sent.empty());
        // The service keeps the calls of earlier roles too, so the last one belongs to this pass.
        // In the negotiation's arguments index 0 is the protocol version and index 1 the role.
        EXPECT_EQ(sent.back().value.at(1), rawValue(role));
    }
}

// A declared service that is present but refuses the client is an error, unlike a missing one,
// which comes back as an outcome with a message.
TEST(BrokerCompositionTest, AServiceThatRefusesTheNegotiationThrowsAndNothingIsMadeHere) {
    PlacementWorld world(rawValue(BrokerWireStatus::policyDenied));
    EXPECT_EQ(quorvane::testing::errorOf([&] {
                  (void)world.compose({{"QuorvaneBrokerTransport", "xpc"}}, world.installed);
              }),
              QuorvaneError::policyDenied(std::string(XPCBrokerClient::refusedClientMessage)));
    // The world is new, so zero means no in-process broker was made as a fallback after the
    // refusal.
    EXPECT_EQ(world.composition->vendedCount(), 0u);
}

}  // namespace broker_composition_tests
}  // namespace quorvane
