/*
 * Paints three small status widgets by hand: a tinted pill with a dot and words, a dot with an
 * availability label, and a bare dot. The two with words compute their size from the font and the
 * text, and their paint code repeats the same offsets, so a change to padding, dot or gap has to
 * reach both. Their setters swap text and colours together, then ask for a new layout and a
 * repaint.
 */
#include "QuorvaneWindow/kit/V1CardKit.hpp"

#include <QFontMetrics>
#include <QPainter>

#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::kit {

namespace card_kit {

constexpr int dot = 6;
constexpr int gap = 6;

}  // namespace card_kit

V1StatePill::V1StatePill(const QString& text, const QColor& tint, QWidget* parent)
    : QWidget(parent), text_(text), tint_(tint) {
    setObjectName(QStringLiteral("statePill"));
    setFont(systemFont(12, V1::Weight::semibold));
    // The words are only painted, so this name is what gives them to assistive technology;
    // `setState` has to keep it in step.
    setAccessibleName(text);
    accessibility::mark(this, accessibility::Mark::Element);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void V1StatePill::setState(const QString& text, const QColor& tint) {
    text_ = text;
    tint_ = tint;
    setAccessibleName(text);
    // The size policy is fixed to the hint, so new words need a new layout; the repaint after it
    // covers a change of tint alone.
    updateGeometry();
    update();
}

QSize V1StatePill::sizeHint() const {
    const QFontMetrics metrics(font());
    // Words 40 wide and 16 high give 10 + 6 + 6 + 40 + 10 = 72 by 5 + 16 + 5 = 26, with the words
    // starting at 22.
    return {10 + card_kit::dot + card_kit::gap + metrics.horizontalAdvance(text_) + 10,
            5 + metrics.height() + 5};
}

void V1StatePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A copy is thinned out, so the dot and the words below still use the tint as it was given.
    QColor wash = tint_;
    wash.setAlphaF(0.12f);
    fillSquircle(painter, QRectF(rect()), height() / 2.0, wash);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint_);
    painter.drawEllipse(QRectF(10, (height() - card_kit::dot) / 2.0, card_kit::dot, card_kit::dot));
    // The pen was switched off to keep an outline from the dot, but text is drawn with the pen, so
    // it is set again.
    painter.setPen(tint_);
    painter.setFont(font());
    const int left = 10 + card_kit::dot + card_kit::gap;
    painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text_);
}

QString V1AvailabilityDot::label(CatalogAvailability availability) {
    // Every value other than `available` reads as coming soon.
    return availability == CatalogAvailability::available ? QStringLiteral("Available")
                                                          : QStringLiteral("Coming soon");
}

V1AvailabilityDot::V1AvailabilityDot(CatalogAvailability availability, bool onGradient,
                                     QWidget* parent)
    : QWidget(parent), onGradient_(onGradient) {
    setObjectName(QStringLiteral("availabilityDot"));
    textColour_ = onGradient ? white(0.72) : V1::textMuted;
    setFont(systemFont(12));
    accessibility::mark(this, accessibility::Mark::Element);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Comes after `onGradient_` is set, because it picks the dot's colour from it; it also fills
    // in the first text and name.
    setAvailability(availability);
}

void V1AvailabilityDot::setAvailability(CatalogAvailability availability) {
    text_ = label(availability);
    const bool available = availability == CatalogAvailability::available;
    // An available dot has the same colour on either background; only the other state adapts to a
    // gradient.
    dot_ = available ? V1::success : (onGradient_ ? white(0.45) : V1::textMuted);
    setAccessibleName(QStringLiteral("Availability: ") + text_);
    updateGeometry();
    update();
}

QSize V1AvailabilityDot::sizeHint() const {
    const QFontMetrics metrics(font());
    return {card_kit::dot + card_kit::gap + metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

void V1AvailabilityDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot_);
    painter.drawEllipse(QRectF(0, (height() - card_kit::dot) / 2.0, card_kit::dot, card_kit::dot));
    painter.setPen(textColour_);
    painter.setFont(font());
    const int left = card_kit::dot + card_kit::gap;
    painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text_);
}

V1Dot::V1Dot(int diameter, const QColor& colour, int height, QWidget* parent)
    : QWidget(parent), diameter_(diameter), colour_(colour) {
    // The widget is as wide as the dot but may be taller, to match a line beside it: a dot of 6 in
    // a height of 16 is painted 5 from the top.
    setFixedSize(diameter, height);
}

void V1Dot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(0, (height() - diameter_) / 2.0, diameter_, diameter_));
}

}  // namespace quorvane::kit
