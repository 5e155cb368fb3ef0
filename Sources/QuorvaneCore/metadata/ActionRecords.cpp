/*
 * Converts action requests, provider receipts and action results to and from JSON objects, and
 * hashes them for unordered containers. Each toJSON and fromJSON pair spells out the same key
 * names, so a key has to change on both sides at once. Reading fetches one key after another
 * through an ObjectReader into a fresh record, which is returned once filled. The hash functions
 * at the end cover the members the records compare by, so equal records hash alike.
 */
#include "QuorvaneCore/metadata/ActionRecords.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

}  // namespace

// --- Action request, provider receipt and action result ----------------------

json ActionRequest::toJSON() const {
    json object = {{"projectID", uuidJSON(projectID)},
                   {"environmentID", uuidJSON(environmentID)},
                   {"bindingID", uuidJSON(bindingID)},
                   {"operation", operation.rawValue()}};
    // The key is written only when arguments are present, so fromJSON recognises a request without
    // them by the missing key alone.
    if (resourceMutation) {
        object["resourceMutation"] = resourceMutation->toJSON();
    }
    return object;
}

ActionRequest ActionRequest::fromJSON(const json& object) {
    ObjectReader reader(object, "An action request");
    ActionRequest request;
    request.projectID = reader.uuid("projectID");
    request.environmentID = reader.uuid("environmentID");
    request.bindingID = reader.uuid("bindingID");
    request.operation = readOperation(reader.require("operation"), "operation");
    if (const json* value = reader.find("resourceMutation")) {
        request.resourceMutation =
            within("resourceMutation", [&] { return ResourceMutationArguments::fromJSON(*value); });
    }
    return request;
}

json ProviderReceipt::toJSON() const {
    return {{"provider", provider},          {"accountID", accountID},
            {"scriptName", scriptName},      {"variableName", variableName},
            {"bindingType", bindingType},    {"status", status},
            {"valueVerified", valueVerified}};
}

ProviderReceipt ProviderReceipt::fromJSON(const json& object) {
    ObjectReader reader(object, "A provider receipt");
    ProviderReceipt receipt;
    receipt.provider = reader.text("provider");
    receipt.accountID = reader.text("accountID");
    receipt.scriptName = reader.text("scriptName");
    receipt.variableName = reader.text("variableName");
    receipt.bindingType = reader.text("bindingType");
    receipt.status = reader.text("status");
    receipt.valueVerified = reader.boolean("valueVerified");
    return receipt;
}

json ActionResult::toJSON() const {
    // Starts as an explicit object because a default json is null: a result without fields is then
    // written as {} and passes the object check in fromJSON.
    json details = json::object();
    for (const auto& [key, value] : fields) {
        details[key] = value;
    }
    return {{"summary", summary}, {"fields", details}};
}

ActionResult ActionResult::fromJSON(const json& object) {
    ObjectReader reader(object, "An action result");
    ActionResult result;
    result.summary = reader.text("summary");
    const json& details = reader.require("fields");
    // items() also walks arrays, using the index as key, so without this check ["done"] would be
    // read as a field named 0 with the text done.
    if (!details.is_object()) {
        fail("The key \"fields\" must hold a JSON object of texts.");
    }
    for (const auto& [key, value] : details.items()) {
        result.fields.emplace(key, within("fields", [&key = key, &value = value] {
                                  return readText(value, key);
                              }));
    }
    return result;
}

}  // namespace quorvane

// A member added to the struct joins the defaulted equality by itself but not this hash. Leaving
// it out keeps the hash valid, though requests that differ only there would collide.
std::size_t std::hash<quorvane::ActionRequest>::operator()(
    const quorvane::ActionRequest& request) const noexcept {
    std::size_t seed = std::hash<quorvane::UUID>{}(request.projectID);
    quorvane::hashCombine(seed, std::hash<quorvane::UUID>{}(request.environmentID));
    quorvane::hashCombine(seed, std::hash<quorvane::UUID>{}(request.bindingID));
    quorvane::hashCombine(seed, std::hash<quorvane::Operation>{}(request.operation));
    // Adding 1 keeps present arguments apart from absent ones even when their hash is 0: that
    // gives 1 against 0. Only the largest hash wraps round to 0, and such a collision is harmless
    // because equality still decides.
    quorvane::hashCombine(
        seed, request.resourceMutation
                  ? std::hash<quorvane::ResourceMutationArguments>{}(*request.resourceMutation) + 1
                  : 0);
    return seed;
}

std::size_t std::hash<quorvane::ProviderReceipt>::operator()(
    const quorvane::ProviderReceipt& receipt) const noexcept {
    std::size_t seed = 0;
    // Walks pointers because an initializer list of strings would copy all six texts for every
    // hash.
    for (const std::string* text : {&receipt.provider, &receipt.accountID, &receipt.scriptName,
                                    &receipt.variableName, &receipt.bindingType, &receipt.status}) {
        quorvane::hashCombine(seed, std::hash<std::string>{}(*text));
    }
    quorvane::hashCombine(seed, std::hash<bool>{}(receipt.valueVerified));
    return seed;
}

std::size_t std::hash<quorvane::ActionResult>::operator()(
    const quorvane::ActionResult& result) const noexcept {
    // The map is ordered by key, so equal maps hash alike however they were filled.
    std::size_t seed = std::hash<std::string>{}(result.summary);
    for (const auto& [key, value] : result.fields) {
        quorvane::hashCombine(seed, std::hash<std::string>{}(key));
        quorvane::hashCombine(seed, std::hash<std::string>{}(value));
    }
    return seed;
}
