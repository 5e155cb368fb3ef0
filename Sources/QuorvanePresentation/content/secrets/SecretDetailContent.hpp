#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/disclosure/ClipboardLease.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePresentation/content/secrets/CertificateExpiryChipContent.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

// Everything the sheet that opens one vault item says: the type, name and place, the
// certificate's facts, the fields (secret ones only masked), the sealed files' names and
// sizes, the counts and date, and the reveal, copy and show controls with their titles,
// hints and enabled state. A pure function of the item's row, the disclosure under way
// and the clipboard countdown; it never holds a protected value.
namespace quorvane {

// What the sheet reads of the workspace's disclosure state.
struct SecretDisclosureState {
    struct Lease {
        UUID itemID;
        std::int64_t remainingSeconds = 0;
        ClipboardLeaseOutcome outcome = ClipboardLeaseOutcome::pending;
        // What a Copy button of the item says while the lease runs and once it ended.
        std::string copyTitle() const;
        friend bool operator==(const Lease&, const Lease&) = default;
    };
    // The item a reveal, copy or attachment reveal is under way for, whichever it is.
    std::optional<UUID> inFlight;
    std::optional<Lease> lease;
    friend bool operator==(const SecretDisclosureState&, const SecretDisclosureState&) = default;
};

struct SecretDetailContent {
    static constexpr std::string_view wordingPlace = "Secret detail sheet";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view certificateTitle = "Certificate";
    static constexpr std::string_view fieldsTitle = "Fields";
    static constexpr std::string_view attachmentsTitle = "Attachments";
    static constexpr std::string_view propertiesTitle = "Properties";
    static constexpr std::string_view concealedChip = "Concealed";
    static constexpr std::string_view concealedSymbol = "eye.slash";
    static constexpr std::string_view placeholderSymbol = "eye.slash.fill";
    static constexpr std::string_view revealTitle = "Reveal";
    static constexpr std::string_view noFields =
        "This item holds no fields. Its contents are the sealed attachments below.";
    static constexpr std::string_view certificateNote =
        "Read from the certificate when it was imported. It is metadata: the file itself stays "
        "sealed, and nothing here is derived from a private key.";
    static constexpr std::string_view deletionWarningText =
        "A protected deletion was reserved for this item and did not finish. Reveal, copy and "
        "move are unavailable until it is retried.";
    // The design's texts that promise the owner's system prompt and capture exclusion; the
    // wording table holds what this build says instead.
    static constexpr std::string_view attachmentsNoteOriginal =
        "Each file is sealed with AES-256-GCM under a key this vault keeps in a Keychain record "
        "that requires user presence. Nothing is decoded until you show it, and it is shown "
        "only in a window screen capture cannot read.";
    static constexpr std::string_view deletionHint =
        "A protected deletion is reserved for this item, so Quorvane will not disclose it.";
    static constexpr std::string_view busyHintOriginal =
        "Another disclosure is waiting on macOS authentication.";
    static constexpr std::string_view revealHintOriginal =
        "Asks macOS to confirm it is you, then shows this field once for 20 seconds in a window "
        "screenshots cannot capture";
    static constexpr std::string_view copyHintOriginal =
        "Asks macOS to confirm it is you, then puts this field on the clipboard as concealed for "
        "45 seconds and clears it again";
    static constexpr std::string_view showHintOriginal =
        "Asks macOS to confirm it is you, then shows the file once for 20 seconds in a window "
        "screenshots cannot capture";

    // One label and value line.
    struct DetailRow {
        std::string label;
        std::string value;
        friend bool operator==(const DetailRow&, const DetailRow&) = default;
    };

    struct CertificateSection {
        CertificateExpiryChipContent chip;
        std::vector<DetailRow> rows;
        friend bool operator==(const CertificateSection&, const CertificateSection&) = default;
    };

    struct FieldCard {
        UUID id;
        // Shown upper-cased as the card's caption.
        std::string key;
        bool isSecret = false;
        bool hasValue = false;
        // Twelve bullets, the plain text, or an em dash.
        std::string masked;
        // One line for a secret field, four for a plain one.
        int maximumLines = 4;
        // Only a secret field with a stored value has Reveal and Copy.
        bool hasButtons = false;
        std::string revealAccessibilityLabel;
        std::string copyAccessibilityLabel;
        // The label the clipboard countdown names: the item's label, " — " and the key.
        std::string copyLabel;
        std::string accessibilityLabel;
        friend bool operator==(const FieldCard&, const FieldCard&) = default;
    };

    struct AttachmentCard {
        std::string id;
        std::string fileName;
        // "Image · image/png · 12 KB".
        std::string detail;
        std::string hiddenLine;
        std::string buttonTitle;
        std::string buttonAccessibilityLabel;
        std::string accessibilityLabel;
        friend bool operator==(const AttachmentCard&, const AttachmentCard&) = default;
    };

    std::string title;
    std::string typeSymbol;
    // The type's title, " · " and the location path joined with " / ".
    std::string subtitle;
    std::optional<CertificateSection> certificate;
    std::vector<FieldCard> fields;
    std::vector<AttachmentCard> attachments;
    std::string attachmentsNote;
    std::vector<DetailRow> properties;
    bool deletionPending = false;

    // Whether Reveal, Copy and Show may be pressed, and the hints they carry.
    bool disclosureEnabled = true;
    std::string revealHint;
    std::string copyHint;
    std::string showHint;
    // The title of every Copy button of the item.
    std::string copyTitle;

    static SecretDetailContent of(const VaultItemRow& row, const SecretDisclosureState& state,
                                  Date now);

    // The rule for every Copy button: the clipboard countdown while it names this item.
    static std::string copyTitleFor(const UUID& itemID, const SecretDisclosureState& state);
    // "0 Keychain records", "1 Keychain record".
    static std::string keychainRecords(std::int64_t count);
    // A date in the owner's locale's abbreviated style, without the time.
    static std::string abbreviatedDate(Date date);

    friend bool operator==(const SecretDetailContent&, const SecretDetailContent&) = default;
};

}  // namespace quorvane
