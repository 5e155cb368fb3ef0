#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <utility>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane {
namespace {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;

// A main window stand-in: a page with a control, and the host over it.
struct Window {
    Window() {
        offscreenApplication();
        root = std::make_unique<QWidget>();
        root->resize(900, 640);
        page = new QLineEdit(root.get());
        page->setObjectName(QStringLiteral("page-field"));
        page->setGeometry(20, 20, 200, 30);
        host = new SheetHost(root.get());
        root->show();
        // Focus lives in the active window only.
        QApplication::setActiveWindow(root.get());
        page->setFocus();
    }
    std::unique_ptr<QWidget> root;
    QLineEdit* page = nullptr;
    SheetHost* host = nullptr;
};

V1ModalShell* newTokenShell(int& closes, QWidget* footer = nullptr,
                            std::optional<int> height = 360) {
    auto* content = new QLabel(QStringLiteral("Body"));
    return new V1ModalShell(
        QStringLiteral("New token"), 520, height, true, [&closes] { ++closes; }, content, footer);
}

TEST(ModalShell, TheCloseButtonIsLabelledWithTheTitleAndCallsOnClose) {
    offscreenApplication();
    int closes = 0;
    std::unique_ptr<V1ModalShell> shell(newTokenShell(closes));
    ASSERT_NE(shell->closeButton(), nullptr);
    EXPECT_EQ(shell->closeButton()->accessibleName(), QStringLiteral("Close New token"));
    EXPECT_EQ(shell->closeButton()->size(), QSize(28, 28));
    shell->show();
    QTest::mouseClick(shell->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    // The shell dismisses nothing itself.
    EXPECT_TRUE(shell->isVisible());
    // A screen reader reads the title as the sheet's heading.
    auto* title = shell->findChild<QLabel*>(QStringLiteral("modal-title"));
    ASSERT_NE(title, nullptr);
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(title);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("New token"));

    // Without the close button, Escape still reaches the owner.
    int quiet = 0;
    V1ModalShell bare(
        QStringLiteral("Quiet"), 400, std::nullopt, false, [&quiet] { ++quiet; },
        new QLabel(QStringLiteral("x")));
    EXPECT_EQ(bare.closeButton(), nullptr);
    EXPECT_EQ(bare.findChild<QAbstractButton*>(QStringLiteral("modal-close")), nullptr);
    bare.show();
    QTest::keyClick(&bare, Qt::Key_Escape);
    EXPECT_EQ(quiet, 1);
}

TEST(ModalShell, EscapeInsideAPresentedShellCallsOnCloseExactlyOnce) {
    Window window;
    int closes = 0;
    int hostEscapes = 0;
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("sheet-field"));
    auto* shell = new V1ModalShell(
        QStringLiteral("New token"), 520, 360, true, [&closes] { ++closes; }, field);
    window.host->present(shell, QSize(520, 360), {[&hostEscapes] { ++hostEscapes; }, {}});
    ASSERT_TRUE(serveUntil([&] { return shell->isVisible(); }));
    // From the field in the body and from the close button alike.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    shell->closeButton()->setFocus();
    QTest::keyClick(shell->closeButton(), Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(hostEscapes, 0);
    EXPECT_TRUE(window.host->isPresenting());
}

// A click on a dimmed button inside a sheet that keeps its own Escape leaves the focus on
// the card, outside the sheet; Escape still reaches the sheet, once, and never the page.
TEST(ModalShell, AfterAClickOnADimmedButtonEscapeStillClosesTheSheet) {
    Window window;
    int closes = 0;
    auto* footer = new QPushButton(QStringLiteral("Continue\u2026"));
    footer->setEnabled(false);
    auto* shell = newTokenShell(closes, footer);
    window.host->present(shell, QSize(520, 360));
    ASSERT_TRUE(serveUntil([&] { return shell->isVisible(); }));
    QTest::mouseClick(footer, Qt::LeftButton);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_FALSE(shell->isAncestorOf(focus)) << "the focus went to the card, as a click does";
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window.page->hasFocus());
}

TEST(ModalShell, AnEmptyFooterIsHiddenAndAGivenFooterSitsAtTheBottom) {
    offscreenApplication();
    int closes = 0;
    std::unique_ptr<V1ModalShell> bare(newTokenShell(closes));
    bare->show();
    EXPECT_FALSE(bare->footerBar()->isVisible());
    EXPECT_EQ(bare->footerBar()->height(), 0);
    // The body then reaches the bottom of the frame.
    EXPECT_EQ(bare->body()->geometry().bottom(), bare->height() - 1);

    auto* save = new QPushButton(QStringLiteral("Save"));
    std::unique_ptr<V1ModalShell> withFooter(newTokenShell(closes, save));
    withFooter->show();
    ASSERT_TRUE(withFooter->footerBar()->isVisible());
    EXPECT_EQ(withFooter->footerBar()->geometry().bottom(), withFooter->height() - 1);
    // The buttons sit at the trailing edge, 24 points in.
    EXPECT_EQ(save->mapTo(withFooter.get(), QPoint(save->width(), 0)).x(),
              withFooter->width() - 24);
    EXPECT_EQ(withFooter->height(), 360);
    EXPECT_EQ(withFooter->width(), 520);
}

TEST(SheetHost, APresentedSheetCoversThePageTakesFocusAndKeepsTabInside) {
    Window window;
    ASSERT_TRUE(window.page->hasFocus());
    auto* sheet = new QWidget;
    auto* column = new QVBoxLayout(sheet);
    auto* first = new QLineEdit(sheet);
    auto* second = new QPushButton(QStringLiteral("OK"), sheet);
    column->addWidget(first);
    column->addWidget(second);
    window.host->present(sheet, QSize(300, 200));
    ASSERT_TRUE(serveUntil([&] { return sheet->isVisible(); }));

    EXPECT_EQ(window.host->overlay()->geometry(), window.root->rect());
    EXPECT_EQ(window.host->card()->geometry(), QRect(300, 220, 300, 200));
    EXPECT_FALSE(window.page->isEnabled());
    EXPECT_TRUE(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(second->hasFocus());
    QTest::keyClick(second, Qt::Key_Tab);
    EXPECT_TRUE(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Backtab);
    EXPECT_TRUE(second->hasFocus());

    // The card follows the window's size.
    window.root->resize(1000, 700);
    ASSERT_TRUE(serveUntil([&] { return window.host->overlay()->width() == 1000; }));
    EXPECT_EQ(window.host->card()->geometry(), QRect(350, 250, 300, 200));

    window.host->dismiss(window.host->currentToken());
    EXPECT_FALSE(window.host->overlay()->isVisible());
    EXPECT_TRUE(window.page->isEnabled());
    // The page's control gets the focus back.
    EXPECT_TRUE(window.page->hasFocus());
}

// The scrim lies over a picture of the page as it was drawn when the sheet came up: the
// page is not drawn again for the sheet's first frame, nor while the sheet is up, until
// whoever changed it asks for the picture to be drawn again.
TEST(SheetHost, TheScrimLiesOverAPictureOfThePageUntilItIsAskedToDrawItAgain) {
    offscreenApplication();
    struct Panel : QWidget {
        int paints = 0;
        QColor colour = QColor(0x203040);
        void paintEvent(QPaintEvent*) override {
            ++paints;
            QPainter(this).fillRect(rect(), colour);
        }
    };
    QWidget root;
    root.resize(600, 400);
    auto* panel = new Panel;
    panel->setParent(&root);
    panel->setGeometry(0, 0, 600, 400);
    SheetHost host(&root);
    root.show();
    ASSERT_TRUE(serveUntil([&] { return panel->paints > 0; }));
    QCoreApplication::processEvents();
    const QColor before = root.grab().toImage().pixelColor(5, 5);

    panel->paints = 0;
    host.present(new QLabel(QStringLiteral("Sheet")), QSize(200, 100));
    ASSERT_TRUE(serveUntil([&] { return host.card()->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.overlay()->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(panel->paints, 0) << "the page was drawn again under the scrim";
    // What the window shows at the corner is the page's colour under the scrim.
    QImage shown = root.screen()->grabWindow(root.winId()).toImage();
    const QColor scrimmed = shown.pixelColor(5, 5);
    EXPECT_LT(scrimmed.lightness(), before.lightness());
    EXPECT_NE(scrimmed, QColor(Qt::black));

    // The page changes under the sheet: nothing shows until the picture is drawn again.
    panel->colour = QColor(0xE0E0E0);
    panel->update();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->paints, 0);
    host.refreshBackdrop();
    ASSERT_TRUE(serveUntil([&] { return panel->paints > 0; }));
    QCoreApplication::processEvents();
    shown = root.screen()->grabWindow(root.winId()).toImage();
    EXPECT_GT(shown.pixelColor(5, 5).lightness(), scrimmed.lightness());

    // Closed, the page draws itself again, with no picture kept.
    host.dismiss(host.currentToken());
    EXPECT_FALSE(host.overlay()->testAttribute(Qt::WA_OpaquePaintEvent));
}

// A sheet taller than a low window is held inside it, the edge margins kept: the shell
// keeps its header and its footer's buttons in view and its body scrolls instead.
TEST(SheetHost, ASheetTallerThanTheWindowKeepsItsHeaderAndButtonsInside) {
    Window window;
    auto* save = new QPushButton(QStringLiteral("Save"));
    auto* body = new QWidget;
    body->setMinimumHeight(900);
    auto* shell = new V1ModalShell(QStringLiteral("New secret"), 520, 800, true, [] {}, body, save);
    window.host->present(shell, QSize(520, 800));
    ASSERT_TRUE(serveUntil([&] { return shell->isVisible(); }));
    const QRect bounds = window.root->rect();
    const QRect card = window.host->card()->geometry();
    EXPECT_EQ(card.height(), bounds.height() - 2 * SheetHost::edgeMargin);
    EXPECT_TRUE(bounds.contains(card));
    ASSERT_TRUE(serveUntil([&] { return shell->height() == card.height(); }));
    const QRect button(save->mapTo(window.root.get(), QPoint()), save->size());
    EXPECT_TRUE(card.contains(button)) << button.y() << " in " << card.y() << "+" << card.height();
    QWidget* title = shell->findChild<QWidget*>(QStringLiteral("modal-header"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(card.contains(QRect(title->mapTo(window.root.get(), QPoint()), title->size())));
    EXPECT_GT(shell->body()->verticalScrollBar()->maximum(), 0);
}

// The focus goes back to what had it when the sheet opened; when that is gone (the page
// drew itself again under the sheet), it stays in the page, on its first control.
TEST(SheetHost, ClosingGivesTheFocusBackToThePageEvenWhenItsControlIsGone) {
    Window window;
    auto* opener = new QPushButton(QStringLiteral("Open"), window.root.get());
    opener->setGeometry(20, 60, 100, 30);
    opener->show();
    opener->setFocus();
    ASSERT_TRUE(opener->hasFocus());
    window.host->present(new QPushButton(QStringLiteral("OK")), QSize(300, 200));
    window.host->dismiss(window.host->currentToken());
    EXPECT_TRUE(opener->hasFocus());

    opener->setFocus();
    window.host->present(new QPushButton(QStringLiteral("OK")), QSize(300, 200));
    delete opener;
    window.host->dismiss(window.host->currentToken());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(window.root->isAncestorOf(QApplication::focusWidget()));
    EXPECT_FALSE(window.host->overlay()->isAncestorOf(QApplication::focusWidget()));
}

TEST(ModalShell, WithoutAHeightTheShellFillsTheOfferedHeightAndKeepsTheFooterAtTheBottom) {
    Window window;
    int closes = 0;
    auto* save = new QPushButton(QStringLiteral("Save"));
    V1ModalShell* shell = newTokenShell(closes, save, std::nullopt);
    const int room = 640 - 2 * SheetHost::edgeMargin;
    window.host->present(shell, QSize(520, room));
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->height(), room);
    EXPECT_EQ(shell->footerBar()->geometry().bottom(), shell->height() - 1);
    EXPECT_FALSE(shell->body()->verticalScrollBar()->isVisible());

    // Offered no height, the host offers the height the shell's content takes, and follows
    // it when the content grows, up to the room the window leaves.
    auto* growing = new QLabel(QStringLiteral("One line"));
    growing->setWordWrap(true);
    auto* fitted = new V1ModalShell(QStringLiteral("Fitted"), 520, std::nullopt, true, [] {},
                                    growing, new QPushButton(QStringLiteral("OK")));
    window.host->present(fitted, QSize(520, 0));
    QCoreApplication::processEvents();
    const int oneLine = fitted->height();
    EXPECT_EQ(oneLine, fitted->heightForWidth(520));
    EXPECT_LT(oneLine, room / 2);
    EXPECT_EQ(fitted->footerBar()->geometry().bottom(), oneLine - 1);
    EXPECT_FALSE(fitted->body()->verticalScrollBar()->isVisible());
    growing->setText(QStringLiteral("Many lines\nof text\nthat\ngrow\nthe\nsheet"));
    ASSERT_TRUE(serveUntil([&] { return fitted->height() > oneLine; }));
    EXPECT_EQ(fitted->height(), fitted->heightForWidth(520));
    growing->setMinimumHeight(2000);
    ASSERT_TRUE(serveUntil([&] { return fitted->height() == room; }));
    EXPECT_TRUE(fitted->body()->verticalScrollBar()->isVisible());
    EXPECT_EQ(fitted->footerBar()->geometry().bottom(), room - 1);

    // A body taller than the room between the bars scrolls; the bars stay.
    auto* tall = new QWidget;
    tall->setMinimumHeight(2000);
    V1ModalShell* scrolling = new V1ModalShell(
        QStringLiteral("Tall"), 520, 300, true, [] {}, tall, new QPushButton(QStringLiteral("OK")));
    window.host->present(scrolling, QSize(520, 300));
    QCoreApplication::processEvents();
    EXPECT_EQ(scrolling->height(), 300);
    EXPECT_TRUE(scrolling->body()->verticalScrollBar()->isVisible());
    EXPECT_EQ(scrolling->footerBar()->geometry().bottom(), 299);
}

TEST(SheetHost, EscapeAndReturnReachThePresenterAndAStaleTokenClosesNothing) {
    Window window;
    int escapes = 0;
    int returns = 0;
    SheetHost::Token first =
        window.host->present(new QLabel(QStringLiteral("first")), QSize(200, 100),
                             {[&] { ++escapes; }, [&] { ++returns; }});
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus, window.host->card());
    QTest::keyClick(focus, Qt::Key_Escape);
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(returns, 1);

    // The second sheet replaces the first; the first's late completion leaves it shown.
    SheetHost::Token second =
        window.host->present(new QLabel(QStringLiteral("second")), QSize(200, 100));
    EXPECT_NE(first, second);
    EXPECT_FALSE(window.host->dismiss(first));
    EXPECT_TRUE(window.host->isPresenting());
    EXPECT_EQ(qobject_cast<QLabel*>(window.host->currentSheet())->text(), QStringLiteral("second"));
    // The second sheet has no Escape action: the key goes nowhere, least of all the page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    EXPECT_TRUE(window.host->dismiss(second));
    EXPECT_FALSE(window.host->dismiss(second));
    EXPECT_FALSE(window.host->isPresenting());
}

// A sheet with the two actions a presenter hands to Escape and Return, counted where the
// test reads them after the sheet is gone, and built around the action that takes it down.
struct Presses {
    int cancels = 0;
    int confirms = 0;
};

class CountingSheet : public QLabel {
  public:
    explicit CountingSheet(Presses& presses, std::function<void()> close = {})
        : QLabel(QStringLiteral("counting")), presses_(presses), close_(std::move(close)) {}
    void cancel() {
        ++presses_.cancels;
        if (close_) {
            close_();
        }
    }
    void confirm() { ++presses_.confirms; }

  private:
    Presses& presses_;
    std::function<void()> close_;
};

TEST(SheetHost, APresentedSheetTakesEscapeAndReturnAsItsOwnActionsAndItsPendingTokenIsSet) {
    Window window;
    Presses presses;
    auto pending = SheetHost::pendingToken();
    auto* sheet = new CountingSheet(presses, window.host->dismissal(pending));
    const SheetHost::Token token = window.host->presentSheet(
        sheet, QSize(200, 100), &CountingSheet::cancel, &CountingSheet::confirm, pending);
    EXPECT_NE(token, 0u);
    EXPECT_EQ(*pending, token);
    EXPECT_EQ(window.host->currentToken(), token);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(presses.confirms, 1);
    EXPECT_EQ(presses.cancels, 0);
    EXPECT_TRUE(window.host->isPresenting());
    // Escape cancels, and the sheet's own dismissal takes exactly this presentation down.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(presses.cancels, 1);
    EXPECT_FALSE(window.host->isPresenting());

    // Without a confirming action Return is left alone: the sheet stays and nothing runs.
    Presses plain;
    window.host->presentSheet(new CountingSheet(plain), QSize(200, 100), &CountingSheet::cancel);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(plain.confirms, 0);
    EXPECT_EQ(plain.cancels, 0);
    EXPECT_TRUE(window.host->isPresenting());
}

TEST(SheetHost, ADismissalClosesOnlyItsOwnPresentationAndRunsWhatFollowsAsAsked) {
    Window window;
    int always = 0;
    int ifDismissed = 0;
    auto firstToken = SheetHost::pendingToken();
    Presses presses;
    window.host->presentSheet(new CountingSheet(presses), QSize(200, 100), &CountingSheet::cancel,
                              nullptr, firstToken);
    const auto lateAlways = window.host->dismissal(firstToken, [&] { ++always; });
    const auto lateIfDismissed = window.host->dismissal(
        firstToken, [&] { ++ifDismissed; }, SheetHost::After::ifDismissed);

    // A newer sheet replaces the first; the first's late dismissals leave it shown.
    auto secondToken = SheetHost::pendingToken();
    window.host->presentSheet(new CountingSheet(presses), QSize(200, 100), &CountingSheet::cancel,
                              nullptr, secondToken);
    lateAlways();
    lateIfDismissed();
    EXPECT_TRUE(window.host->isPresenting());
    EXPECT_EQ(window.host->currentToken(), *secondToken);
    EXPECT_EQ(always, 1);
    EXPECT_EQ(ifDismissed, 0);

    // The newer sheet's own dismissal takes it down and runs what follows either way.
    window.host->dismissal(
        secondToken, [&] { ++ifDismissed; }, SheetHost::After::ifDismissed)();
    EXPECT_FALSE(window.host->isPresenting());
    EXPECT_EQ(ifDismissed, 1);

    // Once the host is gone a dismissal closes nothing and still runs what always follows.
    const auto orphan = window.host->dismissal(secondToken, [&] { ++always; });
    delete window.host;
    window.host = nullptr;
    orphan();
    EXPECT_EQ(always, 2);
}

TEST(SheetHost, TheCardIsAModalDialogForAssistiveTechnologyOnceTheShellIsShown) {
    Window window;
    int closes = 0;
    window.host->present(newTokenShell(closes), QSize(520, 360));
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(window.host->card());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::Dialog);
    // The overlay is showing its sheet when the shell's marker arrives: marked at once.
    EXPECT_TRUE(card->state().modal);
    EXPECT_TRUE(window.host->card()->accessibilityModal());
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The shell's rounded glass over the scrim; the picture goes to QUORVANE_SHEET_PICTURES
// when it names a folder.
TEST(ModalShell, DrawsRoundedGlassOverTheScrim) {
    Window window;
    int closes = 0;
    auto* save = new QPushButton(QStringLiteral("Save"));
    V1ModalShell* shell = newTokenShell(closes, save);
    window.host->present(shell, QSize(520, 360));
    QCoreApplication::processEvents();
    // A body shorter than the room between the bars does not scroll.
    EXPECT_FALSE(shell->body()->verticalScrollBar()->isVisible());
    const QImage picture = window.root->grab().toImage();
    if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
        picture.save(
            QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("modal-shell.png")));
    }
    const QRect card = window.host->card()->geometry();
    // The corner pixel lies outside the 26-point rounding: the dimmed page shows there,
    // lighter than the nearly black glass inside.
    const int corner = picture.pixelColor(card.topLeft()).lightness();
    const int glass = picture.pixelColor(card.center() + QPoint(0, 60)).lightness();
    EXPECT_GT(corner, glass + 20);
    EXPECT_LT(glass, 20);
}

}  // namespace
}  // namespace quorvane
