#include "QuorvaneBrokerService/BrokerSession.hpp"

#include <utility>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"

namespace quorvane {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The call a worker is answering and its session, so that a prompt the broker asks for
// meanwhile goes to that call's caller, on its behalf, and ends when it does.
thread_local platform::IPCIncomingCall* answering = nullptr;
thread_local BrokerSession* answeringSession = nullptr;

struct Answering {
    Answering(BrokerSession& session, platform::IPCIncomingCall& call) {
        answering = &call;
        answeringSession = &session;
    }
    ~Answering() {
        answering = nullptr;
        answeringSession = nullptr;
    }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;
};

platform::IPCAnswer reply(BrokerWireStatus status, std::optional<std::string> body = {}) {
    return platform::IPCAnswer{rawValue(status), std::move(body)};
}

platform::IPCAnswer refusal(BrokerWireStatus status, std::string message) {
    return reply(status, BrokerWire::encode(BrokerFailureWire{std::move(message)}));
}

std::optional<std::int32_t> int32(const json& value) {
    if (!value.is_number_integer()) {
        return std::nullopt;
    }
    const auto number = value.get<std::int64_t>();
    if (number < INT32_MIN || number > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

}  // namespace

BrokerSession::BrokerSession(std::weak_ptr<platform::LocalIPCConnection> connection,
                             ServiceParts parts, platform::PeerCredentials peer)
    : connection_(std::move(connection)), parts_(std::move(parts)), peer_(peer) {}

platform::IPCAnswer BrokerSession::answer(platform::IPCIncomingCall& call) {
    if (call.method == negotiateSelectorName) {
        return negotiate(call.value);
    }
    auto selector = brokerSelectorFromSelectorName(call.method);
    if (!selector) {
        return refusal(BrokerWireStatus::incompatibleProtocol, std::string(unknownCallMessage));
    }
    std::optional<BrokerConnectionRole> role;
    std::shared_ptr<QuorvaneBroker> broker;
    {
        std::lock_guard guard(mutex_);
        role = role_;
        broker = broker_;
    }
    if (!role || !broker) {
        return refusal(BrokerWireStatus::policyDenied, std::string(notNegotiatedMessage));
    }
    if (!admits(*selector, *role)) {
        return refusal(BrokerWireStatus::policyDenied,
                       std::string(agentRefusalPrefix) + rawValue(*selector) + ".");
    }
    Answering current(*this, call);
    try {
        if (*selector == BrokerSelector::accountCall) {
            return accountCall(call, *broker);
        }
        return reply(BrokerWireStatus::success, perform(*selector, call, *broker, *role));
    } catch (...) {
        const auto error = std::current_exception();
        // A data directory the service holds open is named as the owner knows it.
        return refusal(BrokerErrorWire::status(error),
                       platform::ServiceIdentity::described(BrokerErrorWire::message(error)));
    }
}

platform::IPCAnswer BrokerSession::negotiate(const json& announced) {
    std::optional<std::int32_t> version;
    std::optional<BrokerConnectionRole> role;
    if (announced.is_array() && announced.size() == 2) {
        version = int32(announced[0]);
        if (auto raw = int32(announced[1])) {
            role = brokerConnectionRoleFromRawValue(*raw);
        }
    }
    if (version != BrokerContract::protocolVersion || !role) {
        return reply(BrokerWireStatus::incompatibleProtocol);
    }
    std::lock_guard guard(mutex_);
    if (role_) {
        // A connection keeps the role it announced first: a second negotiation, for
        // whichever role, is a contract this connection does not offer.
        return reply(BrokerWireStatus::incompatibleProtocol);
    }
    role_ = role;
    broker_ = composeBroker(
        parts_, [this](const ApprovalDetails& details) { return approve(details); },
        [this](const PairingSheetDetails& details) { return pairingSheet(details); });
    // Where this service keeps the owner's document, resolved, so a client that keeps its
    // own elsewhere can tell before anything is done.
    return reply(BrokerWireStatus::success,
                 json{{std::string(BrokerContract::metadataDirectoryField),
                       platform::ServiceIdentity::described(
                           parts_.composition->metadata()->directory().string())},
                      {std::string(BrokerContract::metadataDirectorySetByField),
                       parts_.metadataDirectorySetBy}}
                     .dump());
}

platform::IPCCallResult BrokerSession::callBack(BrokerCallback callback,
                                                std::string_view document) {
    auto connection = connection_.lock();
    if (!connection) {
        return platform::IPCCallResult{};
    }
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             BrokerContract::executionTimeout);
    return connection->call(selectorName(callback), nullptr, platform::asBytes(document), deadline,
                            answering);
}

bool BrokerSession::approve(const ApprovalDetails& details) {
    std::string document;
    try {
        document = BrokerWire::encode(ApprovalWire(details));
    } catch (...) {
        return false;
    }
    auto result = callBack(BrokerCallback::presentApproval, document);
    return result.replied() && result.value.is_boolean() && result.value.get<bool>();
}

std::optional<PairingSheetReply> BrokerSession::pairingSheet(const PairingSheetDetails& details) {
    try {
        auto result = callBack(BrokerCallback::presentPairing, BrokerWire::encode(details));
        if (!result.replied() || !result.body) {
            return std::nullopt;
        }
        return BrokerWire::decode<PairingSheetReply>(platform::bodyText(result.body));
    } catch (...) {
        return std::nullopt;
    }
}

platform::OwnerPrompt::Answer BrokerSession::askOwner(const std::string& reason) {
    using Outcome = platform::OwnerPrompt::Outcome;
    platform::OwnerPrompt::Answer answer;
    platform::IPCCallResult result;
    try {
        result = callBack(BrokerCallback::presentOwnerAuthentication,
                          BrokerWire::encode(OwnerAuthenticationWire{reason}));
    } catch (...) {
        return answer;  // unavailable
    }
    switch (result.outcome) {
        case platform::IPCCallResult::Outcome::replied:
            break;
        case platform::IPCCallResult::Outcome::notSent:
        case platform::IPCCallResult::Outcome::refused:
            // Nobody was asked.
            return answer;
        default:
            // The call it was asked for ended, the time limit passed or the caller left:
            // nobody answered, which is no passphrase.
            answer.outcome = Outcome::cancelled;
            return answer;
    }
    const auto outcome =
        result.value.is_string()
            ? OwnerAuthenticationWire::outcomeFromWord(result.value.get_ref<const std::string&>())
            : std::nullopt;
    if (outcome == Outcome::entered && result.body) {
        answer.outcome = Outcome::entered;
        // From the received secure buffer into the keyring's; the frame's is wiped as the
        // result goes.
        answer.passphrase = platform::SecureBytes(result.body->view());
    } else if (outcome == Outcome::cancelled) {
        answer.outcome = Outcome::cancelled;
    }
    return answer;
}

// --- CallerOwnerPrompt -----------------------------------------------------------------------

bool CallerOwnerPrompt::isAvailable() const {
    if (answeringSession == nullptr) {
        return false;
    }
    auto connection = answeringSession->connection_.lock();
    return connection && connection->isOpen();
}

platform::OwnerPrompt::Answer CallerOwnerPrompt::askPassphrase(const std::string& reason) {
    if (answeringSession == nullptr) {
        return Answer{};
    }
    return answeringSession->askOwner(reason);
}

}  // namespace quorvane
