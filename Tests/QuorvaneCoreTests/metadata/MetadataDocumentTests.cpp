/*
 * Pins how QuorvaneMetadata is read from and written to JSON: which defaults stand in for absent
 * keys, which bad input makes the read throw, and which is merely dropped. Most tests hand a small
 * object to fromJSON and then inspect the fields or the toJSON output, so the two directions are
 * checked against each other. The key lists drive the loops, and a newly written key has to join
 * kDocumentKeys before the size check passes. Reading also repairs the document, for example by
 * adding a default vault, so rows meant to come back unchanged must be ones the repairs keep.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace metadata_document_tests {

using nlohmann::json;

// Every key the document writes.
const char* const kDocumentKeys[] = {
    "schemaVersion",
    "projects",
    "environments",
    "vaults",
    "folders",
    "activeVaultID",
    "vaultItems",
    "connections",
    "bindings",
    "runtimeSourceAuthorizations",
    "runtimeInjectionAuthorizations",
    "enrolledClients",
    "grants",
    "vaultItemDeletionReservations",
    "provisionedResources",
    "pendingProvisionings",
    "resourceMutationKeys",
    "resources",
    "inventoryRefreshes",
    "deployedCredentials",
    "rotations",
    "devicePairings",
    "deviceRevocations",
    "everRevokedDeviceIDs",
    "everRevokedKeyThumbprints",
    "revocationSerialWatermarks",
    "remoteDecisionReplays",
    "remoteMirroringSetting",
    "revocationGeneration",
    "audit",
};

// Collections whose rows must all read, or the document does not.
const char* const kStrictCollections[] = {
    "projects",
    "environments",
    "vaults",
    "folders",
    "vaultItems",
    "connections",
    "bindings",
    "runtimeSourceAuthorizations",
    "runtimeInjectionAuthorizations",
    "enrolledClients",
    "grants",
    "vaultItemDeletionReservations",
    "provisionedResources",
    "pendingProvisionings",
    "resourceMutationKeys",
    "remoteDecisionReplays",
    "audit",
};

// The ledger, the rotations, and the pin and revocation rows read leniently too, with
// rules of their own (their tests).
const char* const kLenientCollections[] = {"resources", "inventoryRefreshes"};

// Each call draws new random identifiers, so two rows never share one. None of them names a record
// in the document under test, and the version 28 test still expects both rows to be kept.
json sourceAuthorization() {
    return {{"id", UUID::random().toString()},
            {"sourceVaultItemID", UUID::random().toString()},
            {"bindingID", UUID::random().toString()},
            {"projectID", UUID::random().toString()},
            {"environmentID", UUID::random().toString()}};
}

// The version is a parameter because an empty document comes in two kinds: fresh() carries 30,
// while one read without a schemaVersion carries 1. Reading therefore does not lift an old
// document to the current version.
void expectEmptyDocument(const QuorvaneMetadata& document, int version) {
    EXPECT_EQ(document.schemaVersion, version);
    EXPECT_FALSE(document.minimumAppBuild.has_value());
    EXPECT_TRUE(
        document.projects.empty() && document.environments.empty() && document.folders.empty() &&
        document.vaultItems.empty() && document.connections.empty() && document.bindings.empty() &&
        document.runtimeSourceAuthorizations.empty() &&
        document.runtimeInjectionAuthorizations.empty() && document.enrolledClients.empty() &&
        document.grants.empty() && document.vaultItemDeletionReservations.empty() &&
        document.provisionedResources.empty() && document.pendingProvisionings.empty() &&
        document.resourceMutationKeys.empty() && document.resources.empty() &&
        document.inventoryRefreshes.empty() && document.deployedCredentials.empty() &&
        document.rotations.empty() && document.devicePairings.empty() &&
        document.deviceRevocations.empty() && document.everRevokedDeviceIDs.empty() &&
        document.everRevokedKeyThumbprints.empty() && document.revocationSerialWatermarks.empty() &&
        document.remoteDecisionReplays.empty() && document.audit.empty());
    // The one collection the repair does not leave empty: it adds the default vault.
    ASSERT_EQ(document.vaults.size(), 1u);
    // The creation time cannot be known in advance, so it is taken from the vault under test. The
    // comparison pins the rest of the default vault and leaves its time open.
    EXPECT_EQ(document.vaults[0], Vault::personal(document.vaults[0].createdAt));
    // The active vault must fall back to this fixed identifier even when the key is missing or
    // null.
    EXPECT_EQ(document.activeVaultID.toString(), "5641554C-0001-4000-8000-000000000001");
    EXPECT_EQ(document.remoteMirroringSetting, RemoteMirroringSetting{});
    // The literal pins the stored spelling, which the comparison of two C++ values above cannot
    // see. Being an exact match, it also shows that no consent key is written when there is no
    // consent.
    EXPECT_EQ(document.toJSON()["remoteMirroringSetting"], json({{"chosenPosition", "when_away"}}));
    EXPECT_EQ(document.revocationGeneration, 0);
}

TEST(MetadataDocumentTests, FreshDocument) {
    auto fresh = QuorvaneMetadata::fresh();
    expectEmptyDocument(fresh, 30);
    EXPECT_EQ(QuorvaneMetadata::schemaVersionCurrent, 30);
    json written = fresh.toJSON();
    // The loop proves that no listed key is missing, and the size check after it that nothing
    // outside the list is written. Both are needed: a renamed key would leave the size the same.
    for (const char* key : kDocumentKeys) {
        EXPECT_TRUE(written.contains(key)) << key;
    }
    // An unset build number is left out altogether, not written as null, which is why it is absent
    // from kDocumentKeys.
    EXPECT_FALSE(written.contains("minimumAppBuild"));
    EXPECT_EQ(written.size(), std::size(kDocumentKeys));
    // The empty map must be written as an object and the empty set as an array. The reader throws
    // on an array for the watermarks, so the wrong empty form would make a document that cannot be
    // read back.
    EXPECT_EQ(written["revocationSerialWatermarks"], json::object());
    EXPECT_EQ(written["everRevokedDeviceIDs"], json::array());
    EXPECT_EQ(QuorvaneMetadata::fromJSON(written), fresh);
}

TEST(MetadataDocumentTests, MissingAndNullKeysReadAsDefaults) {
    // Without a schemaVersion the document counts as version 1, and so also falls under the rules
    // for old versions, such as the one at 28.
    expectEmptyDocument(QuorvaneMetadata::fromJSON(json::object()), 1);
    json nulls = json::object();
    for (const char* key : kDocumentKeys) {
        // Assigning nullptr stores an explicit null, so the key is present, unlike in the empty
        // object above. Even the strict collections must take null as absent.
        nulls[key] = nullptr;
    }
    nulls["minimumAppBuild"] = nullptr;
    expectEmptyDocument(QuorvaneMetadata::fromJSON(nulls), 1);
}

TEST(MetadataDocumentTests, TopLevelAndScalarTypesAreStrict) {
    // The second value is a JSON string that happens to hold two braces. It is not parsed again,
    // so it fails like the number does.
    for (const json& top : {json::array(), json("{}"), json(30), json(nullptr)}) {
        EXPECT_THROW(QuorvaneMetadata::fromJSON(top), DecodingError) << top.dump();
    }
    // Nothing is coerced: 30.5 is not cut to 30, true is not taken as 1, and "3" is not read as a
    // number. One bad element, such as the 1 among the device identifiers, fails the whole read.
    const std::pair<const char*, json> wrong[] = {
        {"schemaVersion", "30"},
        {"schemaVersion", 30.5},
        {"minimumAppBuild", "412"},
        {"activeVaultID", "default"},
        {"activeVaultID", 5},
        {"revocationGeneration", true},
        {"everRevokedDeviceIDs", "phone"},
        {"everRevokedDeviceIDs", json::array({1})},
        {"revocationSerialWatermarks", json::array()},
        {"revocationSerialWatermarks", {{"phone", "3"}}},
    };
    for (const auto& [key, value] : wrong) {
        // The inner pair becomes a one-member object, so each value is tried alone and the
        // exception can only come from that key.
        EXPECT_THROW(QuorvaneMetadata::fromJSON({{key, value}}), DecodingError)
            << key << " " << value.dump();
    }
}

TEST(MetadataDocumentTests, StrictCollectionsFailTheWholeRead) {
    for (const char* key : kStrictCollections) {
        SCOPED_TRACE(key);
        json document = {{"schemaVersion", 30}};
        // An object in place of a list is an error here, even an empty one, whereas the lenient
        // collections read it as no rows.
        document[key] = json::object();
        EXPECT_THROW(QuorvaneMetadata::fromJSON(document), DecodingError);
        document[key] = json::array({"not a row"});
        EXPECT_THROW(QuorvaneMetadata::fromJSON(document), DecodingError);
    }
    // The first project is complete and the second lacks its name, so the reported position has to
    // be worked out per row and cannot just be the first index.
    json oneBadProject = {{"projects", json::array({{{"id", UUID::random().toString()},
                                                     {"name", "Site"},
                                                     {"createdAt", "2026-09-10T08:30:00Z"}},
                                                    {{"id", UUID::random().toString()},
                                                     {"createdAt", "2026-09-10T08:30:00Z"}}})}};
    // EXPECT_THROW would discard the exception, and the path and message are what matter here, so
    // it is caught by hand and a read that succeeds is reported explicitly.
    try {
        QuorvaneMetadata::fromJSON(oneBadProject);
        ADD_FAILURE() << "expected a decoding error";
    } catch (const DecodingError& error) {
        // Rows count from zero, so the second project is projects[1]. For a missing key the path
        // stops at the row that lacks it, and the key itself appears only in the message.
        EXPECT_EQ(error.path(), "projects[1]");
        EXPECT_STREQ(error.what(), "The key \"name\" is missing (at projects[1]).");
    }
}

// Two connections and, for each lenient collection, two rows that read and survive the
// document's repairs.
struct LenientRows {
    // Holds the two connections and no lenient rows; the test inserts those itself so that it can
    // mix in malformed ones.
    json document;
    // Keyed by collection name. The rows come from the records' own toJSON, so they are already in
    // written form and can be compared exactly after a round trip.
    std::map<std::string, std::pair<json, json>> rows;
};

// Resource and refresh rows both name a connection, so the connections are built first and their
// identifiers shared with the rows.
LenientRows lenientRows() {
    const Date at = *platform::parseISO8601("2026-09-10T08:30:00Z");
    QuorvaneMetadata document;
    std::vector<UUID> connections;
    // Identifiers in ascending order, the order refresh records are kept in.
    const char* ids[] = {"00000000-0000-4000-8000-000000000001",
                         "00000000-0000-4000-8000-000000000002"};
    for (const char* id : ids) {
        Connection connection;
        connection.id = *UUID::parse(id);
        connection.provider = Provider::cloudflare;
        connection.label = "Cloudflare";
        connection.vaultItemID = UUID::random();
        document.connections.push_back(connection);
        connections.push_back(connection.id);
    }
    LenientRows result{document.toJSON(), {}};
    // The name also yields the identifier passed to make, such as "alpha-id", so the two rows are
    // distinct records on the same connection. The result is dereferenced at once, so the
    // arguments must be ones make accepts.
    const auto record = [&](const char* name) {
        return ResourceRecord::make(connections[0], Provider::cloudflare, ResourceKind::dnsRecord,
                                    name, std::string(name) + "-id", std::nullopt, std::nullopt, {},
                                    at, at + std::chrono::hours(1))
            ->toJSON();
    };
    result.rows["resources"] = {record("alpha"), record("beta")};
    const auto refresh = [&](const UUID& connection) {
        return InventoryRefreshRecord{UUID::random(), connection, at, at, {}}.toJSON();
    };
    // One refresh for each connection, lower identifier first, so the order after reading equals
    // the order put in.
    result.rows["inventoryRefreshes"] = {refresh(connections[0]), refresh(connections[1])};
    return result;
}

TEST(MetadataDocumentTests, LenientCollectionsDropWhatTheyCannotRead) {
    const LenientRows fixture = lenientRows();
    for (const char* key : kLenientCollections) {
        SCOPED_TRACE(key);
        const auto& [first, third] = fixture.rows.at(key);
        // A new copy for each key, because the loop leaves garbage in the collection it has just
        // tested.
        json object = fixture.document;
        object[key] = json::array({first, "malformed", third});
        json written = QuorvaneMetadata::fromJSON(object).toJSON();
        // Only the malformed middle row goes; its neighbours stay in their order, with their
        // content unchanged.
        EXPECT_EQ(written[key], json::array({first, third}));
        for (const json& notAList : {json(5), json("rows"), json::object()}) {
            object[key] = notAList;
            // A value that is not a list at all costs the whole collection but not the document:
            // it reads as no rows and nothing is thrown.
            EXPECT_TRUE(QuorvaneMetadata::fromJSON(object).toJSON()[key].empty());
        }
    }
}

TEST(MetadataDocumentTests, RawRowsAreWrittenBackUnchanged) {
    // The nested object and list would be lost if the row were rebuilt from a fixed set of fields,
    // so equality shows that the JSON is carried through whole.
    const json row = {{"id", "G1"}, {"nested", {{"deep", json::array({1, 2, 3})}}}};
    auto document = QuorvaneMetadata::fromJSON({{"deployedCredentials", json::array({row})}});
    json written = document.toJSON();
    EXPECT_EQ(written["deployedCredentials"], json::array({row}));
}

TEST(MetadataDocumentTests, RuntimeSourceAuthorizationsNeedVersion28) {
    json rows = json::array({sourceAuthorization(), sourceAuthorization()});
    // The same two rows are tried on both sides of the limit: at 27 they are ignored, at 28 both
    // are kept.
    EXPECT_TRUE(
        QuorvaneMetadata::fromJSON({{"schemaVersion", 27}, {"runtimeSourceAuthorizations", rows}})
            .runtimeSourceAuthorizations.empty());
    EXPECT_EQ(
        QuorvaneMetadata::fromJSON({{"schemaVersion", 28}, {"runtimeSourceAuthorizations", rows}})
            .runtimeSourceAuthorizations.size(),
        2u);
    // Below 28 the key is ignored altogether, even when it could not be read.
    EXPECT_NO_THROW(QuorvaneMetadata::fromJSON(
        {{"schemaVersion", 12}, {"runtimeSourceAuthorizations", "garbage"}}));
    // A missing schemaVersion means 1, which is below 28, so well-formed rows are ignored here
    // too.
    EXPECT_TRUE(QuorvaneMetadata::fromJSON({{"runtimeSourceAuthorizations", rows}})
                    .runtimeSourceAuthorizations.empty());
}

TEST(MetadataDocumentTests, DocumentFieldsRoundTrip) {
    // The input is deliberately not in written form: the vault identifier is lower case, "phone-1"
    // is listed twice, and one key is unknown. The checks below show what reading and writing make
    // of each.
    json input = {{"schemaVersion", 30},
                  {"minimumAppBuild", 412},
                  {"vaults", json::array({{{"id", "c3c3c3c3-0000-4000-8000-000000000003"},
                                           {"name", "Work"},
                                           {"createdAt", "2026-09-10T08:30:00Z"}}})},
                  {"activeVaultID", "c3c3c3c3-0000-4000-8000-000000000003"},
                  {"everRevokedDeviceIDs", json::array({"phone-1", "phone-2", "phone-1"})},
                  {"everRevokedKeyThumbprints", json::array({"t1"})},
                  {"revocationSerialWatermarks", {{"phone-1", 7}, {"phone-2", 0}}},
                  {"revocationGeneration", 3},
                  {"unknownKey", "dropped"}};
    auto document = QuorvaneMetadata::fromJSON(input);
    EXPECT_EQ(document.minimumAppBuild, 412);
    // The three entries become two, as the identifiers are held in a set.
    EXPECT_EQ(document.everRevokedDeviceIDs, (std::set<std::string>{"phone-1", "phone-2"}));
    EXPECT_EQ(document.revocationSerialWatermarks.at("phone-1"), 7);
    json written = document.toJSON();
    EXPECT_EQ(written["minimumAppBuild"], 412);
    // Identifiers are written in upper case whatever case was read, so comparing with the input
    // text would fail.
    EXPECT_EQ(written["activeVaultID"], "C3C3C3C3-0000-4000-8000-000000000003");
    EXPECT_EQ(written["everRevokedDeviceIDs"].size(), 2u);
    // The watermark of 0 for "phone-2" is kept as an entry and not treated as absent.
    EXPECT_EQ(written["revocationSerialWatermarks"], input["revocationSerialWatermarks"]);
    EXPECT_EQ(written["revocationGeneration"], 3);
    // Unknown keys do not survive, so reading a document and writing it back loses any key the
    // model does not know.
    EXPECT_FALSE(written.contains("unknownKey"));
    // Reading the normalised output gives an equal document, so a second round trip changes
    // nothing more.
    EXPECT_EQ(QuorvaneMetadata::fromJSON(written), document);
}

TEST(MetadataDocumentTests, MirroringSettingFallsBackToTheDefault) {
    // A stored "whenAway" (the spelling of older builds) reads as the default, which is the
    // same position.
    const RemoteMirroringSetting fallback{};
    // Any unreadable part costs the whole setting. In the last case "always" is a valid position,
    // but its consent is not an object, so the default applies and "always" is not kept without
    // its consent.
    for (const json& stored :
         {json("x"), json(7), json::array(), json::object(), json({{"chosenPosition", "never"}}),
          json({{"chosenPosition", "whenAway"}}),
          json({{"chosenPosition", "always"}, {"consent", "yes"}})}) {
        EXPECT_EQ(
            QuorvaneMetadata::fromJSON({{"remoteMirroringSetting", stored}}).remoteMirroringSetting,
            fallback)
            << stored.dump();
    }
    // A complete consent lets "always" stand. The time and the identifier are already in written
    // form, so the whole object can be compared.
    const json chosen = {{"chosenPosition", "always"},
                         {"consent",
                          {{"acknowledgedAt", "2026-09-10T08:30:00Z"},
                           {"phoneDeviceID", "8A8A8A8A-0000-4000-8000-000000000001"},
                           {"revision", "quorvane.mirroring.consent.v1"}}}};
    EXPECT_EQ(QuorvaneMetadata::fromJSON({{"remoteMirroringSetting", chosen}})
                  .toJSON()["remoteMirroringSetting"],
              chosen);
}

TEST(MetadataDocumentTests, OwnerRecordsRoundTripThroughTheDocument) {
    auto project = UUID::random();
    auto environment = UUID::random();
    // Values are given as the writer spells them, with upper case identifiers and whole seconds in
    // UTC, so that each list can be compared with its input. The vault item sits in the default
    // vault, which the input does not list and the read adds.
    json input = {
        {"schemaVersion", 30},
        {"projects", json::array({{{"id", project.toString()},
                                   {"name", "Site"},
                                   {"createdAt", "2026-09-10T08:30:00Z"}}})},
        {"environments", json::array({{{"id", environment.toString()},
                                       {"projectID", project.toString()},
                                       {"name", "Production"},
                                       {"kind", "cloud"},
                                       {"sensitivity", "production"},
                                       {"createdAt", "2026-09-10T08:30:00Z"}}})},
        {"vaultItems", json::array({{{"id", UUID::random().toString()},
                                     {"label", "Token"},
                                     {"provider", "github"},
                                     {"keychainAccount", "a"},
                                     {"vaultID", "5641554C-0001-4000-8000-000000000001"},
                                     {"createdAt", "2026-09-10T08:30:00Z"},
                                     {"type", "apiKey"},
                                     {"fields", json::array()},
                                     {"attachments", json::array()}}})},
        {"audit", json::array({{{"id", UUID::random().toString()},
                                {"at", "2026-09-10T08:30:00Z"},
                                {"operation", "github.rate_limit"},
                                {"decision", "denied"},
                                {"result", "Human denied approval."}}})},
    };
    auto document = QuorvaneMetadata::fromJSON(input);
    json written = document.toJSON();
    for (const char* key : {"projects", "environments", "vaultItems", "audit"}) {
        EXPECT_EQ(written[key], input[key]) << key;
    }
    // Clearing the copy must leave the original alone, so the copy owns its rows. The inequality
    // then shows that comparing documents takes the projects into account.
    auto copy = document;
    copy.projects.clear();
    EXPECT_EQ(document.projects.size(), 1u);
    EXPECT_NE(copy, document);
}

}  // namespace metadata_document_tests
}  // namespace quorvane
