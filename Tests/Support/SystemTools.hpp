#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// The system's own tools as the tests' fixtures run them, often as root: by absolute path,
// with no shell between, on a fixed environment. Nothing of the environment the tests
// were started with reaches them, so a program some process of the developer's user put
// first in that PATH, or a shell start-up file a variable names, never runs as root.
namespace quorvane::testing {

// The one search path a tool started here sees.
inline constexpr const char* kFixedToolPath = "/usr/sbin:/usr/bin:/sbin:/bin";

struct ToolRun {
    // The tool's exit status; -1 when it ended by a signal, was killed at the limit or
    // could not be started.
    int status = -1;
    // What it wrote on standard output.
    std::string output;
    bool succeeded() const { return status == 0; }
};

// Words split at blanks, for the tools' key and option lists written as one line.
inline std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

// Runs `tool` (an absolute path; anything else is refused) with `arguments` after its own
// name, on PATH=kFixedToolPath and LANG=C.UTF-8 plus `environment` ("NAME=value" entries),
// standard input and error on /dev/null, and reads its standard output. A tool still
// running after `limit` is killed.
inline ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    if (tool.empty() || tool.front() != '/') {
        throw std::invalid_argument("a fixture's tool is named by its absolute path: " + tool);
    }
    std::vector<std::string> words = {tool};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> entries = {std::string("PATH=") + kFixedToolPath, "LANG=C.UTF-8"};
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    ToolRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return run;
    }
    // Spawned rather than forked: a fork copies the whole of the test process's mappings
    // (hundreds of megabytes under the sanitizers) only for the child to drop them at once,
    // and the tests that drive a window start a tool at every click and key.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDWR, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_RDWR, 0);
    pid_t pid = -1;
    const int failed =
        ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed != 0) {
        ::close(out[0]);
        // Started but not run, as a shell tells it; a process that could not be made at all
        // is told as not started.
        if (failed != EAGAIN && failed != ENOMEM) {
            run.status = 127;
        }
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd wait{out[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!killed && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace quorvane::testing
