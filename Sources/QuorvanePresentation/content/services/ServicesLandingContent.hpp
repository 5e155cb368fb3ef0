#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/layout/LandingSections.hpp"
#include "QuorvanePresentation/navigation/ServicesDestinations.hpp"
#include "QuorvanePresentation/projections/ConnectionAgentUse.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

// What the services landing page shows and does, worked out from the navigation's state,
// the catalog and the metadata document: which face shows, the header, the destination
// header's symbol, counts, filters and grid, what a card's two actions lead to, and the
// rails of the landing canvas. Nothing here keeps state; the page applies the answers.
namespace quorvane::ServicesLandingContent {

// The navigation's state the page reads.
struct NavigationState {
    ServicesDestination destination;
    std::string query;
    bool hasDetail = false;
};

// The landing canvas shows with no provider open, no search text at all (a space counts)
// and the landing destination.
bool isLanding(const NavigationState& state);

// The command header: its title, and the back link's title when there is one.
struct CommandHeader {
    std::string title;
    std::optional<std::string> backTitle;
    // The back link closes the open provider (else it goes to the landing).
    bool backClosesDetail = false;
};
CommandHeader commandHeader(const NavigationState& state, std::string_view navigationTitle);

// Fixed words of the page.
inline constexpr std::string_view searchPlaceholder = "Search services, stacks, or providers";
inline constexpr std::string_view requestTitle = "Request a service";
inline constexpr std::string_view requestHelp =
    "Opens your Quorvane account page in a browser, where service requests are recorded.";
inline constexpr std::string_view requestHint = "Opens the Quorvane account page in your browser";
inline constexpr std::string_view fallbackSummary = "Find the services that fit the way you build.";
inline constexpr std::string_view emptyNote =
    "Quorvane searches the compiled service catalog only. It never searches vault items or "
    "secret values.";

struct Count {
    int value = 0;
    std::string label;
    friend bool operator==(const Count&, const Count&) = default;
};

// The destination header of a destination or search page.
struct DestinationHeader {
    std::string title;
    std::string symbol;
    std::string summary;
    std::vector<Count> counts;
    std::string filterLabel;
    // After the selected "All": the first five filters, each disabled.
    std::vector<std::string> filters;
};
std::string destinationSymbol(const ServicesDestination& destination, const ServiceCatalog& catalog);
std::vector<Count> destinationCounts(const ServicesDestination& destination, int total,
                                     int connected, const ServiceCatalog& catalog);
std::string filterLabel(const ServicesDestination& destination);
DestinationHeader destinationHeader(const NavigationState& state, std::string_view navigationTitle,
                                    const std::optional<std::string>& navigationSummary,
                                    const std::vector<std::string>& navigationFilters,
                                    const std::vector<CatalogProvider>& visible,
                                    const std::vector<Connection>& connections,
                                    const ServiceCatalog& catalog);
// "No service in the catalog matches “<query>”."
std::string emptyTitle(std::string_view query);
// The results grid: 2 columns below a content width of 1080, 4 from it.
int gridColumns(double shellWidth);
// The starter paths row shows only without a search text.
bool showsStarterPaths(const NavigationState& state, const std::vector<std::string>& paths);

// The owner's connection the page counts a provider connected by: the first in stored
// order whose provider slug is the row's id.
const Connection* connection(const std::vector<Connection>& connections,
                             const CatalogProvider& provider);
// What the provider's card shows of the owner's connections to it: failed as soon as one
// of them failed its last verification, so that a failure is never drawn as connected.
ProviderCardConnection cardConnection(const std::vector<Connection>& connections,
                                      const CatalogProvider& provider);

// What a card's call to action or its details action does.
enum class CardEffect { nothing, openPanelToConnect, openPanelOnOverview, openProvider };
CardEffect activateCTA(const CatalogProvider& provider, bool connected);
CardEffect openOverview(bool connected);

// --- The rails ----------------------------------------------------------------------

// The landing canvas's rows in order, with the height each wants and the least it is
// still useful at; the landing-layout self-check reads them under "Services".
using landing_sections::canvasSpacing;
using landing_sections::quickActionsSection;
using landing_sections::SectionSize;
inline constexpr SectionSize spotlightSection{"spotlight", 260, 186};
inline constexpr SectionSize useCasesSection{"use-cases", 218, 124};

inline constexpr double headingHeight = 24;
inline constexpr double headingSpacing = 12;
inline constexpr double pagerIndicatorAllowance = 28;
inline constexpr double compactSpotlightWidth = 430;
inline constexpr double compactUseCaseHeight = 132;

// The height of a rail's cards under its heading, never below 0.
double cardHeight(double rowHeight);
// The reminders rail's height beside a spotlight of `spotlightCount` providers.
double remindersHeight(double rowHeight, std::size_t spotlightCount);
bool isCompactSpotlight(double width);
// 3 use cases below a card height of 132, else 5.
std::size_t useCaseCount(double rowHeight);

// What the reminders column holds.
struct Reminders {
    enum class Kind { checklist, failing, allSet, onboarding };
    Kind kind = Kind::checklist;
    // "Reminders" once connected and bound or while a connection needs attention, else
    // "Getting started".
    std::string heading;
    bool connected = false;
    bool bound = false;
    // The first connection that needs attention, for `failing`: one whose last
    // verification failed, else one agents cannot use until it is verified again (bound, or
    // before anything is bound);
    // what agents can do with it; and how many others need attention.
    std::optional<Connection> failing;
    std::optional<ConnectionAgentUse> failingUse;
    std::size_t othersNeedingAttention = 0;
};
// `agentUse` says whether agents can use a connection now (ConnectionAgentUse); without it
// only a failed verification needs attention.
using AgentUseOf = std::function<ConnectionAgentUse(const Connection&)>;
Reminders reminders(const QuorvaneMetadata& state, bool checklistDismissed,
                    const AgentUseOf& agentUse = {});
// "<label> needs attention: its last verification failed."
std::string failingSentence(const Connection& connection);
// "<label> needs attention: " and why, as `use` says, then how many others do.
std::string attentionSentence(const Connection& connection, const ConnectionAgentUse& use,
                              std::size_t others);
inline constexpr std::string_view allSetSentence = "No connected service needs attention right now.";

// Where "continue" in the onboarding leads: the first connection's provider page, else
// all services (none).
std::optional<CatalogProvider> continueSetupProvider(const QuorvaneMetadata& state,
                                                     const ServiceCatalog& catalog);

// The small spotlight card.
struct CompactSpotlight {
    std::string name;
    std::string valueLine;
    std::string primaryTitle;
    std::string detailsLabel;
    std::string accessibleName;
};
CompactSpotlight compactSpotlight(const CatalogProvider& provider, bool connected);

}  // namespace quorvane::ServicesLandingContent
