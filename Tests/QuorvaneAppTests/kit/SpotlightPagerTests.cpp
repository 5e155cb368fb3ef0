#include "QuorvaneWindow/kit/V1SpotlightPager.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::kit {
namespace spotlight_pager_tests {

using approvaltest::offscreenApplication;

// Ends a timer's wait now, as if its interval had passed: the widget's own connection runs.
void fire(QTimer& timer) {
    ASSERT_TRUE(timer.isActive());
    QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
}

// Shows `window` (a pager's row at its top, 200 high) with the pointer off it and the
// keyboard in a field below the row, as a page holds them while the owner looks elsewhere:
// the pointer or the focus inside the row would hold its page.
QLineEdit* showAwayFromTheRow(QWidget& window) {
    QCursor::setPos(window.mapToGlobal(QPoint(2000, 2000)));
    auto* elsewhere = new QLineEdit(&window);
    elsewhere->setGeometry(0, 220, 200, 30);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    elsewhere->setFocus(Qt::OtherFocusReason);
    return elsewhere;
}

// Each test says whether the desktop reduces motion, and hands the setting back after.
class SpotlightMotion : public ::testing::Test {
  protected:
    void SetUp() override {
        offscreenApplication();
        desktop::ReduceMotion::pin(false);
    }
    void TearDown() override { desktop::ReduceMotion::pin(std::nullopt); }

    // Two cards a page apart in a window shown away from the row, each with a Connect whose
    // presses land in `pressed` by the card's index. The pointer goes back where it was after.
    struct TwoCards {
        QWidget window;
        std::vector<int> pressed;
        V1SpotlightPager* pager = nullptr;
        QLineEdit* elsewhere = nullptr;
        QPoint before;
        // Where the first card's Connect lies in the window.
        QPoint onConnect{70, 35};

        TwoCards() : before(QCursor::pos()) {
            window.resize(879, 260);
            pager = new V1SpotlightPager(
                2, 200, 5.0, {},
                [this](int index, double) {
                    auto* card = new QWidget;
                    card->setObjectName(QStringLiteral("card-%1").arg(index));
                    auto* connect = new QPushButton(QStringLiteral("Connect"), card);
                    connect->setGeometry(20, 20, 100, 30);
                    QObject::connect(connect, &QAbstractButton::clicked,
                                     [this, index] { pressed.push_back(index); });
                    return card;
                },
                &window);
            pager->setGeometry(0, 0, 879, 200);
            elsewhere = showAwayFromTheRow(window);
        }
        TwoCards(const TwoCards&) = delete;
        TwoCards& operator=(const TwoCards&) = delete;
        ~TwoCards() { QCursor::setPos(before); }

        QString shownCard() const { return pager->cards().front()->objectName(); }
        // A press at the Connect's place, through the window as the pointer would.
        void press() {
            QWidget* under = window.childAt(onConnect);
            ASSERT_NE(under, nullptr);
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&window, onConnect));
        }
    };
};

TEST(SpotlightPaging, PagesColumnsAndCardWidthsFollowTheWidth) {
    struct Case {
        double width;
        int count;
        int pages;
        int columns;
        double cardWidth;
        std::vector<std::vector<int>> pageCards;
    };
    const std::vector<Case> cases = {
        {880, 2, 1, 2, 430, {{0, 1}}},      {879, 2, 2, 1, 879, {{0}, {1}}},
        {900, 3, 2, 2, 440, {{0, 1}, {2}}}, {1200, 1, 1, 1, 1200, {{0}}},
        {880, 0, 1, 1, 880, {{}}},          {10, 2, 2, 1, 10, {{0}, {1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " points, " << c.count << " cards");
        EXPECT_EQ(SpotlightPaging::pages(c.width, c.count), c.pages);
        const int columns = SpotlightPaging::columns(c.width, c.count);
        EXPECT_EQ(columns, c.columns);
        EXPECT_DOUBLE_EQ(SpotlightPaging::cardWidth(c.width, columns), c.cardWidth);
        ASSERT_EQ(c.pageCards.size(), static_cast<std::size_t>(c.pages));
        for (int page = 0; page < c.pages; ++page) {
            EXPECT_EQ(SpotlightPaging::indices(page, columns, c.count),
                      c.pageCards[static_cast<std::size_t>(page)])
                << "page " << page;
        }
    }
    // Beyond the cards there is nothing; a page past the last shows the last.
    EXPECT_TRUE(SpotlightPaging::indices(2, 2, 3).empty());
    EXPECT_EQ(SpotlightPaging::visiblePage(3, 2), 1);
    EXPECT_EQ(SpotlightPaging::visiblePage(0, 1), 0);
    EXPECT_DOUBLE_EQ(SpotlightPaging::cardWidth(10, 2), 0);
}

TEST(SpotlightPaging, TheSweepBandCrossesTheRowAndLeavesIt) {
    using Stops = std::vector<SpotlightPaging::SweepStop>;
    struct Case {
        double wipe;
        Stops stops;
    };
    const std::vector<Case> cases = {
        // The band enters at the leading edge, its stops never quite on top of each other.
        {0.0, {{0.0, 0.0}, {0.001, 0.62}, {0.002, 0.0}}},
        {0.5, {{0.0, 0.0}, {0.28, 0.62}, {0.5, 0.0}}},
        {1.0, {{0.45, 0.0}, {0.78, 0.62}, {1.0, 0.0}}},
        // Its front has left: the bright stop is past the edge, and the band stops there.
        {1.2, {{0.65, 0.0}, {0.98, 0.62}, {1.0, 0.0}}},
        {1.3, {{0.75, 0.0}, {1.0, 0.0}}},
    };
    for (const Case& c : cases) {
        const Stops stops = SpotlightPaging::sweepStops(c.wipe);
        ASSERT_EQ(stops.size(), c.stops.size()) << c.wipe;
        for (std::size_t i = 0; i < stops.size(); ++i) {
            EXPECT_NEAR(stops[i].position, c.stops[i].position, 1e-9) << c.wipe << " stop " << i;
            EXPECT_NEAR(stops[i].opacity, c.stops[i].opacity, 1e-9) << c.wipe << " stop " << i;
        }
    }
}

// A pager of plain cards whose builds it records.
struct Row {
    std::vector<std::pair<int, double>> built;
    std::unique_ptr<V1SpotlightPager> pager;

    Row(int count, double width, std::optional<double> interval = 5.0,
        V1SpotlightPager::GlowColor glow = {}) {
        pager = std::make_unique<V1SpotlightPager>(
            count, 200, interval, std::move(glow), [this](int index, double cardWidth) {
                built.emplace_back(index, cardWidth);
                auto* card = new QWidget;
                card->setObjectName(QStringLiteral("card-%1").arg(index));
                // A plain label beside the typed text, as a provider's card has its name.
                new QLabel(QStringLiteral("Cloudflare"), card);
                new TypewriterText(QStringLiteral("Deploy Workers"), QFont(), Qt::white, 0.03,
                                   0.007, card);
                return card;
            });
        pager->resize(static_cast<int>(width), 200);
    }

    std::vector<QString> shown() const {
        std::vector<QString> names;
        for (QWidget* card : pager->cards()) {
            names.push_back(card->objectName());
        }
        return names;
    }
};

TEST_F(SpotlightMotion, TwoCardsShareOnePageFrom880PointsAndPageOneAtATimeBelow) {
    Row wide(2, 880);
    wide.pager->show();
    EXPECT_EQ(wide.pager->pages(), 1);
    EXPECT_EQ(wide.shown(), (std::vector<QString>{"card-0", "card-1"}));
    EXPECT_EQ(wide.built, (std::vector<std::pair<int, double>>{{0, 430.0}, {1, 430.0}}));
    const std::vector<QWidget*> cards = wide.pager->cards();
    EXPECT_EQ(cards[0]->geometry(), QRect(0, 0, 430, 200));
    EXPECT_EQ(cards[1]->geometry(), QRect(450, 0, 430, 200));
    // One page: no indicator and no timed advance.
    EXPECT_FALSE(wide.pager->indicator()->isVisible());
    EXPECT_FALSE(wide.pager->advanceTimer().isActive());

    Row narrow(2, 879);
    narrow.pager->show();
    EXPECT_EQ(narrow.pager->pages(), 2);
    EXPECT_EQ(narrow.shown(), (std::vector<QString>{"card-0"}));
    EXPECT_EQ(narrow.built, (std::vector<std::pair<int, double>>{{0, 879.0}}));
    // The indicator takes 28 points of the row's height.
    EXPECT_EQ(narrow.pager->cards()[0]->geometry(), QRect(0, 0, 879, 172));
    ASSERT_TRUE(narrow.pager->indicator()->isVisible());
    EXPECT_EQ(narrow.pager->indicator()->geometry(), QRect(0, 180, 879, 20));
    EXPECT_EQ(narrow.pager->indicator()->accessibleName(),
              QStringLiteral("Provider spotlight, page 1 of 2"));
    EXPECT_NE(apptest::find(narrow.pager.get(), QAccessible::Grouping,
                            QStringLiteral("Spotlight 1 of 2")),
              nullptr);
}

TEST_F(SpotlightMotion, TheTimerAdvancesEveryFiveSecondsAndWraps) {
    Row row(2, 879);
    row.pager->show();
    QTimer& timer = row.pager->advanceTimer();
    ASSERT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 5000);

    std::vector<int> pages{row.pager->visiblePage()};
    for (int tick = 0; tick < 2; ++tick) {
        fire(timer);
        pages.push_back(row.pager->visiblePage());
    }
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 0}));
    // A timed turn is quiet: no sweep runs and the new page's texts stand whole at once,
    // so a row nobody asked to change costs one drawing, not a second of frames.
    EXPECT_NE(row.pager->sweep().state(), QAbstractAnimation::Running);
    TypewriterText* typed = nullptr;
    for (QLabel* label : row.pager->cards().front()->findChildren<QLabel*>()) {
        typed = typed != nullptr ? typed : dynamic_cast<TypewriterText*>(label);
    }
    ASSERT_NE(typed, nullptr);
    EXPECT_FALSE(typed->isRevealing());
    EXPECT_EQ(typed->displayed(), QStringLiteral("Deploy Workers"));
    // Every page is a new row: the cards of a page come back built afresh.
    EXPECT_EQ(row.built, (std::vector<std::pair<int, double>>{{0, 879.0}, {1, 879.0}, {0, 879.0}}));

    // One lap, back to the first page, and the row rests; shown again, it runs another.
    EXPECT_FALSE(timer.isActive());
    row.pager->hide();
    row.pager->show();
    ASSERT_TRUE(timer.isActive());
    // So does a pointer that looked and left, and a window that comes back to the front;
    // a window in the back rests.
    fire(timer);
    fire(timer);
    ASSERT_FALSE(timer.isActive());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row.pager.get(), &leave);
    EXPECT_TRUE(timer.isActive());
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(row.pager.get(), &deactivate);
    EXPECT_FALSE(timer.isActive());
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(row.pager.get(), &activate);
    ASSERT_TRUE(timer.isActive());

    // Motion reduced while the wait runs: the tick leaves the page and ends the wait.
    desktop::ReduceMotion::pin(true);
    fire(timer);
    EXPECT_EQ(row.pager->visiblePage(), 0);
    EXPECT_FALSE(timer.isActive());
    desktop::ReduceMotion::pin(false);
    row.pager->hide();
    row.pager->show();
    ASSERT_TRUE(timer.isActive());

    // Off screen the wait stops, and it starts over when the row is back.
    row.pager->hide();
    EXPECT_FALSE(timer.isActive());
    row.pager->show();
    EXPECT_TRUE(timer.isActive());
}

TEST_F(SpotlightMotion, NothingSwapsUnderThePointerOrTheKeyboardFocus) {
    Row row(2, 879);
    row.pager->show();
    QTimer& timer = row.pager->advanceTimer();
    ASSERT_TRUE(timer.isActive());

    // The pointer comes to rest on the card: the wait stops, and a tick already due
    // changes nothing.
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QApplication::sendEvent(row.pager.get(), &enter);
    EXPECT_TRUE(row.pager->isHovered());
    EXPECT_FALSE(timer.isActive());
    row.pager->advance();
    EXPECT_EQ(row.shown(), (std::vector<QString>{"card-0"}));

    // It leaves: the wait starts over from the whole interval.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row.pager.get(), &leave);
    EXPECT_FALSE(row.pager->isHovered());
    ASSERT_TRUE(timer.isActive());
    EXPECT_GT(timer.remainingTime(), 4000);

    // Keyboard focus on a card's control holds the page as the pointer does.
    auto* control = new QLineEdit(row.pager->cards().front());
    control->setFocusPolicy(Qt::StrongFocus);
    control->show();
    QApplication::setActiveWindow(row.pager.get());
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    fire(timer);
    EXPECT_EQ(row.shown(), (std::vector<QString>{"card-0"}));
    control->clearFocus();
    fire(timer);
    EXPECT_EQ(row.shown(), (std::vector<QString>{"card-1"}));
}

// A card that counts the times it was drawn.
class DrawnCard : public QWidget {
  public:
    int drawn = 0;

  protected:
    void paintEvent(QPaintEvent*) override {
        ++drawn;
        QPainter(this).fillRect(rect(), Qt::darkBlue);
    }
};

// A pointer that came to rest on the row while something covered it (a panel closed with
// Escape under a still hand) brings no enter event: the row heard it leave and nothing
// since. Where the pointer lies decides: resting on a card it holds the page, each tick
// looking again; off the row, or over what covers it, the row turns; and the page a turn
// shows is drawn before the tick returns, so the next press reaches what is on the screen.
TEST_F(SpotlightMotion, APointerAtRestHoldsThePageThoughTheRowHeardItLeave) {
    std::vector<DrawnCard*> built;
    QWidget window;
    window.resize(879, 260);
    auto* pager = new V1SpotlightPager(
        2, 200, 5.0, {},
        [&](int index, double) {
            auto* card = new DrawnCard;
            card->setObjectName(QStringLiteral("card-%1").arg(index));
            built.push_back(card);
            return card;
        },
        &window);
    pager->setGeometry(0, 0, 879, 200);
    const QPoint before = QCursor::pos();
    QLineEdit* elsewhere = showAwayFromTheRow(window);
    ASSERT_TRUE(elsewhere->hasFocus());
    QTimer& timer = pager->advanceTimer();
    ASSERT_TRUE(timer.isActive());
    // The window has the pointer, which lies on the first card; the row last heard it leave.
    window.setAttribute(Qt::WA_UnderMouse, true);
    QCursor::setPos(pager->mapToGlobal(QPoint(40, 40)));
    ASSERT_EQ(QCursor::pos(), pager->mapToGlobal(QPoint(40, 40)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pager, &leave);
    ASSERT_FALSE(pager->isHovered());
    ASSERT_TRUE(window.underMouse());
    ASSERT_TRUE(timer.isActive());

    EXPECT_TRUE(pager->pointerRests());
    fire(timer);
    fire(timer);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(pager->cards(), (std::vector<QWidget*>{built[0]}));
    EXPECT_TRUE(timer.isActive()) << "the wait goes on, to look again";

    // Something laid over the row is not the row: under it the row may turn.
    auto* cover = new QWidget(&window);
    cover->setGeometry(0, 0, 200, 100);
    cover->show();
    EXPECT_FALSE(pager->pointerRests());
    delete cover;
    ASSERT_TRUE(pager->pointerRests());

    // The pointer gone from the row, the next tick turns, and the new card has been drawn
    // by the time the tick returns, before anything else is handled.
    QCursor::setPos(pager->mapToGlobal(QPoint(300, 240)));
    window.setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_FALSE(pager->pointerRests());
    fire(timer);
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(pager->cards(), (std::vector<QWidget*>{built[1]}));
    EXPECT_GE(built[1]->drawn, 1);

    window.setAttribute(Qt::WA_UnderMouse, false);
    QCursor::setPos(before);
}

// The moment after a timed turn: a press on the row was aimed at the card the eye still
// sees, so it turns the page back and presses nothing; once the moment is over, a press
// reaches the card on the screen. A page the owner chose is never taken back.
TEST_F(SpotlightMotion, APressTheMomentAfterATimedTurnTurnsItBackAndPressesNothing) {
    // The presses come from the owner's hand arriving on the row.
    TwoCards cards;
    V1SpotlightPager* pager = cards.pager;
    QTimer& timer = pager->advanceTimer();
    ASSERT_TRUE(timer.isActive());

    fire(timer);
    ASSERT_EQ(cards.shownCard(), QStringLiteral("card-1"));
    EXPECT_TRUE(pager->isSettling());
    EXPECT_EQ(pager->settleTimer().interval(), V1SpotlightPager::settleMilliseconds);
    cards.press();
    EXPECT_EQ(cards.shownCard(), QStringLiteral("card-0"));
    EXPECT_TRUE(cards.pressed.empty()) << "a card nobody had read was pressed";
    EXPECT_FALSE(pager->isSettling());
    // The page back, the next press is the card's.
    cards.press();
    EXPECT_EQ(cards.pressed, std::vector<int>{0});
    // What the press opened took the keyboard off the row, as a panel does.
    cards.elsewhere->setFocus(Qt::OtherFocusReason);

    // The moment over, a press reaches the card the turn brought.
    fire(timer);
    ASSERT_EQ(cards.shownCard(), QStringLiteral("card-1"));
    fire(pager->settleTimer());
    EXPECT_FALSE(pager->isSettling());
    cards.press();
    EXPECT_EQ(cards.pressed, (std::vector<int>{0, 1}));
    cards.elsewhere->setFocus(Qt::OtherFocusReason);

    // A turn the owner asks for in the moment after a timed one is the one meant.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pager, &leave);
    fire(timer);
    ASSERT_EQ(cards.shownCard(), QStringLiteral("card-0"));
    ASSERT_TRUE(pager->isSettling());
    pager->nextButton()->click();
    ASSERT_EQ(cards.shownCard(), QStringLiteral("card-1"));
    EXPECT_FALSE(pager->isSettling());
    cards.press();
    EXPECT_EQ(cards.pressed, (std::vector<int>{0, 1, 1}));
}

// The owner read the card and moves the pointer to its Connect: the row does not turn while
// the pointer moves anywhere over the window, and a turn made while the hand rested, followed
// by the hand setting off, is taken for one the hand set off before: the press turns the row
// back and presses nothing, for as long as the pointer has not rested since the turn.
TEST_F(SpotlightMotion, APointerOnItsWayHoldsThePageAndPressesNothingATurnBrought) {
    TwoCards cards;
    V1SpotlightPager* pager = cards.pager;
    QTimer& timer = pager->advanceTimer();
    ASSERT_TRUE(timer.isActive());
    // A move of the pointer over the window below the row, as the display reports it.
    const auto move = [&](QPoint to) {
        QTest::mouseMove(cards.window.windowHandle(), to);
        QCoreApplication::processEvents();
    };

    // On its way: every tick that comes while the pointer moves leaves the page.
    move(QPoint(400, 240));
    EXPECT_TRUE(pager->handAtWork());
    ASSERT_FALSE(pager->pointerRests());
    fire(timer);
    EXPECT_EQ(cards.shownCard(), QStringLiteral("card-0"));
    move(QPoint(300, 230));
    fire(timer);
    EXPECT_EQ(cards.shownCard(), QStringLiteral("card-0"));
    EXPECT_TRUE(timer.isActive()) << "the wait goes on, to look again";

    // At rest, the row turns; the hand then sets off for the card it had read. However long
    // the moment has lasted, each move draws it out, and the press turns the row back.
    fire(pager->stillTimer());
    EXPECT_FALSE(pager->handAtWork());
    fire(timer);
    ASSERT_EQ(cards.shownCard(), QStringLiteral("card-1"));
    ASSERT_TRUE(pager->isSettling());
    pager->settleTimer().stop();
    move(QPoint(200, 220));
    EXPECT_TRUE(pager->settleTimer().isActive());
    move(QPoint(cards.onConnect.x(), 215));
    cards.press();
    EXPECT_EQ(cards.shownCard(), QStringLiteral("card-0"));
    EXPECT_TRUE(cards.pressed.empty()) << "the card the turn brought was pressed";
    cards.press();
    EXPECT_EQ(cards.pressed, std::vector<int>{0});
    cards.elsewhere->setFocus(Qt::OtherFocusReason);

    // A hand that rested since the turn has seen the new card: its press reaches it.
    fire(pager->stillTimer());
    fire(timer);
    ASSERT_EQ(cards.shownCard(), QStringLiteral("card-1"));
    fire(pager->settleTimer());
    move(QPoint(cards.onConnect.x(), 215));
    cards.press();
    EXPECT_EQ(cards.pressed, (std::vector<int>{0, 1}));
}

TEST_F(SpotlightMotion, TheButtonsChooseThePageWithoutRestartingTheWait) {
    const std::vector<QColor> glows{rgb(0x8A62E8), rgb(0x3FB981)};
    Row row(2, 600, 5.0, [&](int page) { return glows[static_cast<std::size_t>(page)]; });
    row.pager->show();
    SpotlightChevronButton* previous = row.pager->previousButton();
    SpotlightChevronButton* next = row.pager->nextButton();
    EXPECT_EQ(previous->accessibleName(), QStringLiteral("Previous spotlight"));
    EXPECT_EQ(next->accessibleName(), QStringLiteral("Next spotlight"));
    // On the first page only the next button acts; muted is the one that cannot.
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_EQ(previous->colour(), V1::textMuted);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(next->colour(), V1::accentText);
    // The first showing sweeps nothing.
    EXPECT_EQ(row.pager->wipe(), SpotlightPaging::sweepRest);

    QTimer& timer = row.pager->advanceTimer();
    const int remaining = timer.remainingTime();
    apptest::click(next);
    EXPECT_EQ(row.pager->page(), 1);
    EXPECT_EQ(row.shown(), (std::vector<QString>{"card-1"}));
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_EQ(row.pager->indicator()->accessibleName(),
              QStringLiteral("Provider spotlight, page 2 of 2"));
    // A chosen page replaces the old one at once; the wait runs on from where it was.
    EXPECT_LE(timer.remainingTime(), remaining);
    // The page change sweeps the row in the new page's glow.
    EXPECT_EQ(row.pager->sweep().state(), QAbstractAnimation::Running);
    EXPECT_EQ(row.pager->sweepColour(), glows[1]);
    row.pager->sweep().setCurrentTime(V1SpotlightPager::sweepMilliseconds / 2);
    EXPECT_GT(row.pager->wipe(), 0.0);
    EXPECT_LT(row.pager->wipe(), SpotlightPaging::sweepRest);
    row.pager->sweep().setCurrentTime(V1SpotlightPager::sweepMilliseconds);
    EXPECT_DOUBLE_EQ(row.pager->wipe(), SpotlightPaging::sweepRest);

    // The next tick counts on from the page chosen, wrapping to the first.
    fire(timer);
    EXPECT_EQ(row.pager->page(), 0);
    apptest::click(previous);
    EXPECT_EQ(row.pager->page(), 0);
}

TEST_F(SpotlightMotion, WideningToOnePageTakesThePageBackAndHidesTheIndicator) {
    Row row(2, 700);
    row.pager->show();
    apptest::click(row.pager->nextButton());
    ASSERT_EQ(row.pager->page(), 1);
    row.pager->resize(1000, 200);
    EXPECT_EQ(row.pager->page(), 0);
    EXPECT_EQ(row.shown(), (std::vector<QString>{"card-0", "card-1"}));
    EXPECT_FALSE(row.pager->indicator()->isVisible());
    EXPECT_FALSE(row.pager->advanceTimer().isActive());
    // Without a glow the sweep is white.
    EXPECT_EQ(row.pager->sweepColour(), white());
}

TEST_F(SpotlightMotion, OneCardOrNoneNeverPagesAndNoIntervalNeverAdvances) {
    Row one(1, 1200);
    one.pager->show();
    EXPECT_EQ(one.built, (std::vector<std::pair<int, double>>{{0, 1200.0}}));
    EXPECT_FALSE(one.pager->indicator()->isVisible());
    EXPECT_FALSE(one.pager->advanceTimer().isActive());

    Row none(0, 900);
    none.pager->show();
    EXPECT_TRUE(none.shown().empty());
    EXPECT_FALSE(none.pager->indicator()->isVisible());

    Row still(2, 600, std::nullopt);
    still.pager->show();
    EXPECT_TRUE(still.pager->indicator()->isVisible());
    EXPECT_FALSE(still.pager->advanceTimer().isActive());
}

TEST_F(SpotlightMotion, ReducedMotionStopsTheAdvanceAndTheSweepButNotTheButtons) {
    desktop::ReduceMotion::pin(true);
    Row row(2, 600);
    row.pager->show();
    EXPECT_FALSE(row.pager->advanceTimer().isActive());
    apptest::click(row.pager->nextButton());
    EXPECT_EQ(row.pager->page(), 1);
    EXPECT_NE(row.pager->sweep().state(), QAbstractAnimation::Running);
    EXPECT_EQ(row.pager->wipe(), SpotlightPaging::sweepRest);
}

TEST_F(SpotlightMotion, TheSweepAddsItsLightToTheCardsBelow) {
    Row row(2, 600, 5.0, [](int) { return rgb(0x8A62E8); });
    row.pager->show();
    apptest::click(row.pager->nextButton());
    // Mid-sweep the band's bright stop lies 0.22 of the row behind its front.
    row.pager->sweep().setCurrentTime(V1SpotlightPager::sweepMilliseconds / 2);
    const double bright = row.pager->wipe() - 0.22;
    ASSERT_GT(bright, 0.05);
    ASSERT_LT(bright, 0.95);
    QImage shot(row.pager->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(QColor(20, 20, 20));
    row.pager->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor under = shot.pixelColor(2, 100);
    const QColor lit = shot.pixelColor(static_cast<int>(bright * 600), 100);
    // Plus-lighter: every channel is the background's with the glow added, never darker.
    EXPECT_GT(lit.red(), under.red() + 40);
    EXPECT_GT(lit.blue(), under.blue() + 60);
    EXPECT_GE(lit.green(), under.green());
}

// TypewriterText

struct Typed {
    std::unique_ptr<TypewriterText> text;
    explicit Typed(const QString& words)
        : text(std::make_unique<TypewriterText>(words, QFont(), white(), 0.03, 0.007)) {}

    // Runs the reveal to its end by hand, noting what shows after each step.
    std::vector<QString> run() {
        std::vector<QString> steps;
        while (text->isRevealing()) {
            text->step();
            steps.push_back(text->displayed());
        }
        return steps;
    }
};

TEST_F(SpotlightMotion, TypewriterTypesOneCharacterAtATimeAndReadsWhole) {
    Typed typed(QStringLiteral("Ok é👍🏽"));
    typed.text->show();
    EXPECT_EQ(typed.text->displayed(), QString());
    EXPECT_EQ(typed.text->revealTimer().interval(), 30);
    // Accents and emoji with their modifiers appear whole.
    EXPECT_EQ(typed.run(),
              (std::vector<QString>{"O", "Ok", "Ok ", "Ok é", QStringLiteral("Ok é👍🏽")}));
    EXPECT_EQ(
        apptest::find(typed.text.get(), QAccessible::StaticText, QStringLiteral("Ok é👍🏽")),
        typed.text.get());

    // A new text first erases, 7 ms a character, then types itself in.
    typed.text->changeText(QStringLiteral("Hi"));
    EXPECT_EQ(typed.text->revealTimer().interval(), 7);
    const std::vector<QString> steps = typed.run();
    EXPECT_EQ(steps, (std::vector<QString>{"Ok é", "Ok ", "Ok", "O", "", "H", "Hi"}));

    // The same text again changes nothing.
    typed.text->changeText(QStringLiteral("Hi"));
    EXPECT_FALSE(typed.text->isRevealing());
    EXPECT_EQ(typed.text->displayed(), QStringLiteral("Hi"));
}

TEST_F(SpotlightMotion, TypewriterOfNothingWaitsOnceAndHiddenItStops) {
    Typed empty{QString()};
    empty.text->show();
    EXPECT_TRUE(empty.text->isRevealing());
    EXPECT_EQ(empty.run(), (std::vector<QString>{QString()}));

    Typed typed(QStringLiteral("Deploy"));
    typed.text->show();
    typed.text->step();
    typed.text->hide();
    EXPECT_FALSE(typed.text->isRevealing());
    EXPECT_EQ(typed.text->displayed(), QStringLiteral("D"));
}

// While it types over a card, the text draws over a picture of the card kept when it began,
// so a typed character repaints the label alone; once typed it is a label like any other.
TEST_F(SpotlightMotion, TypewriterTypesOverAKeptPictureOfItsCard) {
    struct Card : QWidget {
        int paints = 0;
        void paintEvent(QPaintEvent*) override {
            ++paints;
            QPainter(this).fillRect(rect(), QColor(0x40266F));
        }
    } card;
    card.resize(300, 80);
    auto* text = new TypewriterText(QStringLiteral("Deploy"), QFont(), Qt::white, 0.03, 0.007, &card);
    text->setGeometry(10, 10, 200, 30);
    text->setBackdrop(&card);
    card.show();
    ASSERT_TRUE(text->isRevealing());
    // Kept at the first character, once the card has been laid out.
    EXPECT_FALSE(text->drawsOverKeptBackdrop());
    text->step();
    EXPECT_TRUE(text->drawsOverKeptBackdrop());
    EXPECT_TRUE(text->testAttribute(Qt::WA_OpaquePaintEvent));
    QImage shown(text->size(), QImage::Format_ARGB32);
    shown.fill(Qt::transparent);
    text->render(&shown);
    // The kept picture is the card's colour where no letter is drawn.
    EXPECT_EQ(shown.pixelColor(text->width() - 2, text->height() - 2), QColor(0x40266F));

    card.paints = 0;
    text->step();
    text->repaint();
    EXPECT_EQ(card.paints, 0) << "a typed character drew the card again";
    while (text->isRevealing()) {
        text->step();
    }
    EXPECT_FALSE(text->drawsOverKeptBackdrop());
    EXPECT_FALSE(text->testAttribute(Qt::WA_OpaquePaintEvent));

    // A backdrop that is not opaque under the label is no picture to stand for it.
    QWidget holder;
    holder.resize(300, 80);
    auto* clear = new QWidget(&holder);
    clear->resize(300, 80);
    auto* over = new TypewriterText(QStringLiteral("Deploy"), QFont(), Qt::white, 0.03, 0.007, clear);
    over->setGeometry(10, 10, 200, 30);
    over->setBackdrop(clear);
    holder.show();
    ASSERT_TRUE(over->isRevealing());
    over->step();
    EXPECT_FALSE(over->drawsOverKeptBackdrop());
}

TEST_F(SpotlightMotion, TypewriterShowsItsWholeTextAtOnceWhenMotionIsReduced) {
    desktop::ReduceMotion::pin(true);
    Typed typed(QStringLiteral("Cloudflare"));
    typed.text->show();
    EXPECT_FALSE(typed.text->isRevealing());
    EXPECT_EQ(typed.text->displayed(), QStringLiteral("Cloudflare"));
}

}  // namespace spotlight_pager_tests
}  // namespace quorvane::kit
