/*
 * Keeps settings as one JSON object on disk, parsed afresh for each lookup and rewritten whole for
 * each change. The typed getters go through value(), which searches the object that readAll()
 * returns. Writes go through update(), which takes the lock, reads the file, lets a callback edit
 * the object and replaces the file when the callback says so. Readers take no lock: they rely on
 * the replacement being atomic. The directory path is the one thing held in memory, so there is no
 * cache to keep in step with other processes.
 */
#include "QuorvanePlatform/UserDefaults.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane::platform {

namespace {

constexpr mode_t directoryMode = 0700;
constexpr mode_t fileMode = 0600;

// The contents of the defaults file as an object; absent when the text does not parse
// or is not an object.
std::optional<nlohmann::json> decode(const Bytes& bytes) {
    auto parsed = parseJSON(toString(bytes));
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

std::filesystem::path homeDirectory() {
    // An empty or relative HOME is passed over, and the user database is asked instead.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, and 16384 stands in. Each ERANGE below
    // doubles the buffer until it reaches 1 MiB, so from 16384 it takes six doublings before the
    // last try.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // The result stays null when the user has no entry and when the look-up failed. pw_dir points
    // into the buffer, so it has to be copied into the returned path before the buffer goes.
    if (result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return result->pw_dir;
    }
    throw std::runtime_error("Quorvane could not find the home directory for its settings.");
}

// Moves an unreadable defaults file aside under the first free name.
void setAside(const std::filesystem::path& directory, const std::filesystem::path& file) {
    std::filesystem::path target = directory / UserDefaults::corruptFileName;
    // The plain name is tried first, then ".1", ".2" and so on: with the plain name and ".1"
    // taken, the loop stops at ".2". rename() replaces an existing target, so the caller must hold
    // the lock to keep another writer from picking the same free name.
    for (int attempt = 1; files::exists(target); ++attempt) {
        if (attempt > 1000) {
            throw FileError("Setting aside the unreadable file failed for \"" +
                                file.filename().string() + "\": too many earlier copies",
                            EEXIST, false);
        }
        target = directory /
                 (std::string(UserDefaults::corruptFileName) + "." + std::to_string(attempt));
    }
    if (std::rename(file.c_str(), target.c_str()) != 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        throw FileError(
            "Setting aside the unreadable file failed for \"" + file.filename().string() + "\"",
            error, error == ENOENT);
    }
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path UserDefaults::defaultDirectory() {
    // Relative values are to be ignored, as the base-directory rules say.
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/') {
        return std::filesystem::path(config) / "quorvane";
    }
    return homeDirectory() / ".config" / "quorvane";
}

std::filesystem::path UserDefaults::filePath() const {
    return directory_ / fileName;
}

nlohmann::json UserDefaults::readAll() const {
    try {
        if (auto object = decode(files::readFile(filePath()))) {
            return std::move(*object);
        }
    } catch (const FileError&) {
    }
    return nlohmann::json::object();
}

std::optional<nlohmann::json> UserDefaults::value(std::string_view key) const {
    const auto object = readAll();
    const auto found = object.find(std::string(key));
    if (found == object.end()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    const auto found = value(key);
    if (!found || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    const auto found = value(key);
    if (!found || !found->is_boolean()) {
        return std::nullopt;
    }
    return found->get<bool>();
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
    const auto found = value(key);
    if (!found) {
        return std::nullopt;
    }
    // The library counts an unsigned number as an integer too, and stores a parsed 5 as unsigned
    // but -5 as signed, so both forms are handled. 9223372036854775808 is one past the largest
    // int64 and comes back absent, as does 1.0, which is stored as a float.
    if (found->is_number_integer() && !found->is_number_unsigned()) {
        return found->get<std::int64_t>();
    }
    if (found->is_number_unsigned()) {
        const auto unsignedValue = found->get<std::uint64_t>();
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(unsignedValue);
        }
    }
    return std::nullopt;
}

// The callback edits the object in place and returns whether it is to be written. What it throws
// leaves the file as it was.
template <typename Change>
void UserDefaults::update(Change change) {
    files::createDirectories(directory_, directoryMode, /*enforceMode=*/true);
    // The lock file lives in the directory, so the directory has to exist first. The lock must
    // come before the read: two writers that read the same object would each write back a copy
    // lacking the other's key.
    files::FileLock lock(directory_ / lockFileName, fileMode);

    const auto path = filePath();
    nlohmann::json object = nlohmann::json::object();
    bool corrupt = false;
    try {
        if (auto decoded = decode(files::readFile(path))) {
            object = std::move(*decoded);
        } else {
            corrupt = true;
        }
    } catch (const FileError& error) {
        // A file that exists but cannot be read is left alone: replacing it would lose
        // whatever it holds.
        if (!error.isNotFound()) {
            throw;
        }
    }

    if (!change(object)) {
        // Even a corrupt file stays where it is when there is nothing to write.
        return;
    }
    const std::string text = jsonPrettySorted(object) + "\n";
    // Moved only once the new text is complete, so a failure in composing it leaves the old file
    // under its own name.
    if (corrupt) {
        setAside(directory_, path);
    }
    // The file is kept private even if it was given another mode earlier, and the
    // temporaries of writers that died before their rename (all of them held this
    // lock, so any found now is a dead one's) go before the next one is made.
    files::atomicReplace(path, asBytes(text),
                         {.temporaryName = {},
                          .newFileMode = fileMode,
                          .forcedMode = fileMode,
                          .staleTemporaryPrefix = "." + std::string(fileName) + "-",
                          .staleTemporarySuffix = ".tmp"});
}

void UserDefaults::set(std::string_view key, const nlohmann::json& value) {
    set(Values{{std::string(key), value}});
}

void UserDefaults::set(const Values& values) {
    if (values.empty()) {
        return;
    }
    // Checked before anything changes: a key or value that cannot be written as text.
    try {
        // A trial dump makes the library raise its type_error for text that is not UTF-8 before
        // update() creates the directory or takes the lock.
        nlohmann::json entries = nlohmann::json::object();
        for (const auto& [key, value] : values) {
            entries[key] = value;
        }
        (void)entries.dump();
    } catch (const nlohmann::json::type_error&) {
        throw std::invalid_argument("The setting could not be saved: its text is not valid UTF-8.");
    }
    update([&](nlohmann::json& object) {
        for (const auto& [key, value] : values) {
            object[key] = value;
        }
        return true;
    });
}

void UserDefaults::remove(std::string_view key) {
    // erase() returns how many keys went, so a missing key gives false and skips the write. The
    // directory is still created and the lock taken.
    update([&](nlohmann::json& object) { return object.erase(std::string(key)) > 0; });
}

}  // namespace quorvane::platform
