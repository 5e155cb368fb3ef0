// The landing pages never scroll, so their rows must fit the window: every landing page's
// rows at both window sizes, the spotlight row's pages across the canvas width, the fit
// algorithm's own promises over a sweep of canvas heights, and the layout probe that only
// a development build may switch on.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/V1SpotlightPager.hpp"
#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvanePresentation/content/activity/AgentsLandingContent.hpp"
#include "QuorvanePresentation/content/home/HomeContent.hpp"
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"
#include "QuorvanePresentation/content/templates/TemplateViewsContent.hpp"
#include "QuorvanePresentation/content/vault/VaultDashboardContent.hpp"

namespace quorvane {

namespace {

// Each check here feeds page rows or card counts to the shipped layout code in the kit and records
// a message where a promise is not kept. The page table is built afresh from the content constants
// on each call, so a changed row size is picked up without touching the checks. It serves two of
// them: one tries the real window sizes, the other hands the same rows to a checker that returns
// the first broken promise as text, or nothing. The spotlight and probe checks use no page rows,
// and no check depends on another having run.
void landingCheck(bool holds, std::string_view message) {
    AppSelfTests::check(holds, AppSelfTests::landingSuite, message);
}

// One landing page's canvas: its rows, the gap between them and the margins the page
// keeps above and below them inside the canvas.
struct LandingPage {
    std::string name;
    double spacing = 0;
    // Order matters: the front row is the one the fit must keep longest, and rows are given up
    // from the back.
    std::vector<kit::LandingSection> sections;
};

// The size type is deduced from the braced list, so all sizes in one call must share a type that
// has id, ideal and minimum. The order of the list becomes the row order, which decides what is
// dropped first.
template <class Size>
std::vector<kit::LandingSection> landingRows(std::initializer_list<Size> sizes) {
    std::vector<kit::LandingSection> rows;
    for (const Size& size : sizes) {
        rows.push_back({std::string(size.id), size.ideal, size.minimum});
    }
    return rows;
}

// The five landing pages as their widgets lay them out: each fits its rows inside the
// canvas's own margin and adds none of its own.
std::vector<LandingPage> landingPages() {
    // Home publishes its rows as a ready-made range rather than as separate constants, so it is
    // converted here by a loop instead of through landingRows.
    std::vector<kit::LandingSection> home;
    for (const HomeContent::SectionSize& size : HomeContent::landingSections()) {
        home.push_back({std::string(size.id), size.ideal, size.minimum});
    }
    namespace S = ServicesLandingContent;
    namespace A = AgentsLandingContent;
    namespace V = VaultDashboardContent;
    namespace P = TemplateViewsContent;
    return {
        {"Home", HomeContent::canvasSpacing, home},
        {"Vault", V::canvasSpacing,
         landingRows({V::overviewSection, V::quickActionsSection, V::issuesActivitySection})},
        {"Projects", P::canvasSpacing,
         landingRows({P::overviewSection, P::quickActionsSection, P::templatesSection})},
        {"Services", S::canvasSpacing,
         landingRows({S::spotlightSection, S::quickActionsSection, S::useCasesSection})},
        {"Agents", A::canvasSpacing,
         landingRows({A::overviewSection, A::quickActionsSection, A::activitySection})},
    };
}

// The promises of one fit: one height per row, never more room taken than there is, and
// while the first row's minimum fits, the first row kept, dropped rows only at the end and
// every kept row between its minimum and its ideal; below that, the first row takes what
// room there is and the others none.
std::optional<std::string> fitBroken(const std::vector<kit::LandingSection>& sections, double spacing,
                                     double available) {
    const std::vector<double> heights = kit::LandingFit::heights(sections, spacing, available);
    if (heights.size() != sections.size()) {
        return "the fit gave " + std::to_string(heights.size()) + " heights for " +
               std::to_string(sections.size()) + " rows";
    }
    // No rows means nothing more to promise. Returning here also protects the front() calls and
    // the begin() + 1 below, which need at least one element.
    if (heights.empty()) {
        return std::nullopt;
    }
    // The tolerance of 1e-9 absorbs rounding from adding fractional heights, so a fit that exactly
    // fills the canvas is not reported as overflowing.
    if (kit::LandingFit::consumed(heights, spacing) > available + 1e-9) {
        return std::string("the fit overflowed");
    }
    // This case has to be settled before the general rules, because a squeezed first row is below
    // its minimum and would fail the loop further down.
    if (sections.front().minimum > available) {
        // With a first minimum of 120 and 90 available, the only accepted answer is 90 for the
        // first row and zero for the others. The comparison is exact because the height should be
        // the available room itself, not a computed share.
        const bool squeezed = heights.front() == std::max(0.0, available) &&
                              std::all_of(heights.begin() + 1, heights.end(), [](double h) { return h <= 0; });
        return squeezed ? std::nullopt
                        : std::optional<std::string>("the fit did not give the first row all of too little room");
    }
    if (heights.front() <= 0) {
        return std::string("the fit dropped the first row");
    }
    // Once a row has no height, each later row must have none either. Heights of 100, 0, 50 are
    // reported at the third row, while 100, 50, 0 pass.
    bool dropping = false;
    for (std::size_t k = 0; k < heights.size(); ++k) {
        if (heights[k] <= 0) {
            dropping = true;
            continue;
        }
        if (dropping) {
            return "the fit dropped a row before " + sections[k].id + " instead of from the end";
        }
        if (heights[k] < sections[k].minimum - 1e-9) {
            return "the fit shrank " + sections[k].id + " below its minimum";
        }
        if (heights[k] > sections[k].ideal + 1e-9) {
            return "the fit stretched " + sections[k].id + " past its ideal";
        }
    }
    return std::nullopt;
}

}  // namespace

void LandingLayoutContracts::everyLandingFitsTheWindow() {
    for (const LandingPage& page : landingPages()) {
        for (const AppSelfTests::WindowSize& size : sizes) {
            const std::string at = page.name + " at the " + std::string(size.name) + " size ";
            const double canvas = kit::LandingLayout::canvasHeight(size.height);
            const std::vector<double> heights = kit::LandingFit::heights(page.sections, page.spacing, canvas);
            // At the smaller size a page may drop rows, so the general requirement is only that
            // the result fits and the first row stays visible.
            landingCheck(kit::LandingFit::consumed(heights, page.spacing) <= canvas + 1e-9,
                         at + "composes taller than the window's content height");
            landingCheck(!heights.empty() && heights.front() > 0, at + "shows no row at all");
            // Keeping every row is demanded only at the preferred size, which is recognised by its
            // name.
            if (size.name == AppSelfTests::preferredWindow.name) {
                landingCheck(std::all_of(heights.begin(), heights.end(), [](double h) { return h > 0; }),
                             at + "drops a row although the window is at its preferred size");
            }
        }
    }
}

void LandingLayoutContracts::theSpotlightRowFitsTheWidth() {
    namespace Paging = kit::SpotlightPaging;
    for (const AppSelfTests::WindowSize& size : sizes) {
        const std::string at = "at the " + std::string(size.name) + " size ";
        // The margin is taken off twice, once for each side, to leave the width the cards can
        // share.
        const double canvasWidth = size.width - 2 * kit::LandingLayout::canvasMargin;
        for (const int cards : {1, 2, 3, 5}) {
            const int columns = Paging::columns(canvasWidth, cards);
            const int pages = Paging::pages(canvasWidth, cards);
            const double card = Paging::cardWidth(canvasWidth, columns);
            // There is one gap fewer than there are columns: three columns take three card widths
            // and two gaps. The card must also have a positive width, since a zero or negative one
            // would satisfy the sum while showing nothing.
            landingCheck(columns * card + (columns - 1) * Paging::cardSpacing <= canvasWidth + 1e-9 && card > 0,
                         at + "the spotlight row's cards are wider than the canvas");
            landingCheck(pages == kit::LandingLayout::spotlightPages(canvasWidth, cards),
                         at + "the pager and the landing layout count the spotlight pages differently");
            // A multiset keeps duplicates, so a card that turns up on two pages is counted twice
            // instead of being merged away.
            std::multiset<int> shown;
            for (int page = 0; page < pages; ++page) {
                for (const int index : Paging::indices(page, columns, cards)) {
                    shown.insert(index);
                }
            }
            // The total and the per-index counts are both needed. For five cards, pages of {0, 1},
            // {2, 3}, {3, 4} give six entries and fail on the total; an index outside 0 to 4 also
            // fails, because it either adds to the total or takes the place of a card that is then
            // missing.
            bool eachOnce = static_cast<int>(shown.size()) == cards;
            for (int index = 0; index < cards; ++index) {
                eachOnce = eachOnce && shown.count(index) == 1;
            }
            landingCheck(eachOnce, at + "a spotlight card is not on exactly one page, so it falls off the edge");
        }
        // Pages are numbered from zero, so a request for page 7 must come back as the page count
        // minus one.
        landingCheck(Paging::visiblePage(7, Paging::pages(canvasWidth, 3)) == Paging::pages(canvasWidth, 3) - 1,
                     at + "a page past the last does not show the last page");
    }
    // This pins the actual column counts, which the checks above leave open: a pager that showed
    // one card at every width would pass all of them.
    landingCheck(Paging::columns(AppSelfTests::preferredWindow.width - 2 * kit::LandingLayout::canvasMargin, 2) == 2 &&
                     Paging::columns(AppSelfTests::minimumWindow.width - 2 * kit::LandingLayout::canvasMargin, 2) == 1,
                 "the spotlight row does not show two cards wide and one card narrow");
}

void LandingLayoutContracts::fitAlgorithm() {
    for (const LandingPage& page : landingPages()) {
        std::optional<std::string> broken;
        // The sweep starts at no room at all and climbs in steps of 7.5 to 997.5, so it passes
        // through squeezed, dropping and roomy layouts. It stops at the first failure, which keeps
        // that height in the message.
        for (double available = 0; available <= 1000 && !broken; available += 7.5) {
            broken = fitBroken(page.sections, page.spacing, available);
            if (broken) {
                *broken = page.name + ": " + *broken + " at " + std::to_string(available) + " points";
            }
        }
        // The temporary string from value_or lives until the call returns, so it may be passed as
        // a string_view.
        landingCheck(!broken, broken.value_or(""));
        // The fit rules alone would accept rows left at their minimum however tall the canvas. At
        // 5000 points nothing needs to shrink, so each height must equal its ideal exactly; the
        // size comparison comes first so that indexing stays in range.
        const std::vector<double> roomy = kit::LandingFit::heights(page.sections, page.spacing, 5000);
        bool ideal = roomy.size() == page.sections.size();
        for (std::size_t k = 0; ideal && k < roomy.size(); ++k) {
            ideal = roomy[k] == page.sections[k].ideal;
        }
        landingCheck(ideal, page.name + " does not get every row at its ideal height when there is room");
    }
    // Two visible rows and the one gap between them make 100 + 50 + 12 = 162. Counting a gap for
    // the dropped row would give 174, and leaving the gap out would give 150.
    landingCheck(kit::LandingFit::consumed({100, 50, 0}, 12) == 162,
                 "the space a fit takes counts a dropped row or misses a gap");
}

void LandingLayoutContracts::probeGate() {
    using Probe = kit::LandingLayoutProbe;
    const Probe::Environment on{{Probe::variable, "1"}};
    // Spaces around the value are tolerated, but the value itself must be 1: the word true does
    // not count.
    const Probe::Environment padded{{Probe::variable, " 1 "}};
    const Probe::Environment other{{Probe::variable, "true"}};
    const std::optional<std::string> development = std::string("development-signed");
    const std::optional<std::string> production = std::string("production-signed");
    landingCheck(Probe::isEnabled(on, development) && Probe::isEnabled(padded, development),
                 "the layout probe does not switch on in a development build");
    landingCheck(!Probe::isEnabled(on, production), "the layout probe switches on in a production build");
    // A missing channel must be treated like production, so a build that says nothing about itself
    // keeps the probe off even with the variable set.
    landingCheck(!Probe::isEnabled(on, std::nullopt),
                 "the layout probe switches on in a build that declares no channel");
    landingCheck(!Probe::isEnabled({}, development) && !Probe::isEnabled(other, development),
                 "the layout probe switches on without its variable set to 1");
}

}  // namespace quorvane
