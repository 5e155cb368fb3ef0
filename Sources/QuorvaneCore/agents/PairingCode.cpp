/*
 * Makes pairing codes, reduces typed text to code form and judges a typed code against one open
 * pairing. A typed text goes from PendingPairing::check through matches to normalized, and only
 * one that comes out as eight alphabet letters reaches the constant-time comparison. The pairing
 * counts its own wrong codes, so check changes state. Text is split by one ICU iterator per
 * thread, which normalized points at its text and then releases.
 */
#include "QuorvaneCore/agents/PairingCode.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

namespace {

namespace crypto = platform::crypto;

// The largest multiple of the alphabet's size not above 256: bytes from here up are
// skipped, so every letter is equally likely.
constexpr unsigned kRejectionBound = 256 - (256 % PairingCode::alphabet.size());
// Twice the letters needed. One byte value in sixteen is skipped, so a single batch nearly always
// fills a code and the outer loop in generate seldom repeats.
constexpr std::size_t kRandomBatch = 16;

// What people type between letters and what we forgive: hyphen-minus, space, hyphen,
// non-breaking hyphen, figure dash, en dash, em dash and minus sign. Any other white
// space makes the text invalid.
constexpr std::array<char16_t, 8> kSeparators = {u'\u002D', u'\u0020', u'\u2010', u'\u2011',
                                                 u'\u2012', u'\u2013', u'\u2014', u'\u2212'};

// The range check must come before the narrowing cast: U+0143 cut to one byte is 0x43, which would
// pass as the letter C.
bool inAlphabet(char16_t unit) {
    return unit < 0x80 &&
           PairingCode::alphabet.find(static_cast<char>(unit)) != std::string_view::npos;
}

bool isSeparator(char16_t unit) {
    for (char16_t separator : kSeparators) {
        if (unit == separator) {
            return true;
        }
    }
    return false;
}

// Kept per thread because an iterator carries its own text and position. A failed load leaves the
// pointer empty, so the next call tries again; the exception passes through check before an
// attempt is counted.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !iterator) {
            iterator.reset();
            throw std::runtime_error("The Unicode character segmentation could not be loaded.");
        }
    }
    return *iterator;
}

bool constantTimeCodeEqual(std::string_view a, std::string_view b) {
    return crypto::constantTimeEqual(platform::asBytes(a), platform::asBytes(b));
}

}  // namespace

PairingCode PairingCode::generate() {
    std::string characters;
    characters.reserve(length);
    while (characters.size() < length) {
        std::array<std::uint8_t, kRandomBatch> batch{};
        crypto::randomBytes(batch, randomFailureMessage);
        for (std::uint8_t byte : batch) {
            if (characters.size() == length) {
                break;
            }
            // With 20 letters the bound is 240. Taking 240 to 255 as well would give the first 16
            // letters 13 byte values each and the last four only 12.
            if (byte >= kRejectionBound) {
                continue;
            }
            characters.push_back(alphabet[byte % alphabet.size()]);
        }
        SecretMemory::zero(batch);
    }
    return PairingCode(std::move(characters));
}

std::optional<PairingCode> PairingCode::fixture(std::string_view text) {
    if (text.size() != length) {
        return std::nullopt;
    }
    for (char c : text) {
        if (alphabet.find(c) == std::string_view::npos) {
            return std::nullopt;
        }
    }
    return PairingCode(std::string(text));
}

std::optional<std::string> PairingCode::normalized(std::string_view typed) {
    if (typed.size() > maximumTypedBytes) {
        return std::nullopt;
    }
    // Malformed UTF-8 becomes U+FFFD here, which is no alphabet letter and so fails below.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(typed.data(), static_cast<int32_t>(typed.size())));
    text.toUpper(icu::Locale::getRoot());

    // Separators are removed only as whole user-perceived characters: one followed by a
    // combining mark stays, and then the text is no code.
    icu::BreakIterator& iterator = characterIterator();
    iterator.setText(text);
    std::string letters;
    bool wellFormed = true;
    for (int32_t start = iterator.first(), end = iterator.next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator.next()) {
        // Longer than one UTF-16 unit means, for example, a letter with a combining mark or a
        // surrogate pair. The loop is left by break, not return, so that the iterator still lets
        // go of the text afterwards.
        if (end - start != 1) {
            wellFormed = false;
            break;
        }
        const char16_t unit = text.charAt(start);
        if (isSeparator(unit)) {
            continue;
        }
        // Separators were passed over above, so a space after the eighth letter is accepted while
        // a ninth letter is not: "bcdf-ghjk " gives BCDFGHJK.
        if (!inAlphabet(unit) || letters.size() == length) {
            wellFormed = false;
            break;
        }
        letters.push_back(static_cast<char>(unit));
    }
    // Leave no reference to the local text in the thread's iterator.
    static const icu::UnicodeString empty;
    iterator.setText(empty);
    if (!wellFormed || letters.size() != length) {
        return std::nullopt;
    }
    return letters;
}

PairingCode::~PairingCode() {
    SecretMemory::zero(characters_.data(), characters_.size());
}

// The split relies on the eight letters that generate and fixture ensure.
std::string PairingCode::display() const {
    return characters_.substr(0, 4) + "-" + characters_.substr(4);
}

bool PairingCode::matches(std::string_view typed) const {
    const auto candidate = normalized(typed);
    if (!candidate) {
        return false;
    }
    // Both sides have eight letters here. The early return above depends on the typed text alone,
    // not on the code.
    return constantTimeCodeEqual(characters_, *candidate);
}

bool operator==(const PairingCode& a, const PairingCode& b) {
    return constantTimeCodeEqual(a.characters_, b.characters_);
}

PendingPairing::PendingPairing(AgentOrigin origin, PairingCode code, platform::Date createdAt)
    : origin_(std::move(origin)), code_(std::move(code)), createdAt_(createdAt) {}

bool PendingPairing::isExpired(platform::Date now) const noexcept {
    return now >= expiresAt();
}

// Once the pairing is expired or exhausted even the right code is refused, and the count stays as
// it is. A match leaves the count alone too.
PendingPairing::Check PendingPairing::check(std::string_view typed, platform::Date now) {
    if (isExpired(now)) {
        return Check::expired();
    }
    if (wrongAttempts_ >= attemptBudget) {
        return Check::exhausted();
    }
    if (code_.matches(typed)) {
        return Check::matched();
    }
    ++wrongAttempts_;
    // The fifth wrong code reports exhausted rather than wrong with 0 left; the first four report
    // 4, 3, 2 and 1 remaining.
    if (wrongAttempts_ >= attemptBudget) {
        return Check::exhausted();
    }
    return Check::wrong(attemptBudget - wrongAttempts_);
}

std::ostream& operator<<(std::ostream& stream, const PendingPairing::Check& check) {
    switch (check.kind) {
        case PendingPairing::Check::Kind::wrong:
            return stream << "wrong(remaining: " << check.remaining << ")";
        case PendingPairing::Check::Kind::matched:
            return stream << "matched";
        case PendingPairing::Check::Kind::exhausted:
            return stream << "exhausted";
        case PendingPairing::Check::Kind::expired:
            return stream << "expired";
    }
    return stream;
}

}  // namespace quorvane
