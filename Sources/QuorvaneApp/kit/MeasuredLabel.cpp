#include "QuorvaneApp/kit/MeasuredLabel.hpp"

#include <QEvent>
#include <QMovie>
#include <QPicture>
#include <QPixmap>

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

int MeasuredLabel::heightForWidth(int width) const {
    if (!measurable()) {
        return QLabel::heightForWidth(width);
    }
    follow();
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
