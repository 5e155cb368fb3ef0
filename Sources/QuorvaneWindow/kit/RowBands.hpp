#pragma once

#include <QPainter>
#include <QRectF>

#include <functional>

namespace quorvane::kit {

// Qt's raster engine hands every call with more than 95 spans (runs of pixels of one
// coverage) to its global thread pool in parts and waits for them. Waking those threads
// and waiting for them costs far more than the filling does: a tall antialiased panel took
// ten times as long as filling it on one thread, and the window's first frame waited on
// dozens of such shapes. Painted through clips a few rows high, no call has that many spans,
// and every pixel comes out exactly as before, as each pixel row of a shape is covered the
// same whichever rows are painted with it.
//
// What a shape's rows look like to the rasterizer: the rows its curves cross at the top and
// as many at the bottom, where an antialiased edge covers many pixels of a row partly, each
// a span of its own; and the straight rows between, each with as many spans as
// `spansPerStraightRow`.
struct RowBands {
    qreal curvedRows = 0;
    qreal cornerRadius = 0;
    int spansPerStraightRow = 3;
    // How many antialiased edges each curve has: a wide outline has an inner and an outer.
    int edgesPerCurve = 1;

    // A filled shape with corners of `radius` curving over `curvedRows` rows: a straight
    // row is one span where the sides fall on pixel edges, and three where they cut pixels.
    static RowBands forFill(const QRectF& bounds, qreal radius, qreal curvedRows);
    // An outline of `lineWidth` inside `bounds`: a straight row crosses the line twice, each
    // time in one span where the line fills whole pixels and up to three where it does not.
    static RowBands forStroke(const QRectF& bounds, qreal lineWidth, qreal radius,
                              qreal curvedRows);
    // A shape curved from top to bottom (a circle, a capsule).
    static RowBands allCurved(const QRectF& bounds);
};

// Calls `paint`, which paints within `bounds` (in the painter's coordinates) in one colour
// (a gradient's fetch runs along spans that bands divide otherwise, and may round a pixel
// differently), once per band of rows with the painter clipped to it; or once unclipped where bands
// are not needed (a shape with few spans) or would not keep every pixel the same: a painter that is
// not the raster engine's, or one that scales, rotates or moves by a fraction of a pixel.
void paintInRowBands(QPainter& painter, const QRectF& bounds, const RowBands& bands,
                     const std::function<void()>& paint);

// The part of a shape a band covers, for a painter that can paint a part more cheaply than
// the whole shape clipped (each band otherwise rasterizes all of it).
struct RowBand {
    enum class Zone {
        whole,      // unbanded: the whole shape, unclipped
        topCurves,  // rows of the top curves
        straight,   // rows between: only straight sides cross them
        bottomCurves,
    };
    Zone zone = Zone::whole;
    // The band's rows in the painter's coordinates, whole pixel rows; the painter is
    // clipped to them (all of `bounds` for the whole shape).
    QRectF rows;
};
void paintInRowBands(QPainter& painter, const QRectF& bounds, const RowBands& bands,
                     const std::function<void(const RowBand&)>& paint);

// QPainter::fillRect for a colour: one that blends (not opaque) fills in spans, one per row.
void fillRectInRowBands(QPainter& painter, const QRectF& rect, const QColor& color);

}  // namespace quorvane::kit
