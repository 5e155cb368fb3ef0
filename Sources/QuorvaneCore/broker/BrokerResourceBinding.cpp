/*
 * Checks a requested scope and set of operations, asks the owner to approve them, and then writes
 * both into the stored binding. A digest taken before the sheet opens pins what the owner reads,
 * and it is computed again inside the metadata update so that a binding altered in between stops
 * the write. A refusal by the owner and a completed bind each append an audit event, while bad
 * arguments throw before metadata is loaded. The receipt method at the end stands apart from that
 * path and turns one outcome into a durable receipt and a matching event.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisionedResource.hpp"
#include "QuorvaneCore/provisioning/ScopedTokenCreation.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Text.hpp"

// Confining a binding to one provider object, and the terminal receipt of a token
// creation.
namespace quorvane {

namespace {

constexpr const char* bindResourceOperation = "provider.resource.bind";
constexpr const char* bindingChanged = "The binding changed while the approval was open.";

// The records a bind names, from one document; absent when one is missing or the
// connection is not of the scope's provider.
struct BindRecords {
    // These point into the document that was searched, so they hold only while it lives and its
    // lists are not resized. The binding alone is mutable, because the final update writes through
    // it.
    Binding* binding = nullptr;
    const Project* project = nullptr;
    const Environment* environment = nullptr;
    const Connection* connection = nullptr;
};

// Runs on the loaded snapshot and again inside the update, so both passes apply the same tests.
std::optional<BindRecords> bindRecords(QuorvaneMetadata& document, const UUID& bindingID,
                                       Provider provider) {
    BindRecords records;
    records.binding = firstWithID(document.bindings, bindingID);
    if (records.binding == nullptr) {
        return std::nullopt;
    }
    records.project = firstWithID(document.projects, records.binding->projectID);
    records.environment = firstWithID(document.environments, records.binding->environmentID);
    records.connection = firstWithID(document.connections, records.binding->connectionID);
    // A binding whose project, environment or connection row is gone gives the same empty answer
    // as an unknown binding id.
    if (records.project == nullptr || records.environment == nullptr ||
        records.connection == nullptr || records.connection->provider != provider) {
        return std::nullopt;
    }
    return records;
}

// The bind's digest: the binding's ids, the requested and the kept operations with their
// counts, and the scope. The kept list comes from the binding as it stands.
std::string bindDigest(const Binding& binding, const std::vector<std::string>& requested,
                       const std::vector<std::string>& kept, const ProviderResourceScope& scope) {
    // The counts keep the two lists apart. Requested {a, b} with kept {c} gives 2, a, b, kept, 1,
    // c, while requested {a} with kept {b, c} gives 1, a, kept, 2, b, c, so the digests differ
    // although the names are the same.
    std::vector<std::string> list = {
        "quorvane.resource.bind.digest",  binding.id.toString(),
        binding.connectionID.toString(),  binding.projectID.toString(),
        binding.environmentID.toString(), std::to_string(requested.size()),
    };
    list.insert(list.end(), requested.begin(), requested.end());
    list.push_back("kept");
    list.push_back(std::to_string(kept.size()));
    list.insert(list.end(), kept.begin(), kept.end());
    const std::vector<std::string> fields = scope.canonicalFields();
    list.insert(list.end(), fields.begin(), fields.end());
    return CanonicalDigest::hex(list);
}

// Lists what the binding allows beyond the request. The update only inserts operations, so these
// stay in force and move to the new scope with the rest.
std::vector<std::string> keptOperations(const Binding& binding,
                                        const std::set<Operation>& operations) {
    return ascendingWireNames(
        RequestDigests::relinquishedOperations(binding.allowedOperations, operations));
}

}  // namespace

// Returns the binding as stored and throws on any refusal. Operations are added and not replaced:
// a binding that allows {a, b}, asked for {b, c}, ends with {a, b, c} on the given scope.
Binding QuorvaneBroker::bindProviderResource(const UUID& bindingID,
                                             const ProviderResourceScope& scope,
                                             const std::set<Operation>& operations) {
    if (!scope.isWellFormed()) {
        throw QuorvaneError::invalidInput(
            "That resource scope is not a valid provider identifier.");
    }
    if (operations.empty()) {
        throw QuorvaneError::invalidInput("Name at least one operation to allow on this resource.");
    }
    const Provider provider = scope.provider();
    // One unsuitable operation refuses the whole request, so there is no partial bind.
    for (Operation operation : operations) {
        const std::string& wire = operation.rawValue();
        const std::set<ProviderResourceScopeKind> kinds = ProviderResourceScope::kinds(operation);
        const OperationTaxonomy& taxonomy = operation.taxonomy();
        // An operation without scope kinds passes only if it is a read. Such a read skips the kind
        // test below but must still belong to the scope's provider.
        if (kinds.empty() && taxonomy.kind != OperationKind::read) {
            throw QuorvaneError::invalidInput(wire + " is not a provider resource operation.");
        }
        if (approvalRequirementOf(taxonomy) == ApprovalRequirement::nativeApprovalOnly) {
            throw QuorvaneError::policyDenied(
                wire + " mints a credential and cannot be put in a binding.");
        }
        if (operation.provider() != provider) {
            throw QuorvaneError::invalidInput(wire + " does not belong to " + provider.title() +
                                              ".");
        }
        if (!kinds.empty() && !kinds.contains(scope.kind)) {
            throw QuorvaneError::invalidInput(wire + " cannot run against a " +
                                              rawValue(scope.kind) + " scope.");
        }
    }

    // This snapshot feeds the sheet and the first digest. It has to stay alive to the end, because
    // the last audit event still reads ids through it.
    QuorvaneMetadata document = metadata_->load();
    const std::optional<BindRecords> records = bindRecords(document, bindingID, provider);
    if (!records) {
        throw QuorvaneError::invalidInput("That binding no longer exists, or it is not for " +
                                          provider.title() + ".");
    }
    const Binding& binding = *records->binding;
    const std::vector<std::string> requested = ascendingWireNames(operations);
    const std::vector<std::string> kept = keptOperations(binding, operations);
    // Both the allowed and the requested set go in, since the sheet speaks of what the binding
    // will be able to do and not only of what is being added.
    const std::vector<std::string> changing = ascendingWireNames(
        RequestDigests::resultingWriteOperations(binding.allowedOperations, operations));
    const std::string digest = bindDigest(binding, requested, kept, scope);
    const std::string target = scope.sheetTarget();

    std::string reason = "Bind " + scope.approvalTarget() + " to this environment and allow " +
                         platform::text::joined(requested, ", ") + " on it.";
    // A first bind, or a repeat of the same scope, gets no such sentence.
    if (binding.resourceScope && *binding.resourceScope != scope) {
        reason += " This moves the binding off " + binding.resourceScope->approvalTarget() +
                  "; what it already allows moves with it.";
    }
    if (!kept.empty()) {
        reason += " It keeps " + platform::text::joined(kept, ", ") + ", now on this scope.";
    }
    reason += " ";
    reason += changing.empty()
                  ? std::string("These are reads; nothing here changes provider state.")
                  : "This binding will be able to change provider state: " +
                        platform::text::joined(changing, ", ") +
                        ". Every delete and every production-affecting change still asks for "
                        "approval and names the exact resource id.";
    // The binding reads no credential, but the sheet names the one its connection holds.
    std::optional<ApprovalCredential> credential;
    // A missing vault item does not stop the bind. The sheet then carries the evidence text for no
    // item, and its credential stays empty.
    if (const VaultItem* item = firstWithID(document.vaultItems, records->connection->vaultItemID)) {
        CredentialEvidence evidence =
            credentialEvidence(*records->connection, *item, /*usesCredential=*/false);
        reason += " " + evidence.sentence;
        credential = std::move(evidence.credential);
    } else {
        reason += " " + RequestDigests::providerEvidenceDescription(std::nullopt);
    }

    ApprovalDetails details;
    details.project = records->project->name;
    details.environment = records->environment->name;
    details.provider = records->connection->provider.title();
    details.connection = records->connection->approvalLabel();
    details.operation = bindResourceOperation;
    details.reason = std::move(reason);
    details.client = ClientEnrollment::current(presentedClient(), document);
    details.credential = std::move(credential);
    const auto event = [&](AuditDecision decision, std::string result) {
        return verbEvent(bindResourceOperation, binding.projectID, binding.environmentID,
                         binding.connectionID, decision, std::move(result));
    };
    // The decision is recorded before refuse() is called, so a refusal still leaves its audit
    // event.
    if (const auto asked = OwnerApproval::ask(approve_, details); !asked.approved()) {
        appendEvent(
            event(asked.decision(), asked.recorded("The owner declined binding " + target + ".")));
        asked.refuse();
    }

    // Written only if the binding's ids, its provider and what it keeps are those the
    // owner saw; a requested operation added meanwhile changes nothing the owner read.
    const Binding written = metadata_->updateResult([&](QuorvaneMetadata& current) {
        // Looked up again in the update's own document, as the earlier pointers would only test
        // the old snapshot. With {a, b} allowed and {b, c} requested, kept is {a}. If c was added
        // meanwhile, kept is still {a} and the write goes on; if d was added, kept is {a, d} and
        // the bind is refused.
        const std::optional<BindRecords> now = bindRecords(current, bindingID, provider);
        if (!now || bindDigest(*now->binding, requested, keptOperations(*now->binding, operations),
                               scope) != digest) {
            // Thrown before either field is touched, so the document is left as it was found.
            throw QuorvaneError::policyDenied(bindingChanged);
        }
        // Scope and operations change in the same callback, so the added operations are not stored
        // apart from the scope they were approved for.
        now->binding->resourceScope = scope;
        now->binding->allowedOperations.insert(operations.begin(), operations.end());
        return *now->binding;
    });
    // Reached only once the update has returned, so a bind that was refused or failed to store is
    // not reported as executed.
    appendEvent(event(AuditDecision::executed, "Bound " + target + " and allowed " +
                                                   platform::text::joined(requested, ", ") + "."));
    return written;
}

// Writes the receipt before the event. If the append throws, no event reports an outcome that has
// no durable record.
void QuorvaneBroker::completeResourceReceipt(const UUID& correlationID,
                                             const ProviderResourceCreationRequest& request,
                                             const std::string& digest,
                                             ProviderResourceOperation operation,
                                             const std::optional<UUID>& connectionID,
                                             AuditDecision decision, const std::string& result) {
    // Scrubbed once and used twice, so the receipt and the event carry the same text.
    const std::string scrubbed = Redactor::safeError(result);
    DurableReceipt receipt =
        verbReceipt(correlationID, operation.rawValue(), digest, decision, scrubbed);
    receipt.projectID = request.projectID;
    receipt.environmentID = request.environmentID;
    receipts_->append(receipt);
    appendEvent(verbEvent(operation.rawValue(), request.projectID, request.environmentID,
                          connectionID, decision, scrubbed));
}

}  // namespace quorvane
