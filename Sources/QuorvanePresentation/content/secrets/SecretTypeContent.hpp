#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/vault/VaultItemTypes.hpp"

// What the type picker and the typed add sheet say: the cards of the item types, the
// sheet's enabling rule over its drafts, its result and failure lines, the accessible
// names of its rows and the file well's words. Pure functions of the sheet's state; no
// value of a draft reaches them, only whether it is empty.
namespace quorvane {

// One card of the picker grid, in the order of the item types.
struct SecretTypeCard {
    VaultItemType type;
    std::string symbol;
    std::string title;
    std::string description;
    std::string accessibilityLabel;  // "Add a " and the title
    std::string accessibilityHint;   // the description
};

struct SecretTypePickerContent {
    static constexpr std::string_view heading = "What do you want to keep here?";
    static constexpr std::string_view helpTitle = "Protected items";
    static constexpr std::string_view cardArticle = "Add a ";
    static constexpr int spacing = 12;
    static constexpr int cardHeight = 132;
    static constexpr int cardRadius = 12;
    static constexpr int descriptionLines = 3;

    // This build's words for the help popover's message.
    static std::string helpMessage();
    // Two columns when the host is compact, three otherwise.
    static int columns(bool compact) { return compact ? 2 : 3; }
    static std::vector<SecretTypeCard> cards();
    static SecretTypeCard card(const VaultItemType& type);
};

// What the sheet's rule reads of one draft field.
struct DraftFieldFacts {
    std::string key;
    bool isSecret = false;
    // The raw value is empty (a value of blanks is a value).
    bool valueEmpty = true;
};

struct TypedAddSecretContent {
    static constexpr std::string_view sheetTitle = "New Secret";
    static constexpr int sheetWidth = 700;
    static constexpr int sheetHeight = 700;
    static constexpr std::string_view nameLabel = "Name";
    static constexpr std::string_view namePlaceholder = "e.g. GitHub token";
    static constexpr std::string_view nameAccessibility = "Item name";
    static constexpr std::string_view typeLabel = "Type";
    static constexpr std::string_view typeHelpTitle = "Changing type";
    static constexpr std::string_view typeHelpMessage =
        "Changing between text types replaces the fields below with that type's own. "
        "Switching to or from a file type replaces incompatible fields.";
    static constexpr std::string_view typeNote = "Changing type resets fields.";
    static constexpr int typeColumns = 4;
    static constexpr std::string_view fieldsLabel = "Fields";
    static constexpr std::string_view fieldsHelpTitle = "Secret fields";
    static constexpr std::string_view addFieldTitle = "Field";
    static constexpr std::string_view addFieldAccessibility = "Add a field";
    static constexpr std::string_view fieldNamePlaceholder = "Field name";
    static constexpr std::string_view fieldNameAccessibility = "Field name";
    static constexpr std::string_view valuePlaceholder = "Value";
    static constexpr std::string_view secretValueHint = "Never displayed again after it is saved";
    static constexpr std::string_view secretToggleTitle = "Secret";
    static constexpr std::string_view providerLabel = "Provider";
    static constexpr std::string_view genericProvider = "Generic";
    static constexpr std::string_view providerAccessibility = "Provider this item is saved for";
    static constexpr std::string_view footerNote =
        "Nothing here is written to a log, a file or the clipboard.";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view saveTitle = "Save";
    static constexpr std::string_view failureSuffix = " Any secret field was cleared; enter it again.";

    // This build's words for the texts that name the keychain and user presence.
    static std::string fieldsHelpMessage();
    static std::string fieldsNote();
    static std::string secretToggleHint();

    // The drafts that take part in the save: those whose name is not blank once trimmed.
    static std::vector<std::size_t> namedFields(const std::vector<DraftFieldFacts>& fields);
    // A name, not busy, something to save, and every named secret field filled.
    static bool canSave(std::string_view label, bool busy, const std::vector<DraftFieldFacts>& fields,
                        std::size_t attachmentCount);

    // The breadcrumb joined with " / ".
    static std::string destinationPath(const std::vector<std::string>& breadcrumb);
    static std::string filedIn(std::string_view path);
    static std::string filedInAccessibility(std::string_view path);
    static std::string savedNotice(std::string_view trimmedName, const VaultItemType& type,
                                   std::string_view path);
    static std::string failure(std::string_view publicText);

    static std::string typeCardAccessibility(const VaultItemType& type);
    static std::string valueAccessibility(std::string_view key);
    static std::string secretToggleAccessibility(std::string_view key);
    static std::string removeFieldAccessibility(std::string_view key);
    // The field list shows for every type but the certificate.
    static bool showsFieldList(const VaultItemType& type) { return !type.expectsAttachment(); }
};

struct FileWellContent {
    static constexpr std::string_view helpTitle = "Protected files";
    static constexpr std::string_view helpMessage =
        "The file is sealed; it is never stored as it arrived and never written anywhere "
        "Quorvane can read without asking you.";
    static constexpr std::string_view emptySymbol = "photo.on.rectangle.angled";
    static constexpr std::string_view chooseTitle = "Choose a file\u2026";
    static constexpr std::string_view addAnotherTitle = "Add another file\u2026";
    static constexpr std::string_view removeTitle = "Remove";
    static constexpr std::string_view panelMessage = "Choose a file to seal into this item.";
    static constexpr std::size_t maximumFiles = VaultItemAttachment::maximumPerItem;
    static constexpr int limitMiB = 10;

    static bool shows(const VaultItemType& type, std::size_t attachmentCount) {
        return type.expectsAttachment() || attachmentCount > 0;
    }
    static std::string header(const VaultItemType& type);
    static std::string emptyLine(const VaultItemType& type);
    static std::string caption();
    static bool showsAddAnother(std::size_t attachmentCount) {
        return attachmentCount > 0 && attachmentCount < maximumFiles;
    }
    // Whole kibibytes rounded down, but 1 for anything under 1024 bytes.
    static std::uint64_t kilobytes(std::uint64_t bytes);
    // "Image · image/png · 12 KB".
    static std::string rowCaption(VaultAttachmentRole role, std::string_view mediaType,
                                  std::uint64_t bytes);
    static std::string removeAccessibility(std::string_view fileName);
    static std::string limitRefusal();
    // The item's name after a pick: the file's name when the name is blank, else unchanged.
    static std::string labelAfterPick(const std::string& label, const std::string& fileName);
};

}  // namespace quorvane
