/*
 * Drives a vault canvas in an offscreen Qt application over a workspace model filled from fixture
 * documents, and checks what the canvas shows and what it asks for. Each test declares a World
 * first, then a Page whose recording callbacks go to the canvas, then the canvas, so the canvas is
 * destroyed before the objects it refers to. Controls are found by accessible name and clicked,
 * after which the test compares Page's records, the model's state or the notifications posted.
 * Model work finishes asynchronously, so most effects on the document are polled with waitUntil,
 * while callbacks to the page are checked straight after the click.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/LazyColumn.hpp"
#include "QuorvaneWindow/pages/secrets/RevealSheet.hpp"
#include "QuorvaneWindow/pages/vault/VaultCanvasView.hpp"
#include "QuorvaneWindow/pages/vault/VaultItemRowView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePresentation/navigation/AppMode.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace vault_canvas_view_tests {

using testing::FixtureWriter;
using Kind = VaultItemRowContent::ActionKind;

// A fixed instant, used both to write the fixtures and as the disclosure clock, so that dates and
// countdowns come out the same on every run.
const Date now = Date(std::chrono::seconds(1'800'000'000));
const std::string passphrase = "correct horse battery staple";

// Ids follow from kind and index alone, so a test can name a fixture record without looking it up:
// in the workspace scenario folder 3 is Household and item 4 is Router admin.
UUID folderID(std::uint32_t index) {
    return FixtureWriter::id(FixtureWriter::Kind::folder, index);
}
UUID itemID(std::uint32_t index) {
    return FixtureWriter::id(FixtureWriter::Kind::item, index);
}

// Nothing reaches a real clipboard; each write counts as one change.
class CountingPasteboard final : public ConcealedPasteboard {
  public:
    std::int64_t changeCount() const override { return count; }
    // Pre-increment returns the count after the write, so the first copy yields 1 and a clear
    // following it would yield 2.
    std::int64_t writeConcealed(const VaultSecret&) override { return ++count; }
    std::int64_t clear() override { return ++count; }
    std::atomic<std::int64_t> count{0};
};

// The workspace model over a fixture document, with the encrypted local keychain behind a
// scripted passphrase prompt, the disclosure service the window uses and the reveal window.
struct World {
    ::quorvane::testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store;
    desktop::Background background{2};
    // Shared with the keyring, so a test can queue a passphrase here and the keyring finds it when
    // it next asks the owner.
    std::shared_ptr<platform::ScriptedOwnerPrompt> prompt =
        std::make_shared<platform::ScriptedOwnerPrompt>();
    std::shared_ptr<platform::OwnerKeyring> keyring;
    std::shared_ptr<KeychainVault> vault;
    std::shared_ptr<CountingPasteboard> pasteboard = std::make_shared<CountingPasteboard>();
    std::unique_ptr<WorkspaceModel> model;
    // Callbacks handed to the disclosure timer are parked here instead of being scheduled. None is
    // run, so a countdown stays at its first value.
    std::vector<std::function<void()>> waits;

    // The order matters: the application must exist before a widget does, the fixture must be on
    // disk before the store opens it, and the keyring needs its passphrase before the keychain and
    // vault are used through it.
    explicit World(FixtureWriter::Scenario scenario) {
        approvaltest::offscreenApplication();
        FixtureWriter::write(scenario, directory / "metadata", now);
        store = std::make_shared<MetadataStore>(directory / "metadata");
        keyring = std::make_shared<platform::OwnerKeyring>(
            directory / "keychain", prompt, platform::PasswordHashLimits::minimum());
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor. A failure here is reported, but construction goes on.
        EXPECT_EQ(keyring->setPassphrase(platform::asBytes(passphrase)),
                  platform::KeychainStatus::success);
        // Keychain and keyring are given the same directory and must stay in step, since the
        // keyring that was just given its passphrase is the one this keychain relies on.
        auto keychain = std::make_shared<platform::Keychain>(directory / "keychain", keyring);
        vault = std::make_shared<KeychainVault>(
            KeychainAccessGroup::LaunchDecision::pinned("ABCDE12345.com.example.vault"), keychain);
        WorkspaceServices services;
        services.vault = vault;
        // Owner authentication goes through the same keyring as the keychain, and so through the
        // same scripted prompt. The reveal test depends on this when it expects exactly one
        // prompt.
        services.authenticator = std::make_shared<LocalOwnerAuthentication>(keyring);
        // A borrowed pointer: the background belongs to World and has to outlive the model, which
        // is why it is declared before it.
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
    }

    // Blocks until the refresh has called back. Tests that want a canvas in its finished state
    // from the start call this before building it; those that watch the change from loading call
    // it afterwards.
    void load() {
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
    }

    // Disclosure as the window does it, with the clipboard counted instead of written.
    void discloseThroughTheService() {
        // Call this before the first Reveal or Copy. The authenticator is taken from the model, so
        // the service checks the owner in the same way as the rest of the workspace.
        HumanDisclosureService::Collaborators parts;
        parts.metadata = store;
        parts.vault = vault;
        parts.authenticator = model->authenticator();
        parts.pasteboard = pasteboard;
        // These lengths, in seconds, come back in texts the reveal test compares: 20 in "for at
        // most 20 seconds" and 45 in "Clears in 45s". Change them together with those strings.
        parts.revealWindow = 20;
        parts.leaseDuration = 45;
        // The countdown reads this clock, so the row shows the lease's whole length.
        parts.now = [] { return now; };
        auto service = std::make_shared<HumanDisclosureService>(std::move(parts));
        // One service object fills both parameters, so reveal and copy share the same
        // collaborators, clock and pasteboard.
        model->setDisclosureService(service, service);
        model->setRevealPresenter(std::make_shared<RevealWindowPresenter>());
        // The delay is dropped and only the continuation is kept. The lambda captures this, so
        // World must stay at its address while the model can still call it.
        model->setDisclosureTimer(
            [this](std::chrono::milliseconds, std::function<void()> then) { waits.push_back(then); });
    }

    ~World() {
        // Widgets waiting in deleteLater are destroyed first, while the model still exists. The
        // model goes next, and only then is the background drained, before the store and the
        // temporary directory are torn down with the other members.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        model.reset();
        background.waitForIdle();
    }
};

// What the canvas asked of its page.
struct Page {
    std::vector<std::string> added;
    std::vector<std::string> detail;
    std::vector<std::string> edited;
    // One entry per blocked deletion: the item's label first, then one string for each reference
    // that holds it.
    std::vector<std::vector<std::string>> blocked;
    std::vector<VaultCanvasContent::NewFolderRequest> folders;
    int imports = 0;
    int clears = 0;
    int cards = 0;
    int pickers = 0;

    // The closures capture this, so the Page must neither move nor die before the canvas that
    // received them. Each call is appended or counted, which lets a test catch a callback that
    // fired twice as well as one that never did.
    VaultCanvasView::Callbacks callbacks() {
        VaultCanvasView::Callbacks callbacks;
        callbacks.onAdd = [this](const VaultItemType& type) { added.push_back(type.rawName()); };
        callbacks.onDetail = [this](const VaultItemRow& row) { detail.emplace_back(row.label()); };
        callbacks.onEdit = [this](const VaultItem& item) { edited.push_back(item.label); };
        callbacks.onBlockedDeletion = [this](const UUID&, const std::string& label,
                                             const std::vector<std::string>& references) {
            std::vector<std::string> line = {label};
            line.insert(line.end(), references.begin(), references.end());
            blocked.push_back(line);
        };
        callbacks.onNewFolder = [this](const VaultCanvasContent::NewFolderRequest& request) {
            folders.push_back(request);
        };
        callbacks.onImport = [this] { ++imports; };
        callbacks.onClearSearch = [this] { ++clears; };
        // A plain button stands in for the first-run card. Only the add action is wired; the last
        // parameter, the link action, is ignored here and the linked-account test replaces this
        // callback to get at it.
        callbacks.firstRunCard = [this](QWidget* parent, std::function<void()> add,
                                        std::function<void()>) -> QWidget* {
            ++cards;
            auto* button = new QPushButton(QStringLiteral("Add your first secret"), parent);
            // The button is also the connection's context object, so the connection ends with it,
            // and add is copied because the parameter is gone by the time of the click.
            QObject::connect(button, &QPushButton::clicked, button, [add] { add(); });
            return button;
        };
        // Whatever the flag says, this picker offers a single type, so clicking it must end in
        // onAdd with "sshKey".
        callbacks.typePicker = [this](QWidget* parent, bool,
                                      std::function<void(const VaultItemType&)> choose) -> QWidget* {
            ++pickers;
            auto* button = new QPushButton(QStringLiteral("SSH Key"), parent);
            QObject::connect(button, &QPushButton::clicked, button,
                             [choose] { choose(VaultItemType(VaultItemType::sshKey)); });
            return button;
        };
        return callbacks;
    }
};

// Looks a control up the way assistive technology would, so a changed accessible name fails the
// test. The result is null when the match is not an abstract button.
QAbstractButton* buttonNamed(QWidget* root, const QString& name) {
    return qobject_cast<QAbstractButton*>(apptest::find(root, QAccessible::Button, name));
}

TEST(VaultCanvasView, LoadingThenTheFolderListWithItsRowsHeaderAndQuickActions) {
    World world(FixtureWriter::Scenario::workspace);
    Page page;
    // Built before world.load() on purpose: this is the only way to see the loading state, which
    // the same test then watches disappear.
    VaultCanvasView canvas(*world.model, VaultScope::folder(folderID(3)), page.callbacks());
    canvas.resize(1100, 900);
    canvas.show();
    // Before the first load the canvas is only its loading state.
    auto* loading = canvas.findChild<kit::LoadingState*>();
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(loading->isVisible());
    EXPECT_EQ(loading->accessibleName(), QStringLiteral("Loading protected items…"));
    EXPECT_FALSE(canvas.listPanel()->isVisible());
    EXPECT_EQ(canvas.quickActions(), nullptr);

    world.load();
    EXPECT_FALSE(loading->isVisible());
    EXPECT_EQ(qobject_cast<QLabel*>(apptest::findId(&canvas, QStringLiteral("breadcrumb")))->text(),
              QStringLiteral("Personal  \u203A  Household"));
    EXPECT_TRUE(canvas.listPanel()->isVisible());
    EXPECT_EQ(canvas.listPanel()->accessibleName(),
              QStringLiteral("Protected items in Personal  \u203A  Household, 1 shown"));
    ASSERT_NE(canvas.findChild<kit::ListColumnHeader*>(), nullptr);
    EXPECT_TRUE(canvas.findChild<kit::ListColumnHeader*>()->isVisible());
    // The folder holds one item, as "1 shown" above confirms, so this row is both the first and
    // the last.
    VaultItemRowView* row = canvas.rowView(itemID(4));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->showsDivider()) << "the last row has no divider";
    for (const QString& name :
         {QStringLiteral("Reveal Password of Router admin"),
          QStringLiteral("Copy Router admin to the clipboard"), QStringLiteral("Open Router admin"),
          QStringLiteral("Move Router admin to another vault or folder"),
          QStringLiteral("Edit Router admin"), QStringLiteral("Delete Router admin")}) {
        QAbstractButton* button = buttonNamed(&canvas, name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        // StrongFocus accepts focus by Tab as well as by click, which keeps each row action
        // reachable from the keyboard.
        EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
    }

    apptest::click(buttonNamed(&canvas, QStringLiteral("Open Router admin")));
    apptest::click(buttonNamed(&canvas, QStringLiteral("Edit Router admin")));
    EXPECT_EQ(page.detail, std::vector<std::string>{"Router admin"});
    EXPECT_EQ(page.edited, std::vector<std::string>{"Router admin"});

    // The three quick actions run the add path, the folder request and the import.
    ASSERT_NE(canvas.quickActions(), nullptr);
    ASSERT_EQ(canvas.quickActions()->cards().size(), 3U);
    for (QAbstractButton* card : canvas.quickActions()->cards()) {
        apptest::click(card);
    }
    // Each card was clicked once, so one entry in each record shows that every card ran its own
    // action and no card ran another's. The add path reports "password" without a type having been
    // chosen.
    EXPECT_EQ(page.added, std::vector<std::string>{"password"});
    ASSERT_EQ(page.folders.size(), 1U);
    EXPECT_EQ(page.folders[0].parent, std::optional<UUID>(folderID(3)));
    EXPECT_EQ(page.folders[0].title, "New folder");
    EXPECT_EQ(page.imports, 1);

    // Compact: no header, rows in their compact form, quick actions in one column.
    canvas.setCompact(true);
    // A widget passed to deleteLater remains a child until its deferred delete is delivered, so
    // without this flush findChild could still return the old header. The row is looked up again
    // below for the same reason: the earlier pointer may not survive the change.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(canvas.findChild<kit::ListColumnHeader*>(), nullptr);
    ASSERT_NE(canvas.rowView(itemID(4)), nullptr);
    EXPECT_TRUE(canvas.rowView(itemID(4))->content().compact);
    EXPECT_EQ(canvas.list()->rowHeight(), VaultItemRowView::compactHeight);
    EXPECT_EQ(canvas.content().quickActionColumns, 1);
}

TEST(VaultCanvasView, TheFirstRunPairShowsOnAFreshWorkspaceEvenWhileSearching) {
    World world(FixtureWriter::Scenario::fresh);
    Page page;
    VaultCanvasView canvas(*world.model, VaultScope::vault(QuorvaneMetadata::defaultVaultID),
                           page.callbacks());
    // Set before the first load. The fresh document has nothing for "stripe" to match, so this
    // checks that the first-run pair takes precedence over the empty search result.
    canvas.setQuery("stripe");
    canvas.resize(1100, 900);
    canvas.show();
    world.load();
    ASSERT_NE(canvas.firstRun(), nullptr)
        << static_cast<int>(canvas.content().section);
    EXPECT_TRUE(canvas.firstRun()->isVisible());
    EXPECT_FALSE(canvas.listPanel()->isVisible());
    apptest::click(buttonNamed(&canvas, QStringLiteral("Add your first secret")));
    apptest::click(buttonNamed(&canvas, QStringLiteral("SSH Key")));
    // The order follows the clicks: the card's add action gives "password", then the picker's
    // choice gives "sshKey". Both end in the same onAdd callback.
    EXPECT_EQ(page.added, (std::vector<std::string>{"password", "sshKey"}));
    EXPECT_EQ(canvas.quickActions()->cards().size(), 3U);
}

TEST(VaultCanvasView, AnUnmatchedSearchOffersClearSearch) {
    World world(FixtureWriter::Scenario::workspace);
    world.load();
    Page page;
    VaultCanvasView canvas(*world.model, VaultScope::folder(folderID(3)), page.callbacks());
    // A blank query comes first and is then replaced, so the message below must quote the second
    // query alone.
    canvas.setQuery("   ");
    canvas.setQuery("nothing like it");
    canvas.resize(1100, 900);
    canvas.show();
    ASSERT_NE(canvas.emptyState(), nullptr);
    EXPECT_NE(apptest::find(canvas.emptyState(), QAccessible::StaticText,
                            QStringLiteral("No item matches \u201Cnothing like it\u201D")),
              nullptr);
    EXPECT_FALSE(canvas.list()->isVisible());
    apptest::click(buttonNamed(&canvas, QStringLiteral("Clear search")));
    // The canvas only reports the request. Clearing the search text is left to the page, which
    // here merely counts it.
    EXPECT_EQ(page.clears, 1);
}

TEST(VaultCanvasView, DeleteOpensTheBlockedSheetForAConnectionAndAsksTheModelOtherwise) {
    World world(FixtureWriter::Scenario::workspace);
    world.load();
    Page page;
    VaultCanvasView canvas(*world.model, VaultScope::vault(QuorvaneMetadata::defaultVaultID),
                           page.callbacks());
    canvas.resize(1100, 900);
    canvas.show();
    // The OpenAI key is used by one connection: the page's blocked sheet, no model request.
    apptest::click(buttonNamed(&canvas, QStringLiteral("Delete OpenAI key")));
    ASSERT_EQ(page.blocked.size(), 1U);
    EXPECT_EQ(page.blocked[0],
              (std::vector<std::string>{"OpenAI key", "1 connection using this credential"}));
    EXPECT_FALSE(world.model->pendingRemoval());

    // Bindings alone never block: the model is asked, and asks the owner to confirm.
    const VaultItemRow* router = nullptr;
    for (const VaultItemRow& row : canvas.content().rows) {
        if (row.id == itemID(4)) {
            router = &row;
        }
    }
    ASSERT_NE(router, nullptr);
    // A copy is edited, so the document itself keeps its own binding count; remove() is called
    // directly because no row on screen carries these numbers.
    VaultItemRow bound = *router;
    bound.bindingCount = 2;
    canvas.remove(bound);
    // Still the one entry from the OpenAI key: two bindings added no second blocked sheet.
    EXPECT_EQ(page.blocked.size(), 1U);
    ASSERT_TRUE(world.model->pendingRemoval());
    EXPECT_EQ(world.model->pendingRemoval()->targetID, itemID(4));

    // A row whose item has gone from the document asks nothing.
    world.model->clearPendingRemoval();
    VaultItemRow gone = bound;
    // Only the id changes; the label is still Router admin, so the item has to be looked up by id
    // for this row to count as gone.
    gone.id = itemID(999);
    canvas.remove(gone);
    EXPECT_FALSE(world.model->pendingRemoval());
}

TEST(VaultCanvasView, RowsMoveMenuMovesTheItemThroughTheModel) {
    World world(FixtureWriter::Scenario::workspace);
    world.load();
    Page page;
    VaultCanvasView canvas(*world.model, VaultScope::folder(folderID(3)), page.callbacks());
    canvas.resize(1100, 900);
    canvas.show();
    VaultItemRowView* row = canvas.rowView(itemID(4));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->moveMenu(), nullptr);
    QAction* here = nullptr;
    QAction* root = nullptr;
    for (QAction* action : row->moveMenu()->actions()) {
        // The menu lists the vault root under its plain name and folders behind a dash. The item's
        // present place is marked "(here)" and disabled, so an item cannot be moved to where it
        // already is.
        if (action->text() == QStringLiteral("\u2014 Household (here)")) {
            here = action;
        }
        if (action->text() == QStringLiteral("Personal")) {
            root = action;
        }
    }
    ASSERT_NE(here, nullptr);
    EXPECT_FALSE(here->isEnabled());
    ASSERT_NE(root, nullptr);
    root->trigger();
    // The move completes asynchronously. An item missing from the document returns false, so a
    // move that lost the item does not pass for one that reached the root, where folderID is
    // empty.
    ASSERT_TRUE(apptest::waitUntil([&] {
        for (const VaultItem& item : world.model->state().vaultItems) {
            if (item.id == itemID(4)) {
                return !item.folderID.has_value();
            }
        }
        return false;
    }));
    // The folder's list follows the document: the item has left it.
    EXPECT_TRUE(apptest::waitUntil([&] { return canvas.content().rows.empty(); }));
}

TEST(VaultCanvasView, ALinkedAccountOpensTheSettingsSectionAccountNames) {
    World world(FixtureWriter::Scenario::fresh);
    world.load();
    Page page;
    std::function<void()> link;
    VaultCanvasView::Callbacks callbacks = page.callbacks();
    // Replaces the Page's card to capture the link action. The model is already loaded, so the
    // canvas builds its first-run card without a further refresh and link is expected to be set
    // soon after construction.
    callbacks.firstRunCard = [&](QWidget* parent, std::function<void()>,
                                 std::function<void()> onLink) -> QWidget* {
        link = onLink;
        return new QWidget(parent);
    };
    VaultCanvasView canvas(*world.model, VaultScope::vault(QuorvaneMetadata::defaultVaultID),
                           callbacks);
    std::vector<SettingsSection> opened;
    // Declared after the vector its handler writes to, and so destroyed before it.
    QObject receiver;
    desktop::NotificationBus::shared().subscribe<SettingsSection>(
        &receiver, QString::fromUtf8(DeepLinks::openSettingsSectionNotification.data()),
        [&](const SettingsSection& section) { opened.push_back(section); });
    ASSERT_TRUE(link);
    link();
    EXPECT_EQ(opened, std::vector<SettingsSection>{SettingsSection::security});
}

TEST(VaultCanvasView, RemindersSelectTheItemOpenItsDetailOrPostTheirFallbacks) {
    World world(FixtureWriter::Scenario::workspace);
    world.load();
    const VaultLandingProjection projection(world.model->state());
    std::vector<std::string> details;
    const auto open = [&](const VaultItemRow& row) { details.emplace_back(row.label()); };
    std::vector<SettingsSection> sections;
    std::vector<AppMode> modes;
    QObject receiver;
    auto& bus = desktop::NotificationBus::shared();
    bus.subscribe<SettingsSection>(
        &receiver, QString::fromUtf8(DeepLinks::openSettingsSectionNotification.data()),
        [&](const SettingsSection& section) { sections.push_back(section); });
    bus.subscribe<AppMode>(&receiver, QString::fromUtf8(selectModeNotification.data()),
                           [&](const AppMode& mode) { modes.push_back(mode); });

    // With the flag true and a known item, the reminder selects the item and moves the scope to
    // its vault; with false, the same item is passed to open instead and its label lands in
    // details.
    VaultCanvasView::reviewReminder(*world.model, itemID(3), true, projection, open);
    EXPECT_EQ(world.model->selectedVaultItemID(), std::optional<UUID>(itemID(3)));
    EXPECT_EQ(world.model->vaultScope(),
              std::optional<VaultScope>(VaultScope::vault(FixtureWriter::id(FixtureWriter::Kind::vault, 1))));
    VaultCanvasView::reviewReminder(*world.model, itemID(3), false, projection, open);
    EXPECT_EQ(details, std::vector<std::string>{"Stripe live key"});
    // The two cases without a usable item: no id at all, and an id the document does not hold. The
    // lists are compared after all four calls, so they also show that the calls together posted
    // just one settings section and one mode.
    VaultCanvasView::reviewReminder(*world.model, std::nullopt, true, projection, open);
    VaultCanvasView::reviewReminder(*world.model, itemID(999), false, projection, open);
    EXPECT_EQ(sections, std::vector<SettingsSection>{SettingsSection::connections});
    EXPECT_EQ(modes, std::vector<AppMode>{AppMode::services});
}

// A change of selection leaves the list's ids as they were: the rows shown keep their
// widgets and are shown again, the chosen one marked.
TEST(VaultCanvasView, ASelectionKeepsTheShownRowsAndMarksTheChosenOne) {
    World world(FixtureWriter::Scenario::workspace);
    Page page;
    VaultCanvasView canvas(*world.model, VaultScope::folder(folderID(3)), page.callbacks());
    canvas.resize(1100, 900);
    canvas.show();
    world.load();
    VaultItemRowView* row = canvas.rowView(itemID(4));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->content().selected);

    world.model->setSelectedVaultItemID(itemID(4));
    // The selection reaches the row later, hence the wait. Comparing pointers afterwards proves
    // the widget was updated in place: a rebuilt row would have a different address.
    EXPECT_TRUE(apptest::waitUntil([&] { return row->content().selected; }));
    EXPECT_EQ(canvas.rowView(itemID(4)), row);
    world.model->setSelectedVaultItemID(std::nullopt);
    EXPECT_TRUE(apptest::waitUntil([&] { return !row->content().selected; }));
    EXPECT_EQ(canvas.rowView(itemID(4)), row);
}

// Reveal and Copy from a row over the workspace fixture: the owner is asked for the
// passphrase, the value opens in the reveal window, the disclosure is recorded in the
// receipt log, and a copy's countdown shows on the row's Copy button.
TEST(VaultCanvasView, RevealAsksThePassphraseShowsTheWindowAndCopyCountsDownOnTheRow) {
    World world(FixtureWriter::Scenario::workspace);
    world.load();
    world.discloseThroughTheService();
    const VaultItem* router = nullptr;
    for (const VaultItem& item : world.model->state().vaultItems) {
        if (item.id == itemID(4)) {
            router = &item;
        }
    }
    ASSERT_NE(router, nullptr);
    const std::string value = "router-admin-value";
    // The fixture supplies the item's metadata, and the value is stored here under the item's own
    // keychain account so that the disclosure has something to read. The pointer into the model's
    // state is not used after this, so later refreshes cannot leave it dangling.
    world.vault->save(platform::asBytes(value), router->keychainAccount);

    Page page;
    VaultCanvasView canvas(*world.model, VaultScope::folder(folderID(3)), page.callbacks());
    canvas.resize(1100, 900);
    canvas.show();
    QAbstractButton* reveal = buttonNamed(&canvas, QStringLiteral("Reveal Password of Router admin"));
    ASSERT_NE(reveal, nullptr);
    // Queued before the click, because the disclosure asks the scripted prompt while it runs. Copy
    // gets a passphrase of its own further down.
    world.prompt->enqueuePassphrase(passphrase);
    apptest::click(reveal);
    EXPECT_EQ(world.model->disclosureInFlight(), std::optional<UUID>(itemID(4)));
    ASSERT_TRUE(apptest::waitUntil([] { return !RevealSheet::openWindows().empty(); }));
    EXPECT_EQ(world.prompt->promptCount(), 1U);
    auto* window = dynamic_cast<ValueRevealWindow*>(RevealSheet::openWindows().front());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->labelLine()->text(), QStringLiteral("Router admin \u2014 Password"));
    // Reveal is disabled while a disclosure is in flight, so its return marks the end of this one.
    // Only then is the window closed, and tick() is called by hand instead of waiting for a timer.
    ASSERT_TRUE(apptest::waitUntil([&] { return reveal->isEnabled(); }));
    window->close();
    window->tick();

    std::ifstream log(world.directory / "metadata" / "receipts.jsonl");
    std::string line;
    std::string last;
    // The log holds one record per line, the newest at the end, so the last line that is not empty
    // is the reveal's.
    while (std::getline(log, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    // The receipt log keeps what was written before the value was shown: what, and the most
    // it could stay; the Activity's line, once the window closed, how long it really stayed.
    EXPECT_NE(last.find("Revealed on screen for at most 20 seconds: \u201CRouter admin\u201D "
                        "(Password). The value was not returned to any client and is zeroed "
                        "when the window closes."),
              std::string::npos)
        << last;
    EXPECT_TRUE(apptest::waitUntil([&] {
        for (const AuditEvent& event : world.model->state().audit) {
            // Matches the line written after closing, not the one written before: "for at most"
            // must be absent and "was zeroed" present. The time really spent on screen varies
            // between runs, so it is left out of the comparison.
            if (event.decision == AuditDecision::humanRevealed &&
                event.result.find("Revealed on screen for at most") == std::string::npos &&
                event.result.find(": \u201CRouter admin\u201D (Password). The value was not "
                                  "returned to any client and was zeroed when the window "
                                  "closed.") != std::string::npos) {
                return true;
            }
        }
        return false;
    })) << ::testing::PrintToString(world.model->state().audit.back().result);
    EXPECT_EQ(last.find(value), std::string::npos) << "no value reaches the receipt log";

    QAbstractButton* copy = buttonNamed(&canvas, QStringLiteral("Copy Router admin to the clipboard"));
    ASSERT_NE(copy, nullptr);
    world.prompt->enqueuePassphrase(passphrase);
    apptest::click(copy);
    // The clock is fixed and the timer callback is parked, so the text stays at the full 45
    // seconds and the poll cannot miss it.
    ASSERT_TRUE(apptest::waitUntil([&] { return copy->text() == QStringLiteral("Clears in 45s"); }))
        << copy->text().toStdString() << " " << world.model->errorMessage().value_or("no error");
    EXPECT_EQ(copy->accessibleName(),
              QStringLiteral("Router admin is on the clipboard, clearing in 45 seconds"));
    EXPECT_NE(canvas.rowView(itemID(4))->accessibleName().indexOf(
                  QStringLiteral(", Router admin is on the clipboard, clearing in 45 seconds")),
              -1);
    EXPECT_FALSE(reveal->isEnabled()) << "Reveal and Copy wait for the copy's countdown";
    // One write and no clear: a clear would have raised the count to 2.
    EXPECT_EQ(world.pasteboard->count.load(), 1);
}

// The crowded fixture's ten thousand items scroll without building ten thousand rows.
TEST(VaultCanvasView, TenThousandItemsScrollWithAFewDozenRowsBuilt) {
    World world(FixtureWriter::Scenario::crowded);
    world.load();
    Page page;
    VaultCanvasView canvas(*world.model, VaultScope::vault(QuorvaneMetadata::defaultVaultID),
                           page.callbacks());
    // The bound of 40 built rows belongs to this height. A taller canvas shows more rows at once
    // and may need a higher limit.
    canvas.resize(1100, 900);
    canvas.show();
    kit::LazyColumn* list = canvas.list();
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->rowCount(), 1000);
    EXPECT_LE(list->builtRowCount(), 40U);
    QScrollBar* bar = list->verticalScrollBar();
    for (int step = 0; step < 20; ++step) {
        // Twenty steps cover the whole range: step 0 gives 0 and step 19 gives the maximum.
        // Multiplying before dividing keeps the integer steps even; with a maximum of 19000, step
        // 10 lands on 10000.
        bar->setValue(bar->maximum() * step / 19);
        // Lets the list react to the new position before its rows are counted, so the limit is
        // tested during the scroll and not just at its end.
        QCoreApplication::processEvents();
        EXPECT_LE(list->builtRowCount(), 40U);
    }
    // The bar now stands at its maximum, so the widget for the last key must have been built even
    // though most rows never were.
    const std::string lastKey = list->keys().back();
    EXPECT_NE(list->rowWidget(lastKey), nullptr) << "the end of the list is reachable";
}

}  // namespace vault_canvas_view_tests
}  // namespace quorvane::pages
