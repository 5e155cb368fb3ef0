#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quorvane {

class SignInModel;

namespace kit {
class PrimaryButton;
class SecondaryButton;
}  // namespace kit

// The look shared by the sign-in panel and the second-factor offer: the panel gradient and
// film in a continuous rounded shape, a 1-point border inside its edge and a soft shadow
// below (blur 27, 18 down). The widget leaves room around the shape for the shadow.
class V1PanelFrame : public QWidget {
  public:
    V1PanelFrame(qreal radius, const QColor& border, QWidget* parent = nullptr);
    // The shadow's reach beyond the shape, kept as margins around the content.
    static QMargins shadowMargins();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal radius_;
    QColor border_;
};

// The gate's screen over the sign-in model: a 460-point panel centred on the window's
// background with the wordmark, the phase's title and message, its controls, the detail
// line in the phases that show one, and the footer.
class SignInScreen : public QWidget {
    Q_OBJECT

  public:
    explicit SignInScreen(SignInModel* model, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override { return {640, 568}; }
    QSize sizeHint() const override { return {1200, 800}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void apply();

    SignInModel* model_;
    QLabel* title_;
    QLabel* message_;
    QLabel* detail_;
    QLabel* waitingLine_;
    QLabel* expiryLine_;
    QWidget* panel_;
    QVBoxLayout* controls_;
    QWidget* checkingControls_;
    QWidget* signedOutControls_;
    QWidget* waitingControls_;
    QWidget* failureControls_;
};

// The one-time offer to turn on two-factor, laid over the bottom of the main window.
class SecondFactorOffer : public QWidget {
    Q_OBJECT

  public:
    explicit SecondFactorOffer(SignInModel* model, QWidget* parent = nullptr);
};

}  // namespace quorvane
