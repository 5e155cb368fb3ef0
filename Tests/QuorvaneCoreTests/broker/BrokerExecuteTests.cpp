/*
 * Drives the broker's execute call through its possible endings and checks what each leaves
 * behind: the answer to the caller, the audit events and the durable receipts. A table of cases
 * bends one thing at a time, such as the request, the stored metadata, the owner's reply, the
 * vault or the provider, and one loop runs each case in a new world and compares all three traces.
 * The remaining tests pin what the owner is shown, that approval is asked for again on a second
 * read, that a failing audit store does not stop an action, and that a resource operation is
 * refused before any prompt.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {
namespace broker_execute_tests {

using brokertest::BrokerWorld;
using Kind = QuorvaneError::Kind;

// One audit event that a case must produce. Events are matched by position, so the order in the
// list is part of the expectation.
struct ExpectedAudit {
    // Whether the event must name a connection. In the table this is false for refusals made
    // before the owner is asked and for a binding found changed straight after the prompt, and
    // true for the other events.
    bool withConnection;
    AuditDecision decision;
    std::string text;
};

// One row of the table: how to bend the world, and the traces that must follow. The loop compares
// list sizes first, so an empty audit or receipts list is a check in itself: nothing may have been
// recorded.
struct EndCase {
    std::string name;
    // Runs on a new world and request before the broker is built. It may edit the request in place
    // or leave hooks in the world that fire later, in the middle of execute.
    std::function<void(BrokerWorld&, ActionRequest&)> arrange;
    std::vector<ExpectedAudit> audit;
    // The receipts' decisions and texts, in order.
    std::vector<std::pair<AuditDecision, std::string>> receipts;
    // Absent: the action returns the provider's result.
    std::optional<Kind> errorKind;
    // Its meaning depends on errorKind. With a kind, it is the exact description expected, and an
    // empty text skips that comparison. Without a kind, the word "foreign" means an exception that
    // is not a QuorvaneError must come out, and an empty text means the action succeeds.
    std::string errorText;
};

const std::string rateLimit = Operation(Operation::githubRateLimit).rawValue();

// The verified principal is one of the records the request digest covers.
void changePrincipal(BrokerWorld& world, const std::string& principal) {
    // Relies on the seeded connection being first in the document and still having a verification,
    // since neither is checked. The seed sets no principalID, so storing one here is a real change
    // to the record.
    world.store->update([&](QuorvaneMetadata& document) {
        document.connections[0].verification->principalID = principal;
    });
}

// The rows follow the progress of one action: checks on the request, first load and resolution,
// the owner's decision, the checks repeated after it, the pending receipt, the credential read, a
// further load, the provider call and the terminal receipt. Keep new rows in that order; a row's
// receipts then show how far its action got.
std::vector<EndCase> endCases() {
    const std::string put = Operation(Operation::githubActionsSecretPut).rawValue();
    // Text of the first receipt in the rows that get as far as reading the credential.
    const std::string pending = "Approved read operation pending.";
    const std::string changedAfterAuthentication =
        "Read authorization changed or expired after Quorvane's passphrase was accepted.";
    return {
        {"delivery operation",
         [](BrokerWorld&, ActionRequest& request) {
             // Resource arguments are supplied too, so the refusal comes from the operation being
             // a delivery and not from absent arguments.
             request.operation = Operation::githubActionsSecretPut;
             request.resourceMutation = ResourceMutationArguments(std::nullopt, {}, false, std::nullopt, std::nullopt);
         },
         {{false, AuditDecision::blocked, put + " is a delivery and is not an action."}},
         {},
         Kind::policyDenied,
         put + " is a delivery. Ask for it with quorvane_deliver, which checks the destination "
               "before and after the write and records it in the deployed-credential ledger; the "
               "owner approves it on this computer."},
        {"read operation with resource arguments",
         [](BrokerWorld&, ActionRequest& request) {
             // The operation stays github.rate_limit. Having the argument object present is enough
             // to be refused, although its fields are empty or false, and this refusal leaves no
             // audit event.
             request.resourceMutation = ResourceMutationArguments(std::nullopt, {}, false, std::nullopt, std::nullopt);
         },
         {},
         {},
         Kind::invalidInput,
         rateLimit + " does not take resource arguments."},
        {"first load of the document fails",
         [](BrokerWorld& world, ActionRequest&) {
             // The world's broker() also loads this document, but it swallows the failure there,
             // so the storage error is first seen by the caller of execute. Its wording is left
             // unchecked.
             platform::files::atomicReplace(world.temp.path() / "metadata.json",
                                            platform::asBytes("{not json"));
         },
         {},
         {},
         Kind::storage,
         ""},
        {"first resolution fails",
         [](BrokerWorld&, ActionRequest& request) {
             // The seeded binding allows only the rate limit operation, so this one finds no
             // capability. The audit text and the caller's message differ on purpose of the table:
             // both are compared.
             request.operation = Operation::githubListRepositories;
         },
         {{false, AuditDecision::blocked, "No permitted connected capability."}},
         {},
         Kind::policyDenied,
         "This action is not permitted by the selected binding."},
        {"verification check before the decision fails",
         [](BrokerWorld& world, ActionRequest&) {
             // The binding still allows the operation and the verification data is untouched; the
             // connection's state alone causes the refusal. Unlike a failed resolution, this
             // ending expects no audit event.
             world.store->update([](QuorvaneMetadata& document) {
                 document.connections[0].state = ConnectionState::unverified;
             });
         },
         {},
         {},
         Kind::policyDenied,
         "This connection lacks current server verification for " + rateLimit +
             ". Verify it before using the binding."},
        {"owner says no",
         [](BrokerWorld& world, ActionRequest&) {
             // A refusal goes to the audit only. The pending receipt belongs to an approved
             // action, so the receipts stay empty.
             world.answer = [](const ApprovalDetails&) { return false; };
         },
         {{true, AuditDecision::denied, "Human denied approval."}},
         {},
         Kind::approvalDenied,
         "The action was not approved."},
        {"no prompt could be shown in time",
         [](BrokerWorld& world, ActionRequest&) {
             // The written return type is required: a lambda that only throws would be deduced as
             // returning void, and that does not convert to a function returning bool.
             world.answer = [](const ApprovalDetails&) -> bool {
                 // The owner was never asked, so this counts as blocked with policyDenied and not
                 // as a denial.
                 throw OwnerApproval::notAskedError();
             };
         },
         {{true, AuditDecision::blocked, std::string(OwnerApproval::notAskedRecord)}},
         {},
         Kind::policyDenied,
         std::string(OwnerApproval::notAskedMessage)},
        {"nobody answered the prompt in time",
         [](BrokerWorld& world, ActionRequest&) {
             world.answer = [](const ApprovalDetails&) -> bool {
                 // Here the prompt was up and went unanswered, which is recorded as denied with
                 // approvalDenied, in contrast to the row before it.
                 throw OwnerApproval::notAnsweredError();
             };
         },
         {{true, AuditDecision::denied, std::string(OwnerApproval::notAnsweredRecord)}},
         {},
         Kind::approvalDenied,
         "Nobody answered Quorvane's approval prompt in time. Nothing was done."},
        {"binding deleted while the prompt is open",
         [](BrokerWorld& world, ActionRequest&) {
             // The hook runs while the broker waits for its answer, so the document changes
             // between the first load and the check after approval. Approving with true does not
             // help: the broker must notice the change itself.
             world.answer = [&world](const ApprovalDetails&) {
                 world.store->update(
                     [](QuorvaneMetadata& document) { document.bindings.clear(); });
                 return true;
             };
         },
         {{false, AuditDecision::blocked, "Binding changed while approval was pending."}},
         {},
         Kind::policyDenied,
         "The approved binding changed before execution."},
        {"digest changed while the prompt is open",
         [](BrokerWorld& world, ActionRequest&) {
             // The binding is still there, but a record under the digest is different. The caller
             // gets the same message as for a deleted binding; only the audit text tells the two
             // apart.
             world.answer = [&world](const ApprovalDetails&) {
                 changePrincipal(world, "another-account");
                 return true;
             };
         },
         {{false, AuditDecision::blocked, "Read binding changed while approval was pending."}},
         {},
         Kind::policyDenied,
         "The approved binding changed before execution."},
        {"verification check after the decision fails",
         [](BrokerWorld& world, ActionRequest&) {
             world.answer = [&world](const ApprovalDetails&) {
                 // Past the 900 seconds a verification stays fresh without a grant.
                 world.clock->advance(std::chrono::seconds(901));
                 // The owner's yes is not enough, because freshness is checked again after the
                 // decision. The message equals that of the check before the prompt, and again no
                 // audit event is expected.
                 return true;
             };
         },
         {},
         {},
         Kind::policyDenied,
         "This connection lacks current server verification for " + rateLimit +
             ". Verify it before using the binding."},
        {"pending receipt cannot be written",
         [](BrokerWorld& world, ActionRequest&) {
             // Refuses every append. The pending receipt is the first one written, so the action
             // stops there with no receipt and no audit event.
             world.receipts->failWhen = [](const DurableReceipt&) { return true; };
         },
         {},
         {},
         Kind::storage,
         "Could not append a durable receipt."},
        {"credential read cancelled",
         [](BrokerWorld& world, ActionRequest&) {
             // The vault notes the read and then throws this. From this row up to the last but
             // one, the receipts are a pending line followed by a terminal line with the same
             // decision and text as the audit event.
             world.vault->failWith(QuorvaneError::approvalDenied());
         },
         {{true, AuditDecision::denied, "Quorvane's passphrase prompt was cancelled; nothing was sent."}},
         {{AuditDecision::pending, pending},
          {AuditDecision::denied, "Quorvane's passphrase prompt was cancelled; nothing was sent."}},
         Kind::approvalDenied,
         "The action was not approved."},
        {"credential read with a passphrase that was not accepted",
         [](BrokerWorld& world, ActionRequest&) {
             // The kind is the same as for a cancelled prompt; only the ending differs, and both
             // the recorded text and the caller's message follow it.
             world.vault->failWith(
                 QuorvaneError::approvalDenied(QuorvaneError::Ending::passphraseNotAccepted));
         },
         {{true, AuditDecision::denied,
           "Quorvane's passphrase was not accepted; nothing was sent."}},
         {{AuditDecision::pending, pending},
          {AuditDecision::denied, "Quorvane's passphrase was not accepted; nothing was sent."}},
         Kind::approvalDenied,
         "The passphrase was not accepted."},
        {"credential read at a passphrase prompt nobody answered in time",
         [](BrokerWorld& world, ActionRequest&) {
             world.vault->failWith(
                 QuorvaneError::approvalDenied(QuorvaneError::Ending::notAnsweredInTime));
         },
         {{true, AuditDecision::denied,
           "Quorvane's passphrase prompt was not answered in time; nothing was sent."}},
         {{AuditDecision::pending, pending},
          {AuditDecision::denied,
           "Quorvane's passphrase prompt was not answered in time; nothing was sent."}},
         Kind::approvalDenied,
         "Nobody answered Quorvane's passphrase prompt in time. Nothing was sent."},
        {"credential read finds no item",
         [](BrokerWorld& world, ActionRequest&) {
             // A missing item is nobody's refusal, so it is recorded as failed and not denied, and
             // its kind reaches the caller unchanged.
             world.vault->failWith(QuorvaneError::destinationNotFound());
         },
         {{true, AuditDecision::failed, "The credential could not be unlocked or used; nothing was sent."}},
         {{AuditDecision::pending, pending},
          {AuditDecision::failed, "The credential could not be unlocked or used; nothing was sent."}},
         Kind::destinationNotFound,
         ""},
        {"approval spent while the owner authenticates",
         [](BrokerWorld& world, ActionRequest&) {
             // onRead fires inside the vault read, which stands for the time the owner spends at
             // the passphrase prompt. With 61 seconds gone, the approval is one second past the
             // limit; the row that advances 60 seconds still passes.
             world.vault->onRead = [&world] { world.clock->advance(std::chrono::seconds(61)); };
         },
         {{true, AuditDecision::denied, changedAfterAuthentication}},
         {{AuditDecision::pending, pending}, {AuditDecision::denied, changedAfterAuthentication}},
         Kind::approvalDenied,
         "The approval expired before the request could go on."},
        {"binding changed while the owner authenticates",
         [](BrokerWorld& world, ActionRequest&) {
             // The same edit as in the digest row, but made after the pending receipt was written.
             // The refusal therefore also needs a terminal receipt, and the message speaks of
             // egress instead of execution.
             world.vault->onRead = [&world] { changePrincipal(world, "another-account"); };
         },
         {{true, AuditDecision::blocked, changedAfterAuthentication}},
         {{AuditDecision::pending, pending}, {AuditDecision::blocked, changedAfterAuthentication}},
         Kind::policyDenied,
         "The approved binding changed before egress."},
        {"third load fails",
         [](BrokerWorld& world, ActionRequest&) {
             // The document is intact for the earlier loads and is replaced only during the
             // credential read. The new content is valid JSON but an array, which must still end
             // as a storage error.
             world.vault->onRead = [&world] {
                 platform::files::atomicReplace(world.temp.path() / "metadata.json",
                                                platform::asBytes("[]"));
             };
         },
         {{true, AuditDecision::failed, changedAfterAuthentication}},
         {{AuditDecision::pending, pending}, {AuditDecision::failed, changedAfterAuthentication}},
         Kind::storage,
         ""},
        {"provider result unknown",
         [](BrokerWorld& world, ActionRequest&) {
             world.executor->script = [](Operation, const ProviderConnectionContext&,
                                         const VaultSecret&) -> ActionResult {
                 // A QuorvaneError from the provider keeps its own text in the audit, in the
                 // receipt and for the caller, so the advice against retrying is found in all
                 // three.
                 throw QuorvaneError::resultUnknown();
             };
         },
         {{true, AuditDecision::failed,
           "The provider result is unknown. Do not retry automatically."}},
         {{AuditDecision::pending, pending},
          {AuditDecision::failed, "The provider result is unknown. Do not retry automatically."}},
         Kind::resultUnknown,
         "The provider result is unknown. Do not retry automatically."},
        {"provider throws a foreign error",
         [](BrokerWorld& world, ActionRequest&) {
             world.executor->script = [](Operation, const ProviderConnectionContext&,
                                         const VaultSecret&) -> ActionResult {
                 // The message contains something shaped like a token. The audit and receipt must
                 // hold only the general sentence, while the exception itself passes through to
                 // the caller.
                 throw std::runtime_error("socket closed: token=abc");
             };
         },
         {{true, AuditDecision::failed, "Quorvane operation failed."}},
         {{AuditDecision::pending, pending}, {AuditDecision::failed, "Quorvane operation failed."}},
         std::nullopt,
         "foreign"},
        {"provider call returns",
         [](BrokerWorld&, ActionRequest&) {},
         {{true, AuditDecision::executed, "Rate limit read."}},
         {{AuditDecision::pending, pending}, {AuditDecision::executed, "Rate limit read."}},
         std::nullopt,
         ""},
        {"approval exactly sixty seconds old still passes",
         [](BrokerWorld& world, ActionRequest&) {
             // The limit is inclusive: exactly 60 seconds is still in time, and 61 is not.
             world.vault->onRead = [&world] { world.clock->advance(std::chrono::seconds(60)); };
         },
         {{true, AuditDecision::executed, "Rate limit read."}},
         {{AuditDecision::pending, pending}, {AuditDecision::executed, "Rate limit read."}},
         std::nullopt,
         ""},
        {"terminal receipt cannot be written",
         [](BrokerWorld& world, ActionRequest&) {
             // Lets the pending line through and refuses whatever follows, so the provider has
             // already been called when the write fails. The caller gets a storage error despite
             // the provider's success, and the lone pending line shows that the outcome was not
             // recorded.
             world.receipts->failWhen = [](const DurableReceipt& receipt) {
                 return receipt.decision != AuditDecision::pending;
             };
         },
         {},
         {{AuditDecision::pending, pending}},
         Kind::storage,
         "Could not append a durable receipt."},
    };
}

// Sorts the outcome of execute into an error, a foreign exception or a result, then checks audit,
// receipts and provider calls against the row. A failed ASSERT leaves the whole test, so the rows
// after it do not run; a failed EXPECT lets them continue.
TEST(BrokerExecuteTest, EveryEndRecordsWhatItShouldAndAnswersAsItShould) {
    for (const auto& end : endCases()) {
        SCOPED_TRACE(end.name);
        BrokerWorld world;
        ActionRequest request = world.request();
        // Must come before broker(), which reads the stored document to record verifications and
        // should find the arranged one.
        end.arrange(world, request);
        // Declared after the world so that it is destroyed first: its approval callback points
        // back into the world.
        auto broker = world.broker();

        bool threwForeign = false;
        std::optional<QuorvaneError> error;
        std::optional<ActionResult> result;
        try {
            result = broker->execute(request);
        } catch (const QuorvaneError& thrown) {
            error = thrown;
        } catch (const std::runtime_error&) {
            // Only the fact that such an exception came out is kept; its text is not compared.
            threwForeign = true;
        }
        if (end.errorKind) {
            // Has to be fatal, because the next line dereferences the error.
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), *end.errorKind);
            if (!end.errorText.empty()) {
                EXPECT_EQ(error->errorDescription(), end.errorText);
            }
        } else if (end.errorText == "foreign") {
            EXPECT_TRUE(threwForeign) << "the provider's own error reaches the caller";
        } else {
            // If a QuorvaneError came out instead, its description is printed with the failure.
            ASSERT_TRUE(result.has_value()) << (error ? error->errorDescription() : "");
            EXPECT_EQ(result->summary, "Rate limit read.");
        }

        const auto events = world.audit->events();
        // Equal sizes are needed before the loop, which uses one index for both lists.
        ASSERT_EQ(events.size(), end.audit.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i].decision, end.audit[i].decision);
            EXPECT_EQ(events[i].result, end.audit[i].text);
            EXPECT_EQ(events[i].connectionID.has_value(), end.audit[i].withConnection);
            if (events[i].connectionID) {
                EXPECT_EQ(*events[i].connectionID, world.connectionID);
            }
            // Compared with the request and not with rateLimit, because two audited rows ask for
            // another operation.
            EXPECT_EQ(events[i].operation, request.operation.rawValue());
            EXPECT_EQ(events[i].projectID, world.projectID);
        }

        const auto lines = world.receipts->lines();
        ASSERT_EQ(lines.size(), end.receipts.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lines[i].decision, end.receipts[i].first);
            EXPECT_EQ(lines[i].result, end.receipts[i].second);
            // The receipts of one action share a correlation ID, which is what links a terminal
            // line to its pending line.
            EXPECT_EQ(lines[i].correlationID, lines[0].correlationID);
            EXPECT_FALSE(lines[i].vaultItemID.has_value());
            // These actions are approved at the prompt and not through a grant.
            EXPECT_FALSE(lines[i].grantID.has_value());
            EXPECT_EQ(lines[i].bindingID, world.bindingID);
            // Rows with another operation end before any receipt, so the fixed name holds for all
            // lines seen here.
            EXPECT_EQ(lines[i].operation, rateLimit);
        }
        // The provider is told the action ended exactly when it was called.
        EXPECT_EQ(world.executor->settled().size(), world.executor->contexts().size());
        // A provider call implies a pending receipt written before it, so lines[0] exists here.
        // One ID must run through the receipt, the context given to the provider and the settled
        // notice.
        if (!world.executor->contexts().empty()) {
            EXPECT_EQ(world.executor->settled()[0], lines[0].correlationID);
            EXPECT_EQ(world.executor->contexts()[0].approvedActionID, lines[0].correlationID);
        }
    }
}

// Sends the same request twice. An earlier approval must not carry over, so two prompts and two
// vault reads are expected.
TEST(BrokerExecuteTest, TheOwnerSeesTheActionAndEveryReadAsksAgain) {
    BrokerWorld world;
    auto broker = world.broker();
    broker->execute(world.request());
    broker->execute(world.request());
    ASSERT_EQ(world.approvals.size(), 2u);
    // A reference into the approvals vector; it stays valid because execute is not called again in
    // this test.
    const ApprovalDetails& details = world.approvals[0];
    EXPECT_EQ(details.project, "Website");
    EXPECT_EQ(details.environment, "Production");
    EXPECT_EQ(details.provider, "GitHub");
    EXPECT_EQ(details.connection, "octo-org");
    EXPECT_EQ(details.operation, rateLimit);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the reason open.
    EXPECT_EQ(details.reason.rfind(
                  "MCP actions require fresh approval and the protected credential will be used "
                  "only for this fixed provider operation. ",
                  0),
              0u);
    const auto reads = world.vault->reads();
    ASSERT_EQ(reads.size(), 2u);
    // One fact a line, the action first and the credential as the broker recorded it.
    EXPECT_EQ(reads[0].prompt, "Approve github.rate_limit\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\n" +
                                   world.credentialLines(BrokerWorld::account, "GitHub"));
    EXPECT_FALSE(reads[0].reusedAuthentication);
    // The provider context comes from the records checked last before egress.
    const auto contexts = world.executor->contexts();
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_EQ(contexts[0].connectionID, world.connectionID);
    // The seeded connection sets neither region nor tenant and no grant is in use, so these three
    // stay absent.
    EXPECT_FALSE(contexts[0].region.has_value());
    EXPECT_FALSE(contexts[0].tenant.has_value());
    EXPECT_FALSE(contexts[0].grantExpiry.has_value());
}

// Audit writing is best effort: the append throws, yet the result and both receipts, pending and
// executed, are unaffected. A failing receipt, by contrast, turns the action into an error.
TEST(BrokerExecuteTest, AFailingAuditStoreChangesNothingAboutTheAction) {
    BrokerWorld world;
    world.audit->failing = true;
    auto broker = world.broker();
    EXPECT_EQ(broker->execute(world.request()).summary, "Rate limit read.");
    EXPECT_EQ(world.receipts->lines().size(), 2u);
}

// Any kind of QuorvaneError satisfies this test. What matters is that the refusal comes before the
// prompt and leaves no audit event or receipt.
TEST(BrokerExecuteTest, AResourceOperationNeverReachesTheReadPath) {
    BrokerWorld world;
    auto broker = world.broker();
    ActionRequest request = world.request(Operation::githubActionsSecretNameList);
    EXPECT_THROW(broker->execute(request), QuorvaneError);
    EXPECT_TRUE(world.approvals.empty());
    EXPECT_TRUE(world.audit->events().empty());
    EXPECT_TRUE(world.receipts->lines().empty());
}

}  // namespace broker_execute_tests
}  // namespace quorvane
