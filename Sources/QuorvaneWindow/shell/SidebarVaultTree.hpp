#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QRect>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvaneWindow/shell/SidebarListRows.hpp"
#include "QuorvaneWindow/shell/SidebarRows.hpp"
#include "QuorvanePresentation/navigation/SidebarSiblingOrder.hpp"
#include "QuorvanePresentation/navigation/VaultTree.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"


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
//
// The tree places every visible line but builds row widgets only for the lines on screen
// in the scroll area around it (and a few beyond): a vault of ten thousand items costs a
// few dozen widgets. Scrolling builds the rows that come near and retires those that move
// away; the row holding keyboard focus is never retired. Outside a scroll area every line
// is on screen.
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

    // One visible line, placed: its entry, its depth under the vault rows and where its
    // row sits in the tree.
    struct Line {
        VaultRailEntry entry;
        int depth = 0;
        QRect place;
    };

    explicit SidebarVaultTree(Inputs inputs, QWidget* parent = nullptr);
    ~SidebarVaultTree() override;

    // What the sidebar places as its vault section.
    static SidebarSlot slot(desktop::Defaults& defaults);

    // The rows built now, in display order: the lines on screen and the focused one.
    const std::vector<SidebarVaultRow*>& rows() const { return rows_; }
    // The built row of `id`, or nullptr.
    SidebarVaultRow* row(const std::string& id) const;
    // The row of `id`, built now when it is visible but off screen; nullptr when the line
    // is not visible.
    SidebarVaultRow* ensureRow(const std::string& id);
    // Every visible line in display order, built or not.
    const VaultRailSlice& visibleEntries() const { return visible_; }
    const std::vector<Line>& lines() const { return lines_; }
    // The look line `id` has now (built or not); nullopt when it is not visible.
    std::optional<VaultTree::RowLook> look(const std::string& id) const;

    // The arrow keys' move over the visible rows.
    void move(VaultTree::Direction direction);
    // A drop of `payload` on the row of `target`, decided over the document as it is now.
    bool drop(const std::string& payload, const VaultRailEntry& target,
              SidebarInteraction::DropIntent intent);
    // Builds the rows again now rather than at the next turn of the event loop.
    void rebuildNow();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void scheduleRebuild();
    void rebuild();
    // Gives the built rows their new looks when the visible lines are the same; false
    // (nothing changed) when the lines must be placed again.
    bool restyle(const VaultRailSlice& visible, const std::string& orderText,
                 const VaultLandingProjection& projection, const VaultTree::Selection& selection);
    // Places the visible lines and the cards; answers the bottom of the last line.
    int place();
    SidebarVaultRow* makeRow(std::size_t index, const VaultLandingProjection& projection,
                             const VaultTree::Selection& selection);
    // Builds the rows on screen and retires the others but the focused one.
    void layoutRows();
    void retireAll();
    void retire(SidebarVaultRow* row);
    std::optional<std::size_t> lineIndex(const std::string& id) const;
    void sortRows();
    QRect onScreenRect() const;
    void watchScrollArea();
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
    std::vector<SidebarVaultRow*> rows_;
    VaultRailSlice visible_;
    std::vector<Line> lines_;
    // The line of each identifier, made when first asked for after the lines change:
    // ten thousand identifiers are text to write and hash on every rebuild otherwise.
    mutable std::unordered_map<std::string, std::size_t> lineOf_;
    mutable bool lineOfMade_ = false;
    // The line of each built row.
    std::unordered_map<const SidebarVaultRow*, std::size_t> rowLine_;
    // The cards of expanded folders, as painted behind their rows.
    std::vector<QRect> cards_;
    int height_ = 0;
    // Whether the lines were placed once.
    bool placed_ = false;
    QPointer<QAbstractScrollArea> scrollArea_;
    // The area's viewport, compared by address alone: the area may be half destroyed.
    QPointer<QWidget> viewport_;
    // The stored order and the forced cue the rows were built with.
    std::string builtOrder_;
    std::optional<SidebarInteraction::DropIntent> builtCue_;
    bool rebuildQueued_ = false;
    bool refocus_ = false;
    std::optional<SidebarInteraction::DropIntent> forcedCue_;
};

}  // namespace quorvane::shell
