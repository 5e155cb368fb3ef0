/*
 * Checks with GoogleTest how vault items behave in memory, in JSON and under repair: their types,
 * fields, attachments and certificate summaries. Two ways of treating bad data are held against
 * each other. The strict functions return a tidied copy or throw with an exact message, while
 * normalize changes a stored item in place so that it can still be loaded. The later tests tie the
 * two together: randomly drawn items are repaired, must then pass the strict checks unchanged, and
 * must survive a second repair and a trip through the whole document. Small helpers build names,
 * identifiers and items, and fixed seeds make the random tests repeatable.
 */
#include "QuorvaneCore/vault/VaultItemTypes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/vault/VaultTestSupport.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace vault_item_types_tests {

using nlohmann::json;
using vaulttest::at;
using vaulttest::id;
using vaulttest::Kind;

std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

// Sixteen digits four times over give 64 lowercase hex characters, the shape an attachment
// identifier must have. Tests patch single positions, so the layout matters: index 0 is '0', index
// 10 is 'a', and the last two characters are 'e' and 'f'.
const std::string kHexID = repeated("0123456789abcdef", 4);

// Passes when the body throws a QuorvaneError of kind invalidInput whose description equals the
// message exactly, so rewording a message means changing the tests too. An exception of an
// unrelated type is not caught here; it leaves the helper and GoogleTest reports it as a failure
// of the test.
void expectInvalid(const std::function<void()>& body, std::string_view message) {
    try {
        body();
        ADD_FAILURE() << "expected the refusal \"" << message << "\"";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), Kind::invalidInput) << message;
        EXPECT_EQ(error.errorDescription(), message);
    }
}

// --- Types and templates --------------------------------------------------------

TEST(VaultItemTypeTests, NamedTypesReadExactlyAndCarryTheirTable) {
    struct Row {
        const char* rawName;
        VaultItemType::Case value;
        const char* title;
        const char* symbol;
        bool expectsAttachment;
        std::vector<VaultItemFieldTemplate> fieldTemplate;
    };
    // The rows stand in the order of allCases(), because the loop compares the two by index. The
    // order inside a field template counts as well, since the templates are compared as vectors.
    const Row rows[] = {
        {"apiKey",
         VaultItemType::apiKey,
         "API Key",
         "key.fill",
         false,
         {{"Service", false, false}, {"API Key", true, false}, {"Secret", true, false}}},
        {"password",
         VaultItemType::password,
         "Password",
         "person.badge.key.fill",
         false,
         {{"Username", false, false},
          {"Password", true, false},
          {"URL", false, false},
          {"Notes", false, true}}},
        {"secureNote",
         VaultItemType::secureNote,
         "Secure Note",
         "doc.text.fill",
         false,
         {{"Title", false, false}, {"Note", true, true}}},
        {"sshKey",
         VaultItemType::sshKey,
         "SSH Key",
         "terminal.fill",
         false,
         {{"Private Key", true, true}, {"Public Key", false, true}, {"Passphrase", true, false}}},
        {"certificate", VaultItemType::certificate, "Certificate", "checkmark.seal.fill", true, {}},
        {"custom", VaultItemType::custom, "Custom", "slider.horizontal.3", false, {}},
    };
    // This has to be an ASSERT: the loop indexes allCases() with positions taken from rows, and a
    // shorter list would be read past its end. The unsupported case is not in the list, so a new
    // named type needs a row of its own.
    ASSERT_EQ(VaultItemType::allCases().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.rawName);
        VaultItemType type(row.rawName);
        EXPECT_EQ(type.value(), row.value);
        // Reading the stored name and starting from the enumerator must give equal values,
        // otherwise an item loaded from disk would not compare equal to one typed in code.
        EXPECT_EQ(type, VaultItemType(row.value));
        EXPECT_EQ(VaultItemType::allCases()[i], type);
        EXPECT_EQ(type.rawName(), row.rawName);
        EXPECT_EQ(type.title(), row.title);
        EXPECT_EQ(type.symbolName(), row.symbol);
        EXPECT_TRUE(type.isSupported());
        EXPECT_EQ(type.expectsAttachment(), row.expectsAttachment);
        EXPECT_EQ(type.fieldTemplate(), row.fieldTemplate);
    }
    EXPECT_EQ(VaultItemType(VaultItemType::apiKey).summary(),
              "A provider token or API key, with the service it belongs to.");
    EXPECT_EQ(VaultItemType(VaultItemType::certificate).summary(),
              "A certificate file, sealed, with its subject, issuer and expiry read at import.");
}

TEST(VaultItemTypeTests, UnknownNamesAreCarriedUnchanged) {
    // Names are matched exactly: neither case nor surrounding space is forgiven, and the empty
    // string is a name like the others here. The original text must stay available through
    // rawName, since that is what gets written back.
    for (const char* text : {"APIKey", "apikey", " apiKey", "", "hologram"}) {
        SCOPED_TRACE(text);
        VaultItemType type(text);
        EXPECT_EQ(type.value(), VaultItemType::unsupported);
        EXPECT_EQ(type.rawName(), text);
        EXPECT_FALSE(type.isSupported());
        EXPECT_FALSE(type.expectsAttachment());
        EXPECT_TRUE(type.fieldTemplate().empty());
        EXPECT_EQ(type.title(), "Not supported by this version");
        EXPECT_EQ(type.summary(), "This item was written by a newer version of Quorvane.");
        EXPECT_EQ(type.symbolName(), "questionmark.square.dashed");
    }
    EXPECT_EQ(VaultItemType("x-type"), VaultItemType("x-type"));
    // Both sides are unsupported, yet they differ, so equality has to look at the carried text and
    // not just at the case.
    EXPECT_NE(VaultItemType("x-type"), VaultItemType("X-Type"));
    EXPECT_NE(VaultItemType("APIKey"), VaultItemType(VaultItemType::apiKey));
    std::hash<VaultItemType> hash;
    // Equal values must hash alike for unordered containers to find them. Nothing is asserted
    // about unequal values, whose hashes may collide.
    EXPECT_EQ(hash(VaultItemType("x-type")), hash(VaultItemType("x-type")));

    // An item keeps the text it was stored with, through its typed accessor too.
    VaultItem item = vaulttest::item(id(1), id(2));
    item.storedType = "hologram";
    EXPECT_EQ(item.type(), VaultItemType("hologram"));
    // Handing the type straight back must lose nothing. If setType wrote a fixed name for
    // unsupported types, an item from a newer version would lose its "hologram" on the next save.
    item.setType(item.type());
    EXPECT_EQ(item.toJSON()["type"], "hologram");
    item.setType(VaultItemType::sshKey);
    EXPECT_EQ(item.storedType, "sshKey");
}

TEST(VaultItemTypeTests, EveryTemplateMakesFieldsThatPassTheChecks) {
    for (const auto& type : VaultItemType::allCases()) {
        SCOPED_TRACE(type.rawName());
        std::vector<VaultItemField> fields;
        int n = 0;
        for (const auto& entry : type.fieldTemplate()) {
            // A secret field gets no text and a plain one gets an empty text, which is how a
            // freshly filled form looks. The identifiers run from 1 upwards, so no two fields of a
            // template share one.
            fields.emplace_back(id(++n), entry.key, entry.isSecret, std::nullopt, std::nullopt,
                                entry.isSecret ? std::nullopt : std::optional<std::string>(""));
        }
        // Equality with the input shows more than the absence of an exception: a template name
        // that needed trimming would come back changed. Types with an empty template pass with an
        // empty list.
        EXPECT_EQ(VaultItemTypes::validatedFields(fields), fields);
    }
}

// --- Fields -----------------------------------------------------------------------

TEST(VaultItemFieldTests, DecodingFillsGapsAndKeepsSecretsAndTextApart) {
    VaultItemField blank = VaultItemField::fromJSON({{"key", "  "}, {"text", "x"}});
    // The key is trimmed before it is judged, so two spaces count as no name and become "Field". A
    // missing isSecret is read as true, the cautious choice, and the text "x" is therefore dropped
    // and not kept in the clear.
    EXPECT_EQ(blank.key, "Field");
    EXPECT_TRUE(blank.isSecret);
    EXPECT_FALSE(blank.text.has_value());
    EXPECT_FALSE(blank.keychainAccount.has_value());
    EXPECT_FALSE(blank.hasValue());
    EXPECT_EQ(blank.maskedDisplay(), "\u2014");
    // A missing identifier is replaced by a new one at each decoding, so two readings of the same
    // empty object give different fields.
    EXPECT_NE(VaultItemField::fromJSON(json::object()).id(),
              VaultItemField::fromJSON(json::object()).id());

    VaultItemField plain = VaultItemField::fromJSON({{"id", id(1).toString()},
                                                     {"key", "\tURL\n"},
                                                     {"isSecret", false},
                                                     {"keychainAccount", "account"},
                                                     {"credentialVersion", id(2).toString()},
                                                     {"text", "v"}});
    // isSecret is false, so the account and version in the JSON are dropped and the text stays.
    // The key loses its tab and line feed at the ends.
    EXPECT_EQ(plain, VaultItemField::plain(id(1), "URL", "v"));

    VaultItemField nulls = VaultItemField::fromJSON({{"id", nullptr},
                                                     {"key", nullptr},
                                                     {"isSecret", nullptr},
                                                     {"keychainAccount", "account"},
                                                     {"text", nullptr}});
    // An explicit null counts as a missing entry: the key becomes "Field", and the field is taken
    // as secret, which is why its account is kept.
    EXPECT_EQ(nulls.key, "Field");
    EXPECT_EQ(nulls.keychainAccount, "account");

    const std::string longName = repeated("n", 200);
    // Decoding leaves a 200-character name whole. The limit of 128 is applied by normalize and
    // validatedKey, not here.
    EXPECT_EQ(VaultItemField::fromJSON({{"key", longName}}).key, longName);

    // Gaps are filled, but a present value of the wrong kind is refused: malformed identifiers,
    // the string "true" for a flag, numbers for strings, and a value that is no object. The error
    // is a DecodingError, not the QuorvaneError of the strict checks.
    for (const json& bad : {json{{"id", "field-1"}}, json{{"isSecret", "true"}}, json{{"key", 5}},
                            json{{"credentialVersion", "v2"}}, json{{"text", 7}}, json("field")}) {
        EXPECT_THROW(VaultItemField::fromJSON(bad), DecodingError) << bad.dump();
    }
}

TEST(VaultItemFieldTests, EncodingWritesOnlyWhatTheFieldHolds) {
    // An absent text is left out of the object, not written as null.
    EXPECT_EQ(VaultItemField::plain(id(1), "Notes", std::nullopt).toJSON(),
              json({{"id", id(1).toString()}, {"key", "Notes"}, {"isSecret", false}}));
    const json secret = {{"id", id(1).toString()},
                         {"key", "Token"},
                         {"isSecret", true},
                         {"keychainAccount", "account"},
                         {"credentialVersion", id(2).toString()}};
    EXPECT_EQ(VaultItemField::secret(id(1), "Token", "account", id(2)).toJSON(), secret);
    EXPECT_EQ(VaultItemField::fromJSON(secret).toJSON(), secret);

    // A plain field later marked secret never writes its old text into the document.
    VaultItemField changed = VaultItemField::plain(id(1), "Token", "sk-live-value");
    // Assigning the flag directly bypasses the constructor, which would have dropped the text. The
    // field still holds "sk-live-value" in memory at this point, so toJSON has to go by isSecret
    // when it decides what to write.
    changed.isSecret = true;
    EXPECT_FALSE(changed.toJSON().contains("text"));
}

TEST(VaultItemFieldTests, ConstructionAppliesExclusivity) {
    // Both constructions receive an account, a version and a text; the flag alone decides which
    // half survives. A secret keeps account and version, a plain field keeps its text.
    VaultItemField secret(id(1), "Token", true, "account", id(2), "text");
    EXPECT_EQ(secret.keychainAccount, "account");
    EXPECT_EQ(secret.credentialVersion, id(2));
    EXPECT_FALSE(secret.text.has_value());
    VaultItemField plain(id(1), "Token", false, "account", id(2), "text");
    EXPECT_FALSE(plain.keychainAccount.has_value());
    EXPECT_FALSE(plain.credentialVersion.has_value());
    EXPECT_EQ(plain.text, "text");
}

TEST(VaultItemFieldTests, MaskedDisplayAndHasValue) {
    struct Case {
        VaultItemField field;
        const char* masked;
        bool hasValue;
    };
    // The mask is twelve bullets and depends on an account being present, so it tells nothing
    // about the length of the secret. A plain field shows its text as it is. A secret without an
    // account, an empty text and an absent text all show the dash and count as having no value.
    const Case cases[] = {
        {VaultItemField::secret(id(1), "K", "account"),
         "\u2022\u2022\u2022\u2022\u2022\u2022"
         "\u2022\u2022\u2022\u2022\u2022\u2022",
         true},
        {VaultItemField::secret(id(1), "K", std::nullopt), "\u2014", false},
        {VaultItemField::plain(id(1), "K", ""), "\u2014", false},
        {VaultItemField::plain(id(1), "K", std::nullopt), "\u2014", false},
        {VaultItemField::plain(id(1), "K", "abc"), "abc", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.field.maskedDisplay(), c.masked) << c.field.toJSON().dump();
        EXPECT_EQ(c.field.hasValue(), c.hasValue) << c.field.toJSON().dump();
    }
}

// --- Attachments and certificates --------------------------------------------------

TEST(VaultItemAttachmentTests, WellFormedIdentifiers) {
    std::string upper = kHexID;
    upper[10] = 'A';
    std::string withG = kHexID;
    withG[0] = 'g';
    // Full-width digits and small letters count; a full-width capital does not.
    const std::string fullWidthDigit = "\uFF10" + kHexID.substr(1);
    // Each full-width character takes three bytes, so these strings are 66 bytes long but still 64
    // characters. That they can be accepted shows that the length is counted in characters.
    const std::string fullWidthLetter = "\uFF41" + kHexID.substr(1);
    const std::string fullWidthCapital = "\uFF21" + kHexID.substr(1);
    // Sixty-three hex digits and an "a" joined with a combining accent make 64 visible characters.
    // The last is an accented letter and not a hex digit, so the identifier is refused although
    // its base letter would pass.
    const std::string combining = kHexID.substr(1) + "a\u0301";
    // Besides the wrong digits, the table covers one character too few, one too many, none at all,
    // and 64 bytes of 0xFF, which are not valid UTF-8 and must give false without throwing.
    const std::pair<std::string, bool> cases[] = {
        {kHexID, true},
        {upper, false},
        {withG, false},
        {kHexID.substr(1), false},
        {kHexID + "0", false},
        {"", false},
        {fullWidthDigit, true},
        {fullWidthLetter, true},
        {fullWidthCapital, false},
        {combining, false},
        {std::string(64, '\xff'), false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(VaultItemAttachment::isWellFormedID(text), expected) << text;
    }
    VaultItemAttachment attachment(kHexID, id(1), "image/png", "a.png", 10,
                                   VaultAttachmentRole::image, std::nullopt, at());
    EXPECT_TRUE(attachment.isWellFormed());
}

TEST(VaultItemAttachmentTests, RolesAndJSON) {
    const std::tuple<VaultAttachmentRole, const char*, const char*, const char*> roles[] = {
        {VaultAttachmentRole::image, "image", "Image", "photo.fill"},
        {VaultAttachmentRole::certificate, "certificate", "Certificate", "checkmark.seal.fill"},
        {VaultAttachmentRole::document, "document", "Document", "doc.fill"},
        {VaultAttachmentRole::keyMaterial, "keyMaterial", "Key file", "key.horizontal.fill"},
    };
    for (const auto& [role, raw, roleTitle, symbol] : roles) {
        EXPECT_EQ(rawValue(role), raw);
        EXPECT_EQ(vaultAttachmentRoleFromRawValue(raw), role);
        EXPECT_EQ(title(role), roleTitle);
        EXPECT_EQ(symbolName(role), symbol);
    }
    // Raw names are case-sensitive, and an unknown one gives an empty optional; it is up to the
    // caller, as in attachment decoding, to turn that into an error.
    EXPECT_FALSE(vaultAttachmentRoleFromRawValue("Image").has_value());

    // The summary leaves out notBefore on purpose: comparing toJSON with this same row then also
    // shows that a missing optional date is not written back as null.
    const json row = {{"id", kHexID},
                      {"vaultID", id(1).toString()},
                      {"mediaType", "application/x-pem-file"},
                      {"fileName", "server.pem"},
                      {"byteCount", 1234},
                      {"role", "certificate"},
                      {"addedAt", "2026-09-10T08:30:00Z"},
                      {"certificate",
                       {{"subject", "CN=api.example.com"},
                        {"issuer", "CN=Example CA"},
                        {"notAfter", "2027-09-10T08:30:00Z"},
                        {"serialNumber", "01:02"}}}};
    VaultItemAttachment attachment = VaultItemAttachment::fromJSON(row);
    ASSERT_TRUE(attachment.certificate.has_value());
    EXPECT_FALSE(attachment.certificate->notBefore.has_value());
    EXPECT_EQ(attachment.toJSON(), row);

    json without = row;
    without.erase("certificate");
    EXPECT_FALSE(VaultItemAttachment::fromJSON(without).certificate.has_value());
    EXPECT_EQ(VaultItemAttachment::fromJSON(without).toJSON(), without);

    // Each key is erased from a fresh copy of the full row, so every refusal is caused by that one
    // key. Unlike a field, an attachment has no defaults for these seven entries.
    for (const char* key :
         {"id", "vaultID", "mediaType", "fileName", "byteCount", "role", "addedAt"}) {
        json missing = row;
        missing.erase(key);
        EXPECT_THROW(VaultItemAttachment::fromJSON(missing), DecodingError) << key;
    }
    // An unknown role is an error, in contrast to an unknown item type, which is carried along
    // unchanged.
    for (const json& role : {json("Certificate"), json("file"), json(""), json(2)}) {
        json bad = row;
        bad["role"] = role;
        EXPECT_THROW(VaultItemAttachment::fromJSON(bad), DecodingError) << role.dump();
    }
    // A certificate entry may be absent, but one that is present must be complete: the missing
    // issuer fails the whole attachment and does not merely drop the summary.
    json badSummary = row;
    badSummary["certificate"].erase("issuer");
    EXPECT_THROW(VaultItemAttachment::fromJSON(badSummary), DecodingError);
}

TEST(CertificateSummaryTests, ExpiryCountsWholeDaysFromTheMoment) {
    using std::chrono::hours;
    using std::chrono::seconds;
    using Expiry = CertificateSummary::Expiry;
    const Date now = at();
    struct Case {
        std::chrono::seconds offset;
        Expiry expected;
        const char* title;
    };
    // Part days are cut off toward zero: 23 hours are 0 days and 36 hours ago is 1 day. Because -1
    // hour and +23 hours both give 0, the sign has to be looked at before the days are counted.
    // The exact moment of expiry still counts as expiring, and the step from expiring to valid
    // lies between 30 and 31 days.
    const Case cases[] = {
        {seconds(0), Expiry::expiring(0), "Expires today"},
        {hours(23), Expiry::expiring(0), "Expires today"},
        {hours(24), Expiry::expiring(1), "Expires in 1 day"},
        {hours(24 * 30), Expiry::expiring(30), "Expires in 30 days"},
        {hours(24 * 31), Expiry::valid(31), "Valid for 31 days"},
        {hours(-1), Expiry::expired(0), "Expired today"},
        {hours(-36), Expiry::expired(1), "Expired 1 day ago"},
        {hours(-24 * 3), Expiry::expired(3), "Expired 3 days ago"},
    };
    for (const auto& c : cases) {
        // The fourth value is the end date that the offset moves; the third is the start date and
        // is left empty.
        CertificateSummary summary{"CN=a", "CN=b", std::nullopt, now + c.offset, std::nullopt};
        Expiry expiry = summary.expiry(now);
        EXPECT_EQ(expiry, c.expected) << c.title;
        EXPECT_EQ(expiry.title(), c.title);
    }
    // Here the start date is set and the end date is missing, which must give unknown rather than
    // a count from the start.
    CertificateSummary open{"CN=a", "CN=b", now, std::nullopt, std::nullopt};
    EXPECT_EQ(open.expiry(now), Expiry::unknown());
    EXPECT_EQ(open.expiry(now).title(), "Expiry unknown");
}

// --- Strict checks ----------------------------------------------------------------------

TEST(VaultItemTypesTests, ValidatedKey) {
    EXPECT_EQ(VaultItemTypes::validatedKey("  API Key \n"), "API Key");
    // The limit is inclusive: 128 characters pass, and the table below refuses 129.
    EXPECT_EQ(VaultItemTypes::validatedKey(repeated("k", 128)), repeated("k", 128));
    // A flag made of two scalars is one character.
    EXPECT_EQ(VaultItemTypes::validatedKey(repeated("\U0001F1E9\U0001F1EA", 128)).size(), 128u * 8);
    // White space at the ends is trimmed before the control character check, so a trailing line
    // feed is harmless while one inside the name is refused. The ideographic space U+3000 is
    // trimmed as well. The zero-width space U+200B is not: it is refused even at either end, where
    // it would make two names look the same.
    const std::pair<std::string, const char*> refused[] = {
        {"", "A field name is required."},
        {"  \u3000 ", "A field name is required."},
        {repeated("k", 129), "A field name may be at most 128 characters."},
        {"API\tKey", "A field name cannot contain control characters."},
        {"API\nKey", "A field name cannot contain control characters."},
        {"API\u2028Key", "A field name cannot contain control characters."},
        {"\u200BKey", "A field name cannot contain control characters."},
        {"Key\u200B", "A field name cannot contain control characters."},
    };
    for (const auto& [name, message] : refused) {
        // A C++17 lambda cannot capture a structured binding by its name, hence the capture with
        // an initializer.
        expectInvalid([&name = name] { VaultItemTypes::validatedKey(name); }, message);
    }
}

TEST(VaultItemTypesTests, ValidatedText) {
    const char* tooLong =
        "A field that is not marked secret may be at most 4096 characters. Mark it secret, or "
        "attach it as a file.";
    // Unlike a name, a value comes back exactly as given: spaces at the ends, tabs and both styles
    // of line break stay.
    EXPECT_EQ(VaultItemTypes::validatedText("  line one\n\tline two\r\n  "),
              "  line one\n\tline two\r\n  ");
    EXPECT_EQ(VaultItemTypes::validatedText(repeated("\u00e9", 4096)), repeated("\u00e9", 4096));
    expectInvalid([&] { VaultItemTypes::validatedText(repeated("x", 4097)); }, tooLong);
    // The first string needs its explicit length, as the literal would otherwise end at the NUL
    // and test a plain "a".
    for (const std::string& value : {std::string("a\0b", 3), std::string("a\u200Bb"),
                                     std::string("a\x1b[0m"), std::string("\x7f")}) {
        expectInvalid([&] { VaultItemTypes::validatedText(value); },
                      "A field value cannot contain control characters.");
    }
    // U+0085 and U+2029 separate lines and paragraphs, so a value may hold them, whereas the line
    // separator U+2028 is refused in a name.
    EXPECT_EQ(VaultItemTypes::validatedText("a\u0085b\u2029c"), "a\u0085b\u2029c");
}

TEST(VaultItemTypesTests, ValidatedFields) {
    std::vector<VaultItemField> many;
    // This invalid name and the 32 fields after it make 33. The expected message is about the
    // count, so the count must be checked before the single fields. Erasing this entry leaves
    // exactly 32, which is allowed.
    many.push_back(VaultItemField::plain(id(100), "", "invalid first name"));
    for (int i = 1; i < 33; ++i) {
        many.push_back(VaultItemField::plain(id(i), "Field " + std::to_string(i), ""));
    }
    expectInvalid([&] { VaultItemTypes::validatedFields(many); },
                  "An item may hold at most 32 fields.");
    many.erase(many.begin());
    EXPECT_EQ(VaultItemTypes::validatedFields(many).size(), 32u);

    expectInvalid(
        [&] {
            // Names are compared after trimming and without regard to case. The message quotes the
            // later field in its trimmed spelling, "token" and neither "Token" nor " token ".
            VaultItemTypes::validatedFields({VaultItemField::secret(id(1), "Token", std::nullopt),
                                             VaultItemField::secret(id(2), " token ", "a")});
        },
        "Two fields are both called token. Field names must differ.");
    // Canonically equivalent names clash as well.
    expectInvalid(
        [&] {
            // The first name holds one precomposed letter, the second an E followed by a combining
            // accent. They clash only if comparison normalizes as well as folds case, yet the
            // message keeps the spelling the owner typed.
            VaultItemTypes::validatedFields({VaultItemField::plain(id(1), "Caf\u00e9", ""),
                                             VaultItemField::plain(id(2), "CAFE\u0301", "")});
        },
        "Two fields are both called CAFE\u0301. Field names must differ.");
    expectInvalid(
        [&] {
            // These two share both a name and an identifier, and the name clash is the one
            // reported; the next check uses different names to reach the identifier message.
            VaultItemTypes::validatedFields({VaultItemField::plain(id(1), "Token", ""),
                                             VaultItemField::plain(id(1), "token", "")});
        },
        "Two fields are both called token. Field names must differ.");
    expectInvalid(
        [&] {
            VaultItemTypes::validatedFields({VaultItemField::plain(id(1), "User", ""),
                                             VaultItemField::plain(id(1), "Host", "")});
        },
        "Two fields share an identifier.");
    expectInvalid(
        [&] { VaultItemTypes::validatedFields({VaultItemField::plain(id(1), "User", "a\x01")}); },
        "A field value cannot contain control characters.");

    EXPECT_TRUE(VaultItemTypes::validatedFields({}).empty());

    VaultItemField secretWithText = VaultItemField::secret(id(1), "  Token ", "a", id(9));
    // Writing the members directly builds states the constructor would not produce: a secret with
    // a text, and a plain field with an account and version. validatedFields must strip the half
    // that does not fit and trim the name.
    secretWithText.text = "leftover";
    VaultItemField plainWithAccount = VaultItemField::plain(id(2), "URL", "https://x");
    plainWithAccount.keychainAccount = "b";
    plainWithAccount.credentialVersion = id(8);
    const std::vector<VaultItemField> given = {secretWithText, plainWithAccount};
    const auto stored = VaultItemTypes::validatedFields(given);
    EXPECT_EQ(stored,
              (std::vector<VaultItemField>{VaultItemField::secret(id(1), "Token", "a", id(9)),
                                           VaultItemField::plain(id(2), "URL", "https://x")}));
    EXPECT_EQ(given[0].text, "leftover") << "the caller's list is not changed";
}

// --- Lenient repair of stored items ------------------------------------------------------

VaultItem itemWithKeys(const std::vector<std::string>& keys) {
    // Every field gets its own identifier, counting from 1, so a repair that changes these items
    // is about names and not about shared identifiers.
    VaultItem item = vaulttest::item(id(1000), Vault::defaultID);
    item.fields.clear();
    int n = 0;
    for (const auto& key : keys) {
        item.fields.push_back(VaultItemField::plain(id(++n), key, std::nullopt));
    }
    return item;
}

// Keeps the order of the fields, which the expected lists rely on.
std::vector<std::string> keysOf(const VaultItem& item) {
    std::vector<std::string> keys;
    for (const auto& field : item.fields) {
        keys.push_back(field.key);
    }
    return keys;
}

TEST(VaultItemTypesTests, NormalizeNumbersClashingNames) {
    // Fields are handled in order and earlier ones win; a clash adds the first free number to the
    // field's own spelling. "TOKEN" skips 2, as "TOKEN 2" matches the "token 2" just given. In the
    // third case the blank name becomes "Field", then "Field 2", so the stored "Field 2" has to
    // move on to "Field 2 2".
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"Token", "token", "TOKEN"}, {"Token", "token 2", "TOKEN 3"}},
        {{"", "  ", "Field"}, {"Field", "Field 2", "Field 3"}},
        {{"Field", "", "Field 2"}, {"Field", "Field 2", "Field 2 2"}},
        {{" Host\n", "host"}, {"Host", "host 2"}},
        {{"Caf\u00e9", "CAFE\u0301"}, {"Caf\u00e9", "CAFE\u0301 2"}},
    };
    for (const auto& [stored, expected] : cases) {
        VaultItem item = itemWithKeys(stored);
        VaultItemTypes::normalize(item);
        EXPECT_EQ(keysOf(item), expected);
    }
}

TEST(VaultItemTypesTests, NormalizeCutsLongNamesAndStaysPutOnASecondRun) {
    const std::string longName = repeated("n", 130);
    // A cut that ends on a space is trimmed, so the next load does not rename again.
    const std::string spaced = repeated("s", 127) + " tail";
    // Both long names are cut to 128 characters and then clash. The number comes on top of the
    // characters kept, so the second one ends with 130; cutting and numbering it again leads to
    // the same text, as the second run requires.
    VaultItem item = itemWithKeys({longName, longName, spaced});
    VaultItemTypes::normalize(item);
    EXPECT_EQ(keysOf(item), (std::vector<std::string>{repeated("n", 128), repeated("n", 128) + " 2",
                                                      repeated("s", 127)}));
    VaultItem again = item;
    VaultItemTypes::normalize(again);
    EXPECT_EQ(again, item);
}

TEST(VaultItemTypesTests, NormalizeBoundsFieldsAndTexts) {
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) {
        keys.push_back("Field " + std::to_string(i + 100));
    }
    VaultItem many = itemWithKeys(keys);
    VaultItemTypes::normalize(many);
    // Surplus fields are dropped from the end: names run from "Field 100" to "Field 139", and the
    // 32nd of them is "Field 131". The ASSERT also guards the call to back().
    ASSERT_EQ(many.fields.size(), 32u);
    EXPECT_EQ(many.fields.back().key, "Field 131");

    VaultItem item = vaulttest::item(id(1000), Vault::defaultID);
    // The text is cut by characters, from 5000 to 4096, so no two-byte letter is split. Both
    // fields carry id(1): the first keeps it, and the second gets a new identifier but loses
    // neither its name nor its text.
    item.fields = {VaultItemField::plain(id(1), "Notes", repeated("\u00e9", 5000)),
                   VaultItemField::plain(id(1), "Other", "short")};
    item.fields[0].keychainAccount = "stray";
    VaultItem secretText = item;
    VaultItemTypes::normalize(item);
    EXPECT_EQ(item.fields[0].text, repeated("\u00e9", 4096));
    EXPECT_FALSE(item.fields[0].keychainAccount.has_value());
    EXPECT_EQ(item.fields[0].id(), id(1));
    EXPECT_NE(item.fields[1].id(), id(1));
    EXPECT_EQ(item.fields[1].key, "Other");
    EXPECT_EQ(item.fields[1].text, "short");

    secretText.fields = {VaultItemField::secret(id(1), "Token", "other-account")};
    // The opposite mix to the stray account above: a secret field must lose its text and keep its
    // account, even one that is not the item's own.
    secretText.fields[0].text = "leftover";
    VaultItemTypes::normalize(secretText);
    EXPECT_FALSE(secretText.fields[0].text.has_value());
    EXPECT_EQ(secretText.fields[0].keychainAccount, "other-account");
}

TEST(VaultItemTypesTests, NormalizeKeepsTheItemsOwnAccountOnOneField) {
    VaultItem item = vaulttest::item(id(1000), Vault::defaultID);
    item.credentialVersion = id(77);
    // The first field holding the item's own account keeps it, and its version 6 is replaced by
    // the item's 77. The later copy loses both account and version, so one secret is not shown
    // under two names. An account that belongs elsewhere is left alone together with its version.
    item.fields = {VaultItemField::secret(id(1), "Other", "elsewhere", id(5)),
                   VaultItemField::secret(id(2), "Token", item.keychainAccount, id(6)),
                   VaultItemField::secret(id(3), "Copy", item.keychainAccount, id(7))};
    VaultItemTypes::normalize(item);
    EXPECT_EQ(item.fields[0], VaultItemField::secret(id(1), "Other", "elsewhere", id(5)));
    EXPECT_EQ(item.fields[1], VaultItemField::secret(id(2), "Token", item.keychainAccount, id(77)));
    EXPECT_EQ(item.fields[2], VaultItemField::secret(id(3), "Copy", std::nullopt, std::nullopt));

    // Without a version of its own the item's field loses the one it held.
    item.credentialVersion.reset();
    // The field is given a version again, so the check covers the removal of one that differs from
    // everything the item holds.
    item.fields[1].credentialVersion = id(6);
    VaultItemTypes::normalize(item);
    EXPECT_FALSE(item.fields[1].credentialVersion.has_value());
}

TEST(VaultItemTypesTests, NormalizeAttachments) {
    // Every attachment is built with a certificate summary whatever its role, so that the removal
    // from other roles can be seen.
    auto attachment = [](std::string attachmentID, VaultAttachmentRole role,
                         std::string fileName = "file") {
        return VaultItemAttachment(
            std::move(attachmentID), id(1), "application/octet-stream", std::move(fileName), 1,
            role, CertificateSummary{"CN=a", "CN=b", std::nullopt, std::nullopt, std::nullopt},
            at());
    };
    std::string upper = kHexID;
    upper[3] = 'B';
    VaultItem item = vaulttest::item(id(1000), Vault::defaultID);
    // The first two identifiers are malformed, one by an uppercase letter and one by being a
    // character short, and both attachments go. Of the two sharing kHexID the earlier one stays,
    // with its file name cut from 200 to 128 characters.
    item.attachments = {
        attachment(upper, VaultAttachmentRole::image),
        attachment(kHexID.substr(1), VaultAttachmentRole::image),
        attachment(kHexID, VaultAttachmentRole::document, repeated("f", 200)),
        attachment(kHexID, VaultAttachmentRole::image, "second with the same id"),
    };
    for (int i = 0; i < 10; ++i) {
        // These identifiers end in "a0" to "a9", while kHexID ends in "ef", so none is dropped as
        // a duplicate.
        std::string distinct = kHexID;
        distinct[63] = "0123456789"[i];
        distinct[62] = 'a';
        item.attachments.push_back(attachment(distinct, VaultAttachmentRole::certificate));
    }
    VaultItemTypes::normalize(item);
    ASSERT_EQ(item.attachments.size(), 8u);
    EXPECT_EQ(item.attachments[0].id(), kHexID);
    EXPECT_EQ(item.attachments[0].fileName, repeated("f", 128));
    EXPECT_FALSE(item.attachments[0].certificate.has_value());
    EXPECT_TRUE(item.attachments[1].certificate.has_value());
    // At most eight attachments stay: the document at index 0 and the first seven certificates,
    // ending in 0 to 6. The last one kept therefore ends in '6'.
    EXPECT_EQ(item.attachments[7].id().back(), '6');
}

// Field names that clash, pad, number and run close to the limit once numbered.
std::vector<std::string> clashingNames() {
    // Some entries are names that numbering itself produces: a second run of 118 n's would become
    // the next entry, "... 2", which is already there. The longest entries have 120 and 121
    // characters, which leaves room for a two-digit number within the 128 that validatedFields
    // accepts. A longer entry could make the random test fail on length alone.
    return {"Token",
            " token",
            "TOKEN\n",
            "",
            "  ",
            "Field",
            "Field 2",
            "field 2 2",
            "Caf\u00e9",
            "CAFE\u0301",
            repeated("n", 118),
            repeated("n", 118) + " 2",
            repeated("s", 116) + " tail"};
}

// Items drawn from clashing, blank, numbered, padded and long names, shared identifiers and
// the item's own account: the repaired fields pass the owner's checks, and neither a second
// repair nor a save and reload changes them. A fixed seed keeps every run the same.
TEST(VaultItemTypesTests, NormalizedItemsPassTheChecksAndStayPut) {
    const std::vector<std::string> names = clashingNames();
    std::mt19937 random(20260910);
    // mt19937 yields the same numbers with every standard library, which the standard
    // distributions do not promise, so the remainder is taken directly. The result lies between 0
    // and count - 1, and count must not be zero.
    auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        VaultItem item = vaulttest::item(id(1000), Vault::defaultID);
        item.credentialVersion = pick(2) == 0 ? std::nullopt : std::optional(id(900));
        item.fields.clear();
        // Draws 0 to 39 fields, so both empty items and items over the limit of 32 occur. With 30
        // possible identifiers, longer lists are bound to repeat some.
        for (std::size_t n = pick(40); n > 0; --n) {
            const UUID fieldID = id(1 + static_cast<int>(pick(30)));
            const std::string& name = names[pick(names.size())];
            switch (pick(3)) {
                case 0:
                    item.fields.push_back(VaultItemField::plain(fieldID, name, repeated("x", 9)));
                    break;
                case 1:
                    // Version 901 differs from the item's, which is either 900 or absent, so each
                    // kept field of this sort needs its version corrected or cleared.
                    item.fields.push_back(
                        VaultItemField::secret(fieldID, name, item.keychainAccount, id(901)));
                    break;
                default:
                    item.fields.push_back(VaultItemField::secret(fieldID, name, "other"));
                    break;
            }
        }
        VaultItemTypes::normalize(item);

        EXPECT_LE(item.fields.size(), VaultItemField::maximumFieldsPerItem);
        // Equality shows that the repair leaves nothing for the strict check to trim or strip;
        // without it a later edit of the item would quietly change fields nobody touched.
        EXPECT_EQ(VaultItemTypes::validatedFields(item.fields), item.fields);
        std::size_t ownAccount = 0;
        for (const auto& field : item.fields) {
            if (field.keychainAccount == item.keychainAccount) {
                ++ownAccount;
                // Both sides are optionals, so this also demands an empty version on the field
                // when the item has none.
                EXPECT_EQ(field.credentialVersion, item.credentialVersion);
            }
        }
        EXPECT_LE(ownAccount, 1u);

        VaultItem again = item;
        // New identifiers for duplicates are random, so this holds only if the second run finds no
        // duplicates left to replace.
        VaultItemTypes::normalize(again);
        EXPECT_EQ(again, item);
        QuorvaneMetadata document;
        document.vaults = {Vault::personal(at())};
        document.vaultItems = {item};
        // Reading a document repairs its items too, so this compares a repaired item with one that
        // was written, read and repaired once more.
        EXPECT_EQ(QuorvaneMetadata::fromJSON(document.toJSON(), at()).vaultItems[0], item);
    }
}

// A crowded document's items are repaired as each is decoded, on several threads, rather
// than one after another once the whole document is read. Items drawn from names that
// clash, pad, repeat and run long, from too many fields, long texts, the item's own account
// held twice and attachments to drop, cut and strip, filed in vaults and folders that are
// gone: the document is the one that the whole tree's reading and repairing gives, for any
// number of threads, and a document assembled in memory gets the same repairs.
TEST(VaultItemTypesTests, ItemsRepairedOnSeveralThreadsGiveTheOneThreadDocument) {
    // Beyond the clashing names, names over the limit and names that differ only by a
    // mapping outside ASCII.
    std::vector<std::string> names = clashingNames();
    // Full Unicode case folding turns U+0130 into "i" with U+0307, and the sharp s into "ss".
    // Whether such names clash is not stated here; what counts is that each way of reading decides
    // it alike.
    for (std::string name : {"\u0130", "i\u0307", "STRA\u00DFE", "strasse"}) {
        names.push_back(std::move(name));
    }
    // Names over the limit are fine here, because this test compares repaired documents with one
    // another and does not call validatedFields.
    names.push_back(repeated("n", 130));
    names.push_back(repeated("s", 127) + " tail");
    std::mt19937 random(20261228);
    auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    const UUID otherVault = id(700);
    const UUID folderID = id(701);
    QuorvaneMetadata stored;
    stored.vaults = {Vault::personal(at()), vaulttest::vault(otherVault, "Work")};
    stored.folders = {vaulttest::folder(folderID, otherVault, std::nullopt, "Deploy")};
    stored.activeVaultID = Vault::defaultID;
    // One counter serves items and fields, and it starts above the fixed identifiers used below,
    // so no drawn identifier meets another.
    int nextID = 10'000;
    // The number of rows is tied to rowsDecodedTogether, so the document still spans several
    // groups when that constant is changed.
    constexpr std::size_t count = 3 * QuorvaneMetadata::rowsDecodedTogether + 7;
    for (std::size_t i = 0; i < count; ++i) {
        // The vault id(702) is not in the document, and the one folder belongs to otherVault, so
        // many items point to a missing vault or to a folder of a different vault.
        const std::array<UUID, 3> vaults = {Vault::defaultID, otherVault, id(702)};
        VaultItem item = vaulttest::item(id(nextID++), vaults[pick(3)],
                                         pick(2) == 0 ? std::optional(folderID) : std::nullopt);
        item.credentialVersion = pick(2) == 0 ? std::nullopt : std::optional(id(900));
        item.fields.clear();
        // Every sixteenth item may draw up to 39 fields and so pass the limit; the others have at
        // most 4. The work per row is therefore uneven, as it would be in real documents.
        for (std::size_t n = pick(i % 16 == 0 ? 40 : 5); n > 0; --n) {
            // Distinct identifiers: a shared one is replaced by a random one.
            const UUID fieldID = id(nextID++);
            const std::string& name = names[pick(names.size())];
            switch (pick(4)) {
                case 0:
                    // A text of 4100 characters has to be cut to 4096, one of 9 stays as it is.
                    item.fields.push_back(VaultItemField::plain(
                        fieldID, name, repeated("\u00e9", pick(2) == 0 ? 9 : 4100)));
                    break;
                case 1:
                    item.fields.push_back(
                        VaultItemField::secret(fieldID, name, item.keychainAccount, id(901)));
                    break;
                case 2:
                    item.fields.push_back(VaultItemField::plain(fieldID, name, std::nullopt));
                    break;
                default:
                    item.fields.push_back(VaultItemField::secret(fieldID, name, "other"));
                    break;
            }
        }
        // Every eighth item may have up to 10 attachments, more than the 8 that are kept; the
        // others have none or one.
        for (std::size_t n = pick(i % 8 == 0 ? 11 : 2); n > 0; --n) {
            std::string attachmentID = kHexID;
            // Changes one of the last four characters. Index 16 picks 'G', which makes the
            // identifier malformed; the small number of possible results also makes duplicates
            // likely within an item.
            attachmentID[60 + pick(4)] = "0123456789abcdefG"[pick(17)];
            // The cast relies on the four roles having the values 0 to 3.
            const auto role = static_cast<VaultAttachmentRole>(pick(4));
            item.attachments.emplace_back(
                std::move(attachmentID), item.vaultID, "application/octet-stream",
                pick(2) == 0 ? "a.txt" : repeated("f", 200), 1, role,
                CertificateSummary{"CN=a", "CN=b", std::nullopt, std::nullopt, std::nullopt}, at());
        }
        stored.vaultItems.push_back(std::move(item));
    }

    const std::string text = stored.toJSON().dump();
    // This result, read as one tree, is the reference for the other ways. All are given the same
    // moment, at(5), so a difference cannot come from the time.
    const QuorvaneMetadata whole = QuorvaneMetadata::fromJSON(*platform::parseJSON(text), at(5));
    ASSERT_EQ(whole.vaultItems.size(), count);
    // Without this guard the comparisons below could pass on items that no repair had touched.
    ASSERT_NE(whole.vaultItems, stored.vaultItems) << "the items must need repairs";
    const auto read = platform::parseJSONSettingRowsAside(text, QuorvaneMetadata::rowsAsideKey);
    // Checks that the text was read and also that rows were really set aside. Without them the
    // loop would not exercise the path it is about.
    ASSERT_TRUE(read && read->rows);
    for (const std::size_t threads : {1, 2, 3, 4}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        EXPECT_EQ(QuorvaneMetadata::fromJSONWithRowsAside(*read, at(5), threads), whole);
    }
    // Starts from the structures in memory and not from the text, so repairs must not depend on
    // something that decoding alone does.
    EXPECT_EQ(QuorvaneMetadata::withRepairs(stored, at(5)), whole);
}

TEST(VaultItemTypesTests, KeychainAccountsAndReferencedAttachments) {
    VaultItem item = vaulttest::item(id(1000), Vault::defaultID);
    item.fields = {VaultItemField::secret(id(1), "A", "shared"),
                   VaultItemField::plain(id(2), "B", "text"),
                   VaultItemField::secret(id(3), "C", "shared")};
    // All secrets here use an account named "shared", and hasProtectedValue stays false: it is
    // about the item's own account, which no field holds yet.
    EXPECT_FALSE(item.hasProtectedValue());
    EXPECT_EQ(VaultItemTypes::keychainAccounts(item),
              (std::vector<std::string>{"shared", "shared"}));
    item.fields.push_back(VaultItemField::secret(id(4), "Own", item.keychainAccount));
    // The item's own account comes first although its field was added last. The repeated "shared"
    // is kept, so a caller who needs each account once has to remove duplicates.
    EXPECT_EQ(VaultItemTypes::keychainAccounts(item),
              (std::vector<std::string>{item.keychainAccount, "shared", "shared"}));

    auto attachment = [](char last, const UUID& vaultID) {
        std::string attachmentID = kHexID;
        attachmentID.back() = last;
        return VaultItemAttachment(attachmentID, vaultID, "image/png", "a.png", 1,
                                   VaultAttachmentRole::image, std::nullopt, at());
    };
    const UUID a = id(1);
    const UUID b = id(2);
    QuorvaneMetadata document;
    VaultItem inA = vaulttest::item(id(10), a);
    // Each item holds an attachment belonging to the other's vault. The expected sets follow the
    // vaultID of the attachment and not that of the item around it, so collecting by item would
    // miss '3' for vault a and wrongly list '2'.
    inA.attachments = {attachment('1', a), attachment('2', b)};
    VaultItem inB = vaulttest::item(id(11), b);
    inB.attachments = {attachment('3', a)};
    document.vaultItems = {inA, inB};
    EXPECT_EQ(VaultItemTypes::referencedAttachmentIDs(a, document),
              (std::set<std::string>{inA.attachments[0].id(), inB.attachments[0].id()}));
    EXPECT_EQ(VaultItemTypes::referencedAttachmentIDs(b, document),
              (std::set<std::string>{inA.attachments[1].id()}));
}

TEST(VaultItemTypesTests, TypedItemsRoundTripThroughTheDocument) {
    VaultItem item = vaulttest::item(id(1000), Vault::defaultID);
    item.storedType = "password";
    item.fields = {VaultItemField::plain(id(1), "Username", "owner"),
                   VaultItemField::secret(id(2), "Password", item.keychainAccount)};
    item.attachments = {VaultItemAttachment(kHexID, Vault::defaultID, "image/png", "logo.png", 512,
                                            VaultAttachmentRole::image, std::nullopt, at())};
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at());
    document.vaultItems = {item};
    json written = document.toJSON();
    EXPECT_EQ(written["vaultItems"][0]["fields"][0], json({{"id", id(1).toString()},
                                                           {"key", "Username"},
                                                           {"isSecret", false},
                                                           {"text", "owner"}}));
    QuorvaneMetadata read = QuorvaneMetadata::fromJSON(written, at(5));
    // Nothing in this document needs repair, so reading it at a later moment must leave no trace.
    EXPECT_EQ(read, document);

    json badAttachment = written;
    // One unknown role refuses the whole document, even though its items can otherwise be
    // repaired.
    badAttachment["vaultItems"][0]["attachments"][0]["role"] = "poster";
    EXPECT_THROW(QuorvaneMetadata::fromJSON(badAttachment), DecodingError);
}

}  // namespace vault_item_types_tests
}  // namespace quorvane
