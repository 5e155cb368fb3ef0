#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane {
namespace services_navigation_tests {

using approvaltest::offscreenApplication;
using Aspect = ServicesNavigation::Aspect;
using Aspects = ServicesNavigation::Aspects;
using Destination = ServicesDestination;
using Purpose = ConnectPanelPurpose;

// Every announcement the navigation makes, one entry per emission.
struct Announcements {
    std::vector<Aspects> seen;

    explicit Announcements(ServicesNavigation& navigation) {
        QObject::connect(&navigation, &ServicesNavigation::changed,
                         [this](Aspects aspects) { seen.push_back(aspects); });
    }
    std::vector<Aspects> drained() {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
        }
        return std::exchange(seen, {});
    }
};

Connection connectionOf(Provider provider) {
    Connection connection;
    connection.id = UUID::random();
    connection.provider = provider;
    connection.label = "work";
    return connection;
}

CatalogProvider github() {
    return *ServiceCatalog::current().provider("github");
}

TEST(ServicesNavigation, ANewNavigationShowsTheLandingPageOverTheWholeCatalog) {
    offscreenApplication();
    ServicesNavigation navigation;
    EXPECT_EQ(navigation.destination(), Destination::landing());
    EXPECT_EQ(navigation.query(), "");
    EXPECT_FALSE(navigation.detail().has_value());
    EXPECT_FALSE(navigation.connectPanel().has_value());
    EXPECT_FALSE(navigation.panelReturnFocus().has_value());
    EXPECT_EQ(navigation.searchFocusRequests(), 0);
    EXPECT_EQ(navigation.title(), "Services");
    EXPECT_FALSE(navigation.summary().has_value());
    EXPECT_TRUE(navigation.filters().empty());
    EXPECT_TRUE(navigation.starterPaths().empty());
    const auto visible = navigation.visibleProviders();
    EXPECT_EQ(visible.size(), ServiceCatalog::current().providers.size());
    EXPECT_EQ(visible, ServicesPages::visibleProviders(Destination::landing(), "",
                                                       ServiceCatalog::current()));
}

TEST(ServicesNavigation, GoResetsThePageEvenWhenItIsTheOneShown) {
    offscreenApplication();
    ServicesNavigation navigation;
    Announcements announcements(navigation);
    navigation.openConnectPanel(github(), Purpose::connect(), "card-github");
    const Connection connection = connectionOf(Provider::github);
    ASSERT_TRUE(navigation.replaceCredential(connection.id, {connection}));
    navigation.openConnectPanel(github(), Purpose::overview(), "card-github");
    navigation.setQuery("git");
    navigation.setDetail(github());
    announcements.drained();

    navigation.go(Destination::landing());
    EXPECT_EQ(navigation.destination(), Destination::landing());
    EXPECT_EQ(navigation.query(), "");
    EXPECT_FALSE(navigation.detail().has_value());
    EXPECT_FALSE(navigation.connectPanel().has_value());
    EXPECT_EQ(navigation.panelReturnFocus(), "card-github");
    // One announcement for the turn, naming the four assignments, equal ones included.
    EXPECT_EQ(announcements.drained(),
              std::vector<Aspects>{Aspects(Aspect::query) | Aspect::detail | Aspect::connectPanel |
                                   Aspect::destination});

    navigation.setDestination(Destination::landing());
    EXPECT_EQ(announcements.drained(), std::vector<Aspects>{Aspects(Aspect::destination)});
    navigation.requestSearchFocus();
    EXPECT_EQ(navigation.searchFocusRequests(), 1);
    EXPECT_EQ(announcements.drained(), std::vector<Aspects>{Aspects(Aspect::searchFocusRequests)});
    EXPECT_TRUE(announcements.drained().empty());
}

TEST(ServicesNavigation, AStaleOrUnknownConnectionNeverTouchesAPendingRequest) {
    offscreenApplication();
    ServiceCatalog withoutGitHub = ServiceCatalog::current();
    std::erase_if(withoutGitHub.providers,
                  [](const CatalogProvider& provider) { return provider.id == "github"; });
    ServicesNavigation navigation({}, withoutGitHub);
    navigation.openConnectPanel(*withoutGitHub.provider("cloudflare"), Purpose::connect(),
                                "card-cloudflare");
    const ConnectPanelRequest pending = *navigation.connectPanel();

    const Connection known = connectionOf(Provider::cloudflare);
    const Connection notInCatalog = connectionOf(Provider::github);
    EXPECT_FALSE(navigation.replaceCredential(UUID::random(), {known, notInCatalog}));
    EXPECT_FALSE(navigation.replaceCredential(known.id, {}));
    EXPECT_FALSE(navigation.replaceCredential(notInCatalog.id, {known, notInCatalog}));
    ASSERT_TRUE(navigation.connectPanel().has_value());
    EXPECT_EQ(navigation.connectPanel()->id, pending.id);
    EXPECT_EQ(navigation.connectPanel()->purpose, Purpose::connect());
    EXPECT_EQ(navigation.panelReturnFocus(), "card-cloudflare");
}

TEST(ServicesNavigation, EachReplacementIsANewRequestForThatConnection) {
    offscreenApplication();
    ServicesNavigation navigation;
    navigation.go(Destination::secretManagers());
    navigation.setQuery("vault");
    navigation.openConnectPanel(github(), Purpose::connect(), "card-github");
    const Connection connection = connectionOf(Provider::cloudflare);

    ASSERT_TRUE(
        navigation.replaceCredential(connection.id, {connectionOf(Provider::github), connection}));
    const ConnectPanelRequest first = *navigation.connectPanel();
    ASSERT_TRUE(navigation.replaceCredential(connection.id, {connection}));
    const ConnectPanelRequest second = *navigation.connectPanel();
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(second.purpose, Purpose::replaceCredential(connection.id));
    EXPECT_EQ(second.provider.id, "cloudflare");
    EXPECT_FALSE(second.capture.has_value());
    EXPECT_FALSE(navigation.panelReturnFocus().has_value());
    // The panel opens over the page shown.
    EXPECT_EQ(navigation.destination(), Destination::secretManagers());
    EXPECT_EQ(navigation.query(), "vault");
    EXPECT_EQ(navigation.title(), "Secret managers");
}

TEST(ServicesNavigation, ALaunchRouteOpensItsPageProviderAndCapture) {
    offscreenApplication();
    ServicesNavigation page({"category:backend-cloud", "github", std::nullopt});
    EXPECT_EQ(page.destination(), Destination::inCategory(CatalogCategoryID::backendCloud));
    ASSERT_TRUE(page.detail().has_value());
    EXPECT_EQ(page.detail()->id, "github");

    ServicesNavigation capture({std::nullopt, "github", PanelCaptureState::enableEmpty});
    EXPECT_EQ(capture.destination(), Destination::allServices());
    EXPECT_FALSE(capture.detail().has_value());
    ASSERT_TRUE(capture.connectPanel().has_value());
    EXPECT_EQ(capture.connectPanel()->capture, PanelCaptureState::enableEmpty);
    EXPECT_EQ(capture.title(), "All services");
}

}  // namespace services_navigation_tests
}  // namespace quorvane
