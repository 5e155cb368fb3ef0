#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "QuorvaneBrokerService/BrokerSession.hpp"
#include "QuorvaneBrokerService/ServiceComposition.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"

namespace quorvane {

// The service's listener and its connections: one session per connection, every call run
// on a worker of one bounded pool, and an end once no connection has been open for the
// idle limit. A peer that stalls holds only its own connection: it never holds a worker
// (a connection's replies wait on that connection's writer) and cannot keep others out.
// Beside it, the keychain endpoint serves the parts' keychain to the other processes; its
// connections keep the service up as the broker's do.
class BrokerService {
  public:
    // Connections at once, and from any one process: the application, its MCP servers
    // and command-line clients each keep one connection per broker client, so a process
    // that opens more than a few is stuck or misbehaving, and it must not fill the rest.
    static constexpr std::size_t maximumConnections = 64;
    static constexpr std::size_t maximumConnectionsPerProcess = 8;
    static constexpr std::size_t workerThreads = 64;
    static constexpr std::size_t workerQueue = 256;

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
    // is gone, so that no new client finds this service as it ends.
    void serveUntilIdle();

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
};

}  // namespace quorvane
