#pragma once

#include <QHash>
#include <QObject>
#include <QRect>

class QApplication;

namespace quorvane::kit {

// A text label lays out its text as it paints the first time after a change of its text or
// size, and that layout asks for the label to be painted again; asked during the paint,
// the request waits for the next turn of the loop and costs a frame that draws the same
// text over itself. Every page the window builds or resizes drew twice, one frame apart.
// This drops such a request when the label's last paint covered the whole label, as a
// paint after a change of text or size does; whatever changes a label afterwards asks for
// its paint anew and is drawn as before. Main thread only.
class LabelRepaints : public QObject {
  public:
    // Watches `application`'s labels for as long as it lives.
    explicit LabelRepaints(QApplication& application);
    ~LabelRepaints() override;
    LabelRepaints(const LabelRepaints&) = delete;
    LabelRepaints& operator=(const LabelRepaints&) = delete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The rectangle each label's last paint covered, in its own coordinates.
    QHash<const QObject*, QRect> painted_;
};

}  // namespace quorvane::kit
