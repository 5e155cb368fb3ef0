/*
 * Small building blocks for the delivery widgets: fonts and wrapped labels derived from the kit's
 * own, a layout emptier, and a picker filler that lets a refresh run repeatedly over the same
 * widgets.
 */
#include "QuorvaneWindow/pages/delivery/DeliveryViewParts.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <cstddef>

#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane::pages::delivery_parts {

QString platformText(std::string_view where, std::string_view original) {
    return qText(PlatformWording::text(where, original));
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

void clear(QLayout* layout) {
    // takeAt gives up the item, so the loop must delete it. Widgets go at once, not later, so the
    // caller must reset pointers it keeps to them. A nested layout is its own item: it is emptied
    // first, then deleted below.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            delete widget;
        } else if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
}

void fillChoices(QComboBox* picker, const std::vector<QString>& titles, int selected) {
    QSignalBlocker block(picker);
    bool same = picker->count() == static_cast<int>(titles.size());
    for (int index = 0; same && index < picker->count(); ++index) {
        same = picker->itemText(index) == titles[static_cast<std::size_t>(index)];
    }
    if (!same) {
        picker->clear();
        for (const QString& title : titles) {
            picker->addItem(title);
        }
    }
    // An index of -1 leaves the picker without a current entry.
    picker->setCurrentIndex(selected);
}

}  // namespace quorvane::pages::delivery_parts
