/*
 * Turns one vault item's row, the disclosure state and the current time into the finished words
 * and flags of the item's sheet. SecretDetailContent::of does this in one pass: it settles the
 * shown title and location first, because later texts reuse them, then fills the optional
 * certificate section, the field and attachment cards, the property lines, and last the enabled
 * state with its hints. Small helpers word counts, dates and the Copy title, which follows the
 * clipboard lease only while that lease names this item.
 */
#include "QuorvanePresentation/content/secrets/SecretDetailContent.hpp"

#include <string>

#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/content/secrets/RevealWindowContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

namespace secret_detail_content_detail {

using platform::text::joined;

// A design text as this build says it: these promise the owner's system prompt and capture
// exclusion, neither of which this build has, so the wording table holds what it says.
std::string worded(std::string_view original) {
    return std::string(PlatformWording::text(SecretDetailContent::wordingPlace, original));
}

}  // namespace secret_detail_content_detail

std::string SecretDisclosureState::Lease::copyTitle() const {
    switch (outcome) {
        // remainingSeconds counts only while the lease is pending; once it has ended, the outcome
        // alone picks the title.
        case ClipboardLeaseOutcome::pending:
            // With 12 seconds left this reads "Clears in 12s". At 0 or below it reads "Clearing…",
            // so a countdown that runs out before the outcome changes never shows "0s".
            if (remainingSeconds >= 1) {
                return "Clears in " + std::to_string(remainingSeconds) + "s";
            }
            return "Clearing\u2026";
        case ClipboardLeaseOutcome::cleared:
            return "Cleared";
        case ClipboardLeaseOutcome::superseded:
            break;
    }
    return "Replaced";
}

std::string SecretDetailContent::copyTitleFor(const UUID& itemID,
                                              const SecretDisclosureState& state) {
    // A lease held by another item leaves this one at plain "Copy", so one item's countdown never
    // appears on another's buttons.
    if (!state.lease || state.lease->itemID != itemID) {
        return "Copy";
    }
    return state.lease->copyTitle();
}

std::string SecretDetailContent::keychainRecords(std::int64_t count) {
    return std::to_string(count) + " Keychain record" + (count == 1 ? "" : "s");
}

std::string SecretDetailContent::abbreviatedDate(Date date) {
    return platform::localMomentWithPattern(date, "MMM d, y");
}

SecretDetailContent SecretDetailContent::of(const VaultItemRow& row,
                                            const SecretDisclosureState& state, Date now) {
    using secret_detail_content_detail::joined;
    using secret_detail_content_detail::worded;
    SecretDetailContent content;
    content.title = shownName(row.label());
    // A reference to content.title, not a copy: the card texts below are built from it, so the
    // title must keep this value until both loops are done.
    const std::string& label = content.title;
    content.typeSymbol = row.type.symbolName();
    // The subtitle and the "Filed in" line share this string and so cannot disagree. The parts are
    // joined before shownName is applied, which makes longestShownLine bound the whole path and
    // not each part.
    const std::string location = shownName(joined(row.locationPath(), " / "), longestShownLine);
    content.subtitle = row.type.title() + " \u00B7 " + location;

    if (const std::optional<CertificateSummary> summary = row.certificate()) {
        CertificateSection section;
        section.chip = CertificateExpiryChipContent::of(*summary, now);
        section.rows.push_back({"Subject", summary->subject});
        section.rows.push_back({"Issuer", summary->issuer});
        // A date or serial number missing from the summary drops its line, so the section has
        // between two and five rows.
        if (summary->notBefore) {
            section.rows.push_back({"Valid from", abbreviatedDate(*summary->notBefore)});
        }
        if (summary->notAfter) {
            section.rows.push_back({"Valid until", abbreviatedDate(*summary->notAfter)});
        }
        if (summary->serialNumber) {
            section.rows.push_back({"Serial", *summary->serialNumber});
        }
        content.certificate = std::move(section);
    }

    for (const VaultItemField& field : row.fields()) {
        FieldCard card;
        card.id = field.id();
        card.key = shownName(field.key);
        card.isSecret = field.isSecret;
        card.hasValue = field.hasValue();
        card.masked = field.maskedDisplay();
        card.maximumLines = field.isSecret ? 1 : 4;
        card.hasButtons = field.isSecret && card.hasValue;
        card.revealAccessibilityLabel = "Reveal " + card.key + " of " + label;
        card.copyAccessibilityLabel = "Copy " + card.key + " of " + label;
        card.copyLabel = label + " \u2014 " + card.key;
        if (field.isSecret) {
            // field.text is left unread for a secret field, so the spoken label names the key and
            // says nothing of the value.
            card.accessibilityLabel = card.key + ", value concealed";
        } else {
            // An absent text and an empty one are both spoken as "empty", so the label never ends
            // in a bare comma.
            const bool hasText = field.text && !field.text->empty();
            card.accessibilityLabel = card.key + ", " + (hasText ? *field.text : "empty");
        }
        content.fields.push_back(std::move(card));
    }

    for (const VaultItemAttachment& attachment : row.attachments()) {
        AttachmentCard card;
        card.id = attachment.id();
        card.fileName = attachment.fileName;
        card.detail = RevealWindowContent::attachmentDetail(attachment.role, attachment.mediaType,
                                                            attachment.byteCount);
        // The attachment's role alone chooses between the image and file wording; the media type
        // appears only in the detail line.
        const bool image = attachment.role == VaultAttachmentRole::image;
        card.hiddenLine = image ? "Image hidden until you show it." : "Sealed until you show it.";
        card.buttonTitle = image ? "Show image" : "Show file";
        card.buttonAccessibilityLabel = "Show " + attachment.fileName;
        card.accessibilityLabel = attachment.fileName + ", " +
                                  RevealWindowContent::roleName(attachment.role) +
                                  ", sealed and hidden";
        content.attachments.push_back(std::move(card));
    }
    content.attachmentsNote = worded(attachmentsNoteOriginal);

    content.properties.push_back({"Filed in", location});
    content.properties.push_back({"Provider", row.providerTitle()});
    content.properties.push_back({"Protected fields", keychainRecords(row.protectedFieldCount())});
    content.properties.push_back({"Bindings", std::to_string(row.bindingCount)});
    content.properties.push_back({"Added", abbreviatedDate(row.createdAt)});
    content.deletionPending = row.deletionPending;

    const bool busy = state.inFlight.has_value();
    // Any disclosure under way blocks the controls, even one for a different item, because
    // inFlight is tested for presence and not compared with row.id.
    content.disclosureEnabled = !row.deletionPending && !busy;
    // A pending deletion is tested before a running disclosure, so when both hold the hint gives
    // the reason that will outlast the disclosure.
    if (row.deletionPending) {
        content.revealHint = content.copyHint = content.showHint = std::string(deletionHint);
    } else if (busy) {
        content.revealHint = content.copyHint = content.showHint =
            worded(busyHintOriginal);
    } else {
        content.revealHint = worded(revealHintOriginal);
        content.copyHint = worded(copyHintOriginal);
        content.showHint = worded(showHintOriginal);
    }
    content.copyTitle = copyTitleFor(row.id, state);
    return content;
}

}  // namespace quorvane
