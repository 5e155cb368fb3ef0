#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane::platform {

class KeychainEndpoint;
class LocalIPCConnection;
class PromptWithdrawal;
class RemoteKeychain;

// How the running mode asks the owner for the passphrase: a dialog in the
// desktop application, the controlling terminal in command-line modes, a script
// in tests. Implementations block until the owner answers.
class OwnerPrompt {
  public:
    // `timedOut`: the prompt was shown and stayed up until its time ran out, and nobody
    // answered it, which is no one's cancel. `callerLeft`: the one the prompt was asked for
    // stopped waiting (hung up, or gave up on its call) while it was up, before anyone
    // answered: neither the owner's cancel nor a time that ran out. `timedOutAfterGivingWay`:
    // the prompt was shown, nobody answered it, it gave way to other requests' prompts and its
    // time ran out while it waited for its turn again: nobody's answer either.
    enum class Outcome { entered, cancelled, unavailable, timedOut, callerLeft,
                         timedOutAfterGivingWay };
    struct Answer {
        Outcome outcome = Outcome::unavailable;
        SecureBytes passphrase;
    };

    virtual ~OwnerPrompt() = default;
    // Whether this prompt can reach the owner at all right now.
    virtual bool isAvailable() const = 0;
    // Shows `reason` and asks for the passphrase.
    virtual Answer askPassphrase(const std::string& reason) = 0;
    // Asks on behalf of a caller that may stop waiting (the broker service, for a call
    // that ends meanwhile): once `withdrawal` is withdrawn the prompt should close, and
    // whatever it answers then is dropped. A prompt that cannot close early keeps this
    // default, which asks as askPassphrase does.
    virtual Answer askPassphraseUntilWithdrawn(const std::string& reason,
                                               const PromptWithdrawal& withdrawal);
};

// The owner action a passphrase prompt asked on this thread belongs to, named by the
// token the action was given, while one is in scope. Whoever asks sets it only when the
// prompt tells the owner nothing but what that action itself wrote (a verification of the
// value the owner just saved), so that the passphrase typed once for the action may
// answer it; a prompt that tells anything else is asked with none in scope and goes to the
// owner. It travels with the prompt from the broker service to the window, which sets it
// again while its prompt asks. Scopes nest; the innermost counts.
class PromptForOwnerAction {
  public:
    explicit PromptForOwnerAction(std::string token);
    ~PromptForOwnerAction();
    PromptForOwnerAction(const PromptForOwnerAction&) = delete;
    PromptForOwnerAction& operator=(const PromptForOwnerAction&) = delete;

    // The token in scope on this thread; none outside every scope.
    static std::optional<std::string> current();

  private:
    std::optional<std::string> outer_;
};

// Asks `prompt` for the passphrase, as every keychain that unlocks with it does: the
// passphrase, or the status of an answer that is none (interactionNotAllowed when the
// owner cannot be reached, userCanceled when they cancelled, timedOut when nobody answered
// before the prompt's time ran out, timedOutAfterGivingWay when that time ran out while the
// prompt, shown before, waited behind other requests' prompts, callerLeft when the one it was
// asked for stopped waiting first).
KeychainResult<SecureBytes> askForPassphrase(OwnerPrompt& prompt, const std::string& reason);

// Reads the passphrase from the controlling terminal with echo off. Unavailable
// when the process has no controlling terminal. Ctrl-C, Ctrl-D on an empty line
// and Escape cancel. A passphrase longer than `longestPassphrase` bytes is never
// cut short: the prompt says it is too long and answers `cancelled`.
class TerminalOwnerPrompt final : public OwnerPrompt {
  public:
    static constexpr std::size_t longestPassphrase = 1024;
    static constexpr std::string_view tooLongMessage =
        "That passphrase is longer than the 1024 bytes Quorvane accepts, so it was not used.";

    // `terminal` is the device to ask on; another one than the controlling
    // terminal only in tests.
    explicit TerminalOwnerPrompt(std::filesystem::path terminal = "/dev/tty");

    bool isAvailable() const override;
    Answer askPassphrase(const std::string& reason) override;

  private:
    std::filesystem::path terminal_;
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
    // A prompt left up until its time ran out.
    void enqueueTimeOut();
    // A prompt whose caller stopped waiting before anyone answered it.
    void enqueueCallerLeft();
    void setAvailable(bool available);
    std::deque<std::string> reasonsShown() const;
    std::size_t promptCount() const;

    bool isAvailable() const override;
    Answer askPassphrase(const std::string& reason) override;

  private:
    mutable std::mutex mutex_;
    bool available_ = true;
    struct Scripted {
        Outcome outcome;
        std::string passphrase;
    };
    std::deque<Scripted> answers_;
    std::deque<std::string> reasons_;
};

// Argon2id cost of deriving the key that wraps the owner key.
struct PasswordHashLimits {
    std::uint64_t operations = 0;
    std::size_t memoryBytes = 0;
    // The default for new wraps: 3 passes over 256 MiB.
    static PasswordHashLimits moderate();
    static PasswordHashLimits interactive();
    // The cheapest the library allows; for tests only.
    static PasswordHashLimits minimum();
    // The costliest an owner key file may name (8 passes over 1 GiB). A file that
    // asks for more is refused before any derivation, so an altered file cannot
    // make an unlock hang or exhaust memory.
    static PasswordHashLimits largestAccepted();

    // Whether either cost is lower than the other's.
    bool isWeakerThan(const PasswordHashLimits& other) const;
    bool operator==(const PasswordHashLimits&) const = default;
};

// What a successful owner authentication leaves behind (the stand-in for a
// LocalAuthentication context): the time of success, the keychain accounts it
// may unlock, and the unwrapped owner key in guarded memory. For
// `unlockWindow` after success it opens owner-presence items of its accounts
// without asking again; invalidation, or the first use after the window, wipes
// the key. Thread-safe; shared by reference.
//
// In a process whose keychain is the broker service's, the owner key never
// arrives: the context holds the service's handle for the unlock instead, with
// the connection that authenticated, since the service honours a handle only
// on the connection it was given on.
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
    // Ends the context: the owner key (or the service's handle) is wiped and no
    // read accepts it again.
    void invalidate();
    // Whether the unwrapped owner key itself is here; false for a context that
    // holds only the broker service's handle.
    bool holdsOwnerKey() const;

  private:
    friend class OwnerKeyring;
    friend class Keychain;
    friend class KeychainEndpoint;
    friend class RemoteKeychain;

    // The service's handle for an unlock and the connection it was given on.
    struct RemoteHandle {
        std::shared_ptr<LocalIPCConnection> connection;
        SecureBytes handle;
    };

    void arm(SecureBytes ownerKey, std::set<std::string> accounts);
    void armRemote(std::shared_ptr<LocalIPCConnection> connection, SecureBytes handle,
                   std::set<std::string> accounts);
    // Whether the unlock is still within its window; wipes what it holds once it
    // is not. The caller holds the mutex.
    bool withinWindowLocked();
    // A copy of the owner key when the context still covers `account`.
    std::optional<SecureBytes> ownerKeyFor(const std::string& account);
    // The service's handle when the context still covers `account` and its
    // connection is open.
    std::optional<RemoteHandle> remoteHandleFor(const std::string& account);
    // The service's handle while the unlock is within its window and its connection is
    // open, whatever accounts it covers: a write needs the owner, not an account.
    std::optional<RemoteHandle> remoteHandleForWrites();

    std::shared_ptr<const Clock> clock_;
    mutable std::mutex mutex_;
    std::string reason_;
    std::chrono::duration<double> reuseDuration_{0};
    std::optional<Date> evaluatedAt_;
    MonotonicTime evaluatedAtMonotonic_{};
    std::set<std::string> accounts_;
    SecureBytes ownerKey_;
    std::shared_ptr<LocalIPCConnection> remoteConnection_;
    SecureBytes remoteHandle_;
    bool invalidated_ = false;
};

// The owner key pair and the passphrase that guards it, kept in `owner.key` in
// the keychain root: the public half in the clear (so items can be sealed to it
// without a prompt), the private half sealed under a key derived from the
// passphrase with Argon2id. Changing the passphrase re-seals only this file.
//
// Every write of owner.key happens under the root's key lock. An unlock that
// finds the file wrapped under weaker limits than this keyring's re-wraps it
// under them, under that lock. The keyring's mutex guards only its prompt and is
// never held while asking the owner or waiting for the lock.
//
// A keyring made over a RemoteKeychain keeps no file: it asks the owner with its
// own prompt as ever, and hands the passphrase to the broker service, which
// checks it against owner.key there.
class OwnerKeyring {
  public:
    // The fewest characters (Unicode code points) a new passphrase may have.
    static constexpr std::size_t minimumPassphraseLength = 8;

    // `limits` is the cost of new wraps; it must lie between the library's
    // minimum and PasswordHashLimits::largestAccepted() (std::invalid_argument
    // otherwise). Tests pass the minimum to stay fast.
    OwnerKeyring(std::filesystem::path root, std::shared_ptr<OwnerPrompt> prompt,
                 PasswordHashLimits limits = PasswordHashLimits::moderate(),
                 std::shared_ptr<const Clock> clock = nullptr);
    // The broker service's keyring, reached through `remote`.
    OwnerKeyring(std::shared_ptr<RemoteKeychain> remote, std::shared_ptr<OwnerPrompt> prompt,
                 std::shared_ptr<const Clock> clock = nullptr);

    // Why `passphrase` cannot become the owner's passphrase, as a sentence to
    // show; absent when it can.
    static std::optional<std::string> passphraseRefusal(ByteView passphrase);
    const PasswordHashLimits& limits() const { return limits_; }

    void setPrompt(std::shared_ptr<OwnerPrompt> prompt);
    std::shared_ptr<OwnerPrompt> prompt() const;

    bool hasPassphrase() const;
    // False until a passphrase is set, and while no prompt can reach the owner.
    bool canAuthenticateOwner() const;

    // Creates the owner key and guards it with the passphrase. `duplicateItem`
    // when a passphrase is set already; `param` for a passphrase that
    // passphraseRefusal() refuses (too short, empty included).
    KeychainStatus setPassphrase(ByteView passphrase);
    // Re-seals the owner key under a new passphrase. `param` for a replacement
    // that passphraseRefusal() refuses; `authFailed` for a wrong current
    // passphrase. Either changes nothing.
    KeychainStatus changePassphrase(ByteView current, ByteView replacement);

    // Asks the owner through the prompt with `reason`; on success arms the
    // context for `accounts`. `notAvailable` without a passphrase,
    // `interactionNotAllowed` without a prompt, `userCanceled`, `timedOut`,
    // `timedOutAfterGivingWay`, `callerLeft`, `authFailed`.
    KeychainStatus evaluate(AuthenticationContext& context, const std::string& reason,
                            std::set<std::string> accounts);

    // The owner's public key; absent when no passphrase is set or owner.key is
    // unreadable, damaged or names limits beyond largestAccepted() (`status` says
    // which, `message` why). Such a file is refused before anyone is asked.
    KeychainResult<Bytes> publicKey() const;
    // The private owner key for a read of `account`: from the context when it
    // covers the account, otherwise by asking the owner now. A keyring of the
    // broker service's never has it (`authFailed`).
    KeychainResult<SecureBytes> privateKeyForRead(AuthenticationContext* context,
                                                  const std::string& account);

    // Wrong passphrases are counted in the keychain root, so the count survives a
    // restart of whoever checks them, and slow every further try: after the first
    // `freeFailedAttempts` since the last unlock, a passphrase is checked only once
    // `attemptWait` has passed since the last wrong one; one that comes sooner is
    // refused unchecked (`authFailed` with waitSentence), without a derivation. Checks
    // of one keychain run one at a time, each counted before it runs; one whose count
    // cannot be kept is not run (`io`). An unlock resets the count. Prompts tell the
    // owner the count (see promptReason), so a guessing program does not go unnoticed.
    static constexpr std::size_t freeFailedAttempts = 3;
    static constexpr std::chrono::seconds longestAttemptWait{900};
    struct Attempts {
        std::size_t failedSinceUnlock = 0;
        // How long until the next passphrase is checked; zero when it is now.
        std::chrono::seconds retryAfter{0};
    };
    // The wait after `failed` wrong passphrases: none for the free ones, then one
    // second doubling with each, up to longestAttemptWait.
    static std::chrono::seconds attemptWait(std::size_t failed);
    static std::string waitSentence(std::chrono::seconds wait);
    // `reason` with what the owner should know before typing: how many wrong
    // passphrases were typed since the last unlock and, when a wait is running,
    // how long it lasts.
    static std::string promptReason(const std::string& reason, const Attempts& attempts);
    // The count and the wait as they are now (a keyring of the broker service's
    // asks the service).
    Attempts passphraseAttempts() const;

  private:
    friend class KeychainEndpoint;

    KeychainResult<SecureBytes> askAndUnwrap(const std::string& reason);
    // The private owner key, unwrapped with a passphrase the caller brings (the
    // one a client's prompt collected); re-wraps a weaker file as an unlock does.
    // Counted as every check of a passphrase is.
    KeychainResult<SecureBytes> unwrapWithPassphrase(ByteView passphrase);
    // Arms `context` with the owner key a given passphrase unwraps. A refusal's sentence,
    // when the check gave one, goes to `message`.
    KeychainStatus evaluateWithPassphrase(AuthenticationContext& context, ByteView passphrase,
                                          std::set<std::string> accounts,
                                          std::string* message = nullptr);
    void rewrapIfWeaker(ByteView unlockedFile, ByteView passphrase, ByteView privateKey);

    std::shared_ptr<RemoteKeychain> remote_;
    std::filesystem::path root_;
    PasswordHashLimits limits_;
    std::shared_ptr<const Clock> clock_;
    mutable std::mutex mutex_;
    std::shared_ptr<OwnerPrompt> prompt_;
};

// askForPassphrase for a keyring that counts wrong passphrases: the prompt shows
// `reason` as OwnerKeyring::promptReason words it with `attempts()`. A passphrase typed
// before a running wait ends is refused unchecked by the check it goes to.
KeychainResult<SecureBytes> askForPassphraseCounted(
    OwnerPrompt& prompt, const std::string& reason,
    const std::function<OwnerKeyring::Attempts()>& attempts);

}  // namespace quorvane::platform
