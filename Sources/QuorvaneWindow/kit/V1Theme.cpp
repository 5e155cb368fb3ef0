#include "QuorvaneWindow/kit/V1Theme.hpp"

#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/RowBands.hpp"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane::kit {

// No style hint: the fonts the desktop layer makes for the same size and weight carry
// none, and fonts that differ in nothing else but their hint still get a face of their
// own, which costs the first frame a font engine (a font-configuration match, a shaping
// face and the glyphs' advances) for every such pair.
QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont FontToken::font() const { return systemFont(pixelSize, weight); }

QLinearGradient GradientToken::across(const QRectF& bounds) const {
    QLinearGradient gradient(bounds.left() + startX * bounds.width(),
                             bounds.top() + startY * bounds.height(),
                             bounds.left() + endX * bounds.width(),
                             bounds.top() + endY * bounds.height());
    gradient.setColorAt(fromAt, from);
    gradient.setColorAt(toAt, to);
    if (toAt < 1.0) {
        gradient.setColorAt(1.0, to);
    }
    return gradient;
}

namespace V1::Env {

QColor tint(const QString& name) {
    const QString lowered = name.toLower();
    if (lowered == u"local") {
        return local;
    }
    if (lowered == u"dev" || lowered == u"development") {
        return dev;
    }
    if (lowered == u"stg" || lowered == u"staging") {
        return staging;
    }
    if (lowered == u"prod" || lowered == u"production") {
        return prod;
    }
    return textMuted;
}

QColor tint(std::string_view utf8Name) {
    return tint(qText(utf8Name));
}

QColor tint(const char* utf8Name) { return tint(std::string_view(utf8Name ? utf8Name : "")); }

} // namespace V1::Env

namespace {

// The continuous corner, as offsets from the corner along its two sides in units of the
// radius: the curve leaves the side 1.528 radii out and meets a short circular middle.
constexpr qreal cornerExtent = 1.52866483;

// Adds one corner running from the horizontal side to the vertical one. `corner` is the
// rectangle's corner, `dx`/`dy` point from it into the shape.
void addContinuousCorner(QPainterPath& path, QPointF corner, qreal dx, qreal dy, qreal r,
                         bool horizontalFirst) {
    const auto at = [&](qreal along, qreal across) {
        // `along` runs along the side the corner is entered from, `across` along the other.
        return horizontalFirst ? QPointF(corner.x() + dx * along * r, corner.y() + dy * across * r)
                               : QPointF(corner.x() + dx * across * r, corner.y() + dy * along * r);
    };
    path.cubicTo(at(1.08849323, 0.0), at(0.86840689, 0.0), at(0.66993427, 0.06549600));
    path.lineTo(at(0.63149399, 0.07491100));
    path.cubicTo(at(0.37282392, 0.16905899), at(0.16906013, 0.37282401),
                 at(0.07491176, 0.63149399));
    path.lineTo(at(0.06549569, 0.66993493));
    path.cubicTo(at(0.0, 0.86840701), at(0.0, 1.08849299), at(0.0, cornerExtent));
}

} // namespace

QPainterPath capsulePath(const QRectF& bounds) {
    QPainterPath path;
    const qreal r = std::min(bounds.width(), bounds.height()) / 2.0;
    path.addRoundedRect(bounds, r, r);
    return path;
}

QPainterPath squirclePath(const QRectF& bounds, qreal radius) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (bounds.isEmpty()) {
        return path;
    }
    const qreal half = std::min(bounds.width(), bounds.height()) / 2.0;
    const qreal r = std::max<qreal>(radius, 0.0);
    if (r <= 0.0) {
        path.addRect(bounds);
        return path;
    }
    if (r >= half) {
        return capsulePath(bounds);
    }
    if (r * cornerExtent > half) {
        // No room for the long curve: a circular corner keeps the radius the page asked for.
        path.addRoundedRect(bounds, r, r);
        return path;
    }
    const qreal e = r * cornerExtent;
    const qreal left = bounds.left(), top = bounds.top(), right = bounds.right(),
                bottom = bounds.bottom();
    path.moveTo(left + e, top);
    path.lineTo(right - e, top);
    addContinuousCorner(path, {right, top}, -1, 1, r, true);
    path.lineTo(right, bottom - e);
    addContinuousCorner(path, {right, bottom}, -1, -1, r, false);
    path.lineTo(left + e, bottom);
    addContinuousCorner(path, {left, bottom}, 1, -1, r, true);
    path.lineTo(left, top + e);
    addContinuousCorner(path, {left, top}, 1, 1, r, false);
    path.closeSubpath();
    return path;
}

namespace {

// The rows a squircle's corners curve over, from its top and from its bottom.
qreal squircleCurvedRows(const QRectF& bounds, qreal radius) {
    const qreal half = std::min(bounds.width(), bounds.height()) / 2.0;
    const qreal r = std::max<qreal>(radius, 0.0);
    if (r >= half) {
        return bounds.height() / 2.0;
    }
    return std::min(r * cornerExtent, bounds.height() / 2.0);
}

bool onHalfPixels(qreal value) {
    return value * 2.0 == std::round(value * 2.0);
}

bool onWholePixels(qreal value) {
    return value == std::round(value);
}

// A band of a tall squircle needs only the part of the shape it crosses, and rasterizing
// the whole shape for each band cost more than the band's filling. The rows of the top
// curves cross a shorter squircle of the same width, radius and top exactly as they cross
// the whole one (the same curves and the same start of the sides), and the rows of the
// bottom curves one of the same bottom; the rows between cross only the straight sides. A
// shorter shape must keep its corners: tall enough for the curves, and for a capsule or
// circular corners as tall as it is wide. Where the arithmetic on its edges might round
// (edges off the half-pixel grid), the whole shape is painted in every band instead.
struct SquircleParts {
    QRectF bounds;
    qreal radius = 0;
    bool exact = false;
    qreal partHeight = 0;

    SquircleParts(const QRectF& shape, qreal r) : bounds(shape), radius(r) {
        const qreal curves = squircleCurvedRows(shape, r);
        partHeight = std::max(2.0 * std::ceil(curves) + 4.0,
                              std::min(shape.width(), shape.height()));
        exact = onHalfPixels(shape.left()) && onHalfPixels(shape.top()) &&
                onHalfPixels(shape.width()) && onHalfPixels(shape.height()) &&
                partHeight < shape.height();
    }
    // The path a band of `zone` paints, in the painter's coordinates. Each path is made
    // once, when a band first needs it: a tall shape has many bands of each zone, and a
    // shape whose straight rows are filled as rectangles may need no whole path at all.
    const QPainterPath& pathFor(RowBand::Zone zone) const {
        if (exact && zone == RowBand::Zone::topCurves) {
            return made(top_, QRectF(bounds.left(), bounds.top(), bounds.width(), partHeight));
        }
        if (exact && zone == RowBand::Zone::bottomCurves) {
            return made(bottom_, QRectF(bounds.left(), bounds.bottom() - partHeight,
                                        bounds.width(), partHeight));
        }
        return made(whole_, bounds);
    }

  private:
    const QPainterPath& made(std::optional<QPainterPath>& path, const QRectF& shape) const {
        if (!path) {
            path = squirclePath(shape, radius);
        }
        return *path;
    }

    mutable std::optional<QPainterPath> whole_;
    mutable std::optional<QPainterPath> top_;
    mutable std::optional<QPainterPath> bottom_;
};

} // namespace

void fillSquircle(QPainter& painter, const QRectF& bounds, qreal radius, const QBrush& brush) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const SquircleParts parts(bounds, radius);
    if (brush.style() != Qt::SolidPattern) {
        // A gradient is fetched along runs of spans that banding divides otherwise, which
        // may round a pixel differently: such a fill is painted whole.
        painter.fillPath(parts.pathFor(RowBand::Zone::whole), brush);
        painter.restore();
        return;
    }
    const qreal corner = std::min(std::max<qreal>(radius, 0.0),
                                  std::min(bounds.width(), bounds.height()) / 2.0);
    // Between the curves, sides on pixel edges leave each row one run of whole pixels.
    const bool wholeRows = parts.exact && onWholePixels(bounds.left()) &&
                           onWholePixels(bounds.right());
    paintInRowBands(painter, bounds,
                    RowBands::forFill(bounds, corner, squircleCurvedRows(bounds, radius)),
                    [&](const RowBand& band) {
                        if (band.zone == RowBand::Zone::straight && wholeRows) {
                            painter.fillRect(QRectF(bounds.left(), band.rows.top(),
                                                    bounds.width(), band.rows.height()),
                                             brush);
                        } else {
                            painter.fillPath(parts.pathFor(band.zone), brush);
                        }
                    });
    painter.restore();
}

void strokeInside(QPainter& painter, const QRectF& bounds, qreal radius, const QColor& color,
                  qreal lineWidth) {
    const qreal inset = lineWidth / 2.0;
    const QRectF inner = bounds.adjusted(inset, inset, -inset, -inset);
    if (inner.width() <= 0 || inner.height() <= 0) {
        return;
    }
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The centre line runs half a line inside the edge, on the same curve shrunk by as much.
    const qreal innerRadius = std::max<qreal>(radius - inset, 0.0);
    const qreal corner = std::min(innerRadius, std::min(inner.width(), inner.height()) / 2.0);
    const SquircleParts parts(inner, innerRadius);
    // Between the curves, a line of whole pixels on pixel edges covers each row's pixels
    // under it whole, at each side.
    const bool wholeRows = parts.exact && onWholePixels(bounds.left()) &&
                           onWholePixels(bounds.right()) && onWholePixels(lineWidth);
    paintInRowBands(painter, bounds,
                    RowBands::forStroke(bounds, lineWidth, corner,
                                        squircleCurvedRows(inner, innerRadius) + lineWidth),
                    [&](const RowBand& band) {
                        if (band.zone == RowBand::Zone::straight && wholeRows) {
                            painter.fillRect(QRectF(bounds.left(), band.rows.top(), lineWidth,
                                                    band.rows.height()),
                                             color);
                            painter.fillRect(QRectF(bounds.right() - lineWidth,
                                                    band.rows.top(), lineWidth,
                                                    band.rows.height()),
                                             color);
                        } else {
                            painter.drawPath(parts.pathFor(band.zone));
                        }
                    });
    painter.restore();
}

namespace {

// One pass of a box blur of `width` pixels over premultiplied ARGB rows or columns.
// One box pass each way over a mask of coverage alone. The shadow's colour is laid over the
// blurred coverage afterwards, so blurring one channel instead of four gives the same
// pixels; the vertical pass keeps a running sum per column and walks the rows in memory
// order.
void boxBlur(QImage& mask, int radius) {
    if (radius <= 0) {
        return;
    }
    const int w = mask.width(), h = mask.height();
    const int window = 2 * radius + 1;
    std::vector<uchar> line(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        uchar* row = mask.scanLine(y);
        std::copy(row, row + w, line.begin());
        int sum = 0;
        for (int x = 0; x < std::min(radius, w); ++x) {
            sum += line[static_cast<size_t>(x)];
        }
        for (int x = 0; x < w; ++x) {
            if (x + radius < w) {
                sum += line[static_cast<size_t>(x + radius)];
            }
            row[x] = static_cast<uchar>(sum / window);
            if (x - radius >= 0) {
                sum -= line[static_cast<size_t>(x - radius)];
            }
        }
    }
    const QImage source = mask.copy();
    std::vector<int> sums(static_cast<size_t>(w), 0);
    const auto addRow = [&](int y, int sign) {
        const uchar* row = source.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            sums[static_cast<size_t>(x)] += sign * row[x];
        }
    };
    for (int y = 0; y < std::min(radius, h); ++y) {
        addRow(y, 1);
    }
    for (int y = 0; y < h; ++y) {
        if (y + radius < h) {
            addRow(y + radius, 1);
        }
        uchar* row = mask.scanLine(y);
        for (int x = 0; x < w; ++x) {
            row[x] = static_cast<uchar>(sums[static_cast<size_t>(x)] / window);
        }
        if (y - radius >= 0) {
            addRow(y - radius, -1);
        }
    }
}

} // namespace

ShadowCache& ShadowCache::shared() {
    static ShadowCache cache;
    return cache;
}

qreal ShadowCache::shadowMargin(qreal blur) { return std::ceil(std::max<qreal>(blur, 0.0) * 1.5); }

void ShadowCache::clear() {
    entries_.clear();
    blurs_ = 0;
}

QPixmap ShadowCache::pixmap(QSizeF size, qreal radius, const ShadowSpec& spec,
                            qreal devicePixelRatio) {
    const QString key = QStringLiteral("%1x%2 r%3 b%4 c%5 d%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(spec.blur)
                            .arg(spec.color.rgba64())
                            .arg(devicePixelRatio);
    if (const auto found = entries_.constFind(key); found != entries_.constEnd()) {
        return found.value();
    }
    // A window shows a bounded set of card sizes; a burst of resizing must not grow this.
    if (entries_.size() >= 256) {
        entries_.clear();
    }
    const qreal margin = shadowMargin(spec.blur);
    const QSize pixels((QSizeF(size.width() + 2 * margin, size.height() + 2 * margin) *
                        devicePixelRatio)
                           .toSize());
    // Three box passes each way approximate a Gaussian whose sigma is half the blur.
    const qreal sigma = spec.blur / 2.0 * devicePixelRatio;
    const int box = static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0));
    // The passes reach three boxes from a pixel: along a straight run of edge farther than that
    // from both its corners' curves, every row (or column) of the blur is the same. So a
    // large shape is blurred at a size that keeps its corners and a pixel of each straight
    // run, and that pixel is stretched back over the run: the same pixels, for a fraction of
    // the work. The shape shrinks by whole pixels, so its edges keep their coverage.
    const int corner =
        static_cast<int>(std::ceil((margin + radius * cornerExtent) * devicePixelRatio)) + 3 * box + 2;
    const QSize blurred(std::min(pixels.width(), 2 * corner + 1),
                        std::min(pixels.height(), 2 * corner + 1));
    QImage mask(blurred, QImage::Format_Alpha8);
    mask.fill(0);
    {
        const QSizeF shape(size.width() - (pixels.width() - blurred.width()) / devicePixelRatio,
                           size.height() - (pixels.height() - blurred.height()) / devicePixelRatio);
        QPainter painter(&mask);
        painter.scale(devicePixelRatio, devicePixelRatio);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(squirclePath(QRectF(QPointF(margin, margin), shape), radius), Qt::white);
    }
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(mask, box);
    }
    // The shadow's colour over the blurred coverage, as drawing the coverage into a fill of
    // the colour with DestinationIn does, each pixel read from where it lies in the blur.
    const QRgb colour = qPremultiply(spec.color.rgba());
    const auto from = [corner](int at, int full, int small) {
        return small == full ? at : at < corner ? at : at >= full - corner ? at - (full - small) : corner;
    };
    std::vector<int> column(static_cast<std::size_t>(pixels.width()));
    for (int x = 0; x < pixels.width(); ++x) {
        column[static_cast<std::size_t>(x)] = from(x, pixels.width(), blurred.width());
    }
    const bool stretchedDown = blurred.height() < pixels.height();
    int straightRow = -1;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        const int source = from(y, pixels.height(), blurred.height());
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (stretchedDown && source == corner && straightRow >= 0) {
            std::copy_n(reinterpret_cast<const QRgb*>(image.constScanLine(straightRow)),
                        pixels.width(), row);
            continue;
        }
        const uchar* coverage = mask.constScanLine(source);
        for (int x = 0; x < pixels.width(); ++x) {
            row[x] = scaledPixel(colour, coverage[column[static_cast<std::size_t>(x)]]);
        }
        if (stretchedDown && source == corner) {
            straightRow = y;
        }
    }
    ++blurs_;
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(devicePixelRatio);
    entries_.insert(key, result);
    return result;
}

void paintShadow(QPainter& painter, const QRectF& shape, qreal radius, const ShadowSpec& spec) {
    if (shape.isEmpty() || spec.color.alpha() == 0) {
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap shadow = ShadowCache::shared().pixmap(shape.size(), radius, spec, ratio);
    const qreal margin = ShadowCache::shadowMargin(spec.blur);
    painter.drawPixmap(shape.topLeft() + spec.offset - QPointF(margin, margin), shadow);
}

namespace V1 {

void paintDashboardPanel(QPainter& painter, const QRectF& bounds, qreal radius) {
    fillSquircle(painter, bounds, radius, Glass::workspaceBase);
    strokeInside(painter, bounds, radius, border);
}

namespace {
constexpr ShadowSpec modalShadowSpec{Glass::modalShadow, 41.0, QPointF(0, 26)};
}

void paintModalShellBackground(QPainter& painter, const QRectF& bounds, qreal radius) {
    paintShadow(painter, bounds, radius, modalShadowSpec);
    fillSquircle(painter, bounds, radius, Glass::modalGradient.across(bounds));
    fillSquircle(painter, bounds, radius, Glass::modalSurface);
}

void paintModalShellOverlay(QPainter& painter, const QRectF& bounds, qreal radius) {
    fillSquircle(painter, bounds, radius, Glass::modalSheen.across(bounds));
    strokeInside(painter, bounds, radius, Glass::panelBorder);
}

void paintModalGlass(QPainter& painter, const QRectF& bounds, qreal radius) {
    // The glass is drawn over the window's own colour, never over the page: through a
    // surface that is not quite opaque, bright cards below would show.
    fillSquircle(painter, bounds, radius, bg);
    fillSquircle(painter, bounds, radius, Glass::modalGradient.across(bounds));
    fillSquircle(painter, bounds, radius, Glass::modalSurface);
    paintModalShellOverlay(painter, bounds, radius);
}

} // namespace V1

} // namespace quorvane::kit
