#include "QuorvaneBrokerContract/BrokerContract.hpp"

#include <system_error>

namespace quorvane {

namespace {

std::string codeSigningRequirement(std::string_view identifier) {
    std::string requirement =
        "anchor apple generic and certificate leaf[field.1.2.840.113635.100.6.1.13] exists and "
        "certificate leaf[subject.OU] = \"";
    requirement += BrokerContract::teamIdentifier();
    requirement += "\" and identifier \"";
    requirement += identifier;
    requirement += "\"";
    return requirement;
}

}  // namespace

const std::string& BrokerContract::teamIdentifier() {
    static const std::string team = QUORVANE_TEAM_IDENTIFIER;
    return team;
}

// Function-local statics: composed exactly once, also when several threads ask first.
const std::string& BrokerContract::appCodeSigningRequirement() {
    static const std::string requirement = codeSigningRequirement(appIdentifier);
    return requirement;
}

const std::string& BrokerContract::brokerCodeSigningRequirement() {
    static const std::string requirement = codeSigningRequirement(brokerIdentifier);
    return requirement;
}

std::filesystem::path BrokerContract::serviceExecutable() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error || self.empty() ? std::filesystem::path()
                                 : self.parent_path() / std::string(serviceExecutableName);
}

}  // namespace quorvane
