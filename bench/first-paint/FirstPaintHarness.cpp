// Measures, from outside, how a program's top-level window comes up on a virtual display:
// from the process start, when the display maps the window (MapNotify), when the first
// drawing reaches it (the DAMAGE extension's first report), and when it settles (the last
// drawing before a second of quiet), and the program's resident memory two seconds after
// the map. The floor, a bare Qt Widgets program with one empty QMainWindow, runs
// interleaved with each scenario's program, so a slow moment of the machine falls on both
// alike; the medians are printed with their ratio to the floor's, and the machine's load
// before and after, since other work may share the machine. The order within a round turns
// by one each round, so no scenario always follows the same one.
//
//   quorvane-first-paint [--runs N] [--floor PATH] [--scenario NAME=DIRECTORY]...
//                        PROGRAM [ARGUMENTS...]
//
// Each scenario names a metadata directory (a fixture) that is copied afresh for every
// run, into a home, data, configuration, keychain and runtime directory of that run only.
// Without a scenario the program runs once per round over no document. The probe is an X
// client of its own: it watches the root window's children and asks the server for their
// damage, so nothing the program says about itself is counted.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneAppTests/DisplayDamage.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"

namespace {

using quorvane::apptest::DamageProbe;
using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// --- One run ---------------------------------------------------------------------------

struct Run {
    double mapMilliseconds = 0;
    double firstDamageMilliseconds = 0;
    double settleMilliseconds = 0;
    double residentMegabytes = 0;
    bool settled = true;
};

// VmRSS of /proc/<pid>/status, in megabytes (2^20 bytes); absent when unreadable.
std::optional<double> residentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return std::nullopt;
}

constexpr auto quiet = std::chrono::seconds(1);
constexpr auto residentAfterMap = std::chrono::seconds(2);
constexpr auto runLimit = std::chrono::seconds(40);

// The directories of one run, removed with it.
struct RunDirectory {
    std::filesystem::path root;
    explicit RunDirectory(const std::optional<std::filesystem::path>& metadata) {
        std::string name = (std::filesystem::temp_directory_path() / "quorvane-paint-XXXXXX");
        if (::mkdtemp(name.data()) == nullptr) {
            return;
        }
        root = name;
        for (const char* part : {"home", "data", "config", "keychain", "run"}) {
            std::filesystem::create_directories(root / part);
        }
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        if (metadata) {
            std::filesystem::copy(*metadata, root / "metadata",
                                  std::filesystem::copy_options::recursive);
        } else {
            std::filesystem::create_directories(root / "metadata");
        }
    }
    ~RunDirectory() {
        std::error_code ignored;
        if (!root.empty()) {
            std::filesystem::remove_all(root, ignored);
        }
    }
};

std::optional<Run> runOnce(DamageProbe& probe, const std::vector<std::string>& command,
                           const std::string& display,
                           const std::optional<std::filesystem::path>& metadata) {
    RunDirectory directory(metadata);
    if (directory.root.empty()) {
        return std::nullopt;
    }
    probe.drain([](const DamageProbe::Seen&) {});
    const Clock::time_point started = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return std::nullopt;
    }
    if (pid == 0) {
        const auto& root = directory.root;
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::setenv("QUORVANE_METADATA_DIRECTORY", (root / "metadata").c_str(), 1);
        ::setenv("QUORVANE_KEYCHAIN_DIRECTORY", (root / "keychain").c_str(), 1);
        const int quietOutput = ::open("/dev/null", O_WRONLY);
        ::dup2(quietOutput, STDOUT_FILENO);
        ::dup2(quietOutput, STDERR_FILENO);
        std::vector<char*> arguments;
        for (const std::string& word : command) {
            arguments.push_back(const_cast<char*>(word.c_str()));
        }
        arguments.push_back(nullptr);
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }

    std::optional<xcb_window_t> window;
    std::optional<Clock::time_point> mapped, firstDamage, lastDamage, settleAt;
    std::optional<double> resident;
    bool exited = false;
    const Clock::time_point deadline = started + runLimit;
    while (true) {
        const Clock::time_point now = Clock::now();
        if (mapped && !resident && now >= *mapped + residentAfterMap) {
            resident = residentMegabytes(pid);
        }
        if (lastDamage && now >= *lastDamage + quiet) {
            settleAt = lastDamage;
        }
        if ((settleAt && resident) || now >= deadline) {
            break;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            exited = true;
            break;
        }
        pollfd wait{probe.descriptor(), POLLIN, 0};
        ::poll(&wait, 1, 5);
        probe.drain([&](const DamageProbe::Seen& seen) {
            const Clock::time_point at = Clock::now();
            if (seen.kind == DamageProbe::Seen::Kind::mapped && !window) {
                window = seen.window;
                mapped = at;
            } else if (seen.kind == DamageProbe::Seen::Kind::damaged && window &&
                       seen.window == *window) {
                if (!firstDamage) {
                    firstDamage = at;
                }
                lastDamage = at;
                settleAt.reset();
            }
        });
    }
    if (!exited) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    if (!mapped || !firstDamage || !resident) {
        return std::nullopt;
    }
    Run run;
    run.mapMilliseconds = millisecondsBetween(started, *mapped);
    run.firstDamageMilliseconds = millisecondsBetween(started, *firstDamage);
    run.settled = settleAt.has_value();
    run.settleMilliseconds = millisecondsBetween(started, settleAt ? *settleAt : *lastDamage);
    run.residentMegabytes = *resident;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string load() {
    std::ifstream average("/proc/loadavg");
    std::string one, five, fifteen;
    average >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--runs N] [--floor PATH] [--scenario NAME=DIRECTORY]... "
                 "PROGRAM [ARGUMENTS...]\n",
                 self);
}

struct Series {
    std::vector<double> map, firstDamage, settle, resident;
    int unsettled = 0;
    void add(const Run& run) {
        map.push_back(run.mapMilliseconds);
        firstDamage.push_back(run.firstDamageMilliseconds);
        settle.push_back(run.settleMilliseconds);
        resident.push_back(run.residentMegabytes);
        unsettled += run.settled ? 0 : 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 12;
    std::string floor = QUORVANE_BENCH_BARE_WINDOW;
    std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> scenarios;
    int index = 1;
    for (; index < argc; ++index) {
        const std::string word = argv[index];
        if (word == "--runs" && index + 1 < argc) {
            runs = std::atoi(argv[++index]);
        } else if (word == "--floor" && index + 1 < argc) {
            floor = argv[++index];
        } else if (word == "--scenario" && index + 1 < argc) {
            const std::string given = argv[++index];
            const auto equals = given.find('=');
            if (equals == std::string::npos || equals == 0) {
                usage(argv[0]);
                return 2;
            }
            scenarios.emplace_back(given.substr(0, equals),
                                   std::filesystem::absolute(given.substr(equals + 1)));
        } else if (word == "--") {
            ++index;
            break;
        } else if (word.rfind("--", 0) == 0) {
            usage(argv[0]);
            return 2;
        } else {
            break;
        }
    }
    if (runs < 1) {
        usage(argv[0]);
        return 2;
    }
    std::vector<std::string> program(argv + index, argv + argc);
    if (program.empty()) {
        program = {floor};
    }
    if (scenarios.empty()) {
        scenarios.emplace_back("program", std::nullopt);
    }
    const std::vector<std::string> floorCommand = {floor};

    quorvane::apptest::VirtualDisplay display;
    if (display.name().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    DamageProbe probe(display.name());
    if (!probe.ready()) {
        std::fprintf(stderr, "the display has no DAMAGE extension\n");
        return 1;
    }
    const std::string loadBefore = load();
    // One run of each first, uncounted, so the file cache holds every library and fixture.
    if (!runOnce(probe, floorCommand, display.name(), std::nullopt)) {
        std::fprintf(stderr, "%s never drew its window\n", floor.c_str());
        return 1;
    }
    for (const auto& [name, metadata] : scenarios) {
        if (!runOnce(probe, program, display.name(), metadata)) {
            std::fprintf(stderr, "%s (%s) never drew its window\n", program[0].c_str(),
                         name.c_str());
            return 1;
        }
    }

    Series floorSeries;
    std::map<std::string, Series> series;
    for (int round = 1; round <= runs; ++round) {
        std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> order{
            {"floor", std::nullopt}};
        order.insert(order.end(), scenarios.begin(), scenarios.end());
        // Each round starts one place further along: a run that follows a large one finds
        // the memory that one freed ready (it started a crowded window 10-20 ms sooner
        // here), so a fixed order favoured whatever came after the crowded scenario.
        std::rotate(order.begin(),
                    order.begin() + static_cast<std::ptrdiff_t>((round - 1) % order.size()),
                    order.end());
        for (const auto& [name, metadata] : order) {
            const bool isFloor = name == "floor" && !metadata;
            const auto run =
                runOnce(probe, isFloor ? floorCommand : program, display.name(), metadata);
            if (!run) {
                std::fprintf(stderr, "round %d: %s never drew its window\n", round, name.c_str());
                return 1;
            }
            std::printf("round %2d  %-10s map %7.1f ms  first damage %7.1f ms  settled %7.1f ms%s"
                        "  resident %6.1f MB\n",
                        round, name.c_str(), run->mapMilliseconds, run->firstDamageMilliseconds,
                        run->settleMilliseconds, run->settled ? "" : " (never quiet)",
                        run->residentMegabytes);
            std::fflush(stdout);
            (isFloor ? floorSeries : series[name]).add(*run);
        }
    }

    std::printf("\nfloor   %s\nprogram %s\n", floor.c_str(), program[0].c_str());
    std::printf("load average before %s, after %s (on %ld processors)\n", loadBefore.c_str(),
                load().c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("medians over %d interleaved rounds, and their ratio to the floor's:\n", runs);
    const double floorMap = median(floorSeries.map);
    const double floorDamage = median(floorSeries.firstDamage);
    const double floorSettle = median(floorSeries.settle);
    const double floorResident = median(floorSeries.resident);
    std::printf("  %-10s map %7.1f ms  first damage %7.1f ms  settled %7.1f ms  resident "
                "%6.1f MB\n",
                "floor", floorMap, floorDamage, floorSettle, floorResident);
    for (const auto& [name, metadata] : scenarios) {
        const Series& one = series[name];
        const double map = median(one.map);
        const double damage = median(one.firstDamage);
        const double settle = median(one.settle);
        const double resident = median(one.resident);
        std::printf("  %-10s map %7.1f ms  first damage %7.1f ms  settled %7.1f ms  resident "
                    "%6.1f MB\n",
                    name.c_str(), map, damage, settle, resident);
        std::printf("  %-10s ratio: map %.2fx  first damage %.2fx  settled %.2fx  resident "
                    "%.2fx%s\n",
                    "", map / floorMap, damage / floorDamage, settle / floorSettle,
                    resident / floorResident,
                    one.unsettled > 0 ? "  (some runs never fell quiet)" : "");
    }
    return 0;
}
