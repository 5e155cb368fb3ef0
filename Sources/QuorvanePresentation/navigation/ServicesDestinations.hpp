#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvanePresentation/development/DevelopmentFixtures.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

// The rules of the services area's navigation: which catalog page is shown, what it is
// headed and lists, how a development route string names a page, and the request that
// opens the provider connect panel. Plain values over the compiled catalog; the window's
// ServicesNavigation model holds the state and announces its changes.
namespace quorvane {

// One catalog page of the services area. Equal by case and payload.
struct ServicesDestination {
    enum class Kind : std::uint8_t {
        landing,
        allServices,
        secretManagers,
        category,
        useCase,
        industry
    };

    Kind kind = Kind::landing;
    // The category's id, for `category` only.
    CatalogCategoryID category = CatalogCategoryID::build;
    // The use case's or the industry's id, for those two only.
    std::string id;

    static ServicesDestination landing() { return {}; }
    static ServicesDestination allServices() { return {Kind::allServices, {}, {}}; }
    static ServicesDestination secretManagers() { return {Kind::secretManagers, {}, {}}; }
    static ServicesDestination inCategory(CatalogCategoryID category) {
        return {Kind::category, category, {}};
    }
    static ServicesDestination useCase(std::string id) {
        return {Kind::useCase, {}, std::move(id)};
    }
    static ServicesDestination industry(std::string id) {
        return {Kind::industry, {}, std::move(id)};
    }

    friend bool operator==(const ServicesDestination& a, const ServicesDestination& b);
};

// Why the connect panel opens. Equal by case and, for the two cases with one, the
// connection's id.
struct ConnectPanelPurpose {
    enum class Kind : std::uint8_t { overview, connect, replaceCredential, reconnectRegion };

    Kind kind = Kind::connect;
    // For replaceCredential and reconnectRegion only.
    std::optional<UUID> connectionID;

    static ConnectPanelPurpose overview() { return {Kind::overview, std::nullopt}; }
    static ConnectPanelPurpose connect() { return {Kind::connect, std::nullopt}; }
    static ConnectPanelPurpose replaceCredential(const UUID& connection) {
        return {Kind::replaceCredential, connection};
    }
    static ConnectPanelPurpose reconnectRegion(const UUID& connection) {
        return {Kind::reconnectRegion, connection};
    }

    friend bool operator==(const ConnectPanelPurpose& a, const ConnectPanelPurpose& b);
};

// What the connect panel's host does when the panel ends or asks for something.
struct ConnectPanelCallbacks {
    // The panel is done; the host clears its request (which removes the panel).
    std::function<void()> onClose;
    // A verified connection was handed over by "Done"; called before onClose.
    std::function<void(const Connection&)> onConnected;
    // Leave the panel for the provider's own page.
    std::function<void()> onOpenPage;
    // Reopen for the same provider with another purpose.
    std::function<void(const ConnectPanelPurpose&)> onSwitchPurpose;
};

// One request to open the connect panel. Its identity is `id`, fresh for every request,
// so a second request for the same provider and purpose is another request and reopens
// the panel.
struct ConnectPanelRequest {
    UUID id;
    CatalogProvider provider;
    ConnectPanelPurpose purpose;
    // None in normal use.
    std::optional<PanelCaptureState> capture;

    // A request with a fresh random id.
    static ConnectPanelRequest fresh(CatalogProvider provider, ConnectPanelPurpose purpose,
                                     std::optional<PanelCaptureState> capture = std::nullopt);

    // The region the panel preselects: for replacing or moving a connection still in
    // `connections`, the connection's stored region while the provider documents it;
    // otherwise, and for every other purpose, the provider's first region; none for a
    // provider without regions.
    std::optional<std::string> initialRegion(const std::vector<Connection>& connections) const;

    friend bool operator==(const ConnectPanelRequest& a, const ConnectPanelRequest& b) {
        return a.id == b.id;
    }
};

// What a destination's page says and lists, worked out from the catalog on every call.
namespace ServicesPages {

std::string title(const ServicesDestination& destination, const ServiceCatalog& catalog);
std::optional<std::string> summary(const ServicesDestination& destination,
                                   const ServiceCatalog& catalog);
std::vector<std::string> filters(const ServicesDestination& destination,
                                 const ServiceCatalog& catalog);
std::vector<std::string> starterPaths(const ServicesDestination& destination,
                                      const ServiceCatalog& catalog);
// The destination's providers that match `query` (a blank query matches all), available
// first, then coming soon, then requested, each group by name ignoring case; rows neither
// separates keep the destination's order.
std::vector<CatalogProvider> visibleProviders(const ServicesDestination& destination,
                                              std::string_view query,
                                              const ServiceCatalog& catalog);
// The page a development route string names: "all" or "all-services",
// "secret-managers" or "secretManagers", "category:<raw id>", "use-case:<id>" or
// "useCase:<id>", "industry:<id>" (everything after the first colon is the id). Exact
// and case-sensitive; none for anything else, including an id the catalog lacks.
std::optional<ServicesDestination> destination(std::string_view route,
                                               const ServiceCatalog& catalog);

}  // namespace ServicesPages

// The development launch routes the services area starts from, as the program's routes
// read them from its environment; all none in normal use.
struct ServicesLaunchRoute {
    std::optional<std::string> destination;
    std::optional<std::string> providerID;
    std::optional<PanelCaptureState> capture;

    // What the launch routes name: the destination, the provider and the forced
    // connect-panel state (the last never in a production build).
    static ServicesLaunchRoute of(const DevelopmentRoutes& routes);
};

// The navigation's state as a new window starts it: the landing page, unless the launch
// route names a page, a provider (whose page opens, on all services when no page was
// named) and, with a provider, a forced connect-panel state (the panel opens for the
// provider instead of its page). What the catalog cannot find changes nothing.
struct ServicesStart {
    ServicesDestination destination;
    std::optional<CatalogProvider> detail;
    std::optional<ConnectPanelRequest> connectPanel;

    static ServicesStart from(const ServicesLaunchRoute& route, const ServiceCatalog& catalog);
};

}  // namespace quorvane
