// The sidebar's vault tree over the crowded workspace (10,000 vault items), computed the
// way the tree computes it on each rebuild: the visible rows for a search, and the row
// look and menu of one row. The window's budget is 2 ms per call; `budget_share` is the
// fraction of it one call takes, so a figure above 1 is a rebuild a frame cannot afford.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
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

    CrowdedVaults() {
        const Date now = platform::parseISO8601("2026-12-01T12:00:00Z").value();
        char pattern[] = "/tmp/quorvane-vault-tree-bench-XXXXXX";
        const std::filesystem::path directory = mkdtemp(pattern);
        FixtureWriter::write(FixtureWriter::Scenario::crowded, directory, now);
        document = MetadataStore(directory).load();
        std::filesystem::remove_all(directory);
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

void BM_VaultTreeVisible(benchmark::State& state) {
    const SidebarOrder order;
    run(state, [&order] {
        const VaultLandingProjection projection(crowded().document);
        return VaultTree::visibleEntries(projection, "", order, {}, {}).size();
    });
}

void BM_VaultTreeSearch(benchmark::State& state) {
    const SidebarOrder order;
    run(state, [&order] {
        const VaultLandingProjection projection(crowded().document);
        return VaultTree::visibleEntries(projection, "key 12", order, {}, {}).size();
    });
}

void BM_VaultTreeRowMenu(benchmark::State& state) {
    const VaultLandingProjection projection(crowded().document);
    const std::vector<VaultRailEntry> rows = projection.railEntries();
    const VaultRailEntry& entry = rows.at(rows.size() / 2);
    run(state, [&] {
        const VaultTree::RowLook look =
            VaultTree::look(entry, projection, {}, crowded().document.activeVaultID);
        return VaultTree::menu(entry, projection, crowded().document, {}).size() +
               look.title.size();
    });
}

BENCHMARK(BM_VaultTreeVisible)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultTreeSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultTreeRowMenu)->Unit(benchmark::kMicrosecond);

}  // namespace vault_tree_bench
