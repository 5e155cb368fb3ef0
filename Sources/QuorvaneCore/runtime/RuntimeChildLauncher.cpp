/*
 * Starts the program a RuntimeStart names as a child process, waits for it to end and hands back
 * its status; a failed start becomes a QuorvaneError here.
 */
#include "QuorvaneCore/runtime/RuntimeChildLauncher.hpp"

#include <system_error>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

std::int32_t ProcessRuntimeChildLauncher::run(const RuntimeStart& start,
                                              const std::filesystem::path& workingDirectory,
                                              const platform::ChildEnvironment& environment) {
    pid_t child = -1;
    try {
        child = platform::spawnProgram(start.executed, start.argument0, start.arguments,
                                       environment, workingDirectory,
                                       start.inheritedDescriptors);
    } catch (const std::system_error&) {
        // Covers the start alone: an exception out of the wait below leaves run unchanged.
        throw QuorvaneError::invalidInput(notStartedMessage);
    }
    return platform::waitForChildEnding(child).status();
}

std::shared_ptr<RuntimeChildLauncher> RuntimeChildLaunchers::platformDefault() {
    return std::make_shared<ProcessRuntimeChildLauncher>();
}

}  // namespace quorvane
