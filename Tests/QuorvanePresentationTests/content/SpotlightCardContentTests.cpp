#include "QuorvanePresentation/content/services/SpotlightCardContent.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace spotlight_card_content_tests {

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
        std::optional<Connection> connection;
        std::string primaryTitle;
        std::string primaryHint;
        std::string pillText;
        SpotlightPillTone pillTone;
        std::optional<std::string> pillHelp;
    };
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
    provider.valueLine.reset();
    provider.availability = CatalogAvailability::requested;
    const SpotlightCardContent content = spotlightCardContent(provider, nullptr);
    EXPECT_EQ(content.description, "Code hosting");
    EXPECT_EQ(content.accessibleName, "Provider spotlight: GitHub. Code hosting");
    EXPECT_EQ(content.availability, CatalogAvailability::requested);
}

TEST(SpotlightCardContent, TheCardShowsTheFirstConnectionOfItsProvider) {
    const std::vector<Connection> connections = {
        connection(Provider::cloudflare, ConnectionState::verified),
        connection(Provider::github, ConnectionState::failed),
        connection(Provider::github, ConnectionState::verified),
    };
    const Connection* found = spotlightConnection(connections, github());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &connections[1]);
    CatalogProvider openAI = github();
    openAI.id = "openai";
    EXPECT_EQ(spotlightConnection(connections, openAI), nullptr);
    EXPECT_EQ(spotlightConnection({}, github()), nullptr);
}

}  // namespace spotlight_card_content_tests
}  // namespace quorvane
