#pragma once

#include <QLabel>
#include <QString>

class QEvent;
class QPaintEvent;
class QResizeEvent;

namespace quorvane {

// A fact's value, plain text only. It wraps at its width onto at most `mostLines` lines,
// breaking inside a word only where the word is wider than a line, each line after the
// first set in by `continuationIndent` so that no continuation can pass for a row of its
// own; what still does not fit is elided, at its end or, for a path, in its middle. It
// never widens what holds it, and its whole text stays its accessible name and `fullText`.
class FactLabel final : public QLabel {
  public:
    static constexpr int continuationIndent = 14;

    FactLabel(const QString& text, Qt::TextElideMode mode, int mostLines,
              QWidget* parent = nullptr);

    const QString& fullText() const { return full_; }
    // Whether what is drawn is the whole text.
    bool showsWholeText() const;
    // How many lines it is drawn on at its width now.
    int lineCount() const { return lines_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Fitted {
        QString text;
        int lines = 1;
    };
    // What it shows at `width`: the whole text where it fits on its lines, else the most
    // of it that does, with "…".
    Fitted fit(int width) const;
    int linesAt(const QString& text, int width) const;
    int heightOf(int lines) const;
    void refit();

    QString full_;
    Qt::TextElideMode mode_;
    int mostLines_;
    int lines_ = 1;
};

}  // namespace quorvane
