#pragma once

#include <QtCore/QFlags>
#include <QtCore/QObject>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/workspace/CoalescedChanges.hpp"
#include "QuorvanePresentation/navigation/ServicesDestinations.hpp"

namespace quorvane {

// The navigation state of the window's services area: the catalog page shown, the search
// text typed on it, the provider whose page is open and the connection of it that was opened,
// and the one pending request to open the connect panel. The window keeps one for its lifetime; nothing of it is saved.
//
// Confined to the GUI thread and never blocks, so it runs nothing on the background pool.
// Every assignment of a published property is announced, also one that stores an equal
// value (choosing the current page again still resets it); the announcements of one turn
// of the event loop arrive as one `changed` with every aspect that was assigned.
class ServicesNavigation final : public QObject {
    Q_OBJECT

  public:
    enum class Aspect : unsigned {
        destination = 1u << 0,
        query = 1u << 1,
        detail = 1u << 2,
        connectPanel = 1u << 3,
        panelReturnFocus = 1u << 4,
        searchFocusRequests = 1u << 5,
    };
    using Aspects = QFlags<Aspect>;

    // Starts on the landing page, or where the development launch route says.
    explicit ServicesNavigation(const ServicesLaunchRoute& route = {},
                                const ServiceCatalog& catalog = ServiceCatalog::current(),
                                QObject* parent = nullptr);

    const ServiceCatalog& catalog() const { return catalog_; }

    const ServicesDestination& destination() const { return destination_; }
    const std::string& query() const { return query_; }
    const std::optional<CatalogProvider>& detail() const { return detail_; }
    // The connection of the open provider that was opened by name (a connection's row in the
    // sidebar); none when the provider's page was opened as a whole.
    const std::optional<UUID>& detailConnection() const { return detailConnection_; }
    const std::optional<ConnectPanelRequest>& connectPanel() const { return connectPanel_; }
    // The control that gets keyboard focus back when the connect panel closes.
    const std::optional<std::string>& panelReturnFocus() const { return panelReturnFocus_; }
    // Each change asks the landing page to focus its search field.
    int searchFocusRequests() const { return searchFocusRequests_; }

    // Direct assignments, as the pages make them: the search field edits the query,
    // opening or closing a provider page sets the detail (with the connection to show, when
    // one was opened), closing the panel clears the request, and the window may set the page.
    void setDestination(ServicesDestination destination);
    void setQuery(std::string query);
    void setDetail(std::optional<CatalogProvider> provider,
                   std::optional<UUID> connection = std::nullopt);
    void setConnectPanel(std::optional<ConnectPanelRequest> request);
    void requestSearchFocus();

    // Shows a catalog page: clears the search, the open provider page and any pending
    // panel request, then sets the page, even when it is the page shown already. The
    // remembered focus target and the focus counter stay.
    void go(ServicesDestination destination);
    // Remembers `returnFocusTo` (none forgets an earlier target) and posts a new request,
    // over whatever page is shown.
    void openConnectPanel(CatalogProvider provider, ConnectPanelPurpose purpose,
                          std::optional<std::string> returnFocusTo);
    // Opens the panel to replace the credential of the connection with that id. False,
    // changing nothing, when `connections` no longer holds it or its provider is not in
    // the catalog, so a stale menu entry never touches a pending request.
    bool replaceCredential(const UUID& connectionID, const std::vector<Connection>& connections);

    // Worked out from the page, the query and the catalog on every read.
    std::string title() const;
    std::optional<std::string> summary() const;
    std::vector<std::string> filters() const;
    std::vector<std::string> starterPaths() const;
    std::vector<CatalogProvider> visibleProviders() const;

  Q_SIGNALS:
    void changed(quorvane::ServicesNavigation::Aspects aspects);

  private:
    void announce(Aspect aspect);

    const ServiceCatalog& catalog_;
    ServicesDestination destination_;
    std::string query_;
    std::optional<CatalogProvider> detail_;
    std::optional<UUID> detailConnection_;
    std::optional<ConnectPanelRequest> connectPanel_;
    std::optional<std::string> panelReturnFocus_;
    int searchFocusRequests_ = 0;
    CoalescedChanges<Aspects> changes_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ServicesNavigation::Aspects)

}  // namespace quorvane
