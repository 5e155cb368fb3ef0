#include <QCoreApplication>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/pages/provisioning/ProvisioningViews.hpp"
#include "QuorvaneWindow/pages/provisioning/ResourcesModuleView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/EventWait.hpp"

namespace quorvane::gallery {

namespace gallery_resources {

Date now() {
    return platform::SystemClock::shared().now();
}

// The attention fixture (its Cloudflare inventory stale) with a GitHub connection that lists
// repositories for three environments, four repositories cached, one of them stale, and a
// refresh twenty seconds ago whose second read failed.
WorkspaceModel* inventoryModel(QObject* owner) {
    static QTemporaryDir directory;
    static std::optional<std::string> path;
    if (!path) {
        path = directory.filePath(QStringLiteral("resources-metadata")).toStdString();
        testing::FixtureWriter::write(testing::FixtureWriter::Scenario::attention, *path, now());
        MetadataStore store(*path);
        store.update([](QuorvaneMetadata& document) {
            const Connection github = document.connections[0];
            // Website / Production is confined to one repository.
            ProviderResourceScope website;
            website.kind = ProviderResourceScopeKind::githubRepository;
            website.repository = "octo/website";
            website.label = "octo/website";
            document.bindings[0].resourceScope = website;
            for (std::size_t e : {std::size_t{1}, std::size_t{3}}) {
                Binding binding;
                binding.id = UUID::random();
                binding.environmentID = document.environments[e].id;
                binding.projectID = document.environments[e].projectID;
                binding.connectionID = github.id;
                binding.allowedOperations = {Operation::githubListRepositories};
                document.bindings.push_back(binding);
            }
            struct Row {
                const char* name;
                const char* visibility;
                const char* branch;
                int staleMinutes;
            };
            for (const Row& row : {Row{"octo/website", "public", "main", 120},
                                   Row{"octo/mobile-api", "private", "develop", 120},
                                   Row{"octo/data-pipeline", "private", "main", -5},
                                   Row{"octo/design-system", "internal", "trunk", 120}}) {
                if (auto record = ResourceRecord::make(
                        github.id, Provider::github, ResourceKind::repository,
                        std::string(row.name), row.name, std::nullopt, std::nullopt,
                        {{"visibility", row.visibility}, {"default_branch", row.branch}},
                        now() - std::chrono::minutes(30),
                        now() + std::chrono::minutes(row.staleMinutes))) {
                    document.resources.push_back(*record);
                }
            }
            InventoryRefreshRecord refresh;
            refresh.id = UUID::random();
            refresh.connectionID = github.id;
            refresh.startedAt = now() - std::chrono::seconds(20);
            refresh.finishedAt = now() - std::chrono::seconds(17);
            refresh.operations = {InventoryOperationOutcome(
                rawValue(Operation(Operation::githubListRepositories)), document.bindings[0].id, 0,
                std::nullopt, std::string("the provider rate limited this request"),
                std::nullopt)};
            document.inventoryRefreshes.push_back(refresh);
            ResourceInventory::normalize(document);
        });
    }
    auto* model = new WorkspaceModel(std::make_shared<MetadataStore>(*path), false, {}, owner);
    bool loaded = false;
    model->refresh([&loaded] { loaded = true; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!loaded && std::chrono::steady_clock::now() < deadline) {
        quorvane::testing::serveEventsOnce();
    }
    return model;
}

DevelopmentRoutes routes(LaunchEnvironment environment) {
    return DevelopmentRoutes([environment] { return environment; },
                             platform::BundleSettings::fromJSON(
                                 {{"QuorvaneBuildChannel", "development-signed"}}));
}

pages::ResourceActions idle() {
    pages::ResourceActions actions;
    actions.refresh = [](const UUID&, bool) {};
    actions.bind = [](const UUID&, const UUID&, std::function<void(bool)>) {};
    return actions;
}

QWidget* module(bool compact, bool all) {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(
        all ? QStringLiteral("Every connected provider: GitHub refreshed 20 s ago with a failed "
                             "read, Cloudflare stale")
            : QStringLiteral("Compact, GitHub only")));
    WorkspaceModel* model = inventoryModel(page);
    pages::ResourcesModuleView::Inputs inputs;
    inputs.provider = Provider::github;
    inputs.compact = compact;
    inputs.actions = idle();
    LaunchEnvironment environment;
    if (all) {
        environment["QUORVANE_OPEN_RESOURCES"] = "all";
    }
    inputs.routes = routes(environment);
    // As the connected provider page hosts it: in a panel, in the page's scroll area.
    auto* panel = new kit::Panel(16);
    panel->contentLayout()->addWidget(new pages::ResourcesModuleView(*model, std::move(inputs)));
    auto* scrolled = new QWidget;
    auto* column = new QVBoxLayout(scrolled);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(panel);
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    kit::darkScrollBar(scroll->verticalScrollBar());
    scroll->viewport()->setAutoFillBackground(false);
    scrolled->setAutoFillBackground(false);
    scroll->setWidget(scrolled);
    page->layout()->addWidget(scroll);
    return page;
}

QWidget* wide() { return module(false, true); }
QWidget* compact() { return module(true, false); }

QWidget* bindSheet() {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(QStringLiteral("The bind sheet over the module")));
    WorkspaceModel* model = inventoryModel(page);
    pages::ResourcesModuleView::Inputs inputs;
    inputs.provider = Provider::github;
    inputs.actions = idle();
    auto* host = new SheetHost(page);
    host->setParent(page);
    inputs.host = host;
    LaunchEnvironment environment;
    environment["QUORVANE_OPEN_BIND"] = "octo/website";
    inputs.routes = routes(environment);
    page->layout()->addWidget(new pages::ResourcesModuleView(*model, std::move(inputs)));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

QWidget* environmentSection() {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(QStringLiteral(
        "An environment card's resources: the repository its binding is confined to, then a "
        "live, a failed and a revoked created token")));
    WorkspaceModel* model = inventoryModel(page);
    EnvironmentResourcesProjection projection(model->state(), model->state().environments[0].id,
                                              now());
    ProvisionedResourceRow live;
    live.id = UUID::random();
    live.label = "Website Production Deploy Workers scripts";
    live.providerResourceID = "4f1e0c4b9a8d";
    live.templateDisplayName = "Workers Scripts Edit for one account";
    live.templateEffect = ProvisioningCapability(ProvisioningCapability::cloudflareWorkersDeploy)
                              .policyTemplate()
                              .effect;
    live.createdAt = now() - std::chrono::hours(26);
    ProvisionedResourceRow failed = live;
    failed.id = UUID::random();
    failed.label = "Website Production Edit DNS records";
    failed.templateEffect.reset();
    failed.revocationFailedAt = now() - std::chrono::hours(2);
    ProvisionedResourceRow revoked = live;
    revoked.id = UUID::random();
    revoked.label = "Old deploy token";
    revoked.revokedAt = now() - std::chrono::hours(50);
    revoked.valueSweptAt = now() - std::chrono::hours(50);
    projection.provisioned = {live, failed, revoked};
    auto* card = new kit::Panel(16);
    card->contentLayout()->addWidget(
        new pages::EnvironmentResourcesSection(projection, false, [](const ProvisionedResourceRow&) {}));
    page->layout()->addWidget(card);
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

QWidget* provisionSheet() {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(QStringLiteral("The page below the sheet")));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    WorkspaceModel* model = fixtureModel(page);
    auto* host = new SheetHost(page);
    host->setParent(page);
    host->present(new pages::ProvisionRequestSheet(*model, model->state().projects[0].id, [] {}),
                  QSize(pages::ProvisionRequestSheet::width, pages::ProvisionRequestSheet::height));
    return page;
}

}  // namespace gallery_resources

std::vector<GalleryEntry> resourcesGalleryEntries() {
    using namespace gallery_resources;
    return {
        {"resources-module", wide, QSize(960, 1100)},
        {"resources-module-compact", compact, QSize(600, 900)},
        {"resources-bind-sheet", bindSheet, QSize(960, 800)},
        {"resources-environment-section", environmentSection, QSize(720, 600)},
        {"provisioning-provision-sheet", provisionSheet, QSize(900, 760)},
    };
}

}  // namespace quorvane::gallery
