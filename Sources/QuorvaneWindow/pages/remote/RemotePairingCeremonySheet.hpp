#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;

namespace quorvane {
class RemotePairingCeremonyModel;
}

// The pairing ceremony: the QR code the phone scans, the six words both devices compare,
// and the owner's verdict. It writes no pin record and asks for no authentication.
namespace quorvane::pages {

struct RemotePairingQR {
    RemotePairingQR() = delete;
    // The code of `text` at level H, each module `scale` pixels, dark on white; none when
    // the text cannot be encoded.
    static std::optional<QImage> image(const std::string& text, double scale);
};

// The code drawn without smoothing at exactly 220 by 220, inside 12 points of white on a
// white rounded card, whatever the colour scheme.
class RemotePairingCodeView : public QWidget {
  public:
    explicit RemotePairingCodeView(QImage image, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QRect codeRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
};

class RemotePairingCeremonySheet : public QWidget {
    Q_OBJECT

  public:
    RemotePairingCeremonySheet(RemotePairingCeremonyModel& model, std::function<void()> onClose,
                               QWidget* parent = nullptr);
    QAbstractButton* closeButton() const { return close_; }
    void close() { onClose_(); }

  private:
    void rebuild();
    QWidget* qrStep();
    QWidget* wordsStep();
    QWidget* outcomeStep();

    RemotePairingCeremonyModel& model_;
    std::function<void()> onClose_;
    QWidget* holder_ = nullptr;
    QWidget* step_ = nullptr;
    QAbstractButton* close_ = nullptr;
};

}  // namespace quorvane::pages
