/*
 * Drives the name sheet for folders and vaults through its widgets and checks both what the sheet
 * accepts and what the model then does. A test builds a World, shows a sheet for a NameRequest,
 * fills the field and saves by click, by Return or by calling save(). The dismissal is checked
 * straight after saving, because the sheet closes without waiting for the model. The outcome
 * arrives later, so tests wait on the stored metadata, the notice or the error before reading
 * them. The last test presents the sheet on a SheetHost, where closing goes through the host and a
 * callback.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <string>

#include "QuorvaneWindow/pages/vault/NameSheet.hpp"
#include "QuorvaneAppTests/pages/vault/VaultSheetsWorld.hpp"

namespace quorvane::pages {
namespace name_sheet_tests {

using vault_sheets_world::now;
using vault_sheets_world::World;
namespace content = NameSheetContent;

// Random on each run, so tests compare against this constant and not a literal. At namespace
// scope, the captureless lambdas below can use it.
const UUID workID = UUID::random();

// The sheet works with the world's model and dismissal counter, so a test declares its World
// first: locals are destroyed in reverse order, and the sheet goes before the world.
std::unique_ptr<NameSheet> shown(World& world, NameRequest request) {
    auto sheet = std::make_unique<NameSheet>(std::move(request), *world.model, world.counting());
    sheet->show();
    return sheet;
}

QAbstractButton* saveButton(QWidget* sheet) {
    // The cast is unchecked, so the id "save" has to stay on a QAbstractButton.
    return static_cast<QAbstractButton*>(apptest::findId(sheet, QStringLiteral("save")));
}

// Repeats whole clusters, not bytes: the skin-toned thumbs-up is 8 bytes in UTF-8, so 128 of them
// give 1024 bytes that still have to count as 128 characters.
std::string repeated(std::string_view cluster, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += cluster;
    }
    return text;
}

TEST(NameSheet, ShowsTheRequestAndEnablesSaveOnlyForAnAcceptableName) {
    World world;
    auto sheet = shown(world, content::newFolder(QuorvaneMetadata::defaultVaultID, std::nullopt));
    EXPECT_NE(apptest::find(sheet.get(), QAccessible::Heading, "New folder"), nullptr);
    QWidget* field = apptest::find(sheet.get(), QAccessible::EditableText, "New folder name");
    ASSERT_NE(field, nullptr);
    // The accessor and the accessibility tree must give the same widget, so the later edits
    // through field() act on what assistive technology reaches.
    EXPECT_EQ(sheet->field(), field);
    EXPECT_EQ(static_cast<QLineEdit*>(field)->placeholderText(), "Name");
    EXPECT_NE(apptest::find(sheet.get(), QAccessible::StaticText,
                            "At most 128 characters, no control characters."),
              nullptr);
    EXPECT_FALSE(saveButton(sheet.get())->isEnabled());

    // A thumbs-up with a skin tone is two scalars and one character.
    const std::string thumbsUp = "\U0001F44D\U0001F3FD";
    struct Case {
        std::string text;
        bool enabled;
    };
    // Spaces alone trim to nothing, while spaces around Work are harmless. The tab sits inside the
    // name, where trimming can't remove it. The emoji row is 256 scalars and 512 UTF-16 units, so
    // a limit taken from QString's length would refuse it; 128 and 129 letters mark the boundary
    // itself.
    for (const Case& c : std::vector<Case>{{"   ", false},
                                           {" Work ", true},
                                           {"Wo\trk", false},
                                           {repeated(thumbsUp, 128), true},
                                           {repeated("a", 129), false},
                                           {repeated("a", 128), true}}) {
        SCOPED_TRACE(c.text);
        sheet->field()->setText(QString::fromStdString(c.text));
        EXPECT_EQ(saveButton(sheet.get())->isEnabled(), c.enabled);
    }
    // A pasted line break inside the name.
    sheet->field()->clear();
    // insert() puts its text at the cursor, which is after the typed Wo, so the separator ends up
    // inside the name and not at an edge. U+2028 is a line separator, not a control character, so
    // a test for control characters alone would let it through.
    apptest::type(sheet->field(), QStringLiteral("Wo"));
    sheet->field()->insert(QStringLiteral("\u2028rk"));
    EXPECT_FALSE(saveButton(sheet.get())->isEnabled());

    // Save while disabled does nothing and keeps the sheet.
    sheet->save();
    // The call bypassed the disabled button, so save() has to check the name itself.
    EXPECT_EQ(world.dismissals, 0);
}

// The three cases share one world and run in order. The first creates Work inside Old, and the
// second renames Old to Work, which leaves two folders of that name under different parents.
TEST(NameSheet, SavingTrimsTheNameHandsItToTheOperationAndClosesAtOnce) {
    World world([](QuorvaneMetadata& document) {
        document.folders = {Folder(workID, QuorvaneMetadata::defaultVaultID, std::nullopt, "Old", 0)};
    });
    struct Case {
        const char* name;
        NameRequest request;
        // Tells from the metadata whether the operation has landed.
        std::function<bool(const QuorvaneMetadata&)> done;
        std::string notice;
    };
    const std::vector<Case> cases{
        {"new folder under Old", content::newFolder(QuorvaneMetadata::defaultVaultID, workID),
         [](const QuorvaneMetadata& d) {
             // Checking the parent as well as the name proves that the folder was created inside
             // Old and not at the top level.
             return std::any_of(d.folders.begin(), d.folders.end(), [](const Folder& f) {
                 return f.name == "Work" && f.parentID == workID;
             });
         },
         "Created the folder Work."},
        {"rename the folder", content::renameFolder(workID, "Old"),
         [](const QuorvaneMetadata& d) {
             // The id must match too: the child made by the first case is already called Work and
             // would satisfy a check on the name alone.
             return std::any_of(d.folders.begin(), d.folders.end(),
                                [](const Folder& f) { return f.id == workID && f.name == "Work"; });
         },
         "Renamed the folder to Work."},
        {"rename the vault", content::renameVault(QuorvaneMetadata::defaultVaultID, "Personal"),
         [](const QuorvaneMetadata& d) { return d.vaults.front().name == "Work"; },
         "Renamed the vault to Work."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The world outlives the iteration, so the counter is reset for the check for exactly one
        // dismissal.
        world.dismissals = 0;
        auto sheet = shown(world, c.request);
        sheet->field()->setText(QStringLiteral(" Work "));
        apptest::click(saveButton(sheet.get()));
        // Closed before the model has answered.
        EXPECT_EQ(world.dismissals, 1);
        // A fatal assertion, since the following cases build on the document this one leaves.
        ASSERT_TRUE(world.settles(c.done));
        // The notice is polled separately from the metadata. The three texts differ, so one left
        // from an earlier case can't pass for this one.
        ASSERT_TRUE(apptest::waitUntil([&] { return world.notice() == c.notice; }))
            << world.notice().value_or("no notice");
    }
    EXPECT_FALSE(world.model->errorMessage().has_value());
}

TEST(NameSheet, NewVaultCreatesASecondVaultThatBecomesActive) {
    World world;
    auto sheet = shown(world, content::newVault());
    EXPECT_NE(apptest::find(sheet.get(), QAccessible::Heading, "New vault"), nullptr);
    apptest::type(sheet->field(), QStringLiteral("  Team  "));
    sheet->save();
    EXPECT_EQ(world.dismissals, 1);
    // The document starts with one vault, so a size of two means the new one has been stored.
    ASSERT_TRUE(world.settles([](const QuorvaneMetadata& d) { return d.vaults.size() == 2; }));
    const QuorvaneMetadata stored = world.stored();
    EXPECT_EQ(stored.vaults[1].name, "Team");
    // The new vault is appended after the existing one, and the active id moves to it.
    EXPECT_EQ(stored.activeVaultID, stored.vaults[1].id);
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return world.notice() == "Created the vault Team and made it active."; }));
    // Personal is no longer the only vault its items could move to.
    EXPECT_EQ(VaultLandingProjection(world.model->state()).vaults().size(), 2u);
}

// Each text here is acceptable to the sheet, so Save is enabled and the sheet closes. The refusal
// depends on the rest of the document and comes from the model afterwards.
TEST(NameSheet, TheRulesRefusalsReachTheModelAfterTheSheetClosed) {
    struct Case {
        const char* name;
        std::function<void(QuorvaneMetadata&)> setUp;
        std::function<NameRequest()> request;
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases{
        {"the 65th vault",
         [](QuorvaneMetadata& d) {
             // The loop adds 63 vaults to the one already there, which makes 64, so the vault
             // requested through the sheet would be the 65th.
             for (int i = 1; i < 64; ++i) {
                 d.vaults.push_back(Vault(UUID::random(), "Vault " + std::to_string(i),
                                          VaultKind::local(), now));
             }
         },
         [] { return content::newVault(); }, "One more", "Quorvane holds at most 64 vaults."},
        {"a parent at depth 8",
         [](QuorvaneMetadata& d) {
             std::optional<UUID> parent;
             // Builds a chain in which each folder is the parent of the next, starting at the top
             // level with no parent. The eighth gets workID, so a folder created under it would be
             // at depth 9.
             for (int depth = 1; depth <= 8; ++depth) {
                 const UUID id = depth == 8 ? workID : UUID::random();
                 d.folders.push_back(Folder(id, QuorvaneMetadata::defaultVaultID, parent,
                                            "Level " + std::to_string(depth), 0));
                 parent = id;
             }
         },
         [] { return content::newFolder(QuorvaneMetadata::defaultVaultID, workID); }, "Deeper",
         "Folders may be nested at most 8 levels deep."},
        {"another vault's name in other letters",
         [](QuorvaneMetadata& d) {
             // Team and TEAM differ only in case and still count as the same name. The error
             // quotes the spelling that was typed.
             d.vaults.push_back(Vault(UUID::random(), "Team", VaultKind::local(), now));
         },
         [] { return content::renameVault(QuorvaneMetadata::defaultVaultID, "Personal"); },
         "TEAM", "A vault called TEAM already exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world(c.setUp);
        // Taken before the save, so the comparison at the end shows that a refusal changes neither
        // list.
        const QuorvaneMetadata before = world.stored();
        auto sheet = shown(world, c.request());
        sheet->field()->setText(QString::fromStdString(c.text));
        ASSERT_TRUE(saveButton(sheet.get())->isEnabled());
        sheet->save();
        EXPECT_EQ(world.dismissals, 1);
        // The error message is read only after the failure has been reported; read earlier, it
        // could still be empty.
        ASSERT_TRUE(world.fails());
        EXPECT_EQ(world.model->errorMessage(), c.error);
        EXPECT_EQ(world.stored().vaults, before.vaults);
        EXPECT_EQ(world.stored().folders, before.folders);
    }
}

// The accepting side of the limits: depth 8 itself is allowed, and a vault being renamed is left
// out of its own duplicate check.
TEST(NameSheet, DepthSevenTakesOneMoreLevelAndItsOwnNameInOtherLettersIsNoDuplicate) {
    World world([](QuorvaneMetadata& d) {
        std::optional<UUID> parent;
        for (int depth = 1; depth <= 7; ++depth) {
            const UUID id = depth == 7 ? workID : UUID::random();
            d.folders.push_back(Folder(id, QuorvaneMetadata::defaultVaultID, parent,
                                       "Level " + std::to_string(depth), 0));
            parent = id;
        }
    });
    auto folder = shown(world, content::newFolder(QuorvaneMetadata::defaultVaultID, workID));
    folder->field()->setText(QStringLiteral("Eighth"));
    folder->save();
    // Seven folders in the chain plus the new one make eight.
    ASSERT_TRUE(world.settles([](const QuorvaneMetadata& d) { return d.folders.size() == 8; }));
    auto vault = shown(world, content::renameVault(QuorvaneMetadata::defaultVaultID, "Personal"));
    vault->field()->setText(QStringLiteral("PERSONAL"));
    vault->save();
    ASSERT_TRUE(world.settles(
        [](const QuorvaneMetadata& d) { return d.vaults.front().name == "PERSONAL"; }));
    EXPECT_FALSE(world.model->errorMessage().has_value());
}

TEST(NameSheet, OnTheHostEscapeCancelsAndReturnSavesOnlyWhenEnabled) {
    World world;
    int closed = 0;
    SheetHost& host = world.sheetHost();
    NameSheet::present(host, content::newVault(), *world.model, [&] { ++closed; });
    auto* sheet = qobject_cast<NameSheet*>(host.currentSheet());
    ASSERT_NE(sheet, nullptr);
    // The key presses below are meant for the focused field, so the test waits until focus has
    // arrived.
    ASSERT_TRUE(apptest::waitUntil([&] { return sheet->field()->hasFocus(); }));
    // The card is as tall as the sheet needs: its last row shows whole.
    QWidget* save = apptest::findId(sheet, QStringLiteral("save"));
    // Maps the button's bottom edge into the sheet's coordinates: a button 30 high whose top is at
    // 200 gives 230, which must not exceed the card's height.
    EXPECT_LE(save->mapTo(sheet, QPoint(0, save->height())).y(), host.card()->height());

    // Return with an empty field does nothing.
    apptest::press(sheet->field(), Qt::Key_Return);
    EXPECT_TRUE(host.isPresenting());
    EXPECT_EQ(closed, 0);

    apptest::press(sheet->field(), Qt::Key_Escape);
    EXPECT_FALSE(host.isPresenting());
    EXPECT_EQ(closed, 1);
    // Cancelling closes the sheet through the same callback as saving does, but creates no vault.
    EXPECT_EQ(world.model->state().vaults.size(), 1u);

    NameSheet::present(host, content::newVault(), *world.model, [&] { ++closed; });
    // The first sheet was dismissed, so the pointer is fetched again from the host and the old one
    // is not reused.
    sheet = qobject_cast<NameSheet*>(host.currentSheet());
    ASSERT_NE(sheet, nullptr);
    apptest::type(sheet->field(), QStringLiteral("Team"));
    apptest::press(sheet->field(), Qt::Key_Return);
    EXPECT_FALSE(host.isPresenting());
    // The counter runs on from the first presentation, so two means one call for the cancel and
    // one for the save.
    EXPECT_EQ(closed, 2);
    ASSERT_TRUE(world.settles([](const QuorvaneMetadata& d) { return d.vaults.size() == 2; }));
}

}  // namespace name_sheet_tests
}  // namespace quorvane::pages
