#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneApp/kit/SheetHost.hpp"
#include "QuorvaneApp/workspace/RemoteApprovalEnvironment.hpp"

namespace quorvane {
class RemoteApprovalBroker;
class RemoteDevicesModel;
class RemoteMirroringModel;
}  // namespace quorvane

// The phone-approval part of the settings Devices page: the paired phones card and the
// "Approve on my phone" card, the models behind them for as long as the page lives, and
// their sheets (the unpair confirmation, the consent statement) over the settings window.
namespace quorvane::pages {

class RemoteDevicesCard;
class RemoteMirroringCard;

class RemoteApprovalsSettingsPane : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        // Over the settings window; without one no sheet is shown.
        SheetHost* sheets = nullptr;
        // The note at the page's bottom edge (none clears it), a warning when flagged.
        std::function<void(std::optional<std::string> message, bool isError)> showMessage;
        // The process's broker when it serves remote approvals; without one the phones card
        // says the pairing records cannot be read here and the switch stays as it is.
        std::shared_ptr<RemoteApprovalBroker> broker;
        RemoteApprovalEnvironment environment;
        // Starts a pairing; absent: the card offers none.
        std::function<void()> onPair;
    };

    explicit RemoteApprovalsSettingsPane(Inputs inputs, QWidget* parent = nullptr);
    ~RemoteApprovalsSettingsPane() override;

    RemoteDevicesModel& devices() const { return *devices_; }
    RemoteMirroringModel& mirroring() const { return *mirroring_; }
    RemoteDevicesCard* devicesCard() const { return devicesCard_; }
    RemoteMirroringCard* mirroringCard() const { return mirroringCard_; }

  private:
    void followUnpair();
    void followConsent();
    void rebuildMirroringCard();
    void report(const std::optional<std::string>& message, bool isError);

    Inputs inputs_;
    // The settings window may take its host down before this pane.
    QPointer<SheetHost> host_;
    RemoteDevicesModel* devices_ = nullptr;
    RemoteMirroringModel* mirroring_ = nullptr;
    RemoteDevicesCard* devicesCard_ = nullptr;
    RemoteMirroringCard* mirroringCard_ = nullptr;
    SheetHost::Token unpairToken_ = 0;
    SheetHost::Token consentToken_ = 0;
    std::optional<std::string> mirroringPhone_;
};

}  // namespace quorvane::pages
