#include "QuorvaneWindow/kit/RowBands.hpp"

#include <QPaintEngine>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvane::kit {

namespace {

// More spans than this in one call go to the thread pool.
constexpr int spansOnOneThread = 95;

bool whole(qreal value) {
    return value == std::round(value);
}

// The device rows the painter can paint now, or nothing when it may paint anywhere: the
// engine's system clip (the region a widget's paint event repaints, in device pixels) and
// the painter's own clip (in its coordinates, which only move by whole pixels here).
std::optional<QRect> reachableRows(const QPainter& painter, const QPaintEngine& engine, int dy,
                                   qreal dx) {
    std::optional<QRect> reach;
    if (const QRegion system = engine.systemClip(); !system.isEmpty()) {
        reach = system.boundingRect();
    }
    if (painter.hasClipping()) {
        const QRect clip = painter.clipBoundingRect().toAlignedRect().translated(
            static_cast<int>(dx), dy);
        reach = reach ? reach->intersected(clip) : clip;
    }
    return reach;
}

}  // namespace

RowBands RowBands::forFill(const QRectF& bounds, qreal radius, qreal curvedRows) {
    const bool onPixelEdges = whole(bounds.left()) && whole(bounds.right());
    return RowBands{curvedRows, radius, onPixelEdges ? 1 : 3, 1};
}

RowBands RowBands::forStroke(const QRectF& bounds, qreal lineWidth, qreal radius,
                             qreal curvedRows) {
    const bool wholePixels = whole(bounds.left()) && whole(bounds.right()) && whole(lineWidth);
    return RowBands{curvedRows, radius, wholePixels ? 2 : 6, lineWidth > 1.0 ? 2 : 1};
}

RowBands RowBands::allCurved(const QRectF& bounds) {
    const qreal half = std::min(bounds.width(), bounds.height()) / 2.0;
    return RowBands{bounds.height() / 2.0, half, 3, 1};
}

void paintInRowBands(QPainter& painter, const QRectF& bounds, const RowBands& bands,
                     const std::function<void()>& paint) {
    paintInRowBands(painter, bounds, bands, [&paint](const RowBand&) { paint(); });
}

void paintInRowBands(QPainter& painter, const QRectF& bounds, const RowBands& bands,
                     const std::function<void(const RowBand&)>& paint) {
    const RowBand entire{RowBand::Zone::whole, bounds};
    const QTransform device = painter.deviceTransform();
    QPaintEngine* engine = painter.paintEngine();
    // Only a whole-pixel move keeps the bands' edges on pixel rows, so that each row is
    // painted by exactly one band.
    const bool wholePixels =
        device.type() <= QTransform::TxTranslate && whole(device.dx()) && whole(device.dy());
    if (engine == nullptr || engine->type() != QPaintEngine::Raster || !wholePixels ||
        !bounds.isValid()) {
        paint(entire);
        return;
    }
    const int dy = static_cast<int>(device.dy());
    // One row more at each end: antialiasing and a stroke may cover a pixel just beyond.
    const int top = static_cast<int>(std::floor(bounds.top())) + dy - 1;
    const int bottom = static_cast<int>(std::ceil(bounds.bottom())) + dy + 1;
    const qreal radius =
        std::max<qreal>(bands.cornerRadius, 0.0) * std::max(1, bands.edgesPerCurve);
    const int curved =
        std::min(static_cast<int>(std::ceil(std::max<qreal>(bands.curvedRows, 0.0))) + 1,
                 (bottom - top + 1) / 2);
    const int straight = std::max(0, bottom - top - 2 * curved);
    const int perStraightRow = std::max(1, bands.spansPerStraightRow);
    // A corner's curve covers about 2.2 pixels partly for each pixel of its radius, each
    // pixel a span, and so does each further edge of it; a curved row has one run inside
    // besides.
    const qreal spans = 10.0 * radius + 2.0 * curved + straight * perStraightRow + 4.0;
    if (spans <= spansOnOneThread) {
        paint(entire);
        return;
    }
    // The curves at one end hold half the corners' spans besides a run a row; as few bands
    // as keep each under the limit, a band fewer rows the larger the radius, as the rows
    // nearest a curve's flat end hold the most partly covered pixels.
    const qreal spansAtOneEnd = 5.0 * radius + curved;
    const int bandsAtOneEnd =
        std::max(1, static_cast<int>(std::ceil(spansAtOneEnd / (spansOnOneThread - 5))));
    const int curvedPerBand =
        std::clamp(std::min(static_cast<int>(std::ceil(static_cast<qreal>(curved) / bandsAtOneEnd)),
                            static_cast<int>(200.0 / std::max<qreal>(radius, 1.0))),
                   2, 16 / std::max(1, bands.edgesPerCurve));
    const int straightPerBand = std::max(1, (spansOnOneThread - 5) / perStraightRow);
    // The clip's columns reach two pixels past the shape for the same reason.
    const int left = static_cast<int>(std::floor(bounds.left())) - 2;
    const int width = static_cast<int>(std::ceil(bounds.right())) + 2 - left;
    // A band wholly outside what the painter can reach (its clip, and the region a paint
    // event repaints) would paint nothing: a tall shape in a scrolled list, or under a
    // small repaint, is otherwise rasterized band after band where no pixel shows. The
    // bands kept are the same rows as ever, so what is painted stays the same.
    const std::optional<QRect> reach = reachableRows(painter, *engine, dy, device.dx());
    const auto reached = [&](int row, int rows) {
        return !reach ||
               (!reach->isEmpty() && row + rows > reach->top() && row <= reach->bottom());
    };
    const auto band = [&](RowBand::Zone zone, int row, int rows) {
        if (!reached(row, rows)) {
            return;
        }
        const QRect clip(left, row - dy, width, rows);
        painter.save();
        painter.setClipRect(clip, Qt::IntersectClip);
        paint(RowBand{zone, QRectF(clip)});
        painter.restore();
    };
    const int topEnd = top + curved;
    const int bottomStart = topEnd + straight;
    for (int row = top; row < topEnd; row += curvedPerBand) {
        band(RowBand::Zone::topCurves, row, std::min(curvedPerBand, topEnd - row));
    }
    for (int row = topEnd; row < bottomStart; row += straightPerBand) {
        band(RowBand::Zone::straight, row, std::min(straightPerBand, bottomStart - row));
    }
    for (int row = bottomStart; row < bottom; row += curvedPerBand) {
        band(RowBand::Zone::bottomCurves, row, std::min(curvedPerBand, bottom - row));
    }
}

void fillRectInRowBands(QPainter& painter, const QRectF& rect, const QColor& color) {
    if (color.alpha() == 255 && QRectF(rect.toAlignedRect()) == rect) {
        // An opaque colour over whole pixels is written row by row without spans.
        painter.fillRect(rect, color);
        return;
    }
    paintInRowBands(painter, rect, RowBands::forFill(rect, 0, 0),
                    [&] { painter.fillRect(rect, color); });
}

}  // namespace quorvane::kit
