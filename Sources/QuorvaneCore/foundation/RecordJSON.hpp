#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordHash.hpp"

// Small readers and writers shared by every record of the core. Readers throw DecodingError with
// the same plain sentences as the metadata document's own readers, naming the key and never echoing
// the value they could not read.
namespace quorvane::recordjson {

[[noreturn]] void fail(std::string detail);
std::string quoted(std::string_view key);
// The readers' own refusals: a key that is missing, a key that does not hold a list, and
// a record that is not an object (when `isObject` is false).
[[noreturn]] void failMissing(std::string_view key);
[[noreturn]] void failNotAList(std::string_view key);
void requireObjectOf(bool isObject, std::string_view record);

// Runs `body`, placing any decoding error it throws under `segment`.
template <typename Body>
auto within(std::string_view segment, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const DecodingError& error) {
        throw error.inside(segment);
    }
}

// The readers of a value by its text (absent unless it is a string) or its truth (absent
// unless it is a boolean), whatever form of JSON it was read from: their errors are the
// errors of the readers below.
std::string readTextOf(std::optional<std::string_view> text, std::string_view key);
UUID readUUIDOf(std::optional<std::string_view> text, std::string_view key);
Date readDateOf(std::optional<std::string_view> text, std::string_view key);
bool readBoolOf(std::optional<bool> value, std::string_view key);

std::string readText(const nlohmann::json& value, std::string_view key);
UUID readUUID(const nlohmann::json& value, std::string_view key);
Date readDate(const nlohmann::json& value, std::string_view key);
bool readBool(const nlohmann::json& value, std::string_view key);
std::int64_t readInteger(const nlohmann::json& value, std::string_view key);
// Whether the value is a whole number a signed 64-bit integer holds, as readInteger reads.
bool holdsInt64(const nlohmann::json& value) noexcept;
// A list of texts, in order; anything but a list of texts fails at its index.
std::vector<std::string> readTextList(const nlohmann::json& value, std::string_view key);

// The raw values of an enumeration, indexed by case.
template <typename E, std::size_t N>
struct EnumTexts {
    std::array<std::string, N> texts;

    const std::string& text(E value) const noexcept {
        return texts[static_cast<std::size_t>(value)];
    }
    std::optional<E> parse(std::string_view candidate) const noexcept {
        for (std::size_t i = 0; i < N; ++i) {
            if (texts[i] == candidate) {
                return static_cast<E>(i);
            }
        }
        return std::nullopt;
    }
    // Reads a raw value; anything else fails. An empty key stands for a bare value.
    E read(const nlohmann::json& value, std::string_view key) const {
        if (value.is_string()) {
            if (auto parsed = parse(value.get_ref<const std::string&>())) {
                return *parsed;
            }
        }
        if (key.empty()) {
            fail("A stored choice is not one this build knows.");
        }
        fail("The key " + quoted(key) + " holds a value this build does not know.");
    }
};

// "key[index]", where a list's element is read.
std::string indexed(std::string_view key, std::size_t index);

// Reads a raw value of `table`; anything else fails. An empty key stands for a bare value.
template <typename E, std::size_t N>
E readEnum(const nlohmann::json& value, std::string_view key, const EnumTexts<E, N>& table) {
    return table.read(value, key);
}

// A list of rows, each read by `readRow`; missing or null is empty, anything but an
// array fails, and so does any row.
template <typename Row, typename ReadRow>
std::vector<Row> readStrictList(const nlohmann::json* value, std::string_view key,
                                ReadRow&& readRow) {
    std::vector<Row> rows;
    if (value == nullptr) {
        return rows;
    }
    if (!value->is_array()) {
        failNotAList(key);
    }
    rows.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
        // As within(indexed(key, i), ...), but the place is written only for an error:
        // lists of many rows are read far more often than they fail.
        try {
            rows.push_back(readRow((*value)[i]));
        } catch (const DecodingError& error) {
            throw error.inside(indexed(key, i));
        }
    }
    return rows;
}

// A set of texts; missing or null is empty, anything but a list of texts fails.
std::set<std::string> readTextSet(const nlohmann::json* value, std::string_view key);

template <typename T, typename Convert>
void putOptional(nlohmann::json& object, const char* key, const std::optional<T>& value,
                 Convert&& convert) {
    if (value) {
        object[key] = convert(*value);
    }
}

void putOptionalText(nlohmann::json& object, const char* key,
                     const std::optional<std::string>& value);
void putOptionalDate(nlohmann::json& object, const char* key, const std::optional<Date>& date);
void putOptionalUUID(nlohmann::json& object, const char* key, const std::optional<UUID>& id);

// The rows' own JSON forms, in order.
template <typename Row>
nlohmann::json rowsJSON(const std::vector<Row>& rows) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& row : rows) {
        array.push_back(row.toJSON());
    }
    return array;
}

// Reads one JSON object of a record. A key holding null counts as missing.
class ObjectFields {
  public:
    ObjectFields(const nlohmann::json& value, std::string_view record);

    const nlohmann::json* find(std::string_view key) const;
    const nlohmann::json& require(std::string_view key) const;

    std::string text(std::string_view key) const { return readText(require(key), key); }
    UUID uuid(std::string_view key) const { return readUUID(require(key), key); }
    Date date(std::string_view key) const { return readDate(require(key), key); }
    bool boolean(std::string_view key) const { return readBool(require(key), key); }

    std::optional<std::string> optionalText(std::string_view key) const;
    std::optional<UUID> optionalUUID(std::string_view key) const;
    std::optional<Date> optionalDate(std::string_view key) const;
    std::optional<std::int64_t> optionalInteger(std::string_view key) const;

  private:
    const nlohmann::json& object_;
};

// The name the record decoders give the reader of one record's fields.
using ObjectReader = ObjectFields;

// The same readers as free functions over an object already known to be one, for rows
// read field by field. Here a key holding null counts as missing, also when required.
void requireObject(const nlohmann::json& value, std::string_view record);
const nlohmann::json* find(const nlohmann::json& object, std::string_view key);
const nlohmann::json& require(const nlohmann::json& object, std::string_view key);
std::optional<std::string> optionalText(const nlohmann::json& object, std::string_view key);
std::optional<UUID> optionalUUID(const nlohmann::json& object, std::string_view key);
std::optional<Date> optionalDate(const nlohmann::json& object, std::string_view key);

// The written forms of identifiers (upper-case 8-4-4-4-12) and dates (whole-second UTC).
nlohmann::json uuidJSON(const UUID& id);
nlohmann::json dateJSON(Date date);

}  // namespace quorvane::recordjson
