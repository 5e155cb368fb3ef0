#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvane::testing {

// A memory cgroup of its own for one child, where root may make one beside its own
// (cgroup v1's memory controller, or v2's where the system delegates it): the child runs
// under `limit`, and the group says how high its memory rose and whether the kernel ended
// anything of it for memory.
class MemoryGroup {
  public:
    explicit MemoryGroup(std::uint64_t limit) {
        static int made = 0;
        const std::string name = "quorvane-receipts-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(++made);
        std::ifstream own("/proc/self/cgroup");
        std::string line;
        while (std::getline(own, line)) {
            const auto first = line.find(':');
            const auto second = line.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos) {
                continue;
            }
            const std::string controllers = line.substr(first + 1, second - first - 1);
            const std::string place = line.substr(second + 1);
            if (controllers == "memory" &&
                std::filesystem::exists("/sys/fs/cgroup/memory" + place + "/memory.limit_in_bytes")) {
                path_ = "/sys/fs/cgroup/memory" + place + "/" + name;
                version_ = 1;
            } else if (controllers.empty() && version_ == 0 &&
                       std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers")) {
                path_ = "/sys/fs/cgroup" + place + "/" + name;
                version_ = 2;
            }
        }
        if (version_ == 0 || ::mkdir(path_.c_str(), 0755) != 0) {
            version_ = 0;
            return;
        }
        if (!put(version_ == 1 ? "memory.limit_in_bytes" : "memory.max", std::to_string(limit))) {
            ::rmdir(path_.c_str());
            version_ = 0;
        }
    }
    ~MemoryGroup() {
        if (version_ != 0) {
            ::rmdir(path_.c_str());
        }
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;

    bool available() const { return version_ != 0; }
    // Moves the calling process, or process `pid`, into the group: what it allocates from
    // then on counts against the group's limit.
    bool enter() const { return add(::getpid()); }
    bool add(pid_t pid) const { return put("cgroup.procs", std::to_string(pid)); }
    std::uint64_t peakBytes() const {
        const std::string text = got(version_ == 1 ? "memory.max_usage_in_bytes" : "memory.peak");
        return text.empty() ? 0 : std::stoull(text);
    }
    // How many processes of the group the kernel ended for memory.
    std::uint64_t killedForMemory() const {
        std::istringstream text(got(version_ == 1 ? "memory.oom_control" : "memory.events"));
        std::string key;
        std::uint64_t value = 0;
        while (text >> key >> value) {
            if (key == "oom_kill") {
                return value;
            }
        }
        return 0;
    }

  private:
    bool put(const std::string& file, const std::string& text) const {
        std::ofstream out(path_ + "/" + file);
        out << text;
        out.flush();
        return static_cast<bool>(out);
    }
    std::string got(const std::string& file) const {
        std::ifstream in(path_ + "/" + file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string path_;
    int version_ = 0;
};

}  // namespace quorvane::testing
