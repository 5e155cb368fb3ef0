/*
 * Tests the sheet that renames a protected item and changes the provider it is filed under. A
 * World is seeded with one GitHub item and, where needed, connections that use it; the sheet is
 * then edited, saved and compared with the store. Two guards are told apart: the sheet locks the
 * provider for connections it knows of, and the model checks again when saving. Several tests
 * write to the store without refreshing the model, so that only the second guard can catch the
 * change.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <string>
#include <vector>

#include "QuorvaneWindow/pages/vault/EditVaultItemSheet.hpp"
#include "QuorvaneAppTests/pages/vault/VaultSheetsWorld.hpp"

namespace quorvane::pages {
namespace edit_vault_item_sheet_tests {

using vault_sheets_world::item;
using vault_sheets_world::World;

// Shared by the seeded item and by connection(), which is what makes each connection count as a
// use of that item.
const UUID itemID = UUID::random();

// The label is taken by value and moved in. Each call draws a fresh id, so two connections with
// the same label would still be distinct.
Connection connection(std::string label) {
    Connection made;
    made.id = UUID::random();
    made.provider = Provider::github;
    made.label = std::move(label);
    made.vaultItemID = itemID;
    return made;
}

// One item saved for GitHub, used by the connections named.
World world(const std::vector<std::string>& connections = {}) {
    return World([&](QuorvaneMetadata& d) {
        d.vaultItems = {item(itemID, "Deploy token", QuorvaneMetadata::defaultVaultID, std::nullopt,
                             Provider::github)};
        for (const std::string& label : connections) {
            d.connections.push_back(connection(label));
        }
    });
}

// The item comes from the model's state and not from the store, so the model must hold at least
// one item when this is called. Later writes to the store do not alter what was passed in here.
EditVaultItemSheet* present(World& w) {
    EditVaultItemSheet::present(w.sheetHost(), *w.model, w.model->state().vaultItems.front(),
                                w.counting());
    return qobject_cast<EditVaultItemSheet*>(w.sheetHost().currentSheet());
}

QAbstractButton* saveButton(QWidget* sheet) {
    return static_cast<QAbstractButton*>(apptest::findId(sheet, QStringLiteral("save")));
}

// Looks the item up by id in the stored metadata. An empty result means the item is gone, and
// since it equals no string, a wait on a certain label simply goes on.
std::optional<std::string> storedLabel(World& w) {
    for (const VaultItem& stored : w.stored().vaultItems) {
        if (stored.id == itemID) {
            return stored.label;
        }
    }
    return std::nullopt;
}

TEST(EditVaultItemSheet, OpensUnchangedAndSavesATrimmedLabel) {
    World w = world();
    EditVaultItemSheet* sheet = present(w);
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(apptest::find(sheet, QAccessible::Heading, "Edit protected item"), nullptr);
    QWidget* label = apptest::find(sheet, QAccessible::EditableText, "Item label");
    ASSERT_EQ(label, sheet->labelField());
    EXPECT_EQ(sheet->labelField()->text(), "Deploy token");
    EXPECT_EQ(sheet->providerPicker()->accessibleName(), "Provider this item is saved for");
    EXPECT_EQ(sheet->providerPicker()->currentText(), "GitHub");
    EXPECT_EQ(sheet->providerPicker()->itemText(0), "Generic");
    // The one extra entry is Generic at index 0, which stands for no provider.
    EXPECT_EQ(sheet->providerPicker()->count(), static_cast<int>(Provider::caseCount) + 1);
    EXPECT_TRUE(sheet->providerPicker()->isEnabled());
    EXPECT_EQ(apptest::findId(sheet, QStringLiteral("connections-note")), nullptr);
    EXPECT_FALSE(saveButton(sheet)->isEnabled());

    // Return on an unchanged sheet does nothing.
    apptest::press(sheet->labelField(), Qt::Key_Return);
    EXPECT_TRUE(w.sheetHost().isPresenting());
    // A label of spaces only differs from the saved one but is empty once trimmed, so Save must
    // stay off.
    sheet->labelField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(saveButton(sheet)->isEnabled());

    sheet->labelField()->setText(QStringLiteral("Deploy token"));
    // The text becomes "Deploy token " with a space at the end. Trimmed, it equals the saved
    // label, yet Save comes on, so the comparison with the old label uses the text as typed.
    apptest::type(sheet->labelField(), QStringLiteral(" "));
    EXPECT_TRUE(saveButton(sheet)->isEnabled());
    // Spaces on both sides check the trimming: the store must receive "Release token".
    sheet->labelField()->setText(QStringLiteral("  Release token "));
    apptest::press(sheet->labelField(), Qt::Key_Return);
    EXPECT_FALSE(w.sheetHost().isPresenting());
    EXPECT_EQ(w.dismissals, 1);
    ASSERT_TRUE(apptest::waitUntil([&] { return storedLabel(w) == "Release token"; }));
    ASSERT_TRUE(apptest::waitUntil([&] { return w.notice() == "Saved Release token."; }));
}

TEST(EditVaultItemSheet, ALabelTooLongClosesTheSheetAndTheModelRefusesIt) {
    World w = world();
    EditVaultItemSheet* sheet = present(w);
    ASSERT_NE(sheet, nullptr);
    // One character over the limit of 128. The sheet does not check the length, so Save is enabled
    // and the refusal comes from the model after the sheet has closed.
    sheet->labelField()->setText(QString(129, QChar(u'a')));
    ASSERT_TRUE(saveButton(sheet)->isEnabled());
    apptest::click(saveButton(sheet));
    EXPECT_EQ(w.dismissals, 1);
    ASSERT_TRUE(w.fails());
    EXPECT_EQ(w.model->errorMessage(), "A label may be at most 128 characters.");
    // The refused save must leave the old label in place.
    EXPECT_EQ(storedLabel(w), "Deploy token");
}

TEST(EditVaultItemSheet, ConnectionsFixTheProviderAndAreNamed) {
    struct Case {
        std::vector<std::string> connections;
        std::string note;
    };
    // One and two connections cover the singular and plural wording, and the second case also
    // fixes how the labels are joined and in which order.
    const std::vector<Case> cases{
        {{"Deploy key"},
         "The provider is fixed while 1 connection uses this item: Deploy key. A connection's "
         "stored verification attests a capability for one provider, so re-filing the item "
         "would invalidate it rather than re-run it. Remove the connection first."},
        {{"Deploy key", "CI"},
         "The provider is fixed while 2 connections use this item: Deploy key, CI. A "
         "connection's stored verification attests a capability for one provider, so re-filing "
         "the item would invalidate it rather than re-run it. Remove the connection first."},
    };
    for (const Case& c : cases) {
        // Shows the number of connections in a failure, which is enough to tell the two cases
        // apart.
        SCOPED_TRACE(c.connections.size());
        World w = world(c.connections);
        EditVaultItemSheet* sheet = present(w);
        ASSERT_NE(sheet, nullptr);
        EXPECT_FALSE(sheet->providerPicker()->isEnabled());
        QWidget* note = apptest::findId(sheet, QStringLiteral("connections-note"));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->accessibleName(), QString::fromStdString("Error. " + c.note));

        // Whatever the picker holds, only the label is saved.
        sheet->setProvider(Provider::stripe);
        sheet->labelField()->setText(QStringLiteral("Deploy"));
        sheet->save();
        ASSERT_TRUE(apptest::waitUntil([&] { return storedLabel(w) == "Deploy"; }));
        EXPECT_EQ(w.stored().vaultItems.front().provider, Provider::github);
        // A provider change sent to the model would have been refused with an error. Its absence
        // shows that the sheet left the provider out and did not merely have it turned down.
        EXPECT_FALSE(w.model->errorMessage().has_value());
    }
}

TEST(EditVaultItemSheet, GenericClearsTheProviderAndAConnectionMadeMeanwhileFixesIt) {
    World w = world();
    EditVaultItemSheet* sheet = present(w);
    ASSERT_NE(sheet, nullptr);
    // An empty provider selects Generic, and clearing the provider counts as a change even though
    // the label is untouched.
    sheet->setProvider(std::nullopt);
    EXPECT_EQ(sheet->providerPicker()->currentText(), "Generic");
    EXPECT_TRUE(saveButton(sheet)->isEnabled());
    sheet->save();
    // The first save must have landed before a second sheet is opened.
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return !w.stored().vaultItems.front().provider.has_value(); }));

    // A connection appears while a second sheet is open: the picker locks and the note shows.
    sheet = present(w);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->providerPicker()->isEnabled());
    // Writing to the store does not by itself reach the model; the refresh below carries the
    // connection to the open sheet.
    w.store->update([](QuorvaneMetadata& d) { d.connections.push_back(connection("Deploy key")); });
    bool reloaded = false;
    // The callback writes to a local by reference, so the wait that follows also ensures it has
    // run before the local goes out of scope.
    w.model->refresh([&] { reloaded = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return reloaded; }));
    ASSERT_TRUE(apptest::waitUntil([&] { return !sheet->providerPicker()->isEnabled(); }));
    // A widget added to a shown layout is shown on the next turn of the loop.
    EXPECT_TRUE(apptest::waitUntil(
        [&] { return apptest::findId(sheet, QStringLiteral("connections-note")) != nullptr; }));
}

TEST(EditVaultItemSheet, AConnectionTheModelHasNotSeenYetStillRefusesAProviderChange) {
    World w = world();
    EditVaultItemSheet* sheet = present(w);
    ASSERT_NE(sheet, nullptr);
    // No refresh follows, unlike in the test before, so the sheet still believes the item is
    // unused and lets the provider be changed.
    w.store->update([](QuorvaneMetadata& d) { d.connections.push_back(connection("Deploy key")); });
    sheet->setProvider(Provider::stripe);
    ASSERT_TRUE(saveButton(sheet)->isEnabled());
    sheet->save();
    EXPECT_EQ(w.dismissals, 1);
    ASSERT_TRUE(w.fails());
    // The model counts connections in the stored metadata at the time of saving, which is how it
    // finds the one the sheet missed.
    EXPECT_EQ(w.model->errorMessage(),
              "Deploy token is used by 1 connection. Remove them before changing its provider: a "
              "connection's stored verification attests a capability for one provider.");
    EXPECT_EQ(w.stored().vaultItems.front().provider, Provider::github);
}

TEST(EditVaultItemSheet, SavingAnItemDeletedMeanwhileReportsIt) {
    World w = world();
    EditVaultItemSheet* sheet = present(w);
    ASSERT_NE(sheet, nullptr);
    // Removes the item behind the sheet's back; the sheet keeps the copy of the state it was
    // opened with.
    w.store->update([](QuorvaneMetadata& d) { d.vaultItems.clear(); });
    sheet->labelField()->setText(QStringLiteral("Renamed"));
    sheet->save();
    ASSERT_TRUE(w.fails());
    EXPECT_EQ(w.model->errorMessage(), "That protected vault item no longer exists.");
    // Saving must not bring the deleted item back under its new label.
    EXPECT_TRUE(w.stored().vaultItems.empty());
}

}  // namespace edit_vault_item_sheet_tests
}  // namespace quorvane::pages
