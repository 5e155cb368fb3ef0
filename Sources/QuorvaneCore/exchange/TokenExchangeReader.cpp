#include "QuorvaneCore/exchange/TokenExchangeReader.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using platform::ByteView;

constexpr std::uint8_t redactionByte = '#';
// A member of a token reply that carries a secret nothing here keeps: its value is
// overwritten before the parser runs, so it never becomes an ordinary string.
constexpr std::string_view refreshTokenKey = "refresh_token";

// The member `key` of an object, null included; absent only when the object has none.
const nlohmann::json* exchangeMember(const nlohmann::json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

[[noreturn]] void refuse() {
    throw QuorvaneError::providerResultInvalid();
}

std::bitset<256> bytesOf(std::string_view characters) {
    std::bitset<256> set;
    for (char c : characters) {
        set.set(static_cast<std::uint8_t>(c));
    }
    return set;
}

constexpr std::string_view lettersAndDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isExchangeWhitespace(std::uint8_t byte) noexcept {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

std::string quoted(std::string_view key) {
    std::string needle;
    needle.reserve(key.size() + 2);
    needle.push_back('"');
    needle.append(key);
    needle.push_back('"');
    return needle;
}

using ValueSpan = TokenExchangeReader::ValueSpan;

}  // namespace

std::optional<ValueSpan> TokenExchangeReader::stringValueAfter(ByteView bytes,
                                                               std::size_t position) {
    auto skipWhitespace = [&] {
        while (position < bytes.size() && isExchangeWhitespace(bytes[position])) {
            ++position;
        }
    };
    skipWhitespace();
    if (position >= bytes.size() || bytes[position] != ':') {
        return std::nullopt;
    }
    ++position;
    skipWhitespace();
    if (position >= bytes.size() || bytes[position] != '"') {
        return std::nullopt;
    }
    ++position;
    if (position >= bytes.size()) {
        return std::nullopt;
    }
    // Escapes are not interpreted: a backslash is one more byte, which no alphabet admits.
    const auto* closing = static_cast<const std::uint8_t*>(
        std::memchr(bytes.data() + position, '"', bytes.size() - position));
    if (closing == nullptr) {
        return std::nullopt;
    }
    return ValueSpan{position, static_cast<std::size_t>(closing - bytes.data())};
}

namespace {

void redact(std::span<std::uint8_t> working, ValueSpan span) noexcept {
    std::fill(working.begin() + static_cast<std::ptrdiff_t>(span.start),
              working.begin() + static_cast<std::ptrdiff_t>(span.end), redactionByte);
}

// The quoted member `key` lifted out of the working copy: checked against the alphabet,
// copied into a secret and overwritten with '#'. Absent only when the member is missing
// and not required; a missing required member, a doubled name (wherever the second one
// stands), anything but a plain string value or a value the alphabet does not admit
// refuses.
std::optional<VaultSecret> lift(std::string_view key, std::span<std::uint8_t> working,
                                const TokenExchangeAlphabet& alphabet, bool required) {
    const std::string needle = quoted(key);
    const auto found = TokenExchangeReader::occurrences(platform::asBytes(needle), working);
    if (found.empty() && !required) {
        return std::nullopt;
    }
    if (found.size() != 1) {
        refuse();
    }
    const auto span = TokenExchangeReader::stringValueAfter(working, found.front() + needle.size());
    if (!span) {
        refuse();
    }
    const ByteView value = ByteView(working).subspan(span->start, span->end - span->start);
    if (!alphabet.admits(value)) {
        refuse();
    }
    VaultSecret secret(value);
    redact(working, *span);
    return secret;
}

// Every string value of the quoted member `key` overwritten with '#', unread. A name
// that is not followed by a string value is left alone: it carries nothing to hide.
void blankEvery(std::string_view key, std::span<std::uint8_t> working) {
    const std::string needle = quoted(key);
    for (std::size_t offset :
         TokenExchangeReader::occurrences(platform::asBytes(needle), working)) {
        if (auto span = TokenExchangeReader::stringValueAfter(working, offset + needle.size())) {
            redact(working, *span);
        }
    }
}

// The value of an integer member; absent for a missing member, a string, a
// floating-point number, null or any other value.
std::optional<std::int64_t> integer(const nlohmann::json* exchangeMember) {
    if (exchangeMember == nullptr) {
        return std::nullopt;
    }
    if (exchangeMember->is_number_unsigned()) {
        const auto value = exchangeMember->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    if (exchangeMember->is_number_integer()) {
        return exchangeMember->get<std::int64_t>();
    }
    return std::nullopt;
}

std::int64_t lifetime(const nlohmann::json* exchangeMember) {
    const auto value = integer(exchangeMember);
    if (!value || *value < 1 || *value > TokenExchangeReader::maximumExpiresIn) {
        refuse();
    }
    return *value;
}

// The parsed member must be the placeholder the lift left: a non-empty run of '#'
// exactly as long as the lifted value, so the parser and the scan saw one string.
void requirePlaceholder(const nlohmann::json* exchangeMember, std::size_t liftedBytes) {
    if (exchangeMember == nullptr || !exchangeMember->is_string()) {
        refuse();
    }
    const auto& text = exchangeMember->get_ref<const std::string&>();
    if (text.empty() || text.size() != liftedBytes ||
        text.find_first_not_of(static_cast<char>(redactionByte)) != std::string::npos) {
        refuse();
    }
}

std::set<std::string> grantedScopes(const nlohmann::json* exchangeMember,
                                    const std::set<std::string>& requested) {
    std::set<std::string> granted;
    if (exchangeMember == nullptr) {
        return granted;
    }
    if (!exchangeMember->is_string()) {
        refuse();
    }
    const auto& text = exchangeMember->get_ref<const std::string&>();
    if (text.size() > TokenExchangeReader::maximumScopeBytes) {
        refuse();
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            std::string scope = text.substr(start, end - start);
            if (!requested.contains(scope)) {
                refuse();
            }
            granted.insert(std::move(scope));
        }
        start = end + 1;
    }
    return granted;
}

}  // namespace

// --- Alphabets ----------------------------------------------------------------------

const TokenExchangeAlphabet& TokenExchangeAlphabet::jsonWebToken() {
    static const TokenExchangeAlphabet alphabet{
        "jwt", bytesOf(std::string(lettersAndDigits) + "-_."), 64, 8192};
    return alphabet;
}

const TokenExchangeAlphabet& TokenExchangeAlphabet::googleAccessToken() {
    static const TokenExchangeAlphabet alphabet{
        "google", bytesOf(std::string(lettersAndDigits) + "-_./"), 32, 2048};
    return alphabet;
}

const TokenExchangeAlphabet& TokenExchangeAlphabet::githubUserToken() {
    static const TokenExchangeAlphabet alphabet{
        "github", bytesOf(std::string(lettersAndDigits) + "_"), 32, 512};
    return alphabet;
}

bool TokenExchangeAlphabet::admits(platform::ByteView bytes) const noexcept {
    if (bytes.size() < minimumBytes || bytes.size() > maximumBytes) {
        return false;
    }
    return std::all_of(bytes.begin(), bytes.end(),
                       [this](std::uint8_t byte) { return allowed.test(byte); });
}

// --- Reader -------------------------------------------------------------------------

std::vector<std::size_t> TokenExchangeReader::occurrences(platform::ByteView pattern,
                                                          platform::ByteView bytes) {
    std::vector<std::size_t> offsets;
    if (pattern.empty() || pattern.size() > bytes.size()) {
        return offsets;
    }
    const std::size_t last = bytes.size() - pattern.size();
    std::size_t position = 0;
    while (position <= last) {
        const auto* first = static_cast<const std::uint8_t*>(
            std::memchr(bytes.data() + position, pattern[0], last - position + 1));
        if (first == nullptr) {
            break;
        }
        position = static_cast<std::size_t>(first - bytes.data());
        if (std::memcmp(bytes.data() + position, pattern.data(), pattern.size()) == 0) {
            offsets.push_back(position);
            position += pattern.size();
        } else {
            ++position;
        }
    }
    return offsets;
}

TokenExchangeReader::ExchangeOutcome TokenExchangeReader::outcome(
    const QuorvaneError& error) noexcept {
    return error.kind() == QuorvaneError::Kind::resultUnknown ? ExchangeOutcome::unknown
                                                              : ExchangeOutcome::refused;
}

ExchangedToken TokenExchangeReader::read(platform::ByteView reply, const TokenExchangeSpec& spec) {
    if (reply.empty() || reply.size() > maximumBodyBytes) {
        refuse();
    }
    // The working copy lives in secure memory and is wiped when it goes, on every path;
    // the secrets lifted from it go with it when a later check refuses.
    SecretScratch working(reply.size());
    std::memcpy(working.data(), reply.data(), reply.size());

    std::optional<VaultSecret> token = lift(tokenKey, working.span(), spec.alphabet, true);
    std::optional<VaultSecret> idToken =
        lift(idTokenKey, working.span(), TokenExchangeAlphabet::jsonWebToken(), false);
    blankEvery(refreshTokenKey, working.span());

    // The parser sees only the redacted copy. It refuses nesting deeper than the
    // platform's limit, and nothing below looks further than the top level's members.
    const ByteView redacted = working.view();
    std::optional<nlohmann::json> parsed = platform::parseJSON(
        std::string_view(reinterpret_cast<const char*>(redacted.data()), redacted.size()));
    if (!parsed || !parsed->is_object()) {
        refuse();
    }
    const nlohmann::json& object = *parsed;

    requirePlaceholder(exchangeMember(object, tokenKey), token->byteCount());
    if (idToken) {
        requirePlaceholder(exchangeMember(object, idTokenKey), idToken->byteCount());
    }

    const nlohmann::json* tokenType = exchangeMember(object, "token_type");
    if (tokenType == nullptr || !tokenType->is_string() ||
        !platform::text::equalsIgnoringCase(tokenType->get_ref<const std::string&>(),
                                            spec.tokenType)) {
        refuse();
    }

    const std::int64_t expiresIn = lifetime(exchangeMember(object, "expires_in"));
    std::optional<std::int64_t> extendedExpiresIn;
    if (const nlohmann::json* extended = exchangeMember(object, "ext_expires_in")) {
        extendedExpiresIn = lifetime(extended);
    }
    std::set<std::string> scopes = grantedScopes(exchangeMember(object, "scope"), spec.requestedScopes);

    return ExchangedToken{std::move(*token), spec.tokenType,    expiresIn,
                          extendedExpiresIn, std::move(scopes), std::move(idToken)};
}

}  // namespace quorvane

std::size_t std::hash<quorvane::TokenExchangeAlphabet>::operator()(
    const quorvane::TokenExchangeAlphabet& alphabet) const noexcept {
    std::size_t seed = 0;
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(alphabet.label));
    quorvane::recordjson::hashCombine(seed, std::hash<std::bitset<256>>{}(alphabet.allowed));
    quorvane::recordjson::hashCombine(seed, alphabet.minimumBytes);
    quorvane::recordjson::hashCombine(seed, alphabet.maximumBytes);
    return seed;
}

std::size_t std::hash<quorvane::TokenExchangeSpec>::operator()(
    const quorvane::TokenExchangeSpec& spec) const noexcept {
    std::size_t seed = 0;
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(spec.tokenType));
    quorvane::recordjson::hashCombine(seed,
                                      std::hash<quorvane::TokenExchangeAlphabet>{}(spec.alphabet));
    quorvane::recordjson::hashCombine(seed, spec.requestedScopes.size());
    for (const auto& scope : spec.requestedScopes) {
        quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(scope));
    }
    return seed;
}
