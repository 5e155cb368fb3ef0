/*
 * Applies verified phone decisions to a metadata document and checks two effects: the grant, if
 * there is one, and the burned decision ID. A scenario is edited, signed again if its decision
 * changed, verified through accepted() and then applied through applyOnce(), which changes the
 * scenario's own document. Applying twice to one scenario therefore exercises the replay check,
 * and edits made after accepted() reach apply without verification having seen them.
 */
#include "QuorvaneCore/remote/RemoteDecisionApplication.hpp"

#include <gtest/gtest.h>

#include <string>

#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"

namespace quorvane {
namespace remote_decision_application_tests {

using namespace remote_decision_fixture;
using Application = RemoteDecisionApplication;
using Kind = RemoteApplication::Kind;

RemoteAcceptedDecision accepted(const Scenario& s) {
    // std::get throws if verification refused, so a faulty setup ends the test here instead of
    // giving a misleading apply result.
    const auto outcome = s.verify();
    return std::get<RemoteAcceptedDecision>(outcome);
}

auto applyOnce(Scenario& s, const RemoteAcceptedDecision& decision) {
    return Application::apply(decision, s.pendingID, s.typedOffer, s.now, s.world.document,
                              s.world.signer);
}

TEST(RemoteDecisionApplication, AGrantIsCommittedOnceAndTheIdBurned) {
    Scenario s;
    const auto decision = accepted(s);
    const auto [application, record] = applyOnce(s, decision);
    ASSERT_EQ(application.kind, Kind::grantedPendingArm);
    ASSERT_EQ(s.world.document.grants.size(), 1u);
    EXPECT_EQ(application.grantID, s.world.document.grants.front().id);
    EXPECT_EQ(application.refusal(), std::nullopt);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, (RemoteDecisionRecord{s.decision.decisionId, s.pendingID, s.phone.deviceID,
                                             "Ada's phone", RemoteDecisionVerdict::allow, s.now,
                                             application.grantID, false}));
    EXPECT_EQ(record->activitySentence(), "Approved on Ada's phone \u00b7 remote");
    EXPECT_TRUE(RemoteDecisionReplayCache::contains(s.decision.decisionId, s.world.document));

    // The accepted decision itself is unchanged; it is the ID burned in the document by the first
    // call that stops the second. The refusal yields no record and adds no grant.
    const auto [again, none] = applyOnce(s, decision);
    EXPECT_EQ(again, RemoteApplication::refused({"5", RemoteRefusalReason::decisionReplayed}));
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(s.world.document.grants.size(), 1u);
}

TEST(RemoteDecisionApplication, DenialsAllowOnceAndProduction) {
    {
        Scenario s;
        s.decision.decision = RemoteDecisionVerdict::deny;
        // The decision was edited, so it has to be signed again before accepted() verifies it.
        s.sign();
        const auto [application, record] = applyOnce(s, accepted(s));
        EXPECT_EQ(application, RemoteApplication::denied(s.decision.decisionId));
        EXPECT_TRUE(s.world.document.grants.empty());
        EXPECT_EQ(record->activitySentence(), "Declined on Ada's phone \u00b7 remote");
        EXPECT_FALSE(record->grantID.has_value());
    }
    {
        Scenario s;
        // A once decision is sent with duration none and no projects. It lets the request through
        // without storing a grant, but still leaves a record.
        s.decision.scope = RemoteDecisionScope::once;
        s.decision.duration = RemoteDecisionDuration::none;
        s.decision.scopeProjectIds.clear();
        s.sign();
        const auto [application, record] = applyOnce(s, accepted(s));
        EXPECT_EQ(application, RemoteApplication::allowedOnce(s.decision.decisionId));
        EXPECT_TRUE(s.world.document.grants.empty());
        EXPECT_EQ(record->activitySentence(), "Approved on Ada's phone \u00b7 remote");
        EXPECT_FALSE(record->coveredProduction);
    }
    {
        Scenario s;
        s.decision.scope = RemoteDecisionScope::client;
        s.decision.scopeClientId = s.world.client.toString();
        s.decision.scopeProjectIds.clear();
        // The flag and the typed environment name are set together here. The grant, the record and
        // the activity sentence must then all show that production is covered.
        s.decision.includeProduction = true;
        s.decision.typedEnvironmentName = "Production";
        s.sign();
        const auto [application, record] = applyOnce(s, accepted(s));
        ASSERT_EQ(application.kind, Kind::grantedPendingArm);
        EXPECT_TRUE(s.world.document.grants.front().includesProduction);
        EXPECT_TRUE(record->coveredProduction);
        EXPECT_EQ(record->activitySentence(),
                  "Approved on Ada's phone \u00b7 production \u00b7 remote");
    }
}

TEST(RemoteDecisionApplication, RefusedCommitsStillBurn) {
    Scenario s;
    const auto decision = accepted(s);
    // The document changes between verification and apply, so the decision no longer fits it. No
    // grant or record results, yet the ID is used up: the second try answers decisionReplayed
    // instead of digestMismatch.
    s.world.document.bindings.pop_back();
    const auto [application, record] = applyOnce(s, decision);
    EXPECT_EQ(application, RemoteApplication::refused({"11", RemoteRefusalReason::digestMismatch}));
    EXPECT_FALSE(record.has_value());
    EXPECT_TRUE(s.world.document.grants.empty());
    EXPECT_EQ(applyOnce(s, decision).first,
              RemoteApplication::refused({"5", RemoteRefusalReason::decisionReplayed}));

    // Another error of the commit (here the preparation's) reads as a changed request.
    Scenario other;
    auto outside = accepted(other);
    // Set after verification, so apply itself has to reject the environment. The ID is burned in
    // this case too.
    outside.narrowedEnvironmentIDs = {other.world.other};
    EXPECT_EQ(applyOnce(other, outside).first,
              RemoteApplication::refused({"11", RemoteRefusalReason::requestChanged}));
    EXPECT_TRUE(
        RemoteDecisionReplayCache::contains(other.decision.decisionId, other.world.document));
}

TEST(RemoteDecisionApplication, NamesAndLocalBurns) {
    Scenario s;
    auto decision = accepted(s);
    // U+200B is a zero-width space, invisible when the name is shown. The record falls back to the
    // device ID, and the activity sentence follows the record.
    decision.pairing.deviceName = "Ada\u200Bs phone";
    const auto [application, record] = applyOnce(s, decision);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->decidingDeviceName, s.phone.deviceID);
    EXPECT_EQ(record->activitySentence(), "Approved on " + s.phone.deviceID + " \u00b7 remote");

    QuorvaneMetadata document;
    // The result tells whether this call burned the ID: a repeat one second later returns false,
    // and the ID stays burned.
    EXPECT_TRUE(Application::burnForLocalDecision("local-1", t0, document));
    EXPECT_FALSE(Application::burnForLocalDecision("local-1", t0 + 1s, document));
    EXPECT_TRUE(RemoteDecisionReplayCache::contains("local-1", document));
}

}  // namespace remote_decision_application_tests
}  // namespace quorvane
