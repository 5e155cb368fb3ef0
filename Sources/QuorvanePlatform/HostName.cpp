/*
 * Finds a display name for the machine by trying two sources in order. The text of the settings
 * file is cut into lines and the matching value is stripped of its quotes; the kernel is asked
 * only when that yields nothing or throws.
 */
#include "QuorvanePlatform/HostName.hpp"

#include <limits.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quorvane::platform {

namespace {

constexpr std::string_view key = "PRETTY_HOSTNAME=";

std::string unquoted(std::string_view value) {
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        return std::string(value.substr(1, value.size() - 2));
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
        std::string text;
        for (std::size_t index = 0; index < value.size(); ++index) {
            // A backslash that ends the quoted text has nothing to escape, so it is kept.
            if (value[index] == '\\' && index + 1 < value.size()) {
                ++index;
            }
            text.push_back(value[index]);
        }
        return text;
    }
    return std::string(value);
}

}  // namespace

std::optional<std::string> prettyHostName(std::string_view machineInfo) {
    std::optional<std::string> found;
    std::size_t start = 0;
    while (start <= machineInfo.size()) {
        auto end = machineInfo.find('\n', start);
        if (end == std::string_view::npos) {
            end = machineInfo.size();
        }
        std::string_view line = machineInfo.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.starts_with(key)) {
            // A later assignment replaces an earlier one, as the shell would read it.
            found = unquoted(line.substr(key.size()));
        }
        start = end + 1;
    }
    // Tested after the loop, so an empty last assignment hides an earlier name: values "a" then ""
    // give absent.
    if (!found || found->empty()) {
        return std::nullopt;
    }
    return found;
}

std::optional<std::string> localizedHostName() {
    try {
        std::ifstream file("/etc/machine-info", std::ios::binary);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            if (auto pretty = prettyHostName(text.str())) {
                return pretty;
            }
        }
    } catch (...) {
        // An unreadable file leaves the kernel's name.
    }
    char name[HOST_NAME_MAX + 1] = {};
    // Offering one byte less leaves the final zero in place, so a truncated name still ends.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return std::nullopt;
    }
    return std::string(name);
}

}  // namespace quorvane::platform
