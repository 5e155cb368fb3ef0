// The search palette's list over the crowded workspace (10,000 vault items), computed as the
// palette computes it on each key stroke: once for the whole list. Typing must answer within
// one frame of 60 Hz; each benchmark reports its mean as `frame_share`, the fraction of that
// frame one key stroke takes, so a figure above 1 is a key stroke that drops a frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/content/search/GlobalSearchContent.hpp"
#include "Support/FixtureWriter.hpp"

namespace global_search_bench {

using namespace quorvane;
using quorvane::testing::FixtureWriter;

constexpr double frameSeconds = 1.0 / 60.0;

struct Crowded {
    QuorvaneMetadata document;
    Date now;

    Crowded() {
        now = platform::parseISO8601("2026-12-01T12:00:00Z").value();
        char pattern[] = "/tmp/quorvane-search-bench-XXXXXX";
        const std::filesystem::path directory = mkdtemp(pattern);
        FixtureWriter::write(FixtureWriter::Scenario::crowded, directory, now);
        document = MetadataStore(directory).load();
        std::filesystem::remove_all(directory);
    }
};

const Crowded& crowded() {
    static const Crowded fixture;
    return fixture;
}

void keyStroke(benchmark::State& state, const std::string& query) {
    const Crowded& fixture = crowded();
    const ServiceCatalog& catalog = ServiceCatalog::current();
    std::size_t hits = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        hits = GlobalSearchContent::results(fixture.document, catalog, query, fixture.now).size();
        benchmark::DoNotOptimize(hits);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.counters["items"] = static_cast<double>(fixture.document.vaultItems.size());
    state.counters["hits"] = static_cast<double>(hits);
    const auto calls = std::max<benchmark::IterationCount>(state.iterations(), 1);
    state.counters["frame_share"] = seconds / static_cast<double>(calls) / frameSeconds;
}

// The palette as it opens: no query.
void BM_GlobalSearchOpen(benchmark::State& state) {
    keyStroke(state, "");
}

// A first letter: almost everything matches.
void BM_GlobalSearchOneLetter(benchmark::State& state) {
    keyStroke(state, "e");
}

// A text nothing matches: every source is searched to its end.
void BM_GlobalSearchNoMatch(benchmark::State& state) {
    keyStroke(state, "zz-no-such-thing");
}

BENCHMARK(BM_GlobalSearchOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobalSearchOneLetter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobalSearchNoMatch)->Unit(benchmark::kMicrosecond);

}  // namespace global_search_bench
