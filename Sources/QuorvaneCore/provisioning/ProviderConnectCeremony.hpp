#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/secrets/SecretText.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Bytes.hpp"

// One browser authorisation attempt with a provider (an authorisation-code grant with
// PKCE, RFC 7636) and the return address the provider sends the browser back to. The
// values here bind whatever flow is built on them: a holder keeps the one pending
// ceremony and a spent flag and passes both to `ProviderConnectReturn::resolve`.
namespace quorvane {

class ProviderConnectCeremony {
  public:
    // How long an attempt may be answered.
    static constexpr std::chrono::seconds window{600};

    // Fills the whole span with random bytes; false when the source failed.
    using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

    // Copies the code verifier into secure memory; the caller's copy is the caller's to
    // wipe.
    ProviderConnectCeremony(UUID requestID, std::string state, std::string_view codeVerifier,
                            std::string nonce, Provider provider, Date startedAt);
    // Takes the code verifier as it is, already in secure memory.
    ProviderConnectCeremony(UUID requestID, std::string state, SecretText codeVerifier,
                            std::string nonce, Provider provider, Date startedAt);

    // Move-only: the code verifier has one owner and is wiped when the attempt goes.
    ProviderConnectCeremony(const ProviderConnectCeremony&) = delete;
    ProviderConnectCeremony& operator=(const ProviderConnectCeremony&) = delete;
    ProviderConnectCeremony(ProviderConnectCeremony&&) noexcept = default;
    ProviderConnectCeremony& operator=(ProviderConnectCeremony&&) noexcept = default;
    ~ProviderConnectCeremony() = default;

    // A new attempt started at `now`: a random request identifier, then 32 random bytes
    // for the state, 48 for the code verifier and 32 for the nonce, each as base64url.
    // When the random source fails, QuorvaneError::invalidInput and no ceremony.
    static ProviderConnectCeremony mint(Provider provider, Date now);
    static ProviderConnectCeremony mint(Provider provider, Date now, const RandomSource& random);
    // The kernel's random source.
    static bool systemRandom(std::span<std::uint8_t> out) noexcept;

    const UUID& requestID() const noexcept { return requestID_; }
    // 43 base64url characters. Compare a returned state with `stateMatches` only.
    const std::string& state() const noexcept { return state_; }
    // 64 base64url characters, for the token exchange: a view into secure memory, valid
    // while the ceremony lives and is not moved from, for the immediate write only.
    std::string_view codeVerifier() const noexcept { return codeVerifier_.view(); }
    const std::string& nonce() const noexcept { return nonce_; }
    Provider provider() const noexcept { return provider_; }
    Date startedAt() const noexcept { return startedAt_; }

    // The S256 challenge: base64url of the SHA-256 of the verifier; 43 characters.
    std::string codeChallenge() const;
    // Base64url of the SHA-256 of the state; 43 characters.
    std::string stateHash() const;
    // The return address of this attempt as text, absent when it cannot be built.
    std::optional<std::string> ceremonyReturnTarget() const;
    // Not before the start and less than `window` after it.
    bool isLive(Date now) const noexcept;
    // Whether a returned state equals this one. The time taken depends only on the
    // lengths, never on where the texts first differ.
    bool stateMatches(std::string_view candidate) const noexcept;

    // Base64url without padding (RFC 4648 section 5).
    static std::string base64URL(platform::ByteView bytes);

    // Names the attempt and hides its one-time values.
    std::string description() const;

    // Deliberately not comparable: equality would compare the state in variable time.

  private:
    UUID requestID_;
    std::string state_;
    SecretText codeVerifier_;
    std::string nonce_;
    Provider provider_;
    Date startedAt_;
};

std::ostream& operator<<(std::ostream& out, const ProviderConnectCeremony& ceremony);

// The provider-connect return address: "quorvane://connect/" followed by the attempt's
// request identifier in lower case. Addresses are carried as their absolute text.
struct ProviderConnectReturn {
    ProviderConnectReturn() = delete;

    static constexpr std::string_view scheme = "quorvane";
    static constexpr std::string_view host = "connect";

    // Why an incoming return address was not accepted. Raw values are the case names.
    enum class Refusal {
        // Not a well-formed provider-connect return.
        malformed,
        // Its request identifier is not the pending attempt's.
        unmintedCeremony,
        // The pending attempt is outside its window.
        ceremonyExpired,
        // A return for the pending attempt was already accepted.
        ceremonySpent,
        // No attempt is pending.
        noPendingCeremony,
    };
    static constexpr std::array<Refusal, 5> allRefusals = {
        Refusal::malformed, Refusal::unmintedCeremony, Refusal::ceremonyExpired,
        Refusal::ceremonySpent, Refusal::noPendingCeremony};

    // Either the accepted request identifier or the refusal.
    using Resolution = std::variant<UUID, Refusal>;

    // The return address of a request identifier; absent when the address would not read
    // back as exactly that identifier.
    static std::optional<std::string> url(const UUID& requestID);
    // The request identifier of a well-formed return address, else absent: scheme
    // "quorvane" and host "connect" in any case; no user, password, port, query or
    // fragment (an empty "?" or "#" counts); the path "/" and a lower-case canonical UUID.
    static std::optional<UUID> requestID(std::string_view url);
    // Checks, in order: well-formed, an attempt pending, the same request identifier, not
    // yet spent, inside the window. Never throws.
    static Resolution resolve(std::string_view url,
                              const std::optional<ProviderConnectCeremony>& pending, bool spent,
                              Date now);
};

const std::string& rawValue(ProviderConnectReturn::Refusal refusal) noexcept;
std::optional<ProviderConnectReturn::Refusal> providerConnectRefusalFromRawValue(
    std::string_view text) noexcept;

}  // namespace quorvane
