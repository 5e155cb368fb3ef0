/*
 * Exercises the three sheets that stand between a person and a deletion: one for a vault, one for
 * a folder, and one that only explains why an item cannot go. Each test seeds a World with
 * metadata, presents a sheet on its host, and then reads widgets by id or by accessible name.
 * Confirming closes the sheet at once while the model writes later, so the tests check dismissals
 * directly but wait for stored metadata, notices and errors. The expected texts are compared word
 * for word, which makes the wording and its plurals part of what is tested.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>

#include <string>
#include <vector>

#include "QuorvaneWindow/pages/vault/BlockedDeletionSheet.hpp"
#include "QuorvaneWindow/pages/vault/DeleteFolderSheet.hpp"
#include "QuorvaneWindow/pages/vault/DeleteVaultSheet.hpp"
#include "QuorvaneAppTests/pages/vault/VaultSheetsWorld.hpp"

namespace quorvane::pages {
namespace deletion_sheets_tests {

using vault_sheets_world::item;
using vault_sheets_world::now;
using vault_sheets_world::World;

// World starts with a vault under this id, named Personal. Vaults that a test pushes therefore
// follow it, and the first one pushed sits at index 1.
const UUID personal = QuorvaneMetadata::defaultVaultID;
const UUID teamID = UUID::random();
const UUID atticID = UUID::random();
const UUID workID = UUID::random();
const UUID subID = UUID::random();
const UUID innerID = UUID::random();

// The cast is unchecked and findId gives null for an id that is not in the sheet, so use this only
// for an id that belongs to a button the sheet shows.
QAbstractButton* button(QWidget* sheet, const char* id) {
    return static_cast<QAbstractButton*>(apptest::findId(sheet, QString::fromUtf8(id)));
}

QString textOf(QWidget* sheet, const char* id) {
    return static_cast<QLabel*>(apptest::findId(sheet, QString::fromUtf8(id)))->text();
}

// Includes the prompt at index 0, so a picker with one real destination gives two entries.
std::vector<std::string> pickerItems(QComboBox* picker) {
    std::vector<std::string> items;
    for (int i = 0; i < picker->count(); ++i) {
        items.push_back(picker->itemText(i).toStdString());
    }
    return items;
}

// Returns null when the host shows no sheet of this type, which is why callers assert on the
// result before using it. Dismissals of the sheet are counted in the World through the callback
// from counting().
DeleteVaultSheet* presentVault(World& world, const UUID& vaultID) {
    const SheetHost::Token token =
        DeleteVaultSheet::present(world.sheetHost(), *world.model, vaultID, world.counting());
    // Zero is the token for "nothing was presented".
    EXPECT_NE(token, 0u);
    return qobject_cast<DeleteVaultSheet*>(world.sheetHost().currentSheet());
}

TEST(DeleteVaultSheet, TheOnlyWritableVaultCannotBeDeletedWithOrWithoutItems) {
    for (const bool withItems : {false, true}) {
        SCOPED_TRACE(withItems ? "with items" : "empty");
        World world([&](QuorvaneMetadata& d) {
            // An archived vault accepts no items, so it is no destination.
            d.vaults.push_back(Vault(atticID, "Attic", VaultKind::local(), now, now));
            // The lone vault is refused for itself and not for its contents, so the same
            // expectations must hold for both rounds of the loop.
            if (withItems) {
                d.vaultItems = {item(UUID::random(), "Deploy key", personal)};
            }
        });
        DeleteVaultSheet* sheet = presentVault(world, personal);
        ASSERT_NE(sheet, nullptr);
        EXPECT_NE(apptest::find(sheet, QAccessible::Heading, "Delete the vault Personal?"), nullptr);
        QWidget* error = apptest::findId(sheet, QStringLiteral("only-vault"));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->accessibleName(),
                  "Error. This is the only vault Quorvane can use. Create another vault first "
                  "\u2014 the rail must always have somewhere to put an item.");
        EXPECT_EQ(sheet->picker(), nullptr);
        EXPECT_FALSE(button(sheet, "delete")->isEnabled());
        // Calling confirm directly goes round the disabled button, so this proves that confirm has
        // a check of its own. Without one, the dismissal count would already be 1 here.
        sheet->confirm();
        EXPECT_EQ(world.dismissals, 0);
        // The count was still 0 before this key, so reaching 1 shows that Escape is what closed
        // the sheet. A blocked deletion must still leave a way out.
        apptest::press(button(sheet, "delete"), Qt::Key_Escape);
        EXPECT_EQ(world.dismissals, 1);
        EXPECT_FALSE(world.sheetHost().isPresenting());
    }
}

TEST(DeleteVaultSheet, ItemsNeedADestinationAndMoveToItsRootWhenTheVaultGoes) {
    World world([](QuorvaneMetadata& d) {
        // The last argument is the archive date. Attic has one and Team has none, so of the two
        // only Team may be offered as a destination.
        d.vaults.push_back(Vault(atticID, "Attic", VaultKind::local(), now, now));
        d.vaults.push_back(Vault(teamID, "Team", VaultKind::local(), now));
        d.folders = {Folder(workID, personal, std::nullopt, "Work", 0)};
        // One item lies in Work and the other at the root of the vault. Both must end at the root
        // of Team, since Work goes away together with its vault.
        d.vaultItems = {item(UUID::random(), "Deploy key", personal, workID),
                        item(UUID::random(), "Mail", personal)};
    });
    DeleteVaultSheet* sheet = presentVault(world, personal);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(textOf(sheet, "effect"),
              "This removes the vault and 1 folder. It holds 2 protected items; those are moved, "
              "never deleted, and their values are not touched.");
    ASSERT_NE(sheet->picker(), nullptr);
    EXPECT_EQ(sheet->picker()->accessibleName(), "Vault to move the 2 items into");
    // Exact equality also proves two absences: Attic, because it is archived, and Personal,
    // because a vault cannot receive its own items.
    EXPECT_EQ(pickerItems(sheet->picker()), (std::vector<std::string>{"Choose a vault", "Team"}));
    EXPECT_FALSE(button(sheet, "delete")->isEnabled());

    // Index 0 is the prompt, so index 1 is Team.
    sheet->picker()->setCurrentIndex(1);
    EXPECT_EQ(sheet->destination(), teamID);
    EXPECT_TRUE(button(sheet, "delete")->isEnabled());
    // Clearing the destination must move the picker back to its prompt and disable Delete again;
    // otherwise the sheet could be confirmed with nowhere to put the items.
    sheet->setDestination(std::nullopt);
    EXPECT_EQ(sheet->picker()->currentText(), "Choose a vault");
    EXPECT_FALSE(button(sheet, "delete")->isEnabled());
    sheet->setDestination(teamID);

    apptest::click(button(sheet, "delete"));
    // Checked without waiting, because the sheet closes on the click and does not stay up for the
    // write.
    EXPECT_EQ(world.dismissals, 1);
    EXPECT_FALSE(world.sheetHost().isPresenting());
    // Three vaults less Personal leaves Attic and Team.
    ASSERT_TRUE(world.settles([](const QuorvaneMetadata& d) { return d.vaults.size() == 2; }));
    // One snapshot serves the checks that follow, so they all describe the same stored state.
    const QuorvaneMetadata stored = world.stored();
    EXPECT_TRUE(stored.folders.empty());
    ASSERT_EQ(stored.vaultItems.size(), 2u);
    for (const VaultItem& moved : stored.vaultItems) {
        EXPECT_EQ(moved.vaultID, teamID);
        EXPECT_EQ(moved.folderID, std::nullopt);
    }
    // The deleted vault was active; the first unarchived one left takes over.
    EXPECT_EQ(stored.activeVaultID, teamID);
    // The notice has a wait of its own, because the metadata reaching the store does not mean that
    // the message has been posted yet.
    ASSERT_TRUE(apptest::waitUntil([&] {
        return world.notice() ==
               "Deleted Personal and 1 folder. 2 items moved to Team; no value was touched.";
    })) << world.notice().value_or("no notice");
}

TEST(DeleteVaultSheet, ADestinationArchivedAfterOpeningIsRefusedByTheModel) {
    World world([](QuorvaneMetadata& d) {
        d.vaults.push_back(Vault(teamID, "Team", VaultKind::local(), now));
        d.vaultItems = {item(UUID::random(), "Deploy key", personal)};
    });
    DeleteVaultSheet* sheet = presentVault(world, personal);
    ASSERT_NE(sheet, nullptr);
    // Team is still unarchived at this point, so the sheet accepts it as a destination.
    sheet->setDestination(teamID);
    // Index 1 is Team, after the seeded Personal. The change goes straight to the store and the
    // model is not refreshed, so the sheet goes on offering a destination that is no longer valid.
    world.store->update([](QuorvaneMetadata& d) { d.vaults[1].archivedAt = now; });
    sheet->confirm();
    // The sheet closed before the model decided.
    EXPECT_EQ(world.dismissals, 1);
    ASSERT_TRUE(world.fails());
    // With Team archived, Personal is the last vault in use, so the refusal speaks of the
    // remaining vault and not of the destination.
    EXPECT_EQ(world.model->errorMessage(),
              "At least one vault must remain.");
    // A refusal must leave everything as it was: both vaults are kept and the item has not been
    // moved.
    EXPECT_EQ(world.stored().vaults.size(), 2u);
    EXPECT_EQ(world.stored().vaultItems.front().vaultID, personal);
}

TEST(DeleteVaultSheet, AVaultWithoutItemsCountsAllItsFoldersAndOffersNoPicker) {
    World world([](QuorvaneMetadata& d) {
        d.vaults.push_back(Vault(teamID, "Team", VaultKind::local(), now));
        // Sub and Inner lie inside Work. The expected count is 3, whereas counting only top-level
        // folders would give 1.
        d.folders = {Folder(workID, teamID, std::nullopt, "Work", 0),
                     Folder(subID, teamID, workID, "Sub", 0),
                     Folder(innerID, teamID, workID, "Inner", 1)};
    });
    DeleteVaultSheet* sheet = presentVault(world, teamID);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(textOf(sheet, "effect"),
              "This removes the vault and 3 folders. It holds no protected item.");
    // With no items there is nothing to move, so no destination is asked for, and Personal remains
    // afterwards, so the only-vault error stays away too.
    EXPECT_EQ(sheet->picker(), nullptr);
    EXPECT_EQ(apptest::findId(sheet, QStringLiteral("only-vault")), nullptr);
    ASSERT_TRUE(button(sheet, "delete")->isEnabled());
    sheet->confirm();
    ASSERT_TRUE(world.settles([](const QuorvaneMetadata& d) { return d.vaults.size() == 1; }));
    // Nested folders must go with the vault as well; one left behind would refer to a vault that
    // no longer exists.
    EXPECT_TRUE(world.stored().folders.empty());
    ASSERT_TRUE(
        apptest::waitUntil([&] { return world.notice() == "Deleted Team and 3 folders."; }));

    // A vault the state no longer holds presents nothing.
    EXPECT_EQ(DeleteVaultSheet::present(world.sheetHost(), *world.model, teamID, {}), 0u);
    EXPECT_FALSE(world.sheetHost().isPresenting());
}

TEST(DeleteFolderSheet, ContentsMoveUpOneLevelAndEveryClosingNamesTheFoldersVault) {
    World world([](QuorvaneMetadata& d) {
        d.vaults.push_back(Vault(teamID, "Team", VaultKind::local(), now));
        // The folders form a chain, Work over Sub over Inner, and the item lies in the innermost
        // one. Deleting Sub therefore finds 0 items and 1 folder directly inside it, and the item
        // in Inner is not counted.
        d.folders = {Folder(workID, teamID, std::nullopt, "Work", 0),
                     Folder(subID, teamID, workID, "Sub", 0),
                     Folder(innerID, teamID, subID, "Inner", 0)};
        d.vaultItems = {item(UUID::random(), "Deploy key", teamID, innerID)};
    });
    // Collects the vault id handed over at each closing, so the list shows both how often the
    // callback ran and with what.
    std::vector<UUID> closedIn;
    auto record = [&](const UUID& vaultID) { closedIn.push_back(vaultID); };
    SheetHost& host = world.sheetHost();

    ASSERT_NE(DeleteFolderSheet::present(host, *world.model, subID, record), 0u);
    auto* sheet = qobject_cast<DeleteFolderSheet*>(host.currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(apptest::find(sheet, QAccessible::Heading, "Delete the folder Sub?"), nullptr);
    EXPECT_EQ(textOf(sheet, "effect"),
              "It holds 0 items directly and 1 folder. Deleting it moves them up one level, into "
              "Work. Nothing is deleted but the folder itself, and no protected value is read or "
              "changed.");
    EXPECT_EQ(button(sheet, "delete")->text(), "Move contents up and delete");
    // Cancelling closes too, and still tells the page which vault the folder was in.
    apptest::press(button(sheet, "delete"), Qt::Key_Escape);
    EXPECT_EQ(closedIn, std::vector<UUID>{teamID});

    // Escape changed nothing, so the same folder can be presented again. The sheet pointer is
    // fetched anew, because the earlier one belongs to the closed sheet.
    DeleteFolderSheet::present(host, *world.model, subID, record);
    sheet = qobject_cast<DeleteFolderSheet*>(host.currentSheet());
    apptest::click(button(sheet, "delete"));
    EXPECT_EQ(closedIn, (std::vector<UUID>{teamID, teamID}));
    // Three folders less Sub leaves Work and Inner, which shows that Inner was not deleted along
    // with its parent.
    ASSERT_TRUE(world.settles([](const QuorvaneMetadata& d) { return d.folders.size() == 2; }));
    for (const Folder& folder : world.stored().folders) {
        if (folder.id == innerID) {
            // Inner moves from Sub to Work, Sub's own parent, and not to the root of the vault.
            EXPECT_EQ(folder.parentID, workID);
        }
    }
    ASSERT_TRUE(apptest::waitUntil([&] { return world.notice() == "Deleted Sub."; }))
        << world.notice().value_or("no notice");

    // A top-level folder's contents go into its vault.
    DeleteFolderSheet::present(host, *world.model, workID, record);
    // Work now holds Inner directly, so the counts read the same as before. Only the place they
    // move to differs: Work has no parent folder, so the text names the vault Team.
    sheet = qobject_cast<DeleteFolderSheet*>(host.currentSheet());
    EXPECT_EQ(textOf(sheet, "effect"),
              "It holds 0 items directly and 1 folder. Deleting it moves them up one level, into "
              "Team. Nothing is deleted but the folder itself, and no protected value is read or "
              "changed.");
    // Closes the sheet first, so that the next call meets an empty host.
    sheet->cancel();
    // An id that matches no folder gives token 0, as with an unknown vault.
    EXPECT_EQ(DeleteFolderSheet::present(host, *world.model, UUID::random(), record), 0u);
}

TEST(DeleteFolderSheet, AnEmptyFolderIsDeletedAsALabel) {
    World world([](QuorvaneMetadata& d) {
        d.folders = {Folder(workID, personal, std::nullopt, "Old", 0)};
    });
    SheetHost& host = world.sheetHost();
    // The closing callback is empty here, and confirm below must cope with having nobody to tell.
    DeleteFolderSheet::present(host, *world.model, workID, {});
    auto* sheet = qobject_cast<DeleteFolderSheet*>(host.currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(textOf(sheet, "effect"), "It is empty. Deleting it removes a label and nothing else.");
    // The button changes its wording with the contents: an empty folder has nothing to move up.
    EXPECT_EQ(button(sheet, "delete")->text(), "Delete folder");
    sheet->confirm();
    ASSERT_TRUE(world.settles([](const QuorvaneMetadata& d) { return d.folders.empty(); }));
    ASSERT_TRUE(apptest::waitUntil([&] { return world.notice() == "Deleted Old."; }));
}

TEST(BlockedDeletionSheet, ListsTheUsesInOrderAndOnlyCloses) {
    World world;
    VaultItemRow row;
    row.id = UUID::random();
    row.setLabel("Deploy key");
    // Two of one kind and one of the other cover a plural and a singular line in the same list.
    row.connectionCount = 2;
    row.runtimeInjectionCount = 1;
    // The result is empty for a row that nothing blocks, so it has to be checked before it is
    // dereferenced below.
    const std::optional<BlockedDeletion> blocked = DeletionSheetsContent::blockedDeletion(row);
    ASSERT_TRUE(blocked.has_value());
    SheetHost& host = world.sheetHost();
    BlockedDeletionSheet::present(host, *blocked, world.counting());
    QWidget* sheet = host.currentSheet();
    ASSERT_NE(sheet, nullptr);
    // The whole accessible tree is compared, with indentation showing the nesting. An extra
    // button, such as one that deletes anyway, would make this fail, as would the two uses in the
    // other order.
    EXPECT_EQ(apptest::accessibilityDump(sheet),
              (std::vector<std::string>{
                  "Grouping \"Deploy key is still in use\"",
                  "  Heading \"Deploy key is still in use\"",
                  "  Button \"Close\"",
                  "  StaticText \"Quorvane will not delete a protected value that something still "
                  "points at, because the pointer would survive the value. Detach these first:\"",
                  "  Client",
                  "    StaticText \"2 connections using this credential\"",
                  "    StaticText \"1 runtime delivery authorization\"",
                  "  StaticText \"Connections are removed from a service's Connection tab. Runtime "
                  "delivery authorizations are revoked on the environment's card in Projects. "
                  "Nothing was changed by opening this.\"",
              }));
    apptest::click(apptest::find(sheet, QAccessible::Button, "Close"));
    EXPECT_EQ(world.dismissals, 1);
    EXPECT_FALSE(host.isPresenting());

    // Building from the same value a second time shows that presenting did not consume it. The
    // dismissal count runs on from the first closing, hence 2 below.
    BlockedDeletionSheet::present(host, *blocked, world.counting());
    apptest::press(host.currentSheet(), Qt::Key_Escape);
    EXPECT_EQ(world.dismissals, 2);
    EXPECT_FALSE(host.isPresenting());
}

}  // namespace deletion_sheets_tests
}  // namespace quorvane::pages
