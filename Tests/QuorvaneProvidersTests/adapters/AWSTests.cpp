#include "QuorvaneProviders/adapters/AWS.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace aws_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;
using Reader = AWSAdapter::STSXMLReader;

const std::string kSecretKey = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
const std::string kArn = "arn:aws:iam::123456789012:user/quorvane";

VaultSecret keyPair() {
    return CompositeCredential::envelope(
        CompositeCredentialKind::accessKeyPair,
        {{CompositeCredentialField::identifier, secret("AKIAIOSFODNN7EXAMPLE")},
         {CompositeCredentialField::secret, secret(kSecretKey)}});
}

// The reply in AWS's own layout, the result's inner text given whole.
std::string response(const std::string& result,
                     const std::string& requestID = "01234567-89ab-cdef-0123-456789abcdef") {
    return "<GetCallerIdentityResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\">\n"
           "  <GetCallerIdentityResult>" +
           result +
           "</GetCallerIdentityResult>\n"
           "  <ResponseMetadata>\n    <RequestId>" +
           requestID + "</RequestId>\n  </ResponseMetadata>\n</GetCallerIdentityResponse>\n";
}

std::string leaves(const std::string& arn, const std::string& userID = "AIDAJQABLZS4A3QDU576Q",
                   const std::string& account = "123456789012") {
    return "\n    <Arn>" + arn + "</Arn>\n    <UserId>" + userID + "</UserId>\n    <Account>" +
           account + "</Account>\n  ";
}

// An ARN of exactly `bytes` bytes.
std::string arnOf(std::size_t bytes) {
    const std::string prefix = "arn:aws:iam::123456789012:user/";
    return prefix + std::string(bytes - prefix.size(), 'q');
}

TEST(AWSAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string identity = response(leaves(kArn));
    const ValueFree::Projection fields = {
        {"account", "123456789012"}, {"arn", kArn}, {"user_id", "AIDAJQABLZS4A3QDU576Q"}};
    std::vector<AdapterCase> cases = {
        verifying("AWS's own order", identity)
            .gives("123456789012", kArn)
            .attesting({awsGetCallerIdentity}),
        running(awsGetCallerIdentity, "AWS's own order", identity).projects(fields),
        verifying("the leaves in another order",
                  response("<Account>123456789012</Account><UserId>AIDAJQABLZS4A3QDU576Q</UserId>"
                           "<Arn>" +
                           kArn + "</Arn>"))
            .gives("123456789012", kArn),
        verifying("white space around values is trimmed",
                  response(leaves("\n  " + kArn + "  \n", " AIDA1 ", "\t123456789012\n")))
            .gives("123456789012", kArn),
        // "+" and "=" are valid in an IAM user name but not in a value-free identifier.
        verifying("an ARN outside the identifier rule",
                  response(leaves("arn:aws:iam::123456789012:user/ops+ci=1")))
            .gives("123456789012", std::nullopt),
        running(awsGetCallerIdentity, "an ARN outside the identifier rule",
                response(leaves("arn:aws:iam::123456789012:user/ops+ci=1")))
            .projects({{"account", "123456789012"},
                       {"arn", "\xE2\x80\x94"},
                       {"user_id", "AIDAJQABLZS4A3QDU576Q"}}),
        verifying("an account outside the identifier rule",
                  response(leaves(kArn, "AIDA1", "1234 5678")))
            .fails(Kind::providerResultInvalid),
        running(awsGetCallerIdentity, "an account outside the identifier rule",
                response(leaves(kArn, "AIDA1", "1234 5678")))
            .projects({{"account", "\xE2\x80\x94"}, {"arn", kArn}, {"user_id", "AIDA1"}}),
        verifying("an ARN of 2,048 bytes", response(leaves(arnOf(2048))))
            .gives("123456789012", arnOf(2048)),
        verifying("an ARN of 2,049 bytes", response(leaves(arnOf(2049))))
            .fails(Kind::providerResultInvalid),
        verifying("2,048 bytes of ARN and one space, measured before trimming",
                  response(leaves(" " + arnOf(2048))))
            .fails(Kind::providerResultInvalid),
        verifying("no response element",
                  "<GetCallerIdentityResult>" + leaves(kArn) + "</GetCallerIdentityResult>")
            .fails(Kind::providerResultInvalid),
        verifying("no result element",
                  "<GetCallerIdentityResponse>" + leaves(kArn) + "</GetCallerIdentityResponse>")
            .fails(Kind::providerResultInvalid),
        verifying("two result elements", response(leaves(kArn)) + "<GetCallerIdentityResult>" +
                                             leaves(kArn) + "</GetCallerIdentityResult>")
            .fails(Kind::providerResultInvalid),
        verifying("no UserId", response("<Arn>" + kArn + "</Arn><Account>123456789012</Account>"))
            .fails(Kind::providerResultInvalid),
        verifying("a second Account inside the result",
                  response(leaves(kArn) + "<Account>210987654321</Account>"))
            .fails(Kind::providerResultInvalid),
        verifying("an escaped entity in a value",
                  response(leaves("arn:aws:iam::123456789012:user/a&amp;b")))
            .fails(Kind::providerResultInvalid),
        verifying("nested markup in a value", response(leaves("<b>" + kArn + "</b>")))
            .fails(Kind::providerResultInvalid),
        verifying(
            "an opening tag with an attribute",
            response("<Arn>" + kArn +
                     "</Arn><UserId>AIDA1</UserId><Account xmlns=\"x\">123456789012</Account>"))
            .fails(Kind::providerResultInvalid),
        verifying("not UTF-8", response(leaves(kArn, "AIDA\xFF")))
            .fails(Kind::providerResultInvalid),
        verifying("a JSON error", R"({"Error":{"Code":"AccessDenied"}})")
            .fails(Kind::providerResultInvalid),
        verifying("the secret key echoed in the request id", response(leaves(kArn), kSecretKey))
            .fails(Kind::providerResultInvalid),
        running(awsGetCallerIdentity, "32 bytes of the secret key in the ARN",
                response(leaves("arn:aws:iam::123456789012:user/" + kSecretKey.substr(4, 32))))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::awsGetCallerIdentity})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(AWSAdapter::manifest(), keyPair()).checkAll(cases);
}

TEST(AWSAdapterTest, TheReaderBoundsTheWholeBody) {
    const std::string identity = response(leaves(kArn));
    // Padding after the document keeps it well formed for the reader.
    const std::string exact =
        identity + std::string(AWSProbe::maximumBodyBytes - identity.size(), ' ');
    const auto [account, arn, userID] = AWSProbe::readCallerIdentity(platform::asBytes(exact));
    EXPECT_EQ(account, "123456789012");
    EXPECT_EQ(arn, kArn);
    EXPECT_EQ(userID, "AIDAJQABLZS4A3QDU576Q");
    const std::string over = exact + " ";
    EXPECT_THROW(AWSProbe::readCallerIdentity(platform::asBytes(over)), QuorvaneError);
}

TEST(AWSAdapterTest, ElementFindsOneElementOrRefuses) {
    struct Case {
        std::string text;
        bool isLeaf;
        std::optional<std::string> found;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"<A>x</A>", true, "x", false},
        {"<A> x y </A>", true, "x y", false},
        {"<A></A>", true, "", false},
        {"<A><B>1</B></A>", false, "<B>1</B>", false},
        {"<B>1</B>", true, std::nullopt, false},
        {"<A>x</A><A>y</A>", true, std::nullopt, true},
        {"<A>x</A></A>", true, std::nullopt, true},
        {"x</A>", true, std::nullopt, true},
        {"<A>x", true, std::nullopt, true},
        {"</A>x<A>", true, std::nullopt, true},
        {"<A >x</A>", true, std::nullopt, true},
        {"<A>a&lt;b</A>", true, std::nullopt, true},
        {"<A>a>b</A>", true, std::nullopt, true},
        {"<A><B>1</B></A>", true, std::nullopt, true},
        {"<A>" + std::string(2048, 'v') + "</A>", true, std::string(2048, 'v'), false},
        {"<A>" + std::string(2049, 'v') + "</A>", true, std::nullopt, true},
        // A non-leaf is not bounded by the leaf's value limit.
        {"<A>" + std::string(4096, 'v') + "</A>", false, std::string(4096, 'v'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        if (c.refused) {
            EXPECT_THROW(Reader::element("A", c.text, c.isLeaf), QuorvaneError);
        } else {
            EXPECT_EQ(Reader::element("A", c.text, c.isLeaf), c.found);
        }
    }
}

// The rules themselves refuse a value that carries the secret key, for any caller that
// hands them a reply the engine has not screened.
TEST(AWSAdapterTest, TheRulesRefuseAValueCarryingTheSecretKey) {
    const std::string echoed = "AIDA" + kSecretKey;
    const std::string body = response(leaves(kArn, "AIDA1", echoed));
    const FixedHTTPResponse reply(200, platform::toBytes(body), std::nullopt, std::nullopt,
                                  std::nullopt);
    EXPECT_THROW(AWSAdapter::manifest().principal(reply, keyPair()), QuorvaneError);
    const ValueFree::Projection fields = AWSAdapter::manifest()
                                             .operations.at(Operation::awsGetCallerIdentity)
                                             .project(reply.body, keyPair());
    EXPECT_EQ(fields.at("account"), "\xE2\x80\x94");
    EXPECT_EQ(fields.at("arn"), kArn);
}

}  // namespace aws_tests
}  // namespace quorvane
