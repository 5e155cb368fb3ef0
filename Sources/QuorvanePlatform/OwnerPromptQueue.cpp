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

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a waiter looks whether its caller gave up.
constexpr std::chrono::milliseconds lookInterval{50};

}  // namespace

struct OwnerPromptQueue::State {
    explicit State(Timing timing) : timing(timing) {}

    struct Holder {
        std::uint64_t number = 0;
        Asker asker;
        WaitingChanged changed;
        SteadyClock::time_point since;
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
    std::optional<Reservation> reserved;
    std::optional<SteadyClock::time_point> lastEnded;
    std::uint64_t nextTurn = 1;
    std::uint64_t nextTicket = 1;

    // The holder's count of waiters is stale; the notifier tells it.
    bool stale = false;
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

    // Under the mutex: a holder older than the longest turn has lapsed.
    void lapse(SteadyClock::time_point now) {
        if (holder && now - holder->since > timing.longestTurn) {
            holder.reset();
            lastEnded = now;
        }
        if (reserved && now >= reserved->until) {
            reserved.reset();
        }
    }

    // Under the mutex: whether `ticket` of `asker` may have the turn now.
    bool mayGo(std::uint64_t ticket, const Asker& asker, SteadyClock::time_point now) const {
        if (holder || (lastEnded && now < *lastEnded + timing.pause)) {
            return false;
        }
        if (reserved) {
            return reserved->asker == asker;
        }
        return !waiters.empty() && waiters.front().ticket == ticket;
    }

    void end(std::uint64_t number, const Asker& asker, const std::string& code, bool approved) {
        std::unique_lock lock(mutex);
        // A change the notifier is telling this turn about finishes first: whoever held the
        // turn may go once this returns.
        changed.wait(lock, [&] { return telling != number; });
        if (!holder || holder->number != number) {
            return;
        }
        holder.reset();
        const auto now = SteadyClock::now();
        lastEnded = now;
        stale = false;
        if (approved) {
            reserved = Reservation{asker, code, now + timing.followUpWindow};
        }
        changed.notify_all();
    }

    void tell() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            changed.wait(lock, [this] { return stopping || (stale && holder); });
            if (stopping) {
                return;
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
    state->end(prompt_.number, asker_, prompt_.requestCode, approved);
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
    SteadyClock::time_point deadline, PromptListing listing) {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    const auto ofConnection = std::count_if(
        state.waiters.begin(), state.waiters.end(),
        [&](const State::Waiter& waiter) { return waiter.asker.connection == asker.connection; });
    if (static_cast<std::size_t>(ofConnection) >= maximumWaitingPerConnection) {
        return std::nullopt;
    }
    const std::uint64_t ticket = state.nextTicket++;
    state.waiters.push_back({ticket, asker, std::move(listing)});
    state.waitersChanged();
    const auto leave = [&] {
        state.waiters.erase(std::find_if(state.waiters.begin(), state.waiters.end(),
                                         [&](const State::Waiter& w) { return w.ticket == ticket; }));
        state.waitersChanged();
        state.changed.notify_all();
    };
    while (true) {
        const auto now = SteadyClock::now();
        state.lapse(now);
        if (state.mayGo(ticket, asker, now)) {
            break;
        }
        if (now >= deadline) {
            leave();
            return std::nullopt;
        }
        if (abandoned) {
            lock.unlock();
            const bool gone = abandoned();
            lock.lock();
            if (gone) {
                leave();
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
    if (state.reserved && state.reserved->asker == asker) {
        prompt.requestCode = state.reserved->code;
        prompt.follows = PromptTurn::Follows::itsApproval;
    } else {
        prompt.requestCode = newRequestCode();
        const bool recent = state.lastEnded && now - *state.lastEnded < state.timing.recentWindow;
        prompt.follows =
            recent ? PromptTurn::Follows::anotherRequest : PromptTurn::Follows::nothing;
    }
    state.reserved.reset();
    const auto waiter = std::find_if(state.waiters.begin(), state.waiters.end(),
                                     [&](const State::Waiter& w) { return w.ticket == ticket; });
    PromptListing listed = std::move(waiter->listing);
    state.waiters.erase(waiter);
    prompt.waiting = std::make_shared<PromptWaiting>(state.waiters.size());
    state.holder =
        State::Holder{prompt.number, asker, std::move(changed), now, ticket, std::move(listed)};
    state.stale = false;
    state.changed.notify_all();
    return Turn(state_, std::move(prompt), asker);
}

void OwnerPromptQueue::forget(const Asker& asker) {
    std::lock_guard guard(state_->mutex);
    if (state_->reserved && state_->reserved->asker == asker) {
        state_->reserved.reset();
        state_->changed.notify_all();
    }
}

void OwnerPromptQueue::forgetConnection(const void* connection) {
    std::lock_guard guard(state_->mutex);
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

void PromptWaitingBoard::add(const PromptTurn& turn) {
    if (!turn.given() || !turn.waiting) {
        return;
    }
    std::lock_guard guard(mutex_);
    std::erase_if(counts_, [](const auto& entry) { return entry.second.expired(); });
    counts_[turn.number] = turn.waiting;
}

void PromptWaitingBoard::update(std::uint64_t turn, std::size_t waiting) {
    std::shared_ptr<PromptWaiting> count;
    {
        std::lock_guard guard(mutex_);
        if (auto found = counts_.find(turn); found != counts_.end()) {
            count = found->second.lock();
        }
    }
    if (count) {
        count->set(waiting);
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
