/*
 * Turns JSON members into typed values for the rows, writes identifiers and dates back, and throws
 * DecodingError for input of the wrong shape. The optional readers look a key up through find, so
 * an absent key and a null both give an empty optional, while require makes an error of the same
 * two cases. The typed readers take a value that was already looked up and use the key only to
 * word the message.
 */
#pragma once

// Readers and writers shared by the JSON forms of vaults, folders, item fields and
// attachments. Internal to the core: the rows' own headers do not include it.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/Models.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane::vaultrow {

using nlohmann::json;

[[noreturn]] inline void fail(std::string detail) {
    throw DecodingError(std::move(detail));
}

inline std::string quoted(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

// Every row is one JSON object; `record` names it in the error, as "A vault".
inline void requireObject(const json& value, std::string_view record) {
    if (!value.is_object()) {
        fail(std::string(record) + " must be a JSON object.");
    }
}

// The value under `key`, or nothing when the key is missing or holds null.
inline const json* find(const json& object, std::string_view key) {
    // On a value that is not an object, nlohmann's find returns end(), so a row that skips
    // requireObject would see a wrong type as missing keys.
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    // Points into `object`, so it holds only while that object lives and is not changed.
    return &*found;
}

inline const json& require(const json& object, std::string_view key) {
    const json* value = find(object, key);
    if (value == nullptr) {
        fail("The key " + quoted(key) + " is missing.");
    }
    return *value;
}

inline std::string readText(const json& value, std::string_view key) {
    if (!value.is_string()) {
        fail("The key " + quoted(key) + " must hold text.");
    }
    return value.get_ref<const std::string&>();
}

inline platform::UUID readUUID(const json& value, std::string_view key) {
    if (value.is_string()) {
        if (auto id = platform::UUID::parse(value.get_ref<const std::string&>())) {
            return *id;
        }
    }
    // Reached both by a value that is not text and by text that does not parse, so the caller sees
    // one message for either.
    fail("The key " + quoted(key) + " must hold an identifier in the 8-4-4-4-12 form.");
}

inline platform::Date readDate(const json& value, std::string_view key) {
    if (value.is_string()) {
        if (auto date = platform::parseISO8601(value.get_ref<const std::string&>())) {
            return *date;
        }
    }
    fail("The key " + quoted(key) + " must hold a UTC date such as 2026-09-10T08:30:00Z.");
}

inline bool readBool(const json& value, std::string_view key) {
    if (!value.is_boolean()) {
        fail("The key " + quoted(key) + " must hold true or false.");
    }
    return value.get<bool>();
}

inline std::int64_t readInteger(const json& value, std::string_view key) {
    // The library also counts unsigned values as integers, and its parser stores numbers without a
    // minus sign as unsigned: -5 is read here, 5 by the branch below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    // Compared while still unsigned: 9223372036854775807 is accepted, and one more is refused
    // instead of wrapping to a negative number. A float such as 1.0 fails both tests.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    fail("The key " + quoted(key) + " must hold a whole number.");
}

inline std::optional<std::string> optionalText(const json& object, std::string_view key) {
    const json* value = find(object, key);
    return value ? std::optional(readText(*value, key)) : std::nullopt;
}

inline std::optional<platform::UUID> optionalUUID(const json& object, std::string_view key) {
    const json* value = find(object, key);
    return value ? std::optional(readUUID(*value, key)) : std::nullopt;
}

inline std::optional<platform::Date> optionalDate(const json& object, std::string_view key) {
    const json* value = find(object, key);
    return value ? std::optional(readDate(*value, key)) : std::nullopt;
}

inline json uuidJSON(const platform::UUID& id) {
    return id.toString();
}

inline json dateJSON(platform::Date date) {
    return platform::formatISO8601(date);
}

inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
    // The running seed is mixed in with shifted copies of itself, so the result depends on order:
    // equal rows must combine their fields in the same sequence.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace quorvane::vaultrow
