#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

// What the delivery views draw: the deployed-credential ledger of the document worded as
// rows, grouped per environment card and per connection tab, and the card of each
// rotation with overlap. Pure functions of the document and a `now` the caller passes;
// nothing here reads the clock or keeps anything between calls.
namespace quorvane {

// One rotation with overlap as a card.
struct RotationProjection {
    // One destination of the rotation.
    struct Step {
        UUID id;
        // The destination line, the delivered field when there is one, and the
        // environment's name as it was planned.
        std::string title;
        RotationStepState state = RotationStepState::pending;
        std::string stateLabel;
        // The provider's own words of the last failure.
        std::optional<std::string> failure;

        friend bool operator==(const Step&, const Step&) = default;
    };

    UUID id;
    std::string title;
    std::string stateLabel;
    std::string progress;
    std::vector<Step> steps;
    // Absent when no step is left to try.
    std::optional<std::string> nextStepTitle;
    bool mayRevokeOldCredential = false;
    std::optional<std::string> blockedReason;
    std::string providerRevocationPrompt;
    std::string providerRevocationExplanation;
    std::optional<Provider> revocationIssuer;
    bool isOpen = false;

    RotationProjection() = default;
    // The card of `rotation`; the issuer is the one RotationMachine::issuer finds for it.
    RotationProjection(const CredentialRotation& rotation, const std::optional<Provider>& issuer);

    friend bool operator==(const RotationProjection&, const RotationProjection&) = default;
};

// One ledger entry with every label already worded.
struct DeployedCredentialRow {
    UUID id;
    std::string name;
    // Store, target and container, joined with middle dots.
    std::string detail;
    SecretStore store;
    Provider provider;
    std::optional<DeliveryTarget> target;
    DeployedCredentialStatus status = DeployedCredentialStatus::delivered;
    std::string statusLabel;
    UUID sourceVaultItemID;
    // Absent when the source item no longer exists.
    std::optional<std::string> sourceLabel;
    // Only for one field of a multi-field credential.
    std::optional<std::string> sourceFieldLabel;
    std::optional<std::string> sourceMissingNote;
    std::string fingerprintChip;
    std::string deliveredLabel;
    std::optional<std::string> verifiedLabel;
    std::optional<std::string> expiryLabel;
    std::optional<std::string> warning;
    // Only when an agent asked for the delivery.
    std::optional<std::string> requesterLabel;

    friend bool operator==(const DeployedCredentialRow&, const DeployedCredentialRow&) = default;
};

// The delivery card of one environment.
struct EnvironmentDeliveryProjection {
    // The environment's entries of one provider and one store.
    struct ProviderGroup {
        // "<provider slug>|<store raw value>".
        std::string id;
        Provider provider;
        SecretStore store;
        std::string headline;
        std::vector<DeployedCredentialRow> rows;

        friend bool operator==(const ProviderGroup&, const ProviderGroup&) = default;
    };

    static constexpr std::string_view continuitySentence =
        "Each of these lives in the provider's own secret store. Nothing here calls this computer at "
        "runtime, so this environment keeps running with Quorvane quit and this computer switched "
        "off.";
    // Shown beside the health by the delivery sections; no field holds it.
    static constexpr std::string_view advisorySentence =
        "These checks are advisory. A delivered credential keeps working whether or not "
        "Quorvane has verified it lately.";

    UUID environmentID;
    std::string environmentName;
    std::vector<ProviderGroup> groups;
    DeliveryHealth health;
    std::string emptyMessage;
    std::string continuityNote;
    bool canVerify = false;
    std::optional<std::string> verifyDisabledReason;
    std::optional<RotationProjection> openRotation;

    friend bool operator==(const EnvironmentDeliveryProjection&,
                           const EnvironmentDeliveryProjection&) = default;
};

// The delivery tab of one provider connection.
struct ConnectionDeliveryProjection {
    // The connection's entries in one environment.
    struct EnvironmentGroup {
        UUID id;
        std::string environmentName;
        std::string projectName;
        std::vector<DeployedCredentialRow> rows;
        std::string summary;

        friend bool operator==(const EnvironmentGroup&, const EnvironmentGroup&) = default;
    };

    UUID connectionID;
    std::vector<EnvironmentGroup> groups;
    DeliveryHealth health;
    std::string summary;
    std::string emptyMessage;
    std::string continuityNote;

    friend bool operator==(const ConnectionDeliveryProjection&,
                           const ConnectionDeliveryProjection&) = default;
};

struct DeliveryLedgerProjections {
    DeliveryLedgerProjections() = delete;

    // Absent when no environment has the id, whatever the ledger holds for it.
    static std::optional<EnvironmentDeliveryProjection> environmentCard(
        const QuorvaneMetadata& document, const UUID& environmentID, Date now);
    // An id without ledger entries gives the empty tab.
    static ConnectionDeliveryProjection connectionTab(const QuorvaneMetadata& document,
                                                      const UUID& connectionID, Date now);
    static DeployedCredentialRow row(const QuorvaneMetadata& document,
                                     const DeployedCredential& entry, Date now);
    // Every rotation of the document, in stored order, open and closed alike.
    static std::vector<RotationProjection> rotations(const QuorvaneMetadata& document);

    // The sentence of one provider group of an environment.
    static std::string headline(const Environment& environment, Provider provider,
                                const std::vector<DeployedCredential>& rows, Date now);
    // "moments ago", "2 min ago", "in 3 h", "in 2 days".
    static std::string relative(Date date, Date now);
    // "5 Mar at 14:07", in the system's time zone; `timeZone` names another Olson zone.
    static std::string absolute(Date date, std::string_view timeZone = {});
};

}  // namespace quorvane

// Covers every field of the row, so that rows can key sets and diffs of the views.
template <>
struct std::hash<quorvane::DeployedCredentialRow> {
    std::size_t operator()(const quorvane::DeployedCredentialRow& row) const noexcept;
};
