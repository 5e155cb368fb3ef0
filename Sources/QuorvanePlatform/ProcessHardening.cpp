#include "QuorvanePlatform/ProcessHardening.hpp"

#include <sodium.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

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

}  // namespace quorvane::platform
