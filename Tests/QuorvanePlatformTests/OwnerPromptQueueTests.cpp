#include "QuorvanePlatform/OwnerPromptQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// The owner's one queue of prompts, as the broker service holds it for every process of the
// owner's user: one turn at a time, in arrival order, a pause between two, the next turn
// kept for a request the owner just approved, and each holder told how many wait.
namespace quorvane::platform {
namespace owner_prompt_queue_tests {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Asker = OwnerPromptQueue::Asker;

OwnerPromptQueue::Timing quick() {
    OwnerPromptQueue::Timing timing;
    timing.pause = 200ms;
    timing.followUpWindow = 5s;
    timing.recentWindow = 5s;
    timing.longestTurn = 60s;
    return timing;
}

bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (!holds()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The counts a holder was told, in order.
struct Told {
    std::mutex mutex;
    std::vector<std::size_t> counts;
    OwnerPromptQueue::WaitingChanged listener() {
        return [this](std::uint64_t, std::size_t waiting) {
            std::lock_guard guard(mutex);
            counts.push_back(waiting);
        };
    }
    std::vector<std::size_t> all() {
        std::lock_guard guard(mutex);
        return counts;
    }
};

// One asker waiting on a thread of its own, as a call of the service waits.
class Waiting {
  public:
    Waiting(OwnerPromptQueue& queue, Asker asker, std::atomic<bool>* abandoned = nullptr)
        : thread_([this, &queue, asker, abandoned] {
              auto turn = queue.take(
                  asker, {}, [abandoned] { return abandoned != nullptr && abandoned->load(); },
                  Clock::now() + 30s);
              {
                  std::lock_guard guard(mutex_);
                  givenAt_ = Clock::now();
                  turn_ = std::move(turn);
                  done_ = true;
              }
              changed_.notify_all();
          }) {}
    ~Waiting() { thread_.join(); }

    // The turn once given (none when refused), waiting for it up to `limit`.
    std::optional<OwnerPromptQueue::Turn>& turn(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return done_; });
        return turn_;
    }
    bool done() {
        std::lock_guard guard(mutex_);
        return done_;
    }
    Clock::time_point givenAt() {
        std::lock_guard guard(mutex_);
        return givenAt_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::optional<OwnerPromptQueue::Turn> turn_;
    Clock::time_point givenAt_;
    std::thread thread_;
};

int connectionA, connectionB, connectionC;

TEST(OwnerPromptQueue, OneTurnAtATimeInArrivalOrderAPauseBetweenAndTheHolderToldWhoWaits) {
    OwnerPromptQueue queue(quick());
    Told told;
    auto first = queue.take({&connectionA, 1}, told.listener(), {}, Clock::now() + 1s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->prompt().follows, PromptTurn::Follows::nothing);
    EXPECT_EQ(first->prompt().waiting->count(), 0u);

    Waiting second(queue, {&connectionB, 1});
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 1; }));
    Waiting third(queue, {&connectionC, 1});
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 2; }));
    // The holder hears each arrival; nobody else has a turn meanwhile.
    ASSERT_TRUE(eventually([&] { return told.all() == std::vector<std::size_t>{1, 2}; }))
        << told.all().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second.done());
    EXPECT_FALSE(third.done());

    const auto ended = Clock::now();
    first->end(false);
    auto& next = second.turn();
    ASSERT_TRUE(next);
    EXPECT_GE(second.givenAt() - ended, 180ms) << "the pause between two prompts";
    EXPECT_FALSE(third.done());
    // Right after another request's prompt: it says it is another request, with a code of
    // its own, and counts the one behind it.
    EXPECT_EQ(next->prompt().follows, PromptTurn::Follows::anotherRequest);
    EXPECT_NE(next->prompt().requestCode, first->prompt().requestCode);
    EXPECT_EQ(next->prompt().waiting->count(), 1u);
    EXPECT_GT(next->prompt().number, first->prompt().number);
    next->end(false);
    ASSERT_TRUE(third.turn());
    EXPECT_EQ(third.turn()->prompt().waiting->count(), 0u);
}

TEST(OwnerPromptQueue, ARequestJustApprovedHasTheNextTurnForItsOwnPromptUnderItsCode) {
    OwnerPromptQueue queue(quick());
    const Asker request{&connectionA, 7};
    auto approval = queue.take(request, {}, {}, Clock::now() + 1s);
    ASSERT_TRUE(approval);
    Waiting other(queue, {&connectionA, 8});
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 1; }));
    const std::string code = approval->prompt().requestCode;
    approval->end(true);

    // The passphrase that follows the approval comes first, ahead of the request that
    // waited, and names the same request.
    auto passphrase = queue.take(request, {}, {}, Clock::now() + 5s);
    ASSERT_TRUE(passphrase);
    EXPECT_FALSE(other.done());
    EXPECT_EQ(passphrase->prompt().requestCode, code);
    EXPECT_EQ(passphrase->prompt().follows, PromptTurn::Follows::itsApproval);
    EXPECT_EQ(passphrase->prompt().waiting->count(), 1u);
    passphrase->end(false);

    ASSERT_TRUE(other.turn());
    EXPECT_NE(other.turn()->prompt().requestCode, code);
    EXPECT_EQ(other.turn()->prompt().follows, PromptTurn::Follows::anotherRequest);
}

TEST(OwnerPromptQueue, AKeptTurnGoesOnceItsRequestEndsOrItsTimePasses) {
    for (const bool forgotten : {true, false}) {
        SCOPED_TRACE(forgotten ? "the request ended" : "its time passed");
        auto timing = quick();
        timing.followUpWindow = 600ms;
        OwnerPromptQueue queue(timing);
        const Asker request{&connectionA, 1};
        auto approval = queue.take(request, {}, {}, Clock::now() + 1s);
        ASSERT_TRUE(approval);
        Waiting other(queue, {&connectionB, 1});
        ASSERT_TRUE(eventually([&] { return queue.waiting() == 1; }));
        const auto approved = Clock::now();
        approval->end(true);
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(other.done()) << "kept for the request the owner approved";
        if (forgotten) {
            queue.forget(request);
        }
        ASSERT_TRUE(other.turn());
        if (!forgotten) {
            EXPECT_GE(other.givenAt() - approved, 550ms);
        }
    }
}

TEST(OwnerPromptQueue, AtMostFourOfOneConnectionWaitAndTheFifthIsRefusedAtOnce) {
    OwnerPromptQueue queue(quick());
    auto holder = queue.take({&connectionA, 1}, {}, {}, Clock::now() + 1s);
    ASSERT_TRUE(holder);
    std::vector<std::unique_ptr<Waiting>> waiting;
    for (std::uint64_t request = 1; request <= 4; ++request) {
        waiting.push_back(std::make_unique<Waiting>(queue, Asker{&connectionB, request}));
        ASSERT_TRUE(eventually([&] { return queue.waiting() == request; }));
    }
    const auto asked = Clock::now();
    EXPECT_FALSE(queue.take({&connectionB, 5}, {}, {}, Clock::now() + 5s));
    EXPECT_LT(Clock::now() - asked, 1s) << "refused at once";
    // Another connection still has room.
    Waiting elsewhere(queue, {&connectionC, 1});
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 5; }));
    holder->end(false);
    for (auto& each : waiting) {
        ASSERT_TRUE(each->turn());
        each->turn()->end(false);
    }
    ASSERT_TRUE(elsewhere.turn());
}

TEST(OwnerPromptQueue, AWaiterWhoseCallerGaveUpLeavesTheLineAndTheHolderHears) {
    OwnerPromptQueue queue(quick());
    Told told;
    auto holder = queue.take({&connectionA, 1}, told.listener(), {}, Clock::now() + 1s);
    ASSERT_TRUE(holder);
    std::atomic<bool> gaveUp = false;
    Waiting leaving(queue, {&connectionB, 1}, &gaveUp);
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 1; }));
    gaveUp = true;
    EXPECT_FALSE(leaving.turn()) << "no turn once its caller gave up";
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_TRUE(eventually([&] { return told.all() == std::vector<std::size_t>{1, 0}; }));
    // A deadline ends a wait too.
    EXPECT_FALSE(queue.take({&connectionB, 2}, {}, {}, Clock::now() + 100ms));
}

TEST(OwnerPromptQueue, ATurnNeverEndedLapsesAfterTheLongestAPromptMayWait) {
    auto timing = quick();
    timing.longestTurn = 400ms;
    OwnerPromptQueue queue(timing);
    auto stuck = queue.take({&connectionA, 1}, {}, {}, Clock::now() + 1s);
    ASSERT_TRUE(stuck);
    const auto taken = Clock::now();
    auto next = queue.take({&connectionB, 1}, {}, {}, Clock::now() + 5s);
    ASSERT_TRUE(next);
    EXPECT_GE(Clock::now() - taken, 400ms);
    // The lapsed turn ending late changes nothing of the one given since.
    stuck->end(true);
    Waiting after(queue, {&connectionC, 1});
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(after.done());
    next->end(false);
    ASSERT_TRUE(after.turn());
}

TEST(OwnerPromptQueue, ATurnCrossesToThePromptWithItsCodeAndCount) {
    PromptTurn turn;
    turn.number = 12;
    turn.requestCode = "KQ7-M4T";
    turn.follows = PromptTurn::Follows::itsApproval;
    turn.waiting = std::make_shared<PromptWaiting>(3);
    nlohmann::json value = nlohmann::json::object();
    encodePromptTurn(turn, value);
    const PromptTurn read = decodePromptTurn(value);
    EXPECT_EQ(read.number, 12u);
    EXPECT_EQ(read.requestCode, "KQ7-M4T");
    EXPECT_EQ(read.follows, PromptTurn::Follows::itsApproval);
    ASSERT_TRUE(read.waiting);
    EXPECT_EQ(read.waiting->count(), 3u);

    for (const char* text :
         {"null", "{}", R"({"turn":0,"code":"A"})", R"({"turn":"1","code":"A"})",
          R"({"turn":1})", R"({"turn":1,"code":"ABCDEFGHIJKLMNOPQRSTUVWXYZ"})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodePromptTurn(nlohmann::json::parse(text)).given());
    }

    const std::string code = OwnerPromptQueue::newRequestCode();
    ASSERT_EQ(code.size(), 7u);
    EXPECT_EQ(code[3], '-');
    EXPECT_EQ(code.find_first_of("0O1IL2Z5S8B"), std::string::npos) << code;
}

TEST(OwnerPromptQueue, AWaitingCountReachesItsPromptForAsLongAsThePromptKeepsIt) {
    PromptWaitingBoard board;
    PromptTurn turn;
    turn.number = 4;
    turn.requestCode = "AAA-AAA";
    turn.waiting = std::make_shared<PromptWaiting>(0);
    board.add(turn);
    std::vector<std::size_t> heard;
    turn.waiting->listen([&](std::size_t count) { heard.push_back(count); });
    board.update(4, 2);
    board.update(5, 9);
    board.update(4, 2);
    EXPECT_EQ(turn.waiting->count(), 2u);
    EXPECT_EQ(heard, std::vector<std::size_t>{2});
    turn.waiting.reset();
    board.update(4, 1);
}

}  // namespace owner_prompt_queue_tests
}  // namespace quorvane::platform
