/*
 * Converts bindings, Worker destinations and two kinds of runtime authorization row to and from
 * JSON, and maps two Cloudflare enums to their texts. A binding nests its destination and resource
 * scope as objects of their own, which are read back by the fromJSON of their types. Authorization
 * rows refer to vault items, projects and environments by ID only, and reading a row does not look
 * up whether those exist. Key names are spelled out in both directions and must change together.
 */
#include "QuorvaneCore/metadata/Bindings.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

// Even with a single mode the text is matched on reading, so any other text is refused rather than
// taken as this mode.
const EnumTexts<CloudflareDeploymentMode, 1>& cloudflareDeploymentModeTexts() {
    static const EnumTexts<CloudflareDeploymentMode, 1> table{{"immediateScriptUpdate"}};
    return table;
}

// The text unknown is an entry of its own that can be stored and read back; it is not a fallback
// for texts that match no entry.
const EnumTexts<CloudflareDestinationClass, 4>& cloudflareDestinationClassTexts() {
    static const EnumTexts<CloudflareDestinationClass, 4> table{
        {"development", "staging", "production", "unknown"}};
    return table;
}

}  // namespace

const std::string& rawValue(CloudflareDeploymentMode mode) noexcept {
    return cloudflareDeploymentModeTexts().text(mode);
}

const std::string& rawValue(CloudflareDestinationClass destinationClass) noexcept {
    return cloudflareDestinationClassTexts().text(destinationClass);
}

// Being noexcept, this reports a text outside the table through an empty optional, while from_json
// throws for it.
std::optional<CloudflareDestinationClass> cloudflareDestinationClassFromRawValue(
    std::string_view text) noexcept {
    return cloudflareDestinationClassTexts().parse(text);
}

void to_json(nlohmann::json& json, CloudflareDeploymentMode value) {
    json = rawValue(value);
}

void from_json(const nlohmann::json& json, CloudflareDeploymentMode& value) {
    value = readEnum(json, "", cloudflareDeploymentModeTexts());
}

void to_json(nlohmann::json& json, CloudflareDestinationClass value) {
    json = rawValue(value);
}

void from_json(const nlohmann::json& json, CloudflareDestinationClass& value) {
    value = readEnum(json, "", cloudflareDestinationClassTexts());
}

json CloudflareWorkerDestination::toJSON() const {
    return {{"accountID", accountID},
            {"scriptName", scriptName},
            {"deploymentMode", rawValue(deploymentMode)},
            {"destinationClass", rawValue(destinationClass)}};
}

// Both enum keys are required and matched against their tables, so an unlisted mode or class fails
// the whole read and no partly filled destination is returned.
CloudflareWorkerDestination CloudflareWorkerDestination::fromJSON(const json& object) {
    ObjectReader reader(object, "A Worker destination");
    CloudflareWorkerDestination destination;
    destination.accountID = reader.text("accountID");
    destination.scriptName = reader.text("scriptName");
    destination.deploymentMode = readEnum(reader.require("deploymentMode"), "deploymentMode",
                                          cloudflareDeploymentModeTexts());
    destination.destinationClass = readEnum(reader.require("destinationClass"), "destinationClass",
                                            cloudflareDestinationClassTexts());
    return destination;
}

json Binding::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"projectID", uuidJSON(projectID)},
                   {"environmentID", uuidJSON(environmentID)},
                   {"connectionID", uuidJSON(connectionID)},
                   {"allowedOperations", operationSetJSON(allowedOperations)}};
    // toJSON is a member function, so a lambda wraps it into the one-argument callable that
    // putOptional takes.
    putOptional(object, "cloudflareWorkerDestination", cloudflareWorkerDestination,
                [](const CloudflareWorkerDestination& d) { return d.toJSON(); });
    putOptional(object, "resourceScope", resourceScope,
                [](const ProviderResourceScope& s) { return s.toJSON(); });
    return object;
}

Binding Binding::fromJSON(const json& object) {
    ObjectReader reader(object, "A binding");
    Binding binding;
    binding.id = reader.uuid("id");
    binding.projectID = reader.uuid("projectID");
    binding.environmentID = reader.uuid("environmentID");
    binding.connectionID = reader.uuid("connectionID");
    binding.allowedOperations =
        readOperationSet(reader.require("allowedOperations"), "allowedOperations");
    // The destination and the scope are looked up independently, so a binding may hold both, one
    // or neither. For a missing key find gives a null pointer and the member stays empty.
    if (const json* value = reader.find("cloudflareWorkerDestination")) {
        binding.cloudflareWorkerDestination = within("cloudflareWorkerDestination", [&] {
            return CloudflareWorkerDestination::fromJSON(*value);
        });
    }
    if (const json* value = reader.find("resourceScope")) {
        binding.resourceScope =
            within("resourceScope", [&] { return ProviderResourceScope::fromJSON(*value); });
    }
    return binding;
}

// --- Runtime authorizations --------------------------------------------------

json RuntimeSourceAuthorization::toJSON() const {
    // The row carries its project and environment next to the binding ID, so both can be read
    // without loading the binding.
    return {{"id", uuidJSON(id)},
            {"sourceVaultItemID", uuidJSON(sourceVaultItemID)},
            {"bindingID", uuidJSON(bindingID)},
            {"projectID", uuidJSON(projectID)},
            {"environmentID", uuidJSON(environmentID)}};
}

RuntimeSourceAuthorization RuntimeSourceAuthorization::fromJSON(const json& object) {
    ObjectReader reader(object, "A runtime source authorization");
    RuntimeSourceAuthorization row;
    row.id = reader.uuid("id");
    row.sourceVaultItemID = reader.uuid("sourceVaultItemID");
    row.bindingID = reader.uuid("bindingID");
    row.projectID = reader.uuid("projectID");
    row.environmentID = reader.uuid("environmentID");
    return row;
}

json RuntimeInjectionAuthorization::toJSON() const {
    return {{"id", uuidJSON(id)},
            {"vaultItemID", uuidJSON(vaultItemID)},
            {"projectID", uuidJSON(projectID)},
            {"environmentID", uuidJSON(environmentID)},
            {"variableName", variableName},
            {"createdAt", dateJSON(createdAt)}};
}

RuntimeInjectionAuthorization RuntimeInjectionAuthorization::fromJSON(const json& object) {
    ObjectReader reader(object, "A runtime injection authorization");
    RuntimeInjectionAuthorization row;
    row.id = reader.uuid("id");
    row.vaultItemID = reader.uuid("vaultItemID");
    row.projectID = reader.uuid("projectID");
    row.environmentID = reader.uuid("environmentID");
    row.variableName = reader.text("variableName");
    // The creation time takes part in equality, so dateJSON and reader.date have to agree on
    // precision for a row to compare equal after a round trip.
    row.createdAt = reader.date("createdAt");
    return row;
}

// Defined here so that the field-by-field comparison is generated once rather than in
// every file that includes the header.
bool operator==(const Binding&, const Binding&) = default;
// Compares the ID and the creation time too, so two rows that name the same vault item,
// environment and variable are still unequal unless those also agree.
bool operator==(const RuntimeInjectionAuthorization&, const RuntimeInjectionAuthorization&) = default;
bool operator==(const RuntimeSourceAuthorization&, const RuntimeSourceAuthorization&) = default;

}  // namespace quorvane
