/*
 * Cancellation is an atomic flag plus an eventfd, both held in a state that copies of a token
 * share. Raising it sets the flag first and then writes to the eventfd, so a sleeper woken from
 * poll finds the flag set. A sleep polls that eventfd beside a boot-clock timer, but takes its
 * result from the flag and the clock, not from which descriptor woke it. A thread-local slot holds
 * the current token; scopes save and restore it, and the static functions read it.
 */
#include "QuorvanePlatform/Cancellation.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace quorvane::platform {

namespace {

std::int64_t bootNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

timespec asTimespec(std::int64_t nanoseconds) {
    return {static_cast<time_t>(nanoseconds / 1'000'000'000),
            static_cast<long>(nanoseconds % 1'000'000'000)};
}

thread_local std::optional<CancellationToken> currentToken;

}  // namespace

// The flag, and an eventfd that becomes readable once it is raised, so a sleeper can
// wait on the boot-clock timer and the cancellation together.
struct CancellationToken::State {
    std::atomic<bool> cancelled = false;
    int wake = -1;

    State() : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~State() {
        if (wake >= 0) {
            ::close(wake);
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() noexcept {
    // Only the first call goes on to write. Nothing reads the eventfd back, so that one write
    // keeps it readable for later polls too.
    if (state_->cancelled.exchange(true)) {
        return;
    }
    if (state_->wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(state_->wake, &one, sizeof one);
    }
}

bool CancellationToken::isCancelled() const noexcept {
    return state_->cancelled.load();
}

bool CancellationToken::sleepFor(std::chrono::nanoseconds duration) const {
    if (isCancelled()) {
        return false;
    }
    if (duration.count() <= 0) {
        return true;
    }
    const std::int64_t deadline = bootNanoseconds() + duration.count();
    const int timer = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer >= 0) {
        itimerspec setting{};
        setting.it_value = asTimespec(deadline);
        if (::timerfd_settime(timer, TFD_TIMER_ABSTIME, &setting, nullptr) != 0) {
            ::close(timer);
            return !isCancelled();
        }
    }
    // Without a timer or a wake-up descriptor (descriptors exhausted) the wait goes in
    // slices of at most a second, each followed by a look at the flag and the clock.
    const bool sliced = timer < 0 || state_->wake < 0;
    bool completed = false;
    for (;;) {
        if (isCancelled()) {
            break;
        }
        const std::int64_t left = deadline - bootNanoseconds();
        if (left <= 0) {
            completed = true;
            break;
        }
        pollfd watched[2] = {{state_->wake, POLLIN, 0}, {timer, POLLIN, 0}};
        // Rounded up so that the last slice never becomes a zero timeout that spins: 2,500,000 ns
        // left gives 2 + 1 = 3 ms.
        const int milliseconds =
            sliced ? static_cast<int>(std::min<std::int64_t>(left / 1'000'000 + 1, 1000)) : -1;
        const int ready = ::poll(watched, 2, milliseconds);
        // An interrupted poll simply goes round again; another failure ends the wait, which counts
        // as complete only if the deadline has passed.
        if (ready < 0 && errno != EINTR) {
            completed = bootNanoseconds() >= deadline;
            break;
        }
    }
    if (timer >= 0) {
        ::close(timer);
    }
    // A cancellation that arrives just as the time runs out still wins.
    return completed && !isCancelled();
}

std::optional<CancellationToken> CancellationToken::current() {
    return currentToken;
}

bool CancellationToken::currentIsCancelled() noexcept {
    return currentToken && currentToken->isCancelled();
}

void CancellationToken::checkCurrent() {
    if (currentIsCancelled()) {
        throw CancellationError();
    }
}

bool CancellationToken::sleepForCurrent(std::chrono::nanoseconds duration) {
    if (currentToken) {
        return currentToken->sleepFor(duration);
    }
    return CancellationToken().sleepFor(duration);
}

// The old token is copied into previous_ before the slot is overwritten. The slot is per thread,
// so a scope must end on the thread that began it.
CancellationScope::CancellationScope(CancellationToken token) : previous_(currentToken) {
    currentToken = std::move(token);
}

CancellationScope::~CancellationScope() {
    currentToken = std::move(previous_);
}

}  // namespace quorvane::platform
