/*
 * Turns one accepted phone decision into a change of the metadata document and a result to report.
 * The decision's id is burned first through the replay cache, and only a first use goes on.
 * Verdict and scope then choose between a denial, an allow-once answer and a grant commit. A
 * refusal comes back without a record, while the other results carry one that names the deciding
 * device and can be put into an activity sentence.
 */
#include "QuorvaneCore/remote/RemoteDecisionApplication.hpp"

#include <exception>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteDecisionReplayCache.hpp"
#include "QuorvaneCore/remote/RemoteGrantCommit.hpp"
#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"

namespace quorvane {

RemoteApplication RemoteApplication::allowedOnce(std::string decisionID) {
    RemoteApplication application;
    application.kind = Kind::allowedOnce;
    application.decisionID = std::move(decisionID);
    return application;
}

RemoteApplication RemoteApplication::grantedPendingArm(UUID grantID) {
    RemoteApplication application;
    application.kind = Kind::grantedPendingArm;
    application.grantID = grantID;
    return application;
}

RemoteApplication RemoteApplication::denied(std::string decisionID) {
    RemoteApplication application;
    application.kind = Kind::denied;
    application.decisionID = std::move(decisionID);
    return application;
}

RemoteApplication RemoteApplication::refused(RemoteRefusal refusal) {
    RemoteApplication application;
    application.kind = Kind::refused;
    application.refusal_ = std::move(refusal);
    return application;
}

// The verdict is tested first, so a denial never mentions production. For a device named Desk
// phone, an approval with coveredProduction set reads "Approved on Desk phone · production ·
// remote".
std::string RemoteDecisionRecord::activitySentence() const {
    if (verdict == RemoteDecisionVerdict::deny) {
        return "Declined on " + decidingDeviceName + " \u00b7 remote";
    }
    if (coveredProduction) {
        return "Approved on " + decidingDeviceName + " \u00b7 production \u00b7 remote";
    }
    return "Approved on " + decidingDeviceName + " \u00b7 remote";
}

std::pair<RemoteApplication, std::optional<RemoteDecisionRecord>> RemoteDecisionApplication::apply(
    const RemoteAcceptedDecision& decision, const std::string& pendingID,
    const RemoteOfferedCoverage::Offer& offer, Date now, QuorvaneMetadata& document,
    const GrantSigning& signer) {
    const auto& payload = decision.payload;
    // The burn comes before the verdict is looked at, so a denial uses up its id just as an
    // approval does, and a second delivery of either ends here.
    if (!RemoteDecisionReplayCache::burn(payload.decisionId, now, document)) {
        return {RemoteApplication::refused({"5", RemoteRefusalReason::decisionReplayed}),
                std::nullopt};
    }
    // Starts with no grant and production false. Only the grant branch below fills these in, so an
    // allow-once answer keeps both defaults.
    RemoteDecisionRecord record{payload.decisionId,
                                pendingID,
                                payload.decidingDeviceId,
                                RemoteDevicePairingPolicy::renderableDeviceName(
                                    &decision.pairing, payload.decidingDeviceId),
                                payload.decision,
                                now,
                                std::nullopt,
                                false};
    if (payload.decision == RemoteDecisionVerdict::deny) {
        return {RemoteApplication::denied(payload.decisionId), std::move(record)};
    }
    // With denials gone, any scope other than once falls through to a grant commit.
    if (payload.scope == RemoteDecisionScope::once) {
        return {RemoteApplication::allowedOnce(payload.decisionId), std::move(record)};
    }
    // A failed commit becomes a result instead of leaving as an exception, so the caller gets a
    // normal return with the burn still in the document.
    try {
        const Grant grant = RemoteGrantCommit::commit(decision, offer, now, document, signer);
        record.grantID = grant.id;
        record.coveredProduction = grant.includesProduction;
        return {RemoteApplication::grantedPendingArm(grant.id), std::move(record)};
    } catch (const RemoteGrantCommit::Refusal& refusal) {
        // A refusal raised by the commit keeps its own reason. Any other exception is reported as
        // requestChanged under the same check.
        return {RemoteApplication::refused({"11", refusal.reason()}), std::nullopt};
    } catch (...) {
        return {RemoteApplication::refused({"11", RemoteRefusalReason::requestChanged}),
                std::nullopt};
    }
}

// Uses the same cache as apply, so whichever side burns an id first wins and the other gets false.
bool RemoteDecisionApplication::burnForLocalDecision(const std::string& decisionID, Date now,
                                                     QuorvaneMetadata& document) {
    return RemoteDecisionReplayCache::burn(decisionID, now, document);
}

}  // namespace quorvane
