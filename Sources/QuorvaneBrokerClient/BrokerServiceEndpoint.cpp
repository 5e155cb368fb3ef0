#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/ChildProcess.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/RemoteKeychain.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"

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
    const auto names = BrokerContract::serviceNamesForProcess(endpoint.accountOwned);
    endpoint.metadataDirectory = MetadataStore::defaultDirectory();
    endpoint.metadataDirectorySetBy = std::string(MetadataStore::directorySetBy(
        MetadataStore::processEnvironment(), platform::BundleSettings::main()));
    endpoint.socketName = names.socket;
    endpoint.keychainSocketName = names.keychainSocket;
    // The account's service is the one installed for it, where only root can change it;
    // a service of the user's own is the one beside this program.
    endpoint.serviceExecutable = endpoint.accountOwned ? platform::ServiceAccount::installedService()
                                                       : BrokerContract::serviceExecutable();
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

std::shared_ptr<platform::LocalIPCConnection> BrokerServiceEndpoint::connect(
    const std::string& name, const platform::LocalIPCConnection::Limits& limits,
    std::shared_ptr<platform::WorkerPool> pool, std::chrono::steady_clock::time_point deadline,
    std::optional<std::string>* refusal) const {
    using Clock = std::chrono::steady_clock;
    auto refuse = [&](std::string why) {
        if (refusal != nullptr) {
            *refusal = std::move(why);
        }
        return nullptr;
    };
    if (unavailable) {
        return refuse(*unavailable);
    }
    const platform::ServiceLocation location{
        runtimeDirectory, runtimeDirectoryOwner.value_or(serviceUser.value_or(::geteuid())),
        accountOwned};
    std::optional<platform::files::Directory> directory;
    bool refused = false;
    std::string why;
    // Throws LocalIPCError; noService when nobody listens (or, for the account's
    // directory, when the service has not made it yet).
    auto attempt = [&]() -> std::shared_ptr<platform::LocalIPCConnection> {
        if (!directory) {
            directory.emplace(platform::RuntimeDirectory::openForClient(location));
        }
        auto connection =
            platform::LocalIPCConnection::connect(*directory, name, limits, pool, serviceUser);
        if (!accountOwned) {
            // Said once per process, where the owner (or the agent host's log) sees it.
            static std::once_flag said;
            std::call_once(said, [] {
                std::fprintf(stderr, "quorvane: %s\n", unprotectedServiceLine.data());
            });
        }
        return connection;
    };
    // False when the attempt should not be made again: the client refused what it found,
    // or the failure is not an absent service.
    auto mayRetry = [&](const platform::LocalIPCError& error) {
        if (error.reason() == platform::LocalIPCError::Reason::peerRefused) {
            refused = true;
            why = error.what();
            return false;
        }
        return error.reason() == platform::LocalIPCError::Reason::noService;
    };
    try {
        return attempt();
    } catch (const platform::LocalIPCError& error) {
        if (!mayRetry(error) || serviceExecutable.empty()) {
            return refused ? refuse(why) : nullptr;
        }
    } catch (const std::exception&) {
        // A runtime directory that is loose, linked or another's is never used.
        return nullptr;
    }
    if (accountOwned) {
        if (auto why = installedServiceRefusal(serviceExecutable)) {
            return refuse(*why);
        }
    }
    if (auto why = startService()) {
        return refuse(*why);
    }
    const auto until = std::min(deadline, Clock::now() + startWait);
    for (;;) {
        try {
            return attempt();
        } catch (const platform::LocalIPCError& error) {
            if (!mayRetry(error) || Clock::now() >= until) {
                return refused ? refuse(why) : nullptr;
            }
        } catch (const std::exception&) {
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string BrokerServiceEndpoint::mendingCommand() {
    // The build folder holds bin/, where this program runs from.
    std::error_code error;
    auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (!error && folder.filename() == "bin" && folder.has_parent_path()) {
        folder = folder.parent_path();
    }
    return "Mend it as root: sudo -k scripts/install-account " +
           (error || folder.empty() ? std::string("build") : folder.string());
}

namespace {

std::mutex& restartAdviceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& restartAdviceSentence() {
    static std::string sentence;
    return sentence;
}

}  // namespace

void BrokerServiceEndpoint::adviseRestart(std::string sentence) {
    std::lock_guard guard(restartAdviceMutex());
    restartAdviceSentence() = std::move(sentence);
}

std::string BrokerServiceEndpoint::restartAdvice() {
    std::lock_guard guard(restartAdviceMutex());
    return restartAdviceSentence();
}

bool BrokerServiceEndpoint::programWasReplaced(const std::filesystem::path& image) {
    // The link names the file the process was started from; once that file was renamed
    // over or removed, the name no longer leads to the image that runs (the kernel adds
    // " (deleted)", or another file lies there now).
    std::error_code error;
    const auto named = std::filesystem::read_symlink(image, error);
    struct stat running {};
    struct stat onDisk {};
    if (error || ::stat(image.c_str(), &running) != 0) {
        return false;
    }
    if (::stat(named.c_str(), &onDisk) != 0) {
        return true;
    }
    return running.st_dev != onDisk.st_dev || running.st_ino != onDisk.st_ino;
}

std::optional<std::string> BrokerServiceEndpoint::installedServiceRefusal(
    const std::filesystem::path& executable) {
    const auto account = platform::ServiceAccount::lookup();
    struct stat file {};
    struct stat folder {};
    if (::lstat(executable.c_str(), &file) != 0) {
        return "The Quorvane broker service is not installed for the quorvane account. " +
               mendingCommand();
    }
    const bool folderIsRoots = ::lstat(executable.parent_path().c_str(), &folder) == 0 &&
                               S_ISDIR(folder.st_mode) && folder.st_uid == 0 &&
                               (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!account || !S_ISREG(file.st_mode) || file.st_uid != account->uid ||
        (file.st_mode & S_ISUID) == 0 || (file.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
        !folderIsRoots) {
        // It must belong to the account, be set-user-ID to it and lie in a folder only
        // root can change.
        return "Quorvane did not start " + executable.string() +
               ": it is not the broker service installed for the quorvane account. " +
               mendingCommand();
    }
    return std::nullopt;
}

std::optional<std::string> BrokerServiceEndpoint::startService() const {
    // The service detaches itself and returns once it listens, or gives up; one that gave
    // up has said why on its standard error, which comes here, and no socket is coming to
    // wait for.
    int pipe[2] = {-1, -1};
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return std::string(BrokerErrorWire::unavailableMessage);
    }
    std::optional<int> status;
    try {
        platform::SpawnOptions options{true, true};
        options.standardError = pipe[1];
        const pid_t starter =
            platform::spawnProcess(serviceExecutable, {"--detach"}, serviceEnvironment, options);
        ::close(pipe[1]);
        pipe[1] = -1;
        status = platform::waitForChild(starter);
    } catch (const std::exception&) {
        if (pipe[1] >= 0) {
            ::close(pipe[1]);
        }
        ::close(pipe[0]);
        return std::string(BrokerErrorWire::unavailableMessage) + " " +
               serviceExecutable.string() + " could not be started.";
    }
    if (status == std::optional<int>(0)) {
        ::close(pipe[0]);
        return std::nullopt;
    }
    // The service that gave up has ended, or is ending: what it said is in the pipe, up to
    // its end. A bounded read: nothing it writes makes the client wait or grow.
    std::string said;
    char buffer[512];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (said.size() < 4096 && std::chrono::steady_clock::now() < until) {
        pollfd wait{pipe[0], POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) {
            continue;
        }
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    // Its last line names what went wrong; the service prefixes each with its name.
    std::string sentence;
    std::size_t start = 0;
    while (start < said.size()) {
        const auto end = said.find('\n', start);
        std::string line = said.substr(start, end == std::string::npos ? std::string::npos
                                                                       : end - start);
        constexpr std::string_view prefix = "quorvane-broker-service: ";
        if (line.starts_with(prefix)) {
            line.erase(0, prefix.size());
        }
        if (!line.empty() && line.find("unprotected") == std::string::npos) {
            sentence = line;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // Shown where errors are cut short: the mending command comes before the sentence.
    std::string why = "The Quorvane broker service could not start.";
    if (accountOwned) {
        why += " " + mendingCommand() + ".";
    }
    if (!sentence.empty()) {
        why += " It said: " + sentence;
    }
    return why;
}

platform::Keychain::Connector BrokerServiceEndpoint::keychainConnector() const {
    return [endpoint = *this] {
        // Each connection has the few threads a client's keychain calls need: the endpoint
        // never calls back.
        return endpoint.connect(endpoint.keychainSocketName,
                                platform::RemoteKeychain::limits(),
                                std::make_shared<platform::WorkerPool>(1, 4),
                                std::chrono::steady_clock::now() + endpoint.startWait);
    };
}

}  // namespace quorvane
