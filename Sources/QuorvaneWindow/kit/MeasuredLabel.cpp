#include "QuorvaneWindow/kit/MeasuredLabel.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLibraryInfo>
#include <QMovie>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPicture>
#include <QPixmap>
#include <QRectF>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QTextOption>

#include "QuorvaneWindow/kit/WindowStyle.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane::kit {

namespace {

// The text as QFontMetrics lays it out: a carriage return is a space, a line feed breaks
// the line.
QString laidOutText(QString text) {
    for (QChar& character : text) {
        if (character == u'\r') {
            character = u' ';
        } else if (character == u'\n') {
            character = QChar::LineSeparator;
        }
    }
    return text;
}

// Whether a laid-out text may be laid out again without beginning anew: not with a
// toolkit built for debugging.
bool reusesGlyphs() {
    static const bool reuses = !QLibraryInfo::isDebugBuild();
    return reuses;
}

}  // namespace

MeasuredLabel::MeasuredLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

MeasuredLabel::MeasuredLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

MeasuredLabel::~MeasuredLabel() = default;

bool MeasuredLabel::Inputs::sameLayout(const Inputs& other) const {
    return margin == other.margin && indent == other.indent && frameWidth == other.frameWidth &&
           alignment == other.alignment && wordWrap == other.wordWrap &&
           direction == other.direction && contents == other.contents && text == other.text &&
           font == other.font;
}

bool MeasuredLabel::Inputs::operator==(const Inputs& other) const {
    return sameLayout(other) && minimum == other.minimum && maximum == other.maximum;
}

bool MeasuredLabel::measurable() const {
    constexpr Qt::TextInteractionFlags selectable =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    // Tabs are expanded to stops and U+009C separates variants of the text: both are
    // QLabel's to measure. So is no text, which costs nothing to measure and which QLabel
    // measures as an average character where it never had any.
    const QString& shown = text();
    return textFormat() == Qt::PlainText && !(textInteractionFlags() & selectable) &&
           buddy() == nullptr && movie() == nullptr && picture().isNull() && pixmap().isNull() &&
           !shown.isEmpty() && !shown.contains(u'\t') && !shown.contains(QChar(0x9c));
}

void MeasuredLabel::forget() const {
    hint_.reset();
    minimumHint_.reset();
    hintPolicy_.reset();
    hintCurrent_ = false;
    forgetHeights();
    shaped_.reset();
}

void MeasuredLabel::forgetHeights() const {
    heights_.fill(std::nullopt);
    nextHeight_ = 0;
}

void MeasuredLabel::follow() const {
    Inputs now{text(),      font(),         contentsMargins(),   margin(),
               indent(),    frameWidth(),   alignment(),         wordWrap(),
               layoutDirection(), minimumSize(), maximumSize()};
    if (inputs_ && *inputs_ == now) {
        return;
    }
    if (inputs_ && inputs_->sameLayout(now)) {
        // Only the limits changed. QLabel keeps its hints until something it lays out
        // changes, and reads the limits anew for each height it is asked; so does this.
        forgetHeights();
        hintCurrent_ = false;
    } else {
        forget();
    }
    inputs_ = std::move(now);
}

QSize MeasuredLabel::sizeHint() const {
    if (!measurable()) {
        return QLabel::sizeHint();
    }
    // QLabel polishes itself before it measures; so does this, so the font it reads is
    // the polished one either way.
    ensurePolished();
    follow();
    if (!minimumHint_) {
        // As QLabel does: the hint and the minimum are measured together.
        (void)minimumSizeHint();
    }
    return *hint_;
}

QSize MeasuredLabel::minimumSizeHint() const {
    if (!measurable()) {
        return QLabel::minimumSizeHint();
    }
    ensurePolished();
    follow();
    if (minimumHint_ && hintPolicy_ == sizePolicy()) {
        return *minimumHint_;
    }
    // QLabel's minimum: one line's height (or the hint's, if lower) and the width of the
    // longest word. Another size policy has both measured again.
    hint_ = sizeForWidth(-1);
    hintCurrent_ = true;
    QSize minimum(sizeForWidth(0).width(), sizeForWidth(QWIDGETSIZE_MAX).height());
    minimum.setHeight(std::min(minimum.height(), hint_->height()));
    minimumHint_ = minimum;
    hintPolicy_ = sizePolicy();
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
    if (width < 0 && hint_ && hintCurrent_) {
        // QLabel's size hint is its measure for a negative width.
        return hint_->height();
    }
    for (const auto& kept : heights_) {
        if (kept && kept->first == width) {
            return kept->second;
        }
    }
    const int height = sizeForWidth(width).height();
    heights_[nextHeight_] = std::pair{width, height};
    nextHeight_ = (nextHeight_ + 1) % heightsKept;
    return height;
}

// QLabel's flags for its text: the alignment for `direction`, and whether it wraps.
int MeasuredLabel::alignmentFlags(Qt::LayoutDirection direction) const {
    Qt::Alignment aligned = alignment();
    if (wordWrap()) {
        aligned |= Qt::Alignment(Qt::TextWordWrap);
    }
    return static_cast<int>(QStyle::visualAlignment(direction, aligned));
}

// QLabel's measure of its text, step by step: the margins, the indent (or, framed, half an
// "x" each side), the text's bounds in what is left of the width; a wrapped text with no
// width asked tries a width of 80 average characters, then half and a quarter of it while
// the lines stay few.
QSize MeasuredLabel::sizeForWidth(int width) const {
    if (minimumWidth() > 0) {
        width = std::max(width, minimumWidth());
    }
    const QMargins contents = contentsMargins();
    const QSize contentsMargin(contents.left() + contents.right(),
                               contents.top() + contents.bottom());
    int hextra = 2 * margin();
    int vextra = hextra;
    const QFontMetrics metrics = fontMetrics();

    const int align =
        alignmentFlags(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    int indentation = indent();
    if (indentation < 0 && frameWidth() != 0) {
        indentation = metrics.horizontalAdvance(u'x') - margin() * 2;
    }
    if (indentation > 0) {
        if ((align & Qt::AlignLeft) || (align & Qt::AlignRight)) {
            hextra += indentation;
        }
        if ((align & Qt::AlignTop) || (align & Qt::AlignBottom)) {
            vextra += indentation;
        }
    }
    // Centring is left out: it halves, and only the size is wanted.
    const int flags = align & ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const bool tryWidth = width < 0 && (align & Qt::TextWordWrap);
    if (tryWidth) {
        width = std::min(metrics.averageCharWidth() * 80, maximumSize().width());
    } else if (width < 0) {
        width = 2000;
    }
    width -= hextra + contentsMargin.width();
    QRect bounds = textBounds(width, flags);
    if (tryWidth && bounds.height() < 4 * metrics.lineSpacing() && bounds.width() > width / 2) {
        bounds = textBounds(width / 2, flags);
    }
    if (tryWidth && bounds.height() < 2 * metrics.lineSpacing() && bounds.width() > width / 4) {
        bounds = textBounds(width / 4, flags);
    }
    const QSize contentsSize(bounds.width() + hextra, bounds.height() + vextra);
    return (contentsSize + contentsMargin).expandedTo(minimumSize());
}

void MeasuredLabel::ensureShaped(int flags) const {
    if (shaped_) {
        return;
    }
    shaped_ = std::make_unique<QTextLayout>(laidOutText(text()), font());
    shaped_->setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment((flags & Qt::AlignJustify) ? Qt::AlignJustify : Qt::AlignLeft);
    if (flags & Qt::TextWrapAnywhere) {
        option.setWrapMode(QTextOption::WrapAnywhere);
    }
    shaped_->setTextOption(option);
}

// The kept text in lines `lineWidth` wide, each at the next whole pixel after the one
// before and its leading; with `stopAt`, no line follows the one that reaches that height.
// Answers the block's height and its widest line.
std::pair<qreal, qreal> MeasuredLabel::layOut(qreal lineWidth, std::optional<qreal> stopAt) const {
    const qreal leading = QFontMetricsF(font()).leading();
    qreal height = -leading;
    qreal widest = 0;
    // Beginning a layout throws the shaped glyphs away. Once the text is laid out, its
    // lines are cleared instead and laid out again from the glyphs kept: the shaping is
    // most of the cost of a measure. A toolkit built for debugging insists on the
    // beginning (and its first line would come back invalid without one).
    QTextLine first;
    if (shaped_->lineCount() > 0 && reusesGlyphs()) {
        shaped_->clearLayout();
        first = shaped_->createLine();
    }
    if (!first.isValid()) {
        shaped_->beginLayout();
        first = shaped_->createLine();
    }
    for (QTextLine line = first; line.isValid(); line = shaped_->createLine()) {
        line.setLineWidth(lineWidth);
        height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        widest = std::max(widest, line.naturalTextWidth());
        if (stopAt && height >= *stopAt) {
            break;
        }
    }
    shaped_->endLayout();
    return {height, widest};
}

// Where the text's block sits in `box` for the alignment in `flags`.
QPointF MeasuredLabel::blockOffset(const QRectF& box, int flags, qreal height, qreal widest) {
    qreal top = 0;
    qreal left = 0;
    if (flags & Qt::AlignBottom) {
        top = box.height() - height;
    } else if (flags & Qt::AlignVCenter) {
        top = (box.height() - height) / 2;
    }
    if (flags & Qt::AlignRight) {
        left = box.width() - widest;
    } else if (flags & Qt::AlignHCenter) {
        left = (box.width() - widest) / 2;
    }
    return {left, top};
}

// What QFontMetrics::boundingRect answers for the box (0, 0, width, 2000): the lines laid
// out left to right and the block placed in the box by the alignment.
QRect MeasuredLabel::textBounds(int width, int flags) const {
    const QRectF box(QRect(0, 0, width, 2000));
    flags = static_cast<int>(QStyle::visualAlignment(Qt::LeftToRight, Qt::Alignment(flags)));
    // The text is never empty here: QLabel measures no text itself.
    ensureShaped(flags);
    const bool wraps = (flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere)) != 0;
    const auto [height, widest] =
        layOut(wraps ? std::max<qreal>(0, box.width()) : qreal(0x01000000), std::nullopt);
    const QPointF offset = blockOffset(box, flags, height, widest);
    return QRectF(box.x() + offset.x(), box.y() + offset.y(), widest, height).toAlignedRect();
}

// Whether the label paints its text from the kept layout: only where what it draws is
// known to be what QLabel draws, through the window's style (Fusion's text, in the
// foreground role's pen) onto the raster engine, in lines left to right without
// decorations or justification, which a drawn line keeps in the glyphs.
bool MeasuredLabel::paintsItself() const {
    const auto fusion = [](const QStyle* style) {
        return style != nullptr && style->name().compare(u"fusion", Qt::CaseInsensitive) == 0;
    };
    const QStyle* shown = style();
    const auto* window = dynamic_cast<const WindowStyle*>(shown);
    const QFont& current = font();
    return (fusion(shown) || (window != nullptr && fusion(window->baseStyle()))) &&
           measurable() && !text().isRightToLeft() && !(alignment() & Qt::AlignJustify) &&
           !current.underline() && !current.overline() && !current.strikeOut();
}

// QLabel's painting of plain text: the frame, then the text in its document rectangle
// (the contents less the margin and the indent, or, framed, half an "x"), as Fusion draws
// an item's text and as QPainter::drawText lays it out, from the glyphs kept.
void MeasuredLabel::paintEvent(QPaintEvent* event) {
    if (!paintsItself()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    if (painter.paintEngine() == nullptr || painter.paintEngine()->type() != QPaintEngine::Raster) {
        painter.end();
        QLabel::paintEvent(event);
        return;
    }
    drawFrame(&painter);

    const int align = alignmentFlags(Qt::LeftToRight);
    QRect document = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int indentation = indent();
    if (indentation < 0 && frameWidth() != 0) {
        indentation = fontMetrics().horizontalAdvance(u'x') / 2 - margin();
    }
    if (indentation > 0) {
        if (align & Qt::AlignLeft) {
            document.setLeft(document.left() + indentation);
        }
        if (align & Qt::AlignRight) {
            document.setRight(document.right() - indentation);
        }
        if (align & Qt::AlignTop) {
            document.setTop(document.top() + indentation);
        }
        if (align & Qt::AlignBottom) {
            document.setBottom(document.bottom() - indentation);
        }
    }

    // The kept text is the one shown only while the inputs stay the same, and a label can
    // be painted before anything measures it again.
    follow();

    QStyleOption option;
    option.initFrom(this);
    const QPen saved = painter.pen();
    painter.setPen(QPen(option.palette.brush(foregroundRole()), saved.widthF()));

    // As QPainter::drawText: the lines that fit (the first to reach the bottom is the
    // last), the block aligned, each line aligned in it, clipped to the box where the
    // block overflows it.
    const QRectF box(document);
    ensureShaped(align);
    const bool wraps = (align & (Qt::TextWordWrap | Qt::TextWrapAnywhere)) != 0;
    const auto [height, widest] =
        layOut(wraps ? std::max<qreal>(0, box.width()) : qreal(0x01000000), box.height());
    const QPointF offset = blockOffset(box, align, height, widest);
    const QRectF bounds(box.x() + offset.x(), box.y() + offset.y(), widest, height);
    const bool clips = !box.contains(bounds);
    if (clips) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    for (int index = 0; index < shaped_->lineCount(); ++index) {
        const QTextLine line = shaped_->lineAt(index);
        const qreal advance = line.horizontalAdvance();
        qreal left = 0;
        if (align & Qt::AlignRight) {
            left = box.width() - advance;
        } else if (align & Qt::AlignHCenter) {
            left = (box.width() - advance) / 2;
        }
        line.draw(&painter, QPointF(box.x() + left, box.y() + offset.y()));
    }
    if (clips) {
        painter.restore();
    }
    painter.setPen(saved);
}

void MeasuredLabel::changeEvent(QEvent* event) {
    // What the inputs do not show: the fonts the application has (their metrics under an
    // unchanged QFont) and the style.
    switch (event->type()) {
        case QEvent::ApplicationFontChange:
        case QEvent::StyleChange:
        // A font that compares equal can still be another: the screen's resolution.
        case QEvent::FontChange:
            forget();
            break;
        default:
            break;
    }
    QLabel::changeEvent(event);
}

}  // namespace quorvane::kit
