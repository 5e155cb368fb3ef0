// The search palette over the crowded workspace (10,000 vault items) on Qt's offscreen
// platform, as the owner types "key" into it: each step is one typed letter, from the key
// event reaching the field to the palette's results drawn (the list computed, its rows kept
// or made and laid out, the window's surface grabbed). A letter must answer within one
// 16 ms frame; the worst and mean letter are reported as `worst_budget_share` and
// `mean_budget_share`, fractions of that frame. The field is emptied between words, outside
// the timing.
#include <benchmark/benchmark.h>

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "QuorvaneWindow/pages/search/V1GlobalSearch.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "OffscreenWindow.hpp"

namespace search_palette_typing_bench {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr double frameBudgetSeconds = 0.016;

void BM_SearchPaletteTypedLetter(benchmark::State& state) {
    WorkspaceModel& model = bench::crowdedModel();
    pages::GlobalSearchPaletteInputs inputs;
    inputs.model = &model;
    inputs.catalog = &ServiceCatalog::current();
    pages::V1GlobalSearch palette(std::move(inputs));
    palette.resize(pages::V1GlobalSearch::sheetSize());
    palette.show();
    bench::settle();
    QLineEdit* field = palette.field();
    const std::string word = "key";
    std::size_t next = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        if (next == word.size()) {
            state.PauseTiming();
            field->clear();
            bench::settle();
            bench::grabFrame(palette);
            next = 0;
            state.ResumeTiming();
        }
        const QString letter = QString(QChar::fromLatin1(word[next++]));
        const auto started = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (letter[0].unicode() - 'a'), Qt::NoModifier,
                        letter);
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, letter);
        QCoreApplication::sendEvent(field, &release);
        bench::settle();
        bench::grabFrame(palette);
        frames.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    }
    if (frames.empty()) {
        return;
    }
    double total = 0;
    for (const double frame : frames) {
        total += frame;
    }
    state.counters["results"] = static_cast<double>(palette.results().size());
    state.counters["worst_budget_share"] =
        *std::max_element(frames.begin(), frames.end()) / frameBudgetSeconds;
    state.counters["mean_budget_share"] =
        total / static_cast<double>(frames.size()) / frameBudgetSeconds;
}

BENCHMARK(BM_SearchPaletteTypedLetter)->Unit(benchmark::kMillisecond);

}  // namespace search_palette_typing_bench
