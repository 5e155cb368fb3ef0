#pragma once

#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "QuorvaneWindow/kit/FocusKeeping.hpp"
#include "QuorvaneWindow/kit/RetiredWidget.hpp"

namespace quorvane::kit {

// A landing row whose content depends on the height the canvas grants it: the content is
// built again whenever that height changes, and when its owner asks.
//
// Nothing is built before the canvas grants a height: a page that asks for its rows again
// as it takes its first width would otherwise build each row for no height and once more
// for the height it gets a moment later.
class HeightRow : public QWidget {
  public:
    explicit HeightRow(std::function<QWidget*(qreal height)> build) : build_(std::move(build)) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void rebuild() {
        if (!sized_) {
            return;
        }
        // A control pressed in it (Verify again in the reminders) is drawn anew, disabled
        // while it waits: the keyboard waits on the row and comes back to it.
        kept_.retiring({content_});
        if (content_) {
            retireLater(content_);
        }
        content_ = build_(height_);
        content_->setParent(this);
        layout_->addWidget(content_);
        // Laid out at the row's size before it shows, so that what it holds takes its
        // first size at the width it is drawn at (a card chooses its form from it) rather
        // than a new widget's, to be laid out again in the next turn.
        layout_->activate();
        content_->show();
        kept_.restore();
    }

    QSize minimumSizeHint() const override { return {0, 0}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (!content_ || event->size().height() != qRound(height_)) {
            height_ = event->size().height();
            sized_ = true;
            rebuild();
        }
    }

  private:
    std::function<QWidget*(qreal)> build_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    qreal height_ = 0;
    bool sized_ = false;
    KeptFocus kept_{this};
};

}  // namespace quorvane::kit
