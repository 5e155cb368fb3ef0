/*
 * Answers an agent's provisioning calls and carries out the owner's selection, creation or denial
 * against the shared metadata document. An agent's call opens or finds a pending row inside one
 * locked update; a later selection or creation looks that row up by id and goes on only if it is
 * open and waits at the matching step. The owner's prompt and the creation at the provider run
 * between updates, not inside them. Selection therefore checks its records again in the update
 * that writes the binding. The resolution recorded on the row is what ties the owner's answer back
 * to the agent's request.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/inventory/InventoryQueries.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/PendingProvisioning.hpp"
#include "QuorvaneCore/provisioning/ProvisionedResource.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningConversation.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCore/provisioning/ProvisioningPolicy.hpp"
#include "QuorvaneCore/provisioning/ScopedTokenCreation.hpp"
#include "QuorvanePlatform/Text.hpp"

// The provisioning conversation: an agent's calls, and the owner's three answers
// (selecting an offered vault item, authorising a new scoped token, declining).
namespace quorvane {

namespace {

constexpr const char* noLongerOpen = "That provisioning request is no longer open.";
constexpr const char* selectionChanged =
    "The records this selection named changed while the approval was open.";

// Null when no row has this id. The result points into the document passed in, so it must not be
// kept after that document is changed or destroyed.
const PendingProvisioning* findRow(const QuorvaneMetadata& document, const UUID& id) {
    return firstWithID(document.pendingProvisionings, id);
}

// The request with this id when it is open at `now` and waits at `step`.
PendingProvisioning openRequest(const QuorvaneMetadata& document, const UUID& id,
                                PendingProvisioning::Step step, Date now) {
    const PendingProvisioning* found = findRow(document, id);
    // The null test has to come first, since the other two read the row. A missing row, one no
    // longer open at `now` and one at another step all get the same sentence. For example, a
    // creation answer for a row that waits at resourceSelection is refused here even though the
    // row is still open.
    if (found == nullptr || !found->isOpen(now) || found->step != step) {
        throw QuorvaneError::policyDenied(noLongerOpen);
    }
    // Returned as a copy, so the caller can go on using the row's ids and capability while the
    // stored document changes during the owner's prompt or the creation.
    return *found;
}

// The usable connection whose own credential is the chosen item: a binding acts with its
// connection's credential, so only a binding of such a connection uses the item the
// owner picked.
const Connection* connectionReaching(const UUID& vaultItemID, Provider provider,
                                     const QuorvaneMetadata& document, Date now) {
    // The first match in document order wins, so when two usable connections hold the same item
    // the earlier one is chosen. A connection that holds the item but is not usable for this
    // provider at `now` is passed over, and the search goes on.
    for (const auto& connection : document.connections) {
        if (connection.vaultItemID == vaultItemID &&
            ProvisioningPolicy::isUsable(connection, provider, document, now)) {
            return &connection;
        }
    }
    return nullptr;
}

}  // namespace

// --- Shared steps ----------------------------------------------------------------------------

ProvisioningAnswerServices QuorvaneBroker::provisioningAnswerServices() const {
    ProvisioningAnswerServices services;
    services.publicError = [](const std::exception& error) { return Redactor::publicError(error); };
    services.safeError = [](std::string_view message) { return Redactor::safeError(message); };
    // Without an inventory, inventoryMatches is left unset, so code that uses these services has
    // to allow for its absence.
    if (inventory_) {
        // The lambda captures its own copy of the inventory handle and not `this`, so the callback
        // does not reach back into the broker when it runs.
        services.inventoryMatches =
            [inventory = inventory_](
                Provider provider, const std::set<ProviderResourceScopeKind>& kinds,
                const UUID& projectID, const UUID& environmentID, const QuorvaneMetadata& document,
                Date now, std::size_t limit) {
                return inventory->provisioningMatches(provider, kinds, projectID, environmentID,
                                                      document, now, limit);
            };
    }
    return services;
}

void QuorvaneBroker::recordProvisioningResolution(const UUID& requestID,
                                                  PendingProvisioning::Resolution resolution) {
    metadata_->update([&](QuorvaneMetadata& document) {
        PendingProvisionings::recordResolution(requestID, resolution, document);
    });
}

// Looks up the four records by id in one document and checks that they belong together, so a
// caller gets either a consistent set or a policyDenied error, not a partial result.
ProvisioningResolutionRecords QuorvaneBroker::provisioningRecords(const QuorvaneMetadata& document,
                                                                  const UUID& projectID,
                                                                  const UUID& environmentID,
                                                                  const UUID& connectionID) {
    // This lambda throws on each call, which is why the code after each check may dereference the
    // pointer. One sentence covers each failed check, so it does not tell the caller which id was
    // wrong.
    const auto refuse = [] {
        throw QuorvaneError::policyDenied(
            "The project, environment, or Cloudflare connection named for this provisioning is "
            "not valid.");
    };
    const Project* project = firstWithID(document.projects, projectID);
    if (project == nullptr) {
        refuse();
    }
    const Environment* environment = firstWithID(document.environments, environmentID);
    // An environment that exists is not enough: one that belongs to another project is refused, so
    // a valid project id and a valid environment id cannot be mixed across projects.
    if (environment == nullptr || environment->projectID != project->id) {
        refuse();
    }
    const Connection* connection = firstWithID(document.connections, connectionID);
    if (connection == nullptr || connection->provider != Provider::cloudflare) {
        refuse();
    }
    const VaultItem* item = firstWithID(document.vaultItems, connection->vaultItemID);
    // The item must be a Cloudflare one in its own right, whatever its connection says, and must
    // not be reserved for deletion, since new work would then rest on a credential that is on its
    // way out.
    if (item == nullptr || item->provider != Provider::cloudflare ||
        MetadataRemoval::deletionReservation(item->id, document)) {
        refuse();
    }
    return ProvisioningResolutionRecords{*project, *environment, *connection, *item};
}

// --- The agent's calls ------------------------------------------------------------------------

ProvisioningOutcome QuorvaneBroker::provision(const ProvisioningRequest& request) {
    // Settled before the metadata is touched, so an unsupported request opens no row and leaves no
    // audit event here.
    if (auto refusal = ProvisioningConversation::unsupported(request)) {
        return std::move(*refusal);
    }
    const Date now = currentTime();
    const ProvisioningAnswerServices services = provisioningAnswerServices();
    // Purging, deciding, opening (or finding again) the request and answering happen in
    // one locked update, so concurrent identical first calls share one request.
    ProvisioningOutcome outcome = metadata_->updateResult([&](QuorvaneMetadata& document) {
        return ProvisioningConversation::answer(request, document, now, services);
    });
    // The event is appended after the update has returned, from the outcome alone. Other outcomes
    // write no event in this method.
    if (outcome.status == ProvisioningStatus::connectionRequired) {
        // Dereferenced without a test, so this relies on request.provider naming a known provider
        // whenever the outcome is connectionRequired. An early answer for unknown providers has to
        // stay ahead of this point.
        const Provider provider = *Provider::from(request.provider);
        appendEvent(verbEvent("provision." + request.capability, request.projectID,
                              request.environmentID, std::nullopt, AuditDecision::blocked,
                              "No verified " + provider.title() +
                                  " connection; the agent was told to connect one in Services."));
    }
    return outcome;
}

std::vector<PendingProvisioning> QuorvaneBroker::openProvisioningRequests() {
    const Date now = currentTime();
    // Listing also writes: the purge is applied to the stored document, and the rows are then read
    // from the copy that update returns.
    const QuorvaneMetadata document = metadata_->update(
        [&](QuorvaneMetadata& stored) { ProvisioningPolicy::purge(stored, now); });
    std::vector<PendingProvisioning> open;
    // Uses the same `now` as the purge, so one instant decides both what is removed and what
    // counts as open.
    std::copy_if(document.pendingProvisionings.begin(), document.pendingProvisionings.end(),
                 std::back_inserter(open),
                 [&](const PendingProvisioning& row) { return row.isOpen(now); });
    return open;
}

// --- The owner's answers ----------------------------------------------------------------------

ProvisioningOutcome QuorvaneBroker::resolveProvisioningSelection(const UUID& requestID,
                                                                 const UUID& vaultItemID) {
    const Date now = currentTime();
    // The returned copy is the snapshot that the checks and the prompt's wording are built from.
    // The pointers taken below point into it, so it has to stay alive and unchanged until the
    // method ends.
    const QuorvaneMetadata document = metadata_->update(
        [&](QuorvaneMetadata& stored) { ProvisioningPolicy::purge(stored, now); });
    const PendingProvisioning row =
        openRequest(document, requestID, PendingProvisioning::Step::resourceSelection, now);
    // The row limits the choice: an id that names a real vault item is still refused when it was
    // not offered for this request.
    if (!PendingProvisionings::acceptsSelection(row, vaultItemID, now)) {
        throw QuorvaneError::policyDenied(
            "That vault item was not one of the resources offered for this request.");
    }
    // All four must still exist before the owner is asked. The request's own connection is looked
    // up only for that check; the binding is made with the connection found below.
    const Project* project = firstWithID(document.projects, row.projectID);
    const Environment* environment = firstWithID(document.environments, row.environmentID);
    const Connection* requested = firstWithID(document.connections, row.connectionID);
    const VaultItem* item = firstWithID(document.vaultItems, vaultItemID);
    if (project == nullptr || environment == nullptr || requested == nullptr || item == nullptr) {
        throw QuorvaneError::policyDenied(
            "The project, environment, connection or vault item for this request is unavailable.");
    }
    // What the owner approves is binding this item, so the binding must be one that acts
    // with it: a binding of the request's managing connection would act with that
    // connection's own credential instead.
    const Connection* reaching = connectionReaching(vaultItemID, row.provider, document, now);
    if (reaching == nullptr) {
        throw QuorvaneError::policyDenied(
            "That vault item is not the credential of a verified " + row.provider.title() +
            " connection, so a binding cannot act with it. Connect and verify it in Services "
            "first, or authorize a new scoped token instead.");
    }
    // May differ from row.connectionID. If the request names connection A, whose credential is
    // item 1, and the owner picks item 2, the credential of connection B, then this is B's id, and
    // B is what the prompt shows and the binding uses.
    const UUID connectionID = reaching->id;
    const std::string projectName = project->name;
    const std::string environmentName = environment->name;
    const std::string itemLabel = item->label;
    const std::string operation = "provision.select." + row.capability.rawValue();

    ApprovalDetails details;
    details.project = projectName;
    details.environment = environmentName;
    details.provider = row.provider.title();
    details.connection = reaching->approvalLabel();
    details.operation = operation;
    details.reason = "An MCP client asked to give " + projectName + " / " + environmentName +
                     " the ability to " + platform::text::lowercased(row.capability.title()) +
                     ". This binds the existing vault item \"" + itemLabel +
                     "\" to that environment. It creates no new credential, moves no value "
                     "anywhere, and returns nothing to the client but identifiers.";
    details.client = ClientEnrollment::current(presentedClient(), document);
    // Shared by the declined and the executed paths, so both events carry the same operation,
    // project, environment and connection and can be matched in the activity log.
    const auto event = [&](AuditDecision decision, std::string result) {
        return verbEvent(operation, row.projectID, row.environmentID, connectionID, decision,
                         std::move(result));
    };
    if (const auto asked = OwnerApproval::ask(approve_, details); !asked.approved()) {
        if (asked.outcome() == OwnerApproval::Outcome::declined) {
            // Only the owner's no answers the agent's request; one never shown, or shown
            // until its time ran out with nobody answering it, stays open.
            recordProvisioningResolution(requestID, PendingProvisioning::Resolution::denied());
        }
        // Appended before refuse(), because nothing after that call runs for an unapproved prompt.
        appendEvent(event(asked.decision(),
                          asked.recorded("The owner declined to bind " + itemLabel + " to " +
                                         projectName + " / " + environmentName + ".")));
        // Must leave by throwing: the code below assumes approval and would otherwise create the
        // binding.
        asked.refuse();
    }

    // The document may have changed while the prompt was open, so the snapshot is no longer proof
    // of anything. Checking and writing inside a single update keeps another writer from slipping
    // in between the two.
    const Binding binding = metadata_->updateResult([&](QuorvaneMetadata& current) {
        ProvisioningPolicy::purge(current, now);
        const PendingProvisioning* stillOpen = findRow(current, requestID);
        const VaultItem* chosen = firstWithID(current.vaultItems, vaultItemID);
        const Connection* connection = firstWithID(current.connections, connectionID);
        // The last two tests guard what the owner was shown: if the connection now holds another
        // credential or belongs to another provider, the approval no longer describes what the
        // binding would do.
        if (stillOpen == nullptr ||
            !PendingProvisionings::acceptsSelection(*stillOpen, vaultItemID, now) ||
            firstWithID(current.projects, row.projectID) == nullptr ||
            firstWithID(current.environments, row.environmentID) == nullptr ||
            firstWithID(current.connections, row.connectionID) == nullptr || chosen == nullptr ||
            MetadataRemoval::deletionReservation(vaultItemID, current) || connection == nullptr ||
            connection->vaultItemID != vaultItemID || connection->provider != row.provider) {
            throw QuorvaneError::policyDenied(selectionChanged);
        }
        // Looks for a binding with the same project, environment and connection that already
        // covers the capability. Reusing it means a second approved request for the same ability
        // adds no duplicate row.
        auto existing = std::find_if(current.bindings.begin(), current.bindings.end(),
                                     [&](const Binding& candidate) {
                                         return candidate.projectID == row.projectID &&
                                                candidate.environmentID == row.environmentID &&
                                                candidate.connectionID == connectionID &&
                                                row.capability.isCovered(candidate);
                                     });
        Binding chosenBinding;
        // A reused binding is left as it stands, so operations it allows beyond this capability
        // are kept. A new one gets only the operations the capability names.
        if (existing != current.bindings.end()) {
            chosenBinding = *existing;
        } else {
            chosenBinding.id = UUID::random();
            chosenBinding.projectID = row.projectID;
            chosenBinding.environmentID = row.environmentID;
            chosenBinding.connectionID = connectionID;
            chosenBinding.allowedOperations = row.capability.bindingOperations();
            current.bindings.push_back(chosenBinding);
        }
        // Written in the same update as the binding, so the request is not marked bound in one
        // save while its binding waits for another.
        PendingProvisionings::recordResolution(
            requestID, PendingProvisioning::Resolution::bound(chosenBinding.id), current);
        return chosenBinding;
    });
    appendEvent(event(AuditDecision::executed, "Bound the existing vault item " + itemLabel +
                                                   " to " + projectName + " / " + environmentName +
                                                   " for " + row.capability.rawValue() + "."));
    return ProvisioningOutcome::bound(binding, row.provider, row.capability);
}

// Records the refusal by id alone. There is no prompt and no open-row check in this method; what
// happens to an unknown or already answered id is left to recordResolution.
void QuorvaneBroker::denyProvisioning(const UUID& requestID) {
    recordProvisioningResolution(requestID, PendingProvisioning::Resolution::denied());
}

ProvisioningOutcome QuorvaneBroker::resolveProvisioningCreation(const UUID& requestID,
                                                                const CloudflareTokenTarget& target,
                                                                const std::string& label) {
    const Date now = currentTime();
    const QuorvaneMetadata document = metadata_->update(
        [&](QuorvaneMetadata& stored) { ProvisioningPolicy::purge(stored, now); });
    const PendingProvisioning row =
        openRequest(document, requestID, PendingProvisioning::Step::creationAuthorization, now);
    const ProviderResourceCreationRequest creation{
        row.projectID, row.environmentID, row.connectionID, row.capability, target, label};
    try {
        // Runs outside any update of this method, between the row check and the recording. The
        // summary's binding id is what links the new resource to the request.
        const ProviderResourceSummary summary = createProviderResource(creation);
        recordProvisioningResolution(requestID,
                                     PendingProvisioning::Resolution::bound(summary.bindingID));
        // Loaded afresh because `document` was taken before the creation and cannot contain the
        // new binding.
        const QuorvaneMetadata current = metadata_->load();
        const Binding* binding = firstWithID(current.bindings, summary.bindingID);
        if (binding == nullptr) {
            // This throw also lands in the catch below, so it goes through the same sorting as a
            // failed creation before it reaches the caller.
            throw QuorvaneError::storage("The binding was created but could not be projected.");
        }
        return ProvisioningOutcome::bound(*binding, row.provider, row.capability);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The first resolution written stays; a failing record throws its own error.
        if (terminalDecision(error) == AuditDecision::denied) {
            // A refusal is stored as denied, and the caller gets the plain approvalDenied error in
            // place of whatever was thrown on the way.
            recordProvisioningResolution(requestID, PendingProvisioning::Resolution::denied());
            throw QuorvaneError::approvalDenied();
        }
        // The stored reason goes through the Redactor, while the bare throw after it passes the
        // original exception on, with its type intact.
        recordProvisioningResolution(
            requestID, PendingProvisioning::Resolution::failed(Redactor::publicError(error)));
        throw;
    }
}

}  // namespace quorvane
