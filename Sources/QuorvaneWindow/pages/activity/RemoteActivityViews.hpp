#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"
#include "QuorvanePresentation/approvals/PromptDates.hpp"

class QAbstractButton;
class QLabel;

namespace quorvane {
class RemoteArmingModel;
}

// The activity sheet's views of what a paired phone decided: the production banner, the
// row of a grant waiting to be armed, the outcome card of one decision and the arming
// prompt. None keeps state of its own.
namespace quorvane::pages {

// A tinted card: the fill inside a continuous rounded rectangle, with a 1-point line.
class RemoteTonedPlate : public QWidget {
  public:
    RemoteTonedPlate(QColor fill, QColor line, qreal radius, QWidget* parent = nullptr);
    // The tone at `fill` opacity, outlined by the tone at `line` opacity.
    static QColor toned(QColor tone, qreal opacity);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_;
    QColor line_;
    qreal radius_;
};

class RemoteProductionBanner : public RemoteTonedPlate {
  public:
    RemoteProductionBanner(const GrantPolicy::ProductionBanner& banner,
                           std::function<void()> onRevoke, std::function<void()> onDismiss,
                           const PromptDateStyle& dates = {}, QWidget* parent = nullptr);
    QAbstractButton* revokeButton() const { return revoke_; }
    QAbstractButton* dismissButton() const { return dismiss_; }

  private:
    QAbstractButton* revoke_;
    QAbstractButton* dismiss_;
};

class RemotePendingArmRow : public RemoteTonedPlate {
  public:
    RemotePendingArmRow(const Grant& grant, std::function<void()> onConfirm,
                        const PromptDateStyle& dates = {}, QWidget* parent = nullptr);
    QAbstractButton* confirmButton() const { return confirm_; }

  private:
    QAbstractButton* confirm_;
};

class RemoteDecisionOutcomeView : public RemoteTonedPlate {
  public:
    explicit RemoteDecisionOutcomeView(const RemoteDecisionOutcomeProjection& outcome,
                                       QWidget* parent = nullptr);
    // Null without a refusal check.
    QLabel* checkLine() const { return check_; }

  private:
    QLabel* check_ = nullptr;
};

// The sheet in which the owner arms a grant a phone created, or leaves it unarmed. It
// follows the model's working flag; Return declines while the prompt defaults to decline.
class RemoteArmingPromptSheet : public QWidget {
    Q_OBJECT

  public:
    RemoteArmingPromptSheet(RemoteArmingDisclosureProjection prompt, RemoteArmingModel& model,
                            QWidget* parent = nullptr);

    QAbstractButton* confirmButton() const { return confirm_; }
    QAbstractButton* declineButton() const { return decline_; }
    // What Return and Escape do, for the host's keys.
    void pressReturn();
    void pressEscape();

  private:
    void refresh();

    RemoteArmingDisclosureProjection prompt_;
    RemoteArmingModel& model_;
    QAbstractButton* confirm_ = nullptr;
    QAbstractButton* decline_ = nullptr;
};

}  // namespace quorvane::pages
