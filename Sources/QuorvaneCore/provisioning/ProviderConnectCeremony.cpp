/*
 * Mints the one-time values of a provider connect ceremony and judges the address through which
 * the browser comes back. Minting draws a state, a code verifier and a nonce and ties them to a
 * fresh request id and a start time. The return address carries only that request id; resolve
 * reads it strictly and compares it with the pending ceremony, whether it was spent and its time
 * window. Nothing here remembers that a ceremony was used, so the caller keeps the pending one and
 * the spent flag.
 */
#include "QuorvaneCore/provisioning/ProviderConnectCeremony.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

namespace crypto = platform::crypto;

constexpr std::string_view randomFailure =
    "This computer could not produce the random values a connect ceremony needs.";

// Draws `count` bytes into a zero-filled secure buffer, which wipes them when it goes.
platform::SecureBytes randomBytes(std::size_t count,
                                  const ProviderConnectCeremony::RandomSource& random) {
    // A missing source and a failing one end the same way, in an error, so a zero-filled buffer is
    // never returned as if it were random.
    platform::SecureBytes bytes(count);
    if (!random || !random(bytes.mutableView())) {
        throw QuorvaneError::invalidInput(std::string(randomFailure));
    }
    return bytes;
}

// The state and the nonce travel in the browser's address, so ordinary text holds them.
std::string randomText(std::size_t count, const ProviderConnectCeremony::RandomSource& random) {
    return ProviderConnectCeremony::base64URL(randomBytes(count, random).view());
}

// The code verifier proves the token exchange: it is encoded straight into secure memory.
SecretText randomSecretText(std::size_t count,
                            const ProviderConnectCeremony::RandomSource& random) {
    // The text is filled in place, so the encoded verifier does not pass through an ordinary
    // string on its way.
    SecretText text;
    text.appendBase64URL(randomBytes(count, random).view());
    return text;
}

// A URL scheme is a letter followed by letters, digits, "+", "-" or ".". The casts to unsigned
// char are needed because the cctype functions are undefined for negative char values.
bool isSchemeText(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) {
        return false;
    }
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

}  // namespace

// --- Ceremony --------------------------------------------------------------------

ProviderConnectCeremony::ProviderConnectCeremony(UUID requestID, std::string state,
                                                 std::string_view codeVerifier, std::string nonce,
                                                 Provider provider, Date startedAt)
    : ProviderConnectCeremony(requestID, std::move(state), SecretText(codeVerifier),
                              std::move(nonce), provider, startedAt) {}

ProviderConnectCeremony::ProviderConnectCeremony(UUID requestID, std::string state,
                                                 SecretText codeVerifier, std::string nonce,
                                                 Provider provider, Date startedAt)
    : requestID_(requestID),
      state_(std::move(state)),
      codeVerifier_(std::move(codeVerifier)),
      nonce_(std::move(nonce)),
      provider_(provider),
      startedAt_(startedAt) {}

bool ProviderConnectCeremony::systemRandom(std::span<std::uint8_t> out) noexcept {
    return platform::crypto::tryRandomBytes(out);
}

ProviderConnectCeremony ProviderConnectCeremony::mint(Provider provider, Date now) {
    return mint(provider, now, systemRandom);
}

// The source is asked for 32, 48 and 32 bytes in that order, which a test source with prepared
// bytes depends on. The request id does not come from it and differs even when the source is
// fixed. The 48 bytes encode to 64 characters, within the 43 to 128 that PKCE allows for a
// verifier.
ProviderConnectCeremony ProviderConnectCeremony::mint(Provider provider, Date now,
                                                      const RandomSource& random) {
    UUID requestID = UUID::random();
    std::string state = randomText(32, random);
    SecretText codeVerifier = randomSecretText(48, random);
    std::string nonce = randomText(32, random);
    return ProviderConnectCeremony(requestID, std::move(state), std::move(codeVerifier),
                                   std::move(nonce), provider, now);
}

// This is the S256 challenge of PKCE: the hash covers the encoded verifier text, not the bytes it
// was made from.
std::string ProviderConnectCeremony::codeChallenge() const {
    return base64URL(crypto::sha256(codeVerifier_.view()));
}

// Hashes the encoded state text, so a value to compare with it has to be made from that text and
// not from the decoded bytes.
std::string ProviderConnectCeremony::stateHash() const {
    return base64URL(crypto::sha256(std::string_view(state_)));
}

std::optional<std::string> ProviderConnectCeremony::ceremonyReturnTarget() const {
    return ProviderConnectReturn::url(requestID_);
}

// The window includes its start and excludes its end. A time before the start, as after the clock
// is set back, is not live either.
bool ProviderConnectCeremony::isLive(Date now) const noexcept {
    return now >= startedAt_ && now - startedAt_ < window;
}

bool ProviderConnectCeremony::stateMatches(std::string_view candidate) const noexcept {
    const auto* expected = reinterpret_cast<const std::uint8_t*>(state_.data());
    const auto* offered = reinterpret_cast<const std::uint8_t*>(candidate.data());
    // The loop reads the candidate at each index of the state, so the lengths have to agree first.
    if (state_.size() != candidate.size()) {
        return false;
    }
    // Every byte pair is combined, so the time never reveals where the texts differ.
    std::uint8_t difference = 0;
    // A differing pair leaves at least one bit set, for instance 0x41 against 0x43 gives 0x02, and
    // the OR keeps that bit through all later pairs.
    for (std::size_t i = 0; i < state_.size(); ++i) {
        difference |= static_cast<std::uint8_t>(expected[i] ^ offered[i]);
    }
    return difference == 0;
}

std::string ProviderConnectCeremony::base64URL(platform::ByteView bytes) {
    return crypto::base64URLEncode(bytes);
}

// Leaves out the verifier and the nonce as well as the state. The stream operator prints this same
// text, so logging a ceremony does not reveal them.
std::string ProviderConnectCeremony::description() const {
    return "ProviderConnectCeremony(" + requestID_.lowercased() + ", " + provider_.rawValue() +
           ", state: redacted)";
}

std::ostream& operator<<(std::ostream& out, const ProviderConnectCeremony& ceremony) {
    return out << ceremony.description();
}

// --- Return address -----------------------------------------------------------------

std::optional<std::string> ProviderConnectReturn::url(const UUID& requestID) {
    std::string text =
        std::string(scheme) + "://" + std::string(host) + "/" + requestID.lowercased();
    // The address is read back by the same strict reader that judges returns, so an address that
    // would later be refused is never handed out, even if the scheme or host constant changes.
    auto readBack = ProviderConnectReturn::requestID(text);
    if (!readBack || *readBack != requestID) {
        return std::nullopt;
    }
    return text;
}

std::optional<UUID> ProviderConnectReturn::requestID(std::string_view url) {
    // Scheme: up to the first colon.
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || !isSchemeText(url.substr(0, colon)) ||
        !platform::text::equalsIgnoringASCIICase(url.substr(0, colon), scheme)) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 1);
    // A fragment or a query, even an empty one, is never part of a return.
    if (rest.find('#') != std::string_view::npos || rest.find('?') != std::string_view::npos) {
        return std::nullopt;
    }
    // Authority: after "//" up to the path.
    if (rest.substr(0, 2) != "//") {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    // Without a slash the position is npos and the authority is all that is left; the address is
    // then refused below for having no path.
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // A user, a password or a port (even an empty one) makes it another address.
    if (authority.find('@') != std::string_view::npos ||
        authority.find(':') != std::string_view::npos ||
        !platform::text::equalsIgnoringASCIICase(authority, host)) {
        return std::nullopt;
    }
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    // Everything after the first slash has to be the identifier, so a trailing slash or a further
    // path segment is tested as part of it.
    std::string_view identifier = rest.substr(slash + 1);
    if (!isCanonicalUUIDText(identifier)) {
        return std::nullopt;
    }
    return UUID::parse(identifier);
}

// The order of the tests decides which refusal is reported: a ceremony that is both spent and past
// its window gives ceremonySpent, and another ceremony's id gives unmintedCeremony whatever
// `spent` says. Nothing is changed here, so the same return resolves again until the caller passes
// `spent` as true.
ProviderConnectReturn::Resolution ProviderConnectReturn::resolve(
    std::string_view url, const std::optional<ProviderConnectCeremony>& pending, bool spent,
    Date now) {
    std::optional<UUID> identifier = requestID(url);
    if (!identifier) {
        return Refusal::malformed;
    }
    if (!pending) {
        return Refusal::noPendingCeremony;
    }
    if (*identifier != pending->requestID()) {
        return Refusal::unmintedCeremony;
    }
    if (spent) {
        return Refusal::ceremonySpent;
    }
    if (pending->isLive(now)) {
        return *identifier;
    }
    return Refusal::ceremonyExpired;
}

const std::string& rawValue(ProviderConnectReturn::Refusal refusal) noexcept {
    // The enumerator's number is the index, so the texts have to stay in the order of the Refusal
    // enumerators, and a new one needs its text here.
    static const std::array<std::string, 5> texts = {
        "malformed", "unmintedCeremony", "ceremonyExpired", "ceremonySpent", "noPendingCeremony"};
    return texts[static_cast<std::size_t>(refusal)];
}

// Searches the same texts that rawValue gives out, so the match is exact and case counts; a
// refusal left out of allRefusals would not be found.
std::optional<ProviderConnectReturn::Refusal> providerConnectRefusalFromRawValue(
    std::string_view text) noexcept {
    for (auto refusal : ProviderConnectReturn::allRefusals) {
        if (rawValue(refusal) == text) {
            return refusal;
        }
    }
    return std::nullopt;
}

}  // namespace quorvane
