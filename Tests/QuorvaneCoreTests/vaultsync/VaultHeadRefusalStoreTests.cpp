/*
 * Checks VaultHeadRefusalStore, which keeps one file of markers per vault, keyed by head digest,
 * and VaultHeadRefusalMarker, which does the normalising and the fingerprinting. The tests feed
 * markers through record(), then read them back with marker(), markers() and refusal(), and ask
 * hasRefused() whether a served copy is ruled out. Two kinds of marker share the file: holds,
 * which note staged pages, and refusals, which count attempts, bytes and served digests. Some
 * tests write the file directly to see how odd or invalid contents are decoded.
 */
#include "QuorvaneCore/vaultsync/VaultHeadRefusalStore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_head_refusal_store_tests {

namespace files = platform::files;
using Marker = VaultHeadRefusalMarker;
using Reason = VaultRefusalNotice::Reason;
using quorvane::testing::TemporaryDirectory;
using quorvane::testing::thrownBy;
using vaultstoretest::modeOf;
using vaultstoretest::readText;
using vaultstoretest::writeText;
using vaultsynctest::vaultNumber;

class VaultHeadRefusalStoreTest : public ::testing::Test {
  protected:
    TemporaryDirectory temp;
    BrokerContainer container{temp / "broker"};
    VaultHeadRefusalStore store{container};
    platform::UUID vault = vaultNumber(1);

    // Counters and digests start empty because record() fills them in; the served digest and the
    // byte count are passed to it separately.
    Marker refusal(std::string head, Reason reason = Reason::boundOne,
                   std::string text = "transfer carries 9 records, cap 8") {
        return Marker(vault, std::move(head), {}, 0, 0, reason, std::move(text));
    }
    // A hold differs from a refusal in its reason, pagesInProgress, and in the staged pages and
    // last-page time it carries.
    Marker hold(std::string head, std::vector<std::int64_t> pages = {0},
                std::optional<double> last = std::nullopt) {
        return Marker(vault, std::move(head), {}, 0, 0, Reason::pagesInProgress, "staging",
                      std::move(pages), last);
    }
    std::filesystem::path file() const { return VaultHeadRefusalStore::file(container, vault); }
};

TEST_F(VaultHeadRefusalStoreTest, NoFileMeansNoMarkers) {
    EXPECT_TRUE(store.markers(vault).empty());
    EXPECT_EQ(store.refusal(vault), std::nullopt);
    EXPECT_EQ(store.marker(vault, "h"), std::nullopt);
    EXPECT_FALSE(store.hasRefused(vault, "h", "s"));
    EXPECT_FALSE(VaultHeadRefusalStore::isHoldingARefusal(container, vault));
    EXPECT_EQ(store.root(), temp / "broker" / "headRefusals");
}

TEST_F(VaultHeadRefusalStoreTest, ServedDigestsAreListedOnceAndAtMostEight) {
    EXPECT_TRUE(store.record(refusal("h"), "s0", 10));
    // The result tells whether the digest was newly listed, not whether the call counted. The
    // repeat returns false, yet attempts rise to 2 and bytes to 20.
    EXPECT_FALSE(store.record(refusal("h"), "s0", 10));
    auto marker = *store.marker(vault, "h");
    EXPECT_EQ(marker.attempts, 2);
    EXPECT_EQ(marker.bytesFetched, 20);
    EXPECT_EQ(marker.servedDigests, std::vector<std::string>{"s0"});
    EXPECT_TRUE(store.hasRefused(vault, "h", "s0"));
    EXPECT_FALSE(store.hasRefused(vault, "h", "s1"));
    EXPECT_TRUE(VaultHeadRefusalStore::isHoldingARefusal(container, vault));

    for (int i = 1; i < 8; ++i) {
        EXPECT_TRUE(store.record(refusal("h"), "s" + std::to_string(i), 0));
    }
    // The list is full with s0 to s7, so s8 is counted but not stored. Attempts come to 2 + 7 + 1
    // = 10, while the list stays at 8.
    EXPECT_FALSE(store.record(refusal("h"), "s8", 0)) << "a ninth digest";
    marker = *store.marker(vault, "h");
    EXPECT_EQ(marker.attempts, 10);
    EXPECT_EQ(marker.servedDigests.size(), 8u);
    EXPECT_TRUE(store.hasRefused(vault, "h", "never seen")) << "out of attempts";

    EXPECT_EQ(modeOf(store.root()), 0700);
    EXPECT_EQ(modeOf(file()), 0600);
    const auto text = readText(file());
    EXPECT_NE(text.find("\"vaultID\":\"7A1B2C3D-4E5F-4A6B-8C7D-000000000001\""), std::string::npos);
    EXPECT_EQ(file().filename(), "7a1b2c3d-4e5f-4a6b-8c7d-000000000001.json");
}

TEST_F(VaultHeadRefusalStoreTest, NinthDistinctDigestCountsNinthAttempt) {
    for (int i = 0; i < 8; ++i) {
        store.record(refusal("h"), "s" + std::to_string(i), 0);
    }
    // With eight digests from eight calls, this one still raises attempts to 9. If a full list
    // stopped the count, a head served in ever new copies would not run out of attempts.
    EXPECT_FALSE(store.record(refusal("h"), "s8", 0));
    EXPECT_EQ(store.marker(vault, "h")->attempts, 9);
}

TEST_F(VaultHeadRefusalStoreTest, BytesBoundAnswersForEveryCopy) {
    // One byte below the maximum, an unseen digest is still allowed.
    store.record(refusal("h"), "s0", Marker::maximumBytesFetchedPerHead - 1);
    EXPECT_FALSE(store.hasRefused(vault, "h", "new"));
    store.record(refusal("h"), "s0", -50);
    auto marker = *store.marker(vault, "h");
    EXPECT_EQ(marker.bytesFetched, Marker::maximumBytesFetchedPerHead - 1) << "negative adds none";
    EXPECT_EQ(marker.attempts, 2);
    // This byte brings the total exactly to the maximum, so the bound is inclusive. From here the
    // answer no longer depends on which digest is asked about.
    store.record(refusal("h"), "s0", 1);
    EXPECT_TRUE(store.hasRefused(vault, "h", "new"));
    EXPECT_TRUE(store.hasRefused(vault, "h", ""));
}

TEST_F(VaultHeadRefusalStoreTest, CountersSaturate) {
    // A first record() starts from the counters in the marker it is given. Adding one attempt and
    // a maximal byte count would overflow both, which is undefined for signed integers, so both
    // must stop at the maximum.
    store.record(Marker(vault, "h", {}, std::numeric_limits<std::int64_t>::max(),
                        std::numeric_limits<std::int64_t>::max() - 1, Reason::boundOne, "r"),
                 "s", std::numeric_limits<std::int64_t>::max());
    const auto marker = *store.marker(vault, "h");
    EXPECT_EQ(marker.attempts, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(marker.bytesFetched, std::numeric_limits<std::int64_t>::max());
}

TEST_F(VaultHeadRefusalStoreTest, HoldsAndRefusals) {
    // A hold uses none of the head's allowance: the 99 bytes and the digest are dropped, and the
    // result is false. Its page indices are sorted, from 2, 0 to 0, 2.
    EXPECT_FALSE(store.record(hold("h", {2, 0}, 5.5), "s", 99));
    auto marker = *store.marker(vault, "h");
    EXPECT_TRUE(marker.isInProgress());
    EXPECT_EQ(marker.attempts, 0);
    EXPECT_EQ(marker.bytesFetched, 0);
    EXPECT_TRUE(marker.servedDigests.empty());
    EXPECT_EQ(marker.stagedPageIndices, (std::vector<std::int64_t>{0, 2}));

    // A later hold replaces the staged pages and does not merge them: 0 and 2 are gone and 3
    // remains.
    store.record(hold("h", {3}, 6.0), "s", 0);
    marker = *store.marker(vault, "h");
    EXPECT_EQ(marker.stagedPageIndices, std::vector<std::int64_t>{3});
    EXPECT_EQ(marker.lastPageCompletedAtUptime, 6.0);

    // A refusal takes the place of the hold and starts its own count, with one attempt, 7 bytes
    // and the digest "s".
    EXPECT_TRUE(store.record(refusal("h", Reason::boundTwo, "vault full"), "s", 7));
    marker = *store.marker(vault, "h");
    EXPECT_EQ(marker, Marker(vault, "h", {"s"}, 1, 7, Reason::boundTwo, "vault full"))
        << "staged pages and the last-page time go";

    const auto before = readText(file());
    EXPECT_FALSE(store.record(hold("h"), "t", 0));
    EXPECT_EQ(readText(file()), before) << "a hold never replaces a refusal";

    // A further refusal raises the count, but the first reason and its text stay.
    store.record(refusal("h", Reason::pagesIncomplete, "other"), "t", 0);
    marker = *store.marker(vault, "h");
    EXPECT_EQ(marker.refusalReason, Reason(Reason::boundTwo));
    EXPECT_EQ(marker.reason, "vault full");
    EXPECT_EQ(marker.attempts, 2);
}

TEST_F(VaultHeadRefusalStoreTest, LatestRefusalOverHolds) {
    struct Case {
        std::vector<Marker> stored;
        std::string expected;
    };
    // A refusal wins even when a hold was recorded after it. A hold is returned if there is
    // nothing else, and of two refusals the later one is given.
    const std::vector<Case> cases = {
        {{refusal("A"), hold("B")}, "A"},
        {{hold("B")}, "B"},
        {{refusal("A"), refusal("C")}, "C"},
    };
    for (const auto& c : cases) {
        // Markers from the previous case would otherwise stay in the shared file and change the
        // answer.
        store.clear(vault);
        for (const auto& marker : c.stored) {
            store.record(marker, "s", 0);
        }
        EXPECT_EQ(store.refusal(vault)->headDigest, c.expected);
    }
}

TEST_F(VaultHeadRefusalStoreTest, ResetClearAndPrune) {
    store.record(refusal("h"), "s0", 5);
    // Eight repeats on top of the first call make nine attempts with a single digest listed, so
    // the unseen digest below is refused by the attempt count alone.
    for (int i = 0; i < 8; ++i) {
        store.record(refusal("h"), "s0", 0);
    }
    EXPECT_TRUE(store.hasRefused(vault, "h", "new"));
    // The reset sets attempts to 0 but keeps the digests. Copies already refused stay refused,
    // while a new copy gets another chance.
    store.resetForOwnerRetry(vault, "h");
    EXPECT_TRUE(store.hasRefused(vault, "h", "s0"));
    EXPECT_FALSE(store.hasRefused(vault, "h", "new"));
    EXPECT_EQ(store.marker(vault, "h")->attempts, 0);

    store.record(refusal("g"), "s", 0);
    // Marker "h" is dropped because its head is not in the list. "other" has no marker, and naming
    // it creates none.
    store.pruneToRetainedHeads(vault, {"g", "other"});
    EXPECT_EQ(store.markers(vault).size(), 1u);
    // When the last marker goes, the file is removed and not left behind as an empty list.
    store.pruneToRetainedHeads(vault, {});
    EXPECT_FALSE(std::filesystem::exists(file()));

    store.record(refusal("g"), "s", 0);
    store.clear(vault, "g");
    EXPECT_FALSE(std::filesystem::exists(file()));
    store.clear(vault);  // no file: nothing to report
}

TEST_F(VaultHeadRefusalStoreTest, DecodingNormalisesAndABadMarkerEmptiesTheFile) {
    nlohmann::json stored = nlohmann::json::array();
    // The vault ID is in lower case and the attempts, bytes and last-page time are left out;
    // decoding accepts both and fills in 0 or no value.
    nlohmann::json one = {{"vaultID", vault.lowercased()},
                          {"headDigest", "h"},
                          {"refusalReason", "pagesInProgress"},
                          {"reason", "staging"},
                          {"stagedPageIndices", {5, 3, 5, 1}}};
    one["servedDigests"] = nlohmann::json::array();
    for (int i = 0; i < 10; ++i) {
        one["servedDigests"].push_back("s" + std::to_string(i));
    }
    stored.push_back(one);
    writeText(file(), stored.dump());
    auto markers = store.markers(vault);
    ASSERT_EQ(markers.size(), 1u);
    // Of ten stored digests the first eight are kept. The pages 5, 3, 5, 1 are sorted and lose
    // their duplicate.
    EXPECT_EQ(markers[0].servedDigests.size(), 8u);
    EXPECT_EQ(markers[0].servedDigests.front(), "s0");
    EXPECT_EQ(markers[0].stagedPageIndices, (std::vector<std::int64_t>{1, 3, 5}));
    EXPECT_EQ(markers[0].attempts, 0);
    EXPECT_EQ(markers[0].lastPageCompletedAtUptime, std::nullopt);

    std::vector<std::int64_t> many;
    for (std::int64_t i = 70; i > 0; --i) {
        many.push_back(i);
    }
    // Indices are sorted before the list is cut to 64, so 70 down to 1 becomes 1 to 64. Cutting
    // first would have kept 7 to 70.
    EXPECT_EQ(hold("h", many).stagedPageIndices.size(), 64u);
    EXPECT_EQ(hold("h", many).stagedPageIndices.back(), 64);

    auto bad = one;
    bad["headDigest"] = "g";
    // Reason names are case-sensitive, so this one is unknown. A single bad marker makes the whole
    // file read as empty, including the good one before it, and no error is thrown.
    bad["refusalReason"] = "BoundOne";
    stored.push_back(bad);
    writeText(file(), stored.dump());
    EXPECT_TRUE(store.markers(vault).empty());
    EXPECT_FALSE(VaultHeadRefusalStore::isHoldingARefusal(container, vault));
    // The next record() writes over the undecodable file, so its old markers do not come back.
    store.record(refusal("new"), "s", 0);
    ASSERT_EQ(store.markers(vault).size(), 1u);
    EXPECT_EQ(store.markers(vault)[0].headDigest, "new");

    const auto roundTrip = hold("h", {1}, 2.5);
    EXPECT_EQ(nlohmann::json(roundTrip).get<Marker>(), roundTrip);
    // A missing last-page time leaves its key out of the JSON instead of writing null.
    EXPECT_FALSE(nlohmann::json(hold("h")).contains("lastPageCompletedAtUptime"));
}

TEST_F(VaultHeadRefusalStoreTest, ARefusedTemporaryFileKeepsTheOldFile) {
    store.record(refusal("h"), "s0", 0);
    const auto before = readText(file());
    // The replacement fails while creating its temporary file, so the marker file must keep its
    // earlier text without the second attempt.
    files::setReplaceFaultHook(
        [](files::ReplaceStep step) { return step != files::ReplaceStep::createTemporary; });
    const auto error = thrownBy<VaultCipherStoreError>([&] { store.record(refusal("h"), "s1", 0); });
    files::setReplaceFaultHook(nullptr);
    EXPECT_EQ(error, VaultCipherStoreError::storage("Could not create a head-refusal marker."));
    EXPECT_EQ(readText(file()), before);
}

TEST(VaultServedDigestTest, FingerprintsPagesAndRecords) {
    using Pages = std::map<std::int64_t, std::vector<VaultSealedRecord>>;
    // The pinned value catches a change to the digest's format that a comparison between two
    // computed digests would miss.
    EXPECT_EQ(Marker::servedDigest(Pages{}),
              "4c78bd5ecafbd511eb42fc04c8aecf701e3b17871b939025b934ce1b2f753246");
    EXPECT_EQ(Marker::servedDigest(Pages{}),
              CanonicalDigest::hex({"quorvane.vault.servedpages.v1", "0"}));

    const VaultSealedRecord a{std::string(32, 'a'), 1, 1, {1, 2}};
    const VaultSealedRecord b{std::string(32, 'b'), 1, 1, {3}};
    const VaultSealedRecord b2{std::string(32, 'b'), 2, 1, {3}};
    const auto base = Marker::servedDigest(Pages{{0, {a, b}}, {1, {b2}}});
    EXPECT_EQ(Marker::servedDigest(Pages{{0, {b, a}}, {1, {b2}}}), base) << "order within a page";
    // A plain list of records counts as a single page with index 0, and its order does not matter
    // either.
    EXPECT_EQ(Marker::servedDigest(Pages{{0, {b, a}}}), Marker::servedDigest(std::vector<VaultSealedRecord>{a, b}));

    auto otherGeneration = a;
    otherGeneration.keyGeneration = 9;
    // The key generation is not part of the fingerprint, so 1 and 9 give the same digest.
    EXPECT_EQ(Marker::servedDigest(Pages{{0, {otherGeneration, b}}, {1, {b2}}}), base);
    auto otherRevision = a;
    otherRevision.revision = 5;
    auto otherBytes = a;
    otherBytes.sealed = {1, 3};
    // Three changes must show: record b moved to the other page, another revision, and one
    // different sealed byte. In the first, the records are the same and just the split differs.
    for (const auto& changed : {Pages{{0, {a}}, {1, {b, b2}}}, Pages{{0, {otherRevision, b}}, {1, {b2}}},
                                Pages{{0, {otherBytes, b}}, {1, {b2}}}}) {
        EXPECT_NE(Marker::servedDigest(changed), base);
    }
    // The parts, in order, are the tag, the number of pages, the page index, its number of records
    // and then, for the record, its wire ID, revision and the hash of its sealed bytes.
    EXPECT_EQ(Marker::servedDigest(Pages{{0, {a}}}),
              CanonicalDigest::hex({"quorvane.vault.servedpages.v1", "1", "0", "1", a.wireID, "1",
                                    platform::crypto::sha256Hex(a.sealed)}));
}

}  // namespace vault_head_refusal_store_tests
}  // namespace quorvane
