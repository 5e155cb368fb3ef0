/*
 * Runs a DesktopSession inside the test process, on the offscreen application, and checks what it
 * shows, stores and puts off. The fixture fills the session's options with temporary directories,
 * a transport that fails the test when used and a broker that cannot be composed, and lets a test
 * adjust them before the session is built. Tests that need the main window call open() first and
 * fetch the window after it. Much of the work lands on later turns of the event loop, so the tests
 * serve the loop until a counter or state changes, and some go on serving it to show that nothing
 * runs twice.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/pages/account/WindowRoot.hpp"
#include "QuorvaneWindow/shell/StealthMode.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneWindow/window/MainWindow.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace desktop_session_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;

// Stands where the network would be: a request is counted, fails the running test and then ends as
// if the network were down.
class ForbiddenTransport final : public AccountHTTPTransport {
  public:
    AccountHTTPResponse send(const AccountHTTPRequest& request) override {
        ++requests;
        // The failure is recorded before the throw, so the test fails even when the client catches
        // the exception and carries on as if offline.
        ADD_FAILURE() << "a request left the process: " << request.method << " " << request.url;
        throw AccountClientError::networkUnavailable();
    }
    // Atomic, so the test can read the count even if a request is sent from another thread.
    std::atomic<int> requests = 0;
};

// No device records at all: the client finds nothing linked.
class EmptyAccountStore final : public AccountSecureStore {
  public:
    std::optional<platform::SecureBytes> data(const std::string&) override { return std::nullopt; }
    void save(platform::ByteView, const std::string&) override {}
    void remove(const std::string&) override {}
};

// One session with its surroundings. The initializers of home, transport and bus run before the
// constructor's body, which relies on all three.
struct Session {
    explicit Session(nlohmann::json settings,
                     const std::function<void(DesktopSession::Options&)>& adjust = {}) {
        DesktopSession::Options options;
        options.bundle = platform::BundleSettings::fromJSON(settings);
        // Both directories lie in the temporary home, so stored settings neither come from the
        // user's own nor reach them, and each test starts with empty ones.
        options.defaultsDirectory = home.path() / "defaults";
        options.metadataDirectory = home.path() / "metadata";
        options.accountTransport = transport;
        options.accountStore = std::make_shared<EmptyAccountStore>();
        options.bus = &bus;
        options.asksForOwnerPassphrase = false;
        // Throwing here makes the session live without a broker. The first test still expects its
        // model to report that it has loaded.
        options.composeBroker = []() -> std::shared_ptr<BrokerFacade> {
            throw std::runtime_error("no broker in this test");
        };
        options.writeReport = [](const std::string&) {};
        // Runs after the defaults above, so a test can replace any of them, and before the options
        // are moved into the session, after which a change would have no effect. The default
        // argument is an empty function, which tests false and is skipped.
        if (adjust) {
            adjust(options);
        }
        session = std::make_unique<DesktopSession>(std::move(options));
    }

    // Order matters: members are destroyed from last to first, so the session goes while the bus
    // it was given by plain pointer, and the directories it was pointed at, still exist.
    testing::TemporaryDirectory home;
    std::shared_ptr<ForbiddenTransport> transport = std::make_shared<ForbiddenTransport>();
    desktop::NotificationBus bus;
    std::unique_ptr<DesktopSession> session;
};

TEST(DesktopSession, WithNoAccountServiceNamedTheMainWindowShowsAtOnceAndSendsNothing) {
    offscreenApplication();
    Session built(nlohmann::json{{"QuorvaneBuildChannel", "development-signed"},
                   {"QuorvaneAccountServiceOrigin", ""}});
    built.session->open();
    MainWindow* window = built.session->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvane"));
    ASSERT_NE(window->goMenu(), nullptr);
    int commands = 0;
    for (const QAction* action : window->goMenu()->actions()) {
        // A menu lists its separators among its actions; counting them would make the number
        // depend on how the commands are grouped.
        commands += action->isSeparator() ? 0 : 1;
    }
    EXPECT_EQ(commands, 4);  // Vault, Projects, Services, Find
    // No gate: the content is there from the first show, and no sign-in screen exists.
    ASSERT_NE(window->root(), nullptr);
    EXPECT_FALSE(window->root()->model());
    EXPECT_FALSE(window->root()->signInScreen());
    ASSERT_NE(window->content(), nullptr);
    EXPECT_TRUE(window->content()->isVisible());
    EXPECT_EQ(window->size(), QSize(1200, 800));

    // The account views read signed out or unavailable, and nothing was sent for them.
    AccountSettingsModel* account = built.session->account();
    ASSERT_NE(account, nullptr);
    account->startOnce();
    using Phase = AccountSettingsModel::LinkPhase;
    // The phase has to leave loading first: the check that it is not linked would hold during
    // loading as well and prove nothing.
    ASSERT_TRUE(serveUntil([&] { return account->linkPhase().kind != Phase::Case::loading; }));
    EXPECT_NE(account->linkPhase().kind, Phase::Case::linked);
    // The count of requests is read only once the model has loaded, so a request sent while
    // loading would be included.
    ASSERT_TRUE(serveUntil([&] { return built.session->model()->hasLoaded(); }));
    EXPECT_EQ(built.transport->requests.load(), 0);
}

TEST(DesktopSession, StealthIsStoredAndLocksTheGrantSecretsOnlyWhenItTurnsOn) {
    offscreenApplication();
    Session built(nlohmann::json{{"QuorvaneBuildChannel", "development-signed"}});
    // The hook below is added to a lock reached through shared() and is not removed at the end of
    // the test. It therefore owns the counter jointly; a reference to a local would dangle if the
    // hook ran later.
    auto locks = std::make_shared<std::atomic<int>>(0);
    GrantSecretLock::shared().add([locks](std::function<void(bool)> done) {
        ++*locks;
        done(true);
    });
    built.session->setStealth(true);
    EXPECT_TRUE(StealthMode::stored(built.session->defaults()));
    // The hook may run on a later turn than the call that turned stealth on, so the count is
    // waited for, while the stored value is expected at once.
    ASSERT_TRUE(serveUntil([&] { return locks->load() == 1; }));
    built.session->setStealth(false);
    EXPECT_FALSE(StealthMode::stored(built.session->defaults()));
    // Gives a lock wrongly posted by turning stealth off a turn to run in; without it the count
    // could still read 1 simply because nothing had been delivered.
    QCoreApplication::processEvents();
    EXPECT_EQ(locks->load(), 1);
}

TEST(DesktopSession, TheReceiptRecoveryStartsOnceTheFirstFrameHasReachedTheDisplay) {
    offscreenApplication();
    auto recoveries = std::make_shared<std::atomic<int>>(0);
    auto paintedFirst = std::make_shared<std::atomic<bool>>(false);
    // Declared before the session, whose hook refers to it, so it outlives the session. It stays
    // null until open() has returned, and a recovery that ran earlier would record that nothing
    // had been painted.
    MainWindow* window = nullptr;
    Session built(nlohmann::json{{"QuorvaneBuildChannel", "development-signed"},
                   {"QuorvaneAccountServiceOrigin", ""}},
                  [&](DesktopSession::Options& options) {
                      options.recoverReceipts = [recoveries, paintedFirst, &window] {
                          *paintedFirst = window != nullptr && window->hasPainted();
                          ++*recoveries;
                      };
                  });
    built.session->open();
    window = built.session->window();
    ASSERT_NE(window, nullptr);
    // Nothing of it has started while the window is still being made and shown.
    EXPECT_EQ(recoveries->load(), 0);
    ASSERT_TRUE(serveUntil([&] { return recoveries->load() == 1; }));
    EXPECT_TRUE(paintedFirst->load());
    // Once, however many frames follow.
    window->update();
    // The condition never holds, so this simply serves the loop for 300 milliseconds, time in
    // which a second recovery would show up in the count.
    serveUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(recoveries->load(), 1);
}

TEST(DesktopSession, WorkPutOffForTheFirstFrameStillRunsWhenNoFrameComes) {
    offscreenApplication();
    Session built(nlohmann::json{{"QuorvaneBuildChannel", "development-signed"},
                   {"QuorvaneAccountServiceOrigin", ""}});
    int before = 0;
    // Before the window exists the work waits only for the next turn of the loop.
    built.session->afterFirstPaint([&before] { ++before; });
    // The work must not run inside the call that puts it off, even when there is no window to wait
    // for.
    EXPECT_EQ(before, 0);
    ASSERT_TRUE(serveUntil([&] { return before == 1; }));

    built.session->open();
    MainWindow* window = built.session->window();
    ASSERT_NE(window, nullptr);
    // Hidden before it ever paints: the work runs after the patience instead.
    window->hide();
    int after = 0;
    built.session->afterFirstPaint([&after] { ++after; });
    ASSERT_TRUE(serveUntil([&] { return after == 1; }));
    // Shows that the work ran without a frame; had the window painted after all, this test would
    // have taken the ordinary path.
    EXPECT_FALSE(window->hasPainted());
    serveUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(after, 1);
}

TEST(DesktopSession, ASessionBusIsNamedByItsAddressOrTheRuntimeDirectorysSocketOnly) {
    testing::TemporaryDirectory root;
    const auto withSocket = root.path() / "with-socket";
    const auto withFile = root.path() / "with-file";
    std::filesystem::create_directories(withSocket);
    std::filesystem::create_directories(withFile);
    {
        // Binding creates the socket's entry in the file system, and closing the descriptor does
        // not remove it. The entry is thus still there for the cases below, though nobody listens
        // on it.
        const int bus = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (withSocket / "bus").c_str());
        ASSERT_EQ(::bind(bus, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(bus);
    }
    // The same name as an ordinary file, so a check that only asked whether the path exists would
    // give the wrong answer.
    std::ofstream(withFile / "bus") << "not a socket";
    // The environment is passed in as a value, so the cases do not depend on the variables of the
    // machine running the test.
    const struct {
        const char* name;
        LaunchEnvironment environment;
        bool named;
    } cases[] = {
        {"nothing", {}, false},
        {"an address", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}}, true},
        {"an empty address", {{"DBUS_SESSION_BUS_ADDRESS", ""}}, false},
        {"the runtime directory's socket", {{"XDG_RUNTIME_DIR", withSocket.string()}}, true},
        {"a file where the socket would be", {{"XDG_RUNTIME_DIR", withFile.string()}}, false},
        {"a relative runtime directory", {{"XDG_RUNTIME_DIR", "run/user"}}, false},
    };
    for (const auto& c : cases) {
        // A failed case prints its name and the loop goes on, so one run reports all the cases
        // that differ.
        EXPECT_EQ(DesktopSession::sessionBusNamed(c.environment), c.named) << c.name;
    }
}

TEST(DesktopSession, AMenuBarPutOffForTheSessionBusStaysInTheWindowWithoutAGlobalMenu) {
    offscreenApplication();
    Session built(nlohmann::json{{"QuorvaneBuildChannel", "development-signed"}},
                  [](DesktopSession::Options& options) {
                      // Set through the adjust hook because the option has to be in place before
                      // the session is constructed.
                      options.sessionBusAfterFirstFrame = true;
                  });
    built.session->open();
    MainWindow* window = built.session->window();
    ASSERT_NE(window, nullptr);
    QMenu* menu = window->goMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(window->menuBar()->isNativeMenuBar());
    // Only the window's own bar was made in the window.
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar));
    // No global menu here: the offer changes nothing, and the menu goes on working.
    EXPECT_FALSE(window->offerGlobalMenu());
    // The same pointer as before the offer: the menu was kept, not built anew, so pointers to it
    // remain good.
    EXPECT_EQ(window->goMenu(), menu);
    // Go, and the application's own menu with Quit.
    EXPECT_EQ(window->menuBar()->actions().size(), 2);
    // Looked up by object name, so the visible label and the shortcut can each be checked on their
    // own below.
    auto* quit = window->findChild<QAction*>(QStringLiteral("quorvane.menu.application.quit"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("Quit"));
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

}  // namespace desktop_session_tests
}  // namespace quorvane
