/*
 * Builds the list row and the small pieces used around it: divider, caption label, text field
 * look, toned button and environment pill. A row keeps its full texts in `fields_` and treats its
 * labels as a view of them, cut again to the width on each resize. Whether the fields carry an
 * action decides if the row behaves as a button or as static text. The button and the pill paint
 * themselves, with size hints that add the same insets their painting takes away.
 */
#include "QuorvaneWindow/kit/V1Rows.hpp"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::kit {

namespace v1_rows {

QColor faded(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

QFont trackedCaption(int pixelSize, QFont::Weight weight) {
    QFont font = systemFont(pixelSize, weight);
    // The extra 0.8 after each letter is part of the font, so font metrics count it too: ten
    // letters measure 8 points wider.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

}  // namespace v1_rows

QString upperCased(const QString& text) {
    // The conversion ignores the user's locale, so "i" becomes "I" on a Turkish system as well.
    return text.toUpper();
}

// V1Row

QString V1Row::spokenLabel(const V1RowFields& fields) {
    // An explicit text replaces title and subtitle altogether. Otherwise a title "Disk" with the
    // subtitle "Full" reads "Disk, Full".
    if (fields.accessibilityText) {
        return *fields.accessibilityText;
    }
    return fields.subtitle ? fields.title + QStringLiteral(", ") + *fields.subtitle : fields.title;
}

V1Row::V1Row(V1RowFields fields, QWidget* trailing, QWidget* parent)
    : CardButton(6, parent), fields_(std::move(fields)) {
    focusRing(this, 6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // Either a prominent title or a subtitle is enough for the 44 point minimum; a plain single
    // line gets 28.
    const bool tall = fields_.prominent || fields_.subtitle.has_value();
    setMinimumHeight(tall ? 44 : 28);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (fields_.symbol) {
        auto* column = new QWidget(this);
        // The fixed width lets the titles of rows with symbols start at the same place, however
        // wide each symbol is.
        column->setFixedWidth(16);
        column->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* centre = new QHBoxLayout(column);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(symbolView(*fields_.symbol, 12, QFont::Normal, V1::textSecondary, column),
                          0, Qt::AlignCenter);
        accessibility::mark(column, accessibility::Mark::Hidden);
        row->addWidget(column);
    }
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    // Prominence is asked first, so a prominent row with a subtitle has the 14 point title, not
    // the 12 point one.
    const QFont titleFont = fields_.prominent  ? systemFont(14, V1::Weight::semibold)
                            : fields_.subtitle ? systemFont(12, V1::Weight::semibold)
                                               : systemFont(12);
    title_ = plainLabel(fields_.title, titleFont, V1::text, this);
    title_->setObjectName(QStringLiteral("title"));
    texts->addWidget(title_);
    if (fields_.subtitle) {
        subtitle_ = plainLabel(*fields_.subtitle, systemFont(11), V1::textMuted, this);
        subtitle_->setObjectName(QStringLiteral("subtitle"));
        texts->addWidget(subtitle_);
    }
    for (QLabel* label : {title_, subtitle_}) {
        // `subtitle_` is still null here when the fields have no subtitle.
        if (label != nullptr) {
            // One line each, cut short rather than widening the row.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            label->setMinimumWidth(0);
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

    row->addLayout(texts, 1);
    row->addSpacing(8);
    if (trailing != nullptr) {
        // The row becomes the parent and so the owner of the trailing control. Unlike the labels,
        // the control is not made transparent to the mouse here.
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    // The content sits centred in the row's height.
    contentLayout()->addStretch(1);
    contentLayout()->addLayout(row);
    contentLayout()->addStretch(1);

    // Taken from the fields and not from the labels, whose text may be cut short.
    setAccessibleName(spokenLabel(fields_));
    if (fields_.action) {
        setFocusPolicy(Qt::StrongFocus);
        // The row is read by its own name; its texts are not read twice.
        accessibility::mark(title_, accessibility::Mark::Hidden);
        if (subtitle_ != nullptr) {
            accessibility::mark(subtitle_, accessibility::Mark::Hidden);
        }
        // The action is called through `fields_`, so it has to stay set for the row's lifetime; it
        // was checked once, before connecting.
        connect(this, &QAbstractButton::clicked, this, [this] { fields_.action(); });
    } else {
        // A static row is no button: no focus, no press, one element to assistive use.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        accessibility::mark(this, accessibility::Mark::Element);
    }
}

// Switches the subtitle from one cut line to wrapping, with no way back. Without a subtitle it
// does nothing.
void V1Row::wrapSubtitle() {
    if (subtitle_ == nullptr) {
        return;
    }
    // Set before `elide()` runs below, which would otherwise cut the subtitle to one line again.
    // The full text is put back first because an earlier resize may have shortened it.
    wrapsSubtitle_ = true;
    // As many lines as the width asks for: the row takes the height they need.
    subtitle_->setText(*fields_.subtitle);
    subtitle_->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Lets the layout ask the label how tall it is at a given width.
    policy.setHeightForWidth(true);
    subtitle_->setSizePolicy(policy);
    elide();
}

bool V1Row::hitButton(const QPoint& pos) const {
    // A static row answers false for every point, so a mouse press on it does not start a click.
    return fields_.action ? CardButton::hitButton(pos) : false;
}

void V1Row::resizeEvent(QResizeEvent* event) {
    CardButton::resizeEvent(event);
    elide();
}

// Starts from the full texts each time, so a row that grows wider gets back what it had lost. A
// wrapped subtitle is left alone, but the tooltip is still brought up to date.
void V1Row::elide() {
    const auto fit = [](QLabel* label, const QString& full) {
        if (label != nullptr) {
            label->setText(QFontMetricsF(label->font())
                               .elidedText(full, Qt::ElideRight, std::max(0, label->width())));
        }
    };
    fit(title_, fields_.title);
    if (fields_.subtitle && !wrapsSubtitle_) {
        fit(subtitle_, *fields_.subtitle);
    }
    // A text cut short can still be read whole, where the pointer rests.
    const bool cut = title_->text() != fields_.title ||
                     (subtitle_ != nullptr && subtitle_->text() != *fields_.subtitle);
    // The tooltip gives title and subtitle together even when only one of them is cut. When both
    // fit, the empty string removes an earlier tooltip.
    setPlainToolTip(this, cut ? (fields_.subtitle ? fields_.title + QStringLiteral(", ") +
                                                        *fields_.subtitle
                                                  : fields_.title)
                              : QString());
}

// V1RowDivider

V1RowDivider::V1RowDivider(QWidget* parent, std::optional<QColor> colour)
    : QWidget(parent), colour_(colour.value_or(v1_rows::faded(V1::border, 0.66))) {
    // A colour from the caller is used as it is; only the default is the faded border colour.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    accessibility::mark(this, accessibility::Mark::Hidden);
}

void V1RowDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), colour_);
}

// V1FieldLabel

V1FieldLabel::V1FieldLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // Markup in the text shows as typed instead of being formatted.
    setTextFormat(Qt::PlainText);
    setText(upperCased(text));
    setFont(v1_rows::trackedCaption(10, V1::Weight::semibold));
    setTextColour(this, V1::textMuted);
}

// The text field look

namespace v1_rows {

// Paints the field's surface and border before the field draws its text over them; the
// text stays 12 points inside, clear of the border.
class FieldLook : public QObject {
  public:
    // The field is the parent, so the filter is deleted along with it.
    explicit FieldLook(QLineEdit* field) : QObject(field), field_(field) {}

  protected:
    // Returns false for every event, so the field still handles them all. On a paint event that is
    // what makes the field draw its text after the look.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != field_) {
            return false;
        }
        switch (event->type()) {
            case QEvent::Paint: {
                // The painter lives in this block and ends with it, before the field opens its
                // own: a widget takes one painter at a time.
                QPainter painter(field_);
                painter.setRenderHint(QPainter::Antialiasing);
                const QRectF bounds(field_->rect());
                fillSquircle(painter, bounds, 12, V1::surface);
                if (field_->hasFocus()) {
                    strokeInside(painter, bounds, 12, V1::accent, 2);
                } else {
                    strokeInside(painter, bounds, 12, V1::border, 1);
                }
                break;
            }
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                // Repaints the whole field, since the border runs all round it. `update()` only
                // schedules the paint, which then asks `hasFocus()` afresh.
                field_->update();
                break;
            default:
                break;
        }
        return false;
    }

  private:
    QLineEdit* field_;
};

}  // namespace v1_rows

// Turns off the field's own frame, background fill and macOS focus ring, so that they do not
// compete with what `FieldLook` paints. Meant for one call per field: each call installs another
// filter, which would paint the surface once more.
void applyV1TextFieldStyle(QLineEdit* field) {
    field->setFrame(false);
    field->setFont(systemFont(14));
    field->setFixedHeight(44);
    field->setTextMargins(12, 0, 12, 0);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setPalette(clearFieldPalette(field->palette()));
    field->setAutoFillBackground(false);
    field->installEventFilter(new v1_rows::FieldLook(field));
    field->update();
}

// V1TonedButton

namespace v1_rows {
QFont tonedFont(V1TonedButton::Kind kind, bool dense) {
    return systemFont(dense ? 12 : 14, kind == V1TonedButton::Kind::filled ? V1::Weight::semibold
                                                                           : V1::Weight::medium);
}
// Shared by the size hint and the painting, so the room asked for is the room the text gets.
int tonedInset(bool dense) {
    return dense ? 12 : 16;
}
}  // namespace v1_rows

V1TonedButton::V1TonedButton(Kind kind, const QColor& tone, bool dense, const QString& text,
                             QWidget* parent)
    : KeyboardFocusButton(parent), kind_(kind), tone_(tone), dense_(dense) {
    setText(text);
    setFont(v1_rows::tonedFont(kind, dense));
    // The same two heights appear in `sizeHint()`; change them together.
    setFixedHeight(dense ? 26 : 36);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    focusRing(this, 12);
}

QSize V1TonedButton::sizeHint() const {
    const qreal width = QFontMetricsF(font()).horizontalAdvance(text());
    // Rounded up so that no part of a letter is lost: a text 50.3 wide asks for 51 + 32 = 83, or
    // 51 + 24 = 75 when dense.
    return {static_cast<int>(std::ceil(width)) + 2 * v1_rows::tonedInset(dense_), dense_ ? 26 : 36};
}

void V1TonedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(rect());
    // A filled button fades its tone while pressed and writes in the background colour; the
    // outlined one gains a faint white fill under its border.
    if (kind_ == Kind::filled) {
        fillSquircle(painter, bounds, 12, isDown() ? v1_rows::faded(tone_, 0.82) : tone_);
        painter.setPen(V1::bg);
    } else {
        if (isDown()) {
            fillSquircle(painter, bounds, 12, white(0.08));
        }
        strokeInside(painter, bounds, 12, v1_rows::faded(tone_, 0.45));
        painter.setPen(V1::text);
    }
    painter.setFont(font());
    const int inset = v1_rows::tonedInset(dense_);
    painter.drawText(bounds.adjusted(inset, 0, -inset, 0), Qt::AlignCenter, text());
    if (showsFocusRing()) {
        // The ring comes last, over fill and border. It sits 1 point inside, so its radius is 11
        // rather than 12 to follow the same corner.
        strokeInside(painter, bounds.adjusted(1, 1, -1, -1), 11, V1::focus, 2);
    }
}

// V1EnvironmentPill

V1EnvironmentPill::V1EnvironmentPill(const QString& name, QWidget* parent)
    : QLabel(parent), tint_(V1::Env::tint(name)) {
    setTextFormat(Qt::PlainText);
    setText(upperCased(name));
    setFont(v1_rows::trackedCaption(10, V1::Weight::bold));
    setTextColour(this, tint_);
    // Uses the name as given, not the capitals shown on screen.
    setAccessibleName(QStringLiteral("Environment: ") + name);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize V1EnvironmentPill::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The 12 and 4 are the 6 and 2 points that `paintEvent` takes off each side. A text 40.2 wide
    // gives 41 + 12 = 53.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 12,
            static_cast<int>(std::ceil(metrics.height())) + 4};
}

// The label's own painting is not called, so fill and text are both drawn here, the text in the
// full tint over a tenth of it.
void V1EnvironmentPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(rect());
    fillSquircle(painter, bounds, 6, v1_rows::faded(tint_, 0.1));
    painter.setFont(font());
    painter.setPen(tint_);
    painter.drawText(bounds.adjusted(6, 2, -6, -2), Qt::AlignCenter, text());
}

}  // namespace quorvane::kit
