/*
 * Checks the home page's content functions as plain values: layout thresholds, pinned lists, quick
 * action cards and browse items. Tests pass numbers, a metadata document built in memory or the
 * current service catalogue, then compare the rows and labels that come back. One fixture builder
 * supplies projects with environments, and no state passes from one test to the next. Labels are
 * compared as exact text, so rewording one in the content code means changing its expectation here
 * too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvanePresentation/content/home/HomeContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {
namespace home_content_tests {

namespace content = ::quorvane::HomeContent;

// The environments all hang on the first project and the others get none, so one document yields
// both a singular and a zero count. front() needs an element, so count must be at least 1 whenever
// environmentsOfFirst is above 0.
QuorvaneMetadata withProjects(int count, int environmentsOfFirst) {
    QuorvaneMetadata state;
    for (int index = 0; index < count; ++index) {
        // Ids are random and differ on each run, so callers compare counts and texts, not ids.
        state.projects.push_back(
            Project{UUID::random(), "Project " + std::to_string(index), std::nullopt, Date{}});
    }
    for (int index = 0; index < environmentsOfFirst; ++index) {
        state.environments.emplace_back(UUID::random(), state.projects.front().id,
                                        "env " + std::to_string(index), EnvironmentKind::cloud,
                                        std::nullopt, EnvironmentSensitivity::development, Date{});
    }
    return state;
}

TEST(HomeContent, CompactWidthAndLandingMetrics) {
    // The limit is exclusive: 859.9 is compact, 860 is already wide.
    EXPECT_TRUE(content::isCompact(859.9));
    EXPECT_FALSE(content::isCompact(860));
    // The spacing jumps from 8 to 20 at exactly 108.
    EXPECT_EQ(content::quickActionSpacing(107), 8);
    EXPECT_EQ(content::quickActionSpacing(108), 20);
    // 152 gives 116, which is 36 less; 20 is smaller than that margin, so the result stops at 0
    // and does not go negative.
    EXPECT_EQ(content::bodyHeight(152), 116);
    EXPECT_EQ(content::bodyHeight(20), 0);
    EXPECT_EQ(content::pinnedPanelHeight(206), 178);
    // Nine items are cut to 3 with the flag set and to 5 without it; two items lie under either
    // cap and stay 2.
    EXPECT_EQ(content::browseCardCount(9, true), 3u);
    EXPECT_EQ(content::browseCardCount(9, false), 5u);
    EXPECT_EQ(content::browseCardCount(2, false), 2u);
    // The assertion ends the test on a wrong size, before the indexing below could read past the
    // end.
    ASSERT_EQ(content::landingSections().size(), 3u);
    EXPECT_EQ(content::landingSections()[0].id, "featured");
    EXPECT_EQ(content::landingSections()[0].ideal, 206);
    EXPECT_EQ(content::landingSections()[2].minimum, 160);
    // Index 5 gives the same gradient as index 0, so the choice wraps after index 4.
    EXPECT_EQ(content::browseGradient(5), content::browseGradient(0));
    EXPECT_EQ(content::browseGradient(4).start, TemplateGradientToken::categoryRose);
}

TEST(HomeContent, PinnedProjectsListFourAndCountTheRest) {
    const content::PinnedList none = content::pinnedProjects(QuorvaneMetadata{});
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.empty, std::string(content::noProjects));

    // Four projects fill the list exactly, so there is no remainder text; a fifth gives 5 - 4 = 1,
    // hence "1 more".
    const content::PinnedList four = content::pinnedProjects(withProjects(4, 1));
    EXPECT_EQ(four.rows.size(), 4u);
    EXPECT_FALSE(four.more);

    const content::PinnedList five = content::pinnedProjects(withProjects(5, 1));
    EXPECT_EQ(five.rows.size(), 4u);
    EXPECT_EQ(five.more, "1 more");
    EXPECT_FALSE(five.empty);
    EXPECT_EQ(content::environmentCount(1), "1 environment");
    EXPECT_EQ(content::environmentCount(0), "0 environments");
    EXPECT_EQ(content::environmentCount(3), "3 environments");
    // Row order is left open: the loop counts rows with the singular text and requires zero
    // environments of the rest. The single hit also shows that the project owning the environment
    // is among the four listed.
    int singular = 0;
    for (const content::PinnedRow& row : five.rows) {
        EXPECT_EQ(row.symbol, "folder");
        singular += row.detail == "1 environment" ? 1 : 0;
        if (row.detail != "1 environment") {
            EXPECT_EQ(row.detail, "0 environments");
        }
    }
    EXPECT_EQ(singular, 1);
}

TEST(HomeContent, PinnedSecretsNameTheirProvider) {
    QuorvaneMetadata state;
    EXPECT_EQ(content::pinnedVault(state).empty, std::string(content::emptyVault));
    VaultItem plain;
    plain.id = UUID::random();
    plain.label = "Plain";
    // The copy takes its own id and label, so the two items differ in identity as well as in
    // provider.
    VaultItem token = plain;
    token.id = UUID::random();
    token.label = "Token";
    token.provider = Provider::github;
    state.vaultItems = {plain, token};
    const content::PinnedList list = content::pinnedVault(state);
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.rows[0].detail, "No provider");
    EXPECT_EQ(list.rows[1].detail, Provider(Provider::github).title());
    EXPECT_EQ(list.rows[1].symbol, "key.fill");
    EXPECT_EQ(content::pinnedRowLabel(list.rows[0]), "Plain, No provider");
}

TEST(HomeContent, StealthCardSaysWhatThisDesktopDoes) {
    const std::vector<content::QuickActionCard> off = content::quickActionCards(false);
    // Index 3 is the stealth card in both lists; this size check guards the reads of it.
    ASSERT_EQ(off.size(), 4u);
    EXPECT_EQ(off[3].detail, "Off");
    EXPECT_EQ(off[3].symbol, "eye");
    EXPECT_EQ(off[3].accent, content::QuickActionCard::Accent::lime);
    const std::vector<content::QuickActionCard> on = content::quickActionCards(true);
    EXPECT_EQ(on[3].symbol, "eye.slash.fill");
    EXPECT_EQ(on[3].accent, content::QuickActionCard::Accent::rose);
    // Capture exclusion does not exist here, so the card never claims it.
    EXPECT_NE(on[3].detail, "On \u2014 screen capture blocked");
    // The expected text goes through the same wording lookup as the page, so it follows a change
    // in that wording, while the check above requires it to differ from the text passed in.
    EXPECT_EQ(on[3].detail,
              std::string(PlatformWording::text("Home page", "On \u2014 screen capture blocked")));
    EXPECT_FALSE(on[0].detail);
}

TEST(HomeContent, BrowseItemsByUseCaseAndIndustry) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    const std::vector<content::BrowseItem> useCases =
        content::browseItems(content::BrowseTab::useCases, catalog);
    ASSERT_EQ(useCases.size(), catalog.useCases.size());
    // An empty catalogue would pass the size comparison too, so this check is what makes the reads
    // of element 0 valid.
    ASSERT_FALSE(useCases.empty());
    EXPECT_EQ(useCases[0].detail, catalog.useCases[0].detail);
    EXPECT_EQ(useCases[0].destination, ServicesDestination::useCase(catalog.useCases[0].id));
    const std::vector<content::BrowseItem> industries =
        content::browseItems(content::BrowseTab::industries, catalog);
    ASSERT_EQ(industries.size(), catalog.industries.size());
    for (std::size_t index = 0; index < industries.size(); ++index) {
        // The singular is used for exactly 1, so an industry without services must read "0
        // services".
        const auto services = catalog.count(catalog.industries[index]);
        EXPECT_EQ(industries[index].detail,
                  std::to_string(services) + (services == 1 ? " service" : " services"));
    }
    EXPECT_TRUE(content::browseItems(content::BrowseTab::useCases, ServiceCatalog{}).empty());
    EXPECT_EQ(content::pinnedTabLabel(content::PinnedTab::vault), "Pinned Secrets");
    EXPECT_EQ(content::browseTabLabel(content::BrowseTab::useCases), "By Use-case");
}

}  // namespace home_content_tests
}  // namespace quorvane
