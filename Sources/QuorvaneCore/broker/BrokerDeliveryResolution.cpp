/*
 * Turns a delivery request and one metadata snapshot into a DeliveryResolution, which the sheet,
 * the name listing and the receipts are then built from. Resolution follows the links from binding
 * to project, environment, connection and credential, then settles store, scope, destination and
 * source, and throws at the first link that does not hold. It changes nothing in the document, so
 * it can be repeated on a newer snapshot to see whether the answer is still the same. Audit events
 * need only the request, which lets them be written when resolution itself failed. A receipt that
 * cannot be stored raises an error; a quiet audit event does not.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvanePlatform/Clock.hpp"

// What every delivery step shares: the request resolved against one snapshot of the
// document (or refused with the owner's sentence), the owner's sheet, one listing of the
// destination store's names, and the audit event and receipt of a step.
namespace quorvane {

namespace {

// Shared by the checks on binding, project, environment, connection and credential, so the caller
// is not told which link was broken.
constexpr const char* notPermittedRefusal =
    "This delivery is not permitted by the selected binding.";
constexpr const char* notAStoreRefusal =
    "This binding is not scoped to a provider secret store, so nothing can be delivered to it.";
constexpr const char* otherProviderRefusal =
    "This binding's destination does not belong to its connection's provider.";
constexpr const char* notCanonicalRefusal =
    "This binding's destination identifier is not in the provider's canonical shape (a "
    "Cloudflare account id is 32 lowercase hexadecimal characters), so nothing can be delivered "
    "to it. Create the binding again with the exact identifier.";
constexpr const char* destinationShapeRefusal =
    "The destination name is not a shape this store accepts.";
constexpr const char* agentSourceRefusal =
    "The owner has not allowed that vault item as a source for this binding. Ask them to allow "
    "it in Quorvane (the binding's Sources), then try again.";
constexpr const char* ownerSourceRefusal =
    "The selected source item is not authorized for this binding, project and environment.";

// The store a scope kind holds, if any.
std::optional<SecretStore> storeOf(ProviderResourceScopeKind kind) {
    // No value means the scope kind belongs to no secret store, which the caller turns into a
    // refusal.
    for (const SecretStore store : SecretStore::allCases()) {
        if (store.scopeKind() == kind) {
            return store;
        }
    }
    return std::nullopt;
}

// The Worker destination's script as a scope: the only way a Cloudflare Worker secret is
// addressed when the binding carries one.
ProviderResourceScope workerScope(const CloudflareWorkerDestination& destination) {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::cloudflareWorkerScript;
    scope.accountID = destination.accountID;
    scope.scriptName = destination.scriptName;
    scope.label = destination.scriptName;
    return scope;
}

// One operation gives "a", two give "a and b", three give "a and b and c", and an empty list gives
// an empty string.
std::string joinedWithAnd(const std::vector<Operation>& operations) {
    std::string text;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        text += (i == 0 ? "" : " and ") + operations[i].rawValue();
    }
    return text;
}

}  // namespace

// --- Resolution ------------------------------------------------------------------------------

DeliveryResolution QuorvaneBroker::deliveryResolution(const QuorvaneMetadata& document,
                                                      const CredentialDeliveryRequest& request,
                                                      DeliveryDoor door) const {
    // Always throws. The pointer dereferences further down rely on this, as each pointer is tested
    // through it before its first use.
    const auto notPermitted = [] { throw QuorvaneError::policyDenied(notPermittedRefusal); };

    const Binding* binding = firstWithID(document.bindings, request.bindingID);
    // The request repeats the project and environment IDs, and both must agree with the binding,
    // so a binding cannot be used under another project or environment.
    if (binding == nullptr || binding->projectID != request.projectID ||
        binding->environmentID != request.environmentID) {
        notPermitted();
    }
    const Project* project = firstWithID(document.projects, request.projectID);
    const Environment* environment = firstWithID(document.environments, request.environmentID);
    // Both records existing is not enough: the environment must also belong to this project.
    if (project == nullptr || environment == nullptr || environment->projectID != project->id) {
        notPermitted();
    }
    const Connection* connection = firstWithID(document.connections, binding->connectionID);
    if (connection == nullptr) {
        notPermitted();
    }
    // The item that holds the connection's own credential. It must be of the connection's provider
    // and must not be reserved for deletion.
    const VaultItem* destinationItem = firstWithID(document.vaultItems, connection->vaultItemID);
    if (destinationItem == nullptr || !destinationItem->provider ||
        *destinationItem->provider != connection->provider ||
        MetadataRemoval::deletionReservation(destinationItem->id, document)) {
        notPermitted();
    }

    // The scope: a Cloudflare connection's Worker destination wins over any resource scope.
    ProviderResourceScope scope;
    SecretStore store;
    std::optional<CloudflareWorkerDestination> cloudflareDestination;
    // Needs both the provider and the Worker destination. A Worker destination on a connection of
    // another provider is ignored, and the binding's resource scope decides.
    if (connection->provider == Provider::cloudflare && binding->cloudflareWorkerDestination) {
        cloudflareDestination = binding->cloudflareWorkerDestination;
        scope = workerScope(*cloudflareDestination);
        store = SecretStore::cloudflareWorkerSecret;
    } else {
        // A malformed resource scope is treated like a missing one, so it is refused as "not a
        // store" and never reaches the check for canonical shape.
        const std::optional<SecretStore> scoped =
            binding->resourceScope && binding->resourceScope->isWellFormed()
                ? storeOf(binding->resourceScope->kind)
                : std::nullopt;
        if (!scoped) {
            throw QuorvaneError::policyDenied(notAStoreRefusal);
        }
        scope = *binding->resourceScope;
        store = *scoped;
    }
    if (store.provider() != connection->provider) {
        throw QuorvaneError::policyDenied(otherProviderRefusal);
    }
    // Matters for the Worker branch, whose scope was built from the binding without a check. The
    // other branch has already tested its scope.
    if (!scope.isWellFormed()) {
        throw QuorvaneError::policyDenied(notCanonicalRefusal);
    }
    const std::vector<Operation>& operations = store.deliveryOperations();
    // Every delivery operation of the store must be allowed, not just the one that will run. Which
    // one that is depends on the listing made after approval, so permission for create alone could
    // leave an approved update without permission.
    if (!std::all_of(operations.begin(), operations.end(), [&](Operation operation) {
            return binding->allowedOperations.contains(operation);
        })) {
        throw QuorvaneError::policyDenied("This binding does not allow " +
                                          joinedWithAnd(operations) +
                                          ", which a delivery needs in order to create the entry "
                                          "or replace what is there.");
    }
    // Target and store must agree in both directions. A missing target is refused here and a
    // needless one just below, so later code can take a present target to be meaningful.
    if (store.usesTargets() && !request.target) {
        throw QuorvaneError::invalidInput("A " + store.inlineLabel() +
                                          " delivery names one deploy target.");
    }
    if (!store.usesTargets() && request.target) {
        throw QuorvaneError::invalidInput("A " + store.inlineLabel() + " has no deploy target.");
    }
    std::optional<DeliveryDestination> destination =
        DeliveryDestination::from(scope, request.destinationName, request.target);
    // Two ways to fail: no destination can be formed at all, or one is formed but its shape is not
    // accepted.
    if (!destination || !destination->isWellFormed()) {
        throw QuorvaneError::invalidInput(destinationShapeRefusal);
    }

    // The source: never the connection's own credential, and through the agent door only
    // what the owner allowed for exactly this binding.
    const VaultItem* source = firstWithID(document.vaultItems, request.sourceVaultItemID);
    // The null test comes first because the later conditions dereference the source. An item
    // without a protected value, or one reserved for deletion, is turned away as well.
    bool sourceAllowed = source != nullptr && source->id != destinationItem->id &&
                         source->hasProtectedValue() &&
                         !MetadataRemoval::deletionReservation(source->id, document);
    if (sourceAllowed && door == DeliveryDoor::agent) {
        sourceAllowed = std::any_of(document.runtimeSourceAuthorizations.begin(),
                                    document.runtimeSourceAuthorizations.end(),
                                    [&](const RuntimeSourceAuthorization& entry) {
                                        // All four IDs must match. An entry that allows the same
                                        // item for another binding of the same project does not
                                        // count.
                                        return entry.sourceVaultItemID == source->id &&
                                               entry.bindingID == binding->id &&
                                               entry.projectID == project->id &&
                                               entry.environmentID == environment->id;
                                    });
    }
    if (!sourceAllowed) {
        // The reason is not broken down further: an unknown item and one that is not allowed give
        // the same sentence through a given door.
        throw QuorvaneError::policyDenied(door == DeliveryDoor::agent ? agentSourceRefusal
                                                                      : ownerSourceRefusal);
    }
    // Done during resolution, so a bad field selector is refused before the owner is asked.
    CredentialDeliverySource::validate(request.sourceField);

    std::optional<std::string> requester;
    std::optional<UUID> requesterClientID;
    // Set for agents only. Receipts mention an agent exactly when the requester is present.
    if (door == DeliveryDoor::agent) {
        const ClientIdentity client = ClientEnrollment::current(presentedClient(), document);
        requester = client.approvalLine();
        requesterClientID = client.id();
    }
    // The result must own its data: deliver resolves against a temporary document that is gone
    // before the resolution is used.
    return DeliveryResolution{*project,
                              *environment,
                              *binding,
                              *connection,
                              *destinationItem,
                              *source,
                              store,
                              std::move(scope),
                              std::move(*destination),
                              std::move(cloudflareDestination),
                              door,
                              std::move(requester),
                              requesterClientID};
}

// --- The owner's sheet ----------------------------------------------------------------------

ApprovalDetails QuorvaneBroker::deliveryApprovalDetails(const CredentialDeliveryRequest& request,
                                                        const DeliveryResolution& resolution,
                                                        const std::string& digest,
                                                        const QuorvaneMetadata& state) const {
    CredentialDeliveryDisclosure disclosure = CredentialDeliveryDisclosure::build(
        state, request, resolution.sourceItem, resolution.destination, resolution.project,
        resolution.environment, resolution.requester, digest);
    // Replaces the built line with the one that the first keychain prompt also uses, so the sheet
    // and that prompt name the destination in the same words.
    disclosure.destinationLine = resolution.approvalLine();
    ApprovalDetails details;
    details.project = resolution.project.name;
    details.environment = resolution.environment.name;
    details.provider = resolution.connection.provider.title();
    details.connection = resolution.connection.approvalLabel();
    // Shows the first operation even if the write later turns out to be an update, since the names
    // have not been listed yet.
    details.operation = resolution.store.deliveryOperations().front().rawValue();
    // Ends with a space because the sentence about the credential is appended right after it.
    details.reason = disclosure.destinationLine + ". " + disclosure.actionLine + " " +
                     disclosure.safetyLine + " ";
    CredentialEvidence evidence = credentialEvidence(resolution.connection, resolution.destinationItem);
    details.reason += evidence.sentence;
    details.credential = std::move(evidence.credential);
    // Filled in for both doors, unlike the requester in the resolution.
    details.client = ClientEnrollment::current(presentedClient(), state);
    details.disclosure = std::move(disclosure);
    return details;
}

// --- The destination's names --------------------------------------------------------------

DeliveryStoreListing QuorvaneBroker::listDestinationNames(const DeliveryResolution& resolution,
                                                          const VaultSecret& credential,
                                                          ProviderResourceExecuting& executor) {
    // A listing takes no arguments and sends no value.
    const ResourceMutationArguments nothing(std::nullopt, {}, false, std::nullopt, std::nullopt);
    ResourceOperationResult result = executor.performResourceOperation(
        resolution.store.nameListOperation(), credential, resolution.scope, nothing, std::nullopt);
    DeliveryStoreListing listing;
    listing.store = resolution.store;
    // Prefers the provider's own count over the number of items returned: 100 items with a count
    // of 140 gives 140, and 100 items without a count gives 100. The items must not be moved out
    // before this line, as their number is the fallback.
    listing.reportedCount = result.count.value_or(static_cast<std::int64_t>(result.items.size()));
    listing.items = std::move(result.items);
    return listing;
}

std::optional<Date> QuorvaneBroker::expiryOfSource(const VaultItem& item,
                                                   const QuorvaneMetadata& document) {
    // Stays empty when no live resource of this item has an expiry, and the ledger row then has
    // none either.
    std::optional<Date> earliest;
    for (const auto& resource : document.provisionedResources) {
        // Revoked resources and those without an expiry are left out. With a revoked one ending on
        // 1 February and live ones ending on 1 May and 1 March, the result is 1 March.
        if (resource.vaultItemID != item.id || resource.revokedAt || !resource.expiresAt) {
            continue;
        }
        if (!earliest || *resource.expiresAt < *earliest) {
            earliest = resource.expiresAt;
        }
    }
    return earliest;
}

// --- Audit events and receipts ----------------------------------------------------------------

void QuorvaneBroker::appendDelivery(const CredentialDeliveryRequest& request,
                                    const std::optional<UUID>& connectionID, AuditDecision decision,
                                    const std::string& result,
                                    const std::optional<UUID>& correlationID) {
    // The text passes through the redactor here, so callers can hand over composed messages and
    // each delivery event gets the same treatment.
    AuditEvent event = verbEvent("quorvane.delivery", request.projectID, request.environmentID,
                                 connectionID, decision, Redactor::safeError(result));
    // Empty for events written before approval, when no correlation ID exists yet.
    event.correlationID = correlationID;
    audit_->append(event);
}

void QuorvaneBroker::appendDeliveryQuietly(const CredentialDeliveryRequest& request,
                                           const std::optional<UUID>& connectionID,
                                           AuditDecision decision, const std::string& result,
                                           const std::optional<UUID>& correlationID) noexcept {
    // The method is noexcept, so an exception that got past this catch would end the process.
    try {
        appendDelivery(request, connectionID, decision, result, correlationID);
    } catch (...) {
        // Audit events never change what a delivery answers.
    }
}

void QuorvaneBroker::persistDeliveryReceipt(const CredentialDeliveryRequest& request,
                                            const DeliveryResolution& resolution,
                                            const std::string& digest, const UUID& correlationID,
                                            AuditDecision decision, const std::string& result,
                                            const std::optional<std::string>& providerResourceID) {
    // Carries the store's first operation, also when an update was made. The operation that really
    // ran is in the ledger row.
    DurableReceipt receipt =
        verbReceipt(correlationID, resolution.store.deliveryOperations().front().rawValue(), digest,
                    decision, Redactor::safeError(result));
    receipt.projectID = request.projectID;
    receipt.environmentID = request.environmentID;
    receipt.bindingID = request.bindingID;
    receipt.vaultItemID = resolution.sourceItem.id;
    // Falls back to the entry's name when the provider gave no ID, as with the pending receipt or
    // a store that returns none.
    receipt.resourceID = providerResourceID ? providerResourceID : resolution.destination.name;
    const DeliveryDestination& destination = resolution.destination;
    // The source is named by its ID and not by its label; a store without deploy targets shows
    // "n/a".
    std::string effect = destination.sheetLine() + " \u00b7 target " +
                         (destination.target ? rawValue(*destination.target) : "n/a") +
                         " \u00b7 source item " + resolution.sourceItem.id.toString();
    if (resolution.requester) {
        effect += " \u00b7 asked by an agent (" + *resolution.requester + ")";
    }
    // Redacted as a whole once it is put together, because it mixes the destination's text with
    // the agent's line.
    receipt.effect = Redactor::safeError(effect);
    // Errors are let through on purpose: carryOutDelivery stops before the write when the pending
    // receipt cannot be stored, and reports an unknown result when the last one cannot.
    receipts_->append(receipt);
}

}  // namespace quorvane
