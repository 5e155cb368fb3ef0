#include "QuorvanePlatform/OwnerPromptQueue.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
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
// How often a waiter asks again whether the window's place is contested.
constexpr std::chrono::milliseconds judgeInterval{250};
// The codes of lapsed turns kept for their requests' next turn: a few, since a request
// that lapsed and never asks again leaves its own behind.
constexpr std::size_t mostResumedCodes = 64;

}  // namespace

// A named namespace, not the unnamed one: the queue's state, a class every file may name,
// holds these, and a member of a type only this file knows would make its state a
// different class in each file of a unity batch (GCC's -Wsubobject-linkage).
namespace owner_prompt_queue_detail {

using Party = OwnerPromptQueue::Party;

// Where in the round a turn stands: its party, and the process within it.
struct RoundKey {
    Party party;
    std::int64_t process = 0;
    friend bool operator==(const RoundKey&, const RoundKey&) = default;
};

RoundKey roundOf(const OwnerPromptQueue::Asker& asker) {
    return {asker.party, asker.process};
}

// One party's place in the round, and its processes' places within it.
struct PartyPlace {
    Party party;
    std::deque<std::int64_t> processes;
};

}  // namespace owner_prompt_queue_detail

using owner_prompt_queue_detail::Party;
using owner_prompt_queue_detail::PartyPlace;
using owner_prompt_queue_detail::RoundKey;
using owner_prompt_queue_detail::roundOf;

std::optional<std::size_t> OwnerPromptQueue::givingWay(
    const std::vector<std::pair<Party, std::int64_t>>& waits, const Party& party,
    std::int64_t process) {
    // Whoever waits at least two more than the newcomer would: taking one of theirs leaves
    // them still at least as many as the newcomer, so two cannot take each other's in turn.
    const auto oldestOf = [&](const auto& picks) -> std::optional<std::size_t> {
        for (std::size_t index = 0; index < waits.size(); ++index) {
            if (picks(waits[index])) {
                return index;
            }
        }
        return std::nullopt;
    };
    std::vector<std::pair<Party, std::size_t>> parties;
    for (const auto& wait : waits) {
        const Party& each = wait.first;
        auto found = std::find_if(parties.begin(), parties.end(),
                                  [&](const auto& entry) { return entry.first == each; });
        if (found == parties.end()) {
            parties.emplace_back(each, 1);
        } else {
            ++found->second;
        }
    }
    const auto countOf = [&](const Party& of) {
        const auto found = std::find_if(parties.begin(), parties.end(),
                                        [&](const auto& entry) { return entry.first == of; });
        return found == parties.end() ? std::size_t{0} : found->second;
    };
    const std::size_t own = countOf(party);
    const auto most = std::max_element(parties.begin(), parties.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    });
    if (most != parties.end() && !(most->first == party) && most->second >= own + 2) {
        return oldestOf([&](const auto& wait) { return wait.first == most->first; });
    }
    std::map<std::int64_t, std::size_t> processes;
    for (const auto& [each, of] : waits) {
        if (each == party) {
            ++processes[of];
        }
    }
    const std::size_t ownProcess = processes[process];
    const auto largest = std::max_element(processes.begin(), processes.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    if (largest != processes.end() && largest->first != process &&
        largest->second >= ownProcess + 2) {
        return oldestOf(
            [&](const auto& wait) { return wait.first == party && wait.second == largest->first; });
    }
    return std::nullopt;
}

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
        // Since when one it gives way to waits behind it, and since when only callers
        // nobody enrolled do.
        std::optional<SteadyClock::time_point> contested;
        std::optional<SteadyClock::time_point> contestedBelow;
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
    // The last prompt the owner answered (as the holder of the queue read it).
    struct Answered {
        Asker asker;
        SteadyClock::time_point at;
    };
    const Timing timing;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::optional<Holder> holder;
    std::deque<Waiter> waiters;
    // Who waits, in the order of the round, each with its processes in theirs.
    std::deque<PartyPlace> round;
    std::optional<Reservation> reserved;
    // The codes of requests whose turn lapsed, for their next turn.
    std::deque<std::pair<Asker, std::string>> resumed;
    std::optional<SteadyClock::time_point> lastEnded;
    // Where the last turn stood in the round.
    std::optional<RoundKey> lastHeld;
    std::optional<Answered> lastAnswered;
    std::uint64_t nextTurn = 1;
    std::uint64_t nextTicket = 1;
    // Whether the window's place is contested, as last judged, and when it was.
    std::function<bool()> judgeContested;
    bool windowContested = false;
    std::optional<SteadyClock::time_point> judged;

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
    bool waits(const Party& party) const {
        return std::any_of(waiters.begin(), waiters.end(),
                           [&](const Waiter& waiter) { return waiter.asker.party == party; });
    }
    std::deque<PartyPlace>::iterator placeOf(const Party& party) {
        return std::find_if(round.begin(), round.end(),
                            [&](const PartyPlace& place) { return place.party == party; });
    }

    // Under the mutex: a waiter joins the line, its party the round and its process its
    // party's round when they are not in them.
    void join(Waiter waiter) {
        const RoundKey key = roundOf(waiter.asker);
        auto place = placeOf(key.party);
        if (place == round.end()) {
            round.push_back(PartyPlace{key.party, {key.process}});
        } else if (!waits(key)) {
            place->processes.push_back(key.process);
        }
        waiters.push_back(std::move(waiter));
        waitersChanged();
    }

    // Under the mutex: a waiter leaves the line; its party and its process go to the back
    // of their rounds when it was given the turn and they still wait, and out of them when
    // they wait no more.
    void leave(std::uint64_t ticket, bool given) {
        const auto found = std::find_if(waiters.begin(), waiters.end(),
                                        [&](const Waiter& w) { return w.ticket == ticket; });
        const RoundKey key = roundOf(found->asker);
        waiters.erase(found);
        auto place = placeOf(key.party);
        if (place != round.end()) {
            const bool processWaits = waits(key);
            if (given || !processWaits) {
                std::erase(place->processes, key.process);
                if (processWaits) {
                    place->processes.push_back(key.process);
                }
            }
            const bool partyWaits = waits(key.party);
            if (given || !partyWaits) {
                PartyPlace moved = std::move(*place);
                round.erase(place);
                if (partyWaits) {
                    round.push_back(std::move(moved));
                }
            }
        }
        waitersChanged();
        changed.notify_all();
    }

    // Under the mutex: the holder's turn lapsed, or one held longer than the longest turn,
    // or than the contested one since one who is not a caller nobody enrolled (or, for such
    // a caller's turn, anyone) began to wait, or than the reading one since only callers
    // nobody enrolled did.
    void lapse(SteadyClock::time_point now) {
        if (holder) {
            const RoundKey own = roundOf(holder->asker);
            const bool readsOn = own.party.kind != Party::Kind::unenrolled;
            bool asHigh = false;
            bool below = false;
            for (const Waiter& waiter : waiters) {
                if (roundOf(waiter.asker) == own) {
                    continue;
                }
                // The window's prompt gives way to an enrolled client's as any prompt does:
                // only the callers nobody enrolled wait out the owner's reading.
                (readsOn && waiter.asker.party.kind == Party::Kind::unenrolled ? below
                                                                               : asHigh) = true;
            }
            if (own.party.kind == Party::Kind::window && windowContested && below) {
                // Whoever stands as the window may be a process that shows nothing: its
                // turn is any caller's.
                asHigh = true;
                below = false;
            }
            const auto since = [now](std::optional<SteadyClock::time_point>& mark, bool waiting) {
                if (!waiting) {
                    mark.reset();
                } else if (!mark) {
                    mark = now;
                }
            };
            since(holder->contested, asHigh);
            since(holder->contestedBelow, below);
            const bool over =
                now - holder->since > timing.longestTurn ||
                (holder->contested && now - *holder->contested >= timing.contestedTurn) ||
                (holder->contestedBelow && now - *holder->contestedBelow >= timing.readingTurn);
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
                lastHeld = own;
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
    // round of the party first in the round, passing over the party (and within it the
    // process) whose turn just ended while another waits.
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
        auto place = round.begin();
        if (lastHeld && round.size() > 1 && place->party == lastHeld->party) {
            ++place;
        }
        if (place->processes.empty()) {
            return false;
        }
        auto process = place->processes.begin();
        if (lastHeld && place->processes.size() > 1 && place->party == lastHeld->party &&
            *process == lastHeld->process) {
            ++process;
        }
        const RoundKey next{place->party, *process};
        const auto first = std::find_if(waiters.begin(), waiters.end(),
                                        [&](const Waiter& w) { return roundOf(w.asker) == next; });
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
        // Only after the owner answered another asker's prompt is this another request: the
        // asker's own prompts before this one may be of the same request, which only the
        // asker knows, and a prompt that lapsed or that its process ended was answered by
        // nobody.
        const bool recent = lastAnswered && now - lastAnswered->at < timing.recentWindow;
        prompt.follows = recent && !(lastAnswered->asker == asker)
                             ? PromptTurn::Follows::anotherRequest
                             : PromptTurn::Follows::nothing;
    }

    void end(std::uint64_t number, bool answered, bool approved) {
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
        if (answered) {
            lastAnswered = Answered{holder->asker, now};
        }
        lastHeld = roundOf(holder->asker);
        holder.reset();
        lastEnded = now;
        stale = false;
        changed.notify_all();
    }

    // Under the mutex: whether `reader` may read the prompt listed as `listing`.
    static bool readable(const PromptListing& listing, const Reader& reader) {
        if (reader.process != 0 && listing.process == reader.process) {
            return true;
        }
        return reader.seesAll && listing.kind != PromptKind::prompt;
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
        end();
        state_ = std::move(other.state_);
        prompt_ = std::move(other.prompt_);
        asker_ = other.asker_;
    }
    return *this;
}

OwnerPromptQueue::Turn::~Turn() {
    end();
}

void OwnerPromptQueue::Turn::end(bool approved) {
    if (!state_) {
        return;
    }
    const auto state = std::move(state_);
    state_.reset();
    state->end(prompt_.number, true, approved);
}

void OwnerPromptQueue::Turn::end() {
    if (!state_) {
        return;
    }
    const auto state = std::move(state_);
    state_.reset();
    state->end(prompt_.number, false, false);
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
        if (state.judgeContested &&
            (!state.judged || SteadyClock::now() - *state.judged >= judgeInterval)) {
            state.judged = SteadyClock::now();
            const auto judge = state.judgeContested;
            lock.unlock();
            const bool contested = judge();
            lock.lock();
            state.windowContested = contested;
        }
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
    if (!listed.requestCode.empty()) {
        // Its request had its code before it asked (the approval it goes on with): the turn
        // goes under that one, and is listed so.
        prompt.requestCode = listed.requestCode;
    }
    state.leave(ticket, true);
    prompt.waiting = std::make_shared<PromptWaiting>(state.waiters.size());
    State::Holder holder;
    holder.number = prompt.number;
    holder.asker = asker;
    holder.code = prompt.requestCode;
    holder.changed = std::move(changed);
    holder.lapsed = std::move(lapsed);
    holder.since = now;
    holder.followUp = followUp;
    holder.ticket = ticket;
    holder.listing = std::move(listed);
    state.holder = std::move(holder);
    state.stale = false;
    state.changed.notify_all();
    return Turn(state_, std::move(prompt), asker);
}

void OwnerPromptQueue::judgeWindowContested(std::function<bool()> contested) {
    std::lock_guard guard(state_->mutex);
    state_->judgeContested = std::move(contested);
    state_->judged.reset();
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
    prompt.requestCode = listing.requestCode;
    prompt.ofThisProcess = reader != 0 && listing.process == reader;
    return prompt;
}

}  // namespace

std::vector<WaitingPrompt> OwnerPromptQueue::listing(Reader reader) const {
    std::lock_guard guard(state_->mutex);
    // A turn that outlived the longest a prompt may wait holds nothing any more.
    const bool lapsed =
        state_->holder && SteadyClock::now() - state_->holder->since > state_->timing.longestTurn;
    std::vector<WaitingPrompt> prompts;
    if (state_->holder && !lapsed && State::readable(state_->holder->listing, reader)) {
        WaitingPrompt shown = listed(state_->holder->listing, state_->holder->ticket, reader.process);
        shown.shown = true;
        shown.turn = state_->holder->number;
        shown.requestCode = state_->holder->code;
        prompts.push_back(std::move(shown));
    }
    for (const State::Waiter& waiter : state_->waiters) {
        if (State::readable(waiter.listing, reader)) {
            prompts.push_back(listed(waiter.listing, waiter.ticket, reader.process));
        }
    }
    return prompts;
}

std::vector<WaitingPrompt> OwnerPromptQueue::nextListing(
    const std::vector<WaitingPrompt>& seen, const std::function<Reader()>& reader,
    const std::function<bool()>& abandoned, SteadyClock::time_point deadline) const {
    while (true) {
        std::vector<WaitingPrompt> now = listing(reader ? reader() : Reader{});
        if (now != seen || SteadyClock::now() >= deadline || (abandoned && abandoned())) {
            return now;
        }
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_until(lock, std::min(deadline, SteadyClock::now() + lookInterval));
    }
}

std::optional<pid_t> OwnerPromptQueue::turnHolder() const {
    std::lock_guard guard(state_->mutex);
    if (!state_->holder || state_->holder->listing.process <= 0 ||
        SteadyClock::now() - state_->holder->since > state_->timing.longestTurn) {
        return std::nullopt;
    }
    return state_->holder->listing.process;
}

bool OwnerPromptQueue::raise(std::uint64_t id, Reader reader) const {
    std::function<void(std::uint64_t)> raise;
    std::uint64_t turn = 0;
    {
        std::lock_guard guard(state_->mutex);
        if (!state_->holder || state_->holder->ticket != id || !state_->holder->listing.raise ||
            !State::readable(state_->holder->listing, reader)) {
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

PromptWaitingBoard::Early& PromptWaitingBoard::early(std::uint64_t turn) {
    auto found = early_.find(turn);
    if (found == early_.end()) {
        if (early_.size() >= mostEarly) {
            early_.erase(early_.begin());
        }
        found = early_.emplace(turn, Early{}).first;
    }
    return found->second;
}

void PromptWaitingBoard::add(const PromptTurn& turn, const std::shared_ptr<PromptLapse>& lapse) {
    if (!turn.given() || !turn.waiting) {
        return;
    }
    std::optional<Early> told;
    {
        std::lock_guard guard(mutex_);
        std::erase_if(entries_, [](const auto& entry) {
            return entry.second.count.expired() && entry.second.lapse.expired();
        });
        entries_[turn.number] = Entry{turn.waiting, lapse};
        if (auto found = early_.find(turn.number); found != early_.end()) {
            told = found->second;
            early_.erase(found);
        }
    }
    // Outside the lock: the count's listener and the lapse's action may come back here.
    if (told && told->waiting) {
        turn.waiting->set(*told->waiting, told->told);
    }
    if (told && told->lapsed && lapse) {
        lapse->lapse();
    }
}

void PromptWaitingBoard::newSender() {
    std::lock_guard guard(mutex_);
    early_.clear();
}

void PromptWaitingBoard::update(std::uint64_t turn, std::size_t waiting, std::uint64_t told) {
    std::shared_ptr<PromptWaiting> count;
    {
        std::lock_guard guard(mutex_);
        if (auto found = entries_.find(turn); found != entries_.end()) {
            count = found->second.count.lock();
        } else if (Early& kept = early(turn); !kept.waiting || told > kept.told) {
            kept.waiting = waiting;
            kept.told = told;
        }
    }
    if (count) {
        // The count itself drops what is older than what it has: another count of this
        // turn may be on its way to it on another thread now.
        count->set(waiting, told);
    }
}

void PromptWaitingBoard::lapse(std::uint64_t turn) {
    std::shared_ptr<PromptLapse> lapse;
    {
        std::lock_guard guard(mutex_);
        if (auto found = entries_.find(turn); found != entries_.end()) {
            lapse = found->second.lapse.lock();
        } else {
            early(turn).lapsed = true;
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
