#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/OwnerPromptQueue.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"

namespace quorvane::platform {

class AuthenticationContext;
class IPCCancellation;
class KeychainEndpoint;
class LocalIPCConnection;
class OwnerKeyring;
class OwnerPrompt;
class RemoteKeychain;

// The statuses the keychain answers with, numbered as callers print them.
enum class KeychainStatus : std::int32_t {
    success = 0,
    userCanceled = -128,
    param = -50,
    io = -36,
    authFailed = -25293,
    duplicateItem = -25299,
    itemNotFound = -25300,
    notAvailable = -25291,
    interactionNotAllowed = -25308,
    decode = -26275,
    // The owner's passphrase prompt stayed up until its time ran out, unanswered. A status of
    // this build's own, outside the numbers the keychain itself answers with.
    timedOut = -25330,
    // The one the passphrase prompt was asked for stopped waiting before anyone answered it.
    // Also this build's own.
    callerLeft = -25331,
    // The passphrase prompt was shown, gave way to other requests' prompts unanswered, and its
    // time ran out while it waited for its turn again. Also this build's own.
    timedOutAfterGivingWay = -25332,
};

inline std::int32_t statusCode(KeychainStatus status) {
    return static_cast<std::int32_t>(status);
}

// Who may read an item. `afterFirstUnlock` items are sealed under the device key
// and read without a prompt; `ownerPresence` items are sealed to the owner key,
// whose private half only the owner's passphrase unwraps. Adding either kind
// needs no prompt; reading an owner-presence item needs the owner.
enum class KeychainAccess : std::uint8_t {
    afterFirstUnlock = 1,
    ownerPresence = 2,
};

// An item is named by its access group (absent: the implicit group), service and
// account. Access groups are separate directories, so one group never sees
// another's items.
struct KeychainItemKey {
    std::optional<std::string> accessGroup;
    std::string service;
    std::string account;
};

struct KeychainItemAttributes {
    KeychainAccess access = KeychainAccess::afterFirstUnlock;
    std::string label;
    // What the saver keeps beside the label, as text of its own (as the keychain's generic
    // attribute): empty for an item written without one, as every item of an earlier build.
    std::string generic;
    Date created{};
    Date modified{};
};

template <typename T>
struct KeychainResult {
    KeychainStatus status = KeychainStatus::success;
    std::optional<T> value;
    // Why a failure happened, as a sentence for the owner, where the keychain
    // knows more than its status says (a refused directory, a damaged or altered
    // file). Empty on success and for plain outcomes such as "not found". Never
    // holds a secret.
    std::string message = {};
    bool ok() const { return status == KeychainStatus::success; }
};

// Generic-password items on disk (see the Keychain.cpp header comment for the
// layout). Every write takes the group's lock file, so racing adds from several
// processes resolve to exactly one winner.
//
// The root and each group directory are opened without following links and only
// when they belong to the effective user; any group or other permissions on them
// are taken off. A refused directory answers `io` (with the reason in a result's
// message). Key and item files are always written 0600. The keychain holds no
// mutex: its only waits are for the lock files of other writers.
//
// Only the broker service opens the files. Every other process's keychain is a
// remote one: each call goes to the service's keychain endpoint (see
// KeychainEndpoint and RemoteKeychain) with the same answers, and its owner
// keyring asks the owner with this process's prompt but leaves the passphrase's
// check, and the owner key, to the service.
class Keychain {
  public:
    // Opens a connection to the broker service's keychain endpoint, not yet
    // started; null (or a LocalIPCError) when none can be had.
    using Connector = std::function<std::shared_ptr<LocalIPCConnection>()>;

    // `root` holds the device key, the wrapped owner key and one directory per
    // access group. `keyring` unwraps owner-presence items and asks for the
    // passphrase when a read brings no usable authentication.
    Keychain(std::filesystem::path root, std::shared_ptr<OwnerKeyring> keyring,
             std::shared_ptr<const Clock> clock = nullptr);
    // The broker service's keychain, reached through `connector`; `prompt` asks
    // the owner for the passphrase a read or an authentication needs.
    Keychain(Connector connector, std::shared_ptr<OwnerPrompt> prompt,
             std::shared_ptr<const Clock> clock = nullptr);

    // The process's keychain: $XDG_DATA_HOME/quorvane/keychain (or
    // ~/.local/share/quorvane/keychain); outside production builds the
    // QUORVANE_KEYCHAIN_DIRECTORY environment variable moves it. In a client of
    // the broker service, the service's keychain once forwardSystem() said so.
    static std::shared_ptr<Keychain> system();
    static std::filesystem::path defaultRoot();
    // Makes system() the broker service's keychain, reached through `connector`,
    // with the terminal prompt until the mode sets its own. Only before the first
    // call of system(): false, and nothing changes, afterwards.
    static bool forwardSystem(Connector connector);

    // Whether the items are the broker service's, reached over its endpoint.
    bool isRemote() const { return remote_ != nullptr; }

    const std::filesystem::path& root() const { return root_; }
    const std::shared_ptr<OwnerKeyring>& keyring() const { return keyring_; }

    // Writes and attribute reads of a keychain of the broker service's need the owner as
    // a read of a protected value does: `context`'s authentication when it is still
    // within its window on its connection, otherwise the owner is asked now (with the
    // context's reason, or the call's own), and the authentication that answer makes
    // arms `context`, so a run of writes with one context asks once. A keychain of its
    // own files (the service's) writes for whoever holds it and ignores `context`.
    //
    // Adds a new item; `duplicateItem` when one exists already (it stays as it was).
    KeychainStatus add(const KeychainItemKey& key, ByteView value, KeychainAccess access,
                       const std::string& label = {}, AuthenticationContext* context = nullptr,
                       const std::string& generic = {});
    // Reads an item's value. An owner-presence item needs `context`: one that the
    // owner authenticated (and that still covers this account) is used as it is;
    // otherwise the owner is asked now, with the context's reason.
    KeychainResult<SecureBytes> read(const KeychainItemKey& key,
                                     AuthenticationContext* context = nullptr);
    // Replaces the value of an existing item (`itemNotFound` when there is none),
    // keeping its access class, label and creation date.
    KeychainStatus update(const KeychainItemKey& key, ByteView value,
                          AuthenticationContext* context = nullptr);
    // Gives an existing item another label and generic attribute, its value, access class
    // and creation date kept (`itemNotFound` when there is none). With `onlyWhile`, only
    // while the item's generic attribute is still exactly that, checked under the same lock
    // as the write: one named otherwise meanwhile answers `itemNotFound` too, and stays as
    // it is. A write like the others: a remote keychain's goes with the owner's proof.
    KeychainStatus rename(const KeychainItemKey& key, const std::string& label,
                          const std::string& generic, AuthenticationContext* context = nullptr,
                          const std::optional<std::string>& onlyWhile = std::nullopt);
    // Removes the item; an absent item counts as removed.
    KeychainStatus remove(const KeychainItemKey& key, AuthenticationContext* context = nullptr);
    // The item's attributes without its value.
    KeychainResult<KeychainItemAttributes> attributes(const KeychainItemKey& key,
                                                      AuthenticationContext* context = nullptr);

    // The turn of the owner's one queue of prompts that this process waits for before it
    // shows a prompt of its own accord: the broker service's queue for a keychain of the
    // service's, a queue of this process alone for one of its own files (the service's, a
    // broker in this process). None when the queue refuses it or cannot be reached, or
    // when `cancellation` or `deadline` comes first.
    std::optional<HeldPromptTurn> takePromptTurn(
        std::chrono::steady_clock::time_point deadline,
        const std::shared_ptr<IPCCancellation>& cancellation);
    // What waits in that same queue (see OwnerPromptQueue::nextListing), once it differs
    // from `seen` or when `deadline` or `cancellation` comes; none when the service's queue
    // cannot be reached.
    std::optional<WaitingList> waitingPrompts(
        const WaitingList& seen, std::chrono::steady_clock::time_point deadline,
        const std::shared_ptr<IPCCancellation>& cancellation);
    // Asks whoever shows prompt `id` of that queue to bring it to the front; false when it
    // is not on screen or cannot be reached.
    bool bringPromptForward(std::uint64_t id);
    // Who the broker service counts as the window now and whose prompt holds the owner's
    // screen; none for a keychain of this process's own files (no service keeps the queue,
    // so none can say) or where the service cannot be reached or does not tell it.
    std::optional<PromptStandingNow> promptStanding();

  private:
    friend class KeychainEndpoint;

    // Unwraps the private owner key an owner-presence item of `account` needs.
    using OwnerKeyStep = std::function<KeychainResult<SecureBytes>(const std::string& account)>;
    // The read of the files, with the owner key from `ownerKey`.
    KeychainResult<SecureBytes> readFromFiles(const KeychainItemKey& key,
                                              const OwnerKeyStep& ownerKey);

    // Empty for a remote keychain, so nothing of it can open a file by mistake.
    std::filesystem::path root_;
    std::shared_ptr<OwnerKeyring> keyring_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<RemoteKeychain> remote_;
};

}  // namespace quorvane::platform
