/*
 * Pins the request digests that tie a receipt to what was asked for: one for a resolved field, one
 * for an attachment, and two for requests whose field or item could not be found. Fixed vectors
 * hold the exact bytes hashed, so a change of layout shows at once. The other tests change one
 * property at a time and compare digests, which shows what a digest covers and what may change
 * without altering it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCoreTests/disclosure/DisclosureFixtures.hpp"

namespace quorvane {
namespace human_disclosure_digest_tests {

using Destination = HumanDisclosureDestination;

// The text must be a valid UUID, because the parsed optional is dereferenced without a check.
UUID idOf(const char* text) {
    return *UUID::parse(text);
}

// Everything that enters a digest is a fixed value here. The one field has no account, so its
// digest has to fall back on acct.one from the item.
VaultItem vectorItem() {
    VaultItem item;
    item.id = idOf("00000000-0000-0000-0000-000000000001");
    item.label = "Login";
    item.keychainAccount = "acct.one";
    item.fields = {VaultItemField::secret(idOf("00000000-0000-0000-0000-000000000002"), "password",
                                          std::nullopt)};
    return item;
}

// The id is "ab" repeated 32 times, which makes 64 characters.
VaultItemAttachment vectorAttachment() {
    std::string id;
    for (int i = 0; i < 32; ++i) {
        id += "ab";
    }
    return VaultItemAttachment(id, idOf("6ba7b810-9dad-11d1-80b4-00c04fd430c8"),
                               "application/x-pem-file", "server.pem", 1200,
                               VaultAttachmentRole::certificate, std::nullopt, Date{});
}

// Digests worked out independently from the lines they hash.
TEST(HumanDisclosureDigestTest, KnownVectors) {
    const VaultItem item = vectorItem();
    // A field without an account of its own stands for the item's.
    EXPECT_EQ(HumanDisclosureService::digest(item, item.fields[0], Destination::onScreen),
              "3077c7dae1092d3cfc49bc46d1ddff78f68c19d2b65ce9f08d19d572be9f3a9a");
    EXPECT_EQ(
        HumanDisclosureService::unresolvedFieldDigest(item, std::nullopt, Destination::clipboard),
        "08bd052e1679b80c6fda14d425dd31cb637645b2c738323bf7f4e4dbcf772efd");

    // Identifiers are written in upper case, however they were read.
    const UUID mixed = idOf("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(HumanDisclosureService::unresolvedDigest(mixed, Destination::clipboard),
              "5e8eeeb34be96099eebda20ee1b8a78da8d7760434d682ddcaf49d0abf0c0c0e");
    // Only the holder's id differs from the item above. The attachment digest takes the holding
    // item as well as the attachment.
    VaultItem holder = item;
    holder.id = mixed;
    EXPECT_EQ(HumanDisclosureService::attachmentDigest(holder, vectorAttachment()),
              "20ebf53bdb94c5049725003dd79c56a5048c235d3a4a9ad8de7d172a3f4d5018");
}

// The service compares digests to notice a change during authentication, so this table also
// decides which edits stop a disclosure and which let it go on.
TEST(HumanDisclosureDigestTest, WhatEachDigestCovers) {
    disclosuretest::DisclosureWorld world;
    const VaultItem base = world.item();
    const VaultItemField& field = base.fields[1];
    const VaultItemAttachment attachment = vectorAttachment();
    // The field is taken from the item passed in, not from base, so that edits to its key, account
    // or version reach the digest.
    auto fieldDigest = [&](const VaultItem& item) {
        return HumanDisclosureService::digest(item, item.fields[1], Destination::onScreen);
    };
    // Edits a copy, so each comparison starts from the same attachment.
    auto withAttachment = [&](const std::function<void(VaultItemAttachment&)>& edit) {
        VaultItemAttachment changed = attachment;
        edit(changed);
        return HumanDisclosureService::attachmentDigest(base, changed);
    };
    const std::string original = fieldDigest(base);
    const std::string originalAttachment =
        HumanDisclosureService::attachmentDigest(base, attachment);

    struct Row {
        const char* change;
        std::function<void(VaultItem&)> edit;
        bool covered;
    };
    // A row marked false demands an equal digest, not merely a tolerated one. In the last row the
    // key goes from "API Key" to the same text with a line feed added, and that alone must change
    // the digest.
    const Row rows[] = {
        {"the item's label", [](VaultItem& item) { item.label = "Renamed"; }, false},
        {"a plain field's text", [](VaultItem& item) { item.fields[0].text = "acct_2"; }, false},
        {"the folder", [](VaultItem& item) { item.folderID = UUID::random(); }, false},
        {"the field's key", [](VaultItem& item) { item.fields[1].key = "api key"; }, true},
        {"the field's account",
         [](VaultItem& item) { item.fields[1].keychainAccount = "quorvane.item.other"; }, true},
        {"the field's version",
         [](VaultItem& item) { item.fields[1].credentialVersion = UUID::random(); }, true},
        {"the item's version", [](VaultItem& item) { item.credentialVersion = UUID::random(); },
         true},
        {"the item's version going", [](VaultItem& item) { item.credentialVersion.reset(); }, true},
        {"a key with a line feed", [](VaultItem& item) { item.fields[1].key += "\n"; }, true},
    };
    for (const auto& row : rows) {
        VaultItem changed = base;
        row.edit(changed);
        EXPECT_EQ(fieldDigest(changed) != original, row.covered) << row.change;
    }

    // The item's own account counts for a field that has none.
    VaultItem bare = base;
    // With the field's own account gone from both copies, the item's account is the only
    // difference between them.
    bare.fields[1].keychainAccount.reset();
    VaultItem moved = bare;
    moved.keychainAccount = "quorvane.item.moved";
    EXPECT_NE(fieldDigest(bare), fieldDigest(moved));

    // The destination is part of the digest, so a digest for showing a field does not match one
    // for copying it.
    EXPECT_NE(HumanDisclosureService::digest(base, field, Destination::clipboard), original);
    EXPECT_EQ(HumanDisclosureService::digest(base, Destination::onScreen), original)
        << "the primary field";

    // The file name is left out of the attachment digest, while the vault id and the media type
    // are in it.
    EXPECT_EQ(withAttachment([](VaultItemAttachment& a) { a.fileName = "other.pem"; }),
              originalAttachment);
    EXPECT_NE(withAttachment([](VaultItemAttachment& a) { a.vaultID = UUID::random(); }),
              originalAttachment);
    // One capital letter is enough to differ: the media type is hashed as written, without folding
    // case.
    EXPECT_NE(
        withAttachment([](VaultItemAttachment& a) { a.mediaType = "Application/x-pem-file"; }),
        originalAttachment);
}

TEST(HumanDisclosureDigestTest, UnresolvedDigests) {
    disclosuretest::DisclosureWorld world;
    VaultItem item = world.item();
    const UUID stray = UUID::random();
    // A field id that is not on the item, no field id at all, and an unresolved item give three
    // different digests, so a denial line still tells these requests apart.
    const auto named =
        HumanDisclosureService::unresolvedFieldDigest(item, stray, Destination::onScreen);
    EXPECT_NE(named, HumanDisclosureService::unresolvedFieldDigest(item, std::nullopt,
                                                                   Destination::onScreen));
    EXPECT_NE(named, HumanDisclosureService::unresolvedDigest(item.id, Destination::onScreen));
    EXPECT_NE(HumanDisclosureService::unresolvedDigest(item.id, Destination::onScreen),
              HumanDisclosureService::unresolvedDigest(item.id, Destination::clipboard));

    // An item without a primary field digests as its unresolved primary field.
    item.keychainAccount = "quorvane.item.elsewhere";
    // None of the fields uses the item's new account, so there is no primary field to find. The
    // digest call below must still give a result, without throwing.
    EXPECT_FALSE(item.primaryField());
    EXPECT_EQ(
        HumanDisclosureService::digest(item, Destination::clipboard),
        HumanDisclosureService::unresolvedFieldDigest(item, std::nullopt, Destination::clipboard));
}

}  // namespace human_disclosure_digest_tests
}  // namespace quorvane
