/*
 * Each of the three methods here moves a stored rotation through a RotationMachine transition
 * inside a metadata update, then answers with the progress that rotationProgress reads back.
 * Revocation is the long path: it checks a snapshot, asks the owner, checks the fresh document
 * again, and then writes a receipt and an audit event. Completion and cancellation ask nobody and
 * write no receipt; a cancellation does leave an event. The refusal texts give the order:
 * revocation comes before completion and rules out cancelling.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Text.hpp"

// Finishing a rotation on the desktop: revoking the old credential here once every
// destination holds the new one and was seen holding it, then completing; or cancelling
// before the old one is revoked. None of these calls a provider or touches a value: the
// old credential stays valid at its issuer until the owner revokes it there.
namespace quorvane {

namespace {

using platform::text::counted;

constexpr const char* finishRotationGone = "That rotation no longer exists.";
constexpr const char* revokeOldOperation = RotationMachine::revokeOldOperation;
constexpr const char* changedDuringSheet =
    "The rotation changed before the old credential could be revoked; nothing was revoked.";
constexpr const char* alreadyRevoked =
    "The old credential of this rotation is already revoked in Quorvane, so there is nothing "
    "left to revoke.";
constexpr const char* notRevokedYet =
    "A rotation is only complete once the old credential has been revoked in Quorvane.";
constexpr const char* cannotCancel =
    "This rotation cannot be cancelled: the old credential has already been revoked.";
constexpr const char* cancelledAudit =
    "A rotation was cancelled. Destinations already delivered keep the new credential; the old "
    "one was not revoked.";

std::string quotedRotationLabel(const std::string& label) {
    return "\"" + label + "\"";
}

}  // namespace

// Works from a snapshot up to the owner's answer and from the locked document after it. The
// snapshot supplies the wording of the sheet and the receipt, while the marking rests on the
// rotation as it is stored at that moment. An unknown id throws invalidInput; a blocked, repeated
// or overtaken revocation throws policyDenied.
CredentialRotationProgress QuorvaneBroker::revokeRotatedCredential(const UUID& rotationID) {
    const QuorvaneMetadata document = metadata_->load();
    const CredentialRotation* found = firstWithID(document.rotations, rotationID);
    if (found == nullptr) {
        throw QuorvaneError::invalidInput(finishRotationGone);
    }
    // The receipt and the event are later written from this copy, so they carry the label and step
    // count the owner was shown.
    const CredentialRotation rotation = *found;
    if (auto blocked = RotationMachine::revocationBlockedReason(rotation)) {
        throw QuorvaneError::policyDenied(*blocked);
    }
    // Revoking again would move a completed rotation back and write a receipt of nothing.
    if (rotation.oldRevokedAt) {
        throw QuorvaneError::policyDenied(alreadyRevoked);
    }

    // The issuer can be absent, and the texts built from it have wording for that case, such as
    // "wherever it was issued" in the receipt.
    const std::optional<Provider> issuer = RotationMachine::issuer(rotation, document);
    const std::size_t stepCount = rotation.steps.size();
    std::vector<std::string> environments;
    for (const auto& step : rotation.steps) {
        environments.push_back(step.environmentName);
    }
    // Sorting makes the text independent of the step order. Names are kept once per step, so steps
    // in "prod", "dev" and "prod" read "dev, prod, prod".
    std::sort(environments.begin(), environments.end());
    std::string environmentList;
    for (std::size_t i = 0; i < environments.size(); ++i) {
        environmentList += (i == 0 ? "" : ", ") + environments[i];
    }
    ApprovalDetails details;
    details.project = "Rotation";
    details.environment = environmentList;
    details.provider = issuer ? issuer->title() : "Issuer not recorded";
    details.connection = rotation.label;
    details.operation = revokeOldOperation;
    details.reason = "Every one of the " + counted(stepCount, "destination", "destinations") +
                     " now holds the new credential and each has been verified by listing "
                     "names. Quorvane will stop using " +
                     quotedRotationLabel(rotation.label) + " and mark it revoked here. " +
                     RotationMachine::providerRevocationExplanation(issuer);
    details.client = ClientEnrollment::current(presentedClient(), document);
    std::optional<UUID> projectID;
    std::optional<UUID> environmentID;
    // A receipt or event names one project and one environment, so those of the first step stand
    // for the whole rotation; without steps both stay empty.
    if (!rotation.steps.empty()) {
        projectID = rotation.steps.front().projectID;
        environmentID = rotation.steps.front().environmentID;
    }
    // The revocation is marked in the document before its receipt is written: one the log
    // could not record is refused before the owner is asked, and nothing is marked.
    requireRoomToRecord([&](const std::string& refusal) {
        appendEvent(verbEvent(revokeOldOperation, projectID, environmentID, std::nullopt,
                              AuditDecision::blocked, refusal));
    });
    if (const auto asked = OwnerApproval::ask(approve_, details); !asked.approved()) {
        asked.refuse();
    }

    // The decision is taken again under the lock: another window may have cancelled or
    // revoked the rotation while the sheet was open.
    const Date now = currentTime();
    // An empty result means the rotation was gone, already revoked or turned down by the
    // transition. A present 0 is different: the rotation was marked, but no ledger row changed.
    // Marking the rotation and its ledger rows in one update, with one time, keeps them from being
    // saved apart.
    const std::optional<std::size_t> changedRows =
        metadata_->updateResult([&](QuorvaneMetadata& fresh) -> std::optional<std::size_t> {
            CredentialRotation* stored = firstWithID(fresh.rotations, rotationID);
            if (stored == nullptr || stored->oldRevokedAt ||
                !RotationMachine::revokeOldCredential(*stored, now)) {
                return std::nullopt;
            }
            return DeployedCredentialLedger::markRevoked(stored->oldVaultItemID, now, fresh);
        });
    // Reading the document back ties the receipt to a revocation found in the stored metadata, not
    // just one that was attempted.
    const QuorvaneMetadata after = metadata_->load();
    const CredentialRotation* revoked = firstWithID(after.rotations, rotationID);
    if (!changedRows || revoked == nullptr || !revoked->oldRevokedAt) {
        throw QuorvaneError::policyDenied(changedDuringSheet);
    }

    // The receipt is filed under the rotation's own id. Its digest is built from a fixed tag, that
    // id, both vault items with their fingerprints and the step count, which ties it to this exact
    // pair of credentials.
    DurableReceipt receipt = verbReceipt(
        rotation.id, revokeOldOperation,
        CanonicalDigest::hex({"quorvane.rotation.revoke.digest", rotation.id.toString(),
                              rotation.oldVaultItemID.toString(), rotation.oldFingerprint,
                              rotation.newVaultItemID.toString(), rotation.newFingerprint,
                              std::to_string(stepCount)}),
        AuditDecision::executed,
        "Marked " + quotedRotationLabel(rotation.label) + " revoked in Quorvane after " +
            counted(stepCount, "verified delivery", "verified deliveries") +
            ". It is still valid " +
            (issuer ? "at " + issuer->title() : std::string("wherever it was issued")) +
            " until revoked there.");
    if (!rotation.steps.empty()) {
        receipt.projectID = rotation.steps.front().projectID;
        receipt.environmentID = rotation.steps.front().environmentID;
    }
    receipt.vaultItemID = rotation.oldVaultItemID;
    receipt.effect = counted(*changedRows, "ledger row", "ledger rows") + " marked revoked";
    receipts_->append(receipt);

    // Comes after the receipt, so an executed event implies that the append before it returned.
    appendEvent(verbEvent(revokeOldOperation, projectID, environmentID, std::nullopt,
                          AuditDecision::executed,
                          "Marked " + quotedRotationLabel(rotation.label) + " revoked in Quorvane. " +
                              RotationMachine::providerRevocationPrompt(issuer)));
    // The list is empty because this call delivered nothing.
    return rotationProgress(rotationID, {});
}

// Needs no snapshot, because lookup and transition happen in the same locked update. An unknown id
// and a transition that is turned down both yield false, so they share one refusal.
CredentialRotationProgress QuorvaneBroker::completeRotation(const UUID& rotationID) {
    const Date now = currentTime();
    const bool completed = metadata_->updateResult([&](QuorvaneMetadata& fresh) {
        CredentialRotation* stored = firstWithID(fresh.rotations, rotationID);
        return stored != nullptr && RotationMachine::complete(*stored, now);
    });
    if (!completed) {
        throw QuorvaneError::policyDenied(notRevokedYet);
    }
    return rotationProgress(rotationID, {});
}

CredentialRotationProgress QuorvaneBroker::cancelRotation(const UUID& rotationID) {
    const Date now = currentTime();
    const bool cancelled = metadata_->updateResult([&](QuorvaneMetadata& fresh) {
        CredentialRotation* stored = firstWithID(fresh.rotations, rotationID);
        // The null test has to come first: the transition dereferences the pointer, and && skips
        // it when the rotation is gone.
        return stored != nullptr && RotationMachine::cancel(*stored, now);
    });
    if (!cancelled) {
        throw QuorvaneError::policyDenied(cannotCancel);
    }
    // Reached after the update has succeeded, so a refused cancellation leaves no event. It names
    // no project, environment or connection.
    appendEvent(verbEvent("quorvane.rotation.cancel", std::nullopt, std::nullopt, std::nullopt,
                          AuditDecision::blocked, cancelledAudit));
    return rotationProgress(rotationID, {});
}

}  // namespace quorvane
