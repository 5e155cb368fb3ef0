/*
 * Turns a verified phone decision into a signed grant in the metadata document. The commit
 * recomputes the coverage digest from the offer and the present document and compares it with the
 * one in the signed fields. Only on a match does it map the decision to a grant request, have
 * GrantPolicy prepare and sign it, and append the result. The assignment to the document's grants
 * comes last, after every step that can refuse.
 */
#include "QuorvaneCore/remote/RemoteGrantCommit.hpp"

#include <algorithm>
#include <chrono>

#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

RemoteGrantCommit::Refusal::Refusal(std::string_view message, RemoteRefusalReason reason)
    : OwnerFacingError(QuorvaneError::Kind::policyDenied, std::string(message)), reason_(reason) {}

GrantRequest RemoteGrantCommit::request(const RemoteAcceptedDecision& decision) {
    const auto& payload = decision.payload;
    GrantScope scope;
    switch (payload.scope) {
        case RemoteDecisionScope::once:
            throw Refusal(allowOnceMessage);
        case RemoteDecisionScope::client: {
            auto client =
                payload.scopeClientId ? UUID::parse(*payload.scopeClientId) : std::nullopt;
            if (!client) {
                throw Refusal(noClientMessage);
            }
            scope = GrantScope::client(*client);
            break;
        }
        case RemoteDecisionScope::projects: {
            // Texts that do not parse are skipped and repeats collapse in the set: two copies of
            // one valid ID plus one malformed text give a scope of one project. Only an empty
            // result is refused.
            std::set<UUID> projects;
            for (const auto& text : payload.scopeProjectIds) {
                if (auto project = UUID::parse(text)) {
                    projects.insert(*project);
                }
            }
            if (projects.empty()) {
                throw Refusal(noProjectsMessage);
            }
            scope = GrantScope::projects(std::move(projects));
            break;
        }
    }
    const auto duration = GrantDuration::from(rawValue(payload.duration));
    if (!duration) {
        throw Refusal(noDurationMessage);
    }
    std::set<Operation> mutations;
    for (const auto& name : payload.includedMutations) {
        if (auto operation = Operation::from(name)) {
            mutations.insert(*operation);
        }
    }
    // A name this build does not know, or one named twice, leaves the set short.
    if (mutations.size() < payload.includedMutations.size()) {
        throw Refusal(unknownMutationMessage);
    }
    // The environments are the decision's narrowed set rather than anything read from the payload.
    return {scope, decision.narrowedEnvironmentIDs, *duration, payload.includeProduction,
            std::move(mutations)};
}

Grant RemoteGrantCommit::commit(const RemoteAcceptedDecision& decision,
                                const RemoteOfferedCoverage::Offer& offer, Date now,
                                QuorvaneMetadata& document, const GrantSigning& signer) {
    const auto signedDigest =
        RemoteDecisionVerification::signedOfferedCoverageDigest(decision.verifiedVersion.fields);
    if (!signedDigest) {
        throw Refusal(missingCoverageDigestMessage);
    }
    std::string liveDigest;
    try {
        // Resolving the offer runs a grant preparation of its own, so this call can fail on the
        // grant limit as well as on the coverage. Both arrive as QuorvaneError, and only the
        // description tells them apart.
        liveDigest = RemoteOfferedCoverage::digest(offer, document, now);
    } catch (const QuorvaneError& error) {
        // A full grant list says nothing about the coverage: the owner is told of the
        // limit itself, which revoking a grant lifts.
        if (error.errorDescription() == GrantPolicy::grantLimitMessage) {
            throw;
        }
        throw Refusal(coverageUnresolvedMessage);
    }
    if (liveDigest != *signedDigest) {
        throw Refusal(coverageChangedMessage);
    }
    const GrantRequest grantRequest = request(decision);
    // This preparation is for what the phone chose, and it passes the deciding device along; the
    // one behind the digest covers the offer and passes no device.
    const GrantDraft draft =
        GrantPolicy::prepare(grantRequest, document, now, decision.payload.decidingDeviceId);

    const Grant grant = GrantPolicy::signedGrant(draft, now, document, signer);
    // Worked on a copy: a refusal below leaves the stored grants exactly as they were, also
    // when the caller saves the document for the decision's burn.
    auto grants = document.grants;
    GrantPolicy::makeRoom(grants, now);
    // The grant must be waiting to be armed and also not usable at this moment; failing either
    // test refuses it before it joins the list.
    if (!grant.isPendingArm() || grant.isUsable(now)) {
        throw Refusal(notUnarmedMessage);
    }
    grants.push_back(grant);
    document.grants = std::move(grants);
    return grant;
}

}  // namespace quorvane
