#pragma once

#include <QIcon>
#include <QProxyStyle>

class QPainter;
class QStyleOption;
class QStyleOptionComplex;
class QWidget;

namespace quorvane::look {

// Fusion in the owner's dark look, for the controls Qt draws itself (check boxes, radio
// buttons, fields, combo boxes, scroll bars, the file chooser's headers and icons): Fusion
// draws their edges a shade off the window's colour, which on this near-black look left an
// unticked box or an empty field all but invisible, a combo box in the toolkit's own grey,
// light arrows on a dark scroll bar and the file chooser in icons of another era. Geometry
// is Fusion's, so nothing moves; only what is drawn changes.
class OwnerStyle : public QProxyStyle {
  public:
    OwnerStyle();

    // The edge of a field, a box or a combo box at rest, under the pointer and in focus.
    static QColor edge(bool hovered);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

  private:
    void drawIndicator(PrimitiveElement element, const QStyleOption* option,
                       QPainter* painter) const;
    void drawComboBox(const QStyleOptionComplex* option, QPainter* painter,
                      const QWidget* widget) const;
    void drawScrollBar(const QStyleOptionComplex* option, QPainter* painter,
                       const QWidget* widget) const;
};

}  // namespace quorvane::look
