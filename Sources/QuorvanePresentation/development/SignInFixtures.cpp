/*
 * Turns the text of an environment variable into a sign-in route and builds a source that replays
 * that route's outcome. resolve() picks the route, source() sets the flags or the failure for it,
 * and steps() tells the caller what to run against that source. The source's methods read those
 * fields and never change them, so a repeated call gives the same outcome until the owner sets a
 * field. Without a stored challenge they work with the sample one.
 */
#include "QuorvanePresentation/development/SignInFixtures.hpp"

#include <array>
#include <chrono>
#include <cstdlib>

#include "QuorvaneCore/account/DeviceLinkReturn.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace sign_in_fixtures {

constexpr std::string_view sampleCode = "R9TW-H5JC";
constexpr std::string_view sampleRequestID = "3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a";

// Both the public list and the lookup in resolve() read this array, so a route left out of it
// cannot be opened by name. Its static storage keeps the span from allSignInFixtureRoutes() valid.
constexpr std::array<SignInFixtureRoute, 9> routes{
    SignInFixtureRoute::signedOut,   SignInFixtureRoute::checking, SignInFixtureRoute::waiting,
    SignInFixtureRoute::refused,     SignInFixtureRoute::expired,  SignInFixtureRoute::offline,
    SignInFixtureRoute::rateLimited, SignInFixtureRoute::offer,    SignInFixtureRoute::signedIn,
};

// Handles ASCII only and ignores the locale: " Rate-Limited\n" becomes "rate-limited". Text of
// nothing but spaces becomes empty.
std::string trimmedLowercase(std::string_view text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

}  // namespace sign_in_fixtures

AccountLinkChallenge SignInFixtureSource::sampleChallenge(std::string_view origin) {
    using namespace sign_in_fixtures;
    const std::string linkPage = std::string(origin) + std::string(DeviceAccountClient::linkPath);
    AccountLinkChallenge challenge;
    challenge.userCode = std::string(sampleCode);
    challenge.approvalURL = linkPage + "?code=" + std::string(sampleCode);
    challenge.verificationURL = linkPage;
    // A fixed instant, so the sample is the same in each run and does not move with the clock.
    challenge.expiresAt = Date{} + std::chrono::seconds(1789000000);
    challenge.pollingInterval = 5;
    challenge.deviceName = "Tovi's MacBook Pro";
    challenge.requestID = std::string(sampleRequestID);
    // Ends in the same id as requestID, which is what lets acceptLinkReturn() take this very link
    // back. signInURL below is built from this and approvalURL, so both have to be set first.
    challenge.returnTarget = "quorvane://link/" + std::string(sampleRequestID);
    challenge.signInURL = challenge.approvalURL + "&next=" + challenge.returnTarget;
    return challenge;
}

// The sample is rebuilt on each call with the same request id, so startLink() and
// acceptLinkReturn() agree without storing anything.
AccountLinkChallenge SignInFixtureSource::currentChallenge() const {
    return challenge ? *challenge : sampleChallenge(origin);
}

AccountLinkChallenge SignInFixtureSource::startLink(SignInMethod) {
    if (failure) {
        // Throws a copy and keeps the stored failure, so a retry is refused in the same way.
        throw *failure;
    }
    return currentChallenge();
}

void SignInFixtureSource::waitForLink() {
    if (failure) {
        throw *failure;
    }
    // A failure set on the source wins over waiting. With neither, the call returns at once, as an
    // approved link would; a false result from the sleep is reported as a cancellation, and a full
    // hour slept returns normally.
    if (waitsForever && !platform::CancellationToken::sleepForCurrent(std::chrono::hours(1))) {
        throw platform::CancellationError();
    }
}

// The order decides which refusal is reported: an unreadable link is malformed even when already
// linked, and a linked source answers noPendingLink before the id is compared. Success returns
// quietly and leaves `linked` as it was.
void SignInFixtureSource::acceptLinkReturn(const std::string& url) {
    const auto accepted = DeviceLinkReturn::accepted(url);
    if (!accepted) {
        throw AccountClientError::unexpectedLinkReturn(DeviceLinkReturn::Refusal::malformed);
    }
    if (linked) {
        throw AccountClientError::unexpectedLinkReturn(DeviceLinkReturn::Refusal::noPendingLink);
    }
    if (accepted->authorizationID != currentChallenge().requestID) {
        throw AccountClientError::unexpectedLinkReturn(
            DeviceLinkReturn::Refusal::unknownAuthorization);
    }
}

bool SignInFixtureSource::secondFactorEnabled() {
    if (failure) {
        throw *failure;
    }
    return secondFactor;
}

std::span<const SignInFixtureRoute> allSignInFixtureRoutes() noexcept {
    return sign_in_fixtures::routes;
}

std::string_view rawValue(SignInFixtureRoute route) noexcept {
    switch (route) {
        case SignInFixtureRoute::signedOut:
            return "signed-out";
        case SignInFixtureRoute::checking:
            return "checking";
        case SignInFixtureRoute::waiting:
            return "waiting";
        case SignInFixtureRoute::refused:
            return "refused";
        case SignInFixtureRoute::expired:
            return "expired";
        case SignInFixtureRoute::offline:
            return "offline";
        case SignInFixtureRoute::rateLimited:
            return "rate-limited";
        case SignInFixtureRoute::offer:
            return "offer";
        case SignInFixtureRoute::signedIn:
            return "signed-in";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new route lacks a name.
    return "signed-out";
}

std::optional<SignInFixtureRoute> SignInFixtures::resolve(
    const std::optional<std::string>& raw, const platform::BundleSettings& settings) {
    // The channel is tested first, so a production build ignores the variable whatever it holds.
    if (settings.isProductionChannel() || !raw) {
        return std::nullopt;
    }
    const std::string text = sign_in_fixtures::trimmedLowercase(*raw);
    if (text.empty()) {
        return std::nullopt;
    }
    for (const auto route : sign_in_fixtures::routes) {
        if (rawValue(route) == text) {
            return route;
        }
    }
    return std::nullopt;
}

std::optional<SignInFixtureRoute> SignInFixtures::current() {
    // getenv needs a terminated string, which a string_view does not promise; the temporary copy
    // lives until the call has returned.
    const char* value = std::getenv(std::string(environmentVariable).c_str());
    return resolve(value ? std::optional<std::string>(value) : std::nullopt,
                   platform::BundleSettings::main());
}

std::shared_ptr<SignInFixtureSource> SignInFixtures::source(SignInFixtureRoute route,
                                                            std::string_view origin) {
    auto source = std::make_shared<SignInFixtureSource>();
    source->origin = std::string(origin);
    switch (route) {
        case SignInFixtureRoute::waiting:
            source->waitsForever = true;
            break;
        case SignInFixtureRoute::refused:
            // A failure does not touch isLinked(), which still answers false; the error comes out
            // of startLink(), waitForLink() or secondFactorEnabled().
            source->failure = AccountClientError::authorizationRevoked();
            break;
        case SignInFixtureRoute::expired:
            source->failure = AccountClientError::authorizationExpired();
            break;
        case SignInFixtureRoute::offline:
            source->failure = AccountClientError::networkUnavailable();
            break;
        case SignInFixtureRoute::rateLimited:
            source->failure = AccountClientError::rateLimited(3540);
            break;
        case SignInFixtureRoute::offer:
            // Linked with the second factor left off; signedIn differs from this route just by
            // turning it on.
            source->linked = true;
            break;
        case SignInFixtureRoute::signedIn:
            source->linked = true;
            source->secondFactor = true;
            break;
        // The defaults already fit: not linked, no failure, no waiting. These two routes differ in
        // steps(), where checking runs nothing.
        case SignInFixtureRoute::signedOut:
        case SignInFixtureRoute::checking:
            break;
    }
    return source;
}

SignInFixtures::Step SignInFixtures::steps(SignInFixtureRoute route) noexcept {
    switch (route) {
        case SignInFixtureRoute::checking:
            return Step::nothing;
        case SignInFixtureRoute::offer:
            return Step::forgetOfferSkipThenCheck;
        case SignInFixtureRoute::signedOut:
        case SignInFixtureRoute::signedIn:
            return Step::check;
        // Covers waiting, refused, expired, offline and rateLimited, whose outcome shows once a
        // link is started. A new route lands here too unless it gets its own case.
        default:
            return Step::checkThenSignIn;
    }
}

}  // namespace quorvane
