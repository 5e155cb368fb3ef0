#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "QuorvaneWindow/kit/KeyboardFocusButton.hpp"

// The motion of the provider spotlight rows: a pager that shows featured cards one or two
// at a time, advances by itself and sweeps a band of light over each new page, and a text
// that types itself in. Both run widget timers only while they are on screen, and with the
// desktop's reduce-motion setting on they neither advance, sweep nor type.
namespace quorvane::kit {

// The pager's geometry from the width it is given. Pure, so the page rules are held alone.
namespace SpotlightPaging {
inline constexpr double twoColumnWidth = 880;
inline constexpr double cardSpacing = 20;
// Two columns from 880 points of width when there are two or more cards, else one. The
// page count (LandingLayout::spotlightPages) follows the same rule, so the pages cover
// every card exactly once.
int columns(double width, int count);
int pages(double width, int count);
// The width of each card of a row of `columns`, never negative.
double cardWidth(double width, int columns);
// The page shown: the page last chosen, or the last page when fewer remain.
int visiblePage(int page, int pages);
// The card indices of a page, in order; none past the last card.
std::vector<int> indices(int page, int columns, int count);

// The sweep's gradient across the row at progress `wipe` (0 to 1.4, at rest from 1.4), as
// (position, opacity of the glow colour) stops in ascending position within 0 to 1: clear
// 0.55 behind the front, 62 % at 0.22 behind it, clear at the front. Stops pushed past
// the trailing edge are cut there at the opacity the band has at the edge.
struct SweepStop {
    double position;
    double opacity;
    friend bool operator==(const SweepStop&, const SweepStop&) = default;
};
std::vector<SweepStop> sweepStops(double wipe);
inline constexpr double sweepRest = 1.4;
}  // namespace SpotlightPaging

// A text that erases what it showed and then types its whole text in, one user-perceived
// character at a time: `eraseSpeed` seconds before each erased character, `speed` before
// each typed one. The whole text holds its space from the start, so nothing around it moves
// while it types, and screen readers always read the whole text. The reveal starts when
// the text is shown and whenever it changes, and stops when it is hidden; with reduce
// motion on, the whole text shows at once.
// `text` in `font` wrapped at word boundaries into lines `width` wide, at most
// `maximumLines` of them (0: as many as it takes); where the text is cut, the last line
// ends in an ellipsis. Empty for an empty text or no room.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maximumLines);

class TypewriterText : public QLabel {
  public:
    TypewriterText(const QString& text, const QFont& font, const QColor& colour, double speed,
                   double eraseSpeed, QWidget* parent = nullptr);

    // A new text erases the shown part and types the new one in; the same text changes
    // nothing, so a rebuilt card does not retype.
    void changeText(const QString& text);
    QString fullText() const { return QLabel::text(); }
    // The part shown so far.
    const QString& displayed() const { return displayed_; }
    // At most this many lines (0: no limit); the last shown line ends in an ellipsis when
    // the text goes on.
    void setMaximumLines(int lines);
    QColor colour() const { return colour_; }

    // Shows the whole text at once, now and when next shown, as with reduced motion, until
    // the text changes: a page the timer turned to nobody is watching type.
    void showWhole();
    // The widget that paints what lies under the text (the card it sits on). While the
    // text types, what that widget draws there is kept as a picture and the text is drawn
    // over it alone: a typed character then repaints this label only, not every widget
    // from the window down.
    void setBackdrop(QWidget* backdrop) { backdrop_ = backdrop; }
    bool drawsOverKeptBackdrop() const { return !kept_.isNull(); }

    // The reveal's wait: active while it erases or types.
    QTimer& revealTimer() { return timer_; }
    bool isRevealing() const { return timer_.isActive(); }
    // What the wait does when it ends: erases or types one character.
    void step();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void startReveal();
    void keepBackdrop();
    void dropBackdrop();
    QStringList lines(const QString& text, int width) const;

    QColor colour_;
    int speedMs_;
    int eraseMs_;
    int maximumLines_ = 0;
    QString displayed_;
    bool erasing_ = false;
    int typed_ = 0;
    bool whole_ = false;
    QTimer timer_;
    QPointer<QWidget> backdrop_;
    // What the backdrop draws under this label, kept while the text types.
    QPixmap kept_;
    // Set while the backdrop is drawn for keeping: this label draws nothing then.
    bool keeping_ = false;
    // Set when a reveal starts, until the backdrop is kept at its first character.
    bool wantsBackdrop_ = false;
};

// The page indicator's chevron: the symbol alone, in the accent text colour while it can
// act and muted where it cannot.
class SpotlightChevronButton : public KeyboardFocusButton<QAbstractButton> {
  public:
    SpotlightChevronButton(const QString& symbol, const QString& name, QWidget* parent);
    QColor colour() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString glyph_;
};

// The featured cards of a landing row, `columns` to a page, at a fixed height.
class V1SpotlightPager : public QWidget {
  public:
    // Builds the card of an index at a width; the pager owns what it returns.
    using Card = std::function<QWidget*(int index, double width)>;
    // The sweep's colour for a page number; none sweeps in white.
    using GlowColor = std::function<QColor(int page)>;

    static constexpr int stackSpacing = 8;
    static constexpr int indicatorHeight = 20;
    static constexpr int sweepMilliseconds = 850;

    V1SpotlightPager(int count, double height, std::optional<double> autoAdvance,
                     GlowColor glowColor, Card card, QWidget* parent = nullptr);

    void setHeight(double height);
    // A new number of cards: the pages follow, and the page with them when they shrink.
    void setCount(int count);
    int count() const { return count_; }
    // The page to open on, for a row built in place of one that showed it; before the row
    // is first laid out, so nothing sweeps or moves.
    void startAt(int page);
    // The page last chosen by the owner or the timer, and what the layout makes of it.
    int page() const { return page_; }
    int pages() const;
    int columns() const;
    int visiblePage() const;
    double cardWidth() const;
    // The cards of the visible page, in index order.
    std::vector<QWidget*> cards() const;
    // Offers each shown card, with its index, to `update`, which brings it up to date in
    // place and answers true, or answers false to have the card built afresh.
    void updateCards(const std::function<bool(int index, QWidget* card)>& update);
    QWidget* indicator() const { return indicator_; }
    SpotlightChevronButton* previousButton() const { return previous_; }
    SpotlightChevronButton* nextButton() const { return next_; }

    // The timed advance: runs while the pager is on screen in the active window, from two
    // pages, with an interval and reduce motion off, and never while the pointer rests on
    // it or keyboard focus is inside it, so what is under a click is what was drawn. Its
    // tick moves to the next page, wrapping. It runs one lap (as many turns as there are
    // pages, back to the first) and then rests until the pager is shown again, the pointer
    // leaves it or its window becomes active again: a row that paged forever kept an idle
    // window repainting its cards every few seconds. A timed turn is quiet: the new page
    // comes whole, without a cross-fade, a sweep or typing, since nobody asked for it and
    // an idle page should cost next to nothing; a page the owner chooses sweeps and types.
    // A timed turn draws its page before anything else is handled. The pointer leaving
    // starts the whole wait over, so the row never turns in the moment after it was
    // looked at either. Nor does it turn while the owner's hand is at work (the pointer
    // moved over the window in the last `stillMilliseconds`): a pointer on its way to a
    // card's button finds there the card the owner read when it set off.
    QTimer& advanceTimer() { return advance_; }
    static constexpr int stillMilliseconds = 1500;
    // Runs from each move of the pointer over the pager's window until it has rested
    // `stillMilliseconds`.
    QTimer& stillTimer() { return still_; }
    bool handAtWork() const { return still_.isActive(); }
    void advance();
    // The moment after a timed turn: a press on the row then was aimed at the card that was
    // there a moment ago, which the eye has not yet seen go. It is taken as that, not as a
    // click on a card nobody has read: the row turns back, whole and quiet, and the press
    // reaches no card. The moment lasts until the pointer has rested `settleMilliseconds`
    // since the turn: a hand that set off after the turn set off for the card it had read.
    // Once the moment is over, presses reach the cards again.
    static constexpr int settleMilliseconds = 1000;
    QTimer& settleTimer() { return settle_; }
    bool isSettling() const { return turnedFrom_ >= 0; }
    // What a press in that moment does: the page the turn left comes back.
    void takeBackTurn();
    bool isHovered() const { return hovered_; }
    // Whether the pointer rests on the row now: it entered and has not left, or, where the
    // row heard nothing (a sheet over it closed with Escape, the row shown under a pointer
    // that never moved), the window has the pointer and the row is what lies under it.
    bool pointerRests() const;

    // The light sweep over the card row; at rest (and hidden) from 1.4.
    QVariantAnimation& sweep() { return sweep_; }
    double wipe() const { return wipe_; }
    QColor sweepColour() const;

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    // The moves of the pointer over the window the pager is in.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool holdsFocus() const;
    void relayout();
    void choosePage(int page);
    void updateAdvance();
    void startSweep();
    // The moment after a timed turn ends: presses reach the cards again.
    void settle();
    // Hears the moves of the pointer over the window the pager shows in now.
    void watchWindow();

    int count_;
    double height_;
    std::optional<double> autoAdvance_;
    GlowColor glowColor_;
    Card card_;
    int page_ = 0;
    double wipe_ = SpotlightPaging::sweepRest;
    // What the row shows now: its page (-1 before the first layout) and its cards by index.
    int shownPage_ = -1;
    std::map<int, QWidget*> shownCards_;
    QWidget* row_;
    QWidget* overlay_;
    QWidget* indicator_;
    QWidget* dots_;
    SpotlightChevronButton* previous_;
    SpotlightChevronButton* next_;
    QTimer advance_;
    std::optional<std::pair<int, int>> advanceKey_;
    bool hovered_ = false;
    // Timed turns since the lap began, and whether the window lost the focus.
    int lapTurns_ = 0;
    bool windowInactive_ = false;
    QVariantAnimation sweep_;
    // Set while a timed turn lays out its page.
    bool quietNextPage_ = false;
    // The page a timed turn left, during the moment after it; -1 otherwise.
    int turnedFrom_ = -1;
    QTimer settle_;
    QTimer still_;
    QPointer<QWindow> watchedWindow_;
};

}  // namespace quorvane::kit
