/*
 * Checks the broker around the edges of an action: construction, identifying the caller, and
 * closing receipts left pending, together with the default behaviour of the executor and facade
 * interfaces. Most broker tests take their collaborators from a BrokerWorld and judge the outcome
 * by the returned value and the recorded audit events. The recovery tests assemble the
 * collaborators by hand, because they need a receipt log of their own. The small classes here
 * implement just enough of an interface to reach its failures or defaults.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {
namespace broker_core_tests {

using brokertest::BrokerWorld;
using brokertest::fixedID;
using brokertest::fixedTime;

// Receipts, audit, approval and clock are left unset, so the broker has to manage with its
// defaults for them.
TEST(BrokerConstructionTest, TouchesNoFileAndStartsWithNobodyPresented) {
    quorvane::testing::TemporaryDirectory temp;
    QuorvaneBroker::Collaborators parts;
    // Names a subdirectory that does not exist yet, so that anything created during construction
    // can be noticed.
    parts.metadata = std::make_shared<MetadataStore>(temp.path() / "support");
    parts.vault = std::make_shared<brokertest::MemoryVault>();
    parts.executor = std::make_shared<brokertest::ScriptedExecutor>();
    QuorvaneBroker broker(std::move(parts));
    // Has to come before the recovery call below, which creates the receipt log's lock file in
    // this very directory.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "support"));
    EXPECT_EQ(broker.presentedClient(), ClientIdentity::unenrolled(UnenrolledReason::notPresented));
    EXPECT_FALSE(broker.carriesArmingPresence());
    EXPECT_FALSE(broker.hasPendingPairing());
    EXPECT_FALSE(broker.connectionOrigin().has_value());
    EXPECT_EQ(broker.cachedGrantSecretCount(), 0u);
    // The default receipt log lives beside the metadata document.
    EXPECT_TRUE(broker.recoverDurableReceipts().isClean());
    // The lock file's place shows which directory the default log chose: the one given to the
    // metadata store.
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "support" / "receipts.lock"));
}

// Four calls cover no credential, an enrolled one, an unknown one and a revoked one. Just the last
// two leave an audit event, which is why exactly two are expected at the end.
TEST(BrokerIdentifyTest, EachAnswerAndWhatIsAudited) {
    BrokerWorld world;
    // Declared outside the update so that the credentials outlive it; the optionals stay empty
    // until the enrolment inside has produced something to move in.
    std::optional<ClientCredential> revoked;
    std::optional<ClientCredential> enrolled;
    world.store->update([&](QuorvaneMetadata& document) {
        auto gone = ClientEnrollment::enroll("Old laptop agent", std::nullopt, std::nullopt,
                                             fixedTime(), EnrolledClientKind::legacyBearer,
                                             document);
        // The client is revoked in the document while its credential is kept, so the test can
        // later present a credential whose record exists but no longer counts.
        ClientEnrollment::revoke(gone.client.id, fixedTime(), document);
        revoked.emplace(std::move(gone.credential));
        auto kept = ClientEnrollment::enroll("Editor agent", std::nullopt, std::nullopt,
                                             fixedTime(), EnrolledClientKind::legacyBearer,
                                             document);
        enrolled.emplace(std::move(kept.credential));
    });
    auto broker = world.broker();

    EXPECT_EQ(broker->identify(std::nullopt).reason(), UnenrolledReason::notPresented);
    EXPECT_TRUE(world.audit->events().empty()) << "nothing presented is not audited";

    // The result is both returned and remembered: presentedClient() has to give the same identity
    // afterwards.
    auto known = broker->identify(enrolled);
    EXPECT_TRUE(known.isEnrolled());
    EXPECT_EQ(broker->presentedClient(), known);
    EXPECT_TRUE(world.audit->events().empty());

    // Newly generated and not enrolled, so no client in the document matches it.
    std::optional<ClientCredential> stranger = ClientCredential::generate();
    EXPECT_EQ(broker->identify(stranger).reason(), UnenrolledReason::unknown);
    EXPECT_EQ(broker->identify(revoked).reason(), UnenrolledReason::revoked);
    const auto events = world.audit->events();
    // Guards the two indexed accesses below. The events are in call order, the unknown credential
    // first and the revoked one second.
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events) {
        EXPECT_EQ(event.operation, "client.identify");
        EXPECT_EQ(event.decision, AuditDecision::blocked);
        // Identification happens outside any project, so none of these identifiers may be filled
        // in.
        EXPECT_FALSE(event.projectID || event.environmentID || event.connectionID);
    }
    EXPECT_EQ(events[0].result,
              "An unrecognized client credential was presented. The connection continues as "
              "unenrolled.");
    EXPECT_EQ(events[1].result,
              "A revoked client credential was presented. The connection continues as "
              "unenrolled.");
}

// Identifying a caller must give an answer even when both things it relies on fail: the document
// it looks in and the trail it reports to.
TEST(BrokerIdentifyTest, AnUnreadableDocumentOrAFailingAuditNeverRefusesTheCaller) {
    BrokerWorld world;
    std::optional<ClientCredential> enrolled;
    // Enrolment needs a working document, so it has to happen before the file is overwritten.
    world.store->update([&](QuorvaneMetadata& document) {
        enrolled.emplace(ClientEnrollment::enroll("Editor agent", std::nullopt, std::nullopt,
                                                  fixedTime(), EnrolledClientKind::legacyBearer,
                                                  document)
                             .credential);
    });
    // Well-formed JSON, but an array where the document is an object.
    platform::files::atomicReplace(world.temp.path() / "metadata.json", platform::asBytes("[]"));
    // An unknown credential is normally audited, so this makes that write fail on top of the
    // unreadable document.
    world.audit->failing = true;
    auto broker = world.broker();
    auto identity = broker->identify(enrolled);
    EXPECT_EQ(identity.reason(), UnenrolledReason::unknown)
        << "an unreadable document holds no enrolled client";
    // The fallback identity is remembered just like a regular one.
    EXPECT_EQ(broker->presentedClient(), identity);
}

// Recovery reports the requests that have a pending receipt and no final one, and the broker
// copies each of them into the audit trail.
TEST(BrokerRecoveryTest, PendingActionsBecomeUnknownInTheActivityEveryTimeItIsAsked) {
    BrokerWorld world;
    auto receipts = std::make_shared<ReceiptStore>(world.temp.path());
    // Two actions a crash left open, one that finished.
    for (int n = 0; n < 3; ++n) {
        DurableReceipt receipt;
        receipt.eventID = UUID::random();
        // The correlation identifier joins the receipts of one action. The loop writes
        // fixedID(100), fixedID(101) and fixedID(102), and just the last gets a second receipt.
        receipt.correlationID = fixedID(100 + n);
        receipt.at = fixedTime(-7200);
        receipt.projectID = world.projectID;
        receipt.environmentID = world.environmentID;
        receipt.bindingID = world.bindingID;
        receipt.operation = "github.rate_limit";
        receipt.requestDigest = std::string(64, 'a');
        receipt.decision = AuditDecision::pending;
        receipt.result = "Approved read operation pending.";
        // Written through a separate store object, so the broker's own log meets these receipts as
        // something already on disk.
        ReceiptStore(world.temp.path(), {}, false).append(receipt);
        if (n == 2) {
            // A new event under the same correlation identifier: this is what marks the third
            // action as finished and keeps it out of the recovery.
            receipt.eventID = UUID::random();
            receipt.decision = AuditDecision::executed;
            receipt.result = "Rate limit read.";
            ReceiptStore(world.temp.path(), {}, false).append(receipt);
        }
    }
    QuorvaneBroker::Collaborators parts;
    parts.metadata = world.store;
    parts.vault = world.vault;
    parts.executor = world.executor;
    parts.receipts = receipts;
    parts.audit = world.audit;
    QuorvaneBroker broker(std::move(parts));

    const auto first = broker.recoverDurableReceipts();
    ASSERT_EQ(first.pendingClosedAsUnknown.size(), 2u);
    // The second call has to return the same report, although the first one has already dealt with
    // the open actions.
    EXPECT_EQ(broker.recoverDurableReceipts(), first);
    const auto events = world.audit->events();
    // Two open actions mirrored by two calls make four events.
    ASSERT_EQ(events.size(), 4u) << "each call mirrors what the preparation found";
    for (std::size_t index = 0; index < events.size(); ++index) {
        // Events 0 and 2 belong to the first open request, 1 and 3 to the second, so index % 2
        // finds the matching entry in the report.
        const AuditEvent& event = events[index];
        // Each names the request it closes, in the order the preparation found them.
        EXPECT_EQ(event.correlationID, first.pendingClosedAsUnknown[index % 2].correlationID);
        EXPECT_EQ(event.decision, AuditDecision::resultUnknown);
        EXPECT_EQ(event.operation, "github.rate_limit");
        EXPECT_EQ(event.projectID, world.projectID);
        // The receipts name a binding but no connection, and the mirrored event leaves the
        // connection empty too.
        EXPECT_FALSE(event.connectionID.has_value());
        EXPECT_EQ(event.result,
                  "Quorvane restarted while this action was pending. The result is unknown; do "
                  "not retry automatically.");
    }
}

// A receipt log whose recovery fails in the same way each time. Appends are accepted and dropped,
// since the test using it does not run an action.
class UnreadableLog final : public ReceiptPersisting {
  public:
    void append(const DurableReceipt&) override {}
    ReceiptRecovery recover() override {
        throw QuorvaneError::storage("Could not read the durable receipt log.");
    }
};

// A failed repair is reported in the activity and to the caller, never as an empty, clean
// recovery.
TEST(BrokerRecoveryTest, ALogThatCannotBeRepairedIsReportedAndIsAnError) {
    BrokerWorld world;
    QuorvaneBroker::Collaborators parts;
    parts.metadata = world.store;
    parts.vault = world.vault;
    parts.executor = world.executor;
    parts.receipts = std::make_shared<UnreadableLog>();
    parts.audit = world.audit;
    QuorvaneBroker broker(std::move(parts));
    // The text of the log's own error is embedded between the broker's opening words and its
    // advice, so the reader learns the cause as well as the consequence.
    const std::string sentence =
        "Quorvane could not repair the durable receipt log: Could not read the durable "
        "receipt log. Any interrupted action is still unresolved; the next start retries "
        "the repair.";
    // The error is compared as a whole, so it has to remain a storage error and carry the extended
    // sentence.
    EXPECT_EQ(testing::errorOf([&] { broker.recoverDurableReceipts(); }),
              QuorvaneError::storage(sentence));
    const auto events = world.audit->events();
    // One failed call leaves one event, with no event for a closed action beside it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].operation, "receipts.recover");
    EXPECT_EQ(events[0].decision, AuditDecision::failed);
    EXPECT_EQ(events[0].result,
              "Quorvane could not repair the durable receipt log: Could not read the durable "
              "receipt log. Any interrupted action is still unresolved; the next start retries "
              "the repair.");
}

// An executor that knows only the simplest call.
class PrimaryRegionExecutor final : public ProviderExecutor {
  public:
    // Declaring this overload hides the base class's other execute overloads. The using
    // declaration below brings them back; without it the calls with a context in the next test
    // would not compile.
    ActionResult execute(Operation, const VaultSecret&) override { return {"done", {}}; }
    using ProviderExecutor::execute;
};

// The inherited overload with a context passes the call on when neither region nor tenant is set,
// and otherwise throws, so a request cannot quietly go to the wrong place.
TEST(ProviderExecutorTest, TheSimplestExecutorRefusesWhatItCannotReach) {
    PrimaryRegionExecutor executor;
    VaultSecret credential(platform::asBytes("token"));
    ProviderConnectionContext context;
    EXPECT_EQ(executor.execute(Operation::githubRateLimit, context, credential).summary, "done");
    context.region = "eu";
    EXPECT_EQ(testing::errorOf([&] { executor.execute(Operation::githubRateLimit, context, credential); }),
              QuorvaneError::unsupported(
                  "This Quorvane composition cannot reach a provider's non-primary region."));
    // The region is cleared first, so that the tenant alone accounts for the second refusal and
    // its different sentence.
    context.region.reset();
    context.tenant = "00000000-0000-0000-0000-000000000000";
    EXPECT_EQ(testing::errorOf([&] { executor.execute(Operation::githubRateLimit, context, credential); }),
              QuorvaneError::unsupported(
                  "This Quorvane composition cannot reach a provider that operates against a "
                  "tenant."));
}

// A conformer that answers only what has no default.
class MinimalFacade final : public BrokerFacade {
  public:
    // Throwing satisfies the compiler without building a status. The test below does not call this
    // method.
    QuorvaneStatus status(bool) override { throw QuorvaneError::approvalDenied(); }
    ActionResult execute(const ActionRequest&) override { return {}; }
    ReceiptRecovery recoverDurableReceipts() override { return {}; }
};

// The defaults fall into two groups. Questions get a harmless answer: nobody presented, no grants,
// zero secrets locked. Requests to create, revoke or pair throw, so a caller cannot mistake a
// missing feature for success.
TEST(BrokerFacadeTest, DefaultsRefuseWithTheirSentences) {
    MinimalFacade facade;
    EXPECT_EQ(facade.identify(std::nullopt), ClientIdentity::unenrolled(UnenrolledReason::notPresented));
    EXPECT_TRUE(facade.listGrants().empty());
    EXPECT_EQ(facade.lockGrantSecrets(), 0);
    EXPECT_EQ(testing::errorOf([&] { facade.createGrant(GrantRequest{}); }),
              QuorvaneError::unsupported("This Quorvane composition cannot create auto-allow grants."));
    EXPECT_EQ(testing::errorOf([&] { facade.revokeGrant(fixedID(1)); }),
              QuorvaneError::unsupported("This Quorvane composition cannot revoke auto-allow grants."));
    EXPECT_EQ(testing::errorOf([&] { facade.pair(AgentPairingRequest{}); }),
              QuorvaneError::unsupported("This Quorvane composition cannot pair an agent."));
}

}  // namespace broker_core_tests
}  // namespace quorvane
