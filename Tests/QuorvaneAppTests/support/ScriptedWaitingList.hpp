#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"

namespace quorvane::apptest {

// What the service would list of the owner's queue and name beside this window, as the
// test sets it: a window's model follows it as it follows the service's.
class ScriptedWaitingList final : public platform::OwnerPromptsReader {
  public:
    std::optional<platform::WaitingList> next(
        const platform::WaitingList& seen, std::chrono::steady_clock::time_point deadline,
        const std::shared_ptr<platform::IPCCancellation>& cancellation) override {
        while (std::chrono::steady_clock::now() < deadline &&
               !(cancellation && cancellation->cancelled())) {
            {
                std::lock_guard guard(mutex_);
                if (!(list_ == seen)) {
                    return list_;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard guard(mutex_);
        return list_;
    }
    bool bringForward(std::uint64_t id) override {
        std::lock_guard guard(mutex_);
        broughtForward_.push_back(id);
        return false;
    }
    void set(platform::WaitingList list) {
        std::lock_guard guard(mutex_);
        list_ = std::move(list);
    }
    // The prompts the window asked to bring to the front, in order.
    std::vector<std::uint64_t> broughtForward() {
        std::lock_guard guard(mutex_);
        return broughtForward_;
    }

  private:
    std::mutex mutex_;
    platform::WaitingList list_;
    std::vector<std::uint64_t> broughtForward_;
};

// A real process of the test's own that waits to be ended: what stands in the window's
// place is read from the system as the window reads any other. It is given once the system
// names sleep for it and its command line reads as sleep's: the kernel names the new
// executable before the new arguments are in place, and until then the command line read
// is the test's own, or nothing. With `ignoresTerm` it takes no notice of SIGTERM (kept
// ignored through exec), as a process that holds on to the place may; `name` is the name its
// command line gives it.
inline pid_t sleepingProcess(bool ignoresTerm = false, const std::string& name = "sleep") {
    const pid_t child = ::fork();
    if (child == 0) {
        if (ignoresTerm) {
            ::signal(SIGTERM, SIG_IGN);
        }
        ::execl("/bin/sleep", name.c_str(), "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (child > 0) {
        const std::string directory = "/proc/" + std::to_string(child);
        const std::string arguments = name + std::string("\0" "600\0", 5);
        const auto commandLine = [&] {
            std::ifstream file(directory + "/cmdline", std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(file), {});
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::error_code error;
        while ((std::filesystem::read_symlink(directory + "/exe", error).filename() != "sleep" ||
                commandLine() != arguments) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return child;
}

// `standing` stands as the window while this window's own passphrase prompt waits its turn.
inline platform::WaitingList standingBeforeThisWindow(pid_t standing) {
    platform::WaitingList list;
    list.beside = {{standing, "quorvane", platform::StandingProcess::Place::window, {}, true}};
    platform::WaitingPrompt own;
    own.id = 3;
    own.kind = platform::PromptKind::passphrase;
    own.ofThisProcess = true;
    list.prompts = {own};
    return list;
}

}  // namespace quorvane::apptest
