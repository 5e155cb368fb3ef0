/*
 * Turns a request naming an old and a new vault item into a stored rotation, and reads rotations
 * back for the other verbs. Planning checks a snapshot, gathers the old item's live ledger rows,
 * builds the steps in memory and appends the finished rotation in one locked update. That update
 * repeats the check for an open rotation. Progress is computed from metadata loaded at each call,
 * so a verb has to save its changes before it asks for progress.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

// Planning a rotation with overlap, and the progress every later rotation verb answers
// with. Planning reads no secret, asks nobody and sends nothing: it lays out one step per
// live destination of the old credential, in an order that depends only on the
// destinations.
namespace quorvane {

namespace {

constexpr const char* sameItemRefusal = "A rotation needs a different credential to rotate to.";
constexpr const char* itemsRefusal =
    "Both the old and the new credential must be vault items, and the new one must hold a value.";
constexpr const char* planRotationGone = "That rotation no longer exists.";

std::string quotedLabel(const std::string& label) {
    return "\"" + label + "\"";
}

// Shared by the snapshot check and the locked one, so the owner reads the same text whichever of
// them finds the open rotation.
std::string inProgressRefusal(const std::string& label, const CredentialRotation& open) {
    return "A rotation of " + quotedLabel(label) + " is already in progress (" + open.progressSummary() +
           "). Resume or cancel it first.";
}

}  // namespace

// Throws invalidInput for a request that cannot be planned and policyDenied for one that meets an
// open rotation or a limit. Nothing is saved before the update near the end, so an earlier refusal
// leaves the metadata as it was.
CredentialRotation QuorvaneBroker::planRotation(const CredentialRotationRequest& request) {
    const QuorvaneMetadata document = metadata_->load();
    if (request.oldVaultItemID == request.newVaultItemID) {
        throw QuorvaneError::invalidInput(sameItemRefusal);
    }
    const VaultItem* oldItem = firstWithID(document.vaultItems, request.oldVaultItemID);
    const VaultItem* newItem = firstWithID(document.vaultItems, request.newVaultItemID);
    // The old item need not hold a value, since planning takes its id, label and fingerprint. The
    // new one must, because its value is what the steps will deliver, and it must not be reserved
    // for deletion, or it could be gone before they run.
    if (oldItem == nullptr || newItem == nullptr || !newItem->hasProtectedValue() ||
        MetadataRemoval::deletionReservation(newItem->id, document)) {
        throw QuorvaneError::invalidInput(itemsRefusal);
    }
    const std::string label = oldItem->label;
    if (auto open = CredentialRotationStore::openRotation(oldItem->id, document)) {
        throw QuorvaneError::policyDenied(inProgressRefusal(label, *open));
    }

    std::vector<DeployedCredential> live;
    for (auto& row : DeployedCredentialLedger::entriesOfSourceItem(document, oldItem->id)) {
        if (isLive(row.status)) {
            live.push_back(std::move(row));
        }
    }
    if (live.empty()) {
        throw QuorvaneError::invalidInput(
            "Quorvane has not delivered " + quotedLabel(label) +
            " to any provider secret store, so there is nothing to rotate with overlap. Replace "
            "the value in the vault instead.");
    }
    // The limit counts live rows, before the loop below drops those without an environment.
    if (live.size() > CredentialRotation::maximumSteps) {
        throw QuorvaneError::policyDenied("A rotation covers at most " +
                                          std::to_string(CredentialRotation::maximumSteps) +
                                          " destinations.");
    }
    // Has to come before the steps are built: they keep this order, and the first step also
    // supplies the project and environment of the audit event.
    RequestDigests::sortRotationPlanRows(live);

    CredentialRotation rotation;
    rotation.id = UUID::random();
    for (const auto& row : live) {
        const Environment* environment = firstWithID(document.environments, row.environmentID);
        // A row whose environment no longer exists gives no step: three live rows with one such
        // environment make a rotation of two steps.
        if (environment == nullptr) {
            continue;
        }
        // The provider comes from the first row that yields a step, which need not be the first
        // row of the list.
        if (rotation.steps.empty()) {
            rotation.provider = row.provider;
        }
        RotationStep step;
        step.id = UUID::random();
        step.ledgerRowID = row.id;
        step.projectID = row.projectID;
        step.environmentID = row.environmentID;
        step.environmentName = environment->name;
        step.bindingID = row.bindingID;
        step.destination = row.destination;
        step.sourceField = row.sourceField;
        rotation.steps.push_back(std::move(step));
    }
    if (rotation.steps.empty()) {
        throw QuorvaneError::invalidInput("None of the recorded destinations for " + quotedLabel(label) +
                                          " can still be reached.");
    }
    rotation.oldVaultItemID = oldItem->id;
    // Both fingerprints come from the snapshot, so the rotation records the items as they stood
    // when it was planned.
    rotation.oldFingerprint = DeployedCredentialLedger::fingerprint(*oldItem);
    rotation.newVaultItemID = newItem->id;
    rotation.newFingerprint = DeployedCredentialLedger::fingerprint(*newItem);
    rotation.origin = request.origin;
    rotation.label = label;
    rotation.startedAt = currentTime();
    rotation.state = RotationState::preparing;

    // Another process may have opened a rotation of the same item since the snapshot: the
    // check is taken again under the lock that appends this one.
    const QuorvaneMetadata saved = metadata_->update([&](QuorvaneMetadata& fresh) {
        if (auto open = CredentialRotationStore::openRotation(rotation.oldVaultItemID, fresh)) {
            throw QuorvaneError::policyDenied(inProgressRefusal(label, *open));
        }
        if (auto full = CredentialRotationStore::planRefusal(fresh)) {
            throw QuorvaneError::policyDenied(*full);
        }
        fresh.rotations.push_back(rotation);
    });
    // Prefers the rotation as the store returned it; the one built here is the fallback.
    if (const CredentialRotation* stored = firstWithID(saved.rotations, rotation.id)) {
        rotation = *stored;
    }

    // The front() calls below rely on the earlier refusal of a plan without steps.
    const std::size_t count = rotation.steps.size();
    appendEvent(
        verbEvent("quorvane.rotation.plan", rotation.steps.front().projectID,
                  rotation.steps.front().environmentID, std::nullopt, AuditDecision::approved,
                  "Planned a rotation of " + quotedLabel(label) + " across " + std::to_string(count) +
                      " " + (count == 1 ? "destination" : "destinations") +
                      ". Nothing is delivered and nothing is revoked yet."));
    return rotation;
}

// The outcomes in `delivered` are handed on as given, since they come from the caller's run and
// not from the metadata; a verb that delivers nothing passes an empty list.
CredentialRotationProgress QuorvaneBroker::rotationProgress(
    const UUID& rotationID, const std::vector<CredentialDeliveryOutcome>& delivered) {
    const QuorvaneMetadata document = metadata_->load();
    const CredentialRotation* rotation = firstWithID(document.rotations, rotationID);
    if (rotation == nullptr) {
        throw QuorvaneError::invalidInput(planRotationGone);
    }
    return CredentialRotationProgress::make(*rotation, delivered, document);
}

std::vector<CredentialRotation> QuorvaneBroker::openRotations() {
    return CredentialRotationStore::openRotations(metadata_->load());
}

}  // namespace quorvane
