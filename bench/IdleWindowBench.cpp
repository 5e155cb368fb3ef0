// The window left open, as an owner leaves it: the built program over the tests' `attention`
// document (a connection whose verification failed, asking for attention on screen), opened
// in Vault, Projects and Services mode on a virtual display of its own, with the floor, the
// bare Qt window of the first-paint benchmark, open beside it on the same display in the same
// iteration, so a busy moment of the machine falls on both alike.
//
// Once the window says it is at rest (its own motion over: the pulse, the typing texts, the
// paging spotlight) and the floor has painted and stood as long, the processor time each
// process spends in all its threads over the next ten seconds (the kernel's run time of each
// thread): the window's as `cpu_ms_per_second`, the floor's as `bare_cpu_ms_per_second`, and
// what the window spends above the floor as `above_bare_ms_per_second` and as `budget_share`
// of the 2 ms a second an idle window may take. A bare window at rest spends next to nothing,
// often nothing the kernel counts; `ratio_to_bare`, the window's time over the floor's, is
// given where the floor spent any. The window runs as built, in front of the broker service
// its build starts (or, on a computer with the broker account and for a user other than root,
// the account's installed service), whose own time is not counted.
//
// `BM_IdleWindow/VaultBesideALinkHolder` opens the window while another process (this one)
// holds its link socket: the window opens beside it, names it, and looks at who holds the
// socket while it waits to take it; that looking is measured as the rest is.
//
// `BM_IdleWindow/SettingsWithAnAgentConnected` is where the newcomer's road ends: a client
// enrolled in the document, the window opened on a project's overview (one with a cloud
// environment) with Settings' Enrolled clients over it by a link, and the agent started with
// the client's credential, as its host starts `quorvane --mcp`, and connected (its
// `initialize` answered) before the window's time is taken; the agent stays connected while
// it is.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/support/LinkListening.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneWindow/window/FirstPaintReport.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "Support/FixtureWriter.hpp"
#include "ProgramDirectories.hpp"

namespace idle_window_bench {

namespace fs = std::filesystem;
using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr auto measured = std::chrono::seconds(10);
// The quiet the window waits for before it says it is at rest, given to the floor too.
constexpr auto floorRest = std::chrono::seconds(2);
constexpr double idleBudgetMillisecondsPerSecond = 2.0;

// The run time so far of each thread of `pid`, in nanoseconds, by thread.
std::map<std::string, std::uint64_t> threadTimes(pid_t pid) {
    std::map<std::string, std::uint64_t> times;
    std::error_code error;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        std::uint64_t ran = 0;
        if (stat >> ran) {
            times[task.path().filename().string()] = ran;
        }
    }
    return times;
}

// What the threads of a process ran between two readings, in milliseconds: a thread that
// started in between counts whole, and what one that ended in between ran since the first
// reading is lost.
double ranBetween(const std::map<std::string, std::uint64_t>& before,
                  const std::map<std::string, std::uint64_t>& after) {
    std::uint64_t ran = 0;
    for (const auto& [thread, time] : after) {
        const auto earlier = before.find(thread);
        ran += time - (earlier != before.end() ? std::min(earlier->second, time) : 0);
    }
    return static_cast<double>(ran) / 1e6;
}

// Whether `file` came to hold `line` within `limit`.
bool waitForLine(const fs::path& file, const std::string& line, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        std::ifstream stream(file);
        const std::string text((std::istreambuf_iterator<char>(stream)), {});
        if (text.find(line) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// What came on `descriptor` until it held `wanted`, it closed, or `limit` passed.
std::string readUntil(int descriptor, std::string_view wanted, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    std::string read;
    while (Clock::now() < deadline && read.find(wanted) == std::string::npos) {
        pollfd ready{descriptor, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count <= 0) {
            break;
        }
        read.append(chunk, static_cast<std::size_t>(count));
    }
    return read;
}

// Whether the floor said it painted on `descriptor` within `limit`.
bool painted(int descriptor, Clock::duration limit) {
    return readUntil(descriptor, first_paint::paintedLine, limit).find(first_paint::paintedLine) !=
           std::string::npos;
}

void end(pid_t pid) {
    ::kill(pid, SIGTERM);
    quorvane::apptest::waitFor(pid, std::chrono::seconds(30));
}

// This process on the window's link socket in `runtime`, answering each start with nothing,
// for as long as it lives.
class HeldLinkSocket {
  public:
    explicit HeldLinkSocket(const fs::path& runtime)
        : fd_(apptest::listenAsTheLinkSocket(runtime / std::string(DeepLinks::handOverSocketName))) {
        if (fd_ >= 0) {
            thread_ = std::thread([this] {
                while (!stopping_) {
                    (void)apptest::answerOneStart(fd_, std::string());
                }
            });
        }
    }
    ~HeldLinkSocket() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    HeldLinkSocket(const HeldLinkSocket&) = delete;
    HeldLinkSocket& operator=(const HeldLinkSocket&) = delete;
    bool listens() const { return fd_ >= 0; }

  private:
    int fd_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// An agent its host started as `quorvane --mcp` with an enrolled client's credential, on two
// pipes, connected once its `initialize` is answered; ended with its host's input closed.
class ConnectedAgent {
  public:
    ConnectedAgent(const std::vector<std::string>& environment, const std::string& credential) {
        std::vector<std::string> agentEnvironment = environment;
        agentEnvironment.push_back(std::string(ClientCredentialTransport::environmentKey) + "=" +
                                   credential);
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return;
        }
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_ = apptest::spawn(QUORVANE_BENCH_EXECUTABLE, {QUORVANE_BENCH_EXECUTABLE, "--mcp"},
                              agentEnvironment, input[0], output[1], quiet);
        ::close(input[0]);
        ::close(output[1]);
        ::close(quiet);
        input_ = input[1];
        output_ = output[0];
        const std::string initialize =
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
            R"("2025-06-18","capabilities":{},"clientInfo":{"name":"road","version":"1"}}})"
            "\n";
        if (::write(input_, initialize.data(), initialize.size()) !=
            static_cast<ssize_t>(initialize.size())) {
            return;
        }
        const std::string received = readUntil(output_, "\n", std::chrono::seconds(30));
        connected_ = received.find("\"result\"") != std::string::npos;
        const std::string initialized =
            R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
            "\n";
        if (::write(input_, initialized.data(), initialized.size()) !=
            static_cast<ssize_t>(initialized.size())) {
            connected_ = false;
        }
    }
    ~ConnectedAgent() {
        if (input_ >= 0) {
            ::close(input_);
        }
        if (pid_ > 0) {
            // Killed where it does not end on its own.
            (void)apptest::waitFor(pid_, std::chrono::seconds(10));
        }
        if (output_ >= 0) {
            ::close(output_);
        }
    }
    ConnectedAgent(const ConnectedAgent&) = delete;
    ConnectedAgent& operator=(const ConnectedAgent&) = delete;
    bool connected() const { return connected_; }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool connected_ = false;
};

// Where the window is opened, and what is beside it.
enum class Beside { nothing, linkHolder, connectedAgent };

void BM_IdleWindow(benchmark::State& state, const std::string& mode, Beside beside) {
    const bool besideAHolder = beside == Beside::linkHolder;
    apptest::VirtualDisplay display(std::string(), "1440x900x24");
    if (display.name().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    // One folder for every run, so the one broker service the first run starts serves them
    // all; each run opens the document afresh.
    const fs::path directory = QUORVANE_BENCH_IDLE_STATE_DIRECTORY;
    std::map<std::string, std::string> session = {
        {"DISPLAY", display.name()},
        {"DBUS_SESSION_BUS_ADDRESS", apptest::kNoSessionBus},
        {"QT_QPA_PLATFORM", "xcb"},
        {std::string(DesktopSession::reportVariable), "1"},
        {"QUORVANE_OPEN_MODE", mode}};
    if (beside == Beside::connectedAgent) {
        // The fixture's project with a cloud environment, as the road's own has one.
        session["QUORVANE_OPEN_PROJECT"] = "Data pipeline";
    }
    const std::string atRest = std::string(DesktopSession::reportPrefix) + "at rest\n";

    double window = 0;
    double floor = 0;
    double seconds = 0;
    for (auto _ : state) {
        for (const char* fresh : {"metadata", "data", "config"}) {
            fs::remove_all(directory / fresh);
        }
        const std::vector<std::string> environment = bench::environmentUnder(directory, session);
        std::optional<HeldLinkSocket> holder;
        if (besideAHolder) {
            holder.emplace(directory / "run" / "quorvane");
            if (!holder->listens()) {
                state.SkipWithError("no listener on the link socket");
                break;
            }
        }
        testing::FixtureWriter::write(testing::FixtureWriter::Scenario::attention,
                                      directory / "metadata", std::chrono::system_clock::now());
        // The client the agent stands as, enrolled as Settings enrols one; its credential goes
        // to the agent's environment as the snippet hands it over.
        std::string credential;
        if (beside == Beside::connectedAgent) {
            // The owner has chosen a passphrase by the road's end.
            platform::OwnerKeyring keyring(directory / "keychain", nullptr,
                                           platform::PasswordHashLimits::minimum());
            if (!keyring.hasPassphrase() &&
                keyring.setPassphrase(platform::asBytes(std::string_view("road's end passphrase"))) !=
                    platform::KeychainStatus::success) {
                state.SkipWithError("no passphrase could be chosen");
                break;
            }
            MetadataStore(directory / "metadata").update([&](QuorvaneMetadata& document) {
                const ClientEnrollment::Issue issue = ClientEnrollment::enroll(
                    "Road's end agent", std::nullopt, std::nullopt, std::chrono::system_clock::now(),
                    EnrolledClientKind::legacyBearer, document);
                credential = std::string(issue.credential.text());
            });
        }
        int paint[2];
        if (::pipe2(paint, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        // The floor keeps the pipe's writing end, as the first-paint harness hands it over,
        // and names it in its environment.
        ::fcntl(paint[1], F_SETFD, 0);
        std::vector<std::string> floorEnvironment = environment;
        floorEnvironment.push_back(std::string(first_paint::descriptorVariable) + "=" +
                                   std::to_string(paint[1]));
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t bare = apptest::spawn(QUORVANE_BENCH_BARE_WINDOW,
                                          {QUORVANE_BENCH_BARE_WINDOW}, floorEnvironment, -1,
                                          quiet, quiet);
        ::close(paint[1]);
        const fs::path errors = directory / "window-errors";
        const int errorOutput =
            ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<std::string> arguments = {QUORVANE_BENCH_EXECUTABLE};
        if (beside == Beside::connectedAgent) {
            arguments.emplace_back("quorvane://settings/clients");
        }
        const pid_t program = apptest::spawn(QUORVANE_BENCH_EXECUTABLE, arguments, environment,
                                             -1, quiet, errorOutput);
        ::close(errorOutput);
        ::close(quiet);
        const bool floorPainted = painted(paint[0], std::chrono::seconds(60));
        ::close(paint[0]);
        const auto floorSince = Clock::now();
        const bool rested = waitForLine(errors, atRest, std::chrono::seconds(120));
        std::this_thread::sleep_until(floorSince + floorRest);
        if (!floorPainted || !rested) {
            end(program);
            end(bare);
            state.SkipWithError(!floorPainted ? "the bare window never painted"
                                              : "the window never came to rest");
            break;
        }
        std::optional<ConnectedAgent> agent;
        if (beside == Beside::connectedAgent) {
            agent.emplace(environment, credential);
            if (!agent->connected()) {
                end(program);
                end(bare);
                state.SkipWithError("the agent's initialize was not answered");
                break;
            }
            // What the window makes of the agent's coming, before its rest is measured.
            std::this_thread::sleep_for(floorRest);
        }
        const auto windowBefore = threadTimes(program);
        const auto floorBefore = threadTimes(bare);
        std::this_thread::sleep_for(measured);
        window += ranBetween(windowBefore, threadTimes(program));
        floor += ranBetween(floorBefore, threadTimes(bare));
        seconds += std::chrono::duration<double>(measured).count();
        agent.reset();
        end(program);
        end(bare);
        if (beside == Beside::connectedAgent) {
            // The other cases open on a first run's window, as they always have.
            fs::remove_all(directory / "keychain");
        }
        state.SetIterationTime(std::chrono::duration<double>(measured).count());
    }
    if (seconds <= 0) {
        return;
    }
    const double perSecond = window / seconds;
    const double barePerSecond = floor / seconds;
    state.counters["cpu_ms_per_second"] = perSecond;
    state.counters["bare_cpu_ms_per_second"] = barePerSecond;
    state.counters["above_bare_ms_per_second"] = perSecond - barePerSecond;
    state.counters["budget_share"] = (perSecond - barePerSecond) / idleBudgetMillisecondsPerSecond;
    if (barePerSecond > 0) {
        state.counters["ratio_to_bare"] = perSecond / barePerSecond;
    }
    state.SetLabel(perSecond - barePerSecond <= idleBudgetMillisecondsPerSecond
                       ? "goal met (<= 2 ms a second above the bare window)"
                       : "GOAL MISSED (<= 2 ms a second above the bare window)");
}

const bool registered = [] {
    for (const std::string mode : {"Vault", "Projects", "Services"}) {
        benchmark::RegisterBenchmark(("BM_IdleWindow/" + mode).c_str(), BM_IdleWindow, mode,
                                     Beside::nothing)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_IdleWindow/VaultBesideALinkHolder", BM_IdleWindow,
                                 std::string("Vault"), Beside::linkHolder)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_IdleWindow/SettingsWithAnAgentConnected", BM_IdleWindow,
                                 std::string("Projects"), Beside::connectedAgent)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace idle_window_bench
