/*
 * Builds the main window's vault page through vaultPageFactory, without a visible display, over a
 * metadata store filled with fixture data, then drives it as an owner would and checks what it
 * shows. Slot holds the shared pieces: the store feeds the model, and the model and the
 * notification bus are handed to the page. A test makes a Slot, may choose a scope on the model,
 * and calls show() before it clicks or posts a command. The effect is read back from the page's
 * current sheet, its state flags, its content widget or a new projection of the model. Changes to
 * the metadata are polled for, because they arrive after the call that asked for them.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/pages/secrets/TypedAddSecretSheet.hpp"
#include "QuorvaneWindow/pages/vault/DeleteFolderSheet.hpp"
#include "QuorvaneWindow/pages/vault/DeleteVaultSheet.hpp"
#include "QuorvaneWindow/pages/vault/EditVaultItemSheet.hpp"
#include "QuorvaneWindow/pages/vault/ImportSheet.hpp"
#include "QuorvaneWindow/pages/vault/NameSheet.hpp"
#include "QuorvaneWindow/pages/vault/V1VaultDashboard.hpp"
#include "QuorvaneWindow/pages/vault/VaultCanvasView.hpp"
#include "QuorvaneWindow/pages/vault/VaultLandingView.hpp"
#include "QuorvaneWindow/shell/DetailArea.hpp"
#include "QuorvaneWindow/window/VaultPageAssembly.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/navigation/CommandNotifications.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::window {
namespace vault_page_assembly_tests {

using approvaltest::offscreenApplication;
using testing::FixtureWriter;

// The main window's vault slot over the workspace fixture, as the window builds it.
struct Slot {
    ::quorvane::testing::TemporaryDirectory directory;
    // Declared ahead of the model and the window, which are given plain pointers to it and to the
    // bus. Members are destroyed in reverse order, so both outlive their users, and the temporary
    // directory outlives them all.
    desktop::Background background{1};
    desktop::NotificationBus bus;
    std::unique_ptr<desktop::Defaults> defaults;
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<QWidget> window;
    // Not owned here: show() makes the widget a child of window, so the pointer is null before
    // show() and dangles once window is reset.
    pages::VaultLandingView* page = nullptr;

    // Returns with the model already loaded, so a test can read projection() at once, as the check
    // for a single vault in the fresh scenario does.
    explicit Slot(FixtureWriter::Scenario scenario = FixtureWriter::Scenario::workspace) {
        // Qt needs its application object before any QWidget is constructed, so this comes first.
        offscreenApplication();
        // Written before the store is opened on the same directory, so that the first refresh
        // finds the fixture there.
        FixtureWriter::write(scenario, directory / "metadata",
                             platform::SystemClock::shared().now());
        store = std::make_shared<MetadataStore>(directory / "metadata");
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        // The refresh reports its end through the callback, not by returning, so the constructor
        // waits for the flag.
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
    }

    // The page holds a raw pointer to the model, so the window goes first. The wait for the
    // background comes last in the body, while the store and the directory still exist, as members
    // are destroyed only after the body has run.
    ~Slot() {
        window.reset();
        model.reset();
        background.waitForIdle();
    }

    // The length is passed along because a string_view need not end in a null character. Commands
    // without a payload, such as deleteScope, leave the object empty; editItem carries a UUID.
    void post(std::string_view name, std::any object = {}) {
        bus.post(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                 std::move(object));
    }

    // Made anew from the model's state at each call. A wait must therefore call it inside its
    // lambda; a projection kept from before would be polled in vain.
    VaultLandingProjection projection() const { return VaultLandingProjection(model->state()); }

    // A second call would destroy the earlier window together with its page, so a reference
    // returned before must not be used after it.
    pages::VaultLandingView& show(QSize size = QSize(1200, 800)) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        shell::DetailContext context;
        context.model = model.get();
        context.bus = &bus;
        const shell::DetailPageView view = vaultPageFactory(defaults.get())(context);
        page = qobject_cast<pages::VaultLandingView*>(view.widget);
        EXPECT_NE(page, nullptr);
        // Reparenting gives the page to the window for deletion and also hides and moves it, which
        // is why the geometry and window->show() follow.
        view.widget->setParent(window.get());
        // The window has no layout, so the page is sized by hand. A later page.resize() therefore
        // holds, which the compact dashboard check relies on.
        view.widget->setGeometry(QRect(QPoint(0, 0), size));
        window->show();
        return *page;
    }
};

TEST(VaultPageAssembly, TheCanvasOverAFolderAndTheAddSheet) {
    Slot slot;
    const UUID folder = FixtureWriter::id(FixtureWriter::Kind::folder, 0);
    // Chosen before show(), so the page comes up on the folder's canvas instead of the dashboard
    // it shows without a scope.
    slot.model->setVaultScope(VaultScope::folder(folder));
    pages::VaultLandingView& page = slot.show();
    auto* canvas = qobject_cast<pages::VaultCanvasView*>(page.contentWidget());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->scope(), VaultScope::folder(folder));

    // A typed search reaches the canvas in place.
    apptest::type(page.header()->searchField()->lineEdit(), QStringLiteral("zz-no-such-item"));
    // The same address means the canvas was kept, not rebuilt. The empty state then shows that the
    // query, which matches no item, reached it.
    EXPECT_EQ(page.contentWidget(), canvas);
    EXPECT_NE(canvas->emptyState(), nullptr);

    apptest::click(page.addButton());
    auto* add = qobject_cast<pages::TypedAddSecretSheet*>(page.sheets().currentSheet());
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->type(), VaultItemType(VaultItemType::password));
    // Closes the sheet through its host instead of its own button; the page's showAdd flag has to
    // fall this way too, or state and screen would disagree.
    page.sheets().dismiss(page.sheets().currentToken());
    EXPECT_FALSE(page.state().showAdd);
}

TEST(VaultPageAssembly, TheAddMenusNewVaultCreatesASecondVaultSoTheFirstCanBeDeleted) {
    Slot slot(FixtureWriter::Scenario::fresh);
    const UUID first = QuorvaneMetadata::defaultVaultID;
    ASSERT_EQ(slot.projection().vaults().size(), 1u);
    slot.model->setVaultScope(VaultScope::vault(first));
    pages::VaultLandingView& page = slot.show();

    // The only vault: its deletion has nowhere to put an item.
    slot.post(CommandNotifications::deleteScope);
    auto* deletion = qobject_cast<pages::DeleteVaultSheet*>(page.sheets().currentSheet());
    ASSERT_NE(deletion, nullptr);
    EXPECT_FALSE(deletion->canDelete());
    // Closed before going on, so that the next currentSheet() is the name sheet. The pointer is
    // fetched anew for the second deletion.
    deletion->cancel();
    EXPECT_FALSE(page.sheets().isPresenting());

    // The action is found by its visible text, so renaming the menu entry leaves this null and
    // stops the test at the assertion.
    QAction* newVault = nullptr;
    for (QAction* action : page.addMenu()->actions()) {
        if (action->text() == QStringLiteral("New vault")) {
            newVault = action;
        }
    }
    ASSERT_NE(newVault, nullptr);
    newVault->trigger();
    auto* sheet = qobject_cast<pages::NameSheet*>(page.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->request().title, "New vault");
    EXPECT_FALSE(sheet->canSave());
    // The spaces check trimming: two on each side are typed, and the vault is looked for below as
    // exactly "Travel". Before any typing, the empty name could not be saved.
    apptest::type(sheet->field(), QStringLiteral("  Travel  "));
    ASSERT_TRUE(sheet->canSave());
    sheet->save();
    EXPECT_FALSE(page.sheets().isPresenting());
    EXPECT_FALSE(page.state().naming);
    // The sheet closes within save(), but the new vault reaches the model later, so the count is
    // polled from 1 to 2.
    ASSERT_TRUE(apptest::waitUntil([&] { return slot.projection().vaults().size() == 2; }));
    // Kept in one named vector so that begin() and end() belong to the same container; two
    // projection() calls would make two separate objects.
    const std::vector<VaultSection> vaults = slot.projection().vaults();
    EXPECT_TRUE(std::any_of(vaults.begin(), vaults.end(),
                            [](const VaultSection& vault) { return vault.name == "Travel"; }));

    // The first vault is no longer the only one.
    slot.post(CommandNotifications::deleteScope);
    deletion = qobject_cast<pages::DeleteVaultSheet*>(page.sheets().currentSheet());
    ASSERT_NE(deletion, nullptr);
    EXPECT_TRUE(deletion->canDelete());
    deletion->cancel();
}

TEST(VaultPageAssembly, DeletingTheShownFolderMovesItsContentsUpAndThePageToItsVault) {
    Slot slot;
    const UUID folder = FixtureWriter::id(FixtureWriter::Kind::folder, 0);
    // Read before the deletion, because the vault id is needed afterwards, when the folder is no
    // longer in the projection to be asked.
    const std::optional<VaultFolderNode> node =
        VaultPageState::folderNode(folder, slot.projection());
    ASSERT_TRUE(node);
    slot.model->setVaultScope(VaultScope::folder(folder));
    pages::VaultLandingView& page = slot.show();
    slot.post(CommandNotifications::deleteScope);
    auto* sheet = qobject_cast<pages::DeleteFolderSheet*>(page.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->node().id, folder);
    sheet->confirm();
    EXPECT_FALSE(page.sheets().isPresenting());
    EXPECT_FALSE(page.state().deletingFolder);
    // The scope has moved to the vault by the time confirm() returns, while the folder's removal
    // from the projection is waited for below.
    EXPECT_EQ(slot.model->vaultScope(), VaultScope::vault(node->vaultID));
    ASSERT_TRUE(
        apptest::waitUntil([&] { return !VaultPageState::folderNode(folder, slot.projection()); }));
    auto* canvas = qobject_cast<pages::VaultCanvasView*>(page.contentWidget());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->scope(), VaultScope::vault(node->vaultID));
}

TEST(VaultPageAssembly, TheEditCommandOpensTheRealEditSheetOnTheItem) {
    Slot slot;
    pages::VaultLandingView& page = slot.show();
    const UUID item = FixtureWriter::id(FixtureWriter::Kind::item, 0);
    // A std::any gives its value back only as the exact type stored, so the id is passed as a UUID
    // and not as text.
    slot.post(CommandNotifications::editItem, item);
    auto* sheet = qobject_cast<pages::EditVaultItemSheet*>(page.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->item().id, item);
    sheet->cancel();
    EXPECT_FALSE(page.sheets().isPresenting());
    EXPECT_FALSE(page.state().editing);
}

TEST(VaultPageAssembly, TheDashboardWhileNothingIsChosenAndItsChooserLeadsToTheImportSheet) {
    Slot slot;
    pages::VaultLandingView& page = slot.show();
    auto* dashboard = qobject_cast<pages::V1VaultDashboard*>(page.contentWidget());
    ASSERT_NE(dashboard, nullptr);
    EXPECT_FALSE(dashboard->compact());
    EXPECT_FALSE(dashboard->activityRows().empty());

    apptest::click(page.transferButton());
    auto* chooser = qobject_cast<pages::V1ImportExportChooser*>(page.sheets().currentSheet());
    ASSERT_NE(chooser, nullptr);
    EXPECT_FALSE(chooser->exportRow()->isEnabled());
    apptest::click(chooser->importRow());
    // One click does both steps without a wait: the chooser's flag falls, and the import sheet is
    // already the current one, on its csv branch.
    EXPECT_FALSE(page.state().showTransfer);
    auto* import = qobject_cast<pages::ImportSheet*>(page.sheets().currentSheet());
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->branch(), pages::ImportSheet::Branch::csv);
    import->cancel();
    EXPECT_FALSE(page.sheets().isPresenting());

    // Choosing a folder gives way to its canvas; narrowing the page reaches what is shown.
    slot.model->setVaultScope(
        VaultScope::folder(FixtureWriter::id(FixtureWriter::Kind::folder, 0)));
    EXPECT_TRUE(apptest::waitUntil(
        [&] { return qobject_cast<pages::VaultCanvasView*>(page.contentWidget()) != nullptr; }));
    slot.model->setVaultScope(std::nullopt);
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return qobject_cast<pages::V1VaultDashboard*>(page.contentWidget()) != nullptr; }));
    // Fetched again, since the canvas took the dashboard's place in between and the earlier
    // pointer need not be the one now shown.
    dashboard = qobject_cast<pages::V1VaultDashboard*>(page.contentWidget());
    // The page was 1200 by 800 when compact() was false; at 800 by 600 it must turn true, so the
    // switch lies between these sizes.
    page.resize(800, 600);
    EXPECT_TRUE(apptest::waitUntil([&] { return dashboard->compact(); }));
}

TEST(VaultPageAssembly, AFreshVaultsFirstRunCardAddsASecretAndLinksOnTheWindowsBus) {
    Slot slot(FixtureWriter::Scenario::fresh);
    slot.model->setVaultScope(VaultScope::vault(QuorvaneMetadata::defaultVaultID));
    std::vector<SettingsSection> opened;
    // Subscribed before the page exists, so no section opened from it can be missed.
    slot.bus.subscribe<SettingsSection>(
        &slot.bus,
        QString::fromUtf8(
            DeepLinks::openSettingsSectionNotification.data(),
            static_cast<qsizetype>(DeepLinks::openSettingsSectionNotification.size())),
        [&](const SettingsSection& section) { opened.push_back(section); });
    pages::VaultLandingView& page = slot.show();
    auto* canvas = qobject_cast<pages::VaultCanvasView*>(page.contentWidget());
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(apptest::waitUntil([&] { return canvas->firstRun() != nullptr; }));
    auto* card = canvas->firstRun()->findChild<pages::V1FirstRunCard*>();
    ASSERT_NE(card, nullptr);
    // Linking is offered only by a build that names an account service to link to.
    EXPECT_EQ(card->linkAccountButton()->isHidden(),
              NoAccountServiceContent::applies(platform::BundleSettings::main(), std::nullopt));

    // Clicked whether or not the build hides the button; the notification is expected in both
    // cases.
    apptest::click(card->linkAccountButton());
    // Comparing the whole vector also rules out a repeat: one click must leave exactly one entry,
    // the account section.
    EXPECT_EQ(opened, std::vector<SettingsSection>{SettingsRoute::section("account").value()});

    apptest::click(card->addFirstSecretButton());
    auto* add = qobject_cast<pages::TypedAddSecretSheet*>(page.sheets().currentSheet());
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->type(), VaultItemType(VaultItemType::password));
}

}  // namespace vault_page_assembly_tests
}  // namespace quorvane::window
