#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "QuorvanePlatform/ServiceAnswers.hpp"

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

// The last component of a directory's path, whatever separators end it.
std::filesystem::path lastComponent(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

// Whether the service's metadata directory is `own`: where the service said which
// directory holds it (device and inode, as it is now), the same directory must hold this
// program's under the same name, however either names its path; else, as a service that
// does not say, the same path.
bool sameMetadataDirectory(const json& answered, const std::filesystem::path& service,
                           const std::filesystem::path& own) {
    const auto data = answered.find(std::string(BrokerContract::dataDirectoryField));
    if (data != answered.end() && data->is_object()) {
        const auto device = data->find(std::string(BrokerContract::deviceField));
        const auto inode = data->find(std::string(BrokerContract::inodeField));
        if (device == data->end() || inode == data->end() || !device->is_number_unsigned() ||
            !inode->is_number_unsigned()) {
            return false;
        }
        const auto mine = lastComponent(own);
        struct stat holding {};
        return ::stat(mine.parent_path().c_str(), &holding) == 0 && S_ISDIR(holding.st_mode) &&
               static_cast<std::uint64_t>(holding.st_dev) == device->get<std::uint64_t>() &&
               static_cast<std::uint64_t>(holding.st_ino) == inode->get<std::uint64_t>() &&
               mine.filename() == lastComponent(service).filename();
    }
    std::error_code ignored;
    return std::filesystem::weakly_canonical(service, ignored) ==
           std::filesystem::weakly_canonical(own, ignored);
}

}  // namespace

// --- Construction, connection -------------------------------------------------------------------

XPCBrokerClient::XPCBrokerClient(BrokerServiceEndpoint endpoint, BrokerConnectionRole role,
                                 BrokerApprove approve, BrokerPair pair,
                                 std::shared_ptr<platform::OwnerPrompt> ownerPrompt,
                                 BrokerNotice notice)
    : endpoint_(std::move(endpoint)),
      role_(role),
      presenter_(std::make_shared<const ApprovalPresenterExport>(
          std::move(approve), std::move(pair), std::move(ownerPrompt), std::move(notice))),
      callbacks_(std::make_shared<platform::WorkerPool>(callbackThreads, callbackQueue)) {}

XPCBrokerClient::~XPCBrokerClient() {
    invalidate();
}

void XPCBrokerClient::invalidate() {
    std::shared_ptr<platform::LocalIPCConnection> ended;
    {
        std::lock_guard guard(mutex_);
        invalidated_ = true;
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
    bool again = false;
    {
        std::lock_guard guard(mutex_);
        if (invalidated_) {
            return nullptr;
        }
        if (connection_ && connection_->isOpen()) {
            return connection_;
        }
        again = negotiated_;
    }
    auto opened = open(deadline);
    if (!opened) {
        return nullptr;
    }
    if (again) {
        // The service this client negotiated with has gone: the one that answers now is
        // judged as the first was, and learns who the agent is, before anything is sent.
        try {
            negotiateOn(*opened, deadline);
        } catch (...) {
            opened->close();
            throw;
        }
        bool identify = false;
        {
            std::lock_guard guard(mutex_);
            identify = identified_;
        }
        if (identify) {
            ClientAuthenticationWire wire;
            {
                std::lock_guard guard(mutex_);
                if (presented_) {
                    wire.credential = ClientCredential::from(presented_->text());
                }
            }
            try {
                const SecretText document = wire.encode();
                (void)exchange(
                    *opened, selectorName(BrokerSelector::identifyClient), nullptr,
                    platform::asBytes(document.view()),
                    std::min(deadline, deadlineAfter(timeLimit(BrokerSelector::identifyClient))),
                    false, true);
            } catch (...) {
                // As the first identification: a failure leaves the agent unidentified,
                // which the service then treats it as.
            }
        }
    }
    std::lock_guard guard(mutex_);
    if (invalidated_) {
        // Invalidated while it was being opened.
        opened->close();
        return nullptr;
    }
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
    presenter_->newConnection();
    // The service's calls to the window (an approval, the owner's passphrase) show it
    // answers, and while the owner reads them the window's own call waits for the owner.
    connection->start([presenter = presenter_,
                       service = connection->peer().pid](platform::IPCIncomingCall& call) {
        const auto heard = platform::ServiceWatch::shared().hears(service);
        return presenter->answer(call);
    });
    return connection;
}

// --- Calls -------------------------------------------------------------------------------------

XPCBrokerClient::WireReply XPCBrokerClient::send(std::string_view method, const json& value,
                                                 std::optional<platform::ByteView> body,
                                                 Seconds timeout, bool mayAct, bool sensitive) {
    // The time limit covers opening the connection and starting the service as well. The
    // prompts the service asks for on the call's behalf end before it, by the margin the
    // service needs to tell this client how the call ended: the caller then hears that
    // nobody answered, never that the service is unavailable.
    const auto deadline = deadlineAfter(timeout);
    const auto answerBy = deadlineAfter(BrokerContract::promptLimit(timeout));
    // A second attempt only for a call the service never ran: it had ended the connection.
    for (int attempt = 0;; ++attempt) {
        auto connection = this->connection(deadline);
        if (!connection) {
            std::lock_guard guard(mutex_);
            if (refusal_) {
                // The owner hears why the service was not used, not only that it did not
                // answer.
                throw QuorvaneError::transport(*refusal_);
            }
            return WireReply{};
        }
        bool unrun = false;
        WireReply reply = exchange(*connection, method, value, body, deadline, mayAct, sensitive,
                                   &unrun, answerBy);
        if (!unrun || attempt > 0) {
            return reply;
        }
    }
}

XPCBrokerClient::WireReply XPCBrokerClient::exchange(platform::LocalIPCConnection& connection,
                                                     std::string_view method, const json& value,
                                                     std::optional<platform::ByteView> body,
                                                     Clock::time_point deadline, bool mayAct,
                                                     bool sensitive, bool* unrun,
                                                     std::optional<Clock::time_point> answerBy) {
    // A service whose process was stopped, or that answers nothing for long, is told to the
    // owner while the call waits, not only when its time limit ends it.
    const auto watched = platform::ServiceWatch::shared().waits(connection.peer().pid);
    auto result =
        connection.call(method, value, body, deadline, nullptr, nullptr, sensitive, answerBy);
    if (!result.replied()) {
        if (auto refusal = connection.refusal()) {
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
            if (unrun != nullptr && !connection.isOpen()) {
                // Nothing ran: the service had ended the connection, or turned the call
                // away as it ended it, so the call may go to the service that follows.
                std::lock_guard guard(mutex_);
                *unrun = !invalidated_;
            }
            return WireReply{};
        case Outcome::answerTooLarge:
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
    Seconds timeout = BrokerContract::negotiationTimeout;
    if (endpoint_.negotiationTimeLimitForTesting &&
        !platform::BundleSettings::main().isProductionChannel()) {
        timeout = *endpoint_.negotiationTimeLimitForTesting;
    }
    const auto deadline = deadlineAfter(timeout);
    auto connection = this->connection(deadline);
    if (!connection) {
        std::lock_guard guard(mutex_);
        if (refusal_) {
            throw QuorvaneError::transport(*refusal_);
        }
        throw BrokerErrorWire::error(BrokerWireStatus::transportFailure, refusedClientMessage);
    }
    try {
        negotiateOn(*connection, deadline);
    } catch (const QuorvaneError& error) {
        if (error.kind() == QuorvaneError::Kind::storage ||
            error.kind() == QuorvaneError::Kind::unsupported) {
            // A service of another build or another data directory gets nothing more.
            invalidate();
        }
        throw;
    }
    std::lock_guard guard(mutex_);
    negotiated_ = true;
}

void XPCBrokerClient::negotiateOn(platform::LocalIPCConnection& connection,
                                  Clock::time_point deadline) {
    const json announced = json::array({BrokerContract::protocolVersion, rawValue(role_)});
    const WireReply reply = exchange(connection, negotiateSelectorName, announced, std::nullopt,
                                     deadline, false, false);
    if (reply.status != BrokerWireStatus::success) {
        throw BrokerErrorWire::error(reply.status, refusedClientMessage);
    }
    const auto parsed = reply.payload ? platform::parseJSON(*reply.payload) : std::optional<json>();
    const json answered = parsed && parsed->is_object() ? *parsed : json::object();
    if (auto why = foreignService(answered, connection)) {
        throw QuorvaneError::unsupported(*why);
    }
    if (auto why = foreignDataDirectory(answered)) {
        throw QuorvaneError::storage(*why);
    }
}

std::optional<std::string> XPCBrokerClient::foreignService(
    const json& answered, const platform::LocalIPCConnection& connection) const {
    const auto named = answered.find(std::string(BrokerContract::serviceBuildField));
    if (named != answered.end() && named->is_string() &&
        named->get_ref<const std::string&>() == BrokerContract::buildIdentity()) {
        return std::nullopt;
    }
    // A service left running from before an upgrade names none, one installed from other
    // sources another: either would serve this program with code it was not made with.
    return foreignServiceRefusal(endpoint_.accountOwned, BrokerServiceEndpoint::restartAdvice(),
                                 BrokerServiceEndpoint::programWasReplaced(),
                                 connection.peer().pid);
}

std::string XPCBrokerClient::foreignServiceRefusal(bool accountOwned,
                                                   const std::string& restartAdvice,
                                                   bool programReplaced, pid_t service) {
    if (accountOwned) {
        // After an upgrade the installed service is the new one and a process started
        // before it is what is out of date: starting it again mends it, a reinstall would
        // not. Otherwise the installed service is the one that is not this program's.
        if (programReplaced && !restartAdvice.empty()) {
            return std::string(foreignServiceMessage) + " " + restartAdvice;
        }
        return std::string(foreignServiceMessage) + " " + BrokerServiceEndpoint::mendingCommand() +
               ", which also ends the one running.";
    }
    return std::string(foreignServiceMessage) + " End that process (" + std::to_string(service) +
           ", running as you) and try again.";
}

std::optional<std::string> XPCBrokerClient::foreignDataDirectory(const json& answered) const {
    // The service and this program must read one document: a service started for another
    // data directory (another XDG_DATA_HOME or HOME, or one its owner does not own, or
    // one moved since) would act on other bindings and write receipts this program never
    // shows.
    const auto served = answered.find(std::string(BrokerContract::metadataDirectoryField));
    if (!endpoint_.metadataDirectory || served == answered.end() || !served->is_string()) {
        return std::nullopt;
    }
    const std::filesystem::path service = served->get<std::string>();
    const std::filesystem::path& own = *endpoint_.metadataDirectory;
    if (sameMetadataDirectory(answered, service, own)) {
        return std::nullopt;
    }
    std::optional<std::string> serviceSetBy;
    const auto setBy = answered.find(std::string(BrokerContract::metadataDirectorySetByField));
    if (setBy != answered.end() && setBy->is_string()) {
        serviceSetBy = setBy->get<std::string>();
    }
    return BrokerContract::metadataDirectoryMismatch(service, serviceSetBy, own,
                                                     endpoint_.metadataDirectorySetBy);
}

ClientIdentity XPCBrokerClient::identify(const std::optional<ClientCredential>& presenting) {
    {
        // Kept, in secure memory, for a service that follows this one after an upgrade.
        std::lock_guard guard(mutex_);
        identified_ = true;
        presented_.reset();
        if (presenting) {
            presented_ = ClientCredential::from(presenting->text());
        }
    }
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
