#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::platform {

// What stopped the process from being hardened: the step and the errno it failed with.
struct HardeningFailure {
    enum class Step {
        // The cryptography library that allocates secret memory could not start.
        secretMemory,
        // RLIMIT_CORE could not be set to zero.
        coreDumps,
        // The process could not be made non-dumpable.
        dumpable,
    };

    Step step = Step::dumpable;
    int error = 0;

    // One line for standard error, without a line feed. It names the step and the
    // system's reason, and says that the process will not go on.
    std::string message() const;
};

// The exit status of a process that could not be hardened (EX_SOFTWARE).
inline constexpr int hardeningFailureExitStatus = 70;

// Made first in every executable's main, before anything reads a secret: starts the
// secret-memory allocator (its pages are excluded from core dumps and locked where the
// system allows), sets the core-dump limit to zero, soft and hard, and makes the process
// non-dumpable. A non-dumpable process cannot be attached to with ptrace, and its
// /proc/<pid>/mem, environ and maps cannot be read, by other processes of the same user,
// agents among them. Absent when every step held; a process that gets a failure must not
// go on to hold credentials. Calling it again is harmless. Child processes inherit the
// core-dump limit of zero but are dumpable again after exec.
std::optional<HardeningFailure> hardenProcess() noexcept;

// Undoes what the caller of a set-user-ID program chose at exec and the program would
// otherwise keep: every signal the caller ignored is handled by default again and none is
// blocked; the soft limits that could stop a process or cut a write short (file size,
// processor time, open files, memory, stack) are raised to their hard limits; descriptors
// 0-2 are open, on /dev/null where the caller closed one, so nothing the program opens
// later takes their place; and no other descriptor survives. Made first in the service's
// main, before anything else runs. Answers the sentence for standard error (without a line
// feed) when a hard limit is too low to run safely, and the process must then not go on.
// Throws only std::bad_alloc, which must stop the process as well.
std::optional<std::string> resetInheritedProcessState();

// Overwrites with zeros the value of every entry `name`=... in the environment block the
// kernel handed this process at exec: the bytes /proc/<pid>/environ shows for as long as
// the process runs, whatever the C library's environment has become since (a variable
// set again or removed leaves its first value there). The names stay. Answers how many
// entries it overwrote; 0 when there are none or the block cannot be found. Never throws.
std::size_t wipeOriginalEnvironmentValues(std::string_view name) noexcept;

}  // namespace quorvane::platform
