/*
 * Judges what a token refresh did to a grant, says what must follow from that, and turns step
 * values into stable text and back. A caller passes the token it presented and the one it got
 * back, receives an outcome, and asks the small predicates whether the owner must be prompted
 * again or the grant reconnected. Step names live in tables built on first use and handed out by
 * reference, so the lookups in both directions share one source.
 */
#include "QuorvaneCore/exchange/UserGrantLifecycle.hpp"

#include <cstdint>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

namespace {

// Entries must stand in the enum's declaration order, because rawValue indexes by the enumerator's
// number. A step added in the middle of the enum but not here would shift every later name, and a
// missing entry would be an empty string.
const std::array<std::string, 6>& refreshStepNames() {
    static const std::array<std::string, 6> names = {
        "pendingReceipt",     "presenceAndCreationSheet", "refreshRequest",
        "persistNewRevision", "retireSupersededRevision", "settledReceipt",
    };
    return names;
}

const std::array<std::string, 5>& revocationStepNames() {
    static const std::array<std::string, 5> names = {
        "revokeAtProvider", "deleteStoredValue", "dropCachedToken", "markRecordRevoked", "receipt",
    };
    return names;
}

// A secret of zero bytes counts as none, so a provider that sends an empty token is read as having
// sent no token.
bool isAbsent(const std::optional<VaultSecret>& secret) noexcept {
    return !secret || secret->byteCount() == 0;
}

// Same length and same bytes; the time taken depends only on the length.
bool sameBytes(const VaultSecret& a, const VaultSecret& b) noexcept {
    // Equal lengths are also what keeps right[index] within bounds in the loop below.
    if (a.byteCount() != b.byteCount()) {
        return false;
    }
    return a.withBytes([&](platform::ByteView left) {
        return b.withBytes([&](platform::ByteView right) {
            std::uint8_t difference = 0;
            for (std::size_t index = 0; index < left.size(); ++index) {
                // Differing bits accumulate and are never cleared: 0x41 against 0x43 leaves 0x02,
                // whatever the later bytes are.
                difference |= static_cast<std::uint8_t>(left[index] ^ right[index]);
            }
            return difference == 0;
        });
    });
}

}  // namespace

const std::string& rawValue(UserGrantRefreshStep step) noexcept {
    return refreshStepNames()[static_cast<std::size_t>(step)];
}

std::optional<UserGrantRefreshStep> userGrantRefreshStepFromRawValue(
    std::string_view text) noexcept {
    for (UserGrantRefreshStep step : allUserGrantRefreshSteps) {
        if (rawValue(step) == text) {
            return step;
        }
    }
    return std::nullopt;
}

bool raisesCreationSheet(UserGrantRefreshOutcome outcome) noexcept {
    return outcome == UserGrantRefreshOutcome::durableHalfRotated;
}

bool requiresSecondPresenceProof(UserGrantRefreshOutcome outcome) noexcept {
    return raisesCreationSheet(outcome);
}

bool marksReconnectRequired(UserGrantRefreshOutcome outcome) noexcept {
    return outcome == UserGrantRefreshOutcome::refused;
}

UserGrantRefreshOutcome UserGrantLifecycle::outcome(
    const std::optional<VaultSecret>& presented,
    const std::optional<VaultSecret>& returned) noexcept {
    // The returned token is tested first, so when both are absent the outcome is unchanged, not
    // rotated.
    if (isAbsent(returned)) {
        return UserGrantRefreshOutcome::durableHalfUnchanged;
    }
    // With nothing presented, any token that came back is new. Past this point both optionals hold
    // a value and can be dereferenced.
    if (isAbsent(presented)) {
        return UserGrantRefreshOutcome::durableHalfRotated;
    }
    return sameBytes(*presented, *returned) ? UserGrantRefreshOutcome::durableHalfUnchanged
                                            : UserGrantRefreshOutcome::durableHalfRotated;
}

// The bound is inclusive: a last prompt 28799 seconds ago still refuses, one 28800 seconds ago
// allows.
bool UserGrantLifecycle::rotationPromptAllowed(std::optional<Date> lastPromptedAt,
                                               Date now) noexcept {
    if (!lastPromptedAt) {
        return true;
    }
    // A clock set back before the last prompt reads as no time passed.
    return now >= *lastPromptedAt && now - *lastPromptedAt >= rotationPromptInterval;
}

std::string UserGrantLifecycle::creationSheetLine(std::string_view provider) {
    return std::string(provider) + " issued a new refresh token \u2014 replace the stored one?";
}

const std::unordered_map<Provider, std::string>& UserGrantRevocation::compiledEndpoints() {
    static const std::unordered_map<Provider, std::string> endpoints;
    return endpoints;
}

std::optional<std::string> UserGrantRevocation::endpoint(Provider provider) {
    const auto& endpoints = compiledEndpoints();
    auto found = endpoints.find(provider);
    if (found == endpoints.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool UserGrantRevocation::continuesAfterProviderRefusal(Step step) noexcept {
    return step == Step::revokeAtProvider;
}

const std::string& rawValue(UserGrantRevocation::Step step) noexcept {
    return revocationStepNames()[static_cast<std::size_t>(step)];
}

std::optional<UserGrantRevocation::Step> userGrantRevocationStepFromRawValue(
    std::string_view text) noexcept {
    // Matching against rawValue itself means a renamed step is parsed under its new name without a
    // second table to update.
    for (UserGrantRevocation::Step step : UserGrantRevocation::steps) {
        if (rawValue(step) == text) {
            return step;
        }
    }
    return std::nullopt;
}

}  // namespace quorvane
