/*
 * Checks what a person is shown before a provider token is revoked, and the digest that identifies
 * the request. A shared fixture builds a small document with a connection, a token item and a
 * provisioned row, and derives disclosures from them. Two tests then edit that document and ask
 * for a disclosure again, to see what follows the change and what holds still. The last test
 * covers the JSON forms of the disclosure and of the revocation result.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCoreTests/provisioning/ProvisioningFixtures.hpp"

namespace quorvane {
namespace provider_resource_revocation_tests {

using nlohmann::json;
using provisioningtest::fixedID;
using provisioningtest::ProvisioningDocument;

// Members are initialised in the order they are declared, so records must stay first and row last:
// both ids come out of records, and row is built from them. The row is a copy, so later edits to
// the document leave it as it was.
struct RevocationFixture {
    ProvisioningDocument records;
    UUID connectionID = records.addConnection(1);
    UUID tokenItemID = records.addItem(1, "Shop DNS token");
    ProvisionedResource row = records.addProvisioned(1, tokenItemID, connectionID);

    // Follows the connection to its vault item on each call, so a test can erase or edit items in
    // between without holding a stale reference.
    const VaultItem& managingItem() {
        return records.item(records.connection(connectionID).vaultItemID);
    }
    // Dereferences the optional without a check, so call it just while the document still holds
    // what describing needs. A test that removes an environment has to call describing directly.
    ProviderResourceRevocationDisclosure disclosure() {
        return *ProviderResourceRevocationDisclosure::describing(row, records.document,
                                                                 managingItem());
    }
};

TEST(ProviderResourceRevocationTests, EffectSentenceIsExact) {
    const std::string_view sentence = ProviderResourceRevocationDisclosure::effectSentence;
    EXPECT_EQ(sentence,
              "Quorvane asks Cloudflare to revoke this token first. If Cloudflare confirms, "
              "anything still using it stops working and the protected value is deleted from "
              "this computer; the value-free record is kept, marked revoked, for audit. If Cloudflare "
              "does not confirm, nothing is deleted here and the token may still be live.");
    EXPECT_EQ(sentence.size(), 316u);
    EXPECT_EQ(sentence.back(), '.');

    std::string reason =
        ProviderResourceRevocationDisclosure::approvalReason("Cloudflare verified this token.");
    // Searching backwards from position 0 can match just at the start, so a result of 0 means the
    // reason opens with the sentence and one space.
    EXPECT_EQ(reason.rfind(std::string(sentence) + " ", 0), 0u);
    EXPECT_EQ(reason, std::string(sentence) + " Cloudflare verified this token.");
}

TEST(ProviderResourceRevocationTests, DigestFieldsInOrder) {
    RevocationFixture fixture;
    auto fields =
        ProviderResourceRevocationDisclosure::digestFields(fixture.row, fixture.managingItem());
    // Order counts, since the comparison fails if two entries swap places. The literal "none"
    // fills a position of its own, so the project id stays seventh and the environment id eighth.
    const std::vector<std::string> expected = {
        "quorvane.resource.revoke.digest",      fixture.row.id.toString(),
        fixture.row.providerResourceID,         fixture.connectionID.toString(),
        fixture.managingItem().keychainAccount, "none",
        fixture.records.projectID.toString(),   fixture.records.environmentID.toString(),
    };
    EXPECT_EQ(fields, expected);
    // The disclosure's digest is taken over exactly these eight strings, so the token's label and
    // the effect text play no part in it.
    EXPECT_EQ(fixture.disclosure().requestDigest, CanonicalDigest::hex(expected));
}

TEST(ProviderResourceRevocationTests, DigestIgnoresTheTokenItemButNotTheManagingCredential) {
    RevocationFixture fixture;
    std::string before = fixture.disclosure().requestDigest;
    EXPECT_EQ(fixture.disclosure().requestDigest, before);

    fixture.records.item(fixture.tokenItemID).label = "Renamed";
    EXPECT_EQ(fixture.disclosure().requestDigest, before);
    EXPECT_EQ(fixture.disclosure().vaultLabel, "Renamed");

    // The token's item deleted: the vault line says so and the digest is unchanged.
    auto& items = fixture.records.document.vaultItems;
    std::erase_if(items, [&](const VaultItem& item) { return item.id == fixture.tokenItemID; });
    auto withoutItem = fixture.disclosure();
    EXPECT_EQ(withoutItem.vaultLabel, "(removed vault item)");
    EXPECT_EQ(withoutItem.requestDigest, before);

    // Replacing the managing credential changes it.
    fixture.records.item(fixture.records.connection(fixture.connectionID).vaultItemID)
        .credentialVersion = fixedID(0xCC);
    std::string newVersion = fixture.disclosure().requestDigest;
    EXPECT_NE(newVersion, before);
    // The result is compared with newVersion and not with before, so the account change is shown
    // to count by itself and not through the version set above.
    fixture.records.item(fixture.records.connection(fixture.connectionID).vaultItemID)
        .keychainAccount = "account-replaced";
    EXPECT_NE(fixture.disclosure().requestDigest, newVersion);
}

TEST(ProviderResourceRevocationTests, DisclosureNeedsItsProjectAndEnvironment) {
    RevocationFixture fixture;
    auto disclosure = fixture.disclosure();
    EXPECT_EQ(disclosure.provider, "Cloudflare");
    EXPECT_EQ(disclosure.resourceKind, "API token");
    EXPECT_EQ(disclosure.providerResourceID, fixture.row.providerResourceID);
    EXPECT_EQ(disclosure.vaultLabel, "Shop DNS token");
    EXPECT_EQ(disclosure.project, "Shop");
    EXPECT_EQ(disclosure.environment, "production");

    fixture.records.document.environments.clear();
    EXPECT_FALSE(ProviderResourceRevocationDisclosure::describing(
                     fixture.row, fixture.records.document, fixture.managingItem())
                     .has_value());
}

TEST(ProviderResourceRevocationTests, PromptText) {
    RevocationFixture fixture;
    auto disclosure = fixture.disclosure();
    EXPECT_EQ(disclosure.promptTitle(), "Revoke this Cloudflare API token?");
    std::string reason = ProviderResourceRevocationDisclosure::approvalReason("Evidence.");
    std::string body = disclosure.promptBody("Agent: Claude (paired)", "Cloudflare main", reason);
    // The effect sentence appears twice in the body: once as its own paragraph and again at the
    // start of the reason, because approvalReason puts it there.
    EXPECT_EQ(body,
              "Agent: Claude (paired)"
              "\nProvider: Cloudflare \u00B7 Cloudflare main"
              "\nRevokes: API token " +
                  fixture.row.providerResourceID +
                  "\nVault item: Shop DNS token"
                  "\nProject / environment: Shop / production"
                  "\n\n" +
                  std::string(ProviderResourceRevocationDisclosure::effectSentence) + "\n\n" +
                  reason + "\n\nRequest digest: " + disclosure.requestDigest.substr(0, 16) +
                  "\u2026");
    // The ellipsis is one character but three bytes in UTF-8, so the last line has 16 bytes of
    // prefix, 16 digest characters and 3 more, 35 in all.
    std::string last = body.substr(body.rfind('\n') + 1);
    EXPECT_EQ(last.size(), std::string("Request digest: ").size() + 16 + 3);
}

TEST(ProviderResourceRevocationTests, RecordsJSON) {
    RevocationFixture fixture;
    auto disclosure = fixture.disclosure();
    json written = disclosure.toJSON();
    std::set<std::string> keys;
    for (const auto& [key, value] : written.items()) {
        keys.insert(key);
    }
    EXPECT_EQ(keys,
              (std::set<std::string>{"provider", "resourceKind", "providerResourceID", "vaultLabel",
                                     "project", "environment", "requestDigest"}));
    EXPECT_EQ(ProviderResourceRevocationDisclosure::fromJSON(written), disclosure);
    // Each round removes one key from a fresh copy, so a refusal can be put down to that key
    // alone.
    for (const std::string& key : keys) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(ProviderResourceRevocationDisclosure::fromJSON(missing), DecodingError) << key;
    }

    ProviderResourceRevocation revoked{"0123456789abcdef0123456789abcdef", true};
    EXPECT_EQ(revoked.toJSON(), (json{{"providerResourceID", "0123456789abcdef0123456789abcdef"},
                                      {"revoked", true}}));
    EXPECT_EQ(ProviderResourceRevocation::fromJSON(revoked.toJSON()), revoked);
    // A false flag is a valid answer and must be read back as false. A missing flag is refused
    // below, so an incomplete answer can't pass for an unconfirmed revocation.
    auto unconfirmed = ProviderResourceRevocation::fromJSON(
        json{{"providerResourceID", "abc"}, {"revoked", false}});
    EXPECT_FALSE(unconfirmed.revoked);
    EXPECT_THROW(ProviderResourceRevocation::fromJSON(json{{"providerResourceID", "abc"}}),
                 DecodingError);
    EXPECT_THROW(ProviderResourceRevocation::fromJSON(json{{"revoked", true}}), DecodingError);
}

}  // namespace provider_resource_revocation_tests
}  // namespace quorvane
