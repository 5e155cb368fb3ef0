#include "QuorvaneCore/provisioning/ResourceOperationDisclosure.hpp"

#include <charconv>
#include <chrono>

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

namespace quorvane {

namespace {

using json = nlohmann::json;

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
std::string fieldList(const ResourceMutationArguments& arguments) {
    std::string text;
    for (const auto& [key, value] : arguments.fields) {
        if (!text.empty()) {
            text += ", ";
        }
        text += rawValue(key) + " " + value;
    }
    return text;
}

std::string composedActionLine(const OperationTaxonomy& taxonomy,
                               const ResourceMutationArguments& arguments) {
    const std::string noun = asciiLowercased(label(taxonomy.resource));
    const std::string id = arguments.resourceID.value_or("");
    const std::string fields = fieldList(arguments);
    switch (taxonomy.kind) {
        case OperationKind::read:
            return "List the " + noun + "s Quorvane can see there. Nothing is changed.";
        case OperationKind::create:
            return "Create a new " + noun + ": " + fields + ".";
        case OperationKind::update:
            return "Update the existing " + noun + " " + id +
                   (fields.empty() ? "" : " to " + fields) + ".";
        case OperationKind::delete_:
            return "Delete the " + noun + " whose id is exactly " + id + ".";
        case OperationKind::deliver:
            // Deliveries have approval records of their own and never reach this sheet;
            // should one, it still says plainly what would be written where.
            return "Deliver a vault value to the " + noun + (id.empty() ? "" : " " + id) +
                   (fields.empty() ? "" : ": " + fields) + ".";
    }
    return {};
}

}  // namespace

ResourceOperationDisclosure ResourceOperationDisclosure::compose(
    Operation operation, const ResourceMutationArguments& arguments, const Environment& environment,
    const ProviderResourceScope& scope, std::string requestDigest) {
    const OperationTaxonomy& taxonomy = operation.taxonomy();
    const auto sentence = [](std::string_view text) { return std::string(text); };
    ResourceOperationDisclosure disclosure;
    disclosure.resourceLine = label(taxonomy.resource) + " on " + scope.sheetTarget();
    disclosure.actionLine = composedActionLine(taxonomy, arguments);
    disclosure.safetyLine =
        sentence(taxonomy.kind == OperationKind::delete_ ? deleteSafetySentence : safetySentence);
    disclosure.trustClass = taxonomy.trust;
    disclosure.kind = taxonomy.kind;
    disclosure.resourceKind = taxonomy.resource;
    disclosure.resourceID = arguments.resourceID;
    disclosure.scopeLabel = scope.label;
    if (environment.isProduction()) {
        disclosure.productionWarning = sentence(productionSentence);
    }
    if (taxonomy.providerReturnsValues) {
        disclosure.valueDisclosure = sentence(vercelValueSentence);
    }
    if (taxonomy.idempotency == IdempotencyClass::idempotencyKey) {
        disclosure.idempotencyNote = sentence(localIdempotencySentence);
    }
    disclosure.requestDigest = std::move(requestDigest);
    return disclosure;
}

json ResourceOperationDisclosure::toJSON() const {
    json object = {{"resourceLine", resourceLine}, {"actionLine", actionLine},
                   {"safetyLine", safetyLine},     {"trustClass", rawValue(trustClass)},
                   {"kind", rawValue(kind)},       {"resourceKind", rawValue(resourceKind)},
                   {"scopeLabel", scopeLabel},     {"requestDigest", requestDigest}};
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

ResourceOperationDisclosure ResourceOperationDisclosure::fromJSON(const json& object) {
    recordjson::ObjectFields reader(object, "A resource operation disclosure");
    ResourceOperationDisclosure disclosure;
    disclosure.resourceLine = reader.text("resourceLine");
    disclosure.actionLine = reader.text("actionLine");
    disclosure.safetyLine = reader.text("safetyLine");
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
    return CanonicalDigest::hex(
        fields(request, environment, connection, vaultItem, scope, arguments));
}

}  // namespace quorvane

std::size_t std::hash<quorvane::ResourceOperationDisclosure>::operator()(
    const quorvane::ResourceOperationDisclosure& disclosure) const noexcept {
    using quorvane::recordjson::hashCombine;
    const std::hash<std::string> text;
    const auto optional = [&](const std::optional<std::string>& value) {
        return value ? text(*value) + 1 : 0;
    };
    std::size_t seed = text(disclosure.resourceLine);
    hashCombine(seed, text(disclosure.actionLine));
    hashCombine(seed, text(disclosure.safetyLine));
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
