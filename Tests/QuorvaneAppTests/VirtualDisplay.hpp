#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// A display and a person at it, for the tests that answer the program's dialogs: Xvfb
// provides the display, and the person types on it through xdotool.
namespace quorvane::apptest {

inline constexpr const char* kXvfb = "/usr/bin/Xvfb";
inline constexpr const char* kXdotool = "/usr/bin/xdotool";

// A virtual display of its own, on a display number it picked itself; `screen` is Xvfb's
// "<width>x<height>x<depth>".
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const char* screen = "1280x1024x24") {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test process that dies without its destructors (an abort under the
            // sanitizers) takes its display with it rather than leaving it running.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            ::execl(kXvfb, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen,
                    "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string number;
        char byte = 0;
        while (::read(ready[0], &byte, 1) == 1 && byte != '\n') {
            number += byte;
        }
        ::close(ready[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// The person at the display: finds a dialog by its title and types on it.
class Person {
  public:
    explicit Person(std::string display) : display_(std::move(display)) {}

    // Waits for the window titled exactly `title`, gives it the keyboard and types
    // `keys` (xdotool key names) after `text`; with neither it only waits for the window.
    bool answer(const std::string& title, const std::string& text, const std::string& keys) {
        const std::string window = run("timeout 60 " + std::string(kXdotool) +
                                       " search --sync --onlyvisible --name '^" + title + "$'");
        const std::string id = window.substr(0, window.find('\n'));
        if (id.empty()) {
            return false;
        }
        run(std::string(kXdotool) + " windowfocus --sync " + id);
        if (!text.empty()) {
            run(std::string(kXdotool) + " type --delay 10 '" + text + "'");
        }
        if (!keys.empty()) {
            run(std::string(kXdotool) + " key --delay 50 " + keys);
        }
        return true;
    }

  private:
    std::string run(const std::string& command) const {
        const std::string line = "export DISPLAY=" + display_ + "; " + command + " 2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(line.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
                out += buffer;
            }
            ::pclose(pipe);
        }
        return out;
    }

    std::string display_;
};

}  // namespace quorvane::apptest
