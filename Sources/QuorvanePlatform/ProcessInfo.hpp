#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quorvane::platform {

// What the system tells about a running process, read from /proc.
struct ProcessSnapshot {
    pid_t pid = 0;
    pid_t parentPID = 0;
    // When the process started, in microseconds since the Unix epoch. Derived from the
    // boot time and the start offset the kernel keeps, so it is the same on every read
    // and, with the pid, names one process even after the pid is reused.
    std::int64_t startTimeMicroseconds = 0;
    // The executable's path, without the " (deleted)" the kernel adds after it has been
    // replaced or removed. Empty when it cannot be read (another user's process, a
    // zombie, a kernel thread).
    std::string executablePath;
    // The current working directory; empty when it cannot be read.
    std::string workingDirectory;
    // The program its command line names first (argv[0], whatever the process wrote
    // there), cut at `longestCommandName` bytes; empty when it cannot be read. Readable of
    // any process, unlike the executable's path, and no proof of what it runs.
    std::string commandName;
    static constexpr std::size_t longestCommandName = 256;
    // Its whole command line, the arguments apart by spaces, cut at `longestCommandLine`
    // bytes; empty when it cannot be read. As the process wrote it, like commandName.
    std::string commandLine;
    static constexpr std::size_t longestCommandLine = 512;
    // It has ended and waits to be reaped (a zombie): it runs nothing any more.
    bool ended = false;
};

// Reads process `pid`. Absent when there is no such process (including one that has
// exited and been reaped) or its status cannot be read; the path fields are empty when
// only they cannot be read. Never throws.
std::optional<ProcessSnapshot> readProcess(pid_t pid) noexcept;

// The name of process `pid`'s executable, to name the process to the owner: its exe's file
// name where that can be read, else the name the kernel keeps for it (its comm, which the
// process may change), or where the kernel cut that name at its 15 bytes, the name of the
// program its command line names when that goes on from the cut name; empty when none can be
// read. Never throws.
std::string executableName(pid_t pid) noexcept;

// Whether process `pid` runs a program that hides its executable, as Quorvane's own do and
// any program may: it made itself undumpable, so the kernel gives its /proc entries to root
// while it runs as another user, and only a reader with root's powers sees what it runs.
// False for a process of root's, of which this cannot be told, and for one that has ended.
// Never throws.
bool hidesExecutable(pid_t pid) noexcept;

// The users process `pid` runs as, from its status; absent when that cannot be read. Never
// throws.
struct ProcessUsers {
    uid_t real = 0;
    uid_t effective = 0;
};
std::optional<ProcessUsers> processUsers(pid_t pid) noexcept;

// A name a process gives itself, as the owner reads it: in quotes, as one short run of plain
// text (“quorvane”), for it is the process's own to choose and no proof of what it runs.
std::string quotedOwnName(std::string_view name);
// Process `pid`, which hides its executable, as the owner is told of it: "process 4242, which
// hides its executable and calls itself “quorvane”", `name` being the name it gives itself
// (left out when empty).
std::string hidingProcessDescribed(pid_t pid, std::string_view name);

// The start time the kernel gives process `pid`, in clock ticks since boot (field 22 of its
// stat): the same on every read, so with the pid it names one process, whoever reads it. None
// when it does not run (a process waiting to be reaped runs nothing) or cannot be read. Never
// throws.
std::optional<std::uint64_t> startTicks(pid_t pid) noexcept;

// Whether the system says process `pid` is stopped (by a signal such as SIGSTOP, or by a
// debugger), so that it runs nothing until it is continued. Never throws.
bool processStopped(pid_t pid) noexcept;

// Keeps `thread` off the processor the calling thread runs on, where the process may use
// another. A helper that a launch starts to prepare something beside it otherwise starts on
// the launching thread's processor, and the two share that one until the scheduler next
// spreads its work, milliseconds later: the launch waits for its own helper meanwhile. For
// short-lived helpers: the thread keeps the narrower choice of processors until it ends.
void keepOffThisProcessor(std::thread& thread) noexcept;

}  // namespace quorvane::platform
