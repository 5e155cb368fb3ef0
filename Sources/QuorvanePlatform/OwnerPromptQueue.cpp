#include "QuorvanePlatform/OwnerPromptQueue.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a waiter looks whether its caller gave up.
constexpr std::chrono::milliseconds lookInterval{50};
// The codes of lapsed turns kept for their requests' next turn: a few, since a request
// that lapsed and never asks again leaves its own behind.
constexpr std::size_t mostResumedCodes = 64;

}  // namespace

// A named namespace, not the unnamed one: the queue's state, a class every file may name,
// holds these keys, and a member of a type only this file knows would make its state a
// different class in each file of a unity batch (GCC's -Wsubobject-linkage).
namespace owner_prompt_queue_detail {

// Whose place in the round a turn takes: the process behind the asker, or its connection.
struct RoundKey {
    std::int64_t process = 0;
    const void* connection = nullptr;
    friend bool operator==(const RoundKey&, const RoundKey&) = default;
};

RoundKey roundOf(const OwnerPromptQueue::Asker& asker) {
    return asker.process != 0 ? RoundKey{asker.process, nullptr}
                              : RoundKey{0, asker.connection};
}

}  // namespace owner_prompt_queue_detail

using owner_prompt_queue_detail::RoundKey;
using owner_prompt_queue_detail::roundOf;

struct OwnerPromptQueue::State {
    explicit State(Timing timing) : timing(timing) {}

    struct Holder {
        std::uint64_t number = 0;
        Asker asker;
        std::string code;
        WaitingChanged changed;
        Lapsed lapsed;
        SteadyClock::time_point since;
        // Given on a kept turn: keeps none itself.
        bool followUp = false;
        // Since when a request of another process waits behind it.
        std::optional<SteadyClock::time_point> contested;
        std::uint64_t ticket = 0;
        PromptListing listing;
    };
    struct Waiter {
        std::uint64_t ticket = 0;
        Asker asker;
        PromptListing listing;
    };
    struct Reservation {
        Asker asker;
        std::string code;
        SteadyClock::time_point until;
    };

    const Timing timing;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::optional<Holder> holder;
    std::deque<Waiter> waiters;
    // The processes (or connections) that wait, in the order of the round.
    std::deque<RoundKey> round;
    std::optional<Reservation> reserved;
    // The codes of requests whose turn lapsed, for their next turn.
    std::deque<std::pair<Asker, std::string>> resumed;
    std::optional<SteadyClock::time_point> lastEnded;
    std::optional<Asker> lastAsker;
    std::uint64_t nextTurn = 1;
    std::uint64_t nextTicket = 1;

    // The holder's count of waiters is stale; the notifier tells it.
    bool stale = false;
    // Lapses the notifier tells their holders of.
    std::vector<std::function<void()>> lapses;
    // The turn whose holder the notifier is telling now (0: none).
    std::uint64_t telling = 0;
    bool stopping = false;
    std::thread notifier;

    // Under the mutex.
    void waitersChanged() {
        if (holder) {
            stale = true;
            changed.notify_all();
        }
    }

    bool waits(const RoundKey& key) const {
        return std::any_of(waiters.begin(), waiters.end(),
                           [&](const Waiter& waiter) { return roundOf(waiter.asker) == key; });
    }

    // Under the mutex: a waiter joins the line, and its process the round when it is not
    // in it.
    void join(Waiter waiter) {
        const RoundKey key = roundOf(waiter.asker);
        if (!waits(key)) {
            round.push_back(key);
        }
        waiters.push_back(std::move(waiter));
        waitersChanged();
    }

    // Under the mutex: a waiter leaves the line; its process goes to the back of the round
    // when it was given the turn and still waits, and out of it when it waits no more.
    void leave(std::uint64_t ticket, bool given) {
        const auto found = std::find_if(waiters.begin(), waiters.end(),
                                        [&](const Waiter& w) { return w.ticket == ticket; });
        const RoundKey key = roundOf(found->asker);
        waiters.erase(found);
        const bool stillWaits = waits(key);
        if (given || !stillWaits) {
            std::erase(round, key);
            if (stillWaits) {
                round.push_back(key);
            }
        }
        waitersChanged();
        changed.notify_all();
    }

    // Under the mutex: the holder's turn lapsed, or one held longer than the longest turn,
    // or than the contested one since another process began to wait.
    void lapse(SteadyClock::time_point now) {
        if (holder) {
            const RoundKey own = roundOf(holder->asker);
            const bool others = std::any_of(round.begin(), round.end(),
                                            [&](const RoundKey& key) { return !(key == own); });
            if (!others) {
                holder->contested.reset();
            } else if (!holder->contested) {
                holder->contested = now;
            }
            const bool over = now - holder->since > timing.longestTurn ||
                              (holder->contested &&
                               now - *holder->contested >= timing.contestedTurn);
            if (over) {
                if (holder->lapsed) {
                    lapses.push_back(
                        [told = holder->lapsed, number = holder->number] { told(number); });
                }
                if (holder->asker.request != 0) {
                    if (resumed.size() >= mostResumedCodes) {
                        resumed.pop_front();
                    }
                    resumed.emplace_back(holder->asker, holder->code);
                }
                lastAsker = holder->asker;
                holder.reset();
                lastEnded = now;
                stale = false;
                changed.notify_all();
            }
        }
        if (reserved && now >= reserved->until) {
            reserved.reset();
        }
    }

    // Under the mutex: whether `ticket` of `asker` may have the turn now: the kept turn's
    // asker alone while one is kept, else the oldest waiter of the process first in the
    // round, passing over the process whose turn just ended while another waits.
    bool mayGo(std::uint64_t ticket, const Asker& asker, SteadyClock::time_point now) const {
        if (holder || (lastEnded && now < *lastEnded + timing.pause)) {
            return false;
        }
        if (reserved) {
            if (!(reserved->asker == asker)) {
                return false;
            }
            const auto first = std::find_if(waiters.begin(), waiters.end(),
                                            [&](const Waiter& w) { return w.asker == asker; });
            return first != waiters.end() && first->ticket == ticket;
        }
        if (round.empty()) {
            return false;
        }
        auto next = round.begin();
        if (lastAsker && round.size() > 1 && *next == roundOf(*lastAsker)) {
            ++next;
        }
        const auto first = std::find_if(waiters.begin(), waiters.end(),
                                        [&](const Waiter& w) { return roundOf(w.asker) == *next; });
        return first != waiters.end() && first->ticket == ticket;
    }

    // Under the mutex: the code the asker's prompt goes under, and what it follows.
    void describe(const Asker& asker, SteadyClock::time_point now, PromptTurn& prompt) {
        if (reserved && reserved->asker == asker) {
            prompt.requestCode = reserved->code;
            prompt.follows = PromptTurn::Follows::itsApproval;
            return;
        }
        const auto kept = std::find_if(resumed.begin(), resumed.end(),
                                       [&](const auto& entry) { return entry.first == asker; });
        if (kept != resumed.end()) {
            prompt.requestCode = kept->second;
            resumed.erase(kept);
        } else {
            prompt.requestCode = newRequestCode();
        }
        // Only another asker's prompt is another request: the asker's own prompts before
        // this one may be of the same request, which only the asker knows.
        const bool recent = lastEnded && now - *lastEnded < timing.recentWindow;
        prompt.follows = recent && lastAsker && !(*lastAsker == asker)
                             ? PromptTurn::Follows::anotherRequest
                             : PromptTurn::Follows::nothing;
    }

    void end(std::uint64_t number, bool approved) {
        std::unique_lock lock(mutex);
        // A change the notifier is telling this turn about finishes first: whoever held the
        // turn may go once this returns.
        changed.wait(lock, [&] { return telling != number; });
        if (!holder || holder->number != number) {
            return;
        }
        const auto now = SteadyClock::now();
        if (approved && !holder->followUp) {
            reserved = Reservation{holder->asker, holder->code, now + timing.followUpWindow};
        }
        lastAsker = holder->asker;
        holder.reset();
        lastEnded = now;
        stale = false;
        changed.notify_all();
    }

    void tell() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            changed.wait(lock,
                         [this] { return stopping || (stale && holder) || !lapses.empty(); });
            if (stopping) {
                return;
            }
            if (!lapses.empty()) {
                auto told = std::exchange(lapses, {});
                lock.unlock();
                for (auto& each : told) {
                    each();
                }
                lock.lock();
                continue;
            }
            stale = false;
            const std::uint64_t number = holder->number;
            const WaitingChanged listener = holder->changed;
            const std::size_t count = waiters.size();
            if (!listener) {
                continue;
            }
            telling = number;
            lock.unlock();
            listener(number, count);
            lock.lock();
            telling = 0;
            changed.notify_all();
        }
    }
};

// --- Turn ----------------------------------------------------------------------------------------

OwnerPromptQueue::Turn::Turn(std::shared_ptr<State> state, PromptTurn prompt, Asker asker)
    : state_(std::move(state)), prompt_(std::move(prompt)), asker_(asker) {}

OwnerPromptQueue::Turn::Turn(Turn&& other) noexcept
    : state_(std::move(other.state_)), prompt_(std::move(other.prompt_)), asker_(other.asker_) {}

OwnerPromptQueue::Turn& OwnerPromptQueue::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        end(false);
        state_ = std::move(other.state_);
        prompt_ = std::move(other.prompt_);
        asker_ = other.asker_;
    }
    return *this;
}

OwnerPromptQueue::Turn::~Turn() {
    end(false);
}

void OwnerPromptQueue::Turn::end(bool approved) {
    if (!state_) {
        return;
    }
    const auto state = std::move(state_);
    state_.reset();
    state->end(prompt_.number, approved);
}

// --- The queue -----------------------------------------------------------------------------------

OwnerPromptQueue::OwnerPromptQueue() : OwnerPromptQueue(Timing{}) {}

OwnerPromptQueue::OwnerPromptQueue(Timing timing) : state_(std::make_shared<State>(timing)) {
    state_->notifier = std::thread([state = state_.get()] { state->tell(); });
}

OwnerPromptQueue::~OwnerPromptQueue() {
    {
        std::lock_guard guard(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->notifier.join();
}

std::optional<OwnerPromptQueue::Turn> OwnerPromptQueue::take(
    const Asker& asker, WaitingChanged changed, const std::function<bool()>& abandoned,
    SteadyClock::time_point deadline, Lapsed lapsed, PromptListing listing) {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    const auto ofConnection = std::count_if(
        state.waiters.begin(), state.waiters.end(),
        [&](const State::Waiter& waiter) { return waiter.asker.connection == asker.connection; });
    if (static_cast<std::size_t>(ofConnection) >= maximumWaitingPerConnection) {
        return std::nullopt;
    }
    const std::uint64_t ticket = state.nextTicket++;
    state.join({ticket, asker, std::move(listing)});
    while (true) {
        const auto now = SteadyClock::now();
        state.lapse(now);
        if (state.mayGo(ticket, asker, now)) {
            break;
        }
        if (now >= deadline) {
            state.leave(ticket, false);
            return std::nullopt;
        }
        if (abandoned) {
            lock.unlock();
            const bool gone = abandoned();
            lock.lock();
            if (gone) {
                state.leave(ticket, false);
                return std::nullopt;
            }
        }
        auto until = std::min(deadline, now + lookInterval);
        if (!state.holder && state.lastEnded) {
            until = std::min(until, std::max(now, *state.lastEnded + state.timing.pause));
        }
        state.changed.wait_until(lock, until);
    }
    const auto now = SteadyClock::now();
    PromptTurn prompt;
    prompt.number = state.nextTurn++;
    state.describe(asker, now, prompt);
    const bool followUp = state.reserved.has_value();
    state.reserved.reset();
    PromptListing listed = std::move(
        std::find_if(state.waiters.begin(), state.waiters.end(),
                     [&](const State::Waiter& w) { return w.ticket == ticket; })
            ->listing);
    state.leave(ticket, true);
    prompt.waiting = std::make_shared<PromptWaiting>(state.waiters.size());
    state.holder = State::Holder{prompt.number,     asker, prompt.requestCode, std::move(changed),
                                 std::move(lapsed), now,   followUp,           std::nullopt,
                                 ticket,            std::move(listed)};
    state.stale = false;
    state.changed.notify_all();
    return Turn(state_, std::move(prompt), asker);
}

void OwnerPromptQueue::forget(const Asker& asker) {
    std::lock_guard guard(state_->mutex);
    std::erase_if(state_->resumed, [&](const auto& entry) { return entry.first == asker; });
    if (state_->reserved && state_->reserved->asker == asker) {
        state_->reserved.reset();
        state_->changed.notify_all();
    }
}

void OwnerPromptQueue::forgetConnection(const void* connection) {
    std::lock_guard guard(state_->mutex);
    std::erase_if(state_->resumed,
                  [&](const auto& entry) { return entry.first.connection == connection; });
    if (state_->reserved && state_->reserved->asker.connection == connection) {
        state_->reserved.reset();
        state_->changed.notify_all();
    }
}

std::size_t OwnerPromptQueue::waiting() const {
    std::lock_guard guard(state_->mutex);
    return state_->waiters.size();
}

// --- What waits ----------------------------------------------------------------------------------

namespace {

WaitingPrompt listed(const PromptListing& listing, std::uint64_t ticket, pid_t reader) {
    WaitingPrompt prompt;
    prompt.id = ticket;
    prompt.kind = listing.kind;
    prompt.subject = listing.subject;
    prompt.ofThisProcess = reader != 0 && listing.process == reader;
    return prompt;
}

}  // namespace

std::vector<WaitingPrompt> OwnerPromptQueue::listing(pid_t reader) const {
    std::lock_guard guard(state_->mutex);
    // A turn that outlived the longest a prompt may wait holds nothing any more.
    const bool lapsed =
        state_->holder && SteadyClock::now() - state_->holder->since > state_->timing.longestTurn;
    std::vector<WaitingPrompt> prompts;
    if (state_->holder && !lapsed) {
        WaitingPrompt shown = listed(state_->holder->listing, state_->holder->ticket, reader);
        shown.shown = true;
        shown.turn = state_->holder->number;
        prompts.push_back(std::move(shown));
    }
    for (const State::Waiter& waiter : state_->waiters) {
        prompts.push_back(listed(waiter.listing, waiter.ticket, reader));
    }
    return prompts;
}

std::vector<WaitingPrompt> OwnerPromptQueue::nextListing(
    const std::vector<WaitingPrompt>& seen, pid_t reader, const std::function<bool()>& abandoned,
    SteadyClock::time_point deadline) const {
    while (true) {
        std::vector<WaitingPrompt> now = listing(reader);
        if (now != seen || SteadyClock::now() >= deadline || (abandoned && abandoned())) {
            return now;
        }
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_until(lock, std::min(deadline, SteadyClock::now() + lookInterval));
    }
}

bool OwnerPromptQueue::raise(std::uint64_t id) const {
    std::function<void(std::uint64_t)> raise;
    std::uint64_t turn = 0;
    {
        std::lock_guard guard(state_->mutex);
        if (!state_->holder || state_->holder->ticket != id || !state_->holder->listing.raise) {
            return false;
        }
        raise = state_->holder->listing.raise;
        turn = state_->holder->number;
    }
    raise(turn);
    return true;
}

std::string OwnerPromptQueue::newRequestCode() {
    // No 0/O, 1/I/L, 2/Z, 5/S or 8/B: a code is read off one prompt and found on the next.
    static constexpr std::string_view alphabet = "ACDEFGHJKMNPQRTUVWXY34679";
    std::array<std::uint8_t, 6> random{};
    crypto::randomBytes(random, "Quorvane could not draw a request code.");
    std::string code;
    for (std::size_t index = 0; index < random.size(); ++index) {
        if (index == 3) {
            code += '-';
        }
        code += alphabet[random[index] % alphabet.size()];
    }
    return code;
}

// --- The board ------------------------------------------------------------------------------------

void PromptWaitingBoard::add(const PromptTurn& turn, const std::shared_ptr<PromptLapse>& lapse) {
    if (!turn.given() || !turn.waiting) {
        return;
    }
    std::lock_guard guard(mutex_);
    std::erase_if(entries_, [](const auto& entry) {
        return entry.second.count.expired() && entry.second.lapse.expired();
    });
    entries_[turn.number] = Entry{turn.waiting, lapse};
}

void PromptWaitingBoard::update(std::uint64_t turn, std::size_t waiting) {
    std::shared_ptr<PromptWaiting> count;
    {
        std::lock_guard guard(mutex_);
        if (auto found = entries_.find(turn); found != entries_.end()) {
            count = found->second.count.lock();
        }
    }
    if (count) {
        count->set(waiting);
    }
}

void PromptWaitingBoard::lapse(std::uint64_t turn) {
    std::shared_ptr<PromptLapse> lapse;
    {
        std::lock_guard guard(mutex_);
        if (auto found = entries_.find(turn); found != entries_.end()) {
            lapse = found->second.lapse.lock();
        }
    }
    if (lapse) {
        lapse->lapse();
    }
}

// --- Crossing -------------------------------------------------------------------------------------

namespace {

constexpr std::array<std::pair<PromptTurn::Follows, std::string_view>, 3> followsWords = {{
    {PromptTurn::Follows::nothing, "nothing"},
    {PromptTurn::Follows::itsApproval, "itsApproval"},
    {PromptTurn::Follows::anotherRequest, "anotherRequest"},
}};

// The longest request code that is read; a longer one is no code of the queue's.
constexpr std::size_t longestCode = 16;
constexpr std::uint64_t mostWaiting = 9999;

}  // namespace

void encodePromptTurn(const PromptTurn& turn, nlohmann::json& into) {
    into["turn"] = turn.number;
    into["code"] = turn.requestCode;
    for (const auto& [follows, word] : followsWords) {
        if (follows == turn.follows) {
            into["follows"] = std::string(word);
        }
    }
    into["waiting"] = turn.waiting ? turn.waiting->count() : 0;
}

PromptTurn decodePromptTurn(const nlohmann::json& value) {
    PromptTurn turn;
    if (!value.is_object()) {
        return turn;
    }
    const auto number = value.find("turn");
    const auto code = value.find("code");
    if (number == value.end() || !number->is_number_unsigned() || number->get<std::uint64_t>() == 0 ||
        code == value.end() || !code->is_string() ||
        code->get_ref<const std::string&>().size() > longestCode) {
        return turn;
    }
    turn.number = number->get<std::uint64_t>();
    turn.requestCode = code->get<std::string>();
    if (const auto follows = value.find("follows"); follows != value.end() && follows->is_string()) {
        for (const auto& [kind, word] : followsWords) {
            if (follows->get_ref<const std::string&>() == word) {
                turn.follows = kind;
            }
        }
    }
    std::uint64_t waiting = 0;
    if (const auto count = value.find("waiting");
        count != value.end() && count->is_number_unsigned()) {
        waiting = std::min(count->get<std::uint64_t>(), mostWaiting);
    }
    turn.waiting = std::make_shared<PromptWaiting>(static_cast<std::size_t>(waiting));
    return turn;
}

}  // namespace quorvane::platform
