#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/UUID.hpp"
#include "QuorvanePresentation/projections/ProviderStanding.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

// What the global search palette lists for a query: one flat list of hits over the vault
// items, the projects, the catalog's services and the provider resources, the groups the
// list is shown in, and where the highlight goes. Pure functions of the metadata document,
// the catalog, the query and the time; the palette computes the list once per change of
// the query or the document and looks every row's place up in that one list.
namespace quorvane::GlobalSearchContent {

inline constexpr std::string_view accessibilityLabel = "Global search";
inline constexpr std::string_view placeholder = "Search secrets, projects, services\u2026";
inline constexpr std::string_view fieldLabel = "Search secrets, projects and services";
inline constexpr std::string_view idleText = "Search your vault, projects and services.";
inline constexpr std::string_view shortcut = "\u2318K";
inline constexpr std::string_view projectsPath = "PROJECTS";
inline constexpr std::string_view servicesPath = "SERVICES";
inline constexpr std::string_view connectedServicesPath = "SERVICES \u203A CONNECTED";
// The kind of a service the catalog lists but Quorvane cannot connect.
inline constexpr std::string_view listedOnlyLabel = "Not available yet";
inline constexpr std::string_view pathSeparator = " \u203A ";

// The list never holds more hits than this, whatever the sources hold.
inline constexpr std::size_t maximumResults = 40;

// The colour of a hit's dot, named by its token.
enum class Tint { violet, blue, success, cyan, warning, amber, danger };

struct Destination {
    enum class Kind { vaultItem, project, provider, resource };
    Kind kind = Kind::vaultItem;
    // The vault item's or the resource's id.
    std::optional<platform::UUID> id;
    // The project's name, the catalog id, or the resource's provider slug.
    std::string text;

    friend bool operator==(const Destination&, const Destination&) = default;
};

struct Hit {
    std::string id;
    std::string title;
    std::string path;
    std::string kindLabel;
    Tint tint = Tint::violet;
    Destination destination;

    // Hits are the same hit when their ids are equal, whatever else they carry.
    friend bool operator==(const Hit& a, const Hit& b) { return a.id == b.id; }
};

struct Group {
    std::string path;
    // The group's hits as positions in the flat list, in list order.
    std::vector<std::size_t> positions;
};

// The flat list: vault items, projects, services, then resources, cut at 40. A connected
// service's kind reads how its connections stand as the reminders read them (`agentUse`,
// ProviderStanding): "Connected" in green only while agents can use every one of them.
std::vector<Hit> results(const QuorvaneMetadata& document, const ServiceCatalog& catalog,
                         std::string_view query, platform::Date now,
                         const ProviderStanding::AgentUseOf& agentUse = {});

// The list grouped by path, groups in the order of their first hit.
std::vector<Group> groups(const std::vector<Hit>& results);

// The position of the first hit with `id`; none when the list holds no such hit.
std::optional<std::size_t> position(const std::vector<Hit>& results, std::string_view id);

// The highlight after an arrow press of `step` (-1 or +1): clamped to the list, unchanged
// for an empty list.
int moved(int highlighted, int step, std::size_t count);

// The hit Return opens: the highlighted one while the highlight lies inside the list.
std::optional<Hit> highlightedHit(const std::vector<Hit>& results, int highlighted);

// What opening a hit calls on the host; `nothing` when its provider is not in the catalog.
struct Opening {
    enum class Kind { vaultItem, project, provider, nothing };
    Kind kind = Kind::nothing;
    std::optional<platform::UUID> itemID;
    std::string projectName;
    std::optional<CatalogProvider> provider;
};
Opening opening(const Hit& hit, const ServiceCatalog& catalog);

// The empty list's text: it quotes the query as typed, spaces and all.
std::string emptyText(std::string_view query);
// "<title>, <kind>, in <path>".
std::string rowAccessibleName(const Hit& hit);
// The id a row's scroll position is found by.
std::string rowIdentifier(const Hit& hit);

}  // namespace quorvane::GlobalSearchContent
