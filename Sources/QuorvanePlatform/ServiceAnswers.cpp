#include "QuorvanePlatform/ServiceAnswers.hpp"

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
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uint64_t, Waiting> calls;
    std::uint64_t nextID = 1;
    bool looking = false;

    // Runs on a thread of its own while calls are in flight.
    void look() {
        std::unique_lock lock(mutex);
        while (!calls.empty()) {
            const auto now = SteadyClock::now();
            std::vector<pid_t> waited;
            for (const auto& [id, call] : calls) {
                if (now - call.since >= bound) {
                    waited.push_back(call.service);
                }
            }
            lock.unlock();
            // Asked of the system outside the lock: a call may end meanwhile.
            std::optional<ServiceAnswers::Silence> silence;
            for (const pid_t service : waited) {
                if (processStopped(service)) {
                    silence = ServiceAnswers::Silence{service, executableName(service)};
                    break;
                }
            }
            if (silence || !waited.empty()) {
                ServiceAnswers::shared().set(std::move(silence));
            }
            lock.lock();
            changed.wait_for(lock, lookInterval);
        }
        looking = false;
        lock.unlock();
        // No call waits now: whatever was silent answered, or its calls ended.
        ServiceAnswers::shared().set(std::nullopt);
    }
};

ServiceWatch::ServiceWatch() : state_(std::make_shared<State>()) {}

ServiceWatch& ServiceWatch::shared() {
    static auto* watch = new ServiceWatch();
    return *watch;
}

ServiceWatch::Call ServiceWatch::waits(pid_t service) {
    std::uint64_t id = 0;
    bool start = false;
    {
        std::lock_guard guard(state_->mutex);
        id = state_->nextID++;
        state_->calls.emplace(id, State::Waiting{service, SteadyClock::now()});
        start = !std::exchange(state_->looking, true);
    }
    if (start) {
        // The thread keeps the state alive; it ends once no call is in flight.
        std::thread([state = state_] { state->look(); }).detach();
    }
    return Call(state_, id);
}

ServiceWatch::Call::Call(Call&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

ServiceWatch::Call::~Call() {
    if (!state_) {
        return;
    }
    auto* state = static_cast<State*>(state_.get());
    {
        std::lock_guard guard(state->mutex);
        state->calls.erase(id_);
    }
    state->changed.notify_all();
}

}  // namespace quorvane::platform
