/*
 * Checks the steps that lead to a new scoped token: cleaning the owner's label, deriving the name
 * given to the provider, hashing the request, and composing the sheet that is approved. The label
 * goes through validated before it is hashed, while providerTokenName filters by stricter rules of
 * its own. CreationFixture supplies a stored connection, its vault item and a matching request,
 * and tests alter those records in place to see which changes reach the digest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/provisioning/ScopedTokenCreation.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCoreTests/provisioning/ProvisioningFixtures.hpp"

namespace quorvane {
namespace scoped_token_creation_tests {

using nlohmann::json;
using provisioningtest::at;
using provisioningtest::kNow;
using provisioningtest::ProvisioningDocument;

const std::string kRequired = "A label is required for the new vault item.";
const std::string kTooLong = "That label is too long; use at most 80 characters.";
const std::string kControl = "A label cannot contain control characters or line breaks.";

// Folds both outcomes into one string so that a table can hold them. The "ok:" prefix keeps an
// accepted label from being mistaken for an error message.
std::string labelOutcome(std::string_view label) {
    try {
        return "ok:" + ProvisionedResourceLabel::validated(label);
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
        return error.errorDescription();
    }
}

// The count is in pieces, not bytes: 27 euro signs make a string of 81 bytes.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

TEST(ScopedTokenCreationTests, LabelRulesByTable) {
    // The rows fix the order of the checks: trim, then empty, then length, then forbidden
    // characters. Trimming first is why 80 letters with spaces around them pass, and why line
    // breaks alone count as missing and not as control characters. Inner spaces are kept as typed.
    // The invisible joiner and zero-width space are refused along with real control characters, as
    // is a byte sequence that is not valid UTF-8.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", kRequired},
        {"    ", kRequired},
        {"\n\r\n", kRequired},
        {"\u2028\u00A0\t", kRequired},
        {"  Shop DNS token \n", "ok:Shop DNS token"},
        {"\tShop  DNS\t", "ok:Shop  DNS"},
        {repeated("a", 80), "ok:" + repeated("a", 80)},
        {"  " + repeated("a", 80) + "  ", "ok:" + repeated("a", 80)},
        {repeated("a", 81), kTooLong},
        // 27 three-byte characters are 81 bytes.
        {repeated("\u20AC", 27), kTooLong},
        {repeated("\u20AC", 26), "ok:" + repeated("\u20AC", 26)},
        {"Shop\tDNS", kControl},
        {"Shop\nDNS", kControl},
        {"Shop\u2028DNS", kControl},
        {"Shop\u0085DNS", kControl},
        {"family \U0001F468\u200D\U0001F469", kControl},
        {"a\u200Bb", kControl},
        // Too long is checked before the control characters.
        {repeated("a", 81) + "\tb", kTooLong},
        {"bad \xC3\x28 bytes", kControl},
    };
    for (const auto& [label, expected] : cases) {
        EXPECT_EQ(labelOutcome(label), expected) << label;
    }
}

TEST(ScopedTokenCreationTests, ProviderTokenNames) {
    // Unlike label validation, this never refuses: characters outside the permitted set are
    // dropped and the rest is trimmed. Dropping leaves the surrounding spaces, so "(prod) / DNS"
    // becomes "prod  DNS" with two. If nothing remains, the word token is used. Accented letters
    // survive in the form given, whether composed or not.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Shop DNS", "Quorvane: Shop DNS"},
        {"(!) #/: \U0001F680\u2728", "Quorvane: token"},
        {"", "Quorvane: token"},
        {"Caf\u00E9 (prod) / DNS: #1 \U0001F680 a-b.c_d  e",
         "Quorvane: Caf\u00E9 prod  DNS 1  a-b.c_d  e"},
        {"  \u00A0inner\ttab\u00A0 ", "Quorvane: innertab"},
        {"e\u0301t\u00E9", "Quorvane: e\u0301t\u00E9"},
    };
    for (const auto& [label, expected] : cases) {
        EXPECT_EQ(ProvisionedResourceLabel::providerTokenName(label), expected) << label;
    }
    // Ninety user-perceived characters are kept, counting a letter with its combining mark
    // as one.
    std::string long_ = repeated("e\u0301", 95);
    EXPECT_EQ(ProvisionedResourceLabel::providerTokenName(long_),
              "Quorvane: " + repeated("e\u0301", 90));
    EXPECT_EQ(ProvisionedResourceLabel::providerTokenName(repeated("x", 100)),
              "Quorvane: " + repeated("x", 90));
}

// Members are initialised in the order they are declared, and that order is needed here: the
// connection must be added to the records before its id can go into the request. The request's own
// label has spaces around it, but the digest helpers take the label as a separate argument.
struct CreationFixture {
    ProvisioningDocument records;
    UUID connectionID = records.addConnection(1);
    ProviderResourceCreationRequest request{
        records.projectID,
        records.environmentID,
        connectionID,
        ProvisioningCapability::cloudflareDNSEdit,
        {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"},
        "  Shop DNS  "};

    // Both accessors look the record up again on each call, so a change made through records is
    // seen by the next digest.
    const Connection& connection() { return records.connection(connectionID); }
    const VaultItem& item() { return records.item(connection().vaultItemID); }

    // Follows the full path, with label and target validated before hashing, so tests can pass a
    // raw label and see the effect of the cleaning.
    std::string digest(std::string_view rawLabel) {
        return ProviderResourceCreationDisclosure::requestDigestOf(
            request, ProvisionedResourceLabel::validated(rawLabel),
            request.capability.policyTemplate(),
            request.target.validated(request.capability.policyTemplate()), connection(), item());
    }
};

TEST(ScopedTokenCreationTests, DigestFieldsInOrder) {
    CreationFixture fixture;
    // The version and principal are set so that their places in the list hold real values; the
    // test after this one covers the placeholders.
    fixture.records.item(fixture.connection().vaultItemID).credentialVersion =
        provisioningtest::fixedID(0xAA);
    fixture.records.connection(fixture.connectionID).verification->principalID = "user-7";
    const auto& policy = fixture.request.capability.policyTemplate();
    auto fields = ProviderResourceCreationDisclosure::digestFields(
        fixture.request, "Shop DNS", policy, fixture.request.target, fixture.connection(),
        fixture.item());
    // Position carries the meaning, since the list has no section names: credential at 4 to 6,
    // verification at 7 to 9, then capability, policy template, target and label. Moving an entry
    // changes the hash of an otherwise identical request.
    const std::vector<std::string> expected = {
        "quorvane.resource.create.digest",
        fixture.records.projectID.toString(),
        fixture.records.environmentID.toString(),
        fixture.connectionID.toString(),
        fixture.item().id.toString(),
        fixture.item().keychainAccount,
        provisioningtest::fixedID(0xAA).toString(),
        "cloudflare.verify.v1",
        "1779999940.0",
        "user-7",
        "cloudflare.dns.edit",
        "cloudflare.dns_edit.zone.v1",
        "0123456789abcdef0123456789abcdef",
        "fedcba9876543210fedcba9876543210",
        "Shop DNS",
    };
    EXPECT_EQ(fields, expected);
    // Identifiers are written upper-case.
    EXPECT_NE(fields[6], provisioningtest::fixedID(0xAA).lowercased());
    EXPECT_EQ(ProviderResourceCreationDisclosure::requestDigestOf(
                  fixture.request, "Shop DNS", policy, fixture.request.target, fixture.connection(),
                  fixture.item()),
              CanonicalDigest::hex(expected));
}

TEST(ScopedTokenCreationTests, DigestWithoutVerificationOrZone) {
    CreationFixture fixture;
    fixture.records.connection(fixture.connectionID).verification.reset();
    fixture.request.capability = ProvisioningCapability::cloudflareWorkersDeploy;
    fixture.request.target.zoneID.reset();
    auto fields = ProviderResourceCreationDisclosure::digestFields(
        fixture.request, "Shop DNS", fixture.request.capability.policyTemplate(),
        fixture.request.target, fixture.connection(), fixture.item());
    // Stops the test if the length is wrong, as the indexed reads below would otherwise run past
    // the end. The length stays at 15 because missing parts are replaced by placeholders and not
    // left out.
    ASSERT_EQ(fields.size(), 15u);
    EXPECT_EQ(fields[6], "none");
    EXPECT_EQ(fields[7], "none");
    EXPECT_EQ(fields[8], "0.0");
    EXPECT_EQ(fields[9], "unknown");
    EXPECT_EQ(fields[13], "none");
    EXPECT_EQ(fixture.digest("Shop DNS").size(), 64u);
}

TEST(ScopedTokenCreationTests, DigestFollowsTheValidatedLabelAndTheCredential) {
    CreationFixture fixture;
    std::string base = fixture.digest("Shop DNS");
    // Surrounding white space is removed before hashing, so it cannot change the digest, whereas a
    // change of letter case does.
    EXPECT_EQ(fixture.digest("   Shop DNS\n"), base);
    EXPECT_NE(fixture.digest("shop DNS"), base);

    fixture.records.item(fixture.connection().vaultItemID).credentialVersion =
        provisioningtest::fixedID(0xBB);
    std::string newVersion = fixture.digest("Shop DNS");
    EXPECT_NE(newVersion, base);
    // The new version is still in place, and the comparison is with the digest taken after it, so
    // the difference here comes from the account name alone.
    fixture.records.item(fixture.connection().vaultItemID).keychainAccount = "account-new";
    EXPECT_NE(fixture.digest("Shop DNS"), newVersion);
    fixture.records.connection(fixture.connectionID).verification->verifiedAt = kNow;
    EXPECT_NE(fixture.digest("Shop DNS"), newVersion);
}

TEST(ScopedTokenCreationTests, DisclosureTextsAndJSON) {
    EXPECT_EQ(ProviderResourceCreationDisclosure::custodySentence,
              "The new token's value is shown to Cloudflare once and written straight into your "
              "Keychain as a protected vault item. Quorvane never returns it to the MCP client, "
              "never writes it to a receipt, and never puts it in a log.");
    EXPECT_EQ(ProviderResourceCreationDisclosure::productionWarning,
              "This is a PRODUCTION environment. The token created here will be able to change "
              "production resources.");

    CreationFixture fixture;
    const auto& policy = fixture.request.capability.policyTemplate();
    // The label is passed already cleaned, and the digest is a filler string because describing
    // copies it and does not compute it.
    auto disclosure = ProviderResourceCreationDisclosure::describing(
        policy, fixture.request.target, "Shop DNS", fixture.records.document.projects[0],
        fixture.records.document.environments[0], std::string(64, 'a'));
    EXPECT_EQ(disclosure.provider, "Cloudflare");
    EXPECT_EQ(disclosure.accountDescription, fixture.request.target.sheetDescription());
    EXPECT_EQ(disclosure.resourceKind, "API token");
    EXPECT_EQ(disclosure.templateDisplayName, "Zone DNS Edit for one zone");
    EXPECT_EQ(disclosure.templateEffect, policy.effect);
    EXPECT_EQ(disclosure.permissionGroupNames, policy.permissionGroupNames);
    EXPECT_EQ(disclosure.project, "Shop");
    EXPECT_EQ(disclosure.environment, "production");
    EXPECT_TRUE(disclosure.isProduction);
    EXPECT_EQ(disclosure.vaultLabel, "Shop DNS");

    json written = disclosure.toJSON();
    std::vector<std::string> keys;
    // The json library keeps object keys sorted by default, so the expected list is alphabetical
    // and not in member order. Comparing the whole list also catches a key that was added.
    for (const auto& [key, value] : written.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "accountDescription", "environment", "isProduction", "permissionGroupNames",
                        "project", "provider", "requestDigest", "resourceKind",
                        "templateDisplayName", "templateEffect", "vaultLabel"}));
    EXPECT_EQ(ProviderResourceCreationDisclosure::fromJSON(written), disclosure);
    // Reuses the keys just collected, so each one that is written is also proved to be required
    // when reading.
    for (const std::string& key : keys) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(ProviderResourceCreationDisclosure::fromJSON(missing), DecodingError) << key;
    }
    // The digest alone separates these two, so a sheet made for one request does not compare equal
    // to the same text made for another.
    auto other = disclosure;
    other.requestDigest = std::string(64, 'b');
    EXPECT_NE(other, disclosure);
}

}  // namespace scoped_token_creation_tests
}  // namespace quorvane
