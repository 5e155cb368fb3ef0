/*
 * Drives the home page through a real model, store and navigation, and checks what it shows and
 * which host callbacks it fires. HomeWorld seeds a document, waits for the model to load it, then
 * build() makes the page with callbacks that append to vectors, so a test clicks a widget by name
 * and compares those records. Clicks go through settle(), which lets the page finish its deferred
 * work before the next look. The last test needs no world and checks a browse card by itself.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

#include <any>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/V1GradientCard.hpp"
#include "QuorvaneWindow/kit/V1QuickAction.hpp"
#include "QuorvaneWindow/pages/home/HomeLandingView.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace home_landing_tests {

using approvaltest::offscreenApplication;

// Deferred deletes are delivered first, so a later search by name can't find a widget that is
// already on its way out. The condition is never true, which makes the wait run its full 40 ms.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    apptest::waitUntil([] { return false; }, std::chrono::milliseconds(40));
}

// The home page over a document with `projects` projects and two vault items, with the
// page openings, settings, stealth switches and posts it made recorded.
struct HomeWorld {
    ::quorvane::testing::TemporaryDirectory directory;
    // Members are destroyed in reverse order, so the page goes first, then the bus, navigation,
    // defaults and model it points to, and this background last of them. Keep `page` at the end
    // and `background` above `model`.
    desktop::Background background{1};
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<desktop::Defaults> defaults;
    ServicesNavigation nav;
    desktop::NotificationBus bus;
    std::vector<ShellPage> pages;
    std::vector<SettingsSection> settings;
    std::vector<bool> stealthSet;
    std::vector<bool> stealthApplied;
    std::vector<std::string> projectsOpened;
    int addItems = 0;
    std::unique_ptr<HomeLandingView> page;

    // The projects are named from zero, so HomeWorld(5) holds "Project 0" to "Project 4", none
    // with an environment. The default of zero leaves the pinned projects empty.
    explicit HomeWorld(int projects = 0) {
        offscreenApplication();
        store = std::make_shared<MetadataStore>(directory / "metadata");
        store->update([&](QuorvaneMetadata& document) {
            for (int index = 0; index < projects; ++index) {
                document.projects.push_back(Project{UUID::random(), "Project " + std::to_string(index),
                                                    std::nullopt, Date{}});
            }
            // No provider is set on this item, which is why its pinned row later reads "Plain
            // note, No provider".
            VaultItem item;
            item.id = UUID::random();
            item.vaultID = Vault::defaultID;
            item.label = "Plain note";
            document.vaultItems.push_back(item);
        });
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        // The refresh reports back through its callback, so the wait has to come before a page is
        // built or a test reads the model's state.
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
        bus.subscribe<std::string>(&bus, QStringLiteral("quorvane.projects.openProject"),
                                   [this](const std::string& name) { projectsOpened.push_back(name); });
        // The payload is ignored here; the tests need just the number of posts.
        bus.subscribe<std::any>(&bus, QStringLiteral("quorvane.vault.addItem"),
                                [this](const std::any&) { ++addItems; });
    }

    void build(QSize size = QSize(1180, 760)) {
        // An earlier page is destroyed before its successor is made, so two pages never share the
        // model and bus. The recorded vectors are not cleared by a rebuild.
        page.reset();
        HomeLandingView::Inputs inputs;
        inputs.model = model.get();
        inputs.nav = &nav;
        inputs.defaults = defaults.get();
        inputs.bus = &bus;
        inputs.openPage = [this](ShellPage shown) {
            pages.push_back(shown);
            // Opening a page puts the navigation back on its landing. A browse card that chose its
            // destination before calling openPage would lose it here, so the browse test can tell
            // the two orders apart.
            nav.go(ServicesDestination::landing());
        };
        inputs.openSettings = [this](SettingsSection section) { settings.push_back(section); };
        // Stores the switch as well as recording it, but does not call back into the page. The
        // page's own stealth() has to follow without help from this callback.
        inputs.setStealth = [this](bool on) {
            stealthSet.push_back(on);
            defaults->set("quorvane.stealth", on);
        };
        inputs.applyStealth = [this](bool on) { stealthApplied.push_back(on); };
        page = std::make_unique<HomeLandingView>(std::move(inputs));
        page->resize(size);
        page->show();
        settle();
    }

    // Gives null when nothing is found under that name, which the compact test relies on to show
    // that the pinned panel is gone.
    QWidget* id(const QString& name) const { return apptest::findId(page.get(), name); }
    void click(const QString& name) const {
        QWidget* widget = id(name);
        // A failed ASSERT leaves just this helper, not the test that called it, so the
        // expectations after a missing widget still run.
        ASSERT_NE(widget, nullptr) << name.toStdString();
        apptest::click(widget);
        settle();
    }
    int browseCards() const {
        int count = 0;
        for (QWidget* child : page->findChildren<kit::V1GradientCard*>()) {
            // findChildren also returns hidden cards, so each one counts only if it would be
            // visible whenever the page is.
            count += child->isVisibleTo(page.get()) ? 1 : 0;
        }
        return count;
    }
};

TEST(HomePage, CompactBelow860HidesThePinnedPanelAndShowsThreeBrowseCards) {
    HomeWorld world;
    world.build(QSize(860, 760));
    // 860 is the first full width and 859 the last compact one, so both sides of the limit are
    // tested.
    EXPECT_FALSE(world.page->isCompact());
    EXPECT_NE(world.id(QStringLiteral("home-pinned")), nullptr);
    EXPECT_EQ(world.browseCards(), 5);
    // Building the page applies the stored stealth state once, and with nothing stored that is
    // off.
    EXPECT_EQ(world.stealthApplied, std::vector<bool>{false});

    // The same page is resized rather than rebuilt, so this also checks that the layout switches
    // live.
    world.page->resize(859, 760);
    settle();
    EXPECT_TRUE(world.page->isCompact());
    EXPECT_EQ(world.id(QStringLiteral("home-pinned")), nullptr);
    EXPECT_EQ(world.browseCards(), 3);
}

// An 800 by 600 window gives the page 579 points under its menu bar: the canvas's margins
// above and below still leave the three rows their minimums, so the browse rail stays.
TEST(HomePage, TheSmallWindowKeepsAllThreeRows) {
    HomeWorld world;
    world.build(QSize(800, 579));
    // At 800 points wide the page is compact, so three cards is the whole rail; a dropped rail
    // would give zero.
    EXPECT_EQ(world.browseCards(), 3);
}

TEST(HomePage, PinnedProjectsListFourThenAMoreRowAndOpenTheProject) {
    HomeWorld world(5);
    world.build();
    QWidget* list = world.id(QStringLiteral("pinned-list"));
    ASSERT_NE(list, nullptr);
    int rows = 0;
    for (QWidget* child : list->findChildren<QWidget*>()) {
        // The name prefix alone would also match "pinned-more", so the accessible name's ending
        // picks out the project rows.
        rows += child->objectName().startsWith(QStringLiteral("pinned-")) &&
                        child->accessibleName().endsWith(QStringLiteral("0 environments"))
                    ? 1
                    : 0;
    }
    EXPECT_EQ(rows, 4);
    auto* more = list->findChild<QLabel*>(QStringLiteral("pinned-more"));
    ASSERT_NE(more, nullptr);
    // Five projects less the four listed leaves one.
    EXPECT_EQ(more->text(), QStringLiteral("1 more"));

    QAbstractButton* first = nullptr;
    for (QAbstractButton* button : list->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Project 0, 0 environments")) {
            first = button;
        }
    }
    ASSERT_NE(first, nullptr);
    apptest::click(first);
    settle();
    // Comparing whole vectors also proves that one click opened one page and posted one name.
    EXPECT_EQ(world.pages, std::vector<ShellPage>{ShellPage::projects});
    EXPECT_EQ(world.projectsOpened, std::vector<std::string>{"Project 0"});

    // The secrets tab: the item without a provider says so, and opening it selects it.
    world.page->setPinnedTab(HomeLandingView::PinnedTab::vault);
    settle();
    QAbstractButton* secret = nullptr;
    // The search starts from the page and not from `list`, since that pointer was taken before the
    // tab changed.
    for (QAbstractButton* button : world.page->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Plain note, No provider")) {
            secret = button;
        }
    }
    ASSERT_NE(secret, nullptr);
    apptest::click(secret);
    settle();
    EXPECT_EQ(world.pages.back(), ShellPage::vault);
    EXPECT_EQ(world.model->selectedVaultItemID(), world.model->state().vaultItems.front().id);
}

TEST(HomePage, QuickActionsNavigateAndTheStealthCardSwitches) {
    HomeWorld world;
    world.build();
    world.click(QStringLiteral("home-quick-add-secret"));
    EXPECT_EQ(world.pages.back(), ShellPage::vault);
    EXPECT_EQ(world.addItems, 1);
    world.click(QStringLiteral("home-quick-connect-provider"));
    EXPECT_EQ(world.pages.back(), ShellPage::services);
    world.click(QStringLiteral("home-quick-agent-instructions"));
    // This action leads to a settings section, so it is recorded in `settings` and not in `pages`.
    EXPECT_EQ(world.settings, std::vector<SettingsSection>{SettingsSection::mcp});

    auto* stealth = static_cast<kit::V1QuickActionCard*>(world.id(QStringLiteral("home-quick-stealth")));
    ASSERT_NE(stealth, nullptr);
    EXPECT_EQ(stealth->accessibleName(),
              kit::quickActionLabel(QStringLiteral("Stealth mode"), QStringLiteral("Off")));
    world.click(QStringLiteral("home-quick-stealth"));
    EXPECT_EQ(world.stealthSet, std::vector<bool>{true});
    EXPECT_TRUE(world.page->stealth());
    // The card is looked up again because the click may have replaced it, and settle() would then
    // have deleted the old one.
    stealth = static_cast<kit::V1QuickActionCard*>(world.id(QStringLiteral("home-quick-stealth")));
    ASSERT_NE(stealth, nullptr);
    // What stealth does on this desktop, never a capture block it cannot make.
    EXPECT_FALSE(stealth->accessibleName().contains(QStringLiteral("screen capture blocked")));
    world.click(QStringLiteral("home-quick-stealth"));
    // The second click asks for the opposite of the first, so the card works from the current
    // state.
    EXPECT_EQ(world.stealthSet, (std::vector<bool>{true, false}));
}

TEST(HomePage, BrowseCardsGoToTheirDestinationAfterOpeningServices) {
    HomeWorld world;
    world.build();
    const CatalogUseCase& useCase = world.nav.catalog().useCases.front();
    world.click(QStringLiteral("browse-") + QString::fromStdString(useCase.id));
    EXPECT_EQ(world.pages.back(), ShellPage::services);
    // Still being on the use case here means the card set it after openPage had reset the
    // navigation to its landing.
    EXPECT_EQ(world.nav.destination(), ServicesDestination::useCase(useCase.id));

    world.page->setBrowseTab(HomeLandingView::BrowseTab::industries);
    settle();
    const CatalogIndustry& industry = world.nav.catalog().industries.front();
    auto* card = world.id(QStringLiteral("browse-") + QString::fromStdString(industry.id));
    ASSERT_NE(card, nullptr);
    const auto services = world.nav.catalog().count(industry);
    // The label joins title and count, with the singular for exactly one: "Title. 1 service" but
    // "Title. 2 services".
    EXPECT_EQ(card->accessibleName().toStdString(),
              industry.title + ". " + std::to_string(services) +
                  (services == 1 ? " service" : " services"));
    world.click(QStringLiteral("browse-view-all"));
    EXPECT_EQ(world.nav.destination(), ServicesDestination::allServices());
}

TEST(HomePage, BrowseCardIsCompactBelow170Points) {
    // There is no HomeWorld here to start the application, and a QWidget can't be made without
    // one.
    offscreenApplication();
    kit::V1GradientCard::Fields fields;
    fields.title = QStringLiteral("Title");
    fields.detail = QStringLiteral("Detail");
    fields.height = 169;
    kit::V1GradientCard compact(fields, {});
    EXPECT_TRUE(compact.isCompact());
    // A compact card makes no detail label at all, even though the fields carry a detail text.
    EXPECT_EQ(compact.detailLabel(), nullptr);
    fields.height = 170;
    kit::V1GradientCard full(fields, {});
    EXPECT_FALSE(full.isCompact());
    ASSERT_NE(full.detailLabel(), nullptr);
    EXPECT_EQ(full.tile()->width(), 40);
}

}  // namespace home_landing_tests
}  // namespace quorvane::pages
