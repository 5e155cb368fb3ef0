#include "QuorvaneWindow/kit/V1SpotlightPager.hpp"

#include <QApplication>
#include <QCursor>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/MotionWatch.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::kit {

// Geometry

int SpotlightPaging::columns(double width, int count) {
    return width >= twoColumnWidth && count > 1 ? 2 : 1;
}

int SpotlightPaging::pages(double width, int count) {
    return LandingLayout::spotlightPages(width, count);
}

double SpotlightPaging::cardWidth(double width, int columns) {
    return std::max(0.0, (width - (columns - 1) * cardSpacing) / columns);
}

int SpotlightPaging::visiblePage(int page, int pages) {
    return std::max(0, std::min(pages - 1, page));
}

std::vector<int> SpotlightPaging::indices(int page, int columns, int count) {
    std::vector<int> shown;
    for (int index = page * columns; index < std::min(count, page * columns + columns); ++index) {
        shown.push_back(index);
    }
    return shown;
}

std::vector<SpotlightPaging::SweepStop> SpotlightPaging::sweepStops(double wipe) {
    std::vector<SweepStop> stops{{std::max(0.0, wipe - 0.55), 0.0},
                                 {std::max(0.001, wipe - 0.22), 0.62},
                                 {std::clamp(wipe, 0.002, 1.0), 0.0}};
    std::stable_sort(stops.begin(), stops.end(), [](const SweepStop& a, const SweepStop& b) {
        return a.position < b.position;
    });
    std::vector<SweepStop> inside;
    for (const SweepStop& stop : stops) {
        if (stop.position <= 1.0) {
            inside.push_back(stop);
            continue;
        }
        if (!inside.empty() && inside.back().position < 1.0) {
            const SweepStop& last = inside.back();
            const double along = (1.0 - last.position) / (stop.position - last.position);
            inside.push_back({1.0, last.opacity + (stop.opacity - last.opacity) * along});
        }
        break;
    }
    return inside;
}

// TypewriterText

namespace spotlight_pager {

int milliseconds(double seconds) {
    return static_cast<int>(std::lround(seconds * 1000.0));
}

// The character boundaries of `text`, as offsets after each user-perceived character.
std::vector<qsizetype> characterEnds(const QString& text) {
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) {
        ends.push_back(finder.position());
    }
    return ends;
}

// Whether every pixel of `picture` is fully opaque.
bool opaque(const QPixmap& picture) {
    if (!picture.hasAlphaChannel()) {
        return true;
    }
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace spotlight_pager

TypewriterText::TypewriterText(const QString& text, const QFont& font, const QColor& colour,
                               double speed, double eraseSpeed, QWidget* parent)
    : QLabel(parent),
      colour_(colour),
      speedMs_(spotlight_pager::milliseconds(speed)),
      eraseMs_(spotlight_pager::milliseconds(eraseSpeed)) {
    setTextFormat(Qt::PlainText);
    QLabel::setText(text);
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    timer_.setTimerType(Qt::PreciseTimer);
    motion::watch(&timer_);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { step(); });
}

void TypewriterText::changeText(const QString& text) {
    if (text == fullText()) {
        return;
    }
    whole_ = false;
    QLabel::setText(text);
    updateGeometry();
    if (isVisible()) {
        startReveal();
    }
}

void TypewriterText::setMaximumLines(int lines) {
    if (lines != maximumLines_) {
        maximumLines_ = lines;
        updateGeometry();
        update();
    }
}

void TypewriterText::showWhole() {
    whole_ = true;
    if (isVisible()) {
        startReveal();
    }
}

void TypewriterText::startReveal() {
    timer_.stop();
    typed_ = 0;
    if (whole_ || desktop::ReduceMotion::enabled()) {
        erasing_ = false;
        displayed_ = fullText();
        dropBackdrop();
        update();
        return;
    }
    erasing_ = !displayed_.isEmpty();
    // The backdrop is kept at the first character, once the card is laid out and drawn:
    // drawing it here, inside the page's own layout, would lay the page out again.
    wantsBackdrop_ = true;
    timer_.start(erasing_ ? eraseMs_ : speedMs_);
}

void TypewriterText::keepBackdrop() {
    kept_ = QPixmap();
    if (!backdrop_ || !isVisible() || width() <= 0 || height() <= 0 ||
        !backdrop_->isAncestorOf(this)) {
        return;
    }
    // The backdrop as it is drawn under this label, with this label drawing nothing.
    const qreal ratio = devicePixelRatioF();
    QPixmap drawn(size() * ratio);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    // Only what the backdrop and its children paint: no window colour under them, so a
    // see-through backdrop stays see-through here.
    keeping_ = true;
    backdrop_->render(&drawn, QPoint(), QRegion(QRect(mapTo(backdrop_, QPoint()), size())),
                      QWidget::DrawChildren);
    keeping_ = false;
    // Only a backdrop that covers every pixel may stand for what lies below: anything
    // see-through would let the ancestors show, and they are no longer drawn.
    if (drawn.isNull() || !spotlight_pager::opaque(drawn)) {
        return;
    }
    kept_ = drawn;
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void TypewriterText::dropBackdrop() {
    wantsBackdrop_ = false;
    if (kept_.isNull()) {
        return;
    }
    kept_ = QPixmap();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    update();
}

void TypewriterText::step() {
    if (wantsBackdrop_ && kept_.isNull()) {
        wantsBackdrop_ = false;
        keepBackdrop();
    }
    if (erasing_) {
        const std::vector<qsizetype> ends = spotlight_pager::characterEnds(displayed_);
        displayed_.truncate(ends.size() > 1 ? ends[ends.size() - 2] : 0);
        if (displayed_.isEmpty()) {
            erasing_ = false;
            timer_.setInterval(speedMs_);
        }
        update();
        return;
    }
    // An empty text still waits once before it ends.
    const std::vector<qsizetype> ends = spotlight_pager::characterEnds(fullText());
    const std::size_t total = std::max<std::size_t>(1, ends.size());
    typed_ = std::min(typed_ + 1, static_cast<int>(total));
    const auto shown = static_cast<std::size_t>(typed_);
    displayed_ = shown <= ends.size() ? fullText().left(ends[shown - 1]) : fullText();
    if (shown >= total) {
        timer_.stop();
        // The whole text stands: it is drawn over its ancestors again, as any label is, so
        // a change of the card under it shows.
        dropBackdrop();
    }
    update();
}

QStringList wrappedLines(const QString& text, const QFont& font, int width, int maximumLines) {
    QStringList shown;
    if (text.isEmpty() || width <= 0) {
        return shown;
    }
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (maximumLines == 0 || shown.size() < maximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        const bool last = maximumLines != 0 && shown.size() == maximumLines - 1;
        if (last && line.textStart() + line.textLength() < text.size()) {
            shown << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight,
                                        width);
            break;
        }
        shown << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return shown;
}

QStringList TypewriterText::lines(const QString& text, int width) const {
    if (!wordWrap() && !text.isEmpty() && width > 0) {
        return {QFontMetrics(font()).elidedText(text, Qt::ElideRight, width)};
    }
    return wrappedLines(text, font(), width, maximumLines_);
}

int TypewriterText::heightForWidth(int width) const {
    return static_cast<int>(lines(fullText(), width).size()) * QFontMetrics(font()).lineSpacing();
}

QSize TypewriterText::sizeHint() const {
    const int natural = QFontMetrics(font()).horizontalAdvance(fullText()) + 1;
    const int width = wordWrap() ? std::min(natural, 320) : natural;
    return {width, std::max(heightForWidth(width), QFontMetrics(font()).lineSpacing())};
}

QSize TypewriterText::minimumSizeHint() const {
    return {0, fullText().isEmpty() ? 0 : QFontMetrics(font()).lineSpacing()};
}

void TypewriterText::paintEvent(QPaintEvent*) {
    if (keeping_) {
        return;
    }
    QPainter painter(this);
    if (!kept_.isNull()) {
        painter.drawPixmap(0, 0, kept_);
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(colour_);
    const QFontMetrics metrics(font());
    // The shown part breaks where the whole text does only as far as it goes, so it is laid
    // out on its own at the same width and line limit.
    int y = metrics.ascent();
    const int limit = height();
    for (const QString& line : lines(displayed_, width())) {
        if (y - metrics.ascent() + metrics.height() > limit + 1) {
            break;
        }
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

void TypewriterText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // A kept backdrop is of the old size: the one under the new size is kept at the next
    // character, and until then the label draws over its ancestors as any label does.
    if (!kept_.isNull()) {
        kept_ = QPixmap();
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        wantsBackdrop_ = timer_.isActive();
    }
}

void TypewriterText::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    startReveal();
}

void TypewriterText::hideEvent(QHideEvent* event) {
    timer_.stop();
    kept_ = QPixmap();
    wantsBackdrop_ = false;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    QLabel::hideEvent(event);
}

// The chevrons and the dots of the indicator

SpotlightChevronButton::SpotlightChevronButton(const QString& symbol, const QString& name,
                                               QWidget* parent)
    : KeyboardFocusButton(parent), glyph_(symbol) {
    setAccessibleName(name);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QFont font = desktop::Fonts::symbols(11);
    font.setWeight(V1::Weight::semibold);
    setFont(font);
    focusRing(this, 6);
}

QColor SpotlightChevronButton::colour() const {
    return isEnabled() ? V1::accentText : V1::textMuted;
}

QSize SpotlightChevronButton::sizeHint() const {
    return {QFontMetrics(font()).horizontalAdvance(glyph_) + 8, V1SpotlightPager::indicatorHeight};
}

void SpotlightChevronButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    painter.setPen(colour());
    painter.drawText(rect(), Qt::AlignCenter, glyph_);
    if (showsFocusRing()) {
        strokeInside(painter, QRectF(rect()), 6, V1::focus, 2);
    }
}

namespace spotlight_pager {

// One 5-point circle per page, 4 apart: the visible page in the accent text colour.
class PageDots : public QWidget {
  public:
    explicit PageDots(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("spotlightDots"));
        accessibility::mark(this, accessibility::Mark::Element);
    }

    void setPages(int pages, int current) {
        pages_ = pages;
        current_ = current;
        setAccessibleName(QStringLiteral("Spotlight %1 of %2").arg(current + 1).arg(pages));
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        return {std::max(0, pages_ * diameter + (pages_ - 1) * spacing),
                V1SpotlightPager::indicatorHeight};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double top = (height() - diameter) / 2.0;
        for (int page = 0; page < pages_; ++page) {
            QColor fill = V1::textMuted;
            fill.setAlphaF(0.45f);
            painter.setBrush(page == current_ ? V1::accentText : fill);
            painter.drawEllipse(QRectF(page * (diameter + spacing), top, diameter, diameter));
        }
    }

  private:
    static constexpr int diameter = 5;
    static constexpr int spacing = 4;
    int pages_ = 0;
    int current_ = 0;
};

// The band of light over the card row. It adds its colour to what lies below, so the cards
// brighten where it passes, and takes no clicks, but in the moment after a timed turn: a
// press then is the pager's, which turns the page back.
class SweepOverlay : public QWidget {
  public:
    explicit SweepOverlay(V1SpotlightPager* pager, QWidget* parent)
        : QWidget(parent), pager_(pager) {
        setObjectName(QStringLiteral("spotlightSweep"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        accessibility::mark(this, accessibility::Mark::Hidden);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        pager_->takeBackTurn();
    }

    void paintEvent(QPaintEvent*) override {
        const double wipe = pager_->wipe();
        if (wipe >= SpotlightPaging::sweepRest) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        const QRectF bounds(rect());
        QLinearGradient gradient(bounds.left(), 0, bounds.right(), 0);
        const QColor base = pager_->sweepColour();
        for (const SpotlightPaging::SweepStop& stop : SpotlightPaging::sweepStops(wipe)) {
            QColor colour = base;
            colour.setAlphaF(static_cast<float>(stop.opacity));
            gradient.setColorAt(stop.position, colour);
        }
        fillSquircle(painter, bounds, 12, gradient);
    }

  private:
    V1SpotlightPager* pager_;
};

}  // namespace spotlight_pager

// V1SpotlightPager

V1SpotlightPager::V1SpotlightPager(int count, double height, std::optional<double> autoAdvance,
                                   GlowColor glowColor, Card card, QWidget* parent)
    : QWidget(parent),
      count_(std::max(0, count)),
      height_(std::max(0.0, height)),
      autoAdvance_(autoAdvance),
      glowColor_(std::move(glowColor)),
      card_(std::move(card)),
      row_(new QWidget(this)),
      indicator_(new QWidget(this)) {
    setObjectName(QStringLiteral("spotlight-row"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(std::lround(height_)));
    row_->setObjectName(QStringLiteral("spotlightCards"));
    overlay_ = new spotlight_pager::SweepOverlay(this, this);

    auto* controls = new QHBoxLayout(indicator_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    controls->addStretch(1);
    previous_ = new SpotlightChevronButton(desktop::symbolText("chevron.left"),
                                           QStringLiteral("Previous spotlight"), indicator_);
    auto* dots = new spotlight_pager::PageDots(indicator_);
    dots_ = dots;
    next_ = new SpotlightChevronButton(desktop::symbolText("chevron.right"),
                                       QStringLiteral("Next spotlight"), indicator_);
    controls->addWidget(previous_);
    controls->addWidget(dots_);
    controls->addWidget(next_);
    indicator_->setObjectName(QStringLiteral("spotlightIndicator"));
    indicator_->hide();
    // The buttons set the page at once; the sweep still marks the change.
    QObject::connect(previous_, &QAbstractButton::clicked, this,
                     [this] { choosePage(std::max(visiblePage() - 1, 0)); });
    QObject::connect(next_, &QAbstractButton::clicked, this,
                     [this] { choosePage(std::min(visiblePage() + 1, pages() - 1)); });

    advance_.setTimerType(Qt::CoarseTimer);
    motion::watch(&advance_);
    motion::watch(&sweep_);
    QObject::connect(&advance_, &QTimer::timeout, this, [this] {
        // Motion reduced while the wait ran: the row stays, and the wait ends.
        if (desktop::ReduceMotion::enabled()) {
            updateAdvance();
            return;
        }
        advance();
    });

    settle_.setSingleShot(true);
    settle_.setInterval(settleMilliseconds);
    QObject::connect(&settle_, &QTimer::timeout, this, [this] { settle(); });
    // Not a motion of the window's own: a hand at rest again draws nothing.
    still_.setSingleShot(true);
    still_.setInterval(stillMilliseconds);
    QObject::connect(&still_, &QTimer::timeout, this, [this] { still_.stop(); });

    sweep_.setStartValue(0.0);
    sweep_.setEndValue(SpotlightPaging::sweepRest);
    sweep_.setDuration(sweepMilliseconds);
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    sweep_.setEasingCurve(easeInOut);
    QObject::connect(&sweep_, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) {
                         wipe_ = value.toDouble();
                         overlay_->update();
                     });
    landingLayoutProbe(this, "spotlight-row");
    // The cards wait for the first width the pager is given: a card built at any other
    // width would only be built again.
}

void V1SpotlightPager::setHeight(double height) {
    height_ = std::max(0.0, height);
    // The new height arrives as a resize, which lays the row out again.
    setFixedHeight(static_cast<int>(std::lround(height_)));
}

void V1SpotlightPager::setCount(int count) {
    count_ = std::max(0, count);
    if (shownPage_ >= 0) {
        relayout();
    }
}

void V1SpotlightPager::updateCards(const std::function<bool(int index, QWidget* card)>& update) {
    bool rebuilt = false;
    for (auto it = shownCards_.begin(); it != shownCards_.end();) {
        if (update(it->first, it->second)) {
            ++it;
            continue;
        }
        delete it->second;
        it = shownCards_.erase(it);
        rebuilt = true;
    }
    if (rebuilt) {
        relayout();
    }
}

int V1SpotlightPager::pages() const {
    return SpotlightPaging::pages(width(), count_);
}

int V1SpotlightPager::columns() const {
    return SpotlightPaging::columns(width(), count_);
}

int V1SpotlightPager::visiblePage() const {
    return SpotlightPaging::visiblePage(page_, pages());
}

double V1SpotlightPager::cardWidth() const {
    return SpotlightPaging::cardWidth(width(), columns());
}

std::vector<QWidget*> V1SpotlightPager::cards() const {
    std::vector<QWidget*> shown;
    for (const auto& [index, card] : shownCards_) {
        shown.push_back(card);
    }
    return shown;
}

QColor V1SpotlightPager::sweepColour() const {
    return glowColor_ ? glowColor_(visiblePage()) : white();
}

QSize V1SpotlightPager::sizeHint() const {
    return {static_cast<int>(SpotlightPaging::twoColumnWidth),
            static_cast<int>(std::lround(height_))};
}

void V1SpotlightPager::advance() {
    const int count = pages();
    // A pointer at rest on the row, or on its way somewhere over the window, holds the page:
    // the wait goes on, and the next tick looks again.
    if (count < 2 || pointerRests() || holdsFocus() || handAtWork()) {
        return;
    }
    const int left = visiblePage();
    page_ = (page_ + 1) % count;
    ++lapTurns_;
    quietNextPage_ = true;
    relayout();
    quietNextPage_ = false;
    // For a moment a press on the row turns the page back, rather than acting on a card
    // the eye has not caught up with.
    turnedFrom_ = left;
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    settle_.start();
    // Drawn now, before a press waiting behind this tick is handled: what the screen shows
    // is the page that press turns back from, never a page built and not yet shown.
    if (isVisible()) {
        row_->repaint();
    }
}

bool V1SpotlightPager::pointerRests() const {
    if (hovered_) {
        return true;
    }
    QWidget* top = window();
    if (!isVisible() || !top->underMouse()) {
        return false;
    }
    // The pointer's place as the display has it now, and what of the window lies there (a
    // sheet over the row is not the row).
    const QWidget* under = top->childAt(top->mapFromGlobal(QCursor::pos()));
    return under != nullptr && (under == this || isAncestorOf(under));
}

void V1SpotlightPager::takeBackTurn() {
    if (turnedFrom_ < 0) {
        return;
    }
    page_ = turnedFrom_;
    settle();
    quietNextPage_ = true;
    relayout();
    quietNextPage_ = false;
    if (isVisible()) {
        row_->repaint();
    }
}

void V1SpotlightPager::settle() {
    settle_.stop();
    turnedFrom_ = -1;
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void V1SpotlightPager::startAt(int page) {
    if (shownPage_ < 0) {
        page_ = std::max(0, page);
    }
}

void V1SpotlightPager::choosePage(int page) {
    // A page the owner chose is the one meant: nothing takes it back.
    settle();
    page_ = page;
    relayout();
}

void V1SpotlightPager::relayout() {
    const int total = pages();
    // A page count that shrank takes the page with it.
    page_ = std::min(page_, total - 1);
    const int visible = visiblePage();
    const int columnCount = columns();
    const double cardWidth = SpotlightPaging::cardWidth(width(), columnCount);
    const int rowHeight =
        total >= 2 ? std::max(0, height() - stackSpacing - indicatorHeight) : height();

    if (visible != shownPage_) {
        // A new page is a new row: its cards start afresh and type their texts in again,
        // except on a timed turn, which nobody watches for.
        const bool first = shownPage_ < 0;
        for (auto& [index, card] : shownCards_) {
            delete card;
        }
        shownCards_.clear();
        shownPage_ = visible;
        if (!first && !quietNextPage_) {
            startSweep();
        }
    }
    const std::vector<int> wanted = SpotlightPaging::indices(visible, columnCount, count_);
    for (auto it = shownCards_.begin(); it != shownCards_.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
            delete it->second;
            it = shownCards_.erase(it);
        } else {
            ++it;
        }
    }
    row_->setGeometry(0, 0, width(), rowHeight);
    for (std::size_t position = 0; position < wanted.size(); ++position) {
        const int index = wanted[position];
        QWidget*& card = shownCards_[index];
        if (card == nullptr) {
            card = card_ ? card_(index, cardWidth) : new QWidget;
            card->setParent(row_);
            if (quietNextPage_) {
                // The typed texts are found among the card's labels: the type declares no
                // meta-object of its own, so a search by it would return every label.
                for (QLabel* label : card->findChildren<QLabel*>()) {
                    if (auto* text = dynamic_cast<TypewriterText*>(label)) {
                        text->showWhole();
                    }
                }
            }
            card->show();
        }
        const double left =
            static_cast<double>(position) * (cardWidth + SpotlightPaging::cardSpacing);
        const int x = static_cast<int>(std::lround(left));
        card->setGeometry(x, 0, static_cast<int>(std::lround(left + cardWidth)) - x, rowHeight);
    }
    overlay_->setGeometry(row_->geometry());
    overlay_->raise();

    indicator_->setVisible(total >= 2);
    indicator_->setGeometry(0, rowHeight + stackSpacing, width(), indicatorHeight);
    indicator_->setAccessibleName(
        QStringLiteral("Provider spotlight, page %1 of %2").arg(visible + 1).arg(total));
    previous_->setEnabled(visible > 0);
    next_->setEnabled(visible + 1 < total);
    static_cast<spotlight_pager::PageDots*>(dots_)->setPages(total, visible);
    updateAdvance();
}

void V1SpotlightPager::updateAdvance() {
    const bool runs = isVisible() && autoAdvance_ && pages() >= 2 && !hovered_ &&
                      !windowInactive_ && lapTurns_ < pages() &&
                      !desktop::ReduceMotion::enabled();
    if (!runs) {
        advance_.stop();
        advanceKey_.reset();
        return;
    }
    // The wait starts over when the interval or the page count changes, never for a page
    // the owner chose.
    const std::pair<int, int> key{spotlight_pager::milliseconds(*autoAdvance_), pages()};
    if (!advance_.isActive() || advanceKey_ != key) {
        advanceKey_ = key;
        advance_.start(key.first);
    }
}

void V1SpotlightPager::startSweep() {
    if (!isVisible() || desktop::ReduceMotion::enabled()) {
        return;
    }
    sweep_.stop();
    wipe_ = 0.0;
    sweep_.start();
    overlay_->update();
}

void V1SpotlightPager::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void V1SpotlightPager::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    lapTurns_ = 0;
    watchWindow();
    updateAdvance();
}

void V1SpotlightPager::watchWindow() {
    QWindow* shownIn = window()->windowHandle();
    if (shownIn == watchedWindow_) {
        return;
    }
    if (watchedWindow_) {
        watchedWindow_->removeEventFilter(this);
    }
    watchedWindow_ = shownIn;
    if (shownIn != nullptr) {
        shownIn->installEventFilter(this);
    }
}

bool V1SpotlightPager::eventFilter(QObject* watched, QEvent* event) {
    // Every move of the pointer over the window reaches the window first, whichever widget
    // it is over and whether or not any of them follows the pointer.
    if (watched == watchedWindow_ && event->type() == QEvent::MouseMove && isVisible()) {
        still_.start();
        if (isSettling()) {
            settle_.start();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool V1SpotlightPager::event(QEvent* event) {
    // A window's children hear of its activation through these two events alone.
    if (event->type() == QEvent::WindowActivate) {
        windowInactive_ = false;
        lapTurns_ = 0;
        updateAdvance();
    } else if (event->type() == QEvent::WindowDeactivate) {
        windowInactive_ = true;
        updateAdvance();
    }
    return QWidget::event(event);
}

void V1SpotlightPager::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovered_ = true;
    updateAdvance();
}

void V1SpotlightPager::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = false;
    // The wait starts over once the pointer has left: the page never changes the moment
    // it moves away, and the owner who looked gets another lap.
    lapTurns_ = 0;
    updateAdvance();
}

bool V1SpotlightPager::holdsFocus() const {
    const QWidget* focused = QApplication::focusWidget();
    return focused != nullptr && isAncestorOf(focused);
}

void V1SpotlightPager::hideEvent(QHideEvent* event) {
    advance_.stop();
    advanceKey_.reset();
    settle();
    still_.stop();
    sweep_.stop();
    wipe_ = SpotlightPaging::sweepRest;
    QWidget::hideEvent(event);
}

}  // namespace quorvane::kit
