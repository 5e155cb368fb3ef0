/*
 * Checks what the page of a single service says before and after it is connected: its form and
 * tabs, its heading with chips, its facts, and why an unsupported service can't be used. The
 * service() helper builds a bare catalog entry, and each test adds the fields whose effect it
 * looks at. Availability and the presence of an adapter decide most of the texts; a connection,
 * passed as a pointer that may be null, changes the access fact.
 */
#include "QuorvanePresentation/content/services/ProviderDetailContent.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace provider_detail_content_tests {

namespace detail = ProviderDetailContent;

// Leaves out research, notes, regions, verbs and capabilities, so what a test finds of these it
// has put there itself. The adapter is a separate argument because an entry can be marked
// available and still have none.
CatalogProvider service(CatalogAvailability availability, std::optional<Provider> implemented) {
    CatalogProvider provider;
    provider.id = "svc";
    provider.name = "Svc";
    provider.summary = "Does things.";
    provider.serviceType = "Things";
    provider.availability = availability;
    provider.implemented = implemented;
    return provider;
}

TEST(ProviderDetailContent, TheFormFollowsAvailabilityAdapterAndConnections) {
    EXPECT_EQ(detail::form(service(CatalogAvailability::available, Provider::github), 0),
              detail::Form::connectable);
    EXPECT_EQ(detail::form(service(CatalogAvailability::available, Provider::github), 1),
              detail::Form::connected);
    // An entry marked available but without an adapter is unsupported; both are needed before it
    // can be connected.
    EXPECT_EQ(detail::form(service(CatalogAvailability::available, std::nullopt), 0),
              detail::Form::unsupported);
    // Availability goes ahead of the count: even with an adapter and three connections, a service
    // that is coming soon keeps the unsupported form.
    EXPECT_EQ(detail::form(service(CatalogAvailability::comingSoon, Provider::github), 3),
              detail::Form::unsupported);
}

TEST(ProviderDetailContent, TabsAndTheInitialTab) {
    EXPECT_EQ(detail::tabs(detail::Form::connectable).size(), 4U);
    const auto unsupported = detail::tabs(detail::Form::unsupported);
    ASSERT_EQ(unsupported.size(), 3U);
    EXPECT_EQ(unsupported[1].title, "Capabilities");
    // Case is ignored here, so "DoCs" finds the documentation tab. A name that fits no tab, or no
    // name, leads to the overview.
    EXPECT_EQ(detail::initialTab(std::string("DoCs")), detail::Tab::docs);
    EXPECT_EQ(detail::initialTab(std::string("setup")), detail::Tab::setup);
    EXPECT_EQ(detail::initialTab(std::string("overview")), detail::Tab::overview);
    EXPECT_EQ(detail::initialTab(std::string("other")), detail::Tab::overview);
    EXPECT_EQ(detail::initialTab(std::nullopt), detail::Tab::overview);
    EXPECT_EQ(detail::tabsLabel(service(CatalogAvailability::available, std::nullopt)), "Svc sections");
}

TEST(ProviderDetailContent, EachUnsupportedServiceExplainsItself) {
    CatalogProvider researched = service(CatalogAvailability::comingSoon, std::nullopt);
    // An empty manifest is enough: the explanation turns on whether research is present, not on
    // what it holds.
    researched.research = ResearchManifest{};
    EXPECT_TRUE(detail::unsupportedExplanation(researched).starts_with("This service has been researched"));
    EXPECT_TRUE(detail::unsupportedExplanation(service(CatalogAvailability::comingSoon, std::nullopt))
                    .starts_with("This service is named in Quorvane's plan"));
    const CatalogProvider requested = service(CatalogAvailability::requested, std::nullopt);
    EXPECT_TRUE(detail::unsupportedExplanation(requested).starts_with(
        "This service is on the list because people asked for it."));
    // Available but without an adapter gets the same words as a requested service, since that is
    // the branch left over when neither research nor a plan applies.
    EXPECT_TRUE(detail::unsupportedExplanation(service(CatalogAvailability::available, std::nullopt))
                    .starts_with("This service is on the list because people asked for it."));
    // The message is the service's own summary, a space, and the explanation, so a change to the
    // explanation shows in both places.
    EXPECT_EQ(detail::aboutMessage(requested), "Does things. " + detail::unsupportedExplanation(requested));
    EXPECT_EQ(detail::noticeText(requested), "Quorvane cannot perform actions for Svc yet.");
    EXPECT_EQ(detail::availabilitySymbol(CatalogAvailability::requested), "hand.raised.fill");
    EXPECT_EQ(detail::availabilitySymbol(CatalogAvailability::comingSoon), "sparkles");
    EXPECT_EQ(detail::availabilitySymbol(CatalogAvailability::available), "checkmark.circle");
}

TEST(ProviderDetailContent, TheHeroListsItsChipsInOrderAndTheFirstDocument) {
    CatalogProvider provider = service(CatalogAvailability::available, Provider::github);
    provider.accessChip = "repo:read";
    provider.capabilityVerbs = {{"eye", "Read"}};
    provider.regions = {ProviderRegion{"us", "US", "api.us", catalogURL("https://a.example")}, ProviderRegion{"eu", "EU", "api.eu", catalogURL("https://b.example")}};
    ResearchManifest research;
    research.docs = {CatalogDoc{"Tokens", catalogURL("https://example.com/tokens")},
                     CatalogDoc{"More", catalogURL("https://example.com/more")}};
    provider.research = research;
    const detail::Hero hero = detail::hero(provider, "Enable");
    // Five chips: one for availability, one for access, one for the single verb and two for the
    // regions. They come in that order, which puts the second region at index 4.
    ASSERT_EQ(hero.chips.size(), 5U);
    EXPECT_EQ(hero.chips[0], (detail::Chip{"Available", detail::Tint::accent, "checkmark.circle"}));
    EXPECT_EQ(hero.chips[1], (detail::Chip{"repo:read", detail::Tint::accentText, "key"}));
    EXPECT_EQ(hero.chips[2], (detail::Chip{"Read", detail::Tint::secondaryText, "eye"}));
    EXPECT_EQ(hero.chips[4], (detail::Chip{"EU", detail::Tint::accentText, "globe"}));
    EXPECT_EQ(hero.connectTitle, "Enable Svc");
    // Two documents are listed and the first gives the label, so the order within the research
    // matters.
    EXPECT_EQ(hero.docsLabel, "Open Tokens in your browser");
    EXPECT_EQ(hero.accessibleName, "Svc, Available");
}

TEST(ProviderDetailContent, OverviewFactsFollowTheNotes) {
    struct Case {
        std::optional<std::string> rate;
        std::optional<std::string> lifetime;
        std::vector<std::string> labels;
    };
    // Access comes first in each row. The two notes follow when they are present, rate limit
    // before lifetime. Operations is added when there is no rate limit: with just a lifetime there
    // are three facts, while with just a rate limit there are two.
    const std::vector<Case> cases{
        {"r", "t", {"Access", "Rate limit", "Token lifetime"}},
        {std::nullopt, std::nullopt, {"Access", "Operations"}},
        {std::nullopt, "t", {"Access", "Token lifetime", "Operations"}},
        {"r", std::nullopt, {"Access", "Rate limit"}},
    };
    for (const Case& c : cases) {
        CatalogProvider provider = service(CatalogAvailability::available, Provider::github);
        provider.rateLimitNote = c.rate;
        provider.tokenLifetimeNote = c.lifetime;
        std::vector<std::string> labels;
        // A null pointer stands for a service with no connection.
        for (const detail::Fact& fact : detail::facts(provider, nullptr)) {
            labels.push_back(fact.label);
        }
        EXPECT_EQ(labels, c.labels);
    }
}

TEST(ProviderDetailContent, TheAccessTileReadsTheConnection) {
    CatalogProvider provider = service(CatalogAvailability::available, Provider::github);
    auto facts = detail::facts(provider, nullptr);
    EXPECT_EQ(facts[0].value, "Ready to connect");
    EXPECT_EQ(facts[0].detail, "Choose credentials in Setup");
    // No notes are set on this entry, so the second fact is the one about operations. A rate limit
    // note would take this place.
    EXPECT_EQ(facts[1].value, "0 catalogued");
    Connection connection;
    connection.state = ConnectionState::failed;
    // The facts are worked out anew after each change of state, since the earlier result does not
    // follow the connection. A failed check is tinted as a warning; one still to be made keeps the
    // accent colour.
    facts = detail::facts(provider, &connection);
    EXPECT_EQ(facts[0].value, "Verification failed");
    EXPECT_EQ(facts[0].tint, detail::Tint::warning);
    connection.state = ConnectionState::unverified;
    facts = detail::facts(provider, &connection);
    EXPECT_EQ(facts[0].value, "Verification required");
    EXPECT_EQ(facts[0].tint, detail::Tint::accent);
    connection.state = ConnectionState::verified;
    EXPECT_EQ(detail::facts(provider, &connection)[0].value, "Verified");

    const CatalogProvider soon = service(CatalogAvailability::comingSoon, std::nullopt);
    facts = detail::facts(soon, nullptr);
    EXPECT_EQ(facts[0].value, "Coming soon");
    EXPECT_EQ(facts[0].detail, "No connection is available yet");
    // For a service that is not out yet, the second fact says so instead of giving a count of
    // operations, which would read as zero.
    EXPECT_EQ(facts[1].value, "Not shipped");
    EXPECT_EQ(detail::securityRows(soon)[1].detail, "No adapter is connected.");
    EXPECT_EQ(detail::securityRows(provider)[1].detail, "Review what this adapter supports.");
}

TEST(ProviderDetailContent, SectionsLabelTheirRows) {
    EXPECT_EQ(detail::operationsLabel(service(CatalogAvailability::available, std::nullopt)),
              "Supported operations: 0");
    EXPECT_TRUE(detail::operationRows(service(CatalogAvailability::available, std::nullopt)).empty());
    const CatalogProvider github = service(CatalogAvailability::available, Provider::github);
    // Compared with the adapter's own list rather than a fixed number, so adding an operation does
    // not break the test.
    EXPECT_EQ(detail::operationRows(github).size(), github.operations().size());
    CatalogProvider provider = service(CatalogAvailability::available, std::nullopt);
    provider.capabilities = {CatalogCapability{CapabilityTrack::secrets, CapabilityStatus::planned, std::nullopt}};
    const auto cells = detail::capabilityCells(provider);
    ASSERT_EQ(cells.size(), 1U);
    // The spoken name joins the track, the status and what that status means, so a listener gets
    // what the cell shows by its look. A planned capability does not count as available.
    EXPECT_EQ(cells[0].accessibleName, "Secrets: Planned. Researched, not built. Quorvane cannot do this yet.");
    EXPECT_FALSE(cells[0].available);
    const auto steps = detail::standardSteps();
    ASSERT_EQ(steps.size(), 3U);
    // The number passed in is the one spoken and starts at 1, while the list starts at 0, so
    // callers have to add one to the index.
    EXPECT_EQ(detail::stepLabel(1, steps[0]), "Step 1. Save the token. " + steps[0].detail);
    // This build keeps the credential in its own keychain behind the Quorvane passphrase.
    EXPECT_NE(steps[0].detail.find("encrypted local keychain"), std::string::npos);
}

}  // namespace provider_detail_content_tests
}  // namespace quorvane
