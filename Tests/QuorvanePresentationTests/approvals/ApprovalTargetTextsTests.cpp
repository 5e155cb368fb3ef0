#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCoreTests/broker/BrokerDeliveryFixtures.hpp"
#include "QuorvaneCoreTests/broker/BrokerResourceFixtures.hpp"

// Any process of the user can rewrite the owner's labels in the metadata document, while
// the request goes to the identifiers stored beside them. Whatever the labels say, each
// approval sheet and each passphrase reason names the identifiers the request was then
// sent to.
namespace quorvane {
namespace approval_target_texts_tests {

using namespace brokertest;

// Labels that claim another target, one of them with a forged identifier in it.
constexpr const char* decoyScope = "Staging (zone 11111111111111111111111111111111)";
constexpr const char* decoyConnection = "Sandbox account";
constexpr const char* decoyProject = "Playground";
constexpr const char* decoyEnvironment = "Scratch";

// Every label an approval text reads, rewritten.
void relabel(QuorvaneMetadata& document) {
    for (auto& project : document.projects) {
        project.name = decoyProject;
    }
    for (auto& environment : document.environments) {
        environment.name = decoyEnvironment;
    }
    for (auto& connection : document.connections) {
        connection.label = decoyConnection;
    }
    for (auto& item : document.vaultItems) {
        item.label = "Old test key";
    }
    for (auto& binding : document.bindings) {
        if (binding.resourceScope) {
            binding.resourceScope->label = decoyScope;
        }
    }
}

// What the owner was shown and where the request went.
struct Seen {
    // The sheets' headings and bodies, and the passphrase reasons, that name the target.
    std::vector<std::string> texts;
    // The identifiers of the requests sent, as the texts must name them.
    std::vector<std::string> sent;
};

std::string shown(const ApprovalDetails& details) {
    const auto prompt = ApprovalTexts().approvalPrompt(details);
    return prompt.heading + "\n" + prompt.informativeText();
}

// The world's connection turned into another provider's, with its own operation.
void reconnectAs(BrokerWorld& world, Provider provider, Operation operation,
                 std::optional<std::string> region, std::optional<std::string> tenant) {
    world.changeWorld([&](QuorvaneMetadata& document) {
        Connection& connection = document.connections.front();
        connection.provider = provider;
        connection.region = region;
        connection.tenant = tenant;
        connection.verification->providerContractRevision =
            ConnectionVerification::contractRevision(provider);
        connection.verification->capabilities = {operation};
        document.vaultItems.front().provider = provider;
        document.bindings.front().allowedOperations = {operation};
    });
}

Seen readThrough(Provider provider, Operation operation, std::optional<std::string> region,
                 std::optional<std::string> tenant) {
    BrokerWorld world;
    reconnectAs(world, provider, operation, std::move(region), std::move(tenant));
    world.changeWorld(relabel);
    world.broker()->execute(world.request(operation));
    Seen seen;
    for (const auto& details : world.approvals) {
        seen.texts.push_back(shown(details));
    }
    for (const auto& read : world.vault->reads()) {
        seen.texts.push_back(read.prompt);
    }
    for (const auto& context : world.executor->contexts()) {
        if (context.region) {
            seen.sent.push_back("region " + *context.region);
        }
        if (context.tenant) {
            seen.sent.push_back("tenant " + *context.tenant);
        }
    }
    return seen;
}

Seen zoneOperation() {
    CloudflareWorld world;
    world.changeWorld(relabel);
    world.broker()->execute(world.createRecord());
    Seen seen;
    for (const auto& details : world.approvals) {
        seen.texts.push_back(shown(details));
    }
    for (const auto& read : world.vault->reads()) {
        seen.texts.push_back(read.prompt);
    }
    for (const auto& call : world.resources->calls()) {
        seen.sent.push_back("zone " + call.scope.zoneID.value_or("none"));
    }
    return seen;
}

// A delivery, and for the Vercel one also the names-only check of what it delivered.
Seen delivery(bool worker) {
    DeliveryWorld world;
    world.changeWorld(relabel);
    auto broker = world.broker();
    broker->deliverCredential(worker ? world.workerRequest() : world.vercelRequest());
    if (!worker) {
        broker->verifyDeployedCredentials(world.environmentID);
    }
    Seen seen;
    for (const auto& details : world.approvals) {
        seen.texts.push_back(shown(details));
    }
    // The owner unlocks the destination's credential naming the target; the source's
    // reason names only the item and the environment it is read for.
    for (const auto& read : world.vault->reads()) {
        if (read.account != DeliveryWorld::sourceAccount) {
            seen.texts.push_back(read.prompt);
        }
    }
    for (const auto& call : world.stores->calls()) {
        seen.sent.push_back(worker ? "account " + std::string(DeliveryWorld::workerAccountID)
                                   : "project " + call.container);
    }
    return seen;
}

Seen tokenForAZone() {
    CloudflareWorld world;
    world.changeWorld(relabel);
    world.broker()->createProviderResource(
        {world.projectID, world.environmentID, world.cloudflareConnectionID,
         ProvisioningCapability::cloudflareDNSEdit,
         CloudflareTokenTarget{CloudflareWorld::accountID, std::string(CloudflareWorld::zoneID)},
         "Website DNS"});
    Seen seen;
    for (const auto& details : world.approvals) {
        seen.texts.push_back(shown(details));
    }
    for (const auto& read : world.vault->reads()) {
        seen.texts.push_back(read.prompt);
    }
    for (const auto& plan : world.creator->plans()) {
        seen.sent.push_back("account " + plan.target.accountID);
        seen.sent.push_back("zone " + plan.target.zoneID.value_or("none"));
    }
    return seen;
}

// Moving a zone binding to another zone: the reason names both zones by identifier.
Seen zoneRebound() {
    CloudflareWorld world;
    world.changeWorld(relabel);
    ProviderResourceScope other = CloudflareWorld::zone();
    other.zoneID = std::string(32, 'e');
    other.label = "example.com";
    QuorvaneMetadata earlier = world.store->load();
    const std::string before = *world.zoneBinding(earlier).resourceScope->zoneID;
    world.broker()->bindProviderResource(world.zoneBindingID, other,
                                         {Operation::cloudflareDNSRecordList});
    Seen seen;
    for (const auto& details : world.approvals) {
        seen.texts.push_back(shown(details));
    }
    QuorvaneMetadata document = world.store->load();
    seen.sent = {"zone " + *world.zoneBinding(document).resourceScope->zoneID, "zone " + before};
    return seen;
}

Seen grantOverAZone() {
    CloudflareWorld world;
    world.changeWorld(relabel);
    GrantRequest request;
    request.scope = GrantScope::projects({world.projectID});
    request.environmentIDs = {world.environmentID};
    request.duration = GrantDuration::oneDay;
    request.includeProduction = true;
    world.broker()->createGrant(request);
    Seen seen;
    for (const auto& details : world.approvals) {
        seen.texts.push_back(shown(details));
    }
    // The grant is then bound to the zone the document names now.
    QuorvaneMetadata document = world.store->load();
    seen.sent.push_back("zone " + *world.zoneBinding(document).resourceScope->zoneID);
    return seen;
}

TEST(ApprovalTargetTexts, EveryTextNamesTheIdentifiersOfTheRequestSentWhateverTheLabelsSay) {
    struct Case {
        const char* name;
        std::function<Seen()> run;
        // How many texts and sent identifiers the road shows at least.
        std::size_t texts;
    };
    const std::vector<Case> cases = {
        {"read in a provider region",
         [] { return readThrough(Provider::make, Operation::makeListOrganizations, "us2", {}); },
         2},
        {"read through a tenant",
         [] {
             return readThrough(Provider::azure, Operation::azureGetOrganization, std::nullopt,
                                "9f0c1d2e-3a4b-4c5d-8e6f-7a8b9c0d1e2f");
         },
         2},
        {"DNS record created on a zone", zoneOperation, 2},
        {"delivery into a Vercel project and the check of it", [] { return delivery(false); }, 3},
        {"delivery into a Worker", [] { return delivery(true); }, 2},
        {"scoped token minted for a zone", tokenForAZone, 2},
        {"zone binding moved to another zone", zoneRebound, 1},
        {"auto-allow grant over a zone binding", grantOverAZone, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen seen = c.run();
        ASSERT_GE(seen.texts.size(), c.texts);
        ASSERT_FALSE(seen.sent.empty()) << "nothing was sent";
        for (const auto& text : seen.texts) {
            for (const auto& identifier : seen.sent) {
                EXPECT_NE(text.find(identifier), std::string::npos)
                    << "\"" << identifier << "\" missing from:\n"
                    << text;
            }
        }
    }
}

TEST(ApprovalTargetTexts, AReadOutsideRegionsAndTenantsKeepsItsTexts) {
    // GitHub has neither, so the sheet and the reason read as they always did.
    BrokerWorld world;
    world.broker()->execute(world.request());
    ASSERT_EQ(world.approvals.size(), 1u);
    EXPECT_EQ(world.approvals[0].connection, "octo-org");
    EXPECT_EQ(world.vault->reads().at(0).prompt,
              "Approve github.rate_limit\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\n" +
                  world.credentialLines(BrokerWorld::account, "GitHub"));

    // A provider with several regions names the primary one when the connection has none.
    BrokerWorld primary;
    reconnectAs(primary, Provider::make, Operation::makeListOrganizations, std::nullopt, {});
    primary.broker()->execute(primary.request(Operation::makeListOrganizations));
    ASSERT_EQ(primary.approvals.size(), 1u);
    EXPECT_EQ(primary.approvals[0].connection, "octo-org (primary region)");
    EXPECT_EQ(primary.vault->reads().at(0).prompt,
              "Approve make.list_organizations\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D (primary region)\n" +
                  primary.credentialLines(BrokerWorld::account, "Make"));
    EXPECT_FALSE(primary.executor->contexts().at(0).region.has_value());
}

}  // namespace approval_target_texts_tests
}  // namespace quorvane
