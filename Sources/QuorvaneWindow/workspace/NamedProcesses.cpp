#include "QuorvaneWindow/workspace/NamedProcesses.hpp"

#include "QuorvanePlatform/ProcessEnding.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"

namespace quorvane {

NamedProcess readNamedProcess(pid_t process, std::int64_t* started) {
    NamedProcess named;
    named.process = process;
    const auto snapshot = platform::readProcess(process);
    if (snapshot) {
        named.executable = snapshot->executablePath;
        named.commandLine = snapshot->commandLine;
    }
    if (started != nullptr) {
        *started = snapshot ? snapshot->startTimeMicroseconds : 0;
    }
    // Asked of the kernel rather than taken from what could not be read: a process that
    // hides its executable runs on.
    named.hidesExecutable = named.executable.empty() &&
                            (snapshot ? !snapshot->ended : platform::processRuns(process));
    return named;
}

}  // namespace quorvane
