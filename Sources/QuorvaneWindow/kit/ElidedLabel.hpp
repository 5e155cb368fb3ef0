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
// the layout gives it what there is; its natural width is the whole text's.
class ElidedLabel : public QLabel {
  public:
    ElidedLabel(const QString& text, const QFont& font, const QColor& colour,
                Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);

    const QString& fullText() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString full_;
    Qt::TextElideMode mode_;
};

}  // namespace quorvane::kit
