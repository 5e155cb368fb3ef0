#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

// How one refresh and one revocation of a user grant (an OAuth grant the owner authorised
// in the browser) proceed, as plain data and small pure rules. Some providers issue a new
// refresh token at every refresh and retire the old one at once, so the new one must be
// stored before anything else can go wrong. These rules hold no state and do no I/O; a
// component that performs a refresh or a revocation follows them.
namespace quorvane {

enum class UserGrantRefreshStep {
    // Write the pending receipt before anything else.
    pendingReceipt,
    // The owner's presence proof and the creation sheet that asks to replace the stored
    // refresh token.
    presenceAndCreationSheet,
    // The one refresh request to the provider.
    refreshRequest,
    // Store the newly issued refresh token as a new revision.
    persistNewRevision,
    // Retire the revision it supersedes.
    retireSupersededRevision,
    // Write the settled receipt.
    settledReceipt,
};

inline constexpr std::array<UserGrantRefreshStep, 6> allUserGrantRefreshSteps = {
    UserGrantRefreshStep::pendingReceipt,           UserGrantRefreshStep::presenceAndCreationSheet,
    UserGrantRefreshStep::refreshRequest,           UserGrantRefreshStep::persistNewRevision,
    UserGrantRefreshStep::retireSupersededRevision, UserGrantRefreshStep::settledReceipt,
};

// The case name.
const std::string& rawValue(UserGrantRefreshStep step) noexcept;
// Exact and case-sensitive; absent for any other text.
std::optional<UserGrantRefreshStep> userGrantRefreshStepFromRawValue(
    std::string_view text) noexcept;

// What one refresh did to the durable half of the grant.
enum class UserGrantRefreshOutcome {
    // The provider kept the refresh token.
    durableHalfUnchanged,
    // The provider issued a different refresh token.
    durableHalfRotated,
    // The new token was not stored although the provider had already retired the old one.
    refused,
};

bool raisesCreationSheet(UserGrantRefreshOutcome outcome) noexcept;
// Always equal to raisesCreationSheet: replacing the stored token needs the owner again.
bool requiresSecondPresenceProof(UserGrantRefreshOutcome outcome) noexcept;
bool marksReconnectRequired(UserGrantRefreshOutcome outcome) noexcept;

struct UserGrantLifecycle {
    UserGrantLifecycle() = delete;

    // Every step, for a grant that may rotate.
    static constexpr std::array<UserGrantRefreshStep, 6> steps = allUserGrantRefreshSteps;
    static constexpr std::array<UserGrantRefreshStep, 3> stepsWithoutRotation = {
        UserGrantRefreshStep::pendingReceipt,
        UserGrantRefreshStep::refreshRequest,
        UserGrantRefreshStep::settledReceipt,
    };
    // The least time between two creation-sheet prompts: 8 hours.
    static constexpr std::chrono::seconds rotationPromptInterval{28800};
    static constexpr std::string_view reconnectRequiredLine =
        "This connection could not store the new token the provider issued, and the provider "
        "has already retired the old one. Nothing was sent and nothing was read. Reconnect to "
        "authorise it again.";

    // `durableHalfUnchanged` when the provider returned no token (or an empty one) or the
    // very token presented; `durableHalfRotated` otherwise. Never `refused`: that outcome
    // belongs to the runner whose store of the new token failed. Both secrets are read in
    // place; neither is copied.
    static UserGrantRefreshOutcome outcome(const std::optional<VaultSecret>& presented,
                                           const std::optional<VaultSecret>& returned) noexcept;
    // Yes when there was no earlier prompt or at least rotationPromptInterval has passed
    // since it.
    static bool rotationPromptAllowed(std::optional<Date> lastPromptedAt, Date now) noexcept;
    // "<provider> issued a new refresh token — replace the stored one?"
    static std::string creationSheetLine(std::string_view provider);
};

struct UserGrantRevocation {
    UserGrantRevocation() = delete;

    enum class Step {
        revokeAtProvider,
        deleteStoredValue,
        dropCachedToken,
        markRecordRevoked,
        receipt,
    };

    static constexpr std::array<Step, 5> steps = {
        Step::revokeAtProvider,  Step::deleteStoredValue, Step::dropCachedToken,
        Step::markRecordRevoked, Step::receipt,
    };

    static constexpr std::string_view providerRefusedLine =
        "The provider refused to revoke this grant, so it may still be live there. Quorvane "
        "deleted its copy anyway and kept the value-free record. Revoke it at the provider as "
        "well.";
    static constexpr std::string_view noCompiledEndpointLine =
        "Quorvane deleted its copy of this grant and marked the record revoked. It has no "
        "compiled way to revoke the grant at the provider, so the grant may still be live "
        "there until you revoke it yourself.";

    // The revocation endpoint URL of each provider that has one compiled in: none yet.
    static const std::unordered_map<Provider, std::string>& compiledEndpoints();
    // The provider's compiled revocation endpoint, or absent.
    static std::optional<std::string> endpoint(Provider provider);
    // Whether the remaining steps still run after this step failed: only a refusal at the
    // provider lets the local steps go on, since the local copy must go in any case.
    static bool continuesAfterProviderRefusal(Step step) noexcept;
};

// The case name.
const std::string& rawValue(UserGrantRevocation::Step step) noexcept;
std::optional<UserGrantRevocation::Step> userGrantRevocationStepFromRawValue(
    std::string_view text) noexcept;

}  // namespace quorvane
