// The sidebar's vault tree over the crowded workspace (10,000 vault items), computed the
// way the tree computes it on each rebuild: the visible rows for a search and the looks of
// the rows on screen over the projection the workspace model keeps, the row menu of one row, and the
// first rebuild after a change of the document, which builds the projection again. The
// window's budget is 2 ms per call; `budget_share` is the fraction of it one call takes, so
// a figure above 1 is a rebuild a frame cannot afford.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/navigation/VaultTree.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"
#include "Support/FixtureWriter.hpp"

namespace vault_tree_bench {

using namespace quorvane;
using quorvane::testing::FixtureWriter;

constexpr double budgetSeconds = 0.002;

struct CrowdedVaults {
    QuorvaneMetadata document;
    // As the workspace model keeps it, shared with the projection it builds.
    std::shared_ptr<const QuorvaneMetadata> shared;

    CrowdedVaults() {
        const Date now = platform::parseISO8601("2026-12-01T12:00:00Z").value();
        char pattern[] = "/tmp/quorvane-vault-tree-bench-XXXXXX";
        const std::filesystem::path directory = mkdtemp(pattern);
        FixtureWriter::write(FixtureWriter::Scenario::crowded, directory, now);
        document = MetadataStore(directory).load();
        std::filesystem::remove_all(directory);
        shared = std::make_shared<const QuorvaneMetadata>(document);
    }
};

const CrowdedVaults& crowded() {
    static const CrowdedVaults fixture;
    return fixture;
}

void run(benchmark::State& state, const std::function<std::size_t()>& build) {
    std::size_t produced = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        produced = build();
        benchmark::DoNotOptimize(produced);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.counters["rows"] = static_cast<double>(produced);
    const auto calls = std::max<benchmark::IterationCount>(state.iterations(), 1);
    state.counters["budget_share"] = seconds / static_cast<double>(calls) / budgetSeconds;
}

// The projection as the workspace model keeps it between changes of the document.
const VaultLandingProjection& projection() {
    static const VaultLandingProjection kept(crowded().shared);
    return kept;
}

void BM_VaultTreeVisible(benchmark::State& state) {
    const SidebarOrder order;
    const VaultLandingProjection& kept = projection();
    run(state, [&] { return VaultTree::visibleEntries(kept, "", order, {}, {}).size(); });
}

void BM_VaultTreeSearch(benchmark::State& state) {
    const SidebarOrder order;
    const VaultLandingProjection& kept = projection();
    run(state, [&] { return VaultTree::visibleEntries(kept, "key 12", order, {}, {}).size(); });
}

// The looks a rebuild draws: the tree builds row widgets only for the lines on screen, and
// a restyle sets the look of those alone. A screen of the tallest window shows under fifty
// lines; the tree keeps a few more ready above and below.
constexpr std::size_t linesBuiltPerRebuild = 64;

void BM_VaultTreeRowLooks(benchmark::State& state) {
    const VaultLandingProjection& kept = projection();
    const std::vector<VaultRailEntry> rows = VaultTree::visibleEntries(kept, "", {}, {}, {});
    const VaultTree::Selection selection;
    // From the middle of the tree, where items sit deepest under their folders.
    const std::size_t first = rows.size() / 2;
    const std::size_t last = std::min(rows.size(), first + linesBuiltPerRebuild);
    run(state, [&] {
        std::size_t drawn = 0;
        for (std::size_t i = first; i < last; ++i) {
            drawn += VaultTree::look(rows[i], kept, selection, crowded().document.activeVaultID)
                         .title()
                         .size();
        }
        return drawn;
    });
}

// Every line's look, as no rebuild draws them: the cost of one look, times all the lines.
void BM_VaultTreeAllLooks(benchmark::State& state) {
    const VaultLandingProjection& kept = projection();
    const std::vector<VaultRailEntry> rows = VaultTree::visibleEntries(kept, "", {}, {}, {});
    const VaultTree::Selection selection;
    run(state, [&] {
        std::size_t drawn = 0;
        for (const VaultRailEntry& row : rows) {
            drawn += VaultTree::look(row, kept, selection, crowded().document.activeVaultID)
                         .title()
                         .size();
        }
        return drawn;
    });
    state.counters["seconds_per_look"] = benchmark::Counter(
        static_cast<double>(rows.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_VaultTreeRowMenu(benchmark::State& state) {
    const VaultLandingProjection& kept = projection();
    const std::vector<VaultRailEntry> rows = kept.railEntries();
    const VaultRailEntry& entry = rows.at(rows.size() / 2);
    run(state, [&] {
        const VaultTree::RowLook look =
            VaultTree::look(entry, kept, {}, crowded().document.activeVaultID);
        std::string parent;
        return VaultTree::siblings(entry, kept, parent).size() +
               VaultTree::menu(entry, kept, crowded().document, {}).size() + look.title().size();
    });
}

// The first rebuild after the document changed: the projection is built again.
void BM_VaultTreeAfterADocumentChange(benchmark::State& state) {
    const SidebarOrder order;
    run(state, [&order] {
        const VaultLandingProjection fresh(crowded().shared);
        return VaultTree::visibleEntries(fresh, "", order, {}, {}).size();
    });
}

BENCHMARK(BM_VaultTreeVisible)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultTreeSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultTreeRowLooks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultTreeAllLooks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultTreeRowMenu)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultTreeAfterADocumentChange)->Unit(benchmark::kMicrosecond);

}  // namespace vault_tree_bench
