/*
 * Checks what is reported about a phone's decision, and when the grant it led to may be armed. The
 * first tests turn refusals, applications, disclosures and paired phones into projections, then
 * into JSON and back, and expect missing keys to be refused. The later ones cover arming: the
 * proof must name the grant's own account, be recent and carry a context, and the owner must be at
 * the machine. The last test runs the whole path, from a verified decision through the commit to
 * an armed grant in the document.
 */
#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/remote/RemoteGrantCommit.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"

namespace quorvane {
namespace remote_decision_projections_tests {

using namespace remote_decision_fixture;
using nlohmann::json;
using Outcome = RemoteDecisionOutcomeProjection;
using Ceremony = RemoteArmingCeremony;

TEST(RemoteDecisionProjections, OutcomesFromRefusalsAndApplications) {
    // A null second entry marks a reason that is never sent as a cancel: the JSON then lacks the
    // wireCancelReason key altogether. coverageEmpty and requestChanged share one wire value, so
    // the receiver cannot tell them apart.
    const std::vector<std::pair<RemoteRefusalReason, const char*>> cancels = {
        {RemoteRefusalReason::unknownPending, nullptr},
        {RemoteRefusalReason::decidingDeviceUnrecognised, nullptr},
        {RemoteRefusalReason::rosterUnavailable, nullptr},
        {RemoteRefusalReason::decisionReplayed, nullptr},
        {RemoteRefusalReason::presenceUnavailable, nullptr},
        {RemoteRefusalReason::coverageEmpty, "request_changed"},
        {RemoteRefusalReason::requestChanged, "request_changed"},
        {RemoteRefusalReason::digestMismatch, "digest_mismatch"},
        {RemoteRefusalReason::decisionStale, "decision_stale"}};
    for (const auto& [reason, cancel] : cancels) {
        const auto outcome = Outcome::refused({"8a", reason});
        const json written = outcome.toJSON();
        EXPECT_EQ(written["kind"], "refused");
        EXPECT_EQ(written["refusedAtCheck"], "8a");
        EXPECT_EQ(written["refusalReason"], reason.rawValue());
        EXPECT_EQ(written.contains("wireCancelReason"), cancel != nullptr) << reason.rawValue();
        if (cancel) {
            EXPECT_EQ(written["wireCancelReason"], cancel);
        }
        EXPECT_FALSE(written.contains("grantID") || written.contains("decidingDeviceID") ||
                     written.contains("decidingDeviceName"));
        // Written even when false, unlike the optional values above, which are left out when they
        // are absent.
        EXPECT_EQ(written["coveredProduction"], false);
        EXPECT_EQ(Outcome::fromJSON(written), outcome);
    }

    const UUID grant = id(50);
    // Without a decision record there is no source for the phone's id and name or for production
    // coverage, so these stay empty and false. The grant id comes from the application itself.
    const auto bare = Outcome::of(RemoteApplication::grantedPendingArm(grant), std::nullopt);
    EXPECT_EQ(bare.kind, Outcome::Kind::grantedPendingArm);
    EXPECT_EQ(bare.grantID, grant);
    EXPECT_FALSE(bare.decidingDeviceID || bare.decidingDeviceName || bare.refusalReason);
    EXPECT_FALSE(bare.coveredProduction);
    const RemoteDecisionRecord record{
        "d", "p", "phone-1", "Ada's phone", RemoteDecisionVerdict::allow, t0, grant, true};
    const auto full = Outcome::of(RemoteApplication::grantedPendingArm(grant), record);
    EXPECT_TRUE(full.coveredProduction);
    EXPECT_EQ(full.decidingDeviceName, "Ada's phone");
    // The record still holds a grant id and a true production flag, but both are dropped for a
    // single use, which creates no grant. The phone's id is kept.
    const auto once = Outcome::of(RemoteApplication::allowedOnce("d"), record);
    EXPECT_EQ(once.kind, Outcome::Kind::allowedOnce);
    EXPECT_FALSE(once.coveredProduction || once.grantID);
    EXPECT_EQ(once.decidingDeviceID, "phone-1");
    EXPECT_EQ(Outcome::of(RemoteApplication::denied("d"), record).kind, Outcome::Kind::denied);
    EXPECT_EQ(Outcome::of(RemoteApplication::refused({"5", RemoteRefusalReason::decisionReplayed}),
                          std::nullopt),
              Outcome::refused({"5", RemoteRefusalReason::decisionReplayed}));
    EXPECT_EQ(Outcome::fromJSON(full.toJSON()), full);
    EXPECT_EQ(Outcome::noDecisionYet().toJSON(),
              json::parse(R"({"coveredProduction":false,"kind":"noDecisionYet"})"));
    // An unknown kind is an error; it does not fall back to noDecisionYet.
    EXPECT_THROW(Outcome::fromJSON(json::parse(R"({"coveredProduction":false,"kind":"approved"})")),
                 DecodingError);
    // coveredProduction is required, and leaving it out is not read as false.
    EXPECT_THROW(Outcome::fromJSON(json::parse(R"({"kind":"denied"})")), DecodingError);
}

GrantDisclosure disclosure() {
    GrantDisclosure d;
    d.scopeLabel = "Projects: Site";
    d.durationLabel = "7 days";
    // Seven days, 7 × 86400 = 604800 s, to agree with the label that the prompt quotes.
    d.expiresAt = t0 + 604800s;
    d.environmentLabels = {"Site / Production", "Site / Staging"};
    d.operationLabels = {"vercel.list_projects"};
    d.mutationLabels = {};
    d.includesProduction = true;
    d.productionEnvironmentLabels = {"Site / Production"};
    d.mutationResourceKinds = {"Project"};
    d.digest = std::string(64, 'f');
    return d;
}

TEST(RemoteDecisionProjections, DisclosuresAndPairedPhones) {
    const auto projection =
        RemoteArmingDisclosureProjection::of(id(51), disclosure(), "Ada's phone");
    EXPECT_TRUE(projection.defaultsToDecline);
    EXPECT_EQ(projection.promptReason,
              "Start the approval you made on Ada's phone: Projects: Site, 7 days.");
    EXPECT_TRUE(projection.promptReason.ends_with(disclosure().durationLabel + "."));
    EXPECT_EQ(projection.productionEnvironmentLabels, disclosure().productionEnvironmentLabels);
    const json written = projection.toJSON();
    // Pins the number of keys, so a field added to the JSON or lost from it shows here even while
    // the round trip still holds.
    EXPECT_EQ(written.size(), 12u);
    EXPECT_EQ(RemoteArmingDisclosureProjection::fromJSON(written), projection);
    json partial = written;
    // The decoder does not fill in this flag, so incomplete data cannot settle the default answer
    // unnoticed.
    partial.erase("defaultsToDecline");
    EXPECT_THROW(RemoteArmingDisclosureProjection::fromJSON(partial), DecodingError);

    // The three counters differ, so a mix-up of two of them in just one direction of the round
    // trip shows.
    const RemotePairedDevice phone{
        "8A8A8A8A-0000-4000-8000-000000000001", "Ada's phone", t0, 2, 3, 1};
    EXPECT_EQ(RemotePairedDevice::fromJSON(phone.toJSON()), phone);
    for (const char* key : {"phoneDeviceID", "deviceName", "pairedAt", "pinGeneration",
                            "liveGrantCount", "pendingArmCount"}) {
        json missing = phone.toJSON();
        missing.erase(key);
        EXPECT_THROW(RemotePairedDevice::fromJSON(missing), DecodingError) << key;
    }
}

// The default argument is evaluated on each call, so proofs made without a context never share
// one. Tests that look at invalidation pass their own context and keep the pointer to it.
OwnerAuthentication proof(std::set<std::string> accounts, Date at,
                          std::shared_ptr<platform::AuthenticationContext> context =
                              std::make_shared<platform::AuthenticationContext>()) {
    return OwnerAuthentication(UUID::random(), at, std::move(accounts),
                               std::make_shared<const OwnerAuthenticationContext>(context));
}

TEST(RemoteDecisionProjections, WhichAuthenticationArmsAGrant) {
    // Parsed from capitals to show that the account name carries the id in lower case.
    const UUID grant = *UUID::parse("ABCDEF01-0000-4000-8000-0000000000AB");
    EXPECT_EQ(Ceremony::armingAccount(grant), "quorvane.arm.abcdef01-0000-4000-8000-0000000000ab");
    EXPECT_EQ(Ceremony::reuseDurationSeconds, 0);
    EXPECT_EQ(Ceremony::coveredByOneApproval().size(), 2u);
    EXPECT_EQ(Ceremony::rawValue(Ceremony::CoveredOperation::decisionSignature), "apv");
    EXPECT_EQ(Ceremony::rawValue(Ceremony::CoveredOperation::decisionPost), "sigw");

    const std::string account = Ceremony::armingAccount(grant);
    // The proof's age may run from 0 to 60 s, both ends included. At 61 s it is too old, and a
    // proof dated one second ahead is refused as well.
    EXPECT_TRUE(Ceremony::authenticationPermitsArming(proof({account}, t0 - 60s), grant, t0));
    EXPECT_TRUE(Ceremony::authenticationPermitsArming(proof({account}, t0), grant, t0));
    EXPECT_FALSE(Ceremony::authenticationPermitsArming(proof({account}, t0 - 61s), grant, t0));
    EXPECT_FALSE(Ceremony::authenticationPermitsArming(proof({account}, t0 + 1s), grant, t0));
    // Fresh, but made for another grant. The account contains the grant's id, so an approval
    // cannot be moved from one grant to another.
    EXPECT_FALSE(Ceremony::authenticationPermitsArming(proof({Ceremony::armingAccount(id(52))}, t0),
                                                       grant, t0));
    // Account and time are right here, so the null context alone causes the refusal.
    EXPECT_FALSE(Ceremony::authenticationPermitsArming(
        OwnerAuthentication(UUID::random(), t0, {account}, nullptr), grant, t0));
    EXPECT_FALSE(Ceremony::authenticationPermitsArming(std::nullopt, grant, t0));
}

TEST(RemoteDecisionProjections, ArmingNeedsTheOwnerAtThisMachine) {
    Scenario s;
    const auto outcome = s.verify();
    // Refers into outcome, which has to outlive it. Had the decision been refused, std::get would
    // throw and fail the test.
    const auto& accepted = std::get<RemoteAcceptedDecision>(outcome);
    // The commit stores the grant in the document, where arm() then finds it by id.
    const Grant grant =
        RemoteGrantCommit::commit(accepted, s.typedOffer, s.now, s.world.document, s.world.signer);
    const std::string account = Ceremony::armingAccount(grant.id);

    for (auto presence :
         {RemotePresence::locked, RemotePresence::asleep, RemotePresence::unknown}) {
        auto context = std::make_shared<platform::AuthenticationContext>();
        // Presence is judged before the proof is spent. A refusal at this point leaves the context
        // valid and the document as it was, so the same proof can serve again while it is fresh.
        const auto before = s.world.document;
        const auto error = testing::errorOf([&] {
            Ceremony::arm(grant.id, proof({account}, s.now, context), presence, s.now,
                          s.world.document, s.world.signer);
        });
        EXPECT_EQ(error.errorDescription(), "The action was not approved.");
        EXPECT_FALSE(context->isInvalidated());
        EXPECT_EQ(s.world.document, before);
    }
    // Presence is active, so the proof's age of 61 s is what gets refused.
    EXPECT_EQ(testing::errorOf([&] {
                  Ceremony::arm(grant.id, proof({account}, s.now - 61s), RemotePresence::active,
                                s.now, s.world.document, s.world.signer);
              }).kind(),
              QuorvaneError::Kind::approvalDenied);

    auto context = std::make_shared<platform::AuthenticationContext>();
    // The proof is 10 s old when used: made at now - 5 s, armed at now + 5 s. Idle presence is
    // enough.
    const Grant armed =
        Ceremony::arm(grant.id, proof({account}, s.now - 5s, context), RemotePresence::idle,
                      s.now + 5s, s.world.document, s.world.signer);
    EXPECT_EQ(armed.armedAt, s.now + 5s);
    EXPECT_TRUE(armed.isUsable(s.now + 5s));
    // The signature must hold for the grant with armedAt set, which is why arm() takes the signer.
    EXPECT_TRUE(s.world.signer.verifies(armed));
    // The stored grant is updated too, not just the returned copy.
    EXPECT_EQ(s.world.document.grants.back(), armed);
    // Success ends the context, so one authentication cannot arm a second grant.
    EXPECT_TRUE(context->isInvalidated());

    // A refusal of the arming rule itself still ends the context.
    auto unused = std::make_shared<platform::AuthenticationContext>();
    // The proof names the account of this very id and therefore passes; the refusal comes from
    // looking up the grant.
    const UUID missing = id(53);
    EXPECT_EQ(testing::errorOf([&] {
                  Ceremony::arm(missing, proof({Ceremony::armingAccount(missing)}, s.now, unused),
                                RemotePresence::active, s.now, s.world.document, s.world.signer);
              }).errorDescription(),
              "That grant no longer exists.");
    EXPECT_TRUE(unused->isInvalidated());
}

}  // namespace remote_decision_projections_tests
}  // namespace quorvane
