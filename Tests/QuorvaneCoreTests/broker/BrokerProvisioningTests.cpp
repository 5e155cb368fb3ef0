/*
 * Drives a broker through provisioning requests inside a fixture world whose clock, stored
 * document, audit log, approval answer, vault and token creator the tests control. The agent's
 * side calls provision, which either answers at once or opens a request and returns its
 * identifier. The owner's side then settles that request with a selection, a creation or a denial,
 * and the agent calls provision again with the identifier to read the result. Setup order matters:
 * an item offered before the first call leads to a selection request, otherwise a creation request
 * is opened. Several tests edit the stored document under a live broker, so they rely on the
 * broker seeing the edit at its next call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerResourceFixtures.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {
namespace broker_provisioning_tests {

using namespace std::chrono_literals;
using brokertest::CloudflareWorld;
using brokertest::fixedID;
using brokertest::OfferedTokenWorld;
using Status = ProvisioningStatus;

const std::string dnsEdit = "cloudflare.dns.edit";
// Compared as a whole string, so a change of wording in the broker has to be repeated here.
const std::string boundNextStep =
    "Call quorvane_execute with this binding_id and one of the listed operations. Credentials "
    "are never returned.";
// Expected both for an identifier used from another environment and for one past its retention.
// Because the text is the same, the agent can't tell which case applies.
const std::string unknownNextStep =
    "That provisioning request is unknown, expired, or belongs to a different project, "
    "environment, provider or capability. Call quorvane_provision again without a "
    "provisioning_id to start over.";

// The Cloudflare world with a kept token to offer, asked for the DNS edit capability.
struct ProvisioningWorld : OfferedTokenWorld {
    // Called without an identifier this is a first call; with one it follows an open or settled
    // request. The braces fill the request by position, so the order of the five values matters.
    ProvisioningRequest ask(std::optional<UUID> provisioningID = std::nullopt,
                            std::string capability = dnsEdit) const {
        return {projectID, environmentID, "cloudflare", std::move(capability), provisioningID};
    }
};

// Compares raw bytes rather than loaded records, so even a rewrite that stores equal records in a
// different form would show up.
std::string fileBytes(const ProvisioningWorld& world) {
    return platform::toString(platform::files::readFile(world.store->fileURL()));
}

// --- The agent's calls --------------------------------------------------------------------------

TEST(BrokerProvisioningTest, UnsupportedRequestsAreAnsweredWithoutTouchingTheDocument) {
    ProvisioningWorld world;
    auto broker = world.broker();
    // Taken after the broker is built, so a write made during its construction would not count
    // against the refusals below.
    const std::string before = fileBytes(world);
    ProvisioningRequest unknown = world.ask();
    unknown.provider = "acme";
    const ProvisioningOutcome providerAnswer = broker->provision(unknown);
    EXPECT_EQ(providerAnswer.status, Status::providerUnsupported);
    EXPECT_EQ(providerAnswer.provider, "acme");
    EXPECT_EQ(providerAnswer.supported, std::vector<std::string>{"cloudflare"});

    ProvisioningRequest github = world.ask();
    github.provider = "github";
    EXPECT_EQ(broker->provision(github).status, Status::providerUnsupported);

    // The provider is valid here, so the refusal lists supported capabilities instead of
    // providers. The lists are compared as vectors, which makes their order part of the
    // expectation.
    const ProvisioningOutcome capabilityAnswer =
        broker->provision(world.ask(std::nullopt, "cloudflare.dns.delete"));
    EXPECT_EQ(capabilityAnswer.status, Status::capabilityUnsupported);
    EXPECT_EQ(capabilityAnswer.capability, "cloudflare.dns.delete");
    EXPECT_EQ(capabilityAnswer.supported,
              (std::vector<std::string>{"cloudflare.dns.edit", "cloudflare.workers.deploy"}));
    // One comparison at the end covers the three refusals above.
    EXPECT_EQ(fileBytes(world), before);
}

TEST(BrokerProvisioningTest, ARequestIsOpenedOnceAndFollowedByItsIdentifier) {
    ProvisioningWorld world;
    auto broker = world.broker();
    const ProvisioningOutcome first = broker->provision(world.ask());
    EXPECT_EQ(first.status, Status::creationAuthorizationRequired);
    ASSERT_TRUE(first.provisioningID);
    EXPECT_TRUE(first.inventoryMatches.empty());

    // Ten seconds is well inside the request's 900-second life, so the repeated call must find the
    // first request rather than open a second.
    world.clock->advance(10s);
    EXPECT_EQ(broker->provision(world.ask()).provisioningID, first.provisioningID)
        << "a second first call shares the open request";
    EXPECT_EQ(broker->provision(world.ask(first.provisioningID)).status,
              Status::creationAuthorizationRequired);
    ASSERT_EQ(broker->openProvisioningRequests().size(), 1u);

    // Asked for another environment, the identifier reveals nothing.
    ProvisioningRequest elsewhere = world.ask(first.provisioningID);
    // Nothing but the environment differs; the identifier itself still names an open request.
    elsewhere.environmentID = UUID::random();
    const ProvisioningOutcome other = broker->provision(elsewhere);
    EXPECT_EQ(other.status, Status::expired);
    EXPECT_EQ(other.nextStep, unknownNextStep);
    // The identifier is not echoed back, which would confirm that it exists.
    EXPECT_FALSE(other.provisioningID);

    // Expired: the next first call opens a new request.
    world.clock->advance(890s);
    // The clock now stands 10 s + 890 s = 900 s after opening, exactly at the expiry. A request is
    // therefore open only while now is strictly before expiresAt.
    EXPECT_TRUE(broker->openProvisioningRequests().empty()) << "expiresAt equal to now is not open";
    // Passes no identifier, since a call with the old one would follow the expired request instead
    // of opening another.
    const ProvisioningOutcome later = broker->provision(world.ask());
    ASSERT_TRUE(later.provisioningID);
    EXPECT_NE(later.provisioningID, first.provisioningID);
}

TEST(BrokerProvisioningTest, ACreationRequestOffersAtMostFiveCachedMatches) {
    ProvisioningWorld world;
    // Seven matches are two more than the limit, and the numbered names show which ones are kept:
    // the first five, in inventory order.
    for (int i = 0; i < 7; ++i) {
        ProvisioningInventoryMatch match;
        match.id = UUID::random();
        match.provider = "cloudflare";
        match.kind = "dns_record";
        match.name = "zone-" + std::to_string(i);
        match.providerResourceID = "z" + std::to_string(i);
        world.inventory->matches.push_back(match);
    }
    auto broker = world.broker();
    const ProvisioningOutcome outcome = broker->provision(world.ask());
    ASSERT_EQ(outcome.inventoryMatches.size(), 5u);
    // The sentence counts the five matches it lists, not the seven cached. Searching for a
    // fragment leaves the rest of the next step free to change.
    EXPECT_NE(outcome.nextStep.find(" Before that: 5 cached Cloudflare resources already match "
                                    "this request \u2014 zone-0, zone-1, zone-2, zone-3, zone-4. "),
              std::string::npos)
        << outcome.nextStep;
}

TEST(BrokerProvisioningTest, AMissingConnectionIsAuditedAndAnsweredEvenWhenTheAuditFails) {
    // Each pass builds a new world, so the audit log of the second starts without the first pass's
    // event.
    for (bool auditFails : {false, true}) {
        ProvisioningWorld world;
        world.changeWorld([](QuorvaneMetadata& document) {
            // The index depends on the order of connections in the fixture. If that order changes,
            // this would demote a different connection and the request would no longer be answered
            // with connectionRequired.
            document.connections[1].state = ConnectionState::unverified;
        });
        // With the audit failing, provision must still return its answer instead of passing the
        // failure on to the agent.
        world.audit->failing = auditFails;
        auto broker = world.broker();
        const ProvisioningOutcome outcome = broker->provision(world.ask());
        EXPECT_EQ(outcome.status, Status::connectionRequired);
        EXPECT_EQ(outcome.nextStep,
                  "Open Services in Quorvane, connect a scoped Cloudflare API token, and press "
                  "Verify. Then call quorvane_provision again.");
        // The event is checked only when the audit works; in the other pass the status and next
        // step above are what counts.
        if (!auditFails) {
            const auto events = world.audit->events();
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].operation, "provision.cloudflare.dns.edit");
            EXPECT_EQ(events[0].decision, AuditDecision::blocked);
            EXPECT_EQ(events[0].result,
                      "No verified Cloudflare connection; the agent was told to connect one in "
                      "Services.");
            // The event names no connection, because the block is precisely that no verified one
            // was found.
            EXPECT_FALSE(events[0].connectionID);
        }
    }
}

TEST(BrokerProvisioningTest, ResolvedRequestsAreAnsweredUntilTheirRetentionEnds) {
    ProvisioningWorld world;
    auto broker = world.broker();
    const UUID id = *broker->provision(world.ask()).provisioningID;
    // The clock has not moved since the request was opened, so this is the request's own expiry,
    // 900 s after opening.
    const Date expiresAt = world.clock->now() + 900s;
    // A stored failure of 300 characters that quotes a token.
    world.changeWorld([&](QuorvaneMetadata& document) {
        // Writes the failure straight into the document, so the text reaches the broker exactly as
        // given. Index 0 is the request opened above, the only one this test creates.
        document.pendingProvisionings[0].resolution = PendingProvisioning::Resolution::failed(
            "Bearer abcdefghijklmnop " + std::string(300, 'x'));
    });
    const ProvisioningOutcome failed = broker->provision(world.ask(id));
    EXPECT_EQ(failed.status, Status::failed);
    // Calling rfind with position 0 tests for a prefix: the quoted credential at the start of the
    // stored text must have been replaced.
    EXPECT_EQ(failed.nextStep.rfind("[redacted]", 0), 0u) << failed.nextStep;
    // The 300 trailing characters alone exceed the limit, so replacing the token is not enough and
    // the text must also be cut.
    EXPECT_LE(failed.nextStep.size(), 240u);

    // Retention lasts another 900 s after expiry. At 1799 s from opening the failure is still
    // reported; at 1800 s the same identifier is unknown, so the end is exclusive here too.
    world.clock->setNow(expiresAt + 899s);
    EXPECT_EQ(broker->provision(world.ask(id)).status, Status::failed);
    world.clock->setNow(expiresAt + 900s);
    EXPECT_EQ(broker->provision(world.ask(id)).nextStep, unknownNextStep);
}

// --- Selection and denial -----------------------------------------------------------------------

TEST(BrokerProvisioningTest, ASelectionBindsAConnectionThatActsWithTheChosenItem) {
    ProvisioningWorld world;
    // Has to come before the first provision call, because the offered item is what turns the
    // answer from a creation request into a selection request.
    world.offerAnItem();
    auto broker = world.broker();
    const ProvisioningOutcome asked = broker->provision(world.ask());
    ASSERT_EQ(asked.status, Status::resourceSelectionRequired);
    ASSERT_EQ(asked.choices.size(), 1u);
    EXPECT_EQ(asked.choices[0].id, world.offeredItemID);
    const UUID id = *asked.provisioningID;

    // The request's managing connection would act with its own credential, not the
    // chosen token, so the selection is refused until a connection uses the token.
    EXPECT_EQ(
        testing::errorOf([&] { broker->resolveProvisioningSelection(id, world.offeredItemID); }),
        QuorvaneError::policyDenied(
            "That vault item is not the credential of a verified Cloudflare connection, "
            "so a binding cannot act with it. Connect and verify it in Services first, or "
            "authorize a new scoped token instead."));
    // The refusal comes before the owner is asked: no approval was recorded.
    EXPECT_TRUE(world.approvals.empty());

    // The refused attempt left the request open, so the same identifier works once a connection
    // uses the item.
    const UUID scoped = world.connectTheOfferedItem();
    const ProvisioningOutcome bound = broker->resolveProvisioningSelection(id, world.offeredItemID);
    EXPECT_EQ(bound.status, Status::bound);
    // The capability asked for is DNS editing, yet the new binding allows just the token check.
    EXPECT_EQ(bound.operations, std::vector<std::string>{"cloudflare.verify_token"});
    EXPECT_EQ(bound.nextStep, boundNextStep);
    EXPECT_FALSE(bound.provisioningID);
    // Kept in a local variable because the pointers looked up below refer to records inside it.
    const QuorvaneMetadata document = world.store->load();
    const Binding* binding = firstWithID(document.bindings, *bound.bindingID);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->connectionID, scoped);
    const Connection* connection = firstWithID(document.connections, binding->connectionID);
    EXPECT_EQ(connection->vaultItemID, world.offeredItemID) << "the binding acts with the choice";

    // One approval after two attempts, so the earlier refusal added none. The reason is checked in
    // full, since it is what the owner reads before deciding.
    ASSERT_EQ(world.approvals.size(), 1u);
    EXPECT_EQ(world.approvals[0].operation, "provision.select.cloudflare.dns.edit");
    EXPECT_EQ(world.approvals[0].connection, "Scoped DNS");
    EXPECT_EQ(world.approvals[0].reason,
              "An MCP client asked to give Website / Production the ability to edit dns records. "
              "This binds the existing vault item \"Scoped DNS token\" to that environment. It "
              "creates no new credential, moves no value anywhere, and returns nothing to the "
              "client but identifiers.");
    const auto events = world.audit->events();
    // Stops the test if there are no events, as calling back() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().decision, AuditDecision::executed);
    EXPECT_EQ(events.back().result,
              "Bound the existing vault item Scoped DNS token to Website / Production for "
              "cloudflare.dns.edit.");

    // The agent learns the binding; a second selection finds the request answered.
    EXPECT_EQ(broker->provision(world.ask(id)).bindingID, bound.bindingID);
    EXPECT_EQ(
        testing::errorOf([&] { broker->resolveProvisioningSelection(id, world.offeredItemID); }),
        QuorvaneError::policyDenied("That provisioning request is no longer open."));
}

TEST(BrokerProvisioningTest, SelectionRefusalsDeclinesAndChangesDuringTheSheet) {
    const std::string changed =
        "The records this selection named changed while the approval was open.";
    {
        ProvisioningWorld world;
        world.offerAnItem();
        auto broker = world.broker();
        const UUID id = *broker->provision(world.ask()).provisioningID;
        // A random item is refused even though the request is open; the next check swaps the
        // roles, with a valid item and an unknown request. Neither refusal closes the request,
        // which is used again below.
        EXPECT_EQ(
            testing::errorOf([&] { broker->resolveProvisioningSelection(id, UUID::random()); }),
            QuorvaneError::policyDenied(
                "That vault item was not one of the resources offered for this request."));
        EXPECT_EQ(testing::errorOf([&] {
                      broker->resolveProvisioningSelection(UUID::random(), world.offeredItemID);
                  }),
                  QuorvaneError::policyDenied("That provisioning request is no longer open."));

        // Reserved for deletion while the sheet is open: nothing is bound, the request
        // stays open.
        world.connectTheOfferedItem();
        // This callback runs while the broker waits for the owner, so its edit lands between the
        // checks made before the sheet and the binding. It is caught only if the broker looks at
        // the records again after approval.
        world.answer = [&](const ApprovalDetails&) {
            world.changeWorld([&](QuorvaneMetadata& document) {
                document.vaultItemDeletionReservations.push_back(
                    {UUID::random(), world.offeredItemID, "quorvane.item.scoped", fixedID(51),
                     world.clock->now()});
            });
            // The owner approves, which leaves the changed records as the sole cause of the
            // refusal.
            return true;
        };
        // Counted beforehand because the world may already hold bindings; the test needs no
        // change, not zero.
        const std::size_t bindings = world.store->load().bindings.size();
        EXPECT_EQ(testing::errorOf(
                      [&] { broker->resolveProvisioningSelection(id, world.offeredItemID); }),
                  QuorvaneError::policyDenied(changed));
        EXPECT_EQ(world.store->load().bindings.size(), bindings);
        EXPECT_EQ(broker->provision(world.ask(id)).status, Status::resourceSelectionRequired);
    }
    {
        ProvisioningWorld world;
        world.offerAnItem();
        world.answer = [](const ApprovalDetails&) { return false; };
        auto broker = world.broker();
        const UUID id = *broker->provision(world.ask()).provisioningID;
        // Without this connection the selection would be refused before the sheet opens, and the
        // declining answer would never be used.
        world.connectTheOfferedItem();
        EXPECT_EQ(testing::errorOf(
                      [&] { broker->resolveProvisioningSelection(id, world.offeredItemID); }),
                  QuorvaneError::approvalDenied());
        EXPECT_EQ(world.audit->events().back().result,
                  "The owner declined to bind Scoped DNS token to Website / Production.");
        // A decline settles the request, unlike the change during the sheet above, after which it
        // stayed open.
        EXPECT_EQ(broker->provision(world.ask(id)).status, Status::denied);
        // Denying an unknown or answered request changes nothing and is no error.
        EXPECT_NO_THROW(broker->denyProvisioning(UUID::random()));
        EXPECT_NO_THROW(broker->denyProvisioning(id));
    }
}

TEST(BrokerProvisioningTest, AnExistingCoveringBindingIsReused) {
    ProvisioningWorld world;
    world.offerAnItem();
    auto broker = world.broker();
    const UUID id = *broker->provision(world.ask()).provisioningID;
    const UUID scoped = world.connectTheOfferedItem();
    const UUID existing = fixedID(60);
    world.changeWorld([&](QuorvaneMetadata& document) {
        Binding binding;
        binding.id = existing;
        binding.projectID = world.projectID;
        binding.environmentID = world.environmentID;
        binding.connectionID = scoped;
        // Covers what the selection needs, the token check, and adds one more operation. Project,
        // environment and connection match as well, so the broker has no reason to add a binding.
        binding.allowedOperations = {Operation::cloudflareVerifyToken,
                                     Operation::cloudflareDNSRecordList};
        document.bindings.push_back(binding);
    });
    // Taken after the existing binding is stored, so the count includes it and a reuse leaves the
    // number unchanged.
    const std::size_t bindings = world.store->load().bindings.size();
    const ProvisioningOutcome bound = broker->resolveProvisioningSelection(id, world.offeredItemID);
    EXPECT_EQ(bound.bindingID, existing);
    // The answer reports what the reused binding allows, including the extra operation, and not
    // just what a new binding would get. The list operation comes first here although it was given
    // second above.
    EXPECT_EQ(bound.operations,
              (std::vector<std::string>{"cloudflare.dns_record.list", "cloudflare.verify_token"}));
    EXPECT_EQ(world.store->load().bindings.size(), bindings);
}

// --- Creation -----------------------------------------------------------------------------------

CloudflareTokenTarget zoneTarget() {
    return {CloudflareWorld::accountID, std::string(CloudflareWorld::zoneID)};
}

TEST(BrokerProvisioningTest, ACreationResolvesTheRequestAndAnswersBound) {
    ProvisioningWorld world;
    auto broker = world.broker();
    const UUID id = *broker->provision(world.ask()).provisioningID;
    // No item was offered in this world, so the open request is one that waits for a creation.
    const ProvisioningOutcome bound = broker->resolveProvisioningCreation(id, zoneTarget(), "DNS");
    EXPECT_EQ(bound.status, Status::bound);
    EXPECT_EQ(bound.operations, std::vector<std::string>{"cloudflare.verify_token"});
    EXPECT_FALSE(bound.provisioningID);
    EXPECT_EQ(bound.nextStep, boundNextStep);
    // The owner's call returned the binding directly; this shows that it was also recorded on the
    // request, where the agent can find it.
    const ProvisioningOutcome followed = broker->provision(world.ask(id));
    EXPECT_EQ(followed.status, Status::bound);
    EXPECT_EQ(followed.bindingID, bound.bindingID);

    // Once answered, the request cannot be answered again.
    EXPECT_EQ(
        testing::errorOf([&] { broker->resolveProvisioningCreation(id, zoneTarget(), "DNS"); }),
        QuorvaneError::policyDenied("That provisioning request is no longer open."));
    // Nor can a selection request be answered by a creation.
    EXPECT_EQ(world.creator->plans().size(), 1u);
}

TEST(BrokerProvisioningTest, EveryFailedCreationIsRecordedOnTheRequest) {
    // Pairs the two views of one failure: the error thrown to the owner's side, and the status and
    // next step the agent later reads from the request.
    struct Case {
        std::string name;
        std::function<void(ProvisioningWorld&)> arrange;
        std::string label;
        QuorvaneError error;
        Status status;
        std::string nextStep;
    };
    // The cases fail at different depths: a blank label, the owner's answer, the vault, and the
    // provider call. A label of one space counts as missing. A refusal by the owner or at the OS
    // prompt is recorded as denied, the other two as failed.
    const std::vector<Case> cases = {
        {"invalid label", [](ProvisioningWorld&) {}, " ",
         QuorvaneError::invalidInput("A label is required for the new vault item."), Status::failed,
         "A label is required for the new vault item."},
        {"owner declines",
         [](ProvisioningWorld& world) {
             world.answer = [](const ApprovalDetails&) { return false; };
         },
         "DNS", QuorvaneError::approvalDenied(), Status::denied,
         "The owner declined this request in Quorvane. Do not retry automatically; ask them what "
         "they would prefer."},
        {"owner cancels the OS prompt",
         [](ProvisioningWorld& world) { world.vault->failWith(QuorvaneError::approvalDenied()); },
         "DNS", QuorvaneError::approvalDenied(), Status::denied,
         "The owner declined this request in Quorvane. Do not retry automatically; ask them what "
         "they would prefer."},
        {"result unknown",
         [](ProvisioningWorld& world) {
             // Throws from inside the token creation, when the provider may or may not have acted.
             // That is why the recorded step tells the agent not to retry.
             world.creator->onCreate = [](const CloudflareTokenCreationPlan&) {
                 throw QuorvaneError::resultUnknown();
             };
         },
         "DNS", QuorvaneError::resultUnknown(), Status::failed,
         "The provider result is unknown. Do not retry automatically."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProvisioningWorld world;
        auto broker = world.broker();
        const UUID id = *broker->provision(world.ask()).provisioningID;
        // Runs after the request is opened, so the arranged failure can affect only the creation
        // and not the first provision call.
        c.arrange(world);
        EXPECT_EQ(testing::errorOf(
                      [&] { broker->resolveProvisioningCreation(id, zoneTarget(), c.label); }),
                  c.error);
        // Clears the vault failure so that the follow-up call reads the recorded result instead of
        // meeting the same fault. It does nothing in the cases that set none.
        world.vault->failWith(std::nullopt);
        const ProvisioningOutcome followed = broker->provision(world.ask(id));
        EXPECT_EQ(followed.status, c.status);
        EXPECT_EQ(followed.nextStep, c.nextStep);
    }
}

TEST(BrokerProvisioningTest, ADenialDuringTheSheetStandsWhileTheOwnerStillGetsTheToken) {
    ProvisioningWorld world;
    auto broker = world.broker();
    const UUID id = *broker->provision(world.ask()).provisioningID;
    world.answer = [&](const ApprovalDetails&) {
        // Calls back into the broker while resolveProvisioningCreation is still waiting for the
        // answer, so the broker must accept a nested call at that point.
        broker->denyProvisioning(id);
        return true;
    };
    // The approval still goes through, and the owner's side is told bound although the request was
    // denied in the meantime.
    EXPECT_EQ(broker->resolveProvisioningCreation(id, zoneTarget(), "DNS").status, Status::bound);
    // The first resolution wins: the later success doesn't overwrite the denial, so the agent is
    // never given the binding.
    EXPECT_EQ(broker->provision(world.ask(id)).status, Status::denied);
    // The created token stays on record in the document even though the agent was refused.
    EXPECT_EQ(world.store->load().provisionedResources.size(), 1u);
}

}  // namespace broker_provisioning_tests
}  // namespace quorvane
