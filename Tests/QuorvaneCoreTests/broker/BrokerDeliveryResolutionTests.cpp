#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerDeliveryFixtures.hpp"

// What a delivery request resolves to before anything is read or sent: every refusal of
// the binding, scope, destination and source with its sentence, and the owner's sheet.
namespace quorvane {
namespace broker_delivery_resolution_tests {

using brokertest::auditTrail;
using brokertest::DeliveryWorld;
using brokertest::fixedID;
using brokertest::fixedTime;
using testing::errorOf;

constexpr const char* notPermitted = "This delivery is not permitted by the selected binding.";
constexpr const char* notAStore =
    "This binding is not scoped to a provider secret store, so nothing can be delivered to it.";
constexpr const char* ownerSource =
    "The selected source item is not authorized for this binding, project and environment.";
constexpr const char* agentSource =
    "The owner has not allowed that vault item as a source for this binding. Ask them to allow "
    "it in Quorvane (the binding's Sources), then try again.";

Binding& bindingIn(QuorvaneMetadata& document, const UUID& id) {
    return *firstWithID(document.bindings, id);
}
VaultItem& itemIn(QuorvaneMetadata& document, const UUID& id) {
    return *firstWithID(document.vaultItems, id);
}

struct Refusal {
    const char* name;
    std::function<void(DeliveryWorld&, QuorvaneMetadata&)> change;
    std::function<CredentialDeliveryRequest(const DeliveryWorld&)> request;
    DeliveryDoor door;
    QuorvaneError error;
};

CredentialDeliveryRequest vercel(const DeliveryWorld& world) {
    return world.vercelRequest();
}

TEST(BrokerDeliveryResolutionTest, EveryRefusalHasItsSentenceAndReadsNothing) {
    const std::vector<Refusal> cases = {
        {"a binding of another project",
         [](DeliveryWorld& w, QuorvaneMetadata& d) {
             bindingIn(d, w.vercelBindingID).projectID = fixedID(90);
         },
         vercel, DeliveryDoor::owner, QuorvaneError::policyDenied(notPermitted)},
        {"an environment of another project",
         [](DeliveryWorld&, QuorvaneMetadata& d) {
             Project other;
             other.id = fixedID(91);
             other.name = "Other";
             d.projects.push_back(other);
             d.environments.front().projectID = other.id;
         },
         vercel, DeliveryDoor::owner, QuorvaneError::policyDenied(notPermitted)},
        {"a missing connection",
         [](DeliveryWorld& w, QuorvaneMetadata& d) {
             bindingIn(d, w.vercelBindingID).connectionID = fixedID(92);
         },
         vercel, DeliveryDoor::owner, QuorvaneError::policyDenied(notPermitted)},
        {"a connection credential without a provider",
         [](DeliveryWorld& w, QuorvaneMetadata& d) { itemIn(d, w.vercelItemID).provider.reset(); },
         vercel, DeliveryDoor::owner, QuorvaneError::policyDenied(notPermitted)},
        {"a connection credential of another provider",
         [](DeliveryWorld& w, QuorvaneMetadata& d) {
             itemIn(d, w.vercelItemID).provider = Provider::github;
         },
         vercel, DeliveryDoor::owner, QuorvaneError::policyDenied(notPermitted)},
        {"a connection credential being deleted",
         [](DeliveryWorld& w, QuorvaneMetadata& d) {
             d.vaultItemDeletionReservations.push_back({UUID::random(), w.vercelItemID,
                                                        DeliveryWorld::vercelAccount,
                                                        w.vercelVersion, fixedTime(-5)});
         },
         vercel, DeliveryDoor::owner, QuorvaneError::policyDenied(notPermitted)},
        {"a Vercel account scope",
         [](DeliveryWorld& w, QuorvaneMetadata& d) {
             ProviderResourceScope scope;
             scope.kind = ProviderResourceScopeKind::vercelAccount;
             scope.label = "team";
             bindingIn(d, w.vercelBindingID).resourceScope = scope;
         },
         vercel, DeliveryDoor::owner, QuorvaneError::policyDenied(notAStore)},
        {"no scope at all",
         [](DeliveryWorld& w, QuorvaneMetadata& d) {
             bindingIn(d, w.vercelBindingID).resourceScope.reset();
         },
         vercel, DeliveryDoor::owner, QuorvaneError::policyDenied(notAStore)},
        {"an ill-formed scope",
         [](DeliveryWorld& w, QuorvaneMetadata& d) {
             bindingIn(d, w.vercelBindingID).resourceScope->label = "";
         },
         vercel, DeliveryDoor::owner, QuorvaneError::policyDenied(notAStore)},
        {"a Vercel project on a GitHub connection",
         [](DeliveryWorld& w, QuorvaneMetadata& d) {
             bindingIn(d, w.githubBindingID).resourceScope = DeliveryWorld::vercelScope();
         },
         [](const DeliveryWorld& w) {
             auto request = w.githubRequest();
             request.target = DeliveryTarget::preview;
             return request;
         },
         DeliveryDoor::owner,
         QuorvaneError::policyDenied(
             "This binding's destination does not belong to its connection's provider.")},
        {"a Worker destination whose account id is not canonical",
         [](DeliveryWorld& w, QuorvaneMetadata& d) {
             bindingIn(d, w.workerBindingID).cloudflareWorkerDestination->accountID = "ACCOUNT";
         },
         [](const DeliveryWorld& w) { return w.workerRequest(); }, DeliveryDoor::owner,
         QuorvaneError::policyDenied(
             "This binding's destination identifier is not in the provider's canonical shape (a "
             "Cloudflare account id is 32 lowercase hexadecimal characters), so nothing can be "
             "delivered to it. Create the binding again with the exact identifier.")},
        {"a Vercel binding that cannot update",
         [](DeliveryWorld& w, QuorvaneMetadata& d) {
             bindingIn(d, w.vercelBindingID).allowedOperations.erase(Operation::vercelEnvUpdate);
         },
         vercel, DeliveryDoor::owner,
         QuorvaneError::policyDenied(
             "This binding does not allow vercel.env.create and vercel.env.update, which a "
             "delivery needs in order to create the entry or replace what is there.")},
        {"a Vercel delivery without a target", nullptr,
         [](const DeliveryWorld& w) {
             auto request = w.vercelRequest();
             request.target.reset();
             return request;
         },
         DeliveryDoor::owner,
         QuorvaneError::invalidInput("A environment variable delivery names one deploy target.")},
        {"a GitHub delivery with a target", nullptr,
         [](const DeliveryWorld& w) {
             auto request = w.githubRequest();
             request.target = DeliveryTarget::production;
             return request;
         },
         DeliveryDoor::owner,
         QuorvaneError::invalidInput("A Actions secret has no deploy target.")},
        {"a name the store does not accept", nullptr,
         [](const DeliveryWorld& w) { return w.githubRequest("github_token"); },
         DeliveryDoor::owner,
         QuorvaneError::invalidInput("The destination name is not a shape this store accepts.")},
        {"the connection's own credential as source", nullptr,
         [](const DeliveryWorld& w) {
             auto request = w.vercelRequest();
             request.sourceVaultItemID = w.vercelItemID;
             return request;
         },
         DeliveryDoor::owner, QuorvaneError::policyDenied(ownerSource)},
        {"a source without a value",
         [](DeliveryWorld& w, QuorvaneMetadata& d) { itemIn(d, w.sourceID).fields.clear(); },
         vercel, DeliveryDoor::owner, QuorvaneError::policyDenied(ownerSource)},
        {"a source being deleted",
         [](DeliveryWorld& w, QuorvaneMetadata& d) {
             d.vaultItemDeletionReservations.push_back({UUID::random(), w.sourceID,
                                                        DeliveryWorld::sourceAccount,
                                                        w.sourceVersion, fixedTime(-5)});
         },
         vercel, DeliveryDoor::owner, QuorvaneError::policyDenied(ownerSource)},
        {"an agent naming a source the owner did not allow", nullptr, vercel, DeliveryDoor::agent,
         QuorvaneError::policyDenied(agentSource)},
        {"an agent naming a source allowed for another binding",
         [](DeliveryWorld& w, QuorvaneMetadata& d) {
             d.runtimeSourceAuthorizations.push_back(
                 {UUID::random(), w.sourceID, w.githubBindingID, w.projectID, w.environmentID});
         },
         vercel, DeliveryDoor::agent, QuorvaneError::policyDenied(agentSource)},
        {"the single-token field", nullptr,
         [](const DeliveryWorld& w) {
             auto request = w.vercelRequest();
             request.sourceField = CompositeCredentialField::token;
             return request;
         },
         DeliveryDoor::owner,
         QuorvaneError::invalidInput(std::string(CredentialDeliverySource::tokenIsNotAHalf))},
        {"a refresh token", nullptr,
         [](const DeliveryWorld& w) {
             auto request = w.vercelRequest();
             request.sourceField = CompositeCredentialField::refreshToken;
             return request;
         },
         DeliveryDoor::owner,
         QuorvaneError::policyDenied(
             std::string(CredentialDeliverySource::userGrantIsNotDeliverable))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryWorld world;
        if (c.change) {
            world.changeWorld([&](QuorvaneMetadata& document) { c.change(world, document); });
        }
        auto broker = world.broker();
        const auto request = c.request(world);
        EXPECT_EQ(errorOf([&] {
                      c.door == DeliveryDoor::agent ? broker->deliverForAgent(request)
                                                    : broker->deliverCredential(request);
                  }),
                  c.error);
        EXPECT_TRUE(world.approvals.empty());
        EXPECT_TRUE(world.vault->reads().empty());
        EXPECT_TRUE(world.stores->calls().empty());
        EXPECT_TRUE(world.receipts->lines().empty());
        ASSERT_EQ(world.audit->events().size(), 1u);
        const AuditEvent event = world.audit->events().front();
        EXPECT_EQ(event.operation, "quorvane.delivery");
        EXPECT_EQ(event.decision, AuditDecision::blocked);
        EXPECT_EQ(event.result, "No permitted delivery destination for this binding.");
        EXPECT_FALSE(event.connectionID);
    }
}

TEST(BrokerDeliveryResolutionTest, AWorkerDestinationWinsOnlyOnACloudflareConnection) {
    DeliveryWorld world;
    world.changeWorld([&](QuorvaneMetadata& document) {
        // A resource scope beside the Worker destination is never looked at.
        ProviderResourceScope zone;
        zone.kind = ProviderResourceScopeKind::cloudflareZone;
        zone.zoneID = "0123456789abcdef0123456789abcdef";
        zone.label = "example.com";
        bindingIn(document, world.workerBindingID).resourceScope = zone;
        // On a GitHub connection a Worker destination is ignored: the repository decides.
        bindingIn(document, world.githubBindingID).cloudflareWorkerDestination =
            CloudflareWorkerDestination{DeliveryWorld::workerAccountID, "other-worker", {}, {}};
    });
    auto broker = world.broker();
    EXPECT_EQ(broker->deliverCredential(world.workerRequest()).destination.scopeID, "edge-worker");
    EXPECT_EQ(broker->deliverCredential(world.githubRequest()).destination.scopeID, "octo/site");
}

struct Sheet {
    const char* name;
    std::function<CredentialDeliveryRequest(const DeliveryWorld&)> request;
    std::string operation;
    std::string provider;
    std::string destinationLine;
    bool targetNote;
    bool valueDisclosure;
};

TEST(BrokerDeliveryResolutionTest, TheSheetSaysWhatGoesWhereForEachStore) {
    const std::vector<Sheet> cases = {
        {"Vercel", [](const DeliveryWorld& w) { return w.vercelRequest(); }, "vercel.env.create",
         "Vercel", "Environment variable STRIPE_KEY (production) on site (project prj_site1)", true,
         true},
        {"Cloudflare", [](const DeliveryWorld& w) { return w.workerRequest(); },
         "cloudflare.worker.secret.put", "Cloudflare",
         "Worker secret STRIPE_KEY on edge-worker (account fedcba9876543210fedcba9876543210)",
         false, false},
        {"GitHub", [](const DeliveryWorld& w) { return w.githubRequest(); },
         "github.actions.secret.put", "GitHub",
         "Actions secret STRIPE_KEY on octo/site (Site repository)", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryWorld world;
        world.answer = [](const ApprovalDetails&) { return false; };
        auto broker = world.broker();
        const auto request = c.request(world);
        EXPECT_EQ(errorOf([&] { broker->deliverCredential(request); }),
                  QuorvaneError::approvalDenied());
        ASSERT_EQ(world.approvals.size(), 1u);
        const ApprovalDetails& details = world.approvals.front();
        const CredentialDeliveryDisclosure* sheet = details.credentialDelivery();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(details.operation, c.operation);
        EXPECT_EQ(details.provider, c.provider);
        EXPECT_EQ(details.project, "Website");
        EXPECT_EQ(details.environment, "Production");
        EXPECT_EQ(sheet->destinationLine, c.destinationLine);
        // The evidence is the broker's own record of the credential that writes.
        const QuorvaneMetadata document = world.store->load();
        const Connection& connection = *firstWithID(
            document.connections, firstWithID(document.bindings, request.bindingID)->connectionID);
        const VaultItem& writer = *firstWithID(document.vaultItems, connection.vaultItemID);
        EXPECT_EQ(details.reason,
                  sheet->destinationLine + ". " + sheet->actionLine + " " + sheet->safetyLine +
                      " " +
                      RequestDigests::providerEvidenceDescription(
                          world.verified->record(writer.keychainAccount)));
        ASSERT_TRUE(details.credential);
        EXPECT_TRUE(details.credential->verified);
        EXPECT_EQ(sheet->targetNote.has_value(), c.targetNote);
        EXPECT_EQ(sheet->valueDisclosure.has_value(), c.valueDisclosure);
        EXPECT_EQ(sheet->sourceLabel, "Stripe live key");
        EXPECT_TRUE(sheet->isProductionEnvironment);
        EXPECT_EQ(sheet->productionWarning,
                  std::string(CredentialDeliveryDisclosure::productionSentence));
        EXPECT_FALSE(sheet->requesterNote);
        EXPECT_FALSE(sheet->rotationNote);
        EXPECT_EQ(sheet->requestDigest.size(), 64u);
        // The owner's no is recorded once, with the destination's sheet line.
        EXPECT_EQ(
            auditTrail(world, "quorvane.delivery"),
            (brokertest::Trail{{AuditDecision::denied, "Human denied delivery to " +
                                                           sheet->destination.sheetLine() + "."}}));
        EXPECT_TRUE(world.receipts->lines().empty());
        EXPECT_TRUE(world.vault->reads().empty());
    }
}

TEST(BrokerDeliveryResolutionTest, TheSheetNamesTheVaultTheAgentAndTheLiveTarget) {
    DeliveryWorld world;
    world.changeWorld([&](QuorvaneMetadata& document) {
        document.environments.front().sensitivity = EnvironmentSensitivity::staging;
        document.environments.front().name = "Staging";
        Vault team = Vault::personal(fixedTime(-86400));
        team.id = fixedID(60);
        team.name = "Team";
        document.vaults.push_back(Vault::personal(fixedTime(-86400)));
        document.vaults.push_back(team);
        itemIn(document, world.sourceID).vaultID = team.id;
    });
    world.allowForAgents(world.vercelBindingID);
    world.answer = [](const ApprovalDetails&) { return false; };
    auto broker = world.broker();
    EXPECT_EQ(errorOf([&] { broker->deliverForAgent(world.vercelRequest()); }),
              QuorvaneError::approvalDenied());
    EXPECT_EQ(
        errorOf([&] {
            broker->deliverCredential(world.vercelRequest("STRIPE_KEY", DeliveryTarget::preview));
        }),
        QuorvaneError::approvalDenied());
    ASSERT_EQ(world.approvals.size(), 2u);
    const auto* agent = world.approvals[0].credentialDelivery();
    const auto* preview = world.approvals[1].credentialDelivery();
    EXPECT_EQ(agent->sourceLabel, "Stripe live key (in the vault Team)");
    EXPECT_EQ(agent->actionLine,
              "Write the value of the vault item \"Stripe live key (in the vault Team)\" here, "
              "creating this entry or replacing what is there. " +
                  std::string(CredentialDeliveryDisclosure::deploymentNeededSentence));
    EXPECT_FALSE(agent->isProductionEnvironment);
    EXPECT_TRUE(agent->isLiveTrafficTarget);
    EXPECT_EQ(agent->productionWarning,
              std::string(CredentialDeliveryDisclosure::liveTrafficSentence));
    EXPECT_EQ(agent->requesterNote,
              "An agent asked for this delivery \u2014 Client: unenrolled. Approving it here is "
              "the only authorization the agent gets; it never sees the value.");
    EXPECT_FALSE(preview->isLiveTrafficTarget);
    EXPECT_FALSE(preview->productionWarning);
    EXPECT_FALSE(preview->requesterNote);
    // Each door and target is its own approval.
    EXPECT_NE(agent->requestDigest, preview->requestDigest);
}

}  // namespace broker_delivery_resolution_tests
}  // namespace quorvane
