#include "QuorvaneWindow/pages/vault/VaultSheetChrome.hpp"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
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

QString qt(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

QVBoxLayout* sheetColumn(QWidget* sheet, int width) {
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, kit::V::base);
    sheet->setPalette(palette);
    sheet->setFixedWidth(width);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    return column;
}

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

void darkPicker(QWidget* picker) {
    picker->setMinimumHeight(36);
    QPalette palette = picker->palette();
    palette.setColor(QPalette::Base, kit::V1::surface);
    palette.setColor(QPalette::Window, kit::V1::surface);
    palette.setColor(QPalette::Button, kit::V1::surfaceHover);
    palette.setColor(QPalette::Text, kit::V1::text);
    palette.setColor(QPalette::WindowText, kit::V1::text);
    palette.setColor(QPalette::ButtonText, kit::V1::text);
    palette.setColor(QPalette::Highlight, kit::V1::accent);
    palette.setColor(QPalette::HighlightedText, kit::V1::onAccent);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, kit::V1::textMuted);
    palette.setColor(QPalette::Disabled, QPalette::Text, kit::V1::textMuted);
    picker->setPalette(palette);
    picker->setFont(kit::V::body.font());
}

void setButtonEnabled(QAbstractButton* button, bool enabled) {
    button->setEnabled(enabled);
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    if (dim == nullptr) {
        dim = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(dim);
    }
    dim->setOpacity(enabled ? 1.0 : 0.45);
}

}  // namespace quorvane::pages::vault_sheets
