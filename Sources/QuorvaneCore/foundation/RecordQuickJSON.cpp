/*
 * Feeds QuickJSON values into the same text and truth readers that the nlohmann form uses, so the
 * code here decides only how a member is looked up and what kind of value it is. A value of the
 * wrong kind becomes an empty optional, which the shared reader turns into its error. Optional
 * lookups go through nonNullMember, while QuickObjectFields::require asks for the member itself.
 */
#include "QuorvaneCore/foundation/RecordQuickJSON.hpp"

namespace quorvane::recordjson {

namespace {

std::optional<std::string_view> textOf(const QuickJSONValue& value) {
    if (value.is_string()) {
        return value.text();
    }
    return std::nullopt;
}

// Folds a missing member and one holding null into the same empty optional, so callers need a
// single test.
std::optional<QuickJSONValue> nonNullMember(const QuickJSONValue& object, std::string_view key) {
    auto found = object.member(key);
    if (found && found->is_null()) {
        return std::nullopt;
    }
    return found;
}

}  // namespace

std::string readText(const QuickJSONValue& value, std::string_view key) {
    return readTextOf(textOf(value), key);
}

UUID readUUID(const QuickJSONValue& value, std::string_view key) {
    return readUUIDOf(textOf(value), key);
}

Date readDate(const QuickJSONValue& value, std::string_view key) {
    return readDateOf(textOf(value), key);
}

bool readBool(const QuickJSONValue& value, std::string_view key) {
    return readBoolOf(value.is_boolean() ? std::optional(value.boolean()) : std::nullopt, key);
}

// Holds a reference to `value`, which must outlive this reader.
QuickObjectFields::QuickObjectFields(const QuickJSONValue& value, std::string_view record)
    : object_(value) {
    requireObject(value, record);
}

std::optional<QuickJSONValue> QuickObjectFields::find(std::string_view key) const {
    return nonNullMember(object_, key);
}

QuickJSONValue QuickObjectFields::require(std::string_view key) const {
    // Asks for the member directly, so null counts as present: text() then fails on its type, not
    // as a missing key.
    auto found = object_.member(key);
    if (!found) {
        failMissing(key);
    }
    return *found;
}

std::optional<std::string> QuickObjectFields::optionalText(std::string_view key) const {
    // The namespace is needed: inside the class the plain name finds the one-argument member,
    // which hides the free function.
    return recordjson::optionalText(object_, key);
}

std::optional<UUID> QuickObjectFields::optionalUUID(std::string_view key) const {
    return recordjson::optionalUUID(object_, key);
}

void requireObject(const QuickJSONValue& value, std::string_view record) {
    requireObjectOf(value.is_object(), record);
}

std::optional<QuickJSONValue> find(const QuickJSONValue& object, std::string_view key) {
    return nonNullMember(object, key);
}

std::optional<std::string> optionalText(const QuickJSONValue& object, std::string_view key) {
    const auto value = nonNullMember(object, key);
    return value ? std::optional(readText(*value, key)) : std::nullopt;
}

std::optional<UUID> optionalUUID(const QuickJSONValue& object, std::string_view key) {
    const auto value = nonNullMember(object, key);
    return value ? std::optional(readUUID(*value, key)) : std::nullopt;
}

}  // namespace quorvane::recordjson
