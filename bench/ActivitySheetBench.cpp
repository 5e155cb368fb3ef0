// The Activity & Approvals sheet over the crowded workspace (2,000 receipts) on Qt's
// offscreen platform, as the owner feels it: opening the sheet, from its construction to
// its first frame drawn (its sections built, laid out and painted, the window's surface
// grabbed), and a page step down its receipts, from the scroll to the next frame. Opening
// must take at most 100 ms and a page step at most 50 ms: the opening reports its mean as
// `budget_share` of its budget, the page steps their mean and worst as `mean_budget_share`
// and `worst_budget_share` and the steps over it as `frames_over_budget`.
#include <benchmark/benchmark.h>

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <memory>

#include "QuorvaneWindow/pages/activity/ActivityView.hpp"
#include "OffscreenWindow.hpp"

namespace activity_sheet_bench {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr double openBudgetSeconds = 0.100;
constexpr double pageBudgetSeconds = 0.050;

std::unique_ptr<pages::ActivitySheet> openSheet() {
    pages::ActivitySheetSlots slots;
    // The receipt log is not what is measured: the sheet builds from the loaded document.
    slots.refresh = [](WorkspaceModel&) {};
    auto sheet = std::make_unique<pages::ActivitySheet>(bench::crowdedModel(), [] {}, slots);
    sheet->resize(pages::ActivitySheet::idealWidth, pages::ActivitySheet::idealHeight);
    sheet->show();
    bench::settle();
    bench::grabFrame(*sheet);
    return sheet;
}

void BM_ActivitySheetOpen(benchmark::State& state) {
    bench::crowdedModel();
    std::size_t receipts = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        std::unique_ptr<pages::ActivitySheet> sheet = openSheet();
        seconds += std::chrono::duration<double>(Clock::now() - started).count();
        state.PauseTiming();
        if (auto* list = sheet->findChild<pages::ReceiptList*>()) {
            receipts = list->lines().size();
        }
        sheet.reset();
        bench::settle();
        state.ResumeTiming();
    }
    const auto calls = std::max<benchmark::IterationCount>(state.iterations(), 1);
    state.counters["receipts"] = static_cast<double>(receipts);
    state.counters["budget_share"] = seconds / static_cast<double>(calls) / openBudgetSeconds;
}

void BM_ActivitySheetPageStep(benchmark::State& state) {
    std::unique_ptr<pages::ActivitySheet> sheet = openSheet();
    auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("activity-scroll"));
    if (scroll == nullptr) {
        state.SkipWithError("the sheet has no scrolling area");
        return;
    }
    QScrollBar* bar = scroll->verticalScrollBar();
    bench::Frames frames;
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) {
            bench::untimed(state, *sheet, [bar] { bar->setValue(0); });
        }
        frames.time(*sheet, [bar] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); });
    }
    std::size_t built = 0;
    if (auto* list = sheet->findChild<pages::ReceiptList*>()) {
        built = list->builtRows().size();
    }
    state.counters["built_rows"] = static_cast<double>(built);
    frames.report(state, pageBudgetSeconds);
}

BENCHMARK(BM_ActivitySheetOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivitySheetPageStep)->Unit(benchmark::kMillisecond);

}  // namespace activity_sheet_bench
