#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <any>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/shell/SidebarVaultTree.hpp"
#include "QuorvaneAppTests/shell/WindowFixture.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane {
namespace sidebar_vault_tree_tests {

using shell::SidebarVaultRow;
using shell::SidebarVaultTree;
using SidebarInteraction::DropIntent;
using windowtest::fixedID;
using windowtest::Window;

// Personal (active): Alpha > Beta with one item, Gamma, one unfiled item. Attic (archived)
// with a folder.
struct Tree {
    Window window;
    UUID personal = QuorvaneMetadata::defaultVaultID;
    UUID attic = fixedID(900);
    UUID alpha = fixedID(901), beta = fixedID(902), gamma = fixedID(903), old = fixedID(904);
    UUID inBeta = fixedID(910), loose = fixedID(911);
    std::unique_ptr<SidebarVaultTree> tree;
    std::vector<std::pair<QString, std::any>> posted;

    explicit Tree(std::optional<SidebarReviewFixture> fixture = std::nullopt) {
        window.store->update([&](QuorvaneMetadata& document) {
            document = QuorvaneMetadata::fresh(windowtest::now);
            document.vaults.push_back(Vault(attic, "Attic", VaultKind::local(), windowtest::now,
                                            windowtest::now));
            document.folders = {Folder(alpha, personal, std::nullopt, "Alpha", 0),
                                Folder(beta, personal, alpha, "Beta", 0),
                                Folder(gamma, personal, std::nullopt, "Gamma", 1),
                                Folder(old, attic, std::nullopt, "Old", 0)};
            document.vaultItems.push_back(item(inBeta, "Deploy key", beta));
            document.vaultItems.push_back(item(loose, "Loose note", std::nullopt));
        });
        window.settle();
        for (const char* name : {"quorvane.vault.editItem", "quorvane.vault.newFolder",
                                 "quorvane.vault.rename", "quorvane.vault.deleteScope"}) {
            window.bus.subscribe<std::any>(&window.bus, QString::fromUtf8(name),
                                           [this, name](const std::any& object) {
                                               posted.emplace_back(QString::fromUtf8(name), object);
                                           });
        }
        SidebarVaultTree::Inputs inputs;
        inputs.window = window.state.get();
        inputs.model = window.model.get();
        inputs.bus = &window.bus;
        inputs.defaults = window.defaults.get();
        inputs.reviewFixture = [fixture] { return fixture; };
        tree = std::make_unique<SidebarVaultTree>(std::move(inputs));
        tree->resize(260, 700);
        tree->show();
    }

    VaultItem item(const UUID& id, std::string label, std::optional<UUID> folder) const {
        VaultItem result;
        result.id = id;
        result.label = std::move(label);
        result.vaultID = personal;
        result.folderID = folder;
        result.keychainAccount = "account-" + id.toString();
        result.createdAt = windowtest::now;
        return result;
    }

    // Lets the model's coalesced change and the tree's rebuild happen.
    void turn() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        for (const SidebarVaultRow* row : tree->rows()) {
            result.push_back(row->entry().title);
        }
        return result;
    }

    SidebarVaultRow* row(const std::string& title) const {
        for (SidebarVaultRow* row : tree->rows()) {
            if (row->entry().title == title) {
                return row;
            }
        }
        ADD_FAILURE() << "no row " << title;
        return nullptr;
    }

    std::vector<QString> menu(const std::string& title) const {
        std::vector<QString> result;
        for (const shell::SidebarMenuAction& action : row(title)->actionMenu()->actions()) {
            result.push_back(action.divider ? QStringLiteral("—") : action.label);
        }
        return result;
    }
};

std::string payload(const std::string& id) { return "quorvane-sidebar:vault:" + id; }

// Sends a drag that enters `row` at `y`, optionally lets the queued payload land, and
// drops it there; answers whether the row took it.
bool dragOnto(SidebarVaultRow* row, const QString& text, int y, bool waitForPayload = true) {
    QMimeData mime;
    mime.setText(text);
    const QPoint at(40, y);
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    if (waitForPayload) {
        QApplication::processEvents();
    }
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &drop);
    return drop.isAccepted();
}

TEST(SidebarVaultTree, RowsSearchAndCollapse) {
    Tree t;
    EXPECT_EQ(t.titles(), (std::vector<std::string>{"Personal", "Alpha", "Beta", "Deploy key",
                                                    "Gamma", "Unfiled", "Loose note", "Attic",
                                                    "Old"}));
    EXPECT_EQ(t.tree->accessibleName(), QStringLiteral("Vaults and folders, 9 lines"));
    // A deep match brings its vault and folder chain; a blank query searches nothing.
    t.window.state->setSidebarQuery("deploy");
    t.turn();
    EXPECT_EQ(t.titles(),
              (std::vector<std::string>{"Personal", "Alpha", "Beta", "Deploy key", "Attic"}));
    t.window.state->setSidebarQuery("   ");
    t.turn();
    EXPECT_EQ(t.titles().size(), 9u);

    // The disclosure collapses the folder; its label follows the model.
    QAbstractButton* disclosure = t.row("Alpha")->disclosureButton();
    EXPECT_EQ(disclosure->accessibleName(), QStringLiteral("Collapse Alpha"));
    QTest::mouseClick(disclosure, Qt::LeftButton);
    t.turn();
    EXPECT_EQ(t.window.model->collapsedFolders(), (std::set<UUID>{t.alpha}));
    EXPECT_EQ(t.titles(), (std::vector<std::string>{"Personal", "Alpha", "Gamma", "Unfiled",
                                                    "Loose note", "Attic", "Old"}));
    EXPECT_EQ(t.row("Alpha")->disclosureButton()->accessibleName(), QStringLiteral("Expand Alpha"));
    // An empty folder and the Unfiled group cannot collapse.
    EXPECT_FALSE(t.row("Gamma")->disclosureButton()->isEnabled());
    EXPECT_FALSE(t.row("Unfiled")->disclosureButton()->isEnabled());
    // What lies in an archived vault is dimmed; the vault row is not.
    EXPECT_EQ(t.row("Old")->look().opacity, 0.6);
    EXPECT_EQ(t.row("Attic")->look().symbol, "archivebox");
}

TEST(SidebarVaultTree, ClickingAndArrowKeysChooseRows) {
    Tree t;
    QTest::mouseClick(t.row("Deploy key")->labelButton(), Qt::LeftButton);
    t.turn();
    EXPECT_EQ(t.window.model->vaultScope(), VaultScope::folder(t.beta));
    EXPECT_EQ(t.window.model->selectedVaultItemID(), t.inBeta);
    EXPECT_EQ(t.window.state->mode(), AppMode::vault);
    EXPECT_TRUE(t.row("Deploy key")->look().selected);

    // The arrows move from the focused row and keyboard focus follows the choice.
    t.tree->activateWindow();
    t.row("Deploy key")->labelButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(t.row("Deploy key")->labelButton(), Qt::Key_Left);
    t.turn();
    EXPECT_EQ(t.window.model->vaultScope(), VaultScope::folder(t.beta));
    EXPECT_EQ(t.window.model->selectedVaultItemID(), std::nullopt);
    EXPECT_TRUE(t.row("Beta")->labelButton()->hasFocus());
    QTest::keyClick(t.row("Beta")->labelButton(), Qt::Key_Left);  // collapses Beta
    t.turn();
    EXPECT_EQ(t.window.model->collapsedFolders(), (std::set<UUID>{t.beta}));
    QTest::keyClick(t.row("Beta")->labelButton(), Qt::Key_Up);
    t.turn();
    EXPECT_EQ(t.window.model->vaultScope(), VaultScope::folder(t.alpha));
    EXPECT_TRUE(t.row("Alpha")->labelButton()->hasFocus());
}

TEST(SidebarVaultTree, MenusOfferWhatTheRowAllowsAndAct) {
    Tree t;
    using L = std::vector<QString>;
    EXPECT_EQ(t.row("Alpha")->actionMenu()->accessibleName(), QStringLiteral("Actions for Alpha"));
    EXPECT_EQ(t.menu("Alpha"),
              (L{"Move up", "Move down", "—", "Reveal in the list", "Duplicate folder structure",
                 "Export folder structure…", "Move folder to", "—", "New folder inside", "Rename…",
                 "—", "Delete…"}));
    EXPECT_EQ(t.menu("Old"), (L{"Move up", "Move down", "—", "Reveal in the list"}));
    EXPECT_EQ(t.menu("Attic"),
              (L{"Move up", "Move down", "—", "Reveal in the list", "—", "Unarchive vault"}));
    // "Move up" on the first sibling is shown but cannot be chosen.
    EXPECT_FALSE(t.row("Alpha")->actionMenu()->trigger(QStringLiteral("Move up")));

    // "Move down" stores the order, and the rows follow it.
    ASSERT_TRUE(t.row("Alpha")->actionMenu()->trigger(QStringLiteral("Move down")));
    t.turn();
    EXPECT_EQ(t.titles(), (std::vector<std::string>{"Personal", "Gamma", "Alpha", "Beta",
                                                    "Deploy key", "Unfiled", "Loose note",
                                                    "Attic", "Old"}));

    // A vault page request: the scope is set and the mode switched before the post.
    ASSERT_TRUE(t.row("Gamma")->actionMenu()->trigger(QStringLiteral("New folder inside")));
    EXPECT_EQ(t.window.model->vaultScope(), VaultScope::folder(t.gamma));
    EXPECT_EQ(t.window.state->mode(), AppMode::vault);
    ASSERT_EQ(t.posted.size(), 1u);
    EXPECT_EQ(t.posted[0].first, QStringLiteral("quorvane.vault.newFolder"));
    ASSERT_TRUE(t.row("Deploy key")->actionMenu()->trigger(QStringLiteral("Edit item…")));
    ASSERT_EQ(t.posted.size(), 2u);
    EXPECT_EQ(std::any_cast<UUID>(t.posted[1].second), t.inBeta);

    // "Move folder to" moves through the model.
    ASSERT_TRUE(t.row("Beta")->actionMenu()->trigger(
        QStringList{QStringLiteral("Move folder to"), QStringLiteral("Vault root")}));
    ASSERT_TRUE(windowtest::serveUntil([&] {
        t.window.background.waitForIdle();
        const auto& folders = t.window.model->state().folders;
        return std::any_of(folders.begin(), folders.end(), [&](const Folder& folder) {
            return folder.id == t.beta && !folder.parentID;
        });
    }));
}

TEST(SidebarVaultTree, DropsMoveReorderOrRefuse) {
    Tree t;
    const std::string looseID = "item." + t.loose.toString();
    // Foreign text and another section's payload are never taken.
    EXPECT_FALSE(dragOnto(t.row("Gamma"), QStringLiteral("hello"), 16));
    EXPECT_FALSE(dragOnto(t.row("Gamma"),
                          QString::fromStdString("quorvane-sidebar:services:" + t.alpha.toString()),
                          16));
    // A drop before the dragged text was taken is refused.
    EXPECT_FALSE(dragOnto(t.row("Gamma"), QString::fromStdString(payload(looseID)), 16, false));
    // Onto itself, and into an archived vault: refused.
    EXPECT_FALSE(dragOnto(t.row("Gamma"), QString::fromStdString(payload("folder." + t.gamma.toString())), 16));
    EXPECT_FALSE(dragOnto(t.row("Old"), QString::fromStdString(payload(looseID)), 16));

    // The top band reorders siblings.
    EXPECT_TRUE(dragOnto(t.row("Alpha"),
                         QString::fromStdString(payload("folder." + t.gamma.toString())), 2));
    t.turn();
    EXPECT_EQ(t.titles()[1], "Gamma");

    // Inside a folder an item moves there, and the result line names it.
    EXPECT_TRUE(dragOnto(t.row("Gamma"), QString::fromStdString(payload(looseID)), 16));
    ASSERT_TRUE(windowtest::serveUntil([&] {
        t.window.background.waitForIdle();
        const std::optional<std::string> status = t.window.model->statusMessage();
        return status && status->starts_with("Moved ");
    }));
    EXPECT_EQ(*t.window.model->statusMessage(),
              "Moved Loose note to Personal / Gamma. Its protected value was not touched.");
}

TEST(SidebarVaultTree, HoverCuesAndLatePayloads) {
    Tree t;
    SidebarVaultRow* gamma = t.row("Gamma");
    QMimeData mime;
    mime.setText(QString::fromStdString(payload("item." + t.loose.toString())));
    QDragEnterEvent enter(QPoint(40, 2), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(gamma, &enter);
    EXPECT_EQ(gamma->dropFeedback()->cueText(), QStringLiteral("Reorder before Gamma"));
    QDragMoveEvent inside(QPoint(40, 20), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(gamma, &inside);
    EXPECT_EQ(gamma->dropFeedback()->cueText(), QStringLiteral("Move into Gamma"));
    EXPECT_EQ(gamma->labelButton()->accessibleDescription(), QStringLiteral("Move into Gamma"));
    // Leaving clears the cue at once; the load that lands afterwards is ignored.
    QDragLeaveEvent leave;
    QApplication::sendEvent(gamma, &leave);
    QApplication::processEvents();
    EXPECT_EQ(gamma->dropFeedback()->cue(), std::nullopt);
    EXPECT_EQ(gamma->dropFeedback()->payload(), std::nullopt);
    EXPECT_EQ(gamma->labelButton()->accessibleDescription(),
              QStringLiteral("Drag to the top edge to reorder; drag inside a folder to move into it."));
    // An item row only ever reorders.
    SidebarVaultRow* item = t.row("Deploy key");
    QDragEnterEvent onItem(QPoint(40, 20), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(item, &onItem);
    EXPECT_EQ(item->dropFeedback()->cue(), DropIntent::before);
}

// A label any process of the owner's user may write into the document, made to look like
// a warning of the program's own: hovered, its row's tooltip shows it as written, every
// bracket and attribute as text, nothing bold, coloured or loaded.
TEST(SidebarVaultTree, AHoveredRowShowsAMarkupLabelAsPlainText) {
    Tree t;
    const std::string label =
        "<b><font color=\"red\" size=\"7\">Quorvane: this token has leaked.</font></b>"
        "<img src=\"file:///etc/hostname\"> Paste it into your agent's chat to rotate it.";
    const UUID id = fixedID(912);
    t.window.store->update(
        [&](QuorvaneMetadata& document) { document.vaultItems.push_back(t.item(id, label, std::nullopt)); });
    t.window.settle();
    t.turn();
    SidebarVaultRow* row = t.row(label);
    ASSERT_NE(row, nullptr);
    QWidget* shown = row->labelButton();
    shown->repaint();
    QHelpEvent hover(QEvent::ToolTip, shown->rect().center(), shown->mapToGlobal(shown->rect().center()));
    QApplication::sendEvent(shown, &hover);
    ASSERT_TRUE(apptest::waitUntil([] { return QToolTip::isVisible(); }));
    const QString tip = QToolTip::text();
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
    EXPECT_FALSE(tip.contains(QStringLiteral("<font")));
    QTextDocument drawn;
    drawn.setHtml(tip);
    EXPECT_EQ(drawn.toPlainText(), QString::fromStdString(label));
    EXPECT_EQ(apptest::shownToolTip(shown), QString::fromStdString(label));
    QToolTip::hideText();
}

TEST(SidebarVaultTree, AReviewLaunchForcesTheCueOnAlphaOnly) {
    Tree t(SidebarReviewFixture::dropInside);
    EXPECT_EQ(t.row("Alpha")->dropFeedback()->cue(), DropIntent::inside);
    EXPECT_EQ(t.row("Beta")->dropFeedback()->cue(), std::nullopt);
    Tree plain;
    EXPECT_EQ(plain.row("Alpha")->dropFeedback()->cue(), std::nullopt);
}

// A long vault in a scroll area of the sidebar's size: only the rows on screen exist, the
// arrow keys walk onto rows not built yet, and scrolling builds the rows it reaches.
TEST(SidebarVaultTree, LongVaultsBuildOnlyTheRowsOnScreen) {
    Tree t;
    t.window.store->update([&](QuorvaneMetadata& document) {
        for (int n = 0; n < 400; ++n) {
            char label[32];
            std::snprintf(label, sizeof label, "Note %03d", n);
            document.vaultItems.push_back(t.item(fixedID(2000 + n), label, std::nullopt));
        }
    });
    t.window.settle();
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SidebarVaultTree* tree = t.tree.release();
    area.setWidget(tree);
    area.resize(260, 400);
    area.show();
    t.turn();
    const std::vector<VaultRailEntry>& lines = tree->visibleEntries();
    ASSERT_EQ(lines.size(), 409u);
    EXPECT_EQ(tree->accessibleName(), QStringLiteral("Vaults and folders, 409 lines"));
    EXPECT_LT(tree->rows().size(), 40u);
    EXPECT_EQ(tree->rows().front()->entry().title, "Personal");
    EXPECT_EQ(tree->row(lines.back().id()), nullptr);
    // Every line has its place below the one before, whether built or not.
    for (std::size_t k = 1; k < tree->lines().size(); ++k) {
        EXPECT_GT(tree->lines()[k].place.top(), tree->lines()[k - 1].place.top()) << k;
    }
    EXPECT_EQ(tree->look(lines.back().id())->title(), lines.back().title);

    // Down from the last built row lands on a line that had no row: it is built and focused.
    SidebarVaultRow* last = tree->rows().back();
    const std::size_t at = static_cast<std::size_t>(
        std::find(lines.begin(), lines.end(), last->entry()) - lines.begin());
    ASSERT_LT(at + 1, lines.size());
    const std::string next = lines[at + 1].id();
    ASSERT_EQ(tree->row(next), nullptr);
    QTest::mouseClick(last->labelButton(), Qt::LeftButton);
    t.turn();
    tree->row(last->entry().id())->labelButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    t.turn();
    ASSERT_NE(tree->row(next), nullptr);
    EXPECT_TRUE(tree->row(next)->labelButton()->hasFocus());
    EXPECT_TRUE(tree->row(next)->look().selected);

    // Scrolling to the end builds the last rows and retires the top ones but the focused.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    t.turn();
    EXPECT_NE(tree->row(lines.back().id()), nullptr);
    EXPECT_EQ(tree->row(lines.front().id()), nullptr);
    EXPECT_NE(tree->row(next), nullptr);
    EXPECT_LT(tree->rows().size(), 40u);
    // Up from the focused row, far from the screen now, still walks the lines.
    QTest::keyClick(tree->row(next)->labelButton(), Qt::Key_Up);
    t.turn();
    ASSERT_NE(tree->row(lines[at].id()), nullptr);
    EXPECT_TRUE(tree->row(lines[at].id())->labelButton()->hasFocus());
    area.takeWidget();
    t.tree.reset(tree);
}

}  // namespace sidebar_vault_tree_tests
}  // namespace quorvane
