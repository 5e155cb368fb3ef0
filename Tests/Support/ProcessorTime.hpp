#pragma once

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace quorvane::testing {

// The processor time a process has used so far, in seconds: what its work costs, which a
// busy or throttled machine leaves as it is where it stretches the wall time the work takes.
// This process's, every thread of it:
inline double processorSeconds() {
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// Process `pid`'s, in its user's and the kernel's time, as /proc says (in clock ticks); 0 when
// it cannot be read.
inline double processorSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    // The command's name, in parentheses, may hold spaces: the fields are counted after it.
    const auto named = line.rfind(')');
    if (named == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(named + 1));
    std::string field;
    // The state is the third field; user time the fourteenth, system time the fifteenth.
    for (int index = 3; index <= 13 && fields >> field; ++index) {
    }
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system)) {
        return 0;
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace quorvane::testing
