/*
 * Runs posted jobs on the main thread, first from a queue of its own and, after a handover,
 * through the dialogs' event loop. One mutex guards the whole shared state, and each post looks
 * under it to see which of the two takes the job. Call open before the first post that matters,
 * then serve, which blocks until the work is stopped.
 */
#include "QuorvaneApp/desktop/MainThread.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <deque>

#include "QuorvaneApp/prompts/OwnerDialogs.hpp"

namespace quorvane {

namespace {

struct Loop {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> jobs;
    bool open = false;
    bool stopping = false;
    // Once set, every job goes to the dialogs' application.
    OwnerDialogs* dialogs = nullptr;
};

Loop& loop() {
    // Never freed, so a thread that still posts while the process runs its static destructors
    // finds a live mutex.
    static Loop* shared = new Loop();
    return *shared;
}

}  // namespace

void MainThread::post(std::function<void()> job) {
    Loop& state = loop();
    {
        std::lock_guard guard(state.mutex);
        if (state.dialogs != nullptr) {
            // Under the lock, so that no job overtakes those handed over before it.
            state.dialogs->post(std::move(job));
            return;
        }
        if (!state.open) {
            return;
        }
        state.jobs.push_back(std::move(job));
    }
    state.posted.notify_one();
}

void MainThread::open() {
    Loop& state = loop();
    std::lock_guard guard(state.mutex);
    state.open = true;
    state.stopping = false;
}

void MainThread::serve() {
    Loop& state = loop();
    OwnerDialogs* dialogs = nullptr;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(state.mutex);
            state.posted.wait(lock, [&] {
                return state.stopping || state.dialogs != nullptr || !state.jobs.empty();
            });
            // Tested before the queue, so jobs still waiting when stop is called are not run.
            if (state.stopping) {
                break;
            }
            if (state.dialogs != nullptr) {
                dialogs = state.dialogs;
                break;
            }
            job = std::move(state.jobs.front());
            state.jobs.pop_front();
        }
        // Runs with the mutex released, because the job may itself call post, stop or handOver,
        // which lock it again.
        job();
    }
    if (dialogs != nullptr) {
        dialogs->serve();
    }
    // Declared outside the locked block so that the dropped jobs, and whatever they captured, are
    // destroyed after the mutex is released.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(state.mutex);
        state.open = false;
        state.stopping = false;
        dropped.swap(state.jobs);
    }
}

void MainThread::stop() {
    Loop& state = loop();
    std::lock_guard guard(state.mutex);
    if (state.dialogs != nullptr) {
        state.dialogs->quit();
        return;
    }
    // No notification is needed: the caller is a job that serve is running, and serve tests this
    // flag before it sleeps again.
    state.stopping = true;
}

void MainThread::handOver(OwnerDialogs& dialogs) {
    Loop& state = loop();
    {
        std::lock_guard guard(state.mutex);
        // The waiting jobs move first and the pointer is set under the same lock. With A and B
        // queued and C posted meanwhile, C either joins the queue before the move or goes to the
        // dialogs after it, so it stays behind A and B.
        for (auto& job : state.jobs) {
            dialogs.post(std::move(job));
        }
        state.jobs.clear();
        state.dialogs = &dialogs;
    }
    state.posted.notify_one();
}

bool MainThread::isCurrent() {
    // The kernel gives a process's first thread the process's own identifier.
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

}  // namespace quorvane
