/*
 * Lets the owner pick a file to open or save, through one shared panel that can be swapped for
 * another. The dialog panel builds a fresh Qt dialog for each request and blocks until it closes,
 * while the scripted one replays prepared answers and records what it was asked. Both return
 * nothing when no file was chosen.
 */
#include "QuorvaneApp/desktop/FilePanel.hpp"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace quorvane::desktop {

namespace {

// Returned by reference so that reading and replacing use the same slot; null means no
// replacement.
FilePanel*& replacementPanel() {
    static FilePanel* panel = nullptr;
    return panel;
}

QString toQString(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

FilePanel& FilePanel::shared() {
    static DialogFilePanel dialog;
    FilePanel* replaced = replacementPanel();
    return replaced != nullptr ? *replaced : static_cast<FilePanel&>(dialog);
}

// Only the pointer is kept, so the caller must keep the panel alive while it is installed. Passing
// null brings the Qt dialog back.
void FilePanel::replaceShared(FilePanel* panel) {
    replacementPanel() = panel;
}

std::optional<std::filesystem::path> DialogFilePanel::choose(QWidget* parent,
                                                             const FilePanelRequest& request) {
    QFileDialog dialog(parent, request.title, toQString(request.directory));
    // Has to come before the layout is used below: a native dialog would offer no Qt grid to hold
    // the message.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::WindowModal);
    if (!request.filters.isEmpty()) {
        dialog.setNameFilters(request.filters);
    }
    if (!request.message.isEmpty()) {
        // Qt's own dialog lays itself out on a grid; the sentence goes across its foot.
        auto* message = new QLabel(request.message, &dialog);
        message->setObjectName(QStringLiteral("filePanelMessage"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            // Rows count from zero, so rowCount() names a new row below the last. In a grid of 4
            // rows and 3 columns the message lands in row 4, across columns 0 to 2.
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    // Saving accepts a name that does not exist yet, while opening requires one existing file.
    if (request.kind == FilePanelRequest::Kind::save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.proposedName.isEmpty()) {
            dialog.selectFile(request.proposedName);
        }
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
}

std::optional<std::filesystem::path> ScriptedFilePanel::choose(QWidget*,
                                                               const FilePanelRequest& request) {
    // Recorded before the answers are looked at, so a request that finds none left is on record
    // too. Answers are used up from the front.
    requests.push_back(request);
    if (answers.empty()) {
        return std::nullopt;
    }
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

}  // namespace quorvane::desktop
