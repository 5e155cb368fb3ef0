/*
 * Stacks a heading, a wrapping message and a button row in one column, and paints its own raised
 * background. The caller adds the buttons after construction, so the row starts out with nothing
 * but its stretch. The height depends on the width, since the message wraps.
 */
#include "QuorvaneWindow/kit/V1ConfirmationCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::kit {

V1ConfirmationCard::V1ConfirmationCard(const QString& id, const QString& title,
                                       const QString& message, QWidget* parent)
    : QWidget(parent), buttons_(new QHBoxLayout) {
    setObjectName(id);
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 18);
    column->setSpacing(8);
    auto* heading = plainLabel(title, systemFont(15, V1::Weight::semibold), V1::text, this);
    heading->setObjectName(id + QStringLiteral(".title"));
    heading->setAccessibleName(title);
    accessibility::mark(heading, accessibility::Mark::Heading);
    column->addWidget(heading);
    auto* body = plainLabel(message, systemFont(13), V1::textSecondary, this);
    body->setObjectName(id + QStringLiteral(".message"));
    body->setAccessibleName(message);
    body->setWordWrap(true);
    column->addWidget(body);
    column->addSpacing(8);
    buttons_->setSpacing(8);
    // Put in before any button, so that buttons added later land after it, at the trailing edge.
    buttons_->addStretch(1);
    column->addLayout(buttons_);
}

int V1ConfirmationCard::heightFor(int width) const {
    // The layout's minimum height is the floor, which also covers a heightForWidth of -1, Qt's
    // answer for a layout whose height does not depend on its width.
    return std::max(layout()->heightForWidth(width), layout()->minimumSize().height());
}

void V1ConfirmationCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillSquircle(painter, QRectF(rect()), 14, V1::surfaceRaised);
    strokeInside(painter, QRectF(rect()), 14, V1::borderStrong);
}

}  // namespace quorvane::kit
