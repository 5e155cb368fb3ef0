/*
 * Takes signed vault heads and pages of sealed records through VaultSyncApply and checks what ends
 * up in the stores, the refusal markers and the receipts. The path is transfer, which stages pages
 * under a head, then apply, which stores the named records as arriving copies and accepts the head
 * into the chain, then fold, which tries each arriving copy and promotes, keeps or drops it. Apply
 * refuses a head that no transfer came before. The fixture shares one set of file-backed stores
 * and a clock moved by hand between these steps. The fold tests put copies straight into the store
 * and so need no head, and the receipt test calls static builders only.
 */
#include "QuorvaneCore/vaultsync/VaultSyncApply.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_sync_apply_tests {

using platform::Bytes;
using quorvane::testing::TemporaryDirectory;
using quorvane::testing::thrownBy;
using vaultstoretest::ManualMonotonicClock;
using vaultsynctest::signerFromSeed;
using vaultsynctest::vaultNumber;
using Pair = VaultSyncApply::NamedPair;
using Refusal = VaultTransferRefusal;

const std::string subject = "account-a";

// The number is written in hex and padded to 32 digits, so wire(10) ends in "a" and the buffer
// needs 33 characters with the terminator. Small numbers share their leading zeros, so a message
// that shortens an id to its first eight digits shows 00000000 for each of them.
std::string wire(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032x", n);
    return text;
}

// The payload is n cut to one byte and repeated, not a real envelope: sealed(500) is filled with
// 244. Nothing here could be decrypted, so the fold tests pass their own open callback, and the
// size serves as a tag that tells two copies of one record apart.
VaultSealedRecord sealed(int n, std::int64_t revision = 1, std::size_t bytes = 16,
                         std::int64_t generation = 1) {
    return {wire(n), revision, generation, Bytes(bytes, static_cast<std::uint8_t>(n))};
}

std::vector<Pair> pairs(int count, std::int64_t revision = 1) {
    std::vector<Pair> out;
    for (int n = 1; n <= count; ++n) {
        out.push_back({wire(n), revision});
    }
    return out;
}

// Members are declared in the order they depend on each other: container needs temp, verifier
// needs signer, and heads needs container, clock and verifier. Destruction runs the other way, so
// the directory goes last. The constructor body builds apply once every store exists.
class VaultSyncApplyTest : public ::testing::Test {
  protected:
    VaultSyncApplyTest() { makeApply(VaultVaultBudget::shipped); }

    // Swaps in a new VaultSyncApply over the same stores, so records put there before the call
    // still count against the new budget. No refusal store is passed, yet the fixture's own one,
    // opened on the same container, sees the markers.
    void makeApply(VaultVaultBudget budget) {
        apply = std::make_shared<VaultSyncApply>(subject, store, heads, folds, nullptr, budget, clock);
    }

    // The live set digest must be filled in before signing, since apply later compares the named
    // set with the signed digest. Each head names the genesis digest as its predecessor, so a
    // different headSeq gives an independent head, even for the same named records.
    SignedVaultHead headNaming(const std::vector<Pair>& named, std::int64_t headSeq = 1) const {
        VaultHead head = vaultsynctest::headAt(vault, 1, headSeq, VaultHead::genesisPreviousDigest());
        head.digest = VaultHeadWriter::liveSetDigest(named);
        return vaultsynctest::signHead(head, signer, subject);
    }

    // The digest is taken from the head passed in, so a page built here can't be refused for
    // naming another head. The test of that refusal builds its page by hand.
    VaultTransferPage page(const SignedVaultHead& head, std::int64_t index,
                           std::vector<VaultSealedRecord> records) const {
        return {apply->headDigest(head), index, std::move(records)};
    }

    // A refusal would arrive as an exception, so a false result without one means that the page
    // was taken.
    void stage(const SignedVaultHead& head, std::int64_t index,
               std::vector<VaultSealedRecord> records, const std::vector<Pair>& named) {
        EXPECT_FALSE(apply->transfer(head, page(head, index, std::move(records)), named, verifier,
                                     std::nullopt));
    }

    // The vector is this call's own copy, so moving it into the page leaves the caller's records
    // whole. The bounds test relies on that when it sends the same records a second time.
    Refusal refused(const SignedVaultHead& head, std::int64_t index,
                    std::vector<VaultSealedRecord> records, const std::vector<Pair>& named) {
        return thrownBy<Refusal>([&] {
            apply->transfer(head, page(head, index, std::move(records)), named, verifier, std::nullopt);
        });
    }

    // Reads through a second store on the same container, so a marker seen here has left
    // VaultSyncApply and is not just its own state.
    std::vector<VaultHeadRefusalMarker> markers() { return refusals.markers(vault); }

    TemporaryDirectory temp;
    BrokerContainer container{temp / "broker"};
    std::shared_ptr<ManualMonotonicClock> clock = std::make_shared<ManualMonotonicClock>(100);
    VaultHeadSigSigner signer = signerFromSeed(9);
    VaultHeadSigVerifier verifier = signer.verifier();
    std::shared_ptr<VaultCipherStore> store = std::make_shared<VaultCipherStore>(container);
    std::shared_ptr<VaultHeadChainStore> heads = std::make_shared<VaultHeadChainStore>(
        container, clock, subject, std::make_shared<VaultHeadSigVerifier>(verifier));
    std::shared_ptr<VaultFoldFailureStore> folds = std::make_shared<VaultFoldFailureStore>(container);
    VaultHeadRefusalStore refusals{container};
    std::shared_ptr<VaultSyncApply> apply;
    platform::UUID vault = vaultNumber(2);
};

// --- Staging ---------------------------------------------------------------------------

TEST_F(VaultSyncApplyTest, PagesStageTheNamedRecordsAndHoldTheHeadUntilAllArrive) {
    const auto named = pairs(3);
    const auto head = headNaming(named);
    // Record 50 is not in the named set, so it is counted and dropped: the page holds two records
    // but stages one.
    stage(head, 0, {sealed(1), sealed(50)}, named);
    EXPECT_EQ(apply->stagedCount(head), 1);
    EXPECT_EQ(apply->unnamedRecordsDiscarded(head), 1);
    ASSERT_EQ(markers().size(), 1u);
    EXPECT_EQ(markers()[0].refusalReason, VaultRefusalNotice::Reason::pagesInProgress);
    EXPECT_EQ(markers()[0].reason, "staging 1 of 3 records");
    EXPECT_EQ(markers()[0].stagedPageIndices, std::vector<std::int64_t>{0});

    // A page sent again at its index replaces it.
    stage(head, 0, {sealed(2)}, named);
    // Page 0 now brings record 2 in place of record 1, so the count stays at 1. Had the page been
    // added to the old one it would be 2.
    EXPECT_EQ(apply->stagedCount(head), 1);
    stage(head, 1, {sealed(60), sealed(61)}, named);
    // The tally of unnamed records only grows: record 50 from the replaced page 0 still counts,
    // and 60 and 61 make it 3.
    EXPECT_EQ(apply->unnamedRecordsDiscarded(head), 3);
    EXPECT_EQ(markers()[0].stagedPageIndices, (std::vector<std::int64_t>{0, 1}));
    // A named record on two pages counts once; a named id at another revision, or under
    // another key generation, is not the named record.
    stage(head, 2, {sealed(2), sealed(3, 2), sealed(1, 1, 16, 7)}, named);
    EXPECT_EQ(apply->stagedCount(head), 1);
    EXPECT_FALSE(apply->isReadyToApply(head, named));
    // Readiness looks at all the pages together: record 2 comes from page 0 and records 1 and 3
    // from this page, which makes three of three.
    stage(head, 3, {sealed(1), sealed(3)}, named);
    EXPECT_EQ(apply->stagedCount(head), 3);
    EXPECT_TRUE(apply->isReadyToApply(head, named));

    const auto empty = headNaming({}, 2);
    stage(empty, 0, {sealed(9)}, {});
    EXPECT_TRUE(apply->isReadyToApply(empty, {}));
    EXPECT_EQ(markers().size(), 1u) << "a head that is complete holds nothing";
}

TEST_F(VaultSyncApplyTest, APageNamingAnotherHeadIsRefusedWithoutARecord) {
    const auto named = pairs(1);
    const auto head = headNaming(named);
    const auto refusal = thrownBy<Refusal>([&] {
        apply->transfer(head, VaultTransferPage{std::string(64, 'e'), 0, {}}, named, verifier, std::nullopt);
    });
    // The page's digest comes first and the staging head's second. The message below cuts both to
    // 16 characters.
    EXPECT_EQ(refusal, Refusal::pageNamesAnotherHead(std::string(64, 'e'), apply->headDigest(head)));
    EXPECT_EQ(refusal.errorDescription(), "A page named head eeeeeeeeeeeeeeee while " +
                                              apply->headDigest(head).substr(0, 16) + " was staging.");
    EXPECT_TRUE(markers().empty());
    // Admission comes first and records nothing either.
    auto forged = head;
    // One flipped bit is enough to break the signature. The page is built from the forged head
    // itself, so the page has the right name and only the signature is left to refuse.
    forged.signature[0] ^= 1;
    EXPECT_EQ(thrownBy<VaultHeadRefusal>([&] {
                  apply->transfer(forged, page(forged, 0, {}), named, verifier, std::nullopt);
              }).errorCase(),
              VaultHeadRefusal::Case::signatureInvalid);
}

TEST_F(VaultSyncApplyTest, TransferBoundsRefuseAndRecordTheHead) {
    const auto named = pairs(2);
    const auto head = headNaming(named);
    // The cap is on records carried, whether or not they are named or distinct: these are 1,024
    // copies of one unnamed record. At one byte each they stay far below the byte bounds, so only
    // the count can be at fault. The full page goes to a separate head, which leaves the head
    // under test untouched.
    std::vector<VaultSealedRecord> many(1'024, sealed(500, 1, 1));
    stage(headNaming(named, 9), 0, many, named);
    many.push_back(sealed(501, 1, 1));
    const auto refusal = refused(head, 0, many, named);
    EXPECT_EQ(refusal, Refusal::transferCarriesTooManyRecords(1'025, 1'024));
    EXPECT_EQ(refusal.errorDescription(), "A transfer carried 1025 records against a cap of 1024.");
    EXPECT_EQ(refusal.reason(), VaultRefusalNotice::Reason::boundOne);
    // Looked up by digest because the head that took the full page is still waiting for its two
    // records and has a marker of its own.
    const auto marker = refusals.marker(vault, apply->headDigest(head));
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->reason, "transfer carries 1025 records, cap 1024");
    EXPECT_EQ(marker->attempts, 1);
    EXPECT_EQ(apply->stagedCount(head), 0);
    // A refusal owes one receipt, and draining hands it over and forgets it, so the second drain
    // is empty. The head that is still staging owes none.
    const auto owed = apply->drainReceiptsOwed();
    ASSERT_EQ(owed.size(), 1u);
    EXPECT_EQ(owed[0].headDigest, apply->headDigest(head));
    EXPECT_TRUE(apply->drainReceiptsOwed().empty());
    EXPECT_NE(refusal.ownerNotice("Work").find("was larger than this computer will accept"), std::string::npos);

    // The same served bytes again: refused at once, before any bound.
    const auto again = refused(head, 0, many, named);
    EXPECT_EQ(again, Refusal::alreadyRefused(apply->headDigest(head)));
    EXPECT_EQ(again.markerReason(), "already refused at " + apply->headDigest(head).substr(0, 16));

    // New heads keep the cases apart, so that an earlier refusal can't answer for a later one.
    // This record is over the limit for a single record but under the 16,777,216 bytes a transfer
    // may hold, so the two bounds can't be confused.
    const auto other = headNaming(pairs(1), 2);
    EXPECT_EQ(refused(other, 0, {sealed(1, 1, 10'551'297)}, pairs(1)),
              Refusal::recordTooLarge(wire(1), 10'551'297));
    const auto third = headNaming(pairs(1), 3);
    // Each record is smaller than the one refused above, so only their sum is too large: 2 x
    // 8,388,609 = 16,777,218, two bytes over. Neither is named, so unnamed bytes count towards the
    // body as well.
    EXPECT_EQ(refused(third, 0, std::vector<VaultSealedRecord>(2, sealed(70, 1, 8'388'609)), pairs(1)),
              Refusal::transferBodyTooLarge(16'777'218, 16'777'216));
}

TEST_F(VaultSyncApplyTest, AHeadThatStopsShortIsRefusedAtThePageBoundOrTheStall) {
    // One record to a page: indices 0 to 62 stage 63 records, and the page at index 63 brings the
    // 64th. One of the 65 is still missing then, and the head is refused on that page without
    // waiting for another. The refusal's count includes the record that page brought.
    const auto named = pairs(65);
    const auto head = headNaming(named);
    for (int index = 0; index < 63; ++index) {
        stage(head, index, {sealed(index + 1)}, named);
    }
    EXPECT_EQ(refused(head, 63, {sealed(64)}, named), Refusal::pagesIncomplete(64, 65));

    const auto stalled = headNaming(pairs(3), 2);
    stage(stalled, 0, {sealed(1)}, pairs(3));
    // After 899.9 the second page is still taken, while after a further 900 the third is refused.
    // That page is empty, so the refusal reports the two records staged before it.
    clock->advance(899.9);
    stage(stalled, 1, {sealed(2)}, pairs(3));
    clock->advance(900);
    const auto refusal = refused(stalled, 2, {}, pairs(3));
    EXPECT_EQ(refusal, Refusal::pagesIncomplete(2, 3));
    EXPECT_EQ(refusal.markerReason(), "the page sequence stopped at 2 of 3 records");

    // A page that completes the head is never refused as stalled.
    const auto late = headNaming(pairs(2), 3);
    stage(late, 0, {sealed(1)}, pairs(2));
    clock->advance(5'000);
    stage(late, 1, {sealed(2)}, pairs(2));
    EXPECT_TRUE(apply->isReadyToApply(late, pairs(2)));
}

TEST_F(VaultSyncApplyTest, TheVaultBoundCountsLiveAndStagedRecords) {
    EXPECT_EQ(VaultVaultBudget::shipped.maximumLiveRecords, 50'521);
    auto budget = VaultVaultBudget::shipped;
    // A small budget makes the bound reachable with a handful of records. The new VaultSyncApply
    // must be made before the first transfer for it to apply.
    budget.maximumLiveRecords = 3;
    makeApply(budget);
    store->storeCurrent(sealed(1), vault);
    const auto named = pairs(3);
    const auto head = headNaming(named);
    // Wire 1 is live already: three projected records.
    stage(head, 0, {sealed(1), sealed(2), sealed(3)}, named);
    const auto more = headNaming(pairs(4), 2);
    const auto refusal = refused(more, 0, {sealed(1), sealed(2), sealed(3), sealed(4)}, pairs(4));
    EXPECT_EQ(refusal.errorCase(), Refusal::Case::vaultFull);
    // The projection counts each wire id once over the live, staged and arriving records. Wires 1
    // to 3 are already live or staged under the first head, so adding wire 4 gives 4, which is one
    // over the budget, and not a sum of the copies.
    EXPECT_EQ(refusal.first(), 4);
    EXPECT_EQ(refusal.reason(), VaultRefusalNotice::Reason::boundTwo);
}

// A temporary a killed writer left in the vault's directory holds no record: the vault's
// byte bound counts the records alone.
TEST_F(VaultSyncApplyTest, WhatAKilledWriterLeftIsNoPartOfTheVaultsBytes) {
    store->storeCurrent(sealed(1), vault);
    const std::int64_t recordBytes = store->byteCount(vault);
    // Each call leaves 4,096 bytes under a new random name, far more than the slack in either
    // budget. It runs again before the second transfer, so that transfer meets a fresh temporary
    // whatever became of the first.
    const auto leftBehind = [&] {
        vaultstoretest::writeText(
            store->vaultDirectory(vault) / ("record-" + platform::UUID::random().toString() + ".tmp"),
            std::string(4096, 'x'));
    };
    const auto named = pairs(2);
    auto budget = VaultVaultBudget::shipped;
    // The stored record counts at its size on disk and the page's record at its 16 sealed bytes,
    // so the total is recordBytes + 16. This budget is one byte short of that, and the next one
    // fits exactly.
    budget.maximumSealedBytes = recordBytes + 15;
    makeApply(budget);
    leftBehind();
    const auto full = refused(headNaming(named, 1), 0, {sealed(2)}, named);
    EXPECT_EQ(full.errorCase(), Refusal::Case::vaultFull);
    EXPECT_EQ(full.second(), recordBytes + 16) << "the record and the page, nothing else";

    budget.maximumSealedBytes = recordBytes + 16;
    makeApply(budget);
    leftBehind();
    stage(headNaming(named, 2), 0, {sealed(2)}, named);
    // A staged record is not yet one of the store's records, so the store's count hasn't moved.
    EXPECT_EQ(store->byteCount(vault), recordBytes);
}

// --- Applying --------------------------------------------------------------------------

TEST_F(VaultSyncApplyTest, ApplyStoresTheLatestCopyOfEveryNamedRecordAndAcceptsTheHead) {
    const auto named = pairs(3);
    const auto head = headNaming(named);
    EXPECT_EQ(thrownBy<VaultApplyRefusal>([&] { apply->apply(head, {}, named, 1); }).errorDescription(),
              "An update was applied without being verified first, and was refused.");

    // An arriving copy that had failed to open is replaced: a substitution.
    store->storeArriving(sealed(3, 1, 4), vault);
    folds->record({vault, wire(3), 1, VaultRecordKind::item});
    store->storeArriving(sealed(2, 1, 4), vault);

    // The sizes show which copy won. For wire 1 the later page's 20 bytes beat page 0's 10, and
    // for wire 2 the 40 bytes handed to apply beat the staged 10. Page 1 is never sent: a gap in
    // the indices does no harm, as records are what is counted.
    stage(head, 0, {sealed(1, 1, 10), sealed(2, 1, 10)}, named);
    stage(head, 2, {sealed(1, 1, 20)}, named);
    EXPECT_EQ(apply->stagedCount(head), 2);
    // The named set is hashed again and compared with the signed digest, so a shorter list is
    // refused. That refusal leaves the staged pages in place, and the apply below can still use
    // them.
    EXPECT_EQ(thrownBy<VaultApplyRefusal>([&] { apply->apply(head, {}, pairs(2), 1); }),
              VaultApplyRefusal::servedSetDoesNotMatchSignedDigest());

    // Only two of the three named records were staged, and wire 3 arrives in this call, so apply
    // judges the staged and the final records together. Record 80 is not named and must not reach
    // the store.
    const auto applied = apply->apply(head, {sealed(3, 1, 30), sealed(2, 1, 40), sealed(80)}, named, 77);
    EXPECT_EQ(store->record(wire(1), vault).arriving->byteCount(), 20u);
    EXPECT_EQ(store->record(wire(2), vault).arriving->byteCount(), 40u);
    EXPECT_EQ(store->record(wire(3), vault).arriving->byteCount(), 30u);
    EXPECT_FALSE(store->record(wire(80), vault).arriving);
    EXPECT_EQ(applied.substitutions, (std::vector<VaultFoldMarker>{{vault, wire(3), 1, VaultRecordKind::item}}));
    ASSERT_TRUE(applied.chain.watermark);
    EXPECT_EQ(applied.chain.watermark->headDigest, apply->headDigest(head));
    EXPECT_EQ(applied.chain.heads.back().acceptedAtWall, 77);
    EXPECT_TRUE(markers().empty());

    // Applying the watermark's head again has nothing to do and records nothing.
    const auto again = apply->apply(head, {}, named, 78);
    EXPECT_EQ(again.chain, applied.chain);
    EXPECT_TRUE(markers().empty());
    EXPECT_TRUE(apply->drainReceiptsOwed().empty());
}

TEST_F(VaultSyncApplyTest, AnEmptyNamedSetAcceptsTheHeadAndStoresNothing) {
    const auto head = headNaming({});
    // The page must still be sent, as apply refuses a head that was never transferred. Its one
    // record is unnamed and is dropped, yet the head becomes the watermark.
    stage(head, 0, {sealed(1)}, {});
    const auto applied = apply->apply(head, {}, {}, 5);
    EXPECT_TRUE(applied.substitutions.empty());
    EXPECT_EQ(store->wireIDs(vault).size(), 0u);
    EXPECT_EQ(heads->chain(vault).watermark->headDigest, apply->headDigest(head));
}

TEST_F(VaultSyncApplyTest, ARecordNotServedRefusesTheHeadAndAFailedAcceptKeepsNoCopy) {
    const auto named = pairs(2);
    const auto head = headNaming(named);
    stage(head, 0, {sealed(1)}, named);
    // Served at another revision is not served.
    const auto refusal =
        thrownBy<Refusal>([&] { apply->apply(head, {sealed(2, 5)}, named, 1); });
    EXPECT_EQ(refusal, Refusal::namedAndNotServed(wire(2)));
    EXPECT_EQ(refusal.errorDescription(), "The head names a record no transfer carried (00000000).");
    // Staging one of two records had already left a marker for this head. The refusal takes its
    // place, so there is still one marker, now with the new reason.
    ASSERT_EQ(markers().size(), 1u);
    EXPECT_EQ(markers()[0].refusalReason, VaultRefusalNotice::Reason::namedAndNotServed);
    // The refusal also gave up the staged pages, so the head counts as never transferred.
    EXPECT_EQ(thrownBy<VaultApplyRefusal>([&] { apply->apply(head, {}, named, 1); }),
              VaultApplyRefusal::notTransferred());

    const auto next = headNaming(named, 2);
    stage(next, 0, {sealed(1), sealed(2)}, named);
    // The chain is spoiled after staging, so the transfer goes through and the failure falls in
    // apply, where the head is accepted. No arriving copy may stay behind for a head the chain did
    // not take.
    vaultstoretest::writeText(heads->file(vault), "not a chain");
    EXPECT_ANY_THROW(apply->apply(next, {}, named, 1));
    EXPECT_FALSE(store->record(wire(1), vault).arriving);
    EXPECT_FALSE(store->record(wire(2), vault).arriving);
}

// --- Folding and receipts ----------------------------------------------------------------

TEST_F(VaultSyncApplyTest, FoldingPromotesWhatOpensAndKeepsOrDropsWhatDoesNot) {
    // Wire 1 has a current copy and an arriving one that opens, wire 2 has both but its arriving
    // one does not open, and wires 3 and 4 have only an arriving copy that does not open. Wire 5
    // is asked for below but has nothing stored.
    store->storeCurrent(sealed(1, 1), vault);
    store->storeArriving(sealed(1, 2), vault);
    folds->record({vault, wire(1), 1, VaultRecordKind::item});
    store->storeCurrent(sealed(2, 1), vault);
    store->storeArriving(sealed(2, 2), vault);
    store->storeArriving(sealed(3, 1), vault);
    store->storeArriving(sealed(4, 1), vault);

    const std::set<std::string> unreadable = {wire(2), wire(3), wire(4)};
    // The callback returns nothing: throwing is the only way it says that a record does not open.
    const auto open = [&](const VaultSealedRecord& record, const VaultRecordSubject&) {
        if (unreadable.contains(record.wireID)) {
            throw std::runtime_error("does not open");
        }
    };
    std::vector<VaultFoldMarker> told;
    const auto outcome = apply->fold(
        vault,
        {{wire(1), {VaultRecordKind::item, "a"}},
         {wire(2), {VaultRecordKind::item, "b"}},
         {wire(3), {VaultRecordKind::item, "c"}},
         {wire(4), {VaultRecordKind::folder, "d"}},
         {wire(5), {VaultRecordKind::item, "e"}}},
        open, [&](const VaultFoldMarker& marker) { told.push_back(marker); });
    EXPECT_EQ(outcome.promoted, std::vector<std::string>{wire(1)});
    // Wire 2 still has revision 1 to serve, so its unreadable arrival is dropped. Wires 3 and 4
    // have nothing else, so theirs are kept.
    EXPECT_EQ(outcome.discarded, std::vector<std::string>{wire(2)});
    EXPECT_EQ(outcome.retainedUnopenable, (std::vector<std::string>{wire(3), wire(4)}));
    // The kind decides how a kept record weighs: an item waits, while a folder blocks and makes
    // the whole fold count as failed. Folding wire 3 alone further down therefore does not fail.
    EXPECT_EQ(outcome.recordsWaiting, (std::vector<VaultFoldMarker>{{vault, wire(3), 1, VaultRecordKind::item}}));
    EXPECT_EQ(outcome.blockingMarkers, (std::vector<VaultFoldMarker>{{vault, wire(4), 1, VaultRecordKind::folder}}));
    EXPECT_TRUE(outcome.failed());
    // The callback hears of wires 2, 3 and 4, the ones that did not open, whether they were
    // dropped or kept.
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(store->record(wire(1), vault).current->revision, 2);
    EXPECT_EQ(store->record(wire(2), vault).current->revision, 1);
    EXPECT_FALSE(store->record(wire(2), vault).arriving);
    EXPECT_TRUE(store->record(wire(3), vault).arriving);

    // Folding a retained record again keeps its one marker.
    apply->fold(vault, {{wire(3), {VaultRecordKind::item, "c"}}}, open);
    std::vector<std::string> marked;
    for (const auto& marker : folds->markers(vault)) {
        marked.push_back(marker.wireID);
    }
    // Promotion cleared the marker wire 1 started with, and the dropped wire 2 never left one.
    EXPECT_EQ(marked, (std::vector<std::string>{wire(3), wire(4)}));
    EXPECT_FALSE(apply->fold(vault, {{wire(3), {VaultRecordKind::item, "c"}}}, open).failed());
    EXPECT_EQ(apply->fold(vault, {}, open), VaultFoldOutcome());
}

// A current copy that reads as damaged serves nothing: the arriving revision takes its
// place whether it opens (promoted over it) or not (kept with its marker), never dropped
// for it, and the outcome says which was kept. A whole current copy still serves.
TEST_F(VaultSyncApplyTest, AFoldOverADamagedCopyTakesTheArrivingRevision) {
    // Wires 1 and 2 get a damaged current copy. Wire 3 is the control: its current copy stays
    // whole, so its unreadable arrival is dropped as usual.
    for (int n : {1, 2, 3}) {
        store->storeCurrent(sealed(n, 1), vault);
        store->storeArriving(sealed(n, 2), vault);
    }
    for (int n : {1, 2}) {
        std::string text = vaultstoretest::readText(store->vaultDirectory(vault) / (wire(n) + ".current"));
        // A single flipped bit near the end of the file is enough for the current copy to read as
        // damaged.
        text[text.size() - 30] ^= 0x04;
        vaultstoretest::writeText(store->vaultDirectory(vault) / (wire(n) + ".current"), text);
    }
    const auto open = [&](const VaultSealedRecord& record, const VaultRecordSubject&) {
        if (record.wireID != wire(1)) {
            throw std::runtime_error("does not open");
        }
    };
    std::vector<VaultFoldMarker> told;
    const auto outcome = apply->fold(vault,
                                     {{wire(1), {VaultRecordKind::item, "a"}},
                                      {wire(2), {VaultRecordKind::item, "b"}},
                                      {wire(3), {VaultRecordKind::item, "c"}}},
                                     open, [&](const VaultFoldMarker& marker) { told.push_back(marker); });
    const VaultFoldMarker first{vault, wire(1), 2, VaultRecordKind::item};
    const VaultFoldMarker second{vault, wire(2), 2, VaultRecordKind::item};
    EXPECT_EQ(outcome.promoted, std::vector<std::string>{wire(1)});
    EXPECT_EQ(outcome.retainedUnopenable, std::vector<std::string>{wire(2)});
    EXPECT_EQ(outcome.recordsWaiting, std::vector<VaultFoldMarker>{second});
    EXPECT_EQ(outcome.discarded, std::vector<std::string>{wire(3)});
    // The flag says whether the arriving revision opened: true for wire 1, which was promoted, and
    // false for wire 2, which was only kept. The markers carry revision 2, the arriving one, not
    // that of the damaged copy.
    EXPECT_EQ(outcome.damagedCopiesReplaced,
              (std::vector<VaultDamagedCopy>{{first, true}, {second, false}}));
    EXPECT_EQ(told, (std::vector<VaultFoldMarker>{second, {vault, wire(3), 2, VaultRecordKind::item}}));

    EXPECT_EQ(store->record(wire(1), vault), (VaultStoredRecord{wire(1), sealed(1, 2), std::nullopt}));
    const auto kept = store->record(wire(2), vault);
    // The damage is reported in a field of its own and current stays empty, so a caller can tell a
    // damaged copy from one that was never there.
    EXPECT_FALSE(kept.current);
    EXPECT_TRUE(kept.currentDamage);
    EXPECT_EQ(kept.arriving, sealed(2, 2)) << "kept until a readable copy arrives";
    EXPECT_EQ(folds->markers(vault), std::vector<VaultFoldMarker>{second});
    EXPECT_EQ(store->record(wire(3), vault), (VaultStoredRecord{wire(3), sealed(3, 1), std::nullopt}));
}

TEST_F(VaultSyncApplyTest, APromotionStandsWhenItsOldMarkerCannotBeCleared) {
    store->storeArriving(sealed(1, 2), vault);
    folds->record({vault, wire(1), 2, VaultRecordKind::folder});
    // A second marker means that the vault still has one to keep after wire 1's is cleared, so the
    // clear has to write the file again and runs into the hook below.
    folds->record({vault, wire(9), 1, VaultRecordKind::item});
    // The hook answers false at the first step, so a file replacement fails before it has made
    // anything.
    platform::files::setReplaceFaultHook(
        [](platform::files::ReplaceStep step) { return step != platform::files::ReplaceStep::createTemporary; });
    const auto outcome = apply->fold(vault, {{wire(1), {VaultRecordKind::folder, "f"}}},
                                     [](const VaultSealedRecord&, const VaultRecordSubject&) {});
    // Taken off straight after the fold, before any check, because a hook left in place would make
    // later replacements fail too.
    platform::files::setReplaceFaultHook(nullptr);
    EXPECT_EQ(outcome.promoted, std::vector<std::string>{wire(1)});
    EXPECT_EQ(outcome.markerClearsFailed, std::vector<std::string>{wire(1)});
    EXPECT_TRUE(outcome.discarded.empty());
    // The stale marker is for a folder, the kind that blocks a fold, but its record has been
    // promoted. A clear that fails is listed and does not make the fold fail.
    EXPECT_FALSE(outcome.failed());
    EXPECT_EQ(store->record(wire(1), vault).current->revision, 2);
    EXPECT_FALSE(store->record(wire(1), vault).arriving);
}

TEST_F(VaultSyncApplyTest, SyncReceiptsAreDeniedRowsWithTheirOwnDigests) {
    const Date at = platform::Date(std::chrono::seconds(1'800'000'000));
    const std::string lower = vault.lowercased();
    const VaultFoldMarker item{vault, wire(7), 3, VaultRecordKind::item};
    const VaultFoldMarker folder{vault, wire(8), 4, VaultRecordKind::folder};
    const VaultHeadRefusalMarker bare(vault, std::string(64, 'a'), {}, 1, 0,
                                      VaultRefusalNotice::Reason::boundOne, "r");
    const VaultHeadRefusalMarker served(vault, std::string(64, 'a'), {"s1", "s2"}, 1, 0,
                                        VaultRefusalNotice::Reason::pagesIncomplete, "r");
    // Receipts, rows and digests are matched by index in the loop below, so a new case must go
    // into all three lists at the same place. The flag of discardReceipt says whether the copy was
    // kept: false gives a discarded revision, while true gives a failed fold for a folder and a
    // waiting record for an item.
    const std::vector<DurableReceipt> receipts = {
        VaultSyncApply::discardReceipt(item, false, at),
        VaultSyncApply::discardReceipt(folder, true, at),
        VaultSyncApply::discardReceipt(item, true, at),
        VaultSyncApply::substitutionReceipt(item, at),
        VaultSyncApply::headRefusalReceipt(bare, at),
        VaultSyncApply::headRefusalReceipt(served, at),
        VaultSyncApply::damagedCopyReceipt({item, true}, at),
        VaultSyncApply::damagedCopyReceipt({folder, false}, at),
    };
    const std::string unread = "a change relayed for this vault could not be read, so it was not applied";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"vault.sync.revision_discarded",
         "an arriving revision did not open and was discarded; the previous revision still serves"},
        {"vault.sync.fold_failed", unread},
        {"vault.sync.record_waiting", unread},
        {"vault.sync.revision_substituted",
         "a replacement copy of a record this computer could not read was relayed and retained"},
        {"vault.sync.head_refused",
         "an update relayed for this vault was refused whole and none of it was stored"},
        {"vault.sync.head_refused",
         "an update relayed for this vault was refused whole and none of it was stored"},
        {"vault.sync.damaged_copy_replaced",
         "this computer's copy of a record was damaged, so the relayed revision, which opened, "
         "took its place"},
        {"vault.sync.damaged_copy_replaced",
         "this computer's copy of a record was damaged, so the relayed revision was kept in its "
         "place until a readable copy arrives"},
    };
    // Each digest is taken over a label, the number of fields that follow, and then the fields,
    // starting with the vault id in lower case. A head refusal uses the last served digest, "s2"
    // here, or an empty field when there is none. The first and third are equal because the digest
    // names the revision and not what became of it.
    const std::vector<std::string> digests = {
        CanonicalDigest::hex({"quorvane.vault.discard.v1", "3", lower, wire(7), "3"}),
        CanonicalDigest::hex({"quorvane.vault.discard.v1", "3", lower, wire(8), "4"}),
        CanonicalDigest::hex({"quorvane.vault.discard.v1", "3", lower, wire(7), "3"}),
        CanonicalDigest::hex({"quorvane.vault.substitution.v1", "3", lower, wire(7), "3"}),
        CanonicalDigest::hex({"quorvane.vault.headrefusal.v1", "4", lower, std::string(64, 'a'), "", "boundOne"}),
        CanonicalDigest::hex(
            {"quorvane.vault.headrefusal.v1", "4", lower, std::string(64, 'a'), "s2", "pagesIncomplete"}),
        CanonicalDigest::hex({"quorvane.vault.damagedcopy.v1", "4", lower, wire(7), "3", "promoted"}),
        CanonicalDigest::hex({"quorvane.vault.damagedcopy.v1", "4", lower, wire(8), "4", "retained"}),
    };
    // Event and correlation ids go into one set, so eight receipts must give 16 different ids.
    // Even the two receipts with equal digests are separate events.
    std::set<platform::UUID> ids;
    for (std::size_t index = 0; index < receipts.size(); ++index) {
        const auto& receipt = receipts[index];
        EXPECT_EQ(receipt.operation, rows[index].first) << index;
        EXPECT_EQ(receipt.result, rows[index].second) << index;
        EXPECT_EQ(receipt.requestDigest, digests[index]) << index;
        EXPECT_EQ(receipt.decision, AuditDecision::denied);
        EXPECT_EQ(receipt.at, at);
        EXPECT_EQ(receipt.vaultID, vault);
        EXPECT_FALSE(receipt.projectID || receipt.bindingID || receipt.grantID || receipt.effect);
        ids.insert(receipt.eventID);
        ids.insert(receipt.correlationID);
    }
    EXPECT_EQ(ids.size(), receipts.size() * 2);
    EXPECT_EQ(receipts[0].recordWireID, wire(7));
    EXPECT_EQ(receipts[0].recordRevision, 3);
    // A refused head has no record, so the record field carries the head digest and the revision
    // stays empty.
    EXPECT_EQ(receipts[4].recordWireID, std::string(64, 'a'));
    EXPECT_FALSE(receipts[4].recordRevision);
    EXPECT_EQ(receipts[7].recordWireID, wire(8));
    EXPECT_EQ(receipts[7].recordRevision, 4);
}

}  // namespace vault_sync_apply_tests
}  // namespace quorvane
