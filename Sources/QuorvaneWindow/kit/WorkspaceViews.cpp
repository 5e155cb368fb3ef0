/*
 * Builds the widgets that stand in for empty content, and a fixed-width side column on a painted
 * panel. All building happens in the constructors: child labels and buttons are created with the
 * widget as their parent, stacked in a vertical layout, and not altered here afterwards. The two
 * empty states share the helper for the wrapped message, while only the card turns its optional
 * actions into buttons. The rail alone paints anything itself, behind its children.
 */
#include "QuorvaneWindow/kit/WorkspaceViews.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"

namespace quorvane::kit {

namespace {

QAbstractButton* actionButton(const EmptyStateAction& given, bool primary, QWidget* parent) {
    // The two branches yield different pointer types, so one is cast to the shared base and the
    // other then converts to it.
    StyledButton* button = primary ? static_cast<StyledButton*>(new PrimaryButton(given.title, false, parent))
                                   : new SecondaryButton(given.title, false, parent);
    button->setObjectName(primary ? QStringLiteral("primary") : QStringLiteral("secondary"));
    // The handler keeps its own copy of the callback, so `given` need not outlive the constructor
    // call. An empty std::function would throw when called, hence the test: such a button can be
    // clicked and does nothing.
    QObject::connect(button, &QAbstractButton::clicked, button, [run = given.action] {
        if (run) {
            run();
        }
    });
    return button;
}

QLabel* centredMessage(const QString& message, QWidget* parent) {
    QLabel* label = plainLabel(message, V::body.font(), V::secondaryText, parent);
    label->setObjectName(QStringLiteral("message"));
    label->setWordWrap(true);
    // Top alignment keeps the first line close under the heading if the layout gives the label
    // more height than its text needs.
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

}  // namespace

EmptyStateCard::EmptyStateCard(const QString& title, const QString& symbol, const QString& message,
                               std::optional<EmptyStateAction> primary,
                               std::optional<EmptyStateAction> secondary, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("empty-state-card"));
    setAccessibleName(title + QStringLiteral(". ") + message);
    auto* column = new QVBoxLayout(this);
    // Only the top and bottom have margins; the width is left to whoever places the card.
    column->setContentsMargins(0, 32, 0, 32);
    column->setSpacing(12);
    column->addWidget(symbolView(symbol, 26, QFont::Normal, V::secondaryText, this), 0,
                      Qt::AlignHCenter);
    QLabel* heading = plainLabel(title, systemFont(15, QFont::DemiBold), V::text, this);
    heading->setObjectName(QStringLiteral("title"));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    QLabel* body = centredMessage(message, this);
    // However wide the card, the message wraps within 460 points, centred.
    body->setMaximumWidth(460);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // The factor 1000 against 1 and 1 gives the message nearly all the width until it reaches its
    // maximum, and only then do the side stretches grow. In a card 800 wide the message takes 460
    // and each side gets 170.
    centred->addWidget(body, 1000);
    centred->addStretch(1);
    column->addLayout(centred);
    // Without any action there is no button row, and the pointers behind primaryButton() and
    // secondaryButton() stay null, so callers check them. Either action may be given without the
    // other.
    if (primary.has_value() || secondary.has_value()) {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        if (primary.has_value()) {
            primary_ = actionButton(*primary, true, this);
            buttons->addWidget(primary_, 0, Qt::AlignVCenter);
        }
        if (secondary.has_value()) {
            secondary_ = actionButton(*secondary, false, this);
            buttons->addWidget(secondary_, 0, Qt::AlignVCenter);
        }
        buttons->addStretch(1);
        column->addLayout(buttons);
    }
}

EmptyState::EmptyState(const QString& title, const QString& icon, const QString& message,
                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("empty-state"));
    // Symbol, title and message are read together, as one element.
    setAccessibleName(title + QStringLiteral(". ") + message);
    accessibility::mark(this, accessibility::Mark::Element);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 32, 0, 32);
    column->setSpacing(8);
    column->addWidget(symbolView(icon, 28, QFont::Normal, V::secondaryText, this), 0,
                      Qt::AlignHCenter);
    QLabel* heading = plainLabel(title, systemFont(17, QFont::DemiBold), V::text, this);
    heading->setObjectName(QStringLiteral("title"));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    // Unlike the card's message, this one has no maximum width: it may use the full width of the
    // section, and the label's own alignment centres its lines.
    column->addWidget(centredMessage(message, this));
}

SurfaceRail::SurfaceRail(const QString& title, const std::optional<QString>& footnote,
                         QWidget* content, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("surface-rail"));
    setAccessibleName(title);
    setFixedWidth(railWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(8);
    QLabel* heading = captionLabel(title, this);
    heading->setObjectName(QStringLiteral("heading"));
    accessibility::mark(heading, accessibility::Mark::Heading);
    // The column has no side margins, so the content reaches both edges of the rail; the heading
    // and the footnote bring their own inset of 8.
    heading->setContentsMargins(8, 0, 8, 0);
    column->addWidget(heading);
    // Adding the content to the layout makes it a child of the rail, which then deletes it. With
    // null content the footnote follows the heading directly.
    if (content != nullptr) {
        column->addWidget(content);
    }
    if (footnote.has_value()) {
        QLabel* note = plainLabel(*footnote, systemFont(10), V::secondaryText, this);
        note->setObjectName(QStringLiteral("footnote"));
        note->setWordWrap(true);
        note->setContentsMargins(8, 0, 8, 0);
        column->addWidget(note);
    }
    // Takes the height left over, so the parts stay packed at the top of a tall rail.
    column->addStretch(1);
}

void SurfaceRail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // The fill and the line use the same bounds and radius, so the line follows the panel's edge;
    // it is drawn second to stay visible over the fill.
    painter.fillPath(squirclePath(bounds, 12), V::panel);
    strokeInside(painter, bounds, 12, V::hairline);
}

}  // namespace quorvane::kit
