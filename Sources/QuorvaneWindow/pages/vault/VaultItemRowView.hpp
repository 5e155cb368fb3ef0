#pragma once

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvanePresentation/content/vault/VaultItemRowContent.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace quorvane {
class WorkspaceModel;
}

namespace quorvane::pages {

namespace vault_item_row_detail {
class DrawnItem;
}

// One item of the vault page's item list, masked: its name and where it is filed, its
// provider, protection and bindings, and its six actions (Reveal, Copy, Details, Move to,
// Edit, Delete), each a focusable button with its own label and hint. Reveal, Copy and a
// move go straight to the workspace model; Details, Edit and Delete call the list's
// actions. The row keeps no state: it is given its row again whenever the list changes,
// and it follows the model's disclosure in flight and the clipboard countdown of its own
// item (which the model updates every half second) by itself.
//
// Its widgets are made once and updated in place, so the button holding keyboard focus
// keeps it while the countdown runs. Only what takes focus or clicks is a widget (the six
// buttons, and the deletion warning while it shows): the key, the name and filing lines,
// the chips and the binding count are drawn by the row itself, in the places its layouts
// give them, and read by a screen reader in the row's own name. A list scrolls rows in by
// the dozen per frame, and two dozen widgets a row cost more than the frame has.
class VaultItemRowView : public QWidget {
    Q_OBJECT

  public:
    // Row heights in the list, which lays rows out at a fixed height: the wide layout's one
    // line of content, and the compact layout's item column over its actions.
    static constexpr int wideHeight = 64;
    static constexpr int compactHeight = 112;
    static int heightFor(bool compact) { return compact ? compactHeight : wideHeight; }

    struct Actions {
        std::function<void()> open;
        std::function<void()> edit;
        std::function<void()> remove;
    };

    VaultItemRowView(WorkspaceModel& model, Actions actions, QWidget* parent = nullptr);
    ~VaultItemRowView() override;

    // Shows `row`; the move menu takes its targets from `projection`. `showsDivider` draws
    // the hairline below the row (every row of the list but the last has one).
    void setRow(const VaultItemRow& row, std::shared_ptr<const VaultLandingProjection> projection,
                bool compact, bool selected, bool showsDivider);
    void setActions(Actions actions) { actions_ = std::move(actions); }

    const VaultItemRowContent& content() const { return content_; }
    const UUID& itemID() const { return content_.id; }
    // The action's button, null when the row does not offer it.
    QAbstractButton* button(VaultItemRowContent::ActionKind kind) const;
    // The move menu for the row as it is now; made on first use and again after its
    // targets change. Null before the row is given its first row.
    QMenu* moveMenu();
    bool showsDivider() const { return showsDivider_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();
    void apply(VaultItemRowContent content);
    // Whether the chips or the binding count changed.
    bool showChips();
    void buildMoveMenu();
    void move(const VaultItemRowContent::MoveEntry& entry);

    WorkspaceModel& model_;
    Actions actions_;
    std::optional<VaultItemRow> row_;
    std::shared_ptr<const VaultLandingProjection> projection_;
    bool compact_ = false;
    bool selected_ = false;
    bool showsDivider_ = false;
    bool built_ = false;
    VaultItemRowContent content_;

    QVBoxLayout* outer_ = nullptr;
    QHBoxLayout* line_ = nullptr;
    QWidget* itemColumn_ = nullptr;
    QLabel* warningLine_ = nullptr;
    QWidget* chips_ = nullptr;
    QWidget* providerCell_ = nullptr;
    QWidget* protectionCell_ = nullptr;
    QWidget* boundCell_ = nullptr;
    QWidget* actionsCell_ = nullptr;
    // The drawn parts' places, owned by the layouts they sit in.
    vault_item_row_detail::DrawnItem* keySlot_ = nullptr;
    vault_item_row_detail::DrawnItem* labelSlot_ = nullptr;
    vault_item_row_detail::DrawnItem* subtitleSlot_ = nullptr;
    vault_item_row_detail::DrawnItem* providerSlot_ = nullptr;
    vault_item_row_detail::DrawnItem* protectionSlot_ = nullptr;
    vault_item_row_detail::DrawnItem* boundSlot_ = nullptr;
    // What the drawn parts show, kept as the painter takes it.
    QString label_;
    QString subtitle_;
    // The filing line cut to the width it had when last drawn.
    mutable QString fittedSubtitle_;
    mutable int fittedWidth_ = -1;
    QString bound_;
    QColor boundColour_;
    QString providerText_;
    QColor providerTint_;
    std::optional<kit::Chip::Symbol> providerSymbol_;
    QString protectionText_;
    QColor protectionTint_;
    std::optional<kit::Chip::Symbol> protectionSymbol_;
    std::vector<std::pair<VaultItemRowContent::ActionKind, kit::SecondaryButton*>> buttons_;
    QPointer<QMenu> moveMenu_;
    std::vector<VaultItemRowContent::MoveEntry> shownMenu_;
};

}  // namespace quorvane::pages
