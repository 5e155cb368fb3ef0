#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/FocusKeeping.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/services/ConnectedProviderContent.hpp"
#include "QuorvanePresentation/navigation/ServicesDestinations.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quorvane::pages {

// The page of a provider the owner has connected: the summary card of one connection, the
// picker of the provider's connections, and six tabs (documentation, operations, projects,
// resources, activity, connection). It reads the model afresh on every change and changes
// nothing itself: its actions go through the model, the connect panel's callback and the
// window's bus.
class ProviderConnectedView : public QWidget {
  public:
    using Tab = ConnectedProviderContent::Tab;

    struct Inputs {
        CatalogProvider provider;
        Provider implemented;
        WorkspaceModel* model = nullptr;
        // The connection shown until the picker chooses another (the first when none).
        std::optional<UUID> initialConnection;
        // Opens the connect panel with a purpose.
        std::function<void(const ConnectPanelPurpose&)> onConnect;
        // Where the settings are asked for; the process's bus when null.
        desktop::NotificationBus* bus = nullptr;
        // The shared opener when null.
        desktop::UrlOpener* opener = nullptr;
        // The development route's tab, trimmed.
        std::optional<std::string> initialTab;
        // The resources module over the provider and the deployed credentials of a
        // connection, drawn by their own pages; nothing is shown without them.
        std::function<QWidget*(WorkspaceModel&, Provider)> resources;
        std::function<QWidget*(WorkspaceModel&, const UUID& connectionID)> deliveries;
        // The system clock when absent.
        std::function<Date()> now;
    };

    explicit ProviderConnectedView(Inputs inputs, QWidget* parent = nullptr);

    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    void selectConnection(const std::optional<UUID>& id);
    void setPolicyBinding(const std::optional<UUID>& id);
    const std::string& disconnectConfirmation() const { return disconnectConfirmation_; }
    // The connection shown now.
    std::optional<Connection> connection() const;
    // Draws everything again from the model.
    void rebuild();
    // Reads the times it writes relative to now again, in place: a text whose words are
    // the same is left alone, so a page left open stays true without being drawn again.
    void retellTimes();

  private:
    QWidget* summaryCard(const Connection& connection);
    // The picker of the provider's connections, made once and kept across redraws.
    QComboBox* connectionPicker();
    // The picker lists `connections` and shows `shown`; hidden with fewer than two.
    void showInPicker(const std::vector<Connection>& connections,
                      const std::optional<Connection>& shown);
    QWidget* tabBar();
    QWidget* content(const Connection& connection);
    QWidget* documentation(const Connection& connection);
    QWidget* operations(const Connection& connection);
    QWidget* agentSources(const Binding& binding, const Connection& connection);
    QWidget* projects(const Connection& connection);
    QWidget* activity(const Connection& connection);
    QWidget* manage(const Connection& connection);
    QWidget* disconnectPanel(const Connection& connection, const std::vector<Binding>& bindings);
    void postSettings(SettingsSection section);

    Inputs inputs_;
    Tab tab_;
    std::optional<UUID> selectedConnectionID_;
    std::optional<UUID> policyBindingID_;
    std::optional<UUID> agentSourceToAllow_;
    std::optional<UUID> sourcesBindingID_;
    std::string disconnectConfirmation_;
    QVBoxLayout* column_ = nullptr;
    // The summary card above the picker, and the tab bar and tab below it.
    QWidget* card_ = nullptr;
    QComboBox* picker_ = nullptr;
    QWidget* rest_ = nullptr;
    // Verify again, pressed, is disabled in the card drawn next: the keyboard waits on the
    // page and comes back to it when it can be pressed again.
    kit::KeptFocus keptFocus_{this};
    // The summary card's "verified 1 minute ago" line, and the connection it tells of.
    QPointer<QLabel> connectedLine_;
    std::optional<UUID> linedConnectionID_;
    // What the Verify buttons say under them while the shown connection's verification
    // waits behind another process (WorkspaceModel::requestWaits); empty otherwise.
    std::string shownWaits_;
};

}  // namespace quorvane::pages
