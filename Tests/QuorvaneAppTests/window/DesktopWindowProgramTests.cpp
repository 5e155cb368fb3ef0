#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneApp/entry/WindowModule.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneCore/account/DeviceLinkReturn.hpp"
#include "QuorvanePlatform/URLComponents.hpp"
#include "QuorvanePresentation/account/DeviceLinkStates.hpp"
#include "QuorvanePresentation/development/SignInFixtures.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "Support/TemporaryDirectory.hpp"

// The desktop launch as a person's desktop starts it: the real executable, its window
// module beside it, on Qt's offscreen platform, in an installation of its own. The window
// says what it does through its development report lines.
namespace quorvane {
namespace desktop_window_program_tests {

using apptest::InstalledProgram;
using apptest::ProgramRun;

constexpr const char* linkA = "quorvane://link/3f2504e0-4f89-41d3-9a0c-0305e82c3301";

const std::string prefix(DesktopSession::reportPrefix);
const std::string postedLink = prefix + "posted quorvane.signIn.linkReturn\n";
const std::string postedSettings = prefix + "posted quorvane.openSettingsSection\n";
const std::string broughtForward = prefix + "brought forward\n";

nlohmann::json inProcessSettings() {
    nlohmann::json settings = InstalledProgram::builtSettings();
    settings["QuorvaneBrokerTransport"] = "in-process";
    return settings;
}

std::size_t count(const std::string& text, const std::string& line) {
    std::size_t found = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++found;
    }
    return found;
}

// One running window and the later launches that hand it their links.
class RunningWindow {
  public:
    explicit RunningWindow(std::map<std::string, std::string> extra = {},
                           std::vector<std::string> arguments = {},
                           nlohmann::json settings = inProcessSettings())
        : installed_(std::move(settings)) {
        extra.emplace("QT_QPA_PLATFORM", "offscreen");
        extra.emplace(std::string(DesktopSession::reportVariable), "1");
        environment_ = installed_.environment(extra);
        arguments.insert(arguments.begin(), installed_.program().string());
        run_ = std::make_unique<ProgramRun>(installed_.program(), arguments, environment_,
                                            installed_.root());
    }

    bool opened() const { return run_->waitForErrors(prefix + "opened at ", std::chrono::seconds(60)); }
    std::string errors() const { return run_->errors(); }
    std::size_t lines(const std::string& line) const { return count(errors(), line); }

    // Waits until standard error holds `line` `times` times.
    bool waitFor(const std::string& line, std::size_t times,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (lines(line) < times) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // A second launch with `link`: its exit status and what it said.
    std::pair<int, std::string> launch(const std::string& link) {
        ProgramRun second(installed_.program(), {installed_.program().string(), link},
                          environment_, installed_.root());
        const int status = second.finish(std::chrono::seconds(30));
        return {status, second.errors()};
    }

    // A second launch with `link`: its exit status.
    int launchWith(const std::string& link) {
        auto [status, said] = launch(link);
        // The link is never written anywhere by either launch.
        EXPECT_EQ(said, "");
        return status;
    }

    // Where the window takes the links handed over.
    std::filesystem::path socketPath() const {
        return installed_.runtime() / "quorvane" / std::string(DeepLinks::handOverSocketName);
    }

    // Asked to quit as the session asks at logout.
    int quit() {
        ::kill(run_->pid(), SIGTERM);
        return run_->finish(std::chrono::seconds(30));
    }

  private:
    InstalledProgram installed_;
    std::vector<std::string> environment_;
    std::unique_ptr<ProgramRun> run_;
};

TEST(DesktopWindowProgram, OpensAtItsFirstSizeAndTakesTheLinksLaterLaunchesHandOver) {
    RunningWindow window;
    ASSERT_TRUE(window.opened()) << window.errors();
    // The window the toolkit made is under 640 by 600, so it opens at 1200 by 800 as far as
    // the screen holds it: the offscreen platform's screen is 800 by 800. The line is waited
    // for whole: the start of it may be read before its end.
    EXPECT_TRUE(window.waitFor(prefix + "opened at 800x800\n", 1)) << window.errors();

    // A link return activates; a second one 3 seconds later is posted but does not. Whether
    // a prompt of another process is up is asked first, so it comes forward a moment after
    // the link is posted.
    EXPECT_EQ(window.launchWith(linkA), 0);
    ASSERT_TRUE(window.waitFor(postedLink, 1)) << window.errors();
    EXPECT_TRUE(window.waitFor(broughtForward, 1)) << window.errors();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(window.launchWith(linkA), 0);
    ASSERT_TRUE(window.waitFor(postedLink, 2)) << window.errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(window.lines(broughtForward), 1u);

    // A settings route padded to exactly the limit (empty path segments do not count) is
    // handled and activates, within the five seconds too; the same route one byte longer
    // is dropped before anything is parsed.
    const auto padded = [](std::size_t size) {
        const std::string head = "quorvane://settings";
        const std::string slug = "appearance";
        return head + std::string(size - head.size() - slug.size(), '/') + slug;
    };
    const std::string exact = padded(DeepLinks::maximumBytes);
    ASSERT_EQ(exact.size(), 2048u);
    EXPECT_EQ(window.launchWith(exact), 0);
    ASSERT_TRUE(window.waitFor(postedSettings, 1)) << window.errors();
    EXPECT_TRUE(window.waitFor(broughtForward, 2)) << window.errors();
    EXPECT_EQ(window.launchWith(padded(DeepLinks::maximumBytes + 1)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(window.lines(postedSettings), 1u);
    EXPECT_EQ(window.lines(broughtForward), 2u);

    EXPECT_EQ(window.quit(), 0) << window.errors();
    EXPECT_EQ(window.errors().find("quorvane://"), std::string::npos);
}

// The default build names no account service: the main window shows at once. A build
// that names one shows the sign-in screen while this machine is not linked.
TEST(DesktopWindowProgram, TheSignInGateHoldsOnlyWhereTheBuildNamesAnAccountService) {
    for (const char* origin : {"", "https://account.example.test"}) {
        SCOPED_TRACE(origin);
        nlohmann::json settings = inProcessSettings();
        settings["QuorvaneAccountServiceOrigin"] = origin;
        RunningWindow window({}, {}, settings);
        ASSERT_TRUE(window.opened()) << window.errors();
        const std::string shown = std::string(*origin == '\0' ? "showing the main content"
                                                              : "showing the sign-in screen");
        EXPECT_TRUE(window.waitFor(prefix + shown + "\n", 1)) << window.errors();
        EXPECT_EQ(window.quit(), 0) << window.errors();
    }
}

TEST(DesktopWindowProgram, AQuietLaunchPostsItsOwnLinkNeverActivatesAndReportsTwelveTimes) {
    RunningWindow window({{"QUORVANE_CAPTURE_QUIET", "1"}}, {linkA});
    ASSERT_TRUE(window.opened()) << window.errors();
    ASSERT_TRUE(window.waitFor("quorvane-quiet: ", 12, std::chrono::seconds(30))) << window.errors();
    // A run on past the twelfth report writes no more.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(window.lines("quorvane-quiet: "), 12u);
    EXPECT_EQ(window.lines(postedLink), 1u);
    EXPECT_EQ(window.launchWith(linkA), 0);
    ASSERT_TRUE(window.waitFor(postedLink, 2)) << window.errors();
    EXPECT_EQ(window.lines(broughtForward), 0u);
    EXPECT_EQ(window.quit(), 0) << window.errors();
}

TEST(DesktopWindowProgram, ALaunchThatCannotOpenTheWindowSaysWhyInOneLineAndFails) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool moduleInstalled;
        std::string line;
    };
    const Case cases[] = {
        {"no display named", {}, true, std::string(WindowModule::noDisplayLine)},
        {"a display that does not answer",
         apptest::displayWithoutBus(":9997"),
         true,
         std::string(WindowModule::unreachableDisplayLine)},
        {"no window module", {{"QT_QPA_PLATFORM", "offscreen"}}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledProgram installed(inProcessSettings());
        std::string line = c.line;
        if (!c.moduleInstalled) {
            std::filesystem::remove(installed.windowModule());
            line = WindowModule::unusableLine(installed.windowModule(), "");
            line = line.substr(0, line.find(" could not be loaded") + 20);
        }
        ProgramRun run(installed.program(), {installed.program().string()},
                       installed.environment(c.environment), installed.root());
        EXPECT_EQ(run.finish(std::chrono::seconds(60)), WindowModule::unavailableStatus);
        const std::string errors = run.errors();
        EXPECT_EQ(errors.rfind(line, 0), 0u) << errors;
        EXPECT_EQ(count(errors, "\n"), 1u) << errors;
    }
}

// --- Links that carry a device link's state ------------------------------------------

const std::string kOwnRequest = "3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a";
const std::string kProof = "PrOoF-from-the-account-service_0123456789ab";
const std::string kForeignState = "NoT-minted-by-this-window_0123456789abcdefg";

// One end of a local stream socket the test holds.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

    static sockaddr_un address(const std::filesystem::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }
    static Socket connectedTo(const std::filesystem::path& path) {
        Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un to = address(path);
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            ADD_FAILURE() << "cannot connect to " << path;
        }
        return socket;
    }

    void send(const std::string& text) const {
        EXPECT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }
    // What arrives until the line break (kept) or the peer's end, within `limit`.
    std::string receive(bool toLineEnd, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!(toLineEnd && got.find('\n') != std::string::npos)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
                ADD_FAILURE() << "nothing more arrived within the limit";
                break;
            }
            char chunk[512];
            const ssize_t read = ::recv(fd_, chunk, toLineEnd ? 1 : sizeof chunk, 0);
            if (read <= 0) {
                break;
            }
            got.append(chunk, static_cast<std::size_t>(read));
        }
        return got;
    }

  private:
    int fd_;
};

// A program of the owner's that took the hand-over socket's name before any window did.
class SquattingListener {
  public:
    enum class Manner {
        silent,        // reads the challenge and answers nothing
        garbled,       // answers a line of its own
        acknowledges,  // answers as a window that reads no challenge would
        relays,        // the answer of a holder of the state, but of another process
        proves,        // holds the state the link carries, as the window that minted it
    };

    explicit SquattingListener(const std::filesystem::path& directory)
        : listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        std::filesystem::create_directories(directory);
        ::chmod(directory.c_str(), 0700);
        const sockaddr_un at =
            Socket::address(directory / std::string(DeepLinks::handOverSocketName));
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
        EXPECT_EQ(::listen(listener_.get(), 4), 0);
    }

    // Serves one launch in `manner` for a link carrying `state`: everything it received.
    std::string serve(Manner manner, const std::string& state) const {
        pollfd wait{listener_.get(), POLLIN, 0};
        if (::poll(&wait, 1, 30000) <= 0) {
            ADD_FAILURE() << "no launch connected";
            return {};
        }
        const Socket launch(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::string received = launch.receive(true);
        const std::string challenge =
            received.size() > 2 ? received.substr(1, received.size() - 2) : std::string();
        switch (manner) {
            case Manner::silent:
                break;
            case Manner::garbled:
                launch.send(std::string(43, 'A') + "\n");
                break;
            case Manner::acknowledges:
                launch.send("1\n");
                break;
            case Manner::relays:
                launch.send(DeviceLinkStates::answer(state, challenge, ::getpid() + 1) + "\n");
                break;
            case Manner::proves:
                launch.send(DeviceLinkStates::answer(state, challenge, ::getpid()) + "\n");
                received += launch.receive(true);
                launch.send("1\n");
                break;
        }
        // Whatever else the launch sends before it ends.
        received += launch.receive(false);
        return received;
    }

  private:
    Socket listener_;
};

// The issue this guards: a program that binds the socket's name first would receive the
// next launch's sign-in return, proof and all.
TEST(DesktopWindowProgram, ALinkWithAStateGoesOnlyToAListenerThatProvesItHoldsTheState) {
    using Manner = SquattingListener::Manner;
    InstalledProgram installed(inProcessSettings());
    const SquattingListener squatter(installed.runtime() / "quorvane");
    const std::string state = "StAtE-of-this-window_0123456789abcdefghijkl";
    const std::string link = "quorvane://link/" + kOwnRequest + "?state=" + state + "&proof=" + kProof;
    const std::string unverified = std::string(DeepLinkHandOver::unverifiedLine) + "\n";

    struct Case {
        const char* what;
        Manner manner;
        bool handed;
    };
    const Case cases[] = {
        {"a listener that answers nothing", Manner::silent, false},
        {"a listener that answers wrongly", Manner::garbled, false},
        {"a listener that reads no challenge", Manner::acknowledges, false},
        {"a listener relaying the window's answer", Manner::relays, false},
        {"the listener that holds the state", Manner::proves, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No display is named: a launch that went on to open a window would say so.
        ProgramRun launch(installed.program(), {installed.program().string(), link},
                          installed.environment(), installed.root());
        const std::string received = squatter.serve(c.manner, state);
        const int status = launch.finish(std::chrono::seconds(30));
        // The challenge line comes first, whoever listens: the mark and 43 characters.
        ASSERT_GE(received.size(), 45u);
        EXPECT_EQ(received[0], DeepLinks::challengeMark);
        EXPECT_EQ(received[44], '\n');
        if (c.handed) {
            EXPECT_EQ(received.substr(45), link + "\n");
            EXPECT_EQ(status, 0);
            EXPECT_EQ(launch.errors(), "");
        } else {
            // Nothing of the link: neither its proof, nor its state, nor its address.
            EXPECT_EQ(received.size(), 45u) << received;
            EXPECT_EQ(received.find(kProof), std::string::npos);
            EXPECT_EQ(received.find(state), std::string::npos);
            EXPECT_EQ(received.find("quorvane://"), std::string::npos);
            EXPECT_EQ(status, DeepLinkHandOver::withheldStatus);
            EXPECT_EQ(launch.errors(), unverified);
        }
    }

    // A proof with no state to check a listener against goes to nobody: not even a
    // challenge is sent.
    ProgramRun launch(installed.program(),
                      {installed.program().string(), "quorvane://link/" + kOwnRequest + "?proof=" + kProof},
                      installed.environment(), installed.root());
    EXPECT_EQ(squatter.serve(Manner::silent, state), "");
    EXPECT_EQ(launch.finish(std::chrono::seconds(30)), DeepLinkHandOver::withheldStatus);
    EXPECT_EQ(launch.errors(), std::string(DeepLinkHandOver::withheldLine) + "\n");
}

// The return a link of the window's own brings back, read from the sign-in page the
// window opened.
std::string returnTargetIn(const std::filesystem::path& page) {
    std::string text = apptest::readText(page);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const auto parts = platform::URLComponents::parse(text);
    if (parts) {
        for (const auto& item : parts->queryItems().value_or(std::vector<platform::URLQueryItem>{})) {
            if (item.name == "next" && item.value) {
                return *item.value;
            }
        }
    }
    return {};
}

TEST(DesktopWindowProgram, TheWindowTakesOnlyTheReturnOfTheSignInItStartedAndThatOnlyOnce) {
    testing::TemporaryDirectory scratch;
    const auto page = scratch.path() / "sign-in-page";
    // The development route stands in for the account service, and the page file for the
    // browser.
    RunningWindow window({{std::string(SignInFixtures::environmentVariable), "waiting"},
                          {std::string(DevelopmentRoutes::signInPageFileVariable), page.string()}});
    ASSERT_TRUE(window.opened()) << window.errors();
    ASSERT_TRUE(window.waitFor(prefix + "showing the sign-in screen\n", 1)) << window.errors();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (returnTargetIn(page).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string target = returnTargetIn(page);
    const auto minted = DeviceLinkReturn::accepted(target);
    ASSERT_TRUE(minted && minted->state) << target;
    ASSERT_EQ(minted->authorizationID, kOwnRequest);
    const std::string own = "quorvane://link/" + kOwnRequest;

    // Any program of the owner's may hand the window a return directly. Without the
    // window's state it is refused and said so, whatever request it names.
    {
        const Socket sender = Socket::connectedTo(window.socketPath());
        sender.send(own + "?proof=" + kProof + "\n");
        EXPECT_EQ(sender.receive(true), "1\n");
    }
    ASSERT_TRUE(window.waitFor(postedLink, 1)) << window.errors();
    EXPECT_TRUE(window.waitFor(
        prefix + "sign-in says That sign-in belongs to a different request. Nothing was linked.\n", 1))
        << window.errors();
    {
        const Socket sender = Socket::connectedTo(window.socketPath());
        sender.send(own + "?state=" + kForeignState + "&proof=" + kProof + "\n");
        EXPECT_EQ(sender.receive(true), "1\n");
    }
    ASSERT_TRUE(window.waitFor(postedLink, 2)) << window.errors();
    // A launch holding a return of a state the window never minted keeps it.
    auto [foreignStatus, foreignSaid] =
        window.launch(own + "?state=" + kForeignState + "&proof=" + kProof);
    EXPECT_EQ(foreignStatus, DeepLinkHandOver::withheldStatus);
    EXPECT_EQ(foreignSaid, std::string(DeepLinkHandOver::unverifiedLine) + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(window.lines(postedLink), 2u);
    EXPECT_EQ(window.lines(prefix + "showing the main content\n"), 0u) << window.errors();

    // The return of its own sign-in is handed over by a later launch and signs in.
    EXPECT_EQ(window.launchWith(target + "&proof=" + kProof), 0);
    ASSERT_TRUE(window.waitFor(postedLink, 3)) << window.errors();
    EXPECT_TRUE(window.waitFor(prefix + "showing the main content\n", 1)) << window.errors();
    // Once: the window holds that state no more, so the same return is not handed again.
    auto [againStatus, againSaid] = window.launch(target + "&proof=" + kProof);
    EXPECT_EQ(againStatus, DeepLinkHandOver::withheldStatus);
    EXPECT_EQ(againSaid, std::string(DeepLinkHandOver::unverifiedLine) + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(window.lines(postedLink), 3u);

    EXPECT_EQ(window.quit(), 0) << window.errors();
    EXPECT_EQ(window.errors().find("quorvane://"), std::string::npos);
    EXPECT_EQ(window.errors().find(minted->state.value()), std::string::npos);
}

}  // namespace desktop_window_program_tests
}  // namespace quorvane
