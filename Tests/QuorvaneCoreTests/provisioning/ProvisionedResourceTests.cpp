/*
 * Checks the record kept for a token created at a provider, from the creation result to the stamps
 * written when it is revoked. A row stores no state of its own: isLive and hasUnsweptValue are
 * worked out from optional time stamps, which the stamp helpers set on the row they find by id in
 * the document. Other tests cover the JSON forms, the deletion of an item's protected values, and
 * the summary built from a row, a binding and a vault item.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisionedResource.hpp"
#include "QuorvaneCoreTests/provisioning/ProvisioningFixtures.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace provisioned_resource_tests {

using nlohmann::json;
using provisioningtest::at;
using provisioningtest::fixedID;
using provisioningtest::kNow;
using provisioningtest::ProvisioningDocument;

// A distinctive text, so that finding it in some output means a leak and not a chance match.
const std::string kTokenValue = "cf-secret-token-value-never-shown";

CreatedProviderResource createdToken(std::optional<Date> expiresAt) {
    return {ProviderResourceKind::cloudflareAPIToken,
            "0123456789abcdef0123456789abcdef",
            "Quorvane: Shop DNS",
            "active",
            expiresAt,
            VaultSecret(platform::asBytes(kTokenValue))};
}

TEST(ProvisionedResourceTests, CreatedResourceNeverShowsItsValue) {
    CreatedProviderResource created = createdToken(std::nullopt);
    const std::string expected =
        "CreatedProviderResource(0123456789abcdef0123456789abcdef, value: redacted)";
    EXPECT_EQ(created.description(), expected);
    EXPECT_EQ(created.debugDescription(), expected);
    std::ostringstream printed;
    printed << created;
    EXPECT_EQ(printed.str(), expected);
    EXPECT_EQ(printed.str().find(kTokenValue), std::string::npos);
    for (const auto& [key, value] : created.receiptFields()) {
        EXPECT_EQ(value.find(kTokenValue), std::string::npos) << key;
    }
}

TEST(ProvisionedResourceTests, ReceiptFields) {
    EXPECT_EQ(createdToken(std::nullopt).receiptFields(),
              (std::map<std::string, std::string>{
                  {"provider", "cloudflare"},
                  {"resource_kind", "cloudflare.api_token"},
                  {"resource_id", "0123456789abcdef0123456789abcdef"},
                  {"resource_name", "Quorvane: Shop DNS"},
                  {"status", "active"},
                  {"value_returned_to_mcp", "false"},
                  {"value_stored", "keychain"},
              }));
    auto withExpiry = createdToken(platform::parseISO8601("2026-03-01T00:00:00Z")).receiptFields();
    // Without an expiry there are seven entries, and expires_on is the eighth. The size is checked
    // before the lookup below, because operator[] on a map would add a missing key and so hide its
    // absence from the count.
    EXPECT_EQ(withExpiry.size(), 8u);
    EXPECT_EQ(withExpiry["expires_on"], "2026-03-01T00:00:00Z");
}

// Builds a new document on each call from the same inputs, so two calls give equal rows. The
// strict reading test relies on that when it compares a row it has read with a second sample. No
// vault item or connection is added for the two ids.
ProvisionedResource sampleRow() {
    ProvisioningDocument records;
    return records.addProvisioned(1, fixedID(0x10, 1), fixedID(0x20, 1));
}

TEST(ProvisionedResourceTests, RowJSONLeavesOutAbsentStamps) {
    ProvisionedResource row = sampleRow();
    json written = row.toJSON();
    std::set<std::string> keys;
    for (const auto& [key, value] : written.items()) {
        keys.insert(key);
    }
    EXPECT_EQ(keys,
              (std::set<std::string>{"id", "provider", "kind", "providerResourceID", "vaultItemID",
                                     "connectionID", "projectID", "environmentID", "bindingID",
                                     "capability", "templateID", "createdAt"}));
    EXPECT_EQ(written["provider"], "cloudflare");
    EXPECT_EQ(written["kind"], "cloudflare.api_token");
    EXPECT_EQ(written["capability"], "cloudflare.dns.edit");
    ProvisionedResource read = ProvisionedResource::fromJSON(written);
    EXPECT_EQ(read, row);
    EXPECT_TRUE(read.isLive());
    EXPECT_FALSE(read.hasUnsweptValue());
    EXPECT_EQ(read.toJSON(), written);

    // Three different times, so a stamp read into the wrong field would make the rows unequal. The
    // value at(1) is one second after the Unix epoch, hence the 00:00:01 checked below.
    row.expiresAt = at(1);
    row.revokedAt = at(2);
    row.valueSweptAt = at(3);
    written = row.toJSON();
    EXPECT_EQ(written["expiresAt"], "1970-01-01T00:00:01Z");
    EXPECT_EQ(ProvisionedResource::fromJSON(written), row);
}

TEST(ProvisionedResourceTests, RowReadingIsStrict) {
    json written = sampleRow().toJSON();
    for (const char* key :
         {"id", "provider", "kind", "providerResourceID", "vaultItemID", "connectionID",
          "projectID", "environmentID", "bindingID", "capability", "templateID", "createdAt"}) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(ProvisionedResource::fromJSON(missing), DecodingError) << key;
    }
    // Each value is present but unreadable: a kind without its provider prefix, a shortened
    // capability, a provider in the wrong case, a stamp that is no date, and a number where a date
    // string belongs. An optional stamp such as revokedAt may be missing but not malformed.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, json>>{{"kind", "api_token"},
                                                   {"capability", "cloudflare.dns"},
                                                   {"provider", "Cloudflare"},
                                                   {"revokedAt", "yesterday"},
                                                   {"createdAt", 5}}) {
        json wrong = written;
        wrong[key] = value;
        EXPECT_THROW(ProvisionedResource::fromJSON(wrong), DecodingError) << key;
    }
    // One bad row makes the whole document unreadable.
    json document = {{"provisionedResources", json::array({written, json{{"id", "x"}}})}};
    EXPECT_THROW(QuorvaneMetadata::fromJSON(document), DecodingError);
    // With the bad row gone the same document reads, so the refusal above came from that row and
    // not from keys the document leaves out.
    document["provisionedResources"] = json::array({written});
    EXPECT_EQ(QuorvaneMetadata::fromJSON(document).provisionedResources,
              std::vector<ProvisionedResource>{sampleRow()});
}

TEST(ProvisionedResourceTests, StatesFromStamps) {
    struct Case {
        std::optional<Date> revokedAt;
        std::optional<Date> revocationFailedAt;
        std::optional<Date> valueSweptAt;
        bool isLive;
        bool hasUnsweptValue;
    };
    // A row is live until revokedAt is set, and a failed attempt alone leaves it live. Its value
    // counts as unswept when revokedAt is set and valueSweptAt is not, as in the last case, where
    // the token is revoked at 6 and no sweep is stamped.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, true, false},
        {std::nullopt, at(5), std::nullopt, true, false},
        {at(6), std::nullopt, at(6), false, false},
        {at(6), std::nullopt, std::nullopt, false, true},
    };
    for (const auto& testCase : cases) {
        ProvisionedResource row = sampleRow();
        row.revokedAt = testCase.revokedAt;
        row.revocationFailedAt = testCase.revocationFailedAt;
        row.valueSweptAt = testCase.valueSweptAt;
        EXPECT_EQ(row.isLive(), testCase.isLive);
        EXPECT_EQ(row.hasUnsweptValue(), testCase.hasUnsweptValue);
    }
    ProvisionedResource expired = sampleRow();
    // An expiry one day before kNow does not end the live state, which depends on the revocation
    // stamp and not on this date.
    expired.expiresAt = kNow - std::chrono::hours(24);
    EXPECT_TRUE(expired.isLive());
}

TEST(ProvisionedResourceTests, RevocationStamps) {
    ProvisioningDocument records;
    UUID itemID = records.addItem(1, "Shop DNS token");
    UUID rowID = records.addProvisioned(1, itemID, fixedID(0x20, 1)).id;
    // Looks the row up again on each use, so the checks read the document as the latest stamp call
    // left it.
    auto row = [&]() -> const ProvisionedResource& {
        return records.document.provisionedResources[0];
    };

    EXPECT_TRUE(
        ProvisionedResourceStamps::recordUnconfirmedRevocation(rowID, records.document, at(100)));
    EXPECT_EQ(row().revocationFailedAt, at(100));
    EXPECT_TRUE(row().isLive());
    // A further unconfirmed attempt moves the stamp.
    ProvisionedResourceStamps::recordUnconfirmedRevocation(rowID, records.document, at(200));
    EXPECT_EQ(row().revocationFailedAt, at(200));

    // A deletion failed while the item is still there: revoked, value kept.
    EXPECT_TRUE(ProvisionedResourceStamps::recordConfirmedRevocation(rowID, false, records.document,
                                                                     at(300)));
    // Passing false with the item still in the document sets revokedAt and leaves valueSweptAt
    // empty. The earlier failure stamp is cleared, so the row does not show a confirmed and an
    // unconfirmed revocation together.
    EXPECT_EQ(row().revokedAt, at(300));
    EXPECT_FALSE(row().revocationFailedAt.has_value());
    EXPECT_FALSE(row().valueSweptAt.has_value());
    EXPECT_TRUE(row().hasUnsweptValue());

    // An unknown id changes nothing.
    QuorvaneMetadata before = records.document;
    // Both helpers return false for an id that has no row. The whole document is compared
    // afterwards, to show that no other row was stamped in its place.
    EXPECT_FALSE(ProvisionedResourceStamps::recordUnconfirmedRevocation(fixedID(0x99),
                                                                        records.document, at(1)));
    EXPECT_FALSE(ProvisionedResourceStamps::recordConfirmedRevocation(fixedID(0x99), true,
                                                                      records.document, at(1)));
    EXPECT_EQ(records.document, before);
}

TEST(ProvisionedResourceTests, ConfirmedRevocationSweepsWhenTheItemIsGone) {
    ProvisioningDocument records;
    // The row names a vault item that the document does not hold. The flag passed below is false,
    // yet the value is stamped as swept at the same time, 400, because no item is left to sweep.
    UUID rowID = records.addProvisioned(1, fixedID(0x10, 0x77), fixedID(0x20, 1)).id;
    ProvisionedResourceStamps::recordConfirmedRevocation(rowID, false, records.document, at(400));
    const auto& row = records.document.provisionedResources[0];
    EXPECT_EQ(row.revokedAt, at(400));
    EXPECT_EQ(row.valueSweptAt, at(400));
    EXPECT_FALSE(row.hasUnsweptValue());

    // The other way round: the item is still in the document, but true is passed, and that alone
    // gets the row stamped as swept.
    ProvisioningDocument clean;
    UUID itemID = clean.addItem(1, "token");
    UUID cleanID = clean.addProvisioned(1, itemID, fixedID(0x20, 1)).id;
    ProvisionedResourceStamps::recordConfirmedRevocation(cleanID, true, clean.document, at(500));
    EXPECT_EQ(clean.document.provisionedResources[0].valueSweptAt, at(500));
}

TEST(ProvisionedResourceTests, ProtectedValuesAreAllAttemptedInOrder) {
    // The account "own" occurs twice, for the item itself and in its Token field, and must be
    // attempted once. The plain field holds no protected value, so its text must not reach the
    // callback.
    VaultItem item(fixedID(0x10, 1), "token", Provider::cloudflare, "own", std::nullopt,
                   QuorvaneMetadata::defaultVaultID, std::nullopt, "custom",
                   std::vector<VaultItemField>{
                       VaultItemField::secret(fixedID(0x70, 1), "Token", "own"),
                       VaultItemField::plain(fixedID(0x70, 2), "Note", "plain text"),
                       VaultItemField::secret(fixedID(0x70, 3), "Second", "second"),
                       VaultItemField::secret(fixedID(0x70, 4), "Third", "third"),
                   },
                   {}, kNow);
    std::vector<std::string> attempted;
    auto failure =
        ProvisionedResourceStamps::deleteProtectedValues(item, [&](const std::string& account) {
            // Recorded before the throw, so that refused accounts show up in the list too. Two
            // accounts are refused: the first refusal must not stop the next deletion, and it is
            // the one handed back.
            attempted.push_back(account);
            if (account != "own") {
                throw QuorvaneError::storage("Keychain refused " + account + ".");
            }
        });
    EXPECT_EQ(attempted, (std::vector<std::string>{"own", "second", "third"}));
    // Stops the test if no failure came back, since rethrowing an empty exception pointer is
    // undefined behaviour.
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.errorDescription(), "Keychain refused second.");
    }
    EXPECT_FALSE(ProvisionedResourceStamps::deleteProtectedValues(item, [](const std::string&) {}));
}

TEST(ProvisionedResourceTests, SummaryCarriesIdentifiersOnly) {
    ProvisioningDocument records;
    UUID itemID = records.addItem(1, "Shop DNS");
    UUID connectionID = records.addConnection(1);
    UUID bindingID =
        records.addBinding(1, connectionID,
                           {Operation::cloudflareVerifyToken, Operation::cloudflareDNSRecordList,
                            Operation::cloudflareDNSRecordCreate});
    const ProvisionedResource& row = records.addProvisioned(1, itemID, connectionID);
    // The label comes from the vault item and the operations from the binding, so a caller has to
    // pass the records that belong to this row.
    auto summary =
        ProviderResourceSummary::of(row, records.document.bindings[0], records.item(itemID));
    EXPECT_EQ(summary.provisionedResourceID, row.id);
    EXPECT_EQ(summary.vaultItemID, itemID);
    EXPECT_EQ(summary.bindingID, bindingID);
    EXPECT_EQ(summary.label, "Shop DNS");
    // Wire names come in alphabetical order: the binding was given verify, list and create, and
    // the summary lists create, list, verify.
    EXPECT_EQ(summary.operations,
              (std::vector<std::string>{"cloudflare.dns_record.create",
                                        "cloudflare.dns_record.list", "cloudflare.verify_token"}));

    json written = summary.toJSON();
    std::set<std::string> keys;
    for (const auto& [key, value] : written.items()) {
        keys.insert(key);
    }
    // The set is exact, so a key added to the summary fails here until someone has decided that it
    // may be shown.
    EXPECT_EQ(keys,
              (std::set<std::string>{"provisionedResourceID", "vaultItemID", "bindingID",
                                     "connectionID", "projectID", "environmentID",
                                     "providerResourceID", "label", "capability", "operations"}));
    EXPECT_EQ(ProviderResourceSummary::fromJSON(written), summary);
    for (const std::string& key : keys) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(ProviderResourceSummary::fromJSON(missing), DecodingError) << key;
    }
}

}  // namespace provisioned_resource_tests
}  // namespace quorvane
