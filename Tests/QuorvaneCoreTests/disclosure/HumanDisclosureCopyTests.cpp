#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/disclosure/DisclosureFixtures.hpp"

namespace quorvane {
namespace human_disclosure_copy_tests {

using disclosuretest::DisclosureWorld;
using disclosuretest::fixedTime;
using quorvane::testing::errorOf;
using Outcome = ClipboardLeaseOutcome;
using namespace std::chrono_literals;

const QuorvaneError unrecorded = QuorvaneError::storage("Could not append a durable receipt.");

// Each test starts from an empty process registry, so its counts are its own.
class HumanDisclosureCopyTest : public ::testing::Test {
  protected:
    void SetUp() override { ClipboardOwnership::shared().settleAll(); }
    void TearDown() override { ClipboardOwnership::shared().settleAll(); }
};

TEST_F(HumanDisclosureCopyTest, ACopyPlacesConcealedTextUnderALease) {
    DisclosureWorld world;
    world.clipboard->writeFromElsewhere("what the owner had copied");
    auto lease = world.service()->copy(world.itemID);

    EXPECT_EQ(world.clipboard->text(), DisclosureWorld::secret);
    EXPECT_EQ(world.clipboard->markers().count("org.nspasteboard.ConcealedType"), 1u);
    EXPECT_EQ(world.clipboard->markers().at("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(world.authenticator->requests().front().reason,
              "Copy to clipboard: Stripe live key \u2014 API Key");

    EXPECT_EQ(lease->itemID(), world.itemID);
    EXPECT_EQ(lease->itemLabel(), "Stripe live key");
    EXPECT_EQ(lease->copiedAt(), fixedTime());
    EXPECT_EQ(lease->expiresAt(), fixedTime(45));
    EXPECT_EQ(lease->state(), Outcome::pending);
    EXPECT_EQ(lease->remainingSeconds(), 45);
    EXPECT_EQ(ClipboardOwnership::shared().count(), 1u);

    const auto lines = world.receipts->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].result,
              "Copy to clipboard awaiting owner authentication for Stripe live key (API Key).");
    EXPECT_EQ(lines[1].decision, AuditDecision::humanCopied);
    EXPECT_EQ(lines[1].result,
              "Copied to the clipboard under a 45-second lease, marked so that clipboard managers "
              "that honour the mark do not keep it. The clipboard is cleared at expiry only if "
              "nothing else has written to it.");
    EXPECT_EQ(lines[1].correlationID, lines[0].correlationID);
    EXPECT_EQ(lines[1].operation, "vault.human.copy");
    EXPECT_EQ(lines[1].requestDigest, lines[0].requestDigest);
    EXPECT_EQ(world.audit->events().back().result, lines[1].result);

    // Without timers the lease waits past its end until someone settles it.
    world.clock->advance(50s);
    EXPECT_EQ(lease->state(), Outcome::pending);
    EXPECT_EQ(lease->settle(), Outcome::cleared);
    EXPECT_FALSE(world.clipboard->text());
    EXPECT_EQ(ClipboardOwnership::shared().count(), 0u);
}

TEST_F(HumanDisclosureCopyTest, AClipboardThatRefusesTheTextCopiesNothing) {
    DisclosureWorld world;
    world.clipboard->refusesText = true;
    EXPECT_EQ(errorOf([&] { world.service()->copy(world.itemID); }),
              QuorvaneError::storage("The value could not be placed on the clipboard."));
    EXPECT_EQ(world.decisions(), (std::vector{AuditDecision::pending, AuditDecision::humanDenied}));
    EXPECT_EQ(world.receipts->lines().back().result,
              "The value could not be placed on the clipboard; nothing was copied.");
    EXPECT_EQ(world.audit->events().size(), 2u);
    EXPECT_FALSE(world.clipboard->text());
    EXPECT_EQ(ClipboardOwnership::shared().count(), 0u);

    // Its recording may fail too; the clipboard's refusal is still what the owner hears.
    world.receipts->failWhen = [](const DurableReceipt& line) {
        return line.decision == AuditDecision::humanDenied;
    };
    EXPECT_EQ(errorOf([&] { world.service()->copy(world.itemID); }),
              QuorvaneError::storage("The value could not be placed on the clipboard."));
}

// A copy whose success line cannot be recorded does not stay on the clipboard, unless
// another application has replaced it meanwhile, which is then left alone.
TEST_F(HumanDisclosureCopyTest, AnUnrecordedCopyIsTakenBack) {
    struct Row {
        const char* name;
        bool replacedMeanwhile;
        const char* receipt;
    };
    const Row rows[] = {
        {"the clipboard unchanged", false,
         "The copy could not be recorded, so the clipboard was cleared immediately. Nothing was "
         "left on the clipboard by Quorvane."},
        {"another application wrote meanwhile", true,
         "The copy could not be recorded. Another application had already written to the "
         "clipboard, so Quorvane left it alone rather than destroying a value it does not own."},
    };
    for (const auto& row : rows) {
        DisclosureWorld world;
        world.receipts->failWhen = [&](const DurableReceipt& line) {
            if (line.decision != AuditDecision::humanCopied) {
                return false;
            }
            if (row.replacedMeanwhile) {
                world.clipboard->writeFromElsewhere("the owner's own text");
            }
            return true;
        };
        EXPECT_EQ(errorOf([&] { world.service()->copy(world.itemID); }), unrecorded) << row.name;
        EXPECT_EQ(world.decisions(),
                  (std::vector{AuditDecision::pending, AuditDecision::humanDenied}))
            << row.name;
        EXPECT_EQ(world.receipts->lines().back().result, row.receipt) << row.name;
        EXPECT_EQ(world.clipboard->text(), row.replacedMeanwhile
                                               ? std::optional<std::string>("the owner's own text")
                                               : std::nullopt)
            << row.name;
        EXPECT_EQ(ClipboardOwnership::shared().count(), 0u) << row.name;
    }
}

// The real timer and the system clock, with a lease short enough to wait for: the lease
// settles by itself although nobody holds it.
TEST_F(HumanDisclosureCopyTest, TheTimerSettlesTheLease) {
    DisclosureWorld world;
    auto parts = world.parts();
    parts.schedulesTimers = true;
    parts.leaseDuration = 0.05;
    parts.now = nullptr;
    HumanDisclosureService service(parts);
    std::weak_ptr<ClipboardLease> weak = service.copy(world.itemID);

    EXPECT_TRUE(disclosuretest::waitUntil([&] { return !world.clipboard->text(); }));
    // The timer's thread clears the clipboard, then gives up the lease's ownership of it: the
    // test can look in the moment between.
    EXPECT_TRUE(
        disclosuretest::waitUntil([] { return ClipboardOwnership::shared().count() == 0u; }));
    // Once it has settled, the timer lets the lease go.
    EXPECT_TRUE(disclosuretest::waitUntil([&] { return weak.expired(); }));
}

}  // namespace human_disclosure_copy_tests
}  // namespace quorvane
