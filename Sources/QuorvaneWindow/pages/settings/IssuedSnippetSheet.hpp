#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;

#include <functional>
#include <string>

#include "QuorvaneCore/agents/MCPInstallSnippets.hpp"


namespace quorvane::pages {

class SecretTextView;

// The sheet that shows, once, the install snippet issued for a newly enrolled or rotated
// MCP client: the host configuration text that carries the client credential in clear. The
// credential stays in the issuing model's secret text; the box holds the only other copy,
// in a secret text of its own that no string outlives, and wipes it as the sheet closes. Nothing here keeps the text out of a screen
// capture, and the sheet says nothing that would claim so.
class IssuedSnippetSheet : public QWidget {
    Q_OBJECT

  public:
    static constexpr int sheetWidth = 620;
    static constexpr int boxMinimumHeight = 180;
    static constexpr int boxMaximumHeight = 280;

    // `copy` runs on "Copy snippet" (the model's concealed 45-second copy), `dismiss` on
    // "Done" (the model drops the issued snippet).
    IssuedSnippetSheet(const std::string& clientName, const MCPInstallSnippet::Snippet& snippet,
                       std::function<void()> copy, std::function<void()> dismiss,
                       QWidget* parent = nullptr);
    ~IssuedSnippetSheet() override;

    SecretTextView* snippetBox() const { return box_; }
    // What lies between the title and the copy's outcome: the warning, the guidance and the
    // box. Where the window is too short for all of it at once (the settings of a 1024 x 640
    // window), this scrolls, and nothing is squeezed over anything.
    QScrollArea* body() const { return body_; }
    // Says, on the sheet itself, what the copy did: where the snippet went and for how
    // long, or why nothing was copied.
    void showCopyOutcome(const QString& text, bool copied);
    // Says under the title that the client's name was cut to the length a name is kept
    // to; an empty text says nothing.
    void showNameNote(const QString& text);
    QLabel* nameNote() const { return nameNote_; }
    QLabel* copyOutcome() const { return outcome_; }
    // Empties the snippet box and overwrites the text it was given. Runs on Done and when
    // the sheet goes, however it goes.
    void wipe();

  private:
    SecretTextView* box_ = nullptr;
    QLabel* outcome_ = nullptr;
    QLabel* nameNote_ = nullptr;
    QScrollArea* body_ = nullptr;
    std::function<void()> copy_;
    std::function<void()> dismiss_;
};

}  // namespace quorvane::pages
