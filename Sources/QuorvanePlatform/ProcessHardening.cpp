#include "QuorvanePlatform/ProcessHardening.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane::platform {

std::string HardeningFailure::message() const {
    std::string line;
    switch (step) {
        case Step::secretMemory:
            line = "Quorvane could not start its secret-memory allocator";
            break;
        case Step::coreDumps:
            line = "Quorvane could not turn off core dumps of its process";
            break;
        case Step::dumpable:
            line = "Quorvane could not shield its memory from other processes";
            break;
    }
    if (error != 0) {
        line += " (";
        line += std::strerror(error);
        line += ")";
    }
    line += ", so it stops rather than hold credentials.";
    return line;
}

std::optional<HardeningFailure> hardenProcess() noexcept {
    using Step = HardeningFailure::Step;
    // Secret buffers come from sodium_malloc, which needs the library started; starting
    // it here, before any thread exists, also means no later caller races to do it.
    if (sodium_init() < 0) {
        return HardeningFailure{Step::secretMemory, 0};
    }
    // Both limits, so nothing later in the process can raise the soft one again.
    const struct rlimit none = {0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        return HardeningFailure{Step::coreDumps, errno};
    }
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        return HardeningFailure{Step::dumpable, errno};
    }
    // Read back rather than trusted: the flag is what keeps other processes out.
    const int dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    if (dumpable != 0) {
        return HardeningFailure{Step::dumpable, dumpable < 0 ? errno : 0};
    }
    return std::nullopt;
}

namespace {

// A limit the caller may have lowered, and the least hard limit the service runs under.
struct InheritedLimit {
    int resource;
    rlim_t least;
    const char* name;
    const char* unit;
};

// RLIM_INFINITY where any finite value can stop the process midway: a file size limit cuts
// a write short, a processor time limit kills the process between two writes, a memory
// limit fails an allocation inside one.
constexpr InheritedLimit inheritedLimits[] = {
    {RLIMIT_FSIZE, RLIM_INFINITY, "file size limit (ulimit -f)", "bytes"},
    {RLIMIT_CPU, RLIM_INFINITY, "processor time limit (ulimit -t)", "seconds"},
    {RLIMIT_AS, RLIM_INFINITY, "virtual memory limit (ulimit -v)", "bytes"},
    {RLIMIT_DATA, RLIM_INFINITY, "data size limit (ulimit -d)", "bytes"},
    {RLIMIT_NOFILE, 1024, "open files limit (ulimit -n)", "files"},
    {RLIMIT_STACK, 8u << 20, "stack size limit (ulimit -s)", "bytes"},
};

std::string refusedLimit(const InheritedLimit& limit, rlim_t hard) {
    return "quorvane-broker-service: it was started with a hard " + std::string(limit.name) +
           " of " + std::to_string(hard) + " " + limit.unit +
           ", under which it could stop in the middle of a write, so it does not start. Start "
           "it from a session whose hard limit is " +
           (limit.least == RLIM_INFINITY ? std::string("unlimited")
                                         : "at least " + std::to_string(limit.least) + " " +
                                               limit.unit) +
           ".";
}

// The start and end addresses of the exec-time environment block: fields 50 and 51 of
// /proc/self/stat, counted after the command name, which may itself hold blanks and
// parentheses and so ends at the last ")".
bool originalEnvironmentBlock(std::uintptr_t& start, std::uintptr_t& end) {
    std::ifstream stat("/proc/self/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream fields(line.substr(close + 1));
    std::vector<std::string> words;
    for (std::string word; fields >> word;) {
        words.push_back(word);
    }
    // words[0] is field 3.
    constexpr std::size_t environmentStart = 50 - 3;
    constexpr std::size_t environmentEnd = 51 - 3;
    if (words.size() <= environmentEnd) {
        return false;
    }
    start =
        static_cast<std::uintptr_t>(std::strtoull(words[environmentStart].c_str(), nullptr, 10));
    end = static_cast<std::uintptr_t>(std::strtoull(words[environmentEnd].c_str(), nullptr, 10));
    return start != 0 && end > start;
}

}  // namespace

std::optional<std::string> resetInheritedProcessState() {
    // Descriptors first: 0-2 open, so a file opened later never becomes standard error, and
    // nothing else the caller left open survives.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int nowhere = ::open("/dev/null", O_RDWR);
            if (nowhere >= 0 && nowhere != fd) {
                ::dup2(nowhere, fd);
                ::close(nowhere);
            }
        }
    }
    if (::close_range(3, ~0U, 0) != 0) {
        struct rlimit open {};
        const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_max != RLIM_INFINITY
                                ? open.rlim_max
                                : 65536;
        for (rlim_t fd = 3; fd < last; ++fd) {
            ::close(static_cast<int>(fd));
        }
    }
    // An exec keeps ignored signals ignored and blocked ones blocked; handlers do not
    // survive it, so whatever is not the default now is the caller's choice.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) {
            continue;
        }
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            sigemptyset(&standard.sa_mask);
            ::sigaction(signal, &standard, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const auto& limit : inheritedLimits) {
        struct rlimit value {};
        if (::getrlimit(limit.resource, &value) != 0) {
            continue;
        }
        if (value.rlim_cur != value.rlim_max) {
            value.rlim_cur = value.rlim_max;
            ::setrlimit(limit.resource, &value);
        }
        const bool enough = limit.least == RLIM_INFINITY
                                ? value.rlim_max == RLIM_INFINITY
                                : value.rlim_max == RLIM_INFINITY || value.rlim_max >= limit.least;
        if (!enough) {
            return refusedLimit(limit, value.rlim_max);
        }
    }
    return std::nullopt;
}

std::size_t wipeOriginalEnvironmentValues(std::string_view name) noexcept {
    if (name.empty()) {
        return 0;
    }
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    try {
        if (!originalEnvironmentBlock(start, end)) {
            return 0;
        }
    } catch (...) {
        return 0;
    }
    // The block is the top of this process's own stack: NUL-terminated entries, one
    // after the other, readable and writable for the life of the process.
    char* const block = reinterpret_cast<char*>(start);
    const std::size_t length = end - start;
    std::size_t wiped = 0;
    std::size_t offset = 0;
    while (offset < length) {
        char* entry = block + offset;
        const std::size_t entryLength = ::strnlen(entry, length - offset);
        if (entryLength > name.size() && std::memcmp(entry, name.data(), name.size()) == 0 &&
            entry[name.size()] == '=') {
            wipe(entry + name.size() + 1, entryLength - name.size() - 1);
            ++wiped;
        }
        offset += entryLength + 1;
    }
    return wiped;
}

}  // namespace quorvane::platform
