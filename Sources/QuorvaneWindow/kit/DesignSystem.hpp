#pragma once

#include <QAbstractButton>
#include <QEasingCurve>
#include <QWidget>
#include <optional>

#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/KeyboardFocusButton.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

class QGraphicsOpacityEffect;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The older token set many pages still draw with. Its colours are the current set's values
// under their older names, so the two can never drift apart.
namespace quorvane::kit::V {

// The accent colour, which is also the mapping of a catalog accent to its colour:
// `V::accent` is the colour, `V::accent(CatalogAccent::mint)` the accent's colour.
struct AccentToken : QColor {
    constexpr explicit AccentToken(QColor colour) : QColor(colour) {}
    QColor operator()(CatalogAccent accent) const;
};

inline constexpr QColor base = V1::bg;
inline constexpr QColor panel = V1::surfaceRaised;
inline constexpr QColor raised = V1::surfaceHover;
inline constexpr QColor hairline = V1::border;
inline constexpr QColor hairlineStrong = V1::borderStrong;
inline constexpr QColor text = V1::text;
inline constexpr QColor secondaryText = V1::textSecondary;
inline constexpr AccentToken accent{V1::accent};
inline constexpr QColor warning = V1::warning;
inline constexpr QColor danger = V1::danger;
inline constexpr QColor neutral = V1::textSecondary;

// Fonts: the system font at a fixed size in points and a weight.
inline constexpr FontToken screenTitle{20, V1::Weight::bold};
inline constexpr FontToken sectionTitle{15, V1::Weight::semibold};
inline constexpr FontToken cardTitle{15, V1::Weight::semibold};
inline constexpr FontToken body{13, QFont::Normal};
inline constexpr FontToken meta{12, QFont::Normal};
inline constexpr FontToken micro{11, V1::Weight::semibold};

} // namespace quorvane::kit::V

namespace quorvane::kit {

// A block of content framed by the dashboard-panel dress (corner 16): the content sits
// `padding` points inside on every side, at the leading edge, and the panel takes the full
// width it is offered.
// Sets the colour `widget` draws its text in, as a label or inside a button.
void setTextColour(QWidget* widget, const QColor& colour);
// Fills `widget`'s ground with `colour`.
void fillBackground(QWidget* widget, const QColor& colour);
// Makes `sheet` a form sheet's column `width` wide on the base colour, padded 24 with 16
// between rows, and returns the column.
QVBoxLayout* sheetColumn(QWidget* sheet, int width);
// A bare widget whose column stacks what is added to its layout `spacing` apart, without
// margins.
QWidget* columnHolder(int spacing);

class Panel : public QWidget {
public:
    explicit Panel(qreal padding, QWidget* parent = nullptr);
    // The layout the content goes in; its margins are the padding.
    QVBoxLayout* contentLayout() const { return content_; }
    void setContent(QWidget* content);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* content_;
};

// The header line of a rail or section: the title in `V::sectionTitle`, a spacer of at
// least 12 points, then the trailing widget (which may be none).
class RailHeader : public QWidget {
public:
    explicit RailHeader(const QString& title, QWidget* trailing = nullptr,
                        QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }

private:
    QLabel* title_;
};

// A form sheet's panel, padded 16, found as "panel-" and `title`: its rail header titled
// `title`, then the rows added to the layout returned, 10 apart. It goes at the end of
// `column`; `frame`, when given, receives the panel.
QVBoxLayout* titledPanel(const QString& title, QVBoxLayout* column, QWidget* parent,
                         QWidget** frame = nullptr);

// A tinted capsule label: text (and an optional leading symbol glyph) in `tint`, on `tint` at
// 0.14 with a `tint` at 0.28 border inside. It takes the size of its content.
class Chip : public QWidget {
public:
    // `symbolGlyph` is the glyph text of the symbol (from the symbol table) and its font
    // family; the glyph is decorative and hidden from accessibility.
    struct Symbol {
        QString glyph;
        QString fontFamily;
    };
    Chip(const QString& text, const QColor& tint, std::optional<Symbol> symbol = std::nullopt,
         QWidget* parent = nullptr);
    QString text() const { return text_; }
    QColor tint() const { return tint_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor tint_;
    std::optional<Symbol> symbol_;
};

// The filled primary and the quiet secondary buttons: a centred label, 36 points tall
// (28 when compact), corner 12, and a pressed look that shows at once and scales to 0.98.
// Neither tracks hover or the enabled state.
class StyledButton : public KeyboardFocusButton<QAbstractButton> {
public:
    enum class Kind { primary, secondary };
    StyledButton(Kind kind, const QString& text, bool compact, QWidget* parent = nullptr);
    bool isCompact() const { return compact_; }
    Kind kind() const { return kind_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    bool compact_;
};
// The same looks for a control that draws a button inside itself (a cell, a footer).
QFont buttonFont(StyledButton::Kind kind, bool compact);
QSize buttonSize(StyledButton::Kind kind, bool compact, const QString& label);
void paintButtonLook(QPainter& painter, const QRectF& bounds, StyledButton::Kind kind,
                     bool compact, bool pressed, const QString& label);
// The fill or outline alone, drawn anew on every call; paintButtonLook copies it from a cache
// where it can and looks the same.
void paintButtonShape(QPainter& painter, const QRectF& bounds, StyledButton::Kind kind,
                      bool pressed);

class PrimaryButton : public StyledButton {
public:
    explicit PrimaryButton(const QString& text, bool compact = false, QWidget* parent = nullptr)
        : StyledButton(Kind::primary, text, compact, parent) {}
};
class SecondaryButton : public StyledButton {
public:
    explicit SecondaryButton(const QString& text, bool compact = false,
                             QWidget* parent = nullptr)
        : StyledButton(Kind::secondary, text, compact, parent) {}
};

// A button whose label is a whole card: the content widgets go in `contentLayout()`, the
// whole rounded card of corner `radius` is clickable (its transparent parts included), and
// the content shows at opacity 0.82 while pressed.
class CardButton : public KeyboardFocusButton<QAbstractButton> {
public:
    explicit CardButton(qreal radius, QWidget* parent = nullptr);
    QVBoxLayout* contentLayout() const { return content_; }
    qreal radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void showPressed(bool pressed);
    qreal radius_;
    QVBoxLayout* content_;
    QGraphicsOpacityEffect* pressedOpacity_;
};


// Focus helpers.
// Gives `widget` a rounded hit shape of corner `radius`: the kit's buttons answer clicks
// anywhere inside it. Nothing is drawn; the focus ring is the style's own.
void focusRing(QWidget* widget, qreal radius);

// Lets the controls inside `area` that ask to scroll into view when focused do so.
void focusFollowingScroll(QScrollArea* area);
// When `widget` receives keyboard focus inside a scroll area marked by
// `focusFollowingScroll`, the area's bars animate (0.18 s, cubic (0.16,1)/(0.3,1)) so that the
// widget ends in the middle of the visible area, as far as the content allows. Outside such
// an area nothing happens; losing focus never scrolls, and neither does a click, which never
// moves what lies under the pointer. `id` becomes the widget's object name.
void scrollsIntoViewWhenFocused(QWidget* widget, const QString& id);
// The easing of that scroll.
QEasingCurve focusScrollEasing();
inline constexpr int focusScrollMilliseconds = 180;

} // namespace quorvane::kit
