#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QuorvanePlatform/ChildProcess.hpp"

namespace quorvane {

// What one start executes, every file in it held open by the descriptor its identity
// was just taken from.
struct RuntimeStart {
    // The program the command word names, as identified and approved.
    const platform::ProgramFile& program;
    // The file executed by its descriptor: the program itself, or the interpreter its
    // "#!" line names, started on the program as /dev/fd/N.
    const platform::ProgramFile& executed;
    // The name the child sees as its own.
    std::string argument0;
    // What follows it, as the child receives it: the command's arguments, behind the
    // interpreter's words and the program for a "#!" program, with a script that is read
    // through its descriptor named /dev/fd/N.
    std::vector<std::string> arguments;
    // The descriptors the child keeps open, so that it can read those /dev/fd/N.
    std::vector<int> inheritedDescriptors;
    // The command's arguments as the owner approved them.
    const std::vector<std::string>& commandArguments;
};

// The seam through which a runtime delivery starts its child. `start` says what to
// execute and with which words (its path is the resolved real path); `environment` is
// the child's whole environment. Answers the child's exit status once it has ended, or
// throws when it cannot be started.
class RuntimeChildLauncher {
  public:
    virtual ~RuntimeChildLauncher() = default;
    virtual std::int32_t run(const RuntimeStart& start,
                             const std::filesystem::path& workingDirectory,
                             const platform::ChildEnvironment& environment) = 0;
};

// Starts the child with the platform's child process: the open file itself is executed,
// no shell, the terminal's streams shared. A child ended by a signal reads as 128 plus
// the signal's number. Keeps no state.
class ProcessRuntimeChildLauncher final : public RuntimeChildLauncher {
  public:
    static constexpr const char* notStartedMessage = "The command could not be started.";

    // Throws QuorvaneError::invalidInput notStartedMessage when the child cannot start
    // (the system's reason is dropped).
    std::int32_t run(const RuntimeStart& start, const std::filesystem::path& workingDirectory,
                     const platform::ChildEnvironment& environment) override;
};

struct RuntimeChildLaunchers {
    RuntimeChildLaunchers() = delete;
    static std::shared_ptr<RuntimeChildLauncher> platformDefault();
};

}  // namespace quorvane
