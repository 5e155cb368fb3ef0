#include "QuorvaneWindow/kit/ElidedLabel.hpp"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QSizePolicy>

#include <algorithm>
#include <cmath>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"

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

void ElidedLabel::setKeptEnd(const QString& end) {
    end_ = end;
    updateGeometry();
    fit();
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(full_ + end_), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {end_.isEmpty() ? 0 : fontMetrics().horizontalAdvance(end_),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::fit() {
    const int room = std::max(0, width() - fontMetrics().horizontalAdvance(end_));
    const QString shown = fontMetrics().elidedText(full_, mode_, room);
    setText(shown + end_);
    // What is cut short can still be read whole, where the pointer rests.
    if (toolTip().isEmpty() || toolTip() == ownTip_) {
        setPlainToolTip(this, shown == full_ ? QString() : full_ + end_);
        ownTip_ = toolTip();
    }
}

namespace {

// Asks for the name's width rounded up, so that a name with room is never cut by the
// fraction of a pixel its glyphs take past a whole one.
class NameLabel final : public ElidedLabel {
  public:
    NameLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
        : ElidedLabel(name, font, colour, Qt::ElideRight, parent) {}

    QSize sizeHint() const override {
        const QSize whole = ElidedLabel::sizeHint();
        return {
            static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(fullText()))) + 1,
            whole.height()};
    }
};

}  // namespace

ElidedLabel* nameLabel(const QString& name, const QFont& font, const QColor& colour,
                       QWidget* parent) {
    auto* label = new NameLabel(name, font, colour, parent);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A layout that sizes its content by what it asks for is never asked for more than this
    // by a name; past it the name is cut.
    label->setMaximumWidth(longestName);
    label->setAccessibleName(name);
    return label;
}

}  // namespace quorvane::kit
