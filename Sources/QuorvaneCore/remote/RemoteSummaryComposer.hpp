#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"
#include "QuorvaneCore/remote/RemoteEnvelope.hpp"
#include "QuorvaneCore/remote/RemotePendingPublication.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// The grant offer before it is bound to one recipient: the first eleven fields of a
// summary's grant section.
struct RemoteGrantCoverageOffer {
    std::string scopeLabel;
    std::string durationLabel;
    std::int64_t expiresAtEpoch = 0;
    std::vector<std::string> environments;
    std::vector<std::string> operations;
    std::vector<std::string> mutations;
    std::vector<std::string> mutationKinds;
    std::vector<std::string> productionEnvs;
    bool includesProduction = false;
    std::vector<std::string> offeredMutations;
    std::string offeredCoverageDigest;

    friend bool operator==(const RemoteGrantCoverageOffer&,
                           const RemoteGrantCoverageOffer&) = default;
};

// Everything the broker knows of one waiting request, already reduced to value-free
// texts; each field goes unchanged into the summary field of the same meaning.
struct RemotePublicationRequest {
    std::string pendingID;
    std::string accountSubject;
    std::string macDeviceID;
    RemoteApprovalClass summaryClass = RemoteApprovalClass::action;
    std::string agentState;
    std::optional<std::string> agentLabel;
    std::optional<std::string> agentClientID;
    std::string provider;
    std::string connectionLabel;
    std::optional<std::string> principalHint;
    std::string projectName;
    std::string environmentName;
    std::string sensitivity;
    bool isProduction = false;
    std::string operation;
    std::string verb;
    std::string effect;
    std::string trustClass;
    std::optional<std::string> resourceLabel;
    std::optional<RemoteSummaryDestination> destination;
    std::vector<std::string> offeredScopes;
    std::vector<std::string> offeredDurations;
    std::vector<RemoteOfferedProject> offeredProjects;
    bool offeredProduction = false;
    std::vector<RemoteChoice> choices;
    RemoteCustodyClass custodyClass = RemoteCustodyClass::standby;
    std::string brokerDigestKind;
    std::string brokerRequestDigest;
    std::optional<RemoteGrantCoverageOffer> grant;
    std::optional<RemoteConnectSection> connect;

    // Production, or a trust class of admin, billing or production-affecting: sealed to
    // the phone's second summary key.
    bool isSensitive() const;

    friend bool operator==(const RemotePublicationRequest&,
                           const RemotePublicationRequest&) = default;
};

// What one phone receives, before sealing.
struct RemoteRecipientPublication {
    DevicePairingRecord recipient;
    RemoteApprovalSummary summary;
    std::vector<std::string> fields;
    std::string summaryDigest;
    std::string approvalRequestDigest;
    bool isSensitive = false;

    // Names the recipient's second summary key when sensitive, else its first.
    RemoteSummaryEnvelopeInfo envelopeInfo() const;
    // What this machine keeps to check the phone's later decision against.
    RemoteRetainedVersion retainedVersion() const;
};

struct RemotePublication {
    RemoteRoutingHeader header;
    // In ascending order of the recipients' device ids.
    std::vector<RemoteRecipientPublication> perRecipient;

    std::size_t recipientCount() const { return perRecipient.size(); }
};

// Writes one validated summary per paired phone and the routing header the account
// service reads. Pure: no store, no state.
struct RemoteSummaryComposer {
    RemoteSummaryComposer() = delete;

    static constexpr std::size_t maximumRecipients = 4;
    static constexpr std::int64_t maximumLifetimeSeconds = 900;

    // Throws QuorvaneError::invalidInput for the recipient count, the lifetime or a pin
    // record that is not well formed, and the summary validation's refusal unchanged.
    static RemotePublication compose(const RemotePublicationRequest& request,
                                     const std::vector<DevicePairingRecord>& recipients,
                                     RemotePresence presence, std::int64_t openPendingCount,
                                     std::int64_t issuedAt, std::int64_t expiresAt);
    // The bytes that are padded and sealed: the summary's compact JSON, keys sorted, "/"
    // not escaped.
    static platform::Bytes plaintext(const RemoteApprovalSummary& summary);
};

}  // namespace quorvane
