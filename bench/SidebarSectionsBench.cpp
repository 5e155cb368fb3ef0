// The sidebar's services and projects sections over the crowded workspace, built the way
// the sidebar builds them on every change of the document, the search or the order: each
// call must stay within the window's 2 ms budget. Each benchmark reports its mean as
// `budget_share`, the fraction of that budget one call takes, so a figure above 1 is a
// section a render cannot afford.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/content/sidebar/ProjectsSectionContent.hpp"
#include "QuorvanePresentation/content/sidebar/ServicesSectionContent.hpp"
#include "Support/FixtureWriter.hpp"

namespace sidebar_sections_bench {

using namespace quorvane;
using quorvane::testing::FixtureWriter;

constexpr double budgetSeconds = 0.002;

// The order text held in memory, with a stored list for both parents as an owner who
// rearranged them has.
class StoredOrder final : public SiblingOrderStorage {
  public:
    std::string stored = "{}";
    std::string text() const override { return stored; }
    void store(const std::string& text) override { stored = text; }
};

struct Crowded {
    QuorvaneMetadata document;
    StoredOrder storage;

    Crowded() {
        const Date now = platform::parseISO8601("2026-12-01T12:00:00Z").value();
        char pattern[] = "/tmp/quorvane-sidebar-bench-XXXXXX";
        const std::filesystem::path directory = mkdtemp(pattern);
        FixtureWriter::write(FixtureWriter::Scenario::crowded, directory, now);
        document = MetadataStore(directory).load();
        std::filesystem::remove_all(directory);
        SidebarSiblingOrder order(storage);
        if (document.connections.size() >= 2) {
            order.reorder(document.connections.back().id.toString(),
                          document.connections.front().id.toString(), document, "services");
        }
        if (document.projects.size() >= 2) {
            order.reorder(document.projects.back().id.toString(),
                          document.projects.front().id.toString(), document, "projects");
        }
    }
};

Crowded& crowded() {
    static Crowded fixture;
    return fixture;
}

void run(benchmark::State& state, const std::function<std::size_t()>& build) {
    // The fixture is written and loaded once, before any call is timed.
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
    const auto calls = std::max<benchmark::IterationCount>(state.iterations(), 1);
    state.counters["budget_share"] = seconds / static_cast<double>(calls) / budgetSeconds;
}

std::size_t servicesRows(std::string_view query) {
    Crowded& fixture = crowded();
    const SidebarSiblingOrder order(fixture.storage);
    std::size_t rows = 0;
    for (const ServicesSidebarGroup& group :
         ServicesSectionContent::sections(fixture.document, ServiceCatalog::current(),
                                          ServicesDestination::landing(), query, order)) {
        rows += group.rows.size();
    }
    return rows;
}

std::size_t projectRows(std::string_view query) {
    Crowded& fixture = crowded();
    const SidebarSiblingOrder order(fixture.storage);
    const ProjectsSectionContent content = ProjectsSectionContent::of(fixture.document, query, order);
    return content.rows.size();
}

void BM_ServicesSection(benchmark::State& state) {
    run(state, [] { return servicesRows(""); });
}

void BM_ServicesSectionSearched(benchmark::State& state) {
    run(state, [] { return servicesRows("git"); });
}

void BM_ProjectsSection(benchmark::State& state) {
    run(state, [] { return projectRows(""); });
}

void BM_ProjectsSectionSearched(benchmark::State& state) {
    run(state, [] { return projectRows("web"); });
}

BENCHMARK(BM_ServicesSection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServicesSectionSearched)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectsSection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectsSectionSearched)->Unit(benchmark::kMicrosecond);

}  // namespace sidebar_sections_bench
