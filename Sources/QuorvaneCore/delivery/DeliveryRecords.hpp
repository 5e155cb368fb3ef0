#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {

// --- Delivery ledger and rotation rows -------------------------------------
// The deployed-credential ledger and the rotations with overlap. The rules over these
// rows (store rules, destination shapes, the ledger's repair and order, the rotation
// machine) live in CredentialDelivery.cpp, DeployedCredentialLedger.cpp and
// CredentialRotation.cpp.

// The provider secret stores a credential can be delivered into. The raw value is the
// one text form, in the document, in digests and on every wire.
struct SecretStore {
    enum Value : std::uint8_t {
        cloudflareWorkerSecret,
        vercelEnvironmentVariable,
        githubActionsSecret,
    };
    static constexpr std::size_t caseCount = 3;

    constexpr SecretStore() noexcept = default;
    constexpr SecretStore(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // "cloudflare.worker_secret", "vercel.environment_variable", "github.actions_secret".
    const std::string& rawValue() const noexcept;
    static std::optional<SecretStore> from(std::string_view rawValue) noexcept;
    static const std::array<SecretStore, caseCount>& allCases() noexcept;

    // Defined with the delivery rules.
    Provider provider() const noexcept;
    ProviderResourceScopeKind scopeKind() const noexcept;
    const std::string& label() const noexcept;
    // The label as it reads inside a sentence.
    const std::string& inlineLabel() const noexcept;
    // What a binding must allow before anything is delivered into the store.
    const std::vector<Operation>& deliveryOperations() const noexcept;
    // The operation that lists the entry names of one container.
    Operation nameListOperation() const noexcept;
    bool usesTargets() const noexcept;
    // Only a write into this store answers with an identifier of the entry.
    bool returnsIdentifier() const noexcept;
    // The largest value the store accepts, in bytes.
    std::size_t maximumValueBytes() const noexcept;
    // When the provider starts using a written value.
    const std::string& deploymentSentence() const noexcept;
    bool isCanonicalName(std::string_view name) const noexcept;
    // The store an operation writes or lists; absent for every other operation.
    static std::optional<SecretStore> of(Operation operation) noexcept;

  private:
    Value value_ = cloudflareWorkerSecret;
};

// The deploy targets of a Vercel project.
enum class DeliveryTarget { production, preview, development };
inline constexpr std::array<DeliveryTarget, 3> allDeliveryTargets = {
    DeliveryTarget::production, DeliveryTarget::preview, DeliveryTarget::development};
const std::string& rawValue(DeliveryTarget target) noexcept;
std::optional<DeliveryTarget> deliveryTargetFromRawValue(std::string_view text) noexcept;

// The state of a ledger row; "verify-failed" is the one hyphenated raw value.
enum class DeployedCredentialStatus { delivered, verifyFailed, superseded, revoked };
inline constexpr std::array<DeployedCredentialStatus, 4> allDeployedCredentialStatuses = {
    DeployedCredentialStatus::delivered, DeployedCredentialStatus::verifyFailed,
    DeployedCredentialStatus::superseded, DeployedCredentialStatus::revoked};
const std::string& rawValue(DeployedCredentialStatus status) noexcept;
std::optional<DeployedCredentialStatus> deployedCredentialStatusFromRawValue(
    std::string_view text) noexcept;

// Who asked for a delivery: the owner on this computer, or an agent.
enum class DeliveryDoor { owner, agent };
inline constexpr std::array<DeliveryDoor, 2> allDeliveryDoors = {DeliveryDoor::owner,
                                                                 DeliveryDoor::agent};
const std::string& rawValue(DeliveryDoor door) noexcept;
std::optional<DeliveryDoor> deliveryDoorFromRawValue(std::string_view text) noexcept;

enum class RotationValueOrigin { pasted, provisioned };
inline constexpr std::array<RotationValueOrigin, 2> allRotationValueOrigins = {
    RotationValueOrigin::pasted, RotationValueOrigin::provisioned};
const std::string& rawValue(RotationValueOrigin origin) noexcept;

// "old-revoked-locally" is the one hyphenated raw value.
enum class RotationState {
    preparing,
    delivering,
    delivered,
    oldRevokedLocally,
    completed,
    cancelled,
};
inline constexpr std::array<RotationState, 6> allRotationStates = {
    RotationState::preparing,         RotationState::delivering, RotationState::delivered,
    RotationState::oldRevokedLocally, RotationState::completed,  RotationState::cancelled};
const std::string& rawValue(RotationState state) noexcept;
std::optional<RotationState> rotationStateFromRawValue(std::string_view text) noexcept;

enum class RotationStepState { pending, delivered, verified, failed };
inline constexpr std::array<RotationStepState, 4> allRotationStepStates = {
    RotationStepState::pending, RotationStepState::delivered, RotationStepState::verified,
    RotationStepState::failed};
const std::string& rawValue(RotationStepState state) noexcept;

// JSON: the raw value; anything else throws DecodingError.
void to_json(nlohmann::json& json, SecretStore value);
void from_json(const nlohmann::json& json, SecretStore& value);
void to_json(nlohmann::json& json, DeliveryTarget value);
void from_json(const nlohmann::json& json, DeliveryTarget& value);
void to_json(nlohmann::json& json, DeployedCredentialStatus value);
void from_json(const nlohmann::json& json, DeployedCredentialStatus& value);
void to_json(nlohmann::json& json, DeliveryDoor value);
void from_json(const nlohmann::json& json, DeliveryDoor& value);
void to_json(nlohmann::json& json, RotationValueOrigin value);
void from_json(const nlohmann::json& json, RotationValueOrigin& value);
void to_json(nlohmann::json& json, RotationState value);
void from_json(const nlohmann::json& json, RotationState& value);
void to_json(nlohmann::json& json, RotationStepState value);
void from_json(const nlohmann::json& json, RotationStepState& value);

// One entry in one container of one secret store. Built unchecked; whoever uses one
// tests isWellFormed first.
struct DeliveryDestination {
    SecretStore store;
    std::string name;
    // Only a Vercel destination has one; the key is left out when absent.
    std::optional<DeliveryTarget> target;
    // A Worker script name, a Vercel project id, or a GitHub repository as owner/name.
    std::string scopeID;
    std::string scopeLabel;

    static constexpr std::string_view oneTargetPerApprovalRationale =
        "This approval covers one deploy target. Delivering the same value to production, "
        "preview and development is three approvals, each naming its own target, because one "
        "approval covering every target would be a wider thing than the sentence above "
        "describes.";

    // Defined with the delivery rules.
    static std::optional<DeliveryDestination> from(const ProviderResourceScope& scope,
                                                   std::string name,
                                                   std::optional<DeliveryTarget> target);
    bool isWellFormed() const;
    // "destination", the store, the name, the target or "none", the scope id and label.
    std::vector<std::string> canonicalFields() const;
    std::string containerLine() const;
    // One line naming the destination on approval sheets, outcomes and rotation views.
    std::string sheetLine() const;

    nlohmann::json toJSON() const;
    // Checks types and raw values only.
    static DeliveryDestination fromJSON(const nlohmann::json& object);

    // Texts compare by canonical equivalence.
    friend bool operator==(const DeliveryDestination& a, const DeliveryDestination& b);
};

// One row of the deployed-credential ledger: which credential version was delivered
// where. Never holds a value.
struct DeployedCredential {
    static constexpr std::size_t maximumPrincipalBytes = 128;
    static constexpr std::size_t maximumIdentifierBytes = 128;

    UUID id;
    UUID projectID;
    UUID environmentID;
    UUID bindingID;
    UUID connectionID;
    UUID sourceVaultItemID;
    std::optional<CompositeCredentialField> sourceField;
    // 32 lower-case hexadecimal digits naming the item and its credential version.
    std::string fingerprint;
    Provider provider;
    std::optional<std::string> principal;
    DeliveryDestination destination;
    // The wire name of the operation that wrote the entry.
    std::string operation;
    std::optional<std::string> providerResourceID;
    Date deliveredAt;
    std::optional<Date> lastVerifiedAt;
    std::optional<Date> expiresAt;
    DeployedCredentialStatus status = DeployedCredentialStatus::delivered;
    std::optional<Date> supersededAt;
    std::optional<Date> revokedAt;
    std::optional<UUID> rotationID;
    std::optional<DeliveryDoor> requestedBy;
    std::optional<UUID> requestingClientID;

    // Defined with the ledger.
    DeliveryDoor door() const noexcept;
    // The environment and the destination: two rows with one key describe one entry.
    std::string identityKey() const;
    bool verificationIsStale(Date at, std::chrono::system_clock::duration window) const noexcept;
    // A corrected copy, or absent when the row cannot be trusted.
    std::optional<DeployedCredential> repaired() const;

    nlohmann::json toJSON() const;
    static DeployedCredential fromJSON(const nlohmann::json& object);

    // Texts compare by canonical equivalence.
    friend bool operator==(const DeployedCredential& a, const DeployedCredential& b);
};

// One destination of a rotation.
struct RotationStep {
    static constexpr std::int64_t maximumAttempts = 5;

    UUID id;
    // The ledger row that records the old credential at this destination.
    UUID ledgerRowID;
    UUID projectID;
    UUID environmentID;
    // As it was named when the rotation was planned.
    std::string environmentName;
    UUID bindingID;
    DeliveryDestination destination;
    std::optional<CompositeCredentialField> sourceField;
    RotationStepState state = RotationStepState::pending;
    std::optional<Date> deliveredAt;
    std::optional<Date> verifiedAt;
    std::optional<std::string> failure;
    std::int64_t attempts = 0;

    // Defined with the rotation rules.
    std::string summary() const;

    nlohmann::json toJSON() const;
    static RotationStep fromJSON(const nlohmann::json& object);

    friend bool operator==(const RotationStep&, const RotationStep&) = default;
};

// One rotation with overlap of an old vault item to a new one.
struct CredentialRotation {
    static constexpr std::size_t maximumSteps = 100;
    static constexpr std::size_t maximumRotations = 50;

    UUID id;
    UUID oldVaultItemID;
    std::string oldFingerprint;
    UUID newVaultItemID;
    std::string newFingerprint;
    RotationValueOrigin origin = RotationValueOrigin::pasted;
    Provider provider;
    // The old item's label when planned.
    std::string label;
    Date startedAt;
    std::vector<RotationStep> steps;
    RotationState state = RotationState::preparing;
    std::optional<Date> oldRevokedAt;
    std::optional<Date> completedAt;
    std::optional<Date> cancelledAt;
    std::optional<std::string> lastFailure;

    // Defined with the rotation rules.
    std::vector<RotationStep> verifiedSteps() const;
    std::vector<RotationStep> remainingSteps() const;
    // The first step neither verified nor out of attempts.
    std::optional<RotationStep> nextStep() const;
    std::string progressSummary() const;

    nlohmann::json toJSON() const;
    static CredentialRotation fromJSON(const nlohmann::json& object);

    friend bool operator==(const CredentialRotation&, const CredentialRotation&);
};

}  // namespace quorvane
