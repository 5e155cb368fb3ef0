#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaneWindow/pages/settings/SettingsPageContext.hpp"
#include "QuorvanePresentation/content/settings/SettingsModalContent.hpp"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The settings window: a sheet over the main window with its header, the sidebar of groups
// and sections, and the selected section's heading and page. It owns the account and token
// models the account pages share for as long as it is open, so each opening reads the
// account afresh; the selected section is the main window's, read and moved through the
// inputs. Only the selected section's page exists, so a page starts its reads when shown.
namespace quorvane::pages {

struct SettingsModalInputs {
    // The page context the window completes with its models, its sheets, the shell size
    // and the section switch. `page.model` must be set.
    SettingsPageContext page;
    std::function<WindowSize()> shellSize;
    std::function<void()> dismiss;
    std::function<SettingsSection()> section;
    std::function<void(SettingsSection)> setSection;
    // Calls the given function whenever the main window's state changes while the receiver
    // lives; absent: the window follows only its own moves.
    std::function<void(QObject* receiver, std::function<void()> call)> watchSection;
    // The models of one opening; absent: the build's own (a development account fixture
    // when the launch names one outside production).
    std::function<std::unique_ptr<AccountSettingsModel>()> makeAccount;
    std::function<std::unique_ptr<APITokensModel>()> makeTokens;
    // Told each section the window shows, the first one included (the development report).
    std::function<void(SettingsSection)> onShowSection;
};

// One section's row in the sidebar: its tile and title, filled with the accent while
// selected, read as "<title>. <summary>" with the selected state.
class SettingsSidebarRow : public QAbstractButton {
  public:
    SettingsSidebarRow(const SettingsModalContent::Row& row, QWidget* parent);
    SettingsSection section() const { return section_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    SettingsSection section_;
    QString title_;
    QString glyph_;
    QColor tint_;
    bool selected_ = false;
    bool keyboardFocus_ = false;
};

class SettingsModal : public QWidget {
    Q_OBJECT

  public:
    static constexpr int cornerRadius = 26;

    explicit SettingsModal(SettingsModalInputs inputs, QWidget* parent = nullptr);
    ~SettingsModal() override;

    // The card's size over an area of the main window of this size.
    static QSize sheetSize(QSize area);

    SettingsSection section() const { return shown_; }
    QWidget* page() const { return page_; }
    QAbstractButton* closeButton() const { return close_; }
    SettingsSidebarRow* sidebarRow(SettingsSection section) const;
    QScrollArea* sidebar() const { return sidebar_; }
    QScrollArea* contentArea() const { return content_; }
    QLabel* headingTitle() const { return headingTitle_; }
    int sidebarWidth() const;
    int contentInset() const;
    AccountSettingsModel& account() const { return *account_; }
    APITokensModel& tokens() const { return *tokens_; }
    // The window's own sheets and confirmations, over it.
    SheetHost& sheets() const { return *sheets_; }

    // Follows the main window's section when another part of the application moved it.
    void syncSection();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void build();
    void showSection(SettingsSection section);
    void applyMetrics();
    void scrollToAnchor(unsigned generation);
    QWidget* makePage(SettingsSection section);

    SettingsModalInputs inputs_;
    std::unique_ptr<AccountSettingsModel> account_;
    std::unique_ptr<APITokensModel> tokens_;
    SheetHost* sheets_ = nullptr;
    SettingsSection shown_;
    QAbstractButton* close_ = nullptr;
    QScrollArea* sidebar_ = nullptr;
    QScrollArea* content_ = nullptr;
    QVBoxLayout* pane_ = nullptr;
    QLabel* groupLabel_ = nullptr;
    QLabel* headingTitle_ = nullptr;
    QWidget* help_ = nullptr;
    QHBoxLayout* titleRow_ = nullptr;
    QPointer<QWidget> page_;
    std::vector<SettingsSidebarRow*> rows_;
    unsigned generation_ = 0;
    bool shownOnce_ = false;
};

// The settings window as the main window presents it: the widget and the size that
// follows the window.
struct SettingsSheet {
    SettingsModal* widget = nullptr;
    std::function<QSize(QSize area)> sizing;
};
SettingsSheet makeSettingsSheet(SettingsModalInputs inputs);

}  // namespace quorvane::pages
