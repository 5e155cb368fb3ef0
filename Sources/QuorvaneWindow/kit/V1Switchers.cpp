/*
 * Draws and runs a row of choices, of which at most one is marked selected, in four looks picked
 * by Style. The V1Switcher constructor builds one button per choice, in a layout that wraps for
 * page tabs and fixes itself to its contents for the other styles. The selection lives with the
 * caller: a click hands the index to pick_, then refresh asks selected_ which choice is current
 * and marks the buttons to match. Each button measures and paints itself with the same
 * switcher_drawing fonts and widths, so a change to one side needs the same change to the other.
 * The switcher itself paints only what lies behind the buttons.
 */
#include "QuorvaneWindow/kit/V1Switchers.hpp"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string>

#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/V1WrapRow.hpp"

namespace quorvane::kit {

namespace switcher_drawing {

using Style = V1Switcher::Style;

constexpr qreal pressedOpacity = 0.82;

// One radius per style serves the button's focus ring and its selected chip, so both follow the
// same outline. Title tabs draw no chip, so there it shapes the ring alone.
qreal cornerOf(Style style) {
    switch (style) {
        case Style::segmented:
        case Style::titleTabs:
            return 6;
        case Style::tabBar:
            return 10;
        case Style::pageTabs:
            return 9;
    }
    return 6;
}

// Segments and tab-bar tabs change weight when selected, so their width can change with the
// selection; title and page tabs keep one font. Only title tabs use titleSize.
QFont labelFont(Style style, bool selected, qreal titleSize) {
    switch (style) {
        case Style::segmented:
        case Style::tabBar:
            return systemFont(12, selected ? V1::Weight::semibold : V1::Weight::medium);
        case Style::titleTabs: {
            QFont font = systemFont(static_cast<int>(std::lround(titleSize)), V1::Weight::semibold);
            // The tightening scales with the unrounded title size: a title of 24 gets -0.48
            // between letters.
            font.setLetterSpacing(QFont::AbsoluteSpacing, titleSize * -0.02);
            return font;
        }
        case Style::pageTabs:
            return V::meta.font();
    }
    return V::meta.font();
}

// Page tabs start from their label's font and swap only the family, so the glyph follows the size
// of the text beside it; the other styles use a fixed 11.
QFont symbolFont(Style style) {
    QFont font = style == Style::pageTabs ? V::meta.font() : systemFont(11);
    font.setFamily(qText(desktop::Symbols::fontFamily));
    return font;
}

QString symbolGlyph(const QString& name) {
    return desktop::symbolText(utf8(name));
}

// A count is set with monospaced digits: every digit takes the widest digit's room, so
// counts that change do not jostle the label beside them.
QFont countFont() {
    return systemFont(11);
}
// Measures all ten digits, since a proportional font may give them different advances.
qreal digitCell(const QFontMetricsF& metrics) {
    qreal widest = 0;
    for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1)) {
        widest = std::max(widest, metrics.horizontalAdvance(digit));
    }
    return widest;
}
// Must add up the same advances as drawCount, or the button would be sized for another text than
// it draws. With a digit cell of 7 and a comma 3 wide, "1,204" takes 4 × 7 + 3 = 31.
qreal countWidth(const QString& text) {
    const QFontMetricsF metrics(countFont());
    const qreal cell = digitCell(metrics);
    qreal width = 0;
    for (const QChar character : text) {
        width += character.isDigit() ? cell : metrics.horizontalAdvance(character);
    }
    return width;
}
// Places each character by itself, centred in its cell, and moves x on by that cell; drawing the
// string in one call would use the font's own digit advances instead.
void drawCount(QPainter& painter, qreal x, const QRectF& line, const QString& text) {
    const QFont font = countFont();
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(metrics);
    painter.setFont(font);
    for (const QChar character : text) {
        const qreal advance = character.isDigit() ? cell : metrics.horizontalAdvance(character);
        painter.drawText(QRectF(x, line.top(), advance, line.height()), Qt::AlignCenter,
                         QString(character));
        x += advance;
    }
}

// Groups digits as the default locale does, so 1204 reads "1,204" in US English. The cast picks
// one QLocale overload whatever type std::int64_t stands for on the platform.
QString countText(std::int64_t count) {
    return QLocale().toString(static_cast<qlonglong>(count));
}

}  // namespace switcher_drawing

namespace {

using namespace switcher_drawing;

// One choice: a button drawing its own look from the style and whether it is selected.
class SwitcherChoice : public KeyboardFocusButton<QAbstractButton> {
  public:
    // The choice is moved into choice_, so the body reads choice_ and not the parameter. The
    // closing setSelected(false) gives the button its accessibility state before the switcher's
    // first refresh.
    SwitcherChoice(Style style, V1Switcher::Choice choice, qreal titleSize, QWidget* parent)
        : KeyboardFocusButton(parent),
          style_(style),
          choice_(std::move(choice)),
          titleSize_(titleSize) {
        setText(choice_.label);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        focusRing(this, cornerOf(style_));
        QString spoken = choice_.label;
        // Only segments draw their count, so only they speak it. The spoken number is ungrouped,
        // "1204" where the button may show "1,204".
        if (style_ == Style::segmented && choice_.count) {
            spoken += QStringLiteral(", ") + qText(std::to_string(*choice_.count));
        }
        setAccessibleName(spoken);
        setSelected(false);
    }

    void setSelected(bool selected) {
        selected_ = selected;
        accessibility::markChoice(this, selected,
                                  style_ == Style::titleTabs
                                      ? accessibility::ChoiceTitle::whenSelected
                                      : accessibility::ChoiceTitle::no);
        // The selected weight can make the label wider or narrower, so the layout has to ask for
        // the size hint again.
        updateGeometry();
        update();
    }
    bool isSelected() const { return selected_; }

    // Adds up the same pieces the paint methods lay out, for the current selected state: 10 at
    // each side of a segment and 4 before its count, or 12 at each side of a tab and 6 after its
    // symbol. A segment with a label 40.3 wide and a count 14 wide needs 40.3 + 4 + 14 + 20 =
    // 78.3, which is rounded up to 79 so the text is not cut.
    QSize sizeHint() const override {
        const QFontMetricsF label(labelFont(style_, selected_, titleSize_));
        const qreal text = label.horizontalAdvance(choice_.label);
        qreal width = 0;
        int height = 0;
        switch (style_) {
            case Style::segmented:
                width = text + (choice_.count ? 4 + countWidth(countText(*choice_.count)) : 0) + 20;
                height = 26;
                break;
            case Style::tabBar:
            case Style::pageTabs:
                width = text + 24;
                if (choice_.symbol) {
                    width += QFontMetricsF(symbolFont(style_))
                                 .horizontalAdvance(symbolGlyph(*choice_.symbol)) +
                             6;
                }
                height = style_ == Style::tabBar ? 40 : 36;
                break;
            case Style::titleTabs:
                width = text;
                height = static_cast<int>(std::ceil(label.height()));
                break;
        }
        return {static_cast<int>(std::ceil(width)), height};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QRectF bounds(rect());
        if (isDown()) {
            // The pressed look shows at once: the whole label dims.
            painter.setOpacity(pressedOpacity);
        }
        const qreal corner = cornerOf(style_);
        switch (style_) {
            case Style::segmented:
                paintSegment(painter, bounds, corner);
                break;
            case Style::tabBar:
            case Style::pageTabs:
                paintTab(painter, bounds, corner);
                break;
            case Style::titleTabs:
                painter.setFont(labelFont(style_, selected_, titleSize_));
                painter.setPen(selected_ ? V1::text : V1::textMuted);
                painter.drawText(bounds, Qt::AlignCenter, choice_.label);
                break;
        }
        // Full opacity returns before the ring is drawn, so the keyboard focus stays at full
        // strength while the button is pressed.
        painter.setOpacity(1);
        if (showsFocusRing()) {
            strokeInside(painter, bounds, corner, V1::focus, 2);
        }
    }

  private:
    void paintSegment(QPainter& painter, const QRectF& bounds, qreal corner) {
        if (selected_) {
            fillSquircle(painter, bounds, corner, V1::chipActive);
            painter.fillRect(QRectF(8, bounds.height() - 2, bounds.width() - 16, 2), V1::accent);
        }
        const QFont font = labelFont(style_, selected_, titleSize_);
        const qreal labelWidth = QFontMetricsF(font).horizontalAdvance(choice_.label);
        const QRectF line = bounds.adjusted(10, 0, -10, 0);
        painter.setFont(font);
        painter.setPen(selected_ ? V1::text : V1::textMuted);
        // The extra 1 gives the label slack against being clipped at its measured edge; the count
        // is placed from labelWidth without it, which keeps the gap at the 4 that sizeHint
        // reserves.
        painter.drawText(QRectF(line.left(), line.top(), labelWidth + 1, line.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, choice_.label);
        if (choice_.count) {
            painter.setPen(V1::textMuted);
            drawCount(painter, line.left() + labelWidth + 4, line, countText(*choice_.count));
        }
    }

    void paintTab(QPainter& painter, const QRectF& bounds, qreal corner) {
        const bool page = style_ == Style::pageTabs;
        if (selected_) {
            fillSquircle(painter, bounds, corner, page ? rgb(0x5730EA, 0.16) : V1::chipActive);
            if (page) {
                fillSquircle(painter, QRectF(8, bounds.height() - 2, bounds.width() - 16, 2), 1,
                             V::accent);
            }
        }
        const QColor colour = selected_ ? V1::text : (page ? V::secondaryText : V1::textSecondary);
        painter.setPen(colour);
        // x runs from the left padding past the symbol to the label. With a glyph 11 wide the
        // label starts at 12 + 11 + 6 = 29, and its room, the width less 12 and x, is the text
        // width sizeHint counted.
        qreal x = 12;
        if (choice_.symbol) {
            const QFont font = symbolFont(style_);
            const QString glyph = symbolGlyph(*choice_.symbol);
            const qreal width = QFontMetricsF(font).horizontalAdvance(glyph);
            painter.setFont(font);
            painter.drawText(QRectF(x, 0, width, bounds.height()), Qt::AlignCenter, glyph);
            x += width + 6;
        }
        painter.setFont(labelFont(style_, selected_, titleSize_));
        painter.drawText(QRectF(x, 0, bounds.width() - 12 - x, bounds.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, choice_.label);
    }

    Style style_;
    V1Switcher::Choice choice_;
    qreal titleSize_;
    bool selected_ = false;
};

// The thin rule between two title tabs; purely visual.
class TitleRule : public QWidget {
  public:
    // The rule is nine tenths of the title size high, rounded: 18 for a title of 20. It is hidden
    // from assistive technology because it carries no meaning.
    TitleRule(qreal titleSize, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("separator"));
        setFixedSize(1, static_cast<int>(std::lround(titleSize * 0.9)));
        accessibility::mark(this, accessibility::Mark::Hidden);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), V1::border);
    }
};

}  // namespace

// Either callback may be empty: without selected nothing is marked, without pick a click only
// refreshes. The final refresh calls selected before the constructor returns, so what it reads
// must already be set up.
V1Switcher::V1Switcher(Style style, std::vector<Choice> choices,
                       std::function<std::optional<std::size_t>()> selected,
                       std::function<void(std::size_t)> pick, const QString& accessibilityLabel,
                       qreal titleSize, QWidget* parent)
    : QWidget(parent), style_(style), selected_(std::move(selected)), pick_(std::move(pick)) {
    setAccessibleName(accessibilityLabel);
    accessibility::mark(this, accessibility::Mark::Container);
    QLayout* layout = nullptr;
    if (style == Style::pageTabs) {
        auto* wrap = new V1WrapRow(4, 4, this);
        wrap->setContentsMargins(5, 5, 5, 5);
        layout = wrap;
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The wrapped rows make the height depend on the width, and a parent layout asks for that
        // only when the size policy says so.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    } else {
        auto* row = new QHBoxLayout(this);
        const int inset = style == Style::segmented ? 2 : style == Style::tabBar ? 4 : 0;
        row->setContentsMargins(inset, inset, inset, inset);
        row->setSpacing(style == Style::segmented ? 0 : style == Style::tabBar ? 4 : 12);
        // Keeps the switcher at its layout's size hint, so it resizes when a newly selected label
        // changes width.
        row->setSizeConstraint(QLayout::SetFixedSize);
        layout = row;
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    for (std::size_t index = 0; index < choices.size(); ++index) {
        if (style == Style::titleTabs && index > 0) {
            auto* rule = new TitleRule(titleSize, this);
            separators_.push_back(rule);
            // The cast holds because title tabs always take the QHBoxLayout branch above.
            static_cast<QHBoxLayout*>(layout)->addWidget(rule, 0, Qt::AlignVCenter);
        }
        auto* button = new SwitcherChoice(style, std::move(choices[index]), titleSize, this);
        // The button never marks itself. pick_ runs first so that refresh reads the caller's new
        // selection; if the caller declines the change, the old choice stays marked.
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            if (pick_) {
                pick_(index);
            }
            refresh();
        });
        buttons_.push_back(button);
        if (auto* row = qobject_cast<QHBoxLayout*>(layout)) {
            row->addWidget(button, 0, Qt::AlignVCenter);
        } else {
            layout->addWidget(button);
        }
    }
    refresh();
}

// Marks the button whose index equals shown_ and clears the others; an empty shown_ equals no
// index, so then none is marked. The switcher repaints too, because the tab bar's shadow follows
// shown_.
void V1Switcher::refresh() {
    shown_ = selected_ ? selected_() : std::nullopt;
    for (std::size_t index = 0; index < buttons_.size(); ++index) {
        static_cast<SwitcherChoice*>(buttons_[index])->setSelected(shown_ == index);
    }
    update();
}

// Qt paints a parent before its children, so these surfaces and the chip's shadow end up beneath
// the buttons. The shadow's radius of 10 matches cornerOf for the tab bar; change them together.
// Title tabs sit on no surface.
void V1Switcher::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    switch (style_) {
        case Style::segmented:
            fillSquircle(painter, bounds, 8, V1::surface);
            strokeInside(painter, bounds, 8, V1::border);
            break;
        case Style::tabBar:
            fillSquircle(painter, bounds, 12, V1::rail);
            strokeInside(painter, bounds, 12, V1::border);
            if (shown_) {
                // The selected tab's chip casts its shadow on the bar, behind the tab.
                paintShadow(painter, QRectF(buttons_[*shown_]->geometry()), 10,
                            ShadowSpec{V1::Shadow::chip, 4, QPointF(0, 2)});
            }
            break;
        case Style::pageTabs:
            fillSquircle(painter, bounds, 12, V::panel);
            strokeInside(painter, bounds, 12, V::hairlineStrong);
            break;
        case Style::titleTabs:
            break;
    }
}

}  // namespace quorvane::kit
