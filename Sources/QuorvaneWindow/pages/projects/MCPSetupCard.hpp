#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvanePresentation/content/projects/ProjectOverviewContent.hpp"

class QAbstractButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace quorvane::pages {

// For one MCP host at a time: which file the host reads, the mode to give it, and what
// the file looks like, with a notice where the client credential goes. It writes nothing
// and copies nothing; "Enroll a client…" opens Settings, where the real file is issued.
class MCPSetupCard : public QWidget {
    Q_OBJECT

  public:
    // `executable` empty: the running program's own path.
    MCPSetupCard(MCPInstallSnippet::Host host, desktop::NotificationBus& bus,
                 std::string executable = {}, QWidget* parent = nullptr);

    MCPInstallSnippet::Host host() const { return host_; }
    void setHost(MCPInstallSnippet::Host host);
    const MCPSetupContent& content() const { return content_; }
    QComboBox* hostPicker() const { return picker_; }
    QPlainTextEdit* preview() const { return preview_; }
    QLabel* instruction() const { return instruction_; }
    QAbstractButton* enrollButton() const { return enroll_; }

  private:
    void render();

    MCPInstallSnippet::Host host_;
    std::string executable_;
    MCPSetupContent content_;
    QComboBox* picker_ = nullptr;
    QLabel* instruction_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    // Keeps the preview as tall as its wrapped text.
    QObject* fit_ = nullptr;
    QAbstractButton* enroll_ = nullptr;
};

// The card in a fixed 680 × 560 modal with its title and "Close" (Escape).
class MCPSetupSheet : public QWidget {
    Q_OBJECT

  public:
    MCPSetupSheet(desktop::NotificationBus& bus, std::function<void()> dismiss,
                  QWidget* parent = nullptr);

    static SheetHost::Token present(SheetHost& host, desktop::NotificationBus& bus,
                                    std::function<void()> dismissed);

    MCPSetupCard* card() const { return card_; }
    void close();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::function<void()> dismiss_;
    MCPSetupCard* card_ = nullptr;
};

}  // namespace quorvane::pages
