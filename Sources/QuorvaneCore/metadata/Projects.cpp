/*
 * Turns projects and environments into JSON records and back, and decides which folder a local
 * environment may use. Two paths lead to an environment: owner input passes its folder through
 * EnvironmentRoot::validated, which asks a FileSystemProbe about the disk, while a stored record
 * is read without touching the disk and falls back to cautious values. Both end in the same
 * constructor, where the root is dropped unless the kind is local. Writing and strict reading of
 * the enums share one text table per enum.
 */
#include "QuorvaneCore/metadata/Projects.hpp"

#include <pwd.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;
namespace text = platform::text;

// The texts stand in the order of the enumerators. Environment::fromJSON compares with the literal
// "local" on its own, so a changed text here has to change there too.
const EnumTexts<EnvironmentKind, 2>& environmentKindTexts() {
    static const EnumTexts<EnvironmentKind, 2> table{{"local", "cloud"}};
    return table;
}

// Three texts cover four enumerator names: standard has the same value as development, so it is
// written as "development".
const EnumTexts<EnvironmentSensitivity, 3>& environmentSensitivityTexts() {
    static const EnumTexts<EnvironmentSensitivity, 3> table{
        {"development", "staging", "production"}};
    return table;
}

}  // namespace

const std::string& rawValue(EnvironmentKind kind) noexcept {
    return environmentKindTexts().text(kind);
}

std::optional<EnvironmentKind> environmentKindFromRawValue(std::string_view text) noexcept {
    return environmentKindTexts().parse(text);
}

const std::string& rawValue(EnvironmentSensitivity sensitivity) noexcept {
    return environmentSensitivityTexts().text(sensitivity);
}

std::optional<EnvironmentSensitivity> environmentSensitivityFromRawValue(
    std::string_view text) noexcept {
    return environmentSensitivityTexts().parse(text);
}

void to_json(nlohmann::json& json, EnvironmentKind value) {
    json = rawValue(value);
}

// Strict, unlike Environment::fromJSON, which does not come through here and turns an unknown kind
// into cloud instead of failing.
void from_json(const nlohmann::json& json, EnvironmentKind& value) {
    value = readEnum(json, "", environmentKindTexts());
}

void to_json(nlohmann::json& json, EnvironmentSensitivity value) {
    json = rawValue(value);
}

void from_json(const nlohmann::json& json, EnvironmentSensitivity& value) {
    value = readEnum(json, "", environmentSensitivityTexts());
}

// --- Projects and environments ---------------------------------------------

json Project::toJSON() const {
    json object = {{"id", uuidJSON(id)}, {"name", name}, {"createdAt", dateJSON(createdAt)}};
    putOptionalText(object, "folder", folder);
    return object;
}

Project Project::fromJSON(const json& object) {
    ObjectReader reader(object, "A project");
    Project project;
    project.id = reader.uuid("id");
    project.name = reader.text("name");
    project.folder = reader.optionalText("folder");
    project.createdAt = reader.date("createdAt");
    return project;
}

namespace {

// Asks the live system on each call and keeps nothing between calls, so two answers for one path
// can differ when the disk changes in between.
class SystemFileSystemProbe final : public FileSystemProbe {
  public:
    Entry entry(const std::string& path) const override {
        std::error_code error;
        auto status = std::filesystem::status(path, error);
        // A status that cannot be read, for instance because a parent folder denies access, counts
        // as missing too.
        if (error || !std::filesystem::exists(status)) {
            return Entry::missing;
        }
        return std::filesystem::is_directory(status) ? Entry::directory : Entry::file;
    }

    std::optional<std::string> homeDirectory(std::string_view user) const override {
        // For the current user a non-empty HOME wins over the user database; a named user goes
        // straight to the database.
        if (user.empty()) {
            if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
                return std::string(home);
            }
        }
        // sysconf returns -1 when the system states no size, so only a positive value is cast and
        // 16384 bytes serve otherwise.
        long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
        passwd entry{};
        passwd* result = nullptr;
        for (;;) {
            // A string_view need not end in a zero byte, so the name is copied into a string that
            // lives until the call returns.
            int status = user.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(),
                                                     buffer.size(), &result)
                                      : ::getpwnam_r(std::string(user).c_str(), &entry,
                                                     buffer.data(), buffer.size(), &result);
            // ERANGE means the record did not fit. From 16384 bytes, six doublings reach 1048576;
            // an ERANGE at that size is not retried and ends as an absent home directory.
            if (status == ERANGE && buffer.size() < (1u << 20)) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (status != 0 || result == nullptr || result->pw_dir == nullptr) {
                return std::nullopt;
            }
            // pw_dir points into the buffer, so the text is copied out before the buffer is freed.
            return std::string(result->pw_dir);
        }
    }
};

// Removes empty and "." components and resolves ".." against the component before it;
// ".." at the root stays at the root.
std::string standardizedAbsolutePath(std::string_view path) {
    // For "/a/./b/../c/" the list grows to a, b, drops back to a, then takes c, which gives
    // "/a/c". Only the text is looked at: ".." after a symbolic link removes the link's name and
    // does not follow it.
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view component = path.substr(start, end - start);
        if (component == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    std::string result;
    for (auto component : components) {
        result += '/';
        result += component;
    }
    return result.empty() ? "/" : result;
}

}  // namespace

const FileSystemProbe& FileSystemProbe::real() {
    static const SystemFileSystemProbe probe;
    return probe;
}

// The order of the checks matters: the text is trimmed before it is measured, front() needs it
// non-empty, and the probe sees only a normalised absolute path.
std::string EnvironmentRoot::validated(std::string_view path, const FileSystemProbe& probe) {
    std::string candidate = text::trimmed(path);
    if (candidate.empty()) {
        throw QuorvaneError::invalidInput("A local environment needs a folder.");
    }
    if (candidate.size() > maximumLength) {
        throw QuorvaneError::invalidInput("That folder path is too long.");
    }
    if (text::containsControl(candidate) || text::containsLineBreak(candidate)) {
        throw QuorvaneError::invalidInput("A folder path cannot contain control characters.");
    }
    // A path that is not valid UTF-8 cannot be stored in the document, so it is refused
    // here rather than accepted and lost at the next save.
    if (!text::isValidUTF8(candidate)) {
        throw QuorvaneError::invalidInput("That folder path could not be resolved.");
    }
    // For "~build/work" the user is "build" and "/work" is appended to that home; "~" alone gives
    // an empty user, meaning the current one. When no home is found the text keeps its "~" and the
    // full-path check below refuses it.
    if (candidate.front() == '~') {
        std::size_t slash = candidate.find('/');
        std::string_view user = std::string_view(candidate).substr(
            1, (slash == std::string::npos ? candidate.size() : slash) - 1);
        if (auto home = probe.homeDirectory(user)) {
            candidate = *home + (slash == std::string::npos ? "" : candidate.substr(slash));
        }
    }
    if (candidate.empty() || candidate.front() != '/') {
        throw QuorvaneError::invalidInput("Choose a folder by its full path.");
    }
    std::string standardized = standardizedAbsolutePath(candidate);
    // Measured a second time because a home directory put in place of "~" can make the path longer
    // than the text that was entered.
    if (standardized.size() > maximumLength) {
        throw QuorvaneError::invalidInput("That folder path could not be resolved.");
    }
    switch (probe.entry(standardized)) {
        case FileSystemProbe::Entry::missing:
            throw QuorvaneError::invalidInput("That folder does not exist on this computer.");
        case FileSystemProbe::Entry::file:
            throw QuorvaneError::invalidInput("That path is a file. Choose a folder.");
        case FileSystemProbe::Entry::directory:
            break;
    }
    return standardized;
}

// In the initialisers `kind` and `rootPath` name the parameters, not the members, so the choice
// does not depend on the order in which the members are declared.
Environment::Environment(UUID id, UUID projectID, std::string name, EnvironmentKind kind,
                         std::optional<std::string> rootPath, EnvironmentSensitivity sensitivity,
                         Date createdAt)
    : id(id),
      projectID(projectID),
      name(std::move(name)),
      kind(kind),
      rootPath(kind == EnvironmentKind::local ? std::move(rootPath) : std::nullopt),
      sensitivity(sensitivity),
      createdAt(createdAt) {}

Environment Environment::local(UUID id, UUID projectID, std::string name, std::string_view root,
                               EnvironmentSensitivity sensitivity, Date createdAt,
                               const FileSystemProbe& probe) {
    return Environment(id, projectID, std::move(name), EnvironmentKind::local,
                       EnvironmentRoot::validated(root, probe), sensitivity, createdAt);
}

// The kind is tested again because the fields are public: a root can be assigned to a cloud
// environment, or the kind changed, after construction.
std::optional<std::string> Environment::localRoot() const {
    return kind == EnvironmentKind::local ? rootPath : std::nullopt;
}

bool Environment::isProduction() const {
    return sensitivity == EnvironmentSensitivity::production ||
           text::lowercased(text::trimmed(name)) == "production";
}

json Environment::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"projectID", uuidJSON(projectID)},
                   {"name", name},
                   {"kind", rawValue(kind)},
                   {"sensitivity", rawValue(sensitivity)},
                   {"createdAt", dateJSON(createdAt)}};
    // A cloud environment never carries a root, whatever was assigned to it.
    if (kind == EnvironmentKind::local) {
        putOptionalText(object, "rootPath", rootPath);
    }
    return object;
}

Environment Environment::fromJSON(const json& object) {
    ObjectReader reader(object, "An environment");
    UUID id = reader.uuid("id");
    UUID projectID = reader.uuid("projectID");
    std::string name = reader.text("name");
    Date createdAt = reader.date("createdAt");

    // A record without the key reads as development, while a text that is present but unknown
    // becomes production. The comparison is exact, so "Staging" with a capital also reads as
    // production.
    auto sensitivity = EnvironmentSensitivity::development;
    if (const json* value = reader.find("sensitivity")) {
        const std::string stored = readText(*value, "sensitivity");
        if (stored == "development" || stored == "standard") {
            sensitivity = EnvironmentSensitivity::development;
        } else if (stored == "staging") {
            sensitivity = EnvironmentSensitivity::staging;
        } else {
            // Anything unrecognised is treated as the most careful class.
            sensitivity = EnvironmentSensitivity::production;
        }
    }

    bool storedLocal = false;
    if (const json* value = reader.find("kind")) {
        storedLocal = readText(*value, "kind") == "local";
    }

    // The stored root is trimmed but not checked against the disk, so a document still loads after
    // its folder has gone. A root of spaces alone trims to nothing and the record reads as cloud.
    std::optional<std::string> root;
    if (auto stored = reader.optionalText("rootPath")) {
        root = text::trimmed(*stored);
    }

    if (storedLocal && root && !root->empty()) {
        return Environment(id, projectID, std::move(name), EnvironmentKind::local, std::move(root),
                           sensitivity, createdAt);
    }
    return Environment(id, projectID, std::move(name), EnvironmentKind::cloud, std::nullopt,
                       sensitivity, createdAt);
}

// Defined here so that the field-by-field comparison is generated once rather than in
// every file that includes the header.
bool operator==(const Project&, const Project&) = default;
bool operator==(const Environment&, const Environment&) = default;

}  // namespace quorvane
