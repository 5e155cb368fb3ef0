/*
 * Compares shapes painted in horizontal row bands with the same shapes painted in one call, and
 * requires the two images to be equal. paintInRowBands runs a callback once for each band it
 * paints, with the painter clipped, or a single time without a clip where banding does not apply.
 * fillSquircle, strokeInside and fillRectInRowBands are checked by their pixels against plain
 * QPainter calls. Other tests collect the clips or band rows, to show that bands meet without gap
 * or overlap and that those out of view are skipped.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPicture>
#include <QPaintEvent>
#include <QPen>
#include <QRectF>
#include <QWidget>
#include <QWindow>
#include <vector>

#include "QuorvaneWindow/kit/RowBands.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::kit {
namespace {

class RowBandsTest : public ::testing::Test {
  protected:
    void SetUp() override { approvaltest::offscreenApplication(); }
};

// The size is measured from the origin, so the shape's own offset counts: a 40 by 24 shape at (10,
// 10) gets an image of 74 by 58. The 24 spare pixels leave room for soft edges and for painters
// moved by a few pixels.
QImage canvas(const QRectF& shape) {
    QImage image(static_cast<int>(shape.right()) + 24, static_cast<int>(shape.bottom()) + 24,
                 QImage::Format_ARGB32_Premultiplied);
    // The ground is opaque, so a blending colour laid twice on one row gives a different pixel
    // from one laid once, and an overlap between bands shows.
    image.fill(QColor(250, 250, 250));
    return image;
}

// The kit's fills and outlines, painted in bands, leave every pixel as painting the same
// path in one go does: tall and short shapes, edges on whole and half pixels and off the
// half-pixel grid, each radius the pages use and larger, opaque and blending colours and a
// gradient, thin and wide lines, moved painters.
TEST_F(RowBandsTest, BandedShapesArePixelForPixelTheUnbandedOnes) {
    enum class Kind { opaqueFill, blendingFill, gradientFill, hairline, wideLine };
    int cases = 0;
    for (const qreal offset : {0.0, 0.5, 0.25}) {
        for (const QSizeF size : {QSizeF(40, 24), QSizeF(200, 60), QSizeF(700, 160),
                                  QSizeF(320, 430), QSizeF(40, 97), QSizeF(312, 779)}) {
            // On the 40 by 24 shape a radius of 16 or more is over half the height, so corners too
            // large for their shape are compared too.
            for (const qreal radius : {0.0, 4.0, 10.0, 16.0, 24.0, 40.0}) {
                for (const Kind kind : {Kind::opaqueFill, Kind::blendingFill, Kind::gradientFill,
                                        Kind::hairline, Kind::wideLine}) {
                    for (const int moved : {0, 3}) {
                        const QRectF shape(QPointF(10 + offset, 10 + offset), size);
                        QImage expected = canvas(shape);
                        // The copy shares its pixels with expected until a painter opens on one of
                        // them and Qt detaches it, so both start equal and then change apart.
                        QImage banded = expected;
                        const qreal line = kind == Kind::wideLine ? 2.0 : 1.0;
                        // The lines and the blending fill have an alpha of 150, which makes a row
                        // painted twice at a band's edge visible; the gradient's own stops are
                        // translucent too.
                        const QColor colour = kind == Kind::opaqueFill ? QColor(200, 30, 30)
                                                                       : QColor(40, 60, 200, 150);
                        QLinearGradient gradient(shape.topLeft(), shape.bottomRight());
                        gradient.setColorAt(0, QColor(20, 30, 200, 220));
                        gradient.setColorAt(1, QColor(200, 100, 20, 120));
                        const QBrush brush =
                            kind == Kind::gradientFill ? QBrush(gradient) : QBrush(colour);
                        const bool fill = kind == Kind::opaqueFill || kind == Kind::blendingFill ||
                                          kind == Kind::gradientFill;
                        {
                            // Each painter ends with its block, before the images are compared.
                            QPainter painter(&expected);
                            painter.translate(moved, moved);
                            painter.setRenderHint(QPainter::Antialiasing);
                            if (fill) {
                                painter.fillPath(squirclePath(shape, radius), brush);
                            } else {
                                // A pen is centred on its path, so the path moves in by half the
                                // line to keep the outline inside the shape. For a line of 2, a
                                // radius of 10 becomes 9, and a radius of 0 stays 0 and does not
                                // turn into -1.
                                const QRectF inner =
                                    shape.adjusted(line / 2, line / 2, -line / 2, -line / 2);
                                QPen pen(colour, line, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
                                pen.setMiterLimit(10.0);
                                painter.setPen(pen);
                                painter.setBrush(Qt::NoBrush);
                                painter.drawPath(
                                    squirclePath(inner, std::max<qreal>(radius - line / 2, 0.0)));
                            }
                        }
                        {
                            // No antialiasing hint is set here, unlike on the painter above, so
                            // equal pixels depend on the helpers painting antialiased themselves.
                            QPainter painter(&banded);
                            painter.translate(moved, moved);
                            if (fill) {
                                fillSquircle(painter, shape, radius, brush);
                            } else {
                                strokeInside(painter, shape, radius, colour, line);
                            }
                        }
                        ++cases;
                        // ASSERT ends the test at the first mismatch, and the message carries the
                        // loop values needed to repeat that one case.
                        ASSERT_EQ(banded, expected)
                            << "offset " << offset << " size " << size.width() << "x"
                            << size.height() << " radius " << radius << " kind "
                            << static_cast<int>(kind) << " moved " << moved;
                    }
                }
            }
        }
    }
    // The count guards against a loop that quietly runs empty: 1080 comparisons in all.
    EXPECT_EQ(cases, 3 * 6 * 6 * 5 * 2);
}

// A tall shape is painted in bands that together cover each of its rows once; a short
// one, a scaled or half-pixel-moved painter and a device that is not a raster image get
// one unclipped call.
TEST_F(RowBandsTest, BandsCoverEachRowOnceAndOnlyWhereTheyKeepThePixels) {
    const QRectF tall(10.5, 10, 300, 400);
    QImage image = canvas(tall);
    {
        QPainter painter(&image);
        // A move by whole pixels leaves banding on, while the move by 0.5 further down turns it
        // off. The clips are read back in the painter's own coordinates, so the 7 does not enter
        // the checks below.
        painter.translate(0, 7);
        std::vector<QRect> clips;
        paintInRowBands(painter, tall, RowBands::forFill(tall, 16, 25), [&] {
            ASSERT_TRUE(painter.hasClipping());
            clips.push_back(painter.clipBoundingRect().toAlignedRect());
        });
        ASSERT_GT(clips.size(), 1u);
        // The first row not yet covered. Each clip has to start exactly there and then moves it
        // just past its own last row, so both a gap and an overlap fail.
        int row = clips.front().top();
        // The shape starts at row 10, so the first band has to start at row 9 or above, at least
        // one row outside it.
        EXPECT_LE(row, static_cast<int>(tall.top()) - 1);
        for (const QRect& clip : clips) {
            EXPECT_EQ(clip.top(), row);
            EXPECT_LE(clip.left(), static_cast<int>(tall.left()) - 1);
            EXPECT_GE(clip.right(), static_cast<int>(tall.right()) + 1);
            row = clip.bottom() + 1;
        }
        // The shape ends at 410, so row 410 has to be covered as well.
        EXPECT_GE(row, static_cast<int>(tall.bottom()) + 1);
    }
    // Counts callback runs for painters and shapes that must not be banded, and checks in each run
    // that no clip was set.
    const auto calls = [&](QPainter& painter, const QRectF& shape, qreal radius = 16) {
        int count = 0;
        paintInRowBands(painter, shape, RowBands::forFill(shape, radius, radius * 1.53), [&] {
            EXPECT_FALSE(painter.hasClipping());
            ++count;
        });
        return count;
    };
    {
        QPainter painter(&image);
        EXPECT_EQ(calls(painter, QRectF(10, 10, 200, 30), 0), 1) << "a short, straight shape";
    }
    {
        QPainter painter(&image);
        painter.scale(2, 2);
        EXPECT_EQ(calls(painter, tall), 1) << "scaled";
    }
    {
        QPainter painter(&image);
        painter.translate(0, 0.5);
        EXPECT_EQ(calls(painter, tall), 1) << "moved by half a pixel";
    }
    {
        QPicture picture;
        // The picture is declared before the painter, so it outlives it.
        QPainter painter(&picture);
        EXPECT_EQ(calls(painter, tall), 1) << "recorded, not rasterized";
    }
}

// A tall shape of which only a few rows can show (the painter clipped, or a paint event
// repainting a small region of a widget) is painted only in the bands that cross those
// rows, and what shows is what painting the whole path under the same clip shows.
TEST_F(RowBandsTest, BandsBeyondWhatThePainterCanReachAreSkipped) {
    const QRectF tall(10, 10, 220, 3000);
    // Collects the rows of the bands that are chosen and paints nothing. A callback may take the
    // RowBand, as here, or no argument, as in the test above.
    const auto bandRows = [&](QPainter& painter) {
        std::vector<QRect> rows;
        paintInRowBands(painter, tall, RowBands::forFill(tall, 12, 12 * 1.53),
                        [&](const RowBand& band) { rows.push_back(band.rows.toAlignedRect()); });
        return rows;
    };
    QImage image = canvas(tall);
    std::size_t everyBand = 0;
    {
        QPainter painter(&image);
        // The unclipped count is the yardstick for the clipped runs below.
        everyBand = bandRows(painter).size();
    }
    // The clips lie in the middle, at the top edge, across the bottom edge and wholly below the
    // shape. The moved shape ends at 3013, so no band can meet the clip at 5000 and the list has
    // to be empty there.
    for (const QRect& shown : {QRect(0, 1500, 260, 40), QRect(0, 0, 260, 30),
                               QRect(0, 2995, 260, 60), QRect(0, 5000, 260, 10)}) {
        QPainter painter(&image);
        painter.translate(0, 3);
        // The clip is set after the move and so is read in moved coordinates: 1500 - 3 = 1497
        // lands on image row 1500 again.
        painter.setClipRect(shown.translated(0, -3));
        const std::vector<QRect> rows = bandRows(painter);
        EXPECT_LT(rows.size(), everyBand / 4) << shown.y();
        for (const QRect& band : rows) {
            EXPECT_TRUE(band.intersects(shown.translated(0, -3))) << shown.y() << " " << band.y();
        }
    }
    // The pixels: a fill and an outline under a clip, as the unbanded path leaves them.
    const QRect shown(0, 1490, 260, 70);
    const QColor colour(40, 60, 200, 150);
    QImage expected = canvas(tall);
    QImage banded = expected;
    {
        QPainter painter(&expected);
        painter.setClipRect(shown);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(squirclePath(tall, 12), colour);
        // The outline that strokeInside has to match for a line of 1: a path drawn in by 0.5 on
        // each side, its radius down from 12 to 11.5.
        QPen pen(colour, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10.0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(squirclePath(tall.adjusted(0.5, 0.5, -0.5, -0.5), 11.5));
    }
    {
        QPainter painter(&banded);
        painter.setClipRect(shown);
        // Both calls share one painter, so a band's clip left behind by the fill would cut the
        // outline and show as a difference.
        fillSquircle(painter, tall, 12, colour);
        strokeInside(painter, tall, 12, colour, 1);
    }
    EXPECT_EQ(banded, expected);

    // A widget's paint event is clipped to the region it repaints.
    class TallCard : public QWidget {
      public:
        // Holds the bands of the latest paint event only, since paintEvent clears it first.
        std::vector<QRect> rows;

      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            const QRectF shape(0, 0, width(), height());
            rows.clear();
            paintInRowBands(painter, shape, RowBands::forFill(shape, 12, 12 * 1.53),
                            [&](const RowBand& band) {
                                rows.push_back(band.rows.toAlignedRect());
                                painter.fillRect(band.rows, Qt::red);
                            });
        }
    };
    TallCard card;
    card.resize(200, 3000);
    card.show();
    // The window handle exists only once the card is shown, and the window has to be exposed
    // before a repaint can be relied on to reach paintEvent.
    ASSERT_TRUE(approvaltest::serveUntil(
        [&] { return card.windowHandle() != nullptr && card.windowHandle()->isExposed(); }));
    // repaint() paints before it returns, so rows can be read on the next line.
    card.repaint();
    const std::size_t whole = card.rows.size();
    // With more than 8 bands, whole / 4 is at least 2, which leaves the strict comparison below
    // room for one band.
    ASSERT_GT(whole, 8u);
    card.repaint(QRect(0, 1200, 200, 20));
    EXPECT_LT(card.rows.size(), whole / 4);
    for (const QRect& band : card.rows) {
        EXPECT_TRUE(band.intersects(QRect(0, 1200, 200, 20))) << band.y();
    }
}

// A rule's colour blends, so it is banded; its pixels are the plain fill's.
TEST_F(RowBandsTest, BandedRectangleFillsAreThePlainOnes) {
    // The first rule is one pixel wide and on whole pixels; the second runs from 5.5 to 256, so
    // its top edge falls halfway through a row.
    for (const QRectF rule : {QRectF(5, 0, 1, 600), QRectF(0, 5.5, 300, 250.5)}) {
        // The second colour is opaque, so the result has to match whichever way the helper paints
        // it.
        for (const QColor colour : {QColor(255, 255, 255, 20), QColor(10, 20, 30)}) {
            QImage expected = canvas(rule);
            QImage banded = expected;
            // The temporary painter ends with the statement, so the image is finished before it is
            // compared.
            QPainter(&expected).fillRect(rule, colour);
            {
                QPainter painter(&banded);
                fillRectInRowBands(painter, rule, colour);
            }
            EXPECT_EQ(banded, expected) << rule.width() << "x" << rule.height();
        }
    }
}

}  // namespace
}  // namespace quorvane::kit
