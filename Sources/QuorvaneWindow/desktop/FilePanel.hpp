#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

class QWidget;

namespace quorvane::desktop {

// What an open or save panel asks the owner.
struct FilePanelRequest {
    // `folder` chooses one existing directory, not a file, confirmed with "Choose".
    enum class Kind { open, save, folder };

    Kind kind = Kind::open;
    QString title;
    // Where the panel starts, and for a save panel the file name it proposes there.
    std::filesystem::path directory;
    QString proposedName;
    // Name filters as the panel shows them, e.g. "Environment files (*.env)"; empty
    // offers every file.
    QStringList filters;
    // A sentence shown with the panel, saying what the file will hold; none when empty.
    QString message;
    // An open panel that picks one folder, not files.
    bool directoriesOnly = false;
    // The accept button's title; empty keeps the panel's own.
    QString prompt;
};

// The open and save panels. Views take the panel they are given, so a test answers
// instead of a person.
class FilePanel {
  public:
    virtual ~FilePanel() = default;

    // The chosen file, or nothing when the owner cancelled. Modal to `parent`.
    virtual std::optional<std::filesystem::path> choose(QWidget* parent,
                                                        const FilePanelRequest& request) = 0;
    // Several existing files for an open request, in the order the panel gives them;
    // empty when the owner cancelled. A panel that picks one file at a time answers with
    // its one choice.
    virtual std::vector<std::filesystem::path> chooseFiles(QWidget* parent,
                                                           const FilePanelRequest& request);

    // The panel the window uses: the desktop's, unless a test put another in place
    // with `replaceShared` (nullptr puts the desktop's back).
    static FilePanel& shared();
    static void replaceShared(FilePanel* panel);
};

// Qt's own file dialog, not the desktop's portal: it looks the same on every desktop
// and behaves the same under the window's tests.
class DialogFilePanel final : public FilePanel {
  public:
    std::optional<std::filesystem::path> choose(QWidget* parent,
                                                const FilePanelRequest& request) override;
    std::vector<std::filesystem::path> chooseFiles(QWidget* parent,
                                                   const FilePanelRequest& request) override;
};

// Answers with the paths it was given, in turn (nothing, as a cancel, once they run
// out), and keeps the requests.
class ScriptedFilePanel final : public FilePanel {
  public:
    std::optional<std::filesystem::path> choose(QWidget* parent,
                                                const FilePanelRequest& request) override;

    std::vector<std::filesystem::path> chooseFiles(QWidget* parent,
                                                   const FilePanelRequest& request) override;

    std::deque<std::optional<std::filesystem::path>> answers;
    // The answers of chooseFiles, in turn; an empty list is a cancel.
    std::deque<std::vector<std::filesystem::path>> fileAnswers;
    std::vector<FilePanelRequest> requests;
};

}  // namespace quorvane::desktop
