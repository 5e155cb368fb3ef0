#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane::platform {

// Small non-secret preferences, kept as one JSON object in "defaults.json" inside a
// directory of their own. Every read goes to the file, so values written by another
// process are seen at once. Safe to use from several threads and processes.
//
// Reads never fail: a missing, unreadable or corrupt file reads as holding nothing.
// Writes take "defaults.lock" in the directory for the whole read-modify-write and
// replace the file atomically, so concurrent writers never lose each other's keys. A
// write over a corrupt file first moves it aside to "defaults.json.corrupt" (or, when
// that name is taken, "defaults.json.corrupt.1", ".2", ...) so that nothing is lost
// without trace. The directory is kept at mode 0700, the file and lock at 0600. A
// write waits at most FileLock::defaultWait for another writer's lock, then throws
// FileError; no mutex is held meanwhile.
class UserDefaults {
  public:
    static constexpr std::string_view fileName = "defaults.json";
    static constexpr std::string_view lockFileName = "defaults.lock";
    static constexpr std::string_view corruptFileName = "defaults.json.corrupt";

    // Keys with the values to store under them.
    using Values = std::map<std::string, nlohmann::json, std::less<>>;

    // The directory is created on the first write, not here.
    explicit UserDefaults(std::filesystem::path directory);

    // $XDG_CONFIG_HOME/quorvane when that variable holds an absolute path, otherwise
    // ~/.config/quorvane (the home directory from $HOME, or the user database).
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& directory() const noexcept { return directory_; }

    std::optional<nlohmann::json> value(std::string_view key) const;
    // The value when it has that type; absent when it is missing or of another type.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    // Integers only (a value with a fraction is not one); absent outside int64.
    std::optional<std::int64_t> integer(std::string_view key) const;

    // Stores `value` under `key`. Throws std::invalid_argument when the key or value holds
    // text that is not valid UTF-8 (nothing is written), FileError when the directory
    // or file cannot be written or the existing file cannot be read.
    void set(std::string_view key, const nlohmann::json& value);
    // Stores every key of `values` in one write of the file, so that they reach it together
    // and cost one replacement. Nothing is written for none, and none is written when one of
    // them is refused. Throws as set() does.
    void set(const Values& values);
    // Removes `key`; nothing is written when it is not there. Throws as set() does.
    void remove(std::string_view key);

  private:
    std::filesystem::path filePath() const;
    // The stored object, or an empty one for a missing or unusable file.
    nlohmann::json readAll() const;
    template <typename Change>
    void update(Change change);

    std::filesystem::path directory_;
};

}  // namespace quorvane::platform
