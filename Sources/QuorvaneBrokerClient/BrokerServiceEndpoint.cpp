#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"

#include <unistd.h>

#include <array>
#include <string_view>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"

extern char** environ;

namespace quorvane {

namespace {

constexpr std::array<std::string_view, 10> inheritedEverywhere = {
    "HOME",     "USER", "LOGNAME",         "LANG",          "LC_ALL",
    "LC_CTYPE", "TZ",   "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
};

// Honoured by the service only outside production builds, and passed on only there.
constexpr std::array<std::string_view, 4> inheritedOutsideProduction = {
    MetadataStore::directoryOverrideEnvironmentKey,
    "QUORVANE_KEYCHAIN_DIRECTORY",
    platform::RuntimeDirectory::overrideEnvironmentKey,
    BrokerContract::serviceTestScriptEnvironmentKey,
};

}  // namespace

BrokerServiceEndpoint BrokerServiceEndpoint::standard() {
    BrokerServiceEndpoint endpoint;
    try {
        const auto location = platform::RuntimeDirectory::locateForProcess();
        endpoint.runtimeDirectory = location.directory;
        endpoint.runtimeDirectoryOwner = location.serviceUser;
        endpoint.serviceUser = location.serviceUser;
        endpoint.accountOwned = location.accountOwned;
    } catch (const platform::LocalIPCError& error) {
        endpoint.unavailable = error.what();
    }
    endpoint.socketName = std::string(BrokerContract::socketName);
    endpoint.serviceExecutable = BrokerContract::serviceExecutable();
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        if (auto equals = text.find('='); equals != std::string_view::npos) {
            environment.emplace(std::string(text.substr(0, equals)),
                                std::string(text.substr(equals + 1)));
        }
    }
    endpoint.serviceEnvironment =
        serviceEnvironmentFrom(environment, platform::BundleSettings::main());
    return endpoint;
}

std::vector<std::string> BrokerServiceEndpoint::serviceEnvironmentFrom(
    const Environment& environment, const platform::BundleSettings& bundle) {
    std::vector<std::string> entries;
    auto pass = [&](std::string_view key) {
        if (auto found = environment.find(std::string(key)); found != environment.end()) {
            entries.push_back(found->first + "=" + found->second);
        }
    };
    for (auto key : inheritedEverywhere) {
        pass(key);
    }
    if (!bundle.isProductionChannel()) {
        for (auto key : inheritedOutsideProduction) {
            pass(key);
        }
    }
    return entries;
}

}  // namespace quorvane
