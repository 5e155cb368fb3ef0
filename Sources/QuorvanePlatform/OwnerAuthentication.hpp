#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane::platform {

// How the running mode asks the owner for the passphrase: a dialog in the
// desktop application, the controlling terminal in command-line modes, a script
// in tests. Implementations block until the owner answers.
class OwnerPrompt {
  public:
    enum class Outcome { entered, cancelled, unavailable };
    struct Answer {
        Outcome outcome = Outcome::unavailable;
        SecureBytes passphrase;
    };

    virtual ~OwnerPrompt() = default;
    // Whether this prompt can reach the owner at all right now.
    virtual bool isAvailable() const = 0;
    // Shows `reason` and asks for the passphrase.
    virtual Answer askPassphrase(const std::string& reason) = 0;
};

// Reads the passphrase from the controlling terminal with echo off. Unavailable
// when the process has no controlling terminal. Ctrl-C, Ctrl-D on an empty line
// and Escape cancel.
class TerminalOwnerPrompt final : public OwnerPrompt {
  public:
    bool isAvailable() const override;
    Answer askPassphrase(const std::string& reason) override;
};

// A prompt with no way to reach the owner.
class UnavailableOwnerPrompt final : public OwnerPrompt {
  public:
    bool isAvailable() const override { return false; }
    Answer askPassphrase(const std::string&) override { return {}; }
};

// Test double: answers from a queue and records the reasons it was shown. An
// empty queue answers `cancelled`.
class ScriptedOwnerPrompt final : public OwnerPrompt {
  public:
    void enqueuePassphrase(std::string passphrase);
    void enqueueCancel();
    void setAvailable(bool available);
    std::deque<std::string> reasonsShown() const;
    std::size_t promptCount() const;

    bool isAvailable() const override;
    Answer askPassphrase(const std::string& reason) override;

  private:
    mutable std::mutex mutex_;
    bool available_ = true;
    std::deque<std::optional<std::string>> answers_;
    std::deque<std::string> reasons_;
};

// Argon2id cost of deriving the key that wraps the owner key.
struct PasswordHashLimits {
    std::uint64_t operations = 0;
    std::size_t memoryBytes = 0;
    static PasswordHashLimits interactive();
    // The cheapest the library allows; for tests only.
    static PasswordHashLimits minimum();
};

// What a successful owner authentication leaves behind (the stand-in for a
// LocalAuthentication context): the time of success, the keychain accounts it
// may unlock, and the unwrapped owner key in guarded memory. For
// `unlockWindow` after success it opens owner-presence items of its accounts
// without asking again; invalidation, or the first use after the window, wipes
// the key. Thread-safe; shared by reference.
class AuthenticationContext {
  public:
    static constexpr std::chrono::seconds unlockWindow{60};
    // The longest reuse duration a caller may ask for.
    static constexpr std::chrono::seconds maximumReuseDuration{300};

    explicit AuthenticationContext(std::shared_ptr<const Clock> clock = nullptr);
    AuthenticationContext(const AuthenticationContext&) = delete;
    AuthenticationContext& operator=(const AuthenticationContext&) = delete;

    void setLocalizedReason(std::string reason);
    std::string localizedReason() const;
    // How long an earlier unlock may stand in for a new prompt, clamped to
    // `maximumReuseDuration`. This platform never reuses an earlier unlock, so
    // every evaluation asks the owner; the value is kept for callers to read.
    void setReuseDuration(std::chrono::duration<double> duration);
    std::chrono::duration<double> reuseDuration() const;

    std::optional<Date> evaluatedAt() const;
    std::set<std::string> accounts() const;
    bool isInvalidated() const;
    // Ends the context: the owner key is wiped and no read accepts it again.
    void invalidate();

  private:
    friend class OwnerKeyring;
    friend class Keychain;

    void arm(SecureBytes ownerKey, std::set<std::string> accounts);
    // A copy of the owner key when the context still covers `account`.
    std::optional<SecureBytes> ownerKeyFor(const std::string& account);

    std::shared_ptr<const Clock> clock_;
    mutable std::mutex mutex_;
    std::string reason_;
    std::chrono::duration<double> reuseDuration_{0};
    std::optional<Date> evaluatedAt_;
    MonotonicTime evaluatedAtMonotonic_{};
    std::set<std::string> accounts_;
    SecureBytes ownerKey_;
    bool invalidated_ = false;
};

// The owner key pair and the passphrase that guards it, kept in `owner.key` in
// the keychain root: the public half in the clear (so items can be sealed to it
// without a prompt), the private half sealed under a key derived from the
// passphrase with Argon2id. Changing the passphrase re-seals only this file.
class OwnerKeyring {
  public:
    OwnerKeyring(std::filesystem::path root, std::shared_ptr<OwnerPrompt> prompt,
                 PasswordHashLimits limits = PasswordHashLimits::interactive(),
                 std::shared_ptr<const Clock> clock = nullptr);

    void setPrompt(std::shared_ptr<OwnerPrompt> prompt);
    std::shared_ptr<OwnerPrompt> prompt() const;

    bool hasPassphrase() const;
    // False until a passphrase is set, and while no prompt can reach the owner.
    bool canAuthenticateOwner() const;

    // Creates the owner key and guards it with the passphrase. `duplicateItem`
    // when a passphrase is set already; `param` for an empty passphrase.
    KeychainStatus setPassphrase(ByteView passphrase);
    // Re-seals the owner key under a new passphrase. `authFailed` for a wrong
    // current passphrase, which changes nothing.
    KeychainStatus changePassphrase(ByteView current, ByteView replacement);

    // Asks the owner through the prompt with `reason`; on success arms the
    // context for `accounts`. `notAvailable` without a passphrase,
    // `interactionNotAllowed` without a prompt, `userCanceled`, `authFailed`.
    KeychainStatus evaluate(AuthenticationContext& context, const std::string& reason,
                            std::set<std::string> accounts);

    // The owner's public key; absent when no passphrase is set or owner.key is
    // unreadable (`status` says which).
    KeychainResult<Bytes> publicKey() const;
    // The private owner key for a read of `account`: from the context when it
    // covers the account, otherwise by asking the owner now.
    KeychainResult<SecureBytes> privateKeyForRead(AuthenticationContext* context,
                                                  const std::string& account);

  private:
    KeychainResult<SecureBytes> askAndUnwrap(const std::string& reason);
    KeychainResult<SecureBytes> unwrap(ByteView passphrase) const;
    KeychainStatus writeOwnerFile(ByteView passphrase, ByteView publicKey, ByteView privateKey);

    std::filesystem::path root_;
    PasswordHashLimits limits_;
    std::shared_ptr<const Clock> clock_;
    mutable std::mutex mutex_;
    std::shared_ptr<OwnerPrompt> prompt_;
};

}  // namespace quorvane::platform
