#pragma once

#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

namespace quorvane::kit {

// A landing row whose content depends on the height the canvas grants it: the content is
// built again whenever that height changes, and when its owner asks.
class HeightRow : public QWidget {
  public:
    explicit HeightRow(std::function<QWidget*(qreal height)> build) : build_(std::move(build)) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void rebuild() {
        if (content_) {
            content_->hide();
            content_->deleteLater();
        }
        content_ = build_(height_);
        content_->setParent(this);
        layout_->addWidget(content_);
        content_->show();
    }

    QSize minimumSizeHint() const override { return {0, 0}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (!content_ || event->size().height() != qRound(height_)) {
            height_ = event->size().height();
            rebuild();
        }
    }

  private:
    std::function<QWidget*(qreal)> build_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    qreal height_ = 0;
};

}  // namespace quorvane::kit
