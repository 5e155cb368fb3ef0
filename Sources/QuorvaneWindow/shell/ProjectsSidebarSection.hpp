#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/KeyedRows.hpp"
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvaneWindow/shell/SidebarListRows.hpp"
#include "QuorvaneWindow/shell/SidebarRows.hpp"
#include "QuorvanePresentation/content/sidebar/ProjectsSectionContent.hpp"

namespace quorvane::shell {

// One saved project: a card button with the folder symbol and the project's name, read as
// the name, the folder, the mapped keys and the environments, and over its trailing edge
// the project's action menu, which is also its context menu. It is dragged by its payload
// and takes drops of another project's.
class ProjectSidebarRow : public SidebarDropRow {
    Q_OBJECT
  public:
    explicit ProjectSidebarRow(QWidget* parent = nullptr);

    void setContent(const ProjectsSidebarRow& content, std::function<void()> open,
                    std::vector<SidebarMenuAction> actions);
    QAbstractButton* button() const { return button_; }
    SidebarActionMenu* actionMenu() const { return menu_; }
    const QString& name() const { return name_; }
    const std::string& payload() const { return payload_; }

  private:
    QAbstractButton* button_ = nullptr;
    SidebarActionMenu* menu_ = nullptr;
    QString name_;
    std::string payload_;
    std::function<void()> open_;
    bool scrollWatched_ = false;
};

// What the sidebar shows under the Projects page: "Saved projects" with one row per
// project in the owner's order, or a hint while the document has none. It follows the
// document, the sidebar search and the stored order.
class ProjectsSidebarSection : public QWidget {
    Q_OBJECT
  public:
    ProjectsSidebarSection(const SidebarSlotContext& context, desktop::Defaults& defaults,
                           QWidget* parent = nullptr);
    ~ProjectsSidebarSection() override;

    // What the sidebar's projects slot is filled with; `defaults` must outlive the
    // sidebars built with it.
    static SidebarSlot slot(desktop::Defaults& defaults);

    // Opens the project with `id` on the projects page: the window moves to the projects
    // mode and the page hears the project's name. False, doing nothing, when the document
    // no longer holds it.
    static bool openSidebarProject(const UUID& id, WindowState& window, WorkspaceModel& model,
                                   desktop::NotificationBus& bus);

    void refresh();

    SidebarSection* section() const { return section_; }
    // The hint, or null while there are projects.
    QLabel* hint() const { return hint_; }
    const ProjectsSectionContent& shown() const { return shown_; }
    // A project's row by its id text, or null.
    ProjectSidebarRow* projectRow(const std::string& id) const;

  private:
    void runProjectItem(const ProjectMenuItem& item, const ProjectsSidebarRow& row);
    bool dropOnProject(const std::string& targetID, const std::vector<std::string>& strings);

    SidebarSlotContext context_;
    desktop::Defaults& defaults_;
    DefaultsSiblingOrder storage_;
    SidebarSiblingOrder order_;
    SidebarSection* section_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QLabel* hint_ = nullptr;
    kit::KeyedRowList* list_ = nullptr;
    ProjectsSectionContent shown_;
    std::string lastQuery_;
};

}  // namespace quorvane::shell
