/*
 * Carries the outcome of a resource operation between three forms: the typed result, its stored
 * JSON, and the flat text fields handed to the agent. A delete that is not confirmed is recognised
 * by isDeletePreviewRequest and answered by deletePreview, which builds a result that names the
 * target and changes nothing. Reading is stricter than writing: absent optional values are left
 * out when written, while a missing required key or a wrong shape fails the read. The hashes
 * follow the types' memberwise equality, so equal values hash alike.
 */
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;

// The separator depends on whether text has been written, not on the position, so {"a", "b"} gives
// "a, b" and an empty first part leaves no leading comma. Parts are not escaped: the result is for
// reading, not for splitting again.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) {
            text += ", ";
        }
        text += part;
    }
    return text;
}

}  // namespace

// --- Items ---------------------------------------------------------------------------

json ResourceOperationItem::toJSON() const {
    // Starting from an explicit object makes an item without attributes write {} instead of null,
    // which fromJSON would refuse.
    json map = json::object();
    for (const auto& [key, value] : attributes) {
        map[key] = value;
    }
    json object = {{"id", id}, {"attributes", std::move(map)}};
    if (label) {
        object["label"] = *label;
    }
    return object;
}

ResourceOperationItem ResourceOperationItem::fromJSON(const json& object) {
    recordjson::ObjectFields reader(object, "A resource item");
    ResourceOperationItem item;
    item.id = reader.text("id");
    item.label = reader.optionalText("label");
    const json& map = reader.require("attributes");
    // This has to come before items(), which also walks arrays and would turn ["a"] into an
    // attribute named "0".
    if (!map.is_object()) {
        recordjson::fail("The key \"attributes\" must hold a JSON object of texts.");
    }
    for (const auto& [key, value] : map.items()) {
        // The init-captures give the structured bindings ordinary names that the lambda can
        // capture by reference.
        item.attributes.emplace(key, recordjson::within("attributes", [&key = key, &value = value] {
                                    return recordjson::readText(value, key);
                                }));
    }
    return item;
}

// --- Delete previews ------------------------------------------------------------------

json ResourceDeletePreview::toJSON() const {
    return {{"resourceID", resourceID},
            {"resourceKind", rawValue(resourceKind)},
            {"summary", summary},
            {"confirmationToken", confirmationToken}};
}

// The token and the id are read independently and not compared, although deletePreview writes the
// same id into both.
ResourceDeletePreview ResourceDeletePreview::fromJSON(const json& object) {
    recordjson::ObjectFields reader(object, "A delete preview");
    ResourceDeletePreview preview;
    preview.resourceID = reader.text("resourceID");
    preview.resourceKind = recordjson::within(
        "resourceKind", [&] { return reader.require("resourceKind").get<ResourceKind>(); });
    preview.summary = reader.text("summary");
    preview.confirmationToken = reader.text("confirmationToken");
    return preview;
}

// --- Results ----------------------------------------------------------------------------

ActionResult ResourceOperationResult::actionResult() const {
    ActionResult result;
    // The effect goes out twice, as the summary and as a field, so a reader of the fields alone
    // still learns what happened.
    result.summary = effect;
    auto& fields = result.fields;
    fields["kind"] = rawValue(kind);
    fields["resource"] = rawValue(resourceKind);
    fields["effect"] = effect;
    if (resourceID) {
        fields["resource_id"] = *resourceID;
    }
    // The test is for presence, so a count of zero is reported as "0". The count is independent of
    // the items: 120 reported objects with 50 listed give "120" beside 50 ids.
    if (count) {
        fields["count"] = std::to_string(*count);
    }
    // Labels are collected only from items that have one, so the two lists need not line up. Items
    // a (label X), b (no label) and c (label Z) give ids "a, b, c" and labels "X, Z".
    if (!items.empty()) {
        std::vector<std::string> ids;
        std::vector<std::string> labels;
        for (const auto& item : items) {
            ids.push_back(item.id);
            if (item.label) {
                labels.push_back(*item.label);
            }
        }
        fields["ids"] = joined(ids);
        if (!labels.empty()) {
            fields["labels"] = joined(labels);
        }
    }
    // Only the summary of the preview goes out here. The id to repeat is already in "resource_id",
    // because deletePreview sets it to the same value as the token.
    if (preview) {
        fields["preview"] = preview->summary;
        fields["confirmation_required"] = "true";
    }
    return result;
}

// Looks at the operation's kind and the flag, not at the id. An unconfirmed delete without an id
// therefore counts as a preview request, and deletePreview then refuses it.
bool ResourceOperationResult::isDeletePreviewRequest(Operation operation,
                                                     const ResourceMutationArguments& arguments) {
    return operation.taxonomy().kind == OperationKind::delete_ && !arguments.confirmDelete;
}

ResourceOperationResult ResourceOperationResult::deletePreview(
    Operation operation, const ResourceMutationArguments& arguments,
    const ProviderResourceScope& scope, const Project& project, const Environment& environment) {
    // Guards the dereference below; an absent id is refused instead of being previewed as an
    // unnamed object.
    if (!arguments.resourceID) {
        throw QuorvaneError::invalidInput("A delete requires the exact resource id.");
    }
    const std::string& id = *arguments.resourceID;
    const ResourceKind resourceKind = operation.taxonomy().resource;
    // For project Shop and environment Live the sentence ends in "in Shop / Live.", after the
    // kind's label, the id and the scope's target.
    const std::string summary = label(resourceKind) + " " + id + " on " + scope.sheetTarget() +
                                " in " + project.name + " / " + environment.name + ".";
    ResourceOperationResult result;
    result.operation = operation.rawValue();
    result.kind = OperationKind::delete_;
    result.resourceKind = resourceKind;
    result.resourceID = id;
    result.effect = "Nothing was deleted. Call " + operation.rawValue() +
                    " again with the same resource_id and confirm: true to remove it; the "
                    "approval sheet will name that exact id.";
    // Aggregate initialisation follows the member order: id, kind, summary, token. The three texts
    // share one type, so swapping them would still compile and would put the wrong text in the
    // token.
    result.preview = ResourceDeletePreview{id, resourceKind, summary, id};
    return result;
}

json ResourceOperationResult::toJSON() const {
    // An explicit array makes a result without items write [] instead of null, which fromJSON
    // would refuse.
    json list = json::array();
    for (const auto& item : items) {
        list.push_back(item.toJSON());
    }
    json object = {{"operation", operation},
                   {"kind", rawValue(kind)},
                   {"resourceKind", rawValue(resourceKind)},
                   {"effect", effect},
                   {"items", std::move(list)}};
    if (resourceID) {
        object["resourceID"] = *resourceID;
    }
    if (count) {
        object["count"] = *count;
    }
    if (preview) {
        object["preview"] = preview->toJSON();
    }
    return object;
}

// Checks the shape of each key but not how they fit together, for instance whether a preview comes
// with a delete kind.
ResourceOperationResult ResourceOperationResult::fromJSON(const json& object) {
    recordjson::ObjectFields reader(object, "A resource operation result");
    ResourceOperationResult result;
    result.operation = reader.text("operation");
    result.kind =
        recordjson::within("kind", [&] { return reader.require("kind").get<OperationKind>(); });
    result.resourceKind = recordjson::within(
        "resourceKind", [&] { return reader.require("resourceKind").get<ResourceKind>(); });
    result.resourceID = reader.optionalText("resourceID");
    result.effect = reader.text("effect");
    result.count = reader.optionalInteger("count");
    const json& list = reader.require("items");
    if (!list.is_array()) {
        recordjson::fail("The key \"items\" must hold a list.");
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The index names the entry being read, counted from zero, so the third item is
        // "items[2]".
        result.items.push_back(recordjson::within("items[" + std::to_string(i) + "]", [&] {
            return ResourceOperationItem::fromJSON(list[i]);
        }));
    }
    if (const json* value = reader.find("preview")) {
        result.preview =
            recordjson::within("preview", [&] { return ResourceDeletePreview::fromJSON(*value); });
    }
    return result;
}

}  // namespace quorvane

std::size_t std::hash<quorvane::ResourceOperationItem>::operator()(
    const quorvane::ResourceOperationItem& item) const noexcept {
    using quorvane::recordjson::hashCombine;
    const std::hash<std::string> text;
    std::size_t seed = text(item.id);
    // Adding one keeps a label whose hash is 0 apart from an absent label, which contributes 0.
    // The map below is walked in key order, so equal attributes are mixed in the same sequence.
    hashCombine(seed, item.label ? text(*item.label) + 1 : 0);
    for (const auto& [key, value] : item.attributes) {
        hashCombine(seed, text(key));
        hashCombine(seed, text(value));
    }
    return seed;
}

std::size_t std::hash<quorvane::ResourceDeletePreview>::operator()(
    const quorvane::ResourceDeletePreview& preview) const noexcept {
    using quorvane::recordjson::hashCombine;
    const std::hash<std::string> text;
    std::size_t seed = text(preview.resourceID);
    hashCombine(seed, static_cast<std::size_t>(preview.resourceKind));
    hashCombine(seed, text(preview.summary));
    hashCombine(seed, text(preview.confirmationToken));
    return seed;
}

std::size_t std::hash<quorvane::ResourceOperationResult>::operator()(
    const quorvane::ResourceOperationResult& result) const noexcept {
    using quorvane::recordjson::hashCombine;
    const std::hash<std::string> text;
    std::size_t seed = text(result.operation);
    hashCombine(seed, static_cast<std::size_t>(result.kind));
    hashCombine(seed, static_cast<std::size_t>(result.resourceKind));
    hashCombine(seed, result.resourceID ? text(*result.resourceID) + 1 : 0);
    hashCombine(seed, text(result.effect));
    hashCombine(seed, result.count ? std::hash<std::int64_t>{}(*result.count) + 1 : 0);
    // Items are mixed in list order, matching the vector's equality, where the same items in
    // another order make a different result.
    for (const auto& item : result.items) {
        hashCombine(seed, std::hash<quorvane::ResourceOperationItem>{}(item));
    }
    hashCombine(seed, result.preview
                          ? std::hash<quorvane::ResourceDeletePreview>{}(*result.preview) + 1
                          : 0);
    return seed;
}
