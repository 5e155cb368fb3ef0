/*
 * Carries keychain and owner keyring operations to the broker service over a connection opened
 * when first needed and replaced once it has closed. Operations go through call(), most of the
 * writes by way of callWithProof(), which asks the owner only after the service says it needs
 * them. A proof is either a passphrase or a handle that evaluate() obtained for one; a handle
 * travels on the connection it was given on. The prompt queue methods talk to the connection
 * directly, with deadlines of their own, and the service's calls back reach the held turns through
 * counts_.
 */
#include "QuorvanePlatform/RemoteKeychain.hpp"

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"
#include "QuorvanePlatform/KeychainWire.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/ServiceAnswers.hpp"

namespace quorvane::platform {

namespace wire = keychain_wire;

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* unreadableReply =
    "The keychain of the Quorvane broker service answered with something Quorvane cannot read.";
// Shown by read() when there is no context or the context gives no reason; the writes pass reasons
// of their own.
constexpr const char* defaultReason = "Quorvane wants to use a protected item.";

// Strict on purpose: a reply that is no object, or whose field is missing or not a boolean, reads
// as false, so a malformed answer never leads to a passphrase prompt.
bool ownerNeeded(const nlohmann::json& value) {
    if (!value.is_object()) {
        return false;
    }
    auto found = value.find(std::string(wire::ownerNeededField));
    return found != value.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

// Taken from the endpoint itself, so the two ends cannot drift apart.
LocalIPCConnection::Limits RemoteKeychain::limits() {
    return KeychainEndpoint::limits();
}

// Only stores the connector; nothing connects until the first operation.
RemoteKeychain::RemoteKeychain(Keychain::Connector connector) : connector_(std::move(connector)) {}

RemoteKeychain::~RemoteKeychain() {
    std::shared_ptr<LocalIPCConnection> ended;
    {
        std::lock_guard guard(mutex_);
        // Taken out under the lock and closed after it is released, so nothing that close() sets
        // off runs while mutex_ is held.
        ended = std::move(connection_);
    }
    if (ended) {
        ended->close();
    }
}

// Gives the open connection or makes a new one, null when that fails. connectMutex_ is held
// throughout, so of two threads that find none open, one connects and the other then finds what it
// made. mutex_ guards just the pointer and is let go while the connector runs, so a slow connect
// does not hold it. The order is always connectMutex_ first, then mutex_.
std::shared_ptr<LocalIPCConnection> RemoteKeychain::connection() {
    std::lock_guard connecting(connectMutex_);
    {
        std::lock_guard guard(mutex_);
        if (connection_ && connection_->isOpen()) {
            return connection_;
        }
    }
    std::shared_ptr<LocalIPCConnection> made;
    try {
        made = connector_ ? connector_() : nullptr;
    } catch (...) {
        // No service, another user's, a refused directory: nothing to talk to.
        return nullptr;
    }
    if (!made) {
        return nullptr;
    }
    // Comes before start(), since the handler below may run as soon as the connection does and
    // must find counts_ turned to the new sender.
    counts_->newSender();
    // The endpoint calls back only to tell a turn of the owner's prompts how many wait
    // behind it, that it lapsed, or to have this process bring the prompt of a turn it
    // shows to the front; whatever else arrives is answered with nothing.
    made->start([counts = counts_, service = made->peer().pid](IPCIncomingCall& call) {
        // Held until the handler returns; its lifetime is what counts, not its value. The handler
        // captures counts_ and the peer's pid by value rather than this object, so a call that
        // arrives late touches no member of a RemoteKeychain already gone.
        const auto heard = ServiceWatch::shared().hears(service);
        if (!call.value.is_object()) {
            return IPCAnswer{};
        }
        const auto turn = call.value.value("turn", nlohmann::json());
        // A missing turn was read as null above and stops here, as do -1 and "7": no other kind is
        // converted.
        if (!turn.is_number_unsigned()) {
            return IPCAnswer{};
        }
        if (call.method == wire::raiseMethod) {
            ShownPrompts::ofThisProcess().raise(turn.get<std::uint64_t>());
        } else if (call.method == wire::waitingMethod) {
            const auto waiting = call.value.value("waiting", nlohmann::json());
            // The count is capped while still 64 bits wide, so 12000 is passed on as 9999.
            if (waiting.is_number_unsigned()) {
                // Read in no set order, each on a thread of its own: the call's number says
                // which the endpoint sent last.
                counts->update(turn.get<std::uint64_t>(),
                               static_cast<std::size_t>(
                                   std::min<std::uint64_t>(waiting.get<std::uint64_t>(), 9999)),
                               call.id);
            }
        } else if (call.method == wire::lapsedMethod) {
            counts->lapse(turn.get<std::uint64_t>());
        }
        return IPCAnswer{};
    });
    // Stored only once it has started, so no other thread is given a connection that does not read
    // yet.
    std::lock_guard guard(mutex_);
    connection_ = made;
    return made;
}

// Sends one request and waits for its answer, up to callTimeLimit. `on` names the connection a
// handle belongs to; without it the current one is used. `used` gets the connection the request
// went out on, which evaluate() needs in order to tie the new handle to it.
RemoteKeychain::Reply RemoteKeychain::call(std::string_view method, const nlohmann::json& value,
                                           std::optional<ByteView> body,
                                           std::shared_ptr<LocalIPCConnection> on,
                                           std::shared_ptr<LocalIPCConnection>* used) {
    Reply reply;
    // Set first, so each early return below reports an unreachable service unless it says
    // otherwise.
    reply.message = std::string(unreachableMessage);
    // A connection passed in is used even if it has closed meanwhile: a fresh one would not know
    // the handle that goes with it.
    auto connection = on ? std::move(on) : this->connection();
    if (!connection) {
        return reply;
    }
    if (used != nullptr) {
        *used = connection;
    }
    // A stopped or unanswering service is told while the call waits (ServiceWatch).
    const auto watched = ServiceWatch::shared().waits(connection->peer().pid);
    // Every body is a value, a passphrase or a handle: each goes as a sensitive document.
    auto result = connection->call(method, value, body, SteadyClock::now() + callTimeLimit, nullptr,
                                   nullptr, body.has_value());
    if (!result.replied()) {
        return reply;
    }
    auto status = wire::decodeStatus(result.value);
    // An answer came, but without a status that can be read, so the message changes while the
    // status stays as the Reply began.
    if (!status) {
        reply.message = unreadableReply;
        return reply;
    }
    reply.status = *status;
    reply.message = wire::decodeMessage(result.value);
    if (result.value.is_object() && result.value.value(std::string(wire::cutOffField), false)) {
        // Too many wrong passphrases on this connection: the service ends it, and with it
        // every handle given on it; the next call opens a new one.
        connection->close();
    }
    // Moved only now, after the status, the message and the cut-off field have been read from the
    // result.
    reply.value = std::move(result.value);
    reply.body = std::move(result.body);
    return reply;
}

// Finds or obtains a handle that proves the owner for a write. When it returns none, `failure`
// holds the status to report.
std::optional<AuthenticationContext::RemoteHandle> RemoteKeychain::writeProof(
    AuthenticationContext* context, std::string_view reason, OwnerPrompt& prompt,
    KeychainStatus& failure) {
    if (context != nullptr) {
        // Looked up again although callWithProof() found none: another thread may have armed the
        // context while the service was being asked.
        if (auto handle = context->remoteHandleForWrites()) {
            return handle;
        }
        // An invalidated context is refused without a prompt; asking again would bring it back to
        // use.
        if (context->isInvalidated()) {
            failure = KeychainStatus::authFailed;
            return std::nullopt;
        }
    }
    // Nothing live to show for the owner: they are asked now, as an authentication asks,
    // and its handle goes with the write (and stays in the caller's context for the next).
    AuthenticationContext own;
    // Without a caller's context, `own` holds the handle for this one write. The handle is
    // returned by value, so it outlives `own`.
    AuthenticationContext& target = context != nullptr ? *context : own;
    std::string shown = target.localizedReason();
    // The context's own reason wins; the operation's reason fills in only when that is empty.
    if (shown.empty()) {
        shown = std::string(reason);
    }
    failure = evaluate(target, shown, target.accounts(), prompt);
    if (failure != KeychainStatus::success) {
        return std::nullopt;
    }
    target.setLocalizedReason(shown);
    auto handle = target.remoteHandleForWrites();
    // evaluate() succeeded, so `failure` says success at this point; it must be changed, or the
    // caller would report success for a write that was never sent.
    if (!handle) {
        failure = KeychainStatus::authFailed;
    }
    return handle;
}

// Runs a request that may need the owner. With a live handle it goes out once, proof included.
// Without one it goes out bare, and a second time with a proof if the service asks for the owner.
// A reply to the proven request is final: unlike read(), a handle the service turns down does not
// lead to another prompt here.
RemoteKeychain::Reply RemoteKeychain::callWithProof(std::string_view method,
                                                    nlohmann::json request,
                                                    std::optional<ByteView> value,
                                                    AuthenticationContext* context,
                                                    std::string_view reason, OwnerPrompt& prompt) {
    std::optional<AuthenticationContext::RemoteHandle> handle;
    if (context != nullptr) {
        handle = context->remoteHandleForWrites();
    }
    if (!handle) {
        // Asked first with nothing but the item: an item the service never serves, or a
        // service that is not there, is told without troubling the owner.
        Reply asked = call(method, request, std::nullopt);
        // Whatever else the service said, success or refusal, is the outcome and is handed on
        // unchanged.
        if (!ownerNeeded(asked.value)) {
            return asked;
        }
        KeychainStatus failure = KeychainStatus::success;
        handle = writeProof(context, reason, prompt, failure);
        // The owner was not proven, so the operation is not sent; the reply carries the reason as
        // its status and no message.
        if (!handle) {
            Reply refused;
            refused.status = failure;
            refused.message.clear();
            return refused;
        }
    }
    const ByteView proof = handle->handle.view();
    // The body is the handle followed by the value, and proofLength says where one ends: a 32-byte
    // handle and a 5-byte value make 37 bytes with a proofLength of 32. For remove(), rename() and
    // attributes() there is no value and the handle is the whole body.
    SecureBytes body(proof.size() + (value ? value->size() : 0));
    std::copy(proof.begin(), proof.end(), body.data());
    if (value) {
        std::copy(value->begin(), value->end(), body.data() + proof.size());
    }
    request[std::string(wire::proofField)] = wire::handleProof;
    request[std::string(wire::proofLengthField)] = proof.size();
    // Sent on the handle's own connection, which may no longer be the one connection() would give.
    return call(method, request, body.view(), handle->connection);
}

// --- Items ------------------------------------------------------------------------------

KeychainStatus RemoteKeychain::add(const KeychainItemKey& key, ByteView value,
                                   KeychainAccess access, const std::string& label,
                                   AuthenticationContext* context, OwnerPrompt& prompt,
                                   const std::string& generic) {
    auto request = wire::encodeKey(key);
    request["access"] = static_cast<int>(access);
    request["label"] = label;
    // Left out when empty, whereas rename() sends it even then.
    if (!generic.empty()) {
        request["generic"] = generic;
    }
    return callWithProof(wire::addMethod, std::move(request), value, context, addReason, prompt)
        .status;
}

// Reads with a handle when the context has one for this account, else with no proof at all. If the
// service then wants the owner, the passphrase is asked for and the read repeated with it. That
// passphrase serves this one read: the context is not armed, so a later read of such an item asks
// again.
KeychainResult<SecureBytes> RemoteKeychain::read(const KeychainItemKey& key,
                                                 AuthenticationContext* context,
                                                 OwnerPrompt& prompt) {
    auto request = wire::encodeKey(key);
    Reply reply;
    std::optional<AuthenticationContext::RemoteHandle> handle;
    if (context != nullptr) {
        handle = context->remoteHandleFor(key.account);
    }
    if (handle) {
        request[std::string(wire::proofField)] = wire::handleProof;
        // The handle is the whole body, so no proof length goes with it.
        reply = call(wire::readMethod, request, handle->handle.view(), handle->connection);
        request.erase(std::string(wire::proofField));
    } else {
        reply = call(wire::readMethod, request, std::nullopt);
    }
    // Reached after a read with a handle too, when the service did not accept it.
    if (ownerNeeded(reply.value)) {
        // An owner-presence item, and nothing here the service takes for the owner: ask
        // now, as a local read would, and read again with the passphrase.
        if (context != nullptr && context->isInvalidated()) {
            return {KeychainStatus::authFailed, std::nullopt, {}};
        }
        std::string reason = context != nullptr ? context->localizedReason() : std::string();
        auto passphrase =
            askForPassphraseCounted(prompt, reason.empty() ? std::string(defaultReason) : reason,
                                    [this] { return passphraseAttempts(); });
        if (!passphrase.ok()) {
            return {passphrase.status, std::nullopt, {}};
        }
        request[std::string(wire::proofField)] = wire::passphraseProof;
        // Goes on the current connection, not the handle's: a passphrase is not tied to any.
        reply = call(wire::readMethod, request, passphrase.value->view());
        // The service still wants the owner after a passphrase, so the proof failed. read()
        // reports that instead of asking in a loop.
        if (ownerNeeded(reply.value)) {
            return {KeychainStatus::authFailed, std::nullopt, {}};
        }
    }
    KeychainResult<SecureBytes> result;
    result.status = reply.status;
    result.message = std::move(reply.message);
    if (result.ok()) {
        // Success without a body would leave the caller a good status and no value, so it is
        // turned into an io error.
        if (!reply.body) {
            return {KeychainStatus::io, std::nullopt, unreadableReply};
        }
        // From the received secure buffer into the result's; the frame's goes with it.
        result.value = SecureBytes(reply.body->view());
    }
    return result;
}

KeychainStatus RemoteKeychain::update(const KeychainItemKey& key, ByteView value,
                                      AuthenticationContext* context, OwnerPrompt& prompt) {
    return callWithProof(wire::updateMethod, wire::encodeKey(key), value, context, updateReason,
                         prompt)
        .status;
}

KeychainStatus RemoteKeychain::remove(const KeychainItemKey& key, AuthenticationContext* context,
                                      OwnerPrompt& prompt) {
    return callWithProof(wire::removeMethod, wire::encodeKey(key), std::nullopt, context,
                         removeReason, prompt)
        .status;
}

KeychainStatus RemoteKeychain::rename(const KeychainItemKey& key, const std::string& label,
                                      const std::string& generic,
                                      const std::optional<std::string>& onlyWhile,
                                      AuthenticationContext* context, OwnerPrompt& prompt) {
    auto request = wire::encodeKey(key);
    request["label"] = label;
    request["generic"] = generic;
    // An absent condition is left out of the request, while an empty string is sent, so the two
    // stay distinct.
    if (onlyWhile) {
        request["onlyWhile"] = *onlyWhile;
    }
    return callWithProof(wire::renameMethod, std::move(request), std::nullopt, context,
                         renameReason, prompt)
        .status;
}

KeychainResult<KeychainItemAttributes> RemoteKeychain::attributes(const KeychainItemKey& key,
                                                                  AuthenticationContext* context,
                                                                  OwnerPrompt& prompt) {
    auto reply = callWithProof(wire::attributesMethod, wire::encodeKey(key), std::nullopt, context,
                               attributesReason, prompt);
    KeychainResult<KeychainItemAttributes> result;
    result.status = reply.status;
    result.message = std::move(reply.message);
    if (!result.ok()) {
        return result;
    }
    const auto& value = reply.value;
    const auto access = value.value("access", 0);
    // Everything required is checked before anything is used. contains() comes first because
    // operator[] on a constant json needs the key to be there, and `access` must be one of the two
    // known values before it is cast to the enum.
    if (!value.contains("label") || !value["label"].is_string() || !value.contains("created") ||
        !value["created"].is_number_integer() || !value.contains("modified") ||
        !value["modified"].is_number_integer() ||
        (access != static_cast<int>(KeychainAccess::afterFirstUnlock) &&
         access != static_cast<int>(KeychainAccess::ownerPresence))) {
        return {KeychainStatus::io, std::nullopt, unreadableReply};
    }
    KeychainItemAttributes attributes;
    attributes.access = static_cast<KeychainAccess>(access);
    attributes.label = value["label"].get<std::string>();
    // Optional, unlike the fields above: when it is missing or not text, the attributes keep their
    // default.
    if (const auto generic = value.find("generic"); generic != value.end() && generic->is_string()) {
        attributes.generic = generic->get<std::string>();
    }
    attributes.created = wire::decodeDate(value["created"].get<std::int64_t>());
    attributes.modified = wire::decodeDate(value["modified"].get<std::int64_t>());
    result.value = std::move(attributes);
    return result;
}

// --- The owner keyring ------------------------------------------------------------------

bool RemoteKeychain::hasPassphrase() {
    auto reply = call(wire::hasPassphraseMethod, nlohmann::json::object(), std::nullopt);
    // False therefore also stands for a service that could not be reached or refused, not just for
    // a keyring without a passphrase.
    if (reply.status != KeychainStatus::success) {
        return false;
    }
    auto found = reply.value.find("hasPassphrase");
    return found != reply.value.end() && found->is_boolean() && found->get<bool>();
}

KeychainResult<Bytes> RemoteKeychain::publicKey() {
    auto reply = call(wire::publicKeyMethod, nlohmann::json::object(), std::nullopt);
    KeychainResult<Bytes> result;
    result.status = reply.status;
    result.message = std::move(reply.message);
    if (!result.ok()) {
        return result;
    }
    auto found = reply.value.find("publicKey");
    std::optional<Bytes> key;
    if (found != reply.value.end() && found->is_string()) {
        key = crypto::fromHex(found->get<std::string>());
    }
    // A missing field, one that is not text, and text that fromHex() refuses all end here as an io
    // error.
    if (!key) {
        return {KeychainStatus::io, std::nullopt, unreadableReply};
    }
    result.value = std::move(key);
    return result;
}

OwnerKeyring::Attempts RemoteKeychain::passphraseAttempts() {
    OwnerKeyring::Attempts attempts;
    auto reply = call(wire::attemptsMethod, nlohmann::json::object(), std::nullopt);
    // When the service cannot say, the default counts are returned rather than an error, so a
    // prompt can still be shown.
    if (reply.status != KeychainStatus::success || !reply.value.is_object()) {
        return attempts;
    }
    const auto failed = reply.value.value("failed", nlohmann::json());
    const auto retryAfter = reply.value.value("retryAfter", nlohmann::json());
    // Both numbers are taken or neither, so a half-readable answer leaves the defaults whole.
    if (failed.is_number_unsigned() && retryAfter.is_number_unsigned()) {
        attempts.failedSinceUnlock =
            static_cast<std::size_t>(std::min<std::uint64_t>(failed.get<std::uint64_t>(), 1u << 30));
        // Limited twice: to 1 << 30 while still unsigned, so that it fits a signed count of
        // seconds, then to longestAttemptWait, which bounds the sleep in changePassphrase()
        // whatever the service answers.
        attempts.retryAfter = std::min(std::chrono::seconds(std::min<std::uint64_t>(
                                           retryAfter.get<std::uint64_t>(), 1u << 30)),
                                       OwnerKeyring::longestAttemptWait);
    }
    return attempts;
}

KeychainStatus RemoteKeychain::setPassphrase(ByteView passphrase) {
    return call(wire::setPassphraseMethod, nlohmann::json::object(), passphrase).status;
}

KeychainStatus RemoteKeychain::changePassphrase(ByteView current, ByteView replacement) {
    // One sensitive document holds both, the current one first; the header says where
    // it ends.
    SecureBytes both(current.size() + replacement.size());
    std::copy(current.begin(), current.end(), both.data());
    std::copy(replacement.begin(), replacement.end(), both.data() + current.size());
    // Counted in bytes: a current passphrase of 8 and a replacement of 12 make a body of 20 with a
    // currentLength of 8.
    nlohmann::json request = {{"currentLength", current.size()}};
    // The current passphrase is checked as every other is: a wait that runs passes first,
    // so the owner's own change is not refused for coming too soon.
    if (const auto attempts = passphraseAttempts(); attempts.retryAfter.count() > 0) {
        // Blocks the calling thread, for longestAttemptWait at most.
        std::this_thread::sleep_for(attempts.retryAfter);
    }
    return call(wire::changePassphraseMethod, request, both.view()).status;
}

// Trades the owner's passphrase for a handle and arms the context with it. The context is changed
// only in the last step, so a failure on the way leaves it as it was.
KeychainStatus RemoteKeychain::evaluate(AuthenticationContext& context, const std::string& reason,
                                        std::set<std::string> accounts, OwnerPrompt& prompt) {
    // A missing, damaged or altered owner.key is refused before the owner is asked, as
    // the service's own keyring would: no passphrase could unlock it.
    auto owner = publicKey();
    if (!owner.ok()) {
        return owner.status;
    }
    auto passphrase =
        askForPassphraseCounted(prompt, reason, [this] { return passphraseAttempts(); });
    if (!passphrase.ok()) {
        return passphrase.status;
    }
    // Copies the accounts, which are moved into the context further down so that it records the
    // same set the handle was asked for.
    nlohmann::json request = {{"accounts", accounts}};
    std::shared_ptr<LocalIPCConnection> used;
    auto reply = call(wire::authenticateMethod, request, passphrase.value->view(), nullptr, &used);
    if (reply.status != KeychainStatus::success) {
        return reply.status;
    }
    // A handle of any other length is not one the service gives; it is refused here rather than
    // failing at its first use.
    if (!reply.body || reply.body->size() != wire::handleBytes) {
        return KeychainStatus::io;
    }
    // The connection the reply came on is stored beside the handle, and later calls that show the
    // handle go out on it.
    context.armRemote(std::move(used), SecureBytes(reply.body->view()), std::move(accounts));
    return KeychainStatus::success;
}

// --- The owner's prompts -----------------------------------------------------------------------

std::optional<HeldPromptTurn> RemoteKeychain::takePromptTurn(
    SteadyClock::time_point deadline, const std::shared_ptr<IPCCancellation>& cancellation) {
    auto connection = this->connection();
    if (!connection) {
        return std::nullopt;
    }
    // Waits in the service until the turn comes, the deadline passes or `cancellation` ends it. It
    // bypasses call(), whose fixed time limit and lack of cancellation do not suit a wait this
    // long.
    auto result = connection->call(wire::awaitTurnMethod, nlohmann::json::object(), std::nullopt,
                                   deadline, nullptr, cancellation);
    if (!result.replied() || wire::decodeStatus(result.value) != KeychainStatus::success) {
        return std::nullopt;
    }
    PromptTurn turn = decodePromptTurn(result.value);
    if (!turn.given()) {
        return std::nullopt;
    }
    auto lapse = std::make_shared<PromptLapse>();
    // Registered before the turn is handed out, so that the service's later calls about this
    // number find its waiting count and its lapse.
    counts_->add(turn, lapse);
    // Copied out first, because the turn is moved away in the same expression that builds the
    // closure.
    const std::uint64_t number = turn.number;
    // Weak, so that a turn still held does not keep an ended connection alive.
    std::weak_ptr<LocalIPCConnection> given = connection;
    // The service keeps no turn on this process's word: the turn ends as an answer alone.
    return HeldPromptTurn(
        std::move(turn),
        [given, number](bool) {
            // A connection that ended took its turn with it.
            if (auto open = given.lock()) {
                (void)open->call(wire::endTurnMethod, nlohmann::json{{"turn", number}},
                                 std::nullopt, SteadyClock::now() + std::chrono::seconds(10));
            }
        },
        std::move(lapse));
}

std::optional<WaitingList> RemoteKeychain::waitingPrompts(
    const WaitingList& seen, SteadyClock::time_point deadline,
    const std::shared_ptr<IPCCancellation>& cancellation) {
    auto connection = this->connection();
    if (!connection) {
        return std::nullopt;
    }
    // A deadline already past gives a wait of 0, which asks for the list at once; one farther off
    // than longestListWait waits only that long, so the call may return well before its deadline.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::clamp<SteadyClock::duration>(deadline - SteadyClock::now(), SteadyClock::duration::zero(),
                                          wire::longestListWait));
    // A named string, since the request takes its body as a view and the text must last until the
    // call returns.
    const std::string seenText = encodeWaitingList(seen).dump();
    // The window keeps one such read waiting: a service stopped meanwhile is told, and one
    // that answers nothing for longer than the read waits.
    const auto watched = ServiceWatch::shared().waits(connection->peer().pid, wait);
    // A moment more than the service waits, for its answer to come.
    auto result = connection->call(wire::listMethod, nlohmann::json{{"wait", wait.count()}},
                                   asBytes(seenText),
                                   SteadyClock::now() + wait + std::chrono::seconds(5), nullptr,
                                   cancellation);
    if (!result.replied() || wire::decodeStatus(result.value) != KeychainStatus::success) {
        return std::nullopt;
    }
    const auto text = bodyText(result.body);
    // No body, text that is not JSON, and JSON that is no waiting list all give nothing, the same
    // as no answer.
    const auto list = text ? parseJSON(*text) : std::nullopt;
    return list ? decodeWaitingList(*list) : std::nullopt;
}

std::optional<PromptStandingNow> RemoteKeychain::promptStanding(std::chrono::milliseconds within) {
    auto connection = this->connection();
    if (!connection) {
        return std::nullopt;
    }
    // A start waits on this before anything shows: a service that does not answer soon is
    // one that cannot say.
    auto result = connection->call(wire::standingMethod, nlohmann::json::object(), std::nullopt,
                                   SteadyClock::now() + within, nullptr, nullptr);
    // Absent means the service could not say, which is not the same as an answer that nobody
    // stands there.
    if (!result.replied() || wire::decodeStatus(result.value) != KeychainStatus::success) {
        return std::nullopt;
    }
    return decodePromptStandingNow(result.value);
}

bool RemoteKeychain::bringPromptForward(std::uint64_t id) {
    // False covers a refusal and a service that did not answer alike.
    return call(wire::bringForwardMethod, nlohmann::json{{"id", id}}, std::nullopt).status ==
           KeychainStatus::success;
}

}  // namespace quorvane::platform
