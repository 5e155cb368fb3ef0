/*
 * Releases one protected field value to the owner after an owner prompt and keeps a line for the
 * request and its refusals. The path in disclose is load metadata, resolve the field, write a
 * pending line, prompt, load metadata again, compare, and only then read the vault. One request
 * digest, taken before the prompt, ties the owner's consent to what is read afterwards. Lines of
 * one request share a correlation ID. The receipt store is the record that must succeed, while the
 * audit row is best effort and is reworded once a window has closed.
 */
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <utility>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

// Constants ending in Receipt are the result text of refusal lines, and those ending in Sentence
// are thrown to the caller. The two differ on purpose in wording, as the record also says whether
// a read took place.
constexpr const char* noItemReadReceipt = "No such protected vault item. Nothing was read.";
constexpr const char* unresolvedFieldReceipt = "That field cannot be disclosed. Nothing was read.";
constexpr const char* beingDeletedReadReceipt =
    "The protected vault item is being deleted. Nothing was read.";
constexpr const char* authenticationReadReceipt =
    "Owner authentication failed or was cancelled. Nothing was read.";
constexpr const char* authenticationExpiredReadReceipt =
    "The owner authentication expired before the value was read. Nothing was read.";
constexpr const char* changedReadReceipt =
    "The protected vault item changed while authentication was open. Nothing was read.";
constexpr const char* changedValueSentence =
    "The protected vault item changed before it could be disclosed.";
// From here on the receipts no longer say that nothing was read, because the vault read has
// already been tried when they are used.
constexpr const char* unreadableReceipt = "The protected value could not be read.";
constexpr const char* badShapeReceipt =
    "The protected value is empty, too large, or not text, so it cannot be disclosed.";
constexpr const char* badShapeSentence =
    "That protected value cannot be revealed or copied as text.";

// The keychain account a field's value lives under.
const std::string& accountOf(const VaultItem& item, const VaultItemField& field) {
    // The result refers into one of the arguments, so both must outlive it. The fallback to the
    // item's account can matter only for a primary field, since resolveField refuses a field asked
    // for by ID when it has no account of its own.
    return field.keychainAccount ? *field.keychainAccount : item.keychainAccount;
}

// Both length limits are inclusive. The UTF-8 test comes last, so it runs only on a value that is
// neither empty nor over the maximum.
bool hasDisclosableShape(const VaultSecret& value) {
    return value.byteCount() >= 1 && value.byteCount() <= humanDisclosureMaximumBytes &&
           value.isValidUTF8();
}

}  // namespace

HumanDisclosureService::HumanDisclosureService(Collaborators collaborators)
    : metadata_(std::move(collaborators.metadata)),
      vault_(std::move(collaborators.vault)),
      receipts_(std::move(collaborators.receipts)),
      audit_(std::move(collaborators.audit)),
      authenticator_(std::move(collaborators.authenticator)),
      pasteboard_(std::move(collaborators.pasteboard)),
      attachments_(std::move(collaborators.attachments)),
      revealWindow_(collaborators.revealWindow),
      leaseDuration_(collaborators.leaseDuration),
      schedulesTimers_(collaborators.schedulesTimers),
      now_(std::move(collaborators.now)) {
    // These two have no default, and the defaults below are built from them, so they must be
    // tested before anything dereferences them.
    if (!metadata_ || !vault_) {
        throw QuorvaneError::invalidInput(
            "A disclosure service needs the metadata store and the protected-value vault.");
    }
    // The results are dropped on purpose: the calls are here to refuse a bad window or lease when
    // the service is made, before any owner prompt has been spent on it.
    disclosureDuration(revealWindow_);
    disclosureDuration(leaseDuration_);
    // Disclosure later dereferences the receipt store, audit store and authenticator with no null
    // test of its own, so they have to be in place by the end of this call.
    fillRecordingDefaults(metadata_, receipts_, audit_, authenticator_);
    if (!pasteboard_) {
        pasteboard_ = std::make_shared<SystemConcealedPasteboard>();
    }
    if (!attachments_) {
        attachments_ = std::make_shared<VaultAttachmentStore>(metadata_->directory(), vault_);
    }
    if (!now_) {
        now_ = systemDisclosureClock();
    }
}

// --- Field resolution -------------------------------------------------------------------

VaultItemField HumanDisclosureService::resolveField(const std::optional<UUID>& fieldID,
                                                    const VaultItem& item) {
    // With no field ID the request means the item's primary field. An item that has none is
    // refused by policy instead of being guessed at.
    if (!fieldID) {
        if (auto primary = item.primaryField()) {
            return *primary;
        }
        throw QuorvaneError::policyDenied(
            item.label +
            " holds no protected value to reveal or copy. Its contents are a sealed attachment "
            "and value-free metadata.");
    }
    for (const auto& field : item.fields) {
        if (field.id() == *fieldID) {
            // Both conditions are needed: a field marked secret but without its own account is
            // refused too, so a named field never falls back to the item's account.
            if (field.isSecret && field.keychainAccount) {
                return field;
            }
            throw QuorvaneError::policyDenied(
                field.key +
                " is not a protected field. Its value is ordinary metadata and is "
                "already shown.");
        }
    }
    // An ID that matches no field is bad input, not a policy refusal, and it is not replaced by
    // the primary field.
    throw QuorvaneError::invalidInput("That field no longer exists on this item.");
}

// --- The common core --------------------------------------------------------------------

HumanDisclosureService::Disclosed HumanDisclosureService::disclose(
    const UUID& itemID, const std::optional<UUID>& fieldID,
    HumanDisclosureDestination destination) {
    // One ID for the whole request, so a refusal written after the prompt can be matched to its
    // pending line. Each line still gets an event ID of its own.
    const UUID correlationID = UUID::random();
    const QuorvaneMetadata snapshot = metadata_->load();

    // The pointer leads into snapshot, which therefore has to stay alive and unchanged for as long
    // as item is used.
    const VaultItem* item = firstWithID(snapshot.vaultItems, itemID);
    if (item == nullptr) {
        // With no item there is nothing to digest but the requested ID and the destination.
        writeRefusal(itemID, destination, correlationID, unresolvedDigest(itemID, destination),
                     noItemReadReceipt);
        throw QuorvaneError::invalidInput(std::string(noItemSentence));
    }
    std::optional<VaultItemField> field;
    try {
        field = resolveField(fieldID, *item);
    } catch (...) {
        writeRefusal(itemID, destination, correlationID,
                     unresolvedFieldDigest(*item, fieldID, destination), unresolvedFieldReceipt);
        throw;
    }
    // Taken before the prompt, so it fixes what the owner is asked about. The same function is run
    // on the reloaded item further down, and a different result stops the read.
    const std::string requestDigest = digest(*item, *field, destination);
    // Tested before the prompt so the owner is not asked about an item on its way out, and again
    // after it because a deletion may be reserved while the prompt is open.
    if (MetadataRemoval::deletionReservation(itemID, snapshot)) {
        writeRefusal(itemID, destination, correlationID, requestDigest, beingDeletedReadReceipt);
        throw QuorvaneError::policyDenied(std::string(beingDeletedSentence));
    }

    // Without its pending line no prompt is shown and nothing is read.
    write(itemID, destination, correlationID, requestDigest, AuditDecision::pending,
          destination.title() + " awaiting owner authentication for " + item->label + " (" +
              field->key + ").");

    // The authentication is asked for with one account only, the one that holds this field's
    // value. If authenticate throws, it has already written the refusal, so nothing is caught
    // here.
    const OwnerAuthentication authentication = authenticate(
        itemID, destination, correlationID, requestDigest,
        destination.authenticationReason(item->label, field->key), {accountOf(*item, *field)},
        authenticationReadReceipt, authenticationExpiredReadReceipt);

    // From here on the authentication ends on every path, so its context can never
    // unlock a later read.
    try {
        // A failure here leaves the pending line open: recovery closes it as unknown.
        const QuorvaneMetadata fresh = metadata_->load();
        // The prompt can stay open for a long time, so the decision to read rests on this second
        // load and not on the first snapshot.
        const VaultItem* freshItem = firstWithID(fresh.vaultItems, itemID);
        std::optional<VaultItemField> freshField;
        if (freshItem != nullptr) {
            try {
                freshField = resolveField(fieldID, *freshItem);
            } catch (...) {
                // A field that no longer resolves counts as a change. The error of resolveField is
                // dropped so that the caller gets the same refusal as for a digest mismatch.
                freshField.reset();
            }
        }
        // What the digest does not cover (the label, plain texts, the folder) may change.
        if (freshItem == nullptr || !freshField ||
            digest(*freshItem, *freshField, destination) != requestDigest ||
            MetadataRemoval::deletionReservation(itemID, fresh)) {
            writeRefusal(itemID, destination, correlationID, requestDigest, changedReadReceipt);
            throw QuorvaneError::policyDenied(changedValueSentence);
        }

        std::optional<VaultSecret> value;
        try {
            // Account, label and key come from the reloaded item. The authentication just obtained
            // is handed to the vault along with them.
            value =
                vault_->read(accountOf(*freshItem, *freshField),
                             destination.authenticationReason(freshItem->label, freshField->key),
                             authentication);
        } catch (...) {
            writeRefusal(itemID, destination, correlationID, requestDigest, unreadableReceipt);
            // The vault's own error goes on to the caller, while the record gets only the fixed
            // sentence.
            throw;
        }
        if (!hasDisclosableShape(*value)) {
            // The value goes, and is zeroed, as this call unwinds.
            writeRefusal(itemID, destination, correlationID, requestDigest, badShapeReceipt);
            throw QuorvaneError::invalidInput(badShapeSentence);
        }

        // The item and field are copied, since fresh ends with this block, and the value is moved
        // so that no second holder is left here. The time is taken after the read, so time spent
        // in the prompt is not counted. No closing line is written on success: at this point the
        // record holds only the pending one.
        Disclosed disclosed{*freshItem,    *freshField,   destination, std::move(*value),
                            correlationID, requestDigest, now_()};
        authentication.invalidate();
        return disclosed;
    } catch (...) {
        authentication.invalidate();
        throw;
    }
}

// --- Owner authentication ---------------------------------------------------------------

OwnerAuthentication HumanDisclosureService::authenticate(
    const UUID& itemID, HumanDisclosureDestination destination, const UUID& correlationID,
    const std::string& requestDigest, const std::string& reason,
    const std::set<std::string>& accounts, std::string_view failedReceipt,
    std::string_view expiredReceipt) {
    // Read before the prompt opens, from the same clock as the second reading, so that the
    // difference covers the whole wait.
    const Date requestedAt = now_();
    std::optional<OwnerAuthentication> authentication;
    try {
        authentication = authenticator_->authenticateOwner(ownerPromptLines({reason}), accounts);
    } catch (...) {
        writeRefusal(itemID, destination, correlationID, requestDigest, failedReceipt);
        throw;
    }
    // The time the prompt took, however old a system authentication it reused.
    const std::chrono::duration<double> prompt = now_() - requestedAt;
    // A prompt that took exactly the lifetime still passes; only a longer one is refused.
    if (prompt.count() > authenticationLifetime) {
        writeRefusal(itemID, destination, correlationID, requestDigest, expiredReceipt);
        // The caller's block that ends the authentication is entered only after this method
        // returns, so on this path it has to be ended here.
        authentication->invalidate();
        throw QuorvaneError::approvalDenied();
    }
    return *authentication;
}

// --- Receipt lines ----------------------------------------------------------------------

UUID HumanDisclosureService::write(const UUID& itemID, HumanDisclosureDestination destination,
                                   const UUID& correlationID, const std::string& requestDigest,
                                   AuditDecision decision, std::string_view result) {
    // The receipt is built and appended before the audit event. If its append throws, the error
    // leaves this method, which is how a pending line that cannot be stored stops a disclosure
    // before the prompt.
    DurableReceipt receipt;
    receipt.eventID = UUID::random();
    receipt.correlationID = correlationID;
    receipt.at = now_();
    receipt.vaultItemID = itemID;
    receipt.operation = destination.operation();
    receipt.requestDigest = requestDigest;
    receipt.decision = decision;
    // Redacted once, and the audit event below reuses this text, so both records carry the same
    // wording.
    receipt.result = Redactor::safeError(result);
    receipts_->append(receipt);

    AuditEvent event;
    event.id = UUID::random();
    event.at = now_();
    event.operation = receipt.operation;
    event.decision = decision;
    event.result = receipt.result;
    try {
        audit_->append(event);
    } catch (...) {
        // The receipt is the record; an audit row that cannot be kept changes nothing.
    }
    // This is the audit event's ID, not the receipt's, because rewriteShown searches the audit
    // rows by it. It is returned even when the append failed, and a later search then finds no
    // row.
    return event.id;
}

// Builds the name used in receipt text. For example, the label Mail with the detail password gives
// “Mail” (password), and an empty detail leaves out the parentheses.
std::string HumanDisclosureService::shownName(std::string_view label, std::string_view detail) {
    // A label is the owner's, but any process of the user may write it: one bounded line.
    constexpr std::size_t longest = 80;
    // Length is counted in graphemes, so a cut cannot split a combined character. A text of 80 is
    // kept whole, and one of 81 becomes its first 80 followed by an ellipsis. Label and detail are
    // bounded separately.
    const auto bounded = [](std::string_view text) {
        const std::string line = platform::text::singleLine(text);
        return platform::text::graphemeCount(line) > longest
                   ? platform::text::graphemePrefix(line, longest) + "\u2026"
                   : line;
    };
    std::string name = "\u201C" + bounded(label) + "\u201D";
    if (!detail.empty()) {
        name += " (" + bounded(detail) + ")";
    }
    return name;
}

// Gives one of three texts: a limit while the window is open, a note that nothing was drawn, or
// the time really shown. While ended is false, secondsShown is ignored.
std::string HumanDisclosureService::revealedReceipt(HumanDisclosureDestination destination,
                                                    std::string_view shown, double window,
                                                    bool ended,
                                                    std::optional<double> secondsShown) {
    const bool attachment = destination == HumanDisclosureDestination::attachmentOnScreen;
    // Windows on this system cannot be kept from screen capture, so a preview says that
    // rather than promise a window capture cannot read.
    const std::string kept =
        attachment ? std::string(" This system cannot keep screen capture from reading the "
                                 "window. The file was not written anywhere and ")
                   : std::string(" The value was not returned to any client and ");
    if (!ended) {
        return std::string(attachment ? "Shown" : "Revealed") + " on screen for at most " +
               std::to_string(wholeSeconds(window)) + " seconds: " + std::string(shown) + "." +
               kept + "is zeroed when the window closes.";
    }
    if (!secondsShown) {
        return "Not shown: " + std::string(shown) + ". The window closed before it drew " +
               (attachment ? "the file" : "the value") + "." + kept + "was zeroed.";
    }
    // Tenths below ten seconds, where "1 second" for a glance of 1.4 would say too much.
    const double seconds = std::min(*secondsShown, window);
    const double tenths = std::round(seconds * 10) / 10;
    std::string amount;
    // Anything that rounds to zero tenths lands here: 0.04 gives 0.0 and reads as less than a
    // second, while 0.1 goes on to the next branch.
    if (tenths < 0.1) {
        amount = "less than a second";
    } else if (tenths < 10 && tenths != std::floor(tenths)) {
        // The digits are put together by hand because std::to_string prints six decimals for a
        // double. For 1.4 the cast gives 1, and 14 modulo 10 gives 4, so the text is 1.4 seconds.
        amount = std::to_string(static_cast<long long>(tenths)) + "." +
                 std::to_string(static_cast<long long>(std::lround(tenths * 10)) % 10) +
                 " seconds";
    } else {
        // Takes times of ten seconds or more and those whose tenth is zero: 2.04 becomes 2
        // seconds, 9.97 becomes 10 seconds and 12.6 becomes 13 seconds.
        const long long whole = std::llround(seconds);
        amount = std::to_string(whole) + (whole == 1 ? " second" : " seconds");
    }
    return std::string(attachment ? "Shown" : "Revealed") + " on screen for " + amount + ": " +
           std::string(shown) + "." + kept + "was zeroed when the window closed.";
}

// Replaces the "at most" wording of an audit row with the outcome once the window has closed. The
// durable receipt appended earlier is left as it was.
void HumanDisclosureService::rewriteShown(const SingleRendering::Receipt& receipt,
                                          HumanDisclosureDestination destination,
                                          std::optional<double> secondsShown) {
    const std::string result = Redactor::safeError(
        revealedReceipt(destination, receipt.shown, revealWindow_, true, secondsShown));
    metadata_->update([&](QuorvaneMetadata& document) {
        // Only the result text of the first matching row changes; its time, operation and decision
        // stay. If no row has the ID, the rows are left alone and no error is raised.
        for (AuditEvent& event : document.audit) {
            if (event.id == receipt.eventID) {
                event.result = result;
                return;
            }
        }
    });
}

// Takes the same optional seconds that a handle passes to its Ended observer, with an absent value
// meaning the value was dropped before it was rendered.
void HumanDisclosureService::recordRevealEnded(const SingleRendering::Receipt& receipt,
                                               std::optional<double> secondsShown) {
    rewriteShown(receipt, HumanDisclosureDestination::onScreen, secondsShown);
}

void HumanDisclosureService::recordAttachmentShown(const SingleRendering::Receipt& receipt,
                                                   std::optional<double> secondsShown) {
    rewriteShown(receipt, HumanDisclosureDestination::attachmentOnScreen, secondsShown);
}

// Must not throw: several callers run it inside a catch block and then rethrow, and an error from
// here would replace the real one. Each refusal is stored as humanDenied, even a failed vault
// read, so the cause is told only by the result text.
void HumanDisclosureService::writeRefusal(const UUID& itemID,
                                          HumanDisclosureDestination destination,
                                          const UUID& correlationID,
                                          const std::string& requestDigest,
                                          std::string_view result) noexcept {
    try {
        write(itemID, destination, correlationID, requestDigest, AuditDecision::humanDenied,
              result);
    } catch (...) {
        // The refusal stands whether or not it could be recorded.
    }
}

}  // namespace quorvane
