#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

// Rotation with overlap: a delivered credential is replaced at every destination it was
// delivered to, and the old one stays valid until each destination holds the new one and
// has been verified.
namespace quorvane {

// "Pasted into the vault", "Created at the provider by Quorvane".
const std::string& label(RotationValueOrigin origin) noexcept;
// "Ready to start", "Delivering", "Delivered and verified", "Old credential revoked in
// Quorvane", "Complete", "Cancelled".
const std::string& label(RotationState state) noexcept;
// Every state but completed and cancelled.
bool isOpen(RotationState state) noexcept;
// "Not delivered yet", "Delivered, not yet verified", "Delivered and verified", "Failed".
const std::string& label(RotationStepState state) noexcept;

// The only rules that move a rotation. Nothing here throws: an operation whose step is
// unknown or whose guard fails returns false and leaves the rotation exactly as it was.
struct RotationMachine {
    RotationMachine() = delete;

    // The operation the owner approves to revoke a rotation's old credential, which weighs
    // two credentials at once: the old one and the one that replaced it.
    static constexpr const char* revokeOldOperation = "quorvane.rotation.revoke_old";

    // The state the steps imply; the three states after delivery are kept as they are.
    static RotationState derivedState(const CredentialRotation& rotation);
    // At least one step, not cancelled, and every step verified.
    static bool mayRevokeOldCredential(const CredentialRotation& rotation);
    // Why the old credential may not be revoked yet; absent when it may.
    static std::optional<std::string> revocationBlockedReason(const CredentialRotation& rotation);

    // One more delivery attempt of the step; a rotation still preparing starts delivering.
    static bool countAttempt(CredentialRotation& rotation, const UUID& stepID);
    // The new credential was written to the step's destination at `at`.
    static bool markDelivered(CredentialRotation& rotation, const UUID& stepID, Date at);
    // The destination was seen holding it; only a delivered step can be verified.
    static bool markVerified(CredentialRotation& rotation, const UUID& stepID, Date at);
    // The step's attempt failed; the reason is stored shortened and scrubbed, on the step
    // and as the rotation's last failure, whatever the rotation's state.
    static bool markFailed(CredentialRotation& rotation, const UUID& stepID,
                           std::string_view reason);
    // Marks the old credential revoked in this system; only a revocable rotation.
    static bool revokeOldCredential(CredentialRotation& rotation, Date at);
    // Only from old-revoked-locally.
    static bool complete(CredentialRotation& rotation, Date at);
    // Not once completed, cancelled or the old credential was marked revoked. Steps keep
    // their states: destinations already delivered keep the new credential.
    static bool cancel(CredentialRotation& rotation, Date at);

    // The service that issued the old credential, as far as the document records it.
    static std::optional<Provider> issuer(const CredentialRotation& rotation,
                                          const QuorvaneMetadata& document);
    // What marking the old credential revoked here did, and what it did not do.
    static std::string providerRevocationExplanation(const std::optional<Provider>& issuer);
    // The owner's next action: "Revoke at <provider> ↗" or "Revoke it where it was issued".
    static std::string providerRevocationPrompt(const std::optional<Provider>& issuer);

    // A failure text as it is stored: its first 240 characters with bearer tokens,
    // authorization values, private-key blocks, web tokens and secret-named values
    // replaced by "[redacted]".
    static std::string storedFailure(std::string_view reason);
};

// The rotations of the document.
struct CredentialRotationStore {
    CredentialRotationStore() = delete;

    // Why a new rotation cannot be planned: the limit is full of rotations in progress.
    static constexpr std::string_view openRotationsFullRefusal =
        "Quorvane is already keeping 50 rotations that are still in progress, and it will not "
        "forget one of them to make room. Complete or cancel one of them, then plan this "
        "rotation again.";

    // The first open rotation of the old item in stored order, which is the newest.
    static std::optional<CredentialRotation> openRotation(const UUID& oldVaultItemID,
                                                          const QuorvaneMetadata& document);
    static std::vector<CredentialRotation> openRotations(const QuorvaneMetadata& document);
    // The sentence that refuses planning one more rotation, or absent.
    static std::optional<std::string> planRefusal(const QuorvaneMetadata& document);
    // Drops invalid rotations and steps, repairs dates and states, and keeps the newest
    // rotations within the limit, newest first. The limit is met by dropping completed and
    // cancelled rotations only: a rotation in progress is never dropped for room.
    static void normalize(QuorvaneMetadata& document);
};

// Asks the broker to plan a rotation of one vault item to another.
struct CredentialRotationRequest {
    UUID oldVaultItemID;
    UUID newVaultItemID;
    RotationValueOrigin origin = RotationValueOrigin::pasted;

    nlohmann::json toJSON() const;
    static CredentialRotationRequest fromJSON(const nlohmann::json& object);

    friend bool operator==(const CredentialRotationRequest&,
                           const CredentialRotationRequest&) = default;
};

// What the verbs that advance a rotation answer.
struct CredentialRotationProgress {
    CredentialRotation rotation;
    // The deliveries this call made, in order; empty except from running a rotation.
    std::vector<CredentialDeliveryOutcome> delivered;
    bool mayRevokeOldCredential = false;
    std::optional<std::string> blockedReason;
    std::string providerRevocationPrompt;
    std::string message;

    // The progress record of a rotation as stored, with the outcomes just produced.
    static CredentialRotationProgress make(const CredentialRotation& rotation,
                                           std::vector<CredentialDeliveryOutcome> delivered,
                                           const QuorvaneMetadata& document);
    // The paragraph for the owner about the rotation's state.
    static std::string composeMessage(const CredentialRotation& rotation,
                                      const std::optional<Provider>& issuer);

    nlohmann::json toJSON() const;
    static CredentialRotationProgress fromJSON(const nlohmann::json& object);

    friend bool operator==(const CredentialRotationProgress&,
                           const CredentialRotationProgress&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::RotationStep> {
    std::size_t operator()(const quorvane::RotationStep& step) const noexcept;
};

template <>
struct std::hash<quorvane::CredentialRotation> {
    std::size_t operator()(const quorvane::CredentialRotation& rotation) const noexcept;
};

template <>
struct std::hash<quorvane::CredentialRotationRequest> {
    std::size_t operator()(const quorvane::CredentialRotationRequest& request) const noexcept;
};

template <>
struct std::hash<quorvane::CredentialRotationProgress> {
    std::size_t operator()(const quorvane::CredentialRotationProgress& progress) const noexcept;
};
