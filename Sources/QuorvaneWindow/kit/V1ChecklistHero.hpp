#pragma once

#include <QColor>
#include <QMarginsF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;

// The getting-started card at the top of a dashboard: what to set up next, how many steps
// are done, a mark for each step, and Continue, Skip and Close. The page supplies the
// steps and the actions; what skipping or closing means is the page's business. Small
// spaces get a compact card (title, next step, buttons), larger ones the standard card
// (texts on the left; progress, steps and buttons on the right), short below 200 points.
namespace quorvane::kit {

struct V1ChecklistStep {
    QString id;  // distinct among one hero's steps
    QString title;
    QString status;
    bool done = false;
};

enum class ChecklistHeroForm { compact, standardShort, standard };
// Compact below 360 points of width or below 150 points of `height`; otherwise standard,
// short below 200 points of `height`.
ChecklistHeroForm checklistHeroForm(qreal width, qreal height);

struct ChecklistHeroMetrics {
    QMarginsF margins;
    qreal columnGap;  // between the standard form's two columns
    qreal stackGap;   // between the stacked parts of the compact column or the right column
    bool showsEyebrow;
    std::optional<int> summaryLines;  // none: no limit; 0: not drawn
    bool showsSteps;
    qreal markEdge;
    int markSymbolSize;
    int stepTitleSize;
    bool stepTitleOneLine;
    bool showsStatus;
    qreal rowGap;
    bool denseButtons;
};
ChecklistHeroMetrics checklistHeroMetrics(ChecklistHeroForm form);

int completedSteps(const std::vector<V1ChecklistStep>& steps);
// The width of the progress bar's fill in a track `trackWidth` wide: multiplied before
// dividing, and empty when there are no steps.
qreal checklistProgressWidth(qreal trackWidth, int completed, int total);
// The compact form's next step: the first step not done, or "Setup complete".
QString checklistNextStep(const std::vector<V1ChecklistStep>& steps);
QString checklistProgressText(int completed, int total);
QString checklistProgressLabel(int completed, int total);
QString checklistCompactLabel(const QString& title, int completed, int total,
                              const QString& summary);
QString checklistStandardLabel(const QString& title, const QString& summary);
QString checklistStepLabel(const V1ChecklistStep& step);

class V1ChecklistHero : public QWidget {
    Q_OBJECT
  public:
    V1ChecklistHero(const QString& eyebrow, const QString& title, const QString& summary,
                    std::vector<V1ChecklistStep> steps, const QColor& tone, qreal height,
                    std::function<void()> onClose, std::function<void()> onSkip,
                    std::function<void()> onContinue, QWidget* parent = nullptr);

    // The form drawn at the hero's width now.
    ChecklistHeroForm form() const { return form_; }
    const std::vector<V1ChecklistStep>& steps() const { return steps_; }
    // The progress bar's fill width now (standard forms only; 0 otherwise).
    qreal progressFillWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void build();
    QWidget* buildCompact();
    QWidget* buildStandard(const ChecklistHeroMetrics& metrics);
    QAbstractButton* closeSymbolButton(QWidget* parent);

    QString eyebrow_;
    QString title_;
    QString summary_;
    std::vector<V1ChecklistStep> steps_;
    QColor tone_;
    qreal height_;
    std::function<void()> onClose_;
    std::function<void()> onSkip_;
    std::function<void()> onContinue_;
    ChecklistHeroForm form_;
    QWidget* content_ = nullptr;
    QWidget* cornerClose_ = nullptr;
    QWidget* bar_ = nullptr;
};

}  // namespace quorvane::kit
