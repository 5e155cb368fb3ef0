#include "QuorvaneWindow/pages/delivery/DeliveryViewParts.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QSizePolicy>

#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane::pages::delivery_parts {

QString qt(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString platformText(std::string_view where, std::string_view original) {
    return qt(PlatformWording::text(where, original));
}

QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = kit::plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

QFont systemFont(int pixels, QFont::Weight weight) {
    QFont font = kit::V::body.font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void darkPicker(QComboBox* picker) {
    kit::darkPicker(picker);
}

void setButtonEnabled(QAbstractButton* button, bool enabled) {
    kit::setButtonEnabled(button, enabled);
}

void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            delete widget;
        } else if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
}

}  // namespace quorvane::pages::delivery_parts
