#pragma once

#include <QString>
#include <QWidget>
#include <cstddef>

#include "QuorvaneCore/secrets/SecretText.hpp"

// The masked editor of a secret draft value. What is typed or pasted goes straight into a
// zeroing secret text as UTF-8, byte for byte, and nowhere else: no text of Qt's holds it,
// there is no undo history, no selection and nothing to copy, and the field draws one
// bullet per character. The multi-line form keeps every line break it is given (a private
// key or a note arrives whole), Return adding one; the single-line form drops line breaks,
// leaving Return to the sheet. Screen readers hear its name and hint, never its value.
//
// A paste reads the clipboard's text once; that transient copy is overwritten as soon as
// it has been taken in.
namespace quorvane::pages {

class SecretEntryField final : public QWidget {
    Q_OBJECT

  public:
    enum class Lines { single, multiple };

    explicit SecretEntryField(Lines lines, QWidget* parent = nullptr);
    ~SecretEntryField() override;

    SecretEntryField(const SecretEntryField&) = delete;
    SecretEntryField& operator=(const SecretEntryField&) = delete;

    Lines lines() const { return lines_; }
    bool isEmpty() const { return text_.empty(); }
    // Characters held, which is how many bullets the field draws.
    std::size_t characterCount() const { return characters_; }
    // The value, read-only; see SecretText::view for how long a view lasts.
    const SecretText& secret() const { return text_; }
    void setPlaceholder(const QString& placeholder);
    // Wipes the value.
    void clear();
    // Takes `text` in as if it had been typed (the single-line form drops its line
    // breaks), then overwrites `text`.
    void insert(QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    static constexpr int singleLineHeight = 30;
    static constexpr int multiLineMinimumHeight = 56;
    // Lines of bullets the multi-line form draws before it counts the rest.
    static constexpr int visibleLines = 4;

  Q_SIGNALS:
    void edited();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void append(std::string_view utf8);
    void removeLastCharacter();
    void pasteFromClipboard();
    void recount();

    Lines lines_;
    SecretText text_;
    std::size_t characters_ = 0;
    QString placeholder_;
};

}  // namespace quorvane::pages
