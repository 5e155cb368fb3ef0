#include "QuorvanePlatform/WaitingPrompts.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvanePlatform/KeychainEndpoint.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/OwnerPromptQueue.hpp"
#include "QuorvanePlatform/RemoteKeychain.hpp"
#include "Support/FixedStanding.hpp"
#include "Support/TemporaryDirectory.hpp"

// What waits for the owner, as the owner's one queue of prompts lists it for the window:
// the prompt holding the turn and those in line, each as whoever gave its turn recorded it,
// followed as it changes, and brought to the front only by the process that shows it.
namespace quorvane::platform {
namespace waiting_prompts_tests {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

OwnerPromptQueue::Timing quick() {
    OwnerPromptQueue::Timing timing;
    timing.pause = 50ms;
    return timing;
}

// The turns the listed prompts were asked to bring forward.
struct Raised {
    std::mutex mutex;
    std::vector<std::uint64_t> turns;
    std::function<void(std::uint64_t)> raiser() {
        return [this](std::uint64_t turn) {
            std::lock_guard guard(mutex);
            turns.push_back(turn);
        };
    }
    std::vector<std::uint64_t> all() {
        std::lock_guard guard(mutex);
        return turns;
    }
};

PromptListing listed(PromptKind kind, std::string subject, pid_t process, Raised& raised) {
    PromptListing listing;
    listing.kind = kind;
    listing.subject = std::move(subject);
    listing.process = process;
    listing.raise = raised.raiser();
    return listing;
}

// A request waiting for its turn on a thread of its own, until it has it and is let go.
class InLine {
  public:
    InLine(OwnerPromptQueue& queue, const void* connection, PromptListing listing)
        : thread_([this, &queue, connection, listing = std::move(listing)]() mutable {
              auto turn = queue.take({connection, 1}, {}, [this] { return leave_.load(); },
                                     Clock::now() + 30s, {}, std::move(listing));
              given_ = turn.has_value();
              while (turn && !leave_) {
                  std::this_thread::sleep_for(5ms);
              }
          }) {}
    ~InLine() {
        leave_ = true;
        thread_.join();
    }
    bool given() const { return given_; }

  private:
    std::atomic<bool> leave_ = false;
    std::atomic<bool> given_ = false;
    std::thread thread_;
};

bool eventually(const std::function<bool()>& holds) {
    const auto deadline = Clock::now() + 10s;
    while (!holds()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

int connectionA, connectionB, connectionC;

// The holder first, then those in line in the order they came, each with what was recorded
// for it; the reader's own process is told apart; only the holder is brought forward, by
// its own raise, with its turn.
TEST(WaitingPrompts, TheQueueListsTheHolderThenTheLineAndRaisesOnlyTheHolder) {
    OwnerPromptQueue queue(quick());
    Raised holderRaised, lineRaised;
    EXPECT_TRUE(queue.listing().empty());
    auto held = queue.take({&connectionA, 1}, {}, {}, Clock::now() + 1s, {},
                           listed(PromptKind::approval, "github.rate_limit", 100, holderRaised));
    ASSERT_TRUE(held);
    InLine second(queue, &connectionB, listed(PromptKind::passphrase, "", 200, lineRaised));
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 1; }));
    InLine third(queue, &connectionC, listed(PromptKind::notice, "github.list_repositories", 100, lineRaised));
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 2; }));

    const auto list = queue.listing(100);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].kind, PromptKind::approval);
    EXPECT_EQ(list[0].subject, "github.rate_limit");
    EXPECT_TRUE(list[0].shown);
    EXPECT_EQ(list[0].turn, held->prompt().number);
    EXPECT_TRUE(list[0].ofThisProcess);
    EXPECT_EQ(list[1].kind, PromptKind::passphrase);
    EXPECT_FALSE(list[1].shown);
    EXPECT_EQ(list[1].turn, 0u);
    EXPECT_FALSE(list[1].ofThisProcess);
    EXPECT_EQ(list[2].kind, PromptKind::notice);
    EXPECT_TRUE(list[2].ofThisProcess);
    // No reader named: none is its own.
    for (const WaitingPrompt& prompt : queue.listing()) {
        EXPECT_FALSE(prompt.ofThisProcess);
    }

    EXPECT_FALSE(queue.raise(list[1].id)) << "a prompt in line is on no screen yet";
    EXPECT_FALSE(queue.raise(987654));
    EXPECT_TRUE(queue.raise(list[0].id));
    EXPECT_EQ(holderRaised.all(), std::vector<std::uint64_t>{held->prompt().number});
    EXPECT_TRUE(lineRaised.all().empty());
    // Raising answers nothing: the holder keeps its turn and the line its places.
    EXPECT_EQ(queue.listing(100), list);

    // The one that waited longest has the turn next, under the same id it waited with.
    held->end(false);
    ASSERT_TRUE(eventually([&] { return second.given(); }));
    const auto after = queue.listing(100);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].id, list[1].id);
    EXPECT_TRUE(after[0].shown);
    EXPECT_NE(after[0].turn, 0u);
    EXPECT_TRUE(queue.raise(after[0].id));
    EXPECT_EQ(lineRaised.all(), std::vector<std::uint64_t>{after[0].turn});
    EXPECT_EQ(after[1].id, list[2].id);
}

// A reader waits for a change rather than asking again and again: it has the list at once
// when it differs from what it saw, the moment a request asks otherwise, and what it saw
// when its wait ends with nothing changed.
TEST(WaitingPrompts, AReaderHearsOfEachChangeAsItHappens) {
    OwnerPromptQueue queue(quick());
    Raised raised;
    EXPECT_TRUE(queue.nextListing({}, 0, {}, Clock::now() + 100ms).empty());

    std::optional<std::vector<WaitingPrompt>> heard;
    Clock::time_point heardAt;
    std::thread reader([&] {
        heard = queue.nextListing({}, 0, {}, Clock::now() + 20s);
        heardAt = Clock::now();
    });
    std::this_thread::sleep_for(150ms);
    const auto asked = Clock::now();
    auto held = queue.take({&connectionA, 1}, {}, {}, Clock::now() + 1s, {},
                           listed(PromptKind::approval, "github.rate_limit", 1, raised));
    ASSERT_TRUE(held);
    reader.join();
    ASSERT_TRUE(heard);
    ASSERT_EQ(heard->size(), 1u);
    EXPECT_LT(heardAt - asked, 2s);

    const auto seen = *heard;
    const auto started = Clock::now();
    EXPECT_EQ(queue.nextListing(seen, 0, {}, Clock::now() + 200ms), seen);
    EXPECT_GE(Clock::now() - started, 180ms) << "it waited for a change that did not come";
    // A reader that gives up is answered at once with what is there.
    std::atomic<bool> gone = true;
    EXPECT_EQ(queue.nextListing(seen, 0, [&] { return gone.load(); }, Clock::now() + 20s), seen);
    held->end(false);
    EXPECT_TRUE(queue.nextListing(seen, 0, {}, Clock::now() + 5s).empty());
}

// The window's own prompts, which the service lists only as prompts of the window's
// process, take the words the window recorded for them while they are shown.
TEST(WaitingPrompts, ThisProcesssOwnPromptsTakeTheWordsItRecorded) {
    ShownPrompts shown;
    auto entry = shown.add(12, PromptKind::passphrase, "");
    WaitingPrompt own;
    own.id = 1;
    own.shown = true;
    own.turn = 12;
    own.ofThisProcess = true;
    WaitingPrompt another = own;
    another.id = 2;
    another.ofThisProcess = false;
    WaitingPrompt recorded = own;
    recorded.id = 3;
    recorded.kind = PromptKind::approval;
    recorded.subject = "github.rate_limit";
    const auto worded = withOwnWords({own, another, recorded}, shown);
    EXPECT_EQ(worded[0].kind, PromptKind::passphrase);
    // Another process's word is never taken, nor is what the service recorded replaced.
    EXPECT_EQ(worded[1].kind, PromptKind::prompt);
    EXPECT_EQ(worded[2].kind, PromptKind::approval);
    EXPECT_EQ(worded[2].subject, "github.rate_limit");
    entry.end();
    EXPECT_EQ(withOwnWords({own}, shown)[0].kind, PromptKind::prompt);
    EXPECT_FALSE(shown.find(12));
}

// Over the service's keychain endpoint, as the window reads it: a process that takes a turn
// for a prompt of its own is listed as a prompt of that process, never as whatever it might
// say it shows, and the window's request to bring it forward reaches that process, which
// raises the prompt it shows on that turn and no other.
TEST(WaitingPrompts, TheWindowReadsTheServicesQueueAndReachesTheProcessThatShowsIt) {
    quorvane::testing::TemporaryDirectory temp;
    auto service = std::make_shared<Keychain>(
        temp.path() / "keychain",
        std::make_shared<OwnerKeyring>(temp.path() / "keychain",
                                       std::make_shared<UnavailableOwnerPrompt>(),
                                       PasswordHashLimits::minimum()));
    auto directory = RuntimeDirectory::open(temp.path() / "run");
    KeychainEndpoint::Options options;
    options.prompts = std::make_shared<OwnerPromptQueue>(quick());
    const auto standing = std::make_shared<quorvane::testing::FixedStanding>();
    options.standing = standing;
    KeychainEndpoint endpoint(service, options);
    endpoint.listen(directory);
    const auto connect = [&] {
        return LocalIPCConnection::connect(directory, std::string(KeychainEndpoint::socketName),
                                           RemoteKeychain::limits(),
                                           std::make_shared<WorkerPool>(1, 4));
    };
    auto prompt = std::make_shared<ScriptedOwnerPrompt>();
    Keychain showing(connect, prompt);
    Keychain window(connect, prompt);

    Raised raised;
    ShownPrompts::ofThisProcess().setRaiser(raised.raiser());
    EXPECT_EQ(window.waitingPrompts({}, Clock::now() + 100ms, nullptr), WaitingList{});

    // The window waits for a change; the other process asks for its turn.
    std::optional<WaitingList> heard;
    std::thread reading([&] { heard = window.waitingPrompts({}, Clock::now() + 20s, nullptr); });
    auto turn = showing.takePromptTurn(Clock::now() + 5s, nullptr);
    ASSERT_TRUE(turn);
    reading.join();
    ASSERT_TRUE(heard);
    ASSERT_EQ(heard->prompts.size(), 1u);
    const WaitingPrompt listedThere = heard->prompts.front();
    EXPECT_EQ(listedThere.kind, PromptKind::prompt);
    EXPECT_TRUE(listedThere.subject.empty());
    EXPECT_TRUE(listedThere.shown);
    EXPECT_EQ(listedThere.turn, turn->prompt().number);
    // Both ends are this test's process.
    EXPECT_TRUE(listedThere.ofThisProcess);

    // Nothing of this process is shown on that turn yet: nothing is raised. The raise goes
    // to the process that shows it without waiting for it, so that process is given the
    // moment it takes to arrive.
    EXPECT_TRUE(window.bringPromptForward(listedThere.id));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(raised.all().empty());
    auto shown = ShownPrompts::ofThisProcess().add(turn->prompt().number, PromptKind::approval,
                                                   "github.rate_limit");
    EXPECT_TRUE(window.bringPromptForward(listedThere.id));
    ASSERT_TRUE(eventually([&] { return !raised.all().empty(); }));
    EXPECT_EQ(raised.all(), std::vector<std::uint64_t>{turn->prompt().number});
    EXPECT_EQ(withOwnWords(heard->prompts)[0].kind, PromptKind::approval);
    EXPECT_FALSE(window.bringPromptForward(listedThere.id + 1));

    // A long line, each with the longest subject, crosses whole to the window (the process
    // the service counts as the window): more than a call's header holds.
    standing->stand(::getpid(), OwnerPromptQueue::Party::window());
    {
        std::vector<int> connections(mostWaitingPromptsListed - 2);
        std::vector<std::unique_ptr<InLine>> line;
        for (int& connection : connections) {
            line.push_back(std::make_unique<InLine>(
                *options.prompts, &connection,
                listed(PromptKind::approval, std::string(longestPromptSubject, 's'), 300, raised)));
        }
        ASSERT_TRUE(eventually([&] { return options.prompts->waiting() == connections.size(); }));
        const auto crowded = window.waitingPrompts({}, Clock::now() + 5s, nullptr);
        ASSERT_TRUE(crowded);
        ASSERT_EQ(crowded->prompts.size(), connections.size() + 1);
        EXPECT_EQ(crowded->prompts.back().subject.size(), longestPromptSubject);
        EXPECT_GT(encodeWaitingList(*crowded).dump().size(),
                  KeychainEndpoint::limits().maximumHeaderBytes);
    }

    // A process the service names beside the window ends the window's wait for a change,
    // as a prompt does, with the longest name a program may give itself.
    const WaitingList before = *window.waitingPrompts({}, Clock::now() + 5s, nullptr);
    std::optional<WaitingList> named;
    std::thread following([&] { named = window.waitingPrompts(before, Clock::now() + 20s, nullptr); });
    std::this_thread::sleep_for(200ms);
    const std::vector<StandingProcess> beside = {
        {4242, std::string(longestProgramName, 'p'), StandingProcess::Place::window, "", true}};
    standing->name(beside);
    following.join();
    ASSERT_TRUE(named);
    EXPECT_EQ(named->prompts, before.prompts);
    EXPECT_EQ(named->beside, beside);
    standing->name({});

    turn->end(false);
    EXPECT_EQ(window.waitingPrompts(*heard, Clock::now() + 5s, nullptr), WaitingList{});
    shown.end();
    ShownPrompts::ofThisProcess().setRaiser({});
}

// The window's watch tells each change once, and an empty list while the queue cannot be
// reached, then what it holds again once it can.
TEST(WaitingPrompts, TheWatchTellsEachChangeAndNothingWhileTheQueueIsOutOfReach) {
    class Reader final : public OwnerPromptsReader {
      public:
        explicit Reader(OwnerPromptQueue& queue) : queue_(queue) {}
        std::optional<WaitingList> next(
            const WaitingList& seen, Clock::time_point deadline,
            const std::shared_ptr<IPCCancellation>& cancellation) override {
            if (unreachable) {
                return std::nullopt;
            }
            WaitingList list;
            list.prompts = queue_.nextListing(
                seen.prompts, 0,
                [&] { return unreachable || (cancellation && cancellation->cancelled()); },
                deadline);
            return list;
        }
        bool bringForward(std::uint64_t) override { return false; }
        std::atomic<bool> unreachable = false;

      private:
        OwnerPromptQueue& queue_;
    };
    OwnerPromptQueue queue(quick());
    auto reader = std::make_shared<Reader>(queue);
    std::mutex mutex;
    std::vector<std::size_t> told;
    const auto tellings = [&] {
        std::lock_guard guard(mutex);
        return told;
    };
    Raised raised;
    {
        WaitingPromptsWatch watch(reader, [&](WaitingList list) {
            std::lock_guard guard(mutex);
            told.push_back(list.prompts.size());
        });
        auto held = queue.take({&connectionA, 1}, {}, {}, Clock::now() + 1s, {},
                               listed(PromptKind::approval, "", 1, raised));
        ASSERT_TRUE(held);
        ASSERT_TRUE(eventually([&] { return tellings() == std::vector<std::size_t>{1}; }));
        reader->unreachable = true;
        ASSERT_TRUE(eventually([&] { return tellings() == std::vector<std::size_t>{1, 0}; }));
        reader->unreachable = false;
        ASSERT_TRUE(eventually([&] { return tellings() == std::vector<std::size_t>{1, 0, 1}; }));
        held->end(false);
        ASSERT_TRUE(eventually([&] { return tellings() == std::vector<std::size_t>{1, 0, 1, 0}; }));
    }
    // Gone: it tells nothing more.
    auto later = queue.take({&connectionA, 2}, {}, {}, Clock::now() + 1s, {},
                            listed(PromptKind::approval, "", 1, raised));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(tellings().size(), 4u);
}

}  // namespace waiting_prompts_tests
}  // namespace quorvane::platform
