/*
 * Runs the ledger projections over complete fixture documents that were written to disk and loaded
 * again, instead of over hand-made rows. It first checks that every environment and connection
 * answers while nothing is delivered, then records two deliveries and reads the card and the tab
 * again. The projections take the document as it stands at the call, so each result after
 * recording has to be requested anew.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"
#include "QuorvanePresentation/projections/DeliveryLedgerProjections.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace {

using testing::FixtureWriter;
using P = DeliveryLedgerProjections;

// One fixed moment both for writing the fixtures and for wording the times, so "2 h ago" does not
// depend on when the test runs.
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

// The named documents the window starts from, read back through the store, answer every
// card and tab; a few deliveries into their first environment read as the owner sees them.
TEST(DeliveryLedgerFixtures, EveryEnvironmentAndConnectionOfTheNamedDocumentsAnswers) {
    for (const auto scenario :
         {FixtureWriter::Scenario::workspace, FixtureWriter::Scenario::attention}) {
        testing::TemporaryDirectory directory;
        FixtureWriter::write(scenario, directory.path(), kNow);
        QuorvaneMetadata document = MetadataStore(directory.path()).load();
        // The code below takes front() of both lists, so an empty one must end the test here.
        ASSERT_FALSE(document.environments.empty());
        ASSERT_FALSE(document.connections.empty());

        for (const Environment& environment : document.environments) {
            const auto card = P::environmentCard(document, environment.id, kNow);
            ASSERT_TRUE(card) << environment.name;
            EXPECT_TRUE(card->groups.empty());
            // The environment's name must appear in the empty message; the rest of the wording is
            // not pinned here.
            EXPECT_NE(card->emptyMessage.find(environment.name), std::string::npos);
            EXPECT_FALSE(card->canVerify);
        }
        for (const Connection& connection : document.connections) {
            EXPECT_EQ(P::connectionTab(document, connection.id, kNow).summary, "Nothing delivered");
        }
        EXPECT_EQ(P::rotations(document).size(), document.rotations.size());

        const Environment& first = document.environments.front();
        const UUID connection = document.connections.front().id;
        for (const char* name : {"API_TOKEN", "SIGNING_KEY"}) {
            DeployedCredential entry;
            entry.destination = deliveryfixtures::worker(name, "edge");
            // The id is derived from the environment and the destination. The two names give two
            // destinations, and so two rows instead of one that replaces the other.
            entry.id = DeployedCredentialLedger::rowID(first.id, entry.destination);
            entry.projectID = first.projectID;
            entry.environmentID = first.id;
            entry.bindingID = UUID::random();
            entry.connectionID = connection;
            entry.sourceVaultItemID = document.vaultItems.front().id;
            entry.fingerprint = DeployedCredentialLedger::fingerprint(document.vaultItems.front());
            entry.provider = Provider::cloudflare;
            entry.operation = "cloudflare.worker.secret.put";
            entry.deliveredAt = kNow - std::chrono::hours(3);
            // Both entries get the same check time, two hours before kNow, which yields "all
            // verified 2 h ago".
            entry.lastVerifiedAt = kNow - std::chrono::hours(2);
            DeployedCredentialLedger::record(entry, document);
        }
        const auto card = P::environmentCard(document, first.id, kNow);
        ASSERT_TRUE(card);
        ASSERT_EQ(card->groups.size(), 1u);
        // The search starts at " on Cloudflare" because the words before it come from the
        // environment's name, which the fixture chooses.
        EXPECT_NE(
            card->groups[0].headline.find(" on Cloudflare uses 2 keys, all verified 2 h ago."),
            std::string::npos)
            << card->groups[0].headline;
        EXPECT_EQ(card->groups[0].rows[0].sourceLabel, document.vaultItems.front().label);
        EXPECT_EQ(P::connectionTab(document, connection, kNow).summary,
                  "2 credentials delivered across 1 environment");
    }
}

}  // namespace
}  // namespace quorvane
