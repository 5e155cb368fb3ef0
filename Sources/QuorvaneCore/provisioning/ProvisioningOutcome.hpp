#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/Bindings.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

// The records of the provisioning conversation between an agent, the broker and the
// owner: one call, the state it ends in, and the answer of every call with the sentence
// that tells the agent what to do next.
namespace quorvane {

// One provisioning call. The provider and capability are the caller's texts, not yet
// matched; whoever builds a request has already checked that each is 1 to 64 bytes of
// [a-z0-9_.-] and that the identifiers are UUIDs. Never serialised itself.
struct ProvisioningRequest {
    UUID projectID;
    UUID environmentID;
    std::string provider;
    std::string capability;
    // Absent on the first call; the identifier an earlier answer returned on later calls.
    std::optional<UUID> provisioningID;

    // The shape every producer demands of the provider and capability texts before it
    // builds a request: 1 to 64 bytes, each a lower-case letter, a digit, "_", "." or "-".
    static bool isWellFormedCode(std::string_view text) noexcept;

    friend bool operator==(const ProvisioningRequest&, const ProvisioningRequest&) = default;
};

// Where a call ends. Written as its wire code; reading is exact and case-sensitive.
enum class ProvisioningStatus {
    bound,
    connectionRequired,
    resourceSelectionRequired,
    creationAuthorizationRequired,
    providerUnsupported,
    capabilityUnsupported,
    requestInvalid,
    // Declared and readable; no verb reports it.
    pending,
    denied,
    expired,
    failed,
};
inline constexpr std::array<ProvisioningStatus, 11> allProvisioningStatuses = {
    ProvisioningStatus::bound,
    ProvisioningStatus::connectionRequired,
    ProvisioningStatus::resourceSelectionRequired,
    ProvisioningStatus::creationAuthorizationRequired,
    ProvisioningStatus::providerUnsupported,
    ProvisioningStatus::capabilityUnsupported,
    ProvisioningStatus::requestInvalid,
    ProvisioningStatus::pending,
    ProvisioningStatus::denied,
    ProvisioningStatus::expired,
    ProvisioningStatus::failed,
};
// "bound", "connection_required", "resource_selection_required" and so on.
const std::string& rawValue(ProvisioningStatus status) noexcept;
std::optional<ProvisioningStatus> provisioningStatusFromRawValue(std::string_view text) noexcept;
void to_json(nlohmann::json& json, ProvisioningStatus status);
void from_json(const nlohmann::json& json, ProvisioningStatus& status);

// What the owner is asked to do at each step of a pending request.
ProvisioningStatus status(PendingProvisioning::Step step) noexcept;

// One vault item the owner may pick; its identity is the item's id.
struct ProvisioningResourceChoice {
    UUID id;
    std::string label;

    nlohmann::json toJSON() const;
    static ProvisioningResourceChoice fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProvisioningResourceChoice&,
                           const ProvisioningResourceChoice&) = default;
};

// A cached provider resource that already matches a provisioning request.
struct ProvisioningInventoryMatch {
    UUID id;
    std::string provider;
    std::string kind;
    std::string name;
    std::string providerResourceID;
    std::optional<std::string> parent;
    bool isStale = false;
    std::vector<UUID> boundEnvironmentIDs;
    std::string detail;

    // Keys named after the fields; "parent" left out when absent.
    nlohmann::json toJSON() const;
    static ProvisioningInventoryMatch fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProvisioningInventoryMatch&,
                           const ProvisioningInventoryMatch&) = default;
};

// The answer to every provisioning call, and the body of the provisioning tool's result.
struct ProvisioningOutcome {
    // Fixed next steps.
    static constexpr std::string_view capabilityUnsupportedNextStep =
        "Choose one of the capabilities this provider supports and call quorvane_provision "
        "again.";
    static constexpr std::string_view boundNextStep =
        "Call quorvane_execute with this binding_id and one of the listed operations. "
        "Credentials are never returned.";
    static constexpr std::string_view expiredNextStep =
        "This provisioning request expired before the owner answered it. Call "
        "quorvane_provision again without a provisioning_id.";
    static constexpr std::string_view unknownProvisioningNextStep =
        "That provisioning request is unknown, expired, or belongs to a different project, "
        "environment, provider or capability. Call quorvane_provision again without a "
        "provisioning_id to start over.";
    static constexpr std::string_view deniedNextStep =
        "The owner declined this request in Quorvane. Do not retry automatically; ask them what "
        "they would prefer.";
    static constexpr std::string_view bindingGoneNextStep =
        "The binding created for this request no longer exists. Call quorvane_provision again "
        "without a provisioning_id.";
    static constexpr std::string_view remoteConnectWaitingSentence =
        "Connecting is waiting for you on your computer or phone.";

    ProvisioningStatus status = ProvisioningStatus::pending;
    std::string provider;
    std::string capability;
    std::optional<UUID> projectID;
    std::optional<UUID> environmentID;
    // Only with `bound`.
    std::optional<UUID> bindingID;
    // The binding's allowed operations, wire names ascending.
    std::vector<std::string> operations;
    // Only while the conversation is open.
    std::optional<UUID> provisioningID;
    std::vector<ProvisioningResourceChoice> choices;
    // What would have been accepted, ascending.
    std::vector<std::string> supported;
    std::vector<ProvisioningInventoryMatch> inventoryMatches;
    std::string nextStep;

    // "Open Services in Quorvane, connect a scoped <Title> API token, and press Verify.
    // Then call quorvane_provision again."
    static std::string connectionRequiredNextStep(Provider provider);
    // The same, or with the flag set the variant for a request the owner can also answer
    // on a paired phone.
    static std::string connectionRequiredNextStep(Provider provider, bool waitingOnAPhone);

    // The answer for each state, filled as the conversation's rules say.
    static ProvisioningOutcome providerUnsupported(const ProvisioningRequest& request);
    static ProvisioningOutcome capabilityUnsupported(const ProvisioningRequest& request,
                                                     Provider provider);
    // `publicErrorText` is the refusal's public text.
    static ProvisioningOutcome requestInvalid(const ProvisioningRequest& request, Provider provider,
                                              ProvisioningCapability capability,
                                              std::string publicErrorText);
    static ProvisioningOutcome bound(const Binding& binding, Provider provider,
                                     ProvisioningCapability capability);
    static ProvisioningOutcome connectionRequired(const ProvisioningRequest& request,
                                                  Provider provider,
                                                  ProvisioningCapability capability);
    static ProvisioningOutcome creationAuthorizationRequired(
        const PendingProvisioning& row, std::vector<ProvisioningResourceChoice> choices,
        std::vector<ProvisioningInventoryMatch> inventoryMatches);
    static ProvisioningOutcome resourceSelectionRequired(
        const PendingProvisioning& row, std::vector<ProvisioningResourceChoice> choices);
    // A known row that is no longer open.
    static ProvisioningOutcome expired(const PendingProvisioning& row);
    // No row with the identifier, or one of another project, environment, provider or
    // capability.
    static ProvisioningOutcome unknownProvisioning(const ProvisioningRequest& request,
                                                   Provider provider,
                                                   ProvisioningCapability capability);
    static ProvisioningOutcome denied(const PendingProvisioning& row);
    // `safeMessage` is the stored failure message after redaction.
    static ProvisioningOutcome failed(const PendingProvisioning& row, std::string safeMessage);
    // A bound row whose binding was deleted since.
    static ProvisioningOutcome bindingGone(const PendingProvisioning& row);

    // Absent optionals are left out; lists are always written, empty as [].
    nlohmann::json toJSON() const;
    // Every list key and the texts are required; a missing optional key reads as absent.
    static ProvisioningOutcome fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProvisioningOutcome&, const ProvisioningOutcome&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProvisioningRequest> {
    std::size_t operator()(const quorvane::ProvisioningRequest& request) const noexcept;
};

template <>
struct std::hash<quorvane::ProvisioningResourceChoice> {
    std::size_t operator()(const quorvane::ProvisioningResourceChoice& choice) const noexcept;
};

template <>
struct std::hash<quorvane::ProvisioningInventoryMatch> {
    std::size_t operator()(const quorvane::ProvisioningInventoryMatch& match) const noexcept;
};

template <>
struct std::hash<quorvane::ProvisioningOutcome> {
    std::size_t operator()(const quorvane::ProvisioningOutcome& outcome) const noexcept;
};
