/*
 * Drives the verifier through its numbered checks, from 1 for the pending to 10 for the broker's
 * digest. Most tests are tables of cases: each case takes a fresh Scenario that would be accepted,
 * changes it, and names the check and reason expected, or none for acceptance. The first failing
 * check ends the verification, so the expected number also pins the order of the checks. Changes
 * to the decision are mostly signed again, while the signature test leaves them unsigned on
 * purpose. The last tests call the field list helpers and the table of reasons directly.
 */
#include "QuorvaneCore/remote/RemoteDecisionVerification.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"

namespace quorvane {
namespace remote_decision_verification_tests {

using namespace remote_decision_fixture;
using Reason = RemoteRefusalReason;
using Verification = RemoteDecisionVerification;

struct Case {
    const char* name;
    std::function<void(Scenario&)> change;
    // Empty: accepted.
    std::string check;
    // Not looked at when check is empty, so accepted cases leave it at its default.
    Reason reason = Reason::unknownPending;
};

// Has to return void, as gtest's ASSERT macros require. A failed ASSERT returns from this function
// alone, before the null refusal is dereferenced, and the caller's loop goes on with the next
// case.
void expectOutcome(const Case& c) {
    SCOPED_TRACE(c.name);
    // A new scenario with new keys for each case, so no change carries over to the next.
    Scenario s;
    c.change(s);
    const auto outcome = s.verify();
    if (c.check.empty()) {
        if (const auto* refusal = std::get_if<RemoteRefusal>(&outcome)) {
            ADD_FAILURE() << "refused at " << refusal->check << " (" << refusal->reason.rawValue()
                          << ")";
        }
        return;
    }
    const auto* refusal = std::get_if<RemoteRefusal>(&outcome);
    ASSERT_NE(refusal, nullptr) << "accepted";
    EXPECT_EQ(refusal->check, c.check);
    EXPECT_EQ(refusal->reason.rawValue(), c.reason.rawValue());
}

// Re-signs after the change, so only the check under test can refuse.
std::function<void(Scenario&)> resigned(std::function<void(Scenario&)> change) {
    // Captures change by value, because the parameter is gone by the time the case runs. The new
    // signature is made over the newest retained version.
    return [change](Scenario& s) {
        change(s);
        s.sign();
    };
}

TEST(RemoteDecisionVerification, AcceptsTheSignedAnswerToTheNewestVersion) {
    Scenario s;
    const auto outcome = s.verify();
    ASSERT_TRUE(std::holds_alternative<RemoteAcceptedDecision>(outcome));
    const auto& accepted = std::get<RemoteAcceptedDecision>(outcome);
    // The verifier has to arrive at the very payload the phone signed, made of the decision, the
    // account, this computer's id and the digests of the retained version.
    EXPECT_EQ(accepted.payload,
              s.decision.payload(s.accountSubject, s.macDeviceID, s.newest().summaryDigest,
                                 s.newest().approvalRequestDigest));
    EXPECT_EQ(accepted.pairing, s.phone.pin);
    EXPECT_EQ(accepted.verifiedVersion, s.newest());
    // Production lies in the chosen project but was not included, and the third environment
    // belongs to project B, so Staging alone is left.
    EXPECT_EQ(accepted.narrowedEnvironmentIDs, (std::set<UUID>{s.world.staging}));
    EXPECT_EQ(accepted.rosterDigest, std::string(64, 'e'));
}

TEST(RemoteDecisionVerification, PendingPhoneAndRosterChecks) {
    // The pending, the pins, the revocations, the roster and the replay list are not part of the
    // signed payload, so changes to them keep the old signature. The two cases that edit the
    // decision itself sign again.
    const std::vector<Case> cases = {
        {"a decided pending", [](Scenario& s) { s.pending.state = RemotePendingState::decided; },
         "1", Reason::unknownPending},
        {"an unpinned phone", [](Scenario& s) { s.world.document.devicePairings.clear(); }, "2",
         Reason::decidingDeviceUnrecognised},
        {"a malformed pin",
         [](Scenario& s) { s.world.document.devicePairings.front().pinGeneration = 0; }, "2",
         Reason::decidingDeviceUnrecognised},
        {"an actively revoked phone",
         [](Scenario& s) {
             // The last value is the time of clearing. While it is empty the revocation is active
             // and refuses the phone; with t0 there, as in the next case, the phone is accepted
             // again.
             s.world.document.deviceRevocations.push_back(
                 {s.accountSubject, s.phone.deviceID, t0, s.phone.deviceID, 1,
                  RemoteRevocationReason::lost, t0, std::nullopt});
         },
         "2", Reason::decidingDeviceUnrecognised},
        {"a cleared revocation",
         [](Scenario& s) {
             s.world.document.deviceRevocations.push_back({s.accountSubject, s.phone.deviceID, t0,
                                                           s.phone.deviceID, 1,
                                                           RemoteRevocationReason::lost, t0, t0});
         },
         ""},
        {"the decision names the phone in another case", resigned([](Scenario& s) {
             // The deciding device id is matched as exact text, unlike project and client ids,
             // which are compared as UUIDs.
             s.decision.decidingDeviceId = "8a8a8a8a-0000-4000-8000-000000000001";
         }),
         "2", Reason::decidingDeviceUnrecognised},
        {"another approval key thumbprint",
         resigned([](Scenario& s) { s.decision.apvThumbprint = s.phone.pin.sumThumbprint; }), "3",
         Reason::decidingDeviceUnrecognised},
        {"no roster state", [](Scenario& s) { s.roster.reset(); }, "4", Reason::rosterUnavailable},
        {"a regressed roster fetched a second ago",
         [](Scenario& s) {
             // At one second old the roster is fresh, so the regressed flag refuses it by itself.
             // For a roster without the flag the limit is a day: an age of 86400 s passes and
             // 86401 s does not, while a fetch time in the future passes.
             s.roster->fetchedAt = s.now - 1s;
             s.roster->issuedAtRegressed = true;
         },
         "4", Reason::rosterUnavailable},
        {"a roster fetched exactly a day ago",
         [](Scenario& s) { s.roster->fetchedAt = s.now - 86400s; }, ""},
        {"a roster fetched a day and a second ago",
         [](Scenario& s) { s.roster->fetchedAt = s.now - 86401s; }, "4", Reason::rosterUnavailable},
        {"a roster fetched in the future", [](Scenario& s) { s.roster->fetchedAt = s.now + 600s; },
         ""},
        {"a burned decision id",
         [](Scenario& s) {
             // The id counts as used whatever the signature says: this is the same, correctly
             // signed decision that would otherwise be accepted.
             s.world.document.remoteDecisionReplays.push_back({s.decision.decisionId, t0});
         },
         "5", Reason::decisionReplayed},
    };
    for (const auto& c : cases) {
        expectOutcome(c);
    }
}

TEST(RemoteDecisionVerification, FreshnessUsesWholeSecondsAndTheEarliestBound) {
    // Here now is t0 + 20 s. A decision holds while now is before the earliest of the pending's
    // expiry, its own expiry and its issue plus 900 s, and its issue may lie at most 60 s ahead.
    const std::vector<Case> cases = {
        {"issued exactly 60 s ahead",
         resigned([](Scenario& s) { s.decision.issuedAt = seconds(s.now) + 60; }), ""},
        {"issued 61 s ahead",
         resigned([](Scenario& s) { s.decision.issuedAt = seconds(s.now) + 61; }), "6",
         Reason::decisionStale},
        {"a fraction of a second does not count",
         [](Scenario& s) {
             // The pending ends at now + 1 s, and now then moves on by 999 ms. Cut to whole
             // seconds the time has not changed, so it is still one second before the end.
             s.pending.expiresAt = seconds(s.now) + 1;
             s.now += 999ms;
         },
         ""},
        {"judged at the pending's expiry",
         [](Scenario& s) { s.pending.expiresAt = seconds(s.now); }, "6", Reason::decisionStale},
        {"judged at the decision's expiry",
         resigned([](Scenario& s) { s.decision.expiresAt = seconds(s.now); }), "6",
         Reason::decisionStale},
        {"900 s after issue, before both expiries", resigned([](Scenario& s) {
             // Both expiries move out to now + 600, which leaves the 900 s limit as the deciding
             // bound. Issued at now - 900, the decision ends at now, and the end itself is already
             // too late.
             s.pending.expiresAt = seconds(s.now) + 600;
             s.decision.expiresAt = seconds(s.now) + 600;
             s.decision.issuedAt = seconds(s.now) - 900;
         }),
         "6", Reason::decisionStale},
        {"899 s after issue", resigned([](Scenario& s) {
             s.pending.expiresAt = seconds(s.now) + 600;
             s.decision.expiresAt = seconds(s.now) + 600;
             // One second younger than in the case before: the limit falls at now + 1 s, so the
             // decision still holds.
             s.decision.issuedAt = seconds(s.now) - 899;
         }),
         ""},
    };
    for (const auto& c : cases) {
        expectOutcome(c);
    }
}

TEST(RemoteDecisionVerification, ChoicesMustLieInsideTheOffer) {
    using Scope = RemoteDecisionScope;
    using Duration = RemoteDecisionDuration;
    // The offer is not part of the signed payload, so the cases that only shrink it need no new
    // signature.
    const std::vector<Case> cases = {
        {"once for a day, oneDay offered", resigned([](Scenario& s) {
             // Both "once" and "oneDay" are on offer, but not as a pair: each value passes by
             // itself, and the combination is refused.
             s.decision.scope = Scope::once;
             s.decision.scopeProjectIds.clear();
         }),
         "7", Reason::digestMismatch},
        {"a scope not offered", [](Scenario& s) { s.offer.offeredScopes.erase("projects"); }, "7",
         Reason::digestMismatch},
        {"a duration not offered", [](Scenario& s) { s.offer.offeredDurations.erase("oneDay"); },
         "7", Reason::digestMismatch},
        {"a choice not offered", resigned([](Scenario& s) {
             // The scenario's offer lists no choices, so no choice id can match.
             s.decision.choiceId = "C0C0C0C0-0000-4000-8000-000000000001";
         }),
         "7", Reason::digestMismatch},
        {"one project twice in two cases", resigned([](Scenario& s) {
             // The two strings differ only in letter case and mean one UUID. Comparing them as
             // text would miss the duplicate.
             s.decision.scopeProjectIds = {s.world.projectA.toString(),
                                           s.world.projectA.lowercased()};
         }),
         "7", Reason::digestMismatch},
        {"a project that is no UUID",
         resigned([](Scenario& s) { s.decision.scopeProjectIds.push_back("site"); }), "7",
         Reason::digestMismatch},
        {"a project not offered",
         resigned([](Scenario& s) { s.decision.scopeProjectIds.push_back(id(77).toString()); }),
         "7", Reason::digestMismatch},
        {"a client id in another letter case", resigned([](Scenario& s) {
             // Compared as a UUID, so lower case matches the offered client.
             s.decision.scope = Scope::client;
             s.decision.scopeProjectIds.clear();
             s.decision.scopeClientId = s.world.client.lowercased();
         }),
         ""},
        {"a client scope without a client", resigned([](Scenario& s) {
             // A client scope must name its client. A projects scope may leave the client out, but
             // if it names one, that has to be the agent of the offer, as the cases after this
             // show.
             s.decision.scope = Scope::client;
             s.decision.scopeProjectIds.clear();
         }),
         "7", Reason::digestMismatch},
        {"a projects scope naming another client",
         resigned([](Scenario& s) { s.decision.scopeClientId = id(78).toString(); }), "7",
         Reason::digestMismatch},
        {"a projects scope naming the agent",
         resigned([](Scenario& s) { s.decision.scopeClientId = s.world.client.toString(); }), ""},
        {"a mutation not offered",
         resigned([](Scenario& s) { s.decision.includedMutations = {"vercel.env.list"}; }), "7",
         Reason::digestMismatch},
        {"an offered mutation no grant may cover", resigned([](Scenario& s) {
             // Being on the offer is enough for check 7; check 7a then asks whether a grant may
             // cover the operation at all. Project creation is accepted in the unchanged scenario,
             // so the added name causes this refusal.
             s.offer.offeredMutations.insert("vercel.domain.add");
             s.decision.includedMutations = {"vercel.project.create", "vercel.domain.add"};
         }),
         "7a", Reason::digestMismatch},
        {"an offered name that is no operation", resigned([](Scenario& s) {
             // Put on the offer as well, so that the name passes check 7 as text and fails at 7a,
             // where it has to be a known operation.
             s.offer.offeredMutations.insert("vercel.project.explode");
             s.decision.includedMutations = {"vercel.project.explode"};
         }),
         "7a", Reason::digestMismatch},
        {"a duration other than a day",
         resigned([](Scenario& s) { s.decision.duration = Duration::sevenDays; }), ""},
    };
    for (const auto& c : cases) {
        expectOutcome(c);
    }
}

TEST(RemoteDecisionVerification, ProductionAndCoverage) {
    using Duration = RemoteDecisionDuration;
    // Returns a change that does not sign, so callers wrap it in resigned or call it inside a
    // larger change. typed is captured by value because the parameter ends with the call. The
    // cases that capture by reference use this local, which outlives the loop that runs them.
    auto withProduction = [](std::string typed) {
        return [typed](Scenario& s) {
            s.decision.includeProduction = true;
            s.decision.typedEnvironmentName = typed;
        };
    };
    const std::vector<Case> cases = {
        {"production typed with spaces, capital and a line break",
         resigned(withProduction(" Production\n")), ""},
        {"production for two days", resigned([&](Scenario& s) {
             // Two days is on the offer and so passes check 7. Production is accepted for one day
             // but not for two.
             withProduction("production")(s);
             s.decision.duration = Duration::twoDays;
         }),
         "8", Reason::digestMismatch},
        {"production on a request that is no grant", resigned([&](Scenario& s) {
             // The offer still lists production; its class is the reason for the refusal.
             withProduction("production")(s);
             s.offer.summaryClass = RemoteApprovalClass::action;
         }),
         "8", Reason::digestMismatch},
        {"production not offered", resigned([&](Scenario& s) {
             withProduction("production")(s);
             s.offer.offeredProduction = false;
         }),
         "8", Reason::digestMismatch},
        {"production without a typed name", resigned([&](Scenario& s) {
             withProduction("production")(s);
             // The flag and the typed name belong together: the flag without a name is refused
             // here, and a name without the flag is refused in a later case.
             s.decision.typedEnvironmentName.reset();
         }),
         "8", Reason::digestMismatch},
        {"the wrong name typed", resigned(withProduction("staging")), "8", Reason::digestMismatch},
        {"a typed name without production",
         resigned([](Scenario& s) { s.decision.typedEnvironmentName = "production"; }), "8",
         Reason::digestMismatch},
        {"two production environments of that name", resigned([&](Scenario& s) {
             // The added environment has to be offered too, or it would not count. Two
             // environments of project A then have the same name once letter case is ignored, and
             // the typed name no longer singles out one, even though the new one has development
             // sensitivity.
             withProduction("production")(s);
             s.world.document.environments.push_back(
                 Environment(id(41), s.world.projectA, "production", EnvironmentKind::cloud,
                             std::nullopt, EnvironmentSensitivity::development, {}));
             s.offer.offeredEnvironmentIDs.insert(id(41));
         }),
         "8", Reason::digestMismatch},
        {"a choice that reaches no offered environment", resigned([](Scenario& s) {
             // Project B is still an offered project, so check 7 passes, but its one environment
             // is no longer offered. Nothing is left after narrowing.
             s.offer.offeredEnvironmentIDs = {s.world.staging, s.world.production};
             s.decision.scopeProjectIds = {s.world.projectB.toString()};
         }),
         "8a", Reason::coverageEmpty},
        {"the same with production is refused for production first", resigned([&](Scenario& s) {
             // Coverage is just as empty here, but check 8 runs before 8a, so the production
             // refusal is the one reported.
             withProduction("production")(s);
             s.offer.offeredEnvironmentIDs = {s.world.staging, s.world.production};
             s.decision.scopeProjectIds = {s.world.projectB.toString()};
         }),
         "8", Reason::digestMismatch},
    };
    for (const auto& c : cases) {
        expectOutcome(c);
    }
    Scenario s;
    // Capitals and the trailing space are removed before the name is compared with "Production".
    withProduction("PRODUCTION ")(s);
    s.sign();
    const auto outcome = s.verify();
    const auto& accepted = std::get<RemoteAcceptedDecision>(outcome);
    // Both environments of project A are covered now; the third is offered but belongs to project
    // B.
    EXPECT_EQ(accepted.narrowedEnvironmentIDs,
              (std::set<UUID>{s.world.staging, s.world.production}));
}

TEST(RemoteDecisionVerification, SignatureAgainstTheRetainedVersions) {
    // Check 9a decodes the signature and tries it against the versions retained for this phone. A
    // match with the newest passes, a match with the one before gives request_changed, and no
    // match at all, or nothing retained, gives digest_mismatch.
    const std::vector<Case> cases = {
        {"a signature that is no base64url",
         [](Scenario& s) { s.decision.signature = "not a signature"; }, "9a",
         Reason::digestMismatch},
        {"a signature of 63 bytes",
         [](Scenario& s) {
             // Valid base64url, but one byte short: a raw P-256 signature is two numbers of 32
             // bytes, 64 in all.
             s.decision.signature = RemoteBase64URL::encode(platform::Bytes(63, 7));
         },
         "9a", Reason::digestMismatch},
        {"a signature over other values", [](Scenario& s) { s.decision.expiresAt += 1; }, "9a",
         Reason::digestMismatch},
        {"a signature by another key",
         [](Scenario& s) {
             // Has the same device id but keys of its own, while the document still holds the pin
             // of the first phone.
             Phone stranger(s.phone.deviceID);
             s.decision.signature = stranger.sign(
                 s.decision.payload(s.accountSubject, s.macDeviceID, s.newest().summaryDigest,
                                    s.newest().approvalRequestDigest));
         },
         "9a", Reason::digestMismatch},
        {"signed for another computer",
         [](Scenario& s) {
             // The computer's id is part of the payload, so an answer signed for one computer does
             // not verify on another.
             s.decision.signature = s.phone.sign(
                 s.decision.payload(s.accountSubject, "another-mac", s.newest().summaryDigest,
                                    s.newest().approvalRequestDigest));
         },
         "9a", Reason::digestMismatch},
        {"an answer to the second-newest version",
         [](Scenario& s) {
             // Copied before retain(), since newest() returns the republished version afterwards.
             const auto first = s.newest();
             auto republished = s.summary;
             // A later issue time and another count give the new version digests of its own, so
             // the old signature can match the first version alone.
             republished.issuedAt += 30;
             republished.openPendingCount = 2;
             s.retain(republished);
             s.sign(first);
         },
         "9a", Reason::requestChanged},
        {"no version retained for the phone", [](Scenario& s) { s.pending.retained.deleteAll(); },
         "9a", Reason::digestMismatch},
    };
    for (const auto& c : cases) {
        expectOutcome(c);
    }
}

TEST(RemoteDecisionVerification, LiveDriftCoverageAndBrokerDigest) {
    Scenario base;
    // The list begins with a tag and a count, so the value at position 10 sits at index 12. The
    // two assertions guard the positions used below against a shift in the layout.
    const auto fields = base.newest().fields;
    ASSERT_EQ(fields[2 + 10], "Site");
    ASSERT_EQ(fields[2 + 15], "vercel.project.create");

    // Edits the verifier's input and leaves the decision and its signature alone, so each refusal
    // comes from the data that is compared with it.
    auto verifyWith =
        [](const std::function<void(RemoteDecisionVerificationInput&, Scenario&)>& edit)
        -> RemoteDecisionVerificationOutcome {
        Scenario s;
        auto input = s.input();
        edit(input, s);
        return Verification::verify(input, s.world.document);
    };
    // Joins check and reason, so one comparison covers both.
    auto refusalOf = [](const RemoteDecisionVerificationOutcome& outcome) {
        const auto* refusal = std::get_if<RemoteRefusal>(&outcome);
        return refusal ? refusal->check + " " + refusal->reason.rawValue()
                       : std::string("accepted");
    };
    auto drifted = [&](std::size_t position) {
        return verifyWith([position](RemoteDecisionVerificationInput& input, Scenario& s) {
            auto live = s.newest().fields;
            live[position + 2] += " (renamed)";
            input.liveRebuiltFields = live;
        });
    };
    // Position 10 is the project's name, which can change for display while the request stays the
    // same, hence request_changed. Position 15 is the operation, and a difference there means
    // another request than the signed one, hence digest_mismatch.
    EXPECT_EQ(refusalOf(drifted(10)), "9b request_changed");
    EXPECT_EQ(refusalOf(drifted(19)), "9b request_changed");
    EXPECT_EQ(refusalOf(drifted(15)), "9b digest_mismatch");
    EXPECT_EQ(refusalOf(verifyWith([](auto& input, Scenario& s) {
                  auto live = s.newest().fields;
                  // The shared values all agree, but a list of another length is a mismatch as a
                  // whole.
                  live.push_back("extra");
                  input.liveRebuiltFields = live;
              })),
              "9b digest_mismatch");
    EXPECT_EQ(refusalOf(verifyWith(
                  [](auto& input, Scenario& s) { input.liveRebuiltFields = s.newest().fields; })),
              "accepted");

    // A grant decision needs the recomputed coverage digest and it must match.
    EXPECT_EQ(refusalOf(verifyWith(
                  [](auto& input, Scenario&) { input.recomputedOfferedCoverageDigest.reset(); })),
              "9c digest_mismatch");
    EXPECT_EQ(refusalOf(verifyWith([](auto& input, Scenario&) {
                  input.recomputedOfferedCoverageDigest = std::string(64, '0');
              })),
              "9c digest_mismatch");
    // A request of another class skips it.
    EXPECT_EQ(refusalOf(verifyWith([](auto& input, Scenario&) {
                  // The coverage digest is missing here as well, which was refused above for a
                  // grant.
                  input.offer.summaryClass = RemoteApprovalClass::action;
                  input.recomputedOfferedCoverageDigest.reset();
              })),
              "accepted");

    EXPECT_EQ(refusalOf(verifyWith([](auto& input, Scenario&) {
                  // Equals the brokerRequestDigest in the summary, which the verifier reads back
                  // out of the retained field list.
                  input.reprovedBrokerRequestDigest = std::string(64, 'b');
              })),
              "accepted");
    EXPECT_EQ(refusalOf(verifyWith([](auto& input, Scenario&) {
                  input.reprovedBrokerRequestDigest = std::string(64, 'c');
              })),
              "10 request_changed");
    // Fields without "custodyClass": the signature covers the digests, not the list.
    EXPECT_EQ(
        refusalOf(verifyWith([](auto& input, Scenario& s) {
            // The copied version keeps its digests, so the signature still verifies although the
            // fields are replaced. The class becomes action so that 9c is skipped. No broker
            // digest can then be found in the list, and check 10 refuses even a value that was
            // right before.
            auto version = s.newest();
            version.fields = {"tag", "1", "nothing"};
            input.pending.retained = RemoteRetainedFieldLists({{s.phone.deviceID, {version}}});
            input.offer.summaryClass = RemoteApprovalClass::action;
            input.reprovedBrokerRequestDigest = std::string(64, 'b');
        })),
        "10 request_changed");
}

TEST(RemoteDecisionVerification, FieldListHelpers) {
    using V = std::vector<std::string>;
    // The digest is the value just before the last "recipient" label. Here the label comes first,
    // with nothing before it; in the next list the second label counts, which gives d2 and not d1.
    EXPECT_EQ(Verification::signedOfferedCoverageDigest({"recipient", "a", "b"}), std::nullopt);
    EXPECT_EQ(
        Verification::signedOfferedCoverageDigest({"d1", "recipient", "d2", "recipient", "x"}),
        "d2");
    EXPECT_EQ(Verification::signedOfferedCoverageDigest({"a", "b"}), std::nullopt);
    // Found by its distance from the "custodyClass" label: the custody value, the kind, then the
    // digest three entries on. A list that ends at the kind has no digest.
    EXPECT_EQ(Verification::brokerRequestDigest({"custodyClass", "standby", "kind", "digest"}),
              "digest");
    EXPECT_EQ(Verification::brokerRequestDigest({"custodyClass", "standby", "kind"}), std::nullopt);

    // A tag, the count 6 and six values. Positions count from the first value: "idle" follows its
    // label at index 4, position 2, and "1" follows its label at index 6, position 4.
    const V retained = {"tag", "6", "a", "presence", "idle", "openPendingCount", "1", "z"};
    EXPECT_EQ(Verification::presenceSnapshotIndices(retained), (std::set<std::size_t>{2, 4}));
    V live = retained;
    live[4] = "locked";
    live[6] = "3";
    EXPECT_EQ(Verification::classifyFieldDrift(retained, live).rawValue(), "request_changed");
    // Index 7 is position 5, an ordinary value. One difference of this sort outweighs the two that
    // were only presence and count.
    live[7] = "y";
    EXPECT_EQ(Verification::classifyFieldDrift(retained, live).rawValue(), "digest_mismatch");
    V recount = retained;
    // The values are untouched, but a different count in the second entry is already a mismatch.
    recount[1] = "7";
    EXPECT_EQ(Verification::classifyFieldDrift(retained, recount).rawValue(), "digest_mismatch");
    // The count is never a label, even where a display index would fall on it.
    EXPECT_EQ(Verification::presenceSnapshotIndices({"presence", "openPendingCount", "x"}),
              (std::set<std::size_t>{}));

    // Trimmed, put in lower case and composed: c followed by the combining accent U+0301 becomes
    // the single character U+0107, so both ways of typing the name match.
    EXPECT_EQ(Verification::normalizedEnvironmentName(" Produc\u0301tion\n"), "produ\u0107tion");
    // A tab and the line separator U+2028 count as surrounding space too.
    EXPECT_EQ(Verification::normalizedEnvironmentName("\te\u0301\u2028"), "\u00e9");
}

TEST(RemoteDecisionVerification, RefusalReasons) {
    // Has to follow the order of allCases(), because the loop pairs the two by index.
    const std::vector<std::pair<std::string, std::optional<RemoteCancelReason>>> table = {
        {"unknown_pending", std::nullopt},
        {"deciding_device_unrecognised", std::nullopt},
        {"roster_unavailable", std::nullopt},
        {"decision_replayed", std::nullopt},
        {"presence_unavailable", std::nullopt},
        {"coverage_empty", RemoteCancelReason::requestChanged},
        {"request_changed", RemoteCancelReason::requestChanged},
        {"digest_mismatch", RemoteCancelReason::digestMismatch},
        {"decision_stale", RemoteCancelReason::decisionStale}};
    ASSERT_EQ(Reason::allCases().size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Reason reason = Reason::allCases()[i];
        EXPECT_EQ(reason.rawValue(), table[i].first);
        EXPECT_EQ(reason.wireCancelReason(), table[i].second) << table[i].first;
        // A reason is local exactly when it has no wire value: five of the nine.
        EXPECT_EQ(Reason::localOnly().contains(reason), !table[i].second.has_value());
        EXPECT_EQ(Reason::from(table[i].first), reason);
    }
    EXPECT_EQ(Reason::localOnly().size(), 5u);
    // Raw values are matched with their letter case, so a capital gives no reason.
    EXPECT_EQ(Reason::from("Coverage_empty"), std::nullopt);
    // A constant of the type and not of a single reason, so it does not tell the agent which check
    // refused.
    EXPECT_EQ(Reason::agentFacingOutcome, "approval_denied");
    EXPECT_EQ((RemoteRefusal{"8a", Reason::coverageEmpty}.wireCancelReason()),
              RemoteCancelReason::requestChanged);
    EXPECT_EQ((RemoteRefusal{"4", Reason::rosterUnavailable}.wireCancelReason()), std::nullopt);
}

}  // namespace remote_decision_verification_tests
}  // namespace quorvane
