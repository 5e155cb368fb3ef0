#pragma once

#include <optional>
#include <string_view>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"

// JSON as the account client writes and reads it where secrets pass through: texts are
// written into zeroing buffers and parsed values wipe their strings when they go, so a
// session token, a link secret or a private key read from a reply or a record leaves no
// copy behind in an ordinary string.
namespace quorvane::accountjson {

// Overwrites the bytes of every string in the value with zeros (member names stay).
void wipeStrings(nlohmann::json& value) noexcept;

// A JSON value whose strings are wiped when it goes.
class ScrubbedJSON {
  public:
    explicit ScrubbedJSON(nlohmann::json value) : value_(std::move(value)) {}
    ScrubbedJSON(const ScrubbedJSON&) = delete;
    ScrubbedJSON& operator=(const ScrubbedJSON&) = delete;
    ScrubbedJSON(ScrubbedJSON&&) = default;
    ScrubbedJSON& operator=(ScrubbedJSON&&) = default;
    ~ScrubbedJSON() { wipeStrings(value_); }

    nlohmann::json& operator*() noexcept { return value_; }
    const nlohmann::json& operator*() const noexcept { return value_; }
    nlohmann::json* operator->() noexcept { return &value_; }
    const nlohmann::json* operator->() const noexcept { return &value_; }

  private:
    nlohmann::json value_;
};

// The platform reader over bytes; absent when they are not JSON.
std::optional<ScrubbedJSON> parse(platform::ByteView bytes);

// Compact text with sorted keys and "/" escaped (platform::jsonExactCompact), in a
// zeroing buffer; the working text is wiped. Throws what the writer throws.
platform::SecureBytes write(const nlohmann::json& value);

// Dates as the platform's default encoder writes them: seconds since
// 2001-01-01T00:00:00Z, with fraction. Reading refuses a number that is not finite or
// lies more than 10^11 seconds away.
double referenceSeconds(Date date);
std::optional<Date> fromReferenceSeconds(double seconds);

}  // namespace quorvane::accountjson
