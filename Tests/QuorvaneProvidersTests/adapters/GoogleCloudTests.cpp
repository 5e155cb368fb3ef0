#include "QuorvaneProviders/adapters/GoogleCloud.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCore/exchange/ServiceAccountKey.hpp"
#include "QuorvaneCoreTests/exchange/ServiceAccountFixture.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace google_cloud_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kReadOnlyScope = "https://www.googleapis.com/auth/cloud-platform.read-only";
const std::string kAddress(testing::serviceAccountEmail);

VaultSecret serviceAccount() {
    return ServiceAccountKey::envelope(platform::asBytes(testing::KeyFile::standard().text()));
}

// `count` projects named p-N.
std::string projects(int count) {
    std::string rows;
    for (int n = 0; n < count; ++n) {
        rows += (n ? "," : "") + std::string(R"({"projectNumber":"10)") + std::to_string(n) +
                R"(","projectId":"p-)" + std::to_string(n) +
                R"(","lifecycleState":"ACTIVE",)"
                R"("name":"Project )" +
                std::to_string(n) + R"(","labels":{"team":"ops"}})";
    }
    return R"({"projects":[)" + rows + R"(],"nextPageToken":"abc"})";
}

std::string joined(const std::string& prefix, int count) {
    std::string text;
    for (int n = 0; n < count; ++n) {
        text += (n ? ", " : "") + prefix + std::to_string(n);
    }
    return text;
}

std::string tokenWithScope(const std::string& scope) {
    return R"({"access_token":"ya29.)" + std::string(60, 'a') +
           R"(","token_type":"Bearer","expires_in":3599,"scope":")" + scope + "\"}";
}

TEST(GoogleCloudAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    // Twenty characters of the key's base64 body is not enough to tell from chance; 40 is.
    const std::string pem = testing::serviceAccountPEM();
    const std::string keyBody = pem.substr(pem.find('\n') + 1, 40);
    std::vector<AdapterCase> cases = {
        verifying("the project list", projects(2))
            .sending({"/token", "/v1/projects"})
            .gives(kAddress, std::nullopt)
            .attesting({googleCloudListProjects}),
        running(googleCloudListProjects, "the project list", projects(2))
            .projects({{"count", "2"},
                       {"projects", "p-0, p-1"},
                       {"project_names", "Project 0, Project 1"}}),
        running(googleCloudListProjects, "thirty projects", projects(30))
            .projects({{"count", "30"},
                       {"projects", joined("p-", 25)},
                       {"project_names", joined("Project ", 25)}}),
        // Google leaves the key out for an empty list: the principal still stands, since it
        // reads no reply, but nothing is attested.
        verifying("no projects key", R"({})").gives(kAddress, std::nullopt).attesting({}),
        running(googleCloudListProjects, "no projects key", R"({})")
            .fails(Kind::providerResultInvalid),
        running(googleCloudListProjects, "a refused project id is skipped",
                R"({"projects":[{"projectId":"has space","name":"A"},{"projectId":"p-1"}]})")
            .projects({{"count", "2"}, {"projects", "p-1"}, {"project_names", "\xE2\x80\x94"}}),
        running(googleCloudListProjects, "no acceptable project id",
                R"({"projects":[{"projectId":"has space"},{"name":"no id"}]})")
            .fails(Kind::providerResultInvalid),
        verifying("a reply quoting the private key",
                  R"({"projects":[{"projectId":"p-1","name":")" + keyBody + R"("}]})")
            .fails(Kind::providerResultInvalid),
        verifying("a token granting another scope as well", projects(1))
            .withTokenReply(200, tokenWithScope(kReadOnlyScope +
                                                " https://www.googleapis.com/auth/cloud-platform"))
            .sending({"/token"})
            .fails(Kind::providerResultInvalid),
        verifying("Google's own token reply", projects(1))
            .withTokenReply(200, tokenWithScope(kReadOnlyScope))
            .gives(kAddress, std::nullopt),
        verifying("a rejected assertion", projects(1))
            .withTokenReply(400, R"({"error":"invalid_grant"})")
            .sending({"/token"})
            .fails(Kind::providerResultInvalid),
        verifying("a tenant on a provider without one", projects(1))
            .forTenant("72f988bf-86f1-41af-91ab-2d7cd011db47")
            .sending({})
            .failsWith(Kind::transport, std::string(ApprovedRequest::mismatchMessage)),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::googleCloudListProjects})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(GoogleCloudAdapter::manifest(), serviceAccount()).checkAll(cases);
}

TEST(GoogleCloudAdapterTest, TheAssertionAsksForTheReadOnlyScopeAtGooglesEndpoint) {
    EXPECT_EQ(GoogleCloudProbe::tokenURL(), ServiceAccountKey::tokenURI);
    EXPECT_EQ(GoogleCloudProbe::readOnlyScope(), kReadOnlyScope);
    const JWTAssertionSpec& assertion = GoogleCloudProbe::assertion();
    EXPECT_EQ(assertion.algorithm, JWTSigningAlgorithm::rs256);
    EXPECT_EQ(assertion.audience, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(assertion.scopes, std::vector<std::string>{kReadOnlyScope});
    EXPECT_EQ(assertion.lifetime, 3600);
    EXPECT_EQ(assertion.issuerField, CompositeCredentialField::identifier);
    EXPECT_EQ(assertion.keyField, CompositeCredentialField::privateKey);
    EXPECT_EQ(assertion.keyIDField, CompositeCredentialField::keyIdentifier);

    EXPECT_EQ(GoogleCloudProbe::tokenBody().fieldNames(),
              (std::vector<std::string>{"grant_type", "assertion"}));
    EXPECT_EQ(GoogleCloudProbe::tokenBody().fields[0].literalValue(),
              "urn:ietf:params:oauth:grant-type:jwt-bearer");
    EXPECT_EQ(GoogleCloudProbe::tokenBody().assertion, assertion);
    EXPECT_EQ(GoogleCloudProbe::tokenReply().alphabet, TokenExchangeAlphabet::googleAccessToken());
    EXPECT_EQ(GoogleCloudProbe::tokenReply().requestedScopes,
              std::set<std::string>{kReadOnlyScope});
    EXPECT_EQ(GoogleCloudProbe::projectsEnvelopeKey, "projects");
}

TEST(GoogleCloudAdapterTest, ThePrincipalIsTheStoredAddressWhenItIsValueFree) {
    const FixedHTTPResponse reply(200, platform::toBytes(std::string("{}")), std::nullopt,
                                  std::nullopt, std::nullopt);
    const auto& principal = GoogleCloudAdapter::manifest().principal;
    const auto withAddress = [](const std::string& address) {
        return CompositeCredential::envelope(
            CompositeCredentialKind::serviceAccountKey,
            {{CompositeCredentialField::identifier, secret(address)},
             {CompositeCredentialField::privateKey, secret(testing::serviceAccountPEM())}});
    };
    EXPECT_EQ(principal(reply, withAddress(kAddress)).id, kAddress);
    // An address past its documented 256 bytes is refused before it could be a principal.
    const std::string longAddress = std::string(240, 'a') + "@p.iam.gserviceaccount.com";
    EXPECT_THROW(principal(reply, withAddress(longAddress)), QuorvaneError);
}

}  // namespace google_cloud_tests
}  // namespace quorvane
