#pragma once

// How a program tells the first-paint benchmark that its top-level window has painted.
// Header-only and free of the program's libraries, so the benchmark's floor, a bare Qt
// program, reports through the very same code as the main window.
//
// The harness starts the program with QUORVANE_FIRST_PAINT_FD set to the number of the
// write end of a pipe it reads. Right after the first paint of its top-level window has
// reached the display, the program writes the one line "painted\n" there and closes the
// descriptor; it then keeps running until the harness ends it, so the harness reads its
// resident memory as it stands at that moment. Without the variable the call does
// nothing, so a program can keep it in place for every run.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace quorvane::first_paint {

inline constexpr const char* descriptorVariable = "QUORVANE_FIRST_PAINT_FD";
inline constexpr const char paintedLine[] = "painted\n";

// Reports once; later calls do nothing.
inline void report() {
    static bool reported = false;
    if (reported) {
        return;
    }
    reported = true;
    const char* text = std::getenv(descriptorVariable);
    if (text == nullptr || *text == '\0') {
        return;
    }
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    if (*end != '\0' || fd < 0 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) {
        return;
    }
    const std::size_t length = sizeof paintedLine - 1;
    ssize_t written = -1;
    do {
        written = ::write(static_cast<int>(fd), paintedLine, length);
    } while (written < 0 && errno == EINTR);
    ::close(static_cast<int>(fd));
}

}  // namespace quorvane::first_paint
