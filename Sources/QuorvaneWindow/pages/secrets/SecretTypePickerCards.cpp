/*
 * Draws the grid of type cards and turns a press on one into a single call of the host's callback
 * with that card's type. The picker builds its cards from VaultItemType::allCases, so their order
 * and number follow that list, and it fills equal columns row by row, the column count depending
 * on the compact setting. Each card paints its own plate first and then lets the kit's button
 * paint on top. Qt parents own the widgets; the card list and the grid pointer merely refer to
 * them.
 */
#include "QuorvaneWindow/pages/secrets/SecretTypePickerCards.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <QVBoxLayout>

#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvanePresentation/content/secrets/SecretTypeContent.hpp"

namespace quorvane::pages {

namespace secret_type_picker {

// The length goes along with the pointer because a string_view need not end in a zero byte.
QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The kit's clamped text with each line centred, as a card's description is.
class CentredClampedText : public kit::ClampedText {
  public:
    using kit::ClampedText::ClampedText;

  protected:
    // Steps down one line spacing per shown line, so with a spacing of 14 three lines start at 0,
    // 14 and 28. The pen takes this class's own colour member; the colour given to the constructor
    // goes to the base.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(colour);
        const QFontMetrics metrics(font());
        int y = 0;
        for (const QString& line : shownLines(width())) {
            painter.drawText(QRect(0, y, width(), metrics.lineSpacing()),
                             Qt::AlignHCenter | Qt::AlignTop, line);
            y += metrics.lineSpacing();
        }
    }

  public:
    QColor colour = kit::V::secondaryText;
};

}  // namespace secret_type_picker

SecretTypeCardButton::SecretTypeCardButton(const VaultItemType& type, QWidget* parent)
    : kit::CardButton(SecretTypePickerContent::cardRadius, parent), type_(type) {
    using secret_type_picker::text;
    const SecretTypeCard card = SecretTypePickerContent::card(type);
    setObjectName(QStringLiteral("type-card.") + text(type.rawName()));
    setAccessibleName(text(card.accessibilityLabel));
    setAccessibleDescription(text(card.accessibilityHint));
    setFixedHeight(SecretTypePickerContent::cardHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An explicit small minimum takes the place of the one the layout would work out from the
    // content, so the columns can shrink evenly in a narrow window.
    setMinimumWidth(10);
    kit::focusRing(this, SecretTypePickerContent::cardRadius);

    QVBoxLayout* column = contentLayout();
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addStretch(1);
    QWidget* symbol = kit::symbolView(text(card.symbol), 26, QFont::Light, kit::V::accent, this);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* title = kit::plainLabel(text(card.title), kit::V::cardTitle.font(), kit::V::text, this);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignHCenter);
    // Ignored keeps the width of the text out of the layout, so a long title cannot widen its own
    // column at the cost of the others.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(title);
    auto* description = new secret_type_picker::CentredClampedText(text(card.description), kit::systemFont(11),
                                             kit::V::secondaryText,
                                             SecretTypePickerContent::descriptionLines, this);
    description->setObjectName(QStringLiteral("description"));
    // Room for its three lines, and never less than 40 points, text at the top.
    description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // With three lines at a spacing of 13 the text needs 39, so the floor of 40 applies; at a
    // spacing of 15 it needs 45 and that wins.
    description->setFixedHeight(std::max(
        40, SecretTypePickerContent::descriptionLines * QFontMetrics(description->font()).lineSpacing()));
    column->addWidget(description);
    column->addStretch(1);
    // The card reads as one button under its label; its texts are not reached one by one.
    for (QWidget* part : {static_cast<QWidget*>(title), static_cast<QWidget*>(description)}) {
        // A press on the text falls through to the card, which is the widget that emits clicked.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        kit::accessibility::mark(part, kit::accessibility::Mark::Hidden);
    }
}

void SecretTypeCardButton::paintEvent(QPaintEvent* event) {
    {
        // The inner scope ends this painter before the base class paints, since Qt allows one
        // active painter on a widget at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        kit::fillSquircle(painter, bounds, radius(), kit::V::raised);
        kit::strokeInside(painter, bounds, radius(), kit::V::hairline);
    }
    kit::CardButton::paintEvent(event);
}

SecretTypePickerCards::SecretTypePickerCards(bool compact,
                                             std::function<void(const VaultItemType&)> choose,
                                             QWidget* parent)
    : QWidget(parent) {
    using secret_type_picker::text;
    setObjectName(QStringLiteral("secret-type-picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SecretTypePickerContent::spacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel* heading = kit::plainLabel(text(SecretTypePickerContent::heading),
                                      kit::V::sectionTitle.font(), kit::V::text, this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setAccessibleName(heading->text());
    kit::accessibility::mark(heading, kit::accessibility::Mark::Heading);
    header->addWidget(heading);
    auto* help = new kit::ContextHelp(text(SecretTypePickerContent::helpTitle),
                                      text(SecretTypePickerContent::helpMessage()), this);
    help->setObjectName(QStringLiteral("help"));
    header->addWidget(help);
    header->addStretch(1);
    column->addLayout(header);

    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(SecretTypePickerContent::spacing);
    grid_->setVerticalSpacing(SecretTypePickerContent::spacing);
    // Must be at least 1, as the card loop divides by it.
    const int columns = SecretTypePickerContent::columns(compact);
    for (int index = 0; index < columns; ++index) {
        grid_->setColumnStretch(index, 1);
    }
    int index = 0;
    for (const VaultItemType& type : VaultItemType::allCases()) {
        auto* card = new SecretTypeCardButton(type, this);
        // Both the callback and the type are captured by value, so they outlive this constructor
        // and the loop. An empty callback makes a press do nothing.
        connect(card, &QAbstractButton::clicked, this, [choose, type] {
            if (choose) {
                choose(type);
            }
        });
        // With three columns, the fifth card has index 4 and lands in row 1, column 1, counting
        // from 0.
        grid_->addWidget(card, index / columns, index % columns);
        cards_.push_back(card);
        ++index;
    }
    column->addLayout(grid_);
}

}  // namespace quorvane::pages
