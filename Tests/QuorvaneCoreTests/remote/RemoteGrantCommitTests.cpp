/*
 * Checks how a phone's verified decision becomes a stored, signed grant. A scenario supplies the
 * document, the signer and the offer; its decision is verified, sometimes altered, and then
 * committed against the document as it stands at that moment. Commit compares the coverage that
 * the offer yields now with the digest kept in the verified field list, builds a grant request
 * from the decision and appends the grant. The tests also cover the request step alone, the limit
 * of 32 grants and the first recording of the revocation watermark.
 */
#include "QuorvaneCore/remote/RemoteGrantCommit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"

namespace quorvane {
namespace remote_grant_commit_tests {

using namespace remote_decision_fixture;
using Commit = RemoteGrantCommit;

// Runs the scenario's verification and takes the accepted alternative. If verification ended in
// another outcome, std::get throws and the test fails there, before anything is committed.
RemoteAcceptedDecision accepted(const Scenario& s) {
    const auto outcome = s.verify();
    return std::get<RemoteAcceptedDecision>(outcome);
}

// Turns the outcome of an action into one string, so that a table row can state it: the bare
// message for a commit refusal, the message after "error: " for a QuorvaneError, or "committed".
// Every commit refusal that passes through here must also carry the reason digest_mismatch,
// whatever its message says.
std::string refusalOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Commit::Refusal& refusal) {
        EXPECT_EQ(refusal.reason().rawValue(), "digest_mismatch");
        return refusal.message();
    } catch (const QuorvaneError& error) {
        return "error: " + error.errorDescription();
    }
    return "committed";
}

TEST(RemoteGrantCommit, StoresAnUnarmedSignedGrantNamingThePhone) {
    Scenario s;
    // The duration is changed before signing, so that the signature is made over the decision that
    // gets verified.
    s.decision.duration = RemoteDecisionDuration::sevenDays;
    s.sign();
    const auto decision = accepted(s);
    const auto before = s.world.document.grants.size();
    const Grant grant =
        Commit::commit(decision, s.typedOffer, s.now, s.world.document, s.world.signer);
    ASSERT_EQ(s.world.document.grants.size(), before + 1);
    EXPECT_EQ(s.world.document.grants.back(), grant);
    EXPECT_EQ(grant.decidingDeviceID, s.phone.deviceID);
    // The grant is stored and signed but not yet in force: it has no arming time, reports itself
    // as pending and is unusable even at the moment of its creation.
    EXPECT_FALSE(grant.armedAt.has_value());
    EXPECT_FALSE(grant.deviceKillSwitch.has_value());
    EXPECT_TRUE(grant.isPendingArm());
    EXPECT_FALSE(grant.isUsable(s.now));
    EXPECT_EQ(grant.policyRevision, "quorvane.autoallow.v4");
    EXPECT_EQ(grant.duration, GrantDuration::sevenDays);
    EXPECT_EQ(grant.createdAt, s.now);
    // 604800 seconds are 7 × 24 × 3600, counted from the commit time.
    EXPECT_EQ(grant.expiresAt, s.now + 604800s);
    // Only the environments the phone's choice reaches, with the mutation it chose.
    EXPECT_EQ(grant.environmentIDs, (std::set<UUID>{s.world.staging}));
    EXPECT_EQ(grant.scope, GrantScope::projects({s.world.projectA}));
    ASSERT_EQ(grant.bindings.size(), 1u);
    EXPECT_TRUE(grant.bindings.front().allowedOperations.contains(Operation::vercelProjectCreate));
    // The stored signature must match the finished grant, so no field it covers may change after
    // signing.
    EXPECT_TRUE(s.world.signer.verifies(grant));
}

TEST(RemoteGrantCommit, TheCoverageMustBeWhatThePhoneWasShown) {
    // One change made between verification and commit, to the document or to the accepted
    // decision, with the string that refusalOf must then return.
    struct Case {
        const char* name;
        std::function<void(Scenario&, RemoteAcceptedDecision&)> change;
        std::string expected;
    };
    // The document rows show what counts as coverage: a new project name does not matter, a
    // missing binding changes the digest, and a missing environment stops the offer from resolving
    // at all. The decision rows alter the retained fields or the payload.
    const std::vector<Case> cases = {
        {"renaming a project",
         [](Scenario& s, auto&) { s.world.document.projects[0].name = "Web"; }, "committed"},
        {"one of the covered bindings deleted",
         [](Scenario& s, auto&) { s.world.document.bindings.pop_back(); },
         "The coverage this request offered changed between publication and commit."},
        {"an offered environment deleted",
         [](Scenario& s, auto&) { s.world.document.environments.pop_back(); },
         "The coverage this request offered no longer resolves."},
        {"recipient only as the first field",
         [](Scenario&, RemoteAcceptedDecision& d) {
             // The digest is looked up as the field just before a "recipient" marker. A marker at
             // index 0 has nothing before it.
             d.verifiedVersion.fields = {"recipient", "x", "y"};
         },
         "The retained field list carries no offered-coverage digest."},
        {"no recipient at all",
         [](Scenario&, RemoteAcceptedDecision& d) {
             // Without a marker there is no place to read a digest from, which gives the same
             // refusal as a marker with nothing before it.
             d.verifiedVersion.fields = {"a", "b"};
         },
         "The retained field list carries no offered-coverage digest."},
        {"the digest before the last recipient counts",
         [](Scenario& s, RemoteAcceptedDecision& d) {
             // The last marker is at index 3, so index 2 is read, and that is the right digest.
             // The zeros before the first marker are ignored.
             d.verifiedVersion.fields = {std::string(64, '0'), "recipient", s.coverageDigest,
                                         "recipient", "phone"};
         },
         "committed"},
        {"a digest before an earlier recipient does not",
         [](Scenario& s, RemoteAcceptedDecision& d) {
             // The same layout with the two values swapped. Index 2 now holds the zeros, so the
             // right digest at index 0 does not help.
             d.verifiedVersion.fields = {s.coverageDigest, "recipient", std::string(64, '0'),
                                         "recipient", "phone"};
         },
         "The coverage this request offered changed between publication and commit."},
        {"a client scope without a UUID",
         [](Scenario&, RemoteAcceptedDecision& d) {
             // "agent" does not parse as a UUID, which is treated like a client scope with no
             // client at all.
             d.payload.scope = RemoteDecisionScope::client;
             d.payload.scopeClientId = "agent";
         },
         "A client-scoped decision named no enrolled client."},
        {"a duplicate mutation",
         [](Scenario&, RemoteAcceptedDecision& d) {
             // The name is a valid operation, but listing it twice is refused with the message
             // used for unknown names.
             d.payload.includedMutations = {"vercel.project.create", "vercel.project.create"};
         },
         "A decision named a mutation this build does not compile."},
        {"the preparation's own refusal passes",
         [](Scenario& s, RemoteAcceptedDecision& d) { d.narrowedEnvironmentIDs = {s.world.other}; },
         "error: A selected environment is not in the selected projects."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        // Verification runs on the untouched scenario and the change comes afterwards, so it is
        // the commit that has to notice it.
        auto decision = accepted(s);
        c.change(s, decision);
        const auto grants = s.world.document.grants;
        EXPECT_EQ(refusalOf([&] {
                      Commit::commit(decision, s.typedOffer, s.now, s.world.document,
                                     s.world.signer);
                  }),
                  c.expected);
        // A refused commit must leave the stored grants exactly as they were.
        if (c.expected != "committed") {
            EXPECT_EQ(s.world.document.grants, grants);
        }
    }
}

// Tests the translation from decision to grant request alone, without document, offer or signer.
// The accepted decision is project-scoped, so a row that leaves the scope alone exercises the
// project rules.
TEST(RemoteGrantCommit, RequestFromTheDecision) {
    Scenario s;
    const auto base = accepted(s);
    struct Case {
        const char* name;
        std::function<void(RemoteDecisionPayload&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"once", [](auto& p) { p.scope = RemoteDecisionScope::once; },
         "An allow-once decision creates no grant."},
        {"client without an id",
         [](auto& p) {
             p.scope = RemoteDecisionScope::client;
             p.scopeClientId.reset();
         },
         "A client-scoped decision named no enrolled client."},
        {"projects none of which reads",
         [](auto& p) {
             // Neither entry parses as a UUID, so no project is left and the decision counts as
             // naming none.
             p.scopeProjectIds = {"site", ""};
         },
         "A project-scoped decision named no projects."},
        {"no duration", [](auto& p) { p.duration = RemoteDecisionDuration::none; },
         "A grant-creating decision carried no duration."},
        {"a name no operation has",
         [](auto& p) { p.includedMutations = {"vercel.project.explode"}; },
         "A decision named a mutation this build does not compile."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row changes its own copy, so changes do not add up from row to row.
        auto decision = base;
        c.change(decision.payload);
        EXPECT_EQ(refusalOf([&] { Commit::request(decision); }), c.expected);
    }
    auto decision = base;
    // An unreadable project id is dropped as long as another one can be read, and a lowercase UUID
    // equals the stored one.
    decision.payload.scopeProjectIds = {"not-a-project", s.world.projectA.lowercased()};
    decision.payload.duration = RemoteDecisionDuration::twoDays;
    const auto request = Commit::request(decision);
    EXPECT_EQ(request.scope, GrantScope::projects({s.world.projectA}));
    // The environments come from the list narrowed during verification, not from the payload.
    EXPECT_EQ(request.environmentIDs, decision.narrowedEnvironmentIDs);
    EXPECT_EQ(request.duration, GrantDuration::twoDays);
    EXPECT_EQ(request.includedMutations, (std::set<Operation>{Operation::vercelProjectCreate}));
    decision.payload.scope = RemoteDecisionScope::client;
    // The project ids set above are still in the payload, but a client scope uses the client id
    // alone.
    decision.payload.scopeClientId = s.world.client.lowercased();
    EXPECT_EQ(Commit::request(decision).scope, GrantScope::client(s.world.client));
}

// 32 grants made on this machine for the staging environment, then aged as the test needs
// and signed again.
void fill(Scenario& s, const std::function<void(Grant&, int)>& age) {
    // The request names a project and an environment but no mutations, so the 32 grants differ
    // from the phone's grant, which includes one.
    const GrantRequest local{GrantScope::projects({s.world.projectA}),
                             {s.world.staging},
                             GrantDuration::oneDay,
                             false,
                             {}};
    for (int i = 0; i < 32; ++i) {
        auto draft = GrantPolicy::prepare(local, s.world.document, s.now);
        GrantPolicy::commit(draft, s.now, s.world.document, s.world.signer);
    }
    // Ageing waits until all 32 grants are stored, so index i is valid for the callback in every
    // round.
    for (int i = 0; i < 32; ++i) {
        Grant& grant = s.world.document.grants[static_cast<std::size_t>(i)];
        age(grant, i);
        // The MAC is computed after the callback has run, so it belongs to the grant as aged and
        // not to the one first committed.
        grant.mac = s.world.signer.mac(grant);
    }
}

TEST(RemoteGrantCommit, TheGrantLimit) {
    {
        Scenario s;
        // Nothing is aged here, so all 32 places are held by live grants and the next commit must
        // fail without changing the list.
        fill(s, [](Grant&, int) {});
        const auto grants = s.world.document.grants;
        EXPECT_EQ(refusalOf([&] {
                      Commit::commit(accepted(s), s.typedOffer, s.now, s.world.document,
                                     s.world.signer);
                  }),
                  "error: This Quorvane install already holds the maximum number of grants. "
                  "Revoke one first.");
        EXPECT_EQ(s.world.document.grants, grants);
    }
    {
        Scenario s;
        fill(s, [&](Grant& grant, int i) {
            if (i == 3) {
                // Created 32 days ago and expired 31 days ago, which keeps the one-day lifetime
                // the grant was made with.
                grant.createdAt = s.now - 24h * 32;
                grant.expiresAt = s.now - 24h * 31;
            }
        });
        // The id is read before the commit, because the commit removes this entry and index 3 then
        // refers to another grant.
        const auto longGone = s.world.document.grants[3].id;
        const auto grant =
            Commit::commit(accepted(s), s.typedOffer, s.now, s.world.document, s.world.signer);
        // 32 less the expired grant plus the new one is 32 again, with the new grant at the end.
        ASSERT_EQ(s.world.document.grants.size(), 32u);
        EXPECT_EQ(s.world.document.grants.back().id, grant.id);
        EXPECT_TRUE(std::none_of(s.world.document.grants.begin(), s.world.document.grants.end(),
                                 [&](const Grant& g) { return g.id == longGone; }));
    }
    {
        // A grant revoked a moment ago no longer holds its place either.
        Scenario s;
        fill(s, [&](Grant& grant, int i) {
            if (i == 5) {
                // The expiry is left as it was, so revocation alone is what frees the place.
                grant.revokedAt = s.now;
            }
        });
        const auto revoked = s.world.document.grants[5].id;
        Commit::commit(accepted(s), s.typedOffer, s.now, s.world.document, s.world.signer);
        ASSERT_EQ(s.world.document.grants.size(), 32u);
        EXPECT_TRUE(std::none_of(s.world.document.grants.begin(), s.world.document.grants.end(),
                                 [&](const Grant& g) { return g.id == revoked; }));
    }
}

// A signer whose watermark has never been recorded, as on a machine's first grant.
class UnanchoredSigner final : public GrantSigning {
  public:
    // Everything except the watermark is passed on to a real signer, so grants are signed as
    // usual.
    std::string mac(const Grant& grant) const override { return inner_.mac(grant); }
    std::optional<std::int64_t> revocationWatermark() const override { return stored_; }
    void raiseRevocationWatermark(std::int64_t target) const override {
        // The first call records the target itself; later calls can only raise it. With 5 stored,
        // a target of 3 leaves 5. The member is mutable because the interface declares this method
        // const.
        stored_ = std::max(stored_.value_or(target), target);
    }
    std::optional<RevokedGrants> revokedGrants() const override { return inner_.revokedGrants(); }
    void changeRevokedGrants(const RevokedGrantsChange& change) const override {
        inner_.changeRevokedGrants(change);
    }

  private:
    // The key must stay declared before the signer: members are initialized in declaration order,
    // and the signer is built from the key.
    std::array<std::uint8_t, 32> key_{};
    GrantSigner inner_{key_};
    mutable std::optional<std::int64_t> stored_;
};

TEST(RemoteGrantCommit, TheFirstGrantAnchorsTheRevocationWatermark) {
    Scenario s;
    UnanchoredSigner signer;
    // With no watermark recorded the document still counts as current; otherwise the test could
    // not reach the commit.
    ASSERT_TRUE(signer.isCurrent(s.world.document));
    Commit::commit(accepted(s), s.typedOffer, s.now, s.world.document, signer);
    // An empty optional does not equal 0, so this shows that the commit recorded a value.
    EXPECT_EQ(signer.revocationWatermark(), 0);
    EXPECT_TRUE(signer.isCurrent(s.world.document));
}

}  // namespace remote_grant_commit_tests
}  // namespace quorvane
