#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;

namespace quorvane {
class RemoteMirroringModel;
namespace kit {
class CardButton;
class SettingsNote;
}  // namespace kit
}  // namespace quorvane

// The "Approve on my phone" card, a radio list of the three positions, and the consent
// statement that must be accepted before any of them takes effect. Neither keeps state:
// they draw and drive the mirroring model.
namespace quorvane::pages {

class RemoteMirroringCard : public QWidget {
    Q_OBJECT

  public:
    RemoteMirroringCard(RemoteMirroringModel& model, std::optional<std::string> phoneDeviceID,
                        QWidget* parent = nullptr);
    // The position rows, in order: off, when away, always.
    const std::vector<kit::CardButton*>& rows() const { return rows_; }
    // The marks drawn on the rows: filled on the position in force.
    const std::vector<QLabel*>& marks() const { return marks_; }
    QWidget* noConsentWarning() const { return warning_; }
    int dividerCount() const { return dividers_; }

  private:
    void refresh();

    RemoteMirroringModel& model_;
    std::optional<std::string> phoneDeviceID_;
    std::vector<kit::CardButton*> rows_;
    std::vector<QLabel*> marks_;
    kit::SettingsNote* state_ = nullptr;
    QWidget* warning_ = nullptr;
    int dividers_ = 0;
};

class RemoteMirroringConsentSheet : public QWidget {
    Q_OBJECT

  public:
    // `phoneDeviceID` is the phone the acknowledgement names; with none, accepting is held
    // back (the broker refuses an acknowledgement that names no paired phone).
    RemoteMirroringConsentSheet(RemoteMirroringModel& model,
                                std::optional<std::string> phoneDeviceID,
                                QWidget* parent = nullptr);
    QAbstractButton* acceptButton() const { return accept_; }
    QAbstractButton* declineButton() const { return decline_; }
    void accept();
    void decline();

  private:
    RemoteMirroringModel& model_;
    std::optional<std::string> phoneDeviceID_;
    QAbstractButton* accept_ = nullptr;
    QAbstractButton* decline_ = nullptr;
};

}  // namespace quorvane::pages
