#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"
#include "QuorvaneCore/remote/RemoteDecisionApplication.hpp"
#include "QuorvaneCore/remote/RemoteDecisionVerification.hpp"

namespace quorvane {

struct QuorvaneMetadata;
class GrantSigning;

// What applying a phone's decision came to, as the application shows it. Crosses the
// broker boundary as JSON whose keys are the field names; an absent value has no key.
struct RemoteDecisionOutcomeProjection {
    enum class Kind { allowedOnce, grantedPendingArm, denied, refused, noDecisionYet };

    Kind kind = Kind::noDecisionYet;
    std::optional<UUID> grantID;
    std::optional<std::string> refusedAtCheck;
    // The refusal's wire code, and the cancel reason it maps to when it has one.
    std::optional<std::string> refusalReason;
    std::optional<std::string> wireCancelReason;
    std::optional<std::string> decidingDeviceID;
    std::optional<std::string> decidingDeviceName;
    bool coveredProduction = false;

    static RemoteDecisionOutcomeProjection refused(const RemoteRefusal& refusal);
    static RemoteDecisionOutcomeProjection of(const RemoteApplication& application,
                                              const std::optional<RemoteDecisionRecord>& record);
    // The phone has not answered yet.
    static RemoteDecisionOutcomeProjection noDecisionYet();

    nlohmann::json toJSON() const;
    // "kind" and "coveredProduction" required; an unknown kind fails.
    static RemoteDecisionOutcomeProjection fromJSON(const nlohmann::json& value);

    friend bool operator==(const RemoteDecisionOutcomeProjection&,
                           const RemoteDecisionOutcomeProjection&) = default;
};
// "allowedOnce", "grantedPendingArm", "denied", "refused", "noDecisionYet".
const std::string& rawValue(RemoteDecisionOutcomeProjection::Kind kind);

// What this machine shows before the owner arms a grant a phone created.
struct RemoteArmingDisclosureProjection {
    UUID grantID;
    std::string scopeLabel;
    std::string durationLabel;
    Date expiresAt;
    std::vector<std::string> environmentLabels;
    std::vector<std::string> operationLabels;
    std::vector<std::string> mutationLabels;
    bool includesProduction = false;
    std::vector<std::string> productionEnvironmentLabels;
    std::string decidingDeviceName;
    // Shown atop the prompt and given as the owner authentication's reason.
    std::string promptReason;
    // The prompt's default action declines.
    bool defaultsToDecline = true;

    // From an existing grant's disclosure; always defaults to decline.
    static RemoteArmingDisclosureProjection of(const UUID& grantID,
                                               const GrantDisclosure& disclosure,
                                               const std::string& decidingDeviceName);

    // Every key required.
    nlohmann::json toJSON() const;
    static RemoteArmingDisclosureProjection fromJSON(const nlohmann::json& value);

    friend bool operator==(const RemoteArmingDisclosureProjection&,
                           const RemoteArmingDisclosureProjection&) = default;
};

// One paired phone as the owner's list shows it.
struct RemotePairedDevice {
    std::string phoneDeviceID;
    std::string deviceName;
    Date pairedAt;
    std::int64_t pinGeneration = 0;
    std::int64_t liveGrantCount = 0;
    std::int64_t pendingArmCount = 0;

    // Every key required.
    nlohmann::json toJSON() const;
    static RemotePairedDevice fromJSON(const nlohmann::json& value);

    friend bool operator==(const RemotePairedDevice&, const RemotePairedDevice&) = default;
};

// The rules of arming a phone-made grant: an owner authentication asked for that grant
// alone, with no earlier unlock reused, accepted for at most a minute, and used once.
struct RemoteArmingCeremony {
    RemoteArmingCeremony() = delete;

    static constexpr double reuseDurationSeconds = 0;

    // The phone key roles one owner approval on the phone covers.
    enum class CoveredOperation { decisionSignature, decisionPost };
    static constexpr std::array<CoveredOperation, 2> allCoveredOperations = {
        CoveredOperation::decisionSignature, CoveredOperation::decisionPost};
    // "apv" and "sigw".
    static const std::string& rawValue(CoveredOperation operation);
    static const std::set<CoveredOperation>& coveredByOneApproval();

    // "quorvane.arm." and the grant's id in lower case.
    static std::string armingAccount(const UUID& grantID);
    // "Start the approval you made on <name>: <scope>, <duration>."
    static std::string reason(const GrantDisclosure& disclosure, const std::string& deviceName);
    // Given, carrying its context, for this grant's account, made 0 to 60 seconds ago.
    static bool authenticationPermitsArming(
        const std::optional<OwnerAuthentication>& authentication, const UUID& grantID, Date now);
    // Refuses with approvalDenied while the owner is not at this machine (locked, asleep
    // or unknown) or the authentication does not permit this arming, changing nothing;
    // otherwise arms the grant and then ends the authentication's context, whether the
    // arming succeeded or threw.
    static Grant arm(const UUID& grantID, const std::optional<OwnerAuthentication>& authentication,
                     RemotePresence presence, Date now, QuorvaneMetadata& document,
                     const GrantSigning& signer);
};

}  // namespace quorvane
