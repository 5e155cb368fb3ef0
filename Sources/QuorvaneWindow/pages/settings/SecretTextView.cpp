/*
 * Draws a secret text and handles its selection by hand, using byte offsets into text_. relayout()
 * turns the text into lines_, ranges of offsets that hold no characters, and both painting and
 * hit-testing read those ranges. It must therefore run after a change of text or of viewport
 * width, as setText, wipe and resizeEvent do. The selection is the pair anchor_ and cursor_, in
 * either order, which the mouse and keyboard handlers move before asking for a repaint.
 */
#include "QuorvaneWindow/pages/settings/SecretTextView.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::pages {

namespace secret_text_view {

// A transient string of `bytes` that is overwritten before it is released.
struct Transient {
    QString text;
    explicit Transient(std::string_view bytes) : text(qText(bytes)) {}
    ~Transient() {
        // Unshared by now, so this writes over the very characters that were drawn.
        std::fill(text.data(), text.data() + text.size(), QChar(u'\0'));
    }
    // A copy would share the characters, and the fill in the destructor would then detach and
    // overwrite a fresh buffer instead of the shared one.
    Transient(const Transient&) = delete;
    Transient& operator=(const Transient&) = delete;
};

}  // namespace secret_text_view

SecretTextView::SecretTextView(const QFont& font, QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(font);
    viewport()->setFont(font);
    setFrameShape(QFrame::NoFrame);
    // paintEvent draws a rounded background itself, so an automatic fill would show as square
    // corners behind it.
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

SecretTextView::~SecretTextView() {
    // relayout(), called from wipe(), needs the viewport and the scroll bar, which still exist
    // here because the base class destructor has not yet run.
    wipe();
}

// `text` must not be a view into text_ itself, as that is cleared before the new bytes are
// appended. The selection goes back to 0 because old offsets could lie past the end of a shorter
// text.
void SecretTextView::setText(std::string_view text) {
    text_.clear();
    text_.append(text);
    anchor_ = cursor_ = 0;
    relayout();
}

void SecretTextView::wipe() {
    text_.clear();
    lines_.clear();
    anchor_ = cursor_ = 0;
    relayout();
}

std::size_t SecretTextView::selectionStart() const {
    return std::min(anchor_, cursor_);
}

std::size_t SecretTextView::selectionEnd() const {
    return std::max(anchor_, cursor_);
}

void SecretTextView::selectAll() {
    anchor_ = 0;
    cursor_ = text_.size();
    viewport()->update();
}

void SecretTextView::copySelection() const {
    // With anchor_ at 30 and cursor_ at 10 this copies bytes 10 to 30; with both at 10 it copies
    // the whole text.
    const std::size_t start = selectionStart() == selectionEnd() ? 0 : selectionStart();
    const std::size_t end = selectionStart() == selectionEnd() ? text_.size() : selectionEnd();
    // Reached only when the text is empty, and the clipboard then keeps what it had.
    if (end <= start) {
        return;
    }
    auto* data = new QMimeData;
    {
        // The mime data shares the string at first. The overwrite in ~Transient detaches from it,
        // so the clipboard's text stays readable while the transient's own buffer is blanked.
        secret_text_view::Transient segment(text_.view().substr(start, end - start));
        data->setText(segment.text);
    }
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of `data`, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
}

int SecretTextView::lineHeight() const {
    return QFontMetrics(font()).lineSpacing();
}

qreal SecretTextView::characterWidth() const {
    // The advance as drawn, fractions included: a width rounded down puts more characters
    // on a line than the view has room for, and the last of a long line would be cut off.
    // Measured over a run of characters, as a line is laid out, not from one alone.
    constexpr int run = 64;
    // If 64 characters measure 460.8, each is 7.2 wide, and a viewport of 320 fits floor((320 -
    // 24) / 7.2) = 41 on a line. The minimum of 1 keeps the divisions by this width away from
    // zero.
    return std::max<qreal>(
        1, QFontMetricsF(font()).horizontalAdvance(QString(run, QLatin1Char('M'))) / run);
}

void SecretTextView::relayout() {
    lines_.clear();
    const std::string_view text = text_.view();
    // Lines end at a line feed; a line wider than the view wraps at the view's width, as
    // the monospaced font makes every character equally wide.
    const int usable = std::max(
        1, static_cast<int>(std::floor((viewport()->width() - 2 * inset) / characterWidth())));
    std::size_t start = 0;
    // The `<=` gives a text that ends in a line feed its last, empty line: "ab\n" becomes {0, 2}
    // and {3, 0}.
    while (start <= text.size()) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        // With room for 10 characters, a line of 25 bytes from offset 0 becomes {0, 10}, {10, 10}
        // and {20, 5}. The body runs at least once, so a blank line still gets an entry and its
        // height.
        std::size_t segment = start;
        do {
            const std::size_t length =
                std::min<std::size_t>(static_cast<std::size_t>(usable), end - segment);
            lines_.push_back({segment, length});
            segment += length;
        } while (segment < end);
        if (feed == std::string_view::npos) {
            break;
        }
        start = feed + 1;
    }
    // The loop makes one line {0, 0} even for an empty text. Dropping it makes lineCount() 0 and
    // lets offsetAt() return early.
    if (text.empty()) {
        lines_.clear();
    }
    const int contentHeight = static_cast<int>(lines_.size()) * lineHeight() + 2 * inset;
    verticalScrollBar()->setPageStep(viewport()->height());
    // A range of 0 hides the bar when everything fits. When the bar appears it narrows the
    // viewport, and the resize that follows brings control back here to wrap at the new width.
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
    viewport()->update();
}

QSize SecretTextView::viewportSizeHint() const {
    return {320, static_cast<int>(lines_.size()) * lineHeight() + 2 * inset};
}

void SecretTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

std::size_t SecretTextView::offsetAt(QPoint position) const {
    if (lines_.empty()) {
        return 0;
    }
    const int y = position.y() + verticalScrollBar()->value() - inset;
    // A drag above the first line or below the last is held to that line, so the index is valid.
    const int row = std::clamp(y / lineHeight(), 0, static_cast<int>(lines_.size()) - 1);
    const Line& line = lines_[static_cast<std::size_t>(row)];
    // Adding 0.5 picks the nearer gap between characters. At 7.2 a character, x = 31 is 2.64
    // characters in and gives column 3, while x = 28 gives 2. The return below stops at the line's
    // end.
    const int column =
        std::max(0, static_cast<int>(std::floor((position.x() - inset) / characterWidth() + 0.5)));
    return line.start + std::min<std::size_t>(line.length, static_cast<std::size_t>(column));
}

void SecretTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(kit::squirclePath(QRectF(viewport()->rect()), 12), kit::V::raised);
    painter.setFont(font());
    const int height = lineHeight();
    const int ascent = QFontMetrics(font()).ascent();
    const int scrolled = verticalScrollBar()->value();
    const std::size_t selStart = selectionStart();
    const std::size_t selEnd = selectionEnd();
    QColor selection = kit::V1::accent;
    selection.setAlphaF(0.45f);
    for (std::size_t row = 0; row < lines_.size(); ++row) {
        const int top = inset + static_cast<int>(row) * height - scrolled;
        // Rows wholly outside the viewport are skipped, so no transient string is made for them.
        if (top + height < 0 || top > viewport()->height()) {
            continue;
        }
        const Line& line = lines_[row];
        // The selection is cut to this line. Selecting 5 to 18 over lines {0, 10} and {10, 10}
        // fills columns 5 to 10 of the first and 0 to 8 of the second.
        const std::size_t from = std::max(selStart, line.start);
        const std::size_t to = std::min(selEnd, line.start + line.length);
        if (from < to) {
            painter.fillRect(QRectF(inset + static_cast<qreal>(from - line.start) * characterWidth(),
                                    top, static_cast<qreal>(to - from) * characterWidth(), height),
                             selection);
        }
        secret_text_view::Transient shown(text_.view().substr(line.start, line.length));
        painter.setPen(kit::V::text);
        painter.drawText(QPoint(inset, top + ascent), shown.text);
    }
}

void SecretTextView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    cursor_ = offsetAt(event->position().toPoint());
    // With Shift held the anchor stays, so the click extends the selection from where it began.
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        anchor_ = cursor_;
    }
    viewport()->update();
}

void SecretTextView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        cursor_ = offsetAt(event->position().toPoint());
        viewport()->update();
    }
}

void SecretTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    std::size_t moved = cursor_;
    switch (event->key()) {
    case Qt::Key_Left:
        // The offset is unsigned, so stepping left from 0 must be caught before it wraps round.
        moved = cursor_ > 0 ? cursor_ - 1 : 0;
        break;
    case Qt::Key_Right:
        moved = std::min(text_.size(), cursor_ + 1);
        break;
    case Qt::Key_Home:
        // Home and End go to the ends of the whole text, not of the current line.
        moved = 0;
        break;
    case Qt::Key_End:
        moved = text_.size();
        break;
    // Other keys go to the base class, which scrolls on the arrow and page keys, and the selection
    // is left alone.
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    cursor_ = moved;
    if (!extend) {
        anchor_ = cursor_;
    }
    viewport()->update();
}

}  // namespace quorvane::pages
