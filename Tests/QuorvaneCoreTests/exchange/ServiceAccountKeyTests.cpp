/*
 * Checks how a Google service-account key file is read into one composite credential, and which
 * sentence each unusable file is refused with. Most tests take the standard file from the fixture,
 * change a member or the raw text, and pass it through the same two helpers: one returns the
 * credential, the other the error. The cases also pin the order of the checks, from document size
 * through the raw private_key string and the JSON structure to the other members, because a file
 * with several problems reports the first. The last tests use the accessors and shape checks
 * directly, also on credentials that did not come from a file.
 */
#include "QuorvaneCore/exchange/ServiceAccountKey.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/exchange/ServiceAccountFixture.hpp"

namespace quorvane {
namespace service_account_key_tests {

using platform::ByteView;
using testing::KeyFile;
using Field = CompositeCredentialField;

// An empty document and an oversized one share this sentence, as both are settled by the size
// alone.
const std::string sizeSentence = "That file is empty or larger than a service-account key can be.";
const std::string notExactlyOneSentence = "That file does not carry exactly one private_key.";
const std::string notStringSentence = "That file's private_key is not a JSON string.";
const std::string notTerminatedSentence = "That file's private_key is not terminated.";
const std::string emptySentence = "That file's private_key is empty.";
const std::string controlSentence = "That file's private_key carries a control character.";
const std::string tooLargeSentence =
    "That file's private_key is larger than a PEM private key can be.";
const std::string escapeAtEndSentence = "That file's private_key ends inside an escape.";
const std::string escapeSentence = "That file's private_key carries an escape a PEM cannot need.";
const std::string notObjectSentence =
    "That file is not a Google service-account key: it is not a JSON object.";
const std::string misplacedSentence =
    "That file's private key is not where a service-account key file carries it.";
const std::string typeSentence =
    "That file is not a service-account key. Download the JSON key for a service account, not an "
    "OAuth client or a gcloud user credential.";
const std::string tokenURISentence =
    "That file's token_uri is not https://oauth2.googleapis.com/token, which is the only token "
    "endpoint this build will send an assertion to.";
const std::string emailSentence = "That file's client_email is not a service-account address.";
const std::string keyIDSentence = "That file's private_key_id is not the shape a key id has.";
const std::string notPKCS8Sentence =
    "That private key is not an unencrypted PKCS#8 key, which is what a Google service-account "
    "file carries.";

// Copies the field out inside the callback, so that the result can be compared after the protected
// bytes are no longer accessible.
std::string fieldText(const VaultSecret& credential, Field field) {
    return CompositeCredential::withCompositeField(
        credential, field, [](ByteView bytes) { return platform::toString(bytes); });
}

// The credential is returned by value, and a refused file leaves as an exception, which the next
// helper catches.
VaultSecret read(const std::string& file) {
    return ServiceAccountKey::envelope(platform::asBytes(file));
}

// Drops any credential and returns the error, so a test compares its kind and sentence in one
// step.
QuorvaneError refusalOf(const std::string& file) {
    return testing::errorOf([&] { read(file); });
}

VaultSecret secretOf(std::string_view text) {
    return VaultSecret(platform::asBytes(text));
}

TEST(ServiceAccountKeyTest, readsGooglesLayoutIntoOneCompositeCredential) {
    const std::string file = KeyFile::standard().text();
    // A separate copy, needed to show at the end that reading did not alter or wipe the caller's
    // text.
    const std::string before = file;
    VaultSecret credential = read(file);

    // The order is that of the credential, not of the file, where the address comes after both key
    // members.
    EXPECT_EQ(CompositeCredential::compositeFields(credential),
              (std::vector<Field>{Field::identifier, Field::keyIdentifier, Field::privateKey}));
    EXPECT_EQ(fieldText(credential, Field::identifier), testing::serviceAccountEmail);
    EXPECT_EQ(fieldText(credential, Field::keyIdentifier), testing::serviceAccountKeyID);
    // The escaped line feeds of the file are real line feeds in the stored key.
    EXPECT_EQ(fieldText(credential, Field::privateKey), testing::serviceAccountPEM());
    // Keeps the comparison above meaningful: if the key text had no line feed, it would say
    // nothing about undoing escapes.
    EXPECT_NE(testing::serviceAccountPEM().find('\n'), std::string::npos);

    EXPECT_EQ(ServiceAccountKey::clientEmail(credential), testing::serviceAccountEmail);
    EXPECT_EQ(ServiceAccountKey::keyID(credential), std::string(testing::serviceAccountKeyID));
    EXPECT_EQ(file, before) << "the caller's bytes are left as they were";
}

TEST(ServiceAccountKeyTest, documentSizeIsBoundedBeforeAnyParsing) {
    std::string exact = KeyFile::standard().text();
    // Stops the test here if the file is already too long, since the unsigned subtraction below
    // would wrap to a huge padding length.
    ASSERT_LT(exact.size(), ServiceAccountKey::maximumDocumentBytes);
    // Trailing spaces are legal JSON whitespace, so the file grows to exactly the limit and its
    // content stays readable.
    exact.append(ServiceAccountKey::maximumDocumentBytes - exact.size(), ' ');
    EXPECT_EQ(fieldText(read(exact), Field::identifier), testing::serviceAccountEmail);

    // One more space changes nothing in the JSON, so only the size can cause this refusal.
    EXPECT_EQ(refusalOf(exact + " "), QuorvaneError::invalidInput(sizeSentence));
    EXPECT_EQ(refusalOf(""), QuorvaneError::invalidInput(sizeSentence));
}

// A member nested far past the parser's depth limit makes the document unreadable, not a
// crash: the file is refused as not being a JSON object.
TEST(ServiceAccountKeyTest, documentNestedPastTheParsersLimitIsRefused) {
    // The brackets balance and the text is valid JSON, which leaves the depth of 600 as the only
    // reason to refuse it.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    EXPECT_EQ(refusalOf(KeyFile::standard().set("extra", deep).text()),
              QuorvaneError::invalidInput(notObjectSentence));
}

TEST(ServiceAccountKeyTest, refusesEveryMalformedPrivateKeyStringWithItsSentence) {
    const std::string pem = testing::serviceAccountPEM();
    // The escaped key without its surrounding quotation marks, so cases below can leave out the
    // closing one or the colon before it.
    const std::string body = testing::jsonStringBody(pem);
    struct Case {
        std::string label;
        // Holds finished text and not a member list, because several cases are broken in ways a
        // member list cannot express, such as a missing colon or an unterminated string.
        std::string file;
        std::string sentence;
    };
    KeyFile twice = KeyFile::standard();
    // Appended directly, since set would replace the existing member and leave just one.
    twice.members.emplace_back("private_key", KeyFile::quoted(pem));
    KeyFile nested = KeyFile::standard();
    // The name still occurs exactly once in the text, so the count passes and the refusal comes
    // from the later check that the key is a member of the top-level object.
    nested.remove("private_key").set("nested", "{\"private_key\": " + KeyFile::quoted(pem) + "}");
    // The private_key string is examined in the raw text before the document is parsed. That is
    // why files that are not valid JSON, such as the one without a colon, still get a sentence
    // about the key, and why an array at the top is noticed only once the string itself has
    // passed. In the last case the searched name, quotation marks included, appears inside another
    // string whose first mark is an escaped one; it counts as a find, but no colon follows it.
    const std::vector<Case> cases = {
        {"no private_key", KeyFile::standard().remove("private_key").text(), notExactlyOneSentence},
        {"two private_keys", twice.text(), notExactlyOneSentence},
        {"a number", KeyFile::standard().set("private_key", "5").text(), notStringSentence},
        {"null", KeyFile::standard().set("private_key", "null").text(), notStringSentence},
        {"an array", KeyFile::standard().set("private_key", "[\"x\"]").text(), notStringSentence},
        {"no colon", "{\"private_key\" \"" + body + "\"}", notStringSentence},
        {"the name at the end", "{\"private_key\"", notStringSentence},
        {"the colon at the end", "{\"private_key\" :\n", notStringSentence},
        {"unterminated", "{\"private_key\": \"" + body, notTerminatedSentence},
        {"empty", KeyFile::standard().set("private_key", "\"\"").text(), emptySentence},
        {"a raw tab", KeyFile::standard().set("private_key", "\"MIIE\tMIIE\"").text(),
         controlSentence},
        {"a raw line feed", KeyFile::standard().set("private_key", "\"MIIE\nMIIE\"").text(),
         controlSentence},
        {"a backslash as the last byte", "{\"private_key\": \"MIIE\\", escapeAtEndSentence},
        {"a Unicode escape", KeyFile::standard().set("private_key", "\"\\u002D----BEGIN\"").text(),
         escapeSentence},
        {"an unknown escape", KeyFile::standard().set("private_key", "\"a\\x41\"").text(),
         escapeSentence},
        {"an array at the top", "[{\"private_key\": \"" + body + "\"}]", notObjectSentence},
        {"text after the object", KeyFile::standard().text() + "}", notObjectSentence},
        {"only inside a nested object", nested.text(), misplacedSentence},
        {"a member name ending in private_key",
         KeyFile::standard().remove("private_key").set("x", "{\"a\": \"\\\"private_key\"}").text(),
         notStringSentence},
    };
    for (const auto& item : cases) {
        // The label names the failing row, since many rows share a sentence.
        EXPECT_EQ(refusalOf(item.file), QuorvaneError::invalidInput(item.sentence)) << item.label;
    }
}

// The longer name begins with the shorter one. A search that ignored the closing quotation mark
// would count both and refuse the standard file as carrying two keys.
TEST(ServiceAccountKeyTest, privateKeyIDBesideThePrivateKeyIsNotASecondOne) {
    // The standard file carries private_key_id; it reads.
    VaultSecret credential = read(KeyFile::standard().text());
    EXPECT_EQ(fieldText(credential, Field::privateKey), testing::serviceAccountPEM());
}

TEST(ServiceAccountKeyTest, whitespaceAroundTheColonIsAccepted) {
    const std::string body = testing::jsonStringBody(testing::serviceAccountPEM());
    // The first gap holds all four whitespace characters JSON allows, the second none, and the
    // third repeats one. Each is placed both before and after the colon.
    for (const std::string& gap : {std::string(" \t\r\n"), std::string(""), std::string("\n\n")}) {
        KeyFile file = KeyFile::standard().remove("private_key");
        std::string text = file.text();
        // Position 1 is just behind the opening brace. The inserted member ends in a comma, which
        // is valid because the other members follow it.
        text.insert(1, "\"private_key\"" + gap + ":" + gap + "\"" + body + "\",");
        EXPECT_EQ(fieldText(read(text), Field::privateKey), testing::serviceAccountPEM());
    }
}

TEST(ServiceAccountKeyTest, decodesEachEscapeAPEMTextCanCarry) {
    // Text before the armour is ignored by the key reader, so it can carry every escape.
    const std::string pem = testing::serviceAccountPEM();
    // Eight two-character escapes, all the short ones JSON has, so 16 characters in the file
    // decode to the 8 bytes below. The line feed comes last so that the armour still begins on a
    // line of its own.
    const std::string raw = "\\\"\\/\\\\\\b\\f\\r\\t\\n";
    const std::string decoded = "\"/\\\b\f\r\t\n";
    VaultSecret credential =
        read(KeyFile::standard()
                 .set("private_key", "\"" + raw + testing::jsonStringBody(pem) + "\"")
                 .text());
    // The text in front of the armour is stored with the key and not trimmed away.
    EXPECT_EQ(fieldText(credential, Field::privateKey), decoded + pem);
}

TEST(ServiceAccountKeyTest, decodedKeyTextIsBoundedAtSixteenKibibytes) {
    const std::string pem = testing::serviceAccountPEM();
    auto fileWithDecodedLength = [&](std::size_t length) {
        // Decoded, the text is this filler, one line feed and the PEM, so the filler is the wanted
        // length less the PEM and 1. The wanted length must be larger than the PEM, or the
        // unsigned subtraction would wrap.
        const std::string comment(length - pem.size() - 1, 'c');
        return KeyFile::standard()
            .set("private_key", "\"" + comment + "\\n" + testing::jsonStringBody(pem) + "\"")
            .text();
    };
    // The limit applies to the decoded text. In the file the same key is longer, because each line
    // feed takes two characters there, and it must still be accepted.
    VaultSecret credential = read(fileWithDecodedLength(ServiceAccountKey::maximumPEMBytes));
    // Measures the field inside the callback, so the key need not be copied out.
    EXPECT_EQ(CompositeCredential::withCompositeField(credential, Field::privateKey,
                                                      [](ByteView bytes) { return bytes.size(); }),
              ServiceAccountKey::maximumPEMBytes);
    // One filler character more is enough to be refused.
    EXPECT_EQ(refusalOf(fileWithDecodedLength(ServiceAccountKey::maximumPEMBytes + 1)),
              QuorvaneError::invalidInput(tooLargeSentence));
}

TEST(ServiceAccountKeyTest, refusesEveryOtherMemberThatIsNotGooglesWithItsSentence) {
    struct Case {
        std::string label;
        // A member list is enough here, as these documents are well-formed and only their values
        // are wrong.
        KeyFile file;
        std::string sentence;
    };
    // The value is raw JSON text, so strings bring their own quotation marks and numbers or null
    // can be given too. The changed file is returned as a copy; a reference would point into a
    // temporary that is already gone.
    auto with = [](const std::string& name, const std::string& raw) {
        return KeyFile::standard().set(name, raw);
    };
    auto without = [](const std::string& name) { return KeyFile::standard().remove(name); };
    // Rows change one member of a standard file, apart from the last two, which change two to pin
    // the order: type is checked before token_uri, and the address before the key ID. The
    // token_uri must match to the byte, so a trailing slash or one capital letter is refused. In
    // the address, the domain has to stand at the end, in lower case, after a single at sign and a
    // local part that is not empty.
    const std::vector<Case> cases = {
        {"no type", without("type"), typeSentence},
        {"an OAuth client", with("type", "\"authorized_user\""), typeSentence},
        {"type in capitals", with("type", "\"SERVICE_ACCOUNT\""), typeSentence},
        {"type as a number", with("type", "1"), typeSentence},
        {"no token_uri", without("token_uri"), tokenURISentence},
        {"a trailing slash", with("token_uri", "\"https://oauth2.googleapis.com/token/\""),
         tokenURISentence},
        {"another scheme", with("token_uri", "\"http://oauth2.googleapis.com/token\""),
         tokenURISentence},
        {"another host", with("token_uri", "\"https://oauth2.example.com/token\""),
         tokenURISentence},
        {"another case", with("token_uri", "\"https://oauth2.googleapis.com/Token\""),
         tokenURISentence},
        {"token_uri as null", with("token_uri", "null"), tokenURISentence},
        {"no client_email", without("client_email"), emailSentence},
        {"upper case at the domain",
         with("client_email", "\"deployer@example-project.IAM.GSERVICEACCOUNT.COM\""),
         emailSentence},
        {"two at signs", with("client_email", "\"a@b@example-project.iam.gserviceaccount.com\""),
         emailSentence},
        {"another domain", with("client_email", "\"deployer@example.com\""), emailSentence},
        {"the domain as a prefix",
         with("client_email", "\"deployer@x.iam.gserviceaccount.com.example.com\""), emailSentence},
        {"no local part", with("client_email", "\"@example-project.iam.gserviceaccount.com\""),
         emailSentence},
        {"a space", with("client_email", "\"de ployer@example-project.iam.gserviceaccount.com\""),
         emailSentence},
        {"client_email as a number", with("client_email", "7"), emailSentence},
        {"a numeric key id", with("private_key_id", "7"), keyIDSentence},
        {"an empty key id", with("private_key_id", "\"\""), keyIDSentence},
        {"a hyphen in the key id", with("private_key_id", "\"abc-def\""), keyIDSentence},
        {"a key id of 129 bytes", with("private_key_id", "\"" + std::string(129, 'a') + "\""),
         keyIDSentence},
        {"a key id as a boolean", with("private_key_id", "true"), keyIDSentence},
        // The first problem in the order of the checks is the one reported.
        {"type and token_uri both wrong",
         with("type", "\"authorized_user\"").set("token_uri", "\"https://example.com/token\""),
         typeSentence},
        {"a bad address and a bad key id",
         with("client_email", "\"x@example.com\"").set("private_key_id", "7"), emailSentence},
    };
    for (const auto& item : cases) {
        // The private key stays valid in all rows, so the refusal can only come from the members
        // that were changed.
        EXPECT_EQ(refusalOf(item.file.text()), QuorvaneError::invalidInput(item.sentence))
            << item.label;
    }
}

// An absent key ID and a null one mean the same, while the table above shows that a number, a
// boolean or an empty string in its place is refused.
TEST(ServiceAccountKeyTest, keyIDMayBeAbsentOrNull) {
    for (KeyFile file : {KeyFile::standard().remove("private_key_id"),
                         KeyFile::standard().set("private_key_id", "null")}) {
        VaultSecret credential = read(file.text());
        // The field is left out of the credential altogether and not stored as an empty value, so
        // the accessor reports no key ID.
        EXPECT_EQ(CompositeCredential::compositeFields(credential),
                  (std::vector<Field>{Field::identifier, Field::privateKey}));
        EXPECT_EQ(ServiceAccountKey::keyID(credential), std::nullopt);
    }
    // 128 characters is the longest ID accepted; the table above refuses 129. Capitals come back
    // unchanged.
    EXPECT_EQ(
        ServiceAccountKey::keyID(read(
            KeyFile::standard().set("private_key_id", "\"" + std::string(128, 'A') + "\"").text())),
        std::string(128, 'A'));
}

TEST(ServiceAccountKeyTest, keyProblemsComeFromThePEMReaderUnchanged) {
    // Owns the key for the whole test, because the PEM writer is handed only a raw pointer to it.
    const testing::PKey ecKey = testing::generateP256Key();
    struct Case {
        std::string label;
        std::string pem;
        std::string sentence;
    };
    // Each text is an acceptable JSON string once quoted, so it passes the string checks and fails
    // only when read as a key. The PKCS#1 and encrypted forms share one sentence, as neither is an
    // unencrypted PKCS#8 key; the elliptic-curve key has the right container but the wrong
    // algorithm.
    const std::vector<Case> cases = {
        {"PKCS#1 armour", testing::pkcs1PEM(testing::serviceAccountRSAKey()), notPKCS8Sentence},
        {"an encrypted key", testing::encryptedPKCS8PEM(testing::serviceAccountRSAKey()),
         notPKCS8Sentence},
        {"an elliptic-curve key", testing::pkcs8PEM(ecKey.get()),
         "That private key is not an RSA key."},
        {"no armour", "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC",
         "That private key is not a PEM private key."},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(
            refusalOf(KeyFile::standard().set("private_key", KeyFile::quoted(item.pem)).text()),
            QuorvaneError::invalidInput(item.sentence))
            << item.label;
    }
}

TEST(ServiceAccountKeyTest, clientEmailNeedsAServiceAccountAddress) {
    // Built directly and not read from a file, so the address has not been checked yet. The
    // envelope accepts it, and the accessor has to do its own check.
    const VaultSecret other = CompositeCredential::envelope(
        CompositeCredentialKind::serviceAccountKey,
        {{Field::identifier, secretOf("someone@example.com")},
         {Field::privateKey, secretOf(testing::serviceAccountPEM())}});
    EXPECT_EQ(testing::errorOf([&] { ServiceAccountKey::clientEmail(other); }),
              QuorvaneError::invalidInput("This credential carries no service-account address."));

    // The byte 0xFF cannot occur in UTF-8. The answer is the same sentence as for a wrong domain,
    // not a separate decoding error.
    const VaultSecret invalidUTF8 = CompositeCredential::envelope(
        CompositeCredentialKind::serviceAccountKey,
        {{Field::identifier, VaultSecret(platform::asBytes("\xFF@x.gserviceaccount.com"))},
         {Field::privateKey, secretOf(testing::serviceAccountPEM())}});
    EXPECT_EQ(testing::errorOf([&] { ServiceAccountKey::clientEmail(invalidUTF8); }),
              QuorvaneError::invalidInput("This credential carries no service-account address."));

    // A credential without an identifier fails with the credential's own sentence.
    EXPECT_EQ(testing::errorOf([&] { ServiceAccountKey::clientEmail(secretOf("plain token")); }),
              QuorvaneError::invalidInput("This credential has no Account SID."));
}

TEST(ServiceAccountKeyTest, keyMaterialOccursOnlyForACredentialWithAPrivateKey) {
    const VaultSecret credential = read(KeyFile::standard().text());
    const std::string pem = testing::serviceAccountPEM();
    // 32 characters of the body, taken across a line break.
    const std::size_t lineBreak = pem.find('\n', pem.find('\n') + 1);
    // The position found above is the second line feed, which ends the first line of key text
    // after the armour. The piece takes 20 characters before it, the line feed itself and 20 after
    // it: 41 in all, 40 of them key text.
    std::string quoted = pem.substr(lineBreak - 20, 41);
    // Confirms that the piece really spans a line break, without which the match below would prove
    // less.
    ASSERT_NE(quoted.find('\n'), std::string::npos);
    // The line feed goes into the reply unescaped, so the reply is not strict JSON; the check
    // takes any bytes and does not depend on that.
    const std::string reply = "{\"error\":\"" + quoted + "\"}";
    EXPECT_TRUE(ServiceAccountKey::keyMaterialOccurs(credential, platform::asBytes(reply)));
    EXPECT_FALSE(
        ServiceAccountKey::keyMaterialOccurs(credential, platform::asBytes("{\"ok\":true}")));

    // Holds the very same PEM text, but in the secret field. Only a private key field counts as
    // key material, so a reply equal to that text is still no match.
    const VaultSecret withoutKey = CompositeCredential::envelope(
        CompositeCredentialKind::identifierAndSecret,
        {{Field::identifier, secretOf("id")}, {Field::secret, secretOf(pem)}});
    EXPECT_FALSE(ServiceAccountKey::keyMaterialOccurs(withoutKey, platform::asBytes(pem)));
    // A single-value credential gives a plain false and no error, even when its value is the text
    // being searched.
    EXPECT_FALSE(ServiceAccountKey::keyMaterialOccurs(secretOf(pem), platform::asBytes(pem)));
    // Asking such a credential for a key ID yields no value, unlike asking for its address, which
    // throws.
    EXPECT_EQ(ServiceAccountKey::keyID(secretOf("plain token")), std::nullopt);
}

TEST(ServiceAccountKeyTest, documentedEmailAndKeyIDShapes) {
    const std::string suffix = "@p.iam.gserviceaccount.com";
    // The suffix has 26 characters, so 230 letters bring the address to exactly 256, the longest
    // accepted. The second row below adds one letter and is refused.
    const std::string longest = std::string(256 - suffix.size(), 'a') + suffix;
    struct Case {
        std::string text;
        bool documented;
    };
    // The local part may contain dots, plus signs, underscores, percent signs and hyphens, but no
    // bytes outside ASCII. The domain needs a project label before its fixed ending, and that
    // label takes a hyphen but not an underscore.
    const std::vector<Case> emails = {
        {longest, true},
        {"a" + longest, false},
        {"first.last+tag_1%x-y@p-1.iam.gserviceaccount.com", true},
        {"x@gserviceaccount.com", false},
        {"x@p.iam.gserviceaccount.co", false},
        {"x@p.iam.GSERVICEACCOUNT.com", false},
        {"xp.iam.gserviceaccount.com", false},
        {"x@@p.iam.gserviceaccount.com", false},
        {"x@p_q.iam.gserviceaccount.com", false},
        {"x\xC3\xA9@p.iam.gserviceaccount.com", false},
        {"", false},
    };
    for (const auto& item : emails) {
        EXPECT_EQ(ServiceAccountKey::isDocumentedEmail(item.text), item.documented) << item.text;
    }
    // A key ID is 1 to 128 ASCII letters and digits in either case. The row with a line feed at
    // the end makes sure the whole text is checked, not just the part before a line end.
    const std::vector<Case> keyIDs = {
        {std::string(128, '7'), true},
        {std::string(129, '7'), false},
        {"aZ09", true},
        {"", false},
        {"abc\n", false},
        {"ab cd", false},
        {"abc_def", false},
    };
    for (const auto& item : keyIDs) {
        EXPECT_EQ(ServiceAccountKey::isDocumentedKeyID(item.text), item.documented) << item.text;
    }
}

}  // namespace service_account_key_tests
}  // namespace quorvane
