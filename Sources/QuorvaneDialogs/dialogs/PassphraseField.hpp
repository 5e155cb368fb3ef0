#pragma once

#include <QBasicTimer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "QuorvaneApp/prompts/OwnerDialogs.hpp"

class QStyleOptionFrame;

namespace quorvane {

// A single-line field for the owner's passphrase that keeps what is typed only in the
// secure memory the application lends it, as UTF-8, and nowhere else: no text of Qt's,
// no undo history, no selection, nothing on the clipboard. It looks like the style's
// line edit in password mode (its frame, focus ring, size and bullets) and shows one
// bullet per character typed.
//
// What it takes from Qt it cannot help: each key's text arrives in the key event's own
// one-character string, and an input method's committed text in its event; the field
// reads them straight into its memory and keeps no copy of them. An input method's
// composition is never kept or drawn, and asking the input method what surrounds the
// cursor answers nothing. Paste is refused: the clipboard would hand the passphrase over
// as a string of Qt's, here and in the program that copied it, which this field could
// not wipe; dropped text is refused for the same reason.
//
// Backspace takes the last whole character; Ctrl+Backspace and the style's "delete
// line" empty the field. Return and Enter send (see onReturn); Escape and Tab go on to
// the dialog. While the
// prompt does not take input yet, typing and deleting keys are dropped and said to be. Typing past
// what the memory holds is counted but not kept: the field then says it is too long, and
// deleting back to what it holds makes it whole again.
class PassphraseField final : public QWidget {
  public:
    explicit PassphraseField(std::unique_ptr<OwnerDialogs::SecretBuffer> memory,
                             QWidget* parent = nullptr);
    ~PassphraseField() override;

    PassphraseField(const PassphraseField&) = delete;
    PassphraseField& operator=(const PassphraseField&) = delete;

    // What was typed, as UTF-8; valid until the field next changes.
    std::span<const std::uint8_t> typed() const;
    // More was typed than the memory holds, so `typed` is not all of it.
    bool tooLong() const { return overflow_ > 0; }
    // Characters typed, which is how many bullets the field shows.
    std::size_t length() const { return characters_ + overflow_; }
    // Wipes what was typed.
    void clear();
    // Until the prompt takes input, keys are dropped, not typed: each one dropped runs
    // `dropped`. Taking input again starts `typedSinceTaking` afresh.
    void setTaking(bool taking);
    bool taking() const { return taking_; }
    bool typedSinceTaking() const { return typedSinceTaking_; }
    void onDropped(std::function<void()> dropped) { dropped_ = std::move(dropped); }
    // Return and Enter run `send` rather than going on to the dialog.
    void onReturn(std::function<void()> send) { send_ = std::move(send); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void initStyleOption(QStyleOptionFrame* option) const;
    void wipe();
    // Appends every character of `text` when all of them may be typed; false otherwise.
    bool append(const QString& text);
    void appendCharacter(char32_t character);
    void removeLastCharacter();
    void restartBlinking();
    void changed();

    std::unique_ptr<OwnerDialogs::SecretBuffer> memory_;
    std::size_t size_ = 0;        // bytes of memory_ in use
    std::size_t characters_ = 0;  // characters those bytes hold
    std::size_t overflow_ = 0;    // characters typed past what memory_ holds
    QBasicTimer blink_;
    bool cursorShown_ = false;
    bool taking_ = true;
    bool typedSinceTaking_ = false;
    std::function<void()> dropped_;
    std::function<void()> send_;
};

}  // namespace quorvane
