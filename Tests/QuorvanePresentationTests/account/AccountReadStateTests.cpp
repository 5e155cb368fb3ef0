/*
 * Checks what an account card shows for each outcome of reading the account: a profile, a typed
 * failure, or a state that no read has produced yet. The first test feeds read results through
 * State::from and compares whole states. The second builds states directly and checks whether each
 * counts as a refusal, which words it carries and whether it holds a value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "QuorvanePresentation/account/AccountReadState.hpp"

namespace quorvane {
namespace account_read_state_tests {

using State = AccountReadState<AccountProfile>;
using Failure = AccountReadFailure;

TEST(AccountReadState, AReadsAnswerBecomesItsCardsState) {
    const AccountProfile profile{"acct_1", "owner@example.com", {}};
    const struct {
        AccountReadResult<AccountProfile> result;
        State expected;
    } rows[] = {
        {profile, State::of(profile)},
        {Failure::sessionEnded("ended"), State::sessionEnded("ended")},
        {Failure::routeRefused("refused"), State::routeRefused("refused")},
        {Failure::accountDeletionPending("pending"), State::accountDeletionPending("pending")},
        // A predating credential shows as a plain failure with its own sentence.
        {Failure::predatesMfa("predates"), State::failed("predates")},
        {Failure::failed("failed"), State::failed("failed")},
        {Failure::notLinked(), State::signedOut()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(State::from(row.result), row.expected);
    }
}

TEST(AccountReadState, RefusalsCarryTheirWordsAndAreNeverAValue) {
    const AccountRouteGap gap{"the Quorvane broker",
                              "Paired phones are not readable from this build yet",
                              "this process could not reach its credential broker, which is "
                              "where the pairing records live"};
    const struct {
        State state;
        bool refusal;
        std::optional<std::string> words;
    } rows[] = {
        {State::of({"acct_1", std::nullopt, {}}), false, std::nullopt},
        {State::loading(), false, std::nullopt},
        {State::signedOut(), false, std::nullopt},
        {State::unavailable(gap), true,
         "Paired phones are not readable from this build yet: this process could not reach its "
         "credential broker, which is where the pairing records live. Manage it on the web for "
         "now."},
        {State::sessionEnded("a"), true, "a"},
        {State::routeRefused("b"), true, "b"},
        {State::accountDeletionPending("c"), true, "c"},
        {State::failed(""), true, ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.state.isRefusal(), row.refusal);
        // The words are optional, and empty is not absent: failed("") must give an empty string,
        // while loading and signedOut give no string at all.
        EXPECT_EQ(row.state.sentence(), row.words);
        // "Not a refusal" does not mean "has a value": loading and signedOut are neither, so
        // value() must be null for them too.
        EXPECT_EQ(row.state.value() != nullptr, row.state.kind() == State::Case::value);
    }
    // Without a reason, the stock clause "this build cannot read it" fills the place after the
    // colon. The first field, "r" here, does not appear in the sentence.
    EXPECT_EQ((AccountRouteGap{"r", "Something is missing", std::nullopt}.sentence()),
              "Something is missing: this build cannot read it. Manage it on the web for now.");
    // The words alone do not make two states equal; the kind counts too.
    EXPECT_NE(State::failed("x"), State::routeRefused("x"));
    // Both lists are expected to be empty, so adding a gap to either one fails here until these
    // lines change with it.
    EXPECT_TRUE(AccountRouteGap::all().empty());
    EXPECT_TRUE(AccountRouteGap::unreachableRoutes().empty());
}

}  // namespace account_read_state_tests
}  // namespace quorvane
