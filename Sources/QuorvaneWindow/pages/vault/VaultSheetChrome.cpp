#include "QuorvaneWindow/pages/vault/VaultSheetChrome.hpp"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::pages::vault_sheets {

int sheetHeight(QWidget* sheet) {
    QLayout* layout = sheet->layout();
    if (layout == nullptr) {
        return sheet->sizeHint().height();
    }
    layout->activate();
    if (layout->hasHeightForWidth()) {
        return layout->totalHeightForWidth(sheet->width());
    }
    return layout->totalSizeHint().height();
}

QSize fittedSize(QWidget* sheet, int width) {
    sheet->adjustSize();
    return QSize(width, sheetHeight(sheet));
}

QHBoxLayout* headerRow(QWidget* sheet, const QString& title, const QString& buttonTitle,
                       const QString& buttonID, std::function<void()> action) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel* heading = kit::plainLabel(title, kit::V::screenTitle.font(), kit::V::text, sheet);
    heading->setObjectName(QStringLiteral("title"));
    heading->setWordWrap(true);
    kit::accessibility::mark(heading, kit::accessibility::Mark::Heading);
    row->addWidget(heading, 1);
    auto* button = new kit::SecondaryButton(buttonTitle, false, sheet);
    button->setObjectName(buttonID);
    QObject::connect(button, &QAbstractButton::clicked, sheet, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    row->addWidget(button, 0, Qt::AlignTop);
    return row;
}

QLabel* wrappedText(const QString& text, const QFont& font, const QColor& colour,
                    QWidget* parent) {
    QLabel* label = kit::plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

QHBoxLayout* labelledRow(const QString& label, QWidget* control, QWidget* parent,
                         int labelWidth) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel* caption = kit::plainLabel(label, kit::V::body.font(), kit::V::text, parent);
    caption->setBuddy(control);
    if (labelWidth > 0) {
        caption->setFixedWidth(labelWidth);
    }
    row->addWidget(caption);
    row->addWidget(control, 1);
    return row;
}

int labelWidth(std::initializer_list<QString> labels) {
    const QFontMetrics metrics(kit::V::body.font());
    int widest = 0;
    for (const QString& label : labels) {
        widest = std::max(widest, metrics.horizontalAdvance(label));
    }
    return widest + 1;
}

}  // namespace quorvane::pages::vault_sheets
