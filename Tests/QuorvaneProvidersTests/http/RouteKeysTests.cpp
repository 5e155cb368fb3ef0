/*
 * Pins the identity of the keys that name an HTTP request: method tokens, table routes, mutation
 * routes and the provider routes that wrap them. The parsing tests go from text to key and back,
 * so a key survives the round trip and a near miss gives no key. The route tests build values
 * through named factories and compare them by equality, hash and case number. The closing tests
 * turn to the request itself, where an empty body still counts as a body but an empty secret does
 * not count as a secret.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProviders/http/FixedHTTPRequest.hpp"
#include "QuorvaneProviders/http/HTTPMethod.hpp"
#include "QuorvaneProviders/http/MutationRoute.hpp"
#include "QuorvaneProviders/http/ProviderRoute.hpp"
#include "QuorvaneProviders/http/TableRoute.hpp"

namespace quorvane {
namespace route_keys_tests {

// Both identifiers are 32 lower-case hex characters, the shape that the canonical check accepts
// for zones, accounts and records. The tests shorten them with substr, so their length and case
// matter.
const std::string kZone = "023e105f4ecef8ad9ca31a8372d0c353";
const std::string kRecord = "372e67954025e0ba6aaa6d586b9e0b59";

TEST(HTTPMethod, IsMadeOnlyFromTheExactUpperCaseToken) {
    EXPECT_EQ(httpMethodFromRawValue("GET"), HTTPMethod::get);
    EXPECT_EQ(httpMethodFromRawValue("DELETE"), HTTPMethod::delete_);
    // The lookup neither folds case nor trims, so "GET " with its trailing space fails just as
    // "get" does. HEAD and OPTIONS are real methods that the enum leaves out.
    for (const char* text : {"get", "Get", "GET ", "", "HEAD", "OPTIONS"}) {
        EXPECT_FALSE(httpMethodFromRawValue(text)) << text;
    }
    // Collecting the tokens during the round trip lets the final comparison pin both the members
    // and the order of allHTTPMethods. A new or moved method fails there even when its own round
    // trip holds.
    std::vector<std::string> tokens;
    for (HTTPMethod method : allHTTPMethods) {
        tokens.push_back(rawValue(method));
        EXPECT_EQ(httpMethodFromRawValue(rawValue(method)), method);
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"GET", "PUT", "POST", "DELETE", "PATCH"}));
}

TEST(TableRoute, HasSixtyNineKeysInDeclarationOrder) {
    const auto& all = TableRoute::allCases();
    // A wrong size ends the test here, because front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(all.size(), 69u);
    EXPECT_EQ(all.front(), TableRoute::anthropicListModels);
    EXPECT_EQ(all.back(), TableRoute::githubListRepositories);
    EXPECT_EQ(all.front().rawValue(), "anthropicListModels");
    EXPECT_EQ(all.back().rawValue(), "githubListRepositories");
    std::set<std::string> texts;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The numeric value of a case is its position in the list, so 0 is anthropicListModels and
        // 68 is githubListRepositories. A case inserted in the middle shifts the number of those
        // after it.
        EXPECT_EQ(static_cast<std::size_t>(all[i].value()), i);
        EXPECT_EQ(TableRoute::from(all[i].rawValue()), all[i]);
        texts.insert(all[i].rawValue());
    }
    // The set drops duplicates, so 69 texts here mean that no two cases share a raw value.
    EXPECT_EQ(texts.size(), 69u);
    EXPECT_EQ(TableRoute(TableRoute::xaiAPIKey).rawValue(), "xaiAPIKey");
    EXPECT_EQ(TableRoute(TableRoute::makeListOrganizationsUS1Celonis).rawValue(),
              "makeListOrganizationsUS1Celonis");
}

TEST(TableRoute, IsMadeOnlyFromItsExactKey) {
    EXPECT_EQ(TableRoute::from("anthropicListModels"), TableRoute::anthropicListModels);
    // The near misses cover case, a space at either end and a missing last letter. None of them
    // may be repaired into a route.
    for (const char* text : {"AnthropicListModels", "anthropiclistmodels", "anthropicListModels ",
                             " anthropicListModels", "anthropicListModel", ""}) {
        EXPECT_FALSE(TableRoute::from(text)) << text;
    }
}

TEST(TableRoute, EncodesAsItsRawValue) {
    // The key is stored as a JSON string and not as its number, so renumbering the cases leaves
    // encoded data readable.
    nlohmann::json json = TableRoute(TableRoute::dopplerMe);
    EXPECT_EQ(json, "dopplerMe");
    EXPECT_EQ(json.get<TableRoute>(), TableRoute::dopplerMe);
    // Decoding is as strict as from(): a wrong capital throws. A number throws too, even 3, which
    // would be in range as a case position.
    EXPECT_THROW(nlohmann::json("DopplerMe").get<TableRoute>(), DecodingError);
    EXPECT_THROW(nlohmann::json(3).get<TableRoute>(), DecodingError);
}

TEST(MutationRoute, EqualityAndHashCoverTheCaseAndEveryText) {
    std::hash<MutationRoute> hash;
    // The two routes are built separately from equal texts, so they must compare equal and, as
    // hashed containers require, hash equal.
    MutationRoute a = MutationRoute::cloudflareDNSRecord(kZone, kRecord);
    MutationRoute b = MutationRoute::cloudflareDNSRecord(kZone, kRecord);
    EXPECT_EQ(a, b);
    EXPECT_EQ(hash(a), hash(b));
    // Only the second text differs here, so a comparison that stopped after the first one would
    // fail.
    EXPECT_NE(a, MutationRoute::cloudflareDNSRecord(kZone, kZone));
    EXPECT_NE(MutationRoute::cloudflareDNSRecords(kZone), MutationRoute::cloudflareDNSRecord(kZone, kRecord));
    // Both sides carry the same text here and in the next pair, so only the case can tell them
    // apart.
    EXPECT_NE(MutationRoute::cloudflareDNSRecords(kZone), MutationRoute::cloudflareWorkerScripts(kZone));
    EXPECT_NE(MutationRoute::githubActionsSecrets("o/r"), MutationRoute::githubActionsPublicKey("o/r"));
    EXPECT_EQ(MutationRoute::vercelProjects(), MutationRoute::vercelProjects());
    // Fixes the numbers of two cases, so a renumbering of either one shows up here.
    EXPECT_EQ(MutationRoute::githubActionsSecret("o/r", "N").number(), 11u);
    EXPECT_EQ(MutationRoute::cloudflareDNSRecords(kZone).number(), 0u);
}

TEST(MutationRoute, CanonicalIdentifiersFollowTheScopeAndFieldShapes) {
    struct Case {
        const char* name;
        MutationRoute route;
        bool canonical;
    };
    // The same hex digits as kZone in capitals, so the row using it is refused for its case alone.
    const std::string upperZone = "023E105F4ECEF8AD9CA31A8372D0C353";
    // The factories take malformed texts as they are, and hasCanonicalIdentifiers() judges them
    // afterwards. The rules differ by field: a single dot is fine in the script "my-worker.v2_x"
    // but not in the project "prj.abc", and "a..b" is refused even for a script. GITHUB_TOKEN has
    // the same shape as the accepted API_TOKEN and is refused for its prefix.
    const Case cases[] = {
        {"zone", MutationRoute::cloudflareDNSRecords(kZone), true},
        {"upper-case zone", MutationRoute::cloudflareDNSRecords(upperZone), false},
        {"empty zone", MutationRoute::cloudflareDNSRecords(""), false},
        {"record", MutationRoute::cloudflareDNSRecord(kZone, kRecord), true},
        {"record one short", MutationRoute::cloudflareDNSRecord(kZone, kRecord.substr(1)), false},
        {"zone one short", MutationRoute::cloudflareDNSRecord(kZone.substr(1), kRecord), false},
        {"account", MutationRoute::cloudflareWorkerScripts(kZone), true},
        {"script", MutationRoute::cloudflareWorkerSecretNames(kZone, "my-worker.v2_x"), true},
        {"script with dot dot", MutationRoute::cloudflareWorkerSecretNames(kZone, "a..b"), false},
        {"script with slash", MutationRoute::cloudflareWorkerSecretNames(kZone, "a/b"), false},
        {"vercel projects", MutationRoute::vercelProjects(), true},
        {"project", MutationRoute::vercelProjectEnvironment("prj_abc-1"), true},
        {"project with dot", MutationRoute::vercelProjectDomains("prj.abc"), false},
        {"variable", MutationRoute::vercelProjectEnvironmentVariable("prj_1", "env_A-1"), true},
        {"variable with slash", MutationRoute::vercelProjectEnvironmentVariable("prj_1", "a/b"), false},
        {"domain", MutationRoute::vercelProjectDomain("prj_1", "www.example.com"), true},
        {"upper-case domain", MutationRoute::vercelProjectDomain("prj_1", "WWW.example.com"), false},
        {"repository", MutationRoute::githubActionsSecrets("octo/hello-world"), true},
        {"repository without owner", MutationRoute::githubActionsPublicKey("/hello"), false},
        {"secret name", MutationRoute::githubActionsSecret("octo/hello", "API_TOKEN"), true},
        {"empty secret name", MutationRoute::githubActionsSecret("octo/hello", ""), false},
        {"GITHUB_ name", MutationRoute::githubActionsSecret("octo/hello", "GITHUB_TOKEN"), false},
        {"lower-case name", MutationRoute::githubActionsSecret("octo/hello", "api_token"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.route.hasCanonicalIdentifiers(), c.canonical) << c.name;
    }
}

TEST(ProviderRoute, EqualityAndHashCoverTheCaseAndEveryValue) {
    std::hash<ProviderRoute> hash;
    MutationRoute records = MutationRoute::cloudflareDNSRecords(kZone);
    // The wrapped route is the same on both sides, so the HTTP method itself has to take part in
    // equality, and in the hash below.
    EXPECT_NE(ProviderRoute::mutation(records, HTTPMethod::get),
              ProviderRoute::mutation(records, HTTPMethod::post));
    // Unequal values may in general share a hash, so this holds for this pair only. A hash that
    // left out the method would fail here.
    EXPECT_NE(hash(ProviderRoute::mutation(records, HTTPMethod::get)),
              hash(ProviderRoute::mutation(records, HTTPMethod::post)));
    EXPECT_EQ(ProviderRoute::cloudflareWorkerSecretPut("acc", "script"),
              ProviderRoute::cloudflareWorkerSecretPut("acc", "script"));
    EXPECT_EQ(hash(ProviderRoute::cloudflareWorkerSecretPut("acc", "script")),
              hash(ProviderRoute::cloudflareWorkerSecretPut("acc", "script")));
    // Put and list carry the same two texts, so the case decides.
    EXPECT_NE(ProviderRoute::cloudflareWorkerSecretPut("acc", "script"),
              ProviderRoute::cloudflareWorkerSecretList("acc", "script"));
    EXPECT_NE(ProviderRoute::cloudflareWorkerSecretPut("acc", "script"),
              ProviderRoute::cloudflareWorkerSecretPut("acc", "other"));
    // Both wrap the same table key, and the tenant form must still not compare equal to the plain
    // one.
    EXPECT_NE(ProviderRoute::table(TableRoute::dopplerMe),
              ProviderRoute::tenantTable(TableRoute::dopplerMe, ""));
    EXPECT_NE(ProviderRoute::tenantTable(TableRoute::azureOrganization, "a"),
              ProviderRoute::tenantTable(TableRoute::azureOrganization, "b"));
    EXPECT_EQ(ProviderRoute::table(TableRoute::dopplerMe), ProviderRoute::table(TableRoute::dopplerMe));
    EXPECT_NE(ProviderRoute::cloudflareTokenRevoke("a"), ProviderRoute::cloudflareTokenRevoke("b"));
    // The wrapper has its own numbering: the mutation case is 9 here, although the route inside it
    // is number 0 among the mutation routes.
    EXPECT_EQ(ProviderRoute::openAIListModels().number(), 0u);
    EXPECT_EQ(ProviderRoute::mutation(records, HTTPMethod::get).number(), 9u);
}

TEST(ProviderRoute, HardWiredCasesNameTheirProvider) {
    EXPECT_EQ(ProviderRoute::openAIListModels().hardWiredProvider(), Provider::openAI);
    EXPECT_EQ(ProviderRoute::cloudflareTokenRevoke("t").hardWiredProvider(), Provider::cloudflare);
    // A table route gives no provider, so a caller has to test the result before reading it.
    EXPECT_FALSE(ProviderRoute::table(TableRoute::dopplerMe).hardWiredProvider());
}

TEST(FixedHTTPRequest, AZeroByteBodyIsStillABody) {
    // Dereferencing the parse result relies on the literal being a valid URL, since an empty
    // optional must not be dereferenced. The sixth argument is the body: present, but zero bytes
    // long.
    FixedHTTPRequest request(Provider::cloudflare, ProviderRoute::cloudflareTokenCreate(),
                             *URL::parse("https://api.cloudflare.com/client/v4/user/tokens"),
                             HTTPMethod::post, VaultSecret(platform::asBytes("token")),
                             SecretPayload(platform::ByteView{}), std::nullopt, std::nullopt);
    EXPECT_TRUE(request.hasBody());
    EXPECT_EQ(request.bodyByteCount(), 0u);
    // Resetting the optional is what removes the body. The byte count is 0 before and after, so
    // only hasBody() can tell an empty body from none.
    request.body.reset();
    EXPECT_FALSE(request.hasBody());
    EXPECT_EQ(request.bodyByteCount(), 0u);
}

// Absent and empty are the same thing for a secret: no value and zero bytes both give false, and
// the single byte "x" gives true.
TEST(FixedHTTPRequest, ASecretCountsOnlyWithAtLeastOneByte) {
    EXPECT_FALSE(FixedHTTPRequest::isPresent(std::nullopt));
    EXPECT_FALSE(FixedHTTPRequest::isPresent(VaultSecret(platform::ByteView{})));
    EXPECT_TRUE(FixedHTTPRequest::isPresent(VaultSecret(platform::asBytes("x"))));
}

}  // namespace route_keys_tests
}  // namespace quorvane
