#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPixmap>
#include <QMarginsF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <string_view>

#include "QuorvaneDialogs/look/OwnerLook.hpp"

class QPainter;

// The window's one dark palette and the shapes every kit component draws with. Tokens are
// compile-time constants: a view names the token instead of repeating its value, and no
// token can change while the window runs. One point is one logical pixel.
namespace quorvane::kit {

// The look's colour constructor, for the kit's tokens too.
using look::rgb;
constexpr QColor white(double opacity = 1.0) { return rgb(0xFFFFFF, opacity); }
constexpr QColor black(double opacity = 1.0) { return rgb(0x000000, opacity); }
// The fully transparent colour gradients fade to.
inline constexpr QColor clear = rgb(0x000000, 0.0);

// A font as a size in logical pixels and a weight; `font()` gives the system font (Inter)
// at that size, so every caller gets the same pixel size whatever the screen's DPI.
struct FontToken {
    int pixelSize;
    QFont::Weight weight;
    QFont font() const;
    friend constexpr bool operator==(const FontToken&, const FontToken&) = default;
};

// A two-stop linear gradient across a shape's bounds: from (`startX`,`startY`) to
// (`endX`,`endY`) in fractions of the rectangle, with its stops at `fromAt` and `toAt`.
struct GradientToken {
    QColor from;
    QColor to;
    double fromAt = 0.0;
    double toAt = 1.0;
    double startX = 0.0, startY = 0.0, endX = 0.0, endY = 1.0;
    QLinearGradient across(const QRectF& bounds) const;
};

namespace V1 {

// Base colours; those a prompt shares with the window are the look's.
inline constexpr QColor bg = look::background;
inline constexpr QColor rail = look::rail;
inline constexpr QColor surface = look::surface;
inline constexpr QColor surfaceRaised = look::surfaceRaised;
inline constexpr QColor surfaceHover = look::surfaceHover;
inline constexpr QColor chipActive = look::chipActive;
inline constexpr QColor scrim = black(0.64);
inline constexpr QColor text = look::text;
inline constexpr QColor textSecondary = rgb(0xA8B0AC);
inline constexpr QColor textMuted = look::textMuted;
inline constexpr QColor border = white(0.075);
inline constexpr QColor borderStrong = white(0.13);
inline constexpr QColor accent = look::accent;
inline constexpr QColor accentDim = rgb(0x4019C0);
inline constexpr QColor accentWash = rgb(0x5730EA, 0.18);
inline constexpr QColor accentText = look::accentText;
inline constexpr QColor onAccent = white();
inline constexpr QColor focus = rgb(0xA68BFF);
inline constexpr QColor inverseSurface = rgb(0xE8E5EE);
inline constexpr QColor inverseText = rgb(0x14121A);
inline constexpr QColor success = rgb(0x35DE5F);
inline constexpr QColor warning = look::warning;
inline constexpr QColor danger = look::danger;
inline constexpr QColor info = rgb(0x45A3FF);
inline constexpr QColor providerMarkSurface = rgb(0x08080C);

namespace Env {
inline constexpr QColor local = rgb(0xB5C0BB);
inline constexpr QColor dev = rgb(0x55C9FF);
inline constexpr QColor staging = rgb(0xF6C453);
inline constexpr QColor prod = rgb(0xFF7A96);

// The colour of an environment by its name: lower-cased, then compared exactly (no
// trimming), so " prod" and names the table does not know read as `textMuted`.
QColor tint(const QString& name);
QColor tint(std::string_view utf8Name);
QColor tint(const char* utf8Name);
} // namespace Env

namespace Category {
inline constexpr QColor violet = rgb(0x9B7BFF);
inline constexpr QColor cyan = rgb(0x50D7E8);
inline constexpr QColor blue = rgb(0x5C8DFF);
inline constexpr QColor amber = rgb(0xF6A84F);
inline constexpr QColor lime = rgb(0x78D75B);
inline constexpr QColor rose = rgb(0xEA79BA);
} // namespace Category

namespace Weight {
inline constexpr QFont::Weight medium = QFont::Medium;
inline constexpr QFont::Weight semibold = QFont::DemiBold;
inline constexpr QFont::Weight bold = QFont::Bold;
} // namespace Weight

namespace Glass {
inline constexpr GradientToken panelGradient{white(0.075), white(0.028)};
inline constexpr QColor panelFilm = white(0.048);
inline constexpr QColor panelBorder = white(0.105);
inline constexpr QColor panelShadow = black(0.42);
inline constexpr QColor workspaceBase = rgb(0x070D0B, 0.56);
inline constexpr QColor list = rgb(0x121815, 0.56);
inline constexpr QColor card = rgb(0x121815, 0.58);
inline constexpr QColor modalOverlay = black(0.62);
inline constexpr GradientToken modalGradient{white(0.09), white(0.032)};
inline constexpr QColor modalSurface = rgb(0x07090A, 0.94);
inline constexpr QColor modalShadow = black(0.58);
// From the top-leading corner toward the bottom-trailing one, clear from 34 % on.
inline constexpr GradientToken modalSheen{white(0.0624), clear, 0.0, 0.34, 0.0, 0.0, 1.0, 1.0};
} // namespace Glass

namespace Shadow {
inline constexpr QColor chip = black(0.35);
inline constexpr QColor railEdge = black(0.18);
} // namespace Shadow

// The gaps and corner radii the pages repeat, in points.
namespace Space {
inline constexpr int xxs = 2;
inline constexpr int xs = 4;
inline constexpr int sm = 8;
inline constexpr int md = 12;
inline constexpr int lg = 16;
inline constexpr int xl = 24;
inline constexpr int xxl = 32;
} // namespace Space
namespace Radius {
inline constexpr qreal small = 6;
inline constexpr qreal control = 8;
inline constexpr qreal field = 10;
inline constexpr qreal button = 12;
inline constexpr qreal panel = 16;
} // namespace Radius

// The two dresses. Each paints the whole shape of `bounds` with continuous corners.
// Dashboard panel: `Glass.workspaceBase` filling the shape, a 1-point `border` inside it.
// Nothing is clipped and nothing is shadowed, so the content draws over it unchanged.
void paintDashboardPanel(QPainter& painter, const QRectF& bounds, qreal radius);
// Modal sheet: the shadow, the gradient and `Glass.modalSurface` go behind the content...
void paintModalShellBackground(QPainter& painter, const QRectF& bounds, qreal radius);
// ...and the sheen and the 1-point `Glass.panelBorder` in front of it.
void paintModalShellOverlay(QPainter& painter, const QRectF& bounds, qreal radius);
// The modal glass of a card whose shadow its host draws: the gradient under the nearly opaque
// surface, then the overlay.
void paintModalGlass(QPainter& painter, const QRectF& bounds, qreal radius);

} // namespace V1

// The system font (Inter) at `pixelSize` logical pixels and `weight`.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// The continuous (squircle) rounded rectangle: each corner's curve starts about 1.53 radii
// from the corner, so a side flows into the corner with no kink. When the curve no longer
// fits the shorter side, the corner becomes circular, and a radius of half the shorter side
// or more gives a capsule. A radius of 0 is the plain rectangle.
QPainterPath squirclePath(const QRectF& bounds, qreal radius);
QPainterPath capsulePath(const QRectF& bounds);

// Strokes the squircle of `bounds` along the inside of its edge: butt caps, miter joins,
// miter limit 10, no dash. The stroke never leaves `bounds`, so a border never grows a view.
void strokeInside(QPainter& painter, const QRectF& bounds, qreal radius, const QColor& color,
                  qreal lineWidth = 1.0);
void fillSquircle(QPainter& painter, const QRectF& bounds, qreal radius, const QBrush& brush);

// A soft shadow of a squircle shape: a pixmap blurred once per (size, radius, blur, colour)
// and kept, so a window full of cards blurs each size once and then only copies pixels.
struct ShadowSpec {
    QColor color;
    qreal blur = 0; // blur radius in points: the shadow fades out over this distance
    QPointF offset;
};
class ShadowCache {
public:
    static ShadowCache& shared();
    // The shadow of a `size` shape of corner `radius`, drawn at `margin` from the pixmap's
    // edge on every side (`margin` = `shadowMargin(blur)`), for the painter's pixel ratio.
    QPixmap pixmap(QSizeF size, qreal radius, const ShadowSpec& spec, qreal devicePixelRatio);
    static qreal shadowMargin(qreal blur);
    int blurCount() const { return blurs_; }
    void clear();

private:
    QHash<QString, QPixmap> entries_;
    int blurs_ = 0;
};
void paintShadow(QPainter& painter, const QRectF& shape, qreal radius, const ShadowSpec& spec);

// A premultiplied pixel with every channel, its alpha among them, times `factor` / 255:
// what laying a colour of that alpha over it with DestinationIn leaves, or how much of it a
// cover of 255 - `factor` lets through. Two channels at a time, rounded as painting does.
inline QRgb scaledPixel(QRgb pixel, std::uint32_t factor) {
    std::uint32_t redBlue = (pixel & 0x00ff00ffu) * factor;
    redBlue = ((redBlue + ((redBlue >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    std::uint32_t alphaGreen = ((pixel >> 8) & 0x00ff00ffu) * factor;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
    return redBlue | alphaGreen;
}

} // namespace quorvane::kit
