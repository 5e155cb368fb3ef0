/*
 * Builds the sidebar's list of projects and keeps it in step with the document, the search text
 * and the stored order. refresh() computes one content value into shown_, then gives its ids to a
 * keyed list that makes or refills one row per project. A row gets its text, menu and payload
 * through setContent(). User input travels back through closures: opening goes through the static
 * openSidebarProject(), and moves go through order_, which works on storage_ and so on the
 * defaults. Since opening a project may retire the section, those closures hold the window's
 * objects or a guarded pointer to the section.
 */
#include "QuorvaneWindow/shell/ProjectsSidebarSection.hpp"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/MeasuredLabel.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneCore/metadata/NavigationStructure.hpp"
#include "QuorvanePresentation/navigation/WindowRequests.hpp"

namespace quorvane::shell {

namespace projects_sidebar_detail {

// The insets are uneven on purpose: the 28 points at the trailing edge stay free of painted text
// because the action menu lies over them.
constexpr int leading = 8;
constexpr int trailing = 28;
constexpr int vertical = 4;
constexpr int symbolWidth = 14;
constexpr int symbolGap = 8;

// The button measures its height with this font and paints with it too, so a change here keeps the
// two in agreement.
QFont nameFont() { return kit::systemFont(12, kit::V1::Weight::medium); }

// The project's button: the folder symbol, the name on one line, and room at the trailing
// edge for the action menu drawn over it.
class ProjectRowButton : public kit::CardButton {
  public:
    explicit ProjectRowButton(ProjectSidebarRow* row) : kit::CardButton(6, row), row_(row) {
        kit::focusRing(this, 6);
        // The line height is rounded up so that no fraction of a glyph is cut, then padded above
        // and below: a line of 14.2 points gives 15 + 8 = 23.
        const int height =
            static_cast<int>(std::ceil(QFontMetricsF(nameFont()).height())) + 2 * vertical;
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Only the width is a preference here; the height repeats the one fixed in the constructor.
    QSize sizeHint() const override { return {160, height()}; }
    // 8 + 14 + 28 = 50 points, enough for the symbol and the menu when no room is left for the
    // name.
    QSize minimumSizeHint() const override { return {leading + symbolWidth + trailing, height()}; }

  protected:
    // The name is read from the row at paint time and no copy is kept here, so after a rename the
    // row only has to call update().
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(leading, vertical, -trailing, -vertical);
        painter.setFont(desktop::Fonts::symbols(12));
        painter.setPen(kit::V1::textSecondary);
        painter.drawText(QRectF(bounds.left(), bounds.top(), symbolWidth, bounds.height()),
                         Qt::AlignCenter, desktop::symbolText("folder"));
        // In a button 200 points wide the bounds run from 8 to 172, so the name starts at 30 and
        // may reach 164, which is 134 points. Below 66 points the result would be negative, hence
        // the clamp to zero.
        const qreal x = bounds.left() + symbolWidth + symbolGap;
        // At least 8 points stay free after the name.
        const qreal width = std::max<qreal>(0, bounds.right() - 8 - x);
        const QFont font = nameFont();
        painter.setFont(font);
        painter.setPen(kit::V1::text);
        painter.drawText(QRectF(x, bounds.top(), width, bounds.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(font).elidedText(row_->name(), Qt::ElideRight, width));
        // A widget takes one active painter at a time, so this one ends before the base class does
        // its own painting.
        painter.end();
        kit::CardButton::paintEvent(event);
    }

  private:
    // Not owned: the row is this button's parent.
    ProjectSidebarRow* row_;
};

}  // namespace projects_sidebar_detail

// --- Row --------------------------------------------------------------------------------

ProjectSidebarRow::ProjectSidebarRow(QWidget* parent) : SidebarDropRow(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    button_ = new projects_sidebar_detail::ProjectRowButton(this);
    // The button and the menu share one grid cell so that they overlap; raise() then keeps the
    // menu on top, where it gets the clicks at the trailing edge.
    grid->addWidget(button_, 0, 0);
    menu_ = new SidebarActionMenu(QString(), {}, this);
    grid->addWidget(menu_, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    menu_->raise();
    connect(button_, &QAbstractButton::clicked, this, [this] {
        // Opening may rebuild the sidebar and retire this row; hold the action itself.
        const auto open = open_;
        if (open) {
            open();
        }
    });
    button_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the button's own coordinates, while popup() takes global ones.
    connect(button_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        menu_->makeMenu(this)->popup(button_->mapToGlobal(at));
    });
    // The payload is passed as a function that reads payload_, so a later setContent() needs no
    // second call here.
    makeDraggable(button_, [this] { return payload_; });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Refills the row in place. The list calls this again for a row it already has, so each step must
// bear repeating.
void ProjectSidebarRow::setContent(const ProjectsSidebarRow& content, std::function<void()> open,
                                   std::vector<SidebarMenuAction> actions) {
    name_ = qText(content.name);
    const QString spoken = qText(content.accessibilityLabel);
    button_->setAccessibleName(spoken);
    const QString identifier = QStringLiteral("sidebar.") + spoken;
    // The focus watcher is asked for on the first fill only; later fills just rename the button,
    // so refreshes do not request one watcher after another.
    if (!scrollWatched_) {
        kit::scrollsIntoViewWhenFocused(button_, identifier);
        scrollWatched_ = true;
    } else {
        button_->setObjectName(identifier);
    }
    menu_->setTitle(name_);
    menu_->setActions(std::move(actions));
    payload_ = content.dragPayload;
    open_ = std::move(open);
    // The name is painted by hand rather than held by a label, so nothing else would repaint it.
    button_->update();
}

// --- Section ----------------------------------------------------------------------------

ProjectsSidebarSection::ProjectsSidebarSection(const SidebarSlotContext& context,
                                               desktop::Defaults& defaults, QWidget* parent)
    : QWidget(parent),
      context_(context),
      defaults_(defaults),
      storage_(defaults),
      order_(storage_) {
    // order_ is built over storage_, and members are initialised in the order the class declares
    // them, so storage_ has to stay declared before order_.
    setObjectName(QStringLiteral("sidebar.projects"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    section_ = new SidebarSection(
        qText(ProjectsSectionContent::title),
        static_cast<std::int64_t>(context_.model->state().projects.size()), this);
    column->addWidget(section_);
    hint_ = new kit::MeasuredLabel(qText(ProjectsSectionContent::emptyHint), section_);
    hint_->setObjectName(QStringLiteral("sidebar.projects.hint"));
    hint_->setTextFormat(Qt::PlainText);
    hint_->setWordWrap(true);
    hint_->setFont(kit::systemFont(12));
    hint_->setContentsMargins(8, 8, 8, 8);
    kit::setTextColour(hint_, kit::V1::textMuted);
    section_->contentLayout()->addWidget(hint_);
    // The rows get a host widget of their own so that refresh() can show or hide them as a whole,
    // apart from the hint.
    rowsHost_ = new QWidget(section_);
    auto* rows = new QVBoxLayout(rowsHost_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    section_->contentLayout()->addWidget(rowsHost_);
    list_ = new kit::KeyedRowList(rows);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    refreshOnSidebarChanges(this, *context_.model, *context_.window, defaults_, lastQuery_,
                            [this] { refresh(); });
    // The subscription above covers later changes; the first fill is made by hand.
    refresh();
}

// The list is not handed to the widget tree, so it is deleted here, while the layout it works on
// and the rows still exist: child widgets go later, in the base class destructor.
ProjectsSidebarSection::~ProjectsSidebarSection() { delete list_; }

// The returned factory captures a pointer to the defaults, not a copy, and makes a new section on
// each call, with the given parent.
SidebarSlot ProjectsSidebarSection::slot(desktop::Defaults& defaults) {
    desktop::Defaults* stored = &defaults;
    return [stored](const SidebarSlotContext& context, QWidget* parent) -> QWidget* {
        return new ProjectsSidebarSection(context, *stored, parent);
    };
}

// Static, so that a closure can call it after the section that made the closure is gone.
bool ProjectsSidebarSection::openSidebarProject(const UUID& id, WindowState& window,
                                                WorkspaceModel& model,
                                                desktop::NotificationBus& bus) {
    // The id is looked up in the model's present state, not in shown_, and before anything
    // changes, so an outdated id leaves the window as it was.
    const std::optional<Project> project = ProjectsSectionContent::project(id, model.state());
    if (!project) {
        return false;
    }
    // The mode changes before the post, so listeners hear the name when the window is already in
    // projects mode.
    window.select(AppMode::projects);
    bus.post(qText(WindowRequests::openProjectNotification), project->name);
    return true;
}

// Recomputes the whole content on each call and leaves it to the keyed list to match rows with
// ids.
void ProjectsSidebarSection::refresh() {
    lastQuery_ = context_.window->sidebarQuery();
    shown_ = ProjectsSectionContent::of(context_.model->state(), lastQuery_, order_);
    section_->setCount(shown_.count);
    hint_->setVisible(shown_.hint.has_value());
    rowsHost_->setVisible(!shown_.rows.empty());

    // The keys are the id texts in display order; projectRow() finds rows by the same text.
    std::vector<std::string> keys;
    keys.reserve(shown_.rows.size());
    for (const ProjectsSidebarRow& row : shown_.rows) {
        keys.push_back(row.id.toString());
    }
    // The result is dereferenced without an end check, so a key must come from the list built just
    // above. The reference points into shown_ and lasts until the next refresh() replaces it.
    const auto rowOf = [this](const std::string& key) -> const ProjectsSidebarRow& {
        return *std::ranges::find_if(shown_.rows, [&key](const ProjectsSidebarRow& row) {
            return row.id.toString() == key;
        });
    };
    // The actions hold the window's objects, never this section, which opening a project
    // may retire.
    WindowState* window = context_.window;
    WorkspaceModel* model = context_.model;
    desktop::NotificationBus* bus = context_.bus;
    QPointer<ProjectsSidebarSection> self = this;
    // The first callback makes an empty row and the second fills it. The second captures this
    // function's locals by reference, so it may run only during apply().
    list_->apply(
        keys, [](const std::string&) -> QWidget* { return new ProjectSidebarRow; },
        [&](QWidget* widget, const std::string& key, int) {
            const ProjectsSidebarRow& row = rowOf(key);
            auto* projectRow = static_cast<ProjectSidebarRow*>(widget);
            const UUID id = row.id;
            // The menu closure copies `row` whole, because shown_ may have been replaced by the
            // time an item is chosen.
            projectRow->setContent(
                row,
                [window, model, bus, id] { openSidebarProject(id, *window, *model, *bus); },
                menuActions<ProjectMenuAction>(row.menu, [self, row](const ProjectMenuItem& item) {
                    if (self) {
                        self->runProjectItem(item, row);
                    }
                }));
            // Once the section is gone the guarded pointer is null and the drop is reported as not
            // taken.
            projectRow->setDropHandler([self, key](const std::vector<std::string>& strings) {
                return self ? self->dropOnProject(key, strings) : false;
            });
        });
    // The number of rows may have changed the height, so the parent layout is told to ask again.
    updateGeometry();
}

void ProjectsSidebarSection::runProjectItem(const ProjectMenuItem& item,
                                            const ProjectsSidebarRow& row) {
    // These pointers are copied to locals first: opening a project may destroy this section, and
    // context_ with it.
    WindowState* window = context_.window;
    WorkspaceModel* model = context_.model;
    desktop::NotificationBus* bus = context_.bus;
    switch (item.action) {
        case ProjectMenuAction::move:
            // An item without a move changes nothing.
            if (item.move) {
                reorderSidebar(order_, item.move->moved, item.move->target, model->state(),
                               SidebarOrder::projectsParent);
            }
            return;
        case ProjectMenuAction::open:
            openSidebarProject(row.id, *window, *model, *bus);
            return;
        case ProjectMenuAction::duplicateStructure:
            model->duplicateProjectStructure(row.id);
            return;
        case ProjectMenuAction::exportStructure:
            if (auto structure = NavigationStructure::project(row.id, model->state())) {
                model->exportStructure(*structure);
            }
            return;
        case ProjectMenuAction::manageMappings:
            // The mappings request follows only a successful opening. It uses the local `bus`,
            // since this section may no longer exist by then.
            if (openSidebarProject(row.id, *window, *model, *bus)) {
                bus->post(qText(WindowRequests::manageMappingsNotification));
            }
            return;
        case ProjectMenuAction::remove:
            if (row.removable) {
                model->requestRemove(*row.removable);
            }
            return;
    }
}

// `targetID` is the key of the row under the drop, so it is a project's id text.
bool ProjectsSidebarSection::dropOnProject(const std::string& targetID,
                                           const std::vector<std::string>& strings) {
    return reorderSidebarByDrop(order_, strings, SidebarDragPayload::projectsArea, targetID,
                                context_.model->state(), SidebarOrder::projectsParent);
}

// The cast holds because the factory in refresh() makes only ProjectSidebarRow; a null result
// passes through it as null.
ProjectSidebarRow* ProjectsSidebarSection::projectRow(const std::string& id) const {
    return static_cast<ProjectSidebarRow*>(list_->find(id));
}

}  // namespace quorvane::shell
