#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvanePresentation/projections/ConnectionAgentUse.hpp"

// What a provider's page says before it is connected: which form it takes, its tabs, the
// hero's chips and buttons, the notice of a service that cannot be connected, the overview
// card's fact tiles and the rows of the page's sections. Pure functions of the catalog row
// and, for the overview card, of the owner's connection.
namespace quorvane::ProviderDetailContent {

// The colour a text or chip takes, as the page maps it to its tokens.
enum class Tint { accent, accentText, secondaryText, text, warning, danger };

enum class Form { connectable, connected, unsupported };
// Connected with a connection of an available row with an adapter; connectable without
// one; every other row cannot be connected.
Form form(const CatalogProvider& provider, std::size_t connectionCount);

enum class Tab { overview, setup, capabilities, docs };
struct TabEntry {
    Tab tab;
    std::string title;
    std::string symbol;
    friend bool operator==(const TabEntry&, const TabEntry&) = default;
};
// All four for a connectable row; no setup for one that cannot be connected.
std::vector<TabEntry> tabs(Form form);
// The development switch's tab, lower-cased: "setup", "capabilities", "docs"; else overview.
Tab initialTab(const std::optional<std::string>& route);
// "<name> sections".
std::string tabsLabel(const CatalogProvider& provider);

std::string availabilitySymbol(CatalogAvailability availability);

struct Chip {
    std::string text;
    Tint tint = Tint::accent;
    std::string symbol;
    friend bool operator==(const Chip&, const Chip&) = default;
};

// The hero of a connectable row.
struct Hero {
    std::string name;
    std::string category;
    std::string valueLine;
    std::vector<Chip> chips;
    // "<cta> <name>".
    std::string connectTitle;
    // The first research document, for the "Provider docs" button.
    std::optional<CatalogDoc> firstDoc;
    std::string docsLabel;
    // "<name>, <availability>".
    std::string accessibleName;
};
Hero hero(const CatalogProvider& provider, std::string_view cta);
inline constexpr std::string_view connectHint =
    "Opens the connection panel to choose credentials and allowed operations";

// The notice of a row that cannot be connected.
std::string noticeText(const CatalogProvider& provider);
std::string unsupportedExplanation(const CatalogProvider& provider);
// The "About <name>" help's message: the summary, a space and the explanation.
std::string aboutMessage(const CatalogProvider& provider);
inline constexpr std::string_view requestHint =
    "Opens the Quorvane account page in your browser, where service requests are recorded";
inline constexpr std::string_view serviceRequestsHelp =
    "Requests are recorded on your Quorvane account page. They are not a commitment to a date.";

// --- Overview card ------------------------------------------------------------------

struct Fact {
    std::string label;
    std::string symbol;
    std::string value;
    std::string detail;
    Tint tint = Tint::accent;
    friend bool operator==(const Fact&, const Fact&) = default;
};
// The tiles in order (Access, then Rate limit or Operations, and Token lifetime); the
// "What Quorvane does" block follows them. With `use`, the Access tile of a connection
// says whether agents can use it now and until when (at `now`), in place of the access
// chip.
std::vector<Fact> facts(const CatalogProvider& provider, const Connection* connection,
                        const ConnectionAgentUse* use = nullptr, Date now = {});
struct SecurityRow {
    std::string symbol;
    std::string title;
    std::string detail;
    friend bool operator==(const SecurityRow&, const SecurityRow&) = default;
};
std::vector<SecurityRow> securityRows(const CatalogProvider& provider);

// --- Sections -----------------------------------------------------------------------

struct OperationRow {
    std::string verb;
    std::string detail;
    friend bool operator==(const OperationRow&, const OperationRow&) = default;
};
std::vector<OperationRow> operationRows(const CatalogProvider& provider);
// "Supported operations: <n>".
std::string operationsLabel(const CatalogProvider& provider);
inline constexpr std::string_view operationsLead =
    "Exactly what Quorvane can do for this service. Nothing outside this list can be "
    "requested, by you or by an agent.";

struct CapabilityCell {
    std::string track;
    std::string status;
    bool available = false;
    std::string detail;
    std::string accessibleName;
};
std::vector<CapabilityCell> capabilityCells(const CatalogProvider& provider);

struct Step {
    std::string title;
    std::string detail;
};
// The three steps of connecting, as this build keeps a credential.
std::vector<Step> standardSteps();
// "Step <n>. <title>. <detail>".
std::string stepLabel(std::size_t position, const Step& step);
// The storage line's explanation, as this build keeps a credential.
std::string storageHelp();

}  // namespace quorvane::ProviderDetailContent
