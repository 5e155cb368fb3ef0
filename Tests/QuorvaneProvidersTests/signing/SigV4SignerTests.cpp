#include "QuorvaneProviders/signing/SigV4Signer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace sig_v4_signer_tests {

using testing::errorOf;
using Header = SignedRequestHeader;
using Headers = std::set<SignedRequestHeader>;
using namespace std::chrono;

// The example secret access key of AWS's published Signature Version 4 material.
constexpr const char* exampleSecret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
// AWS's test suite uses the 11-character ID "AKIDEXAMPLE", which the stored shape
// check refuses; the signature never depends on the ID, so its documentation's
// 20-character example ID stands in wherever a whole Authorization value is built.
constexpr const char* exampleKeyID = "AKIAIOSFODNN7EXAMPLE";
constexpr const char* emptyBodyHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string templateMismatch =
    "Provider request does not match an approved operation template.";

VaultSecret awsCredential(std::string_view keyID, std::string_view secret = exampleSecret) {
    std::map<CompositeCredentialField, VaultSecret> fields;
    fields.emplace(CompositeCredentialField::identifier, VaultSecret(platform::asBytes(keyID)));
    fields.emplace(CompositeCredentialField::secret, VaultSecret(platform::asBytes(secret)));
    return CompositeCredential::envelope(CompositeCredentialKind::accessKeyPair, fields);
}

platform::Date utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

URL url(std::string_view text) {
    std::optional<URL> parsed = URL::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : *URL::parse("https://unparsed.invalid/");
}

const platform::Date suiteTime = utc(2015, 8, 30, 12, 36, 0);
const SigV4Signer::Scope suiteScope{"us-east-1", "service"};

// One request of AWS's Signature Version 4 test suite that lies inside the profile:
// host example.amazonaws.com, 2015-08-30T12:36:00Z, us-east-1, service "service".
struct SuiteCase {
    const char* name;
    HTTPMethod method;
    std::string path;
    std::optional<std::string> contentType;
    std::string body;
    const char* canonicalRequestHash;
    const char* signature;
};

const std::vector<SuiteCase>& suite() {
    static const std::vector<SuiteCase> cases = {
        {"get-vanilla", HTTPMethod::get, "/", std::nullopt, "",
         "bb579772317eb040ac9ed261061d46c1f17a8133879d6129b6e1c25292927e63",
         "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
        {"post-vanilla", HTTPMethod::post, "/", std::nullopt, "",
         "553f88c9e4d10fc9e109e2aeb65f030801b70c2f6468faca261d401ae622fc87",
         "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b"},
        {"get-utf8", HTTPMethod::get, "/%E1%88%B4", std::nullopt, "",
         "2a0a97d02205e45ce2e994789806b19270cfbbb0921b278ccf58f5249ac42102",
         "8318018e0b0f223aa2bbf98705b62bb787dc9c0e678f255a891fd03141be5d85"},
        {"get-space", HTTPMethod::get, "/example%20space/", std::nullopt, "",
         "63ee75631ed7234ae61b5f736dfc7754cdccfedbff4b5128a915706ee9390d86",
         "652487583200325589f1fba4c7e578f72c47cb61beeca81406b39ddec1366741"},
        {"get-unreserved", HTTPMethod::get,
         "/-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", std::nullopt, "",
         "6a968768eefaa713e2a6b16b589a8ea192661f098f37349f4e2c0082757446f9",
         "07ef7494c76fa4850883e2b006601f940f8a34d404d0cfa977f52a65bbf5f24f"},
        {"post-x-www-form-urlencoded", HTTPMethod::post, "/", "application/x-www-form-urlencoded",
         "Param1=value1", "42a5e5bb34198acb3e84da4f085bb7927f2bc277ca766e6d19c73c2154021281",
         "ff11897932ad3f4e8b18135d722051e5ac45fc38421b1da7b9d196a0fe09473a"},
        {"post-x-www-form-urlencoded-parameters", HTTPMethod::post, "/",
         "application/x-www-form-urlencoded; charset=utf8", "Param1=value1",
         "2e1cf7ed91881a30569e46552437e4156c823447bf1781b921b5d486c568dd1c",
         "1a72ec8f64bd914b0e42e42607c7fbce7fb2c7465f63e3092b3b0d39fa77a6fe"},
    };
    return cases;
}

Headers suiteHeaders(const SuiteCase& c) {
    Headers headers{Header::host, Header::xAmzDate};
    if (c.contentType) {
        headers.insert(Header::contentType);
    }
    return headers;
}

SigV4Signer::Signed signSuiteCase(const SuiteCase& c, const VaultSecret& credential) {
    std::optional<std::string_view> contentType;
    if (c.contentType) {
        contentType = *c.contentType;
    }
    return SigV4Signer::authorization(c.method, url("https://example.amazonaws.com" + c.path),
                                      platform::asBytes(c.body), contentType, suiteHeaders(c),
                                      suiteScope, suiteTime, credential);
}

TEST(SigV4Signer, MatchesAWSPublishedTestSuite) {
    VaultSecret credential = awsCredential(exampleKeyID);
    for (const SuiteCase& c : suite()) {
        SigV4Signer::Signed signed_ = signSuiteCase(c, credential);
        std::string names = c.contentType ? "content-type;host;x-amz-date" : "host;x-amz-date";
        EXPECT_EQ(signed_.authorization,
                  "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20150830/us-east-1/service/"
                  "aws4_request, SignedHeaders=" +
                      names + ", Signature=" + c.signature)
            << c.name;
        EXPECT_EQ(signed_.amzDate, "20150830T123600Z") << c.name;
        EXPECT_EQ(signed_.signedHeaders, names) << c.name;
        EXPECT_EQ(signed_.payloadHash, platform::crypto::sha256Hex(c.body)) << c.name;
        EXPECT_EQ(signed_.authorization.find(exampleSecret), std::string::npos) << c.name;
    }
}

TEST(SigV4Signer, StepsMatchAWSPublishedTestSuite) {
    // The suite's own credential: its 11-character ID is never read by these steps.
    VaultSecret credential = awsCredential("AKIDEXAMPLE");
    for (const SuiteCase& c : suite()) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (c.contentType) {
            headers.emplace_back("content-type", *c.contentType);
        }
        headers.emplace_back("host", "example.amazonaws.com");
        headers.emplace_back("x-amz-date", "20150830T123600Z");
        std::string request = SigV4Signer::canonicalRequest(rawValue(c.method), c.path, "", headers,
                                                            platform::crypto::sha256Hex(c.body));
        EXPECT_EQ(platform::crypto::sha256Hex(request), c.canonicalRequestHash) << c.name;

        std::string toSign =
            SigV4Signer::stringToSign("20150830T123600Z", "20150830", suiteScope, request);
        EXPECT_EQ(toSign, std::string("AWS4-HMAC-SHA256\n20150830T123600Z\n"
                                      "20150830/us-east-1/service/aws4_request\n") +
                              c.canonicalRequestHash)
            << c.name;
        EXPECT_EQ(SigV4Signer::signature(toSign, "20150830", suiteScope, credential), c.signature)
            << c.name;
    }
}

TEST(SigV4Signer, CanonicalRequestOfTheVanillaGetIsAWSs) {
    std::string request = SigV4Signer::canonicalRequest(
        "GET", "/", "", {{"host", "example.amazonaws.com"}, {"x-amz-date", "20150830T123600Z"}},
        emptyBodyHash);
    EXPECT_EQ(request,
              "GET\n/\n\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\n"
              "host;x-amz-date\n" +
                  std::string(emptyBodyHash));
}

TEST(SigV4Signer, SigningKeyMatchesAWSsDerivationExample) {
    VaultSecret key =
        SigV4Signer::signingKey("20120215", {"us-east-1", "iam"}, awsCredential(exampleKeyID));
    EXPECT_EQ(key.withBytes([](platform::ByteView bytes) { return SigV4Signer::hex(bytes); }),
              "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

TEST(SigV4Signer, HexIsTwoLowerCaseDigitsPerByte) {
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(SigV4Signer::hex(bytes), "000fa0ff");
    EXPECT_EQ(SigV4Signer::hex({}), "");
}

TEST(SigV4Signer, AmzDateIsTheUTCCalendarTimeToTheWholeSecond) {
    struct Row {
        platform::Date date;
        const char* amzDate;
    };
    const std::vector<Row> rows = {
        {utc(2024, 1, 1, 0, 0, 5), "20240101T000005Z"},
        {utc(2024, 2, 29, 23, 59, 59), "20240229T235959Z"},
        {utc(2015, 8, 30, 12, 36, 0) + milliseconds(999), "20150830T123600Z"},
        {utc(1970, 1, 1, 0, 0, 0) - milliseconds(500), "19691231T235959Z"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SigV4Signer::amzDate(row.date), row.amzDate);
    }
}

TEST(SigV4Signer, AmzDateIgnoresTheLocalTimeZone) {
    const char* previous = std::getenv("TZ");
    std::optional<std::string> saved;
    if (previous) {
        saved = previous;
    }
    ::setenv("TZ", "Pacific/Kiritimati", 1);  // fourteen hours ahead of UTC
    ::tzset();
    std::string text = SigV4Signer::amzDate(utc(2024, 1, 1, 0, 0, 5));
    if (saved) {
        ::setenv("TZ", saved->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    EXPECT_EQ(text, "20240101T000005Z");
}

TEST(SigV4Signer, CredentialScopeCarriesTheDateStampOfTheSigningTime) {
    SigV4Signer::Signed signed_ = SigV4Signer::authorization(
        HTTPMethod::get, url("https://sts.amazonaws.com/"), {}, std::nullopt,
        {Header::host, Header::xAmzDate}, {"us-east-1", "sts"}, utc(2024, 1, 1, 0, 0, 5),
        awsCredential(exampleKeyID));
    EXPECT_EQ(signed_.amzDate, "20240101T000005Z");
    EXPECT_TRUE(signed_.authorization.starts_with(
        "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20240101/us-east-1/sts/aws4_request, "))
        << signed_.authorization;
}

// The signature the signer should have made over `canonicalRequest`, worked out with
// the separate steps, for checking what the one-call path signed.
std::string signatureOver(const std::string& canonicalRequest, const SigV4Signer::Scope& scope,
                          const VaultSecret& credential) {
    std::string toSign =
        SigV4Signer::stringToSign("20150830T123600Z", "20150830", scope, canonicalRequest);
    return SigV4Signer::signature(toSign, "20150830", scope, credential);
}

std::string signatureOf(const SigV4Signer::Signed& signed_) {
    std::size_t at = signed_.authorization.rfind("Signature=");
    return at == std::string::npos ? "" : signed_.authorization.substr(at + 10);
}

TEST(SigV4Signer, SignsTheHeaderSetInCanonicalOrderWhateverItsConstructionOrder) {
    VaultSecret credential = awsCredential(exampleKeyID);
    Headers built;
    for (Header header :
         {Header::xAmzDate, Header::xAmzContentSHA256, Header::host, Header::contentType}) {
        built.insert(header);
    }
    const std::string body = R"({"a":1})";
    SigV4Signer::Signed signed_ = SigV4Signer::authorization(
        HTTPMethod::put, url("https://s3.eu-west-1.amazonaws.com/bucket/key"),
        platform::asBytes(body), "application/json", built, {"eu-west-1", "s3"}, suiteTime,
        credential);

    const std::string hash = platform::crypto::sha256Hex(body);
    EXPECT_EQ(signed_.signedHeaders, "content-type;host;x-amz-content-sha256;x-amz-date");
    EXPECT_EQ(
        signed_.canonicalHeaderNames,
        (std::vector<std::string>{"content-type", "host", "x-amz-content-sha256", "x-amz-date"}));
    EXPECT_EQ(signed_.payloadHash, hash);
    std::string expected =
        "PUT\n/bucket/key\n\ncontent-type:application/json\n"
        "host:s3.eu-west-1.amazonaws.com\nx-amz-content-sha256:" +
        hash +
        "\nx-amz-date:20150830T123600Z\n\n"
        "content-type;host;x-amz-content-sha256;x-amz-date\n" +
        hash;
    EXPECT_EQ(signatureOf(signed_), signatureOver(expected, {"eu-west-1", "s3"}, credential));
}

TEST(SigV4Signer, HostAloneIsOneCanonicalHeaderLine) {
    VaultSecret credential = awsCredential(exampleKeyID);
    SigV4Signer::Signed signed_ =
        SigV4Signer::authorization(HTTPMethod::get, url("https://example.amazonaws.com/"), {},
                                   std::nullopt, {Header::host}, suiteScope, suiteTime, credential);
    EXPECT_EQ(signed_.signedHeaders, "host");
    EXPECT_EQ(signed_.canonicalHeaderNames, std::vector<std::string>{"host"});
    EXPECT_EQ(signed_.amzDate, "20150830T123600Z");
    EXPECT_EQ(signed_.payloadHash, emptyBodyHash);
    std::string expected =
        "GET\n/\n\nhost:example.amazonaws.com\n\nhost\n" + std::string(emptyBodyHash);
    EXPECT_EQ(signatureOf(signed_), signatureOver(expected, suiteScope, credential));
}

TEST(SigV4Signer, PathIsSignedExactlyAsTheURLCarriesIt) {
    VaultSecret credential = awsCredential(exampleKeyID);
    struct Row {
        const char* url;
        const char* canonicalPath;
    };
    const std::vector<Row> rows = {
        {"https://example.amazonaws.com", "/"},
        {"https://example.amazonaws.com/a/../b/./c", "/a/../b/./c"},
        {"https://example.amazonaws.com/%2Fencoded%2fslash", "/%2Fencoded%2fslash"},
        {"https://example.amazonaws.com//double", "//double"},
    };
    for (const Row& row : rows) {
        SigV4Signer::Signed signed_ = SigV4Signer::authorization(
            HTTPMethod::get, url(row.url), {}, std::nullopt, {Header::host, Header::xAmzDate},
            suiteScope, suiteTime, credential);
        std::string expected = std::string("GET\n") + row.canonicalPath +
                               "\n\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\n"
                               "host;x-amz-date\n" +
                               emptyBodyHash;
        EXPECT_EQ(signatureOf(signed_), signatureOver(expected, suiteScope, credential)) << row.url;
    }
}

TEST(SigV4Signer, HostIsSignedAsWrittenWithoutCaseFolding) {
    VaultSecret credential = awsCredential(exampleKeyID);
    SigV4Signer::Signed signed_ =
        SigV4Signer::authorization(HTTPMethod::get, url("https://Example.AmazonAWS.com/"), {},
                                   std::nullopt, {Header::host}, suiteScope, suiteTime, credential);
    std::string expected =
        "GET\n/\n\nhost:Example.AmazonAWS.com\n\nhost\n" + std::string(emptyBodyHash);
    EXPECT_EQ(signatureOf(signed_), signatureOver(expected, suiteScope, credential));
}

TEST(SigV4Signer, RefusesURLsTheProfileCannotSign) {
    VaultSecret credential = awsCredential(exampleKeyID);
    for (const char* text : {
             "https://example.amazonaws.com/?",
             "https://example.amazonaws.com/?Action=GetCallerIdentity",
             "https://example.amazonaws.com/#",
             "https://example.amazonaws.com/#part",
             "https://user@example.amazonaws.com/",
             "https://user:password@example.amazonaws.com/",
             "https://@example.amazonaws.com/",
             "https://example.amazonaws.com:443/",
             "https://example.amazonaws.com:/",
             "http://example.amazonaws.com/",
             "HTTPS://example.amazonaws.com/",
             "https:///path",
             "https:/path",
         }) {
        QuorvaneError error = errorOf([&] {
            SigV4Signer::authorization(HTTPMethod::get, url(text), {}, std::nullopt,
                                       {Header::host, Header::xAmzDate}, suiteScope, suiteTime,
                                       credential);
        });
        EXPECT_EQ(error, QuorvaneError::transport(templateMismatch)) << text;
    }
}

TEST(SigV4Signer, RefusesASignedSetWithoutHost) {
    VaultSecret credential = awsCredential(exampleKeyID);
    for (const Headers& headers :
         {Headers{}, Headers{Header::xAmzDate},
          Headers{Header::contentType, Header::xAmzContentSHA256, Header::xAmzDate}}) {
        QuorvaneError error = errorOf([&] {
            SigV4Signer::authorization(HTTPMethod::post, url("https://example.amazonaws.com/"), {},
                                       "application/json", headers, suiteScope, suiteTime,
                                       credential);
        });
        EXPECT_EQ(error, QuorvaneError::transport(templateMismatch)) << headers.size();
    }
}

TEST(SigV4Signer, ASignedContentTypeMustBeSentAndNotEmpty) {
    VaultSecret credential = awsCredential(exampleKeyID);
    const Headers withType{Header::contentType, Header::host};
    for (std::optional<std::string_view> contentType :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{""}}) {
        QuorvaneError error = errorOf([&] {
            SigV4Signer::authorization(HTTPMethod::post, url("https://example.amazonaws.com/"), {},
                                       contentType, withType, suiteScope, suiteTime, credential);
        });
        EXPECT_EQ(error, QuorvaneError::transport(templateMismatch));
    }
    // Not signed, it may be absent.
    EXPECT_NO_THROW(SigV4Signer::authorization(
        HTTPMethod::post, url("https://example.amazonaws.com/"), {}, std::nullopt, {Header::host},
        suiteScope, suiteTime, credential));
}

TEST(SigV4Signer, AccessKeyIDMustHaveAWSsShape) {
    const QuorvaneError shape = QuorvaneError::invalidInput(
        "The saved AWS access key ID is not in AWS's documented shape.");
    struct Row {
        const char* name;
        std::string keyID;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"16 characters", std::string(15, 'A') + "7", true},
        {"128 characters", std::string(64, 'Z') + std::string(64, '9'), true},
        {"15 characters", std::string(15, 'A'), false},
        {"129 characters", std::string(129, 'A'), false},
        {"lower-case letter", "AKIAIOSFODNN7EXAMPLe", false},
        {"trailing line feed", std::string(exampleKeyID) + "\n", false},
        {"inner space", "AKIAIOSFODNN 7EXAMPLE", false},
        {"non-ASCII letter", "AKIAIOSFODNN7EXAMPL\xC3\x89", false},
        {"invalid UTF-8", "AKIAIOSFODNN7EXAMPL\xFF", false},
    };
    for (const Row& row : rows) {
        auto sign = [&] {
            SigV4Signer::authorization(HTTPMethod::get, url("https://example.amazonaws.com/"), {},
                                       std::nullopt, {Header::host}, suiteScope, suiteTime,
                                       awsCredential(row.keyID));
        };
        if (row.accepted) {
            EXPECT_NO_THROW(sign()) << row.name;
        } else {
            EXPECT_EQ(errorOf(sign), shape) << row.name;
        }
    }
}

TEST(SigV4Signer, MissingFieldsFailWithTheCredentialsOwnError) {
    auto signWith = [](const VaultSecret& credential) {
        return errorOf([&] {
            SigV4Signer::authorization(HTTPMethod::get, url("https://example.amazonaws.com/"), {},
                                       std::nullopt, {Header::host}, suiteScope, suiteTime,
                                       credential);
        });
    };
    auto fieldError = [](const VaultSecret& credential, CompositeCredentialField field) {
        return errorOf([&] {
            CompositeCredential::withCompositeField(credential, field, [](platform::ByteView) {});
        });
    };

    // A single value holds only a token.
    VaultSecret single(platform::asBytes(exampleSecret));
    EXPECT_EQ(signWith(single), fieldError(single, CompositeCredentialField::identifier));

    // A well-shaped identifier without a secret field.
    std::map<CompositeCredentialField, VaultSecret> fields;
    fields.emplace(CompositeCredentialField::identifier,
                   VaultSecret(platform::asBytes(exampleKeyID)));
    fields.emplace(CompositeCredentialField::privateKey, VaultSecret(platform::asBytes("key")));
    VaultSecret withoutSecret =
        CompositeCredential::envelope(CompositeCredentialKind::serviceAccountKey, fields);
    QuorvaneError missingSecret = fieldError(withoutSecret, CompositeCredentialField::secret);
    EXPECT_EQ(missingSecret.kind(), QuorvaneError::Kind::invalidInput);
    EXPECT_EQ(signWith(withoutSecret), missingSecret);
}

TEST(SigV4Signer, RequestRefusalsComeBeforeCredentialRefusals) {
    VaultSecret malformed = awsCredential("short");
    QuorvaneError error = errorOf([&] {
        SigV4Signer::authorization(HTTPMethod::get, url("https://example.amazonaws.com/?"), {},
                                   std::nullopt, {Header::host}, suiteScope, suiteTime, malformed);
    });
    EXPECT_EQ(error, QuorvaneError::transport(templateMismatch));
}

TEST(SigV4Signer, SameRequestAndTimeSignIdenticallyAndAnotherTimeDoesNot) {
    const SuiteCase& c = suite().front();
    VaultSecret credential = awsCredential(exampleKeyID);
    SigV4Signer::Signed first = signSuiteCase(c, credential);
    EXPECT_EQ(signSuiteCase(c, credential), first);

    SigV4Signer::Signed later = SigV4Signer::authorization(
        c.method, url("https://example.amazonaws.com/"), {}, std::nullopt, suiteHeaders(c),
        suiteScope, suiteTime + seconds(1), credential);
    EXPECT_NE(signatureOf(later), signatureOf(first));
    EXPECT_EQ(signatureOf(first).size(), 64u);
}

TEST(SigV4Signer, SignatureDependsOnEverySignedPart) {
    VaultSecret credential = awsCredential(exampleKeyID);
    auto sign = [&](HTTPMethod method, std::string_view body, const SigV4Signer::Scope& scope,
                    const VaultSecret& key) {
        return signatureOf(SigV4Signer::authorization(
            method, url("https://example.amazonaws.com/"), platform::asBytes(body), std::nullopt,
            {Header::host, Header::xAmzDate}, scope, suiteTime, key));
    };
    const std::string base = sign(HTTPMethod::post, "a", suiteScope, credential);
    EXPECT_NE(sign(HTTPMethod::put, "a", suiteScope, credential), base);
    EXPECT_NE(sign(HTTPMethod::post, "b", suiteScope, credential), base);
    EXPECT_NE(sign(HTTPMethod::post, "a", {"us-east-2", "service"}, credential), base);
    EXPECT_NE(sign(HTTPMethod::post, "a", {"us-east-1", "iam"}, credential), base);
    EXPECT_NE(sign(HTTPMethod::post, "a", suiteScope,
                   awsCredential(exampleKeyID, "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEz")),
              base);
}

}  // namespace sig_v4_signer_tests
}  // namespace quorvane
