#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/desktop/OtherWindows.hpp"
#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneWindow/shell/MainWindowConfigurator.hpp"
#include "QuorvaneDialogs/text/QtText.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/vaultstore/SystemLockSignals.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePresentation/account/DeviceLinkStates.hpp"
#include "QuorvanePresentation/development/SignInFixtures.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"
#include "Support/ListeningSocket.hpp"
#include "Support/SystemTools.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace main_window_configurator_tests {

using approvaltest::offscreenApplication;
using apptest::InstalledProgram;
using apptest::ProgramRun;

constexpr const char* linkA = "quorvane://link/3f2504e0-4f89-41d3-9a0c-0305e82c3301";
constexpr const char* connectA = "quorvane://connect/3f2504e0-4f89-41d3-9a0c-0305e82c3301";
constexpr const char* settingsA = "quorvane://settings/appearance";

// Lock and sleep signals the test raises itself.
class FakeLockSource final : public SystemLockEventSource {
  public:
    class Held final : public Subscription {};
    std::unique_ptr<Subscription> observe(Observer observer) override {
        std::lock_guard lock(mutex_);
        observers_.push_back(std::move(observer));
        return std::make_unique<Held>();
    }
    void fire(Event event) {
        std::vector<Observer> observers;
        {
            std::lock_guard lock(mutex_);
            observers = observers_;
        }
        for (auto& observer : observers) {
            observer(event);
        }
    }

  private:
    std::mutex mutex_;
    std::vector<Observer> observers_;
};

struct Posted {
    QString name;
    std::any object;
};

struct Harness {
    desktop::NotificationBus bus;
    QObject receiver;
    std::vector<Posted> posts;
    std::vector<std::string> events;
    std::vector<std::string> reports;
    std::shared_ptr<FakeLockSource> source = std::make_shared<FakeLockSource>();
    MainWindowConfigurator::Clock::time_point now{std::chrono::hours(1)};

    Harness() {
        for (std::string_view name :
             {DeepLinks::linkReturnNotification, DeepLinks::connectReturnNotification,
              DeepLinks::openSettingsSectionNotification}) {
            const QString qname = QString::fromLatin1(name.data(), qsizetype(name.size()));
            bus.subscribe<std::any>(&receiver, qname, [this, qname](const std::any& object) {
                posts.push_back({qname, object});
            });
        }
    }

    MainWindowConfigurator::Options options(
        LaunchEnvironment environment = {},
        platform::BundleSettings bundle =
            platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}})) {
        MainWindowConfigurator::Options options;
        options.environment = std::move(environment);
        options.bundle = std::move(bundle);
        options.bus = &bus;
        options.activate = [this](QWidget*) { events.push_back("activate"); };
        options.bringBelow = [this](QWidget*, const std::vector<const QWidget*>& own,
                                    const std::optional<desktop::OtherWindows::Prompt>& prompt) {
            events.push_back((prompt ? "below " + std::to_string(prompt->window) : "in front") +
                             (own.empty() ? "" : " with " + std::to_string(own.size()) + " own"));
        };
        options.writeReport = [this](const std::string& line) { reports.push_back(line); };
        options.claimScheme = [this] { events.push_back("claim"); };
        options.settleClipboard = [this] { events.push_back("settle"); };
        options.lockSource = source;
        options.now = [this] { return now; };
        return options;
    }
};

// Waits, serving the event loop, until `done` or the limit.
template <class Done>
bool serveUntil(Done done, int milliseconds) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < milliseconds) {
        QTest::qWait(10);
    }
    return done();
}

TEST(DeepLinks, TheLimitIsCountedInUtf8BytesBeforeAnyParsing) {
    EXPECT_EQ(DeepLinks::classify(linkA)->kind, DeepLinks::Kind::linkReturn);
    EXPECT_EQ(DeepLinks::classify(connectA)->kind, DeepLinks::Kind::connectReturn);
    const auto settings = DeepLinks::classify(settingsA);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->kind, DeepLinks::Kind::settingsRoute);
    EXPECT_EQ(settings->section, SettingsSection::appearance);
    for (const char* other : {"quorvane://elsewhere/x", "not a url", "", "https://example.com/"}) {
        EXPECT_EQ(DeepLinks::classify(other), std::nullopt) << other;
    }
    // A settings route padded past the limit with a fragment is refused before the router
    // sees it, even though its prefix is a valid route.
    std::string padded = std::string(settingsA) + "#";
    padded.append(DeepLinks::maximumBytes + 1 - padded.size(), 'x');
    ASSERT_EQ(padded.size(), 2049u);
    EXPECT_EQ(DeepLinks::classify(padded), std::nullopt);
}

TEST(DeepLinkActivation, ReturnsShareOneFiveSecondWindowAndSettingsAlwaysActivate) {
    using Kind = DeepLinks::Kind;
    using std::chrono::milliseconds;
    const DeepLinkActivation::Time start{std::chrono::hours(2)};
    const struct {
        const char* name;
        bool quiet;
        std::vector<std::pair<Kind, int>> arrivals;  // kind and milliseconds after start
        std::vector<bool> activates;
    } cases[] = {
        {"two link returns 3 s apart",
         false,
         {{Kind::linkReturn, 0}, {Kind::linkReturn, 3000}},
         {true, false}},
        {"a connect return 3 s after a link return",
         false,
         {{Kind::linkReturn, 0}, {Kind::connectReturn, 3000}},
         {true, false}},
        {"5 s later activates again",
         false,
         {{Kind::linkReturn, 0}, {Kind::linkReturn, 5000}},
         {true, true}},
        {"settings neither read nor move the timestamp",
         false,
         {{Kind::linkReturn, 0},
          {Kind::settingsRoute, 1000},
          {Kind::settingsRoute, 1500},
          {Kind::linkReturn, 5000}},
         {true, true, true, true}},
        {"a quiet launch never activates",
         true,
         {{Kind::linkReturn, 0}, {Kind::settingsRoute, 10000}, {Kind::connectReturn, 20000}},
         {false, false, false}},
    };
    for (const auto& test : cases) {
        DeepLinkActivation activation(test.quiet);
        std::vector<bool> got;
        for (const auto& [kind, after] : test.arrivals) {
            got.push_back(activation.activates(kind, start + milliseconds(after)));
        }
        EXPECT_EQ(got, test.activates) << test.name;
    }
}

TEST(MainWindowConfigurator, PostsEveryLinkAndActivatesByTheRule) {
    offscreenApplication();
    Harness harness;
    MainWindowConfigurator configurator(harness.options());
    configurator.handleURL(linkA);
    harness.now += std::chrono::seconds(3);
    configurator.handleURL(linkA);
    configurator.handleURL(settingsA);
    configurator.handleURL(settingsA);
    ASSERT_EQ(harness.posts.size(), 4u);
    EXPECT_EQ(harness.posts[0].name, QStringLiteral("quorvane.signIn.linkReturn"));
    EXPECT_EQ(std::any_cast<std::string>(harness.posts[1].object), linkA);
    EXPECT_EQ(harness.posts[2].name, QStringLiteral("quorvane.openSettingsSection"));
    EXPECT_EQ(std::any_cast<SettingsSection>(harness.posts[3].object), SettingsSection::appearance);
    // The first link return and both settings routes bring the window forward.
    EXPECT_EQ(harness.events, (std::vector<std::string>{"activate", "activate", "activate"}));

    harness.events.clear();
    harness.posts.clear();
    std::string oversized(DeepLinks::maximumBytes + 1, 'x');
    configurator.handleURL(oversized);
    EXPECT_TRUE(harness.posts.empty());
    EXPECT_TRUE(harness.events.empty());
}

// The launch's own link waits for the window's first show, since its pages take a link only
// while they show, and is dispatched as it shows; the window comes forward with that first show
// (which keeps it below a prompt on screen), never by the link. A link handed over once it
// shows brings it forward.
TEST(MainWindowConfigurator, DispatchesTheLaunchsOwnLinkAndThoseHandedOverLater) {
    offscreenApplication();
    Harness harness;
    testing::TemporaryDirectory root;
    QMainWindow window;
    auto options = harness.options();
    options.launchLink = settingsA;
    MainWindowConfigurator configurator(std::move(options));
    configurator.launch();
    EXPECT_TRUE(harness.posts.empty()) << "the link went to pages that do not show";
    window.show();
    ASSERT_EQ(harness.posts.size(), 1u);
    EXPECT_EQ(std::any_cast<SettingsSection>(harness.posts[0].object), SettingsSection::appearance);
    EXPECT_TRUE(harness.events.empty()) << "the launch's link brought the window forward";

    const auto directory = root.path() / "quorvane";
    ASSERT_EQ(configurator.listenForHandOver(directory), DeepLinkHandOverServer::Start::listening);
    std::thread second([&] {
        EXPECT_EQ(DeepLinkHandOver::handOver(directory, linkA),
                  DeepLinkHandOver::Outcome::delivered);
    });
    EXPECT_TRUE(serveUntil([&] { return harness.posts.size() == 2; }, 5000));
    second.join();
    ASSERT_EQ(harness.posts.size(), 2u);
    EXPECT_EQ(harness.posts[1].name, QStringLiteral("quorvane.signIn.linkReturn"));
    EXPECT_EQ(std::any_cast<std::string>(harness.posts[1].object), linkA);
    EXPECT_EQ(harness.events, std::vector<std::string>{"activate"});
}

// A link that carries a device link's state goes only to the window that minted the
// state; a proof with no state goes to nobody; a navigation link goes as before.
TEST(MainWindowConfigurator, HandsALinkWithAStateOnlyToTheWindowThatMintedIt) {
    using Outcome = DeepLinkHandOver::Outcome;
    offscreenApplication();
    Harness harness;
    testing::TemporaryDirectory root;
    auto states = std::make_shared<DeviceLinkStates>();
    auto options = harness.options();
    options.linkStates = states;
    MainWindowConfigurator configurator(std::move(options));
    const auto directory = root.path() / "quorvane";
    ASSERT_EQ(configurator.listenForHandOver(directory), DeepLinkHandOverServer::Start::listening);

    const auto shown = states->mint(SignInFixtureSource::sampleChallenge("https://account.quorvane.test"));
    ASSERT_TRUE(shown);
    const std::string proof = "PrOoF-from-the-account-service_0123456789ab";
    const std::string own = "quorvane://link/3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a";
    const std::string state = *DeviceLinkReturn::accepted(shown->returnTarget)->state;
    struct Case {
        const char* what;
        std::string link;
        Outcome outcome;
        // Delivered, it opens something (a post on the bus).
        bool opens = true;
    };
    const Case cases[] = {
        {"a state this window holds", shown->returnTarget + "&proof=" + proof, Outcome::delivered},
        {"a state it never minted",
         own + "?state=NoT-minted-by-this-window_0123456789abcdefg&proof=" + proof,
         Outcome::unverified},
        {"a proof with no state", own + "?proof=" + proof, Outcome::withheld},
        {"a return in a form this program does not read",
         own + "?state=" + state + "?proof=" + proof, Outcome::withheld},
        {"a navigation link", settingsA, Outcome::delivered},
        {"a return with neither", linkA, Outcome::delivered},
        // A control character makes a link malformed: nothing is sent, so the window never
        // reads the first line as a link of its own.
        {"a line break", std::string(settingsA) + "\n" + linkA, Outcome::malformed},
        {"a line break at the end", std::string(settingsA) + "\n", Outcome::malformed},
        {"a tab", std::string(settingsA) + "\t", Outcome::malformed},
        {"a return's state after a line break", own + "\n?state=" + state, Outcome::malformed},
        // A Settings link with a query or a fragment is handed on, and opens no section.
        {"a query", std::string(settingsA) + "?x=1", Outcome::delivered, false},
        {"a fragment", std::string(settingsA) + "#frag", Outcome::delivered, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness.posts.clear();
        std::atomic<bool> done = false;
        Outcome outcome = Outcome::noInstance;
        std::thread second([&] {
            outcome = DeepLinkHandOver::handOver(directory, c.link);
            done = true;
        });
        EXPECT_TRUE(serveUntil([&] { return done.load(); }, 10000));
        second.join();
        EXPECT_EQ(outcome, c.outcome);
        if (c.outcome == Outcome::delivered && c.opens) {
            ASSERT_TRUE(serveUntil([&] { return harness.posts.size() == 1; }, 2000));
            if (c.link != settingsA) {
                EXPECT_EQ(std::any_cast<std::string>(harness.posts[0].object), c.link);
            }
        } else {
            QTest::qWait(50);
            EXPECT_TRUE(harness.posts.empty());
        }
    }

    // A challenge of another form is not answered: the connection is closed unread.
    harness.posts.clear();
    QLocalSocket socket;
    socket.connectToServer(configurator.findChild<DeepLinkHandOverServer*>()->socketPath());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(QByteArray("?not-a-challenge\n") + QByteArray::fromStdString(shown->returnTarget) +
                 "\n");
    socket.flush();
    EXPECT_TRUE(serveUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 2000));
    EXPECT_EQ(socket.readAll(), QByteArray());
    QTest::qWait(50);
    EXPECT_TRUE(harness.posts.empty());
}

// Any process of the owner's may ask the open window over the socket to come forward, as a
// second launch does. With none of its prompts up, it comes forward; while a prompt is on
// screen (shown leaving the keyboard with the program the owner types in), it does not, and
// the asker hears that it did not.
// A start asks for the window: it comes forward, but never over a Quorvane prompt on screen,
// this process's own or another's where the owner sees it: the start hears which prompt waits
// for the owner, by its name, on one bounded line. A link handed to the window opens its page
// and, with another process's such prompt up, leaves the window where it is.
TEST(MainWindowConfigurator, ComesForwardWhenAskedButNeverWithAPromptOnScreen) {
    offscreenApplication();
    Harness harness;
    testing::TemporaryDirectory root;
    std::optional<std::string> othersPrompt;
    // Whether the dialog of the turn's holder is where the owner sees it.
    bool holderSeen = false;
    std::vector<pid_t> lookedFor;
    int turnAsked = 0;
    auto options = harness.options();
    options.promptOnScreen = [&] { return othersPrompt; };
    // The service names a process whose turn it is.
    options.turnHolder = [&](std::function<void(pid_t)> told) {
        ++turnAsked;
        told(4242);
    };
    options.promptInView = [&](pid_t process, MainWindowConfigurator::Options::Found found) {
        lookedFor.push_back(process);
        if (!holderSeen) {
            found(std::nullopt);
            return;
        }
        desktop::OtherWindows::Prompt dialog;
        dialog.window = 77;
        dialog.process = process;
        dialog.title = "Approve Quorvane action?";
        found(dialog);
    };
    MainWindowConfigurator configurator(std::move(options));
    const auto directory = root.path() / "quorvane";
    ASSERT_EQ(configurator.listenForHandOver(directory), DeepLinkHandOverServer::Start::listening);
    QMainWindow window;
    window.show();
    const auto ask = [&] {
        harness.events.clear();
        std::atomic<bool> done = false;
        DeepLinkHandOver::ForwardAnswer answer;
        std::thread second([&] {
            answer = DeepLinkHandOver::bringForward(directory);
            done = true;
        });
        EXPECT_TRUE(serveUntil([&] { return done.load(); }, 10000));
        second.join();
        return answer;
    };

    (void)ask();
    EXPECT_EQ(harness.events, std::vector<std::string>{"activate"});

    struct Case {
        const char* what;
        std::optional<std::string> dialog;
        std::optional<std::string> others;
        bool seen;
        // The name the start hears; none: the window comes forward. Empty: bounded, below.
        std::optional<std::string> named;
        // How the window comes forward for the start and for a link: raised and activated, or,
        // with a prompt up, without the keyboard, right below the turn's holder's dialog (77)
        // or in front with this process's own dialog above it.
        std::vector<std::string> comes;
        std::vector<std::string> linkComes;
    };
    const std::vector<std::string> activates = {"activate"};
    const std::vector<Case> cases = {
        {"this process's prompt", "Choose a Quorvane passphrase", std::nullopt, false,
         "Choose a Quorvane passphrase", {"in front with 1 own"}, activates},
        {"another process's prompt, as the service lists it", std::nullopt, "Rate limit check",
         true, "Rate limit check", {"below 77"}, {"below 77"}},
        {"this process's own and the turn's holder's both up: the holder's is named, and the "
         "window and its own dialog go below it",
         "Quorvane passphrase", "Rate limit check", true, "Rate limit check",
         {"below 77 with 1 own"}, {"below 77 with 1 own"}},
        {"this process's own up, and the turn's holder's where the owner cannot see it",
         "Choose a Quorvane passphrase", "Rate limit check", false, "Choose a Quorvane passphrase",
         {"in front with 1 own"}, activates},
        {"a name on one line, bounded", std::nullopt,
         "Rate\nlimit\x1b[31m " + std::string(400, 'x'), true, "", {"below 77"}, {"below 77"}},
        {"the turn's holder's dialog the service does not list, by its title", std::nullopt,
         std::nullopt, true, "Approve Quorvane action?", {"below 77"}, {"below 77"}},
        {"a prompt the service lists whose dialog the owner cannot see", std::nullopt,
         "Rate limit check", false, std::nullopt, activates, activates},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QDialog> prompt;
        if (c.dialog) {
            prompt = std::make_unique<QDialog>();
            prompt->setWindowTitle(QString::fromStdString(*c.dialog));
            prompt->show();
        }
        othersPrompt = c.others;
        holderSeen = c.seen;
        const auto kept = ask();
        EXPECT_EQ(harness.events, c.comes) << "the window came forward otherwise";
        if (!c.named) {
            EXPECT_NE(kept.outcome, DeepLinkHandOver::Forward::waits) << kept.prompt;
        } else {
            EXPECT_EQ(kept.outcome, DeepLinkHandOver::Forward::waits);
            EXPECT_EQ(kept.listener, ::getpid());
            if (!c.named->empty()) {
                EXPECT_EQ(kept.prompt, *c.named);
            } else {
                EXPECT_EQ(kept.prompt.find('\n'), std::string::npos) << kept.prompt;
                EXPECT_EQ(kept.prompt.find('\x1b'), std::string::npos) << kept.prompt;
                EXPECT_LE(kept.prompt.size(), 3 * DeepLinks::longestWaitingPromptName)
                    << kept.prompt;
                EXPECT_NE(kept.prompt.find("x\u2026"), std::string::npos) << kept.prompt;
                EXPECT_EQ(kept.prompt.rfind("Rate limit", 0), 0u) << kept.prompt;
            }
        }

        // A link handed over meanwhile opens its page, and brings the window forward as a start
        // does, activated only where no other process's prompt is up.
        harness.events.clear();
        harness.posts.clear();
        std::atomic<bool> handed = false;
        std::thread link([&] {
            EXPECT_EQ(DeepLinkHandOver::handOver(directory, settingsA),
                      DeepLinkHandOver::Outcome::delivered);
            handed = true;
        });
        EXPECT_TRUE(serveUntil([&] { return handed.load() && harness.posts.size() == 1; }, 10000));
        link.join();
        ASSERT_EQ(harness.posts.size(), 1u);
        EXPECT_EQ(std::any_cast<SettingsSection>(harness.posts[0].object),
                  SettingsSection::appearance);
        EXPECT_TRUE(serveUntil([&] { return !harness.events.empty(); }, 2000));
        EXPECT_EQ(harness.events, c.linkComes)
            << "a link brought the window over a prompt, or kept it back with none";
    }
    othersPrompt.reset();
    holderSeen = false;
    const int asked = turnAsked;
    lookedFor.clear();
    (void)ask();
    EXPECT_EQ(harness.events, std::vector<std::string>{"activate"}) << "kept back with no prompt up";
    // Whose turn it is was asked once no prompt of its own was up, and it kept nothing back
    // with no dialog of that process where the owner sees it.
    EXPECT_EQ(turnAsked, asked + 1);
    EXPECT_EQ(lookedFor, std::vector<pid_t>{4242});
    EXPECT_EQ(DeepLinkHandOver::waitingLine(4242, "Choose a Quorvane passphrase"),
              "Quorvane is open in process 4242, and a Quorvane prompt waits for your answer: "
              "\u201CChoose a Quorvane passphrase\u201D. Its window stays behind the prompt until "
              "the prompt is answered; start Quorvane again then to bring the window forward.");
}

TEST(MainWindowConfigurator, ClaimsTheSchemeOnlyInAProductionBuild) {
    offscreenApplication();
    const struct {
        std::optional<std::string> channel;
        bool claims;
    } cases[] = {
        {"production-signed", true},
        {"development-signed", false},
        // Settings that name no channel read as production here, as every channel check
        // of this build does.
        {"", true},
    };
    for (const auto& test : cases) {
        Harness harness;
        MainWindowConfigurator configurator(harness.options(
            {}, platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", *test.channel}})));
        configurator.launch();
        EXPECT_EQ(std::count(harness.events.begin(), harness.events.end(), "claim"),
                  test.claims ? 1 : 0)
            << *test.channel;
    }
    EXPECT_EQ(MainWindowConfigurator::claimArguments(),
              (QStringList{"default", "quorvane.desktop", "x-scheme-handler/quorvane"}));
}

TEST(MainWindowConfigurator, AFirstWindowUnderTheMinimumOpensAtTwelveHundredByEightHundredAsFarAsTheScreenHoldsIt) {
    offscreenApplication();
    // What the screen's free area leaves inside the frame of a shown window.
    QSize room;
    {
        QWidget probe;
        probe.show();
        const QRect free = probe.screen()->availableGeometry();
        const QMargins frame = probe.windowHandle()->frameMargins();
        room = QSize(free.width() - frame.left() - frame.right(),
                     free.height() - frame.top() - frame.bottom());
    }
    const struct {
        QSize made;
        LaunchEnvironment environment;
        QSize expected;
    } cases[] = {
        {{500, 700}, {}, QSize(1200, 800).boundedTo(room)},
        {{700, 500}, {}, QSize(1200, 800).boundedTo(room)},
        {{660, 620}, {}, {660, 620}},
        {{room.width() + 40, 620}, {}, {room.width(), 620}},
        {{500, 500}, {{"QUORVANE_WINDOW_SIZE", "900x650"}}, {900, 650}},
    };
    for (const auto& test : cases) {
        Harness harness;
        QMainWindow window;
        window.setMinimumSize(0, 0);
        window.resize(test.made);
        window.show();
        MainWindowConfigurator configurator(harness.options(test.environment));
        configurator.launch();
        EXPECT_TRUE(configurator.configured());
        EXPECT_EQ(window.size(), test.expected) << test.made.width() << "x" << test.made.height();
        EXPECT_EQ(window.minimumSize(), QSize(640, 600));
        // Another component lowering the minimum is undone at the next resize.
        window.setMinimumSize(100, 100);
        window.resize(window.width() + 10, window.height());
        QCoreApplication::processEvents();
        EXPECT_EQ(window.minimumSize(), QSize(640, 600));
    }
}

TEST(MainWindowConfigurator, AQuietLaunchNeverActivatesAndWritesExactlyTwelveReports) {
    offscreenApplication();
    Harness harness;
    QMainWindow window;
    window.resize(900, 700);
    window.show();
    auto options = harness.options({{"QUORVANE_CAPTURE_QUIET", " 1\n"}});
    options.quietIntervalMilliseconds = 5;
    MainWindowConfigurator configurator(std::move(options));
    ASSERT_TRUE(configurator.quiet());
    configurator.launch();
    configurator.handleURL(linkA);
    configurator.handleURL(settingsA);
    EXPECT_EQ(harness.posts.size(), 2u);
    QElapsedTimer elapsed;
    elapsed.start();
    while (harness.reports.size() < 12 && elapsed.elapsed() < 10000) {
        QTest::qWait(5);
    }
    QTest::qWait(100);  // a run on past the twelfth tick writes nothing more
    ASSERT_EQ(harness.reports.size(), 12u);
    EXPECT_EQ(configurator.quietReports(), 12);
    for (const std::string& line : harness.reports) {
        EXPECT_EQ(line.rfind("quorvane-quiet: policy=accessory appActive=", 0), 0u) << line;
        EXPECT_NE(line.find(" hidesOnDeactivate=false\n"), std::string::npos) << line;
    }
    EXPECT_TRUE(harness.events.empty());  // never activated
    // Out of the owner's way: no taskbar entry, no focus.
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
}

TEST(MainWindowConfigurator, ALockSignalRunsEveryHandlerOnceInOrder) {
    offscreenApplication();
    Harness harness;
    std::vector<int> ran;
    auto options = harness.options();
    options.lockHandlers = [&ran] {
        std::vector<GrantSecretLocks::Handler> handlers;
        for (int index = 0; index < 3; ++index) {
            handlers.push_back([&ran, index](std::function<void(bool)> done) {
                ran.push_back(index);
                done(index != 1);  // a refusal does not stop the next
            });
        }
        return handlers;
    };
    MainWindowConfigurator configurator(std::move(options));
    configurator.launch();
    // From another thread, as the session's signals arrive.
    std::thread signal([&] { harness.source->fire(SystemLockEventSource::Event::screenLocked); });
    signal.join();
    EXPECT_TRUE(ran.empty());  // moved to the GUI thread first
    serveUntil([&] { return ran.size() >= 3; }, 5000);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    harness.source->fire(SystemLockEventSource::Event::systemSleep);
    serveUntil([&] { return ran.size() >= 6; }, 5000);
    QTest::qWait(50);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 0, 1, 2}));
}

TEST(MainWindowConfigurator, QuitSettlesTheClipboardThenWaitsAtMostTwoSecondsForTheLock) {
    offscreenApplication();
    for (const bool answers : {true, false}) {
        Harness harness;
        auto options = harness.options();
        options.lockHandlers = [&harness, answers] {
            return std::vector<GrantSecretLocks::Handler>{
                [&harness, answers](std::function<void(bool)> done) {
                    harness.events.push_back("lock");
                    if (answers) {
                        // Answers later on the GUI thread, as a broker reply does.
                        QTimer::singleShot(50, [done] { done(true); });
                    }
                }};
        };
        MainWindowConfigurator configurator(std::move(options));
        QElapsedTimer elapsed;
        elapsed.start();
        configurator.quit();
        const qint64 took = elapsed.elapsed();
        EXPECT_EQ(harness.events, (std::vector<std::string>{"settle", "lock"}));
        if (answers) {
            EXPECT_LT(took, 1900);  // ended by the answer, not by the timeout
        } else {
            EXPECT_GE(took, 1900);
            EXPECT_LT(took, 4000);  // the bound, with room for a loaded machine
        }
    }
}

TEST(DeepLinkHandOver, ASecondLaunchOfTheRealProgramHandsItsLinkToTheRunningInstance) {
    offscreenApplication();
    InstalledProgram installed(InstalledProgram::builtSettings());
    const auto directory = installed.runtime() / "quorvane";
    std::vector<std::string> received;
    DeepLinkHandOverServer server([&received](std::string link) { received.push_back(link); });
    ASSERT_EQ(server.listen(directory), DeepLinkHandOverServer::Start::listening);
    struct stat status {};
    ASSERT_EQ(::stat(directory.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    // A settings route padded with a fragment to exactly the limit, and one byte more.
    std::string exact = std::string(settingsA) + "#";
    exact.append(DeepLinks::maximumBytes - exact.size(), 'y');
    ASSERT_EQ(exact.size(), 2048u);
    const std::string over = exact + "y";

    // A link that opens nothing is handed on as any is, and the launch says so: a settings
    // route with a fragment is none, and the launch names the section it names. One with a
    // line break in it is refused as malformed and handed on to nobody, neither whole nor cut
    // at the break.
    const std::string noSection = std::string(DeepLinkHandOver::noSectionLine) + "\n";
    const std::string pastAppearance =
        DeepLinkHandOver::pastTheSectionLine(SettingsSection::appearance) + "\n";
    struct Launch {
        std::string link;
        std::string says;
        int status = 0;
        bool handedOn = true;
    };
    const std::vector<Launch> links = {
        {exact, pastAppearance},
        {over, "", 0, false},
        {std::string(linkA), ""},
        {"quorvane://settings", noSection},
        {"quorvane://settings/no-such-section", noSection},
        {"quorvane://nothing-to-open", std::string(DeepLinkHandOver::opensNothingLine) + "\n"},
        {"quorvane://settings/clients?x=1",
         DeepLinkHandOver::pastTheSectionLine(SettingsSection::clients) + "\n"},
        {std::string(settingsA) + "\nquorvane://settings/clients",
         std::string(DeepLinkHandOver::malformedLine) + "\n", DeepLinkHandOver::withheldStatus,
         false},
    };
    for (const auto& [link, says, status, handedOn] : links) {
        SCOPED_TRACE(link.substr(0, 40));
        received.clear();
        ProgramRun run(installed.program(), {installed.program().string(), link},
                       installed.environment(), installed.root());
        if (handedOn) {
            ASSERT_TRUE(serveUntil([&] { return !received.empty(); }, 30000)) << link.size();
            EXPECT_EQ(received, std::vector<std::string>{link});
        }
        EXPECT_EQ(run.finish(std::chrono::seconds(30)), status) << run.errors();
        EXPECT_EQ(run.errors(), says);
        QTest::qWait(50);
        if (!handedOn) {
            EXPECT_TRUE(received.empty());
        }
        // The second launch ended at once, and never wrote the link anywhere.
        EXPECT_EQ(run.errors().find("quorvane://"), std::string::npos);
        EXPECT_EQ(run.output(), "");
    }

    // A second server over the same directory finds the running one.
    DeepLinkHandOverServer second([](std::string) {});
    EXPECT_EQ(second.listen(directory), DeepLinkHandOverServer::Start::anotherInstance);
}

// Which links a launch says open nothing: those no route of the window takes and that are
// handed on as they are.
TEST(DeepLinkHandOver, ALaunchSaysSoOfALinkThatOpensNothing) {
    const std::optional<std::string_view> noSection = DeepLinkHandOver::noSectionLine;
    const std::optional<std::string_view> nothing = DeepLinkHandOver::opensNothingLine;
    const std::string clients =
        DeepLinkHandOver::pastTheSectionLine(SettingsSection::clients);
    const std::optional<std::string_view> pastClients = clients;
    // Without what follows the name, as the line says, the link opens the section.
    ASSERT_TRUE(DeepLinks::classify("quorvane://settings/clients"));
    EXPECT_EQ(DeepLinks::classify("quorvane://settings/clients")->section, SettingsSection::clients);
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
        {"quorvane://settings", noSection},
        {"QUORVANE://SETTINGS/", noSection},
        {"quorvane://settings/no-such-section", noSection},
        {"quorvane://settings/appearance/extra", noSection},
        // A query or a fragment keeps a Settings link from opening its section, which the
        // launch still names, with the link that opens it.
        {"quorvane://settings/clients?x=1", pastClients},
        {"quorvane://settings/clients#frag", pastClients},
        {"QUORVANE://Settings/Enrolled%20clients?", pastClients},
        {"quorvane://settings/no-such-section?x=1", noSection},
        {"quorvane://user:secret@settings/clients?x=1", noSection},
        // A control character is refused as malformed, not said to open nothing.
        {"quorvane://settings/clients\nquorvane://settings/appearance", std::nullopt},
        {"quorvane://settings/clients\t", std::nullopt},
        {settingsA, std::nullopt},
        {"QUORVANE://SETTINGS/tokens", std::nullopt},
        {linkA, std::nullopt},
        {connectA, std::nullopt},
        {"quorvane://nothing-to-open", nothing},
        {"quorvane:", nothing},
        // A sign-in's return in a form this program does not read is refused, not this.
        {"quorvane://link/3f2504e0-4f89-41d3-9a0c-0305e82c3301?proof=abc", std::nullopt},
        {std::string(DeepLinks::maximumBytes + 1, 'q'), std::nullopt},
    };
    for (const auto& [link, line] : cases) {
        SCOPED_TRACE(link.substr(0, 60));
        EXPECT_EQ(DeepLinkHandOver::unroutedLine(link), line);
    }
}

// The link folder as a start and the banner tell it where it is no private folder of the
// owner's: its mode, a symbolic link, a plain file, or no runtime folder at all. Each command the
// words give, typed as it is into a shell, makes it one a window listens in and a start hands
// its link to; a folder that alone is missing is no fault (the window makes it again).
TEST(DeepLinkHandOver, TellsTheLinkFolderAsWhatItIsAndEachCommandItGivesMendsIt) {
    offscreenApplication();
    using Lying = LinkHolder::Lying;
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& folder)> make;
        std::optional<Lying> told;
        unsigned mode = 0;
        // The command the words give, as typed; empty where they give none.
        std::string command = {};
    };
    testing::TemporaryDirectory root;
    // A quote in the path: the command is typed as the shell must read it.
    const auto runtime = root.path() / "owner's runtime";
    const auto folder = runtime / "quorvane";
    const auto elsewhere = root.path() / "elsewhere";
    const std::string quoted = "'" + root.path().string() + "/owner'\\''s runtime/quorvane'";
    const std::vector<Case> cases = {
        {"the owner's 0700 folder",
         [](const auto& at) {
             std::filesystem::create_directory(at);
             ::chmod(at.c_str(), 0700);
         },
         std::nullopt},
        {"at mode 0755",
         [](const auto& at) {
             std::filesystem::create_directory(at);
             ::chmod(at.c_str(), 0755);
         },
         Lying::folderMode, 0755, "chmod 700 " + quoted},
        {"at mode 0500",
         [](const auto& at) {
             std::filesystem::create_directory(at);
             ::chmod(at.c_str(), 0500);
         },
         Lying::folderMode, 0500, "chmod 700 " + quoted},
        {"a symbolic link to a private folder",
         [&](const auto& at) {
             std::filesystem::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             std::filesystem::create_directory_symlink(elsewhere, at);
         },
         Lying::folderLink, 0, "rm " + quoted},
        {"a plain file", [](const auto& at) { std::ofstream(at) << "no folder"; },
         Lying::folderNotAFolder, 0, "rm " + quoted},
        {"missing, in a runtime folder that is there", [](const auto&) {}, std::nullopt},
        {"missing, and its runtime folder with it",
         [&](const auto&) { std::filesystem::remove_all(runtime); }, Lying::folderMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::remove_all(runtime);
        std::filesystem::create_directory(runtime);
        ::chmod(runtime.c_str(), 0700);
        c.make(folder);
        const auto fault = DeepLinkHandOver::folderFault(folder);
        ASSERT_EQ(fault.has_value(), c.told.has_value());
        if (!fault) {
            continue;
        }
        EXPECT_EQ(fault->lying, *c.told);
        EXPECT_EQ(fault->mode, c.mode);
        EXPECT_EQ(fault->process, 0);
        EXPECT_EQ(fault->path, (*c.told == Lying::folderMissing ? runtime : folder).string());
        EXPECT_EQ(fault->leadsTo, *c.told == Lying::folderLink ? elsewhere.string() : std::string());
        // No start hands a link there, nor listens there.
        EXPECT_EQ(DeepLinkHandOver::handOver(folder, settingsA), DeepLinkHandOver::Outcome::noInstance);
        const std::string said = WindowPlaceNotice::lyingSentence(*fault);
        const auto opens = said.find("(`");
        const std::string command =
            opens == std::string::npos ? std::string()
                                       : said.substr(opens + 2, said.find("`)", opens) - opens - 2);
        EXPECT_EQ(command, c.command) << said;
        if (command.empty()) {
            continue;
        }
        const auto ran = testing::runTool("/bin/sh", {"-c", command});
        ASSERT_TRUE(ran.succeeded()) << command;
        EXPECT_FALSE(DeepLinkHandOver::folderFault(folder)) << command;
        // A window listens there again, and a start's link reaches it.
        std::vector<std::string> received;
        DeepLinkHandOverServer server([&received](std::string link) { received.push_back(link); });
        ASSERT_EQ(server.listen(folder), DeepLinkHandOverServer::Start::listening);
        std::atomic<bool> done = false;
        DeepLinkHandOver::Outcome outcome = DeepLinkHandOver::Outcome::noInstance;
        std::thread start([&] {
            outcome = DeepLinkHandOver::handOver(folder, settingsA);
            done = true;
        });
        EXPECT_TRUE(serveUntil([&] { return done.load(); }, 10000));
        start.join();
        EXPECT_EQ(outcome, DeepLinkHandOver::Outcome::delivered);
        EXPECT_EQ(received, std::vector<std::string>{settingsA});
    }
    std::filesystem::remove_all(runtime);
}

TEST(DeepLinkHandOver, RefusesADirectoryOthersCanEnterAndADirectSenderOverTheLimit) {
    offscreenApplication();
    testing::TemporaryDirectory root;
    const auto loose = root.path() / "loose";
    std::filesystem::create_directories(loose);
    ::chmod(loose.c_str(), 0755);
    DeepLinkHandOverServer refused([](std::string) {});
    EXPECT_EQ(refused.listen(loose), DeepLinkHandOverServer::Start::unavailable);
    EXPECT_EQ(DeepLinkHandOver::handOver(loose, linkA), DeepLinkHandOver::Outcome::noInstance);

    const auto own = root.path() / "own";
    std::vector<std::string> received;
    DeepLinkHandOverServer server([&received](std::string link) { received.push_back(link); });
    ASSERT_EQ(server.listen(own), DeepLinkHandOverServer::Start::listening);
    // A sender that ignores the limit is cut off unread.
    QLocalSocket socket;
    socket.connectToServer(server.socketPath());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(QByteArray(int(DeepLinks::maximumBytes) + 10, 'z'));
    socket.write("\n");
    socket.flush();
    serveUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 2000);
    QTest::qWait(50);
    EXPECT_TRUE(received.empty());

    // A peer the kernel names as another user is closed before a byte is read.
    ASSERT_TRUE(platform::setPeerCredentialsReaderForTesting([](int) {
        return std::optional<platform::PeerCredentials>(
            platform::PeerCredentials{::getpid(), ::getuid() + 1, ::getgid()});
    }));
    QLocalSocket stranger;
    stranger.connectToServer(server.socketPath());
    ASSERT_TRUE(stranger.waitForConnected(2000));
    stranger.write(QByteArray(linkA) + "\n");
    stranger.flush();
    serveUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 2000);
    QTest::qWait(50);
    platform::setPeerCredentialsReaderForTesting({});
    EXPECT_EQ(stranger.state(), QLocalSocket::UnconnectedState);
    EXPECT_TRUE(received.empty());
    // And the same link from this user goes through.
    QLocalSocket ours;
    ours.connectToServer(server.socketPath());
    ASSERT_TRUE(ours.waitForConnected(2000));
    ours.write(QByteArray(linkA) + "\n");
    ours.flush();
    EXPECT_TRUE(serveUntil([&] { return !received.empty(); }, 2000));
    EXPECT_EQ(received, std::vector<std::string>{linkA});

    EXPECT_EQ(DeepLinkHandOver::linkArgument({"quorvane", "--", "quorvane://x"}), std::nullopt);
    EXPECT_EQ(DeepLinkHandOver::linkArgument({"quorvane", "QUORVANE://settings/mcp"}),
              std::optional<std::string>("QUORVANE://settings/mcp"));
}

TEST(DeepLinkHandOver, TakesOverASocketLeftBehindReadsALinkThatComesInPiecesAndLeavesNoSocket) {
    offscreenApplication();
    testing::TemporaryDirectory root;
    const auto directory = root.path() / "quorvane";
    const auto socketPath = directory / std::string(DeepLinks::handOverSocketName);
    // A socket an instance that ended without closing it left behind: bound, never
    // listened on again.
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    {
        const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath.c_str());
        ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(left);
    }
    std::vector<std::string> received;
    {
        DeepLinkHandOverServer server([&received](std::string link) { received.push_back(link); });
        ASSERT_EQ(server.listen(directory), DeepLinkHandOverServer::Start::listening);
        struct stat status {};
        ASSERT_EQ(::lstat(socketPath.c_str(), &status), 0);
        EXPECT_TRUE(S_ISSOCK(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0600u);

        // The sender pauses between the two halves of its link: the window's loop goes on
        // meanwhile, and the link arrives whole.
        QLocalSocket sender;
        sender.connectToServer(server.socketPath());
        ASSERT_TRUE(sender.waitForConnected(2000));
        const std::string link = linkA;
        sender.write(link.substr(0, 20).c_str());
        sender.flush();
        QTest::qWait(100);
        EXPECT_TRUE(received.empty());
        sender.write((link.substr(20) + "\n").c_str());
        sender.flush();
        EXPECT_TRUE(serveUntil([&] { return !received.empty(); }, 2000));
        EXPECT_EQ(received, std::vector<std::string>{link});
        // And it is told so.
        ASSERT_TRUE(serveUntil([&] { return sender.bytesAvailable() >= 2; }, 2000));
        EXPECT_EQ(sender.readAll(), QByteArray("1\n"));
    }
    // Gone with the server: a later launch finds no instance.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socketPath)));
    EXPECT_EQ(DeepLinkHandOver::handOver(directory, linkA), DeepLinkHandOver::Outcome::noInstance);
}

// What lies at the socket's name where it is not a socket: nothing is handed through it and
// nobody is found listening behind it, not even a listener of the owner's that a symbolic link
// there leads to; what lies there is told for the start's words and the window's banner.
TEST(DeepLinkHandOver, NothingIsHandedThroughWhatLiesAtTheSocketsNameUnlessItIsTheSocket) {
    offscreenApplication();
    testing::TemporaryDirectory root;
    const auto directory = root.path() / "quorvane";
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    const auto name = directory / std::string(DeepLinks::handOverSocketName);
    // Another listener of the owner's, in a folder of its own.
    std::vector<std::string> received;
    int asked = 0;
    DeepLinkHandOverServer other([&](std::string link) { received.push_back(std::move(link)); });
    other.bringForwardWith([&](std::function<void(std::string)> answered) {
        ++asked;
        answered(std::string(DeepLinks::forwardShown));
    });
    ASSERT_EQ(other.listen(root.path() / "other"), DeepLinkHandOverServer::Start::listening);
    const std::string otherSocket = utf8(other.socketPath());
    using Lying = LinkHolder::Lying;
    struct Case {
        const char* what;
        std::function<void()> put;
        Lying lying;
        std::string leadsTo;
    };
    const std::vector<Case> cases = {
        {"a plain file", [&] { std::ofstream(name) << "not a socket"; }, Lying::file, ""},
        {"a directory", [&] { std::filesystem::create_directory(name); }, Lying::directory, ""},
        {"a symbolic link to another listener's socket",
         [&] { std::filesystem::create_symlink(otherSocket, name); }, Lying::symbolicLink,
         otherSocket},
        {"a symbolic link to nothing", [&] { std::filesystem::create_symlink("/nowhere", name); },
         Lying::symbolicLink, "/nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(name);
        c.put();
        std::atomic<bool> done = false;
        DeepLinkHandOver::Outcome handed = DeepLinkHandOver::Outcome::delivered;
        DeepLinkHandOver::ForwardAnswer forward;
        std::optional<pid_t> listening;
        std::thread start([&] {
            handed = DeepLinkHandOver::handOver(directory, linkA);
            forward = DeepLinkHandOver::bringForward(directory);
            listening = DeepLinkHandOver::listener(directory);
            done = true;
        });
        EXPECT_TRUE(serveUntil([&] { return done.load(); }, 10000));
        start.join();
        EXPECT_EQ(handed, DeepLinkHandOver::Outcome::noInstance);
        EXPECT_EQ(forward.outcome, DeepLinkHandOver::Forward::noInstance);
        EXPECT_EQ(listening, std::nullopt);
        EXPECT_FALSE(DeepLinkHandOver::holder(directory));
        // A moment for anything that did reach the other listener to show.
        QTest::qWait(50);
        EXPECT_TRUE(received.empty());
        EXPECT_EQ(asked, 0);
        const auto lying = DeepLinkHandOver::lyingAtThePath(directory);
        ASSERT_TRUE(lying);
        EXPECT_EQ(lying->process, 0);
        EXPECT_EQ(lying->lying, c.lying);
        EXPECT_EQ(lying->path, name.string());
        EXPECT_EQ(lying->leadsTo, c.leadsTo);
        EXPECT_EQ(lying->why, LinkHolder::Why::inThisWindowsPlace);
        // The window cannot listen there either.
        DeepLinkHandOverServer window([](std::string) {});
        EXPECT_EQ(window.listen(directory), DeepLinkHandOverServer::Start::unavailable);
    }
    // The socket itself is no such thing, and takes the link.
    std::filesystem::remove_all(name);
    DeepLinkHandOverServer window([&](std::string link) { received.push_back(std::move(link)); });
    ASSERT_EQ(window.listen(directory), DeepLinkHandOverServer::Start::listening);
    EXPECT_FALSE(DeepLinkHandOver::lyingAtThePath(directory));
    std::atomic<bool> done = false;
    std::thread start([&] {
        EXPECT_EQ(DeepLinkHandOver::handOver(directory, linkA), DeepLinkHandOver::Outcome::delivered);
        done = true;
    });
    EXPECT_TRUE(serveUntil([&] { return done.load(); }, 10000));
    start.join();
    EXPECT_EQ(received, std::vector<std::string>{linkA});
}

// A process of the owner's listening at the socket's name that takes no connections: once
// its queue is full a connection to it would wait for ever, so a start waits a moment for
// each and goes on, still learning from the kernel who holds the socket.
TEST(DeepLinkHandOver, AListenerThatTakesNoConnectionsHoldsAStartOnlyAMoment) {
    using namespace std::chrono_literals;
    testing::TemporaryDirectory root;
    const auto directory = root.path() / "quorvane";
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    const auto socketPath = directory / std::string(DeepLinks::handOverSocketName);
    const int deaf = testing::listeningAt(socketPath, 0);
    ASSERT_GE(deaf, 0);
    // Its queue filled, as by the starts before.
    std::vector<int> queued;
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }
    ASSERT_LT(queued.size(), 8u) << "the queue never filled";

    std::atomic<bool> done{false};
    DeepLinkHandOver::Outcome handed = DeepLinkHandOver::Outcome::delivered;
    DeepLinkHandOver::ForwardAnswer forward;
    DeepLinkHandOver::HolderLook look;
    const auto began = std::chrono::steady_clock::now();
    std::thread start([&] {
        handed = DeepLinkHandOver::handOver(directory, linkA);
        forward = DeepLinkHandOver::bringForward(directory);
        look = DeepLinkHandOver::lookAtTheHolder(directory);
        done = true;
    });
    while (!done && std::chrono::steady_clock::now() - began < 20s) {
        std::this_thread::sleep_for(20ms);
    }
    const auto took = std::chrono::steady_clock::now() - began;
    // Whatever came of it, the listener goes, which ends a connect still waiting.
    ::close(deaf);
    for (const int fd : queued) {
        ::close(fd);
    }
    start.join();
    ASSERT_TRUE(done.load()) << "a start waited on a listener that takes no connections";
    EXPECT_LT(took, 3 * std::chrono::milliseconds(DeepLinkHandOver::connectMilliseconds) + 5s);
    EXPECT_EQ(handed, DeepLinkHandOver::Outcome::noInstance);
    EXPECT_EQ(forward.outcome, DeepLinkHandOver::Forward::noInstance);
    ASSERT_TRUE(look.holder);
    EXPECT_EQ(look.holder->process, ::getpid());
}

}  // namespace main_window_configurator_tests
}  // namespace quorvane

namespace quorvane {
namespace main_window_configurator_tests {

TEST(DesktopEntry, NamesTheProgramAsTheHandlerOfQuorvaneLinks) {
    const auto entry =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
        "Sources" / "QuorvaneApp" / "desktop" / "linux" / MainWindowConfigurator::desktopEntryName;
    const std::string text = apptest::readText(entry);
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_EQ(lines.front(), "[Desktop Entry]");
    EXPECT_TRUE(has("Type=Application"));
    EXPECT_TRUE(has(std::string("MimeType=") + MainWindowConfigurator::schemeMimeType + ";"));
    // The link reaches the program as its argument, which hands it to a running instance.
    EXPECT_TRUE(has("Exec=quorvane %u"));
}

}  // namespace main_window_configurator_tests
}  // namespace quorvane
