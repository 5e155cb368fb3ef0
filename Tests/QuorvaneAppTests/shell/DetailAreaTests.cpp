/*
 * Checks how the detail area picks, builds, updates and replaces the page it shows. Most tests
 * write a mode, page and presentation into the defaults, put an area on screen over the window's
 * state, navigation and bus, then drive it through one of these and read the shown page's object
 * name. A page slot can be filled with a factory, which builds the widget and may return an update
 * function for later context changes; an empty slot shows a bare page named after itself. Replaced
 * pages are deleted later by the event loop, so tests that look at their end send that event
 * themselves.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/shell/DetailArea.hpp"
#include "QuorvaneAppTests/shell/WindowFixture.hpp"
#include "Support/ResizeLog.hpp"

namespace quorvane {
namespace detail_area_tests {

using platform::BundleSettings;
using shell::DetailArea;
using shell::DetailContext;
using shell::DetailPageView;
using windowtest::Window;

// A window with its detail area on screen, the stored texts written first.
struct Detail {
    Window window;
    // Holds references into `window`, so it is declared after it and destroyed before it.
    std::unique_ptr<DetailArea> area;

    // Presentation "a" goes by the mode, so the default detail shows the projects page although
    // the stored page is "home".
    explicit Detail(const char* mode = "Projects", const char* page = "home",
                    const char* presentation = "a")
        : window({}, BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}}),
                 [&](desktop::Defaults& defaults) {
                     defaults.set("quorvane.mode", mode);
                     defaults.set("quorvane.page", page);
                     defaults.set("quorvane.presentation", presentation);
                 }) {
        area = std::make_unique<DetailArea>(*window.state, *window.model, window.nav, window.bus);
        area->resize(1200, 800);
        area->show();
    }
    // Bare pages are named "detail-page-" and the page; a page from a factory has whatever name
    // the factory gave it.
    QString shownName() const { return area->pageWidget()->objectName(); }
    // Looked up anew on each call, because a switch replaces the page and its header with it. Null
    // when the page has no such header.
    kit::V1CommandHeader* header() const {
        return area->pageWidget()->findChild<kit::V1CommandHeader*>();
    }
};

TEST(DetailArea, ShowsThePageThePresentationPageAndModeChoose) {
    struct Case {
        const char* mode;
        const char* page;
        const char* presentation;
        const char* shown;
    };
    // Under "a" the mode decides and the stored page is passed over: Services with "agents" shows
    // services. Under "b" the page decides: Services with "agents" shows agents.
    const std::vector<Case> cases = {
        {"Services", "agents", "a", "detail-page-services"},
        {"Vault", "home", "a", "detail-page-vault"},
        {"Services", "home", "b", "detail-page-home"},
        {"Services", "agents", "b", "detail-page-agents"},
        {"Projects", "projects", "b", "detail-page-projects"},
    };
    for (const auto& c : cases) {
        Detail detail(c.mode, c.page, c.presentation);
        EXPECT_EQ(detail.shownName(), c.shown) << c.mode << " " << c.page << " " << c.presentation;
    }
}

TEST(DetailArea, ASwitchBuildsThePageAnewAndOtherChangesKeepIt) {
    Detail detail("Services", "home", "b");
    std::vector<DetailPage> built;
    // Connected after the first page was built, so `built` starts with the first switch and holds
    // no entry for the page shown at the start.
    QObject::connect(detail.area.get(), &DetailArea::pageBuilt,
                     [&](DetailPage page) { built.push_back(page); });
    QPointer<QWidget> home = detail.area->pageWidget();

    // None of these three changes chooses another page, so the very same widget has to stay.
    detail.window.state->setShowCompactSidebar(true);
    detail.window.state->setSidebarQuery("git");
    detail.area->setShellSize({1000, 700});
    EXPECT_EQ(detail.area->pageWidget(), home.data());

    detail.window.state->selectPage(ShellPage::services);
    EXPECT_EQ(detail.shownName(), "detail-page-services");
    detail.window.state->select(AppMode::vault);
    EXPECT_EQ(detail.shownName(), "detail-page-vault");
    detail.window.state->selectPage(ShellPage::home);
    EXPECT_EQ(detail.shownName(), "detail-page-home");
    // The first home page is still waiting for its deletion here, so its address cannot have been
    // reused and a different pointer does mean a new widget.
    EXPECT_NE(detail.area->pageWidget(), home.data());
    EXPECT_EQ(built,
              (std::vector<DetailPage>{DetailPage::services, DetailPage::vault, DetailPage::home}));
    // The page that left goes once control returns to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The `QPointer` turns null by itself when the widget is destroyed.
    EXPECT_TRUE(home.isNull());
}

// A page switched to is given the area's size before it shows, so it lays itself out once,
// at that size: its rows and cards are never built for a new widget's size first.
TEST(DetailArea, APageSwitchedToHasTheAreasSizeFromItsFirstLayout) {
    Detail detail("Services", "home", "b");
    testing::ResizeLog page;
    // Vault is not the page shown, so the factory only runs at the switch below.
    detail.area->setFactory(DetailPage::vault, [&](const DetailContext&) {
        auto* built = new QWidget;
        // Installed inside the factory, before the area has the widget, so the log misses no
        // resize.
        built->installEventFilter(&page);
        return DetailPageView{built, {}};
    });
    detail.window.state->select(AppMode::vault);
    // Asserted first, since `front()` on an empty list is undefined.
    ASSERT_FALSE(page.sizes.empty());
    EXPECT_EQ(page.sizes.front(), detail.area->size());
    QCoreApplication::processEvents();
    // Still one entry after pending layout work has run: no second size followed the first.
    EXPECT_EQ(page.sizes, std::vector<QSize>{detail.area->size()});
}

TEST(DetailArea, NarrowWindowsHandPagesANavigationToggleThatMirrorsTheOverlay) {
    Detail detail;
    EXPECT_EQ(detail.header()->navigationButton(), nullptr);

    // The limit lies between 859 and 860: one point below it the page is compact and has the
    // button, and at 860 the button is gone again.
    detail.area->setShellSize({859, 700});
    ASSERT_TRUE(detail.area->context().compact);
    ASSERT_NE(detail.header()->navigationButton(), nullptr);
    EXPECT_FALSE(detail.header()->navigationToggle()->isOpen);

    // The click goes through the window's state and comes back to the page: the state's flag turns
    // on, then the header's toggle reads open. The second click turns the flag off.
    QTest::mouseClick(detail.header()->navigationButton(), Qt::LeftButton);
    EXPECT_TRUE(detail.window.state->showCompactSidebar());
    EXPECT_TRUE(detail.header()->navigationToggle()->isOpen);
    QTest::mouseClick(detail.header()->navigationButton(), Qt::LeftButton);
    EXPECT_FALSE(detail.window.state->showCompactSidebar());

    detail.area->setShellSize({860, 700});
    EXPECT_FALSE(detail.area->context().compact);
    EXPECT_EQ(detail.header()->navigationButton(), nullptr);
}

TEST(DetailArea, FollowsModeCommandsToEachModesLandingAndIgnoresPostsOfAnotherType) {
    Detail detail("Vault", "vault");
    // A text that names a mode is not an `AppMode`, and the second post carries no object; both
    // must leave the vault page where it is.
    detail.window.bus.post(shell::selectModeNotification, std::string("Projects"));
    detail.window.bus.post(shell::selectModeNotification);
    EXPECT_EQ(detail.shownName(), "detail-page-vault");

    detail.window.bus.post(shell::selectModeNotification, AppMode::projects);
    EXPECT_EQ(detail.shownName(), "detail-page-projects");
    EXPECT_EQ(detail.window.onDisk("quorvane.mode"), "Projects");
    EXPECT_EQ(detail.window.onDisk("quorvane.page"), "projects");

    // A mode command opens the mode's landing, never the provider's page Services showed
    // last.
    detail.window.state->select(AppMode::services);
    detail.window.nav.setDetail(detail.window.nav.catalog().providers.front());
    ASSERT_TRUE(detail.window.nav.detail());
    // Leaves Services first, so that the next command really switches modes and has to drop the
    // provider kept in `nav`.
    detail.window.bus.post(shell::selectModeNotification, AppMode::projects);
    detail.window.bus.post(shell::selectModeNotification, AppMode::services);
    EXPECT_EQ(detail.shownName(), "detail-page-services");
    EXPECT_FALSE(detail.window.nav.detail());
    // Sets the mode to projects before hiding, so a services command that was still heard would
    // show in the last check.
    detail.window.bus.post(shell::selectModeNotification, AppMode::projects);

    // Hidden, the area hears nothing.
    detail.area->hide();
    detail.window.bus.post(shell::selectModeNotification, AppMode::services);
    EXPECT_EQ(detail.window.state->mode(), AppMode::projects);
}

TEST(DetailArea, ConnectProviderOpensTheServicesPageOnThatProviderWithItsPanel) {
    Detail detail("Vault", "vault");
    detail.window.state->setShowCompactSidebar(true);
    // The provider's id as a text is ignored too; only a `CatalogProvider` opens the page and the
    // panel.
    detail.window.bus.post(shell::connectProviderNotification, std::string("github"));
    EXPECT_EQ(detail.shownName(), "detail-page-vault");
    EXPECT_FALSE(detail.window.nav.connectPanel());

    const CatalogProvider provider = detail.window.nav.catalog().providers.front();
    detail.window.bus.post(shell::connectProviderNotification, provider);
    EXPECT_EQ(detail.shownName(), "detail-page-services");
    EXPECT_EQ(detail.window.state->mode(), AppMode::services);
    // It was opened at the start of the test, so the accepted command must have closed it.
    EXPECT_FALSE(detail.window.state->showCompactSidebar());
    ASSERT_TRUE(detail.window.nav.detail());
    EXPECT_EQ(detail.window.nav.detail()->id, provider.id);
    ASSERT_TRUE(detail.window.nav.connectPanel());
    EXPECT_EQ(detail.window.nav.connectPanel()->provider.id, provider.id);
    EXPECT_EQ(detail.window.nav.connectPanel()->purpose, ConnectPanelPurpose::connect());
    EXPECT_EQ(detail.window.nav.panelReturnFocus(), std::nullopt);
}

TEST(DetailArea, SettingsOpenAtTheSectionTheyHoldUnlessAPageNamesOne) {
    Detail detail;
    // Opening and closing once leaves security as the section held, a value the later steps can be
    // told apart by.
    detail.window.state->openSettings(SettingsSection::security);
    detail.window.state->closeSettings();

    // The posted text does not choose the section: settings open, still at security.
    detail.window.bus.post(shell::openSettingsNotification, std::string("profile"));
    EXPECT_TRUE(detail.window.state->showSettings());
    EXPECT_EQ(detail.window.state->settingsSection(), SettingsSection::security);
    detail.window.state->closeSettings();

    detail.area->context().openAccount();
    EXPECT_TRUE(detail.window.state->showSettings());
    EXPECT_EQ(detail.window.state->settingsSection(), SettingsSection::security);
    detail.window.state->closeSettings();

    // The one call here that names a section through the page's context, and so the one that moves
    // it from security to devices.
    detail.area->context().openSettings(SettingsSection::devices);
    EXPECT_EQ(detail.window.state->settingsSection(), SettingsSection::devices);
    detail.area->context().openActivity();
    EXPECT_TRUE(detail.window.state->showActivity());
}

TEST(DetailArea, SlotsBuildTheirPageWithTheWindowsModelsAndCallbacks) {
    Detail detail("Services", "home", "b");
    // Keeps copies of the contexts, so the callbacks a page was given can be called later from the
    // test.
    std::vector<DetailContext> seen;
    int updates = 0;
    // Home is the page shown, so filling its slot replaces the bare page at once, as the name
    // checked below shows.
    detail.area->setFactory(DetailPage::home, [&](const DetailContext& context) {
        seen.push_back(context);
        auto* page = new QLabel(QStringLiteral("home"));
        page->setObjectName(QStringLiteral("built-home"));
        // The second member is the page's update function; the area calls it when the context
        // changes instead of building again.
        return DetailPageView{page, [&](const DetailContext&) { ++updates; }};
    });
    ASSERT_EQ(detail.shownName(), "built-home");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].model, detail.window.model.get());
    EXPECT_EQ(seen[0].nav, &detail.window.nav);
    detail.area->setShellSize({700, 600});
    // 700 is below the compact limit, so the context changed: one update, and the factory still
    // ran only once.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(seen.size(), 1u);

    // A link on the home page opens the vault at its landing: the stacked sidebar moves to
    // the vault page, and the slot left empty shows its bare page.
    detail.window.state->setSidebarQuery("octo");
    // Uses the context from the first build, made before the area became narrow; its callback must
    // still work.
    seen[0].openPage(ShellPage::vault);
    EXPECT_EQ(detail.shownName(), "detail-page-vault");
    EXPECT_EQ(detail.window.state->sidebarQuery(), "");
    EXPECT_EQ(detail.window.onDisk("quorvane.page"), "vault");
    // The new page is built at the narrow size set above, so it has the navigation button from the
    // start.
    EXPECT_TRUE(detail.header()->navigationButton());
}

TEST(DetailArea, SlotsFilledAtConstructionBuildTheFirstPageOnceAndNoBarePageBeforeIt) {
    // Uses a bare `Window` because `Detail` builds its area without the callback that fills the
    // slots.
    Window window({}, BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}}),
                  [](desktop::Defaults& defaults) {
                      defaults.set("quorvane.mode", "Services");
                      defaults.set("quorvane.page", "home");
                      defaults.set("quorvane.presentation", "b");
                  });
    // Both counters are declared before the area, whose factories hold references to them.
    int homeBuilds = 0;
    int vaultBuilds = 0;
    DetailArea area(*window.state, *window.model, window.nav, window.bus, nullptr,
                    [&](DetailArea& filled) {
                        filled.setFactory(DetailPage::home, [&](const DetailContext&) {
                            ++homeBuilds;
                            auto* page = new QLabel(QStringLiteral("home"));
                            page->setObjectName(QStringLiteral("built-home"));
                            return DetailPageView{page, {}};
                        });
                        filled.setFactory(DetailPage::vault, [&](const DetailContext&) {
                            ++vaultBuilds;
                            return DetailPageView{new QLabel(QStringLiteral("vault")), {}};
                        });
                    });
    EXPECT_EQ(area.pageWidget()->objectName(), "built-home");
    EXPECT_EQ(homeBuilds, 1);
    // Filling a slot whose page is not shown builds nothing.
    EXPECT_EQ(vaultBuilds, 0);
    // A bare page built first would still be a child here, waiting for its deletion.
    EXPECT_TRUE(area.findChildren<kit::V1CommandHeader*>().isEmpty());

    // A slot set later for the page shown still builds it at once.
    area.setFactory(DetailPage::home, [&](const DetailContext&) {
        ++homeBuilds;
        auto* page = new QLabel(QStringLiteral("home again"));
        page->setObjectName(QStringLiteral("rebuilt-home"));
        return DetailPageView{page, {}};
    });
    // The new name and a count of 2 show that the later factory replaced the first one and ran
    // exactly once.
    EXPECT_EQ(area.pageWidget()->objectName(), "rebuilt-home");
    EXPECT_EQ(homeBuilds, 2);
}

}  // namespace detail_area_tests
}  // namespace quorvane
