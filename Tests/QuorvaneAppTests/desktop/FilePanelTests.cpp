/*
 * Runs the file panel's dialog unattended and checks both what it showed and what path it hands
 * back. Each test fills a PanelAnswer with a reaction, arms it on an owner object and only then
 * calls choose, which does not return until the dialog is closed. A timer ticking inside that wait
 * finds the dialog, records its state and answers it, so the checks after choose read what was
 * recorded while it was open.
 */
#include "QuorvaneWindow/desktop/FilePanel.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::desktop {
namespace file_panel_tests {

using approvaltest::offscreenApplication;

// Answers the first file dialog that appears as a person would, with `answer`, and
// remembers what the dialog showed.
struct PanelAnswer {
    // Has to close the dialog, by accepting or rejecting it, or the waiting choose call never
    // returns.
    std::function<void(QFileDialog&)> answer;
    QString title;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QStringList filters;
    QStringList proposed;
    QString message;
    bool seen = false;

    // Call this before choose, since nothing after choose runs while the dialog is open. The timer
    // is a child of the owner and ends with it, so a poll that found no dialog cannot answer the
    // next one. The callback keeps a pointer to this object, which must stay in place for as long
    // as the timer runs.
    void armOn(QObject& owner) {
        auto* poll = new QTimer(&owner);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (dialog != nullptr && dialog->isVisible()) {
                    // Stopped before answering, so no later tick can answer twice or overwrite
                    // what was recorded.
                    poll->stop();
                    seen = true;
                    title = dialog->windowTitle();
                    mode = dialog->acceptMode();
                    filters = dialog->nameFilters();
                    // Read before the answer runs, because an answer may select another file and
                    // the panel's own proposal would be lost.
                    proposed = dialog->selectedFiles();
                    if (auto* label =
                            dialog->findChild<QLabel*>(QStringLiteral("filePanelMessage"))) {
                        // A label that exists but is hidden counts as no message.
                        message = label->isVisibleTo(dialog) ? label->text() : QString();
                    }
                    answer(*dialog);
                    return;
                }
            }
        });
        poll->start(10);
    }
};

TEST(DialogFilePanel, ASavePanelProposesItsNameAndAnswersWithTheChosenPath) {
    offscreenApplication();
    testing::TemporaryDirectory folder;
    QObject owner;
    PanelAnswer person;
    // The owner takes the proposed name as it stands.
    person.answer = [](QFileDialog& dialog) { QMetaObject::invokeMethod(&dialog, "accept"); };
    person.armOn(owner);

    DialogFilePanel panel;
    const auto chosen =
        panel.choose(nullptr, FilePanelRequest{FilePanelRequest::Kind::save,
                                               QStringLiteral("Export"),
                                               folder.path(),
                                               QStringLiteral("production.env"),
                                               {QStringLiteral("Environment files (*.env)")},
                                               QStringLiteral("Values stay out of the file."),
                                               false, {}});

    // Asserted first: without a dialog the fields below would still hold their defaults.
    ASSERT_TRUE(person.seen);
    EXPECT_EQ(person.title, "Export");
    EXPECT_EQ(person.mode, QFileDialog::AcceptSave);
    EXPECT_EQ(person.filters, QStringList{"Environment files (*.env)"});
    EXPECT_EQ(person.message, "Values stay out of the file.");
    EXPECT_EQ(person.proposed,
              QStringList{QString::fromStdString((folder.path() / "production.env").string())});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, folder.path() / "production.env");
}

TEST(DialogFilePanel, AnOpenPanelAnswersWithAnExistingFileAndNothingWhenCancelled) {
    offscreenApplication();
    testing::TemporaryDirectory folder;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // dialog looks for it.
    std::ofstream(folder.path() / "import.json") << "{}";
    const FilePanelRequest request{
        FilePanelRequest::Kind::open, QStringLiteral("Import"), folder.path(), {}, {}, {}, false, {}};
    DialogFilePanel panel;
    {
        QObject owner;
        PanelAnswer person;
        person.answer = [&](QFileDialog& dialog) {
            dialog.selectFile(QString::fromStdString((folder.path() / "import.json").string()));
            // QFileDialog makes accept protected, so it is invoked by name through the
            // meta-object; reject is public and can be called directly.
            QMetaObject::invokeMethod(&dialog, "accept");
        };
        person.armOn(owner);
        const auto chosen = panel.choose(nullptr, request);
        EXPECT_EQ(person.mode, QFileDialog::AcceptOpen);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, folder.path() / "import.json");
    }
    {
        QObject owner;
        PanelAnswer person;
        person.answer = [](QFileDialog& dialog) { dialog.reject(); };
        person.armOn(owner);
        EXPECT_FALSE(panel.choose(nullptr, request).has_value());
        EXPECT_TRUE(person.seen);
    }
}

}  // namespace file_panel_tests
}  // namespace quorvane::desktop
