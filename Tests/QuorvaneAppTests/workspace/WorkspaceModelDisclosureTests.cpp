/*
 * Drives WorkspaceModel's disclosure verbs against a scripted service to check that one disclosure
 * runs at a time and that a copied secret's countdown ends properly. Each test builds a World,
 * which joins a metadata store, a two-argument background runner, a gated disclosure service and a
 * hand-stepped timer to one model. A verb called on the model reaches the service, which blocks
 * until its gate opens, and the test then waits for the answer to show in the model's state.
 * Countdown time moves only when a test advances the service's clock and then steps the timer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/RevealPresenter.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/workspace/ScriptedSecretVault.hpp"
#include "QuorvaneCore/disclosure/ClipboardLease.hpp"
#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"
#include "QuorvaneCore/disclosure/RevealHandle.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace workspace_model_disclosure_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using testing::MetadataDocumentBuilder;

using testing::fixedID;

// Fixed start for the metadata and the service's clock, so countdown results don't depend on when
// the tests run. It is 56 years of 365 days, or 20440 days, past the default Date.
const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

// A clipboard whose change count another application can move.
class CountingPasteboard final : public ConcealedPasteboard {
  public:
    std::int64_t changeCount() const override { return count; }
    // The secret is ignored; only the count moves. The value returned is the count after the
    // write, so a later difference means something else has changed the clipboard.
    std::int64_t writeConcealed(const VaultSecret&) override { return ++count; }
    std::int64_t clear() override { return ++count; }
    // Atomic because a test can bump it from its own thread while the disclosure side also uses
    // it.
    std::atomic<std::int64_t> count{0};
};

// Each verb waits until the test lets it answer; a reveal then fails as a refused owner
// authentication would, and a copy hands out a lease over the counting clipboard.
class HeldDisclosure final : public HumanDisclosure, public AttachmentDisclosure {
  public:
    std::shared_ptr<RevealHandle> reveal(const UUID&, const std::optional<UUID>&) override {
        wait();
        throw QuorvaneError::authenticationFailed();
    }
    std::shared_ptr<ClipboardLease> copy(const UUID& itemID, const std::optional<UUID>&) override {
        wait();
        // Nothing is written here: the pre-increment takes the count from 0 to 1 and gives the
        // lease the number a real write would have returned. The clock callback holds a bare
        // pointer to this object, so the lease must not ask the time after the object is gone.
        lease = std::make_shared<ClipboardLease>(itemID, "Token", pasteboard, ++pasteboard->count,
                                                 clock(), 45.0, [this] { return clock(); });
        return lease;
    }
    std::shared_ptr<AttachmentRevealHandle> revealAttachment(const UUID&,
                                                             const std::string&) override {
        wait();
        throw QuorvaneError::authenticationFailed();
    }

    void open() {
        // A promise can be fulfilled only once and a second set_value throws. The exchange lets
        // both a test and World's destructor call this.
        if (!opened_.exchange(true)) {
            gate.set_value();
        }
    }
    int calls() const { return calls_; }
    Date clock() const {
        std::lock_guard guard(mutex_);
        return at_;
    }
    void advance(std::chrono::seconds by) {
        std::lock_guard guard(mutex_);
        at_ += by;
    }

    std::shared_ptr<CountingPasteboard> pasteboard = std::make_shared<CountingPasteboard>();
    // Kept so a test can act on the same lease the model is watching. The mutex doesn't cover it,
    // so read it only once the model shows a lease.
    std::shared_ptr<ClipboardLease> lease;

  private:
    void wait() {
        // Counted before blocking, so a test can see that a call has arrived while it is still
        // held. Once the gate is open it stays open, and later calls pass straight through.
        ++calls_;
        opened.wait();
    }
    std::promise<void> gate;
    // Must stay declared after the promise, since members are initialised in declaration order and
    // this takes the promise's future.
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<int> calls_{0};
    std::atomic<bool> opened_{false};
    mutable std::mutex mutex_;
    Date at_ = now;
};

// The countdown's waits, stepped by the test.
struct SteppedTimer {
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waiting;

    WorkspaceModel::DisclosureTimer timer() {
        // The callback keeps a pointer to this timer, which therefore has to stay in place for as
        // long as the model may schedule waits.
        return [this](std::chrono::milliseconds delay, std::function<void()> then) {
            waiting.emplace_back(delay, std::move(then));
        };
    }
    // Runs the one wait queued and answers its delay.
    std::chrono::milliseconds step() {
        EXPECT_EQ(waiting.size(), 1u);
        // The entry is moved out and erased before it runs, because the callback may queue the
        // next wait into the same vector.
        auto [delay, then] = std::move(waiting.front());
        waiting.erase(waiting.begin());
        then();
        return delay;
    }
};

// Members are destroyed in reverse order, so the model goes before the timer, service, runner and
// store it was given, and the directory goes last.
struct World {
    testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    desktop::Background background{2};
    std::shared_ptr<HeldDisclosure> service = std::make_shared<HeldDisclosure>();
    SteppedTimer timer;
    std::unique_ptr<WorkspaceModel> model;

    World() {
        offscreenApplication();
        // The store is filled before the model is built on it.
        store->update([&](QuorvaneMetadata& stored) {
            stored = MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, "acct-4").build();
        });
        WorkspaceServices services;
        services.vault = std::make_shared<workspacetest::ScriptedSecretVault>();
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        // One object serves both interfaces, so its call count covers reveals, copies and
        // attachments together.
        model->setDisclosureService(service, service);
        model->setDisclosureTimer(timer.timer());
    }
    ~World() {
        // Opening the gate first frees a verb still held when a test stops early at a failed
        // assertion; otherwise waiting for idle would never finish. The wait then lets running
        // work end before the members go.
        service->open();
        model.reset();
        background.waitForIdle();
    }
};

TEST(WorkspaceModelDisclosure, ASecondDisclosureWhileOneIsInFlightIsIgnored) {
    World world;
    world.model->reveal(fixedID(4));
    // The slot is taken as soon as the verb is called, before the service has answered.
    EXPECT_EQ(world.model->disclosureInFlight(), fixedID(4));
    world.model->copyToClipboard(fixedID(8), "Other");
    world.model->reveal(fixedID(8), fixedID(9));
    world.model->revealAttachment(fixedID(8), "a");
    ASSERT_TRUE(serveUntil([&] { return world.service->calls() == 1; }));
    EXPECT_EQ(world.model->disclosureInFlight(), fixedID(4));
    EXPECT_EQ(world.model->errorMessage(), std::nullopt);
    EXPECT_EQ(world.model->clipboardLease(), std::nullopt);

    // The failure is reported and the window is free for the next disclosure.
    world.service->open();
    ASSERT_TRUE(serveUntil([&] { return !world.model->disclosureInFlight().has_value(); }));
    ASSERT_TRUE(world.model->errorMessage().has_value());
    EXPECT_FALSE(world.model->errorMessage()->empty());
    world.model->revealAttachment(fixedID(4), "a");
    ASSERT_TRUE(serveUntil([&] { return !world.model->disclosureInFlight().has_value(); }));
    // Two calls are the held reveal and this attachment. The three made in between were dropped,
    // not queued, or the count would be higher.
    EXPECT_EQ(world.service->calls(), 2);
}

TEST(WorkspaceModelDisclosure, ASupersededLeaseShowsZeroForALingerThenDisappears) {
    World world;
    world.service->open();
    world.model->copyToClipboard(fixedID(4), "GitHub token");
    ASSERT_TRUE(serveUntil([&] { return world.model->clipboardLease().has_value(); }));
    EXPECT_EQ(*world.model->clipboardLease(),
              (WorkspaceModel::ClipboardLeaseDisplay{fixedID(4), "GitHub token", 45,
                                                     ClipboardLeaseOutcome::pending}));

    world.service->advance(std::chrono::seconds(10));
    EXPECT_EQ(world.timer.step(), WorkspaceModel::leasePollInterval);
    // 45 seconds less the 10 that passed leaves 35. The disclosure still counts as in flight while
    // the countdown runs.
    EXPECT_EQ(world.model->clipboardLease()->remainingSeconds, 35);
    EXPECT_EQ(world.model->disclosureInFlight(), fixedID(4));

    // Another application writes; the lease sees it when it next looks.
    ++world.service->pasteboard->count;
    EXPECT_EQ(world.service->lease->clearNow(), ClipboardLeaseOutcome::superseded);
    EXPECT_EQ(world.timer.step(), WorkspaceModel::leasePollInterval);
    // Zero is shown although the clock still leaves 35 seconds, because the outcome ends the
    // countdown early.
    EXPECT_EQ(*world.model->clipboardLease(),
              (WorkspaceModel::ClipboardLeaseDisplay{fixedID(4), "GitHub token", 0,
                                                     ClipboardLeaseOutcome::superseded}));
    EXPECT_EQ(world.timer.step(), WorkspaceModel::leaseLinger);
    EXPECT_EQ(world.model->clipboardLease(), std::nullopt);
    ASSERT_TRUE(serveUntil([&] { return !world.model->disclosureInFlight().has_value(); }));
    // No further wait is queued once the lease has gone from view, so the countdown has really
    // stopped.
    EXPECT_TRUE(world.timer.waiting.empty());
}

TEST(WorkspaceModelDisclosure, ALeaseThatRunsOutLingersAtZero) {
    World world;
    world.service->open();
    world.model->copyToClipboard(fixedID(4), "GitHub token");
    ASSERT_TRUE(serveUntil([&] { return world.model->clipboardLease().has_value(); }));
    // The whole 45 seconds pass in one jump, so the first poll already finds nothing left. Unlike
    // the superseded case, no test code tells the lease to clear.
    world.service->advance(std::chrono::seconds(45));
    EXPECT_EQ(world.timer.step(), WorkspaceModel::leasePollInterval);
    EXPECT_EQ(world.model->clipboardLease()->remainingSeconds, 0);
    // The slot stays taken during the linger and is freed only after the display has gone.
    EXPECT_EQ(world.model->disclosureInFlight(), fixedID(4));
    EXPECT_EQ(world.timer.step(), WorkspaceModel::leaseLinger);
    EXPECT_EQ(world.model->clipboardLease(), std::nullopt);
    ASSERT_TRUE(serveUntil([&] { return !world.model->disclosureInFlight().has_value(); }));
}

}  // namespace workspace_model_disclosure_tests
}  // namespace quorvane
