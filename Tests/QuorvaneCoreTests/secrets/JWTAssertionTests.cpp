#include "QuorvaneCore/secrets/JWTAssertion.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/secrets/TestRSAKeys.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace jwt_assertion_tests {

using platform::Bytes;
using platform::ByteView;
using platform::Date;
using Field = CompositeCredentialField;

const std::string lifetimeSentence =
    "An assertion's lifetime must be positive and at most 3600 seconds.";
const std::string scopeSentence =
    "An assertion must request at least one scope, which is what narrows it.";
const std::string audienceSentence = "An assertion's audience must be an HTTPS URL.";
const std::string secretIssuerSentence = "An assertion's issuer may not be a secret field.";
const std::string noIssuerSentence = "This credential carries no issuer an assertion can name.";
const std::string notPKCS8Sentence =
    "That private key is not an unencrypted PKCS#8 key, which is what a Google service-account "
    "file carries.";
const std::string oversizeSentence = "That assertion is larger than this build will send.";

using quorvane::testing::refusalOf;

VaultSecret secretOf(std::string_view text) {
    return VaultSecret(platform::asBytes(text));
}

Date dateAt(double secondsSince1970) {
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::duration<double>(secondsSince1970)));
}

double secondsOf(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

std::string tokenOf(const SignedAssertion& signedAssertion) {
    return signedAssertion.assertion.withBytes(
        [](ByteView bytes) { return platform::toString(bytes); });
}

struct TokenParts {
    std::string header;
    std::string claims;
    std::string signingInput;
    Bytes signature;
};

TokenParts split(const std::string& token) {
    auto first = token.find('.');
    auto second = token.find('.', first + 1);
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_EQ(token.find('.', second + 1), std::string::npos);
    auto decode = [](std::string_view text) {
        auto bytes = platform::crypto::base64URLDecode(text);
        EXPECT_TRUE(bytes) << text;
        return bytes.value_or(Bytes{});
    };
    std::string_view view(token);
    return {platform::toString(decode(view.substr(0, first))),
            platform::toString(decode(view.substr(first + 1, second - first - 1))),
            token.substr(0, second), decode(view.substr(second + 1))};
}

JWTAssertionSpec standardSpec() {
    return JWTAssertionSpec{JWTSigningAlgorithm::rs256,
                            "https://oauth2.example.com/token",
                            {"https://www.example.com/auth/cloud-platform", "openid"},
                            3600,
                            Field::identifier,
                            Field::privateKey,
                            Field::keyIdentifier};
}

class JWTAssertionSignerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        key_ = testing::generateRSAKey(2048).release();
        pem_ = new std::string(testing::pkcs8PEM(key_));
    }
    static void TearDownTestSuite() {
        EVP_PKEY_free(key_);
        key_ = nullptr;
        delete pem_;
        pem_ = nullptr;
    }

    // A service-account credential; an absent key identifier is left out.
    static VaultSecret credential(const std::string& issuer,
                                  const std::optional<std::string>& keyID = std::nullopt,
                                  const std::optional<std::string>& pem = std::nullopt) {
        std::map<Field, VaultSecret> values = {{Field::identifier, secretOf(issuer)},
                                               {Field::privateKey, secretOf(pem.value_or(*pem_))}};
        if (keyID) {
            values.emplace(Field::keyIdentifier, secretOf(*keyID));
        }
        return CompositeCredential::envelope(CompositeCredentialKind::serviceAccountKey, values);
    }

    static std::string sentenceFor(const JWTAssertionSpec& spec, const VaultSecret& secret) {
        return refusalOf([&] { JWTAssertionSigner::sign(spec, secret, dateAt(1700000000)); });
    }

    static EVP_PKEY* key_;
    static std::string* pem_;
};

EVP_PKEY* JWTAssertionSignerTest::key_ = nullptr;
std::string* JWTAssertionSignerTest::pem_ = nullptr;

TEST_F(JWTAssertionSignerTest, TokenVerifiesWithOpenSSLAndCarriesTheExactJSON) {
    auto signedAssertion = JWTAssertionSigner::sign(
        standardSpec(), credential("ci-deployer@project-1.iam.example.com", "a1b2c3d4"),
        dateAt(1700000000.25));

    const std::string token = tokenOf(signedAssertion);
    EXPECT_EQ(signedAssertion.assertion.byteCount(), token.size());
    TokenParts parts = split(token);
    EXPECT_EQ(parts.header, R"({"alg":"RS256","kid":"a1b2c3d4","typ":"JWT"})");
    EXPECT_EQ(parts.claims,
              R"({"aud":"https:\/\/oauth2.example.com\/token","exp":1700003600,"iat":1700000000,)"
              R"("iss":"ci-deployer@project-1.iam.example.com",)"
              R"("scope":"https:\/\/www.example.com\/auth\/cloud-platform openid"})");
    EXPECT_EQ(parts.signature.size(), 256u);
    EXPECT_TRUE(testing::verifyRS256(key_, parts.signingInput, parts.signature));
    Bytes publicKey = platform::crypto::rsaPublicKeyDER(testing::pkcs1DER(key_));
    EXPECT_TRUE(platform::crypto::rsaVerifySHA256(publicKey, platform::asBytes(parts.signingInput),
                                                  parts.signature));
    // The signature covers exactly header.claims.
    EXPECT_FALSE(testing::verifyRS256(key_, parts.signingInput + "x", parts.signature));
    for (char character : token) {
        bool url = std::isalnum(static_cast<unsigned char>(character)) || character == '-' ||
                   character == '_' || character == '.';
        EXPECT_TRUE(url) << character;
    }

    EXPECT_EQ(signedAssertion.issuer, "ci-deployer@project-1.iam.example.com");
    EXPECT_EQ(signedAssertion.scope, "https://www.example.com/auth/cloud-platform openid");
    EXPECT_EQ(signedAssertion.audience, "https://oauth2.example.com/token");
    EXPECT_EQ(signedAssertion.issuedAt, dateAt(1700000000));
    EXPECT_EQ(signedAssertion.expiresAt, dateAt(1700003600));
    EXPECT_EQ(signedAssertion.keyID, "a1b2c3d4");
}

TEST_F(JWTAssertionSignerTest, HeaderWithoutKeyIdentifierHasOnlyAlgAndTyp) {
    auto spec = standardSpec();
    auto noField = spec;
    noField.keyIDField.reset();
    for (const auto& [usedSpec, secret] : std::vector<std::pair<JWTAssertionSpec, VaultSecret>>{
             {spec, credential("svc@example")}, {noField, credential("svc@example", "abc")}}) {
        auto signedAssertion = JWTAssertionSigner::sign(usedSpec, secret, dateAt(1700000000));
        EXPECT_EQ(split(tokenOf(signedAssertion)).header, R"({"alg":"RS256","typ":"JWT"})");
        EXPECT_FALSE(signedAssertion.keyID);
    }
}

TEST_F(JWTAssertionSignerTest, UnusableKeyIdentifiersAreLeftOutSilently) {
    struct Case {
        std::optional<std::string> stored;
        std::optional<Field> field;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"abcDEF123", Field::keyIdentifier, "abcDEF123"},
        {std::string(128, 'k'), Field::keyIdentifier, std::string(128, 'k')},
        {std::string(129, 'k'), Field::keyIdentifier, std::nullopt},
        {"key-1", Field::keyIdentifier, std::nullopt},
        {"key 1", Field::keyIdentifier, std::nullopt},
        {"k\xC3\xA9y", Field::keyIdentifier, std::nullopt},
        {std::nullopt, Field::keyIdentifier, std::nullopt},
        // A secret field never names the key, nor a field the credential lacks.
        {"abc", Field::privateKey, std::nullopt},
        {"abc", Field::token, std::nullopt},
        // The issuer's field is not secret and may serve as the key identifier.
        {"abc", Field::identifier, "svc"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.stored.value_or("(none)"));
        auto spec = standardSpec();
        spec.keyIDField = testCase.field;
        auto signedAssertion =
            JWTAssertionSigner::sign(spec, credential("svc", testCase.stored), dateAt(1700000000));
        EXPECT_EQ(signedAssertion.keyID, testCase.expected);
        auto header = split(tokenOf(signedAssertion)).header;
        EXPECT_EQ(header.find("\"kid\"") != std::string::npos, testCase.expected.has_value());
    }
}

TEST_F(JWTAssertionSignerTest, LifetimeMustBePositiveAndAtMostAnHour) {
    for (double lifetime : {3600.5, 0.0, -1.0, -0.0, 1e9, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
        auto spec = standardSpec();
        spec.lifetime = lifetime;
        EXPECT_EQ(sentenceFor(spec, credential("svc")), lifetimeSentence) << lifetime;
    }
    for (double lifetime : {3600.0, 0.001, 1.0}) {
        auto spec = standardSpec();
        spec.lifetime = lifetime;
        EXPECT_NO_THROW(JWTAssertionSigner::sign(spec, credential("svc"), dateAt(1700000000)))
            << lifetime;
    }
}

TEST_F(JWTAssertionSignerTest, FractionsOfNowAndLifetime) {
    auto spec = standardSpec();
    spec.lifetime = 90.75;
    auto signedAssertion = JWTAssertionSigner::sign(spec, credential("svc"), dateAt(1700000000.9));
    EXPECT_EQ(signedAssertion.issuedAt, dateAt(1700000000));
    EXPECT_DOUBLE_EQ(secondsOf(signedAssertion.expiresAt), 1700000090.75);
    auto claims = platform::parseJSON(split(tokenOf(signedAssertion)).claims);
    ASSERT_TRUE(claims);
    EXPECT_EQ((*claims)["iat"], 1700000000);
    EXPECT_EQ((*claims)["exp"], 1700000090);
    EXPECT_TRUE((*claims)["exp"].is_number_integer());
}

TEST_F(JWTAssertionSignerTest, ScopesAreJoinedUncheckedAndAtLeastOneIsRequired) {
    auto spec = standardSpec();
    spec.scopes = {"read", "write admin"};
    EXPECT_EQ(spec.scopeClaim(), "read write admin");
    auto signedAssertion = JWTAssertionSigner::sign(spec, credential("svc"), dateAt(1700000000));
    EXPECT_EQ(signedAssertion.scope, "read write admin");
    spec.scopes = {"b", "a", "b", ""};
    EXPECT_EQ(spec.scopeClaim(), "b a b ");

    spec.scopes.clear();
    EXPECT_EQ(sentenceFor(spec, credential("svc")), scopeSentence);

    // A scope that is not UTF-8 has no JSON text.
    spec.scopes = {"read", "bad\xFF"};
    EXPECT_EQ(sentenceFor(spec, credential("svc")), "An assertion's claims could not be encoded.");
}

TEST_F(JWTAssertionSignerTest, AudienceMustBeAnHTTPSURL) {
    for (const std::string audience :
         {"http://oauth2.example.com/token", "oauth2.example.com/token", "not a url", "",
          "HTTPS://oauth2.example.com", "https ://x", "https://exa mple.com",
          "https://example.com/%zz", "ftp://example.com", "https\xC3\xA9://x"}) {
        auto spec = standardSpec();
        spec.audience = audience;
        EXPECT_EQ(sentenceFor(spec, credential("svc")), audienceSentence) << audience;
    }
    for (const std::string audience :
         {"https://example.com", "https://oauth2.example.com/token?x=1#f", "https://[::1]:8443/t",
          "https://example.com/a%20b"}) {
        auto spec = standardSpec();
        spec.audience = audience;
        auto signedAssertion =
            JWTAssertionSigner::sign(spec, credential("svc"), dateAt(1700000000));
        EXPECT_EQ(signedAssertion.audience, audience);
    }
}

TEST_F(JWTAssertionSignerTest, ChecksRunInTheirOrder) {
    auto spec = standardSpec();
    spec.lifetime = 0;
    spec.scopes.clear();
    spec.audience = "http://x";
    spec.issuerField = Field::privateKey;
    EXPECT_EQ(sentenceFor(spec, secretOf("")), lifetimeSentence);
    spec.lifetime = 60;
    EXPECT_EQ(sentenceFor(spec, secretOf("")), scopeSentence);
    spec.scopes = {"s"};
    EXPECT_EQ(sentenceFor(spec, secretOf("")), audienceSentence);
    spec.audience = "https://x";
    // A secret issuer field is refused before the credential is read at all.
    EXPECT_EQ(sentenceFor(spec, secretOf("")), secretIssuerSentence);
}

TEST_F(JWTAssertionSignerTest, IssuerMustBeANonSecretFieldWithAUsableText) {
    for (Field field :
         {Field::token, Field::secret, Field::document, Field::privateKey, Field::refreshToken}) {
        auto spec = standardSpec();
        spec.issuerField = field;
        EXPECT_EQ(sentenceFor(spec, credential("svc")), secretIssuerSentence)
            << defaultLabel(field);
    }

    auto spec = standardSpec();
    EXPECT_EQ(sentenceFor(spec, secretOf("single-token")), "This credential has no Account SID.");
    spec.issuerField = Field::keyIdentifier;
    EXPECT_EQ(sentenceFor(spec, credential("svc")), "This credential has no Key ID.");

    spec = standardSpec();
    for (const std::string& issuer :
         {std::string(257, 'a'), std::string("svc account"), std::string("svc\naccount"),
          std::string("svc/acct"), std::string("sv\xC3\xA9")}) {
        EXPECT_EQ(sentenceFor(spec, credential(issuer)), noIssuerSentence) << issuer;
    }
    for (const std::string& issuer :
         {std::string(256, 'a'), std::string("a.b_c%d+e@f-g"), std::string("0")}) {
        auto signedAssertion = JWTAssertionSigner::sign(spec, credential(issuer), dateAt(0));
        EXPECT_EQ(signedAssertion.issuer, issuer);
    }
}

TEST_F(JWTAssertionSignerTest, KeyFaultsAreRefusedWithTheReadersAndSignersSentences) {
    auto spec = standardSpec();
    auto ecKey = testing::generateP256Key();
    // A PKCS#8 structure with the RSA algorithm around bytes that are no RSA key.
    std::string junkRSA = testing::armoured(platform::crypto::base64Encode(
        Bytes{0x30, 0x1A, 0x02, 0x01, 0x00, 0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7,
              0x0D, 0x01, 0x01, 0x01, 0x05, 0x00, 0x04, 0x06, 0x30, 0x04, 0x02, 0x02, 0x01, 0x00}));
    struct Case {
        std::string name;
        std::string pem;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"PKCS#1 armour", testing::pkcs1PEM(key_), notPKCS8Sentence},
        {"encrypted PKCS#8", testing::encryptedPKCS8PEM(key_), notPKCS8Sentence},
        {"elliptic-curve key", testing::pkcs8PEM(ecKey.get()),
         "That private key is not an RSA key."},
        {"no armour", "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC",
         "That private key is not a PEM private key."},
        {"RSA identifier around junk", junkRSA,
         "That private key is not an RSA private key this computer can sign with."},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(sentenceFor(spec, credential("svc", std::nullopt, testCase.pem)),
                  testCase.sentence)
            << testCase.name;
    }

    spec.keyField = Field::document;
    EXPECT_EQ(sentenceFor(spec, credential("svc")), "This credential has no Service account JSON.");
}

TEST_F(JWTAssertionSignerTest, ModulusTooShortForRS256IsRefusedBeforeSigning) {
    // The textbook key n = 61 * 53: two bytes of modulus, far too short for the
    // SHA-256 DigestInfo and its padding.
    const Bytes tinyPKCS1 = {0x30, 0x1D, 0x02, 0x01, 0x00, 0x02, 0x02, 0x0C, 0xA1, 0x02, 0x01,
                             0x11, 0x02, 0x02, 0x0A, 0xC1, 0x02, 0x01, 0x3D, 0x02, 0x01, 0x35,
                             0x02, 0x01, 0x35, 0x02, 0x01, 0x31, 0x02, 0x01, 0x26};
    Bytes info = {0x30, static_cast<std::uint8_t>(3 + 15 + 2 + tinyPKCS1.size()),
                  0x02, 0x01,
                  0x00, 0x30,
                  0x0D, 0x06,
                  0x09, 0x2A,
                  0x86, 0x48,
                  0x86, 0xF7,
                  0x0D, 0x01,
                  0x01, 0x01,
                  0x05, 0x00,
                  0x04, static_cast<std::uint8_t>(tinyPKCS1.size())};
    info.insert(info.end(), tinyPKCS1.begin(), tinyPKCS1.end());
    std::string pem = testing::armoured(platform::crypto::base64Encode(info));
    EXPECT_EQ(sentenceFor(standardSpec(), credential("svc", std::nullopt, pem)),
              "That private key cannot produce an RS256 signature.");
}

TEST_F(JWTAssertionSignerTest, TokenOfExactlyTheLimitIsSentAndOneByteMoreIsNot) {
    auto base64Length = [](std::size_t bytes) { return (4 * bytes + 2) / 3; };
    const Date now = dateAt(1700000000);
    auto predicted = [&](std::size_t scopeLength, const std::optional<std::string>& keyID) {
        nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}};
        if (keyID) {
            header["kid"] = *keyID;
        }
        nlohmann::json claims = {{"aud", "https://a.example"},
                                 {"exp", 1700000060},
                                 {"iat", 1700000000},
                                 {"iss", "svc"},
                                 {"scope", std::string(scopeLength, 's')}};
        return base64Length(platform::jsonExactCompact(header).size()) + 1 +
               base64Length(platform::jsonExactCompact(claims).size()) + 1 + base64Length(256);
    };
    struct Choice {
        std::size_t scopeLength;
        std::optional<std::string> keyID;
    };
    auto find = [&](std::size_t target) -> std::optional<Choice> {
        for (std::size_t scopeLength = 5700; scopeLength < 5900; ++scopeLength) {
            for (const std::optional<std::string>& keyID :
                 {std::optional<std::string>(), std::optional<std::string>("k"),
                  std::optional<std::string>("kk"), std::optional<std::string>("kkk")}) {
                if (predicted(scopeLength, keyID) == target) {
                    return Choice{scopeLength, keyID};
                }
            }
        }
        return std::nullopt;
    };
    auto sign = [&](const Choice& choice) {
        auto spec = standardSpec();
        spec.audience = "https://a.example";
        spec.lifetime = 60;
        spec.scopes = {std::string(choice.scopeLength, 's')};
        return JWTAssertionSigner::sign(spec, credential("svc", choice.keyID), now);
    };

    auto exact = find(JWTAssertionSigner::maximumAssertionBytes);
    ASSERT_TRUE(exact);
    auto signedAssertion = sign(*exact);
    EXPECT_EQ(signedAssertion.assertion.byteCount(), 8192u);
    TokenParts parts = split(tokenOf(signedAssertion));
    EXPECT_TRUE(testing::verifyRS256(key_, parts.signingInput, parts.signature));

    auto over = find(JWTAssertionSigner::maximumAssertionBytes + 1);
    ASSERT_TRUE(over);
    EXPECT_EQ(refusalOf([&] { sign(*over); }), oversizeSentence);
}

TEST(JWTAssertionBase64URL, LengthsAndAlphabet) {
    EXPECT_EQ(JWTAssertionSigner::base64URL(Bytes{}), "");
    EXPECT_EQ(JWTAssertionSigner::base64URL(Bytes{0xFB}), "-w");
    EXPECT_EQ(JWTAssertionSigner::base64URL(Bytes{0xFB, 0xFF}), "-_8");
    EXPECT_EQ(JWTAssertionSigner::base64URL(Bytes{0xFB, 0xFF, 0xBF}), "-_-_");
    EXPECT_EQ(
        JWTAssertionSigner::base64URL(platform::asBytes("{\"alg\":\"RS256\",\"typ\":\"JWT\"}")),
        "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9");
    for (std::size_t count = 0; count < 40; ++count) {
        Bytes bytes(count, 0xFF);
        std::string encoded = JWTAssertionSigner::base64URL(bytes);
        EXPECT_EQ(encoded.size(), (4 * count + 2) / 3);
        EXPECT_EQ(encoded.find_first_of("=+/"), std::string::npos);
    }
}

TEST(JWTAssertionSpec, ConstantsAlgorithmAndValueSemantics) {
    EXPECT_EQ(JWTAssertionSpec::maximumLifetime, 3600);
    EXPECT_EQ(JWTAssertionSpec::claimNames,
              (std::array<std::string_view, 5>{"iss", "scope", "aud", "exp", "iat"}));
    EXPECT_EQ(JWTAssertionSpec::headerNames, (std::array<std::string_view, 2>{"alg", "typ"}));
    EXPECT_EQ(JWTAssertionSpec::optionalHeaderName, "kid");
    EXPECT_EQ(JWTAssertionSigner::maximumIssuerBytes, 256u);
    EXPECT_EQ(JWTAssertionSigner::maximumAssertionBytes, 8192u);

    EXPECT_EQ(storedText(JWTSigningAlgorithm::rs256), "RS256");
    EXPECT_EQ(nlohmann::json(JWTSigningAlgorithm::rs256), "RS256");
    EXPECT_EQ(nlohmann::json("RS256").get<JWTSigningAlgorithm>(), JWTSigningAlgorithm::rs256);
    EXPECT_THROW(nlohmann::json("rs256").get<JWTSigningAlgorithm>(), CredentialDecodingError);
    EXPECT_EQ(allJWTSigningAlgorithms.size(), 1u);

    auto spec = standardSpec();
    auto other = spec;
    EXPECT_EQ(spec, other);
    EXPECT_EQ(std::hash<JWTAssertionSpec>{}(spec), std::hash<JWTAssertionSpec>{}(other));
    other.keyIDField.reset();
    EXPECT_NE(spec, other);
    std::unordered_set<JWTAssertionSpec> specs = {spec, other, standardSpec()};
    EXPECT_EQ(specs.size(), 2u);
}

}  // namespace jwt_assertion_tests
}  // namespace quorvane
