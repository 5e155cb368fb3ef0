/*
 * Checks how a window turns stored text, a launch mode and a provisioning word into the page or
 * card it shows. The stored texts and the optional launch mode travel together in one WindowRoute,
 * and mode(), page(), presentedPage() and detailPage() each read that same value, so the table
 * tests build a route and compare the readings. Provisioning cards and named sidebar fixtures are
 * resolved by separate functions that give nullopt when nothing qualifies. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/navigation/WindowRouting.hpp"

namespace quorvane {
namespace window_routing_tests {

using Step = PendingProvisioning::Step;

TEST(AppMode, RawValuesMatchExactlyAndEachModeShowsItsOwnPage) {
    // Both round trips run for each listed mode, from mode to raw text and back, and from mode to
    // page and back. Two modes sharing a text or a page would fail here, because the reverse
    // lookup can return only one of them.
    for (const AppMode mode : allAppModes) {
        EXPECT_EQ(appModeFromRawValue(rawValue(mode)), mode);
        EXPECT_EQ(modeOf(pageOf(mode)), mode);
    }
    EXPECT_EQ(rawValue(AppMode::vault), "Vault");
    EXPECT_EQ(pageOf(AppMode::services), ShellPage::services);
    // Near misses give nullopt and not a default mode. Falling back to projects is the route's
    // work, as the first WindowRoute cases show.
    for (const char* text : {"vault", "PROJECTS", " Services", ""}) {
        EXPECT_EQ(appModeFromRawValue(text), std::nullopt) << text;
    }
    // Home and agents belong to no mode, so going from page to mode can fail and a caller has to
    // handle nullopt.
    EXPECT_EQ(modeOf(ShellPage::home), std::nullopt);
    EXPECT_EQ(modeOf(ShellPage::agents), std::nullopt);
}

TEST(WindowRoute, StoredTextsRouteLaunchModesAndPresentationsGiveModeAndPages) {
    // The page a route names and the page it presents are separate expectations, because the
    // presentation can replace the first with the mode's own page.
    struct Case {
        const char* what;
        WindowRoute route;
        AppMode mode;
        ShellPage page;
        ShellPage presented;
    };
    // Each route lists stored mode, page, presentation and launch mode. For "Services", "agents",
    // "B" the mode is services and page() is agents, but "B" is not exactly "b", so
    // presentedPage() drops the stored page and gives services. Modes are stored capitalised and
    // pages in lower case; the wrong case falls back to projects and home.
    const std::vector<Case> cases = {
        {"nothing stored", {}, AppMode::projects, ShellPage::home, ShellPage::projects},
        {"stored lower-case mode and capitalised page",
         {"vault", "Vault", "a", std::nullopt},
         AppMode::projects,
         ShellPage::home,
         ShellPage::projects},
        {"stored vault mode and page",
         {"Vault", "vault", "a", std::nullopt},
         AppMode::vault,
         ShellPage::vault,
         ShellPage::vault},
        {"stacked sidebar presents the stored page",
         {"Services", "agents", "b", std::nullopt},
         AppMode::services,
         ShellPage::agents,
         ShellPage::agents},
        {"an unknown presentation is the mode switcher",
         {"Services", "agents", "B", std::nullopt},
         AppMode::services,
         ShellPage::agents,
         ShellPage::services},
        {"a launch mode overrides what is stored",
         {"Vault", "home", "b", AppMode::services},
         AppMode::services,
         ShellPage::services,
         ShellPage::services},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.route.mode(), c.mode) << c.what;
        EXPECT_EQ(c.route.page(), c.page) << c.what;
        EXPECT_EQ(c.route.presentedPage(), c.presented) << c.what;
    }
}

TEST(WindowRoute, LaunchModeIsTrimmedButCaseSensitive) {
    // Trimming happens here and not in appModeFromRawValue, which refuses " Services". After
    // trimming, the exact match still applies, so " services " becomes "services" and names
    // nothing.
    EXPECT_EQ(routedModeFrom(std::string(" Services ")), AppMode::services);
    EXPECT_EQ(routedModeFrom(std::string("\tVault\n")), AppMode::vault);
    EXPECT_EQ(routedModeFrom(std::string(" services ")), std::nullopt);
    // Text of spaces alone trims to nothing and gives the same answer as no text at all.
    EXPECT_EQ(routedModeFrom(std::string("   ")), std::nullopt);
    EXPECT_EQ(routedModeFrom(std::nullopt), std::nullopt);
}

TEST(ProvisioningRoute, WordsNameTheirStep) {
    for (const char* word : {"selection", "select", "resource_selection"}) {
        EXPECT_EQ(provisioningStepFrom(word), Step::resourceSelection) << word;
    }
    for (const char* word : {"creation", "create", "creation_authorization"}) {
        EXPECT_EQ(provisioningStepFrom(word), Step::creationAuthorization) << word;
    }
    // The launch route lower-cases before it asks; other words name nothing.
    for (const char* word : {"Create", "created", "", "1"}) {
        EXPECT_EQ(provisioningStepFrom(word), std::nullopt) << word;
    }
}

// The strings are taken by value and moved into the card, so each card owns its text. A nullopt
// connection stands for a request whose connection is gone.
ProvisioningRequestCard card(Step step, std::string project, std::string environment,
                             std::optional<std::string> connection) {
    ProvisioningRequestCard made;
    made.step = step;
    made.projectName = std::move(project);
    made.environmentName = std::move(environment);
    made.connectionLabel = std::move(connection);
    return made;
}

TEST(ProvisioningRoute, PicksTheFirstRequestAtTheStepWithEverythingStillThere) {
    const auto selection = card(Step::resourceSelection, "Website", "Staging", "Cloudflare");
    // Each of the next three cards is at the wanted step but lacks one thing: the project, the
    // environment or the connection. A removed project or environment is recognised by its
    // placeholder name, so those texts have to match exactly.
    const auto removedProject =
        card(Step::creationAuthorization, "(removed project)", "Staging", "Cloudflare");
    const auto removedEnvironment =
        card(Step::creationAuthorization, "Website", "(removed environment)", "Cloudflare");
    const auto noConnection = card(Step::creationAuthorization, "Website", "Staging", std::nullopt);
    auto wanted = card(Step::creationAuthorization, "Website", "Staging", "Cloudflare");
    wanted.environmentName = "Production";
    // Copied after the environment became Production, so both cards qualify and only the project
    // name tells them apart.
    auto later = wanted;
    later.projectName = "Docs";

    // Successive ticks: the route waits through requests that do not qualify.
    EXPECT_EQ(routedProvisioningCard({selection}, Step::creationAuthorization), std::nullopt);
    EXPECT_EQ(routedProvisioningCard({selection, removedProject, removedEnvironment, noConnection},
                                     Step::creationAuthorization),
              std::nullopt);
    // Three cards are passed over for the wrong step, a removed project and a missing connection.
    // Both wanted and later would do, and list order decides, so the result is Website and not
    // Docs.
    const auto chosen = routedProvisioningCard(
        {selection, removedProject, noConnection, wanted, later}, Step::creationAuthorization);
    // Stops the test here if nothing was chosen, since the next lines dereference the optional.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->projectName, "Website");
    EXPECT_EQ(chosen->environmentName, "Production");
    EXPECT_EQ(routedProvisioningCard({wanted, selection}, Step::resourceSelection)->projectName,
              "Website");
}

TEST(SidebarReview, NamedFixturesResolveOnlyInQuietCaptureOutsideProduction) {
    const auto development =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}});
    const auto production = platform::BundleSettings::fromJSON(
        {{"QuorvaneBuildChannel", std::string(platform::productionBuildChannel)}});
    // The quiet flag counts as on despite the space and newline around the 1, so it is trimmed
    // before it is compared. The fixture name gets no such trimming, as the loop at the end shows.
    const LaunchEnvironment quiet = {{"QUORVANE_CAPTURE_QUIET", " 1\n"},
                                     {"QUORVANE_SIDEBAR_REVIEW", "cross-tab-success"}};
    // The same environment is resolved against both bundles, so the build channel alone makes the
    // difference.
    EXPECT_EQ(SidebarReview::resolve(quiet, development), SidebarReviewFixture::crossTabSuccess);
    EXPECT_EQ(SidebarReview::resolve(quiet, production), std::nullopt);
    // A bundle that names no channel is production.
    EXPECT_EQ(SidebarReview::resolve(quiet, platform::BundleSettings::empty()), std::nullopt);

    auto loud = quiet;
    loud["QUORVANE_CAPTURE_QUIET"] = "0";
    EXPECT_EQ(SidebarReview::resolve(loud, development), std::nullopt);
    for (const char* name : {"Root-collapsed", " root-collapsed", "nothing", ""}) {
        // A fresh copy keeps the quiet flag on, so the refusal can come only from the name: wrong
        // case, a leading space, an unknown word or empty text.
        auto other = quiet;
        other["QUORVANE_SIDEBAR_REVIEW"] = name;
        EXPECT_EQ(SidebarReview::resolve(other, development), std::nullopt) << name;
    }
}

TEST(DetailPage, StackedSidebarShowsHomeAndAgentsTabbedOneFollowsTheModeAlone) {
    struct Case {
        WindowRoute route;
        DetailPage shown;
    };
    // Only presentation "b" lets the stored page through: "Services" with "agents" shows agents
    // under "b" but services under "a". An unknown letter such as "c" behaves like "a", and an
    // empty route ends at projects.
    const std::vector<Case> cases = {
        {{"Services", "agents", "a", std::nullopt}, DetailPage::services},
        {{"Vault", "home", "a", std::nullopt}, DetailPage::vault},
        {{"Services", "home", "b", std::nullopt}, DetailPage::home},
        {{"Services", "agents", "b", std::nullopt}, DetailPage::agents},
        {{"Services", "services", "b", std::nullopt}, DetailPage::services},
        {{"Projects", "agents", "c", std::nullopt}, DetailPage::projects},
        // A launch mode names a mode's page, so even the stacked sidebar shows the mode.
        {{"Vault", "home", "b", AppMode::projects}, DetailPage::projects},
        {{}, DetailPage::projects},
    };
    for (const auto& c : cases) {
        // These cases carry no name, so the three stored texts identify the failing row.
        EXPECT_EQ(detailPage(c.route), c.shown)
            << c.route.storedMode << " " << c.route.storedPage << " " << c.route.storedPresentation;
    }
}

}  // namespace window_routing_tests
}  // namespace quorvane
