/*
 * Works out whether animations should be reduced: a pinned answer first, then the GTK 4 settings,
 * then the GTK 3 ones. The first file that states a value decides. Nothing is cached, so each
 * unpinned call reads the files again and follows a changed setting.
 */
#include "QuorvaneWindow/desktop/ReduceMotion.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace quorvane::desktop {

namespace {

// 0: no override, 1: motion allowed, 2: reduced.
std::atomic<int> pinned{0};

// Stripping the carriage return lets files with Windows line ends parse too.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    // Cannot be npos, as a non-blank character was found above. For " ab " first is 1 and last is
    // 2, so two characters are kept.
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    // A settings file is a few lines; a larger one is not one.
    std::string text;
    // At most 65536 bytes are read and the rest is ignored; gcount() then cuts the buffer to what
    // arrived.
    text.resize(64 * 1024);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

std::filesystem::path configHome(const std::filesystem::path& given) {
    if (!given.empty()) {
        return given;
    }
    // A relative path is ignored, as the XDG convention asks, and HOME is tried next.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".config";
    }
    return {};
}

}  // namespace

std::optional<bool> ReduceMotion::fromGtkSettings(std::string_view text) {
    std::optional<bool> reduced;
    bool inSettings = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            // Every group header switches this on or off, so the same key in another group does
            // not count.
            inSettings = line == "[Settings]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inSettings || equals == std::string_view::npos ||
            trimmed(line.substr(0, equals)) != "gtk-enable-animations") {
            continue;
        }
        const auto value = trimmed(line.substr(equals + 1));
        // GTK reads the usual boolean spellings; the last assignment wins, as in GTK.
        if (value == "false" || value == "0" || value == "FALSE" || value == "False") {
            reduced = true;
        } else if (value == "true" || value == "1" || value == "TRUE" || value == "True") {
            reduced = false;
        }
    }
    return reduced;
}

bool ReduceMotion::enabled(const std::filesystem::path& configDirectory) {
    if (const int pin = pinned.load(); pin != 0) {
        return pin == 2;
    }
    const auto home = configHome(configDirectory);
    if (home.empty()) {
        return false;
    }
    for (const char* folder : {"gtk-4.0", "gtk-3.0"}) {
        if (const auto text = readSmallFile(home / folder / "settings.ini")) {
            // A file that does not mention the switch passes the question on, but a GTK 4 file
            // that turns animations on ends the search with false.
            if (const auto reduced = fromGtkSettings(*text)) {
                return *reduced;
            }
        }
    }
    return false;
}

void ReduceMotion::pin(std::optional<bool> reduced) {
    pinned.store(!reduced ? 0 : (*reduced ? 2 : 1));
}

}  // namespace quorvane::desktop
