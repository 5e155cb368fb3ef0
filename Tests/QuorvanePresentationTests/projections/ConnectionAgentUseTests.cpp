#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePresentation/content/projects/ProjectOverviewContent.hpp"
#include "QuorvanePresentation/content/services/ConnectedProviderContent.hpp"
#include "QuorvanePresentation/content/services/ProviderDetailContent.hpp"
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"
#include "QuorvanePresentation/projections/ConnectionAgentUse.hpp"
#include "QuorvanePresentation/projections/ProjectDashboardProjection.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

// What the window says of a connection's verification follows the broker's own rule: how
// long a verification counts, and whether the broker recorded verifying the credential for
// the connection and item it reaches. The page's rows, the Access tile, the Services
// reminders and a binding's row all say the same.
namespace quorvane {
namespace connection_agent_use_tests {

using namespace std::chrono_literals;
using Standing = ConnectionAgentUse::Standing;
using testing::fixedID;

const Date verifiedAt = std::chrono::floor<std::chrono::seconds>(
    platform::SystemClock::shared().now());
const std::string kAccount = "quorvane.item.github";

// The seeded document, its connection verified at `verifiedAt`.
QuorvaneMetadata document() {
    QuorvaneMetadata made = testing::MetadataDocumentBuilder()
                                .verifiedGitHubRead(fixedID, verifiedAt + 60s, kAccount)
                                .build();
    return made;
}

// What the broker said it verified: the seeded connection through its item.
std::vector<RecordedVerification> recorded() {
    return {{kAccount, {fixedID(3), fixedID(4), "octo-org", verifiedAt}}};
}

std::string shortTime(Date at) {
    return platform::localMoment(at, platform::LocalDatePart::shortTimeOnly);
}

TEST(ConnectionAgentUse, TheWindowSaysWhatTheBrokersRuleDecides) {
    struct Case {
        const char* name;
        Date now;
        std::function<void(QuorvaneMetadata&, std::optional<std::vector<RecordedVerification>>&)>
            edit;
        Standing standing;
        std::optional<Date> until;
    };
    const auto none = [](QuorvaneMetadata&, std::optional<std::vector<RecordedVerification>>&) {};
    const Date end = verifiedAt + 900s;
    const std::vector<Case> cases{
        {"just made", verifiedAt, none, Standing::current, end},
        {"at 14:59", verifiedAt + 899s, none, Standing::current, end},
        {"at 15:00", end, none, Standing::current, end},
        {"at 15:01", verifiedAt + 901s, none, Standing::lapsed, end},
        {"after a failed re-check", verifiedAt + 60s,
         [](QuorvaneMetadata& d, auto&) {
             d.connections[0].state = ConnectionState::failed;
             d.connections[0].verification.reset();
         },
         Standing::failed, std::nullopt},
        {"never verified", verifiedAt,
         [](QuorvaneMetadata& d, auto&) {
             d.connections[0].state = ConnectionState::unverified;
             d.connections[0].verification.reset();
         },
         Standing::unverified, std::nullopt},
        {"the provider's expiry first", verifiedAt + 60s,
         [&](QuorvaneMetadata& d, auto&) {
             d.connections[0].verification->providerExpiresAt = verifiedAt + 300s;
         },
         Standing::current, verifiedAt + 300s},
        {"the broker recorded it for no connection of the document", verifiedAt,
         [](QuorvaneMetadata&, auto& records) { records->clear(); },
         Standing::unrecorded, std::nullopt},
        {"the item row now names another credential", verifiedAt,
         [](QuorvaneMetadata& d, auto&) {
             d.vaultItems[0].keychainAccount = "quorvane.item.broad";
             d.connections[0].verification->keychainAccount = "quorvane.item.broad";
         },
         Standing::unrecorded, std::nullopt},
        {"the broker could not be asked", verifiedAt + 60s,
         [](QuorvaneMetadata&, auto& records) { records.reset(); }, Standing::current, end},
        {"the item's credential was replaced since", verifiedAt + 60s,
         [](QuorvaneMetadata& d, auto&) { d.vaultItems[0].credentialVersion = fixedID(60); },
         Standing::lapsed, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuorvaneMetadata state = document();
        std::optional<std::vector<RecordedVerification>> records = recorded();
        c.edit(state, records);
        const Connection& connection = state.connections[0];
        const ConnectionAgentUse use = ConnectionAgentUse::of(connection, state, records, c.now);
        EXPECT_EQ(use.standing, c.standing);
        EXPECT_EQ(use.until, c.until);
        // The broker's gate answers the same at that moment.
        const bool gate = connection.verificationCountsUntil(state.vaultItems[0], c.now,
                                                             std::nullopt,
                                                             Operation::githubRateLimit)
                              .has_value();
        EXPECT_EQ(use.standing == Standing::current, gate && c.standing != Standing::unrecorded);

        const std::string sentence = use.sentence(c.now);
        if (c.standing == Standing::current) {
            EXPECT_EQ(sentence, "Agents' requests without a grant can use it until " +
                                    shortTime(*c.until) + ".");
            EXPECT_FALSE(use.needsAttention());
        } else {
            EXPECT_EQ(sentence.rfind("Agents' requests", 0), 0u) << sentence;
            EXPECT_NE(sentence.find("refused"), std::string::npos) << sentence;
            EXPECT_EQ(use.needsAttention(), c.standing != Standing::unverified);
        }
        if (c.standing == Standing::lapsed && c.until) {
            EXPECT_EQ(sentence, "Agents' requests without a grant are refused since " +
                                    shortTime(*c.until) +
                                    ": a verification lets them through for 15 minutes. Verify "
                                    "again to let them through.");
        }

        // The connection's page, its Access tile, the Services reminders and the binding's
        // row on the project page all say so.
        const CatalogProvider github = *ServiceCatalog::current().provider("github");
        const auto rows = ConnectedProviderContent::connectionRows(github, connection, state,
                                                                   sentence);
        const auto agents = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
            return row.label == "Agent requests";
        });
        ASSERT_NE(agents, rows.end());
        EXPECT_EQ(agents->value, sentence);
        const auto tile =
            ProviderDetailContent::facts(github, &connection, &use, c.now).front();
        EXPECT_EQ(tile.detail, sentence);
        EXPECT_EQ(tile.tint == ProviderDetailContent::Tint::warning, use.needsAttention());
        if (connection.state == ConnectionState::verified) {
            EXPECT_EQ(tile.value, use.standing == Standing::current ? "Verified"
                                                                    : "Needs a fresh verification");
        }
        const auto reminders = ServicesLandingContent::reminders(
            state, false, [&](const Connection& shown) {
                return ConnectionAgentUse::of(shown, state, records, c.now);
            });
        EXPECT_EQ(reminders.kind == ServicesLandingContent::Reminders::Kind::failing,
                  use.needsAttention());
        if (use.needsAttention()) {
            EXPECT_EQ(ServicesLandingContent::attentionSentence(*reminders.failing,
                                                                *reminders.failingUse, 0),
                      "octo-org needs attention: " + use.attention());
        }
        const auto dashboard = ProjectDashboardProjection::make(
            fixedID(1), state, {}, c.now, 4, grantCarriesCode, records);
        ASSERT_TRUE(dashboard);
        const auto row = EnvironmentCardContent::connectionRow(
            dashboard->environments.at(0).connections.at(0));
        EXPECT_EQ(row.agentRequests, sentence);
        if (connection.state == ConnectionState::verified) {
            EXPECT_EQ(row.status, use.state());
        }
    }
}

// Of several connections needing attention, a failed one comes first and the others are
// counted; an unbound connection whose verification lapsed needs none, since no agent
// request can reach it.
TEST(ConnectionAgentUse, TheRemindersNameTheFirstConnectionToVerifyAndCountTheOthers) {
    QuorvaneMetadata state = document();
    Connection unbound = state.connections[0];
    unbound.id = fixedID(30);
    unbound.label = "spare";
    Connection failed = state.connections[0];
    failed.id = fixedID(31);
    failed.label = "deploy";
    failed.state = ConnectionState::failed;
    failed.verification.reset();
    state.connections.push_back(unbound);
    state.connections.push_back(failed);
    Binding second = state.bindings[0];
    second.id = fixedID(32);
    second.connectionID = failed.id;
    state.bindings.push_back(second);
    const std::optional<std::vector<RecordedVerification>> records = recorded();
    const Date later = verifiedAt + 1200s;
    const auto reminders = ServicesLandingContent::reminders(state, false, [&](const Connection& c) {
        return ConnectionAgentUse::of(c, state, records, later);
    });
    ASSERT_EQ(reminders.kind, ServicesLandingContent::Reminders::Kind::failing);
    EXPECT_EQ(reminders.failing->label, "deploy");
    EXPECT_EQ(reminders.othersNeedingAttention, 1u);
    EXPECT_EQ(ServicesLandingContent::attentionSentence(*reminders.failing, *reminders.failingUse,
                                                        reminders.othersNeedingAttention),
              "deploy needs attention: its last verification failed. 1 more connection needs "
              "attention.");
    // Without what agents can do, only the failed one needs attention.
    EXPECT_EQ(ServicesLandingContent::reminders(state, false).othersNeedingAttention, 0u);
}

}  // namespace connection_agent_use_tests
}  // namespace quorvane
