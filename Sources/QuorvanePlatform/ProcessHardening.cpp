#include "QuorvanePlatform/ProcessHardening.hpp"

#include <sodium.h>
#include <sys/prctl.h>
#include <sys/resource.h>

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
