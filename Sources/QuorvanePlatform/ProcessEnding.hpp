#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <vector>

// Ending processes of the owner's own that the owner asked to end: each asked first
// (SIGTERM), then, where it still runs after a grace, made to (SIGKILL). A pid may be
// taken by another process at any moment, so each one is named by its start time as well
// and checked again before every signal, which goes through a descriptor of the process
// opened before the check (a pidfd): a process that is not the one named is never signalled.
namespace quorvane::platform {

// One process to end: its pid and its start time as ProcessSnapshot gives it.
struct ProcessToEnd {
    pid_t process = 0;
    std::int64_t startTimeMicroseconds = 0;
    friend bool operator==(const ProcessToEnd&, const ProcessToEnd&) = default;
};

// What became of one of them.
struct ProcessEnding {
    pid_t process = 0;
    // It runs no more: it ended, waits to be reaped, or its pid names another process now.
    bool ended = false;
    // It had to be made to end (SIGKILL): it did not end when asked.
    bool killed = false;
    // It was left alone: by the time of the press it no longer held what it was named for.
    bool spared = false;
    friend bool operator==(const ProcessEnding&, const ProcessEnding&) = default;
};

// Whether the process named by `process` and its start time still runs (a process waiting
// to be reaped runs nothing). Never throws.
bool stillRuns(const ProcessToEnd& process) noexcept;

// Whether the kernel has a process of that id that has not ended, whatever it lets this
// process read of it: a process that hides what it runs from the owner's others still runs.
// Never throws.
bool processRuns(pid_t process) noexcept;

// Asks each of `processes` to end, waits up to `grace` for them, makes those that still run
// end and waits up to `afterKill` more; returns what became of each, in order. Blocks for
// up to `grace + afterKill`: never call it on a thread that must answer meanwhile. The
// calling process itself is never signalled. Never throws.
std::vector<ProcessEnding> endProcesses(const std::vector<ProcessToEnd>& processes,
                                        std::chrono::milliseconds grace,
                                        std::chrono::milliseconds afterKill) noexcept;

}  // namespace quorvane::platform
