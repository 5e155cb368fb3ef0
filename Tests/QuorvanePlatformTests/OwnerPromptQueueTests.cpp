#include "QuorvanePlatform/OwnerPromptQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// The owner's one queue of prompts, as the broker service holds it for every process of the
// owner's user: one turn at a time, round the processes that wait, a pause between two, the
// next turn kept once for a request the owner just approved, a turn that another process
// waits behind lapsing, and each holder told how many wait.
namespace quorvane::platform {
namespace owner_prompt_queue_tests {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Asker = OwnerPromptQueue::Asker;
using Party = OwnerPromptQueue::Party;
using Reader = OwnerPromptQueue::Reader;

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
    Waiting(OwnerPromptQueue& queue, Asker asker, std::atomic<bool>* abandoned = nullptr,
            OwnerPromptQueue::Lapsed lapsed = {})
        : thread_([this, &queue, asker, abandoned, lapsed] {
              auto turn = queue.take(
                  asker, {}, [abandoned] { return abandoned != nullptr && abandoned->load(); },
                  Clock::now() + 30s, lapsed);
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
    // Set by the test once it ended the turn.
    bool ended = false;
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

int connectionA, connectionB, connectionC, connectionD;

TEST(OwnerPromptQueue, OneTurnAtATimeInArrivalOrderAPauseBetweenAndTheHolderToldWhoWaits) {
    OwnerPromptQueue queue(quick());
    Told told;
    auto first = queue.take({&connectionA, 1}, told.listener(), {}, Clock::now() + 1s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->prompt().follows, PromptTurn::Follows::nothing);
    EXPECT_EQ(first->prompt().waiting->count(), 0u);

    // The holder hears each arrival (told once it has heard of the one before: the holder is
    // told the count as it is when it is told, so two arrivals at once are told as one);
    // nobody else has a turn meanwhile.
    Waiting second(queue, {&connectionB, 1});
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 1; }));
    ASSERT_TRUE(eventually([&] { return told.all() == std::vector<std::size_t>{1}; }))
        << told.all().size();
    Waiting third(queue, {&connectionC, 1});
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 2; }));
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
    auto elsewhere = std::make_unique<Waiting>(queue, Asker{&connectionC, 1});
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 5; }));
    waiting.push_back(std::move(elsewhere));
    holder->end(false);
    // Every one that waited has its turn, one after another.
    for (std::size_t given = 0; given < waiting.size(); ++given) {
        Waiting* next = nullptr;
        ASSERT_TRUE(eventually([&] {
            for (auto& each : waiting) {
                if (each->done() && each->turn(0ms) && !each->ended) {
                    next = each.get();
                }
            }
            return next != nullptr;
        }));
        next->ended = true;
        next->turn()->end(false);
    }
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

// Arrival orders and who has the turn after each answer. Every case starts with a turn held
// and the requests it names waiting behind it, in the order given; then each turn, as it
// comes, is answered (approved or not) and any request that asks only then joins. Turns go
// round who asks, one each (the window, each enrolled client, and the callers nobody enrolled
// together), within each round its processes (all that ended as one), within a process in
// arrival order; a request the service recorded as approved keeps the next turn for its own
// next prompt, once.
TEST(OwnerPromptQueue, TurnsGoRoundWhoAsksThenTheirProcessesAndAnApprovalKeepsOneFollowUp) {
    // A request: who asks, and when it joins the line (0: before the first answer; n: once
    // the n-th turn was answered).
    struct Request {
        const char* name;
        Asker asker;
        int joinsAfter = 0;
    };
    // One answer: whose turn it must be, what its prompt follows, and whether the owner
    // approved (as the service records it).
    struct Answer {
        const char* turn;
        PromptTurn::Follows follows;
        bool approved = false;
    };
    struct Case {
        const char* what;
        Asker holder;
        std::vector<Request> requests;
        std::vector<Answer> answers;
    };
    using F = PromptTurn::Follows;
    constexpr std::int64_t A = 101, B = 102, C = 103;
    const std::vector<Case> cases = {
        {"one process: arrival order",
         {&connectionD, 1, C},
         {{"a1", {&connectionA, 1, A}}, {"a2", {&connectionA, 2, A}}, {"a3", {&connectionA, 3, A}}},
         {{"a1", F::anotherRequest}, {"a2", F::anotherRequest}, {"a3", F::anotherRequest}}},
        {"a process with many requests waiting lets another go second",
         {&connectionD, 1, C},
         {{"a1", {&connectionA, 1, A}},
          {"a2", {&connectionA, 2, A}},
          {"a3", {&connectionA, 3, A}},
          {"b1", {&connectionB, 1, B}}},
         {{"a1", F::anotherRequest},
          {"b1", F::anotherRequest},
          {"a2", F::anotherRequest},
          {"a3", F::anotherRequest}}},
        {"the connections of one process share its place",
         {&connectionD, 1, C},
         {{"a", {&connectionA, 1, A}}, {"a'", {&connectionB, 1, A}}, {"b", {&connectionC, 1, B}}},
         {{"a", F::anotherRequest}, {"b", F::anotherRequest}, {"a'", F::anotherRequest}}},
        {"the connections of processes that ended go round as one process",
         {&connectionD, 1, C},
         {{"a1", {&connectionA, 1}},
          {"a2", {&connectionA, 2}},
          {"b1", {&connectionB, 1}},
          {"c1", {&connectionC, 1, B}}},
         {{"a1", F::anotherRequest},
          {"c1", F::anotherRequest},
          {"a2", F::anotherRequest},
          {"b1", F::anotherRequest}}},
        {"the callers nobody enrolled go round as one: the window and a client go next",
         {&connectionD, 1, C},
         {{"u1", {&connectionA, 1, A}},
          {"u2", {&connectionB, 1, B}},
          {"u3", {&connectionB, 2, B}},
          {"window", {&connectionC, 1, 104, Party::window()}},
          {"client", {&connectionC, 2, 105, Party::enrolled("client-x")}}},
         {{"window", F::anotherRequest},
          {"u1", F::anotherRequest},
          {"client", F::anotherRequest},
          {"u2", F::anotherRequest},
          {"u3", F::anotherRequest}}},
        {"each enrolled client has a place of its own, and its processes go round in it",
         {&connectionD, 1, C, Party::enrolled("x")},
         {{"x1", {&connectionA, 1, A, Party::enrolled("x")}},
          {"x2", {&connectionA, 2, A, Party::enrolled("x")}},
          {"x'", {&connectionB, 1, B, Party::enrolled("x")}},
          {"y", {&connectionC, 1, 104, Party::enrolled("y")}}},
         {{"y", F::anotherRequest},
          {"x1", F::anotherRequest},
          {"x'", F::anotherRequest},
          {"x2", F::anotherRequest}}},
        {"a process that begins to wait later goes behind those that wait",
         {&connectionD, 1, C},
         {{"a1", {&connectionA, 1, A}},
          {"a2", {&connectionA, 2, A}},
          {"b1", {&connectionB, 1, B}},
          {"c1", {&connectionC, 1, 104}}},
         {{"a1", F::anotherRequest},
          {"b1", F::anotherRequest},
          {"c1", F::anotherRequest},
          {"a2", F::anotherRequest}}},
        {"the process whose turn ended waits behind another",
         {&connectionA, 1, A},
         {{"a2", {&connectionA, 2, A}}, {"b1", {&connectionB, 1, B}}},
         {{"b1", F::anotherRequest}, {"a2", F::anotherRequest}}},
        {"an approval keeps the next turn for its request's next prompt",
         {&connectionA, 7, A},
         {{"b1", {&connectionB, 1, B}}, {"a7 passphrase", {&connectionA, 7, A}, 1}},
         {{"a7 passphrase", F::itsApproval}, {"b1", F::anotherRequest}}},
        {"a kept turn keeps nothing, however it is answered",
         {&connectionA, 7, A},
         {{"b1", {&connectionB, 1, B}},
          {"a7 passphrase", {&connectionA, 7, A}, 1},
          {"a7 again", {&connectionA, 7, A}, 2}},
         {{"a7 passphrase", F::itsApproval, true},
          {"b1", F::anotherRequest},
          {"a7 again", F::anotherRequest}}},
        {"a request that was not approved keeps nothing",
         {&connectionA, 7, A},
         {{"b1", {&connectionB, 1, B}}, {"a7 again", {&connectionA, 7, A}, 1}},
         {{"b1", F::anotherRequest}, {"a7 again", F::anotherRequest}}},
        {"the same asker's prompts one after another follow nothing",
         {&connectionA, 0, A},
         {{"a again", {&connectionA, 0, A}}},
         {{"a again", F::nothing}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto timing = quick();
        timing.pause = 100ms;
        OwnerPromptQueue queue(timing);
        auto held = queue.take(c.holder, {}, {}, Clock::now() + 1s);
        ASSERT_TRUE(held);
        // The first prompt is approved when the case's first answer is a follow-up.
        const bool holderApproves = !c.answers.empty() && c.answers[0].follows == F::itsApproval;
        std::map<std::string, std::unique_ptr<Waiting>> waiting;
        std::size_t joined = 0;
        auto join = [&](int after) {
            for (const Request& request : c.requests) {
                if (request.joinsAfter == after) {
                    waiting[request.name] = std::make_unique<Waiting>(queue, request.asker);
                    ++joined;
                    ASSERT_TRUE(eventually([&] { return queue.waiting() == joined; }))
                        << request.name;
                }
            }
        };
        join(0);
        std::optional<OwnerPromptQueue::Turn>* current = &held;
        bool approve = holderApproves;
        for (std::size_t index = 0; index < c.answers.size(); ++index) {
            const Answer& expected = c.answers[index];
            (*current)->end(approve);
            --joined;
            join(static_cast<int>(index) + 1);
            // Nobody has joined the line meanwhile but those the case names: the one given
            // the turn left it.
            ++joined;
            std::string given;
            ASSERT_TRUE(eventually([&] {
                for (auto& [name, each] : waiting) {
                    if (each->done() && !each->ended) {
                        given = name;
                    }
                }
                return !given.empty();
            })) << "nobody had turn " << index + 1;
            EXPECT_EQ(given, expected.turn) << "turn " << index + 1;
            Waiting& holder = *waiting[given];
            holder.ended = true;
            ASSERT_TRUE(holder.turn()) << given;
            EXPECT_EQ(holder.turn()->prompt().follows, expected.follows) << given;
            if (expected.follows == F::itsApproval) {
                EXPECT_EQ(holder.turn()->prompt().requestCode, (*current)->prompt().requestCode);
            }
            current = &holder.turn();
            approve = expected.approved;
        }
        (*current)->end(false);
        for (auto& [name, each] : waiting) {
            EXPECT_TRUE(each->ended) << name << " never had its turn";
        }
    }
}

// A turn that a request of another process waits behind lapses once the contested time has
// passed: its holder hears it, the one waiting goes, and the lapsed request, asking again,
// goes on under its own code. While only its own process waits, a turn does not lapse.
TEST(OwnerPromptQueue, ATurnAnotherProcessWaitsBehindLapsesAndItsRequestAsksAgainUnderItsCode) {
    auto timing = quick();
    timing.contestedTurn = 500ms;
    OwnerPromptQueue queue(timing);
    std::atomic<int> lapses{0};
    const Asker request{&connectionA, 1, 101};
    auto held = queue.take(request, {}, {}, Clock::now() + 1s,
                           [&](std::uint64_t) { ++lapses; });
    ASSERT_TRUE(held);
    const std::string code = held->prompt().requestCode;
    // Its own process waiting behind it does not hurry it.
    Waiting own(queue, {&connectionB, 1, 101});
    std::this_thread::sleep_for(900ms);
    EXPECT_FALSE(own.done());
    EXPECT_EQ(lapses.load(), 0);

    const auto contested = Clock::now();
    Waiting other(queue, {&connectionC, 1, 102});
    ASSERT_TRUE(other.turn(5s)) << "the holder kept the turn";
    EXPECT_GE(other.givenAt() - contested, 480ms);
    EXPECT_TRUE(eventually([&] { return lapses.load() == 1; })) << "the holder was not told";
    // Ending it late changes nothing; the request asks again and keeps its code.
    held->end(true);
    Waiting again(queue, request);
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 2; }));
    other.turn()->end(false);
    own.ended = true;
    ASSERT_TRUE(own.turn());
    own.turn()->end(false);
    ASSERT_TRUE(again.turn());
    EXPECT_EQ(again.turn()->prompt().requestCode, code);
    EXPECT_EQ(again.turn()->prompt().follows, PromptTurn::Follows::anotherRequest);
}

// How long a turn holds once someone waits behind it depends on who waits: the window, an
// enrolled client or another process of the holder's own party takes it down after the
// contested time; while only callers nobody enrolled wait behind the window's prompt or an
// enrolled client's, it stays for the reading time, long enough to read a prompt through; but
// not the window's while two or more processes claim its place, since the one standing there
// may be one that shows nothing.
TEST(OwnerPromptQueue, ATurnStaysLongerWhileOnlyCallersNobodyEnrolledWaitUnlessTheWindowsPlaceIsContested) {
    struct Case {
        const char* what;
        Party holder;
        Party waiter;
        bool read;  // held for the reading time rather than the contested one
        // Two or more processes claim the window's place.
        bool contested = false;
    };
    const std::vector<Case> cases = {
        {"the window's prompt, a caller nobody enrolled waits", Party::window(), Party{}, true},
        {"the window's prompt, an enrolled client waits", Party::window(),
         Party::enrolled("x"), false},
        {"a client's prompt, a caller nobody enrolled waits", Party::enrolled("x"), Party{}, true},
        {"a client's prompt, another client waits", Party::enrolled("x"), Party::enrolled("y"),
         false},
        {"a client's prompt, the window waits", Party::enrolled("x"), Party::window(), false},
        {"an unenrolled caller's prompt, the window waits", Party{}, Party::window(), false},
        {"an unenrolled caller's prompt, another one waits", Party{}, Party{}, false},
        {"the window's prompt, another process claiming the window waits", Party::window(),
         Party::window(), false},
        {"the window's place contested, a caller nobody enrolled waits", Party::window(),
         Party{}, false, true},
        {"the window's place contested, an enrolled client waits", Party::window(),
         Party::enrolled("x"), false, true},
        {"the window's place contested, a client's prompt keeps its reading time",
         Party::enrolled("x"), Party{}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto timing = quick();
        timing.contestedTurn = 300ms;
        timing.readingTurn = 1500ms;
        OwnerPromptQueue queue(timing);
        queue.judgeWindowContested([contested = c.contested] { return contested; });
        auto held = queue.take({&connectionA, 1, 101, c.holder}, {}, {}, Clock::now() + 1s);
        ASSERT_TRUE(held);
        const auto asked = Clock::now();
        Waiting waiting(queue, {&connectionB, 1, 102, c.waiter});
        ASSERT_TRUE(waiting.turn(5s)) << "the holder kept the turn";
        const auto waited = waiting.givenAt() - asked;
        if (c.read) {
            EXPECT_GE(waited, 1450ms);
        } else {
            EXPECT_GE(waited, 280ms);
            EXPECT_LT(waited, 1200ms);
        }
        waiting.turn()->end(false);
    }
}

// A prompt says it is another request only when the owner answered the prompt before it: a
// turn that lapsed, or that its holder let go without an answer the queue's holder read,
// answered nothing.
TEST(OwnerPromptQueue, AnotherRequestIsSaidOnlyAfterAnAnswerTheOwnerGave) {
    enum class Ending { answered, unanswered, lapsed };
    struct Case {
        const char* what;
        Ending ending;
        PromptTurn::Follows follows;
    };
    using F = PromptTurn::Follows;
    for (const Case& c : {Case{"answered", Ending::answered, F::anotherRequest},
                          Case{"let go without an answer", Ending::unanswered, F::nothing},
                          Case{"lapsed while another waited", Ending::lapsed, F::nothing}}) {
        SCOPED_TRACE(c.what);
        auto timing = quick();
        timing.contestedTurn = 300ms;
        OwnerPromptQueue queue(timing);
        auto held = queue.take({&connectionA, 1, 101}, {}, {}, Clock::now() + 1s);
        ASSERT_TRUE(held);
        Waiting next(queue, {&connectionB, 1, 102});
        ASSERT_TRUE(eventually([&] { return queue.waiting() == 1; }));
        if (c.ending == Ending::answered) {
            held->end(false);
        } else if (c.ending == Ending::unanswered) {
            held->end();
        }
        ASSERT_TRUE(next.turn(5s));
        EXPECT_EQ(next.turn()->prompt().follows, c.follows);
        next.turn()->end(false);
    }
}

// What waits is listed to a reader as it may read it: the window every prompt the service
// asked for, any other process its own alone; a turn a process took for a prompt of its own
// is listed to that process only, since nothing is known to be on screen for it. Only what a
// reader may read is raised for it.
TEST(OwnerPromptQueue, AReaderReadsAndRaisesOnlyWhatItMay) {
    OwnerPromptQueue queue(quick());
    std::atomic<int> raised{0};
    const auto listing = [&](PromptKind kind, pid_t process) {
        PromptListing made;
        made.kind = kind;
        made.subject = kind == PromptKind::prompt ? "" : "github.rate_limit";
        made.process = process;
        made.raise = [&](std::uint64_t) { ++raised; };
        return made;
    };
    auto held = queue.take({&connectionA, 1, 201}, {}, {}, Clock::now() + 1s, {},
                           listing(PromptKind::approval, 201));
    ASSERT_TRUE(held);
    std::vector<std::unique_ptr<std::thread>> waiting;
    std::atomic<bool> leave = false;
    const auto inLine = [&](const void* connection, PromptKind kind, pid_t process) {
        waiting.push_back(std::make_unique<std::thread>([&, connection, kind, process] {
            auto turn = queue.take({connection, 1, process}, {}, [&] { return leave.load(); },
                                   Clock::now() + 30s, {}, listing(kind, process));
        }));
    };
    inLine(&connectionB, PromptKind::passphrase, 202);
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 1; }));
    inLine(&connectionC, PromptKind::prompt, 203);
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 2; }));

    using K = PromptKind;
    struct Case {
        const char* who;
        Reader reader;
        std::vector<PromptKind> listed;
    };
    const std::vector<Case> cases = {
        {"the window", {900, true}, {K::approval, K::passphrase}},
        {"the agent on screen", {201, false}, {K::approval}},
        {"the agent in line", {202, false}, {K::passphrase}},
        {"the process waiting for a turn of its own", {203, false}, {K::prompt}},
        {"the window, waiting for a turn of its own too", {203, true},
         {K::approval, K::passphrase, K::prompt}},
        {"a process that has ended", {0, false}, {}},
    };
    const std::uint64_t shownID = queue.listing(Reader{900, true}).front().id;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        std::vector<PromptKind> listed;
        for (const WaitingPrompt& prompt : queue.listing(c.reader)) {
            listed.push_back(prompt.kind);
            EXPECT_EQ(prompt.ofThisProcess, prompt.kind == K::prompt ||
                                                (c.reader.process == 201 && prompt.shown) ||
                                                (c.reader.process == 202 && !prompt.shown));
        }
        EXPECT_EQ(listed, c.listed);
        const bool readsHolder = !c.listed.empty() && c.listed.front() == K::approval;
        const int before = raised.load();
        EXPECT_EQ(queue.raise(shownID, c.reader), readsHolder);
        EXPECT_EQ(raised.load() - before, readsHolder ? 1 : 0);
    }
    leave = true;
    held->end(false);
    for (auto& each : waiting) {
        each->join();
    }
}

// A notice of an approved request that did not go through comes after the approval's turn
// has ended (its passphrase and the provider's reply between), so the queue would draw it a
// code of its own; it goes, and is listed, under the code its approval showed, in line and
// on screen, while a prompt that names no code is listed under the one it draws.
TEST(OwnerPromptQueue, ANoticeIsListedUnderItsApprovalsCodeInLineAndOnScreen) {
    OwnerPromptQueue queue(quick());
    const auto listing = [](PromptKind kind, std::string code) {
        PromptListing made;
        made.kind = kind;
        made.subject = "github.rate_limit";
        made.requestCode = std::move(code);
        made.process = 201;
        return made;
    };
    auto approval = queue.take({&connectionA, 1, 201}, {}, {}, Clock::now() + 1s, {},
                               listing(PromptKind::approval, ""));
    ASSERT_TRUE(approval);
    const std::string approved = approval->prompt().requestCode;
    ASSERT_FALSE(approved.empty());
    approval->end(true);
    auto passphrase = queue.take({&connectionA, 1, 201}, {}, {}, Clock::now() + 1s, {},
                                 listing(PromptKind::passphrase, ""));
    ASSERT_TRUE(passphrase);
    passphrase->end(false);

    // Another request holds the screen as the notice comes.
    auto other = queue.take({&connectionB, 1, 202}, {}, {}, Clock::now() + 1s, {},
                            listing(PromptKind::approval, ""));
    ASSERT_TRUE(other);
    const std::string drawn = other->prompt().requestCode;
    std::optional<OwnerPromptQueue::Turn> notice;
    std::thread asking([&] {
        notice = queue.take({&connectionA, 1, 201}, {}, {}, Clock::now() + 10s, {},
                            listing(PromptKind::notice, approved));
    });
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 1; }));
    const auto inLine = queue.listing(Reader{900, true});
    ASSERT_EQ(inLine.size(), 2u);
    EXPECT_EQ(inLine[0].requestCode, drawn) << "the prompt on screen, under the code it drew";
    EXPECT_EQ(inLine[1].requestCode, approved) << "the notice in line";
    other->end(false);
    asking.join();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->prompt().requestCode, approved);
    const auto onScreen = queue.listing(Reader{900, true});
    ASSERT_EQ(onScreen.size(), 1u);
    EXPECT_EQ(onScreen[0].kind, PromptKind::notice);
    EXPECT_EQ(onScreen[0].requestCode, approved);
    // What the window reads crosses with it, and a code in any other shape is none.
    const auto crossed = decodeWaitingPrompts(encodeWaitingPrompts(onScreen));
    ASSERT_TRUE(crossed);
    EXPECT_EQ(crossed->front().requestCode, approved);
    const std::vector<std::string> odds = {"fe9-9ae", "FE9 9AE", "FE9-9AE\u202e",
                                           std::string(17, 'A')};
    for (const std::string& odd : odds) {
        nlohmann::json entry = encodeWaitingPrompts(onScreen);
        entry[0]["code"] = odd;
        EXPECT_EQ(decodeWaitingPrompts(entry)->front().requestCode, "") << odd;
    }
    notice->end(false);
}

// When no more may wait, a newcomer takes the place of the oldest wait of the party that
// waits at least two more than the newcomer's, else of the process of its own party that
// does; otherwise it is refused. The callers nobody enrolled, in any number of processes,
// cannot keep the window's wait out.
TEST(OwnerPromptQueue, AWaitGivesWayOnlyToOneWhoWaitsLess) {
    const Party u{};
    const Party w = Party::window();
    const Party x = Party::enrolled("x");
    struct Case {
        const char* what;
        std::vector<std::pair<Party, std::int64_t>> waits;
        Party party;
        std::int64_t process;
        std::optional<std::size_t> giving;
    };
    const std::vector<Case> cases = {
        {"the window behind many processes nobody enrolled",
         {{u, 1}, {u, 2}, {u, 3}, {u, 4}}, w, 9, 0},
        {"an enrolled client behind them, one of theirs already", {{u, 1}, {x, 7}, {u, 2}, {u, 3}},
         x, 7, 0},
        {"a party one ahead only: refused", {{u, 1}, {u, 2}, {w, 9}, {x, 7}}, x, 7, std::nullopt},
        {"within the callers nobody enrolled, the process that waits most",
         {{u, 1}, {u, 2}, {u, 2}, {u, 2}}, u, 3, 1},
        {"a process that ended counts as one with every other that did",
         {{u, 0}, {u, 4}, {u, 0}, {u, 0}}, u, 5, 0},
        {"the process that waits most asks again: refused", {{u, 2}, {u, 2}, {u, 1}, {w, 9}}, u,
         2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OwnerPromptQueue::givingWay(c.waits, c.party, c.process), c.giving);
    }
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
    board.update(4, 2, 1);
    board.update(5, 9, 2);
    board.update(4, 2, 3);
    EXPECT_EQ(turn.waiting->count(), 2u);
    EXPECT_EQ(heard, std::vector<std::size_t>{2});
    turn.waiting.reset();
    board.update(4, 1, 4);

    // Told before the turn is added, as the queue's calls may be read before the prompt's
    // own: the count and the lapse wait for it, a few turns' worth.
    PromptTurn early = turn;
    early.number = 7;
    early.waiting = std::make_shared<PromptWaiting>(0);
    board.update(7, 2, 5);
    board.lapse(7);
    for (std::uint64_t other = 100; other < 100 + PromptWaitingBoard::mostEarly - 1; ++other) {
        board.update(other, 1, 10 + other);
    }
    auto lapse = std::make_shared<PromptLapse>();
    bool lapsed = false;
    lapse->onLapse([&] { lapsed = true; });
    board.add(early, lapse);
    EXPECT_EQ(early.waiting->count(), 2u);
    EXPECT_TRUE(lapsed);
    // What is told of more turns than are kept loses the oldest.
    for (std::uint64_t other = 200; other < 200 + PromptWaitingBoard::mostEarly + 1; ++other) {
        board.update(other, 3, 10 + other);
    }
    PromptTurn late = turn;
    late.number = 200;
    late.waiting = std::make_shared<PromptWaiting>(0);
    board.add(late);
    EXPECT_EQ(late.waiting->count(), 0u);
    late.number = 201;
    board.add(late);
    EXPECT_EQ(late.waiting->count(), 3u);
}

// The queue's counts reach the process on calls of their own, each read on a thread of its
// own, so they may be read in another order than they were sent: whatever the order they
// are read in, and whether the prompt's turn was added before, between or after them, the
// prompt keeps the count sent last, and whoever shows it hears no older count after it.
TEST(OwnerPromptQueue, AWaitingCountReadAfterANewerOneIsDropped) {
    struct Told {
        std::size_t waiting;
        std::uint64_t sent;
    };
    // `added`: how many of the counts are read before the turn is added.
    struct Case {
        const char* what;
        std::vector<Told> read;
        std::size_t added;
        std::size_t kept;
        std::vector<std::size_t> heard;
    };
    const std::vector<Case> cases = {
        {"in order, after the turn", {{1, 2}, {2, 3}}, 0, 2, {1, 2}},
        {"the newer read first, after the turn", {{2, 3}, {1, 2}}, 0, 2, {2}},
        {"both before the turn, the newer first", {{2, 3}, {1, 2}}, 2, 2, {2}},
        {"the newer before the turn, the older after it", {{2, 3}, {1, 2}}, 1, 2, {2}},
        {"the older before the turn, the newer after it", {{1, 2}, {2, 3}}, 1, 2, {1, 2}},
        {"three, the oldest last", {{3, 4}, {2, 3}, {1, 2}}, 1, 3, {3}},
        {"one told twice", {{2, 3}, {2, 3}, {1, 2}}, 0, 2, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PromptWaitingBoard board;
        PromptTurn turn;
        turn.number = 9;
        turn.requestCode = "AAA-AAA";
        // As the turn's prompt came with it.
        turn.waiting = std::make_shared<PromptWaiting>(0);
        std::vector<std::size_t> heard;
        turn.waiting->listen([&](std::size_t count) { heard.push_back(count); });
        for (std::size_t index = 0; index < c.read.size(); ++index) {
            if (index == c.added) {
                board.add(turn);
            }
            board.update(turn.number, c.read[index].waiting, c.read[index].sent);
        }
        if (c.added >= c.read.size()) {
            board.add(turn);
        }
        EXPECT_EQ(turn.waiting->count(), c.kept);
        EXPECT_EQ(heard, c.heard);
    }
}

// A count told early of a turn whose prompt never came, by a service that then ended: the
// service after it numbers its tellings anew and may give a prompt that turn's number, and
// the prompt hears each of its counts all the same.
TEST(OwnerPromptQueue, ANewSendersCountsAreHeardWhateverTheOneBeforeToldEarly) {
    PromptWaitingBoard board;
    board.update(9, 5, 40);
    board.newSender();
    PromptTurn turn;
    turn.number = 9;
    turn.requestCode = "AAA-AAA";
    turn.waiting = std::make_shared<PromptWaiting>(0);
    board.add(turn);
    EXPECT_EQ(turn.waiting->count(), 0u) << "the ended service's count was kept";
    board.update(9, 1, 2);
    EXPECT_EQ(turn.waiting->count(), 1u);
    board.update(9, 2, 3);
    EXPECT_EQ(turn.waiting->count(), 2u);
}

}  // namespace owner_prompt_queue_tests
}  // namespace quorvane::platform
