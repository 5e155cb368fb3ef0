/*
 * Gives the field keys their wire names and order, and turns an agent's operation arguments into
 * JSON, digest texts and a hash, and back from JSON. The key order defined here drives the rest:
 * Fields is a map sorted by it, so the loops in canonicalFields, toJSON and the hash visit fields
 * by wire name, whatever order they arrived in. fromJSON refuses malformed or repeated pairs
 * before the record exists.
 */
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;

// The names must follow the declaration order of ResourceFieldKey. They need to stay distinct too,
// since the map treats two keys with the same text as one key.
const recordjson::EnumTexts<ResourceFieldKey, allResourceFieldKeys.size()>& fieldKeyTexts() {
    static const recordjson::EnumTexts<ResourceFieldKey, allResourceFieldKeys.size()> table{
        {"record_type", "name", "content", "ttl", "proxied", "priority", "comment", "target",
         "git_branch", "variable_type", "framework", "domain", "redirect"}};
    return table;
}

}  // namespace

const std::string& rawValue(ResourceFieldKey key) noexcept {
    return fieldKeyTexts().text(key);
}

std::optional<ResourceFieldKey> resourceFieldKeyFromRawValue(std::string_view text) noexcept {
    return fieldKeyTexts().parse(text);
}

// Replaces the built-in comparison by enumerator value. recordType is declared first, yet it sorts
// after comment because "record_type" follows "comment" as text. Renaming a wire name can
// therefore move a field in the digest.
bool operator<(ResourceFieldKey a, ResourceFieldKey b) noexcept {
    return rawValue(a) < rawValue(b);
}
// This and the next two are derived from operator<, so the four cannot disagree.
bool operator>(ResourceFieldKey a, ResourceFieldKey b) noexcept {
    return b < a;
}
bool operator<=(ResourceFieldKey a, ResourceFieldKey b) noexcept {
    return !(b < a);
}
bool operator>=(ResourceFieldKey a, ResourceFieldKey b) noexcept {
    return !(a < b);
}

void to_json(json& value, ResourceFieldKey key) {
    value = rawValue(key);
}

void from_json(const json& value, ResourceFieldKey& key) {
    key = fieldKeyTexts().read(value, "");
}

std::vector<std::string> ResourceMutationArguments::canonicalFields() const {
    std::vector<std::string> list = {
        "arguments",
        resourceID.value_or("none"),
        confirmDelete ? "true" : "false",
        idempotencyKey.value_or("none"),
        sourceVaultItemID ? sourceVaultItemID->toString() : "none",
        std::to_string(fields.size()),
    };
    for (const auto& [key, value] : fields) {
        list.push_back(rawValue(key));
        list.push_back(value);
    }
    return list;
}

json ResourceMutationArguments::toJSON() const {
    // A flat array keeps the order explicit and lets fromJSON see a repeated name, which a JSON
    // object would usually merge away while parsing.
    json pairs = json::array();
    for (const auto& [key, value] : fields) {
        pairs.push_back(rawValue(key));
        pairs.push_back(value);
    }
    json object = {{"fields", std::move(pairs)}, {"confirmDelete", confirmDelete}};
    // Absent optionals leave their key out instead of writing null.
    if (resourceID) {
        object["resourceID"] = *resourceID;
    }
    if (idempotencyKey) {
        object["idempotencyKey"] = *idempotencyKey;
    }
    if (sourceVaultItemID) {
        object["sourceVaultItemID"] = sourceVaultItemID->toString();
    }
    return object;
}

ResourceMutationArguments ResourceMutationArguments::fromJSON(const json& object) {
    recordjson::ObjectFields reader(object, "Resource operation arguments");
    const json& pairs = reader.require("fields");
    if (!pairs.is_array()) {
        recordjson::fail("The key \"fields\" must hold a list alternating field names and values.");
    }
    // The loop below reads pairs[i + 1] without a bounds check, so an odd length has to be refused
    // first.
    if (pairs.size() % 2 != 0) {
        recordjson::fail("The key \"fields\" must hold whole pairs of a field name and a value.");
    }
    Fields fields;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        // Names the array element in errors: the second pair has its key at "fields[2]" and its
        // value at "fields[3]".
        const auto at = [](std::size_t index) { return "fields[" + std::to_string(index) + "]"; };
        const ResourceFieldKey key = recordjson::within(at(i), [&] {
            auto parsed = resourceFieldKeyFromRawValue(recordjson::readText(pairs[i], "fields"));
            if (!parsed) {
                recordjson::fail("A field name is not one an agent may use.");
            }
            // A repeated name would let one reader see a value another never checked.
            if (fields.count(*parsed) != 0) {
                recordjson::fail("The field " + recordjson::quoted(rawValue(*parsed)) +
                                 " is given more than once.");
            }
            return *parsed;
        });
        // emplace keeps an existing entry and drops the new one silently, so a repeat has to be
        // caught before this point.
        fields.emplace(key, recordjson::within(at(i + 1), [&] {
                           return recordjson::readText(pairs[i + 1], "fields");
                       }));
    }
    // C++ leaves the order of these reads open, so with several bad keys it is not fixed which one
    // is reported.
    return ResourceMutationArguments(
        reader.optionalText("resourceID"), std::move(fields), reader.boolean("confirmDelete"),
        reader.optionalText("idempotencyKey"), reader.optionalUUID("sourceVaultItemID"));
}

}  // namespace quorvane

std::size_t std::hash<quorvane::ResourceMutationArguments>::operator()(
    const quorvane::ResourceMutationArguments& arguments) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = 0;
    const std::hash<std::string> text;
    hashCombine(seed, arguments.resourceID ? text(*arguments.resourceID) + 1 : 0);
    // The map's sorted order makes this independent of the order in which fields were inserted.
    for (const auto& [key, value] : arguments.fields) {
        hashCombine(seed, static_cast<std::size_t>(key));
        hashCombine(seed, text(value));
    }
    hashCombine(seed, arguments.confirmDelete ? 1 : 0);
    hashCombine(seed, arguments.idempotencyKey ? text(*arguments.idempotencyKey) + 1 : 0);
    // The plus 1 keeps a present value whose hash is 0 apart from an absent one, as for the texts
    // above.
    hashCombine(seed, arguments.sourceVaultItemID
                          ? std::hash<quorvane::platform::UUID>{}(*arguments.sourceVaultItemID) + 1
                          : 0);
    return seed;
}
