#include <gtest/gtest.h>

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/pages/activity/ActivityView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerPromptQueue.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"
#include "QuorvanePresentation/projections/WaitingPromptsProjection.hpp"
#include "Support/TemporaryDirectory.hpp"

// The Activity & Approvals sheet's waiting panel over the owner's queue of prompts itself:
// whatever holds or waits for a turn is listed from the moment it asks, in the words of its
// step, and the row of the one on screen has it brought to the front by whoever shows it.
namespace quorvane::pages {
namespace waiting_prompts_section_tests {

using namespace std::chrono_literals;
using approvaltest::offscreenApplication;
using platform::OwnerPromptQueue;
using platform::PromptKind;
using platform::PromptListing;
using Clock = std::chrono::steady_clock;

OwnerPromptQueue::Timing quick() {
    OwnerPromptQueue::Timing timing;
    timing.pause = 50ms;
    return timing;
}

// The window's way to the queue, here a queue of the test's own, as the service's keychain
// endpoint answers for the broker service's, with the processes the service would name
// beside the window.
class QueueReader final : public platform::OwnerPromptsReader {
  public:
    explicit QueueReader(OwnerPromptQueue& queue) : queue_(queue) {}
    std::optional<platform::WaitingList> next(
        const platform::WaitingList& seen, Clock::time_point deadline,
        const std::shared_ptr<platform::IPCCancellation>& cancellation) override {
        platform::WaitingList list;
        list.prompts = queue_.nextListing(
            seen.prompts, 0,
            [&] {
                return (cancellation && cancellation->cancelled()) || beside() != seen.beside;
            },
            deadline);
        list.beside = beside();
        return list;
    }
    bool bringForward(std::uint64_t id) override { return queue_.raise(id); }
    void name(std::vector<platform::StandingProcess> beside) {
        std::lock_guard guard(mutex_);
        beside_ = std::move(beside);
    }

  private:
    std::vector<platform::StandingProcess> beside() const {
        std::lock_guard guard(mutex_);
        return beside_;
    }

    OwnerPromptQueue& queue_;
    mutable std::mutex mutex_;
    std::vector<platform::StandingProcess> beside_;
};

// The turns asked for by the processes that show prompts, each on a thread of its own, and
// the turns they were asked to bring to the front.
class Askers {
  public:
    explicit Askers(OwnerPromptQueue& queue) : queue_(queue) {}
    ~Askers() {
        {
            std::lock_guard guard(mutex_);
            ending_ = true;
        }
        for (auto& thread : threads_) {
            thread.join();
        }
    }

    // Asks for a turn on behalf of connection `n`'s request, listed as `kind` about
    // `subject`; holds it once given until answer(n).
    void ask(int n, PromptKind kind, std::string subject) {
        PromptListing listing;
        listing.kind = kind;
        listing.subject = std::move(subject);
        listing.process = 4242;
        listing.raise = [this](std::uint64_t turn) {
            std::lock_guard guard(mutex_);
            raised_.push_back(turn);
        };
        threads_.emplace_back([this, n, listing = std::move(listing)]() mutable {
            auto turn = queue_.take(
                {&connections_[n], 1}, {},
                [this, n] {
                    std::lock_guard guard(mutex_);
                    return ending_ || answered_[n];
                },
                Clock::now() + 30s, {}, std::move(listing));
            if (!turn) {
                return;
            }
            {
                std::lock_guard guard(mutex_);
                turns_[n] = turn->prompt().number;
            }
            const auto deadline = Clock::now() + 30s;
            while (Clock::now() < deadline) {
                {
                    std::lock_guard guard(mutex_);
                    if (ending_ || answered_[n]) {
                        break;
                    }
                }
                std::this_thread::sleep_for(5ms);
            }
            turn->end(false);
        });
    }
    void answer(int n) {
        std::lock_guard guard(mutex_);
        answered_[n] = true;
    }
    std::uint64_t turnOf(int n) {
        std::lock_guard guard(mutex_);
        return turns_[n];
    }
    std::vector<std::uint64_t> raised() {
        std::lock_guard guard(mutex_);
        return raised_;
    }

  private:
    OwnerPromptQueue& queue_;
    int connections_[4] = {};
    std::mutex mutex_;
    bool ending_ = false;
    bool answered_[4] = {};
    std::uint64_t turns_[4] = {};
    std::vector<std::uint64_t> raised_;
    std::vector<std::thread> threads_;
};

struct Fixture {
    ::quorvane::testing::TemporaryDirectory directory;
    desktop::Background background{1};
    OwnerPromptQueue queue{quick()};
    std::shared_ptr<QueueReader> reader = std::make_shared<QueueReader>(queue);
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<ActivitySheet> sheet;

    Fixture() {
        offscreenApplication();
        WorkspaceServices services;
        services.background = &background;
        services.prompts = reader;
        model = std::make_unique<WorkspaceModel>(
            std::make_shared<MetadataStore>(directory / "metadata"), false, services);
        ActivitySheetSlots slots;
        slots.refresh = [](WorkspaceModel&) {};
        sheet = std::make_unique<ActivitySheet>(*model, [] {}, slots);
        sheet->resize(ActivitySheet::idealWidth, ActivitySheet::idealHeight);
        sheet->show();
    }
    ~Fixture() {
        sheet.reset();
        model.reset();
        background.waitForIdle();
    }

    QWidget* panel() const { return apptest::findId(sheet.get(), QStringLiteral("activity-waiting-section")); }
    // The rows the panel shows, as a screen reader names them, in order.
    std::vector<std::string> rows() const {
        std::vector<std::string> names;
        if (QWidget* shown = panel()) {
            for (QWidget* child : shown->findChildren<QWidget*>()) {
                if (child->objectName().startsWith(QStringLiteral("waiting-")) && child->isVisible()) {
                    names.push_back(child->accessibleName().toStdString());
                }
            }
        }
        return names;
    }
    std::vector<QAbstractButton*> showButtons() const {
        std::vector<QAbstractButton*> buttons;
        if (QWidget* shown = panel()) {
            for (auto* button : shown->findChildren<QAbstractButton*>(QStringLiteral("bring-forward"))) {
                buttons.push_back(button);
            }
        }
        return buttons;
    }
    // Whether the panel says what the prompts' rows are.
    bool explains() const {
        QWidget* shown = panel();
        if (shown == nullptr) {
            return false;
        }
        for (auto* label : shown->findChildren<QLabel*>()) {
            if (label->text().toStdString() == WaitingPromptsProjection::explanation) {
                return true;
            }
        }
        return false;
    }
    bool showsRows(const std::vector<std::string>& expected) const {
        return apptest::waitUntil([&] { return rows() == expected; }, 10s);
    }
};

// Three requests ask, one after another: each is listed as it asks, the one with the turn
// first; the passphrase step and the notice say what they wait for; what is answered goes.
TEST(WaitingPromptsSection, ListsWhatTheQueueHoldsAsItAsksInTheWordsOfEachStep) {
    Fixture fixture;
    Askers askers(fixture.queue);
    EXPECT_EQ(fixture.panel(), nullptr);

    askers.ask(0, PromptKind::approval, "github.rate_limit");
    const std::string onScreen = "Rate limit check, Waiting for your approval in its prompt.";
    ASSERT_TRUE(fixture.showsRows({onScreen})) << ::testing::PrintToString(fixture.rows());
    EXPECT_EQ(fixture.showButtons().size(), 1u);

    // Those in line come in the order they asked, each saying what opens and when. Each
    // asks once the one before is in line: two threads asking at once join in either order.
    const std::vector<std::string> three = {
        onScreen,
        "Rate limit check, Next in line: its passphrase prompt opens once the one on screen is "
        "answered.",
        "List repositories, Approved, but it did not go through: its notice opens once the "
        "prompt on screen is answered."};
    askers.ask(1, PromptKind::passphrase, "github.rate_limit");
    ASSERT_TRUE(fixture.showsRows({three[0], three[1]})) << ::testing::PrintToString(fixture.rows());
    askers.ask(2, PromptKind::notice, "github.list_repositories");
    ASSERT_TRUE(fixture.showsRows(three)) << ::testing::PrintToString(fixture.rows());
    // Only the one on screen can be brought forward.
    EXPECT_EQ(fixture.showButtons().size(), 1u);
    EXPECT_EQ(fixture.model->waitingPrompts().size(), 3u);

    askers.answer(0);
    ASSERT_TRUE(fixture.showsRows(
        {"Rate limit check, Approved: waiting for your passphrase in its prompt.", three[2]}))
        << ::testing::PrintToString(fixture.rows());
    askers.answer(1);
    ASSERT_TRUE(fixture.showsRows(
        {"List repositories, Approved, but it did not go through: its notice waits for you to "
         "read it."}))
        << ::testing::PrintToString(fixture.rows());
    askers.answer(2);
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.panel() == nullptr; }, 10s));
    EXPECT_TRUE(fixture.model->waitingPrompts().empty());
}

// The button asks the queue, which asks the process that shows the prompt of that turn to
// bring it forward; the prompt keeps its turn and nothing is answered.
TEST(WaitingPromptsSection, ShowPromptHasWhoeverShowsItBringItForwardAndAnswersNothing) {
    Fixture fixture;
    Askers askers(fixture.queue);
    askers.ask(0, PromptKind::approval, "github.rate_limit");
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.showButtons().size() == 1; }, 10s));
    QAbstractButton* show = fixture.showButtons().front();
    EXPECT_EQ(show->text().toStdString(), WaitingPromptsProjection::bringForwardButton);
    EXPECT_EQ(show->accessibleDescription().toStdString(),
              WaitingPromptsProjection::bringForwardHint);
    apptest::click(show);
    ASSERT_TRUE(apptest::waitUntil([&] { return !askers.raised().empty(); }, 10s));
    EXPECT_EQ(askers.raised(), std::vector<std::uint64_t>{askers.turnOf(0)});
    // Still on screen and still waiting.
    QApplication::processEvents();
    EXPECT_EQ(fixture.model->waitingPrompts().size(), 1u);
    EXPECT_TRUE(fixture.model->waitingPrompts().front().shown);
    // A prompt in line, or one gone, is brought forward by nobody.
    askers.ask(1, PromptKind::approval, "github.rate_limit");
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.model->waitingPrompts().size() == 2; }, 10s));
    EXPECT_FALSE(fixture.queue.raise(fixture.model->waitingPrompts()[1].id));
    EXPECT_EQ(askers.raised().size(), 1u);
    askers.answer(0);
    askers.answer(1);
}

// The processes the service names beside the window come first, one row for each group,
// also while no prompt waits, and go when the service names them no more.
TEST(WaitingPromptsSection, NamesTheProcessesThatHoldAPlaceBesideTheWindowAboveWhatWaits) {
    using Place = platform::StandingProcess::Place;
    Fixture fixture;
    Askers askers(fixture.queue);
    // Process ids above the most the kernel ever gives (4194304): the window reads what a
    // real process of this machine runs, and no process runs under these.
    const std::vector<platform::StandingProcess> beside = {
        {4194400, "holder", Place::window, "", false},
        {4194401, "holder", Place::window, "", false},
        {4194410, "quorvane", Place::client, "Road agent", true},
        {4194411, "holder", Place::client, "Road agent", false}};
    fixture.reader->name(beside);
    const std::vector<std::string> holds = WaitingPromptsProjection::holdLines(beside);
    ASSERT_EQ(holds.size(), 2u);
    ASSERT_TRUE(fixture.showsRows(holds)) << ::testing::PrintToString(fixture.rows());
    EXPECT_TRUE(fixture.showButtons().empty());
    EXPECT_FALSE(fixture.explains()) << "no prompt to say anything of";

    askers.ask(0, PromptKind::approval, "github.rate_limit");
    ASSERT_TRUE(fixture.showsRows(
        {holds[0], holds[1], "Rate limit check, Waiting for your approval in its prompt."}))
        << ::testing::PrintToString(fixture.rows());
    EXPECT_TRUE(fixture.explains());
    fixture.reader->name({});
    ASSERT_TRUE(
        fixture.showsRows({"Rate limit check, Waiting for your approval in its prompt."}))
        << ::testing::PrintToString(fixture.rows());
    askers.answer(0);
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.panel() == nullptr; }, 10s));
}

}  // namespace waiting_prompts_section_tests
}  // namespace quorvane::pages
