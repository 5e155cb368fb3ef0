/*
 * Implements an entry field that keeps its value as UTF-8 in a SecretText and draws a bullet for
 * each character instead of the text. Typing, paste and input method commits all go through
 * insert(), which overwrites its transient copies and passes the bytes to append(). Editing
 * happens only at the end: characters are added there, the last one is removed, or everything is
 * cleared. After each change to text_ the character count must be brought up to date, the widget
 * repainted and edited() emitted. An accessibility factory, installed with the first field made,
 * presents the field as a password edit without its content.
 */
#include "QuorvaneWindow/pages/secrets/SecretEntryField.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QByteArray>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::pages {

namespace secret_entry_field {

constexpr qreal corner = 6;
constexpr qreal inset = 8;
const QString bullet = QStringLiteral("\u2022");

// True for the second and later bytes of a UTF-8 character, whose top bits are 10. For the bullet,
// E2 80 A2, the first byte masks to C0 and the other two to 80, so counting the bytes that fail
// this test counts characters.
bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Bullets per line of `text`: one per character, a carriage return before a line break
// drawing none.
std::vector<std::size_t> lineLengths(std::string_view text) {
    // Starting with one empty line means the result is never empty. For example "ab\r\ncd\n" gives
    // 2, 2, 0: the final break opens a line of its own.
    std::vector<std::size_t> lengths{0};
    for (char byte : text) {
        if (byte == '\n') {
            lengths.push_back(0);
        } else if (byte != '\r' && !isContinuation(byte)) {
            ++lengths.back();
        }
    }
    return lengths;
}

// Overwrites the characters of a transient copy in place; the buffer is detached first so
// the write lands in the copy this field was handed.
void overwrite(QString& text) {
    if (!text.isEmpty()) {
        QChar* characters = text.data();
        std::fill(characters, characters + text.size(), QChar(u'\0'));
    }
    text.clear();
}

void overwrite(QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        char* data = bytes.data();
        std::fill(data, data + bytes.size(), '\0');
    }
    bytes.clear();
}

// What a screen reader is told of the field: an editable text that is a password field,
// under the field's name and hint, with no value and no text to read.
class Accessible final : public QAccessibleWidget {
  public:
    explicit Accessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::EditableText) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.passwordEdit = true;
        state.editable = true;
        // The cast holds because accessibleFor() makes this interface only for objects reported
        // under the field's class name.
        state.multiLine = static_cast<SecretEntryField*>(widget())->lines() ==
                          SecretEntryField::Lines::multiple;
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name || kind == QAccessible::Description) {
            return QAccessibleWidget::text(kind);
        }
        // Every other kind, the value included, is answered with an empty string so that the
        // content does not reach a screen reader this way.
        return {};
    }
};

// Qt offers each installed factory a class name and an object; the null answer for other classes
// lets it go on to the next factory or its own default.
QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String("quorvane::pages::SecretEntryField") && object != nullptr &&
        object->isWidgetType()) {
        return new Accessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace secret_entry_field

SecretEntryField::SecretEntryField(Lines lines, QWidget* parent) : QWidget(parent), lines_(lines) {
    // The static initialiser runs once per process, so making many fields installs the factory
    // only once.
    static const bool installed = [] {
        QAccessible::installFactory(secret_entry_field::accessibleFor);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    // A custom widget gets no input method events without this attribute, and composed characters
    // would never arrive.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAcceptDrops(false);
    setCursor(Qt::IBeamCursor);
    setFont(kit::V::body.font());
    if (lines_ == Lines::multiple) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

SecretEntryField::~SecretEntryField() {
    text_.clear();
}

void SecretEntryField::setPlaceholder(const QString& placeholder) {
    placeholder_ = placeholder;
    update();
}

void SecretEntryField::clear() {
    // Noted before the wipe, so that clearing an already empty field repaints it but reports no
    // edit.
    const bool had = !text_.empty();
    text_.clear();
    characters_ = 0;
    update();
    if (had) {
        Q_EMIT edited();
    }
}

// Takes over the caller's string and leaves it empty, so callers must not use it afterwards. The
// UTF-8 copy is made before the string is overwritten, and is itself overwritten last because
// bytes points into it until the final append().
void SecretEntryField::insert(QString& text) {
    QByteArray utf8 = text.toUtf8();
    secret_entry_field::overwrite(text);
    std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (lines_ == Lines::multiple) {
        append(bytes);
    } else {
        // A single-line value never holds a line break: the pieces between them are joined.
        std::size_t start = 0;
        // The loop runs one step past the end so that the last piece is appended too. With
        // "ab\r\ncd" the pieces are "ab", an empty one between the two break characters, which
        // append() ignores, and "cd", leaving "abcd" and emitting edited() twice.
        for (std::size_t at = 0; at <= bytes.size(); ++at) {
            if (at == bytes.size() || bytes[at] == '\n' || bytes[at] == '\r') {
                append(bytes.substr(start, at - start));
                start = at + 1;
            }
        }
    }
    secret_entry_field::overwrite(utf8);
}

void SecretEntryField::append(std::string_view utf8) {
    if (utf8.empty()) {
        return;
    }
    text_.append(utf8);
    recount();
    update();
    Q_EMIT edited();
}

void SecretEntryField::removeLastCharacter() {
    if (text_.empty()) {
        return;
    }
    // whole is a view into text_, so the shortened copy must be complete before text_ is replaced.
    const std::string_view whole = text_.view();
    std::size_t end = whole.size() - 1;
    // Steps back to the first byte of the last character. For "a" followed by the three-byte
    // bullet, end goes from 3 to 1 and one byte is kept; cutting a single byte would leave a
    // broken character.
    while (end > 0 && secret_entry_field::isContinuation(whole[end])) {
        --end;
    }
    // A carriage return and its line break go together.
    if (whole[end] == '\n' && end > 0 && whole[end - 1] == '\r') {
        --end;
    }
    SecretText shorter(whole.substr(0, end));
    text_ = std::move(shorter);
    recount();
    update();
    Q_EMIT edited();
}

// Counts the whole value again instead of adjusting the old number, so it is right after both
// appending and removing. Line break characters count as well, but painting uses the total only
// for the single-line form, where insert() lets none in.
void SecretEntryField::recount() {
    std::size_t count = 0;
    for (char byte : text_.view()) {
        if (!secret_entry_field::isContinuation(byte)) {
            ++count;
        }
    }
    characters_ = count;
}

void SecretEntryField::pasteFromClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return;
    }
    // Only reads the clipboard: its content is left there after the paste.
    QString pasted = clipboard->text();
    insert(pasted);
}

QSize SecretEntryField::sizeHint() const {
    const QFontMetricsF metrics(font());
    if (lines_ == Lines::single) {
        return {200, singleLineHeight};
    }
    // The 2 * 6 is the 6-pixel margin above and below the lines that paintEvent() uses for the
    // multi-line form; the two have to change together.
    const int height = static_cast<int>(metrics.lineSpacing() * visibleLines + 2 * 6);
    return {200, std::max(multiLineMinimumHeight, height)};
}

QSize SecretEntryField::minimumSizeHint() const {
    return {60, sizeHint().height()};
}

QVariant SecretEntryField::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImHints: {
            Qt::InputMethodHints hints = Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                         Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
            if (lines_ == Lines::multiple) {
                hints |= Qt::ImhMultiLine;
            }
            return static_cast<int>(hints);
        }
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            // A fixed strip at the left edge, which does not follow the caret, so the input method
            // learns nothing of the length from it.
            return QRect(QPoint(0, 0), QSize(1, height()));
        case Qt::ImFont:
            return font();
        default:
            // The text around the cursor stays unknown to the input method.
            return {};
    }
}

void SecretEntryField::keyPressEvent(QKeyEvent* event) {
    // Paste and the clearing shortcuts are tested first because they carry modifiers: further
    // down, Control combinations are turned away, and Backspace with Control would remove just one
    // character.
    if (event->matches(QKeySequence::Paste)) {
        pasteFromClipboard();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::DeleteCompleteLine) ||
        (event->key() == Qt::Key_Backspace && (event->modifiers() & Qt::ControlModifier))) {
        clear();
        event->accept();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Backspace:
            removeLastCharacter();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A break is entered only in the multi-line form without Control. Otherwise Return is
            // ignored and travels to the parent, which may use it as its default action.
            if (lines_ == Lines::multiple && !(event->modifiers() & Qt::ControlModifier)) {
                append("\n");
                event->accept();
                return;
            }
            event->ignore();
            return;
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            event->ignore();
            return;
        default:
            break;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        // Copy, cut, select-all and undo have nothing to act on here.
        event->ignore();
        return;
    }
    QString typed = event->text();
    bool printable = !typed.isEmpty();
    // One control character makes the whole typed text count as unprintable, so keys that yield
    // such text are left to QWidget.
    for (QChar character : typed) {
        if (character.category() == QChar::Other_Control) {
            printable = false;
        }
    }
    if (printable) {
        insert(typed);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SecretEntryField::inputMethodEvent(QInputMethodEvent* event) {
    // Only committed text is taken; text still being composed is not shown in the field.
    QString committed = event->commitString();
    if (!committed.isEmpty()) {
        insert(committed);
    }
    event->accept();
}

void SecretEntryField::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Repaints because the border colour and width, the caret and the treatment of a final empty
    // line depend on the focus.
    update();
}

void SecretEntryField::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void SecretEntryField::contextMenuEvent(QContextMenuEvent* event) {
    // No menu: there is nothing to copy, and a paste comes from the keyboard.
    event->accept();
}

void SecretEntryField::mousePressEvent(QMouseEvent* event) {
    // A click only takes the focus. It does not place the caret, which stays at the end.
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void SecretEntryField::paintEvent(QPaintEvent*) {
    using namespace secret_entry_field;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    // The single-line form looks like the plain value fields beside it; the multi-line
    // form sits on the darker plate of a text editor.
    kit::fillSquircle(painter, bounds, corner,
                      lines_ == Lines::single ? kit::V1::surface : QColor(0, 0, 0, 61));
    if (hasFocus()) {
        kit::strokeInside(painter, bounds, corner, kit::V1::accent, 2);
    } else {
        kit::strokeInside(painter, bounds, corner, kit::V::hairlineStrong, 1);
    }
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const qreal lineHeight = metrics.lineSpacing();
    const qreal top = lines_ == Lines::single ? (bounds.height() - lineHeight) / 2 : 6;
    const QRectF area = bounds.adjusted(inset, top, -inset, -top);
    if (text_.empty()) {
        painter.setPen(kit::V1::textMuted);
        painter.drawText(QRectF(area.left(), area.top(), area.width(), lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, placeholder_);
        if (hasFocus()) {
            painter.fillRect(QRectF(area.left(), area.top() + 2, 1, lineHeight - 4), kit::V1::text);
        }
        return;
    }
    const qreal bulletWidth = std::max<qreal>(1, metrics.horizontalAdvance(bullet));
    // At least one bullet counts as fitting even in a very narrow field. With 184 pixels of width
    // and bullets 8 wide, 23 are drawn; a longer value looks the same, since the field does not
    // scroll.
    const auto fitting = static_cast<std::size_t>(std::max<qreal>(1, area.width() / bulletWidth));
    std::vector<std::size_t> lengths = lineLengths(text_.view());
    // A final line break ends the last line rather than starting one worth counting.
    if (lengths.size() > 1 && lengths.back() == 0 && !hasFocus()) {
        lengths.pop_back();
    }
    if (lines_ == Lines::single) {
        lengths = {characters_};
    }
    const std::size_t shown = lines_ == Lines::single
                                  ? 1
                                  : std::min<std::size_t>(lengths.size(), visibleLines);
    qreal caretX = area.left();
    qreal caretY = area.top();
    for (std::size_t line = 0; line < shown; ++line) {
        const qreal y = area.top() + static_cast<qreal>(line) * lineHeight;
        const bool counted = lines_ == Lines::multiple && line + 1 == shown &&
                             lengths.size() > shown;
        if (counted) {
            // The lines that do not fit are counted rather than drawn.
            painter.setPen(kit::V1::textMuted);
            // The counting line takes the place of the last visible row, so the line it covers is
            // counted too: with 12 lines and 5 rows, 4 are drawn and 12 - 5 + 1 = 8 are reported.
            const std::size_t more = lengths.size() - shown + 1;
            painter.drawText(QRectF(area.left(), y, area.width(), lineHeight),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("+ %1 more lines").arg(more));
            continue;
        }
        const std::size_t count = std::min(lengths[line], fitting);
        painter.setPen(kit::V1::text);
        painter.drawText(QRectF(area.left(), y, area.width(), lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, bullet.repeated(static_cast<int>(count)));
        caretX = area.left() + static_cast<qreal>(count) * bulletWidth;
        caretY = y;
    }
    // No caret is drawn when lines are left over, because the end of the text, where typing goes,
    // is not on view then.
    if (hasFocus() && !(lines_ == Lines::multiple && lengths.size() > shown)) {
        painter.fillRect(QRectF(caretX + 1, caretY + 2, 1, lineHeight - 4), kit::V1::text);
    }
}

}  // namespace quorvane::pages
