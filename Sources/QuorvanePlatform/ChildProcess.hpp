#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::platform {

struct SpawnOptions {
    // The child leads a session of its own, with no controlling terminal.
    bool newSession = false;
    // Standard input, output and error are /dev/null rather than this process's, so the
    // child holds none of its pipes or terminal.
    bool detachStandardStreams = false;
};

// Starts `executable` with `arguments` after its own path and exactly `environment`
// ("NAME=value" entries, nothing inherited), through posix_spawn: no shell ever reads
// an argument. Returns the child's pid; throws std::system_error when it cannot start.
pid_t spawnProcess(const std::filesystem::path& executable,
                   const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const SpawnOptions& options = {});

// Waits for the child to end and reaps it: its exit status, or absent when a signal
// ended it or it is not a child of this process.
std::optional<int> waitForChild(pid_t pid);

}  // namespace quorvane::platform
