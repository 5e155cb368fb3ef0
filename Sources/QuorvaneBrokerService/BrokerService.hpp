#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "QuorvaneBrokerService/BrokerSession.hpp"
#include "QuorvaneBrokerService/ServiceComposition.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/HTTPClient.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"

namespace quorvane {

// The service's listener and its connections: one session per connection, every call run
// on a worker of one bounded pool, and an end once no connection has been open for the
// idle limit, or once it is asked to leave. A peer that stalls holds only its own
// connection: it never holds a worker (a connection's replies wait on that connection's
// writer) and cannot keep others out. Beside it, the keychain endpoint serves the parts'
// keychain to the other processes; its connections keep the service up as the broker's do.
//
// Leaving (an upgrade replaced the service, or it was told to end): the sockets go first,
// so the next client starts the service installed now; whatever the service was asking a
// caller is withdrawn, and the call that asked is refused, saying so; calls already
// running finish and are answered; no connection takes a new call (each is turned away
// unrun, for its client to send to the service that follows), and each connection ends
// once its calls are answered.
class BrokerService {
  public:
    // Connections at once, and from any one process: the application, its MCP servers
    // and command-line clients each keep one connection per broker client, so a process
    // that opens more than a few is stuck or misbehaving, and it must not fill the rest.
    static constexpr std::size_t maximumConnections = 64;
    static constexpr std::size_t maximumConnectionsPerProcess = 8;
    static constexpr std::size_t workerThreads = 64;
    static constexpr std::size_t workerQueue = 256;
    // Calls waiting for a turn of the owner's prompts at once, and of one process: each
    // holds a worker while it waits, and half the workers stay for every other call, so
    // callers that keep requests waiting cannot hold up the window's own calls.
    static constexpr std::size_t maximumWaitingTurns = workerThreads / 2;
    static constexpr std::size_t maximumWaitingTurnsPerProcess = 8;
    // Calls waiting at once for a lock another process holds (the owner's document's): a
    // quarter of the workers, so that with the waits for a turn a quarter stays for calls
    // that wait for neither. The same bound of one process holds.
    static constexpr std::size_t maximumWaitingLocks = workerThreads / 4;
    // How long such a call, of which nothing has run yet, waits for the lock before it is
    // refused naming the lock's holder: less than the shortest time limit a client gives a
    // call (BrokerContract::negotiationTimeout), so its caller hears who holds the lock
    // rather than that the service did not answer.
    static constexpr std::chrono::seconds longestLockWait{8};
    // How long calls already running may take to finish once the service leaves: as long
    // as one provider request may take, and a little for its receipt, so a call that was on
    // its way to the provider comes back with its answer or its own time-out. An upgrade
    // ends whatever runs longer (scripts/install-account ends a service still there a
    // little later); the agent then hears that it may have run, and the receipt, closed
    // when the log is next opened, says its result is unknown.
    static constexpr std::chrono::seconds leaveLimit =
        std::chrono::duration_cast<std::chrono::seconds>(
            platform::HTTPSConnection::defaultResourceTimeout) +
        std::chrono::seconds(5);
    // How often serveUntilIdle asks whether the service should leave.
    static constexpr std::chrono::milliseconds lookInterval{250};

    BrokerService(ServiceParts parts, std::chrono::seconds idleLimit);
    ~BrokerService();
    BrokerService(const BrokerService&) = delete;
    BrokerService& operator=(const BrokerService&) = delete;

    // Listens on the contract's socket and the keychain's in the opened runtime
    // directory; throws platform::LocalIPCError when it cannot.
    void listen(const platform::files::Directory& directory);
    // Accepts on the contract's socket and, with a keychain among the parts, serves it on
    // the keychain socket, both bound earlier (LocalIPCListener::bind) while the service
    // held the identity its clients check.
    void listen(platform::LocalIPCBoundSocket socket,
                std::optional<platform::LocalIPCBoundSocket> keychainSocket);
    // Returns once the idle limit has passed without an open connection, after the socket
    // is gone, so that no new client finds this service as it ends; or once the service
    // left (`shouldLeave` answered true at one of its looks, every lookInterval): then
    // once every connection ended, or at leaveLimit. False when calls were still running
    // then.
    bool serveUntilIdle(const std::function<bool()>& shouldLeave = {});

  private:
    void accept(std::shared_ptr<platform::LocalIPCConnection> connection);
    void ended(const platform::LocalIPCConnection* connection);

    const ServiceParts parts_;
    const std::chrono::seconds idleLimit_;
    const std::shared_ptr<platform::WorkerPool> pool_;
    std::unique_ptr<platform::LocalIPCListener> listener_;
    std::unique_ptr<platform::KeychainEndpoint> keychain_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<const platform::LocalIPCConnection*, std::shared_ptr<platform::LocalIPCConnection>>
        connections_;
    std::size_t keychainConnections_ = 0;
    // A connection whose other end closed it ends on its own thread, and may still be ending
    // as the service goes: the service waits for an ending under way and hears none after.
    struct Endings {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t running = 0;
        bool gone = false;
    };
    const std::shared_ptr<Endings> endings_ = std::make_shared<Endings>();
    // Cancelled as the service leaves: every question to a caller ends with it.
    const std::shared_ptr<platform::IPCCancellation> left_ =
        std::make_shared<platform::IPCCancellation>();
};

}  // namespace quorvane
