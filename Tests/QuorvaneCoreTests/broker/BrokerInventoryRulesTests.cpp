#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/inventory/InventoryQueries.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/broker/BrokerResourceFixtures.hpp"

// The broker's inventory verbs over the inventory's own rules: what a refresh through the
// owner's scoped bindings caches, and what a search then finds.
namespace quorvane {
namespace broker_inventory_rules_tests {

using brokertest::CloudflareWorld;
using brokertest::fixedID;

// The world's zone binding, plus a binding of the same environment confined to the
// account that allows listing its Worker scripts; the provider lists one DNS record
// (and one it names by an id that cannot be cached) and two scripts.
struct InventoryRulesWorld : CloudflareWorld {
    UUID accountBindingID = fixedID(40);

    InventoryRulesWorld() {
        compose = [this](QuorvaneBroker::Collaborators& parts) {
            parts.resourceExecutor = resources;
            parts.resourceCreator = creator;
            parts.inventory = ResourceInventoryQueries::shared();
        };
        changeWorld([&](QuorvaneMetadata& document) {
            Binding binding;
            binding.id = accountBindingID;
            binding.projectID = projectID;
            binding.environmentID = environmentID;
            binding.connectionID = cloudflareConnectionID;
            binding.allowedOperations = {Operation::cloudflareWorkerScriptList,
                                         Operation::cloudflareVerifyToken};
            ProviderResourceScope account;
            account.kind = ProviderResourceScopeKind::cloudflareAccount;
            account.accountID = accountID;
            account.label = "Main account";
            binding.resourceScope = account;
            document.bindings.push_back(binding);
        });
        resources->script = [](Operation operation, const ProviderResourceScope&,
                               const ResourceMutationArguments&) {
            ResourceOperationResult result = brokertest::resourceResult(operation, "Listed.");
            if (operation == Operation::cloudflareDNSRecordList) {
                result.items = {{recordID, "www.example.com", {{"type", "A"}}},
                                {"not an id!", std::nullopt, {}}};
                result.count = 3;
            } else {
                result.items = {{"api-edge", std::nullopt, {}}, {"site", "Site", {}}};
                result.count = 2;
            }
            return result;
        };
    }
};

TEST(BrokerInventoryRules, ARefreshCachesWhatTheScopedReadsListAndASearchFindsIt) {
    InventoryRulesWorld world;
    auto broker = world.broker();
    const InventoryRefreshReport report =
        broker->refreshInventory(world.cloudflareConnectionID, false);
    // The plan: the zone binding's DNS list, then the account binding's script list; the
    // token verification reads an account and feeds nothing.
    ASSERT_EQ(report.operations.size(), 2u);
    EXPECT_EQ(report.operations[0],
              InventoryOperationOutcome("cloudflare.dns_record.list", world.zoneBindingID, 1, 3,
                                        std::nullopt, std::nullopt));
    EXPECT_EQ(report.operations[1],
              InventoryOperationOutcome("cloudflare.worker.script.list", world.accountBindingID, 2,
                                        2, std::nullopt, std::nullopt));
    EXPECT_EQ(report.recordCount, 3);
    EXPECT_FALSE(report.isTotalFailure());
    ASSERT_EQ(world.resources->calls().size(), 2u);
    EXPECT_EQ(world.resources->calls()[0].scope, CloudflareWorld::zone());

    const QuorvaneMetadata document = world.store->load();
    ASSERT_EQ(document.resources.size(), 3u);
    const ResourceRecord& record = document.resources[0];
    EXPECT_EQ(record.kind, ResourceKind::dnsRecord);
    EXPECT_EQ(record.name, "www.example.com");
    ASSERT_TRUE(record.parent);
    EXPECT_EQ(record.parent->display(), "Zone example.com");
    EXPECT_EQ(record.staleAfter, world.clock->now() + ResourceInventory::freshness);

    InventoryQuery query;
    query.text = "  ";
    query.provider = Provider::cloudflare;
    const InventoryPage page = broker->searchInventory(query);
    ASSERT_EQ(page.rows.size(), 3u);
    EXPECT_EQ(page.rows[0].boundEnvironmentIDs, std::vector<UUID>{world.environmentID});
    EXPECT_FALSE(page.rows[0].bindable);
    // Worker scripts of the account: named by their id where the provider gave no name,
    // and bindable as a Worker scope.
    EXPECT_EQ(page.rows[1].name, "api-edge");
    EXPECT_EQ(page.rows[1].parent, "Account Main account");
    EXPECT_TRUE(page.rows[1].bindable);
    EXPECT_EQ(page.rows[2].name, "Site");
    ASSERT_EQ(page.connections.size(), 1u);
    const InventoryConnectionStatus& status = page.connections[0];
    EXPECT_EQ(status.recordCount, 3);
    EXPECT_EQ(status.lastRefreshedAt, report.finishedAt);
    EXPECT_FALSE(status.needsRefresh());
    EXPECT_FALSE(page.refreshNeeded);
    EXPECT_EQ(page.message,
              "3 cached resources matching on Cloudflare. Values are never cached and never "
              "returned here. Binding a resource to an environment is approved by the owner in "
              "Quorvane.");

    // An hour later every row is stale and the page says a refresh is the owner's.
    world.clock->advance(ResourceInventory::freshness);
    query.environmentID = world.environmentID;
    const InventoryPage later = broker->searchInventory(query);
    EXPECT_EQ(later.staleCount, 3);
    EXPECT_TRUE(later.refreshNeeded);
    EXPECT_NE(later.message.find("3 rows are stale and may no longer match the provider. "
                                 "Refreshing is a human action"),
              std::string::npos)
        << later.message;
}

}  // namespace broker_inventory_rules_tests
}  // namespace quorvane
