/*
 * Draws one project's page as a column of sections and runs the sheets and confirmations opened
 * from it. render() reads the model's state, works out content_ and rebuilds the column, while a
 * one-second clock redraws just the provisioning rows through renderProvisioning(). Buttons either
 * call the model or the given inputs, or open a sheet through presentPart(). That method files a
 * clean-up under the sheet's token, and hostDismissed() runs it when the host reports the token
 * closed. Sections read content_ and tick_, so both must be set before a section is built.
 */
#include "QuorvaneWindow/pages/projects/ProjectOverview.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <string_view>

#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/pages/projects/BindingRow.hpp"
#include "QuorvaneWindow/pages/projects/EnvironmentCardView.hpp"
#include "QuorvaneWindow/pages/projects/MCPSetupCard.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsViewParts.hpp"
#include "QuorvaneWindow/pages/projects/RuntimeDeliverySection.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/navigation/AppMode.hpp"
#include "QuorvanePresentation/navigation/CommandNotifications.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane::pages {

namespace project_overview {

// The result is typed as a plain QWidget, but it is a kit::Panel, which rowsOf() counts on.
QWidget* panel(QWidget* parent, int spacing, const QString& id) {
    auto* made = new kit::Panel(16, parent);
    made->setObjectName(id);
    made->contentLayout()->setSpacing(spacing);
    return made;
}

// The cast is unchecked: pass in only what panel() returned.
QVBoxLayout* rowsOf(QWidget* panel) {
    return static_cast<kit::Panel*>(panel)->contentLayout();
}

QAbstractButton* headerButton(const QString& title, const QString& id, QWidget* parent) {
    auto* button = new kit::SecondaryButton(title, false, parent);
    button->setObjectName(id);
    return button;
}

QLabel* note(std::string_view text, QWidget* parent, const QFont& font = kit::V::meta.font(),
             const QColor& colour = kit::V::secondaryText) {
    return projects_views::wrapped(qText(text), font, colour, parent);
}

}  // namespace project_overview

// model_ is bound through inputs_, as the parameter has been moved from by then. The model pointer
// must not be null, while the host, the bus, the parts and the clock function may be absent and
// are tested before use.
ProjectOverview::ProjectOverview(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), model_(*inputs_.model) {
    setObjectName(QStringLiteral("project-overview"));
    // Set before the first render(), whose projections take this time. A given now() replaces the
    // system clock.
    tick_ = inputs_.now ? inputs_.now() : platform::SystemClock::shared().now();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    clock_->setTimerType(Qt::PreciseTimer);
    connect(clock_, &QTimer::timeout, this, [this] { tick(); });
    if (inputs_.sheets != nullptr) {
        connect(inputs_.sheets, &SheetHost::dismissed, this,
                [this](quint64 token) { hostDismissed(SheetHost::Token(token)); });
    }
    // Two kinds of model change are answered here. A changed summary or width comes in through
    // update() instead.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects.testFlag(WorkspaceModel::RotationSeedAspect)) {
            followRotationSeed();
        }
        // What the bindings' rows say of agents' use of their connections moved on.
        if (aspects.testFlag(WorkspaceModel::AgentUseAspect)) {
            tick_ = inputs_.now ? inputs_.now() : platform::SystemClock::shared().now();
            render();
        }
    });
    // A seed may have been set before this page existed, and its change signal is then long past,
    // so it is looked for once by hand after the first drawing.
    render();
    followRotationSeed();
}

// The connections to the host end with either side; the host may already be gone.
ProjectOverview::~ProjectOverview() = default;

// The whole column is rebuilt, even when the summary is the same as before.
void ProjectOverview::update(const ProjectSummary& summary, bool compact) {
    inputs_.summary = summary;
    inputs_.compact = compact;
    render();
}

void ProjectOverview::tick() {
    tick_ = inputs_.now ? inputs_.now() : platform::SystemClock::shared().now();
    // The requests' countdowns and whether each is still open move with the clock; the
    // rest of the page is drawn again when the model changes.
    renderProvisioning();
}

// The clock runs just while the page is on show, so a hidden page does no work each second.
void ProjectOverview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    clock_->start();
}

void ProjectOverview::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    clock_->stop();
}

// Rebuilds the column from the model's present state. Order matters: first the widgets to keep are
// taken out, then the column is cleared, then content_ is worked out, and only then are the
// sections made, since they read it.
void ProjectOverview::render() {
    // The views that hold what the owner is typing or choosing survive the redraw: the
    // runtime sections (a variable name, a chosen item) and the MCP card (its host).
    for (auto& [id, section] : runtime_) {
        // These sit inside the runtime panel, which goes with the old column. Making the page
        // their parent takes them out of it first, and runtimeDelivery() puts them into the new
        // panel. An entry may be null if its widget has been destroyed meanwhile.
        if (section) {
            section->hide();
            section->setParent(this);
        }
    }
    // The card is the page's own child and sits directly in the column, so leaving the layout is
    // enough to keep it.
    if (mcp_) {
        column_->removeWidget(mcp_);
        mcp_->hide();
    }
    projects_views::clear(column_);
    // Both belonged to the old column. Without a dashboard no new ones are made, and a tick must
    // then find null here and return.
    provisioningHolder_ = nullptr;
    provisioningRows_ = nullptr;
    const QuorvaneMetadata& document = model_.state();
    const UUID projectID = inputs_.summary.id;
    // Stays empty when the model no longer stores this project; the runtime and removal sections
    // are then left out.
    std::optional<Project> project;
    for (const Project& stored : document.projects) {
        if (stored.id == projectID) {
            project = stored;
            break;
        }
    }
    const auto dashboard = ProjectDashboardProjection::make(
        projectID, document, model_.openInvocations(), tick_, 4, model_.grantVerdict(),
        model_.recordedVerifications());
    const ProvisioningProjection requests(document, tick_, projectID);
    content_ = ProjectOverviewContent::of(inputs_.summary, document, dashboard ? &*dashboard : nullptr,
                                          requests.open.size(), inputs_.compact);
    // With a dashboard and a binding count of 0, the bindings come above the environments; with a
    // count of 2 they come after the connect tasks. Without a dashboard this is false, so the
    // section is still added, by the later branch.
    const bool firstBinding = dashboard && inputs_.summary.bindingCount == 0;
    if (dashboard) {
        std::vector<kit::DashboardMetric> metrics;
        for (const DashboardMetric& metric : dashboard->metrics()) {
            metrics.push_back({qText(metric.label), metric.value, qText(metric.detail)});
        }
        if (!metrics.empty()) {
            auto* tiles = new kit::MetricRow(std::move(metrics), content_.metricColumns, this);
            tiles->setObjectName(QStringLiteral("overview-metrics"));
            column_->addWidget(tiles);
        }
        // What the owner makes next in a project that has none is a binding: its section
        // comes right under the tiles then, so that New binding is in view in a small window
        // above the environments' cards; once bindings exist, the cards that show them come
        // first.
        if (firstBinding) {
            column_->addWidget(bindings());
        }
        column_->addWidget(environments(*dashboard));
        column_->addWidget(provisioningSection(*dashboard));
        column_->addWidget(grants(*dashboard));
    }
    const auto tasks = projectConnectTaskRows(model_.connectTasks(), projectID, document,
                                              ServiceCatalog::current());
    // The panel comes from the given parts, which may have no maker for it or may return null; the
    // section is then skipped. The callback holds the bus pointer itself and tests it when a
    // provider is chosen.
    if (!tasks.empty() && inputs_.parts != nullptr && inputs_.parts->connectTasksPanel) {
        desktop::NotificationBus* bus = inputs_.bus;
        if (QWidget* panel = inputs_.parts->connectTasksPanel(
                tasks, model_, [bus](const CatalogProvider& provider) {
                    if (bus != nullptr) {
                        bus->post(qText(CommandNotifications::connectProvider), provider);
                    }
                })) {
            panel->setParent(this);
            column_->addWidget(panel);
        }
    }
    if (!firstBinding) {
        column_->addWidget(bindings());
    }
    if (project) {
        column_->addWidget(runtimeDelivery(*project));
    }
    if (inputs_.bus != nullptr) {
        // Made at the first render that has a bus and reused afterwards. The show() undoes the
        // hide() at the top of this method.
        if (!mcp_) {
            mcp_ = new MCPSetupCard(MCPInstallSnippet::Host::claudeCode, *inputs_.bus, {}, this);
        }
        column_->addWidget(mcp_);
        mcp_->show();
    }
    if (project) {
        column_->addWidget(removal(*project));
    }
    // Shown now, not on the layout's next turn: until then the page would be measured
    // without its sections, and the scroll area around it would fall back to its top.
    for (int index = 0; index < column_->count(); ++index) {
        if (QWidget* section = column_->itemAt(index)->widget()) {
            section->show();
        }
    }
}

// With no environment the section ends after the warning. Otherwise each card gets the time in
// tick_ and two callbacks, which bring its revocations back to this page to be confirmed.
QWidget* ProjectOverview::environments(const ProjectDashboardProjection& dashboard) {
    QWidget* section = project_overview::panel(this, 12, QStringLiteral("environments-section"));
    QVBoxLayout* rows = project_overview::rowsOf(section);
    QAbstractButton* add = project_overview::headerButton(QStringLiteral("Add environment"),
                                                          QStringLiteral("add-environment"), section);
    connect(add, &QAbstractButton::clicked, this, [this] {
        if (inputs_.addEnvironment) {
            inputs_.addEnvironment();
        }
    });
    rows->addWidget(new kit::RailHeader(QStringLiteral("Environments"), add, section));
    if (dashboard.environments.empty()) {
        // The fixed text's one emphasised word is written as Markdown; no owner text
        // reaches this label.
        QLabel* warning = kit::plainLabel(QString(), kit::V::body.font(), kit::V::warning, section);
        warning->setObjectName(QStringLiteral("no-environment"));
        kit::setOwnMarkdown(warning, ProjectOverviewContent::noEnvironmentText);
        warning->setWordWrap(true);
        rows->addWidget(warning);
        return section;
    }
    rows->addWidget(project_overview::note(ProjectOverviewContent::environmentsText, section));
    for (const EnvironmentDashboardCard& card : dashboard.environments) {
        EnvironmentCardView::Inputs given;
        given.card = card;
        given.model = &model_;
        given.now = tick_;
        given.compact = inputs_.compact;
        given.revoke = [this](const GrantSummary& grant) { askToRevoke(grant); };
        given.revokeResource = [this](const ProvisionedResourceRow& row) { askToRevokeResource(row); };
        given.parts = inputs_.parts;
        given.sheets = inputs_.sheets;
        rows->addWidget(new EnvironmentCardView(std::move(given), section));
    }
    return section;
}

// Makes the frame and an empty holder; renderProvisioning() fills the holder, now and on later
// ticks. The header and its button are thus left alone when the clock moves.
QWidget* ProjectOverview::provisioningSection(const ProjectDashboardProjection&) {
    QWidget* section = project_overview::panel(this, 12, QStringLiteral("provisioning-section"));
    QVBoxLayout* rows = project_overview::rowsOf(section);
    QAbstractButton* provision = project_overview::headerButton(
        QStringLiteral("Provision\u2026"), QStringLiteral("provision"), section);
    provision->setAccessibleDescription(qText(content_.provisionHintText));
    kit::setButtonEnabled(provision, content_.canProvision);
    connect(provision, &QAbstractButton::clicked, this, [this] { startProvisioning(); });
    rows->addWidget(new kit::RailHeader(QStringLiteral("Provisioning"), provision, section));
    auto* holder = new QWidget(section);
    provisioningRows_ = new QVBoxLayout(holder);
    provisioningRows_->setContentsMargins(0, 0, 0, 0);
    provisioningRows_->setSpacing(8);
    rows->addWidget(holder);
    provisioningHolder_ = holder;
    // The new holder is empty. If the last idle text were still remembered, renderProvisioning()
    // would take it as already drawn and leave the section blank.
    provisioningIdle_.reset();
    renderProvisioning();
    return section;
}

// Called from provisioningSection() and from each tick. The requests are projected anew with the
// current tick_, so one that is no longer open at that time drops out without any change in the
// model.
void ProjectOverview::renderProvisioning() {
    if (!provisioningHolder_ || provisioningRows_ == nullptr) {
        return;
    }
    const ProvisioningProjection requests(model_.state(), tick_, inputs_.summary.id);
    if (requests.open.empty()) {
        const std::string_view words = content_.canProvision
                                           ? ProjectOverviewContent::provisioningIdle
                                           : ProjectOverviewContent::provisioningNoCloud;
        // Nothing waits, as at the last look: the section stays as it is drawn. Made anew each
        // second, its rows were laid out and drawn again, and the page under them with them,
        // for as long as the overview stayed open.
        if (provisioningIdle_ == words) {
            // The comparison is by text, so a change of canProvision, which picks the other
            // sentence, still redraws the row.
            return;
        }
        projects_views::clear(provisioningRows_);
        QLabel* idle = project_overview::note(words, provisioningHolder_);
        idle->setObjectName(QStringLiteral("provisioning-idle"));
        provisioningRows_->addWidget(idle);
        provisioningIdle_ = words;
        return;
    }
    // While requests are open the rows are made anew at each tick, because their countdowns move.
    // Forgetting the idle text makes it appear again once the last request is gone.
    projects_views::clear(provisioningRows_);
    provisioningIdle_.reset();
    for (const ProvisioningRequestCard& card : requests.open) {
        // Stays an empty function when the card cannot be resolved, and the row's maker receives
        // it as such. Both callbacks hold a copy of the card, since the projection it comes from
        // ends with this call.
        std::function<void()> resolveAction;
        if (ProjectOverviewContent::canResolve(card)) {
            resolveAction = [this, card] { resolve(card); };
        }
        auto deny = [this, card] { askToDeny(card); };
        QWidget* row = nullptr;
        if (inputs_.parts != nullptr && inputs_.parts->provisioningRow) {
            row = inputs_.parts->provisioningRow(card, resolveAction, deny);
        }
        // Without a maker, or when it returns null, a plain line stands in, with the step's title,
        // the project and the environment but no actions.
        if (row == nullptr) {
            row = kit::plainLabel(qText(card.stepTitle() + " \u00b7 " + card.projectName + " / " +
                                        card.environmentName),
                                  kit::V::meta.font(), kit::V::text);
        }
        row->setParent(provisioningHolder_);
        provisioningRows_->addWidget(row);
    }
}

// Lists the dashboard's active grants, each row with a callback that asks before revoking. The
// callback copies its summary, because the dashboard is local to render(). Without a row maker the
// grant's scope is shown as plain text, which offers no revocation.
QWidget* ProjectOverview::grants(const ProjectDashboardProjection& dashboard) {
    QWidget* section = project_overview::panel(this, 8, QStringLiteral("grants-section"));
    QVBoxLayout* rows = project_overview::rowsOf(section);
    QAbstractButton* grant = project_overview::headerButton(
        QStringLiteral("Grant auto-allow\u2026"), QStringLiteral("grant"), section);
    grant->setAccessibleDescription(qText(content_.grantHintText));
    kit::setButtonEnabled(grant, content_.canGrant);
    connect(grant, &QAbstractButton::clicked, this, [this] { startGrant(); });
    rows->addWidget(new kit::RailHeader(QStringLiteral("Auto-allow"), grant, section));
    for (const GrantSummary& summary : dashboard.activeGrants) {
        auto revoke = [this, summary] { askToRevoke(summary); };
        QWidget* row =
            inputs_.parts != nullptr && inputs_.parts->grantRow
                ? inputs_.parts->grantRow(summary, revoke)
                : kit::plainLabel(qText(summary.scopeLabel), kit::V::meta.font(), kit::V::text);
        row->setParent(section);
        rows->addWidget(row);
    }
    // Whether an empty-list sentence is due is settled by content_, not by counting the rows
    // above.
    if (content_.grantsEmptyText) {
        QLabel* empty = project_overview::note(*content_.grantsEmptyText, section);
        empty->setObjectName(QStringLiteral("grants-empty"));
        rows->addWidget(empty);
    }
    return section;
}

// Shows one of three bodies. A missing service is tested first, so its text and the button to the
// services page win over the no-binding text; the rows of bindings appear when neither applies.
QWidget* ProjectOverview::bindings() {
    QWidget* section = project_overview::panel(this, 12, QStringLiteral("bindings-section"));
    QVBoxLayout* rows = project_overview::rowsOf(section);
    QAbstractButton* build = project_overview::headerButton(QStringLiteral("New binding"),
                                                            QStringLiteral("new-binding"), section);
    kit::setButtonEnabled(build, content_.canBuildBinding);
    // Looks at content_ again at the moment of the click, so the callback runs only if building is
    // still possible and one was given.
    connect(build, &QAbstractButton::clicked, this, [this] {
        if (content_.canBuildBinding && inputs_.buildBinding) {
            inputs_.buildBinding();
        }
    });
    rows->addWidget(new kit::RailHeader(QStringLiteral("Manage bindings"), build, section));
    if (content_.showsNoService) {
        QLabel* text = project_overview::note(ProjectOverviewContent::noServiceText, section,
                                              kit::V::body.font());
        text->setObjectName(QStringLiteral("no-service"));
        rows->addWidget(text);
        auto* open = new kit::SecondaryButton(QStringLiteral("Open Services"), false, section);
        open->setObjectName(QStringLiteral("open-services"));
        connect(open, &QAbstractButton::clicked, this, [bus = inputs_.bus] {
            if (bus != nullptr) {
                bus->post(qText(CommandNotifications::selectMode), AppMode::services);
            }
        });
        auto* line = new QHBoxLayout;
        line->addWidget(open);
        line->addStretch(1);
        rows->addLayout(line);
    } else if (content_.showsNoBinding) {
        QLabel* text = project_overview::note(ProjectOverviewContent::noBindingText, section,
                                              kit::V::body.font());
        text->setObjectName(QStringLiteral("no-binding"));
        rows->addWidget(text);
    } else {
        for (const Binding& binding : content_.bindings) {
            rows->addWidget(new BindingRow(binding, model_, section));
        }
    }
    return section;
}

// Keeps one section per environment across redraws, matched by identifier, so that half-typed
// input is not lost. If runtime_ holds A and B and the project now has B and C, B is refreshed, C
// is made and A is deleted.
QWidget* ProjectOverview::runtimeDelivery(const Project& project) {
    QWidget* section = project_overview::panel(this, 12, QStringLiteral("runtime-section"));
    QVBoxLayout* rows = project_overview::rowsOf(section);
    rows->addWidget(new kit::RailHeader(QStringLiteral("Local runtime delivery"), nullptr, section));
    if (inputs_.summary.environments.empty()) {
        QLabel* text = project_overview::note(ProjectOverviewContent::runtimeNoEnvironment, section);
        text->setObjectName(QStringLiteral("runtime-empty"));
        rows->addWidget(text);
        return section;
    }
    std::map<UUID, QPointer<EnvironmentRuntimeDeliverySection>> kept;
    for (const Environment& environment : model_.environments(project)) {
        QPointer<EnvironmentRuntimeDeliverySection> shown;
        if (auto found = runtime_.find(environment.id); found != runtime_.end() && found->second) {
            shown = found->second;
            shown->refresh(project, environment, model_.state());
        } else {
            // The actions hold a pointer to the model and copies of the project and environment,
            // not references to this method's arguments, because they are called long after it has
            // returned.
            RuntimeDeliveryActions actions;
            WorkspaceModel* model = &model_;
            actions.authorize = [model, project, environment](const VaultItem& item,
                                                              const std::string& variable) {
                model->authorizeRuntimeInjection(item, project, environment, variable);
            };
            actions.revoke = [model](const RuntimeInjectionAuthorization& authorization) {
                model->revokeRuntimeInjection(authorization);
            };
            actions.setSensitivity = [model, environment](EnvironmentSensitivity sensitivity) {
                model->setEnvironmentSensitivity(environment, sensitivity);
            };
            actions.remove = [model, environment] { model->requestRemove(environment); };
            actions.showError = [model](std::string message) {
                model->setErrorMessage(std::move(message));
            };
            shown = new EnvironmentRuntimeDeliverySection(project, environment, model_.state(),
                                                          std::move(actions), {}, this);
        }
        // Adding to the layout moves the section from the page into the new panel. A kept section
        // was hidden explicitly by render(), and such a widget stays hidden until show() is called
        // on it.
        rows->addWidget(shown);
        shown->show();
        kept[environment.id] = shown;
    }
    // Goes through the old map, so it must come before runtime_ is replaced. What has no entry in
    // kept belongs to an environment that is gone; it is deleted on return to the event loop
    // rather than in the middle of this redraw.
    for (auto& [id, section] : runtime_) {
        if (section && kept.find(id) == kept.end()) {
            section->deleteLater();
        }
    }
    runtime_ = std::move(kept);
    return section;
}

QWidget* ProjectOverview::removal(const Project& project) {
    QWidget* section = project_overview::panel(this, 8, QStringLiteral("remove-section"));
    QVBoxLayout* rows = project_overview::rowsOf(section);
    rows->addWidget(new kit::RailHeader(QStringLiteral("Remove this project"), nullptr, section));
    rows->addWidget(project_overview::note(ProjectOverviewContent::removeText, section));
    auto* remove = new kit::SecondaryButton(
        qText(ProjectOverviewContent::removeTitle(utf8(kit::shownName(project.name)))), false,
        section);
    remove->setObjectName(QStringLiteral("remove-project"));
    remove->setAccessibleDescription(qText(ProjectOverviewContent::removeHint));
    // Hands the removal to the model as a request; nothing is removed from the page here. The
    // project is copied, since the one passed in lives only as long as render().
    connect(remove, &QAbstractButton::clicked, this, [this, project] { model_.requestRemove(project); });
    auto* line = new QHBoxLayout;
    line->addWidget(remove);
    line->addStretch(1);
    rows->addLayout(line);
    return section;
}

// --- Sheets and confirmations ------------------------------------------------------------

SheetHost::Token ProjectOverview::presentPart(
    const std::function<SheetHost::Token(std::function<void()>)>& present,
    std::function<void()> clear) {
    // Opens a sheet through present and sees that clear runs when it is over. The caller sets its
    // state first. With no host, or when present returns token 0, nothing was shown, so clear runs
    // at once and 0 is returned; otherwise clear waits in shown_ for hostDismissed().
    if (inputs_.sheets == nullptr) {
        clear();
        return 0;
    }
    // The dismiss callback must exist before present can return the token it needs. The shared
    // value starts at 0 and is filled in on return, so the callback reads the real token when it
    // is called later.
    auto token = std::make_shared<SheetHost::Token>(0);
    // The callback may outlive the host; the guarded pointer then reads null and the call does
    // nothing.
    QPointer<SheetHost> host(inputs_.sheets);
    *token = present([host, token] {
        if (host) {
            host->dismiss(*token);
        }
    });
    if (*token == 0) {
        clear();
        return 0;
    }
    shown_[*token] = std::move(clear);
    return *token;
}

// The host reports every sheet it closes, including ones this page did not open; tokens not found
// in shown_ are ignored.
void ProjectOverview::hostDismissed(SheetHost::Token token) {
    auto found = shown_.find(token);
    if (found == shown_.end()) {
        return;
    }
    // Taken out of the map before it runs, because a clean-up can come back into this class: the
    // one for a rotation changes the model, whose signal may lead to another entry in shown_.
    auto clear = std::move(found->second);
    shown_.erase(found);
    if (clear) {
        clear();
    }
}

void ProjectOverview::startGrant() {
    if (!content_.canGrant || inputs_.parts == nullptr || !inputs_.parts->grantSheet) {
        return;
    }
    // Set before presentPart(), which may run the clean-up before it returns. Set afterwards, the
    // flag would stay true with no sheet open. The lambda can dereference the host because
    // presentPart() calls it only once it has found one.
    granting_ = true;
    const UUID id = inputs_.summary.id;
    presentPart([this, id](std::function<void()> dismiss) {
        return inputs_.parts->grantSheet(*inputs_.sheets, model_, id, std::move(dismiss));
    }, [this] { granting_ = false; });
}

// Follows the same steps as startGrant(), with its own condition, flag and sheet.
void ProjectOverview::startProvisioning() {
    if (!content_.canProvision || inputs_.parts == nullptr || !inputs_.parts->provisionSheet) {
        return;
    }
    provisioning_ = true;
    const UUID id = inputs_.summary.id;
    presentPart([this, id](std::function<void()> dismiss) {
        return inputs_.parts->provisionSheet(*inputs_.sheets, model_, id, std::move(dismiss));
    }, [this] { provisioning_ = false; });
}

void ProjectOverview::resolve(const ProvisioningRequestCard& card) {
    if (inputs_.parts == nullptr || !inputs_.parts->resolutionSheet) {
        return;
    }
    // Keeps a copy, as the row that asked is replaced at the next tick while the sheet stays open.
    resolving_ = card;
    presentPart([this, card](std::function<void()> dismiss) {
        return inputs_.parts->resolutionSheet(*inputs_.sheets, model_, card, std::move(dismiss));
    }, [this] { resolving_.reset(); });
}

// Opens a confirmation first; the request is denied by its identifier in the confirm callback
// alone. denying_ is reset both by the confirmation's last callback and by the clean-up. Whichever
// comes second finds it empty and changes nothing.
void ProjectOverview::askToDeny(const ProvisioningRequestCard& card) {
    denying_ = card;
    const UUID id = card.id;
    presentPart(
        [this, card, id](std::function<void()>) {
            return projects_views::confirm(
                *inputs_.sheets, QStringLiteral("decline-confirmation"),
                qText(ProjectOverviewContent::declineTitle),
                qText(ProjectOverviewContent::declineMessage(card)), QStringLiteral("Deny"),
                [this, id] { model_.denyProvisioning(id); }, [this] { denying_.reset(); });
        },
        [this] { denying_.reset(); });
}

// Works as askToDeny() does, but the model is given the resource's label along with its
// identifier.
void ProjectOverview::askToRevokeResource(const ProvisionedResourceRow& row) {
    revokingResource_ = row;
    presentPart(
        [this, row](std::function<void()>) {
            return projects_views::confirm(
                *inputs_.sheets, QStringLiteral("resource-confirmation"),
                qText(ProjectOverviewContent::revokeResourceTitle),
                qText(ProjectOverviewContent::revokeResourceMessage(row)), QStringLiteral("Revoke"),
                [this, id = row.id, label = row.label] {
                    model_.revokeProvisionedResource(id, label);
                },
                [this] { revokingResource_.reset(); });
        },
        [this] { revokingResource_.reset(); });
}

// The grant is copied into revoking_ and into the lambda, so the text and the identifier stay
// those of the row that was pressed, even if the page is redrawn meanwhile.
void ProjectOverview::askToRevoke(const GrantSummary& grant) {
    revoking_ = grant;
    presentPart(
        [this, grant](std::function<void()>) {
            return projects_views::confirm(
                *inputs_.sheets, QStringLiteral("grant-confirmation"),
                qText(ProjectOverviewContent::revokeGrantTitle),
                qText(ProjectOverviewContent::revokeGrantMessage(grant)), QStringLiteral("Revoke"),
                [this, id = grant.id] { model_.revokeGrant(id); }, [this] { revoking_.reset(); });
        },
        [this] { revoking_.reset(); });
}

// Opens the planning sheet once for each seed the model holds. When a seed for item A arrives, A
// is remembered, and further signals with A return early. When the seed goes, the memory goes too,
// so a later seed for A opens the sheet again. If the parts, the sheet's maker or the host is
// missing, the seed is left in the model.
void ProjectOverview::followRotationSeed() {
    const auto& seed = model_.rotationSeed();
    if (!seed) {
        rotationShownFor_.reset();
        return;
    }
    if (rotationShownFor_ == seed->oldVaultItemID || inputs_.parts == nullptr ||
        !inputs_.parts->rotationSheet || inputs_.sheets == nullptr) {
        return;
    }
    // Remembered before the sheet is presented, so that a model signal arriving during that call
    // does not open a second one.
    rotationShownFor_ = seed->oldVaultItemID;
    // A copy, because seed refers to the model's own value, which the clean-up below empties.
    const WorkspaceModel::RotationSeed given = *seed;
    // However the planning sheet closes, the seed goes, so the sheet does not come back.
    presentPart([this, given](std::function<void()> dismiss) {
        return inputs_.parts->rotationSheet(*inputs_.sheets, model_, given, std::move(dismiss));
    }, [this] {
        // This also runs when no sheet came up (token 0), so the seed is dropped then as well.
        // Clearing it in the model may signal a change and lead back here, where the missing seed
        // ends the matter.
        rotationShownFor_.reset();
        model_.setRotationSeed(std::nullopt);
    });
}

}  // namespace quorvane::pages
