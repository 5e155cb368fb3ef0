/*
 * Writes a scenario's metadata document on its first request and hands out models over it. A call
 * makes a new WorkspaceModel with a MetadataStore of its own, then serves events until the refresh
 * reports back or ten seconds have passed.
 */
#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/EventWait.hpp"

namespace quorvane::gallery {

WorkspaceModel* fixtureModel(QObject* owner, testing::FixtureWriter::Scenario scenario) {
    static QTemporaryDir directory;
    // Later calls with the same scenario find its path here and skip the write, so their models
    // read the document as it stands by then, dated by the clock at the first call.
    static std::map<testing::FixtureWriter::Scenario, std::string> written;
    auto found = written.find(scenario);
    if (found == written.end()) {
        const std::string path =
            directory.filePath(QStringLiteral("metadata-%1").arg(static_cast<int>(scenario)))
                .toStdString();
        testing::FixtureWriter::write(scenario, path, platform::SystemClock::shared().now());
        found = written.emplace(scenario, path).first;
    }
    auto* model =
        new WorkspaceModel(std::make_shared<MetadataStore>(found->second), false, {}, owner);
    bool loaded = false;
    model->refresh([&loaded] { loaded = true; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!loaded && std::chrono::steady_clock::now() < deadline) {
        quorvane::testing::serveEventsOnce();
    }
    return model;
}

}  // namespace quorvane::gallery
