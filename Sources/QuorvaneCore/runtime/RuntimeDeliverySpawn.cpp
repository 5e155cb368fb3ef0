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
                                           const ExecutableIdentity& expected) {
    // The program is opened once here: its identity is read through this descriptor, and
    // this descriptor is what the child executes, so a file renamed over the path from
    // now on is never what runs.
    ExecutableIdentity::Opened program = ExecutableIdentity::open(executable);
    const ExecutableIdentity current{program.identity,
                                     ExecutableIdentity::captureScript(arguments, workingDirectory)};
    if (!program.steady || current != expected) {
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

    std::int32_t status = 0;
    withDeliveredEnvironment(secrets, 0, environment,
                             [&](const platform::ChildEnvironment& finished) {
                                 // The interpreter opens a script by its path, so the
                                 // script is identified once more right before the start.
                                 if (ExecutableIdentity::captureScript(
                                         arguments, workingDirectory) != expected.script) {
                                     changedAfterApproval();
                                 }
                                 status = launcher_->run(program.file, arguments,
                                                         workingDirectory, finished);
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
