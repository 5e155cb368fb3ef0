/*
 * Builds and paints a getting-started card whose child widgets are thrown away and rebuilt
 * whenever its form changes. The given height and the current width pick a form, the form picks a
 * set of metrics, and build() turns these into either a compact column or a two-column card. The
 * free functions hold the arithmetic and the wording, so they work without a widget. The steps are
 * fixed at construction, so every count and label is worked out afresh from the same list on each
 * build. Clicks end in the three callbacks passed in; the card itself neither hides nor changes
 * when they run.
 */
#include "QuorvaneWindow/kit/V1ChecklistHero.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::kit {

namespace checklisthero {

constexpr qreal cardRadius = 16;

// Scales the alpha the colour already has instead of replacing it: a tone at alpha 0.5 with
// opacity 0.7 comes out at 0.35, so a translucent tone stays proportionally lighter.
QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

// The glyph becomes a single UTF-16 unit, so its code point has to fit in 16 bits.
QString glyphText(const QString& symbol) {
    return QString(QChar(static_cast<char16_t>(desktop::Symbols::glyph(utf8(symbol)))));
}

// Sized in pixels, so the symbol keeps its proportion to the fixed pixel sizes of the widgets that
// draw it.
QFont symbolFont(int pixelSize, QFont::Weight weight) {
    QFont font{qText(desktop::Symbols::fontFamily)};
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The 24-point close symbol.
class CloseSymbol : public KeyboardFocusButton<QAbstractButton> {
  public:
    explicit CloseSymbol(QWidget* parent) : KeyboardFocusButton(parent) {
        setObjectName(QStringLiteral("close-onboarding"));
        setAccessibleName(QStringLiteral("Close onboarding"));
        setFixedSize(24, 24);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        focusRing(this, 6);
        setProperty("symbol", QStringLiteral("xmark"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // Pressing dims the cross only; the opacity goes back to 1 before the focus ring is
        // stroked, so the ring stays at full strength during a press.
        painter.setOpacity(isDown() ? 0.6 : 1.0);
        painter.setFont(symbolFont(10, QFont::DemiBold));
        painter.setPen(V1::textSecondary);
        painter.drawText(QRectF(rect()), Qt::AlignCenter, glyphText(QStringLiteral("xmark")));
        if (showsFocusRing()) {
            painter.setOpacity(1.0);
            painter.setRenderHint(QPainter::Antialiasing, true);
            // The corner radius of 6 matches the one passed to focusRing in the constructor;
            // change both together.
            strokeInside(painter, QRectF(rect()), 6, V1::focus, 2);
        }
    }
};

// A step's mark: a check on the tone for a done step, an arrow in a toned ring otherwise.
class StepMark : public QWidget {
  public:
    StepMark(bool done, const QColor& tone, qreal edge, int symbolSize, QWidget* parent)
        : QWidget(parent), done_(done), tone_(tone), symbolSize_(symbolSize) {
        setObjectName(QStringLiteral("mark"));
        // The fraction of the edge is dropped; the metrics use whole numbers (20 and 26), so
        // nothing is lost.
        const int side = static_cast<int>(edge);
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // This property is not just a label: paintEvent reads it back to choose the glyph. The
        // fill and the glyph's colour come from done_ instead, so the two must agree.
        setProperty("symbol", done ? QStringLiteral("checkmark") : QStringLiteral("arrow.right"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const QRectF bounds(rect());
        if (done_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(tone_);
            painter.drawEllipse(bounds);
        } else {
            QPen ring(withOpacity(tone_, 0.7), 1);
            painter.setPen(ring);
            painter.setBrush(Qt::NoBrush);
            // A pen 1 wide straddles its path. Pulling the ellipse in by half a unit on each side
            // keeps the whole stroke inside the widget: in a 26-wide mark the path is 25 across
            // and the ring reaches exactly from 0 to 26. Without this the outer half would be
            // clipped.
            painter.drawEllipse(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        painter.setFont(symbolFont(symbolSize_, QFont::Bold));
        painter.setPen(done_ ? V1::onAccent : tone_);
        painter.drawText(bounds, Qt::AlignCenter, glyphText(property("symbol").toString()));
    }

  private:
    bool done_;
    QColor tone_;
    int symbolSize_;
};

// The progress bar: a toned track with the fill from the leading edge.
class ProgressBar : public QWidget {
  public:
    ProgressBar(int completed, int total, const QColor& tone, QWidget* parent)
        : QWidget(parent), completed_(completed), total_(total), tone_(tone) {
        setObjectName(QStringLiteral("progress-bar"));
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Left out of the accessibility tree because the surrounding progress element already
        // speaks the count; otherwise the same fact would turn up twice.
        accessibility::mark(this, accessibility::Mark::Hidden);
    }
    // Derived from the live width on each call, so the fill follows a resize with no stored value
    // to refresh.
    qreal fillWidth() const { return checklistProgressWidth(width(), completed_, total_); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF track(rect());
        painter.fillPath(capsulePath(track), withOpacity(tone_, 0.18));
        const qreal fill = fillWidth();
        // With nothing done, or no steps at all, only the track is drawn.
        if (fill > 0) {
            painter.fillPath(capsulePath(QRectF(0, 0, fill, track.height())), tone_);
        }
    }

  private:
    int completed_;
    int total_;
    QColor tone_;
};

QFont eyebrowFont() {
    QFont font = systemFont(10, V1::Weight::bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

QFont standardTitleFont() {
    QFont font = systemFont(19, V1::Weight::bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.38);
    return font;
}

}  // namespace checklisthero

// Both limits are exclusive: 360 by 150 is already standardShort, and a height of exactly 200 is
// standard. Width only decides between compact and the rest, so 340 by 220 is compact despite its
// height, while 500 by 180 is standardShort.
ChecklistHeroForm checklistHeroForm(qreal width, qreal height) {
    if (width < 360 || height < 150) {
        return ChecklistHeroForm::compact;
    }
    return height < 200 ? ChecklistHeroForm::standardShort : ChecklistHeroForm::standard;
}

// The values are positional and follow the field order of ChecklistHeroMetrics, so adding or
// moving a field there means editing all three lists here.
ChecklistHeroMetrics checklistHeroMetrics(ChecklistHeroForm form) {
    switch (form) {
        case ChecklistHeroForm::compact:
            return {
                QMarginsF(12, 12, 12, 12), 0, 8, false, 0, false, 0, 0, 0, true, false, 0, true};
        case ChecklistHeroForm::standardShort:
            return {
                QMarginsF(16, 12, 16, 12), 16, 8, false, 2, true, 20, 10, 12, true, false, 8, true};
        case ChecklistHeroForm::standard:
            // Standard leaves the switch and takes the return below it, which also gives the
            // function a result for any value the switch doesn't list.
            break;
    }
    return {QMarginsF(24, 20, 24, 20),
            24,
            12,
            true,
            std::nullopt,
            true,
            26,
            12,
            13,
            false,
            true,
            12,
            false};
}

// Counts done flags wherever they stand, so steps may be finished out of order; the result lies
// between 0 and the number of steps.
int completedSteps(const std::vector<V1ChecklistStep>& steps) {
    return static_cast<int>(std::count_if(steps.begin(), steps.end(),
                                          [](const V1ChecklistStep& step) { return step.done; }));
}

qreal checklistProgressWidth(qreal trackWidth, int completed, int total) {
    if (total <= 0) {
        return 0;
    }
    // The track width is floating point, so starting with it keeps the whole expression in
    // floating point: 300 * 2 / 5 gives 120. Dividing the two ints first would give 0 for every
    // unfinished list. The result is not clamped; it stays within the track because completed
    // never exceeds total when it comes from completedSteps.
    return trackWidth * completed / total;
}

// List order decides, not progress: with the first and third steps done, the second is returned.
// An empty list also falls through to the closing text.
QString checklistNextStep(const std::vector<V1ChecklistStep>& steps) {
    for (const V1ChecklistStep& step : steps) {
        if (!step.done) {
            return step.title;
        }
    }
    return QStringLiteral("Setup complete");
}

QString checklistProgressText(int completed, int total) {
    return QStringLiteral("%1 of %2 complete").arg(completed).arg(total);
}

QString checklistProgressLabel(int completed, int total) {
    return QStringLiteral("%1 of %2 setup steps complete").arg(completed).arg(total);
}

// Joined with + because the title is free text: a "%1" inside it stays as it is, where chained
// arg() calls would take it for a placeholder. A title "Set up", 2 of 5 and a summary "Nearly
// there" read "Set up. 2 of 5 complete. Nearly there".
QString checklistCompactLabel(const QString& title, int completed, int total,
                              const QString& summary) {
    return title + QStringLiteral(". ") + QString::number(completed) + QStringLiteral(" of ") +
           QString::number(total) + QStringLiteral(" complete. ") + summary;
}

QString checklistStandardLabel(const QString& title, const QString& summary) {
    return title + QStringLiteral(". ") + summary;
}

QString checklistStepLabel(const V1ChecklistStep& step) {
    return step.title + QStringLiteral(", ") + step.status;
}

// The form is first chosen from the width QWidget starts with, before any layout has run. A new
// child widget is 100 wide, so a hero made with a parent begins compact and is rebuilt by
// resizeEvent once it gets its real width.
V1ChecklistHero::V1ChecklistHero(const QString& eyebrow, const QString& title,
                                 const QString& summary, std::vector<V1ChecklistStep> steps,
                                 const QColor& tone, qreal height, std::function<void()> onClose,
                                 std::function<void()> onSkip, std::function<void()> onContinue,
                                 QWidget* parent)
    : QWidget(parent),
      eyebrow_(eyebrow),
      title_(title),
      summary_(summary),
      steps_(std::move(steps)),
      tone_(tone),
      height_(height),
      onClose_(std::move(onClose)),
      onSkip_(std::move(onSkip)),
      onContinue_(std::move(onContinue)),
      form_(checklistHeroForm(width(), height)) {
    setObjectName(QStringLiteral("checklist-hero"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // This layout must exist before build() runs, since build() adds the content through layout().
    // It outlives every rebuild and holds one item at a time.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    build();
}

QSize V1ChecklistHero::sizeHint() const {
    // Rounded to the nearest whole unit, so a height of 180.6 asks for 181. The form is still
    // chosen from the unrounded height.
    return {640, static_cast<int>(std::lround(height_))};
}

qreal V1ChecklistHero::progressFillWidth() const {
    // The unchecked cast holds because bar_ is only ever set to a ProgressBar, in buildStandard,
    // and is null whenever the compact form is up.
    return bar_ != nullptr ? static_cast<checklisthero::ProgressBar*>(bar_)->fillWidth() : 0;
}

void V1ChecklistHero::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Uses the height given at construction, not the widget's current one, so only a change of
    // width can switch the form.
    const ChecklistHeroForm now = checklistHeroForm(width(), height_);
    // Rebuilding only on a change keeps the child widgets, and with them the keyboard focus, while
    // the card is resized within one form.
    if (now != form_) {
        form_ = now;
        build();
    }
    if (cornerClose_ != nullptr) {
        // The corner button belongs to no layout, so it is placed by hand after each resize: in a
        // hero 640 wide its left edge goes to 640 - 8 - 24 = 608. Raising it keeps it above the
        // content, which covers the whole card.
        cornerClose_->move(width() - 8 - cornerClose_->width(), 8);
        cornerClose_->raise();
    }
}

// Shared by the compact header and the standard card's corner; the parent passed in owns the
// button. With no close action set, a click does nothing.
QAbstractButton* V1ChecklistHero::closeSymbolButton(QWidget* parent) {
    auto* button = new checklisthero::CloseSymbol(parent);
    connect(button, &QAbstractButton::clicked, this, [this] {
        if (onClose_) {
            onClose_();
        }
    });
    return button;
}

void V1ChecklistHero::build() {
    // Deleting the content destroys its children, including the bar, and takes it out of the
    // layout. The corner button is a child of the hero itself, so it needs its own delete. The
    // pointers are cleared before building because the compact form sets neither bar_ nor
    // cornerClose_, and a stale one would be used by the next resize or progressFillWidth().
    delete content_;
    delete cornerClose_;
    content_ = nullptr;
    cornerClose_ = nullptr;
    bar_ = nullptr;
    const ChecklistHeroMetrics metrics = checklistHeroMetrics(form_);
    content_ = form_ == ChecklistHeroForm::compact ? buildCompact() : buildStandard(metrics);
    const int total = static_cast<int>(steps_.size());
    // The compact card has no progress element, so its name carries the count, as well as the
    // summary it doesn't draw. The standard forms leave the count to the progress element's own
    // name.
    setAccessibleName(form_ == ChecklistHeroForm::compact
                          ? checklistCompactLabel(title_, completedSteps(steps_), total, summary_)
                          : checklistStandardLabel(title_, summary_));
    layout()->addWidget(content_);
    // Without a continue action the standard card's main button becomes Close, so a corner symbol
    // would repeat it. The compact card has its close symbol in the header.
    if (form_ != ChecklistHeroForm::compact && onContinue_) {
        cornerClose_ = closeSymbolButton(this);
        cornerClose_->move(width() - 8 - cornerClose_->width(), 8);
        cornerClose_->raise();
        // A child added to a parent that is already visible stays hidden until shown, and no
        // layout does that for this button. It matters when a resize triggers the rebuild.
        cornerClose_->show();
    }
    update();
}

QWidget* V1ChecklistHero::buildCompact() {
    const ChecklistHeroMetrics metrics = checklistHeroMetrics(ChecklistHeroForm::compact);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("compact"));
    auto* column = new QVBoxLayout(content);
    const QMargins margins = metrics.margins.toMargins();
    column->setContentsMargins(margins);
    column->setSpacing(static_cast<int>(metrics.stackGap));

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = new ClampedText(title_, systemFont(14, V1::Weight::bold), V1::text, 2, content);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title, 1, Qt::AlignTop);
    header->addSpacing(4);
    header->addWidget(closeSymbolButton(content), 0, Qt::AlignTop);
    column->addLayout(header);

    auto* next =
        new ClampedText(checklistNextStep(steps_), systemFont(12), V1::textSecondary, 2, content);
    next->setObjectName(QStringLiteral("next-step"));
    column->addWidget(next);
    // Takes up the spare height, keeping the title and next step at the top and the buttons at the
    // bottom.
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (onContinue_) {
        auto* go = new V1TonedButton(V1TonedButton::Kind::filled, tone_, true,
                                     QStringLiteral("Continue"), content);
        // Called without a check because this button only exists when onContinue_ is set, and
        // nothing changes the callback afterwards.
        connect(go, &QAbstractButton::clicked, this, [this] { onContinue_(); });
        buttons->addWidget(go);
    }
    auto* skip = new V1TonedButton(V1TonedButton::Kind::outline, tone_, true,
                                   QStringLiteral("Skip"), content);
    connect(skip, &QAbstractButton::clicked, this, [this] {
        if (onSkip_) {
            onSkip_();
        }
    });
    buttons->addWidget(skip);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return content;
}

// The metrics must belong to form_: the object name is read from form_, everything else from the
// metrics.
QWidget* V1ChecklistHero::buildStandard(const ChecklistHeroMetrics& metrics) {
    const bool isShort = form_ == ChecklistHeroForm::standardShort;
    auto* content = new QWidget(this);
    content->setObjectName(isShort ? QStringLiteral("standard-short") : QStringLiteral("standard"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(metrics.margins.toMargins());
    row->setSpacing(static_cast<int>(metrics.columnGap));

    // The two columns share the width equally, whatever their contents ask for.
    auto* left = new QWidget(content);
    left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* texts = new QVBoxLayout(left);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    // Together with the stretch after the summary, this centres the texts vertically beside the
    // steps.
    texts->addStretch(1);
    if (metrics.showsEyebrow) {
        auto* eyebrow = plainLabel(eyebrow_.toUpper(), checklisthero::eyebrowFont(),
                                   checklisthero::withOpacity(tone_, 0.82), left);
        eyebrow->setObjectName(QStringLiteral("eyebrow"));
        texts->addWidget(eyebrow);
        texts->addSpacing(8);
    }
    auto* title = plainLabel(title_, checklisthero::standardTitleFont(), V1::text, left);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    texts->addWidget(title);
    texts->addSpacing(8);
    // Tests whether a limit is present, not its value. The short form passes 2 and gets clamped
    // text; the standard form passes none and gets a label that wraps freely.
    if (metrics.summaryLines) {
        auto* summary = new ClampedText(summary_, systemFont(12), V1::textSecondary,
                                        *metrics.summaryLines, left);
        summary->setObjectName(QStringLiteral("summary"));
        texts->addWidget(summary);
    } else {
        auto* summary = plainLabel(summary_, systemFont(12), V1::textSecondary, left);
        summary->setObjectName(QStringLiteral("summary"));
        summary->setWordWrap(true);
        texts->addWidget(summary);
    }
    texts->addStretch(1);
    row->addWidget(left, 1);

    auto* right = new QWidget(content);
    right->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(right);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(static_cast<int>(metrics.stackGap));

    const int completed = completedSteps(steps_);
    const int total = static_cast<int>(steps_.size());
    auto* progress = new QWidget(right);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setAccessibleName(checklistProgressLabel(completed, total));
    accessibility::mark(progress, accessibility::Mark::Element);
    auto* line = new QHBoxLayout(progress);
    // The close symbol in the corner would sit on the bar's end: the bar stops 8 points
    // short of it.
    const int clearOfClose =
        onContinue_ ? std::max(0, static_cast<int>(8 + 24 + 8 - metrics.margins.right())) : 0;
    // The symbol covers the strip from 32 to 8 in from the card's edge, so the line has to end 40
    // in. The content margin supplies part of that: with a right margin of 24 the extra is 16,
    // with the short form's 16 it is 24. Without a continue action there is no symbol and the bar
    // runs to the margin.
    line->setContentsMargins(0, 0, clearOfClose, 0);
    line->setSpacing(12);
    auto* count = plainLabel(checklistProgressText(completed, total),
                             systemFont(11, V1::Weight::semibold), V1::textSecondary, progress);
    count->setObjectName(QStringLiteral("progress-text"));
    line->addWidget(count, 0, Qt::AlignVCenter);
    auto* bar = new checklisthero::ProgressBar(completed, total, tone_, progress);
    // Kept only for progressFillWidth(); the progress widget owns the bar.
    bar_ = bar;
    line->addWidget(bar, 1, Qt::AlignVCenter);
    stack->addWidget(progress);

    for (const V1ChecklistStep& step : steps_) {
        auto* stepRow = new QWidget(right);
        stepRow->setObjectName(QStringLiteral("step-") + step.id);
        // The name includes the status even in the short form, which doesn't draw it, so a screen
        // reader still hears whether the step is done.
        stepRow->setAccessibleName(checklistStepLabel(step));
        accessibility::mark(stepRow, accessibility::Mark::Element);
        auto* cells = new QHBoxLayout(stepRow);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(static_cast<int>(metrics.rowGap));
        cells->addWidget(new checklisthero::StepMark(step.done, tone_, metrics.markEdge,
                                                     metrics.markSymbolSize, stepRow),
                         0, Qt::AlignVCenter);
        auto* words = new QVBoxLayout;
        words->setSpacing(1);
        const QFont titleFont = systemFont(metrics.stepTitleSize, V1::Weight::semibold);
        // The short form holds each title to one line so that a long one can't add height to the
        // card; the standard form lets it wrap.
        if (metrics.stepTitleOneLine) {
            auto* stepTitle = new ClampedText(step.title, titleFont, V1::text, 1, stepRow);
            stepTitle->setObjectName(QStringLiteral("step-title"));
            words->addWidget(stepTitle);
        } else {
            auto* stepTitle = plainLabel(step.title, titleFont, V1::text, stepRow);
            stepTitle->setObjectName(QStringLiteral("step-title"));
            stepTitle->setWordWrap(true);
            words->addWidget(stepTitle);
        }
        if (metrics.showsStatus) {
            auto* status = plainLabel(step.status, systemFont(11), V1::textMuted, stepRow);
            status->setObjectName(QStringLiteral("step-status"));
            words->addWidget(status);
        }
        cells->addLayout(words, 1);
        stack->addWidget(stepRow);
    }
    stack->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* first = new V1TonedButton(
        V1TonedButton::Kind::filled, tone_, metrics.denseButtons,
        onContinue_ ? QStringLiteral("Continue") : QStringLiteral("Close"), right);
    connect(first, &QAbstractButton::clicked, this, [this] {
        // Both branches are members, so the reference binds to the callback itself without a copy.
        // The choice matches the button's text, since onContinue_ stays as it was at construction.
        const std::function<void()>& run = onContinue_ ? onContinue_ : onClose_;
        if (run) {
            run();
        }
    });
    buttons->addWidget(first);
    auto* skip = new V1TonedButton(V1TonedButton::Kind::outline, tone_, metrics.denseButtons,
                                   QStringLiteral("Skip"), right);
    connect(skip, &QAbstractButton::clicked, this, [this] {
        if (onSkip_) {
            onSkip_();
        }
    });
    buttons->addWidget(skip);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    row->addWidget(right, 1);
    return content;
}

void V1ChecklistHero::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds(rect());
    // The compact card gets neither this shadow nor the wash below, just the surface and its tint.
    if (form_ != ChecklistHeroForm::compact) {
        // The toned shadow falls within the hero's own frame: the page sizes the hero and
        // gives it no margin to draw into.
        paintShadow(painter, bounds, checklisthero::cardRadius,
                    {checklisthero::withOpacity(tone_, 0.1), 20, QPointF(0, 16)});
    }
    // Order matters: the surface goes over the shadow, then the translucent tint colours the
    // surface, and the wash comes last.
    fillSquircle(painter, bounds, checklisthero::cardRadius, V1::surfaceRaised);
    fillSquircle(painter, bounds, checklisthero::cardRadius,
                 checklisthero::withOpacity(tone_, 0.11));
    if (form_ != ChecklistHeroForm::compact) {
        // The centre moves with the card's size while the radius stays at 170: in a 640 by 220
        // card it sits at about 499, 26, near the upper right. A gradient continues its last
        // colour past the radius, so ending in clear leaves the rest of the card untouched.
        QRadialGradient wash(bounds.left() + bounds.width() * 0.78,
                             bounds.top() + bounds.height() * 0.12, 170);
        wash.setColorAt(0, checklisthero::withOpacity(tone_, 0.16));
        wash.setColorAt(1, clear);
        fillSquircle(painter, bounds, checklisthero::cardRadius, wash);
    }
}

}  // namespace quorvane::kit
