#pragma once

#include <QScrollArea>

class QEvent;
class QObject;
class QWidget;

namespace quorvane::kit {

// A vertically scrolling area as tall as what it holds, for a width: a scroll area keeps
// its content's height to itself, this one gives it as its height for a width. A sheet
// sized to its content then shows all of it where the window has room, and where the
// window is short the area, the tallest part of the sheet, gives up the height and
// scrolls.
class FittedScrollArea : public QScrollArea {
  public:
    explicit FittedScrollArea(QWidget* parent = nullptr);

    // Holds `content`, as wide as the area, and follows it: when what it holds changes
    // (a line shown or hidden), the area's height is measured again, and so is the sheet's
    // card around it.
    void hold(QWidget* content);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quorvane::kit
