#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/InProcessBroker.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace workspace_model_connections_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using brokertest::fixedID;
using testing::MetadataDocumentBuilder;

// Whole seconds, as the document keeps them.
const Date now = std::chrono::floor<std::chrono::seconds>(platform::SystemClock::shared().now());
constexpr const char* account = "github-account";
constexpr const char* changedWhileVerifying =
    "The connection or credential changed while verification was in progress.";

// The provider's side of a verification: evidence for exactly the item it was shown, or a
// scripted failure; `during` runs while the provider would be answering.
class ScriptedVerifier final : public ConnectionVerifier {
  public:
    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret& credential) override {
        std::function<void()> hook;
        {
            std::lock_guard guard(mutex_);
            ++calls_;
            credentialMatched_ = credential.matches("ghp_secret");
            hook = during;
        }
        if (hook) {
            hook();
        }
        if (failure) {
            throw *failure;
        }
        ConnectionVerification verification;
        verification.credentialVersion = *item.credentialVersion;
        verification.keychainAccount = item.keychainAccount;
        verification.providerContractRevision =
            ConnectionVerification::contractRevision(connection.provider);
        verification.verifiedAt = platform::SystemClock::shared().now() - std::chrono::seconds(1);
        verification.principalLabel = "octocat";
        verification.scopeStatus = ScopeStatus::known;
        return verification;
    }
    int calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    bool credentialMatched() const {
        std::lock_guard guard(mutex_);
        return credentialMatched_;
    }

    std::function<void()> during;
    std::optional<QuorvaneError> failure;

  private:
    mutable std::mutex mutex_;
    int calls_ = 0;
    bool credentialMatched_ = false;
};

// The account client's storage with no device linked: each connection report looks for
// the device's session once and, finding none, sends nothing.
class UnlinkedAccountStore final : public AccountSecureStore {
  public:
    std::optional<platform::SecureBytes> data(const std::string&) override {
        ++reads;
        return std::nullopt;
    }
    void save(platform::ByteView, const std::string&) override {}
    void remove(const std::string&) override {}
    std::atomic<int> reads = 0;
};

class NoTransport final : public AccountHTTPTransport {
  public:
    AccountHTTPResponse send(const AccountHTTPRequest&) override {
        throw std::logic_error("an unlinked device sends nothing");
    }
};

// "Website" (1) with Staging (2); the GitHub connection "octo-org" (3), verified, over
// "GitHub token" (4, version 6); a second GitHub item "New token" (8, version 9) and an
// item of no provider "Spare" (10).
QuorvaneMetadata workspace() {
    QuorvaneMetadata document =
        MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, account).build();
    document.vaultItems.push_back(MetadataDocumentBuilder::credentialItem(
        fixedID(8), "New token", Provider::github, "new-account", fixedID(9), now));
    // A stored default vault: a document without one gets a fresh one on every load.
    document.vaults = {Vault::personal(now)};
    document.vaultItems.push_back(MetadataDocumentBuilder::credentialItem(
        fixedID(10), "Spare", std::nullopt, "spare-account", fixedID(11), now));
    return document;
}

struct World {
    testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    std::shared_ptr<brokertest::MemoryVault> vault = std::make_shared<brokertest::MemoryVault>();
    std::shared_ptr<brokertest::ScriptedAuthenticator> authenticator =
        std::make_shared<brokertest::ScriptedAuthenticator>(
            std::make_shared<platform::ManualClock>(brokertest::fixedTime()));
    std::shared_ptr<ScriptedVerifier> verifier = std::make_shared<ScriptedVerifier>();
    std::shared_ptr<UnlinkedAccountStore> accountStore = std::make_shared<UnlinkedAccountStore>();
    desktop::Background background{2};
    // How many compositions of the broker meet no service (it ends, or starts again), and
    // how many were made.
    std::atomic<int> unanswered = 0;
    std::atomic<int> compositions = 0;
    std::unique_ptr<WorkspaceModel> model;

    // `unansweredFirst`: how many compositions meet no service from the first, the one the
    // first load's read of what the broker recorded makes.
    explicit World(int unansweredFirst = 0) {
        unanswered = unansweredFirst;
        offscreenApplication();
        store->update([](QuorvaneMetadata& stored) { stored = workspace(); });
        vault->save(platform::asBytes("ghp_secret"), account);
        vault->save(platform::asBytes("ghp_newer"), "new-account");
        WorkspaceServices services;
        services.vault = vault;
        services.authenticator = authenticator;
        // The broker the window reaches, in this process: the one that reads the credential
        // and asks the provider.
        services.composeBroker = [this] {
            ++compositions;
            if (unanswered > 0) {
                --unanswered;
                throw QuorvaneError::transport(
                    "The Quorvane credential broker service is unavailable.");
            }
            return apptest::inProcessBroker(store, vault, authenticator, verifier);
        };
        services.accountClient = std::make_shared<DeviceAccountClient>(
            "https://account.example.com", accountStore, std::make_shared<NoTransport>());
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(serveUntil([&] { return loaded; }));
    }
    ~World() {
        model.reset();
        background.waitForIdle();
    }

    const Connection& connection(int id) const {
        for (const auto& row : model->state().connections) {
            if (row.id == fixedID(id)) {
                return row;
            }
        }
        throw std::logic_error("no such connection");
    }
    const VaultItem& item(int id) const {
        for (const auto& row : model->state().vaultItems) {
            if (row.id == fixedID(id)) {
                return row;
            }
        }
        throw std::logic_error("no such item");
    }
    // The stored document, read on the test's thread.
    QuorvaneMetadata stored() const { return store->load(); }

    // Verifies and answers the failure's text, or none.
    std::optional<std::string> verify(const Connection& connection) {
        bool ended = false;
        std::optional<std::string> text;
        model->verifyConnection(connection, [&](std::exception_ptr failure) {
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    text = error.what();
                }
            }
            ended = true;
        });
        EXPECT_TRUE(serveUntil([&] { return ended; }));
        return text;
    }
    template <class Result>
    std::pair<std::optional<Result>, std::optional<std::string>> await(
        const std::function<void(WorkspaceModel::Outcome<Result>)>& start) {
        bool ended = false;
        std::optional<Result> result;
        std::optional<std::string> text;
        start([&](std::optional<Result> answer, std::exception_ptr failure) {
            result = std::move(answer);
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    text = error.what();
                }
            }
            ended = true;
        });
        EXPECT_TRUE(serveUntil([&] { return ended; }));
        return {std::move(result), std::move(text)};
    }
    // The connection reports started so far, once they have run.
    int reports() {
        background.waitForIdle();
        return accountStore->reads;
    }
    bool allAuthenticationsEnded() const {
        for (const auto& context : authenticator->contexts()) {
            if (!context->isInvalidated()) {
                return false;
            }
        }
        return true;
    }
    void changeStored(const std::function<void(QuorvaneMetadata&)>& change) const {
        store->update(change);
    }
};

Connection* storedConnection(QuorvaneMetadata& document, int id) {
    for (auto& row : document.connections) {
        if (row.id == fixedID(id)) {
            return &row;
        }
    }
    return nullptr;
}

// A deletion of the item in progress elsewhere, as the vault page leaves it between its
// phases: whatever still names the item, it may no longer be used.
void reserve(QuorvaneMetadata& document, int itemID) {
    for (const auto& item : document.vaultItems) {
        if (item.id == fixedID(itemID)) {
            VaultItemDeletionReservation reservation;
            reservation.id = UUID::random();
            reservation.vaultItemID = item.id;
            reservation.keychainAccount = item.keychainAccount;
            reservation.credentialVersion = item.credentialVersion;
            reservation.reservedAt = now;
            document.vaultItemDeletionReservations.push_back(reservation);
        }
    }
}

// --- Creating and reconnecting ------------------------------------------------------------

TEST(WorkspaceModelConnections, CreatingChecksItemLabelAndRegionBeforeWriting) {
    World world;
    struct Case {
        const char* name;
        Provider provider;
        int item;
        std::string label;
        std::optional<std::string> region;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"item of another provider", Provider::cloudflare, 4, "edge", std::nullopt,
         "Select a vault item created for Cloudflare."},
        {"blank label", Provider::github, 10, " \n\t ", std::nullopt,
         "A connection label is required."},
        {"undocumented region", Provider::github, 10, "octo", std::string("mars-1"),
         "That region is not documented for this provider."},
        {"item of no provider, label trimmed", Provider::github, 10, "  second org \n",
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = world.stored().connections.size();
        const VaultItem item = world.item(c.item);
        auto [made, refusal] = world.await<Connection>([&](auto done) {
            world.model->createConnection(c.provider, item, c.label, c.region, done);
        });
        EXPECT_EQ(refusal, c.refusal);
        if (c.refusal) {
            EXPECT_EQ(world.stored().connections.size(), before);
            continue;
        }
        ASSERT_TRUE(made);
        EXPECT_EQ(made->label, "second org");
        EXPECT_EQ(made->state, ConnectionState::unverified);
        EXPECT_EQ(made->vaultItemID, fixedID(10));
        EXPECT_EQ(world.connection(3).label, "octo-org");
        EXPECT_EQ(world.model->state().connections.back(), *made);
    }
}

TEST(WorkspaceModelConnections, AnItemReservedForDeletionMeanwhileIsNotConnectedOrReconnected) {
    World world;
    const VaultItem spare = world.item(10);
    const Connection connection = world.connection(3);
    world.changeStored([](QuorvaneMetadata& document) { reserve(document, 10); });
    const std::string text = "The selected protected vault item changed or is being deleted.";
    auto created = world.await<Connection>([&](auto done) {
        world.model->createConnection(Provider::github, spare, "octo", std::nullopt, done);
    });
    EXPECT_EQ(created.second, text);
    auto moved = world.await<Connection>([&](auto done) {
        world.model->reconnectConnection(connection, std::nullopt, spare, done);
    });
    EXPECT_EQ(moved.second, text);
    EXPECT_EQ(
        world.stored().connections,
        MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, account).build().connections);
}

TEST(WorkspaceModelConnections, ReconnectingPointsAtTheItemAndClearsTheEvidence) {
    World world;
    auto [moved, refusal] = world.await<Connection>([&](auto done) {
        world.model->reconnectConnection(world.connection(3), std::nullopt, world.item(8), done);
    });
    ASSERT_FALSE(refusal) << *refusal;
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->vaultItemID, fixedID(8));
    EXPECT_EQ(moved->state, ConnectionState::unverified);
    EXPECT_EQ(moved->verification, std::nullopt);
    EXPECT_EQ(moved->lastVerifiedAt, std::nullopt);

    Connection gone = world.connection(3);
    gone.id = fixedID(77);
    auto missing = world.await<Connection>([&](auto done) {
        world.model->reconnectConnection(gone, std::nullopt, world.item(4), done);
    });
    EXPECT_EQ(missing.second,
              "That connection no longer exists, so there is nothing to reconnect.");
}

// --- Verification -------------------------------------------------------------------------

// A second verification of the same connection while one runs is not started: its answer
// could arrive last and overwrite what the first one proved.
TEST(WorkspaceModelConnections, VerifyRunsOneVerificationOfAConnectionAtATime) {
    World world;
    std::atomic<bool> release = false;
    world.verifier->during = [&release] {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const Connection connection = world.connection(3);
    world.model->verify(connection);
    EXPECT_TRUE(world.model->isVerifying(connection.id));
    world.model->verify(connection);
    release = true;
    EXPECT_TRUE(serveUntil([&] { return !world.model->isVerifying(connection.id); }));
    EXPECT_EQ(world.verifier->calls(), 1);
    world.model->verify(world.connection(3));
    EXPECT_TRUE(serveUntil([&] { return !world.model->isVerifying(connection.id); }));
    EXPECT_EQ(world.verifier->calls(), 2);
}

TEST(WorkspaceModelConnections, AVerificationStoresTheProviderEvidenceAndEndsTheProof) {
    World world;
    world.changeStored([](QuorvaneMetadata& document) {
        storedConnection(document, 3)->state = ConnectionState::failed;
        storedConnection(document, 3)->verification.reset();
    });
    EXPECT_EQ(world.verify(world.connection(3)), std::nullopt);

    const auto document = world.stored();
    const Connection& verified = document.connections.front();
    EXPECT_EQ(verified.state, ConnectionState::verified);
    ASSERT_TRUE(verified.verification);
    EXPECT_EQ(verified.verification->credentialVersion, fixedID(6));
    EXPECT_EQ(verified.lastVerifiedAt, verified.verification->verifiedAt);
    EXPECT_EQ(world.model->state().connections.front(), verified);
    EXPECT_TRUE(world.verifier->credentialMatched());
    // The owner's proof is the keychain's own prompt for the one item, with the label in it.
    ASSERT_EQ(world.vault->reads().size(), 1u);
    EXPECT_EQ(world.vault->reads()[0].account, account);
    // The action first; a connection the broker never recorded is told as new.
    const std::string prompt = world.vault->reads()[0].prompt;
    EXPECT_EQ(prompt.substr(0, prompt.find('\n')), "Verify the GitHub connection \u201Cocto-org\u201D");
    EXPECT_NE(prompt.find("\nChange: this connection is new to Quorvane, which never verified it\n"),
              std::string::npos)
        << prompt;
    EXPECT_TRUE(world.allAuthenticationsEnded());
    EXPECT_EQ(world.reports(), 1);
}

// The first read of what the broker recorded, which the first load makes, met no service,
// as when the service ends and starts again just then: the next read composes a broker again
// and asks, so the connection the broker never verified needs attention, never that nothing
// is known of it for good. A read that composes runs alone.
TEST(WorkspaceModelConnections, AFirstRecordReadThatMetNoServiceIsMadeAgainByTheNextRead) {
    World world(1);
    ASSERT_TRUE(serveUntil([&] { return world.compositions == 1; }));
    world.background.waitForIdle();
    (void)serveUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(world.compositions, 1);
    const Date now = platform::SystemClock::shared().now();
    ASSERT_FALSE(world.model->recordedVerifications().has_value());
    EXPECT_EQ(world.model->agentUse(world.connection(3), now).standing,
              ConnectionAgentUse::Standing::unknown);

    world.model->refreshActivity();
    world.model->refreshActivity();
    ASSERT_TRUE(serveUntil([&] { return world.model->recordedVerifications().has_value(); }));
    world.background.waitForIdle();
    (void)serveUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(world.compositions, 2);
    EXPECT_EQ(world.model->agentUse(world.connection(3), now).standing,
              ConnectionAgentUse::Standing::unseen);
}

// A verification returns with what it changed: the change that tells the pages it ended (the
// one they enable Verify again on), and the completion, already carry the document it rewrote
// and the broker's record of it, so the reminders and the connection's page say at once what
// it came to and never wait for a later read. The document says the connection is verified,
// but the broker never verified it: until the record comes, agents cannot use it.
TEST(WorkspaceModelConnections, AVerificationReturnsWithTheRecordAndTheDocumentItChanged) {
    World world;
    // The first read of the activity asks the broker what it recorded: nothing yet.
    world.model->refreshActivity();
    ASSERT_TRUE(serveUntil([&] { return world.model->recordedVerifications().has_value(); }));
    const Connection before = world.connection(3);
    ASSERT_EQ(world.model->agentUse(before, platform::SystemClock::shared().now()).standing,
              ConnectionAgentUse::Standing::unseen);
    struct Seen {
        bool looked = false;
        std::optional<Date> recordedAt;
        std::optional<ConnectionAgentUse::Standing> standing;
        std::optional<Date> lastVerifiedAt;
    };
    const auto look = [&] {
        Seen seen;
        seen.looked = true;
        if (const auto& records = world.model->recordedVerifications()) {
            for (const RecordedVerification& record : *records) {
                if (record.verifiedFor.connectionID == fixedID(3)) {
                    seen.recordedAt = record.verifiedFor.verifiedAt;
                }
            }
        }
        const Connection shown = world.connection(3);
        seen.standing =
            world.model->agentUse(shown, platform::SystemClock::shared().now()).standing;
        seen.lastVerifiedAt = shown.lastVerifiedAt;
        return seen;
    };
    Seen atTheEnd;
    QObject::connect(world.model.get(), &WorkspaceModel::changed, world.model.get(),
                     [&](WorkspaceModel::Aspects aspects) {
                         if (aspects.testFlag(WorkspaceModel::VerifyingAspect) &&
                             !world.model->isVerifying(fixedID(3)) && !atTheEnd.looked) {
                             atTheEnd = look();
                         }
                     });
    // Verify again on a page.
    world.model->verify(before);
    ASSERT_TRUE(serveUntil([&] { return atTheEnd.looked; }));
    EXPECT_TRUE(atTheEnd.recordedAt);
    EXPECT_EQ(atTheEnd.standing, ConnectionAgentUse::Standing::current);
    EXPECT_NE(atTheEnd.lastVerifiedAt, before.lastVerifiedAt);

    // The connect panel's verification, which waits for its completion: once more, a
    // record of its own by then.
    Seen atDone;
    world.model->verifyConnection(world.connection(3), [&](std::exception_ptr failure) {
        EXPECT_FALSE(failure);
        atDone = look();
    });
    ASSERT_TRUE(serveUntil([&] { return atDone.looked; }));
    ASSERT_TRUE(atDone.recordedAt);
    EXPECT_NE(atDone.recordedAt, atTheEnd.recordedAt);
    EXPECT_EQ(atDone.standing, ConnectionAgentUse::Standing::current);
}

// A connection labelled as its provider is named all the same: another connection of the
// provider may stand beside it.
TEST(WorkspaceModelConnections, ThePromptNamesAConnectionLabelledAsItsProvider) {
    World world;
    world.changeStored([](QuorvaneMetadata& document) { storedConnection(document, 3)->label = "GitHub"; });
    bool loaded = false;
    world.model->refresh([&] { loaded = true; });
    ASSERT_TRUE(serveUntil([&] { return loaded; }));
    EXPECT_EQ(world.verify(world.connection(3)), std::nullopt);
    ASSERT_EQ(world.vault->reads().size(), 1u);
    const std::string prompt = world.vault->reads()[0].prompt;
    EXPECT_EQ(prompt.substr(0, prompt.find('\n')), "Verify the GitHub connection \u201CGitHub\u201D");
}

// Only the provider's refusal of the credential fails a verification; whatever else ends one,
// the connection keeps its state, its evidence and its time, as the row an agent changed
// meanwhile leaves it. Every ending ends the owner's proof.
TEST(WorkspaceModelConnections, OnlyTheProvidersRefusalMarksTheConnectionFailedAndEveryEndEndsTheProof) {
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
        std::string shown;
        int providerCalls;
        bool marksFailed;
        // What the case changed of the connection's own row.
        std::function<void(Connection&)> changed = [](Connection&) {};
    };
    const Case cases[] = {
        {"the owner cancels",
         [](World& world) { world.vault->failWith(QuorvaneError::approvalDenied()); },
         "The action was not approved.", 0, false},
        {"the keychain read fails",
         [](World& world) { world.vault->failWith(QuorvaneError::storage("Keychain locked.")); },
         "Keychain locked.", 0, false},
        {"the item is reserved while the owner answers",
         [](World& world) {
             world.vault->onRead = [&world] {
                 world.changeStored([](QuorvaneMetadata& document) { reserve(document, 4); });
             };
         },
         "The protected vault item changed or is being deleted.", 0, false},
        {"the provider refuses the token",
         [](World& world) { world.verifier->failure = QuorvaneError::authenticationFailed(); },
         "Provider authentication failed.", 1, true},
        {"the provider cannot be reached",
         [](World& world) { world.verifier->failure = QuorvaneError::upstreamUnavailable(); },
         "The provider is temporarily unavailable.", 1, false},
        {"the verifier cannot verify the item",
         [](World& world) { world.verifier->failure = QuorvaneError::invalidInput("Bad item."); },
         "Bad item.", 1, false},
        {"the credential version changes during the provider call",
         [](World& world) {
             world.verifier->during = [&world] {
                 world.changeStored([](QuorvaneMetadata& document) {
                     for (auto& item : document.vaultItems) {
                         if (item.id == fixedID(4)) {
                             item.credentialVersion = fixedID(66);
                         }
                     }
                 });
             };
         },
         changedWhileVerifying, 1, false},
        {"the connection is re-pointed during the provider call",
         [](World& world) {
             world.verifier->during = [&world] {
                 world.changeStored([](QuorvaneMetadata& document) {
                     storedConnection(document, 3)->vaultItemID = fixedID(8);
                 });
             };
         },
         changedWhileVerifying, 1, false,
         [](Connection& connection) { connection.vaultItemID = fixedID(8); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        c.arrange(world);
        const Connection before = world.connection(3);
        ASSERT_TRUE(before.lastVerifiedAt) << "the connection passed a verification before";
        EXPECT_EQ(world.verify(before), c.shown);
        EXPECT_EQ(world.verifier->calls(), c.providerCalls);
        const auto document = world.stored();
        const Connection& after = document.connections.front();
        Connection expected = before;
        c.changed(expected);
        if (c.marksFailed) {
            // Its evidence goes; the time of the verification that last passed stays beside
            // the failure.
            expected.state = ConnectionState::failed;
            expected.verification.reset();
        }
        EXPECT_EQ(after, expected);
        EXPECT_EQ(after.lastVerifiedAt, before.lastVerifiedAt);
        EXPECT_EQ(world.model->state().connections.front(), after);
        EXPECT_TRUE(world.allAuthenticationsEnded());
        EXPECT_EQ(world.reports(), 1);
        // A failed verification deletes nothing.
        EXPECT_EQ(document.bindings.size(), 1u);
        EXPECT_EQ(document.vaultItems.size(), 3u);
    }
}

TEST(WorkspaceModelConnections, AnUnusableItemRefusesBeforeAskingAndLeavesTheConnection) {
    World world;
    world.changeStored([](QuorvaneMetadata& document) { reserve(document, 4); });
    bool loaded = false;
    world.model->refresh([&] { loaded = true; });
    ASSERT_TRUE(serveUntil([&] { return loaded; }));
    const Connection before = world.connection(3);

    world.model->verify(before);
    ASSERT_TRUE(serveUntil([&] { return world.model->errorMessage().has_value(); }));
    EXPECT_EQ(world.model->errorMessage(),
              "The connection's protected item is unavailable or being deleted. This "
              "verification left octo-org as it was.");
    EXPECT_TRUE(world.vault->reads().empty());
    EXPECT_EQ(world.stored().connections.front(), before);
    EXPECT_EQ(world.reports(), 0);
}

// What the page's box says after Verify again did not pass: the failure's own sentence, then
// what it left of the connection, which is what the page goes on to show. The time of the
// last verification that passed is the broker's record's: none when the broker keeps none,
// whatever the document says.
TEST(WorkspaceModelConnections, VerifyingFromThePageSaysWhatTheEndingLeftAndReportsOnce) {
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
        // The box's words, up to the relative time where it gives one.
        std::string told;
        ConnectionState state;
        // Verified through the broker first, which then keeps its record.
        bool recordedFirst = false;
    };
    const Case cases[] = {
        {"the owner cancels",
         [](World& world) { world.vault->failWith(QuorvaneError::approvalDenied()); },
         "The action was not approved. Nothing was sent, and this verification left octo-org "
         "as it was.",
         ConnectionState::verified},
        {"the provider cannot be reached",
         [](World& world) { world.verifier->failure = QuorvaneError::upstreamUnavailable(); },
         "The provider is temporarily unavailable. This verification left octo-org as it was.",
         ConnectionState::verified},
        {"the provider refuses the token",
         [](World& world) { world.verifier->failure = QuorvaneError::authenticationFailed(); },
         "Provider authentication failed. Nothing was removed: the credential, its bindings and "
         "the record of its last successful verification, ",
         ConnectionState::failed, true},
        {"the provider refuses the token of a connection the broker never recorded",
         [](World& world) { world.verifier->failure = QuorvaneError::authenticationFailed(); },
         "Provider authentication failed. Nothing was removed: the credential and its bindings "
         "are kept.",
         ConnectionState::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        if (c.recordedFirst) {
            ASSERT_EQ(world.verify(world.connection(3)), std::nullopt);
        }
        // An agent writes that it was verified a day before.
        world.changeStored([](QuorvaneMetadata& document) {
            storedConnection(document, 3)->lastVerifiedAt =
                platform::SystemClock::shared().now() - std::chrono::hours(24);
        });
        bool reloaded = false;
        world.model->refresh([&] { reloaded = true; });
        ASSERT_TRUE(serveUntil([&] { return reloaded; }));
        const int reportsBefore = world.reports();
        const Connection before = world.connection(3);
        c.arrange(world);
        world.model->verify(before);
        ASSERT_TRUE(serveUntil([&] { return world.model->errorMessage().has_value(); }));
        const std::string told = world.model->errorMessage().value_or("");
        EXPECT_EQ(told.rfind(c.told, 0), 0u) << told;
        if (c.state == ConnectionState::failed) {
            EXPECT_TRUE(told.ends_with(
                " Until a verification passes again, agents' requests through octo-org are "
                "refused."))
                << told;
            EXPECT_EQ(world.connection(3).verification, std::nullopt);
        } else {
            EXPECT_EQ(told, c.told);
            EXPECT_EQ(world.connection(3), before);
        }
        EXPECT_EQ(world.connection(3).state, c.state);
        EXPECT_EQ(world.reports(), reportsBefore + 1);
        EXPECT_EQ(told.find("yesterday"), std::string::npos) << told;
    }
}

TEST(WorkspaceModelConnections, AConnectionRemovedDuringTheProviderCallStaysRemoved) {
    World world;
    world.verifier->during = [&world] {
        world.changeStored(
            [](QuorvaneMetadata& document) { MetadataRemoval::connection(fixedID(3), document); });
    };
    EXPECT_EQ(world.verify(world.connection(3)), changedWhileVerifying);
    EXPECT_TRUE(world.stored().connections.empty());
    EXPECT_TRUE(world.model->state().connections.empty());
}

// --- Discarding a failed attempt ----------------------------------------------------------

TEST(WorkspaceModelConnections, DiscardingRemovesTheUnverifiedAttemptAndItsSavedItem) {
    World world;
    world.changeStored([](QuorvaneMetadata& document) {
        Connection attempt = *storedConnection(document, 3);
        attempt.id = fixedID(30);
        attempt.vaultItemID = fixedID(8);
        attempt.state = ConnectionState::failed;
        attempt.verification.reset();
        document.connections.push_back(attempt);
    });
    bool ended = false;
    const QuorvaneMetadata stored = world.stored();
    const VaultItem saved = *std::find_if(stored.vaultItems.begin(), stored.vaultItems.end(),
                                          [](const VaultItem& item) { return item.id == fixedID(8); });
    world.model->discardFailedConnectAttempt(fixedID(30), saved, "Delete it?",
                                             "the credential this attempt saved",
                                             [&](std::vector<std::string>) { ended = true; });
    ASSERT_TRUE(serveUntil([&] { return ended; }));
    const auto document = world.stored();
    ASSERT_EQ(document.connections.size(), 1u);
    EXPECT_EQ(document.connections.front().id, fixedID(3));
    for (const auto& item : document.vaultItems) {
        EXPECT_NE(item.id, fixedID(8));
    }
    EXPECT_EQ(world.model->errorMessage(), std::nullopt);
}

TEST(WorkspaceModelConnections, DiscardingKeepsAConnectionThatVerifiedMeanwhile) {
    World world;
    bool ended = false;
    world.model->discardFailedConnectAttempt(fixedID(3), std::nullopt, "", "",
                                             [&](std::vector<std::string>) { ended = true; });
    ASSERT_TRUE(serveUntil([&] { return ended; }));
    EXPECT_EQ(world.model->errorMessage(),
              "The connection verified while the panel was open; it was kept.");
    EXPECT_EQ(world.stored().connections.size(), 1u);

    // With its item named too, the item the kept connection still uses stays, and is told.
    ended = false;
    const QuorvaneMetadata stored = world.stored();
    const VaultItem used = *std::find_if(stored.vaultItems.begin(), stored.vaultItems.end(),
                                         [](const VaultItem& item) { return item.id == fixedID(4); });
    std::vector<std::string> told;
    world.model->discardFailedConnectAttempt(fixedID(3), used, "Delete it?",
                                             "the credential this attempt saved",
                                             [&](std::vector<std::string> said) {
                                                 told = std::move(said);
                                                 ended = true;
                                             });
    ASSERT_TRUE(serveUntil([&] { return ended; }));
    EXPECT_EQ(told, std::vector<std::string>{"Quorvane kept \u201C" + used.label +
                                             "\u201D: it is still used by \u201Cocto-org\u201D."});
    EXPECT_EQ(world.stored().vaultItems.size(), 3u);
}

// --- Credential replacement ---------------------------------------------------------------

TEST(WorkspaceModelConnections, BeginningAReplacementRefusesInTheRulesOrder) {
    World world;
    world.changeStored([](QuorvaneMetadata& document) {
        document.vaultItems.push_back(MetadataDocumentBuilder::credentialItem(
            fixedID(12), "Edge token", Provider::cloudflare, "edge-account", fixedID(13), now));
        document.vaultItems.push_back(MetadataDocumentBuilder::credentialItem(
            fixedID(14), "Leaving", Provider::github, "leaving-account", fixedID(15), now));
        reserve(document, 14);
    });
    const auto before = world.stored();
    struct Case {
        int connection;
        int item;
        std::string refusal;
    };
    const Case cases[] = {
        {77, 78, "That connection no longer exists, so there is nothing to replace."},
        {3, 78, "The new credential could not be found."},
        {3, 12, "Select a vault item created for GitHub."},
        {3, 14, "The new credential is being deleted."},
        {3, 4, "That is already this connection's credential."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        VaultItem item = world.item(8);
        item.id = fixedID(c.item);
        auto [rotation, refusal] = world.await<replacement::CredentialRotation>([&](auto done) {
            world.model->beginCredentialRotation(fixedID(c.connection), item, done);
        });
        EXPECT_FALSE(rotation);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(world.stored(), before);
    }
    EXPECT_EQ(world.reports(), 0);
}

TEST(WorkspaceModelConnections, AReplacementRollsBackOnceToWhatTheConnectionWas) {
    World world;
    const Connection original = world.connection(3);
    auto [rotation, refusal] = world.await<replacement::CredentialRotation>(
        [&](auto done) { world.model->beginCredentialRotation(fixedID(3), world.item(10), done); });
    ASSERT_TRUE(rotation) << refusal.value_or("");
    // The snapshot already shows the switch when the caller is answered.
    const Connection& switched = world.connection(3);
    EXPECT_EQ(switched.vaultItemID, fixedID(10));
    EXPECT_EQ(switched.state, ConnectionState::unverified);
    EXPECT_EQ(switched.verification, std::nullopt);
    EXPECT_EQ(switched.label, "octo-org");
    EXPECT_EQ(world.model->state().bindings.front().connectionID, fixedID(3));
    EXPECT_EQ(rotation->previousVaultItemID, fixedID(4));
    EXPECT_EQ(rotation->previousState, ConnectionState::verified);
    EXPECT_EQ(world.reports(), 1);

    // The new credential fails to verify; the panel rolls back.
    world.changeStored([](QuorvaneMetadata& document) {
        storedConnection(document, 3)->state = ConnectionState::failed;
    });
    bool ended = false;
    world.model->rollBackCredentialRotation(*rotation, [&] { ended = true; });
    ASSERT_TRUE(serveUntil([&] { return ended; }));
    EXPECT_EQ(world.model->errorMessage(), std::nullopt);
    EXPECT_EQ(world.stored().connections.front(), original);
    EXPECT_EQ(world.connection(3), original);

    // A second roll-back with the same record changes nothing and says why.
    world.changeStored([](QuorvaneMetadata& document) {
        storedConnection(document, 3)->label = "renamed elsewhere";
    });
    ended = false;
    world.model->rollBackCredentialRotation(*rotation, [&] { ended = true; });
    ASSERT_TRUE(serveUntil([&] { return ended; }));
    EXPECT_EQ(world.model->errorMessage(),
              "This connection changed while the panel was open, so it was left as it is.");
    // The model reloaded: it shows the change made elsewhere.
    EXPECT_EQ(world.connection(3).label, "renamed elsewhere");
    EXPECT_EQ(world.connection(3).vaultItemID, fixedID(4));
    // Begin, and each roll-back whether or not it was refused.
    EXPECT_EQ(world.reports(), 3);
}

TEST(WorkspaceModelConnections, ARollBackWhosePreviousItemIsGoneLeavesTheNewOne) {
    World world;
    auto [rotation, refusal] = world.await<replacement::CredentialRotation>(
        [&](auto done) { world.model->beginCredentialRotation(fixedID(3), world.item(8), done); });
    ASSERT_TRUE(rotation);
    world.changeStored([](QuorvaneMetadata& document) {
        std::erase_if(document.vaultItems,
                      [](const VaultItem& item) { return item.id == fixedID(4); });
    });
    bool ended = false;
    world.model->rollBackCredentialRotation(*rotation, [&] { ended = true; });
    ASSERT_TRUE(serveUntil([&] { return ended; }));
    EXPECT_EQ(world.model->errorMessage(),
              "The previous credential is gone, so the connection was left on the new one. "
              "Verify it or replace it again.");
    EXPECT_EQ(world.stored().connections.front().vaultItemID, fixedID(8));
}

}  // namespace workspace_model_connections_tests
}  // namespace quorvane
