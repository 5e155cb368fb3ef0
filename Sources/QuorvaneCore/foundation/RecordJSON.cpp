/*
 * Turns the fields of an nlohmann JSON record into typed values, and writes optional values back.
 * A reader of text, identifiers, dates or truths first narrows the value to a text, a truth or
 * nothing; the matching function ending in Of then converts it or throws, so another form of JSON
 * can share the same checks and sentences. Whole numbers are checked here directly. Refusals go
 * through fail, and the list readers add the place of the bad element as the error passes
 * outwards. ObjectFields and the free functions offer the same lookups, but differ on a required
 * key that holds null.
 */
#include "QuorvaneCore/foundation/RecordJSON.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane::recordjson {

using json = nlohmann::json;

// Declared noreturn, so a reader can end in a call to it with no return after it. The path starts
// out empty; within fills it in as the error moves outwards.
void fail(std::string detail) {
    throw DecodingError(std::move(detail));
}

std::string quoted(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

void failMissing(std::string_view key) {
    fail("The key " + quoted(key) + " is missing.");
}

void failNotAList(std::string_view key) {
    fail("The key " + quoted(key) + " must hold a list.");
}

void requireObjectOf(bool isObject, std::string_view record) {
    if (!isObject) {
        fail(std::string(record) + " must be a JSON object.");
    }
}

namespace {

// The view points into the string held by `value`, with no copy, so it is good only while that
// value lives unchanged. readTextOf makes the copy that is handed on.
std::optional<std::string_view> textOf(const json& value) {
    if (value.is_string()) {
        return std::string_view(value.get_ref<const std::string&>());
    }
    return std::nullopt;
}

}  // namespace

std::string readTextOf(std::optional<std::string_view> text, std::string_view key) {
    if (!text) {
        fail("The key " + quoted(key) + " must hold text.");
    }
    return std::string(*text);
}

UUID readUUIDOf(std::optional<std::string_view> text, std::string_view key) {
    if (text) {
        if (auto id = UUID::parse(*text)) {
            return *id;
        }
    }
    // Reached both by a value that is not a string and by a string that does not parse, so the two
    // give the same error.
    fail("The key " + quoted(key) + " must hold an identifier in the 8-4-4-4-12 form.");
}

Date readDateOf(std::optional<std::string_view> text, std::string_view key) {
    if (text) {
        if (auto date = platform::parseISO8601(*text)) {
            return *date;
        }
    }
    fail("The key " + quoted(key) + " must hold a UTC date such as 2026-09-10T08:30:00Z.");
}

bool readBoolOf(std::optional<bool> value, std::string_view key) {
    if (!value) {
        fail("The key " + quoted(key) + " must hold true or false.");
    }
    return *value;
}

std::string readText(const json& value, std::string_view key) {
    return readTextOf(textOf(value), key);
}

UUID readUUID(const json& value, std::string_view key) {
    return readUUIDOf(textOf(value), key);
}

Date readDate(const json& value, std::string_view key) {
    return readDateOf(textOf(value), key);
}

bool readBool(const json& value, std::string_view key) {
    return readBoolOf(value.is_boolean() ? std::optional(value.get<bool>()) : std::nullopt, key);
}

// nlohmann keeps a parsed non-negative integer as unsigned, so the upper bound is compared before
// anything is read as signed: 9223372036854775807 passes and 9223372036854775808 does not. A
// negative integer skips the comparison. A number written as 1.0 is a float and is refused.
bool holdsInt64(const json& value) noexcept {
    return value.is_number_integer() &&
           (!value.is_number_unsigned() ||
            value.get<std::uint64_t>() <=
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

std::int64_t readInteger(const json& value, std::string_view key) {
    // Without this check, get would turn an unsigned value above the signed maximum into a
    // negative number.
    if (holdsInt64(value)) {
        return value.get<std::int64_t>();
    }
    fail("The key " + quoted(key) + " must hold a whole number.");
}

std::vector<std::string> readTextList(const json& value, std::string_view key) {
    if (!value.is_array()) {
        fail("The key " + quoted(key) + " must hold a list of texts.");
    }
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // With the key "scopes" and a number as the third element, readText says that "scopes"
        // must hold text, and within adds the place "scopes[2]".
        texts.push_back(within(std::string(key) + "[" + std::to_string(i) + "]",
                               [&] { return readText(value[i], key); }));
    }
    return texts;
}

// Keeps a reference, not a copy, so the JSON value must outlive this reader.
ObjectFields::ObjectFields(const json& value, std::string_view record) : object_(value) {
    requireObjectOf(value.is_object(), record);
}

const json* ObjectFields::find(std::string_view key) const {
    auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// A key holding null is found and handed back as it is, so text() on {"name": null} fails with
// "must hold text", not with "is missing".
const json& ObjectFields::require(std::string_view key) const {
    auto found = object_.find(key);
    if (found == object_.end()) {
        failMissing(key);
    }
    return *found;
}

// Only a missing key or null reads as absent. A value of the wrong type still throws, as {"name":
// 5} does here.
std::optional<std::string> ObjectFields::optionalText(std::string_view key) const {
    const json* value = find(key);
    return value ? std::optional(readText(*value, key)) : std::nullopt;
}

std::optional<UUID> ObjectFields::optionalUUID(std::string_view key) const {
    const json* value = find(key);
    return value ? std::optional(readUUID(*value, key)) : std::nullopt;
}

std::optional<Date> ObjectFields::optionalDate(std::string_view key) const {
    const json* value = find(key);
    return value ? std::optional(readDate(*value, key)) : std::nullopt;
}

std::optional<std::int64_t> ObjectFields::optionalInteger(std::string_view key) const {
    const json* value = find(key);
    return value ? std::optional(readInteger(*value, key)) : std::nullopt;
}

void requireObject(const json& value, std::string_view record) {
    requireObjectOf(value.is_object(), record);
}

// On a value that is not an object, nlohmann's find gives end(), so every key would look absent
// with no error. Call requireObject first.
const json* find(const json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// Built on find, unlike ObjectFields::require, so {"name": null} fails here as a missing key.
const json& require(const json& object, std::string_view key) {
    const json* value = find(object, key);
    if (value == nullptr) {
        failMissing(key);
    }
    return *value;
}

std::optional<std::string> optionalText(const json& object, std::string_view key) {
    const json* value = find(object, key);
    return value ? std::optional(readText(*value, key)) : std::nullopt;
}

std::optional<UUID> optionalUUID(const json& object, std::string_view key) {
    const json* value = find(object, key);
    return value ? std::optional(readUUID(*value, key)) : std::nullopt;
}

std::optional<Date> optionalDate(const json& object, std::string_view key) {
    const json* value = find(object, key);
    return value ? std::optional(readDate(*value, key)) : std::nullopt;
}

json uuidJSON(const UUID& id) {
    return id.toString();
}

json dateJSON(Date date) {
    return platform::formatISO8601(date);
}

std::string indexed(std::string_view key, std::size_t index) {
    return std::string(key) + "[" + std::to_string(index) + "]";
}

// Takes a pointer so that the result of find can be passed straight in.
std::set<std::string> readTextSet(const json* value, std::string_view key) {
    std::set<std::string> set;
    if (value == nullptr) {
        return set;
    }
    if (!value->is_array()) {
        fail("The key " + quoted(key) + " must hold a list of texts.");
    }
    for (std::size_t i = 0; i < value->size(); ++i) {
        // A text listed twice is kept once, and the set's own order replaces the list's: ["b",
        // "a", "b"] gives "a", "b". A null element is not skipped; it fails at its index.
        set.insert(within(indexed(key, i), [&] { return readText((*value)[i], key); }));
    }
    return set;
}

// An absent value writes nothing: no null is put in, and whatever the object already holds under
// the key stays. In a fresh object the key is then missing, which optionalText reads back as
// absent.
void putOptionalText(json& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

void putOptionalDate(json& object, const char* key, const std::optional<Date>& date) {
    if (date) {
        object[key] = dateJSON(*date);
    }
}

void putOptionalUUID(json& object, const char* key, const std::optional<UUID>& id) {
    if (id) {
        object[key] = uuidJSON(*id);
    }
}

}  // namespace quorvane::recordjson
