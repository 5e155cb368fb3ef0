// The real window (the desktop session's main window, its sidebar and its pages as the
// program composes them) over the tests' `workspace` document on Qt's offscreen platform, at
// the owner's 1440 x 900 and at a small screen's 1024 x 640, as the owner feels it:
//
// - opening the Activity & Approvals sheet, from the click on the sidebar's Activity row to
//   the last frame the opening draws (the sheet built, the page disabled under its scrim,
//   every turn of the loop that draws served and its frame grabbed, until a turn draws
//   nothing);
// - opening the search palette, from its Ctrl+K command to its last drawn frame;
// - closing either with Escape, from the key to the last frame the closing draws;
//
// over the Agents page, and over a project's overview (`…/over-a-project/…`), a page with a
// clock of its own, where the owner leaves the window at the end of the newcomer's road;
//
// each within one 16 ms frame on average, the first opening counted: each benchmark opens
// its sheet in a window of its own, so its first opening is that window's first (the sheet
// and its picture of the page made for the first time), as the owner's first opening after
// the program starts is. The mean and worst opening as `mean_budget_share` and
// `worst_budget_share` of that frame, the openings over it as `frames_over_budget`, the
// first alone as `first_open_ms`. A window the owner watches has settled only once nothing
// more draws, the window's timers served as its loop serves them: each opening and each
// closing is also served so for a while after its key, and the time to the last frame drawn
// in it given as `settle_mean_budget_share`, `settle_worst_budget_share` and
// `settle_frames_over_budget` for the opening and as `close_…` for Escape; a frame drawn a
// tenth of a second after the key is a window the owner sees change again. The window is
// left to rest between two openings, untimed. What a process draws once for all its windows (the
// faces' glyphs) is drawn in the first benchmark run; run one benchmark alone to see its
// first opening with none of that done.
//
// And the Services page at rest: the switch to it, then the processor time the whole
// process spends (every thread) from its first second to its twelfth, while the page's
// spotlight runs as it does for the owner, as `cpu_ms_per_second` and as `budget_share` of
// the 2 ms a second an idle page may take.
#include <benchmark/benchmark.h>

#include <time.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/shell/ContentView.hpp"
#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneWindow/window/MainWindow.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/navigation/CommandNotifications.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/PageSwitching.hpp"
#include "Support/PaintCount.hpp"
#include "OffscreenWindow.hpp"

namespace window_sheets_bench {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr double frameBudgetSeconds = 0.016;
constexpr double idleBudgetMillisecondsPerSecond = 2.0;

void serveToRest(QWidget& window) {
    testing::page_switching::serveToRest([&window] { bench::grabFrame(window); });
}

// The session over the workspace document, opened and loaded, in the stacked sidebar so
// that the Activity row stands in it. Never destroyed, as the application is not.
struct WorkspaceSession {
    std::filesystem::path directory;
    std::unique_ptr<DesktopSession> session;

    WorkspaceSession() {
        bench::offscreenApplication();
        char pattern[] = "/tmp/quorvane-window-sheets-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("no temporary directory for the window");
        }
        directory = pattern;
        testing::FixtureWriter::write(testing::FixtureWriter::Scenario::workspace,
                                      directory / "metadata",
                                      platform::parseISO8601("2026-12-01T12:00:00Z").value());
        session = std::make_unique<DesktopSession>(testing::page_switching::sessionOptions(directory));
        session->open();
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!session->model()->hasLoaded() && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        session->defaults().set(ShellDefaults::presentationKey,
                                std::string(rawValue(ShellPresentation::b)));
        serveToRest(window());
    }

    MainWindow& window() const { return *session->window(); }
    shell::WindowState& state() const { return session->window()->content()->window(); }

    void resize(QSize size) {
        window().resize(size);
        serveToRest(window());
    }
};

// The directories of the sessions made, removed as the process ends.
std::vector<std::filesystem::path>& sessionDirectories() {
    static auto* directories = [] {
        auto* made = new std::vector<std::filesystem::path>();
        std::atexit([] {
            for (const auto& directory : sessionDirectories()) {
                std::error_code ignored;
                std::filesystem::remove_all(directory, ignored);
            }
        });
        return made;
    }();
    return *directories;
}

// A window of its own, over a document of its own, that has opened no sheet yet.
WorkspaceSession& freshWorkspace() {
    auto* session = new WorkspaceSession();
    sessionDirectories().push_back(session->directory);
    return *session;
}

WorkspaceSession& workspace() {
    static WorkspaceSession& made = freshWorkspace();
    return made;
}

// The shown button whose accessible name starts with `name`.
QAbstractButton* buttonNamed(QWidget& window, const QString& name) {
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->accessibleName().startsWith(name)) {
            return button;
        }
    }
    return nullptr;
}

// The window's command bound to `keys`.
QAction* commandFor(QWidget& window, const QKeySequence& keys) {
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->shortcut() == keys) {
            return action;
        }
    }
    return nullptr;
}

// Escape on what holds the keyboard in the sheet, as the owner closes it.
void pressEscape() {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) {
        return;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(focus, &release);
}

// Does `act`, then serves the window turn after turn, grabbing each frame drawn, until a turn
// draws nothing (at most `turns`); answers the seconds from `act` to the last frame grabbed.
double timeToLastFrame(QWidget& window, const std::function<void()>& act, int turns = 20) {
    testing::PaintCount count;
    QCoreApplication::instance()->installEventFilter(&count);
    const auto started = Clock::now();
    auto drawn = started;
    act();
    for (int turn = 0; turn < turns; ++turn) {
        count.paints = 0;
        bench::settle();
        if (count.paints == 0) {
            break;
        }
        bench::grabFrame(window);
        drawn = Clock::now();
    }
    QCoreApplication::instance()->removeEventFilter(&count);
    return std::chrono::duration<double>(drawn - started).count();
}

// Does `act`, then serves the window as its own loop does, its timers among them, for
// `watched`, grabbing each frame drawn as it is seen; answers the seconds from `act` to the
// last frame grabbed (none drawn: nothing).
double timeToSettled(QWidget& window, const std::function<void()>& act,
                     std::chrono::milliseconds watched = std::chrono::milliseconds(250)) {
    testing::PaintCount count;
    QCoreApplication::instance()->installEventFilter(&count);
    const auto started = Clock::now();
    auto drawn = started;
    act();
    while (Clock::now() - started < watched) {
        count.paints = 0;
        bench::settle();
        if (count.paints > 0) {
            bench::grabFrame(window);
            drawn = Clock::now();
            continue;
        }
        // Nothing waits: the loop sleeps until its next timer or event, as the program's does.
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QCoreApplication::instance()->removeEventFilter(&count);
    return std::chrono::duration<double>(drawn - started).count();
}

enum class Opened { activity, palette };
enum class Under { agents, project };

// The overview of the workspace's project with a cloud environment, opened as its sidebar row
// opens it; false where it did not show.
bool openProjectOverview(WorkspaceSession& fixture) {
    fixture.state().selectPage(ShellPage::projects);
    serveToRest(fixture.window());
    desktop::NotificationBus::shared().post(qText(CommandNotifications::openProject),
                                            std::string("Data pipeline"));
    serveToRest(fixture.window());
    const QWidget* overview = fixture.window().findChild<QWidget*>(QStringLiteral("project-overview"));
    return overview != nullptr && overview->isVisible();
}

void BM_SheetOpens(benchmark::State& state, Opened opened, Under under, QSize size) {
    WorkspaceSession& fixture = freshWorkspace();
    fixture.resize(size);
    if (under == Under::project) {
        if (!openProjectOverview(fixture)) {
            state.SkipWithError("the project's overview did not show");
            return;
        }
    } else {
        fixture.state().selectPage(ShellPage::agents);
    }
    serveToRest(fixture.window());
    bench::Frames frames;
    bench::Frames settles;
    bench::Frames closes;
    double first = -1;
    for (auto _ : state) {
        std::function<void()> open;
        if (opened == Opened::activity) {
            QAbstractButton* row = buttonNamed(fixture.window(), QStringLiteral("Activity, "));
            if (row == nullptr) {
                state.SkipWithError("the sidebar shows no Activity row");
                return;
            }
            open = [row] { testing::page_switching::click(*row); };
        } else {
            QAction* find = commandFor(fixture.window(), QKeySequence(Qt::CTRL | Qt::Key_K));
            if (find == nullptr) {
                state.SkipWithError("the window has no Ctrl+K command");
                return;
            }
            open = [find] { find->trigger(); };
        }
        const double seconds = timeToLastFrame(fixture.window(), open);
        frames.add(seconds);
        first = first < 0 ? seconds : first;
        state.SetIterationTime(seconds);
        const bool shown = opened == Opened::activity ? fixture.state().showActivity()
                                                      : fixture.state().showGlobalSearch();
        if (!shown) {
            state.SkipWithError("the sheet did not open");
            return;
        }
        closes.add(timeToSettled(fixture.window(), pressEscape));
        if (fixture.state().showActivity() || fixture.state().showGlobalSearch()) {
            state.SkipWithError("Escape did not close the sheet");
            return;
        }
        // The same opening again, now served until it has settled, and closed so again.
        settles.add(timeToSettled(fixture.window(), open));
        closes.add(timeToSettled(fixture.window(), pressEscape));
        if (fixture.state().showActivity() || fixture.state().showGlobalSearch()) {
            state.SkipWithError("Escape did not close the sheet");
            return;
        }
        serveToRest(fixture.window());
    }
    frames.report(state, frameBudgetSeconds);
    settles.report(state, frameBudgetSeconds, "settle_");
    closes.report(state, frameBudgetSeconds, "close_");
    state.counters["first_open_ms"] = first * 1000.0;
}

double processMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Serves the window's events, its timers among them, for `duration`, sleeping between them
// as the program's own loop does.
void serveFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_ServicesAtRest(benchmark::State& state, QSize size) {
    WorkspaceSession& fixture = workspace();
    fixture.resize(size);
    constexpr auto first = std::chrono::seconds(1);
    constexpr auto measured = std::chrono::seconds(11);
    double spent = 0;
    double seconds = 0;
    for (auto _ : state) {
        fixture.state().selectPage(ShellPage::home);
        serveToRest(fixture.window());
        fixture.state().selectPage(ShellPage::services);
        serveFor(first);
        const double before = processMilliseconds();
        serveFor(measured);
        spent += processMilliseconds() - before;
        seconds += std::chrono::duration<double>(measured).count();
        state.SetIterationTime(std::chrono::duration<double>(first + measured).count());
    }
    const double perSecond = seconds > 0 ? spent / seconds : 0;
    state.counters["cpu_ms_per_second"] = perSecond;
    state.counters["budget_share"] = perSecond / idleBudgetMillisecondsPerSecond;
}

const bool registered = [] {
    for (const QSize size : {QSize(1440, 900), QSize(1024, 640)}) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        for (const Under under : {Under::agents, Under::project}) {
            const std::string over = under == Under::project ? "over-a-project/" : "";
            benchmark::RegisterBenchmark(("BM_WindowSheetOpen/activity/" + over + at).c_str(),
                                         BM_SheetOpens, Opened::activity, under, size)
                ->UseManualTime()
                ->Iterations(20)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_WindowSheetOpen/palette/" + over + at).c_str(),
                                         BM_SheetOpens, Opened::palette, under, size)
                ->UseManualTime()
                ->Iterations(20)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("BM_ServicesAtRest/" + at).c_str(), BM_ServicesAtRest, size)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace window_sheets_bench
