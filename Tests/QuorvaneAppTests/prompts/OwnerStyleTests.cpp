#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "QuorvaneDialogs/look/OwnerLook.hpp"
#include "QuorvaneDialogs/look/OwnerStyle.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane {
namespace owner_style_tests {

using approvaltest::offscreenApplication;

// How far a colour stands out from another, in levels of the channel that differs most.
int contrast(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// The widget drawn in the owner's look on the window's background.
QImage drawn(QWidget& widget, look::OwnerStyle& style) {
    widget.setStyle(&style);
    widget.setPalette(look::palette());
    widget.ensurePolished();
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(look::background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The brightest pixel of `area` in `image`, by its greatest channel.
QColor brightest(const QImage& image, const QRect& area) {
    QColor found = image.pixelColor(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (contrast(colour, look::background) > contrast(found, look::background)) {
                found = colour;
            }
        }
    }
    return found;
}

// An unticked box is seen on the dark window, a ticked one is the accent; a combo box is a
// field of the window's, not the toolkit's grey; a scroll bar has no light arrows; the
// prompts' kinds are the window's own symbols.
TEST(OwnerStyle, TheToolkitsOwnControlsReadInTheDarkLook) {
    offscreenApplication();
    look::OwnerStyle style;
    constexpr int seen = 40;

    QCheckBox box(QStringLiteral("Remember"));
    box.resize(box.sizeHint());
    QStyleOptionButton boxOption;
    boxOption.initFrom(&box);
    const QRect area = style.subElementRect(QStyle::SE_CheckBoxIndicator, &boxOption, &box)
                           .intersected(box.rect());
    ASSERT_TRUE(area.isValid());
    const QImage unticked = drawn(box, style);
    EXPECT_GE(contrast(brightest(unticked, area), look::background), seen)
        << "an unticked box is all but invisible";
    box.setChecked(true);
    const QImage ticked = drawn(box, style);
    const QColor middle = ticked.pixelColor(area.left() + 3, area.center().y() - 3);
    EXPECT_LE(contrast(middle, look::accent), 16) << "a ticked box is not the accent";

    QComboBox combo;
    combo.addItems({QStringLiteral("Website / Production"), QStringLiteral("Shop / staging")});
    combo.resize(240, combo.sizeHint().height());
    const QImage field = drawn(combo, style);
    // Inside its edge, away from the text at the left and the arrow at the right.
    const QColor fill = field.pixelColor(combo.width() / 2, 3);
    EXPECT_LE(contrast(fill, look::surfaceRaised), 6) << "the combo box kept the toolkit's grey";
    EXPECT_GE(contrast(brightest(field, QRect(0, combo.height() / 2, 2, 2)), look::background), 24)
        << "the combo box has no edge";

    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    bar.resize(bar.sizeHint().width(), 300);
    const QImage scroll = drawn(bar, style);
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = bar.pageStep();
    option.rect = bar.rect();
    for (const QStyle::SubControl part : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
        const QRect button = style.subControlRect(QStyle::CC_ScrollBar, &option, part, &bar);
        if (button.isEmpty()) {
            continue;
        }
        // Its brightest pixel is the muted arrow at most, never a light button.
        EXPECT_LE(brightest(scroll, button.intersected(bar.rect())).lightness(),
                  look::textMuted.lightness() + 8);
    }

    const QImage warning = style.standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48).toImage();
    ASSERT_FALSE(warning.isNull());
    int toned = 0;
    for (int y = 0; y < warning.height(); ++y) {
        for (int x = 0; x < warning.width(); ++x) {
            const QColor colour = warning.pixelColor(x, y);
            toned += colour.alpha() > 200 && contrast(colour, look::warning) <= 24 ? 1 : 0;
        }
    }
    EXPECT_GT(toned, 20) << "the warning is not drawn in the window's warning colour";
}

}  // namespace owner_style_tests
}  // namespace quorvane
