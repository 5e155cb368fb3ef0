#include "QuorvaneCore/secrets/CompositeCredential.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace composite_credential_tests {

using platform::Bytes;
using platform::ByteView;
using Field = CompositeCredentialField;
using Kind = CompositeCredentialKind;

VaultSecret secretOf(std::string_view text) {
    return VaultSecret(platform::asBytes(text));
}

VaultSecret secretOf(const Bytes& bytes) {
    return VaultSecret(ByteView(bytes));
}

std::string bytesOf(const VaultSecret& secret) {
    return secret.withBytes([](ByteView bytes) { return platform::toString(bytes); });
}

std::string fieldOf(const VaultSecret& secret, Field field) {
    return CompositeCredential::withCompositeField(
        secret, field, [](ByteView bytes) { return platform::toString(bytes); });
}

using quorvane::testing::refusalOf;

// An envelope written by hand, entry by entry, so the reader is tested against
// bytes the writer did not produce.
struct RawEnvelope {
    Bytes bytes{'V', 'L', 'T', 'C', '1'};

    explicit RawEnvelope(std::uint8_t count) { bytes.push_back(count); }

    RawEnvelope& entry(std::uint8_t tag, const std::string& value) {
        return entry(tag, static_cast<std::uint32_t>(value.size()), value);
    }
    RawEnvelope& entry(std::uint8_t tag, std::uint32_t declaredLength, const std::string& value) {
        bytes.push_back(tag);
        bytes.push_back(static_cast<std::uint8_t>(declaredLength >> 24));
        bytes.push_back(static_cast<std::uint8_t>(declaredLength >> 16));
        bytes.push_back(static_cast<std::uint8_t>(declaredLength >> 8));
        bytes.push_back(static_cast<std::uint8_t>(declaredLength));
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
};

// --- Fields and kinds -----------------------------------------------------------

TEST(CompositeCredentialField, TableOfStoredValuesLabelsAndSecrecy) {
    struct Row {
        Field field;
        std::uint8_t value;
        std::string label;
        bool secret;
    };
    const std::vector<Row> rows = {
        {Field::token, 1, "API key", true},
        {Field::identifier, 2, "Account SID", false},
        {Field::secret, 3, "Auth token", true},
        {Field::document, 4, "Service account JSON", true},
        {Field::keyIdentifier, 5, "Key ID", false},
        {Field::privateKey, 6, "Private key", true},
        {Field::refreshToken, 7, "Refresh token", true},
    };
    ASSERT_EQ(allCompositeCredentialFields.size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        EXPECT_EQ(allCompositeCredentialFields[index], row.field);
        EXPECT_EQ(storedValue(row.field), row.value);
        EXPECT_EQ(defaultLabel(row.field), row.label);
        EXPECT_EQ(isSecret(row.field), row.secret);
        EXPECT_EQ(compositeCredentialField(row.value), row.field);
        EXPECT_EQ(nlohmann::json(row.field).dump(), std::to_string(row.value));
        EXPECT_EQ(nlohmann::json(row.value).get<Field>(), row.field);
    }
    for (int value : {0, 8, 9, 127, 255}) {
        EXPECT_FALSE(compositeCredentialField(static_cast<std::uint8_t>(value))) << value;
    }
}

TEST(CompositeCredentialField, JSONOtherThanTheStoredNumbersFails) {
    for (const char* text : {"0", "8", "256", "-1", "1.5", "\"1\"", "true", "null"}) {
        auto json = nlohmann::json::parse(text);
        EXPECT_THROW(json.get<Field>(), CredentialDecodingError) << text;
        EXPECT_THROW(json.get<Field>(), nlohmann::json::exception) << text;
    }
}

TEST(CompositeCredentialKind, TableOfFieldsAndComposition) {
    struct Row {
        Kind kind;
        std::string text;
        std::vector<Field> fields;
        std::set<Field> optional;
        std::vector<Field> required;
        bool composite;
    };
    const std::vector<Row> rows = {
        {Kind::singleToken, "singleToken", {Field::token}, {}, {Field::token}, false},
        {Kind::identifierAndSecret,
         "identifierAndSecret",
         {Field::identifier, Field::secret},
         {},
         {Field::identifier, Field::secret},
         true},
        {Kind::accessKeyPair,
         "accessKeyPair",
         {Field::identifier, Field::secret},
         {},
         {Field::identifier, Field::secret},
         true},
        {Kind::clientIDAndSecret,
         "clientIDAndSecret",
         {Field::identifier, Field::secret},
         {},
         {Field::identifier, Field::secret},
         true},
        {Kind::serviceAccountKey,
         "serviceAccountKey",
         {Field::identifier, Field::keyIdentifier, Field::privateKey},
         {Field::keyIdentifier},
         {Field::identifier, Field::privateKey},
         true},
        {Kind::userGrant,
         "userGrant",
         {Field::token, Field::refreshToken},
         {},
         {Field::token, Field::refreshToken},
         true},
    };
    ASSERT_EQ(allCompositeCredentialKinds.size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(allCompositeCredentialKinds[index], row.kind);
        EXPECT_EQ(storedText(row.kind), row.text);
        EXPECT_EQ(compositeCredentialKind(row.text), row.kind);
        auto kindFields = fields(row.kind);
        EXPECT_EQ(std::vector<Field>(kindFields.begin(), kindFields.end()), row.fields);
        EXPECT_EQ(optionalFields(row.kind), row.optional);
        EXPECT_EQ(requiredFields(row.kind), row.required);
        EXPECT_EQ(isComposite(row.kind), row.composite);
        EXPECT_EQ(nlohmann::json(row.kind).dump(), "\"" + row.text + "\"");
        EXPECT_EQ(nlohmann::json(row.text).get<Kind>(), row.kind);
    }
    for (const char* text : {"SingleToken", "singletoken", " singleToken", ""}) {
        EXPECT_FALSE(compositeCredentialKind(text)) << text;
        EXPECT_THROW(nlohmann::json(text).get<Kind>(), CredentialDecodingError) << text;
    }
    EXPECT_THROW(nlohmann::json(1).get<Kind>(), CredentialDecodingError);
}

// --- Writing envelopes ----------------------------------------------------------

TEST(CompositeEnvelope, AccessKeyPairHasTheDocumentedBytes) {
    auto envelope = CompositeCredential::envelope(
        Kind::accessKeyPair,
        {{Field::identifier, secretOf("ab")}, {Field::secret, secretOf("xyz")}});
    const Bytes expected = {'V',  'L',  'T',  'C',  '1',  0x02,       //
                            0x02, 0x00, 0x00, 0x00, 0x02, 'a',  'b',  //
                            0x03, 0x00, 0x00, 0x00, 0x03, 'x',  'y', 'z'};
    EXPECT_EQ(envelope.byteCount(), 21u);
    envelope.withBytes(
        [&](ByteView bytes) { EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected); });
    EXPECT_TRUE(CompositeCredential::isComposite(envelope));
    EXPECT_EQ(CompositeCredential::compositeFields(envelope),
              (std::vector<Field>{Field::identifier, Field::secret}));
    EXPECT_EQ(fieldOf(envelope, Field::identifier), "ab");
    EXPECT_EQ(fieldOf(envelope, Field::secret), "xyz");
}

TEST(CompositeEnvelope, WriterFollowsTheKindsFieldOrderWhateverTheMapHolds) {
    // Fields outside the kind are not written; the kind's order decides, not the map's.
    auto envelope =
        CompositeCredential::envelope(Kind::userGrant, {{Field::refreshToken, secretOf("refresh")},
                                                        {Field::token, secretOf("access")},
                                                        {Field::document, secretOf("ignored")}});
    EXPECT_EQ(CompositeCredential::compositeFields(envelope),
              (std::vector<Field>{Field::token, Field::refreshToken}));
    EXPECT_FALSE(CompositeCredential::anySecretFieldOccurs(envelope, "ignored"));
}

TEST(CompositeEnvelope, ServiceAccountKeyIdentifierIsOptionalButNeverEmpty) {
    auto withoutKeyID = CompositeCredential::envelope(
        Kind::serviceAccountKey,
        {{Field::identifier, secretOf("svc@example")}, {Field::privateKey, secretOf("PEM")}});
    withoutKeyID.withBytes([](ByteView bytes) { EXPECT_EQ(bytes[5], 0x02); });
    EXPECT_EQ(CompositeCredential::compositeFields(withoutKeyID),
              (std::vector<Field>{Field::identifier, Field::privateKey}));

    auto withKeyID = CompositeCredential::envelope(Kind::serviceAccountKey,
                                                   {{Field::identifier, secretOf("svc@example")},
                                                    {Field::keyIdentifier, secretOf("k1")},
                                                    {Field::privateKey, secretOf("PEM")}});
    EXPECT_EQ(CompositeCredential::compositeFields(withKeyID),
              (std::vector<Field>{Field::identifier, Field::keyIdentifier, Field::privateKey}));

    EXPECT_EQ(refusalOf([] {
                  CompositeCredential::envelope(Kind::serviceAccountKey,
                                                {{Field::identifier, secretOf("svc@example")},
                                                 {Field::keyIdentifier, secretOf("")},
                                                 {Field::privateKey, secretOf("PEM")}});
              }),
              "Key ID is required for this provider.");
}

TEST(CompositeEnvelope, RequiredFieldsMissingOrEmptyAreRefusedInFieldOrder) {
    struct Case {
        Kind kind;
        std::map<Field, VaultSecret> values;
        std::string sentence;
    };
    std::vector<Case> cases;
    cases.push_back({Kind::singleToken, {}, "API key is required for this provider."});
    cases.push_back({Kind::singleToken,
                     {{Field::token, secretOf("")}},
                     "API key is required for this provider."});
    cases.push_back({Kind::accessKeyPair,
                     {{Field::secret, secretOf("s")}},
                     "Account SID is required for this provider."});
    cases.push_back({Kind::clientIDAndSecret,
                     {{Field::identifier, secretOf("id")}, {Field::secret, secretOf("")}},
                     "Auth token is required for this provider."});
    cases.push_back({Kind::serviceAccountKey,
                     {{Field::identifier, secretOf("id")}},
                     "Private key is required for this provider."});
    cases.push_back({Kind::userGrant,
                     {{Field::token, secretOf("t")}},
                     "Refresh token is required for this provider."});
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.sentence);
        EXPECT_EQ(refusalOf([&] { CompositeCredential::envelope(testCase.kind, testCase.values); }),
                  testCase.sentence);
    }
}

TEST(CompositeEnvelope, SingleTokenIsItsOwnValueAndNotAnEnvelope) {
    auto token = CompositeCredential::envelope(Kind::singleToken,
                                               {{Field::token, secretOf("ghp_plainToken123")}});
    EXPECT_EQ(bytesOf(token), "ghp_plainToken123");
    token.withBytes([](ByteView bytes) { EXPECT_FALSE(CompositeCredential::layout(bytes)); });
    EXPECT_FALSE(CompositeCredential::isComposite(token));
    EXPECT_EQ(CompositeCredential::compositeFields(token), std::vector<Field>{Field::token});
    EXPECT_EQ(fieldOf(token, Field::token), "ghp_plainToken123");
}

TEST(CompositeEnvelope, FieldSizeLimitIsInclusiveForWriterAndReader) {
    const std::string largest(CompositeCredential::maximumFieldBytes, 's');
    auto envelope = CompositeCredential::envelope(
        Kind::identifierAndSecret,
        {{Field::identifier, secretOf("AC1")}, {Field::secret, secretOf(largest)}});
    EXPECT_EQ(envelope.byteCount(), 6u + 5 + 3 + 5 + 65536);
    EXPECT_EQ(fieldOf(envelope, Field::secret), largest);

    EXPECT_EQ(refusalOf([&] {
                  CompositeCredential::envelope(Kind::identifierAndSecret,
                                                {{Field::identifier, secretOf("AC1")},
                                                 {Field::secret, secretOf(largest + "s")}});
              }),
              "Auth token is larger than 65536 bytes.");

    RawEnvelope tooLong(1);
    tooLong.entry(1, largest + "s");
    EXPECT_FALSE(CompositeCredential::layout(tooLong.bytes));
    RawEnvelope justRight(1);
    justRight.entry(1, largest);
    EXPECT_TRUE(CompositeCredential::layout(justRight.bytes));
}

// --- Reading envelopes ----------------------------------------------------------

TEST(CompositeLayout, ReaderAcceptsAnyEntryOrderAndReportsOffsets) {
    RawEnvelope envelope(3);
    envelope.entry(6, "PEMKEY").entry(2, "iss").entry(5, "kid");
    auto entries = CompositeCredential::layout(envelope.bytes);
    ASSERT_TRUE(entries);
    const std::vector<CompositeCredential::Entry> expected = {
        {Field::privateKey, 11, 6},
        {Field::identifier, 22, 3},
        {Field::keyIdentifier, 30, 3},
    };
    EXPECT_EQ(*entries, expected);
    auto secret = secretOf(envelope.bytes);
    EXPECT_EQ(fieldOf(secret, Field::identifier), "iss");
    EXPECT_EQ(fieldOf(secret, Field::privateKey), "PEMKEY");
}

TEST(CompositeLayout, MalformedEnvelopesAreSingleValues) {
    struct Case {
        std::string name;
        Bytes bytes;
    };
    auto withCount = [](std::uint8_t count) {
        RawEnvelope envelope(count);
        for (std::uint8_t tag = 1; tag <= 7 && tag <= count; ++tag) {
            envelope.entry(tag, "v");
        }
        return envelope.bytes;
    };
    Bytes truncatedHead = RawEnvelope(1).entry(1, "value").bytes;
    truncatedHead.resize(6 + 4);
    Bytes trailing = RawEnvelope(1).entry(1, "value").bytes;
    trailing.push_back(0);
    const std::vector<Case> cases = {
        {"empty", {}},
        {"five bytes", {'V', 'L', 'T', 'C', '1'}},
        {"header only", RawEnvelope(1).bytes},
        {"other magic",
         [] {
             auto bytes = RawEnvelope(1).entry(1, "v").bytes;
             bytes[4] = '2';
             return bytes;
         }()},
        {"count 0", RawEnvelope(0).bytes},
        {"count 9", withCount(9)},
        {"tag 0", RawEnvelope(1).entry(0, "v").bytes},
        {"tag 8", RawEnvelope(1).entry(8, "v").bytes},
        {"repeated tag", RawEnvelope(2).entry(1, "a").entry(1, "b").bytes},
        {"length 0", RawEnvelope(1).entry(1, 0, "").bytes},
        {"entry head past the end", truncatedHead},
        {"value past the end", RawEnvelope(1).entry(1, 6, "value").bytes},
        {"fewer entries than counted", RawEnvelope(2).entry(1, "value").bytes},
        {"one byte after the last entry", trailing},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_FALSE(CompositeCredential::layout(testCase.bytes));
        auto secret = secretOf(testCase.bytes);
        EXPECT_FALSE(CompositeCredential::isComposite(secret));
        EXPECT_EQ(CompositeCredential::compositeFields(secret), std::vector<Field>{Field::token});
        EXPECT_EQ(fieldOf(secret, Field::token), platform::toString(testCase.bytes));
    }
    // Eight entries are the most an envelope counts, though only seven tags exist.
    EXPECT_FALSE(CompositeCredential::layout(withCount(8)));
    EXPECT_TRUE(CompositeCredential::layout(withCount(7)));
}

// --- Field access ---------------------------------------------------------------

TEST(CompositeFieldAccess, MissingFieldsAreRefusedWithTheirLabel) {
    auto single = secretOf("plain-token");
    EXPECT_EQ(refusalOf([&] { fieldOf(single, Field::secret); }),
              "This credential has no Auth token.");
    EXPECT_EQ(refusalOf([&] { fieldOf(single, Field::identifier); }),
              "This credential has no Account SID.");

    auto pair = CompositeCredential::envelope(
        Kind::accessKeyPair,
        {{Field::identifier, secretOf("AKIA")}, {Field::secret, secretOf("s")}});
    EXPECT_EQ(refusalOf([&] { fieldOf(pair, Field::token); }), "This credential has no API key.");
    EXPECT_EQ(refusalOf([&] { fieldOf(pair, Field::privateKey); }),
              "This credential has no Private key.");
}

TEST(CompositeFieldAccess, EmptySecretHasAnEmptyTokenAndBodyResultsAndErrorsPassThrough) {
    VaultSecret empty{ByteView{}};
    EXPECT_EQ(CompositeCredential::withCompositeField(empty, Field::token,
                                                      [](ByteView bytes) { return bytes.size(); }),
              0u);
    EXPECT_THROW(CompositeCredential::withCompositeField(
                     secretOf("t"), Field::token,
                     [](ByteView) -> int { throw std::out_of_range("the body's own"); }),
                 std::out_of_range);
    int calls = 0;
    CompositeCredential::withCompositeField(secretOf("t"), Field::token,
                                            [&](ByteView) { ++calls; });
    EXPECT_EQ(calls, 1);
}

// --- Exact occurrence -----------------------------------------------------------

TEST(CompositeOccurrence, OnlySecretFieldsAreSearched) {
    auto pair = CompositeCredential::envelope(
        Kind::accessKeyPair,
        {{Field::identifier, secretOf("AKIAEXAMPLEID")}, {Field::secret, secretOf("wJalrSECRET")}});
    EXPECT_FALSE(CompositeCredential::anySecretFieldOccurs(pair, "user AKIAEXAMPLEID listed"));
    EXPECT_TRUE(CompositeCredential::anySecretFieldOccurs(pair, "echo: wJalrSECRET."));
    EXPECT_FALSE(CompositeCredential::anySecretFieldOccurs(pair, "wJalrSECRE"));

    auto account = CompositeCredential::envelope(Kind::serviceAccountKey,
                                                 {{Field::identifier, secretOf("svc@x")},
                                                  {Field::keyIdentifier, secretOf("kid42")},
                                                  {Field::privateKey, secretOf("MIIEkey")}});
    EXPECT_FALSE(CompositeCredential::anySecretFieldOccurs(account, "svc@x kid42"));
    EXPECT_TRUE(CompositeCredential::anySecretFieldOccurs(account, "..MIIEkey.."));

    auto grant = CompositeCredential::envelope(
        Kind::userGrant,
        {{Field::token, secretOf("access")}, {Field::refreshToken, secretOf("rt-9")}});
    EXPECT_TRUE(CompositeCredential::anySecretFieldOccurs(grant, "rt-9"));

    // A single value is searched whole, the magic included when it merely looks
    // like an envelope.
    EXPECT_TRUE(CompositeCredential::anySecretFieldOccurs(secretOf("tok"), "a tok b"));
    EXPECT_FALSE(CompositeCredential::anySecretFieldOccurs(VaultSecret{ByteView{}}, "anything"));
}

TEST(CompositeOccurrence, BytesOccurEdges) {
    const Bytes haystack = platform::toBytes("abcdef");
    struct Case {
        std::string needle;
        bool found;
    };
    for (const auto& [needle, found] : std::vector<Case>{{"", false},
                                                         {"abcdef", true},
                                                         {"abcdefg", false},
                                                         {"a", true},
                                                         {"f", true},
                                                         {"def", true},
                                                         {"ded", false}}) {
        EXPECT_EQ(CompositeCredential::bytesOccur(platform::asBytes(needle), haystack), found)
            << needle;
    }
    EXPECT_FALSE(CompositeCredential::bytesOccur(platform::asBytes("a"), ByteView{}));
}

// --- Window search --------------------------------------------------------------

std::string lettersFrom(std::size_t count, char first = 'A') {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += static_cast<char>(first + index % 26);
    }
    return text;
}

TEST(SecretWindowScan, ThirtyOneBytesAreNeverReported) {
    auto secret = secretOf(lettersFrom(31));
    auto reply = platform::toBytes("prefix " + lettersFrom(31) + " suffix " + lettersFrom(31));
    EXPECT_FALSE(CompositeCredential::partiallyOccurs(secret, reply));
    // Whitespace inside the secret does not count towards the window either.
    auto spaced = secretOf(lettersFrom(16) + "  " + lettersFrom(15, 'Q'));
    EXPECT_FALSE(CompositeCredential::partiallyOccurs(spaced, platform::toBytes(lettersFrom(40))));
}

TEST(SecretWindowScan, AnyThirtyTwoConsecutiveBytesOfALongerSecretAreFound) {
    const std::string secret = "sk_live_0123456789abcdefghijKLMNOPQRSTuv";  // 40 bytes
    ASSERT_EQ(secret.size(), 40u);
    auto vault = secretOf(secret);
    for (std::size_t start = 0; start + 32 <= secret.size(); ++start) {
        std::string part = secret.substr(start, 32);
        EXPECT_TRUE(
            CompositeCredential::partiallyOccurs(vault, platform::toBytes("x" + part + "y")))
            << start;
        // Broken by spaces, line breaks, tabs and carriage returns.
        std::string broken =
            part.substr(0, 7) + " \n" + part.substr(7, 10) + "\r\n\t" + part.substr(17);
        EXPECT_TRUE(CompositeCredential::partiallyOccurs(vault, platform::toBytes(broken)))
            << start;
        // 31 bytes of it are not enough.
        EXPECT_FALSE(
            CompositeCredential::partiallyOccurs(vault, platform::toBytes(part.substr(1))));
    }
}

TEST(SecretWindowScan, OnlyFourBytesCountAsWhitespace) {
    const std::string part = lettersFrom(32);
    auto needle = platform::toBytes(part);
    for (char other : {'\f', '\v', '\0'}) {
        std::string broken = part.substr(0, 16) + other + part.substr(16);
        EXPECT_FALSE(SecretWindowScan::occurs(needle, platform::toBytes(broken), true))
            << static_cast<int>(other);
    }
    std::string broken = part.substr(0, 16) + " " + part.substr(16);
    EXPECT_TRUE(SecretWindowScan::occurs(needle, platform::toBytes(broken), true));
    EXPECT_FALSE(SecretWindowScan::occurs(needle, platform::toBytes(broken), false));
    EXPECT_FALSE(SecretWindowScan::occursStripped(needle, platform::toBytes(broken)));
    EXPECT_TRUE(SecretWindowScan::occursStripped(needle, needle));
}

TEST(SecretWindowScan, AgreesWithAPlainSearchOnRandomBytes) {
    // A two-letter alphabet makes near misses and repeated windows common, which
    // is where a rolling hash goes wrong.
    std::mt19937 random(20260910);
    auto randomBytes = [&](std::size_t count) {
        Bytes bytes(count);
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>('a' + random() % 2);
        }
        return bytes;
    };
    auto plain = [](const Bytes& needle, const Bytes& haystack) {
        for (std::size_t start = 0; start + 32 <= needle.size(); ++start) {
            ByteView window(needle.data() + start, 32);
            if (CompositeCredential::bytesOccur(window, haystack)) {
                return true;
            }
        }
        return false;
    };
    int found = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes needle = randomBytes(32 + random() % 24);
        Bytes haystack = randomBytes(random() % 200);
        if (round % 3 == 0 && haystack.size() > 40) {
            std::size_t from = random() % (needle.size() - 31);
            std::size_t at = random() % (haystack.size() - 32);
            std::copy(needle.begin() + from, needle.begin() + from + 32, haystack.begin() + at);
        }
        bool expected = plain(needle, haystack);
        found += expected ? 1 : 0;
        ASSERT_EQ(SecretWindowScan::occursStripped(needle, haystack), expected) << round;
    }
    EXPECT_GT(found, 50);
}

TEST(SecretWindowScan, FullByteRangeHashesRollCorrectly) {
    // High bytes exercise the wrap-around of the 64-bit hash.
    Bytes needle(64);
    for (std::size_t index = 0; index < needle.size(); ++index) {
        needle[index] = static_cast<std::uint8_t>(255 - index * 3);
    }
    Bytes haystack(100, 0xFF);
    std::copy(needle.begin() + 30, needle.begin() + 62, haystack.begin() + 60);
    EXPECT_TRUE(SecretWindowScan::occursStripped(needle, haystack));
    haystack[75] ^= 1;
    EXPECT_FALSE(SecretWindowScan::occursStripped(needle, haystack));
}

// --- Basic authorization --------------------------------------------------------

TEST(BasicAuthorization, ValueIsBasicAndTheBase64OfUserColonToken) {
    auto header = [](const VaultSecret& secret, std::string_view user) {
        return CompositeCredential::withBasicAuthorizationHeaderValue(
            secret, user, [](std::string_view text) { return std::string(text); });
    };
    // RFC 7617's example.
    EXPECT_EQ(header(secretOf("open sesame"), "Aladdin"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // An empty token still gives the user name and the colon.
    EXPECT_EQ(header(VaultSecret{ByteView{}}, "api"), "Basic YXBpOg==");
    EXPECT_EQ(header(secretOf("k"), "a.b_c-9"),
              "Basic " + platform::crypto::base64Encode(platform::asBytes("a.b_c-9:k")));
    // The token of an envelope is its `token` field.
    auto grant = CompositeCredential::envelope(
        Kind::userGrant, {{Field::token, secretOf("tok")}, {Field::refreshToken, secretOf("r")}});
    EXPECT_EQ(header(grant, "u"), "Basic dTp0b2s=");
    const std::string longest(64, 'u');
    EXPECT_EQ(header(secretOf("p"), longest),
              "Basic " + platform::crypto::base64Encode(platform::asBytes(longest + ":p")));
}

TEST(BasicAuthorization, BadUserNamesAreRefusedBeforeTheBodyRuns) {
    for (const std::string& user :
         {std::string(), std::string(65, 'u'), std::string("a b"), std::string("a:b"),
          std::string("caf\xC3\xA9"), std::string("tab\t"), std::string("a/b")}) {
        int calls = 0;
        EXPECT_EQ(refusalOf([&] {
                      CompositeCredential::withBasicAuthorizationHeaderValue(
                          secretOf("secret"), user, [&](std::string_view) { ++calls; });
                  }),
                  "A basic-auth username must be a short ASCII token.")
            << user;
        EXPECT_EQ(calls, 0);
    }
}

TEST(BasicAuthorization, TokenMustBeUTF8AndPresent) {
    int calls = 0;
    auto body = [&](std::string_view) { ++calls; };
    EXPECT_EQ(refusalOf([&] {
                  CompositeCredential::withBasicAuthorizationHeaderValue(
                      secretOf(Bytes{'a', 0xFF, 'b'}), "user", body);
              }),
              "The protected credential is not valid UTF-8.");
    auto pair = CompositeCredential::envelope(
        Kind::accessKeyPair, {{Field::identifier, secretOf("id")}, {Field::secret, secretOf("s")}});
    EXPECT_EQ(refusalOf([&] {
                  CompositeCredential::withBasicAuthorizationHeaderValue(pair, "user", body);
              }),
              "This credential has no API key.");
    EXPECT_EQ(calls, 0);
}

TEST(BasicAuthorization, CompositeValueUsesIdentifierAndSecret) {
    auto header = [](const VaultSecret& secret) {
        return CompositeCredential::withCompositeBasicAuthorizationHeaderValue(
            secret, [](std::string_view text) { return std::string(text); });
    };
    // The identifier is not held to the user-name pattern.
    auto pair = CompositeCredential::envelope(
        Kind::identifierAndSecret,
        {{Field::identifier, secretOf("AC 1")}, {Field::secret, secretOf("auth")}});
    EXPECT_EQ(header(pair),
              "Basic " + platform::crypto::base64Encode(platform::asBytes("AC 1:auth")));

    EXPECT_EQ(refusalOf([&] { header(secretOf("single")); }),
              "This credential has no Account SID.");
    RawEnvelope onlyIdentifier(1);
    onlyIdentifier.entry(2, "AC1");
    EXPECT_EQ(refusalOf([&] { header(secretOf(onlyIdentifier.bytes)); }),
              "This credential has no Auth token.");
    RawEnvelope badSecret(2);
    badSecret.entry(2, "AC1").entry(3, "\xC3");
    EXPECT_EQ(refusalOf([&] { header(secretOf(badSecret.bytes)); }),
              "The protected credential is not valid UTF-8.");
}

}  // namespace composite_credential_tests
}  // namespace quorvane
