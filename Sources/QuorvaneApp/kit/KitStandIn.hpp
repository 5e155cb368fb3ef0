/*
 * Small inline helpers that supply colours, fonts and rounded outlines for painting. The named
 * colours all go through rgb, the named fonts all through font, and insideStroke draws the outline
 * that rounded builds. Nothing here keeps state.
 */
#pragma once

// Private stand-in for the few tokens the landing widgets draw with, until the kit's token
// header is merged; removed then.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace quorvane::kit::standin {

// Takes a colour packed as 0xRRGGBB, with the opacity apart from it: 0xF4F6F5 gives red 244, green
// 246 and blue 245.
inline QColor rgb(int value, double opacity = 1.0) {
    QColor colour((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}
inline QColor white(double opacity) {
    return rgb(0xFFFFFF, opacity);
}
inline QColor text() { return rgb(0xF4F6F5); }
inline QColor secondaryText() { return rgb(0xA8B0AC); }
inline QColor panel() { return rgb(0x171C1A); }
inline QColor hairline() { return white(0.075); }
inline QColor accent() { return rgb(0x5730EA); }
inline QColor danger() { return rgb(0xFF625A); }
inline QColor base() { return rgb(0x0E1312); }

inline QFont font(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont made(QStringLiteral("Inter"));
    made.setPixelSize(pixels);
    made.setWeight(weight);
    return made;
}
inline QFont cardTitle() { return font(15, QFont::DemiBold); }
inline QFont body() { return font(13); }
inline QFont meta() { return font(12); }

inline QPainterPath rounded(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}
// A pen is centred on its path, so a 1 pixel line is moved in by half a pixel to stay within the
// rect: a 100 wide rect gets a path from 0.5 to 99.5. The radius shrinks by the same half to keep
// the corners concentric.
inline void insideStroke(QPainter& painter, const QRectF& rect, double radius, const QColor& colour) {
    QPen pen(colour, 1.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
}

}  // namespace quorvane::kit::standin
