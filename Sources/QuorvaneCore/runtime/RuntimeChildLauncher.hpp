#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QuorvanePlatform/ChildProcess.hpp"

namespace quorvane {

// The seam through which a runtime delivery starts its child. `program` is the program
// file held open by the descriptor its identity was just taken from (its path is the
// resolved real path, which the child sees as its own name); `arguments` come after it;
// `environment` is the child's whole environment. Answers the child's exit status once
// it has ended, or throws when it cannot be started.
class RuntimeChildLauncher {
  public:
    virtual ~RuntimeChildLauncher() = default;
    virtual std::int32_t run(const platform::ProgramFile& program,
                             const std::vector<std::string>& arguments,
                             const std::filesystem::path& workingDirectory,
                             const platform::ChildEnvironment& environment) = 0;
};

// Starts the child with the platform's child process: the open program itself is
// executed, no shell, the terminal's streams shared. A child ended by a signal reads as
// 128 plus the signal's number. Keeps no state.
class ProcessRuntimeChildLauncher final : public RuntimeChildLauncher {
  public:
    static constexpr const char* notStartedMessage = "The command could not be started.";

    // Throws QuorvaneError::invalidInput notStartedMessage when the child cannot start
    // (the system's reason is dropped).
    std::int32_t run(const platform::ProgramFile& program,
                     const std::vector<std::string>& arguments,
                     const std::filesystem::path& workingDirectory,
                     const platform::ChildEnvironment& environment) override;
};

struct RuntimeChildLaunchers {
    RuntimeChildLaunchers() = delete;
    static std::shared_ptr<RuntimeChildLauncher> platformDefault();
};

}  // namespace quorvane
