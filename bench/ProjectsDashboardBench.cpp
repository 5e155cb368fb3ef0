// The projects landing over the crowded workspace when the document changes (a poll brought
// another process's write): from the model's announcement to the drawn frame. The landing
// builds again only its overview, the one row that reads the document; the whole landing
// built again, as a change of width class does, is timed beside it as the floor's peer.
// Each reports its mean and worst frame as fractions of a 50 ms page budget.
#include <benchmark/benchmark.h>

#include <QWidget>

#include <memory>

#include "OffscreenWindow.hpp"
#include "QuorvaneWindow/pages/projects/V1ProjectsDashboard.hpp"

namespace projects_dashboard_bench {

using namespace quorvane;

constexpr double budgetSeconds = 0.050;

// The landing at the detail area's size in a 1200 by 800 window, shown and drawn once.
std::unique_ptr<pages::V1ProjectsDashboard> shownLanding() {
    pages::V1ProjectsDashboard::Inputs inputs;
    inputs.model = &bench::crowdedModel();
    auto landing = std::make_unique<pages::V1ProjectsDashboard>(std::move(inputs));
    landing->resize(940, 800);
    landing->show();
    bench::settle();
    bench::grabFrame(*landing);
    return landing;
}

template <typename Act>
void timeFrames(benchmark::State& state, const Act& act) {
    const auto landing = shownLanding();
    bench::Frames frames;
    for (auto _ : state) {
        state.SetIterationTime(frames.time(*landing, [&] { act(*landing); }));
    }
    frames.report(state, budgetSeconds);
}

void BM_ProjectsLandingDocumentChange(benchmark::State& state) {
    timeFrames(state, [](pages::V1ProjectsDashboard&) {
        Q_EMIT bench::crowdedModel().changed(WorkspaceModel::StateAspect);
    });
}

void BM_ProjectsLandingBuiltWhole(benchmark::State& state) {
    timeFrames(state, [](pages::V1ProjectsDashboard& landing) { landing.rebuild(); });
}

BENCHMARK(BM_ProjectsLandingDocumentChange)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectsLandingBuiltWhole)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace projects_dashboard_bench
