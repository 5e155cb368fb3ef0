#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/ChildProcess.hpp"

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = platform::IPCCallResult::Outcome;
using nlohmann::json;

// A frame may carry more than the codec accepts, so that an oversized document reaches
// the codec and gets its own refusal rather than ending the connection.
constexpr std::size_t frameBodyBytes = 2 * BrokerWire::maximumPayloadBytes;

// Callbacks wait for the owner: a few run at once, the rest wait their turn.
constexpr std::size_t callbackThreads = 4;
constexpr std::size_t callbackQueue = 16;

Clock::time_point deadlineAfter(BrokerContract::Seconds timeout) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
}

}  // namespace

// --- Construction, connection -------------------------------------------------------------------

XPCBrokerClient::XPCBrokerClient(BrokerServiceEndpoint endpoint, BrokerConnectionRole role,
                                 BrokerApprove approve, BrokerPair pair,
                                 std::shared_ptr<platform::OwnerPrompt> ownerPrompt)
    : endpoint_(std::move(endpoint)),
      role_(role),
      presenter_(std::make_shared<const ApprovalPresenterExport>(
          std::move(approve), std::move(pair), std::move(ownerPrompt))),
      callbacks_(std::make_shared<platform::WorkerPool>(callbackThreads, callbackQueue)) {}

XPCBrokerClient::~XPCBrokerClient() {
    invalidate();
}

void XPCBrokerClient::invalidate() {
    std::shared_ptr<platform::LocalIPCConnection> ended;
    {
        std::lock_guard guard(mutex_);
        connectionUsed_ = true;
        ended = std::move(connection_);
    }
    if (ended) {
        ended->close();
    }
}

std::optional<pid_t> XPCBrokerClient::servicePID() const {
    std::lock_guard guard(mutex_);
    if (!connection_) {
        return std::nullopt;
    }
    return connection_->peer().pid;
}

std::shared_ptr<platform::LocalIPCConnection> XPCBrokerClient::connection(
    Clock::time_point deadline) {
    std::lock_guard opening(openMutex_);
    {
        std::lock_guard guard(mutex_);
        if (connectionUsed_) {
            return connection_ && connection_->isOpen() ? connection_ : nullptr;
        }
    }
    auto opened = open(deadline);
    if (!opened) {
        return nullptr;
    }
    std::lock_guard guard(mutex_);
    if (connectionUsed_) {
        // Invalidated while it was being opened.
        opened->close();
        return nullptr;
    }
    connectionUsed_ = true;
    connection_ = opened;
    return opened;
}

std::shared_ptr<platform::LocalIPCConnection> XPCBrokerClient::open(Clock::time_point deadline) {
    platform::LocalIPCConnection::Limits limits;
    limits.maximumBodyBytes = frameBodyBytes;
    limits.maximumIncomingCalls =
        static_cast<std::size_t>(BrokerContract::maximumCallsInFlightPerConnection);
    std::optional<std::string> refusal;
    auto connection = endpoint_.connect(endpoint_.socketName, limits, callbacks_, deadline, &refusal);
    if (!connection) {
        std::lock_guard guard(mutex_);
        refusal_ = std::move(refusal);
        return nullptr;
    }
    connection->start([presenter = presenter_](platform::IPCIncomingCall& call) {
        return presenter->answer(call);
    });
    return connection;
}

// --- Calls -------------------------------------------------------------------------------------

XPCBrokerClient::WireReply XPCBrokerClient::send(std::string_view method, const json& value,
                                                 std::optional<platform::ByteView> body,
                                                 Seconds timeout, bool mayAct, bool sensitive) {
    // The time limit covers opening the connection and starting the service as well.
    const auto deadline = deadlineAfter(timeout);
    auto connection = this->connection(deadline);
    if (!connection) {
        std::lock_guard guard(mutex_);
        if (refusal_) {
            // The owner hears why the service was not used, not only that it did not answer.
            throw QuorvaneError::transport(*refusal_);
        }
        return WireReply{};
    }
    auto result = connection->call(method, value, body, deadline, nullptr, nullptr, sensitive);
    if (!result.replied()) {
        if (auto refusal = connection->refusal()) {
            // The service turned the connection away before reading anything from it,
            // so nothing ran; its sentence says why.
            throw QuorvaneError::transport(refusal->what());
        }
    }
    switch (result.outcome) {
        case Outcome::replied:
            break;
        case Outcome::notSent:
        case Outcome::refused:
            return WireReply{};
        case Outcome::timedOut:
        case Outcome::connectionLost:
        case Outcome::cancelled:
            if (mayAct) {
                // The service may have acted on it: a retry could do it twice.
                throw QuorvaneError::resultUnknown();
            }
            return WireReply{};
    }
    WireReply reply;
    if (result.body && result.body->sensitive()) {
        reply.sensitivePayload = platform::SecureBytes(result.body->view());
    } else if (auto text = platform::bodyText(result.body)) {
        reply.payload = std::string(*text);
    }
    std::optional<BrokerWireStatus> status;
    if (result.value.is_number_integer()) {
        const auto raw = result.value.get<std::int64_t>();
        if (raw >= INT32_MIN && raw <= INT32_MAX) {
            status = brokerWireStatusFromRawValue(static_cast<std::int32_t>(raw));
        }
    }
    // A status outside the contract counts as no usable reply; its payload goes with it.
    reply.status = status.value_or(BrokerWireStatus::transportFailure);
    return reply;
}

std::optional<std::string> XPCBrokerClient::call(BrokerSelector selector, const json& value,
                                                 std::optional<std::string_view> body,
                                                 Seconds timeout, bool sensitive) {
    std::optional<platform::ByteView> bytes;
    if (body) {
        bytes = platform::asBytes(*body);
    }
    WireReply reply = send(selectorName(selector), value, bytes, timeout,
                           mayActBeforeReplying(selector), sensitive);
    if (reply.status == BrokerWireStatus::success) {
        return std::move(reply.payload);
    }
    refuse(reply);
}

void XPCBrokerClient::refuse(const WireReply& reply) {
    std::string message(refusedRequestMessage);
    try {
        message = BrokerWire::decode<BrokerFailureWire>(reply.payload).message;
    } catch (...) {
        // An unreadable failure record does not hide the failure: the status decides.
    }
    throw BrokerErrorWire::error(reply.status, message);
}

void XPCBrokerClient::negotiate() {
    const json announced = json::array({BrokerContract::protocolVersion, rawValue(role_)});
    Seconds timeout = BrokerContract::negotiationTimeout;
    if (endpoint_.negotiationTimeLimitForTesting &&
        !platform::BundleSettings::main().isProductionChannel()) {
        timeout = *endpoint_.negotiationTimeLimitForTesting;
    }
    const WireReply reply = send(negotiateSelectorName, announced, std::nullopt, timeout, false);
    if (reply.status != BrokerWireStatus::success) {
        throw BrokerErrorWire::error(reply.status, refusedClientMessage);
    }
    // The service and this program must read one document: a service started for another
    // data directory (another XDG_DATA_HOME or HOME, or one its owner does not own) would
    // act on other bindings and write receipts this program never shows.
    const auto answered =
        reply.payload ? platform::parseJSON(*reply.payload) : std::optional<json>();
    if (endpoint_.metadataDirectory && answered && answered->is_object()) {
        const auto served = answered->find(std::string(BrokerContract::metadataDirectoryField));
        if (served != answered->end() && served->is_string()) {
            const std::filesystem::path service = served->get<std::string>();
            const std::filesystem::path& own = *endpoint_.metadataDirectory;
            std::error_code ignored;
            if (std::filesystem::weakly_canonical(service, ignored) !=
                std::filesystem::weakly_canonical(own, ignored)) {
                invalidate();
                std::optional<std::string> serviceSetBy;
                const auto setBy =
                    answered->find(std::string(BrokerContract::metadataDirectorySetByField));
                if (setBy != answered->end() && setBy->is_string()) {
                    serviceSetBy = setBy->get<std::string>();
                }
                throw QuorvaneError::storage(BrokerContract::metadataDirectoryMismatch(
                    service, serviceSetBy, own, endpoint_.metadataDirectorySetBy));
            }
        }
    }
}

ClientIdentity XPCBrokerClient::identify(const std::optional<ClientCredential>& presenting) {
    try {
        ClientAuthenticationWire wire;
        if (presenting) {
            // The credential's text goes straight from one secure buffer into another.
            wire.credential = ClientCredential::from(presenting->text());
        }
        const SecretText document = wire.encode();
        return BrokerWire::decode<ClientIdentity>(
            call(BrokerSelector::identifyClient, nullptr, document.view(),
                 timeLimit(BrokerSelector::identifyClient), true));
    } catch (...) {
        return ClientIdentity::unenrolled(UnenrolledReason::notPresented);
    }
}

}  // namespace quorvane
