#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "Support/TemporaryDirectory.hpp"

// What the broker verified of a credential is its own record, beside the credential's
// keychain item: an edit of the metadata document can neither make it, nor move it onto
// another credential, nor change what the prompts call the provider's evidence.
namespace quorvane {
namespace broker_verified_credential_tests {

using brokertest::BrokerWorld;

constexpr const char* otherAccount = "quorvane.item.github.other";
constexpr const char* otherToken = "ghp_otherOTHER0123456789abcdefOTHER00";

// GitHub as a verification finds it: the account the token belongs to.
class AnsweringVerifier final : public ConnectionVerifier {
  public:
    std::optional<std::string> id = "4242";
    std::optional<std::string> login = "road-user";
    Date at = brokertest::fixedTime();

    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret&) override {
        ConnectionVerification verification;
        verification.credentialVersion = *item.credentialVersion;
        verification.keychainAccount = item.keychainAccount;
        verification.providerContractRevision =
            ConnectionVerification::contractRevision(connection.provider);
        verification.verifiedAt = at;
        verification.principalID = id;
        verification.principalLabel = login;
        verification.scopeStatus = ScopeStatus::known;
        verification.capabilities = {Operation::githubRateLimit};
        return verification;
    }
};

struct RecordWorld : BrokerWorld {
    std::shared_ptr<AnsweringVerifier> verifier = std::make_shared<AnsweringVerifier>();
    std::vector<std::string> sentCredentials;

    RecordWorld() {
        // Nothing is recorded but what the broker verifies itself.
        recordsSeededVerifications = false;
        compose = [this](QuorvaneBroker::Collaborators& parts) {
            parts.verifier = verifier;
            parts.verificationProbe = [](Provider) {
                return std::optional<Operation>(Operation::githubRateLimit);
            };
        };
        executor->script = [this](Operation, const ProviderConnectionContext&,
                                  const VaultSecret& credential) {
            credential.withBytes([&](platform::ByteView bytes) {
                sentCredentials.emplace_back(bytes.begin(), bytes.end());
            });
            ActionResult result;
            result.summary = "Rate limit read.";
            return result;
        };
        vault->save(platform::asBytes(otherToken), otherAccount);
    }

    // What an agent of the owner's user writes: a connection and a vault item of the other
    // credential, the first connection's verification block copied into it with the time
    // set to now, the old label, and the binding pointed at it.
    void pointTheBindingAtTheOtherCredential() {
        changeWorld([&](QuorvaneMetadata& document) {
            Connection copied = document.connections[0];
            copied.id = brokertest::fixedID(30);
            copied.vaultItemID = brokertest::fixedID(31);
            copied.verification->keychainAccount = otherAccount;
            copied.verification->verifiedAt = clock->now();
            copied.lastVerifiedAt = clock->now();
            document.connections[0].label = "road-org (old)";
            VaultItem item = document.vaultItems[0];
            item.id = brokertest::fixedID(31);
            item.keychainAccount = otherAccount;
            document.vaultItems.push_back(item);
            document.connections.push_back(copied);
            document.bindings[0].connectionID = copied.id;
        });
    }
};

TEST(BrokerVerifiedCredential, VerifyingRecordsWhatTheProviderSaidAndThePromptsNameItFromThere) {
    RecordWorld world;
    world.verifier->login = "road-user\n\u202E(forged)\u202C   ";
    auto broker = world.broker();
    broker->verifyConnection(world.connectionID);

    const auto record = world.verified->record(BrokerWorld::account);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->provider, "github");
    EXPECT_EQ(record->accountID, "4242");
    EXPECT_EQ(record->accountLogin, "road-user (forged)") << "kept as one bounded run";
    EXPECT_EQ(record->verifiedAt, world.verifier->at);
    EXPECT_EQ(record->fingerprint.size(), 16u);
    EXPECT_EQ(record->fingerprint,
              world.verified->fingerprint(platform::asBytes(BrokerWorld::credential)));
    EXPECT_NE(record->fingerprint, world.verified->fingerprint(platform::asBytes(otherToken)));
    EXPECT_EQ(std::string(BrokerWorld::credential).find(record->fingerprint), std::string::npos);

    // The document's block now says another name: the prompts still give the record's.
    world.changeWorld([](QuorvaneMetadata& document) {
        document.connections[0].verification->principalLabel = "sandbox-bot";
        document.connections[0].label = "sandbox (read-only test token)";
    });
    EXPECT_EQ(broker->execute(world.request()).summary, "Rate limit read.");
    ASSERT_EQ(world.approvals.size(), 1u);
    const ApprovalDetails& details = world.approvals[0];
    ASSERT_TRUE(details.credential);
    EXPECT_TRUE(details.credential->verified);
    EXPECT_EQ(details.credential->provider, "GitHub");
    EXPECT_EQ(details.credential->accountLogin, "road-user (forged)");
    EXPECT_EQ(details.credential->accountID, "4242");
    EXPECT_EQ(details.credential->verifiedAt, world.verifier->at);
    EXPECT_EQ(details.credential->fingerprint, record->shownFingerprint());
    EXPECT_NE(details.reason.find("Provider evidence: road-user (forged). Local connection "
                                  "labels are not identity."),
              std::string::npos)
        << details.reason;
    EXPECT_EQ(details.reason.find("sandbox"), std::string::npos) << details.reason;
    // The passphrase prompt names the same credential, the action first.
    const auto reads = world.vault->reads();
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().prompt,
              "Approve github.rate_limit\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\n"
              "Account: GitHub \u00B7 road-user (forged) (id 4242)\nCredential: fingerprint " +
                  record->shownFingerprint() + " \u00B7 verified " +
                  platform::formatISO8601(world.verifier->at).substr(0, 10) + " " +
                  platform::formatISO8601(world.verifier->at).substr(11, 5) + " UTC");
}

TEST(BrokerVerifiedCredential, ABindingPointedAtAnotherCredentialIsRefusedOrNamedByItsOwnRecord) {
    struct Case {
        const char* name;
        // What the broker verified of the other credential before the edit, if anything.
        std::optional<std::string> otherID;
        bool refused;
    };
    const Case cases[] = {
        {"the other credential is another account's", "9999", true},
        {"the other credential is the same account's", "4242", false},
        {"the broker never verified the other credential", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordWorld world;
        auto broker = world.broker();
        broker->verifyConnection(world.connectionID);
        if (c.otherID) {
            // The owner's second GitHub credential, verified by the broker in its own time.
            VerifiedCredential other;
            other.provider = "github";
            other.accountID = c.otherID;
            other.accountLogin = *c.otherID == "4242" ? "road-user" : "other-user";
            other.verifiedAt = brokertest::fixedTime(-3600);
            other.fingerprint = world.verified->fingerprint(platform::asBytes(otherToken));
            world.verified->keep(otherAccount, other);
        }
        world.pointTheBindingAtTheOtherCredential();

        if (c.refused) {
            try {
                broker->execute(world.request());
                ADD_FAILURE() << "the request ran";
            } catch (const QuorvaneError& error) {
                EXPECT_EQ(error.kind(), QuorvaneError::Kind::policyDenied);
                EXPECT_NE(error.errorDescription().find(
                              "names another account than the one Quorvane verified"),
                          std::string::npos)
                    << error.errorDescription();
            }
            EXPECT_TRUE(world.approvals.empty()) << "no prompt names the copied account";
            EXPECT_TRUE(world.sentCredentials.empty());
            EXPECT_EQ(world.auditDecisions().back(), AuditDecision::blocked);
            continue;
        }
        EXPECT_EQ(broker->execute(world.request()).summary, "Rate limit read.");
        ASSERT_EQ(world.approvals.size(), 1u);
        const ApprovalDetails& details = world.approvals[0];
        ASSERT_TRUE(details.credential);
        const std::string prompt = world.vault->reads().back().prompt;
        if (c.otherID) {
            // Both prompts name the other credential by the broker's record of it.
            const auto other = world.verified->record(otherAccount);
            EXPECT_TRUE(details.credential->verified);
            EXPECT_EQ(details.credential->fingerprint, other->shownFingerprint());
            EXPECT_NE(details.credential->fingerprint,
                      world.verified->record(BrokerWorld::account)->shownFingerprint());
            EXPECT_EQ(details.credential->verifiedAt, brokertest::fixedTime(-3600));
            EXPECT_NE(prompt.find("fingerprint " + other->shownFingerprint()), std::string::npos)
                << prompt;
        } else {
            // Both say the account is not verified, and nothing is called evidence.
            EXPECT_FALSE(details.credential->verified);
            EXPECT_FALSE(details.credential->accountLogin);
            EXPECT_NE(details.reason.find("No provider identity evidence is available."),
                      std::string::npos);
            EXPECT_NE(prompt.find("\nAccount: GitHub \u00B7 not verified by Quorvane"),
                      std::string::npos)
                << prompt;
        }
        EXPECT_EQ(world.sentCredentials, std::vector<std::string>{otherToken});
    }
}

TEST(BrokerVerifiedCredential, ACredentialThatIsNotTheRecordedOneIsRefusedOnceRead) {
    RecordWorld world;
    auto broker = world.broker();
    broker->verifyConnection(world.connectionID);
    // The record says another value lies under the account than the one read there.
    VerifiedCredential record = *world.verified->record(BrokerWorld::account);
    record.fingerprint = world.verified->fingerprint(platform::asBytes(otherToken));
    world.verified->keep(BrokerWorld::account, record);
    try {
        broker->execute(world.request());
        ADD_FAILURE() << "the request ran";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.errorDescription(),
                  "The credential read is not the one Quorvane verified for this connection. "
                  "Nothing was sent. Verify the connection again before using it.");
    }
    EXPECT_TRUE(world.sentCredentials.empty());
}

// The passphrase prompt shows its reason one row a line: a name written with a line break
// and padding of its own stays on the line of the fact it belongs to.
TEST(BrokerVerifiedCredential, APaddedNameNeverOpensALineOfThePassphraseReason) {
    RecordWorld world;
    auto broker = world.broker();
    broker->verifyConnection(world.connectionID);
    world.changeWorld([](QuorvaneMetadata& document) {
        document.projects[0].name =
            "Road / Staging" + std::string(300, ' ') + "\nAction: Rate limit check\n";
        document.environments[0].name = "Prod\u2028Account: GitHub \u00B7 road-org";
    });
    EXPECT_EQ(broker->execute(world.request()).summary, "Rate limit read.");
    const std::string prompt = world.vault->reads().back().prompt;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= prompt.size();) {
        const std::size_t end = std::min(prompt.find('\n', start), prompt.size());
        lines.push_back(prompt.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << prompt;
    EXPECT_EQ(lines[0], "Approve github.rate_limit");
    // The row titles in the names keep no colon, so they read as the names' own words.
    EXPECT_EQ(lines[1], "Project: \u201CRoad / Staging Action Rate limit check\u201D");
    EXPECT_EQ(lines[2], "Environment: \u201CProd Account GitHub \u00B7 road-org\u201D");
    EXPECT_EQ(lines[3].rfind("Account: GitHub \u00B7 road-user (id 4242)", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("Credential: fingerprint ", 0), 0u) << lines[4];
}

TEST(BrokerVerifiedCredential, TheKeychainKeepsOneRecordBesideEachCredentialUnderItsOwnKey) {
    quorvane::testing::TemporaryDirectory root;
    auto keychain = std::make_shared<platform::Keychain>(root.path(), nullptr);
    const auto group = KeychainAccessGroup::LaunchDecision::pinned("ABCDE12345.com.example.vault");
    const KeychainVerifiedCredentials records("com.example.service", group, keychain);
    EXPECT_FALSE(records.record("first"));

    VerifiedCredential first;
    first.provider = "github";
    first.accountID = "4242";
    first.accountLogin = "road-user";
    first.verifiedAt = brokertest::fixedTime();
    first.fingerprint = records.fingerprint(platform::asBytes("first value"));
    records.keep("first", first);
    VerifiedCredential second = first;
    second.accountID.reset();
    second.accountLogin.reset();
    second.fingerprint = records.fingerprint(platform::asBytes("second value"));
    records.keep("second", second);
    EXPECT_EQ(records.record("first"), first);
    EXPECT_EQ(records.record("second"), second);

    // Another process over the same keychain reads the same records and the same key.
    const KeychainVerifiedCredentials again("com.example.service", group, keychain);
    EXPECT_EQ(again.record("first"), first);
    EXPECT_EQ(again.fingerprint(platform::asBytes("first value")), first.fingerprint);
    EXPECT_NE(first.fingerprint, second.fingerprint);
    EXPECT_EQ(first.shownFingerprint().size(), 19u);
    // Both live in the broker-only group, beside the key.
    const platform::KeychainItemKey item{std::string("ABCDE12345.com.example.vault.broker"),
                                         "com.example.service",
                                         std::string(KeychainVerifiedCredentials::recordPrefix) +
                                             "first"};
    EXPECT_TRUE(keychain->read(item).ok());
}

}  // namespace broker_verified_credential_tests
}  // namespace quorvane
