#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/sidebar/SidebarListContent.hpp"
#include "QuorvanePresentation/navigation/ServicesDestinations.hpp"
#include "QuorvanePresentation/navigation/SidebarSiblingOrder.hpp"
#include "QuorvanePresentation/projections/ConnectionAgentUse.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

// What the sidebar shows under the Services page: the owner's connections first, in the
// owner's order, then the ways into the catalog. Rebuilt from the document, the services
// navigation's page, the sidebar search and the stored order on every change. Pure.
namespace quorvane {

// The dot a connection row draws for its verification state.
enum class SidebarStatusTint : std::uint8_t { danger, success, warning };

enum class ConnectionMenuAction : std::uint8_t { move, openService, reconnect, remove };
using ConnectionMenuItem = SidebarMenuItem<ConnectionMenuAction>;

struct ServicesSidebarRow {
    enum class Kind : std::uint8_t { connection, secretManagers, category, useCase, industry };

    Kind kind = Kind::connection;
    // The row's identity within its section: the connection's or the catalog entry's id.
    std::string key;
    std::string title;
    // The catalog rows offer "Open" and their title behind the ellipsis button.
    bool showsActions = false;
    std::optional<std::string> subtitle;
    std::optional<std::int64_t> count;
    bool selected = false;
    std::optional<SidebarStatusTint> status;
    bool statusPulses = false;
    std::optional<std::string> statusLabel;

    // A connection row's connection as drawn, its drag text and its menu.
    std::optional<Connection> connection;
    std::optional<std::string> dragPayload;
    std::vector<ConnectionMenuItem> menu;
    // Where a catalog row leads.
    std::optional<ServicesDestination> destination;

    friend bool operator==(const ServicesSidebarRow&, const ServicesSidebarRow&) = default;
};

struct ServicesSidebarGroup {
    std::string title;
    // The section's whole list, before the search.
    std::int64_t count = 0;
    std::vector<ServicesSidebarRow> rows;

    friend bool operator==(const ServicesSidebarGroup&, const ServicesSidebarGroup&) = default;
};

struct ServicesSectionContent {
    static constexpr std::string_view connectedTitle = "Connected services";
    static constexpr std::string_view secretManagersTitle = "Secret managers";
    static constexpr std::string_view categoriesTitle = "By category";
    static constexpr std::string_view useCasesTitle = "By use case";
    static constexpr std::string_view industriesTitle = "By industry";
    static constexpr std::string_view openService = "Open service";
    static constexpr std::string_view reconnect = "Reconnect\u2026";
    static constexpr std::string_view removeConnection = "Remove connection\u2026";
    static constexpr std::string_view secretManagersKey = "secret-managers";

    // Whether agents can use a connection now (ConnectionAgentUse).
    using AgentUseOf = std::function<ConnectionAgentUse(const Connection&)>;

    // The five sections, in order; each keeps its title and count when the search leaves
    // it without rows.
    static std::vector<ServicesSidebarGroup> sections(const QuorvaneMetadata& state,
                                                        const ServiceCatalog& catalog,
                                                        const ServicesDestination& destination,
                                                        std::string_view query,
                                                        const SidebarSiblingOrder& order,
                                                        const AgentUseOf& agentUse = {});

    // One connection's row and its menu. A verified connection whose verification agents
    // can no longer use (`use`) is marked as one to verify again.
    static ServicesSidebarRow connectionRow(const Connection& connection,
                                            const QuorvaneMetadata& state,
                                            const SidebarSiblingOrder& order,
                                            const std::optional<ConnectionAgentUse>& use =
                                                std::nullopt);
    static std::vector<ConnectionMenuItem> connectionActions(const Connection& connection,
                                                             const QuorvaneMetadata& state,
                                                             const SidebarSiblingOrder& order);
    // The provider title, and " · " and the region label when the connection has one.
    static std::string subtitle(const Connection& connection);
    static SidebarStatusTint status(ConnectionState state);

    // The catalog row a connection's provider has; none when the catalog has none.
    static std::optional<CatalogProvider> catalogRow(const Connection& connection,
                                                     const ServiceCatalog& catalog);
    // What "Open service" opens: the catalog row of the connection with `id` in the
    // current document; none when the connection is gone or its provider has no row.
    static std::optional<CatalogProvider> openedService(const UUID& id,
                                                        const QuorvaneMetadata& state,
                                                        const ServiceCatalog& catalog);
};

}  // namespace quorvane
