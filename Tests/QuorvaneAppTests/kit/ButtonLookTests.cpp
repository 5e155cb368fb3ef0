#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QString>
#include <algorithm>
#include <cstdlib>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::kit {
namespace button_look_tests {

// The largest difference of any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// The window's background with `paint` applied at an offset, as a row's button lands in a list.
template <typename Paint>
QImage drawn(qreal ratio, const Paint& paint) {
    QImage image(QSize(160, 48) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(V1::surface);
    QPainter painter(&image);
    painter.translate(7, 5);
    paint(painter, QRectF(3, 4, 120, 30));
    painter.end();
    return image;
}

// The resting shape is copied from a cache on whole pixels; the copy must look as drawing it
// does, for each kind, at one and two device pixels a point, and again once cached.
TEST(ButtonLook, TheCachedRestingShapeLooksAsTheDrawnOne) {
    approvaltest::offscreenApplication();
    QPixmapCache::clear();
    for (const StyledButton::Kind kind :
         {StyledButton::Kind::primary, StyledButton::Kind::secondary}) {
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(::testing::Message()
                         << "kind " << static_cast<int>(kind) << " ratio " << ratio);
            const QImage direct = drawn(ratio, [&](QPainter& painter, const QRectF& bounds) {
                painter.setRenderHint(QPainter::Antialiasing, true);
                paintButtonShape(painter, bounds, kind, false);
            });
            for (int pass = 0; pass < 2; ++pass) {
                const QImage cached = drawn(ratio, [&](QPainter& painter, const QRectF& bounds) {
                    paintButtonLook(painter, bounds, kind, false, false, QString());
                });
                EXPECT_LE(largestDifference(direct, cached), 1) << "pass " << pass;
                EXPECT_NE(cached.pixel(QPoint(10, 24) * ratio), QColor(V1::surface).rgb())
                    << "the shape is drawn at all";
            }
        }
    }
}

// Off whole pixels and while pressed the shape is drawn, not copied, and still shows.
TEST(ButtonLook, PressedAndFractionalButtonsAreDrawnInPlace) {
    approvaltest::offscreenApplication();
    const QImage pressed = drawn(1.0, [](QPainter& painter, const QRectF& bounds) {
        paintButtonLook(painter, bounds, StyledButton::Kind::primary, false, true, QString());
    });
    const QImage resting = drawn(1.0, [](QPainter& painter, const QRectF& bounds) {
        paintButtonLook(painter, bounds, StyledButton::Kind::primary, false, false, QString());
    });
    // The pressed button is scaled about its centre, so its edge pulls in.
    EXPECT_NE(pressed.pixel(11, 24), resting.pixel(11, 24));
    EXPECT_EQ(pressed.pixel(70, 24), QColor(V1::accentDim).rgb());

    const QImage half = drawn(1.0, [](QPainter& painter, const QRectF& bounds) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        paintButtonLook(painter, bounds.translated(0.5, 0), StyledButton::Kind::primary, false,
                        false, QString());
    });
    const QImage halfDirect = drawn(1.0, [](QPainter& painter, const QRectF& bounds) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        paintButtonShape(painter, bounds.translated(0.5, 0), StyledButton::Kind::primary, false);
    });
    EXPECT_EQ(largestDifference(half, halfDirect), 0);
}

}  // namespace button_look_tests
}  // namespace quorvane::kit
