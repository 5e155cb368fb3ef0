/*
 * Draws the projects page and runs its modal sheets. Model changes, bus notifications and clicks
 * alter state_, and render() then redraws the header, the banner and the content from a fresh
 * projection. The content is either refreshed in place or built again, and the widgets that
 * outlive a page (the project overview, the MCP card) are lifted out of the old one before it is
 * deleted. Requests for a sheet are kept in state_ as well and go through syncSheets(), which
 * opens one at a time. When the host reports that sheet closed, hostDismissed() clears its request
 * and lets the next one open.
 */
#include "QuorvaneWindow/pages/projects/ProjectsLandingView.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/WorkspaceViews.hpp"
#include "QuorvaneWindow/pages/projects/AddEnvironmentSheet.hpp"
#include "QuorvaneWindow/pages/projects/MCPSetupCard.hpp"
#include "QuorvaneWindow/pages/projects/NewProjectSheet.hpp"
#include "QuorvaneWindow/pages/projects/ProjectCard.hpp"
#include "QuorvaneWindow/pages/projects/ProjectOverview.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsViewParts.hpp"
#include "QuorvanePresentation/navigation/CommandNotifications.hpp"

namespace quorvane::pages {

namespace projects_landing_view {

// The kinds are stored in shownSheet_, where -1 stands for no sheet, so every value here has to
// stay at zero or above.
enum Sheet { newProjectSheet = 0, addEnvironmentSheet, buildBindingSheet, mcpSetupSheet, envMappingSheet };
constexpr int columnPadding = 20;
// The column stops growing at this width: with 20 of padding on each side, a viewport wider than
// 1480 leaves the surplus beside it.
constexpr int maximumColumn = 1440;

// Callers fetch the layout back with holder->layout(), and browsing() and results() cast it to
// QVBoxLayout, so it must remain one. The parent may be null; the holder then belongs to whatever
// it is placed in later.
QWidget* column(QWidget* parent, int spacing) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return holder;
}

// A rail row on the selection's tint while it is the page's selection.
class RailRowHolder : public QWidget {
  public:
    // The layout makes the row a child of this holder. The selection is fixed for the holder's
    // life: a change of selection is shown by building the rail again.
    RailRowHolder(QWidget* row, bool selected, QWidget* parent)
        : QWidget(parent), selected_(selected) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->addWidget(row);
    }

  protected:
    // The row is a child and paints after this, so the tint lies beneath it.
    void paintEvent(QPaintEvent*) override {
        if (!selected_) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = kit::V::accent;
        // The tint is a copy, so the shared accent colour keeps its own opacity.
        tint.setAlphaF(0.16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        // A holder 200 wide is tinted from 2 to 198, while its row spans 8 to 192, so the tint
        // reaches 6 past the row on either side.
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 0, -2, 0), 8, 8);
    }

  private:
    bool selected_;
};

// Keeps the scrolling column as tall as its content at the viewport's width: the scroll
// area alone sizes it from its minimum, which squeezes wrapped text and cards together.
class FitToContent : public QObject {
  public:
    // The scroll area owns this object, and the page is held weakly because the area can delete or
    // replace it first.
    FitToContent(QScrollArea* area, QWidget* page) : QObject(area), area_(area), page_(page) {
        area->viewport()->installEventFilter(this);
        // The first measurement waits for the event loop, when the caller has finished placing the
        // page; the timer is dropped if this object is destroyed before then.
        QTimer::singleShot(0, this, [this] { fit(); });
    }

    void fit() {
        if (!page_ || page_->layout() == nullptr) {
            return;
        }
        QLayout* layout = page_->layout();
        const int width = area_->viewport()->width();
        // Changes still pending in the layout are applied first, otherwise the height below could
        // be that of the earlier content.
        layout->activate();
        // Wrapped text needs more height as the width shrinks, so a layout that can answer for a
        // width is asked about the viewport's; the plain size hint serves the rest.
        const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                       : layout->totalSizeHint().height();
        // Setting a minimum height can bring another layout request to the viewport and so lead
        // back here. Skipping an unchanged height ends that round.
        if (height > 0 && page_->minimumHeight() != height) {
            page_->setMinimumHeight(height);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A resize changes where the text wraps, and a layout request tells of changed content;
        // both can alter the height needed.
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
            fit();
        }
        // The event is passed on, so the viewport still handles it after the measurement.
        return QObject::eventFilter(watched, event);
    }

  private:
    QScrollArea* area_;
    QPointer<QWidget> page_;
};

// Brings a page drawn again back to where the owner had scrolled the one it replaces. The
// new page reaches its full height over a few layout passes, so the position is set once
// the range holds it; the owner's first scroll of the new page ends the wait.
void keepScroll(QScrollArea* area, int value) {
    // Zero means the old page stood at its top, which is where a new page starts anyway.
    if (value <= 0) {
        return;
    }
    QScrollBar* bar = area->verticalScrollBar();
    // The two connections have to end each other after this function has returned, so their
    // handles live in a list that both handlers share.
    auto waits = std::make_shared<std::vector<QMetaObject::Connection>>();
    auto stop = [waits] {
        for (const auto& connection : *waits) {
            QObject::disconnect(connection);
        }
        waits->clear();
    };
    // With a saved position of 900, a maximum of 600 is let pass, since the bar would clamp to
    // 600. Once the maximum reaches 1200 the position is set to 900 and both connections end.
    waits->push_back(QObject::connect(bar, &QScrollBar::rangeChanged, bar,
                                      [bar, value, stop](int, int maximum) {
                                          if (maximum >= value) {
                                              bar->setValue(value);
                                              stop();
                                          }
                                      }));
    // This signal comes from the owner's own scrolling and not from setValue(), so restoring the
    // position is not mistaken for a scroll.
    waits->push_back(QObject::connect(bar, &QAbstractSlider::actionTriggered, bar,
                                      [stop](int) { stop(); }));
    // The range may hold the position already, and then no further change of it need come to set
    // it.
    if (bar->maximum() >= value) {
        bar->setValue(value);
        stop();
    }
}

// Fills the place of a sheet whose builder was not supplied in the page's parts. Its size matches
// the one present() gives the host, and close is what its shell calls to leave.
QWidget* standIn(const QString& title, std::function<void()> close) {
    auto* body = new QLabel(QStringLiteral("This view is not part of this build yet."));
    body->setTextFormat(Qt::PlainText);
    return new V1ModalShell(title, 480, 220, true, std::move(close), body);
}

}  // namespace projects_landing_view

// The model is dereferenced at once, so inputs.model must not be null. A missing bus falls back to
// the shared one, and missing routes to those of the process.
ProjectsLandingView::ProjectsLandingView(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      model_(*inputs_.model),
      bus_(inputs_.bus != nullptr ? *inputs_.bus : desktop::NotificationBus::shared()) {
    setObjectName(QStringLiteral("projects-page"));
    const DevelopmentRoutes routes = inputs_.routes ? *inputs_.routes : DevelopmentRoutes::process();
    state_ = ProjectsPageState::initial(routes.projectName(), routes.opensEnvMapping());
    // The starting value for modelChanged(), which tells the page state about loading when this
    // value flips and not on each notification.
    lastLoaded_ = model_.hasLoaded();
    frame_ = new QVBoxLayout(this);
    frame_->setContentsMargins(0, 0, 0, 0);
    frame_->setSpacing(0);
    bannerHolder_ = new QWidget(this);
    bannerHolder_->setObjectName(QStringLiteral("projects-banner-holder"));
    auto* bannerLayout = new QVBoxLayout(bannerHolder_);
    // The side margins equal the content column's padding, so the banner lines up with what stands
    // below it.
    bannerLayout->setContentsMargins(projects_landing_view::columnPadding, 0,
                                     projects_landing_view::columnPadding, 8);
    bannerHolder_->hide();
    contentLayout_ = new QVBoxLayout;
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    frame_->addWidget(bannerHolder_);
    // The stretch gives the content all the height that the header and the banner leave.
    frame_->addLayout(contentLayout_, 1);
    host_ = new SheetHost(this);
    connect(host_, &SheetHost::dismissed, this,
            [this](quint64 token) { hostDismissed(SheetHost::Token(token)); });
    connect(&model_, &WorkspaceModel::changed, this,
            [this](WorkspaceModel::Aspects aspects) { modelChanged(aspects); });
    subscribe();
    // The width is set before the first render() because the choice between compact and wide reads
    // width(). Otherwise the first page could be built for the wrong one and made again at the
    // first resize.
    if (inputs_.initialWidth > 0) {
        resize(inputs_.initialWidth, height());
    }
    render();
    // The initial state may already ask for a sheet; it opens here, over a page that has been
    // drawn.
    syncSheets();
}

ProjectsLandingView::~ProjectsLandingView() {
    // The host is a child and is destroyed after this class's own members. A dismissal reported
    // during that teardown would otherwise run hostDismissed() on members that are gone.
    disconnect(host_, nullptr, this, nullptr);
}

bool ProjectsLandingView::isCompact() const {
    return ProjectsPageState::isCompact(width());
}

// Each handler changes the page state first and draws or opens a sheet after it, the same path
// that a click takes.
void ProjectsLandingView::subscribe() {
    bus_.subscribeWhileVisible<std::string>(this, qText(CommandNotifications::openLanding),
                                            [this](const std::string& page) {
                                                // The notification carries the name of the landing
                                                // to open, and names other than this page's are left
                                                // alone.
                                                if (page != ProjectsPageState::landingObject) {
                                                    return;
                                                }
                                                state_.openLanding(page);
                                                render();
                                            });
    // The payload is not read, so it is taken as any type.
    bus_.subscribeWhileVisible<std::any>(this, qText(CommandNotifications::manageMappings),
                                         [this](const std::any&) { openEnvMapping(); });
    bus_.subscribeWhileVisible<std::string>(
        this, qText(CommandNotifications::openProject), [this](const std::string& name) {
            // The project comes by name, so a projection of the model as it is now goes along to
            // find it in.
            state_.openProject(ProjectsLandingProjection(model_.state(), model_.openInvocations()), name);
            render();
        });
}

void ProjectsLandingView::modelChanged(WorkspaceModel::Aspects aspects) {
    // The page state hears of the flip before anything is drawn, so the render() below already
    // works from the adjusted state.
    if (aspects.testFlag(WorkspaceModel::LoadedAspect) && model_.hasLoaded() != lastLoaded_) {
        lastLoaded_ = model_.hasLoaded();
        state_.loadedChanged(lastLoaded_, ProjectsLandingProjection(model_.state(), model_.openInvocations()));
    }
    // A change that carries one of these aspects together with activity takes this full path
    // alone; render() also brings an open overview up to date.
    if (aspects & (WorkspaceModel::StateAspect | WorkspaceModel::LoadedAspect |
                   WorkspaceModel::NoticeAspect | WorkspaceModel::ErrorAspect |
                   WorkspaceModel::ConnectTasksAspect)) {
        render();
    } else if (aspects & WorkspaceModel::ActivityAspect) {
        // The activity moves only the open overview's figures: it is brought up to date
        // in place, and the page around it (its scroll position above all) stays.
        if (overview_ && overviewSlot_) {
            // If the selected project is missing from the projection, nothing is done here: taking
            // the overview away is left to render().
            const ProjectsLandingProjection projection(model_.state(), model_.openInvocations());
            if (const auto summary = projection.project(state_.selectedProjectID)) {
                overview_->update(*summary, isCompact());
            }
        }
    }
}

void ProjectsLandingView::setNavigationToggle(std::optional<kit::CompactNavigationToggle> toggle) {
    // Kept as well as passed on, because renderHeader() hands it to each header it makes later.
    inputs_.navigationToggle = toggle;
    if (header_ != nullptr) {
        header_->setNavigationToggle(std::move(toggle));
    }
}

// An empty id is how the back button, and a rail row or chip without a project, return to the page
// with no project open.
void ProjectsLandingView::selectProject(const std::optional<UUID>& id) {
    state_.selectedProjectID = id;
    render();
}

void ProjectsLandingView::setQuery(const std::string& query) {
    // When the field shows something else, only the field is changed: its queryChanged handler
    // then stores the text and draws, so the page is not drawn twice. With no header, or with the
    // text already there, the query is stored directly.
    if (header_ != nullptr && utf8(header_->searchField()->query()) != query) {
        header_->searchField()->setQuery(qText(query));
        return;
    }
    state_.query = query;
    render();
}

// Raising the flag is only a request. If another sheet is open, the flag stays up and syncSheets()
// takes it once that sheet closes.
void ProjectsLandingView::openNewProject() {
    state_.showNewProject = true;
    syncSheets();
}

void ProjectsLandingView::openMCPSetup() {
    state_.showMCPSetup = true;
    syncSheets();
}

void ProjectsLandingView::openEnvMapping() {
    state_.showEnvMapping = true;
    syncSheets();
}

void ProjectsLandingView::addEnvironment(const std::optional<UUID>& id) {
    // The state settles which project, if any, the request is for; syncSheets() opens the sheet
    // only if a target was set.
    state_.requestAddEnvironment(model_.state(), id);
    syncSheets();
}

void ProjectsLandingView::buildBinding(const std::optional<UUID>& id) {
    // Works as addEnvironment() does, through buildBindingFor.
    state_.requestBuildBinding(model_.state(), id);
    syncSheets();
}

// --- Drawing --------------------------------------------------------------------------

void ProjectsLandingView::render() {
    // The header and the content share one projection, so both show the same moment of the model.
    const ProjectsLandingProjection projection(model_.state(), model_.openInvocations());
    renderHeader(projection);
    renderBanner();
    renderContent(projection);
    // Last, because the content may now be a new scroll area that a running reveal has to move to.
    followReveal();
}

// Scrolls the page to a binding that has just been made. Forgetting the area served before makes
// followReveal() attach again, even when the page is still the same one.
void ProjectsLandingView::revealBinding(const UUID& bindingID) {
    revealing_ = bindingID;
    revealedIn_ = nullptr;
    followReveal();
    // However the page grows into its height, its first second after the sheet is the
    // reveal's; later layouts are the owner's again.
    QPointer<ProjectsLandingView> self(this);
    // The id is compared so that an older timer cannot end a newer reveal: if B begins 400 ms
    // after A, A's timer finds B and leaves it, and B ends at 1400 ms.
    QTimer::singleShot(1000, this, [self, bindingID] {
        if (self && self->revealing_ == bindingID) {
            self->revealing_.reset();
        }
    });
}

// Runs after each render and attaches once to each scroll area while a reveal lasts. Content that
// is not a scroll area is passed over.
void ProjectsLandingView::followReveal() {
    auto* area = qobject_cast<QScrollArea*>(content_.data());
    if (!revealing_ || area == nullptr || area == revealedIn_) {
        return;
    }
    // Marked before connecting, so a further render() of the same area does not connect its bar a
    // second time.
    revealedIn_ = area;
    const QString name = QStringLiteral("binding-") + qText(revealing_->toString());
    QPointer<ProjectsLandingView> self(this);
    QPointer<QScrollArea> guarded(area);
    // A copy, since revealing_ can be reset or moved to another binding before the delayed calls
    // below run.
    const UUID id = *revealing_;
    const auto bring = [self, guarded, name, id] {
        // Everything is checked again because this runs later: the page or the area may be gone,
        // or the reveal over.
        if (!self || !guarded || self->revealing_ != id || guarded->widget() == nullptr) {
            return;
        }
        QWidget* row = guarded->widget()->findChild<QWidget*>(name);
        if (row == nullptr) {
            return;
        }
        // The section with its heading where it fits, and the row itself in any case.
        for (QWidget* up = row->parentWidget(); up != nullptr && up != guarded->widget();
             up = up->parentWidget()) {
            if (up->objectName() == QStringLiteral("bindings-section")) {
                // The section comes first and the row after it. Where the section is taller than
                // the viewport, the second call has the last word and the row ends up in view.
                guarded->ensureWidgetVisible(up, 0, 12);
                break;
            }
        }
        guarded->ensureWidgetVisible(row, 0, 24);
        // The keyboard goes back to where the owner was, not to the window's first control.
        QWidget* focus = QApplication::focusWidget();
        // Focus that already lies within the page is left where it is.
        if (focus == nullptr || !self->isAncestorOf(focus)) {
            if (auto* build = guarded->widget()->findChild<QWidget*>(QStringLiteral("new-binding"))) {
                build->setFocus(Qt::OtherFocusReason);
            }
        }
    };
    QScrollBar* bar = area->verticalScrollBar();
    // A growing page changes its range several times, and each change places the row again while
    // the reveal lasts. The area is the context, so the connection goes with it.
    connect(bar, &QScrollBar::rangeChanged, area, [area, bring] {
        // Placed once the page's own layout has run.
        QTimer::singleShot(0, area, bring);
    });
    // A scroll by the owner ends the reveal at once. The scrolling done by ensureWidgetVisible()
    // does not raise this signal.
    connect(bar, &QAbstractSlider::actionTriggered, this, [self, id] {
        if (self && self->revealing_ == id) {
            self->revealing_.reset();
        }
    });
    // A page already at its full height may not change its range again, so one placement is made
    // regardless.
    QTimer::singleShot(0, area, bring);
}

void ProjectsLandingView::renderHeader(const ProjectsLandingProjection& projection) {
    const ProjectsPageState::Header wanted = state_.header(projection);
    // An equal header is kept, so typing in the search, which calls render() through queryChanged,
    // normally leaves the field with its focus and cursor.
    if (header_ != nullptr && wanted == shownHeader_) {
        return;
    }
    shownHeader_ = wanted;
    // The text moves from the old field to the new one; the state's query serves the first header.
    const QString query =
        header_ != nullptr ? header_->searchField()->query() : qText(state_.query);
    auto* button = new kit::PrimaryButton(qText(ProjectsPageState::newProjectTitle), false);
    button->setObjectName(QStringLiteral("new-project"));
    button->setAccessibleDescription(qText(ProjectsPageState::newProjectHint));
    connect(button, &QAbstractButton::clicked, this, [this] { openNewProject(); });
    std::optional<QString> back;
    std::function<void()> onBack;
    // Without a back title both the title and the handler stay empty, and the header is made with
    // no way back.
    if (wanted.backTitle) {
        back = qText(*wanted.backTitle);
        onBack = [this] { selectProject(std::nullopt); };
    }
    auto* header =
        new kit::V1CommandHeader(qText(wanted.title), back, onBack,
                                 qText(ProjectsPageState::searchPlaceholder), {}, {button}, this);
    header->setNavigationToggle(inputs_.navigationToggle);
    // Set before the signal is connected, so that restoring the text does not call render() from
    // within render().
    header->searchField()->setQuery(query);
    connect(header->searchField(), &kit::V1SearchField::queryChanged, this,
            [this](const QString& text) {
                state_.query = utf8(text);
                render();
            });
    if (header_ != nullptr) {
        // The layout hands back the item that held the old header, and it is now ours to delete;
        // that does not delete the header itself.
        delete frame_->replaceWidget(header_, header);
        header_->hide();
        // Deleted later because the click being handled may come from the old header's own back
        // button.
        header_->deleteLater();
    } else {
        // The constructor has already added the banner and the content, so the first header goes
        // in above them.
        frame_->insertWidget(0, header);
    }
    header_ = header;
}

void ProjectsLandingView::renderBanner() {
    banner_.offer(
        model_.status(ShellPage::projects), [this] { model_.dismissStatusNotice(); }, bannerHolder_,
        bannerHolder_->layout(), QStringLiteral("projects-status-banner"));
    // With no banner the whole holder is hidden, so its bottom margin of 8 leaves no gap.
    bannerHolder_->setVisible(banner_.banner() != nullptr);
}

void ProjectsLandingView::renderContent(const ProjectsLandingProjection& projection) {
    // Drawing in place needs the same kind of content, a page made by browsing(), the same width
    // class and the same shape. refreshBrowsing() is tested last because it changes the page, and
    // when it declines, the page is built again.
    const bool compact = isCompact();
    // A change of the document that leaves the view's shape as it is (another process
    // renamed a project, a poll brought a receipt) is drawn in place: the page is not
    // made again and stays where the owner scrolled it.
    if (state_.content(model_.hasLoaded(), projection, compact) == shown_ && content_ &&
        content_ == browsingArea_ && content_ != dashboard_ && compact == lastCompact_ &&
        browsingShape(projection, compact) == browsingShape_ &&
        refreshBrowsing(projection, compact)) {
        return;
    }
    // The same view drawn again keeps where the owner had scrolled it.
    int scrolled = 0;
    // The position is carried over only for the same project at the same width class; another
    // selection starts at the top. It has to be read before the old area is replaced.
    if (auto* area = qobject_cast<QScrollArea*>(content_.data());
        area != nullptr && content_ != dashboard_ && compact == lastCompact_ &&
        shownProjectID_ == state_.selectedProjectID) {
        scrolled = area->verticalScrollBar()->value();
    }
    // Stored after the comparisons above, which need the values of the previous drawing.
    shownProjectID_ = state_.selectedProjectID;
    lastCompact_ = compact;
    // The card sits inside the page about to be replaced. Moving it to this widget keeps it from
    // being deleted along with that page.
    if (resultsMCP_) {
        resultsMCP_->hide();
        resultsMCP_->setParent(this);
    }
    shown_ = state_.content(model_.hasLoaded(), projection, compact);
    // The open overview keeps its sheets, confirmations and clock across redraws.
    const auto summary = projection.project(state_.selectedProjectID);
    // Nothing is selected, or the project is gone, so the overview goes too. When another project
    // is selected the overview stays, and browsing() gives it the new summary.
    if (overview_ && !summary) {
        overview_->hide();
        overview_->deleteLater();
        overview_ = nullptr;
    }
    if (overview_) {
        // Taken out of its slot for the same reason as the card: the slot is deleted with the old
        // page.
        overview_->setParent(this);
        overview_->hide();
    }
    QWidget* built = nullptr;
    if (shown_ == ProjectsPageState::Content::landing) {
        // The dashboard is used again as it stands while the width class holds; only a change of
        // class, or having left the landing, calls its factory again.
        if (inputs_.parts.dashboard && dashboard_ && dashboardCompact_ == compact) {
            built = dashboard_;
        } else if (inputs_.parts.dashboard) {
            ProjectsDashboardInputs given;
            given.model = &model_;
            // This points to a local of render(), so it is good only while the factory runs and
            // must not be kept.
            given.projection = &projection;
            given.compact = compact;
            given.bus = &bus_;
            given.onScanImport = [this] { openNewProject(); };
            given.onCopyAgentInstruction = [this] { openMCPSetup(); };
            given.onReviewExport = [this] { openEnvMapping(); };
            given.onManageMapping = [this] { openEnvMapping(); };
            built = inputs_.parts.dashboard(given);
            dashboard_ = built;
            dashboardCompact_ = compact;
        }
        if (built == nullptr) {
            // Until the dashboard is joined, the landing shows the browsing view's results.
            built = browsing(projection, compact);
        }
    } else {
        built = browsing(projection, compact);
    }
    // Named after what is shown, not after who built it: a browsing page that stands in for the
    // dashboard is named as the landing.
    built->setObjectName(shown_ == ProjectsPageState::Content::landing
                             ? QStringLiteral("projects-landing")
                             : QStringLiteral("projects-browsing"));
    if (content_ && content_ != built) {
        contentLayout_->removeWidget(content_);
        content_->hide();
        // Forgotten before it is deleted, so that the next landing builds a new dashboard.
        if (content_ == dashboard_) {
            dashboard_ = nullptr;
        }
        content_->deleteLater();
    }
    // A dashboard used again is already in the layout and is not added twice.
    if (content_ != built) {
        content_ = built;
        contentLayout_->addWidget(built);
        // Only pages from browsing() have their position restored; a dashboard that is itself a
        // scroll area is left alone.
        if (auto* area = qobject_cast<QScrollArea*>(built); area != nullptr && built != dashboard_) {
            projects_landing_view::keepScroll(area, scrolled);
        }
    }
    // browsing() prepares the overview and its slot but leaves the two apart; they are joined
    // here. Setting a new parent hides a widget, hence the show().
    if (overview_ && overviewSlot_) {
        overviewSlot_->layout()->addWidget(overview_);
        overview_->show();
    }
}

// Builds the scrolling page in one of four forms: loading, no projects, picker above the content,
// or rail beside it. The members it sets tell refreshBrowsing() which parts can later be
// exchanged.
QWidget* ProjectsLandingView::browsing(const ProjectsLandingProjection& projection, bool compact) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, while its height comes from the minimum that
    // FitToContent sets.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    kit::darkScrollBar(scroll->verticalScrollBar());
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(projects_landing_view::columnPadding, projects_landing_view::columnPadding,
                               projects_landing_view::columnPadding, projects_landing_view::columnPadding);
    QWidget* column = projects_landing_view::column(page, 16);
    column->setMaximumWidth(projects_landing_view::maximumColumn);
    centre->addWidget(column, 1);
    // In place before its rows: the scroll area lays its widget out when it is given one,
    // at the width it has before the window shows it, and a full page would be measured
    // there once for nothing, its wrapped text shaped at a width it is never shown at.
    scroll->setWidget(page);
    auto* rows = static_cast<QVBoxLayout*>(column->layout());
    // These still refer to the previous page, so all are cleared first; a branch below then sets
    // only what its own form has.
    overviewSlot_ = nullptr;
    browsingArea_ = scroll;
    browsingShape_ = browsingShape(projection, compact);
    browsingRail_ = nullptr;
    browsingLine_ = nullptr;
    browsingPicker_ = nullptr;
    browsingResults_ = nullptr;
    browsingResultsColumn_ = nullptr;
    const auto content = state_.content(model_.hasLoaded(), projection, compact);
    // Tested before the empty case, because a model that has not loaded may have no projects to
    // show either and must not be announced as empty.
    if (!model_.hasLoaded()) {
        rows->addWidget(new kit::LoadingState(qText(ProjectsPageState::loadingMessage), column));
        rows->addWidget(quickActions(projection, compact));
    } else if (projection.projects().empty()) {
        auto* card = new kit::EmptyStateCard(
            qText(ProjectsPageState::emptyTitle), QStringLiteral("folder.badge.plus"),
            qText(ProjectsPageState::emptyMessage),
            kit::EmptyStateAction{qText(ProjectsPageState::emptyPrimary),
                                  [this] { openNewProject(); }},
            kit::EmptyStateAction{qText(ProjectsPageState::emptySecondary),
                                  [this] { openMCPSetup(); }},
            column);
        card->setObjectName(QStringLiteral("projects-empty"));
        rows->addWidget(card);
        rows->addWidget(quickActions(projection, compact));
    } else if (compact || content == ProjectsPageState::Content::compactBrowsing) {
        auto* strip = new QScrollArea(column);
        strip->setObjectName(QStringLiteral("project-picker"));
        strip->setFrameShape(QFrame::NoFrame);
        strip->setWidgetResizable(true);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->viewport()->setAutoFillBackground(false);
        strip->setWidget(picker(projection));
        // Neither direction shows a scroll bar, so the strip is fixed at the height of its chips
        // plus 4: chips 30 high give a strip of 34.
        strip->setFixedHeight(strip->widget()->sizeHint().height() + 4);
        strip->setAccessibleName(qText(ProjectsPageState::pickerLabel));
        kit::accessibility::mark(strip, kit::accessibility::Mark::Container);
        rows->addWidget(strip);
        browsingPicker_ = strip;
        QWidget* area = projects_landing_view::column(column, 16);
        // With a project open the area stays empty as the overview's slot; otherwise it takes the
        // results.
        if (projection.project(state_.selectedProjectID)) {
            overviewSlot_ = area;
        } else {
            browsingResults_ = results(projection, true);
            browsingResultsColumn_ = area;
            area->layout()->addWidget(browsingResults_);
        }
        rows->addWidget(area);
    } else {
        auto* line = new QHBoxLayout;
        line->setSpacing(16);
        browsingRail_ = rail(projection);
        browsingLine_ = line;
        // Aligned to the top, so a short rail is not stretched to the height of the content beside
        // it.
        line->addWidget(browsingRail_, 0, Qt::AlignTop);
        QWidget* area = projects_landing_view::column(column, 16);
        if (projection.project(state_.selectedProjectID)) {
            overviewSlot_ = area;
        } else {
            browsingResults_ = results(projection, false);
            browsingResultsColumn_ = area;
            area->layout()->addWidget(browsingResults_);
        }
        line->addWidget(area, 1, Qt::AlignTop);
        rows->addLayout(line);
    }
    // Takes the spare height when the viewport is taller than the content, which keeps the rows
    // together at the top.
    rows->addStretch(1);
    if (overviewSlot_) {
        // The slot is set only where the project was found in this same projection, so there is a
        // value to take.
        const auto summary = *projection.project(state_.selectedProjectID);
        if (overview_) {
            overview_->update(summary, compact);
        } else {
            ProjectOverview::Inputs given;
            given.summary = summary;
            given.model = &model_;
            given.bus = &bus_;
            given.sheets = host_;
            given.parts = &inputs_.parts;
            given.compact = compact;
            // The selection is read at the click and not now, because this overview is kept when
            // another project is selected.
            given.addEnvironment = [this] { addEnvironment(state_.selectedProjectID); };
            given.buildBinding = [this] { buildBinding(state_.selectedProjectID); };
            overview_ = new ProjectOverview(std::move(given), this);
        }
    }
    // Made after the rows so that it measures a full page; the scroll area owns it.
    new projects_landing_view::FitToContent(scroll, page);
    return scroll;
}

// Names the arrangement of widgets and not their contents, such as "rail results", or "picker "
// followed by the open project's id. Equal names let renderContent() exchange the parts in place,
// so a renamed project keeps the page while another selection rebuilds it.
std::string ProjectsLandingView::browsingShape(const ProjectsLandingProjection& projection,
                                               bool compact) const {
    if (!model_.hasLoaded()) {
        return "loading";
    }
    if (projection.projects().empty()) {
        return "empty";
    }
    // The same test as in browsing(). The two must agree, or an in-place refresh would look for
    // parts that the page does not have.
    const auto content = state_.content(model_.hasLoaded(), projection, compact);
    std::string shape = compact || content == ProjectsPageState::Content::compactBrowsing
                            ? "picker "
                            : "rail ";
    shape += projection.project(state_.selectedProjectID) ? state_.selectedProjectID->toString()
                                                          : std::string("results");
    return shape;
}

// Exchanges the rail or picker, then the results, or updates the open overview, and leaves the
// scroll area itself alone. It returns false before changing anything when a part is missing, as
// on the loading and empty pages, and the caller then builds the page again.
bool ProjectsLandingView::refreshBrowsing(const ProjectsLandingProjection& projection,
                                          bool compact) {
    const bool picker = browsingPicker_ != nullptr;
    if (picker ? browsingPicker_ == nullptr
               : (browsingRail_ == nullptr || browsingLine_ == nullptr)) {
        return false;
    }
    const auto summary = projection.project(state_.selectedProjectID);
    if (summary ? (overview_ == nullptr || overviewSlot_ == nullptr)
                : browsingResultsColumn_ == nullptr) {
        return false;
    }
    // What is replaced leaves the page at once and is deleted once the event that replaced
    // it is over: a button of its own may be the one that asked.
    const auto retire = [](QWidget* widget) {
        if (widget != nullptr) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
    };
    if (picker) {
        // Taken out first because setWidget() would delete the old strip at once, while one of its
        // chips may still be handling the click that led here.
        QWidget* old = browsingPicker_->takeWidget();
        browsingPicker_->setWidget(this->picker(projection));
        // The new chips may differ in height, so the fixed height is worked out again.
        browsingPicker_->setFixedHeight(browsingPicker_->widget()->sizeHint().height() + 4);
        retire(old);
    } else {
        QWidget* fresh = rail(projection);
        QWidget* old = browsingRail_;
        // The new rail takes the old one's place in the line, and the layout item handed back is
        // deleted here.
        delete browsingLine_->replaceWidget(old, fresh);
        fresh->show();
        browsingRail_ = fresh;
        retire(old);
    }
    if (summary) {
        overview_->update(*summary, compact);
    } else {
        // Building the new results moves the MCP card into them, so this must come before the old
        // ones are retired, or the card would be deleted with them.
        QWidget* fresh = results(projection, compact);
        QWidget* old = browsingResults_;
        if (old != nullptr) {
            delete browsingResultsColumn_->layout()->replaceWidget(old, fresh);
        } else {
            browsingResultsColumn_->layout()->addWidget(fresh);
        }
        fresh->show();
        browsingResults_ = fresh;
        retire(old);
    }
    return true;
}

// A rail is never altered after it is made: a new selection, count or name means a new one.
QWidget* ProjectsLandingView::rail(const ProjectsLandingProjection& projection) {
    const ProjectsPageState::Rail content = state_.rail(projection);
    QWidget* rows = projects_landing_view::column(nullptr, 1);
    for (const ProjectsPageState::RailRow& row : content.rows) {
        kit::V1RowFields fields;
        fields.title = qText(row.title);
        if (row.subtitle) {
            fields.subtitle = qText(*row.subtitle);
        }
        // A copy for the click, which comes long after this loop; it is empty for a row that
        // stands for no single project.
        const std::optional<UUID> target = row.projectID;
        fields.action = [this, target] { selectProject(target); };
        QWidget* trailing = nullptr;
        // A count takes the place of the warning: a row with a count of 3 and a status label shows
        // 3 and no triangle.
        if (row.count) {
            trailing = kit::plainLabel(QString::number(*row.count), kit::V::meta.font(),
                                       kit::V::secondaryText);
        } else if (row.statusLabel) {
            trailing = kit::symbolView(QStringLiteral("exclamationmark.triangle.fill"), 10,
                                       QFont::Normal, kit::V::danger);
            // The triangle is only a picture, so the status is given to screen readers as its
            // name.
            trailing->setAccessibleName(qText(*row.statusLabel));
        }
        auto* made = new kit::V1Row(fields, trailing, rows);
        // A project's state reads whole in the narrow rail ("1 binding across 1
        // environment"), on a second line where it needs one.
        made->wrapSubtitle();
        made->setObjectName(QStringLiteral("rail-") + qText(row.id));
        // The tint behind the row is only painted, so the selection is also put into words for
        // screen readers.
        made->setAccessibleDescription(row.selected ? QStringLiteral("Selected") : QString());
        rows->layout()->addWidget(
            new projects_landing_view::RailRowHolder(made, row.selected, rows));
    }
    if (content.noMatch) {
        QLabel* none = projects_views::wrapped(qText(*content.noMatch), projects_views::caption(),
                                               kit::V::secondaryText, rows);
        none->setObjectName(QStringLiteral("rail-no-match"));
        none->setContentsMargins(12, 8, 12, 8);
        rows->layout()->addWidget(none);
    }
    auto* made = new kit::SurfaceRail(qText(ProjectsPageState::pageTitle),
                                      qText(ProjectsPageState::railFootnote), rows);
    made->setObjectName(QStringLiteral("projects-rail"));
    return made;
}

// The compact counterpart of the rail: each chip leads to selectProject() just as a row does. It
// has no parent until a scroll area takes it.
QWidget* ProjectsLandingView::picker(const ProjectsLandingProjection& projection) {
    auto* strip = new QWidget;
    auto* line = new QHBoxLayout(strip);
    line->setContentsMargins(2, 0, 2, 0);
    line->setSpacing(8);
    for (const ProjectsPageState::PickerChip& chip : state_.picker(projection)) {
        auto* button = new kit::CardButton(12, strip);
        button->setObjectName(QStringLiteral("picker-") + qText(chip.id));
        button->contentLayout()->addWidget(projects_views::chip(
            qText(chip.text), chip.selected ? QColor(kit::V::accent) : kit::V::neutral,
            chip.warning ? std::optional<std::string>("exclamationmark.triangle.fill")
                         : std::nullopt,
            button));
        button->setAccessibleName(qText(chip.accessibility));
        button->setAccessibleDescription(chip.selected ? QStringLiteral("Selected") : QString());
        kit::focusRing(button, 12);
        const std::optional<UUID> target = chip.projectID;
        connect(button, &QAbstractButton::clicked, this, [this, target] { selectProject(target); });
        line->addWidget(button);
    }
    // Spare width goes to the end of the line, so the chips stay together at its start.
    line->addStretch(1);
    return strip;
}

QWidget* ProjectsLandingView::results(const ProjectsLandingProjection& projection, bool compact) {
    QWidget* area = projects_landing_view::column(nullptr, 16);
    auto* rows = static_cast<QVBoxLayout*>(area->layout());
    // The search narrows only this grid; the attention list further down is taken from the whole
    // projection.
    const auto visible = ProjectsPageState::visibleProjects(projection, state_.query);
    if (!visible.empty()) {
        auto* grid = new QWidget(area);
        grid->setObjectName(QStringLiteral("project-grid"));
        auto* cells = new QGridLayout(grid);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setHorizontalSpacing(12);
        cells->setVerticalSpacing(12);
        const int columns = ProjectsPageState::resultColumns(compact);
        for (int index = 0; index < static_cast<int>(visible.size()); ++index) {
            const UUID id = visible[static_cast<std::size_t>(index)].id;
            auto* card = new ProjectCard(visible[static_cast<std::size_t>(index)],
                                         [this, id] { selectProject(id); }, grid);
            // Filled row by row: with two columns, index 3 lands in row 1, column 1.
            cells->addWidget(card, index / columns, index % columns);
        }
        // Equal stretch divides the width evenly, also where the last row is not full.
        for (int column = 0; column < columns; ++column) {
            cells->setColumnStretch(column, 1);
        }
        rows->addWidget(grid);
    } else {
        auto* panel = new kit::Panel(16, area);
        panel->setObjectName(QStringLiteral("no-match"));
        panel->setContent(new kit::EmptyStateCard(
            qText(state_.noMatchTitle()), QStringLiteral("magnifyingglass"),
            qText(ProjectsPageState::noMatchMessage),
            kit::EmptyStateAction{qText(ProjectsPageState::clearSearch), [this] { setQuery({}); }},
            std::nullopt));
        rows->addWidget(panel);
    }
    // A project can appear both here and in the grid, and stays listed here even when the search
    // hides its card.
    const auto attention = projection.needsAttention();
    if (!attention.empty()) {
        QWidget* list = projects_landing_view::column(area, 8);
        list->setObjectName(QStringLiteral("needs-attention"));
        list->layout()->addWidget(
            new kit::RailHeader(qText(ProjectsPageState::needsAttentionTitle), nullptr, list));
        list->layout()->addWidget(
            projects_views::wrapped(qText(ProjectsPageState::needsAttentionNote),
                                    kit::V::meta.font(), kit::V::secondaryText, list));
        for (const ProjectSummary& summary : attention) {
            kit::V1RowFields fields;
            fields.title = qText(summary.name);
            fields.symbol = QStringLiteral("arrow.right.circle");
            fields.accessibilityText = qText(ProjectsPageState::attentionAccessibility(summary));
            const UUID id = summary.id;
            fields.action = [this, id] { selectProject(id); };
            auto* row = new kit::V1Row(fields,
                                       kit::plainLabel(qText(summary.status()), kit::V::meta.font(),
                                                       kit::V::secondaryText),
                                       list);
            row->setObjectName(QStringLiteral("attention-") + qText(summary.id.toString()));
            list->layout()->addWidget(row);
        }
        rows->addWidget(list);
    }
    // One card for the page's life, so its host survives typing in the search.
    if (!resultsMCP_) {
        resultsMCP_ = new MCPSetupCard(MCPInstallSnippet::Host::claudeCode, bus_, {}, this);
    }
    // The card leaves its earlier parent, whether that was the page itself or the results being
    // replaced.
    resultsMCP_->setParent(area);
    rows->addWidget(resultsMCP_);
    // Setting a new parent hid the card, so it has to be shown again.
    resultsMCP_->show();
    return area;
}

QWidget* ProjectsLandingView::quickActions(const ProjectsLandingProjection& projection,
                                           bool compact) {
    std::vector<kit::QuickAction> actions;
    for (const auto& tile : state_.quickActions(projection, model_.state())) {
        kit::QuickAction action;
        action.id = qText(tile.id);
        action.title = qText(tile.title);
        action.detail = qText(tile.detail);
        action.symbol = qText(tile.symbol);
        action.tint = tile.accent ? QColor(kit::V::accent) : kit::V::neutral;
        action.isEnabled = tile.isEnabled;
        // Handed over whenever the tile has one, so a disabled action can say why.
        if (tile.disabledReason) {
            action.disabledReason = qText(*tile.disabledReason);
        }
        // The tile's id picks the command, and any id not named here opens the MCP setup. The
        // project for the two middle actions is read when they are clicked.
        if (tile.id == "new-project") {
            action.action = [this] { openNewProject(); };
        } else if (tile.id == "environment") {
            action.action = [this] { addEnvironment(state_.selectedProjectID); };
        } else if (tile.id == "binding") {
            action.action = [this] { buildBinding(state_.selectedProjectID); };
        } else {
            action.action = [this] { openMCPSetup(); };
        }
        actions.push_back(std::move(action));
    }
    auto* grid = new kit::QuickActionGrid(ProjectsPageState::quickActionColumns(compact),
                                          std::move(actions));
    grid->setObjectName(QStringLiteral("projects-quick-actions"));
    return grid;
}

// --- Sheets ---------------------------------------------------------------------------

void ProjectsLandingView::syncSheets() {
    // The first test stops a second entry while present() is still running, the second while a
    // sheet is open. Requests made meanwhile stay in state_, and hostDismissed() calls here again.
    if (syncing_ || shownSheet_ >= 0) {
        return;
    }
    using namespace projects_landing_view;  // the sheet kinds
    // The order below decides between several requests: with the MCP setup and the mappings both
    // asked for, the setup opens first and the mappings when it closes.
    int wanted = -1;
    if (state_.showNewProject) {
        wanted = newProjectSheet;
    } else if (state_.addEnvironmentTo) {
        wanted = addEnvironmentSheet;
    } else if (state_.buildBindingFor) {
        wanted = buildBindingSheet;
    } else if (state_.showMCPSetup) {
        wanted = mcpSetupSheet;
    } else if (state_.showEnvMapping) {
        wanted = envMappingSheet;
    }
    if (wanted >= 0) {
        present(wanted);
    }
}

void ProjectsLandingView::present(int which) {
    using namespace projects_landing_view;  // the sheet kinds
    // Both are set before the host is called, so anything that call triggers finds a sheet already
    // under way.
    syncing_ = true;
    shownSheet_ = which;
    QPointer<SheetHost> host(host_);
    // The sheets receive dismiss before their token exists, so it reads the token through shared
    // storage that is filled once the sheet has been presented.
    auto token = std::make_shared<SheetHost::Token>(0);
    auto dismiss = [host, token] {
        if (host) {
            host->dismiss(*token);
        }
    };
    SheetHost::Token presented = 0;
    switch (which) {
        case newProjectSheet: {
            QPointer<ProjectsLandingView> self(this);
            presented = NewProjectSheet::present(
                *host_, model_, inputs_.filePanel, [self](std::optional<UUID> created) {
                    if (self) {
                        // Opens exactly the project the model reported.
                        self->state_.newProjectFinished(created);
                        self->render();
                    }
                });
            break;
        }
        case addEnvironmentSheet:
            // The target is set whenever this case is reached, because syncSheets() chose the kind
            // by it.
            presented = AddEnvironmentSheet::present(*host_, model_, *state_.addEnvironmentTo,
                                                     inputs_.filePanel, {});
            break;
        case buildBindingSheet:
            // The ids of all bindings before the builder opens; hostDismissed() compares against
            // them to find what was made meanwhile.
            bindingsBefore_.clear();
            for (const Binding& binding : model_.state().bindings) {
                bindingsBefore_.push_back(binding.id);
            }
            presented = inputs_.parts.bindingBuilder
                            ? inputs_.parts.bindingBuilder(*host_, model_, *state_.buildBindingFor, dismiss)
                            : host_->present(standIn(QStringLiteral("Build a binding"), dismiss),
                                             QSize(480, 220), {dismiss, {}});
            break;
        case mcpSetupSheet:
            presented = MCPSetupSheet::present(*host_, bus_, {});
            break;
        case envMappingSheet:
            presented = inputs_.parts.envMappingModal
                            ? inputs_.parts.envMappingModal(*host_, model_, state_.selectedProjectID, dismiss)
                            : host_->present(standIn(QStringLiteral("Environment variable mappings"), dismiss),
                                             QSize(480, 220), {dismiss, {}});
            break;
        default:
            break;
    }
    *token = presented;
    // Kept so that hostDismissed() can recognise this sheet among all those the host reports.
    shownToken_ = presented;
    syncing_ = false;
    // A zero token means no sheet came up. The request is then cleared as though the sheet had
    // closed, or shownSheet_ would block every later one. syncing_ must be down by now, because
    // that path calls syncSheets() again.
    if (presented == 0) {
        hostDismissed(0);
    }
}

void ProjectsLandingView::hostDismissed(SheetHost::Token token) {
    using namespace projects_landing_view;  // the sheet kinds
    // The project overview presents its sheets through the same host, so dismissals that do not
    // carry this page's token are ignored.
    if (shownSheet_ < 0 || token != shownToken_) {
        return;
    }
    switch (shownSheet_) {
        case newProjectSheet:
            state_.showNewProject = false;
            break;
        case addEnvironmentSheet:
            state_.addEnvironmentTo.reset();
            break;
        case buildBindingSheet: {
            // Copied out first, because the reset on the next line destroys it.
            const UUID project = state_.buildBindingFor->id;
            state_.buildBindingFor.reset();
            // If the ids were A and B and are now A, B and C, then C is revealed, provided it
            // belongs to this project. A builder closed without a new binding reveals nothing, and
            // of several new ones the last is the one followed.
            for (const Binding& binding : model_.state().bindings) {
                if (binding.projectID == project &&
                    std::find(bindingsBefore_.begin(), bindingsBefore_.end(), binding.id) ==
                        bindingsBefore_.end()) {
                    revealBinding(binding.id);
                }
            }
            bindingsBefore_.clear();
            break;
        }
        case mcpSetupSheet:
            state_.showMCPSetup = false;
            break;
        case envMappingSheet:
            state_.showEnvMapping = false;
            break;
        default:
            break;
    }
    // Cleared before syncSheets(), which would otherwise still see a sheet open and present
    // nothing.
    shownSheet_ = -1;
    shownToken_ = 0;
    syncSheets();
}

void ProjectsLandingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only crossing between compact and wide needs a new arrangement; the layouts follow other
    // changes of width by themselves. renderContent() stores the new value.
    if (isCompact() != lastCompact_) {
        render();
    }
}

void ProjectsLandingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The scrolling page and its viewport do not fill their own background, so this colour shows
    // through behind them.
    painter.fillRect(rect(), kit::V1::bg);
}

}  // namespace quorvane::pages
