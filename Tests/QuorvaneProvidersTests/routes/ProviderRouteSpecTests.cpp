/*
 * Checks one route spec at a time: what its URL variable admits, which method and content type its
 * body source implies, which URL it resolves to and which request bodies it recognises. Most cases
 * take a bearer GET from the fixtures and set fields on that local copy, so each expectation hangs
 * on the fields just set. The exchange cases and one document case instead read a spec from the
 * fixture table by const reference. Refusals are caught with errorOf and compared as whole errors,
 * message included.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneProviders/routes/ProviderRouteSpec.hpp"
#include "QuorvaneProvidersTests/routes/FixtureManifests.hpp"

namespace quorvane {
namespace provider_route_spec_tests {

using fixtures::kTenant;
using fixtures::payload;
using testing::errorOf;

// The tests compare these texts exactly, so a reworded refusal has to change here as well. They
// separate three outcomes: a filling given to a route without a variable, a filling that is absent
// or not admitted, and an admitted filling whose finished URL is still refused.
const char kNoVariable[] = "That route takes no URL variable.";
const char kNotDocumented[] = "That route's URL variable was not filled with a documented value.";
const char kNotDescribed[] =
    "That route's URL variable produced a URL the compiled template does not describe.";

// Sets the template and the variable together, because a template alone leaves a route
// untemplated. The compiled URL keeps the path /x whatever template is passed, and such templates
// still resolve, so the two paths need not agree.
ProviderRouteSpec templated(const std::string& urlTemplate, const std::string& host = "login.test") {
    ProviderRouteSpec spec = fixtures::bearerGet(Provider::azure, "https://" + host + "/x");
    spec.urlTemplate = urlTemplate;
    spec.variable = ProviderURLVariable::tenantID;
    return spec;
}

TEST(ProviderURLVariable, IsTheTenantGUIDOfEitherCase) {
    EXPECT_EQ(rawValue(ProviderURLVariable::tenantID), "tenantID");
    EXPECT_EQ(placeholder(ProviderURLVariable::tenantID), "{tenantID}");
    EXPECT_EQ(providerURLVariableFromRawValue("tenantID"), ProviderURLVariable::tenantID);
    // Raw values are case-sensitive; an unknown one gives an empty optional.
    EXPECT_FALSE(providerURLVariableFromRawValue("TenantID"));
    EXPECT_TRUE(admits(ProviderURLVariable::tenantID, kTenant));
    EXPECT_TRUE(admits(ProviderURLVariable::tenantID, "72F988BF-86F1-41AF-91AB-2D7CD011DB47"));
    EXPECT_FALSE(admits(ProviderURLVariable::tenantID, "common"));
    // One character too few, then one too many. The second text still contains a whole GUID, so
    // the check must cover the entire value and not just find a GUID inside it.
    EXPECT_FALSE(admits(ProviderURLVariable::tenantID, kTenant.substr(1)));
    EXPECT_FALSE(admits(ProviderURLVariable::tenantID, kTenant + "0"));
}

TEST(ProviderCredentialHeader, PresetsHaveTheirFields) {
    using H = ProviderCredentialHeader;
    using Placement = H::Placement;
    EXPECT_EQ(H::nowhere(), (H{"", std::nullopt, std::nullopt, Placement::nowhere}));
    EXPECT_EQ(H::bearer(), (H{"Authorization", "Bearer", std::nullopt, Placement::header}));
    EXPECT_EQ(H::authorization("Token"), (H{"Authorization", "Token", std::nullopt, Placement::header}));
    EXPECT_EQ(H::bare("X-Key"), (H{"X-Key", std::nullopt, std::nullopt, Placement::header}));
    EXPECT_EQ(H::basic("api"),
              (H{"Authorization", "Basic", H::BasicUsername::literal("api"), Placement::header}));
    EXPECT_EQ(H::basicComposite(), (H{"Authorization", "Basic", H::BasicUsername::compositeIdentifier(),
                                      Placement::header}));
    // The literal username takes part in equality and keeps its case.
    EXPECT_NE(H::basic("api"), H::basic("API"));
    // Both values share header name, scheme and placement, so only the username can set the hashes
    // apart. A hash that skipped it would fail here.
    EXPECT_NE(std::hash<H>{}(H::basic("api")), std::hash<H>{}(H::basicComposite()));
}

TEST(CredentialSource, OnlyAStoredFieldCarriesAField) {
    EXPECT_TRUE(CredentialSource::storedField(CompositeCredentialField::secret).placesAStoredField());
    EXPECT_EQ(CredentialSource::storedField(CompositeCredentialField::secret).field(),
              CompositeCredentialField::secret);
    for (const CredentialSource& source : {CredentialSource::exchangedToken(),
                                           CredentialSource::computedSignature(), CredentialSource::none()}) {
        EXPECT_FALSE(source.placesAStoredField());
        EXPECT_FALSE(source.field());
    }
    // Equality has to look at the carried field, since both values are stored-field sources.
    EXPECT_NE(CredentialSource::storedField(CompositeCredentialField::token),
              CredentialSource::storedField(CompositeCredentialField::secret));
    // Both of these carry no field, so equality must also look at the kind of source.
    EXPECT_NE(CredentialSource::none(), CredentialSource::computedSignature());
}

TEST(ProviderRouteSpec, MethodAndContentTypeFollowTheBodySource) {
    ProviderRouteSpec plain = fixtures::bearerGet(Provider::doppler, "https://h.test/x");
    // A content type on a route without a body is kept in the spec but not sent: sentContentType
    // stays empty.
    plain.contentType = "text/plain";
    EXPECT_EQ(plain.method(), HTTPMethod::get);
    EXPECT_FALSE(plain.sentContentType());
    EXPECT_FALSE(plain.bodyBytes());

    // The copy keeps text/plain, so adding a body is the one change that turns GET into POST and
    // makes the content type count.
    ProviderRouteSpec literal = plain;
    literal.literalBody = "a=b";
    EXPECT_EQ(literal.method(), HTTPMethod::post);
    EXPECT_EQ(literal.sentContentType(), "text/plain");
    // With a body but no content type of its own, the route falls back to JSON, even though this
    // literal is not JSON.
    literal.contentType.reset();
    EXPECT_EQ(literal.sentContentType(), "application/json");
    EXPECT_EQ(literal.bodyBytes(), platform::toBytes("a=b"));

    ProviderRouteSpec document = fixtures::bearerGet(Provider::railway, "https://h.test/graphql");
    // The document is sent as the value of a single "query" key in a JSON object, so its inner
    // quotes must come out escaped. The raw string below shows the exact bytes, with no added
    // spaces.
    document.readOnlyDocument = "query { me { \"id\" } }";
    EXPECT_EQ(document.method(), HTTPMethod::post);
    EXPECT_EQ(document.bodyBytes(), platform::toBytes(R"({"query":"query { me { \"id\" } }"})"));

    // An exchange route is a POST with a form content type, yet it has no fixed bytes: the spec
    // settles the field names, while the values differ from request to request.
    const ProviderRouteSpec& token = *fixtures::table().spec(TableRoute::azureToken);
    EXPECT_EQ(token.method(), HTTPMethod::post);
    EXPECT_EQ(token.sentContentType(), "application/x-www-form-urlencoded");
    EXPECT_FALSE(token.bodyBytes());
}

TEST(ProviderRouteSpec, AnUntemplatedRouteTakesNoFilling) {
    ProviderRouteSpec spec = fixtures::bearerGet(Provider::doppler, "https://h.test/x");
    EXPECT_EQ(spec.resolvedURL(std::nullopt), spec.url);
    // The empty string counts as a filling and is refused like the others; only nullopt means none
    // was given. A well-formed GUID is refused too, because the route has no place for it.
    for (const char* filling : {"", "common", "72f988bf-86f1-41af-91ab-2d7cd011db47"}) {
        EXPECT_EQ(errorOf([&] { spec.resolvedURL(std::string_view(filling)); }),
                  QuorvaneError::invalidInput(kNoVariable));
    }
    // A template without its variable is no template.
    spec.urlTemplate = "https://h.test/{tenantID}/x";
    EXPECT_FALSE(spec.isTemplated());
    EXPECT_EQ(spec.resolvedURL(std::nullopt), spec.url);
    EXPECT_EQ(errorOf([&] { spec.resolvedURL(kTenant); }), QuorvaneError::invalidInput(kNoVariable));
}

TEST(ProviderRouteSpec, ATemplatedRouteTakesOnlyADocumentedFilling) {
    ProviderRouteSpec spec = templated("https://login.test/{tenantID}/oauth2/{tenantID}/token");
    // Both occurrences of the placeholder are replaced, not just the first.
    EXPECT_EQ(spec.resolvedURL(kTenant).absoluteString(),
              "https://login.test/" + kTenant + "/oauth2/" + kTenant + "/token");
    // The filling goes into the URL as given; it is not lower-cased on the way.
    const std::string upper = "72F988BF-86F1-41AF-91AB-2D7CD011DB47";
    EXPECT_EQ(spec.resolvedURL(upper).absoluteString(),
              "https://login.test/" + upper + "/oauth2/" + upper + "/token");
    // Here a missing value gets the same refusal as a malformed one, unlike on an untemplated
    // route, where nullopt is the one accepted argument.
    const std::optional<std::string> refused[] = {std::nullopt, "common", kTenant.substr(1),
                                                  kTenant + "a", ""};
    for (const std::optional<std::string>& filling : refused) {
        // The view stays empty for nullopt so that "no filling" and "empty filling" reach the
        // resolver as different inputs. It points into the array element, which outlives the call.
        std::optional<std::string_view> view;
        if (filling) {
            view = *filling;
        }
        EXPECT_EQ(errorOf([&] { spec.resolvedURL(view); }), QuorvaneError::invalidInput(kNotDocumented))
            << filling.value_or("(none)");
    }
}

TEST(ProviderRouteSpec, AFilledTemplateMustDescribeTheCompiledURL) {
    // Each is filled with an admitted GUID, so the refusal must come from the finished URL. The
    // comparison is strict: the default port written out, a bare question mark and an upper-case
    // scheme are refused too, and the placeholder may not stand in the host.
    const char* templates[] = {
        "https://other.test/{tenantID}/token",
        "https://login.test:443/{tenantID}/token",
        "https://login.test/{tenantID}/token?x=1",
        "https://login.test/{tenantID}/token?",
        "https://login.test/{tenantID}/token#f",
        "https://user@login.test/{tenantID}/token",
        "http://login.test/{tenantID}/token",
        "HTTPS://login.test/{tenantID}/token",
        "https://login.test/{tenantID}/a b",
        "https://{tenantID}.login.test/token",
    };
    for (const char* text : templates) {
        EXPECT_EQ(errorOf([&] { templated(text).resolvedURL(kTenant); }),
                  QuorvaneError::invalidInput(kNotDescribed))
            << text;
    }
}

TEST(ProviderRouteSpec, TemplateURLKeepsThePlaceholderEncoded) {
    std::optional<URL> url = ProviderRouteSpec::templateURL("https://login.test/{tenantID}/token");
    // Stops the test here if the text does not parse, since the next lines dereference the result.
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "login.test");
    // The braces come back percent-encoded, so a search for the plain placeholder text in this
    // path would find nothing.
    EXPECT_EQ(url->path(), "/%7BtenantID%7D/token");
}

TEST(ProviderRouteSpec, ARouteWithoutBodyMatchesOnlyNoBody) {
    ProviderRouteSpec spec = fixtures::bearerGet(Provider::doppler, "https://h.test/x");
    EXPECT_TRUE(spec.bodyMatches(std::nullopt));
    // A body of zero bytes is still a body and differs from having none.
    EXPECT_FALSE(spec.bodyMatches(payload("")));
    EXPECT_FALSE(spec.bodyMatches(payload("x")));
}

TEST(ProviderRouteSpec, ALiteralOrDocumentBodyMatchesOnlyItsExactBytes) {
    ProviderRouteSpec literal = fixtures::bearerGet(Provider::aws, "https://h.test/");
    literal.literalBody = "Action=GetCallerIdentity";
    EXPECT_TRUE(literal.bodyMatches(payload("Action=GetCallerIdentity")));
    EXPECT_FALSE(literal.bodyMatches(std::nullopt));
    EXPECT_FALSE(literal.bodyMatches(payload("")));
    // Same length with the last byte changed, then one byte added, then another case: each must
    // fail, so neither a prefix nor a case-insensitive comparison will do.
    EXPECT_FALSE(literal.bodyMatches(payload("Action=GetCallerIdentitx")));
    EXPECT_FALSE(literal.bodyMatches(payload("Action=GetCallerIdentity ")));
    EXPECT_FALSE(literal.bodyMatches(payload("action=GetCallerIdentity")));

    const ProviderRouteSpec& document = *fixtures::table().spec(TableRoute::railwayMe);
    EXPECT_TRUE(document.bodyMatches(payload(R"({"query":"query { me { id name } }"})")));
    // This is the same JSON value with one extra space. It is refused because bytes are compared
    // and the JSON is not parsed.
    EXPECT_FALSE(document.bodyMatches(payload(R"({ "query":"query { me { id name } }"})")));
    EXPECT_FALSE(document.bodyMatches(payload(R"({"query":"query { me { id } }"})")));
}

TEST(ProviderRouteSpec, AnExchangeBodyMatchesByItsFieldNamesInOrder) {
    const ProviderRouteSpec& token = *fixtures::table().spec(TableRoute::azureToken);
    EXPECT_TRUE(token.bodyMatches(payload("client_id=a&scope=b&client_secret=c&grant_type=d")));
    // All four values differ from the line above and the body still matches, so values are not
    // compared.
    EXPECT_TRUE(token.bodyMatches(payload("client_id=x&scope=y&client_secret=z&grant_type=w")));
    // The field list must agree in full: swapped, missing and surplus fields are each refused.
    EXPECT_FALSE(token.bodyMatches(payload("scope=b&client_id=a&client_secret=c&grant_type=d")));
    EXPECT_FALSE(token.bodyMatches(payload("client_id=a&scope=b&client_secret=c")));
    EXPECT_FALSE(token.bodyMatches(payload("client_id=a&scope=b&client_secret=c&grant_type=d&x=1")));
    EXPECT_FALSE(token.bodyMatches(payload("")));
    EXPECT_FALSE(token.bodyMatches(std::nullopt));

    // The prefix is 47 bytes long, so adding the maximum minus 47 filler bytes gives a body of
    // exactly the maximum, which is accepted. One byte more is refused, though its field names are
    // still right.
    const std::string prefix = "client_id=a&scope=b&client_secret=c&grant_type=";
    const std::string fits = prefix + std::string(ExchangeBodySpec::maximumBodyBytes - prefix.size(), 'd');
    EXPECT_TRUE(token.bodyMatches(payload(fits)));
    EXPECT_FALSE(token.bodyMatches(payload(fits + "d")));
}

}  // namespace provider_route_spec_tests
}  // namespace quorvane
