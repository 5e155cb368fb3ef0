#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"

namespace quorvane {

enum class RemoteApprovalClass { action, grant, connect, provisioningSelection };
enum class RemotePresence { active, idle, locked, asleep, unknown };
enum class RemoteCustodyClass { presenceRequired, standby };
const std::string& rawValue(RemoteApprovalClass value);
const std::string& rawValue(RemotePresence value);
const std::string& rawValue(RemoteCustodyClass value);
std::optional<RemoteApprovalClass> remoteApprovalClass(std::string_view raw);
std::optional<RemotePresence> remotePresence(std::string_view raw);

struct RemoteSummaryDestination {
    std::string accountId;
    std::string scriptName;
    std::string variableName;
    std::string deploymentMode;
    std::string destinationClass;
    friend bool operator==(const RemoteSummaryDestination&,
                           const RemoteSummaryDestination&) = default;
};

struct RemoteOfferedProject {
    std::string id;
    std::string name;
    friend bool operator==(const RemoteOfferedProject&, const RemoteOfferedProject&) = default;
};

struct RemoteChoice {
    std::string id;
    std::string label;
    std::string detail;
    friend bool operator==(const RemoteChoice&, const RemoteChoice&) = default;
};

struct RemoteGrantSection {
    // The versioned grant sentences every grant summary binds through its field list.
    static const std::array<std::string, 4>& sentenceIdentifiers();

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
    std::string recipientDeviceId;
    std::string recipientApvThumbprint;
    friend bool operator==(const RemoteGrantSection&, const RemoteGrantSection&) = default;
};

struct RemoteConnectSection {
    std::string providerSlug;
    std::string connectionLabel;
    std::string capability;
    std::string fieldSchemaId;
    friend bool operator==(const RemoteConnectSection&, const RemoteConnectSection&) = default;
};

// What a paired phone shows for one waiting request. The record checks nothing; the
// summary validation does, before anything is sealed. The broker hands the summary composer
// one that holds what it knows of the request; the composer fills in the presence, the
// open count, the times and the grant's recipient for each phone.
struct RemoteApprovalSummary {
    static constexpr std::string_view schemaTag = "quorvane.remote.summary.v4";

    std::string schema = std::string(schemaTag);
    RemoteApprovalClass summaryClass = RemoteApprovalClass::action;
    std::string pendingId;
    std::string accountSubject;
    std::string macDeviceId;
    std::string agentState;
    std::optional<std::string> agentLabel;
    std::optional<std::string> agentClientId;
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
    RemotePresence presence = RemotePresence::unknown;
    std::int64_t openPendingCount = 0;
    RemoteCustodyClass custodyClass = RemoteCustodyClass::standby;
    std::string brokerDigestKind;
    std::string brokerRequestDigest;
    std::int64_t issuedAt = 0;
    std::int64_t expiresAt = 0;
    std::optional<RemoteGrantSection> grant;
    std::optional<RemoteConnectSection> connect;

    // Every one of the 35 keys, null for an absent value; compact, sorted, "/" unescaped:
    // the plaintext that is sealed.
    std::string json() const;
    // The strict reader: keys outside the manifest, then missing keys, then the schema
    // (QuorvaneError::invalidInput); type faults throw DecodingError.
    static RemoteApprovalSummary fromJSON(std::string_view text);

    // Production, or a trust class of admin, billing or production-affecting: sealed to
    // the phone's second summary key.
    bool isSensitive() const;

    friend bool operator==(const RemoteApprovalSummary&, const RemoteApprovalSummary&) = default;
};

}  // namespace quorvane
