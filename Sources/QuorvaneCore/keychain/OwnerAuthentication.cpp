/*
 * Turns an owner prompt that succeeded into a proof limited by account and time, and one that
 * failed into a refusal with words for a receipt. The authenticator prepares a fresh platform
 * context, has the keyring evaluate it, and wraps it in a carrier that all copies of the resulting
 * authentication share. A later keychain read can obtain that context only while the account is
 * covered and the age fits. A status other than success becomes a QuorvaneError whose ending later
 * selects how the receipt begins.
 */
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

namespace {

std::shared_ptr<const platform::Clock> ownerClockOrSystem(std::shared_ptr<const platform::Clock> clock) {
    if (clock) {
        return clock;
    }
    // The empty deleter lets a shared_ptr refer to the process-wide clock without owning it; the
    // default deleter would destroy that clock when the last holder let go.
    return std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                  [](const platform::Clock*) {});
}

}  // namespace

QuorvaneError OwnerAuthenticating::refusalOf(platform::KeychainStatus status) {
    using Ending = QuorvaneError::Ending;
    switch (status) {
        case platform::KeychainStatus::authFailed:
            // A passphrase that did not unwrap the owner key, or one typed during the wait
            // after too many of them: either way the typed passphrase was not taken.
            return QuorvaneError::approvalDenied(Ending::passphraseNotAccepted);
        case platform::KeychainStatus::interactionNotAllowed:
            return QuorvaneError::approvalDenied(Ending::promptNotShown);
        case platform::KeychainStatus::timedOut:
            return QuorvaneError::approvalDenied(Ending::notAnsweredInTime);
        case platform::KeychainStatus::timedOutAfterGivingWay:
            return QuorvaneError::approvalDenied(Ending::notAnsweredAfterGivingWay);
        case platform::KeychainStatus::callerLeft:
            return QuorvaneError::approvalDenied(Ending::callerLeft);
        // Success would land here too and read as a refusal, so a caller tests for it first, as
        // authenticateOwner does.
        default:
            return QuorvaneError::approvalDenied();
    }
}

std::string OwnerAuthenticating::unlockEnding(const std::exception_ptr& error,
                                              std::string_view consequence) {
    // Never the error's own sentence: a read's error may quote what it read.
    std::string ended = "The credential could not be unlocked or used; ";
    // Rethrowing is the only way to get at the type behind an exception_ptr. A null pointer,
    // another kind of QuorvaneError or a foreign exception all leave the general opening in place.
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const QuorvaneError& refusal) {
        if (refusal.kind() == QuorvaneError::Kind::approvalDenied) {
            // There is no default case: an ending not listed here keeps the general opening.
            switch (refusal.ending()) {
                case QuorvaneError::Ending::passphraseNotAccepted:
                    ended = "Quorvane's passphrase was not accepted; ";
                    break;
                case QuorvaneError::Ending::promptNotShown:
                    ended = "Quorvane could not show its passphrase prompt; ";
                    break;
                case QuorvaneError::Ending::notAnsweredInTime:
                    ended = std::string(passphraseNotAnsweredRecord) + "; ";
                    break;
                // Starts with the same words as a plain timeout, so a list matching on that
                // beginning finds both. With the consequence "nothing was delivered." the receipt
                // runs: not answered in time, a colon, the reason it gave way, a semicolon, then
                // the consequence.
                case QuorvaneError::Ending::notAnsweredAfterGivingWay:
                    ended = std::string(passphraseNotAnsweredRecord) + ": " +
                            std::string(gaveWayRecord) + "; ";
                    break;
                case QuorvaneError::Ending::callerLeft:
                    ended = std::string(passphraseCallerLeftRecord) + "; ";
                    break;
                case QuorvaneError::Ending::approvalNotAnswered:
                case QuorvaneError::Ending::approvalNotAnsweredAfterGivingWay:
                case QuorvaneError::Ending::approvalLapsed:
                    ended = "The approval expired before the credential was unlocked; ";
                    break;
                case QuorvaneError::Ending::declined:
                    ended = "Quorvane's passphrase prompt was cancelled; ";
                    break;
            }
        }
    } catch (...) {
    }
    return ended + std::string(consequence);
}

// --- Carrier -------------------------------------------------------------------

OwnerAuthenticationContext::OwnerAuthenticationContext(
    std::shared_ptr<platform::AuthenticationContext> context)
    : context_(std::move(context)) {}

// --- Owner authentication ------------------------------------------------------

OwnerAuthentication::OwnerAuthentication(platform::UUID id, platform::Date authenticatedAt,
                                         std::set<std::string> accounts,
                                         std::shared_ptr<const OwnerAuthenticationContext> carrier)
    : id_(id),
      authenticatedAt_(authenticatedAt),
      accounts_(std::move(accounts)),
      carrier_(std::move(carrier)) {}

OwnerAuthentication OwnerAuthentication::unbound(
    platform::Date at, std::shared_ptr<const OwnerAuthenticationContext> carrier) {
    // The empty account set is what makes isValid false for every account, whatever the carrier
    // holds.
    return OwnerAuthentication(platform::UUID::random(), at, {}, std::move(carrier));
}

OwnerAuthentication OwnerAuthentication::forWrites(platform::Date at) {
    // keychainContext returns null for this authentication because it names no accounts, so a
    // write has to take the context from carrier() directly.
    return unbound(at, std::make_shared<OwnerAuthenticationContext>(
                           std::make_shared<platform::AuthenticationContext>()));
}

bool OwnerAuthentication::isValid(const std::string& account, platform::Date now) const {
    if (!carrier_ || !carrier_->context() || accounts_.count(account) == 0) {
        return false;
    }
    // The age is signed, so a clock set back shows up as a negative value. Authenticated at second
    // 100: 99 gives -1 and fails, 160 gives 60 and passes, 160.5 fails.
    auto age = now - authenticatedAt_;
    if (age < platform::Date::duration::zero()) {
        return false;
    }
    return std::chrono::duration<double>(age) <= lifetime;
}

std::shared_ptr<platform::AuthenticationContext> OwnerAuthentication::keychainContext(
    const std::string& account, platform::Date now) const {
    if (!isValid(account, now)) {
        return nullptr;
    }
    // An invalidated context is still returned here, since isValid doesn't look at its state.
    return carrier_->context();
}

void OwnerAuthentication::invalidate() const {
    // Can be const because only the shared context changes, not this object. Without a carrier or
    // context it does nothing.
    if (carrier_ && carrier_->context()) {
        carrier_->context()->invalidate();
    }
}

// --- Authenticators ------------------------------------------------------------

OwnerAuthentication OwnerAuthenticating::authenticateOwner(
    const std::string& reason, const std::set<std::string>& unlocking,
    std::chrono::duration<double> /*reuseDuration*/) {
    // An implementation that overrides only the two-argument form gets this one. If its override
    // forwarded to three arguments without overriding those too, the two would call each other
    // endlessly.
    return authenticateOwner(reason, unlocking);
}

LocalOwnerAuthentication::LocalOwnerAuthentication()
    : LocalOwnerAuthentication(platform::Keychain::system()->keyring()) {}

// A null keyring is accepted here and refused at each authenticateOwner call; a null clock becomes
// the system clock.
LocalOwnerAuthentication::LocalOwnerAuthentication(std::shared_ptr<platform::OwnerKeyring> keyring,
                                                   std::shared_ptr<const platform::Clock> clock)
    : keyring_(std::move(keyring)), clock_(ownerClockOrSystem(std::move(clock))) {}

OwnerAuthentication LocalOwnerAuthentication::authenticateOwner(
    const std::string& reason, const std::set<std::string>& unlocking) {
    return authenticateOwner(reason, unlocking, defaultReuseDuration);
}

OwnerAuthentication LocalOwnerAuthentication::authenticateOwner(
    const std::string& reason, const std::set<std::string>& unlocking,
    std::chrono::duration<double> reuseDuration) {
    // A fresh context per call: nothing an earlier call evaluated carries over.
    auto context = std::make_shared<platform::AuthenticationContext>(clock_);
    std::chrono::duration<double> maximum(platform::AuthenticationContext::maximumReuseDuration);
    // NaN and negative durations mean "always ask", the safe reading.
    if (!(reuseDuration > std::chrono::duration<double>::zero())) {
        // The test is a negated "greater than" because any ordered comparison with NaN is false:
        // NaN and -5 both end up as 0.
        reuseDuration = std::chrono::duration<double>::zero();
    }
    // Has to follow the zeroing above, as std::min would hand a NaN first argument straight back.
    context->setReuseDuration(std::min(reuseDuration, maximum));

    if (!keyring_ || !keyring_->canAuthenticateOwner()) {
        throw QuorvaneError::policyDenied(cannotAuthenticateMessage);
    }
    // The same account set goes to the keyring and into the result, so the proof covers exactly
    // what the owner was asked about.
    auto status = keyring_->evaluate(*context, reason, unlocking);
    if (status != platform::KeychainStatus::success) {
        // Cancelled, a wrong passphrase, no way to reach the owner: each a refusal told as
        // what it was, and the context can never unlock anything afterwards.
        context->invalidate();
        throw refusalOf(status);
    }
    // The moment the owner was accepted, which may be well after the call began.
    platform::Date authenticatedAt = context->evaluatedAt().value_or(clock_->now());
    // The reuse duration only bounds the platform context. The proof's own 60 seconds run from
    // authenticatedAt, even when the caller passed zero.
    return OwnerAuthentication(platform::UUID::random(), authenticatedAt, unlocking,
                               std::make_shared<const OwnerAuthenticationContext>(context));
}

}  // namespace quorvane
