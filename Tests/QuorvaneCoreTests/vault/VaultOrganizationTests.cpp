/*
 * Tests the rules for vaults, folders and items inside one metadata document, from reading single
 * records to saving through the store. Operations take the document by reference, change it in
 * place and throw a QuorvaneError when they refuse. The normalize repair brings a damaged document
 * into a shape those operations can rely on, and it runs when a document is read from JSON. Later
 * tests generate tangled documents from a fixed seed, repair them, run random operations and check
 * the shape after each step. The last tests show that reading leaves the file alone and that a
 * refused update never reaches it.
 */
#include "QuorvaneCore/vault/VaultOrganization.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/vault/VaultTestSupport.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_organization_tests {

using nlohmann::json;
using vaulttest::at;
using vaulttest::expectRefusal;
using vaulttest::folder;
using vaulttest::id;
using vaulttest::item;
using vaulttest::Kind;
using vaulttest::vault;

// Builds names of an exact length for the limit tests.
std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

// Keeps list order, so comparing names also checks where each vault stands in the document.
std::vector<std::string> namesOf(const std::vector<Vault>& vaults) {
    std::vector<std::string> names;
    for (const auto& v : vaults) {
        names.push_back(v.name);
    }
    return names;
}

// --- Records ---------------------------------------------------------------------------

TEST(VaultRecordTests, AVaultWithOnlyAnIdentifierReadsWithDefaults) {
    // Only the identifier is required. The second argument supplies the creation time because the
    // record has none.
    Vault read = Vault::fromJSON({{"id", id(7).toString()}}, at(3));
    EXPECT_EQ(read.name, "Personal");
    EXPECT_EQ(read.storedKind, "local");
    EXPECT_EQ(read.kind(), VaultKind::local());
    EXPECT_EQ(read.createdAt, at(3));
    EXPECT_FALSE(read.isArchived());
    // Defaults become real values when written back, while an absent archive time and manager
    // connection leave no key at all.
    EXPECT_EQ(read.toJSON(), json({{"id", id(7).toString()},
                                   {"name", "Personal"},
                                   {"kind", "local"},
                                   {"createdAt", platform::formatISO8601(at(3))}}));
    // Without a given moment the time of decoding is used, at whole seconds.
    const Date before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const Date created = Vault::fromJSON({{"id", id(7).toString()}}).createdAt;
    EXPECT_GE(created, before);
    EXPECT_EQ(created, std::chrono::floor<std::chrono::seconds>(created));

    // Names are trimmed on reading, and one that is blank, null or missing falls back to the
    // default.
    EXPECT_EQ(Vault::fromJSON({{"id", id(7).toString()}, {"name", "  Work\n"}}).name, "Work");
    EXPECT_EQ(Vault::fromJSON({{"id", id(7).toString()}, {"name", "   "}}).name, "Personal");
    EXPECT_EQ(Vault::fromJSON({{"id", id(7).toString()}, {"name", nullptr}}).name, "Personal");
    // Stored names are not checked for length or control characters when read.
    const std::string longName = repeated("v", 300);
    EXPECT_EQ(Vault::fromJSON({{"id", id(7).toString()}, {"name", longName}}).name, longName);

    // Has every stored field set, so comparing the output with the input shows that none is
    // dropped or rewritten.
    const json full = {{"id", id(7).toString()},
                       {"name", "Team"},
                       {"kind", "external"},
                       {"managerConnectionID", id(8).toString()},
                       {"createdAt", "2026-09-10T08:30:00Z"},
                       {"archivedAt", "2026-09-11T08:30:00Z"}};
    Vault external = Vault::fromJSON(full);
    EXPECT_TRUE(external.isArchived());
    EXPECT_EQ(external.toJSON(), full);

    // A wrong type is an error even where null or a missing key would give a default: the name may
    // be null but not 5. The final case is an array where an object is expected.
    for (const json& bad :
         {json{{"name", "No id"}}, json{{"id", "vault-1"}},
          json{{"id", id(7).toString()}, {"name", 5}}, json{{"id", id(7).toString()}, {"kind", 1}},
          json{{"id", id(7).toString()}, {"createdAt", "yesterday"}}, json::array()}) {
        EXPECT_THROW(Vault::fromJSON(bad), DecodingError) << bad.dump();
    }
}

// The kind is worked out from the stored text and the manager connection together, so a record may
// carry text this code does not know and still be written back unchanged.
TEST(VaultRecordTests, KindsAreReadFromTheTwoStoredFields) {
    Vault v = vault(id(1), "V");
    v.storedKind = "vault-sync";
    EXPECT_EQ(v.kind(), VaultKind::unsupported("vault-sync"));
    EXPECT_EQ(v.kind().title(), "Not supported by this version");
    EXPECT_FALSE(v.kind().isWritable());
    EXPECT_EQ(v.toJSON()["kind"], "vault-sync");

    v.storedKind = "external";
    // The text "external" is not enough by itself. With no connection identifier the kind counts
    // as unsupported, and it becomes external once the identifier is set.
    EXPECT_EQ(v.kind(), VaultKind::unsupported("external"));
    v.storedManagerConnectionID = id(9);
    EXPECT_EQ(v.kind(), VaultKind::external(id(9)));
    EXPECT_EQ(v.kind().title(), "Connected secret manager");
    EXPECT_FALSE(v.kind().isLocal());

    // Setting an unsupported kind keeps the connection identifier, whereas setting the local kind
    // clears it. Copying first lets both results be checked from the same start.
    Vault kept = v;
    kept.setKind(VaultKind::unsupported("x"));
    EXPECT_EQ(kept.storedManagerConnectionID, id(9));
    EXPECT_EQ(kept.kind(), VaultKind::unsupported("x"));
    v.setKind(VaultKind::local());
    EXPECT_FALSE(v.storedManagerConnectionID.has_value());
    EXPECT_EQ(v.kind().title(), "Local");
    EXPECT_TRUE(v.kind().isWritable());

    // The constructor has to split an external kind into the same two fields that kind() reads.
    Vault built(id(2), "Built", VaultKind::external(id(3)), at());
    EXPECT_EQ(built.storedKind, "external");
    EXPECT_EQ(built.storedManagerConnectionID, id(3));

    // Two different times show that the identifier and name of the personal vault are fixed and
    // only its creation time varies.
    for (int seconds : {0, 1234567}) {
        Vault personal = Vault::personal(at(seconds));
        EXPECT_EQ(personal.id.toString(), "5641554C-0001-4000-8000-000000000001");
        EXPECT_EQ(personal.name, "Personal");
        EXPECT_EQ(personal.kind(), VaultKind::local());
        EXPECT_EQ(personal.createdAt, at(seconds));
        EXPECT_FALSE(personal.isArchived());
    }
    // The document's default and the vault's own constant must agree, since normalize creates the
    // personal vault and makes it active in an empty document.
    EXPECT_EQ(QuorvaneMetadata::defaultVaultID, Vault::defaultID);
    std::hash<Vault> hash;
    EXPECT_EQ(hash(Vault::personal(at())), hash(Vault::personal(at())));
}

TEST(VaultRecordTests, FoldersReadWithDefaults) {
    // A folder needs its own identifier and that of its vault. The name, parent and sort order can
    // all be left out.
    Folder read = Folder::fromJSON({{"id", id(1).toString()}, {"vaultID", id(2).toString()}});
    EXPECT_EQ(read, folder(id(1), id(2), std::nullopt, "Folder", 0));
    EXPECT_EQ(read.toJSON(), json({{"id", id(1).toString()},
                                   {"vaultID", id(2).toString()},
                                   {"name", "Folder"},
                                   {"sortOrder", 0}}));
    // A negative sort order is valid and survives a round trip.
    const json full = {{"id", id(1).toString()},
                       {"vaultID", id(2).toString()},
                       {"parentID", id(3).toString()},
                       {"name", "Receipts"},
                       {"sortOrder", -4}};
    EXPECT_EQ(Folder::fromJSON(full).toJSON(), full);
    // The Unicode paragraph separator counts as white space for trimming, just as the tab and
    // spaces do.
    EXPECT_EQ(
        Folder::fromJSON(
            {{"id", id(1).toString()}, {"vaultID", id(2).toString()}, {"name", "\t Bills \u2029"}})
            .name,
        "Bills");
    // Neither identifier has a default: without one a folder could not be found, and without the
    // other it would belong to no vault.
    for (const char* key : {"id", "vaultID"}) {
        json missing = full;
        missing.erase(key);
        EXPECT_THROW(Folder::fromJSON(missing), DecodingError) << key;
    }
    json fraction = full;
    // A fraction is refused instead of being rounded to a whole sort order.
    fraction["sortOrder"] = 1.5;
    EXPECT_THROW(Folder::fromJSON(fraction), DecodingError);

    // The three numbers are vaults, folders and items affected, in that order, as the counts in
    // the delete tests show.
    EXPECT_EQ(VaultOrganizationEffect{}, (VaultOrganizationEffect{0, 0, 0}));
    EXPECT_NE(VaultOrganizationEffect{}, (VaultOrganizationEffect{0, 0, 1}));
}

// One unreadable vault or folder fails the whole document, so a bad row is never skipped and then
// lost at the next save.
TEST(VaultRecordTests, TheDocumentReadsVaultsAndFoldersStrictly) {
    const json rows = {
        {"vaults",
         json::array({{{"id", id(1).toString()}, {"createdAt", "2026-09-10T08:30:00Z"}}})},
        {"folders", json::array({{{"id", id(2).toString()}, {"vaultID", id(1).toString()}}})},
        {"activeVaultID", id(1).toString()}};
    QuorvaneMetadata document = QuorvaneMetadata::fromJSON(rows);
    ASSERT_EQ(document.vaults.size(), 1u);
    EXPECT_EQ(document.vaults[0].name, "Personal");
    EXPECT_EQ(document.folders,
              (std::vector<Folder>{folder(id(2), id(1), std::nullopt, "Folder")}));
    // The vault is unarchived and active and the folder is filed in it, so reading again finds
    // nothing to repair and the documents are equal.
    EXPECT_EQ(QuorvaneMetadata::fromJSON(document.toJSON()), document);

    json badFolder = rows;
    // This folder lacks its vault identifier.
    badFolder["folders"].push_back({{"id", id(3).toString()}});
    EXPECT_THROW(QuorvaneMetadata::fromJSON(badFolder), DecodingError);
    json badVault = rows;
    badVault["vaults"].push_back({{"name", "No identifier"}});
    try {
        QuorvaneMetadata::fromJSON(badVault);
        ADD_FAILURE() << "expected a decoding error";
    } catch (const DecodingError& error) {
        // The path counts from zero, so the added second row is reported as vaults[1].
        EXPECT_EQ(error.path(), "vaults[1]");
    }
}

// --- Name validation and the writable-vault check ---------------------------------------------

TEST(VaultOrganizationTests, ValidatedName) {
    EXPECT_EQ(VaultOrganization::validatedName("  Work  ", 128, "vault"), "Work");
    // A line break at either end is trimmed away, but the same character between two words is
    // refused in the table below.
    EXPECT_EQ(VaultOrganization::validatedName("\nWork\u2028", 128, "vault"), "Work");
    EXPECT_EQ(VaultOrganization::validatedName(repeated("w", 128), 128, "vault"),
              repeated("w", 128));
    // An emoji of several scalars (a thumb with a skin tone, a flag) is one character.
    const std::string thumb = "\U0001F44D\U0001F3FD";
    const std::string flag = "\U0001F1E9\U0001F1EA";
    // This is exactly 128 characters as a reader sees them, but 130 Unicode scalars and 142 bytes.
    // Counting either of those would refuse it.
    EXPECT_EQ(VaultOrganization::validatedName(thumb + flag + repeated("w", 126), 128, "vault"),
              thumb + flag + repeated("w", 126));
    // The no-break space counts as blank, so the second name is empty after trimming. The bell at
    // the end of "Work" is not white space, so it is still there to be refused.
    const std::tuple<std::string, std::string, std::string> refused[] = {
        {"", "vault", "A vault name is required."},
        {" \t\u00a0\n", "vault", "A vault name is required."},
        {repeated("w", 129), "vault", "A vault name may be at most 128 characters."},
        {"Work\nHome", "vault", "A vault name cannot contain control characters."},
        {"Work\u0085Home", "vault", "A vault name cannot contain control characters."},
        {"Work\u00adHome", "vault", "A vault name cannot contain control characters."},
        // A joiner is a format character, so joined emoji sequences are refused as well.
        {"\U0001F468\u200D\U0001F469", "vault", "A vault name cannot contain control characters."},
        {"Work\x07", "folder", "A folder name cannot contain control characters."},
        {"", "folder", "A folder name is required."},
        {repeated("f", 129), "folder", "A folder name may be at most 128 characters."},
    };
    for (const auto& [name, subject, message] : refused) {
        try {
            VaultOrganization::validatedName(name, 128, subject);
            ADD_FAILURE() << "expected " << message;
        } catch (const QuorvaneError& error) {
            EXPECT_EQ(error.kind(), Kind::invalidInput);
            EXPECT_EQ(error.errorDescription(), message);
        }
    }
    // Both the limit and the subject come from the caller: four characters against a limit of
    // three.
    try {
        VaultOrganization::validatedName("abcd", 3, "tag");
        ADD_FAILURE();
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.errorDescription(), "A tag name may be at most 3 characters.");
    }
}

// A vault accepts changes to its contents when it exists, is unarchived and is local. A missing
// vault is invalid input, and the other refusals are policy.
TEST(VaultOrganizationTests, RequireWritableVault) {
    QuorvaneMetadata document;
    document.vaults = {vault(id(1), "Home"), vault(id(2), "Old", true),
                       vault(id(3), "Team", false, VaultKind::external(id(9))),
                       vault(id(4), "Future", false, VaultKind::unsupported("sync"))};
    EXPECT_EQ(VaultOrganization::requireWritableVault(id(1), document).name, "Home");
    expectRefusal(
        document, [&] { VaultOrganization::requireWritableVault(id(5), document); },
        Kind::invalidInput, "That vault no longer exists.");
    expectRefusal(
        document, [&] { VaultOrganization::requireWritableVault(id(2), document); },
        Kind::policyDenied, "Old is archived. Unarchive it before changing what it holds.");
    expectRefusal(
        document, [&] { VaultOrganization::requireWritableVault(id(3), document); },
        Kind::policyDenied,
        "Team is not a local vault, so Quorvane cannot file items into it from here.");
    expectRefusal(
        document, [&] { VaultOrganization::requireWritableVault(id(4), document); },
        Kind::policyDenied,
        "Future is not a local vault, so Quorvane cannot file items into it from here.");
}

// --- Vault operations ----------------------------------------------------------------------

TEST(VaultOperationsTests, CreateStoresTheTrimmedNameAndRefusesClashes) {
    QuorvaneMetadata document;
    document.vaults = {Vault::personal(at())};
    Vault created =
        VaultOrganization::createVault("  Work  ", VaultKind::local(), id(1), at(9), document);
    // The returned vault equals the one appended to the document, including the trimmed name.
    EXPECT_EQ(created, Vault(id(1), "Work", VaultKind::local(), at(9)));
    EXPECT_EQ(document.vaults.back(), created);
    EXPECT_EQ(document.activeVaultID, Vault::defaultID) << "creating does not activate";
    Vault team =
        VaultOrganization::createVault("Team", VaultKind::external(id(50)), id(2), at(), document);
    EXPECT_EQ(team.kind(), VaultKind::external(id(50)));

    // Returns a closure that makes the call later. The name and identifier are copied because the
    // parameters are gone by then, while the document is held by reference so that the real one is
    // tested.
    const auto create = [&](std::string name, UUID vaultID) {
        return [&document, name, vaultID] {
            VaultOrganization::createVault(name, VaultKind::local(), vaultID, at(), document);
        };
    };
    // Name clashes ignore case, and the message repeats the name as the caller typed it.
    expectRefusal(document, create("work", id(3)), Kind::invalidInput,
                  "A vault called work already exists.");
    expectRefusal(document, create("PERSONAL", id(3)), Kind::invalidInput,
                  "A vault called PERSONAL already exists.");
    // Both the name and the identifier are taken here, and the identifier is the one reported.
    expectRefusal(document, create("Work", id(1)), Kind::invalidInput,
                  "That vault already exists.");
    expectRefusal(document, create(" ", id(3)), Kind::invalidInput, "A vault name is required.");
    // Accents still count.
    VaultOrganization::createVault("W\u00f6rk", VaultKind::local(), id(4), at(), document);
    EXPECT_EQ(document.vaults.size(), 4u);
}

// One unarchived vault and 63 archived ones reach the limit, so archiving does not free a place.
TEST(VaultOperationsTests, AtMostSixtyFourVaultsCountingArchivedOnes) {
    QuorvaneMetadata document;
    document.vaults.push_back(vault(id(1), "Vault 1"));
    for (int i = 2; i <= 64; ++i) {
        document.vaults.push_back(vault(id(i), "Vault " + std::to_string(i), true));
    }
    expectRefusal(
        document,
        [&] {
            VaultOrganization::createVault("Spare", VaultKind::local(), id(65), at(), document);
        },
        Kind::policyDenied, "Quorvane holds at most 64 vaults.");
    // The name clash is reported before the limit, and a reused identifier before both.
    expectRefusal(
        document,
        [&] {
            VaultOrganization::createVault("vault 7", VaultKind::local(), id(65), at(), document);
        },
        Kind::invalidInput, "A vault called vault 7 already exists.");
    expectRefusal(
        document,
        [&] {
            VaultOrganization::createVault("vault 7", VaultKind::local(), id(3), at(), document);
        },
        Kind::invalidInput, "That vault already exists.");
    // Removing one vault leaves 63, and the same creation that was refused above now brings the
    // count back to exactly 64.
    document.vaults.pop_back();
    VaultOrganization::createVault("Spare", VaultKind::local(), id(65), at(), document);
    EXPECT_EQ(document.vaults.size(), 64u);
}

// A vault does not clash with its own current name, so changing only its case works. Archived and
// external vaults may be renamed as well.
TEST(VaultOperationsTests, Rename) {
    QuorvaneMetadata document;
    document.vaults = {vault(id(1), "work"), vault(id(2), "Old", true),
                       vault(id(3), "Team", false, VaultKind::external(id(9)))};
    VaultOrganization::renameVault(id(1), " Work ", document);
    EXPECT_EQ(document.vaults[0].name, "Work");
    VaultOrganization::renameVault(id(2), "Older", document);
    VaultOrganization::renameVault(id(3), "Shared", document);
    EXPECT_EQ(namesOf(document.vaults), (std::vector<std::string>{"Work", "Older", "Shared"}));
    expectRefusal(
        document, [&] { VaultOrganization::renameVault(id(2), "WORK", document); },
        Kind::invalidInput, "A vault called WORK already exists.");
    expectRefusal(
        document, [&] { VaultOrganization::renameVault(id(4), "New", document); },
        Kind::invalidInput, "That vault no longer exists.");
    // The vault is missing and the name is empty, and the name is reported: it is checked before
    // the vault is looked up.
    expectRefusal(
        document, [&] { VaultOrganization::renameVault(id(4), "", document); }, Kind::invalidInput,
        "A vault name is required.");
}

// Archiving the active vault has to pick another in the same step, or the document would point at
// an archived one.
TEST(VaultOperationsTests, ArchiveAndUnarchive) {
    QuorvaneMetadata document;
    document.vaults = {vault(id(1), "A"), vault(id(2), "B", true), vault(id(3), "C"),
                       vault(id(4), "D")};
    document.activeVaultID = id(1);
    VaultOrganization::setVaultArchived(id(1), true, at(100), document);
    EXPECT_EQ(document.vaults[0].archivedAt, at(100));
    // B is next in the list but already archived, so the choice passes over it to C.
    EXPECT_EQ(document.activeVaultID, id(3)) << "the first other unarchived vault";
    // Archiving again replaces the time.
    VaultOrganization::setVaultArchived(id(2), true, at(200), document);
    EXPECT_EQ(document.vaults[1].archivedAt, at(200));
    // Unarchiving leaves the active vault alone.
    VaultOrganization::setVaultArchived(id(1), false, at(300), document);
    EXPECT_FALSE(document.vaults[0].isArchived());
    EXPECT_EQ(document.activeVaultID, id(3));

    // C is active by now. Archiving A and D leaves it as the only unarchived vault, so the next
    // archive must be refused.
    VaultOrganization::setVaultArchived(id(1), true, at(), document);
    VaultOrganization::setVaultArchived(id(4), true, at(), document);
    expectRefusal(
        document, [&] { VaultOrganization::setVaultArchived(id(3), true, at(), document); },
        Kind::policyDenied, "At least one vault must stay unarchived.");
    // The look-up applies to unarchiving too, not just to archiving.
    expectRefusal(
        document, [&] { VaultOrganization::setVaultArchived(id(9), false, at(), document); },
        Kind::invalidInput, "That vault no longer exists.");
}

// An active vault must exist and be unarchived, but unlike a vault that receives items it need not
// be local.
TEST(VaultOperationsTests, MakeActive) {
    QuorvaneMetadata document;
    document.vaults = {vault(id(1), "A"), vault(id(2), "Old", true),
                       vault(id(3), "Team", false, VaultKind::external(id(9)))};
    VaultOrganization::setActiveVault(id(3), document);
    EXPECT_EQ(document.activeVaultID, id(3)) << "a vault of any kind may be active";
    expectRefusal(
        document, [&] { VaultOrganization::setActiveVault(id(2), document); }, Kind::policyDenied,
        "Old is archived. Unarchive it to make it active.");
    expectRefusal(
        document, [&] { VaultOrganization::setActiveVault(id(7), document); }, Kind::invalidInput,
        "That vault no longer exists.");
}

// Work is active and holds items 20 and 22 and folders A, B and D, with B inside A. Home holds one
// of each, while Old and Team are empty.
struct DeleteFixture {
    QuorvaneMetadata document;

    DeleteFixture() {
        document.vaults = {vault(id(1), "Home"), vault(id(2), "Work"), vault(id(3), "Old", true),
                           vault(id(4), "Team", false, VaultKind::external(id(9)))};
        document.activeVaultID = id(2);
        document.folders = {
            folder(id(10), id(2), std::nullopt, "A"), folder(id(11), id(2), id(10), "B"),
            folder(id(12), id(1), std::nullopt, "C"), folder(id(13), id(2), std::nullopt, "D")};
        document.vaultItems = {item(id(20), id(2), id(11)), item(id(21), id(1)),
                               item(id(22), id(2))};
    }
};

TEST(VaultOperationsTests, DeleteMovesItemsAndRemovesFolders) {
    DeleteFixture f;
    auto effect = VaultOrganization::deleteVault(id(2), id(1), f.document);
    // The counts are one vault deleted, three folders removed and two items moved. The nested
    // folder counts like the others.
    EXPECT_EQ(effect, (VaultOrganizationEffect{1, 3, 2}));
    EXPECT_EQ(namesOf(f.document.vaults), (std::vector<std::string>{"Home", "Old", "Team"}));
    // Folders are removed with their vault and not carried to the target, so the moved items must
    // end up outside any folder.
    EXPECT_EQ(f.document.folders, (std::vector<Folder>{folder(id(12), id(1), std::nullopt, "C")}));
    for (const auto& moved : {f.document.vaultItems[0], f.document.vaultItems[2]}) {
        EXPECT_EQ(moved.vaultID, id(1));
        EXPECT_FALSE(moved.folderID.has_value());
        // Compares with a freshly built item of the same identifier, because a move must not touch
        // what the item holds.
        EXPECT_EQ(moved.fields, item(moved.id, id(2)).fields) << "only the filing changes";
    }
    EXPECT_EQ(f.document.activeVaultID, id(1)) << "the first remaining unarchived vault";

    // An empty vault needs no target, and an absent one is not looked up.
    DeleteFixture g;
    // Vault 99 does not exist. The target is checked only when there are items to move, so
    // deleting the empty vault succeeds.
    EXPECT_EQ(VaultOrganization::deleteVault(id(3), id(99), g.document),
              (VaultOrganizationEffect{1, 0, 0}));
    EXPECT_EQ(VaultOrganization::deleteVault(id(4), std::nullopt, g.document),
              (VaultOrganizationEffect{1, 0, 0}));
    // Neither deleted vault was the active one, so Work stays active.
    EXPECT_EQ(g.document.activeVaultID, id(2));
}

TEST(VaultOperationsTests, DeleteRefusals) {
    DeleteFixture f;
    // Captures the arguments by value so that each returned closure keeps its own, and refers to
    // the fixture's single document.
    auto remove = [&](UUID vaultID, std::optional<UUID> target) {
        return
            [&f, vaultID, target] { VaultOrganization::deleteVault(vaultID, target, f.document); };
    };
    expectRefusal(f.document, remove(id(8), id(1)), Kind::invalidInput,
                  "That vault no longer exists.");
    // The message counts the items and chooses between "items" and "item", which is why vaults
    // with two and with one are both tried.
    expectRefusal(f.document, remove(id(2), std::nullopt), Kind::policyDenied,
                  "This vault still holds 2 protected items. Choose another vault to move them "
                  "into, or delete them first.");
    expectRefusal(f.document, remove(id(1), std::nullopt), Kind::policyDenied,
                  "This vault still holds 1 protected item. Choose another vault to move them "
                  "into, or delete them first.");
    // The target has to differ from the vault being deleted, or the items would be moved into a
    // vault that is about to go.
    expectRefusal(f.document, remove(id(2), id(2)), Kind::invalidInput,
                  "Choose a different vault to move the items into.");
    // From here the target faces the same checks and messages as requireWritableVault: archived,
    // not local and missing.
    expectRefusal(f.document, remove(id(2), id(3)), Kind::policyDenied,
                  "Old is archived. Unarchive it before changing what it holds.");
    expectRefusal(f.document, remove(id(2), id(4)), Kind::policyDenied,
                  "Team is not a local vault, so Quorvane cannot file items into it from here.");
    expectRefusal(f.document, remove(id(2), id(8)), Kind::invalidInput,
                  "That vault no longer exists.");

    // The reservation names item 22, which is in Work. The target is valid, so the pending
    // deletion is the only thing that can cause this refusal.
    VaultItemDeletionReservation reservation{id(30), id(22), "account", std::nullopt, at()};
    f.document.vaultItemDeletionReservations = {reservation};
    expectRefusal(f.document, remove(id(2), id(1)), Kind::policyDenied,
                  "A protected deletion is pending for an item in this vault. Finish or retry "
                  "that deletion first.");

    // An archived vault does not count as one that remains, so the result is the same with or
    // without it.
    QuorvaneMetadata lonely;
    lonely.vaults = {vault(id(1), "Only"), vault(id(2), "Archived", true)};
    expectRefusal(
        lonely, [&] { VaultOrganization::deleteVault(id(1), std::nullopt, lonely); },
        Kind::policyDenied, "At least one vault must remain.");
    lonely.vaults.pop_back();
    expectRefusal(
        lonely, [&] { VaultOrganization::deleteVault(id(1), std::nullopt, lonely); },
        Kind::policyDenied, "At least one vault must remain.");
}

// Deletion removes each record with the identifier, not just the first one found.
TEST(VaultOperationsTests, DeletingTheActiveVaultWithOnlyArchivedOthersLeft) {
    QuorvaneMetadata document;
    // Duplicates of one identifier all go.
    document.vaults = {vault(id(1), "A"), vault(id(2), "B", true), vault(id(1), "A again"),
                       vault(id(3), "C")};
    document.activeVaultID = id(1);
    VaultOrganization::deleteVault(id(1), std::nullopt, document);
    EXPECT_EQ(namesOf(document.vaults), (std::vector<std::string>{"B", "C"}));
    // B is first in the remaining list but archived, so the active vault becomes C.
    EXPECT_EQ(document.activeVaultID, id(3));
}

// A later record that shares an identifier is never the vault look-ups reach, so an
// unarchived copy behind an archived first record does not count as the vault that
// stays unarchived: archiving or deleting the last reachable one is refused, and the
// active vault never lands on an archived record.
TEST(VaultOperationsTests, AnUnarchivedCopyBehindAnArchivedRecordDoesNotCount) {
    QuorvaneMetadata document;
    document.vaults = {vault(id(2), "B", true), vault(id(2), "B copy"), vault(id(1), "A")};
    document.activeVaultID = id(1);
    // Both records share identifier 2 and the first is archived, so A is the last vault that a
    // look-up would find unarchived.
    expectRefusal(
        document, [&] { VaultOrganization::setVaultArchived(id(1), true, at(), document); },
        Kind::policyDenied, "At least one vault must stay unarchived.");
    expectRefusal(
        document, [&] { VaultOrganization::deleteVault(id(1), std::nullopt, document); },
        Kind::policyDenied, "At least one vault must remain.");

    // With a reachable unarchived vault behind it, the active vault moves there.
    document.vaults.push_back(vault(id(3), "C"));
    VaultOrganization::setVaultArchived(id(1), true, at(), document);
    EXPECT_EQ(document.activeVaultID, id(3));
    // Archiving has just moved the active vault to C. A is restored and made active again so that
    // deletion is tested on the same choice.
    VaultOrganization::setVaultArchived(id(1), false, at(), document);
    VaultOrganization::setActiveVault(id(1), document);
    VaultOrganization::deleteVault(id(1), std::nullopt, document);
    EXPECT_EQ(document.activeVaultID, id(3));
}

// --- Display order and the active vault ---------------------------------------------------

TEST(VaultOrderTests, OrderedVaultsAndActiveVault) {
    QuorvaneMetadata document;
    document.vaults = {vault(id(1), "beta"),       vault(id(2), "Zulu", true),
                       vault(id(3), "Alpha"),      vault(id(4), "active", true),
                       vault(id(6), "alpha"),      vault(id(5), "ALPHA"),
                       vault(id(7), "Apple", true)};
    document.activeVaultID = id(4);
    const auto ordered = document.orderedVaults();
    std::vector<UUID> ids;
    for (const auto& v : ordered) {
        ids.push_back(v.id);
    }
    // Active first even when archived; unarchived before archived; names ignoring case;
    // equal names by identifier text.
    EXPECT_EQ(ids, (std::vector<UUID>{id(4), id(3), id(5), id(6), id(1), id(7), id(2)}));
    EXPECT_EQ(document.vaults[0].name, "beta") << "the stored order is unchanged";

    EXPECT_EQ(document.activeVault(), document.vaults[3]);
    // With an active identifier that matches nothing there is no vault to put first, so the list
    // starts with the first unarchived name and the archived vault 4 loses its place.
    document.activeVaultID = id(99);
    EXPECT_FALSE(document.activeVault().has_value());
    EXPECT_EQ(document.orderedVaults().front().id, id(3));
}

// --- Load-time repair ---------------------------------------------------------------------

TEST(VaultRepairTests, AFreshDocumentGetsThePersonalVault) {
    QuorvaneMetadata document;
    document.activeVaultID = id(5);
    VaultOrganization::normalize(document, at(42));
    EXPECT_EQ(document.vaults, (std::vector<Vault>{Vault::personal(at(42))}));
    EXPECT_EQ(document.activeVaultID, Vault::defaultID);

    EXPECT_EQ(QuorvaneMetadata::fresh(at(42)).vaults,
              (std::vector<Vault>{Vault::personal(at(42))}));
    EXPECT_EQ(QuorvaneMetadata::withRepairs(QuorvaneMetadata{}, at(42)).vaults,
              (std::vector<Vault>{Vault::personal(at(42))}));
    // A moment between seconds is stamped at the second, as the document stores it.
    EXPECT_EQ(QuorvaneMetadata::fresh(at(42) + std::chrono::milliseconds(700)).vaults[0].createdAt,
              at(42));
}

// The fallback is the vault that takes over when an active vault or an item's vault cannot be
// used. Each document here has several candidates, so the wrong choice would show.
TEST(VaultRepairTests, ArchivedVaultsAndTheFallback) {
    // All archived: the first is unarchived and is the fallback, even with the default
    // vault further down.
    QuorvaneMetadata document;
    document.vaults = {vault(id(1), "A", true), vault(id(2), "B", true),
                       Vault(Vault::defaultID, "Personal", VaultKind::local(), at(), at(1))};
    document.activeVaultID = Vault::defaultID;
    // Vault 77 does not exist, so wherever this item ends up reveals the fallback.
    document.vaultItems = {item(id(20), id(77))};
    VaultOrganization::normalize(document, at());
    // Only the first vault is unarchived. One is enough, and the rest keep the state they were
    // stored with.
    EXPECT_FALSE(document.vaults[0].isArchived());
    EXPECT_TRUE(document.vaults[1].isArchived());
    EXPECT_TRUE(document.vaults[2].isArchived());
    EXPECT_EQ(document.activeVaultID, id(1));
    EXPECT_EQ(document.vaultItems[0].vaultID, id(1));

    // The unarchived default vault is the fallback wherever it stands.
    QuorvaneMetadata withDefault;
    withDefault.vaults = {vault(id(1), "A"), Vault::personal(at())};
    withDefault.activeVaultID = id(66);
    // Both the vault and the folder are missing: the item is moved to the fallback and its folder
    // is cleared.
    withDefault.vaultItems = {item(id(20), id(77), id(500))};
    VaultOrganization::normalize(withDefault, at());
    EXPECT_EQ(withDefault.activeVaultID, Vault::defaultID);
    EXPECT_EQ(withDefault.vaultItems[0].vaultID, Vault::defaultID);
    EXPECT_FALSE(withDefault.vaultItems[0].folderID.has_value());

    // An archived active vault is replaced; an external one that is not archived stays.
    QuorvaneMetadata active;
    active.vaults = {vault(id(1), "A"), vault(id(2), "Old", true),
                     vault(id(3), "Team", false, VaultKind::external(id(9)))};
    active.activeVaultID = id(2);
    VaultOrganization::normalize(active, at());
    // With no default vault in the list, the fallback is the first unarchived one.
    EXPECT_EQ(active.activeVaultID, id(1));
    active.activeVaultID = id(3);
    VaultOrganization::normalize(active, at());
    EXPECT_EQ(active.activeVaultID, id(3));

    // A later unarchived copy of an archived vault's identifier is never reached by a
    // look-up, so it neither counts as the unarchived vault nor serves as the fallback.
    QuorvaneMetadata shadowed;
    shadowed.vaults = {vault(id(1), "A", true), vault(id(1), "Copy of A"), vault(id(2), "B")};
    shadowed.activeVaultID = id(1);
    shadowed.vaultItems = {item(id(20), id(77))};
    VaultOrganization::normalize(shadowed, at());
    EXPECT_EQ(shadowed.activeVaultID, id(2));
    EXPECT_EQ(shadowed.vaultItems[0].vaultID, id(2));
    EXPECT_TRUE(shadowed.vaults[0].isArchived());
    // With B gone, only the archived record and its copy are left. The repair unarchives the first
    // record, since that is the one a look-up finds.
    shadowed.vaults.pop_back();
    VaultOrganization::normalize(shadowed, at());
    EXPECT_FALSE(shadowed.vaults[0].isArchived()) << "no reachable vault was unarchived";
    EXPECT_EQ(shadowed.activeVaultID, id(1));
}

// A folder whose vault is gone is removed, while one with an unusable parent is kept and moved to
// the top level. Items are never removed, only filed again.
TEST(VaultRepairTests, FoldersAndItemsAreFiledInTheirOwnVaults) {
    QuorvaneMetadata document;
    document.vaults = {vault(id(1), "A"), vault(id(2), "B")};
    document.activeVaultID = id(1);
    document.folders = {
        folder(id(10), id(9), std::nullopt, "Gone"),   // its vault does not exist
        folder(id(11), id(9), id(10), "Gone child"),   // nor does this one's
        folder(id(12), id(1), id(12), "Own parent"),   // parent is itself
        folder(id(13), id(1), id(99), "Lost parent"),  // parent is missing
        folder(id(14), id(2), id(12), "Across"),       // parent is in another vault
        folder(id(15), id(1), std::nullopt, "Kept"),
        folder(id(15), id(2), std::nullopt, "Shares the id"),
        folder(id(16), id(2), id(15), "Judged by the first"),
    };
    document.vaultItems = {item(id(20), id(9), id(10)), item(id(21), id(1), id(10)),
                           item(id(22), id(2), id(15)), item(id(23), id(1), id(15)),
                           item(id(24), id(1), id(13))};
    VaultOrganization::normalize(document, at());

    // Gathers identifiers and parents in list order, so one comparison shows which folders went
    // and what became of the others.
    std::vector<std::pair<UUID, std::optional<UUID>>> parents;
    for (const auto& f : document.folders) {
        parents.emplace_back(f.id, f.parentID);
    }
    // Six of the eight folders are left. Both with identifier 15 stay, and folder 16 loses its
    // parent because the first of them is in vault A.
    EXPECT_EQ(parents, (std::vector<std::pair<UUID, std::optional<UUID>>>{{id(12), std::nullopt},
                                                                          {id(13), std::nullopt},
                                                                          {id(14), std::nullopt},
                                                                          {id(15), std::nullopt},
                                                                          {id(15), std::nullopt},
                                                                          {id(16), std::nullopt}}));
    // Pairs the vault with the folder, since a folder is right for an item only when both are in
    // the same vault.
    auto filing = [&](std::size_t i) {
        return std::pair(document.vaultItems[i].vaultID, document.vaultItems[i].folderID);
    };
    // Vault 9 is gone, so the item moves to A, the first unarchived vault.
    EXPECT_EQ(filing(0), std::pair(id(1), std::optional<UUID>()));
    EXPECT_EQ(filing(1), std::pair(id(1), std::optional<UUID>()));
    EXPECT_EQ(filing(2), std::pair(id(2), std::optional<UUID>())) << "the first id-15 is in A";
    EXPECT_EQ(filing(3), std::pair(id(1), std::optional<UUID>(id(15))));
    // Folder 13 lost its missing parent but was not removed, so the item inside it stays put.
    EXPECT_EQ(filing(4), std::pair(id(1), std::optional<UUID>(id(13))));
}

// Takes the first match, as look-ups do. A missing folder is recorded as a failure, because an
// empty result would otherwise look like a folder at the top level.
std::optional<UUID> parentAfterRepair(const QuorvaneMetadata& document, const UUID& folderID) {
    for (const auto& f : document.folders) {
        if (f.id == folderID) {
            return f.parentID;
        }
    }
    ADD_FAILURE() << "no folder " << folderID.toString();
    return std::nullopt;
}

// Folders are judged one by one in stored order, each against the links as they are at that
// moment. Cutting one link can therefore save the next folder.
TEST(VaultRepairTests, CyclesAreOpenedInListOrder) {
    QuorvaneMetadata twoCycle;
    twoCycle.vaults = {vault(id(1), "A")};
    twoCycle.folders = {folder(id(10), id(1), id(11), "A"), folder(id(11), id(1), id(10), "B")};
    VaultOrganization::normalize(twoCycle, at());
    // Folder 10 is judged first and its chain comes back to itself, so it is cut. By the time 11
    // is judged, its parent is at the top level and the link is sound.
    EXPECT_EQ(parentAfterRepair(twoCycle, id(10)), std::nullopt);
    EXPECT_EQ(parentAfterRepair(twoCycle, id(11)), id(10));

    QuorvaneMetadata withChild;
    withChild.vaults = {vault(id(1), "A")};
    withChild.folders = {folder(id(12), id(1), id(10), "C"), folder(id(10), id(1), id(11), "A"),
                         folder(id(11), id(1), id(10), "B")};
    VaultOrganization::normalize(withChild, at());
    // Folder 12 is not part of the loop but leads into it. It comes first in the list, while the
    // loop is still closed, so it loses its parent too.
    EXPECT_EQ(parentAfterRepair(withChild, id(12)), std::nullopt);
    EXPECT_EQ(parentAfterRepair(withChild, id(10)), std::nullopt);
    EXPECT_EQ(parentAfterRepair(withChild, id(11)), id(10));
    EXPECT_NO_THROW(VaultOrganization::depth(id(11), withChild));
}

TEST(VaultRepairTests, ChainsDeeperThanEightAreCutDependingOnListOrder) {
    // Folder k (1 to 10) sits under folder k-1.
    auto chain = [](bool topDown) {
        QuorvaneMetadata document;
        document.vaults = {vault(id(1), "A")};
        for (int k = 1; k <= 10; ++k) {
            document.folders.push_back(folder(id(100 + k), id(1),
                                              k == 1 ? std::nullopt : std::optional(id(99 + k)),
                                              "Level " + std::to_string(k)));
        }
        if (!topDown) {
            std::reverse(document.folders.begin(), document.folders.end());
        }
        return document;
    };
    QuorvaneMetadata topDown = chain(true);
    VaultOrganization::normalize(topDown, at());
    // A top-level folder has depth 1, so 108 has depth 8 and is allowed. Folder 109 would be ninth
    // and is cut, which leaves 110 at depth 2 beneath it.
    EXPECT_EQ(parentAfterRepair(topDown, id(108)), id(107));
    EXPECT_EQ(VaultOrganization::depth(id(108), topDown), 8);
    EXPECT_EQ(parentAfterRepair(topDown, id(109)), std::nullopt);
    EXPECT_EQ(parentAfterRepair(topDown, id(110)), id(109));

    QuorvaneMetadata bottomUp = chain(false);
    VaultOrganization::normalize(bottomUp, at());
    // The deepest folder now comes first: 110 at depth 10 and 109 at depth 9 are both cut, and 108
    // at depth 8 stays. The same links end in three chains instead of two.
    EXPECT_EQ(parentAfterRepair(bottomUp, id(110)), std::nullopt);
    EXPECT_EQ(parentAfterRepair(bottomUp, id(109)), std::nullopt);
    EXPECT_EQ(parentAfterRepair(bottomUp, id(108)), id(107));
    for (const auto& f : bottomUp.folders) {
        EXPECT_LE(VaultOrganization::depth(f.id, bottomUp), Folder::maximumDepth);
    }
}

// Puts many kinds of damage into one document, because repairs could interfere with each other and
// leave work for a second run.
TEST(VaultRepairTests, ASecondRunChangesNothingAndNamesAreLeftAlone) {
    QuorvaneMetadata document;
    document.vaults = {vault(id(1), "A", true), vault(id(2), repeated("n", 200)),
                       vault(id(3), "Ctl\x01"), vault(id(3), "Duplicate id")};
    // Adds 67 vaults to the four above. The limit of 64 applies to creating vaults, and a repair
    // that enforced it would lose data.
    for (int i = 4; i <= 70; ++i) {
        document.vaults.push_back(vault(id(i), "V" + std::to_string(i)));
    }
    document.activeVaultID = id(1);
    document.folders = {
        folder(id(10), id(2), id(11), "A", 5), folder(id(11), id(2), id(10), "a", 5),
        folder(id(12), id(9), std::nullopt, "Gone"), folder(id(13), id(2), id(12), "Orphan")};
    // Twelve levels in vault 3 exceed the depth limit. The items below point into this chain, one
    // from another vault and one from the same vault.
    for (int k = 1; k <= 12; ++k) {
        document.folders.push_back(folder(id(200 + k), id(3),
                                          k == 1 ? std::nullopt : std::optional(id(199 + k)),
                                          "L" + std::to_string(k)));
    }
    document.vaultItems = {item(id(20), id(9), id(12)), item(id(21), id(2), id(210)),
                           item(id(22), id(3), id(212))};
    // Gives the item a second field for the repair to compare with the one it already has. The
    // repair makes keys unique by adding a number, hence "api key 2" below.
    document.vaultItems[0].fields.push_back(VaultItemField::plain(id(1), "api key", "x"));

    VaultOrganization::normalize(document, at());
    EXPECT_EQ(document.vaults.size(), 71u) << "more than 64 vaults stay";
    EXPECT_EQ(document.vaults[1].name, repeated("n", 200));
    EXPECT_EQ(document.vaults[2].name, "Ctl\x01");
    EXPECT_EQ(document.folders[0].sortOrder, 5);
    EXPECT_EQ(document.vaultItems[0].fields[1].key, "api key 2");
    // Vault 1 is archived, and vault 2 is the first that is not.
    EXPECT_EQ(document.activeVaultID, id(2));

    QuorvaneMetadata again = document;
    // Runs with a different time, so a repair that stamped anything on a sound document would make
    // the two differ.
    VaultOrganization::normalize(again, at(999));
    EXPECT_TRUE(again == document);
}

// The shape the vault and folder operations keep and the repair restores: an unarchived
// active vault, folders and items only in vaults that exist, parents and folders of items
// in the same vault, no loops and no folder deeper than the limit. Look-ups take the first
// record with an identifier.
void expectInShape(const QuorvaneMetadata& document) {
    // The return type is spelled out because the two returns, a pointer and nullptr, have
    // different types. The result points into the document, so it is valid only while the vault
    // list is unchanged.
    auto firstVault = [&](const UUID& vaultID) -> const Vault* {
        for (const auto& v : document.vaults) {
            if (v.id == vaultID) {
                return &v;
            }
        }
        return nullptr;
    };
    auto firstFolder = [&](const UUID& folderID) -> const Folder* {
        for (const auto& f : document.folders) {
            if (f.id == folderID) {
                return &f;
            }
        }
        return nullptr;
    };
    ASSERT_FALSE(document.vaults.empty());
    const Vault* active = firstVault(document.activeVaultID);
    // Must be fatal, since the next line reads through the pointer.
    ASSERT_NE(active, nullptr);
    EXPECT_FALSE(active->isArchived());
    for (const auto& f : document.folders) {
        EXPECT_NE(firstVault(f.vaultID), nullptr);
        if (f.parentID) {
            const Folder* parent = firstFolder(*f.parentID);
            // Also checked before use: a parent that is missing should be a test failure, not a
            // crash.
            ASSERT_NE(parent, nullptr);
            EXPECT_EQ(parent->vaultID, f.vaultID);
        }
        EXPECT_LE(VaultOrganization::depth(f.id, document), Folder::maximumDepth);
    }
    for (const auto& i : document.vaultItems) {
        EXPECT_NE(firstVault(i.vaultID), nullptr);
        if (i.folderID) {
            const Folder* holder = firstFolder(*i.folderID);
            ASSERT_NE(holder, nullptr);
            EXPECT_EQ(holder->vaultID, i.vaultID);
        }
    }
}

// Small documents drawn from few identifiers, so they share identifiers, name vanished
// vaults, put parents in other vaults, loop and nest deeply. A fixed seed keeps every run
// the same.
class TangledDocuments {
  public:
    // Gives a number from 0 to count - 1, so count must not be zero. Plain remainder is used on
    // std::mt19937, whose sequence the standard fixes, unlike the results of the library's
    // distributions.
    int pick(std::uint32_t count) { return static_cast<int>(random_() % count); }
    // About one time in six this is the default vault, otherwise one of five. With so few
    // identifiers, repeats and dangling references are common.
    UUID vaultID() { return pick(6) == 0 ? Vault::defaultID : id(1 + pick(5)); }
    UUID folderID() { return id(10 + pick(12)); }
    // Ranges over 100 to 106, but next() creates items 101 to 106 at most, so 100 always names a
    // missing item.
    UUID itemID() { return id(100 + pick(7)); }

    QuorvaneMetadata next() {
        QuorvaneMetadata document;
        // Each draw is its own statement: the order in which a call's arguments are
        // evaluated differs between compilers, and the documents must not.
        for (int n = pick(5); n > 0; --n) {
            const UUID vaultIdentifier = vaultID();
            const bool archived = pick(3) == 0;
            const VaultKind kind = pick(5) == 0 ? VaultKind::external(id(90)) : VaultKind::local();
            document.vaults.push_back(
                vault(vaultIdentifier, "V" + std::to_string(n), archived, kind));
        }
        // Up to 15 folders share 12 identifiers. Three in four get a parent without any check that
        // it exists, is in the same vault or is a different folder.
        for (int n = pick(16); n > 0; --n) {
            const UUID folderIdentifier = folderID();
            const UUID vaultIdentifier = vaultID();
            const std::optional<UUID> parent =
                pick(4) == 0 ? std::nullopt : std::optional(folderID());
            const std::string name = "F" + std::to_string(pick(3));
            document.folders.push_back(folder(folderIdentifier, vaultIdentifier, parent, name));
        }
        for (int n = pick(7); n > 0; --n) {
            const UUID vaultIdentifier = vaultID();
            const std::optional<UUID> holder =
                pick(3) == 0 ? std::nullopt : std::optional(folderID());
            document.vaultItems.push_back(item(id(100 + n), vaultIdentifier, holder));
        }
        // Drawn without regard to the list, so the active vault may be missing or archived.
        document.activeVaultID = vaultID();
        return document;
    }

  private:
    std::mt19937 random_{20260910};
};

// Each document is repaired, checked for shape, repaired again and passed through JSON. The last
// two must change nothing.
TEST(VaultRepairTests, AnyDocumentComesOutInShapeAndStaysThere) {
    TangledDocuments documents;
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QuorvaneMetadata document = documents.next();
        VaultOrganization::normalize(document, at());
        expectInShape(document);

        QuorvaneMetadata again = document;
        VaultOrganization::normalize(again, at(5));
        EXPECT_TRUE(again == document);
        // Reading repairs as well, so equality here means both that no field is lost in JSON and
        // that the reader finds nothing more to fix.
        EXPECT_TRUE(QuorvaneMetadata::fromJSON(document.toJSON(), at(5)) == document);
    }
}

// From a repaired document, any run of operations keeps the shape; a refused one changes
// nothing.
TEST(VaultRepairTests, OperationsKeepTheShapeTheRepairMade) {
    TangledDocuments documents;
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QuorvaneMetadata document = documents.next();
        VaultOrganization::normalize(document, at());
        for (int step = 0; step < 12; ++step) {
            // A full copy, because a refused operation must leave no partial change behind.
            const QuorvaneMetadata before = document;
            const int operation = documents.pick(8);
            SCOPED_TRACE("operation " + std::to_string(operation));
            try {
                // The draws come first, one statement each, so that every compiler
                // makes the same run (a call's arguments are evaluated in no fixed order).
                const UUID vaultA = documents.vaultID();
                const UUID vaultB = documents.vaultID();
                const UUID folderA = documents.folderID();
                const UUID folderB = documents.folderID();
                const UUID itemA = documents.itemID();
                // One time in three the parent is left out, so folders are created at and moved to
                // the top level too.
                const bool choice = documents.pick(3) == 0;
                const bool flag = documents.pick(2) == 0;
                // Nine possible names make clashes frequent, which exercises the refusals along
                // with the successes.
                const std::string name = std::to_string(documents.pick(9));
                const std::optional<UUID> parent =
                    choice ? std::nullopt : std::optional(folderB);
                switch (operation) {
                    case 0:
                        VaultOrganization::createFolder(vaultA, parent, "N" + name, folderA,
                                                        document);
                        break;
                    case 1:
                        VaultOrganization::moveFolder(folderA, parent, document);
                        break;
                    case 2:
                        VaultOrganization::deleteFolder(folderA, flag, document);
                        break;
                    case 3:
                        VaultOrganization::moveItem(itemA, vaultA,
                                                    flag ? std::nullopt : std::optional(folderA),
                                                    document);
                        break;
                    case 4:
                        // The target may be the same vault, missing, archived or external, so many
                        // of these calls are refused.
                        VaultOrganization::deleteVault(vaultA, vaultB, document);
                        break;
                    case 5:
                        VaultOrganization::setVaultArchived(vaultA, flag, at(), document);
                        break;
                    case 6:
                        VaultOrganization::setActiveVault(vaultA, document);
                        break;
                    // Operation 7 ends up here, as pick(8) gives 0 to 7.
                    default:
                        VaultOrganization::createVault("V" + name, VaultKind::local(), vaultA,
                                                       at(), document);
                        break;
                }
            } catch (const QuorvaneError&) {
                // Only QuorvaneError counts as a refusal. Any other exception leaves the loop and
                // fails the test.
                EXPECT_TRUE(document == before);
            }
            // Outside the try block, so the shape is checked after successes and refusals alike.
            expectInShape(document);
        }
    }
}

// --- The repair in the load sequence and through the store --------------------------------

json brokenDocument() {
    return {{"schemaVersion", 30},
            {"vaults", json::array({{{"id", id(1).toString()},
                                     {"name", "Old"},
                                     {"createdAt", "2026-09-10T08:30:00Z"},
                                     {"archivedAt", "2026-09-11T08:30:00Z"}}})},
            {"folders", json::array({{{"id", id(10).toString()},
                                      {"vaultID", id(1).toString()},
                                      {"parentID", id(10).toString()},
                                      {"name", "Loop"}}})},
            {"activeVaultID", id(4).toString()},
            {"vaultItems", json::array({{{"id", id(20).toString()},
                                         {"label", "Key"},
                                         {"keychainAccount", "a"},
                                         {"vaultID", id(3).toString()},
                                         {"folderID", id(10).toString()},
                                         {"createdAt", "2026-09-10T08:30:00Z"}}})}};
}

// Takes the document from any source, so the same checks serve the reader, the store and the saved
// file.
void expectRepaired(const QuorvaneMetadata& document) {
    ASSERT_EQ(document.vaults.size(), 1u);
    EXPECT_FALSE(document.vaults[0].isArchived());
    EXPECT_EQ(document.activeVaultID, id(1));
    EXPECT_FALSE(document.folders[0].parentID.has_value());
    EXPECT_EQ(document.vaultItems[0].vaultID, id(1));
    // Folder 10 is in the very vault the item was moved to, yet the item is not left in it:
    // changing an item's vault also clears its folder.
    EXPECT_FALSE(document.vaultItems[0].folderID.has_value());
}

TEST(VaultRepairTests, TheReaderRepairsAndTheStoreNeverWritesWhenReading) {
    expectRepaired(QuorvaneMetadata::fromJSON(brokenDocument()));

    quorvane::testing::TemporaryDirectory temp;
    MetadataStore store(temp.path());
    // Kept as text so that the file can later be compared with exactly what was put there.
    const std::string stored = brokenDocument().dump(2);
    // The folder must exist before the file is written directly, without going through the store.
    // Mode 0700 gives access to the owner alone.
    platform::files::createDirectories(temp.path(), 0700);
    platform::files::atomicReplace(store.fileURL(), platform::asBytes(stored));
    expectRepaired(store.load());
    // The second load meets the same damaged file as the first, so the repair has to work again
    // from the start.
    expectRepaired(store.load());
    EXPECT_EQ(platform::toString(platform::files::readFile(store.fileURL())), stored)
        << "reading never writes the repaired document";

    // The repaired document reaches the disk with the next update, and stays as it is.
    QuorvaneMetadata saved = store.update([](QuorvaneMetadata&) {});
    expectRepaired(QuorvaneMetadata::fromJSON(
        json::parse(platform::toString(platform::files::readFile(store.fileURL())))));
    EXPECT_EQ(store.load(), saved);
}

TEST(VaultRepairTests, ARefusedOperationInsideAnUpdateLeavesTheFileUntouched) {
    quorvane::testing::TemporaryDirectory temp;
    MetadataStore store(temp.path());
    // The store has no file yet, so the update starts from a fresh document that already holds the
    // personal vault. The vault must be created before the folder, and the folder before the item.
    store.update([](QuorvaneMetadata& document) {
        VaultOrganization::createVault("Work", VaultKind::local(), id(1), at(), document);
        VaultOrganization::createFolder(id(1), std::nullopt, "Receipts", id(10), document);
        document.vaultItems.push_back(item(id(20), id(1), id(10)));
    });
    const auto before = platform::files::readFile(store.fileURL());

    // Where a closure makes a change and is then refused, neither reaches the disk.
    const std::function<void(QuorvaneMetadata&)> refused[] = {
        [](QuorvaneMetadata& document) {
            VaultOrganization::renameVault(id(1), "Office", document);
            VaultOrganization::createVault("personal", VaultKind::local(), id(2), at(), document);
        },
        [](QuorvaneMetadata& document) {
            VaultOrganization::deleteVault(id(1), std::nullopt, document);
        },
        [](QuorvaneMetadata& document) {
            VaultOrganization::deleteFolder(id(10), false, document);
        },
        [](QuorvaneMetadata& document) {
            VaultOrganization::createFolder(id(1), std::nullopt, "Taxes", id(11), document);
            VaultOrganization::moveFolder(id(11), id(11), document);
        },
        [](QuorvaneMetadata& document) {
            VaultOrganization::moveItem(id(20), id(1), std::nullopt, document);
            VaultOrganization::moveItem(id(20), id(1), id(99), document);
        },
    };
    for (const auto& change : refused) {
        EXPECT_THROW(store.update(change), QuorvaneError);
        // Compares the bytes after each refusal, so the failing closure is identified and cannot
        // be masked by a later one.
        EXPECT_EQ(platform::files::readFile(store.fileURL()), before);
    }
    // updateResult saves the document and also hands back what the closure returned.
    auto effect = store.updateResult([](QuorvaneMetadata& document) {
        return VaultOrganization::deleteVault(id(1), Vault::defaultID, document);
    });
    // The counts are Work, Receipts and one item. Had the refused closure that created Taxes been
    // saved, two folders would be counted here.
    EXPECT_EQ(effect, (VaultOrganizationEffect{1, 1, 1}));
    QuorvaneMetadata after = store.load();
    EXPECT_EQ(namesOf(after.vaults), (std::vector<std::string>{"Personal"}));
    EXPECT_EQ(after.vaultItems[0].vaultID, Vault::defaultID);
}

}  // namespace vault_organization_tests
}  // namespace quorvane
