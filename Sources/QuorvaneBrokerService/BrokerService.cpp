/*
 * Runs a broker on local sockets: each accepted connection gets a session over one shared set of
 * parts, and the service leaves once it stays idle or is told to go. The connection map and the
 * keychain's connection count, both guarded by mutex_, decide what idle means, and changed_ wakes
 * the waiting loop when either moves. A listen call has to come before serveUntilIdle, which stops
 * the listener without testing for one. End handlers may outlast the service object, so they
 * coordinate with its destructor through the separately owned endings_.
 */
#include "QuorvaneBrokerService/BrokerService.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneBrokerService/ServiceKeychain.hpp"

namespace quorvane {

namespace {

// Fills only the parts left null and keeps those supplied, so a caller can share its own queue or
// standing. It runs in the initializer list because the constructor body already dereferences
// prompts.
ServiceParts withPrompts(ServiceParts parts) {
    if (!parts.prompts) {
        parts.prompts = std::make_shared<platform::OwnerPromptQueue>();
    }
    if (!parts.standing) {
        parts.standing = std::make_shared<CallerStanding>();
    }
    if (!parts.promptWaits) {
        parts.promptWaits = std::make_shared<platform::PromptWaits>(
            BrokerService::maximumWaitingTurns, BrokerService::maximumWaitingTurnsPerProcess);
    }
    if (!parts.lockWaits) {
        // Apart from the waits for a turn: together they leave a share of the workers to
        // every call that waits for neither.
        parts.lockWaits = std::make_shared<platform::PromptWaits>(
            BrokerService::maximumWaitingLocks, BrokerService::maximumWaitingTurnsPerProcess);
    }
    return parts;
}

}  // namespace

BrokerService::BrokerService(ServiceParts parts, std::chrono::seconds idleLimit)
    : parts_(withPrompts(std::move(parts))),
      idleLimit_(idleLimit),
      pool_(std::make_shared<platform::WorkerPool>(workerThreads, workerQueue)) {
    // Captures the standing itself rather than this, so the queue can go on asking after the
    // service is gone.
    parts_.prompts->judgeWindowContested(
        [standing = parts_.standing] { return standing->windowContested(); });
}

BrokerService::~BrokerService() {
    // The keychain's and the listener's callbacks use this, so both go while the mutex and the map
    // still exist.
    keychain_.reset();
    listener_.reset();
    std::map<const platform::LocalIPCConnection*, std::shared_ptr<platform::LocalIPCConnection>>
        open;
    {
        std::lock_guard guard(mutex_);
        // Emptied under the lock but closed outside it, since an end handler takes mutex_ in
        // ended().
        open.swap(connections_);
    }
    for (auto& [key, connection] : open) {
        connection->close();
    }
    std::unique_lock lock(endings_->mutex);
    // From here a handler that has not started returns without touching this. Those already
    // counted are waited for: with two inside ended(), running is 2 and the destructor goes on
    // only after both have decremented it.
    endings_->gone = true;
    endings_->done.wait(lock, [this] { return endings_->running == 0; });
}

void BrokerService::listen(const platform::files::Directory& directory) {
    std::optional<platform::LocalIPCBoundSocket> keychain;
    if (parts_.keychain) {
        keychain.emplace(platform::LocalIPCListener::bind(
            directory, std::string(platform::KeychainEndpoint::socketName)));
    }
    listen(platform::LocalIPCListener::bind(directory, std::string(BrokerContract::socketName)),
           std::move(keychain));
}

void BrokerService::listen(platform::LocalIPCBoundSocket socket,
                           std::optional<platform::LocalIPCBoundSocket> keychainSocket) {
    platform::LocalIPCConnection::Limits limits;
    // A frame may carry more than the codec accepts, so an oversized document gets the
    // codec's own refusal rather than ending the connection.
    limits.maximumBodyBytes = 2 * BrokerWire::maximumPayloadBytes;
    limits.maximumIncomingCalls =
        static_cast<std::size_t>(BrokerContract::maximumCallsInFlightPerConnection);
    // The listener holds the caps and tells a refused client why.
    limits.maximumConnections = maximumConnections;
    limits.maximumConnectionsPerProcess = maximumConnectionsPerProcess;
    listener_ = platform::LocalIPCListener::listen(
        std::move(socket), limits, pool_,
        [this](std::shared_ptr<platform::LocalIPCConnection> connection) {
            accept(std::move(connection));
        },
        // The window's connections make room only when no other can.
        [standing = parts_.standing](const platform::LocalIPCConnection& connection) {
            return !connection.peerEnded() &&
                   standing->partyOf(connection.peer().pid).kind ==
                       platform::OwnerPromptQueue::Party::Kind::window;
        });
    // Needs both the keychain part and its socket; with either missing, only the broker's socket
    // is served.
    if (parts_.keychain && keychainSocket) {
        auto options = serviceKeychainOptions();
        options.prompts = parts_.prompts;
        options.standing = parts_.standing;
        options.connectionsChanged = [this](std::size_t open) {
            {
                // The reported number replaces the old one, being a total and not a change.
                std::lock_guard guard(mutex_);
                keychainConnections_ = open;
            }
            changed_.notify_all();
        };
        keychain_ =
            std::make_unique<platform::KeychainEndpoint>(parts_.keychain, std::move(options));
        keychain_->listen(std::move(*keychainSocket));
    }
}

void BrokerService::accept(std::shared_ptr<platform::LocalIPCConnection> connection) {
    {
        std::lock_guard guard(mutex_);
        // Registered before start: a connection that ended at once would otherwise find no entry
        // to erase, and the one added afterwards would keep the service from ever being idle.
        connections_.emplace(connection.get(), connection);
    }
    changed_.notify_all();
    auto session = std::make_shared<BrokerSession>(connection, parts_, connection->peer(), left_);
    const platform::LocalIPCConnection* key = connection.get();
    connection->start([session](platform::IPCIncomingCall& call) { return session->answer(call); },
                      [this, key, endings = endings_] {
                          {
                              std::lock_guard guard(endings->mutex);
                              // Test and increment share one lock, so the destructor cannot see
                              // running at 0 between them and finish while ended() is about to
                              // run.
                              if (endings->gone) {
                                  return;
                              }
                              ++endings->running;
                          }
                          ended(key);
                          {
                              std::lock_guard guard(endings->mutex);
                              --endings->running;
                          }
                          endings->done.notify_all();
                      });
    // serveUntilIdle cancels left_ before it copies the map, and this adds to the map before it
    // looks at left_. So a late connection is either in that copy or drained here, possibly both.
    if (left_->cancelled()) {
        // Accepted as the listener stopped: it ends with the others.
        connection->drain();
    }
}

void BrokerService::ended(const platform::LocalIPCConnection* connection) {
    // Held until the function returns, so the connection is not destroyed under mutex_ and its
    // address cannot pass to a new connection while the prompts and standing still forget by that
    // pointer.
    std::shared_ptr<platform::LocalIPCConnection> gone;
    {
        std::lock_guard guard(mutex_);
        if (auto found = connections_.find(connection); found != connections_.end()) {
            gone = std::move(found->second);
            connections_.erase(found);
        }
    }
    changed_.notify_all();
    // What its requests kept of the owner's prompts goes to whoever waits, and what it
    // claimed goes.
    parts_.prompts->forgetConnection(connection);
    parts_.standing->forget(connection);
}

// Returns true after an idle exit. When asked to leave, it returns whether the connections all
// ended within leaveLimit.
bool BrokerService::serveUntilIdle(const std::function<bool()>& shouldLeave) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    const auto idle = [this] { return connections_.empty() && keychainConnections_ == 0; };
    std::optional<Clock::time_point> idleSince;
    bool leaving = false;
    while (!leaving) {
        if (!idle()) {
            idleSince.reset();
        } else if (!idleSince) {
            // Idle time counts from the pass that first notices it, so even an idleLimit_ of 0
            // takes two passes: one to set the start, one to compare.
            idleSince = Clock::now();
        } else if (Clock::now() - *idleSince >= idleLimit_) {
            break;
        }
        // Timed because neither the idle limit nor shouldLeave notifies changed_. An early wake
        // only repeats the checks.
        changed_.wait_for(lock, lookInterval);
        if (shouldLeave) {
            // The callback runs unlocked, so a slow one does not hold up accept() or ended().
            lock.unlock();
            leaving = shouldLeave();
            lock.lock();
        }
    }
    lock.unlock();
    if (leaving) {
        // Who stood as the window stays kept for the service that follows, whatever order
        // the connections now end in.
        parts_.standing->leaving();
    }
    if (keychain_) {
        keychain_->stop();
    }
    listener_->stop();
    if (!leaving) {
        return true;
    }
    // Questions to callers end first, so no call waits for an answer that cannot come.
    left_->cancel();
    std::vector<std::shared_ptr<platform::LocalIPCConnection>> open;
    {
        std::lock_guard guard(mutex_);
        for (auto& [key, connection] : connections_) {
            open.push_back(connection);
        }
    }
    for (auto& connection : open) {
        connection->drain();
    }
    if (keychain_) {
        keychain_->drain();
    }
    lock.lock();
    // Both broker and keychain connections must be gone; a timeout gives false, and the destructor
    // closes the broker connections that remain.
    return changed_.wait_for(lock, leaveLimit, idle);
}

}  // namespace quorvane
