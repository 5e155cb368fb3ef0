#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePresentation/content/secrets/CertificateExpiryChipContent.hpp"
#include "QuorvanePresentation/content/secrets/SecretDetailContent.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

// Everything one row of the vault page's item list says and offers: the item's name and
// where it is filed, its provider, protection and binding chips, the six actions with their
// titles, labels, hints and enabled state, the move menu's targets, and the sentence a
// screen reader hears for the whole row. A pure function of the item's row, the page
// projection, the layout, the selection and the disclosure under way; the row never holds
// a protected value, and neither does this.
namespace quorvane {

struct VaultItemRowContent {
    static constexpr std::string_view wordingPlace = "Vault item row";
    static constexpr std::string_view separator = " \u00B7 ";
    static constexpr std::string_view itemSymbol = "key.fill";
    static constexpr std::string_view deletionWarningText =
        "Deletion pending \u2014 a protected deletion was reserved and did not finish";
    static constexpr std::string_view genericTitle = "Generic";
    static constexpr std::string_view providerSymbol = "checkmark.seal";
    static constexpr std::string_view concealedSymbol = "eye.slash";
    static constexpr std::string_view concealedText = "Concealed";
    static constexpr std::string_view moveTitle = "Move to";
    static constexpr std::string_view hereSuffix = " (here)";
    static constexpr std::string_view depthMark = "\u2014 ";

    // The disclosure hints; the wording table holds what this build says for those that
    // promise the owner's system prompt, a capture-proof window or a concealed clipboard.
    static constexpr std::string_view deletionHint =
        "A protected deletion is reserved for this item, so Quorvane will not disclose it.";
    static constexpr std::string_view busyHintOriginal =
        "Another disclosure is waiting on macOS authentication.";
    static constexpr std::string_view revealHintOriginal =
        "Asks macOS to confirm it is you, then shows the value once for 20 seconds in a window "
        "screenshots cannot capture";
    static constexpr std::string_view copyHintOriginal =
        "Asks macOS to confirm it is you, then puts the value on the clipboard as concealed for "
        "45 seconds and clears it again";
    static constexpr std::string_view detailsHint =
        "Shows every field masked, with its own reveal and copy, and any sealed attachment";
    static constexpr std::string_view moveDeletionHint =
        "A protected deletion is reserved for this item, so it cannot be moved";
    static constexpr std::string_view moveHint =
        "Filing is metadata: the protected value, its Keychain record and every connection that "
        "uses it are unchanged";
    static constexpr std::string_view deleteBlockedHint = "Explains what still uses this item";
    static constexpr std::string_view deleteHint =
        "Asks for confirmation and names exactly what is removed";

    enum class Tint { accent, neutral };

    struct Chip {
        std::string text;
        Tint tint = Tint::neutral;
        std::optional<std::string> symbol;
        friend bool operator==(const Chip&, const Chip&) = default;
    };

    enum class ActionKind { reveal, copy, details, move, edit, remove };

    struct Action {
        ActionKind kind = ActionKind::details;
        // The object name the widget takes: "reveal", "copy", "details", "move", "edit",
        // "delete".
        std::string id;
        std::string title;
        std::string accessibilityLabel;
        std::optional<std::string> accessibilityHint;
        bool enabled = true;
        bool destructive = false;
        friend bool operator==(const Action&, const Action&) = default;
    };

    // One line of the move menu: a target, or the divider after a vault's targets.
    struct MoveEntry {
        bool isDivider = false;
        std::string title;
        UUID vaultID;
        std::optional<UUID> folderID;
        bool enabled = true;
        friend bool operator==(const MoveEntry&, const MoveEntry&) = default;
    };

    // What the row reads of the page and the model besides the item.
    struct Input {
        bool compact = false;
        bool selected = false;
        SecretDisclosureState disclosure;
        // What a certificate's expiry is judged against.
        Date now;
    };

    UUID id;
    bool compact = false;
    bool selected = false;
    std::string label;
    // Wide: "{type} · {path}", cut at its head when it does not fit. Compact:
    // "{provider} · {path} · {n} binding{s}", wrapping.
    std::string subtitle;
    std::optional<std::string> deletionWarning;

    // The chips of the wide layout; the compact layout shows none.
    Chip provider;
    // A certificate's expiry in place of the protection chip, whatever the field count.
    std::optional<CertificateExpiryChipContent> certificate;
    Chip protection;
    std::string bound;
    // The bound count is drawn in the text colour from one binding on, muted at none.
    bool boundIsEmphasised = false;

    std::string copyTitle;
    std::string copyAccessibility;
    // Reveal and Copy only when the item has a primary value, then Details, the move menu,
    // Edit and Delete.
    std::vector<Action> actions;
    std::vector<MoveEntry> moveMenu;
    std::string accessibilityText;

    const Action* action(ActionKind kind) const;

    static VaultItemRowContent of(const VaultItemRow& row, const VaultLandingProjection& projection,
                                  const Input& input);

    // The parts of the row that follow the clipboard lease of its own item.
    static std::string copyTitleOf(const std::optional<SecretDisclosureState::Lease>& lease);
    static std::string copyAccessibilityOf(
        const std::string& label, const std::optional<SecretDisclosureState::Lease>& lease);
    static std::vector<MoveEntry> moveMenuOf(const VaultItemRow& row,
                                             const VaultLandingProjection& projection);
    // "{n} binding" and "s" unless n is exactly 1.
    static std::string bindings(std::int64_t count);

    friend bool operator==(const VaultItemRowContent&, const VaultItemRowContent&) = default;
};

}  // namespace quorvane
