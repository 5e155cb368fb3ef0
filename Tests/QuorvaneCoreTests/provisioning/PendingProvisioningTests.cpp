#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/PendingProvisioning.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCoreTests/provisioning/ProvisioningFixtures.hpp"

namespace quorvane {
namespace pending_provisioning_tests {

using nlohmann::json;
using Resolution = PendingProvisioning::Resolution;
using Step = PendingProvisioning::Step;
using provisioningtest::fixedID;
using provisioningtest::kNow;
using std::chrono::seconds;

PendingProvisioning row(std::optional<Resolution> resolution = std::nullopt) {
    return PendingProvisioning(fixedID(0x70, 1), fixedID(0x01), fixedID(0x02), Provider::cloudflare,
                               ProvisioningCapability::cloudflareDNSEdit, fixedID(0x20, 1),
                               Step::resourceSelection, {fixedID(0x10, 1), fixedID(0x10, 2)}, kNow,
                               std::nullopt, std::move(resolution));
}

TEST(PendingProvisioningTests, LifetimeAndStates) {
    PendingProvisioning open = row();
    EXPECT_EQ(PendingProvisioning::lifetime, seconds(900));
    EXPECT_EQ(open.expiresAt, kNow + seconds(900));
    EXPECT_TRUE(open.isOpen(open.expiresAt - seconds(1)));
    EXPECT_FALSE(open.isExpired(open.expiresAt - seconds(1)));
    EXPECT_FALSE(open.isOpen(open.expiresAt));
    EXPECT_TRUE(open.isExpired(open.expiresAt));

    PendingProvisioning answered = row(Resolution::bound(fixedID(0x30, 1)));
    for (Date when : {kNow, answered.expiresAt, answered.expiresAt + seconds(5000)}) {
        EXPECT_FALSE(answered.isOpen(when));
        EXPECT_FALSE(answered.isExpired(when));
    }

    PendingProvisioning custom(fixedID(0x70, 2), fixedID(0x01), fixedID(0x02), Provider::cloudflare,
                               ProvisioningCapability::cloudflareDNSEdit, fixedID(0x20, 1),
                               Step::creationAuthorization, {}, kNow, kNow + seconds(10));
    EXPECT_EQ(custom.expiresAt, kNow + seconds(10));
    EXPECT_EQ(status(Step::resourceSelection), ProvisioningStatus::resourceSelectionRequired);
    EXPECT_EQ(status(Step::creationAuthorization),
              ProvisioningStatus::creationAuthorizationRequired);
}

TEST(PendingProvisioningTests, MatchesComparesTheRequestOnly) {
    PendingProvisioning pending = row();
    EXPECT_TRUE(pending.matches(fixedID(0x01), fixedID(0x02), Provider::cloudflare,
                                ProvisioningCapability::cloudflareDNSEdit));
    EXPECT_FALSE(pending.matches(fixedID(0x01), fixedID(0x02), Provider::cloudflare,
                                 ProvisioningCapability::cloudflareWorkersDeploy));
    EXPECT_FALSE(pending.matches(fixedID(0x01), fixedID(0x09), Provider::cloudflare,
                                 ProvisioningCapability::cloudflareDNSEdit));
    PendingProvisioning other = pending;
    other.connectionID = fixedID(0x20, 9);
    other.step = Step::creationAuthorization;
    EXPECT_TRUE(other.matches(fixedID(0x01), fixedID(0x02), Provider::cloudflare,
                              ProvisioningCapability::cloudflareDNSEdit));
}

TEST(PendingProvisioningTests, StoredForm) {
    PendingProvisioning pending = row();
    json written = pending.toJSON();
    EXPECT_FALSE(written.contains("resolution"));
    EXPECT_EQ(written["step"], "resourceSelection");
    EXPECT_EQ(written["capability"], "cloudflare.dns.edit");
    EXPECT_EQ(written["provider"], "cloudflare");
    EXPECT_EQ(written["choiceVaultItemIDs"],
              json::array({fixedID(0x10, 1).toString(), fixedID(0x10, 2).toString()}));
    EXPECT_EQ(PendingProvisioning::fromJSON(written), pending);

    const std::vector<std::pair<Resolution, json>> resolutions = {
        {Resolution::bound(fixedID(0x30, 1)),
         {{"bound", {{"bindingID", fixedID(0x30, 1).toString()}}}}},
        {Resolution::denied(), {{"denied", json::object()}}},
        {Resolution::failed("Cloudflare refused."),
         {{"failed", {{"message", "Cloudflare refused."}}}}},
    };
    for (const auto& [resolution, form] : resolutions) {
        PendingProvisioning resolved = row(resolution);
        json stored = resolved.toJSON();
        EXPECT_EQ(stored["resolution"], form);
        EXPECT_EQ(PendingProvisioning::fromJSON(stored), resolved);
        std::unordered_set<PendingProvisioning> set = {resolved, resolved};
        EXPECT_EQ(set.size(), 1u);
    }

    // Members with other names are ignored.
    json extra = written;
    extra["resolution"] = {{"denied", json::object()}, {"note", 1}};
    EXPECT_EQ(PendingProvisioning::fromJSON(extra).resolution, Resolution::denied());
}

TEST(PendingProvisioningTests, MalformedRowsDoNotRead) {
    json written = row().toJSON();
    std::vector<json> bad;
    for (const char* key :
         {"id", "projectID", "environmentID", "provider", "capability", "connectionID", "step",
          "choiceVaultItemIDs", "createdAt", "expiresAt"}) {
        json missing = written;
        missing.erase(key);
        bad.push_back(missing);
    }
    for (const auto& [key, value] : std::vector<std::pair<const char*, json>>{
             {"step", "ResourceSelection"},
             {"step", "selection"},
             {"capability", "cloudflare.dns"},
             {"provider", "nowhere"},
             {"choiceVaultItemIDs", json::array({"not-a-uuid"})},
             {"resolution", json::object()},
             {"resolution",
              {{"bound", {{"bindingID", fixedID(0x30, 1).toString()}}},
               {"failed", {{"message", "x"}}}}},
             {"resolution", {{"bound", json::object()}}},
             {"resolution", {{"failed", {{"message", 5}}}}},
             {"resolution", "denied"},
         }) {
        json wrong = written;
        wrong[key] = value;
        bad.push_back(wrong);
    }
    for (const auto& rowJSON : bad) {
        EXPECT_THROW(PendingProvisioning::fromJSON(rowJSON), DecodingError) << rowJSON.dump();
        EXPECT_THROW(
            QuorvaneMetadata::fromJSON(json{{"pendingProvisionings", json::array({rowJSON})}}),
            DecodingError);
    }
}

TEST(PendingProvisioningTests, OpeningReusesTheOpenRowOfTheSameRequest) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(kNow);
    auto open = [&](Date now, ProvisioningCapability capability, std::vector<UUID> choices) {
        return PendingProvisionings::open(fixedID(0x01), fixedID(0x02), Provider::cloudflare,
                                          capability, fixedID(0x20, 1), Step::resourceSelection,
                                          std::move(choices), document, now);
    };
    PendingProvisioning first =
        open(kNow, ProvisioningCapability::cloudflareDNSEdit, {fixedID(0x10, 1)});
    EXPECT_EQ(first.createdAt, kNow);
    EXPECT_EQ(first.expiresAt, kNow + seconds(900));
    EXPECT_FALSE(first.resolution.has_value());

    // The same request while it is open: the same row, its choices not refreshed.
    PendingProvisioning again =
        open(kNow + seconds(10), ProvisioningCapability::cloudflareDNSEdit, {fixedID(0x10, 2)});
    EXPECT_EQ(again, first);
    EXPECT_EQ(document.pendingProvisionings.size(), 1u);

    // Another capability opens its own row.
    PendingProvisioning workers =
        open(kNow + seconds(20), ProvisioningCapability::cloudflareWorkersDeploy, {});
    EXPECT_NE(workers.id, first.id);
    EXPECT_EQ(document.pendingProvisionings.size(), 2u);

    // Once it expired, opening purges it and makes a new row.
    PendingProvisioning later =
        open(first.expiresAt, ProvisioningCapability::cloudflareDNSEdit, {fixedID(0x10, 2)});
    EXPECT_NE(later.id, first.id);
    EXPECT_EQ(later.choiceVaultItemIDs, std::vector<UUID>{fixedID(0x10, 2)});
    std::vector<UUID> ids;
    for (const auto& stored : document.pendingProvisionings) {
        ids.push_back(stored.id);
    }
    EXPECT_EQ(ids, (std::vector<UUID>{workers.id, later.id}));
}

TEST(PendingProvisioningTests, FindingAndAnswering) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(kNow);
    document.pendingProvisionings.push_back(row());
    const UUID id = fixedID(0x70, 1);

    EXPECT_EQ(PendingProvisionings::find(id, fixedID(0x01), fixedID(0x02), Provider::cloudflare,
                                         ProvisioningCapability::cloudflareDNSEdit, document),
              row());
    EXPECT_FALSE(PendingProvisionings::find(id, fixedID(0x01), fixedID(0x09), Provider::cloudflare,
                                            ProvisioningCapability::cloudflareDNSEdit, document));
    EXPECT_FALSE(PendingProvisionings::find(fixedID(0x70, 9), fixedID(0x01), fixedID(0x02),
                                            Provider::cloudflare,
                                            ProvisioningCapability::cloudflareDNSEdit, document));

    EXPECT_TRUE(PendingProvisionings::acceptsSelection(row(), fixedID(0x10, 2), kNow));
    EXPECT_FALSE(PendingProvisionings::acceptsSelection(row(), fixedID(0x10, 3), kNow));
    EXPECT_FALSE(
        PendingProvisionings::acceptsSelection(row(), fixedID(0x10, 2), kNow + seconds(900)));

    EXPECT_TRUE(
        PendingProvisionings::recordResolution(id, Resolution::bound(fixedID(0x30, 1)), document));
    // The first answer stays.
    EXPECT_FALSE(PendingProvisionings::recordResolution(id, Resolution::denied(), document));
    EXPECT_EQ(document.pendingProvisionings[0].resolution, Resolution::bound(fixedID(0x30, 1)));
    QuorvaneMetadata before = document;
    EXPECT_FALSE(
        PendingProvisionings::recordResolution(fixedID(0x70, 9), Resolution::denied(), document));
    EXPECT_EQ(document, before);
}

TEST(PendingProvisioningTests, DocumentKeepsRowsInOrder) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(kNow);
    PendingProvisioning second = row(Resolution::failed("It failed."));
    second.id = fixedID(0x70, 2);
    document.pendingProvisionings = {row(), second};
    QuorvaneMetadata read = QuorvaneMetadata::fromJSON(document.toJSON(), kNow);
    EXPECT_EQ(read.pendingProvisionings, document.pendingProvisionings);
}

}  // namespace pending_provisioning_tests
}  // namespace quorvane
