#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneApp/desktop/Defaults.hpp"
#include "QuorvaneApp/shell/Sidebar.hpp"
#include "QuorvaneApp/shell/SidebarListRows.hpp"
#include "QuorvaneApp/shell/SidebarRows.hpp"
#include "QuorvanePresentation/navigation/SidebarSiblingOrder.hpp"
#include "QuorvanePresentation/navigation/VaultTree.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"

class QVBoxLayout;

namespace quorvane::shell {

// The drop target a vault-tree row wears: what a hovering drag would do there, the cue it
// draws, and the hand-over of a finished drop to `commit`. The dragged text is taken a turn
// of the event loop after the drag enters, and only while that same hover still goes on;
// until then, and for text of another kind, the row refuses the drop.
class SidebarVaultDropFeedback : public QObject {
    Q_OBJECT

  public:
    using Commit = std::function<bool(const std::string& payload,
                                      SidebarInteraction::DropIntent intent)>;

    // Watches `row` (which it makes accept drops) and repaints `cueLayer` as the cue
    // changes. `forced` is the cue a review launch draws while nothing hovers.
    SidebarVaultDropFeedback(QWidget* row, QWidget* cueLayer, QString title, bool isItem,
                             Commit commit,
                             std::optional<SidebarInteraction::DropIntent> forced = std::nullopt);

    std::optional<SidebarInteraction::DropIntent> hover() const { return hover_; }
    const std::optional<std::string>& payload() const { return payload_; }
    std::uint64_t generation() const { return generation_; }
    // The intent whose cue is drawn: the hover, else the forced one.
    std::optional<SidebarInteraction::DropIntent> cue() const;
    QString cueText() const;
    // "Drag to the top edge to reorder; …" while nothing hovers, else the cue text.
    QString hint() const;

    static void paintCue(QPainter& painter, const QRectF& bounds,
                         SidebarInteraction::DropIntent intent, const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setHover(std::optional<SidebarInteraction::DropIntent> hover);
    void renew();

    QWidget* row_;
    QPointer<QWidget> cueLayer_;
    QString title_;
    bool isItem_;
    Commit commit_;
    std::optional<SidebarInteraction::DropIntent> forced_;
    std::optional<SidebarInteraction::DropIntent> hover_;
    std::optional<std::string> payload_;
    std::uint64_t generation_ = 0;
};

// One row of the vault tree: the disclosure chevron, the label button (symbol, title,
// count, active dot) and the action menu, with the row's menu also as the label's context
// menu. It is a drag source of its entry's payload and a drop target.
class SidebarVaultRow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int labelHeight = 32;

    // `menu` builds the row's menu each time it opens.
    SidebarVaultRow(VaultRailEntry entry, VaultTree::RowLook look,
                    std::function<std::vector<SidebarMenuAction>()> menu,
                    SidebarVaultDropFeedback::Commit commit,
                    std::optional<SidebarInteraction::DropIntent> forcedCue,
                    QWidget* parent = nullptr);

    const VaultRailEntry& entry() const { return entry_; }
    const VaultTree::RowLook& look() const { return look_; }
    // Draws the same entry with another look: a change of the choice or of the active
    // vault repaints the rows it touches rather than building the tree again.
    void setLook(VaultTree::RowLook look);
    QAbstractButton* disclosureButton() const { return disclosure_; }
    QAbstractButton* labelButton() const { return label_; }
    SidebarActionMenu* actionMenu() const { return menu_; }
    SidebarVaultDropFeedback* dropFeedback() const { return feedback_; }

    // Run by the disclosure and the label.
    std::function<void()> onToggle;
    std::function<void()> onSelect;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    VaultRailEntry entry_;
    VaultTree::RowLook look_;
    QAbstractButton* disclosure_ = nullptr;
    QAbstractButton* label_ = nullptr;
    SidebarActionMenu* menu_ = nullptr;
    QWidget* cueLayer_ = nullptr;
    SidebarVaultDropFeedback* feedback_ = nullptr;
};

// The vault tree block of the sidebar: every visible vault, folder, Unfiled group and item
// in the owner's order, nested 12 points a level, expanded folders drawn as cards. It
// follows the model, the sidebar search and the stored order by itself, answers the arrow
// keys while one of its rows has focus, and carries out its rows' menus and drops.
class SidebarVaultTree : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        WindowState* window = nullptr;
        WorkspaceModel* model = nullptr;
        desktop::NotificationBus* bus = nullptr;
        desktop::Defaults* defaults = nullptr;
        // The review fixture a quiet capture launch names; absent: read from the process.
        std::function<std::optional<SidebarReviewFixture>()> reviewFixture;
    };

    explicit SidebarVaultTree(Inputs inputs, QWidget* parent = nullptr);

    // What the sidebar places as its vault section.
    static SidebarSlot slot(desktop::Defaults& defaults);

    // The rows shown now, in display order.
    const std::vector<SidebarVaultRow*>& rows() const { return rows_; }
    SidebarVaultRow* row(const std::string& id) const;
    const std::vector<VaultRailEntry>& visibleEntries() const { return visible_; }

    // The arrow keys' move over the visible rows.
    void move(VaultTree::Direction direction);
    // A drop of `payload` on the row of `target`, decided over the document as it is now.
    bool drop(const std::string& payload, const VaultRailEntry& target,
              SidebarInteraction::DropIntent intent);
    // Builds the rows again now rather than at the next turn of the event loop.
    void rebuildNow();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void scheduleRebuild();
    void rebuild();
    // Gives the rows built for the same visible entries their new looks; false (nothing
    // changed) when the rows must be built again.
    bool restyle(const std::vector<VaultRailEntry>& visible, const std::string& orderText,
                 const VaultLandingProjection& projection, const VaultTree::Selection& selection);
    QWidget* branch(const std::vector<VaultRailEntry>& rows, const std::string& parent,
                    const VaultLandingProjection& projection, const SidebarOrder& order,
                    const VaultTree::Selection& selection, QWidget* parentWidget);
    // The row's menu over the document as it is now.
    std::vector<SidebarMenuAction> menuActions(const VaultRailEntry& entry);
    SidebarMenuAction toAction(const VaultTree::MenuItem& item, const VaultRailEntry& entry);
    VaultTree::Selection selection() const;
    void apply(const VaultTree::Selection& selection);
    void select(const VaultRailEntry& entry);
    void focusToSelected();

    Inputs inputs_;
    DefaultsSiblingOrder storage_;
    SidebarSiblingOrder order_;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<SidebarVaultRow*> rows_;
    std::vector<VaultRailEntry> visible_;
    // The stored order and the forced cue the rows were built with.
    std::string builtOrder_;
    std::optional<SidebarInteraction::DropIntent> builtCue_;
    bool rebuildQueued_ = false;
    bool refocus_ = false;
    std::optional<SidebarInteraction::DropIntent> forcedCue_;
};

}  // namespace quorvane::shell
