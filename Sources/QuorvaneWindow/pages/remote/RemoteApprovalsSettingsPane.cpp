/*
 * Joins the devices and mirroring models to two cards, two modal sheets and one note line. Control
 * runs in a loop: cards and sheets only change a model, the model signals which aspects changed,
 * and the pane answers by presenting or dismissing a sheet, rebuilding a card or reporting a
 * message. The constructor connects those handlers first, then replays the state the models
 * already hold, and only then attaches a broker and applies the development route. A nonzero token
 * stands for a sheet this pane has presented.
 */
#include "QuorvaneWindow/pages/remote/RemoteApprovalsSettingsPane.hpp"

#include <QPointer>
#include <QVBoxLayout>

#include "QuorvaneWindow/pages/remote/RemoteDevicesCard.hpp"
#include "QuorvaneWindow/pages/remote/RemoteMirroringCard.hpp"
#include "QuorvaneWindow/workspace/RemoteDevicesModel.hpp"
#include "QuorvaneWindow/workspace/RemoteMirroringModel.hpp"
#include "QuorvanePresentation/content/remote/RemoteMirroringContent.hpp"
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"

namespace quorvane::pages {

// host_ is read from inputs_ rather than from the moved-from parameter, which relies on inputs_
// being declared before host_.
RemoteApprovalsSettingsPane::RemoteApprovalsSettingsPane(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), host_(inputs_.sheets) {
    setObjectName(QStringLiteral("remote-approvals-pane"));
    // From here on devices_ and mirroring_ are never null, so the rest of the pane uses them
    // unchecked.
    devices_ = inputs_.devices ? inputs_.devices
                               : std::make_shared<RemoteDevicesModel>(nullptr, false,
                                                                      inputs_.environment);
    mirroring_ = inputs_.mirroring ? inputs_.mirroring
                                   : std::make_shared<RemoteMirroringModel>(
                                         std::shared_ptr<RemoteApprovalBroker>(),
                                         inputs_.environment);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    QPointer<RemoteApprovalsSettingsPane> self(this);
    // A pairing needs a pairing session on an account, which no account service of this
    // computer offers: "Pair a phone" is offered only where a development route stands in
    // for it with its ceremony, never as a button that can only say no.
    std::function<void()> pair;
    if (showsCeremony()) {
        pair = [self] {
            if (self) {
                self->startPairing();
            }
        };
    }
    devicesCard_ = new RemoteDevicesCard(*devices_, std::move(pair), this, offersPhoneApprovals());
    column->addWidget(devicesCard_);
    // Called after the devices card is in the column, because the mirroring card is appended at
    // the end and belongs below it.
    rebuildMirroringCard();

    connect(devices_.get(), &RemoteDevicesModel::changed, this,
            [this](RemoteDevicesModel::Aspects aspects) {
                if (aspects & RemoteDevicesModel::PendingAspect) {
                    followUnpair();
                }
                if (aspects & RemoteDevicesModel::MessageAspect) {
                    report();
                }
                // The mirroring card depends only on the first phone's ID, so a change elsewhere
                // in the list leaves the card, and any keyboard focus in it, alone.
                if (aspects & RemoteDevicesModel::DevicesAspect &&
                    devices_->firstPhoneDeviceID() != mirroringPhone_) {
                    rebuildMirroringCard();
                }
            });
    connect(mirroring_.get(), &RemoteMirroringModel::changed, this,
            [this](RemoteMirroringModel::Aspects aspects) {
                if (aspects & RemoteMirroringModel::ConsentAspect) {
                    followConsent();
                }
                if (aspects & RemoteMirroringModel::MessageAspect) {
                    report();
                }
            });
    // Models that outlive an earlier showing bring its sheets and note back with them.
    if (devices_->message() || mirroring_->message()) {
        // Guarded because reporting with no message would clear a note that something else on the
        // page may have put up.
        report();
    }
    // A decision still pending from an earlier showing raises its sheet again here, since the
    // earlier pane dismissed its own sheet on destruction without cancelling the decision.
    followUnpair();
    followConsent();
    attachBroker();
    applyDevelopmentRoute();
}

RemoteApprovalsSettingsPane::~RemoteApprovalsSettingsPane() {
    // The consent sheet refers to the mirroring model by reference, and this pane may hold the
    // last shared pointer to it, so the sheets are dismissed here, before the members are
    // released. host_ is null if the host was destroyed first.
    if (host_) {
        host_->dismiss(unpairToken_);
        host_->dismiss(consentToken_);
    }
}

void RemoteApprovalsSettingsPane::attachBroker() {
    // One broker per devices model: a later showing only reads the phones again.
    if (devices_->hasBroker()) {
        devices_->load();
        return;
    }
    // Captures the models, not the pane, so they stay alive while a lookup is under way. Both
    // models get the same broker; with none, the devices model still loads so that its card has a
    // result to draw.
    auto attach = [devices = devices_, mirroring = mirroring_](
                      std::shared_ptr<RemoteApprovalBroker> broker) {
        if (broker) {
            devices->attach(broker);
            mirroring->attach(broker);
        } else {
            devices->load();
        }
    };
    // A given broker wins over a lookup. With neither a broker nor a finder, attach receives null
    // and takes the load branch.
    if (inputs_.broker || !inputs_.findBroker) {
        attach(inputs_.broker);
        return;
    }
    QPointer<RemoteApprovalsSettingsPane> self(this);
    inputs_.findBroker([self, attach](std::shared_ptr<RemoteApprovalBroker> broker) {
        // An answer that arrives after the pane is gone is dropped; the next pane asks again, as
        // the devices model still has no broker.
        if (self) {
            attach(std::move(broker));
        }
    });
}

void RemoteApprovalsSettingsPane::applyDevelopmentRoute() {
    if (!inputs_.route) {
        return;
    }
    switch (*inputs_.route) {
        case RemoteFixtureRoute::unpair:
            // An unpair already pending is kept rather than replaced by the first phone in the
            // list.
            if (!devices_->pendingUnpair()) {
                std::weak_ptr<RemoteDevicesModel> weak = devices_;
                devices_->load([weak] {
                    auto devices = weak.lock();
                    if (!devices) {
                        return;
                    }
                    // No sheet is raised when the list could not be read (null) or holds no
                    // phones.
                    if (const auto* list = devices->devices().value();
                        list != nullptr && !list->empty()) {
                        devices->setPendingUnpair(list->front());
                    }
                });
            }
            break;
        case RemoteFixtureRoute::consent:
            mirroring_->presentConsentForCapture();
            break;
        case RemoteFixtureRoute::mirroring:
            mirroring_->acknowledgeForCapture();
            break;
        default:
            break;
    }
}

bool RemoteApprovalsSettingsPane::offersPhoneApprovals() const {
    return inputs_.accountService || inputs_.route.has_value();
}

bool RemoteApprovalsSettingsPane::showsCeremony() const {
    // Narrower than offersPhoneApprovals: a route of unpair makes that one true but this one
    // false, so the mirroring card appears while the devices card has no pairing button.
    return inputs_.startCeremony && inputs_.route &&
           (*inputs_.route == RemoteFixtureRoute::pairingQR ||
            *inputs_.route == RemoteFixtureRoute::pairingWords);
}

void RemoteApprovalsSettingsPane::startPairing() {
    if (showsCeremony()) {
        inputs_.startCeremony();
        return;
    }
    devices_->setMessage(std::string(DevicesSectionContent::pairingUnavailable), false);
}

// The devices model's note hides the mirroring model's while both stand.
void RemoteApprovalsSettingsPane::report() {
    if (!inputs_.showMessage) {
        return;
    }
    if (devices_->message()) {
        inputs_.showMessage(devices_->message(), devices_->messageIsError());
    } else {
        // When neither model has a message this passes an empty optional, which clears the note.
        inputs_.showMessage(mirroring_->message(), mirroring_->messageIsError());
    }
}

// The card keeps the phone ID it was constructed with, so a new first phone needs a new card
// rather than a refresh.
void RemoteApprovalsSettingsPane::rebuildMirroringCard() {
    // Recorded before the early return, so the comparison in the devices handler stays true to the
    // current phone even when no card is made.
    mirroringPhone_ = devices_->firstPhoneDeviceID();
    // With no phone that could ever be paired, the switch and its statement of what the
    // phone and the services behind it receive would speak of what never happens.
    if (!offersPhoneApprovals()) {
        return;
    }
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (mirroringCard_) {
        // deleteLater frees the old card only once control is back in the event loop; hiding it
        // keeps both cards from showing until then.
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
            // The token is zeroed before dismiss runs, so a call that re-enters this method finds
            // nothing left to dismiss.
            host_->dismiss(std::exchange(unpairToken_, 0));
        }
        return;
    }
    // The sheet for this unpair is already in front, so a repeated change must not present a
    // second one. If the host has moved on to another sheet, the tokens differ and the
    // confirmation is presented anew.
    if (unpairToken_ != 0 && host_->currentToken() == unpairToken_) {
        return;
    }
    QPointer<RemoteApprovalsSettingsPane> self(this);
    // Neither callback closes the sheet itself: it comes down when this method next runs and finds
    // nothing pending. The QPointer covers a callback that outlives the pane.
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
    if (!host_ || !offersPhoneApprovals()) {
        return;
    }
    if (!mirroring_->isPresentingConsent()) {
        if (consentToken_ != 0) {
            host_->dismiss(std::exchange(consentToken_, 0));
        }
        return;
    }
    // Same rule as in followUnpair: a consent sheet that is already current is left as it is.
    if (consentToken_ != 0 && host_->currentToken() == consentToken_) {
        return;
    }
    auto* sheet = new RemoteMirroringConsentSheet(*mirroring_, devices_->firstPhoneDeviceID());
    consentToken_ = host_->presentSheet(
        sheet, QSize(RemoteMirroringConsentContent::width, RemoteMirroringConsentContent::height),
        &RemoteMirroringConsentSheet::decline);
}

}  // namespace quorvane::pages
