/*
 * Paints and lays out gradient cards that feature one provider each, and pages through them in a
 * row. A row keeps its features in one shared list that the card builder and the click handlers
 * also hold, so replacing the list's contents reaches them all. New content enters a card through
 * apply() and a new width through applyWidth(); both end in relayout(), which places the card's
 * children by hand. The card's size hint repeats the vertical sums of relayout(), so a change to
 * one belongs in the other too.
 */
#include "QuorvaneWindow/kit/V1SpotlightCard.hpp"
#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1CardKit.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"

namespace quorvane::kit {

// The colours run from the top-left corner to the bottom-right one. The switch has no default:
// emerald, and a value outside the enum, end at the return below it.
std::array<QColor, 3> spotlightColours(SpotlightTone tone) {
    switch (tone) {
        case SpotlightTone::violet:
            return {rgb(0x40266F), rgb(0x2A1F48), rgb(0x15171D)};
        case SpotlightTone::emerald:
            break;
    }
    return {rgb(0x123F2C), rgb(0x0F2A22), rgb(0x0E1718)};
}

QColor spotlightGlow(SpotlightTone tone) {
    return tone == SpotlightTone::violet ? rgb(0x8A62E8) : rgb(0x3FB981);
}

// Neighbouring places alternate: 0 is violet, 1 emerald, 2 violet. The place alone decides, not
// the provider, so a card and the glow of its page agree.
SpotlightTone spotlightTone(int index) {
    return index % 2 == 0 ? SpotlightTone::violet : SpotlightTone::emerald;
}

namespace spotlight_card {

constexpr int inset = 16;
constexpr int titleMark = 28;
constexpr int panelMark = 18;
// Used by the button's size hint, by the card's layout and by the card's own size hint, which
// therefore stay in step.
constexpr int buttonHeight = 36;

// The inset panel that says whether the provider is connected.
class ConnectionPanel : public QWidget {
  public:
    explicit ConnectionPanel(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("spotlightConnection"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillSquircle(painter, QRectF(rect()), 12, black(0.22));
        strokeInside(painter, QRectF(rect()), 12, white(0.08));
    }
};

// An empty widget rather than a layout spacer, because it can be hidden and shown, and a hidden
// widget takes no room in its layout.
QWidget* spacer(int minimum, QWidget* parent) {
    auto* gap = new QWidget(parent);
    gap->setMinimumWidth(minimum);
    gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    gap->setFixedHeight(1);
    accessibility::mark(gap, accessibility::Mark::Hidden);
    return gap;
}

QColor pillTint(SpotlightPillTone tone) {
    switch (tone) {
        case SpotlightPillTone::success:
            return V1::success;
        case SpotlightPillTone::danger:
            return V1::danger;
        case SpotlightPillTone::warning:
            return V1::warning;
        case SpotlightPillTone::muted:
            break;
    }
    return V1::textMuted;
}

}  // namespace spotlight_card

QWidget* providerMarkTile(const CatalogProvider& provider, int size, QWidget* parent) {
    return new ProviderMark(provider, size, parent);
}

// V1GradientButton

V1GradientButton::V1GradientButton(Style style, const QString& text, QWidget* parent)
    : KeyboardFocusButton(parent), style_(style) {
    setText(text);
    setFont(systemFont(14, style == Style::inverse ? V1::Weight::semibold : V1::Weight::medium));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    focusRing(this, V1::Radius::button);
}

// The inverse style is filled from the theme's surface colours; the other one lays translucent
// white on the card's gradient, which stays visible through it and brightens while pressed.
QColor V1GradientButton::fill() const {
    if (style_ == Style::inverse) {
        return isDown() ? V1::onAccent : V1::inverseSurface;
    }
    return white(isDown() ? 0.14 : 0.06);
}

// A label 80 wide gives a button of 112 by 36. The card reads this hint each time it places its
// buttons.
QSize V1GradientButton::sizeHint() const {
    return {16 + QFontMetrics(font()).horizontalAdvance(text()) + 16, spotlight_card::buttonHeight};
}

void V1GradientButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    fillSquircle(painter, bounds, V1::Radius::button, fill());
    if (style_ == Style::onGradient) {
        strokeInside(painter, bounds, V1::Radius::button, white(0.18));
    }
    painter.setFont(font());
    painter.setPen(style_ == Style::inverse ? V1::inverseText : white());
    painter.drawText(rect(), Qt::AlignCenter, text());
    // Drawn last, on top of the label and outline. Moving the ring in by 1 and reducing its corner
    // by 1 keeps it parallel to the button's edge.
    if (showsFocusRing()) {
        strokeInside(painter, bounds.adjusted(1, 1, -1, -1), V1::Radius::button - 1, V1::focus, 2);
    }
}

// V1SpotlightCard

V1SpotlightCard::Measures V1SpotlightCard::measures(double width) {
    // A width exactly at the limit counts as wide. Both sets are filled by position, so the values
    // have to keep the order in which Measures declares its members.
    if (width < wideWidth) {
        return {12, 8, 148, false, false};
    }
    return {16, 12, 168, true, true};
}

// Creates the children before apply() and applyWidth() run at the end, since both reach into them.
// The card itself has no layout; only the inside of the connection panel uses one. The width given
// here serves until the first resize event replaces it.
V1SpotlightCard::V1SpotlightCard(const CatalogProvider& provider,
                                 const SpotlightCardContent& content, SpotlightTone tone,
                                 double width, std::function<void()> onPrimary,
                                 std::function<void()> onDetails, const ProviderMarkFactory& mark,
                                 QWidget* parent)
    : QWidget(parent), tone_(tone), width_(width) {
    setObjectName(QStringLiteral("spotlightCard"));
    providerID_ = provider.id;
    // An empty factory falls back to the built-in tile. The factory is called twice, for the
    // 28-point mark beside the title and the 18-point one in the panel, so it has to return a new
    // widget each time.
    const ProviderMarkFactory markOf = mark ? mark : ProviderMarkFactory(&providerMarkTile);

    mark_ = markOf(provider, spotlight_card::titleMark, this);
    QFont titleFont = systemFont(24, V1::Weight::bold);
    // Tightened by 2 % of the size: 24 x -0.02 = -0.48.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.48);
    title_ = new TypewriterText(qText(content.title), titleFont, white(), 0.03, 0.007, this);
    title_->setObjectName(QStringLiteral("spotlightTitle"));
    title_->setMaximumLines(1);
    description_ = new TypewriterText(qText(content.description), systemFont(13), white(0.78),
                                      0.016, 0.007, this);
    description_->setObjectName(QStringLiteral("spotlightDescription"));
    description_->setWordWrap(true);
    description_->setMaximumLines(2);
    // Both type over the card's own gradient, which the card paints whole under them.
    title_->setBackdrop(this);
    description_->setBackdrop(this);

    primary_ =
        new V1GradientButton(V1GradientButton::Style::inverse, qText(content.primaryTitle), this);
    primary_->setObjectName(QStringLiteral("spotlightPrimary"));
    QObject::connect(primary_, &QAbstractButton::clicked, this, [onPrimary = std::move(onPrimary)] {
        if (onPrimary) {
            onPrimary();
        }
    });
    details_ = new V1GradientButton(V1GradientButton::Style::onGradient,
                                    QStringLiteral("View details"), this);
    details_->setObjectName(QStringLiteral("spotlightDetails"));
    QObject::connect(details_, &QAbstractButton::clicked, this, [onDetails = std::move(onDetails)] {
        if (onDetails) {
            onDetails();
        }
    });
    dot_ = new V1AvailabilityDot(content.availability, true, this);

    panel_ = new spotlight_card::ConnectionPanel(this);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    // Two fillers decide where the caption stands. On a wide card shortNameGap_ pushes it to the
    // right edge; on a narrow one the short name and that gap are hidden, and narrowEnd_ behind
    // the caption leaves it next to the mark.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(markOf(provider, spotlight_card::panelMark, panel_), 0, Qt::AlignVCenter);
    shortName_ =
        plainLabel(qText(content.shortName), systemFont(12, V1::Weight::semibold), white(), panel_);
    shortName_->setObjectName(QStringLiteral("spotlightShortName"));
    header->addWidget(shortName_, 0, Qt::AlignVCenter);
    shortNameGap_ = spotlight_card::spacer(4, panel_);
    header->addWidget(shortNameGap_);
    QLabel* caption = plainLabel(QStringLiteral("Connection"), systemFont(11), white(0.55), panel_);
    header->addWidget(caption, 0, Qt::AlignVCenter);
    narrowEnd_ = spotlight_card::spacer(0, panel_);
    header->addWidget(narrowEnd_);
    column->addLayout(header);
    // Holds the header at the top and the pill at the bottom, whatever the panel's height.
    column->addStretch(1);
    auto* state = new QHBoxLayout;
    state->addStretch(1);
    pill_ = new V1StatePill(qText(content.pillText), spotlight_card::pillTint(content.pillTone),
                            panel_);
    state->addWidget(pill_);
    column->addLayout(state);

    setMinimumHeight(minimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    apply(content);
    applyWidth(width);
}

// Puts new content into the existing children, so the card survives an update. The marks, the
// provider's id and the tone are not touched, which is why another provider needs another card.
void V1SpotlightCard::apply(const SpotlightCardContent& content) {
    setAccessibleName(qText(content.accessibleName));
    // Only a text that changed erases and types in again.
    title_->changeText(qText(content.title));
    description_->changeText(qText(content.description));
    primary_->setText(qText(content.primaryTitle));
    primary_->setAccessibleDescription(qText(content.primaryHint));
    // The constructor creates dot_ as a V1AvailabilityDot, which is what makes this cast valid.
    static_cast<V1AvailabilityDot*>(dot_)->setAvailability(content.availability);
    shortName_->setText(qText(content.shortName));
    pill_->setState(qText(content.pillText), spotlight_card::pillTint(content.pillTone));
    setPlainToolTip(pill_, content.pillHelp ? qText(*content.pillHelp) : QString());
    if (content.pillHelp) {
        pill_->setAccessibleName(qText(*content.pillHelp));
    }
    // The buttons stand side by side at the width of their text, so a new primary label also moves
    // the details button, and no layout does that for them.
    relayout();
}

void V1SpotlightCard::applyWidth(double width) {
    width_ = width;
    const bool narrow = isNarrow();
    // The parts are switched only when the narrow state flips, while relayout() below runs on each
    // call, because a change of height alone also moves the children.
    if (narrowShown_ != narrow) {
        narrowShown_ = narrow;
        shortName_->setVisible(!narrow);
        shortNameGap_->setVisible(!narrow);
        narrowEnd_->setVisible(narrow);
        // The two sets of measures give different size hints, so the parent's layout has to ask
        // again.
        updateGeometry();
    }
    relayout();
}

// Fills the left column from the top, with y as the top of the next row, and stands the panel to
// its right. The buttons are tied to the bottom, and the description gets what remains between. On
// a card too narrow for its panel, the left column's width stops at 0 instead of turning negative.
void V1SpotlightCard::relayout() {
    using namespace spotlight_card;
    const Measures m = measures(width_);
    const QRect inner = rect().adjusted(inset, inset, -inset, -inset);
    const int leftWidth = std::max(0, inner.width() - m.columnGap - m.panelWidth);
    const QRect left(inner.left(), inner.top(), leftWidth, inner.height());
    panel_->setGeometry(left.left() + leftWidth + m.columnGap, inner.top(), m.panelWidth,
                        inner.height());

    int y = left.top();
    const QSize dot = dot_->sizeHint();
    // On a narrow card the dot has a row of its own above the title. On a wide one it goes to the
    // right end of the button row, placed further down once buttonsTop is known.
    if (!m.dotInButtonRow) {
        dot_->setGeometry(left.left() + leftWidth - dot.width(), y, dot.width(), dot.height());
        y += dot.height() + m.columnSpacing;
    }
    const int titleHeight = QFontMetrics(title_->font()).height();
    // The row is as high as the taller of mark and title, and the shorter one is centred in it: a
    // title 32 high moves the 28-point mark down by 2.
    const int titleRow = std::max(titleMark, titleHeight);
    mark_->setGeometry(left.left(), y + (titleRow - titleMark) / 2, titleMark, titleMark);
    const int titleLeft = left.left() + titleMark + 8;
    title_->setGeometry(titleLeft, y + (titleRow - titleHeight) / 2,
                        std::max(0, left.left() + leftWidth - titleLeft), titleHeight);
    y += titleRow + m.columnSpacing;

    // In a card 220 high the inner area runs from 16 to 204, which puts the top of the buttons at
    // 168.
    const int buttonsTop = inner.top() + inner.height() - buttonHeight;
    const QSize primary = primary_->sizeHint();
    primary_->setGeometry(left.left(), buttonsTop, primary.width(), buttonHeight);
    const QSize details = details_->sizeHint();
    details_->setGeometry(left.left() + primary.width() + 8, buttonsTop, details.width(),
                          buttonHeight);
    if (m.dotInButtonRow) {
        dot_->setGeometry(left.left() + leftWidth - dot.width(),
                          buttonsTop + (buttonHeight - dot.height()) / 2, dot.width(),
                          dot.height());
    }

    // The description gives up its lines first when the card is short: it keeps the whole
    // lines that fit between the title and the buttons, at most two.
    const int line = QFontMetrics(description_->font()).lineSpacing();
    const int room = buttonsTop - 2 * m.columnSpacing - y;
    const int lines = std::clamp(room / std::max(1, line), 0, 2);
    // The limit is never set to 0; a description without room disappears through its height of 0
    // instead.
    description_->setMaximumLines(std::max(1, lines));
    const int height = lines == 0 ? 0 : description_->heightForWidth(leftWidth);
    description_->setGeometry(left.left(), y, leftWidth, height);
}

// Adds up the rows as relayout() stacks them at width_, including the dot's own row on a narrow
// card, and never goes below minimumHeight.
QSize V1SpotlightCard::sizeHint() const {
    const Measures m = measures(width_);
    const int leftWidth = std::max(0, static_cast<int>(std::lround(width_)) -
                                          2 * spotlight_card::inset - m.columnGap - m.panelWidth);
    int height = 2 * spotlight_card::inset;
    if (!m.dotInButtonRow) {
        height += dot_->sizeHint().height() + m.columnSpacing;
    }
    height += std::max(spotlight_card::titleMark, QFontMetrics(title_->font()).height());
    height += m.columnSpacing;
    const QFontMetrics metrics(description_->font());
    // The description types in over time, so its full text is measured rather than what is on
    // screen at the moment.
    const QString text = description_->fullText();
    const int wrapped =
        text.isEmpty()
            ? 0
            : metrics
                  .boundingRect(QRect(0, 0, std::max(1, leftWidth), 10000), Qt::TextWordWrap, text)
                  .height();
    // At most two lines count: a text that wraps onto four still asks for the height of two.
    const int wanted = std::min(2 * metrics.lineSpacing(), wrapped);
    height += wanted + 2 * m.columnSpacing + spotlight_card::buttonHeight;
    return {static_cast<int>(std::lround(width_)), std::max(minimumHeight, height)};
}

// A minimum width of 0 lets the parent squeeze the card below its hint; the narrow measures then
// take over.
QSize V1SpotlightCard::minimumSizeHint() const {
    return {0, minimumHeight};
}

void V1SpotlightCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const std::array<QColor, 3> colours = spotlightColours(tone_);
    // Tied to the current rectangle, so the middle colour crosses the centre at any size.
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
    gradient.setColorAt(0.0, colours[0]);
    gradient.setColorAt(0.5, colours[1]);
    gradient.setColorAt(1.0, colours[2]);
    fillSquircle(painter, bounds, V1::Radius::panel, gradient);
    strokeInside(painter, bounds, V1::Radius::panel, white(0.08));
}

// The width the card really gets replaces the one it was built with. Changes of height alone pass
// through here too and reach relayout().
void V1SpotlightCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth(event->size().width());
}

namespace spotlight_card {

using Features = std::shared_ptr<std::vector<SpotlightFeature>>;
using Action = std::function<void(const CatalogProvider&)>;

// The card of a feature; its actions act on the provider the card shows, read from the
// row's newest features while the card's place still holds that provider.
V1SpotlightPager::Card cards(const Features& features, const Action& onPrimary,
                             const Action& onDetails, const ProviderMarkFactory& mark) {
    // The captured shared pointer keeps the list alive as long as the builder does, and shows it
    // later changes to the contents. The pager has to pass an index within the list, since
    // operator[] takes it as given.
    return [features, onPrimary, onDetails, mark](int index, double width) -> QWidget* {
        const auto at = static_cast<std::size_t>(index);
        const SpotlightFeature& feature = (*features)[at];
        // Wraps an action for one button. `shown` is a copy of the provider made while the card is
        // built, so it outlives a replacement of the list.
        const auto act = [features, at, shown = feature.provider](const Action& action) {
            return [features, at, shown, action] {
                if (!action) {
                    return;
                }
                // The list may have shrunk or changed order since the card was built, so both the
                // place and the id are tested. If place 1 still holds the same id, the action gets
                // that entry's newest data; if it holds another provider, the action gets the one
                // the card shows.
                const bool same = at < features->size() && (*features)[at].provider.id == shown.id;
                action(same ? (*features)[at].provider : shown);
            };
        };
        return new V1SpotlightCard(feature.provider, feature.content, spotlightTone(index), width,
                                   act(onPrimary), act(onDetails), mark);
    };
}

}  // namespace spotlight_card

// Moves the list into shared storage first, because the base class needs its size and a builder
// over it before features_ exists.
V1SpotlightRow::V1SpotlightRow(std::vector<SpotlightFeature> features, double height,
                               std::function<void(const CatalogProvider&)> onPrimary,
                               std::function<void(const CatalogProvider&)> onDetails,
                               const ProviderMarkFactory& mark, QWidget* parent)
    : V1SpotlightRow(std::make_shared<std::vector<SpotlightFeature>>(std::move(features)), height,
                     std::move(onPrimary), std::move(onDetails), mark, parent) {}

// The base is initialised before features_, so the pointer is still set when the size is read and
// cards() copies it; only then is it moved into the member.
V1SpotlightRow::V1SpotlightRow(std::shared_ptr<std::vector<SpotlightFeature>> features,
                               double height, std::function<void(const CatalogProvider&)> onPrimary,
                               std::function<void(const CatalogProvider&)> onDetails,
                               const ProviderMarkFactory& mark, QWidget* parent)
    : V1SpotlightPager(
          static_cast<int>(features->size()), height, autoAdvanceSeconds,
          [](int page) { return spotlightGlow(spotlightTone(page)); },
          spotlight_card::cards(features, onPrimary, onDetails, mark), parent),
      features_(std::move(features)) {}

// Assigns into the same vector instead of making a new one, since the builder and the click
// handlers point to that vector. This comes before setCount(), so a card built from then on reads
// the new list.
void V1SpotlightRow::setFeatures(std::vector<SpotlightFeature> features) {
    *features_ = std::move(features);
    setCount(static_cast<int>(features_->size()));
    updateCards([this](int index, QWidget* card) {
        // The builder given to the pager creates only V1SpotlightCard objects, which this cast
        // relies on.
        auto* spotlight = static_cast<V1SpotlightCard*>(card);
        const SpotlightFeature& feature = (*features_)[static_cast<std::size_t>(index)];
        // Another provider in the same place is another card, with its own mark.
        if (spotlight->providerID() != feature.provider.id) {
            return false;
        }
        // The tone needs no update, because it depends only on the index and the card keeps its
        // place.
        spotlight->apply(feature.content);
        return true;
    });
}

}  // namespace quorvane::kit
