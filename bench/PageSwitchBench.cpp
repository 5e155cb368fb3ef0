// Switching pages as the owner feels it: the real window (the desktop session's main
// window, its sidebar and its pages as the program composes them) in its 1200 x 800 size on
// Qt's offscreen platform over the crowded workspace (10,000 vault items, 2,000 receipts),
// switched by a click on the sidebar's own switch: a mode button of the tabbed sidebar
// (Vault, Projects, Services) or a page row of the stacked one (Home, Services, Projects,
// Vault, Agents). Each step is one switch from the first page of its pair to the second,
// from the click to the next drawn frame (the click delivered, what it asks for served,
// the window's surface grabbed); the switch back to the first page is not timed, and is
// served until the window rests, so no timed click pays for what it left undrawn. A switch
// must be drawn within 50 ms: the time reported is the mean switch, and the mean and the
// worst as `mean_budget_share` and `worst_budget_share` of that budget, the switches over
// it as `frames_over_budget`.
//
// The first frame after a click need not be the page at rest: what the switch leaves for
// a later turn of the loop (a layout the sidebar measures after it is built) is drawn in
// the frames after it. So each switch is also timed to its settled frame, the last one
// drawn before a turn of the loop draws nothing, reported the same way after `settled_`.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneWindow/shell/ContentView.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneWindow/window/MainWindow.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/navigation/AppMode.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/PageSwitching.hpp"
#include "OffscreenWindow.hpp"

namespace page_switch_bench {

using namespace quorvane;

constexpr double switchBudgetSeconds = 0.050;

using testing::page_switching::click;

// Serves turn after turn, grabbing each frame drawn, until a turn draws nothing.
void serveToRest(QWidget& window, int turns = 100) {
    testing::page_switching::serveToRest([&window] { bench::grabFrame(window); }, turns);
}

// The desktop session over the crowded document in a directory of its own, opened with its
// document loaded. Never destroyed, as the application is not; the directory is removed as
// the process ends.
struct CrowdedSession {
    std::filesystem::path directory;
    std::unique_ptr<DesktopSession> session;

    CrowdedSession() {
        bench::offscreenApplication();
        const Date now = platform::parseISO8601("2026-12-01T12:00:00Z").value();
        char pattern[] = "/tmp/quorvane-page-switch-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("no temporary directory for the page switch");
        }
        directory = pattern;
        testing::FixtureWriter::write(testing::FixtureWriter::Scenario::crowded,
                                      directory / "metadata", now);
        DesktopSession::Options options = testing::page_switching::sessionOptions(directory);
        session = std::make_unique<DesktopSession>(std::move(options));
        session->open();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!session->model()->hasLoaded() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        bench::settle();
    }

    MainWindow& window() const { return *session->window(); }

    // The sidebar drawn tabbed or stacked, as the settings choose it.
    void present(ShellPresentation presentation) {
        session->defaults().set(ShellDefaults::presentationKey,
                                std::string(rawValue(presentation)));
        serveToRest(window());
    }
};

CrowdedSession& crowded() {
    static CrowdedSession* made = [] {
        auto* session = new CrowdedSession();
        static std::filesystem::path directory = session->directory;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        });
        return session;
    }();
    return *made;
}

// The sidebar's own switch to `page` as it is now.
QAbstractButton* switchTo(const CrowdedSession& fixture, ShellPresentation presentation,
                          ShellPage page) {
    return testing::page_switching::sidebarSwitch(*fixture.session, presentation, page);
}

void BM_PageSwitch(benchmark::State& state, ShellPresentation presentation, ShellPage from,
                   ShellPage to) {
    CrowdedSession& fixture = crowded();
    fixture.present(presentation);
    bench::Frames frames;
    bench::Frames settled;
    for (auto _ : state) {
        QAbstractButton* back = switchTo(fixture, presentation, from);
        if (back == nullptr) {
            state.SkipWithError("the sidebar offers no switch to the first page");
            return;
        }
        // The first page at rest, so that the timed click finds nothing of it left to draw.
        click(*back);
        serveToRest(fixture.window());
        QAbstractButton* there = switchTo(fixture, presentation, to);
        if (there == nullptr || fixture.session->window()->content()->window().page() != from) {
            state.SkipWithError("the sidebar offers no switch between the two pages");
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        state.SetIterationTime(frames.time(fixture.window(), [there] { click(*there); }));
        serveToRest(fixture.window());
        settled.add(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (fixture.session->window()->content()->window().page() != to) {
            state.SkipWithError("the click did not switch the page");
            return;
        }
    }
    frames.report(state, switchBudgetSeconds);
    settled.report(state, switchBudgetSeconds, "settled_");
}

// Every ordered pair of the pages each layout's switch offers: the tabbed sidebar's three
// modes and the stacked sidebar's five pages.
const bool registered = [] {
    const auto add = [](ShellPresentation presentation, const auto& pages) {
        for (ShellPage from : pages) {
            for (ShellPage to : pages) {
                if (from == to) {
                    continue;
                }
                const std::string name =
                    std::string("BM_PageSwitch/") +
                    (presentation == ShellPresentation::a ? "tabbed/" : "stacked/") +
                    std::string(rawValue(from)) + "->" + std::string(rawValue(to));
                benchmark::RegisterBenchmark(name.c_str(), BM_PageSwitch, presentation, from, to)
                    ->UseManualTime()
                    ->Iterations(20)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    };
    std::vector<ShellPage> modes;
    for (AppMode mode : allAppModes) {
        modes.push_back(pageOf(mode));
    }
    add(ShellPresentation::a, modes);
    add(ShellPresentation::b, allShellPages);
    return true;
}();

}  // namespace page_switch_bench
