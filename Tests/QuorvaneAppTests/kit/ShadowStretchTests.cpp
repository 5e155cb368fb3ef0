#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSizeF>

#include <string>

#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::kit {
namespace shadow_stretch_tests {

// Where two pictures differ inside `area`, the first place; empty when they are the same.
std::string firstDifference(const QImage& one, QPoint oneAt, const QImage& other, QPoint otherAt,
                            QSize area) {
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            if (one.pixel(oneAt + QPoint(x, y)) != other.pixel(otherAt + QPoint(x, y))) {
                return std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return {};
}

// A large card's shadow is the blur of its shape: its corners are those of a small card of
// the same corner radius, whose shadow is blurred whole, and along each straight edge the
// shadow is the same at every point, from one corner's curve to the next.
TEST(ShadowCache, ALargeShapesShadowHasTheCornersOfASmallOneAndEvenEdges) {
    approvaltest::offscreenApplication();
    ShadowCache& cache = ShadowCache::shared();
    cache.clear();
    for (const qreal ratio : {1.0, 2.0}) {
        const std::string at = "at a pixel ratio of " + std::to_string(ratio);
        const ShadowSpec spec{V1::Glass::modalShadow, 41, QPointF(0, 26)};
        const QImage large = cache.pixmap(QSizeF(900, 700), 26, spec, ratio).toImage();
        const QImage small = cache.pixmap(QSizeF(200, 180), 26, spec, ratio).toImage();
        const int corner = static_cast<int>(90 * ratio);
        const QSize area(corner, corner);
        EXPECT_EQ(firstDifference(large, {0, 0}, small, {0, 0}, area), "") << at << ", top left";
        const QPoint largeEnd(large.width() - corner, large.height() - corner);
        const QPoint smallEnd(small.width() - corner, small.height() - corner);
        EXPECT_EQ(firstDifference(large, largeEnd, small, smallEnd, area), "") << at << ", bottom right";
        EXPECT_EQ(firstDifference(large, {large.width() - corner, 0}, small, {small.width() - corner, 0}, area), "")
            << at << ", top right";
        EXPECT_EQ(firstDifference(large, {0, large.height() - corner}, small, {0, small.height() - corner}, area), "")
            << at << ", bottom left";

        // Along the top edge, well clear of the corners, each row is one value; so down the
        // left edge for each column.
        const int clear = static_cast<int>(200 * ratio);
        for (int y = 0; y < corner; ++y) {
            for (int x = clear; x < large.width() - clear; x += 7) {
                ASSERT_EQ(large.pixel(x, y), large.pixel(clear, y)) << at << ", top edge at " << x << "," << y;
            }
        }
        for (int x = 0; x < corner; ++x) {
            for (int y = clear; y < large.height() - clear; y += 7) {
                ASSERT_EQ(large.pixel(x, y), large.pixel(x, clear)) << at << ", left edge at " << x << "," << y;
            }
        }
        // Under the middle of the shape the shadow has its whole colour.
        EXPECT_NEAR(qAlpha(large.pixel(large.width() / 2, large.height() / 2)),
                    V1::Glass::modalShadow.alpha(), 2)
            << at;
    }
}

}  // namespace shadow_stretch_tests
}  // namespace quorvane::kit
