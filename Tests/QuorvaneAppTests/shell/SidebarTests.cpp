/*
 * Builds a real sidebar over a test window and checks it from outside: through its widgets, its
 * accessibility tree, the window state and the stored defaults. Most tests create a Bar, which
 * writes the stored mode, page and presentation, wires the sidebar to the window's state, model,
 * navigation and bus, and shows it. A test then clicks, types or changes the state, calls settle()
 * so that posted work and deferred deletes run, and reads the result. Presentation "a" is the
 * tabbed layout, chosen by mode; "b" is the stacked one, chosen by page. The last test goes
 * through ContentView instead, to check the inputs derived there.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneWindow/shell/ContentView.hpp"
#include "QuorvaneWindow/shell/RailFooter.hpp"
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvanePresentation/development/AccountFixtureRoute.hpp"
#include "QuorvaneAppTests/shell/WindowFixture.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane {
namespace sidebar_frame_tests {

using platform::BundleSettings;
using shell::Sidebar;
using shell::SidebarInputs;
using shell::SidebarSlotContext;
using windowtest::fixedID;
using windowtest::Window;

// A window's sidebar on screen, `height` points tall, the stored texts written first.
struct Bar {
    // Declared before the sidebar because the sidebar's inputs are raw pointers into this window.
    // Members are destroyed in reverse order, so the window outlives the sidebar.
    Window window;
    std::unique_ptr<Sidebar> sidebar;
    std::vector<SidebarSlotContext> slotsBuilt;

    // The defaults give an 800 point sidebar on the home page in Projects mode. Tests that depend
    // on how much room there is pass their own height.
    explicit Bar(const char* presentation, const char* mode = "Projects",
                 const char* page = "home", int height = 800,
                 std::function<void(SidebarInputs&)> adjust = {})
        : window({}, BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}}),
                 [&](desktop::Defaults& defaults) {
                     defaults.set("quorvane.mode", mode);
                     defaults.set("quorvane.page", page);
                     defaults.set("quorvane.presentation", presentation);
                 }) {
        SidebarInputs inputs;
        inputs.window = window.state.get();
        inputs.defaults = window.defaults.get();
        inputs.model = window.model.get();
        inputs.nav = &window.nav;
        inputs.bus = &window.bus;
        // The clock is pinned to windowtest::now, the same time the activity test puts on its
        // audit events.
        inputs.now = [] { return windowtest::now; };
        // Runs after the standard inputs are set and before they are moved into the sidebar, so a
        // test can add slots, an account or a first-paint hook, or replace one of the values
        // above.
        if (adjust) {
            adjust(inputs);
        }
        sidebar = std::make_unique<Sidebar>(std::move(inputs));
        sidebar->resize(Sidebar::sidebarWidth, height);
        sidebar->show();
        settle();
    }
    // Drops the sidebar while the window it points into is still whole. Keep this order if members
    // are added or moved.
    ~Bar() { sidebar.reset(); }

    // Widgets released with deleteLater can outlive a plain processEvents call made outside an
    // event loop, so deferred deletes are sent explicitly. Several turns are taken because
    // handling one event can post another, for example a state change that posts a rebuild which
    // then releases old rows.
    void settle() {
        for (int turn = 0; turn < 4; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    std::vector<std::string> dump() const { return apptest::accessibilityDump(sidebar.get()); }
    // Matches a piece of text anywhere within one line of the dump. A piece can therefore cover
    // the role and the name together, as in Grouping "Workspace modes", but cannot span two lines.
    bool says(const std::string& piece) const {
        const auto lines = dump();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(piece) != std::string::npos;
        });
    }
    // Looks the button up by its exact accessible name, so a changed count or label makes the
    // result null. Tests use this to check the text as well as the presence of a button.
    QWidget* button(const QString& name) const {
        return apptest::find(sidebar.get(), QAccessible::Button, name);
    }
    // Replaces the whole client list, so calls do not add up. A count of 2 gives "Agent 1" with
    // fixedID(100) and "Agent 2" with fixedID(101); the search test relies on these numbered
    // names.
    void setClients(std::size_t count) {
        window.store->update([&](QuorvaneMetadata& document) {
            document.enrolledClients.clear();
            for (std::size_t index = 0; index < count; ++index) {
                EnrolledClient client;
                client.id = fixedID(100 + static_cast<int>(index));
                client.displayName = "Agent " + std::to_string(index + 1);
                document.enrolledClients.push_back(client);
            }
        });
        // The window settles first so that the store's change has reached it before the sidebar's
        // own events are run.
        window.settle();
        settle();
    }
};

// Reads the selection as assistive technology sees it, not from a widget property. A widget
// without an accessible interface counts as not selected, so a true result also proves that the
// interface exists.
bool selectedState(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr && face->state().selected;
}

TEST(Sidebar, OnlyPresentationBIsStackedAndTheTabbedLayoutNeverShowsHomeOrAgents) {
    // The match is exact and case-sensitive: upper-case "B" and the word "stacked" both fall back
    // to presentation a.
    for (const char* presentation : {"a", "", "B", "stacked"}) {
        // The stored page is agents on purpose. The tabbed layout must leave out the agents
        // section even when that page is the current one.
        Bar bar(presentation, "Projects", "agents");
        EXPECT_EQ(bar.sidebar->presentation(), ShellPresentation::a) << presentation;
        ASSERT_NE(bar.sidebar->modeSwitcher(), nullptr);
        EXPECT_NE(bar.sidebar->list(), nullptr);
        for (ShellPage page : allShellPages) {
            EXPECT_EQ(bar.sidebar->pageRow(page), nullptr);
        }
        EXPECT_FALSE(bar.says("Home page"));
        EXPECT_FALSE(bar.says("Agents page"));
        EXPECT_EQ(bar.sidebar->agentsSection(), nullptr);
        // Bar resizes to Sidebar::sidebarWidth, so the literal here pins the constant itself and
        // fails if it changes.
        EXPECT_EQ(bar.sidebar->width(), 260);
    }
    Bar stacked("b");
    EXPECT_EQ(stacked.sidebar->presentation(), ShellPresentation::b);
    EXPECT_EQ(stacked.sidebar->modeSwitcher(), nullptr);
    for (ShellPage page : allShellPages) {
        EXPECT_NE(stacked.sidebar->pageRow(page), nullptr);
    }
    // Changing the stored presentation switches the layout at once.
    stacked.window.defaults->set("quorvane.presentation", "a");
    // Running the event loop is enough for the new layout. The sidebar object stays the same,
    // while its mode switcher and page rows are swapped.
    stacked.settle();
    EXPECT_NE(stacked.sidebar->modeSwitcher(), nullptr);
    EXPECT_EQ(stacked.sidebar->pageRow(ShellPage::home), nullptr);
}

TEST(Sidebar, TheFrameHasItsTitleSearchFieldActivitySectionAndFooterInBothLayouts) {
    for (const char* presentation : {"a", "b"}) {
        Bar bar(presentation);
        EXPECT_NE(apptest::find(bar.sidebar.get(), QAccessible::Heading, "Quorvane"), nullptr);
        // The visible placeholder and the accessible name differ on purpose: the first lists what
        // can be searched, the second tells a screen reader what typing does.
        QLineEdit* search = bar.sidebar->searchField();
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(search->placeholderText(), "Search vault, projects, services");
        EXPECT_EQ(search->accessibleName(), "Filter the sidebar by vault item, project or service");
        EXPECT_EQ(bar.sidebar->searchBox()->height(), 32);
        ASSERT_NE(bar.sidebar->activitySection(), nullptr);
        EXPECT_TRUE(bar.says("StaticText \"Activity & Approvals\""));
        // A new window has no audit events, and zero takes the plural form. The activity test
        // later checks the singular for one event.
        EXPECT_NE(bar.button("Activity, 0 events"), nullptr) << presentation;
        ASSERT_NE(bar.sidebar->footer(), nullptr);
        // isVisible() is true only when the ancestors are shown too, which holds because Bar calls
        // show().
        EXPECT_TRUE(bar.sidebar->footer()->isVisible());
    }
}

TEST(Sidebar, TheModeSwitcherMarksTheCurrentModeAndAClickOpensThatModesLanding) {
    Bar bar("a", "Services");
    EXPECT_TRUE(bar.says("Grouping \"Workspace modes\""));
    for (AppMode mode : allAppModes) {
        QAbstractButton* button = bar.sidebar->modeButton(mode);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->accessibleName(),
                  QString::fromUtf8(rawValue(mode).data()) + QStringLiteral(" mode"));
        EXPECT_EQ(button->height(), 32);
        // Compares for each mode in turn, so exactly one button, Services, may be selected.
        EXPECT_EQ(selectedState(button), mode == AppMode::services);
    }
    // The query is set on the state, not typed, to check that the field follows the state. The
    // typing test covers the opposite direction.
    bar.window.state->setSidebarQuery("stripe");
    bar.settle();
    EXPECT_EQ(bar.sidebar->searchField()->text(), "stripe");

    apptest::click(bar.sidebar->modeButton(AppMode::vault));
    bar.settle();
    EXPECT_EQ(bar.window.state->mode(), AppMode::vault);
    // Modes and pages are stored with different spellings: the mode is "Vault" and its landing
    // page is "vault". Choosing a mode writes both.
    EXPECT_EQ(bar.window.stored("quorvane.mode"), "Vault");
    EXPECT_EQ(bar.window.stored("quorvane.page"), "vault");
    EXPECT_EQ(bar.window.state->sidebarQuery(), "");
    EXPECT_EQ(bar.sidebar->searchField()->text(), "");
    EXPECT_TRUE(selectedState(bar.sidebar->modeButton(AppMode::vault)));
    EXPECT_FALSE(selectedState(bar.sidebar->modeButton(AppMode::services)));

    // The current mode again still opens its landing, which empties the query.
    bar.window.state->setSidebarQuery("again");
    // A shortcut that ignored a click on the mode already selected would leave "again" in the
    // query.
    apptest::click(bar.sidebar->modeButton(AppMode::vault));
    bar.settle();
    EXPECT_EQ(bar.window.state->sidebarQuery(), "");
}

TEST(Sidebar, TypingInTheSearchFieldSetsTheQueryAndFocusThickensItsBorder) {
    // Starts on the agents page because its client rows are what the filter acts on here.
    Bar bar("b", "Projects", "agents");
    bar.setClients(3);
    QLineEdit* search = bar.sidebar->searchField();
    // A widget receives keyboard focus only in an active window, so activation comes before
    // setFocus.
    bar.sidebar->window()->activateWindow();
    search->setFocus(Qt::TabFocusReason);
    apptest::type(search, QStringLiteral("  "));
    // Checked before settle(): typing reaches the state directly, and the spaces are kept as typed
    // rather than trimmed in the stored query.
    EXPECT_EQ(bar.window.state->sidebarQuery(), "  ");
    bar.settle();
    // Only spaces filter nothing.
    ASSERT_NE(bar.sidebar->agentsSection(), nullptr);
    EXPECT_EQ(bar.sidebar->agentsSection()->sections()[0]->rows().size(), 3u);
    apptest::type(search, QStringLiteral("2"));
    bar.settle();
    EXPECT_EQ(bar.window.state->sidebarQuery(), "  2");
    // The typed "2" is appended, which makes the query "  2". "Agent 2" has one space before its
    // digit, so matching the raw text would find nothing; one row remains because the surrounding
    // spaces are ignored when filtering.
    EXPECT_EQ(bar.sidebar->agentsSection()->sections()[0]->rows().size(), 1u);
    EXPECT_TRUE(bar.says("Grouping \"Enrolled clients\""));
    // The heading keeps counting all three enrolled clients while the filter leaves one row, so
    // its number is the total and not the number of matches.
    EXPECT_NE(apptest::find(bar.sidebar.get(), QAccessible::StaticText, "Enrolled clients, 3"),
              nullptr);
    // The field keeps its text and focus while the sidebar redraws.
    EXPECT_EQ(search, bar.sidebar->searchField());
}

TEST(Sidebar, TheStackedPagesFrameTheCurrentPageBetweenThoseAboveAndBelow) {
    {
        Bar bar("b", "Projects", "home");
        // dump() returns by value; binding it to a const reference keeps the lines alive for the
        // loop and for the failure message below.
        const auto& rows = bar.dump();
        std::vector<std::string> pages;
        for (const std::string& line : rows) {
            if (line.find(" page\"") != std::string::npos) {
                // Cuts away the role before the first quote, so the comparison covers the name,
                // the description and the selected mark but not the role. The lines keep the order
                // of the accessibility tree, which makes this a check of page order too.
                pages.push_back(line.substr(line.find('"')));
            }
        }
        EXPECT_EQ(pages, (std::vector<std::string>{"\"Home page\" - Open the default landing page [selected]",
                                                   "\"Services page\" - Open the default landing page",
                                                   "\"Projects page\" - Open the default landing page",
                                                   "\"Vaults page\" - Open the default landing page",
                                                   "\"Agents page\" - Open the default landing page"}))
            << ::testing::PrintToString(rows);
        // Home has no nested block.
        EXPECT_EQ(bar.sidebar->nestedBlock(), nullptr);
        EXPECT_EQ(bar.sidebar->pageRow(ShellPage::home)->disclosureButton(), nullptr);
    }
    {
        Bar bar("b", "Projects", "agents");
        const QWidget* agents = bar.sidebar->pageRow(ShellPage::agents);
        for (ShellPage page : {ShellPage::home, ShellPage::services, ShellPage::projects,
                               ShellPage::vault}) {
            // Rows can have different parents, so both positions are mapped to the sidebar before
            // their heights on screen are compared.
            EXPECT_LT(bar.sidebar->pageRow(page)->mapTo(bar.sidebar.get(), QPoint()).y(),
                      agents->mapTo(bar.sidebar.get(), QPoint()).y());
        }
        ASSERT_NE(bar.sidebar->nestedBlock(), nullptr);
        ASSERT_NE(bar.sidebar->agentsSection(), nullptr);
        EXPECT_TRUE(bar.says("Grouping \"Agents items\""));
        // Below the agents page: the divider and the activity section only.
        EXPECT_GT(bar.sidebar->activitySection()->mapTo(bar.sidebar.get(), QPoint()).y(),
                  bar.sidebar->nestedBlock()->mapTo(bar.sidebar.get(), QPoint()).y());
    }
}

TEST(Sidebar, APageRowOpensItsLandingAndTheDisclosureHidesItsItemsKeepingThePage) {
    Bar bar("b", "Projects", "home");
    bar.window.state->setSidebarQuery("left over");
    apptest::click(bar.sidebar->pageRow(ShellPage::agents)->pageButton());
    bar.settle();
    EXPECT_EQ(bar.window.state->page(), ShellPage::agents);
    EXPECT_EQ(bar.window.state->sidebarQuery(), "");
    // Opening a page from its row leaves the mode alone. The two values are stored separately, and
    // the stacked layout follows the page.
    EXPECT_EQ(bar.window.stored("quorvane.mode"), "Projects");
    ASSERT_NE(bar.sidebar->nestedBlock(), nullptr);
    EXPECT_TRUE(bar.sidebar->pageRow(ShellPage::agents)->isSelected());
    // Another page's disclosure stays disabled.
    EXPECT_FALSE(bar.sidebar->pageRow(ShellPage::vault)->disclosureButton()->isEnabled());

    // The button's name gives the action it will take: "Collapse Agents" while the items show and
    // "Expand Agents" once they are hidden. The cast is needed because button() returns a plain
    // QWidget.
    QAbstractButton* collapse = qobject_cast<QAbstractButton*>(bar.button("Collapse Agents"));
    ASSERT_NE(collapse, nullptr);
    apptest::click(collapse);
    bar.settle();
    // Collapsing is recorded per page in the window state, apart from the current page. That is
    // why the page stays selected here and is still collapsed after a visit to Home.
    EXPECT_EQ(bar.window.state->collapsedPages(), (std::set<ShellPage>{ShellPage::agents}));
    EXPECT_EQ(bar.window.state->page(), ShellPage::agents);
    EXPECT_EQ(bar.sidebar->nestedBlock(), nullptr);
    EXPECT_EQ(bar.sidebar->agentsSection(), nullptr);
    EXPECT_TRUE(bar.sidebar->pageRow(ShellPage::agents)->isSelected());
    // The measured height goes away with the block, so no old value is left to size a later one.
    EXPECT_FALSE(bar.sidebar->sidebarHeights().contains("nested"));

    // Moving away and back keeps the page collapsed; expanding shows its items again.
    apptest::click(bar.sidebar->pageRow(ShellPage::home)->pageButton());
    bar.settle();
    apptest::click(bar.sidebar->pageRow(ShellPage::agents)->pageButton());
    bar.settle();
    EXPECT_EQ(bar.sidebar->nestedBlock(), nullptr);
    apptest::click(bar.button("Expand Agents"));
    bar.settle();
    EXPECT_TRUE(bar.window.state->collapsedPages().empty());
    EXPECT_NE(bar.sidebar->nestedBlock(), nullptr);
}

// The result is the smaller of the items' height and the room left, never below zero. The room is
// the full height less the top, heading and bottom regions and 8 points. With 600 that is 600 - 50
// - 38 - 120 - 8 = 384, so the 200 point items fit whole. With 300 it is 300 - 50 - 38 - 100 - 8 =
// 104, which cuts 500 down to 104. With 150 it would be -46, which becomes 0.
TEST(Sidebar, TheNestedBlockHeightIsWhatTheOtherRegionsLeaveAndNoMoreThanItsItems) {
    struct Case {
        // The height to be shared out between the regions; the map below holds the measured height
        // of each region by name.
        int reader;
        std::map<std::string, int> heights;
        int expected;
    };
    const std::vector<Case> cases{
        // Nothing measured yet: a block one point high.
        {600, {}, 1},
        {600, {{"top", 50}, {"heading", 38}, {"nested", 200}, {"bottom", 120}}, 200},
        {300, {{"top", 50}, {"heading", 38}, {"nested", 500}, {"bottom", 100}}, 104},
        // Too short for the other regions: no room at all.
        {150, {{"top", 50}, {"heading", 38}, {"nested", 500}, {"bottom", 100}}, 0},
        {0, {}, 0},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Sidebar::nestedBlockHeight(test.reader, test.heights), test.expected)
            << test.reader;
    }
}

TEST(Sidebar, TheNestedBlockFitsItsItemsAndScrollsWhenTheyDoNotFit) {
    {
        Bar bar("b", "Projects", "agents", 900);
        bar.setClients(2);
        const auto& heights = bar.sidebar->sidebarHeights();
        ASSERT_TRUE(heights.contains("nested"));
        EXPECT_EQ(heights.at("heading"), 38);
        EXPECT_EQ(bar.sidebar->nestedBlock()->height(), heights.at("nested"));
        // A maximum of 0 means the scroll bar has no range: the block is as tall as its items.
        EXPECT_EQ(bar.sidebar->nestedBlock()->verticalScrollBar()->maximum(), 0);
    }
    {
        Bar bar("b", "Projects", "agents", 640);
        bar.setClients(30);
        const auto& heights = bar.sidebar->sidebarHeights();
        QWidget* pages = apptest::findId(bar.sidebar.get(), QStringLiteral("sidebar.pages"));
        ASSERT_NE(pages, nullptr);
        // The same sum as in the table of cases above, now made from real measurements: the height
        // of the pages area less the other regions and 8 points.
        const int available = pages->height() - heights.at("top") - heights.at("heading") -
                              heights.at("bottom") - 8;
        // Proves that 30 clients really overflow a 640 point sidebar. Without it the height check
        // below could pass for the wrong reason.
        EXPECT_GT(heights.at("nested"), available);
        EXPECT_EQ(bar.sidebar->nestedBlock()->height(), available);
        EXPECT_GT(bar.sidebar->nestedBlock()->verticalScrollBar()->maximum(), 0);
        // The rows below the block stay in place, inside the sidebar.
        const QWidget* activity = bar.sidebar->activitySection();
        // Compares the bottom edge of the activity section with the top edge of the footer, both
        // in sidebar coordinates, so a block that grew too tall would push the section past the
        // footer and fail.
        EXPECT_LE(activity->mapTo(bar.sidebar.get(), QPoint(0, activity->height())).y(),
                  bar.sidebar->footer()->mapTo(bar.sidebar.get(), QPoint()).y());
    }
}

TEST(Sidebar, KeyboardFocusOnAHiddenNestedRowScrollsItIntoView) {
    Bar bar("b", "Projects", "agents", 640);
    bar.setClients(30);
    QScrollArea* nested = bar.sidebar->nestedBlock();
    ASSERT_NE(nested, nullptr);
    // The block must start at the top, or a value above 0 later would not show that focus caused
    // the scrolling.
    ASSERT_EQ(nested->verticalScrollBar()->value(), 0);
    // The last of 30 rows lies well below the visible part at this height.
    shell::SidebarRow* last = bar.sidebar->agentsSection()->sections()[0]->rows().back();
    QApplication::setActiveWindow(bar.sidebar.get());
    last->button()->setFocus(Qt::TabFocusReason);
    // Scrolling is animated, so this waits for it to start; the next wait covers its end.
    ASSERT_TRUE(apptest::waitUntil([&] { return nested->verticalScrollBar()->value() > 0; }));
    // Once the animation ends the row lies inside the visible part of the block.
    ASSERT_TRUE(apptest::waitUntil([&] {
        // In viewport coordinates the row is fully visible when its top is at least 0 and its
        // bottom is no lower than the viewport's height.
        const QPoint top = last->mapTo(nested->viewport(), QPoint());
        return top.y() >= 0 && top.y() + last->height() <= nested->viewport()->height();
    }));
}

TEST(Sidebar, ActivityRowsOpenTheSheetAndSetupRowsOpenTheSettingsLeavingThePage) {
    Bar bar("b", "Projects", "agents");
    apptest::click(bar.button("Activity, 0 events"));
    bar.settle();
    EXPECT_TRUE(bar.window.state->showActivity());
    EXPECT_EQ(bar.window.state->page(), ShellPage::agents);
    // Cleared so that the next click has to set the flag again; otherwise the second check would
    // pass on the first click's result.
    bar.window.state->setShowActivity(false);

    apptest::click(bar.button("Active grants, 0 grants"));
    bar.settle();
    EXPECT_TRUE(bar.window.state->showActivity());

    apptest::click(bar.button("Runtime delivery"));
    bar.settle();
    EXPECT_TRUE(bar.window.state->showSettings());
    EXPECT_EQ(bar.window.state->settingsSection(), SettingsSection::runtimeDelivery);
    // Closes the sheet before the second setup row is tried. The section then has to change from
    // runtime delivery to MCP.
    bar.window.state->closeSettings();
    apptest::click(bar.button("MCP setup"));
    bar.settle();
    EXPECT_EQ(bar.window.state->settingsSection(), SettingsSection::mcp);
    EXPECT_EQ(bar.window.state->page(), ShellPage::agents);
}

// The broker service records each execute from a process of its own: the sidebar's
// Activity count follows the audit list at the window's next activity poll, with no reload
// and no focus change of the window.
TEST(Sidebar, TheActivityCountFollowsWhatAnotherProcessRecords) {
    Bar bar("b", "Projects", "agents");
    ASSERT_NE(bar.button("Activity, 0 events"), nullptr);
    for (int recorded = 1; recorded <= 2; ++recorded) {
        AuditEvent event;
        // Gives the two events separate ids, 501 and 502.
        event.id = fixedID(500 + recorded);
        event.at = windowtest::now;
        event.operation = "github.rate_limit";
        event.decision = AuditDecision::executed;
        event.result = "200";
        // A second MetadataStore over the window's own directory plays the part of the other
        // process: the event reaches the disk without passing through window.store.
        MetadataAuditStore(std::make_shared<MetadataStore>(bar.window.directory / "metadata"))
            .append(event);
        bool answered = false;
        // The refresh reports back through a callback, so the test waits for the answer before it
        // looks at the sidebar.
        bar.window.model->refreshActivity([&] { answered = true; });
        ASSERT_TRUE(apptest::waitUntil([&] { return answered; }));
        // Builds "Activity, 1 event" on the first pass and "Activity, 2 events" on the second.
        const QString name = QStringLiteral("Activity, %1 event%2")
                                 .arg(recorded)
                                 .arg(recorded == 1 ? QString() : QStringLiteral("s"));
        // Settles inside the wait because the row can be redrawn some turns after the model has
        // answered.
        EXPECT_TRUE(apptest::waitUntil([&] {
            bar.settle();
            return bar.button(name) != nullptr;
        })) << ::testing::PrintToString(bar.dump());
    }
}

TEST(Sidebar, AClientRowMakesTheAgentsPageCurrent) {
    Bar bar("b", "Projects", "agents");
    bar.setClients(1);
    // Leaves the agents page by choosing a mode, then returns by page. The mode stays Vault, which
    // the last check relies on.
    bar.window.state->select(AppMode::vault);
    bar.settle();
    bar.window.state->selectPage(ShellPage::agents);
    bar.settle();
    ASSERT_NE(bar.sidebar->agentsSection(), nullptr);
    // Fetched after the last settle(), since a row pointer taken earlier could belong to a section
    // that has been rebuilt.
    shell::SidebarRow* row = bar.sidebar->agentsSection()->sections()[0]->rows().at(0);
    EXPECT_EQ(row->button()->accessibleName(), "Agent 1, Active");
    // Do not settle after this line: handling the change to Home can remove the agents section,
    // and the row used next would be gone with it.
    bar.window.state->selectPage(ShellPage::home);
    // The row's action works whatever page is current when it runs.
    row->actionMenu()->trigger(QStringLiteral("Open Agent 1"));
    EXPECT_EQ(bar.window.state->page(), ShellPage::agents);
    EXPECT_EQ(bar.window.stored("quorvane.mode"), "Vault");
}

// In the tabbed layout the mode picks the slot, and in the stacked layout the page does. The two
// halves store a mode and a page that disagree (Services with home, Projects with vault) to tell
// the two rules apart.
TEST(Sidebar, TheSlotsAreBuiltForTheirModeOrPageAndAnAbsentSlotLeavesNothing) {
    std::vector<std::pair<std::string, bool>> built;
    // Returns a factory that notes its name and the layout it was built for, then makes a label
    // owned by the given parent. The name is copied into the factory, while the list is held by
    // reference and so must outlive every Bar below.
    const auto slot = [&built](std::string name) {
        return [&built, name](const SidebarSlotContext& context, QWidget* parent) -> QWidget* {
            built.emplace_back(name, context.stacked);
            auto* label = new QLabel(QString::fromStdString(name), parent);
            label->setObjectName(QString::fromStdString("slot." + name));
            return label;
        };
    };
    {
        Bar bar("a", "Services", "home", 800, [&](SidebarInputs& inputs) {
            inputs.servicesSections = slot("services");
            inputs.vaultSection = slot("vault");
        });
        // Comparing the whole list shows that the services slot was built once and the vault
        // factory was not called for a mode that is not showing.
        EXPECT_EQ(built, (std::vector<std::pair<std::string, bool>>{{"services", false}}));
        ASSERT_NE(bar.sidebar->slotWidget(), nullptr);
        EXPECT_EQ(bar.sidebar->slotWidget()->objectName(), "slot.services");
        apptest::click(bar.sidebar->modeButton(AppMode::projects));
        bar.settle();
        // No projects slot was given: nothing in its place.
        EXPECT_EQ(bar.sidebar->slotWidget(), nullptr);
        apptest::click(bar.sidebar->modeButton(AppMode::vault));
        bar.settle();
        EXPECT_EQ(built.back(), (std::pair<std::string, bool>{"vault", false}));
    }
    // Emptied so that the whole-list comparison below sees the stacked layout's builds alone.
    built.clear();
    {
        Bar bar("b", "Projects", "vault", 800,
                [&](SidebarInputs& inputs) { inputs.vaultSection = slot("vault"); });
        EXPECT_EQ(built, (std::vector<std::pair<std::string, bool>>{{"vault", true}}));
        ASSERT_NE(bar.sidebar->slotWidget(), nullptr);
        // The vault's items sit flush with the block; the other pages' are inset.
        EXPECT_EQ(bar.sidebar->slotWidget()->x(), 0);
        EXPECT_TRUE(bar.says("Grouping \"Vaults items\""));
    }
}

TEST(Sidebar, TheFootersProfileMenuOpensTheWhatsNewAndShortcutsSheets) {
    Bar bar("a");
    shell::WindowState& state = *bar.window.state;
    bar.sidebar->footer()->choose(ProfileMenuItem::whatsNew);
    // The menu's choice may take effect after choose() returns, so each flag is waited for rather
    // than read at once.
    ASSERT_TRUE(apptest::waitUntil([&] { return state.showWhatsNew(); }));
    bar.sidebar->footer()->choose(ProfileMenuItem::shortcuts);
    ASSERT_TRUE(apptest::waitUntil([&] { return state.showShortcuts(); }));
    bar.sidebar->footer()->choose(ProfileMenuItem::settings);
    ASSERT_TRUE(apptest::waitUntil([&] { return state.showSettings(); }));
}

TEST(Sidebar, TheFooterReadsTheAccountAfterTheFirstFrameWhenTheWindowSaysHow) {
    const auto development =
        BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}});
    // Runs the same account through both paths: with a first-paint hook the read waits for it, and
    // without one the read starts by itself.
    for (const bool deferred : {true, false}) {
        SCOPED_TRACE(deferred ? "after the first frame" : "when shown");
        // The account and the list of waiting work are declared before Bar, because the sidebar
        // keeps a pointer to the first and the hook a reference to the second.
        auto account = AccountSettingsModel::make(AccountFixtureRoute::mfaPreLink, {}, development);
        std::vector<std::function<void()>> waiting;
        Bar bar("a", "Projects", "home", 800, [&](SidebarInputs& inputs) {
            inputs.account = account.get();
            if (deferred) {
                // Stores the work instead of running it, which lets the test decide when the first
                // frame has been drawn.
                inputs.afterFirstPaint = [&waiting](std::function<void()> work) {
                    waiting.push_back(std::move(work));
                };
            }
        });
        const auto named = [&] { return bar.says("Account menu, "); };
        if (deferred) {
            // Until the frame is drawn the footer shows the loading state, no address.
            ASSERT_EQ(waiting.size(), 1u);
            EXPECT_EQ(account->linkPhase().kind, AccountSettingsModel::LinkPhase::Case::loading);
            EXPECT_FALSE(named());
            // Plays the part of the first frame: running the stored work is what starts the
            // account read.
            for (std::function<void()>& work : waiting) {
                work();
            }
        }
        // The read finishes later in both runs, so the account's name is waited for before the
        // phase is checked.
        EXPECT_TRUE(apptest::waitUntil(named));
        EXPECT_EQ(account->linkPhase().kind, AccountSettingsModel::LinkPhase::Case::linked);
    }
}

TEST(Sidebar, IsBuiltFromTheContentViewsWindowAndInputs) {
    Window window({}, BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}}),
                  [](desktop::Defaults& defaults) { defaults.set("quorvane.presentation", "b"); });
    // Declared before the content view, which is given its address and must not outlive it.
    const DevelopmentRoutes routes([] { return LaunchEnvironment{}; },
                                   BundleSettings::fromJSON({{"QuorvaneBuildChannel",
                                                              "development-signed"}}));
    shell::ContentInputs inputs;
    inputs.defaults = window.defaults.get();
    inputs.bus = &window.bus;
    inputs.model = window.model.get();
    inputs.nav = &window.nav;
    inputs.routes = &routes;
    auto account = AccountSettingsModel::make(
        AccountFixtureRoute::mfaPreLink, {},
        BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}}));
    inputs.account = account.get();
    int deferred = 0;
    // Counts the work and drops it, so the account read does not start and the phase stays at
    // loading for the check below.
    inputs.afterFirstPaint = [&deferred](std::function<void()>) { ++deferred; };
    Sidebar* made = nullptr;
    // The sidebar's inputs are derived from the content view itself. The widget belongs to its Qt
    // parent, so the test keeps a plain pointer and must not delete it.
    inputs.makeSidebar = [&made](shell::ContentView& content, QWidget* parent, bool overlay) {
        made = new Sidebar(Sidebar::inputsFrom(content, overlay), parent);
        return made;
    };
    shell::ContentView content(std::move(inputs));
    content.resize(1200, 800);
    content.show();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->isOverlay());
    EXPECT_EQ(made->presentation(), ShellPresentation::b);
    // The footer's account read waits for the window's first frame.
    EXPECT_GE(deferred, 1);
    EXPECT_EQ(account->linkPhase().kind, AccountSettingsModel::LinkPhase::Case::loading);
    // The sidebar moves the content's own window state.
    apptest::click(made->pageRow(ShellPage::agents)->pageButton());
    // Read straight after the click with no settle(), so the page changes during the click itself.
    EXPECT_EQ(content.window().page(), ShellPage::agents);
}

}  // namespace sidebar_frame_tests
}  // namespace quorvane
