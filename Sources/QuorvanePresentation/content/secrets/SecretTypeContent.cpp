/*
 * Supplies the words and small rules of the item type picker, the typed add sheet and its file
 * well. The functions keep no state: each builds its result from its arguments and fixed text, and
 * the longer texts about the keychain go through PlatformWording first. The rule with consequences
 * is canSave, which relies on namedFields to decide which drafts count, so a change to what makes
 * a field named also changes when saving is allowed.
 */
#include "QuorvanePresentation/content/secrets/SecretTypeContent.hpp"

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {

namespace secret_type_content {

// Stands in for a missing key so that the spoken sentence stays whole: an empty key gives "Remove
// this field". A key made only of blanks is not empty and is used as it is.
std::string orThisField(std::string_view key) {
    return key.empty() ? std::string("this field") : std::string(key);
}

}  // namespace secret_type_content

std::string SecretTypePickerContent::helpMessage() {
    return std::string(PlatformWording::text(
        "Type picker",
        "Every value below is written straight into a Keychain record that requires user "
        "presence, one record per field. Quorvane never displays a value except in a window "
        "screen capture cannot read, never returns one through MCP, and never writes one to a "
        "file."));
}

// The type's summary is used twice, as the visible description and as the accessibility hint, so
// the two cannot drift apart.
SecretTypeCard SecretTypePickerContent::card(const VaultItemType& type) {
    return SecretTypeCard{type,
                          type.symbolName(),
                          type.title(),
                          type.summary(),
                          std::string(cardArticle) + type.title(),
                          type.summary()};
}

std::vector<SecretTypeCard> SecretTypePickerContent::cards() {
    std::vector<SecretTypeCard> cards;
    for (const VaultItemType& type : VaultItemType::allCases()) {
        cards.push_back(card(type));
    }
    return cards;
}

std::string TypedAddSecretContent::fieldsHelpMessage() {
    return std::string(PlatformWording::text(
        "Add secret sheet",
        "A field marked secret becomes its own Keychain record that requires user presence. A "
        "field that is not marked secret is ordinary metadata: it is stored as text, it is "
        "shown on the item, and it is never revealed or copied behind an authentication."));
}

std::string TypedAddSecretContent::fieldsNote() {
    return std::string(PlatformWording::text(
        "Add secret sheet",
        "Secret fields require your presence; other fields are visible metadata."));
}

std::string TypedAddSecretContent::secretToggleHint() {
    return std::string(PlatformWording::text(
        "Add secret sheet",
        "A secret field is written to its own Keychain record that requires user presence"));
}

std::vector<std::size_t> TypedAddSecretContent::namedFields(
    const std::vector<DraftFieldFacts>& fields) {
    // Positions are returned instead of copies, so a caller can go back to its own drafts. Names
    // "user", blank and "token" give 0 and 2. The indices hold only for the list passed in.
    std::vector<std::size_t> named;
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (!platform::text::trimmed(fields[index].key).empty()) {
            named.push_back(index);
        }
    }
    return named;
}

bool TypedAddSecretContent::canSave(std::string_view label, bool busy,
                                    const std::vector<DraftFieldFacts>& fields,
                                    std::size_t attachmentCount) {
    // A name made only of blanks counts as no name, and a save already running blocks a second
    // one.
    if (platform::text::trimmed(label).empty() || busy) {
        return false;
    }
    const std::vector<std::size_t> named = namedFields(fields);
    // One attachment is enough without any named field, and one named field is enough without an
    // attachment.
    if (named.empty() && attachmentCount == 0) {
        return false;
    }
    // Only named drafts are checked, so an empty secret row whose name is blank does not block the
    // save. A named field that is not secret may be empty.
    for (std::size_t index : named) {
        if (fields[index].isSecret && fields[index].valueEmpty) {
            return false;
        }
    }
    return true;
}

std::string TypedAddSecretContent::destinationPath(const std::vector<std::string>& breadcrumb) {
    return platform::text::joined(breadcrumb, " / ");
}

std::string TypedAddSecretContent::filedIn(std::string_view path) {
    return "Filed in " + std::string(path);
}

std::string TypedAddSecretContent::filedInAccessibility(std::string_view path) {
    return "This item will be filed in " + std::string(path);
}

std::string TypedAddSecretContent::savedNotice(std::string_view trimmedName,
                                               const VaultItemType& type, std::string_view path) {
    return "Saved " + std::string(trimmedName) + " as a " + type.title() + " in " +
           std::string(path) + ".";
}

std::string TypedAddSecretContent::failure(std::string_view publicText) {
    // failureSuffix starts with its own space, so the public text is passed without a trailing
    // one.
    return std::string(publicText) + std::string(failureSuffix);
}

std::string TypedAddSecretContent::typeCardAccessibility(const VaultItemType& type) {
    return type.title() + " type";
}

std::string TypedAddSecretContent::valueAccessibility(std::string_view key) {
    return std::string(key) + " value";
}

std::string TypedAddSecretContent::secretToggleAccessibility(std::string_view key) {
    return "Mark " + secret_type_content::orThisField(key) + " as secret";
}

std::string TypedAddSecretContent::removeFieldAccessibility(std::string_view key) {
    return "Remove " + secret_type_content::orThisField(key);
}

std::string FileWellContent::header(const VaultItemType& type) {
    return type.expectsAttachment() ? "Certificate file" : "Files";
}

std::string FileWellContent::emptyLine(const VaultItemType& type) {
    return type.expectsAttachment() ? "Choose a certificate" : "Choose a screenshot or file";
}

std::string FileWellContent::caption() {
    // The limit is worded from limitMiB, so changing that constant changes the caption with it.
    return "PNG, JPEG, HEIC, PDF, PEM or DER \u00B7 up to " + std::to_string(limitMiB) + " MiB";
}

std::uint64_t FileWellContent::kilobytes(std::uint64_t bytes) {
    // The floor of 1 keeps a tiny or empty file from reading "0 KB". By the division, 2047 bytes
    // gives 1 and 12800 bytes gives 12.
    return bytes < 1024 ? 1 : bytes / 1024;
}

std::string FileWellContent::rowCaption(VaultAttachmentRole role, std::string_view mediaType,
                                        std::uint64_t bytes) {
    return title(role) + " \u00B7 " + std::string(mediaType) + " \u00B7 " +
           std::to_string(kilobytes(bytes)) + " KB";
}

std::string FileWellContent::removeAccessibility(std::string_view fileName) {
    return "Remove " + std::string(fileName);
}

std::string FileWellContent::limitRefusal() {
    // The figure is the same maximumFiles that showsAddAnother tests, so the refusal and the
    // hidden button agree on the limit.
    return "An item may hold at most " + std::to_string(maximumFiles) + " attachments.";
}

std::string FileWellContent::labelAfterPick(const std::string& label, const std::string& fileName) {
    // Trimming serves only the test: a name that holds more than blanks comes back exactly as
    // typed, outer blanks included, so a pick never overwrites what the owner wrote.
    return platform::text::trimmed(label).empty() ? fileName : label;
}

}  // namespace quorvane
