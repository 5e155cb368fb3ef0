/*
 * Builds the services page for the window's detail area and puts the connect panel over it.
 * servicesPageFactory makes the landing view together with callbacks for its resource and delivery
 * sections, and reuses those callbacks for the connected page the panel shows. When the caller
 * supplies no panel factory, the view is placed in a holder widget and attachConnectPanel lays the
 * panel host over it. Later context changes reach the view through the returned update function.
 */
#include "QuorvaneWindow/window/ServicesPageAssembly.hpp"

#include <QObject>
#include <QPointer>
#include <QVBoxLayout>
#include <utility>

#include "QuorvaneWindow/pages/connect/ProviderConnectPanel.hpp"
#include "QuorvaneWindow/pages/delivery/DeployedCredentialsViews.hpp"
#include "QuorvaneWindow/pages/provisioning/ResourcesModuleView.hpp"
#include "QuorvaneWindow/pages/services/ProviderConnectedView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/projections/DeliveryLedgerProjections.hpp"

namespace quorvane::window {

// Call this once the page sits in its holder, because the parent is read here; a page without a
// parent serves as its own holder. Without navigation, a model or a page nothing is attached.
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

shell::DetailPageFactory servicesPageFactory(desktop::Defaults* defaults, pages::ConnectPanelFactory panel) {
    return [defaults, panel](const shell::DetailContext& context) {
        pages::ServicesLandingView::Inputs inputs;
        inputs.model = context.model;
        inputs.nav = context.nav;
        inputs.defaults = defaults;
        inputs.bus = context.bus;
        inputs.shellSize = context.shellSize;
        inputs.onOpenAccount = context.openAccount;
        inputs.navigationToggle = context.navigationToggle;
        inputs.connectPanel = panel;
        const auto resources = [](WorkspaceModel& model, Provider provider) -> QWidget* {
            pages::ResourcesModuleView::Inputs module;
            module.provider = provider;
            return new pages::ResourcesModuleView(model, std::move(module));
        };
        const auto deliveries = [](WorkspaceModel& model, const UUID& connectionID) -> QWidget* {
            // The section starts from the ledger as it stands now, and each timeWordsDue signal
            // rebuilds the same projection with a fresh clock reading, so its wording of times
            // keeps up without a new widget.
            auto* section = new pages::ConnectionDeliverySection(
                DeliveryLedgerProjections::connectionTab(model.state(), connectionID,
                                                         platform::SystemClock::shared().now()),
                false);
            // The model outlives every page it serves.
            QObject::connect(&model, &WorkspaceModel::timeWordsDue, section,
                             [section, &model, connectionID] {
                                 // `section` is the connection's context object, so Qt drops the
                                 // connection when the section is destroyed and this raw pointer
                                 // is not used after that.
                                 section->retellTimes(DeliveryLedgerProjections::connectionTab(
                                     model.state(), connectionID,
                                     platform::SystemClock::shared().now()));
                             });
            return section;
        };
        inputs.resources = resources;
        inputs.deliveries = deliveries;
        // The panel's overview shows the same connected page as the provider's own page.
        WorkspaceModel* model = context.model;
        desktop::NotificationBus* bus = context.bus;
        // Everything is captured by value because the panel calls this long after the factory call
        // has returned.
        const auto connectedPage =
            [model, bus, resources, deliveries](
                const CatalogProvider& provider,
                std::function<void(const ConnectPanelPurpose&)> onConnect) -> QWidget* {
            // `implemented` is optional and is dereferenced below, so a provider without it gets
            // no page.
            if (!provider.implemented || model == nullptr) {
                return nullptr;
            }
            pages::ProviderConnectedView::Inputs given;
            given.provider = provider;
            given.implemented = *provider.implemented;
            given.model = model;
            given.onConnect = std::move(onConnect);
            given.bus = bus;
            given.resources = resources;
            given.deliveries = deliveries;
            return new pages::ProviderConnectedView(std::move(given));
        };
        auto* view = new pages::ServicesLandingView(std::move(inputs));
        QPointer<pages::ServicesLandingView> guarded(view);
        shell::DetailPageView built;
        built.widget = view;
        // addWidget makes the holder the view's parent, so it has to run before attachConnectPanel
        // looks that parent up. With a panel factory given, the view itself is the page and no
        // overlay is added.
        if (!panel) {
            auto* holder = new QWidget;
            holder->setObjectName(QStringLiteral("services-page-holder"));
            auto* layout = new QVBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(view);
            attachConnectPanel(context, view, connectedPage);
            built.widget = holder;
        }
        // The update goes to the view even when the holder is the page's widget, and does nothing
        // once the view is destroyed. It passes on the shell size and navigation toggle; the other
        // inputs stay as they were built.
        built.update = [guarded](const shell::DetailContext& later) {
            if (guarded) {
                guarded->setShellSize(later.shellSize);
                guarded->setNavigationToggle(later.navigationToggle);
            }
        };
        return built;
    };
}

}  // namespace quorvane::window
