#include "QuorvanePlatform/KeychainEndpoint.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/KeychainWire.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/PromptStanding.hpp"
#include "QuorvanePlatform/PromptWaits.hpp"

namespace quorvane::platform {

namespace wire = keychain_wire;

namespace {

using nlohmann::json;

constexpr const char* missingBodyMessage = "The keychain call carries no value.";
constexpr const char* malformedMessage = "The keychain call is malformed.";
constexpr const char* unknownCallMessage = "The Quorvane keychain does not know this call.";

IPCAnswer replyWith(KeychainStatus status, const std::string& message = {}) {
    return IPCAnswer{wire::reply(status, message), std::nullopt};
}

// Only a sensitive body is taken: a value or a passphrase never comes otherwise.
std::optional<ByteView> secretBody(const IPCIncomingCall& call) {
    if (!call.body || !call.body->sensitive()) {
        return std::nullopt;
    }
    return call.body->view();
}

std::string proofOf(const json& value) {
    auto found = value.find(std::string(wire::proofField));
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// What waits in the owner's queue of prompts, as `reader` is to list it, and the processes
// `beside` names to it: at once without what it saw or when it `mayWait` not, else once the
// list differs from that, its wait is over or `ended` answers true.
IPCAnswer waitingPrompts(const OwnerPromptQueue* queue, const PromptStanding* standing,
                         const std::function<OwnerPromptQueue::Reader()>& reader,
                         const IPCIncomingCall& call, bool mayWait,
                         const std::function<bool()>& ended) {
    if (queue == nullptr) {
        return replyWith(KeychainStatus::notAvailable);
    }
    const auto seenText = bodyText(call.body);
    const auto seenValue = seenText ? parseJSON(*seenText) : std::nullopt;
    const json waitValue = call.value.is_object() ? call.value.value("wait", json()) : json();
    const auto seen = seenValue ? decodeWaitingList(*seenValue) : std::nullopt;
    const auto beside = [&] {
        const pid_t process = reader().process;
        return standing != nullptr && process != 0 ? standing->beside(process)
                                                   : std::vector<StandingProcess>{};
    };
    WaitingList list;
    const std::uint64_t changes = standing != nullptr ? standing->changes() : 0;
    list.beside = beside();
    if (seen && mayWait && seen->beside == list.beside) {
        const auto wait = std::min<std::uint64_t>(
            waitValue.is_number_unsigned() ? waitValue.get<std::uint64_t>() : 0,
            std::chrono::duration_cast<std::chrono::milliseconds>(wire::longestListWait).count());
        const auto cancellation = call.cancellation;
        // A claim made or gone meanwhile ends the wait as a change of the prompts does.
        list.prompts = queue->nextListing(
            seen->prompts, reader,
            [cancellation, &ended, standing, changes] {
                return (cancellation && cancellation->cancelled()) || ended() ||
                       (standing != nullptr && standing->changes() != changes);
            },
            std::chrono::steady_clock::now() + std::chrono::milliseconds(wait));
        list.beside = beside();
    } else {
        list.prompts = queue->listing(reader());
    }
    // As a document: a long list does not fit a call's header.
    auto answer = replyWith(KeychainStatus::success);
    answer.body = encodeWaitingList(list).dump();
    return answer;
}

}  // namespace

struct KeychainEndpoint::State {
    struct Handle {
        SecureBytes id;
        std::shared_ptr<AuthenticationContext> context;
    };

    std::shared_ptr<Keychain> keychain;
    Options options;
    std::shared_ptr<WorkerPool> pool = std::make_shared<WorkerPool>(workerThreads, workerQueue);

    // One derivation of a passphrase's key at a time.
    std::mutex derivation;

    // Taken before `mutex` by whatever opens or ends a connection and held until the new
    // count is reported, so the counts reach the service in the order they arose: a stale
    // count reported late could let the service stop while a connection is open, or keep it
    // up for none. The service's handler only records the count and wakes its waiter.
    std::mutex reporting;
    // Set under `reporting` as the endpoint goes: a connection that was ending on its own
    // thread meanwhile reports to nobody afterwards, since whoever heard the counts may be
    // gone with the endpoint.
    bool gone = false;
    mutable std::mutex mutex;
    std::map<const LocalIPCConnection*, std::shared_ptr<LocalIPCConnection>> connections;
    std::map<const LocalIPCConnection*, std::vector<Handle>> handles;
    // Passphrases each connection had refused, and the connections cut off for it.
    std::map<const LocalIPCConnection*, std::size_t> refusedPassphrases;
    // The turn of the owner's prompts each connection holds.
    std::map<const LocalIPCConnection*, std::shared_ptr<OwnerPromptQueue::Turn>> turns;
    // The connections whose turn the owner answered: a passphrase of theirs opened the
    // keyring while they held it. What follows is then another request's prompt.
    std::set<const LocalIPCConnection*> answeredTurns;

    // The owner's passphrase came over `connection` and opened the keyring.
    void ownerAnswered(const LocalIPCConnection* connection) {
        std::lock_guard guard(mutex);
        if (turns.contains(connection)) {
            answeredTurns.insert(connection);
        }
    }
    // The waits for a turn, and for the list of what waits, running now: each holds a
    // worker while it waits.
    PromptWaits waits{maximumWaitingTurns, maximumWaitingTurnsPerProcess};

    // The endpoint's own hold on `connection`, while it is open.
    std::shared_ptr<LocalIPCConnection> openConnection(const LocalIPCConnection* connection) {
        std::lock_guard guard(mutex);
        const auto found = connections.find(connection);
        return found != connections.end() ? found->second : nullptr;
    }

    // Under `reporting`.
    void reportConnections(std::size_t open) const {
        if (options.connectionsChanged && !gone) {
            options.connectionsChanged(open);
        }
    }

    // The context of a handle given on `connection`, dropping those whose window passed.
    std::shared_ptr<AuthenticationContext> handleContext(const LocalIPCConnection* connection,
                                                         ByteView id) {
        std::lock_guard guard(mutex);
        auto found = handles.find(connection);
        if (found == handles.end()) {
            return nullptr;
        }
        std::shared_ptr<AuthenticationContext> match;
        std::erase_if(found->second, [&](Handle& handle) {
            if (!usable(*handle.context)) {
                return true;
            }
            if (!match && crypto::constantTimeEqual(handle.id.view(), id)) {
                match = handle.context;
            }
            return false;
        });
        return match;
    }

    // Every connection's handles whose window has passed go, and their owner keys with
    // them, at the next call of anyone.
    void dropExpired() {
        std::lock_guard guard(mutex);
        for (auto& [connection, kept] : handles) {
            std::erase_if(kept, [](const Handle& handle) { return !usable(*handle.context); });
        }
    }

    // Whether `connection` was cut off for its wrong passphrases.
    bool cutOff(const LocalIPCConnection* connection) const {
        std::lock_guard guard(mutex);
        auto found = refusedPassphrases.find(connection);
        return found != refusedPassphrases.end() &&
               found->second >= maximumRefusedPassphrasesPerConnection;
    }

    // Counts a refused passphrase on `connection`; true once it reaches the cap, when the
    // connection's handles go at once.
    bool refusePassphrase(const LocalIPCConnection* connection) {
        std::vector<Handle> dropped;
        bool reached = false;
        {
            std::lock_guard guard(mutex);
            if (connections.count(connection) == 0) {
                return false;
            }
            reached = ++refusedPassphrases[connection] >= maximumRefusedPassphrasesPerConnection;
            if (reached) {
                if (auto found = handles.find(connection); found != handles.end()) {
                    dropped = std::move(found->second);
                    handles.erase(found);
                }
            }
        }
        for (auto& handle : dropped) {
            handle.context->invalidate();
        }
        return reached;
    }

    void keep(const LocalIPCConnection* connection, Handle handle) {
        std::lock_guard guard(mutex);
        // A connection that ended meanwhile keeps nothing.
        if (connections.count(connection) == 0) {
            return;
        }
        auto& kept = handles[connection];
        std::erase_if(kept, [](const Handle& old) { return !usable(*old.context); });
        if (kept.size() >= maximumHandlesPerConnection) {
            kept.erase(kept.begin());
        }
        kept.push_back(std::move(handle));
    }
};

bool KeychainEndpoint::usable(AuthenticationContext& context) {
    std::lock_guard guard(context.mutex_);
    return context.withinWindowLocked() && !context.ownerKey_.empty();
}

LocalIPCConnection::Limits KeychainEndpoint::limits() {
    LocalIPCConnection::Limits limits;
    // An item's group, service and account, with the call's own fields.
    limits.maximumHeaderBytes = 16'384;
    // The largest value an item may hold, with room to spare: a keychain item file is
    // refused beyond 16 MiB, but no value of this program comes near one.
    limits.maximumBodyBytes = 1u << 20;
    limits.maximumIncomingCalls = 8;
    // The listener turns a connection beyond these away with its sentence.
    limits.maximumConnections = maximumConnections;
    return limits;
}

KeychainEndpoint::KeychainEndpoint(std::shared_ptr<Keychain> keychain, Options options)
    : state_(std::make_shared<State>()) {
    if (!keychain || keychain->isRemote()) {
        throw std::invalid_argument("The keychain endpoint serves a keychain of its own files.");
    }
    if (!options.clock) {
        options.clock = std::shared_ptr<const Clock>(&SystemClock::shared(), [](const Clock*) {});
    }
    state_->keychain = std::move(keychain);
    state_->options = std::move(options);
}

KeychainEndpoint::~KeychainEndpoint() {
    listener_.reset();
    std::map<const LocalIPCConnection*, std::shared_ptr<LocalIPCConnection>> open;
    {
        std::lock_guard guard(state_->mutex);
        open.swap(state_->connections);
        state_->handles.clear();
    }
    for (auto& [key, connection] : open) {
        connection->close();
    }
    // A connection whose other end closed it may be ending on its own thread still, its
    // close having returned at once here: a count it is reporting now reaches its hearer
    // before this returns, and none reaches it after.
    std::lock_guard order(state_->reporting);
    state_->gone = true;
}

void KeychainEndpoint::listen(const files::Directory& directory, const std::string& name) {
    listen(LocalIPCListener::bind(directory, name));
}

void KeychainEndpoint::listen(LocalIPCBoundSocket socket) {
    std::weak_ptr<State> weak = state_;
    listener_ = LocalIPCListener::listen(
        std::move(socket), limits(), state_->pool,
        [weak](std::shared_ptr<LocalIPCConnection> connection) {
            if (auto state = weak.lock()) {
                accept(state, std::move(connection));
            } else {
                connection->close();
            }
        },
        // The window's connections make room only when no other can.
        [weak](const LocalIPCConnection& connection) {
            const auto state = weak.lock();
            return state &&
                   partyOf(*state, connection).kind == OwnerPromptQueue::Party::Kind::window;
        });
}

void KeychainEndpoint::stop() {
    if (listener_) {
        listener_->stop();
    }
}

void KeychainEndpoint::drain() {
    std::vector<std::shared_ptr<LocalIPCConnection>> open;
    {
        std::lock_guard guard(state_->mutex);
        for (auto& [key, connection] : state_->connections) {
            open.push_back(connection);
        }
    }
    for (auto& connection : open) {
        connection->drain();
    }
}

std::size_t KeychainEndpoint::openConnections() const {
    std::lock_guard guard(state_->mutex);
    return state_->connections.size();
}

void KeychainEndpoint::accept(const std::shared_ptr<State>& state,
                              std::shared_ptr<LocalIPCConnection> connection) {
    {
        std::lock_guard order(state->reporting);
        std::size_t open = 0;
        {
            // The listener counts the places (limits()): a connection it admitted has one,
            // whatever this map holds. One that gave its place to this one may still be
            // ending on its own thread, still listed here until its end is heard.
            std::lock_guard guard(state->mutex);
            state->connections.emplace(connection.get(), connection);
            open = state->connections.size();
        }
        state->reportConnections(open);
    }
    const LocalIPCConnection* key = connection.get();
    std::weak_ptr<State> weak = state;
    connection->start(
        [weak, key](IPCIncomingCall& call) {
            auto alive = weak.lock();
            if (!alive) {
                return replyWith(KeychainStatus::io);
            }
            try {
                return answer(*alive, key, call);
            } catch (...) {
                return replyWith(KeychainStatus::io);
            }
        },
        [weak, key] {
            if (auto alive = weak.lock()) {
                ended(alive, key);
            }
        });
}

void KeychainEndpoint::ended(const std::shared_ptr<State>& state,
                             const LocalIPCConnection* connection) {
    std::shared_ptr<LocalIPCConnection> gone;
    std::vector<State::Handle> dropped;
    std::size_t open = 0;
    std::lock_guard order(state->reporting);
    {
        std::lock_guard guard(state->mutex);
        if (auto found = state->connections.find(connection); found != state->connections.end()) {
            gone = std::move(found->second);
            state->connections.erase(found);
        }
        if (auto found = state->handles.find(connection); found != state->handles.end()) {
            dropped = std::move(found->second);
            state->handles.erase(found);
        }
        state->refusedPassphrases.erase(connection);
        open = state->connections.size();
    }
    // Its turn, and the next it kept, go to whoever waits; what it claimed goes.
    endTurn(*state, connection, std::nullopt);
    if (state->options.prompts) {
        state->options.prompts->forgetConnection(connection);
    }
    if (state->options.standing) {
        state->options.standing->forget(connection);
    }
    // The contexts wipe their owner keys as they go.
    for (auto& handle : dropped) {
        handle.context->invalidate();
    }
    state->reportConnections(open);
}

IPCAnswer KeychainEndpoint::answer(State& state, const LocalIPCConnection* connection,
                                   IPCIncomingCall& call) {
    state.dropExpired();
    if (state.cutOff(connection)) {
        // It was told with its last refusal; whatever it sends now ends it.
        if (const auto ending = state.openConnection(connection)) {
            ending->close();
        }
        return replyWith(KeychainStatus::authFailed, std::string(cutOffMessage));
    }
    const auto& method = call.method;
    auto& keychain = *state.keychain;
    auto& keyring = *keychain.keyring();

    if (method == wire::attemptsMethod) {
        const auto attempts = keyring.passphraseAttempts();
        auto answer = replyWith(KeychainStatus::success);
        answer.value["failed"] = attempts.failedSinceUnlock;
        answer.value["retryAfter"] = static_cast<std::uint64_t>(attempts.retryAfter.count());
        return answer;
    }

    if (method == wire::hasPassphraseMethod) {
        auto answer = replyWith(KeychainStatus::success);
        answer.value["hasPassphrase"] = keyring.hasPassphrase();
        return answer;
    }
    if (method == wire::publicKeyMethod) {
        auto key = keyring.publicKey();
        auto answer = replyWith(key.status, key.message);
        if (key.ok()) {
            answer.value["publicKey"] = crypto::hex(*key.value);
        }
        return answer;
    }
    if (method == wire::setPassphraseMethod) {
        auto passphrase = secretBody(call);
        if (!passphrase) {
            return replyWith(KeychainStatus::param, missingBodyMessage);
        }
        std::lock_guard deriving(state.derivation);
        return replyWith(keyring.setPassphrase(*passphrase));
    }
    if (method == wire::changePassphraseMethod) {
        auto both = secretBody(call);
        const auto length =
            call.value.is_object() ? call.value.value("currentLength", json()) : json();
        if (!both || !length.is_number_unsigned() || length.get<std::uint64_t>() > both->size()) {
            return replyWith(KeychainStatus::param, malformedMessage);
        }
        const auto split = static_cast<std::size_t>(length.get<std::uint64_t>());
        KeychainStatus status;
        {
            std::lock_guard deriving(state.derivation);
            status = keyring.changePassphrase(both->subspan(0, split), both->subspan(split));
        }
        return counted(state, connection, status, replyWith(status));
    }
    if (method == wire::authenticateMethod) {
        return authenticate(state, connection, call);
    }
    if (method == wire::awaitTurnMethod) {
        return awaitTurn(state, connection, call);
    }
    if (method == wire::listMethod) {
        return listWaiting(state, connection, call);
    }
    if (method == wire::bringForwardMethod) {
        return bringForward(state, connection, call);
    }
    if (method == wire::standingMethod) {
        // Any process of the owner's may know which process stands as the window, which others
        // claim its place beside it and whose prompt is on screen: what it names are process
        // ids, which the system shows anyway. Asking claims nothing.
        PromptStandingNow standing;
        if (state.options.standing) {
            const auto window = state.options.standing->standingWindow();
            standing.window = window.process;
            standing.windowStarted = window.started;
            for (const auto& beside : state.options.standing->besideTheWindow()) {
                standing.beside.push_back({beside.process, beside.started});
            }
        }
        if (state.options.prompts) {
            standing.turn = state.options.prompts->turnHolder().value_or(0);
        }
        auto answer = replyWith(KeychainStatus::success);
        const json told = encodePromptStandingNow(standing);
        for (const auto& [key, value] : told.items()) {
            answer.value[key] = value;
        }
        return answer;
    }
    if (method == wire::endTurnMethod) {
        const json* number = call.value.is_object() && call.value.contains("turn")
                                 ? &call.value.at("turn")
                                 : nullptr;
        if (number == nullptr || !number->is_number_unsigned()) {
            return replyWith(KeychainStatus::param, malformedMessage);
        }
        // Whatever the process says its owner answered, its turn keeps nothing for it:
        // the service saw no prompt and read no answer.
        endTurn(state, connection, number->get<std::uint64_t>());
        return replyWith(KeychainStatus::success);
    }

    const bool itemCall = method == wire::addMethod || method == wire::readMethod ||
                          method == wire::updateMethod || method == wire::removeMethod ||
                          method == wire::attributesMethod || method == wire::renameMethod;
    if (!itemCall) {
        return replyWith(KeychainStatus::param, unknownCallMessage);
    }
    auto key = wire::decodeKey(call.value);
    if (!key) {
        return replyWith(KeychainStatus::param, malformedMessage);
    }
    if (state.options.refused && state.options.refused(*key)) {
        return replyWith(KeychainStatus::authFailed, std::string(refusedItemMessage));
    }
    if (method == wire::readMethod) {
        return read(state, connection, *key, call);
    }
    // Everything else changes an item or tells of one, and only the owner may.
    ByteView value;
    if (auto refusal = requireOwner(state, connection, call, value)) {
        return std::move(*refusal);
    }
    return changeItem(state, *key, call, value);
}

IPCAnswer KeychainEndpoint::changeItem(State& state, const KeychainItemKey& key,
                                       const IPCIncomingCall& call, ByteView value) {
    const auto& method = call.method;
    auto& keychain = *state.keychain;
    const auto label = call.value.value("label", json(""));
    const auto generic = call.value.value("generic", json(""));
    // A name and what goes with it, never a document: bounded as such.
    constexpr std::size_t longestAttribute = 4096;
    const auto bounded = [&](const json& text) {
        return text.is_string() && text.get_ref<const std::string&>().size() <= longestAttribute;
    };
    if (method == wire::renameMethod) {
        const auto onlyWhile = call.value.value("onlyWhile", json());
        if (!bounded(label) || !bounded(generic) || (!onlyWhile.is_null() && !bounded(onlyWhile))) {
            return replyWith(KeychainStatus::param, malformedMessage);
        }
        return replyWith(keychain.rename(
            key, label.get<std::string>(), generic.get<std::string>(), nullptr,
            onlyWhile.is_null() ? std::nullopt
                                : std::optional<std::string>(onlyWhile.get<std::string>())));
    }
    if (method == wire::addMethod) {
        const auto access = call.value.value("access", json());
        if (!access.is_number_integer() || !bounded(label) || !bounded(generic) ||
            (access.get<int>() != static_cast<int>(KeychainAccess::afterFirstUnlock) &&
             access.get<int>() != static_cast<int>(KeychainAccess::ownerPresence))) {
            return replyWith(KeychainStatus::param, malformedMessage);
        }
        return replyWith(keychain.add(key, value, static_cast<KeychainAccess>(access.get<int>()),
                                      label.get<std::string>(), nullptr,
                                      generic.get<std::string>()));
    }
    if (method == wire::updateMethod) {
        return replyWith(keychain.update(key, value));
    }
    if (method == wire::removeMethod) {
        return replyWith(keychain.remove(key));
    }
    {
        auto attributes = keychain.attributes(key);
        auto answer = replyWith(attributes.status, attributes.message);
        if (attributes.ok()) {
            answer.value["access"] = static_cast<int>(attributes.value->access);
            answer.value["label"] = attributes.value->label;
            if (!attributes.value->generic.empty()) {
                answer.value["generic"] = attributes.value->generic;
            }
            answer.value["created"] = wire::encodeDate(attributes.value->created);
            answer.value["modified"] = wire::encodeDate(attributes.value->modified);
        }
        return answer;
    }
}

std::optional<IPCAnswer> KeychainEndpoint::requireOwner(State& state,
                                                        const LocalIPCConnection* connection,
                                                        IPCIncomingCall& call, ByteView& rest) {
    const std::string proof = proofOf(call.value);
    auto body = secretBody(call);
    const bool carriesValue = call.method == wire::addMethod || call.method == wire::updateMethod;
    if (proof.empty()) {
        // Nothing here stands for the owner: the client asks its owner and calls again,
        // with the value; one that asks first sends none.
        auto answer = replyWith(KeychainStatus::interactionNotAllowed);
        answer.value[std::string(wire::ownerNeededField)] = true;
        return answer;
    }
    const auto length = call.value.value(std::string(wire::proofLengthField), json());
    if (!body || (proof != wire::handleProof && proof != wire::passphraseProof) ||
        (carriesValue && (!length.is_number_unsigned() ||
                          length.get<std::uint64_t>() > body->size()))) {
        return replyWith(KeychainStatus::param, malformedMessage);
    }
    const std::size_t split =
        carriesValue ? static_cast<std::size_t>(length.get<std::uint64_t>()) : body->size();
    const ByteView given = body->subspan(0, split);
    rest = body->subspan(split);
    if (proof == wire::handleProof) {
        if (state.handleContext(connection, given)) {
            return std::nullopt;
        }
        auto answer = replyWith(KeychainStatus::interactionNotAllowed);
        answer.value[std::string(wire::ownerNeededField)] = true;
        return answer;
    }
    KeychainResult<SecureBytes> checked;
    {
        std::lock_guard deriving(state.derivation);
        checked = state.keychain->keyring()->unwrapWithPassphrase(given);
    }
    if (checked.ok()) {
        state.ownerAnswered(connection);
        return std::nullopt;
    }
    return counted(state, connection, checked.status, replyWith(checked.status, checked.message));
}

IPCAnswer KeychainEndpoint::counted(State& state, const LocalIPCConnection* connection,
                                    KeychainStatus checked, IPCAnswer answer) {
    if (checked != KeychainStatus::authFailed) {
        return answer;
    }
    if (state.refusePassphrase(connection)) {
        answer.value["message"] = std::string(cutOffMessage);
        answer.value[std::string(wire::cutOffField)] = true;
    }
    return answer;
}

IPCAnswer KeychainEndpoint::read(State& state, const LocalIPCConnection* connection,
                                 const KeychainItemKey& key, IPCIncomingCall& call) {
    const std::string proof = proofOf(call.value);
    auto body = secretBody(call);
    if (!proof.empty() &&
        (!body || (proof != wire::handleProof && proof != wire::passphraseProof))) {
        return replyWith(KeychainStatus::param, malformedMessage);
    }
    bool needsOwner = false;
    auto ownerKey = [&](const std::string& account) -> KeychainResult<SecureBytes> {
        if (proof == wire::handleProof) {
            if (auto context = state.handleContext(connection, *body)) {
                if (auto found = context->ownerKeyFor(account)) {
                    return {KeychainStatus::success, std::move(*found), {}};
                }
            }
        } else if (proof == wire::passphraseProof) {
            std::lock_guard deriving(state.derivation);
            return state.keychain->keyring()->unwrapWithPassphrase(*body);
        }
        // Nothing here stands for the owner: the client asks its owner, then reads again.
        needsOwner = true;
        return {KeychainStatus::interactionNotAllowed, std::nullopt, {}};
    };
    auto result = state.keychain->readFromFiles(key, ownerKey);
    if (needsOwner) {
        auto answer = replyWith(KeychainStatus::interactionNotAllowed);
        answer.value[std::string(wire::ownerNeededField)] = true;
        return answer;
    }
    auto answer = replyWith(result.status, result.message);
    if (result.ok()) {
        if (proof == wire::passphraseProof) {
            state.ownerAnswered(connection);
        }
        answer.sensitiveBody = std::move(result.value);
        return answer;
    }
    if (proof != wire::passphraseProof) {
        return answer;
    }
    return counted(state, connection, result.status, std::move(answer));
}

IPCAnswer KeychainEndpoint::authenticate(State& state, const LocalIPCConnection* connection,
                                         IPCIncomingCall& call) {
    auto passphrase = secretBody(call);
    const auto listed = call.value.is_object() ? call.value.value("accounts", json()) : json();
    if (!passphrase || !listed.is_array()) {
        return replyWith(KeychainStatus::param, malformedMessage);
    }
    std::set<std::string> accounts;
    for (const auto& account : listed) {
        if (!account.is_string()) {
            return replyWith(KeychainStatus::param, malformedMessage);
        }
        accounts.insert(account.get<std::string>());
    }
    auto context = std::make_shared<AuthenticationContext>(state.options.clock);
    auto& keyring = *state.keychain->keyring();
    KeychainStatus status;
    std::string why;
    {
        std::lock_guard deriving(state.derivation);
        status = keyring.evaluateWithPassphrase(*context, *passphrase, std::move(accounts), &why);
    }
    if (status != KeychainStatus::success) {
        if (status == KeychainStatus::authFailed && why.empty()) {
            if (const auto wait = keyring.passphraseAttempts().retryAfter; wait.count() > 0) {
                why = OwnerKeyring::waitSentence(wait);
            }
        }
        return counted(state, connection, status, replyWith(status, why));
    }
    State::Handle handle{SecureBytes(wire::handleBytes), context};
    crypto::randomBytes(handle.id.mutableView(),
                        "Quorvane could not read random bytes for an owner authentication.");
    state.ownerAnswered(connection);
    auto answer = replyWith(KeychainStatus::success);
    answer.sensitiveBody = SecureBytes(handle.id.view());
    state.keep(connection, std::move(handle));
    return answer;
}

// --- The owner's prompts -----------------------------------------------------------------------

// Who asks for `connection`'s process, as the service decides it from that process's
// connections: never from what it says here. A connection whose process has ended is one of
// the callers nobody enrolled.
OwnerPromptQueue::Party KeychainEndpoint::partyOf(const State& state,
                                                  const LocalIPCConnection& connection) {
    if (!state.options.standing || connection.peerEnded()) {
        return {};
    }
    return state.options.standing->partyOf(connection.peer().pid);
}

IPCAnswer KeychainEndpoint::listWaiting(State& state, const LocalIPCConnection* connection,
                                        IPCIncomingCall& call) {
    std::shared_ptr<LocalIPCConnection> open = state.openConnection(connection);
    if (!open) {
        return replyWith(KeychainStatus::userCanceled);
    }
    const std::weak_ptr<LocalIPCConnection> peer = open;
    const auto process = static_cast<pid_t>(open->peer().pid);
    // Following the queue is part of what the window does; who stands as the window is the
    // service's to say.
    if (state.options.standing) {
        state.options.standing->follows(PromptStanding::Claimant{
            connection, process, [peer] {
                const auto reached = peer.lock();
                return reached && reached->isOpen() && !reached->peerEnded();
            }});
    }
    // The window reads every request the service asked; any other process only its own,
    // and nothing of another client's. Asked again at each look: the window may make its
    // other connection after this one.
    const std::function<OwnerPromptQueue::Reader()> reader = [&state, peer, process] {
        const auto reached = peer.lock();
        const bool window =
            reached && partyOf(state, *reached).kind == OwnerPromptQueue::Party::Kind::window;
        return OwnerPromptQueue::Reader{reached && !reached->peerEnded() ? process : 0, window};
    };
    // A wait for the list to change holds a worker as a wait for a turn does, so it is
    // bounded with them and gives way to them alike (answering with the list as it is),
    // and its connection yields its room: waiting listeners cannot keep the owner's
    // programs out either.
    const auto displaced = std::make_shared<IPCCancellation>();
    const auto wait = state.waits.admit(partyOf(state, *open), open->peerProcess(), displaced);
    if (wait) {
        open->yieldRoom(call.id, true);
    }
    open.reset();
    IPCAnswer answer =
        waitingPrompts(state.options.prompts.get(), state.options.standing.get(), reader, call,
                       wait.has_value(), [displaced] { return displaced->cancelled(); });
    if (wait) {
        state.waits.end(*wait);
        if (auto reached = peer.lock()) {
            reached->yieldRoom(call.id, false);
        }
    }
    return answer;
}

IPCAnswer KeychainEndpoint::bringForward(State& state, const LocalIPCConnection* connection,
                                         IPCIncomingCall& call) {
    if (!state.options.prompts) {
        return replyWith(KeychainStatus::notAvailable);
    }
    const json id = call.value.is_object() ? call.value.value("id", json()) : json();
    if (!id.is_number_unsigned()) {
        return replyWith(KeychainStatus::param, malformedMessage);
    }
    const auto open = state.openConnection(connection);
    if (!open) {
        return replyWith(KeychainStatus::userCanceled);
    }
    // Only what the caller may read is raised; the raise goes to the process that shows it
    // without waiting for it to answer, so a holder that never answers holds no worker.
    const OwnerPromptQueue::Reader reader{
        open->peerEnded() ? 0 : static_cast<pid_t>(open->peer().pid),
        partyOf(state, *open).kind == OwnerPromptQueue::Party::Kind::window};
    return replyWith(state.options.prompts->raise(id.get<std::uint64_t>(), reader)
                         ? KeychainStatus::success
                         : KeychainStatus::itemNotFound);
}

IPCAnswer KeychainEndpoint::awaitTurn(State& state, const LocalIPCConnection* connection,
                                      IPCIncomingCall& call) {
    if (!state.options.prompts) {
        return replyWith(KeychainStatus::notAvailable);
    }
    endTurn(state, connection, std::nullopt);
    std::shared_ptr<LocalIPCConnection> open = state.openConnection(connection);
    if (!open) {
        return replyWith(KeychainStatus::userCanceled);
    }
    const std::weak_ptr<LocalIPCConnection> peer = open;
    const std::int64_t process = open->peerProcess();
    const OwnerPromptQueue::Party party = partyOf(state, *open);
    // A wait holds a worker of the endpoint's pool: the waits are bounded, and those of
    // whoever waits most give way to one who waits less.
    const auto displaced = std::make_shared<IPCCancellation>();
    const auto wait = state.waits.admit(party, process, displaced);
    if (!wait) {
        return replyWith(KeychainStatus::userCanceled);
    }
    // Each change of the count goes to the process, which shows it on its prompt, and so
    // do the lapse of its turn and the window's request to raise its prompt: sent, never
    // waited for, so one that does not answer holds up nothing.
    auto tell = [peer](std::string_view method, json value) {
        if (auto reached = peer.lock()) {
            (void)reached->post(method, value);
        }
    };
    // The service cannot know what a process's own prompt asks: it is listed as a prompt
    // of that process, which is asked on this connection to bring it forward.
    PromptListing listing;
    listing.process = static_cast<pid_t>(open->peer().pid);
    listing.raise = [tell](std::uint64_t turn) { tell(wire::raiseMethod, json{{"turn", turn}}); };
    // A connection that only waits in line is closed sooner than a process of the owner's
    // is turned away: nothing of its prompt has happened.
    open->yieldRoom(call.id, true);
    open.reset();
    const auto cancellation = call.cancellation;
    auto turn = state.options.prompts->take(
        {connection, 0, process, party},
        [tell](std::uint64_t turn, std::size_t waiting) {
            tell(wire::waitingMethod, json{{"turn", turn}, {"waiting", waiting}});
        },
        [cancellation, displaced] {
            return (cancellation && cancellation->cancelled()) || displaced->cancelled();
        },
        std::chrono::steady_clock::now() + std::chrono::hours(1),
        [tell](std::uint64_t turn) { tell(wire::lapsedMethod, json{{"turn", turn}}); },
        std::move(listing));
    state.waits.end(*wait);
    if (auto reached = peer.lock()) {
        reached->yieldRoom(call.id, false);
    }
    if (!turn) {
        return replyWith(KeychainStatus::userCanceled);
    }
    // A turn that came as its caller stopped waiting (its time ran out, or it gave way)
    // would reach no one: it goes to the next at once instead of holding the owner's
    // screen for a process that never hears of it.
    if ((cancellation && cancellation->cancelled()) || displaced->cancelled()) {
        return replyWith(KeychainStatus::userCanceled);
    }
    auto answer = replyWith(KeychainStatus::success);
    encodePromptTurn(turn->prompt(), answer.value);
    auto held = std::make_shared<OwnerPromptQueue::Turn>(std::move(*turn));
    {
        std::lock_guard guard(state.mutex);
        if (state.connections.contains(connection)) {
            state.turns[connection] = std::move(held);
            state.answeredTurns.erase(connection);
        }
    }
    // A connection that ended meanwhile lets its turn go here, as `held` does.
    return answer;
}

void KeychainEndpoint::endTurn(State& state, const LocalIPCConnection* connection,
                               std::optional<std::uint64_t> number) {
    std::shared_ptr<OwnerPromptQueue::Turn> ending;
    bool answered = false;
    {
        std::lock_guard guard(state.mutex);
        auto found = state.turns.find(connection);
        if (found == state.turns.end() ||
            (number && found->second->prompt().number != *number)) {
            return;
        }
        ending = std::move(found->second);
        state.turns.erase(found);
        answered = state.answeredTurns.erase(connection) > 0;
    }
    // Outside the lock: ending waits for a count the queue is telling this turn. Whatever
    // the process says, its turn keeps nothing: answered only where the owner's passphrase
    // opened the keyring over it during the turn, so the next prompt says it is another
    // request's.
    if (answered) {
        ending->end(false);
    } else {
        ending->end();
    }
}

}  // namespace quorvane::platform
