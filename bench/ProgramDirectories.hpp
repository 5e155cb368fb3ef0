#pragma once

// What the benchmarks that start the built program give it: an environment whose state
// directories all lie in a folder of the benchmark's own, never the real home, vault or
// broker service.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace quorvane::bench {

// Whether `quorvane` will use the broker account's service whatever its environment says:
// where the account exists, only root may point a client at a service of its own.
inline bool usesTheAccountsService() {
    return ::getuid() != 0 && ::getpwnam("quorvane") != nullptr;
}

// This process's environment with the directories of a program's state moved under `home`,
// and the entries of `set` set, so that no run touches the real home, vault or broker
// service. Where the account's service serves the run, it keeps its directories by the
// account's rules, not these.
inline std::vector<std::string> environmentUnder(
    const std::filesystem::path& home, const std::map<std::string, std::string>& set = {}) {
    std::vector<std::pair<std::string, std::string>> replaced = {
        {"HOME", home / "home"},
        {"XDG_DATA_HOME", home / "data"},
        {"XDG_CONFIG_HOME", home / "config"},
        {"XDG_RUNTIME_DIR", home / "run"},
        {"QUORVANE_METADATA_DIRECTORY", home / "metadata"},
        {"QUORVANE_KEYCHAIN_DIRECTORY", home / "keychain"},
    };
    if (!usesTheAccountsService()) {
        replaced.emplace_back("QUORVANE_RUNTIME_DIRECTORY", home / "run" / "quorvane");
    }
    for (const auto& [name, directory] : replaced) {
        std::filesystem::create_directories(directory);
        ::chmod(directory.c_str(), 0700);
    }
    replaced.insert(replaced.end(), set.begin(), set.end());
    // An agent host of its own would present no credential.
    const std::string removed = "QUORVANE_CLIENT_CREDENTIAL";
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (name != removed &&
            std::none_of(replaced.begin(), replaced.end(),
                         [&](const auto& pair) { return pair.first == name; })) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : replaced) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

}  // namespace quorvane::bench
