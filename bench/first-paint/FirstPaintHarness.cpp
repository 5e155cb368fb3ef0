// Measures how long a program takes, from its process start, to paint its top-level
// window for the first time, and its resident memory at that moment; and the same for the
// floor, a bare Qt Widgets program with one empty QMainWindow. Both run in turn on one
// virtual display, several times each; the figures of each run are printed, then each
// program's median and the ratio of the program's median to the floor's.
//
//   quorvane-first-paint [--runs N] [--floor PATH] [PROGRAM [ARGUMENTS...]]
//
// Without a program the floor is measured against itself. The programs report their first
// paint as QuorvaneApp/window/FirstPaintReport.hpp says.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/window/FirstPaintReport.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double firstPaintMilliseconds = 0;
    double residentMegabytes = 0;
    // The main thread's own time on a processor, and its time runnable but waiting for one,
    // up to the first paint; what is left of the first paint the thread spent blocked (on
    // the display server, on other threads, on the disk).
    double mainThreadCPUMilliseconds = 0;
    double mainThreadRunQueueMilliseconds = 0;
};

// The first two fields of /proc/<pid>/task/<pid>/schedstat, in milliseconds: time run and
// time waited on a run queue; absent when unreadable.
std::optional<std::pair<double, double>> mainThreadSchedule(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/schedstat");
    unsigned long long ran = 0, waited = 0;
    if (!(stat >> ran >> waited)) {
        return std::nullopt;
    }
    return std::pair<double, double>(ran / 1e6, waited / 1e6);
}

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

std::optional<Run> runOnce(const std::vector<std::string>& command, const std::string& display,
                           const std::string& runtime, std::chrono::seconds limit) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const Clock::time_point started = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        // The write end must outlive exec; every other descriptor of the harness closes.
        const int fd = ::dup(report[1]);
        ::setenv(quorvane::first_paint::descriptorVariable, std::to_string(fd).c_str(), 1);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        std::vector<char*> arguments;
        for (const std::string& word : command) {
            arguments.push_back(const_cast<char*>(word.c_str()));
        }
        arguments.push_back(nullptr);
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(report[1]);

    std::optional<Run> run;
    pollfd wait{report[0], POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(limit.count() * 1000));
    char line[sizeof quorvane::first_paint::paintedLine] = {};
    if (ready == 1 && ::read(report[0], line, sizeof line - 1) > 0 &&
        std::strcmp(line, quorvane::first_paint::paintedLine) == 0) {
        const Clock::time_point painted = Clock::now();
        const auto schedule = mainThreadSchedule(pid);
        if (const std::optional<double> resident = residentMegabytes(pid)) {
            run = Run{std::chrono::duration<double, std::milli>(painted - started).count(),
                      *resident, schedule ? schedule->first : 0, schedule ? schedule->second : 0};
        }
    }
    ::close(report[0]);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--runs N] [--floor PATH] [PROGRAM [ARGUMENTS...]]\n", self);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    std::string floor = QUORVANE_BENCH_BARE_WINDOW;
    int index = 1;
    for (; index < argc; ++index) {
        const std::string word = argv[index];
        if (word == "--runs" && index + 1 < argc) {
            runs = std::atoi(argv[++index]);
        } else if (word == "--floor" && index + 1 < argc) {
            floor = argv[++index];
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
    std::vector<std::string> given(argv + index, argv + argc);
    if (given.empty()) {
        given = {floor};
    }
    const std::vector<std::string> program = std::move(given);
    const std::vector<std::string> floorCommand = {floor};

    // The programs' runtime directory, private to this run of the harness.
    std::string runtime = (std::filesystem::temp_directory_path() / "quorvane-first-paint-XXXXXX");
    if (::mkdtemp(runtime.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a runtime directory\n");
        return 1;
    }
    struct Removal {
        std::string path;
        ~Removal() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removal{runtime};

    quorvane::apptest::VirtualDisplay display;
    if (display.name().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    // One run of each first, uncounted, so the file cache holds both programs' libraries.
    for (const auto* command : {&floorCommand, &program}) {
        if (!runOnce(*command, display.name(), runtime, std::chrono::seconds(30))) {
            std::fprintf(stderr, "%s never reported its first paint\n", (*command)[0].c_str());
            return 1;
        }
    }

    std::vector<double> floorPaint, floorResident, programPaint, programResident;
    std::vector<double> floorCPU, floorQueued, programCPU, programQueued;
    for (int run = 1; run <= runs; ++run) {
        // In turn, so a slow moment of the machine falls on both alike.
        const auto floorRun = runOnce(floorCommand, display.name(), runtime, std::chrono::seconds(30));
        const auto programRun = runOnce(program, display.name(), runtime, std::chrono::seconds(30));
        if (!floorRun || !programRun) {
            std::fprintf(stderr, "run %d: a program never reported its first paint\n", run);
            return 1;
        }
        for (const auto& [label, figures] : {std::pair{"floor  ", &*floorRun},
                                             std::pair{"program", &*programRun}}) {
            std::printf(
                "run %2d  %s first paint %7.1f ms  resident %6.1f MB  main thread ran %6.1f ms, "
                "queued %5.1f ms\n",
                run, label, figures->firstPaintMilliseconds, figures->residentMegabytes,
                figures->mainThreadCPUMilliseconds, figures->mainThreadRunQueueMilliseconds);
        }
        floorCPU.push_back(floorRun->mainThreadCPUMilliseconds);
        floorQueued.push_back(floorRun->mainThreadRunQueueMilliseconds);
        programCPU.push_back(programRun->mainThreadCPUMilliseconds);
        programQueued.push_back(programRun->mainThreadRunQueueMilliseconds);
        floorPaint.push_back(floorRun->firstPaintMilliseconds);
        floorResident.push_back(floorRun->residentMegabytes);
        programPaint.push_back(programRun->firstPaintMilliseconds);
        programResident.push_back(programRun->residentMegabytes);
    }
    const double paintFloor = median(floorPaint);
    const double residentFloor = median(floorResident);
    const double paint = median(programPaint);
    const double resident = median(programResident);
    std::printf("\nfloor   %s\nprogram %s\n", floor.c_str(), program[0].c_str());
    std::printf("median over %d runs:\n", runs);
    std::printf("  first paint  floor %7.1f ms  program %7.1f ms  ratio %.2f\n", paintFloor, paint,
                paint / paintFloor);
    std::printf("  resident     floor %7.1f MB  program %7.1f MB  ratio %.2f\n", residentFloor,
                resident, resident / residentFloor);
    // Not ratios the goals name: where the first paint's time went on the main thread.
    std::printf("  main thread  floor ran %5.1f ms, queued %4.1f ms, blocked %5.1f ms\n",
                median(floorCPU), median(floorQueued),
                paintFloor - median(floorCPU) - median(floorQueued));
    std::printf("               program ran %5.1f ms, queued %4.1f ms, blocked %5.1f ms\n",
                median(programCPU), median(programQueued),
                paint - median(programCPU) - median(programQueued));
    return 0;
}
