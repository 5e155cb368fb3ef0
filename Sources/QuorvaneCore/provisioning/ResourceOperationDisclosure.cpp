/*
 * Composes the texts that describe one resource operation for approval, and builds the ordered
 * list of strings whose digest identifies the request. The operation's taxonomy selects the
 * wording, while the scope, arguments and environment fill it in. The digest is computed
 * separately and handed to compose as finished text, so the caller must derive both from the same
 * request. The result can be written to JSON, read back and hashed.
 */
#include "QuorvaneCore/provisioning/ResourceOperationDisclosure.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;

// Changes only the bytes A to Z, whatever the locale. Bytes of multi-byte UTF-8 characters lie
// outside that range and pass through untouched.
std::string asciiLowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Each supplied field as its wire name, one space and its value, in ascending order of
// wire name, joined with ", ".
std::string fieldList(const ResourceMutationArguments& arguments,
                      const std::function<std::string(std::string_view)>& present) {
    std::string text;
    for (const auto& [key, value] : arguments.fields) {
        // `text` is empty only before the first field, since each field adds at least a space.
        // Wire names a and b with values 1 and 2 give `a 1, b 2`, or `a "1", b "2"` when the
        // values are quoted.
        if (!text.empty()) {
            text += ", ";
        }
        text += rawValue(key) + " " + present(value);
    }
    return text;
}

// Builds one sentence per operation kind. Text from the agent enters only through `present`, so
// quoting is decided in one place; the fixed words, the noun and the scope's target are inserted
// as they are. A new case that shows an argument must pass it through `present` as well.
std::string composedActionLine(const OperationTaxonomy& taxonomy,
                               const ResourceMutationArguments& arguments,
                               const ProviderResourceScope& scope,
                               ResourceOperationDisclosure::AgentText agentText) {
    const bool quoted = agentText == ResourceOperationDisclosure::AgentText::quoted;
    const auto present = [quoted](std::string_view value) {
        return quoted ? ResourceOperationDisclosure::sheetQuoted(value) : std::string(value);
    };
    const std::string noun = asciiLowercased(label(taxonomy.resource));
    // The missing-id word carries no quotation marks, so on the sheet it differs from an id that
    // is literally "unknown", which appears quoted.
    const std::string id = arguments.resourceID ? present(*arguments.resourceID)
                                                : std::string(quoted ? "unknown" : "");
    const std::string fields = fieldList(arguments, present);
    switch (taxonomy.kind) {
        case OperationKind::read:
            return "List the " + noun + "s Quorvane can see there. Nothing is changed.";
        case OperationKind::create:
            return "Create a new " + noun + ": " + fields + ".";
        case OperationKind::update:
            // With id x1 and a field a of value 2, the quoted form ends in `"x1" to a "2".`;
            // without fields the " to " is dropped along with the list.
            return "Update the existing " + noun + " " + id +
                   (fields.empty() ? "" : " to " + fields) + ".";
        case OperationKind::delete_:
            return "Delete the " + noun + " whose id is exactly " + id + ".";
        case OperationKind::deliver:
            // Deliveries have approval records of their own and never reach this sheet;
            // should one, it still says plainly what would be written where.
            if (quoted) {
                // Returns text that has already been through `present`, so the callers below must
                // not quote it again.
                const auto field = [&](ResourceFieldKey key) -> std::optional<std::string> {
                    if (auto found = arguments.fields.find(key); found != arguments.fields.end()) {
                        return present(found->second);
                    }
                    return std::nullopt;
                };
                // The name falls back from the name field to the resource id and then to fixed
                // words. `id` was already quoted above, and the fixed words stay unquoted because
                // they do not come from the agent.
                const std::string name =
                    field(ResourceFieldKey::name)
                        .value_or(arguments.resourceID ? id : std::string("the named entry"));
                const auto target = field(ResourceFieldKey::target);
                return "Deliver a value from the vault into " + scope.approvalTarget() + " as " +
                       name + (target ? " (" + *target + ")" : "") +
                       ", creating it or replacing what is there.";
            }
            return "Deliver a vault value to the " + noun + (id.empty() ? "" : " " + id) +
                   (fields.empty() ? "" : ": " + fields) + ".";
    }
    // Every case above returns, so this is reached only by a value outside the listed kinds, which
    // gets an empty line. Leaving out a default case lets compilers warn when a new kind is not
    // handled.
    return {};
}

}  // namespace

// Fills the fixed sentences from the taxonomy and the environment, and leaves the wording of the
// action to composedActionLine. `agentText` affects the action line alone.
ResourceOperationDisclosure ResourceOperationDisclosure::compose(
    Operation operation, const ResourceMutationArguments& arguments, const Environment& environment,
    const ProviderResourceScope& scope, std::string requestDigest, AgentText agentText) {
    const OperationTaxonomy& taxonomy = operation.taxonomy();
    const auto sentence = [](std::string_view text) { return std::string(text); };
    // The three enum members have no default value and are indeterminate here, so each must be
    // assigned before the disclosure is returned or compared.
    ResourceOperationDisclosure disclosure;
    disclosure.resourceLine = label(taxonomy.resource) + " on " + scope.approvalTarget();
    disclosure.actionLine = composedActionLine(taxonomy, arguments, scope, agentText);
    disclosure.safetyLine =
        sentence(taxonomy.kind == OperationKind::delete_ ? deleteSafetySentence : safetySentence);
    disclosure.trustClass = taxonomy.trust;
    disclosure.kind = taxonomy.kind;
    disclosure.resourceKind = taxonomy.resource;
    // Kept exactly as sent, even when the action line shows the id quoted, so it can still be
    // compared with the id in the request.
    disclosure.resourceID = arguments.resourceID;
    // The owner's label, with the identifier the request is addressed to beside it.
    const auto identifier = scope.requestIdentifier();
    // A label Team with identifier t1 becomes `Team (t1)`; without an identifier the label stands
    // alone.
    disclosure.scopeLabel = scope.label + (identifier ? " (" + *identifier + ")" : std::string());
    if (environment.isProduction()) {
        disclosure.productionWarning = sentence(productionSentence);
    }
    // The condition is a taxonomy flag, while the sentence is fixed and names Vercel. Setting the
    // flag on another provider's operation would show this same text.
    if (taxonomy.providerReturnsValues) {
        disclosure.valueDisclosure = sentence(vercelValueSentence);
    }
    if (taxonomy.idempotency == IdempotencyClass::idempotencyKey) {
        disclosure.idempotencyNote = sentence(localIdempotencySentence);
    }
    // Stored without being checked against the other arguments. A digest taken from different
    // arguments would leave the sheet describing one request and the approval bound to another.
    disclosure.requestDigest = std::move(requestDigest);
    return disclosure;
}

// Decodes the text one code point at a time and encodes it again, so what comes out between the
// quotes is well-formed UTF-8 whatever bytes went in.
std::string ResourceOperationDisclosure::sheetQuoted(std::string_view text) {
    std::string shown = "\"";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // ICU's macros index with 32-bit signed offsets. Without the cap, a larger size could turn
    // negative in the cast and the loop would show nothing.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        // Moves `offset` past what it read even when the bytes are ill-formed, and reports those
        // as a negative scalar. That is why the `continue` below cannot loop forever.
        U8_NEXT(bytes, offset, length, scalar);
        const auto unit = static_cast<char32_t>(scalar);
        // The sign test comes first, so the two character checks never see the huge value that a
        // negative scalar becomes as char32_t.
        if (scalar < 0 || platform::text::isControl(unit) || platform::text::isLineBreak(unit)) {
            // U+FFFD: visibly something, never a character that reorders or breaks the line.
            shown += "\xEF\xBF\xBD";
            continue;
        }
        // The backslash needs escaping as well as the quote: a text ending in a backslash would
        // otherwise appear to escape the closing quote. The input a"b is shown as "a\"b".
        if (unit == U'"' || unit == U'\\') {
            shown += '\\';
        }
        std::uint8_t encoded[U8_MAX_LENGTH];
        std::int32_t size = 0;
        // This macro checks neither the code point nor the buffer. Both hold here, because U8_NEXT
        // yielded a valid scalar and the buffer has room for the longest encoding.
        U8_APPEND_UNSAFE(encoded, size, scalar);
        shown.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size));
    }
    shown += '"';
    return shown;
}

// Enums are written as their raw names, not their numbers, so reordering the enumerators does not
// change the meaning of stored records.
json ResourceOperationDisclosure::toJSON() const {
    json object = {{"resourceLine", resourceLine}, {"actionLine", actionLine},
                   {"safetyLine", safetyLine},     {"trustClass", rawValue(trustClass)},
                   {"kind", rawValue(kind)},       {"resourceKind", rawValue(resourceKind)},
                   {"scopeLabel", scopeLabel},     {"requestDigest", requestDigest}};
    // An absent value produces no key at all, not a null.
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) {
            object[key] = *value;
        }
    };
    put("resourceID", resourceID);
    put("productionWarning", productionWarning);
    put("valueDisclosure", valueDisclosure);
    put("idempotencyNote", idempotencyNote);
    return object;
}

// Restores the stored sentences instead of composing them again, so a saved disclosure keeps the
// wording it was written with even if the constants change.
ResourceOperationDisclosure ResourceOperationDisclosure::fromJSON(const json& object) {
    recordjson::ObjectFields reader(object, "A resource operation disclosure");
    ResourceOperationDisclosure disclosure;
    disclosure.resourceLine = reader.text("resourceLine");
    disclosure.actionLine = reader.text("actionLine");
    disclosure.safetyLine = reader.text("safetyLine");
    // Like the two enums below, this is a required key: unlike the optional texts, there is no
    // fallback value for it.
    disclosure.trustClass = recordjson::within(
        "trustClass", [&] { return reader.require("trustClass").get<OperationTrustClass>(); });
    disclosure.kind =
        recordjson::within("kind", [&] { return reader.require("kind").get<OperationKind>(); });
    disclosure.resourceKind = recordjson::within(
        "resourceKind", [&] { return reader.require("resourceKind").get<ResourceKind>(); });
    disclosure.resourceID = reader.optionalText("resourceID");
    disclosure.scopeLabel = reader.text("scopeLabel");
    disclosure.productionWarning = reader.optionalText("productionWarning");
    disclosure.valueDisclosure = reader.optionalText("valueDisclosure");
    disclosure.idempotencyNote = reader.optionalText("idempotencyNote");
    disclosure.requestDigest = reader.text("requestDigest");
    return disclosure;
}

// --- The request digest -------------------------------------------------------------

std::vector<std::string> ResourceRequestDigest::fields(const ActionRequest& request,
                                                       const Environment& environment,
                                                       const Connection& connection,
                                                       const VaultItem& vaultItem,
                                                       const ProviderResourceScope& scope,
                                                       const ResourceMutationArguments& arguments) {
    const auto& verification = connection.verification;
    // The digest depends on the order as well as the texts. Each missing value puts a placeholder
    // in its own slot, so later entries do not shift. Adding, moving or rewording an entry changes
    // the digest, and an approval bound to the earlier one no longer matches.
    std::vector<std::string> list = {
        std::string(domainTag),
        request.projectID.toString(),
        request.environmentID.toString(),
        request.bindingID.toString(),
        connection.id.toString(),
        vaultItem.id.toString(),
        vaultItem.keychainAccount,
        vaultItem.credentialVersion ? vaultItem.credentialVersion->toString() : "none",
        verification ? verification->providerContractRevision : "none",
        platform::secondsSince1970Text(verification ? verification->verifiedAt : Date{}),
        verification && verification->principalID ? *verification->principalID : "unknown",
        request.operation.rawValue(),
        "production",
        environment.isProduction() ? "true" : "false",
        "source",
        "none",
        "none",
        "none",
    };
    // Held in a local so that begin and end belong to the same list. The arguments follow the
    // scope, and swapping the two blocks would change the digest.
    const auto scopeFields = scope.canonicalFields();
    list.insert(list.end(), scopeFields.begin(), scopeFields.end());
    const auto argumentFields = arguments.canonicalFields();
    list.insert(list.end(), argumentFields.begin(), argumentFields.end());
    return list;
}

std::string ResourceRequestDigest::hex(const ActionRequest& request, const Environment& environment,
                                       const Connection& connection, const VaultItem& vaultItem,
                                       const ProviderResourceScope& scope,
                                       const ResourceMutationArguments& arguments) {
    // Both computations of a request's digest should go through here, so that they share one order
    // and one set of placeholders.
    return CanonicalDigest::hex(
        fields(request, environment, connection, vaultItem, scope, arguments));
}

}  // namespace quorvane

// Mixes in each member that the defaulted equality compares, so equal disclosures hash equally.
// The value suits in-process containers only, as std::hash results may differ between library
// implementations.
std::size_t std::hash<quorvane::ResourceOperationDisclosure>::operator()(
    const quorvane::ResourceOperationDisclosure& disclosure) const noexcept {
    using quorvane::recordjson::hashCombine;
    const std::hash<std::string> text;
    // Absent gives 0 and present gives the text's hash plus 1, so an empty text and a missing one
    // normally hash differently.
    const auto optional = [&](const std::optional<std::string>& value) {
        return value ? text(*value) + 1 : 0;
    };
    std::size_t seed = text(disclosure.resourceLine);
    hashCombine(seed, text(disclosure.actionLine));
    hashCombine(seed, text(disclosure.safetyLine));
    // The enums enter by their numeric value, which is another reason not to store the hash.
    hashCombine(seed, static_cast<std::size_t>(disclosure.trustClass));
    hashCombine(seed, static_cast<std::size_t>(disclosure.kind));
    hashCombine(seed, static_cast<std::size_t>(disclosure.resourceKind));
    hashCombine(seed, optional(disclosure.resourceID));
    hashCombine(seed, text(disclosure.scopeLabel));
    hashCombine(seed, optional(disclosure.productionWarning));
    hashCombine(seed, optional(disclosure.valueDisclosure));
    hashCombine(seed, optional(disclosure.idempotencyNote));
    hashCombine(seed, text(disclosure.requestDigest));
    return seed;
}
