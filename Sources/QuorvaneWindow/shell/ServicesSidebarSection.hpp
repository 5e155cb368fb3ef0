#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/kit/KeyedRows.hpp"
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvaneWindow/shell/SidebarListRows.hpp"
#include "QuorvaneWindow/shell/SidebarRows.hpp"
#include "QuorvanePresentation/content/sidebar/ServicesSectionContent.hpp"

namespace quorvane::shell {

// One connection of the services section: its row (the status dot, the label; read with
// the provider, the region and the verification) with 24 points left free at the trailing
// edge for the connection's action menu, which is also its context menu. It is dragged by
// its payload and takes drops of another connection's.
class ConnectionSidebarRow : public SidebarDropRow {
    Q_OBJECT
  public:
    explicit ConnectionSidebarRow(QWidget* parent = nullptr);

    void setContent(SidebarRowFields fields, std::vector<SidebarMenuAction> actions,
                    std::string payload);
    SidebarRow* row() const { return row_; }
    SidebarActionMenu* actionMenu() const { return menu_; }
    const std::string& payload() const { return payload_; }

  private:
    SidebarRow* row_ = nullptr;
    SidebarActionMenu* menu_ = nullptr;
    std::string payload_;
};

// What the sidebar shows under the Services page: "Connected services" in the owner's
// order, then "Secret managers", "By category", "By use case" and "By industry". It
// follows the document, the services page, the sidebar search and the stored order, and
// moves the window only through its routing.
class ServicesSidebarSection : public QWidget {
    Q_OBJECT
  public:
    ServicesSidebarSection(const SidebarSlotContext& context, desktop::Defaults& defaults,
                           QWidget* parent = nullptr);
    ~ServicesSidebarSection() override;

    // What the sidebar's services slot is filled with; `defaults` must outlive the
    // sidebars built with it.
    static SidebarSlot slot(desktop::Defaults& defaults);

    // Builds the content again from what the window and the model hold now.
    void refresh();

    // The five section frames, in order.
    const std::vector<SidebarSection*>& sections() const { return sections_; }
    // What the section shows now.
    const std::vector<ServicesSidebarGroup>& shown() const { return shown_; }
    // A connection's row by its id text, or null.
    ConnectionSidebarRow* connectionRow(const std::string& id) const;
    // A catalog row by its key ("secret-managers", a category's raw value, a use case's
    // or an industry's id) in section `section` (1 to 4), or null.
    SidebarRow* catalogRow(std::size_t section, const std::string& key) const;

  private:
    // Whether agents can use a connection now, as the model says.
    ServicesSectionContent::AgentUseOf agentUseOf() const;
    void runConnectionItem(const ConnectionMenuItem& item, const Connection& connection);
    bool dropOnConnection(const std::string& targetID, const std::vector<std::string>& strings);

    SidebarSlotContext context_;
    desktop::Defaults& defaults_;
    DefaultsSiblingOrder storage_;
    SidebarSiblingOrder order_;
    std::vector<SidebarSection*> sections_;
    std::vector<std::unique_ptr<kit::KeyedRowList>> lists_;
    std::vector<ServicesSidebarGroup> shown_;
    std::string lastQuery_;
    // The services page the rows were last drawn for.
    std::optional<ServicesDestination> lastDestination_;
};

}  // namespace quorvane::shell
