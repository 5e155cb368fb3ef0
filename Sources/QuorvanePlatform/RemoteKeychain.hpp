#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/OwnerPromptQueue.hpp"

namespace quorvane::platform {

class AuthenticationContext;
class OwnerPrompt;

// The keychain of a process that is a client of the broker service: every item call and
// every call of the owner keyring goes over one connection to the service's keychain
// endpoint, opened on first use and opened again once it has ended. The answers are the
// file keychain's, statuses and messages alike; a service that cannot be reached answers
// `io` (and no passphrase).
//
// The owner is asked here, with this process's prompt, and the passphrase goes to the
// service, which checks it against owner.key; the owner key never comes back. An
// authentication leaves the service's handle in the context, bound to the connection it
// was made on: a read with that context sends the handle on that connection, and once the
// connection or the window is gone the owner is asked again.
class RemoteKeychain {
  public:
    // How long one call may take: the service may wait for another process's lock file,
    // or derive the key of a passphrase.
    static constexpr std::chrono::seconds callTimeLimit{120};
    static constexpr std::string_view unreachableMessage =
        "The keychain of the Quorvane broker service could not be reached.";

    // What a connection to the endpoint must allow; connectors use these limits.
    static LocalIPCConnection::Limits limits();

    explicit RemoteKeychain(Keychain::Connector connector);
    // Ends the connection.
    ~RemoteKeychain();
    RemoteKeychain(const RemoteKeychain&) = delete;
    RemoteKeychain& operator=(const RemoteKeychain&) = delete;

    // Writes and attribute reads carry the owner's proof: `context`'s handle while it is
    // within its window on an open connection, or else the handle of an authentication
    // made now through `prompt`, which then arms `context` when there is one.
    KeychainStatus add(const KeychainItemKey& key, ByteView value, KeychainAccess access,
                       const std::string& label, AuthenticationContext* context,
                       OwnerPrompt& prompt, const std::string& generic = {});
    // An owner-presence item is opened at the service with the context's handle when it
    // still covers the account, or else with the passphrase `prompt` collects now.
    KeychainResult<SecureBytes> read(const KeychainItemKey& key, AuthenticationContext* context,
                                     OwnerPrompt& prompt);
    KeychainStatus update(const KeychainItemKey& key, ByteView value,
                          AuthenticationContext* context, OwnerPrompt& prompt);
    KeychainStatus remove(const KeychainItemKey& key, AuthenticationContext* context,
                          OwnerPrompt& prompt);
    KeychainStatus rename(const KeychainItemKey& key, const std::string& label,
                          const std::string& generic, const std::optional<std::string>& onlyWhile,
                          AuthenticationContext* context, OwnerPrompt& prompt);
    KeychainResult<KeychainItemAttributes> attributes(const KeychainItemKey& key,
                                                      AuthenticationContext* context,
                                                      OwnerPrompt& prompt);

    // What the owner is asked with when a write's caller gives no reason of its own.
    static constexpr std::string_view addReason = "Quorvane wants to save a protected value.";
    static constexpr std::string_view updateReason =
        "Quorvane wants to replace a protected value.";
    static constexpr std::string_view removeReason = "Quorvane wants to delete a protected value.";
    static constexpr std::string_view renameReason = "Quorvane wants to rename a protected value.";
    static constexpr std::string_view attributesReason =
        "Quorvane wants to look up a protected item.";

    bool hasPassphrase();
    KeychainResult<Bytes> publicKey();
    // The service's count of wrong passphrases and its wait; none when it cannot say.
    OwnerKeyring::Attempts passphraseAttempts();
    KeychainStatus setPassphrase(ByteView passphrase);
    KeychainStatus changePassphrase(ByteView current, ByteView replacement);
    // Asks the owner through `prompt` and has the service check the passphrase; on
    // success `context` holds the service's handle for `accounts`.
    KeychainStatus evaluate(AuthenticationContext& context, const std::string& reason,
                            std::set<std::string> accounts, OwnerPrompt& prompt);

    // Waits for this process's turn of the owner's prompts at the service, until
    // `deadline` or `cancellation`; none when refused or unreachable. The turn is told each
    // change of the count waiting behind it, and ends on the connection it was given on.
    std::optional<HeldPromptTurn> takePromptTurn(
        std::chrono::steady_clock::time_point deadline,
        const std::shared_ptr<IPCCancellation>& cancellation);
    // What waits in that queue once it differs from `seen`, or when `deadline` or
    // `cancellation` comes; none when the service cannot be reached or answers no list.
    std::optional<WaitingList> waitingPrompts(
        const WaitingList& seen, std::chrono::steady_clock::time_point deadline,
        const std::shared_ptr<IPCCancellation>& cancellation);
    // Asks the service to have prompt `id` brought to the front.
    bool bringPromptForward(std::uint64_t id);
    // Who the service counts as the window and whose prompt is on screen; none when it cannot
    // be reached within `within` or does not tell it (a service of an earlier build).
    std::optional<PromptStandingNow> promptStanding(
        std::chrono::milliseconds within = std::chrono::seconds(3));

  private:
    struct Reply {
        KeychainStatus status = KeychainStatus::io;
        std::string message;
        nlohmann::json value;
        std::optional<IPCBody> body;
    };

    // The open connection, made when there is none.
    std::shared_ptr<LocalIPCConnection> connection();
    // The handle a write goes with (see add); absent with `failure` set when the owner
    // gave none.
    std::optional<AuthenticationContext::RemoteHandle> writeProof(AuthenticationContext* context,
                                                                  std::string_view reason,
                                                                  OwnerPrompt& prompt,
                                                                  KeychainStatus& failure);
    // A write or attribute read with the owner's proof, `value` after it in the body.
    Reply callWithProof(std::string_view method, nlohmann::json request,
                        std::optional<ByteView> value, AuthenticationContext* context,
                        std::string_view reason, OwnerPrompt& prompt);
    // One call on `on` (the shared connection when null); `used` gets the connection it
    // went on.
    Reply call(std::string_view method, const nlohmann::json& value, std::optional<ByteView> body,
               std::shared_ptr<LocalIPCConnection> on = nullptr,
               std::shared_ptr<LocalIPCConnection>* used = nullptr);

    const Keychain::Connector connector_;
    // Held while a connection is made, which may mean starting the service.
    std::mutex connectMutex_;
    std::mutex mutex_;
    std::shared_ptr<LocalIPCConnection> connection_;
    // Shared with the connections' handlers, which may outlive this keychain a moment.
    const std::shared_ptr<PromptWaitingBoard> counts_ = std::make_shared<PromptWaitingBoard>();
};

}  // namespace quorvane::platform
