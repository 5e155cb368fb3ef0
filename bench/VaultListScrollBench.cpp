// The vault canvas over the crowded workspace in a 1200 x 800 window on Qt's offscreen
// platform, as the owner scrolls its item list from the first row to the last one page at
// a time: each step moves the list's scroll bar by a page, lets the event loop do what the
// move asks (rows built, laid out and retired, the window repainted into its offscreen
// surface where the move changed it, retired rows deleted) and grabs the painted window
// into an image. A second full paint with QWidget::render would count a paint no frame
// does. No frame may take longer than 16 ms, so the scroll reports its worst and its mean
// frame as `worst_budget_share` and `mean_budget_share`, fractions of that budget, and the
// frames that took longer as `frames_over_budget`.
//
// The canvas's content builders, which run on every rebuild of the canvas (the canvas
// once, each built row once), report their mean call as `budget_share` of the 2 ms every
// builder must stay within.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <vector>

#include "QuorvaneWindow/kit/LazyColumn.hpp"
#include "QuorvaneWindow/pages/vault/VaultCanvasView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/vault/VaultCanvasContent.hpp"
#include "QuorvanePresentation/content/vault/VaultItemRowContent.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"
#include "OffscreenWindow.hpp"

namespace vault_list_scroll_bench {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr double frameBudgetSeconds = 0.016;
constexpr double builderBudgetSeconds = 0.002;
constexpr int windowWidth = 1200;
constexpr int windowHeight = 800;

// The crowded document loaded through the workspace model, and the vault with the most
// items, whose list is the longest the canvas shows.
struct Crowded {
    WorkspaceModel* model = nullptr;
    VaultScope scope;
    std::size_t rows = 0;

    Crowded() : model(&bench::crowdedModel()) {
        const VaultLandingProjection projection(model->state());
        for (const VaultSection& vault : projection.vaults()) {
            const std::size_t count = projection.rows(VaultScope::vault(vault.id), "").size();
            if (count > rows) {
                rows = count;
                scope = VaultScope::vault(vault.id);
            }
        }
    }
};

Crowded& crowded() {
    // Never destroyed, as the application is not.
    static Crowded* fixture = new Crowded();
    return *fixture;
}

// The canvas as the vault page holds it: in a scroll area filling a 1200 x 800 window.
struct Window {
    // The application and the document come before the first widget.
    Crowded& fixture = crowded();
    QWidget window;
    pages::VaultCanvasView* canvas = nullptr;

    explicit Window(bool compact) {
        window.resize(windowWidth, windowHeight);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        canvas = new pages::VaultCanvasView(*fixture.model, fixture.scope, {});
        canvas->setCompact(compact);
        scroll->setWidget(canvas);
        layout->addWidget(scroll);
        window.show();
        bench::settle();
    }
};

void BM_VaultListScroll(benchmark::State& state) {
    Window shown(state.range(0) != 0);
    kit::LazyColumn* list = shown.canvas->list();
    if (list == nullptr) {
        state.SkipWithError("the canvas shows no list");
        return;
    }
    QScrollBar* bar = list->verticalScrollBar();
    bench::Frames frames;
    std::size_t mostBuilt = 0;
    for (auto _ : state) {
        bench::untimed(state, shown.window, [bar] { bar->setValue(0); });
        while (bar->value() < bar->maximum()) {
            frames.time(shown.window, [bar] {
                bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
            });
            mostBuilt = std::max(mostBuilt, list->builtRowCount());
        }
    }
    if (frames.empty()) {
        state.SkipWithError("the list has nothing to scroll");
        return;
    }
    state.counters["rows"] = static_cast<double>(list->rowCount());
    state.counters["frames"] = static_cast<double>(frames.count());
    state.counters["built_rows"] = static_cast<double>(mostBuilt);
    frames.report(state, frameBudgetSeconds);
}

// What a person feels on the same list: one notch of the mouse wheel, from the event to the
// next frame drawn (the event delivered to the list, what it asks for served, the window's
// surface grabbed), step after step down the list, starting over at the top once the end
// is reached (outside the timing). Reported as the worst and mean step over the 16 ms frame.
void BM_VaultListWheelStep(benchmark::State& state) {
    Window shown(false);
    kit::LazyColumn* list = shown.canvas->list();
    if (list == nullptr) {
        state.SkipWithError("the canvas shows no list");
        return;
    }
    QScrollBar* bar = list->verticalScrollBar();
    QWidget* viewport = list->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    bench::Frames frames;
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) {
            bench::untimed(state, shown.window, [bar] { bar->setValue(0); });
        }
        frames.time(shown.window, [viewport, &at] {
            QWheelEvent notch(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &notch);
        });
    }
    state.counters["rows"] = static_cast<double>(list->rowCount());
    frames.report(state, frameBudgetSeconds);
}

// One mean call as a fraction of the builders' budget.
template <typename Build>
void runBuilder(benchmark::State& state, const Build& build) {
    const auto started = Clock::now();
    for (auto _ : state) {
        build();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const auto calls = std::max<benchmark::IterationCount>(state.iterations(), 1);
    state.counters["budget_share"] = seconds / static_cast<double>(calls) / builderBudgetSeconds;
}

void BM_VaultCanvasContent(benchmark::State& state) {
    Crowded& fixture = crowded();
    const VaultLandingProjection projection(fixture.model->state());
    VaultCanvasContent::Input input;
    input.compact = state.range(0) != 0;
    input.hasLoaded = true;
    input.scope = fixture.scope;
    input.activeVaultID = fixture.model->state().activeVaultID;
    std::size_t rows = 0;
    runBuilder(state, [&] {
        const VaultCanvasContent content = VaultCanvasContent::of(projection, input);
        rows = content.rows.size();
        benchmark::DoNotOptimize(rows);
    });
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_VaultCanvasContentSearched(benchmark::State& state) {
    Crowded& fixture = crowded();
    const VaultLandingProjection projection(fixture.model->state());
    VaultCanvasContent::Input input;
    input.hasLoaded = true;
    input.scope = fixture.scope;
    input.query = "key";
    input.activeVaultID = fixture.model->state().activeVaultID;
    std::size_t rows = 0;
    runBuilder(state, [&] {
        const VaultCanvasContent content = VaultCanvasContent::of(projection, input);
        rows = content.rows.size();
        benchmark::DoNotOptimize(rows);
    });
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_VaultItemRowContent(benchmark::State& state) {
    Crowded& fixture = crowded();
    const VaultLandingProjection projection(fixture.model->state());
    const std::vector<VaultItemRow> rows = projection.rows(fixture.scope, "");
    if (rows.empty()) {
        state.SkipWithError("the scope holds no row");
        return;
    }
    const VaultItemRow& row = rows[rows.size() / 2];
    VaultItemRowContent::Input input;
    input.compact = state.range(0) != 0;
    input.now = std::chrono::system_clock::now();
    runBuilder(state, [&] {
        const VaultItemRowContent content = VaultItemRowContent::of(row, projection, input);
        benchmark::DoNotOptimize(content.actions.size());
    });
    state.counters["move_entries"] =
        static_cast<double>(VaultItemRowContent::moveMenuOf(row, projection).size());
}

// Argument 0 is the wide layout a 1200-point window shows, 1 the compact one.
BENCHMARK(BM_VaultListScroll)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VaultListWheelStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VaultCanvasContent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultCanvasContentSearched)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultItemRowContent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace vault_list_scroll_bench
