/*
 * Checks the services landing page: whether the canvas or a list is shown, what the headers count
 * and name, what a card or reminder says, and how the layout sizes are derived. Much of it starts
 * from one small group of values: the destination, the search text and whether a provider is open.
 * Connections are matched to a catalog entry through its adapter, and their states then decide the
 * words on cards, reminders and the spotlight. Where the real catalog is used, the tests compare
 * with its contents rather than with fixed numbers.
 */
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"
#include "QuorvanePresentation/content/services/SpotlightCardContent.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace services_landing_content_tests {

namespace landing = ServicesLandingContent;

// The id also serves as the name and as part of the service type, so an expected text can be told
// from the id alone. Unless a test passes an adapter the entry has none, and no connection can
// match it.
CatalogProvider row(std::string id, CatalogAvailability availability,
                    std::optional<Provider> implemented = std::nullopt) {
    CatalogProvider provider;
    provider.id = id;
    provider.name = id;
    provider.serviceType = "Service of " + id;
    provider.availability = availability;
    provider.implemented = implemented;
    return provider;
}

// The state is a required argument, because nearly all that is tested with these connections turns
// on it.
Connection connection(Provider provider, ConnectionState state, std::string label = "Main") {
    Connection made;
    made.id = UUID::random();
    made.provider = provider;
    made.label = std::move(label);
    made.state = state;
    return made;
}

TEST(ServicesLandingContent, OnlyAnEmptySearchOnTheLandingWithNoProviderIsTheCanvas) {
    EXPECT_TRUE(landing::isLanding({ServicesDestination::landing(), "", false}));
    // The search text is not trimmed: a single space already counts as a search and takes the
    // canvas away.
    EXPECT_FALSE(landing::isLanding({ServicesDestination::landing(), " ", false}));
    EXPECT_FALSE(landing::isLanding({ServicesDestination::landing(), "", true}));
    EXPECT_FALSE(landing::isLanding({ServicesDestination::allServices(), "", false}));
}

TEST(ServicesLandingContent, TheHeaderFollowsTheProviderAndTheDestination) {
    // With a search typed on the landing, the title stays "Services" and not the "x" passed in,
    // and there is nothing to go back to.
    const landing::CommandHeader typed = landing::commandHeader({ServicesDestination::landing(), "g", false}, "x");
    EXPECT_EQ(typed.title, "Services");
    EXPECT_FALSE(typed.backTitle);
    // An open provider brings its own heading, so the title is empty. Going back first closes that
    // provider, which the flag tells apart from leaving the destination; below, the same back
    // title comes without the flag.
    const landing::CommandHeader open = landing::commandHeader({ServicesDestination::allServices(), "", true}, "All");
    EXPECT_EQ(open.title, "");
    EXPECT_EQ(open.backTitle, "Services");
    EXPECT_TRUE(open.backClosesDetail);
    const landing::CommandHeader destination =
        landing::commandHeader({ServicesDestination::allServices(), "", false}, "All services");
    EXPECT_EQ(destination.title, "All services");
    EXPECT_EQ(destination.backTitle, "Services");
    EXPECT_FALSE(destination.backClosesDetail);
}

TEST(ServicesLandingContent, ASearchOnTheLandingReadsAsSearchResultsUnderAllServices) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    const landing::DestinationHeader header = landing::destinationHeader(
        {ServicesDestination::landing(), "g", false}, "Services", std::nullopt, {}, {}, {}, catalog);
    // The typed text takes the place of the passed title "Services". The filter label and the
    // symbol are those of all services, as the search runs over the whole catalog and not over the
    // landing.
    EXPECT_EQ(header.title, "Search results");
    EXPECT_EQ(header.filterLabel, "All services");
    EXPECT_EQ(header.summary, landing::fallbackSummary);
    EXPECT_EQ(header.symbol, "square.grid.2x2");
}

TEST(ServicesLandingContent, OnlyAllServicesCountsItsCategories) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    // The first two counts are handed in by the caller, and the third is read from the catalog. A
    // single category has no use for it, so secret managers get two counts.
    const auto all = landing::destinationCounts(ServicesDestination::allServices(), 7, 2, catalog);
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0], (landing::Count{7, "Compatible"}));
    EXPECT_EQ(all[1], (landing::Count{2, "Connected"}));
    EXPECT_EQ(all[2], (landing::Count{static_cast<int>(catalog.categories.size()), "Categories"}));
    EXPECT_EQ(landing::destinationCounts(ServicesDestination::secretManagers(), 1, 0, catalog).size(), 2U);
}

// The header counts connections as the sidebar lists them: two GitHub connections are two
// connected, and a connection of a provider the page does not show is not counted.
TEST(ServicesLandingContent, TheConnectedCountIsTheConnectionsListed) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    const auto github = catalog.provider("github");
    const auto cloudflare = catalog.provider("cloudflare");
    // Ends the test when either entry is missing, because the catalog entry is dereferenced below.
    ASSERT_TRUE(github && cloudflare);
    std::vector<Connection> connections(3);
    connections[0].provider = Provider::github;
    connections[0].label = "GitHub";
    connections[1].provider = Provider::github;
    connections[1].label = "GitHub 2";
    connections[2].provider = Provider::cloudflare;
    connections[2].label = "Cloudflare";
    // GitHub is the one provider passed as shown. Of the three connections two belong to it, which
    // gives a count of 2: neither 1, as counting providers would, nor 3, as counting the whole
    // list would.
    const landing::DestinationHeader header = landing::destinationHeader(
        {ServicesDestination::allServices(), "", false}, "All", std::nullopt, {}, {*github},
        connections, catalog);
    ASSERT_GE(header.counts.size(), 2u);
    EXPECT_EQ(header.counts[1], (landing::Count{2, "Connected"}));
}

TEST(ServicesLandingContent, SevenFiltersShowTheFirstFive) {
    const std::vector<std::string> filters{"a", "b", "c", "d", "e", "f", "g"};
    // The filters keep their order and the list is cut after five, so "f" and "g" don't appear.
    const landing::DestinationHeader header = landing::destinationHeader(
        {ServicesDestination::allServices(), "", false}, "All", std::nullopt, filters, {}, {},
        ServiceCatalog::current());
    EXPECT_EQ(header.filters, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(ServicesLandingContent, SymbolsAndLabelsFallBackForUnknownIDs) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    // An id the catalog doesn't know still gets a symbol, a different one for use cases and
    // industries, so a stale destination leaves no gap in the header.
    EXPECT_EQ(landing::destinationSymbol(ServicesDestination::useCase("nope"), catalog), "sparkles");
    EXPECT_EQ(landing::destinationSymbol(ServicesDestination::industry("nope"), catalog), "building.2");
    EXPECT_EQ(landing::destinationSymbol(ServicesDestination::secretManagers(), catalog), "key");
    EXPECT_EQ(landing::filterLabel(ServicesDestination::secretManagers()), "By category");
    EXPECT_EQ(landing::filterLabel(ServicesDestination::useCase("x")), "By use case");
    EXPECT_EQ(landing::filterLabel(ServicesDestination::industry("x")), "By industry");
    // A catalog without use cases has no known id to try, and reading its first element would go
    // out of bounds.
    if (!catalog.useCases.empty()) {
        EXPECT_EQ(landing::destinationSymbol(ServicesDestination::useCase(catalog.useCases[0].id), catalog),
                  catalog.useCases[0].symbol);
    }
}

TEST(ServicesLandingContent, GridColumnsAndTheEmptyTitle) {
    // The step lies at exactly 1080: that width gives four columns, one unit less gives two.
    EXPECT_EQ(landing::gridColumns(1080), 4);
    EXPECT_EQ(landing::gridColumns(1079), 2);
    EXPECT_EQ(landing::emptyTitle(""), "No service in the catalog matches \u201C\u201D.");
    // As on the landing, a space counts as a search, so the starter paths give way to the results.
    // With no text they are shown.
    EXPECT_FALSE(landing::showsStarterPaths({ServicesDestination::allServices(), " ", false}, {"x"}));
    EXPECT_TRUE(landing::showsStarterPaths({ServicesDestination::allServices(), "", false}, {"x"}));
}

TEST(ServicesLandingContent, CardActionsFollowTheCallToAction) {
    const CatalogProvider available = row("github", CatalogAvailability::available, Provider::github);
    const CatalogProvider soon = row("later", CatalogAvailability::comingSoon);
    EXPECT_EQ(landing::activateCTA(available, false), landing::CardEffect::openPanelToConnect);
    EXPECT_EQ(landing::activateCTA(available, true), landing::CardEffect::openProvider);
    // A service that is still to come has a call to action that leads nowhere.
    EXPECT_EQ(landing::activateCTA(soon, false), landing::CardEffect::nothing);
    // Opening the overview depends on the connection alone: without one the panel opens, with one
    // the provider's own page does.
    EXPECT_EQ(landing::openOverview(false), landing::CardEffect::openPanelOnOverview);
    EXPECT_EQ(landing::openOverview(true), landing::CardEffect::openProvider);
}

TEST(ServicesLandingContent, TheFirstConnectionOfTheSlugCounts) {
    const std::vector<Connection> connections{connection(Provider::cloudflare, ConnectionState::verified, "cf"),
                                              connection(Provider::github, ConnectionState::failed, "one"),
                                              connection(Provider::github, ConnectionState::verified, "two")};
    // The Cloudflare connection ahead of it is passed over, and of the two for GitHub the first in
    // stored order is taken, failed as it is. Putting the verified one first would hide the
    // failure.
    const Connection* found =
        landing::connection(connections, row("github", CatalogAvailability::available, Provider::github));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->label, "one");
    // This entry has no adapter and nothing here belongs to it, so the result is null and must be
    // tested before use.
    EXPECT_EQ(landing::connection(connections, row("openai", CatalogAvailability::available)), nullptr);
}

// A card reads as failed as soon as one of its provider's connections failed its last
// verification, and says so in its call to action and its meta row; a connected card keeps
// its green words, and either way the call to action opens the connection's page.
TEST(ServicesLandingContent, ACardWhoseVerificationFailedReadsAsFailed) {
    using C = ProviderCardConnection;
    const CatalogProvider github = row("github", CatalogAvailability::available, Provider::github);
    // The last two rows hold the same two states in either order and expect the same result: one
    // failure is enough, wherever it stands. An unverified connection counts as connected here.
    struct Case {
        std::vector<ConnectionState> states;  // the provider's connections, in stored order
        C expected;
    };
    for (const Case& c : std::vector<Case>{
             {{}, C::none},
             {{ConnectionState::verified}, C::connected},
             {{ConnectionState::unverified}, C::connected},
             {{ConnectionState::failed}, C::failed},
             {{ConnectionState::verified, ConnectionState::failed}, C::failed},
             {{ConnectionState::failed, ConnectionState::verified}, C::failed},
         }) {
        // Another provider's failure is not this card's.
        std::vector<Connection> connections{
            connection(Provider::cloudflare, ConnectionState::failed, "cf")};
        // Added behind the failed Cloudflare connection, so the row with no states still has a
        // list to search and must find nothing in it.
        for (const ConnectionState state : c.states) {
            connections.push_back(connection(Provider::github, state));
        }
        EXPECT_EQ(landing::cardConnection(connections, github), c.expected) << c.states.size();
    }

    // The full set of words for each of the three results above, compared as one value so that no
    // part can change without showing here.
    struct Words {
        C connection;
        ProviderCardStanding standing;
    };
    // A failed card keeps the same kind of call to action as a connected one and differs by the
    // flag after it and by its words. A card without a connection has neither a meta line nor a
    // spoken form of it, hence the two empty values.
    for (const Words& w : std::vector<Words>{
             {C::none,
              {ProviderCardCTA::enable, false, "Enable",
               "Opens the connection panel, where the credential and the allowed operations are "
               "configured",
               std::nullopt, std::nullopt}},
             {C::connected,
              {ProviderCardCTA::connected, false, "Connected \u2713",
               "Opens this connection's page", "Available \u00b7 Connected",
               "Available and connected"}},
             {C::failed,
              {ProviderCardCTA::connected, true, "Needs attention",
               "Opens this connection's page, where it can be verified again or its credential "
               "replaced",
               "Available \u00b7 Verification failed",
               "Available, connected, verification failed"}},
         }) {
        EXPECT_EQ(cardStanding(github, w.connection), w.standing) << w.standing.ctaTitle;
    }
    // A failed card still opens the connection's page, as a connected one does.
    EXPECT_EQ(landing::activateCTA(github, true), landing::CardEffect::openProvider);
}

TEST(ServicesLandingContent, RailHeightsNeverGoBelowZero) {
    // One card takes 36 off the height and a second takes 28 more: 300 becomes 264, then 236.
    EXPECT_EQ(landing::remindersHeight(300, 2), 236);
    EXPECT_EQ(landing::cardHeight(300), 264);
    EXPECT_EQ(landing::remindersHeight(300, 1), 264);
    // Too little room gives zero and not a negative height: 50 less 64 would be -14, and for the
    // single card 10 less 36 would be -26.
    EXPECT_EQ(landing::remindersHeight(50, 2), 0);
    EXPECT_EQ(landing::cardHeight(10), 0);
    // Three use cases are shown below a height of 168 and five from there on.
    EXPECT_EQ(landing::useCaseCount(167), 3U);
    EXPECT_EQ(landing::useCaseCount(168), 5U);
    // The compact form ends just below 430, so that width itself already has the full card.
    EXPECT_TRUE(landing::isCompactSpotlight(429));
    EXPECT_FALSE(landing::isCompactSpotlight(430));
}

TEST(ServicesLandingContent, RemindersChooseOneFaceInOrder) {
    struct Case {
        std::vector<Connection> connections;
        bool bound;
        bool dismissed;
        landing::Reminders::Kind kind;
        std::string heading;
    };
    const Connection verified = connection(Provider::github, ConnectionState::verified);
    const Connection failed = connection(Provider::github, ConnectionState::failed, "Deploy");
    // The rows show which face wins. A failed connection comes ahead of the checklist although
    // nothing is bound. Otherwise a binding decides: with one, all is set, dismissed or not;
    // without one, dismissing turns the checklist into the onboarding face. Having a verified
    // connection alone does not end the getting started stage.
    const std::vector<Case> cases{
        {{}, false, false, landing::Reminders::Kind::checklist, "Getting started"},
        {{verified}, false, false, landing::Reminders::Kind::checklist, "Getting started"},
        {{verified}, false, true, landing::Reminders::Kind::onboarding, "Getting started"},
        {{failed}, false, false, landing::Reminders::Kind::failing, "Reminders"},
        {{verified}, true, false, landing::Reminders::Kind::allSet, "Reminders"},
        {{verified}, true, true, landing::Reminders::Kind::allSet, "Reminders"},
    };
    for (const Case& c : cases) {
        QuorvaneMetadata state;
        state.connections = c.connections;
        if (c.bound) {
            Binding binding;
            // Takes the first connection of the row, so a row marked as bound must list at least
            // one; on an empty list this would be undefined.
            binding.connectionID = c.connections.front().id;
            state.bindings.push_back(binding);
        }
        const landing::Reminders reminders = landing::reminders(state, c.dismissed);
        EXPECT_EQ(reminders.kind, c.kind);
        EXPECT_EQ(reminders.heading, c.heading);
    }
    EXPECT_EQ(landing::failingSentence(failed), "Deploy needs attention: its last verification failed.");
}

// The spotlight's pill says what the reminders say: a verified connection agents cannot use
// now needs attention, never a green "Connected"; nothing known of it claims nothing.
TEST(ServicesLandingContent, TheSpotlightPillFollowsWhatAgentsCanDoNow) {
    using Standing = ConnectionAgentUse::Standing;
    // The state is what the last check left, while the standing says whether agents can use the
    // connection now. An absent standing means that nothing was passed in, which is not the same
    // as one that is unknown.
    struct Case {
        ConnectionState state;
        std::optional<Standing> standing;
        std::string pill;
        SpotlightPillTone tone;
    };
    // An absent, current or unknown standing leaves a verified connection green. The three that
    // stop agents turn it into a warning even though its check passed. A failed check has the same
    // words as those but the danger tone, so text and tone have to be checked together.
    const Case cases[] = {
        {ConnectionState::verified, std::nullopt, "Connected", SpotlightPillTone::success},
        {ConnectionState::verified, Standing::current, "Connected", SpotlightPillTone::success},
        {ConnectionState::verified, Standing::unknown, "Connected", SpotlightPillTone::success},
        {ConnectionState::verified, Standing::lapsed, "Needs attention", SpotlightPillTone::warning},
        {ConnectionState::verified, Standing::unrecorded, "Needs attention",
         SpotlightPillTone::warning},
        {ConnectionState::verified, Standing::pointsElsewhere, "Needs attention",
         SpotlightPillTone::warning},
        {ConnectionState::failed, Standing::failed, "Needs attention", SpotlightPillTone::danger},
        {ConnectionState::unverified, Standing::unverified, "Unverified",
         SpotlightPillTone::warning},
    };
    const CatalogProvider github = row("github", CatalogAvailability::available, Provider::github);
    for (const Case& c : cases) {
        // Several rows share the same pill text, so the number of the standing is added to tell
        // them apart, with -1 for a row that has none.
        SCOPED_TRACE(c.pill + " " + std::to_string(c.standing ? static_cast<int>(*c.standing) : -1));
        const Connection made = connection(Provider::github, c.state);
        std::optional<ConnectionAgentUse> use;
        if (c.standing) {
            use.emplace();
            use->standing = *c.standing;
        }
        // The card gets the standing as a pointer, null when the row has none. Both records live
        // until the end of this round, longer than the card made from them.
        const SpotlightCardContent card = spotlightCardContent(github, &made, use ? &*use : nullptr);
        EXPECT_EQ(card.pillText, c.pill);
        EXPECT_EQ(card.pillTone, c.tone);
        // For a lapsed connection the help on the pill is the very text of its use record, so the
        // two can't tell different stories.
        if (c.standing == Standing::lapsed) {
            EXPECT_EQ(card.pillHelp, use->state());
        }
    }
}

TEST(ServicesLandingContent, ContinuingSetupOpensTheFirstConnectionsProvider) {
    QuorvaneMetadata state;
    // With no connection there is no setup to continue, and the result is empty.
    EXPECT_FALSE(landing::continueSetupProvider(state, ServiceCatalog::current()));
    state.connections.push_back(connection(Provider::github, ConnectionState::verified));
    // The connection holds just its adapter; the provider returned is looked up in the catalog,
    // which is why the catalog has to be passed along.
    const auto provider = landing::continueSetupProvider(state, ServiceCatalog::current());
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->id, "github");
}

TEST(ServicesLandingContent, TheCompactSpotlightNamesItsState) {
    CatalogProvider provider = row("Later", CatalogAvailability::comingSoon);
    provider.name = "Later";
    // The flag alone tells whether it is connected: it changes the button from "Connect" to
    // "Manage" and the end of the spoken name, while the availability in the middle stays the
    // same.
    const landing::CompactSpotlight off = landing::compactSpotlight(provider, false);
    EXPECT_EQ(off.primaryTitle, "Connect");
    // The line shows the service type, which row() built from the id.
    EXPECT_EQ(off.valueLine, "Service of Later");
    EXPECT_EQ(off.accessibleName, "Provider spotlight: Later, Coming soon, not connected");
    EXPECT_EQ(off.detailsLabel, "View Later details");
    const landing::CompactSpotlight on = landing::compactSpotlight(provider, true);
    EXPECT_EQ(on.primaryTitle, "Manage");
    EXPECT_EQ(on.accessibleName, "Provider spotlight: Later, Coming soon, connected");
}

}  // namespace services_landing_content_tests
}  // namespace quorvane
