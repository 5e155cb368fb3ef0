/*
 * Checks a main window's content offscreen: its layout by width, the sheet or alert it shows, and
 * what it reads when the application becomes active or its poll ticks. Each test makes a Content,
 * which wires a real WorkspaceModel over a temporary directory, a defaults file and a notification
 * bus into a ContentView, then lets it settle. LoggedStore and LoggedReceipts record reads in one
 * shared Calls list, and receipt reads can be held at a Gate. Tests set window state, post on the
 * bus or click, then look at the result, polling with waitUntil where it arrives later.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QEvent>
#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/shell/ContentView.hpp"
#include "QuorvaneWindow/shell/RailFooter.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneAppTests/workspace/ScriptedSecretVault.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "QuorvanePresentation/navigation/WindowRequests.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace content_view_tests {

using approvaltest::offscreenApplication;
using shell::ContentView;
using Sheet = shell::ContentView::Sheet;

// Builds an ID that is the same on every run by padding n to the last 12 digits: 7 gives
// 00000000-0000-4000-8000-000000000007. The text is 36 characters, so the buffer needs 37 with its
// terminator. The parse result is dereferenced unchecked, so n must not be negative: a minus sign
// would land among the digits.
UUID fixedID(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

// A fixed instant, 56 × 365 = 20,440 days after a default-made Date, so that no document built
// here depends on the clock.
const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

// What the store and the receipt log were asked, in the order they were asked.
class Calls {
  public:
    void add(std::string call) {
        std::lock_guard guard(mutex_);
        calls_.push_back(std::move(call));
    }
    // Returns a copy made under the lock, so a test can compare or walk the list while another
    // thread is still adding to it.
    std::vector<std::string> list() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard guard(mutex_);
        calls_.clear();
    }

  private:
    // Mutable so that list() can lock it and still be const.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Holds the receipt log's reads until opened.
class Gate {
  public:
    void close() {
        std::lock_guard guard(mutex_);
        open_ = false;
    }
    void open() {
        {
            // The flag changes under the lock, so a waiter that has just found the gate closed
            // cannot miss the notification before it sleeps. The notification itself follows once
            // the lock is released, so a woken thread does not run straight into it.
            std::lock_guard guard(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Returns at once when the gate is open, and sleeps through spurious wakeups while it is
    // closed. Passing does not close it again: later reads go through too until close() is called.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Open from the start, so the load in Content's constructor passes; a test closes the gate
    // only for the read it wants held.
    bool open_ = true;
};

// Notes each document read before handing it to the real store. Both ways of loading are logged
// under the same word, so the expected lists do not depend on which one the model uses. The Calls
// is held by reference and must outlive the store.
class LoggedStore final : public MetadataStore {
  public:
    LoggedStore(std::filesystem::path directory, Calls& calls)
        : MetadataStore(std::move(directory)), calls_(calls) {}
    QuorvaneMetadata load() override {
        calls_.add("metadata");
        return MetadataStore::load();
    }
    std::shared_ptr<const QuorvaneMetadata> loadShared() override {
        calls_.add("metadata");
        return MetadataStore::loadShared();
    }

  private:
    Calls& calls_;
};

class LoggedReceipts final : public ReceiptStore {
  public:
    LoggedReceipts(std::filesystem::path directory, Calls& calls, Gate& gate)
        : ReceiptStore(std::move(directory), {}, false), calls_(calls), gate_(gate) {}
    // Answers with an empty log without looking at the directory. The entry is added before the
    // counter rises, and both happen before the wait: once a test sees `started` go up, "activity"
    // is already in the list, even while the read is held at the gate.
    std::vector<ReceiptInvocation> invocations() override {
        calls_.add("activity");
        ++started;
        gate_.wait();
        return {};
    }
    // Counts reads begun, not finished. It is atomic because the reading thread raises it while
    // the test's thread polls it. Clearing the Calls leaves it alone, so tests compare it with a
    // value taken beforehand.
    std::atomic<int> started{0};

  private:
    Calls& calls_;
    Gate& gate_;
};

// A sidebar that says which one it is and offers one mode, as the real one's rows do.
QWidget* testSidebar(ContentView& content, QWidget* parent, bool overlay) {
    auto* column = new QWidget(parent);
    // The object name is how a test tells the docked sidebar from the overlay one, since both come
    // from this function.
    column->setObjectName(overlay ? QStringLiteral("sidebar.overlay")
                                  : QStringLiteral("sidebar.docked"));
    // Tests rely on this width: the overlay's expected geometry is 260 wide, and the scrim test
    // picks its click points on either side of x = 260.
    column->setFixedWidth(260);
    auto* vault = new QPushButton(QStringLiteral("Vault"), column);
    vault->setObjectName(QStringLiteral("sidebar.vault"));
    vault->setGeometry(10, 10, 200, 30);
    // The column is the connection's context, so the connection ends with it. The content is
    // captured by reference and has to outlive the sidebar.
    QObject::connect(vault, &QPushButton::clicked, column,
                     [&content] { content.window().select(AppMode::vault); });
    return column;
}

// One main window's content over a temporary defaults file and metadata directory, with
// the receipt log held behind a gate the test opens.
struct Content {
    // Members are destroyed in reverse order, so the directory, the call list and the gate come
    // first: the store and the receipts refer to them until their own end.
    testing::TemporaryDirectory directory;
    Calls calls;
    Gate gate;
    std::shared_ptr<LoggedStore> store =
        std::make_shared<LoggedStore>(directory / "metadata", calls);
    std::shared_ptr<LoggedReceipts> receipts =
        std::make_shared<LoggedReceipts>(directory / "metadata", calls, gate);
    desktop::Background background{2};
    // The members held by unique_ptr are made in the constructor's body, after
    // offscreenApplication() has run and in the order they need one another.
    std::unique_ptr<desktop::Defaults> defaults;
    std::unique_ptr<WorkspaceModel> model;
    ServicesNavigation nav;
    desktop::NotificationBus bus;
    std::unique_ptr<DevelopmentRoutes> routes;
    std::unique_ptr<ContentView> content;

    struct Options {
        LaunchEnvironment environment;
        bool loaded = true;
        std::function<void(shell::ContentInputs&)> adjust;
        int width = 1200;
        int height = 800;
    };
    static Options sized(int width, int height) {
        Options options;
        options.width = width;
        options.height = height;
        return options;
    }
    // `adjust` changes the inputs before the content is made; `loaded` false leaves the
    // model on its fresh document.
    static Options adjusted(std::function<void(shell::ContentInputs&)> adjust,
                            LaunchEnvironment environment = {}, bool loaded = true) {
        Options options;
        options.adjust = std::move(adjust);
        options.environment = std::move(environment);
        options.loaded = loaded;
        return options;
    }

    Content() : Content(Options{}) {}
    explicit Content(Options options) {
        // Comes before any widget is made, since Qt widgets need an application object to exist.
        offscreenApplication();
        // With motion reduced, the overlay and the sheets are in place as soon as their flag is
        // set, so most tests can check right after a setter. The pin is global to the process,
        // which is why the destructor takes it off.
        desktop::ReduceMotion::pin(true);
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
        // The document is written before the model exists, so the first load finds it. It holds
        // one connection, which the removal test counts on.
        store->update([&](QuorvaneMetadata& document) {
            document = testing::MetadataDocumentBuilder()
                           .verifiedGitHubRead(fixedID, now, "github-account")
                           .build();
        });
        WorkspaceServices services;
        services.vault = std::make_shared<workspacetest::ScriptedSecretVault>();
        services.receipts = receipts;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        // Runs the first load to its end before the content is made. Without it the content meets
        // a model whose hasLoaded() is false, which changes what an activation reads and when the
        // review state is set up.
        if (options.loaded) {
            bool done = false;
            model->refresh([&] { done = true; });
            EXPECT_TRUE(apptest::waitUntil([&] { return done; }));
        }
        // The environment is copied into the callback, because the routes outlive the `options`
        // parameter. The development channel is the default here; the What's new test puts other
        // routes in its place.
        routes = std::make_unique<DevelopmentRoutes>(
            [environment = options.environment] { return environment; },
            platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}}));
        shell::ContentInputs inputs;
        inputs.defaults = defaults.get();
        inputs.bus = &bus;
        inputs.model = model.get();
        inputs.nav = &nav;
        inputs.routes = routes.get();
        inputs.makeSidebar = testSidebar;
        inputs.sidebarReview = [] { return std::optional<SidebarReviewFixture>(); };
        // Runs after the defaults above are filled in, so a test can replace any of them, and
        // before the content is made, so values it writes through `inputs.defaults` are there when
        // the content reads them.
        if (options.adjust) {
            options.adjust(inputs);
        }
        content = std::make_unique<ContentView>(std::move(inputs));
        content->resize(options.width, options.height);
        content->show();
        // Whatever showing the window set off settles before the test looks.
        QCoreApplication::processEvents();
        background.waitForIdle();
        // The first pass let queued events start background work; this second one delivers what
        // that work posted back.
        QCoreApplication::processEvents();
        // From here the list holds only what the test itself causes. The receipts' `started` keeps
        // its count from the load.
        calls.clear();
    }
    ~Content() {
        // The gate opens first: a test that ended with it closed would leave a read blocked, and
        // waitForIdle() below would not return.
        gate.open();
        // The content goes before the model, since it was given plain pointers to the model, the
        // bus, the navigation, the routes and the defaults.
        content.reset();
        background.waitForIdle();
        // No event loop runs after a test, so widgets left to deleteLater() are deleted here,
        // while the model is still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        model.reset();
        // The model's end may leave work running that uses the store; it finishes before the
        // members and the directory go.
        background.waitForIdle();
        desktop::ReduceMotion::pin(std::nullopt);
    }

    // Finds a button by its accessible name, searching from the content down, so it reaches the
    // buttons of sheets and alerts as well as those of the page.
    QWidget* button(const QString& name) const {
        return apptest::find(content.get(), QAccessible::Button, name);
    }
    // Gives the text of the sheet's title label, or the sheet's accessible name when it has no
    // such label, or an empty string when no sheet is up.
    QString sheetTitle() const {
        QWidget* sheet = content->sheets().currentSheet();
        if (!sheet) {
            return {};
        }
        auto* title = sheet->findChild<QLabel*>(QStringLiteral("sheet-title"));
        return title ? title->text() : sheet->accessibleName();
    }
    // Reads the file as raw bytes, so two results compare byte for byte. A file that cannot be
    // opened gives an empty string.
    std::string documentOnDisk() const {
        std::ifstream file(store->fileURL(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

// Which provider it is does not matter to the tests, which compare it only with itself. The
// catalog must offer at least one, as front() has no answer for an empty list.
CatalogProvider someProvider() {
    return ServiceCatalog::current().availableProviders().front();
}

// The window starts 1200 wide, so the first case already crosses the boundary: 859 is compact and
// 860 is not, one pixel apart.
TEST(ContentView, CompactBelow860AndRegularFrom860AtEveryResize) {
    Content window;
    EXPECT_EQ(window.content->minimumSize(), QSize(640, 568));
    EXPECT_EQ(window.content->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(window.content->sizeHint(), QSize(1200, 800));
    struct Case {
        int width;
        bool compact;
    };
    // Narrow, wide and back: nothing is remembered between two sizes.
    for (const Case& c : std::vector<Case>{{859, true}, {860, false}, {640, true}, {1200, false}}) {
        window.content->resize(c.width, 700);
        // No events are processed between the resize and these checks, so the switch has to be
        // complete when resize() returns.
        EXPECT_EQ(window.content->isCompact(), c.compact) << c.width;
        EXPECT_EQ(window.content->dockedSidebar()->isVisible(), !c.compact) << c.width;
        EXPECT_EQ(window.content->detail().context().shellSize,
                  (WindowSize{static_cast<double>(c.width), 700}))
            << c.width;
        // The page is given a navigation toggle exactly when the docked sidebar is hidden;
        // otherwise a narrow window would have no control for bringing the sidebar up.
        EXPECT_EQ(window.content->detail().context().navigationToggle.has_value(), c.compact)
            << c.width;
    }
    // The overlay shows only while narrow; its flag outlives a wide spell.
    window.content->resize(800, 700);
    window.content->window().setShowCompactSidebar(true);
    EXPECT_TRUE(window.content->isOverlayShown());
    window.content->resize(1000, 700);
    EXPECT_FALSE(window.content->isOverlayShown());
    EXPECT_TRUE(window.content->dockedSidebar()->isVisible());
    window.content->resize(800, 700);
    EXPECT_TRUE(window.content->isOverlayShown());
    ASSERT_NE(window.content->overlaySidebar(), nullptr);
    EXPECT_EQ(window.content->overlaySidebar()->objectName(), QStringLiteral("sidebar.overlay"));
    // Flush with the left edge at once because motion is reduced: 260 is the test sidebar's own
    // width and 700 the window's full height.
    EXPECT_EQ(window.content->overlaySidebar()->geometry(), QRect(0, 0, 260, 700));
}

TEST(ContentView, AConnectPanelDisablesTheDockedSidebarButNeverTheOverlay) {
    Content window;
    QWidget* docked = window.content->dockedSidebar();
    EXPECT_EQ(docked->objectName(), QStringLiteral("sidebar.docked"));
    window.nav.openConnectPanel(someProvider(), ConnectPanelPurpose::connect(), std::nullopt);
    // The navigation's change reaches the sidebar later, hence the wait rather than a direct
    // check.
    EXPECT_TRUE(apptest::waitUntil([&] { return !docked->isEnabled(); }));

    window.content->resize(800, 700);
    window.content->window().setShowCompactSidebar(true);
    QWidget* overlay = window.content->overlaySidebar();
    ASSERT_NE(overlay, nullptr);
    // The connect panel is still open here. The overlay was asked for by the user, and the click
    // below shows that it can still change the mode.
    EXPECT_TRUE(overlay->isEnabled());
    auto* vault = overlay->findChild<QPushButton*>(QStringLiteral("sidebar.vault"));
    ASSERT_NE(vault, nullptr);
    apptest::click(vault);
    EXPECT_EQ(window.content->window().mode(), AppMode::vault);

    window.content->resize(1200, 700);
    window.nav.setConnectPanel(std::nullopt);
    // `docked` was taken before the narrow spell, so the test counts on the same widget being
    // hidden and shown again rather than made anew.
    EXPECT_TRUE(apptest::waitUntil([&] { return docked->isEnabled(); }));
}

TEST(ContentView, TheScrimAndAChosenModeCloseTheOverlay) {
    Content window(Content::sized(800, 600));
    ContentView& content = *window.content;
    content.window().setShowCompactSidebar(true);
    ASSERT_TRUE(content.isOverlayShown());
    // A click beside the sidebar lands on the scrim; one on the sidebar does not.
    QTest::mouseClick(content.compactOverlay(), Qt::LeftButton, {}, QPoint(130, 580));
    // x = 130 is within the 260-wide sidebar, and y = 580 is far below its button, which ends at y
    // = 40: the click hits the sidebar's empty part and chooses nothing.
    EXPECT_TRUE(content.window().showCompactSidebar());
    // x = 600 is past the sidebar's right edge at 260.
    QTest::mouseClick(content.compactOverlay(), Qt::LeftButton, {}, QPoint(600, 300));
    EXPECT_FALSE(content.window().showCompactSidebar());
    EXPECT_FALSE(content.isOverlayShown());

    // The flag was cleared by the scrim, so toggling it opens the overlay again.
    content.window().toggleCompactSidebar();
    ASSERT_TRUE(content.isOverlayShown());
    apptest::click(content.overlaySidebar()->findChild<QPushButton*>("sidebar.vault"));
    EXPECT_FALSE(content.window().showCompactSidebar());
    EXPECT_FALSE(content.isOverlayShown());
    EXPECT_EQ(content.window().mode(), AppMode::vault);
}

TEST(ContentView, TheOverlaySlidesInFromTheLeadingEdgeAndOutAgain) {
    Content window(Content::sized(800, 600));
    // Has to follow the fixture, whose constructor pins reduced motion on. The fixture's
    // destructor removes this pin as well.
    desktop::ReduceMotion::pin(false);
    ContentView& content = *window.content;
    content.window().setShowCompactSidebar(true);
    ASSERT_TRUE(content.isOverlayShown());
    ASSERT_NE(content.overlaySidebar(), nullptr);
    // Checked before any event runs, so this is the slide's starting place, still left of the
    // window's edge.
    EXPECT_LT(content.overlaySidebar()->x(), 0);
    EXPECT_TRUE(apptest::waitUntil([&] { return content.overlaySidebar()->x() == 0; }));
    content.window().setShowCompactSidebar(false);
    // Still on screen while it leaves, gone once it has.
    EXPECT_TRUE(content.isOverlayShown());
    EXPECT_TRUE(apptest::waitUntil([&] { return !content.isOverlayShown(); }));
    // The overlay's sidebar is deleted once it has left, which is why each check asks the content
    // for it again instead of keeping a pointer.
    EXPECT_TRUE(apptest::waitUntil([&] { return content.overlaySidebar() == nullptr; }));
}

TEST(ContentView, OpenSettingsSectionTakesOnlyASection) {
    Content window;
    ContentView& content = *window.content;
    window.bus.post(QStringLiteral("quorvane.openSettingsSection"), std::string("tokens"));
    window.bus.post(QStringLiteral("quorvane.openSettingsSection"));
    // Neither post opens anything: the first carries a string, which is not taken for a section
    // even though its text names one, and the second carries nothing. The section stays at mcp,
    // where a fresh window starts.
    EXPECT_FALSE(content.window().showSettings());
    EXPECT_EQ(content.window().settingsSection(), SettingsSection::mcp);
    EXPECT_FALSE(content.shownSheet().has_value());

    window.bus.post(QStringLiteral("quorvane.openSettingsSection"),
                    SettingsSection(SettingsSection::tokens));
    EXPECT_TRUE(content.window().showSettings());
    EXPECT_EQ(content.window().settingsSection(), SettingsSection::tokens);
    EXPECT_EQ(content.shownSheet(), Sheet::settings);
    EXPECT_EQ(window.sheetTitle(), QStringLiteral("Settings"));
    apptest::click(window.button(QStringLiteral("Done")));
    EXPECT_FALSE(content.window().showSettings());
    EXPECT_FALSE(content.sheets().isPresenting());
}

TEST(ContentView, TheVaultDashboardsShortcutsOpenSettingsOnTheirOwnSection) {
    Content window;
    ContentView& content = *window.content;
    // Whatever section was shown last, each shortcut lands on its own.
    window.bus.post(QStringLiteral("quorvane.openSettingsSection"),
                    SettingsSection(SettingsSection::tokens));
    apptest::click(window.button(QStringLiteral("Done")));
    // The route's name and the section's differ: "account" leads to the security section.
    const std::optional<SettingsSection> account = SettingsRoute::section("account");
    ASSERT_EQ(account, SettingsSection::security);
    // The section goes from tokens to security to mcp, so each post has to change it. As mcp is
    // also a fresh window's section, landing there without the others first would prove nothing.
    for (const SettingsSection section : {*account, SettingsSection(SettingsSection::mcp)}) {
        window.bus.post(QStringLiteral("quorvane.openSettingsSection"), section);
        EXPECT_TRUE(content.window().showSettings());
        EXPECT_EQ(content.window().settingsSection(), section);
        apptest::click(window.button(QStringLiteral("Done")));
        EXPECT_FALSE(content.window().showSettings());
    }
}

TEST(ContentView, SheetsComeOneAtATimeInTheirOrderEachClosingItsOwnFlag) {
    // Declared before the window because the factory writes to it by reference. The copy it keeps
    // lets the test call the sheet's functions directly.
    std::optional<shell::SettingsSheetInputs> settings;
    Content window(Content::adjusted([&](shell::ContentInputs& inputs) {
        inputs.makeSettings = [&](const shell::SettingsSheetInputs& given) {
            settings = given;
            auto* sheet = new QLabel(QStringLiteral("Settings body"));
            // The sheet asks for a width of 600 and gives no height of its own.
            return shell::ContentSheet{sheet, QSize(600, 0)};
        };
    }));
    ContentView& content = *window.content;
    shell::WindowState& state = content.window();
    state.setShowGlobalSearch(true);
    EXPECT_EQ(content.shownSheet(), Sheet::search);
    // A sheet shown stays until its own flag clears, whatever comes before it in order.
    state.setShowActivity(true);
    // Activity's flag is now set but its sheet has to wait; the flag stays set until the sheet's
    // turn comes further down.
    EXPECT_EQ(content.shownSheet(), Sheet::search);
    // Settings asked for (a link to a section) comes over it: a section opened under a sheet
    // would not show. The sheet shows again once Settings closes.
    state.openSettings(SettingsSection::devices);
    EXPECT_EQ(content.shownSheet(), Sheet::settings);
    // Escape reaches only the sheet on top: Settings closes, and the search it covered comes back
    // with its flag still set.
    QTest::keyClick(content.sheets().overlay(), Qt::Key_Escape);
    EXPECT_FALSE(state.showSettings());
    EXPECT_EQ(content.shownSheet(), Sheet::search);
    state.openSettings(SettingsSection::devices);
    EXPECT_EQ(content.shownSheet(), Sheet::settings);
    // Clearing the flag of a covered sheet leaves the one above it alone, and that sheet does not
    // return when Settings closes.
    state.setShowGlobalSearch(false);
    EXPECT_EQ(content.shownSheet(), Sheet::settings);
    ASSERT_TRUE(settings.has_value());
    // The settings take the window's height and read and move the window's section.
    EXPECT_EQ(content.sheets().card()->height(), 800 - 2 * SheetHost::edgeMargin);
    // The inputs hold functions rather than values, so the sheet reads the window's section and
    // size as they are at the moment of asking.
    EXPECT_EQ(settings->section(), SettingsSection::devices);
    settings->setSection(SettingsSection::vaults);
    EXPECT_EQ(state.settingsSection(), SettingsSection::vaults);
    content.resize(1000, 700);
    EXPECT_EQ(settings->shellSize(), (WindowSize{1000, 700}));
    // Escape closes a sheet as its own button would.
    QTest::keyClick(content.sheets().overlay(), Qt::Key_Escape);
    EXPECT_FALSE(state.showSettings());
    // The search was cleared while covered, so the next sheet is Activity, whose flag has been
    // waiting since it was set under the search.
    EXPECT_EQ(content.shownSheet(), Sheet::activity);
    EXPECT_EQ(window.sheetTitle(), QStringLiteral("Activity"));
    apptest::click(window.button(QStringLiteral("Done")));
    EXPECT_FALSE(state.showActivity());

    // The profile menu's two sheets are the real ones.
    state.setShowShortcuts(true);
    EXPECT_NE(dynamic_cast<ShortcutsSheet*>(content.sheets().currentSheet()), nullptr);
    apptest::click(window.button(QStringLiteral("Done")));
    EXPECT_FALSE(state.showShortcuts());
    state.setShowWhatsNew(true);
    EXPECT_NE(dynamic_cast<WhatsNewSheet*>(content.sheets().currentSheet()), nullptr);
    state.setShowWhatsNew(false);
    EXPECT_FALSE(content.sheets().isPresenting());
    EXPECT_FALSE(content.shownSheet().has_value());
}

// A developer's notes are for development builds: a production build's What's new lists
// none of them and says plainly that there is nothing to show.
TEST(ContentView, WhatsNewListsTheChangelogOnlyInADevelopmentBuild) {
    for (const bool production : {false, true}) {
        // Declared before the window, which keeps a pointer to these routes until it is destroyed
        // at the end of each round.
        const DevelopmentRoutes routes(
            [] { return LaunchEnvironment{}; },
            platform::BundleSettings::fromJSON(
                {{"QuorvaneBuildChannel", production ? "production-signed" : "development-signed"}}));
        Content window(Content::adjusted(
            [&](shell::ContentInputs& inputs) { inputs.routes = &routes; }));
        window.content->window().setShowWhatsNew(true);
        auto* sheet = dynamic_cast<WhatsNewSheet*>(window.content->sheets().currentSheet());
        ASSERT_NE(sheet, nullptr) << production;
        // The entries and the empty label are both looked up before the branch, because each kind
        // of build must show one and lack the other.
        const auto entries = sheet->findChildren<QWidget*>(QStringLiteral("changelog-entry"));
        auto* none = sheet->findChild<QLabel*>(QStringLiteral("whats-new-empty"));
        if (production) {
            EXPECT_TRUE(entries.empty());
            ASSERT_NE(none, nullptr);
            EXPECT_EQ(none->text(), QString::fromUtf8(WhatsNewSheet::nothingNew.data()));
            EXPECT_FALSE(none->text().contains(QStringLiteral("Build")));
        } else {
            // One entry, named by the version Settings › Support names.
            ASSERT_EQ(entries.size(), 1);
            const auto build = entries.front()->findChild<QLabel*>(QStringLiteral("changelog-build"));
            ASSERT_NE(build, nullptr);
            EXPECT_EQ(build->text().toStdString(), "Version " + WhatsNewSheet::runningVersion());
            EXPECT_EQ(none, nullptr);
        }
        window.content->window().setShowWhatsNew(false);
    }
}

TEST(ContentView, ASheetReplacedByAnotherPresenterCountsAsClosed) {
    Content window;
    ContentView& content = *window.content;
    content.window().setShowActivity(true);
    ASSERT_EQ(content.shownSheet(), Sheet::activity);
    // Presented on the sheet host directly, past the window's flags, as another part of the window
    // might. The token names this one sheet, so that it can be dismissed without touching a later
    // one.
    const SheetHost::Token other = content.sheets().present(new QLabel("Other"), QSize(300, 200));
    EXPECT_FALSE(content.window().showActivity());
    EXPECT_FALSE(content.shownSheet().has_value());
    // The window's next sheet waits for the other presenter's to close.
    content.window().setShowWhatsNew(true);
    // Gives the content a chance to present its sheet too early; the other presenter's token must
    // still be the current one afterwards.
    QCoreApplication::processEvents();
    EXPECT_EQ(content.sheets().currentToken(), other);
    content.sheets().dismiss(other);
    // No flag changes here: the dismissal alone has to bring up the sheet whose flag was set while
    // the host was taken.
    EXPECT_TRUE(apptest::waitUntil([&] { return content.shownSheet() == Sheet::whatsNew; }));
    EXPECT_NE(dynamic_cast<WhatsNewSheet*>(content.sheets().currentSheet()), nullptr);
}

TEST(ContentView, TheErrorAlertShowsAboveASheetAndOkClearsIt) {
    Content window;
    ContentView& content = *window.content;
    content.window().presentSettings();
    // The alert follows the model's error message rather than a flag of the window, so it appears
    // once the model's change has been delivered.
    window.model->setErrorMessage("The metadata document could not be read.");
    ASSERT_TRUE(apptest::waitUntil([&] { return content.isAlertShown(); }));
    QWidget* card = content.alerts().currentSheet();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Quorvane"));
    EXPECT_EQ(card->findChild<QLabel*>("window-alert.message")->text(),
              QStringLiteral("The metadata document could not be read."));
    // The sheet below waits under the alert.
    EXPECT_TRUE(content.sheets().isPresenting());
    // isEnabledTo() looks at the widgets from the overlay up to the content, so the check is about
    // the sheet layer being disabled and not about the window as a whole.
    EXPECT_FALSE(content.sheets().overlay()->isEnabledTo(&content));

    apptest::click(window.button(QStringLiteral("OK")));
    // The answer clears the message in the model. Were it to remain there, the alert would still
    // have something to show.
    EXPECT_EQ(window.model->errorMessage(), std::nullopt);
    EXPECT_FALSE(content.isAlertShown());
    EXPECT_EQ(content.shownSheet(), Sheet::settings);
    EXPECT_TRUE(content.sheets().overlay()->isEnabledTo(&content));

    // Closing it otherwise clears the error too.
    window.model->setErrorMessage("Again.");
    ASSERT_TRUE(apptest::waitUntil([&] { return content.isAlertShown(); }));
    QTest::keyClick(content.alerts().overlay(), Qt::Key_Escape);
    EXPECT_EQ(window.model->errorMessage(), std::nullopt);
    EXPECT_FALSE(content.alerts().isPresenting());
    // Return answers "OK".
    window.model->setErrorMessage("Once more.");
    ASSERT_TRUE(apptest::waitUntil([&] { return content.isAlertShown(); }));
    QTest::keyClick(content.alerts().overlay(), Qt::Key_Return);
    EXPECT_EQ(window.model->errorMessage(), std::nullopt);
}

// The page under the error alert is shown as a picture: as the model changes under it (a
// verification that failed marks its connection), the picture is drawn again, so what lies
// behind the alert is the page as it is now.
TEST(ContentView, ThePageUnderTheErrorAlertIsDrawnAgainAsTheModelChanges) {
    Content window;
    ContentView& content = *window.content;
    window.model->setErrorMessage("Provider authentication failed.");
    ASSERT_TRUE(apptest::waitUntil([&] { return content.isAlertShown(); }));
    // The alert's first frames are out.
    apptest::waitUntil([] { return false; }, std::chrono::milliseconds(500));
    // Counts the paint events sent to one widget. It returns false so that each event still
    // reaches the widget and drawing is undisturbed.
    struct PaintCount : QObject {
        QWidget* watched = nullptr;
        int paints = 0;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Paint && object == watched) {
                ++paints;
            }
            return false;
        }
    } counted;
    counted.watched = content.dockedSidebar();
    ASSERT_NE(counted.watched, nullptr);
    counted.watched->installEventFilter(&counted);
    // A change that has nothing to do with the alert: a folder ID made on the spot, enough for the
    // model to report that it changed.
    window.model->setCollapsedFolders({UUID()});
    // The sidebar is asked to paint only if the picture is drawn again. One paint is enough, as
    // the number of redraws is not fixed.
    EXPECT_TRUE(apptest::waitUntil([&] { return counted.paints > 0; }, std::chrono::seconds(5)))
        << "the page under the alert is the picture of it before the change";
    counted.watched->removeEventFilter(&counted);
    EXPECT_TRUE(content.isAlertShown());
}

TEST(ContentView, CancellingTheRemovalLeavesTheDocumentAndRemoveConfirmsIt) {
    Content window;
    ContentView& content = *window.content;
    ASSERT_EQ(window.model->state().connections.size(), 1u);
    const Connection connection = window.model->state().connections.front();
    const std::string before = window.documentOnDisk();

    window.model->requestRemove(connection);
    ASSERT_TRUE(apptest::waitUntil([&] { return content.isConfirmationShown(); }));
    // Copied while the removal is pending, since the model drops it as soon as the alert is
    // answered.
    const WorkspaceModel::PendingRemoval removal = *window.model->pendingRemoval();
    QWidget* card = content.alerts().currentSheet();
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Remove local item"));
    EXPECT_EQ(card->findChild<QLabel*>("removal-confirmation.message")->text().toStdString(),
              removal.title + "\n\n" + removal.detail);
    // Return alone never removes anything.
    QTest::keyClick(content.alerts().overlay(), Qt::Key_Return);
    EXPECT_TRUE(content.isConfirmationShown());
    apptest::click(window.button(QStringLiteral("Cancel")));
    EXPECT_EQ(window.model->pendingRemoval(), std::nullopt);
    EXPECT_FALSE(content.alerts().isPresenting());
    // Any write that cancelling had wrongly started would get to finish here, before the file is
    // compared.
    QCoreApplication::processEvents();
    window.background.waitForIdle();
    EXPECT_EQ(window.documentOnDisk(), before);

    window.model->requestRemove(connection);
    ASSERT_TRUE(apptest::waitUntil([&] { return content.isConfirmationShown(); }));
    apptest::click(window.button(QStringLiteral("Remove")));
    EXPECT_FALSE(content.alerts().isPresenting());
    // The alert closes at once, but the removal itself finishes later, so the state is polled. The
    // file is compared only after that.
    EXPECT_TRUE(apptest::waitUntil([&] { return window.model->state().connections.empty(); }));
    EXPECT_NE(window.documentOnDisk(), before);
}

// The offscreen platform makes the application active when the process's first window
// shows, which the content would take for its own first activation. A window shown first
// here makes the application active before the content is made, so the activations a test
// sends are the only ones its content sees, whichever tests ran before it.
void activeBeforeTheContent() {
    offscreenApplication();
    // A function-local static runs its initializer once in the process, so the first test to call
    // this makes the window and later ones reuse it. It is not deleted, which keeps a window
    // showing between tests.
    static QWidget* const first = [] {
        auto* window = new QWidget;
        window->resize(10, 10);
        window->show();
        window->activateWindow();
        return window;
    }();
    (void)first;
    EXPECT_TRUE(apptest::waitUntil(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
}

// The first activation comes as the window opens, just after its first load: the activity
// is read, and the document only once its stamp says it changed since that load. Later
// activations read the document again whatever its stamp says, and the receipt log after it.
TEST(ContentView, BecomingActiveRefreshesTheActivityThenTheDocument) {
    activeBeforeTheContent();
    Content window;
    // The first load read the receipt log after the document.
    const int loaded = window.receipts->started;
    // Emits the signal by hand, without a real change of state, so an activation can be repeated
    // while the application stays active throughout.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(apptest::waitUntil([&] { return window.receipts->started == loaded + 1; }));
    // There is no event to wait for when nothing should happen, so a document read gets 50 ms and
    // an idle background in which to show itself.
    QTest::qWait(50);
    window.background.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.calls.list(), (std::vector<std::string>{"activity"}));

    window.calls.clear();
    // With the gate closed, the activity read starts and then hangs, which makes it visible
    // whether the document waits for it.
    window.gate.close();
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(apptest::waitUntil([&] { return window.receipts->started == loaded + 2; }));
    // The document waits for the activity read to answer.
    QTest::qWait(100);
    EXPECT_EQ(window.calls.list(), (std::vector<std::string>{"activity"}));
    window.gate.open();
    EXPECT_TRUE(apptest::waitUntil([&] { return window.calls.list().size() == 3; }));
    // The first entry is the activation's own read of the activity. The other two come from the
    // model's refresh, which reads the document and then the receipt log.
    EXPECT_EQ(window.calls.list(),
              (std::vector<std::string>{"activity", "metadata", "activity"}));

    // A hidden window does not listen.
    window.content->hide();
    window.calls.clear();
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QTest::qWait(50);
    window.background.waitForIdle();
    EXPECT_TRUE(window.calls.list().empty());
}

// The window first becomes active before its first load has answered: reading again
// then would only compete with that load, which reads what the file holds anyway.
TEST(ContentView, BecomingActiveBeforeTheFirstLoadReadsNothingMore) {
    activeBeforeTheContent();
    Content window(Content::adjusted({}, {}, /*loaded=*/false));
    ASSERT_FALSE(window.model->hasLoaded());
    // This counts as the first activation even though it reads nothing, which matters for the one
    // sent after the load.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QTest::qWait(50);
    window.background.waitForIdle();
    EXPECT_TRUE(window.calls.list().empty());

    bool done = false;
    window.model->refresh([&] { done = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return done; }));
    window.calls.clear();
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // The document has not changed since the load, yet it is read: the early activation used up
    // the first one, so the stamp no longer decides.
    EXPECT_TRUE(apptest::waitUntil([&] { return window.calls.list().size() == 3; }));
    EXPECT_EQ(window.calls.list(),
              (std::vector<std::string>{"activity", "metadata", "activity"}));
}

// Another process wrote the file after the first load: the first activation's stamp shows
// it, and the document is read again.
TEST(ContentView, TheFirstActivationReadsADocumentChangedSinceTheLoad) {
    activeBeforeTheContent();
    Content window;
    const std::size_t projects = window.model->state().projects.size();
    // A longer file: its stamp shows the write whatever the time's granularity.
    MetadataStore(window.directory / "metadata").update([](QuorvaneMetadata& document) {
        // Written through a second, plain MetadataStore over the same directory, so the window's
        // own store takes no part in the write and nothing is added to the list of calls.
        document.projects.push_back({UUID::random(), "Written elsewhere", {}, now});
    });
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(apptest::waitUntil([&] { return window.calls.list().size() == 3; }));
    EXPECT_EQ(window.calls.list(),
              (std::vector<std::string>{"activity", "metadata", "activity"}));
    // Waited for separately, because each read is logged as it begins and the model gets the new
    // document only after that.
    EXPECT_TRUE(
        apptest::waitUntil([&] { return window.model->state().projects.size() == projects + 1; }));
}

TEST(ContentView, APollTickIsSkippedWhileTheLastTicksReadRuns) {
    Content window;
    ContentView& content = *window.content;
    EXPECT_EQ(content.activityPoll().interval(), 5000);
    EXPECT_EQ(content.activityPoll().timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(content.activityPoll().isActive());

    window.gate.close();
    const int before = window.receipts->started;
    content.pollTick();
    ASSERT_TRUE(apptest::waitUntil([&] { return window.receipts->started == before + 1; }));
    // These two ticks come while the first one's read is held at the gate. They are dropped, not
    // saved up: the count stays at before + 1 until a later tick raises it to before + 2.
    content.pollTick();
    content.pollTick();
    QTest::qWait(50);
    EXPECT_EQ(window.receipts->started, before + 1);
    EXPECT_TRUE(content.isActivityRefreshRunning());
    window.gate.open();
    // The next tick has to wait for this, or it would be skipped like the two before it.
    ASSERT_TRUE(apptest::waitUntil([&] { return !content.isActivityRefreshRunning(); }));
    content.pollTick();
    EXPECT_TRUE(apptest::waitUntil([&] { return window.receipts->started == before + 2; }));
    // Ticks read the receipt log alone, never the document.
    window.background.waitForIdle();
    for (const std::string& call : window.calls.list()) {
        EXPECT_EQ(call, "activity");
    }

    // Hiding the window stops the timer, so a window out of sight does not keep reading the
    // receipt log.
    content.hide();
    EXPECT_FALSE(content.activityPoll().isActive());
}

TEST(ContentView, GlobalSearchResultsMoveTheWindowAndTheSearchCloses) {
    // Declared before the window, as the factory below holds both by reference.
    std::optional<shell::GlobalSearchInputs> search;
    int built = 0;
    Content window(Content::adjusted(
        [&](shell::ContentInputs& inputs) {
            inputs.makeGlobalSearch = [&](const shell::GlobalSearchInputs& given) {
                ++built;
                search = given;
                return shell::ContentSheet{new QLabel("Search"), QSize(640, 420)};
            };
        },
        {{"QUORVANE_OPEN_SEARCH", "deploy"}}));
    ContentView& content = *window.content;
    shell::WindowState& state = content.window();
    // The launch asked for the search with a query.
    ASSERT_EQ(built, 1);
    ASSERT_TRUE(search.has_value());
    EXPECT_EQ(search->initialQuery, "deploy");
    EXPECT_EQ(search->highlightedRow, 0);
    EXPECT_EQ(search->model, window.model.get());
    EXPECT_EQ(search->catalog, &window.nav.catalog());

    std::vector<std::pair<QString, std::any>> posts;
    for (const char* name : {"quorvane.vault.openItem", "quorvane.projects.openProject"}) {
        // Subscribing for std::any takes whatever object is posted, with its type kept, so the
        // casts below also check which type each notification carries.
        window.bus.subscribe<std::any>(&content, QString::fromLatin1(name),
                                       [&posts, name](const std::any& object) {
                                           posts.emplace_back(QString::fromLatin1(name), object);
                                       });
    }
    state.setShowCompactSidebar(true);
    search->onOpenVaultItem(fixedID(7));
    EXPECT_EQ(state.mode(), AppMode::vault);
    EXPECT_FALSE(state.showCompactSidebar());
    // The item is both selected in the model and posted on the bus.
    EXPECT_EQ(window.model->selectedVaultItemID(), fixedID(7));
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].first, QStringLiteral("quorvane.vault.openItem"));
    // The vault's notification carries a UUID and the projects' one below a string; any_cast
    // throws if the type is another.
    EXPECT_EQ(std::any_cast<UUID>(posts[0].second), fixedID(7));
    search->onClose();
    EXPECT_FALSE(state.showGlobalSearch());
    EXPECT_FALSE(content.sheets().isPresenting());

    // The sheet is closed by now, but the inputs kept from it still work, because they act on the
    // window and not on the sheet.
    search->onOpenProject("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(state.mode(), AppMode::projects);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].first, QStringLiteral("quorvane.projects.openProject"));
    EXPECT_EQ(std::any_cast<std::string>(posts[1].second), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");

    const CatalogProvider provider = someProvider();
    search->onOpenProvider(provider);
    EXPECT_EQ(state.mode(), AppMode::services);
    ASSERT_TRUE(window.nav.detail().has_value());
    EXPECT_EQ(window.nav.detail()->id, provider.id);

    // The menu command opens it again.
    window.bus.post(QStringLiteral("quorvane.openGlobalSearch"));
    EXPECT_TRUE(state.showGlobalSearch());
    EXPECT_EQ(content.shownSheet(), Sheet::search);
    // Opening the search again builds a new sheet rather than showing the earlier one.
    EXPECT_EQ(built, 2);
}

TEST(ContentView, ThePairingCeremonyIsAskedForOnceAtLaunchAndRaisedOnceAtATime) {
    int asked = 0;
    bool offer = false;
    int sheets = 0;
    Content window(Content::adjusted([&](shell::ContentInputs& inputs) {
        inputs.raisePairingCeremony = [&]() -> std::shared_ptr<QObject> {
            ++asked;
            // A null answer means there is no ceremony to raise, and then no sheet is shown
            // either.
            return offer ? std::make_shared<QObject>() : nullptr;
        };
        inputs.makePairingCeremony = [&](QObject&, std::function<void()> onClose) {
            ++sheets;
            auto* close = new QPushButton(QStringLiteral("Close"));
            // The sheet closes itself only through the `onClose` it was given, here tied to its
            // one button.
            QObject::connect(close, &QPushButton::clicked, close, onClose);
            return shell::ContentSheet{close, QSize(400, 300)};
        };
    }));
    ContentView& content = *window.content;
    // The launch asked once and got null, since `offer` was still false.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(content.pairingCeremony(), nullptr);

    offer = true;
    window.bus.post(QStringLiteral("quorvane.remote.startPairing"));
    EXPECT_EQ(asked, 2);
    ASSERT_NE(content.pairingCeremony(), nullptr);
    EXPECT_EQ(content.shownSheet(), Sheet::pairing);
    window.bus.post(QStringLiteral("quorvane.remote.startPairing"));
    // A ceremony is already up, so the second post neither asks for another nor builds a second
    // sheet.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(sheets, 1);

    apptest::click(window.button(QStringLiteral("Close")));
    // Closing the sheet lets go of the ceremony as well, and it is that ceremony which had kept
    // the second request from asking.
    EXPECT_EQ(content.pairingCeremony(), nullptr);
    EXPECT_FALSE(content.sheets().isPresenting());
}

TEST(ContentView, FirstShowSetsTheActivePageAndTheReviewStateOnceLoaded) {
    for (const bool loadedFirst : {true, false}) {
        int reviews = 0;
        Content window(Content::adjusted(
            [&](shell::ContentInputs& inputs) {
                // The stored mode and page disagree on purpose: the page checked below is the
                // vault, so the mode decides. Both are set before the content is made, since it
                // reads them as it starts.
                inputs.defaults->set("quorvane.mode", "Vault");
                inputs.defaults->set("quorvane.page", "agents");
                inputs.sidebarReview = [&] {
                    // Counts how often the content asks for the review state. With the document
                    // loaded first it is 1 as soon as the window shows; otherwise it is 0 until
                    // the refresh below and then 1.
                    ++reviews;
                    return std::optional<SidebarReviewFixture>(SidebarReviewFixture::vaultSuccess);
                };
            },
            {}, loadedFirst));
        EXPECT_EQ(window.model->activePage(), ShellPage::vault) << loadedFirst;
        EXPECT_EQ(reviews, loadedFirst ? 1 : 0) << loadedFirst;
        bool done = false;
        window.model->refresh([&] { done = true; });
        ASSERT_TRUE(apptest::waitUntil([&] { return done; }));
        // Gives a second setup time to happen. In the first round the refresh above is already a
        // reload, so the count has to stay at 1.
        QCoreApplication::processEvents();
        // Once, when the model first has its document; later reloads set nothing up.
        EXPECT_EQ(reviews, 1) << loadedFirst;
    }
}

}  // namespace content_view_tests
}  // namespace quorvane
