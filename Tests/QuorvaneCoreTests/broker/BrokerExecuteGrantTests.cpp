/*
 * Runs broker actions under an auto-allow grant and checks when the credential is read again, when
 * the owner is asked and when the action is refused. GrantedWorld enrolls an agent, builds a
 * broker over a store whose loads can be hooked, and has the grant made. Tests then revoke or
 * rewrite the grant, or change what it covers, between actions or in the middle of one, and judge
 * by the approvals, vault reads, receipts, audit events and provider calls that result. Two
 * endings are kept apart: a grant lost during an action ends it with policyDenied, while one that
 * no longer holds beforehand leads to the approval sheet.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCore/agents/AgentOrigin.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace broker_execute_grant_tests {

using namespace std::chrono_literals;
using brokertest::BrokerWorld;
using brokertest::fixedID;
using brokertest::fixedTime;

// A metadata store that lets a test act between the loads an action makes.
class SteppedStore final : public MetadataStore {
  public:
    using MetadataStore::MetadataStore;
    // The hook runs before the real load, so whatever it changes is already in the document this
    // load returns. The number it receives starts at 1.
    QuorvaneMetadata load() override {
        const int call = ++loads;
        if (beforeLoad) {
            beforeLoad(call);
        }
        return MetadataStore::load();
    }
    // Building the world loads too, so a test that wants to count from its own action sets this
    // back to 0 first.
    int loads = 0;
    std::function<void(int)> beforeLoad;
};

// The broker world with a paired agent that the broker recognises by where it runs, and
// a one-day auto-allow grant the owner made for it over the world's environment.
struct GrantedWorld : BrokerWorld {
    // Has to differ from the other fixed ids of the world, as 50 and 51 below do.
    UUID clientID = fixedID(40);
    // The same origin is used to enroll the agent and to identify it to the broker. If the two
    // differed, the broker would not find the enrollment.
    AgentConnectionOrigin origin{
        AgentOrigin(AgentClient::signed_("ABCDE12345", "com.example.agent"), "/home/owner/site"),
        std::nullopt};
    // Shared on purpose: enrollment writes to this object before the broker exists, and the broker
    // later reads from it.
    std::shared_ptr<InMemoryAgentBindings> bindings = std::make_shared<InMemoryAgentBindings>();
    // Opens the same path as the world's own store, so updates made through that store show up in
    // the broker's next load. The base class is built first, which makes temp usable here.
    std::shared_ptr<SteppedStore> stepped = std::make_shared<SteppedStore>(temp.path());
    std::unique_ptr<QuorvaneBroker> subject;
    // The summary as it was when the grant was made. rewriteGrant changes the stored document
    // only, so this keeps the original expiry.
    GrantSummary grant;

    // Signs with `signing` when given, otherwise with the world's scripted signer.
    explicit GrantedWorld(std::shared_ptr<const GrantSigning> signing = nullptr) {
        // The steps depend on each other: the agent is enrolled before identify looks for it,
        // compose is set before broker() so that the broker gets these collaborators, and the
        // grant needs the finished broker.
        brokertest::enrollPairedAgent(*this, clientID, origin.origin, *bindings);
        // Captures this, so the world must stay where it was built for as long as compose may run.
        // Without a signing object the signer already among the parts is left in place.
        compose = [this, signing](QuorvaneBroker::Collaborators& parts) {
            parts.metadata = stepped;
            parts.agentBindings = bindings;
            if (signing) {
                parts.grantSigner = signing;
            }
        };
        subject = broker();
        EXPECT_TRUE(subject->identify(origin, std::nullopt).isEnrolled());
        grant = brokertest::grantForClient(*this, *subject, clientID);
    }

    // Rewrites the stored grant as something with the document in hand could, signed with
    // the world's key (as the service could) or left with its old code.
    void rewriteGrant(const std::function<void(QuorvaneMetadata&, Grant&)>& change, bool resign) {
        // Goes through the world's store and not through the broker, which therefore hears nothing
        // of the change and has to notice it in the document. at(0) throws if no grant was made.
        store->update([&](QuorvaneMetadata& document) {
            Grant& stored = document.grants.at(0);
            change(document, stored);
            if (resign) {
                // Computed after the change, because the code has to match the grant as it will be
                // stored.
                stored.mac = signer->mac(stored);
            }
        });
    }

    // A second environment of the project, not production, whose binding reads the same
    // credential through the same connection, added to the document ...
    UUID secondEnvironmentID = fixedID(50);
    UUID secondBindingID = fixedID(51);
    // ... and the grant widened to cover it, with its covering digest computed again.
    void widenToSecondEnvironment(QuorvaneMetadata& document, Grant& grant) const {
        // Copies an existing environment and binding and changes only what must differ, so both
        // bindings still lead to the same connection and credential.
        Environment environment = document.environments.at(0);
        environment.id = secondEnvironmentID;
        environment.name = "Staging";
        environment.sensitivity = EnvironmentSensitivity::development;
        document.environments.push_back(environment);
        Binding binding = document.bindings.at(0);
        binding.id = secondBindingID;
        binding.environmentID = secondEnvironmentID;
        document.bindings.push_back(binding);
        grant.environmentIDs.insert(secondEnvironmentID);
        grant.bindings.push_back(
            {secondBindingID, projectID, secondEnvironmentID, {Operation::githubRateLimit}});
        // Comes last because the digest is taken over the grant's environments and bindings and is
        // given the document too. Computed any earlier, it would miss the entries added above.
        grant.digest =
            Grant::coveringDigest(grant.scope, grant.environmentIDs, grant.bindings,
                                  grant.includesProduction, grant.decidingDeviceID, document);
    }
    static void extendToSevenDays(Grant& grant) {
        // Duration and expiry change together to stay consistent: 7 days of 86400 seconds are
        // 604800, counted from the grant's creation and not from the present time.
        grant.duration = GrantDuration::sevenDays;
        grant.expiresAt = grant.createdAt + std::chrono::seconds(604800);
    }
    ActionRequest secondRequest() const {
        // Environment and binding have to be switched together, since the second binding belongs
        // to the second environment only.
        ActionRequest action = request();
        action.environmentID = secondEnvironmentID;
        action.bindingID = secondBindingID;
        return action;
    }

    // Built from the grant as first made, so it fits only actions that ran before any rewrite.
    std::string autoAllowedText() const {
        return "Auto-allowed without a prompt by grant " + grant.id.toString() +
               ", which expires " + platform::formatISO8601(grant.expiresAt) + ".";
    }
};

TEST(BrokerExecuteGrantTest, AGrantRunsTheActionWithoutAPromptAndArmsItsCacheOnce) {
    GrantedWorld world;
    auto& broker = *world.subject;
    // Creating the grant left an authentication behind for the first read. Checking it before the
    // action makes the later false show that the read used it up.
    ASSERT_TRUE(broker.carriesArmingPresence());

    EXPECT_EQ(broker.execute(world.request()).summary, "Rate limit read.");
    EXPECT_TRUE(world.approvals.empty()) << "the owner is not asked";
    auto reads = world.vault->reads();
    ASSERT_EQ(reads.size(), 1u);
    // The last line of the prompt marks a read that arms the cache. A read approved on a sheet
    // lacks it, and a later test tells the two apart by searching for it.
    EXPECT_EQ(reads[0].prompt, "Approve github.rate_limit\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\n" +
                                   world.credentialLines(BrokerWorld::account, "GitHub") +
                                   "\nAuto-allow: arming until " +
                                   platform::formatISO8601(world.grant.expiresAt));
    EXPECT_TRUE(reads[0].handedAuthentication)
        << "the authentication taken when the grant was made serves the first read";
    EXPECT_FALSE(broker.carriesArmingPresence()) << "and only that one";

    // The second action is served from the cache: no keychain read at all.
    world.clock->advance(30min);
    EXPECT_EQ(broker.execute(world.request()).summary, "Rate limit read.");
    EXPECT_EQ(world.vault->reads().size(), 1u);
    EXPECT_EQ(broker.cachedGrantSecretCount(), 1u);

    const auto lines = world.receipts->lines();
    // Two actions with two receipts each, a pending one followed by the result. The action served
    // from the cache leaves the same pair as the one that read the vault.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].decision, AuditDecision::pending);
    EXPECT_EQ(lines[0].result, "Auto-allowed read operation pending.");
    EXPECT_EQ(lines[1].decision, AuditDecision::executed);
    for (const auto& line : lines) {
        EXPECT_EQ(line.grantID, world.grant.id);
        EXPECT_FALSE(line.vaultItemID.has_value());
    }
    // The trail can also hold events of the world's setup, so only those of this operation are
    // compared.
    std::vector<std::pair<AuditDecision, std::string>> actions;
    for (const auto& event : world.audit->events()) {
        if (event.operation == "github.rate_limit") {
            actions.emplace_back(event.decision, event.result);
        }
    }
    const std::vector<std::pair<AuditDecision, std::string>> expected = {
        {AuditDecision::approved, world.autoAllowedText()},
        {AuditDecision::executed, "Rate limit read."},
        {AuditDecision::approved, world.autoAllowedText()},
        {AuditDecision::executed, "Rate limit read."}};
    EXPECT_EQ(actions, expected);
    // The provider is told until when the grant runs.
    EXPECT_EQ(world.executor->contexts()[0].grantExpiry, world.grant.expiresAt);
}

TEST(BrokerExecuteGrantTest, AGrantThatStopsCoveringEndsTheActionWhereverItHappens) {
    struct Case {
        // The cases are written before any world exists, so they cannot contain a grant's id or
        // expiry. The loop blanks the text of approved events for that reason and compares the
        // blocked ones in full.
        std::string name;
        // Runs at the chosen point, against the world's broker.
        std::function<void(GrantedWorld&)> arrange;
        std::vector<std::pair<AuditDecision, std::string>> audit;
        // Empty when the action ends before its pending receipt is written.
        std::vector<AuditDecision> receipts;
        std::string error;
    };
    const std::string afterAuthentication =
        "Read authorization changed or expired after Quorvane's passphrase was accepted.";
    const std::vector<Case> cases = {
        {"revoked between the decision and its confirmation",
         [](GrantedWorld& world) {
             // The action's second load confirms its decision.
             world.stepped->loads = 0;
             // Load 1 makes the decision and load 2 confirms it. Revoking just before load 2
             // returns means the confirmation sees a revoked grant, at a point where no receipt
             // exists yet.
             world.stepped->beforeLoad = [&world](int call) {
                 if (call == 2) {
                     world.stepped->beforeLoad = nullptr;
                     world.subject->revokeGrant(world.grant.id);
                 }
             };
         },
         {{AuditDecision::approved, ""},
          {AuditDecision::blocked,
           "The auto-allow grant was revoked or invalidated before execution."}},
         {},
         "The auto-allow grant no longer covers this action."},
        {"revoked while the owner authenticates the arming read",
         [](GrantedWorld& world) {
             // Nothing is cached in a new world, so the action must read the vault and reach this
             // hook. The pending receipt is already written by then, which is why a blocked one
             // follows it.
             world.vault->onRead = [&world] {
                 world.vault->onRead = nullptr;
                 world.subject->revokeGrant(world.grant.id);
             };
         },
         {{AuditDecision::approved, ""}, {AuditDecision::blocked, afterAuthentication}},
         {AuditDecision::pending, AuditDecision::blocked},
         "The auto-allow grant no longer covers this action."},
        {"replaced by another grant that covers the same action",
         [](GrantedWorld& world) {
             world.vault->onRead = [&world] {
                 world.vault->onRead = nullptr;
                 world.subject->revokeGrant(world.grant.id);
                 // Same client and environment, production included, so the new grant would allow
                 // this very action. It is still refused: an action stands or falls with the grant
                 // that decided it.
                 GrantRequest request;
                 request.scope = GrantScope::client(world.clientID);
                 request.environmentIDs = {world.environmentID};
                 request.duration = GrantDuration::twoDays;
                 request.includeProduction = true;
                 world.subject->createGrant(request);
             };
         },
         {{AuditDecision::approved, ""}, {AuditDecision::blocked, afterAuthentication}},
         {AuditDecision::pending, AuditDecision::blocked},
         "The auto-allow grant no longer covers this action."},
    };
    for (const auto& end : cases) {
        SCOPED_TRACE(end.name);
        GrantedWorld world;
        end.arrange(world);
        // Losing the grant midway ends the action outright. It does not fall back to asking the
        // owner.
        EXPECT_EQ(testing::errorOf([&] { world.subject->execute(world.request()); }),
                  QuorvaneError::policyDenied(end.error));
        std::vector<std::pair<AuditDecision, std::string>> actions;
        for (const auto& event : world.audit->events()) {
            if (event.operation == "github.rate_limit") {
                actions.emplace_back(event.decision,
                                     event.decision == AuditDecision::approved ? "" : event.result);
            }
        }
        EXPECT_EQ(actions, end.audit);
        std::vector<AuditDecision> receipts;
        for (const auto& line : world.receipts->lines()) {
            receipts.push_back(line.decision);
        }
        EXPECT_EQ(receipts, end.receipts);
        EXPECT_TRUE(world.executor->contexts().empty()) << "the provider is never called";
        // The action itself never brings up a sheet. The one allowed here leaves room for the
        // approval of the replacement grant.
        EXPECT_TRUE(world.approvals.size() <= 1u);
    }
}

// A grant rewritten in the document after a value was read under it is another grant:
// the value is read again (or, when its code no longer verifies, the owner is asked),
// never served from what was kept for the original.
TEST(BrokerExecuteGrantTest, AGrantRewrittenInTheDocumentNeverReusesTheSecretReadUnderIt) {
    // Two rewrites keep a valid code and one does not. All three must lead to a second read, and
    // only the last to a sheet.
    struct Case {
        std::string name;
        std::function<void(GrantedWorld&)> rewrite;
        // Whether the rewritten grant still authorizes without a prompt.
        bool authorizes;
    };
    const std::vector<Case> cases = {
        {"extended to seven days and signed again",
         [](GrantedWorld& world) {
             // The new code verifies, so the grant still authorizes. What must fail is the reuse
             // of the value kept for the grant as it was before.
             world.rewriteGrant(
                 [](QuorvaneMetadata&, Grant& grant) { GrantedWorld::extendToSevenDays(grant); },
                 true);
         },
         true},
        {"widened to another environment and signed again",
         [](GrantedWorld& world) {
             world.rewriteGrant(
                 [&world](QuorvaneMetadata& document, Grant& grant) {
                     world.widenToSecondEnvironment(document, grant);
                 },
                 true);
         },
         true},
        {"extended without its code",
         [](GrantedWorld& world) {
             // The old code no longer fits the longer term, so the broker treats the action as one
             // without a grant.
             world.rewriteGrant(
                 [](QuorvaneMetadata&, Grant& grant) { GrantedWorld::extendToSevenDays(grant); },
                 false);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GrantedWorld world;
        auto& broker = *world.subject;
        // Fills the cache under the original grant. Without this first action a later read would
        // prove nothing about reuse.
        broker.execute(world.request());
        ASSERT_EQ(world.vault->reads().size(), 1u);
        ASSERT_EQ(broker.cachedGrantSecretCount(), 1u);

        c.rewrite(world);
        // Far less than the 30 minutes after which an untouched grant is still served from the
        // cache in the first test, so the passing of time cannot explain the second read.
        world.clock->advance(5min);
        EXPECT_EQ(broker.execute(world.request()).summary, "Rate limit read.");
        const auto reads = world.vault->reads();
        ASSERT_EQ(reads.size(), 2u) << "the credential is read again";
        EXPECT_EQ(world.approvals.size(), c.authorizes ? 0u : 1u);
        EXPECT_EQ(reads[1].prompt.find("\nAuto-allow: arming until ") != std::string::npos,
                  c.authorizes);
        if (c.authorizes) {
            // What was read under the rewritten grant serves it from now on.
            broker.execute(world.request());
            EXPECT_EQ(world.vault->reads().size(), 2u);
            // Still one entry after two reads: the value for the rewritten grant has taken the
            // place of the earlier one.
            EXPECT_EQ(broker.cachedGrantSecretCount(), 1u);
        } else {
            // The one entry dates from the first action. The value read after the owner's approval
            // was used and not stored.
            EXPECT_EQ(broker.cachedGrantSecretCount(), 1u)
                << "nothing read without a grant is kept";
        }
    }
}

TEST(BrokerExecuteGrantTest, AGrantWhoseBindingWasConfinedElsewhereAsksTheOwnerAgain) {
    // Another process confines the covered binding to a repository the owner never saw
    // when approving the grant; the labels stay as they were.
    GrantedWorld world;
    // Neither the grant nor its code is touched. What no longer fits is the binding it covers, so
    // a check of the code alone would let the action through.
    world.store->update([](QuorvaneMetadata& document) {
        ProviderResourceScope repository;
        repository.kind = ProviderResourceScopeKind::githubRepository;
        repository.repository = "someone/else";
        repository.label = "Website";
        document.bindings.at(0).resourceScope = repository;
    });
    // Declining makes the outcome readable: approvalDenied can only come from a sheet that was
    // shown, whereas a grant lost midway gives policyDenied.
    world.answer = [](const ApprovalDetails&) { return false; };
    EXPECT_EQ(testing::errorOf([&] { world.subject->execute(world.request()); }),
              QuorvaneError::approvalDenied());
    EXPECT_EQ(world.approvals.size(), 1u) << "no grant covers the action any more";
    EXPECT_TRUE(world.executor->contexts().empty());
}

TEST(BrokerExecuteGrantTest, AValueReadThroughOneBindingServesNoOtherBindingOfTheGrant) {
    GrantedWorld world;
    // Signed again before the first action, so both bindings are covered from the start and the
    // cache holds nothing from the narrower grant.
    world.rewriteGrant([&world](QuorvaneMetadata& document,
                                Grant& grant) { world.widenToSecondEnvironment(document, grant); },
                       true);
    auto& broker = *world.subject;
    // One action for each binding gives two reads and two entries. The repeats further down add
    // none, so the count stays at 2 after four actions.
    broker.execute(world.request());
    broker.execute(world.secondRequest());
    EXPECT_TRUE(world.approvals.empty()) << "the grant covers both";
    EXPECT_EQ(world.vault->reads().size(), 2u) << "the same credential, read for each binding";
    EXPECT_EQ(broker.cachedGrantSecretCount(), 2u);
    broker.execute(world.request());
    broker.execute(world.secondRequest());
    EXPECT_EQ(world.vault->reads().size(), 2u) << "each binding is served its own entry";
}

// The broker service's signer keeps its watermark in a keychain item an agent's process
// could delete. A fresh install needs none until its first grant records it; once a
// document holds grants, a missing watermark refuses every one of them, and the owner is
// asked as if there were no grant.
TEST(BrokerExecuteGrantTest, AMissingWatermarkRefusesEveryGrantOnceTheDocumentHoldsOne) {
    brokertest::KeychainSigning signing;
    // Has to be false before the world is built, or the next expectation would not show that the
    // grant recorded the watermark.
    ASSERT_FALSE(signing.holdsWatermark());
    GrantedWorld world(signing.signer);
    EXPECT_TRUE(signing.holdsWatermark()) << "the first grant recorded it";
    auto& broker = *world.subject;
    // Leaves a cached value behind, so that the later read also shows the cache being passed over
    // once the grant stops verifying.
    broker.execute(world.request());
    EXPECT_TRUE(world.approvals.empty()) << "the first grant verifies";

    signing.removeWatermark();
    world.clock->advance(5min);
    // The action still succeeds, because the sheet is approved: a missing watermark costs the
    // owner a prompt and does not block the work.
    EXPECT_EQ(broker.execute(world.request()).summary, "Rate limit read.");
    ASSERT_EQ(world.approvals.size(), 1u) << "the approval sheet of an action without a grant";
    EXPECT_EQ(world.approvals[0].operation, "github.rate_limit");
    EXPECT_EQ(world.vault->reads().size(), 2u) << "nothing kept under the grant is served";
    // The grants stay in the list, marked as unverified, so the owner can still see them.
    for (const auto& row : broker.listGrants()) {
        EXPECT_FALSE(row.isVerified);
    }
    EXPECT_FALSE(signing.holdsWatermark()) << "nothing records it again on the agent's behalf";
}

}  // namespace broker_execute_grant_tests
}  // namespace quorvane
