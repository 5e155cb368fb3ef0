/*
 * Derives the values that the broker service and its clients must each arrive at separately and
 * still agree on: signing requirement texts, service file names, the service's path and the call
 * limit. Naming runs from serviceNamesForProcess, which supplies this process's environment and
 * bundle, to serviceNamesFor, which decides whether the process gets separate names, and on to
 * serviceNames, which composes them. The signing texts and the execution limit are worked out once
 * and kept in function-local statics; names and paths are computed afresh at each call.
 */
#include "QuorvaneBrokerContract/BrokerContract.hpp"

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"

namespace quorvane {

namespace {

// The identifier and team are placed between the quotes as they stand, without escaping, so
// neither may contain a quote or backslash. Both callers pass compile-time constants.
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
    // The error_code overload reports failure without a filesystem exception, which lets the next
    // line turn it into an empty path. With the link reading /opt/q/bin/app, the result is
    // /opt/q/bin/quorvane-broker-service.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error || self.empty() ? std::filesystem::path()
                                 : self.parent_path() / std::string(serviceExecutableName);
}

std::string BrokerContract::metadataDirectoryMismatch(
    const std::filesystem::path& service, const std::optional<std::string>& serviceSetBy,
    const std::filesystem::path& client, const std::optional<std::string>& clientSetBy) {
    // Each place as what set it names it: the metadata directory itself where the override
    // moved it, else the data directory it lies in. Short enough that both survive the cut
    // every error text is held to; what mends it is making the variables named agree.
    auto place = [](const std::filesystem::path& metadata,
                    const std::optional<std::string>& setBy) -> std::string {
        const bool moved = setBy && *setBy == MetadataStore::directoryOverrideEnvironmentKey;
        std::string text = (moved ? metadata : metadata.parent_path()).string();
        if (setBy) {
            // Three cases: no value adds nothing, an empty one names the home, and any other is
            // quoted as the variable. Metadata in /data/q/meta set by XDG_DATA_HOME reads "/data/q
            // (set by XDG_DATA_HOME)".
            text += setBy->empty() ? " (under this user's home)" : " (set by " + *setBy + ")";
        }
        return text;
    };
    return "The broker service keeps this user's data in " + place(service, serviceSetBy) +
           ", this program in " + place(client, clientSetBy) + ", so nothing was sent.";
}

BrokerContract::ServiceNames BrokerContract::serviceNames(
    const std::optional<std::filesystem::path>& separateMetadataDirectory) {
    if (!separateMetadataDirectory) {
        return {std::string(socketName), std::string(serviceLockName),
                std::string(keychainSocketName)};
    }
    // Normalising keeps a trailing slash, so "/tmp/q/" has no file name and is cut to "/tmp/q";
    // both spellings then hash to the same tag. The root itself stays as it is. Only the text is
    // treated: links are not followed.
    auto normal = separateMetadataDirectory->lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    // Short enough to keep the socket's path within the address's limit.
    const std::string tag = platform::crypto::sha256Hex(normal.string()).substr(0, 16);
    // The tag is always 16 hex digits, so the longest name here, the keychain socket's, has 32
    // characters however long the directory is.
    return {"broker-" + tag + ".socket", "broker-" + tag + ".lock",
            "keychain-" + tag + ".socket"};
}

BrokerContract::ServiceNames BrokerContract::serviceNamesForProcess(bool accountOwned) {
    return serviceNamesFor(MetadataStore::processEnvironment(), platform::BundleSettings::main(),
                           accountOwned);
}

BrokerContract::ServiceNames BrokerContract::serviceNamesFor(
    const std::map<std::string, std::string>& environment, const platform::BundleSettings& bundle,
    bool accountOwned) {
    const auto moved = environment.find(std::string(MetadataStore::directoryOverrideEnvironmentKey));
    // Any one of these is enough for the standard names; an override set to the empty string
    // counts as not set.
    if (accountOwned || moved == environment.end() || moved->second.empty() ||
        bundle.isProductionChannel()) {
        return serviceNames();
    }
    const auto directory = MetadataStore::resolvedDirectory(environment, bundle);
    // An override that resolves to the standard directory shares that directory's data, so it must
    // also share its service and lock.
    if (directory == MetadataStore::standardDirectory()) {
        return serviceNames();
    }
    return serviceNames(directory);
}

// The environment is read at the first call only, so later changes to the variable have no effect
// and every limit derived from this one stays consistent within the process.
BrokerContract::Seconds BrokerContract::executionLimit() noexcept {
    static const Seconds limit = []() noexcept -> Seconds {
        try {
            if (platform::ServiceIdentity::secureExecution() ||
                platform::BundleSettings::main().isProductionChannel()) {
                return executionTimeout;
            }
            const char* named = std::getenv(std::string(executionLimitEnvironmentKey).c_str());
            if (named == nullptr) {
                return executionTimeout;
            }
            const std::string_view text(named);
            int seconds = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), seconds);
            // The whole text must be a number in range: "90" gives 90 seconds, while "", "90s",
            // "+90", "9" and "601" all fall back to 600.
            if (error != std::errc() || end != text.data() + text.size() || seconds < 10 ||
                Seconds(seconds) > executionTimeout) {
                return executionTimeout;
            }
            return Seconds(seconds);
        } catch (...) {
            // The function is noexcept, so an exception from the string or the bundle lookup must
            // end here, with the full limit.
            return executionTimeout;
        }
    }();
    return limit;
}

}  // namespace quorvane
