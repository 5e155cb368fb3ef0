/*
 * Pins how a cached resource record is derived, repaired, compared and stored, and does the same
 * for the records of refresh runs. The first half goes through the local make helper, which passes
 * raw provider input to ResourceRecord::make and gets either a normalised record or nothing. The
 * second half starts from valid JSON, damages one member at a time and checks whether the row
 * still reads. Reading checks types, while limits on length and content belong to making and
 * repairing a record. The expected ids are literal values, so a change in how ids are derived
 * shows up here.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/inventory/InventoryRecords.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {
namespace inventory_records_tests {

using namespace std::chrono_literals;
using nlohmann::json;
using Kind = ResourceParent::Kind;

// A whole second, which matters because the stored form drops fractions and the round trips below
// compare for equality.
const Date kAt = *platform::parseISO8601("2026-09-10T10:00:00Z");
const UUID kConnection = *UUID::parse("00000000-0000-0000-0000-000000000001");

// Connection, provider and kind stay fixed, so differences between two results come from the
// arguments. By default the record turns stale one hour after it was fetched.
std::optional<ResourceRecord> make(std::string_view providerID,
                                   std::optional<std::string> name = std::nullopt,
                                   std::optional<ResourceParent> parent = std::nullopt,
                                   std::optional<std::string> region = std::nullopt,
                                   std::map<std::string, std::string> attributes = {},
                                   Date fetchedAt = kAt, Date staleAfter = kAt + 1h) {
    return ResourceRecord::make(kConnection, Provider::cloudflare, ResourceKind::dnsRecord, name,
                                providerID, parent, region, attributes, fetchedAt, staleAfter);
}

TEST(InventoryRecordsTests, RecordIDsAreTheDigestsFirstSixteenBytes) {
    // The digest's bytes are taken as they are: no version or variant bits are set.
    EXPECT_EQ(make("abc123")->id.toString(), "CB09C453-9ACD-ADC9-2A51-684D77AED3CA");
    const ResourceParent zone{Kind::zone, "0123456789abcdef0123456789abcdef", "example.com"};
    EXPECT_EQ(make("abc123", "www", zone)->id.toString(), "13ACC068-2DA3-DD84-A591-743A9B8EC34D");
    // Names, labels, region, attributes and times do not enter the id; the parent does.
    ResourceParent relabelled = zone;
    relabelled.label = "renamed.example";
    EXPECT_EQ(make("abc123", "other", relabelled, "eu", {{"plan", "pro"}}, kAt + 5h, kAt + 6h)->id,
              make("abc123", "www", zone)->id);
    // The parent's id is unchanged here and its kind alone differs, so the kind must be part of
    // what is digested.
    EXPECT_NE(make("abc123", "www", ResourceParent{Kind::account, zone.id, {}})->id,
              make("abc123", "www", zone)->id);

    // One character too few, or the right length without hex digits, gives no id instead of a
    // partly filled one.
    EXPECT_FALSE(ResourceInventory::uuid(std::string(31, 'a')));
    EXPECT_FALSE(ResourceInventory::uuid(std::string(32, 'g')));
}

TEST(InventoryRecordsTests, ProviderIDsAndTimesDecideWhetherThereIsARecord) {
    struct Case {
        std::string providerID;
        bool recorded;
    };
    // Blanks are trimmed from the ends before the check, so the second row passes while a space
    // inside fails. The length limit is 255, and the last row shows that letters outside ASCII are
    // refused.
    const Case cases[] = {
        {"abc123", true},
        {"  abc123\n", true},
        {"has space", false},
        {"", false},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"zone/records:1@x", true},
        {"caf\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.providerID);
        const auto record = make(c.providerID);
        EXPECT_EQ(record.has_value(), c.recorded);
        if (record) {
            // The stored id is the trimmed one: "  abc123\n" is kept as "abc123", so stray blanks
            // cannot produce a second record for one resource.
            EXPECT_EQ(record->providerResourceID, platform::text::trimmed(c.providerID));
        }
    }
    // Times at the limits of the clock give no record at all. The second case also shows that this
    // check is not masked by raising an early staleAfter to fetchedAt, which is what happens to an
    // ordinary early time.
    EXPECT_FALSE(make("abc123", "n", std::nullopt, std::nullopt, {}, Date::max(), Date::max()));
    EXPECT_FALSE(make("abc123", "n", std::nullopt, std::nullopt, {}, kAt, Date::min()));
}

TEST(InventoryRecordsTests, BadFieldsDegradeTheRecord) {
    // The name falls back to the provider id.
    EXPECT_EQ(make("abc123", "  www  ")->name, "www");
    // One sample for each way a name fails: a letter outside ASCII, a control character, 256
    // bytes, and nothing left after trimming. A bad name costs the name and not the record, unlike
    // a bad provider id.
    for (const std::string& bad :
         std::vector<std::string>{"caf\xC3\xA9", "tab\there", std::string(256, 'n'), "   "}) {
        EXPECT_EQ(make("abc123", bad)->name, "abc123") << bad;
    }
    EXPECT_EQ(make("abc123")->name, "abc123");

    // A region of the identifier pattern and at most 32 bytes.
    EXPECT_EQ(make("abc123", "n", std::nullopt, "us-east-1")->region, "us-east-1");
    EXPECT_FALSE(make("abc123", "n", std::nullopt, "us east")->region);
    EXPECT_FALSE(make("abc123", "n", std::nullopt, std::string(33, 'r'))->region);
    EXPECT_TRUE(make("abc123", "n", std::nullopt, std::string(32, 'r'))->region);

    // A parent whose id fails goes whole, and the id is derived without it; one whose
    // label fails keeps its kind and id.
    const auto orphan = make("abc123", "n", ResourceParent{Kind::zone, "bad id", "ok"});
    EXPECT_FALSE(orphan->parent);
    // The two records have different names, which does not matter because the name is not part of
    // the id. What is compared is that a dropped parent leaves the same id as no parent.
    EXPECT_EQ(orphan->id, make("abc123")->id);
    const auto unlabelled = make("abc123", "n", ResourceParent{Kind::zone, "z1", "caf\xC3\xA9"});
    ASSERT_TRUE(unlabelled->parent);
    EXPECT_EQ(unlabelled->parent->kind, Kind::zone);
    EXPECT_EQ(unlabelled->parent->id, "z1");
    EXPECT_FALSE(unlabelled->parent->label);

    // staleAfter is never earlier than fetchedAt.
    EXPECT_EQ(make("abc123", "n", std::nullopt, std::nullopt, {}, kAt, kAt - 1h)->staleAfter, kAt);
}

TEST(InventoryRecordsTests, AttributeFilter) {
    using Map = std::map<std::string, std::string>;
    // Two of the five entries go: api_key is a forbidden key, and Status fails on its capital
    // letter, since the key status is not forbidden.
    const Map mixed = {
        {"zeta", "1"}, {"alpha", "2"}, {"api_key", "3"}, {"Status", "4"}, {"plan", "5"}};
    EXPECT_EQ(ResourceInventory::repairedAttributes(mixed),
              (Map{{"alpha", "2"}, {"plan", "5"}, {"zeta", "1"}}));

    // The map sorts its keys, so the order of insertion is irrelevant. With a limit of six, a to f
    // stay and g, the last in key order, is dropped.
    Map seven;
    for (const char* key : {"g", "f", "e", "d", "c", "b", "a"}) {
        seven[key] = "v";
    }
    const Map kept = ResourceInventory::repairedAttributes(seven);
    EXPECT_EQ(kept, (Map{{"a", "v"}, {"b", "v"}, {"c", "v"}, {"d", "v"}, {"e", "v"}, {"f", "v"}}));

    // A bad entry does not use up one of the six places.
    EXPECT_EQ(ResourceInventory::repairedAttributes(
                  {{"a", std::string(97, 'v')}, {"b", std::string(96, 'v')}, {"c", " trimmed "}}),
              (Map{{"b", std::string(96, 'v')}, {"c", "trimmed"}}));
    // Keys may have 32 bytes but not 33, and may not start with a digit. Unlike values, they are
    // not trimmed, so " pad" is dropped and not stored as "pad".
    EXPECT_EQ(ResourceInventory::repairedAttributes({{std::string(33, 'k'), "v"},
                                                     {std::string(32, 'k'), "v"},
                                                     {"1st", "v"},
                                                     {" pad", "v"}}),
              (Map{{std::string(32, 'k'), "v"}}));
}

TEST(InventoryRecordsTests, ForbiddenAttributeKeys) {
    // The count is pinned so that adding or removing a forbidden key has to be done here as well.
    EXPECT_EQ(ResourceInventoryDenylist::forbiddenAttributeKeys().size(), 16u);
    // Letter case and separators are ignored, so api_key, Api-Key and API.KEY count as the same
    // key, and so does the camel-case refreshToken as refresh_token.
    for (const char* key : {"value", "token", "api_key", "Api-Key", "API.KEY", "content-value",
                            "content_value", "access_token", "client_secret", "Private Key",
                            "signing-secret", "refreshToken", "SECRET"}) {
        EXPECT_TRUE(ResourceInventoryDenylist::isForbidden(key)) << key;
    }
    // The whole key has to match. token_type and secret_name contain a forbidden word yet are
    // allowed, so a search for substrings would reject harmless metadata.
    for (const char* key : {"token_type", "type", "plan", "status", "secret_name", "proxied"}) {
        EXPECT_FALSE(ResourceInventoryDenylist::isForbidden(key)) << key;
    }
}

TEST(InventoryRecordsTests, IdentityKeyStalenessAndRepair) {
    const auto bare = make("abc123");
    // The last separator stays even without a parent, so the key has the same number of parts
    // either way.
    EXPECT_EQ(bare->identityKey(), kConnection.toString() + "|dns_record|abc123|");
    const auto child = make("abc123", "n", ResourceParent{Kind::zone, "z1", std::nullopt});
    EXPECT_EQ(child->identityKey(), kConnection.toString() + "|dns_record|abc123|z1");

    // The boundary belongs to the stale side: one second before staleAfter the record is fresh,
    // and at that exact moment it is stale.
    EXPECT_FALSE(bare->isStale(kAt + 1h - 1s));
    EXPECT_TRUE(bare->isStale(kAt + 1h));

    // Repair leaves a well-formed record unchanged, so it can be run over rows that need nothing.
    EXPECT_EQ(bare->repaired(), bare);
    // Three kinds of damage at once. Repair derives the id again from the other fields, drops the
    // forbidden attribute and replaces the 300-byte name with the provider id, which is what bare
    // was named as well.
    ResourceRecord damaged = *bare;
    damaged.id = UUID::random();
    damaged.attributes["password"] = "hunter2";
    damaged.name = std::string(300, 'x');
    const auto repaired = damaged.repaired();
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->id, bare->id);
    EXPECT_TRUE(repaired->attributes.empty());
    EXPECT_EQ(repaired->name, "abc123");
}

TEST(InventoryRecordsTests, DerivedValuesOfRefreshRecords) {
    const UUID binding = UUID::random();
    // The two numbers are the records received and the total reported. 100 of 250 is truncated,
    // while 7 of 7 below is not.
    const InventoryOperationOutcome listed("cloudflare.dns_record.list", binding, 100, 250,
                                           std::nullopt, std::nullopt);
    // With no total to compare against, the first-page flag alone marks the outcome as truncated.
    const InventoryOperationOutcome firstPage("vercel.list_projects", binding, 3, std::nullopt,
                                              std::nullopt, true);
    const InventoryOperationOutcome complete("vercel.list_projects", binding, 7, 7, std::nullopt,
                                             std::nullopt);
    // A failed read has neither a total nor the flag, so it counts as a failure and not as a
    // truncated list.
    const InventoryOperationOutcome failed("github.list_repositories", binding, 0, std::nullopt,
                                           "The provider is temporarily unavailable.",
                                           std::nullopt);
    EXPECT_TRUE(listed.isTruncated());
    EXPECT_TRUE(firstPage.isTruncated());
    EXPECT_FALSE(complete.isTruncated());
    EXPECT_FALSE(failed.isTruncated());

    InventoryRefreshRecord run{
        UUID::random(), kConnection, kAt, std::nullopt, {listed, failed, complete}};
    EXPECT_TRUE(run.isInFlight());
    // 100 from the listing, 0 from the failure and 7 from the complete one.
    EXPECT_EQ(run.recordCount(), 107);
    // Whether an outcome has a failure text decides its side. The split keeps the order of the
    // run, so listed comes before complete.
    EXPECT_EQ(run.failures(), std::vector<InventoryOperationOutcome>{failed});
    EXPECT_EQ(run.succeeded(), (std::vector<InventoryOperationOutcome>{listed, complete}));
    run.finishedAt = kAt + 10s;
    EXPECT_FALSE(run.isInFlight());
    // A run without operations sums to zero.
    EXPECT_EQ(InventoryRefreshRecord{}.recordCount(), 0);
}

// --- Stored form ----------------------------------------------------------------------------

ResourceRecord fullRecord() {
    // Parent, region and attributes are all filled in, so the tests below have every member at
    // hand to remove or damage.
    return *make("abc123", "www", ResourceParent{Kind::zone, "z1", "example.com"}, "eu",
                 {{"type", "A"}});
}

TEST(InventoryRecordsTests, ResourceObjectsAreWrittenInSortedKeyOrder) {
    const json written = fullRecord().toJSON();
    // nlohmann::json keeps object keys sorted, so the list pins the exact set of member names
    // along with their order. A new member has to be added here.
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"attributes", "connectionID", "fetchedAt", "id",
                                              "kind", "name", "parent", "provider",
                                              "providerResourceID", "region", "staleAfter"}));
    EXPECT_EQ(written["parent"], json({{"id", "z1"}, {"kind", "zone"}, {"label", "example.com"}}));
    EXPECT_EQ(written["fetchedAt"], "2026-09-10T10:00:00Z");
    EXPECT_EQ(ResourceRecord::fromJSON(written), fullRecord());

    // Absent optionals are left out.
    const json bare = make("abc123")->toJSON();
    EXPECT_FALSE(bare.contains("parent"));
    EXPECT_FALSE(bare.contains("region"));
    // Attributes are not optional: an empty map is written as an empty object, and a row without
    // the member does not read.
    EXPECT_EQ(bare["attributes"], json::object());
}

TEST(InventoryRecordsTests, ReadingARowChecksTypesOnly) {
    const json good = fullRecord().toJSON();
    // An unreadable row comes back as an empty optional, so the table can compare presence without
    // catching exceptions.
    const auto reads = [](const json& row) { return DecodedResourceRecord::fromJSON(row).record; };

    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool readable;
    };
    // Null is accepted where a member may be absent, such as parent, region and the parent's
    // label, but not for the name. A wrong type costs the whole row, even deep inside parent or
    // attributes.
    const std::vector<Case> cases = {
        {"not an object", [](json& row) { row = json::array(); }, false},
        {"lower-case ids", [](json& row) { row["id"] = fullRecord().id.lowercased(); }, true},
        {"id not a UUID", [](json& row) { row["id"] = "zone-1"; }, false},
        {"connection missing", [](json& row) { row.erase("connectionID"); }, false},
        {"unknown provider", [](json& row) { row["provider"] = "acme"; }, false},
        {"unknown kind", [](json& row) { row["kind"] = "zone"; }, false},
        {"name null", [](json& row) { row["name"] = nullptr; }, false},
        {"provider id a number", [](json& row) { row["providerResourceID"] = 5; }, false},
        {"parent null", [](json& row) { row["parent"] = nullptr; }, true},
        {"parent of no kind", [](json& row) { row["parent"]["kind"] = "folder"; }, false},
        {"parent label null", [](json& row) { row["parent"]["label"] = nullptr; }, true},
        {"parent label a number", [](json& row) { row["parent"]["label"] = 1; }, false},
        {"region null", [](json& row) { row["region"] = nullptr; }, true},
        {"region a list", [](json& row) { row["region"] = json::array(); }, false},
        {"attributes missing", [](json& row) { row.erase("attributes"); }, false},
        {"attributes empty", [](json& row) { row["attributes"] = json::object(); }, true},
        {"attribute value a number", [](json& row) { row["attributes"]["ttl"] = 300; }, false},
        {"over-long name is kept for the repair",
         [](json& row) { row["name"] = std::string(400, 'x'); }, true},
        {"date with an offset", [](json& row) { row["fetchedAt"] = "2026-09-10T10:00:00+01:00"; },
         false},
        {"unknown keys", [](json& row) { row["colour"] = "blue"; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy, so the damage from one does not carry over into the
        // next.
        json row = good;
        c.change(row);
        EXPECT_EQ(reads(row).has_value(), c.readable);
    }
    // Read back, a lower-case id is written in upper case and unknown keys are gone.
    json lower = good;
    lower["connectionID"] = kConnection.lowercased();
    lower["colour"] = "blue";
    EXPECT_EQ(reads(lower)->toJSON(), good);
}

TEST(InventoryRecordsTests, RefreshObjects) {
    const UUID binding = *UUID::parse("B1B1B1B1-0000-4000-8000-000000000001");
    // One outcome of each sort: complete, failed, and cut off after the first page. Together they
    // cover the optional members in the stored form.
    InventoryRefreshRecord run{
        *UUID::parse("A0A0A0A0-0000-4000-8000-000000000001"),
        kConnection,
        kAt,
        kAt + 30s,
        {InventoryOperationOutcome("cloudflare.dns_record.list", binding, 2, 2, std::nullopt,
                                   std::nullopt),
         InventoryOperationOutcome("cloudflare.retired_read", binding, 0, std::nullopt,
                                   "The provider is temporarily unavailable.", std::nullopt),
         InventoryOperationOutcome("vercel.list_projects", binding, 20, std::nullopt, std::nullopt,
                                   true)}};
    const json written = run.toJSON();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"connectionID", "finishedAt", "id", "operations",
                                              "startedAt"}));
    // The absent total and the unset flag are left out and not written as null, so a failure has
    // just these four members.
    EXPECT_EQ(written["operations"][1],
              json({{"bindingID", binding.toString()},
                    {"failure", "The provider is temporarily unavailable."},
                    {"operation", "cloudflare.retired_read"},
                    {"recordCount", 0}}));
    EXPECT_EQ(written["operations"][2]["firstPageOnly"], true);
    // An operation that names no operation of this build is read as it is.
    EXPECT_EQ(InventoryRefreshRecord::fromJSON(written), run);

    const auto reads = [](const json& row) {
        return DecodedInventoryRefresh::fromJSON(row).record;
    };
    // Taking out a member of the first outcome makes the run unreadable, although the other two
    // outcomes are still well formed.
    json noBinding = written;
    noBinding["operations"][0].erase("bindingID");
    EXPECT_FALSE(reads(noBinding)) << "one unreadable outcome costs the whole run";
    json empty = written;
    empty["operations"] = json::array();
    EXPECT_TRUE(reads(empty));
    json fractional = written;
    // A fractional count is refused and not rounded down to 2.
    fractional["operations"][0]["recordCount"] = 2.5;
    EXPECT_FALSE(reads(fractional));
    json inFlight = written;
    // An explicit null reads as no finish time, so the run counts as in flight.
    inFlight["finishedAt"] = nullptr;
    EXPECT_TRUE(reads(inFlight)->isInFlight());
}

TEST(InventoryRecordsTests, EqualityCoversEveryFieldWithAbsenceCounting) {
    const UUID binding = UUID::random();
    const InventoryOperationOutcome unflagged("r", binding, 1, std::nullopt, std::nullopt,
                                              std::nullopt);
    // An absent flag and a false one differ in equality even though neither marks the outcome as
    // truncated.
    const InventoryOperationOutcome flaggedFalse("r", binding, 1, std::nullopt, std::nullopt,
                                                 false);
    EXPECT_NE(unflagged, flaggedFalse);

    ResourceParent noLabel{Kind::zone, "z1", std::nullopt};
    ResourceParent emptyLabel{Kind::zone, "z1", ""};
    EXPECT_NE(noLabel, emptyLabel);

    // A fraction of a second is not written, so it does not survive a round trip.
    ResourceRecord fractional = fullRecord();
    // The stored text has whole seconds, so 10:00:00.250 reads back as 10:00:00 and the records
    // compare unequal.
    fractional.fetchedAt += 250ms;
    EXPECT_NE(ResourceRecord::fromJSON(fractional.toJSON()), fractional);
    EXPECT_EQ(ResourceRecord::fromJSON(fractional.toJSON()).fetchedAt, kAt);

    // Two equal records collapse into one, which needs the hash to agree with equality. The third
    // has another provider id, leaving two entries.
    std::unordered_set<ResourceRecord> records = {fullRecord(), fullRecord(), *make("other")};
    EXPECT_EQ(records.size(), 2u);
}

}  // namespace inventory_records_tests
}  // namespace quorvane
