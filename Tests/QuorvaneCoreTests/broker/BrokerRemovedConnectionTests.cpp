#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "Support/TemporaryDirectory.hpp"

// What the owner removes in the window stays removed: the broker forgets what it verified of
// the connection, so a row an agent writes back under its id is told as new, beside the
// removed connection it reads like, and nothing reaches the provider before the owner passes
// that prompt. A row that merely left the document forgets nothing.
namespace quorvane {
namespace broker_removed_connection_tests {

using brokertest::BrokerWorld;

// The provider as the verification asks it: it answers for the account the token belongs
// to, and counts the times it was asked.
class CountingVerifier final : public ConnectionVerifier {
  public:
    int asked = 0;

    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret&) override {
        ++asked;
        return brokertest::gitHubVerification(connection, item);
    }
};

// The owner's road-org connection, verified by the broker itself; the provider's stand-in
// records every credential a request sent it.
struct RemovalWorld : BrokerWorld {
    std::shared_ptr<CountingVerifier> verifier = std::make_shared<CountingVerifier>();
    std::vector<std::string> sent;
    std::unique_ptr<QuorvaneBroker> made;
    // The rows as they were before the owner removed them, for an agent to write back.
    Connection removedRow;
    Binding removedBinding;

    RemovalWorld() {
        recordsSeededVerifications = false;
        compose = [this](QuorvaneBroker::Collaborators& parts) {
            parts.verifier = verifier;
            parts.verificationProbe = [](Provider) {
                return std::optional<Operation>(Operation::githubRateLimit);
            };
        };
        executor->script = [this](Operation, const ProviderConnectionContext&,
                                  const VaultSecret& credential) {
            credential.withBytes(
                [&](platform::ByteView bytes) { sent.emplace_back(bytes.begin(), bytes.end()); });
            ActionResult result;
            result.summary = "Rate limit read.";
            return result;
        };
        changeWorld([](QuorvaneMetadata& document) { document.connections[0].label = "road-org"; });
        made = broker();
        made->verifyConnection(connectionID);
        verifier->asked = 0;
        const QuorvaneMetadata document = store->load();
        removedRow = document.connections[0];
        removedBinding = document.bindings[0];
    }

    // What the window's Disconnect does to the document.
    void removeTheRow() {
        changeWorld([&](QuorvaneMetadata& document) {
            MetadataRemoval::connection(connectionID, document);
        });
    }

    // An agent of the owner's user writes the removed connection back, its old item row
    // untouched, with the binding moved to it; `id` is its old id or another.
    void writeBack(const UUID& id) {
        changeWorld([&](QuorvaneMetadata& document) {
            Connection row = removedRow;
            row.id = id;
            document.connections.push_back(row);
            Binding binding = removedBinding;
            binding.connectionID = id;
            document.bindings.push_back(binding);
        });
    }

    std::string shownFingerprint() const {
        return VerifiedCredential::shown(verified->fingerprint(platform::asBytes(credential)));
    }
};

// "2026-12-31 15:29 UTC", as the prompts write a moment.
std::string promptMoment(Date at) {
    const std::string iso = platform::formatISO8601(at);
    return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

TEST(BrokerRemovedConnection, AConnectionWrittenBackAfterTheOwnerRemovedItIsToldAsNew) {
    struct Case {
        const char* name;
        bool sameID;
    };
    for (const Case& c : {Case{"under its old id", true}, Case{"under another id", false}}) {
        SCOPED_TRACE(c.name);
        RemovalWorld world;
        world.removeTheRow();
        world.made->forgetConnection(world.connectionID, "process 4242 (/usr/bin/python3)");
        // The owner reads who asked in the audit trail.
        EXPECT_EQ(brokertest::auditTrail(world, "connection.forget"),
                  (brokertest::Trail{{AuditDecision::executed,
                                      "Asked by process 4242 (/usr/bin/python3), Quorvane forgot "
                                      "what it had verified of the connection \u201Croad-org\u201D, "
                                      "and no longer keeps a record of it."}}));

        // Nothing the broker kept names the connection any more, but what it was verified as.
        EXPECT_FALSE(world.verified->connection(world.connectionID));
        EXPECT_TRUE(world.verified->recordedConnections().empty());
        const auto credential = world.verified->record(BrokerWorld::account);
        ASSERT_TRUE(credential);
        EXPECT_TRUE(credential->verifiedFor.empty());
        const auto removed = world.verified->removedConnections();
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0].connectionLabel, "road-org");
        EXPECT_EQ(removed[0].fingerprint, credential->fingerprint);
        EXPECT_EQ(removed[0].verifiedAt, brokertest::fixedTime());
        EXPECT_TRUE(world.made->recordedVerifications().empty());

        const UUID id = c.sameID ? world.connectionID : brokertest::fixedID(60);
        world.writeBack(id);
        auto broker = world.broker();
        // The agent's request is refused before any prompt, with nothing sent.
        const std::size_t reads = world.vault->reads().size();
        EXPECT_THROW(broker->execute(world.request()), QuorvaneError);
        EXPECT_EQ(world.vault->reads().size(), reads);

        // The verification's prompt says the connection is new and names the removed one;
        // the owner cancels it and the provider is asked nothing.
        world.vault->failWith(QuorvaneError::approvalDenied());
        EXPECT_THROW(broker->verifyConnection(id), QuorvaneError);
        const std::string stored = promptMoment(brokertest::MemoryVault::storedTime());
        // Under its old id it is no new connection: Quorvane verified it, and no longer
        // keeps a record of it. Who removed it the broker cannot say.
        EXPECT_EQ(world.vault->reads().back().prompt,
                  std::string("Verify the GitHub connection \u201Croad-org\u201D\n") +
                  (c.sameID ? "Change: Quorvane no longer keeps a record of this connection\n"
                            : "Change: this connection is new to Quorvane, which never verified "
                              "it\n") +
                  "Change: a connection removed from Quorvane was verified as \u201Croad-org\u201D "
                  "\u00B7 " +
                      promptMoment(brokertest::fixedTime()) + " \u00B7 fingerprint " +
                      world.shownFingerprint() +
                      "\nPoints at now: vault item \u201CGitHub token\u201D stored " + stored +
                      " \u00B7 fingerprint " + world.shownFingerprint() +
                      " \u00B7 account \u201Croad-user\u201D\n"
                      "If you made no change, cancel: nothing is recorded, and what agents "
                      "could do through this connection stays as it was.");
        EXPECT_EQ(world.verifier->asked, 0);
        EXPECT_THROW(broker->execute(world.request()), QuorvaneError);
        EXPECT_TRUE(world.sent.empty());
        EXPECT_FALSE(world.verified->connection(id));

        // Once the owner passes it, the connection is verified anew and the request runs.
        world.vault->failWith(std::nullopt);
        broker->verifyConnection(id);
        EXPECT_EQ(world.verifier->asked, 1);
        EXPECT_EQ(broker->execute(world.request()).summary, "Rate limit read.");
        EXPECT_EQ(world.sent, std::vector<std::string>{BrokerWorld::credential});
        // The verification after names no change.
        broker->verifyConnection(id);
        EXPECT_EQ(world.vault->reads().back().prompt,
                  "Verify the GitHub connection \u201Croad-org\u201D");
    }
}

// Removed, written back and verified, and removed again: the broker forgot one connection
// twice, and the prompt of a row written back under its id tells it once, by its latest
// verification.
TEST(BrokerRemovedConnection, AConnectionForgottenTwiceIsToldOnce) {
    RemovalWorld world;
    world.removeTheRow();
    world.made->forgetConnection(world.connectionID);
    world.writeBack(world.connectionID);
    world.broker()->verifyConnection(world.connectionID);
    world.removeTheRow();
    world.made->forgetConnection(world.connectionID);
    ASSERT_EQ(world.verified->removedConnections().size(), 2u);
    world.writeBack(world.connectionID);
    world.vault->failWith(QuorvaneError::approvalDenied());
    EXPECT_THROW(world.broker()->verifyConnection(world.connectionID), QuorvaneError);
    const std::string prompt = world.vault->reads().back().prompt;
    const std::string removed = "Change: a connection removed from Quorvane was verified as";
    std::size_t told = 0;
    for (std::size_t at = prompt.find(removed); at != std::string::npos;
         at = prompt.find(removed, at + 1)) {
        ++told;
    }
    EXPECT_EQ(told, 1u) << prompt;
}

// Only a connection the document no longer has is forgotten, and only when the window asks:
// an agent that deletes the row forgets nothing, nor can the verb wipe a live connection's
// record.
TEST(BrokerRemovedConnection, OnlyTheOwnersRemovalForgetsAConnection) {
    RemovalWorld world;
    const auto before = world.verified->connection(world.connectionID);
    ASSERT_TRUE(before);
    try {
        world.made->forgetConnection(world.connectionID);
        ADD_FAILURE() << "a connection still in the document was forgotten";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::policyDenied);
    }
    EXPECT_EQ(world.verified->connection(world.connectionID), before);
    EXPECT_TRUE(world.verified->record(BrokerWorld::account)
                    ->verificationFor(world.connectionID, world.itemID));
    EXPECT_TRUE(world.verified->removedConnections().empty());

    // An id the broker never verified forgets nothing and keeps no memo.
    world.made->forgetConnection(brokertest::fixedID(61));
    EXPECT_TRUE(world.verified->removedConnections().empty());
    EXPECT_EQ(world.verified->recordedConnections().size(), 1u);
    EXPECT_TRUE(brokertest::auditTrail(world, "connection.forget").empty())
        << "what was not forgotten is recorded as nothing";

    // A row that merely left the document keeps its record: written back, it is the
    // connection the broker verified, and its request runs as before.
    world.removeTheRow();
    EXPECT_EQ(world.verified->connection(world.connectionID), before);
    world.writeBack(world.connectionID);
    auto broker = world.broker();
    EXPECT_EQ(broker->execute(world.request()).summary, "Rate limit read.");
    broker->verifyConnection(world.connectionID);
    EXPECT_EQ(world.vault->reads().back().prompt,
              "Verify the GitHub connection \u201Croad-org\u201D");
}

// The keychain forgets a removed connection's record, its list entry and its entries in
// the credentials' records, and keeps what it was verified as in the list, under a key the
// list's earlier readers pass over.
TEST(BrokerRemovedConnection, TheKeychainForgetsARemovedConnectionAndItsListReadsAsBefore) {
    quorvane::testing::TemporaryDirectory root;
    auto keychain = std::make_shared<platform::Keychain>(root.path(), nullptr);
    const auto group = KeychainAccessGroup::LaunchDecision::pinned("ABCDE12345.com.example.vault");
    const KeychainVerifiedCredentials records("com.example.service", group, keychain);
    const std::string fingerprint = records.fingerprint(platform::asBytes("first value"));
    VerifiedCredential first;
    first.provider = "github";
    first.verifiedAt = brokertest::fixedTime();
    first.fingerprint = fingerprint;
    first.verifiedFor = {
        {brokertest::fixedID(3), brokertest::fixedID(4), "road-org", brokertest::fixedTime()},
        {brokertest::fixedID(8), brokertest::fixedID(4), "broad", brokertest::fixedTime()}};
    records.keep("first", first);
    const auto reach = [&](int id, const char* label) {
        return VerifiedConnection{brokertest::fixedID(id), "first",   brokertest::fixedID(4),
                                  fingerprint,             label,     brokertest::fixedTime(),
                                  std::nullopt,            std::nullopt};
    };
    records.keepConnection(reach(3, "road-org"));
    records.keepConnection(reach(8, "broad"));
    // A credential's record the connection's own record does not name, under an account of
    // another item the document has.
    VerifiedCredential earlier = first;
    earlier.verifiedFor = {first.verifiedFor[0]};
    records.keep("older", earlier);

    EXPECT_TRUE(records.forgetConnection(brokertest::fixedID(3), {"older"},
                                         brokertest::fixedTime(600)));
    EXPECT_FALSE(records.connection(brokertest::fixedID(3)));
    const platform::KeychainItemKey item{
        std::string("ABCDE12345.com.example.vault.broker"), "com.example.service",
        std::string(KeychainVerifiedCredentials::connectionPrefix) +
            brokertest::fixedID(3).toString()};
    EXPECT_EQ(keychain->read(item).status, platform::KeychainStatus::itemNotFound);
    EXPECT_EQ(records.recordedConnections(), std::vector<VerifiedConnection>{reach(8, "broad")});
    EXPECT_EQ(records.record("first")->verifiedFor,
              std::vector<CredentialVerifiedFor>{first.verifiedFor[1]});
    EXPECT_TRUE(records.record("older")->verifiedFor.empty());
    EXPECT_EQ(records.removedConnections(),
              (std::vector<RemovedConnection>{{"road-org", brokertest::fixedTime(), fingerprint,
                                               brokertest::fixedTime(600),
                                               brokertest::fixedID(3)}}));
    // Forgetting again forgets nothing more and keeps no second memo.
    EXPECT_FALSE(records.forgetConnection(brokertest::fixedID(3), {"first"},
                                          brokertest::fixedTime(700)));
    EXPECT_EQ(records.removedConnections().size(), 1u);

    // The list as an earlier build reads it: "connections", an array of ids, and a key it
    // does not know beside it.
    const platform::KeychainItemKey list{
        std::string("ABCDE12345.com.example.vault.broker"), "com.example.service",
        std::string(KeychainVerifiedCredentials::connectionListAccount)};
    const auto stored = keychain->read(list);
    ASSERT_TRUE(stored.ok() && stored.value);
    const auto bytes = stored.value->view();
    const auto object = nlohmann::json::parse(bytes.begin(), bytes.end());
    ASSERT_TRUE(object.at("connections").is_array());
    ASSERT_EQ(object.at("connections").size(), 1u);
    EXPECT_EQ(UUID::parse(object.at("connections")[0].get<std::string>()), brokertest::fixedID(8));
    EXPECT_TRUE(object.at("removed").is_array());
    // The id it was forgotten under, so a row written back under it is told as forgotten,
    // not as new: a key an earlier build's reader of the memo passes over.
    EXPECT_EQ(object.at("removed")[0].value("connectionID", ""), brokertest::fixedID(3).toString());

    // An earlier build rewrites the list without the memo: the records still read, and no
    // removed connection is told. A memo that does not read is passed over too.
    const auto rewrite = [&](const std::string& text) {
        ASSERT_EQ(keychain->update(list, platform::asBytes(text)), platform::KeychainStatus::success);
    };
    const std::string ids = "\"" + brokertest::fixedID(8).toString() + "\"";
    rewrite(R"({"connections":[)" + ids + "]}");
    EXPECT_EQ(records.recordedConnections().size(), 1u);
    EXPECT_TRUE(records.removedConnections().empty());
    rewrite(R"({"connections":[)" + ids + R"(],"removed":[{"connectionLabel":7},"x"]})");
    EXPECT_EQ(records.recordedConnections().size(), 1u);
    EXPECT_TRUE(records.removedConnections().empty());
    rewrite(R"({"connections":[)" + ids + R"(],"removed":{"not":"a list"}})");
    EXPECT_EQ(records.recordedConnections().size(), 1u);
    // A memo an earlier build wrote names no id, and still reads.
    rewrite(R"({"connections":[)" + ids +
            R"(],"removed":[{"connectionLabel":"road-org","verifiedAt":")" +
            platform::formatISO8601(brokertest::fixedTime()) + R"(","fingerprint":")" +
            fingerprint + R"(","removedAt":")" + platform::formatISO8601(brokertest::fixedTime(600)) +
            R"("}]})");
    EXPECT_EQ(records.removedConnections(),
              (std::vector<RemovedConnection>{{"road-org", brokertest::fixedTime(), fingerprint,
                                               brokertest::fixedTime(600)}}));

    // The memo keeps the latest removals only, and a record written after keeps it.
    for (int n = 0; n < 40; ++n) {
        records.keepConnection(reach(100 + n, "gone"));
        records.forgetConnection(brokertest::fixedID(100 + n), {}, brokertest::fixedTime(n));
    }
    const auto kept = records.removedConnections();
    ASSERT_EQ(kept.size(), VerifiedCredentials::mostRemoved);
    EXPECT_EQ(kept.back().removedAt, brokertest::fixedTime(39));
    EXPECT_EQ(kept.front().removedAt, brokertest::fixedTime(40 - 32));
    records.keepConnection(reach(9, "later"));
    EXPECT_EQ(records.removedConnections(), kept);
    EXPECT_EQ(records.recordedConnections().size(), 2u);

    // In memory the same.
    const InMemoryVerifiedCredentials memory;
    memory.keep("first", first);
    memory.keepConnection(reach(3, "road-org"));
    EXPECT_TRUE(memory.forgetConnection(brokertest::fixedID(3), {}, brokertest::fixedTime(600)));
    EXPECT_FALSE(memory.connection(brokertest::fixedID(3)));
    EXPECT_TRUE(memory.recordedConnections().empty());
    EXPECT_EQ(memory.record("first")->verifiedFor,
              std::vector<CredentialVerifiedFor>{first.verifiedFor[1]});
    EXPECT_EQ(memory.removedConnections().size(), 1u);
}

}  // namespace broker_removed_connection_tests
}  // namespace quorvane
