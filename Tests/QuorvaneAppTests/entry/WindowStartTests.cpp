#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneAppTests/support/LinkListening.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "Support/TemporaryDirectory.hpp"

// A start of the program with nothing to hand over, while something holds the window's link
// socket: it believes only the process the broker service counts as the window, and of that
// one only what the display shows. Its answer ends the start only where a window of it then
// shows where the owner sees it (mapped, drawn, on the workspace on screen): "shown" as come
// forward; `waits` with the prompt that keeps it back (69) where a dialog is where the owner
// sees it (brought above what covers it) of the process the service says holds the prompt
// turn, or of the window itself (its first passphrase, which holds no turn), and as come
// forward where none is; anything else, and the start opens a window of its own that names
// that process. Where another process holds the turn with no prompt the owner sees, the start
// names it. Any other holder's answer counts for nothing: the start brings the standing window
// forward itself, right below a prompt that is up (or ends beside a window of the holder's
// that came forward), or opens a window of its own that names the process holding the socket
// now; where a window opened beside that holder before, it comes forward instead, found at its
// socket or, where what answers there shows no window, among those the service names beside
// the window. A start that finds the socket gone while a window stands brings that window
// forward, below a prompt that is up. Where no service keeps the owner's queue, the display is
// all there is to go by.
namespace quorvane {
namespace window_start_tests {

using namespace std::chrono_literals;
using Asked = DeepLinkHandOver::Asked;
using End = Asked::End;

// This process listening on the link socket in `directory` (or the socket `name` there),
// answering each start with `answer` and a line break, or closing without a word where it is
// empty.
class Listener {
  public:
    explicit Listener(const std::filesystem::path& directory,
                      std::string_view name = DeepLinks::handOverSocketName) {
        fd_ = apptest::listenAsTheLinkSocket(directory / std::string(name));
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

// Whether `done` became true within a few seconds.
bool soon(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(StartWithoutALink, BelievesOnlyTheWindowTheServiceHasStandingAndNamesAnyOtherHolder) {
    const pid_t self = ::getpid();
    const std::uint64_t started = platform::startTicks(self).value_or(0);
    ASSERT_NE(started, 0u);
    // Another process the service may count as the window, or whose turn it may say it is:
    // the test's parent.
    const pid_t other = ::getppid();
    const std::uint64_t otherStarted = platform::startTicks(other).value_or(0);
    ASSERT_NE(otherStarted, 0u);
    const std::string named = "Approve \u201Croad-org\u201D";
    const std::string waits = std::string(DeepLinks::forwardWaits) + " " + named;
    using Answered = DeepLinkHandOver::Answered;
    using Why = LinkHolder::Why;

    enum class Service { standsHere, standsElsewhere, nobody, none };
    struct Case {
        const char* what;
        Service service;
        // What the listener (this process) answers: "shown", "waits …", "kept", or nothing.
        std::string answer;
        // Whose prompt turn the service says it is (0: nobody's).
        pid_t turn;
        // What the display shows: the processes a window of which shows where the owner sees
        // it (mapped, drawn, on the workspace on screen), and those with a dialog on it.
        std::vector<pid_t> shown;
        std::vector<pid_t> dialogs;
        End end;
        int status;
        // What the start says, a line each.
        std::vector<std::string> says;
        // The process whose window the start asked the display for itself; 0: none.
        pid_t broughtForward = 0;
        // Why the window it opens names the holder.
        Why why = Why::notTheWindow;
        // What a window an earlier start opened beside the holder answers, where one listens.
        std::string beside = "";
        // The processes the service names as claiming the window's place beside it.
        std::vector<pid_t> claimBeside = {};
        // The process whose window the start asked the display to bring right below the
        // prompt up; 0: none.
        pid_t broughtBelow = 0;
    };
    const std::string holder = DeepLinkHandOver::holderLine(self, "prog");
    const auto noWindow = [&](Answered answered) {
        return DeepLinkHandOver::showedNoWindowLine(self, "prog", answered, named, true);
    };
    const std::string elsewhere = DeepLinkHandOver::elsewhereLine(self, "prog", other);
    const std::string waiting = DeepLinkHandOver::waitingLine(self, named);
    const std::string turnUnseen = DeepLinkHandOver::turnUnseenLine(other, "prog");
    const std::vector<Case> cases = {
        {"the standing window says it came forward, and it shows", Service::standsHere, "shown",
         0, {self}, {}, End::cameForward, 0, {}},
        {"the standing window says it came forward, and none shows (the manager names as active "
         "a window nobody sees): a window opens beside it",
         Service::standsHere, "shown", 0, {}, {}, End::opensBeside, 0, {noWindow(Answered::shown)},
         0, Why::showedNoWindow},
        {"the standing window names a prompt, it is its turn, its dialog is up and the window "
         "shows below it",
         Service::standsHere, waits, self, {self}, {self}, End::promptWaits,
         DeepLinkHandOver::keptStatus, {waiting}},
        {"the standing window names a prompt whose dialog is up, but no window of it shows: a "
         "window opens beside it",
         Service::standsHere, waits, self, {}, {self}, End::opensBeside, 0,
         {noWindow(Answered::waits)}, 0, Why::showedNoWindow},
        {"the standing window names a prompt, and a run's approval holds the turn on screen",
         Service::standsHere, waits, other, {self}, {other}, End::promptWaits,
         DeepLinkHandOver::keptStatus, {waiting}},
        {"the standing window names a prompt the service lists none of, and shows no window: a "
         "window opens beside it",
         Service::standsHere, waits, 0, {}, {}, End::opensBeside, 0, {noWindow(Answered::waits)}, 0,
         Why::showedNoWindow},
        {"the standing window names a prompt nobody sees, and its window shows: it came forward",
         Service::standsHere, waits, 0, {self}, {}, End::cameForward, 0, {}},
        {"the standing window names a prompt, and a dialog of its own is up that holds no turn "
         "(its first passphrase): it is the window's own prompt",
         Service::standsHere, waits, 0, {self}, {self}, End::promptWaits,
         DeepLinkHandOver::keptStatus, {waiting}},
        {"the standing window names a prompt, the turn's holder shows none, and its own is up",
         Service::standsHere, waits, other, {self}, {self}, End::promptWaits,
         DeepLinkHandOver::keptStatus, {waiting}},
        {"the standing window names a prompt, the turn's holder shows none the owner can see "
         "(none, or one shaped to nothing or kept under every window), nor does the window",
         Service::standsHere, waits, other, {}, {}, End::opensBeside, 0,
         {noWindow(Answered::waits), turnUnseen}, 0, Why::showedNoWindow},
        {"the standing window names a prompt, the turn's holder shows none the owner can see, and "
         "the window shows: it came forward, and the holder is named",
         Service::standsHere, waits, other, {self}, {}, End::cameForward, 0, {turnUnseen}},
        {"the standing window came forward past the turn's holder's dialog nobody can see",
         Service::standsHere, "shown", other, {self}, {}, End::cameForward, 0, {turnUnseen}},
        {"the standing window came forward with its own turn", Service::standsHere, "shown",
         self, {self}, {}, End::cameForward, 0, {}},
        {"the standing window names a prompt, and only a dialog of another process is up that "
         "holds no turn: it counts for nothing",
         Service::standsHere, waits, 0, {}, {other}, End::opensBeside, 0,
         {noWindow(Answered::waits)}, 0, Why::showedNoWindow},
        {"the standing window says it came forward, and none did, though a dialog of its own is "
         "up: a window opens beside it",
         Service::standsHere, "shown", 0, {}, {self}, End::opensBeside, 0,
         {noWindow(Answered::shown)}, 0, Why::showedNoWindow},
        {"the standing window kept where it is: a window opens beside it", Service::standsHere,
         "kept", 0, {}, {}, End::opensBeside, 0, {noWindow(Answered::nothing)}, 0,
         Why::showedNoWindow},
        {"the standing window says nothing: a window opens beside it", Service::standsHere, "", 0,
         {}, {}, End::opensBeside, 0, {noWindow(Answered::nothing)}, 0, Why::showedNoWindow},
        {"another process took the socket and says shown: the start brings the window itself",
         Service::standsElsewhere, "shown", 0, {other}, {}, End::cameForward, 0, {elsewhere}, other},
        {"another process took the socket and says a prompt waits: the window comes all the same",
         Service::standsElsewhere, waits, 0, {other}, {self}, End::cameForward, 0, {elsewhere},
         other},
        {"another process took the socket while the turn's holder's prompt is up: the start "
         "brings the window right below it",
         Service::standsElsewhere, "shown", self, {other}, {self}, End::promptWaits,
         DeepLinkHandOver::keptStatus, {elsewhere, DeepLinkHandOver::waitingLine(other, {})}, 0,
         Why::notTheWindow, "", {}, other},
        {"another process holds the socket, and neither the window nor it brings one forward",
         Service::standsElsewhere, "kept", 0, {}, {}, End::opensBeside, 0,
         {DeepLinkHandOver::showedNoWindowLine(other, "prog", Answered::display, {}, false), holder},
         other},
        {"the standing window brings none forward, and the holder's own window came forward",
         Service::standsElsewhere, "shown", 0, {self}, {}, End::cameForward, 0,
         {DeepLinkHandOver::asideLine(self, "prog", other)}, other},
        {"nobody stands, and the holder says shown", Service::nobody, "shown", 0, {self}, {},
         End::opensBeside, 0, {holder}},
        {"nobody stands, and the holder says a prompt waits", Service::nobody, waits, self, {self},
         {self}, End::opensBeside, 0, {holder}},
        {"nobody stands, and the holder says kept", Service::nobody, "kept", 0, {}, {},
         End::opensBeside, 0, {holder}},
        {"nobody stands, and the holder says nothing", Service::nobody, "", 0, {}, {},
         End::opensBeside, 0, {holder}},
        {"no service: the holder said shown and its window shows", Service::none, "shown", 0,
         {self}, {}, End::cameForward, 0, {}},
        {"no service: the holder said shown and no window of it shows", Service::none, "shown", 0,
         {}, {}, End::opensBeside, 0, {holder}, 0, Why::broughtNone},
        {"no service: a prompt of the holder's is on the display, its window below it",
         Service::none, waits, 0, {self}, {self}, End::promptWaits, DeepLinkHandOver::keptStatus,
         {waiting}},
        {"no service: a prompt of the holder's is on the display, and no window of it",
         Service::none, waits, 0, {}, {self}, End::opensBeside, 0, {holder}, 0, Why::broughtNone},
        {"no service: the holder names a prompt nobody sees", Service::none, waits, 0, {}, {},
         End::opensBeside, 0, {holder}, 0, Why::broughtNone},
        {"the standing window shows none, and the window an earlier start opened beside it comes "
         "forward: no other opens",
         Service::standsHere, "kept", 0, {self}, {}, End::cameForward, 0,
         {DeepLinkHandOver::besideLine(self, "prog", self)}, 0, Why::notTheWindow, "shown"},
        {"nobody stands, and the window opened beside the holder comes forward", Service::nobody,
         "kept", 0, {self}, {}, End::cameForward, 0,
         {DeepLinkHandOver::besideLine(self, "prog", self)}, 0, Why::notTheWindow, "shown"},
        {"another holds the socket, and the window opened beside it comes forward",
         Service::standsElsewhere, "kept", 0, {self}, {}, End::cameForward, 0,
         {DeepLinkHandOver::showedNoWindowLine(other, "prog", Answered::display, {}, false),
          DeepLinkHandOver::besideLine(self, "prog", self)},
         other, Why::notTheWindow, "shown"},
        {"the window opened beside the holder shows its own dialog (its first passphrase): it "
         "is named, and no other window opens",
         Service::standsHere, "kept", 0, {self}, {self}, End::promptWaits,
         DeepLinkHandOver::keptStatus, {DeepLinkHandOver::besideWaitingLine(self, named)}, 0,
         Why::notTheWindow, waits},
        {"the window opened beside the holder says it came forward, and none did",
         Service::standsHere, "kept", 0, {}, {}, End::opensBeside, 0, {noWindow(Answered::nothing)},
         0, Why::showedNoWindow, "shown"},
        {"what answers beside the holder shows no window, but a process the service names beside "
         "it has one: the display brings it, and no other opens",
         Service::standsHere, "kept", 0, {other}, {}, End::cameForward, 0,
         {DeepLinkHandOver::besideLine(self, "prog", other)}, other, Why::notTheWindow, "shown",
         {other}},
        {"a process the service names beside the holder, with the turn's holder's prompt up: it "
         "is brought right below the prompt",
         Service::standsHere, "kept", self, {other}, {self}, End::promptWaits,
         DeepLinkHandOver::keptStatus, {DeepLinkHandOver::besideWaitingLine(other, {})}, 0,
         Why::notTheWindow, "", {other}, other},
        {"a process the service names beside the holder shows no window: a window opens beside it",
         Service::standsHere, "kept", 0, {}, {}, End::opensBeside, 0, {noWindow(Answered::nothing)},
         other, Why::showedNoWindow, "", {other}},
    };
    quorvane::testing::TemporaryDirectory root;
    const auto directory = root.path() / "quorvane";
    Listener listener(directory);
    ASSERT_TRUE(listener.ok());
    Listener beside(directory, DeepLinks::besideSocketName);
    ASSERT_TRUE(beside.ok());
    const auto contains = [](const std::vector<pid_t>& processes, pid_t process) {
        return std::find(processes.begin(), processes.end(), process) != processes.end();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listener.answer(c.answer);
        beside.answer(c.beside);
        std::vector<pid_t> broughtForward;
        std::vector<pid_t> broughtBelow;
        std::vector<platform::PromptStandingNow::Beside> claiming;
        for (const pid_t process : c.claimBeside) {
            claiming.push_back({process, platform::startTicks(process).value_or(0)});
        }
        DeepLinkHandOver::Asking asking;
        asking.standing = [&]() -> std::optional<platform::PromptStandingNow> {
            switch (c.service) {
                case Service::standsHere:
                    return platform::PromptStandingNow{self, started, c.turn, claiming};
                case Service::standsElsewhere:
                    return platform::PromptStandingNow{other, otherStarted, c.turn, claiming};
                case Service::nobody:
                    return platform::PromptStandingNow{0, 0, c.turn, claiming};
                case Service::none:
                    break;
            }
            return std::nullopt;
        };
        asking.shows = [&](pid_t process, std::chrono::milliseconds) {
            return contains(c.shown, process);
        };
        asking.bringForward = [&](pid_t process) {
            broughtForward.push_back(process);
            return true;
        };
        asking.bringBelow = [&](pid_t process, pid_t prompting) {
            EXPECT_TRUE(contains(c.dialogs, prompting)) << "below a prompt that is not up";
            broughtBelow.push_back(process);
            return true;
        };
        asking.showsPrompt = [&](pid_t process) { return contains(c.dialogs, process); };
        asking.programOf = [](pid_t) { return std::string("prog"); };
        // The test process is no window just started.
        asking.newWindow = 0ms;
        const Asked asked = DeepLinkHandOver::askForTheWindow(directory, asking);
        EXPECT_EQ(asked.end, c.end);
        EXPECT_EQ(asked.status, c.status);
        EXPECT_EQ(asked.lines, c.says);
        EXPECT_EQ(broughtForward,
                  c.broughtForward == 0 ? std::vector<pid_t>{} : std::vector<pid_t>{c.broughtForward});
        EXPECT_EQ(broughtBelow,
                  c.broughtBelow == 0 ? std::vector<pid_t>{} : std::vector<pid_t>{c.broughtBelow});
        if (c.end == End::opensBeside) {
            // What it names is the process that holds the socket now, and wrote its answer:
            // this one.
            ASSERT_TRUE(asked.holder);
            EXPECT_EQ(asked.holder->process, self);
            EXPECT_EQ(asked.holder->startTicks, started);
            EXPECT_EQ(asked.holder->why, c.why);
            EXPECT_EQ(asked.holder->saidShown, c.answer == "shown");
            EXPECT_EQ(asked.holder->saidWaits, c.answer == waits);
        } else {
            EXPECT_FALSE(asked.holder);
        }
    }

    // A window just started listens before it claims its place: the start says so at once,
    // gives it its first moments, and asks it again once the service counts it as the window.
    listener.answer("kept");
    int looks = 0;
    std::vector<std::string> said;
    DeepLinkHandOver::Asking young;
    young.standing = [&]() -> std::optional<platform::PromptStandingNow> {
        if (++looks < 3) {
            return platform::PromptStandingNow{};
        }
        // Said before the start waited for it to stand.
        EXPECT_EQ(said.size(), 1u);
        listener.answer("shown");
        return platform::PromptStandingNow{self, started, 0, {}};
    };
    young.shows = [&](pid_t process, std::chrono::milliseconds) { return process == self; };
    young.programOf = [](pid_t) { return std::string("prog"); };
    young.say = [&](const std::string& line) { said.push_back(line); };
    young.newWindow = std::chrono::hours(24 * 365);
    young.lookEvery = 10ms;
    ASSERT_TRUE(soon([&] { return listener.asked() == static_cast<int>(cases.size()); }));
    const int before = listener.asked();
    const Asked asked = DeepLinkHandOver::askForTheWindow(directory, young);
    EXPECT_EQ(asked.end, End::cameForward);
    EXPECT_TRUE(asked.lines.empty());
    ASSERT_EQ(said.size(), 1u);
    const std::string opening = "Process " + std::to_string(self) +
                                " (prog) holds Quorvane's link socket but does not stand as "
                                "Quorvane's window yet. It started ";
    EXPECT_EQ(said.front().rfind(opening, 0), 0u) << said.front();
    // Asked twice: before it stood and once it did. The listener counts a start once it has
    // answered it, which may come just after the start read the answer.
    EXPECT_TRUE(soon([&] { return listener.asked() == before + 2; })) << listener.asked();

    EXPECT_EQ(DeepLinkHandOver::askForTheWindow(root.path() / "nobody", young).end, End::free);
}

// A start with a link hands it at once only to the process the service counts as the window
// (or, with no service to say, to whatever listens); a listener that does not stand, young or
// a claimant's, is for the start to decide as a start without a link decides who comes
// forward, and nothing is sent to it meanwhile.
TEST(StartWithALink, HandsItOnAtOnceOnlyToTheWindowTheServiceHasStanding) {
    const pid_t self = ::getpid();
    const std::uint64_t started = platform::startTicks(self).value_or(0);
    const pid_t other = ::getppid();
    const std::uint64_t otherStarted = platform::startTicks(other).value_or(0);
    ASSERT_NE(started, 0u);
    ASSERT_NE(otherStarted, 0u);
    struct Case {
        const char* what;
        bool listens;
        std::optional<platform::PromptStandingNow> standing;
        bool atOnce;
    };
    const std::vector<Case> cases = {
        {"nobody listens: the start goes on to open the window", false,
         platform::PromptStandingNow{self, started, 0, {}}, true},
        {"the listener stands as the window", true, platform::PromptStandingNow{self, started, 0, {}},
         true},
        {"another process stands as the window", true,
         platform::PromptStandingNow{other, otherStarted, 0, {}}, false},
        {"the listener's id stands, but with another start time", true,
         platform::PromptStandingNow{self, started + 1, 0, {}}, false},
        {"nobody stands (a listener just started, or a claimant's own)", true,
         platform::PromptStandingNow{}, false},
        {"no service says who stands", true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quorvane::testing::TemporaryDirectory root;
        const auto directory = root.path() / "quorvane";
        std::optional<Listener> listener;
        if (c.listens) {
            listener.emplace(directory);
            ASSERT_TRUE(listener->ok());
            listener->answer("shown");
        }
        int asked = 0;
        EXPECT_EQ(DeepLinkHandOver::handsOverAtOnce(directory,
                                                    [&] {
                                                        ++asked;
                                                        return c.standing;
                                                    }),
                  c.atOnce);
        // The service is asked once, and what listens hears nothing.
        EXPECT_EQ(asked, 1);
        if (listener) {
            EXPECT_EQ(listener->asked(), 0);
        }
    }
}

// While a listener that does not stand yet is given the seconds a window just opened takes to
// stand, the start says how old it is and how long it waits on, the two adding up to the
// wait it gives.
TEST(StartWithoutALink, AYoungListenersSecondsAddUpToTheWaitItIsGiven) {
    struct Case {
        std::chrono::milliseconds age;
        std::string ago;
        std::string more;
    };
    const std::vector<Case> cases = {
        {400ms, "less than a second", "10 seconds"},
        {1'100ms, "1 second", "9 seconds"},
        {2'000ms, "2 seconds", "8 seconds"},
        {9'500ms, "9 seconds", "1 second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age.count());
        EXPECT_EQ(DeepLinkHandOver::youngListenerLine(4242, "prog", c.age, 10s),
                  "Process 4242 (prog) holds Quorvane's link socket but does not stand as "
                  "Quorvane's window yet. It started " + c.ago +
                      " ago, as a window that has just opened would have: this start waits up to " +
                      c.more + " more for it to stand there.");
    }
}

// A start that reached no listener at the link socket, with a link or without: it found
// nothing there (the socket was removed, or its listener ended) and took it, or what lies
// there is no socket (a plain file, a directory, a symbolic link). A window the service has
// standing, that runs, is brought forward and the start opens nothing, saying what lies at the
// path and that its link was not handed on; a dialog up of the turn's holder, or of the window
// itself, keeps it back instead, raised, never covered; otherwise the start opens its own.
TEST(StartWithoutALink, FindingTheSocketGoneBringsTheStandingWindowForward) {
    const pid_t other = ::getppid();
    const std::uint64_t otherStarted = platform::startTicks(other).value_or(0);
    ASSERT_NE(otherStarted, 0u);
    // A process whose turn it may be: this one.
    const pid_t self = ::getpid();
    const platform::PromptStandingNow stands{other, otherStarted, 0, {}};
    LinkHolder file;
    file.why = LinkHolder::Why::inThisWindowsPlace;
    file.lying = LinkHolder::Lying::file;
    file.path = "/run/user/1000/quorvane/desktop-links";
    LinkHolder directory = file;
    directory.lying = LinkHolder::Lying::directory;
    LinkHolder link = file;
    link.lying = LinkHolder::Lying::symbolicLink;
    link.leadsTo = "/tmp/other.sock";
    // The folder the socket lies in, no private folder of the owner's.
    LinkHolder openFolder = file;
    openFolder.lying = LinkHolder::Lying::folderMode;
    openFolder.path = "/run/user/1000/quorvane";
    openFolder.mode = 0755;
    LinkHolder linkedFolder = openFolder;
    linkedFolder.lying = LinkHolder::Lying::folderLink;
    linkedFolder.mode = 0;
    linkedFolder.leadsTo = "/tmp/elsewhere";
    LinkHolder noRuntimeFolder = openFolder;
    noRuntimeFolder.lying = LinkHolder::Lying::folderMissing;
    noRuntimeFolder.path = "/run/user/1000";
    noRuntimeFolder.mode = 0;
    const std::string waits = DeepLinkHandOver::waitingLine(other, {});
    const std::filesystem::path socket = file.path;
    const std::string notHandedFree = DeepLinkHandOver::notHandedOnLine(other, socket, true);
    const std::string notHandedHeld = DeepLinkHandOver::notHandedOnLine(other, socket, false);
    struct Case {
        const char* what;
        std::optional<platform::PromptStandingNow> standing;
        // Whether a window of the standing process shows once the display was asked for it.
        bool comesForward;
        End end;
        bool asksTheDisplay;
        std::optional<LinkHolder> lying = std::nullopt;
        bool link = false;
        // The processes with a dialog on the display.
        std::vector<pid_t> dialogs = {};
        std::vector<std::string> says = {};
        int status = 0;
        // Whether the display is asked to bring it right below the prompt up, rather than to
        // the front.
        bool below = false;
    };
    const platform::PromptStandingNow turnHere{other, otherStarted, self, {}};
    const std::vector<Case> cases = {
        {"the window stands and comes forward", stands, true, End::cameForward, true},
        {"the window stands but none of it shows", stands, false, End::free, true},
        {"the process the service names no longer runs",
         platform::PromptStandingNow{other, otherStarted + 1, 0, {}}, true, End::free, false},
        {"nobody stands", platform::PromptStandingNow{}, true, End::free, false},
        {"no service", std::nullopt, true, End::free, false},
        {"a start with a link, the socket removed at once: the link is not handed on", stands,
         true, End::cameForward, true, std::nullopt, true, {}, {notHandedFree}},
        {"a plain file at the path", stands, true, End::cameForward, true, file, false, {},
         {WindowPlaceNotice::lyingSentence(file)}},
        {"a directory at the path, with a link", stands, true, End::cameForward, true, directory,
         true, {}, {WindowPlaceNotice::lyingSentence(directory), notHandedHeld}},
        {"a symbolic link at the path, with a link", stands, true, End::cameForward, true, link,
         true, {}, {WindowPlaceNotice::lyingSentence(link), notHandedHeld}},
        {"a symbolic link at the path, and nobody stands", platform::PromptStandingNow{}, true,
         End::free, false, link, true},
        // The folder is told as what it is, never as a socket that nothing listened at.
        {"the folder at mode 0755, with a link", stands, true, End::cameForward, true, openFolder,
         true, {}, {WindowPlaceNotice::lyingSentence(openFolder),
                    DeepLinkHandOver::notHandedOnLine(other, openFolder)}},
        {"the folder at mode 0755, without a link", stands, true, End::cameForward, true,
         openFolder, false, {}, {WindowPlaceNotice::lyingSentence(openFolder)}},
        {"a symbolic link as the folder, with a link", stands, true, End::cameForward, true,
         linkedFolder, true, {}, {WindowPlaceNotice::lyingSentence(linkedFolder),
                                  DeepLinkHandOver::notHandedOnLine(other, linkedFolder)}},
        {"no runtime folder, with a link", stands, true, End::cameForward, true, noRuntimeFolder,
         true, {}, {WindowPlaceNotice::lyingSentence(noRuntimeFolder),
                    DeepLinkHandOver::notHandedOnLine(other, noRuntimeFolder)}},
        {"the folder at mode 0755, and nobody stands", platform::PromptStandingNow{}, true,
         End::free, false, openFolder, true},
        {"the window's own dialog is up (its first passphrase): the window comes below it", stands,
         true, End::promptWaits, true, std::nullopt, true, {other}, {waits, notHandedFree},
         DeepLinkHandOver::keptStatus, true},
        {"the turn holder's dialog is up: the window comes below it", turnHere, true,
         End::promptWaits, true, file, false, {self}, {waits, WindowPlaceNotice::lyingSentence(file)},
         DeepLinkHandOver::keptStatus, true},
        {"the turn holder's dialog is up, and what stands as the window shows none (a claimant): "
         "this start opens its own below the prompt",
         turnHere, false, End::free, true, std::nullopt, true, {self}, {}, 0, true},
        {"a dialog up of a process that holds no turn counts for nothing", stands, true,
         End::cameForward, true, std::nullopt, false, {self}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<pid_t> brought;
        std::vector<pid_t> below;
        DeepLinkHandOver::Asking asking;
        asking.standing = [&] { return c.standing; };
        asking.bringForward = [&](pid_t process) {
            brought.push_back(process);
            return true;
        };
        asking.bringBelow = [&](pid_t process, pid_t) {
            below.push_back(process);
            return true;
        };
        asking.shows = [&](pid_t process, std::chrono::milliseconds) {
            return c.comesForward && process == other;
        };
        asking.showsPrompt = [&](pid_t process) {
            return std::find(c.dialogs.begin(), c.dialogs.end(), process) != c.dialogs.end();
        };
        const Asked asked = DeepLinkHandOver::askWithTheSocketFree(
            asking, c.lying, c.link ? std::optional<std::filesystem::path>(socket) : std::nullopt);
        EXPECT_EQ(asked.end, c.end);
        EXPECT_EQ(asked.status, c.status);
        EXPECT_EQ(asked.lines, c.says);
        const std::vector<pid_t> toTheDisplay = c.asksTheDisplay ? std::vector<pid_t>{other} : std::vector<pid_t>{};
        EXPECT_EQ(brought, c.below ? std::vector<pid_t>{} : toTheDisplay);
        EXPECT_EQ(below, c.below ? toTheDisplay : std::vector<pid_t>{});
    }
}

}  // namespace window_start_tests
}  // namespace quorvane
