/*
 * Pins the rules for a connection's region and tenant, and how the record is read, written and
 * reconnected. The directories answer in two ways: validated throws an invalidInput error for a
 * value the provider does not take, while repaired returns nothing instead. Connection::fromJSON
 * keeps both values as given, and loading a whole QuorvaneMetadata document applies the repairs.
 * Region repairs are reported to one shared diagnostics object, so the tests that load documents
 * run in a fixture that empties it before and after.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {
namespace connection_tests {

using nlohmann::json;

const char* kGUID = "8f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5";

// Returns the text of the error that body throws. Should body return normally, the placeholder
// matches none of the expected messages, so the caller's comparison fails. An exception of another
// type is not caught and fails the test through the framework.
std::string invalidInputMessage(const std::function<void()>& body) {
    try {
        body();
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
        return error.errorDescription();
    }
    return "(no error)";
}

// Holds just the five required keys, leaving the optional ones to each test. The id is the same on
// each call, so tests that put several rows into one document replace it with a random one.
json connectionRow(const char* provider) {
    return {{"id", "C0000000-0000-4000-8000-000000000001"},
            {"provider", provider},
            {"label", "Main"},
            {"vaultItemID", "A0000000-0000-4000-8000-000000000001"},
            {"state", "verified"}};
}

// Captures what the shared diagnostics would write to standard error, and starts and
// ends each test with an empty record.
class ConnectionRegionRepairTests : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& diagnostics = ConnectionRegions::diagnostics();
        diagnostics.reset();
        // The sink captures this fixture, so it must not outlive the test. TearDown puts the
        // previous one back before the fixture is destroyed; otherwise a later repair would write
        // into a dead vector.
        previous_ =
            diagnostics.setSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    void TearDown() override {
        auto& diagnostics = ConnectionRegions::diagnostics();
        diagnostics.setSink(previous_);
        diagnostics.reset();
    }

    // One entry for each write to the sink, with its line break included.
    std::vector<std::string> lines;

  private:
    RegionRepairDiagnostics::Sink previous_;
};

TEST(ConnectionTests, RegionDirectory) {
    // The order of the ids matters, because the first is the provider's primary region: eu1 for
    // make, global for sendGrid.
    const std::pair<Provider, std::vector<std::string>> rows[] = {
        {Provider::posthog, {"us", "eu"}},
        {Provider::sendGrid, {"global", "eu"}},
        {Provider::mailgun, {"us", "eu"}},
        {Provider::make, {"eu1", "eu2", "us1", "us2", "eu1-celonis", "us1-celonis"}},
        {Provider::segment, {"us", "eu"}},
    };
    // Walks all providers, not just those in the table. One without a row is expected to have no
    // ids and no primary, so giving a provider regions without adding a row here fails the test.
    for (auto provider : Provider::allCases()) {
        std::vector<std::string> expected;
        for (const auto& [regional, ids] : rows) {
            if (regional == provider) {
                expected = ids;
            }
        }
        SCOPED_TRACE(provider.rawValue());
        EXPECT_EQ(ProviderRegionDirectory::documentedIDs(provider), expected);
        EXPECT_EQ(ProviderRegionDirectory::primaryID(provider),
                  expected.empty() ? std::nullopt : std::optional(expected.front()));
        // An absent region is valid for each provider, including those that document regions.
        EXPECT_EQ(ProviderRegionDirectory::validated(std::nullopt, provider), std::nullopt);
        for (const auto& id : expected) {
            EXPECT_EQ(ProviderRegionDirectory::validated(id, provider), id);
        }
    }
    EXPECT_EQ(ProviderRegionDirectory::primaryID(Provider::make), "eu1");
    EXPECT_EQ(ProviderRegionDirectory::primaryID(Provider::sendGrid), "global");
    EXPECT_FALSE(ProviderRegionDirectory::primaryID(Provider::github).has_value());

    // Matching is exact and per provider: global belongs to sendGrid, not posthog, and there is no
    // case folding or trimming. An empty string counts as a wrong region, not as an absent one.
    for (const char* region : {"global", "EU", " eu", "eu ", ""}) {
        EXPECT_EQ(invalidInputMessage([&] {
                      ProviderRegionDirectory::validated(std::string(region), Provider::posthog);
                  }),
                  "That region is not documented for this provider.")
            << region;
        // A repair gives no region at all; it does not fill in the primary id.
        EXPECT_EQ(ProviderRegionDirectory::repaired(std::string(region), Provider::posthog),
                  std::nullopt);
    }
    EXPECT_EQ(invalidInputMessage(
                  [] { ProviderRegionDirectory::validated(std::string("us"), Provider::github); }),
              "That region is not documented for this provider.");
    EXPECT_EQ(ProviderRegionDirectory::repaired(std::string("eu"), Provider::mailgun), "eu");
}

TEST(ConnectionTests, TenantDirectory) {
    EXPECT_EQ(ProviderTenantDirectory::tenantedProviders(), std::set<Provider>{Provider::azure});
    std::string upper = kGUID;
    for (auto& c : upper) {
        // The cast matters because std::toupper is undefined for a negative char value.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(ProviderTenantDirectory::validated(std::string(kGUID), Provider::azure), kGUID);
    // Upper-case digits are accepted and returned as written, so callers cannot rely on a
    // validated tenant being in one case.
    EXPECT_EQ(ProviderTenantDirectory::validated(upper, Provider::azure), upper);
    EXPECT_EQ(ProviderTenantDirectory::validated(std::nullopt, Provider::github), std::nullopt);
    EXPECT_EQ(invalidInputMessage([] {
                  ProviderTenantDirectory::validated(std::string(kGUID), Provider::googleCloud);
              }),
              "That provider does not take a tenant.");
    // Not tenanted is reported before a malformed tenant.
    EXPECT_EQ(invalidInputMessage(
                  [] { ProviderTenantDirectory::validated(std::string("x"), Provider::github); }),
              "That provider does not take a tenant.");
    // Each entry breaks the form in one way: braces, no hyphens, a letter that is not a hex digit,
    // one digit short, one too many, a trailing newline, and a non-ASCII letter. In UTF-8 that
    // last letter takes two bytes in place of two digits, so the text still has 36 bytes and only
    // a check of each character refuses it.
    const std::string malformed[] = {
        std::string("{") + kGUID + "}",
        "8f1c2d3e4a5b4c6d8e7f90a1b2c3d4e5",
        "8f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4eg",
        "8f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e",
        "8f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e55",
        std::string(kGUID) + "\n",
        "8f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4\u00E9",
    };
    for (const auto& tenant : malformed) {
        EXPECT_EQ(invalidInputMessage(
                      [&] { ProviderTenantDirectory::validated(tenant, Provider::azure); }),
                  "A tenant ID must be a GUID, in the 8-4-4-4-12 form Microsoft documents.")
            << tenant;
        EXPECT_EQ(ProviderTenantDirectory::repaired(tenant, Provider::azure), std::nullopt);
    }
    EXPECT_EQ(ProviderTenantDirectory::repaired(std::string(kGUID), Provider::azure), kGUID);
    // A well-formed GUID is still cleared where the provider takes no tenant.
    EXPECT_EQ(ProviderTenantDirectory::repaired(std::string(kGUID), Provider::github),
              std::nullopt);
}

TEST(ConnectionTests, ReconnectResetsVerification) {
    Connection connection = Connection::fromJSON(connectionRow("azure"));
    // Filled in so that the clearing below is visible; a fresh row has neither value.
    connection.lastVerifiedAt = Date{} + std::chrono::hours(1);
    connection.verification = ConnectionVerification{};
    const UUID newItem = UUID::random();
    connection.reconnect(std::nullopt, std::string(kGUID), newItem);
    EXPECT_EQ(connection.id, *UUID::parse("C0000000-0000-4000-8000-000000000001"));
    EXPECT_EQ(connection.provider, Provider::azure);
    EXPECT_EQ(connection.label, "Main");
    EXPECT_EQ(connection.vaultItemID, newItem);
    EXPECT_EQ(connection.tenant, kGUID);
    EXPECT_EQ(connection.state, ConnectionState::unverified);
    EXPECT_FALSE(connection.lastVerifiedAt.has_value());
    EXPECT_FALSE(connection.verification.has_value());
    // The arguments replace what is stored, so passing no tenant removes the old one and does not
    // mean "keep it".
    connection.reconnect(std::nullopt, std::nullopt, newItem);
    EXPECT_FALSE(connection.tenant.has_value());
}

TEST(ConnectionTests, ReconnectFailuresLeaveWhatTheyLeave) {
    Connection connection = Connection::fromJSON(connectionRow("posthog"));
    connection.region = "us";
    const Connection before = connection;
    // The region is checked before anything is written, so this refusal leaves the whole record
    // equal to the copy.
    EXPECT_EQ(invalidInputMessage([&] {
                  connection.reconnect(std::string("global"), std::nullopt, UUID::random());
              }),
              "That region is not documented for this provider.");
    EXPECT_EQ(connection, before);

    // A tenant refusal comes after the new region is stored, and before anything else.
    EXPECT_EQ(invalidInputMessage([&] {
                  connection.reconnect(std::string("eu"), std::string(kGUID), UUID::random());
              }),
              "That provider does not take a tenant.");
    // The first check passes because posthog documents eu; the second refuses because posthog
    // takes no tenant. The old vault item and the verified state show that the reset steps come
    // after both checks.
    EXPECT_EQ(connection.region, "eu");
    EXPECT_EQ(connection.vaultItemID, before.vaultItemID);
    EXPECT_EQ(connection.state, ConnectionState::verified);
}

TEST(ConnectionTests, JSONKeysAndStrictness) {
    json row = connectionRow("github");
    Connection connection = Connection::fromJSON(row);
    // Absent optional values are left out of the output, not written as null, so the minimal row
    // survives the round trip.
    EXPECT_EQ(connection.toJSON(), row);
    row["lastVerifiedAt"] = "2026-09-10T08:30:00Z";
    // GitHub has neither regions nor tenants in the directories, so both of these are values that
    // a document load would clear.
    row["region"] = "eu";
    row["tenant"] = kGUID;
    row["verification"] = {{"credentialVersion", "B0000000-0000-4000-8000-000000000001"},
                           {"keychainAccount", "account-1"},
                           {"providerContractRevision", "github.user-rate-limit-repos.v2"},
                           {"verifiedAt", "2026-09-10T08:30:00Z"},
                           {"scopeStatus", "known"},
                           {"capabilities", json::array({"github.rate_limit"})}};
    // The record itself keeps what it was given; repairs are the document's business.
    EXPECT_EQ(Connection::fromJSON(row).toJSON(), row);

    // A missing required key is a decoding error, never a default.
    for (const char* key : {"id", "provider", "label", "vaultItemID", "state"}) {
        json missing = connectionRow("github");
        missing.erase(key);
        EXPECT_THROW(Connection::fromJSON(missing), DecodingError) << key;
    }
    json badState = connectionRow("github");
    // State and provider names are matched with their case, so neither "Verified" nor "GitHub"
    // decodes.
    badState["state"] = "Verified";
    EXPECT_THROW(Connection::fromJSON(badState), DecodingError);
    json badProvider = connectionRow("GitHub");
    EXPECT_THROW(Connection::fromJSON(badProvider), DecodingError);
    json badVerification = row;
    badVerification["verification"]["capabilities"] = json::array({"github.nope"});
    try {
        Connection::fromJSON(badVerification);
        ADD_FAILURE() << "expected a decoding error";
    } catch (const DecodingError& error) {
        // The path leads through nested objects and gives the array index, so the one bad value in
        // a large record can be found.
        EXPECT_EQ(error.path(), "verification.capabilities[0]");
    }
}

TEST(ConnectionTests, SanitizedRegionNeverEchoesOddText) {
    struct Case {
        std::optional<std::string> region;
        const char* shown;
    };
    // Text is quoted only when it is short and plain: 32 characters pass and 33 do not, and upper
    // case, dots, spaces and line breaks are refused. Echoing "eu\n" would split a diagnostic over
    // two lines. Absent and empty are told apart.
    const Case cases[] = {
        {std::nullopt, "an absent region"},
        {"eu-west-1", "\"eu-west-1\""},
        {std::string(32, 'a'), "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\""},
        {std::string(33, 'a'), "that region id"},
        {"EU", "that region id"},
        {"eu.west", "that region id"},
        {"eu west", "that region id"},
        {"eu\n", "that region id"},
        {"", "that region id"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegionRepairDiagnostics::sanitized(c.region), c.shown);
    }
}

TEST_F(ConnectionRegionRepairTests, RegionRepairClearsAndReportsOnce) {
    json document = json::object();
    document["connections"] = json::array();
    // Twenty repairs are more than the 16 that the record retains, so one load is enough to reach
    // the cap.
    for (int i = 0; i < 20; ++i) {
        json row = connectionRow("posthog");
        row["id"] = UUID::random().toString();
        row["region"] = "global";
        document["connections"].push_back(row);
    }
    json kept = connectionRow("make");
    kept["id"] = UUID::random().toString();
    kept["region"] = "us1-celonis";
    document["connections"].push_back(kept);

    auto metadata = QuorvaneMetadata::fromJSON(document);
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(metadata.connections[static_cast<std::size_t>(i)].region.has_value());
    }
    EXPECT_EQ(metadata.connections.back().region, "us1-celonis");

    const std::string message =
        "Quorvane repaired a connection's region to the provider's primary region: posthog "
        "does not document \"global\".";
    auto& diagnostics = ConnectionRegions::diagnostics();
    EXPECT_EQ(diagnostics.count(), RegionRepairDiagnostics::maximumRetained);
    // Equal messages are not merged, so the 20 repairs leave 16 copies and the last four are
    // dropped. The sink gets only the first repair, with a line break that the retained text
    // lacks.
    EXPECT_EQ(diagnostics.recorded(), std::vector<std::string>(16, message));
    EXPECT_EQ(lines, std::vector<std::string>{message + "\n"});

    // A later load adds nothing to a full record and writes nothing more.
    QuorvaneMetadata::fromJSON(document);
    EXPECT_EQ(diagnostics.count(), 16u);
    EXPECT_EQ(lines.size(), 1u);

    // After a reset the first repair is written again.
    diagnostics.reset();
    json one = json::object({{"connections", json::array({connectionRow("github")})}});
    // The capital letters and the space keep this text from being quoted, so the message falls
    // back to the general wording.
    one["connections"][0]["region"] = "Bad Region";
    QuorvaneMetadata::fromJSON(one);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "Quorvane repaired a connection's region to the provider's primary region: github "
              "does not document that region id.\n");
    EXPECT_EQ(diagnostics.count(), 1u);
}

TEST_F(ConnectionRegionRepairTests, TenantRepairIsSilent) {
    json document = json::object({{"connections", json::array()}});
    auto add = [&](const char* provider, std::string tenant) {
        json row = connectionRow(provider);
        row["id"] = UUID::random().toString();
        row["tenant"] = tenant;
        document["connections"].push_back(row);
    };
    add("azure", kGUID);
    // The malformed tenants are one digit short and one digit too long; the github row has a good
    // GUID on a provider that takes none. All three load without an error and simply lose the
    // tenant.
    add("azure", std::string(kGUID).substr(1));
    add("azure", std::string(kGUID) + "0");
    add("github", kGUID);
    auto metadata = QuorvaneMetadata::fromJSON(document);
    EXPECT_EQ(metadata.connections[0].tenant, kGUID);
    EXPECT_FALSE(metadata.connections[1].tenant.has_value());
    EXPECT_FALSE(metadata.connections[2].tenant.has_value());
    EXPECT_FALSE(metadata.connections[3].tenant.has_value());
    EXPECT_EQ(ConnectionRegions::diagnostics().count(), 0u);
    EXPECT_TRUE(lines.empty());
}

// A connection called after its provider, as a first one is, is named once.
TEST(ConnectionNames, TheProviderAloneWhereTheConnectionIsCalledAfterIt) {
    struct Case {
        std::string_view provider;
        std::string_view connection;
        std::string_view shown;
    };
    // The comparison ignores case and surrounding spaces, and the provider's own spelling is
    // shown. It covers the whole name, so "GitHub 2" is not taken for "GitHub" and both parts
    // appear, joined by a middle dot.
    for (const Case& c : {Case{"GitHub", "GitHub", "GitHub"}, Case{"GitHub", " github ", "GitHub"},
                          Case{"GitHub", "GitHub 2", "GitHub \u00B7 GitHub 2"},
                          Case{"Cloudflare", "octo-org", "Cloudflare \u00B7 octo-org"}}) {
        EXPECT_EQ(providerAndConnection(c.provider, c.connection), c.shown) << c.connection;
    }
}

}  // namespace connection_tests
}  // namespace quorvane
