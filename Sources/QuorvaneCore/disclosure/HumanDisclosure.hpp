#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/disclosure/ClipboardLease.hpp"
#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvaneCore/disclosure/DisclosureTime.hpp"
#include "QuorvaneCore/disclosure/HumanDisclosureDestination.hpp"
#include "QuorvaneCore/disclosure/RevealHandle.hpp"
#include "QuorvaneCore/foundation/CoreServices.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"

namespace quorvane {

class VaultAttachmentStore;

// How the desktop application asks for a protected value to be shown to or copied for
// the owner. An absent field means the item's primary field.
class HumanDisclosure {
  public:
    virtual ~HumanDisclosure() = default;

    virtual std::shared_ptr<RevealHandle> reveal(const UUID& itemID,
                                                 const std::optional<UUID>& fieldID) = 0;
    virtual std::shared_ptr<ClipboardLease> copy(const UUID& itemID,
                                                 const std::optional<UUID>& fieldID) = 0;

    std::shared_ptr<RevealHandle> reveal(const UUID& itemID) { return reveal(itemID, {}); }
    std::shared_ptr<ClipboardLease> copy(const UUID& itemID) { return copy(itemID, {}); }

    // Once a reveal's window has closed, says in its receipt line how long the value was
    // really on screen (`secondsShown` absent: it was never drawn). Nothing by default.
    virtual void recordRevealEnded(const SingleRendering::Receipt& receipt,
                                   std::optional<double> secondsShown) {
        (void)receipt;
        (void)secondsShown;
    }
};

// How the desktop application asks for a sealed attachment to be shown to the owner.
class AttachmentDisclosure {
  public:
    virtual ~AttachmentDisclosure() = default;

    virtual std::shared_ptr<AttachmentRevealHandle> revealAttachment(
        const UUID& itemID, const std::string& attachmentID) = 0;

    // As HumanDisclosure's, for a preview's window.
    virtual void recordAttachmentShown(const SingleRendering::Receipt& receipt,
                                       std::optional<double> secondsShown) {
        (void)receipt;
        (void)secondsShown;
    }
};

// The only path by which a protected value leaves the vault for a person: on screen for
// a limited time, on the clipboard under a lease, or, for a sealed attachment, opened in
// memory for a preview, each after owner authentication and each recorded in the
// durable receipt log and the audit trail. All receipt lines of one
// call share one correlation identifier and carry a request digest that names exactly
// what was, or was to be, disclosed.
//
// Each verb blocks its caller through the owner's prompt. The service keeps no state
// between calls (its collaborators never change), so calls may run on several threads at
// once; what another call or process changes during a prompt is caught by reading the
// document again after it. Its verbs are defined one file per verb beside this header.
class HumanDisclosureService final : public HumanDisclosure, public AttachmentDisclosure {
  public:
    // Opens every disclosure digest; a new revision changes every digest.
    static constexpr std::string_view policyRevision = "human-disclosure.v1";
    // The longest an owner authentication prompt may take, in seconds, from just before
    // it is requested to just after it answers.
    static constexpr double authenticationLifetime = 60;

    // What a service is made of. `metadata` and `vault` are required; absent `receipts`,
    // `audit`, `authenticator`, `pasteboard` and `attachments` get their defaults: a
    // receipt log in the metadata directory that closes dangling actions, the audit trail
    // of the metadata document, the local owner authentication, concealed text on the
    // session's clipboard, and the sealed attachments of the metadata directory over the
    // same vault.
    struct Collaborators {
        std::shared_ptr<MetadataStore> metadata;
        std::shared_ptr<SecretVault> vault;
        std::shared_ptr<ReceiptPersisting> receipts;
        std::shared_ptr<AuditPersisting> audit;
        std::shared_ptr<OwnerAuthenticating> authenticator;
        std::shared_ptr<ConcealedPasteboard> pasteboard;
        std::shared_ptr<VaultAttachmentStore> attachments;
        // Seconds an on-screen reveal stays live.
        double revealWindow = RevealHandle::defaultWindow;
        // Seconds a clipboard lease lasts.
        double leaseDuration = ClipboardLease::defaultDuration;
        // Whether the verbs schedule the dismissal of a reveal and the settling of a lease.
        bool schedulesTimers = true;
        // The clock of every timestamp and of the authentication window; the system
        // clock when absent.
        DisclosureClock now;
    };

    // Throws QuorvaneError::invalidInput without the metadata store or the vault, or
    // with a window or lease that disclosureDuration refuses. Touches no file: the
    // stores it makes do their first input or output when first used.
    explicit HumanDisclosureService(Collaborators collaborators);
    HumanDisclosureService(const HumanDisclosureService&) = delete;
    HumanDisclosureService& operator=(const HumanDisclosureService&) = delete;

    using HumanDisclosure::copy;
    using HumanDisclosure::reveal;

    // Shows one protected field on screen: the handle hands the value out once, within
    // the reveal window.
    std::shared_ptr<RevealHandle> reveal(const UUID& itemID,
                                         const std::optional<UUID>& fieldID) override;
    // Puts one protected field on the clipboard as concealed text under a lease, which
    // clears it at its end unless something else has written to the clipboard since.
    std::shared_ptr<ClipboardLease> copy(const UUID& itemID,
                                         const std::optional<UUID>& fieldID) override;

    // Opens one sealed attachment of an item in memory for a preview: the handle hands
    // the bytes out once, within the reveal window. The attachment is named by its
    // identifier, compared exactly.
    std::shared_ptr<AttachmentRevealHandle> revealAttachment(
        const UUID& itemID, const std::string& attachmentID) override;

    // Rewrites the audit line of the reveal's success with the time the value was really
    // shown, in one update of the metadata document; the receipt log keeps the line written
    // before the value was shown. Does nothing when the line is gone.
    void recordRevealEnded(const SingleRendering::Receipt& receipt,
                           std::optional<double> secondsShown) override;
    void recordAttachmentShown(const SingleRendering::Receipt& receipt,
                               std::optional<double> secondsShown) override;

    // The success line of a reveal ("Revealed on screen for at most 20 seconds: “GitHub
    // token”. …") before the window closes, or with the time it was really shown once it
    // has (`ended`); `shown` names what was shown, already bounded.
    static std::string revealedReceipt(HumanDisclosureDestination destination,
                                       std::string_view shown, double window, bool ended,
                                       std::optional<double> secondsShown);
    // What a receipt names of a shown value: the item's label, and the field or the file, on
    // one line and bounded.
    static std::string shownName(std::string_view label, std::string_view detail);

    double revealWindow() const noexcept { return revealWindow_; }
    double leaseDuration() const noexcept { return leaseDuration_; }
    bool schedulesTimers() const noexcept { return schedulesTimers_; }
    const std::shared_ptr<ReceiptPersisting>& receipts() const noexcept { return receipts_; }
    const std::shared_ptr<AuditPersisting>& audit() const noexcept { return audit_; }
    const std::shared_ptr<ConcealedPasteboard>& pasteboard() const noexcept { return pasteboard_; }
    const std::shared_ptr<VaultAttachmentStore>& attachments() const noexcept {
        return attachments_;
    }

    // --- Request digests -------------------------------------------------------------------
    // Lines of a fixed prefix, a colon and a value, joined by single line feeds, hashed
    // with SHA-256 and written as 64 lower-case hexadecimal digits. Identifiers are
    // written in upper case, every other value exactly as stored.

    // A resolved protected field: policy, destination, item, account (the field's, else
    // the item's), both versions ("none" when absent), field and field key.
    static std::string digest(const VaultItem& item, const VaultItemField& field,
                              HumanDisclosureDestination destination);
    // The item's primary field, or the unresolved-field digest of no field when it has
    // none.
    static std::string digest(const VaultItem& item, HumanDisclosureDestination destination);
    // An item that was not found.
    static std::string unresolvedDigest(const UUID& itemID, HumanDisclosureDestination destination);
    // A field that could not be resolved; "field:primary" when no field was named.
    static std::string unresolvedFieldDigest(const VaultItem& item,
                                             const std::optional<UUID>& fieldID,
                                             HumanDisclosureDestination destination);
    // A sealed attachment shown on screen: item, vault, attachment and media type.
    static std::string attachmentDigest(const VaultItem& item,
                                        const VaultItemAttachment& attachment);

  private:
    // What every verb tells the owner about an item that is gone or going.
    static constexpr std::string_view noItemSentence =
        "That protected vault item no longer exists.";
    static constexpr std::string_view beingDeletedSentence =
        "The protected vault item is being deleted and cannot be used.";

    // What the common core hands to a verb: the records as found again after the owner
    // authenticated, and the value read, which the verb takes over.
    struct Disclosed {
        VaultItem item;
        VaultItemField field;
        HumanDisclosureDestination destination;
        VaultSecret secret;
        UUID correlationID;
        std::string digest;
        Date at;
    };

    // Finds the item and field, records the pending line, authenticates the owner,
    // checks that nothing changed, reads the value and checks its shape. Every refusal
    // is recorded before it is thrown.
    Disclosed disclose(const UUID& itemID, const std::optional<UUID>& fieldID,
                       HumanDisclosureDestination destination);
    // Asks the owner to authenticate for `accounts`, showing `reason`. A failed or
    // cancelled prompt is recorded with `failedReceipt` and its error passed on; one
    // that took longer than authenticationLifetime is recorded with `expiredReceipt`,
    // ended, and refused as not approved.
    OwnerAuthentication authenticate(const UUID& itemID, HumanDisclosureDestination destination,
                                     const UUID& correlationID, const std::string& requestDigest,
                                     const std::string& reason,
                                     const std::set<std::string>& accounts,
                                     std::string_view failedReceipt,
                                     std::string_view expiredReceipt);
    static VaultItemField resolveField(const std::optional<UUID>& fieldID, const VaultItem& item);
    static std::string canonicalDigest(const std::vector<std::string>& lines);

    // Appends one receipt line, then its audit event. The receipt log's error leaves
    // here and then no audit event is written; the audit trail's error is dropped.
    // Answers the audit event's identifier.
    UUID write(const UUID& itemID, HumanDisclosureDestination destination,
               const UUID& correlationID, const std::string& requestDigest, AuditDecision decision,
               std::string_view result);
    void rewriteShown(const SingleRendering::Receipt& receipt,
                      HumanDisclosureDestination destination, std::optional<double> secondsShown);
    // A refusal's line: its recording may fail without hiding the refusal's own error.
    void writeRefusal(const UUID& itemID, HumanDisclosureDestination destination,
                      const UUID& correlationID, const std::string& requestDigest,
                      std::string_view result) noexcept;

    std::shared_ptr<MetadataStore> metadata_;
    std::shared_ptr<SecretVault> vault_;
    std::shared_ptr<ReceiptPersisting> receipts_;
    std::shared_ptr<AuditPersisting> audit_;
    std::shared_ptr<OwnerAuthenticating> authenticator_;
    std::shared_ptr<ConcealedPasteboard> pasteboard_;
    std::shared_ptr<VaultAttachmentStore> attachments_;
    double revealWindow_;
    double leaseDuration_;
    bool schedulesTimers_;
    DisclosureClock now_;
};

}  // namespace quorvane
