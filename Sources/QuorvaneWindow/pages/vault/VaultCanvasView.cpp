/*
 * Turns the model's vault projection into a content value and that value into widgets. The setters
 * and a selection change call rebuild() on the projection already held, while a state or load
 * change goes through reload(), which fetches a new one first. rebuild() computes content_, shows
 * one of three sections and then brings the quick actions up to date. Row and button callbacks run
 * later, so they hold the canvas through a QPointer and read content_ at that moment. rowAt()
 * matches list keys to content_.rows by index, so the keys must follow the same order as those
 * rows.
 */
#include "QuorvaneWindow/pages/vault/VaultCanvasView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include <any>
#include <cmath>
#include <utility>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/LazyColumn.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/WorkspaceViews.hpp"
#include "QuorvaneWindow/pages/vault/VaultItemRowView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"

namespace quorvane::pages {

namespace vault_canvas_detail {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}
// A string_view need not end in a null character, so the length is passed along with the pointer.
QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A box filled and outlined with the given colours, its children inside its rounded shape.
class FramedBox : public QWidget {
  public:
    FramedBox(QColor fill, QColor outline, qreal radius, QWidget* parent)
        : QWidget(parent), fill_(fill), outline_(outline), radius_(radius) {}

  protected:
    // The list scrolls inside the box, so the box repaints under it on every frame. Away from
    // its outline and its rounded corners the shape is the fill colour alone: that part is
    // filled as rectangles, and the antialiased shape is drawn only where it shows, clipped
    // to the edges and corners the repainted region touches.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const QRect whole = rect();
        const int edge = 2;
        // The squares cover the whole curve plus the edge strip: a radius of 12 gives 12 + 2 = 14
        // pixels a side.
        const int corner = static_cast<int>(std::ceil(radius_)) + edge;
        // The operators run left to right: the box minus its inside leaves a frame 2 pixels wide,
        // then the four corner squares are added. QRect::right() is left + width - 1, hence the +
        // 1: in a box 100 wide with corners of 14, the right squares start at 99 - 14 + 1 = 86 and
        // cover 86 to 99.
        const QRegion shaped =
            QRegion(whole) - QRegion(whole.adjusted(edge, edge, -edge, -edge)) +
            QRegion(QRect(whole.left(), whole.top(), corner, corner)) +
            QRegion(QRect(whole.right() - corner + 1, whole.top(), corner, corner)) +
            QRegion(QRect(whole.left(), whole.bottom() - corner + 1, corner, corner)) +
            QRegion(QRect(whole.right() - corner + 1, whole.bottom() - corner + 1, corner, corner));
        const QRegion& asked = event->region();
        // The rectangles of a QRegion do not overlap, so a translucent fill colour is blended once
        // per pixel. The strips below rely on the same property.
        for (const QRect& flat : asked - shaped) {
            painter.fillRect(flat, fill_);
        }
        const QRegion edges = asked & shaped;
        // A repaint that stays in the middle of the box, as most scrolling does, ends here without
        // building a path.
        if (edges.isEmpty()) {
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        // The half-pixel inset puts the centre of the 1-wide pen on pixel centres, so the straight
        // outline fills exactly one pixel row or column instead of blurring over two.
        path.addRoundedRect(QRectF(whole).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        // One clip rectangle at a time keeps the rasteriser to each strip.
        for (const QRect& strip : edges) {
            painter.save();
            painter.setClipRect(strip);
            painter.fillPath(path, fill_);
            painter.setPen(QPen(outline_, 1));
            // No brush has been set, so this strokes the outline over the fill without filling the
            // shape a second time.
            painter.drawPath(path);
            painter.restore();
        }
    }

  private:
    QColor fill_;
    QColor outline_;
    qreal radius_;
};

QColor quickTint(VaultCanvasContent::Tint tint) {
    return tint == VaultCanvasContent::Tint::accent ? QColor(kit::V::accent) : kit::V::neutral;
}

// std::any keeps the exact type of what it is given, so changing the argument at a call changes
// what a receiver has to cast to.
void post(const std::string_view& name, std::any object) {
    desktop::NotificationBus::shared().post(qt(name), std::move(object));
}

}  // namespace vault_canvas_detail

// Builds the parts that last as long as the canvas, in their order from top to bottom. The list,
// its column header, the first-run pair, the empty state and the quick actions are made on demand
// by the show functions, so their pointers may still be null when those run.
VaultCanvasView::VaultCanvasView(WorkspaceModel& model, VaultScope scope, Callbacks callbacks,
                                 QWidget* parent)
    : QWidget(parent), model_(model), scope_(scope), callbacks_(std::move(callbacks)) {
    using namespace vault_canvas_detail;
    setObjectName(QStringLiteral("vault.canvas"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(16);

    loading_ = new kit::LoadingState(qt(VaultCanvasContent::loadingMessage), this);
    loading_->setObjectName(QStringLiteral("loading"));
    layout_->addWidget(loading_);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("breadcrumb-line"));
    auto* headerLine = new QHBoxLayout(header_);
    headerLine->setContentsMargins(0, 0, 0, 0);
    headerLine->setSpacing(8);
    // The text stays empty until showFirstRun() or showList() sets it from the content; the header
    // is hidden while loading.
    breadcrumb_ = kit::plainLabel({}, kit::FontToken{11, kit::V1::Weight::semibold}.font(),
                                  kit::V1::textMuted, header_);
    breadcrumb_->setObjectName(QStringLiteral("breadcrumb"));
    kit::accessibility::mark(breadcrumb_, kit::accessibility::Mark::Heading);
    headerLine->addWidget(breadcrumb_);
    auto* help = new kit::ContextHelp(qt(VaultCanvasContent::storageHelpTitle),
                                      qt(std::string(PlatformWording::text(
                                          VaultCanvasContent::wordingPlace,
                                          VaultCanvasContent::storageHelpOriginal))),
                                      header_);
    help->setObjectName(QStringLiteral("storage-help"));
    headerLine->addWidget(help);
    headerLine->addStretch(1);
    layout_->addWidget(header_);

    auto* notice = new FramedBox(kit::V::raised, kit::V::hairline, 10, this);
    notice->setObjectName(QStringLiteral("locked-notice"));
    auto* noticeLine = new QHBoxLayout(notice);
    noticeLine->setContentsMargins(12, 10, 12, 10);
    noticeLine->setSpacing(8);
    noticeLine->addWidget(kit::symbolView(qt(VaultCanvasContent::lockedSymbol),
                                          kit::V::meta.pixelSize, kit::V::meta.weight,
                                          kit::V::accent, notice),
                          0, Qt::AlignTop);
    const QString lockedText = qt(std::string(PlatformWording::text(
        VaultCanvasContent::wordingPlace, VaultCanvasContent::lockedNoticeOriginal)));
    QLabel* lockedLabel = kit::plainLabel(lockedText, kit::V::meta.font(), kit::V::secondaryText,
                                          notice);
    lockedLabel->setWordWrap(true);
    noticeLine->addWidget(lockedLabel, 1);
    // The box has no text of its own, so it is given the label's text as its accessible name.
    notice->setAccessibleName(lockedText);
    kit::accessibility::mark(notice, kit::accessibility::Mark::Element);
    lockedNotice_ = notice;
    layout_->addWidget(lockedNotice_);

    auto* panel = new FramedBox(kit::V::panel, kit::V::hairline, 12, this);
    panel->setObjectName(QStringLiteral("item-list"));
    kit::accessibility::mark(panel, kit::accessibility::Mark::Container);
    listLayout_ = new QVBoxLayout(panel);
    // One pixel of margin keeps the header, the rows and the empty card off the outline that the
    // box paints along its edge.
    listLayout_->setContentsMargins(1, 1, 1, 1);
    listLayout_->setSpacing(0);
    listPanel_ = panel;
    layout_->addWidget(listPanel_);
    // This stretch must stay the last item: rebuildQuickActions() inserts at count() - 1 to land
    // just above it.
    layout_->addStretch(1);

    // Passing this as the context ends the connection when the canvas is destroyed, so the lambda
    // never runs on a dead object.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        // A new document makes the held projection stale, so it is fetched again. When the
        // selection changed in the same signal, the else loses nothing, because reload() rebuilds
        // too.
        if (aspects & (WorkspaceModel::StateAspect | WorkspaceModel::LoadedAspect)) {
            reload();
        } else if (aspects & WorkspaceModel::SelectionAspect) {
            // The selection is not part of the content input. It reaches the screen because the
            // rebuild has the rows bound again, and the binder asks the model which item is
            // selected.
            rebuild();
        }
    });
    // This first call also sets projection_, which rebuild() dereferences; no setter may cause a
    // rebuild before it.
    reload();
}

VaultCanvasView::~VaultCanvasView() = default;

// Only the filter changes, so the held projection is used again; the same holds for the query and
// the layout.
void VaultCanvasView::setScope(const VaultScope& scope) {
    if (scope_ == scope) {
        return;
    }
    scope_ = scope;
    rebuild();
}

void VaultCanvasView::setQuery(const std::string& query) {
    if (query_ == query) {
        return;
    }
    query_ = query;
    rebuild();
}

// Besides the content, this replaces the list itself, because makeList() compares the layout with
// the one the list was built for.
void VaultCanvasView::setCompact(bool compact) {
    if (compact_ == compact) {
        return;
    }
    compact_ = compact;
    rebuild();
}

// Rows are handed the projection as a shared pointer, so replacing it here does not pull the old
// one from under a row that is still showing it.
void VaultCanvasView::reload() {
    projection_ = model_.vaultLanding();
    rebuild();
}

// Gives null before the first list is made and for a widget that is not an item row.
VaultItemRowView* VaultCanvasView::rowView(const UUID& itemID) const {
    if (list_ == nullptr) {
        return nullptr;
    }
    return qobject_cast<VaultItemRowView*>(list_->rowWidget(itemID.toString()));
}

// The pointer leads into content_.rows and is good only until the next rebuild assigns content_.
// Code that may set off a rebuild has to copy the row first, as the delete action does.
const VaultItemRow* VaultCanvasView::rowAt(const std::string& key) const {
    // The list's keys are the rows' ids in the rows' order.
    const int index = list_ != nullptr ? list_->indexOf(key) : -1;
    // content_ is replaced before the list gets its new keys, so the list can briefly be longer:
    // index 7 against 3 remaining rows gives null rather than a read past the end.
    if (index < 0 || static_cast<std::size_t>(index) >= content_.rows.size()) {
        return nullptr;
    }
    return &content_.rows[static_cast<std::size_t>(index)];
}

void VaultCanvasView::rebuild() {
    VaultCanvasContent::Input input;
    input.compact = compact_;
    input.hasLoaded = model_.hasLoaded();
    input.scope = scope_;
    input.query = query_;
    input.activeVaultID = model_.state().activeVaultID;
    content_ = VaultCanvasContent::of(*projection_, input);
    switch (content_.section) {
        case VaultCanvasContent::Section::loading:
            showLoading();
            // Returns instead of breaking, because rebuildQuickActions() would show the grid that
            // showLoading() has just hidden.
            return;
        case VaultCanvasContent::Section::firstRun:
            showFirstRun();
            break;
        case VaultCanvasContent::Section::list:
            showList();
            break;
    }
    rebuildQuickActions();
}

// The first-run pair and the grid are hidden, not deleted; a later rebuild replaces the pair or
// drops it, and may show the same grid again.
void VaultCanvasView::showLoading() {
    loading_->show();
    header_->hide();
    lockedNotice_->hide();
    listPanel_->hide();
    if (firstRun_ != nullptr) {
        firstRun_->hide();
    }
    if (quickActions_ != nullptr) {
        quickActions_->hide();
    }
}

void VaultCanvasView::showFirstRun() {
    loading_->hide();
    header_->show();
    breadcrumb_->setText(vault_canvas_detail::qt(content_.breadcrumb));
    lockedNotice_->show();
    listPanel_->hide();
    // The pair is made again each time: the picker's columns follow the layout.
    if (firstRun_ != nullptr) {
        // The rebuild may have been started by a button inside this pair, so the pair is deleted
        // only once control is back in the event loop. Hiding it at once takes it off the screen
        // and out of the layout's spacing until then.
        firstRun_->deleteLater();
        firstRun_->hide();
    }
    firstRun_ = new QWidget(this);
    firstRun_->setObjectName(QStringLiteral("first-run"));
    auto* pair = new QVBoxLayout(firstRun_);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(16);
    if (callbacks_.firstRunCard) {
        // The card keeps these functions for as long as it likes; the guarded pointer turns a call
        // after the canvas is gone into nothing.
        QPointer<VaultCanvasView> canvas(this);
        QWidget* card = callbacks_.firstRunCard(
            firstRun_,
            [canvas] {
                if (canvas && canvas->callbacks_.onAdd) {
                    canvas->callbacks_.onAdd(VaultItemType::password);
                }
            },
            [canvas] {
                if (canvas) {
                    canvas->linkAccount();
                }
            });
        if (card != nullptr) {
            pair->addWidget(card);
        }
    }
    if (callbacks_.typePicker) {
        QPointer<VaultCanvasView> canvas(this);
        QWidget* picker =
            callbacks_.typePicker(firstRun_, compact_, [canvas](const VaultItemType& type) {
                if (canvas && canvas->callbacks_.onAdd) {
                    canvas->callbacks_.onAdd(type);
                }
            });
        if (picker != nullptr) {
            pair->addWidget(picker);
        }
    }
    // The list panel is hidden here but keeps its place in the layout, so inserting at its index
    // puts the pair between the locked notice and the quick actions.
    layout_->insertWidget(layout_->indexOf(listPanel_), firstRun_);
    firstRun_->show();
}

// Keeps the list while the layout stays the same. The row height is fixed when the list is
// constructed and differs between compact and regular rows, so a change of layout needs a new
// list.
void VaultCanvasView::makeList() {
    if (list_ != nullptr && listIsCompact_ == compact_) {
        return;
    }
    if (list_ != nullptr) {
        listLayout_->removeWidget(list_);
        list_->deleteLater();
        list_->hide();
    }
    listIsCompact_ = compact_;
    list_ = new kit::LazyColumn(VaultItemRowView::heightFor(compact_), listPanel_);
    list_->setObjectName(QStringLiteral("rows"));
    // The list's panel shows through between and behind the rows.
    list_->viewport()->setAutoFillBackground(false);
    // A row is two dozen widgets and shows all of its item on every update, so a row that
    // scrolls away shows the next one instead of being deleted while another is built.
    list_->setRecyclesRows(true);
    // A row made while scrolling costs more than the frame has; the list keeps a page's step
    // of rows made.
    list_->setKeepsRowsReady(true);
    QPointer<VaultCanvasView> canvas(this);
    list_->setRowFactory(
        [canvas](const std::string& key) -> QWidget* {
            // A key whose row has left the content gets no widget.
            if (!canvas || canvas->rowAt(key) == nullptr) {
                return nullptr;
            }
            // The row starts without an item or actions. The function below sets both, and does so
            // again whenever a recycled row is given another key.
            return new VaultItemRowView(canvas->model_, {});
        },
        [canvas](QWidget* widget, const std::string& key, int index) {
            auto* row = qobject_cast<VaultItemRowView*>(widget);
            if (!canvas || row == nullptr) {
                return;
            }
            const VaultItemRow* found = canvas->rowAt(key);
            if (found == nullptr) {
                return;
            }
            const VaultItemRow& item = *found;
            // The id is copied because found points into content_.rows, which the next rebuild
            // replaces while the actions live on.
            const UUID id = item.id;
            // The actions look the row up again when they run: the list may have been
            // rebuilt since the row was made.
            const auto current = [canvas, id]() -> const VaultItemRow* {
                return canvas ? canvas->rowAt(id.toString()) : nullptr;
            };
            // The braces fill the actions by position: details, edit, delete.
            row->setActions({[canvas, current] {
                                 if (const VaultItemRow* shown = current();
                                     shown != nullptr && canvas->callbacks_.onDetail) {
                                     canvas->callbacks_.onDetail(*shown);
                                 }
                             },
                             [canvas, current] {
                                 const VaultItemRow* shown = current();
                                 if (shown == nullptr) {
                                     return;
                                 }
                                 // An item gone from the document opens no sheet.
                                 const std::optional<VaultItem> item = VaultCanvasContent::editedItem(
                                     *shown, canvas->model_.state().vaultItems);
                                 if (item && canvas->callbacks_.onEdit) {
                                     canvas->callbacks_.onEdit(*item);
                                 }
                             },
                             [canvas, current] {
                                 if (const VaultItemRow* shown = current()) {
                                     // The removal can change the model, which rebuilds content_
                                     // and would leave shown dangling, so remove() gets a copy.
                                     const VaultItemRow copy = *shown;
                                     canvas->remove(copy);
                                 }
                             }});
            const bool selected = canvas->model_.selectedVaultItemID() == id;
            // The last row has no divider below it: with 10 rows that is index 9, since 9 + 1 ==
            // 10.
            const bool last = index + 1 == canvas->list_->rowCount();
            row->setRow(item, canvas->projection_, canvas->compact_, selected, !last);
        });
    listLayout_->addWidget(list_);
    list_->show();
}

void VaultCanvasView::showList() {
    using namespace vault_canvas_detail;
    loading_->hide();
    header_->show();
    breadcrumb_->setText(qt(content_.breadcrumb));
    lockedNotice_->show();
    if (firstRun_ != nullptr) {
        // Unlike showLoading(), this drops the pair for good; clearing the pointer keeps later
        // calls away from a widget waiting to be deleted.
        firstRun_->deleteLater();
        firstRun_->hide();
        firstRun_ = nullptr;
    }
    listPanel_->show();
    listPanel_->setAccessibleName(qt(content_.listAccessibilityLabel));

    // Must run before makeList(), which sets listIsCompact_ to compact_ and so removes the
    // difference tested here. A compact list has no column header at all.
    if (columnHeader_ != nullptr && (compact_ || listIsCompact_ != compact_)) {
        listLayout_->removeWidget(columnHeader_);
        columnHeader_->deleteLater();
        columnHeader_->hide();
        columnHeader_ = nullptr;
    }
    makeList();
    if (!compact_ && columnHeader_ == nullptr) {
        std::vector<kit::ListColumnHeader::Column> columns;
        for (const VaultCanvasContent::Column& column : content_.columns) {
            columns.emplace_back(qt(column.title), column.width);
        }
        columnHeader_ = new kit::ListColumnHeader(std::move(columns), listPanel_);
        // The list is already in the layout, so the header goes in at index 0 to stand above it.
        listLayout_->insertWidget(0, columnHeader_);
        columnHeader_->show();
    }

    // A change of selection or of an item's content keeps the list's ids: the built rows
    // are shown again, and ten thousand ids are not turned into keys once more.
    std::vector<UUID> ids;
    ids.reserve(content_.rows.size());
    for (const VaultItemRow& row : content_.rows) {
        ids.push_back(row.id);
    }
    // Both vectors are compared in order. Renaming B in A, B, C keeps the ids and only refreshes
    // the rows, while a removal or a new sort order sets new keys. The row count catches a list
    // that makeList() has just made, which has no keys even though shownIDs_ still matches.
    if (ids == shownIDs_ && list_->rowCount() == static_cast<int>(ids.size())) {
        list_->refreshRows();
    } else {
        std::vector<std::string> keys;
        keys.reserve(ids.size());
        for (const UUID& id : ids) {
            keys.push_back(id.toString());
        }
        // ids is moved only now, after the keys have been made from it.
        shownIDs_ = std::move(ids);
        list_->setKeys(std::move(keys));
    }
    // Three rows make the list three rows tall; 250 rows make it ten rows tall, and the rest is
    // reached by scrolling.
    const int shown = std::min<int>(static_cast<int>(content_.rows.size()), visibleRowLimit);
    list_->setFixedHeight(shown * list_->rowHeight());
    list_->setVisible(!content_.rows.empty());

    // The card is made afresh on each pass, since its title, message and action come from the
    // current content.
    if (empty_ != nullptr) {
        listLayout_->removeWidget(empty_);
        empty_->deleteLater();
        empty_->hide();
        empty_ = nullptr;
    }
    if (content_.empty) {
        const VaultCanvasContent::EmptyState& state = *content_.empty;
        std::optional<kit::EmptyStateAction> primary;
        QPointer<VaultCanvasView> canvas(this);
        // With an action other than the two handled here, primary stays unset.
        if (state.action == VaultCanvasContent::EmptyAction::clearSearch) {
            primary = kit::EmptyStateAction{qt(state.actionTitle), [canvas] {
                                                if (canvas && canvas->callbacks_.onClearSearch) {
                                                    canvas->callbacks_.onClearSearch();
                                                }
                                            }};
        } else if (state.action == VaultCanvasContent::EmptyAction::addItem) {
            primary = kit::EmptyStateAction{qt(state.actionTitle), [canvas] {
                                                if (canvas && canvas->callbacks_.onAdd) {
                                                    canvas->callbacks_.onAdd(
                                                        VaultItemType::password);
                                                }
                                            }};
        }
        empty_ = new kit::EmptyStateCard(qt(state.title), qt(state.symbol), qt(state.message),
                                         std::move(primary), std::nullopt, listPanel_);
        listLayout_->addWidget(empty_);
        empty_->show();
    }
}

// Keeps the grid when its actions and column count are unchanged. Its buttons hold no content of
// their own beyond an id, so a kept grid still acts on the current state.
void VaultCanvasView::rebuildQuickActions() {
    using namespace vault_canvas_detail;
    if (quickActions_ != nullptr && shownQuickActions_ == content_.quickActions &&
        shownQuickColumns_ == content_.quickActionColumns) {
        // The grid may have been hidden by showLoading(), so a kept one still has to be shown.
        quickActions_->show();
        return;
    }
    if (quickActions_ != nullptr) {
        layout_->removeWidget(quickActions_);
        quickActions_->deleteLater();
        quickActions_->hide();
    }
    shownQuickActions_ = content_.quickActions;
    shownQuickColumns_ = content_.quickActionColumns;
    QPointer<VaultCanvasView> canvas(this);
    std::vector<kit::QuickAction> actions;
    for (const VaultCanvasContent::QuickAction& action : content_.quickActions) {
        kit::QuickAction quick;
        quick.id = qt(action.id);
        quick.title = qt(action.title);
        quick.detail = qt(action.detail);
        quick.symbol = qt(action.symbol);
        quick.tint = quickTint(action.tint);
        const std::string id = action.id;
        quick.action = [canvas, id] {
            if (!canvas) {
                return;
            }
            // The id decides what a click does, and whatever is neither "add" nor "folder" falls
            // through to the import. A further quick action needs a branch of its own here.
            if (id == "add") {
                if (canvas->callbacks_.onAdd) {
                    canvas->callbacks_.onAdd(VaultItemType::password);
                }
            } else if (id == "folder") {
                // The vault the folder goes into was fixed when the grid was built.
                if (canvas->callbacks_.onNewFolder) {
                    // The request is read from content_ at the click, so it belongs to the latest
                    // rebuild even if the grid was kept from an earlier one.
                    canvas->callbacks_.onNewFolder(canvas->content_.newFolder);
                }
            } else if (canvas->callbacks_.onImport) {
                canvas->callbacks_.onImport();
            }
        };
        actions.push_back(std::move(quick));
    }
    quickActions_ = new kit::QuickActionGrid(content_.quickActionColumns, std::move(actions), this);
    // Below the list, above the trailing stretch.
    layout_->insertWidget(layout_->count() - 1, quickActions_);
    quickActions_->show();
}

// The decision is made against the document as it is now, not as it was when the row was drawn.
// Only the kind remove comes with an item to dereference; a blocked deletion changes nothing in
// the model.
void VaultCanvasView::remove(const VaultItemRow& row) {
    VaultCanvasContent::Deletion deletion =
        VaultCanvasContent::deletion(row, model_.state().vaultItems);
    switch (deletion.kind) {
        case VaultCanvasContent::Deletion::Kind::blocked:
            if (callbacks_.onBlockedDeletion) {
                callbacks_.onBlockedDeletion(deletion.id, deletion.label, deletion.references);
            }
            break;
        case VaultCanvasContent::Deletion::Kind::remove:
            model_.requestRemove(*deletion.item);
            break;
        case VaultCanvasContent::Deletion::Kind::nothing:
            break;
    }
}

// The callback replaces the notification: only one of the two ever runs.
void VaultCanvasView::linkAccount() {
    if (callbacks_.onLinkAccount) {
        callbacks_.onLinkAccount();
        return;
    }
    // The settings window opens on the section "account" names; a plain "open settings"
    // with a text would leave it on whatever section was shown last.
    vault_canvas_detail::post(DeepLinks::openSettingsSectionNotification,
                              VaultCanvasContent::linkAccountSection());
}

// Static because it needs no canvas: the model, projection and detail callback are passed in. The
// first two kinds dereference reminder.row, so they must come with a row.
void VaultCanvasView::reviewReminder(WorkspaceModel& model, const std::optional<UUID>& targetID,
                                     bool advanced, const VaultLandingProjection& projection,
                                     const std::function<void(const VaultItemRow&)>& openDetail) {
    const VaultCanvasContent::Reminder reminder =
        VaultCanvasContent::reminder(targetID, advanced, projection);
    switch (reminder.kind) {
        case VaultCanvasContent::Reminder::Kind::selectInVault:
            // The scope is set before the selection, so the item's own vault is already the chosen
            // one when the item is selected.
            model.setVaultScope(VaultScope::vault(reminder.row->vaultID));
            model.setSelectedVaultItemID(reminder.row->id);
            break;
        case VaultCanvasContent::Reminder::Kind::openDetail:
            if (openDetail) {
                openDetail(*reminder.row);
            }
            break;
        case VaultCanvasContent::Reminder::Kind::openSettingsSection:
            vault_canvas_detail::post(DeepLinks::openSettingsSectionNotification, reminder.section);
            break;
        case VaultCanvasContent::Reminder::Kind::selectMode:
            vault_canvas_detail::post(selectModeNotification, reminder.mode);
            break;
    }
}

}  // namespace quorvane::pages
