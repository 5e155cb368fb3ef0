#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <variant>

#include "QuorvanePresentation/development/AccountFixtureRoute.hpp"
#include "QuorvanePresentation/account/AccountReadState.hpp"

namespace quorvane {
namespace account_fixture_route_tests {

using Failure = AccountReadFailure;

template <class T>
std::optional<Failure> failureOf(const AccountReadResult<T>& result) {
    if (const auto* failure = std::get_if<Failure>(&result)) {
        return *failure;
    }
    return std::nullopt;
}

TEST(AccountFixtureRoute, RawValuesNameEachRouteOnceAndExactly) {
    std::set<std::string> seen;
    for (const AccountFixtureRoute route : AccountFixtures::allRoutes()) {
        const std::string raw(AccountFixtures::rawValue(route));
        EXPECT_TRUE(seen.insert(raw).second) << raw;
        EXPECT_EQ(AccountFixtures::route(raw), route);
    }
    EXPECT_EQ(seen.size(), 17u);
    EXPECT_EQ(AccountFixtures::route("signed-out"), AccountFixtureRoute::signedOut);
    // The caller lower-cases and trims; the raw value itself matches exactly.
    for (const std::string raw : {"Signed-Out", " signed-out", "signedOut", "", "tokens-"}) {
        EXPECT_EQ(AccountFixtures::route(raw), std::nullopt) << raw;
    }
}

TEST(AccountFixtureRoute, TheSignedOutMacHasNoLinkAndEveryReadFailsAsNotLinked) {
    EXPECT_EQ(AccountFixtures::link(AccountFixtureRoute::signedOut), std::nullopt);
    const auto reads = AccountFixtures::reads(AccountFixtureRoute::signedOut);
    EXPECT_EQ(failureOf(reads->profile()), Failure::notLinked());
    EXPECT_EQ(failureOf(reads->mfaStatus()), Failure::notLinked());
    EXPECT_EQ(failureOf(reads->deletionRequest()), Failure::notLinked());
    EXPECT_EQ(failureOf(reads->devices()), Failure::notLinked());
    EXPECT_EQ(failureOf(reads->connections()), Failure::notLinked());
    EXPECT_EQ(failureOf(reads->referrals()), Failure::notLinked());
    EXPECT_EQ(failureOf(reads->activity()), Failure::notLinked());
}

TEST(AccountFixtureRoute, EachRouteShowsItsAccount) {
    const LinkedAccountSummary studio{"owner@example.com", "Studio Mac", "a1b2c3d4e5f60718"};
    EXPECT_EQ(AccountFixtures::link(AccountFixtureRoute::tokens), studio);

    const auto sessionEnded = AccountFixtures::reads(AccountFixtureRoute::tokensSessionEnded);
    EXPECT_EQ(failureOf(sessionEnded->devices()),
              Failure::sessionEnded(std::string(Failure::sessionEndedSentence)));

    // A suspended account still reads its deletion request; everything else is refused.
    const auto suspended = AccountFixtures::reads(AccountFixtureRoute::deletionSuspended);
    const auto request = std::get<0>(suspended->deletionRequest());
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->credentialsSuspended);
    EXPECT_EQ(
        failureOf(suspended->profile()),
        Failure::accountDeletionPending(std::string(AccountRefusalCopy::accountDeletionPending)));
    const auto pending = AccountFixtures::reads(AccountFixtureRoute::deletionPending);
    ASSERT_TRUE(std::get<0>(pending->deletionRequest()));
    EXPECT_FALSE(std::get<0>(pending->deletionRequest())->credentialsSuspended);
    EXPECT_FALSE(
        std::get<0>(AccountFixtures::reads(AccountFixtureRoute::tokens)->deletionRequest()));

    const struct {
        AccountFixtureRoute route;
        bool ready;
        bool enabled;
        std::optional<std::int64_t> codes;
    } rows[] = {
        {AccountFixtureRoute::mfaEnabled, true, true, 8},
        {AccountFixtureRoute::mfaDisabled, true, false, std::nullopt},
        {AccountFixtureRoute::mfaNotReady, false, false, std::nullopt},
        {AccountFixtureRoute::mfaCodesWithheld, true, true, std::nullopt},
        {AccountFixtureRoute::mfaPreLink, true, true, 8},
    };
    for (const auto& row : rows) {
        const auto status = std::get<0>(AccountFixtures::reads(row.route)->mfaStatus());
        EXPECT_EQ(status.ready, row.ready) << AccountFixtures::rawValue(row.route);
        EXPECT_EQ(status.enabled, row.enabled) << AccountFixtures::rawValue(row.route);
        EXPECT_EQ(status.backupCodesRemaining, row.codes) << AccountFixtures::rawValue(row.route);
    }

    // The pre-link Mac was linked before the second factor; the enabled one after.
    for (const auto& [route, before] : {std::pair{AccountFixtureRoute::mfaPreLink, true},
                                        std::pair{AccountFixtureRoute::mfaEnabled, false}}) {
        const auto reads = AccountFixtures::reads(route);
        const auto devices = std::get<0>(reads->devices());
        ASSERT_FALSE(devices.devices.empty());
        EXPECT_EQ(devices.devices[0].fingerprint, studio.deviceFingerprint);
        const auto enabledAt = std::get<0>(reads->mfaStatus()).enabledAt;
        ASSERT_TRUE(enabledAt);
        EXPECT_EQ(devices.devices[0].createdAt < *enabledAt, before)
            << AccountFixtures::rawValue(route);
    }
}

}  // namespace account_fixture_route_tests
}  // namespace quorvane
