#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

// ---------------------------------------------------------------------------
// Projects and environments
// ---------------------------------------------------------------------------

struct Project {
    UUID id;
    std::string name;
    std::optional<std::string> folder;
    Date createdAt;

    nlohmann::json toJSON() const;
    static Project fromJSON(const nlohmann::json& object);

    friend bool operator==(const Project&, const Project&);
};

enum class EnvironmentKind { local, cloud };
const std::string& rawValue(EnvironmentKind kind) noexcept;
std::optional<EnvironmentKind> environmentKindFromRawValue(std::string_view text) noexcept;
inline constexpr std::array<EnvironmentKind, 2> allEnvironmentKinds = {EnvironmentKind::local,
                                                                       EnvironmentKind::cloud};

enum class EnvironmentSensitivity {
    development,
    staging,
    production,
    // A second name for development, kept for older documents that wrote "standard".
    standard = development,
};
const std::string& rawValue(EnvironmentSensitivity sensitivity) noexcept;
// Exact match of "development", "staging" or "production". (The lenient reading of
// stored rows, which also takes "standard", is part of the environment reader.)
std::optional<EnvironmentSensitivity> environmentSensitivityFromRawValue(
    std::string_view text) noexcept;
inline constexpr std::array<EnvironmentSensitivity, 3> allEnvironmentSensitivities = {
    EnvironmentSensitivity::development, EnvironmentSensitivity::staging,
    EnvironmentSensitivity::production};

// What the folder rules need to know about the file system. The real one asks the
// operating system; tests pass a double.
class FileSystemProbe {
  public:
    enum class Entry { missing, file, directory };

    virtual ~FileSystemProbe() = default;
    // What is at `path` (symbolic links followed); anything but a directory counts as a file.
    virtual Entry entry(const std::string& path) const = 0;
    // The home directory of `user`, or of the current user when `user` is empty; absent
    // when there is no such user.
    virtual std::optional<std::string> homeDirectory(std::string_view user) const = 0;

    // The operating system's file system and user database.
    static const FileSystemProbe& real();
};

struct EnvironmentRoot {
    // Bytes of UTF-8.
    static constexpr std::size_t maximumLength = 1024;

    // The normalised absolute folder path for an owner-entered folder, or
    // QuorvaneError::invalidInput with a sentence saying what to fix.
    static std::string validated(std::string_view path, const FileSystemProbe& probe);
};

struct Environment {
    UUID id;
    UUID projectID;
    std::string name;
    EnvironmentKind kind = EnvironmentKind::cloud;
    // Only a local environment has one.
    std::optional<std::string> rootPath;
    EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development;
    Date createdAt;

    Environment() = default;
    // A cloud environment drops the given root; a local one keeps it unchanged.
    Environment(UUID id, UUID projectID, std::string name, EnvironmentKind kind,
                std::optional<std::string> rootPath, EnvironmentSensitivity sensitivity,
                Date createdAt);

    // A local environment whose root is the validated form of `root`; throws the
    // validation's error.
    static Environment local(UUID id, UUID projectID, std::string name, std::string_view root,
                             EnvironmentSensitivity sensitivity, Date createdAt,
                             const FileSystemProbe& probe);

    std::optional<std::string> localRoot() const;
    // Production by sensitivity, or by a name that is "production" once trimmed and
    // lower-cased.
    bool isProduction() const;

    nlohmann::json toJSON() const;
    // Lenient: an unknown sensitivity reads as production, an unknown kind as cloud, and
    // a local environment without a non-empty root as cloud.
    static Environment fromJSON(const nlohmann::json& object);

    friend bool operator==(const Environment&, const Environment&);
};

// JSON: the raw value, exactly; any other value throws DecodingError.
void to_json(nlohmann::json& json, EnvironmentKind value);
void from_json(const nlohmann::json& json, EnvironmentKind& value);
void to_json(nlohmann::json& json, EnvironmentSensitivity value);
void from_json(const nlohmann::json& json, EnvironmentSensitivity& value);

}  // namespace quorvane
