#pragma once

#include <cstdio>
#include <string>

namespace quorvane::selftest {

// Everything written to a temporary file standing in for a run's standard stream; the
// file is closed.
inline std::string contents(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, read);
    }
    std::fclose(file);
    return text;
}

}  // namespace quorvane::selftest
