#pragma once

// What the keychain's client and the broker service's keychain endpoint say to each
// other over LocalIPC. Internal to the platform layer.
//
// A call's header value is a JSON object naming the item ("group", absent or null for
// the implicit group, "service", "account") and the call's own fields; its body is the
// value, the passphrase or the service's handle, always as a sensitive document. A
// reply's header value is {"status": <KeychainStatus code>, "message": <text>} with the
// call's own fields; a value or a handle comes back as a sensitive body, never in the
// header.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane::platform::keychain_wire {

// The item calls.
inline constexpr std::string_view addMethod = "keychain.add";
inline constexpr std::string_view readMethod = "keychain.read";
inline constexpr std::string_view updateMethod = "keychain.update";
inline constexpr std::string_view removeMethod = "keychain.remove";
inline constexpr std::string_view attributesMethod = "keychain.attributes";
// Another label and generic attribute for an item, its value untouched.
inline constexpr std::string_view renameMethod = "keychain.rename";
// The owner keyring's calls.
inline constexpr std::string_view hasPassphraseMethod = "keyring.hasPassphrase";
inline constexpr std::string_view publicKeyMethod = "keyring.publicKey";
inline constexpr std::string_view setPassphraseMethod = "keyring.setPassphrase";
inline constexpr std::string_view changePassphraseMethod = "keyring.changePassphrase";
inline constexpr std::string_view authenticateMethod = "keyring.authenticate";
// How many wrong passphrases were typed since the last unlock and how long until the next
// is checked: {"failed": <count>, "retryAfter": <seconds>}.
inline constexpr std::string_view attemptsMethod = "keyring.attempts";

// The owner's one queue of prompts (OwnerPromptQueue), for the prompts a process shows of
// its own accord: "prompts.await" waits for the connection's turn and answers it with
// the turn's fields beside the status, or `userCanceled` when refused; "prompts.end"
// {"turn": <number>} ends it (so does the end of the connection; an "approved" beside it
// keeps nothing: the service keeps a turn only for what it asked itself). While a turn is
// held the endpoint calls "prompts.waiting" {"turn", "waiting"} on the connection each time
// the count of requests waiting behind it changes, and "prompts.lapsed" {"turn"} once if
// the turn lapses first: its prompt is to go.
inline constexpr std::string_view awaitTurnMethod = "prompts.await";
inline constexpr std::string_view endTurnMethod = "prompts.end";
inline constexpr std::string_view waitingMethod = "prompts.waiting";
// What waits in that queue, for the window to list: "prompts.list" {"wait": <milliseconds>},
// with the list the caller saw as its document (encodeWaitingList, as JSON text), answers
// with the list as its document once it differs from the one seen or after at most "wait";
// at once without a document. "prompts.bringForward" {"id"} asks
// the queue to have the prompt on screen brought to the front, answering `itemNotFound` when
// none is there by that id; the endpoint then calls "prompts.raise" {"turn"} on the
// connection whose turn it is, whose process raises its prompt of that turn.
inline constexpr std::string_view listMethod = "prompts.list";
inline constexpr std::string_view bringForwardMethod = "prompts.bringForward";
inline constexpr std::string_view raiseMethod = "prompts.raise";
// Who stands: "prompts.standing" answers, beside the status, the fields of
// encodePromptStandingNow (which process the service counts as the window, and which holds
// the owner's prompt turn). It claims nothing: any process of the owner's may ask it.
inline constexpr std::string_view standingMethod = "prompts.standing";
// The longest a list call waits for a change.
inline constexpr std::chrono::seconds longestListWait{30};
inline constexpr std::string_view lapsedMethod = "prompts.lapsed";
// A turn's fields are written by encodePromptTurn (OwnerPromptQueue.hpp).

// What a read's body is: the handle of an earlier authentication on this connection, or
// the passphrase the client's prompt collected. A read without one opens no
// owner-presence item and answers `ownerNeeded` for it.
inline constexpr std::string_view proofField = "proof";
inline constexpr std::string_view handleProof = "handle";
inline constexpr std::string_view passphraseProof = "passphrase";
// Set on the reply to a read that needs the owner: the client asks its owner and reads
// again with the passphrase.
inline constexpr std::string_view ownerNeededField = "ownerNeeded";
// A write (add, update, remove) and an attribute read always need one of the two proofs.
// The body of an add or an update is the proof followed by the value, and this field says
// how many bytes of it are the proof; the body of a remove or an attribute read is the
// proof alone.
inline constexpr std::string_view proofLengthField = "proofLength";
// Set on the reply that refuses a connection its last passphrase: it made too many wrong
// ones, and the service ends it at its next call. The client opens a new one.
inline constexpr std::string_view cutOffField = "cutOff";

// The bytes of a handle the service gives for one authentication.
inline constexpr std::size_t handleBytes = 32;

nlohmann::json encodeKey(const KeychainItemKey& key);
// Absent for a value that does not name an item.
std::optional<KeychainItemKey> decodeKey(const nlohmann::json& value);

// A reply's value with `status` and, when there is one, `message`.
nlohmann::json reply(KeychainStatus status, const std::string& message = {});
// The status a reply names; absent when it names none this keychain knows.
std::optional<KeychainStatus> decodeStatus(const nlohmann::json& value);
// The reply's message; empty without one.
std::string decodeMessage(const nlohmann::json& value);

// Keychain dates cross as microseconds since the epoch.
std::int64_t encodeDate(Date date);
Date decodeDate(std::int64_t microseconds);

}  // namespace quorvane::platform::keychain_wire
