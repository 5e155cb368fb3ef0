#include <QPalette>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/connect/ProviderConnectPanel.hpp"
#include "QuorvaneWindow/pages/services/ProviderConnectedView.hpp"
#include "QuorvaneWindow/pages/services/ProviderDetailView.hpp"
#include "QuorvaneWindow/pages/services/ServicesLandingView.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"

namespace quorvane::gallery {

namespace gallery_services_page {

using testing::FixtureWriter;

QWidget* root() {
    auto* made = new QWidget;
    QPalette palette = made->palette();
    palette.setColor(QPalette::Window, kit::V1::bg);
    palette.setColor(QPalette::Base, kit::V1::surface);
    palette.setColor(QPalette::WindowText, kit::V1::text);
    palette.setColor(QPalette::Text, kit::V1::text);
    palette.setColor(QPalette::Button, kit::V1::surfaceRaised);
    palette.setColor(QPalette::ButtonText, kit::V1::text);
    made->setPalette(palette);
    made->setAutoFillBackground(true);
    return made;
}

// The whole services page on its landing over the workspace fixture; with `panelFor`, the
// connect panel of that provider slides over it as the landing's own call to action opens
// it, the page beneath taking no input; with `query`, the catalogue's search results.
QWidget* landing(std::optional<std::string> panelFor = std::nullopt, std::string query = {}) {
    QWidget* page = root();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    pages::ServicesLandingView::Inputs inputs;
    WorkspaceModel* model = fixtureModel(page);
    inputs.model = model;
    inputs.nav = new ServicesNavigation({}, ServiceCatalog::current(), page);
    if (!query.empty()) {
        inputs.nav->setQuery(std::move(query));
    }
    static QTemporaryDir directory;
    inputs.defaults = new desktop::Defaults(directory.filePath(QStringLiteral("defaults-services")).toStdString(), page);
    inputs.bus = new desktop::NotificationBus(page);
    inputs.shellSize = {1200, 800};
    inputs.routes = DevelopmentRoutes([] { return LaunchEnvironment{}; }, platform::BundleSettings::empty());
    auto* view = new pages::ServicesLandingView(std::move(inputs), page);
    column->addWidget(view);
    if (panelFor) {
        // The window has its size when an owner opens the panel.
        page->resize(1200, 800);
        auto request = ConnectPanelRequest::fresh(*ServiceCatalog::current().provider(*panelFor),
                                                  ConnectPanelPurpose::connect(),
                                                  PanelCaptureState::enableFilled);
        new pages::ConnectPanelOverlay(std::move(request), *model, {}, page, view);
    }
    return page;
}

// A page in the services area's scrolling column.
QWidget* scrolled(QWidget* page, QWidget* content) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(page);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* holder = new QWidget;
    auto* padded = new QVBoxLayout(holder);
    padded->setContentsMargins(20, 20, 20, 20);
    padded->addWidget(content);
    padded->addStretch(1);
    area->setWidget(holder);
    column->addWidget(area);
    return page;
}

// The connected page of the fixture's first connection, on its operations tab.
QWidget* connectedOperations() {
    QWidget* page = root();
    WorkspaceModel* model = fixtureModel(page);
    std::optional<CatalogProvider> provider;
    for (const Connection& connection : model->state().connections) {
        provider = ServiceCatalog::current().provider(connection.provider.rawValue());
        if (provider && provider->implemented) {
            break;
        }
    }
    if (!provider) {
        return page;
    }
    pages::ProviderConnectedView::Inputs inputs;
    inputs.provider = *provider;
    inputs.implemented = *provider->implemented;
    inputs.model = model;
    inputs.bus = new desktop::NotificationBus(page);
    inputs.initialTab = "Operations";
    return scrolled(page, new pages::ProviderConnectedView(std::move(inputs)));
}

// The page of a service that is coming soon.
QWidget* comingSoon() {
    QWidget* page = root();
    pages::ProviderDetailView::Inputs inputs;
    for (const CatalogProvider& provider : ServiceCatalog::current().providers) {
        if (provider.availability == CatalogAvailability::comingSoon && provider.research) {
            inputs.provider = provider;
            break;
        }
    }
    inputs.model = fixtureModel(page, FixtureWriter::Scenario::fresh);
    return scrolled(page, new pages::ProviderDetailView(std::move(inputs)));
}

}  // namespace gallery_services_page

std::vector<GalleryEntry> servicesPageGalleryEntries() {
    using namespace gallery_services_page;
    return {
        {"services-landing", [] { return landing(); }, QSize(1200, 800)},
        {"services-landing-connect-panel", [] { return landing("vercel"); }, QSize(1200, 800)},
        // The catalogue's cards over connections in every state: the fixture's Cloudflare
        // connection failed its verification and reads as failed beside its neighbours.
        {"services-landing-catalogue", [] { return landing(std::nullopt, "Cloud"); },
         QSize(1200, 800)},
        {"services-connected-operations", [] { return connectedOperations(); }, QSize(1100, 900)},
        {"services-coming-soon", [] { return comingSoon(); }, QSize(1100, 900)},
    };
}

}  // namespace quorvane::gallery
