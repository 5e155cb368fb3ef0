/*
 * Checks that catalog records survive being written to JSON and read back, that reading refuses
 * bad input, and that identity, equality and hashing follow the right fields. Most tests start
 * from fullRow(), change one thing in its JSON or in the record, and expect either a DecodingError
 * or a difference. Because that row has every optional set, the key list, the required-key test
 * and the field-change test can cover all 28 fields of a row between them. The shipped tables are
 * run through the same round trip, so their values are held to the same JSON forms.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProvidersTests/catalog/CatalogFixtures.hpp"

namespace quorvane {
namespace catalog_record_tests {

using json = nlohmann::json;
using catalogfixtures::fullRow;

// --- JSON forms ------------------------------------------------------------------------

template <typename Record>
void expectRoundTrip(const Record& record) {
    // Works for a type with toJSON(), a static fromJSON() and operator==. The first check stays in
    // memory; the second also prints and parses, which would show a value that the JSON object
    // holds but its text does not carry. The streamed text is built on failure.
    const json written = record.toJSON();
    EXPECT_EQ(Record::fromJSON(written), record) << written.dump();
    // Through text too, as a file or wire would carry it.
    EXPECT_EQ(Record::fromJSON(json::parse(written.dump())), record);
}

// The nested records are tried on their own as well as inside the full row, so a failure points at
// the smallest record that breaks. The dereferences of research and managedApp rely on fullRow()
// setting both.
TEST(CatalogJSON, EveryRecordRoundTrips) {
    const CatalogProvider full = fullRow();
    expectRoundTrip(full);
    for (const auto& step : full.connectionSteps) {
        expectRoundTrip(step);
    }
    for (const auto& operation : full.operationDetails) {
        expectRoundTrip(operation);
    }
    for (const auto& verb : full.capabilityVerbs) {
        expectRoundTrip(verb);
    }
    for (const auto& capability : full.capabilities) {
        expectRoundTrip(capability);
    }
    expectRoundTrip(full.regions.front());
    expectRoundTrip(*full.research);
    expectRoundTrip(full.research->docs.front());
    expectRoundTrip(*full.managedApp);
    for (const auto& category : CatalogData::categories()) {
        expectRoundTrip(category);
    }
    expectRoundTrip(ServiceCatalog::secretManagerDestination());
    for (const auto& useCase : CatalogData::useCases()) {
        expectRoundTrip(useCase);
    }
    for (const auto& industry : CatalogData::industries()) {
        expectRoundTrip(industry);
    }
    // The shipped rows bring combinations that the sample row lacks, such as absent optionals and
    // empty lists.
    for (const auto& row : CatalogData::providers()) {
        expectRoundTrip(row);
    }
}

TEST(CatalogJSON, KeysAreTheFieldNames) {
    const json written = fullRow().toJSON();
    // Comparing two sets catches both a missing key and an extra one. It needs the fully set row,
    // because an empty optional writes no key and would look like a missing field.
    std::set<std::string> keys;
    for (const auto& [key, value] : written.items()) {
        keys.insert(key);
    }
    const std::set<std::string> expected = {"id",
                                            "name",
                                            "shortName",
                                            "summary",
                                            "category",
                                            "serviceType",
                                            "availability",
                                            "implemented",
                                            "authModes",
                                            "capabilities",
                                            "research",
                                            "tags",
                                            "isSecretManager",
                                            "connectionSteps",
                                            "providerCallout",
                                            "minimumPermission",
                                            "operationDetails",
                                            "rateLimitNote",
                                            "tokenLifetimeNote",
                                            "regions",
                                            "custodyKind",
                                            "credentialClass",
                                            "managedApp",
                                            "valueLine",
                                            "capabilityVerbs",
                                            "accessChip",
                                            "tokenSource",
                                            "tokenSourceURL"};
    EXPECT_EQ(keys, expected);

    EXPECT_EQ(written["category"].get<std::string>(), "deploy");
    EXPECT_EQ(written["implemented"].get<std::string>(), "vercel");
    // Tags are written as their display text, not as enumerator names, and in the order the row
    // holds them. Comparing the dumped text pins the order, the spelling and the plain ampersand
    // at once.
    EXPECT_EQ(written["tags"].dump(), R"(["Frontend & Deployment","Backend & Cloud"])");
    EXPECT_EQ(written["custodyKind"].get<std::string>(), "clientIDAndSecret");
    // The grant sits under the key "_0" inside an object named after the class. Renaming either
    // key would leave JSON that was written earlier unreadable.
    EXPECT_EQ(written["credentialClass"].dump(), R"({"tokenExchange":{"_0":"clientCredentials"}})");
    EXPECT_EQ(written["tokenSourceURL"].get<std::string>(), "https://example.com/account/tokens");
    // Index 1 is the domain removal in fullRow(). The written form has a hyphen, unlike the
    // enumerator productionAffecting, and a later test checks that the enumerator's spelling is
    // refused.
    EXPECT_EQ(written["operationDetails"][1]["trustClass"].get<std::string>(),
              "production-affecting");
    EXPECT_EQ(written["operationDetails"][0]["operation"].get<std::string>(),
              "vercel.list_projects");
    EXPECT_EQ(written["research"]["valueRetrievable"].get<std::string>(), "metadata-only");
    EXPECT_EQ(written["managedApp"]["subject"].get<std::string>(), "user");
    EXPECT_EQ(written["managedApp"]["availability"].get<std::string>(), "registered");
    EXPECT_EQ(written["regions"][0]["docs"].get<std::string>(), "https://example.com/eu");
}

TEST(CatalogJSON, EmptyOptionalsAreLeftOutAndReadBackAsAbsent) {
    // An absent label has one written form, no key at all, but two accepted forms on reading: a
    // missing key and an explicit null. Both must give a record equal to the one built without a
    // label.
    CatalogCapability bare{CapabilityTrack::usage, CapabilityStatus::planned, std::nullopt};
    EXPECT_FALSE(bare.toJSON().contains("label"));
    EXPECT_EQ(CatalogCapability::fromJSON(json::parse(R"({"track":"usage","status":"planned"})")),
              bare);
    EXPECT_EQ(CatalogCapability::fromJSON(
                  json::parse(R"({"track":"usage","status":"planned","label":null})")),
              bare);

    // row() sets none of the eleven optional fields, so none of their keys may appear. Its empty
    // lists are another matter: reading a row without "regions" fails, so the round trip below
    // passes because empty lists are still written.
    CatalogProvider row = catalogfixtures::row("plain", "Plain");
    const json written = row.toJSON();
    for (const char* key : {"implemented", "research", "providerCallout", "minimumPermission",
                            "rateLimitNote", "tokenLifetimeNote", "managedApp", "valueLine",
                            "accessChip", "tokenSource", "tokenSourceURL"}) {
        EXPECT_FALSE(written.contains(key)) << key;
    }
    expectRoundTrip(row);

    // Starts from the full row, where the value line is present, so an absent result can come just
    // from the erased key or the null and not from a field that was empty to begin with.
    json withoutValueLine = fullRow().toJSON();
    withoutValueLine.erase("valueLine");
    EXPECT_FALSE(CatalogProvider::fromJSON(withoutValueLine).valueLine);
    json nullValueLine = fullRow().toJSON();
    nullValueLine["valueLine"] = nullptr;
    EXPECT_FALSE(CatalogProvider::fromJSON(nullValueLine).valueLine);
}

// These seventeen keys and the eleven optional ones of the test above make up the 28 fields of a
// row. A new field belongs in one of the two lists, depending on whether a row may lack it.
TEST(CatalogJSON, EveryRequiredKeyOfARowIsRequired) {
    for (const char* key :
         {"id", "name", "shortName", "summary", "category", "serviceType", "availability",
          "authModes", "capabilities", "tags", "isSecretManager", "connectionSteps",
          "operationDetails", "regions", "custodyKind", "credentialClass", "capabilityVerbs"}) {
        // The object is rebuilt for each key, so one missing key at a time is tested and an
        // earlier removal cannot cause the throw.
        json object = fullRow().toJSON();
        object.erase(key);
        EXPECT_THROW(CatalogProvider::fromJSON(object), DecodingError) << key;
        // Assigning through the key puts back the entry just erased, now holding null. For a
        // required field null counts as missing, where for an optional one it reads as absent.
        object[key] = nullptr;
        EXPECT_THROW(CatalogProvider::fromJSON(object), DecodingError) << key;
    }
}

TEST(CatalogJSON, AWrongValueAnywhereFailsTheWholeRead) {
    struct Case {
        const char* why;
        // Changes the JSON of a full row in place, so that one value in it is wrong. It takes the
        // whole document by reference, which lets a case replace it outright, as "not an object"
        // does with an array.
        std::function<void(json&)> spoil;
    };
    // Several cases use a spelling that is close but not the written one, such as
    // "productionAffecting" for "production-affecting" or "GitHub" for a provider. They show that
    // raw values are compared exactly. Others reach into nested lists, to show that one bad
    // element fails the whole row instead of being dropped.
    const Case cases[] = {
        {"unknown category", [](json& o) { o["category"] = "backendCloud"; }},
        {"unknown availability", [](json& o) { o["availability"] = "comingSoon"; }},
        {"unknown provider", [](json& o) { o["implemented"] = "GitHub"; }},
        {"unknown tag", [](json& o) { o["tags"][1] = "aiAndLLM"; }},
        {"unknown track", [](json& o) { o["capabilities"][0]["track"] = "rotate"; }},
        {"unknown status", [](json& o) { o["capabilities"][0]["status"] = "Guided"; }},
        {"unknown operation", [](json& o) { o["operationDetails"][0]["operation"] = "vercel.x"; }},
        {"unknown trust class",
         [](json& o) { o["operationDetails"][0]["trustClass"] = "productionAffecting"; }},
        {"unknown custody kind", [](json& o) { o["custodyKind"] = "token"; }},
        {"unknown credential class", [](json& o) { o["credentialClass"] = "fixedToken"; }},
        {"unknown retrievability", [](json& o) { o["research"]["valueRetrievable"] = "no"; }},
        {"unknown subject", [](json& o) { o["managedApp"]["subject"] = "service"; }},
        {"unknown app availability", [](json& o) { o["managedApp"]["availability"] = "live"; }},
        {"not a URL", [](json& o) { o["tokenSourceURL"] = "not a url"; }},
        {"relative URL in a region", [](json& o) { o["regions"][0]["docs"] = "/eu"; }},
        {"flag as text", [](json& o) { o["isSecretManager"] = "true"; }},
        {"list as text", [](json& o) { o["authModes"] = "API token"; }},
        {"number in a text list", [](json& o) { o["authModes"][0] = 1; }},
        {"missing step text", [](json& o) { o["connectionSteps"][0].erase("text"); }},
        {"missing doc URL", [](json& o) { o["research"]["docs"][0].erase("url"); }},
        {"missing notes", [](json& o) { o["research"].erase("notes"); }},
        {"missing verb symbol", [](json& o) { o["capabilityVerbs"][0].erase("symbol"); }},
        {"missing region host", [](json& o) { o["regions"][0].erase("apiHost"); }},
        {"missing mutation flag", [](json& o) { o["operationDetails"][0].erase("isMutation"); }},
        {"missing scopes", [](json& o) { o["managedApp"].erase("scopes"); }},
        {"not an object", [](json& o) { o = json::array(); }},
    };
    for (const Case& c : cases) {
        json object = fullRow().toJSON();
        c.spoil(object);
        EXPECT_THROW(CatalogProvider::fromJSON(object), DecodingError) << c.why;
    }
}

TEST(CatalogJSON, BrowsingRowsRefuseUnknownValues) {
    // The front row is valid as it stands, so the throw can come just from the value spoiled next.
    // "Build" is that category's title, which is not accepted as its id.
    json category = CatalogData::categories().front().toJSON();
    category["id"] = "Build";
    EXPECT_THROW(CatalogCategory::fromJSON(category), DecodingError);
    json useCase = CatalogData::useCases().front().toJSON();
    useCase["tags"].push_back("frontendAndDeployment");
    EXPECT_THROW(CatalogUseCase::fromJSON(useCase), DecodingError);
    json industry = CatalogData::industries().front().toJSON();
    industry["accent"] = "purple";
    EXPECT_THROW(CatalogIndustry::fromJSON(industry), DecodingError);
    // Read again from the table because the copy above still has the bad accent. With it, the next
    // throw would prove nothing about the missing starter paths.
    industry = CatalogData::industries().front().toJSON();
    industry.erase("starterPaths");
    EXPECT_THROW(CatalogIndustry::fromJSON(industry), DecodingError);
}

// --- Identity, equality and hashing -------------------------------------------------------

TEST(CatalogIdentity, FollowsTheIdentifyingField) {
    // A doc is identified by the text of its URL, so two labels for one page share an id. Equality
    // still compares the label, which is why the same id does not mean the same record.
    const CatalogDoc first{"API reference", catalogURL("https://docs.example.com/api")};
    const CatalogDoc second{"Reference", catalogURL("https://docs.example.com/api")};
    EXPECT_EQ(first.id(), second.id());
    EXPECT_EQ(first.id(), "https://docs.example.com/api");
    EXPECT_NE(first, second);

    // For a capability verb the label is the id, and the symbol takes part in equality alone.
    const CatalogCapabilityVerb sparkles{"sparkles", "Let an agent use it"};
    const CatalogCapabilityVerb link{"link", "Let an agent use it"};
    EXPECT_EQ(sparkles.id(), link.id());
    EXPECT_NE(sparkles, link);

    const CatalogProvider full = fullRow();
    // An operation's id is its raw text, the same text its JSON carries, and a connection step's
    // id is its sentence. Two steps with the same wording would therefore share an id.
    EXPECT_EQ(full.operationDetails[0].id(), "vercel.list_projects");
    EXPECT_EQ(full.connectionSteps[0].id(), "Open the token page.");
}

// Two rows built separately must be equal and hash alike, which rules out a comparison or hash
// based on addresses. After that, one change per field must break both.
TEST(CatalogEquality, EveryFieldOfARowTakesPart) {
    const CatalogProvider base = fullRow();
    EXPECT_EQ(fullRow(), base);
    EXPECT_EQ(std::hash<CatalogProvider>{}(fullRow()), std::hash<CatalogProvider>{}(base));

    // One change for each field, in the order of the key list above. Some reach into a nested
    // record or a list element, and the tag change merely swaps two entries, so order counts as
    // part of the value.
    const std::vector<std::function<void(CatalogProvider&)>> changes = {
        [](CatalogProvider& r) { r.id = "other"; },
        [](CatalogProvider& r) { r.name = "Other"; },
        [](CatalogProvider& r) { r.shortName = "OT"; },
        [](CatalogProvider& r) { r.summary = "Other."; },
        [](CatalogProvider& r) { r.category = CatalogCategoryID::backend; },
        [](CatalogProvider& r) { r.serviceType = "Other"; },
        [](CatalogProvider& r) { r.availability = CatalogAvailability::comingSoon; },
        [](CatalogProvider& r) { r.implemented.reset(); },
        [](CatalogProvider& r) { r.authModes.pop_back(); },
        [](CatalogProvider& r) { r.capabilities[1].label = "Replace"; },
        [](CatalogProvider& r) { r.research->notes.pop_back(); },
        [](CatalogProvider& r) { std::swap(r.tags[0], r.tags[1]); },
        [](CatalogProvider& r) { r.isSecretManager = false; },
        [](CatalogProvider& r) { r.connectionSteps[1].url = catalogURL("https://example.com/x"); },
        [](CatalogProvider& r) { r.providerCallout.reset(); },
        [](CatalogProvider& r) { r.minimumPermission = "Other."; },
        [](CatalogProvider& r) { r.operationDetails[0].defaultEnabled = false; },
        [](CatalogProvider& r) { r.rateLimitNote.reset(); },
        [](CatalogProvider& r) { r.tokenLifetimeNote = "Other."; },
        [](CatalogProvider& r) { r.regions[0].apiHost = "api.example.com"; },
        [](CatalogProvider& r) { r.custodyKind = CompositeCredentialKind::singleToken; },
        [](CatalogProvider& r) { r.credentialClass = CredentialClass::fixedToken(); },
        [](CatalogProvider& r) { r.managedApp->scopes.clear(); },
        [](CatalogProvider& r) { r.valueLine.reset(); },
        [](CatalogProvider& r) { r.capabilityVerbs[0].symbol = "list.dash"; },
        [](CatalogProvider& r) { r.accessChip = "Other"; },
        [](CatalogProvider& r) { r.tokenSource.reset(); },
        [](CatalogProvider& r) { r.tokenSourceURL = catalogURL("https://example.com/other"); },
    };
    // Matches the 28 keys a full row writes. It makes sure that the list has not lost an entry,
    // but it does not notice a new field: that needs a new change here and a higher count.
    ASSERT_EQ(changes.size(), 28u);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Each change is applied to a fresh copy, so the difference found below comes from that
        // one field. The number in the message counts from 1.
        CatalogProvider changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "field " << i + 1;
        // std::hash does not promise different values for unequal rows. This asks for more than
        // equality needs, to show that the field is mixed into the hash; leaving a field out would
        // give the same hash here.
        EXPECT_NE(std::hash<CatalogProvider>{}(changed), std::hash<CatalogProvider>{}(base))
            << "field " << i + 1;
    }
}

TEST(CatalogEquality, BrowsingRowsHashAndCompareOverAllFields) {
    CatalogCategory category = CatalogData::categories().front();
    CatalogCategory changed = category;
    // Removing an element needs a list that is not empty, which holds because the first category
    // has three starter paths. The same goes for the first use case and its tags below.
    changed.starterPaths.pop_back();
    EXPECT_NE(changed, category);
    EXPECT_NE(std::hash<CatalogCategory>{}(changed), std::hash<CatalogCategory>{}(category));

    CatalogUseCase useCase = CatalogData::useCases().front();
    CatalogUseCase retagged = useCase;
    retagged.tags.pop_back();
    EXPECT_NE(retagged, useCase);
    EXPECT_NE(std::hash<CatalogUseCase>{}(retagged), std::hash<CatalogUseCase>{}(useCase));

    CatalogIndustry industry = CatalogData::industries().front();
    CatalogIndustry recoloured = industry;
    // The first industry is violet, so slate is a real change. Should the table ever give that row
    // slate, this test would need another accent.
    recoloured.accent = CatalogAccent::slate;
    EXPECT_NE(recoloured, industry);
    EXPECT_NE(std::hash<CatalogIndustry>{}(recoloured), std::hash<CatalogIndustry>{}(industry));
}

}  // namespace catalog_record_tests
}  // namespace quorvane
