/*
 * Builds the pieces that settings pages are assembled from: buttons, cards, fact rows, notes,
 * empty states, text fields, code blocks and a card grid. Constructors create the child widgets
 * and leave them to Qt's parent ownership, while the paint events draw backgrounds, outlines and
 * the button itself. Cards, fact rows and empty states pass their optional action to
 * SettingsActionButton, which shows either a button or the reason there is none. The form field
 * carries text both ways between its binding and its line edit, and the grid positions its cards
 * itself instead of through a layout.
 */
#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::kit {

namespace settings_rows_detail {

// Scales the alpha the colour already has instead of replacing it: a colour of alpha 0.5 faded by
// 0.6 ends at 0.3. The colour is taken by value, so the theme's constant stays as it is.
QColor faded(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

// A label whose text wraps onto as many lines as it needs and is never cut.
QLabel* wrapping(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = plainLabel(text, font, colour, parent);
    // The policy first: setting one afterwards would drop the height-for-width that word
    // wrapping gives the label, and the label would then be laid out at a guessed height.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace settings_rows_detail

namespace rows_detail = settings_rows_detail;

// SettingsButton

SettingsButton::SettingsButton(SettingsRowActionKind kind, const QString& title, bool fullWidth,
                               QWidget* parent)
    : KeyboardFocusButton(parent), kind_(kind) {
    setText(title);
    setFont(systemFont(12, V1::Weight::semibold));
    setFixedHeight(36);
    // A full-width button stretches with its row; otherwise the layout holds it to the width of
    // sizeHint.
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    focusRing(this, 12);
}

// The title's width rounded up, plus the 12 that paintEvent leaves free on each side: a title
// measuring 50.2 gives 51 + 24 = 75. The two insets have to change together, or the title no
// longer fits its own button.
QSize SettingsButton::sizeHint() const {
    const qreal width = QFontMetricsF(font()).horizontalAdvance(text());
    return {static_cast<int>(std::ceil(width)) + 24, 36};
}

// Equal to the preferred size, so that a layout cannot squeeze a full-width button below the width
// of its title.
QSize SettingsButton::minimumSizeHint() const {
    return sizeHint();
}

// Gives the label, fill, border and border width, in that order. Pressing changes the fill alone:
// a destructive button goes from 0.08 to 0.18 of the danger colour while its border stays at 0.45.
SettingsButton::Look SettingsButton::look(SettingsRowActionKind kind, bool pressed) {
    switch (kind) {
        case SettingsRowActionKind::primary:
            // The width of 0 makes paintEvent skip the outline, so the clear border colour is not
            // drawn there.
            return {V1::onAccent, pressed ? V1::accentDim : V1::accent, clear, 0};
        case SettingsRowActionKind::destructive:
            return {V1::danger, rows_detail::faded(V1::danger, pressed ? 0.18 : 0.08),
                    rows_detail::faded(V1::danger, 0.45), 1};
        case SettingsRowActionKind::outline:
            break;
    }
    // The outline kind has no visible fill at rest and a faint white one while pressed.
    return {V1::text, white(pressed ? 0.09 : 0.0), V1::border, 1};
}

void SettingsButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(rect());
    if (isDown()) {
        // The whole button shrinks about its centre while pressed.
        const QPointF centre = bounds.center();
        // Scaling works about the origin, so the centre is moved there first and back afterwards.
        // Only the drawing shrinks: a button 100 wide is drawn 98 wide with 1 free on either side,
        // while its geometry and click area stay the same.
        painter.translate(centre);
        painter.scale(0.98, 0.98);
        painter.translate(-centre);
    }
    const Look look = SettingsButton::look(kind_, isDown());
    fillSquircle(painter, bounds, 12, look.fill);
    if (look.borderWidth > 0) {
        strokeInside(painter, bounds, 12, look.border, look.borderWidth);
    }
    painter.setFont(font());
    painter.setPen(look.label);
    painter.drawText(bounds.adjusted(12, 0, -12, 0), Qt::AlignCenter, text());
    // Drawn last so that the fill and the outline cannot cover it. The inset of 1 goes with a
    // radius of 11 instead of 12, which keeps the ring parallel to the button's edge.
    if (showsFocusRing()) {
        strokeInside(painter, bounds.adjusted(1, 1, -1, -1), 11, V1::focus, 2);
    }
}

// SettingsActionButton

SettingsActionButton::SettingsActionButton(SettingsRowAction action,
                                           const QString& accessibilityContext, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // An unavailable action shows its reason in place of a button. The constructor returns from
    // this branch, so no button is created and `perform` is not connected to anything.
    if (action.unavailableReason) {
        reason_ = rows_detail::wrapping(*action.unavailableReason, systemFont(11), V1::textMuted,
                                        this);
        reason_->setObjectName(QStringLiteral("action-unavailable"));
        // Replaces the left alignment set by wrapping(). QLabel keeps its word wrap when the
        // alignment changes, so a long reason still breaks into lines within the 220 allowed
        // below.
        reason_->setAlignment(Qt::AlignRight | Qt::AlignTop);
        reason_->setMaximumWidth(220);
        reason_->setFocusPolicy(Qt::NoFocus);
        // Both values go into one arg() call, which fills the places in a single pass. With
        // chained calls, a title that itself contains "%2" would have the reason inserted into it.
        reason_->setAccessibleName(QCoreApplication::translate("SettingsActionButton",
                                                               "%1 is unavailable. %2")
                                       .arg(action.title, *action.unavailableReason));
        row->addStretch(1);
        row->addWidget(reason_, 0, Qt::AlignRight | Qt::AlignTop);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        return;
    }
    button_ = new SettingsButton(action.kind, action.title, false, this);
    button_->setObjectName(QStringLiteral("action-button"));
    button_->setAccessibleName(
        QCoreApplication::translate("SettingsActionButton", "%1, %2")
            .arg(action.title, accessibilityContext));
    // The title has been read by now, so moving `perform` out of the action is the last use of it.
    // Calling an empty std::function throws, hence the test: a button without a handler does
    // nothing when clicked. With `this` as context the connection ends with the widget.
    QObject::connect(button_, &QAbstractButton::clicked, this,
                     [perform = std::move(action.perform)] {
                         if (perform) {
                             perform();
                         }
                     });
    row->addWidget(button_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// SettingsCard

namespace settings_rows_detail {

// The header's line along its bottom edge.
class CardHeader : public QWidget {
  public:
    explicit CardHeader(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), V1::border);
    }
};

}  // namespace settings_rows_detail

// Stacks the header above a body layout that holds a single content widget. The body layout has to
// exist before setContent runs, as that sets its margins and fills it.
SettingsCard::SettingsCard(const QString& title, std::optional<QString> help,
                           std::optional<SettingsRowAction> action, bool padded, QWidget* content,
                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settings-card"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new rows_detail::CardHeader(this);
    header->setObjectName(QStringLiteral("settings-card-header"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 14, 16, 14);
    headerColumn->setSpacing(6);
    auto* firstLine = new QHBoxLayout;
    firstLine->setContentsMargins(0, 0, 0, 0);
    firstLine->setSpacing(12);
    title_ = plainLabel(title, systemFont(15, V1::Weight::semibold), V1::text, header);
    title_->setObjectName(QStringLiteral("settings-card-title"));
    title_->setAccessibleName(title);
    accessibility::mark(title_, accessibility::Mark::Heading);
    firstLine->addWidget(title_, 0, Qt::AlignVCenter);
    firstLine->addStretch(1);
    // The stretch before this can shrink to nothing; the fixed space keeps the title and the
    // action apart even then.
    firstLine->addSpacing(12);
    if (action) {
        // The card's title becomes the context in the button's accessible name: an action "Edit"
        // on a card "Network" is named "Edit, Network".
        action_ = new SettingsActionButton(std::move(*action), title, header);
        firstLine->addWidget(action_, 0, Qt::AlignVCenter);
    }
    headerColumn->addLayout(firstLine);
    if (help) {
        help_ = rows_detail::wrapping(*help, systemFont(13), V1::textSecondary, header);
        help_->setObjectName(QStringLiteral("settings-card-help"));
        headerColumn->addWidget(help_);
    }
    column->addWidget(header);

    body_ = new QVBoxLayout;
    body_->setSpacing(0);
    column->addLayout(body_);
    setContent(content, padded);

    setAccessibleName(title);
    accessibility::mark(this, accessibility::Mark::Container);
}

// Swaps the body's widget and sets its inset, 16 on each side or none. The card takes ownership of
// what it is given and disposes of the widget it replaces, so a caller must not go on using the
// old one. Null leaves the body empty.
void SettingsCard::setContent(QWidget* content, bool padded) {
    padded_ = padded;
    const int inset = padded ? 16 : 0;
    body_->setContentsMargins(inset, inset, inset, inset);
    // Passing the current widget again changes the inset only. Going on would schedule that widget
    // for deletion and then add it back.
    if (content == content_) {
        return;
    }
    if (content_) {
        // Deletion waits for the event loop, because the swap may be set off by a signal of the
        // very widget being replaced. Hiding it takes it off the card in the meantime.
        body_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    if (content_) {
        // QWidget::setParent hides the widget, which is why show() follows once it is in the
        // layout.
        content_->setParent(this);
        body_->addWidget(content_);
        content_->show();
    }
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    V1::paintDashboardPanel(painter, QRectF(rect()), 16);
}

// SettingsFactRow

SettingsFactRow::SettingsFactRow(SettingsFact fact, std::optional<SettingsRowAction> action,
                                 QWidget* parent)
    : QWidget(parent), fact_(std::move(fact)) {
    // The parameter was moved into `fact_` in the initialiser list, so from here on only the
    // member may be read.
    setObjectName(qText("fact-" + fact_.id));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(16);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    label_ = plainLabel(qText(fact_.label), systemFont(14, V1::Weight::semibold), V1::text, this);
    label_->setObjectName(QStringLiteral("fact-label"));
    texts->addWidget(label_);
    const QFont valueFont = fact_.mono ? desktop::Fonts::monospace(12) : systemFont(13);
    // The text is shown whether or not the fact has a value; a fact without one is set apart by
    // the muted colour.
    value_ = rows_detail::wrapping(qText(fact_.shownText()), valueFont,
                                   fact_.value ? V1::textSecondary : V1::textMuted, this);
    value_->setObjectName(QStringLiteral("fact-value"));
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    texts->addWidget(value_);
    if (fact_.detail) {
        detail_ = rows_detail::wrapping(qText(*fact_.detail), systemFont(11), V1::textMuted, this);
        detail_->setObjectName(QStringLiteral("fact-detail"));
        texts->addWidget(detail_);
    }
    row->addLayout(texts, 1);
    row->addSpacing(16);
    if (action) {
        action_ = new SettingsActionButton(std::move(*action), qText(fact_.label), this);
        // Aligned to the top, the action stays level with the label when the value or the detail
        // wraps onto more lines.
        row->addWidget(action_, 0, Qt::AlignTop);
    }
    setAccessibleName(qText(fact_.accessibilityText()));
    accessibility::mark(this, accessibility::Mark::Container);
}

// SettingsFactList

SettingsFactList::SettingsFactList(std::vector<SettingsFactEntry> facts, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settings-fact-list"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (SettingsFactEntry& entry : facts) {
        // A divider goes before each row but the first, so three facts get two dividers, and one
        // fact or none gets no divider.
        if (!rows_.empty()) {
            column->addWidget(new V1RowDivider(this));
            ++dividers_;
        }
        // The list took `facts` by value, so each entry can be moved into its row without touching
        // the caller's own vector.
        auto* row = new SettingsFactRow(std::move(entry.fact), std::move(entry.action), this);
        rows_.push_back(row);
        column->addWidget(row);
    }
    // Height the list is given beyond its rows' own stays below the last row, so each row
    // keeps its insets exactly.
    column->addStretch(1);
}

// SettingsNote

QColor SettingsNote::colour(SettingsNoteTone tone) {
    // The warning tone alone has its own colour. Disclosure shares the muted colour and differs by
    // its smaller font, 11 instead of 12, chosen in the constructor.
    return tone == SettingsNoteTone::warning ? V1::warning : V1::textMuted;
}

SettingsNote::SettingsNote(const QString& text, SettingsNoteTone tone, QWidget* parent)
    : QLabel(parent), tone_(tone) {
    setObjectName(QStringLiteral("settings-note"));
    // Keeps characters such as < and & as they are; QLabel would otherwise guess from the text
    // whether it is rich text. The size policy is again set before the word wrap, for the reason
    // given in wrapping().
    setTextFormat(Qt::PlainText);
    setText(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFont(systemFont(tone == SettingsNoteTone::disclosure ? 11 : 12));
    setTextColour(this, colour(tone));
}

// SettingsEmptyState

SettingsEmptyState::SettingsEmptyState(const QString& title, const QString& message,
                                       std::optional<SettingsRowAction> action, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settings-empty-state"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    // The title and the message are one element; an action stays reachable beside it.
    auto* texts = new QWidget(this);
    texts->setObjectName(QStringLiteral("settings-empty-state-text"));
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(8);
    title_ = rows_detail::wrapping(title, systemFont(14, V1::Weight::semibold), V1::text, texts);
    message_ = rows_detail::wrapping(message, systemFont(13), V1::textSecondary, texts);
    textColumn->addWidget(title_);
    textColumn->addWidget(message_);
    texts->setAccessibleName(title + QStringLiteral(", ") + message);
    accessibility::mark(texts, accessibility::Mark::Element);
    column->addWidget(texts);
    if (action) {
        action_ = new SettingsActionButton(std::move(*action), title, this);
        column->addWidget(action_, 0, Qt::AlignLeft);
    }
    setAccessibleName(title);
    accessibility::mark(this, accessibility::Mark::Container);
}

void SettingsEmptyState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    fillSquircle(painter, bounds, 12, rows_detail::faded(V1::surface, 0.6));
    // A dashed outline along the inside of the same shape: 5 drawn, 4 blank.
    QPen pen(V1::border, 1);
    // Dash lengths count in pen widths, so they equal pixels only while the pen is 1 wide.
    pen.setDashPattern({5, 4});
    pen.setMiterLimit(10);
    // QPen's default square cap adds half a pen width to both ends of a dash, which would turn 5
    // drawn and 4 blank into 6 and 3.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke lies half on either side of its path. Moving the path in by 0.5 keeps the line of
    // width 1 inside the widget, and the radius drops by the same amount, from 12 to 11.5.
    painter.drawPath(squirclePath(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 11.5));
}

// SettingsFormField

SettingsFormField::SettingsFormField(const QString& label, SettingsTextBinding text,
                                     std::optional<int> limit, const QString& placeholder,
                                     std::optional<QString> help, QWidget* parent)
    : QWidget(parent), label_(label), binding_(std::move(text)), limit_(limit) {
    setObjectName(QStringLiteral("settings-form-field"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    header->addWidget(new V1FieldLabel(label, this), 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addSpacing(8);
    // The counter exists only with a limit, and showCounter returns early without one. Its text
    // stays empty until refresh() at the end of the constructor fills it.
    if (limit_) {
        counter_ = plainLabel(QString(), systemFont(11), V1::textMuted, this);
        counter_->setObjectName(QStringLiteral("settings-field-counter"));
        header->addWidget(counter_, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("settings-field"));
    applyV1TextFieldStyle(field_);
    field_->setPlaceholderText(placeholder);
    field_->setAccessibleName(label);
    column->addWidget(field_);
    if (help) {
        help_ = rows_detail::wrapping(*help, systemFont(11), V1::textMuted, this);
        help_->setObjectName(QStringLiteral("settings-field-help"));
        column->addWidget(help_);
    }
    // Connected before the first refresh(), so that the starting text passes through edited() like
    // typed text and is cut and counted too.
    QObject::connect(field_, &QLineEdit::textChanged, this,
                     [this](const QString& changed) { edited(changed); });
    refresh();
}

// Brings the field in line with the binding. Without a getter the current value counts as empty,
// so the field is emptied.
void SettingsFormField::refresh() {
    const QString current = binding_.get ? binding_.get() : QString();
    if (field_->text() != current) {
        // Through the change handler, so a longer text from elsewhere is cut as well.
        field_->setText(current);
    } else {
        // Setting an equal text emits no textChanged, so the handler is called directly. This is
        // how the counter gets its first number when the starting text is empty.
        edited(current);
    }
}

// The one way for text to reach the binding, whether typed or set by refresh(). It cuts the text
// to the limit, stores it if it differs from the binding's value, then updates the counter.
void SettingsFormField::edited(const QString& text) {
    if (applying_) {
        return;
    }
    QString kept = text;
    if (limit_) {
        // The limit must not be negative, as the cast would turn it into a huge number. An empty
        // result means the text stays as it is.
        const auto cut = SettingsFieldLimit::cut(utf8(text), static_cast<std::size_t>(*limit_));
        if (cut) {
            kept = qText(*cut);
            applying_ = true;
            // setText emits textChanged at once and so re-enters this method, where `applying_`
            // ends the inner call; the outer one goes on and stores the kept text once. It also
            // moves the cursor to the end, so it runs only when something was cut.
            field_->setText(kept);
            applying_ = false;
        }
    }
    // Storing only a changed value lets a setter call refresh() without a loop: once the getter
    // returns the kept text, the nested pass finds nothing to store. Without a getter there is
    // nothing to compare with, and every pass stores.
    if (binding_.set && (!binding_.get || binding_.get() != kept)) {
        binding_.set(kept);
    }
    showCounter();
}

void SettingsFormField::showCounter() {
    if (!counter_ || !limit_) {
        return;
    }
    // Counts what the field holds now, which after a cut is the kept text and not what was typed.
    const SettingsFieldLimit::Counter counter = SettingsFieldLimit::counter(
        utf8(field_->text()), static_cast<std::size_t>(*limit_), utf8(label_));
    counter_->setText(
        QCoreApplication::translate("SettingsFormField", "%1 characters remaining")
            .arg(static_cast<qulonglong>(counter.remaining)));
    // The number is filled in first and the label last, so a percent sign and digit within the
    // label are not taken for a place to fill.
    counter_->setAccessibleName(
        QCoreApplication::translate("SettingsFormField", "%1 characters remaining in %2")
            .arg(static_cast<qulonglong>(counter.remaining))
            .arg(label_));
    setTextColour(counter_, counter.warns ? V1::warning : V1::textMuted);
}

// SettingsCodeBlock

SettingsCodeBlock::SettingsCodeBlock(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settings-code-block"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    // Long lines wrap to the block's width instead of scrolling, so a break on screen need not be
    // a line break in the text.
    text_ = rows_detail::wrapping(text, desktop::Fonts::monospace(12), V1::text, this);
    text_->setObjectName(QStringLiteral("settings-code"));
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(text_);
}

void SettingsCodeBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    fillSquircle(painter, bounds, 8, V1::bg);
    strokeInside(painter, bounds, 8, V1::border, 1);
}

// SettingsCardGrid

SettingsCardGrid::SettingsCardGrid(int minimumWidth, std::vector<QWidget*> cards,
                                   QWidget* parent)
    : QWidget(parent), minimumWidth_(std::max(1, minimumWidth)), cards_(std::move(cards)) {
    setObjectName(QStringLiteral("settings-card-grid"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag a parent layout would not call heightForWidth(), and the grid's height
    // would not follow its number of columns.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The grid takes the cards over as children, and reparenting hides them, hence show(). The
    // pointers must not be null and the cards must live as long as the grid, since place() uses
    // them without a test.
    for (QWidget* card : cards_) {
        card->setParent(this);
        card->show();
    }
}

// A number n of columns needs n widths and n - 1 gaps; adding one gap to the width turns that into
// a plain division. If the spacing were 16, a width of 1000 with a minimum of 300 would give 1016
// / 316 = 3. The result is at least 1, which place() needs to advance.
int SettingsCardGrid::columns(int width, int minimumWidth) {
    return std::max(1, (width + spacing) / (std::max(1, minimumWidth) + spacing));
}

int SettingsCardGrid::columnWidth(int width, int minimumWidth) {
    const int count = columns(width, minimumWidth);
    const int share = (width - spacing * (count - 1)) / count;
    // The lower bound is itself capped, because std::clamp requires it not to exceed the upper
    // one. With a single column in a grid narrower than the minimum, the card keeps the minimum
    // and reaches past the grid's right edge. Pixels left over by the division or by the cap stay
    // free on the right.
    return std::clamp(share, std::min(minimumWidth, maximumColumnWidth), maximumColumnWidth);
}

// Walks the cards row by row and returns the total height, moving them only when asked. Measuring
// and placing share this walk, so the height reported to a layout matches what resizeEvent sets
// out. No cards give a height of 0.
int SettingsCardGrid::place(int width, bool move) const {
    const int count = columns(width, minimumWidth_);
    const int cell = columnWidth(width, minimumWidth_);
    int top = 0;
    for (std::size_t first = 0; first < cards_.size(); first += static_cast<std::size_t>(count)) {
        int rowHeight = 0;
        const std::size_t end = std::min(cards_.size(), first + static_cast<std::size_t>(count));
        for (std::size_t index = first; index < end; ++index) {
            QWidget* card = cards_[index];
            // A card that wraps is measured at the column's width. Each card keeps its own height
            // at the top of its row, and the tallest decides where the next row starts.
            const int height = std::max(card->minimumHeight(),
                                        card->hasHeightForWidth() ? card->heightForWidth(cell)
                                                                  : card->sizeHint().height());
            rowHeight = std::max(rowHeight, height);
            if (move) {
                const int column = static_cast<int>(index - first);
                card->setGeometry(column * (cell + spacing), top, cell, height);
            }
        }
        // The gap goes between rows only: five cards in two columns make three rows and two gaps.
        top += rowHeight + (end < cards_.size() ? spacing : 0);
    }
    return top;
}

int SettingsCardGrid::heightForWidth(int width) const {
    return place(width, false);
}

QSize SettingsCardGrid::sizeHint() const {
    // At the minimum width exactly one column fits, so this is the height of the cards stacked in
    // one column.
    return {minimumWidth_, heightForWidth(minimumWidth_)};
}

QSize SettingsCardGrid::minimumSizeHint() const {
    // The height is left at 0 so that a wide grid is not held to the tall one-column height; the
    // real height comes from heightForWidth().
    return {minimumWidth_, 0};
}

void SettingsCardGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(width(), true);
}

}  // namespace quorvane::kit
