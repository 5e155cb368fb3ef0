/*
 * Exercises the landing page widgets (help button, banners, metric tiles, quick actions, column
 * header, empty states, rail) through what a user or a screen reader gets from them. Widgets are
 * built directly, often shown and their layout activated by hand, then checked by geometry, by
 * simulated clicks and by the answers of their accessibility interfaces. Inner labels are found by
 * object names such as "message", "detail" and "heading", so renaming one breaks the lookups here.
 * The gallery test also writes two PNG images, and the last test follows one banner slot through a
 * sequence where each step depends on the state the step before left.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <optional>
#include <string>

#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/WorkspaceViews.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::kit {
namespace {

QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

// The hint is the Description text of the same interface, with the same marker when there is no
// interface.
QString accessibleHint(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Description) : QStringLiteral("<none>");
}

class LandingChrome : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs before each test body because a QWidget cannot be constructed until an application
        // object exists.
        approvaltest::offscreenApplication();
        // Number formatting follows the default locale, and the metric test expects 1234 to read
        // "1,234". The default is process-wide and has to be set before the tiles are built.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }
};

// Each status widget must give one complete sentence as its name, joined from a spoken prefix and
// the page's text: "Done" or "Error", then a full stop, a space and the message.
TEST_F(LandingChrome, StatusWidgetsAreReadByTheirCombinedNames) {
    ContextHelp help(QStringLiteral("Folders"), QStringLiteral("Folders group items."));
    EXPECT_EQ(accessibleName(&help), QStringLiteral("About Folders"));
    EXPECT_EQ(accessibleHint(&help), QStringLiteral("Shows more information"));
    EXPECT_EQ(apptest::shownToolTip(&help), QStringLiteral("Folders group items."));
    // Nothing has shown or laid out the button yet, so the 24 by 24 size has to be set by its
    // construction.
    EXPECT_EQ(help.size(), QSize(24, 24));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&help)->role(), QAccessible::Button);

    int dismissed = 0;
    SuccessBanner banner(QStringLiteral("Saved the item."), [&] { ++dismissed; });
    EXPECT_EQ(accessibleName(&banner), QStringLiteral("Done. Saved the item."));
    EXPECT_EQ(accessibleName(banner.dismissButton()), QStringLiteral("Dismiss confirmation"));
    EXPECT_EQ(banner.dismissButton()->text(), QStringLiteral("Dismiss"));
    QTest::mouseClick(banner.dismissButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
    // With an empty message the prefix and its separator stay, hence the trailing space in "Done.
    // ". The null callback shows that a banner can be built without a dismiss action.
    SuccessBanner empty(QString(), nullptr);
    EXPECT_EQ(accessibleName(&empty), QStringLiteral("Done. "));

    InlineError error(QStringLiteral("The vault is locked."));
    EXPECT_EQ(accessibleName(&error), QStringLiteral("Error. The vault is locked."));
    LoadingState loading(QStringLiteral("Loading projects"));
    EXPECT_EQ(accessibleName(&loading), QStringLiteral("Loading projects"));
}

TEST_F(LandingChrome, PageTextsAreNeverReadAsMarkup) {
    // Carries a tag, a bare ampersand and a link. QLabel's default format guesses rich text from
    // such a string, so the labels must ask for plain text explicitly and hold the characters
    // unchanged.
    const QString markup = QStringLiteral("<b>bold</b> & <a href='x'>link</a>");
    InlineError error(markup);
    SuccessBanner banner(markup, nullptr);
    // The casts give the braced list one common element type; without them the loop could not
    // deduce it from two different widget classes.
    for (QWidget* widget : {static_cast<QWidget*>(&error), static_cast<QWidget*>(&banner)}) {
        auto* label = widget->findChild<QLabel*>(QStringLiteral("message"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), markup);
    }
}

TEST_F(LandingChrome, HelpPopoverIs320WideAndTogglesWithTheButton) {
    QWidget window;
    // The text is 37 characters repeated 12 times, 444 in all, far more than one line of a
    // 320-wide popover holds. The window is the parent and deletes the button.
    auto* help = new ContextHelp(QStringLiteral("Scopes"),
                                 QString(QStringLiteral("A scope limits what an agent may do. ")).repeated(12),
                                 &window);
    window.resize(400, 300);
    window.show();
    EXPECT_FALSE(help->isPresented());
    help->click();
    ASSERT_TRUE(help->isPresented());
    QWidget* popover = help->popover();
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(popover->width(), 320);
    auto* message = popover->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_NE(message, nullptr);
    // The long message is whole: the popover grew to hold it.
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    EXPECT_GT(popover->height(), 100);
    // click() triggers the button directly, without a mouse event, so the open popup cannot
    // swallow the second press and the toggle itself is what gets tested.
    help->click();
    EXPECT_FALSE(help->isPresented());

    // Three characters must still give the full 320 width: the text decides only the height. Being
    // declared after its parent window, this stack object is destroyed first and detaches itself,
    // so it is not deleted twice.
    ContextHelp brief(QStringLiteral("Short"), QStringLiteral("Hi."), &window);
    brief.click();
    ASSERT_TRUE(brief.isPresented());
    EXPECT_EQ(brief.popover()->width(), 320);
    // Closes the popover itself instead of pressing the button, as a click elsewhere would close a
    // popup. The button's presented state has to follow; the wait gives that change time to
    // arrive, and the check after it decides the result.
    brief.popover()->close();
    approvaltest::serveUntil([&] { return !brief.isPresented(); });
    EXPECT_FALSE(brief.isPresented());
}

// A tile's name is label, colon, value, full stop, detail. Four metrics over three columns force a
// second row, and the values cover grouping (1234), zero and a negative number.
TEST_F(LandingChrome, MetricTilesReadLabelValueAndDetail) {
    MetricRow row({{QStringLiteral("Items"), 1234, QStringLiteral("Across two vaults")},
                   {QStringLiteral("Projects"), 0, QStringLiteral("None yet")},
                   {QStringLiteral("Drift"), -3, QStringLiteral("Since last week")},
                   {QStringLiteral("Grants"), 7, QStringLiteral("Active")}},
                  3);
    EXPECT_EQ(accessibleName(&row), QStringLiteral("Metrics"));
    ASSERT_EQ(row.tiles().size(), 4u);
    EXPECT_EQ(accessibleName(row.tiles()[0]), QStringLiteral("Items: 1,234. Across two vaults"));
    EXPECT_EQ(accessibleName(row.tiles()[1]), QStringLiteral("Projects: 0. None yet"));
    EXPECT_EQ(accessibleName(row.tiles()[2]), QStringLiteral("Drift: -3. Since last week"));
    // Only the displayed label is upper-cased; the spoken name checked above keeps "Items" as it
    // was given.
    EXPECT_EQ(row.tiles()[0]->findChild<QLabel*>(QStringLiteral("label"))->text(),
              QStringLiteral("ITEMS"));

    // heightForWidth() is -1 for a widget without height-for-width, in which case a fixed 300 is
    // used instead.
    row.resize(600, row.heightForWidth(600) > 0 ? row.heightForWidth(600) : 300);
    row.show();
    // Computes the geometry now instead of waiting for a layout request from the event loop;
    // without it the rectangles read below could be stale.
    row.layout()->activate();
    // Three to a row; the fourth starts the next row at the leading edge, as wide as the others.
    const QRect first = row.tiles()[0]->geometry();
    const QRect fourth = row.tiles()[3]->geometry();
    EXPECT_EQ(fourth.left(), first.left());
    EXPECT_EQ(fourth.width(), first.width());
    EXPECT_GT(fourth.top(), first.bottom());
    // QRect::right() is the last pixel inside, left + width - 1, so the 1 steps past the tile and
    // 12 is the gap. A tile at 0 that is 192 wide has right() 191, and its neighbour starts at 191
    // + 1 + 12 = 204.
    EXPECT_EQ(row.tiles()[1]->geometry().left(), first.right() + 1 + 12);
    for (QWidget* tile : row.tiles()) {
        EXPECT_GE(tile->height(), 84);
    }

    // Zero and negative column counts must behave like 1: both tiles share a left edge, which
    // means they are stacked. The count is printed on failure to tell the three runs apart.
    for (int columns : {0, 1, -3}) {
        MetricRow single({{QStringLiteral("A"), 1, QString()}, {QStringLiteral("B"), 2, QString()}},
                         columns);
        single.resize(400, 300);
        single.show();
        single.layout()->activate();
        EXPECT_EQ(single.tiles()[0]->geometry().left(), single.tiles()[1]->geometry().left())
            << columns;
    }

    // Without metrics the row collapses to no height and drops its "Metrics" name, so a screen
    // reader has no empty group to announce.
    MetricRow none({}, 3);
    EXPECT_EQ(none.maximumHeight(), 0);
    EXPECT_TRUE(accessibleName(&none).isEmpty());
}

TEST_F(LandingChrome, QuickActionsRunWhenEnabledAndSayWhyNot) {
    int ran = 0;
    // The three actions cover the cases that matter: enabled, disabled with a reason, and disabled
    // without one. All of them raise the same counter, so a disabled card that still ran would
    // show up in the total.
    QuickActionGrid grid(2, {{QStringLiteral("add"), QStringLiteral("Add an item"),
                              QStringLiteral("Store a new credential."), QStringLiteral("plus"),
                              QColor(0x9B7BFF), true, std::nullopt, [&] { ++ran; }},
                             {QStringLiteral("import"), QStringLiteral("Import"),
                              QStringLiteral("Bring items in from a file."),
                              QStringLiteral("square.and.arrow.down"), QColor(0x50D7E8), false,
                              QStringLiteral("Unlock the vault first."), [&] { ++ran; }},
                             {QStringLiteral("share"), QStringLiteral("Share"),
                              QStringLiteral("Give an agent access."), QStringLiteral("link"),
                              QColor(0x5C8DFF), false, std::nullopt, [&] { ++ran; }}});
    EXPECT_EQ(accessibleName(&grid), QStringLiteral("Quick actions"));
    ASSERT_EQ(grid.cards().size(), 3u);
    QAbstractButton* add = grid.cards()[0];
    QAbstractButton* import = grid.cards()[1];
    QAbstractButton* share = grid.cards()[2];
    EXPECT_EQ(accessibleName(add), QStringLiteral("Add an item"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(add)->role(), QAccessible::Button);
    EXPECT_EQ(accessibleHint(add), QStringLiteral("Store a new credential."));
    // A given reason replaces the action's detail both in the hint and in the visible text, so
    // sighted and screen reader users learn the same thing.
    EXPECT_EQ(accessibleHint(import), QStringLiteral("Unlock the vault first."));
    EXPECT_EQ(import->findChild<QLabel*>(QStringLiteral("detail"))->text(),
              QStringLiteral("Unlock the vault first."));
    // Without a reason the two differ: the hint falls back to "Unavailable" while the visible
    // detail keeps the action's own description.
    EXPECT_EQ(accessibleHint(share), QStringLiteral("Unavailable"));
    EXPECT_EQ(share->findChild<QLabel*>(QStringLiteral("detail"))->text(),
              QStringLiteral("Give an agent access."));

    grid.resize(500, 400);
    grid.show();
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(import, Qt::LeftButton);
    QTest::mouseClick(share, Qt::LeftButton);
    // Three clicks, one run: only the enabled card reached its callback.
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(import->isEnabled());
    EXPECT_GE(add->height(), 132);
}

// A column without a width is the flexible one; the others keep exactly the width they are given.
TEST_F(LandingChrome, ListHeaderGivesFixedColumnsTheirWidthAndTheRestToTheFlexibleOne) {
    ListColumnHeader header({{QStringLiteral("Name"), std::nullopt},
                             {QStringLiteral("Kind"), 120},
                             {QStringLiteral("Updated"), 140}});
    header.resize(700, header.sizeHint().height());
    header.show();
    header.layout()->activate();
    ASSERT_EQ(header.cells().size(), 3u);
    EXPECT_EQ(header.cells()[0]->text(), QStringLiteral("NAME"));
    EXPECT_EQ(header.cells()[2]->text(), QStringLiteral("UPDATED"));
    EXPECT_EQ(header.cells()[1]->width(), 120);
    EXPECT_EQ(header.cells()[2]->width(), 140);
    // The flexible column takes what remains: 700 - 48 of spacing and padding - 260 of fixed
    // columns = 392.
    EXPECT_EQ(header.cells()[0]->width(), 700 - 24 - 24 - 120 - 140);
    // At 200 the fixed columns alone, 120 + 140 = 260, exceed the header, so the remainder would
    // be negative. The flexible column must then hold its minimum of 110 instead of vanishing.
    header.resize(200, header.height());
    header.layout()->activate();
    EXPECT_GE(header.cells()[0]->width(), 110);
}

TEST_F(LandingChrome, EmptyStatesAndRail) {
    int primary = 0;
    // The second action has no callback and still has to produce a button, since the presence of
    // the action decides that, not its callback.
    EmptyStateCard card(QStringLiteral("No items"), QStringLiteral("folder"),
                        QStringLiteral("Add a credential to start."),
                        EmptyStateAction{QStringLiteral("Add item"), [&] { ++primary; }},
                        EmptyStateAction{QStringLiteral("Import"), nullptr});
    EXPECT_EQ(accessibleName(&card), QStringLiteral("No items. Add a credential to start."));
    card.resize(900, 400);
    card.show();
    card.layout()->activate();
    ASSERT_NE(card.primaryButton(), nullptr);
    ASSERT_NE(card.secondaryButton(), nullptr);
    EXPECT_EQ(card.secondaryButton()->geometry().left() - card.primaryButton()->geometry().right() - 1, 8);
    QTest::mouseClick(card.primaryButton(), Qt::LeftButton);
    EXPECT_EQ(primary, 1);
    EXPECT_LE(card.findChild<QLabel*>(QStringLiteral("message"))->width(), 460);

    // With both actions left out the card must contain no button of any kind, not merely hidden
    // ones.
    EmptyStateCard bare(QStringLiteral("Nothing"), QStringLiteral("folder"), QStringLiteral("Yet."));
    EXPECT_EQ(bare.findChildren<QAbstractButton*>().size(), 0);
    EmptyStateCard second(QStringLiteral("Nothing"), QStringLiteral("folder"), QStringLiteral("Yet."),
                          std::nullopt, EmptyStateAction{QStringLiteral("Import"), nullptr});
    EXPECT_EQ(second.primaryButton(), nullptr);
    ASSERT_NE(second.secondaryButton(), nullptr);
    second.resize(700, 300);
    second.show();
    second.layout()->activate();
    // A lone secondary button sits on the card's centre line, 700 / 2 = 350. The tolerance of 1
    // absorbs the integer rounding in QRect::center().
    EXPECT_NEAR(second.secondaryButton()->geometry().center().x(), 350, 1);

    // However wide the card, a long message wraps within 460 points, centred.
    EmptyStateCard roomy(QStringLiteral("Nothing"), QStringLiteral("folder"),
                        QString(QStringLiteral("A message that goes on for a while. ")).repeated(10));
    roomy.resize(1400, 400);
    roomy.show();
    roomy.layout()->activate();
    QLabel* message = roomy.findChild<QLabel*>(QStringLiteral("message"));
    EXPECT_EQ(message->width(), 460);
    EXPECT_NEAR(message->geometry().center().x(), 700, 1);
    EXPECT_GE(message->height(), message->heightForWidth(460));

    EmptyState state(QStringLiteral("No receipts"), QStringLiteral("doc.text.fill"),
                     QStringLiteral("Agents have not used this grant."));
    EXPECT_EQ(accessibleName(&state), QStringLiteral("No receipts. Agents have not used this grant."));

    // The content demands 400, more than twice the rail's width, to show that it cannot push the
    // rail wider.
    auto* wide = new QLabel(QStringLiteral("a row that asks for a great deal of width, far more"));
    wide->setMinimumWidth(400);
    SurfaceRail rail(QStringLiteral("Projects"), QStringLiteral("Three projects."), wide);
    rail.resize(600, 500);
    rail.show();
    // resize() asked for 600 by 500: the width is fixed and ignores the request, while the height
    // follows it.
    EXPECT_EQ(rail.width(), 184);
    EXPECT_EQ(rail.height(), 500);
    EXPECT_EQ(accessibleName(&rail), QStringLiteral("Projects"));
    EXPECT_EQ(rail.findChild<QLabel*>(QStringLiteral("heading"))->text(), QStringLiteral("PROJECTS"));
}

TEST_F(LandingChrome, ScreenReadersSkipDecorationAndReadCombinedElementsAsOne) {
    const auto face = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); };
    // Lists the names of the direct children in reading order, leaving out those flagged
    // invisible. Decoration may therefore be flagged or not exposed at all, and both pass.
    const auto visibleChildren = [&](QWidget* widget) {
        QStringList names;
        QAccessibleInterface* parent = face(widget);
        for (int index = 0; index < parent->childCount(); ++index) {
            QAccessibleInterface* child = parent->child(index);
            if (!child->state().invisible) {
                names << child->text(QAccessible::Name);
            }
        }
        return names;
    };

    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* rows = new QLabel(QStringLiteral("Alpha"));
    auto* rail = new SurfaceRail(QStringLiteral("Projects"), std::nullopt, rows);
    auto* metrics = new MetricRow({{QStringLiteral("Items"), 3, QStringLiteral("In two vaults")}}, 2);
    auto* header = new ListColumnHeader({{QStringLiteral("Name"), std::nullopt}});
    auto* empty = new EmptyState(QStringLiteral("No receipts"), QStringLiteral("doc.text.fill"),
                                 QStringLiteral("None yet."));
    auto* error = new InlineError(QStringLiteral("Failed."));
    auto* banner = new SuccessBanner(QStringLiteral("Saved."), nullptr);
    // The explicit element type is needed because the pointers are of different classes. Adding
    // each widget to the page's layout also makes the page its owner.
    for (QWidget* widget : std::initializer_list<QWidget*>{rail, metrics, header, empty, error, banner}) {
        column->addWidget(widget);
    }
    page.resize(600, 900);
    // Has to come before the queries: Qt reports widgets that are not shown as invisible, and the
    // child lists below would come out empty.
    page.show();

    QAccessibleInterface* heading = face(rail->findChild<QLabel*>(QStringLiteral("heading")));
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("PROJECTS"));
    EXPECT_EQ(visibleChildren(rail), (QStringList{QStringLiteral("PROJECTS"), QStringLiteral("Alpha")}));

    EXPECT_EQ(visibleChildren(metrics), QStringList{QStringLiteral("Items: 3. In two vaults")});
    // No children under a tile, so its label, value and detail are not read a second time after
    // the combined name.
    EXPECT_EQ(face(metrics->tiles()[0])->childCount(), 0);
    // The column titles are skipped altogether: the header itself is invisible to screen readers
    // and exposes no cells.
    EXPECT_TRUE(face(header)->state().invisible);
    EXPECT_EQ(face(header)->childCount(), 0);
    EXPECT_EQ(face(empty)->childCount(), 0);
    EXPECT_EQ(face(error)->childCount(), 0);
    // The banner's symbol is decoration; its message and Dismiss button are reachable.
    EXPECT_EQ(visibleChildren(banner),
              (QStringList{QStringLiteral("Saved."), QStringLiteral("Dismiss confirmation")}));
}

TEST_F(LandingChrome, MetricDetailStopsAfterTwoLines) {
    // 240 characters cannot fit on two lines of a tile that gets about half of 500, so the text
    // has to be cut.
    const QString longDetail = QString(QStringLiteral("A detail that runs on and on. ")).repeated(8);
    MetricRow row({{QStringLiteral("Long"), 1, longDetail}, {QStringLiteral("Short"), 2, QStringLiteral("Brief")}}, 2);
    row.resize(500, 300);
    row.show();
    row.layout()->activate();
    // Looked up by name and then cast, so a "detail" widget of another class gives null and stops
    // the test at the assertion.
    auto* detail = dynamic_cast<ClampedText*>(row.tiles()[0]->findChild<QWidget*>(QStringLiteral("detail")));
    ASSERT_NE(detail, nullptr);
    const QStringList lines = detail->shownLines(detail->width());
    ASSERT_EQ(lines.size(), 2);
    // The cut is marked by an ellipsis character at the end of the second line, while the short
    // detail further down comes back unchanged.
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_EQ(detail->height(), 2 * QFontMetrics(detail->font()).lineSpacing());
    auto* brief = dynamic_cast<ClampedText*>(row.tiles()[1]->findChild<QWidget*>(QStringLiteral("detail")));
    EXPECT_EQ(brief->shownLines(brief->width()), QStringList{QStringLiteral("Brief")});
    EXPECT_GE(row.tiles()[1]->height(), 84);
}

// Not a check: lays the widgets out on the window's background and writes a PNG for a
// person to look at.
TEST_F(LandingChrome, RendersAGallery) {
    QWidget page;
    page.setObjectName(QStringLiteral("gallery"));
    // A plain QWidget paints its palette's window colour only with this set, or when it is a
    // top-level window; the gallery needs the dark colour behind its light text.
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, QColor(0x0E1312));
    page.setPalette(palette);
    auto* columns = new QHBoxLayout(&page);
    columns->setContentsMargins(24, 24, 24, 24);
    columns->setSpacing(24);
    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    for (const char* name : {"Alpha", "Beta"}) {
        QLabel* row = plainLabel(QString::fromLatin1(name), QFont(QStringLiteral("Inter")), QColor(0xF4F6F5));
        row->setContentsMargins(8, 4, 8, 4);
        listColumn->addWidget(row);
    }
    columns->addWidget(new SurfaceRail(QStringLiteral("Projects"), QStringLiteral("Two projects in this vault."), list));
    auto* body = new QVBoxLayout;
    body->setSpacing(14);
    // The stretch of 1 gives the body the width left beside the fixed-width rail.
    columns->addLayout(body, 1);
    auto* helpRow = new QHBoxLayout;
    helpRow->addWidget(plainLabel(QStringLiteral("Scopes"), QFont(QStringLiteral("Inter")), QColor(0xF4F6F5)));
    auto* help = new ContextHelp(QStringLiteral("Scopes"), QStringLiteral("A scope limits what an agent may do with this credential, and for how long."));
    helpRow->addWidget(help);
    helpRow->addStretch(1);
    body->addLayout(helpRow);
    body->addWidget(new SuccessBanner(QStringLiteral("Saved “Stripe live key” to the Personal vault."), nullptr));
    body->addWidget(new InlineError(QStringLiteral("The provider refused the token: it has expired. Create a new one and connect again.")));
    body->addWidget(new MetricRow({{QStringLiteral("Items"), 1234, QStringLiteral("Across two vaults")},
                                   {QStringLiteral("Projects"), 3, QStringLiteral("With six environments and a detail long enough to need a second line and then a third line")},
                                   {QStringLiteral("Grants"), 0, QStringLiteral("None active")},
                                   {QStringLiteral("Drift"), -2, QStringLiteral("Since last week")}},
                                  3));
    body->addWidget(new QuickActionGrid(3, {{QStringLiteral("add"), QStringLiteral("Add an item"), QStringLiteral("Store a new credential."), QStringLiteral("plus"), QColor(0x9B7BFF), true, std::nullopt, nullptr},
                                            {QStringLiteral("import"), QStringLiteral("Import"), QStringLiteral("Bring items in from a file."), QStringLiteral("square.and.arrow.down"), QColor(0x50D7E8), false, QStringLiteral("Unlock the vault first."), nullptr},
                                            {QStringLiteral("link"), QStringLiteral("Connect a provider"), QStringLiteral("Verify a credential with its provider."), QStringLiteral("link"), QColor(0x78D75B), true, std::nullopt, nullptr}}));
    body->addWidget(new ListColumnHeader({{QStringLiteral("Name"), std::nullopt}, {QStringLiteral("Kind"), 120}, {QStringLiteral("Updated"), 140}}));
    body->addWidget(new LoadingState(QStringLiteral("Loading receipts")));
    body->addWidget(new EmptyStateCard(QStringLiteral("No items yet"), QStringLiteral("folder"), QStringLiteral("Add a credential or import a file to fill this vault."),
                                       EmptyStateAction{QStringLiteral("Add item"), nullptr}, EmptyStateAction{QStringLiteral("Import"), nullptr}));
    body->addWidget(new EmptyState(QStringLiteral("No receipts"), QStringLiteral("doc.text.fill"), QStringLiteral("Agents have not used this grant yet.")));
    // Takes up spare height at the bottom, so the widgets above are not spread apart.
    body->addStretch(1);
    page.resize(1000, 1240);
    page.show();
    page.layout()->activate();
    const char* directory = std::getenv("TMPDIR");
    const QString path = QString::fromUtf8(directory != nullptr ? directory : "/tmp") +
                         QStringLiteral("/quorvane-landing-gallery.png");
    // save() returns false when the file cannot be written, so the test passes only if the chosen
    // directory exists and is writable.
    EXPECT_TRUE(page.grab().save(path));
    help->click();
    ASSERT_TRUE(help->isPresented());
    // The popover is a window of its own and does not appear in the page's grab, hence a second
    // image. replace() edits in place, so it works on a copy of the constant path.
    EXPECT_TRUE(help->popover()->grab().save(QString(path).replace(QStringLiteral("gallery"), QStringLiteral("help"))));
    help->popover()->close();
}

TEST_F(LandingChrome, AStatusBannerSlotReplacesItsBannerOnlyWhenTheMessageChanges) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    StatusBannerSlot slot;
    int dismissed = 0;
    // Repeats what a page does on each render, with only the message varying. The result is the
    // banner just created, or null when none was; null does not mean that the slot is empty.
    const auto offer = [&](std::optional<std::string> message) {
        return slot.offer(message, [&] { ++dismissed; }, &page, column,
                          QStringLiteral("page-status-banner"));
    };

    SuccessBanner* first = offer("Saved the item.");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(slot.banner(), first);
    EXPECT_EQ(first->objectName(), QStringLiteral("page-status-banner"));
    EXPECT_EQ(column->indexOf(first), 0);
    QTest::mouseClick(first->dismissButton(), Qt::LeftButton);
    // Dismissing only runs the callback. The slot still holds the same banner afterwards, until
    // another message or no message is offered.
    EXPECT_EQ(dismissed, 1);

    // Offered again on every render, the same message leaves the banner alone.
    EXPECT_EQ(offer("Saved the item."), nullptr);
    EXPECT_EQ(slot.banner(), first);

    // A QPointer turns null when its object is destroyed, which the raw pointer cannot show.
    QPointer<QWidget> replaced = first;
    SuccessBanner* second = offer("Moved the item.");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(slot.banner(), second);
    // The old banner disappears from view at once but is deleted later, so reading it here is
    // still valid. After the deferred deletion below, the raw pointer must not be used.
    EXPECT_TRUE(first->isHidden());
    // Deferred deletions wait for an event loop, and none is running here; sending them explicitly
    // lets the next check see the result.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(replaced.isNull());

    // Offering no message empties the slot and also forgets the last text, so the same "Moved the
    // item." creates a banner again right after.
    EXPECT_EQ(offer(std::nullopt), nullptr);
    EXPECT_EQ(slot.banner(), nullptr);

    // A banner that went another way than through the slot is made again for its message.
    SuccessBanner* third = offer("Moved the item.");
    ASSERT_NE(third, nullptr);
    // Destroys the banner behind the slot's back, as a parent widget being deleted would. The slot
    // must notice and report null, and an unchanged message then no longer suppresses a new
    // banner.
    delete third;
    EXPECT_EQ(slot.banner(), nullptr);
    EXPECT_NE(offer("Moved the item."), nullptr);
}

}  // namespace
}  // namespace quorvane::kit
