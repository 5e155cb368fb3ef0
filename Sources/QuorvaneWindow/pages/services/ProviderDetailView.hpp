#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/pages/services/ProviderConnectedView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/services/ProviderDetailContent.hpp"

class QVBoxLayout;

namespace quorvane::pages {

// The account page of the service the program's bundle names, where service requests are
// recorded; absent in a build that names none.
std::optional<std::string> programAccountPage();

// The page of one catalog service inside the services area: before connecting, the hero
// and four tabs; once the owner holds a connection, the connected page; for a service
// nothing can connect, the notice, the request button and three tabs. The form follows
// the model: the first connection turns it into the connected page and removing the last
// turns it back.
class ProviderDetailView : public QWidget {
  public:
    using Tab = ProviderDetailContent::Tab;
    using Form = ProviderDetailContent::Form;

    struct Inputs {
        CatalogProvider provider;
        // The connection the connected page shows first; the provider's first when none.
        std::optional<UUID> connection;
        WorkspaceModel* model = nullptr;
        std::function<void(const ConnectPanelPurpose&)> onConnect;
        desktop::NotificationBus* bus = nullptr;
        desktop::UrlOpener* opener = nullptr;
        // Where the request button sends the owner; without a page there is no button.
        std::optional<std::string> accountPage = programAccountPage();
        // The development route's tab (trimmed), read by this page and the connected one.
        std::optional<std::string> tabRoute;
        std::function<QWidget*(WorkspaceModel&, Provider)> resources;
        std::function<QWidget*(WorkspaceModel&, const UUID&)> deliveries;
        // The connected page's clock; the system clock when absent.
        std::function<Date()> now;
    };

    explicit ProviderDetailView(Inputs inputs, QWidget* parent = nullptr);

    Form form() const { return form_; }
    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    // Shows the connection with `id`, now or once the page is the connected one.
    void showConnection(const UUID& id);
    ProviderConnectedView* connectedView() const { return connected_; }
    void rebuild();

  private:
    QWidget* connectable();
    QWidget* unsupported();
    QWidget* tabBar(Form form);
    QWidget* tabContent(Form form);
    void openAccount();

    Inputs inputs_;
    Tab tab_;
    Form form_ = Form::connectable;
    QVBoxLayout* column_ = nullptr;
    QWidget* shown_ = nullptr;
    ProviderConnectedView* connected_ = nullptr;
};

}  // namespace quorvane::pages
