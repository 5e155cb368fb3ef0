/*
 * Joins the device list and the mirroring settings in one column and shows their sheets. The two
 * models hold the state; their changed signals tell the pane which aspects moved, and it answers
 * by showing or dismissing a sheet, reporting a message or rebuilding the mirroring card. Each
 * sheet is tracked by the token its host returned, with 0 for none. Confirming or cancelling goes
 * back to a model, whose next signal then takes the sheet down.
 */
#include "QuorvaneApp/pages/remote/RemoteApprovalsSettingsPane.hpp"

#include <QPointer>
#include <QVBoxLayout>

#include "QuorvaneApp/pages/remote/RemoteDevicesCard.hpp"
#include "QuorvaneApp/pages/remote/RemoteMirroringCard.hpp"
#include "QuorvaneApp/workspace/RemoteDevicesModel.hpp"
#include "QuorvaneApp/workspace/RemoteMirroringModel.hpp"
#include "QuorvanePresentation/content/remote/RemoteMirroringContent.hpp"

namespace quorvane::pages {

// host_ is read from inputs_, since the parameter has been moved from by then.
RemoteApprovalsSettingsPane::RemoteApprovalsSettingsPane(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), host_(inputs_.sheets) {
    setObjectName(QStringLiteral("remote-approvals-pane"));
    devices_ = new RemoteDevicesModel(nullptr, false, inputs_.environment, this);
    mirroring_ = new RemoteMirroringModel(std::shared_ptr<RemoteApprovalBroker>(),
                                          inputs_.environment, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    devicesCard_ = new RemoteDevicesCard(*devices_, inputs_.onPair, this);
    column->addWidget(devicesCard_);
    rebuildMirroringCard();

    connect(devices_, &RemoteDevicesModel::changed, this,
            [this](RemoteDevicesModel::Aspects aspects) {
                // Aspects are flags and one signal can carry several, so each is tested on its
                // own.
                if (aspects & RemoteDevicesModel::PendingAspect) {
                    followUnpair();
                }
                if (aspects & RemoteDevicesModel::MessageAspect) {
                    report(devices_->message(), devices_->messageIsError());
                }
                // The card is built for one phone, so it is replaced only when the first phone's
                // id differs from the one it was built with; other device changes leave it alone.
                if (aspects & RemoteDevicesModel::DevicesAspect &&
                    devices_->firstPhoneDeviceID() != mirroringPhone_) {
                    rebuildMirroringCard();
                }
            });
    connect(mirroring_, &RemoteMirroringModel::changed, this,
            [this](RemoteMirroringModel::Aspects aspects) {
                if (aspects & RemoteMirroringModel::ConsentAspect) {
                    followConsent();
                }
                if (aspects & RemoteMirroringModel::MessageAspect) {
                    report(mirroring_->message(), mirroring_->messageIsError());
                }
            });
    // Comes after both connections, so that changes signalled while attaching or loading reach the
    // handlers above. Without a broker only the devices are loaded.
    if (inputs_.broker) {
        devices_->attach(inputs_.broker);
        mirroring_->attach(inputs_.broker);
    } else {
        devices_->load();
    }
}

// The sheets are presented through the host, while the models they work on are children of this
// pane and are destroyed after this body, so the sheets are dismissed first.
RemoteApprovalsSettingsPane::~RemoteApprovalsSettingsPane() {
    if (host_) {
        host_->dismiss(unpairToken_);
        host_->dismiss(consentToken_);
    }
}

void RemoteApprovalsSettingsPane::report(const std::optional<std::string>& message, bool isError) {
    if (inputs_.showMessage) {
        inputs_.showMessage(message, isError);
    }
}

void RemoteApprovalsSettingsPane::rebuildMirroringCard() {
    mirroringPhone_ = devices_->firstPhoneDeviceID();
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (mirroringCard_) {
        // Hidden at once so that it does not show beside its successor, but deleted later, because
        // this can run inside a signal that code of the old card is still waiting on.
        mirroringCard_->hide();
        mirroringCard_->deleteLater();
    }
    mirroringCard_ = new RemoteMirroringCard(*mirroring_, mirroringPhone_, this);
    layout->addWidget(mirroringCard_);
}

void RemoteApprovalsSettingsPane::followUnpair() {
    if (!host_) {
        return;
    }
    const auto& pending = devices_->pendingUnpair();
    if (!pending) {
        if (unpairToken_ != 0) {
            // The exchange zeroes the member before dismiss runs, so a change signalled during the
            // dismissal finds no sheet to dismiss a second time.
            host_->dismiss(std::exchange(unpairToken_, 0));
        }
        return;
    }
    // The sheet is still the host's current one, so a repeated signal must not present a second.
    // If another sheet has taken its place, a new one is presented.
    if (unpairToken_ != 0 && host_->currentToken() == unpairToken_) {
        return;
    }
    // The callbacks are held by the sheet and the host, which may outlast the pane; the guarded
    // pointer turns them into no-ops once it is gone.
    QPointer<RemoteApprovalsSettingsPane> self(this);
    auto cancel = [self] {
        if (self) {
            self->devices_->setPendingUnpair(std::nullopt);
        }
    };
    auto confirm = [self] {
        if (self) {
            self->devices_->confirmUnpair();
        }
    };
    auto* sheet = new RemoteUnpairConfirmation(*pending, confirm, cancel);
    SheetHost::Keys keys;
    // Escape cancels; Return never confirms an unpair.
    keys.onEscape = cancel;
    unpairToken_ = host_->present(sheet, QSize(RemoteUnpairConfirmationContent::width, 0),
                                           keys);
}

void RemoteApprovalsSettingsPane::followConsent() {
    if (!host_) {
        return;
    }
    // Works as followUnpair does, with the model's flag in place of a pending device: a cleared
    // flag dismisses the sheet, a set one presents it unless it is already current.
    if (!mirroring_->isPresentingConsent()) {
        if (consentToken_ != 0) {
            host_->dismiss(std::exchange(consentToken_, 0));
        }
        return;
    }
    if (consentToken_ != 0 && host_->currentToken() == consentToken_) {
        return;
    }
    auto* sheet = new RemoteMirroringConsentSheet(*mirroring_, devices_->firstPhoneDeviceID());
    QPointer<RemoteMirroringConsentSheet> guard(sheet);
    SheetHost::Keys keys;
    // Escape goes through the sheet's own decline, so leaving by keyboard counts as an answer and
    // does not merely close the sheet. The guard covers a sheet already deleted.
    keys.onEscape = [guard] {
        if (guard) {
            guard->decline();
        }
    };
    consentToken_ = host_->present(
        sheet, QSize(RemoteMirroringConsentContent::width, RemoteMirroringConsentContent::height),
        keys);
}

}  // namespace quorvane::pages
