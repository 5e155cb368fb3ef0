#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "QuorvanePlatform/Files.hpp"

namespace quorvane::testing {

// A child process that takes an exclusive lock on a lock file and keeps it until
// released, so a test can watch what this process does meanwhile. Make it before
// the test starts any thread: it forks.
class ProcessHoldingLock {
  public:
    // Returns once the child holds the lock.
    explicit ProcessHoldingLock(const std::filesystem::path& lockFile) {
        int locked[2];
        int release[2];
        if (::pipe(locked) != 0) {
            throw std::runtime_error("pipe failed");
        }
        if (::pipe(release) != 0) {
            ::close(locked[0]);
            ::close(locked[1]);
            throw std::runtime_error("pipe failed");
        }
        child_ = ::fork();
        if (child_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (child_ == 0) {
            ::close(locked[0]);
            ::close(release[1]);
            int status = 1;
            try {
                platform::files::FileLock lock(lockFile, 0600);
                char byte = 1;
                if (::write(locked[1], &byte, 1) == 1) {
                    // Until the parent closes its end, or dies.
                    if (::read(release[0], &byte, 1) < 0) {
                        // The parent is gone: the lock is let go all the same.
                    }
                    status = 0;
                }
            } catch (...) {
            }
            ::_exit(status);
        }
        ::close(locked[1]);
        ::close(release[0]);
        release_ = release[1];
        char byte = 0;
        ssize_t read = ::read(locked[0], &byte, 1);
        ::close(locked[0]);
        if (read != 1) {
            this->release();
            throw std::runtime_error("the child process could not take the lock");
        }
    }
    ProcessHoldingLock(const ProcessHoldingLock&) = delete;
    ProcessHoldingLock& operator=(const ProcessHoldingLock&) = delete;
    ~ProcessHoldingLock() { release(); }

    // The child that holds the lock.
    pid_t pid() const { return child_; }

    // Lets the child drop the lock and waits for it to end; true when it ended well.
    bool release() {
        if (release_ >= 0) {
            ::close(release_);
            release_ = -1;
        }
        if (child_ > 0) {
            int status = 0;
            ended_ = ::waitpid(child_, &status, 0) == child_ && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
            child_ = -1;
        }
        return ended_;
    }

  private:
    pid_t child_ = -1;
    int release_ = -1;
    bool ended_ = false;
};

}  // namespace quorvane::testing
