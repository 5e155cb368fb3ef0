#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneMCPTests/MCPTestHost.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "Support/Processes.hpp"
#include "Support/TemporaryDirectory.hpp"

// The real executable as it is installed: `quorvane` and its dialog module (and, when
// asked for, the broker service) linked into a directory of its own beside a bundle
// settings file the test writes, so each run can be a build of another channel, signing
// or placement. Every run gets an environment of its own whose directories all lie in the
// installation's temporary directory, never the real home.
namespace quorvane::apptest {

inline std::string readText(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return {};
    }
    return platform::toString(platform::files::readFile(file));
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    platform::files::atomicReplace(file, platform::asBytes(text));
}

class InstalledProgram {
  public:
    // The settings of the build under test, as the build wrote them.
    static nlohmann::json builtSettings() {
        const auto settings = platform::parseJSON(readText(
            std::filesystem::path(QUORVANE_EXECUTABLE).parent_path() / "quorvane-bundle.json"));
        if (!settings || !settings->is_object()) {
            throw std::runtime_error("the build's bundle settings are unreadable");
        }
        return *settings;
    }

    // `settings` are written beside the program; with `withService` the broker service is
    // installed beside it.
    explicit InstalledProgram(nlohmann::json settings, bool withService = false)
        : settings_(std::move(settings)) {
        link(QUORVANE_EXECUTABLE, program());
        link(QUORVANE_DIALOG_MODULE, dialogModule());
        link(QUORVANE_WINDOW_MODULE, windowModule());
        if (withService) {
            // The service as the tests run it, which takes their test script.
            link(QUORVANE_SCRIPTED_SERVICE_EXECUTABLE,
                 directory_ / "bin" / "quorvane-broker-service");
        }
        writeText(directory_ / "bin" / "quorvane-bundle.json", settings_.dump(2));
        for (const char* name : {"home", "data", "config", "metadata", "keychain"}) {
            std::filesystem::create_directories(directory_ / name);
        }
        std::filesystem::create_directories(directory_ / "run");
        ::chmod((directory_ / "run").c_str(), 0700);
        // The font and message-bus libraries Qt uses keep caches they never free.
        writeText(directory_ / "lsan.supp", "leak:libfontconfig.so\nleak:libdbus-1.so\n");
        writeText(directory_ / "asan.supp", "interceptor_via_lib:libxkbcommon-x11.so\n");
    }

    // What still runs from the installation goes with it: a service its programs started
    // waits a minute for another client, and would outlive the test.
    ~InstalledProgram() {
        const auto bin = directory_ / "bin";
        (void)testing::endProcesses([&](const testing::RunningProcess& process) {
            return process.executable.parent_path() == bin;
        });
    }
    InstalledProgram(const InstalledProgram&) = delete;
    InstalledProgram& operator=(const InstalledProgram&) = delete;

    std::filesystem::path program() const { return directory_ / "bin" / "quorvane"; }
    std::filesystem::path dialogModule() const {
        return directory_ / "bin" / std::filesystem::path(QUORVANE_DIALOG_MODULE).filename();
    }
    std::filesystem::path windowModule() const {
        return directory_ / "bin" / std::filesystem::path(QUORVANE_WINDOW_MODULE).filename();
    }
    const std::filesystem::path& root() const { return directory_.path(); }
    std::filesystem::path metadata() const { return directory_ / "metadata"; }
    std::filesystem::path keychain() const { return directory_ / "keychain"; }
    std::filesystem::path runtime() const { return directory_ / "run"; }
    const nlohmann::json& settings() const { return settings_; }

    // What every run gets; `extra` adds to it or replaces entries.
    std::vector<std::string> environment(
        const std::map<std::string, std::string>& extra = {}) const {
        std::map<std::string, std::string> values = {
            {"HOME", (directory_ / "home").string()},
            {"XDG_DATA_HOME", (directory_ / "data").string()},
            {"XDG_CONFIG_HOME", (directory_ / "config").string()},
            {"XDG_RUNTIME_DIR", runtime().string()},
            {"QUORVANE_METADATA_DIRECTORY", metadata().string()},
            {"QUORVANE_KEYCHAIN_DIRECTORY", keychain().string()},
            {"QUORVANE_RUNTIME_DIRECTORY", (runtime() / "quorvane").string()},
            {"PATH", "/usr/bin:/bin"},
            {"LANG", "C.UTF-8"},
            // The list of suppressions used would be the program's last words on its
            // standard error, which the tests compare.
            {"LSAN_OPTIONS",
             "suppressions=" + (directory_ / "lsan.supp").string() + ":print_suppressions=0"},
        };
        if (const char* value = std::getenv("UBSAN_OPTIONS")) {
            values["UBSAN_OPTIONS"] = value;
        }
        // The test's own address checks, and the report of one keyboard library Qt reads
        // the X keymap through set aside: it reads a bounded copy of an unterminated text,
        // which the strict string checks take for an overflow.
        const char* address = std::getenv("ASAN_OPTIONS");
        values["ASAN_OPTIONS"] =
            (address != nullptr && *address != '\0' ? std::string(address) + ":" : std::string()) +
            "suppressions=" + (directory_ / "asan.supp").string();
        for (const auto& [key, value] : extra) {
            values[key] = value;
        }
        std::vector<std::string> entries;
        for (const auto& [key, value] : values) {
            entries.push_back(key + "=" + value);
        }
        return entries;
    }

  private:
    static void link(const std::filesystem::path& from, const std::filesystem::path& to) {
        std::filesystem::create_directories(to.parent_path());
        std::error_code error;
        std::filesystem::create_hard_link(from, to, error);
        if (error) {
            std::filesystem::copy_file(from, to);
        }
    }

    testing::TemporaryDirectory directory_;
    nlohmann::json settings_;
};

// Whether the program process `pid` runs lies on `device`. A test's installation folder is
// a file system of its own namespace, and another run's service shows the same path in
// /proc: only the device tells them apart.
inline bool runsFromDevice(pid_t pid, dev_t device) {
    struct stat running {};
    return ::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &running) == 0 &&
           running.st_dev == device;
}

// The processes running `executable` (that very file), found by their /proc entries'
// executables.
inline std::vector<pid_t> processesRunning(const std::filesystem::path& executable) {
    struct stat installed {};
    if (::stat(executable.c_str(), &installed) != 0) {
        return {};
    }
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code error;
        const auto running = std::filesystem::read_symlink(entry.path() / "exe", error);
        struct stat ran {};
        if (!error && running == executable &&
            ::stat((entry.path() / "exe").c_str(), &ran) == 0 && ran.st_dev == installed.st_dev &&
            ran.st_ino == installed.st_ino) {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

inline int openForWriting(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw std::runtime_error("cannot open " + file.string());
    }
    return descriptor;
}

// One run of a program: standard input from a pipe the test holds, standard output and
// error into files; with `closedOutput` it starts without standard output.
class ProgramRun {
  public:
    ProgramRun(const std::filesystem::path& program, std::vector<std::string> arguments,
               std::vector<std::string> environment, const std::filesystem::path& outputs,
               bool closedOutput = false)
        : output_(outputs / ("stdout-" + std::to_string(++runs()))),
          error_(outputs / ("stderr-" + std::to_string(runs()))) {
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        const int out = openForWriting(output_);
        const int err = openForWriting(error_);
        pid_ = spawn(program, std::move(arguments), std::move(environment), input[0],
                     closedOutput ? -1 : out, err);
        ::close(input[0]);
        ::close(out);
        ::close(err);
        input_ = input[1];
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ~ProgramRun() { finish(std::chrono::milliseconds(0)); }

    pid_t pid() const noexcept { return pid_; }
    void closeInput() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
    }
    std::string output() const { return readText(output_); }
    std::string errors() const { return readText(error_); }

    // Whether standard error came to hold `text` within `limit`.
    bool waitForErrors(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (errors().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The exit status once the program ended, its input closed (see waitFor).
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        closeInput();
        if (pid_ > 0) {
            status_ = waitFor(pid_, limit);
            pid_ = -1;
        }
        return status_;
    }

  private:
    static int& runs() {
        static int count = 0;
        return count;
    }

    std::filesystem::path output_;
    std::filesystem::path error_;
    pid_t pid_ = -1;
    int input_ = -1;
    int status_ = -1;
};

// The program as an agent host starts it: its standard input and output are the two
// pipes of one MCP connection, its standard error goes to a file.
class ProgramHost final : public testing::MCPHost {
  public:
    ProgramHost(const std::filesystem::path& program, std::vector<std::string> arguments,
                std::vector<std::string> environment, const std::filesystem::path& errors)
        : errors_(errors) {
        const Ends ends = openPipes();
        const int err = openForWriting(errors);
        pid_ = spawn(program, std::move(arguments), std::move(environment), ends.serverInput,
                     ends.serverOutput, err);
        ::close(ends.serverInput);
        ::close(ends.serverOutput);
        ::close(err);
    }
    ~ProgramHost() override { finish(std::chrono::seconds(30)); }

    pid_t pid() const noexcept { return pid_; }
    std::string errors() const { return readText(errors_); }

    // The exit status once the program ended, its input closed (see waitFor).
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        closeInput();
        if (pid_ > 0) {
            status_ = waitFor(pid_, limit);
            pid_ = -1;
        }
        return status_;
    }

  private:
    std::filesystem::path errors_;
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace quorvane::apptest
