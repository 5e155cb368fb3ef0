/*
 * Holds which catalog page, search, provider page and connect request are current, and works out
 * the page's texts and lists from them on demand. The setters store first and then announce, and
 * the larger moves are built from those setters, so they need no signalling of their own.
 * Announcements are gathered in one place, which means a listener hears of a finished move and not
 * of its steps.
 */
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"

#include <QtCore/QMetaObject>

#include <utility>

namespace quorvane {

// The catalog is held by reference and must outlive this object. The start values are stored
// without an announcement, as nobody can be connected yet.
ServicesNavigation::ServicesNavigation(const ServicesLaunchRoute& route,
                                       const ServiceCatalog& catalog, QObject* parent)
    : QObject(parent), catalog_(catalog) {
    ServicesStart start = ServicesStart::from(route, catalog_);
    destination_ = std::move(start.destination);
    detail_ = std::move(start.detail);
    connectPanel_ = std::move(start.connectPanel);
}

void ServicesNavigation::announce(Aspect aspect) {
    changes_.add(this, Aspects(aspect), [this](Aspects changes) { Q_EMIT changed(changes); });
}

void ServicesNavigation::setDestination(ServicesDestination destination) {
    destination_ = std::move(destination);
    announce(Aspect::destination);
}

void ServicesNavigation::setQuery(std::string query) {
    query_ = std::move(query);
    announce(Aspect::query);
}

void ServicesNavigation::setDetail(std::optional<CatalogProvider> provider,
                                   std::optional<UUID> connection) {
    // A connection is kept only together with its provider: a call with no provider but a
    // connection id stores neither.
    detailConnection_ = provider ? connection : std::nullopt;
    detail_ = std::move(provider);
    announce(Aspect::detail);
}

void ServicesNavigation::setConnectPanel(std::optional<ConnectPanelRequest> request) {
    connectPanel_ = std::move(request);
    announce(Aspect::connectPanel);
}

void ServicesNavigation::requestSearchFocus() {
    // A counter, so that two requests in a row still differ from each other where a flag would
    // already be set.
    ++searchFocusRequests_;
    announce(Aspect::searchFocusRequests);
}

void ServicesNavigation::go(ServicesDestination destination) {
    setQuery({});
    setDetail(std::nullopt);
    setConnectPanel(std::nullopt);
    setDestination(std::move(destination));
}

void ServicesNavigation::openConnectPanel(CatalogProvider provider, ConnectPanelPurpose purpose,
                                          std::optional<std::string> returnFocusTo) {
    // The focus target is separate from the request, so clearing the request when the panel closes
    // leaves the target readable.
    panelReturnFocus_ = std::move(returnFocusTo);
    announce(Aspect::panelReturnFocus);
    setConnectPanel(ConnectPanelRequest::fresh(std::move(provider), std::move(purpose)));
}

bool ServicesNavigation::replaceCredential(const UUID& connectionID,
                                           const std::vector<Connection>& connections) {
    for (const Connection& connection : connections) {
        if (connection.id != connectionID) {
            continue;
        }
        // The provider is looked up before anything is assigned, which is what lets a failed
        // lookup leave the state as it was.
        std::optional<CatalogProvider> provider = catalog_.provider(connection.provider.rawValue());
        if (!provider) {
            return false;
        }
        // Passing no focus target also forgets the one an earlier panel left.
        openConnectPanel(std::move(*provider),
                         ConnectPanelPurpose::replaceCredential(connection.id), std::nullopt);
        return true;
    }
    return false;
}

std::string ServicesNavigation::title() const {
    return ServicesPages::title(destination_, catalog_);
}

std::optional<std::string> ServicesNavigation::summary() const {
    return ServicesPages::summary(destination_, catalog_);
}

std::vector<std::string> ServicesNavigation::filters() const {
    return ServicesPages::filters(destination_, catalog_);
}

std::vector<std::string> ServicesNavigation::starterPaths() const {
    return ServicesPages::starterPaths(destination_, catalog_);
}

// The one derived value that depends on the search text; the others follow from the page and
// catalog alone.
std::vector<CatalogProvider> ServicesNavigation::visibleProviders() const {
    return ServicesPages::visibleProviders(destination_, query_, catalog_);
}

}  // namespace quorvane
