/*
 * Checks how provider manifests are merged into one route table and what can be read back: status
 * meanings, attested operations, routes, hosts and the probe's queries. Most lookups use the
 * fixture table, while the refusal test edits a new set of manifests per case and builds a table
 * from it. The rules are enforced when the table is constructed, and a breach surfaces as
 * std::invalid_argument whose text points to the rule. The last test turns to the shared table
 * built from the compiled manifests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProvidersTests/routes/FixtureManifests.hpp"

namespace quorvane {
namespace provider_route_table_tests {

using Probe = ProviderRouteTableProbe;

// Dereferences the lookup directly, so pass only a provider the fixtures cover; for one without a
// manifest, such as openAI, the table returns null.
const ProviderAdapterManifest& manifestOf(Provider provider) {
    return *fixtures::table().manifest(provider);
}

// A reply with status 200 and the given body, for tests in which only the body matters.
FixedHTTPResponse reply(std::string_view body) {
    return FixedHTTPResponse(200, platform::toBytes(body), std::nullopt, std::nullopt, std::nullopt);
}

TEST(ProviderStatus, MapsTheStandardStatuses) {
    struct Case {
        int status;
        QuorvaneError error;
    };
    // The values sit on the edges of the ranges: 500 and 599 are upstream failures, while 499 and
    // 600 just outside are invalid results. A status with no meaning of its own, even 200 or a
    // negative number, also ends as providerResultInvalid, so each input yields an error.
    const Case cases[] = {
        {401, QuorvaneError::authenticationFailed()}, {403, QuorvaneError::permissionMissing()},
        {404, QuorvaneError::destinationNotFound()},  {429, QuorvaneError::rateLimited()},
        {500, QuorvaneError::upstreamUnavailable()},  {503, QuorvaneError::upstreamUnavailable()},
        {599, QuorvaneError::upstreamUnavailable()},  {600, QuorvaneError::providerResultInvalid()},
        {499, QuorvaneError::providerResultInvalid()}, {418, QuorvaneError::providerResultInvalid()},
        {302, QuorvaneError::providerResultInvalid()}, {200, QuorvaneError::providerResultInvalid()},
        {-1, QuorvaneError::providerResultInvalid()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProviderStatus::standardError(c.status), c.error) << c.status;
    }
}

TEST(ProviderAdapterManifest, AnOverrideWinsOverTheStandardMeaning) {
    const ProviderAdapterManifest& doppler = manifestOf(Provider::doppler);
    // Doppler overrides 404 alone. Its 401 still takes the standard meaning, and the same 404 from
    // github is unaffected, so an override stays within its manifest and its status.
    EXPECT_EQ(doppler.error(404), QuorvaneError::permissionMissing());
    EXPECT_EQ(doppler.error(401), QuorvaneError::authenticationFailed());
    EXPECT_EQ(manifestOf(Provider::github).error(404), QuorvaneError::destinationNotFound());
}

TEST(ProviderAdapterManifest, VerifyAttestsTheOperationsOfTheVerifyRouteWhoseProjectionAccepts) {
    const ProviderAdapterManifest& github = manifestOf(Provider::github);
    // Without a reply, the result is the set of operations that share the verify route, meaning
    // what a verification could attest at best.
    EXPECT_EQ(github.verifyAttests(),
              (std::set<Operation>{Operation::githubRateLimit, Operation::githubListRepositories}));
    VaultSecret credential = fixtures::secret("token");
    // With a reply, the set shrinks to operations whose projection accepts that body. An empty
    // object satisfies the rate limit projection but not the repository list, so one of the two
    // remains.
    EXPECT_EQ(github.verifyAttests(reply("{}"), credential), std::set<Operation>{Operation::githubRateLimit});

    // Doppler's only operation uses another route.
    EXPECT_TRUE(manifestOf(Provider::doppler).verifyAttests().empty());
    // A reply cannot add operations: what is empty without one stays empty with one.
    EXPECT_TRUE(manifestOf(Provider::doppler).verifyAttests(reply("{}"), credential).empty());
}

TEST(ProviderRouteTable, MergesEveryManifestsRoutesAndHosts) {
    const ProviderRouteTable& table = fixtures::table();
    std::size_t routes = 0;
    for (const ProviderAdapterManifest& manifest : fixtures::manifests()) {
        routes += manifest.routes.size();
        for (const auto& [key, spec] : manifest.routes) {
            // Has to be an ASSERT, because the next line dereferences the pointer. Comparing the
            // URL as well shows that the key leads to its own spec and not just to some spec.
            ASSERT_NE(table.spec(key), nullptr) << key.rawValue();
            EXPECT_EQ(table.spec(key)->url, spec.url);
        }
    }
    // Each route was found above; the equal count also rules out extra entries and keys that were
    // merged together.
    EXPECT_EQ(table.specs().size(), routes);
    // A route or provider that no fixture manifest covers gives a null pointer and does not throw.
    EXPECT_EQ(table.spec(TableRoute::anthropicListModels), nullptr);
    EXPECT_EQ(table.manifest(Provider::openAI), nullptr);
    EXPECT_EQ(table.manifest(Provider::cloudflare), nullptr);
    EXPECT_TRUE(table.hosts().contains("api.doppler.test"));
    EXPECT_TRUE(table.hosts().contains("login.microsoftonline.test"));
    EXPECT_TRUE(table.hosts().contains("api-eu.render.test"));
}

TEST(ProviderRouteTableProbe, ListsRoutesInDeclarationOrderWhateverTheManifestOrder) {
    const ProviderRouteTable& table = fixtures::table();
    // The render manifest lists its routes services, owners, projects.
    EXPECT_EQ(Probe::routes(Provider::render, table),
              (std::vector<TableRoute>{TableRoute::renderListOwners, TableRoute::renderListServices,
                                       TableRoute::renderListProjects}));
    std::vector<TableRoute> all = Probe::allCompiledRoutes(table);
    // The count shows that nothing was dropped; the sort check alone would also accept a shortened
    // or empty list.
    EXPECT_EQ(all.size(), table.specs().size());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](TableRoute a, TableRoute b) { return a.value() < b.value(); }));
}

TEST(ProviderRouteTableProbe, AProviderWithoutManifestHasNothing) {
    const ProviderRouteTable& table = fixtures::table();
    // Each probe query must answer with an empty optional or an empty container here, so callers
    // need not ask first whether the provider has a manifest.
    for (Provider provider : {Provider::openAI, Provider::cloudflare, Provider::anthropic}) {
        EXPECT_FALSE(Probe::credentialClass(provider, table));
        EXPECT_FALSE(Probe::verifyRoute(provider, table));
        EXPECT_TRUE(Probe::operationRoutes(provider, table).empty());
        EXPECT_TRUE(Probe::operationsVerifyAttests(provider, table).empty());
        EXPECT_TRUE(Probe::statusOverrides(provider, table).empty());
        EXPECT_TRUE(Probe::regionRoutes(provider, table).empty());
        EXPECT_TRUE(Probe::tokenRoutes(provider, table).empty());
        EXPECT_TRUE(Probe::routes(provider, table).empty());
    }
}

TEST(ProviderRouteTableProbe, ExposesEachManifestQuantity) {
    const ProviderRouteTable& table = fixtures::table();
    EXPECT_EQ(Probe::credentialClass(Provider::aws, table),
              CredentialClass::signedRequest(RequestSigningScheme::sigV4));
    EXPECT_EQ(Probe::verifyRoute(Provider::render, table), TableRoute::renderListOwners);
    // Listing projects is mapped to the owners route, which is also the verify route. That is why
    // verification attests renderListProjects below and not renderListServices, which has a route
    // of its own.
    EXPECT_EQ(Probe::operationRoutes(Provider::render, table),
              (std::map<Operation, TableRoute>{{Operation::renderListServices, TableRoute::renderListServices},
                                               {Operation::renderListProjects, TableRoute::renderListOwners}}));
    EXPECT_EQ(Probe::operationsVerifyAttests(Provider::render, table),
              std::set<Operation>{Operation::renderListProjects});
    EXPECT_EQ(Probe::statusOverrides(Provider::doppler, table).size(), 1u);
    EXPECT_EQ(Probe::regionRoutes(Provider::render, table).at("eu"), TableRoute::renderListProjects);
    EXPECT_EQ(Probe::tokenRoutes(Provider::azure, table), std::set<TableRoute>{TableRoute::azureToken});
    EXPECT_TRUE(Probe::tokenRoutes(Provider::doppler, table).empty());
    // Compares pointers: the probe hands out the table's own spec, not a copy.
    EXPECT_EQ(Probe::spec(TableRoute::dopplerMe, table), table.spec(TableRoute::dopplerMe));
    // The same address means the host set is returned by reference and not rebuilt for each call.
    EXPECT_EQ(&Probe::hosts(table), &table.hosts());
}

// Each rule of the rows, broken in one manifest, keeps the table from being built.
TEST(ProviderRouteTable, RefusesManifestsThatBreakARule) {
    using Manifests = std::vector<ProviderAdapterManifest>;
    // The reference return type has to be spelled out. A lambda without it would return a copy,
    // and the edits in the cases would then never reach the manifests under test.
    auto find = [](Manifests& all, Provider provider) -> ProviderAdapterManifest& {
        for (ProviderAdapterManifest& manifest : all) {
            if (manifest.provider == provider) {
                return manifest;
            }
        }
        // Cases are applied outside the try block below, so a provider missing from the fixtures
        // ends the test with an error and cannot pass for a refusal by the table.
        throw std::logic_error("no fixture manifest");
    };
    // Returns the spec inside the given set, so assigning through it changes what the table is
    // built from. The route must already exist; at throws otherwise.
    auto spec = [&](Manifests& all, Provider provider, TableRoute route) -> ProviderRouteSpec& {
        return find(all, provider).routes.at(route);
    };
    // Each case makes a valid set of manifests break one rule. Where an edit would also trip
    // another rule, the case adjusts further fields, so that the refusal text belongs to the rule
    // it names.
    struct Case {
        const char* rule;
        // A piece of the refusal that names the rule.
        const char* refusal;
        std::function<void(Manifests&)> breakIt;
    };
    const Case cases[] = {
        {"two manifests of one provider", "two manifests",
         [&](Manifests& all) { all.push_back(find(all, Provider::doppler)); }},
        {"a spec of another provider", "names another provider",
         [&](Manifests& all) { spec(all, Provider::doppler, TableRoute::dopplerMe).provider = Provider::render; }},
        {"a key in two manifests", "belongs to another manifest",
         [&](Manifests& all) {
             // The copy is renamed to render so that the provider rule is met, leaving the key
             // present in two manifests as the only breach.
             ProviderRouteSpec copy = spec(all, Provider::doppler, TableRoute::dopplerMe);
             copy.provider = Provider::render;
             find(all, Provider::render).routes.emplace(TableRoute::dopplerMe, copy);
         }},
        {"a verify route elsewhere", "verify route is not",
         [&](Manifests& all) { find(all, Provider::doppler).verifyRoute = TableRoute::renderListOwners; }},
        {"an operation route elsewhere", "operation's route is not",
         [&](Manifests& all) {
             // The operation stays doppler's own; only its route now lies in another manifest.
             find(all, Provider::doppler).operations.at(Operation::dopplerListProjects).route =
                 TableRoute::renderListOwners;
         }},
        {"an operation of another provider", "operation of another provider",
         [&](Manifests& all) {
             // The reverse of the case above: the route is doppler's own, but the operation
             // belongs to render.
             find(all, Provider::doppler)
                 .operations.emplace(Operation::renderListServices,
                                     fixtures::countingOperation(TableRoute::dopplerMe, "x"));
         }},
        {"a region route elsewhere", "region route is not",
         [&](Manifests& all) { find(all, Provider::render).regionRoutes["ap"] = TableRoute::dopplerMe; }},
        {"a token route elsewhere", "token route is not",
         [&](Manifests& all) {
             // The organization route still names a token route, only one that is not in azure's
             // manifest. The next case removes the name altogether and gets a different refusal.
             spec(all, Provider::azure, TableRoute::azureOrganization).tokenRoute = TableRoute::dopplerMe;
         }},
        {"an exchanged-token route without token route", "names no token route",
         [&](Manifests& all) { spec(all, Provider::azure, TableRoute::azureOrganization).tokenRoute.reset(); }},
        {"a token route without token reply", "lacks an exchange body or a token reply",
         [&](Manifests& all) { spec(all, Provider::azure, TableRoute::azureToken).tokenReply.reset(); }},
        {"a token route that places a credential", "lacks an exchange body or a token reply",
         [&](Manifests& all) {
             // Under a fixed-token class, so that the exchange-only rule does not refuse first.
             find(all, Provider::azure).credentialClass = CredentialClass::fixedToken();
             ProviderRouteSpec& token = spec(all, Provider::azure, TableRoute::azureToken);
             // The exchange body and the token reply are left in place, so placing a credential is
             // enough for this refusal, although its text speaks of the other two.
             token.credentialSource = CredentialSource::storedField(CompositeCredentialField::token);
             token.credentialHeader = ProviderCredentialHeader::bearer();
         }},
        {"a token-exchange provider sending its stored credential", "only through exchanged tokens",
         [&](Manifests& all) {
             ProviderRouteSpec& organization = spec(all, Provider::azure, TableRoute::azureOrganization);
             organization.credentialSource = CredentialSource::storedField(CompositeCredentialField::token);
             // A route that sends a stored field needs no token route, so that goes too. What
             // remains wrong is the provider's class, which allows only exchanged tokens.
             organization.tokenRoute.reset();
         }},
        {"an http URL", "not https with a host",
         [&](Manifests& all) {
             spec(all, Provider::doppler, TableRoute::dopplerMe).url = fixtures::url("http://api.doppler.test/v3/me");
         }},
        {"a URL without host", "not https with a host",
         [&](Manifests& all) { spec(all, Provider::doppler, TableRoute::dopplerMe).url = fixtures::url("https:///v3/me"); }},
        {"two body sources", "more than one body source",
         [&](Manifests& all) {
             // This route already has a read-only document as its body, so a literal makes two
             // sources.
             spec(all, Provider::railway, TableRoute::railwayMe).literalBody = "{}";
         }},
        {"a template on another host", "URL template",
         [&](Manifests& all) {
             // The placeholder is still there and only the host departs from the compiled URL.
             spec(all, Provider::azure, TableRoute::azureToken).urlTemplate = "https://other.test/{tenantID}/token";
         }},
        {"a template without the placeholder", "URL template",
         [&](Manifests& all) {
             // Here the host is right and the placeholder is missing, so filling the template
             // would change nothing.
             spec(all, Provider::azure, TableRoute::azureToken).urlTemplate =
                 "https://login.microsoftonline.test/common/token";
         }},
        {"a signed route without scope", "no signing scope",
         [&](Manifests& all) { spec(all, Provider::aws, TableRoute::awsGetCallerIdentity).signingScope.reset(); }},
        {"a signed route placing a header", "places a credential header",
         [&](Manifests& all) {
             spec(all, Provider::aws, TableRoute::awsGetCallerIdentity).credentialHeader =
                 ProviderCredentialHeader::bearer();
         }},
        {"a stored field placed nowhere", "no named header",
         [&](Manifests& all) {
             spec(all, Provider::doppler, TableRoute::dopplerMe).credentialHeader = ProviderCredentialHeader::nowhere();
         }},
        {"a stored field under an empty name", "no named header",
         [&](Manifests& all) {
             // The placement is a header this time, unlike the case before, but the name is empty,
             // so there is still nowhere to put the value.
             spec(all, Provider::doppler, TableRoute::dopplerMe).credentialHeader = ProviderCredentialHeader::bare("");
         }},
        {"a static header value with a line break", "static header",
         [&](Manifests& all) {
             // A CR LF pair ends a header line in HTTP/1.1, so this value would be read as two
             // headers. The next case does the same kind of harm through the name, since a colon
             // separates name from value.
             spec(all, Provider::github, TableRoute::githubUser).staticHeaders["Accept"] = "a\r\nX-Injected: 1";
         }},
        {"a static header name with a colon", "static header",
         [&](Manifests& all) { spec(all, Provider::github, TableRoute::githubUser).staticHeaders["X:Y"] = "1"; }},
        {"a content type with a line feed", "header it names",
         [&](Manifests& all) { spec(all, Provider::aws, TableRoute::awsGetCallerIdentity).contentType = "a\nb"; }},
    };
    // The baseline: the untouched fixtures must build, or the refusals below could come from a
    // flaw in the fixtures and not from the edit.
    EXPECT_NO_THROW(ProviderRouteTable{fixtures::manifests()});
    for (const Case& c : cases) {
        // A new set per case, so that one edit does not carry over into the next.
        Manifests all = fixtures::manifests();
        c.breakIt(all);
        try {
            ProviderRouteTable table(all);
            ADD_FAILURE() << c.rule << ": built";
        } catch (const std::invalid_argument& error) {
            // All rules throw the same type, so the text has to be checked too; otherwise a case
            // could pass because of a different rule.
            EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos)
                << c.rule << ": " << error.what();
        }
    }
}

TEST(ProviderRouteTableProbe, ExposesTheValueFreeRulesProjectionsFollow) {
    EXPECT_EQ(Probe::maximumProjectedItems(), 25u);
    EXPECT_TRUE(Probe::identifierShapeAdmits("org_123:a/b@c.d-e"));
    // 128 characters is the longest identifier admitted; 129 is refused, and so is the empty
    // string.
    EXPECT_TRUE(Probe::identifierShapeAdmits(std::string(128, 'a')));
    EXPECT_FALSE(Probe::identifierShapeAdmits(std::string(129, 'a')));
    EXPECT_FALSE(Probe::identifierShapeAdmits("a b"));
    EXPECT_FALSE(Probe::identifierShapeAdmits(""));
    // Accepts the digits and returns them as text. A sign, a word or a space between digits gives
    // no identifier at all, not a partly read number.
    EXPECT_EQ(Probe::integerIdentifier("42"), "42");
    EXPECT_FALSE(Probe::integerIdentifier("-1"));
    EXPECT_FALSE(Probe::integerIdentifier("true"));
    EXPECT_FALSE(Probe::integerIdentifier("4 2"));
    // Upper case, a hyphen or an added word does not get a key past the check, while valueType
    // shows that an ordinary key is let through.
    EXPECT_TRUE(Probe::isForbiddenReplyKey("Client-Secret"));
    EXPECT_TRUE(Probe::isForbiddenReplyKey("token_preview"));
    EXPECT_FALSE(Probe::isForbiddenReplyKey("valueType"));
    // The forbidden pair goes together with its comma, and what is left is still a valid JSON
    // object.
    EXPECT_EQ(Probe::replyWithoutForeignSecrets(platform::asBytes(R"({"id":"a","token":"t"})")),
              platform::toBytes(R"({"id":"a"})"));
}

TEST(ProviderRouteTable, TheSharedTableIsBuiltFromTheCompiledManifests) {
    const ProviderRouteTable& shared = ProviderRouteTable::shared();
    // Two calls give the same object, so references into the shared table stay usable across
    // calls.
    EXPECT_EQ(&shared, &ProviderRouteTable::shared());
    // Equal counts mean that each compiled manifest made it into the table.
    EXPECT_EQ(shared.manifests().size(), compiledAdapterManifests().size());
    // OpenAI and Cloudflare are reached only through their hard-wired routes.
    EXPECT_EQ(shared.manifest(Provider::openAI), nullptr);
    EXPECT_EQ(shared.manifest(Provider::cloudflare), nullptr);
}

}  // namespace provider_route_table_tests
}  // namespace quorvane
