// The search palette over the crowded workspace (10,000 vault items) on Qt's offscreen
// platform, as the owner types "key" into it: each step is one typed letter, from the key
// event reaching the field to the palette's results drawn (the list computed, its rows kept
// or made and laid out, the window's surface grabbed). A letter must answer within one
// 16 ms frame; the worst and mean letter are reported as `worst_budget_share` and
// `mean_budget_share`, fractions of that frame, and the letters that missed it as
// `frames_over_budget`. The field is emptied between words, outside the timing.
#include <benchmark/benchmark.h>

#include <QKeyEvent>
#include <QLineEdit>

#include <string>

#include "QuorvaneWindow/pages/search/V1GlobalSearch.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "OffscreenWindow.hpp"

namespace search_palette_typing_bench {

using namespace quorvane;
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
    bench::Frames frames;
    for (auto _ : state) {
        if (next == word.size()) {
            bench::untimed(state, palette, [field] { field->clear(); });
            next = 0;
        }
        const QString letter = QString(QChar::fromLatin1(word[next++]));
        frames.time(palette, [field, &letter] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (letter[0].unicode() - 'a'),
                            Qt::NoModifier, letter);
            QCoreApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, letter);
            QCoreApplication::sendEvent(field, &release);
        });
    }
    state.counters["results"] = static_cast<double>(palette.results().size());
    frames.report(state, frameBudgetSeconds);
}

BENCHMARK(BM_SearchPaletteTypedLetter)->Unit(benchmark::kMillisecond);

}  // namespace search_palette_typing_bench
