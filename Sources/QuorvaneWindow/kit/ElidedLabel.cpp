#include "QuorvaneWindow/kit/ElidedLabel.hpp"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QSizePolicy>

#include "QuorvaneWindow/kit/DesignSystem.hpp"

namespace quorvane::kit {

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const QColor& colour,
                         Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), full_(text), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setTextColour(this, colour);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(full_);
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    setText(fontMetrics().elidedText(full_, mode_, width()));
}

}  // namespace quorvane::kit
