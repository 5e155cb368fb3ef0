/*
 * Takes one agent request from admission to a recorded outcome, in two halves joined by a request
 * digest: the first obtains a decision and the second spends it. The binding is resolved again
 * from freshly loaded metadata after the decision and after the credential is read, and the digest
 * must match each time. An idempotency key, if given, is claimed before the provider can be
 * reached. It is released when a later step fails with a known result and stays blocked when the
 * result is unknown. The first half leaves audit events only; durable receipts begin with the
 * second.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ResourceMutationKeys.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationDisclosure.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/ISODate.hpp"

// An agent's resource operation: admission, the resolution against the binding's scope,
// the delete preview, the grant or the owner's sheet, the re-check after the decision,
// then the pending receipt, the idempotency claim, the owner's passphrase, the
// check before egress, the one provider call and the receipts of its outcome.
namespace quorvane {

namespace {

constexpr const char* resourceOperationsUnavailable =
    "Provider resource operations are unavailable in this build.";
// One text serves every way resolution can refuse, so the answer does not tell a missing binding
// from an unsuitable scope.
constexpr const char* scopeRefusal =
    "This resource operation is not permitted by the selected binding and scope.";
constexpr const char* resourceChangedBeforeExecution =
    "The approved resource request changed before execution.";
constexpr const char* resourceChangedBeforeEgress = "The approved resource request changed before egress.";
constexpr const char* resourceGrantNoLongerCovers = "The auto-allow grant no longer covers this action.";
constexpr const char* egressCheckFailed =
    "Resource authorization changed or expired after Quorvane's passphrase was accepted.";
// Used for the receipt and as the start of the thrown message, so the two agree.
constexpr const char* keyConflict =
    "That idempotency key was already used for a different request.";
constexpr const char* resourceFinalReceiptLost =
    "Provider accepted a change but final receipt persistence failed; do not retry automatically.";
constexpr const char* resourceFinalReceiptLostAudit =
    "Provider change may have completed; final receipt persistence failed.";

// Used when a request carries no arguments, so that validation, digest and sheet have one value to
// work on. It holds no idempotency key, so an operation that needs one is still refused at
// admission.
ResourceMutationArguments emptyArguments() {
    return ResourceMutationArguments(std::nullopt, {}, false, std::nullopt, std::nullopt);
}

}  // namespace

// --- Resolution -----------------------------------------------------------------------------

ResourceResolution QuorvaneBroker::resourceResolution(const QuorvaneMetadata& document,
                                                      const ActionRequest& request,
                                                      const ResourceMutationArguments&) const {
    // The code after each call relies on this not returning, as it dereferences what the check has
    // just tested.
    const auto refuse = [] { throw QuorvaneError::policyDenied(scopeRefusal); };
    const Operation operation = request.operation;
    const Binding* binding = firstWithID(document.bindings, request.bindingID);
    // A binding gets its scope from bindProviderResource. Until then it can run no resource
    // operation, whatever it allows.
    if (binding == nullptr || !binding->resourceScope) {
        refuse();
    }
    // Copied out of the document, because callers resolve against metadata that may be gone by the
    // time the scope is used.
    const ProviderResourceScope scope = *binding->resourceScope;
    // The operation must list the scope's kind. One that lists no kinds, such as a read that
    // bindProviderResource lets through, is therefore refused here.
    if (!scope.isWellFormed() || scope.provider() != operation.provider() ||
        !ProviderResourceScope::kinds(operation).contains(scope.kind)) {
        refuse();
    }
    // The rest is what an ordinary action resolves to: the binding permits the operation
    // in the request's project environment, over a connection and credential item of the
    // operation's provider that is not being deleted. Only the refusal's text differs.
    std::optional<ReadResolution> read;
    // Only QuorvaneError is turned into the common refusal; an error of another type passes
    // through unchanged.
    try {
        read.emplace(readResolution(document, request));
    } catch (const QuorvaneError&) {
        refuse();
    }
    return ResourceResolution{std::move(read->project), std::move(read->environment),
                              std::move(read->binding), std::move(read->connection),
                              std::move(read->item),    scope};
}

// --- The approval sheet -----------------------------------------------------------------------

ApprovalDetails QuorvaneBroker::resourceApprovalDetails(const ActionRequest& request,
                                                        const ResourceResolution& resolution,
                                                        const ResourceMutationArguments& arguments,
                                                        const std::string& digest,
                                                        const ClientIdentity& client) const {
    // What the agent sent is shown quoted and with every character that could break,
    // reorder or hide the line replaced, so it can never read as a sentence of the sheet.
    ResourceOperationDisclosure disclosure = ResourceOperationDisclosure::compose(
        request.operation, arguments, resolution.environment, resolution.scope, digest,
        ResourceOperationDisclosure::AgentText::quoted);
    ApprovalDetails details;
    details.project = resolution.project.name;
    details.environment = resolution.environment.name;
    details.provider = resolution.connection.provider.title();
    details.connection = resolution.connection.approvalLabel();
    details.operation = request.operation.rawValue();
    // The reason is put together from the disclosure's lines while they are still in place, as the
    // disclosure is moved into the details further down.
    details.reason = disclosure.resourceLine + ". " + disclosure.actionLine + " " +
                     disclosure.safetyLine + " ";
    CredentialEvidence evidence = credentialEvidence(resolution.connection, resolution.item);
    details.reason += evidence.sentence;
    details.credential = std::move(evidence.credential);
    details.client = client;
    details.disclosure = std::move(disclosure);
    return details;
}

// --- Receipts and the idempotency ledger --------------------------------------------------------

void QuorvaneBroker::persistResourceReceipt(const ActionRequest& request, const std::string& digest,
                                            const UUID& correlationID, AuditDecision decision,
                                            const std::string& result,
                                            const std::optional<UUID>& grantID,
                                            const std::optional<std::string>& resourceID,
                                            const std::optional<std::string>& effect) {
    // Writes the receipt and no audit event. An append that fails throws to the caller, which
    // decides whether the lost receipt becomes the agent's answer.
    DurableReceipt receipt = verbReceipt(correlationID, request.operation.rawValue(), digest,
                                         decision, Redactor::safeError(result));
    receipt.projectID = request.projectID;
    receipt.environmentID = request.environmentID;
    receipt.bindingID = request.bindingID;
    receipt.grantID = grantID;
    // A resource id is the provider's or the agent's exact identifier: never scrubbed.
    receipt.resourceID = resourceID;
    // Left unset when no effect is known, so pending, blocked and failed receipts claim none.
    if (effect) {
        receipt.effect = Redactor::safeError(*effect);
    }
    receipts_->append(receipt);
}

// A failure here reaches the caller, unlike in the two methods below: without a stored claim the
// request must not go out.
IdempotencyClaim QuorvaneBroker::claimIdempotencyKey(const std::string& key, const UUID& bindingID,
                                                     Operation operation, const std::string& digest,
                                                     Date at) {
    return ResourceMutationKeys::claimIdempotencyKey(*metadata_, key, bindingID, operation, digest,
                                                     at);
}

// Called once the provider has accepted the change, so a storage error must not turn that success
// into a failure.
void QuorvaneBroker::recordIdempotencyOutcome(const std::string& key, const UUID& bindingID,
                                              Operation operation,
                                              const std::optional<std::string>& resourceID,
                                              const std::string& effect) noexcept {
    try {
        ResourceMutationKeys::recordIdempotencyOutcome(*metadata_, key, bindingID, operation,
                                                       resourceID, effect);
    } catch (...) {
        // The row keeps its in-flight marker: a retry is told the result is unknown.
    }
}

// Frees the key after a failure with a known result, so that the same request can be tried again
// with it. Callers use it while handling another error, which a throw from here would replace. The
// key is optional so that they need not test for it first.
void QuorvaneBroker::releaseIdempotencyKey(const std::optional<std::string>& key,
                                           const UUID& bindingID, Operation operation) noexcept {
    if (!key) {
        return;
    }
    try {
        ResourceMutationKeys::releaseIdempotencyKey(*metadata_, *key, bindingID, operation);
    } catch (...) {
        // The key stays blocked for this request until its row goes.
    }
}

// --- The verb ---------------------------------------------------------------------------------

ResourceOperationResult QuorvaneBroker::executeResourceOperation(const ActionRequest& request) {
    // This half settles whether the request may run. It ends in a refusal, a delete preview or a
    // call to carryOutResourceOperation.
    const Operation operation = request.operation;
    const std::string& wire = operation.rawValue();

    // Admission: nothing is read before these checks pass.
    if (!resourceExecutor_) {
        throw QuorvaneError::unsupported(resourceOperationsUnavailable);
    }
    const OperationTaxonomy& taxonomy = operation.taxonomy();
    const ApprovalRequirement requirement = approvalRequirementOf(taxonomy);
    // Tested ahead of the grant lookup, so no grant can let such an operation through.
    if (requirement == ApprovalRequirement::nativeApprovalOnly) {
        throw QuorvaneError::policyDenied(wire +
                                          " mints a credential and is not an agent operation.");
    }
    // The key below is a reference into this copy, so the copy has to live as long as the key is
    // used.
    const ResourceMutationArguments arguments = request.resourceMutation.value_or(emptyArguments());
    const std::optional<std::string>& key = arguments.idempotencyKey;
    // Only a missing key is refused here. A key that passes validation is claimed later whatever
    // the operation's idempotency class, since the second half tests only whether one is present.
    if (taxonomy.idempotency == IdempotencyClass::idempotencyKey && !key) {
        throw QuorvaneError::invalidInput(
            wire +
            " requires an idempotency key: a string of 8\u201364 letters, digits, `_` or `-`, "
            "chosen once per intended change and repeated exactly on a retry.");
    }
    try {
        ResourceFieldRules::validate(arguments, operation);
    } catch (...) {
        // No metadata has been loaded yet, so the event has no connection to name.
        appendQuietly(request, std::nullopt, AuditDecision::blocked,
                      "The resource request did not validate.");
        throw;
    }

    // Resolution against the binding's scope.
    const QuorvaneMetadata document = metadata_->load();
    std::optional<ResourceResolution> resolution;
    try {
        resolution.emplace(resourceResolution(document, request, arguments));
    } catch (...) {
        appendQuietly(request, std::nullopt, AuditDecision::blocked,
                      "No permitted bound resource scope for this operation.");
        throw;
    }

    // A delete without confirmation only names what a confirmed one would remove.
    if (ResourceOperationResult::isDeletePreviewRequest(operation, arguments)) {
        // Returns ahead of the grant lookup, the sheet and the key claim, so a preview takes no
        // approval, uses up no key and does not call the executor.
        ResourceOperationResult preview = ResourceOperationResult::deletePreview(
            operation, arguments, resolution->scope, resolution->project, resolution->environment);
        appendQuietly(request, resolution->connection.id, AuditDecision::pending,
                      std::string(ResourceOperationResult::deletePreviewAuditDetail));
        return preview;
    }

    // The decision, by grant or by the owner, on the request digest.
    const Date decisionTime = currentTime();
    // The purge and the grant lookup get the same time, so both judge expiry at one instant.
    grantCache_->purge(decisionTime);
    std::optional<Grant> grant;
    // An operation whose requirement rules out grants goes to the owner, even if a matching grant
    // exists.
    if (mayBeCoveredByGrant(requirement)) {
        grant = GrantPolicy::authorizingGrant(request, presentedClient(), document, decisionTime,
                                              *grantSigner_);
    }
    const Grant* grantPointer = grant ? &*grant : nullptr;
    // Checked before the sheet opens, so the owner is not asked about a request that would be
    // refused for its verification anyway. A null grant pointer means that the owner decides.
    requireCurrentVerification(resolution->connection, resolution->item, operation, grantPointer);
    // The reference value for the rest of the operation. The re-check and the egress check each
    // compute it anew and refuse on any difference.
    const std::string digest = RequestDigests::resourceDigest(request, *resolution, arguments);
    // Comes before the decision is acted on, so a refusal for lack of room does not cost the owner
    // an approval.
    requireRoomToRecord([&](const std::string& refusal) {
        appendQuietly(request, resolution->connection.id, AuditDecision::blocked, refusal);
    });
    if (grant) {
        appendQuietly(request, resolution->connection.id, AuditDecision::approved,
                      "Auto-allowed without a prompt by grant " + grant->id.toString() +
                          ", which expires " + platform::formatISO8601(grant->expiresAt) + ".");
    } else {
        const ApprovalDetails sheet =
            resourceApprovalDetails(request, *resolution, arguments, digest,
                                    ClientEnrollment::current(presentedClient(), document));
        // A refusal is recorded before refuse() is called. An approval adds no event at this
        // point; the pending receipt is the first to say so.
        if (const auto asked = OwnerApproval::ask(approve_, sheet); !asked.approved()) {
            appendQuietly(request, resolution->connection.id, asked.decision(),
                          asked.recorded("Human denied " + wire + "."));
            asked.refuse();
        }
    }
    // Taken after the sheet closes, so the time it stood open does not count against the approval
    // window. The egress check uses this value only when the owner decided.
    const Date approvalTime = currentTime();

    // The re-check: nothing resolved before the decision is trusted after it.
    std::optional<ResourceResolution> approved;
    // The throws inside this block land in its own catch, as does a failed load, so each way the
    // re-check can fail gives one audit event and the same answer.
    try {
        const QuorvaneMetadata fresh = metadata_->load();
        approved.emplace(resourceResolution(fresh, request, arguments));
        if (RequestDigests::resourceDigest(request, *approved, arguments) != digest) {
            throw QuorvaneError::policyDenied(resourceChangedBeforeExecution);
        }
        if (grant && !grantStillDecides(request, *grant, fresh)) {
            throw QuorvaneError::policyDenied(resourceChangedBeforeExecution);
        }
    } catch (...) {
        appendQuietly(request, std::nullopt, AuditDecision::blocked,
                      "The resource binding or scope changed while approval was pending.");
        throw QuorvaneError::policyDenied(resourceChangedBeforeExecution);
    }
    // Kept outside the block above so that its own error reaches the agent and is not replaced by
    // the text about a changed request.
    requireCurrentVerification(approved->connection, approved->item, operation, grantPointer);

    // Hands on the records resolved after the decision, not the ones the sheet was built from.
    return carryOutResourceOperation(request, arguments, *approved, digest, grant, approvalTime);
}

// The last gate before the provider call. It runs after the credential read because a passphrase
// prompt can stay open while metadata changes or the approval runs out. It returns quietly if all
// still holds and throws otherwise.
void QuorvaneBroker::requireResourceUnchangedAtEgress(const ActionRequest& request,
                                                      const ResourceMutationArguments& arguments,
                                                      const std::string& digest,
                                                      const std::optional<Grant>& grant,
                                                      Date approvalTime) const {
    // Returns the fresh resolution so that the verification test that follows looks at the records
    // just loaded.
    const auto resolveAgain = [&](const QuorvaneMetadata& fresh) {
        const ResourceResolution egress = resourceResolution(fresh, request, arguments);
        if (RequestDigests::resourceDigest(request, egress, arguments) != digest) {
            throw QuorvaneError::policyDenied(resourceChangedBeforeEgress);
        }
        return egress;
    };
    if (!grant) {
        // The comparison is strict, so an approval exactly as old as the window still passes.
        const auto elapsed = currentTime() - approvalTime;
        if (elapsed > approvalWindow) {
            throw QuorvaneError::approvalDenied(QuorvaneError::Ending::approvalLapsed);
        }
        const ResourceResolution egress = resolveAgain(metadata_->load());
        requireCurrentVerification(egress.connection, egress.item, request.operation, nullptr);
        return;
    }
    // No approval window applies under a grant, which is judged again instead. One document serves
    // both the grant check and the resolution, so the two cannot see different states.
    const QuorvaneMetadata fresh = metadata_->load();
    if (!grantStillDecides(request, *grant, fresh)) {
        throw QuorvaneError::policyDenied(resourceGrantNoLongerCovers);
    }
    const ResourceResolution egress = resolveAgain(fresh);
    requireCurrentVerification(egress.connection, egress.item, request.operation, &*grant);
}

// Expects a decision that has been taken and re-checked, and does not ask the owner or look for a
// grant again. It returns only for a completed call or a replayed one; every other ending throws.
ResourceOperationResult QuorvaneBroker::carryOutResourceOperation(
    const ActionRequest& request, const ResourceMutationArguments& arguments,
    const ResourceResolution& approved, const std::string& digest,
    const std::optional<Grant>& grant, Date approvalTime) {
    const Operation operation = request.operation;
    const std::string& wire = operation.rawValue();
    const OperationTaxonomy& taxonomy = operation.taxonomy();
    const std::optional<std::string>& key = arguments.idempotencyKey;

    // From here on every step leaves a receipt under one correlation id.
    const UUID correlationID = UUID::random();
    const std::optional<UUID> grantID = grant ? std::optional<UUID>(grant->id) : std::nullopt;
    const UUID connectionID = approved.connection.id;
    const auto receipt = [&](AuditDecision decision, const std::string& text,
                             const std::optional<std::string>& resourceID,
                             const std::optional<std::string>& effect) {
        persistResourceReceipt(request, digest, correlationID, decision, text, grantID, resourceID,
                               effect);
    };
    // A terminal receipt the agent's answer depends on: when it cannot be written its
    // error is the answer and no audit event is written.
    const auto terminal = [&](AuditDecision decision, const std::string& text,
                              const std::optional<std::string>& resourceID,
                              const std::optional<std::string>& effect) {
        receipt(decision, text, resourceID, effect);
        appendQuietly(request, connectionID, decision, text);
    };
    // If this receipt cannot be written, the error ends the operation here, with no key claimed
    // and nothing sent. Work that may reach the provider thus has a durable record first.
    receipt(AuditDecision::pending, (grant ? "Auto-allowed " : "Approved ") + wire + " pending.",
            arguments.resourceID, std::nullopt);

    // The idempotency claim, before anything can reach the provider.
    if (key) {
        // The digest goes with the key, so that repeating a request can be told from using its key
        // for a different one.
        const IdempotencyClaim claim =
            claimIdempotencyKey(*key, request.bindingID, operation, digest, currentTime());
        switch (claim.outcome) {
            // The key is not released, because the row belongs to the earlier request.
            case IdempotencyClaim::Outcome::conflict:
                terminal(AuditDecision::blocked, keyConflict, arguments.resourceID, std::nullopt);
                throw QuorvaneError::invalidInput(
                    std::string(keyConflict) +
                    " Use a new key, or repeat the original request exactly.");
            case IdempotencyClaim::Outcome::replay: {
                const ResourceMutationKey& row = *claim.row;
                // The earlier call may have changed something at the provider. Sending again could
                // do it twice, so the agent is told that the result is unknown and the row stays
                // as it is.
                if (row.isUnresolved()) {
                    terminal(AuditDecision::resultUnknown,
                             "An earlier dispatch under idempotency key " + *key +
                                 " has no known result. Nothing was sent.",
                             std::nullopt, std::nullopt);
                    throw QuorvaneError::resultUnknown();
                }
                // Built from the stored row and the taxonomy, with no credential read and no
                // provider call. A stored effect "Removed r1." under key K becomes "Already done
                // under idempotency key K. Removed r1. Nothing was sent to the provider."
                ResourceOperationResult replayed;
                replayed.operation = wire;
                replayed.kind = taxonomy.kind;
                replayed.resourceKind = taxonomy.resource;
                replayed.resourceID = row.resourceID;
                replayed.effect = "Already done under idempotency key " + *key + ". " + row.effect +
                                  " Nothing was sent to the provider.";
                // The text tells of the replay, while the effect field keeps the stored wording of
                // the original change.
                terminal(AuditDecision::executed, replayed.effect, row.resourceID, row.effect);
                return replayed;
            }
            // The one outcome that goes on. From here each failure has to release the row or leave
            // it blocked on purpose.
            case IdempotencyClaim::Outcome::claimed:
                break;
        }
    }

    // The owner's passphrase is the keychain read of the credential that acts.
    std::optional<VaultSecret> credential;
    // Comes after the claim, so a replayed or conflicting key is answered without asking for the
    // passphrase.
    try {
        credential.emplace(vault_->read(
            approved.item.keychainAccount,
            ownerPromptLines(
                {"Approve " + ownersName(operation),
                 PromptRowTitle("On").line(approved.scope.approvalTarget()),
                 PromptRowTitle("Project").line(quotedName(approved.project.name)),
                 PromptRowTitle("Environment").line(quotedName(approved.environment.name))},
                credentialPromptLines(approved.connection, approved.item))));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Released before the receipt is written, because terminal may throw. In the other order a
        // lost receipt would also leave the key blocked, although nothing was sent.
        releaseIdempotencyKey(key, request.bindingID, operation);
        terminal(terminalDecision(error), Redactor::publicError(error), arguments.resourceID,
                 std::nullopt);
        throw;
    }

    // Once more before the request leaves the Mac.
    try {
        requireResourceUnchangedAtEgress(request, arguments, digest, grant, approvalTime);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        releaseIdempotencyKey(key, request.bindingID, operation);
        // The receipt and the event get a fixed text, while the agent receives the original error.
        terminal(terminalDecision(error), egressCheckFailed, arguments.resourceID, std::nullopt);
        throw;
    }

    // The one provider call, with the scope and credential the digest ties to the approval.
    std::optional<ResourceOperationResult> result;
    std::exception_ptr providerError;
    try {
        result.emplace(resourceExecutor_->performResourceOperation(
            operation, *credential, approved.scope, arguments, std::nullopt));
    } catch (...) {
        // Kept and judged further down, so that the credential is dropped first whichever way the
        // call ended.
        providerError = std::current_exception();
    }
    // Nothing after the call needs the secret, so it is let go before the outcome is recorded.
    credential.reset();

    // Must be tested ahead of the general failure branch, which releases the key and would open
    // the way to a second change.
    if (providerError && isResultUnknown(providerError)) {
        // The change may have happened: the key stays blocked and nothing is retried.
        const std::string text = wire + " result unknown; no automatic retry was performed.";
        // A lost receipt is ignored here. The answer is an unknown result either way, and a
        // storage error in its place could be taken for a failure that may be retried.
        try {
            receipt(AuditDecision::resultUnknown, text, arguments.resourceID, std::nullopt);
        } catch (...) {
        }
        appendQuietly(request, connectionID, AuditDecision::resultUnknown, text);
        throw QuorvaneError::resultUnknown();
    }
    // The provider call failed with a known result, so the key is freed and the provider's own
    // error is passed on, unless the failed receipt cannot be written, in which case that error is
    // the answer.
    if (providerError) {
        releaseIdempotencyKey(key, request.bindingID, operation);
        terminal(AuditDecision::failed, Redactor::publicError(providerError), arguments.resourceID,
                 std::nullopt);
        std::rethrow_exception(providerError);
    }

    // Stored before the final receipt. If that receipt is lost, a retry with the same key can
    // still be answered from the row.
    if (key) {
        recordIdempotencyOutcome(*key, request.bindingID, operation, result->resourceID,
                                 result->effect);
    }
    // The provider's id wins and the agent's fills in when none came back. A result with r2 for a
    // request naming r1 records r2, and a result without an id records r1.
    const std::optional<std::string> resourceID =
        result->resourceID ? result->resourceID : arguments.resourceID;
    // The change is already made, so a lost receipt must not read as a plain failure. A second
    // receipt marked as result unknown is tried; if that is lost too, the audit event is what
    // remains to be attempted. The key is not released.
    try {
        receipt(AuditDecision::executed, result->effect, resourceID, result->effect);
    } catch (...) {
        try {
            receipt(AuditDecision::resultUnknown, resourceFinalReceiptLost, resourceID, result->effect);
        } catch (...) {
        }
        appendQuietly(request, connectionID, AuditDecision::resultUnknown, resourceFinalReceiptLostAudit);
        throw QuorvaneError::resultUnknown();
    }
    // Reached only when the executed receipt is stored, so this event does not report a success
    // that the receipts lack.
    appendQuietly(request, connectionID, AuditDecision::executed, result->effect);
    return std::move(*result);
}

}  // namespace quorvane
