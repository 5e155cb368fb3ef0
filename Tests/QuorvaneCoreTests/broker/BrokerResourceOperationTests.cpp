/*
 * Runs provider resource operations through a broker over a scripted Cloudflare world and checks
 * what each request leaves behind: the answer or error, approval sheets, audit events, durable
 * receipts, ledger keys and provider calls. A test arranges the world's metadata or doubles,
 * builds a broker from it and executes requests; hooks on the approval answer, the vault read and
 * the provider script change the world in the middle of an execute. The order these hooks expose
 * is admission, approval, a check for changes, the pending receipt, the vault read, a second
 * check, the provider call and the final receipt. Where an action stops in that order decides
 * which traces exist and whether its idempotency key stays taken.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCore/agents/AgentOrigin.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ResourceMutationKeys.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationDisclosure.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerResourceFixtures.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace broker_resource_operation_tests {

using namespace std::chrono_literals;
using brokertest::CloudflareWorld;
using Kind = QuorvaneError::Kind;
using brokertest::auditTrail;
using brokertest::receiptTrail;
using brokertest::Trail;

// Literal wire names, so expected receipts, audit text and prompts are compared with fixed strings
// and not with whatever the operation's rawValue() returns.
const std::string createWire = "cloudflare.dns_record.create";
const std::string listWire = "cloudflare.dns_record.list";

// An argument set with no resource id, no fields and the delete confirmation off. It is a neutral
// base on which a case can set the one member it wants refused.
ResourceMutationArguments noArguments() {
    return ResourceMutationArguments(std::nullopt, {}, false, std::nullopt, std::nullopt);
}

// Both settings name the same record. With `confirm` false the broker only answers with a preview;
// with true the delete goes on to the approval sheet.
ResourceMutationArguments deleteArguments(bool confirm) {
    return ResourceMutationArguments(CloudflareWorld::recordID, {}, confirm, std::nullopt,
                                     std::nullopt);
}

// --- Admission and resolution ---------------------------------------------------------------

TEST(BrokerResourceOperationTest, WithoutAnExecutorEveryResourceOperationIsRefusedFirst) {
    // `compose` is the hook that hands the broker its extra collaborators. It has to be cleared
    // before broker() is called, so that the broker is built without a resource executor.
    CloudflareWorld world;
    world.compose = nullptr;
    auto broker = world.broker();
    for (const ActionRequest& request :
         {world.resourceRequest(Operation::cloudflareDNSRecordList, std::nullopt),
          world.createRecord()}) {
        // A read and a keyed create get the same error, so the missing executor is noticed before
        // anything particular to the request is considered.
        EXPECT_EQ(testing::errorOf([&] { broker->execute(request); }),
                  QuorvaneError::unsupported(
                      "Provider resource operations are unavailable in this build."));
    }
    // Checked after both requests: this refusal leaves no audit event at all, unlike the scope
    // refusals in the next test.
    EXPECT_TRUE(world.audit->events().empty());
}

// Each case arranges a request that must be turned away before anyone is asked. The shared loop
// then proves that no sheet, receipt or provider call came of it, and that the audit holds either
// the one expected event or none.
TEST(BrokerResourceOperationTest, RefusalsBeforeTheDecision) {
    struct Case {
        std::string name;
        std::function<ActionRequest(CloudflareWorld&)> arrange;
        QuorvaneError error;
        // The one blocked audit event, without a connection, when there is one.
        std::optional<std::string> audit;
    };
    // Five different causes below share this answer and the audit sentence after it. The agent
    // therefore can't tell from the refusal whether the scope, the allowed operations, the
    // credential or the environment was at fault.
    const std::string scopeRefusal =
        "This resource operation is not permitted by the selected binding and scope.";
    const std::string scopeAudit = "No permitted bound resource scope for this operation.";
    // Applies one change to the stored document and then returns a plain list request. The request
    // itself is valid, so the changed document is the only thing that can cause the refusal.
    const auto rescope = [](CloudflareWorld& world, auto change) {
        world.changeWorld([&](QuorvaneMetadata& document) { change(document, world); });
        return world.resourceRequest(Operation::cloudflareDNSRecordList, std::nullopt);
    };
    const std::vector<Case> cases = {
        {"create without an idempotency key",
         [](CloudflareWorld& world) {
             // createRecord() supplies the key create-www-1, which at 12 characters fits the 8 to
             // 64 range. Removing it from an otherwise good request makes the key the sole reason
             // for the refusal, and this one writes no audit event.
             ActionRequest request = world.createRecord();
             request.resourceMutation->idempotencyKey.reset();
             return request;
         },
         QuorvaneError::invalidInput(
             createWire +
             " requires an idempotency key: a string of 8\u201364 letters, digits, `_` or `-`, "
             "chosen once per intended change and repeated exactly on a retry."),
         std::nullopt},
        {"confirmation flag on a list",
         [](CloudflareWorld& world) {
             // The flag is refused even though a list has nothing to delete; it is not quietly
             // ignored. The agent reads the specific reason while the audit keeps a general
             // sentence.
             ResourceMutationArguments arguments = noArguments();
             arguments.confirmDelete = true;
             return world.resourceRequest(Operation::cloudflareDNSRecordList, arguments);
         },
         QuorvaneError::invalidInput("Only a delete takes a confirmation flag."),
         "The resource request did not validate."},
        {"binding without a scope",
         [&](CloudflareWorld& world) {
             return rescope(world, [](QuorvaneMetadata& document, CloudflareWorld& w) {
                 w.zoneBinding(document).resourceScope.reset();
             });
         },
         QuorvaneError::policyDenied(scopeRefusal), scopeAudit},
        {"scope of the wrong kind",
         [&](CloudflareWorld& world) {
             return rescope(world, [](QuorvaneMetadata& document, CloudflareWorld& w) {
                 // The account scope is filled in with an id and a label, so it is refused for its
                 // kind and not for being incomplete: a DNS record operation needs a zone scope.
                 ProviderResourceScope account;
                 account.kind = ProviderResourceScopeKind::cloudflareAccount;
                 account.accountID = CloudflareWorld::accountID;
                 account.label = "Main account";
                 w.zoneBinding(document).resourceScope = account;
             });
         },
         QuorvaneError::policyDenied(scopeRefusal), scopeAudit},
        {"operation not allowed",
         [&](CloudflareWorld& world) {
             return rescope(world, [](QuorvaneMetadata& document, CloudflareWorld& w) {
                 // The binding keeps its right to create, and the request is a list. Being allowed
                 // to write does not imply being allowed to read.
                 w.zoneBinding(document).allowedOperations = {Operation::cloudflareDNSRecordCreate};
             });
         },
         QuorvaneError::policyDenied(scopeRefusal), scopeAudit},
        {"credential reserved for deletion",
         [&](CloudflareWorld& world) {
             return rescope(world, [](QuorvaneMetadata& document, CloudflareWorld& w) {
                 // The reservation names the item, account and version behind the connection's
                 // credential. The binding is left untouched, so a pending deletion of the
                 // credential is enough to stop actions that would use it.
                 document.vaultItemDeletionReservations.push_back(
                     {UUID::random(), w.cloudflareItemID, CloudflareWorld::cloudflareAccount,
                      w.cloudflareVersion, brokertest::fixedTime()});
             });
         },
         QuorvaneError::policyDenied(scopeRefusal), scopeAudit},
        {"environment of another project",
         [&](CloudflareWorld& world) {
             return rescope(world, [](QuorvaneMetadata& document, CloudflareWorld&) {
                 // Moving the environment under a random project breaks the link between the
                 // binding's project and its environment, while both ids still exist in the
                 // binding.
                 document.environments[0].projectID = UUID::random();
             });
         },
         QuorvaneError::policyDenied(scopeRefusal), scopeAudit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, because `arrange` rewrites the stored document. The request
        // is arranged before the broker is built, so the broker starts from the changed state.
        CloudflareWorld world;
        const ActionRequest request = c.arrange(world);
        auto broker = world.broker();
        EXPECT_EQ(testing::errorOf([&] { broker->execute(request); }), c.error);
        const Trail audit = auditTrail(world, request.operation.rawValue());
        if (c.audit) {
            EXPECT_EQ(audit, (Trail{{AuditDecision::blocked, *c.audit}}));
            // The event names no connection, because these refusals come before the request is
            // tied to one. Compare the declined approval further down, whose event does carry the
            // connection's id.
            EXPECT_FALSE(world.audit->events().back().connectionID);
        } else {
            EXPECT_TRUE(audit.empty());
        }
        EXPECT_TRUE(world.approvals.empty());
        EXPECT_TRUE(world.receipts->lines().empty());
        EXPECT_TRUE(world.resources->calls().empty());
    }
}

TEST(BrokerResourceOperationTest, AnUnconfirmedDeleteOnlyPreviewsWithoutAskingAnyone) {
    // A delete without confirmation is answered from the request and the stored metadata alone.
    // The id is echoed back so that the agent can repeat the call with exactly the same one.
    CloudflareWorld world;
    // Even a stale verification does not stop a preview: nothing is decided or sent.
    world.clock->advance(2h);
    auto broker = world.broker();
    const ActionResult result = broker->execute(
        world.resourceRequest(Operation::cloudflareDNSRecordDelete, deleteArguments(false)));
    EXPECT_EQ(result.summary,
              "Nothing was deleted. Call cloudflare.dns_record.delete again with the same "
              "resource_id and confirm: true to remove it; the approval sheet will name that "
              "exact id.");
    EXPECT_EQ(result.fields.at("confirmation_required"), "true");
    EXPECT_EQ(result.fields.at("resource_id"), CloudflareWorld::recordID);
    // The preview places the record in its zone, project and environment, using the names kept in
    // the metadata; no provider lookup is needed for it.
    EXPECT_EQ(result.fields.at("preview"), std::string("DNS record ") + CloudflareWorld::recordID +
                                               " on zone example.com in Website / Production.");
    // The preview ends before the approval, the vault read and the pending receipt. Its single
    // trace is an audit event marked pending, not approved, since nobody has decided anything.
    EXPECT_TRUE(world.approvals.empty());
    EXPECT_TRUE(world.vault->reads().empty());
    EXPECT_TRUE(world.receipts->lines().empty());
    EXPECT_EQ(auditTrail(world, "cloudflare.dns_record.delete"),
              (Trail{{AuditDecision::pending,
                      "Delete preview only; nothing was removed and no provider request was "
                      "sent."}}));
}

// --- The approval sheet ---------------------------------------------------------------------

TEST(BrokerResourceOperationTest, TheSheetShowsWhatTheAgentSentQuoted) {
    CloudflareWorld world;
    auto broker = world.broker();
    // A content value the field rules accept that, shown as sent, would read as one more
    // field of the sheet.
    broker->execute(world.createRecord("create-www-1", "192.0.2.10, name evil.example"));
    ASSERT_EQ(world.approvals.size(), 1u);
    // This reference and the `disclosure` pointer taken from it look into world.approvals. Read
    // them only before the next execute, which adds a sheet and may move the elements.
    const ApprovalDetails& sheet = world.approvals[0];
    const ResourceOperationDisclosure* disclosure = sheet.resourceOperation();
    ASSERT_NE(disclosure, nullptr);
    // The quotes close after evil.example, so the comma and the word name inside them stay part of
    // the content value. The real name field follows with its own quotes.
    EXPECT_EQ(disclosure->actionLine,
              "Create a new dns record: content \"192.0.2.10, name evil.example\", name \"www\", "
              "record_type \"A\", ttl \"300\".");
    EXPECT_EQ(disclosure->resourceLine,
              "DNS record on zone example.com (zone 0123456789abcdef0123456789abcdef)");
    EXPECT_EQ(disclosure->productionWarning,
              "WARNING: this environment is production. This change takes effect on live "
              "traffic.");
    EXPECT_TRUE(disclosure->idempotencyNote);
    EXPECT_FALSE(disclosure->valueDisclosure);
    EXPECT_EQ(sheet.project, "Website");
    EXPECT_EQ(sheet.environment, "Production");
    EXPECT_EQ(sheet.provider, "Cloudflare");
    EXPECT_EQ(sheet.connection, "Cloudflare main");
    EXPECT_EQ(sheet.operation, createWire);
    // The reason is the disclosure flattened into one string: resource, action and safety line in
    // that order, then the identity the provider confirmed. A change to any of the three lines
    // shows up here too.
    EXPECT_EQ(sheet.reason,
              disclosure->resourceLine + ". " + disclosure->actionLine + " " +
                  disclosure->safetyLine +
                  " Provider evidence: owner@example.com. Local connection labels are not "
                  "identity.");

    // An update names the exact id, quoted; without fields it ends right after it.
    broker->execute(
        world.resourceRequest(Operation::cloudflareDNSRecordUpdate,
                              ResourceMutationArguments(CloudflareWorld::recordID,
                                                        {{ResourceFieldKey::recordType, "A"},
                                                         {ResourceFieldKey::name, "www"},
                                                         {ResourceFieldKey::content, "192.0.2.11"}},
                                                        false, std::nullopt, std::nullopt)));
    broker->execute(
        world.resourceRequest(Operation::cloudflareDNSRecordDelete, deleteArguments(true)));
    // Three executes give three sheets: approving the create does not carry over to the update or
    // to the delete that follow it in the same broker.
    ASSERT_EQ(world.approvals.size(), 3u);
    // The request gave record_type, name and content, and the line lists content, name and
    // record_type. The sheet's order therefore does not depend on the order in which the agent
    // sent the fields.
    EXPECT_EQ(world.approvals[1].resourceOperation()->actionLine,
              std::string("Update the existing dns record \"") + CloudflareWorld::recordID +
                  "\" to content \"192.0.2.11\", name \"www\", record_type \"A\".");
    EXPECT_EQ(world.approvals[2].resourceOperation()->actionLine,
              std::string("Delete the dns record whose id is exactly \"") +
                  CloudflareWorld::recordID + "\".");
    EXPECT_EQ(world.approvals[2].resourceOperation()->safetyLine,
              ResourceOperationDisclosure::deleteSafetySentence);
}

// Quotes and backslashes are escaped with a backslash. Line breaks, direction controls, separators
// and invalid bytes each become one U+FFFD, written here as EF BF BD, while ordinary letters
// outside ASCII pass unchanged.
TEST(BrokerResourceOperationTest, QuotingReplacesEveryCharacterThatCouldForgeALine) {
    struct Case {
        std::string sent;
        std::string shown;
    };
    // Some literals are split because a C++ hex escape takes in every hex digit that follows it:
    // \xAE directly before cba would be read as one oversized escape. Replacement goes by
    // character, not by byte, so the three bytes E2 80 AE become a single U+FFFD.
    const Case cases[] = {
        {"www", "\"www\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines", "\"two\xEF\xBF\xBDlines\""},
        {"abc\xE2\x80\xAE"
         "cba",
         "\"abc\xEF\xBF\xBD"
         "cba\""},                                           // right-to-left override
        {"iso\xE2\x81\xA6late", "\"iso\xEF\xBF\xBDlate\""},  // left-to-right isolate
        {"para\xE2\x80\xA9"
         "graph",
         "\"para\xEF\xBF\xBDgraph\""},  // paragraph separator
        {"bad\xFF"
         "byte",
         "\"bad\xEF\xBF\xBD"
         "byte\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResourceOperationDisclosure::sheetQuoted(c.sent), c.shown) << c.sent;
    }
}

// --- The decision and the checks after it -------------------------------------------------------

TEST(BrokerResourceOperationTest, TheOwnerDecliningOrAChangedScopeStopsBeforeAnyReceipt) {
    {
        CloudflareWorld world;
        // The owner says no. The action ends with a denied audit event and without a receipt,
        // because the pending receipt is written only after an approval.
        world.answer = [](const ApprovalDetails&) { return false; };
        auto broker = world.broker();
        EXPECT_EQ(testing::errorOf([&] { broker->execute(world.createRecord()); }),
                  QuorvaneError::approvalDenied());
        EXPECT_EQ(auditTrail(world, createWire),
                  (Trail{{AuditDecision::denied, "Human denied " + createWire + "."}}));
        // By the time the owner is asked, the connection has been resolved, so the event can name
        // it.
        EXPECT_EQ(world.audit->events().back().connectionID, world.cloudflareConnectionID);
        EXPECT_TRUE(world.receipts->lines().empty());
    }
    {
        CloudflareWorld world;
        // The answer callback runs while the approval is pending, and changes the scope before it
        // says yes. Only the label differs and the zone id is the same, yet the action is blocked:
        // what runs must match the whole scope the owner was shown.
        world.answer = [&world](const ApprovalDetails&) {
            world.changeWorld([&](QuorvaneMetadata& document) {
                world.zoneBinding(document).resourceScope->label = "other.example";
            });
            return true;
        };
        auto broker = world.broker();
        EXPECT_EQ(
            testing::errorOf([&] { broker->execute(world.createRecord()); }),
            QuorvaneError::policyDenied("The approved resource request changed before execution."));
        EXPECT_EQ(auditTrail(world, createWire),
                  (Trail{{AuditDecision::blocked,
                          "The resource binding or scope changed while approval was pending."}}));
        // The comparison with the approved request comes before the pending receipt, so a change
        // at this point leaves an audit event but no receipt.
        EXPECT_TRUE(world.receipts->lines().empty());
        EXPECT_TRUE(world.resources->calls().empty());
    }
}

// --- Outcomes ----------------------------------------------------------------------------------

struct OutcomeCase {
    std::string name;
    // Installs a failure or a hook in the world's doubles. It runs before the broker is built, and
    // the hook itself fires later, inside execute().
    std::function<void(CloudflareWorld&)> arrange;
    // The receipts after the pending one.
    Trail terminal;
    // The complete audit trail of the create. It holds only the ending: the pending step is
    // recorded among the receipts and not here.
    Trail audit;
    // Empty when execute() is expected to return a result instead of throwing.
    std::optional<QuorvaneError> error;
    // Whether the ledger still holds the key's row afterwards, and with a result.
    bool keyKept;
    // Only meaningful when keyKept is true; with no row left in the ledger the test does not look
    // at it.
    bool keyResolved;
};

// One row for each way an approved create can end. The key stays in the ledger when the provider
// acted or may have acted, and is gone when the change surely did not happen: the owner cancelled,
// the approval lapsed, the scope changed, the provider refused, or the pending receipt could not
// be written.
std::vector<OutcomeCase> outcomeCases() {
    const std::string pending = "Approved " + createWire + " pending.";
    // Receipts and audit use this sentence for two endings. The decision tells them apart: an
    // approval that ran out of time is denied, and a changed scope is blocked.
    const std::string lapsed =
        "Resource authorization changed or expired after Quorvane's passphrase was accepted.";
    return {
        {"provider result",
         [](CloudflareWorld&) {},
         {{AuditDecision::executed, "Created the DNS record www."}},
         {{AuditDecision::executed, "Created the DNS record www."}},
         std::nullopt,
         true,
         true},
        {"owner cancels the OS prompt",
         [](CloudflareWorld& world) { world.vault->failWith(QuorvaneError::approvalDenied()); },
         {{AuditDecision::denied, "The action was not approved."}},
         {{AuditDecision::denied, "The action was not approved."}},
         QuorvaneError::approvalDenied(),
         false,
         false},
        {"OS prompt answered 61 seconds after the approval",
         [](CloudflareWorld& world) {
             // Advancing the clock inside the vault read makes the passphrase arrive 61 seconds
             // after the approval. That is past the 60-second limit, so the credential is not used
             // even though the owner supplied it.
             world.vault->onRead = [&world] { world.clock->advance(61s); };
         },
         {{AuditDecision::denied, lapsed}},
         {{AuditDecision::denied, lapsed}},
         QuorvaneError::approvalDenied(QuorvaneError::Ending::approvalLapsed),
         false,
         false},
        {"OS prompt answered exactly 60 seconds after the approval",
         [](CloudflareWorld& world) {
             // The limit is inclusive: an age of exactly 60 seconds still executes, while the 61
             // seconds of the case above do not. Together the two cases pin the boundary.
             world.vault->onRead = [&world] { world.clock->advance(60s); };
         },
         {{AuditDecision::executed, "Created the DNS record www."}},
         {{AuditDecision::executed, "Created the DNS record www."}},
         std::nullopt,
         true,
         true},
        {"scope changed while the OS prompt is open",
         [](CloudflareWorld& world) {
             // The change lands after the pending receipt was written, so the second check must
             // close that receipt with a blocked one. Here too a new label alone is enough.
             world.vault->onRead = [&world] {
                 world.changeWorld([&](QuorvaneMetadata& document) {
                     world.zoneBinding(document).resourceScope->label = "moved.example";
                 });
             };
         },
         {{AuditDecision::blocked, lapsed}},
         {{AuditDecision::blocked, lapsed}},
         QuorvaneError::policyDenied("The approved resource request changed before egress."),
         false,
         false},
        {"provider result unknown",
         [](CloudflareWorld& world) {
             // The provider was called and its answer is unknown, so the record may exist. The row
             // is kept without a result, which is what keeps a retry under the same key from being
             // sent.
             world.resources->script =
                 [](Operation, const ProviderResourceScope&,
                    const ResourceMutationArguments&) -> ResourceOperationResult {
                 throw QuorvaneError::resultUnknown();
             };
         },
         {{AuditDecision::resultUnknown,
           createWire + " result unknown; no automatic retry was performed."}},
         {{AuditDecision::resultUnknown,
           createWire + " result unknown; no automatic retry was performed."}},
         QuorvaneError::resultUnknown(),
         true,
         false},
        {"provider refuses",
         [](CloudflareWorld& world) {
             // A definite refusal means that nothing changed, so the ending is failed rather than
             // unknown and the key's row is removed.
             world.resources->script =
                 [](Operation, const ProviderResourceScope&,
                    const ResourceMutationArguments&) -> ResourceOperationResult {
                 throw QuorvaneError::authenticationFailed();
             };
         },
         {{AuditDecision::failed, QuorvaneError::authenticationFailed().errorDescription()}},
         {{AuditDecision::failed, QuorvaneError::authenticationFailed().errorDescription()}},
         QuorvaneError::authenticationFailed(),
         false,
         false},
        {"final receipt lost",
         [](CloudflareWorld& world) {
             // Only the executed receipt fails to append. The pending one is already written, and
             // the fallback receipt passes this predicate because its decision is resultUnknown.
             // The agent is told the result is unknown, although the ledger row does hold the
             // provider's result.
             world.receipts->failWhen = [](const DurableReceipt& receipt) {
                 return receipt.decision == AuditDecision::executed;
             };
         },
         {{AuditDecision::resultUnknown,
           "Provider accepted a change but final receipt persistence failed; do not retry "
           "automatically."}},
         {{AuditDecision::resultUnknown,
           "Provider change may have completed; final receipt persistence failed."}},
         QuorvaneError::resultUnknown(),
         true,
         true},
        {"pending receipt not written",
         [](CloudflareWorld& world) {
             // Every append fails, starting with the pending receipt. Without that first record
             // the action may not go on, so there is no audit event, no ledger row and only the
             // storage error.
             world.receipts->failWhen = [](const DurableReceipt&) { return true; };
         },
         {},
         {},
         QuorvaneError::storage("Could not append a durable receipt."),
         false,
         false},
    };
}

TEST(BrokerResourceOperationTest, EachOutcomeHasItsReceiptsAuditAndAnswer) {
    for (const auto& c : outcomeCases()) {
        SCOPED_TRACE(c.name);
        CloudflareWorld world;
        c.arrange(world);
        auto broker = world.broker();
        std::optional<ActionResult> result;
        const auto error =
            testing::optionalErrorOf([&] { result = broker->execute(world.createRecord()); });
        EXPECT_EQ(error, c.error);

        Trail expected;
        // The case is recognised by its name. Renaming it in outcomeCases() without changing this
        // line would make the test expect a pending receipt that was never written.
        if (c.name != "pending receipt not written") {
            expected.emplace_back(AuditDecision::pending, "Approved " + createWire + " pending.");
        }
        expected.insert(expected.end(), c.terminal.begin(), c.terminal.end());
        EXPECT_EQ(receiptTrail(world), expected);
        EXPECT_EQ(auditTrail(world, createWire), c.audit);
        const auto lines = world.receipts->lines();
        // The receipts of one execute share a correlation id, which ties the pending line to its
        // ending. They name the binding, and no grant, because here the owner approved on the
        // sheet. When no receipt was written the loop does not run, so front() is not reached.
        for (const auto& line : lines) {
            EXPECT_EQ(line.correlationID, lines.front().correlationID);
            EXPECT_EQ(line.bindingID, world.zoneBindingID);
            EXPECT_FALSE(line.grantID);
            EXPECT_FALSE(line.vaultItemID);
        }
        // Loaded again from the store, so this is the ledger as persisted. The size is checked
        // first, and keys[0] is read only if a row exists.
        const auto keys = world.store->load().resourceMutationKeys;
        EXPECT_EQ(keys.size(), c.keyKept ? 1u : 0u);
        if (!keys.empty()) {
            EXPECT_EQ(keys[0].isUnresolved(), !c.keyResolved);
        }
        // The world's managing token contains a CANARY marker, so the token leaking into an audit
        // result would be caught here.
        for (const auto& event : world.audit->events()) {
            brokertest::expectNoCanary("an audit event", event.result);
        }
    }
}

TEST(BrokerResourceOperationTest, AKeyAnswersRetriesWithoutASecondDispatch) {
    CloudflareWorld world;
    auto broker = world.broker();
    const ActionResult first = broker->execute(world.createRecord());
    EXPECT_EQ(first.summary, "Created the DNS record www.");
    ASSERT_EQ(world.resources->calls().size(), 1u);
    // The provider double receives the managing token itself, read from the vault for this one
    // dispatch.
    EXPECT_EQ(world.resources->calls()[0].credential, CloudflareWorld::managingToken);
    // The OS prompt repeats the operation, zone, project and environment, so the owner sees the
    // same target when entering the passphrase as on the sheet. The names of the project and the
    // environment stand in typographic quotes.
    EXPECT_EQ(world.vault->reads().back().prompt,
              "Approve cloudflare.dns_record.create\nOn: zone example.com (zone "
              "0123456789abcdef0123456789abcdef)\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\n" +
                  world.credentialLines(world.vault->reads().back().account, "Cloudflare"));

    // The same request again: answered from the ledger, no prompt, nothing sent.
    const auto readsBefore = world.vault->reads().size();
    const ActionResult again = broker->execute(world.createRecord());
    // The replay wraps the stored effect between a sentence naming the key and one saying that
    // nothing was sent, so the agent can't take it for a second create.
    EXPECT_EQ(again.summary,
              "Already done under idempotency key create-www-1. Created the DNS record www. "
              "Nothing was sent to the provider.");
    EXPECT_EQ(again.fields.at("resource_id"), CloudflareWorld::recordID);
    // The ledger's answer carries the resource id but no count.
    EXPECT_FALSE(again.fields.contains("count"));
    EXPECT_EQ(world.vault->reads().size(), readsBefore);
    EXPECT_EQ(world.resources->calls().size(), 1u);
    // A replay gets its own receipt, marked executed and bearing the record's id, although the
    // provider was not called again.
    EXPECT_EQ(world.receipts->lines().back().decision, AuditDecision::executed);
    EXPECT_EQ(world.receipts->lines().back().resourceID, CloudflareWorld::recordID);

    // The same key for another record is refused, the long text to the agent, the short
    // one in the receipt.
    EXPECT_EQ(testing::errorOf(
                  [&] { broker->execute(world.createRecord("create-www-1", "192.0.2.99")); }),
              QuorvaneError::invalidInput(
                  "That idempotency key was already used for a different request. Use a new "
                  "key, or repeat the original request exactly."));
    EXPECT_EQ(world.receipts->lines().back().decision, AuditDecision::blocked);
    EXPECT_EQ(world.receipts->lines().back().result,
              "That idempotency key was already used for a different request.");
    EXPECT_EQ(world.resources->calls().size(), 1u);
}

TEST(BrokerResourceOperationTest, AKeyWhoseDispatchHasNoKnownResultStaysBlocked) {
    CloudflareWorld world;
    world.resources->script = [](Operation, const ProviderResourceScope&,
                                 const ResourceMutationArguments&) -> ResourceOperationResult {
        throw QuorvaneError::resultUnknown();
    };
    auto broker = world.broker();
    EXPECT_EQ(testing::errorOf([&] { broker->execute(world.createRecord()); }),
              QuorvaneError::resultUnknown());
    // The default script would let a dispatch succeed. If a retry slipped through, it would
    // therefore show as a success and as a second provider call.
    world.resources->script = nullptr;
    // Its row stays however old it is, and when the clock has stepped back behind it: the
    // retry still sends nothing.
    for (auto age : {std::chrono::hours(24 * 9), -std::chrono::hours(24 * 30)}) {
        // The ages put the row nine days in the past and, since subtracting a negative age adds
        // it, 30 days ahead of the clock. Neither an expiry by age nor a date in the future may
        // free an unresolved key.
        world.changeWorld([&](QuorvaneMetadata& document) {
            document.resourceMutationKeys.at(0).at = world.clock->now() - age;
        });
        EXPECT_EQ(testing::errorOf([&] { broker->execute(world.createRecord()); }),
                  QuorvaneError::resultUnknown());
        EXPECT_EQ(world.receipts->lines().back().result,
                  "An earlier dispatch under idempotency key create-www-1 has no known result. "
                  "Nothing was sent.");
        // The first dispatch never returned an id, so the receipt has none to give.
        EXPECT_FALSE(world.receipts->lines().back().resourceID);
    }
    // Three executes and one call: only the first reached the provider.
    EXPECT_EQ(world.resources->calls().size(), 1u);
}

TEST(BrokerResourceOperationTest, ARepeatedKeyWhileTheFirstIsAtTheProviderIsRefused) {
    CloudflareWorld world;
    // Two brokers built from one world work on the same stored document. The second has no memory
    // of the first one's request, so what stops it must be the key's row in the ledger, written
    // before the provider is called.
    auto first = world.broker();
    auto second = world.broker();
    std::optional<QuorvaneError> concurrent;
    world.resources->script = [&](Operation operation, const ProviderResourceScope&,
                                  const ResourceMutationArguments&) {
        world.resources->script = nullptr;
        // Another broker of the same document retries while this one waits.
        concurrent = testing::optionalErrorOf([&] { second->execute(world.createRecord()); });
        return brokertest::resourceResult(operation, "Created the DNS record www.");
    };
    EXPECT_EQ(first->execute(world.createRecord()).summary, "Created the DNS record www.");
    // The retry finds the row without a result and is told the result is unknown, while the first
    // broker still finishes normally with the provider's answer.
    EXPECT_EQ(concurrent, QuorvaneError::resultUnknown());
    EXPECT_EQ(world.resources->calls().size(), 1u);
}

TEST(BrokerResourceOperationTest, AReadWithoutAKeyRunsEveryTimeAndAFailedOneIsARefusal) {
    CloudflareWorld world;
    world.resources->script = [](Operation operation, const ProviderResourceScope&,
                                 const ResourceMutationArguments&) {
        ResourceOperationResult result =
            brokertest::resourceResult(operation, "Listed 1 DNS record.");
        result.count = 1;
        // The item's id and label come back to the agent as the `ids` and `labels` fields checked
        // below.
        result.items = {{"r1", "www.example.com", {}}};
        return result;
    };
    auto broker = world.broker();
    const ActionRequest list =
        world.resourceRequest(Operation::cloudflareDNSRecordList, std::nullopt);
    EXPECT_EQ(broker->execute(list).fields.at("ids"), "r1");
    EXPECT_EQ(broker->execute(list).fields.at("labels"), "www.example.com");
    // Without a key nothing is stored or replayed, so both lists reach the provider and the ledger
    // stays empty.
    EXPECT_EQ(world.resources->calls().size(), 2u);
    EXPECT_TRUE(world.store->load().resourceMutationKeys.empty());

    // A read changes nothing, so an unavailable provider is reported as just that and receipted as
    // failed, not as an unknown result.
    world.resources->script = [](Operation, const ProviderResourceScope&,
                                 const ResourceMutationArguments&) -> ResourceOperationResult {
        throw QuorvaneError::upstreamUnavailable();
    };
    EXPECT_EQ(testing::errorOf([&] { broker->execute(list); }),
              QuorvaneError::upstreamUnavailable());
    EXPECT_EQ(world.receipts->lines().back().decision, AuditDecision::failed);
}

TEST(BrokerResourceOperationTest, AProviderEffectIsScrubbedInTheReceiptButReachesTheAgentWhole) {
    CloudflareWorld world;
    // 20 characters of sentence and 300 of filler make 320, well over the 240 a receipt keeps. The
    // receipt's `result` and `effect` both end after 220 of the x's, while the agent's summary
    // keeps all 300.
    const std::string effect = "Created the record. " + std::string(300, 'x');
    world.resources->script = [&](Operation operation, const ProviderResourceScope&,
                                  const ResourceMutationArguments&) {
        return brokertest::resourceResult(operation, effect);
    };
    auto broker = world.broker();
    const ActionResult answer = broker->execute(world.createRecord());
    EXPECT_EQ(answer.summary, effect);
    const DurableReceipt executed = world.receipts->lines().back();
    EXPECT_EQ(executed.result, effect.substr(0, 240));
    EXPECT_EQ(executed.effect, effect.substr(0, 240));
    // The provider gave no id: the receipt keeps none the agent did not send either.
    EXPECT_FALSE(executed.resourceID);
}

// --- Grants -------------------------------------------------------------------------------------

// A paired agent the broker recognises by where it runs, and a one-day grant the owner
// made for it over the world's environment.
struct GrantedCloudflareWorld : CloudflareWorld {
    UUID clientID = brokertest::fixedID(40);
    AgentConnectionOrigin origin{
        AgentOrigin(AgentClient::signed_("ABCDE12345", "com.example.agent"), "/home/owner/site"),
        std::nullopt};
    std::shared_ptr<InMemoryAgentBindings> agents = std::make_shared<InMemoryAgentBindings>();
    std::unique_ptr<QuorvaneBroker> subject;
    GrantSummary grant;

    // The order matters: the agent is enrolled first, then the broker is built with the agent
    // bindings, then it identifies the agent, and only then is the grant made through that same
    // broker.
    GrantedCloudflareWorld() {
        brokertest::enrollPairedAgent(*this, clientID, origin.origin, *agents);
        // Keeps the base world's hook and calls it first, so the resource doubles stay in place
        // and the agent bindings are added to them. Replacing it outright would leave the broker
        // without a resource executor. The new hook captures `this`, so the world must stay at the
        // address where it was constructed.
        const auto resourceParts = compose;
        compose = [this, resourceParts](QuorvaneBroker::Collaborators& parts) {
            resourceParts(parts);
            parts.agentBindings = agents;
        };
        subject = broker();
        EXPECT_TRUE(subject->identify(origin, std::nullopt).isEnrolled());
        grant = brokertest::grantForClient(*this, *subject, clientID);
    }
};

TEST(BrokerResourceOperationTest, AGrantCoversAListButNeverACreateThatAsksEveryTime) {
    GrantedCloudflareWorld world;
    auto& broker = world.subject;
    const GrantSummary& grant = world.grant;
    world.resources->script = [](Operation operation, const ProviderResourceScope&,
                                 const ResourceMutationArguments&) {
        return brokertest::resourceResult(operation, "Listed 0 DNS records.");
    };
    broker->execute(world.resourceRequest(Operation::cloudflareDNSRecordList, std::nullopt));
    EXPECT_TRUE(world.approvals.empty());
    // The first audit event stands in for the missing sheet: it names the grant and its expiry, so
    // the trail shows on whose authority the read ran.
    EXPECT_EQ(
        auditTrail(world, listWire).front(),
        std::make_pair(AuditDecision::approved,
                       "Auto-allowed without a prompt by grant " + grant.id.toString() +
                           ", which expires " + platform::formatISO8601(grant.expiresAt) + "."));
    const auto lines = world.receipts->lines();
    // The pending receipt and its ending. Both carry the grant's id, and the pending text says
    // Auto-allowed where a sheet approval says Approved.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].result, "Auto-allowed " + listWire + " pending.");
    for (const auto& line : lines) {
        EXPECT_EQ(line.grantID, grant.id);
    }
    // The OS still authenticates the owner for the credential.
    EXPECT_EQ(world.vault->reads().back().account, CloudflareWorld::cloudflareAccount);

    world.resources->script = nullptr;
    // The grant is still valid here, and the create shows the sheet regardless. A grant covers the
    // read but does not replace the owner's decision on a write.
    broker->execute(world.createRecord());
    EXPECT_EQ(world.approvals.size(), 1u) << "a DNS record create always shows the sheet";
}

TEST(BrokerResourceOperationTest, AGrantRevokedBeforeEgressStopsTheRead) {
    GrantedCloudflareWorld world;
    auto& broker = world.subject;
    // The hook fires during the vault read, after the grant has already allowed the list. Clearing
    // the grants at that moment tests the check between the passphrase and the provider call, not
    // the first decision.
    world.vault->onRead = [&] {
        world.vault->onRead = nullptr;
        world.changeWorld([&](QuorvaneMetadata& document) { document.grants.clear(); });
    };
    EXPECT_EQ(testing::errorOf([&] {
                  broker->execute(
                      world.resourceRequest(Operation::cloudflareDNSRecordList, std::nullopt));
              }),
              QuorvaneError::policyDenied("The auto-allow grant no longer covers this action."));
    // The pending receipt was already written under the grant, so the stopped read has to be
    // closed with a blocked one.
    EXPECT_EQ(receiptTrail(world).back(),
              std::make_pair(AuditDecision::blocked,
                             std::string("Resource authorization changed or expired after "
                                         "Quorvane's passphrase was accepted.")));
    EXPECT_TRUE(world.resources->calls().empty());
}


// The grant is checked as the agent action checks it: a row rewritten under the grant's id
// and signed again (extended, here) is another grant, whose id alone does not make it the
// one the decision rested on.
TEST(BrokerResourceOperationTest, AGrantRewrittenUnderItsIdBeforeEgressIsAnotherGrant) {
    GrantedCloudflareWorld world;
    auto& broker = world.subject;
    world.vault->onRead = [&] {
        world.vault->onRead = nullptr;
        world.changeWorld([&](QuorvaneMetadata& document) {
            // Edits the stored row in place: the id stays, and the duration and expiry move
            // together, 604800 seconds being seven days of 86400.
            Grant& stored = document.grants.at(0);
            stored.duration = GrantDuration::sevenDays;
            stored.expiresAt = stored.createdAt + std::chrono::seconds(604800);
            // Signed last, so that the signature covers the new duration and expiry. The row is
            // then valid in itself, and only a comparison with the grant the decision rested on
            // can refuse it.
            stored.mac = world.signer->mac(stored);
        });
    };
    EXPECT_EQ(testing::errorOf([&] {
                  broker->execute(
                      world.resourceRequest(Operation::cloudflareDNSRecordList, std::nullopt));
              }),
              QuorvaneError::policyDenied("The auto-allow grant no longer covers this action."));
    EXPECT_TRUE(world.resources->calls().empty()) << "nothing reaches the provider";
}

}  // namespace broker_resource_operation_tests
}  // namespace quorvane
