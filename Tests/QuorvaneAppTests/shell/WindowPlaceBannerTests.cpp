#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/ScriptedWaitingList.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"
#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/shell/WindowPlaceBanner.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "Support/TemporaryDirectory.hpp"

// The banner above every page while other processes stand in the window's place or claim it:
// it names real processes by what the system says they run, says when this window's request
// waits, and its one button ends them, and only them.
namespace quorvane::shell {
namespace window_place_banner_tests {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using apptest::ScriptedWaitingList;
using apptest::sleepingProcess;

bool endsWithin(pid_t process, std::chrono::milliseconds limit, int signal = SIGTERM) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        int status = 0;
        if (::waitpid(process, &status, WNOHANG) == process) {
            return WIFSIGNALED(status) && WTERMSIG(status) == signal;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A window's model following the service's list as the test sets it, and the banner at the
// top of a page-coloured window.
struct BannerWindow {
    BannerWindow() {
        WorkspaceServices services;
        services.background = &background;
        services.prompts = reader;
        model = std::make_unique<WorkspaceModel>(
            std::make_shared<MetadataStore>(directory / "metadata"), false, services);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, kit::V1::bg);
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        banner = new WindowPlaceBanner(*model, &window);
        layout->addWidget(banner);
        layout->addStretch(1);
    }
    ~BannerWindow() {
        model.reset();
        background.waitForIdle();
    }

    // Before any widget.
    QApplication& application = approvaltest::offscreenApplication();
    ::quorvane::testing::TemporaryDirectory directory;
    desktop::Background background{1};
    std::shared_ptr<ScriptedWaitingList> reader = std::make_shared<ScriptedWaitingList>();
    std::unique_ptr<WorkspaceModel> model;
    QWidget window;
    WindowPlaceBanner* banner = nullptr;
};

TEST(WindowPlaceBanner, NamesWhoClaimsThePlaceByWhatTheyRunAndEndsThemInOnePress) {
    BannerWindow shown;
    auto& reader = shown.reader;
    QWidget& window = shown.window;
    WindowPlaceBanner* banner = shown.banner;
    window.show();
    EXPECT_FALSE(banner->isVisible()) << "nobody else claims the place";

    const pid_t standing = sleepingProcess();
    const pid_t claiming = sleepingProcess();
    ASSERT_GT(standing, 0);
    ASSERT_GT(claiming, 0);
    // A process the service names that the window did not read before it ended: nothing of
    // another process is ended in its name.
    platform::WaitingList list;
    list.beside = {{standing, "quorvane", platform::StandingProcess::Place::window, {}, true},
                   {claiming, "quorvane", platform::StandingProcess::Place::window, {}, false}};
    platform::WaitingPrompt own;
    own.id = 3;
    own.kind = platform::PromptKind::passphrase;
    own.ofThisProcess = true;
    list.prompts = {own};
    reader->set(list);
    ASSERT_TRUE(apptest::waitUntil([&] { return banner->isVisible(); }, 10s));
    ASSERT_TRUE(banner->notice());
    EXPECT_EQ(banner->notice()->title, "Your request waits: process " + std::to_string(standing) +
                                           " (sleep) stands as Quorvane's window.");
    EXPECT_NE(banner->notice()->detail.find("runs /usr/bin/sleep, not the installed quorvane; "
                                            "its command line: sleep 600."),
              std::string::npos)
        << banner->notice()->detail;
    EXPECT_NE(banner->notice()->detail.find("1 other process claims the place too."),
              std::string::npos);
    ASSERT_NE(banner->endButton(), nullptr);
    EXPECT_EQ(banner->endButton()->text(), QStringLiteral("End these 2 processes"));
    EXPECT_EQ(banner->endButton()->accessibleName(), QStringLiteral("End these 2 processes"));

    // Beside the sidebar at 1024 and 1440 points wide: every line shows, inside its card.
    for (const int width : {1024 - 220, 1440 - 260}) {
        window.resize(width, 260);
        QCoreApplication::processEvents();
        const auto* card = banner->findChild<QWidget*>(QStringLiteral("card"));
        ASSERT_NE(card, nullptr);
        for (const char* part : {"title", "detail", "end"}) {
            const auto* child = card->findChild<QWidget*>(QString::fromLatin1(part));
            ASSERT_NE(child, nullptr) << part;
            EXPECT_LE(child->geometry().bottom(), card->rect().bottom()) << part << " at " << width;
            const int wanted = child->hasHeightForWidth() ? child->heightForWidth(child->width())
                                                          : child->sizeHint().height();
            EXPECT_GE(child->height(), wanted - 1) << part << " at " << width;
        }
        if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
            window.grab().toImage().save(QDir(QString::fromLocal8Bit(folder))
                                             .filePath(QStringLiteral("window-place-banner-%1.png")
                                                           .arg(width)));
        }
    }

    banner->endButton()->click();
    EXPECT_TRUE(endsWithin(standing, 5s));
    EXPECT_TRUE(endsWithin(claiming, 5s));

    // Once they are gone, the service names nobody and the banner goes, once it has said
    // what became of them for as long as it says such a thing: the wait bounds a banner that
    // stays, and leaves the banner its own time.
    reader->set({});
    EXPECT_TRUE(apptest::waitUntil([&] { return !banner->isVisible(); },
                                   WindowPlaceBanner::saidFor + 30s));
}

// Processes that differ in what they run are each offered an End of their own: the owner
// ends one and keeps the other.
TEST(WindowPlaceBanner, OffersAnEndOfItsOwnToEachOfProcessesThatDiffer) {
    BannerWindow shown;
    shown.window.show();
    const pid_t sleeping = sleepingProcess();
    ASSERT_GT(sleeping, 0);
    const pid_t tailing = ::fork();
    if (tailing == 0) {
        ::execl("/usr/bin/tail", "tail", "-f", "/dev/null", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(tailing, 0);
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            std::error_code error;
            return std::filesystem::read_symlink("/proc/" + std::to_string(tailing) + "/exe", error)
                       .filename() == "tail";
        },
        10s));
    platform::WaitingList list;
    list.beside = {{sleeping, "sleep", platform::StandingProcess::Place::window, {}, false},
                   {tailing, "tail", platform::StandingProcess::Place::window, {}, false}};
    shown.reader->set(list);
    WindowPlaceBanner* banner = shown.banner;
    ASSERT_TRUE(apptest::waitUntil([&] { return banner->isVisible(); }, 10s));
    ASSERT_TRUE(banner->notice());
    ASSERT_EQ(banner->notice()->offers.size(), 2u);
    EXPECT_FALSE(banner->endButton()->isVisible()) << "one End for processes that differ";
    const auto endOf = [&](pid_t process) {
        return banner->findChild<QAbstractButton*>(QStringLiteral("end-") + QString::number(process));
    };
    ASSERT_NE(endOf(sleeping), nullptr);
    ASSERT_NE(endOf(tailing), nullptr);
    EXPECT_EQ(endOf(tailing)->accessibleName(), QStringLiteral("End process ") + QString::number(tailing));
    EXPECT_EQ(banner->findChild<QAbstractButton*>(QStringLiteral("show-") + QString::number(tailing)),
              nullptr)
        << "a program that shows what it runs is offered to be shown";
    // Beside the sidebar of a 1024-point window, each offer's line whole inside the card.
    shown.window.resize(1024 - 220, 300);
    QCoreApplication::processEvents();
    const auto* card = banner->findChild<QWidget*>(QStringLiteral("card"));
    ASSERT_NE(card, nullptr);
    for (pid_t process : {sleeping, tailing}) {
        const QWidget* end = endOf(process);
        EXPECT_LE(end->mapTo(card, QPoint(0, end->height())).y(), card->height()) << process;
        EXPECT_LE(end->mapTo(card, QPoint(end->width(), 0)).x(), card->width()) << process;
    }
    if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
        shown.window.grab().toImage().save(
            QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("window-place-banner-offers.png")));
    }
    endOf(tailing)->click();
    EXPECT_TRUE(endsWithin(tailing, 5s));
    EXPECT_EQ(::kill(sleeping, 0), 0) << "the one the owner kept was ended";
    ::kill(sleeping, SIGKILL);
    ::waitpid(sleeping, nullptr, 0);
}

// A process that takes no notice of SIGTERM is made to end a few seconds after the press,
// while the window goes on answering, and the banner says it ended.
TEST(WindowPlaceBanner, MakesAProcessThatIgnoresTheRequestToEndEndAndSaysSo) {
    BannerWindow shown;
    WindowPlaceBanner* banner = shown.banner;
    shown.window.resize(1024 - 220, 260);
    shown.window.show();
    const pid_t stubborn = sleepingProcess(true);
    ASSERT_GT(stubborn, 0);
    platform::WaitingList list;
    list.beside = {{stubborn, "quorvane", platform::StandingProcess::Place::window, {}, true}};
    shown.reader->set(list);
    ASSERT_TRUE(apptest::waitUntil([&] { return banner->isVisible(); }, 10s));
    ASSERT_EQ(banner->endButton()->text(), QStringLiteral("End process %1").arg(stubborn));

    const auto pressed = Clock::now();
    banner->endButton()->click();
    // The press returns at once: the waiting is not the GUI thread's.
    EXPECT_LT(Clock::now() - pressed, 1s);
    EXPECT_EQ(banner->endButton()->text(), QStringLiteral("Ending\u2026"));
    banner->endButton()->click();  // a second press while it ends does nothing more
    const std::string ended = "Process " + std::to_string(stubborn) + " ended.";
    EXPECT_TRUE(apptest::waitUntil([&] { return banner->said() == ended; }, 10s))
        << banner->said();
    const auto saidAt = Clock::now();
    EXPECT_LT(Clock::now() - pressed, WindowPlaceBanner::endGrace + WindowPlaceBanner::afterKill +
                                          2s);
    EXPECT_TRUE(endsWithin(stubborn, 1s, SIGKILL));
    const auto* outcome = banner->findChild<QWidget*>(QStringLiteral("outcome"));
    ASSERT_NE(outcome, nullptr);
    EXPECT_TRUE(outcome->isVisible());
    EXPECT_EQ(banner->endButton()->text(), QStringLiteral("End process %1").arg(stubborn));
    if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
        shown.window.grab().toImage().save(
            QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("window-place-banner-ended.png")));
    }

    // Once the service names it no more, the banner says what became of it for a while,
    // with nothing else, and then goes.
    shown.reader->set({});
    ASSERT_TRUE(apptest::waitUntil([&] { return !banner->notice(); }, 10s));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->said(), ended);
    EXPECT_EQ(banner->accessibleName(), QString::fromStdString(ended));
    EXPECT_FALSE(banner->endButton()->isVisible());
    if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
        shown.window.grab().toImage().save(QDir(QString::fromLocal8Bit(folder))
                                               .filePath(QStringLiteral("window-place-banner-ended-alone.png")));
    }
    EXPECT_TRUE(apptest::waitUntil([&] { return !banner->isVisible(); },
                                   WindowPlaceBanner::saidFor + 30s));
    EXPECT_GE(Clock::now() - saidAt, WindowPlaceBanner::saidFor - 1s) << "it went before it was read";
    EXPECT_TRUE(banner->said().empty());
}

// Above a page that fills the window at its smallest, a long command line that wraps in
// many places is shown whole: the banner is as tall as its words at the width it is given.
TEST(WindowPlaceBanner, ShowsALongCommandLineWholeAboveAPageThatFillsTheWindow) {
    BannerWindow shown;
    WindowPlaceBanner* banner = shown.banner;
    auto* page = new QWidget(&shown.window);
    page->setMinimumHeight(480);
    static_cast<QVBoxLayout*>(shown.window.layout())->insertWidget(1, page, 1);
    shown.window.resize(1024 - 262, 590);
    shown.window.show();
    const pid_t standing =
        sleepingProcess(false, "/var/tmp/quorvane-account-test-XlLiZd/bin/QuorvaneAppTests");
    ASSERT_GT(standing, 0);
    platform::WaitingList list;
    list.beside = {{standing, "quorvane", platform::StandingProcess::Place::window, {}, true}};
    shown.reader->set(list);
    ASSERT_TRUE(apptest::waitUntil([&] { return banner->isVisible(); }, 10s));
    QCoreApplication::processEvents();
    EXPECT_NE(banner->notice()->detail.find("QuorvaneAppTests 600."), std::string::npos)
        << banner->notice()->detail;
    const auto* card = banner->findChild<QWidget*>(QStringLiteral("card"));
    ASSERT_NE(card, nullptr);
    for (const char* part : {"title", "detail", "end"}) {
        const auto* child = card->findChild<QWidget*>(QString::fromLatin1(part));
        ASSERT_NE(child, nullptr) << part;
        const int wanted = child->hasHeightForWidth() ? child->heightForWidth(child->width())
                                                      : child->sizeHint().height();
        EXPECT_GE(child->height(), wanted) << part;
        EXPECT_LE(child->geometry().bottom(), card->rect().bottom()) << part;
    }
    if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
        shown.window.grab().toImage().save(
            QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("window-place-banner-long.png")));
    }
    ::kill(standing, SIGKILL);
    ::waitpid(standing, nullptr, 0);
}

// With nobody else in the place, this window's own request that waits behind another's
// prompt is told above the page too, that prompt is brought forward as the request joins the
// line, and the button brings it forward again: it ends nothing and answers nothing.
TEST(WindowPlaceBanner, SaysTheWindowsRequestWaitsBehindThePromptOnScreenAndShowsIt) {
    BannerWindow shown;
    auto& reader = shown.reader;
    auto& model = shown.model;
    QWidget& window = shown.window;
    WindowPlaceBanner* banner = shown.banner;
    window.resize(1024 - 220, 220);
    window.show();

    platform::WaitingPrompt agents;
    agents.id = 9;
    agents.kind = platform::PromptKind::approval;
    agents.subject = "github.rate_limit";
    agents.shown = true;
    agents.turn = 4;
    platform::WaitingPrompt own;
    own.id = 3;
    own.kind = platform::PromptKind::passphrase;
    own.ofThisProcess = true;
    platform::WaitingList list;
    list.prompts = {agents, own};
    reader->set(list);
    ASSERT_TRUE(apptest::waitUntil([&] { return banner->isVisible(); }, 10s));
    ASSERT_TRUE(banner->notice());
    EXPECT_EQ(banner->notice()->title, WindowPlaceNotice::waitsBehindPrompt);
    // The owner pressed for the request in this window, which came over the prompt on
    // screen with the press: once the request waits behind it, that prompt is brought to
    // the front again, once.
    EXPECT_TRUE(apptest::waitUntil(
        [&] { return reader->broughtForward() == std::vector<std::uint64_t>{9}; }, 10s));
    list.prompts[0].requestCode = "FE9-9AE";
    reader->set(list);
    ASSERT_TRUE(apptest::waitUntil([&] {
        return !model->waitingPrompts().empty() &&
               model->waitingPrompts().front().requestCode == "FE9-9AE";
    }, 10s));
    EXPECT_EQ(reader->broughtForward(), std::vector<std::uint64_t>{9})
        << "brought forward again with nothing new waiting behind it";
    EXPECT_EQ(model->requestWaits(), "Waits: the prompt on screen goes first.");
    ASSERT_NE(banner->showButton(), nullptr);
    EXPECT_TRUE(banner->showButton()->isVisible());
    EXPECT_FALSE(banner->endButton()->isVisible()) << "nobody is to be ended";
    EXPECT_EQ(banner->showButton()->text(), QStringLiteral("Show prompt"));
    if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
        QCoreApplication::processEvents();
        window.grab().toImage().save(
            QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("window-place-behind-prompt.png")));
    }
    banner->showButton()->click();
    EXPECT_TRUE(apptest::waitUntil([&] { return reader->broughtForward() == std::vector<std::uint64_t>{9, 9}; },
                                   10s));

    // Its turn comes: nothing waits, nothing is said.
    own.shown = true;
    own.turn = 5;
    list.prompts = {own};
    reader->set(list);
    EXPECT_TRUE(apptest::waitUntil([&] { return !banner->isVisible(); }, 10s));
    EXPECT_EQ(model->requestWaits(), "");
}

}  // namespace window_place_banner_tests
}  // namespace quorvane::shell
