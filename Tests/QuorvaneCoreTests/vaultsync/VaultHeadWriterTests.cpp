/*
 * Exercises the writer that stamps, signs and returns new vault heads, and the digest over a
 * vault's live set. Both clocks and the signer are held by the fixture and shared with the writer,
 * so a test moves time or breaks signing between two writes and watches the effect. The writer
 * keeps a history for each vault, which drives both the spacing of heads and the rule that their
 * time never goes back. Uptime measures the spacing, and the wall clock supplies the date.
 */
#include "QuorvaneCore/vaultsync/VaultHead.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"

namespace quorvane {
namespace vault_head_writer_tests {

using Refusal = VaultHeadWriter::WriteRefusal;
using quorvane::testing::thrownBy;
using vaultstoretest::ManualMonotonicClock;
using vaultsynctest::signerFromSeed;
using vaultsynctest::vaultNumber;

// Stands still until set, in either direction, so a test can turn the date back while uptime goes
// on.
class ManualWallClock final : public WallClock {
  public:
    std::chrono::system_clock::time_point now() const override { return now_; }
    void set(std::int64_t seconds) {
        now_ = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    }

  private:
    std::chrono::system_clock::time_point now_{std::chrono::seconds(1'700'000'000)};
};

// Signs as told: the real key, or a failure.
class SwitchableSigner final : public VaultHeadSigning {
  public:
    const std::string& writerDeviceId() const override { return inner.writerDeviceId(); }
    platform::Bytes sign(platform::ByteView preimage) const override {
        if (failing) {
            throw std::runtime_error("the key library failed");
        }
        return inner.sign(preimage);
    }

    // Public so that a test can take its verifier and check signatures against the key really
    // used.
    VaultHeadSigSigner inner = signerFromSeed(7, "this-mac");
    bool failing = false;
};

class VaultHeadWriterTest : public ::testing::Test {
  protected:
    // These three must be declared before the writer, since members are initialised in order of
    // declaration and the writer is built from them.
    std::shared_ptr<SwitchableSigner> signer = std::make_shared<SwitchableSigner>();
    std::shared_ptr<ManualWallClock> wall = std::make_shared<ManualWallClock>();
    std::shared_ptr<ManualMonotonicClock> clock = std::make_shared<ManualMonotonicClock>(100);
    VaultHeadWriter writer{"account-a", signer, wall, clock};
    platform::UUID vault = vaultNumber(20);
    const VaultHeadDelta folded{1, 0, false};

    // Only the vault and the delta vary; the repeated sequence number and previous digest show
    // that the writer does not check them against its last head.
    SignedVaultHead write(const platform::UUID& id, VaultHeadDelta delta = {1, 0, false}) {
        return writer.write(id, 2, 5, "prev", "live", {}, delta);
    }
};

TEST_F(VaultHeadWriterTest, WritesASignedHeadOfTheCallersContent) {
    // The acknowledgements are deliberately out of order. The head keeps the caller's order,
    // although the digest in its preimage is taken over the sorted list.
    const std::vector<VaultHeadAck> acks = {{"b", 1, 1, "d", 9}, {"a", 1, 1, "d", 9}};
    const auto signedHead = writer.write(vault, 2, 5, "prev", "live", acks, {0, 0, true});
    const VaultHead expected{1, vault, 2, 5, "prev", "live", acks, 1'700'000'000, "this-mac"};
    EXPECT_EQ(signedHead.head, expected);
    EXPECT_TRUE(signer->inner.verifier().verify(signedHead.signature, expected.preimage("account-a")));
}

TEST_F(VaultHeadWriterTest, AnEmptyDeltaIsRefusedButANegativeCountIsNot) {
    const auto refusal = thrownBy<Refusal>([&] { write(vault, {0, 0, false}); });
    EXPECT_EQ(refusal, Refusal::emptyDelta());
    EXPECT_STREQ(refusal.what(),
                 "A vault head must record a fold, an acknowledgement batch or a generation change.");
    EXPECT_NO_THROW(write(vault, {0, -1, false}));
}

// The value in the refusal is the time since the vault's last head, not the time left to wait.
TEST_F(VaultHeadWriterTest, HeadsOfOneVaultAreSpacedBySecondOfUptime) {
    write(vault);
    clock->advance(0.5);
    EXPECT_EQ(thrownBy<Refusal>([&] { write(vault); }), Refusal::rateLimited(0.5));
    EXPECT_NO_THROW(write(vaultNumber(21))) << "vaults are independent";
    // The refused attempt at 0.5 s did not restart the interval: this write is 1.0 s after the
    // first one and passes.
    clock->advance(0.5);
    EXPECT_NO_THROW(write(vault)) << "exactly one second";
    // Uptime now reads earlier than the last write, at 101. The elapsed time would be -91 s; it is
    // reported as 0 and the write is refused.
    clock->set(10);
    EXPECT_EQ(thrownBy<Refusal>([&] { write(vault); }), Refusal::rateLimited(0));
}

TEST_F(VaultHeadWriterTest, WrittenAtNeverGoesBack) {
    const auto first = write(vault).head.writtenAt;
    // With the date an hour behind, the new time is the last one plus the uptime passed since: 10
    // s gives first + 10.
    wall->set(1'700'000'000 - 3600);
    clock->advance(10);
    EXPECT_EQ(write(vault).head.writtenAt, first + 10) << "wall clock set back an hour";
    wall->set(1'700'000'000 - 3600);
    // A part of a second is rounded up, so 2.3 s after first + 10 gives first + 13.
    clock->advance(2.3);
    EXPECT_EQ(write(vault).head.writtenAt, first + 13) << "frozen wall clock, 2.3 s";
    // Once the wall clock is ahead of that floor, its own time is used again.
    wall->set(1'800'000'000);
    clock->advance(1);
    EXPECT_EQ(write(vault).head.writtenAt, 1'800'000'000);
}

// A head counts as written only after it is signed. The attempt that fails at 5 s leaves no trace,
// or the next one, 0.5 s later, would be refused as too soon.
TEST_F(VaultHeadWriterTest, AFailedSignatureLeavesTheHistory) {
    write(vault);
    clock->advance(5);
    signer->failing = true;
    EXPECT_THROW(write(vault), std::runtime_error);
    signer->failing = false;
    clock->advance(0.5);
    EXPECT_NO_THROW(write(vault)) << "judged against the last successful write, 5.5 s ago";
    // The floor belongs to one vault, so a vault without a history simply gets the wall clock's
    // time.
    EXPECT_EQ(write(vaultNumber(22)).head.writtenAt, 1'700'000'000);
}

// The count follows the tag and the pairs are sorted before hashing, so the order of the input
// does not matter.
TEST(VaultLiveSetDigestTest, SortsPairsAndCountsThem) {
    using Pair = VaultHeadWriter::LivePair;
    EXPECT_EQ(VaultHeadWriter::liveSetDigest({}),
              "607c14aeabebc246eff7f325cf45ac5f2ade218c581bd10c6d70380627924844");
    EXPECT_EQ(VaultHeadWriter::liveSetDigest({}),
              CanonicalDigest::hex({"quorvane.vault.head.live.v1", "0"}));
    const std::string a(32, 'a');
    const std::string b(32, 'b');
    const std::vector<Pair> pairs = {{b, 1}, {a, 10}, {a, 2}};
    // Within one id the numbers are sorted by value: 2 comes before 10, where a sort of their text
    // would put "10" first.
    EXPECT_EQ(VaultHeadWriter::liveSetDigest(pairs),
              CanonicalDigest::hex({"quorvane.vault.head.live.v1", "3", a, "2", a, "10", b, "1"}));
    EXPECT_EQ(VaultHeadWriter::liveSetDigest({{a, 2}, {b, 1}, {a, 10}}),
              VaultHeadWriter::liveSetDigest(pairs));
    // Repeated pairs are kept, so the counts hashed here are 2 and 1.
    EXPECT_NE(VaultHeadWriter::liveSetDigest({{a, 2}, {a, 2}}),
              VaultHeadWriter::liveSetDigest({{a, 2}}))
        << "duplicates count";
}

}  // namespace vault_head_writer_tests
}  // namespace quorvane
