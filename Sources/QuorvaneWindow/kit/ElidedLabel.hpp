#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QSize>
#include <QString>

class QResizeEvent;
class QWidget;

namespace quorvane::kit {

// A plain text on one line in `font` and `colour`, shortened by `mode` when it does not
// fit: in its middle, so both a file name's start and its extension (or both of two names)
// stay readable, or at its head, so the end of a path does. It asks for no width of its own,
// the layout gives it what there is; its natural width is the whole text's. Cut, it says so
// with "…" and shows the whole text in its tooltip.
class ElidedLabel : public QLabel {
  public:
    ElidedLabel(const QString& text, const QFont& font, const QColor& colour,
                Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);

    const QString& fullText() const { return full_; }
    // A tail drawn whole after the text however narrow the label is: the text gives way
    // before it (a client's name before " — Codex").
    void setKeptEnd(const QString& end);
    const QString& keptEnd() const { return end_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit();

    QString full_;
    QString end_;
    Qt::TextElideMode mode_;
    // The tooltip this label set itself, so one set from outside is left as it is.
    QString ownTip_;
};

// The widest a name label is drawn.
inline constexpr int longestName = 420;

// An outside name on one line beside other parts of a row (a card's title, a row's name):
// as wide as the name where there is room, cut at its end where there is not, so a long
// name never widens the row (it is never wider than `longestName`); a screen reader reads
// it whole.
ElidedLabel* nameLabel(const QString& name, const QFont& font, const QColor& colour,
                       QWidget* parent = nullptr);

}  // namespace quorvane::kit
