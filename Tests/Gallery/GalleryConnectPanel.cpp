#include <QLabel>
#include <QWidget>

#include <functional>
#include <vector>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/pages/connect/ProviderConnectPanel.hpp"
#include "QuorvaneWindow/pages/services/ProviderConnectedView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::gallery {

namespace gallery_connect_panel {

using testing::FixtureWriter;

// The connect panel over a stand-in services page of the first-run fixture, in a
// development capture state so that it shows what a person sees mid-way.
QWidget* panelOver(std::string_view provider, ConnectPanelPurpose purpose,
                   std::optional<PanelCaptureState> capture, QSize size,
                   FixtureWriter::Scenario scenario = FixtureWriter::Scenario::fresh,
                   const std::function<void(pages::ProviderConnectPanel&)>& then = {}) {
    auto* host = canvas(0);
    host->resize(size);
    auto* page = new QWidget(host);
    page->setGeometry(QRect(QPoint(0, 0), size));
    auto* heading = caption(QStringLiteral("Services"));
    heading->setParent(page);
    heading->move(24, 24);
    WorkspaceModel* model = fixtureModel(host, scenario);
    auto request = ConnectPanelRequest::fresh(*ServiceCatalog::current().provider(provider),
                                              purpose, capture);
    // The overview of a connected provider shows the connected page, as in the window.
    pages::ProviderConnectPanel::Services services;
    services.connectedPage = [model](const CatalogProvider& shown,
                                     std::function<void(const ConnectPanelPurpose&)> onConnect) -> QWidget* {
        pages::ProviderConnectedView::Inputs inputs;
        inputs.provider = shown;
        inputs.implemented = *shown.implemented;
        inputs.model = model;
        inputs.onConnect = std::move(onConnect);
        return new pages::ProviderConnectedView(std::move(inputs));
    };
    auto* overlay = new pages::ConnectPanelOverlay(std::move(request), *model, {}, host, page,
                                                   services);
    if (then) {
        then(*overlay->panel());
    }
    return host;
}

// The overview with its details open on `tab`.
std::function<void(pages::ProviderConnectPanel&)> details(ConnectPanelOverviewTab tab) {
    return [tab](pages::ProviderConnectPanel& panel) {
        panel.controller().setOverviewDetails(true);
        panel.controller().setOverviewTab(tab);
    };
}

}  // namespace gallery_connect_panel

std::vector<GalleryEntry> connectPanelGalleryEntries() {
    using gallery_connect_panel::panelOver;
    const QSize size(1000, 760);
    return {
        {"connect-panel-github-filled",
         [size] {
             return panelOver("github", ConnectPanelPurpose::connect(),
                              PanelCaptureState::enableDetails, size);
         },
         size},
        {"connect-panel-twilio-error",
         [size] {
             return panelOver("twilio", ConnectPanelPurpose::connect(), PanelCaptureState::error,
                              size);
         },
         size},
        {"connect-panel-github-overview",
         [size] {
             return panelOver("github", ConnectPanelPurpose::overview(), std::nullopt, size,
                              testing::FixtureWriter::Scenario::fresh,
                              gallery_connect_panel::details(ConnectPanelOverviewTab::overview));
         },
         size},
        {"connect-panel-github-overview-capabilities",
         [size] {
             return panelOver("github", ConnectPanelPurpose::overview(), std::nullopt, size,
                              testing::FixtureWriter::Scenario::fresh,
                              gallery_connect_panel::details(ConnectPanelOverviewTab::capabilities));
         },
         size},
        {"connect-panel-github-overview-setup",
         [size] {
             return panelOver("github", ConnectPanelPurpose::overview(), std::nullopt, size,
                              testing::FixtureWriter::Scenario::fresh,
                              gallery_connect_panel::details(ConnectPanelOverviewTab::setup));
         },
         size},
        {"connect-panel-overview-connected",
         [size] {
             return panelOver("github", ConnectPanelPurpose::overview(), std::nullopt, size,
                              testing::FixtureWriter::Scenario::workspace);
         },
         size},
        {"connect-panel-posthog-region",
         [size] {
             return panelOver("posthog", ConnectPanelPurpose::connect(),
                              PanelCaptureState::enableRevealed, size);
         },
         size},
    };
}

}  // namespace quorvane::gallery
