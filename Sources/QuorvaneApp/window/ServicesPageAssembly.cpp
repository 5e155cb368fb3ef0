#include "QuorvaneApp/window/ServicesPageAssembly.hpp"

#include <QPointer>
#include <utility>

#include "QuorvaneApp/pages/delivery/DeployedCredentialsViews.hpp"
#include "QuorvaneApp/pages/provisioning/ResourcesModuleView.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/projections/DeliveryLedgerProjections.hpp"

namespace quorvane::window {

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
        inputs.resources = [](WorkspaceModel& model, Provider provider) -> QWidget* {
            pages::ResourcesModuleView::Inputs module;
            module.provider = provider;
            return new pages::ResourcesModuleView(model, std::move(module));
        };
        inputs.deliveries = [](WorkspaceModel& model, const UUID& connectionID) -> QWidget* {
            return new pages::ConnectionDeliverySection(
                DeliveryLedgerProjections::connectionTab(model.state(), connectionID,
                                                         platform::SystemClock::shared().now()),
                false);
        };
        auto* view = new pages::ServicesLandingView(std::move(inputs));
        QPointer<pages::ServicesLandingView> guarded(view);
        shell::DetailPageView built;
        built.widget = view;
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
