/*
 * Reads and writes account JSON so that the strings involved are zeroed afterwards, and converts
 * dates to and from seconds since 2001.
 */
#include "QuorvaneCore/account/AccountJSON.hpp"

#include <cmath>
#include <string>

#include "QuorvanePlatform/JSON.hpp"

namespace quorvane::accountjson {

namespace {

// Seconds from 1970-01-01 to 2001-01-01.
constexpr double referenceOffset = 978307200.0;
// Text up to this many bytes is built in one buffer, the one that is wiped on exit.
constexpr std::size_t writeReserve = 8192;

}  // namespace

void wipeStrings(nlohmann::json& value) noexcept {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        platform::wipe(text.data(), text.size());
    } else if (value.is_array() || value.is_object()) {
        for (auto& element : value) {
            wipeStrings(element);
        }
    }
}

std::optional<ScrubbedJSON> parse(platform::ByteView bytes) {
    auto parsed = platform::parseJSON(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed) {
        return std::nullopt;
    }
    return ScrubbedJSON(std::move(*parsed));
}

platform::SecureBytes write(const nlohmann::json& value) {
    std::string text;
    text.reserve(writeReserve);
    // A destructor does the wiping so that it also happens when the writer throws. It is declared
    // after text and therefore runs while text still exists, but after the returned copy has been
    // made.
    struct WipeOnExit {
        std::string& text;
        ~WipeOnExit() { platform::wipe(text.data(), text.size()); }
    } wipe{text};
    platform::appendJSONExactCompact(text, value);
    return platform::SecureBytes(platform::asBytes(text));
}

double referenceSeconds(Date date) {
    return platform::secondsSince1970(date) - referenceOffset;
}

std::optional<Date> fromReferenceSeconds(double seconds) {
    // Far beyond any date the records hold, and within what the clock can represent.
    constexpr double limit = 1e11;
    if (!std::isfinite(seconds) || std::fabs(seconds) > limit) {
        return std::nullopt;
    }
    const double since1970 = seconds + referenceOffset;
    // Rounding down keeps the fraction at zero or above before 1970 too: -978307200.5 gives -0.5,
    // split into -1 second and 500,000,000 nanoseconds.
    const double whole = std::floor(since1970);
    const auto wholeSeconds = std::chrono::seconds(static_cast<std::int64_t>(whole));
    const auto fraction = std::chrono::nanoseconds(
        static_cast<std::int64_t>(std::llround((since1970 - whole) * 1e9)));
    return Date(std::chrono::duration_cast<Date::duration>(wholeSeconds + fraction));
}

}  // namespace quorvane::accountjson
