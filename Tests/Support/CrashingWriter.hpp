#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "QuorvanePlatform/Files.hpp"

namespace quorvane::testing {

// Runs `write` in a forked child that dies when an atomic replace reaches `step`, as a
// process killed there would; the test fails unless the child died at that step.
inline void writeKilledAt(platform::files::ReplaceStep step, const std::function<void()>& write) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::files::setReplaceFaultHook([step](platform::files::ReplaceStep reached) {
            if (reached == step) {
                ::_exit(0);
            }
            return true;
        });
        write();
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child did not reach the step it was to die at";
}

}  // namespace quorvane::testing
