/*
 * Checks how ledger rows are summed up into a DeliveryHealth: its counts, verification dates,
 * warnings and JSON form. Rows come from HealthWorld::make and go straight into
 * DeployedCredentialLedger::health together with a fixed current time, so the limits can be tested
 * to the exact second. One test goes through the document instead, to see rows chosen by
 * environment. Throughout, delivered and verify-failed rows count as live, while superseded and
 * revoked ones do not.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"

namespace quorvane {
namespace delivery_health_tests {

using nlohmann::json;
using namespace deliveryfixtures;
using Status = DeployedCredentialStatus;

struct HealthWorld : LedgerWorld {
    // The base class is constructed before this initializer runs, so the document is ready to
    // receive the environment.
    UUID environment = addEnvironment();
    // Numbers the variable names KEY_0, KEY_1 and so on, giving each row its own destination and
    // therefore its own row id.
    int next = 0;

    // Delivery lies 100000 seconds before at(0), which is more than a day. A row that was never
    // verified is still not counted as stale, so staleness follows the last verification and not
    // the delivery.
    DeployedCredential make(Status status, std::optional<Date> verifiedAt = std::nullopt,
                            std::optional<Date> expiresAt = std::nullopt) {
        // The explicit this is needed because the new local variable row already hides the member
        // function of that name inside its own initializer.
        auto row =
            this->row(environment, vercel("KEY_" + std::to_string(next++)), at(-100000), status);
        row.lastVerifiedAt = verifiedAt;
        row.expiresAt = expiresAt;
        return row;
    }
};

// With no rows the result equals a default-constructed DeliveryHealth, which is advisory, has zero
// counts and holds no dates or warnings.
TEST(DeliveryHealthTests, NoRows) {
    auto health = DeployedCredentialLedger::health({}, at(0));
    EXPECT_EQ(health, DeliveryHealth{});
    EXPECT_EQ(health.live(), 0);
    EXPECT_TRUE(health.isAdvisory);
    EXPECT_TRUE(health.warnings.empty());
    EXPECT_FALSE(health.lastVerifiedAt || health.oldestVerifiedAt);
}

TEST(DeliveryHealthTests, CountsAtTheThresholds) {
    HealthWorld world;
    const Date now = at(0);
    const auto day = std::chrono::seconds(86400);
    const auto fortnight = std::chrono::seconds(1209600);
    struct Case {
        const char* what;
        DeployedCredential row;
        std::int64_t neverVerified, stale, expiringSoon, expired;
    };
    // The limits are tested from both sides. A check exactly 86400 seconds old is still fresh, and
    // one half a second older is stale, so fractions of a second count. An expiry equal to now is
    // already expired and not also expiring soon; one exactly 1209600 seconds ahead is soon, and
    // one second more is neither. A verify-failed row without a check date does not count as never
    // verified, but its expiry does count.
    const Case cases[] = {
        {"verified exactly a day ago", world.make(Status::delivered, now - day), 0, 0, 0, 0},
        {"verified a day and half a second ago",
         world.make(Status::delivered, now - day - std::chrono::milliseconds(500)), 0, 1, 0, 0},
        {"never verified", world.make(Status::delivered), 1, 0, 0, 0},
        {"verify-failed, never verified", world.make(Status::verifyFailed), 0, 0, 0, 0},
        {"expires now", world.make(Status::delivered, now, now), 0, 0, 0, 1},
        {"expires in two weeks", world.make(Status::delivered, now, now + fortnight), 0, 0, 1, 0},
        {"expires a second later",
         world.make(Status::delivered, now, now + fortnight + std::chrono::seconds(1)), 0, 0, 0, 0},
        {"verify-failed and expired", world.make(Status::verifyFailed, now, now - day), 0, 0, 0, 1},
        {"superseded, old and expired", world.make(Status::superseded, now - 9 * day, now - day), 0,
         0, 0, 0},
        {"revoked, never verified, expiring", world.make(Status::revoked, std::nullopt, now + day),
         0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto health = DeployedCredentialLedger::health({c.row}, now);
        EXPECT_EQ(health.total, 1);
        EXPECT_EQ(health.neverVerified, c.neverVerified);
        EXPECT_EQ(health.staleVerification, c.stale);
        EXPECT_EQ(health.expiringSoon, c.expiringSoon);
        EXPECT_EQ(health.expired, c.expired);
        // Rows that are no longer live add to the total but to none of the four counts above, and
        // their dates are ignored even when set.
        if (!isLive(c.row.status)) {
            EXPECT_FALSE(health.lastVerifiedAt || health.oldestVerifiedAt);
            EXPECT_EQ(health.live(), 0);
        }
    }
}

TEST(DeliveryHealthTests, DatesCoverLiveRowsOnly) {
    HealthWorld world;
    auto verified = world.make(Status::delivered, at(-50));
    auto older = world.make(Status::verifyFailed, at(-80));
    auto unverified = world.make(Status::verifyFailed);
    auto superseded = world.make(Status::superseded, at(-10));

    // The superseded row has the newest check, at -10, yet the range runs from -80 to -50 because
    // only the two live rows are used.
    auto both = DeployedCredentialLedger::health({verified, older, superseded}, at(0));
    EXPECT_EQ(both.lastVerifiedAt, at(-50));
    EXPECT_EQ(both.oldestVerifiedAt, at(-80));
    EXPECT_EQ(both.live(), 2);

    // One live row without a check date empties the oldest date, as no date could then hold for
    // every live row. The newest date still stands.
    auto partly = DeployedCredentialLedger::health({verified, unverified}, at(0));
    EXPECT_EQ(partly.lastVerifiedAt, at(-50));
    EXPECT_FALSE(partly.oldestVerifiedAt);
    // The row without a date is verify-failed, and only delivered rows are counted as never
    // verified.
    EXPECT_EQ(partly.neverVerified, 0);
}

// Each row sets off exactly one warning. The two rows with an expiry are verified now, so they are
// neither stale nor unverified. The superseded row goes in first but its warning comes out last,
// which shows that the order belongs to the warnings and not to the input.
TEST(DeliveryHealthTests, WarningsInTheirOrder) {
    HealthWorld world;
    const Date now = at(0);
    const auto day = std::chrono::seconds(86400);
    // Counts of one each, then of two each.
    std::vector<DeployedCredential> ones = {
        world.make(Status::superseded),
        world.make(Status::delivered, now, now + day),
        world.make(Status::delivered, now, now - day),
        world.make(Status::delivered, now - 2 * day),
        world.make(Status::delivered),
        world.make(Status::verifyFailed, now),
    };
    EXPECT_EQ(DeployedCredentialLedger::health(ones, now).warnings,
              (std::vector<std::string>{
                  "1 entry was delivered but the last check did not list its name. The deployment "
                  "may still be fine; run Verify deployed to look again.",
                  "1 entry has never been verified since delivery.",
                  "1 entry was last verified more than a day ago.",
                  "1 delivered credential has passed the expiry the provider stated. Rotate before "
                  "the deployment starts failing.",
                  "1 delivered credential expires within two weeks.",
                  "1 entry is mid-rotation: a newer credential has been delivered and the old one "
                  "has not been revoked yet.",
              }));
    auto twos = ones;
    // Copies are made through make to get new names. The loop reads ones while twos grows, since
    // appending to the vector being walked could invalidate the iteration.
    for (const auto& row : ones) {
        auto copy = world.make(row.status, row.lastVerifiedAt, row.expiresAt);
        twos.push_back(copy);
    }
    auto health = DeployedCredentialLedger::health(twos, now);
    EXPECT_EQ(health.total, 12);
    // Each row falls under exactly one status, so the four counts add up to the total: 8
    // delivered, 2 verify-failed, 2 superseded and 0 revoked make 12.
    EXPECT_EQ(health.total,
              health.delivered + health.verifyFailed + health.superseded + health.revoked);
    // With a count of two the nouns, verbs and pronouns all change, so the full sentences are
    // compared again.
    EXPECT_EQ(health.warnings,
              (std::vector<std::string>{
                  "2 entries were delivered but the last check did not list their names. The "
                  "deployment may still be fine; run Verify deployed to look again.",
                  "2 entries have never been verified since delivery.",
                  "2 entries were last verified more than a day ago.",
                  "2 delivered credentials have passed the expiry the provider stated. Rotate "
                  "before the deployment starts failing.",
                  "2 delivered credentials expire within two weeks.",
                  "2 entries are mid-rotation: a newer credential has been delivered and the old "
                  "one has not been revoked yet.",
              }));
}

TEST(DeliveryHealthTests, HealthOfAnEnvironment) {
    HealthWorld world;
    auto other = world.addEnvironment("Other");
    // Both rows are delivered and unverified, so without the filter by environment each count
    // below would be 2.
    world.document.deployedCredentials = {world.make(Status::delivered),
                                          world.row(other, vercel("ELSEWHERE"), at(0))};
    auto health = DeployedCredentialLedger::health(world.document, world.environment, at(0));
    EXPECT_EQ(health.total, 1);
    EXPECT_EQ(health.neverVerified, 1);
}

TEST(DeliveryHealthTests, JSONForm) {
    HealthWorld world;
    auto health = DeployedCredentialLedger::health({world.make(Status::delivered)}, at(0));
    json written = health.toJSON();
    // The row was never verified, so both dates are empty and add no keys. The live count is
    // worked out by a method and is not written either.
    EXPECT_EQ(written.size(), 11u);
    EXPECT_FALSE(written.contains("live"));
    EXPECT_EQ(written["neverVerified"], 1);
    EXPECT_EQ(DeliveryHealth::fromJSON(written), health);

    auto dated = DeployedCredentialLedger::health({world.make(Status::delivered, at(-5))}, at(0));
    json datedJSON = dated.toJSON();
    // Five seconds before the 08:30:00 base, written in UTC with whole seconds.
    EXPECT_EQ(datedJSON["lastVerifiedAt"], "2026-09-10T08:29:55Z");
    EXPECT_EQ(DeliveryHealth::fromJSON(datedJSON), dated);

    json nullDate = written;
    // A null date reads the same as an absent one, and an unknown key is ignored, so the result
    // still equals the original.
    nullDate["lastVerifiedAt"] = nullptr;
    nullDate["unknownKey"] = 5;
    EXPECT_EQ(DeliveryHealth::fromJSON(nullDate), health);

    json notAdvisory = written;
    // The flag is taken from the JSON and not forced back to its default of true.
    notAdvisory["isAdvisory"] = false;
    EXPECT_FALSE(DeliveryHealth::fromJSON(notAdvisory).isAdvisory);
    // Unlike the dates, these keys are required: leaving one out throws and does not fall back to
    // a default.
    for (const char* key : {"isAdvisory", "total", "warnings", "expired"}) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(DeliveryHealth::fromJSON(missing), DecodingError) << key;
    }
    // Unequal values may share a hash in general, so this shows only that the hash takes in
    // something that differs between these two.
    EXPECT_NE(std::hash<DeliveryHealth>{}(health), std::hash<DeliveryHealth>{}(dated));
}

}  // namespace delivery_health_tests
}  // namespace quorvane
