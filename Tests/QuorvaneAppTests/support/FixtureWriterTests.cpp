/*
 * Writes fixture directories for named scenarios, then reads them back through the stores the core
 * itself provides, so that what the writer reports, what was stored and the expected numbers have
 * to agree. Each test works in temporary directories of its own and passes a fixed moment instead
 * of the clock, which lets dates be compared exactly. Tests that look at receipts go through
 * `load`, which opens both stores on one directory; the others read the metadata document alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/inventory/InventoryRecords.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::testing {
namespace {

using Scenario = FixtureWriter::Scenario;
using namespace std::chrono_literals;

// A fixed moment at whole seconds, as the document stores dates.
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

struct Loaded {
    QuorvaneMetadata document;
    std::vector<ReceiptInvocation> invocations;
    ReceiptRecovery recovery;
};

// The braced list is evaluated left to right: the document is loaded, then the receipts are
// recovered. The invocations start empty and are read only once recovery has run.
Loaded load(const std::filesystem::path& directory) {
    MetadataStore store(directory);
    ReceiptStore receipts(directory);
    Loaded loaded{store.load(), {}, receipts.recover()};
    loaded.invocations = receipts.invocations();
    return loaded;
}

TEST(FixtureWriter, EachScenarioLoadsThroughTheStoresWithTheCountsItWrote) {
    struct Case {
        Scenario scenario;
        std::size_t items;
        std::size_t receipts;
    };
    for (const Case& row : {Case{Scenario::fresh, 0, 0}, Case{Scenario::workspace, 9, 12},
                            Case{Scenario::attention, 9, 12},
                            Case{Scenario::crowded, 10'000, 2'000}}) {
        // The rows share the assertions below, so a failure names its scenario by number.
        SCOPED_TRACE(static_cast<int>(row.scenario));
        TemporaryDirectory directory;
        // Only the write is timed, not the load. The time is printed and never asserted, so a slow
        // machine cannot fail the test.
        const auto started = std::chrono::steady_clock::now();
        const FixtureCounts counts = FixtureWriter::write(row.scenario, directory.path(), kNow);
        const auto took = std::chrono::steady_clock::now() - started;
        if (row.scenario == Scenario::crowded) {
            std::printf("crowded fixture written in %lld ms\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        }
        const Loaded loaded = load(directory.path());
        const QuorvaneMetadata& document = loaded.document;

        // Items and receipts are checked against the table as well as against what was loaded: a
        // writer that stored and reported the same wrong number would otherwise pass. The other
        // kinds have only the reported count to match.
        EXPECT_EQ(counts.items, row.items);
        EXPECT_EQ(counts.receipts, row.receipts);
        EXPECT_EQ(document.vaultItems.size(), counts.items);
        EXPECT_EQ(document.vaults.size(), counts.vaults);
        EXPECT_EQ(document.folders.size(), counts.folders);
        EXPECT_EQ(document.projects.size(), counts.projects);
        EXPECT_EQ(document.environments.size(), counts.environments);
        EXPECT_EQ(document.connections.size(), counts.connections);
        EXPECT_EQ(document.bindings.size(), counts.bindings);
        EXPECT_EQ(document.audit.size(), counts.auditEvents);
        EXPECT_EQ(document.enrolledClients.size(), counts.enrolledClients);
        EXPECT_EQ(document.resources.size(), counts.resources);
        EXPECT_EQ(loaded.invocations.size(), counts.receipts);
        // Every line of the log was read as a receipt: none torn, none dropped.
        EXPECT_TRUE(loaded.recovery.isClean());
        EXPECT_EQ(loaded.recovery.records, static_cast<std::int64_t>(counts.receipts));
        // Nothing the load-time repairs would change: the store reads what was written.
        EXPECT_EQ(QuorvaneMetadata::withRepairs(document, kNow), document);

        if (row.scenario == Scenario::crowded) {
            // Spread over both vaults' top levels and every folder. Loading the crowded
            // document costs seconds under the sanitizers, so it is checked here, once.
            std::map<std::pair<UUID, std::optional<UUID>>, std::size_t> places;
            for (const VaultItem& item : document.vaultItems) {
                // An item without a folder is counted under its vault's top level, where the
                // second half of the key is empty.
                ++places[{item.vaultID, item.folderID}];
            }
            // An empty folder or top level makes no entry and leaves the map short; an item whose
            // folder is paired with the wrong vault adds a key.
            EXPECT_EQ(places.size(), document.vaults.size() + document.folders.size());
            for (const auto& [place, count] : places) {
                // With 10,000 items this also limits the places to 19, as 20 places of at least
                // 501 would need 10,020.
                EXPECT_GT(count, 500u);
            }
        }
        // A fresh document is not a blank one: it has a vault, but no items, projects or
        // connections.
        if (row.scenario == Scenario::fresh) {
            EXPECT_EQ(document.vaults.size(), 1u);
            EXPECT_TRUE(document.projects.empty());
            EXPECT_TRUE(document.connections.empty());
        }
    }
}

TEST(FixtureWriter, TheWorkspaceHasWhatItsViewsShow) {
    TemporaryDirectory directory;
    FixtureWriter::write(Scenario::workspace, directory.path(), kNow);
    const QuorvaneMetadata document = MetadataStore(directory.path()).load();

    EXPECT_EQ(document.vaults.size(), 2u);
    std::int64_t deepest = 0;
    for (const Folder& folder : document.folders) {
        deepest = std::max(deepest, VaultOrganization::depth(folder.id, document));
    }
    EXPECT_EQ(deepest, 3);

    std::set<std::string> types;
    for (const VaultItem& item : document.vaultItems) {
        types.insert(item.storedType);
        EXPECT_TRUE(item.hasProtectedValue()) << item.label;
        EXPECT_LE(item.createdAt, kNow);
    }
    // Compares how many distinct types there are, not which: two items of one type count once, so
    // a missing type shows as a smaller set.
    EXPECT_EQ(types.size(), VaultItemType::allCases().size());

    EXPECT_EQ(document.projects.size(), 3u);
    std::set<ConnectionState> states;
    for (const Connection& connection : document.connections) {
        states.insert(connection.state);
        // One binding that names the connection is enough; a connection with none fails under its
        // label.
        const bool bound =
            std::any_of(document.bindings.begin(), document.bindings.end(),
                        [&](const Binding& binding) { return binding.connectionID == connection.id; });
        EXPECT_TRUE(bound) << connection.label;
    }
    EXPECT_EQ(states.size(), allConnectionStates.size());
    EXPECT_FALSE(document.audit.empty());
    // Stops the test on a wrong size, since the next lines index both clients. Their order
    // matters: the active one comes first.
    ASSERT_EQ(document.enrolledClients.size(), 2u);
    EXPECT_TRUE(document.enrolledClients[0].isActive());
    EXPECT_FALSE(document.enrolledClients[1].isActive());
}

TEST(FixtureWriter, IdentifiersAreFixedAndDatesFollowNow) {
    TemporaryDirectory first;
    TemporaryDirectory second;
    FixtureWriter::write(Scenario::workspace, first.path(), kNow);
    // Only the moment differs between the two writes, so a difference between the documents comes
    // from it.
    FixtureWriter::write(Scenario::workspace, second.path(), kNow + 24h);
    const QuorvaneMetadata a = MetadataStore(first.path()).load();
    const QuorvaneMetadata b = MetadataStore(second.path()).load();

    // The loop indexes both lists by the first one's size, so unequal sizes must end the test
    // here.
    ASSERT_EQ(a.vaultItems.size(), b.vaultItems.size());
    for (std::size_t index = 0; index < a.vaultItems.size(); ++index) {
        EXPECT_EQ(a.vaultItems[index].id, b.vaultItems[index].id);
        // The whole shift has to reach each date: an item created at `kNow - 1h` in the first
        // document is at `kNow + 23h` in the second.
        EXPECT_EQ(b.vaultItems[index].createdAt - a.vaultItems[index].createdAt, 24h);
    }
    EXPECT_EQ(a.vaultItems.front().id, FixtureWriter::id(FixtureWriter::Kind::item, 0));
    EXPECT_EQ(a.audit.back().at, kNow - 1min);

    // Kinds and indices never collide.
    std::set<UUID> ids;
    for (auto kind : {FixtureWriter::Kind::item, FixtureWriter::Kind::folder,
                      FixtureWriter::Kind::receipt}) {
        // The indices sit at byte boundaries. An identifier built from the low byte alone would be
        // the same for 0, 256 and 65,536, and the insert below would report the duplicate.
        for (std::uint32_t index : {0u, 1u, 255u, 256u, 65'536u}) {
            EXPECT_TRUE(ids.insert(FixtureWriter::id(kind, index)).second);
        }
    }
    EXPECT_EQ(FixtureWriter::named("crowded"), Scenario::crowded);
    // Names are matched by case, and one that is not known gives no scenario.
    EXPECT_EQ(FixtureWriter::named("Crowded"), std::nullopt);
}

TEST(FixtureWriter, TheAttentionScenarioHasExpiriesAndAStaleInventory) {
    TemporaryDirectory directory;
    FixtureWriter::write(Scenario::attention, directory.path(), kNow);
    const QuorvaneMetadata document = MetadataStore(directory.path()).load();
    std::vector<Date> expiries;
    for (const Connection& connection : document.connections) {
        // Both the verification and its expiry are optional, so connections lacking either are
        // passed over.
        if (connection.verification && connection.verification->providerExpiresAt) {
            expiries.push_back(*connection.verification->providerExpiresAt);
        }
    }
    // The comparison includes order and number: exactly two expiries, the one still three days
    // ahead before the one two days past.
    EXPECT_EQ(expiries, (std::vector<Date>{kNow + 72h, kNow - 48h}));
    // Without a fixed size an empty list would pass, as the loop would check nothing.
    ASSERT_EQ(document.resources.size(), 3u);
    for (const ResourceRecord& record : document.resources) {
        EXPECT_TRUE(record.isStale(kNow));
    }
    EXPECT_EQ(document.inventoryRefreshes.size(), 1u);
    EXPECT_EQ(FixtureWriter::named("attention"), Scenario::attention);
}

TEST(FixtureWriter, AWriteReplacesWhatTheDirectoryHeld) {
    TemporaryDirectory directory;
    FixtureWriter::write(Scenario::workspace, directory.path(), kNow);
    // The first write leaves 9 items and 12 receipts behind. Both stores are read afterwards,
    // because a write that replaced only the document would still leave the receipts.
    FixtureWriter::write(Scenario::fresh, directory.path(), kNow);
    const Loaded loaded = load(directory.path());
    EXPECT_EQ(loaded.document.vaultItems.size(), 0u);
    EXPECT_TRUE(loaded.invocations.empty());
}

}  // namespace
}  // namespace quorvane::testing
