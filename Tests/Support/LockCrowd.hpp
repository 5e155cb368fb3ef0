#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

// Processes that hold locks as the owner's other programs may: one that took a lock and left
// it to its child, and one that holds very many descriptors of a file with very many locks.
namespace quorvane::testing {

// A child process of the test's, killed and reaped when it goes.
struct Helper {
    pid_t pid = 0;
    ~Helper() { end(); }
    // Kills it and waits for it to end (reaping it where it is this process's child).
    void end() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            pid = 0;
        }
    }
};

// Starts a child that, as `user`, calls `ready()` and then waits to be killed; `ready`
// answers a number the child reports back (its own pid by default).
inline pid_t startChild(Helper& helper, uid_t user, const std::function<pid_t()>& ready) {
    int told[2];
    if (::pipe(told) != 0) {
        return 0;
    }
    helper.pid = ::fork();
    if (helper.pid == 0) {
        ::close(told[0]);
        if (user != 0 && (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)) {
            ::_exit(1);
        }
        const pid_t answer = ready();
        if (::write(told[1], &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) {
            ::_exit(1);
        }
        for (;;) {
            ::pause();
        }
    }
    ::close(told[1]);
    pid_t answer = 0;
    if (::read(told[0], &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) {
        answer = 0;
    }
    ::close(told[0]);
    return answer;
}

// Takes the lock on `file` and leaves it to a child that keeps it, then ends, as a launcher
// that started a program with the descriptor does: answers the keeper's pid.
inline pid_t takeAndLeave(const std::filesystem::path& file, bool keeperHides) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        return 0;
    }
    int told[2];
    if (::pipe(told) != 0) {
        return 0;
    }
    const pid_t keeper = ::fork();
    if (keeper == 0) {
        if (keeperHides) {
            ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
            ::prctl(PR_SET_NAME, "quorvane", 0, 0, 0);
        }
        const char ready = 1;
        if (::write(told[1], &ready, 1) != 1) {
            ::_exit(1);
        }
        for (;;) {
            ::pause();
        }
    }
    char ready = 0;
    return ::read(told[0], &ready, 1) == 1 ? keeper : 0;
}

// Takes 1,000 POSIX locks on `file` (bytes apart, so the system keeps each) and holds 16,000
// descriptors of it: a process whose descriptors a search for a lock's holder once read
// whole, each entry listing every lock. Answers this process's pid, or 0 when it could not.
inline pid_t holdCrowdedDescriptors(const std::filesystem::path& file) {
    const rlimit room{20'000, 20'000};
    if (::setrlimit(RLIMIT_NOFILE, &room) != 0) {
        return 0;
    }
    const int fd = ::open(file.c_str(), O_RDWR);
    for (int n = 0; n < 1000 && fd >= 0; ++n) {
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 2 * n;
        range.l_len = 1;
        if (::fcntl(fd, F_SETLK, &range) != 0) {
            return 0;
        }
    }
    for (int n = 1; n < 16'000; ++n) {
        if (::dup(fd) < 0) {
            return 0;
        }
    }
    return fd < 0 ? 0 : ::getpid();
}

}  // namespace quorvane::testing
