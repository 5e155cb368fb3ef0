#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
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

    // The credentials the provider was asked about, in order.
    std::vector<std::string> asked;

    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret& secret) override {
        secret.withBytes(
            [&](platform::ByteView bytes) { asked.emplace_back(bytes.begin(), bytes.end()); });
        ConnectionVerification verification =
            brokertest::gitHubVerification(connection, item, at);
        verification.principalID = id;
        verification.principalLabel = login;
        return verification;
    }
};

struct RecordWorld : BrokerWorld {
    std::shared_ptr<AnsweringVerifier> verifier = std::make_shared<AnsweringVerifier>();
    std::vector<std::string> sentCredentials;
    // The owner's second GitHub connection, over its own vault item and token.
    UUID otherConnectionID = brokertest::fixedID(30);
    UUID otherItemID = brokertest::fixedID(31);
    UUID otherVersion = brokertest::fixedID(32);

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
        vault->save(platform::asBytes(deployToken), deployAccount);
    }

    // The owner keeps a second token of the same account, the broad one, connected as
    // "broad" and verified by the broker like the first.
    void connectTheBroadToken(QuorvaneBroker& broker) {
        changeWorld([&](QuorvaneMetadata& document) {
            VaultItem item = brokertest::credentialItem(otherItemID, "GitHub broad token",
                                                        Provider::github, otherAccount,
                                                        otherVersion);
            document.vaultItems.push_back(item);
            Connection broad;
            broad.id = otherConnectionID;
            broad.provider = Provider::github;
            broad.label = "broad";
            broad.vaultItemID = otherItemID;
            document.connections.push_back(broad);
            // A deploy bot's token the owner keeps in the vault for something else.
            document.vaultItems.push_back(brokertest::credentialItem(
                brokertest::fixedID(33), "Deploy bot", Provider::github, deployAccount,
                brokertest::fixedID(34)));
        });
        broker.verifyConnection(otherConnectionID);
    }

    // What an agent of the owner's user writes into the road-org connection's rows so that
    // they reach the credential under `account` and still pass the document's own checks:
    // the vault item row and the connection's verification block name it.
    void pointTheItemRowAt(const std::string& account, const UUID& version) {
        changeWorld([&](QuorvaneMetadata& document) {
            document.vaultItems[0].keychainAccount = account;
            document.vaultItems[0].credentialVersion = version;
            document.connections[0].verification->keychainAccount = account;
            document.connections[0].verification->credentialVersion = version;
        });
    }

    static constexpr const char* deployAccount = "quorvane.item.deploy-bot";
    static constexpr const char* deployToken = "ghp_deployDEPLOY0123456789abcdefDEPLOY";
};

// "2026-12-31 15:29 UTC", as the prompts write a moment.
std::string promptMoment(Date at) {
    const std::string iso = platform::formatISO8601(at);
    return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

TEST(BrokerVerifiedCredential, VerifyingRecordsWhatTheProviderSaidAndThePromptsNameItFromThere) {
    RecordWorld world;
    world.verifier->login = "road-user\n\u202E(forged)\u202C   ";
    world.changeWorld([](QuorvaneMetadata& document) {
        document.connections[0].label = "road-org\u00A0\u00A0 ";
    });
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
    // It names the connection and item it was verified for, and the owner's name for the
    // connection as the passphrase prompt of the verification gave it.
    ASSERT_EQ(record->verifiedFor.size(), 1u);
    EXPECT_EQ(record->verifiedFor[0],
              (CredentialVerifiedFor{world.connectionID, world.itemID, "road-org",
                                     world.verifier->at}));
    EXPECT_NE(world.vault->reads().back().prompt.find("\u201Croad-org"), std::string::npos);

    // The document's rows now say other names: the prompts still give the record's.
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
    EXPECT_EQ(details.credential->name, "road-org");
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
    const std::string at = platform::formatISO8601(world.verifier->at);
    EXPECT_EQ(reads.back().prompt,
              "Approve github.rate_limit\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\n"
              "Account: GitHub \u00B7 road-user (forged) (id 4242)\nCredential: \u201Croad-org\u201D \u00B7 "
              "verified " + at.substr(0, 10) + " " + at.substr(11, 5) + " UTC\nFingerprint: " +
                  record->shownFingerprint());
}

// What an agent of the owner's user can do with the owner's second token of the same
// account, and with a token the owner keeps for something else: a binding that reaches a
// credential the broker verified for another connection or item, or never verified, is
// refused before any prompt; one moved to the other connection runs, named by the owner's
// own name for it.
TEST(BrokerVerifiedCredential, ACredentialIsNamedAndUsedOnlyAsTheBrokerVerifiedIt) {
    struct Case {
        const char* name;
        std::function<void(RecordWorld&)> edit;
        // The refusal's opening, or empty when the request runs.
        std::string refusal;
    };
    const std::string otherRoad = "Quorvane did not verify this credential for this connection";
    const std::string pointsElsewhere =
        "This connection now points at another credential than the one Quorvane verified for it.";
    const Case cases[] = {
        {"the binding moved to the other connection and the labels swapped",
         [](RecordWorld& world) {
             world.changeWorld([&](QuorvaneMetadata& document) {
                 document.connections[0].label = "broad";
                 document.connections[1].label = "octo-org";
                 document.bindings[0].connectionID = world.otherConnectionID;
             });
         },
         ""},
        {"the item row pointed at the other token",
         [](RecordWorld& world) { world.pointTheItemRowAt(otherAccount, world.otherVersion); },
         pointsElsewhere},
        {"the item row pointed at a token never verified",
         [](RecordWorld& world) {
             world.pointTheItemRowAt(RecordWorld::deployAccount, brokertest::fixedID(34));
         },
         pointsElsewhere},
        {"the connection pointed at the other token's vault item",
         [](RecordWorld& world) {
             world.changeWorld([&](QuorvaneMetadata& document) {
                 document.connections[0].vaultItemID = world.otherItemID;
                 document.connections[0].verification->keychainAccount = otherAccount;
                 document.connections[0].verification->credentialVersion = world.otherVersion;
             });
         },
         pointsElsewhere},
        {"a new connection over the other token's item, the binding moved to it",
         [](RecordWorld& world) {
             world.changeWorld([&](QuorvaneMetadata& document) {
                 Connection copied = document.connections[1];
                 copied.id = brokertest::fixedID(40);
                 copied.label = "octo-org";
                 document.connections.push_back(copied);
                 document.bindings[0].connectionID = copied.id;
             });
         },
         otherRoad},
        {"the road-org record as it was written before it named its connection",
         [](RecordWorld& world) {
             VerifiedCredential legacy = *world.verified->record(BrokerWorld::account);
             legacy.verifiedFor.clear();
             world.verified = std::make_shared<InMemoryVerifiedCredentials>();
             world.verified->keep(BrokerWorld::account, legacy);
         },
         otherRoad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordWorld world;
        world.changeWorld([](QuorvaneMetadata& document) {
            document.connections[0].label = "octo-org";
        });
        auto broker = world.broker();
        broker->verifyConnection(world.connectionID);
        world.connectTheBroadToken(*broker);
        const std::size_t readsBefore = world.vault->reads().size();
        c.edit(world);
        // A broker over the records as the case left them.
        broker = world.broker();

        if (!c.refusal.empty()) {
            try {
                broker->execute(world.request());
                ADD_FAILURE() << "the request ran";
            } catch (const QuorvaneError& error) {
                EXPECT_EQ(error.kind(), QuorvaneError::Kind::policyDenied);
                EXPECT_EQ(error.errorDescription().rfind(c.refusal, 0), 0u)
                    << error.errorDescription();
                // Whole where an agent reads it, which keeps a refusal's first characters, and
                // ending on the owner's way back.
                EXPECT_TRUE(
                    error.errorDescription().ends_with(
                        " Open the connection in Quorvane's window and choose Verify again "
                        "before using it.") ||
                    error.errorDescription().ends_with(
                        " Open the connection in Quorvane's window to point it back, or verify "
                        "the credential it points at now."))
                    << error.errorDescription();
                EXPECT_EQ(Redactor::safeError(error.errorDescription()),
                          error.errorDescription());
            }
            EXPECT_TRUE(world.approvals.empty()) << "no prompt";
            EXPECT_EQ(world.vault->reads().size(), readsBefore) << "no passphrase prompt";
            EXPECT_TRUE(world.sentCredentials.empty());
            EXPECT_EQ(world.auditDecisions().back(), AuditDecision::blocked);
            continue;
        }
        EXPECT_EQ(broker->execute(world.request()).summary, "Rate limit read.");
        ASSERT_EQ(world.approvals.size(), 1u);
        const ApprovalDetails& details = world.approvals[0];
        ASSERT_TRUE(details.credential);
        // Both prompts name the other token by the owner's name for it at its verification,
        // whatever the connection is called now.
        EXPECT_EQ(details.connection, "octo-org");
        EXPECT_EQ(details.credential->name, "broad");
        EXPECT_EQ(details.credential->fingerprint,
                  world.verified->record(otherAccount)->shownFingerprint());
        const std::string prompt = world.vault->reads().back().prompt;
        EXPECT_NE(prompt.find("\nCredential: \u201Cbroad\u201D \u00B7 verified "), std::string::npos)
            << prompt;
        EXPECT_EQ(world.sentCredentials, std::vector<std::string>{otherToken});
    }
}

// Several connections over one credential are each verified for it: verifying one keeps
// the other's, and a record of another credential under the account replaces them all.
TEST(BrokerVerifiedCredential, ARecordKeepsEveryConnectionItsCredentialWasVerifiedFor) {
    RecordWorld world;
    auto broker = world.broker();
    broker->verifyConnection(world.connectionID);
    world.changeWorld([&](QuorvaneMetadata& document) {
        Connection second = document.connections[0];
        second.id = brokertest::fixedID(41);
        second.label = "second";
        document.connections.push_back(second);
    });
    broker->verifyConnection(brokertest::fixedID(41));
    broker->verifyConnection(world.connectionID);
    auto record = world.verified->record(BrokerWorld::account);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->verifiedFor.size(), 2u);
    EXPECT_EQ(record->verifiedFor[0].connectionID, brokertest::fixedID(41));
    EXPECT_EQ(record->verifiedFor[1].connectionID, world.connectionID);
    EXPECT_TRUE(record->verificationFor(brokertest::fixedID(41), world.itemID));
    EXPECT_FALSE(record->verificationFor(brokertest::fixedID(41), brokertest::fixedID(31)));

    // Another value under the same account: the verification that reads it first records
    // nothing, since its prompt did not say so; the next one's prompt names the change, and
    // what was verified of the old value goes.
    world.vault->save(platform::asBytes(otherToken), BrokerWorld::account);
    try {
        broker->verifyConnection(world.connectionID);
        ADD_FAILURE() << "a value the prompt did not name was recorded";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.errorDescription(),
                  "The credential this connection's vault item holds was replaced since Quorvane "
                  "verified it, so nothing was recorded. Choose Verify again: its prompt shows "
                  "the change.");
    }
    EXPECT_EQ(world.verified->record(BrokerWorld::account)->verifiedFor.size(), 2u);
    broker->verifyConnection(world.connectionID);
    const std::string prompt = world.vault->reads().back().prompt;
    EXPECT_EQ(prompt.rfind("Verify the GitHub connection \u201Cocto-org\u201D\nChange: this "
                           "connection now points at another credential than the one Quorvane "
                           "verified for it\n",
                           0),
              0u)
        << prompt;
    EXPECT_NE(prompt.find("\nPoints at now: another value under the same vault item \u201CGitHub "
                          "token\u201D stored " +
                          promptMoment(brokertest::MemoryVault::storedTime()) +
                          " \u00B7 fingerprint " +
                          VerifiedCredential::shown(
                              world.verified->fingerprint(platform::asBytes(otherToken)))),
              std::string::npos)
        << prompt;
    record = world.verified->record(BrokerWorld::account);
    ASSERT_EQ(record->verifiedFor.size(), 1u);
    EXPECT_EQ(record->verifiedFor[0].connectionID, world.connectionID);

    // The window is told every connection the broker recorded, never a fingerprint: the
    // second, verified for the old value alone, as one only an earlier record names.
    const auto told = broker->recordedVerifications();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].verifiedFor.connectionID, world.connectionID);
    EXPECT_FALSE(told[0].earlier);
    EXPECT_EQ(told[0].keychainAccount, BrokerWorld::account);
    EXPECT_TRUE(told[0].names(world.connectionID, world.itemID, BrokerWorld::account));
    EXPECT_EQ(told[1].verifiedFor.connectionID, brokertest::fixedID(41));
    EXPECT_TRUE(told[1].earlier);
    for (const RecordedVerification& each : told) {
        EXPECT_EQ(each.toJSON().dump().find(record->fingerprint), std::string::npos);
        EXPECT_EQ(RecordedVerification::fromJSON(each.toJSON()), each);
    }
}

// What the window is told names every connection the broker saw, and only those, each as
// its gate takes it: one it recorded; one only a credential's record of an earlier release
// names, or whose own record is of a value since replaced, as earlier; a row it never saw,
// whatever the document says of it, not at all. A list written before "earlier" existed
// reads as entries the gate takes.
TEST(BrokerVerifiedCredential, TheWindowIsToldEveryConnectionTheBrokerSawAndNoOther) {
    RecordWorld world;
    auto broker = world.broker();
    broker->verifyConnection(world.connectionID);
    const UUID upgraded = brokertest::fixedID(42);
    const UUID written = brokertest::fixedID(43);
    world.changeWorld([&](QuorvaneMetadata& document) {
        // Verified before the broker kept records of connections: only the credential's own
        // record names it. And a row an agent wrote, verified by what the document says.
        for (const UUID& id : {upgraded, written}) {
            Connection row = document.connections[0];
            row.id = id;
            row.label = "road-org";
            document.connections.push_back(row);
        }
    });
    VerifiedCredential credential = *world.verified->record(BrokerWorld::account);
    credential.verifiedFor.push_back(
        {upgraded, world.itemID, "road-org", brokertest::fixedTime(-600)});
    world.verified->keep(BrokerWorld::account, credential);

    const auto told = broker->recordedVerifications();
    std::map<UUID, bool> earlier;
    for (const RecordedVerification& each : told) {
        EXPECT_TRUE(earlier.emplace(each.verifiedFor.connectionID, each.earlier).second)
            << "told once";
    }
    EXPECT_EQ(earlier, (std::map<UUID, bool>{{world.connectionID, false}, {upgraded, true}}));
    // Its row gone from the document, the recorded connection is still told.
    world.changeWorld([&](QuorvaneMetadata& document) {
        std::erase_if(document.connections,
                      [&](const Connection& row) { return row.id == world.connectionID; });
    });
    const auto afterwards = broker->recordedVerifications();
    EXPECT_TRUE(std::any_of(afterwards.begin(), afterwards.end(), [&](const auto& each) {
        return each.verifiedFor.connectionID == world.connectionID && !each.earlier;
    }));

    // Both ways over the wire: "earlier" only when so, and read as absent when absent.
    nlohmann::json wire = told[0].toJSON();
    EXPECT_FALSE(wire.contains("earlier"));
    RecordedVerification older = told[0];
    older.earlier = true;
    EXPECT_EQ(older.toJSON().at("earlier"), true);
    EXPECT_EQ(RecordedVerification::fromJSON(older.toJSON()), older);
    EXPECT_FALSE(RecordedVerification::fromJSON(wire).earlier);

    // Each value told with the keychain's name of it, as the service reads it, which the
    // window names it by: named, unnamed (a value of an earlier release), or not said at all
    // by a service of an earlier build, which a window reads as unknown.
    world.vault->keepNames();
    const auto unnamed = broker->recordedVerifications();
    ASSERT_FALSE(unnamed.empty());
    EXPECT_EQ(unnamed[0].valueNaming.kind, ValueNaming::Kind::unnamed);
    world.vault->nameAs(BrokerWorld::account,
                        SavedValueName{world.itemID, "GitHub token", brokertest::fixedID(90)});
    const auto named = broker->recordedVerifications();
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(named[0].valueNaming,
              (ValueNaming{ValueNaming::Kind::named,
                           {world.itemID, "GitHub token", brokertest::fixedID(90)}}));
    for (const RecordedVerification& each : {unnamed[0], named[0]}) {
        EXPECT_EQ(RecordedVerification::fromJSON(each.toJSON()), each);
    }
    EXPECT_EQ(RecordedVerification::fromJSON(wire).valueNaming.kind, ValueNaming::Kind::unknown);
}

// What the owner sees when the verification they start would change which credential a
// connection reaches, as an agent of the owner's user arranges it: the passphrase prompt
// says so first and names what it replaces by the broker's own records; once verified, the
// connection reaches the new credential alone, and its rows pointed back at the one before
// are refused before any prompt, with nothing sent.
TEST(BrokerVerifiedCredential, AVerificationThatMovesAConnectionSaysSoAndAFlipBackIsRefused) {
    struct Case {
        const char* name;
        std::function<void(RecordWorld&)> edit;
        // The prompt's lines after the change and the reason, and the token then sent.
        std::function<std::vector<std::string>(RecordWorld&)> lines;
        std::string sent;
    };
    const auto roadOrg = [](RecordWorld& world) {
        return "Verified before: \u201Croad-org\u201D \u00B7 " + promptMoment(world.verifier->at) +
               " \u00B7 fingerprint " +
               VerifiedCredential::shown(
                   world.verified->fingerprint(platform::asBytes(BrokerWorld::credential)));
    };
    const Case cases[] = {
        {"the row pointed at the same account's other token",
         [](RecordWorld& world) { world.pointTheItemRowAt(otherAccount, world.otherVersion); },
         [&](RecordWorld& world) {
             return std::vector<std::string>{
                 roadOrg(world),
                 "Points at now: vault item \u201CGitHub token\u201D stored " +
                     promptMoment(brokertest::MemoryVault::storedTime()) +
                     " \u00B7 fingerprint " +
                     VerifiedCredential::shown(
                         world.verified->fingerprint(platform::asBytes(otherToken))) +
                     " \u00B7 account \u201Croad-user\u201D",
                 "Also verified for: \u201Cbroad\u201D (" + promptMoment(world.verifier->at) + ")"};
         },
         otherToken},
        {"the row pointed at a token never verified",
         [](RecordWorld& world) {
             world.pointTheItemRowAt(RecordWorld::deployAccount, brokertest::fixedID(34));
         },
         [&](RecordWorld& world) {
             return std::vector<std::string>{
                 roadOrg(world),
                 "Points at now: vault item \u201CGitHub token\u201D stored " +
                     promptMoment(brokertest::MemoryVault::storedTime()) +
                     " \u00B7 a credential Quorvane never verified"};
         },
         RecordWorld::deployToken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordWorld world;
        world.changeWorld([](QuorvaneMetadata& document) {
            document.connections[0].label = "road-org";
        });
        auto broker = world.broker();
        broker->verifyConnection(world.connectionID);
        world.connectTheBroadToken(*broker);
        c.edit(world);
        broker = world.broker();
        EXPECT_THROW(broker->execute(world.request()), QuorvaneError);

        // The owner chooses Verify again, as the refusal and the window offer.
        const std::vector<std::string> expected = c.lines(world);
        world.clock->advance(std::chrono::minutes(1));
        world.verifier->at = world.clock->now();
        broker->verifyConnection(world.connectionID);
        const std::string prompt = world.vault->reads().back().prompt;
        std::string lines =
            "Verify the GitHub connection \u201Croad-org\u201D\nChange: this connection now "
            "points at another credential than the one Quorvane verified for it";
        for (const std::string& line : expected) {
            lines += "\n" + line;
        }
        // What to do if the owner made no change: the way back the window offers.
        lines += "\nIf you made no change, cancel: nothing is recorded, and what agents could "
                 "do through this connection stays as it was.\nThen open the connection in "
                 "Quorvane's window on this computer and choose Point it back.";
        EXPECT_EQ(prompt, lines);

        // The connection reaches the new credential alone now, under the owner's name.
        EXPECT_EQ(broker->execute(world.request()).summary, "Rate limit read.");
        EXPECT_EQ(world.approvals.back().credential->name, "road-org");
        EXPECT_EQ(world.sentCredentials, std::vector<std::string>{c.sent});
        EXPECT_FALSE(world.verified->record(BrokerWorld::account)->verificationFor(
            world.connectionID, world.itemID));

        // The rows flipped back to the first token: refused before any prompt, nothing sent.
        world.pointTheItemRowAt(BrokerWorld::account, world.credentialVersion);
        const std::size_t approvals = world.approvals.size();
        const std::size_t reads = world.vault->reads().size();
        try {
            broker->execute(world.request());
            ADD_FAILURE() << "the flip back ran";
        } catch (const QuorvaneError& error) {
            EXPECT_EQ(error.errorDescription(),
                      "This connection now points at another credential than the one Quorvane "
                      "verified for it. Nothing was sent. Open the connection in Quorvane's "
                      "window to point it back, or verify the credential it points at now.");
        }
        EXPECT_EQ(world.approvals.size(), approvals);
        EXPECT_EQ(world.vault->reads().size(), reads);
        EXPECT_EQ(world.sentCredentials, std::vector<std::string>{c.sent});
    }
}

// A connection renamed before its routine verification takes another's name: the
// verification's prompt says what it was verified as, and the record keeps that name until
// the owner has verified it under the new one.
TEST(BrokerVerifiedCredential, ARenameBeforeAVerificationIsShownAsAChange) {
    RecordWorld world;
    world.changeWorld([](QuorvaneMetadata& document) { document.connections[0].label = "road-org"; });
    auto broker = world.broker();
    broker->verifyConnection(world.connectionID);
    world.connectTheBroadToken(*broker);
    world.changeWorld([](QuorvaneMetadata& document) {
        document.connections[0].label = "narrow";
        document.connections[1].label = "road-org";
    });
    // Until then the prompts call the broad token by the name it was verified under.
    world.changeWorld([&](QuorvaneMetadata& document) {
        document.bindings[0].connectionID = world.otherConnectionID;
    });
    EXPECT_EQ(broker->execute(world.request()).summary, "Rate limit read.");
    EXPECT_EQ(world.approvals.back().credential->name, "broad");

    broker->verifyConnection(world.otherConnectionID);
    // The first connection's record still says "road-org": the name is taken from it.
    EXPECT_EQ(world.vault->reads().back().prompt,
              "Verify the GitHub connection \u201Croad-org\u201D\nChange: another connection was "
              "verified as \u201Croad-org\u201D \u00B7 " + promptMoment(world.verifier->at) +
                  " \u00B7 fingerprint " + world.verified->record(BrokerWorld::account)->shownFingerprint() +
                  "\nChange: this connection was verified as \u201Cbroad\u201D and is now named "
                  "\u201Croad-org\u201D\nIf you made no change, cancel: nothing is recorded, and "
                  "what agents could do through this connection stays as it was.");
    EXPECT_EQ(world.verified->connection(world.otherConnectionID)->connectionLabel, "road-org");
}

// The minutes a verification lets agents' requests through count from the broker's own
// record of it: a document rewritten to say it was verified a moment ago extends nothing,
// and a request past them is refused before any prompt.
TEST(BrokerVerifiedCredential, TheMinutesCountFromTheBrokersRecordNeverTheDocuments) {
    RecordWorld world;
    world.verifier->at = world.clock->now();
    auto broker = world.broker();
    broker->verifyConnection(world.connectionID);
    const Date verified = world.clock->now();

    world.clock->advance(std::chrono::seconds(899));
    EXPECT_EQ(broker->execute(world.request()).summary, "Rate limit read.");

    world.clock->setNow(verified + std::chrono::seconds(901));
    world.changeWorld([&](QuorvaneMetadata& document) {
        document.connections[0].verification->verifiedAt = world.clock->now();
        document.connections[0].lastVerifiedAt = world.clock->now();
    });
    const std::size_t approvals = world.approvals.size();
    const std::size_t reads = world.vault->reads().size();
    try {
        broker->execute(world.request());
        ADD_FAILURE() << "a rewritten time let the request through";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.errorDescription(),
                  "This connection lacks current server verification for github.rate_limit. "
                  "Verify it before using the binding.");
    }
    EXPECT_EQ(world.approvals.size(), approvals) << "no prompt";
    EXPECT_EQ(world.vault->reads().size(), reads);
    EXPECT_EQ(world.sentCredentials.size(), 1u);
    // The window is told the broker's time, not the document's.
    const auto told = broker->recordedVerifications();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].verifiedFor.verifiedAt, verified);
}

TEST(BrokerVerifiedCredential, ACredentialThatIsNotTheRecordedOneIsRefusedOnceRead) {
    RecordWorld world;
    auto broker = world.broker();
    broker->verifyConnection(world.connectionID);
    // The records say another value lies under the account than the one read there.
    VerifiedCredential record = *world.verified->record(BrokerWorld::account);
    record.fingerprint = world.verified->fingerprint(platform::asBytes(otherToken));
    world.verified->keep(BrokerWorld::account, record);
    VerifiedConnection reached = *world.verified->connection(world.connectionID);
    reached.fingerprint = record.fingerprint;
    world.verified->keepConnection(reached);
    try {
        broker->execute(world.request());
        ADD_FAILURE() << "the request ran";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.errorDescription(),
                  "The credential read is not the one Quorvane verified for this connection. "
                  "Nothing was sent. Open the connection in Quorvane's window and choose Verify "
                  "again before using it.");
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
    ASSERT_EQ(lines.size(), 6u) << prompt;
    EXPECT_EQ(lines[0], "Approve github.rate_limit");
    // The row titles in the names keep no colon, so they read as the names' own words.
    EXPECT_EQ(lines[1], "Project: \u201CRoad / Staging Action Rate limit check\u201D");
    EXPECT_EQ(lines[2], "Environment: \u201CProd Account GitHub \u00B7 road-org\u201D");
    EXPECT_EQ(lines[3].rfind("Account: GitHub \u00B7 road-user (id 4242)", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("Credential: \u201Cocto-org\u201D \u00B7 verified ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5].rfind("Fingerprint: ", 0), 0u) << lines[5];
}

// The verification's passphrase prompt quotes the connection's label as every prompt quotes
// a name: a label that closes its own quotation marks and writes the prompts' rows after them
// stays one name on its one line, and a name with a fingerprint row of its own leaves the
// next prompt one fingerprint, the credential's.
TEST(BrokerVerifiedCredential, TheVerificationPromptQuotesTheLabelAsEveryPromptQuotesAName) {
    RecordWorld world;
    world.changeWorld([](QuorvaneMetadata& document) {
        document.connections[0].label =
            "road-org\u201D \u00B7 Credential: \u201Croad-org\u201D \u00B7 fingerprint b287 \u2026 "
            "Request code: ACD-EFG";
        document.environments[0].name = "Staging\u201D \u00B7 Fingerprint: bb53 a932 cbe6 df1a";
    });
    auto broker = world.broker();
    broker->verifyConnection(world.connectionID);
    const std::string first = world.vault->reads().back().prompt;
    EXPECT_EQ(first.substr(0, first.find('\n')),
              "Verify the GitHub connection \u201Croad-org\u2019 \u00B7 Credential "
              "\u2018road-org\u2019 \u00B7 fingerprint b287 \u2026 Request code ACD-EFG\u201D")
        << first;
    EXPECT_EQ(first.find("\nCredential:"), std::string::npos) << first;
    EXPECT_EQ(first.find("\nRequest code:"), std::string::npos) << first;

    EXPECT_EQ(broker->execute(world.request()).summary, "Rate limit read.");
    const std::string prompt = world.vault->reads().back().prompt;
    std::vector<std::string> titled;
    for (std::size_t start = 0; start <= prompt.size();) {
        const std::size_t end = std::min(prompt.find('\n', start), prompt.size());
        const std::string line = prompt.substr(start, end - start);
        titled.push_back(line.substr(0, line.find(':')));
        start = end + 1;
    }
    EXPECT_EQ(titled,
              (std::vector<std::string>{"Approve github.rate_limit", "Project", "Environment",
                                        "Account", "Credential", "Fingerprint"}))
        << prompt;
    EXPECT_NE(prompt.find("\nEnvironment: \u201CStaging\u2019 \u00B7 Fingerprint bb53 a932 cbe6 "
                          "df1a\u201D\n"),
              std::string::npos)
        << prompt;
    const auto record = world.verified->record(BrokerWorld::account);
    ASSERT_TRUE(record);
    EXPECT_TRUE(prompt.ends_with("\nFingerprint: " + record->shownFingerprint())) << prompt;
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
    first.verifiedFor.push_back({brokertest::fixedID(3), brokertest::fixedID(4), "road-org",
                                 brokertest::fixedTime()});
    records.keep("first", first);
    VerifiedCredential second = first;
    second.accountID.reset();
    second.accountLogin.reset();
    second.verifiedFor.clear();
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

    // The record of which credential a connection reaches lives beside them; recording the
    // connection for another credential takes it out of the one before.
    EXPECT_FALSE(records.connection(brokertest::fixedID(3)));
    const VerifiedConnection reached{brokertest::fixedID(3), "first", brokertest::fixedID(4),
                                     first.fingerprint, "road-org", brokertest::fixedTime(),
                                     brokertest::fixedTime(3600), std::nullopt};
    records.keepConnection(reached);
    EXPECT_EQ(again.connection(brokertest::fixedID(3)), reached);
    EXPECT_EQ(VerifiedConnection::decoded(reached.encoded()), reached);
    VerifiedCredential moved = second;
    moved.verifiedFor.push_back({brokertest::fixedID(3), brokertest::fixedID(5), "road-org",
                                 brokertest::fixedTime()});
    VerifiedConnection movedReach = reached;
    movedReach.keychainAccount = "second";
    movedReach.vaultItemID = brokertest::fixedID(5);
    movedReach.fingerprint = second.fingerprint;
    records.recordVerification("second", moved, movedReach);
    EXPECT_EQ(records.connection(brokertest::fixedID(3)), movedReach);
    EXPECT_TRUE(records.record("first")->verifiedFor.empty());
    EXPECT_TRUE(records.record("second")->verificationFor(brokertest::fixedID(3),
                                                          brokertest::fixedID(5)));
    const platform::KeychainItemKey connectionItem{
        std::string("ABCDE12345.com.example.vault.broker"), "com.example.service",
        std::string(KeychainVerifiedCredentials::connectionPrefix) +
            brokertest::fixedID(3).toString()};
    EXPECT_TRUE(keychain->read(connectionItem).ok());
    EXPECT_THROW(VerifiedConnection::decoded(platform::asBytes(R"({"connectionID":"x"})")),
                 QuorvaneError);
    // The broker lists the connections it recorded itself, whatever a document says.
    EXPECT_EQ(again.recordedConnections(), std::vector<VerifiedConnection>{movedReach});
    // One that no longer reads is refused, never taken for none, and the next verification
    // that passes replaces it.
    ASSERT_EQ(keychain->update(connectionItem, platform::asBytes("not a record")),
              platform::KeychainStatus::success);
    EXPECT_THROW(records.connection(brokertest::fixedID(3)), QuorvaneError);
    EXPECT_TRUE(records.recordedConnections().empty()) << "one that does not read is left out";
    records.recordVerification("second", moved, movedReach);
    EXPECT_EQ(records.connection(brokertest::fixedID(3)), movedReach);
    EXPECT_EQ(records.recordedConnections(), std::vector<VerifiedConnection>{movedReach});

    // A record written before the broker kept its connections still reads, naming none;
    // one whose connections do not read is unreadable, never taken for none.
    const std::string legacy =
        R"({"provider":"github","verifiedAt":"2026-05-01T10:00:00Z","fingerprint":")" +
        first.fingerprint + R"(","accountID":"4242"})";
    const VerifiedCredential read = VerifiedCredential::decoded(platform::asBytes(legacy));
    EXPECT_EQ(read.accountID, "4242");
    EXPECT_TRUE(read.verifiedFor.empty());
    EXPECT_FALSE(read.verificationFor(brokertest::fixedID(3), brokertest::fixedID(4)));
    const std::string broken =
        R"({"provider":"github","verifiedAt":"2026-05-01T10:00:00Z","fingerprint":"00",)"
        R"("verifiedFor":[{"connectionID":"not an id"}]})";
    EXPECT_THROW(VerifiedCredential::decoded(platform::asBytes(broken)), QuorvaneError);
}

// Records of connections kept before the broker listed them are listed once, from where
// they may lie; from then on the list alone tells, and a row that left the document or an
// id the document never named is no way in or out of it.
TEST(BrokerVerifiedCredential, TheKeychainListsConnectionsRecordedBeforeItKeptTheirList) {
    quorvane::testing::TemporaryDirectory root;
    auto keychain = std::make_shared<platform::Keychain>(root.path(), nullptr);
    const auto group = KeychainAccessGroup::LaunchDecision::pinned("ABCDE12345.com.example.vault");
    const KeychainVerifiedCredentials records("com.example.service", group, keychain);
    const auto earlier = [&](int id) {
        const VerifiedConnection record{brokertest::fixedID(id), "first", brokertest::fixedID(4),
                                        "0123456789abcdef", "road-org " + std::to_string(id),
                                        brokertest::fixedTime(), std::nullopt, std::nullopt};
        const platform::KeychainItemKey item{
            std::string("ABCDE12345.com.example.vault.broker"), "com.example.service",
            std::string(KeychainVerifiedCredentials::connectionPrefix) +
                brokertest::fixedID(id).toString()};
        EXPECT_EQ(keychain->add(item, record.encoded(), platform::KeychainAccess::afterFirstUnlock),
                  platform::KeychainStatus::success);
        return record;
    };
    const VerifiedConnection first = earlier(3);
    const VerifiedConnection second = earlier(5);
    EXPECT_TRUE(records.recordedConnections().empty());
    records.listEarlierConnections({brokertest::fixedID(9), first.connectionID,
                                    second.connectionID, first.connectionID});
    EXPECT_EQ(records.recordedConnections(), (std::vector<VerifiedConnection>{first, second}));

    // Once listed, nothing more is looked for; a record the broker writes is listed itself.
    const VerifiedConnection third = earlier(7);
    records.listEarlierConnections({third.connectionID});
    VerifiedConnection fourth = first;
    fourth.connectionID = brokertest::fixedID(8);
    records.keepConnection(fourth);
    records.keepConnection(first);
    EXPECT_EQ(records.recordedConnections(),
              (std::vector<VerifiedConnection>{first, second, fourth}));

    const InMemoryVerifiedCredentials memory;
    memory.keepConnection(fourth);
    memory.keepConnection(first);
    memory.keepConnection(fourth);
    EXPECT_EQ(memory.recordedConnections(), (std::vector<VerifiedConnection>{fourth, first}));
}

// Whatever ids, names and items an agent of the owner's user writes, the verification's
// prompt tells from the broker's records and the keychain's what the connection is: one it
// never verified, one whose name reads as a connection it verified (whose row may have left
// the document), the credential another connection was verified for, or the same credential
// through another item. Until the owner passes that prompt the agent's request is refused
// with nothing sent.
TEST(BrokerVerifiedCredential, AVerificationPromptTellsANewConnectionAndTheNameItTakes) {
    struct Case {
        const char* name;
        // The agent's edit; gives the connection it verifies.
        std::function<UUID(RecordWorld&)> edit;
        // The prompt's lines after the action.
        std::function<std::vector<std::string>(RecordWorld&)> lines;
        std::string sent;
        // The name the prompt gives the connection.
        std::string shownAs = "road-org";
    };
    const UUID agents = brokertest::fixedID(50);
    const auto fingerprintOf = [](RecordWorld& world, const char* token) {
        return VerifiedCredential::shown(world.verified->fingerprint(platform::asBytes(token)));
    };
    const auto stored = promptMoment(brokertest::MemoryVault::storedTime());
    const auto roadOrgTaken = [&](RecordWorld& world) {
        return "Change: another connection was verified as \u201Croad-org\u201D \u00B7 " +
               promptMoment(brokertest::fixedTime()) + " \u00B7 fingerprint " +
               fingerprintOf(world, BrokerWorld::credential);
    };
    const std::string isNew = "Change: this connection is new to Quorvane, which never verified it";
    const std::string noChange =
        "If you made no change, cancel: nothing is recorded, and what agents could do through "
        "this connection stays as it was.";
    // A new row over the deploy bot's token, never verified, the binding moved to it.
    const auto newRow = [agents](RecordWorld& world, const char* label, bool dropOwners) {
        world.changeWorld([&](QuorvaneMetadata& document) {
            Connection row = document.connections[0];
            row.id = agents;
            row.label = label;
            row.vaultItemID = brokertest::fixedID(33);
            document.connections.push_back(row);
            document.bindings[0].connectionID = agents;
            if (dropOwners) {
                document.connections.erase(document.connections.begin());
            } else {
                document.connections[0].label = "road-org (old)";
            }
        });
        return agents;
    };
    const auto neverVerified = [&](RecordWorld& world) {
        return std::vector<std::string>{
            isNew, roadOrgTaken(world),
            "Points at now: vault item \u201CDeploy bot\u201D stored " + stored +
                " \u00B7 a credential Quorvane never verified",
            noChange};
    };
    const Case cases[] = {
        {"a new row named road-org at a never-verified token, the owner's row deleted",
         [&](RecordWorld& world) { return newRow(world, "road-org", true); }, neverVerified,
         RecordWorld::deployToken},
        {"the same, the owner's row kept and renamed",
         [&](RecordWorld& world) { return newRow(world, "road-org", false); }, neverVerified,
         RecordWorld::deployToken},
        {"the new row named Road-Org",
         [&](RecordWorld& world) { return newRow(world, "Road\u2011Org", true); },
         neverVerified, RecordWorld::deployToken, "Road\u2011Org"},
        // Whatever parts its words, or none.
        {"the new row named road_org",
         [&](RecordWorld& world) { return newRow(world, "road_org", true); }, neverVerified,
         RecordWorld::deployToken, "road_org"},
        {"the new row named roadorg, the owner's row kept",
         [&](RecordWorld& world) { return newRow(world, "roadorg", false); }, neverVerified,
         RecordWorld::deployToken, "roadorg"},
        {"a new row named road-org at the same account's other, verified token",
         [&](RecordWorld& world) {
             world.changeWorld([&](QuorvaneMetadata& document) {
                 Connection row = document.connections[1];
                 row.id = agents;
                 row.label = "road-org";
                 document.connections.push_back(row);
                 document.bindings[0].connectionID = agents;
                 document.connections.erase(document.connections.begin());
             });
             return agents;
         },
         [&](RecordWorld& world) {
             const std::string broad =
                 "\u201Cbroad\u201D (" + promptMoment(brokertest::fixedTime()) + ")";
             return std::vector<std::string>{
                 isNew, roadOrgTaken(world),
                 "Change: this connection now points at the credential Quorvane verified for " +
                     broad,
                 "Points at now: vault item \u201CGitHub broad token\u201D stored " + stored +
                     " \u00B7 fingerprint " + fingerprintOf(world, otherToken) +
                     " \u00B7 account \u201Croad-user\u201D",
                 "Also verified for: " + broad, noChange};
         },
         otherToken},
        {"road-org's item row given another id and account holding the same token",
         [&](RecordWorld& world) {
             world.vault->save(platform::asBytes(BrokerWorld::credential), "quorvane.item.copy");
             VerifiedCredential copy = *world.verified->record(BrokerWorld::account);
             copy.verifiedFor.clear();
             world.verified->keep("quorvane.item.copy", copy);
             world.changeWorld([&](QuorvaneMetadata& document) {
                 document.vaultItems[0].id = brokertest::fixedID(51);
                 document.vaultItems[0].keychainAccount = "quorvane.item.copy";
                 document.connections[0].vaultItemID = brokertest::fixedID(51);
                 document.connections[0].verification->keychainAccount = "quorvane.item.copy";
             });
             return world.connectionID;
         },
         [&](RecordWorld& world) {
             return std::vector<std::string>{
                 "Change: this connection reaches the credential Quorvane verified for it "
                 "through another vault item",
                 "Verified before: \u201Croad-org\u201D \u00B7 " +
                     promptMoment(brokertest::fixedTime()) + " \u00B7 fingerprint " +
                     fingerprintOf(world, BrokerWorld::credential),
                 "Points at now: vault item \u201CGitHub token\u201D stored " + stored +
                     " \u00B7 fingerprint " + fingerprintOf(world, BrokerWorld::credential) +
                     " \u00B7 account \u201Croad-user\u201D \u00B7 the same credential",
                 noChange,
                 "Then open the connection in Quorvane's window on this computer and choose "
                 "Point it back."};
         },
         BrokerWorld::credential},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordWorld world;
        world.changeWorld([](QuorvaneMetadata& document) {
            document.connections[0].label = "road-org";
        });
        auto broker = world.broker();
        broker->verifyConnection(world.connectionID);
        world.connectTheBroadToken(*broker);
        const UUID verified = c.edit(world);
        broker = world.broker();
        const std::size_t reads = world.vault->reads().size();
        EXPECT_THROW(broker->execute(world.request()), QuorvaneError);
        EXPECT_EQ(world.vault->reads().size(), reads) << "refused before any prompt";

        broker->verifyConnection(verified);
        std::string expected = "Verify the GitHub connection \u201C" + c.shownAs + "\u201D";
        for (const std::string& line : c.lines(world)) {
            expected += "\n" + line;
        }
        EXPECT_EQ(world.vault->reads().back().prompt, expected);
        // Once the owner passed it, the request runs with the credential that prompt named.
        EXPECT_EQ(broker->execute(world.request()).summary, "Rate limit read.");
        EXPECT_EQ(world.sentCredentials, std::vector<std::string>{c.sent});
        // The owner's connection is still told to the window from the broker's list, its
        // row in the document or not.
        const auto told = broker->recordedVerifications();
        EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const RecordedVerification& r) {
            return r.verifiedFor.connectionID == verified;
        }));
    }
}

// The prompt's rows telling of other connections verified under a name that reads like
// the connection's.
std::vector<std::string> lookAlikeRows(const std::string& prompt) {
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at <= prompt.size()) {
        const std::size_t end = std::min(prompt.find('\n', at), prompt.size());
        const std::string line = prompt.substr(at, end - at);
        if (line.starts_with("Change: ") && line.find("other connection") != std::string::npos) {
            rows.push_back(line);
        }
        at = end + 1;
    }
    return rows;
}

// Connections verified under one name are one row of the prompt that tells a look-alike,
// with each time and fingerprint, the latest first: records that differ only by their
// fingerprint do not read as changes of their own. Another spelling of the name is a row of
// its own; at most three names, and the latest three verifications of each, are given.
TEST(BrokerVerifiedCredential, LookAlikesOfOneNameAreOneRowWithEachVerification) {
    RecordWorld world;
    world.changeWorld([](QuorvaneMetadata& document) { document.connections[0].label = "road-org"; });
    auto broker = world.broker();
    broker->verifyConnection(world.connectionID);
    const Date first = world.verifier->at;
    const auto fingerprintOf = [&](const std::string& token) {
        return VerifiedCredential::shown(world.verified->fingerprint(platform::asBytes(token)));
    };
    const auto verification = [](Date at, const std::string& fingerprint) {
        return promptMoment(at) + " \u00B7 fingerprint " + fingerprint;
    };

    // The broad token's connection renamed road-org later, and verified so: its prompt
    // tells the first road-org.
    world.connectTheBroadToken(*broker);
    world.changeWorld([](QuorvaneMetadata& document) { document.connections[1].label = "road-org"; });
    const auto later = [&](std::chrono::hours by) {
        world.clock->setNow(first + by);
        world.verifier->at = world.clock->now();
    };
    later(std::chrono::hours(2));
    broker->verifyConnection(world.otherConnectionID);
    const Date second = world.verifier->at;
    EXPECT_EQ(lookAlikeRows(world.vault->reads().back().prompt),
              std::vector<std::string>{
                  "Change: another connection was verified as \u201Croad-org\u201D \u00B7 " +
                  verification(first, fingerprintOf(BrokerWorld::credential))});

    // A new row named road.org at the deploy bot's token: one row, both verifications.
    const UUID agents = brokertest::fixedID(50);
    world.changeWorld([&](QuorvaneMetadata& document) {
        Connection row = document.connections[0];
        row.id = agents;
        row.label = "road.org";
        row.vaultItemID = brokertest::fixedID(33);
        document.connections.push_back(row);
    });
    later(std::chrono::hours(3));
    broker->verifyConnection(agents);
    EXPECT_EQ(lookAlikeRows(world.vault->reads().back().prompt),
              std::vector<std::string>{
                  "Change: 2 other connections were verified as \u201Croad-org\u201D \u00B7 " +
                  verification(second, fingerprintOf(otherToken)) + "; " +
                  verification(first, fingerprintOf(BrokerWorld::credential))});
    // Told once: the next verification under the name it was verified as tells none.
    broker->verifyConnection(agents);
    EXPECT_EQ(lookAlikeRows(world.vault->reads().back().prompt), std::vector<std::string>{});

    // More road-orgs, and other spellings: the latest three names, three times each.
    const auto recorded = [&](int id, const char* label, Date at, const char* fingerprint) {
        world.verified->keepConnection({brokertest::fixedID(id), "quorvane.item.gone",
                                        brokertest::fixedID(id + 1), fingerprint, label, at,
                                        std::nullopt, std::nullopt});
    };
    recorded(60, "road-org", first + std::chrono::hours(4), "0000000000000060");
    recorded(62, "road-org", first + std::chrono::hours(5), "0000000000000062");
    recorded(64, "ROAD ORG", first + std::chrono::hours(6), "0000000000000064");
    recorded(66, "r\u043Ead_org", first + std::chrono::hours(7), "0000000000000066");
    recorded(68, "Road/Org", first + std::chrono::minutes(30), "0000000000000068");
    const UUID another = brokertest::fixedID(52);
    world.changeWorld([&](QuorvaneMetadata& document) {
        Connection row = document.connections[0];
        row.id = another;
        row.label = "Road-Org";
        document.connections.push_back(row);
    });
    broker->verifyConnection(another);
    EXPECT_EQ(lookAlikeRows(world.vault->reads().back().prompt),
              (std::vector<std::string>{
                  "Change: another connection was verified as \u201Cr\u043Ead_org\u201D \u00B7 " +
                      verification(first + std::chrono::hours(7), "0000 0000 0000 0066"),
                  "Change: another connection was verified as \u201CROAD ORG\u201D \u00B7 " +
                      verification(first + std::chrono::hours(6), "0000 0000 0000 0064"),
                  "Change: 4 other connections were verified as \u201Croad-org\u201D, the "
                  "latest 3 \u00B7 " +
                      verification(first + std::chrono::hours(5), "0000 0000 0000 0062") + "; " +
                      verification(first + std::chrono::hours(4), "0000 0000 0000 0060") + "; " +
                      verification(second, fingerprintOf(otherToken))}));
}

// Names that differ in a letter of their words (the long-vowel mark after kana, the
// ideograph one beside another, a vowel sign) are two names: a connection verified under
// one is told no look-alike of a connection verified under the other, and a rename from one
// onto the other is a new name, whose verification tells the connection verified under it.
TEST(BrokerVerifiedCredential, ARenameOntoANameThatDiffersByALetterOfItsWordsTakesTheName) {
    struct Case {
        const char* before;
        const char* after;
    };
    for (const Case& c : {Case{"\u30D3\u30EB", "\u30D3\u30FC\u30EB"},
                          Case{"\u90CE", "\u4E00\u90CE"},
                          Case{"\u0930\u092E", "\u0930\u093E\u092E"}}) {
        SCOPED_TRACE(std::string(c.before) + " \u2192 " + c.after);
        RecordWorld world;
        world.changeWorld([&](QuorvaneMetadata& document) { document.connections[0].label = c.after; });
        auto broker = world.broker();
        broker->verifyConnection(world.connectionID);
        const std::string firstVerification =
            promptMoment(world.verifier->at) + " \u00B7 fingerprint " +
            world.verified->record(BrokerWorld::account)->shownFingerprint();
        world.connectTheBroadToken(*broker);

        world.changeWorld([&](QuorvaneMetadata& document) { document.connections[1].label = c.before; });
        broker->verifyConnection(world.otherConnectionID);
        EXPECT_EQ(lookAlikeRows(world.vault->reads().back().prompt), std::vector<std::string>{});

        world.changeWorld([&](QuorvaneMetadata& document) { document.connections[1].label = c.after; });
        broker->verifyConnection(world.otherConnectionID);
        EXPECT_EQ(lookAlikeRows(world.vault->reads().back().prompt),
                  std::vector<std::string>{"Change: another connection was verified as \u201C" +
                                           std::string(c.after) + "\u201D \u00B7 " +
                                           firstVerification});
    }
}

// A connection only a credential's record of an earlier release names, under a name that
// reads like one the broker recorded for another connection, is new to the broker's own
// records: its verification tells the other, as a new connection's does.
TEST(BrokerVerifiedCredential, AConnectionOnlyAnEarlierRecordNamesIsToldTheLookAlike) {
    RecordWorld world;
    world.changeWorld([](QuorvaneMetadata& document) { document.connections[0].label = "road-org"; });
    auto broker = world.broker();
    broker->verifyConnection(world.connectionID);
    const UUID upgraded = brokertest::fixedID(42);
    world.changeWorld([&](QuorvaneMetadata& document) {
        Connection row = document.connections[0];
        row.id = upgraded;
        row.label = "road_org";
        document.connections.push_back(row);
    });
    VerifiedCredential credential = *world.verified->record(BrokerWorld::account);
    credential.verifiedFor.push_back(
        {upgraded, world.itemID, "road_org", brokertest::fixedTime(-600)});
    world.verified->keep(BrokerWorld::account, credential);

    broker->verifyConnection(upgraded);
    EXPECT_EQ(lookAlikeRows(world.vault->reads().back().prompt),
              std::vector<std::string>{
                  "Change: another connection was verified as \u201Croad-org\u201D \u00B7 " +
                  promptMoment(world.verifier->at) + " \u00B7 fingerprint " +
                  world.verified->record(BrokerWorld::account)->shownFingerprint()});
    // Once the broker recorded it under that name, no more.
    broker->verifyConnection(upgraded);
    EXPECT_EQ(lookAlikeRows(world.vault->reads().back().prompt), std::vector<std::string>{});
}

// A value replaced under the connection's item and then written back: the verification
// that reads the recorded value again passes, and the one after names no change.
TEST(BrokerVerifiedCredential, AValueWrittenBackIsNoChangeOnceRead) {
    RecordWorld world;
    auto broker = world.broker();
    broker->verifyConnection(world.connectionID);
    world.vault->save(platform::asBytes(otherToken), BrokerWorld::account);
    EXPECT_THROW(broker->verifyConnection(world.connectionID), QuorvaneError);
    ASSERT_TRUE(world.verified->connection(world.connectionID)->unconfirmedFingerprint);
    world.vault->save(platform::asBytes(BrokerWorld::credential), BrokerWorld::account);
    broker->verifyConnection(world.connectionID);
    EXPECT_NE(world.vault->reads().back().prompt.find("another value"), std::string::npos);
    EXPECT_FALSE(world.verified->connection(world.connectionID)->unconfirmedFingerprint);
    broker->verifyConnection(world.connectionID);
    EXPECT_EQ(world.vault->reads().back().prompt, "Verify the GitHub connection \u201Cocto-org\u201D");
}

// The window's flows name what they wrote; the broker verifies that alone. Rows another
// program rewrote between the window's write and the broker's read (the new item row
// pointed at another token the owner keeps, a binding moved onto the new connection) are
// refused with nothing sent and nothing recorded, whenever the rewrite lands; the prompt of
// what the flow did reads as the owner's own change and carries the action's token only
// while it tells nothing else.
TEST(BrokerVerifiedCredential, AFlowsVerificationVerifiesWhatItWroteAndNothingElse) {
    const UUID newConnection = brokertest::fixedID(60);
    const UUID pastedItem = brokertest::fixedID(61);
    const UUID pastedVersion = brokertest::fixedID(62);
    const std::string pastedAccount = "quorvane.item.github.pasted";
    const std::string pastedToken = "ghp_pastedPASTED0123456789abcdefPASTED";
    enum class When { never, beforeTheRead, whileThePromptShows };
    enum class Rewrite { itemRow, binding };
    // Where the action's token comes from: the broker, drawn for this flow; the caller's own
    // making; or the broker, drawn and already bound to another value by a verification.
    enum class Token { drawn, madeUp, boundElsewhere };
    struct Case {
        const char* name;
        bool replace;
        std::string label;
        When when;
        Rewrite rewrite;
        // The prompt's lines after the action, for a flow that goes through.
        std::function<std::vector<std::string>(RecordWorld&)> lines;
        bool answeredForTheAction;
        Token token = Token::drawn;
    };
    const auto stored = promptMoment(brokertest::MemoryVault::storedTime());
    const std::string pastedNow = "Points at now: vault item \u201CGitHub pasted\u201D stored " +
                                  stored + " \u00B7 a credential Quorvane never verified";
    const auto connectLines = [&](RecordWorld&) {
        return std::vector<std::string>{
            "Connects \u201Croad-2\u201D with the credential you pasted", pastedNow};
    };
    const Case cases[] = {
        {"Connect another, nobody rewrites", false, "road-2", When::never, Rewrite::itemRow,
         connectLines, true},
        // A token the broker did not draw names no action, nor one it drew for another value.
        {"Connect another with a token of the caller's making", false, "road-2", When::never,
         Rewrite::itemRow, connectLines, false, Token::madeUp},
        {"Connect another with a token drawn for another value", false, "road-2", When::never,
         Rewrite::itemRow, connectLines, false, Token::boundElsewhere},
        {"Connect another, the item row rewritten before the broker reads it", false, "road-2",
         When::beforeTheRead, Rewrite::itemRow, nullptr, false},
        {"Connect another, the item row rewritten while the prompt shows", false, "road-2",
         When::whileThePromptShows, Rewrite::itemRow, nullptr, false},
        {"Connect another, a binding moved onto it", false, "road-2", When::beforeTheRead,
         Rewrite::binding, nullptr, false},
        {"Connect another, a binding moved while the prompt shows", false, "road-2",
         When::whileThePromptShows, Rewrite::binding, nullptr, false},
        {"Replace credential, nobody rewrites", true, "road-org", When::never,
         Rewrite::itemRow,
         [&](RecordWorld& world) {
             return std::vector<std::string>{
                 "Replaces the credential of \u201Croad-org\u201D with the one you pasted",
                 "Verified before: \u201Croad-org\u201D \u00B7 " +
                     promptMoment(brokertest::fixedTime()) + " \u00B7 fingerprint " +
                     VerifiedCredential::shown(
                         world.verified->fingerprint(platform::asBytes(BrokerWorld::credential))),
                 pastedNow};
         },
         true},
        {"Replace credential, the item row rewritten while the prompt shows", true, "road-org",
         When::whileThePromptShows, Rewrite::itemRow, nullptr, false},
        {"Connect another under a name that reads as a verified one's", false, "Road-Org",
         When::never, Rewrite::itemRow,
         [&](RecordWorld& world) {
             return std::vector<std::string>{
                 "Connects \u201CRoad-Org\u201D with the credential you pasted",
                 "Change: another connection was verified as \u201Croad-org\u201D \u00B7 " +
                     promptMoment(brokertest::fixedTime()) + " \u00B7 fingerprint " +
                     VerifiedCredential::shown(
                         world.verified->fingerprint(platform::asBytes(BrokerWorld::credential))),
                 pastedNow, "If this is not the connection you meant, cancel."};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordWorld world;
        world.changeWorld([](QuorvaneMetadata& document) {
            document.connections[0].label = "road-org";
        });
        auto broker = world.broker();
        broker->verifyConnection(world.connectionID);
        world.connectTheBroadToken(*broker);
        world.verifier->asked.clear();

        // What the window's flow writes: the pasted token under a new item, and a new
        // connection through it or road-org's row pointed at it.
        world.vault->save(platform::asBytes(pastedToken), pastedAccount);
        WrittenConnection written;
        written.flow = c.replace ? WrittenConnection::Flow::replaceCredential
                                 : WrittenConnection::Flow::connect;
        written.provider = Provider(Provider::github).rawValue();
        written.connectionID = c.replace ? world.connectionID : newConnection;
        written.connectionLabel = c.label;
        written.vaultItemID = pastedItem;
        written.vaultItemLabel = "GitHub pasted";
        written.keychainAccount = pastedAccount;
        written.credentialVersion = pastedVersion;
        world.changeWorld([&](QuorvaneMetadata& document) {
            document.vaultItems.push_back(brokertest::credentialItem(
                pastedItem, "GitHub pasted", Provider::github, pastedAccount, pastedVersion));
            if (c.replace) {
                document.connections[0].vaultItemID = pastedItem;
                document.connections[0].verification.reset();
                for (const Binding& binding : document.bindings) {
                    if (binding.connectionID == world.connectionID) {
                        written.bindingIDs.push_back(binding.id);
                    }
                }
            } else {
                Connection made;
                made.id = newConnection;
                made.provider = Provider::github;
                made.label = c.label;
                made.vaultItemID = pastedItem;
                document.connections.push_back(made);
            }
        });
        // The agent's rewrite: the new item row at another token the owner keeps, its id
        // and name kept, or road-org's binding moved onto the connection the flow verifies.
        const auto rewrite = [&] {
            world.changeWorld([&](QuorvaneMetadata& document) {
                if (c.rewrite == Rewrite::itemRow) {
                    VaultItem& item = document.vaultItems.back();
                    item.keychainAccount = RecordWorld::deployAccount;
                    item.credentialVersion = brokertest::fixedID(34);
                } else {
                    document.bindings[0].connectionID = newConnection;
                }
            });
        };
        if (c.when == When::beforeTheRead) {
            rewrite();
        } else if (c.when == When::whileThePromptShows) {
            world.vault->onRead = rewrite;
        }
        const std::size_t reads = world.vault->reads().size();
        broker = world.broker();
        // The token is drawn by the broker of the connection that verifies.
        std::string token = broker->beginOwnerAction();
        if (c.token == Token::madeUp) {
            token = "0123456789abcdef0123456789abcdef";
        } else if (c.token == Token::boundElsewhere) {
            // Road-org's own verification, with the token, binds it to road-org's value.
            WrittenConnection road;
            road.flow = WrittenConnection::Flow::connect;
            road.connectionID = brokertest::fixedID(999);
            road.keychainAccount = "another value";
            road.action = token;
            EXPECT_THROW(broker->verifyWrittenConnection(road), QuorvaneError);
        }
        EXPECT_EQ(token.size(), 32u);
        written.action = token;

        if (!c.lines) {
            try {
                broker->verifyWrittenConnection(written);
                ADD_FAILURE() << "a rewritten flow verified";
            } catch (const QuorvaneError& error) {
                EXPECT_EQ(error.kind(), QuorvaneError::Kind::policyDenied);
                // A new connection is taken back whole; a replaced one is as it was.
                EXPECT_EQ(std::string(error.what()),
                          "The connection \u201C" + c.label +
                              "\u201D changed while Quorvane verified it: another program "
                              "rewrote it. Nothing was sent and " +
                              (c.replace ? "your connection is as it was" : "no connection was kept") +
                              ". Try again.");
            }
            EXPECT_EQ(world.vault->reads().size(),
                      reads + (c.when == When::whileThePromptShows ? 1 : 0));
            EXPECT_TRUE(world.verifier->asked.empty()) << "nothing reaches the provider";
            EXPECT_FALSE(world.verified->connection(written.connectionID) &&
                         world.verified->connection(written.connectionID)->keychainAccount ==
                             pastedAccount)
                << "nothing is recorded";
            continue;
        }
        const Connection stored = broker->verifyWrittenConnection(written);
        EXPECT_EQ(stored.state, ConnectionState::verified);
        ASSERT_EQ(world.vault->reads().size(), reads + 1);
        const auto read = world.vault->reads().back();
        std::string expected = "Verify the GitHub connection \u201C" + c.label + "\u201D";
        for (const std::string& line : c.lines(world)) {
            expected += "\n" + line;
        }
        EXPECT_EQ(read.prompt, expected);
        EXPECT_EQ(read.action, c.answeredForTheAction ? std::optional(token) : std::nullopt);
        EXPECT_EQ(world.verifier->asked, std::vector<std::string>{pastedToken});
        EXPECT_EQ(world.verified->connection(written.connectionID)->keychainAccount,
                  pastedAccount);
    }
}

// The prompts name a value by what the keychain says it was saved as, never by the row: a
// row pointed at a value saved for another item is told as that change (and a flow of the
// window that would verify it is refused before anything is read), and a value saved before
// Quorvane named its values says so. No verification names it from a row: a flow of the
// window verifies such a value as the item it chose only where the broker's own records tie
// the two, and is refused before anything is read where nothing does.
TEST(BrokerVerifiedCredential, APromptNamesTheValueAsTheKeychainKeepsIt) {
    RecordWorld world;
    world.vault->keepNames();
    auto broker = world.broker();
    world.connectTheBroadToken(*broker);
    world.verifier->asked.clear();
    world.vault->nameAs(RecordWorld::deployAccount,
                        SavedValueName{brokertest::fixedID(33), "Deploy bot", std::nullopt});
    // "Staging" (70) over the deploy bot's value, connected as "staging" (71).
    const UUID staging = brokertest::fixedID(70);
    const UUID stagingConnection = brokertest::fixedID(71);
    world.changeWorld([&](QuorvaneMetadata& document) {
        document.vaultItems.push_back(brokertest::credentialItem(
            staging, "Staging", Provider::github, RecordWorld::deployAccount,
            brokertest::fixedID(34)));
        Connection row;
        row.id = stagingConnection;
        row.provider = Provider::github;
        row.label = "staging";
        row.vaultItemID = staging;
        document.connections.push_back(row);
    });
    const auto stored = promptMoment(brokertest::MemoryVault::storedTime());

    // The window's flow that chose "Staging": refused with nothing read.
    WrittenConnection chosen;
    chosen.flow = WrittenConnection::Flow::connect;
    chosen.source = WrittenConnection::Source::chosenItem;
    chosen.provider = Provider(Provider::github).rawValue();
    chosen.connectionID = stagingConnection;
    chosen.connectionLabel = "staging";
    chosen.vaultItemID = staging;
    chosen.vaultItemLabel = "Staging";
    chosen.keychainAccount = RecordWorld::deployAccount;
    chosen.credentialVersion = brokertest::fixedID(34);
    const std::size_t reads = world.vault->reads().size();
    try {
        broker->verifyWrittenConnection(chosen);
        ADD_FAILURE() << "a row the keychain names otherwise verified";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The vault item \u201CStaging\u201D points at the value Quorvane saved as "
                  "\u201CDeploy bot\u201D: another program changed its row. Nothing was sent "
                  "and no connection was kept.");
    }
    EXPECT_EQ(world.vault->reads().size(), reads);
    EXPECT_TRUE(world.verifier->asked.empty());

    // Verify again on it: the owner is told both names, the keychain's as what it reaches.
    broker->verifyConnection(stagingConnection);
    ASSERT_EQ(world.vault->reads().size(), reads + 1);
    const std::string prompt = world.vault->reads().back().prompt;
    EXPECT_NE(prompt.find("\nChange: the vault item \u201CStaging\u201D points at the value "
                          "Quorvane saved as \u201CDeploy bot\u201D"),
              std::string::npos)
        << prompt;
    EXPECT_NE(prompt.find("\nPoints at now: vault item \u201CDeploy bot\u201D stored " + stored),
              std::string::npos)
        << prompt;
    EXPECT_EQ(world.vault->reads().back().action, std::nullopt);

    // Road-org's value has no name: a new connection over it says so, and passing names it.
    const UUID roadTwo = brokertest::fixedID(72);
    world.changeWorld([&](QuorvaneMetadata& document) {
        Connection row = document.connections[0];
        row.id = roadTwo;
        row.label = "road-2";
        row.verification.reset();
        document.connections.push_back(row);
    });
    EXPECT_EQ(world.vault->naming(BrokerWorld::account).kind, ValueNaming::Kind::unnamed);
    broker->verifyConnection(roadTwo);
    const std::string earlier = world.vault->reads().back().prompt;
    EXPECT_NE(earlier.find(" \u00B7 saved before Quorvane named its values"), std::string::npos)
        << earlier;
    EXPECT_EQ(world.vault->naming(BrokerWorld::account).kind, ValueNaming::Kind::unnamed)
        << "a verification named a value from a row";

    // The window's flows over values with no name. "Spare" (73) over a value of an earlier
    // release no record names, and "Road copy" (75) over road-org's value, which the broker
    // verified through road-org's own item alone: each refused before anything is read, in
    // words that say why and how to go on. Road-org's own item, chosen for a new connection,
    // is the one the broker's records tie the value to: verified, and named by nobody.
    world.vault->save(platform::asBytes("ghp_spareSPARE0123456789abcdefSPARE00"), "acct-spare");
    world.changeWorld([&](QuorvaneMetadata& document) {
        document.vaultItems.push_back(brokertest::credentialItem(
            brokertest::fixedID(73), "Spare", Provider::github, "acct-spare",
            brokertest::fixedID(74)));
        VaultItem copy = document.vaultItems[0];
        copy.id = brokertest::fixedID(75);
        copy.label = "Road copy";
        document.vaultItems.push_back(copy);
    });
    const QuorvaneMetadata document = world.store->load();
    const auto chooseFor = [&](const UUID& connectionID, const UUID& itemID) {
        WrittenConnection flow = chosen;
        const auto item = std::find_if(document.vaultItems.begin(), document.vaultItems.end(),
                                       [&](const VaultItem& row) { return row.id == itemID; });
        world.changeWorld([&](QuorvaneMetadata& changed) {
            for (Connection& row : changed.connections) {
                if (row.id == connectionID) {
                    row.vaultItemID = itemID;
                    row.verification.reset();
                }
            }
        });
        flow.connectionID = connectionID;
        flow.connectionLabel = connectionID == roadTwo ? "road-2" : "staging";
        flow.vaultItemID = itemID;
        flow.vaultItemLabel = item->label;
        flow.keychainAccount = item->keychainAccount;
        flow.credentialVersion = item->credentialVersion;
        return flow;
    };
    world.verifier->asked.clear();
    for (const auto& [itemID, label] : {std::pair{brokertest::fixedID(73), "Spare"},
                                        std::pair{brokertest::fixedID(75), "Road copy"}}) {
        SCOPED_TRACE(label);
        const std::size_t before = world.vault->reads().size();
        try {
            broker->verifyWrittenConnection(chooseFor(stagingConnection, itemID));
            ADD_FAILURE() << "a value no name nor record ties to the item verified";
        } catch (const QuorvaneError& error) {
            EXPECT_EQ(error.kind(), QuorvaneError::Kind::policyDenied);
            EXPECT_EQ(std::string(error.what()),
                      "\u201C" + std::string(label) +
                          "\u201D was saved before Quorvane named its values, so Quorvane cannot "
                          "tell that the value is that item's. Paste the token again to "
                          "connect with it: Reveal on the item's row in Vault shows the token "
                          "saved there.");
        }
        EXPECT_EQ(world.vault->reads().size(), before);
        EXPECT_TRUE(world.verifier->asked.empty());
    }
    const std::size_t before = world.vault->reads().size();
    EXPECT_EQ(broker->verifyWrittenConnection(chooseFor(roadTwo, brokertest::fixedID(4))).state,
              ConnectionState::verified);
    EXPECT_EQ(world.vault->reads().size(), before + 1);
    EXPECT_EQ(world.vault->naming(BrokerWorld::account).kind, ValueNaming::Kind::unnamed);
    EXPECT_EQ(world.vault->naming("acct-spare").kind, ValueNaming::Kind::unnamed);
}

}  // namespace broker_verified_credential_tests
}  // namespace quorvane
