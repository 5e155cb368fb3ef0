#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "QuorvaneWindow/kit/KeyboardFocusButton.hpp"
#include "QuorvanePresentation/content/settings/SettingsRowContent.hpp"

class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;

// The few views every settings section draws with: cards with a header, facts that say why
// a value is missing instead of showing a blank, lists of facts, toned notes, empty states
// that always give their reason, row actions that are a button or the reason they are not
// available, the settings buttons, a form field whose counter also enforces its limit, a
// selectable code block and an adaptive grid of cards. None owns any state but its texts.
namespace quorvane::kit {

// An action a card, a fact or an empty state offers. With an unavailable reason it is
// never a button: the reason is shown instead and nothing can trigger it.
struct SettingsRowAction {
    QString title;
    SettingsRowActionKind kind = SettingsRowActionKind::outline;
    std::optional<QString> unavailableReason;
    std::function<void()> perform;
};

// The settings button look: a 12-point semibold label 12 points in from each side, 36 tall,
// corner 12, the kind's fill and border, scaled to 0.98 while pressed. No separate look
// when disabled.
class SettingsButton : public KeyboardFocusButton<QAbstractButton> {
  public:
    SettingsButton(SettingsRowActionKind kind, const QString& title, bool fullWidth = false,
                   QWidget* parent = nullptr);
    SettingsRowActionKind kind() const { return kind_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    struct Look {
        QColor label;
        QColor fill;
        QColor border;
        qreal borderWidth = 0;
    };
    static Look look(SettingsRowActionKind kind, bool pressed);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SettingsRowActionKind kind_;
};

// An action as a button read as "<title>, <context>", or, when it is unavailable, the
// reason as text (at most 220 wide, at the trailing edge) read as
// "<title> is unavailable. <reason>".
class SettingsActionButton : public QWidget {
  public:
    SettingsActionButton(SettingsRowAction action, const QString& accessibilityContext,
                         QWidget* parent = nullptr);
    // Null when the action is unavailable.
    SettingsButton* button() const { return button_; }
    // Null when the action is available.
    QLabel* reasonLabel() const { return reason_; }

  private:
    SettingsButton* button_ = nullptr;
    QLabel* reason_ = nullptr;
};

// A titled card on the dashboard panel (corner 16): a header with the title, an optional
// action and an optional help line, over a hairline; below it the content, inset 16 when
// padded. Read as one group named by its title.
class SettingsCard : public QWidget {
  public:
    SettingsCard(const QString& title, std::optional<QString> help,
                 std::optional<SettingsRowAction> action, bool padded, QWidget* content,
                 QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* helpLabel() const { return help_; }
    SettingsActionButton* headerAction() const { return action_; }
    bool isPadded() const { return padded_; }
    QWidget* content() const { return content_; }

    // Replaces the content (the old one is deleted) and its inset.
    void setContent(QWidget* content, bool padded);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* title_;
    QLabel* help_ = nullptr;
    SettingsActionButton* action_ = nullptr;
    QVBoxLayout* body_;
    QWidget* content_ = nullptr;
    bool padded_ = false;
};

// One fact: label, the value or the reason it is missing (monospaced when the fact is),
// an optional detail, and an optional action at the trailing edge. Read as the fact's
// accessibility text.
class SettingsFactRow : public QWidget {
  public:
    explicit SettingsFactRow(SettingsFact fact, std::optional<SettingsRowAction> action = {},
                             QWidget* parent = nullptr);
    const SettingsFact& fact() const { return fact_; }
    QLabel* labelText() const { return label_; }
    QLabel* valueText() const { return value_; }
    QLabel* detailText() const { return detail_; }
    SettingsActionButton* action() const { return action_; }

  private:
    SettingsFact fact_;
    QLabel* label_;
    QLabel* value_;
    QLabel* detail_ = nullptr;
    SettingsActionButton* action_ = nullptr;
};

struct SettingsFactEntry {
    SettingsFact fact;
    std::optional<SettingsRowAction> action;
};

// The rows in order, each named "fact-<id>", with a hairline between each two.
class SettingsFactList : public QWidget {
  public:
    explicit SettingsFactList(std::vector<SettingsFactEntry> facts, QWidget* parent = nullptr);
    const std::vector<SettingsFactRow*>& rows() const { return rows_; }
    int dividerCount() const { return dividers_; }

  private:
    std::vector<SettingsFactRow*> rows_;
    int dividers_ = 0;
};

// A note in a tone: 12 points (11 for a disclosure), in the warning colour for a warning
// and muted otherwise. No symbol.
class SettingsNote : public QLabel {
  public:
    SettingsNote(const QString& text, SettingsNoteTone tone, QWidget* parent = nullptr);
    SettingsNoteTone tone() const { return tone_; }
    static QColor colour(SettingsNoteTone tone);

  private:
    SettingsNoteTone tone_;
};

// What is missing and why, with an optional action, inside a dashed outline. The title and
// message are read as one element; the action stays a button of its own.
class SettingsEmptyState : public QWidget {
  public:
    SettingsEmptyState(const QString& title, const QString& message,
                       std::optional<SettingsRowAction> action = {}, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    SettingsActionButton* action() const { return action_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* title_;
    QLabel* message_;
    SettingsActionButton* action_ = nullptr;
};

// Where a form field reads and writes the text its caller owns.
struct SettingsTextBinding {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

// A labelled single-line field. With a limit it counts the characters left and cuts any
// longer text back to the first `limit` characters (user-perceived characters), writing the
// cut text back through the binding; that is its only validation.
class SettingsFormField : public QWidget {
  public:
    SettingsFormField(const QString& label, SettingsTextBinding text, std::optional<int> limit,
                      const QString& placeholder, std::optional<QString> help,
                      QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return field_; }
    // Null without a limit.
    QLabel* counterLabel() const { return counter_; }
    QLabel* helpLabel() const { return help_; }
    // Shows the caller's text again, after it changed elsewhere.
    void refresh();

  private:
    void edited(const QString& text);
    void showCounter();

    QString label_;
    SettingsTextBinding binding_;
    std::optional<int> limit_;
    QLineEdit* field_;
    QLabel* counter_ = nullptr;
    QLabel* help_ = nullptr;
    bool applying_ = false;
};

// Monospaced, selectable, wrapping text on the window's background inside a hairline
// (corner 8). No copy control of its own.
class SettingsCodeBlock : public QWidget {
  public:
    explicit SettingsCodeBlock(const QString& text, QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* text_;
};

// Cards in as many columns as fit, each at least `minimumWidth` and at most 420 wide, 12
// apart both ways, each card at the top of its cell.
class SettingsCardGrid : public QWidget {
  public:
    static constexpr int spacing = 12;
    static constexpr int maximumColumnWidth = 420;

    SettingsCardGrid(int minimumWidth, std::vector<QWidget*> cards, QWidget* parent = nullptr);

    // Columns at a width, and the width of each.
    static int columns(int width, int minimumWidth);
    static int columnWidth(int width, int minimumWidth);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    const std::vector<QWidget*>& cards() const { return cards_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int place(int width, bool move) const;

    int minimumWidth_;
    std::vector<QWidget*> cards_;
};

}  // namespace quorvane::kit
