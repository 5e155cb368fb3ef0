#include <cstdio>

#include "QuorvanePlatform/ProcessHardening.hpp"

int main() {
    // Before anything else: a process that other processes of the same user could read
    // or that could leave a core file must never hold a credential.
    if (auto failure = quorvane::platform::hardenProcess()) {
        std::fprintf(stderr, "%s\n", failure->message().c_str());
        return quorvane::platform::hardeningFailureExitStatus;
    }
    std::fputs(
        "Quorvane: the desktop application, --mcp and --run are not part of this build yet.\n",
        stderr);
    return 64;
}
