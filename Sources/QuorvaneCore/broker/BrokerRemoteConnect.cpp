/*
 * Asks a paired phone to connect a provider for this computer, and reports the result as an
 * Outcome, not an exception. A request passes through the mirroring rules, the device session and
 * this computer's key before it is composed, sent and checked against the id that comes back. A
 * refusal by the rules gives notMirrored, a failure gives unavailable with a sentence for the
 * owner, and waiting is returned only after the audit event has been handed over. The coordinator
 * and transport are shared state, read under the mutex.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/MacDeviceKeys.hpp"
#include "QuorvaneCore/remote/RemoteApprovalCoordinating.hpp"
#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"
#include "QuorvaneCore/remote/RemoteConnectRequestComposer.hpp"
#include "QuorvaneCore/remote/RemoteMirrorEligibility.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/SecureEnclave.hpp"

namespace quorvane {

namespace {

constexpr const char* connectUnreadableMessage = "This computer's metadata could not be read.";
constexpr const char* noSessionMessage =
    "This computer has no device session, so it cannot open a connect request.";
constexpr const char* otherIDMessage =
    "The control plane answered with a different connect request id than the one this computer "
    "sealed into the summary.";
constexpr const char* connectUnpublishedMessage = "This computer could not publish the request.";

// Rethrows the stored exception only to sort it by type, so it must not be given a null pointer;
// the callers pass current_exception() from inside a catch. A QuorvaneError keeps its own text,
// redacted, while other exceptions become a fixed sentence, so their wording is not shown.
std::string connectFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const QuorvaneError& own) {
        return Redactor::safeError(own.errorDescription());
    } catch (...) {
        return connectUnpublishedMessage;
    }
}

MacDeviceKeyRoles::KexKeyStatus systemKexKey() {
    // The null test comes before isAvailable(), so a computer without an enclave is passed on as
    // "not available".
    const auto enclave = platform::SecureEnclave::system();
    return MacDeviceKeyRoles::kexKey(KeychainAccessGroup::currentSigningPosture(),
                                     KeychainAccessGroup::current(),
                                     enclave != nullptr && enclave->isAvailable());
}

}  // namespace

// A request already under way keeps the transport it copied; the new one serves later requests.
// Setting null makes later requests answer mirroringOff.
void QuorvaneBroker::configureRemoteConnect(std::shared_ptr<RemoteConnectTransport> transport) {
    const std::lock_guard lock(mutex_);
    remoteConnect_ = std::move(transport);
}

// Since this is noexcept, an escaping exception would end the process. The inner try blocks choose
// the wording for known steps, and the outer one catches the rest.
QuorvaneBroker::RemoteConnectRequestOutcome QuorvaneBroker::requestRemoteConnect(
    Provider provider, const std::string& connectionLabel, const std::string& projectName,
    const std::string& environmentName, EnvironmentSensitivity sensitivity, bool isProduction,
    const std::optional<std::string>& agentLabel,
    const std::optional<std::string>& agentClientID) noexcept {
    using Outcome = RemoteConnectRequestOutcome;
    std::shared_ptr<RemoteApprovalCoordinating> coordinator;
    std::shared_ptr<RemoteConnectTransport> transport;
    {
        // Only the pointers are copied under the lock, so the slow work below, such as the call to
        // the control plane, does not hold up other users of the mutex.
        const std::lock_guard lock(mutex_);
        coordinator = remoteApprovals_;
        transport = remoteConnect_;
    }
    if (!coordinator || !transport) {
        return Outcome::notMirrored(RemoteMirrorEligibility::Refusal::mirroringOff);
    }
    try {
        QuorvaneMetadata document;
        try {
            document = trustedRemoteDocument();
        } catch (...) {
            return Outcome::unavailable(connectUnreadableMessage);
        }
        const RemotePresence presence = coordinator->currentPresence();
        const auto pinCount = static_cast<std::int64_t>(document.devicePairings.size());
        const std::int64_t openCount = coordinator->openPendingCount();
        const std::int64_t clientCount = coordinator->openPendingCount(agentClientID);
        const std::int64_t connectCount = coordinator->openConnectRequestCount();
        if (const auto refusal = RemoteMirrorEligibility::connectRequestRefusal(
                document.remoteMirroringSetting, presence, pinCount, openCount, clientCount,
                connectCount)) {
            return Outcome::notMirrored(*refusal);
        }
        const auto session = coordinator->deviceSession();
        if (!session) {
            return Outcome::unavailable(noSessionMessage);
        }
        // Each status says for itself why there is no key, and that is what the owner is
        // told.
        const MacDeviceKeyRoles::KexKeyStatus key = macKexKey_ ? macKexKey_() : systemKexKey();
        // An empty thumbprint means there is no usable key, and the request stops before anything
        // is composed or sent.
        const auto thumbprint = key.thumbprint();
        if (!thumbprint) {
            return Outcome::unavailable(key.description());
        }

        RemoteConnectRequestComposer::Request request;
        // Chosen here and not by the control plane, which is what makes the comparison after the
        // send possible.
        request.connectRequestID = RemoteConnectRequestComposer::freshConnectRequestID();
        request.provider = provider.rawValue();
        request.connectionLabel = connectionLabel;
        request.projectName = projectName;
        request.environmentName = environmentName;
        request.sensitivity = sensitivity;
        request.isProduction = isProduction;
        // The client id alone decides the state. With a label "Editor" but no id, the request says
        // "unenrolled" and the label is dropped, so an unenrolled agent's label is not passed
        // along.
        request.agentState = agentClientID ? "enrolled" : "unenrolled";
        request.agentLabel = agentClientID ? agentLabel : std::nullopt;
        request.agentClientID = agentClientID;
        request.accountSubject = session->accountSubject;
        request.macDeviceID = session->macDeviceID;
        request.macKexThumbprint = *thumbprint;
        // Read again for the summary; it may differ from openCount above if requests opened or
        // closed in between.
        const std::int64_t summaryOpenCount = coordinator->openPendingCount();
        // Rounds down to whole seconds: 1000.9 seconds since the epoch becomes 1000, so the stamp
        // does not lie ahead of the clock.
        const std::int64_t issuedAt =
            std::chrono::floor<std::chrono::seconds>(currentTime().time_since_epoch()).count();

        // Declared outside the try so that it outlives it. The catch returns, so the optional
        // holds a value wherever it is dereferenced below.
        std::optional<RemoteConnectRequestComposition> composition;
        try {
            composition = RemoteConnectRequestComposer::compose(
                request, document.devicePairings, presence, summaryOpenCount, issuedAt);
        } catch (...) {
            return Outcome::unavailable(connectFailure(std::current_exception()));
        }
        std::string answeredID;
        try {
            answeredID = transport->createConnectRequest(composition->creation);
        } catch (...) {
            return Outcome::unavailable(connectFailure(std::current_exception()));
        }
        // On a mismatch the method stops before the audit event, so the request is not reported as
        // waiting.
        if (answeredID != composition->connectRequestID) {
            return Outcome::unavailable(otherIDMessage);
        }

        // Refers into the composition, which lives until the method returns, so it can still be
        // read after the event has been moved away.
        const DevicePairingRecord& phone = composition->recipient;
        AuditEvent event;
        event.id = UUID::random();
        event.at = platform::SystemClock::shared().now();
        event.operation = "remote.connect.requested";
        event.decision = AuditDecision::approved;
        event.result = "Asked " + phone.deviceName + " to connect " + provider.title() + ". " +
                       composition->permissionWording;
        event.decidingDeviceID = phone.phoneDeviceID;
        event.decidingDeviceName = phone.deviceName;
        appendEvent(std::move(event));
        return Outcome::waiting(composition->connectRequestID, phone.phoneDeviceID,
                                phone.deviceName);
    } catch (...) {
        return Outcome::unavailable(connectFailure(std::current_exception()));
    }
}

}  // namespace quorvane
