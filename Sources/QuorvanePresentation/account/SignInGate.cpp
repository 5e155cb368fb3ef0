/*
 * Turns sign-in errors and phases into what the window shows, keeping no state between calls. An
 * error arrives as an exception_ptr; accountError() rethrows it to find an AccountClientError
 * inside, and the rules that pick a phase, a refusal or a sentence read that pointer.
 * isCancellation() does its own rethrow because it also has to match a platform type. On the other
 * side, title() and message() switch on caseOf(), which is the variant index of the phase, so the
 * enum and the variant's alternatives must stay in the same order.
 */
#include "QuorvanePresentation/account/SignInGate.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

namespace sign_in_gate {

const AccountClientError* accountError(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behavior, so null is answered first. The
    // callers then treat it like an error of another type.
    if (!error) {
        return nullptr;
    }
    try {
        std::rethrow_exception(error);
    } catch (const AccountClientError& accountError) {
        // The pointer outlives the handler: the exception object is owned by `error`.
        return &accountError;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace sign_in_gate

std::string SignInRules::displaySentence(const std::exception_ptr& error) {
    if (const auto* accountError = sign_in_gate::accountError(error)) {
        return Redactor::safeError(accountError->errorDescription());
    }
    // Errors of other types, and null, end here. The text of an unknown exception is not read in
    // this function.
    return Redactor::publicError(error);
}

// Pending and cancelled have no case of their own here and would come out as refused. A caller
// that wants to go on waiting, or to stay quiet, has to ask isPending() and isCancellation()
// first.
SignInPhase SignInRules::failurePhase(const std::exception_ptr& error) {
    using Case = AccountClientError::Case;
    if (const auto* accountError = sign_in_gate::accountError(error)) {
        switch (accountError->errorCase()) {
            case Case::rateLimited:
                // The wait is passed on unchecked; rateLimitedBody() deals with a missing,
                // negative or non-finite number.
                return SignInPhase::rateLimited(accountError->retryAfterSeconds());
            case Case::authorizationExpired:
                return SignInPhase::expired();
            case Case::serviceUnavailable:
            case Case::networkUnavailable:
                return SignInPhase::offline();
            case Case::authorizationRevoked:
                return SignInPhase::refused(std::string(revokedReason));
            default:
                break;
        }
    }
    return SignInPhase::refused(displaySentence(error));
}

std::optional<DeviceLinkReturn::Refusal> SignInRules::refusal(const std::exception_ptr& error) {
    const auto* accountError = sign_in_gate::accountError(error);
    if (accountError &&
        accountError->errorCase() == AccountClientError::Case::unexpectedLinkReturn) {
        // The refusal is read for this one case; with another case the answer is nullopt, even
        // though the error is an account error.
        return accountError->refusal();
    }
    return std::nullopt;
}

bool SignInRules::isPending(const std::exception_ptr& error) {
    const auto* accountError = sign_in_gate::accountError(error);
    return accountError &&
           accountError->errorCase() == AccountClientError::Case::authorizationPending;
}

// Cancellation comes in two forms: the platform's own exception, or an account error whose case is
// cancelled. Both must count, or a cancelled wait would be shown as a failure.
bool SignInRules::isCancellation(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancellationError&) {
        return true;
    } catch (const AccountClientError& accountError) {
        return accountError.errorCase() == AccountClientError::Case::cancelled;
    } catch (...) {
        return false;
    }
}

// Each call makes a new row with a fresh random id, so two rows for one refusal differ. The limit
// of refusalWindowSeconds is not applied here.
AuditEvent SignInRules::refusalEvent(DeviceLinkReturn::Refusal refusal, Date now) {
    AuditEvent event;
    event.id = platform::UUID::random();
    event.at = now;
    event.operation = std::string(refusalOperation);
    event.decision = AuditDecision::denied;
    event.result = "Refused a sign-in return this computer did not start: " + rawValue(refusal) + ".";
    return event;
}

std::string SignInCopy::title(const SignInPhase& phase) {
    switch (caseOf(phase)) {
        case SignInPhaseCase::waitingForBrowser:
            return "Finish in your browser";
        case SignInPhaseCase::refused:
            return "That sign-in did not complete";
        case SignInPhaseCase::rateLimited:
            return "Too many sign-in attempts";
        case SignInPhaseCase::expired:
            return "That sign-in expired";
        case SignInPhaseCase::offline:
            return "Quorvane could not reach your account";
        // These are named rather than left to a default, so a compiler that checks enum switches
        // can point out a phase added later.
        case SignInPhaseCase::checking:
        case SignInPhaseCase::signedOut:
        case SignInPhaseCase::signedIn:
            break;
    }
    return "Sign in to Quorvane";
}

std::string SignInCopy::message(const SignInPhase& phase) {
    switch (caseOf(phase)) {
        case SignInPhaseCase::waitingForBrowser:
            return "Quorvane opened your browser. Sign in there and this computer links itself — no "
                   "code to type, and no browser session is ever sent to this computer.";
        case SignInPhaseCase::refused:
            // std::get throws std::bad_variant_access if the index and the enum ever disagree.
            return std::get<SignInPhase::Refused>(phase.state).reason;
        case SignInPhaseCase::rateLimited:
            return rateLimitedBody(
                std::get<SignInPhase::RateLimited>(phase.state).retryAfterSeconds);
        case SignInPhaseCase::expired:
            return "A sign-in link is good for ten minutes. Starting again makes a new one.";
        case SignInPhaseCase::offline:
            return "Your vault, projects and provider connections on this computer are untouched. Try "
                   "again when you are back online.";
        case SignInPhaseCase::checking:
        case SignInPhaseCase::signedOut:
        case SignInPhaseCase::signedIn:
            break;
    }
    return "Quorvane keeps your credentials on this computer. Your account is what links this computer "
           "to your plan — it never holds a provider key, a vault item or a project file.";
}

std::string SignInCopy::waitingLine(std::string_view deviceName) {
    return "Waiting for " + std::string(deviceName) + " to be approved…";
}

std::string SignInCopy::expiryLine(std::string_view shortTime) {
    return "This sign-in expires " + std::string(shortTime) + ".";
}

bool SignInCopy::showsDetail(const SignInPhase& phase) {
    const SignInPhaseCase kind = caseOf(phase);
    // A list of the phases that show the line: a phase added later stays without it until named
    // here.
    return kind == SignInPhaseCase::checking || kind == SignInPhaseCase::signedOut ||
           kind == SignInPhaseCase::waitingForBrowser;
}

std::string SignInCopy::rateLimitedBody(std::optional<double> retryAfterSeconds) {
    // NaN compares false with everything, so the <= 0 test alone would let it through; isfinite()
    // stops it and infinity.
    if (!retryAfterSeconds || !std::isfinite(*retryAfterSeconds) || *retryAfterSeconds <= 0) {
        return "Too many sign-in attempts from this computer. Wait a few minutes, then try again.";
    }
    // Rounded up so the sentence does not promise too short a wait: 60 s gives 1, 61 s gives 2.
    const double minutes = std::ceil(*retryAfterSeconds / 60.0);
    if (minutes < 2) {
        return "Too many sign-in attempts from this computer. Try again in about 1 minute.";
    }
    // A wait past what a signed 64-bit count holds reads as the indefinite sentence
    // rather than a wrapped number.
    if (minutes >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
        return "Too many sign-in attempts from this computer. Wait a few minutes, then try again.";
    }
    // Here minutes is a whole number from 2 to below 2^63, so the cast is defined. A wait of 150 s
    // is 2.5 minutes and reads as 3.
    return "Too many sign-in attempts from this computer. Try again in about " +
           std::to_string(static_cast<std::int64_t>(minutes)) + " minutes.";
}

}  // namespace quorvane
