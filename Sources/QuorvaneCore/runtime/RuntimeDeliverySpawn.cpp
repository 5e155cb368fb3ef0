#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/runtime/RuntimeDelivery.hpp"

namespace quorvane {

namespace {

[[noreturn]] void changedAfterApproval() {
    throw QuorvaneError::policyDenied(
        std::string(RuntimeDeliveryService::changedAfterApprovalMessage));
}

}  // namespace

std::int32_t RuntimeDeliveryService::spawn(const Values& secrets,
                                           const std::filesystem::path& executable,
                                           const std::vector<std::string>& arguments,
                                           const std::filesystem::path& workingDirectory,
                                           const SearchEnvironment& searchEnvironment,
                                           const ExecutableIdentity& expected) {
    // Every file of the command is opened once here: its identity is read through this
    // descriptor, and this descriptor is what the child executes or reads, so a file
    // renamed over a path from now on is never what runs.
    const ExecutableIdentity::Pinned pinned =
        ExecutableIdentity::pin(executable, arguments, workingDirectory, searchEnvironment);
    if (!pinned.steady() || pinned.identity != expected) {
        changedAfterApproval();
    }

    const auto source = environmentSource_();
    platform::ChildEnvironment environment;
    for (const auto name : baseEnvironmentNames) {
        if (const auto found = source.find(std::string(name)); found != source.end()) {
            environment.set(name, found->second);
        }
    }
    if (!environment.contains("PATH")) {
        environment.set("PATH", ExecutableIdentity::defaultSearchPath);
    }

    const auto descriptorPath = [](const platform::ProgramFile& file) {
        return "/dev/fd/" + std::to_string(file.descriptor());
    };
    std::vector<std::string> childArguments = arguments;
    std::vector<int> inherited;
    // The interpreter is told to run /dev/fd/N in place of the script's path, so the
    // script sees that as its own name ($0, __file__), as a "#!" program started from its
    // descriptor always has; Python still puts the script's real directory on its path.
    if (pinned.script && pinned.scriptThroughDescriptor) {
        childArguments[pinned.scriptArgument] = descriptorPath(pinned.script->file);
        inherited.push_back(pinned.script->file.descriptor());
    }
    const platform::ProgramFile* executed = &pinned.program.file;
    std::string argument0 = pinned.program.file.path().string();
    if (pinned.interpreter) {
        // What the kernel would do with the "#!" line, done from the descriptors that were
        // identified: the interpreter is executed with its words, then the program as
        // /dev/fd/N, then the arguments. Left to the kernel, the interpreter would be
        // opened by its path. An interpreter that could not be identified is left to the
        // kernel, which still reads the program itself through its descriptor.
        std::vector<std::string> words(pinned.interpreterWords.begin() + 1,
                                       pinned.interpreterWords.end());
        words.push_back(descriptorPath(pinned.program.file));
        childArguments.insert(childArguments.begin(), words.begin(), words.end());
        inherited.push_back(pinned.program.file.descriptor());
        executed = &pinned.interpreter->file;
        argument0 = pinned.interpreterWords.front();
    }
    const RuntimeStart start{pinned.program.file,  *executed,
                             std::move(argument0), std::move(childArguments),
                             std::move(inherited), arguments};

    std::int32_t status = 0;
    withDeliveredEnvironment(secrets, 0, environment,
                             [&](const platform::ChildEnvironment& finished) {
                                 // A script handed over by its path is opened by the
                                 // program itself, so it is identified once more right
                                 // before the start; a file swapped in after this still
                                 // goes unseen, which only a descriptor would prevent.
                                 if (pinned.script && !pinned.scriptThroughDescriptor &&
                                     ExecutableIdentity::File::capture(pinned.scriptPath) !=
                                         expected.script) {
                                     changedAfterApproval();
                                 }
                                 status = launcher_->run(start, workingDirectory, finished);
                             });
    return status;
}

void RuntimeDeliveryService::withDeliveredEnvironment(const Values& pairs, std::size_t next,
                                                      platform::ChildEnvironment& environment,
                                                      const Body& body) {
    if (next == pairs.size()) {
        body(environment);
        return;
    }
    const std::string& name = pairs[next].first;
    const VaultSecret& secret = pairs[next].second;
    // Checked only when its turn comes; the text is copied straight from the secret's own
    // storage into the environment's, never into an ordinary string.
    secret.withRuntimeEnvironmentValue(
        [&](std::string_view value) { environment.set(name, value); });
    try {
        withDeliveredEnvironment(pairs, next + 1, environment, body);
    } catch (...) {
        environment.blank(name);
        throw;
    }
    environment.blank(name);
}

}  // namespace quorvane
