/*
 * Exercises the composition that makes brokers over one set of stores: what the brokers share, how
 * they are counted, what a lock empties, and one agent action from request to receipt. Most tests
 * use a world whose transport throws, so they touch only caches and lifetimes. The last test
 * connects a local provider server and then searches returned texts, audit rows and written files
 * for the credential. Exchanged tokens and grant secrets sit in separate caches, so tests of a
 * full lock fill and check both.
 */
#include "QuorvaneProviders/composition/BrokerServiceComposition.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneCoreTests/vaultstore/LockSignalFixtures.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtures.hpp"
#include "Support/RecordedVerifications.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace broker_service_composition_tests {

using adaptertest::json;
using adaptertest::ProviderServer;
using adaptertest::ScriptedReply;
using brokertest::BrokerWorld;
using brokertest::expectNoCanary;
using vaultstoretest::ManualLockSource;

// Waits, up to a generous bound, until `condition` holds.
template <class Condition>
void eventually(Condition condition) {
    // Uses the steady clock, so a change of the system time cannot stretch or cut the wait.
    // Running out of time is not reported here, so callers must check the condition again
    // afterwards.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Holds what a composition is built from, so a test can fill the token cache, fire lock signals
// and look at both from outside. The keychain root is declared before the keychain because members
// are initialised in order and the keychain takes its path; it is also removed only after this
// world's own hold on the keychain is released.
struct CompositionWorld {
    quorvane::testing::TemporaryDirectory keychainRoot;
    std::shared_ptr<platform::Keychain> keychain =
        std::make_shared<platform::Keychain>(keychainRoot.path(), nullptr);
    std::shared_ptr<ManualLockSource> lockEvents = std::make_shared<ManualLockSource>();
    std::shared_ptr<TokenExchangeCache> tokenCache = std::make_shared<TokenExchangeCache>();
    // Time stands still unless a test moves it, so a cached entry cannot expire merely because a
    // test runs slowly.
    platform::ManualClock clock{*platform::parseISO8601("2026-09-10T12:00:00Z")};

    // With no signer given, a null one is passed on and the composition makes its own. The
    // adapters share this world's token cache, which is how a test sees the composition empty it.
    std::shared_ptr<BrokerServiceComposition> compose(
        const std::filesystem::path& directory,
        std::shared_ptr<const GrantSigning> signer = nullptr) {
        // These brokers never reach a provider.
        QuorvaneProviderAdapters adapters(std::make_shared<adaptertest::ScriptedTransport>(
                                              [](const FixedHTTPRequest&) -> FixedHTTPResponse {
                                                  throw QuorvaneError::upstreamUnavailable();
                                              }),
                                          tokenCache, adaptertest::table(), clock);
        return BrokerServiceComposition::create(directory, std::move(adapters), std::move(signer),
                                                {keychain, lockEvents});
    }

    // One secret read under a grant, as a broker keeps it.
    void cacheAGrantSecret(BrokerServiceComposition& composition) {
        GrantSecretKey key;
        key.account = "account";
        // A fresh grant id gives every call its own key, so a repeated call adds an entry instead
        // of replacing one.
        key.grantID = UUID::random();
        composition.grantCache()->store(VaultSecret(platform::asBytes("cached")), key,
                                        clock.now() + std::chrono::hours(1), clock.now());
    }

    // The random first part of the key keeps entries apart even when the same action number is
    // stored again.
    void storeToken(int action) {
        tokenCache->store(VaultSecret(platform::asBytes(adaptertest::accessToken())),
                          {UUID::random(), adaptertest::context(action).approvedActionID}, 3600,
                          std::nullopt, clock.now());
    }
};

TEST(BrokerServiceCompositionTest, BrokersShareTheCompositionsStoresCacheAndSigner) {
    quorvane::testing::TemporaryDirectory directory;
    CompositionWorld world;
    auto signer = std::make_shared<brokertest::ScriptedSigner>();
    auto composition = world.compose(directory.path(), signer);

    EXPECT_EQ(composition->metadata()->directory(), directory.path());
    EXPECT_EQ(composition->metadata()->supportedSchemaVersion(), 30);
    EXPECT_TRUE(composition->receipts()->recoversDanglingInvocations());
    // Compares the raw pointers, so the composition must hand on the very signer it was given, not
    // a copy or a wrapper.
    EXPECT_EQ(composition->grantSigner().get(), signer.get());
    EXPECT_NE(dynamic_cast<KeychainAgentBindings*>(composition->agentBindings().get()), nullptr);

    auto first = composition->makeBroker();
    auto second = composition->makeBroker();
    ASSERT_NE(first, second);
    EXPECT_EQ(composition->vendedCount(), 2u);

    // One grant secret cache: what one broker holds, the other holds, and locking one
    // empties both.
    world.cacheAGrantSecret(*composition);
    EXPECT_EQ(first->cachedGrantSecretCount(), 1u);
    EXPECT_EQ(second->cachedGrantSecretCount(), 1u);
    // The secret was stored through the composition and is locked through the first broker, then
    // found gone through the second. Separate caches per broker would fail one of these counts.
    first->lockGrantSecrets();
    EXPECT_EQ(second->cachedGrantSecretCount(), 0u);
}

TEST(BrokerServiceCompositionTest, WithoutASignerTheKeychainSignerIsMadeOnceAtCreation) {
    quorvane::testing::TemporaryDirectory directory;
    CompositionWorld world;
    auto composition = world.compose(directory.path());
    // The address is kept so that the later check can tell a reused signer from a new one of the
    // same type.
    const GrantSigning* signer = composition->grantSigner().get();
    ASSERT_NE(dynamic_cast<const KeychainGrantSigningKey*>(signer), nullptr);
    // The returned brokers are dropped at once; only the effect of making them on the signer and
    // the directory matters.
    composition->makeBroker();
    composition->makeBroker();
    EXPECT_EQ(composition->grantSigner().get(), signer);
    // Nothing was written anywhere by creating the composition and its brokers.
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST(BrokerServiceCompositionTest, ReleasedBrokersLeaveTheListAtTheNextMake) {
    quorvane::testing::TemporaryDirectory directory;
    CompositionWorld world;
    auto composition =
        world.compose(directory.path(), std::make_shared<brokertest::ScriptedSigner>());
    auto first = composition->makeBroker();
    first.reset();
    // Releasing a broker does not lower the count by itself. The next make drops the released
    // entry and adds the new one, so the count goes from 1 to 0 to 1 and never reaches 2.
    EXPECT_EQ(composition->vendedCount(), 1u);
    auto second = composition->makeBroker();
    EXPECT_EQ(composition->vendedCount(), 1u);
}

TEST(BrokerServiceCompositionTest, LockAllForgetsExchangedTokensAndEveryBrokersSecrets) {
    quorvane::testing::TemporaryDirectory directory;
    CompositionWorld world;
    auto composition =
        world.compose(directory.path(), std::make_shared<brokertest::ScriptedSigner>());

    // With no broker only the token cache is emptied.
    world.storeToken(1);
    world.storeToken(2);
    // The result counts exchanged tokens only: two here without any broker, and one further down,
    // where a grant secret is emptied in the same call but not included.
    EXPECT_EQ(composition->lockAll(), 2);
    EXPECT_EQ(world.tokenCache->liveCount(world.clock.now()), 0u);

    auto first = composition->makeBroker();
    auto second = composition->makeBroker();
    world.storeToken(3);
    world.cacheAGrantSecret(*composition);
    EXPECT_EQ(composition->lockAll(), 1);
    EXPECT_EQ(world.tokenCache->liveCount(world.clock.now()), 0u);
    EXPECT_EQ(first->cachedGrantSecretCount(), 0u);
}

TEST(BrokerServiceCompositionTest, SystemLockSignalsLockEverythingThroughOneObserver) {
    quorvane::testing::TemporaryDirectory directory;
    // The inner block ends the composition's life while the lock source lives on in the world, so
    // the observers left behind can be counted afterwards.
    CompositionWorld world;
    {
        auto composition =
            world.compose(directory.path(), std::make_shared<brokertest::ScriptedSigner>());
        EXPECT_FALSE(composition->observesSystemSignals());
        EXPECT_EQ(world.lockEvents->registrations(), 0);
        composition->lockOnSystemSignals();
        // A second call must not register again, or each signal would be handled twice; the
        // registration count stays at one.
        composition->lockOnSystemSignals();
        EXPECT_TRUE(composition->observesSystemSignals());
        EXPECT_EQ(world.lockEvents->registrations(), 1);

        auto broker = composition->makeBroker();
        for (auto event : {SystemLockEventSource::Event::screenLocked,
                           SystemLockEventSource::Event::systemSleep}) {
            // Both caches are refilled on every pass. Otherwise the second event would find them
            // already empty and the checks would hold without any lock.
            world.storeToken(1);
            world.cacheAGrantSecret(*composition);
            world.lockEvents->signal(event);
            // The handler runs on a thread of its own, soon after the signal.
            eventually([&] {
                // Waits for both caches together, since the signal may have emptied one and not
                // yet the other when the condition is polled.
                return world.tokenCache->liveCount(world.clock.now()) == 0 &&
                       broker->cachedGrantSecretCount() == 0;
            });
            // These checks make a timeout visible, because the wait above returns quietly either
            // way.
            EXPECT_EQ(world.tokenCache->liveCount(world.clock.now()), 0u);
            EXPECT_EQ(broker->cachedGrantSecretCount(), 0u);
        }
    }
    // The composition gone, its observer is gone with it.
    EXPECT_EQ(world.lockEvents->observers(), 0u);
}

// An agent action from the composition's broker to the provider and back: the metadata
// names a verified connection and a binding, the owner approves, the keychain hands over
// the credential, the executor makes its one request to the (local) provider, and the
// value-free result, the terminal receipt and the audit event follow. Then the same
// broker fails in every way a provider can make it fail, and no text the run returned or
// wrote holds the credential in any form.
TEST(BrokerServiceCompositionTest, AnAgentActionRunsEndToEndAndTheCredentialStaysInside) {
    BrokerWorld world;
    ProviderServer provider;
    // The keychain lives in a folder of that name under the same temporary directory as the
    // stores; the file search further down relies on the name to skip it.
    auto composition = BrokerServiceComposition::create(
        world.temp.path(), provider.adapters(), world.signer,
        {std::make_shared<platform::Keychain>(world.temp.path() / "keychain", nullptr),
         std::make_shared<ManualLockSource>()});
    std::vector<ApprovalDetails> approvals;
    bool approve = true;
    BrokerServiceComposition::BrokerOptions options;
    options.vault = world.vault;
    // Captures the clock pointer, so the broker follows the same clock as the rest of the world.
    options.now = [clock = world.clock] { return clock->now(); };
    options.authenticator = world.authenticator;
    // Captures the list and the flag by reference, which lets the test refuse later through the
    // same broker. Both are declared before the broker and so outlive it.
    options.approve = [&](const ApprovalDetails& details) {
        approvals.push_back(details);
        return approve;
    };
    auto broker = composition->makeBroker(std::move(options));
    // As the broker records it when the owner verifies the connection in the window.
    quorvane::testing::recordVerifications(
        *composition->verifiedCredentials(), composition->metadata()->load(),
        [](const std::string&) { return std::optional<std::string>(BrokerWorld::credential); });

    provider.enqueue(json(200, R"({"rate":{"limit":5000,"remaining":4999},"resources":{}})"));
    const ActionResult result = broker->execute(world.request());
    // The reply also carries a limit and a resources object, but only the remaining count comes
    // back, as text.
    EXPECT_EQ(result, (ActionResult{"GitHub rate limit read.", {{"remaining", "4999"}}}));
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_EQ(approvals[0].operation, "github.rate_limit");
    // One action costs exactly one read of the vault.
    ASSERT_EQ(world.vault->reads().size(), 1u);

    const auto requests = provider.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(adaptertest::requestLine(requests[0]), "GET /rate_limit HTTP/1.1");
    // The provider is the one place the credential is meant to reach, and it arrives in this
    // header. This also proves that the real value was in play, without which the searches below
    // would show nothing.
    EXPECT_TRUE(adaptertest::hasHeader(
        requests[0], std::string("Authorization: Bearer ") + BrokerWorld::credential));
    EXPECT_TRUE(adaptertest::hasHeader(requests[0], "X-GitHub-Api-Version: 2026-03-10"));

    const auto invocations = composition->receipts()->invocations();
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].operation, "github.rate_limit");
    EXPECT_EQ(invocations[0].terminal(), AuditDecision::executed);
    const QuorvaneMetadata document = composition->metadata()->load();
    // Stops the test on an empty list, since the checks below read its last element.
    ASSERT_FALSE(document.audit.empty());
    EXPECT_EQ(document.audit.back().operation, "github.rate_limit");
    EXPECT_EQ(document.audit.back().decision, AuditDecision::executed);
    EXPECT_EQ(document.audit.back().result, "GitHub rate limit read.");

    // Every way the provider can fail the action, and the owner's refusal.
    const std::string canary = BrokerWorld::credential;
    // Places the credential wherever a reply can carry text: a success body, an error body, a
    // redirect target and raw bytes. The first reply has a usable remaining count and must still
    // fail because of the echo. The second holds only 32 characters of the credential, starting at
    // offset 2, so a partial copy has to be caught too.
    const std::vector<ScriptedReply> failures = {
        json(200, R"({"rate":{"remaining":1},"echo":")" + canary + R"("})"),
        json(200, R"({"resources":[{"hint":")" + canary.substr(2, 32) + R"("}]})"),
        json(401, R"({"message":"Bad credentials )" + canary + R"("})"),
        json(500, "upstream said " + canary),
        ScriptedReply::redirect(302, "https://evil.example/?token=" + canary),
        ScriptedReply::raw("garbage " + canary),
    };
    std::vector<std::string> returned = {result.summary};
    for (const auto& [key, value] : result.fields) {
        returned.push_back(key + value);
    }
    for (const auto& reply : failures) {
        // One reply is queued for each action, so replies and actions stay paired as long as an
        // action makes a single request.
        provider.enqueue(reply);
        try {
            broker->execute(world.request());
            // Records the failure without throwing, so the catch below is not entered and the
            // remaining replies are still tried.
            ADD_FAILURE() << "a failing provider reply was returned as a result";
        } catch (const std::exception& error) {
            // Keeps both the error's own text and its public form, so a leak hidden by the
            // redactor in one would still show in the other.
            returned.push_back(error.what());
            returned.push_back(Redactor::publicError(error));
        }
    }
    approve = false;
    try {
        broker->execute(world.request());
        ADD_FAILURE() << "a refused action ran";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::approvalDenied);
        returned.push_back(error.errorDescription());
    }
    // One successful request plus six failures makes seven. A retry against this provider would
    // raise the count, and so would a refused action that was sent anyway.
    EXPECT_EQ(provider.requests().size(), 1u + failures.size());

    for (const auto& text : returned) {
        expectNoCanary("a returned text", text);
    }
    for (const auto& event : composition->metadata()->load().audit) {
        expectNoCanary("an audit row", event.result + event.operation);
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world.temp.path())) {
        // Skips files directly inside the keychain folder, which is the keychain's own storage;
        // every other regular file is searched.
        if (!entry.is_regular_file() || entry.path().parent_path().filename() == "keychain") {
            continue;
        }
        ++files;
        expectNoCanary(entry.path().filename().string(),
                       platform::toString(platform::files::readFile(entry.path())));
    }
    // Guards against an empty search: with no files written, the loop above would pass without
    // checking anything.
    EXPECT_GE(files, 2u) << "the document and the receipt log were written";
    const auto all = composition->receipts()->invocations();
    // The refused approval wrote no receipt: nothing was pending.
    EXPECT_EQ(all.size(), 1u + failures.size());
    // Starts at 1 because index 0 is the first action, the only one that was executed.
    for (std::size_t index = 1; index < all.size(); ++index) {
        EXPECT_NE(all[index].terminal(), AuditDecision::executed) << index;
    }
    // Every action settled: no exchanged token outlived its action.
    EXPECT_EQ(provider.tokenCache->liveCount(provider.clock->now()), 0u);
}

}  // namespace broker_service_composition_tests
}  // namespace quorvane
