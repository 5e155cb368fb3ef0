/*
 * Shows the sheet that hands over an issued configuration snippet and checks how its secret text
 * is displayed, selected, copied, wrapped, scrolled and wiped. Each test builds a snippet, gives
 * it to a sheet together with a copy and a dismiss callback, and then works the sheet through its
 * buttons or the keyboard. The body travels as a SecretText into the sheet's text box, and
 * pressing Done must leave that box empty. The last test goes further and searches the process's
 * memory for the credential once both sheet and snippet are gone.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>

#include <memory>

#include "QuorvaneWindow/pages/settings/IssuedSnippetSheet.hpp"
#include "QuorvaneWindow/pages/settings/SecretTextView.hpp"
#include "QuorvaneAppTests/MemoryScan.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::pages {
namespace issued_snippet_sheet_tests {

// Host, path, format and guidance are fixed, so tests differ by body alone. The "Codex" in the
// sheet's title comes from the host given here.
MCPInstallSnippet::Snippet snippet(std::string body) {
    return MCPInstallSnippet::Snippet(MCPInstallSnippet::Host::codex, "~/.codex/config.toml",
                                      MCPInstallSnippet::Format::toml, SecretText(body),
                                      "Add this to ~/.codex/config.toml.");
}

TEST(IssuedSnippetSheet, ItNamesTheHostShowsTheSnippetAndWipesItOnDone) {
    approvaltest::offscreenApplication();
    int copies = 0;
    int dismissals = 0;
    const auto issued = snippet("[mcp_servers.quorvane]\ncommand = \"/usr/bin/quorvane\"\n");
    IssuedSnippetSheet sheet("Laptop agent", issued, [&] { ++copies; }, [&] { ++dismissals; });
    sheet.resize(IssuedSnippetSheet::sheetWidth, 520);
    sheet.show();
    EXPECT_EQ(static_cast<QLabel*>(apptest::findId(&sheet, "title"))->text(),
              "Laptop agent \u2014 Codex");
    EXPECT_EQ(static_cast<QLabel*>(apptest::findId(&sheet, "guidance"))->text(),
              "Add this to ~/.codex/config.toml.");
    SecretTextView* box = sheet.snippetBox();
    EXPECT_TRUE(box->text().matches(issued.body.view()));
    // The body has two newlines, and the empty stretch after the last one counts as a line of its
    // own, which makes three.
    EXPECT_EQ(box->lineCount(), 3u);
    // A screen reader hears what the box is, never what it holds.
    EXPECT_EQ(box->accessibleName(), "Install snippet");
    EXPECT_GE(box->height(), IssuedSnippetSheet::boxMinimumHeight);
    EXPECT_LE(box->height(), IssuedSnippetSheet::boxMaximumHeight);

    apptest::click(apptest::find(&sheet, QAccessible::Button, "Copy snippet"));
    apptest::click(apptest::find(&sheet, QAccessible::Button, "Copy snippet"));
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(dismissals, 0);
    // Copying leaves the sheet open and the box filled, so the snippet can be copied again. It is
    // Done that wipes the box.
    EXPECT_FALSE(box->isEmpty());

    apptest::click(apptest::find(&sheet, QAccessible::Button, "Done"));
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(box->isEmpty());
}

TEST(IssuedSnippetSheet, ASelectionCopiesOnlyWhatIsSelectedMarkedAsAPasswordManagers) {
    approvaltest::offscreenApplication();
    const auto issued = snippet("first line\nsecond line\n");
    IssuedSnippetSheet sheet("Agent", issued, [] {}, [] {});
    sheet.resize(IssuedSnippetSheet::sheetWidth, 520);
    sheet.show();
    SecretTextView* box = sheet.snippetBox();
    box->setFocus();
    // Home puts the caret at 0 before the selection starts. Five steps to the right with Shift
    // held then cover positions 0 to 5, which is "first" without the blank that follows it.
    apptest::press(box, Qt::Key_Home);
    for (int step = 0; step < 5; ++step) {
        apptest::press(box, Qt::Key_Right, Qt::ShiftModifier);
    }
    EXPECT_EQ(box->selectionStart(), 0u);
    EXPECT_EQ(box->selectionEnd(), 5u);
    apptest::press(box, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), "first");
    // The hint is a clipboard format that clipboard managers such as Klipper look for so as to
    // leave secrets out of their history. A copy made by hand from the box has to carry it, just
    // as the Copy button's does.
    EXPECT_EQ(copied->data("x-kde-passwordManagerHint"), "secret");
    apptest::press(box, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(box->selectionEnd(), issued.body.size());
    // The clipboard belongs to the whole process, so it is emptied here to keep this selection out
    // of later tests.
    QGuiApplication::clipboard()->clear();
}

TEST(IssuedSnippetSheet, ALongSnippetScrollsInsideTheBox) {
    approvaltest::offscreenApplication();
    std::string body;
    for (int line = 0; line < 80; ++line) {
        body += "line " + std::to_string(line) + "\n";
    }
    const auto issued = snippet(body);
    IssuedSnippetSheet sheet("Agent", issued, [] {}, [] {});
    sheet.resize(IssuedSnippetSheet::sheetWidth, 900);
    sheet.show();
    EXPECT_LE(sheet.snippetBox()->height(), IssuedSnippetSheet::boxMaximumHeight);
    // A scroll bar maximum above 0 means the 80 lines are taller than the view. Together with the
    // height limit above, this shows that the box scrolls instead of growing.
    EXPECT_GT(sheet.snippetBox()->verticalScrollBar()->maximum(), 0);
}

// A line longer than the box wraps inside it: no character is drawn into the box's right
// inset, where a line one character too long would be cut off at the edge.
TEST(IssuedSnippetSheet, ALongLineWrapsWithinTheBoxAndNothingRunsPastItsEdge) {
    approvaltest::offscreenApplication();
    const std::string credentialLine =
        "      \"QUORVANE_CLIENT_CREDENTIAL\": \"kqc1_GALLERYexampleNOTaCREDENTIAL0123456789abcd\"";
    const auto issued = snippet("{\n  \"env\": {\n" + credentialLine + "\n  }\n}");
    IssuedSnippetSheet sheet("Agent", issued, [] {}, [] {});
    sheet.resize(IssuedSnippetSheet::sheetWidth, 520);
    sheet.show();
    QCoreApplication::processEvents();
    SecretTextView* box = sheet.snippetBox();
    // The body has four newlines and so five lines. The long credential line takes up a second
    // row, which gives six.
    EXPECT_EQ(box->lineCount(), 6u) << "the credential's line wraps once";
    const QImage drawn = box->viewport()->grab().toImage();
    ASSERT_GT(drawn.width(), 2 * SecretTextView::inset);
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        // The scan covers the right inset except for its first two pixel columns, from width -
        // inset + 2 to the edge. A pixel counts as ink when its grey value is above 150, which
        // works as long as the text is drawn lighter than the box behind it. A theme with dark
        // text on a light box would need the comparison turned round.
        for (int x = drawn.width() - SecretTextView::inset + 2; x < drawn.width(); ++x) {
            inked += qGray(drawn.pixel(x, y)) > 150 ? 1 : 0;
        }
    }
    EXPECT_EQ(inked, 0);
}

// The sheet says itself what the copy did, in the words the enrolment gives it.
TEST(IssuedSnippetSheet, TheCopysOutcomeShowsOnTheSheet) {
    approvaltest::offscreenApplication();
    const auto issued = snippet("[mcp_servers.quorvane]\n");
    IssuedSnippetSheet sheet("Agent", issued, [] {}, [] {});
    sheet.resize(IssuedSnippetSheet::sheetWidth, 520);
    sheet.show();
    EXPECT_FALSE(sheet.copyOutcome()->isVisible());
    sheet.showCopyOutcome(QStringLiteral("The snippet is on the clipboard for 45 seconds."), true);
    EXPECT_TRUE(sheet.copyOutcome()->isVisible());
    // Finding the label through its accessible role and text, and getting the same widget back,
    // shows that a screen reader is given the outcome too.
    EXPECT_EQ(apptest::find(&sheet, QAccessible::StaticText,
                            "The snippet is on the clipboard for 45 seconds."),
              sheet.copyOutcome());
}

}  // namespace issued_snippet_sheet_tests
}  // namespace quorvane::pages

namespace quorvane::pages {
namespace issued_snippet_sheet_memory_tests {

TEST(IssuedSnippetSheet, NoCopyOfTheCredentialOutlivesTheSheetAndTheSnippet) {
    approvaltest::offscreenApplication();
    // The credential is held in masked form because the search at the end covers this process's
    // memory: a plain literal here would be found there and fail the test by itself.
    static constexpr auto credential = apptest::masked(u8"qvc-snippet-credential-4e81b2d09a");
    {
        SecretText body("[mcp_servers.quorvane.env]\nQUORVANE_CLIENT_SECRET = \"");
        // The credential goes in a byte at a time, so the test never holds it whole.
        for (std::size_t index = 0; index < credential.size(); ++index) {
            body.append(static_cast<char>(credential.utf8At(index)));
        }
        body.append("\"\n");
        // The body is moved into the snippet, so the test does not keep a second SecretText with
        // the credential beside it.
        const MCPInstallSnippet::Snippet issued(MCPInstallSnippet::Host::codex,
                                                "~/.codex/config.toml",
                                                MCPInstallSnippet::Format::toml, std::move(body),
                                                "Add this to ~/.codex/config.toml.");
        auto sheet = std::make_unique<IssuedSnippetSheet>("Agent", issued, [] {}, [] {});
        sheet->resize(IssuedSnippetSheet::sheetWidth, 520);
        sheet->show();
        // Drawn, and selected whole, before it goes.
        sheet->snippetBox()->selectAll();
        (void)sheet->grab();
        QCoreApplication::processEvents();
        apptest::click(apptest::find(sheet.get(), QAccessible::Button, "Done"));
        QCoreApplication::processEvents();
    }
    // Qt does not run deleteLater requests from a plain processEvents call made outside an event
    // loop, so they are flushed by hand. The search must come after this and after the block above
    // has closed, since widgets still waiting to be deleted could hold the text.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto found = apptest::findInMemory(credential);
    EXPECT_TRUE(found.empty()) << apptest::describe(found);
}

}  // namespace issued_snippet_sheet_memory_tests
}  // namespace quorvane::pages
