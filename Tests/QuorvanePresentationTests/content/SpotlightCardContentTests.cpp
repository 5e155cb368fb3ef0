/*
 * Checks what a provider's spotlight card says: its title, description, main button and status
 * pill. spotlightCardContent is called in two forms, with a pointer to one connection (null for
 * none), or with the whole list and a function that tells each connection's standing. The second
 * form draws one pill from several connections, and its help text explains the pill. The helper
 * that picks out the provider's own connections is also checked directly. The tests build their
 * own providers and connections and share no changing state.
 */
#include "QuorvanePresentation/content/services/SpotlightCardContent.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace spotlight_card_content_tests {

// Sets both a value line and a service type, so that a test can take the first away and see the
// second used in its place.
CatalogProvider github() {
    CatalogProvider provider;
    provider.id = "github";
    provider.name = "GitHub";
    provider.shortName = "GH";
    provider.serviceType = "Code hosting";
    provider.valueLine = "Repositories, deploy keys and Actions secrets";
    provider.availability = CatalogAvailability::available;
    return provider;
}

// Without a principal the row carries no verification, even when its state is verified. The list
// cases below rely on this: their verified rows read "provider principal unknown".
Connection connection(Provider provider, ConnectionState state,
                      std::optional<std::string> principal = std::nullopt) {
    Connection row;
    row.provider = provider;
    row.state = state;
    if (principal) {
        ConnectionVerification verification;
        verification.principalLabel = principal;
        row.verification = verification;
    }
    return row;
}

TEST(SpotlightCardContent, TheConnectionDecidesTheButtonAndThePill) {
    struct Case {
        // The case owns its connection, so the test can pass its address for as long as the table
        // lives.
        std::optional<Connection> connection;
        std::string primaryTitle;
        std::string primaryHint;
        std::string pillText;
        SpotlightPillTone pillTone;
        std::optional<std::string> pillHelp;
    };
    // A failed connection and an unverified one differ in both tone and help. With no connection
    // there is no help text at all, rather than an empty one.
    const std::vector<Case> cases = {
        {std::nullopt, "Connect", "Opens the GitHub connection form", "Not connected",
         SpotlightPillTone::muted, std::nullopt},
        {connection(Provider::github, ConnectionState::verified, "octo-deploy"), "Manage",
         "Opens the saved GitHub connection", "Connected", SpotlightPillTone::success,
         "Verified provider evidence: octo-deploy"},
        {connection(Provider::github, ConnectionState::failed), "Manage",
         "Opens the saved GitHub connection", "Needs attention", SpotlightPillTone::danger,
         "Verification failed"},
        {connection(Provider::github, ConnectionState::unverified), "Manage",
         "Opens the saved GitHub connection", "Unverified", SpotlightPillTone::warning,
         "Verification required"},
    };
    for (const Case& c : cases) {
        const SpotlightCardContent content =
            spotlightCardContent(github(), c.connection ? &*c.connection : nullptr);
        SCOPED_TRACE(c.pillText);
        EXPECT_EQ(content.primaryTitle, c.primaryTitle);
        EXPECT_EQ(content.primaryHint, c.primaryHint);
        EXPECT_EQ(content.pillText, c.pillText);
        EXPECT_EQ(content.pillTone, c.pillTone);
        EXPECT_EQ(content.pillHelp, c.pillHelp);
        // The provider's own words do not depend on the connection.
        EXPECT_EQ(content.title, "GitHub");
        EXPECT_EQ(content.shortName, "GH");
        EXPECT_EQ(content.description, "Repositories, deploy keys and Actions secrets");
        EXPECT_EQ(content.accessibleName,
                  "Provider spotlight: GitHub. Repositories, deploy keys and Actions secrets");
    }
}

TEST(SpotlightCardContent, WithoutAValueLineTheServiceTypeDescribesTheProvider) {
    CatalogProvider provider = github();
    // With the value line gone, the service type fills both the description and the accessible
    // name. The availability set here is also not the fixture's, which shows that the card passes
    // on the provider's own value.
    provider.valueLine.reset();
    provider.availability = CatalogAvailability::requested;
    const SpotlightCardContent content = spotlightCardContent(provider, nullptr);
    EXPECT_EQ(content.description, "Code hosting");
    EXPECT_EQ(content.accessibleName, "Provider spotlight: GitHub. Code hosting");
    EXPECT_EQ(content.availability, CatalogAvailability::requested);
}

// The label is more than a name here: the test looks up a row's standing by it, so labels within
// one case must differ.
Connection named(std::string label, Provider provider, ConnectionState state) {
    Connection row = connection(provider, state);
    row.label = std::move(label);
    return row;
}

// The pill counts every connection of the provider, each as the reminders read it: it shows
// the worst of them, and its help how many stand in the owner's way. Connections of other
// providers count not.
TEST(SpotlightCardContent, ThePillCountsEveryConnectionOfTheProviderAsTheRemindersReadThem) {
    using S = ConnectionAgentUse::Standing;
    using State = ConnectionState;
    // State is what the row itself records, standing is what the reminders make of it. They can
    // disagree: a row may still say verified while its standing is lapsed or points elsewhere, and
    // the pill then follows the standing.
    struct Each {
        const char* label;
        Provider provider;
        State state;
        S standing;
    };
    struct Case {
        const char* name;
        std::vector<Each> connections;
        std::string pillText;
        SpotlightPillTone pillTone;
        std::optional<std::string> pillHelp;
    };
    const Provider cloudflare = Provider::cloudflare;
    const Provider hub = Provider::github;
    // Take "the second failed": two GitHub rows, one in the way, give "1 of 2 needs attention",
    // and the Cloudflare row between them counts nowhere. The count is left out when all or none
    // are in the way. A lone connection gives its words without a label. An unknown standing
    // counts as usable.
    const std::vector<Case> cases = {
        {"none of this provider",
         {{"Cloudflare", cloudflare, State::failed, S::failed}},
         "Not connected", SpotlightPillTone::muted, std::nullopt},
        {"one that agents can use",
         {{"GitHub", hub, State::verified, S::current}},
         "Connected", SpotlightPillTone::success, "Verified capability \u00b7 provider principal unknown"},
        {"one whose verification lapsed",
         {{"GitHub", hub, State::verified, S::lapsed}},
         "Needs attention", SpotlightPillTone::warning, "Needs a fresh verification"},
        {"the second failed",
         {{"GitHub", hub, State::verified, S::current},
          {"Cloudflare", cloudflare, State::verified, S::current},
          {"GitHub 2", hub, State::failed, S::failed}},
         "Needs attention", SpotlightPillTone::danger,
         "1 of 2 needs attention. GitHub \u2014 Verified capability \u00b7 provider principal unknown. GitHub 2 \u2014 "
         "Verification failed."},
        {"two of three in the way, the worst lapsed",
         {{"GitHub", hub, State::unverified, S::unverified},
          {"GitHub 2", hub, State::verified, S::current},
          {"GitHub 3", hub, State::verified, S::pointsElsewhere}},
         "Needs attention", SpotlightPillTone::warning,
         "2 of 3 need attention. GitHub \u2014 Verification required. GitHub 2 \u2014 Verified capability \u00b7 provider "
         "principal unknown. GitHub 3 \u2014 Points at another credential."},
        {"every one in the way: the worst says it",
         {{"GitHub", hub, State::unverified, S::unverified},
          {"GitHub 2", hub, State::failed, S::failed}},
         "Needs attention", SpotlightPillTone::danger,
         "GitHub \u2014 Verification required. GitHub 2 \u2014 Verification failed."},
        {"two that agents can use",
         {{"GitHub", hub, State::verified, S::current},
          {"GitHub 2", hub, State::verified, S::unknown}},
         "Connected", SpotlightPillTone::success,
         "GitHub \u2014 Verified capability \u00b7 provider principal unknown. GitHub 2 \u2014 "
         "Verified capability \u00b7 provider principal unknown."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Connection> connections;
        std::map<std::string, S> standings;
        for (const Each& each : c.connections) {
            connections.push_back(named(each.label, each.provider, each.state));
            // Rows of other providers get a standing too, so the lookup finds one whichever row it
            // is asked about. A label that is not in the map makes at() throw.
            standings[each.label] = each.standing;
        }
        const SpotlightCardContent content =
            spotlightCardContent(github(), connections, [&](const Connection& row) {
                ConnectionAgentUse use;
                use.standing = standings.at(row.label);
                return use;
            });
        EXPECT_EQ(content.pillText, c.pillText);
        EXPECT_EQ(content.pillTone, c.pillTone);
        EXPECT_EQ(content.pillHelp, c.pillHelp);
        // The button depends on whether the provider has a connection at all, not on how it fares:
        // each pill but "Not connected" comes with Manage.
        EXPECT_EQ(content.primaryTitle,
                  c.pillText == "Not connected" ? "Connect" : "Manage");
    }
    const std::vector<Connection> connections = {
        named("Cloudflare", cloudflare, State::verified), named("GitHub", hub, State::failed),
        named("GitHub 2", hub, State::verified)};
    // The result points into the caller's list, in its order, and the addresses are compared to
    // show that no copies are made. Such pointers last only while the list is not resized.
    EXPECT_EQ(spotlightConnections(connections, github()),
              (std::vector<const Connection*>{&connections[1], &connections[2]}));
}

}  // namespace spotlight_card_content_tests
}  // namespace quorvane
