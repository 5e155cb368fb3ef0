/*
 * Checks how an ordered list of field descriptions becomes a form-encoded request body, and how
 * such a body is refused. A spec is compiled against a credential, optional ceremony inputs and a
 * fixed time; the helpers then copy the protected result into a plain string so it can be compared
 * byte for byte. Expected errors are compared whole, kind and sentence together, so rewording a
 * message in the library fails a test here. The remaining tests cover the percent-encoding
 * underneath, reading field names back out of a finished body, and the equality, hashing and JSON
 * conversion of the types involved.
 */
#include "QuorvaneCore/exchange/ExchangeBodySpec.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/exchange/FormEncoding.hpp"
#include "QuorvaneCore/exchange/ServiceAccountKey.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/exchange/ServiceAccountFixture.hpp"

namespace quorvane {
namespace exchange_body_spec_tests {

using platform::ByteView;
using Field = CompositeCredentialField;
using BodyField = ExchangeBodyField;

const std::string capacitySentence = "The provider request body exceeds its fixed capacity.";
const std::string notUTF8Sentence = "The protected credential is not valid UTF-8.";
const std::string jwtBearer = "urn:ietf:params:oauth:grant-type:jwt-bearer";
// Time is pinned because the assertion test signs twice and compares the results; two different
// clock readings would give two different tokens.
const Date now = Date(std::chrono::seconds(1'800'000'000));

VaultSecret secretOf(std::string_view text) {
    return VaultSecret(platform::asBytes(text));
}

// Copies the bytes out while the callback runs, so the returned string does not depend on the
// payload still being alive.
std::string textOf(const SecretPayload& payload) {
    return payload.withBytes([](ByteView bytes) { return platform::toString(bytes); });
}

// Compiles at the pinned time. Leaving out the inputs stands for an exchange without a ceremony.
std::string compiled(const ExchangeBodySpec& spec, const VaultSecret& credential,
                     const std::optional<ExchangeCeremonyInputs>& inputs = std::nullopt) {
    return textOf(spec.body(credential, inputs, now));
}

// The longest text encoded through this helper is the grant type: 43 bytes with five colons, each
// growing by two, so 53 bytes, which stays within the 64 given to the builder.
std::string encoded(std::string_view text) {
    SecretPayloadBuilder builder(64);
    FormEncoding::appendFormValue(builder, text);
    return textOf(builder.finish());
}

// Built on first use and then shared, since it needs the generated RSA key. Both the expected
// assertion and the compiled body must be signed with this same key to match.
const VaultSecret& serviceAccount() {
    static const VaultSecret credential =
        ServiceAccountKey::envelope(platform::asBytes(testing::KeyFile::standard().text()));
    return credential;
}

// Returns a fresh value on each call, which lets the comparison test at the end check equality and
// hashing between separately built specs. The key ID field it names is one the standard key file
// fills.
JWTAssertionSpec googleAssertion() {
    JWTAssertionSpec spec;
    spec.audience = "https://oauth2.googleapis.com/token";
    spec.scopes = {"https://www.googleapis.com/auth/cloud-platform"};
    spec.lifetime = 3600;
    spec.keyIDField = Field::keyIdentifier;
    return spec;
}

TEST(FormEncodingTest, unreservedBytesPassAndEveryOtherIsPercentEncodedInUpperCase) {
    // 26 upper-case letters, 26 lower-case letters, 10 digits and the four marks ~ - . _ make 66.
    EXPECT_EQ(FormEncoding::formUnreservedBytes().count(), 66u);
    EXPECT_EQ(encoded(jwtBearer), "urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer");
    // A space becomes %20 and not a plus sign, and a real plus sign is encoded, because a form
    // decoder reads a bare plus as a space.
    EXPECT_EQ(encoded(" +/=&%"), "%20%2B%2F%3D%26%25");
    EXPECT_EQ(encoded("~-._AZaz09"), "~-._AZaz09");
    // Encoding works byte by byte, so one two-byte UTF-8 character turns into two escapes.
    EXPECT_EQ(encoded("\xC3\xA9"), "%C3%A9");
    // The NUL is added as a counted string because a literal starting with one would convert to an
    // empty string. It must be encoded like other bytes and not end the text.
    EXPECT_EQ(encoded(std::string(1, '\0') + "\x7F\xFF"), "%00%7F%FF");
    EXPECT_EQ(encoded(""), "");
    // The counter is an int because an eight-bit one would wrap from 255 to 0 and the loop would
    // not end.
    for (int byte = 0; byte < 256; ++byte) {
        const auto piece = FormEncoding::percentEncoded(static_cast<std::uint8_t>(byte));
        // A piece is either the byte itself or a percent sign with two hex digits, hence a count
        // of 1 or 3.
        EXPECT_EQ(piece.count, FormEncoding::formUnreservedBytes().test(byte) ? 1 : 3) << byte;
    }
}

TEST(ExchangeBodySpecTest, jwtBearerBodyCarriesTheSignedAssertionUnchanged) {
    const ExchangeBodySpec spec{
        {BodyField::literal("grant_type", jwtBearer), BodyField::assertion("assertion")},
        googleAssertion()};
    // RS256 signatures are deterministic, so the same assertion signed apart is the one the
    // body must carry.
    const SignedAssertion expected =
        JWTAssertionSigner::sign(googleAssertion(), serviceAccount(), now);
    const std::string jwt =
        expected.assertion.withBytes([](ByteView bytes) { return platform::toString(bytes); });
    // The token can be appended as it stands: its base64url text and the dots between its parts
    // are all unreserved, so form encoding would not alter it.
    EXPECT_EQ(compiled(spec, serviceAccount()),
              "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=" + jwt);
    // The static overload parses names out of the finished bytes, while the member reports them
    // from the spec. The two must agree in content and order.
    EXPECT_EQ(ExchangeBodySpec::fieldNames(spec.body(serviceAccount(), std::nullopt, now)),
              spec.fieldNames());
}

TEST(ExchangeBodySpecTest, clientCredentialsBodyReadsTheCredentialsFields) {
    const VaultSecret credential = CompositeCredential::envelope(
        CompositeCredentialKind::clientIDAndSecret,
        {{Field::identifier, secretOf("3f6a0c1e-client")}, {Field::secret, secretOf("s3~cr+t/=")}});
    // The literal scope sits between the two credential fields to show that output follows the
    // order of the list and does not group fields by kind.
    const ExchangeBodySpec spec{
        {BodyField::credentialField("client_id", Field::identifier),
         BodyField::literal("scope", "https://graph.microsoft.com/.default"),
         BodyField::credentialField("client_secret", Field::secret),
         BodyField::literal("grant_type", "client_credentials")},
        std::nullopt};
    EXPECT_EQ(compiled(spec, credential),
              "client_id=3f6a0c1e-client&scope=https%3A%2F%2Fgraph.microsoft.com%2F.default&"
              "client_secret=s3~cr%2Bt%2F%3D&grant_type=client_credentials");
    EXPECT_EQ(spec.fieldNames(),
              (std::vector<std::string>{"client_id", "scope", "client_secret", "grant_type"}));

    // A single value answers for its token field only.
    const ExchangeBodySpec tokenSpec{{BodyField::credentialField("token", Field::token)}, {}};
    // A credential that is just one value, with no composite envelope, can still fill the token
    // field.
    EXPECT_EQ(compiled(tokenSpec, secretOf("a b")), "token=a%20b");
    // The first field asks for an identifier, which a single value does not have; the sentence is
    // the one the credential gives for that missing field.
    EXPECT_EQ(testing::errorOf([&] { compiled(spec, secretOf("plain")); }),
              QuorvaneError::invalidInput("This credential has no Account SID."));
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so the value is refused
    // before it can reach the body.
    EXPECT_EQ(
        testing::errorOf([&] { compiled(tokenSpec, VaultSecret(platform::asBytes("\xC3\x28"))); }),
        QuorvaneError::invalidInput(notUTF8Sentence));
}

TEST(ExchangeBodySpecTest, bodyIsBoundedAtItsFixedCapacity) {
    struct Case {
        std::string label;
        std::vector<BodyField> fields;
        // True means the body fills the capacity to the last byte, not merely that it stays below
        // it; the loop compares the size with the maximum.
        bool fits;
    };
    // The limit counts encoded output, including names, equals signs and separators. The name a
    // and its equals sign take 2 bytes, leaving 8190 for the value: 8190 plain letters, or 2730
    // spaces at three bytes each. With two fields, the first takes 4002 bytes and the separator,
    // name and equals sign of the second take 3, which leaves 4187.
    const std::vector<Case> cases = {
        {"exactly 8192 bytes", {BodyField::literal("a", std::string(8190, 'x'))}, true},
        {"one value byte more", {BodyField::literal("a", std::string(8191, 'x'))}, false},
        {"one name byte more", {BodyField::literal("ab", std::string(8190, 'x'))}, false},
        {"exactly 8192 encoded bytes", {BodyField::literal("a", std::string(2730, ' '))}, true},
        {"one encoded byte more", {BodyField::literal("a", std::string(2730, ' ') + "x")}, false},
        {"a separator past the end",
         {BodyField::literal("a", std::string(8190, 'x')), BodyField::literal("", "")},
         false},
        {"two fields to the byte",
         {BodyField::literal("a", std::string(4000, 'x')),
          BodyField::literal("b", std::string(8192 - 4002 - 3, 'y'))},
         true},
    };
    for (const auto& item : cases) {
        const ExchangeBodySpec spec{item.fields, std::nullopt};
        if (item.fits) {
            EXPECT_EQ(spec.body(secretOf("x"), std::nullopt, now).byteCount(),
                      ExchangeBodySpec::maximumBodyBytes)
                << item.label;
        } else {
            // Overflow is an error; the body is not cut short, which would send a damaged request.
            EXPECT_EQ(testing::errorOf([&] { spec.body(secretOf("x"), std::nullopt, now); }),
                      QuorvaneError::invalidInput(capacitySentence))
                << item.label;
        }
    }
    // A spec without fields compiles to an empty body and is no error.
    EXPECT_EQ(ExchangeBodySpec{}.body(secretOf("x"), std::nullopt, now).byteCount(), 0u);
}

TEST(ExchangeBodySpecTest, fieldsWithNothingToFillThemRefuseEvenAfterEarlierFieldsCompiled) {
    // Each field here is paired with its own sentence. These refusals are of the unsupported kind,
    // unlike the capacity and credential errors, which are invalid input.
    const std::vector<std::pair<BodyField, std::string>> cases = {
        {BodyField::assertion("assertion"),
         "This exchange body compiles an assertion field with no assertion to sign."},
        {BodyField::ephemeral("code", ExchangeEphemeral::code),
         "This exchange body compiles an authorization code with no code to fill it."},
        {BodyField::ephemeral("code_verifier", ExchangeEphemeral::codeVerifier),
         "This exchange body compiles a PKCE verifier with no ceremony to take one from."},
        {BodyField::ephemeral("refresh_token", ExchangeEphemeral::refreshToken),
         "This exchange body compiles a refresh token with no refresh token to fill it."},
        {BodyField::ceremonyReturnTarget("redirect_uri"),
         "This exchange body compiles a ceremony return target with no ceremony to derive one "
         "from."},
    };
    // No inputs at all, and inputs that carry nothing (an empty code counts as none).
    const std::vector<std::optional<ExchangeCeremonyInputs>> missing = {
        std::nullopt, ExchangeCeremonyInputs{},
        ExchangeCeremonyInputs{nullptr, secretOf(""), secretOf("")}};
    for (const auto& [field, sentence] : cases) {
        // The literal in front compiles without trouble, so the refusal has to come even when part
        // of the body already exists.
        const ExchangeBodySpec spec{{BodyField::literal("grant_type", "authorization_code"), field},
                                    std::nullopt};
        for (const auto& inputs : missing) {
            // The plain credential could not sign anything, so the refusal of an assertion
            // field shows that nothing was signed first.
            EXPECT_EQ(testing::errorOf([&] { spec.body(secretOf("x"), inputs, now); }),
                      QuorvaneError::unsupported(sentence))
                << field.name();
        }
    }
}

TEST(ExchangeBodySpecTest, ceremonyValuesFillTheirFields) {
    // Given in upper case on purpose: the return target below must carry it in lower case.
    const UUID requestID = *UUID::parse("5A0C6C8E-3B4F-4E0A-9B1D-2C3D4E5F6A7B");
    const ProviderConnectCeremony ceremony(requestID, "state", "verifier-~._abc", "nonce",
                                           Provider::github, now);
    // The inputs hold a plain pointer to the ceremony, so it has to outlive them; here both live
    // to the end of the test.
    const ExchangeCeremonyInputs inputs{&ceremony, secretOf("code/with+signs"),
                                        secretOf("refresh token")};
    const ExchangeBodySpec spec{
        {BodyField::literal("grant_type", "authorization_code"),
         BodyField::ephemeral("code", ExchangeEphemeral::code),
         BodyField::ephemeral("code_verifier", ExchangeEphemeral::codeVerifier),
         BodyField::ephemeral("refresh_token", ExchangeEphemeral::refreshToken),
         BodyField::ceremonyReturnTarget("redirect_uri")},
        std::nullopt};
    // The code and refresh token come from the inputs, while the verifier and return target come
    // from the ceremony. All pass through the form encoding; the verifier looks untouched only
    // because its characters are unreserved.
    EXPECT_EQ(
        compiled(spec, secretOf("x"), inputs),
        "grant_type=authorization_code&code=code%2Fwith%2Bsigns&code_verifier=verifier-~._abc&"
        "refresh_token=refresh%20token&"
        "redirect_uri=quorvane%3A%2F%2Fconnect%2F5a0c6c8e-3b4f-4e0a-9b1d-2c3d4e5f6a7b");
    // A spec without ceremony fields needs no inputs.
    const ExchangeBodySpec plain{{BodyField::literal("grant_type", "client_credentials")}, {}};
    EXPECT_EQ(compiled(plain, secretOf("x")), "grant_type=client_credentials");
}

TEST(ExchangeBodySpecTest, fieldNamesOfAProducedBody) {
    auto names = [](std::string_view body) {
        return ExchangeBodySpec::fieldNames(SecretPayload(platform::asBytes(body)));
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names("grant_type=a&assertion=b"), (Names{"grant_type", "assertion"}));
    // An empty body has no fields at all, while a lone separator further down yields two empty
    // names.
    EXPECT_EQ(names(""), Names{});
    // The name stops at the first equals sign; later ones belong to the value. A piece without one
    // is a name as a whole.
    EXPECT_EQ(names("a=b=c"), Names{"a"});
    EXPECT_EQ(names("piece"), Names{"piece"});
    // Empty pieces between or after separators are kept, so the number of names is one more than
    // the number of separators.
    EXPECT_EQ(names("a=1&&b=2"), (Names{"a", "", "b"}));
    EXPECT_EQ(names("a=1&"), (Names{"a", ""}));
    EXPECT_EQ(names("&"), (Names{"", ""}));
    // Names are reported as they stand in the body, without percent-decoding.
    EXPECT_EQ(names("n%20x=1"), Names{"n%20x"});
    // Both invalid bytes in the name become a replacement character of their own. The invalid byte
    // in the value has no effect, since values are not reported.
    EXPECT_EQ(names("\xFF\xC3=1&ok=\xFF"), (Names{"\xEF\xBF\xBD\xEF\xBF\xBD", "ok"}));
    // A three-byte sequence cut off after two bytes gives a single replacement character, not one
    // for each byte.
    EXPECT_EQ(names("\xE2\x82=1"), Names{"\xEF\xBF\xBD"});
    EXPECT_EQ(names("\xC3\xA9=1"), Names{"\xC3\xA9"});
}

TEST(ExchangeBodySpecTest, ephemeralsConvertByTheirExactRawValues) {
    const std::vector<std::string> rawValues = {"code", "codeVerifier", "refreshToken"};
    for (std::size_t index = 0; index < rawValues.size(); ++index) {
        // Values are paired by position, so the order of the library's list is checked here as
        // well as the texts.
        const ExchangeEphemeral ephemeral = allExchangeEphemerals[index];
        EXPECT_EQ(rawValue(ephemeral), rawValues[index]);
        EXPECT_EQ(exchangeEphemeralFromRawValue(rawValues[index]), ephemeral);
        nlohmann::json json = ephemeral;
        EXPECT_EQ(json, rawValues[index]);
        EXPECT_EQ(json.get<ExchangeEphemeral>(), ephemeral);
    }
    // Matching is case-sensitive. The plain lookup answers an unknown text with no value, whereas
    // the JSON conversion throws, and it throws the same error type for a value that is no string.
    EXPECT_EQ(exchangeEphemeralFromRawValue("Code"), std::nullopt);
    EXPECT_THROW(nlohmann::json("Code").get<ExchangeEphemeral>(), CredentialDecodingError);
    EXPECT_THROW(nlohmann::json(1).get<ExchangeEphemeral>(), CredentialDecodingError);
}

TEST(ExchangeBodySpecTest, fieldsAndSpecsCompareByCaseNameAndPayload) {
    // Neighbouring entries differ in little: the payload, the name or the kind alone. The last one
    // has an empty payload and must still differ from the fields of other kinds that share its
    // name.
    const std::vector<BodyField> distinct = {
        BodyField::literal("a", "x"),
        BodyField::literal("a", "y"),
        BodyField::literal("b", "x"),
        BodyField::credentialField("a", Field::identifier),
        BodyField::credentialField("a", Field::secret),
        BodyField::assertion("a"),
        BodyField::ephemeral("a", ExchangeEphemeral::code),
        BodyField::ephemeral("a", ExchangeEphemeral::refreshToken),
        BodyField::ceremonyReturnTarget("a"),
        BodyField::literal("a", ""),
    };
    std::unordered_set<BodyField> set(distinct.begin(), distinct.end());
    // This holds if no two entries compare equal; it does not require their hashes to differ.
    EXPECT_EQ(set.size(), distinct.size());
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        for (std::size_t j = 0; j < distinct.size(); ++j) {
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " " << j;
        }
    }
    EXPECT_EQ(BodyField::ephemeral("a", ExchangeEphemeral::code).name(), "a");
    const ExchangeBodySpec withAssertion{{BodyField::assertion("assertion")}, googleAssertion()};
    ExchangeBodySpec withoutAssertion = withAssertion;
    // Removing the assertion leaves the fields identical, so the inequality can only come from the
    // assertion.
    withoutAssertion.assertion.reset();
    EXPECT_NE(withAssertion, withoutAssertion);
    // Equal specs built apart must hash alike, or lookups in unordered containers would miss them.
    EXPECT_EQ(std::hash<ExchangeBodySpec>{}(withAssertion),
              std::hash<ExchangeBodySpec>{}(
                  ExchangeBodySpec{{BodyField::assertion("assertion")}, googleAssertion()}));
}

}  // namespace exchange_body_spec_tests
}  // namespace quorvane
