/*
 * Draws the sidebar's connected services and catalog groups, and carries out what a click, a menu
 * choice or a drop on them asks for. The constructor makes one frame and one keyed row list per
 * group; refresh() then computes the groups again from the model, the catalog, the services page,
 * the search text and the stored order, and fills those frames by position. Clicks move the window
 * and the services navigation, while drops and the move command write the stored order. Row
 * callbacks can run after a redraw or after the section is gone, so they hold copies and a guarded
 * pointer.
 */
#include "QuorvaneWindow/shell/ServicesSidebarSection.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane::shell {

namespace services_sidebar_detail {

// Keeps absent apart from empty: no value stays no value, while a present but empty string still
// yields one.
std::optional<QString> optionalText(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    return qText(*value);
}

// Warning leaves the switch for the last return, so the function returns a colour on every path.
// With no default label, a compiler that checks switches can report an enumerator added later.
QColor tint(SidebarStatusTint status) {
    switch (status) {
        case SidebarStatusTint::danger:
            return kit::V::danger;
        case SidebarStatusTint::success:
            return kit::V1::success;
        case SidebarStatusTint::warning:
            break;
    }
    return kit::V::warning;
}

// Copies what a row shows; statusColor keeps its default when the row has no status. The key, the
// menu and the drag payload are not carried over: refresh() hands those to the connection row
// itself.
SidebarRowFields fields(const ServicesSidebarRow& row, std::function<void()> action) {
    SidebarRowFields fields;
    fields.title = qText(row.title);
    fields.showsActions = row.showsActions;
    fields.subtitle = optionalText(row.subtitle);
    fields.count = row.count;
    fields.selected = row.selected;
    if (row.status) {
        fields.statusColor = tint(*row.status);
    }
    fields.statusPulses = row.statusPulses;
    fields.statusLabel = optionalText(row.statusLabel);
    fields.action = std::move(action);
    return fields;
}

}  // namespace services_sidebar_detail

using services_sidebar_detail::fields;

// --- Connection row ---------------------------------------------------------------------

ConnectionSidebarRow::ConnectionSidebarRow(QWidget* parent) : SidebarDropRow(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    row_ = new SidebarRow(SidebarRowFields{}, this);
    line->addWidget(row_, 1);
    menu_ = new SidebarActionMenu(QString(), {}, this);
    line->addWidget(menu_, 0, Qt::AlignRight | Qt::AlignVCenter);
    QAbstractButton* button = row_->button();
    // The position arrives in the button's coordinates and popup() wants global ones. The menu is
    // made at the request, so it is built after the latest setContent().
    connect(button, &QWidget::customContextMenuRequested, this, [this, button](const QPoint& at) {
        menu_->makeMenu(this)->popup(button->mapToGlobal(at));
    });
    // Reads payload_ when called rather than now, so a row that setContent() has reused is dragged
    // by its current payload without being registered again.
    makeDraggable(button, [this] { return payload_; });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ConnectionSidebarRow::setContent(SidebarRowFields fields,
                                      std::vector<SidebarMenuAction> actions,
                                      std::string payload) {
    // The menu takes the title before `fields` is moved into the row; the other way round it would
    // read a moved-from string.
    menu_->setTitle(fields.title);
    menu_->setActions(std::move(actions));
    row_->setFields(std::move(fields));
    payload_ = std::move(payload);
}

// --- Section ----------------------------------------------------------------------------

ServicesSidebarSection::ServicesSidebarSection(const SidebarSlotContext& context,
                                               desktop::Defaults& defaults, QWidget* parent)
    : QWidget(parent),
      context_(context),
      defaults_(defaults),
      storage_(defaults),
      order_(storage_) {
    setObjectName(QStringLiteral("sidebar.services"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(context.stacked ? 8 : 16);
    // This first result gives only the frames' titles, counts and number; refresh() below computes
    // the groups again for the rows.
    const std::vector<ServicesSidebarGroup> groups = ServicesSectionContent::sections(
        context_.model->state(), context_.nav->catalog(), context_.nav->destination(),
        context_.window->sidebarQuery(), order_, agentUseOf());
    // sections_ and lists_ grow together, so one index means the same group in both and in shown_.
    // connectionRow() and catalogRow() rely on the connections being the first.
    for (const ServicesSidebarGroup& group : groups) {
        auto* section = new SidebarSection(qText(group.title), group.count, this);
        column->addWidget(section);
        sections_.push_back(section);
        lists_.push_back(std::make_unique<kit::KeyedRowList>(section->contentLayout()));
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    refreshOnSidebarChanges(this, *context_.model, *context_.window, defaults_, lastQuery_,
                            [this] { refresh(); });
    // With `this` as the context object, Qt drops the connection when the section is destroyed, so
    // the handler cannot run on a dead one.
    connect(context_.nav, &ServicesNavigation::changed, this,
            [this](ServicesNavigation::Aspects aspects) {
                // Every switch of page sends the services area back to its landing and
                // says so a turn later: rows drawn for that page already stay as they are.
                if (aspects.testFlag(ServicesNavigation::Aspect::destination) &&
                    lastDestination_ != context_.nav->destination()) {
                    refresh();
                }
            });
    // Until this call the frames have no rows and lastDestination_ is empty, which compares
    // unequal to every page.
    refresh();
}

ServicesSidebarSection::~ServicesSidebarSection() = default;

// Captures the model and not the section, so the result stays usable after the section is gone, as
// long as the model lives. The clock is read for each connection asked about, so a refresh judges
// by its own time.
ServicesSectionContent::AgentUseOf ServicesSidebarSection::agentUseOf() const {
    return [model = context_.model](const Connection& connection) {
        return model->agentUse(connection, platform::SystemClock::shared().now());
    };
}

// The address is captured, so each section built by the slot works on the caller's own defaults
// and not on a copy.
SidebarSlot ServicesSidebarSection::slot(desktop::Defaults& defaults) {
    desktop::Defaults* stored = &defaults;
    return [stored](const SidebarSlotContext& context, QWidget* parent) -> QWidget* {
        return new ServicesSidebarSection(context, *stored, parent);
    };
}

void ServicesSidebarSection::refresh() {
    // The query and the page are recorded as drawn; the navigation handler in the constructor
    // compares the page to skip a needless redraw.
    lastQuery_ = context_.window->sidebarQuery();
    lastDestination_ = context_.nav->destination();
    shown_ = ServicesSectionContent::sections(context_.model->state(), context_.nav->catalog(),
                                              context_.nav->destination(), lastQuery_, order_,
                                              agentUseOf());
    // The actions hold the window's objects, never this section: the first thing most of
    // them do is move the window, which may build the sidebar again and retire this one.
    WindowState* window = context_.window;
    ServicesNavigation* nav = context_.nav;
    QPointer<ServicesSidebarSection> self = this;
    // Bounded by both sizes, since the number of frames was settled in the constructor; lists_ is
    // as long as sections_.
    for (std::size_t index = 0; index < shown_.size() && index < sections_.size(); ++index) {
        const ServicesSidebarGroup& group = shown_[index];
        sections_[index]->setCount(group.count);
        std::vector<std::string> keys;
        keys.reserve(group.rows.size());
        for (const ServicesSidebarRow& row : group.rows) {
            keys.push_back(row.key);
        }
        // Dereferences the result without testing for the end, so it may be asked only for keys
        // collected above. If two rows shared a key, both would be drawn from the first.
        const auto rowOf = [&group](const std::string& key) -> const ServicesSidebarRow& {
            return *std::ranges::find(group.rows, key, &ServicesSidebarRow::key);
        };
        // Captures by reference and is good for this pass of the loop only. The actions it makes
        // outlive the pass and therefore capture by value.
        const auto update = [&](QWidget* widget, const std::string& key, int) {
            const ServicesSidebarRow& row = rowOf(key);
            if (row.kind == ServicesSidebarRow::Kind::connection) {
                // A copy, because the next refresh() replaces shown_ and a reference into it would
                // dangle inside the click and menu actions.
                const Connection connection = *row.connection;
                const auto action = [window, nav, connection] {
                    // The row opens the connection as it was drawn: its provider's page,
                    // showing this connection of the provider's several.
                    if (auto provider = ServicesSectionContent::catalogRow(connection, nav->catalog())) {
                        window->select(AppMode::services);
                        nav->setDetail(std::move(*provider), connection.id);
                    }
                };
                // The cast holds because the factory below picks the widget class by the same
                // kind. A key must therefore keep its kind for as long as its widget is reused.
                auto* connectionRow = static_cast<ConnectionSidebarRow*>(widget);
                connectionRow->setContent(
                    fields(row, action),
                    menuActions<ConnectionMenuAction>(
                        row.menu,
                        [self, connection](const ConnectionMenuItem& item) {
                            // The guarded pointer turns null when the section is destroyed, so a
                            // choice made in a menu that outlived it does nothing.
                            if (self) {
                                self->runConnectionItem(item, connection);
                            }
                        }),
                    row.dragPayload.value_or(std::string()));
                // The target is the row's key, copied into the handler. Once the section is gone
                // the handler answers false, so the drop counts as not taken.
                connectionRow->setDropHandler(
                    [self, target = row.key](const std::vector<std::string>& strings) {
                        return self ? self->dropOnConnection(target, strings) : false;
                    });
                return;
            }
            // Each row that is not a connection must carry a destination; it is read without a
            // test.
            const ServicesDestination destination = *row.destination;
            static_cast<SidebarRow*>(widget)->setFields(fields(row, [window, nav, destination] {
                window->select(AppMode::services);
                nav->go(destination);
            }));
        };
        lists_[index]->apply(
            keys,
            [&](const std::string& key) -> QWidget* {
                if (rowOf(key).kind == ServicesSidebarRow::Kind::connection) {
                    return new ConnectionSidebarRow;
                }
                return new SidebarRow(SidebarRowFields{});
            },
            update);
    }
    updateGeometry();
}

void ServicesSidebarSection::runConnectionItem(const ConnectionMenuItem& item,
                                               const Connection& connection) {
    // Copied to locals because select() may build the sidebar again and retire this section; what
    // follows it must not read the members.
    WindowState* window = context_.window;
    ServicesNavigation* nav = context_.nav;
    WorkspaceModel* model = context_.model;
    switch (item.action) {
        case ConnectionMenuAction::move:
            // An item without a move does nothing.
            if (item.move) {
                reorderSidebar(order_, item.move->moved, item.move->target, model->state(),
                               SidebarOrder::servicesParent);
            }
            return;
        case ConnectionMenuAction::openService:
            // The connection may have gone since the menu was drawn.
            if (auto provider = ServicesSectionContent::openedService(connection.id, model->state(),
                                                                      nav->catalog())) {
                window->select(AppMode::services);
                nav->setDetail(std::move(*provider), connection.id);
            }
            return;
        case ConnectionMenuAction::reconnect:
            // The window turns to Services only when replaceCredential() returns true; otherwise
            // the user stays on the page they were on.
            if (nav->replaceCredential(connection.id, model->state().connections)) {
                window->select(AppMode::services);
            }
            return;
        case ConnectionMenuAction::remove:
            model->requestRemove(connection);
            return;
    }
}

// Writes the same sibling group as the menu's move command, so dragging and the menu change one
// order.
bool ServicesSidebarSection::dropOnConnection(const std::string& targetID,
                                              const std::vector<std::string>& strings) {
    return reorderSidebarByDrop(order_, strings, SidebarDragPayload::servicesArea, targetID,
                                context_.model->state(), SidebarOrder::servicesParent);
}

// The first list holds the connections. Casting a null pointer gives null, so an id without a row
// comes back as null.
ConnectionSidebarRow* ServicesSidebarSection::connectionRow(const std::string& id) const {
    if (lists_.empty()) {
        return nullptr;
    }
    return static_cast<ConnectionSidebarRow*>(lists_.front()->find(id));
}

// Section 0 is refused because its rows are ConnectionSidebarRow, which this cast would misread.
// With five lists, 1 to 4 pass and 5 gives null.
SidebarRow* ServicesSidebarSection::catalogRow(std::size_t section, const std::string& key) const {
    if (section == 0 || section >= lists_.size()) {
        return nullptr;
    }
    return static_cast<SidebarRow*>(lists_[section]->find(key));
}

}  // namespace quorvane::shell
