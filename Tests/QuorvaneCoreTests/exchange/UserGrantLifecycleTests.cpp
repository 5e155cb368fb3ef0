/*
 * Checks the decisions and fixed texts around refreshing and revoking a user grant, without any
 * network or storage. A refresh is first classified by comparing the refresh token presented with
 * the one returned; that outcome then decides whether the owner sees a sheet or must reconnect.
 * Further tests fix the waiting time between prompts, the order of the refresh and revocation
 * steps, and the exact wording shown to the owner.
 */
#include "QuorvaneCore/exchange/UserGrantLifecycle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvane {
namespace user_grant_lifecycle_tests {

using Outcome = UserGrantRefreshOutcome;
using std::chrono::seconds;

// Returns an optional so that an empty text gives a secret that is present but has no bytes, which
// the cases below need to tell from no secret at all.
std::optional<VaultSecret> secretOf(std::string_view text) {
    return VaultSecret(platform::asBytes(text));
}

TEST(UserGrantLifecycleTest, refreshOutcomeComparesTheDurableHalf) {
    struct Case {
        std::string label;
        std::optional<VaultSecret> presented;
        std::optional<VaultSecret> returned;
        Outcome outcome;
    };
    // An absent or empty returned token means the stored one stays valid, so both count as
    // unchanged. Any other difference is a rotation. The longer and shorter rows have 12 and 10
    // bytes against 11 and agree on the shared part, so a comparison that stopped at the shorter
    // length would wrongly call them equal.
    const std::vector<Case> cases = {
        {"the same token back", secretOf("1//0refresh"), secretOf("1//0refresh"),
         Outcome::durableHalfUnchanged},
        {"one byte changed", secretOf("1//0refresh"), secretOf("1//0refresH"),
         Outcome::durableHalfRotated},
        {"a longer token with the same prefix", secretOf("1//0refresh"), secretOf("1//0refresh2"),
         Outcome::durableHalfRotated},
        {"a shorter token", secretOf("1//0refresh"), secretOf("1//0refres"),
         Outcome::durableHalfRotated},
        {"nothing returned", secretOf("1//0refresh"), std::nullopt, Outcome::durableHalfUnchanged},
        {"nothing returned, nothing presented", std::nullopt, std::nullopt,
         Outcome::durableHalfUnchanged},
        {"an empty token returned", secretOf("1//0refresh"), secretOf(""),
         Outcome::durableHalfUnchanged},
        {"a token returned, none presented", std::nullopt, secretOf("1//0refresh"),
         Outcome::durableHalfRotated},
        {"a token returned, an empty one presented", secretOf(""), secretOf("1//0refresh"),
         Outcome::durableHalfRotated},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(UserGrantLifecycle::outcome(item.presented, item.returned), item.outcome)
            << item.label;
    }
}

TEST(UserGrantLifecycleTest, outcomesSayWhatTheOwnerMustDoNext) {
    struct Case {
        Outcome outcome;
        bool sheet;
        bool reconnect;
    };
    // The sheet and the second presence proof go together and belong to a rotation alone. A
    // refusal leads to reconnecting instead, and an unchanged token asks nothing of the owner.
    for (const Case& item :
         {Case{Outcome::durableHalfUnchanged, false, false},
          Case{Outcome::durableHalfRotated, true, false}, Case{Outcome::refused, false, true}}) {
        EXPECT_EQ(raisesCreationSheet(item.outcome), item.sheet);
        EXPECT_EQ(requiresSecondPresenceProof(item.outcome), item.sheet);
        EXPECT_EQ(marksReconnectRequired(item.outcome), item.reconnect);
    }
}

TEST(UserGrantLifecycleTest, rotationPromptWaitsEightHours) {
    const Date last = Date(seconds(1'800'000'000));
    // With no earlier prompt there is nothing to wait for.
    EXPECT_TRUE(UserGrantLifecycle::rotationPromptAllowed(std::nullopt, last));
    // Eight hours are 8 × 3600 = 28800 s; one second less is still too early, and the exact value
    // is allowed.
    EXPECT_FALSE(UserGrantLifecycle::rotationPromptAllowed(last, last + seconds(28799)));
    EXPECT_TRUE(UserGrantLifecycle::rotationPromptAllowed(last, last + seconds(28800)));
    EXPECT_FALSE(UserGrantLifecycle::rotationPromptAllowed(last, last))
        << "a prompt just shown is not shown again";
    // The clock is 30000 s behind the last prompt, which is more than 28800. A check on the
    // absolute difference would allow the prompt, so the elapsed time must keep its sign.
    EXPECT_FALSE(UserGrantLifecycle::rotationPromptAllowed(last, last - seconds(30000)))
        << "a clock set back does not count as time passed";
}

TEST(UserGrantLifecycleTest, ownerFacingLines) {
    EXPECT_EQ(UserGrantLifecycle::creationSheetLine("GitHub"),
              "GitHub issued a new refresh token \u2014 replace the stored one?");
    // The name is inserted as it is: an empty one leaves the leading space, with no trimming and
    // no substitute.
    EXPECT_EQ(UserGrantLifecycle::creationSheetLine(""),
              " issued a new refresh token \u2014 replace the stored one?");
    EXPECT_EQ(UserGrantLifecycle::reconnectRequiredLine,
              "This connection could not store the new token the provider issued, and the "
              "provider has already retired the old one. Nothing was sent and nothing was read. "
              "Reconnect to authorise it again.");
    // The texts are compared whole, so a change of wording has to be made here too.
    EXPECT_EQ(UserGrantRevocation::providerRefusedLine,
              "The provider refused to revoke this grant, so it may still be live there. "
              "Quorvane deleted its copy anyway and kept the value-free record. Revoke it at the "
              "provider as well.");
    EXPECT_EQ(UserGrantRevocation::noCompiledEndpointLine,
              "Quorvane deleted its copy of this grant and marked the record revoked. It has no "
              "compiled way to revoke the grant at the provider, so the grant may still be live "
              "there until you revoke it yourself.");
}

TEST(UserGrantLifecycleTest, refreshStepsInOrderAndTheirRawValues) {
    using Step = UserGrantRefreshStep;
    const std::vector<std::string> names = {"pendingReceipt",           "presenceAndCreationSheet",
                                            "refreshRequest",           "persistNewRevision",
                                            "retireSupersededRevision", "settledReceipt"};
    // Must hold before the loop, which uses one index for both lists. The names are listed in
    // running order, so reordering the steps fails the test as surely as renaming one.
    ASSERT_EQ(UserGrantLifecycle::steps.size(), names.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
        EXPECT_EQ(rawValue(UserGrantLifecycle::steps[index]), names[index]);
        EXPECT_EQ(userGrantRefreshStepFromRawValue(names[index]), UserGrantLifecycle::steps[index]);
    }
    // Without a new token there is nothing to confirm, persist or retire, so three of the six
    // steps fall away. The remaining ones keep their order, with the pending receipt before the
    // request and the settled one last.
    EXPECT_EQ(
        UserGrantLifecycle::stepsWithoutRotation,
        (std::array<Step, 3>{Step::pendingReceipt, Step::refreshRequest, Step::settledReceipt}));
    // Parsing is exact: a different case, an empty text, a partial name and a trailing space all
    // yield no step.
    for (std::string_view other : {"PendingReceipt", "", "refresh", "settledReceipt "}) {
        EXPECT_EQ(userGrantRefreshStepFromRawValue(other), std::nullopt) << other;
    }
}

TEST(UserGrantLifecycleTest, revocationRunsItsLocalStepsAfterAProviderRefusal) {
    using Step = UserGrantRevocation::Step;
    const std::vector<std::string> names = {"revokeAtProvider", "deleteStoredValue",
                                            "dropCachedToken", "markRecordRevoked", "receipt"};
    ASSERT_EQ(UserGrantRevocation::steps.size(), names.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
        const Step step = UserGrantRevocation::steps[index];
        EXPECT_EQ(rawValue(step), names[index]);
        EXPECT_EQ(userGrantRevocationStepFromRawValue(names[index]), step);
        // True for the provider step alone: its refusal does not stop the run, so the stored value
        // is still deleted, the cached token dropped and the record marked.
        EXPECT_EQ(UserGrantRevocation::continuesAfterProviderRefusal(step),
                  step == Step::revokeAtProvider);
    }
    EXPECT_EQ(userGrantRevocationStepFromRawValue("Receipt"), std::nullopt);
}

TEST(UserGrantLifecycleTest, noProviderHasACompiledRevocationEndpoint) {
    EXPECT_TRUE(UserGrantRevocation::compiledEndpoints().empty());
    // Goes through every provider, so a newly added one is covered at once. Compiling in an
    // endpoint makes this test fail and calls for another look at the line that tells owners there
    // is none.
    for (Provider provider : Provider::allCases()) {
        EXPECT_EQ(UserGrantRevocation::endpoint(provider), std::nullopt) << provider.rawValue();
    }
}

}  // namespace user_grant_lifecycle_tests
}  // namespace quorvane
