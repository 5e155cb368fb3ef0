#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/ISODate.hpp"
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

// Midday, so that the twenty minutes the cases span stay on one day wherever the tests run:
// a sentence gives the time alone on the day it is read, the date too on another.
const Date verifiedAt = *platform::parseISO8601("2026-06-15T12:00:00Z");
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
    return {{kAccount, {fixedID(3), fixedID(4), "octo-org", verifiedAt}, std::nullopt}};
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
        {"the provider's expiry first, as the broker recorded it", verifiedAt + 60s,
         [&](QuorvaneMetadata&, auto& records) {
             records->at(0).providerExpiresAt = verifiedAt + 300s;
         },
         Standing::current, verifiedAt + 300s},
        {"the document's expiry taken out, the broker's kept", verifiedAt + 301s,
         [&](QuorvaneMetadata& d, auto& records) {
             records->at(0).providerExpiresAt = verifiedAt + 300s;
             d.connections[0].verification->providerExpiresAt.reset();
         },
         Standing::lapsed, verifiedAt + 300s},
        {"the document's evidence rewritten to now, the record 15:01 old", verifiedAt + 901s,
         [](QuorvaneMetadata& d, auto&) {
             d.connections[0].verification->verifiedAt = verifiedAt + 901s;
             d.connections[0].lastVerifiedAt = verifiedAt + 901s;
         },
         Standing::lapsed, end},
        {"the broker never recorded it", verifiedAt,
         [](QuorvaneMetadata&, auto& records) { records->clear(); },
         Standing::unseen, std::nullopt},
        {"only the broker's older records name it", verifiedAt,
         [](QuorvaneMetadata&, auto& records) { records->at(0).earlier = true; },
         Standing::unrecorded, std::nullopt},
        {"the item row now names another credential", verifiedAt,
         [](QuorvaneMetadata& d, auto&) {
             d.vaultItems[0].keychainAccount = "quorvane.item.broad";
             d.connections[0].verification->keychainAccount = "quorvane.item.broad";
         },
         Standing::pointsElsewhere, std::nullopt},
        {"the connection now names another vault item", verifiedAt,
         [](QuorvaneMetadata& d, auto&) {
             VaultItem broad = d.vaultItems[0];
             broad.id = fixedID(61);
             broad.keychainAccount = "quorvane.item.broad";
             d.vaultItems.push_back(broad);
             d.connections[0].vaultItemID = broad.id;
             d.connections[0].verification->keychainAccount = broad.keychainAccount;
         },
         Standing::pointsElsewhere, std::nullopt},
        {"the broker could not be asked", verifiedAt + 60s,
         [](QuorvaneMetadata&, auto& records) { records.reset(); }, Standing::unknown,
         std::nullopt},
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
        EXPECT_EQ(use.canPointBack, c.standing == Standing::pointsElsewhere);
        // The broker's gate answers the same at that moment: through the item it recorded,
        // counting from its record's times.
        bool gate = false;
        const VaultItem* item = nullptr;
        for (const VaultItem& row : state.vaultItems) {
            if (row.id == connection.vaultItemID) {
                item = &row;
            }
        }
        if (records && !records->empty() && !records->at(0).earlier &&
            records->at(0).names(connection.id, item->id, item->keychainAccount)) {
            gate = connection
                       .withVerificationTimes(records->at(0).verifiedFor.verifiedAt,
                                              records->at(0).providerExpiresAt)
                       .verificationCountsUntil(*item, c.now, std::nullopt,
                                                Operation::githubRateLimit)
                       .has_value();
        }
        EXPECT_EQ(use.standing == Standing::current, gate);

        const std::string sentence = use.sentence(c.now);
        if (c.standing == Standing::current) {
            EXPECT_EQ(sentence, "Agents' requests without a grant can use it until " +
                                    shortTime(*c.until) + ".");
            EXPECT_FALSE(use.needsAttention());
        } else if (c.standing == Standing::unknown) {
            EXPECT_EQ(sentence,
                      "Quorvane's service has not said yet whether agents' requests can use it.");
            EXPECT_FALSE(use.needsAttention());
        } else {
            EXPECT_EQ(sentence.rfind("Agents' requests", 0), 0u) << sentence;
            EXPECT_NE(sentence.find("refused"), std::string::npos) << sentence;
            EXPECT_EQ(use.needsAttention(), c.standing != Standing::unverified);
        }
        if (c.standing == Standing::pointsElsewhere) {
            EXPECT_EQ(sentence,
                      "Agents' requests through it are refused: it now points at another "
                      "credential than the one Quorvane verified for it. Point it back, or "
                      "verify the credential it points at now.");
        }
        if (c.standing == Standing::lapsed && c.until && use.providerExpiry) {
            EXPECT_EQ(sentence, "Agents' requests without a grant are refused since " +
                                    shortTime(*c.until) +
                                    ", when the provider said the credential expires. Verify "
                                    "again to let them through.");
        } else if (c.standing == Standing::lapsed && c.until) {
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
            EXPECT_EQ(tile.value, use.state());
            EXPECT_EQ(tile.value == "Verified", use.showsVerified());
            // The page's badge and its line say the same, never "Verified" beside a refusal.
            EXPECT_EQ(ConnectedProviderContent::stateChip(connection, use).text, use.state());
            const std::string line =
                ConnectedProviderContent::connectedRelative(connection, c.now, &use);
            EXPECT_EQ(line.find("verified") != std::string::npos,
                      c.standing != Standing::unrecorded)
                << line;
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
    std::optional<std::vector<RecordedVerification>> records = recorded();
    // The spare one was verified as the first was; its time is over too.
    records->push_back({kAccount, {unbound.id, fixedID(4), "spare", verifiedAt}, std::nullopt});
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

    // A connection the broker keeps no record of (verified before it kept them) needs its
    // one verification whether or not anything binds it yet, and the reminders say why.
    Connection kept = state.connections[0];
    kept.id = fixedID(33);
    kept.label = "kept";
    state.connections.push_back(kept);
    RecordedVerification older{kAccount, {kept.id, fixedID(4), "kept", verifiedAt}, std::nullopt};
    older.earlier = true;
    records->push_back(older);
    const auto withKept = ServicesLandingContent::reminders(state, false, [&](const Connection& c) {
        return ConnectionAgentUse::of(c, state, records, later);
    });
    EXPECT_EQ(withKept.othersNeedingAttention, 2u);
    QuorvaneMetadata alone = document();
    alone.bindings.clear();
    alone.connections[0].id = kept.id;
    alone.connections[0].label = kept.label;
    const auto onlyKept = ServicesLandingContent::reminders(alone, false, [&](const Connection& c) {
        return ConnectionAgentUse::of(c, alone, records, verifiedAt);
    });
    ASSERT_EQ(onlyKept.kind, ServicesLandingContent::Reminders::Kind::failing);
    EXPECT_EQ(ServicesLandingContent::attentionSentence(*onlyKept.failing, *onlyKept.failingUse, 0),
              "kept needs attention: Quorvane keeps its own record of which credential each "
              "connection reaches and has none for it yet: verify it once more before agents "
              "can use it.");
}

// What the window says of a connection's verification, by what the broker told of it: a
// connection it recorded, one only its older records name (verified before it kept records
// of connections), one it never saw (a row written with a new identifier), and one whose
// records it has not told yet. The times are the broker's record's only: the document's
// own, which an agent can write, is never told once the window has asked the broker, in the
// page's line and row, the reminders and the box after a verification the provider refused.
// The reminder of one it never saw names a connection it verified whose name reads alike.
TEST(ConnectionAgentUse, TheWordsAndTimesByWhatTheBrokerToldOfTheConnection) {
    using Records = std::optional<std::vector<RecordedVerification>>;
    const Date now = verifiedAt + 120s;
    // The broker's record: two minutes ago. The document's claim: thirty seconds ago.
    const std::string recordedAgo = platform::localRelativeTime(verifiedAt, now);
    ASSERT_EQ(recordedAgo, "2 minutes ago");
    const std::string recordedAt =
        platform::localMoment(verifiedAt, platform::LocalDatePart::mediumDateAndShortTime);
    const auto older = [] {
        RecordedVerification made = recorded().front();
        made.earlier = true;
        return made;
    };
    const std::string kept = " Until a verification passes again, agents' requests through "
                             "octo-org are refused.";
    const std::string keptWithRecord =
        "Provider authentication failed. Nothing was removed: the credential, its bindings and "
        "the record of its last successful verification, 2 minutes ago, are kept." + kept;
    const std::string keptWithout =
        "Provider authentication failed. Nothing was removed: the credential and its bindings "
        "are kept." + kept;
    // A connection the broker verified other than the seeded one.
    const auto elsewhere = [](int id, const char* label, Date at) {
        return RecordedVerification{kAccount, {fixedID(id), fixedID(id + 1), label, at},
                                    std::nullopt};
    };
    const auto mediumMoment = [](Date at) {
        return platform::localMoment(at, platform::LocalDatePart::mediumDateAndShortTime);
    };
    const std::string neverVerified =
        "Quorvane never verified this connection. Verify it before agents can use it.";
    struct Case {
        const char* name;
        ConnectionState state;
        Records records;
        Standing standing;
        std::string line;
        std::string lastVerified;
        // The page's state chip and the reminder after "octo-org needs attention: ", where
        // the connection needs the owner.
        std::string chip;
        std::string attention;
        // The sentence of the Agent requests row, where it is not the current one's.
        std::string sentence;
        // The box after a verification the provider refused, the connection then failed.
        std::string box;
    };
    const std::vector<Case> cases{
        {"recorded", ConnectionState::verified, recorded(), Standing::current,
         "octo-org \u00B7 verified " + recordedAgo, recordedAt, "Verified", "", "", keptWithRecord},
        {"recorded, beside an older record", ConnectionState::verified,
         Records({older(), recorded().front()}), Standing::current,
         "octo-org \u00B7 verified " + recordedAgo, recordedAt, "Verified", "", "", keptWithRecord},
        {"only an older record names it", ConnectionState::verified, Records({older()}),
         Standing::unrecorded, "octo-org \u00B7 needs one more verification", "No record of it",
         "Needs a fresh verification",
         "Quorvane keeps its own record of which credential each connection reaches and has "
         "none for it yet: verify it once more before agents can use it.",
         "Agents' requests through it are refused until you verify it once more: Quorvane keeps "
         "its own record of which credential each connection reaches, and has none for this one.",
         keptWithout},
        {"the broker never saw it", ConnectionState::verified, Records(std::vector<RecordedVerification>{}),
         Standing::unseen, "octo-org \u00B7 never verified", "Never", "Never verified",
         "Quorvane never verified this connection. Verify it before agents can use it.",
         "Agents' requests through it are refused: Quorvane never verified this connection. "
         "Verify it to let them through.",
         keptWithout},
        // Never verified, beside connections the broker verified under a name that reads
        // like its own: the reminder names the latest by the broker's record, the document's
        // claim aside, and counts the others; an honest name and its own records are none.
        {"never seen, its name reads like a verified connection's", ConnectionState::verified,
         Records({elsewhere(10, "octo_org", verifiedAt - 3600s)}), Standing::unseen,
         "octo-org \u00B7 never verified", "Never", "Never verified",
         neverVerified + " Its name reads like \u201Cocto_org\u201D, a connection Quorvane "
                         "verified " + mediumMoment(verifiedAt - 3600s) + ".",
         "", keptWithout},
        {"never seen, three read like it, one more does not", ConnectionState::verified,
         Records({elsewhere(10, "Octo Org", verifiedAt - 3600s),
                  elsewhere(12, "octo.org", verifiedAt - 7200s),
                  elsewhere(12, "octo.org", verifiedAt - 60s),
                  elsewhere(14, "\u043Ecto-org", verifiedAt - 7200s),
                  elsewhere(16, "octo-ops", verifiedAt)}),
         Standing::unseen, "octo-org \u00B7 never verified", "Never", "Never verified",
         neverVerified + " Its name reads like \u201Cocto.org\u201D, a connection Quorvane "
                         "verified " + mediumMoment(verifiedAt - 60s) +
             ", and like 2 more connections Quorvane verified.",
         "", keptWithout},
        {"only an older record names it, its name reads like another's",
         ConnectionState::verified, Records({older(), elsewhere(10, "octo_org", verifiedAt)}),
         Standing::unrecorded, "octo-org \u00B7 needs one more verification", "No record of it",
         "Needs a fresh verification",
         "Quorvane keeps its own record of which credential each connection reaches and has "
         "none for it yet: verify it once more before agents can use it.",
         "", keptWithout},
        {"the broker has not told yet", ConnectionState::verified, std::nullopt, Standing::unknown,
         "octo-org \u00B7 verified", "Not told yet", "Verified", "",
         "Quorvane's service has not said yet whether agents' requests can use it.", keptWithout},
        {"failed, recorded", ConnectionState::failed, recorded(), Standing::failed,
         "octo-org \u00B7 last verified " + recordedAgo + "; the latest check failed", recordedAt,
         "Needs attention", "its last verification failed.",
         "Agents' requests through it are refused: its last verification failed.", keptWithRecord},
        {"failed, never seen", ConnectionState::failed, Records(std::vector<RecordedVerification>{}),
         Standing::failed, "octo-org \u00B7 never verified", "No record of it",
         "Needs attention", "its last verification failed.",
         "Agents' requests through it are refused: its last verification failed.", keptWithout},
        {"failed, not told yet", ConnectionState::failed, std::nullopt, Standing::failed,
         "octo-org \u00B7 the latest check failed", "Not told yet", "Needs attention",
         "its last verification failed.",
         "Agents' requests through it are refused: its last verification failed.", keptWithout},
    };
    const CatalogProvider github = *ServiceCatalog::current().provider("github");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuorvaneMetadata state = document();
        Connection& connection = state.connections[0];
        // Written by an agent: thirty seconds ago, never what the window says.
        connection.lastVerifiedAt = now - 30s;
        connection.state = c.state;
        if (c.state == ConnectionState::failed) {
            connection.verification.reset();
        }
        const ConnectionAgentUse use = ConnectionAgentUse::of(connection, state, c.records, now);
        EXPECT_EQ(use.standing, c.standing);
        EXPECT_EQ(ConnectedProviderContent::connectedRelative(connection, now, &use), c.line);
        const auto rows = ConnectedProviderContent::connectionRows(github, connection, state,
                                                                   use.sentence(now), &use);
        const auto last = std::find_if(rows.begin(), rows.end(),
                                       [](const auto& row) { return row.label == "Last verified"; });
        ASSERT_NE(last, rows.end());
        EXPECT_EQ(last->value, c.lastVerified);
        EXPECT_EQ(ConnectedProviderContent::stateChip(connection, use).text, c.chip);
        if (!c.sentence.empty()) {
            EXPECT_EQ(use.sentence(now), c.sentence);
        }
        const auto reminders = ServicesLandingContent::reminders(
            state, false, [&](const Connection& shown) {
                return ConnectionAgentUse::of(shown, state, c.records, now);
            });
        if (c.attention.empty()) {
            EXPECT_NE(reminders.kind, ServicesLandingContent::Reminders::Kind::failing);
        } else {
            ASSERT_EQ(reminders.kind, ServicesLandingContent::Reminders::Kind::failing);
            EXPECT_EQ(ServicesLandingContent::attentionSentence(*reminders.failing,
                                                                *reminders.failingUse, 0),
                      "octo-org needs attention: " + c.attention);
        }
        // The provider refuses the token on Verify again: the box the page then shows, the
        // broker's records read again as the attempt ends (a refusal keeps them).
        Connection refused = connection;
        refused.state = ConnectionState::failed;
        refused.verification.reset();
        const ConnectionAgentUse after = ConnectionAgentUse::of(refused, state, c.records, now);
        EXPECT_EQ(ConnectedProviderContent::verificationEnded("Provider authentication failed.",
                                                              false, refused, now, after.verifiedAt),
                  c.box);
    }
}

}  // namespace connection_agent_use_tests
}  // namespace quorvane
