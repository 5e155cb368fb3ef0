#include "QuorvaneApp/window/ServicesPageAssembly.hpp"

#include <QVBoxLayout>

#include "QuorvaneApp/pages/connect/ProviderConnectPanel.hpp"

namespace quorvane::window {

void attachConnectPanel(
    const shell::DetailContext& context, QWidget* page,
    std::function<QWidget*(const CatalogProvider&, std::function<void(const ConnectPanelPurpose&)>)>
        connectedPage) {
    if (!context.nav || !context.model || !page) {
        return;
    }
    // The overlay sits over the page's content, which it disables while open; the holder
    // stays enabled so the panel inside it takes input.
    auto* holder = page->parentWidget();
    pages::ProviderConnectPanel::Services services;
    services.connectedPage = std::move(connectedPage);
    new pages::ConnectPanelHost(*context.nav, *context.model, holder ? holder : page, page,
                                services);
}

shell::DetailPageFactory servicesPageFactory() {
    return [](const shell::DetailContext& context) {
        // The services landing page is not built yet: the slot's bare page stands in for
        // it, under a holder the panel overlays.
        shell::DetailPageView inner = shell::DetailArea::placeholder(DetailPage::services, context);
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("services-page-holder"));
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(inner.widget);
        attachConnectPanel(context, inner.widget);
        shell::DetailPageView built;
        built.widget = holder;
        built.update = inner.update;
        return built;
    };
}

}  // namespace quorvane::window
