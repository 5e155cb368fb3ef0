/*
 * Decides where the broker runs from one bundle setting and, only when that setting asks for the
 * service, from a check of the service's executable on disk. The overload without arguments feeds
 * the other one the main bundle's settings and a path beside the running program. Nothing is
 * cached, so each call looks again.
 */
#include "QuorvaneApp/BrokerComposition.hpp"

#include <unistd.h>

#include <system_error>

#include "QuorvanePlatform/BundleSettings.hpp"

namespace quorvane {

namespace {

constexpr std::string_view transportInfoKey = "QuorvaneBrokerTransport";
constexpr std::string_view serviceTransport = "xpc";
constexpr std::string_view serviceExecutableName = "quorvane-broker-service";

std::filesystem::path serviceBesideThisProgram() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path()
                 : self.parent_path() / std::string(serviceExecutableName);
}

}  // namespace

BrokerComposition::Kind BrokerComposition::declaredKind() {
    return declaredKind(platform::BundleSettings::main(), serviceBesideThisProgram());
}

BrokerComposition::Kind BrokerComposition::declaredKind(
    const platform::BundleSettings& settings, const std::filesystem::path& serviceExecutable) {
    // Only the text "xpc", exactly, declares the service.
    const auto transport = settings.string(transportInfoKey);
    if (!transport || *transport != serviceTransport) {
        return Kind::inProcess;
    }
    std::error_code error;
    // An empty path, the result of a failed read of /proc/self/exe, counts as missing. The
    // regular-file test is needed because a directory can carry the execute bit too and would pass
    // access alone.
    const bool present = !serviceExecutable.empty() &&
                         std::filesystem::is_regular_file(serviceExecutable, error) && !error &&
                         ::access(serviceExecutable.c_str(), X_OK) == 0;
    return present ? Kind::service : Kind::serviceMissing;
}

}  // namespace quorvane
