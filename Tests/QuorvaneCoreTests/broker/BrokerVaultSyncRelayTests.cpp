/*
 * Runs the broker's vault sync against a relay held by a fake account service, checking that a
 * pushed head is fetched, applied and acknowledged. The fixture plays both sides: push uploads a
 * signed head and its records through the account client, and syncVault then pulls them back
 * through that same client. Both sides share one CustodyWorld, whose account the chain digests
 * depend on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/vaultsync/VaultCustody.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncTransport.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvaneCoreTests/broker/VaultCustodyFixtures.hpp"

namespace quorvane {
namespace {

using Result = VaultSyncRunOutcome::Result;

// A sync run against the account client over the fake account service's relay (local
// TLS), as another device left it: a pushed head and its records.
class BrokerVaultSyncRelayTest : public testing::AccountClientFixture {
  protected:
    void SetUp() override {
        link();
        broker->installVaultCustody(world.composition());
        broker->installVaultSync({client, macSigner, "mac-1"});
    }

    SignedVaultHead push(std::int64_t seq, const std::vector<std::string>& wires,
                         std::string previous = VaultHead::genesisPreviousDigest()) {
        std::vector<VaultHeadWriter::LivePair> pairs;
        std::vector<VaultSyncRecordEnvelope> records;
        for (const auto& wire : wires) {
            // Each record takes the head's sequence as its revision, so push(2, ...) makes
            // revision 2, the number a request by name must give.
            pairs.push_back({wire, seq});
            records.emplace_back(vaultcustodytest::CustodyWorld::record(wire, seq), 2);
        }
        auto head = world.head(seq, pairs, {}, std::move(previous));
        client->pushHead(vault, VaultSyncServedHead::outbound(head, world.account), records, {});
        return head;
    }

    // Must stay above the broker, which is initialised from it. Members are destroyed in reverse,
    // so the broker also goes first.
    vaultcustodytest::CustodyWorld world;
    std::unique_ptr<QuorvaneBroker> broker = world.world.broker();
    std::shared_ptr<const VaultHeadSigSigner> macSigner =
        std::make_shared<VaultHeadSigSigner>(vaultsynctest::signerFromSeed(3, "mac-1"));
    const platform::UUID vault = vaultsynctest::vaultNumber(1);
};

TEST_F(BrokerVaultSyncRelayTest, ARunOverTheRelayAppliesAndAcknowledgesTheHead) {
    // An empty relay is a normal result, not an error.
    EXPECT_EQ(broker->syncVault({vault, 1'700'000'100, std::nullopt}).result, Result::noHeadYet);

    const auto head = push(1, {std::string(32, 'a'), std::string(32, 'b')});
    const auto outcome = broker->syncVault({vault, 1'700'000'100, std::nullopt});
    EXPECT_EQ(outcome.result, Result::applied);
    EXPECT_EQ(outcome.recordsStaged, 2);
    EXPECT_EQ(outcome.recordsApplied, 2);
    EXPECT_TRUE(outcome.acknowledged);
    EXPECT_EQ(outcome.watermark.headDigest, head.head.chainDigest(world.account));
    ASSERT_EQ(service.relayVault(vault).acks.size(), 1u);
    // Nothing was pushed since the last run, so a later time alone does not apply the head again.
    EXPECT_EQ(broker->syncVault({vault, 1'700'000'200, std::nullopt}).result,
              Result::alreadyCurrent);

    // The next head, by name.
    const auto next = push(2, {std::string(32, 'c')}, head.head.chainDigest(world.account));
    const auto named = broker->syncVault(
        {vault, 1'700'000'300, std::vector<VaultApplyHeadRequest::Pair>{{std::string(32, 'c'), 2}}});
    EXPECT_EQ(named.result, Result::applied);
    EXPECT_EQ(named.pagesFetched, 1);
    EXPECT_EQ(named.watermark.headSeq, 2);
    EXPECT_EQ(broker->vaultLiveness(vault).devices.size(), next.head.acks.size());
}

}  // namespace
}  // namespace quorvane
