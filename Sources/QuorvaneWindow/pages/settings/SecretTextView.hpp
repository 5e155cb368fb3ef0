#pragma once

#include <QAbstractScrollArea>

#include <cstddef>
#include <string_view>
#include <vector>

#include "QuorvaneCore/secrets/SecretText.hpp"

namespace quorvane::pages {

// A read-only, selectable view of a secret text in a monospaced font. The text lives only
// in the view's own secret text: each visible line becomes a transient string just long
// enough to be drawn and is overwritten at once, so no text document, layout cache or
// accessible name ever holds it, and wipe() leaves nothing behind. Selection follows the
// mouse, Shift with the arrows and Ctrl+A; Ctrl+C copies the selection marked as a
// password manager's, so clipboard managers keep no history of it.
class SecretTextView : public QAbstractScrollArea {
  public:
    SecretTextView(const QFont& font, QWidget* parent = nullptr);
    ~SecretTextView() override;

    // Copies `text` into the view's own secret text.
    void setText(std::string_view text);
    // Overwrites and drops the text.
    void wipe();
    bool isEmpty() const { return text_.empty(); }
    const SecretText& text() const { return text_; }
    std::size_t lineCount() const { return lines_.size(); }
    // The selection, as byte offsets into the text; empty when start equals end.
    std::size_t selectionStart() const;
    std::size_t selectionEnd() const;
    void selectAll();
    // Copies the selection (the whole text when nothing is selected) to the clipboard.
    void copySelection() const;
    // The padding around the text.
    static constexpr int inset = 12;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QSize viewportSizeHint() const override;

  private:
    struct Line {
        std::size_t start = 0;
        std::size_t length = 0;
    };
    void relayout();
    std::size_t offsetAt(QPoint position) const;
    int lineHeight() const;
    qreal characterWidth() const;

    SecretText text_;
    std::vector<Line> lines_;
    std::size_t anchor_ = 0;
    std::size_t cursor_ = 0;
};

}  // namespace quorvane::pages
