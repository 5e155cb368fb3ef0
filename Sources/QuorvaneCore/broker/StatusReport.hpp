#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

// The answer of quorvane_status: the owner's setup as agents may see it. Identifiers,
// labels, names, wire names, value-free fingerprints and dates only; no credential value,
// keychain account, connection identifier or provider secret is ever part of a row.
//
// Every record travels as a JSON object whose keys are its field names. An absent
// optional field is left out, never written as null. Reading requires every non-optional
// key; an optional key that is missing or null reads as absent. Texts that carry
// enumeration values are plain text both ways, so an answer from a newer broker still
// reads.
namespace quorvane {

struct QuorvaneMetadata;

struct ProjectStatus {
    UUID id;
    std::string name;

    nlohmann::json toJSON() const;
    static ProjectStatus fromJSON(const nlohmann::json& object);
};

struct EnvironmentStatus {
    UUID id;
    UUID projectID;
    std::string name;

    nlohmann::json toJSON() const;
    static EnvironmentStatus fromJSON(const nlohmann::json& object);
};

// A vault item the owner authorised as a runtime source of a binding.
struct RuntimeSourceStatus {
    UUID id;
    std::string label;

    nlohmann::json toJSON() const;
    static RuntimeSourceStatus fromJSON(const nlohmann::json& object);
};

// Where a binding writes Cloudflare Worker secrets; the deployment mode is not shown.
struct WorkerDestinationStatus {
    std::string accountID;
    std::string scriptName;
    // "development", "staging", "production" or "unknown".
    std::string destinationClass;

    nlohmann::json toJSON() const;
    static WorkerDestinationStatus fromJSON(const nlohmann::json& object);
};

// The provider object a binding is confined to.
struct ResourceScopeStatus {
    // The scope kind's raw value, as "cloudflare.zone" or "github.repository".
    std::string kind;
    std::string label;
    std::optional<std::string> accountID;
    std::optional<std::string> zoneID;
    std::optional<std::string> scriptName;
    // The provider's project identifier, not a project of the document.
    std::optional<std::string> projectID;
    std::optional<std::string> repository;

    nlohmann::json toJSON() const;
    static ResourceScopeStatus fromJSON(const nlohmann::json& object);
};

struct BindingStatus {
    UUID id;
    UUID projectID;
    UUID environmentID;
    // The bound connection's provider slug.
    std::string provider;
    // The bound connection's label; its identifier is never shown.
    std::string connection;
    // Wire names of the allowed operations, in ascending byte order.
    std::vector<std::string> operations;
    std::vector<RuntimeSourceStatus> runtimeSources;
    std::optional<WorkerDestinationStatus> workerDestination;
    std::optional<ResourceScopeStatus> resourceScope;

    nlohmann::json toJSON() const;
    static BindingStatus fromJSON(const nlohmann::json& object);
};

// One row of the deployed-credential ledger, whatever its status.
struct DeploymentStatus {
    UUID projectID;
    UUID environmentID;
    std::string provider;
    // "cloudflare.worker_secret", "vercel.environment_variable" or "github.actions_secret".
    std::string store;
    std::string destinationName;
    // "production", "preview" or "development"; absent when the destination has none.
    std::optional<std::string> target;
    std::string scopeLabel;
    UUID sourceVaultItemID;
    // The delivered field of a multi-field credential; absent when the whole item was.
    std::optional<std::string> sourceField;
    std::string fingerprint;
    // "delivered", "verify-failed", "superseded" or "revoked".
    std::string status;
    Date deliveredAt;
    std::optional<Date> lastVerifiedAt;
    std::optional<Date> expiresAt;
    // "agent" or "owner"; a row that names no door reads "owner".
    std::string requestedBy;
    std::optional<UUID> requestingClientID;

    // Still in use at its destination: delivered, or delivered and failing verification.
    bool isLive() const;

    nlohmann::json toJSON() const;
    static DeploymentStatus fromJSON(const nlohmann::json& object);
};

struct QuorvaneStatus {
    static constexpr std::string_view concealedMessage =
        "Metadata is concealed until the human approves quorvane_status(include_bindings: "
        "true).";
    static constexpr std::string_view noBindingsMessage =
        "No bindings yet. Create a project and environment, save a provider credential in "
        "Vault, connect and Verify it in Services, then bind an operation. Initial providers "
        "are GitHub, OpenAI, and Cloudflare; request other providers on the website Account "
        "page. Only opaque IDs and labels are returned. Credentials are never returned.";
    static constexpr std::string_view opaqueMessage =
        "Only opaque IDs and labels are returned. Credentials are never returned.";
    static constexpr std::string_view nothingDeliveredMessage =
        " Nothing has been delivered into a provider secret store yet.";
    // Follows " <live> of <all>".
    static constexpr std::string_view deploymentsMessage =
        " recorded deployments are live. To deliver a credential, use quorvane_deliver: the "
        "owner approves it on this computer, the destination is checked before and after the "
        "write, and the delivery is recorded here with your name. Verifying what is deployed "
        "and rotating with overlap are done by the owner in the Quorvane app; there is no "
        "tool for them here. Credential values never leave this computer, and once delivered the "
        "environment keeps running with Quorvane quit.";

    // Every project and environment in document order.
    std::vector<ProjectStatus> projects;
    std::vector<EnvironmentStatus> environments;
    // Every binding whose connection exists, in document order.
    std::vector<BindingStatus> bindings;
    // Every ledger row in stored order, superseded and revoked ones included.
    std::vector<DeploymentStatus> deployments;
    std::string message;

    // The answer without the owner's approval: no rows, and why.
    static QuorvaneStatus concealed();
    // The rows of `document` and the guidance for them. Dangling references are not
    // errors: a binding whose connection is gone has no row, and an authorised source
    // whose vault item is gone is not listed.
    static QuorvaneStatus of(const QuorvaneMetadata& document);
    // The guidance for the given rows.
    static std::string composeMessage(const std::vector<BindingStatus>& bindings,
                                      const std::vector<DeploymentStatus>& deployments);

    nlohmann::json toJSON() const;
    static QuorvaneStatus fromJSON(const nlohmann::json& object);
};

}  // namespace quorvane
