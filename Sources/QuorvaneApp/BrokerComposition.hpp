#pragma once

#include <filesystem>
#include <string_view>

namespace quorvane {

namespace platform {
class BundleSettings;
}

// Where this build runs its broker, by the one placement rule every mode follows: the
// bundle's broker transport setting selects the broker service beside the executable or
// a broker inside this process, and a declared service that is missing is refused, never
// replaced by holding the credentials here.
struct BrokerComposition {
    BrokerComposition() = delete;

    enum class Kind {
        inProcess,
        // The broker service, present.
        service,
        // Declared, but the service executable is missing or cannot be run.
        serviceMissing,
    };

    static constexpr std::string_view missingServiceMessage =
        "This Quorvane build declares the XPC broker composition but its nested broker "
        "service is missing or unreadable. Quorvane will not fall back to holding credentials "
        "in this process; reinstall the application.";

    // The running program's placement. Does not fail.
    static Kind declaredKind();
    // The placement `settings` declare, with the service at `serviceExecutable`.
    static Kind declaredKind(const platform::BundleSettings& settings,
                             const std::filesystem::path& serviceExecutable);
};

}  // namespace quorvane
