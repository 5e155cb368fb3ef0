/*
 * Builds the Services sidebar from two sources, the document's connections and the service
 * catalog. `sections` walks each list, drops the entries the search does not keep and appends one
 * group per list, taking the group's count from the unfiltered list. Connections pass through
 * `connectionRow`, which combines verification state, agent use and the menu; catalog entries
 * share one helper that marks the row leading to the current destination. `openedService` later
 * goes from a connection's id back to its catalog entry. All of it works on the arguments alone
 * and keeps no state.
 */
#include "QuorvanePresentation/content/sidebar/ServicesSectionContent.hpp"

#include <algorithm>
#include <utility>

#include "QuorvanePresentation/copy/ConnectionCopy.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/ProviderRegionChoice.hpp"

namespace quorvane {

namespace services_section_detail {

// Takes the ids from the document and not from the rows shown, so the order items of a
// connection's menu also reckon with connections the search has hidden.
std::vector<std::string> connectionIDs(const QuorvaneMetadata& state) {
    return SidebarSiblingOrder::siblings(state, SidebarOrder::servicesParent);
}

// Fills the fields that catalog rows of every kind share. Status, subtitle, connection and drag
// text stay unset, since those belong to connection rows. An absent `count` means the row has no
// number, which differs from a count of zero.
ServicesSidebarRow catalogRow(ServicesSidebarRow::Kind kind, std::string key, std::string title,
                              std::optional<std::int64_t> count, ServicesDestination target,
                              const ServicesDestination& current) {
    ServicesSidebarRow row;
    row.kind = kind;
    row.key = std::move(key);
    row.title = std::move(title);
    row.showsActions = true;
    row.count = count;
    // The comparison must come before `target` is moved into the row; after the move its value
    // could no longer be relied on.
    row.selected = target == current;
    row.destination = std::move(target);
    return row;
}

}  // namespace services_section_detail

std::string ServicesSectionContent::subtitle(const Connection& connection) {
    std::string text = connection.provider.title();
    // The separator is added only together with a region, so a connection without one shows the
    // bare provider title.
    if (const std::optional<std::string> region = ProviderRegionChoice::label(connection)) {
        text += " \u00B7 ";
        text += *region;
    }
    return text;
}

SidebarStatusTint ServicesSectionContent::status(ConnectionState state) {
    switch (state) {
        case ConnectionState::failed:
            return SidebarStatusTint::danger;
        case ConnectionState::verified:
            return SidebarStatusTint::success;
        // Unverified leaves the switch for the shared return below, which also gives a result for
        // a value outside the named states.
        case ConnectionState::unverified:
            break;
    }
    return SidebarStatusTint::warning;
}

// The remove item is added without looking the connection up in `state`, unlike the project menu,
// which checks that its project still exists. Here `state` serves only to find the siblings for
// the order items.
std::vector<ConnectionMenuItem> ServicesSectionContent::connectionActions(
    const Connection& connection, const QuorvaneMetadata& state, const SidebarSiblingOrder& order) {
    std::vector<ConnectionMenuItem> menu = ConnectionMenuItem::orderItems(
        order.orderMenu(connection.id.toString(), services_section_detail::connectionIDs(state),
                        SidebarOrder::servicesParent),
        ConnectionMenuAction::move);
    menu.push_back(ConnectionMenuItem::divider());
    menu.push_back(ConnectionMenuItem::item(std::string(openService), ConnectionMenuAction::openService));
    menu.push_back(ConnectionMenuItem::item(std::string(reconnect), ConnectionMenuAction::reconnect));
    menu.push_back(ConnectionMenuItem::divider());
    menu.push_back(ConnectionMenuItem::item(std::string(removeConnection),
                                            ConnectionMenuAction::remove, true));
    return menu;
}

// Sets the status and its label from the verification state first, then lets agent use override
// both. That order matters: the override would be lost if the plain values were written after it.
ServicesSidebarRow ServicesSectionContent::connectionRow(
    const Connection& connection, const QuorvaneMetadata& state, const SidebarSiblingOrder& order,
    const std::optional<ConnectionAgentUse>& use) {
    ServicesSidebarRow row;
    row.kind = ServicesSidebarRow::Kind::connection;
    row.key = connection.id.toString();
    // The title goes through `shownName`, while the search in `sections` compares the label as
    // stored.
    row.title = shownName(connection.label);
    row.subtitle = subtitle(connection);
    row.status = status(connection.state);
    row.statusPulses = connection.state == ConnectionState::failed;
    row.statusLabel = ConnectionCopy::verification(connection);
    // Only a verified connection can be downgraded. If its use needs attention, success becomes
    // warning and the label becomes the use's own text. A failed connection with the same use
    // keeps danger, its pulse and its verification label, so the more serious state is not hidden.
    if (use && connection.state == ConnectionState::verified && use->needsAttention()) {
        row.status = SidebarStatusTint::warning;
        row.statusLabel = use->state();
    }
    row.connection = connection;
    row.dragPayload = SidebarDragPayload::make(SidebarDragPayload::servicesArea, row.key);
    row.menu = connectionActions(connection, state, order);
    return row;
}

// The order of the `push_back` calls is the order of the sections. The using-declaration for
// `catalogRow` hides the static member of the same name inside this body, so the calls below reach
// the row-building helper and not the provider lookup.
std::vector<ServicesSidebarGroup> ServicesSectionContent::sections(
    const QuorvaneMetadata& state, const ServiceCatalog& catalog,
    const ServicesDestination& destination, std::string_view query,
    const SidebarSiblingOrder& order, const AgentUseOf& agentUse) {
    using Kind = ServicesSidebarRow::Kind;
    using services_section_detail::catalogRow;
    std::vector<ServicesSidebarGroup> result;

    ServicesSidebarGroup connected{std::string(connectedTitle),
                                     static_cast<std::int64_t>(state.connections.size()),
                                     {}};
    // The stored order is applied to all connections before the search filters them, so the rows
    // that remain keep their relative order.
    for (const Connection& connection :
         order.orderedRecords(state.connections, SidebarOrder::servicesParent)) {
        if (SidebarSearch::keep(query, connection.label) ||
            SidebarSearch::keep(query, connection.provider.title())) {
            // An empty `agentUse` must not be called, as an empty `std::function` throws. It
            // becomes an absent use, and the row then shows the verification state alone.
            connected.rows.push_back(connectionRow(
                connection, state, order,
                agentUse ? std::optional<ConnectionAgentUse>(agentUse(connection)) : std::nullopt));
        }
    }
    result.push_back(std::move(connected));

    // The way to the secret managers stays whatever the search.
    const std::vector<CatalogProvider> managers = catalog.secretManagers();
    // This group has a single row however many managers there are: with 12 in the catalog, both
    // the group and its row carry 12.
    ServicesSidebarGroup secretManagers{std::string(secretManagersTitle),
                                          static_cast<std::int64_t>(managers.size()),
                                          {}};
    secretManagers.rows.push_back(catalogRow(
        Kind::secretManagers, std::string(secretManagersKey),
        ServiceCatalog::secretManagerDestination().title,
        static_cast<std::int64_t>(managers.size()), ServicesDestination::secretManagers(),
        destination));
    result.push_back(std::move(secretManagers));

    ServicesSidebarGroup categories{std::string(categoriesTitle),
                                      static_cast<std::int64_t>(catalog.categories.size()),
                                      {}};
    // Catalog entries keep the catalog's own order; the stored sibling order applies only to
    // connections. The group counts categories, while each row counts what the catalog holds for
    // that category.
    for (const CatalogCategory& category : catalog.categories) {
        if (SidebarSearch::keep(query, category.title) || SidebarSearch::keep(query, category.label)) {
            categories.rows.push_back(catalogRow(
                Kind::category, rawValue(category.id), category.title,
                static_cast<std::int64_t>(catalog.count(category.id)),
                ServicesDestination::inCategory(category.id), destination));
        }
    }
    result.push_back(std::move(categories));

    ServicesSidebarGroup useCases{std::string(useCasesTitle),
                                    static_cast<std::int64_t>(catalog.useCases.size()),
                                    {}};
    // Use cases and industries are matched by title alone, and their rows carry no count.
    for (const CatalogUseCase& useCase : catalog.useCases) {
        if (SidebarSearch::keep(query, useCase.title)) {
            useCases.rows.push_back(catalogRow(Kind::useCase, useCase.id, useCase.title,
                                               std::nullopt,
                                               ServicesDestination::useCase(useCase.id),
                                               destination));
        }
    }
    result.push_back(std::move(useCases));

    ServicesSidebarGroup industries{std::string(industriesTitle),
                                      static_cast<std::int64_t>(catalog.industries.size()),
                                      {}};
    for (const CatalogIndustry& industry : catalog.industries) {
        if (SidebarSearch::keep(query, industry.title)) {
            industries.rows.push_back(catalogRow(Kind::industry, industry.id, industry.title,
                                                 std::nullopt,
                                                 ServicesDestination::industry(industry.id),
                                                 destination));
        }
    }
    result.push_back(std::move(industries));
    return result;
}

// Looks the provider up by its raw value, so the result depends on the connection's provider and
// not on its label, state or region.
std::optional<CatalogProvider> ServicesSectionContent::catalogRow(const Connection& connection,
                                                                  const ServiceCatalog& catalog) {
    return catalog.provider(connection.provider.rawValue());
}

// Starts from the id and not from the connection copied into the row, so the provider is read as
// the document has it at the time of the call. Either lookup can come up empty, and the caller
// cannot tell from the result which one did.
std::optional<CatalogProvider> ServicesSectionContent::openedService(
    const UUID& id, const QuorvaneMetadata& state, const ServiceCatalog& catalog) {
    const auto found = std::ranges::find(state.connections, id, &Connection::id);
    if (found == state.connections.end()) {
        return std::nullopt;
    }
    return catalogRow(*found, catalog);
}

}  // namespace quorvane
