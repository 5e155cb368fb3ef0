#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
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

// Hashes the fields of a record in order, agreeing with the record's equality: texts by
// sameText, optionals as absent or present and equal.
class FieldHash {
  public:
    std::size_t value() const noexcept { return seed_; }

    FieldHash& add(std::string_view text) { return combine(textHash(text)); }
    FieldHash& add(const std::string& text) { return add(std::string_view(text)); }
    FieldHash& add(const char* text) { return add(std::string_view(text)); }
    FieldHash& add(const UUID& id) { return combine(std::hash<UUID>{}(id)); }
    FieldHash& add(Date date) {
        return combine(std::hash<Date::rep>{}(date.time_since_epoch().count()));
    }
    FieldHash& add(bool flag) { return combine(flag ? 2 : 1); }
    FieldHash& add(std::int64_t number) { return combine(std::hash<std::int64_t>{}(number)); }
    template <typename T>
    requires std::is_enum_v<T> FieldHash& add(T value) {
        return combine(static_cast<std::size_t>(value));
    }
    // Any type with its own std::hash, such as a destination or a provider.
    template <typename T>
    requires(!std::is_enum_v<T> && !std::is_arithmetic_v<T>) FieldHash& add(const T& value) {
        return combine(std::hash<T>{}(value));
    }
    template <typename T>
    FieldHash& add(const std::optional<T>& value) {
        if (!value) {
            return combine(0);
        }
        combine(1);
        return add(*value);
    }
    template <typename T>
    FieldHash& add(const std::vector<T>& values) {
        combine(values.size());
        for (const auto& value : values) {
            add(value);
        }
        return *this;
    }

  private:
    FieldHash& combine(std::size_t value) noexcept {
        recordjson::hashCombine(seed_, value);
        return *this;
    }

    std::size_t seed_ = 0;
};

inline void putText(nlohmann::json& object, const char* key,
                    const std::optional<std::string>& text) {
    if (text) {
        object[key] = *text;
    }
}

// The "id" of a stored row this build could not read, when that much of it reads.
inline std::optional<UUID> storedRowID(const nlohmann::json& row) {
    if (!row.is_object()) {
        return std::nullopt;
    }
    auto id = row.find("id");
    if (id == row.end() || !id->is_string()) {
        return std::nullopt;
    }
    return UUID::parse(id->get_ref<const std::string&>());
}

}  // namespace quorvane::deliveryrecords
