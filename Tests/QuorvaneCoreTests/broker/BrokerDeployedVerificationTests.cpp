/*
 * Delivers one credential to three places through scripted stores, then asks
 * verifyDeployedCredentials what is still there and compares the report, the approval sheets, the
 * vault reads, the audit trail and the ledger. VerifiedWorld makes the deliveries in its
 * constructor, with fresh approvals and a fresh audit trail afterwards, so those two show only
 * what the check caused. Tests then change the metadata document, which the existing broker picks
 * up, or swap a collaborator, after which they build the broker again before checking. Time is
 * scripted: deliveries happen at fixedTime() and checks of that world at fixedTime(300).
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerDeliveryFixtures.hpp"

// The names-only check of what is deployed for one environment, over rows that real
// deliveries recorded: one sheet, one credential read and one listing per binding, and a
// row of the report per ledger row.
namespace quorvane {
namespace broker_deployed_verification_tests {

using brokertest::auditTrail;
using brokertest::DeliveryWorld;
using brokertest::fixedID;
using brokertest::fixedTime;
using testing::errorOf;
using Outcome = DeployedVerificationReport::Outcome;

// Ends each message about a ledger that has rows, after the sentences with the counts, hence the
// leading space. The message for an empty ledger does not carry it.
constexpr const char* advisory =
    " This is advisory: a delivered credential keeps working whether or not this check runs.";

// A world in which the source was delivered to two Vercel targets and one GitHub secret;
// the approvals, reads and calls of those deliveries are forgotten.
struct VerifiedWorld : DeliveryWorld {
    // Replaced whenever a test swaps a collaborator such as the stores, so a reference into the
    // old broker must not be kept across that.
    std::unique_ptr<QuorvaneBroker> subject;

    // Both Vercel deliveries go through one binding and the GitHub one through another, which
    // gives three ledger rows but only two bindings to ask.
    VerifiedWorld() {
        subject = broker();
        subject->deliverCredential(vercelRequest("STRIPE_KEY", DeliveryTarget::production));
        subject->deliverCredential(vercelRequest("STRIPE_KEY", DeliveryTarget::preview));
        subject->deliverCredential(githubRequest());
        approvals.clear();
        // The new recorder has to be in place before the broker is built again, so that the check
        // writes to a trail without delivery events. The vault and the stores are not replaced
        // here, which is why tests below index reads from the end or take a call count first.
        audit = std::make_shared<brokertest::RecordingAudit>();
        subject = broker();
        // Five minutes are 300 seconds, so a row the check confirmed carries fixedTime(300) while
        // an untouched one still carries fixedTime(). Without this step the two could not be told
        // apart.
        clock->advance(std::chrono::minutes(5));
    }

    // Keeps the report's order, so one comparison covers outcome, wording and sorting together.
    std::vector<std::pair<Outcome, std::string>> outcomes(const DeployedVerificationReport& r) {
        std::vector<std::pair<Outcome, std::string>> result;
        for (const auto& row : r.rows) {
            result.emplace_back(row.outcome, row.detail);
        }
        return result;
    }
};

// Uses the plain DeliveryWorld because VerifiedWorld would already have filled the ledger. With no
// rows the answer comes before any sheet, store call or audit event.
TEST(BrokerDeployedVerificationTest, AnEnvironmentWithoutDeliveriesIsAnsweredAtOnce) {
    DeliveryWorld world;
    auto broker = world.broker();
    const auto report = broker->verifyDeployedCredentials(world.environmentID);
    EXPECT_TRUE(report.rows.empty());
    EXPECT_EQ(report.message,
              "Nothing has been delivered to Production yet, so there is nothing to verify.");
    EXPECT_EQ(report.checkedAt, fixedTime());
    EXPECT_TRUE(world.approvals.empty());
    EXPECT_TRUE(world.stores->calls().empty());
    EXPECT_TRUE(world.audit->events().empty());

    // An unknown environment is an error, not an empty report, so a caller cannot mistake a
    // deleted environment for one without deliveries.
    EXPECT_EQ(errorOf([&] { broker->verifyDeployedCredentials(fixedID(99)); }),
              QuorvaneError::invalidInput("That environment no longer exists."));
    DeliveryWorld bare;
    // This world has no deliveries either, yet the answer is the unsupported error and not the
    // empty report: availability is decided before the ledger is looked at.
    bare.compose = nullptr;
    EXPECT_EQ(
        errorOf([&] { bare.broker()->verifyDeployedCredentials(bare.environmentID); }),
        QuorvaneError::unsupported("Verifying deployed credentials is unavailable in this build."));
}

TEST(BrokerDeployedVerificationTest, EachBindingIsAskedOnceAndItsRowsAreCompared) {
    VerifiedWorld world;
    // Somebody removed the GitHub secret; the preview variable was missed last time.
    ASSERT_EQ(world.stores->entries(DeliveryWorld::repository).size(), 1u);
    // Starting the preview row as verifyFailed gives the later expectation of delivered its
    // meaning: a name that is found moves its row back to that status.
    world.changeWorld([&](QuorvaneMetadata& d) {
        for (auto& row : d.deployedCredentials) {
            if (row.destination.target == DeliveryTarget::preview) {
                row.status = DeployedCredentialStatus::verifyFailed;
            }
        }
    });
    // Only the Vercel entries are copied over, so the GitHub listing comes back without the name
    // and its row turns absent. The new store has also seen no delivery, so the empty sentValues
    // below speaks for the check alone.
    auto stores = std::make_shared<brokertest::ScriptedSecretStores>();
    for (const auto& entry : world.stores->entries(DeliveryWorld::vercelProject)) {
        stores->seed(DeliveryWorld::vercelProject, entry);
    }
    world.stores = stores;
    world.subject = world.broker();

    const auto report = world.subject->verifyDeployedCredentials(world.environmentID);
    EXPECT_EQ(report.checkedAt, fixedTime(300));
    // The binding with the smaller id text is asked first.
    ASSERT_EQ(world.approvals.size(), 2u);
    EXPECT_EQ(world.approvals[0].operation, "vercel.env.list");
    EXPECT_EQ(world.approvals[1].operation, "github.actions.secret.list");
    // One sheet stands for both rows of the Vercel binding, production and preview, hence an entry
    // count of 2 for a single approval.
    const auto* sheet = world.approvals[0].deployedVerification();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->entryCount, 2);
    EXPECT_EQ(sheet->scopeLabel, "site (project prj_site1)");
    EXPECT_EQ(world.approvals[0].reason,
              "List the environment variable names on site (project prj_site1) and compare them "
              "with the 2 entries "
              "Quorvane recorded for Production. " +
                  std::string(DeployedVerificationDisclosure::safetySentence) +
                  " Provider evidence: Vercel team owner. Local connection labels are not "
                  "identity.");
    // The name comes last and twice, once for each of the two rows: entries that share a name are
    // not collapsed, so the digest follows the rows on the sheet and not the distinct names.
    EXPECT_EQ(
        sheet->requestDigest,
        CanonicalDigest::hex({"quorvane.delivery.verify.digest", world.projectID.toString(),
                              world.environmentID.toString(), world.vercelBindingID.toString(),
                              world.vercelConnectionID.toString(), "vercel.environment_variable",
                              "scope", "vercel.project", "none", "none", "none", "prj_site1",
                              "site", "STRIPE_KEY", "STRIPE_KEY"}));
    EXPECT_EQ(world.approvals[1].deployedVerification()->scopeLabel, "octo/site (Site repository)");
    // One credential read per binding, with its prompt; names only are listed.
    const auto reads = world.vault->reads();
    // Reads made by the earlier deliveries come first in this list. The last two belong to the
    // check, Vercel before GitHub, in the order of the sheets.
    EXPECT_EQ(reads[reads.size() - 2].prompt,
              "Check what is deployed on site (project prj_site1)\n" +
                  world.credentialLines(reads[reads.size() - 2].account, "Vercel"));
    EXPECT_EQ(reads.back().prompt, "Check what is deployed on octo/site (Site repository)\n" +
                                       world.credentialLines(reads.back().account, "GitHub"));
    EXPECT_TRUE(world.stores->sentValues().empty());

    // Equal names keep the order they were produced in, which is the ledger's.
    EXPECT_EQ(
        world.outcomes(report),
        (std::vector<std::pair<Outcome, std::string>>{
            {Outcome::present, "Environment variable STRIPE_KEY (preview) on site is there."},
            {Outcome::present, "Environment variable STRIPE_KEY (production) on site is there."},
            {Outcome::absent,
             "Actions secret STRIPE_KEY on octo/site (Site repository) was not in the names "
             "the provider reported. Somebody may have removed it at the provider."}}));
    // Two Vercel rows present and one GitHub row absent make 2 of 3. An absent entry gets its own
    // sentence and is not counted among those that could not be checked.
    EXPECT_EQ(
        report.message,
        std::string("2 of 3 recorded entries are there. 1 was not reported by the provider.") +
            advisory);
    // lastVerifiedAt moves only when the name was seen: the absent row changes its status but
    // keeps the time of its delivery, while both present rows take the time of the check.
    for (const auto& row : world.ledger()) {
        if (row.destination.store == SecretStore::githubActionsSecret) {
            EXPECT_EQ(row.status, DeployedCredentialStatus::verifyFailed);
            EXPECT_EQ(row.lastVerifiedAt, fixedTime());
        } else {
            EXPECT_EQ(row.status, DeployedCredentialStatus::delivered);
            EXPECT_EQ(row.lastVerifiedAt, fixedTime(300));
        }
    }
    // One and not two, because the preview row has left verifyFailed and the GitHub row has
    // entered it.
    EXPECT_EQ(report.health.verifyFailed, 1);
    // A binding leaves one audit event however many rows it covers, and the noun follows the
    // count: 2 entries here, 1 entry below.
    EXPECT_EQ(auditTrail(world, "vercel.env.list"),
              (brokertest::Trail{{AuditDecision::executed,
                                  "Checked 2 deployed entries on site by listing names."}}));
    EXPECT_EQ(
        auditTrail(world, "github.actions.secret.list"),
        (brokertest::Trail{{AuditDecision::executed,
                            "Checked 1 deployed entry on Site repository by listing names."}}));
}

TEST(BrokerDeployedVerificationTest, AFailureConfinedToOneBindingLeavesTheOthersChecked) {
    // Each case breaks the Vercel binding alone. The loop expects vercelDetail on both of its rows
    // and the GitHub row to be present as usual.
    struct Case {
        const char* name;
        std::function<void(VerifiedWorld&)> setup;
        std::string vercelDetail;
    };
    const std::vector<Case> cases = {
        {"the owner declines the first sheet",
         [](VerifiedWorld& w) {
             // The Vercel sheet is asked first: the count is then 0, and 0 > 0 declines it. The
             // GitHub sheet finds 1 and is approved. The count sits behind a shared pointer so
             // that copies of the function share it.
             auto asked = std::make_shared<int>(0);
             w.answer = [asked](const ApprovalDetails&) { return (*asked)++ > 0; };
         },
         "The check was not approved."},
        {"the connection is no longer verified",
         [](VerifiedWorld& w) {
             // The binding is refused before use, and the refusal's own text follows the fixed
             // opening of the detail, so the reader learns what to repair.
             w.changeWorld([&](QuorvaneMetadata& d) {
                 firstWithID(d.connections, w.vercelConnectionID)->verification.reset();
             });
         },
         "The binding that delivered this entry can no longer be used to check it: This "
         "connection lacks current server verification for vercel.env.list. Verify it before "
         "using the binding."},
        {"the listing fails",
         [](VerifiedWorld& w) {
             // Scripted under the Vercel operation name only, which lets the GitHub listing go
             // through.
             w.stores->failures["vercel.env.list"] = {QuorvaneError::rateLimited(), std::nullopt};
         },
         "The provider could not be asked which names exist: " +
             std::string(QuorvaneError::rateLimited().what())},
        {"the binding now points at another project",
         [](VerifiedWorld& w) {
             // Ledger rows keep the destination they were delivered to. The check compares it with
             // the binding's present scope, since a listing of the new project would say nothing
             // about the old one.
             w.changeWorld([&](QuorvaneMetadata& d) {
                 auto& scope = *firstWithID(d.bindings, w.vercelBindingID)->resourceScope;
                 scope.projectID = "prj_other";
                 scope.label = "other";
             });
         },
         "This entry was delivered to site, and the binding now points at other, so it cannot be "
         "checked through it."},
        {"the listing stops short and nobody can answer for the name",
         [](VerifiedWorld& w) {
             // Two delivered entries and this one give the 3 in the message. A listing that stops
             // short cannot prove a name missing, so the rows end as notChecked and not as absent.
             w.stores->seed(DeliveryWorld::vercelProject, {"env_a", "AAA", "production", "x"});
             w.stores->pageSize = 0;
             w.stores->answersExistence = true;
         },
         "site holds 3 entries, more than one page reports, so this one could not be confirmed by "
         "name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A world for each case keeps scripted failures and document changes from reaching the
        // next one.
        VerifiedWorld world;
        c.setup(world);
        world.subject = world.broker();
        const auto report = world.subject->verifyDeployedCredentials(world.environmentID);
        ASSERT_EQ(report.rows.size(), 3u);
        for (const auto& row : report.rows) {
            if (row.destination.store == SecretStore::vercelEnvironmentVariable) {
                EXPECT_EQ(row.outcome, Outcome::notChecked);
                EXPECT_EQ(row.detail, c.vercelDetail);
            } else {
                EXPECT_EQ(row.outcome, Outcome::present);
            }
        }
        EXPECT_EQ(
            report.message,
            std::string("1 of 3 recorded entries are there. 2 could not be checked.") + advisory);
        // A check that could not be made leaves the earlier verification time alone.
        for (const auto& row : world.ledger()) {
            if (row.destination.store == SecretStore::vercelEnvironmentVariable) {
                EXPECT_EQ(row.lastVerifiedAt, fixedTime());
            }
        }
    }
}

// The check resolves each binding as a delivery of its first row would, so a source that
// can no longer be delivered leaves every binding that delivered it unchecked.
TEST(BrokerDeployedVerificationTest, ASourceThatIsGoneLeavesItsBindingsUnchecked) {
    VerifiedWorld world;
    // The item stays in the document and only its fields go. All three deliveries came from it, so
    // both bindings fail to resolve, and they do so before a sheet is shown.
    world.changeWorld(
        [&](QuorvaneMetadata& d) { firstWithID(d.vaultItems, world.sourceID)->fields.clear(); });
    const auto report = world.subject->verifyDeployedCredentials(world.environmentID);
    EXPECT_TRUE(world.approvals.empty());
    ASSERT_EQ(report.rows.size(), 3u);
    for (const auto& row : report.rows) {
        EXPECT_EQ(row.outcome, Outcome::notChecked);
        EXPECT_EQ(row.detail,
                  "The binding that delivered this entry can no longer be used to check it: The "
                  "selected source item is not authorized for this binding, project and "
                  "environment.");
    }
}

TEST(BrokerDeployedVerificationTest, RowsThatAreNoLongerLiveAreNotChecked) {
    VerifiedWorld world;
    world.changeWorld([&](QuorvaneMetadata& d) {
        // Between them the three rows take both states that are no longer live. The times lie
        // after the deliveries at 0 and before the check at 300.
        d.deployedCredentials[0].status = DeployedCredentialStatus::superseded;
        d.deployedCredentials[0].supersededAt = fixedTime(100);
        d.deployedCredentials[1].status = DeployedCredentialStatus::revoked;
        d.deployedCredentials[1].revokedAt = fixedTime(100);
        d.deployedCredentials[2].status = DeployedCredentialStatus::revoked;
        d.deployedCredentials[2].revokedAt = fixedTime(100);
    });
    // The deliveries already called the stores, so only an unchanged count shows that the check
    // made no call.
    const std::size_t callsBefore = world.stores->calls().size();
    const auto report = world.subject->verifyDeployedCredentials(world.environmentID);
    EXPECT_TRUE(world.approvals.empty());
    EXPECT_EQ(world.stores->calls().size(), callsBefore);
    EXPECT_TRUE(world.audit->events().empty());
    ASSERT_EQ(report.rows.size(), 3u);
    for (const auto& row : report.rows) {
        EXPECT_EQ(row.outcome, Outcome::notChecked);
        // The states were set by ledger position, so the test accepts either wording instead of
        // tying one to a destination.
        EXPECT_TRUE(row.detail == "This entry is superseded and was not checked." ||
                    row.detail == "This entry is revoked and was not checked.")
            << row.detail;
    }
    // Unlike an empty ledger, rows that are all out of use still produce a full report with
    // counts.
    EXPECT_EQ(report.message,
              std::string("0 of 3 recorded entries are there. 3 could not be checked.") + advisory);
}

}  // namespace broker_deployed_verification_tests
}  // namespace quorvane
