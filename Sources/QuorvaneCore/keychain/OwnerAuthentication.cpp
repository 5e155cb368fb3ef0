#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"

#include <algorithm>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

namespace {

std::shared_ptr<const platform::Clock> ownerClockOrSystem(std::shared_ptr<const platform::Clock> clock) {
    if (clock) {
        return clock;
    }
    return std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                  [](const platform::Clock*) {});
}

}  // namespace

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
    return OwnerAuthentication(platform::UUID::random(), at, {}, std::move(carrier));
}

OwnerAuthentication OwnerAuthentication::forWrites(platform::Date at) {
    return unbound(at, std::make_shared<OwnerAuthenticationContext>(
                           std::make_shared<platform::AuthenticationContext>()));
}

bool OwnerAuthentication::isValid(const std::string& account, platform::Date now) const {
    if (!carrier_ || !carrier_->context() || accounts_.count(account) == 0) {
        return false;
    }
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
    return carrier_->context();
}

void OwnerAuthentication::invalidate() const {
    if (carrier_ && carrier_->context()) {
        carrier_->context()->invalidate();
    }
}

// --- Authenticators ------------------------------------------------------------

OwnerAuthentication OwnerAuthenticating::authenticateOwner(
    const std::string& reason, const std::set<std::string>& unlocking,
    std::chrono::duration<double> /*reuseDuration*/) {
    return authenticateOwner(reason, unlocking);
}

LocalOwnerAuthentication::LocalOwnerAuthentication()
    : LocalOwnerAuthentication(platform::Keychain::system()->keyring()) {}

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
        reuseDuration = std::chrono::duration<double>::zero();
    }
    context->setReuseDuration(std::min(reuseDuration, maximum));

    if (!keyring_ || !keyring_->canAuthenticateOwner()) {
        throw QuorvaneError::policyDenied(cannotAuthenticateMessage);
    }
    auto status = keyring_->evaluate(*context, reason, unlocking);
    if (status != platform::KeychainStatus::success) {
        // Cancelled, a wrong passphrase, no way to reach the owner: all the same
        // refusal, and the context can never unlock anything afterwards.
        context->invalidate();
        throw QuorvaneError::approvalDenied();
    }
    // The moment the owner was accepted, which may be well after the call began.
    platform::Date authenticatedAt = context->evaluatedAt().value_or(clock_->now());
    return OwnerAuthentication(platform::UUID::random(), authenticatedAt, unlocking,
                               std::make_shared<const OwnerAuthenticationContext>(context));
}

}  // namespace quorvane
