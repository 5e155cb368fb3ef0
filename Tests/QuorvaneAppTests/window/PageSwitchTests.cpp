#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/kit/HeightRow.hpp"
#include "QuorvaneWindow/kit/V1SpotlightPager.hpp"
#include "QuorvaneWindow/pages/vault/V1VaultDashboard.hpp"
#include "QuorvaneWindow/shell/ContentView.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneWindow/window/MainWindow.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/PageSwitching.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace page_switch_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;

namespace switching = testing::page_switching;

// The desktop session's real window over the workspace document, its motion reduced so that
// a page at rest draws nothing more.
struct SwitchedWindow {
    SwitchedWindow() {
        offscreenApplication();
        desktop::ReduceMotion::pin(true);
        testing::FixtureWriter::write(testing::FixtureWriter::Scenario::workspace,
                                      home.path() / "metadata",
                                      platform::parseISO8601("2026-12-01T12:00:00Z").value());
        session = std::make_unique<DesktopSession>(switching::sessionOptions(home.path()));
        session->open();
    }
    ~SwitchedWindow() {
        session.reset();
        desktop::ReduceMotion::pin(std::nullopt);
    }

    MainWindow& window() const { return *session->window(); }
    ShellPage page() const { return session->window()->content()->window().page(); }

    // The window's surface as last drawn.
    QImage frame() const {
        return window().screen()->grabWindow(window().winId()).toImage();
    }
    // Serves one turn of the loop: what a click asks for, and the frame that shows it.
    void serveTurn() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Serves the window until a turn of the loop paints nothing.
    void serveToRest() {
        switching::serveToRest([] {}, 50);
    }

    testing::TemporaryDirectory home;
    std::unique_ptr<DesktopSession> session;
};

// The widgets each of the vault dashboard's rows holds, the retired ones too until they are
// deleted.
std::map<std::string, std::vector<QPointer<QWidget>>> dashboardRows(MainWindow& window) {
    std::map<std::string, std::vector<QPointer<QWidget>>> rows;
    for (auto* dashboard : window.findChildren<pages::V1VaultDashboard*>()) {
        for (kit::HeightRow* row : dashboard->findChildren<kit::HeightRow*>()) {
            if (!row->objectName().startsWith(QStringLiteral("row-"))) {
                continue;
            }
            for (QWidget* content : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                rows[row->objectName().toStdString()].emplace_back(content);
            }
        }
    }
    return rows;
}

struct Layout {
    ShellPresentation presentation;
    std::vector<ShellPage> route;
};

// Every page of both layouts, each entered from another.
const std::vector<Layout>& switchRoutes() {
    static const std::vector<Layout> layouts = {
        {ShellPresentation::a,
         {ShellPage::vault, ShellPage::projects, ShellPage::services, ShellPage::vault,
          ShellPage::services, ShellPage::projects, ShellPage::vault}},
        {ShellPresentation::b,
         {ShellPage::home, ShellPage::vault, ShellPage::projects, ShellPage::agents,
          ShellPage::services, ShellPage::home, ShellPage::agents, ShellPage::vault,
          ShellPage::services}},
    };
    return layouts;
}

// Clicks the sidebar's own switch to every page of both layouts in the order switchRoutes
// gives, the window at rest before each click, and hands `clicked` the step's name, its
// place in the route and its page right after the click.
void clickThroughEveryPage(
    SwitchedWindow& fixture,
    const std::function<void(const std::string& name, std::size_t step, ShellPage target)>&
        clicked) {
    for (const Layout& layout : switchRoutes()) {
        fixture.session->defaults().set(ShellDefaults::presentationKey,
                                        std::string(rawValue(layout.presentation)));
        fixture.serveToRest();
        for (std::size_t step = 0; step < layout.route.size(); ++step) {
            const ShellPage target = layout.route[step];
            const std::string name = std::string(rawValue(layout.presentation)) + " step " +
                                     std::to_string(step) + " to " +
                                     std::string(rawValue(target));
            QAbstractButton* button =
                switching::sidebarSwitch(*fixture.session, layout.presentation, target);
            ASSERT_NE(button, nullptr) << name;
            switching::click(*button);
            clicked(name, step, target);
            fixture.serveToRest();
        }
    }
}

// The frame a click on the sidebar's switch draws is the finished page and sidebar: what
// the window draws in the turn after the click is what it draws at rest, for every page in
// both layouts, entered from another page. The vault dashboard is built once for the width
// it opens at, its rows kept as the window settles.
TEST(PageSwitch, TheFrameAfterAClickIsTheFinishedPageAndSidebar) {
    SwitchedWindow fixture;
    ASSERT_TRUE(serveUntil([&] { return fixture.session->model()->hasLoaded(); }));
    clickThroughEveryPage(fixture, [&](const std::string& name, std::size_t step,
                                       ShellPage target) {
        ASSERT_EQ(fixture.page(), target) << name;
        const auto built = dashboardRows(fixture.window());
        fixture.serveTurn();
        const QImage first = fixture.frame();
        fixture.serveToRest();
        const QImage settled = fixture.frame();
        EXPECT_TRUE(first == settled) << name;
        if (target != ShellPage::vault || step == 0) {
            return;
        }
        ASSERT_FALSE(built.empty()) << name;
        for (const auto& [row, contents] : built) {
            ASSERT_EQ(contents.size(), 1u) << name << ": " << row << " was built again";
            EXPECT_FALSE(contents.front().isNull())
                << name << ": " << row << " was built again as the window settled";
        }
    });
}

// A switch is drawn whole in the turn after the click: the turn after that draws nothing.
// The widgets the switch retired go then, and the place each held was drawn already.
TEST(PageSwitch, NoTurnAfterTheClicksFrameDrawsAgain) {
    SwitchedWindow fixture;
    ASSERT_TRUE(serveUntil([&] { return fixture.session->model()->hasLoaded(); }));
    testing::PaintCount paints;
    QCoreApplication::instance()->installEventFilter(&paints);
    clickThroughEveryPage(fixture, [&](const std::string& name, std::size_t, ShellPage) {
        paints.paints = 0;
        fixture.serveTurn();
        EXPECT_GT(paints.paints, 0) << name;
        paints.paints = 0;
        fixture.serveTurn();
        EXPECT_EQ(paints.paints, 0) << name;
    });
    QCoreApplication::instance()->removeEventFilter(&paints);
}

// The services page's spotlight cards are built once, for the width they are drawn at: the
// cards of the frame after the click are the cards at rest, and of the form that width asks
// for, never the compact cards of a page not yet laid out.
TEST(PageSwitch, TheServicesSpotlightIsBuiltOnceForItsWidth) {
    SwitchedWindow fixture;
    ASSERT_TRUE(serveUntil([&] { return fixture.session->model()->hasLoaded(); }));
    for (const Layout& layout : switchRoutes()) {
        fixture.session->defaults().set(ShellDefaults::presentationKey,
                                        std::string(rawValue(layout.presentation)));
        fixture.serveToRest();
        for (const ShellPage target : {ShellPage::vault, ShellPage::services}) {
            QAbstractButton* button =
                switching::sidebarSwitch(*fixture.session, layout.presentation, target);
            ASSERT_NE(button, nullptr);
            switching::click(*button);
            fixture.serveTurn();
        }
        const std::string name(rawValue(layout.presentation));
        std::vector<kit::V1SpotlightPager*> pagers;
        for (auto* pager : fixture.window().findChildren<kit::V1SpotlightPager*>(
                 QStringLiteral("services-spotlight"))) {
            if (pager->isVisible()) {
                pagers.push_back(pager);
            }
        }
        ASSERT_EQ(pagers.size(), 1u) << name;
        const bool compact =
            ServicesLandingContent::isCompactSpotlight(pagers.front()->cardWidth());
        std::vector<QPointer<QWidget>> first;
        for (QWidget* card : pagers.front()->cards()) {
            EXPECT_EQ(card->objectName().startsWith(QStringLiteral("compact-spotlight-")), compact)
                << name;
            first.emplace_back(card);
        }
        ASSERT_FALSE(first.empty()) << name;
        fixture.serveToRest();
        for (const QPointer<QWidget>& card : first) {
            EXPECT_FALSE(card.isNull()) << name << ": a card was built again as the page settled";
        }
    }
}

}  // namespace page_switch_tests
}  // namespace quorvane
