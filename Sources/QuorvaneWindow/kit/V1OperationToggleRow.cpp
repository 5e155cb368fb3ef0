#include "QuorvaneWindow/kit/V1OperationToggleRow.hpp"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/V1WrapRow.hpp"

namespace quorvane::kit {

namespace operation_toggle_row {

QLabel* text(const QString& value, int size, QFont::Weight weight, const QColor& colour,
             bool wraps, QWidget* parent) {
    QLabel* label = plainLabel(value, systemFont(size, weight), colour, parent);
    // The word wrap's own size policy measures the label at its real width, so a detail
    // or lock line takes the height of its lines, and its text keeps to the top.
    label->setWordWrap(wraps);
    if (wraps) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    return label;
}

}  // namespace operation_toggle_row

// --- The switch ------------------------------------------------------------------------

V1Switch::V1Switch(QWidget* parent) : KeyboardFocusButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    focusRing(this, trackHeight / 2.0);
}

QSize V1Switch::sizeHint() const { return {trackWidth, trackHeight}; }

void V1Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2.0;
    // A disabled switch keeps its value readable at a lower opacity.
    painter.setOpacity(isEnabled() ? 1.0 : 0.42);
    const QPainterPath capsule = squirclePath(track, radius);
    painter.fillPath(capsule, isChecked() ? V1::accent : V1::chipActive);
    strokeInside(painter, track, radius, isChecked() ? white(0.12) : V1::borderStrong, 1);
    if (isDown()) {
        painter.fillPath(capsule, white(0.06));
    }
    const qreal inset = 2;
    const qreal knob = track.height() - 2 * inset;
    const qreal x = isChecked() ? track.right() - inset - knob : track.left() + inset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(isChecked() ? V1::onAccent : V1::textSecondary));
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
    if (showsFocusRing()) {
        painter.setOpacity(1.0);
        strokeInside(painter, track, radius, V1::focus, 2);
    }
}

// --- The row ----------------------------------------------------------------------------

V1OperationToggleRow::V1OperationToggleRow(const ConnectorOperationRow& row, bool isOn,
                                           bool isEditable, bool showsDetail,
                                           std::function<void(bool)> setOn, QWidget* parent)
    : QWidget(parent), toggle_(new V1Switch(this)) {
    using operation_toggle_row::text;
    setObjectName("operation-row." + qText(row.id()));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    // The label line wraps like words: in a narrow panel the chips go to the next line
    // rather than cutting the verb label or their own texts short.
    auto* labelLine = new QWidget(this);
    labelLine->setObjectName(QStringLiteral("operation-label-line"));
    auto* label = new V1WrapRow(8, 4, labelLine);
    QLabel* verb = text(qText(row.verbLabel), 12, V1::Weight::semibold, V1::text, false, labelLine);
    verb->setObjectName(QStringLiteral("operation-verb"));
    label->addWidget(verb);
    if (!showsDetail) {
        label->addWidget(new ContextHelp(qText(row.verbLabel), qText(row.detail), labelLine));
    }
    if (row.showsTrustChip()) {
        const QColor tint = row.trustClass == CatalogTrustClass::billing ? V1::warning : V1::danger;
        auto* trust =
            new Chip(qText(quorvane::label(row.trustClass)), tint, std::nullopt, labelLine);
        trust->setAccessibleName(trust->text());
        label->addWidget(trust);
    }
    if (row.isMutation) {
        auto* change = new Chip(QStringLiteral("Changes a resource"), V1::warning, std::nullopt,
                                labelLine);
        change->setAccessibleName(change->text());
        label->addWidget(change);
    }
    column->addWidget(labelLine);
    if (showsDetail) {
        detail_ = text(qText(row.detail), 11, QFont::Normal, V1::textSecondary, true, this);
        detail_->setObjectName(QStringLiteral("operation-detail"));
        column->addWidget(detail_);
    }
    const std::optional<std::string> reason = row.lockReason();
    if (reason) {
        lock_ = text(qText(*reason), 11, QFont::Normal, V1::textMuted, true, this);
        lock_->setObjectName(QStringLiteral("operation-lock"));
        column->addWidget(lock_);
    }
    line->addLayout(column, 1);
    // The flexible space between the texts and the switch never closes below 8 points.
    line->addSpacing(8);
    toggle_->setChecked(isOn);
    // A locked row can never be switched, whatever the caller allows.
    toggle_->setEnabled(isEditable && !row.isLocked);
    toggle_->setAccessibleName("Allow " + qText(row.verbLabel));
    toggle_->setAccessibleDescription(qText(reason ? *reason : row.detail));
    toggle_->setObjectName("operation." + qText(row.id()));
    line->addWidget(toggle_, 0, Qt::AlignTop);
    accessibility::mark(this, accessibility::Mark::Container);
    connect(toggle_, &QAbstractButton::toggled, this, [setOn = std::move(setOn)](bool on) {
        if (setOn) {
            setOn(on);
        }
    });
}

}  // namespace quorvane::kit
