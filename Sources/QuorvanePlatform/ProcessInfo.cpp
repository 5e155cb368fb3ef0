#include "QuorvanePlatform/ProcessInfo.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/Text.hpp"

namespace quorvane::platform {

namespace {

// The whole of a small /proc file, or absent when it cannot be opened or read.
std::optional<std::string> readProcFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return content;
}

// The first `most` bytes of a /proc file, or what there is of them; empty when it cannot
// be opened.
std::string readProcStart(const std::string& path, std::size_t most) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string read(most, '\0');
    std::size_t filled = 0;
    while (filled < most) {
        const ssize_t count = ::read(fd, read.data() + filled, most - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    ::close(fd);
    read.resize(filled);
    return read;
}

// The first NUL-terminated word of a /proc file, read no further than `most` bytes.
std::string readProcWord(const std::string& path, std::size_t most) {
    std::string word = readProcStart(path, most);
    word.resize(std::min(word.size(), word.find('\0')));
    return word;
}

// The whole of a list of words apart by NULs (a command line), apart by spaces instead, cut
// at `most` bytes.
std::string readProcLine(const std::string& path, std::size_t most) {
    std::string line = readProcStart(path, most);
    while (!line.empty() && line.back() == '\0') {
        line.pop_back();
    }
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

// The target of a /proc symbolic link, or empty when it cannot be read.
std::string readProcLink(const std::string& path) {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t count = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (count < 0) {
            return {};
        }
        if (static_cast<std::size_t>(count) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(count));
        }
        // Possibly cut short: try again with room to spare, up to a sane bound.
        if (buffer.size() >= (1u << 20)) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

template <typename Integer>
std::optional<Integer> parseInteger(std::string_view text) {
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The fields of a stat line after the command name, split at spaces. The name sits in
// parentheses and may itself hold spaces and parentheses, so the fields start after
// the last ')'. The first returned field is field 3 (the state).
std::optional<std::vector<std::string_view>> fieldsAfterCommand(std::string_view line) {
    const auto close = line.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> fields;
    std::string_view rest = line.substr(close + 1);
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    return fields;
}

// The boot time in seconds since the epoch, from the "btime" line of /proc/stat. The
// kernel fixes it at boot, so every reader gets the same value.
std::optional<std::int64_t> bootTimeSeconds() {
    const auto stat = readProcFile("/proc/stat");
    if (!stat) {
        return std::nullopt;
    }
    std::string_view rest = *stat;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        constexpr std::string_view prefix = "btime ";
        if (line.substr(0, prefix.size()) == prefix) {
            return parseInteger<std::int64_t>(line.substr(prefix.size()));
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<ProcessSnapshot> read(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::string directory = "/proc/" + std::to_string(pid);
    const auto stat = readProcFile(directory + "/stat");
    if (!stat) {
        return std::nullopt;
    }
    // The line must be about this process: it begins with the pid and a space.
    const std::string pidPrefix = std::to_string(pid) + " (";
    if (stat->compare(0, pidPrefix.size(), pidPrefix) != 0) {
        return std::nullopt;
    }
    const auto fields = fieldsAfterCommand(*stat);
    // Field 4 is the parent pid, field 22 the start time in clock ticks since boot.
    constexpr std::size_t parentIndex = 4 - 3;
    constexpr std::size_t startIndex = 22 - 3;
    if (!fields || fields->size() <= startIndex) {
        return std::nullopt;
    }
    const auto parent = parseInteger<pid_t>((*fields)[parentIndex]);
    const auto startTicks = parseInteger<std::uint64_t>((*fields)[startIndex]);
    const auto boot = bootTimeSeconds();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!parent || !startTicks || !boot || ticksPerSecond <= 0) {
        return std::nullopt;
    }
    const auto ticks = static_cast<std::uint64_t>(ticksPerSecond);
    constexpr std::uint64_t microsPerSecond = 1'000'000;
    const std::uint64_t wholeSeconds = *startTicks / ticks;
    // A start time no real system could produce is refused rather than overflowed.
    constexpr std::int64_t limitSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000 - 1;
    if (*boot < 0 || *boot > limitSeconds ||
        wholeSeconds > static_cast<std::uint64_t>(limitSeconds - *boot)) {
        return std::nullopt;
    }
    const std::uint64_t offsetMicros =
        wholeSeconds * microsPerSecond + (*startTicks % ticks) * microsPerSecond / ticks;

    ProcessSnapshot snapshot;
    snapshot.pid = pid;
    snapshot.ended = (*fields)[0] == "Z" || (*fields)[0] == "X";
    snapshot.parentPID = *parent;
    snapshot.startTimeMicroseconds = *boot * static_cast<std::int64_t>(microsPerSecond) +
                                     static_cast<std::int64_t>(offsetMicros);

    snapshot.executablePath = readProcLink(directory + "/exe");
    constexpr std::string_view deleted = " (deleted)";
    if (snapshot.executablePath.size() > deleted.size() &&
        std::string_view(snapshot.executablePath)
                .substr(snapshot.executablePath.size() - deleted.size()) == deleted) {
        snapshot.executablePath.resize(snapshot.executablePath.size() - deleted.size());
    }
    snapshot.workingDirectory = readProcLink(directory + "/cwd");
    snapshot.commandName =
        readProcWord(directory + "/cmdline", ProcessSnapshot::longestCommandName);
    snapshot.commandLine = readProcLine(directory + "/cmdline", ProcessSnapshot::longestCommandLine);
    return snapshot;
}

}  // namespace

std::optional<ProcessSnapshot> readProcess(pid_t pid) noexcept {
    try {
        return read(pid);
    } catch (...) {
        // Only allocation can throw above.
        return std::nullopt;
    }
}

void keepOffThisProcessor(std::thread& thread) noexcept {
    if (!thread.joinable()) {
        return;
    }
    const int here = ::sched_getcpu();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (here < 0 || here >= CPU_SETSIZE ||
        ::pthread_getaffinity_np(thread.native_handle(), sizeof allowed, &allowed) != 0) {
        return;
    }
    if (!CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2) {
        return;
    }
    CPU_CLR(here, &allowed);
    // A refusal (a container's processor set that changed meanwhile) leaves the thread
    // where the scheduler put it.
    (void)::pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
}

std::string executableName(pid_t pid) noexcept {
    if (pid <= 0) {
        return {};
    }
    try {
        const std::string directory = "/proc/" + std::to_string(pid);
        std::string path = readProcLink(directory + "/exe");
        constexpr std::string_view deleted = " (deleted)";
        if (path.size() > deleted.size() && path.ends_with(deleted)) {
            path.resize(path.size() - deleted.size());
        }
        if (const auto slash = path.rfind('/'); slash != std::string::npos && slash + 1 < path.size()) {
            return path.substr(slash + 1);
        }
        auto comm = readProcFile(directory + "/comm").value_or(std::string());
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) {
            comm.pop_back();
        }
        // The kernel keeps the first 15 bytes of the executable's name: where its command
        // line names a program whose name goes on from there, that is the whole of it (a
        // program that hides its executable, as Quorvane's do, is so named by its program
        // rather than by a name cut short).
        constexpr std::size_t longestComm = 15;
        if (comm.size() == longestComm) {
            std::string first = readProcWord(directory + "/cmdline", ProcessSnapshot::longestCommandName);
            first = first.substr(first.rfind('/') + 1);
            if (first.size() > comm.size() && first.compare(0, comm.size(), comm) == 0) {
                return first;
            }
        }
        return comm;
    } catch (...) {
        return {};
    }
}

bool hidesExecutable(pid_t pid) noexcept {
    if (pid <= 0) {
        return false;
    }
    try {
        const std::string directory = "/proc/" + std::to_string(pid);
        struct stat descriptors {};
        if (::stat((directory + "/fd").c_str(), &descriptors) != 0 || descriptors.st_uid != 0) {
            return false;
        }
        const auto users = processUsers(pid);
        if (!users || users->real == 0) {
            return false;
        }
        const auto process = readProcess(pid);
        return process && !process->ended;
    } catch (...) {
        return false;
    }
}

std::optional<ProcessUsers> processUsers(pid_t pid) noexcept {
    if (pid <= 0) {
        return std::nullopt;
    }
    try {
        const auto status = readProcFile("/proc/" + std::to_string(pid) + "/status");
        const auto at = status ? status->find("\nUid:\t") : std::string::npos;
        unsigned long real = 0;
        unsigned long effective = 0;
        if (at == std::string::npos ||
            std::sscanf(status->c_str() + at + 6, "%lu %lu", &real, &effective) != 2) {
            return std::nullopt;
        }
        return ProcessUsers{static_cast<uid_t>(real), static_cast<uid_t>(effective)};
    } catch (...) {
        return std::nullopt;
    }
}

std::string quotedOwnName(std::string_view name) {
    return "\u201c" + text::boundedRun(name, 64) + "\u201d";
}

std::string hidingProcessDescribed(pid_t pid, std::string_view name) {
    return "process " + std::to_string(pid) + ", which hides its executable" +
           (name.empty() ? std::string() : " and calls itself " + quotedOwnName(name));
}

std::optional<std::uint64_t> startTicks(pid_t pid) noexcept {
    if (pid <= 0) {
        return std::nullopt;
    }
    try {
        const auto stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
        // The line must be about this process: it begins with the pid and a space.
        const std::string pidPrefix = std::to_string(pid) + " (";
        if (!stat || stat->compare(0, pidPrefix.size(), pidPrefix) != 0) {
            return std::nullopt;
        }
        const auto fields = fieldsAfterCommand(*stat);
        constexpr std::size_t startIndex = 22 - 3;
        if (!fields || fields->size() <= startIndex || (*fields)[0] == "Z" ||
            (*fields)[0] == "X") {
            return std::nullopt;
        }
        return parseInteger<std::uint64_t>((*fields)[startIndex]);
    } catch (...) {
        return std::nullopt;
    }
}

bool processStopped(pid_t pid) noexcept {
    if (pid <= 0) {
        return false;
    }
    try {
        const auto stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
        const auto fields = stat ? fieldsAfterCommand(*stat) : std::nullopt;
        // "T": stopped by a signal; "t": stopped by a debugger.
        return fields && !fields->empty() && ((*fields)[0] == "T" || (*fields)[0] == "t");
    } catch (...) {
        return false;
    }
}

}  // namespace quorvane::platform
