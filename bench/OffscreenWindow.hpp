#pragma once

// What the benchmarks that build the window's own widgets share: one application on Qt's
// offscreen platform with the window's style and faces, the crowded workspace loaded
// through the workspace model, the serving and grabbing of a frame, and the summary of the
// frames an interaction drew.
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/OffscreenQtApplication.hpp"

namespace quorvane::bench {

inline QApplication& offscreenApplication() {
    static QApplication* made = [] {
        static char name[] = "quorvane-bench";
        QApplication* application = testing::makeOffscreenApplication(name);
        // The window's style and faces, so rows are laid out and drawn as the window does.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        (void)desktop::Fonts::checkAtStartUp();
        return application;
    }();
    return *made;
}

// The crowded document (10,000 vault items, 2,000 receipts) as the window holds it: loaded
// through the workspace model. Never destroyed, as the application is not.
inline WorkspaceModel& crowdedModel() {
    static WorkspaceModel* model = [] {
        offscreenApplication();
        const Date now = platform::parseISO8601("2026-12-01T12:00:00Z").value();
        char pattern[] = "/tmp/quorvane-window-bench-XXXXXX";
        const std::filesystem::path directory = mkdtemp(pattern);
        testing::FixtureWriter::write(testing::FixtureWriter::Scenario::crowded, directory, now);
        auto* made = new WorkspaceModel(std::make_shared<MetadataStore>(directory), false);
        bool loaded = false;
        made->refresh([&loaded] { loaded = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!loaded && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        std::filesystem::remove_all(directory);
        return made;
    }();
    return *model;
}

// Serves what is pending: layouts, the repaint of what changed into the window's offscreen
// surface, and the widgets deleted since.
inline void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The frame as painted: the offscreen screen hands back the window's surface, without
// painting it a second time.
inline void grabFrame(QWidget& window) {
    const QImage frame = window.screen()->grabWindow(window.winId()).toImage();
    benchmark::DoNotOptimize(frame.constBits());
}

// Does `act` outside the timing (a list taken back to its top, a field emptied), serves what
// it asks for and grabs the frame, so the next timed step starts from a drawn window.
template <typename Act>
void untimed(benchmark::State& state, QWidget& window, const Act& act) {
    state.PauseTiming();
    act();
    settle();
    grabFrame(window);
    state.ResumeTiming();
}

// The frames one interaction drew, each timed from what the person did to the frame that
// shows it.
class Frames {
  public:
    // Does `act` (the event a person's action delivers), serves what it asks for and grabs
    // the frame; answers the seconds that took, which it keeps.
    template <typename Act>
    double time(QWidget& window, const Act& act) {
        const auto started = std::chrono::steady_clock::now();
        act();
        settle();
        grabFrame(window);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        seconds_.push_back(seconds);
        return seconds;
    }

    // Keeps a frame timed elsewhere.
    void add(double seconds) { seconds_.push_back(seconds); }

    bool empty() const { return seconds_.empty(); }
    std::size_t count() const { return seconds_.size(); }

    // The mean and the worst frame as `mean_budget_share` and `worst_budget_share`, fractions
    // of `budgetSeconds` (above 1 is over it), and how many frames went over it as
    // `frames_over_budget`, each name after `prefix`. Nothing when no frame was drawn.
    void report(benchmark::State& state, double budgetSeconds,
                const std::string& prefix = {}) const {
        if (seconds_.empty()) {
            return;
        }
        double total = 0;
        double worst = 0;
        std::size_t over = 0;
        for (const double seconds : seconds_) {
            total += seconds;
            worst = std::max(worst, seconds);
            over += seconds > budgetSeconds ? 1 : 0;
        }
        state.counters[prefix + "mean_budget_share"] =
            total / static_cast<double>(seconds_.size()) / budgetSeconds;
        state.counters[prefix + "worst_budget_share"] = worst / budgetSeconds;
        state.counters[prefix + "frames_over_budget"] = static_cast<double>(over);
    }

  private:
    std::vector<double> seconds_;
};

}  // namespace quorvane::bench
