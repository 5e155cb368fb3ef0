#pragma once

#include <QWidget>

#include <functional>

#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"

class QAbstractButton;
class QLabel;

namespace quorvane {
class RemoteDevicesModel;
namespace kit {
class SettingsCard;
}
}  // namespace quorvane

// The settings card of the phones that can approve for the owner, and the confirmation of
// one unpair. Neither keeps state: the card draws the devices model and sets the phone
// waiting for confirmation; the sheet is the only way to the unpair itself.
namespace quorvane::pages {

class RemoteDevicesCard : public QWidget {
    Q_OBJECT

  public:
    // Without `onPair` the card offers no pairing. Without `phonesPossible` (no phone can
    // approve for this computer) the card shows only while phones from before are recorded.
    RemoteDevicesCard(RemoteDevicesModel& model, std::function<void()> onPair = {},
                      QWidget* parent = nullptr, bool phonesPossible = true);
    kit::SettingsCard* card() const { return card_; }

  private:
    void refresh();

    RemoteDevicesModel& model_;
    bool pairingOffered_ = false;
    bool phonesPossible_ = true;
    kit::SettingsCard* card_;
};

class RemoteUnpairConfirmation : public QWidget {
    Q_OBJECT

  public:
    RemoteUnpairConfirmation(const RemotePairedDevice& device, std::function<void()> onConfirm,
                             std::function<void()> onCancel, QWidget* parent = nullptr);
    QAbstractButton* confirmButton() const { return confirm_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    QLabel* text() const { return text_; }

  private:
    QAbstractButton* confirm_;
    QAbstractButton* cancel_;
    QLabel* text_;
};

}  // namespace quorvane::pages
