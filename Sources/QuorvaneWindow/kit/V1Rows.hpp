#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "QuorvaneWindow/kit/DesignSystem.hpp"

class QLineEdit;

// Small blocks that lists, forms and cards share: a list row and the hairline between
// rows, the caption above a field, the field's own look, the toned buttons and an
// environment's tag. They hold no model state; every text comes from the caller.
namespace quorvane::kit {

// One list row: an optional symbol in a 16-point column, the title over an optional
// subtitle (each one line, cut short with an ellipsis), at least 8 points of room, then
// the trailing widget. With an action the whole row is a button; without one it is not
// clickable itself (controls in the trailing widget keep working). Either way it is read
// as one element: `accessibilityText`, or the title and the subtitle joined by ", ".
struct V1RowFields {
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> symbol;
    std::optional<QString> accessibilityText;
    bool prominent = false;
    std::function<void()> action;
};
class V1Row : public CardButton {
  public:
    // `trailing` may be null; it becomes the row's.
    explicit V1Row(V1RowFields fields, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // The subtitle wraps onto as many lines as it needs, the row growing with it, rather
    // than being cut at the row's end.
    void wrapSubtitle();
    // What the row is read as.
    static QString spokenLabel(const V1RowFields& fields);

  protected:
    bool hitButton(const QPoint& pos) const override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();
    V1RowFields fields_;
    bool wrapsSubtitle_ = false;
    QLabel* title_;
    QLabel* subtitle_ = nullptr;
};

// The hairline between rows: 1 point across the full width, of the border colour at 0.66
// unless given a colour of its own. Never read.
class V1RowDivider : public QWidget {
  public:
    explicit V1RowDivider(QWidget* parent = nullptr, std::optional<QColor> colour = std::nullopt);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor colour_;
};

// The upper-case caption above a field: 10 points, semibold, tracking 0.8, muted.
class V1FieldLabel : public QLabel {
  public:
    explicit V1FieldLabel(const QString& text, QWidget* parent = nullptr);
};

// Gives a single-line field the form look: 14-point text 12 points in from each side,
// exactly 44 tall, on the surface colour with corner 12, and a border that follows the
// field's own focus at once: the accent at 2 points while it holds focus, the hairline
// at 1 otherwise.
void applyV1TextFieldStyle(QLineEdit* field);

// A filled or an outlined button in a caller's tone: 36 tall with a 14-point label and 16
// points each side, or dense, 26 tall with a 12-point label and 12 each side; corner 12.
// Filled: the tone behind dark text, at 0.82 while pressed. Outlined: the tone at 0.45 as
// a border, white at 0.08 behind the label while pressed.
class V1TonedButton : public KeyboardFocusButton<QAbstractButton> {
  public:
    enum class Kind { filled, outline };
    V1TonedButton(Kind kind, const QColor& tone, bool dense, const QString& text,
                  QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    bool isDense() const { return dense_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Kind kind_;
    QColor tone_;
    bool dense_;
};

// An environment's name as a small tag in the environment's colour: upper-cased, on the
// colour at 0.1, read as "Environment: " and the name as typed.
class V1EnvironmentPill : public QLabel {
  public:
    explicit V1EnvironmentPill(const QString& name, QWidget* parent = nullptr);
    QColor tint() const { return tint_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tint_;
};

// The standard upper-case mapping, whatever the locale, as the captions and tags show it.
QString upperCased(const QString& text);

}  // namespace quorvane::kit
