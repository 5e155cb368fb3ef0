#include "QuorvaneBrokerService/BrokerService.hpp"

#include <utility>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"

namespace quorvane {

BrokerService::BrokerService(ServiceParts parts, std::chrono::seconds idleLimit)
    : parts_(std::move(parts)),
      idleLimit_(idleLimit),
      pool_(std::make_shared<platform::WorkerPool>(workerThreads, workerQueue)) {}

BrokerService::~BrokerService() {
    listener_.reset();
    std::map<const platform::LocalIPCConnection*, std::shared_ptr<platform::LocalIPCConnection>>
        open;
    {
        std::lock_guard guard(mutex_);
        open.swap(connections_);
    }
    for (auto& [key, connection] : open) {
        connection->close();
    }
}

void BrokerService::listen(const platform::files::Directory& directory) {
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
        directory, std::string(BrokerContract::socketName), limits, pool_,
        [this](std::shared_ptr<platform::LocalIPCConnection> connection) {
            accept(std::move(connection));
        });
}

void BrokerService::accept(std::shared_ptr<platform::LocalIPCConnection> connection) {
    {
        std::lock_guard guard(mutex_);
        connections_.emplace(connection.get(), connection);
    }
    changed_.notify_all();
    auto session = std::make_shared<BrokerSession>(connection, parts_, connection->peer());
    const platform::LocalIPCConnection* key = connection.get();
    connection->start([session](platform::IPCIncomingCall& call) { return session->answer(call); },
                      [this, key] { ended(key); });
}

void BrokerService::ended(const platform::LocalIPCConnection* connection) {
    std::shared_ptr<platform::LocalIPCConnection> gone;
    {
        std::lock_guard guard(mutex_);
        if (auto found = connections_.find(connection); found != connections_.end()) {
            gone = std::move(found->second);
            connections_.erase(found);
        }
    }
    changed_.notify_all();
}

void BrokerService::serveUntilIdle() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return connections_.empty(); });
        if (!changed_.wait_for(lock, idleLimit_, [this] { return !connections_.empty(); })) {
            break;
        }
    }
    lock.unlock();
    listener_->stop();
}

}  // namespace quorvane
