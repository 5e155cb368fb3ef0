#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"
#include "QuorvaneCore/remote/RemoteConnectConsumer.hpp"
#include "QuorvaneCore/remote/RemoteConnectFormats.hpp"
#include "QuorvaneCore/remote/RemotePendingPublication.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"

namespace quorvane {

// One connect request as composed for the one phone it asks, with the records its later
// phases are built from.
struct RemoteConnectRequestComposition {
    RemoteConnectRequestCreation creation;
    RemotePendingPublication pending;
    RemoteApprovalSummary summary;
    DevicePairingRecord recipient;
    RemoteConnectContract contract;
    std::string capability;
    std::string permissionWording;
    std::string macKexThumbprint;
    std::string accountSubject;
    std::string macDeviceID;
    std::string connectRequestID;

    // What the phone signs when it answers.
    RemoteConnectContext context(std::int64_t issuedAt) const;
    RemoteConnectConsumptionRequest consumptionRequest(std::string keychainAccount,
                                                       UUID credentialVersion,
                                                       Date expiresAt) const;
};

// Composes a connect request: a value-free connect summary for the first paired phone by
// device id, sealed to it, and the body that opens the request. Pure, apart from the
// fresh ids and ephemeral keys it draws.
struct RemoteConnectRequestComposer {
    RemoteConnectRequestComposer() = delete;

    static constexpr std::string_view brokerDigestKind = "quorvane.connect.request.v1";
    static constexpr std::int64_t lifetimeSeconds = 600;

    // A new random UUID, lower case.
    static std::string freshConnectRequestID();
    // Over the texts as given, without case folding.
    static std::string brokerRequestDigest(const std::string& provider,
                                           const std::string& capability,
                                           const std::string& fieldSchemaId,
                                           const std::string& connectionLabel,
                                           const std::string& projectName,
                                           const std::string& environmentName);

    struct Request {
        std::string connectRequestID;
        std::string provider;
        std::string connectionLabel;
        std::string projectName;
        std::string environmentName;
        EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development;
        bool isProduction = false;
        std::string agentState;
        std::optional<std::string> agentLabel;
        std::optional<std::string> agentClientID;
        std::string accountSubject;
        std::string macDeviceID;
        std::string macKexThumbprint;
    };

    // Throws QuorvaneError (unsupported for a provider or contract this build cannot
    // connect, invalidInput for the thumbprint and the recipient, storage for an empty
    // publication), and what summary composition and sealing throw.
    static RemoteConnectRequestComposition compose(const Request& request,
                                                   const std::vector<DevicePairingRecord>& recipients,
                                                   RemotePresence presence,
                                                   std::int64_t openPendingCount,
                                                   std::int64_t issuedAt);
};

}  // namespace quorvane
