// The sidebar's vault tree as a widget over the crowded workspace (10,000 vault items), in a
// scroll area of the sidebar's size: one rebuild after the visible rows change (a vault
// collapsed or expanded), with the retired rows deleted, as the event loop does it within
// the frame that shows the change; and one page of scrolling. The window's budget is one
// 16 ms frame; `frame_share` is the fraction of it one call takes, so a figure above 1 is
// a dropped frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/shell/SidebarVaultTree.hpp"
#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "Support/FixtureWriter.hpp"

namespace sidebar_vault_tree_widgets_bench {

using namespace quorvane;
using quorvane::testing::FixtureWriter;

constexpr double frameSeconds = 0.016;

QApplication& application() {
    static int argc = 1;
    static char name[] = "quorvane-bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Never destroyed: Qt's own statics may be gone by the time a static one would be.
        new QApplication(argc, argv);
    }
    return *static_cast<QApplication*>(QApplication::instance());
}

// One window's state over the crowded document in a temporary directory.
struct CrowdedWindow {
    std::filesystem::path directory;
    std::shared_ptr<MetadataStore> store;
    desktop::Background background{1};
    std::unique_ptr<desktop::Defaults> defaults;
    std::unique_ptr<WorkspaceModel> model;
    ServicesNavigation nav;
    desktop::NotificationBus bus;
    std::unique_ptr<shell::WindowState> state;
    std::unique_ptr<QScrollArea> area;
    shell::SidebarVaultTree* tree = nullptr;

    CrowdedWindow() {
        application();
        const Date now = platform::parseISO8601("2026-12-01T12:00:00Z").value();
        char pattern[] = "/tmp/quorvane-sidebar-tree-bench-XXXXXX";
        directory = mkdtemp(pattern);
        FixtureWriter::write(FixtureWriter::Scenario::crowded, directory / "metadata", now);
        store = std::make_shared<MetadataStore>(directory / "metadata");
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool done = false;
        model->refresh([&] { done = true; });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        const DevelopmentRoutes routes([] { return LaunchEnvironment{}; },
                                       platform::BundleSettings::fromJSON(
                                           {{"QuorvaneBuildChannel", "development-signed"}}));
        state = std::make_unique<shell::WindowState>(*defaults, *model, nav, bus, routes);
        shell::SidebarVaultTree::Inputs inputs;
        inputs.window = state.get();
        inputs.model = model.get();
        inputs.bus = &bus;
        inputs.defaults = defaults.get();
        inputs.reviewFixture = [] { return std::optional<SidebarReviewFixture>(); };
        area = std::make_unique<QScrollArea>();
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tree = new shell::SidebarVaultTree(std::move(inputs));
        area->setWidget(tree);
        area->resize(260, 700);
        area->show();
        settle();
    }

    ~CrowdedWindow() {
        area.reset();
        state.reset();
        model.reset();
        background.waitForIdle();
        std::filesystem::remove_all(directory);
    }

    // Deletes what the rebuild retired, as the next turn of the event loop does.
    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

CrowdedWindow& crowded() {
    static CrowdedWindow window;
    return window;
}

void BM_SidebarVaultTreeRebuild(benchmark::State& state) {
    CrowdedWindow& window = crowded();
    const UUID vault = window.model->state().vaults.back().id;
    bool collapsed = false;
    double seconds = 0;
    for (auto _ : state) {
        collapsed = !collapsed;
        window.model->setCollapsedVaults(collapsed ? std::set<UUID>{vault} : std::set<UUID>{});
        const auto started = std::chrono::steady_clock::now();
        window.tree->rebuildNow();
        CrowdedWindow::settle();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["visible"] = static_cast<double>(window.tree->visibleEntries().size());
    state.counters["built"] = static_cast<double>(window.tree->rows().size());
    const auto calls = std::max<benchmark::IterationCount>(state.iterations(), 1);
    state.counters["frame_share"] = seconds / static_cast<double>(calls) / frameSeconds;
}

void BM_SidebarVaultTreeScroll(benchmark::State& state) {
    CrowdedWindow& window = crowded();
    window.model->setCollapsedVaults({});
    window.tree->rebuildNow();
    CrowdedWindow::settle();
    QScrollBar* bar = window.area->verticalScrollBar();
    double seconds = 0;
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep() > bar->maximum()
                             ? 0
                             : bar->value() + bar->pageStep();
        const auto started = std::chrono::steady_clock::now();
        bar->setValue(next);
        CrowdedWindow::settle();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["visible"] = static_cast<double>(window.tree->visibleEntries().size());
    state.counters["built"] = static_cast<double>(window.tree->rows().size());
    const auto calls = std::max<benchmark::IterationCount>(state.iterations(), 1);
    state.counters["frame_share"] = seconds / static_cast<double>(calls) / frameSeconds;
}

BENCHMARK(BM_SidebarVaultTreeRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarVaultTreeScroll)->Unit(benchmark::kMillisecond);

}  // namespace sidebar_vault_tree_widgets_bench
