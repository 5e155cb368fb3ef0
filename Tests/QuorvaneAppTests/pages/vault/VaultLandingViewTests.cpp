/*
 * Drives the vault landing page through its header, the notification bus, the model's scope and
 * launch variables, and checks which content and which sheet it shows. The fixture seeds a store,
 * builds the model and gives the page factories that return plain named widgets in place of the
 * real canvas, dashboard and most sheets. Each factory notes what it was asked for, and the tests
 * read the sheet's object name, the recorded inputs and the page's state. Launch variables are set
 * before show(), and helpers that reach the page need show() to have run. Scope and notice changes
 * on the model are waited for, while commands, typing and resizing are checked at once.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include <any>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/pages/vault/ImportSheet.hpp"
#include "QuorvaneWindow/pages/vault/VaultLandingView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePresentation/navigation/CommandNotifications.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace vault_landing_tests {

using approvaltest::offscreenApplication;
using Sheet = VaultPageState::Sheet;

// A string_view need not end in a null character, so the length is passed along with the pointer.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Builds readable, repeatable identifiers. uuid(2, 0x40) is 40000000-0000-4000-8000-000000000002;
// the two fixed bytes carry version 4 and the standard variant. The tests use 0x20 for vaults,
// 0x30 for items and 0x40 for folders, and a last byte of 9 for an identifier that is never
// stored.
UUID uuid(std::uint8_t last, std::uint8_t first) {
    return UUID(UUID::ByteArray{first, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

// Personal (active) with Work > Sub and one item; Attic archived.
struct Page {
    ::quorvane::testing::TemporaryDirectory directory;
    desktop::Background background{1};
    desktop::NotificationBus bus;
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its Qt parent. Null until show() runs, and dangling once the window
    // is reset.
    VaultLandingView* page = nullptr;
    // Read through a function given to the page's routes, so a test fills it after building the
    // fixture and before calling show().
    LaunchEnvironment environment;

    UUID personal = QuorvaneMetadata::defaultVaultID;
    UUID attic = uuid(3, 0x20);
    UUID work = uuid(1, 0x40), sub = uuid(2, 0x40);
    UUID deploy = uuid(1, 0x30);

    // What the parts were asked to show.
    std::vector<std::string> asked;
    // One entry for each call of the canvas factory. The tests look at back() to see the query,
    // scope and compact flag the page passed last.
    std::vector<VaultCanvasInputs> canvases;
    int dashboards = 0;
    std::optional<VaultPageState::NameRequest> lastRequest;
    std::optional<VaultScope> lastDestination;

    // With load set to false the store is filled but the model has not read it, which lets a test
    // watch the page before its first load and call refresh() itself later.
    explicit Page(bool load = true) {
        offscreenApplication();
        store = std::make_shared<MetadataStore>(directory / "metadata");
        // The seeding comes before the model exists, so the first refresh already sees the vaults,
        // folders and item.
        store->update([&](QuorvaneMetadata& document) {
            const Date at{};
            document.vaults.push_back(Vault(attic, "Attic", VaultKind::local(), at, at));
            // Sub names Work as its parent and Work has none, which gives the two-level path that
            // the breadcrumb and deletion tests rely on.
            document.folders = {Folder(work, personal, std::nullopt, "Work", 0),
                                Folder(sub, personal, work, "Sub", 0)};
            VaultItem item;
            item.id = deploy;
            item.label = "Deploy key";
            item.vaultID = personal;
            item.folderID = sub;
            document.vaultItems = {item};
        });
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        if (load) {
            refresh();
        }
    }

    ~Page() {
        // The order matters. The page holds raw pointers to the model and bus and callbacks into
        // this fixture, so it goes first, then the model. Waiting for the background last lets
        // jobs already started finish before the remaining members are destroyed.
        window.reset();
        model.reset();
        background.waitForIdle();
    }

    // Blocks until the load's callback has run. A load that never finishes is recorded as a
    // failure, and the test goes on.
    void refresh() {
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
    }

    // Shared by the sheet factories. The description becomes the widget's object name, which is
    // what shownSheet() reads back, so a test can check both the kind of sheet and its subject
    // with one string.
    SheetHost::Token standIn(SheetHost& host, const std::string& what,
                             VaultPageParts::Dismiss dismiss) {
        asked.push_back(what);
        auto* sheet = new QWidget;
        sheet->setObjectName(qs(what));
        return host.present(sheet, QSize(400, 200), SheetHost::Keys{dismiss, {}});
    }

    // The factories capture this fixture by pointer, so the page that holds them must not outlive
    // it; the destructor sees to that.
    VaultPageParts parts() {
        VaultPageParts parts;
        parts.canvas = [this](const VaultCanvasInputs& inputs) {
            canvases.push_back(inputs);
            auto* canvas = new QWidget;
            canvas->setObjectName(QStringLiteral("test-canvas"));
            return VaultPagePart<VaultCanvasInputs>{canvas, {}};
        };
        parts.dashboard = [this](const VaultDashboardInputs&) {
            ++dashboards;
            auto* dashboard = new QWidget;
            dashboard->setObjectName(QStringLiteral("test-dashboard"));
            return VaultPagePart<VaultDashboardInputs>{dashboard, {}};
        };
        parts.addSheet = [this](SheetHost& host, WorkspaceModel&, const VaultScope& destination,
                                const VaultItemType& type, VaultPageParts::Dismiss dismiss) {
            lastDestination = destination;
            // Puts the item type into the name, so a sheet opened for a password reads
            // "add:password".
            return standIn(host, "add:" + type.rawName(), dismiss);
        };
        parts.detailSheet = [this](SheetHost& host, WorkspaceModel&, const VaultItemRow& row,
                                   VaultPageParts::Dismiss dismiss) {
            return standIn(host, "detail:" + std::string(row.label()), dismiss);
        };
        parts.chooser = [this](SheetHost& host, std::function<void()> onImport,
                               VaultPageParts::Dismiss dismiss) {
            // Kept instead of called, so the test decides when the user picks import in the
            // chooser.
            chooseImport = std::move(onImport);
            return standIn(host, "chooser", dismiss);
        };
        parts.editSheet = [this](SheetHost& host, WorkspaceModel&, const VaultItem& item,
                                 VaultPageParts::Dismiss dismiss) {
            return standIn(host, "edit:" + item.label, dismiss);
        };
        parts.blockedSheet = [this](SheetHost& host, const VaultPageState::BlockedDeletion& blocked,
                                    VaultPageParts::Dismiss dismiss) {
            return standIn(host, "blocked:" + blocked.label, dismiss);
        };
        parts.nameSheet = [this](SheetHost& host, WorkspaceModel&,
                                 const VaultPageState::NameRequest& request,
                                 VaultPageParts::Dismiss dismiss) {
            // A copy, so the request can still be read after the page has cleared its own naming
            // state.
            lastRequest = request;
            return standIn(host, "name:" + request.title, dismiss);
        };
        parts.deleteVaultSheet = [this](SheetHost& host, WorkspaceModel&, const VaultSection& section,
                                        const std::vector<VaultSection>& others,
                                        VaultPageParts::Dismiss dismiss) {
            // Ends with the number of other vaults offered. "delete-vault:Personal:0" means there
            // was none to choose.
            return standIn(host,
                           "delete-vault:" + section.name + ":" + std::to_string(others.size()),
                           dismiss);
        };
        parts.deleteFolderSheet = [this](SheetHost& host, WorkspaceModel&,
                                         const VaultFolderNode& node, const std::string& parent,
                                         VaultPageParts::Dismiss dismiss) {
            return standIn(host, "delete-folder:" + node.name + ":" + parent, dismiss);
        };
        return parts;
    }
    // Empty until the chooser has been presented, which is why the test asserts it before calling
    // it.
    std::function<void()> chooseImport;

    VaultLandingView& show(QSize size = QSize(1000, 700)) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        VaultLandingView::Inputs inputs;
        inputs.model = model.get();
        inputs.bus = &bus;
        inputs.parts = parts();
        // The lambda returns the environment as it is at the time of each call, not as it was when
        // the page was built.
        inputs.routes = DevelopmentRoutes(
            [this] { return environment; },
            platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "production-signed"}}));
        page = new VaultLandingView(std::move(inputs), window.get());
        // The window has no layout, so the page keeps the size given here and a test can later
        // resize the page alone.
        page->setGeometry(QRect(QPoint(0, 0), size));
        // Showing the window also shows its child page, so the page has already reacted to being
        // shown when this returns.
        window->show();
        return *page;
    }

    // Gives an empty string when no sheet is up. The import sheet is a real one and not named by
    // standIn(), so tests recognise it by its type.
    std::string shownSheet() const {
        QWidget* sheet = page->sheets().currentSheet();
        return sheet ? sheet->objectName().toStdString() : std::string();
    }

    // The receiver has to ask std::any for the exact type stored. Callers therefore wrap text in
    // std::string, because a bare literal would be stored as a character pointer.
    void post(std::string_view name, std::any object = {}) { bus.post(qs(name), std::move(object)); }

    // Dismisses through the host, so the page has to learn of the closing from there and clear its
    // own state. A failed assertion leaves only this helper; the calling test continues.
    void closeSheet() {
        ASSERT_TRUE(page->sheets().isPresenting());
        page->sheets().dismiss(page->sheets().currentToken());
    }
};

TEST(VaultLandingView, TheDashboardOnlyWhileNothingIsChosenAndTheCanvasOtherwise) {
    Page f(false);
    VaultLandingView& page = f.show();
    // Before the first load the canvas shows, whatever is chosen.
    EXPECT_EQ(page.contentWidget()->objectName(), QStringLiteral("test-canvas"));
    // The dashboard must not even be built before the load, not merely be hidden.
    EXPECT_EQ(f.dashboards, 0);
    f.refresh();
    EXPECT_EQ(page.contentWidget()->objectName(), QStringLiteral("test-dashboard"));

    // Spaces in the search keep the dashboard; a word brings the canvas.
    apptest::type(page.header()->searchField()->lineEdit(), QStringLiteral("   "));
    EXPECT_EQ(page.contentWidget()->objectName(), QStringLiteral("test-dashboard"));
    apptest::type(page.header()->searchField()->lineEdit(), QStringLiteral("key"));
    EXPECT_EQ(page.contentWidget()->objectName(), QStringLiteral("test-canvas"));
    ASSERT_FALSE(f.canvases.empty());
    // The second typing adds to the three spaces already there. The page ignores them when it
    // chooses between dashboard and canvas, yet passes the query on untrimmed.
    EXPECT_EQ(f.canvases.back().query, "   key");

    // The open-landing command for the vault page clears the search; another page's not.
    f.post(CommandNotifications::openLanding, std::string("projects"));
    EXPECT_EQ(page.state().query, "   key");
    f.post(CommandNotifications::openLanding, std::string("vault"));
    EXPECT_EQ(page.state().query, "");
    // Clearing the state must also empty the visible field. Qt treats a null and an empty string
    // as equal here.
    EXPECT_EQ(page.header()->searchField()->query(), QString());
    EXPECT_EQ(page.contentWidget()->objectName(), QStringLiteral("test-dashboard"));

    // Unlike typing, a scope set on the model may reach the page through later events, hence the
    // wait.
    f.model->setVaultScope(VaultScope::folder(f.sub));
    EXPECT_TRUE(apptest::waitUntil(
        [&] { return page.contentWidget()->objectName() == QStringLiteral("test-canvas"); }));
    EXPECT_EQ(f.canvases.back().scope, VaultScope::folder(f.sub));
}

TEST(VaultLandingView, TheHeaderFollowsTheResolvedScopesVault) {
    Page f;
    VaultLandingView& page = f.show();
    EXPECT_EQ(page.header()->title(), QStringLiteral("Vault"));
    EXPECT_TRUE(page.addButton()->isEnabled());
    // With no scope chosen, a new item is still filed somewhere: into the Personal vault.
    EXPECT_EQ(page.addButton()->accessibleDescription(),
              QStringLiteral("Opens the add protected item sheet, filed into Personal"));
    // The description spells out the whole path from the vault down to the folder, not just the
    // folder's own name.
    f.model->setVaultScope(VaultScope::folder(f.sub));
    EXPECT_TRUE(apptest::waitUntil([&] {
        return page.addButton()->accessibleDescription() ==
               QStringLiteral("Opens the add protected item sheet, filed into Personal  \u203A  "
                              "Work  \u203A  Sub");
    }));
    // An archived vault takes no new item; "Import or export" stays.
    f.model->setVaultScope(VaultScope::vault(f.attic));
    // The button is enabled until the page notices the change, so this waits for the switch itself
    // and the transfer button is checked only afterwards.
    EXPECT_TRUE(apptest::waitUntil([&] { return !page.addButton()->isEnabled(); }));
    EXPECT_TRUE(page.transferButton()->isEnabled());
    // A vault that is gone: still shown, disabled, and its crumb is "Vault".
    f.model->setVaultScope(VaultScope::vault(uuid(9, 0x20)));
    EXPECT_TRUE(apptest::waitUntil([&] {
        return page.addButton()->accessibleDescription().endsWith(QStringLiteral("Vault"));
    }));
    EXPECT_FALSE(page.addButton()->isEnabled());
    // The missing vault's scope is kept as it is and not replaced by the default vault.
    EXPECT_EQ(page.resolvedScope(), VaultScope::vault(uuid(9, 0x20)));
}

TEST(VaultLandingView, CompactBelowEightHundredSixtyPoints) {
    Page f;
    // A chosen scope brings up the canvas. With none, the dashboard would show and no canvas
    // inputs would be recorded.
    f.model->setVaultScope(VaultScope::vault(f.personal));
    VaultLandingView& page = f.show(QSize(860, 600));
    EXPECT_FALSE(page.isCompact());
    ASSERT_FALSE(f.canvases.empty());
    EXPECT_FALSE(f.canvases.back().compact);
    // One pixel under the limit: 860 is still wide, 859 is compact. A visible widget handles
    // resize() at once, so no wait is needed before the checks.
    page.resize(859, 600);
    EXPECT_TRUE(page.isCompact());
    EXPECT_TRUE(f.canvases.back().compact);
    page.resize(1200, 600);
    EXPECT_FALSE(f.canvases.back().compact);
}

TEST(VaultLandingView, TheBannerShowsTheVaultsNoticeAndItsDismissClearsIt) {
    Page f;
    VaultLandingView& page = f.show();
    EXPECT_EQ(page.banner(), nullptr);
    f.model->presentNotice(ShellPage::projects, "Project saved.");
    // The condition is never true, so this simply runs events for 20 milliseconds. A banner
    // wrongly shown for another page's notice gets the chance to appear before the check.
    apptest::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(page.banner(), nullptr);
    f.model->presentNotice(ShellPage::vault, "Created vault Team.");
    ASSERT_TRUE(apptest::waitUntil([&] { return page.banner() != nullptr; }));
    auto* banner = qobject_cast<kit::SuccessBanner*>(page.banner());
    ASSERT_NE(banner, nullptr);
    apptest::click(banner->dismissButton());
    // The click must first clear the message in the model; the banner then goes because the
    // message is gone. The two waits tell which half failed.
    EXPECT_TRUE(apptest::waitUntil([&] { return !f.model->statusMessage().has_value(); }));
    EXPECT_TRUE(apptest::waitUntil([&] { return page.banner() == nullptr; }));
}

TEST(VaultLandingView, HeaderActionsAndTheAddMenusNewVault) {
    Page f;
    VaultLandingView& page = f.show();
    apptest::click(page.addButton());
    EXPECT_EQ(f.shownSheet(), "add:password");
    f.closeSheet();
    // Closing the sheet has to reset the flag as well, or the page would still count the add sheet
    // as wanted.
    EXPECT_FALSE(page.state().showAdd);

    // The add menu's "New vault" posts the command, which the page answers.
    std::vector<std::string> heard;
    QObject receiver;
    // A second listener on the bus shows that the menu action really posts the command, and
    // exactly once. The receiver is declared after the list it fills, so it is destroyed first.
    f.bus.subscribe<std::any>(&receiver, qs(CommandNotifications::newVault),
                              [&](const std::any&) { heard.push_back("newVault"); });
    QAction* newVault = nullptr;
    for (QAction* action : page.addMenu()->actions()) {
        // Looks the action up by its visible text, so a change of wording in the menu needs a
        // change here too.
        if (action->text() == QStringLiteral("New vault")) {
            newVault = action;
        }
    }
    ASSERT_NE(newVault, nullptr);
    newVault->trigger();
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(f.shownSheet(), "name:New vault");
    ASSERT_TRUE(f.lastRequest);
    EXPECT_EQ(f.lastRequest->kind, VaultPageState::NameRequest::Kind::newVault);
    f.closeSheet();
    EXPECT_FALSE(page.state().naming);

    // "Import or export", then the chooser's import: the chooser gives way to the import
    // sheet on its spreadsheet branch.
    apptest::click(page.transferButton());
    EXPECT_EQ(f.shownSheet(), "chooser");
    ASSERT_TRUE(f.chooseImport);
    // Called while the chooser is still up, so the page must drop that sheet before the import
    // sheet can take its place.
    f.chooseImport();
    EXPECT_FALSE(page.state().showTransfer);
    auto* import = qobject_cast<ImportSheet*>(page.sheets().currentSheet());
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->branch(), ImportSheet::Branch::csv);
    import->cancel();
    EXPECT_FALSE(page.state().showImport);
    EXPECT_FALSE(page.sheets().isPresenting());
}

TEST(VaultLandingView, CommandsOpenTheirSheetsOneAtATimeOnlyWhileShown) {
    Page f;
    f.model->setVaultScope(VaultScope::folder(f.sub));
    VaultLandingView& page = f.show();

    f.post(CommandNotifications::newFolder);
    EXPECT_EQ(f.shownSheet(), "name:New folder");
    // The folder scope is split in two: the vault becomes the target and the folder itself the
    // parent, so the new folder lands inside Sub.
    EXPECT_EQ(f.lastRequest->targetID, f.personal);
    EXPECT_EQ(f.lastRequest->parentID, f.sub);
    // A command while a sheet is up waits its turn.
    f.post(CommandNotifications::addItem);
    EXPECT_EQ(f.shownSheet(), "name:New folder");
    f.closeSheet();
    // Closing the first sheet is enough to bring up the waiting one; the command is not posted
    // again.
    EXPECT_EQ(f.shownSheet(), "add:password");
    EXPECT_EQ(f.lastDestination, VaultScope::folder(f.sub));
    f.closeSheet();

    // What gets renamed depends on the scope. Here it is a folder, so the title says so and the
    // field starts with its present name.
    f.post(CommandNotifications::rename);
    EXPECT_EQ(f.shownSheet(), "name:Rename folder");
    EXPECT_EQ(f.lastRequest->initial, "Sub");
    f.closeSheet();

    // Edit with a UUID opens the item; with text it is ignored; with an identifier that
    // names nothing it closes the open edit sheet.
    f.post(CommandNotifications::editItem, std::string("Deploy key"));
    EXPECT_FALSE(page.sheets().isPresenting());
    f.post(CommandNotifications::editItem, f.deploy);
    EXPECT_EQ(f.shownSheet(), "edit:Deploy key");
    // This identifier is well formed but belongs to no item, so the page has nothing to edit and
    // both the sheet and the editing state must go.
    f.post(CommandNotifications::editItem, uuid(9, 0x30));
    EXPECT_FALSE(page.sheets().isPresenting());
    EXPECT_FALSE(page.state().editing);

    // Hidden, the page hears nothing.
    page.hide();
    f.post(CommandNotifications::importCSV);
    f.post(CommandNotifications::newVault);
    // Checks the state and not just the visible sheet, since a request that was merely queued
    // while hidden would show up here.
    EXPECT_FALSE(page.state().showImport);
    EXPECT_FALSE(page.state().naming);
}

TEST(VaultLandingView, ClosingAFolderDeletionMovesThePageUpToTheFoldersVault) {
    Page f;
    f.model->setVaultScope(VaultScope::folder(f.sub));
    VaultLandingView& page = f.show();
    f.post(CommandNotifications::deleteScope);
    EXPECT_EQ(f.shownSheet(), "delete-folder:Sub:Work");
    f.closeSheet();
    EXPECT_FALSE(page.state().deletingFolder);
    EXPECT_EQ(f.model->vaultScope(), VaultScope::vault(f.personal));

    // A vault's deletion offers only the other writable vaults (the archived one is not).
    f.post(CommandNotifications::deleteScope);
    // Personal is the vault being deleted and Attic is archived, which leaves zero others.
    EXPECT_EQ(f.shownSheet(), "delete-vault:Personal:0");
    f.closeSheet();
    // Unlike a folder's, a vault's sheet leaves the scope alone when it closes.
    EXPECT_EQ(f.model->vaultScope(), VaultScope::vault(f.personal));

    // A scope whose vault is gone has no deletion to show: nothing stays open.
    f.model->setVaultScope(VaultScope::vault(uuid(9, 0x20)));
    f.post(CommandNotifications::deleteScope);
    EXPECT_FALSE(page.sheets().isPresenting());
    EXPECT_FALSE(page.state().deletingVault);
}

TEST(VaultLandingView, ThePageShownThroughTheFolderRouteKeepsTheModelsScopeUnset) {
    Page f;
    f.environment = {{"QUORVANE_OPEN_FOLDER", "sub"}};
    VaultLandingView& page = f.show();
    // The route's "sub" finds the folder named "Sub", so the match ignores case. The page resolves
    // to that folder although no scope was set on the model.
    EXPECT_EQ(page.resolvedScope(), VaultScope::folder(f.sub));
    EXPECT_EQ(page.contentWidget()->objectName(), QStringLiteral("test-canvas"));
    f.post(CommandNotifications::deleteScope);
    EXPECT_EQ(f.shownSheet(), "delete-folder:Sub:Work");
    f.closeSheet();
    // In contrast to a scope set on the model, closing the folder's deletion must not write one
    // when the folder came from the route.
    EXPECT_EQ(f.model->vaultScope(), std::nullopt);
}

TEST(VaultLandingView, LaunchRoutesApplyOnShowOnceLoadedAndWhenTheModelLoads) {
    {
        Page f;
        // Item types are matched exactly: "Password" with a capital opens nothing, while
        // "password" below does.
        f.environment = {{"QUORVANE_OPEN_ADD", "Password"}};
        VaultLandingView& page = f.show();
        EXPECT_FALSE(page.state().showAdd);
        EXPECT_FALSE(page.sheets().isPresenting());
    }
    {
        Page f;
        // The item's label, by contrast, is matched without regard to case: "DEPLOY KEY" finds
        // "Deploy key".
        f.environment = {{"QUORVANE_OPEN_ADD", "password"}, {"QUORVANE_OPEN_ITEM", "DEPLOY KEY"}};
        VaultLandingView& page = f.show();
        EXPECT_TRUE(page.state().showAdd);
        // Both requests are recorded at once though only one sheet can show, so the second is kept
        // in the state until its turn.
        EXPECT_TRUE(page.state().detail);
        // The add sheet comes first; the detail waits for it.
        EXPECT_EQ(f.shownSheet(), "add:password");
        f.closeSheet();
        EXPECT_EQ(f.shownSheet(), "detail:Deploy key");
    }
    {
        Page f(false);
        f.environment = {{"QUORVANE_OPEN_COLLECTION", "1"}, {"QUORVANE_OPEN_IMPORT", "images"}};
        VaultLandingView& page = f.show();
        // The import route opens its sheet from the start; the collection waits for the load.
        EXPECT_FALSE(page.state().naming);
        auto* import = qobject_cast<ImportSheet*>(page.sheets().currentSheet());
        ASSERT_NE(import, nullptr);
        EXPECT_EQ(import->branch(), ImportSheet::Branch::images);
        // The load happens with the page already on screen, so the waiting route must be applied
        // by the load itself, not by another show.
        f.refresh();
        EXPECT_TRUE(apptest::waitUntil([&] { return page.state().naming.has_value(); }));
        // Only the state is checked, because the import sheet is still open and the naming sheet
        // has to wait behind it.
        EXPECT_EQ(page.state().naming->title, "New collection");
    }
}

}  // namespace vault_landing_tests
}  // namespace quorvane::pages
