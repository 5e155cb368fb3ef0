/*
 * Asks the user for files or folders through one shared panel: a Qt file dialog, unless another
 * panel has been put in its place. A single function turns a request into dialog settings for both
 * the one-file and the many-file call. The scripted panel shows nothing; it records each request
 * and answers from queues filled beforehand. A cancelled dialog or an empty queue gives an empty
 * result, not an error.
 */
#include "QuorvaneWindow/desktop/FilePanel.hpp"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace quorvane::desktop {

namespace {

// Null means that no replacement is set. Being a local static, the pointer is ready even if it is
// used while other globals are still being initialized.
FilePanel*& replacementPanel() {
    static FilePanel* panel = nullptr;
    return panel;
}

// fromStdString() reads the path's bytes as UTF-8.
QString toQString(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

FilePanel& FilePanel::shared() {
    static DialogFilePanel dialog;
    FilePanel* replaced = replacementPanel();
    return replaced != nullptr ? *replaced : static_cast<FilePanel&>(dialog);
}

// The panel is not owned: the caller keeps it alive until it passes another one, or null to bring
// the dialog back. References obtained earlier from shared() do not follow the change.
void FilePanel::replaceShared(FilePanel* panel) {
    replacementPanel() = panel;
}

namespace file_panel_detail {

// The dialog a request describes, set up to run; `many` lets an open request pick
// several existing files.
void configure(QFileDialog& dialog, const FilePanelRequest& request, bool many) {
    // Chosen before layout() is asked for below, because the message label can only be added to
    // the layout of Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::WindowModal);
    if (!request.filters.isEmpty()) {
        dialog.setNameFilters(request.filters);
    }
    if (!request.message.isEmpty()) {
        // Qt's own dialog lays itself out on a grid; the sentence goes across its foot.
        auto* message = new QLabel(request.message, &dialog);
        message->setObjectName(QStringLiteral("filePanelMessage"));
        // Plain text keeps any markup in the message from being interpreted.
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            // rowCount() is the index of the first free row: with rows 0 to 3 in use the label
            // goes into row 4, across all columns. If the layout is not a grid, the label is not
            // placed in it.
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    if (request.kind == FilePanelRequest::Kind::folder) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    } else if (request.kind == FilePanelRequest::Kind::save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.proposedName.isEmpty()) {
            dialog.selectFile(request.proposedName);
        }
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        // Comes after the file mode above and replaces it, so such a request picks one directory
        // even when `many` is true.
        if (request.directoriesOnly) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
        }
    }
    // Applied last, so that a request's own prompt wins over the "Choose" set for folders.
    if (!request.prompt.isEmpty()) {
        dialog.setLabelText(QFileDialog::Accept, request.prompt);
    }
}

}  // namespace file_panel_detail

// The default for panels that only implement choose(): a list of one path or none.
std::vector<std::filesystem::path> FilePanel::chooseFiles(QWidget* parent,
                                                          const FilePanelRequest& request) {
    auto one = choose(parent, request);
    if (!one) {
        return {};
    }
    return {*one};
}

std::optional<std::filesystem::path> DialogFilePanel::choose(QWidget* parent,
                                                             const FilePanelRequest& request) {
    QFileDialog dialog(parent, request.title, toQString(request.directory));
    file_panel_detail::configure(dialog, request, false);
    // An accepted dialog is also checked for an empty selection, since constFirst() needs at least
    // one element.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
}

std::vector<std::filesystem::path> DialogFilePanel::chooseFiles(QWidget* parent,
                                                                const FilePanelRequest& request) {
    QFileDialog dialog(parent, request.title, toQString(request.directory));
    // Only open requests may return several files; folder and save requests are configured as in
    // choose().
    file_panel_detail::configure(dialog, request, request.kind == FilePanelRequest::Kind::open);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    std::vector<std::filesystem::path> chosen;
    for (const QString& file : dialog.selectedFiles()) {
        chosen.emplace_back(file.toStdString());
    }
    return chosen;
}

// The request is recorded even when no answer is left. Answers are used up in the order they were
// queued.
std::optional<std::filesystem::path> ScriptedFilePanel::choose(QWidget*,
                                                               const FilePanelRequest& request) {
    requests.push_back(request);
    if (answers.empty()) {
        return std::nullopt;
    }
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

}  // namespace quorvane::desktop

namespace quorvane::desktop {

// Draws on its own queue, not the one choose() uses, so a script must fill `fileAnswers` for
// callers that ask for several files.
std::vector<std::filesystem::path> ScriptedFilePanel::chooseFiles(
    QWidget*, const FilePanelRequest& request) {
    requests.push_back(request);
    if (fileAnswers.empty()) {
        return {};
    }
    auto answer = std::move(fileAnswers.front());
    fileAnswers.pop_front();
    return answer;
}

}  // namespace quorvane::desktop
