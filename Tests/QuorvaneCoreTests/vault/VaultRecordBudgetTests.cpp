/*
 * Pins the numbers, wording and behaviour of the vault budget: fixed limits, the refusal
 * exception, the check on a single push and the daily allowance per device. The push check looks
 * only at the counts it is handed, while the rate window keeps a running count per device and ages
 * it by the clock it was given. Both report a breach by throwing VaultBudgetRefusal, and the tests
 * compare the caught value as well as its text. A refused push must leave the recorded count as it
 * was, so the window tests read the count again afterwards.
 */
#include "QuorvaneCore/vault/VaultRecordBudget.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {
namespace vault_record_budget_tests {

using namespace std::chrono_literals;
using Case = VaultBudgetRefusal::Case;

// Written out in full rather than taken from VaultRecordBudget, so that a changed word in the
// library fails the comparison in EverySentence.
const std::string vaultFull =
    "Open this vault to fold in the changes waiting for it. Changes that have arrived and not "
    "been opened are stored twice, and folding them in is the one thing in this release that "
    "frees space. This vault is full \u2014 50,000 items, fields and attachments, or 2 GB. "
    "Nothing else frees space in this version. If a device has been adding records you did not "
    "make, revoke it in Settings \u203a Devices to stop it adding more. To keep working, export "
    "this vault and start a new one. Freeing space needs deletion sync, which is not in this "
    "release.";
// Same text as vaultFull, minus the sentence about revoking a device.
const std::string relayCausedVaultFull =
    "Open this vault to fold in the changes waiting for it. Changes that have arrived and not "
    "been opened are stored twice, and folding them in is the one thing in this release that "
    "frees space. This vault is full \u2014 50,000 items, fields and attachments, or 2 GB. "
    "Nothing else frees space in this version. To keep working, export this vault and start a "
    "new one. Freeing space needs deletion sync, which is not in this release.";
const std::string recordTooLarge =
    "A device sent a record larger than any Quorvane record can legally be, so it was not "
    "stored. Nothing already in this vault has changed.";

using quorvane::testing::thrownBy;

TEST(VaultRecordBudget, ConstantsAndShippedBudget) {
    EXPECT_EQ(VaultRecordBudget::maximumRecordsPerPush, 1'024);
    EXPECT_EQ(VaultRecordBudget::maximumPushBodyBytes, 16'777'216);
    EXPECT_EQ(VaultRecordBudget::maximumPagesPerHead, 64);
    EXPECT_EQ(VaultRecordBudget::pageSequenceStallSeconds, 900.0);
    EXPECT_EQ(VaultRecordBudget::maximumAddressableRecordsPerVault, 50'000);
    // Integer division rounded up: 50,000 records fill 520 pages of 96 and leave 80 over, so the
    // result is 521.
    EXPECT_EQ(VaultRecordBudget::maximumIndexPagesPerVault, (50'000 + 95) / 96);
    // The 50,000 addressable records plus the 521 index pages, so a change to either of those has
    // to be carried over here.
    EXPECT_EQ(VaultRecordBudget::maximumLiveRecordsPerVault, 50'521);
    // One more than a signed 32-bit integer can hold, so this limit and the sums compared with it
    // need a wider type.
    EXPECT_EQ(VaultRecordBudget::maximumSealedBytesPerVault, 2'147'483'648);
    EXPECT_EQ(VaultRecordBudget::maximumSealedRecordBytes, 10'551'296);
    EXPECT_EQ(VaultRecordBudget::maximumRecordsPerDevicePerWindow, 2'000);
    EXPECT_EQ(VaultRecordBudget::deviceWindow, 86'400.0);
    EXPECT_TRUE(VaultRecordBudget::vaultClassFitsTheRecordBound);

    // The fields are filled by position: live records, sealed bytes, bytes per sealed record,
    // records per transfer, body bytes per transfer. Swapped numbers would still compile.
    const VaultVaultBudget shipped{50'521, 2'147'483'648, 10'551'296, 1'024, 16'777'216};
    EXPECT_EQ(VaultVaultBudget::shipped, shipped);
    // Each copy differs from the shipped budget in one field, so a comparison that skipped a field
    // would fail for that copy.
    std::vector<VaultVaultBudget> changed(5, shipped);
    changed[0].maximumLiveRecords += 1;
    changed[1].maximumSealedBytes -= 1;
    changed[2].maximumSealedRecordBytes += 1;
    changed[3].maximumRecordsPerTransfer -= 1;
    changed[4].maximumTransferBodyBytes += 1;
    for (const auto& budget : changed) {
        EXPECT_NE(VaultVaultBudget::shipped, budget);
    }
}

TEST(VaultBudgetRefusal, EverySentence) {
    struct Row {
        VaultBudgetRefusal refusal;
        std::string message;
    };
    // Not every argument reaches the text: the 99 bytes of the first row and both vaultFull
    // numbers are absent from their sentences. Counts are printed without a thousands separator,
    // as in 1025.
    const std::vector<Row> rows = {
        {VaultBudgetRefusal::pushTooLarge(1'025, 99),
         "A device tried to send 1025 records in one push. Quorvane accepts at most 1024 records "
         "or 16 MB at a time, so nothing was folded in."},
        {VaultBudgetRefusal::vaultFull(50'521, 7), vaultFull},
        {VaultBudgetRefusal::recordTooLarge(10'551'297), recordTooLarge},
        {VaultBudgetRefusal::deviceWindowExhausted("Ana's phone", 2'000),
         "Ana's phone has added 2000 items in the last day, which is as many as one device may "
         "add. It can add more once the day has passed. Nothing has been lost."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.refusal.errorDescription(), row.message);
        // what() has to carry the same sentence, since code that catches std::exception sees
        // nothing else.
        EXPECT_STREQ(row.refusal.what(), row.message.c_str());
    }
    EXPECT_EQ(VaultRecordBudget::vaultFullMessage, vaultFull);
    EXPECT_EQ(VaultRecordBudget::relayCausedVaultFullMessage, relayCausedVaultFull);
    EXPECT_EQ(VaultRecordBudget::recordTooLargeMessage, recordTooLarge);
    EXPECT_EQ(VaultRecordBudget::pushTooLargeMessage(1'025, 1), rows[0].message);
    EXPECT_EQ(VaultRecordBudget::deviceRateMessage("Ana's phone", 2'000), rows[3].message);

    // The sentence for a full vault shows neither number, yet both refusals must differ because
    // equality looks at the stored values, not at the text.
    EXPECT_NE(VaultBudgetRefusal::vaultFull(1, 2), VaultBudgetRefusal::vaultFull(1, 3));
    EXPECT_NE(VaultBudgetRefusal::deviceWindowExhausted("a", 1),
              VaultBudgetRefusal::deviceWindowExhausted("b", 1));
    // Both hold a byte count of 5, so the case itself has to take part in the comparison.
    EXPECT_NE(VaultBudgetRefusal::pushTooLarge(0, 5), VaultBudgetRefusal::recordTooLarge(5));
}

// Both limits are inclusive: 1,024 records and 16,777,216 bytes still pass together, and one more
// of either is refused. An empty push passes too.
TEST(VaultPushBudget, AdmitsUpToBothLimits) {
    EXPECT_NO_THROW(VaultPushBudget::admit(1'024, 16'777'216));
    EXPECT_NO_THROW(VaultPushBudget::admit(0, 0));
    // Over by records alone, by bytes alone, and by both, so neither check can stand in for the
    // other.
    const std::vector<std::pair<std::int64_t, std::int64_t>> refused = {
        {1'025, 0}, {1, 16'777'217}, {1'025, 16'777'217}};
    for (const auto& [records, bytes] : refused) {
        // The init-captures are needed because C++17 does not let a lambda capture structured
        // bindings directly.
        auto refusal = thrownBy<VaultBudgetRefusal>(
            [&records = records, &bytes = bytes] { VaultPushBudget::admit(records, bytes); });
        EXPECT_EQ(refusal, VaultBudgetRefusal::pushTooLarge(records, bytes));
        EXPECT_EQ(refusal.records(), records);
        EXPECT_EQ(refusal.bytes(), bytes);
    }
}

// GoogleTest builds a new fixture for each test, so recorded counts never carry over from one test
// to the next.
class VaultDeviceRateWindowTest : public ::testing::Test {
  protected:
    // Must stay declared before window, because members are initialised in declaration order and
    // window is built from this pointer. Sharing it lets a test move time forward without
    // sleeping.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    VaultDeviceRateWindow window{clock};
};

TEST_F(VaultDeviceRateWindowTest, ADayHoldsTwoThousandRecordsPerDevice) {
    window.admit(2'000, "mac");
    EXPECT_EQ(window.recorded("mac"), 2'000);
    auto refusal = thrownBy<VaultBudgetRefusal>([&] { window.admit(1, "mac"); });
    EXPECT_EQ(refusal, VaultBudgetRefusal::deviceWindowExhausted("mac", 2'000));
    // rfind with position 0 can match only at the start, so this is a prefix check on the message.
    EXPECT_EQ(refusal.errorDescription().rfind("mac has added 2000 items", 0), 0u);
    EXPECT_EQ(window.recorded("mac"), 2'000);

    // Another device has its own allowance.
    window.admit(2'000, "phone");
    EXPECT_EQ(window.recorded("phone"), 2'000);
    EXPECT_EQ(window.recorded("tablet"), 0);
}

TEST_F(VaultDeviceRateWindowTest, APushIsAdmittedOrRefusedWhole) {
    // Leaves room for 10 more. The push of 11 would reach 2,001 and is refused outright instead of
    // being cut down to 10.
    window.admit(1'990, "mac");
    auto refusal = thrownBy<VaultBudgetRefusal>([&] { window.admit(11, "mac"); });
    // The message names what was already added, not what was attempted.
    EXPECT_EQ(refusal, VaultBudgetRefusal::deviceWindowExhausted("mac", 1'990));
    EXPECT_NE(refusal.errorDescription().find(" 1990 "), std::string::npos);
    EXPECT_EQ(window.recorded("mac"), 1'990);
    // A push of zero records is accepted and adds nothing: the total below is 1,990 + 0 + 10.
    window.admit(0, "mac");
    window.admit(10, "mac");
    EXPECT_EQ(window.recorded("mac"), 2'000);

    // Counts too large to add up are refused, not wrapped around.
    EXPECT_EQ(thrownBy<VaultBudgetRefusal>([&] { window.admit(INT64_MAX, "fresh"); }),
              VaultBudgetRefusal::deviceWindowExhausted("fresh", 0));
    EXPECT_EQ(window.recorded("fresh"), 0);
    // A negative count is a caller's mistake, not a budget refusal. Checking the sum alone would
    // not catch it, since 2,000 - 1 is under the limit and would hand allowance back.
    EXPECT_THROW(window.admit(-1, "mac"), std::invalid_argument);
    EXPECT_EQ(window.recorded("mac"), 2'000);
}

TEST_F(VaultDeviceRateWindowTest, AdmissionsExpireAfterExactlyOneDay) {
    // Two pushes at 0 s and 50,000 s show that each one expires by its own age, not with the
    // device's whole count at once.
    window.admit(1'500, "mac");
    clock->advance(50'000s);
    window.admit(500, "mac");

    clock->advance(36'399'900ms);  // the first push is 86,399.9 s old
    EXPECT_EQ(window.recorded("mac"), 2'000);
    EXPECT_EQ(thrownBy<VaultBudgetRefusal>([&] { window.admit(1, "mac"); }),
              VaultBudgetRefusal::deviceWindowExhausted("mac", 2'000));

    clock->advance(100ms);  // exactly 86,400 s: the first push falls out
    EXPECT_EQ(window.recorded("mac"), 500);
    // 500 + 1,501 is 2,001, one too many, whereas the 1,500 admitted below lands exactly on the
    // limit.
    EXPECT_EQ(thrownBy<VaultBudgetRefusal>([&] { window.admit(1'501, "mac"); }),
              VaultBudgetRefusal::deviceWindowExhausted("mac", 500));
    EXPECT_EQ(window.recorded("mac"), 500);
    window.admit(1'500, "mac");
    EXPECT_EQ(window.recorded("mac"), 2'000);

    // The 1,500 records are now exactly one day old and the remaining 500 older still, so nothing
    // counts any more.
    clock->advance(86'400s);
    EXPECT_EQ(window.recorded("mac"), 0);
    window.admit(2'000, "mac");
    EXPECT_EQ(window.recorded("mac"), 2'000);
}

// Eight threads make 300 pushes each, 2,400 in all, so 2,000 must succeed and 400 fail. If the
// check and the recording were separate steps, two threads could both see 1,999 and both be
// admitted. The clock stands still, so nothing expires meanwhile.
TEST_F(VaultDeviceRateWindowTest, ConcurrentAdmissionsNeverOvershoot) {
    std::atomic<int> admitted{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&] {
            for (int push = 0; push < 300; ++push) {
                try {
                    window.admit(1, "mac");
                    // Reached only when admit returned normally, so an attempt is counted on one
                    // side or the other.
                    ++admitted;
                } catch (const VaultBudgetRefusal&) {
                    ++refused;
                }
            }
        });
    }
    // The totals are final only after every thread has joined, and destroying a thread that is
    // still joinable would end the program.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(admitted.load(), 2'000);
    EXPECT_EQ(refused.load(), 400);
    EXPECT_EQ(window.recorded("mac"), 2'000);
}

}  // namespace vault_record_budget_tests
}  // namespace quorvane
