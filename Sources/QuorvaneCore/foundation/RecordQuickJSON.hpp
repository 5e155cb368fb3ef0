#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"

// The record readers of RecordJSON.hpp over a value a QuickJSONReader read: a record whose
// decoder is written once for both forms reads the same fields to the same values, and
// fails with the same errors, whichever form it is given.
namespace quorvane::recordjson {

using platform::QuickJSONValue;

std::string readText(const QuickJSONValue& value, std::string_view key);
UUID readUUID(const QuickJSONValue& value, std::string_view key);
Date readDate(const QuickJSONValue& value, std::string_view key);
bool readBool(const QuickJSONValue& value, std::string_view key);

// As ObjectFields: a key holding null counts as missing, but for require.
class QuickObjectFields {
  public:
    QuickObjectFields(const QuickJSONValue& value, std::string_view record);

    std::optional<QuickJSONValue> find(std::string_view key) const;
    QuickJSONValue require(std::string_view key) const;

    std::string text(std::string_view key) const { return readText(require(key), key); }
    UUID uuid(std::string_view key) const { return readUUID(require(key), key); }
    Date date(std::string_view key) const { return readDate(require(key), key); }

    std::optional<std::string> optionalText(std::string_view key) const;
    std::optional<UUID> optionalUUID(std::string_view key) const;

  private:
    const QuickJSONValue& object_;
};

// The reader of one object's fields, of either form.
inline ObjectFields fieldsOf(const nlohmann::json& value, std::string_view record) {
    return ObjectFields(value, record);
}
inline QuickObjectFields fieldsOf(const QuickJSONValue& value, std::string_view record) {
    return QuickObjectFields(value, record);
}

// As the free readers of RecordJSON.hpp: a key holding null counts as missing.
void requireObject(const QuickJSONValue& value, std::string_view record);
std::optional<QuickJSONValue> find(const QuickJSONValue& object, std::string_view key);
std::optional<std::string> optionalText(const QuickJSONValue& object, std::string_view key);
std::optional<UUID> optionalUUID(const QuickJSONValue& object, std::string_view key);

// As readStrictList over an nlohmann value.
template <typename Row, typename ReadRow>
std::vector<Row> readStrictList(const std::optional<QuickJSONValue>& value, std::string_view key,
                                ReadRow&& readRow) {
    std::vector<Row> rows;
    if (!value) {
        return rows;
    }
    if (!value->is_array()) {
        failNotAList(key);
    }
    rows.reserve(value->size());
    std::size_t i = 0;
    value->forEachElement([&](const QuickJSONValue& element) {
        try {
            rows.push_back(readRow(element));
        } catch (const DecodingError& error) {
            throw error.inside(indexed(key, i));
        }
        ++i;
    });
    return rows;
}

}  // namespace quorvane::recordjson
