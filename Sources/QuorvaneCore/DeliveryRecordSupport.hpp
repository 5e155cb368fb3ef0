#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/Models.hpp"
#include "QuorvaneCore/RecordJSON.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Text.hpp"

// Helpers shared by the delivery, ledger and rotation records: how their texts compare
// and hash, and the few JSON pieces the record readers and writers repeat.
namespace quorvane::deliveryrecords {

inline bool isASCII(std::string_view text) noexcept {
    for (unsigned char byte : text) {
        if (byte >= 0x80) {
            return false;
        }
    }
    return true;
}

// Texts that read the same are the same, whichever way their accents are composed.
inline bool sameText(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    if (isASCII(a) && isASCII(b)) {
        return false;
    }
    return platform::text::canonicallyEquivalent(a, b);
}

inline bool sameOptionalText(const std::optional<std::string>& a,
                             const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || sameText(*a, *b);
}

// A hash that agrees with sameText.
inline std::size_t textHash(std::string_view text) {
    if (isASCII(text)) {
        return std::hash<std::string_view>{}(text);
    }
    return std::hash<std::string>{}(platform::text::nfc(text));
}

inline void putDate(nlohmann::json& object, const char* key, const std::optional<Date>& date) {
    if (date) {
        object[key] = platform::formatISO8601(*date);
    }
}

inline void putText(nlohmann::json& object, const char* key,
                    const std::optional<std::string>& text) {
    if (text) {
        object[key] = *text;
    }
}

inline std::optional<Date> optionalDate(const recordjson::ObjectFields& fields,
                                        std::string_view key) {
    const nlohmann::json* value = fields.find(key);
    return value ? std::optional(recordjson::readDate(*value, key)) : std::nullopt;
}

}  // namespace quorvane::deliveryrecords
