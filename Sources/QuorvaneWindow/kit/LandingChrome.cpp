/*
 * Builds the small parts of the landing pages: labels, symbols, the help button, banners, the
 * loading row, metric tiles, quick-action cards and the list header. The constructors compose them
 * from plainLabel, captionLabel and symbolView, and the widgets' own paint handlers mostly draw
 * the panel beneath those children. Accessibility marks are set during construction, so that a
 * composed element is read under one name and its decoration is skipped. Little changes
 * afterwards: the popover of ContextHelp, the banner held by StatusBannerSlot, and the timer and
 * phase of LoadingState.
 */
#include "QuorvaneWindow/kit/LandingChrome.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/FittedNames.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/MeasuredLabel.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"

namespace quorvane::kit {

namespace {

// A symbol's glyph from the desktop's table, as one UTF-16 unit: Font Awesome 4 keeps
// every glyph in the private-use area of the basic plane.
QChar glyphFor(const QString& symbol) {
    return QChar(static_cast<char16_t>(desktop::Symbols::glyph(utf8(symbol))));
}

// Draws one glyph centred in a fixed box. Its font, glyph and colour are settled in the
// constructor.
class SymbolView : public QWidget {
  public:
    SymbolView(const QString& symbol, int pixelSize, QFont::Weight weight, const QColor& colour,
               QWidget* parent)
        : QWidget(parent), glyph_(glyphFor(symbol)), colour_(colour) {
        // The desktop layer's symbol font, so an equal font shares its face.
        font_ = desktop::Fonts::symbols(pixelSize);
        font_.setWeight(weight);
        setObjectName(QStringLiteral("symbol"));
        // These properties only mirror the arguments: painting uses glyph_ and colour_, so setting
        // a property later does not change the picture.
        setProperty("symbol", symbol);
        setProperty("colour", colour);
        // A press on the symbol goes through to the widget beneath, such as a button that contains
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        accessibility::mark(this, accessibility::Mark::Hidden);
        const QFontMetrics metrics(font_);
        // A narrow glyph still takes the full pixel size in width: at size 13 an advance of 9
        // gives a width of 13, and an advance of 15 gives 15. The height is the font's line
        // height.
        setFixedSize(std::max(metrics.horizontalAdvance(glyph_), pixelSize), metrics.height());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font_);
        painter.setPen(colour_);
        painter.drawText(rect(), Qt::AlignCenter, QString(glyph_));
    }

  private:
    QChar glyph_;
    QColor colour_;
    QFont font_;
};

// Opens its own painter on the widget, so call it from that widget's paintEvent while no other
// painter is active on it.
void paintPanel(QWidget* widget, double radius, const QColor& fill, const QColor& border) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(widget->rect());
    painter.fillPath(squirclePath(bounds, radius), fill);
    strokeInside(painter, bounds, radius, border);
}

// A borderless text button: the title alone, in the accent text colour.
class TextButton : public QPushButton {
  public:
    TextButton(const QString& title, const QFont& font, QWidget* parent)
        : QPushButton(title, parent) {
        setFont(font);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override {
        // Measured from the title alone, without the style's button padding: a title 48 wide and
        // 14 high asks for 52 by 16. The minimum below is the same size, so a layout that respects
        // it does not cut the title.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 2};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        QColor colour = V1::accentText;
        // paintEvent replaces the style's drawing entirely, so this fade is the only sign that the
        // button is pressed.
        if (isDown()) {
            colour.setAlphaF(0.6f);
        }
        painter.setPen(colour);
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            strokeInside(painter, QRectF(rect()), 4, V1::focus);
        }
    }
};

}  // namespace

QLabel* wrappingLabel(const QString& text, int size, QFont::Weight weight, const QColor& colour,
                      QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain format keeps a text that happens to contain tags from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(systemFont(size, weight));
    setTextColour(label, colour);
    return label;
}

// Makes a label of one plain text; a caller that needs several lines turns word wrap on
// afterwards, as the banners and cards do.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new MeasuredLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    // Inside a button a label would take the button's text role; it draws with its own.
    label->setForegroundRole(QPalette::WindowText);
    // Starts from the label's present palette and replaces one role, the one chosen as foreground
    // above; the colour would not show if the two roles differed.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QWidget* symbolView(const QString& symbol, int pixelSize, QFont::Weight weight,
                    const QColor& colour, QWidget* parent) {
    return new SymbolView(symbol, pixelSize, weight, colour, parent);
}

QLabel* captionLabel(const QString& title, QWidget* parent) {
    // The spacing is absolute, 0.8 pixel after each letter, and does not grow with the font.
    QFont font = systemFont(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    // The capitals are in the label's text itself, not only in its drawing, so text() returns them
    // as well.
    return plainLabel(title.toUpper(), font, V::secondaryText, parent);
}

// ContextHelp

namespace {

// The small window that ContextHelp opens. It deletes itself on closing, so each opening builds a
// new one.
class HelpPopover : public QWidget {
  public:
    HelpPopover(const QString& title, const QString& message, QWidget* parent)
        : QWidget(parent, Qt::Popup) {
        setObjectName(QStringLiteral("context-help-popover"));
        setAttribute(Qt::WA_DeleteOnClose);
        // A press on the help button while open only closes the popover, it does not
        // reach the button and open it again.
        setAttribute(Qt::WA_NoMouseReplay);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(8);
        auto* heading = plainLabel(title, V::cardTitle.font(), V::text, this);
        heading->setObjectName(QStringLiteral("title"));
        // Both labels wrap, which is what lets the column work out a height for a given width at
        // the end of the constructor.
        heading->setWordWrap(true);
        auto* body = plainLabel(message, V::body.font(), V::secondaryText, this);
        body->setObjectName(QStringLiteral("message"));
        body->setWordWrap(true);
        column->addWidget(heading);
        column->addWidget(body);
        // Always 320 wide; the popover grows in height so the message is never cut.
        setFixedSize(320, column->heightForWidth(320));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), V::panel);
        painter.setPen(V::hairline);
        // The half-pixel inset centres the one-pixel line on whole pixels: in a width of 320 the
        // left line covers 0 to 1 and the right one 319 to 320. Drawn on the bare rectangle, it
        // would lie half outside.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

}  // namespace

ContextHelp::ContextHelp(const QString& title, const QString& message, QWidget* parent)
    : QAbstractButton(parent), title_(title), message_(message) {
    setObjectName(QStringLiteral("context-help"));
    setFixedSize(24, 24);
    // The radius is half of the fixed 24, so the ring follows a round button.
    focusRing(this, 12);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setPlainToolTip(this, message);
    setAccessibleName(QStringLiteral("About ") + title);
    setAccessibleDescription(QStringLiteral("Shows more information"));
    connect(this, &QAbstractButton::clicked, this, &ContextHelp::toggle);
}

// Deletes an open popover while the button is still whole, ahead of the base class's clean-up of
// children. Deleting a null pointer does nothing.
ContextHelp::~ContextHelp() {
    delete popover_;
}

bool ContextHelp::isPresented() const {
    // Visibility is checked too, because a closed popover is deleted by the event loop and can
    // still exist for a moment; it already counts as closed then.
    return popover_ != nullptr && popover_->isVisible();
}

// Closes the popover if it is showing, otherwise builds one from the stored title and message.
void ContextHelp::toggle() {
    if (isPresented()) {
        popover_->close();
        return;
    }
    auto* popover = new HelpPopover(title_, message_, this);
    // Below the button, centred on it, kept on the screen.
    const QPoint below = mapToGlobal(QPoint(width() / 2, height() + 6));
    // The popover's width is fixed in its constructor, so it can be centred before it is shown: a
    // button centred at 1000 puts a 320 wide popover at 840.
    QPoint origin(below.x() - popover->width() / 2, below.y());
    if (const QScreen* shown = screen()) {
        const QRect area = shown->availableGeometry();
        // On an area from 0 to 1919, a 320 wide popover starts at 1599 at the latest. The inner
        // max keeps the upper bound from falling below the lower one, which std::clamp does not
        // allow; on a screen narrower than the popover, the left edge wins.
        origin.setX(std::clamp(origin.x(), area.left(),
                               std::max(area.left(), area.right() - popover->width())));
    }
    popover->move(origin);
    popover_ = popover;
    popover->show();
}

bool ContextHelp::hitButton(const QPoint& pos) const {
    return hitsFocusShape(this, pos);
}

bool ContextHelp::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The tooltip would read a message that looks like markup as markup: show it plain.
        const auto* help = static_cast<QHelpEvent*>(event);
        showPlainToolTip(help->globalPos(), message_, this);
        // Reports the event as handled; passed on, it would make QWidget show its own tooltip.
        return true;
    }
    return QAbstractButton::event(event);
}

void ContextHelp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = desktop::Fonts::symbols(14);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(isDown() ? V::text : V::secondaryText);
    painter.drawText(rect(), Qt::AlignCenter, QString(glyphFor(QStringLiteral("questionmark.circle"))));
    if (hasFocus()) {
        QPen ring(V1::focus, 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // A 2 wide pen drawn 1 inside the edge ends exactly at it: the 24 wide button gets an
        // ellipse 22 across, with one pixel of line on either side.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

// SuccessBanner

SuccessBanner::SuccessBanner(const QString& message, std::function<void()> dismiss,
                             QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("success-banner"));
    // The spoken name starts with the outcome, since the checkmark that shows it is hidden from
    // screen readers.
    setAccessibleName(QStringLiteral("Done. ") + message);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(symbolView(QStringLiteral("checkmark.circle.fill"), 13, QFont::Normal,
                              V::accent, this),
                   0, Qt::AlignVCenter);
    auto* text = plainLabel(message, V::meta.font(), V::text, this);
    text->setObjectName(QStringLiteral("message"));
    text->setWordWrap(true);
    // The message takes all the spare width, which leaves the dismiss button at its own size at
    // the end of the row.
    row->addWidget(text, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    dismissButton_ = new TextButton(QStringLiteral("Dismiss"), V::meta.font(), this);
    dismissButton_->setObjectName(QStringLiteral("dismiss"));
    dismissButton_->setAccessibleName(QStringLiteral("Dismiss confirmation"));
    // The callback is kept inside the connection, and an empty one is ignored. The click does not
    // hide the banner itself: the owner has to, for instance by offering the slot no message.
    connect(dismissButton_, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) {
            dismiss();
        }
    });
    row->addWidget(dismissButton_, 0, Qt::AlignVCenter);
}

// Returns a banner only when it has just made one. nullptr means either that nothing changed or
// that the slot is now empty, so it is no sign that no banner is showing.
SuccessBanner* StatusBannerSlot::offer(const std::optional<std::string>& message,
                                       std::function<void()> dismiss, QWidget* parent,
                                       QLayout* layout, const QString& objectName) {
    // The second test compares having a banner with needing one. Offering "Saved" again while its
    // banner is held leaves it alone; the same message with no banner held builds one.
    if (message == shown_ && (banner_ != nullptr) == message.has_value()) {
        return nullptr;
    }
    shown_ = message;
    if (banner_) {
        // Hidden at once, so it takes no room in the layout, but deleted later: this call may come
        // from the banner's own dismiss click, and deleting it there would destroy the button
        // while its signal is still being delivered.
        banner_->hide();
        banner_->deleteLater();
        banner_ = nullptr;
    }
    if (!message) {
        return nullptr;
    }
    auto* banner = new SuccessBanner(qText(*message), std::move(dismiss), parent);
    // An empty name leaves the one the banner gave itself.
    if (!objectName.isEmpty()) {
        banner->setObjectName(objectName);
    }
    layout->addWidget(banner);
    banner_ = banner;
    return banner;
}

// Works on copies of the accent colour, so the shared one keeps its opacity. The fill is a tenth
// opaque and the page shows through.
void SuccessBanner::paintEvent(QPaintEvent*) {
    QColor fill = V::accent;
    fill.setAlphaF(0.1f);
    QColor border = V::accent;
    border.setAlphaF(0.3f);
    paintPanel(this, 8, fill, border);
}

// LoadingState

LoadingState::LoadingState(const QString& message, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loading-state"));
    setAccessibleName(message);
    accessibility::mark(this, accessibility::Mark::Element);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 32, 0, 32);
    row->setSpacing(12);
    // Equal stretches on both ends keep the spinner and its message centred together.
    row->addStretch(1);
    // An empty widget that only reserves 16 by 16 in the row. The spokes are painted by
    // LoadingState itself, at this widget's geometry.
    spinner_ = new QWidget(this);
    spinner_->setObjectName(QStringLiteral("spinner"));
    spinner_->setFixedSize(16, 16);
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    auto* text = plainLabel(message, V::body.font(), V::secondaryText, this);
    text->setObjectName(QStringLiteral("message"));
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void LoadingState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer runs only while the row is shown, and 0 means that none is running. The test keeps
    // a repeated show event from starting a second timer, whose id would replace the first and
    // leave that one running.
    if (timer_ == 0) {
        timer_ = startTimer(80);
    }
}

void LoadingState::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (timer_ != 0) {
        killTimer(timer_);
        timer_ = 0;
    }
}

void LoadingState::timerEvent(QTimerEvent*) {
    // One step in 80 milliseconds and eight steps to a turn: 640 milliseconds each time round.
    phase_ = (phase_ + 1) % 8;
    // Repaints the spinner's rectangle alone; the message beside it has not changed.
    update(spinner_->geometry());
}

void LoadingState::paintEvent(QPaintEvent*) {
    // Eight spokes, the brightest one turning, as the platform's small spinner.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(spinner_->geometry()).center();
    for (int spoke = 0; spoke < 8; ++spoke) {
        const double angle = spoke * M_PI / 4;
        // Steps from the brightest spoke, always 0 to 7; adding 8 keeps the remainder from being
        // negative. At phase 3, spoke 3 has age 0, spoke 4 age 1 and spoke 2 age 7.
        const int age = (spoke - phase_ + 8) % 8;
        QColor colour = V::secondaryText;
        // Opacity falls by 0.11 a step, from 1.0 at age 0 to 0.23 at age 7, so no spoke vanishes.
        colour.setAlphaF(static_cast<float>(1.0 - age * 0.11));
        painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
        // Screen y grows downwards, hence the minus: spoke 0 points straight up and spoke 2 to the
        // right, so a rising phase turns clockwise.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        // The line ends 7.0 from the centre and its round cap adds 0.9, which stays within the 8
        // that the reserved square allows.
        painter.drawLine(centre + direction * 3.5, centre + direction * 7.0);
    }
}

// InlineError

InlineError::InlineError(const QString& message, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("inline-error"));
    setAccessibleName(QStringLiteral("Error. ") + message);
    // Read as a single element under the name above; the symbol and the message are not offered
    // separately.
    accessibility::mark(this, accessibility::Mark::Element);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    // An error may name what the owner or an agent named: a long unbroken name in it is cut
    // inside the error's box.
    auto* text = new CutWordsLabel(message, V::meta.font(), V::danger, this);
    text->setObjectName(QStringLiteral("message"));
    // The symbol stands beside the first line of a wrapped message.
    auto* symbol = symbolView(QStringLiteral("exclamationmark.triangle.fill"), 12, QFont::Normal,
                              V::danger, this);
    // Replaces the height that the symbol took from its own font with one line of the message's
    // font. The glyph is drawn centred in its box, so with both aligned to the top it sits at the
    // middle of that line.
    symbol->setFixedHeight(QFontMetrics(V::meta.font()).height());
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(text, 1, Qt::AlignTop);
}

void InlineError::paintEvent(QPaintEvent*) {
    QColor fill = V::danger;
    fill.setAlphaF(0.1f);
    QColor border = V::danger;
    border.setAlphaF(0.3f);
    paintPanel(this, 8, fill, border);
}

// The grid shared by the metric row and the quick actions: equal flexible columns at
// least 10 wide, 12 apart, rows 12 apart, filled from the leading edge.
namespace {

// Installs the grid on `owner`, which must not have a layout yet. Three columns in a width of 324
// lose 24 to the gaps and get 100 each.
QGridLayout* equalGrid(QWidget* owner, int columns) {
    auto* grid = new QGridLayout(owner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    for (int column = 0; column < columns; ++column) {
        grid->setColumnStretch(column, 1);
        grid->setColumnMinimumWidth(column, 10);
    }
    return grid;
}

class MetricTile : public QWidget {
  public:
    MetricTile(const DashboardMetric& metric, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("metric-") + metric.label);
        // Written by the default locale, with its digit grouping; the same string is shown and
        // spoken, so the two cannot differ.
        const QString value = QLocale().toString(metric.value);
        setAccessibleName(metric.label + QStringLiteral(": ") + value + QStringLiteral(". ") +
                          metric.detail);
        accessibility::mark(this, accessibility::Mark::Element);
        // The tile's own width hint is ignored, so a long value or label does not make its column
        // wider than the others.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumHeight(84);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(4);
        auto* shown = plainLabel(value, systemFont(26, QFont::Light), V::text, this);
        shown->setObjectName(QStringLiteral("value"));
        column->addWidget(shown);
        auto* label = captionLabel(metric.label, this);
        label->setObjectName(QStringLiteral("label"));
        column->addWidget(label);
        auto* detail = new ClampedText(metric.detail, systemFont(10), V::secondaryText, 2, this);
        detail->setObjectName(QStringLiteral("detail"));
        column->addWidget(detail);
        // Takes up the spare height, so the texts stay at the top when a neighbour makes the row
        // taller.
        column->addStretch(1);
    }

  protected:
    void paintEvent(QPaintEvent*) override { paintPanel(this, 12, V::panel, V::hairline); }
};

// The decorative square behind a card's symbol. It lets presses through and is hidden from screen
// readers.
class SymbolTile : public QWidget {
  public:
    SymbolTile(const QString& symbol, const QColor& colour, QWidget* parent) : QWidget(parent) {
        setFixedSize(34, 34);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        accessibility::mark(this, accessibility::Mark::Hidden);
        auto* centred = new QHBoxLayout(this);
        centred->setContentsMargins(0, 0, 0, 0);
        centred->addWidget(symbolView(symbol, 18, QFont::Medium, colour, this), 0, Qt::AlignCenter);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        fillSquircle(painter, QRectF(rect()), 10, white(0.06));
    }
};

// The card a quick action shows: panel, symbol tile, title and explanation. It paints
// the focus ring of its button over its own panel, and fades as a whole while disabled.
class QuickActionFace : public QWidget {
  public:
    QuickActionFace(const QuickAction& action, QAbstractButton* button)
        : QWidget(button), button_(button) {
        // The face covers its button, so presses must pass through it to reach the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The button carries the name and description. Hiding the face also makes the labels
        // inside it unreachable, so nothing is read twice.
        accessibility::mark(this, accessibility::Mark::Hidden);
        setMinimumHeight(132);
        // A disabled action shows its reason in place of the detail. With no reason given, the
        // detail stays on the card, while the button's spoken description becomes "Unavailable".
        const QString explanation = !action.isEnabled && action.disabledReason.has_value()
                                        ? *action.disabledReason
                                        : action.detail;
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        column->addWidget(new SymbolTile(action.symbol,
                                         action.isEnabled ? action.tint : V::secondaryText, this));
        auto* title = plainLabel(action.title, V::cardTitle.font(), V::text, this);
        title->setObjectName(QStringLiteral("title"));
        title->setWordWrap(true);
        column->addWidget(title);
        auto* detail = plainLabel(explanation, V::meta.font(), V::secondaryText, this);
        detail->setObjectName(QStringLiteral("detail"));
        detail->setWordWrap(true);
        column->addWidget(detail);
        column->addStretch(1);
        if (!action.isEnabled) {
            // The whole card, border included.
            auto* fade = new QGraphicsOpacityEffect(this);
            // The effect applies to the face together with its children, so the card fades as one
            // picture and its parts do not show through each other.
            fade->setOpacity(0.55);
            setGraphicsEffect(fade);
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        painter.fillPath(squirclePath(bounds, 12), V::panel);
        strokeInside(painter, bounds, 12, V::hairline);
        if (button_->hasFocus()) {
            strokeInside(painter, bounds, 12, V1::focus, 2);
        }
    }

  private:
    // The button is the face's parent and deletes it, so the pointer stays valid for as long as
    // the face lives.
    QAbstractButton* button_;
};

// The button around a QuickActionFace: it handles the press, the spoken name and the size, and the
// face does the drawing.
class QuickActionCard : public CardButton {
  public:
    QuickActionCard(const QuickAction& action, QWidget* parent) : CardButton(12, parent) {
        setObjectName(QStringLiteral("quick-action-") + action.id);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        focusRing(this, 12);
        setAccessibleName(action.title);
        setAccessibleDescription(action.isEnabled
                                     ? action.detail
                                     : action.disabledReason.value_or(QStringLiteral("Unavailable")));
        contentLayout()->addWidget(new QuickActionFace(action, this));
        setEnabled(action.isEnabled);
        // The callback is copied, so the QuickAction need not outlive the card. An empty one is
        // ignored, and a disabled card does not emit clicked.
        connect(this, &QAbstractButton::clicked, this, [run = action.action] {
            if (run) {
                run();
            }
        });
    }

    // The wrapped title and detail need more height as the card narrows, so these three questions
    // are answered from the layout that holds the face.
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        // Never lower than the face's minimum: a layout height of 118 becomes 132, and 150 stays
        // 150. A layout with no such height answers -1, which becomes 132 too.
        return std::max(132, layout()->heightForWidth(width));
    }
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo({10, 132}); }
};

}  // namespace

MetricRow::MetricRow(std::vector<DashboardMetric> metrics, int columns, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("metric-row"));
    if (metrics.empty()) {
        // Nothing at all: no frame, no space, no accessibility element.
        setFixedHeight(0);
        // With a fixed height of 0 and its width hint ignored, an empty row does not influence the
        // layout around it. No grid is made and tiles_ stays empty.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        return;
    }
    setAccessibleName(QStringLiteral("Metrics"));
    // At least one column, because the count divides the index below.
    const int count = std::max(1, columns);
    QGridLayout* grid = equalGrid(this, count);
    for (std::size_t index = 0; index < metrics.size(); ++index) {
        auto* tile = new MetricTile(metrics[index], this);
        // Fills row by row: with 4 columns, index 5 lands in row 1, column 1, counted from 0.
        grid->addWidget(tile, static_cast<int>(index) / count, static_cast<int>(index) % count);
        tiles_.push_back(tile);
    }
}

// Places its cards as MetricRow places its tiles, and keeps them in cards_ in the order given. An
// empty list gives a grid with no cards that still has its name.
QuickActionGrid::QuickActionGrid(int columns, std::vector<QuickAction> actions, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("quick-actions"));
    setAccessibleName(QStringLiteral("Quick actions"));
    const int count = std::max(1, columns);
    QGridLayout* grid = equalGrid(this, count);
    for (std::size_t index = 0; index < actions.size(); ++index) {
        auto* card = new QuickActionCard(actions[index], this);
        grid->addWidget(card, static_cast<int>(index) / count, static_cast<int>(index) % count);
        cards_.push_back(card);
    }
}

// Lays out one caption per column, at a fixed width where one is given and sharing the rest
// otherwise.
ListColumnHeader::ListColumnHeader(std::vector<Column> columns, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("list-column-header"));
    // The titles repeat what each row says; the strip is only seen.
    accessibility::mark(this, accessibility::Mark::Hidden);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    for (const auto& [title, width] : columns) {
        QLabel* cell = captionLabel(title, this);
        cell->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (width.has_value()) {
            // A negative width counts as 0, since a widget cannot be given a negative size.
            cell->setFixedWidth(std::max(0, *width));
            row->addWidget(cell, 0);
        } else {
            // Columns without a width share what is left equally, at 110 or more each. In a header
            // 524 wide with one column of 80 and two flexible ones, the margins and gaps take 48
            // and the two get 198 each.
            cell->setMinimumWidth(110);
            cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            row->addWidget(cell, 1);
        }
        cells_.push_back(cell);
    }
}

void ListColumnHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), black(0.18));
}

}  // namespace quorvane::kit
