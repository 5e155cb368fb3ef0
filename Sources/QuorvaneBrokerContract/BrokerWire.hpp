#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerContract/BrokerProtocol.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"

// The one codec of every document that crosses the boundary between a client and the
// broker service, and the mapping between errors and reply statuses.
//
// A document is compact UTF-8 JSON with sorted keys (nlohmann's objects keep their keys
// sorted), each record an object keyed by its field names, an optional field without a
// value left out (a missing key and null both read as no value), dates in ISO 8601 UTC
// with whole seconds and identifiers as upper-case canonical text. Those conventions are
// the records' own (their toJSON and fromJSON); the codec adds the size cap, the two
// decoders and the error mapping. It holds no state: any thread may call it.
namespace quorvane {

// How a value travels: records through their own toJSON and fromJSON, lists as arrays,
// counts as bare numbers, texts as strings.
template <typename T>
struct BrokerWireCoding;

template <typename T>
concept BrokerWireRecord = requires(const T& value, const nlohmann::json& json) {
    { value.toJSON() } -> std::convertible_to<nlohmann::json>;
    { T::fromJSON(json) } -> std::same_as<T>;
};

template <BrokerWireRecord T>
struct BrokerWireCoding<T> {
    static nlohmann::json write(const T& value) { return value.toJSON(); }
    static T read(const nlohmann::json& json) { return T::fromJSON(json); }
};

template <>
struct BrokerWireCoding<std::int64_t> {
    static nlohmann::json write(std::int64_t value) { return value; }
    // A JSON number that is a whole number; a string holding digits is not one.
    static std::int64_t read(const nlohmann::json& json) {
        if (!json.is_number_integer()) {
            recordjson::fail("A broker count must be a whole number.");
        }
        return recordjson::readInteger(json, "count");
    }
};

template <>
struct BrokerWireCoding<std::string> {
    static nlohmann::json write(const std::string& value) { return value; }
    static std::string read(const nlohmann::json& json) {
        if (!json.is_string()) {
            recordjson::fail("A broker list of texts must hold texts.");
        }
        return json.get<std::string>();
    }
};

template <typename T>
struct BrokerWireCoding<std::vector<T>> {
    static nlohmann::json write(const std::vector<T>& values) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& value : values) {
            array.push_back(BrokerWireCoding<T>::write(value));
        }
        return array;
    }
    static std::vector<T> read(const nlohmann::json& json) {
        if (!json.is_array()) {
            recordjson::fail("A broker document must hold a list here.");
        }
        std::vector<T> values;
        values.reserve(json.size());
        for (std::size_t i = 0; i < json.size(); ++i) {
            values.push_back(recordjson::within(
                "[" + std::to_string(i) + "]", [&] { return BrokerWireCoding<T>::read(json[i]); }));
        }
        return values;
    }
};

struct BrokerWire {
    BrokerWire() = delete;

    // The largest document, in UTF-8 bytes, that may be produced or accepted: requests,
    // replies, failure payloads and callback payloads alike.
    static constexpr std::size_t maximumPayloadBytes = 262'144;

    static constexpr std::string_view payloadTooLargeMessage = "The broker payload is too large.";
    static constexpr std::string_view emptyReplyMessage = "The broker reply was empty.";
    static constexpr std::string_view invalidFieldsMessage =
        "The broker request fields were invalid.";
    // The detail of the parse error a text that is not a JSON document gives; the error is
    // a DecodingError, not a QuorvaneError.
    static constexpr std::string_view notJSONDetail = "The broker document is not valid JSON.";

    // The compact sorted text of `document`. A text or key that is not valid UTF-8 throws
    // the JSON library's own error; a text over the cap throws invalidInput.
    static std::string encode(const nlohmann::json& document);
    template <typename T>
    static std::string encode(const T& value) {
        return encode(BrokerWireCoding<T>::write(value));
    }

    // The lenient reader. Absent or empty text throws invalidInput "The broker reply was
    // empty."; a text over the cap throws "The broker payload is too large." before
    // anything is parsed; a text that is not JSON, or does not fit the record, throws
    // DecodingError. Unknown keys are ignored.
    static nlohmann::json document(std::optional<std::string_view> text);
    template <typename T>
    static T decode(std::optional<std::string_view> text) {
        return BrokerWireCoding<T>::read(document(text));
    }

    // The reader of requests that also checks the document's top-level keys: a text over
    // the cap, a top level that is not an object, a key outside `allowed` or a key of
    // `required` missing throws invalidInput "The broker request fields were invalid.". A
    // key holding null counts as present; nested keys are not examined. A text that is not
    // an object or array of JSON throws DecodingError. The same text is then read with the
    // lenient reader.
    template <typename T>
    static T strictDecode(std::string_view text, const std::set<std::string>& allowed,
                          const std::set<std::string>& required) {
        checkFields(text, allowed, required);
        return decode<T>(text);
    }
    static void checkFields(std::string_view text, const std::set<std::string>& allowed,
                            const std::set<std::string>& required);
};

// The failure payload of every reply whose status is not success.
struct BrokerFailureWire {
    std::string message;

    // {"message": ...}; the key is required when read.
    nlohmann::json toJSON() const;
    static BrokerFailureWire fromJSON(const nlohmann::json& object);

    friend bool operator==(const BrokerFailureWire&, const BrokerFailureWire&) = default;
};

// Between errors and reply statuses. The two mappings are not inverse to each other:
// only invalid input, policy denial, approval denial and an unknown result keep their
// identity across the boundary; every other error arrives as a transport error with
// the same message.
struct BrokerErrorWire {
    BrokerErrorWire() = delete;

    static constexpr std::string_view successWithoutResultMessage =
        "The broker reported success without a result.";
    static constexpr std::string_view incompatibleMessage =
        "This Quorvane build cannot talk to its credential broker service.";
    static constexpr std::string_view unavailableMessage =
        "The Quorvane credential broker service is unavailable.";

    // invalidInput, policyDenied, approvalDenied and resultUnknown keep their status; every
    // other error, QuorvaneError or not, is `failed`. Never success, incompatibleProtocol
    // or transportFailure.
    static BrokerWireStatus status(const std::exception& error) noexcept;
    static BrokerWireStatus status(const std::exception_ptr& error) noexcept;
    // The error a status and its failure message stand for on the receiving side. The
    // message is dropped for success, incompatibleProtocol, transportFailure and
    // resultUnknown; for approvalDenied it names only which ending of its prompt it was.
    static QuorvaneError error(BrokerWireStatus status, std::string_view message);
    // The failure message the service sends for a thrown error: a QuorvaneError's own
    // description, a decoding error's plain sentence, and for anything else the fixed
    // text of a foreign error, which says nothing of the error itself.
    static std::string message(const std::exception_ptr& error);
};

}  // namespace quorvane
