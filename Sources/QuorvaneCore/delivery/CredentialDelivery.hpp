#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"

// Delivering one vault value into one named entry of a provider's secret store: the
// vocabulary of stores, targets and destinations, the request, the bytes it may send,
// the approval sheet's content, the value-free results and the agent's allowed sources.
namespace quorvane {

// --- Vocabulary ------------------------------------------------------------------

// "Production", "Preview", "Development".
const std::string& label(DeliveryTarget target) noexcept;
// Only the production target serves live traffic.
bool isLiveTraffic(DeliveryTarget target) noexcept;
// "Delivered", "Not verified", "Superseded", "Revoked".
const std::string& label(DeployedCredentialStatus status) noexcept;
// Still deployed at its destination: delivered or verify-failed.
bool isLive(DeployedCredentialStatus status) noexcept;

// The name a delivery uses for a field of a composite credential: "token",
// "identifier", "secret", "document", then "field5" to "field7".
std::string wireName(CompositeCredentialField field);
// The field whose wire name is exactly `text` (no trimming, case-sensitive).
std::optional<CompositeCredentialField> compositeCredentialFieldNamed(std::string_view text);

// --- Requests ----------------------------------------------------------------------

// One delivery: one source item (and at most one of its fields) into one entry.
struct CredentialDeliveryRequest {
    UUID projectID;
    UUID environmentID;
    UUID bindingID;
    UUID sourceVaultItemID;
    std::optional<CompositeCredentialField> sourceField;
    // The entry's name at the provider.
    std::string destinationName;
    std::optional<DeliveryTarget> target;
    // Set when the delivery is one step of a rotation.
    std::optional<UUID> rotationID;

    // Keys are the field names; absent optionals are left out. Reading checks types only.
    nlohmann::json toJSON() const;
    static CredentialDeliveryRequest fromJSON(const nlohmann::json& object);

    friend bool operator==(const CredentialDeliveryRequest&,
                           const CredentialDeliveryRequest&) = default;
};

// Picks the exact bytes a delivery may send out of a stored secret: one field per
// approval, never a whole envelope, never the single-token field, never a person's
// browser-granted authority.
struct CredentialDeliverySource {
    CredentialDeliverySource() = delete;

    static constexpr std::string_view tokenIsNotAHalf =
        "A delivery names one field of a composite credential. The single-token field is the "
        "whole of a credential that has no fields, so it is never a delivery's source field.";
    static constexpr std::string_view userGrantIsNotDeliverable =
        "This connection is a person's own authority at the provider, granted in a browser and "
        "revoked when they leave. It is not a credential a production runtime should depend "
        "on, so Quorvane will not write either half of it into an environment. Nothing was "
        "read out and nothing was sent.";
    static constexpr std::string_view oneFieldPerApprovalRationale =
        "This approval covers one field of this credential. Delivering its other field is a "
        "second approval, naming its own destination and its own field, because one approval "
        "covering every field would be a wider thing than the sentence above describes.";

    static std::string notCompositeRefusal(std::string_view label);
    static std::string envelopeRefusal(std::string_view label);

    // Refuses the token field (invalidInput) and the refresh-token field (policyDenied).
    static void validate(std::optional<CompositeCredentialField> field);
    // The secret to write: the stored secret itself for a single value with no field, a
    // new secret holding exactly the named field of an envelope; otherwise throws
    // QuorvaneError. The given secret is never changed.
    static VaultSecret delivered(const VaultSecret& secret,
                                 std::optional<CompositeCredentialField> field,
                                 std::string_view sourceLabel);
};

// --- The approval sheet --------------------------------------------------------------

// What the owner approves: which value goes where, when the provider applies it and who
// asked. Holds names, fixed sentences and the request digest, never a value.
struct CredentialDeliveryDisclosure {
    std::string destinationLine;
    std::string actionLine;
    std::string safetyLine;
    std::string sourceLabel;
    UUID sourceVaultItemID;
    std::optional<std::string> sourceFieldLabel;
    std::optional<std::string> sourceFieldNote;
    DeliveryDestination destination;
    std::string project;
    std::string environment;
    bool isProductionEnvironment = false;
    bool isLiveTrafficTarget = false;
    std::optional<std::string> productionWarning;
    std::optional<std::string> targetNote;
    std::optional<std::string> valueDisclosure;
    std::optional<std::string> rotationNote;
    std::string requestDigest;
    std::optional<std::string> requesterNote;

    static constexpr std::string_view safetySentence =
        "The value is read from the named vault item on this computer and sent only to the provider. "
        "It never travels through MCP, never reaches an agent, and is never written to a "
        "receipt or a log. Once it is there, the deployment reads it from the provider: "
        "nothing at runtime calls this computer, so it keeps working with Quorvane quit and this "
        "computer switched off.";
    static constexpr std::string_view productionSentence =
        "WARNING: this environment is production. Replacing this value takes effect on live "
        "traffic.";
    static constexpr std::string_view liveTrafficSentence =
        "WARNING: this delivery targets the provider's production target, which serves live "
        "traffic.";
    static constexpr std::string_view immediateDeploymentSentence =
        "Cloudflare creates and deploys a new Worker version immediately when this secret is "
        "written.";
    static constexpr std::string_view deploymentNeededSentence =
        "Vercel applies this to the next build. A deployment already running keeps the value "
        "it was built with until it is redeployed.";
    static constexpr std::string_view nextWorkflowRunSentence =
        "GitHub Actions uses it for every job that starts after this; a job already running "
        "keeps the value it started with. It is sealed on this computer to the repository's own "
        "public key before it is sent, and GitHub never shows it back.";
    static constexpr std::string_view valueReturningStoreSentence =
        "Vercel returns environment-variable values on the route Quorvane uses to check this "
        "destination. Quorvane drops every value-bearing field inside the transport, so no "
        "value reaches this sheet, the result, the receipt or the ledger.";

    // The sheet for one resolved request. `requester` is the approval line of the agent
    // that asked, absent when the owner asked. Never fails.
    static CredentialDeliveryDisclosure build(
        const QuorvaneMetadata& document, const CredentialDeliveryRequest& request,
        const VaultItem& source, const DeliveryDestination& destination, const Project& project,
        const Environment& environment, const std::optional<std::string>& requester,
        std::string requestDigest);

    nlohmann::json toJSON() const;
    static CredentialDeliveryDisclosure fromJSON(const nlohmann::json& object);

    friend bool operator==(const CredentialDeliveryDisclosure&,
                           const CredentialDeliveryDisclosure&) = default;
};

// --- Results ---------------------------------------------------------------------------

// The value-free result of one delivery.
struct CredentialDeliveryOutcome {
    UUID ledgerRowID;
    DeliveryDestination destination;
    // The wire name of the operation that wrote the entry.
    std::string operation;
    bool replacedExistingEntry = false;
    std::optional<std::string> providerResourceID;
    bool verified = false;
    DeployedCredentialStatus status = DeployedCredentialStatus::verifyFailed;
    Date deliveredAt;
    std::int64_t entryCountAfter = 0;
    std::string effect;

    // The closing sentences of `effect`, each with its leading blank.
    static constexpr std::string_view verifiedSentence =
        " Verified by listing the destination's names.";
    static constexpr std::string_view notListedSentence =
        " The destination's name list did not report it afterwards.";
    static constexpr std::string_view beyondOnePageSentence =
        " The destination holds more entries than one page reports, so this delivery could not "
        "be confirmed by name.";
    static std::string verificationNotRunSentence(std::string_view reason);

    // The paragraph for the owner and the agent. `requester` is the asking agent's line,
    // absent when the owner asked; `verification` is one of the closing sentences.
    static std::string composeEffect(bool replacedExistingEntry,
                                     const DeliveryDestination& destination,
                                     std::string_view sourceLabel,
                                     const std::optional<std::string>& requester,
                                     std::string_view verification);

    nlohmann::json toJSON() const;
    static CredentialDeliveryOutcome fromJSON(const nlohmann::json& object);

    friend bool operator==(const CredentialDeliveryOutcome&,
                           const CredentialDeliveryOutcome&) = default;
};

// The owner-approved, names-only check of what is deployed for one environment.
struct DeployedVerificationReport {
    enum class Outcome { present, absent, notChecked };
    static constexpr std::array<Outcome, 3> allOutcomes = {Outcome::present, Outcome::absent,
                                                           Outcome::notChecked};
    // "present", "absent", "not-checked".
    static const std::string& rawValue(Outcome outcome) noexcept;
    static std::optional<Outcome> outcomeFromRawValue(std::string_view text) noexcept;

    struct Row {
        UUID ledgerRowID;
        DeliveryDestination destination;
        Outcome outcome = Outcome::notChecked;
        std::string detail;

        // The detail sentences of a present and of an absent entry.
        static std::string presentDetail(const DeliveryDestination& destination);
        static std::string absentDetail(const DeliveryDestination& destination);

        nlohmann::json toJSON() const;
        static Row fromJSON(const nlohmann::json& object);

        friend bool operator==(const Row&, const Row&) = default;
    };

    UUID environmentID;
    Date checkedAt;
    std::vector<Row> rows;
    DeliveryHealth health;
    std::string message;

    std::int64_t present() const noexcept;
    std::int64_t absent() const noexcept;
    std::int64_t notChecked() const noexcept;

    // The summary sentence of a check of `rows`.
    static std::string composeMessage(const std::vector<Row>& rows);

    nlohmann::json toJSON() const;
    static DeployedVerificationReport fromJSON(const nlohmann::json& object);

    friend bool operator==(const DeployedVerificationReport&,
                           const DeployedVerificationReport&) = default;
};

// --- Agent sources -------------------------------------------------------------------

// The vault items the owner allowed an agent to name as a delivery's source, per
// binding. Every delivery is still approved on the Mac; an entry only permits asking.
struct AgentSources {
    AgentSources() = delete;

    // The binding's entries in stored order.
    static std::vector<RuntimeSourceAuthorization> allowed(const UUID& bindingID,
                                                           const QuorvaneMetadata& document);
    // The entry that allows the pair, appended when there was none. Throws QuorvaneError
    // and leaves the document unchanged when the binding, its connection or the item
    // cannot serve as a source.
    static RuntimeSourceAuthorization allow(const UUID& vaultItemID, const UUID& bindingID,
                                            QuorvaneMetadata& document);
    // Removes every entry of the pair; true when any was removed.
    static bool disallow(const UUID& vaultItemID, const UUID& bindingID,
                         QuorvaneMetadata& document);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::DeliveryDestination> {
    std::size_t operator()(const quorvane::DeliveryDestination& destination) const noexcept;
};

template <>
struct std::hash<quorvane::CredentialDeliveryRequest> {
    std::size_t operator()(const quorvane::CredentialDeliveryRequest& request) const noexcept;
};

template <>
struct std::hash<quorvane::CredentialDeliveryDisclosure> {
    std::size_t operator()(const quorvane::CredentialDeliveryDisclosure& disclosure) const noexcept;
};

template <>
struct std::hash<quorvane::CredentialDeliveryOutcome> {
    std::size_t operator()(const quorvane::CredentialDeliveryOutcome& outcome) const noexcept;
};

template <>
struct std::hash<quorvane::DeployedVerificationReport::Row> {
    std::size_t operator()(const quorvane::DeployedVerificationReport::Row& row) const noexcept;
};

template <>
struct std::hash<quorvane::DeployedVerificationReport> {
    std::size_t operator()(const quorvane::DeployedVerificationReport& report) const noexcept;
};
