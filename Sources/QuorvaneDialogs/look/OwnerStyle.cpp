/*
 * Draws widgets in the dark look through a proxy over Fusion: a few elements are painted here and
 * the others are handed on to Fusion. Indicators, combo boxes and scroll bars each go on to a
 * helper, which works from the rectangle and state flags in the style option. Icons take another
 * path: a standard icon is looked up as a glyph with its colour, then wrapped in an engine that
 * paints it from the icon font at the size asked for. The painter belongs to the caller, so each
 * change to its pen, brush, opacity or transform sits between a save and a restore.
 */
#include "QuorvaneDialogs/look/OwnerStyle.hpp"

#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <optional>

#include "QuorvaneDialogs/look/OwnerLook.hpp"

namespace quorvane::look {

namespace owner_style {

// The icon font the window draws its symbols in (fonts-font-awesome).
constexpr const char* symbolFamily = "FontAwesome";

constexpr QColor white(double opacity) {
    return rgb(0xFFFFFF, opacity);
}

// Replaces the colour's opacity rather than multiplying it: a colour already at 0.6 comes back
// from a call with 0.16 at 0.16.
QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

// A symbol of the icon font, in a colour, at any size; on a tinted disc when it stands for
// a prompt's kind, as the window's own alerts draw it.
class GlyphIconEngine final : public QIconEngine {
  public:
    GlyphIconEngine(char16_t glyph, QColor colour, bool disc)
        : glyph_(glyph), colour_(colour), disc_(disc) {}

    // Paints straight onto the given painter, so the glyph is set as text at the target's own size
    // and not scaled from a bitmap. The on/off state of the icon makes no difference.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        const QColor colour = mode == QIcon::Disabled ? faded(textMuted, 0.6) : colour_;
        // The largest centred square that fits: a rectangle 40 wide and 24 high gives a side of
        // 24, moved 8 in from the left.
        const qreal side = std::min(rect.width(), rect.height());
        const QRectF square(rect.x() + (rect.width() - side) / 2.0,
                            rect.y() + (rect.height() - side) / 2.0, side, side);
        QFont font(QString::fromLatin1(symbolFamily));
        if (disc_) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(faded(colour, 0.16));
            painter->drawEllipse(square);
            // The glyph is smaller on a disc, to leave a rim around it: a side of 24 gives 11
            // pixels here and 19 without a disc. The floor of 8 keeps tiny or empty rectangles
            // from asking for a font size of zero, which Qt refuses.
            font.setPixelSize(std::max(8, static_cast<int>(side * 0.46)));
        } else {
            font.setPixelSize(std::max(8, static_cast<int>(side * 0.8)));
        }
        painter->setFont(font);
        // Has to follow the disc, which switched the pen off; text is drawn with the pen, so
        // without this line the glyph on a disc would not appear.
        painter->setPen(colour);
        painter->drawText(square, Qt::AlignCenter, QString(QChar(glyph_)));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap drawn(size);
        // A new pixmap's contents are undefined until filled; the transparent fill lets whatever
        // lies behind the icon show around the glyph.
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return drawn;
    }

    // The copy is complete, as the members are plain values; the caller owns it.
    QIconEngine* clone() const override { return new GlyphIconEngine(*this); }
    QString key() const override { return QStringLiteral("quorvane.glyph"); }

  private:
    char16_t glyph_;
    QColor colour_;
    bool disc_;
};

// What the icon engine needs to draw one standard icon. Entries that leave out `disc` get a bare
// glyph.
struct Glyph {
    char16_t code;
    QColor colour;
    bool disc = false;
};

// Chooses the glyph for a standard icon. The four message box kinds get a tinted disc, and several
// related icons share one glyph, as the drives and the folders do.
std::optional<Glyph> glyphFor(QStyle::StandardPixmap pixmap) {
    switch (pixmap) {
        case QStyle::SP_MessageBoxWarning:
            return Glyph{u'\uF071', warning, true};
        case QStyle::SP_MessageBoxCritical:
            return Glyph{u'\uF05E', danger, true};
        case QStyle::SP_MessageBoxInformation:
            return Glyph{u'\uF05A', accentText, true};
        case QStyle::SP_MessageBoxQuestion:
            return Glyph{u'\uF059', accentText, true};
        case QStyle::SP_ArrowBack:
        case QStyle::SP_FileDialogBack:
            return Glyph{u'\uF053', text};
        case QStyle::SP_ArrowForward:
            return Glyph{u'\uF054', text};
        case QStyle::SP_FileDialogToParent:
        case QStyle::SP_ArrowUp:
            return Glyph{u'\uF148', text};
        case QStyle::SP_FileDialogNewFolder:
            return Glyph{u'\uF114', text};
        case QStyle::SP_FileDialogDetailedView:
            return Glyph{u'\uF03A', text};
        case QStyle::SP_FileDialogListView:
            return Glyph{u'\uF00A', text};
        case QStyle::SP_DirIcon:
        case QStyle::SP_DirClosedIcon:
        case QStyle::SP_DirOpenIcon:
        case QStyle::SP_DirLinkIcon:
            return Glyph{u'\uF07B', accentText};
        case QStyle::SP_FileIcon:
        case QStyle::SP_FileLinkIcon:
            return Glyph{u'\uF016', textMuted};
        case QStyle::SP_DirHomeIcon:
            return Glyph{u'\uF015', accentText};
        case QStyle::SP_DriveHDIcon:
        case QStyle::SP_DriveFDIcon:
        case QStyle::SP_DriveCDIcon:
        case QStyle::SP_DriveDVDIcon:
        case QStyle::SP_DriveNetIcon:
            return Glyph{u'\uF0A0', textMuted};
        case QStyle::SP_ComputerIcon:
        case QStyle::SP_DesktopIcon:
            return Glyph{u'\uF108', textMuted};
        case QStyle::SP_TrashIcon:
            return Glyph{u'\uF1F8', textMuted};
        // No value tells `standardIcon` to ask Fusion instead, so an icon not listed here still
        // has a picture.
        default:
            return std::nullopt;
    }
}

// A chevron of two strokes inside `area`, pointing down or up.
void chevron(QPainter* painter, const QRectF& area, bool down, const QColor& colour) {
    const QPointF centre = area.center();
    // Half the width, at most 4 and otherwise a third of the shorter side: an area 15 by 15 gives
    // 4, one 9 by 9 gives 3.
    const qreal half = std::min<qreal>(4, std::min(area.width(), area.height()) / 3);
    const qreal rise = half / 2;
    QPainterPath path;
    // The sign alone turns the shape over. With a rise of 2, pointing down starts 2 above the
    // centre and dips to 2 below it; pointing up swaps the two.
    const qreal tip = down ? rise : -rise;
    path.moveTo(centre.x() - half, centre.y() - tip);
    path.lineTo(centre.x(), centre.y() + tip);
    path.lineTo(centre.x() + half, centre.y() - tip);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
    painter->restore();
}

}  // namespace owner_style

using namespace owner_style;

// The proxy takes ownership of the Fusion style created here, which answers for whatever the
// overrides leave alone.
OwnerStyle::OwnerStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// The outline shared by unfocused fields, unfilled indicators and combo boxes. It is translucent
// white, so it lightens whatever surface it lies on.
QColor OwnerStyle::edge(bool hovered) {
    return white(hovered ? 0.34 : 0.24);
}

void OwnerStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    // The cases below read the option's state and rectangle, so a call without one goes to Fusion
    // untouched.
    if (option == nullptr) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    switch (element) {
        case PE_IndicatorCheckBox:
        case PE_IndicatorItemViewItemCheck:
        case PE_IndicatorRadioButton:
            drawIndicator(element, option, painter);
            return;
        case PE_FrameLineEdit:
            // Fusion paints the field first and the outline goes over it; in the other order
            // Fusion's frame would cover the new edge.
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            if ((option->state & State_HasFocus) == 0) {
                // Over Fusion's own outline, in its shape (a hairline on the half pixel,
                // corner 2), so that only its colour changes; a focused field keeps
                // Fusion's highlight.
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing, true);
                painter->setPen(QPen(edge((option->state & State_MouseOver) != 0), 1));
                painter->setBrush(Qt::NoBrush);
                painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
                painter->restore();
            }
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

// Draws check boxes, those in item views and radio buttons. The option must not be null:
// `drawPrimitive` has checked it before calling.
void OwnerStyle::drawIndicator(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter) const {
    const bool on = (option->state & State_On) != 0;
    const bool partial = (option->state & State_NoChange) != 0;
    const bool enabled = (option->state & State_Enabled) != 0;
    const bool hovered = (option->state & State_MouseOver) != 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (!enabled) {
        // Applies to everything drawn until the restore, so the box, its fill and its mark fade
        // together.
        painter->setOpacity(0.45);
    }
    // Leaves room for the outline, which is centred on the box's edge: a pen 1.2 wide reaches 0.6
    // outwards, within the margin of 1.5.
    const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    if (element == PE_IndicatorRadioButton) {
        painter->setPen(QPen(on ? accent : edge(hovered), 1.2));
        painter->setBrush(surface);
        painter->drawEllipse(box);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            // The dot scales with the button: a rectangle 16 wide leaves a box of 13, an inset of
            // 3.64 and a dot 5.72 wide.
            const qreal inset = box.width() * 0.28;
            painter->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
        }
        painter->restore();
        // Radio buttons leave here with their own restore, past the partial state, which is drawn
        // for check boxes alone.
        return;
    }
    const bool filled = on || partial;
    painter->setPen(QPen(filled ? accent : edge(hovered), 1.2));
    painter->setBrush(filled ? accent : surface);
    painter->drawRoundedRect(box, 3, 3);
    painter->setPen(QPen(onAccent, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    // Partial is tested before on, so an option carrying both flags shows the dash and not the
    // tick.
    if (partial) {
        painter->drawLine(QPointF(box.left() + box.width() * 0.28, box.center().y()),
                          QPointF(box.right() - box.width() * 0.28, box.center().y()));
    } else if (on) {
        QPainterPath tick;
        // The points are fractions of the box, so the tick keeps its shape at any size. With a box
        // of 13 starting at 1.5, it runs from (4.62, 8.26) down to (7.09, 10.6) and up to (11.51,
        // 5.66).
        tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
        tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.32);
        painter->drawPath(tick);
    }
    painter->restore();
}

void OwnerStyle::drawControl(ControlElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
    // Just the section's background is replaced; its label is a control element of its own and
    // passes on to Fusion.
    if (element == CE_HeaderSection && option != nullptr) {
        // A flat band with a hairline below and between, as the window's tables draw it.
        painter->save();
        painter->fillRect(option->rect, surfaceRaised);
        painter->setPen(white(0.08));
        painter->drawLine(option->rect.bottomLeft(), option->rect.bottomRight());
        // Each section draws its right edge and not its left, so neighbours share a single line
        // between them.
        painter->drawLine(option->rect.topRight(), option->rect.bottomRight());
        painter->restore();
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void OwnerStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
    // Both helpers call the base class by name when they give up. Calling this method again from
    // there would lead straight back to them without end.
    if (control == CC_ComboBox) {
        drawComboBox(option, painter, widget);
        return;
    }
    if (control == CC_ScrollBar) {
        drawScrollBar(option, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void OwnerStyle::drawComboBox(const QStyleOptionComplex* option, QPainter* painter,
                              const QWidget* widget) const {
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    // The cast gives null for a missing option or one of another type. Editable and frameless
    // boxes also stay with Fusion, since the frame below is meant for a closed box that shows its
    // choice.
    if (combo == nullptr || combo->editable || !combo->frame) {
        QProxyStyle::drawComplexControl(CC_ComboBox, option, painter, widget);
        return;
    }
    const bool enabled = (option->state & State_Enabled) != 0;
    // Hover counts on an enabled box only, so a disabled one does not light up under the pointer.
    const bool hovered = enabled && (option->state & State_MouseOver) != 0;
    const bool focused = (option->state & State_HasFocus) != 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (!enabled) {
        painter->setOpacity(0.55);
    }
    const QRectF frame = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // Focus outranks hover for the edge, while the fill follows hover alone: a box with both has
    // the accent edge and the lighter fill.
    painter->setPen(QPen(focused ? accent : edge(hovered), 1));
    painter->setBrush(hovered ? surfaceHover : surfaceRaised);
    painter->drawRoundedRect(frame, 6, 6);
    // The style is asked where the arrow belongs instead of working it out here, so the chevron
    // follows the layout of the control. The chosen text is not painted here; Qt draws it as a
    // separate control element.
    const QRect arrow = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
    chevron(painter, QRectF(arrow), true, textMuted);
    painter->restore();
}

// Paints the track, then the thumb, then the two arrow buttons, so that the later parts lie on top
// of the track's fill.
void OwnerStyle::drawScrollBar(const QStyleOptionComplex* option, QPainter* painter,
                               const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (bar == nullptr) {
        QProxyStyle::drawComplexControl(CC_ScrollBar, option, painter, widget);
        return;
    }
    const bool horizontal = bar->orientation == Qt::Horizontal;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // No light track and no light buttons: a thumb on the surface, dark arrows.
    painter->fillRect(option->rect, surface);
    const QRect slider = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    // With nothing to scroll, as when minimum and maximum are both 0, the track stays empty.
    if (slider.isValid() && bar->maximum > bar->minimum) {
        // The thumb brightens while it is the active part and is hovered or pressed; the pointer
        // over an arrow leaves it dim.
        const bool active = (bar->activeSubControls & SC_ScrollBarSlider) != 0 &&
                            (option->state & (State_MouseOver | State_Sunken)) != 0;
        // Inset 3 across the bar and 1 along it. A vertical slider 14 by 40 becomes a thumb 8 by
        // 38, and half the shorter side, 4, rounds its ends fully.
        const QRectF thumb = horizontal ? QRectF(slider).adjusted(1, 3, -1, -3)
                                        : QRectF(slider).adjusted(3, 1, -3, -1);
        const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
        painter->setPen(Qt::NoPen);
        painter->setBrush(white(active ? 0.28 : 0.16));
        painter->drawRoundedRect(thumb, radius, radius);
    }
    for (const SubControl part : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
        const QRect button = subControlRect(CC_ScrollBar, bar, part, widget);
        // A style may give an arrow button no room; without this check its chevron would be drawn
        // around an empty rectangle.
        if (!button.isValid() || button.isEmpty()) {
            continue;
        }
        // The line that adds to the value points down, or right once turned; the other points up
        // or left.
        const bool down = part == SC_ScrollBarAddLine;
        const QColor colour = (bar->activeSubControls & part) != 0 ? text : textMuted;
        if (horizontal) {
            // A chevron on its side: the painter turned a quarter.
            painter->save();
            const QPointF centre = QRectF(button).center();
            // Moving to the button's centre and back makes the turn happen about that point; a
            // bare rotation would swing the chevron around the painter's origin. A tip 2 below the
            // centre lands 2 to its right.
            painter->translate(centre);
            painter->rotate(-90);
            painter->translate(-centre);
            chevron(painter, QRectF(button), down, colour);
            // Undoes the turn before the next button, which would otherwise be rotated a second
            // time.
            painter->restore();
        } else {
            chevron(painter, QRectF(button), down, colour);
        }
    }
    painter->restore();
}

QIcon OwnerStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                               const QWidget* widget) const {
    if (const std::optional<Glyph> glyph = glyphFor(standardIcon)) {
        // The icon takes ownership of the engine, so nothing here deletes it.
        return QIcon(new GlyphIconEngine(glyph->code, glyph->colour, glyph->disc));
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

}  // namespace quorvane::look
