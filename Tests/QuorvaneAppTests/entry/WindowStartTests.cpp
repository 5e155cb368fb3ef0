#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneAppTests/support/LinkListening.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "Support/TemporaryDirectory.hpp"

// A start of the program with nothing to hand over, while something holds the window's link
// socket: it believes only the process the broker service counts as the window. That one
// answering "shown" ends the start once its window is the active one; `waits` names the
// prompt; "kept" or nothing is a window that did not come forward, beside which the start
// opens no second one. Any other holder's answer counts for nothing: the start brings the
// standing window forward itself, or, with nobody standing, opens a window of its own that
// names the process holding the socket now. Where no service keeps the owner's queue, the
// display is all there is to go by.
namespace quorvane {
namespace window_start_tests {

using namespace std::chrono_literals;
using Asked = DeepLinkHandOver::Asked;
using End = Asked::End;

// This process listening on the link socket in `directory`, answering each start with
// `answer` and a line break, or closing without a word where it is empty.
class Listener {
  public:
    explicit Listener(const std::filesystem::path& directory) {
        fd_ = apptest::listenAsTheLinkSocket(directory / std::string(DeepLinks::handOverSocketName));
        ok_ = fd_ >= 0;
        thread_ = std::thread([this] { serve(); });
    }
    ~Listener() {
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool ok() const { return ok_; }
    void answer(std::string line) {
        std::lock_guard guard(mutex_);
        answer_ = std::move(line);
    }
    int asked() const { return asked_.load(); }

  private:
    void serve() {
        // Counted as it is heard, before the answer goes: a start that has its answer has
        // been counted.
        const auto said = [this] {
            ++asked_;
            std::lock_guard guard(mutex_);
            return answer_;
        };
        while (!stopping_ && fd_ >= 0) {
            (void)apptest::answerOneStart(fd_, said, 50ms);
        }
    }

    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<int> asked_{0};
    std::mutex mutex_;
    std::string answer_;
    std::thread thread_;
};

TEST(StartWithoutALink, BelievesOnlyTheWindowTheServiceHasStandingAndNamesAnyOtherHolder) {
    const pid_t self = ::getpid();
    const std::uint64_t started = platform::startTicks(self).value_or(0);
    ASSERT_NE(started, 0u);
    // Another process the service may count as the window: the test's parent.
    const pid_t other = ::getppid();
    const std::uint64_t otherStarted = platform::startTicks(other).value_or(0);
    ASSERT_NE(otherStarted, 0u);
    const std::string waits = std::string(DeepLinks::forwardWaits) + " Approve \u201Croad-org\u201D";

    enum class Service { standsHere, standsElsewhere, nobody, none };
    struct Case {
        const char* what;
        Service service;
        // What the listener (this process) answers: "shown", "waits …", "kept", or nothing.
        std::string answer;
        // What the display shows: a window of that process becomes active; a dialog of it.
        bool active;
        bool dialog;
        End end;
        int status;
        // The first words of what the start says; none: it says nothing.
        std::optional<std::string> says;
        // The process whose window the start asked the display for itself; 0: none.
        pid_t broughtForward = 0;
    };
    const std::string notForward = DeepLinkHandOver::notForwardLine(self, "prog");
    const std::string holder = DeepLinkHandOver::holderLine(self, "prog");
    const std::vector<Case> cases = {
        {"the standing window says it came forward, and it did", Service::standsHere, "shown", true,
         false, End::cameForward, 0, std::nullopt},
        {"the standing window says it came forward, and none did", Service::standsHere, "shown",
         false, false, End::notForward, DeepLinkHandOver::keptStatus, notForward},
        {"the standing window names the prompt that keeps it back", Service::standsHere, waits,
         false, false, End::promptWaits, DeepLinkHandOver::keptStatus,
         DeepLinkHandOver::waitingLine(self, "Approve \u201Croad-org\u201D")},
        {"the standing window kept where it is", Service::standsHere, "kept", false, false,
         End::notForward, DeepLinkHandOver::keptStatus, notForward},
        {"the standing window says nothing", Service::standsHere, "", false, false, End::notForward,
         DeepLinkHandOver::keptStatus, notForward},
        {"another process says shown: the start brings the standing window forward itself",
         Service::standsElsewhere, "shown", true, false, End::cameForward, 0,
         DeepLinkHandOver::elsewhereLine(self, "prog", other).substr(0, 40), other},
        {"another process says a prompt waits: the standing window comes forward all the same",
         Service::standsElsewhere, waits, true, true, End::cameForward, 0,
         DeepLinkHandOver::elsewhereLine(self, "prog", other).substr(0, 40), other},
        {"another process holds the socket, and the standing window does not come forward",
         Service::standsElsewhere, "kept", false, false, End::notForward,
         DeepLinkHandOver::keptStatus, DeepLinkHandOver::notForwardLine(other, "prog"), other},
        {"nobody stands, and the holder says shown", Service::nobody, "shown", true, false,
         End::opensBeside, 0, holder},
        {"nobody stands, and the holder says a prompt waits", Service::nobody, waits, true, true,
         End::opensBeside, 0, holder},
        {"nobody stands, and the holder says kept", Service::nobody, "kept", false, false,
         End::opensBeside, 0, holder},
        {"nobody stands, and the holder says nothing", Service::nobody, "", false, false,
         End::opensBeside, 0, holder},
        {"no service: the holder said shown and its window is the active one", Service::none,
         "shown", true, false, End::cameForward, 0, std::nullopt},
        {"no service: the holder said shown and no window of it came forward", Service::none,
         "shown", false, false, End::opensBeside, 0, holder},
        {"no service: a prompt of the holder's is on the display", Service::none, waits, false, true,
         End::promptWaits, DeepLinkHandOver::keptStatus,
         DeepLinkHandOver::waitingLine(self, "Approve \u201Croad-org\u201D")},
        {"no service: the holder names a prompt nobody sees", Service::none, waits, false, false,
         End::opensBeside, 0, holder},
    };
    quorvane::testing::TemporaryDirectory root;
    const auto directory = root.path() / "quorvane";
    Listener listener(directory);
    ASSERT_TRUE(listener.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listener.answer(c.answer);
        std::vector<pid_t> broughtForward;
        DeepLinkHandOver::Asking asking;
        asking.standing = [&]() -> std::optional<platform::PromptStandingNow> {
            switch (c.service) {
                case Service::standsHere:
                    return platform::PromptStandingNow{self, started, 0};
                case Service::standsElsewhere:
                    return platform::PromptStandingNow{other, otherStarted, 0};
                case Service::nobody:
                    return platform::PromptStandingNow{};
                case Service::none:
                    break;
            }
            return std::nullopt;
        };
        const pid_t window = c.service == Service::standsElsewhere ? other : self;
        asking.becomesActive = [&](pid_t process, std::chrono::milliseconds) {
            return c.active && process == window;
        };
        asking.bringForward = [&](pid_t process) {
            broughtForward.push_back(process);
            return true;
        };
        asking.showsPrompt = [&](pid_t process) { return c.dialog && process == self; };
        asking.programOf = [](pid_t) { return std::string("prog"); };
        // The test process is no window just started.
        asking.newWindow = 0ms;
        const Asked asked = DeepLinkHandOver::askForTheWindow(directory, asking);
        EXPECT_EQ(asked.end, c.end);
        EXPECT_EQ(asked.status, c.status);
        if (c.says) {
            ASSERT_EQ(asked.lines.size(), 1u);
            EXPECT_EQ(asked.lines.front().rfind(*c.says, 0), 0u) << asked.lines.front();
        } else {
            EXPECT_TRUE(asked.lines.empty()) << asked.lines.front();
        }
        EXPECT_EQ(broughtForward,
                  c.broughtForward == 0 ? std::vector<pid_t>{} : std::vector<pid_t>{c.broughtForward});
        if (c.end == End::opensBeside) {
            // What it names is the process that holds the socket now: this one.
            ASSERT_TRUE(asked.holder);
            EXPECT_EQ(asked.holder->process, self);
            EXPECT_EQ(asked.holder->startTicks, started);
            EXPECT_EQ(asked.holder->why, c.service == Service::none ? LinkHolder::Why::broughtNone
                                                                    : LinkHolder::Why::notTheWindow);
            EXPECT_EQ(asked.holder->saidShown, c.answer == "shown");
        }
    }

    // A window just started listens before it claims its place: the start gives it its
    // first moments, and asks it again once the service counts it as the window.
    listener.answer("kept");
    int looks = 0;
    DeepLinkHandOver::Asking young;
    young.standing = [&]() -> std::optional<platform::PromptStandingNow> {
        if (++looks < 3) {
            return platform::PromptStandingNow{};
        }
        listener.answer("shown");
        return platform::PromptStandingNow{self, started, 0};
    };
    young.becomesActive = [&](pid_t process, std::chrono::milliseconds) { return process == self; };
    young.newWindow = std::chrono::hours(24 * 365);
    young.lookEvery = 10ms;
    const int before = listener.asked();
    const Asked asked = DeepLinkHandOver::askForTheWindow(directory, young);
    EXPECT_EQ(asked.end, End::cameForward);
    EXPECT_EQ(listener.asked(), before + 2);

    EXPECT_EQ(DeepLinkHandOver::askForTheWindow(root.path() / "nobody", young).end, End::free);
}

}  // namespace window_start_tests
}  // namespace quorvane
