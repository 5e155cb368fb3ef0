/*
 * Settles clipboard leases against an in-memory clipboard and a hand-moved clock, so a 45-second
 * wait takes no real time. A copy hands the change count of its write to a lease and to a registry
 * row; settling clears the clipboard while that count still holds and otherwise leaves the newer
 * text alone. Tests that count rows in the shared registry empty it first, since it is one per
 * process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/disclosure/ClipboardLease.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/disclosure/DisclosureFixtures.hpp"

namespace quorvane {
namespace clipboard_lease_tests {

using disclosuretest::fixedTime;
using disclosuretest::MemoryPasteboard;
using Outcome = ClipboardLeaseOutcome;
using namespace std::chrono_literals;

// A value copied at fixedTime() onto a clipboard in memory under a 45-second lease, its
// row entered in the process registry as the copy verb enters it.
struct LeaseWorld {
    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(fixedTime());
    std::shared_ptr<MemoryPasteboard> clipboard = std::make_shared<MemoryPasteboard>();
    std::shared_ptr<SystemConcealedPasteboard> pasteboard =
        std::make_shared<SystemConcealedPasteboard>(clipboard);

    std::shared_ptr<ClipboardLease> copy(const std::string& value = "sk_live_1") {
        const auto count = pasteboard->writeConcealed(VaultSecret(platform::asBytes(value)));
        // The time source holds its own share of the clock, so moving world.clock moves the
        // lease's time too, and the lease may outlive the world.
        auto lease = std::make_shared<ClipboardLease>(
            disclosuretest::fixedID(1), "Stripe live key", pasteboard, count, clock->now(),
            ClipboardLease::defaultDuration, [clock = clock] { return clock->now(); });
        // Keyed by the lease's own ownership id, by which settling finds the row to take out.
        ClipboardOwnership::shared().add(lease->ownership(), pasteboard, count);
        return lease;
    }
};

TEST(ClipboardLeaseOutcomeTest, RawValues) {
    for (auto [outcome, text] :
         {std::pair{Outcome::pending, "pending"}, std::pair{Outcome::cleared, "cleared"},
          std::pair{Outcome::superseded, "superseded"}}) {
        EXPECT_EQ(rawValue(outcome), text);
        EXPECT_EQ(clipboardLeaseOutcomeFromRawValue(text), outcome);
        EXPECT_EQ(nlohmann::json(outcome), text);
        EXPECT_EQ(nlohmann::json(text).get<Outcome>(), outcome);
    }
    // Letter case matters in both directions of parsing: the function answers with no value, while
    // the JSON path throws.
    EXPECT_FALSE(clipboardLeaseOutcomeFromRawValue("Cleared"));
    EXPECT_THROW(nlohmann::json("Cleared").get<Outcome>(), DecodingError);
}

TEST(ClipboardLeaseTest, AnUntouchedClipboardIsClearedAtTheEnd) {
    LeaseWorld world;
    auto lease = world.copy();
    EXPECT_EQ(lease->expiresAt(), fixedTime(45));
    // Half a second rounds down to 0 while the lease is still pending, so a remaining time of 0
    // does not mean expired.
    world.clock->advance(44s + 500ms);
    EXPECT_EQ(lease->remainingSeconds(), 0) << "half a second left";
    EXPECT_EQ(lease->settle(), Outcome::pending) << "not yet";
    EXPECT_EQ(world.clipboard->text(), "sk_live_1");

    // The end itself counts as expired: exactly 45 seconds into a 45-second lease is enough to
    // clear.
    world.clock->setNow(fixedTime(45));
    EXPECT_EQ(lease->settle(), Outcome::cleared);
    EXPECT_FALSE(world.clipboard->text());
    EXPECT_EQ(lease->state(), Outcome::cleared);
    EXPECT_EQ(lease->remainingSeconds(), 0);

    // Settled once: later calls touch nothing, not even a value that came since.
    world.clipboard->writeFromElsewhere("sk_live_1");
    // The new text equals the lease's own, so a lease that went by the text alone would take it
    // for its copy.
    EXPECT_EQ(lease->clearNow(), Outcome::cleared);
    EXPECT_EQ(lease->settle(), Outcome::cleared);
    EXPECT_EQ(world.clipboard->text(), "sk_live_1");
}

TEST(ClipboardLeaseTest, AClipboardWrittenSinceIsLeftAlone) {
    LeaseWorld world;
    auto lease = world.copy();
    // The foreign write raises the change count past the one the lease was given.
    world.clipboard->writeFromElsewhere("the owner's own text");
    world.clock->advance(45s);
    EXPECT_EQ(lease->settle(), Outcome::superseded);
    EXPECT_EQ(world.clipboard->text(), "the owner's own text");

    // The same when the process itself copies again: the second value is not the
    // first lease's to clear.
    auto first = world.copy("first");
    auto second = world.copy("second");
    // Both copies were made with the clock at 45 seconds, so both leases end at 90.
    world.clock->advance(45s);
    EXPECT_EQ(first->settle(), Outcome::superseded);
    EXPECT_EQ(world.clipboard->text(), "second");
    EXPECT_EQ(second->settle(), Outcome::cleared);
    EXPECT_FALSE(world.clipboard->text());
}

TEST(ClipboardLeaseTest, ClearNowSettlesBeforeTheEnd) {
    LeaseWorld world;
    auto lease = world.copy();
    // 45 - 10.4 leaves 34.6 seconds, reported as 34.
    world.clock->advance(10s + 400ms);
    EXPECT_EQ(lease->remainingSeconds(), 34);
    EXPECT_EQ(lease->state(), Outcome::pending);
    EXPECT_EQ(lease->clearNow(), Outcome::cleared);
    EXPECT_FALSE(world.clipboard->text());
    EXPECT_EQ(lease->remainingSeconds(), 0);
}

TEST(ClipboardOwnershipTest, SettlingALeaseTakesItsRowOut) {
    LeaseWorld world;
    ClipboardOwnership::shared().settleAll();
    auto lease = world.copy();
    EXPECT_EQ(ClipboardOwnership::shared().count(), 1u);
    lease->clearNow();
    EXPECT_EQ(ClipboardOwnership::shared().count(), 0u);
}

TEST(ClipboardOwnershipTest, SettleAllClearsWhatIsStillOwnedAndEmptiesTheRegistry) {
    // A registry of its own keeps these counts apart from the rows in the shared one.
    ClipboardOwnership registry;
    auto untouched = std::make_shared<MemoryPasteboard>();
    auto replaced = std::make_shared<MemoryPasteboard>();
    auto untouchedBoard = std::make_shared<SystemConcealedPasteboard>(untouched);
    auto replacedBoard = std::make_shared<SystemConcealedPasteboard>(replaced);
    registry.add(UUID::random(), untouchedBoard,
                 untouchedBoard->writeConcealed(VaultSecret(platform::asBytes("one"))));
    registry.add(UUID::random(), replacedBoard,
                 replacedBoard->writeConcealed(VaultSecret(platform::asBytes("two"))));
    replaced->writeFromElsewhere("another application's text");
    EXPECT_EQ(registry.count(), 2u);

    // The answer counts clipboards cleared, not rows: two rows go, but only the untouched
    // clipboard still stands at its registered count.
    EXPECT_EQ(registry.settleAll(), 1u);
    EXPECT_EQ(registry.count(), 0u);
    EXPECT_FALSE(untouched->text());
    EXPECT_EQ(replaced->text(), "another application's text");
    EXPECT_EQ(registry.settleAll(), 0u);

    // A row entered again under its key replaces the earlier one.
    const UUID id = UUID::random();
    registry.add(id, untouchedBoard, 1);
    registry.add(id, untouchedBoard, untouchedBoard->changeCount());
    EXPECT_EQ(registry.count(), 1u);
    // Removing a key that has no row is no error and leaves the other row in place.
    registry.remove(UUID::random());
    EXPECT_EQ(registry.count(), 1u);
    registry.remove(id);
    EXPECT_EQ(registry.count(), 0u);
}

// At quit the registry settles every open lease's value; a lease settled later finds its
// row gone and its clipboard already cleared, and answers by the clipboard it sees.
TEST(ClipboardOwnershipTest, SettleAllReachesEveryOpenLease) {
    ClipboardOwnership::shared().settleAll();
    LeaseWorld one;
    LeaseWorld two;
    auto first = one.copy("first");
    auto second = two.copy("second");
    EXPECT_EQ(ClipboardOwnership::shared().settleAll(), 2u);
    EXPECT_FALSE(one.clipboard->text());
    EXPECT_FALSE(two.clipboard->text());
    EXPECT_EQ(first->state(), Outcome::pending) << "the registry changes no lease";
    // Clearing the clipboard raised its change count, so to the lease its copy has been replaced,
    // though no other text was written.
    EXPECT_EQ(first->clearNow(), Outcome::superseded);
}

}  // namespace clipboard_lease_tests
}  // namespace quorvane
