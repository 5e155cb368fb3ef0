#include "QuorvaneDialogs/dialogs/PassphraseField.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cstring>
#include <utility>

namespace quorvane {

namespace {

// The inner margins of the style's line edit, which this field matches.
constexpr int horizontalMargin = 2;
constexpr int verticalMargin = 1;

// The module links no wiping function of the application's: explicit_bzero is the C
// library's, never optimised away.
void wipeBytes(std::uint8_t* data, std::size_t size) {
    if (size != 0) {
        ::explicit_bzero(data, size);
    }
}

std::size_t encodedLength(char32_t character) {
    return character < 0x80 ? 1 : character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
}

// A character the owner may type: anything but control characters and lone surrogates.
// Characters newer than Qt's tables are typable too.
bool typable(char32_t character) {
    return character <= 0x10FFFF && !(character >= 0xD800 && character <= 0xDFFF) &&
           QChar::category(character) != QChar::Other_Control;
}

// Calls `each` with every character of `text`, reading its UTF-16 in place.
template <class Each>
void forEachCharacter(const QString& text, Each each) {
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const auto count = static_cast<std::size_t>(text.size());
    for (std::size_t index = 0; index < count;) {
        const char16_t unit = units[index++];
        if (QChar::isHighSurrogate(unit) && index < count && QChar::isLowSurrogate(units[index])) {
            each(QChar::surrogateToUcs4(unit, units[index++]));
        } else {
            each(static_cast<char32_t>(unit));
        }
    }
}

bool typableText(const QString& text) {
    bool all = !text.isEmpty();
    forEachCharacter(text, [&](char32_t character) { all = all && typable(character); });
    return all;
}

bool empties(const QKeyEvent* event) {
    return event->matches(QKeySequence::DeleteStartOfWord) ||
           event->matches(QKeySequence::DeleteCompleteLine);
}

// Keys with no meaning in a field that keeps no selection, no cursor position and no
// clipboard: taken, so that no shortcut acts on them either.
bool refused(const QKeyEvent* event) {
    return event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Copy) ||
           event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo) ||
           event->matches(QKeySequence::Redo) || event->matches(QKeySequence::SelectAll);
}

bool typesText(const QKeyEvent* event) {
    // As in the style's line edit, Control alone or with Shift makes a key a command,
    // whatever text the platform sends with it; Control with Alt is AltGr on some
    // keyboards and types.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool command =
        modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    return !command && typableText(event->text());
}

// What a screen reader is told: an editable password text named by its label, whose
// value it is never given (the widget's interface has no text but its name).
class AccessibleField final : public QAccessibleWidget {
  public:
    explicit AccessibleField(QWidget* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.passwordEdit = true;
        return state;
    }
};

QAccessibleInterface* accessibleField(const QString&, QObject* object) {
    auto* field = dynamic_cast<PassphraseField*>(object);
    return field != nullptr ? new AccessibleField(field) : nullptr;
}

}  // namespace

PassphraseField::PassphraseField(std::unique_ptr<OwnerDialogs::SecretBuffer> memory,
                                 QWidget* parent)
    : QWidget(parent), memory_(std::move(memory)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_MacShowFocusRect);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setBackgroundRole(QPalette::Base);
    setCursor(Qt::IBeamCursor);
    setAcceptDrops(false);
    // Input methods are told the text is secret: no prediction, no learning, no display.
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                        Qt::ImhNoPredictiveText);
    static const bool describedToScreenReaders = [] {
        QAccessible::installFactory(accessibleField);
        return true;
    }();
    (void)describedToScreenReaders;
    // The application may rest the caret, or wake it, while the field has the focus.
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this,
            [this] { restartBlinking(); });
}

PassphraseField::~PassphraseField() {
    wipe();
}

std::span<const std::uint8_t> PassphraseField::typed() const {
    if (!memory_) {
        return {};
    }
    return memory_->bytes().first(size_);
}

void PassphraseField::wipe() {
    if (memory_) {
        wipeBytes(memory_->bytes().data(), size_);
    }
    size_ = 0;
    characters_ = 0;
    overflow_ = 0;
}

void PassphraseField::clear() {
    wipe();
    changed();
}

void PassphraseField::appendCharacter(char32_t character) {
    const std::size_t length = encodedLength(character);
    const std::size_t capacity = memory_ ? memory_->bytes().size() : 0;
    // Once a character did not fit, none after it is kept either, so that what the
    // memory holds is always what was typed first.
    if (overflow_ > 0 || size_ + length > capacity) {
        ++overflow_;
        return;
    }
    std::uint8_t* out = memory_->bytes().data() + size_;
    if (length == 1) {
        out[0] = static_cast<std::uint8_t>(character);
    } else {
        static constexpr std::uint8_t leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
        for (std::size_t i = length - 1; i > 0; --i) {
            out[i] = static_cast<std::uint8_t>(0x80 | (character & 0x3F));
            character >>= 6;
        }
        out[0] = static_cast<std::uint8_t>(leads[length] | character);
    }
    size_ += length;
    ++characters_;
}

bool PassphraseField::append(const QString& text) {
    // A key types all its text or none of it.
    if (!typableText(text)) {
        return false;
    }
    forEachCharacter(text, [this](char32_t character) { appendCharacter(character); });
    changed();
    return true;
}

void PassphraseField::removeLastCharacter() {
    if (overflow_ > 0) {
        --overflow_;
    } else if (size_ > 0) {
        std::uint8_t* bytes = memory_->bytes().data();
        std::size_t start = size_ - 1;
        while (start > 0 && (bytes[start] & 0xC0) == 0x80) {
            --start;
        }
        wipeBytes(bytes + start, size_ - start);
        size_ = start;
        --characters_;
    }
    changed();
}

void PassphraseField::changed() {
    restartBlinking();
    update();
}

bool PassphraseField::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The keys this field types or uses are its own, not a shortcut's.
        auto* key = static_cast<QKeyEvent*>(event);
        if (typesText(key) || key->key() == Qt::Key_Backspace || empties(key) || refused(key)) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void PassphraseField::setTaking(bool taking) {
    taking_ = taking;
    if (taking) {
        typedSinceTaking_ = false;
    }
}

void PassphraseField::keyPressEvent(QKeyEvent* event) {
    const bool edits = empties(event) || event->key() == Qt::Key_Backspace || typesText(event);
    if (edits && !taking_) {
        // Meant for something else, or typed before the prompt was in front of the owner:
        // never part of the passphrase.
        event->accept();
        if (dropped_) {
            dropped_();
        }
        return;
    }
    if (edits) {
        typedSinceTaking_ = true;
    }
    if (empties(event)) {
        clear();
        event->accept();
        return;
    }
    if (refused(event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        removeLastCharacter();
        event->accept();
        return;
    }
    if (typesText(event)) {
        append(event->text());
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && send_) {
        send_();
        event->accept();
        return;
    }
    // Escape answers the dialog; anything else is not this field's.
    event->ignore();
}

void PassphraseField::inputMethodEvent(QInputMethodEvent* event) {
    // The composition is the input method's business until it commits; the field keeps
    // and shows none of it.
    if (!event->commitString().isEmpty()) {
        if (!taking_) {
            if (dropped_) {
                dropped_();
            }
        } else {
            typedSinceTaking_ = true;
            append(event->commitString());
        }
    }
    event->accept();
}

QVariant PassphraseField::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImHints:
            return static_cast<int>(inputMethodHints());
        case Qt::ImSurroundingText:
        case Qt::ImCurrentSelection:
        case Qt::ImTextBeforeCursor:
        case Qt::ImTextAfterCursor:
            return QString();
        case Qt::ImCursorPosition:
        case Qt::ImAnchorPosition:
        case Qt::ImAbsolutePosition:
            return 0;
        default:
            return QWidget::inputMethodQuery(query);
    }
}

void PassphraseField::contextMenuEvent(QContextMenuEvent* event) {
    // A line edit's menu offers paste, undo and select all, none of which this field has.
    event->accept();
}

void PassphraseField::restartBlinking() {
    if (cursorShown_ != hasFocus()) {
        cursorShown_ = hasFocus();
        update();
    }
    const int period = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && period >= 2) {
        blink_.start(period / 2, this);
    } else {
        blink_.stop();
    }
}

void PassphraseField::focusInEvent(QFocusEvent* event) {
    restartBlinking();
    QWidget::focusInEvent(event);
}

void PassphraseField::focusOutEvent(QFocusEvent* event) {
    restartBlinking();
    QWidget::focusOutEvent(event);
}

void PassphraseField::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        cursorShown_ = !cursorShown_;
        update();
        return;
    }
    QWidget::timerEvent(event);
}

void PassphraseField::initStyleOption(QStyleOptionFrame* option) const {
    option->initFrom(this);
    option->rect = contentsRect();
    option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
    option->midLineWidth = 0;
    option->state |= QStyle::State_Sunken;
    option->features = QStyleOptionFrame::None;
}

QSize PassphraseField::sizeHint() const {
    ensurePolished();
    const QFontMetrics metrics(font());
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const int height = std::max(metrics.height(), std::max(14, iconSize - 2)) + 2 * verticalMargin;
    const int width = metrics.horizontalAdvance(QLatin1Char('x')) * 17 + 2 * horizontalMargin;
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

QSize PassphraseField::minimumSizeHint() const {
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    const int height = metrics.height() + std::max(2 * verticalMargin, metrics.leading());
    const int width = metrics.maxWidth() + 2 * horizontalMargin;
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

void PassphraseField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);

    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    painter.setClipRect(contents);
    const QFontMetrics metrics = fontMetrics();
    const QRect line(contents.x() + horizontalMargin,
                     contents.y() + (contents.height() - metrics.height() + 1) / 2,
                     contents.width() - 2 * horizontalMargin, metrics.height());

    // When the bullets are wider than the field, the end where the owner types stays in
    // view, as a line edit scrolls to its cursor at the end.
    const QChar bullet(static_cast<char16_t>(
        style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &panel, this)));
    const QString bullets(static_cast<qsizetype>(length()), bullet);
    const int textWidth = qRound(QFontMetricsF(font()).horizontalAdvance(bullets));
    const int scroll = textWidth + 1 <= line.width() ? 0 : textWidth - line.width() + 1;
    const int left = line.x() - scroll;
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QPoint(left, line.y() + metrics.ascent()), bullets);

    if (cursorShown_ && hasFocus()) {
        const int cursorWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
        painter.fillRect(QRect(left + textWidth, line.y(), cursorWidth, line.height()),
                         palette().color(QPalette::Text));
    }
}

}  // namespace quorvane
