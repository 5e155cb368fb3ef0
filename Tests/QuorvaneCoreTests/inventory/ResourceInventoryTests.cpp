/*
 * Checks how the resource rows and refresh records of a metadata document are cleaned, merged,
 * rate limited and read back from disk. The fixture holds one document with two connections. Most
 * tests fill its lists by hand, let ResourceInventory change the document in place, and compare
 * the rows that remain. Ownership, duplicates, caps and display order are all settled by
 * normalization, and a merge is expected to leave its result in the same order. The last test
 * takes the longer path through MetadataStore and a file it rewrites itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace resource_inventory_tests {

using namespace std::chrono_literals;
using nlohmann::json;

// Row and refresh times are offsets from this one instant, so ties and exact boundaries can be set
// up without depending on when the tests run.
const Date kAt = *platform::parseISO8601("2026-09-10T10:00:00Z");

// Both ids are random, so two connections with the same provider and label stay distinct, and the
// sort order between connection ids differs from run to run.
Connection connection(Provider provider, std::string label) {
    Connection link;
    link.id = UUID::random();
    link.provider = provider;
    link.label = std::move(label);
    link.vaultItemID = UUID::random();
    return link;
}

// Connection id and provider both come from the link, so a row starts out consistent with its
// owner; a test that wants a mismatch has to alter the returned record. The result of make is
// dereferenced unchecked, so arguments must be ones it accepts.
ResourceRecord record(const Connection& link, std::string providerID, Date fetchedAt = kAt,
                      ResourceKind kind = ResourceKind::dnsRecord,
                      std::optional<std::string> name = std::nullopt,
                      std::optional<ResourceParent> parent = std::nullopt) {
    return *ResourceRecord::make(link.id, link.provider, kind, name, providerID, parent,
                                 std::nullopt, {}, fetchedAt, fetchedAt + 1h);
}

// Keeps the stored order, so one comparison checks both which rows survived and how they are
// sorted.
std::vector<std::string> providerIDs(const QuorvaneMetadata& document) {
    std::vector<std::string> ids;
    for (const auto& row : document.resources) {
        ids.push_back(row.providerResourceID);
    }
    return ids;
}

// GoogleTest builds a new fixture for each test, so changes to the document and the random
// connection ids do not carry over from one test to the next.
struct Inventory : ::testing::Test {
    QuorvaneMetadata document;
    Connection zones = connection(Provider::cloudflare, "Cloudflare");
    Connection projects = connection(Provider::vercel, "Vercel");

    // Normalization drops rows whose connection is not listed here, so a test that uses another
    // connection must add it to the document first.
    void SetUp() override { document.connections = {zones, projects}; }
};

TEST_F(Inventory, NormalizeDropsRecordsOfMissingOrOtherProviderConnections) {
    // Names a connection that exists but claims another provider, so it is the provider check
    // alone that removes it.
    ResourceRecord mislabelled = record(zones, "r2");
    mislabelled.provider = Provider::vercel;
    const Connection gone = connection(Provider::cloudflare, "gone");
    document.resources = {record(zones, "r1"), mislabelled, record(gone, "r3")};
    document.inventoryRefreshes = {{UUID::random(), gone.id, kAt, std::nullopt, {}},
                                   {UUID::random(), zones.id, kAt, std::nullopt, {}}};
    ResourceInventory::normalize(document);
    EXPECT_EQ(providerIDs(document), std::vector<std::string>{"r1"});
    ASSERT_EQ(document.inventoryRefreshes.size(), 1u);
    EXPECT_EQ(document.inventoryRefreshes[0].connectionID, zones.id);

    // The copy still holds r1 and one refresh record, both valid until now. Clearing the
    // connections shows that rows go once their owner is gone.
    QuorvaneMetadata empty = document;
    empty.connections.clear();
    ResourceInventory::normalize(empty);
    EXPECT_TRUE(empty.resources.empty());
    EXPECT_TRUE(empty.inventoryRefreshes.empty());
}

TEST_F(Inventory, OneRecordSurvivesPerIdentity) {
    const ResourceParent inZone{ResourceParent::Kind::zone, "z1", std::nullopt};
    const ResourceParent inAccount{ResourceParent::Kind::account, "z1", std::nullopt};
    // Records that differ only in the parent's kind share an identity key.
    const ResourceRecord early = record(zones, "r1", kAt, ResourceKind::dnsRecord, "a", inZone);
    // Fetched five minutes later, with another name and parent. Comparing the whole survivor with
    // it shows that the newer record wins outright and is not blended with the older one.
    const ResourceRecord late =
        record(zones, "r1", kAt + 5min, ResourceKind::dnsRecord, "b", inAccount);
    document.resources = {early, late};
    ResourceInventory::normalize(document);
    ASSERT_EQ(document.resources.size(), 1u);
    EXPECT_EQ(document.resources[0], late);

    // At equal fetch times the smaller id text survives, whichever came first.
    const ResourceRecord sameTime =
        record(zones, "r1", kAt + 5min, ResourceKind::dnsRecord, "c", inZone);
    // Which id sorts first is worked out at run time. Both operands are existing objects of one
    // const type, so the reference names one of them and not a copy; the address comparison in the
    // loop depends on that.
    const ResourceRecord& smaller = sameTime.id < late.id ? sameTime : late;
    // Both orders are run because a rule that merely kept the first or the last row would pass one
    // of them.
    for (bool smallerFirst : {true, false}) {
        const ResourceRecord& larger = &smaller == &sameTime ? late : sameTime;
        document.resources =
            smallerFirst ? std::vector{smaller, larger} : std::vector{larger, smaller};
        ResourceInventory::normalize(document);
        ASSERT_EQ(document.resources.size(), 1u);
        EXPECT_EQ(document.resources[0], smaller);
    }
}

TEST_F(Inventory, CapsDropTheLeastRecentlyFetched) {
    // 501 records of one connection: the one fetched first goes.
    for (int i = 0; i <= 500; ++i) {
        document.resources.push_back(
            record(zones, "r" + std::to_string(i), kAt + std::chrono::seconds(i)));
    }
    ResourceInventory::normalize(document);
    EXPECT_EQ(document.resources.size(), 500u);
    for (const auto& row : document.resources) {
        EXPECT_NE(row.providerResourceID, "r0");
    }

    // 2001 records over five connections, none holding 500: the oldest overall goes.
    QuorvaneMetadata spread;
    std::vector<Connection> links;
    for (int c = 0; c < 5; ++c) {
        links.push_back(connection(Provider::github, "github " + std::to_string(c)));
    }
    spread.connections = links;
    // Row 0 goes alone to the fifth connection, and rows 1 to 2000 split by i % 4 into exactly 500
    // for each of the first four. No connection exceeds its own cap, so only the overall cap of
    // 2000 can remove r0.
    for (int i = 0; i < 2001; ++i) {
        const Connection& link = i == 0 ? links[4] : links[static_cast<std::size_t>(i % 4)];
        spread.resources.push_back(record(link, "r" + std::to_string(i),
                                          kAt + std::chrono::seconds(i), ResourceKind::repository));
    }
    ResourceInventory::normalize(spread);
    EXPECT_EQ(spread.resources.size(), 2000u);
    for (const auto& row : spread.resources) {
        EXPECT_NE(row.providerResourceID, "r0");
    }
}

TEST_F(Inventory, RecordsAreKeptInDisplayOrder) {
    // Each neighbouring pair in the expected order is settled by a different key. The account row
    // a1 comes first although its name sorts last, "Alpha" and "alpha" tie so that z1 precedes z2
    // by id, and the Vercel row ends up last.
    document.resources = {
        record(projects, "p1", kAt, ResourceKind::deploymentProject, "Site"),
        record(zones, "z9", kAt, ResourceKind::dnsRecord, "beta"),
        record(zones, "z2", kAt, ResourceKind::dnsRecord, "Alpha"),
        record(zones, "z1", kAt, ResourceKind::dnsRecord, "alpha"),
        record(zones, "a1", kAt, ResourceKind::account, "zzz"),
    };
    ResourceInventory::normalize(document);
    // Provider slug, then kind raw value, then the name ignoring case, then the id.
    EXPECT_EQ(providerIDs(document), (std::vector<std::string>{"a1", "z1", "z2", "z9", "p1"}));
    const QuorvaneMetadata once = document;
    ResourceInventory::normalize(document);
    EXPECT_EQ(document, once) << "a second normalisation changes nothing";
}

TEST_F(Inventory, OneRefreshRecordPerConnectionSortedByConnection) {
    const UUID first = UUID::random();
    const UUID second = UUID::random();
    // Three rows belong to one connection. The one that started an hour earlier loses on its start
    // time, which leaves a tie at kAt between first and second.
    document.inventoryRefreshes = {
        {first, zones.id, kAt, kAt + 5s, {}},
        {UUID::random(), zones.id, kAt - 1h, kAt, {}},
        {second, zones.id, kAt, std::nullopt, {}},
        {UUID::random(), projects.id, kAt, std::nullopt, {}},
    };
    ResourceInventory::normalize(document);
    ASSERT_EQ(document.inventoryRefreshes.size(), 2u);
    // The strict comparison also proves that the two survivors belong to different connections.
    EXPECT_LT(document.inventoryRefreshes[0].connectionID,
              document.inventoryRefreshes[1].connectionID);
    EXPECT_EQ(ResourceInventory::lastRefresh(zones.id, document)->id, first)
        << "the latest start; the first stored at equal starts";
}

TEST_F(Inventory, MergeReplacesOnlyTheRefreshedKindsOfTheConnection) {
    document.resources = {record(zones, "old-dns"),
                          record(zones, "acct", kAt, ResourceKind::account),
                          record(projects, "prj", kAt, ResourceKind::deploymentProject)};
    // Only new-dns matches both the connection and the refreshed kind. The worker script has a
    // kind that was not refreshed, and the last row is a DNS record of the wrong connection.
    ResourceInventory::merge(
        {record(zones, "new-dns"), record(zones, "ignored-kind", kAt, ResourceKind::workerScript),
         record(projects, "ignored-connection")},
        zones.id, {ResourceKind::dnsRecord}, document);
    EXPECT_EQ(providerIDs(document), (std::vector<std::string>{"acct", "new-dns", "prj"}));

    // An empty result for a refreshed kind counts as an answer: the DNS rows are removed, while
    // the account row stays because its kind is not listed.
    ResourceInventory::merge({}, zones.id, {ResourceKind::dnsRecord}, document);
    EXPECT_EQ(providerIDs(document), (std::vector<std::string>{"acct", "prj"}));
}

TEST_F(Inventory, RateLimitCountsFromTheLastStart) {
    // With no refresh on record there is no start to count from, so there is neither a next time
    // nor a limit.
    EXPECT_FALSE(ResourceInventory::nextRefreshAllowed(zones.id, document));
    EXPECT_FALSE(ResourceInventory::isRateLimited(zones.id, document, kAt));
    // No finish time is given, so a refresh that has only started already holds the limit.
    document.inventoryRefreshes = {{UUID::random(), zones.id, kAt, std::nullopt, {}}};
    EXPECT_EQ(ResourceInventory::nextRefreshAllowed(zones.id, document), kAt + 60s);
    // The limit ends exactly 60 s after the start: 59.9 s is still refused and 60 s is allowed.
    EXPECT_TRUE(ResourceInventory::isRateLimited(zones.id, document, kAt + 59900ms));
    EXPECT_FALSE(ResourceInventory::isRateLimited(zones.id, document, kAt + 60s));
}

TEST_F(Inventory, TheStoredDocumentReadsItsInventoryTolerantly) {
    quorvane::testing::TemporaryDirectory temp;
    MetadataStore store(temp.path());
    store.update([&](QuorvaneMetadata& stored) { stored.connections = document.connections; });
    // Keys missing altogether read as no inventory and are written as empty lists.
    auto written = json::parse(platform::toString(platform::files::readFile(store.fileURL())));
    EXPECT_EQ(written["resources"], json::array());
    EXPECT_EQ(written["inventoryRefreshes"], json::array());

    const json good = record(zones, "r1").toJSON();
    json bad = good;
    bad["kind"] = "folder";
    // One key is removed altogether, and a row with an unreadable kind is placed between two good
    // ones. Only that row may be lost, and its neighbours must keep their order.
    written.erase("inventoryRefreshes");
    written["resources"] = json::array({good, bad, record(zones, "r3").toJSON()});
    platform::files::atomicReplace(store.fileURL(), platform::asBytes(written.dump()));
    const QuorvaneMetadata read = store.load();
    EXPECT_EQ(providerIDs(read), (std::vector<std::string>{"r1", "r3"}));
    EXPECT_TRUE(read.inventoryRefreshes.empty());

    // An object stands where the list belongs. It reads as no rows, even though a good record is
    // nested inside it.
    written["resources"] = json::object({{"rows", json::array({good})}});
    platform::files::atomicReplace(store.fileURL(), platform::asBytes(written.dump()));
    EXPECT_TRUE(store.load().resources.empty());
    EXPECT_EQ(store.load().connections.size(), 2u) << "the rest of the document reads";
}

}  // namespace resource_inventory_tests
}  // namespace quorvane
