#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/TemporaryDirectory.hpp"

// How a verification ends, from each state a connection can be in when the owner chooses
// Verify again, over the metadata document's file and a keychain of files behind the
// owner's passphrase that also holds the broker's records: only the provider's answer that
// the credential does not work fails it. Every other ending leaves the connection's state,
// its evidence and what the broker recorded as they were, so an agent's request afterwards
// runs, or is refused, as it was before.
namespace quorvane {
namespace broker_verification_endings_tests {

using brokertest::BrokerWorld;
using brokertest::fixedID;

constexpr const char* passphrase = "correct horse battery staple";
constexpr const char* group = "ABCDE12345.com.example.vault";
constexpr const char* otherAccount = "quorvane.item.github.other";
constexpr const char* otherToken = "ghp_otherOTHER0123456789abcdefOTHER00";
constexpr const char* deployAccount = "quorvane.item.deploy-bot";

// The owner at the keychain's passphrase prompt: each prompt takes the next answer (none
// left: Escape), and `whileOpen` runs while one is open.
class OwnerAtThePrompt final : public platform::OwnerPrompt {
  public:
    enum class Typing { passphrase, wrongPassphrase, escape };

    bool isAvailable() const override { return shown; }
    Answer askPassphrase(const std::string& reason) override {
        reasons.push_back(reason);
        if (whileOpen) {
            std::function<void()> once = std::move(whileOpen);
            whileOpen = nullptr;
            once();
        }
        const Typing typing = answers.empty() ? Typing::escape : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        Answer answer;
        answer.outcome = Outcome::cancelled;
        if (typing != Typing::escape) {
            answer.outcome = Outcome::entered;
            answer.passphrase = platform::SecureBytes(platform::asBytes(
                typing == Typing::passphrase ? passphrase : "not the passphrase"));
        }
        return answer;
    }

    bool shown = true;
    std::deque<Typing> answers;
    std::vector<std::string> reasons;
    std::function<void()> whileOpen;
};

// GitHub as it answers the verification's GET /user: the account, or what a scripted
// ending throws; `during` runs while it answers.
class GitHubVerifier final : public ConnectionVerifier {
  public:
    Date at = brokertest::fixedTime();
    std::optional<QuorvaneError> failure;
    std::function<void()> during;
    std::vector<std::string> sent;

    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret& credential) override {
        credential.withBytes(
            [&](platform::ByteView bytes) { sent.emplace_back(bytes.begin(), bytes.end()); });
        if (during) {
            during();
        }
        if (failure) {
            throw *failure;
        }
        return brokertest::gitHubVerification(connection, item, at);
    }
};

// The broker world over a keychain of files: the owner's passphrase unlocks the two GitHub
// tokens, and the broker's records of what it verified sit beside them in its own group.
struct KeychainWorld : BrokerWorld {
    quorvane::testing::TemporaryDirectory keychainRoot;
    std::shared_ptr<OwnerAtThePrompt> owner = std::make_shared<OwnerAtThePrompt>();
    std::shared_ptr<platform::OwnerKeyring> keyring = std::make_shared<platform::OwnerKeyring>(
        keychainRoot.path(), owner, platform::PasswordHashLimits::minimum(), clock);
    std::shared_ptr<platform::Keychain> keychain =
        std::make_shared<platform::Keychain>(keychainRoot.path(), keyring);
    std::shared_ptr<KeychainVault> keychainVault = std::make_shared<KeychainVault>(
        KeychainAccessGroup::LaunchDecision::pinned(group), keychain, clock);
    std::shared_ptr<KeychainVerifiedCredentials> records =
        std::make_shared<KeychainVerifiedCredentials>(
            std::string(KeychainVault::service), KeychainAccessGroup::LaunchDecision::pinned(group),
            keychain);
    std::shared_ptr<GitHubVerifier> verifier = std::make_shared<GitHubVerifier>();
    std::vector<std::string> sentWithRequests;

    KeychainWorld() {
        recordsSeededVerifications = false;
        EXPECT_EQ(keyring->setPassphrase(platform::asBytes(passphrase)),
                  platform::KeychainStatus::success);
        keychainVault->save(platform::asBytes(BrokerWorld::credential), BrokerWorld::account);
        keychainVault->save(platform::asBytes(otherToken), otherAccount);
        compose = [this](QuorvaneBroker::Collaborators& parts) {
            parts.vault = keychainVault;
            parts.verifiedCredentials = records;
            parts.verifier = verifier;
            parts.verificationProbe = [](Provider) {
                return std::optional<Operation>(Operation::githubRateLimit);
            };
        };
        executor->script = [this](Operation, const ProviderConnectionContext&,
                                  const VaultSecret& credential) {
            credential.withBytes([&](platform::ByteView bytes) {
                sentWithRequests.emplace_back(bytes.begin(), bytes.end());
            });
            ActionResult result;
            result.summary = "Rate limit read.";
            return result;
        };
        changeWorld([](QuorvaneMetadata& document) {
            document.connections[0].label = "road-org";
            // A deploy bot's token the owner keeps for something else.
            document.vaultItems.push_back(brokertest::credentialItem(
                fixedID(33), "Deploy bot", Provider::github, deployAccount, fixedID(34)));
        });
    }

    Connection connection() { return store->load().connections.at(0); }

    // The owner chooses Verify again and types the passphrase; the provider accepts.
    void verifyAsTheOwner() {
        owner->answers = {OwnerAtThePrompt::Typing::passphrase};
        broker()->verifyConnection(connectionID);
    }

    // An agent's read through the binding, the owner approving and typing the passphrase:
    // the token it sent, or the refusal's text.
    std::string agentsRequest() {
        owner->answers = {OwnerAtThePrompt::Typing::passphrase};
        const std::size_t before = sentWithRequests.size();
        try {
            broker()->execute(request());
        } catch (const QuorvaneError& error) {
            EXPECT_EQ(sentWithRequests.size(), before);
            return "refused: " + error.errorDescription();
        }
        EXPECT_EQ(sentWithRequests.size(), before + 1);
        return sentWithRequests.size() > before ? "ran with " + sentWithRequests.back()
                                                : "ran with nothing";
    }
};

// The states the owner starts from.
enum class Start {
    // Verified by the broker, its record naming the token the rows reach.
    verified,
    // Verified, then its item row pointed by an agent at another token of the owner's: the
    // broker's record still names the vault item, so the window offers to point it back.
    pointedElsewhere,
    // Verified before the broker kept its records of connections: the credential's own
    // record names it, the connection has none.
    neverRecorded,
};

void arrange(KeychainWorld& world, Start start) {
    switch (start) {
        case Start::verified:
            world.verifyAsTheOwner();
            break;
        case Start::pointedElsewhere:
            world.verifyAsTheOwner();
            world.changeWorld([](QuorvaneMetadata& document) {
                document.vaultItems[0].keychainAccount = otherAccount;
                document.vaultItems[0].credentialVersion = fixedID(32);
                document.connections[0].verification->keychainAccount = otherAccount;
                document.connections[0].verification->credentialVersion = fixedID(32);
            });
            break;
        case Start::neverRecorded: {
            VerifiedCredential record;
            record.provider = "github";
            record.accountID = "4242";
            record.accountLogin = "road-user";
            record.verifiedAt = brokertest::fixedTime(-60);
            record.fingerprint =
                world.records->fingerprint(platform::asBytes(BrokerWorld::credential));
            record.verifiedFor.push_back(
                {world.connectionID, world.itemID, "road-org", brokertest::fixedTime(-60)});
            world.records->keep(BrokerWorld::account, record);
            break;
        }
    }
}

// What stands of the connection: the document's row, and what the broker recorded of it
// and of the two tokens it may reach.
struct Standing {
    Connection connection;
    std::optional<VerifiedConnection> record;
    std::optional<VerifiedCredential> roadToken;
    std::optional<VerifiedCredential> otherToken;
    std::vector<RecordedVerification> told;

    static Standing of(KeychainWorld& world) {
        return {world.connection(), world.records->connection(world.connectionID),
                world.records->record(BrokerWorld::account), world.records->record(otherAccount),
                world.broker()->recordedVerifications()};
    }
};

// What an agent's request through the binding comes to, by its opening.
const std::string ranWithRoadToken = "ran with " + std::string(BrokerWorld::credential);
const std::string ranWithOtherToken = "ran with " + std::string(otherToken);
constexpr const char* pointsElsewhere =
    "refused: This connection now points at another credential than the one Quorvane verified "
    "for it.";
constexpr const char* notVerifiedForIt =
    "refused: Quorvane did not verify this credential for this connection and its vault item, "
    "or did before it recorded them.";
constexpr const char* neverVerified =
    "refused: Quorvane never verified the credential this connection's vault item names.";
constexpr const char* lacksVerification =
    "refused: This connection lacks current server verification for github.rate_limit.";

TEST(BrokerVerificationEndings, OnlyTheProvidersVerdictFailsAVerificationFromAnyState) {
    using Typing = OwnerAtThePrompt::Typing;
    // How a verification ends; the columns of `request` are the start states in order.
    struct Ending {
        const char* name;
        std::function<void(KeychainWorld&)> arrange;
        // The verification's own failure, or empty when it passes.
        std::string failure;
        // Whether the provider was asked.
        bool asked;
        // What the case changed of the connection's rows while the verification ran.
        std::function<void(Connection&)> changed;
        // An agent's request afterwards, from each start.
        std::array<std::string, 3> request;
    };
    const auto unchanged = [](Connection&) {};
    const std::string changed =
        "The connection or credential changed while verification was in progress.";
    const std::string itemChanged = "The protected vault item changed or is being deleted.";
    // As before the verification, from each start.
    const std::array<std::string, 3> asBefore = {ranWithRoadToken, pointsElsewhere,
                                                 notVerifiedForIt};
    const Ending endings[] = {
        {"passes", [](KeychainWorld& world) { world.owner->answers = {Typing::passphrase}; }, "",
         true, unchanged, {ranWithRoadToken, ranWithOtherToken, ranWithRoadToken}},
        {"the provider refuses the token",
         [](KeychainWorld& world) {
             world.owner->answers = {Typing::passphrase};
             world.verifier->failure = QuorvaneError::authenticationFailed();
         },
         "Provider authentication failed.", true, unchanged,
         {lacksVerification, pointsElsewhere, notVerifiedForIt}},
        {"the provider cannot be reached",
         [](KeychainWorld& world) {
             world.owner->answers = {Typing::passphrase};
             world.verifier->failure = QuorvaneError::upstreamUnavailable();
         },
         "The provider is temporarily unavailable.", true, unchanged, asBefore},
        {"the provider answers 403 without a spent rate limit",
         [](KeychainWorld& world) {
             world.owner->answers = {Typing::passphrase};
             world.verifier->failure = QuorvaneError::permissionMissing();
         },
         "The provider token does not have the required permission.", true, unchanged, asBefore},
        {"GitHub's rate limit is spent",
         [](KeychainWorld& world) {
             world.owner->answers = {Typing::passphrase};
             world.verifier->failure = QuorvaneError::rateLimited(
                 "GitHub's rate limit for this token is spent until 20:41. Nothing was changed.");
         },
         "GitHub's rate limit for this token is spent until 20:41. Nothing was changed.", true,
         unchanged, asBefore},
        {"the owner cancels", [](KeychainWorld& world) { world.owner->answers = {Typing::escape}; },
         "The action was not approved.", false, unchanged, asBefore},
        {"the passphrase is wrong",
         [](KeychainWorld& world) { world.owner->answers = {Typing::wrongPassphrase}; },
         "The passphrase was not accepted.", false, unchanged, asBefore},
        {"the prompt cannot be shown", [](KeychainWorld& world) { world.owner->shown = false; },
         "Quorvane could not show its passphrase prompt.", false, unchanged, asBefore},
        {"the item's value is replaced while the prompt is open",
         [](KeychainWorld& world) {
             world.owner->answers = {Typing::passphrase};
             world.owner->whileOpen = [&world] {
                 world.changeWorld([](QuorvaneMetadata& document) {
                     document.vaultItems[0].credentialVersion = fixedID(66);
                     document.connections[0].verification->credentialVersion = fixedID(66);
                 });
             };
         },
         itemChanged, false,
         [](Connection& connection) {
             connection.verification->credentialVersion = fixedID(66);
         },
         asBefore},
        {"the rows are pointed at the deploy bot's token while the provider answers",
         [](KeychainWorld& world) {
             world.owner->answers = {Typing::passphrase};
             world.verifier->during = [&world] {
                 world.changeWorld([](QuorvaneMetadata& document) {
                     document.connections[0].vaultItemID = fixedID(33);
                 });
             };
         },
         changed, true, [](Connection& connection) { connection.vaultItemID = fixedID(33); },
         {pointsElsewhere, pointsElsewhere, neverVerified}},
    };
    const std::pair<Start, const char*> starts[] = {{Start::verified, "verified"},
                                                    {Start::pointedElsewhere, "pointed elsewhere"},
                                                    {Start::neverRecorded, "never recorded"}};
    for (std::size_t column = 0; column < std::size(starts); ++column) {
        const Start start = starts[column].first;
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(starts[column].second) + " / " + ending.name);
            KeychainWorld world;
            arrange(world, start);
            EXPECT_EQ(world.agentsRequest().rfind(asBefore[column], 0), 0u);
            const Standing before = Standing::of(world);
            ASSERT_EQ(before.connection.state, ConnectionState::verified);
            ASSERT_TRUE(before.connection.verification);

            world.clock->advance(std::chrono::minutes(1));
            world.verifier->at = world.clock->now();
            world.verifier->sent.clear();
            world.owner->reasons.clear();
            ending.arrange(world);
            std::string failure;
            try {
                world.broker()->verifyConnection(world.connectionID);
            } catch (const QuorvaneError& error) {
                failure = error.errorDescription();
            }
            EXPECT_EQ(failure, ending.failure);
            EXPECT_EQ(world.verifier->sent.empty(), !ending.asked) << "the provider was asked";
            // The prompt the owner answered was the verification's own.
            if (world.owner->shown) {
                ASSERT_EQ(world.owner->reasons.size(), 1u);
                EXPECT_NE(world.owner->reasons[0].find(
                              "Verify the GitHub connection \u201Croad-org\u201D"),
                          std::string::npos)
                    << world.owner->reasons[0];
            }
            world.owner->shown = true;
            const Standing after = Standing::of(world);
            const std::string request = world.agentsRequest();
            EXPECT_EQ(request.rfind(ending.request[column], 0), 0u) << request;

            if (ending.failure.empty()) {
                // Verified now, by this verification, for the token the rows reach.
                EXPECT_EQ(after.connection.state, ConnectionState::verified);
                ASSERT_TRUE(after.connection.verification);
                EXPECT_EQ(after.connection.verification->verifiedAt, world.clock->now());
                ASSERT_TRUE(after.record);
                EXPECT_EQ(after.record->keychainAccount,
                          start == Start::pointedElsewhere ? otherAccount : BrokerWorld::account);
                EXPECT_EQ(after.record->verifiedAt, world.clock->now());
                continue;
            }
            // Whatever else it ended with, nothing the broker recorded changed, nor the
            // time of the verification that last passed.
            EXPECT_EQ(after.record, before.record);
            EXPECT_EQ(after.roadToken, before.roadToken);
            EXPECT_EQ(after.otherToken, before.otherToken);
            EXPECT_EQ(after.told, before.told) << "what the window points the connection back by";
            EXPECT_EQ(after.connection.lastVerifiedAt, before.connection.lastVerifiedAt);
            Connection expected = before.connection;
            ending.changed(expected);
            if (failure == "Provider authentication failed.") {
                // The provider's verdict: failed, its evidence gone.
                expected.state = ConnectionState::failed;
                expected.verification.reset();
            }
            // Anything else left the connection as it was, but for what the case changed.
            EXPECT_EQ(after.connection, expected);
        }
    }
}

}  // namespace broker_verification_endings_tests
}  // namespace quorvane
