/*
 * Fits a string to a label by measuring, shortening and drawing it with the same line-breaking
 * rules. The full string is kept apart from the label's own text, which holds just what fits at
 * the present width. A resize or font change runs the fit again from the full string, so text cut
 * when narrow returns when there is room. Size queries run the same fit for a trial width and
 * change nothing.
 */
#include "QuorvaneDialogs/dialogs/FactLabel.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QSizePolicy>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>

namespace quorvane {

namespace fact_label {

constexpr QChar ellipsis(0x2026);

// The widest a value asks to be before it wraps: it never widens the prompt by itself.
constexpr int widestHint = 360;

// `text` with its first `kept` characters, or its first and last halves of them, and an
// ellipsis; never cutting a character written with two code units in two.
QString shortened(const QString& text, qsizetype kept, Qt::TextElideMode mode) {
    // Steps back one unit when the cut would fall between the two halves of a surrogate pair.
    const auto whole = [&text](qsizetype at) {
        return at > 0 && at < text.size() && text.at(at).isLowSurrogate() ? at - 1 : at;
    };
    if (mode != Qt::ElideMiddle) {
        return text.left(whole(kept)).trimmed() + ellipsis;
    }
    // The odd character goes to the head: 5 kept of 10 gives the first 3 and the last 2.
    const qsizetype head = whole((kept + 1) / 2);
    qsizetype tail = text.size() - kept / 2;
    if (tail < text.size() && text.at(tail).isLowSurrogate()) {
        ++tail;
    }
    return text.left(head).trimmed() + ellipsis + text.mid(tail).trimmed();
}

}  // namespace fact_label

namespace fl = fact_label;

// At least one line is allowed, since the line count it is compared with is never below 1.
FactLabel::FactLabel(const QString& text, Qt::TextElideMode mode, int mostLines, QWidget* parent)
    : QLabel(parent), full_(text), mode_(mode), mostLines_(std::max(1, mostLines)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAccessibleName(full_);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(0);
    refit();
}

bool FactLabel::showsWholeText() const {
    return text() == full_;
}

int FactLabel::linesAt(const QString& text, int width) const {
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Must match the widths in paintEvent, or the count differs from what is drawn: at width
        // 200, the first line gets 200 and later ones 186.
        line.setLineWidth(std::max(1, count == 0 ? width : width - continuationIndent));
        ++count;
    }
    layout.endLayout();
    return std::max(1, count);
}

FactLabel::Fitted FactLabel::fit(int width) const {
    width = std::max(1, width);
    const int whole = linesAt(full_, width);
    if (whole <= mostLines_) {
        return {full_, whole};
    }
    // The most characters kept that still fit on its lines.
    qsizetype fits = 0;
    // The whole text is already known not to fit, so `over` starts as a failing length. With 100
    // characters, 50 is tried first, then 75 if it fits or 25 if not. If no tried length fits,
    // `fits` stays 0 and the ellipsis stands alone.
    qsizetype over = full_.size();
    while (over - fits > 1) {
        const qsizetype middle = (fits + over) / 2;
        if (linesAt(fl::shortened(full_, middle, mode_), width) <= mostLines_) {
            fits = middle;
        } else {
            over = middle;
        }
    }
    const QString shown = fl::shortened(full_, fits, mode_);
    return {shown, std::min(mostLines_, linesAt(shown, width))};
}

int FactLabel::heightOf(int lines) const {
    const QFontMetrics metrics(font());
    return metrics.height() + (lines - 1) * metrics.lineSpacing();
}

QSize FactLabel::sizeHint() const {
    // A pixel over its advance, which a line needs to hold the text laid out whole.
    const int width = std::min(QFontMetrics(font()).horizontalAdvance(full_) + 1, fl::widestHint);
    // Measured from the full text, so the hint does not shrink once the label shows a shortened
    // one.
    return {width, heightForWidth(width)};
}

QSize FactLabel::minimumSizeHint() const {
    return {0, heightOf(1)};
}

int FactLabel::heightForWidth(int width) const {
    return heightOf(fit(width).lines);
}

void FactLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   foregroundRole()));
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetrics metrics(font());
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        const int indent = count == 0 ? 0 : continuationIndent;
        line.setLineWidth(std::max(1, width() - indent));
        line.setPosition(QPointF(indent, count * metrics.lineSpacing()));
        ++count;
    }
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
}

void FactLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void FactLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        refit();
        // The height can change with the font even when the shown text does not.
        updateGeometry();
    }
}

void FactLabel::refit() {
    // Before it is laid out, as wide as it asks to be.
    const Fitted fitted = fit(width() > 0 ? width() : sizeHint().width());
    lines_ = fitted.lines;
    if (fitted.text != text()) {
        setText(fitted.text);
    }
}

}  // namespace quorvane
