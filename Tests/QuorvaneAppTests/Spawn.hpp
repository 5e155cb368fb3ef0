#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A program started the way an agent host or a shell starts one, for the tests that run
// the real executables and for the start-up benchmark.
namespace quorvane::apptest {

// Starts `program` with exactly `arguments` (the first is what it sees as its own path)
// and `environment`, standard input, output and error on the three descriptors given
// (-1 leaves that one closed). The descriptors stay the caller's.
inline pid_t spawn(const std::filesystem::path& program, std::vector<std::string> arguments,
                   std::vector<std::string> environment, int input, int output, int error) {
    std::vector<char*> argv;
    for (auto& word : arguments) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int wanted[] = {input, output, error};
        for (int descriptor = 0; descriptor < 3; ++descriptor) {
            if (wanted[descriptor] < 0) {
                ::close(descriptor);
            } else if (::dup2(wanted[descriptor], descriptor) < 0) {
                ::_exit(126);
            }
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// The exit status once `pid` ended; -1 when it ended by a signal, or when it had to be
// killed after `limit`.
inline int waitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace quorvane::apptest
