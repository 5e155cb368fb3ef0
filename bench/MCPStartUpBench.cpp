#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvaneAppTests/Spawn.hpp"
#include "ProgramDirectories.hpp"

// `quorvane --mcp` against the official MCP SDK's minimal server (TypeScript, run with
// node; bench/mcp-sdk-minimal), each started as an agent host starts a server: a fresh
// process on two pipes, the `initialize` request written at once, the time taken until its
// answer line arrives. Both are started in the same iterations, one after the other, so
// the machine's load weighs on both alike.
//
// Peak resident memory is the server's own high-water mark (VmHWM) once it answered: the
// child's figure from wait4 would also count the pages of this process it was forked
// from, which dwarf a small server's.
//
// The SDK is installed from the npm registry into the build tree the first time
// (bench/mcp-sdk-minimal/install); without node or npm, or without the registry, the
// benchmark says so and skips. quorvane runs as built, in front of a broker service of its
// own beside it; on a computer with the broker account, a user other than root is always
// served by the account's installed service (scripts/bench installs the bench build's).
// One start before the figures brings the service up, as an agent host's session finds it.
namespace {

namespace fs = std::filesystem;
using quorvane::bench::environmentUnder;
using quorvane::bench::usesTheAccountsService;
using Clock = std::chrono::steady_clock;

const std::string initializeLine =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
    "\n";

std::optional<fs::path> onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        const fs::path candidate = fs::path(directory.empty() ? "." : directory) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

struct Run {
    double milliseconds = 0;
    long peakKilobytes = 0;
    std::size_t libraries = 0;
};

// The value of `field` in /proc/<pid>/status, in kB.
long statusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

// The shared objects mapped into `pid`; none where its map cannot be read.
std::size_t sharedObjects(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const std::string file = line.substr(slash);
        const std::string name = fs::path(file).filename().string();
        if (name.size() > 3 && (name.find(".so.") != std::string::npos ||
                                name.compare(name.size() - 3, 3, ".so") == 0)) {
            files.insert(file);
        }
    }
    return files.size();
}

// Starts `arguments` (the program first) with `environment` on two pipes and standard error
// on /dev/null, sends the initialize request and reads the answer line; nothing when no
// answer came within ten seconds.
std::optional<Run> startAndInitialize(const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    const auto started = Clock::now();
    const pid_t pid = quorvane::apptest::spawn(arguments.front(), arguments, environment, input[0],
                                               output[1], quiet);
    ::close(input[0]);
    ::close(output[1]);
    ::close(quiet);
    std::optional<Run> run;
    const auto written = ::write(input[1], initializeLine.data(), initializeLine.size());
    if (written == static_cast<ssize_t>(initializeLine.size())) {
        std::string received;
        const auto deadline = started + std::chrono::seconds(10);
        while (received.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd ready = {output[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t count = ::read(output[0], chunk, sizeof chunk);
            if (count <= 0) {
                break;
            }
            received.append(chunk, static_cast<std::size_t>(count));
        }
        const auto answered = Clock::now();
        if (received.find('\n') != std::string::npos &&
            received.find("\"result\"") != std::string::npos) {
            run = Run{std::chrono::duration<double, std::milli>(answered - started).count(),
                      statusKilobytes(pid, "VmHWM"), sharedObjects(pid)};
        }
    }
    ::close(input[1]);
    quorvane::apptest::waitFor(pid, std::chrono::seconds(10));
    ::close(output[0]);
    return run;
}

// The SDK server installed under the build tree, installing it first when it is not;
// empty with `why` set when it cannot be had.
std::optional<fs::path> sdkServer(std::string& why) {
    const fs::path source = QUORVANE_BENCH_SDK_SOURCE;
    const fs::path installed = QUORVANE_BENCH_SDK_DIRECTORY;
    const auto marker =
        installed / "node_modules" / "@modelcontextprotocol" / "sdk" / "package.json";
    const auto readAll = [](const fs::path& file) {
        std::ifstream stream(file);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    };
    if (!fs::exists(marker) ||
        readAll(installed / "package.json") != readAll(source / "package.json")) {
        if (!onPath("npm")) {
            why = "npm is not installed, so the MCP SDK cannot be installed from the npm registry";
            return std::nullopt;
        }
        const std::string command =
            "'" + (source / "install").string() + "' '" + installed.string() + "' 1>&2";
        if (std::system(command.c_str()) != 0 || !fs::exists(marker)) {
            why =
                "the MCP SDK could not be installed from the npm registry (npm install failed "
                "in " +
                installed.string() + ")";
            return std::nullopt;
        }
    }
    fs::copy_file(source / "server.mjs", installed / "server.mjs",
                  fs::copy_options::overwrite_existing);
    return installed / "server.mjs";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_MCPStartUpAgainstTheSDKServer(benchmark::State& state) {
    // A server that ends before reading its request must not end the benchmark.
    ::signal(SIGPIPE, SIG_IGN);
    const auto node = onPath("node");
    if (!node) {
        state.SkipWithError("node is not installed: the MCP SDK's server cannot run here");
        return;
    }
    std::string why;
    const auto server = sdkServer(why);
    if (!server) {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto environment = environmentUnder(QUORVANE_BENCH_STATE_DIRECTORY);
    const std::vector<std::string> quorvane = {QUORVANE_BENCH_EXECUTABLE, "--mcp"};
    const std::vector<std::string> sdk = {node->string(), server->string()};
    // Brings the broker service up and the files into the page cache, for both alike.
    if (!startAndInitialize(quorvane, environment)) {
        state.SkipWithError(usesTheAccountsService()
                                ? "quorvane --mcp gave no initialize answer: on a computer with "
                                  "the quorvane account it uses the account's service, so "
                                  "install this build's (sudo scripts/install-account <build>)"
                                : "quorvane --mcp gave no initialize answer");
        return;
    }
    if (!startAndInitialize(sdk, environment)) {
        state.SkipWithError("the MCP SDK's server gave no initialize answer");
        return;
    }

    std::vector<double> ours, theirs, ourPeak, theirPeak, ourLibraries, theirLibraries;
    for (auto _ : state) {
        const auto a = startAndInitialize(quorvane, environment);
        const auto b = startAndInitialize(sdk, environment);
        if (!a || !b) {
            state.SkipWithError("a server gave no initialize answer");
            return;
        }
        ours.push_back(a->milliseconds);
        theirs.push_back(b->milliseconds);
        ourPeak.push_back(static_cast<double>(a->peakKilobytes));
        theirPeak.push_back(static_cast<double>(b->peakKilobytes));
        ourLibraries.push_back(static_cast<double>(a->libraries));
        theirLibraries.push_back(static_cast<double>(b->libraries));
        state.SetIterationTime((a->milliseconds + b->milliseconds) / 1000.0);
    }
    const double time = median(ours);
    const double sdkTime = median(theirs);
    const double peak = median(ourPeak);
    const double sdkPeak = median(theirPeak);
    state.counters["quorvane_ms"] = time;
    state.counters["sdk_ms"] = sdkTime;
    state.counters["times_faster"] = time > 0 ? sdkTime / time : 0;
    state.counters["quorvane_peak_kib"] = peak;
    state.counters["sdk_peak_kib"] = sdkPeak;
    state.counters["peak_share"] = sdkPeak > 0 ? peak / sdkPeak : 0;
    // The shared objects each had mapped when it answered; quorvane makes itself
    // undumpable, so only a privileged run can read its map.
    if (median(ourLibraries) > 0) {
        state.counters["quorvane_libs"] = median(ourLibraries);
    }
    state.counters["sdk_libs"] = median(theirLibraries);
    // The figures this start is held to: at least ten times as fast to answer, at most a
    // fifth of the resident memory.
    const bool met = time * 10 <= sdkTime && peak * 5 <= sdkPeak;
    state.SetLabel(met ? "goal met (>= 10x faster, <= 1/5 peak memory)"
                       : "GOAL MISSED (>= 10x faster, <= 1/5 peak memory)");
}
BENCHMARK(BM_MCPStartUpAgainstTheSDKServer)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);

}  // namespace
