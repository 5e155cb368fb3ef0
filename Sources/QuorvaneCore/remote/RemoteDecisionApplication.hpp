#pragma once

#include <optional>
#include <string>
#include <utility>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/remote/RemoteDecisionVerification.hpp"
#include "QuorvaneCore/remote/RemoteOfferedCoverage.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// What applying one verified decision did.
struct RemoteApplication {
    enum class Kind { allowedOnce, grantedPendingArm, denied, refused };

    Kind kind = Kind::refused;
    // allowedOnce and denied: the decision's id.
    std::string decisionID;
    // grantedPendingArm: the grant waiting to be armed.
    std::optional<UUID> grantID;

    static RemoteApplication allowedOnce(std::string decisionID);
    static RemoteApplication grantedPendingArm(UUID grantID);
    static RemoteApplication denied(std::string decisionID);
    static RemoteApplication refused(RemoteRefusal refusal);

    // The refusal of a refused application; none otherwise.
    const std::optional<RemoteRefusal>& refusal() const { return refusal_; }

    friend bool operator==(const RemoteApplication&, const RemoteApplication&) = default;

  private:
    std::optional<RemoteRefusal> refusal_;
};

// Who decided what and when, for the activity row. Never stored in the document.
struct RemoteDecisionRecord {
    std::string decisionID;
    std::string pendingID;
    std::string decidingDeviceID;
    std::string decidingDeviceName;
    RemoteDecisionVerdict verdict = RemoteDecisionVerdict::deny;
    Date at;
    std::optional<UUID> grantID;
    bool coveredProduction = false;

    // "Declined on <name> · remote", "Approved on <name> · production · remote" or
    // "Approved on <name> · remote".
    std::string activitySentence() const;

    friend bool operator==(const RemoteDecisionRecord&, const RemoteDecisionRecord&) = default;
};

// Applies a verified decision exactly once: burns its id, then records a denial or an
// allow-once answer, or commits an unarmed grant. Runs inside the metadata store's update,
// so the burn and the grant are saved together.
struct RemoteDecisionApplication {
    RemoteDecisionApplication() = delete;

    // Never throws; every failure is a refused application without a record. A decision
    // that is not a replay stays burned whatever follows.
    static std::pair<RemoteApplication, std::optional<RemoteDecisionRecord>> apply(
        const RemoteAcceptedDecision& decision, const std::string& pendingID,
        const RemoteOfferedCoverage::Offer& offer, Date now, QuorvaneMetadata& document,
        const GrantSigning& signer);
    // Burns an id decided here, so a phone's decision carrying it is later refused as a
    // replay. True when newly burned.
    static bool burnForLocalDecision(const std::string& decisionID, Date now,
                                     QuorvaneMetadata& document);
};

}  // namespace quorvane
