#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// Owns the one operating-system authentication context that an owner
// authentication evaluated. Shared by every copy of the authentication; the
// context goes when the last holder lets go.
class OwnerAuthenticationContext {
  public:
    explicit OwnerAuthenticationContext(std::shared_ptr<platform::AuthenticationContext> context);
    OwnerAuthenticationContext(const OwnerAuthenticationContext&) = delete;
    OwnerAuthenticationContext& operator=(const OwnerAuthenticationContext&) = delete;

    const std::shared_ptr<platform::AuthenticationContext>& context() const { return context_; }

  private:
    const std::shared_ptr<platform::AuthenticationContext> context_;
};

// Proof that the owner has just passed the operating system's owner
// authentication. Handed to a keychain read, it lets the keychain accept that
// authentication instead of prompting again: only for the accounts it names and
// only for 60 seconds. Immutable; copies share one carrier, so invalidating any
// copy ends the context for all of them.
class OwnerAuthentication {
  public:
    static constexpr std::chrono::duration<double> lifetime{60.0};
    static constexpr std::chrono::duration<double> keychainReuseDuration{60.0};

    OwnerAuthentication(platform::UUID id, platform::Date authenticatedAt,
                        std::set<std::string> accounts,
                        std::shared_ptr<const OwnerAuthenticationContext> carrier);

    // A new id, no accounts: covers nothing, so it never lets a read skip its prompt.
    static OwnerAuthentication unbound(
        platform::Date at, std::shared_ptr<const OwnerAuthenticationContext> carrier = nullptr);
    // An unbound authentication with a context of its own that the owner has not answered
    // yet: the first keychain write it goes with asks the owner, and the writes after it
    // reuse that answer while it lasts. Reads it never covers.
    static OwnerAuthentication forWrites(platform::Date at);

    const platform::UUID& id() const { return id_; }
    platform::Date authenticatedAt() const { return authenticatedAt_; }
    const std::set<std::string>& accounts() const { return accounts_; }
    const std::shared_ptr<const OwnerAuthenticationContext>& carrier() const { return carrier_; }

    // True exactly when there is a carrier, `account` is one of the accounts, and
    // `now` is 0 to 60 seconds (both included) after authenticatedAt. A clock that
    // went back, leaving authenticatedAt in the future, covers nothing.
    bool isValid(const std::string& account, platform::Date now) const;
    // The carrier's context under the same conditions; absent otherwise.
    std::shared_ptr<platform::AuthenticationContext> keychainContext(const std::string& account,
                                                                     platform::Date now) const;
    // Ends the carrier's context, after which no read accepts it. Changes no field,
    // so isValid still answers by account and time alone.
    void invalidate() const;

  private:
    platform::UUID id_;
    platform::Date authenticatedAt_;
    std::set<std::string> accounts_;
    std::shared_ptr<const OwnerAuthenticationContext> carrier_;
};

// Ends an authentication when the scope it was made for ends, however it ends: what the
// owner answered for one task stands for nothing after it.
class EndsAuthentication {
  public:
    explicit EndsAuthentication(const std::optional<OwnerAuthentication>& held) : held_(held) {}
    ~EndsAuthentication() {
        if (held_) {
            held_->invalidate();
        }
    }
    EndsAuthentication(const EndsAuthentication&) = delete;
    EndsAuthentication& operator=(const EndsAuthentication&) = delete;

  private:
    const std::optional<OwnerAuthentication>& held_;
};

// The seam through which the broker and the services ask the owner to prove
// presence. Both calls block until the owner answers.
class OwnerAuthenticating {
  public:
    virtual ~OwnerAuthenticating() = default;

    // `reason` is what the prompt shows; `unlocking` names the keychain accounts
    // the proof is for.
    virtual OwnerAuthentication authenticateOwner(const std::string& reason,
                                                  const std::set<std::string>& unlocking) = 0;
    // `reuseDuration` bounds how long an earlier unlock may stand in for a new
    // prompt. By default it is ignored and the first call answers.
    virtual OwnerAuthentication authenticateOwner(const std::string& reason,
                                                  const std::set<std::string>& unlocking,
                                                  std::chrono::duration<double> reuseDuration);

    // The refusal a keychain status other than success stands for: approvalDenied told as
    // a passphrase not accepted (authFailed), a prompt not shown (interactionNotAllowed),
    // a prompt nobody answered in time (timedOut, or timedOutAfterGivingWay, which says too
    // that other requests' prompts held the screen as its time ran out), one whose caller
    // stopped waiting (callerLeft), or the owner's no (a cancel, and anything else).
    static QuorvaneError refusalOf(platform::KeychainStatus status);
    // What a receipt says of a credential that was not unlocked, by how its passphrase prompt
    // ended (or that it could not be unlocked or used where it failed otherwise), followed by
    // `consequence`, as "nothing was delivered.". Quorvane's passphrase is named for what it is.
    static std::string unlockEnding(const std::exception_ptr& error, std::string_view consequence);

    // How a receipt begins for a passphrase prompt nobody answered in time, and for one whose
    // caller stopped waiting; and what follows the first, after a colon, when the prompt gave
    // way to other requests' and was waiting for its turn again as its time ran out (an
    // approval's receipt says the same of its prompt). The owner's lists tell these receipts
    // by how they begin.
    static constexpr std::string_view passphraseNotAnsweredRecord =
        "Quorvane's passphrase prompt was not answered in time";
    static constexpr std::string_view passphraseCallerLeftRecord =
        "The caller stopped waiting before Quorvane's passphrase prompt was answered";
    static constexpr std::string_view gaveWayRecord =
        "it gave way to other requests' prompts, which held the owner's screen until it could "
        "wait no longer";
};

// Asks the owner through the platform's owner keyring: the passphrase prompt of
// the running mode.
class LocalOwnerAuthentication final : public OwnerAuthenticating {
  public:
    static constexpr std::chrono::duration<double> defaultReuseDuration{60.0};

    // The owner keyring of the process's keychain.
    LocalOwnerAuthentication();
    explicit LocalOwnerAuthentication(std::shared_ptr<platform::OwnerKeyring> keyring,
                                      std::shared_ptr<const platform::Clock> clock = nullptr);

    // The reuse variant with 60 seconds.
    OwnerAuthentication authenticateOwner(const std::string& reason,
                                          const std::set<std::string>& unlocking) override;
    // Throws QuorvaneError::policyDenied when this machine cannot authenticate its
    // owner (no prompt is shown), and refusalOf(status) when the owner does not
    // authenticate.
    OwnerAuthentication authenticateOwner(const std::string& reason,
                                          const std::set<std::string>& unlocking,
                                          std::chrono::duration<double> reuseDuration) override;

    static constexpr const char* cannotAuthenticateMessage =
        "This computer cannot authenticate the owner, so auto-allow grants are unavailable.";

  private:
    std::shared_ptr<platform::OwnerKeyring> keyring_;
    std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace quorvane
