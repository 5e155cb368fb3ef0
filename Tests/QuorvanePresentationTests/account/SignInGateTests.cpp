/*
 * Covers sign-in from the failure up to the words on screen, plus the fixtures that imitate the
 * account service. SignInRules turns an exception into a phase and a refused return into an audit
 * event, and SignInCopy turns a phase into a title and message. SignInFixtures resolves a route
 * name, in non-production channels only, and supplies a source with a preset outcome and the steps
 * to run. The tables spell out the expected sentences, so a change of wording has to be made here
 * as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePresentation/development/SignInFixtures.hpp"
#include "QuorvanePresentation/account/SignInGate.hpp"

namespace quorvane {
namespace sign_in_gate_tests {

// Lets one table hold errors of unrelated types. The error is copied as type E, so pass the
// concrete type; through a base reference the derived part would be cut off.
template <class E>
std::exception_ptr thrown(const E& error) {
    return std::make_exception_ptr(error);
}

TEST(SignInRules, EachFailureLeadsToItsPhaseAndNeverSignsIn) {
    using Refusal = DeviceLinkReturn::Refusal;
    struct Row {
        std::exception_ptr error;
        SignInPhase phase;
    };
    // The last two rows are not AccountClientError and share one stock sentence, so the text of an
    // unexpected exception, such as a path in a home directory, does not reach the screen. A
    // cancelled AccountClientError keeps its own words, unlike a plain CancellationError.
    const std::vector<Row> rows{
        {thrown(AccountClientError::rateLimited(std::nullopt)),
         SignInPhase::rateLimited(std::nullopt)},
        {thrown(AccountClientError::rateLimited(3540)), SignInPhase::rateLimited(3540)},
        {thrown(AccountClientError::authorizationExpired()), SignInPhase::expired()},
        {thrown(AccountClientError::serviceUnavailable()), SignInPhase::offline()},
        {thrown(AccountClientError::networkUnavailable()), SignInPhase::offline()},
        {thrown(AccountClientError::authorizationRevoked()),
         SignInPhase::refused("The sign-in was refused. Nothing was linked.")},
        {thrown(AccountClientError::unexpectedLinkReturn(Refusal::unknownAuthorization)),
         SignInPhase::refused("That sign-in belongs to a different request. Nothing was linked.")},
        {thrown(AccountClientError::cancelled()),
         SignInPhase::refused("Account linking was cancelled.")},
        {thrown(platform::CancellationError()), SignInPhase::refused("Quorvane operation failed.")},
        {thrown(std::runtime_error("secret-ish /home/owner detail")),
         SignInPhase::refused("Quorvane operation failed.")},
    };
    for (const auto& row : rows) {
        const SignInPhase phase = SignInRules::failurePhase(row.error);
        EXPECT_EQ(phase, row.phase) << SignInRules::displaySentence(row.error);
        // Checked for every row, because a failure phase that showed the workspace would let a
        // failed sign-in through.
        EXPECT_FALSE(phase.showsWorkspace());
    }
    // The offline phase is the same for an unreachable network and an unavailable service and has
    // no words of its own; the sentence can still be had from the error.
    EXPECT_EQ(SignInRules::displaySentence(thrown(AccountClientError::networkUnavailable())),
              "Could not reach the account service.");
}

TEST(SignInRules, RefusalEventNamesTheRefusalAndNeverTheURL) {
    // A fixed moment passed in by the caller, so the event's time can be compared exactly.
    const Date now = Date{} + std::chrono::seconds(1789000000);
    const AuditEvent event =
        SignInRules::refusalEvent(DeviceLinkReturn::Refusal::unknownAuthorization, now);
    EXPECT_EQ(event.operation, "account.signIn.linkReturn");
    EXPECT_EQ(event.decision, AuditDecision::denied);
    EXPECT_EQ(event.result,
              "Refused a sign-in return this Mac did not start: unknownAuthorization.");
    EXPECT_EQ(event.at, now);
    // The refused return is an account matter, so the event must not point to a project,
    // environment, connection or deciding device.
    EXPECT_FALSE(event.projectID || event.environmentID || event.connectionID ||
                 event.decidingDeviceID || event.decidingDeviceName);
    // Two events at the same moment still need ids of their own.
    EXPECT_NE(event.id, SignInRules::refusalEvent(DeviceLinkReturn::Refusal::malformed, now).id);
}

TEST(SignInCopy, RateLimitSentenceCountsMinutesUpAndFallsBackForOddWaits) {
    const std::string indefinite =
        "Too many sign-in attempts from this Mac. Wait a few minutes, then try again.";
    // The count is passed with its unit, so the rows themselves show the singular for one minute
    // and the plural for more.
    const auto about = [](const std::string& count) {
        return "Too many sign-in attempts from this Mac. Try again in about " + count + ".";
    };
    struct Row {
        std::optional<double> seconds;
        std::string sentence;
    };
    // Minutes are rounded up: 60 seconds is 1 minute, 61 is 2, and 3599 is 60, with no change to
    // hours. Absent, zero, negative and infinite waits get the indefinite sentence. So does NaN,
    // which a test for zero or less would not catch because its comparisons are false. 1e300 is
    // finite, but its minute count fits no integer type, so it must be ruled out before any
    // conversion.
    const std::vector<Row> rows{
        {std::nullopt, indefinite},
        {0, indefinite},
        {-5, indefinite},
        {std::numeric_limits<double>::infinity(), indefinite},
        {std::nan(""), indefinite},
        {1, about("1 minute")},
        {60, about("1 minute")},
        {61, about("2 minutes")},
        {3540, about("59 minutes")},
        {3599, about("60 minutes")},
        {1e300, indefinite},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SignInCopy::rateLimitedBody(row.seconds), row.sentence)
            << (row.seconds ? std::to_string(*row.seconds) : "absent");
    }
}

TEST(SignInCopy, EachPhaseHasItsTitleAndMessage) {
    struct Row {
        SignInPhase phase;
        std::string title;
        // Only the opening is compared, so the rest of a longer message can change without
        // touching the table.
        std::string messageStart;
    };
    // Shared by the three phases with no outcome to report: checking, signed out and signed in.
    const std::string signIn = "Quorvane keeps your credentials on this Mac.";
    const std::vector<Row> rows{
        {SignInPhase::checking(), "Sign in to Quorvane", signIn},
        {SignInPhase::signedOut(), "Sign in to Quorvane", signIn},
        {SignInPhase::signedIn(), "Sign in to Quorvane", signIn},
        {SignInPhase::waitingForBrowser("Tovi's MacBook Pro", Date{}), "Finish in your browser",
         "Quorvane opened your browser."},
        {SignInPhase::refused("No."), "That sign-in did not complete", "No."},
        {SignInPhase::rateLimited(3540), "Too many sign-in attempts",
         "Too many sign-in attempts from this Mac. Try again in about 59 minutes."},
        {SignInPhase::expired(), "That sign-in expired", "A sign-in link is good for ten minutes."},
        {SignInPhase::offline(), "Quorvane could not reach your account",
         "Your vault, projects and provider connections on this Mac are untouched."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SignInCopy::title(row.phase), row.title);
        EXPECT_TRUE(SignInCopy::message(row.phase).starts_with(row.messageStart))
            << SignInCopy::message(row.phase);
    }
    EXPECT_EQ(SignInCopy::waitingLine("Tovi's MacBook Pro"),
              "Waiting for Tovi's MacBook Pro to be approved…");
    EXPECT_TRUE(SignInCopy::showsDetail(SignInPhase::waitingForBrowser("x", Date{})));
    // A refusal's words are already its message, as the "No." row shows, and it has no separate
    // detail.
    EXPECT_FALSE(SignInCopy::showsDetail(SignInPhase::refused("x")));
}

platform::BundleSettings channel(std::optional<std::string> name) {
    // Starts as an empty object because a default json value is null. Without a name the key is
    // left out altogether, which is a different case from an empty name.
    nlohmann::json object = nlohmann::json::object();
    if (name) {
        object["QuorvaneBuildChannel"] = *name;
    }
    return platform::BundleSettings::fromJSON(object);
}

TEST(SignInFixtures, RoutesResolveOnlyOutsideProduction) {
    const auto development = channel("development-signed");
    // Goes through the full list of routes, so a route added to that list is tested here without
    // further work.
    for (const auto route : allSignInFixtureRoutes()) {
        const std::string raw(rawValue(route));
        std::string shouted = raw;
        for (char& c : shouted) {
            // toupper is undefined for negative values, and plain char may be signed, hence the
            // cast to unsigned char first.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(SignInFixtures::resolve(raw, development), route);
        // Case and surrounding white space do not matter when a name is matched.
        EXPECT_EQ(SignInFixtures::resolve("  " + shouted + "\n", development), route);
        EXPECT_EQ(SignInFixtures::resolve(raw, channel("production-signed")), std::nullopt);
        // A bundle that names no channel is a production one.
        EXPECT_EQ(SignInFixtures::resolve(raw, channel(std::nullopt)), std::nullopt) << raw;
    }
    // An absent, empty, blank or unknown name gives no route even in a development channel; there
    // is no default to fall back on.
    for (const std::optional<std::string>& raw :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("   "), std::optional<std::string>("signed_out")}) {
        EXPECT_EQ(SignInFixtures::resolve(raw, development), std::nullopt);
    }
}

TEST(SignInFixtures, SampleChallengeAndRouteSources) {
    // The sample is the same on every call, with a fixed request ID and expiry. The return test
    // below relies on that ID for its own address.
    const auto challenge = SignInFixtureSource::sampleChallenge("https://account.quorvane.test");
    EXPECT_EQ(challenge.signInURL,
              "https://account.quorvane.test/app/link?code=R9TW-H5JC&next=quorvane://link/"
              "3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a");
    EXPECT_EQ(challenge.verificationURL, "https://account.quorvane.test/app/link");
    EXPECT_EQ(challenge.deviceName, "Tovi's MacBook Pro");
    EXPECT_EQ(challenge.expiresAt, Date{} + std::chrono::seconds(1789000000));

    const auto rateLimited =
        SignInFixtures::source(SignInFixtureRoute::rateLimited, "https://account.quorvane.test");
    EXPECT_EQ(rateLimited->failure, AccountClientError::rateLimited(3540));
    EXPECT_FALSE(rateLimited->linked);
    EXPECT_TRUE(
        SignInFixtures::source(SignInFixtureRoute::waiting, "https://a.test")->waitsForever);
    const auto signedIn = SignInFixtures::source(SignInFixtureRoute::signedIn, "https://a.test");
    // Both flags are needed: this route imitates an account that is linked and has its second
    // factor as well.
    EXPECT_TRUE(signedIn->linked && signedIn->secondFactor);
    // A route consists of a source and the steps run against it, chosen separately. The checking
    // route runs none.
    EXPECT_EQ(SignInFixtures::steps(SignInFixtureRoute::checking), SignInFixtures::Step::nothing);
    EXPECT_EQ(SignInFixtures::steps(SignInFixtureRoute::offer),
              SignInFixtures::Step::forgetOfferSkipThenCheck);
    EXPECT_EQ(SignInFixtures::steps(SignInFixtureRoute::offline),
              SignInFixtures::Step::checkThenSignIn);
}

TEST(SignInFixtures, ReturnsAreJudgedAgainstTheSampleRequest) {
    using Refusal = DeviceLinkReturn::Refusal;
    const std::string own = "quorvane://link/3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a";
    // Well formed but for another request, so it is refused for not matching rather than for its
    // shape.
    const std::string other = "quorvane://link/00000000-0000-4000-8000-000000000000";
    // Turns the outcome into a value: nothing when the return is accepted, the refusal when it is
    // thrown. Other exception types are not caught and fail the test.
    const auto refusalOf = [](SignInFixtureSource& source,
                              const std::string& url) -> std::optional<Refusal> {
        try {
            source.acceptLinkReturn(url);
            return std::nullopt;
        } catch (const AccountClientError& error) {
            return error.refusal();
        }
    };
    SignInFixtureSource unlinked;
    // The failure is not consulted for returns.
    unlinked.failure = AccountClientError::networkUnavailable();
    EXPECT_EQ(refusalOf(unlinked, own), std::nullopt);
    // The same source has just accepted its own return and still judges this one against the
    // pending request, so accepting does not mark it as linked.
    EXPECT_EQ(refusalOf(unlinked, other), Refusal::unknownAuthorization);
    EXPECT_EQ(refusalOf(unlinked, "https://example.com/"), Refusal::malformed);
    SignInFixtureSource linked;
    linked.linked = true;
    // The address accepted above is refused once the source is linked, because no request is
    // waiting for it.
    EXPECT_EQ(refusalOf(linked, own), Refusal::noPendingLink);
    // The form is judged before the link state, so a bad address reads as malformed here and not
    // as noPendingLink.
    EXPECT_EQ(refusalOf(linked, "quorvane://link/nope"), Refusal::malformed);
}

TEST(SignInFixtures, TheEndlessWaitEndsWithItsTask) {
    SignInFixtureSource source;
    source.waitsForever = true;
    platform::CancellationToken token;
    // Cancelled before the wait starts, so the test needs no second thread. If waitForLink did not
    // look at the token, this test would hang instead of failing.
    token.cancel();
    // waitForLink takes no token; it finds this one through the scope, which therefore has to stay
    // alive during the call.
    platform::CancellationScope scope(token);
    EXPECT_THROW(source.waitForLink(), platform::CancellationError);
}

}  // namespace sign_in_gate_tests
}  // namespace quorvane
