/*
 * Builds the vault page as a column of command header, status banner and content, where the
 * content is either a dashboard or a scrolling canvas. User actions, bus commands and callbacks
 * from the content change state_ and then call stateChanged, which brings the sheets in line, or
 * queryChanged, which also redraws the content. Changes in the model arrive through modelChanged,
 * which picks what to redraw. Each drawing pass holds one projection by shared pointer, so header,
 * content and scope are worked out from the same data. Sheets follow the state: syncSheets
 * compares what state_ asks for with shown_, present opens it on the host, and hostDismissed
 * clears the state once the host reports it closed.
 */
#include "QuorvaneWindow/pages/vault/VaultLandingView.hpp"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <any>
#include <memory>
#include <utility>

#include "QuorvanePresentation/navigation/AppMode.hpp"
#include "QuorvanePresentation/navigation/CommandNotifications.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/vault/ImportSheet.hpp"

namespace quorvane::pages {

namespace vault_landing_view {

// The scrolling column: padded 20 points, at most 1440 points wide, centred in the page.
constexpr int columnPadding = 20;
constexpr int columnMaximumWidth = 1440;

// A sheet the page shows while the view that draws it is missing: its title and a way out.
class StandIn : public QWidget {
  public:
    // The dismiss function is copied into the click handler, so the caller need not keep it. An
    // empty function is accepted and makes Close do nothing.
    StandIn(const QString& title, std::function<void()> dismiss) {
        setObjectName(QStringLiteral("vault-sheet-stand-in"));
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, kit::V::base);
        setPalette(palette);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        auto* heading =
            kit::plainLabel(title, kit::V::sectionTitle.font(), kit::V::text, this);
        column->addWidget(heading);
        column->addStretch(1);
        auto* close = new kit::SecondaryButton(QStringLiteral("Close"), false, this);
        close->setObjectName(QStringLiteral("close"));
        close->setAccessibleName(QStringLiteral("Close"));
        QObject::connect(close, &QAbstractButton::clicked, this, [dismiss] {
            if (dismiss) {
                dismiss();
            }
        });
        column->addWidget(close, 0, Qt::AlignRight);
    }
};

}  // namespace vault_landing_view

// inputs.model must not be null, because model_ is bound to it at once. The initialisers read
// inputs_ rather than the parameter, which has been moved from by then. A missing bus or missing
// routes fall back to the shared bus and the routes of the process.
VaultLandingView::VaultLandingView(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      model_(*inputs_.model),
      bus_(inputs_.bus != nullptr ? *inputs_.bus : desktop::NotificationBus::shared()),
      routes_(inputs_.routes ? *inputs_.routes : DevelopmentRoutes::process()),
      state_(VaultPageState::initial(routes_)) {
    setObjectName(QStringLiteral("vault-landing"));
    // Qt no longer clears the background before painting, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);

    frame_ = new QVBoxLayout(this);
    frame_->setContentsMargins(0, 0, 0, 0);
    frame_->setSpacing(0);

    // The header's actions: "Add secret", its menu, "Import or export".
    auto* add = new kit::PrimaryButton(QStringLiteral("+  Add secret"), false);
    add->setObjectName(QStringLiteral("add-secret"));
    add->setAccessibleName(QStringLiteral("Add secret"));
    add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(add, &QAbstractButton::clicked, this, [this] { openAdd(VaultItemType::password); });
    // Kept because renderHeader enables or disables this button, and the add menu copies its
    // enabled state from it.
    add_ = add;

    auto* more = new kit::SecondaryButton(QStringLiteral("New\u2026"), false);
    more->setObjectName(QStringLiteral("add-menu"));
    more->setAccessibleName(QStringLiteral("Add menu"));
    more->setAccessibleDescription(QStringLiteral("Adds a secret or creates a vault"));
    more->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addMenu_ = new QMenu(this);
    addMenu_->setObjectName(QStringLiteral("add-menu-items"));
    QAction* addSecret = addMenu_->addAction(QStringLiteral("Add secret"));
    addSecret->setObjectName(QStringLiteral("add-menu-add-secret"));
    // Same path as the header button, so both open the add sheet with the password type.
    connect(addSecret, &QAction::triggered, this, [this] { openAdd(VaultItemType::password); });
    QAction* vault = addMenu_->addAction(QStringLiteral("New vault"));
    vault->setObjectName(QStringLiteral("add-menu-new-vault"));
    // Posted, not called: the command reaches the page as it reaches any other observer.
    connect(vault, &QAction::triggered, this,
            [this] { bus_.post(qText(CommandNotifications::newVault)); });
    connect(more, &QAbstractButton::clicked, this, [this, more] {
        // The menu is brought up to date when it opens rather than when the header is drawn. This
        // relies on "Add secret" being the first action in the menu; an action put before it would
        // be switched instead.
        addMenu_->actions().front()->setEnabled(add_->isEnabled());
        // The point (0, height) in the button's own coordinates is its lower left corner, so the
        // menu drops down from there. popup returns at once and the choice arrives through the
        // triggered signals.
        addMenu_->popup(more->mapToGlobal(QPoint(0, more->height())));
    });

    auto* transfer = new kit::SecondaryButton(QStringLiteral("Import or export"), false);
    transfer->setObjectName(QStringLiteral("import-or-export"));
    transfer->setAccessibleName(QStringLiteral("Import or export"));
    transfer->setAccessibleDescription(
        QStringLiteral("Chooses between importing a file and exporting one"));
    transfer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(transfer, &QAbstractButton::clicked, this, [this] { openTransfer(); });
    transfer_ = transfer;

    header_ = new kit::V1CommandHeader(QStringLiteral("Vault"), std::nullopt, {},
                                       QStringLiteral("Search secrets, collections, or tags"),
                                       {}, {add, more, transfer}, this);
    header_->setNavigationToggle(inputs_.navigationToggle);
    connect(header_->searchField(), &kit::V1SearchField::queryChanged, this,
            [this](const QString& query) {
                const std::string text = utf8(query);
                // Text equal to the stored query is ignored. Code that has already emptied
                // state_.query can therefore empty the field as well without drawing the content a
                // second time.
                if (text != state_.query) {
                    state_.query = text;
                    queryChanged();
                }
            });
    frame_->addWidget(header_);

    bannerHolder_ = new QWidget(this);
    bannerHolder_->setObjectName(QStringLiteral("vault-banner-holder"));
    auto* bannerLayout = new QVBoxLayout(bannerHolder_);
    bannerLayout->setContentsMargins(vault_landing_view::columnPadding, 0,
                                     vault_landing_view::columnPadding, 8);
    bannerLayout->setSpacing(0);
    // Stays hidden until renderBanner has a banner to show, so the layout gives it no height.
    bannerHolder_->hide();
    frame_->addWidget(bannerHolder_);

    contentHolder_ = new QWidget(this);
    contentHolder_->setObjectName(QStringLiteral("vault-content"));
    contentLayout_ = new QVBoxLayout(contentHolder_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(0);
    // The stretch of 1 gives the content all height that header and banner leave over.
    frame_->addWidget(contentHolder_, 1);

    host_ = new SheetHost(this);
    // The host reports the token of the sheet that closed, and hostDismissed uses it to tell the
    // current sheet from an earlier one.
    connect(host_, &SheetHost::dismissed, this,
            [this](quint64 token) { hostDismissed(SheetHost::Token(token)); });

    connect(&model_, &WorkspaceModel::changed, this,
            [this](WorkspaceModel::Aspects aspects) { modelChanged(aspects); });
    subscribe();
    // The width is set before the first render, since isCompact reads width() and the content is
    // built for that result. A width of zero or less leaves the widget's own size in place.
    if (inputs_.initialWidth > 0) {
        resize(inputs_.initialWidth, height());
    }
    render();
}

// The host is a child widget, so it is destroyed by the QWidget destructor, after the members of
// this class are gone. Cutting the connection here keeps a late dismissed signal from running
// hostDismissed on destroyed state.
VaultLandingView::~VaultLandingView() {
    disconnect(host_, nullptr, this, nullptr);
}

// --- Reads --------------------------------------------------------------------------------

VaultPageState::Model VaultLandingView::modelView() const {
    // The view holds the address of the model's state rather than a copy, so it is built for each
    // call and not stored.
    return {&model_.state(), model_.vaultScope(), model_.selectedVaultItemID(), model_.hasLoaded()};
}

// Callers that use references into the projection keep the returned pointer in a local, named
// kept, for as long as the references are used. The model may move on to another projection
// meanwhile without pulling the data away.
std::shared_ptr<const VaultLandingProjection> VaultLandingView::projection() const {
    return model_.vaultLanding();
}

UUID VaultLandingView::freshID() const {
    // A supplied generator takes precedence, which lets the caller decide the identifiers; without
    // one they are random.
    return inputs_.identifiers ? inputs_.identifiers() : UUID::random();
}

bool VaultLandingView::isCompact() const {
    return VaultPageState::isCompact(width());
}

VaultScope VaultLandingView::resolvedScope() const {
    // The temporary projection lives until the end of this full expression, which is long enough
    // for the call. Functions that need the projection again afterwards resolve the scope from
    // their own kept pointer instead.
    return VaultPageState::resolvedScope(*projection(), modelView(), routes_.vaultFolderName());
}

bool VaultLandingView::showsDashboard() const {
    return state_.showsDashboardNow(modelView(), routes_.vaultFolderName());
}

// --- Commands -----------------------------------------------------------------------------

void VaultLandingView::subscribe() {
    bus_.subscribeWhileVisible<UUID>(this, qText(CommandNotifications::editItem),
                                     [this](const UUID& id) {
                                         // The item is looked up by its identifier in the model's
                                         // current state, as the command carries nothing else.
                                         state_.editItem(id, model_.state());
                                         stateChanged();
                                     });
    bus_.subscribeWhileVisible<std::string>(this, qText(CommandNotifications::openLanding),
                                            [this](const std::string& page) {
                                                // Acts on the name "vault" and a non-empty query;
                                                // with no search running there is nothing to reset.
                                                // The state is changed before the field, and the
                                                // content is then redrawn explicitly.
                                                if (page == "vault" && !state_.query.empty()) {
                                                    state_.openLanding(page);
                                                    header_->searchField()->setQuery({});
                                                    queryChanged();
                                                }
                                            });
    bus_.subscribeWhileVisible<std::any>(this, qText(CommandNotifications::addItem),
                                         [this](const std::any&) {
                                             state_.addItem();
                                             stateChanged();
                                         });
    bus_.subscribeWhileVisible<std::any>(this, qText(CommandNotifications::importCSV),
                                         [this](const std::any&) { openImport(); });
    bus_.subscribeWhileVisible<std::any>(this, qText(CommandNotifications::newVault),
                                         [this](const std::any&) { newVault(); });
    bus_.subscribeWhileVisible<std::any>(this, qText(CommandNotifications::newFolder),
                                         [this](const std::any&) { newFolder(); });
    bus_.subscribeWhileVisible<std::any>(this, qText(CommandNotifications::rename),
                                         [this](const std::any&) {
                                             const auto kept = projection();
                                             const VaultLandingProjection& now = *kept;
                                             // Projection and scope come from the same snapshot,
                                             // so the scope to rename is judged against the data
                                             // it was resolved from.
                                             state_.rename(now, VaultPageState::resolvedScope(
                                                                    now, modelView(),
                                                                    routes_.vaultFolderName()),
                                                           freshID());
                                             stateChanged();
                                         });
    bus_.subscribeWhileVisible<std::any>(this, qText(CommandNotifications::deleteScope),
                                         [this](const std::any&) {
                                             state_.deleteScope(resolvedScope());
                                             stateChanged();
                                         });
}

void VaultLandingView::openAdd(const VaultItemType& type) {
    // Changing the state is the whole request: stateChanged then finds that a sheet is wanted and
    // opens it. The other open functions work the same way.
    state_.openAdd(type);
    stateChanged();
}

void VaultLandingView::openTransfer() {
    state_.showTransfer = true;
    stateChanged();
}

void VaultLandingView::openImport() {
    state_.importCSV();
    stateChanged();
}

void VaultLandingView::openDetail(const VaultItemRow& row) {
    state_.detail = row;
    stateChanged();
}

void VaultLandingView::editRow(const VaultItemRow& row) {
    state_.editItem(row.id, model_.state());
    stateChanged();
}

void VaultLandingView::deleteRow(const VaultItemRow& row) {
    // The model is asked to remove something just when the state hands back an item. Otherwise
    // nothing is requested, and the sync below still picks up whatever the state now wants shown.
    if (const std::optional<VaultItem> item = state_.deleteRow(row, model_.state())) {
        model_.requestRemove(*item);
    }
    stateChanged();
}

void VaultLandingView::editItem(const VaultItem& item) {
    state_.editing = item;
    stateChanged();
}

void VaultLandingView::openBlocked(const VaultPageState::BlockedDeletion& blocked) {
    state_.blocked = blocked;
    stateChanged();
}

void VaultLandingView::newFolder() {
    const std::shared_ptr<const VaultLandingProjection> kept = projection();
    const VaultLandingProjection& now = *kept;
    // The active vault is passed along with the resolved scope, and the new identifier is made
    // here so that the state does not need a generator of its own.
    state_.newFolder(now, VaultPageState::resolvedScope(now, modelView(), routes_.vaultFolderName()),
                     model_.state().activeVaultID, freshID());
    stateChanged();
}

void VaultLandingView::newCollection() {
    const std::shared_ptr<const VaultLandingProjection> kept = projection();
    const VaultLandingProjection& now = *kept;
    // Builds the naming request directly instead of going through state_.newFolder, with the last
    // argument set to true, and stores it as the request the name sheet will read.
    state_.naming = VaultPageState::newFolderRequest(
        now, VaultPageState::resolvedScope(now, modelView(), routes_.vaultFolderName()),
        model_.state().activeVaultID, freshID(), true);
    stateChanged();
}

void VaultLandingView::newVault() {
    state_.newVault(freshID());
    stateChanged();
}

// Asks the page state where a reminder leads and carries that out. The row in the route is read
// for selectItem and openDetail, so those two kinds must come with one; the other two just post a
// command on the bus.
void VaultLandingView::reviewReminder(const std::optional<UUID>& target, bool advanced) {
    using Kind = VaultPageState::ReminderRoute::Kind;
    const VaultPageState::ReminderRoute route =
        VaultPageState::reminderRoute(target, advanced, *projection());
    switch (route.kind) {
        case Kind::selectItem:
            // The scope is widened to the row's whole vault before the row is selected, so the row
            // belongs to the current scope when the selection changes.
            model_.setVaultScope(VaultScope::vault(route.row->vaultID));
            model_.setSelectedVaultItemID(route.row->id);
            return;
        case Kind::openDetail:
            openDetail(*route.row);
            return;
        case Kind::openConnectionsSettings:
            bus_.post(qText(DeepLinks::openSettingsSectionNotification),
                      SettingsSection(SettingsSection::connections));
            return;
        case Kind::openServices:
            bus_.post(qText(CommandNotifications::selectMode), AppMode::services);
            return;
    }
}

void VaultLandingView::applyDevelopmentRoutes() {
    // Both callers check that the model has loaded first, because the routes are applied against
    // the model view. The generator is passed as a function so that the state can ask for as many
    // identifiers as it needs.
    state_.applyDevelopmentRoutes(routes_, modelView(), [this] { return freshID(); });
    stateChanged();
}

// --- Drawing ------------------------------------------------------------------------------

void VaultLandingView::setNavigationToggle(std::optional<kit::CompactNavigationToggle> toggle) {
    // A copy is stored before the argument is moved into the header; swapping the two lines would
    // store a moved-from value.
    inputs_.navigationToggle = toggle;
    header_->setNavigationToggle(std::move(toggle));
}

// The aspects are bit flags and one signal may carry several. A notice alone redraws just the
// banner, while a scope change redraws the page. When loading has finished, the page is rendered
// first and the development routes are applied last, on top of the loaded content.
void VaultLandingView::modelChanged(WorkspaceModel::Aspects aspects) {
    constexpr WorkspaceModel::Aspects drawn =
        WorkspaceModel::StateAspect | WorkspaceModel::LoadedAspect |
        WorkspaceModel::VaultScopeAspect | WorkspaceModel::SelectionAspect;
    if (aspects & WorkspaceModel::NoticeAspect) {
        renderBanner();
    }
    if (aspects & drawn) {
        render();
    }
    if ((aspects & WorkspaceModel::LoadedAspect) && model_.hasLoaded()) {
        applyDevelopmentRoutes();
    }
}

void VaultLandingView::stateChanged() {
    // Only the sheets are brought in line here. A change to state_ that alters the content, such
    // as a new query, has to go through queryChanged instead.
    syncSheets();
}

// Redraws the content and the sheets but leaves header and banner alone, so the search field is
// not touched while the user types in it.
void VaultLandingView::queryChanged() {
    const std::shared_ptr<const VaultLandingProjection> kept = projection();
    const VaultLandingProjection& now = *kept;
    const VaultScope scope =
        VaultPageState::resolvedScope(now, modelView(), routes_.vaultFolderName());
    renderContent(now, scope);
    syncSheets();
}

void VaultLandingView::render() {
    // This pointer keeps the projection alive for the whole pass, since the functions below
    // receive plain references into it.
    const std::shared_ptr<const VaultLandingProjection> kept = projection();
    const VaultLandingProjection& now = *kept;
    const VaultScope scope =
        VaultPageState::resolvedScope(now, modelView(), routes_.vaultFolderName());
    renderHeader(now, scope);
    renderBanner();
    renderContent(now, scope);
    syncSheets();
}

void VaultLandingView::renderHeader(const VaultLandingProjection& projection,
                                    const VaultScope& scope) {
    // The projection and scope decide whether adding is possible, and the hint is given as the
    // accessible description so that it changes together with the enabled state.
    const VaultPageState::Header header =
        VaultPageState::header(projection, scope, model_.state().activeVaultID);
    add_->setEnabled(header.addEnabled);
    add_->setAccessibleDescription(qText(header.addHint));
}

void VaultLandingView::renderBanner() {
    banner_.offer(
        model_.status(ShellPage::vault), [this] { model_.dismissStatusNotice(); }, bannerHolder_,
        bannerHolder_->layout(), QStringLiteral("vault-status-banner"));
    // The holder has a bottom margin of 8, so leaving it visible without a banner would open a gap
    // above the content.
    bannerHolder_->setVisible(banner_.banner() != nullptr);
}

// The projection is handed over as a plain pointer borrowed from the caller, who holds the shared
// pointer during the drawing pass. Each callback goes through a QPointer, so one that fires after
// the page is destroyed does nothing.
VaultCanvasInputs VaultLandingView::canvasInputs(const VaultLandingProjection& projection,
                                                 const VaultScope& scope) {
    VaultCanvasInputs inputs;
    inputs.model = &model_;
    inputs.projection = &projection;
    inputs.scope = scope;
    inputs.compact = isCompact();
    inputs.query = state_.query;
    inputs.bus = &bus_;
    QPointer<VaultLandingView> self(this);
    inputs.onAdd = [self](const VaultItemType& type) {
        if (self) {
            self->openAdd(type);
        }
    };
    inputs.onOpen = [self](const VaultItemRow& row) {
        if (self) {
            self->openDetail(row);
        }
    };
    inputs.onEdit = [self](const VaultItemRow& row) {
        if (self) {
            self->editRow(row);
        }
    };
    inputs.onEditItem = [self](const VaultItem& item) {
        if (self) {
            self->editItem(item);
        }
    };
    inputs.onDelete = [self](const VaultItemRow& row) {
        if (self) {
            self->deleteRow(row);
        }
    };
    inputs.onBlocked = [self](const VaultPageState::BlockedDeletion& blocked) {
        if (self) {
            self->openBlocked(blocked);
        }
    };
    inputs.onNewFolder = [self] {
        if (self) {
            self->newFolder();
        }
    };
    inputs.onImport = [self] {
        if (self) {
            self->openImport();
        }
    };
    inputs.onClearSearch = [self] {
        if (self) {
            // The stored query is emptied before the field. If the field then reports its change,
            // the text already matches and is ignored, leaving the queryChanged call below as the
            // one redraw.
            self->state_.query.clear();
            self->header_->searchField()->setQuery({});
            self->queryChanged();
        }
    };
    return inputs;
}

VaultDashboardInputs VaultLandingView::dashboardInputs(const VaultLandingProjection& projection,
                                                       const VaultScope& scope) {
    (void)scope;
    VaultDashboardInputs inputs;
    inputs.model = &model_;
    inputs.projection = &projection;
    inputs.compact = isCompact();
    // True for exactly one vault with no rows and no folders. One vault holding a single empty
    // folder gives false, and so does a projection with no vaults. The size is tested before
    // front() is called, which needs a non-empty list.
    inputs.isFirstRun = projection.rows().empty() && projection.vaults().size() == 1 &&
                        projection.vaults().front().folders.empty();
    inputs.bus = &bus_;
    QPointer<VaultLandingView> self(this);
    inputs.onAddSecret = [self] {
        if (self) {
            self->openAdd(VaultItemType::password);
        }
    };
    inputs.onImportOrExport = [self] {
        if (self) {
            self->openTransfer();
        }
    };
    inputs.onNewCollection = [self] {
        if (self) {
            self->newCollection();
        }
    };
    inputs.onReviewReminder = [self](const std::optional<UUID>& target, bool advanced) {
        if (self) {
            self->reviewReminder(target, advanced);
        }
    };
    return inputs;
}

// Updates the current content in place when it is of the wanted kind and has an update function;
// otherwise it builds a new widget and swaps it in. The plain placeholder widgets have no update
// function, so they are rebuilt on each pass, which is how the loading text gives way to the
// breadcrumb.
void VaultLandingView::renderContent(const VaultLandingProjection& projection,
                                     const VaultScope& scope) {
    const bool dashboard = showsDashboard();
    const Shown wanted = dashboard ? Shown::dashboard : Shown::canvas;
    if (wanted == shownContent_ && content_) {
        if (dashboard && updateDashboard_) {
            updateDashboard_(dashboardInputs(projection, scope));
            return;
        }
        if (!dashboard && updateCanvas_) {
            updateCanvas_(canvasInputs(projection, scope));
            return;
        }
    }

    // Built anew: the scroll area keeps its place when only the canvas changes.
    QWidget* built = nullptr;
    // Both are emptied because they belong to the widget about to be replaced. Afterwards at most
    // the one for the new kind is set.
    updateCanvas_ = {};
    updateDashboard_ = {};
    if (dashboard) {
        if (inputs_.parts.dashboard) {
            VaultPagePart<VaultDashboardInputs> part =
                inputs_.parts.dashboard(dashboardInputs(projection, scope));
            built = part.widget;
            updateDashboard_ = std::move(part.update);
        }
        if (!built) {
            built = new QWidget;
            built->setObjectName(QStringLiteral("vault-dashboard-stand-in"));
        }
    } else {
        if (inputs_.parts.canvas) {
            VaultPagePart<VaultCanvasInputs> part =
                inputs_.parts.canvas(canvasInputs(projection, scope));
            built = part.widget;
            updateCanvas_ = std::move(part.update);
        }
        if (!built) {
            built = new QWidget;
            built->setObjectName(QStringLiteral("vault-canvas-stand-in"));
            auto* column = new QVBoxLayout(built);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(kit::plainLabel(
                model_.hasLoaded() ? qText(VaultPageState::joinedBreadcrumb(projection, scope))
                                   : QStringLiteral("Loading protected items\u2026"),
                kit::V::body.font(), kit::V::secondaryText, built));
            column->addStretch(1);
        }
    }

    if (content_) {
        // Hidden at once so that old and new content never share the layout visibly, but deleted
        // later, because this function can be running inside a callback of that very widget, such
        // as its clear search action.
        content_->hide();
        content_->deleteLater();
    }
    content_ = built;
    shownContent_ = wanted;
    if (dashboard) {
        // The scroll area is hidden rather than deleted and takes no room in the layout while
        // hidden, so a later return to the canvas can use it again.
        if (scroll_) {
            scroll_->hide();
        }
        // The dashboard fits itself to the page without scrolling; its canvas keeps the
        // landing margin itself.
        contentLayout_->setContentsMargins(0, 0, 0, 0);
        built->setParent(contentHolder_);
        contentLayout_->addWidget(built, 1);
    } else {
        contentLayout_->setContentsMargins(0, 0, 0, 0);
        // Made the first time a canvas is shown and reused from then on; later passes replace just
        // the column inside it.
        if (!scroll_) {
            scroll_ = new QScrollArea(contentHolder_);
            scroll_->setObjectName(QStringLiteral("vault-scroll"));
            scroll_->setFrameShape(QFrame::NoFrame);
            scroll_->setWidgetResizable(true);
            scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            QPalette palette = scroll_->palette();
            palette.setColor(QPalette::Window, kit::V1::bg);
            scroll_->setPalette(palette);
            scroll_->viewport()->setPalette(palette);
            scroll_->viewport()->setAutoFillBackground(true);
            contentLayout_->addWidget(scroll_, 1);
        }
        // One column, padded and at most 1440 points wide, centred in the page.
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("vault-column"));
        page->setAutoFillBackground(false);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(vault_landing_view::columnPadding,
                                vault_landing_view::columnPadding,
                                vault_landing_view::columnPadding,
                                vault_landing_view::columnPadding);
        row->setSpacing(0);
        row->addStretch(0);
        built->setParent(page);
        // The maximum covers the canvas without its padding: 1440 - 2 * 20 = 1400. In a viewport
        // 1600 wide, the margins leave 1560, the canvas takes 1400, and the remaining 160 is split
        // by the two stretches into 80 on each side.
        built->setMaximumWidth(vault_landing_view::columnMaximumWidth -
                               2 * vault_landing_view::columnPadding);
        row->addWidget(built, 1);
        row->addStretch(0);
        // The old column goes with its canvas.
        if (QWidget* old = scroll_->takeWidget()) {
            old->deleteLater();
        }
        scroll_->setWidget(page);
        scroll_->show();
    }
    built->show();
    lastCompact_ = isCompact();
}

void VaultLandingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isCompact() != lastCompact_) {
        // Passes the new compact flag to the content; the header and the banner are not redrawn
        // for it.
        queryChanged();
    }
}

void VaultLandingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Covers a model that had loaded before the page was shown; one that finishes later is handled
    // in modelChanged. Spontaneous events come from the window system, for example when a
    // minimised window is restored, and do not apply the routes again.
    if (!event->spontaneous() && model_.hasLoaded()) {
        applyDevelopmentRoutes();
    }
}

void VaultLandingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::V1::bg);
}

// --- Sheets -------------------------------------------------------------------------------

void VaultLandingView::syncSheets() {
    if (syncing_) {
        return;
    }
    syncing_ = true;
    // A sheet whose target is gone is cleared and the next one is tried.
    for (int attempts = 0; attempts < int(VaultPageState::allSheets.size()) + 1; ++attempts) {
        const std::optional<SheetTarget> wanted = state_.sheetToShow(shown_);
        // The whole target is compared, not just the kind of sheet. Two empty values are equal
        // too, so the loop ends at once when nothing is shown and nothing is wanted.
        if (wanted == shown_) {
            break;
        }
        if (shown_) {
            // Closed by the page: the host's report of it clears nothing.
            const SheetHost::Token token = std::exchange(shownToken_, 0);
            shown_.reset();
            deletingFolderVault_.reset();
            host_->dismiss(token);
        }
        if (!wanted) {
            break;
        }
        if (present(*wanted)) {
            shown_ = wanted;
            break;
        }
        // Without this the state would name the same sheet again on the next pass and those behind
        // it would never get a turn.
        state_.close(wanted->sheet);
    }
    syncing_ = false;
}

// Opens the sheet for the target and returns false if its subject is gone or the host gave no
// token. The state must hold the value that belongs to the sheet, such as detail, editing or
// naming, because the cases read it without a check.
bool VaultLandingView::present(const SheetTarget& target) {
    const VaultPageParts& parts = inputs_.parts;
    // The dismiss function has to exist before the sheet does, while the token is known only after
    // the host has presented it. Both therefore share this cell: it holds 0 until the end of this
    // function, and dismissing does nothing until then.
    auto token = std::make_shared<SheetHost::Token>(0);
    QPointer<SheetHost> host(host_);
    VaultPageParts::Dismiss dismiss = [host, token] {
        if (host && *token != 0) {
            host->dismiss(*token);
        }
    };
    const std::shared_ptr<const VaultLandingProjection> kept = projection();
    const VaultLandingProjection& now = *kept;
    SheetHost::Token shown = 0;
    switch (target.sheet) {
        case Sheet::add: {
            const VaultScope destination =
                VaultPageState::resolvedScope(now, modelView(), routes_.vaultFolderName());
            shown = parts.addSheet
                        ? parts.addSheet(*host_, model_, destination, state_.addType, dismiss)
                        : presentStandIn(QStringLiteral("Add secret"), dismiss);
            break;
        }
        case Sheet::detail:
            shown = parts.detailSheet
                        ? parts.detailSheet(*host_, model_, *state_.detail, dismiss)
                        : presentStandIn(kit::shownName(state_.detail->label()), dismiss);
            break;
        case Sheet::import: {
            const VaultScope destination =
                VaultPageState::resolvedScope(now, modelView(), routes_.vaultFolderName());
            // This sheet is presented directly, with no replaceable part and no dismiss function.
            // The image flag in the state selects the branch it opens on.
            shown = ImportSheet::present(*host_, model_, destination,
                                         state_.importImages ? ImportSheet::Branch::images
                                                             : ImportSheet::Branch::csv);
            break;
        }
        case Sheet::transfer: {
            QPointer<VaultLandingView> self(this);
            auto onImport = [self] {
                if (self) {
                    // The chooser gives way to the import sheet.
                    self->state_.showTransfer = false;
                    // Both flags change before the single sync, so that one pass closes the
                    // chooser and opens the import sheet in its place.
                    self->state_.showImport = true;
                    self->syncSheets();
                }
            };
            shown = parts.chooser ? parts.chooser(*host_, onImport, dismiss)
                                  : presentStandIn(QStringLiteral("Import or export"), dismiss);
            break;
        }
        case Sheet::edit:
            shown = parts.editSheet ? parts.editSheet(*host_, model_, *state_.editing, dismiss)
                                    : presentStandIn(QStringLiteral("Edit item"), dismiss);
            break;
        case Sheet::blocked:
            shown = parts.blockedSheet ? parts.blockedSheet(*host_, *state_.blocked, dismiss)
                                       : presentStandIn(QStringLiteral("Deletion blocked"), dismiss);
            break;
        case Sheet::name:
            shown = parts.nameSheet ? parts.nameSheet(*host_, model_, *state_.naming, dismiss)
                                    : presentStandIn(qText(state_.naming->title), dismiss);
            break;
        case Sheet::deleteVault: {
            // The vault is looked up again in the current projection, as it may have disappeared
            // since the request was made. In that case the caller closes the request and tries the
            // next sheet.
            const std::optional<VaultSection> section = now.section(*state_.deletingVault);
            if (!section) {
                return false;
            }
            std::vector<VaultSection> others;
            for (const VaultSection& vault : now.vaults()) {
                // Collects the other vaults that can be written to. With A to be deleted, B
                // writable and C not writable, the sheet receives just B; the list may also be
                // empty.
                if (vault.id != section->id && vault.isWritable) {
                    others.push_back(vault);
                }
            }
            shown = parts.deleteVaultSheet
                        ? parts.deleteVaultSheet(*host_, model_, *section, others, dismiss)
                        : presentStandIn(QStringLiteral("Delete vault"), dismiss);
            break;
        }
        case Sheet::deleteFolder: {
            const std::optional<VaultFolderNode> node =
                VaultPageState::folderNode(*state_.deletingFolder, now);
            if (!node) {
                return false;
            }
            shown = parts.deleteFolderSheet
                        ? parts.deleteFolderSheet(*host_, model_, *node,
                                                  VaultPageState::parentName(node->id, now),
                                                  dismiss)
                        : presentStandIn(QStringLiteral("Delete folder"), dismiss);
            if (shown != 0) {
                // Remembered now because the folder may no longer be in the projection when the
                // sheet closes, and hostDismissed needs its vault to choose the new scope. It is
                // not set if the sheet failed to open.
                deletingFolderVault_ = node->vaultID;
            }
            break;
        }
    }
    // Zero means that no sheet was presented, so the shared cell and shownToken_ keep their
    // values.
    if (shown == 0) {
        return false;
    }
    *token = shown;
    shownToken_ = shown;
    return true;
}

SheetHost::Token VaultLandingView::presentStandIn(const QString& title,
                                                  VaultPageParts::Dismiss dismiss) {
    auto* sheet = new vault_landing_view::StandIn(title, dismiss);
    // The same function serves the Close button and the first key action of the host, so both end
    // the sheet the same way; the second key action is left empty.
    return host_->present(sheet, QSize(520, 200), SheetHost::Keys{dismiss, {}});
}

void VaultLandingView::hostDismissed(SheetHost::Token token) {
    // Reports for any sheet other than the current one are dropped. A sheet closed by syncSheets
    // ends up here too, as shownToken_ was set to 0 before the host was told to dismiss it.
    if (token == 0 || token != shownToken_ || !shown_) {
        return;
    }
    const Sheet sheet = shown_->sheet;
    const std::optional<UUID> folderVault = std::exchange(deletingFolderVault_, std::nullopt);
    // Folder and vault are read before state_.close, which ends the request they belong to.
    const std::optional<UUID> folder = state_.deletingFolder;
    shownToken_ = 0;
    // Cleared before the state and the model are touched, because a scope change can come back
    // through modelChanged and syncSheets, which must not find the closed sheet still recorded as
    // shown.
    shown_.reset();
    state_.close(sheet);
    if (sheet == Sheet::deleteFolder && folder && folderVault) {
        // Every dismissal of the folder deletion moves a page that showed that folder up
        // to its vault, whether the folder went or not.
        if (const auto scope =
                VaultPageState::scopeAfterFolderDeletion(modelView(), *folder, *folderVault)) {
            model_.setVaultScope(*scope);
        }
    }
    // Opens whatever the state wants next, now that the closed sheet is out of the way.
    syncSheets();
}

}  // namespace quorvane::pages
