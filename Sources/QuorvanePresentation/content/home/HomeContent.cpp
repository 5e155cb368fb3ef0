/*
 * Computes the sizes, labels, pinned rows and cards of a page from the arguments alone. The fixed
 * tables are built once and returned by reference, while lists drawn from the metadata or the
 * catalog are built anew on each call. pinnedProjects and pinnedVault share one row limit and one
 * "more" rule, and both browse tabs fill the same item type, so a view can draw either without
 * knowing its source.
 */
#include "QuorvanePresentation/content/home/HomeContent.hpp"

#include <algorithm>

#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/ProjectionText.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane::HomeContent {

bool isCompact(double width) {
    return width < 860;
}

const std::vector<SectionSize>& landingSections() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<SectionSize> sections = {featuredSection, quickActionsSection,
                                                      browseSection};
    return sections;
}

double bodyHeight(double granted) {
    // A granted height of 206 leaves 170. Below 36 the difference would turn negative, hence the
    // floor at 0.
    return std::max(granted - 24 - 12, 0.0);
}

// Expects the result of bodyHeight, not the granted height: a row of 144 has a body of 108 and
// gets 20, a row of 143 has 107 and gets 8.
double quickActionSpacing(double body) {
    return body < 108 ? 8 : 20;
}

double pinnedPanelHeight(double granted) {
    return std::max(granted - 20 - 8, 0.0);
}

const std::vector<TemplateGradient>& browseGradients() {
    using Token = TemplateGradientToken;
    static const std::vector<TemplateGradient> gradients = {
        {Token::categoryViolet, Token::accent},
        {Token::categoryCyan, Token::categoryBlue},
        {Token::categoryLime, Token::statusSuccess},
        {Token::categoryAmber, Token::statusWarning},
        {Token::categoryRose, Token::categoryViolet},
    };
    return gradients;
}

// The remainder keeps any index inside the table, so card 7 takes entry 2, the lime one. The table
// must never be empty, or the remainder would divide by zero.
const TemplateGradient& browseGradient(std::size_t index) {
    return browseGradients()[index % browseGradients().size()];
}

std::size_t browseCardCount(std::size_t items, bool compact) {
    // The type is spelled out because the limit is an int and std::min could not deduce one type
    // from both arguments. Fewer items than the limit are all shown.
    return std::min<std::size_t>(items, compact ? 3 : 5);
}

std::string_view pinnedTabLabel(PinnedTab tab) {
    return tab == PinnedTab::vault ? "Pinned Secrets" : "Pinned Projects";
}

std::string_view browseTabLabel(BrowseTab tab) {
    return tab == BrowseTab::industries ? "By Industry" : "By Use-case";
}

std::string environmentCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " environment" : " environments");
}

namespace home_content_detail {

// Seven entries give "3 more"; exactly four give nothing. The early return also keeps the unsigned
// subtraction from wrapping around when there are fewer than four.
std::optional<std::string> moreLine(std::size_t total) {
    if (total <= pinnedShown) {
        return std::nullopt;
    }
    return std::to_string(total - pinnedShown) + " more";
}

}  // namespace home_content_detail

PinnedList pinnedProjects(const QuorvaneMetadata& state) {
    const ProjectsLandingProjection projection(state);
    PinnedList list;
    // With no projects only the empty text is set; otherwise that text stays unset, so the two
    // states never mix.
    if (projection.projects().empty()) {
        list.empty = std::string(noProjects);
        return list;
    }
    for (const ProjectSummary& project : projection.projects()) {
        if (list.rows.size() == pinnedShown) {
            break;
        }
        list.rows.push_back({project.id.toString(), shownName(project.name),
                             environmentCount(project.environments.size()), "folder"});
    }
    // Counts all projects, not the rows kept, since the loop stops at the limit.
    list.more = home_content_detail::moreLine(projection.projects().size());
    return list;
}

PinnedList pinnedVault(const QuorvaneMetadata& state) {
    PinnedList list;
    if (state.vaultItems.empty()) {
        list.empty = std::string(emptyVault);
        return list;
    }
    for (const VaultItem& item : state.vaultItems) {
        if (list.rows.size() == pinnedShown) {
            break;
        }
        // The provider is optional and is checked before its title is read; an item without one
        // still gets a row.
        list.rows.push_back({item.id.toString(), shownName(item.label),
                             item.provider ? item.provider->title() : std::string(noProvider),
                             "key.fill"});
    }
    list.more = home_content_detail::moreLine(state.vaultItems.size());
    return list;
}

std::string pinnedRowLabel(const PinnedRow& row) {
    return row.title + ", " + row.detail;
}

std::vector<QuickActionCard> quickActionCards(bool stealthOn) {
    using Accent = QuickActionCard::Accent;
    const std::string onDetail(
        PlatformWording::text("Home page", "On \u2014 screen capture blocked"));
    // Only the last card depends on the switch; the other three carry no detail. The ids are
    // fixed, so the stealth card keeps its identity when its symbol and accent change.
    return {
        {QuickAction::addSecret, "add-secret", "Add secret", std::nullopt, "key.fill",
         Accent::violet},
        {QuickAction::connectProvider, "connect-provider", "Connect provider", std::nullopt,
         "square.grid.2x2", Accent::cyan},
        {QuickAction::agentInstructions, "agent-instructions", "Agent instructions", std::nullopt,
         "terminal.fill", Accent::amber},
        {QuickAction::stealth, "stealth", "Stealth mode",
         stealthOn ? onDetail : std::string("Off"), stealthOn ? "eye.slash.fill" : "eye",
         stealthOn ? Accent::rose : Accent::lime},
    };
}

// The entry's id goes into both the card and its destination, so a card leads to the entry it was
// made from. Any tab other than useCases lists industries, whose detail is a count worked out from
// the catalog rather than a stored text.
std::vector<BrowseItem> browseItems(BrowseTab tab, const ServiceCatalog& catalog) {
    std::vector<BrowseItem> items;
    if (tab == BrowseTab::useCases) {
        for (const CatalogUseCase& useCase : catalog.useCases) {
            items.push_back({useCase.id, useCase.title, useCase.detail, useCase.symbol,
                             ServicesDestination::useCase(useCase.id)});
        }
        return items;
    }
    for (const CatalogIndustry& industry : catalog.industries) {
        items.push_back({industry.id, industry.title,
                         counted(static_cast<std::int64_t>(catalog.count(industry)), "service"),
                         industry.symbol,
                         ServicesDestination::industry(industry.id)});
    }
    return items;
}

std::string browseCardLabel(const BrowseItem& item) {
    return item.title + ". " + item.detail;
}

}  // namespace quorvane::HomeContent
