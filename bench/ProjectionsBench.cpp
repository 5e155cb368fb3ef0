// Every page's projection over the crowded workspace (10,000 vault items, 2,000 receipts),
// built the way a page builds it on each render. The window's budget is 2 ms per call:
// each benchmark reports its mean as `budget_share`, the fraction of that budget one call
// takes, so a figure above 1 is a projection a render cannot afford.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/projections/DeliveryLedgerProjections.hpp"
#include "QuorvanePresentation/projections/ProjectionOrder.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"
#include "QuorvanePresentation/projections/ResourceInventoryProjections.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"
#include "Support/FixtureWriter.hpp"

namespace {

using namespace quorvane;
using quorvane::testing::FixtureWriter;

constexpr double budgetSeconds = 0.002;

struct Crowded {
    QuorvaneMetadata document;
    // The document as the workspace model keeps it once loaded, shared with the vault
    // landing projection it builds; and the same document with one item renamed, as the
    // next load after an edit reads it.
    std::shared_ptr<const QuorvaneMetadata> shared;
    std::shared_ptr<const QuorvaneMetadata> renamed;
    // Every item renamed: no order kept for the one document serves the other.
    std::shared_ptr<const QuorvaneMetadata> allRenamed;
    std::vector<ReceiptInvocation> invocations;
    Date now;

    Crowded() {
        now = platform::parseISO8601("2026-12-01T12:00:00Z").value();
        char pattern[] = "/tmp/quorvane-projections-bench-XXXXXX";
        const std::filesystem::path directory = mkdtemp(pattern);
        FixtureWriter::write(FixtureWriter::Scenario::crowded, directory, now);
        document = MetadataStore(directory).load();
        ReceiptLogScanner scanner;
        scanner.refresh(directory / std::string(ReceiptStore::logFileName));
        for (const ReceiptInvocation& invocation : scanner.invocations()) {
            if (!invocation.terminal()) {
                invocations.push_back(invocation);
            }
        }
        std::filesystem::remove_all(directory);
        shared = std::make_shared<const QuorvaneMetadata>(document);
        QuorvaneMetadata edited = document;
        VaultItem& item = edited.vaultItems[edited.vaultItems.size() / 2];
        item.label = "Renamed " + item.label;
        renamed = std::make_shared<const QuorvaneMetadata>(std::move(edited));
        QuorvaneMetadata everyItem = document;
        for (VaultItem& each : everyItem.vaultItems) {
            each.label.insert(0, "Copy of ");
        }
        allRenamed = std::make_shared<const QuorvaneMetadata>(std::move(everyItem));
    }
};

const Crowded& crowded() {
    static const Crowded fixture;
    return fixture;
}

void run(benchmark::State& state, const std::function<std::size_t()>& build) {
    const Crowded& fixture = crowded();
    std::size_t produced = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        produced = build();
        benchmark::DoNotOptimize(produced);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.counters["items"] = static_cast<double>(fixture.document.vaultItems.size());
    state.counters["rows"] = static_cast<double>(produced);
    // Wall time per call over the budget: a plain ratio, under 1 within it.
    const auto calls = std::max<benchmark::IterationCount>(state.iterations(), 1);
    state.counters["budget_share"] = seconds / static_cast<double>(calls) / budgetSeconds;
}

// A full build of the vault landing projection: the workspace model keeps one and builds it
// again once per change of the document, and the pages and the sidebar read the one it keeps.
// The model builds it over the document it loaded and shares.
void BM_VaultLanding(benchmark::State& state) {
    run(state, [] { return VaultLandingProjection(crowded().shared).rows().size(); });
}

// Each build over a document that differs from the one before by a renamed item, as every
// load after an edit does: the rows' order cannot be kept as it was.
void BM_VaultLandingAfterARename(benchmark::State& state) {
    bool flip = false;
    run(state, [&flip] {
        flip = !flip;
        return VaultLandingProjection(flip ? crowded().renamed : crowded().shared).rows().size();
    });
}

// The same build over a document the projection copies its items from, as a page that holds
// no shared document builds it.
void BM_VaultLandingCopied(benchmark::State& state) {
    run(state, [] { return VaultLandingProjection(crowded().document).rows().size(); });
}

// The first build after the program starts: no collation key of any name is kept yet, nor
// the rows' order. The builds take turns over the document and the same with every item
// renamed, which the order kept from the build before was not made for, and every kept key
// is let go before each; the letting go is not timed.
void BM_VaultLandingCold(benchmark::State& state) {
    const Crowded& fixture = crowded();
    bool flip = false;
    std::size_t produced = 0;
    double seconds = 0;
    for (auto _ : state) {
        flip = !flip;
        projection_order_detail::forgetKeys();
        const auto started = std::chrono::steady_clock::now();
        produced = VaultLandingProjection(flip ? fixture.allRenamed : fixture.shared).rows().size();
        benchmark::DoNotOptimize(produced);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(took);
        seconds += took;
    }
    state.counters["items"] = static_cast<double>(fixture.document.vaultItems.size());
    state.counters["rows"] = static_cast<double>(produced);
    const auto calls = std::max<benchmark::IterationCount>(state.iterations(), 1);
    state.counters["budget_share"] = seconds / static_cast<double>(calls) / budgetSeconds;
}

// The collation keys of the crowded vault's ten thousand labels, on as many threads as the
// argument says: what the first build spends on keys.
void BM_CollationKeys(benchmark::State& state) {
    const Crowded& fixture = crowded();
    std::vector<std::string_view> labels;
    for (const VaultItem& item : fixture.document.vaultItems) {
        labels.push_back(item.label);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(projection_order_detail::collationKeys(
            labels, static_cast<std::size_t>(state.range(0))));
    }
}

void BM_VaultRail(benchmark::State& state) {
    const VaultLandingProjection projection(crowded().shared);
    run(state, [&] { return projection.railEntries().size(); });
}

// The rail's lines are made as they are read: a reader that walks every one of them pays this.
void BM_VaultRailEveryLineRead(benchmark::State& state) {
    const VaultLandingProjection projection(crowded().shared);
    run(state, [&] {
        std::size_t read = 0;
        for (const VaultRailEntry& line : projection.railEntries()) {
            read += line.title.empty() ? 0 : 1;
        }
        return read;
    });
}

void BM_VaultScopedSearch(benchmark::State& state) {
    const Crowded& fixture = crowded();
    const VaultLandingProjection projection(fixture.shared);
    const VaultScope scope = VaultScope::vault(fixture.document.activeVaultID);
    run(state, [&] { return projection.rows(scope, "token").size(); });
}

void BM_ProjectsLanding(benchmark::State& state) {
    run(state, [] { return ProjectsLandingProjection(crowded().document).projects().size(); });
}

void BM_ProjectDashboard(benchmark::State& state) {
    run(state, [] {
        const Crowded& fixture = crowded();
        const auto projection =
            ProjectDashboardProjection::make(fixture.document.projects.front().id, fixture.document,
                                             fixture.invocations, fixture.now);
        return projection ? projection->environments.size() + projection->recentReceipts.size() : 0;
    });
}

void BM_Activity(benchmark::State& state) {
    run(state, [] {
        const Crowded& fixture = crowded();
        const ActivityProjection projection(fixture.document, fixture.invocations, fixture.now);
        return projection.receipts.size() + projection.pendingCount();
    });
}

void BM_Provisioning(benchmark::State& state) {
    run(state,
        [] { return ProvisioningProjection(crowded().document, crowded().now).openCount(); });
}

void BM_ResourcesModule(benchmark::State& state) {
    run(state, [] {
        const Crowded& fixture = crowded();
        return ResourcesModuleProjection(fixture.document, fixture.now, std::nullopt, std::nullopt,
                                         std::nullopt, "")
            .allRows()
            .size();
    });
}

void BM_EnvironmentResources(benchmark::State& state) {
    run(state, [] {
        const Crowded& fixture = crowded();
        return EnvironmentResourcesProjection(fixture.document,
                                              fixture.document.environments.front().id, fixture.now)
            .rows.size();
    });
}

void BM_ResourceSearch(benchmark::State& state) {
    run(state, [] {
        const Crowded& fixture = crowded();
        return ResourceGlobalSearch::hits(fixture.document, "dns", fixture.now,
                                          ResourceGlobalSearch::maximumHits)
            .size();
    });
}

void BM_DeliveryLedger(benchmark::State& state) {
    run(state, [] {
        const Crowded& fixture = crowded();
        const auto card = DeliveryLedgerProjections::environmentCard(
            fixture.document, fixture.document.environments.front().id, fixture.now);
        return (card ? std::size_t{1} : 0) +
               DeliveryLedgerProjections::rotations(fixture.document).size();
    });
}

BENCHMARK(BM_VaultLanding)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultLandingAfterARename)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultLandingCopied)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultLandingCold)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollationKeys)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultRail)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultRailEveryLineRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaultScopedSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectsLanding)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectDashboard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Activity)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Provisioning)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResourcesModule)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvironmentResources)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResourceSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeliveryLedger)->Unit(benchmark::kMicrosecond);

}  // namespace
