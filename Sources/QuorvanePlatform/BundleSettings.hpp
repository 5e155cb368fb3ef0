#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane::platform {

// The build channel a settings file that names none is taken to be: the strictest.
inline constexpr std::string_view productionBuildChannel = "production-signed";

// What a macOS bundle carries in its information dictionary: settings fixed when the
// program is built (build channel, keychain access group, broker transport, signing
// posture). The build writes them to quorvane-bundle.json beside the executables.
// Immutable once made, so it may be read from any thread.
class BundleSettings {
  public:
    // The file's name beside the executable.
    static constexpr std::string_view fileName = "quorvane-bundle.json";

    // The running program's settings, made once (thread-safe) by forProgram from the
    // settings compiled into a production build, or into any build when the kernel
    // started this process in secure execution (set-user-ID), and else fileName in the
    // directory of /proc/self/exe.
    static const BundleSettings& main();
    // The settings compiled in (`builtIn`) when there are any: the file is then not read,
    // so nothing written beside the executable changes a check. Otherwise the settings
    // read from `file`, as fromFile reads them.
    static BundleSettings forProgram(const std::optional<nlohmann::json>& builtIn,
                                     const std::filesystem::path& file);
    // The settings this program was compiled with, in a production build; absent otherwise.
    static std::optional<nlohmann::json> builtIn();
    // The settings every build is compiled with, the ones a secure-execution start takes.
    static nlohmann::json compiled();

    // Settings from a JSON object; anything but an object gives empty settings.
    static BundleSettings fromJSON(const nlohmann::json& object);
    // Settings read from `file`, with the same fallbacks as main().
    static BundleSettings fromFile(const std::filesystem::path& file);
    static BundleSettings empty();

    // The value under `key`, of whatever JSON type; absent when the key is missing.
    std::optional<nlohmann::json> infoValue(std::string_view key) const;
    // The value under `key` when it is a string; absent otherwise.
    std::optional<std::string> string(std::string_view key) const;

    // The build channel under "QuorvaneBuildChannel". When the settings declare none
    // (no key, an empty text, or a value that is not text), it reads as
    // productionBuildChannel, the safe default.
    std::string buildChannel() const;
    bool isProductionChannel() const;

    // The declared signing information under "QuorvaneSigningInformation", as written.
    std::optional<nlohmann::json> signingInformation() const;

  private:
    explicit BundleSettings(nlohmann::json object) : values_(std::move(object)) {}

    nlohmann::json values_;  // always an object
};

}  // namespace quorvane::platform
