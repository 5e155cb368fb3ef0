/*
 * Drives the services area over a workspace model and a metadata store kept in a temporary
 * directory: the landing and its search, the provider page, the connected page and the binding
 * section. A test seeds the stored document, acts through the navigation, the widgets or the
 * model, gives the event loop time to run, and then looks widgets up by object name. The connect
 * panel and the URL opener are replaced by recorders, so tests read what was asked for instead of
 * seeing it happen. The fixtures for the provider and connected pages embed the landing's fixture
 * and borrow its model, bus and opener, which must outlive the views. One test also compares how a
 * receipt reads on several other surfaces.
 */
#include <gtest/gtest.h>

#include <QPointer>

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1OperationToggleRow.hpp"
#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/kit/V1SpotlightPager.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvanePresentation/content/vault/VaultDashboardContent.hpp"
#include "QuorvaneWindow/pages/activity/ActivityView.hpp"
#include "QuorvaneWindow/pages/activity/AgentsLandingView.hpp"
#include "QuorvaneWindow/pages/services/ProviderBindingSection.hpp"
#include "QuorvaneWindow/pages/services/ProviderConnectedView.hpp"
#include "QuorvaneWindow/pages/services/ProviderDetailView.hpp"
#include "QuorvaneWindow/pages/services/ServicesLandingView.hpp"
#include "QuorvaneWindow/pages/services/V1ServiceCard.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace services_pages_tests {

using approvaltest::offscreenApplication;
using testing::fixedID;
using testing::MetadataDocumentBuilder;

// Read once and cut to whole seconds, so dates derived from it within a run agree with each other.
const Date now = std::chrono::floor<std::chrono::seconds>(platform::SystemClock::shared().now());

// The account page of a build that names an account service.
const std::string namedAccountPage = "https://account.example.test/account";

// The services page over a model loaded from `document`, with a stand-in connect panel
// that records the requests it was built for.
struct Fixture {
    ::quorvane::testing::TemporaryDirectory directory;
    // The model is given this object's address, so it is declared before the model and destroyed
    // after it.
    desktop::Background background{1};
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<desktop::Defaults> defaults;
    std::unique_ptr<desktop::NotificationBus> bus;
    std::unique_ptr<ServicesNavigation> nav;
    desktop::RecordingUrlOpener opener;
    // One entry for each time the page asked for a panel, in order; its size tells whether a press
    // opened one.
    std::vector<ConnectPanelRequest> panels;
    // Those of the latest panel. A test calls them to play the part of the panel, such as closing
    // it or reporting a connection.
    ConnectPanelCallbacks callbacks;
    // Declared last so that it is destroyed first: the page was given raw pointers to the model,
    // the navigation, the defaults, the bus and the opener above.
    std::unique_ptr<ServicesLandingView> page;

    // Seeds the store, loads the model, and only then builds the page, so the page opens on a
    // workspace that is already loaded. A test that wants a later change has to update the store
    // and refresh the model itself.
    explicit Fixture(const std::function<void(QuorvaneMetadata&)>& document = {},
                     LaunchEnvironment environment = {},
                     std::optional<std::string> accountPage = namedAccountPage) {
        offscreenApplication();
        store = std::make_shared<MetadataStore>(directory / "metadata");
        // An empty std::function throws when called, so a fixture without a document leaves the
        // store as it was created.
        if (document) {
            store->update([&](QuorvaneMetadata& metadata) { document(metadata); });
        }
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        // The refresh reports back through its callback, so the constructor waits for the flag.
        // This is an EXPECT because the ASSERT macros return from the enclosing function and do
        // not compile in a constructor.
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
        bus = std::make_unique<desktop::NotificationBus>();
        nav = std::make_unique<ServicesNavigation>();
        ServicesLandingView::Inputs inputs;
        inputs.model = model.get();
        inputs.nav = nav.get();
        inputs.defaults = defaults.get();
        inputs.bus = bus.get();
        inputs.opener = &opener;
        inputs.accountPage = std::move(accountPage);
        inputs.shellSize = {1200, 800};
        // The lambda keeps its own copy of the environment, since the constructor's parameter is
        // gone by the time a route may be read.
        inputs.routes = DevelopmentRoutes([environment] { return environment; },
                                          platform::BundleSettings::empty());
        // Captures this, so a Fixture must not be copied or moved once its page exists.
        inputs.connectPanel = [this](const ConnectPanelRequest& request, WorkspaceModel&,
                                     WindowSize, ConnectPanelCallbacks given) -> QWidget* {
            panels.push_back(request);
            callbacks = std::move(given);
            auto* panel = new QWidget;
            panel->setObjectName(QStringLiteral("stand-in-panel"));
            panel->setMinimumWidth(420);
            return panel;
        };
        page = std::make_unique<ServicesLandingView>(std::move(inputs));
        page->resize(1200, 800);
        page->show();
        settle();
    }

    // The condition never holds, so the call uses up its 30 ms and its result is dropped. It suits
    // checks that something did not change or appear; where a test can name what it is waiting
    // for, it calls waitUntil with that condition instead.
    void settle() const {
        apptest::waitUntil([] { return false; }, std::chrono::milliseconds(30));
    }
    QWidget* id(const QString& name) const { return apptest::findId(page.get(), name); }
    QString text(const QString& name) const {
        // qobject_cast passes null through, so a missing widget and one that is not a label both
        // read as an empty string and fail a text comparison instead of crashing.
        auto* label = qobject_cast<QLabel*>(id(name));
        return label ? label->text() : QString();
    }
};

// Later tests rely on what this puts in the document: project 1 "Website", environment 2
// "Staging", connection 3 labelled "octo-org", and a binding that allows the rate limit operation
// alone. Tests that need less clear the collections after calling it.
void githubWorkspace(QuorvaneMetadata& document) {
    MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, "github-account").appendTo(document);
}

TEST(ServicesLanding, ALetterTurnsTheLandingIntoSearchResultsUnderTheSameHeader) {
    Fixture fixture;
    EXPECT_TRUE(fixture.page->isLanding());
    EXPECT_NE(fixture.id(QStringLiteral("services-canvas")), nullptr);
    // Goes in through the field, so the check on the navigation below shows that the query
    // travelled from the header to the model of the page.
    fixture.page->header()->searchField()->setQuery(QStringLiteral("g"));
    fixture.settle();
    EXPECT_EQ(fixture.nav->query(), "g");
    EXPECT_EQ(fixture.page->header()->title(), QStringLiteral("Services"));
    // Results searched from the landing have no back link, unlike a provider's page, which gets
    // one.
    EXPECT_EQ(fixture.page->header()->backLink(), nullptr);
    EXPECT_NE(fixture.id(QStringLiteral("destination-header")), nullptr);
    EXPECT_NE(
        apptest::find(fixture.page.get(), QAccessible::Heading, QStringLiteral("Search results")),
        nullptr);
    bool underAllServices = false;
    for (QLabel* label :
         fixture.id(QStringLiteral("destination-header"))->findChildren<QLabel*>()) {
        underAllServices = underAllServices || label->text() == QStringLiteral("All services");
    }
    EXPECT_TRUE(underAllServices);
}

// The search field shows the query the rows were found by, whoever set it: the owner's
// search, then a provider opened from it, then Services and Connect service again, which
// start the catalogue's search afresh; and a query the navigation is given on its own.
TEST(ServicesLanding, TheSearchFieldShowsTheQueryTheRowsWereFoundBy) {
    Fixture fixture;
    apptest::click(fixture.id(QStringLiteral("quick-connect-service")));
    fixture.settle();
    // Looked up at each use instead of being kept, so every step reads the field of the header
    // that is in place at that moment.
    const auto field = [&fixture] { return fixture.page->header()->searchField(); };
    // Real key presses on the line edit, which go the owner's way; the last part of this test sets
    // the query on the navigation instead.
    QTest::keyClicks(field()->lineEdit(), QStringLiteral("GitHub"));
    fixture.settle();
    EXPECT_EQ(fixture.nav->query(), "GitHub");
    fixture.nav->setDetail(*fixture.nav->catalog().provider("github"));
    fixture.settle();
    EXPECT_EQ(field()->query(), QStringLiteral("GitHub"));
    fixture.nav->go(ServicesDestination::landing());
    fixture.settle();
    EXPECT_TRUE(fixture.page->isLanding());
    // Going to the landing has to empty the field as well as the navigation's query.
    EXPECT_EQ(field()->query(), QString());
    apptest::click(fixture.id(QStringLiteral("quick-connect-service")));
    fixture.settle();
    EXPECT_EQ(field()->query(), QString());
    EXPECT_EQ(fixture.nav->query(), "");
    // Typed keys are added to what the field holds, so a leftover query would turn this into
    // "GitHubGitHub" and the two checks that follow would fail.
    QTest::keyClicks(field()->lineEdit(), QStringLiteral("GitHub"));
    fixture.settle();
    EXPECT_EQ(field()->query(), QStringLiteral("GitHub"));
    EXPECT_EQ(fixture.nav->query(), "GitHub");
    EXPECT_EQ(fixture.id(QStringLiteral("services-empty-title")), nullptr);

    // The opposite direction: the field is not touched, and has to pick the query up from the
    // navigation.
    fixture.nav->setQuery("zzzz-no-such-service");
    fixture.settle();
    EXPECT_EQ(field()->query(), QStringLiteral("zzzz-no-such-service"));
    EXPECT_NE(fixture.id(QStringLiteral("services-empty-title")), nullptr);
}

// Each page switch sends the services area back to its landing: the landing shown already
// keeps its rows, and a search away from it and back still builds them anew.
TEST(ServicesLanding, GoingBackToTheLandingItShowsKeepsItsRows) {
    Fixture fixture;
    ASSERT_TRUE(fixture.page->isLanding());
    // What a landing row shows: the content its row holds.
    const auto rowContent = [&fixture](const char* row) -> QWidget* {
        // Restricted to direct children, so the result is the row's content itself and not some
        // label deep inside it. Null means the row is missing or empty.
        QWidget* holder = fixture.id(QString::fromLatin1(row));
        return holder != nullptr
                   ? holder->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                   : nullptr;
    };
    // QPointer turns null when its widget is destroyed, which lets the end of the test ask whether
    // the row is gone without touching freed memory.
    const QPointer<QWidget> actions = rowContent("row-quick-actions");
    const QPointer<QWidget> useCases = rowContent("row-use-cases");
    const QPointer<QWidget> header = fixture.page->header();
    ASSERT_NE(actions, nullptr);
    ASSERT_NE(useCases, nullptr);
    fixture.nav->go(ServicesDestination::landing());
    fixture.settle();
    // A destroyed row makes data() null, so a rebuilt row cannot pass here by landing on the old
    // address.
    EXPECT_EQ(rowContent("row-quick-actions"), actions.data());
    EXPECT_EQ(rowContent("row-use-cases"), useCases.data());
    EXPECT_EQ(fixture.page->header(), header.data());

    fixture.nav->setQuery("g");
    fixture.settle();
    // Leaving the landing by a search is what makes the next visit a rebuild instead of a repeat.
    EXPECT_FALSE(fixture.page->isLanding());
    fixture.nav->go(ServicesDestination::landing());
    fixture.settle();
    EXPECT_TRUE(fixture.page->isLanding());
    EXPECT_NE(rowContent("row-quick-actions"), nullptr);
    // The earlier content must have been destroyed, not merely hidden behind the new one.
    EXPECT_TRUE(actions.isNull());
}

// A destination's filters show as "All", selected, then the catalog's filters (at most
// five, the header's cut is the content builder's table), none of which can be pressed.
TEST(ServicesLanding, ADestinationShowsAllSelectedAndItsFiltersDisabled) {
    Fixture fixture;
    const ServiceCatalog& catalog = fixture.nav->catalog();
    // Picks the destination with the most filters from the catalog itself, so the cut at five is
    // exercised whenever the catalog has a longer list, without naming a destination here.
    std::optional<ServicesDestination> crowded;
    std::size_t most = 0;
    std::vector<ServicesDestination> candidates{ServicesDestination::allServices(),
                                                ServicesDestination::secretManagers()};
    for (const CatalogCategory& category : catalog.categories) {
        candidates.push_back(ServicesDestination::inCategory(category.id));
    }
    for (const CatalogUseCase& useCase : catalog.useCases) {
        candidates.push_back(ServicesDestination::useCase(useCase.id));
    }
    for (const ServicesDestination& destination : candidates) {
        // The strict comparison keeps the first of equal candidates and passes over destinations
        // without filters. If none had any, crowded would stay empty and the ASSERT below would
        // stop the test.
        if (ServicesPages::filters(destination, catalog).size() > most) {
            most = ServicesPages::filters(destination, catalog).size();
            crowded = destination;
        }
    }
    ASSERT_TRUE(crowded.has_value());
    const std::vector<std::string> filters = ServicesPages::filters(*crowded, catalog);
    fixture.nav->go(*crowded);
    fixture.settle();
    auto* all = dynamic_cast<FilterChip*>(fixture.id(QStringLiteral("filter-All")));
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->isSelected());
    for (std::size_t index = 0; index < filters.size(); ++index) {
        auto* chip = dynamic_cast<FilterChip*>(
            fixture.id(QStringLiteral("filter-") + QString::fromStdString(filters[index])));
        // With seven filters, indexes 0 to 4 must have a chip and indexes 5 and 6 must have none.
        // "All" is not part of this list and does not use up one of the five.
        if (index >= 5) {
            EXPECT_EQ(chip, nullptr) << filters[index];
            continue;
        }
        ASSERT_NE(chip, nullptr) << filters[index];
        EXPECT_FALSE(chip->isEnabled());
        EXPECT_FALSE(chip->isSelected());
    }
}

// The spotlight's cards take the compact form when the pager is narrow and the full form
// again when it widens, without a rebuild of the landing.
TEST(ServicesLanding, TheSpotlightCardsFollowThePagerWidth) {
    Fixture fixture;
    // A compact card is named for its provider; its parts have names of their own.
    const QStringList parts{
        QStringLiteral("compact-spotlight-name"), QStringLiteral("compact-spotlight-value"),
        QStringLiteral("compact-spotlight-primary"), QStringLiteral("compact-spotlight-details")};
    // Cards and their parts share the prefix "compact-spotlight-", so the four part names are
    // ruled out first; otherwise a name label would pass for a card. Visibility is required
    // because a card may exist without being displayed.
    const auto compactShown = [&] {
        for (QWidget* card : fixture.page->findChildren<QWidget*>()) {
            const QString name = card->objectName();
            if (name.startsWith(QStringLiteral("compact-spotlight-")) && !parts.contains(name) &&
                card->isVisible()) {
                return true;
            }
        }
        return false;
    };
    QWidget* canvas = fixture.id(QStringLiteral("services-canvas"));
    ASSERT_NE(canvas, nullptr);
    EXPECT_FALSE(compactShown());
    // The form is polled for after the resize, so the test does not depend on whether the switch
    // happens at once or on a later event.
    fixture.page->resize(640, 800);
    EXPECT_TRUE(apptest::waitUntil(compactShown));
    fixture.page->resize(1200, 800);
    EXPECT_TRUE(apptest::waitUntil([&] { return !compactShown(); }));
    // The same canvas pointer before and after both resizes shows that the landing was not built
    // again.
    EXPECT_EQ(fixture.id(QStringLiteral("services-canvas")), canvas);
}

// A change of the workspace builds the spotlight row again; the new row opens on the page
// the old one showed, so the card under the owner's eyes and pointer stays.
TEST(ServicesLanding, TheSpotlightKeepsItsPageWhenTheWorkspaceChanges) {
    Fixture fixture;
    // The old and the new pager can exist side by side during the change, so the visible one is
    // taken.
    const auto shownPager = [&]() -> kit::V1SpotlightPager* {
        for (auto* pager : fixture.page->findChildren<kit::V1SpotlightPager*>(
                 QStringLiteral("services-spotlight"))) {
            if (pager->isVisible()) {
                return pager;
            }
        }
        return nullptr;
    };
    kit::V1SpotlightPager* before = shownPager();
    ASSERT_NE(before, nullptr);
    // Two pages are needed for the press below to move from page 0 to page 1, the position the
    // rebuilt row has to restore.
    ASSERT_EQ(before->pages(), 2);
    apptest::click(before->nextButton());
    ASSERT_EQ(before->visiblePage(), 1);
    // Copied as text, because the card it belongs to may be destroyed with the old row.
    const QString card = before->cards().front()->objectName();

    // Watched from before the change: the old row may be gone by the time it is loaded.
    QPointer<kit::V1SpotlightPager> old(before);
    fixture.store->update([](QuorvaneMetadata& document) { githubWorkspace(document); });
    bool loaded = false;
    fixture.model->refresh([&] { loaded = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return loaded; }));
    // Both conditions are needed: without the null check, a moment with no visible pager would
    // differ from a live old one and end the wait too early.
    ASSERT_TRUE(
        apptest::waitUntil([&] { return shownPager() != nullptr && shownPager() != old.data(); }));
    kit::V1SpotlightPager* after = shownPager();
    EXPECT_EQ(after->visiblePage(), 1);
    // front() on an empty list is undefined, so the test stops here if the new pager has no cards.
    ASSERT_FALSE(after->cards().empty());
    EXPECT_EQ(after->cards().front()->objectName(), card);
}

TEST(ServicesLanding, ANoMatchSearchShowsTheEmptyStateAndTheRequestButton) {
    Fixture fixture;
    fixture.nav->go(ServicesDestination::allServices());
    fixture.nav->setQuery("zzzz-no-such-service");
    fixture.settle();
    EXPECT_EQ(
        fixture.text(QStringLiteral("services-empty-title")),
        QStringLiteral("No service in the catalog matches \u201Czzzz-no-such-service\u201D."));
    EXPECT_EQ(fixture.text(QStringLiteral("services-count")), QStringLiteral("0"));
    apptest::click(fixture.id(QStringLiteral("services-empty-request")));
    // Checked before the first entry is read, and exactly one: a single press must not open the
    // page twice.
    ASSERT_EQ(fixture.opener.opened.size(), 1U);
    EXPECT_EQ(fixture.opener.opened[0].toString().toStdString(), namedAccountPage);
}

// Requests are recorded on the account's web page: a build that names no account service
// has none, so no request is offered anywhere on the page and nothing is opened; a build
// that names one offers it at each place.
TEST(ServicesLanding, RequestsAreOfferedOnlyWhereThereIsAnAccountPage) {
    // Runs the same steps in both kinds of build, so each absence in the second pass is matched by
    // a presence in the first.
    for (const std::optional<std::string>& page :
         {std::optional<std::string>(namedAccountPage), std::optional<std::string>()}) {
        SCOPED_TRACE(page.value_or("no page"));
        const bool offered = page.has_value();
        Fixture fixture({}, {}, page);
        EXPECT_NE(fixture.id(QStringLiteral("services-canvas")), nullptr);
        EXPECT_NE(fixture.id(QStringLiteral("quick-connect-service")), nullptr);
        EXPECT_EQ(fixture.id(QStringLiteral("request-service")) != nullptr, offered);
        EXPECT_EQ(fixture.id(QStringLiteral("quick-request-service")) != nullptr, offered);
        fixture.nav->go(ServicesDestination::allServices());
        fixture.settle();
        int requestLinks = 0;
        int comingSoon = 0;
        // The card has no meta-object of its own: found among the page's widgets by type.
        for (QWidget* widget : fixture.page->findChildren<QWidget*>()) {
            if (auto* card = dynamic_cast<V1ServiceCard*>(widget)) {
                // Counts the cards whose texts call for a request, whether or not a link was
                // built, and compares that with the links found. Without an account page the texts
                // still call for it, but the number of links must be 0.
                comingSoon += card->texts().showsRequest ? 1 : 0;
                requestLinks += card->requestLink() != nullptr ? 1 : 0;
            }
        }
        // Without this, a catalog with no such card would let the comparison below pass as 0
        // equals 0.
        EXPECT_GT(comingSoon, 0);
        EXPECT_EQ(requestLinks, offered ? comingSoon : 0);
        fixture.nav->setQuery("zzzz-no-such-service");
        fixture.settle();
        EXPECT_NE(fixture.id(QStringLiteral("services-empty-title")), nullptr);
        EXPECT_EQ(fixture.id(QStringLiteral("services-empty-request")) != nullptr, offered);
        // Nothing was pressed in this test, so an opened address would mean the page had opened it
        // by itself.
        EXPECT_TRUE(fixture.opener.opened.empty());
    }
}

TEST(ServicesLanding, ThePageUnderAnOpenPanelTakesNoInputAndFocusReturnsToTheCard) {
    Fixture fixture;
    fixture.nav->go(ServicesDestination::allServices());
    fixture.settle();
    const CatalogProvider github = *fixture.nav->catalog().provider("github");
    fixture.page->activateCTA(github);
    fixture.settle();
    ASSERT_EQ(fixture.panels.size(), 1U);
    EXPECT_EQ(fixture.panels[0].purpose, ConnectPanelPurpose::connect());
    ASSERT_NE(fixture.page->panel(), nullptr);
    // Disabling a QWidget disables its children too, so the panel can stay enabled only because it
    // does not sit inside the disabled page.
    EXPECT_FALSE(fixture.page->page()->isEnabled());
    EXPECT_TRUE(fixture.page->panel()->isEnabled());
    // QRect::right() is x + width - 1, so on a page 1200 wide a panel flush with the edge reports
    // 1199. The position is waited for, since the panel need not be there right after it opens.
    EXPECT_TRUE(apptest::waitUntil(
        [&] { return fixture.page->panel()->geometry().right() == fixture.page->width() - 1; }));
    // Closes the way a panel would. The navigation must have dropped the panel by the time the
    // callback returns, while the widgets are given time to follow.
    fixture.callbacks.onClose();
    EXPECT_FALSE(fixture.nav->connectPanel());
    fixture.settle();
    EXPECT_TRUE(fixture.page->page()->isEnabled());
    EXPECT_EQ(fixture.page->panel(), nullptr);
    // The focus goes back by provider id, to the card whose call to action opened the panel.
    EXPECT_EQ(fixture.page->focusedCTA(), std::optional<std::string>("github"));
}

TEST(ServicesLanding, AComingSoonCardOpensTheOverviewAndItsCallToActionNothing) {
    Fixture fixture;
    std::optional<CatalogProvider> soon;
    // Takes the first such provider in the catalog, so the test does not name a service whose
    // availability may change.
    for (const CatalogProvider& provider : fixture.nav->catalog().providers) {
        if (provider.availability == CatalogAvailability::comingSoon) {
            soon = provider;
            break;
        }
    }
    ASSERT_TRUE(soon);
    fixture.page->activateCTA(*soon);
    EXPECT_TRUE(fixture.panels.empty());
    fixture.page->openOverview(*soon);
    fixture.settle();
    // Exactly one request, the overview's. A panel that the call to action had opened late would
    // make it two.
    ASSERT_EQ(fixture.panels.size(), 1U);
    EXPECT_EQ(fixture.panels[0].purpose, ConnectPanelPurpose::overview());
    EXPECT_EQ(fixture.nav->panelReturnFocus(), soon->id);
}

TEST(ServicesLanding, AFailingConnectionReplacesTheChecklist) {
    // The bindings go as well as the connection failing, so the reminder has to speak of the
    // failure although the connection is also unbound.
    Fixture fixture([](QuorvaneMetadata& document) {
        githubWorkspace(document);
        document.bindings.clear();
        document.connections.front().state = ConnectionState::failed;
    });
    EXPECT_EQ(fixture.text(QStringLiteral("reminders-failing")),
              QStringLiteral("octo-org needs attention: its last verification failed."));
    // The press must lead to the provider of the failing connection, not to a general list.
    apptest::click(fixture.id(QStringLiteral("reminders-more")));
    fixture.settle();
    ASSERT_TRUE(fixture.nav->detail());
    EXPECT_EQ(fixture.nav->detail()->id, "github");
    EXPECT_NE(fixture.page->detailView(), nullptr);
}

TEST(ServicesLanding, TheDevelopmentTabRouteReachesTheConnectedPageTrimmed) {
    // The spaces around the value have to be dropped before it is matched to a tab; unmatched, the
    // page would not open on resources.
    Fixture fixture(githubWorkspace, {{"QUORVANE_OPEN_TAB", " Resources "}});
    fixture.nav->setDetail(*fixture.nav->catalog().provider("github"));
    fixture.settle();
    ASSERT_NE(fixture.page->detailView(), nullptr);
    // Both ASSERTs guard the chained calls below, as the connected view is missing for a provider
    // without a connection.
    ASSERT_NE(fixture.page->detailView()->connectedView(), nullptr);
    EXPECT_EQ(fixture.page->detailView()->connectedView()->tab(),
              ProviderConnectedView::Tab::resources);
    EXPECT_EQ(fixture.page->header()->backLink() != nullptr, true);
    apptest::click(fixture.page->header()->backLink());
    fixture.settle();
    EXPECT_FALSE(fixture.nav->detail());
}

// A connection opened by name (its sidebar row, the connect panel's Done) is the one the
// provider's page shows, on a page already up as on a new one; the page opened as a whole
// keeps the owner's pick, and so does a redraw for a change of the document, which keeps the
// picker itself (an open list stays open under it).
TEST(ServicesLanding, TheConnectionOpenedByNameIsTheOneThePageShows) {
    // The second connection is a copy of the first with another id and label, so the two differ in
    // nothing else and the page has to tell them apart by id.
    Fixture fixture([](QuorvaneMetadata& document) {
        githubWorkspace(document);
        Connection second = document.connections.front();
        second.id = fixedID(14);
        second.label = "GitHub 2";
        document.connections.push_back(second);
    });
    const CatalogProvider github = *fixture.nav->catalog().provider("github");
    // Gives the id behind the page rather than its text, and nothing at all when there is no
    // detail view, no connected view or no connection.
    const auto shown = [&]() -> std::optional<UUID> {
        ProviderDetailView* detail = fixture.page->detailView();
        if (detail == nullptr || detail->connectedView() == nullptr) {
            return std::nullopt;
        }
        const std::optional<Connection> connection = detail->connectedView()->connection();
        return connection ? std::optional<UUID>(connection->id) : std::nullopt;
    };
    // Read separately from the connection, because the picker could show one name while the page
    // below it is about another.
    const auto picked = [&] {
        auto* picker = qobject_cast<QComboBox*>(fixture.id(QStringLiteral("connected-picker")));
        return picker != nullptr ? picker->currentText() : QString();
    };
    struct Step {
        const char* what;
        std::optional<UUID> opened;
        UUID expected;
    };
    // The order matters, as each step starts from what the one before left behind. The last step
    // names no connection and must stay on 14, which it can only know from the third.
    const Step steps[] = {
        {"the second's row, from the landing", fixedID(14), fixedID(14)},
        {"the first's row, on the page", fixedID(3), fixedID(3)},
        {"the second's row again", fixedID(14), fixedID(14)},
        {"the provider as a whole keeps the pick", std::nullopt, fixedID(14)},
    };
    // Set on the first step and compared on each, so a detail view that is replaced instead of
    // updated fails the test.
    ProviderDetailView* first = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        fixture.nav->setDetail(github, step.opened);
        fixture.settle();
        EXPECT_EQ(shown(), step.expected);
        EXPECT_EQ(picked(), step.expected == fixedID(14) ? QStringLiteral("GitHub 2")
                                                         : QStringLiteral("octo-org"));
        // The page already up shows it in place.
        first = first != nullptr ? first : fixture.page->detailView();
        EXPECT_EQ(fixture.page->detailView(), first);
    }

    QWidget* picker = fixture.id(QStringLiteral("connected-picker"));
    // A project's name has nothing to do with the chosen connection, but it changes the document
    // and so causes the redraw whose effect is tested.
    fixture.store->update([](QuorvaneMetadata& document) { document.projects[0].name = "Renamed"; });
    bool loaded = false;
    fixture.model->refresh([&] { loaded = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return loaded; }));
    fixture.settle();
    EXPECT_EQ(shown(), fixedID(14));
    // The same pointer as before the refresh: a rebuilt combo box would have closed a list the
    // owner had open.
    EXPECT_EQ(fixture.id(QStringLiteral("connected-picker")), picker);

    // The connect panel hands over the connection it made: the page opens on it.
    fixture.nav->openConnectPanel(github, ConnectPanelPurpose::connect(), std::nullopt);
    fixture.settle();
    // Calling an empty std::function throws, so the test stops here if the page handed over no
    // callback.
    ASSERT_TRUE(fixture.callbacks.onConnected);
    // The front connection is 3 while the page still shows 14, so the change checked below can
    // only come from this call.
    fixture.callbacks.onConnected(fixture.model->state().connections.front());
    fixture.settle();
    EXPECT_EQ(shown(), fixedID(3));
}

// --- The provider page ------------------------------------------------------------------

struct DetailFixture {
    // Declared before the view and so destroyed after it, because the view is given pointers to
    // this fixture's model, opener and bus.
    Fixture base;
    std::vector<ConnectPanelPurpose> connects;
    std::unique_ptr<ProviderDetailView> view;

    // The tab and the account page go to the provider page under test; the embedded landing keeps
    // its own defaults. The provider id must be in the catalog, since the lookup is dereferenced
    // without a check.
    DetailFixture(const std::string& providerID,
                  const std::function<void(QuorvaneMetadata&)>& document = {},
                  std::optional<std::string> tab = std::nullopt,
                  std::optional<std::string> accountPage = namedAccountPage)
        : base(document) {
        ProviderDetailView::Inputs inputs;
        inputs.provider = *ServiceCatalog::current().provider(providerID);
        inputs.model = base.model.get();
        inputs.onConnect = [this](const ConnectPanelPurpose& purpose) {
            connects.push_back(purpose);
        };
        inputs.opener = &base.opener;
        inputs.accountPage = std::move(accountPage);
        inputs.bus = base.bus.get();
        inputs.tabRoute = std::move(tab);
        view = std::make_unique<ProviderDetailView>(std::move(inputs));
        view->resize(1000, 1400);
        view->show();
        base.settle();
    }
    // Searches the provider page alone, not the landing that the embedded fixture has open at the
    // same time.
    QWidget* id(const QString& name) const { return apptest::findId(view.get(), name); }
};

// The first such provider in the catalog, or an empty string if there is none. The caller has to
// rule the empty string out before building a DetailFixture with it.
std::string comingSoonID() {
    for (const CatalogProvider& provider : ServiceCatalog::current().providers) {
        if (provider.availability == CatalogAvailability::comingSoon) {
            return provider.id;
        }
    }
    return {};
}

TEST(ProviderDetail, AComingSoonServiceSaysWhatCannotBeDoneAndOffersARequest) {
    const std::string id = comingSoonID();
    ASSERT_FALSE(id.empty());
    // The capitals in "DOCS" must not keep the route from finding the docs tab.
    DetailFixture fixture(id, {}, std::string("DOCS"));
    EXPECT_EQ(fixture.view->form(), ProviderDetailView::Form::unsupported);
    EXPECT_EQ(fixture.view->tab(), ProviderDetailView::Tab::docs);
    const CatalogProvider provider = *ServiceCatalog::current().provider(id);
    auto* notice = fixture.id(QStringLiteral("provider-notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->accessibleName(), QStringLiteral("Quorvane cannot perform actions for ") +
                                            QString::fromStdString(provider.name) +
                                            QStringLiteral(" yet."));
    EXPECT_EQ(fixture.id(QStringLiteral("provider-tabs"))->accessibleName(),
              QString::fromStdString(provider.name) + QStringLiteral(" sections"));
    // The request has to go to the account page given to this view, and to open it once.
    apptest::click(fixture.id(QStringLiteral("provider-request")));
    ASSERT_EQ(fixture.base.opener.opened.size(), 1U);
    EXPECT_EQ(fixture.base.opener.opened[0].toString().toStdString(), namedAccountPage);

    // Without an account page the notice stays and no request is offered.
    DetailFixture unnamed(id, {}, std::string("DOCS"), std::nullopt);
    EXPECT_EQ(unnamed.view->form(), ProviderDetailView::Form::unsupported);
    EXPECT_NE(unnamed.id(QStringLiteral("provider-notice")), nullptr);
    EXPECT_EQ(unnamed.id(QStringLiteral("provider-request")), nullptr);
}

TEST(ProviderDetail, TheFirstConnectionTurnsThePageIntoTheConnectedPage) {
    DetailFixture fixture("github");
    EXPECT_EQ(fixture.view->form(), ProviderDetailView::Form::connectable);
    apptest::click(fixture.id(QStringLiteral("hero-connect")));
    ASSERT_EQ(fixture.connects.size(), 1U);
    // The page only reports that a connection is wanted; opening the panel is left to whoever
    // supplied onConnect.
    EXPECT_EQ(fixture.connects[0], ConnectPanelPurpose::connect());
    // No second fixture is built: the view that is already open has to notice the new connection
    // and change its form from connectable to connected.
    fixture.base.store->update([](QuorvaneMetadata& document) { githubWorkspace(document); });
    bool loaded = false;
    fixture.base.model->refresh([&] { loaded = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return loaded; }));
    fixture.base.settle();
    EXPECT_EQ(fixture.view->form(), ProviderDetailView::Form::connected);
    EXPECT_NE(fixture.view->connectedView(), nullptr);
}

// --- The connected page ---------------------------------------------------------------

struct ConnectedFixture {
    // Declared first for the same reason as in DetailFixture: the view's pointers lead into it.
    Fixture base;
    std::vector<ConnectPanelPurpose> connects;
    std::unique_ptr<ProviderConnectedView> view;

    explicit ConnectedFixture(const std::function<void(QuorvaneMetadata&)>& document,
                              std::optional<std::string> tab = std::nullopt)
        : base(document) {
        ProviderConnectedView::Inputs inputs;
        inputs.provider = *ServiceCatalog::current().provider("github");
        inputs.implemented = Provider::github;
        inputs.model = base.model.get();
        inputs.onConnect = [this](const ConnectPanelPurpose& purpose) {
            connects.push_back(purpose);
        };
        inputs.opener = &base.opener;
        inputs.bus = base.bus.get();
        // The tab is given by name, such as "Operations"; without one the page opens on the
        // documentation.
        inputs.initialTab = std::move(tab);
        view = std::make_unique<ProviderConnectedView>(std::move(inputs));
        view->resize(1000, 1600);
        view->show();
        base.settle();
    }
    QWidget* id(const QString& name) const { return apptest::findId(view.get(), name); }
    QString text(const QString& name) const {
        auto* label = qobject_cast<QLabel*>(id(name));
        return label ? label->text() : QString();
    }
};

TEST(ProviderConnected, TheOperationsTabWarnsWithoutABindingAndNamesTheBindingWithOne) {
    ConnectedFixture unbound(
        [](QuorvaneMetadata& document) {
            githubWorkspace(document);
            // Cleared after the workspace is added, which leaves the connection in place but bound
            // to nothing.
            document.bindings.clear();
        },
        "Operations");
    EXPECT_EQ(unbound.text(QStringLiteral("operations-no-binding")),
              QStringLiteral("Bind this connection to an environment to use it."));
    EXPECT_NE(unbound.id(QStringLiteral("connected-unbound")), nullptr);

    ConnectedFixture bound(githubWorkspace, "Operations");
    EXPECT_EQ(bound.text(QStringLiteral("operations-policy")),
              QStringLiteral("These switches change the policy on Website / Staging."));
    // The warning must be absent with a binding, otherwise the first half would also pass on a
    // page that shows it regardless.
    EXPECT_EQ(bound.id(QStringLiteral("connected-unbound")), nullptr);
}

// Every place a receipt shows gives each line its word and its mark together: the Activity
// sheet's rows and the project dashboard's (one row), the agents landing's lines, the
// connection's own activity and the vault dashboard's activity (a word, no mark). The owner's
// no is a refusal marked in the danger tint; a prompt nobody answered, a caller that stopped
// waiting and a request never asked keep the refusal's symbol in the warning tint.
TEST(ReceiptMarks, EveryPlaceAReceiptShowsGivesItsWordAndMarkTogether) {
    // The first widgets below are built directly, before a fixture has had the chance to set up
    // the application.
    offscreenApplication();
    struct Ending {
        AuditDecision decision;
        std::string result;
        std::string word;
        std::string symbol;
        QColor colour;
    };
    // Three entries share the decision "denied" and differ in their result text, so the word and
    // the tint cannot be worked out from the decision alone. The mark's shape is the same for the
    // four refusals; only the tint separates the owner's no from the others.
    const std::vector<Ending> endings = {
        {AuditDecision::executed, "Rate limit read.", "Executed", "checkmark.circle", kit::V::accent},
        {AuditDecision::denied, "Human denied approval.", "Denied", "xmark.circle", kit::V::danger},
        {AuditDecision::denied,
         "Quorvane's approval prompt was not answered in time; nothing was done.", "Not answered",
         "xmark.circle", kit::V::warning},
        {AuditDecision::denied,
         "The caller stopped waiting before Quorvane's approval prompt was answered; nothing "
         "was done.",
         "Caller stopped waiting", "xmark.circle", kit::V::warning},
        {AuditDecision::blocked, std::string(OwnerApproval::notAskedRecord), "Not asked",
         "xmark.circle", kit::V::warning},
    };
    // Reads what the mark was asked to show from its properties instead of from pixels. Without a
    // mark it returns an empty name and an invalid colour, which equals none of the endings, so
    // the comparison fails instead of crashing.
    const auto markOf = [](QWidget* holder) -> std::pair<std::string, QColor> {
        auto* symbol = holder->findChild<QWidget*>(QStringLiteral("symbol"));
        if (symbol == nullptr) {
            return {};
        }
        return {symbol->property("symbol").toString().toStdString(),
                symbol->property("colour").value<QColor>()};
    };
    const auto shows = [](QWidget* holder, const QString& text) {
        for (QLabel* label : holder->findChildren<QLabel*>()) {
            if (label->text() == text) {
                return true;
            }
        }
        return false;
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.word);
        // Ties one event to the first project, environment and connection, so it belongs to each
        // of the places that list receipts by one of these. Both the landing and the connected
        // page are seeded from it, and the vault dashboard's content too.
        const auto document = [&](QuorvaneMetadata& metadata) {
            githubWorkspace(metadata);
            AuditEvent event;
            event.id = fixedID(90);
            event.at = now - std::chrono::minutes(2);
            event.operation = "github.rate_limit";
            event.decision = ending.decision;
            event.result = ending.result;
            event.projectID = metadata.projects.front().id;
            event.environmentID = metadata.environments.front().id;
            event.connectionID = metadata.connections.front().id;
            AuditEvent::append(metadata.audit, event);
        };
        const std::pair<std::string, QColor> expected{ending.symbol, ending.colour};

        // The Activity sheet's row, and the project dashboard's, which is the compact one.
        const ReceiptLine line(fixedID(90), now, "github.rate_limit", ending.decision, ending.result);
        // The chip's word and the mark must not depend on the row's size.
        for (const bool compact : {false, true}) {
            ReceiptRow row(line, compact);
            EXPECT_EQ(markOf(&row), expected) << "compact " << compact;
            auto* chip = row.findChild<kit::Chip*>(QStringLiteral("decision"));
            ASSERT_NE(chip, nullptr);
            EXPECT_EQ(chip->text().toStdString(), ending.word) << "compact " << compact;
        }

        // The agents landing's line.
        {
            ::quorvane::testing::TemporaryDirectory directory;
            // Set up by hand because Fixture builds the services page and not this one. The order
            // of declarations matters: background and store come before the model, and the model
            // and defaults before the page that points to them.
            desktop::Background background{1};
            auto store = std::make_shared<MetadataStore>(directory / "metadata");
            store->update(document);
            WorkspaceServices services;
            services.background = &background;
            WorkspaceModel model(store, false, services);
            bool loaded = false;
            model.refresh([&] { loaded = true; });
            ASSERT_TRUE(apptest::waitUntil([&] { return loaded; }));
            desktop::Defaults defaults(directory / "defaults");
            AgentsLandingView::Inputs inputs;
            inputs.model = &model;
            inputs.defaults = &defaults;
            inputs.openSettings = [](SettingsSection) {};
            inputs.openActivity = [] {};
            // Fixes the clock to the value the event was dated from, so its age is two minutes
            // however long the test takes.
            inputs.now = [] { return now; };
            AgentsLandingView page(std::move(inputs));
            page.resize(1000, 800);
            page.show();
            apptest::waitUntil([] { return false; }, std::chrono::milliseconds(30));
            auto* shown = apptest::findId(&page, QStringLiteral("activity-line"));
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(markOf(shown), expected);
            auto* decision = qobject_cast<QLabel*>(apptest::findId(shown, QStringLiteral("decision")));
            ASSERT_NE(decision, nullptr);
            EXPECT_EQ(decision->text().toStdString(), ending.word);
        }

        // The connection's own activity, where the stored word stands in lower case.
        {
            ConnectedFixture connected(document, "Activity");
            auto* shown = connected.id(QStringLiteral("activity-event"));
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(markOf(shown), expected);
            std::string word = ending.word;
            // Only the first letter is lowered: "Not answered" becomes "not answered". The cast is
            // needed because std::tolower is undefined for a negative char.
            word.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(word.front())));
            if (ending.word == "Executed" || ending.word == "Denied") {
                // The owner's no and a request that went through read as their stored names.
                word = rawValue(ending.decision);
            }
            // The label must equal the whole line, for example "not asked", the separator and then
            // the full stored result, so a shortened result fails as well.
            EXPECT_TRUE(shows(shown, QString::fromStdString(word + " \u00B7 " + ending.result)))
                << word;
        }

        // The vault dashboard's activity: the word before the date.
        {
            QuorvaneMetadata metadata;
            document(metadata);
            const auto rows = VaultDashboardContent::activityRows(
                metadata, {}, [](Date) { return std::string("2 minutes ago"); });
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.front().detail, ending.word + " \u00B7 2 minutes ago");
        }
    }
}

// The operations tab's switches are the panel's operation rows: locked for admin, off
// and still without a binding, and a change reaches the stored policy, after which the tab
// shows what was stored.
TEST(ProviderConnected, TheOperationSwitchesAreThePanelsRowsAndChangeTheStoredPolicy) {
    // The expected rows come from the same projection for the catalog's provider, so an operation
    // added there is covered without a change here.
    const std::vector<ConnectorOperationRow> rows =
        ProviderOperationProjection::rows(*ServiceCatalog::current().provider("github"));
    // Finds the switch again on each call, because a stored change can make the tab build its rows
    // anew and leave a kept pointer dangling. Null means there is no such switch at the moment.
    const auto switchOf = [](const ConnectedFixture& fixture, const ConnectorOperationRow& row) {
        return dynamic_cast<kit::V1Switch*>(
            fixture.id(QStringLiteral("operation-") + QString::fromStdString(row.id())));
    };
    ConnectedFixture unbound(
        [](QuorvaneMetadata& document) {
            githubWorkspace(document);
            document.bindings.clear();
        },
        "Operations");
    for (const ConnectorOperationRow& row : rows) {
        kit::V1Switch* toggle = switchOf(unbound, row);
        ASSERT_NE(toggle, nullptr) << row.id();
        // Holds for the locked rows and the others alike: without a binding there is no policy to
        // change.
        EXPECT_FALSE(toggle->isEnabled()) << row.id();
        EXPECT_FALSE(toggle->isChecked()) << row.id();
    }

    ConnectedFixture bound(githubWorkspace, "Operations");
    // Will hold the first operation that is neither locked nor already allowed, so that switching
    // it on is a real change.
    std::optional<ConnectorOperationRow> added;
    for (const ConnectorOperationRow& row : rows) {
        kit::V1Switch* toggle = switchOf(bound, row);
        ASSERT_NE(toggle, nullptr) << row.id();
        EXPECT_EQ(toggle->isEnabled(), !row.isLocked) << row.id();
        // The seeded binding allows the rate limit operation and nothing else, so exactly that
        // switch starts on.
        EXPECT_EQ(toggle->isChecked(), row.operation == Operation::githubRateLimit) << row.id();
        // Each row carries its own help: the detail sits behind a help button.
        auto* line = toggle->parentWidget();
        EXPECT_NE(line->findChild<kit::ContextHelp*>(), nullptr) << row.id();
        if (row.isLocked) {
            EXPECT_NE(line->findChild<QLabel*>(QStringLiteral("operation-lock")), nullptr);
        } else if (!added && row.operation != Operation::githubRateLimit) {
            added = row;
        }
    }
    ASSERT_TRUE(added.has_value());
    apptest::click(switchOf(bound, *added));
    // Waits for the model's policy first and for the switch afterwards: a switch that merely
    // flipped under the press would look right before anything was stored.
    ASSERT_TRUE(apptest::waitUntil([&] {
        return bound.base.model->state().bindings.front().allowedOperations.contains(
            added->operation);
    }));
    ASSERT_TRUE(apptest::waitUntil([&] {
        kit::V1Switch* shown = switchOf(bound, *added);
        // The null check covers the moment in which the tab is being rebuilt and the row cannot be
        // found.
        return shown != nullptr && shown->isChecked();
    }));

    // Switching everything off is refused at the last operation, whose switch stays on.
    apptest::click(switchOf(bound, *added));
    ASSERT_TRUE(apptest::waitUntil([&] {
        return !bound.base.model->state().bindings.front().allowedOperations.contains(
            added->operation);
    }));
    // Lets the tab catch up with the stored policy before the next switch is looked up and
    // pressed.
    bound.base.settle();
    // Starts as the first row because it needs some value; the loop replaces it with the rate
    // limit row, by now the one operation still allowed.
    ConnectorOperationRow last = rows.front();
    for (const ConnectorOperationRow& row : rows) {
        if (row.operation == Operation::githubRateLimit) {
            last = row;
        }
    }
    apptest::click(switchOf(bound, last));
    ASSERT_TRUE(apptest::waitUntil([&] { return bound.base.model->errorMessage().has_value(); }));
    EXPECT_EQ(*bound.base.model->errorMessage(),
              "A binding must allow at least one operation. Remove the binding instead.");
    // The press turned the switch off on the screen, so after the refusal it has to come back on
    // to match the policy.
    ASSERT_TRUE(apptest::waitUntil([&] {
        kit::V1Switch* shown = switchOf(bound, last);
        return shown != nullptr && shown->isChecked();
    }));
    // The whole set is compared, which shows that the refused change removed nothing and the
    // earlier one left nothing behind.
    EXPECT_EQ(bound.base.model->state().bindings.front().allowedOperations,
              std::set<Operation>{Operation::githubRateLimit});
}

TEST(ProviderConnected, SummaryButtonsReachTheTabsAndThePanel) {
    ConnectedFixture fixture(githubWorkspace);
    // No tab was asked for, so this is the page's default.
    EXPECT_EQ(fixture.view->tab(), ProviderConnectedView::Tab::documentation);
    apptest::click(fixture.id(QStringLiteral("connected-browse")));
    fixture.base.settle();
    EXPECT_EQ(fixture.view->tab(), ProviderConnectedView::Tab::resources);
    // The button's name carries the id of the connection shown, here 3 from the seeded workspace.
    apptest::click(fixture.id(QStringLiteral("connected.another.") +
                              QString::fromStdString(fixedID(3).toString())));
    ASSERT_EQ(fixture.connects.size(), 1U);
    EXPECT_EQ(fixture.connects[0], ConnectPanelPurpose::connect());
    std::vector<SettingsSection> sections;
    // Subscribed before the press, since a section posted with no listener would not reach the
    // list. The view is passed as the subscriber.
    fixture.base.bus->subscribe<SettingsSection>(
        fixture.view.get(), QStringLiteral("quorvane.openSettingsSection"),
        [&](const SettingsSection& section) { sections.push_back(section); });
    apptest::click(fixture.id(QStringLiteral("connected-agent")));
    ASSERT_EQ(sections.size(), 1U);
    EXPECT_EQ(sections[0], SettingsSection::mcp);
}

TEST(ProviderConnected, ActivityListsTheNewestEventFirst) {
    ConnectedFixture fixture(
        [](QuorvaneMetadata& document) {
            githubWorkspace(document);
            for (const char* operation : {"github.first", "github.second"}) {
                AuditEvent event;
                event.id = UUID::random();
                // Both events bear the same time, so the dates cannot order them: the later entry
                // in the audit list has to count as the newer.
                event.at = now;
                event.connectionID = fixedID(3);
                event.operation = operation;
                event.decision = AuditDecision::executed;
                document.audit.push_back(event);
            }
        },
        "Activity");
    // findChildren() follows the order of the widget tree, so the list reflects the order in which
    // the rows were added to it.
    const QList<QLabel*> operations =
        fixture.view->findChildren<QLabel*>(QStringLiteral("activity-operation"));
    ASSERT_EQ(operations.size(), 2);
    // The stored name is made readable on the way: "github.second" becomes "Github second".
    EXPECT_EQ(operations[0]->text(), QStringLiteral("Github second"));
    EXPECT_EQ(operations[1]->text(), QStringLiteral("Github first"));
}

TEST(ProviderConnected, DisconnectWaitsForTheTypedLabel) {
    ConnectedFixture fixture(githubWorkspace, "Connection");
    auto* field = qobject_cast<QLineEdit*>(fixture.id(QStringLiteral("disconnect-confirmation")));
    auto* button = qobject_cast<QAbstractButton*>(fixture.id(QStringLiteral("disconnect")));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    // The label is "octo-org", so this differs in one capital letter and must not be enough.
    apptest::type(field, QStringLiteral("Octo-org"));
    EXPECT_FALSE(button->isEnabled());
    // Typing adds to what is there, so the failed attempt is removed first.
    field->clear();
    // The space before and the tab after are ignored; the letters between them must match exactly.
    apptest::type(field, QStringLiteral(" octo-org\t"));
    EXPECT_TRUE(button->isEnabled());
    apptest::click(button);
    fixture.base.settle();
    // The press leaves a removal pending in the model, and the typed label is cleared, so the
    // field is back to the state in which the button was disabled.
    EXPECT_TRUE(fixture.base.model->pendingRemoval().has_value());
    EXPECT_TRUE(fixture.view->disconnectConfirmation().empty());
}

// --- The binding section ------------------------------------------------------------------

TEST(ProviderBindingSectionView, WithoutAProjectItWarnsAndCannotCreate) {
    Fixture base([](QuorvaneMetadata& document) {
        // Everything that refers to a project goes with it, while the connection stays, so the
        // missing project is the reason the section gives.
        githubWorkspace(document);
        document.bindings.clear();
        document.environments.clear();
        document.projects.clear();
    });
    ProviderBindingSection section(*ServiceCatalog::current().provider("github"), Provider::github,
                                   *base.model);
    section.show();
    auto* warning =
        qobject_cast<QLabel*>(apptest::findId(&section, QStringLiteral("binding-no-project")));
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->text(),
              "Create a project in Projects first. A binding always names one "
              "project and one environment.");
    // The button is disabled from the start, so the warning is not merely advice next to a working
    // form.
    EXPECT_FALSE(section.createButton()->isEnabled());
}

TEST(ProviderBindingSectionView, NoOperationIsAModelErrorAndABindingIsRequested) {
    Fixture base([](QuorvaneMetadata& document) {
        githubWorkspace(document);
        document.bindings.clear();
    });
    ProviderBindingSection section(*ServiceCatalog::current().provider("github"), Provider::github,
                                   *base.model);
    section.show();
    // Project, environment and connection are all chosen, which leaves the missing operation as
    // the one thing to refuse.
    section.setProject(fixedID(1));
    section.setEnvironment(fixedID(2));
    section.setConnection(fixedID(3));
    section.create();
    // Read straight after create() without a wait: this refusal is there as soon as the call
    // returns.
    EXPECT_EQ(base.model->errorMessage(),
              std::optional<std::string>("Choose at least one fixed provider action."));
    // Takes the first operation the form offers for this provider, so the test keeps working if
    // the list changes.
    const Operation first = ProviderBindingForm::operations(Provider::github).front();
    section.setOperation(first, true);
    EXPECT_TRUE(section.createButton()->isEnabled());
    section.create();
    // The selection is emptied as soon as the request is handed over, before the binding has to be
    // in the model; the next line waits for that.
    EXPECT_TRUE(section.form().selected.empty());
    EXPECT_TRUE(apptest::waitUntil([&] { return !base.model->state().bindings.empty(); }));
    // The new binding must also be listed by the section that is already open.
    EXPECT_NE(apptest::findId(&section, QStringLiteral("binding-existing")), nullptr);
}

// The section hands an empty Worker script name on as typed; the model refuses it, since a
// binding with no script could never deliver.
TEST(ProviderBindingSectionView, AnEmptyWorkerScriptNameIsRefusedByTheModel) {
    Fixture base([](QuorvaneMetadata& document) {
        Connection cloudflare;
        cloudflare.id = fixedID(20);
        cloudflare.provider = Provider::cloudflare;
        cloudflare.label = "CF";
        // Must name the same id as the credential item added below: connection 20 refers to vault
        // item 21.
        cloudflare.vaultItemID = fixedID(21);
        MetadataDocumentBuilder()
            .project(fixedID(1), "Website")
            .environment(fixedID(2), fixedID(1), "Staging")
            .item(MetadataDocumentBuilder::credentialItem(
                fixedID(21), "CF token", Provider::cloudflare, "cf-account", fixedID(22), now))
            .connection(cloudflare)
            .appendTo(document);
    });
    ProviderBindingSection section(*ServiceCatalog::current().provider("cloudflare"),
                                   Provider::cloudflare, *base.model);
    section.show();
    section.setProject(fixedID(1));
    section.setEnvironment(fixedID(2));
    section.setConnection(fixedID(20));
    section.setOperation(Operation::cloudflareWorkerSecretPut, true);
    // The destination fields have to be there once this operation is chosen, as it needs to know
    // where to deliver.
    EXPECT_NE(apptest::findId(&section, QStringLiteral("binding-destination")), nullptr);
    // An account id of 32 hexadecimal characters has the right shape, so the empty script name is
    // what the model is left to object to.
    section.setCloudflareAccountID(std::string(32, 'a'));
    section.create();
    // Waited for, unlike the missing operation in the test before, whose error is checked straight
    // after the call.
    EXPECT_TRUE(apptest::waitUntil([&] { return base.model->errorMessage().has_value(); }));
    EXPECT_EQ(
        base.model->errorMessage(),
        std::optional<std::string>("A Worker script name is required and cannot contain \"/\", "
                                   "\"?\", \"#\", \"..\" or a control character."));
    // The document was seeded without a binding, so an empty list shows that the refused one was
    // not stored.
    EXPECT_TRUE(base.model->state().bindings.empty());
}

}  // namespace services_pages_tests
}  // namespace quorvane::pages
