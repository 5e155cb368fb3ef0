/*
 * Supplies canned account data for a set of named routes, so account screens can be drawn without
 * a server. A route's text name is looked up in one table, and the resulting value then selects a
 * link summary, a reads source and a token source. The three are built separately from the same
 * route, so a state such as signed out has to be expressed in each of them. Dates are offsets from
 * one fixed moment and never read the clock.
 */
#include "QuorvanePresentation/development/AccountFixtureRoute.hpp"
#include "QuorvanePresentation/development/InMemoryTokenSource.hpp"

#include <array>
#include <chrono>
#include <utility>

#include "QuorvaneCore/account/AccountReads.hpp"

namespace quorvane {

namespace account_fixture_detail {

using Route = AccountFixtureRoute;

// The one table behind both lookups and the route list. A new route needs a row here and a larger
// count in both arrays: with too many rows the build fails, but with too few the spare entries are
// zero-filled and carry an empty name.
constexpr std::array<std::pair<Route, std::string_view>, 17> names{{
    {Route::tokens, "tokens"},
    {Route::tokensEmpty, "tokens-empty"},
    {Route::tokensCap, "tokens-cap"},
    {Route::tokensRouteRefused, "tokens-route-refused"},
    {Route::tokensSessionEnded, "tokens-session-ended"},
    {Route::signedOut, "signed-out"},
    {Route::mfaEnabled, "mfa-enabled"},
    {Route::mfaDisabled, "mfa-disabled"},
    {Route::mfaNotReady, "mfa-not-ready"},
    {Route::mfaPreLink, "mfa-pre-link"},
    {Route::tokensPredateMfa, "tokens-predate-mfa"},
    {Route::tokensRefusedPredatesMfa, "tokens-refused-predates-mfa"},
    {Route::deletionPending, "deletion-pending"},
    {Route::deletionSuspended, "deletion-suspended"},
    {Route::tokensLineage, "tokens-lineage"},
    {Route::tokensMintRefusedPreLink, "tokens-mint-refused-pre-link"},
    {Route::mfaCodesWithheld, "mfa-codes-withheld"},
}};

// Copied from the table at compile time, so the list keeps the table's order.
constexpr std::array<Route, 17> routes = [] {
    std::array<Route, 17> all{};
    for (std::size_t index = 0; index < names.size(); ++index) {
        all[index] = names[index].first;
    }
    return all;
}();

// Shared by the Studio Mac row in devices() and by link(), so the linked machine can be matched to
// its row in the list.
constexpr std::string_view fingerprint = "a1b2c3d4e5f60718";

// The fixtures' fixed moments, counted from one day so that screenshots never change.
Date day(int offset, int hour = 9) {
    // The hour is added after the day offset, also for negative offsets: day(-1) is 24 hours back
    // and 9 forward, so 15 hours before the base moment.
    return Date(std::chrono::seconds(1788998400)) + std::chrono::days(offset) +
           std::chrono::hours(hour);
}

// One canned account: the answer of every read, or the one failure all of them give.
class FixtureReads final : public AccountReadsSource {
  public:
    explicit FixtureReads(Route route) : route_(route) {}

    AccountReadResult<AccountProfile> profile() override {
        return answer(AccountProfile{"acct_fixture", "owner@example.com", day(-200)});
    }
    AccountReadResult<AccountMfaStatus> mfaStatus() override {
        AccountMfaStatus status;
        // Ready and enabled are separate: mfaDisabled is ready but not enabled, while mfaNotReady
        // is neither.
        status.ready = route_ != Route::mfaNotReady;
        status.enabled = route_ == Route::mfaEnabled || route_ == Route::mfaPreLink ||
                         route_ == Route::mfaCodesWithheld || route_ == Route::tokensPredateMfa ||
                         route_ == Route::tokensRefusedPredatesMfa ||
                         route_ == Route::tokensMintRefusedPreLink;
        if (status.enabled) {
            // A pre-link Mac was linked before the second factor was turned on.
            const bool preLink = route_ == Route::mfaPreLink || route_ == Route::tokensPredateMfa ||
                                 route_ == Route::tokensRefusedPredatesMfa ||
                                 route_ == Route::tokensMintRefusedPreLink;
            // Studio Mac is linked at day(-90) in devices(). Enabling at day(-30) falls 60 days
            // after that link, and day(-150) falls 60 days before it, so changing either date can
            // flip which state the fixture shows.
            status.enabledAt = preLink ? day(-30) : day(-150);
            // With codes withheld the count stays at its default while enabled remains true, so a
            // view meets the second factor without a number.
            if (route_ != Route::mfaCodesWithheld) {
                status.backupCodesRemaining = 8;
            }
        }
        return answer(status);
    }
    AccountReadResult<std::optional<AccountDeletionRequest>> deletionRequest() override {
        // The empty result goes through answer(), so signed-out and ended sessions still fail
        // here. The two deletion routes return directly, because answer() would turn
        // deletionSuspended into a failure and hide the request.
        if (route_ != Route::deletionPending && route_ != Route::deletionSuspended) {
            return answer(std::optional<AccountDeletionRequest>());
        }
        // The deletion request itself stays readable while the account is suspended.
        return std::optional(AccountDeletionRequest{"pending", "rcpt_fixture", day(-2), day(12),
                                                    day(19), route_ == Route::deletionSuspended});
    }
    AccountReadResult<AccountDeviceListing> devices() override {
        return answer(AccountDeviceListing{
            {{"dev_studio", "Studio Mac", std::string(fingerprint), "active", day(-90),
              std::nullopt},
             {"dev_travel", "Travel Mac", "f0e1d2c3b4a59687", "revoked", day(-180), day(-60)}},
            std::nullopt});
    }
    // The device id and name repeat the first row of devices() and should change together with it.
    // The middle connection leaves its optional fields empty, so views also meet a row with
    // nothing but a provider.
    AccountReadResult<AccountConnectionListing> connections() override {
        return answer(AccountConnectionListing{
            {{"dev_studio",
              "Studio Mac",
              {{"cloudflare", "Production", "ops@example.com", day(-1), std::nullopt},
               {"github", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
               {"vercel", "Preview", std::nullopt, day(-3), std::nullopt}}}},
            3});
    }
    // The values are positional, and swapping two of the neighbouring numbers would still compile.
    AccountReadResult<AccountReferralSummary> referrals() override {
        return answer(AccountReferralSummary{"QRV2026", "https://example.com/r/QRV2026", 4, 2, 0, 1,
                                             4, false, 10, 500});
    }
    // Events run from oldest to newest, and the first shares its date with Studio Mac in
    // devices().
    AccountReadResult<std::vector<AccountActivityEvent>> activity() override {
        return answer(std::vector<AccountActivityEvent>{
            {"device.linked", day(-90), "Studio Mac"},
            {"token.created", day(-10), "ci-deploy"},
            {"connection.reported", day(-1), std::nullopt},
        });
    }

  private:
    // The gate for the reads: the caller builds its value first, and three routes discard it for a
    // failure. Routes that refuse only tokens are absent here, so their profile and device reads
    // still succeed.
    template <class T>
    AccountReadResult<T> answer(T value) const {
        if (route_ == Route::signedOut) {
            return AccountReadFailure::notLinked();
        }
        if (route_ == Route::tokensSessionEnded) {
            return AccountReadFailure::sessionEnded(
                std::string(AccountReadFailure::sessionEndedSentence));
        }
        if (route_ == Route::deletionSuspended) {
            return AccountReadFailure::accountDeletionPending(
                std::string(AccountRefusalCopy::accountDeletionPending));
        }
        return value;
    }

    Route route_;
};

}  // namespace account_fixture_detail

std::span<const AccountFixtureRoute> AccountFixtures::allRoutes() {
    return account_fixture_detail::routes;
}

// Gives an empty view for a value that has no row in the table.
std::string_view AccountFixtures::rawValue(AccountFixtureRoute route) {
    for (const auto& [candidate, name] : account_fixture_detail::names) {
        if (candidate == route) {
            return name;
        }
    }
    return {};
}

// The match is exact: "mfa-enabled" finds its route, while "mfaEnabled" gives nullopt.
std::optional<AccountFixtureRoute> AccountFixtures::route(std::string_view rawValue) {
    for (const auto& [candidate, name] : account_fixture_detail::names) {
        if (name == rawValue) {
            return candidate;
        }
    }
    return std::nullopt;
}

// An ended session or a suspended account still has a link, so those failures appear beside a
// known owner and device.
std::optional<LinkedAccountSummary> AccountFixtures::link(AccountFixtureRoute route) {
    if (route == AccountFixtureRoute::signedOut) {
        return std::nullopt;
    }
    return LinkedAccountSummary{"owner@example.com", "Studio Mac",
                                std::string(account_fixture_detail::fingerprint)};
}

std::shared_ptr<AccountReadsSource> AccountFixtures::reads(AccountFixtureRoute route) {
    return std::make_shared<account_fixture_detail::FixtureReads>(route);
}

// Signed out, session ended and deletion suspended must refuse here as well as in
// FixtureReads::answer, or the token list would contradict the rest of the account.
std::shared_ptr<AccountTokenSource> AccountFixtures::tokenSource(AccountFixtureRoute route) {
    using Route = AccountFixtureRoute;
    using Seed = InMemoryTokenSource::Seed;
    using E = APITokenError::Case;
    const auto refusing = [](APITokenFailure failure) {
        return std::make_shared<RefusingTokenSource>(std::move(failure));
    };
    switch (route) {
        case Route::tokensEmpty:
            return std::make_shared<InMemoryTokenSource>(Seed::empty);
        case Route::tokensPredateMfa:
            return std::make_shared<InMemoryTokenSource>(Seed::predating);
        case Route::tokensLineage:
            return std::make_shared<InMemoryTokenSource>(Seed::lineage);
        case Route::tokensMintRefusedPreLink:
            return std::make_shared<InMemoryTokenSource>(Seed::standard,
                                                         InMemoryTokenSource::fixtureDate());
        case Route::tokensRouteRefused:
            return refusing(
                APITokenFailure::from(APITokenError(E::deviceSessionNotAccepted), APITokenFailure::listRoute));
        case Route::tokensSessionEnded:
            return refusing(
                APITokenFailure::from(APITokenError(E::sessionRejected), APITokenFailure::listRoute));
        case Route::signedOut:
            return refusing(APITokenFailure::notLinked());
        case Route::tokensRefusedPredatesMfa:
            return refusing(
                APITokenFailure::from(APITokenError(E::tokenPredatesMfa), APITokenFailure::listRoute));
        case Route::deletionSuspended:
            return refusing(APITokenFailure::from(APITokenError(E::accountDeletionPending),
                                                  APITokenFailure::listRoute));
        // Routes about other parts of the account get the ordinary token list. A newly added route
        // also lands here without a compile error, so give it a case if its tokens should differ.
        default:
            return std::make_shared<InMemoryTokenSource>(Seed::standard);
    }
}

}  // namespace quorvane
