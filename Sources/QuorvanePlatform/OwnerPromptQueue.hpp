#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvanePlatform/PromptTurn.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"

namespace quorvane::platform {

// The owner's one queue of prompts for the whole session of the owner's user: whatever
// process asks (an agent's MCP server, the window, a command-line run), one owner prompt is
// on screen at a time. The broker service holds it, where no process of the user can reach
// it, and gives a turn before each prompt it asks a caller to show and to each process that
// asks for one before it shows a prompt of its own; a process of the user can wait in line,
// never jump it.
//
// - Turns go round who asks (Party), as the service's own records have it: the window, each
//   enrolled client, and every other caller together, each in turn getting one, in the
//   order they began to wait; one that still waits after its turn goes to the back of the
//   round. Within one of them turns go round its processes the same way (every connection
//   whose process has ended counting as one process), and within a process in arrival
//   order. So however many processes, connections or requests the callers nobody enrolled
//   keep waiting, the window's prompt, or an enrolled client's, waits at most one turn of
//   each other party ahead of it. The next is given only once the one before has ended and
//   `pause` has passed, so a click or a key meant for one prompt cannot land on the next.
// - The request whose approval the service itself recorded (Turn::end with `approved`,
//   called only where the service read the owner's answer to its own prompt) keeps the
//   next turn for its own next prompt (its passphrase) for `followUpWindow`, so that what
//   follows an approval is that request's own, under one short request code. Once: a turn
//   given on a kept one keeps nothing, and what a process says of its own prompt keeps
//   nothing either.
// - A turn that another party, or another process of its own party, waits behind lapses
//   `contestedTurn` after that one began to wait, and a turn of the window's or of an
//   enrolled client's lapses `readingTurn` after, when only callers nobody enrolled wait
//   behind it; any turn lapses after `longestTurn`. While the window's place is contested
//   (judgeWindowContested), a window's turn lapses `contestedTurn` after anyone began to
//   wait behind it. Its holder hears it (its prompt goes, to be asked
//   again on its next turn, under the same code), and the next goes on. A process that
//   takes a turn and shows nothing holds the owner's screen that long at most, once a
//   round; a prompt of the window or of an enrolled client stays while the owner reads it,
//   however many callers nobody enrolled wait behind it.
// - A prompt says it is another request only when the owner answered another request's
//   prompt just before it: a turn that lapsed, or that a process ended, answered nothing.
// - A turn says how many wait behind it, and is told each time that changes.
// - At most `maximumWaitingPerConnection` requests of one connection wait at once; the
//   next is refused at once (its prompt answers no without being shown).
//
// Every member may be called from any thread.
class OwnerPromptQueue {
  public:
    struct Timing {
        std::chrono::milliseconds pause{500};
        std::chrono::milliseconds followUpWindow{10'000};
        // A prompt given a turn this soon after another request's ended says it is another
        // request.
        std::chrono::milliseconds recentWindow{10'000};
        // As long as the longest prompt may wait for the owner.
        std::chrono::milliseconds longestTurn{600'000};
        // As long as a turn lasts once the window, an enrolled client or another process
        // of the holder's party waits: time to see a prompt and answer it, and what bounds
        // how long the window's prompt, or an enrolled client's, waits behind a holder that
        // shows nothing (with the pause, well within 35 s).
        std::chrono::milliseconds contestedTurn{30'000};
        // As long as a turn of the window's or of an enrolled client's lasts once only
        // callers nobody enrolled wait: time to read the longest prompt through (a dozen
        // facts, the agent's own words, a passphrase to type) at a careful pace, so a prompt
        // the owner reads is not taken down under them by a caller nobody enrolled.
        std::chrono::milliseconds readingTurn{120'000};
    };
    static constexpr std::size_t maximumWaitingPerConnection = 4;

    // Who asks, as the service's own records have it, never as a caller says: the window
    // (the one process the service counts as the window), one enrolled client (by the
    // identifier the service identified it by), or any other caller, all of whom go round
    // as one. Whom it counts so is the service's decision (PromptStanding); the queue only
    // orders what it is given.
    struct Party {
        enum class Kind { unenrolled, client, window };
        Kind kind = Kind::unenrolled;
        // The enrolled client's identifier; empty otherwise.
        std::string client;

        static Party window() { return {Kind::window, {}}; }
        static Party enrolled(std::string client) { return {Kind::client, std::move(client)}; }
        // How high it stands: the window above an enrolled client, an enrolled client above
        // the others.
        int standing() const noexcept { return static_cast<int>(kind); }
        friend bool operator==(const Party&, const Party&) = default;
    };

    // Who asks: a connection, the request on it the prompt is for (0 for the connection's
    // own prompts, which go on together), the process behind the connection, whose place
    // in its party's round the turn takes (LocalIPCConnection::peerProcess: 0 for every
    // connection whose process has ended, which go round as one), and its party. The same
    // asker is the same connection's same request.
    struct Asker {
        const void* connection = nullptr;
        std::uint64_t request = 0;
        std::int64_t process = 0;
        Party party{};
        friend bool operator==(const Asker& a, const Asker& b) {
            return a.connection == b.connection && a.request == b.request;
        }
    };

    // Of waits held, oldest first, each by its party and process: the index of the one that
    // gives way to a newcomer of `party` and `process` when no more may wait; none when the
    // newcomer is to be refused. The one that gives way is the oldest of the party that
    // holds at least two more than the newcomer's; failing that, within the newcomer's
    // party, of the process that holds at least two more than the newcomer's. So the
    // callers nobody enrolled can fill every place, and still the window's wait, or an
    // enrolled client's, takes one of theirs.
    static std::optional<std::size_t> givingWay(
        const std::vector<std::pair<Party, std::int64_t>>& waits, const Party& party,
        std::int64_t process);

    // Told how many wait behind the turn `turn`, each time that changes while it is held;
    // on a thread of the queue's own, never while one of its locks is held.
    using WaitingChanged = std::function<void(std::uint64_t turn, std::size_t waiting)>;
    // Told once, the same way, that the turn `turn` lapsed before it was ended: its prompt
    // is to go, and its request to wait for another turn if it still asks.
    using Lapsed = std::function<void(std::uint64_t turn)>;

    struct State;

    // One held turn. Ends when end() is called or it goes.
    class Turn {
      public:
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

        const PromptTurn& prompt() const noexcept { return prompt_; }
        const Asker& asker() const noexcept { return asker_; }
        // The owner's answer ends the turn: `approved` keeps the next turn for this asker's
        // next prompt, unless this turn was given on a kept one. Only the holder of the
        // queue says the owner answered, and `approved`, of an answer it read itself. Once
        // only; later calls, and calls once the turn lapsed, do nothing.
        void end(bool approved);
        // The turn ends without an answer the holder of the queue read: it keeps nothing,
        // and the next prompt does not say it follows another request's.
        void end();

      private:
        friend class OwnerPromptQueue;
        Turn(std::shared_ptr<State> state, PromptTurn prompt, Asker asker);

        std::shared_ptr<State> state_;
        PromptTurn prompt_;
        Asker asker_;
    };

    OwnerPromptQueue();
    explicit OwnerPromptQueue(Timing timing);
    ~OwnerPromptQueue();
    OwnerPromptQueue(const OwnerPromptQueue&) = delete;
    OwnerPromptQueue& operator=(const OwnerPromptQueue&) = delete;

    // Waits for the asker's turn. None when the asker's connection already has its most
    // waiting (at once), when `abandoned` answers true (looked at every few milliseconds)
    // or when `deadline` passes first. `listing` is how the prompt is listed (listing())
    // while it waits and while it holds the turn.
    std::optional<Turn> take(const Asker& asker, WaitingChanged changed,
                             const std::function<bool()>& abandoned,
                             std::chrono::steady_clock::time_point deadline,
                             Lapsed lapsed = {}, PromptListing listing = {});

    // Whether two or more processes claim the window's place now, as whoever decides who
    // stands there says (asked every few hundred milliseconds while requests wait, never
    // while a lock of the queue is held): while they do, a turn of the window's lasts what
    // any caller's lasts, `contestedTurn` once anyone waits behind it, since the one that
    // stands there may be a process that shows nothing. Set once, before the first take().
    void judgeWindowContested(std::function<bool()> contested);

    // The asker's request ended: the next turn it kept goes to whoever waits.
    void forget(const Asker& asker);
    // A connection ended: the same for every request of it.
    void forgetConnection(const void* connection);

    // What waits for the owner now: the requests in line, not counting the one whose prompt
    // holds the turn.
    std::size_t waiting() const;

    // Who reads what waits: its process, and whether it may read every request the
    // service asked (the window may); a process that may not reads only its own.
    struct Reader {
        pid_t process = 0;
        bool seesAll = true;
    };

    // What waits for the owner now, as `reader` may read it: the prompt holding the turn,
    // then those in line, in their order. Listed are the prompts the service asked for (a
    // kind other than `prompt`) and, to their own process alone, the turns a process took
    // for a prompt of its own (of which the service knows nothing, not even that anything
    // is on screen); those shown by the reader's process are marked as its own.
    std::vector<WaitingPrompt> listing(Reader reader) const;
    std::vector<WaitingPrompt> listing(pid_t reader = 0) const { return listing(Reader{reader}); }
    // The listing once it differs from `seen`, or as it is when `deadline` passes or
    // `abandoned` answers true (looked at every few milliseconds). `reader` is asked again
    // at each look.
    std::vector<WaitingPrompt> nextListing(const std::vector<WaitingPrompt>& seen,
                                           const std::function<Reader()>& reader,
                                           const std::function<bool()>& abandoned,
                                           std::chrono::steady_clock::time_point deadline) const;
    std::vector<WaitingPrompt> nextListing(const std::vector<WaitingPrompt>& seen, pid_t reader,
                                           const std::function<bool()>& abandoned,
                                           std::chrono::steady_clock::time_point deadline) const {
        return nextListing(seen, [reader] { return Reader{reader}; }, abandoned, deadline);
    }
    // The process that holds the owner's turn now, whose prompt is the one on screen, as
    // whoever asked for the turn named it (PromptListing::process); none while nobody holds
    // one, or where the turn held outlived the longest a prompt may wait.
    std::optional<pid_t> turnHolder() const;
    // Asks the process that shows prompt `id` to bring it to the front: false when it is
    // not on screen (in line, or gone), when `reader` may not read it, or nobody can raise
    // it. Nothing else happens to it, and nothing waits for that process.
    bool raise(std::uint64_t id, Reader reader) const;
    bool raise(std::uint64_t id) const { return raise(id, Reader{}); }

    // A short code for a request: two groups of three letters and digits that cannot be
    // read for one another.
    static std::string newRequestCode();

  private:
    std::shared_ptr<State> state_;
};

// A turn as it crosses to the process that shows its prompt, in the fields of `into`:
// "turn" (its number), "code", "follows" ("nothing", "itsApproval" or "anotherRequest") and
// "waiting" (the count when it was given).
void encodePromptTurn(const PromptTurn& turn, nlohmann::json& into);
// Not given (number 0) for a value that holds no turn; a count over a few thousand reads as
// that many.
PromptTurn decodePromptTurn(const nlohmann::json& value);

// Told once that the queue took a turn back before its prompt was answered (it lapsed):
// the prompt is to go, and its process may wait for another turn. Thread-safe.
class PromptLapse {
  public:
    bool lapsed() const {
        std::lock_guard guard(mutex_);
        return lapsed_;
    }
    // Runs `action` when the turn lapses, on the thread that hears of it; at once when it
    // has. A later call replaces an action that has not run.
    void onLapse(std::function<void()> action) {
        {
            std::lock_guard guard(mutex_);
            if (!lapsed_) {
                action_ = std::move(action);
                return;
            }
        }
        if (action) {
            action();
        }
    }
    void lapse() {
        std::function<void()> action;
        {
            std::lock_guard guard(mutex_);
            if (lapsed_) {
                return;
            }
            lapsed_ = true;
            action = std::move(action_);
        }
        if (action) {
            action();
        }
    }

  private:
    mutable std::mutex mutex_;
    bool lapsed_ = false;
    std::function<void()> action_;
};

// The counts of the turns this process shows prompts for, as the queue tells them, and
// their lapses: each turn's count goes to its prompt for as long as the prompt keeps the
// turn's count, and its lapse to whoever holds it. The queue tells them without waiting,
// on calls of their own, so one may be read before the turn it is about: it is kept for
// that turn (the few latest turns' alone) and given to it as it is added, being newer than
// the count the turn came with. Calls of their own may also be read in another order than
// they were sent, each on a thread of its own: each count comes with the number its
// sender gave it (a connection's number of the call that carries it), and one sent before
// a count the turn already has is older, and dropped.
class PromptWaitingBoard {
  public:
    void add(const PromptTurn& turn, const std::shared_ptr<PromptLapse>& lapse = nullptr);
    // `told`: the number the sender gave this count, higher for each it sent later.
    void update(std::uint64_t turn, std::size_t waiting, std::uint64_t told);
    void lapse(std::uint64_t turn);
    // A connection to another sender begins (a service that started again): what the one
    // before told of turns it had not shown yet is of prompts that will never come, and the
    // numbers it gave its tellings say nothing beside the new sender's, so it is forgotten.
    void newSender();

    // Turns told of before they were added, kept at once at most.
    static constexpr std::size_t mostEarly = 16;

  private:
    struct Entry {
        std::weak_ptr<PromptWaiting> count;
        std::weak_ptr<PromptLapse> lapse;
    };
    struct Early {
        std::optional<std::size_t> waiting;
        // The number the sender gave `waiting`.
        std::uint64_t told = 0;
        bool lapsed = false;
    };
    // Under the lock: what was told of `turn` before it was added, the oldest such turn
    // forgotten when too many are.
    Early& early(std::uint64_t turn);

    std::mutex mutex_;
    std::map<std::uint64_t, Entry> entries_;
    std::map<std::uint64_t, Early> early_;
};

// A turn this process holds, whoever gave it: ends with end() or when it goes.
class HeldPromptTurn {
  public:
    using Ender = std::function<void(bool approved)>;

    HeldPromptTurn(PromptTurn prompt, Ender ender, std::shared_ptr<PromptLapse> lapse = nullptr)
        : prompt_(std::move(prompt)), ender_(std::move(ender)), lapse_(std::move(lapse)) {}
    HeldPromptTurn(HeldPromptTurn&& other) noexcept
        : prompt_(std::move(other.prompt_)),
          ender_(std::exchange(other.ender_, nullptr)),
          lapse_(std::move(other.lapse_)) {}
    HeldPromptTurn& operator=(HeldPromptTurn&& other) noexcept {
        if (this != &other) {
            end(false);
            prompt_ = std::move(other.prompt_);
            ender_ = std::exchange(other.ender_, nullptr);
            lapse_ = std::move(other.lapse_);
        }
        return *this;
    }
    HeldPromptTurn(const HeldPromptTurn&) = delete;
    HeldPromptTurn& operator=(const HeldPromptTurn&) = delete;
    ~HeldPromptTurn() { end(false); }

    const PromptTurn& prompt() const noexcept { return prompt_; }
    // The code the prompts on this turn show, where the asker drew its request's code before
    // it asked (and wrote it down as the request's): the owner then finds that code
    // wherever the request is recorded. The queue's own count and order are untouched.
    void nameRequest(std::string code) {
        if (!code.empty()) {
            prompt_.requestCode = std::move(code);
        }
    }
    // Runs `action` once if the queue takes the turn back before it ends (at once when it
    // did): the prompt shown on it is to go.
    void onLapse(std::function<void()> action) const {
        if (lapse_) {
            lapse_->onLapse(std::move(action));
        }
    }
    bool lapsed() const { return lapse_ && lapse_->lapsed(); }
    // Once only; `approved` keeps the next turn for this process's next prompt where the
    // queue is this process's own (a service that gives the turn keeps none on a process's
    // word).
    void end(bool approved) {
        if (auto ender = std::exchange(ender_, nullptr)) {
            ender(approved);
        }
    }

  private:
    PromptTurn prompt_;
    Ender ender_;
    std::shared_ptr<PromptLapse> lapse_;
};

}  // namespace quorvane::platform
