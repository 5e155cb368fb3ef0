#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/layout/LandingSections.hpp"
#include "QuorvanePresentation/navigation/ServicesDestinations.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

// What the main window's home page shows, as plain values: its landing rows, the pinned
// projects and secrets, the quick actions with the stealth switch's card, and the browse
// rail's cards by use case or industry. Pure functions of the metadata snapshot and the
// catalog.
namespace quorvane::HomeContent {

// Compact below 860 points of width; 860 itself is not.
bool isCompact(double width);

using landing_sections::canvasSpacing;
using landing_sections::quickActionsSection;
using landing_sections::SectionSize;
inline constexpr SectionSize featuredSection{"featured", 206, 176};
inline constexpr SectionSize browseSection{"browse", 226, 160};
// The rows in order, as the landing-layout self-check reads them under "Home".
const std::vector<SectionSize>& landingSections();

// The quick actions' and browse rail's body: the row less its 24-point heading and 12-point
// gap, never below 0; the quick-action grid's gap is 8 under 108 points, else 20.
double bodyHeight(double granted);
double quickActionSpacing(double bodyHeight);
// The pinned panel beside the pager: the row less 28 points, never below 0.
double pinnedPanelHeight(double granted);

// The browse cards' gradients, in order; card i takes gradient i mod 5.
const std::vector<TemplateGradient>& browseGradients();
const TemplateGradient& browseGradient(std::size_t index);
// The first 3 cards when compact, else the first 5.
std::size_t browseCardCount(std::size_t items, bool compact);

inline constexpr std::string_view title = "Home";
inline constexpr std::string_view searchPlaceholder = "Search vault, projects, services";
inline constexpr std::string_view connectService = "Connect a service";
inline constexpr std::string_view connectServiceHint = "Opens the Services page";
inline constexpr std::string_view pinnedKindLabel = "Pinned kind";
inline constexpr std::string_view browseHeading = "Services";
inline constexpr std::string_view browseByLabel = "Browse services by";
inline constexpr std::string_view viewAll = "View all";
inline constexpr std::string_view quickActionsHeading = "Quick actions";
inline constexpr std::string_view noProjects =
    "No projects yet. A project is what binds a connection to an environment.";
inline constexpr std::string_view emptyVault =
    "The vault is empty. Add a secret to keep it out of a notes app and out of your repository.";
inline constexpr std::string_view noProvider = "No provider";
inline constexpr std::string_view browseFooter = "Browse";
inline constexpr std::string_view openProjectNotification = "quorvane.projects.openProject";
inline constexpr std::string_view addItemNotification = "quorvane.vault.addItem";

enum class PinnedTab { projects, vault };
std::string_view pinnedTabLabel(PinnedTab tab);
enum class BrowseTab { useCases, industries };
std::string_view browseTabLabel(BrowseTab tab);

inline constexpr std::size_t pinnedShown = 4;

// One row of the pinned panel; `target` is the project's name or the item's id text.
struct PinnedRow {
    std::string id;
    std::string title;
    std::string detail;
    std::string symbol;
    friend bool operator==(const PinnedRow&, const PinnedRow&) = default;
};
struct PinnedList {
    std::vector<PinnedRow> rows;
    // "<k> more" when more than four are listed.
    std::optional<std::string> more;
    // What the tab says with nothing to list.
    std::optional<std::string> empty;
    friend bool operator==(const PinnedList&, const PinnedList&) = default;
};
// "<n> environment" for one, "<n> environments" otherwise.
std::string environmentCount(std::size_t count);
// The projects in the landing projection's order (ids are the projects' UUIDs).
PinnedList pinnedProjects(const QuorvaneMetadata& state);
// The vault items in document order, each with its provider's title or "No provider".
PinnedList pinnedVault(const QuorvaneMetadata& state);
// "<title>, <detail>".
std::string pinnedRowLabel(const PinnedRow& row);

enum class QuickAction { addSecret, connectProvider, agentInstructions, stealth };
struct QuickActionCard {
    QuickAction action;
    std::string id;
    std::string title;
    std::optional<std::string> detail;
    std::string symbol;
    enum class Accent { violet, cyan, amber, rose, lime } accent;
    friend bool operator==(const QuickActionCard&, const QuickActionCard&) = default;
};
// The four cards; the stealth card's detail, symbol and accent follow the switch. Its "on"
// detail says what the switch does on this desktop (PlatformWording, "Home page").
std::vector<QuickActionCard> quickActionCards(bool stealthOn);

struct BrowseItem {
    std::string id;
    std::string title;
    std::string detail;
    std::string symbol;
    ServicesDestination destination;
};
// One card per use case (its detail) or per industry ("<n> services"), in catalog order.
std::vector<BrowseItem> browseItems(BrowseTab tab, const ServiceCatalog& catalog);
// "<title>. <detail>".
std::string browseCardLabel(const BrowseItem& item);

}  // namespace quorvane::HomeContent
