/*
 * Drives the broker's verbs for auto-allow grants (create, list, revoke and lock) against a
 * scripted world with a fake clock, owner and authenticator. A creation passes through policy
 * check, owner prompt, authentication and signed commit, and the tests stop it at each of these
 * stages or change the world between them. Outcomes are read back from several places that must
 * agree: the returned summary or error, the stored document, the audit trail, the secret cache and
 * the authentication contexts. The later tests cover the pairing of the document's revocation
 * counter with the signer's watermark, which decides whether stored grants still verify.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {
namespace broker_grants_tests {

using namespace std::chrono_literals;
using brokertest::BrokerWorld;
using brokertest::fixedID;
using brokertest::fixedTime;
using quorvane::testing::errorOf;
using Kind = QuorvaneError::Kind;

// Compared word for word with both the returned error and the recorded event, so a change to the
// broker's wording has to be made here too.
const std::string legacySentence =
    "Auto-allow is paused for this client: its enrollment credential is one another process on "
    "this computer could replay, so no standing grant may rest on it. Every action asks until the "
    "client is paired.";
// The full reason the owner reads in the approval prompt. It is matched exactly, including the
// dash written as an escape.
const std::string grantReason =
    "This creates a standing auto-allow grant. Matching actions will run without a prompt until "
    "this grant expires. Actions outside this scope, and every action from a client that is not "
    "enrolled, still take a per-action approval. A covered action also needs this connection's "
    "verification, and while this grant runs that verification stays current for the whole "
    "duration above \u2014 so the duration is what you get, not a ceiling you have to keep "
    "topping up. Outside this grant, verification counts as current for 15 minutes. Quorvane "
    "still never re-verifies on its own, and rotating the credential, changing the binding, or "
    "revoking the grant ends it immediately.";
// A second keychain account, distinct from BrokerWorld::account. With two accounts behind three
// environments, the tests can tell accounts from environments and one grant's cached secret from
// another's.
constexpr const char* qaAccount = "quorvane.item.github-qa";

// The broker world with three more environments of "Website" that are not production:
// Staging and Development read through the world's GitHub connection, QA through a
// connection and vault item of its own. Three enrolled clients: a paired instance, a
// legacy bearer and one with no recorded kind.
struct GrantWorld : BrokerWorld {
    // These numbers share one space with the literals in the constructor: 20 to 22 are
    // environments, 23 to 25 bindings, 26 the QA connection, 27 its vault item and 30 to 32
    // clients. A new record needs an unused number.
    UUID staging = fixedID(20);
    UUID development = fixedID(21);
    UUID qa = fixedID(22);
    // Has to equal what the constructor's counter reaches on its third pass: Staging takes 23,
    // Development 24 and QA 25. Reordering that loop would give this id to another environment's
    // binding.
    UUID qaBinding = fixedID(25);
    UUID pairedClient = fixedID(30);
    UUID legacyClient = fixedID(31);
    UUID kindlessClient = fixedID(32);
    std::unique_ptr<QuorvaneBroker> subject;

    // Fills the document by cloning the base world's first records and changing what differs, so
    // the clones keep whatever else the broker needs in a valid record. The broker is built last,
    // once the document is complete.
    GrantWorld() {
        store->update([&](QuorvaneMetadata& document) {
            int n = 23;
            // The braced list needs one type for its elements. Each pair deduces its name as a
            // plain character pointer, so names of different lengths still fit together.
            for (auto [environmentID, name] :
                 {std::pair{staging, "Staging"}, std::pair{development, "Development"},
                  std::pair{qa, "QA"}}) {
                // A copy, not a reference: the push_back below may reallocate the vector and would
                // leave a reference into it dangling.
                Environment environment = document.environments[0];
                environment.id = environmentID;
                environment.name = name;
                // Overrides the sensitivity cloned from the first environment. Without it the
                // clones would count as production too, and the default request would be refused.
                environment.sensitivity = EnvironmentSensitivity::development;
                document.environments.push_back(environment);
                Binding binding = document.bindings[0];
                binding.id = fixedID(n++);
                binding.environmentID = environmentID;
                document.bindings.push_back(binding);
            }
            Connection connection = document.connections[0];
            connection.id = fixedID(26);
            connection.vaultItemID = fixedID(27);
            connection.label = "octo-qa";
            document.connections.push_back(connection);
            VaultItem item = document.vaultItems[0];
            item.id = fixedID(27);
            item.label = "GitHub QA token";
            item.keychainAccount = qaAccount;
            // The field is rebuilt rather than cloned because it carries the item's id and
            // account; a cloned one would still point at the first item's.
            item.fields = {
                VaultItem::defaultField(item.id, "apiKey", qaAccount, credentialVersion)};
            document.vaultItems.push_back(item);
            // Relies on QA being last in the loop above, which makes the last binding QA's.
            // Staging and Development keep the first connection, so the three environments
            // together read two keychain accounts.
            document.bindings.back().connectionID = connection.id;

            // The last pair holds an empty optional, which stands for a client with no recorded
            // kind. The others are wrapped in std::optional so that the three pairs share one
            // type.
            for (auto [clientID, kind] :
                 {std::pair{pairedClient, std::optional(EnrolledClientKind::pairedInstance)},
                  std::pair{legacyClient, std::optional(EnrolledClientKind::legacyBearer)},
                  std::pair{kindlessClient, std::optional<EnrolledClientKind>()}}) {
                EnrolledClient client;
                client.id = clientID;
                // A UUID's text is 36 characters long, so substr(34) keeps the last two and gives
                // each client a short name of its own.
                client.displayName = "Agent " + clientID.toString().substr(34);
                client.credentialHash = std::string(64, 'c');
                client.createdAt = fixedTime(-3600);
                client.kind = kind;
                document.enrolledClients.push_back(client);
            }
        });
        subject = broker();
    }

    // A two-day grant over the three environments that are not production.
    GrantRequest request() const {
        // Production is left out here, so the request passes the policy as it stands. Tests that
        // want a refusal add to it or change its scope.
        GrantRequest request;
        request.scope = GrantScope::projects({projectID});
        request.environmentIDs = {staging, development, qa};
        request.duration = GrantDuration::twoDays;
        return request;
    }

    std::vector<Grant> grants() { return store->load().grants; }

    // `count` signed grants appended to the document as they are, created at `createdAt`.
    void storeGrants(int count, Date createdAt) {
        store->update([&](QuorvaneMetadata& document) {
            // Policy runs against a copy without grants, so neither the limit on grants nor the
            // clearing out of old ones gets in the way. This is how a test can reach exactly 32
            // stored grants, or keep ones that ended long ago.
            QuorvaneMetadata scratch = document;
            scratch.grants.clear();
            const GrantDraft draft = GrantPolicy::prepare(request(), scratch, createdAt);
            for (int i = 0; i < count; ++i) {
                // Cleared before each commit, so the policy judges every grant as the first one
                // whatever the previous pass left in the copy.
                scratch.grants.clear();
                document.grants.push_back(GrantPolicy::commit(draft, createdAt, scratch, *signer));
            }
        });
    }

    // Requires exactly one event in the whole trail, so it suits a world in which a single verb
    // has been recorded. Grant events also leave project, environment, connection and device
    // empty, since a grant is not tied to one of them.
    void expectOnlyEvent(const char* operation, AuditDecision decision, const std::string& text) {
        const auto events = audit->events();
        // A fatal assertion returns from this helper alone. It protects the access to events[0],
        // while the calling test carries on with its own checks.
        ASSERT_EQ(events.size(), 1u) << text;
        const AuditEvent& event = events[0];
        EXPECT_EQ(event.operation, operation);
        EXPECT_EQ(event.decision, decision);
        EXPECT_EQ(event.result, text);
        EXPECT_FALSE(event.projectID);
        EXPECT_FALSE(event.environmentID);
        EXPECT_FALSE(event.connectionID);
        EXPECT_FALSE(event.decidingDeviceID);
        EXPECT_FALSE(event.decidingDeviceName);
    }

    VaultSecret secret(const char* value) const { return VaultSecret(platform::asBytes(value)); }
    // The key of a value read for `account` under the grant `grantID`.
    static GrantSecretKey cacheKey(const std::string& account, const UUID& grantID) {
        // The key joins account and grant, so the same account read under two grants makes two
        // separate entries and revoking one grant can leave the other's entry alone.
        GrantSecretKey key;
        key.account = account;
        key.grantID = grantID;
        return key;
    }
};

// Follows one successful creation from end to end. The digest ties the steps together: what the
// prompt disclosed has to be what was stored and signed.
TEST(BrokerGrantsTest, CreatesASignedArmedGrantForWhatTheOwnerApproved) {
    GrantWorld world;
    // Loaded before the creation because the client shown in the prompt is compared with what the
    // enrollment records gave at that point.
    const QuorvaneMetadata before = world.store->load();
    const GrantSummary summary = world.subject->createGrant(world.request());

    ASSERT_EQ(world.approvals.size(), 1u);
    const ApprovalDetails& details = world.approvals[0];
    ASSERT_NE(details.grant(), nullptr);
    const GrantDisclosure& disclosure = *details.grant();
    EXPECT_EQ(disclosure.scopeLabel, "Projects: Website");
    EXPECT_EQ(details.project, "Projects: Website");
    // The environments appear sorted by name, not in the order in which the request lists them:
    // Development, QA, Staging.
    EXPECT_EQ(details.environment, "Website / Development, Website / QA, Website / Staging");
    EXPECT_EQ(details.provider, "Quorvane");
    EXPECT_EQ(details.connection, "Auto-allow grant");
    EXPECT_EQ(details.operation, "grant.create");
    EXPECT_EQ(details.reason, grantReason);
    EXPECT_EQ(details.client, ClientEnrollment::current(world.subject->presentedClient(), before));

    // The owner authenticates for exactly the keychain accounts the grant reads.
    const auto requests = world.authenticator->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reason,
              "Authorize a 2 days Quorvane auto-allow grant for Projects: Website");
    // Three environments but two accounts: Staging and Development read through the same
    // connection, so their account appears once.
    EXPECT_EQ(requests[0].accounts, (std::set<std::string>{BrokerWorld::account, qaAccount}));

    const auto grants = world.grants();
    ASSERT_EQ(grants.size(), 1u);
    const Grant& grant = grants[0];
    EXPECT_EQ(grant.digest, disclosure.digest);
    EXPECT_EQ(grant.createdAt, fixedTime());
    // Two days is 2 * 86400 = 172800 seconds, counted from the creation time. The clock does not
    // move here, so the same number comes back below as the remaining seconds.
    EXPECT_EQ(grant.expiresAt, fixedTime(172800));
    // Armed at the moment of creation, because the owner's authentication has just succeeded.
    EXPECT_EQ(grant.armedAt, fixedTime());
    EXPECT_FALSE(grant.revokedAt);
    EXPECT_FALSE(grant.decidingDeviceID);
    EXPECT_EQ(grant.policyRevision, "quorvane.autoallow.v4");
    EXPECT_EQ(grant.environmentIDs, world.request().environmentIDs);
    EXPECT_TRUE(world.signer->verifies(grant));

    EXPECT_EQ(summary.id, grant.id);
    EXPECT_TRUE(summary.isVerified);
    EXPECT_TRUE(summary.isActive);
    EXPECT_EQ(summary.remainingSeconds, 172800);

    EXPECT_TRUE(world.subject->carriesArmingPresence());
    EXPECT_EQ(world.subject->armingGrantID(), grant.id);
    // The context is deliberately left valid after the creation: the broker goes on carrying it as
    // the arming presence for this grant.
    EXPECT_FALSE(world.authenticator->contexts().at(0)->isInvalidated());
    world.expectOnlyEvent("grant.create", AuditDecision::approved,
                          "Auto-allow grant " + grant.id.toString() +
                              " created for Projects: Website, 2 days, 3 environments, "
                              "production excluded.");
}

TEST(BrokerGrantsTest, OnlyAPairedInstanceMayCarryAClientGrant) {
    GrantWorld world;
    // Covers a legacy bearer, a client with no recorded kind and an id that is not enrolled at
    // all. They get the same refusal, so a missing kind is treated as unpaired and not given the
    // benefit of the doubt.
    for (const UUID& client : {world.legacyClient, world.kindlessClient, fixedID(99)}) {
        GrantRequest request = world.request();
        request.scope = GrantScope::client(client);
        const QuorvaneError error = errorOf([&] { world.subject->createGrant(request); });
        EXPECT_EQ(error.kind(), Kind::policyDenied);
        EXPECT_EQ(error.errorDescription(), legacySentence);
    }
    // The refusal comes from the policy check ahead of the prompt, so the owner is neither asked
    // nor made to authenticate. The three attempts still leave one event each.
    EXPECT_TRUE(world.approvals.empty());
    EXPECT_TRUE(world.authenticator->requests().empty());
    EXPECT_TRUE(world.grants().empty());
    const auto events = world.audit->events();
    ASSERT_EQ(events.size(), 3u);
    for (const auto& event : events) {
        EXPECT_EQ(event.operation, "grant.create");
        EXPECT_EQ(event.decision, AuditDecision::blocked);
        EXPECT_EQ(event.result, legacySentence);
    }

    // The same request in the same world succeeds once the scope names the paired client, which
    // shows that the client's kind alone caused the refusals.
    GrantRequest paired = world.request();
    paired.scope = GrantScope::client(world.pairedClient);
    const GrantSummary summary = world.subject->createGrant(paired);
    EXPECT_EQ(summary.clientName, "Agent " + world.pairedClient.toString().substr(34));
    EXPECT_EQ(world.grants().size(), 1u);
}

// Every way a creation can end before a grant is stored: what the owner was shown, the
// event recorded, the error returned, and whether the authentication was given up.
TEST(BrokerGrantsTest, EveryRefusalRecordsItsEventAndStoresNothing) {
    // One way for a creation to fail. The recorded event and the returned error are separate
    // fields because they often differ: the trail says what happened, while the error says what
    // the caller is told.
    struct Case {
        std::string name;
        std::function<void(GrantWorld&, GrantRequest&)> arrange;
        // The two counts show how far the creation got: 0 and 0 means refused by policy, 1 and 0
        // stopped at the prompt, 1 and 1 stopped during or after authentication.
        std::size_t approvals;
        std::size_t authentications;
        AuditDecision decision;
        std::string event;
        Kind kind;
        std::string error;
        // Grants stored by others meanwhile; none of this creation.
        std::size_t grantsAfter = 0;
    };
    const std::string productionRefusal =
        "Auto-allow excludes production environments. Include production explicitly to cover "
        "Production.";
    const std::vector<Case> cases = {
        {"the policy refuses the request",
         [](GrantWorld& w, GrantRequest& r) { r.environmentIDs.insert(w.environmentID); }, 0, 0,
         AuditDecision::blocked, productionRefusal, Kind::policyDenied, productionRefusal},
        {"the owner says no",
         [](GrantWorld& w, GrantRequest&) {
             w.answer = [](const ApprovalDetails&) { return false; };
         },
         1, 0, AuditDecision::denied, "The owner denied a 2 days auto-allow grant.",
         Kind::approvalDenied, "The action was not approved."},
        {"no prompt could be shown in time",
         [](GrantWorld& w, GrantRequest&) {
             // The return type is spelled out because the body only throws; it would otherwise be
             // deduced as void, which does not fit a callback that answers yes or no.
             w.answer = [](const ApprovalDetails&) -> bool {
                 throw OwnerApproval::notAskedError();
             };
         },
         1, 0, AuditDecision::blocked, std::string(OwnerApproval::notAskedRecord),
         Kind::policyDenied, std::string(OwnerApproval::notAskedMessage)},
        {"nobody answered the prompt in time",
         [](GrantWorld& w, GrantRequest&) {
             // Silence counts as the owner's denial, whereas a prompt that was never shown is
             // recorded as blocked and reported as a policy refusal.
             w.answer = [](const ApprovalDetails&) -> bool {
                 throw OwnerApproval::notAnsweredError();
             };
         },
         1, 0, AuditDecision::denied, std::string(OwnerApproval::notAnsweredRecord),
         Kind::approvalDenied,
         "Nobody answered Quorvane's approval prompt in time. Nothing was done."},
        {"the owner cancels the authentication",
         [](GrantWorld& w, GrantRequest&) {
             w.authenticator->failWith(QuorvaneError::approvalDenied());
         },
         1, 1, AuditDecision::denied,
         "Owner authentication failed or was cancelled; no grant was created.",
         Kind::approvalDenied, "The action was not approved."},
        {"this machine cannot authenticate the owner",
         [](GrantWorld& w, GrantRequest&) {
             // The recorded event is the same as for a cancelled authentication, but the caller
             // receives the authenticator's own error, so the kind here is policyDenied.
             w.authenticator->failWith(
                 QuorvaneError::policyDenied(LocalOwnerAuthentication::cannotAuthenticateMessage));
         },
         1, 1, AuditDecision::denied,
         "Owner authentication failed or was cancelled; no grant was created.", Kind::policyDenied,
         "This computer cannot authenticate the owner, so auto-allow grants are unavailable."},
        {"the authentication ends 61 seconds after the approval",
         [](GrantWorld& w, GrantRequest&) {
             // An approval lasts 60 seconds, so 61 is the first whole second that is too late. The
             // clock moves inside the authentication callback, after the approval was given.
             w.authenticator->onAuthenticate = [clock = w.clock] { clock->advance(61s); };
         },
         1, 1, AuditDecision::blocked, "The grant approval expired before it was committed.",
         Kind::approvalDenied, "The approval expired before the request could go on."},
        {"a covered binding changes while the owner is asked",
         [](GrantWorld& w, GrantRequest&) {
             // The grant was drafted before the prompt, and the records move under it while the
             // prompt is open. The owner still authenticates, which shows that the comparison is
             // made at the commit and not straight after the answer.
             w.answer = [&w](const ApprovalDetails&) {
                 w.store->update([&](QuorvaneMetadata& document) {
                     document.bindings[1].allowedOperations.insert(
                         Operation::githubListRepositories);
                 });
                 return true;
             };
         },
         1, 1, AuditDecision::blocked,
         "The records this grant would cover changed before it was created.", Kind::policyDenied,
         "The records this grant would cover changed before it was created."},
        {"every place is taken while the owner authenticates",
         [](GrantWorld& w, GrantRequest&) {
             // The document holds no grants when the request is first checked, so that check
             // passes. The 32 added during authentication are caught by a second check at the
             // commit, and they are all that remains afterwards.
             w.authenticator->onAuthenticate = [&w] { w.storeGrants(32, fixedTime()); };
         },
         1, 1, AuditDecision::blocked,
         "This Quorvane install already holds the maximum number of grants. Revoke one first.",
         Kind::policyDenied,
         "This Quorvane install already holds the maximum number of grants. Revoke one first.", 32},
    };
    for (const auto& c : cases) {
        // A fresh world for each case: the event helper expects a single event, and scripted
        // answers or clock changes must not leak into the next case.
        GrantWorld world;
        GrantRequest request = world.request();
        c.arrange(world, request);
        const QuorvaneError error = errorOf([&] { world.subject->createGrant(request); });
        EXPECT_EQ(error.kind(), c.kind) << c.name;
        EXPECT_EQ(error.errorDescription(), c.error) << c.name;
        EXPECT_EQ(world.approvals.size(), c.approvals) << c.name;
        EXPECT_EQ(world.authenticator->requests().size(), c.authentications) << c.name;
        world.expectOnlyEvent("grant.create", c.decision, c.event);
        EXPECT_EQ(world.grants().size(), c.grantsAfter) << c.name;
        EXPECT_FALSE(world.subject->carriesArmingPresence()) << c.name;
        // An authentication the broker will not rely on ends at once.
        for (const auto& context : world.authenticator->contexts()) {
            EXPECT_TRUE(context->isInvalidated()) << c.name;
        }
    }
}

// The other side of the 61 second case: the limit itself is still within the approval's life.
TEST(BrokerGrantsTest, AuthenticationExactlySixtySecondsAfterTheApprovalStillCounts) {
    GrantWorld world;
    world.authenticator->onAuthenticate = [clock = world.clock] { clock->advance(60s); };
    world.subject->createGrant(world.request());
    ASSERT_EQ(world.grants().size(), 1u);
    // The grant is dated from the commit, after the clock has moved by 60 seconds, and not from
    // the moment the owner approved it.
    EXPECT_EQ(world.grants()[0].createdAt, fixedTime(60));
    EXPECT_TRUE(world.subject->carriesArmingPresence());
}

// The broker carries one arming authentication at a time. The newer one takes its place and the
// older context is invalidated at once instead of being left open.
TEST(BrokerGrantsTest, ALaterGrantReplacesAndEndsTheEarlierArmingAuthentication) {
    GrantWorld world;
    world.subject->createGrant(world.request());
    const GrantSummary second = world.subject->createGrant(world.request());
    const auto contexts = world.authenticator->contexts();
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_TRUE(contexts[0]->isInvalidated());
    EXPECT_FALSE(contexts[1]->isInvalidated());
    EXPECT_EQ(world.subject->armingGrantID(), second.id);
}

TEST(BrokerGrantsTest, GrantsLongEndedGiveWayAndLiveOnesFillTheLimit) {
    GrantWorld world;
    // Five two-day grants that ended 31 days ago leave at the next creation.
    world.storeGrants(5, fixedTime(-(31 + 2) * 86400));
    // These started a minute ago and stay live for another 172740 seconds. Together with the new
    // grant they make 32, the most that is allowed: 5 + 31 + 1 = 37 records, less the 5 that are
    // swept.
    world.storeGrants(31, fixedTime(-60));
    world.subject->createGrant(world.request());
    const auto grants = world.grants();
    EXPECT_EQ(grants.size(), 32u);
    for (const auto& grant : grants) {
        EXPECT_GT(grant.expiresAt, fixedTime());
    }

    // Thirty-two live grants: the request is refused before the owner is asked.
    const QuorvaneError error = errorOf([&] { world.subject->createGrant(world.request()); });
    EXPECT_EQ(
        error.errorDescription(),
        "This Quorvane install already holds the maximum number of grants. Revoke one first.");
    // The refused request leaves the stored grants as they were, and the single approval is the
    // one from the first creation.
    EXPECT_EQ(world.grants(), grants);
    EXPECT_EQ(world.approvals.size(), 1u);
}

TEST(BrokerGrantsTest, ListingShowsEndedGrantsUntilTheyAreSweptAndVerifiesEachCode) {
    GrantWorld world;
    // Created 31 days ago for two days, so it ended 29 days ago: no longer active, but recent
    // enough to be listed.
    world.storeGrants(1, fixedTime(-(29 + 2) * 86400));
    world.storeGrants(1, fixedTime(-60));
    // Overwrites the code of the second grant, the one that is still within its time.
    world.store->update(
        [](QuorvaneMetadata& document) { document.grants[1].mac = std::string(64, 'a'); });

    const auto rows = world.subject->listGrants();
    const auto grants = world.grants();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        // Rows are matched by id so that the check does not depend on the listing's order. The
        // ended grant verifies but is past its time; the live one has time left but a broken code.
        // Neither is active, because both conditions are needed.
        const bool expired = row.id == grants[0].id;
        EXPECT_EQ(row.isVerified, expired) << "a grant whose code does not verify";
        EXPECT_FALSE(row.isActive);
    }
}

TEST(BrokerGrantsTest, DocumentPutBackFromBeforeARevocationVerifiesNothing) {
    GrantWorld world;
    world.subject->createGrant(world.request());
    const GrantSummary kept = world.subject->createGrant(world.request());
    // Taken while the revocation counter is still 0. The revocation that follows raises both the
    // document's counter and the signer's watermark to 1.
    const QuorvaneMetadata backup = world.store->load();
    world.subject->revokeGrant(world.grants()[0].id);
    // Puts the counter back to 0 while the watermark stays at 1. A document behind the watermark
    // verifies none of its grants, not even the one that was never revoked.
    world.store->update([&](QuorvaneMetadata& document) { document = backup; });

    const auto rows = world.subject->listGrants();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_FALSE(row.isVerified);
        EXPECT_FALSE(row.isActive);
    }

    // A watermark that cannot be read verifies nothing either.
    world.store->update([&](QuorvaneMetadata& document) { document.revocationGeneration = 1; });
    EXPECT_TRUE(world.subject->listGrants().front().isVerified);
    world.signer->failReading = true;
    for (const auto& row : world.subject->listGrants()) {
        EXPECT_FALSE(row.isVerified) << (row.id == kept.id ? "kept" : "revoked");
    }
}

// The broker service's own signer: the watermark is a keychain item an agent's process
// could delete beside an older document it puts back.
struct KeychainGrantWorld : GrantWorld {
    brokertest::KeychainSigning signing;

    // The base constructor has already built a broker with the default signer. The signer is
    // swapped through `compose`, which has to be set before broker() is called again, and the new
    // broker replaces the first.
    KeychainGrantWorld() {
        compose = [this](QuorvaneBroker::Collaborators& parts) {
            parts.grantSigner = signing.signer;
        };
        subject = broker();
    }
};

// A missing watermark is acceptable here because the document has no grants and no counted
// revocations. The first creation then records the watermark at 0, so its absence means something
// from that point on.
TEST(BrokerGrantsTest, AFreshInstallNeedsNoWatermarkAndItsFirstGrantRecordsOne) {
    KeychainGrantWorld world;
    EXPECT_FALSE(world.signing.holdsWatermark());
    EXPECT_TRUE(world.subject->listGrants().empty());

    const GrantSummary first = world.subject->createGrant(world.request());
    EXPECT_TRUE(first.isVerified);
    EXPECT_TRUE(first.isActive);
    EXPECT_TRUE(world.signing.holdsWatermark()) << "recorded with the first grant";
    EXPECT_EQ(world.signing.signer->revocationWatermark(), 0);

    // A broker started afresh reads the grant as verified from the record alone.
    auto later = world.broker();
    const auto rows = later->listGrants();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].isVerified);
    EXPECT_TRUE(rows[0].isActive);
}

// With the watermark gone, the broker must judge from the document alone whether this is a new
// install. Any sign of earlier use, be it a stored grant or a counter above zero, makes the
// missing watermark an error instead of a fresh start.
TEST(BrokerGrantsTest, ARemovedWatermarkRevivesNoGrantAndIsNotRecordedAgainByANewOne) {
    const std::string unreadable(GrantSigning::unreadableWatermarkMessage);
    struct Case {
        const char* name;
        // Turns the current document into the one the agent leaves behind.
        std::function<void(QuorvaneMetadata&, const QuorvaneMetadata& backup)> putBack;
    };
    const std::vector<Case> cases = {
        {"the copy from before the revocation, its grants live again",
         [](QuorvaneMetadata& document, const QuorvaneMetadata& backup) { document = backup; }},
        {"that copy with its counter raised past any watermark",
         [](QuorvaneMetadata& document, const QuorvaneMetadata& backup) {
             document = backup;
             // A counter far ahead would satisfy any comparison with a watermark, so this case
             // shows that a missing watermark is not simply read as zero.
             document.revocationGeneration = 1000;
         }},
        {"no grants, but a revocation counted",
         [](QuorvaneMetadata& document, const QuorvaneMetadata&) { document.grants.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeychainGrantWorld world;
        const GrantSummary revoked = world.subject->createGrant(world.request());
        world.subject->createGrant(world.request());
        const QuorvaneMetadata backup = world.store->load();
        world.subject->revokeGrant(revoked.id);
        // Confirms that there was a watermark to lose before it is removed; otherwise the rest
        // would pass for the wrong reason.
        ASSERT_EQ(world.signing.signer->revocationWatermark(), 1);

        world.signing.removeWatermark();
        world.store->update([&](QuorvaneMetadata& document) { c.putBack(document, backup); });
        for (const auto& row : world.subject->listGrants()) {
            EXPECT_FALSE(row.isVerified);
            EXPECT_FALSE(row.isActive);
        }

        // A new grant would vouch for whatever the document holds: it is refused, and
        // the watermark stays missing.
        const QuorvaneMetadata left = world.store->load();
        // Counted first because the two creations and the revocation have already recorded events,
        // and the refusal must add exactly one more.
        const std::size_t eventsBefore = world.audit->events().size();
        EXPECT_EQ(errorOf([&] { world.subject->createGrant(world.request()); }),
                  QuorvaneError::storage(unreadable));
        EXPECT_EQ(world.store->load(), left);
        EXPECT_FALSE(world.signing.holdsWatermark());
        const auto events = world.audit->events();
        ASSERT_EQ(events.size(), eventsBefore + 1);
        EXPECT_EQ(events.back().decision, AuditDecision::blocked);
        EXPECT_EQ(events.back().result, unreadable);
    }
}

// A second revocation is accepted and not an error. It keeps the original time, 120 seconds,
// although the clock stands at 240, while the counter and the watermark both advance to 2.
TEST(BrokerGrantsTest, RevokingTwiceKeepsTheFirstTimeAndCountsBothRevocations) {
    GrantWorld world;
    const GrantSummary created = world.subject->createGrant(world.request());
    world.clock->advance(120s);
    const GrantSummary first = world.subject->revokeGrant(created.id);
    world.clock->advance(120s);
    const GrantSummary second = world.subject->revokeGrant(created.id);

    EXPECT_EQ(first.revokedAt, fixedTime(120));
    EXPECT_EQ(second.revokedAt, fixedTime(120));
    EXPECT_FALSE(second.isActive);
    EXPECT_TRUE(second.isVerified) << "the revoked row is signed again";
    const QuorvaneMetadata document = world.store->load();
    EXPECT_EQ(document.revocationGeneration, 2);
    EXPECT_EQ(world.signer->revocationWatermark(), 2);
    EXPECT_TRUE(world.signer->verifies(document.grants[0]));

    const std::string revoked = "Auto-allow grant " + created.id.toString() +
                                " was revoked. Matching actions take a per-action approval again.";
    const auto events = world.audit->events();
    ASSERT_EQ(events.size(), 3u);
    // Event 0 is the creation. Both revocations record the same text, with the decision blocked
    // because matching actions are stopped from running on their own.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(events[i].operation, "grant.revoke");
        EXPECT_EQ(events[i].decision, AuditDecision::blocked);
        EXPECT_EQ(events[i].result, revoked);
        EXPECT_FALSE(events[i].projectID);
    }
}

// An unknown id is reported as invalid input before anything is touched: the counter, the arming
// and the trail stay as they were, and the one event is the creation's.
TEST(BrokerGrantsTest, RevokingAnUnknownGrantChangesNothing) {
    GrantWorld world;
    world.subject->createGrant(world.request());
    const QuorvaneMetadata before = world.store->load();
    const QuorvaneError error = errorOf([&] { world.subject->revokeGrant(fixedID(77)); });
    EXPECT_EQ(error.kind(), Kind::invalidInput);
    EXPECT_EQ(error.errorDescription(), "That grant no longer exists.");
    EXPECT_EQ(world.store->load(), before);
    EXPECT_EQ(world.audit->events().size(), 1u);
    EXPECT_TRUE(world.subject->carriesArmingPresence());
}

// Revocation drops what the broker kept for the grant: its cached secrets and, when it
// armed the broker, the carried authentication. Other grants keep theirs. It does so
// before the watermark is raised, so a watermark that cannot be written leaves nothing
// behind; the error still reaches the owner.
TEST(BrokerGrantsTest, RevocationDropsTheGrantsSecretsAndArmingWhateverTheWatermarkDoes) {
    for (bool watermarkFails : {false, true}) {
        GrantWorld world;
        const GrantSummary other = world.subject->createGrant(world.request());
        const GrantSummary armed = world.subject->createGrant(world.request());
        // Each grant gets a secret under a different account, so looking up an account tells which
        // grant's entry was dropped.
        world.cache->store(world.secret("one"),
                           GrantWorld::cacheKey(BrokerWorld::account, armed.id), fixedTime(3600),
                           fixedTime());
        world.cache->store(world.secret("two"), GrantWorld::cacheKey(qaAccount, other.id),
                           fixedTime(3600), fixedTime());
        world.signer->failRaising = watermarkFails;

        if (watermarkFails) {
            const QuorvaneError error = errorOf([&] { world.subject->revokeGrant(armed.id); });
            // The signer's failure surfaces as the error of the call, so the owner learns that the
            // revocation is not fully anchored even though the document already holds it.
            EXPECT_EQ(error.errorDescription(), "The revocation anchor could not be written.");
        } else {
            const GrantSummary revoked = world.subject->revokeGrant(armed.id);
            EXPECT_EQ(revoked.revokedAt, fixedTime());
        }
        // The revocation stands in the document either way.
        const QuorvaneMetadata document = world.store->load();
        EXPECT_EQ(document.revocationGeneration, 1);
        // The document keeps grants in the order of creation, so index 1 is the second grant, the
        // one that armed the broker. Its authentication is context 1 for the same reason.
        EXPECT_TRUE(document.grants[1].revokedAt);
        EXPECT_EQ(world.cache->entryCount(), 1u);
        EXPECT_EQ(world.subject->cachedGrantSecretCount(), 1u);
        EXPECT_FALSE(world.cache->holdsAccount(BrokerWorld::account)) << watermarkFails;
        EXPECT_TRUE(world.cache->holdsAccount(qaAccount)) << watermarkFails;
        EXPECT_FALSE(world.subject->carriesArmingPresence()) << watermarkFails;
        EXPECT_FALSE(world.subject->armingGrantID());
        EXPECT_TRUE(world.authenticator->contexts().at(1)->isInvalidated());
        // Two creations plus the revocation give three events. When the watermark cannot be raised
        // the verb ends before its event is recorded, which leaves two.
        EXPECT_EQ(world.audit->events().size(), watermarkFails ? 2u : 3u);
    }
}

TEST(BrokerGrantsTest, RevokingAnotherGrantLeavesTheArmingPresence) {
    GrantWorld world;
    const GrantSummary other = world.subject->createGrant(world.request());
    const GrantSummary armed = world.subject->createGrant(world.request());
    // The earlier grant no longer arms the broker, since the second creation took over. Revoking
    // it must therefore leave the second context valid.
    world.subject->revokeGrant(other.id);
    EXPECT_TRUE(world.subject->carriesArmingPresence());
    EXPECT_EQ(world.subject->armingGrantID(), armed.id);
    EXPECT_FALSE(world.authenticator->contexts().at(1)->isInvalidated());
}

TEST(BrokerGrantsTest, LockingForgetsEverySecretAndTheArmingButNoGrant) {
    GrantWorld world;
    const GrantSummary grant = world.subject->createGrant(world.request());
    for (int i = 0; i < 5; ++i) {
        world.cache->store(world.secret("value"),
                           GrantWorld::cacheKey("account-" + std::to_string(i), grant.id),
                           fixedTime(3600), fixedTime());
    }
    ASSERT_EQ(world.subject->cachedGrantSecretCount(), 5u);
    const auto documentBefore = world.store->load();

    // Returns 0 although five secrets were held, so the result is not the number of entries
    // dropped.
    EXPECT_EQ(world.subject->lockGrantSecrets(), 0);
    EXPECT_EQ(world.subject->cachedGrantSecretCount(), 0u);
    EXPECT_FALSE(world.subject->carriesArmingPresence());
    EXPECT_FALSE(world.subject->armingGrantID());
    EXPECT_TRUE(world.authenticator->contexts().at(0)->isInvalidated());
    EXPECT_EQ(world.store->load(), documentBefore);
    EXPECT_EQ(world.audit->events().size(), 1u) << "locking records nothing";
    // Locking clears what the broker holds in memory and leaves the document alone, so the grant
    // remains active and listed.
    EXPECT_TRUE(world.subject->listGrants().at(0).isActive);
    EXPECT_EQ(world.subject->lockGrantSecrets(), 0) << "locking twice is harmless";
}

// Recording is best effort: creation, revocation and denial each end as they would with a working
// trail, and no event is kept.
TEST(BrokerGrantsTest, AFailingAuditTrailChangesNoOutcome) {
    GrantWorld world;
    world.audit->failing = true;
    const GrantSummary created = world.subject->createGrant(world.request());
    EXPECT_TRUE(world.subject->revokeGrant(created.id).revokedAt);
    world.answer = [](const ApprovalDetails&) { return false; };
    EXPECT_EQ(errorOf([&] { world.subject->createGrant(world.request()); }).kind(),
              Kind::approvalDenied);
    EXPECT_TRUE(world.audit->events().empty());
}

// The broker waits for the owner without holding its state: other verbs of the same
// broker answer while the prompt and the authentication dialog are open.
TEST(BrokerGrantsTest, OtherVerbsAnswerWhileTheOwnerIsAsked) {
    GrantWorld world;
    const GrantSummary earlier = world.subject->createGrant(world.request());
    // Runs three verbs on another thread while the broker is inside a callback. If the broker held
    // its lock while waiting for the owner, they would block and the ten second wait would run
    // out. The assertion needs a function returning void, which is why it lives here and not in
    // the answer callback.
    auto elsewhere = [&](const char* where) {
        auto answer = std::async(std::launch::async, [&] {
            world.subject->listGrants();
            world.subject->cachedGrantSecretCount();
            return world.subject->carriesArmingPresence();
        });
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << where;
        // Rethrows here anything that a verb threw on the other thread, which would otherwise go
        // unnoticed.
        answer.get();
    };
    // The callbacks are set after the earlier grant exists, so they run for the second creation
    // alone.
    world.answer = [&](const ApprovalDetails&) {
        elsewhere("approval prompt");
        return true;
    };
    world.authenticator->onAuthenticate = [&] {
        elsewhere("authentication dialog");
        // Revoking the grant that armed the broker while the owner authenticates for the
        // next one: the new grant arms the broker afterwards.
        auto revoked =
            std::async(std::launch::async, [&] { world.subject->revokeGrant(earlier.id); });
        ASSERT_EQ(revoked.wait_for(10s), std::future_status::ready);
        revoked.get();
    };
    const GrantSummary later = world.subject->createGrant(world.request());
    EXPECT_EQ(world.subject->armingGrantID(), later.id);
    // The last row is the revoked, earlier grant: the listing runs from newest to oldest, the
    // reverse of the order in the document.
    EXPECT_TRUE(world.subject->listGrants().back().revokedAt);
}

}  // namespace broker_grants_tests
}  // namespace quorvane
