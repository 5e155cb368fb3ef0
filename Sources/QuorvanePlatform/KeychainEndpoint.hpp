#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerPromptQueue.hpp"
#include "QuorvanePlatform/PromptStanding.hpp"

namespace quorvane::platform {

// The broker service's keychain, served over LocalIPC to the other processes of its user
// (RemoteKeychain is the client): every item call and every call of the owner keyring,
// on a socket of its own beside the broker's. Only the service opens the files. It also
// gives the turns of the owner's one queue of prompts to the processes that show a prompt
// of their own (a command-line run's approval, a passphrase a process asks itself).
//
// What it never does: serve an item its rule keeps to the service's own brokers (the
// broker-only items: a call for one answers `authFailed` with refusedItemMessage, and
// touches nothing), send the owner key, or take a value or a passphrase other than as a
// sensitive document. An owner-presence item is opened here with the passphrase the
// client's prompt collected, or with the handle of an earlier authentication, which is
// honoured only on the connection it was given on and only for its accounts and its
// unlock window; a connection's handles go when it ends. Every write (add, update,
// remove, rename) and every attribute read needs the owner likewise, whatever the item's class:
// the passphrase, or a handle live on the connection (for any account: a write needs the
// owner, not an account); without one it answers `ownerNeeded` and changes nothing, so a
// process of the owner's user cannot replace, plant or delete a credential. Passphrase
// derivations run one at a time, so many clients at once cannot make the service derive
// without bound; the keyring counts wrong passphrases and makes them wait (see
// OwnerKeyring::passphraseAttempts), and a connection that had
// maximumRefusedPassphrasesPerConnection refused is told so and ended at its next call.
//
// Frames and connections are bounded as the broker's are: limits() for each connection,
// at most maximumConnections open at once (a full LocalIPCListener makes room from a
// connection that idles, then from one that only waits for a turn, the window's last; the
// next is closed unanswered only while every one is in use), every call on a worker of one
// bounded pool.
//
// Who asks for a turn, and who may read what waits, is the service's to say, from what it
// knows of the caller's process by its connections (Options::standing): the window reads
// every request the service asked, and the processes that claim a place beside it; any
// other process reads only its own prompts, nothing of another client's. A list call tells
// the service that its process follows the queue, as the window does. The window's
// connections make room for a newcomer only when no other can.
class KeychainEndpoint {
  public:
    static constexpr std::string_view socketName = "keychain.socket";
    static constexpr std::size_t maximumConnections = 64;
    static constexpr std::size_t workerThreads = 16;
    static constexpr std::size_t workerQueue = 64;
    // Waits for a turn of the owner's prompts at once, and of one process: each holds a
    // worker while it waits, and the rest of the workers stay for the keychain's calls.
    // At the most, one who waits less takes the place of a wait of one who waits more
    // (PromptWaits), which ends unanswered.
    static constexpr std::size_t maximumWaitingTurns = workerThreads - 4;
    static constexpr std::size_t maximumWaitingTurnsPerProcess = 4;
    // Handles one connection may hold; a further authentication drops the oldest.
    static constexpr std::size_t maximumHandlesPerConnection = 8;
    static constexpr std::string_view refusedItemMessage =
        "This keychain item is kept for the Quorvane broker alone and is not served to other "
        "processes.";
    static constexpr std::size_t maximumRefusedPassphrasesPerConnection = 5;
    static constexpr std::string_view cutOffMessage =
        "Too many wrong passphrases came over this connection, so Quorvane ends it.";

    // The frame limits of both ends: a header names one item, a body holds one value.
    static LocalIPCConnection::Limits limits();

    struct Options {
        // True for an item that is never served (the broker-only items); none is refused
        // without it.
        std::function<bool(const KeychainItemKey&)> refused;
        // The clock of the unlock windows; the system's when null.
        std::shared_ptr<const Clock> clock;
        // Told the number of open connections whenever it changes, so that a service
        // does not end while one is open.
        std::function<void(std::size_t open)> connectionsChanged;
        // The owner's queue of prompts, whose turns a connection may wait for before its
        // process shows a prompt of its own; without one every such call is refused.
        std::shared_ptr<OwnerPromptQueue> prompts;
        // Who stands where in that queue, as the service decides it; without it every
        // caller stands with those nobody enrolled.
        std::shared_ptr<PromptStanding> standing;
    };

    // Serves `keychain`, which must keep its own files (std::invalid_argument for a
    // remote one: the service would call itself).
    KeychainEndpoint(std::shared_ptr<Keychain> keychain, Options options);
    // Stops listening and ends every connection; Options::connectionsChanged is not
    // called once it returns, whatever thread a connection ends on.
    ~KeychainEndpoint();
    KeychainEndpoint(const KeychainEndpoint&) = delete;
    KeychainEndpoint& operator=(const KeychainEndpoint&) = delete;

    // Listens on `name` in the opened runtime directory; throws LocalIPCError.
    void listen(const files::Directory& directory,
                const std::string& name = std::string(socketName));
    // Accepts on a socket bound earlier (LocalIPCListener::bind).
    void listen(LocalIPCBoundSocket socket);
    // Removes the socket, so that no new client finds it; connections made go on.
    void stop();
    // Ends every connection as its calls are answered (LocalIPCConnection::drain): the
    // service leaves, and its clients reconnect to the one that follows.
    void drain();
    std::size_t openConnections() const;

  private:
    // Everything a connection's calls use, shared with them, so that a call still running
    // when the endpoint goes finds nothing freed under it.
    struct State;

    static void accept(const std::shared_ptr<State>& state,
                       std::shared_ptr<LocalIPCConnection> connection);
    static void ended(const std::shared_ptr<State>& state, const LocalIPCConnection* connection);
    static IPCAnswer answer(State& state, const LocalIPCConnection* connection,
                            IPCIncomingCall& call);
    static IPCAnswer read(State& state, const LocalIPCConnection* connection,
                          const KeychainItemKey& key, IPCIncomingCall& call);
    static IPCAnswer authenticate(State& state, const LocalIPCConnection* connection,
                                  IPCIncomingCall& call);
    // Waits for the connection's turn of the owner's prompts, which it holds until it ends
    // it or ends; a turn it still held ends first. Its party and its process take their
    // places in the queue's rounds; a turn ended here keeps no next one and counts as no
    // answer, whatever the process says of its prompt, and a connection that only waits
    // yields its room to another process's.
    static IPCAnswer awaitTurn(State& state, const LocalIPCConnection* connection,
                               IPCIncomingCall& call);
    // Lists what waits in the owner's queue of prompts, as the caller may read it, waiting
    // for a change as a wait for a turn waits: bounded with those waits, and yielding its
    // connection's room.
    static IPCAnswer listWaiting(State& state, const LocalIPCConnection* connection,
                                 IPCIncomingCall& call);
    // Has the prompt on screen brought to the front by the process that shows it, when the
    // caller may read it; answers at once.
    static IPCAnswer bringForward(State& state, const LocalIPCConnection* connection,
                                  IPCIncomingCall& call);
    static OwnerPromptQueue::Party partyOf(const State& state,
                                           const LocalIPCConnection& connection);
    static void endTurn(State& state, const LocalIPCConnection* connection,
                        std::optional<std::uint64_t> number);
    // Nothing when the call carries the owner's proof, with `rest` the body after it;
    // otherwise the answer that refuses it.
    static std::optional<IPCAnswer> requireOwner(State& state,
                                                 const LocalIPCConnection* connection,
                                                 IPCIncomingCall& call, ByteView& rest);
    // An item call the owner's proof came with: `value` the body after the proof.
    static IPCAnswer changeItem(State& state, const KeychainItemKey& key,
                                const IPCIncomingCall& call, ByteView value);
    // `answer` to a check of a passphrase that came out as `checked`, counted against the
    // connection when it was refused.
    static IPCAnswer counted(State& state, const LocalIPCConnection* connection,
                             KeychainStatus checked, IPCAnswer answer);
    // Whether a context of a handle still opens anything; wipes it once its window passed.
    static bool usable(AuthenticationContext& context);

    std::shared_ptr<State> state_;
    std::unique_ptr<LocalIPCListener> listener_;
};

}  // namespace quorvane::platform
