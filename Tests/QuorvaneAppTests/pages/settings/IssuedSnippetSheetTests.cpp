#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <memory>

#include "QuorvaneApp/pages/settings/IssuedSnippetSheet.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::pages {
namespace issued_snippet_sheet_tests {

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
    QPlainTextEdit* box = sheet.snippetBox();
    EXPECT_EQ(box->toPlainText().toStdString(), std::string(issued.body.view()));
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_FALSE(box->isUndoRedoEnabled());
    EXPECT_GE(box->height(), IssuedSnippetSheet::boxMinimumHeight);
    EXPECT_LE(box->height(), IssuedSnippetSheet::boxMaximumHeight);

    apptest::click(apptest::find(&sheet, QAccessible::Button, "Copy snippet"));
    apptest::click(apptest::find(&sheet, QAccessible::Button, "Copy snippet"));
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(dismissals, 0);
    EXPECT_FALSE(box->toPlainText().isEmpty());

    apptest::click(apptest::find(&sheet, QAccessible::Button, "Done"));
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(box->toPlainText().isEmpty());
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
    EXPECT_GT(sheet.snippetBox()->verticalScrollBar()->maximum(), 0);
}

}  // namespace issued_snippet_sheet_tests
}  // namespace quorvane::pages
