/*
 * Checks the accumulator that totals the time since a vault's last successful head exchange and
 * turns it into a stage. A hand-moved clock starting at 1000 drives it: a sample adds the uptime
 * gained since the previous one to a total kept on disk, and a successful exchange sets that total
 * back to zero. The stage follows from the total and from whether a head refusal is held for the
 * vault. Expected State values list elapsed seconds, uptime of the last sample, unsent changes and
 * the offline flag. Other tests cover the file's text and modes, undecodable content, a refused
 * write and the system clocks.
 */
#include "QuorvaneCore/vaultsync/VaultHead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/vaultsync/VaultHeadRefusalStore.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_fence_tests {

namespace files = platform::files;
using Stage = VaultFenceAccumulator::Stage;
using State = VaultFenceAccumulator::State;
using quorvane::testing::TemporaryDirectory;
using quorvane::testing::thrownBy;
using vaultstoretest::ManualMonotonicClock;
using vaultstoretest::modeOf;
using vaultstoretest::readText;
using vaultstoretest::writeText;
using vaultsynctest::vaultNumber;

class VaultFenceAccumulatorTest : public ::testing::Test {
  protected:
    TemporaryDirectory temp;
    BrokerContainer container{temp / "broker"};
    std::shared_ptr<ManualMonotonicClock> clock = std::make_shared<ManualMonotonicClock>(1000);
    // Built from the container and the clock, so it must stay declared after both: members are
    // initialised in declaration order.
    VaultFenceAccumulator fence{container, clock};
    platform::UUID vault = vaultNumber(10);

    // Records through a separate store over the same container, so the fence can learn of the
    // refusal only from what is on disk.
    void holdARefusal() {
        VaultHeadRefusalStore(container)
            .record(VaultHeadRefusalMarker(vault, "h", {}, 0, 0,
                                           VaultRefusalNotice::Reason::boundOne, "r"),
                    "s", 0);
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fence.root())) {
            // The vault's lock file is the store's own, beside what it keeps.
            if (entry.path().extension() != ".lock") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
};

TEST_F(VaultFenceAccumulatorTest, NoFileIsAFreshFenceAndWritesNothing) {
    // Has to come before stage(), which takes a sample and so creates the file. A state read with
    // no file is stamped with the clock's present 1000 and leaves not even the container's
    // directory behind.
    EXPECT_EQ(fence.state(vault), (State{0, 1000, 0, false}));
    EXPECT_FALSE(std::filesystem::exists(temp / "broker"));
    EXPECT_EQ(fence.stage(vault), Stage(Stage::current));
    EXPECT_EQ(fence.file(vault).filename(), "7a1b2c3d-4e5f-4a6b-8c7d-000000000010.json");
    EXPECT_EQ(readText(fence.file(vault)),
              vaultsynctest::stateFileText(
                  "fence", vault,
                  "{\"lastSampleUptime\":1000.0,\"offlineByDesign\":false,"
                  "\"persistedElapsed\":0.0,\"unsentChanges\":0}"));
    EXPECT_EQ(modeOf(fence.root()), 0700);
    EXPECT_EQ(modeOf(fence.file(vault)), 0600);
}

TEST_F(VaultFenceAccumulatorTest, StagesByElapsedTimeAndHeldRefusal) {
    struct Case {
        double elapsed;
        bool refusalHeld;
        Stage expected;
    };
    // The rows sit on both sides of each limit: 21'599 is still current and 21'600 warns; 86'399
    // warns and 86'400 routes to the unsent changes. A held refusal replaces current and warning,
    // as at 0 and 30'000, but not the last stage, as at 86'400. The row with 0 stays last because
    // the loop after this one needs an elapsed time of zero.
    const std::vector<Case> cases = {
        {21'599, false, Stage::current},   {21'600, false, Stage::warning},
        {86'399, false, Stage::warning},   {86'400, false, Stage::routingToUnsentChanges},
        {86'400, true, Stage::routingToUnsentChanges},
        {30'000, true, Stage::heldByRefusedHead}, {0, true, Stage::heldByRefusedHead},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(temp / "broker");
        if (c.refusalHeld) {
            holdARefusal();
        }
        // Sets the starting point at the present uptime, since the clock runs on from case to
        // case. Without it the first sample would come after the advance and find nothing elapsed.
        fence.recordSuccessfulHeadExchange(vault);
        clock->advance(c.elapsed);
        EXPECT_EQ(fence.stage(vault), c.expected) << c.elapsed << " " << c.refusalHeld;
    }
    // The elapsed time is still 0 from the last case, so only the refusal file decides here. An
    // empty list and an undecodable file both count as no refusal held, and the change is seen
    // without a new fence.
    for (const std::string refusals : {"[]", "not json"}) {
        writeText(VaultHeadRefusalStore::file(container, vault), refusals);
        EXPECT_EQ(fence.stage(vault), Stage(Stage::current)) << refusals;
    }
    EXPECT_EQ(Stage::from("heldByRefusedHead"), Stage(Stage::heldByRefusedHead));
    EXPECT_EQ(Stage(Stage::routingToUnsentChanges).rawValue(), "routingToUnsentChanges");
    EXPECT_FALSE(Stage::from("Warning"));
}

TEST_F(VaultFenceAccumulatorTest, AClockThatWentBackAddsNothing) {
    // Fixes the baseline at 1000; without it the sample at 1500 would be the first and would read
    // 0 rather than 500.
    fence.sample(vault);
    clock->advance(500);
    EXPECT_EQ(fence.sample(vault).persistedElapsed, 500);
    clock->set(20);  // the machine restarted
    // Going from 1500 to 20 adds nothing and takes nothing away, but the baseline moves to 20. The
    // next sample at 50 therefore adds 30 and gives 530.
    EXPECT_EQ(fence.sample(vault), (State{500, 20, 0, false}));
    clock->set(50);
    EXPECT_EQ(fence.sample(vault).persistedElapsed, 530);
}

TEST_F(VaultFenceAccumulatorTest, ExchangeOfflineFlagAndUnsentChanges) {
    fence.queueUnsentChange(vault);
    fence.queueUnsentChange(vault);
    clock->advance(100);
    const auto third = fence.queueUnsentChange(vault);
    // Queueing a change samples as well: the first two happen at 1000, and the third at 1100
    // brings the elapsed time to 100.
    EXPECT_EQ(third, (State{100, 1100, 3, false}));
    fence.setOfflineByDesign(true, vault);
    clock->advance(40);
    EXPECT_EQ(fence.state(vault), (State{100, 1100, 3, true})) << "no sample";
    // The exchange clears the elapsed time and moves the baseline to 1140, but the three unsent
    // changes and the offline flag outlive it.
    EXPECT_EQ(fence.recordSuccessfulHeadExchange(vault), (State{0, 1140, 3, true}));
    EXPECT_EQ(fence.state(vault), (State{0, 1140, 3, true}));
}

TEST_F(VaultFenceAccumulatorTest, AnUndecodableFileIsSetAsideWhenReplaced) {
    // The second text is JSON but leaves out unsentChanges. None of its values are taken over,
    // neither the elapsed 5 nor the offline flag.
    for (const std::string bad :
         {"not json", "{\"lastSampleUptime\":1,\"offlineByDesign\":true,\"persistedElapsed\":5}"}) {
        std::filesystem::remove_all(temp / "broker");
        writeText(fence.file(vault), bad);
        EXPECT_EQ(fence.state(vault), (State{0, 1000, 0, false})) << bad;
        EXPECT_EQ(entries().size(), 1u) << "reading alone changes nothing";
        EXPECT_EQ(fence.sample(vault), (State{0, 1000, 0, false}));
        auto names = entries();
        ASSERT_EQ(names.size(), 2u);
        // Directory order is unspecified. Sorting puts the live file first, because its name is a
        // prefix of the name set aside.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names[0], fence.file(vault).filename().string());
        EXPECT_EQ(names[1].rfind(fence.file(vault).filename().string() + ".unreadable-", 0), 0u);
        EXPECT_EQ(readText(fence.root() / names[1]), bad);
    }
}

TEST_F(VaultFenceAccumulatorTest, ARefusedTemporaryFileKeepsTheOldFence) {
    fence.queueUnsentChange(vault);
    const auto before = readText(fence.file(vault));
    // Returning false makes that step fail, so the write stops before a temporary exists and the
    // old file is never touched.
    files::setReplaceFaultHook(
        [](files::ReplaceStep step) { return step != files::ReplaceStep::createTemporary; });
    const auto error = thrownBy<VaultCipherStoreError>([&] { fence.queueUnsentChange(vault); });
    // The hook belongs to the process, not to this fence, so it is removed before anything else
    // writes. thrownBy has caught the error by now, which is why this line is reached.
    files::setReplaceFaultHook(nullptr);
    EXPECT_EQ(error, VaultCipherStoreError::storage("Could not create the fence accumulator file."));
    EXPECT_EQ(readText(fence.file(vault)), before);
}

TEST(SystemClocksTest, UptimeDoesNotGoBack) {
    SystemMonotonicClock clock;
    const double first = clock.uptime();
    EXPECT_GT(first, 0);
    // Not strictly greater, because two readings close together may be equal.
    EXPECT_GE(clock.uptime(), first);
    const auto now = SystemWallClock().now();
    EXPECT_LE(std::chrono::abs(now - std::chrono::system_clock::now()), std::chrono::seconds(5));
}

}  // namespace vault_fence_tests
}  // namespace quorvane
