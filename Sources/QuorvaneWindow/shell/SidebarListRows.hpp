#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "QuorvanePresentation/content/sidebar/SidebarListContent.hpp"
#include "QuorvanePresentation/navigation/SidebarSiblingOrder.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/shell/SidebarRows.hpp"
#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

class QMimeData;

// What the sidebar's reorderable lists (connections, projects) share on screen: the order
// text kept in the window's defaults, rows that are dragged as plain text and answer drops,
// and the conversion of a row's menu into the items its ellipsis button and context menu
// show.
namespace quorvane::shell {

// The sidebar order text under "quorvane.sidebar.siblingOrder.v1" of the window's
// defaults, read through their cache so each row's menu costs no disk read; a move writes
// through and the defaults announce the key.
class DefaultsSiblingOrder final : public SiblingOrderStorage {
  public:
    explicit DefaultsSiblingOrder(desktop::Defaults& defaults) : defaults_(defaults) {}

    std::string text() const override;
    void store(const std::string& text) override;

    // Whether a change the defaults announce is one of the order text.
    static bool isOrderKey(const QString& key);

  private:
    desktop::Defaults& defaults_;
};

// Moves `moved` before `target` under `parent`, as a menu item or a drop asks. A refused
// move, and one whose order the defaults cannot write, answer false and leave the order as
// it was; neither is shown to the owner.
bool reorderSidebar(SidebarSiblingOrder& order, const std::string& moved,
                    const std::string& target, const QuorvaneMetadata& document,
                    std::string_view parent);

// A drop of `strings` on the row `target` of `area` (a SidebarDragPayload area), taken as a
// move under `parent` when it carries one of that area's rows; false otherwise.
bool reorderSidebarByDrop(SidebarSiblingOrder& order, const std::vector<std::string>& strings,
                          std::string_view area, const std::string& target,
                          const QuorvaneMetadata& document, std::string_view parent);

// Runs `refresh` whenever what a sidebar list shows may have changed: the document, the
// sidebar's search text (against `shownQuery`, the one the list last showed) or the
// stored order of rows. The connections end with `receiver`.
void refreshOnSidebarChanges(QObject* receiver, WorkspaceModel& model, WindowState& window,
                             desktop::Defaults& defaults, const std::string& shownQuery,
                             std::function<void()> refresh);

// The strings a drop carries: its plain text as one string, nothing when it has none.
std::vector<std::string> droppedStrings(const QMimeData* data);

// Drags `payload()` as plain text out of `source` once the pointer, pressed on it, moved
// the platform's drag distance; the press ends there, so the drag never clicks it.
void makeDraggable(QAbstractButton* source, std::function<std::string()> payload);

// A row that answers drops of plain text: `drop` gets what was dropped and answers whether
// it took it. The row draws nothing of its own while a drag hovers over it.
class SidebarDropRow : public QWidget {
    Q_OBJECT
  public:
    explicit SidebarDropRow(QWidget* parent = nullptr);
    void setDropHandler(std::function<bool(const std::vector<std::string>&)> drop);
    // What a drop of `strings` answers, as the drop itself would.
    bool drop(const std::vector<std::string>& strings) const;

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    std::function<bool(const std::vector<std::string>&)> drop_;
};

// The menu items of a row, each running `run` with its own item.
template <typename Action>
std::vector<SidebarMenuAction> menuActions(
    const std::vector<SidebarMenuItem<Action>>& items,
    const std::function<void(const SidebarMenuItem<Action>&)>& run) {
    std::vector<SidebarMenuAction> actions;
    actions.reserve(items.size());
    for (const SidebarMenuItem<Action>& item : items) {
        if (item.kind == SidebarMenuItem<Action>::Kind::divider) {
            actions.push_back(SidebarMenuAction::separator());
            continue;
        }
        SidebarMenuAction action;
        action.label = kit::shownName(item.label);
        action.enabled = item.enabled;
        action.destructive = item.destructive;
        action.run = [run, item] {
            if (run) {
                run(item);
            }
        };
        actions.push_back(std::move(action));
    }
    return actions;
}

}  // namespace quorvane::shell
