/*
 * Shows one sealed attachment to the owner by running a two-pass check around the authentication
 * prompt. The first pass finds the item and attachment in a metadata snapshot, fixes a request
 * digest and records a pending line; the second, after the prompt, loads the document again and
 * goes on only if the digest still matches. The opened bytes then move into a reveal handle, which
 * is returned only after the success line has been written. A refusal made here writes its line
 * first and then throws.
 */
#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneCore/disclosure/DisclosureTimer.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"

namespace quorvane {

namespace {

// The texts named as receipts go into the recorded lines, while those named as sentences leave in
// the thrown error. A failed opening has only a receipt text, because the store's own error is
// passed on.
constexpr const char* noItemReceipt = "No such protected vault item. Nothing was opened.";
constexpr const char* noAttachmentReceipt = "No such attachment on this item. Nothing was opened.";
constexpr const char* noAttachmentSentence = "That attachment is no longer on this item.";
constexpr const char* beingDeletedReceipt =
    "The protected vault item is being deleted. Nothing was opened.";
constexpr const char* authenticationReceipt =
    "Owner authentication failed or was cancelled. Nothing was opened.";
constexpr const char* authenticationExpiredReceipt =
    "The owner authentication expired before the attachment was opened. Nothing was opened.";
constexpr const char* changedReceipt =
    "The attachment changed while authentication was open. Nothing was opened.";
constexpr const char* changedSentence = "The attachment changed before it could be shown.";
constexpr const char* unopenedReceipt = "The sealed attachment could not be opened.";

// The result points into the item's own list, so it is valid only while the snapshot that holds
// the item lives. It is null when no identifier matches exactly.
const VaultItemAttachment* attachmentWithID(const VaultItem& item, const std::string& id) {
    for (const auto& attachment : item.attachments) {
        if (attachment.id() == id) {
            return &attachment;
        }
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<AttachmentRevealHandle> HumanDisclosureService::revealAttachment(
    const UUID& itemID, const std::string& attachmentID) {
    constexpr HumanDisclosureDestination destination =
        HumanDisclosureDestination::attachmentOnScreen;
    const UUID correlationID = UUID::random();
    // Loaded before anything is recorded, so an error from this load leaves no receipt line
    // behind.
    const QuorvaneMetadata snapshot = metadata_->load();

    const VaultItem* item = firstWithID(snapshot.vaultItems, itemID);
    if (item == nullptr) {
        writeRefusal(itemID, destination, correlationID, unresolvedDigest(itemID, destination),
                     noItemReceipt);
        throw QuorvaneError::invalidInput(std::string(noItemSentence));
    }
    const VaultItemAttachment* attachment = attachmentWithID(*item, attachmentID);
    if (attachment == nullptr) {
        // With no attachment record to digest, this line carries the same unresolved digest as a
        // missing item; the receipt text tells the two apart.
        writeRefusal(itemID, destination, correlationID, unresolvedDigest(itemID, destination),
                     noAttachmentReceipt);
        throw QuorvaneError::invalidInput(noAttachmentSentence);
    }
    const std::string requestDigest = attachmentDigest(*item, *attachment);
    // Checked after the digest is made, so that the refusal names the exact attachment, and before
    // the prompt, so that the owner is not asked to approve something that cannot proceed.
    if (MetadataRemoval::deletionReservation(itemID, snapshot)) {
        writeRefusal(itemID, destination, correlationID, requestDigest, beingDeletedReceipt);
        throw QuorvaneError::policyDenied(std::string(beingDeletedSentence));
    }

    // An error from the receipt log leaves here, so the owner is never prompted for a request that
    // could not be recorded.
    write(itemID, destination, correlationID, requestDigest, AuditDecision::pending,
          "Show attachment awaiting owner authentication for " + item->label + " (" +
              attachment->fileName + ").");

    // The prompt names the file in full; only the receipt's copy is shortened and scrubbed.
    const OwnerAuthentication authentication =
        authenticate(itemID, destination, correlationID, requestDigest,
                     destination.title() + ": " + item->label + " \u2014 " + attachment->fileName,
                     VaultAttachmentStore::unlockedAccounts(attachment->vaultID),
                     authenticationReceipt, authenticationExpiredReceipt);

    // The authentication is live from here on, so each way out of this block has to invalidate it.
    try {
        // The prompt may have stayed open for many seconds, in which another call could edit or
        // delete the item; the first snapshot cannot show that.
        const QuorvaneMetadata fresh = metadata_->load();
        const VaultItem* freshItem = firstWithID(fresh.vaultItems, itemID);
        const VaultItemAttachment* freshAttachment =
            freshItem != nullptr ? attachmentWithID(*freshItem, attachmentID) : nullptr;
        // The file name is not covered: a renamed file is shown as it is named now.
        if (freshAttachment == nullptr ||
            attachmentDigest(*freshItem, *freshAttachment) != requestDigest ||
            MetadataRemoval::deletionReservation(itemID, fresh)) {
            writeRefusal(itemID, destination, correlationID, requestDigest, changedReceipt);
            throw QuorvaneError::policyDenied(changedSentence);
        }

        std::optional<VaultSecret> bytes;
        try {
            bytes = attachments_->open(*freshAttachment, authentication);
        } catch (...) {
            // Recording a refusal cannot throw, so the rethrow below still carries the store's own
            // error.
            writeRefusal(itemID, destination, correlationID, requestDigest, unopenedReceipt);
            throw;
        }

        // Built from the fresh records, with a start time taken after the opening, so the seconds
        // spent on the prompt and on opening the file do not shorten the reveal window.
        auto handle = std::make_shared<AttachmentRevealHandle>(freshItem->id, freshItem->label,
                                                               *freshAttachment, std::move(*bytes),
                                                               now_(), revealWindow_, now_);
        bytes.reset();
        // Unrecorded, the file is never shown: the handle and its bytes go with this call.
        const std::string shown = shownName(freshItem->label, freshAttachment->fileName);
        const UUID event =
            write(itemID, destination, correlationID, requestDigest, destination.successDecision(),
                  revealedReceipt(destination, shown, revealWindow_, false, {}));
        // The event identifier lets recordAttachmentShown find this audit line later and rewrite
        // it with the time really shown.
        handle->setReceipt({event, shown});
        if (schedulesTimers_) {
            DisclosureTimer::shared().schedule(
                disclosureDuration(revealWindow_),
                [weak = std::weak_ptr<AttachmentRevealHandle>(handle)] {
                    // The lock yields null once the caller has dropped the handle, and the timer
                    // then does nothing.
                    if (auto live = weak.lock()) {
                        live->dismiss();
                    }
                });
        }
        authentication.invalidate();
        return handle;
    } catch (...) {
        // Also reached when the success line cannot be written; the handle has by then been
        // destroyed by the unwinding.
        authentication.invalidate();
        throw;
    }
}

}  // namespace quorvane
