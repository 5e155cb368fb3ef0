#include "QuorvaneCore/runtime/RuntimeChildLauncher.hpp"

#include <system_error>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

std::int32_t ProcessRuntimeChildLauncher::run(const platform::ProgramFile& program,
                                              const std::vector<std::string>& arguments,
                                              const std::filesystem::path& workingDirectory,
                                              const platform::ChildEnvironment& environment) {
    pid_t child = -1;
    try {
        child = platform::spawnProgram(program, program.path().string(), arguments, environment,
                                       workingDirectory);
    } catch (const std::system_error&) {
        throw QuorvaneError::invalidInput(notStartedMessage);
    }
    return platform::waitForChildEnding(child).status();
}

std::shared_ptr<RuntimeChildLauncher> RuntimeChildLaunchers::platformDefault() {
    return std::make_shared<ProcessRuntimeChildLauncher>();
}

}  // namespace quorvane
