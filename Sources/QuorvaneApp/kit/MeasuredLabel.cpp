#include "QuorvaneApp/kit/MeasuredLabel.hpp"

#include <QEvent>
#include <QMovie>
#include <QPicture>
#include <QPixmap>

#include <algorithm>

namespace quorvane::kit {

bool MeasuredLabel::Inputs::operator==(const Inputs& other) const {
    return margin == other.margin && indent == other.indent && frameWidth == other.frameWidth &&
           alignment == other.alignment && wordWrap == other.wordWrap &&
           direction == other.direction && contents == other.contents &&
           minimum == other.minimum && maximum == other.maximum && text == other.text &&
           font == other.font;
}

bool MeasuredLabel::measurable() const {
    constexpr Qt::TextInteractionFlags selectable =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    return textFormat() == Qt::PlainText && !(textInteractionFlags() & selectable) &&
           buddy() == nullptr && movie() == nullptr && picture().isNull() && pixmap().isNull();
}

void MeasuredLabel::forget() const {
    hint_.reset();
    minimumHint_.reset();
    heights_.fill(std::nullopt);
    nextHeight_ = 0;
}

void MeasuredLabel::follow() const {
    Inputs now{text(),      font(),         contentsMargins(),   margin(),
               indent(),    frameWidth(),   alignment(),         wordWrap(),
               layoutDirection(), minimumSize(), maximumSize()};
    if (!inputs_ || !(*inputs_ == now)) {
        forget();
        inputs_ = std::move(now);
    }
}

QSize MeasuredLabel::sizeHint() const {
    if (!measurable()) {
        return QLabel::sizeHint();
    }
    // QLabel polishes itself before it measures; so does this, so the font it reads is
    // the polished one either way.
    ensurePolished();
    follow();
    if (!hint_) {
        hint_ = QLabel::sizeHint();
    }
    return *hint_;
}

QSize MeasuredLabel::minimumSizeHint() const {
    if (!measurable()) {
        return QLabel::minimumSizeHint();
    }
    ensurePolished();
    follow();
    if (!minimumHint_) {
        minimumHint_ = QLabel::minimumSizeHint();
    }
    return *minimumHint_;
}

// Layouts that are not sized yet ask a label's height for widths that differ but that
// QLabel answers alike, and each new width was the text shaped anew: a grid column of no
// width asks its labels for widths below their margins, a different one for each label.
// QLabel raises a width below the minimum width to it; it measures every negative width
// as the natural shape of the text, its size hint; and every width that leaves no room
// within the margins and the indent alike, one word to a line.
int MeasuredLabel::measuredWidth(int width) const {
    if (minimumWidth() > 0) {
        width = std::max(width, minimumWidth());
    }
    if (width < 0) {
        return -1;
    }
    // QLabel takes twice the margin, the contents margins and any indent from the width:
    // where the first two leave no room, none is left after all three.
    const QMargins contents = contentsMargins();
    if (margin() >= 0 && width - 2 * margin() - contents.left() - contents.right() <= 0) {
        return 0;
    }
    return width;
}

int MeasuredLabel::heightForWidth(int asked) const {
    if (!measurable()) {
        return QLabel::heightForWidth(asked);
    }
    follow();
    const int width = measuredWidth(asked);
    if (width < 0 && hint_) {
        // QLabel's size hint is its measure for a negative width.
        return hint_->height();
    }
    for (const auto& kept : heights_) {
        if (kept && kept->first == width) {
            return kept->second;
        }
    }
    const int height = QLabel::heightForWidth(width);
    heights_[nextHeight_] = std::pair{width, height};
    nextHeight_ = (nextHeight_ + 1) % heightsKept;
    return height;
}

void MeasuredLabel::changeEvent(QEvent* event) {
    // What the inputs do not show: the fonts the application has (their metrics under an
    // unchanged QFont) and the style.
    switch (event->type()) {
        case QEvent::ApplicationFontChange:
        case QEvent::StyleChange:
            forget();
            break;
        default:
            break;
    }
    QLabel::changeEvent(event);
}

}  // namespace quorvane::kit
