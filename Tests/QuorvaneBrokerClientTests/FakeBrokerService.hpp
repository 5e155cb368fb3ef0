#pragma once

// A stand-in for the broker service in this process: it listens where a client looks,
// records every call it receives and answers each from a script, so that a test sees
// exactly what the client sends and what it makes of any reply.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerProtocol.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::clienttest {

struct Received {
    std::string method;
    nlohmann::json value;
    std::optional<std::string> body;
    // The sender had the body read into secure memory.
    bool sensitive = false;
};

inline std::optional<std::string> textOf(const std::optional<platform::IPCBody>& body) {
    auto text = platform::bodyText(body);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A reply with a status and an optional document.
inline platform::IPCAnswer answer(std::int64_t status, std::optional<std::string> body = {}) {
    return platform::IPCAnswer{status, std::move(body)};
}

inline platform::IPCAnswer success(std::string body) {
    return answer(rawValue(BrokerWireStatus::success), std::move(body));
}

// A successful negotiation whose script sends no document of its own names this build, as
// the service does; a script that answers with a document names what that document says.
class FakeBrokerService {
  public:
    // Answers one call; the connection is there for callbacks to the client.
    using Script = std::function<platform::IPCAnswer(const Received&, platform::IPCIncomingCall&,
                                                     platform::LocalIPCConnection&)>;

    explicit FakeBrokerService(Script script,
                               platform::LocalIPCConnection::Limits limits = defaultLimits())
        : FakeBrokerService(std::move(script), std::filesystem::path(),
                            std::string(BrokerContract::socketName), limits) {}
    // Listening as `socketName` in `runtimeDirectory` (made when missing), where a program
    // under test looks; a directory of its own when empty.
    FakeBrokerService(Script script, const std::filesystem::path& runtimeDirectory,
                      const std::string& socketName,
                      platform::LocalIPCConnection::Limits limits = defaultLimits())
        : runtimeDirectory_(runtimeDirectory.empty() ? temp_.path() / "run" : runtimeDirectory),
          directory_(platform::RuntimeDirectory::open(runtimeDirectory_)),
          script_(std::move(script)) {
        listener_ = platform::LocalIPCListener::listen(
            directory_, socketName, limits, pool_,
            [this](std::shared_ptr<platform::LocalIPCConnection> connection) {
                std::weak_ptr<platform::LocalIPCConnection> weak = connection;
                connection->start([this, weak](platform::IPCIncomingCall& call) {
                    Received received{call.method, call.value, textOf(call.body),
                                      call.body && call.body->sensitive()};
                    {
                        std::lock_guard guard(mutex_);
                        if (stopping_) {
                            return platform::IPCAnswer{};
                        }
                        ++answering_;
                        received_.push_back(received);
                    }
                    const Answering answering(*this);
                    auto connection = weak.lock();
                    if (!connection) {
                        return platform::IPCAnswer{};
                    }
                    auto answered = script_(received, call, *connection);
                    if (received.method == negotiateSelectorName && !answered.body &&
                        answered.value == rawValue(BrokerWireStatus::success)) {
                        answered.body =
                            nlohmann::json{{std::string(BrokerContract::serviceBuildField),
                                            BrokerContract::buildIdentity()}}
                                .dump();
                    }
                    return answered;
                });
                std::lock_guard guard(mutex_);
                connections_.push_back(std::move(connection));
            });
    }
    // A call's script may still run on a worker of a connection just closed, and the script
    // is the test's, with the test's locals behind it: both must outlast it.
    ~FakeBrokerService() {
        listener_.reset();
        closeConnections();
        std::unique_lock lock(mutex_);
        stopping_ = true;
        answered_.wait(lock, [this] { return answering_ == 0; });
    }

    static platform::LocalIPCConnection::Limits defaultLimits() {
        platform::LocalIPCConnection::Limits limits;
        limits.maximumBodyBytes = 1 << 20;
        return limits;
    }

    BrokerServiceEndpoint endpoint() const {
        BrokerServiceEndpoint endpoint;
        endpoint.runtimeDirectory = runtimeDirectory_;
        endpoint.socketName = std::string(BrokerContract::socketName);
        return endpoint;
    }

    std::vector<Received> received() const {
        std::lock_guard guard(mutex_);
        return received_;
    }
    // The calls received with this method.
    std::vector<Received> received(std::string_view method) const {
        std::vector<Received> matching;
        for (auto& each : received()) {
            if (each.method == method) {
                matching.push_back(each);
            }
        }
        return matching;
    }

    void closeConnections() {
        std::vector<std::shared_ptr<platform::LocalIPCConnection>> connections;
        {
            std::lock_guard guard(mutex_);
            connections.swap(connections_);
        }
        for (auto& connection : connections) {
            connection->close();
        }
    }

  private:
    // Counts one call's script as running until it returns.
    struct Answering {
        explicit Answering(FakeBrokerService& service) : service(service) {}
        Answering(const Answering&) = delete;
        Answering& operator=(const Answering&) = delete;
        ~Answering() {
            std::lock_guard guard(service.mutex_);
            if (--service.answering_ == 0) {
                service.answered_.notify_all();
            }
        }
        FakeBrokerService& service;
    };

    testing::TemporaryDirectory temp_;
    std::filesystem::path runtimeDirectory_;
    platform::files::Directory directory_;
    Script script_;
    std::shared_ptr<platform::WorkerPool> pool_ = std::make_shared<platform::WorkerPool>(8, 64);
    std::unique_ptr<platform::LocalIPCListener> listener_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::size_t answering_ = 0;
    bool stopping_ = false;
    std::vector<Received> received_;
    std::vector<std::shared_ptr<platform::LocalIPCConnection>> connections_;
};

}  // namespace quorvane::clienttest
