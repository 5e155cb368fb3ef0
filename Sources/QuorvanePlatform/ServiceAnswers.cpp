/*
 * Reports when a service leaves this process's calls unanswered and when it answers again.
 * ServiceWatch keeps an entry for each call in flight, held through a Call handle, and the first
 * entry starts a detached thread that looks until none is left. That thread measures the waits
 * against two bounds and hands its finding to ServiceAnswers, which stores it and runs the
 * watchers on a change. Calls coming from the service, and the end of a question to the owner,
 * restart the waits, so time that has an explanation does not count.
 */
#include "QuorvanePlatform/ServiceAnswers.hpp"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvanePlatform/ProcessInfo.hpp"

namespace quorvane::platform {

using SteadyClock = std::chrono::steady_clock;

// --- ServiceAnswers ------------------------------------------------------------------------

ServiceAnswers& ServiceAnswers::shared() {
    // Never destroyed: a client's watch may still say something as the process ends.
    static auto* answers = new ServiceAnswers();
    return *answers;
}

// Takes telling_ before mutex_, the same order as unwatch(). telling_ stays held while the
// watchers run, so changes are told one after another. mutex_ is free by then, so a watcher may
// call silence(), but calling set() or unwatch() from inside one would lock telling_ twice.
void ServiceAnswers::set(std::optional<Silence> silence) {
    std::vector<std::function<void()>> watchers;
    std::lock_guard telling(telling_);
    {
        std::lock_guard guard(mutex_);
        if (silence_ == silence) {
            return;
        }
        silence_ = std::move(silence);
        for (const auto& [id, watcher] : watchers_) {
            watchers.push_back(watcher);
        }
    }
    for (const auto& watcher : watchers) {
        watcher();
    }
}

std::optional<ServiceAnswers::Silence> ServiceAnswers::silence() const {
    std::lock_guard guard(mutex_);
    return silence_;
}

std::uint64_t ServiceAnswers::watch(std::function<void()> changed) {
    std::lock_guard guard(mutex_);
    const std::uint64_t id = nextID_++;
    watchers_.emplace(id, std::move(changed));
    return id;
}

// Waiting for telling_ lets a round of watchers under way finish first: set() runs copies, which
// erasing the entry would not stop.
void ServiceAnswers::unwatch(std::uint64_t id) {
    std::lock_guard telling(telling_);
    std::lock_guard guard(mutex_);
    watchers_.erase(id);
}

// --- ServiceWatch --------------------------------------------------------------------------

struct ServiceWatch::State {
    struct Waiting {
        pid_t service = 0;
        SteadyClock::time_point since;
        SteadyClock::duration expected{};
    };

    State(Clock clock, Stopped stopped, ServiceAnswers& answers)
        : clock(std::move(clock)), stopped(std::move(stopped)), answers(&answers) {}

    const Clock clock;
    const Stopped stopped;
    // Not owned: the answers must outlive the looking thread, which reports once more after the
    // last call has ended.
    ServiceAnswers* const answers;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uint64_t, Waiting> calls;
    // The service's calls to this process that run now, by the service's process.
    std::map<std::uint64_t, pid_t> heard;
    std::uint64_t nextID = 1;
    bool looking = false;
    bool ownerAsked = false;

    // The calls to `service` (every call, for 0) count their wait from now on.
    void restart(pid_t service, SteadyClock::time_point now) {
        for (auto& [id, call] : calls) {
            if (service == 0 || call.service == service) {
                call.since = now;
            }
        }
    }

    bool hearing(pid_t service) const {
        return std::any_of(heard.begin(), heard.end(),
                           [service](const auto& entry) { return entry.second == service; });
    }

    // Runs on a thread of its own while calls are in flight.
    void look() {
        std::unique_lock lock(mutex);
        while (!calls.empty()) {
            const auto now = clock();
            std::vector<pid_t> waited;
            std::optional<pid_t> unanswered;
            for (const auto& [id, call] : calls) {
                if (now - call.since >= bound) {
                    waited.push_back(call.service);
                }
                // A call expected to take 30 s counts as unanswered after 45 s, one with no
                // expected wait after 15 s. The first such call in id order is kept.
                if (!unanswered && !ownerAsked && !hearing(call.service) &&
                    now - call.since >= call.expected + unansweredBound) {
                    unanswered = call.service;
                }
            }
            lock.unlock();
            // Asked of the system outside the lock: a call may end meanwhile.
            std::optional<ServiceAnswers::Silence> silence;
            // A stopped process is looked for first and, once found, is told in place of the
            // unanswered call.
            for (const pid_t service : waited) {
                if (stopped(service)) {
                    silence = ServiceAnswers::Silence{service, executableName(service)};
                    break;
                }
            }
            if (!silence && unanswered) {
                silence = ServiceAnswers::Silence{*unanswered, executableName(*unanswered), false,
                                                  unansweredBound};
            }
            // With a call past the bound and nothing found wrong, this passes no silence, which
            // withdraws an earlier one, for instance after a stopped process was continued.
            if (silence || !waited.empty()) {
                answers->set(std::move(silence));
            }
            lock.lock();
            // Gives up the mutex while it waits. A Call that ends wakes it early, so the thread
            // need not sit out the interval.
            changed.wait_for(lock, lookInterval);
        }
        // Cleared under the same lock that found calls empty, so a later waits() starts a new
        // thread instead of relying on this one.
        looking = false;
        lock.unlock();
        // No call waits now: whatever was silent answered, or its calls ended.
        answers->set(std::nullopt);
    }
};

ServiceWatch::ServiceWatch(Clock clock, Stopped stopped, ServiceAnswers& answers)
    : state_(std::make_shared<State>(std::move(clock), std::move(stopped), answers)) {}

ServiceWatch::ServiceWatch()
    : ServiceWatch([] { return SteadyClock::now(); },
                   [](pid_t service) { return processStopped(service); },
                   ServiceAnswers::shared()) {}

ServiceWatch& ServiceWatch::shared() {
    static auto* watch = new ServiceWatch();
    return *watch;
}

ServiceWatch::Call ServiceWatch::waits(pid_t service, std::chrono::milliseconds expected) {
    std::uint64_t id = 0;
    bool start = false;
    {
        std::lock_guard guard(state_->mutex);
        id = state_->nextID++;
        state_->calls.emplace(id, State::Waiting{service, state_->clock(), expected});
        start = !std::exchange(state_->looking, true);
    }
    if (start) {
        // The thread keeps the state alive; it ends once no call is in flight.
        std::thread([state = state_] { state->look(); }).detach();
    }
    return Call(state_, id, false);
}

ServiceWatch::Call ServiceWatch::hears(pid_t service) {
    std::lock_guard guard(state_->mutex);
    const std::uint64_t id = state_->nextID++;
    state_->heard.emplace(id, service);
    // Restarts only the calls to this service. Until the handle goes, hearing() also holds off the
    // unanswered finding, while a stopped process is still noticed.
    state_->restart(service, state_->clock());
    return Call(state_, id, true);
}

void ServiceWatch::setOwnerAsked(bool asked) {
    std::lock_guard guard(state_->mutex);
    // Only the change from asked to not asked restarts the waits; repeating false leaves them
    // running.
    if (std::exchange(state_->ownerAsked, asked) && !asked) {
        // What the owner answered lets the calls go on: their wait counts from now.
        state_->restart(0, state_->clock());
    }
}

// The emptied pointer marks the moved-from handle, whose destructor then does nothing, so a call
// is ended once.
ServiceWatch::Call::Call(Call&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)), heard_(other.heard_) {}

ServiceWatch::Call::~Call() {
    if (!state_) {
        return;
    }
    auto* state = static_cast<State*>(state_.get());
    {
        std::lock_guard guard(state->mutex);
        if (heard_) {
            // The service answered this process's presenter: its calls wait anew.
            if (const auto found = state->heard.find(id_); found != state->heard.end()) {
                state->restart(found->second, state->clock());
                state->heard.erase(found);
            }
        } else {
            state->calls.erase(id_);
        }
    }
    state->changed.notify_all();
}

}  // namespace quorvane::platform
