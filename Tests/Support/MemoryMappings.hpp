#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace quorvane::testing {

// The kernel's VmFlags of the mapping of this process that contains `address` (from
// /proc/self/smaps: "dd" is excluded from core dumps, "lo" is locked in memory), or
// absent when no mapping contains it or the file cannot be read.
inline std::optional<std::string> mappingFlags(const void* address) {
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        // A mapping's header line is "start-end perms ..." in hexadecimal.
        if (std::sscanf(line.c_str(), "%llx-%llx ", &start, &end) == 2 &&
            line.find('-') < line.find(' ')) {
            inside = target >= start && target < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return std::nullopt;
}

// Whether the flags hold the two-letter flag `flag`.
inline bool hasMappingFlag(const std::string& flags, const std::string& flag) {
    return flags.find(" " + flag + " ") != std::string::npos;
}

}  // namespace quorvane::testing
