/*
 * Drives the broker through four jobs: narrowing a binding to one provider resource, refreshing
 * the cached inventory, searching that cache, and binding a cached row. A test builds a world,
 * sets what the owner answers and what the inventory returns, calls the broker, then compares the
 * stored document, approval sheets, audit events and receipts. Sheets are recorded in
 * world.approvals in the order they were asked, and an edit made inside the answer callback lands
 * while that sheet is open. Messages are mostly compared as whole strings, so changing a word in
 * the broker's texts breaks tests here. RefreshWorld and CachedWorld extend the Cloudflare fixture
 * with a refresh plan and a cached DNS record.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerResourceFixtures.hpp"

namespace quorvane {
namespace broker_resource_binding_tests {

using brokertest::CloudflareWorld;
using brokertest::fixedID;

// The label is filled in along with the repository because a scope with an empty label is refused
// as ill-formed, as the first case of the next test shows.
ProviderResourceScope repository(std::string name = "octo-org/site") {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::githubRepository;
    scope.repository = name;
    scope.label = name;
    return scope;
}

// Keeps log order, so back() on the result is the latest event. Filtering by name matters because
// one broker call can log two operations: binding a cached row logs both inventory.bind and
// provider.resource.bind.
std::vector<AuditEvent> eventsOf(const CloudflareWorld& world, const std::string& operation) {
    std::vector<AuditEvent> events;
    for (const auto& event : world.audit->events()) {
        if (event.operation == operation) {
            events.push_back(event);
        }
    }
    return events;
}

// --- Scope binding -----------------------------------------------------------------------------

TEST(BrokerResourceBindingTest, TheRequestIsCheckedBeforeTheDocumentIsRead) {
    // Each row pairs a request with the one error it must give. Some rows break two rules at once,
    // so the expected error also fixes the order of the checks.
    struct Case {
        std::string name;
        ProviderResourceScope scope;
        std::set<Operation> operations;
        QuorvaneError error;
    };
    // This scope lacks its label and is sent with an empty operation set. The expected error
    // speaks of the scope, so the scope check must come before the empty-set check.
    ProviderResourceScope unnamed = repository();
    unnamed.label.clear();
    // Well formed on purpose: the refusal in its row must come from the zone operation being
    // paired with an account scope, not from the scope itself.
    ProviderResourceScope account;
    account.kind = ProviderResourceScopeKind::cloudflareAccount;
    account.accountID = CloudflareWorld::accountID;
    account.label = "Main account";
    // The third row mixes a Cloudflare operation with a valid GitHub one: a single foreign
    // operation refuses the whole set. The fourth also names a Cloudflare operation on a GitHub
    // scope, yet expects the "not a provider resource operation" text, so that check comes before
    // the provider match.
    const std::vector<Case> cases = {
        {"ill-formed scope, before the empty set",
         unnamed,
         {},
         QuorvaneError::invalidInput("That resource scope is not a valid provider identifier.")},
        {"no operation",
         repository(),
         {},
         QuorvaneError::invalidInput("Name at least one operation to allow on this resource.")},
        {"an operation of another provider",
         repository(),
         {Operation::cloudflareDNSRecordCreate, Operation::githubListRepositories},
         QuorvaneError::invalidInput("cloudflare.dns_record.create does not belong to GitHub.")},
        {"a write that is no resource operation",
         repository(),
         {Operation::cloudflareWorkerSecretPut},
         QuorvaneError::invalidInput("cloudflare.worker.secret.put is not a provider resource "
                                     "operation.")},
        {"an operation of the wrong scope kind",
         account,
         {Operation::cloudflareDNSRecordList},
         QuorvaneError::invalidInput(
             "cloudflare.dns_record.list cannot run against a cloudflare.account scope.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudflareWorld world;
        auto broker = world.broker();
        EXPECT_EQ(testing::errorOf([&] {
                      // world.bindingID is the GitHub binding, so the account row would also fail
                      // on the binding's provider. It must report the operation error instead,
                      // which shows that the request is judged before the binding is looked up.
                      broker->bindProviderResource(world.bindingID, c.scope, c.operations);
                  }),
                  c.error);
        // A malformed request never reaches the owner: no sheet was raised.
        EXPECT_TRUE(world.approvals.empty());
    }
    CloudflareWorld world;
    auto broker = world.broker();
    EXPECT_EQ(
        testing::errorOf([&] {
            // The request is now well formed, so the refusal comes from the lookup. An unknown id
            // and a binding of another provider give the same message.
            broker->bindProviderResource(UUID::random(), repository(),
                                         {Operation::githubListRepositories});
        }),
        QuorvaneError::invalidInput("That binding no longer exists, or it is not for GitHub."));
    // A GitHub scope on the Cloudflare connection's binding.
    EXPECT_EQ(
        testing::errorOf([&] {
            broker->bindProviderResource(world.zoneBindingID, repository(),
                                         {Operation::githubListRepositories});
        }),
        QuorvaneError::invalidInput("That binding no longer exists, or it is not for GitHub."));
}

// Binds the same GitHub binding three times and reads the three sheets. The sentences about kept
// operations and about moving the scope appear only when they apply, so the later binds vary one
// condition at a time.
TEST(BrokerResourceBindingTest, TheSheetNamesTheObjectTheOperationsAndWhatChanges) {
    CloudflareWorld world;
    auto broker = world.broker();
    const Binding written = broker->bindProviderResource(
        world.bindingID, repository(),
        {Operation::githubListRepositories, Operation::githubActionsSecretPut});
    EXPECT_EQ(written.resourceScope, repository());
    // Binding adds to what is already allowed and removes nothing: the binding started with the
    // rate limit read, the request named two more, and the result holds three.
    EXPECT_EQ(written.allowedOperations,
              (std::set<Operation>{Operation::githubRateLimit, Operation::githubListRepositories,
                                   Operation::githubActionsSecretPut}));
    // The GitHub binding sits at index 0 because the Cloudflare one is appended after it. The
    // returned value must equal what was stored.
    EXPECT_EQ(world.store->load().bindings[0], written);
    ASSERT_EQ(world.approvals.size(), 1u);
    const ApprovalDetails& sheet = world.approvals[0];
    EXPECT_EQ(sheet.operation, "provider.resource.bind");
    EXPECT_EQ(sheet.provider, "GitHub");
    EXPECT_EQ(sheet.connection, "octo-org");
    // Taken from the scope rather than typed out, so the texts below pin the wording around the
    // target and not the way a target is rendered.
    const std::string target = repository().sheetTarget();
    // Requested operations appear in name order, not in the order of the request. The rate limit
    // read was not requested, so it is listed as kept, and only the secret write is repeated in
    // the sentence about changing provider state.
    EXPECT_EQ(sheet.reason,
              "Bind " + target +
                  " to this environment and allow github.actions.secret.put, "
                  "github.list_repositories on it. It keeps github.rate_limit, now on this scope. "
                  "This binding will be able to change provider state: github.actions.secret.put. "
                  "Every delete and every production-affecting change still asks for approval "
                  "and names the exact resource id. Provider evidence: octocat. Local connection "
                  "labels are not identity.");
    const auto events = eventsOf(world, "provider.resource.bind");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].decision, AuditDecision::executed);
    // The audit text names just the two requested operations; the kept rate limit read is left
    // out.
    EXPECT_EQ(events[0].result, "Bound " + target +
                                    " and allowed github.actions.secret.put, "
                                    "github.list_repositories.");
    EXPECT_EQ(events[0].connectionID, world.connectionID);
    EXPECT_TRUE(world.receipts->lines().empty()) << "a bind writes no receipt";

    // Moving it to another repository says so; re-binding reads only.
    broker->bindProviderResource(world.bindingID, repository("octo-org/docs"),
                                 {Operation::githubListRepositories});
    // This request asks for listing alone, but the binding still holds the secret write from the
    // first bind. The sheet therefore has to tell the owner that earlier permissions now reach the
    // new repository.
    EXPECT_NE(world.approvals[1].reason.find(" This moves the binding off " + target +
                                             "; what it already allows moves with it."),
              std::string::npos);
    broker->bindProviderResource(world.bindingID, repository("octo-org/docs"),
                                 {Operation::githubListRepositories, Operation::githubRateLimit,
                                  Operation::githubActionsSecretPut});
    // The binding already points at octo-org/docs, so nothing moves and the sentence about moving
    // must be absent.
    EXPECT_EQ(world.approvals[2].reason.find("moves the binding off"), std::string::npos);
    // The request names all three operations the binding holds, which leaves none to report as
    // merely kept.
    EXPECT_EQ(world.approvals[2].reason.find(" It keeps "), std::string::npos);
}

// The document can change between showing a sheet and writing the result. After approval the
// broker has to compare the binding with what the sheet described, and refuse when the approved
// text no longer covers the outcome.
TEST(BrokerResourceBindingTest, DeclinesAndChangesWhileTheSheetIsOpen) {
    {
        CloudflareWorld world;
        world.answer = [](const ApprovalDetails&) { return false; };
        const Binding before = world.store->load().bindings[0];
        auto broker = world.broker();
        EXPECT_EQ(testing::errorOf([&] {
                      broker->bindProviderResource(world.bindingID, repository(),
                                                   {Operation::githubListRepositories});
                  }),
                  QuorvaneError::approvalDenied());
        // Compares the whole binding, so a decline may not leave a partial write such as a scope
        // without its operations.
        EXPECT_EQ(world.store->load().bindings[0], before);
        const auto events = eventsOf(world, "provider.resource.bind");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].result,
                  "The owner declined binding " + repository().sheetTarget() + ".");
    }
    // meanwhile is the edit made by someone else while the sheet is open; written says whether the
    // approved bind may still go through.
    struct Case {
        std::string name;
        std::function<void(Binding&)> meanwhile;
        bool written;
    };
    // Adding the requested list operation meanwhile leads to the same final set, the rate limit
    // read plus listing, so the approval still fits. Adding the secret name list would bind an
    // operation the sheet never mentioned, and a new environment would change where the approval
    // applies; both are refused.
    const std::vector<Case> cases = {
        {"an unrequested operation added",
         [](Binding& binding) {
             binding.allowedOperations.insert(Operation::githubActionsSecretNameList);
         },
         false},
        {"a requested operation added",
         [](Binding& binding) {
             binding.allowedOperations.insert(Operation::githubListRepositories);
         },
         true},
        {"moved to another environment",
         [](Binding& binding) { binding.environmentID = UUID::random(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudflareWorld world;
        // Runs inside the approval call, after the sheet was composed and before the broker
        // writes. That places the edit exactly in the window under test.
        world.answer = [&](const ApprovalDetails&) {
            world.changeWorld(
                [&](QuorvaneMetadata& document) { c.meanwhile(document.bindings[0]); });
            return true;
        };
        // Set for every row, but it matters for the accepted one: the bind must succeed and be
        // stored even though its audit event cannot be.
        world.audit->failing = true;
        auto broker = world.broker();
        const auto error = testing::optionalErrorOf([&] {
            broker->bindProviderResource(world.bindingID, repository(),
                                         {Operation::githubListRepositories});
        });
        if (c.written) {
            EXPECT_FALSE(error) << "a failing audit store changes nothing";
            EXPECT_EQ(world.store->load().bindings[0].resourceScope, repository());
        } else {
            EXPECT_EQ(error, QuorvaneError::policyDenied(
                                 "The binding changed while the approval was open."));
            // The GitHub binding starts without a scope, so an empty scope here means the refused
            // bind wrote nothing.
            EXPECT_FALSE(world.store->load().bindings[0].resourceScope);
        }
    }
}

// --- Inventory refresh --------------------------------------------------------------------------

// The world's zone binding also allows the token's own verification read, a table read
// for the inventory; the plan lists the zone's records twice and verifies once.
struct RefreshWorld : CloudflareWorld {
    // Prepares a plan of three reads and the answers for both read paths. Results of resource
    // operations come from the resources fake, the token check comes from the plain executor, and
    // the inventory's records function turns either into cached rows.
    RefreshWorld() {
        changeWorld([&](QuorvaneMetadata& document) {
            zoneBinding(document).allowedOperations.insert(Operation::cloudflareVerifyToken);
        });
        const InventoryRefreshStep list{projectID,
                                        environmentID,
                                        zoneBindingID,
                                        Operation::cloudflareDNSRecordList,
                                        ResourceKind::dnsRecord,
                                        zone()};
        const InventoryRefreshStep verify{projectID,
                                          environmentID,
                                          zoneBindingID,
                                          Operation::cloudflareVerifyToken,
                                          ResourceKind::account,
                                          std::nullopt};
        // Later tests rely on this order: index 1 is the token check, and its approval sheet is
        // the second one asked.
        inventory->steps = {list, verify, list};
        // Given with the Worker list first, while the refusal message names the DNS list first, so
        // the broker has to order the names itself.
        inventory->supported = {Operation::cloudflareWorkerScriptList,
                                Operation::cloudflareDNSRecordList};
        // One function serves both read paths and tells them apart by the operation. A DNS read
        // yields rec-www each time, so running the list step twice returns the same provider id
        // twice; any other read yields acct-1.
        inventory->records = [](Operation operation, const UUID& connection, Date at) {
            const bool dns = operation == Operation::cloudflareDNSRecordList;
            InventoryReadRecords read;
            read.records.push_back(*ResourceRecord::make(
                connection, Provider::cloudflare,
                dns ? ResourceKind::dnsRecord : ResourceKind::account, dns ? "www" : "Main account",
                dns ? "rec-www" : "acct-1", std::nullopt, std::nullopt, {}, at,
                at + ResourceInventory::freshness));
            read.reportedCount = 1;
            return read;
        };
        resources->script = [](Operation operation, const ProviderResourceScope&,
                               const ResourceMutationArguments&) {
            return brokertest::resourceResult(operation, "Listed 1 DNS record.");
        };
        executor->script = [](Operation, const ProviderConnectionContext&, const VaultSecret&) {
            // This field makes the inventory report partial coverage. The DNS reads do not carry
            // it, so only the token check is marked as a first page.
            return ActionResult{"Token verified.", {{"inventory_scope", "first_page"}}};
        };
    }

    // A record cached by an earlier run, of a kind no read refreshes here.
    void cacheEarlier(ResourceKind kind, const std::string& providerID) {
        changeWorld([&](QuorvaneMetadata& document) {
            // Observed two hours ago and stale for one hour. When such a row survives a run, being
            // out of date was not a reason to drop it.
            document.resources.push_back(*ResourceRecord::make(
                cloudflareConnectionID, Provider::cloudflare, kind, std::nullopt, providerID,
                std::nullopt, std::nullopt, {}, clock->now() - std::chrono::hours(2),
                clock->now() - std::chrono::hours(1)));
        });
    }
};

// Walks through the refusals that come before any read is made. None may leave a receipt or a
// stored refresh, since the run never began.
TEST(BrokerInventoryTest, RefreshRefusalsWriteNothing) {
    {
        RefreshWorld world;
        // Must happen before broker() is called, because the pointer is copied into the broker's
        // collaborators at that point.
        world.inventory = nullptr;
        auto broker = world.broker();
        EXPECT_EQ(testing::errorOf(
                      [&] { broker->refreshInventory(world.cloudflareConnectionID, false); }),
                  QuorvaneError::unsupported(
                      "This Quorvane composition cannot refresh the resources inventory."));
    }
    RefreshWorld world;
    auto broker = world.broker();
    EXPECT_EQ(testing::errorOf([&] { broker->refreshInventory(UUID::random(), false); }),
              QuorvaneError::invalidInput("That connection no longer exists."));
    // Works on the broker already built, since it shares this inventory object. With no step to
    // run, the refusal names the operations that would make a refresh possible.
    world.inventory->steps.clear();
    EXPECT_EQ(
        testing::errorOf([&] { broker->refreshInventory(world.cloudflareConnectionID, false); }),
        QuorvaneError::policyDenied(
            "No binding allows a read that would list Cloudflare resources. Bind one of "
            "cloudflare.dns_record.list, cloudflare.worker.script.list to a project "
            "environment first."));
    // Index 1 is the Cloudflare connection. The step list is still empty here, so getting the
    // verification message shows that the connection's state is checked before the plan.
    world.changeWorld([](QuorvaneMetadata& document) {
        document.connections[1].state = ConnectionState::failed;
    });
    EXPECT_EQ(
        testing::errorOf([&] { broker->refreshInventory(world.cloudflareConnectionID, false); }),
        QuorvaneError::policyDenied(
            "Verify this Cloudflare connection in Services before refreshing its resources."));
    EXPECT_TRUE(world.receipts->lines().empty());
    EXPECT_TRUE(world.store->load().inventoryRefreshes.empty());
}

// One declined read must not stop the run. The reads before and after it still count, the failure
// is reported on its own step, and rows of the kind it would have refreshed stay cached.
TEST(BrokerInventoryTest, AFailedReadIsNotedAndTheRunGoesOn) {
    RefreshWorld world;
    world.cacheEarlier(ResourceKind::workerScript, "old-script");
    int sheets = 0;
    // Counts sheets and declines just the second: the values are 1, 2, 3, so the answers are yes,
    // no, yes. The second sheet belongs to the token check.
    world.answer = [&](const ApprovalDetails&) { return ++sheets != 2; };
    auto broker = world.broker();
    const InventoryRefreshReport report =
        broker->refreshInventory(world.cloudflareConnectionID, false);
    ASSERT_EQ(report.operations.size(), 3u);
    // The two ones are the single record read and the reported count of one; the empty optionals
    // mean there was neither a failure nor a coverage mark.
    EXPECT_EQ(report.operations[0],
              InventoryOperationOutcome("cloudflare.dns_record.list", world.zoneBindingID, 1, 1,
                                        std::nullopt, std::nullopt));
    EXPECT_EQ(report.operations[1].recordCount, 0);
    EXPECT_EQ(report.operations[1].failure, "The action was not approved.");
    EXPECT_FALSE(report.operations[2].failure);
    // The second DNS read adds the same record again; the cache keeps one of it.
    EXPECT_EQ(report.recordCount, 2);
    // Steps 1 and 3 succeeded, hence 2 of 3. The two resources are rec-www and the older
    // old-script row, which no read replaced; acct-1 is missing because its read was declined.
    EXPECT_EQ(report.summary,
              "Refreshed Cloudflare: 2 resources from 2 of 3 reads; 1 failed and its earlier "
              "rows were kept.");
    EXPECT_EQ(report.provider, "cloudflare");
    EXPECT_EQ(report.connectionLabel, "Cloudflare main");

    const auto lines = world.receipts->lines();
    // Receipts of other operations are left out, so that the count below covers the run itself.
    std::vector<DurableReceipt> own;
    for (const auto& line : lines) {
        if (line.operation == "inventory.refresh") {
            own.push_back(line);
        }
    }
    // A run writes one receipt before the reads and one at the end, so an interrupted run still
    // leaves a trace that it began.
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].result, "Refreshing 3 Cloudflare reads for the resources inventory.");
    EXPECT_EQ(own[1].decision, AuditDecision::executed);
    // The shared correlation id is what ties the closing receipt to the opening one.
    EXPECT_EQ(own[1].correlationID, own[0].correlationID);
    // A refresh belongs to a connection, which may serve several projects, so the receipt names
    // none.
    EXPECT_FALSE(own[1].projectID);

    const QuorvaneMetadata document = world.store->load();
    ASSERT_EQ(document.inventoryRefreshes.size(), 1u);
    // The stored entry must be closed by the end of the run and carry the same step outcomes as
    // the returned report.
    EXPECT_FALSE(document.inventoryRefreshes[0].isInFlight());
    EXPECT_EQ(document.inventoryRefreshes[0].operations, report.operations);
    std::set<std::string> cached;
    for (const auto& row : document.resources) {
        cached.insert(row.providerResourceID);
    }
    EXPECT_EQ(cached, (std::set<std::string>{"old-script", "rec-www"}))
        << "the failed read's kind keeps its earlier rows";
}

// Covers both ends of the summary: a run where every read succeeds but one saw just a first page,
// and a run where every read is declined.
TEST(BrokerInventoryTest, AFirstPageReadIsMarkedAndEveryFailureFailsTheRun) {
    {
        RefreshWorld world;
        auto broker = world.broker();
        const InventoryRefreshReport report =
            broker->refreshInventory(world.cloudflareConnectionID, false);
        EXPECT_EQ(report.operations[1].firstPageOnly, true);
        EXPECT_EQ(report.summary,
                  "Refreshed Cloudflare: 2 resources from 3 reads. Inventory covers the first "
                  "page only; additional resources may exist.");
    }
    RefreshWorld world;
    // Here the cached row is of a kind that the plan does read. Since both DNS reads are declined,
    // nothing may replace it.
    world.cacheEarlier(ResourceKind::dnsRecord, "kept-dns");
    world.answer = [](const ApprovalDetails&) { return false; };
    auto broker = world.broker();
    const InventoryRefreshReport report =
        broker->refreshInventory(world.cloudflareConnectionID, false);
    // Total failure is reported through the summary and the decision, not by throwing: the call
    // still returns a report.
    EXPECT_EQ(report.summary,
              "Cloudflare refresh failed: all 3 reads failed. The 1 resource already cached was "
              "kept.");
    EXPECT_EQ(world.receipts->lines().back().decision, AuditDecision::failed);
    const auto events = eventsOf(world, "inventory.refresh");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].decision, AuditDecision::failed);
    EXPECT_EQ(events[0].connectionID, world.cloudflareConnectionID);
}

// Repeated refreshes of a connection are held back for sixty seconds. The check uses the world's
// clock, so the test moves time by hand instead of sleeping.
TEST(BrokerInventoryTest, ARefreshWaitsAMinuteUnlessForced) {
    struct Case {
        std::chrono::milliseconds since;
        std::optional<std::string> refusal;
    };
    const std::string refused = "Cloudflare resources were refreshed less than 60 seconds ago. ";
    // The remaining wait is rounded up: 60000 - 59200 leaves 800 ms, shown as 1 second, and 60000
    // - 10000 leaves 50 seconds. Rounding down would tell the caller to retry in 0 seconds. At
    // exactly 60000 ms the refresh is allowed again.
    const Case cases[] = {
        {std::chrono::milliseconds(59200),
         refused + "Try again in 1 seconds, or refresh again deliberately."},
        {std::chrono::milliseconds(10000),
         refused + "Try again in 50 seconds, or refresh again deliberately."},
        {std::chrono::milliseconds(60000), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since.count());
        RefreshWorld world;
        // One step is enough to start the waiting time, so the plan is cut to the first DNS read.
        world.inventory->steps.resize(1);
        auto broker = world.broker();
        broker->refreshInventory(world.cloudflareConnectionID, false);
        // Both snapshots are taken after the first refresh, so they contain its traces and would
        // show anything the refused second call added.
        const auto receiptsBefore = world.receipts->lines().size();
        const QuorvaneMetadata before = world.store->load();
        world.clock->advance(c.since);
        const auto error = testing::optionalErrorOf(
            [&] { broker->refreshInventory(world.cloudflareConnectionID, false); });
        if (c.refusal) {
            EXPECT_EQ(error, QuorvaneError::policyDenied(*c.refusal));
            EXPECT_EQ(world.receipts->lines().size(), receiptsBefore);
            EXPECT_EQ(world.store->load(), before);
            // The clock has not moved since the refusal, so the force flag alone is what lets this
            // call through.
            EXPECT_NO_THROW(broker->refreshInventory(world.cloudflareConnectionID, true))
                << "a deliberate refresh runs";
        } else {
            EXPECT_FALSE(error);
        }
    }
}

// --- Inventory search ---------------------------------------------------------------------------

InventoryRow row(std::string title) {
    // The random id keeps two rows with the same title distinct, so comparing pages checks that
    // these very rows came back.
    InventoryRow result;
    result.id = UUID::random();
    result.providerTitle = std::move(title);
    result.name = "www";
    return result;
}

// The query is validated first, then the matches are counted, then the owner is asked with those
// counts, and rows are returned only after a yes. Declining gives an error and an audit event but
// no page.
TEST(BrokerInventoryTest, ASearchIsAnsweredOnlyAfterTheOwnerAgrees) {
    {
        CloudflareWorld world;
        auto broker = world.broker();
        InventoryQuery query;
        // Zero is refused by the inventory's validation, before a sheet is raised or an event is
        // logged.
        query.limit = 0;
        EXPECT_EQ(testing::errorOf([&] { broker->searchInventory(query); }).kind(),
                  QuorvaneError::Kind::invalidInput);
        EXPECT_TRUE(world.approvals.empty());
        EXPECT_TRUE(world.audit->events().empty());

        // Nothing cached: the sheet still asks.
        EXPECT_EQ(broker->searchInventory(InventoryQuery{}), InventoryPage{});
        ASSERT_EQ(world.approvals.size(), 1u);
        const ApprovalDetails& sheet = world.approvals[0];
        // With no rows there is no provider title to show, so the product's own name is used.
        // Project, environment and connection are fixed phrases because the search reads local
        // data and uses no credential.
        EXPECT_EQ(sheet.provider, "Quorvane");
        EXPECT_EQ(sheet.project, "Local metadata");
        EXPECT_EQ(sheet.environment, "No environment");
        EXPECT_EQ(sheet.connection, "No credential");
        EXPECT_EQ(sheet.operation, "inventory.search");
        EXPECT_EQ(sheet.reason,
                  "An MCP client asked to list cached provider resources \u2014 every cached "
                  "resource. 0 resources match and 0 would be returned as names, provider "
                  "identifiers and documented attributes. No credential value is cached, and none "
                  "is returned. No provider is contacted by this request.");
    }
    CloudflareWorld world;
    // Vercel appears twice and before Cloudflare. The sheet is expected to read "Cloudflare,
    // Vercel", so titles are made unique and sorted.
    world.inventory->page.rows = {row("Vercel"), row("Cloudflare"), row("Vercel")};
    // Larger than the three rows on the page, so the text "3 of 7" can show that returned and
    // matching counts are kept apart.
    world.inventory->page.totalMatching = 7;
    auto broker = world.broker();
    InventoryQuery query;
    query.text = "www";
    query.limit = 3;
    EXPECT_EQ(broker->searchInventory(query), world.inventory->page);
    EXPECT_EQ(world.approvals[0].provider, "Cloudflare, Vercel");
    const auto events = eventsOf(world, "inventory.search");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].result, "Disclosed 3 of 7 cached resource rows \u2014 matching \"www\".");
    EXPECT_FALSE(events[0].projectID);

    world.answer = [](const ApprovalDetails&) { return false; };
    EXPECT_EQ(testing::errorOf([&] { broker->searchInventory(query); }),
              QuorvaneError::approvalDenied());
    EXPECT_EQ(eventsOf(world, "inventory.search").back().result,
              "The owner declined disclosing the resources inventory.");
    // Neither an answered nor a declined search writes a receipt; its record is the audit event
    // alone.
    EXPECT_TRUE(world.receipts->lines().empty());
}

// --- Binding a cached resource ------------------------------------------------------------------

struct CachedWorld : CloudflareWorld {
    // Known only once the constructor has created the record; tests use it to name the cached row.
    UUID recordID;

    // Caches one DNS record and narrows the zone binding to a known start. By default the record
    // has a zone as its parent; passing nullopt removes the parent, which changes the advice in
    // the refusal text.
    explicit CachedWorld(std::optional<ResourceParent> parent = ResourceParent{
                             ResourceParent::Kind::zone, CloudflareWorld::zoneID, "example.com"}) {
        changeWorld([&](QuorvaneMetadata& document) {
            const ResourceRecord record = *ResourceRecord::make(
                cloudflareConnectionID, Provider::cloudflare, ResourceKind::dnsRecord, "www",
                recordIDText, parent, std::nullopt, {}, clock->now(),
                clock->now() + std::chrono::hours(1));
            recordID = record.id;
            document.resources.push_back(record);
            // The zone binding starts unscoped and reading only.
            zoneBinding(document).resourceScope.reset();
            zoneBinding(document).allowedOperations = {Operation::cloudflareDNSRecordList};
        });
        // The scope the inventory offers for the cached row. Resetting it makes the row one that
        // no binding can be scoped to.
        inventory->recordScope = zone();
        // The binding already allows listing, so of these two defaults just the create operation
        // is new. That splits the outcome into one added and one already allowed operation.
        inventory->defaults = {Operation::cloudflareDNSRecordList,
                               Operation::cloudflareDNSRecordCreate};
    }

    static constexpr const char* recordIDText = "rec-www";

    UUID addZoneBinding(const UUID& id, std::optional<ProviderResourceScope> scope) {
        changeWorld([&](QuorvaneMetadata& document) {
            // A copy, so the new id and scope leave the existing zone binding alone. It keeps that
            // binding's environment and connection, which makes both of them candidates for the
            // same cached row.
            Binding binding = zoneBinding(document);
            binding.id = id;
            binding.resourceScope = std::move(scope);
            document.bindings.push_back(binding);
        });
        return id;
    }
};

// Each block removes one thing the bind depends on: the record, the environment, a scope for the
// record, a binding for its connection, or the default operations.
TEST(BrokerInventoryTest, BindingACachedResourceRefusals) {
    {
        CachedWorld world;
        auto broker = world.broker();
        EXPECT_EQ(testing::errorOf(
                      [&] { broker->bindInventoryResource(UUID::random(), world.environmentID); }),
                  QuorvaneError::invalidInput("That resource is not in the inventory. Refresh the "
                                              "provider's resources and try again."));
        EXPECT_EQ(testing::errorOf(
                      [&] { broker->bindInventoryResource(world.recordID, UUID::random()); }),
                  QuorvaneError::invalidInput("That environment no longer exists."));
        // The record has a zone as parent, so the refusal can point at the zone as the thing to
        // bind. The next block has no parent and gets the general word "container".
        world.inventory->recordScope.reset();
        EXPECT_EQ(
            testing::errorOf(
                [&] { broker->bindInventoryResource(world.recordID, world.environmentID); }),
            QuorvaneError::invalidInput("A dns record is not something a binding can be scoped "
                                        "to. Bind the zone it lives in, and act on it through "
                                        "that binding."));
    }
    {
        CachedWorld world(std::nullopt);
        world.inventory->recordScope.reset();
        auto broker = world.broker();
        EXPECT_EQ(
            testing::errorOf(
                [&] { broker->bindInventoryResource(world.recordID, world.environmentID); }),
            QuorvaneError::invalidInput("A dns record is not something a binding can be scoped "
                                        "to. Bind the container it lives in, and act on it "
                                        "through that binding."));
    }
    {
        CachedWorld world;
        // Removes the Cloudflare binding but keeps the connection and the cached record, so the
        // advice is to bind that connection rather than to refresh.
        world.changeWorld([&](QuorvaneMetadata& document) {
            std::erase_if(document.bindings, [&](const Binding& binding) {
                return binding.id == world.zoneBindingID;
            });
        });
        auto broker = world.broker();
        EXPECT_EQ(
            testing::errorOf(
                [&] { broker->bindInventoryResource(world.recordID, world.environmentID); }),
            QuorvaneError::invalidInput("Website / Production has no binding for the Cloudflare "
                                        "connection this resource came from. Bind that "
                                        "connection to this environment first."));
    }
    {
        CachedWorld world;
        // The scope is valid here, but no operation would be allowed on it. The broker refuses
        // before asking the owner to approve an empty grant.
        world.inventory->defaults.clear();
        auto broker = world.broker();
        EXPECT_EQ(testing::errorOf(
                      [&] { broker->bindInventoryResource(world.recordID, world.environmentID); }),
                  QuorvaneError::invalidInput(
                      "This build has no operation that runs against a cloudflare.zone scope."));
        EXPECT_TRUE(world.approvals.empty());
    }
}

// Candidates are tried in order: a binding already on this scope, then an unscoped one, then one
// scoped elsewhere, with the lowest id deciding between equals. Taking the unscoped one first
// avoids redirecting permissions that serve another zone.
TEST(BrokerInventoryTest, BindingACachedResourceChoosesTheBindingAndSaysWhatChanged) {
    ProviderResourceScope other = CloudflareWorld::zone();
    other.zoneID = "ffffffffffffffffffffffffffffffff";
    other.label = "other.example";
    {
        // An unscoped binding is preferred over one scoped elsewhere.
        CachedWorld world;
        // This id is lower than the zone binding's, so it would win if ids were compared first.
        // The unscoped binding must be chosen all the same.
        world.addZoneBinding(*UUID::parse("00000000-0000-4000-8000-000000000001"), other);
        auto broker = world.broker();
        const InventoryBindOutcome outcome =
            broker->bindInventoryResource(world.recordID, world.environmentID);
        EXPECT_EQ(outcome.bindingID, world.zoneBindingID);
        EXPECT_FALSE(outcome.replacedScope);
        EXPECT_EQ(outcome.scopeKind, "cloudflare.zone");
        EXPECT_EQ(outcome.scopeLabel, "example.com");
        EXPECT_EQ(outcome.addedOperations,
                  std::vector<std::string>{"cloudflare.dns_record.create"});
        EXPECT_EQ(outcome.alreadyAllowedOperations,
                  std::vector<std::string>{"cloudflare.dns_record.list"});
        EXPECT_EQ(outcome.summary,
                  "Bound zone example.com to Website / Production. It now also "
                  "allows cloudflare.dns_record.create.");
        const auto events = eventsOf(world, "inventory.bind");
        ASSERT_EQ(events.size(), 1u);
        // The caller and the audit log receive the same sentence.
        EXPECT_EQ(events[0].result, outcome.summary);
        // The bind goes through the ordinary resource bind, which raises the sheet and logs its
        // own event beside inventory.bind.
        EXPECT_EQ(eventsOf(world, "provider.resource.bind").size(), 1u);

        // Bound again: the same binding, already allowing everything.
        const InventoryBindOutcome again =
            broker->bindInventoryResource(world.recordID, world.environmentID);
        // The zone binding is now scoped to this zone, so it is picked as an exact match, not as
        // an unscoped one.
        EXPECT_EQ(again.bindingID, world.zoneBindingID);
        EXPECT_EQ(again.summary,
                  "Bound zone example.com to Website / Production. The binding "
                  "already allowed cloudflare.dns_record.create, "
                  "cloudflare.dns_record.list.");
    }
    {
        // Both scoped elsewhere: the lowest id text wins and its scope is replaced.
        CachedWorld world;
        // Gives the world's own binding the same foreign scope, so neither candidate is unscoped
        // and the id is all that separates them.
        world.changeWorld(
            [&](QuorvaneMetadata& document) { world.zoneBinding(document).resourceScope = other; });
        const UUID lowest =
            world.addZoneBinding(*UUID::parse("00000000-0000-4000-8000-000000000001"), other);
        auto broker = world.broker();
        const InventoryBindOutcome outcome =
            broker->bindInventoryResource(world.recordID, world.environmentID);
        EXPECT_EQ(outcome.bindingID, lowest);
        // An overwritten scope is returned and repeated in the summary, because the permissions on
        // the old zone are lost by this choice.
        EXPECT_EQ(outcome.replacedScope, other.sheetTarget());
        EXPECT_NE(outcome.summary.find(" It was previously scoped to " + other.sheetTarget() +
                                       "; that scope was replaced."),
                  std::string::npos);
    }
    {
        // The nested sheet declined: no inventory.bind event.
        CachedWorld world;
        world.answer = [](const ApprovalDetails&) { return false; };
        auto broker = world.broker();
        // The denial of the inner bind passes through unchanged, and inventory.bind is logged only
        // after that bind has succeeded.
        EXPECT_EQ(testing::errorOf(
                      [&] { broker->bindInventoryResource(world.recordID, world.environmentID); }),
                  QuorvaneError::approvalDenied());
        EXPECT_TRUE(eventsOf(world, "inventory.bind").empty());
    }
}

}  // namespace broker_resource_binding_tests
}  // namespace quorvane
