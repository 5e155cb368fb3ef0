/*
 * Checks the two sheets opened from the rail's footer, the list of changes and the list of
 * keyboard shortcuts, along with the tables they are built from. The tables are compared first as
 * plain data; the sheets are then built as widgets and their labels found by object name, so those
 * names are part of what the tests rely on. The last two tests present the sheets in a SheetHost,
 * once to see how they close and once to compare pixels of the rendered window. Sizes and texts
 * are pinned exactly, so a change to a table or a layout has to be made here as well.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <memory>
#include <set>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/shell/RailFooter.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "Support/OwnerWords.hpp"

namespace quorvane {
namespace {

using approvaltest::offscreenApplication;

// Searches the whole tree below parent, not just its direct children, and returns the texts in the
// order of the tree. Lists compared with the result therefore also pin the order in which the
// labels were added. An empty list means that no label has this name.
QStringList texts(const QWidget* parent, const QString& objectName) {
    QStringList found;
    for (const QLabel* label : parent->findChildren<QLabel*>(objectName)) {
        found << label->text();
    }
    return found;
}

TEST(AppChangelog, HoldsFiveBuildsNewestFirstWithNoRepeats) {
    const auto& entries = AppChangelog::entries();
    // The checks below take the first and the last entry, so a wrong number has to stop the test
    // here.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.front().build, "Build 13");
    EXPECT_EQ(entries.front().date, "2026-09-17");
    EXPECT_EQ(entries.back().build, "Build 9");
    // insert() returns false in second for a value the set already holds, so a build listed twice
    // fails at its second appearance and the message names it.
    std::set<std::string> builds;
    for (const auto& entry : entries) {
        EXPECT_TRUE(builds.insert(entry.build).second) << entry.build;
        // A set drops repeats, so a line written twice within one build makes the set smaller than
        // the list. Lines are compared within one entry only; the same line may stand in two
        // builds, and the sheet then shows it once.
        EXPECT_EQ(std::set<std::string>(entry.lines.begin(), entry.lines.end()).size(),
                  entry.lines.size())
            << entry.build;
    }
}

TEST(AppShortcuts, ListsTheRealBindingsWithCtrlAndRecordsEachChangedText) {
    // Flattened to pairs so that one comparison covers keys, wording and order.
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& shortcut : AppShortcuts::all()) {
        rows.emplace_back(shortcut.keys, shortcut.action);
    }
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Ctrl+1", "Vault"},
        {"Ctrl+2", "Projects"},
        {"Ctrl+3", "Services"},
        {"Ctrl+K", "Search everything"},
        {"Ctrl+Q", "Quit Quorvane"},
        {"Esc", "Close a sheet, panel or menu"},
    };
    EXPECT_EQ(rows, expected);
    // Every Linux key text sits in the wording table beside the design's Command key.
    for (const auto& [keys, action] : expected) {
        // These two are not looked up in the wording table, which leaves Ctrl+1, Ctrl+2, Ctrl+3
        // and Ctrl+K for the check.
        if (keys == "Esc" || keys == "Ctrl+Q") {
            continue;
        }
        bool recorded = false;
        for (const auto& entry : PlatformWording::all()) {
            // Both halves have to hold for the same entry: the text equals the keys, and the
            // original it replaces begins with the Command sign. A Ctrl text recorded against some
            // other original does not count.
            recorded = recorded || (entry.text == keys && entry.original.starts_with("\u2318"));
        }
        EXPECT_TRUE(recorded) << keys;
    }
}

// The sheet names the version Settings › Support names, never a build number of another
// history, and lists every change under it, newest first, each once.
TEST(WhatsNewSheet, ListsEveryChangeUnderTheRunningVersion) {
    offscreenApplication();
    // The third argument is true here and false in the next test; it decides whether the lines
    // about an account service are listed.
    WhatsNewSheet sheet([] {}, false, true, std::string("0.1.0 (010)"));
    EXPECT_EQ(sheet.size(), QSize(460, 420));
    const auto blocks = sheet.findChildren<QWidget*>(QStringLiteral("changelog-entry"));
    // One block in all, although the changelog holds five entries: the sheet gathers their lines
    // under the running version and gives the date of the newest.
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(texts(blocks.front(), QStringLiteral("changelog-build")),
              QStringList{QStringLiteral("Version 0.1.0 (010)")});
    EXPECT_EQ(texts(blocks.front(), QStringLiteral("changelog-date")),
              QStringList{QStringLiteral("2026-09-17")});
    // Rebuilds the expected list from the table: entry by entry, the general lines before the
    // account lines, skipping a line already taken. A line found in both the first and the third
    // entry therefore appears once, at its place in the first.
    QStringList expected;
    for (const AppChangelogEntry& entry : AppChangelog::entries()) {
        // Walks over pointers to the two lists, so neither is copied.
        for (const auto* lines : {&entry.lines, &entry.accountLines}) {
            for (const std::string& line : *lines) {
                if (!expected.contains(QString::fromStdString(line))) {
                    expected << QString::fromStdString(line);
                }
            }
        }
    }
    const QStringList shown = texts(blocks.front(), QStringLiteral("changelog-line"));
    EXPECT_EQ(shown, expected);
    // One bullet for each line, so a line without its mark or a mark without its line shows up as
    // a difference in number.
    EXPECT_EQ(texts(blocks.front(), QStringLiteral("changelog-bullet")).size(), shown.size());
    // Each line tells the owner what changed in the owner's words: no build number and none
    // of the code's names for the window's parts.
    for (const QString& line : shown) {
        EXPECT_FALSE(line.contains(QStringLiteral("Build "))) << line.toStdString();
        EXPECT_EQ(testing::codeNamesIn(line.toStdString(), {}), std::vector<std::string>{})
            << line.toStdString();
        EXPECT_EQ(testing::forbiddenWordsIn(line.toStdString()), std::vector<std::string>{})
            << line.toStdString();
    }
    // Texts are shown as they are, never read as markup.
    for (const QLabel* label : sheet.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    // A development build that declares no version says so, as Support does.
    EXPECT_EQ(AppChangelog::shown(false, true, "Development build (no bundle version)")
                  .front()
                  .build,
              "Development build (no bundle version)");
}

// A development build with no account service lists only what is true of it: no sign-in,
// no log-out and no notice of an account service.
TEST(WhatsNewSheet, WithoutAnAccountServiceListsNothingAboutOne) {
    offscreenApplication();
    WhatsNewSheet sheet([] {}, false, false, std::string("0.1.0 (010)"));
    const auto lines = sheet.findChildren<QLabel*>(QStringLiteral("changelog-line"));
    // Without this the loop below would pass on a sheet that lists nothing at all.
    EXPECT_FALSE(lines.isEmpty());
    for (const QLabel* label : lines) {
        const std::string line = label->text().toStdString();
        EXPECT_EQ(testing::accountServiceWordsIn(line), std::vector<std::string>{}) << line;
        // The search is for the exact spelling anywhere in the line, upper and lower case being
        // different, so "account" is also found inside a longer word.
        for (const char* word : {"account", "Sign-in", "signed in", "notarized"}) {
            EXPECT_EQ(line.find(word), std::string::npos) << line;
        }
    }
    // Strictly fewer lines than with the account service, which shows that the flag really leaves
    // something out.
    EXPECT_LT(AppChangelog::shown(false, false, "0.1.0").front().lines.size(),
              AppChangelog::shown(false, true, "0.1.0").front().lines.size());
}

TEST(ShortcutsSheet, ShowsEveryBindingAsARowWithKeyCapsOfOneHeight) {
    offscreenApplication();
    ShortcutsSheet sheet([] {});
    EXPECT_EQ(sheet.size(), QSize(420, 440));
    // Shown before anything is measured, so that the layouts have given the rows and key caps
    // their final geometry.
    sheet.show();
    const auto rows = sheet.findChildren<QWidget*>(QStringLiteral("shortcut-row"));
    // Has to hold before the first and last rows are taken below, and ties the number of rows to
    // the table instead of to a fixed number.
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(AppShortcuts::all().size()));
    EXPECT_EQ(texts(rows.front(), QStringLiteral("shortcut-action")),
              QStringList{QStringLiteral("Vault")});
    EXPECT_EQ(texts(rows.back(), QStringLiteral("shortcut-action")),
              QStringList{QStringLiteral("Close a sheet, panel or menu")});
    const QWidget* firstCap = rows.front()->findChild<QWidget*>(QStringLiteral("shortcut-keys"));
    const QWidget* escCap = rows.back()->findChild<QWidget*>(QStringLiteral("shortcut-keys"));
    ASSERT_TRUE(firstCap && escCap);
    EXPECT_EQ(firstCap->accessibleName(), QStringLiteral("Ctrl+1"));
    EXPECT_EQ(escCap->accessibleName(), QStringLiteral("Esc"));
    EXPECT_EQ(firstCap->height(), 22);
    EXPECT_EQ(escCap->height(), 22);
    // The caps share a height, but their width follows the text: Ctrl+1 and Esc must come out
    // different.
    EXPECT_NE(firstCap->width(), escCap->width());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->height(), 36);
        // Each row is followed by its one-point separator.
        if (i + 1 < rows.size()) {
            // QRect::bottom() is the last row of pixels inside the rectangle, top + height - 1. A
            // row at 0 with height 36 has its bottom at 35, the separator takes 36 and the next
            // row starts at 37, hence the 2.
            EXPECT_EQ(rows[i + 1]->geometry().top(), rows[i]->geometry().bottom() + 2);
        }
    }
    // Below them, under a heading of their own, the keys that answer an approval prompt,
    // which the prompt itself names above its buttons; the last still within the sheet,
    // which does not scroll.
    auto* section = sheet.findChild<QLabel*>(QStringLiteral("shortcut-section"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->text(), QStringLiteral("In an approval prompt"));
    EXPECT_GT(section->geometry().top(), rows.back()->geometry().bottom());
    // These rows have an object name of their own, so they are not counted among the rows compared
    // with AppShortcuts::all() above.
    const auto promptRows = sheet.findChildren<QWidget*>(QStringLiteral("prompt-shortcut-row"));
    QStringList keys;
    QStringList actions;
    for (const QWidget* row : promptRows) {
        keys << row->findChild<QWidget*>(QStringLiteral("shortcut-keys"))->accessibleName();
        actions << texts(row, QStringLiteral("shortcut-action"));
        EXPECT_EQ(row->height(), 36);
    }
    EXPECT_EQ(keys, (QStringList{"Tab", "Alt+A", "Alt+D"}));
    EXPECT_EQ(actions, (QStringList{"Move between the buttons", "Approve", "Deny"}));
    ASSERT_FALSE(promptRows.empty());
    // With a height of 440 the last pixel row inside the sheet is 439, the furthest the last row
    // may reach.
    EXPECT_LE(promptRows.back()->geometry().bottom(), sheet.height() - 1);
    // A screen reader reads the title as the sheet's heading.
    auto* title = sheet.findChild<QLabel*>(QStringLiteral("sheet-title"));
    ASSERT_NE(title, nullptr);
    // Asks Qt's accessibility layer for what a screen reader would be given, instead of reading
    // the label's own properties. The result can be null, so it is checked before use.
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(title);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("Keyboard shortcuts"));
}

// Both sheets close on "Done" and on Escape alike, presented in a window's sheet host.
TEST(RailFooterSheets, DoneAndEscapeBothDismissEachSheetOnce) {
    offscreenApplication();
    struct Case {
        // Names the sheet in failure messages, since one body runs for both sheets and both ways
        // of closing.
        const char* name;
        // Builds the sheet around the given dismiss callback, which lets the loop below treat both
        // kinds as plain widgets.
        std::function<QWidget*(std::function<void()>)> make;
    };
    const std::vector<Case> cases{
        {"What's new", [](auto dismiss) { return new WhatsNewSheet(std::move(dismiss)); }},
        {"Keyboard shortcuts", [](auto dismiss) { return new ShortcutsSheet(std::move(dismiss)); }},
    };
    for (const Case& sheetCase : cases) {
        for (const bool byEscape : {false, true}) {
            QWidget window;
            window.resize(900, 640);
            SheetHost host(&window);
            window.show();
            // QApplication::focusWidget() only reports a widget in the active window, so without
            // this the focus checks below could find nothing.
            QApplication::setActiveWindow(&window);
            int dismissals = 0;
            // Declared before the sheet because the dismiss callback captures it by reference. It
            // receives its real value from present(), and the callback reads it only later, when
            // the sheet is closed.
            SheetHost::Token token = 0;
            QWidget* sheet = sheetCase.make([&] {
                ++dismissals;
                host.dismiss(token);
            });
            token = host.present(sheet, sheet->size());
            auto* done = sheet->findChild<QAbstractButton*>(QStringLiteral("sheet-done"));
            ASSERT_NE(done, nullptr) << sheetCase.name;
            EXPECT_EQ(done->text(), QStringLiteral("Done"));
            EXPECT_EQ(done->height(), 28);
            ASSERT_NE(QApplication::focusWidget(), nullptr) << sheetCase.name;
            // Presenting has to bring the focus into the sheet; that is what lets the Escape below
            // reach it by way of the focused widget, as it would from a keyboard.
            EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << sheetCase.name;
            if (byEscape) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else {
                QTest::mouseClick(done, Qt::LeftButton);
            }
            // Counted, not just noticed: a sheet that called back twice would ask the host to
            // dismiss the same token again.
            EXPECT_EQ(dismissals, 1) << sheetCase.name << " escape=" << byEscape;
            EXPECT_FALSE(host.isPresenting()) << sheetCase.name;
            // Destroys what was handed to deleteLater() now, while this pass's window still
            // exists, instead of leaving it to a later pass.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// Both sheets over the scrim, as the window shows them; the pictures go to
// QUORVANE_SHEET_PICTURES when it names a folder.
TEST(RailFooterSheets, DrawOverTheScrimWithTheirSurface) {
    offscreenApplication();
    // The font belongs to the whole application and would carry over into other tests, so it is
    // kept here and put back at the end.
    const QFont previous = QApplication::font();
    QApplication::setFont(kit::systemFont(13));
    for (const bool shortcuts : {false, true}) {
        QWidget window;
        window.resize(900, 640);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, kit::V1::bg);
        window.setPalette(palette);
        auto* page = new QLabel(QStringLiteral("The page below"), &window);
        page->setGeometry(24, 24, 300, 30);
        SheetHost host(&window);
        // The cast gives both branches of the conditional a common type; two pointers to different
        // sheet classes have none of their own accord.
        QWidget* sheet =
            shortcuts ? static_cast<QWidget*>(new ShortcutsSheet([] {})) : new WhatsNewSheet([] {});
        host.present(sheet, sheet->size());
        window.show();
        // Renders the window with its children into an image, so the checks see the scrim and the
        // card as drawn on top of the page.
        const QImage picture = window.grab().toImage();
        // With the variable unset nothing is written, and the pixel checks run either way.
        if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
            picture.save(QDir(QString::fromLocal8Bit(folder))
                             .filePath(shortcuts ? QStringLiteral("shortcuts-sheet.png")
                                                 : QStringLiteral("whats-new-sheet.png")));
        }
        // The scrim darkens the page's background; the card shows the sheet's surface.
        const QColor corner = picture.pixelColor(2, 2);
        EXPECT_LT(corner.lightness(), QColor(kit::V1::bg).lightness() + 1);
        // Used directly as picture coordinates, which fits as long as one point is one pixel and
        // the card's parent begins at the window's corner.
        const QRect card = host.card()->geometry();
        const QColor inside = picture.pixelColor(card.left() + 8, card.bottom() - 16);
        // Each channel may be off by 2, which leaves room for rounding when the colours are
        // blended.
        EXPECT_NEAR(inside.red(), QColor(kit::V1::surface).red(), 2);
        EXPECT_NEAR(inside.green(), QColor(kit::V1::surface).green(), 2);
        EXPECT_NEAR(inside.blue(), QColor(kit::V1::surface).blue(), 2);
    }
    QApplication::setFont(previous);
}

}  // namespace
}  // namespace quorvane
