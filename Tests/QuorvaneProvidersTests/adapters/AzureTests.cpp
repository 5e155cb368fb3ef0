/*
 * Tests the Azure adapter from the outside in. A case table first sends connections through the
 * runner, where the token exchange comes before the organization request, so a refused exchange
 * leaves the second path unsent. The organization reader is then called directly with bodies and
 * tenants, and last the fixed parts of the exchange are compared with literal values. The tenant
 * constant ties the cases together: it fills both paths, serves as the organization's id, and is
 * what the reader compares that id with.
 */
#include "QuorvaneProviders/adapters/Azure.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace azure_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kTenant = "72f988bf-86f1-41af-91ab-2d7cd011db47";
// Also planted as a display name in two tests, so it has to be the same text that client() puts in
// the credential.
const std::string kClientSecret = "Qx8~client.secret-canary-0123456789ABCDEFGH";
const std::string kGraphScope = "https://graph.microsoft.com/.default";
// The UTF-8 bytes of an em dash, expected wherever a projected text is missing or refused.
const std::string kDash = "\xE2\x80\x94";

// Builds a two-part credential, since the token request needs a client id as well as a secret. The
// exchange and the reader tests share it.
VaultSecret client() {
    return CompositeCredential::envelope(
        CompositeCredentialKind::clientIDAndSecret,
        {{CompositeCredentialField::identifier, secret("11111111-2222-3333-4444-555555555555")},
         {CompositeCredentialField::secret, secret(kClientSecret)}});
}

// members goes between two fixed fields that bring their own commas, so it must hold at least one
// member and neither start nor end with a comma.
std::string organization(const std::string& members) {
    return R"({"@odata.context":"https://graph.microsoft.com/v1.0/$metadata#organization/$entity",)" +
           members + R"(,"technicalNotificationMails":["ops@contoso.com"]})";
}

// Repeats one element count times. The cases use it around the limit: 25 domains project as "25",
// while 26 make the whole reply invalid. Passing a plain text as the element shows that only
// objects count, because three texts project as "0".
std::string domains(int count,
                    const std::string& element = R"({"name":"d.example","isDefault":false})") {
    std::string list;
    for (int n = 0; n < count; ++n) {
        list += (n ? "," : "") + element;
    }
    return R"("verifiedDomains":[)" + list + "]";
}

// The access token has three parts separated by dots, the shape of a JSON Web Token. extra is
// pasted after it and must bring its own leading comma, as the ext_expires_in and scope cases do.
std::string token(const std::string& extra) {
    return R"({"token_type":"Bearer","expires_in":3599,"access_token":"eyJ0eXAiOiJKV1QifQ.)" +
           std::string(60, 'A') + R"(.c2ln")" + extra + "}";
}

TEST(AzureAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    // Carries two domains, hence the "2" expected for verified_domains in the running case.
    const std::string contoso =
        organization(R"("id":")" + kTenant + R"(","displayName":"Contoso Ltd",)" + domains(2));
    const std::string tokenPath = "/" + kTenant + "/oauth2/v2.0/token";
    const std::string graphPath = "/v1.0/organization/" + kTenant;
    // The sending lists show how far a connection gets: token path then graph path when it
    // succeeds, the token path alone when the exchange is refused, and nothing when the tenant is
    // absent or is a domain name. A 401 from the token endpoint counts as failed authentication,
    // but a 400 as an invalid result. A missing id fails verification, yet the operation still
    // projects, with a dash in its place.
    std::vector<AdapterCase> cases = {
        verifying("the tenant's organization", contoso)
            .forTenant(kTenant)
            .sending({tokenPath, graphPath})
            .gives(kTenant, "Contoso Ltd")
            .attesting({azureGetOrganization}),
        running(azureGetOrganization, "the tenant's organization", contoso)
            .forTenant(kTenant)
            .sending({tokenPath, graphPath})
            .projects({{"tenant_id", kTenant},
                       {"display_name", "Contoso Ltd"},
                       {"verified_domains", "2"}}),
        // Microsoft's token reply carries no scope; ext_expires_in is accepted beside it.
        verifying("Microsoft's own token reply", contoso)
            .forTenant(kTenant)
            .withTokenReply(200, token(R"(,"ext_expires_in":3599)"))
            .gives(kTenant, "Contoso Ltd"),
        running(azureGetOrganization, "25 verified domains",
                organization(R"("id":")" + kTenant + R"(",)" + domains(25)))
            .forTenant(kTenant)
            .projects(
                {{"tenant_id", kTenant}, {"display_name", kDash}, {"verified_domains", "25"}}),
        running(azureGetOrganization, "26 verified domains",
                organization(R"("id":")" + kTenant + R"(",)" + domains(26)))
            .forTenant(kTenant)
            .fails(Kind::providerResultInvalid),
        running(azureGetOrganization, "verified domains as texts",
                organization(R"("id":")" + kTenant + R"(",)" + domains(3, R"("d.example")")))
            .forTenant(kTenant)
            .projects({{"tenant_id", kTenant}, {"display_name", kDash}, {"verified_domains", "0"}}),
        verifying("no id", organization(R"("displayName":"Contoso")"))
            .forTenant(kTenant)
            .fails(Kind::providerResultInvalid),
        running(azureGetOrganization, "no id", organization(R"("displayName":"Contoso")"))
            .forTenant(kTenant)
            .projects(
                {{"tenant_id", kDash}, {"display_name", "Contoso"}, {"verified_domains", "0"}}),
        verifying("a display name with an ampersand",
                  organization(R"("id":")" + kTenant + R"(","displayName":"Smith & Co")"))
            .forTenant(kTenant)
            .gives(kTenant, std::nullopt),
        running(azureGetOrganization, "an accented display name",
                organization(R"("id":")" + kTenant + R"(","displayName":"Caf\u00e9 Ltd")"))
            .forTenant(kTenant)
            .projects({{"tenant_id", kTenant}, {"display_name", kDash}, {"verified_domains", "0"}}),
        verifying(
            "the client secret as the display name",
            organization(R"("id":")" + kTenant + R"(","displayName":")" + kClientSecret + "\""))
            .forTenant(kTenant)
            .fails(Kind::providerResultInvalid),
        verifying("a tenant given as a domain name", contoso)
            .forTenant("contoso.onmicrosoft.com")
            .sending({})
            .failsWith(Kind::invalidInput,
                       "That route's URL variable was not filled with a documented value."),
        verifying("a connection without a tenant", contoso)
            .sending({})
            .failsWith(Kind::transport, std::string(ApprovedRequest::mismatchMessage)),
        verifying("a token with another scope", contoso)
            .forTenant(kTenant)
            .withTokenReply(200, token(R"(,"scope":"https://management.azure.com/.default")"))
            .sending({tokenPath})
            .fails(Kind::providerResultInvalid),
        verifying("a token of another type", contoso)
            .forTenant(kTenant)
            .withTokenReply(200, R"({"token_type":"MAC","expires_in":3599,"access_token":")" +
                                     std::string(80, 'A') + "\"}")
            .sending({tokenPath})
            .fails(Kind::providerResultInvalid),
        verifying("the token endpoint answers 400", contoso)
            .forTenant(kTenant)
            .withTokenReply(400, R"({"error":"invalid_client"})")
            .sending({tokenPath})
            .fails(Kind::providerResultInvalid),
        verifying("the token endpoint answers 401", contoso)
            .forTenant(kTenant)
            .withTokenReply(401, R"({"error":"invalid_client"})")
            .sending({tokenPath})
            .fails(Kind::authenticationFailed),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::azureGetOrganization})) {
        // The standard cases arrive without a tenant. Left so, they would stop before sending
        // anything, as the case without a tenant above does, and the status under test would not
        // be reached.
        cases.push_back(std::move(c).forTenant(kTenant));
    }
    AdapterFixtureRunner(AzureAdapter::manifest(), client()).checkAll(cases);
}

TEST(AzureAdapterTest, TheReaderRefusesCollectionsAndOtherTenants) {
    const VaultSecret credential = client();
    // Calls the reader with no token exchange around it. A null tenant means there is nothing to
    // compare the id with, so those calls test the shape of the body alone.
    const auto read = [&](const std::string& body, std::optional<std::string> tenant) {
        return AzureProbe::readOrganization(platform::asBytes(body), credential, tenant);
    };
    const std::string one = R"({"id":")" + kTenant + R"(","displayName":"Contoso"})";
    // The body has no verifiedDomains member, and the count is then 0, not an error.
    EXPECT_EQ(read(one, std::nullopt),
              std::tuple(std::optional(kTenant), std::optional<std::string>("Contoso"), 0u));
    // Even a collection of exactly one organization is never read.
    EXPECT_THROW(read(R"({"value":[)" + one + "]}", std::nullopt), QuorvaneError);
    // A bare array around the same valid object is refused as well, so the top level has to be the
    // organization itself.
    EXPECT_THROW(read("[" + one + "]", std::nullopt), QuorvaneError);

    std::string upper = kTenant;
    for (char& c : upper) {
        // toupper is undefined for negative values, so the character passes through unsigned char
        // first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The id in the body is lower case and the tenant upper case, so this passes only if the
    // comparison ignores case.
    EXPECT_NO_THROW(read(one, upper));
    // A well-formed tenant that differs from the id is refused, so a reply about another tenant is
    // not accepted.
    EXPECT_THROW(read(one, "00000000-0000-0000-0000-000000000000"), QuorvaneError);
    // Without an id there is nothing to compare.
    EXPECT_NO_THROW(read(R"({"displayName":"Contoso"})", kTenant));
    // A value carrying the client secret is refused like any other refused value.
    const auto [id, name, count] =
        read(R"({"id":")" + kTenant + R"(","displayName":")" + kClientSecret + R"("})", kTenant);
    // The reader drops only the name here and does not throw, whereas verifying with the same
    // display name in the table above fails the whole reply.
    EXPECT_EQ(name, std::nullopt);
}

TEST(AzureAdapterTest, TheExchangeIsFixedInAdvance) {
    // The order is part of the check, and the two lookups by position below depend on it: index 1
    // is scope and index 3 is grant_type.
    EXPECT_EQ(AzureProbe::tokenBody().fieldNames(),
              (std::vector<std::string>{"client_id", "scope", "client_secret", "grant_type"}));
    EXPECT_EQ(AzureProbe::tokenBody().fields[1].literalValue(), kGraphScope);
    EXPECT_EQ(AzureProbe::tokenBody().fields[3].literalValue(), "client_credentials");
    // With client_secret among the fields, the exchange carries no assertion.
    EXPECT_FALSE(AzureProbe::tokenBody().assertion);
    EXPECT_EQ(AzureProbe::graphScope(), kGraphScope);
    EXPECT_EQ(AzureProbe::tokenURLTemplate(),
              "https://login.microsoftonline.com/{tenantID}/oauth2/v2.0/token");
    EXPECT_EQ(AzureProbe::tokenReply().tokenType, "Bearer");
    EXPECT_EQ(AzureProbe::tokenReply().alphabet, TokenExchangeAlphabet::jsonWebToken());
    // The scope expected of the reply is the one the body asks for. This is what the case of a
    // token with another scope runs into, while a reply that names no scope is still accepted.
    EXPECT_EQ(AzureProbe::tokenReply().requestedScopes, std::set<std::string>{kGraphScope});
}

}  // namespace azure_tests
}  // namespace quorvane
