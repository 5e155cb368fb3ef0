#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vaultsync/VaultCustody.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncApply.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncTransport.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/VaultCustodyFixtures.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace {

using quorvane::testing::errorOf;
using quorvane::testing::optionalErrorOf;
using vaultcustodytest::CustodyWorld;
using vaultsynctest::vaultNumber;
using Result = VaultSyncRunOutcome::Result;
using Pair = VaultApplyHeadRequest::Pair;

std::string wireNumber(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032x", n);
    return text;
}

VaultSyncServedRecord served(const std::string& wire, std::int64_t revision,
                             std::size_t bytes = 64) {
    const platform::Bytes sealed(bytes, static_cast<unsigned char>(revision));
    return VaultSyncServedRecord{wire, 2, 1, revision, "etag", static_cast<std::int64_t>(bytes),
                                 vault_sync_text::base64URL(sealed)};
}

// The relay as a script: the head it serves, the records it holds, and what it was asked.
class ScriptedRelay final : public VaultSyncTransport {
  public:
    std::optional<VaultSyncServedHead> head;
    std::vector<VaultSyncServedHead> chain;
    std::map<std::string, VaultSyncServedRecord> records;
    bool deferEverything = false;
    // Neither served nor reported missing or deferred.
    std::set<std::string> silent;
    std::deque<VaultSyncRecordPage> pages;
    std::function<void()> onAck;
    bool failAck = false;

    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> asked;
    std::vector<std::pair<VaultHeadAck, platform::Bytes>> acks;

    VaultSyncHeadFacts fetchHead(const UUID&) override {
        calls.push_back("fetchHead");
        return VaultSyncHeadFacts{head, {}, {}, 0};
    }
    VaultSyncChainPage walkHeads(const UUID&, const std::string& from) override {
        calls.push_back("walkHeads");
        return VaultSyncChainPage{from, chain, false, false, std::nullopt, std::nullopt};
    }
    VaultSyncNamedRecords fetchRecords(const UUID&, std::int64_t generation,
                                       const std::vector<std::string>& wireIDs) override {
        calls.push_back("fetchRecords");
        asked.push_back(wireIDs);
        VaultSyncNamedRecords answer;
        answer.keyGeneration = generation;
        for (const auto& wire : wireIDs) {
            if (silent.contains(wire)) {
                continue;
            }
            if (deferEverything && &wire != &wireIDs.front()) {
                answer.deferred.push_back(wire);
            } else if (deferEverything) {
                answer.records.push_back(served(wire, 1));
            } else if (auto found = records.find(wire); found != records.end()) {
                answer.records.push_back(found->second);
            } else {
                answer.missing.push_back(wire);
            }
        }
        return answer;
    }
    VaultSyncRecordPage pageRecords(const UUID&, std::optional<std::int64_t>,
                                    const std::optional<std::string>&) override {
        calls.push_back("pageRecords");
        if (pages.empty()) {
            return VaultSyncRecordPage{1, {}, 0, 0, "", false, std::nullopt, {}};
        }
        auto page = pages.front();
        if (pages.size() > 1) {
            pages.pop_front();
        }
        return page;
    }
    void putAck(const UUID&, const VaultHeadAck& ack, platform::ByteView signature) override {
        calls.push_back("putAck");
        if (onAck) {
            onAck();
        }
        if (failAck) {
            throw VaultSyncRefusal::of(VaultSyncRefusal::Case::transportUnavailable);
        }
        acks.emplace_back(ack, platform::Bytes(signature.begin(), signature.end()));
    }

    VaultSyncPushOutcome pushHead(const UUID&, const VaultSyncServedHead&,
                                  const std::vector<VaultSyncRecordEnvelope>&,
                                  const std::vector<VaultSyncWrapEnvelope>&) override {
        throw std::logic_error("unused");
    }
    std::vector<VaultSyncServedWrap> fetchWraps(const UUID&, const std::optional<std::string>&,
                                                std::optional<std::int64_t>) override {
        throw std::logic_error("unused");
    }
    std::int64_t putWraps(const UUID&, std::int64_t, const std::vector<VaultSyncWrapEnvelope>&) override {
        throw std::logic_error("unused");
    }
    std::int64_t deleteWraps(const UUID&, const std::string&, std::optional<std::int64_t>) override {
        throw std::logic_error("unused");
    }
    std::vector<VaultSyncAcknowledgement> fetchAcks(const UUID&) override {
        throw std::logic_error("unused");
    }
    std::int64_t putBlob(const UUID&, const std::string&, std::int64_t, platform::ByteView) override {
        throw std::logic_error("unused");
    }
    platform::Bytes fetchBlob(const UUID&, const std::string&, std::int64_t) override {
        throw std::logic_error("unused");
    }
    void deleteBlob(const UUID&, const std::string&, std::int64_t) override {
        throw std::logic_error("unused");
    }
    void putRecoveryEnvelope(const UUID&, std::int64_t, platform::ByteView) override {
        throw std::logic_error("unused");
    }
    VaultSyncRecoveryEnvelope fetchRecoveryEnvelope(const UUID&, std::optional<std::int64_t>) override {
        throw std::logic_error("unused");
    }
    std::int64_t deleteRecoveryEnvelope(const UUID&) override { throw std::logic_error("unused"); }
};

class BrokerVaultSyncTest : public ::testing::Test {
  protected:
    BrokerVaultSyncTest() {
        broker->installVaultCustody(world.composition());
        broker->installVaultSync({relay, macSigner, "mac-1"});
    }

    // Serves a head naming the records and holds them.
    SignedVaultHead serve(std::int64_t seq, const std::vector<std::pair<std::string, std::int64_t>>& held,
                          std::string previous = VaultHead::genesisPreviousDigest()) {
        std::vector<VaultHeadWriter::LivePair> pairs;
        for (const auto& [wire, revision] : held) {
            pairs.push_back({wire, revision});
            relay->records[wire] = served(wire, revision);
        }
        auto head = world.head(seq, pairs, {}, std::move(previous));
        relay->head = VaultSyncServedHead::outbound(head, world.account);
        return head;
    }

    static std::vector<Pair> pairsOf(const std::vector<std::pair<std::string, std::int64_t>>& held) {
        std::vector<Pair> pairs;
        for (const auto& [wire, revision] : held) {
            pairs.push_back({wire, revision});
        }
        return pairs;
    }

    VaultSyncRunOutcome run(std::optional<std::vector<Pair>> pairs = std::nullopt) {
        return broker->syncVault({vault, 1'700'000'500, std::move(pairs)});
    }

    CustodyWorld world;
    std::unique_ptr<QuorvaneBroker> broker = world.world.broker();
    std::shared_ptr<ScriptedRelay> relay = std::make_shared<ScriptedRelay>();
    std::shared_ptr<const VaultHeadSigSigner> macSigner =
        std::make_shared<VaultHeadSigSigner>(vaultsynctest::signerFromSeed(3, "mac-1"));
    const UUID vault = vaultNumber(1);
};

TEST(VaultSyncRecordsTest, ResultsAndRequestsCompareAsTheirValues) {
    for (const char* text :
         {"alreadyCurrent", "noHeadYet", "applied", "refused", "staging", "alreadySpent"}) {
        ASSERT_TRUE(Result::from(text)) << text;
        EXPECT_EQ(Result::from(text)->rawValue(), text);
    }
    EXPECT_FALSE(Result::from("Staging"));
    EXPECT_FALSE(Result::from(""));
    const UUID vault = vaultNumber(1);
    EXPECT_NE((VaultSyncRequest{vault, 1, std::nullopt}),
              (VaultSyncRequest{vault, 1, std::vector<Pair>{}}));
    VaultSyncRunOutcome a;
    a.receipts = {VaultHeadRefusalMarker(vault, "a", {}, 1, 0, VaultRefusalNotice::Reason::boundOne, "x"),
                  VaultHeadRefusalMarker(vault, "b", {}, 1, 0, VaultRefusalNotice::Reason::boundOne, "x")};
    VaultSyncRunOutcome b = a;
    std::swap(b.receipts[0], b.receipts[1]);
    EXPECT_NE(a, b);
}

TEST_F(BrokerVaultSyncTest, ARunNeedsBothCompositionsAndCallsNoRelayWithoutThem) {
    CustodyWorld bare;
    auto none = bare.world.broker();
    none->installVaultSync({relay, macSigner, "mac-1"});
    EXPECT_EQ(errorOf([&] { none->syncVault({vault, 0, std::nullopt}); }),
              QuorvaneError::unsupported("Vault sync is not enabled on this computer."));
    auto noRelay = bare.world.broker();
    noRelay->installVaultCustody(bare.composition());
    EXPECT_EQ(errorOf([&] { noRelay->syncVault({vault, 0, std::nullopt}); }),
              QuorvaneError::unsupported("This computer has no relay session for vault sync."));
    EXPECT_TRUE(relay->calls.empty());
}

TEST_F(BrokerVaultSyncTest, NoHeadYetResetsTheFenceAndCountsNothing) {
    world.clock->advance(30'000);
    const auto outcome = run();
    EXPECT_EQ(outcome.result, Result::noHeadYet);
    EXPECT_EQ(outcome.headDigest, std::nullopt);
    EXPECT_EQ(outcome.pagesFetched + outcome.recordsStaged + outcome.recordsApplied, 0);
    EXPECT_FALSE(outcome.acknowledged);
    EXPECT_TRUE(outcome.receipts.empty());
    EXPECT_EQ(outcome.fenceStage, "current");
    EXPECT_EQ(outcome.watermark, (VaultWatermarkProjection{vault, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(relay->calls, std::vector<std::string>{"fetchHead"});
}

TEST_F(BrokerVaultSyncTest, ByNameARunStagesAppliesAndAcknowledgesTheHead) {
    const std::vector<std::pair<std::string, std::int64_t>> held = {{wireNumber(1), 1},
                                                                     {wireNumber(2), 4}};
    const auto head = serve(1, held);
    const auto outcome = run(pairsOf(held));
    const std::string digest = head.head.chainDigest(world.account);
    EXPECT_EQ(outcome.result, Result::applied);
    EXPECT_EQ(outcome.headDigest, digest);
    EXPECT_EQ(outcome.pagesFetched, 1);
    EXPECT_EQ(outcome.recordsStaged, 2);
    EXPECT_EQ(outcome.recordsApplied, 2);
    EXPECT_TRUE(outcome.acknowledged);
    EXPECT_EQ(outcome.refusalReason, std::nullopt);
    EXPECT_EQ(outcome.watermark, (VaultWatermarkProjection{vault, 1, 1, digest}));
    EXPECT_EQ(outcome.fenceStage, "current");

    ASSERT_EQ(relay->acks.size(), 1u);
    const auto& [ack, signature] = relay->acks[0];
    EXPECT_EQ(ack, (VaultHeadAck{"mac-1", 1, 1, digest, head.head.writtenAt}));
    EXPECT_TRUE(macSigner->verifier().verify(signature, ack.preimage(world.account, vault)));

    // The same head again is current: nothing is walked, fetched or acknowledged.
    relay->calls.clear();
    const auto again = run(pairsOf(held));
    EXPECT_EQ(again.result, Result::alreadyCurrent);
    EXPECT_EQ(again.headDigest, digest);
    EXPECT_EQ(relay->calls, std::vector<std::string>{"fetchHead"});
}

TEST_F(BrokerVaultSyncTest, MissingRecordsGoStraightToTheApplyWhichRefuses) {
    const auto head = serve(1, {{wireNumber(1), 1}});
    relay->records.clear();
    const auto outcome = run(std::vector<Pair>{{wireNumber(1), 1}});
    EXPECT_EQ(outcome.result, Result::refused);
    EXPECT_EQ(outcome.recordsApplied, 0);
    EXPECT_EQ(outcome.pagesFetched, 1);
    EXPECT_EQ(outcome.refusalReason,
              VaultTransferRefusal::namedAndNotServed(wireNumber(1)).markerReason());
    ASSERT_EQ(outcome.receipts.size(), 1u);
    EXPECT_EQ(outcome.receipts[0].headDigest, head.head.chainDigest(world.account));
    EXPECT_TRUE(relay->acks.empty());
}

TEST_F(BrokerVaultSyncTest, RecordsStillToComeLeaveTheRunStaging) {
    const std::vector<std::pair<std::string, std::int64_t>> held = {{wireNumber(1), 1},
                                                                     {wireNumber(2), 1}};
    serve(1, held);
    relay->silent.insert(wireNumber(2));
    const auto outcome = run(pairsOf(held));
    EXPECT_EQ(outcome.result, Result::staging);
    EXPECT_EQ(outcome.pagesFetched, 1);
    EXPECT_EQ(outcome.recordsStaged, 1);
    EXPECT_EQ(outcome.recordsApplied, 0);
    EXPECT_TRUE(outcome.receipts.empty());
    EXPECT_EQ(outcome.watermark.headSeq, std::nullopt);
}

TEST_F(BrokerVaultSyncTest, AFailedAcknowledgementStillReportsTheHeadApplied) {
    const std::vector<std::pair<std::string, std::int64_t>> held = {{wireNumber(1), 1}};
    serve(1, held);
    relay->failAck = true;
    const auto outcome = run(pairsOf(held));
    EXPECT_EQ(outcome.result, Result::applied);
    EXPECT_FALSE(outcome.acknowledged);
}

TEST_F(BrokerVaultSyncTest, ACustodyRemovedAfterTheApplyDoesNotFailTheRun) {
    const std::vector<std::pair<std::string, std::int64_t>> held = {{wireNumber(1), 1}};
    const auto head = serve(1, held);
    CustodyWorld elsewhere;
    relay->onAck = [&] { broker->installVaultCustody(nullptr); };
    const auto outcome = run(pairsOf(held));
    EXPECT_EQ(outcome.result, Result::applied);
    EXPECT_EQ(outcome.watermark.headDigest, head.head.chainDigest(world.account));
}

TEST_F(BrokerVaultSyncTest, AForgedServedHeadFailsTheRunAndLeavesTheFence) {
    auto head = world.head(1, {});
    head.signature[0] ^= 0xff;
    relay->head = VaultSyncServedHead::outbound(head, world.account);
    world.custody->fence().sample(vault);
    world.clock->advance(30'000);
    EXPECT_TRUE(optionalErrorOf<VaultHeadRefusal>([&] { run(); }));
    EXPECT_EQ(world.custody->fence().stage(vault), VaultFenceAccumulator::Stage::warning);
}

TEST_F(BrokerVaultSyncTest, ASpentRefusalMarkerEndsTheRunUnlessItIsAHold) {
    const auto head = serve(1, {});
    const std::string digest = head.head.chainDigest(world.account);
    VaultHeadRefusalMarker spent(vault, digest, {}, 0, 0, VaultRefusalNotice::Reason::boundOne,
                                 "transfer carries 2000 records, cap 1024");
    world.custody->headRefusals().clear(vault);
    // Eight refusals of other copies spend the marker.
    for (int i = 0; i < 8; ++i) {
        world.custody->headRefusals().record(spent, "copy" + std::to_string(i), 1);
    }
    auto outcome = run();
    EXPECT_EQ(outcome.result, Result::alreadySpent);
    EXPECT_EQ(outcome.refusalReason, "transfer carries 2000 records, cap 1024");
    EXPECT_EQ(outcome.pagesFetched + outcome.recordsStaged + outcome.recordsApplied, 0);
    EXPECT_EQ(outcome.headDigest, digest);

    // Seven attempts do not answer for an unseen copy: the run goes on and applies.
    world.custody->headRefusals().clear(vault);
    for (int i = 0; i < 7; ++i) {
        world.custody->headRefusals().record(spent, "copy" + std::to_string(i), 1);
    }
    outcome = run();
    EXPECT_EQ(outcome.result, Result::applied) << outcome.refusalReason.value_or("");
}

TEST_F(BrokerVaultSyncTest, StagingByNameAsksForAtMostATransferAndStopsAfter64Requests) {
    std::vector<Pair> pairs;
    for (int i = 0; i < 1500; ++i) {
        pairs.push_back({wireNumber(i + 1), 1});
    }
    serve(1, {});
    relay->deferEverything = true;
    const auto outcome = run(pairs);
    ASSERT_FALSE(relay->asked.empty());
    EXPECT_EQ(relay->asked[0].size(), 1024u);
    EXPECT_EQ(relay->asked[0].front(), wireNumber(1));
    EXPECT_EQ(relay->asked.size(), 64u);
    // The 64th page is as many as one head may take, so the apply refuses it: a refusal
    // while staging counts no pages.
    EXPECT_EQ(outcome.result, Result::refused);
    EXPECT_EQ(outcome.refusalReason, VaultTransferRefusal::pagesIncomplete(64, 1500).markerReason());
    EXPECT_EQ(outcome.pagesFetched, 0);
    EXPECT_EQ(outcome.recordsStaged, 0);
    EXPECT_EQ(outcome.receipts.size(), 1u);
}

TEST_F(BrokerVaultSyncTest, StagingByPagesStopsAtAnEmptyPageOrAfter64) {
    serve(1, {});
    relay->pages = {VaultSyncRecordPage{1, {}, 0, 0, "", false, std::nullopt, {}}};
    auto outcome = run();
    EXPECT_EQ(outcome.pagesFetched, 1);
    EXPECT_EQ(outcome.result, Result::applied);  // no records, and the head names none

    CustodyWorld fresh;
    auto other = fresh.world.broker();
    other->installVaultCustody(fresh.composition());
    auto pagingRelay = std::make_shared<ScriptedRelay>();
    other->installVaultSync({pagingRelay, macSigner, "mac-1"});
    std::vector<VaultHeadWriter::LivePair> named;
    for (int i = 1; i <= 70; ++i) {
        pagingRelay->pages.push_back(
            VaultSyncRecordPage{1, {served(wireNumber(i), 1)}, 1, 64, "", false, "c", {}});
        if (i <= 64) {
            named.push_back({wireNumber(i), 1});
        }
    }
    pagingRelay->head = VaultSyncServedHead::outbound(fresh.head(1, named), fresh.account);
    outcome = other->syncVault({vault, 0, std::nullopt});
    EXPECT_EQ(outcome.pagesFetched, 64);
    EXPECT_EQ(outcome.recordsStaged, 64);
    EXPECT_EQ(outcome.result, Result::applied);
    EXPECT_EQ(std::count(pagingRelay->calls.begin(), pagingRelay->calls.end(), "pageRecords"), 64);
}

TEST_F(BrokerVaultSyncTest, ServedRecordsAreCheckedBeforeTheyAreStaged) {
    for (const std::string& wire : {std::string(31, 'a'), std::string(33, 'a'),
                                   "A" + std::string(31, 'a'), "g" + std::string(31, 'a')}) {
        CustodyWorld fresh;
        auto other = fresh.world.broker();
        other->installVaultCustody(fresh.composition());
        auto badRelay = std::make_shared<ScriptedRelay>();
        other->installVaultSync({badRelay, macSigner, "m"});
        badRelay->head = VaultSyncServedHead::outbound(fresh.head(1, {}), fresh.account);
        badRelay->pages = {VaultSyncRecordPage{1, {served(wire, 1)}, 1, 64, "", true, std::nullopt, {}}};
        const auto refusal = optionalErrorOf<VaultSyncRefusal>(
            [&] { other->syncVault({vault, 0, std::nullopt}); });
        ASSERT_TRUE(refusal) << wire;
        EXPECT_EQ(refusal->reason(), "a served record's wireID is not 128 bits of lowercase hex");
    }
    // The standard alphabet and padding read the same.
    const platform::Bytes sealed(62, 0xfb);
    auto record = served(wireNumber(1), 1, 62);
    record.ciphertext = platform::crypto::base64Encode(sealed);
    ASSERT_NE(record.ciphertext.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(record.sealedRecord().sealed, sealed);
}

TEST_F(BrokerVaultSyncTest, TheCatchUpAcceptsTheWalkedHeadsBeforeTheServedOne) {
    const auto first = world.head(1, {});
    world.custody->heads().accept(first, world.account, 1'700'000'000);
    const auto second = world.head(2, {}, {}, first.head.chainDigest(world.account));
    const auto third = serve(3, {}, second.head.chainDigest(world.account));
    relay->chain = {VaultSyncServedHead::outbound(second, world.account),
                    VaultSyncServedHead::outbound(third, world.account)};
    const auto outcome = run();
    EXPECT_EQ(outcome.result, Result::applied);
    EXPECT_EQ(outcome.watermark.headSeq, 3);
    EXPECT_EQ(world.custody->heads().chain(vault).heads.size(), 3u);
    EXPECT_EQ(std::count(relay->calls.begin(), relay->calls.end(), "walkHeads"), 1);
}

}  // namespace
}  // namespace quorvane
