#include <QWidget>

#include <vector>

#include "Gallery/Gallery.hpp"
#include "QuorvaneApp/pages/connect/ProviderConnectPanel.hpp"
#include "QuorvaneApp/workspace/WorkspaceModel.hpp"

namespace quorvane::gallery {

namespace gallery_connect_panel {

using testing::FixtureWriter;

// The connect panel over a stand-in services page of the first-run fixture, in a
// development capture state so that it shows what a person sees mid-way.
QWidget* panelOver(std::string_view provider, ConnectPanelPurpose purpose,
                   std::optional<PanelCaptureState> capture, QSize size) {
    auto* host = canvas(0);
    host->resize(size);
    auto* page = new QWidget(host);
    page->setGeometry(QRect(QPoint(0, 0), size));
    auto* heading = caption(QStringLiteral("Services"));
    heading->setParent(page);
    heading->move(24, 24);
    WorkspaceModel* model = fixtureModel(host, FixtureWriter::Scenario::fresh);
    auto request = ConnectPanelRequest::fresh(*ServiceCatalog::current().provider(provider),
                                              purpose, capture);
    new pages::ConnectPanelOverlay(std::move(request), *model, {}, host, page);
    return host;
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
        {"connect-panel-posthog-region",
         [size] {
             return panelOver("posthog", ConnectPanelPurpose::connect(),
                              PanelCaptureState::enableRevealed, size);
         },
         size},
    };
}

}  // namespace quorvane::gallery
