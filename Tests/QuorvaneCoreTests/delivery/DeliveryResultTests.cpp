/*
 * These tests pin the records a delivery and a later verification leave behind, covering the
 * sentence shown to the user, the JSON form and the hash. Fixture helpers such as vercel, worker
 * and github build the destinations, and at turns a small number into a fixed time, so expected
 * values can be written out in full. The sentences are compared word for word, which means a
 * change to the wording in the core has to be made here as well. JSON checks encode a record,
 * decode it again and compare with the original, then damage one key and expect a DecodingError.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"

namespace quorvane {
namespace delivery_result_tests {

using nlohmann::json;
using namespace deliveryfixtures;
using Outcome = DeployedVerificationReport::Outcome;
using Row = DeployedVerificationReport::Row;

// The effect sentence is assembled in a fixed order: what was written and where, the vault item,
// who asked, what the provider does with it, and last the verification sentence passed in by the
// caller. With no requester the "Asked by" part is left out entirely.
TEST(DeliveryResultTests, OutcomeEffect) {
    using O = CredentialDeliveryOutcome;
    const auto destination = vercel("DATABASE_URL");
    EXPECT_EQ(O::composeEffect(false, destination, "Neon URL", std::nullopt, O::verifiedSentence),
              "Delivered Environment variable DATABASE_URL (production) on web-app from the vault "
              "item \"Neon URL\". Vercel applies this to the next build. A deployment already "
              "running keeps the value it was built with until it is redeployed. Verified by "
              "listing the destination's names.");
    // The first argument switches the opening from "Delivered" to "Replaced the value of". A
    // worker has no target, so no parenthesis follows the name, unlike "(production)" in the
    // Vercel sentence.
    EXPECT_EQ(O::composeEffect(true, worker("API_KEY"), "Key", std::string("Client: Builder"),
                               O::verificationNotRunSentence("the listing timed out.")),
              "Replaced the value of Worker secret API_KEY on api-worker from the vault item "
              "\"Key\". Asked by an agent (Client: Builder) and approved on this computer. Cloudflare "
              "creates and deploys a new Worker version immediately when this secret is written. "
              "Verification could not be run: the listing timed out.");
    // Only the tail is compared here, because the parts before it are covered by the two full
    // sentences above.
    EXPECT_TRUE(
        O::composeEffect(false, github("API_KEY"), "Key", std::nullopt, O::notListedSentence)
            .ends_with(" GitHub never shows it back. The destination's name list did not "
                       "report it afterwards."));
}

TEST(DeliveryResultTests, OutcomeJSON) {
    // The record is filled by position, so a field added or moved in the struct shifts the values
    // here. The std::nullopt is providerResourceID, and 12 is the entry count after the delivery.
    CredentialDeliveryOutcome outcome{UUID::random(),
                                      vercel("API_KEY"),
                                      "vercel.env.create",
                                      false,
                                      std::nullopt,
                                      true,
                                      DeployedCredentialStatus::delivered,
                                      at(5),
                                      12,
                                      "Delivered."};
    json written = outcome.toJSON();
    // An empty optional is left out of the JSON rather than written as null.
    EXPECT_FALSE(written.contains("providerResourceID"));
    EXPECT_EQ(written["status"], "delivered");
    EXPECT_EQ(CredentialDeliveryOutcome::fromJSON(written), outcome);
    // The second round trip fills the optional and takes a status whose stored text,
    // "verify-failed", differs from its enumerator name.
    outcome.providerResourceID = "env_9";
    outcome.status = DeployedCredentialStatus::verifyFailed;
    written = outcome.toJSON();
    EXPECT_EQ(written["status"], "verify-failed");
    EXPECT_EQ(CredentialDeliveryOutcome::fromJSON(written), outcome);
    // A status text outside the known set makes decoding fail instead of falling back to a
    // default.
    written["status"] = "stale";
    EXPECT_THROW(CredentialDeliveryOutcome::fromJSON(written), DecodingError);
}

// Records that compare equal hash alike, also when a destination's label is composed
// differently; a changed field changes the hash.
TEST(DeliveryResultTests, RecordsHashWithTheirEquality) {
    auto composed = worker("A_KEY");
    // The two labels look the same on screen but differ in bytes: one uses the single character
    // U+00E9, the other a plain e followed by the combining accent U+0301. A hash over the raw
    // bytes would tell them apart while equality does not.
    composed.scopeLabel = "caf\xC3\xA9";
    auto decomposed = composed;
    decomposed.scopeLabel = "cafe\xCC\x81";
    CredentialDeliveryOutcome outcome{UUID::random(),
                                      composed,
                                      "cloudflare.worker.secret.put",
                                      false,
                                      "id_1",
                                      true,
                                      DeployedCredentialStatus::delivered,
                                      at(5),
                                      3,
                                      "Delivered."};
    auto twin = outcome;
    twin.destination = decomposed;
    // Equality is asserted first, since comparing the hashes proves nothing unless the two records
    // really are equal.
    ASSERT_EQ(twin, outcome);
    EXPECT_EQ(std::hash<CredentialDeliveryOutcome>{}(twin),
              std::hash<CredentialDeliveryOutcome>{}(outcome));
    // Unequal records may share a hash in principle, so this goes further than the hash contract:
    // it requires that entryCountAfter takes part in the hash, going from 3 to 4.
    twin.entryCountAfter = 4;
    EXPECT_NE(std::hash<CredentialDeliveryOutcome>{}(twin),
              std::hash<CredentialDeliveryOutcome>{}(outcome));

    DeployedVerificationReport report{
        UUID::random(), at(9), {Row{UUID::random(), composed, Outcome::present, "there"}}, {}, "1"};
    auto reportTwin = report;
    // The label sits two levels down, inside a row's destination, so the report's hash has to
    // reach through its rows with the same canonical treatment of text.
    reportTwin.rows[0].destination = decomposed;
    EXPECT_EQ(std::hash<DeployedVerificationReport>{}(reportTwin),
              std::hash<DeployedVerificationReport>{}(report));
    reportTwin.rows[0].outcome = Outcome::absent;
    EXPECT_NE(std::hash<DeployedVerificationReport>{}(reportTwin),
              std::hash<DeployedVerificationReport>{}(report));

    CredentialDeliveryRequest request{UUID::random(), UUID::random(), UUID::random(),
                                      UUID::random(), std::nullopt,   "A_KEY",
                                      std::nullopt,   std::nullopt};
    // The twin comes from a JSON round trip, so the ids and the three empty optionals must survive
    // it for the hashes to match.
    auto requestTwin = CredentialDeliveryRequest::fromJSON(request.toJSON());
    EXPECT_EQ(std::hash<CredentialDeliveryRequest>{}(requestTwin),
              std::hash<CredentialDeliveryRequest>{}(request));
    requestTwin.target = DeliveryTarget::preview;
    EXPECT_NE(std::hash<CredentialDeliveryRequest>{}(requestTwin),
              std::hash<CredentialDeliveryRequest>{}(request));
}

TEST(DeliveryResultTests, ReportMessages) {
    // Each row gets a new random id. The message depends on the outcomes alone, so the ids do not
    // matter.
    auto row = [](Outcome outcome) { return Row{UUID::random(), worker("K"), outcome, "detail"}; };
    const std::string advisory =
        " This is advisory: a delivered credential keeps working whether or not this check runs.";
    struct Case {
        std::vector<Row> rows;
        std::string message;
    };
    // The noun follows the total and not the number present: 0 of 0 and 2 of 3 say "entries are",
    // 1 of 1 and 0 of 1 say "entry is". The clauses for absent and unchecked rows appear only when
    // their count is above zero, and the absent clause picks "was" or "were" by its own count.
    const Case cases[] = {
        {{}, "0 of 0 recorded entries are there." + advisory},
        {{row(Outcome::present)}, "1 of 1 recorded entry is there." + advisory},
        {{row(Outcome::present), row(Outcome::present), row(Outcome::notChecked)},
         "2 of 3 recorded entries are there. 1 could not be checked." + advisory},
        {{row(Outcome::absent)},
         "0 of 1 recorded entry is there. 1 was not reported by the provider." + advisory},
        {{row(Outcome::absent), row(Outcome::absent), row(Outcome::notChecked),
          row(Outcome::notChecked)},
         "0 of 4 recorded entries are there. 2 were not reported by the provider. 2 could not be "
         "checked." +
             advisory},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeployedVerificationReport::composeMessage(c.rows), c.message);
    }

    DeployedVerificationReport empty;
    EXPECT_EQ(empty.present() + empty.absent() + empty.notChecked(), 0);
    // This reuses the last case, two absent and two unchecked rows, so index 4 must keep pointing
    // at it if cases are added or reordered.
    DeployedVerificationReport report{UUID::random(), at(1), cases[4].rows, DeliveryHealth{},
                                      cases[4].message};
    EXPECT_EQ(report.absent(), 2);
    EXPECT_EQ(report.notChecked(), 2);
    EXPECT_EQ(report.present(), 0);
    EXPECT_EQ(DeployedVerificationReport::fromJSON(report.toJSON()), report);

    EXPECT_EQ(Row::presentDetail(worker("K")), "Worker secret K on api-worker is there.");
    EXPECT_EQ(Row::absentDetail(worker("K")),
              "Worker secret K on api-worker was not in the names the provider reported. "
              "Somebody may have removed it at the provider.");
}

TEST(DeliveryResultTests, ReportOutcomeTexts) {
    const std::pair<Outcome, const char*> outcomes[] = {{Outcome::present, "present"},
                                                        {Outcome::absent, "absent"},
                                                        {Outcome::notChecked, "not-checked"}};
    // The index ties this table to allOutcomes, so the order of that list is checked together with
    // the text in both directions.
    for (std::size_t i = 0; i < std::size(outcomes); ++i) {
        auto [outcome, text] = outcomes[i];
        EXPECT_EQ(DeployedVerificationReport::allOutcomes[i], outcome);
        EXPECT_EQ(DeployedVerificationReport::rawValue(outcome), text);
        EXPECT_EQ(DeployedVerificationReport::outcomeFromRawValue(text), outcome);
    }
    // The stored text is "not-checked"; the enumerator's own spelling is refused.
    EXPECT_FALSE(DeployedVerificationReport::outcomeFromRawValue("notChecked"));
    json row = Row{UUID::random(), worker("K"), Outcome::notChecked, "why"}.toJSON();
    EXPECT_EQ(row["outcome"], "not-checked");
    row["outcome"] = "missing";
    EXPECT_THROW(Row::fromJSON(row), DecodingError);
}

}  // namespace delivery_result_tests
}  // namespace quorvane
