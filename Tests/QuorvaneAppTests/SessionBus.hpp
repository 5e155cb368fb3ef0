#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/Spawn.hpp"
#include "Support/Processes.hpp"

namespace quorvane::apptest {

// A session bus of a desktop's own for the window, on which the accessibility bus the
// toolkit publishes its widgets on is found (the bus starts its launcher on demand). It
// listens in `directory`; `as` turns the daemon's command into the one that starts it as
// the desktop's user (none: this process's). Root, the test, may connect too, as it may to
// the accessibility bus.
class SessionBus {
  public:
    using Command = std::function<std::vector<std::string>(std::vector<std::string>)>;

    SessionBus(const std::filesystem::path& directory, std::vector<std::string> environment,
               const Command& as = {}) {
        const auto configuration = directory / "session-bus.conf";
        writeText(configuration, R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + directory.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow user="root"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        ::chmod(configuration.c_str(), 0644);
        int address[2];
        if (::pipe2(address, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> daemon = {"/usr/bin/dbus-daemon",
                                           "--config-file=" + configuration.string(), "--nofork",
                                           "--nosyslog", "--print-address=1"};
        std::vector<std::string> command = as ? as(daemon) : daemon;
        // The first word of a wrapped command is its program's name on the path.
        const std::filesystem::path program = as ? std::filesystem::path("/usr/bin") / command.front()
                                                 : std::filesystem::path(daemon.front());
        // In a process group of its own, which the services it starts on demand (the
        // accessibility bus's launcher and its bus) join, so all of them end with it.
        pid_ = spawn(program, std::move(command), std::move(environment), -1, address[1], -1,
                     true);
        ::close(address[1]);
        char byte = 0;
        while (::read(address[0], &byte, 1) == 1 && byte != '\n') {
            address_ += byte;
        }
        ::close(address[0]);
    }
    ~SessionBus() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            (void)waitFor(pid_, std::chrono::seconds(10));
            const pid_t group = pid_;
            (void)testing::endProcesses(
                [group](const testing::RunningProcess& process) { return process.group == group; });
        }
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const std::string& address() const { return address_; }

  private:
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace quorvane::apptest
