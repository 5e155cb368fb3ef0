/*
 * Checks how a vault item, its fields and its deletion reservation are read from JSON and written
 * back. Many tests start from a small valid row, change one thing and look at the decoded item or
 * at the DecodingError. They fix which keys are required, which may be missing or null, and what a
 * missing list of fields is replaced with. The last test sends the same text through the tree
 * parser and the row reader and requires the same item or the same error text from both.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"

namespace quorvane {
namespace vault_item_record_tests {

using nlohmann::json;

const char* kItemID = "A1A1A1A1-0000-4000-8000-000000000001";
const char* kVersion = "B2B2B2B2-0000-4000-8000-000000000002";
const char* kVaultID = "C3C3C3C3-0000-4000-8000-000000000003";

// Holds just the four required keys, so a test adds the optional ones it is about.
json itemRow() {
    return {{"id", kItemID},
            {"label", "Deploy key"},
            {"keychainAccount", "account-1"},
            {"createdAt", "2026-09-10T08:30:00Z"}};
}

json secretField(const char* id, const char* account) {
    json field = {{"id", id}, {"key", "Token"}, {"isSecret", true}};
    if (account != nullptr) {
        field["keychainAccount"] = account;
    }
    return field;
}

TEST(VaultItemRecordTests, ItemsWithoutFieldsGetOneFieldByType) {
    struct Case {
        json type;
        const char* expectedType;
        const char* expectedKey;
    };
    // A null type leaves the key out of the row and gives apiKey. Type text is kept even when it
    // is not a known type, as with hologram, and the field is then called Value. Password with a
    // capital is not the known password type, so it gets Value too.
    const Case cases[] = {
        {nullptr, "apiKey", "API Key"},       {"apiKey", "apiKey", "API Key"},
        {"password", "password", "Password"}, {"secureNote", "secureNote", "Note"},
        {"sshKey", "sshKey", "Private Key"},  {"certificate", "certificate", "Value"},
        {"custom", "custom", "Value"},        {"hologram", "hologram", "Value"},
        {"Password", "Password", "Value"},
    };
    for (const auto& c : cases) {
        json row = itemRow();
        row["credentialVersion"] = kVersion;
        if (!c.type.is_null()) {
            row["type"] = c.type;
        }
        VaultItem item = VaultItem::fromJSON(row);
        SCOPED_TRACE(c.expectedType);
        EXPECT_EQ(item.storedType, c.expectedType);
        ASSERT_EQ(item.fields.size(), 1u);
        // The default field borrows the item's own id, account and version, so the secret kept
        // under the item's account can be reached through a field.
        const json expectedField = {{"id", kItemID},
                                    {"key", c.expectedKey},
                                    {"isSecret", true},
                                    {"keychainAccount", "account-1"},
                                    {"credentialVersion", kVersion}};
        EXPECT_EQ(item.fields[0].toJSON(), expectedField);
        EXPECT_TRUE(item.hasProtectedValue());
        ASSERT_TRUE(item.primaryField().has_value());
        EXPECT_EQ(item.primaryField()->toJSON(), expectedField);
        EXPECT_EQ(item.type(), VaultItemType(c.expectedType));
        // Written back with its type text unchanged and its fields spelled out.
        json written = item.toJSON();
        // Once written with its fields, the item no longer depends on the default when it is read
        // again.
        EXPECT_EQ(written["type"], c.expectedType);
        EXPECT_EQ(written["fields"], json::array({expectedField}));
    }
    // Without a version the default field has none either.
    VaultItem unversioned = VaultItem::fromJSON(itemRow());
    EXPECT_FALSE(unversioned.fields[0].credentialVersion.has_value());
}

TEST(VaultItemRecordTests, DefaultsOfAnOlderItem) {
    json row = itemRow();
    // An empty list is not the same as a missing one: it stays empty and no default field is
    // added. A null folderID reads as no folder.
    row["fields"] = json::array();
    row["folderID"] = nullptr;
    VaultItem item = VaultItem::fromJSON(row);
    EXPECT_TRUE(item.fields.empty());
    EXPECT_FALSE(item.hasProtectedValue());
    EXPECT_EQ(item.vaultID, QuorvaneMetadata::defaultVaultID);
    EXPECT_FALSE(item.folderID.has_value());
    EXPECT_FALSE(item.provider.has_value());

    json written = item.toJSON();
    // The identifier is spelled out so that a change to the constant fails here; rows without a
    // vaultID are read into that vault.
    EXPECT_EQ(written["vaultID"], "5641554C-0001-4000-8000-000000000001");
    EXPECT_EQ(written["attachments"], json::array());
    EXPECT_EQ(written["fields"], json::array());
    // Absent optional values are left out when written, not stored as null.
    for (const char* key : {"provider", "credentialVersion", "folderID"}) {
        EXPECT_FALSE(written.contains(key)) << key;
    }
    EXPECT_EQ(VaultItem::fromJSON(written), item);
}

TEST(VaultItemRecordTests, ProviderTextIsReadStrictly) {
    json row = itemRow();
    row["provider"] = "gitlab";
    EXPECT_EQ(VaultItem::fromJSON(row).provider, Provider::gitlab);
    // The match is exact: case, a trailing space and empty text all matter, and an unknown
    // provider is an error. Item types differ, since unknown type text is kept.
    for (const char* text : {"GitLab", "gitLab", "gitlab ", "openAI", ""}) {
        row["provider"] = text;
        EXPECT_THROW(VaultItem::fromJSON(row), DecodingError) << text;
    }
}

TEST(VaultItemRecordTests, RequiredKeysAndRowShapes) {
    // Each pass starts from a full row, so the error can only come from the one key removed.
    for (const char* key : {"id", "label", "keychainAccount", "createdAt"}) {
        json row = itemRow();
        row.erase(key);
        EXPECT_THROW(VaultItem::fromJSON(row), DecodingError) << key;
    }
    // The default vault fills in for a missing vaultID, not for a malformed one.
    json badVault = itemRow();
    badVault["vaultID"] = "not-a-uuid";
    EXPECT_THROW(VaultItem::fromJSON(badVault), DecodingError);
    json badFields = itemRow();
    badFields["fields"] = json::array({"Token"});
    EXPECT_THROW(VaultItem::fromJSON(badFields), DecodingError);
    json badAttachments = itemRow();
    badAttachments["attachments"] = json::object();
    EXPECT_THROW(VaultItem::fromJSON(badAttachments), DecodingError);
}

TEST(VaultItemRecordTests, PrimaryAndSecretFields) {
    // Has the item's account but is not secret, so it must be passed over as the primary field
    // although it comes first.
    const json plain = {{"id", "F0000000-0000-4000-8000-000000000000"},
                        {"key", "Service"},
                        {"isSecret", false},
                        {"keychainAccount", "account-1"},
                        {"text", "web"}};
    const json other = secretField("F0000000-0000-4000-8000-000000000001", "account-2");
    const json noAccount = secretField("F0000000-0000-4000-8000-000000000002", nullptr);
    const json first = secretField("F0000000-0000-4000-8000-000000000003", "account-1");
    const json second = secretField("F0000000-0000-4000-8000-000000000004", "account-1");
    // Fields count as secret unless they say otherwise.
    json implicit = {{"id", "F0000000-0000-4000-8000-000000000005"},
                     {"keychainAccount", "account-3"}};
    auto typed = [](std::initializer_list<json> rows) {
        std::vector<VaultItemField> fields;
        for (const auto& row : rows) {
            fields.push_back(VaultItemField::fromJSON(row));
        }
        return fields;
    };

    VaultItem item(*UUID::parse(kItemID), "Key", Provider::github, "account-1", std::nullopt,
                   *UUID::parse(kVaultID), std::nullopt, "custom",
                   typed({plain, other, noAccount, first, second, implicit}), {}, Date{});
    // The primary field is the first secret field whose account equals the item's, account-1.
    // `plain` is not secret, `other` has account-2, `noAccount` has none, and `first` comes before
    // `second`.
    EXPECT_EQ(item.primaryField(), VaultItemField::fromJSON(first));
    // A secret field without an account is left out, so `noAccount` is missing here.
    EXPECT_EQ(item.secretFields(), typed({other, first, second, implicit}));
    EXPECT_TRUE(item.hasProtectedValue());

    VaultItem foreign = item;
    // `other` is a secret with its own account, but without a secret field on account-1 the item
    // has no primary field and reports no protected value.
    foreign.fields = typed({plain, other});
    EXPECT_FALSE(foreign.primaryField().has_value());
    EXPECT_FALSE(foreign.hasProtectedValue());
}

TEST(VaultItemRecordTests, ConstructionWithoutFieldsAddsTheDefaultField) {
    // Passing no list asks for the default field, named after the type; the empty vector further
    // down is taken as given.
    VaultItem item(*UUID::parse(kItemID), "Key", std::nullopt, "account-1", *UUID::parse(kVersion),
                   *UUID::parse(kVaultID), std::nullopt, "sshKey", std::nullopt, {}, Date{});
    ASSERT_EQ(item.fields.size(), 1u);
    EXPECT_EQ(item.fields[0].key, "Private Key");
    VaultItem empty(*UUID::parse(kItemID), "Key", std::nullopt, "account-1", std::nullopt,
                    *UUID::parse(kVaultID), std::nullopt, "sshKey", std::vector<VaultItemField>{},
                    {}, Date{});
    EXPECT_TRUE(empty.fields.empty());
}

TEST(VaultItemRecordTests, DeletionReservationRoundTrip) {
    json row = {{"id", "D4D4D4D4-0000-4000-8000-000000000004"},
                {"vaultItemID", kItemID},
                {"keychainAccount", "account-1"},
                {"reservedAt", "2026-09-10T08:30:00Z"}};
    auto reservation = VaultItemDeletionReservation::fromJSON(row);
    EXPECT_FALSE(reservation.credentialVersion.has_value());
    // An absent version is not written as null, so the row comes back exactly as it was.
    EXPECT_EQ(reservation.toJSON(), row);
    row["credentialVersion"] = kVersion;
    EXPECT_EQ(VaultItemDeletionReservation::fromJSON(row).toJSON(), row);

    auto later = reservation;
    later.reservedAt += std::chrono::seconds(1);
    EXPECT_NE(later, reservation);
    for (const char* key : {"id", "vaultItemID", "keychainAccount", "reservedAt"}) {
        json missing = row;
        missing.erase(key);
        EXPECT_THROW(VaultItemDeletionReservation::fromJSON(missing), DecodingError) << key;
    }
}

// A row read by the row reader decodes to the same item as its nlohmann tree, or fails with
// the same error: every field's key present, null, missing, repeated or of the wrong kind.
TEST(VaultItemRecordTests, ARowReadByTheRowReaderDecodesAsItsTree) {
    const std::string field0 =
        R"({"id":"0000000C-F1C5-4000-8000-000000000000","isSecret":false,"key":" Service ","text":"GitHub"})";
    const std::string field1 =
        R"({"credentialVersion":"00000004-F1C5-4000-8000-000000000000","id":"0000000C-F1C5-4000-8000-000000000001","isSecret":true,"key":"API Key","keychainAccount":"item.3"})";
    const std::string attachment =
        R"({"addedAt":"2026-09-10T08:30:00Z","byteCount":12,"fileName":"a.pem","id":"0123456789ABCDEF0123456789ABCDEF","mediaType":"application/x-pem-file","role":"certificate","vaultID":"C3C3C3C3-0000-4000-8000-000000000003"})";
    // There are no braces here, so a row can append further keys. A key already in this text, such
    // as label, is then repeated, and both readers must settle the repeat the same way.
    const std::string base =
        R"("createdAt":"2026-11-29T03:35:22Z","credentialVersion":"00000004-F1C5-4000-8000-000000000000","folderID":"00000002-F1C5-4000-8000-000000000006","id":"00000003-F1C5-4000-8000-000000000000","keychainAccount":"item.3","label":"GitHub deploy token","provider":"github","type":"apiKey","vaultID":"00000001-F1C5-4000-8000-000000000001")";
    const auto row = [&](const std::string& rest) { return "{" + base + rest + "}"; };
    const std::string rows[] = {
        row(R"(,"attachments":[],"fields":[)" + field0 + "," + field1 + "]"),
        row(R"(,"attachments":[)" + attachment + R"(],"fields":[)" + field1 + "]"),
        row(""),
        row(R"(,"fields":null,"attachments":null,"provider":null,"folderID":null,"type":null)"),
        row(R"(,"label":"Second label","label":"Last label","vaultID":null)"),
        row(R"(,"extra":{"nested":[1,-2,{"x":null}]},"fields":[])"),
        R"({"id":"00000003-F1C5-4000-8000-000000000000","label":"x","keychainAccount":"a","createdAt":"2026-09-10T08:30:00Z"})",
        R"({"id":null,"label":"x","keychainAccount":"a","createdAt":"2026-09-10T08:30:00Z"})",
        R"({"label":"x","keychainAccount":"a","createdAt":"2026-09-10T08:30:00Z"})",
        row(R"(,"label":5)"),
        row(R"(,"createdAt":"yesterday")"),
        row(R"(,"provider":"GitHub")"),
        row(R"(,"provider":7)"),
        row(R"(,"folderID":"not-an-id")"),
        row(R"(,"type":true)"),
        row(R"(,"fields":{})"),
        row(R"(,"fields":[7])"),
        row(R"(,"fields":[null])"),
        row(R"(,"fields":[)" + field0 + R"(,{"id":"bad"}])"),
        row(R"(,"fields":[{"id":"0000000C-F1C5-4000-8000-000000000002","isSecret":"yes"}])"),
        row(R"(,"fields":[{"id":"0000000C-F1C5-4000-8000-000000000002","isSecret":null,"key":null,"keychainAccount":null}])"),
        row(R"(,"fields":[{"id":"0000000C-F1C5-4000-8000-000000000002","key":4}])"),
        row(R"(,"fields":[{"id":"0000000C-F1C5-4000-8000-000000000002","isSecret":true,"isSecret":false,"text":"t"}])"),
        row(R"(,"attachments":{})"),
        row(R"(,"attachments":[{"id":"x"}])"),
        "[]",
        "\"an item\"",
    };
    using Read = std::variant<VaultItem, std::string>;
    // Folds the outcome into one value, so that success and failure can be compared. Only
    // DecodingError becomes text; another exception fails the test.
    const auto decoded = [](const auto& value) -> Read {
        try {
            return VaultItem::fromJSON(value);
        } catch (const DecodingError& error) {
            return std::string(error.what());
        }
    };
    // One reader serves all the rows, so anything a row left behind in it could show up in the
    // next. Each value is decoded before the following read.
    platform::QuickJSONReader reader;
    for (const std::string& text : rows) {
        SCOPED_TRACE(text);
        const std::optional<json> tree = platform::parseJSON(text);
        ASSERT_TRUE(tree);
        const auto quick = reader.read(text, /*followedByRoom=*/false);
        ASSERT_TRUE(quick) << "read by the row reader";
        const Read expected = decoded(*tree);
        const Read actual = decoded(*quick);
        // Variants are equal only when they hold the same alternative, so an item on one side and
        // an error on the other is a mismatch.
        EXPECT_EQ(actual, expected);
        if (const auto* error = std::get_if<std::string>(&actual)) {
            EXPECT_EQ(*error, std::get<std::string>(expected));
        }
    }
}

}  // namespace vault_item_record_tests
}  // namespace quorvane
