#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/workspace/RemoteApprovalEnvironment.hpp"
#include "QuorvanePresentation/development/DevelopmentFixtures.hpp"

namespace quorvane {
class RemoteApprovalBroker;
class RemoteDevicesModel;
class RemoteMirroringModel;
}  // namespace quorvane

// The phone-approval part of the settings Devices page: the paired phones card and the
// "Approve on my phone" card over their two models (the settings window's, or the pane's
// own), their sheets (the unpair confirmation, the consent statement) over the settings
// window, and the development route's state raised over them.
namespace quorvane::pages {

class RemoteDevicesCard;
class RemoteMirroringCard;

class RemoteApprovalsSettingsPane : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        // Over the settings window; without one no sheet is shown.
        SheetHost* sheets = nullptr;
        // Whether the build names an account service, through which phones pair and
        // receive what they approve.
        bool accountService = false;
        // The note at the page's bottom edge (none clears it), a warning when flagged.
        std::function<void(std::optional<std::string> message, bool isError)> showMessage;
        // The process's broker when it serves remote approvals; without one the phones card
        // says the pairing records cannot be read here and the switch stays as it is.
        std::shared_ptr<RemoteApprovalBroker> broker;
        // Looks for that broker when `broker` is absent: answers on the GUI thread with it,
        // or with none. Asked each time a pane is made while the devices model holds none.
        std::function<void(std::function<void(std::shared_ptr<RemoteApprovalBroker>)> found)>
            findBroker;
        RemoteApprovalEnvironment environment;
        // The models of the settings window, which outlive each showing of the page;
        // absent, the pane makes its own.
        std::shared_ptr<RemoteDevicesModel> devices;
        std::shared_ptr<RemoteMirroringModel> mirroring;
        // The launch's development fixture route; never one in a production build.
        std::optional<RemoteFixtureRoute> route;
        // Asks the main window for the pairing ceremony, which only the development routes
        // that show it have.
        std::function<void()> startCeremony;
    };

    explicit RemoteApprovalsSettingsPane(Inputs inputs, QWidget* parent = nullptr);
    ~RemoteApprovalsSettingsPane() override;

    RemoteDevicesModel& devices() const { return *devices_; }
    RemoteMirroringModel& mirroring() const { return *mirroring_; }
    RemoteDevicesCard* devicesCard() const { return devicesCard_; }
    // None where phone approvals are not offered.
    RemoteMirroringCard* mirroringCard() const { return mirroringCard_; }
    // Whether the page offers to send approvals to a phone: only where one can be paired,
    // through the build's account service or the development route standing in for it.
    bool offersPhoneApprovals() const;

    // The card's "Pair a phone": the development ceremony when the route shows one, else
    // the note saying why no pairing can start in this build.
    void startPairing();

  private:
    // Whether the launch's development route shows the pairing ceremony, the one pairing
    // this computer can start.
    bool showsCeremony() const;
    void attachBroker();
    void applyDevelopmentRoute();
    void followUnpair();
    void followConsent();
    void rebuildMirroringCard();
    void report();

    Inputs inputs_;
    // The settings window may take its host down before this pane.
    QPointer<SheetHost> host_;
    std::shared_ptr<RemoteDevicesModel> devices_;
    std::shared_ptr<RemoteMirroringModel> mirroring_;
    RemoteDevicesCard* devicesCard_ = nullptr;
    RemoteMirroringCard* mirroringCard_ = nullptr;
    SheetHost::Token unpairToken_ = 0;
    SheetHost::Token consentToken_ = 0;
    std::optional<std::string> mirroringPhone_;
};

}  // namespace quorvane::pages
