#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"

namespace quorvane {
namespace rotation_machine_tests {

using namespace deliveryfixtures;
using State = RotationState;
using Step = RotationStepState;

RotationStep step(Step state, std::int64_t attempts = 0) {
    RotationStep step;
    step.id = UUID::random();
    step.ledgerRowID = UUID::random();
    step.environmentName = "Staging";
    step.destination = vercel("API_KEY");
    step.state = state;
    step.attempts = attempts;
    if (state != Step::pending) {
        step.deliveredAt = at(10);
    }
    if (state == Step::verified) {
        step.verifiedAt = at(20);
    }
    return step;
}

CredentialRotation rotation(State state, std::vector<Step> steps) {
    CredentialRotation rotation;
    rotation.id = UUID::random();
    rotation.oldVaultItemID = UUID::random();
    rotation.newVaultItemID = UUID::random();
    rotation.label = "Stripe live key";
    rotation.startedAt = at(0);
    rotation.state = state;
    for (auto s : steps) {
        rotation.steps.push_back(step(s, s == Step::pending ? 0 : 1));
    }
    if (state == State::oldRevokedLocally || state == State::completed) {
        rotation.oldRevokedAt = at(30);
    }
    if (state == State::completed) {
        rotation.completedAt = at(40);
    }
    if (state == State::cancelled) {
        rotation.cancelledAt = at(40);
    }
    return rotation;
}

enum class Op { countAttempt, markDelivered, markVerified, markFailed, revoke, complete, cancel };

bool apply(Op op, CredentialRotation& rotation, const UUID& stepID) {
    switch (op) {
        case Op::countAttempt:
            return RotationMachine::countAttempt(rotation, stepID);
        case Op::markDelivered:
            return RotationMachine::markDelivered(rotation, stepID, at(100));
        case Op::markVerified:
            return RotationMachine::markVerified(rotation, stepID, at(100));
        case Op::markFailed:
            return RotationMachine::markFailed(rotation, stepID, "timeout");
        case Op::revoke:
            return RotationMachine::revokeOldCredential(rotation, at(100));
        case Op::complete:
            return RotationMachine::complete(rotation, at(100));
        case Op::cancel:
            return RotationMachine::cancel(rotation, at(100));
    }
    return false;
}

TEST(RotationMachineTests, TransitionTable) {
    const std::vector<Step> allVerified = {Step::verified, Step::verified};
    const std::vector<Step> lastVerified = {Step::delivered, Step::verified};
    const std::vector<Step> mixed = {Step::delivered, Step::pending};
    const std::vector<Step> fresh = {Step::pending, Step::pending};
    struct Case {
        State from;
        std::vector<Step> steps;
        Op op;
        bool accepted;
        State to;
    };
    const Case cases[] = {
        {State::preparing, fresh, Op::countAttempt, true, State::delivering},
        {State::delivering, mixed, Op::countAttempt, true, State::delivering},
        {State::delivered, allVerified, Op::countAttempt, true, State::delivered},
        {State::cancelled, mixed, Op::countAttempt, true, State::cancelled},
        {State::preparing, fresh, Op::markDelivered, true, State::delivering},
        {State::delivered, allVerified, Op::markDelivered, true, State::delivering},
        {State::completed, allVerified, Op::markDelivered, true, State::completed},
        {State::oldRevokedLocally, allVerified, Op::markDelivered, true, State::oldRevokedLocally},
        {State::delivering, lastVerified, Op::markVerified, true, State::delivered},
        {State::delivering, mixed, Op::markVerified, true, State::delivering},
        {State::delivering, fresh, Op::markVerified, false, State::delivering},
        {State::delivered, allVerified, Op::markVerified, false, State::delivered},
        {State::preparing, fresh, Op::markFailed, true, State::delivering},
        {State::delivered, allVerified, Op::markFailed, true, State::delivering},
        {State::cancelled, mixed, Op::markFailed, true, State::cancelled},
        {State::completed, allVerified, Op::markFailed, true, State::completed},
        {State::delivered, allVerified, Op::revoke, true, State::oldRevokedLocally},
        {State::oldRevokedLocally, allVerified, Op::revoke, true, State::oldRevokedLocally},
        {State::completed, allVerified, Op::revoke, true, State::oldRevokedLocally},
        {State::preparing, {}, Op::revoke, false, State::preparing},
        {State::cancelled, allVerified, Op::revoke, false, State::cancelled},
        {State::delivering, {Step::verified, Step::failed}, Op::revoke, false, State::delivering},
        {State::delivering, mixed, Op::revoke, false, State::delivering},
        {State::oldRevokedLocally, allVerified, Op::complete, true, State::completed},
        {State::delivered, allVerified, Op::complete, false, State::delivered},
        {State::completed, allVerified, Op::complete, false, State::completed},
        {State::cancelled, allVerified, Op::complete, false, State::cancelled},
        {State::preparing, fresh, Op::cancel, true, State::cancelled},
        {State::delivering, mixed, Op::cancel, true, State::cancelled},
        {State::delivered, allVerified, Op::cancel, true, State::cancelled},
        {State::oldRevokedLocally, allVerified, Op::cancel, false, State::oldRevokedLocally},
        {State::completed, allVerified, Op::cancel, false, State::completed},
        {State::cancelled, mixed, Op::cancel, false, State::cancelled},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " from " + rawValue(c.from));
        auto subject = rotation(c.from, c.steps);
        auto before = subject;
        UUID stepID = subject.steps.empty() ? UUID::random() : subject.steps[0].id;
        EXPECT_EQ(apply(c.op, subject, stepID), c.accepted);
        EXPECT_EQ(subject.state, c.to);
        if (!c.accepted) {
            EXPECT_EQ(subject, before);
        }
    }
}

TEST(RotationMachineTests, UnknownStepsChangeNothing) {
    for (auto op : {Op::countAttempt, Op::markDelivered, Op::markVerified, Op::markFailed}) {
        auto subject = rotation(State::delivering, {Step::delivered, Step::pending});
        auto before = subject;
        EXPECT_FALSE(apply(op, subject, UUID::random()));
        EXPECT_EQ(subject, before);
    }
}

TEST(RotationMachineTests, StepEffects) {
    auto subject = rotation(State::delivered, {Step::verified});
    const UUID id = subject.steps[0].id;
    RotationMachine::countAttempt(subject, id);
    EXPECT_EQ(subject.steps[0].attempts, 2);
    EXPECT_EQ(subject.state, State::delivered);

    RotationMachine::markFailed(subject, id, "first");
    EXPECT_EQ(subject.steps[0].failure, "first");
    EXPECT_EQ(subject.steps[0].deliveredAt, at(10));
    EXPECT_EQ(subject.steps[0].verifiedAt, at(20));
    RotationMachine::markDelivered(subject, id, at(50));
    EXPECT_EQ(subject.steps[0].state, Step::delivered);
    EXPECT_EQ(subject.steps[0].deliveredAt, at(50));
    EXPECT_EQ(subject.steps[0].verifiedAt, at(20));
    EXPECT_FALSE(subject.steps[0].failure);
    EXPECT_EQ(subject.lastFailure, "first");
    RotationMachine::markVerified(subject, id, at(60));
    EXPECT_EQ(subject.steps[0].verifiedAt, at(60));
    EXPECT_EQ(subject.state, State::delivered);

    auto cancelled = rotation(State::cancelled, {Step::delivered});
    RotationMachine::markFailed(cancelled, cancelled.steps[0].id, "late");
    EXPECT_EQ(cancelled.steps[0].state, Step::failed);
    EXPECT_EQ(cancelled.lastFailure, "late");
    EXPECT_EQ(cancelled.state, State::cancelled);

    auto revoked = rotation(State::completed, {Step::verified});
    ASSERT_TRUE(RotationMachine::revokeOldCredential(revoked, at(70)));
    EXPECT_EQ(revoked.oldRevokedAt, at(70));
    EXPECT_EQ(revoked.completedAt, at(40));
    auto done = rotation(State::oldRevokedLocally, {Step::verified});
    ASSERT_TRUE(RotationMachine::complete(done, at(80)));
    EXPECT_EQ(done.completedAt, at(80));
    auto stopped = rotation(State::delivering, {Step::verified, Step::pending});
    ASSERT_TRUE(RotationMachine::cancel(stopped, at(90)));
    EXPECT_EQ(stopped.cancelledAt, at(90));
    EXPECT_EQ(stopped.steps[0].state, Step::verified);

    // A rotation marked revoked without its date cannot be completed.
    auto undated = rotation(State::oldRevokedLocally, {Step::verified});
    undated.oldRevokedAt.reset();
    EXPECT_FALSE(RotationMachine::complete(undated, at(80)));
}

TEST(RotationMachineTests, DerivedState) {
    struct Case {
        State state;
        std::vector<Step> steps;
        std::int64_t firstAttempts;
        State derived;
    };
    const Case cases[] = {
        {State::delivering, {}, 0, State::preparing},
        {State::delivering, {Step::pending, Step::pending}, 0, State::preparing},
        {State::preparing, {Step::pending, Step::pending}, 1, State::delivering},
        {State::preparing, {Step::failed, Step::pending}, 1, State::delivering},
        {State::delivering, {Step::verified, Step::verified}, 1, State::delivered},
        {State::delivered, {Step::verified, Step::delivered}, 1, State::delivering},
        {State::oldRevokedLocally, {Step::pending}, 0, State::oldRevokedLocally},
        {State::completed, {Step::pending}, 0, State::completed},
        {State::cancelled, {}, 0, State::cancelled},
    };
    for (const auto& c : cases) {
        auto subject = rotation(c.state, c.steps);
        if (!subject.steps.empty()) {
            subject.steps[0].attempts = c.firstAttempts;
        }
        EXPECT_EQ(RotationMachine::derivedState(subject), c.derived) << rawValue(c.state);
    }
}

TEST(RotationMachineTests, BlockedReasons) {
    const std::string prefix =
        "The old credential stays valid until every destination is delivered and verified: ";
    const std::string suffix = ". Revoking now would take production down.";
    const std::string noSteps =
        "This rotation has no destinations, so there is nothing to overlap and nothing to revoke.";
    struct Case {
        State state;
        std::vector<Step> steps;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {State::preparing, {}, noSteps},
        {State::cancelled, {}, noSteps},
        {State::cancelled, {Step::verified}, "This rotation was cancelled."},
        {State::delivered, {Step::verified, Step::verified}, std::nullopt},
        {State::completed, {Step::verified}, std::nullopt},
        {State::delivering,
         {Step::pending, Step::failed, Step::failed},
         prefix + "1 not delivered yet, 2 failed" + suffix},
        {State::delivering,
         {Step::failed, Step::delivered, Step::verified, Step::delivered},
         prefix + "2 delivered but not verified, 1 failed" + suffix},
        {State::delivering,
         {Step::delivered, Step::pending, Step::failed},
         prefix + "1 not delivered yet, 1 delivered but not verified, 1 failed" + suffix},
    };
    for (const auto& c : cases) {
        auto subject = rotation(c.state, c.steps);
        EXPECT_EQ(RotationMachine::revocationBlockedReason(subject), c.reason);
        EXPECT_EQ(RotationMachine::mayRevokeOldCredential(subject), !c.reason.has_value());
    }
}

TEST(RotationMachineTests, StoredFailuresAreShortAndScrubbed) {
    struct Case {
        std::string reason;
        std::string stored;
    };
    const std::string jwt = "eyJhbGciOi.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
    const Case cases[] = {
        {"", ""},
        {"The provider answered 503.", "The provider answered 503."},
        {std::string(300, 'x'), std::string(240, 'x')},
        {"failed with Bearer abc.DEF_123~+/- here", "failed with [redacted] here"},
        {"sent Authorization: Bearer abc123\nthen stopped", "sent [redacted]\nthen stopped"},
        {"key -----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----",
         "key [redacted]"},
        // The web token goes first, so the name before it no longer has a value to take.
        {"token " + jwt + " refused", "token [redacted] refused"},
        {"token=" + jwt, "[redacted]"},
        {"got " + jwt + " back", "got [redacted] back"},
        {"short eyJab.cd.ef stays", "short eyJab.cd.ef stays"},
        {"status code: 401 from upstream", "status [redacted] from upstream"},
        {"state=abc,rest", "[redacted],rest"},
        {"secret=,rest", "[redacted],rest"},
        {"api_key = sk_live_1 and more", "[redacted] and more"},
        {"bearerless", "bearerless"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RotationMachine::storedFailure(c.reason), c.stored) << c.reason;
    }
    // The cut comes first: a secret straddling the limit is matched in its kept part only.
    std::string straddling = std::string(230, '.') + " Bearer abcdefghijklmnop";
    EXPECT_EQ(RotationMachine::storedFailure(straddling), std::string(230, '.') + " [redacted]");

    auto subject = rotation(State::delivering, {Step::pending});
    RotationMachine::markFailed(subject, subject.steps[0].id,
                                "upstream said Bearer sk_live_secret_value");
    EXPECT_EQ(subject.steps[0].failure, "upstream said [redacted]");
    EXPECT_EQ(subject.lastFailure, "upstream said [redacted]");
}

TEST(RotationMachineTests, IssuerAndOwnerTexts) {
    auto subject = rotation(State::delivered, {Step::verified});
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at(0));
    EXPECT_FALSE(RotationMachine::issuer(subject, document));

    ProvisionedResource minted;
    minted.vaultItemID = subject.oldVaultItemID;
    minted.provider = Provider::cloudflare;
    document.provisionedResources.push_back(minted);
    EXPECT_EQ(RotationMachine::issuer(subject, document), Provider::cloudflare);

    VaultItem item;
    item.id = subject.oldVaultItemID;
    document.vaultItems.push_back(item);
    EXPECT_EQ(RotationMachine::issuer(subject, document), Provider::cloudflare);
    document.vaultItems.back().provider = Provider::stripe;
    EXPECT_EQ(RotationMachine::issuer(subject, document), Provider::stripe);

    EXPECT_EQ(RotationMachine::providerRevocationPrompt(Provider::stripe),
              "Revoke at Stripe \u2197");
    EXPECT_EQ(RotationMachine::providerRevocationPrompt(std::nullopt),
              "Revoke it where it was issued");
    EXPECT_EQ(RotationMachine::providerRevocationExplanation(Provider::stripe),
              "Quorvane has marked the old credential revoked here and stopped using it. It is "
              "still valid at Stripe until you revoke it there \u2014 Quorvane will not do that "
              "for you on this path, because a credential you created outside Quorvane may be in "
              "use by something Quorvane cannot see.");
    EXPECT_EQ(RotationMachine::providerRevocationExplanation(std::nullopt),
              "Quorvane has marked the old credential revoked here and stopped using it. It is "
              "still valid wherever it was issued until you revoke it there. Quorvane does not "
              "know which service issued it, so it cannot point you there, and it will not revoke "
              "it for you on this path, because a credential you created outside Quorvane may be "
              "in use by something Quorvane cannot see.");
}

TEST(RotationMachineTests, VocabularyAndRecordTexts) {
    const std::pair<State, const char*> states[] = {
        {State::preparing, "Ready to start"},
        {State::delivering, "Delivering"},
        {State::delivered, "Delivered and verified"},
        {State::oldRevokedLocally, "Old credential revoked in Quorvane"},
        {State::completed, "Complete"},
        {State::cancelled, "Cancelled"}};
    for (auto [state, text] : states) {
        EXPECT_EQ(label(state), text);
        EXPECT_EQ(isOpen(state), state != State::completed && state != State::cancelled);
    }
    EXPECT_EQ(rawValue(State::oldRevokedLocally), "old-revoked-locally");
    EXPECT_EQ(rotationStateFromRawValue("old-revoked-locally"), State::oldRevokedLocally);
    EXPECT_FALSE(rotationStateFromRawValue("old_revoked_locally"));
    EXPECT_EQ(label(Step::delivered), "Delivered, not yet verified");
    EXPECT_EQ(label(RotationValueOrigin::provisioned), "Created at the provider by Quorvane");

    auto three = rotation(State::delivering, {Step::verified, Step::verified, Step::failed});
    EXPECT_EQ(three.progressSummary(), "2 of 3 destinations delivered and verified.");
    EXPECT_EQ(rotation(State::delivered, {Step::verified}).progressSummary(),
              "1 of 1 destination delivered and verified.");
    EXPECT_EQ(rotation(State::preparing, {}).progressSummary(),
              "0 of 0 destinations delivered and verified.");
    EXPECT_EQ(three.verifiedSteps().size(), 2u);
    EXPECT_EQ(three.remainingSteps().size(), 1u);

    auto next = rotation(State::delivering, {Step::verified, Step::failed, Step::pending});
    next.steps[1].attempts = 5;
    ASSERT_TRUE(next.nextStep());
    EXPECT_EQ(next.nextStep()->id, next.steps[2].id);
    next.steps[1].attempts = 4;
    EXPECT_EQ(next.nextStep()->id, next.steps[1].id);
    next.steps[1].attempts = 5;
    next.steps[2].attempts = 7;
    EXPECT_FALSE(next.nextStep());
    EXPECT_FALSE(rotation(State::delivered, {Step::verified}).nextStep());

    auto plain = step(Step::delivered);
    EXPECT_EQ(plain.summary(),
              "Environment variable API_KEY (production) on web-app \u2014 Staging \u2014 "
              "Delivered, not yet verified");
    plain.sourceField = CompositeCredentialField::document;
    EXPECT_EQ(plain.summary(),
              "Environment variable API_KEY (production) on web-app (Service account JSON) "
              "\u2014 Staging \u2014 Delivered, not yet verified");
}

}  // namespace rotation_machine_tests
}  // namespace quorvane
