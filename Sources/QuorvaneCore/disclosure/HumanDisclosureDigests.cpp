/*
 * Builds the request digests that tie receipt lines to exactly what was asked for. Each builder
 * lists prefixed lines in a fixed order and passes them to one function that joins and hashes
 * them. The functions keep no state, so equal records give equal digests, which is what lets a
 * verb compare the digests made before and after a prompt. Changing a prefix, a value's spelling
 * or the order of lines makes new digests differ from those already recorded.
 */
#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

namespace {

// A resolved field without a version reads "none", which stays distinct from the "unresolved"
// written when no field was found.
std::string versionText(const std::optional<UUID>& version) {
    return version ? version->toString() : "none";
}

std::string policyLine() {
    return "policy:" + std::string(HumanDisclosureService::policyRevision);
}

}  // namespace

// Line feeds go only between lines, so "a" and "b" are hashed as "a", a line feed and "b", with
// none at the end.
std::string HumanDisclosureService::canonicalDigest(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += lines[i];
    }
    return platform::crypto::sha256Hex(text);
}

// Both versions are included, so a new credential version on either the field or the item changes
// the digest even when the account and key stay the same.
std::string HumanDisclosureService::digest(const VaultItem& item, const VaultItemField& field,
                                           HumanDisclosureDestination destination) {
    return canonicalDigest({
        policyLine(),
        "destination:" + destination.rawValue(),
        "item:" + item.id.toString(),
        "account:" + (field.keychainAccount ? *field.keychainAccount : item.keychainAccount),
        "version:" + versionText(field.credentialVersion),
        "itemversion:" + versionText(item.credentialVersion),
        "field:" + field.id().toString(),
        "fieldkey:" + field.key,
    });
}

std::string HumanDisclosureService::digest(const VaultItem& item,
                                           HumanDisclosureDestination destination) {
    if (auto primary = item.primaryField()) {
        return digest(item, *primary, destination);
    }
    return unresolvedFieldDigest(item, std::nullopt, destination);
}

// Takes a bare identifier because there is no item record to read; the remaining lines hold a
// fixed word.
std::string HumanDisclosureService::unresolvedDigest(const UUID& itemID,
                                                     HumanDisclosureDestination destination) {
    return canonicalDigest({
        policyLine(),
        "destination:" + destination.rawValue(),
        "item:" + itemID.toString(),
        "account:unresolved",
        "version:unresolved",
        "field:unresolved",
        "fieldkey:unresolved",
    });
}

// Keeps the requested field identifier, so requests for two different missing fields of one item
// get different digests.
std::string HumanDisclosureService::unresolvedFieldDigest(const VaultItem& item,
                                                          const std::optional<UUID>& fieldID,
                                                          HumanDisclosureDestination destination) {
    return canonicalDigest({
        policyLine(),
        "destination:" + destination.rawValue(),
        "item:" + item.id.toString(),
        "account:unresolved",
        "version:unresolved",
        "field:" + (fieldID ? fieldID->toString() : std::string("primary")),
        "fieldkey:unresolved",
    });
}

// The file name is left out, so a rename during the prompt does not count as a change, whereas a
// different vault or media type does.
std::string HumanDisclosureService::attachmentDigest(const VaultItem& item,
                                                     const VaultItemAttachment& attachment) {
    return canonicalDigest({
        policyLine(),
        "destination:" +
            HumanDisclosureDestination(HumanDisclosureDestination::attachmentOnScreen).rawValue(),
        "item:" + item.id.toString(),
        "vault:" + attachment.vaultID.toString(),
        "attachment:" + attachment.id(),
        "mediatype:" + attachment.mediaType,
    });
}

}  // namespace quorvane
