#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QTextLayout>
#include <QFontMetrics>
#include <algorithm>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The landing pages' small widgets: help, confirmation, waiting and error notes, metric
// tiles, quick action cards and list column headers. They hold no model state: every text
// comes from the page and is shown as plain text.
class QLayout;

namespace quorvane::kit {

// A label that never interprets its text: page, provider and agent texts reach it.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour,
                   QWidget* parent = nullptr);
// A plain-text label that wraps, in the system font at `size` and `weight`.
QLabel* wrappingLabel(const QString& text, int size, QFont::Weight weight, const QColor& colour,
                      QWidget* parent = nullptr);
// A view drawing the named symbol's glyph in `colour`; it carries no text, being decorative.
// Its "symbol" and "colour" properties say what it draws.
QWidget* symbolView(const QString& symbol, int pixelSize, QFont::Weight weight,
                    const QColor& colour, QWidget* parent = nullptr);
// An upper-case caption (10 points, semibold, tracking 0.8), as list and rail headings use.
QLabel* captionLabel(const QString& title, QWidget* parent = nullptr);

// Wrapped text of at most `lines` lines; what does not fit ends the last line with an
// ellipsis. Never shorter than its lines.
class ClampedText : public QWidget {
  public:
    ClampedText(const QString& text, const QFont& font, const QColor& colour, int lines,
                QWidget* parent)
        : QWidget(parent), text_(text), colour_(colour), lines_(lines) {
        setFont(font);
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QString text() const { return text_; }
    // The lines as drawn at `width`.
    QStringList shownLines(int width) const {
        QStringList shown;
        if (text_.isEmpty() || width <= 0) {
            return shown;
        }
        QTextLayout layout(text_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (shown.size() < lines_) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(width);
            if (shown.size() == lines_ - 1 && line.textStart() + line.textLength() < text_.size()) {
                const QString rest = text_.mid(line.textStart()).simplified();
                shown << QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
                break;
            }
            shown << text_.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return shown;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return std::max<int>(1, static_cast<int>(shownLines(width).size())) *
               QFontMetrics(font()).lineSpacing();
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {std::min(metrics.horizontalAdvance(text_), 240), heightForWidth(240)};
    }
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).lineSpacing()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(colour_);
        const QFontMetrics metrics(font());
        int y = metrics.ascent();
        for (const QString& line : shownLines(width())) {
            painter.drawText(0, y, line);
            y += metrics.lineSpacing();
        }
    }

  private:
    QString text_;
    QColor colour_;
    int lines_;
};

// The question-mark button beside a field or section; it opens a 320-wide popover with
// the title and the explanation, and its tooltip is the explanation.
class ContextHelp : public QAbstractButton {
    Q_OBJECT

  public:
    ContextHelp(const QString& title, const QString& message, QWidget* parent = nullptr);
    ~ContextHelp() override;

    bool isPresented() const;
    // The open popover, or null while it is closed.
    QWidget* popover() const { return popover_; }
    QSize sizeHint() const override { return {24, 24}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    // The round 24-point button answers clicks in its circle.
    bool hitButton(const QPoint& pos) const override;

  private:
    void toggle();

    QString title_;
    QString message_;
    QPointer<QWidget> popover_;
};

// A full-width accent-tinted note confirming a finished action until the owner dismisses it.
class SuccessBanner : public QWidget {
    Q_OBJECT

  public:
    SuccessBanner(const QString& message, std::function<void()> dismiss,
                  QWidget* parent = nullptr);
    QPushButton* dismissButton() const { return dismissButton_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPushButton* dismissButton_;
};

// The one success banner a page keeps for its status message: a new message replaces the
// banner shown, no message takes it down, and the message already shown leaves it alone, so
// a page may offer its message on every render.
class StatusBannerSlot {
  public:
    // Brings the banner up to `message`; a new banner, made on `parent`, is added to `layout`
    // under `objectName` and closes through `dismiss`. Returns that new banner, or null.
    SuccessBanner* offer(const std::optional<std::string>& message, std::function<void()> dismiss,
                         QWidget* parent, QLayout* layout, const QString& objectName = {});
    QWidget* banner() const { return banner_; }

  private:
    QPointer<QWidget> banner_;
    std::optional<std::string> shown_;
};

// A centred spinner with a line of text, shown while a page waits for its data.
class LoadingState : public QWidget {
    Q_OBJECT

  public:
    explicit LoadingState(const QString& message, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    QWidget* spinner_;
    int timer_ = 0;
    int phase_ = 0;
};

// A full-width danger-tinted note saying what went wrong, where the failed action started.
class InlineError : public QWidget {
    Q_OBJECT

  public:
    explicit InlineError(const QString& message, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// One count on a landing page, as the page projections compute it.
struct DashboardMetric {
    QString label;  // also the tile's identity within a row
    long long value = 0;
    QString detail;
};

// A grid of metric tiles; with no metrics it takes no space at all.
class MetricRow : public QWidget {
    Q_OBJECT

  public:
    MetricRow(std::vector<DashboardMetric> metrics, int columns, QWidget* parent = nullptr);
    const std::vector<QWidget*>& tiles() const { return tiles_; }

  private:
    std::vector<QWidget*> tiles_;
};

struct QuickAction {
    QString id;
    QString title;
    QString detail;
    QString symbol;
    QColor tint;
    bool isEnabled = true;
    std::optional<QString> disabledReason;
    std::function<void()> action;
};

// A grid of large card buttons for a page's main actions, each possibly disabled with a
// stated reason.
class QuickActionGrid : public QWidget {
    Q_OBJECT

  public:
    QuickActionGrid(int columns, std::vector<QuickAction> actions, QWidget* parent = nullptr);
    const std::vector<QAbstractButton*>& cards() const { return cards_; }

  private:
    std::vector<QAbstractButton*> cards_;
};

// The strip of upper-case column titles above a list: a column with a width is exactly
// that wide, the others share what is left (at least 110 points each).
class ListColumnHeader : public QWidget {
    Q_OBJECT

  public:
    using Column = std::pair<QString, std::optional<int>>;
    explicit ListColumnHeader(std::vector<Column> columns, QWidget* parent = nullptr);
    const std::vector<QLabel*>& cells() const { return cells_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<QLabel*> cells_;
};

}  // namespace quorvane::kit
