/*
 * Prepares the creation of a scoped provider token up to the owner's approval. The typed label is
 * first validated for the vault, and a filtered form of it becomes the name used at the provider.
 * The validated label and target then feed both the request digest and the disclosure that shows
 * the creation to the owner. The digest is computed by requestDigestOf and passed to describing,
 * so the caller must give both the same policy, target, label and project records. Nothing here
 * sends a request or stores anything.
 */
#include "QuorvaneCore/provisioning/ScopedTokenCreation.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
namespace text = platform::text;

// Always throws, so code after a call in validated runs only when that check has passed.
[[noreturn]] void refuseTokenName(std::string message) {
    throw QuorvaneError::invalidInput(std::move(message));
}

// Letters, marks and numbers, the space, the hyphen-minus, the full stop and the low line.
bool belongsInTokenName(UChar32 scalar) {
    if (scalar == U' ' || scalar == U'-' || scalar == U'.' || scalar == U'_') {
        return true;
    }
    // Expects a scalar that is not negative, since the cast would turn a decoding error into a
    // large code point; providerTokenName tests for that first.
    return text::isLetterOrNumber(static_cast<char32_t>(scalar));
}

using recordjson::readTextList;

}  // namespace

// --- Labels ------------------------------------------------------------------------

std::string ProvisionedResourceLabel::validated(std::string_view label) {
    // Trimming comes before the checks, so a label of spaces counts as empty, and a line break
    // pasted at the end is removed instead of refused.
    std::string trimmed = text::trimmed(label);
    if (trimmed.empty()) {
        refuseTokenName("A label is required for the new vault item.");
    }
    // Counts UTF-8 bytes: 40 letters of two bytes each make 80 and pass, 41 make 82 and are
    // refused.
    if (trimmed.size() > maximumLength) {
        refuseTokenName("That label is too long; use at most " + std::to_string(maximumLength) +
               " characters.");
    }
    // Bytes that are not text would reach the keychain and the provider unreadable; they
    // are refused with the control characters.
    if (text::containsControl(trimmed) || text::containsLineBreak(trimmed) ||
        !text::isValidUTF8(trimmed)) {
        refuseTokenName("A label cannot contain control characters or line breaks.");
    }
    return trimmed;
}

// Drops what does not fit instead of refusing it, so a name always results: "CI/CD key!" becomes
// "Quorvane: CICD key".
std::string ProvisionedResourceLabel::providerTokenName(std::string_view label) {
    std::string kept;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(label.data());
    const auto length = static_cast<std::int32_t>(label.size());
    std::int32_t offset = 0;
    while (offset < length) {
        // U8_NEXT moves offset past the sequence it reads, so the start is saved first and the
        // original bytes between the two are copied unchanged. The macro advances even on
        // ill-formed input, so the loop ends.
        std::int32_t start = offset;
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        // An ill-formed sequence reads as negative and is dropped like any symbol.
        if (scalar >= 0 && belongsInTokenName(scalar)) {
            kept.append(label.substr(static_cast<std::size_t>(start),
                                     static_cast<std::size_t>(offset - start)));
        }
    }
    // Only the plain space of the white space survives the filter.
    std::size_t first = kept.find_first_not_of(' ');
    std::string name;
    // When nothing or only spaces survived, the name stays empty and the fallback below applies.
    // Otherwise a last character exists too: with first at 2 and last at 4, three bytes are taken.
    if (first != std::string::npos) {
        std::size_t last = kept.find_last_not_of(' ');
        // The outer spaces are cut off first so that leading ones do not use up the 90. The limit
        // applies to the name alone; the prefix comes on top.
        name = text::graphemePrefix(std::string_view(kept).substr(first, last - first + 1), 90);
    }
    // Reached by a label such as "!!!", which passes validation but loses every character to the
    // filter.
    if (name.empty()) {
        name = "token";
    }
    return "Quorvane: " + name;
}

// --- Disclosure ----------------------------------------------------------------------

ProviderResourceCreationDisclosure ProviderResourceCreationDisclosure::describing(
    const CloudflareTokenPolicyTemplate& policy, const CloudflareTokenTarget& validatedTarget,
    std::string validatedLabel, const Project& project, const Environment& environment,
    std::string requestDigest) {
    // Copies and formats without checking anything, relying on the caller for a validated target
    // and label. The digest is taken as given and not compared with the other arguments.
    ProviderResourceCreationDisclosure disclosure;
    disclosure.provider = Provider(Provider::cloudflare).title();
    disclosure.accountDescription = validatedTarget.sheetDescription();
    disclosure.resourceKind =
        ProviderResourceKind(ProviderResourceKind::cloudflareAPIToken).title();
    disclosure.templateDisplayName = policy.displayName;
    disclosure.templateEffect = policy.effect;
    disclosure.permissionGroupNames = policy.permissionGroupNames;
    disclosure.project = project.name;
    disclosure.environment = environment.name;
    disclosure.isProduction = environment.isProduction();
    disclosure.vaultLabel = std::move(validatedLabel);
    disclosure.requestDigest = std::move(requestDigest);
    return disclosure;
}

std::vector<std::string> ProviderResourceCreationDisclosure::digestFields(
    const ProviderResourceCreationRequest& request, std::string_view validatedLabel,
    const CloudflareTokenPolicyTemplate& policy, const CloudflareTokenTarget& validatedTarget,
    const Connection& connection, const VaultItem& managingItem) {
    const auto& verification = connection.verification;
    // Position carries the meaning, so the order is part of the digest: moving, adding or dropping
    // an entry changes the result for the same creation. Absent values are written as placeholder
    // texts, which keeps later entries in their places.
    return {
        "quorvane.resource.create.digest",
        request.projectID.toString(),
        request.environmentID.toString(),
        connection.id.toString(),
        managingItem.id.toString(),
        managingItem.keychainAccount,
        managingItem.credentialVersion ? managingItem.credentialVersion->toString() : "none",
        verification ? verification->providerContractRevision : "none",
        platform::secondsSince1970Text(verification ? verification->verifiedAt : Date{}),
        verification && verification->principalID ? *verification->principalID : "unknown",
        request.capability.rawValue(),
        policy.id,
        validatedTarget.accountID,
        validatedTarget.zoneID.value_or("none"),
        std::string(validatedLabel),
    };
}

std::string ProviderResourceCreationDisclosure::requestDigestOf(
    const ProviderResourceCreationRequest& request, std::string_view validatedLabel,
    const CloudflareTokenPolicyTemplate& policy, const CloudflareTokenTarget& validatedTarget,
    const Connection& connection, const VaultItem& managingItem) {
    return CanonicalDigest::hex(
        digestFields(request, validatedLabel, policy, validatedTarget, connection, managingItem));
}

// The custody sentence and the production warning are fixed constants and are not written;
// isProduction tells a reader whether the warning applies.
json ProviderResourceCreationDisclosure::toJSON() const {
    return {{"provider", provider},
            {"accountDescription", accountDescription},
            {"resourceKind", resourceKind},
            {"templateDisplayName", templateDisplayName},
            {"templateEffect", templateEffect},
            {"permissionGroupNames", permissionGroupNames},
            {"project", project},
            {"environment", environment},
            {"isProduction", isProduction},
            {"vaultLabel", vaultLabel},
            {"requestDigest", requestDigest}};
}

// The digest is read as plain text. It cannot be recomputed here, because the object does not
// carry the records it was made from.
ProviderResourceCreationDisclosure ProviderResourceCreationDisclosure::fromJSON(
    const json& object) {
    recordjson::ObjectFields fields(object, "A token creation disclosure");
    ProviderResourceCreationDisclosure disclosure;
    disclosure.provider = fields.text("provider");
    disclosure.accountDescription = fields.text("accountDescription");
    disclosure.resourceKind = fields.text("resourceKind");
    disclosure.templateDisplayName = fields.text("templateDisplayName");
    disclosure.templateEffect = fields.text("templateEffect");
    disclosure.permissionGroupNames =
        readTextList(fields.require("permissionGroupNames"), "permissionGroupNames");
    disclosure.project = fields.text("project");
    disclosure.environment = fields.text("environment");
    disclosure.isProduction = fields.boolean("isProduction");
    disclosure.vaultLabel = fields.text("vaultLabel");
    disclosure.requestDigest = fields.text("requestDigest");
    return disclosure;
}

}  // namespace quorvane

// Hashes the target and label as entered, as equality compares them: two requests whose labels
// differ only in outer spaces are different requests.
std::size_t std::hash<quorvane::ProviderResourceCreationRequest>::operator()(
    const quorvane::ProviderResourceCreationRequest& request) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<quorvane::UUID>{}(request.projectID);
    hashCombine(seed, std::hash<quorvane::UUID>{}(request.environmentID));
    hashCombine(seed, std::hash<quorvane::UUID>{}(request.connectionID));
    hashCombine(seed, std::hash<quorvane::ProvisioningCapability>{}(request.capability));
    hashCombine(seed, std::hash<quorvane::CloudflareTokenTarget>{}(request.target));
    hashCombine(seed, std::hash<std::string>{}(request.label));
    return seed;
}

std::size_t std::hash<quorvane::ProviderResourceCreationDisclosure>::operator()(
    const quorvane::ProviderResourceCreationDisclosure& disclosure) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = 0;
    // Pointers let the loop visit the texts without copying them. The list of names and the flag
    // have other types and are mixed in afterwards. A field missing from a hash costs only
    // collisions, since equality is defaulted and compares every member.
    for (const std::string* field :
         {&disclosure.provider, &disclosure.accountDescription, &disclosure.resourceKind,
          &disclosure.templateDisplayName, &disclosure.templateEffect, &disclosure.project,
          &disclosure.environment, &disclosure.vaultLabel, &disclosure.requestDigest}) {
        hashCombine(seed, std::hash<std::string>{}(*field));
    }
    for (const auto& name : disclosure.permissionGroupNames) {
        hashCombine(seed, std::hash<std::string>{}(name));
    }
    hashCombine(seed, std::hash<bool>{}(disclosure.isProduction));
    return seed;
}
