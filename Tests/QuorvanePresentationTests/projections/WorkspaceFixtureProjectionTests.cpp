/*
 * Writes each of two fixture scenarios to a temporary directory, reads the metadata and the
 * receipt log back, and builds the page projections from the result. The expected numbers come
 * mainly from the counts the writer returns, so an entry lost in writing, reading or projecting
 * shows up as a mismatch. Other checks compare projections with the loaded document or with each
 * other. The writer and the time-dependent projections share one fixed clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"
#include "QuorvanePresentation/projections/ResourceInventoryProjections.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace workspace_fixture_tests {

using testing::FixtureWriter;

// Fixed rather than read from the system clock, so results that depend on age, such as the stale
// count, are the same on every run.
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

// Pairs what the writer reported with what was read back, held by value so that it outlives the
// directory it came from.
struct Loaded {
    testing::FixtureCounts counts;
    QuorvaneMetadata document;
    std::vector<ReceiptInvocation> open;
};

// Writing must come first, since both the store and the scanner read from the directory. That
// directory is local to this call, so all reading finishes before the return.
Loaded load(FixtureWriter::Scenario scenario) {
    testing::TemporaryDirectory directory;
    Loaded loaded;
    loaded.counts = FixtureWriter::write(scenario, directory.path(), kNow);
    loaded.document = MetadataStore(directory.path()).load();
    ReceiptLogScanner scanner;
    scanner.refresh(directory.path() / std::string(ReceiptStore::logFileName));
    for (const ReceiptInvocation& invocation : scanner.invocations()) {
        // Terminal invocations are dropped here, which is why the activity page's pending count
        // can be compared directly with the size of this list.
        if (!invocation.terminal()) {
            loaded.open.push_back(invocation);
        }
    }
    return loaded;
}

// The named documents the window starts from, read back through the store and the receipt
// log, answer every page's projection, and the answers add up to what was written.
TEST(WorkspaceFixtureProjections, EveryPageOfTheNamedDocumentsAnswers) {
    for (const auto scenario :
         {FixtureWriter::Scenario::workspace, FixtureWriter::Scenario::attention}) {
        const Loaded loaded = load(scenario);
        const QuorvaneMetadata& document = loaded.document;
        // Both scenarios run through the same assertions, so the trace tells which one a failure
        // belongs to.
        SCOPED_TRACE(scenario == FixtureWriter::Scenario::workspace ? "workspace" : "attention");

        const VaultLandingProjection vault(document);
        EXPECT_EQ(vault.rows().size(), loaded.counts.items);
        EXPECT_EQ(vault.vaults().size(), loaded.counts.vaults);
        std::size_t vaultLines = 0;
        std::size_t itemLines = 0;
        // The rail mixes kinds of line in one list, so vaults and items are tallied separately and
        // a line of another kind adds to neither.
        for (const VaultRailEntry& line : vault.railEntries()) {
            vaultLines += line.kind == VaultRailEntry::Kind::vault ? 1 : 0;
            itemLines += line.kind == VaultRailEntry::Kind::item ? 1 : 0;
        }
        EXPECT_EQ(vaultLines, loaded.counts.vaults);
        EXPECT_EQ(itemLines, loaded.counts.items);
        for (const VaultItemRow& row : vault.rows()) {
            EXPECT_FALSE(row.locationTitle().empty());
            // Compares two booleans, so it checks both directions: a row with one blocking
            // reference must not be deletable, and a row with none must be.
            EXPECT_EQ(row.blockingReferences().empty(), row.isDeletable()) << row.label();
            EXPECT_FALSE(row.primaryFieldName().empty());
        }
        EXPECT_FALSE(vault.metrics().empty());

        const ProjectsLandingProjection projects(document);
        EXPECT_EQ(projects.projects().size(), loaded.counts.projects);

        std::size_t environments = 0;
        std::size_t pending = 0;
        for (const Project& project : document.projects) {
            const auto dashboard =
                ProjectDashboardProjection::make(project.id, document, loaded.open, kNow);
            // Must be an ASSERT because the lines below dereference the dashboard. A failure
            // leaves the whole test, including any scenario still to run.
            ASSERT_TRUE(dashboard) << project.name;
            environments += dashboard->environments.size();
            pending += dashboard->pendingApprovals.size();
            EXPECT_FALSE(dashboard->metrics().empty()) << project.name;
            for (const EnvironmentDashboardCard& card : dashboard->environments) {
                EXPECT_LE(card.recentReceipts.size(),
                          static_cast<std::size_t>(
                              ProjectDashboardProjection::defaultRecentReceiptLimit));
                EXPECT_GE(card.receiptCount, static_cast<std::int64_t>(card.recentReceipts.size()));
                EXPECT_FALSE(card.sensitivityDetail().empty());
            }
        }
        // Summed over all projects, so an environment missing from its dashboard or shown under
        // two projects breaks the equality.
        EXPECT_EQ(environments, loaded.counts.environments);

        const ActivityProjection activity(document, loaded.open, kNow);
        EXPECT_EQ(activity.receipts.size(), document.audit.size());
        EXPECT_EQ(activity.pendingCount(), loaded.open.size());
        EXPECT_EQ(activity.activeGrants.size() + activity.endedGrants.size(),
                  document.grants.size());
        // An upper bound, as the same open invocation may be counted on several dashboards: 2 open
        // across 3 projects allows at most 6. With none open, no dashboard may show any.
        EXPECT_LE(pending, activity.pendingCount() * document.projects.size());
        // Receipts run newest first. Starting at 1 gives each entry a predecessor, equal times
        // pass, and a list of one or none compares nothing.
        for (std::size_t index = 1; index < activity.receipts.size(); ++index) {
            EXPECT_GE(*activity.receipts[index - 1].at, *activity.receipts[index].at);
        }

        EXPECT_EQ(ProvisioningProjection(document, kNow).openCount(),
                  activity.openProvisioningCount());
        const ResourcesModuleProjection resources(document, kNow, std::nullopt, std::nullopt,
                                                  std::nullopt, "");
        EXPECT_EQ(static_cast<std::size_t>(resources.totalMatching), loaded.counts.resources);
        EXPECT_EQ(resources.metrics().size(), 3u);
        for (const Environment& environment : document.environments) {
            const EnvironmentResourcesProjection card(document, environment.id, kNow);
            EXPECT_EQ(card.environmentName, environment.name);
            EXPECT_FALSE(card.summary().empty());
        }
        // Only this scenario has to yield stale resources; nothing is asserted about the stale
        // count of the other.
        if (scenario == FixtureWriter::Scenario::attention) {
            EXPECT_GT(resources.staleCount, 0);
        }
    }
}

}  // namespace workspace_fixture_tests
}  // namespace quorvane
