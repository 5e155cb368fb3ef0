#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "QuorvaneCore/agents/AgentOrigin.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

// The eight-letter code an agent shows and the owner types on the Mac. Letters are
// upper-case consonants without Y, so no vowel, Y or digit can appear. Every text form
// of a code is redacted; only `display` and `characters` reach the letters.
class PairingCode {
  public:
    static constexpr std::string_view alphabet = "BCDFGHJKLMNPQRSTVWXZ";
    static constexpr std::size_t length = 8;
    // Typed texts longer than this are refused before anything else is looked at.
    static constexpr std::size_t maximumTypedBytes = 64;
    static constexpr std::string_view redactedDescription = "PairingCode(redacted)";
    static constexpr std::string_view randomFailureMessage =
        "Quorvane could not obtain secure random bytes for a pairing code.";

    // A fresh code from the kernel's random source, each letter uniform and independent.
    // If the source fails the process stops; there is no weaker fallback.
    static PairingCode generate();
    // A code of exactly these eight alphabet letters, unchanged; absent for anything else.
    static std::optional<PairingCode> fixture(std::string_view text);

    // What a person typed, reduced to a code text: upper-cased (root locale), the listed
    // hyphens, dashes, minus signs and spaces removed, then exactly eight alphabet
    // letters; absent otherwise.
    static std::optional<std::string> normalized(std::string_view typed);

    PairingCode(const PairingCode&) = default;
    PairingCode& operator=(const PairingCode&) = default;
    PairingCode(PairingCode&&) noexcept = default;
    PairingCode& operator=(PairingCode&&) noexcept = default;
    // The letters are wiped when the code goes.
    ~PairingCode();

    const std::string& characters() const noexcept { return characters_; }
    // "BCDF-GHJK".
    std::string display() const;
    // Whether the typed text denotes this code; compares in constant time.
    bool matches(std::string_view typed) const;

    std::string description() const { return std::string(redactedDescription); }
    std::string debugDescription() const { return std::string(redactedDescription); }
    friend std::ostream& operator<<(std::ostream& stream, const PairingCode&) {
        return stream << redactedDescription;
    }

    friend bool operator==(const PairingCode& a, const PairingCode& b);

  private:
    explicit PairingCode(std::string characters) : characters_(std::move(characters)) {}

    std::string characters_;
};

// The one open pairing of a connection: the origin the code was issued for, the code,
// when it was issued and how many wrong codes were typed. Whoever holds it stores the
// value back after every check, or wrong codes are not counted.
class PendingPairing {
  public:
    static constexpr std::chrono::seconds lifetime{600};
    static constexpr int attemptBudget = 5;

    // What one typed code came to.
    struct Check {
        enum class Kind { wrong, matched, exhausted, expired };
        Kind kind = Kind::wrong;
        // wrong: how many more codes may be typed, 1 to 4; 0 otherwise.
        int remaining = 0;

        static Check wrong(int remaining) { return {Kind::wrong, remaining}; }
        static Check matched() { return {Kind::matched, 0}; }
        static Check exhausted() { return {Kind::exhausted, 0}; }
        static Check expired() { return {Kind::expired, 0}; }

        friend bool operator==(const Check&, const Check&) = default;
    };

    PendingPairing(AgentOrigin origin, PairingCode code, platform::Date createdAt);

    const AgentOrigin& origin() const noexcept { return origin_; }
    const PairingCode& code() const noexcept { return code_; }
    platform::Date createdAt() const noexcept { return createdAt_; }
    int wrongAttempts() const noexcept { return wrongAttempts_; }
    platform::Date expiresAt() const noexcept { return createdAt_ + lifetime; }

    // At or after expiresAt.
    bool isExpired(platform::Date now) const noexcept;
    // Expiry first, then a used-up budget, then the code; a wrong or malformed code
    // counts one attempt.
    Check check(std::string_view typed, platform::Date now);

  private:
    AgentOrigin origin_;
    PairingCode code_;
    platform::Date createdAt_;
    int wrongAttempts_ = 0;
};

std::ostream& operator<<(std::ostream& stream, const PendingPairing::Check& check);

}  // namespace quorvane
