/*
 * Builds the landing page for paired agents: a header, then a canvas of three rows for reminders
 * and paired agents, quick action cards, and recent activity beside active grants. The constructor
 * gives the canvas a factory that wraps each row's builder in a HeightRow, and changes in the
 * model or in the checklist flag lead to rebuild(), which has the rows made anew. The builders
 * keep no data of their own: they read the model, the defaults and the clock through inputs_ each
 * time they run, and clicks go out through the openSettings and openActivity callbacks. The static
 * functions near the top filter, sort and word the data without touching any widget, so the
 * builders only lay out their results.
 */
#include "QuorvaneWindow/kit/ReceiptMarks.hpp"
#include "QuorvaneWindow/kit/HeightRow.hpp"
#include "QuorvaneWindow/pages/activity/AgentsLandingView.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "QuorvanePresentation/content/activity/AgentsLandingContent.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1CardKit.hpp"
#include "QuorvaneWindow/kit/V1ChecklistHero.hpp"
#include "QuorvaneWindow/kit/V1QuickAction.hpp"
#include "QuorvaneWindow/kit/V1Sections.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::pages {

namespace agents_landing_detail {

using kit::HeightRow;

// Stacks a heading over a body with a gap of 12. Both arguments may arrive without a parent, since
// adding them to the layout hands them to the holder; the holder itself has no parent, so the
// caller must place it. The closing stretch takes any spare height and keeps the pair at the top.
QWidget* column(QWidget* heading, QWidget* body) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(heading);
    layout->addWidget(body);
    layout->addStretch(1);
    return holder;
}

QWidget* heading(const char* title, const char* symbol) {
    return new kit::V1SectionHeading(qText(title), qText(symbol), 20);
}

// The title doubles as the object name: "Paired agents" gives "panel-paired-agents". Rewording a
// title therefore also renames the widget for whatever looks it up by name.
QWidget* panel(const char* title, QWidget* content) {
    auto* built = new kit::V1DashboardPanel(qText(title), std::nullopt, std::nullopt, false,
                                            nullptr, content);
    built->setObjectName(QStringLiteral("panel-") + qText(title).toLower().replace(' ', '-'));
    return built;
}

QLabel* sentence(const QString& text, QWidget* parent) {
    auto* label = kit::plainLabel(text, kit::systemFont(12), kit::V1::textSecondary, parent);
    label->setWordWrap(true);
    return label;
}

// A grant row: its bottom edge carries a hairline.
class GrantLine : public QWidget {
  protected:
    // The line is one unit high and sits inside the widget's own rectangle, so a row 40 high
    // paints it from 39 to 40. It spans the full width, whatever margins the row's layout has.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), kit::V1::border);
    }
};

}  // namespace agents_landing_detail

using agents_landing_detail::HeightRow;

// --- Pure reads --------------------------------------------------------------------------

std::vector<EnrolledClient> AgentsLandingView::pairedAgents(const QuorvaneMetadata& state) {
    std::vector<std::pair<std::string, EnrolledClient>> keyed;
    for (const EnrolledClient& client : state.enrolledClients) {
        if (client.isActive()) {
            // UTF-8 byte order is code-point order; the names compare in composed form.
            keyed.emplace_back(
                utf8(qText(client.displayName).normalized(QString::NormalizationForm_C)), client);
        }
    }
    // Only the key is compared, so clients with the same name stay in the order the model lists
    // them and don't swap places between rebuilds.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<EnrolledClient> sorted;
    sorted.reserve(keyed.size());
    for (auto& entry : keyed) {
        sorted.push_back(std::move(entry.second));
    }
    return sorted;
}

// Picks the active grants that end at or before now plus expiringWithinSeconds; a grant ending
// exactly on the limit counts. There is no lower bound here, as the projection has already decided
// which grants are active. The projection's order is kept.
std::vector<GrantSummary> AgentsLandingView::expiringGrants(const ActivityProjection& projection,
                                                            platform::Date now) {
    const platform::Date limit = now + std::chrono::seconds(expiringWithinSeconds);
    std::vector<GrantSummary> expiring;
    for (const GrantSummary& grant : projection.activeGrants) {
        if (grant.expiresAt <= limit) {
            expiring.push_back(grant);
        }
    }
    return expiring;
}

// Gives "1 grant expires within a day." for 1 and "3 grants expire within a day." for 3. The span
// is fixed text, so a change to expiringWithinSeconds has to be matched here.
QString AgentsLandingView::expiringSentence(std::size_t count) {
    return QString::number(static_cast<qulonglong>(count)) +
           (count == 1 ? QStringLiteral(" grant expires") : QStringLiteral(" grants expire")) +
           QStringLiteral(" within a day.");
}

// Merges two sources into one list of at most activityLineLimit lines: pending approvals first, in
// the projection's order, then recorded events from newest to oldest. With a limit of 5 and 2
// approvals waiting, up to 3 events follow.
std::vector<ReceiptLine> AgentsLandingView::activityLines(
    const QuorvaneMetadata& state, const std::vector<ReceiptInvocation>& invocations,
    const ActivityProjection& projection) {
    std::vector<const AuditEvent*> kept;
    const RunsLeftOpen runs = runsLeftOpen(invocations);
    for (const AuditEvent* event : listedReceipts(state.audit, invocations)) {
        // An event tied to a project is kept whatever its operation. One without a project needs
        // the "agent." or "grant." prefix, dot included, so "agent.pair" would stay and
        // "agents.pair" would not.
        if (event->projectID || event->operation.starts_with("agent.") ||
            event->operation.starts_with("grant.")) {
            kept.push_back(event);
        }
    }
    // Events with equal times keep the order listedReceipts() gave them. The list holds pointers,
    // so sorting moves no event data, and they are used only within this call.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const AuditEvent* a, const AuditEvent* b) { return a->at > b->at; });
    std::vector<ReceiptLine> lines;
    for (const ReceiptLine& pending : projection.pendingApprovals) {
        // Tested before each push, so the limit is never passed. When approvals alone fill the
        // list, the function returns here and no recorded event is shown.
        if (lines.size() == activityLineLimit) {
            return lines;
        }
        lines.push_back(pending);
    }
    for (const AuditEvent* event : kept) {
        if (lines.size() == activityLineLimit) {
            break;
        }
        // The recorded words whole, but where the line reads them otherwise (a run that never
        // finished).
        const ReceiptLine read(*event, runs);
        lines.emplace_back(event->id, event->at, event->operation, event->decision,
                           read.statusTitle() == ReceiptLine::neverFinishedTitle ? read.result
                                                                                 : event->result);
        // The returned line was constructed without the open runs, so this flag has to be carried
        // over from the line that had them.
        lines.back().callerGone = read.callerGone;
    }
    return lines;
}

// Upper-cases the first letter and lower-cases all the rest, so a raw value such as "autoAllowed"
// would read "Autoallowed". An empty value comes back empty.
QString AgentsLandingView::decisionLabel(AuditDecision decision) {
    const QString raw = qText(rawValue(decision));
    if (raw.isEmpty()) {
        return raw;
    }
    return raw.left(1).toUpper() + raw.mid(1).toLower();
}

// A line with an unanswered title shows that title in place of its decision; other lines fall
// through to the overload above.
QString AgentsLandingView::decisionLabel(const ReceiptLine& line) {
    if (const auto unanswered = line.unansweredTitle()) {
        return qText(*unanswered);
    }
    return decisionLabel(line.decision);
}

// Turns the dots into spaces for display, so "grant.create" reads "grant create". The letter case
// is left alone.
QString AgentsLandingView::operationLabel(const std::string& operation) {
    return qText(operation).replace(QLatin1Char('.'), QLatin1Char(' '));
}

namespace agents_landing_detail {
QString joinedOperations(const GrantSummary& grant) {
    QStringList parts;
    for (const std::string& operation : grant.operations) {
        parts << qText(operation);
    }
    return parts.join(QStringLiteral(", "));
}
}  // namespace agents_landing_detail

// A grant without a client name is worded as "Any client". The operations keep their dots here,
// unlike in operationLabel(), giving text such as "Any client · a.read, a.write".
QString AgentsLandingView::grantDetail(const GrantSummary& grant) {
    return (grant.clientName ? qText(*grant.clientName) : QStringLiteral("Any client")) +
           QStringLiteral(" · ") + agents_landing_detail::joinedOperations(grant);
}

// The spoken form of a grant row: scope, client and time left, joined with commas. "any client" is
// lower case because it stands mid-phrase here, where grantDetail() opens with it.
QString AgentsLandingView::grantAccessibility(const GrantSummary& grant) {
    return qText(grant.scopeLabel) + QStringLiteral(", ") +
           (grant.clientName ? qText(*grant.clientName) : QStringLiteral("any client")) +
           QStringLiteral(", ") + qText(grant.remainingLabel());
}

// --- The page ----------------------------------------------------------------------------

AgentsLandingView::AgentsLandingView(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("agents-landing"));
    // Must be settled before a row is built, because projection() and reminders() call
    // inputs_.now() unchecked. It is the only input given a fallback: model and defaults are
    // dereferenced as they come, so the caller has to supply both and keep them alive as long as
    // this view.
    if (!inputs_.now) {
        inputs_.now = [] { return platform::SystemClock::shared().now(); };
    }
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    auto* setup = new kit::SecondaryButton(QStringLiteral("MCP setup"), false);
    setup->setObjectName(QStringLiteral("mcp-setup"));
    setup->setAccessibleDescription(QStringLiteral("Opens Settings on MCP setup"));
    setup->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setup->setAccessibleName(QStringLiteral("MCP setup"));
    connect(setup, &QAbstractButton::clicked, this,
            [this] { inputs_.openSettings(SettingsSection::mcp); });
    header_ = new kit::V1CommandHeader(QStringLiteral("Agents"), std::nullopt, {},
                                       QStringLiteral("Search agents and grants"), {}, {setup},
                                       this);
    header_->setNavigationToggle(inputs_.navigationToggle);
    connect(header_->searchField(), &kit::V1SearchField::queryChanged, this,
            [this](const QString& query) { query_ = query; });
    body->addWidget(header_);

    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("agents-canvas"));
    // Maps a section id to the builder for its row. Any id other than the first two falls to the
    // activity row, so a new section needs its own branch. The builders get the row's height; the
    // activity row ignores it.
    canvas_ = new kit::LandingCanvas(page, AgentsLandingContent::canvasSpacing, [this](const kit::LandingSection& section) {
        QWidget* row = nullptr;
        if (section.id == "overview") {
            row = new HeightRow([this](qreal height) { return overview(height); });
        } else if (section.id == "quick-actions") {
            row = new HeightRow([this](qreal height) { return quickActions(height); });
        } else {
            row = new HeightRow([this](qreal) { return activityPanels(); });
        }
        row->setObjectName(QStringLiteral("row-") + qText(section.id));
        return row;
    });
    // The order here is the order in which the sections are handed to the canvas. Their ids come
    // from AgentsLandingContent and must match the literals in the factory above and in rebuild();
    // an id that drifts would get the activity panels or miss its refresh.
    std::vector<kit::LandingSection> sections;
    for (const AgentsLandingContent::SectionSize& size :
         {AgentsLandingContent::overviewSection, AgentsLandingContent::quickActionsSection,
          AgentsLandingContent::activitySection}) {
        sections.push_back({std::string(size.id), size.ideal, size.minimum});
    }
    canvas_->setSections(std::move(sections));
    body->addWidget(page, 1);

    // The aspects are bit flags, so one signal may carry several; a change touching neither state
    // nor activity costs no rebuild. Passing this as the context ends the connection when the view
    // is destroyed.
    connect(inputs_.model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects & (WorkspaceModel::StateAspect | WorkspaceModel::ActivityAspect)) {
            rebuild();
        }
    });
    // Dismissing or resuming the checklist only writes the flag. The page changes because the
    // write is reported back here, and changes to other keys are ignored.
    connect(inputs_.defaults, &desktop::Defaults::changed, this, [this](const QString& key) {
        if (key == qText(checklistDismissedKey)) {
            rebuild();
        }
    });
}

void AgentsLandingView::setNavigationToggle(std::optional<kit::CompactNavigationToggle> toggle) {
    header_->setNavigationToggle(std::move(toggle));
}

void AgentsLandingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::V1::bg);
}

// The flag reads false until it is first written, so the checklist is offered by default when no
// agent is active.
bool AgentsLandingView::checklistDismissed() const {
    return inputs_.defaults->boolean(checklistDismissedKey, false);
}

void AgentsLandingView::setChecklistDismissed(bool dismissed) {
    inputs_.defaults->set(checklistDismissedKey, dismissed);
}

// Makes a fresh projection from the model and the clock on each call. Panels drawn side by side
// should share one result, so that they agree on the time and on which grants are active.
ActivityProjection AgentsLandingView::projection() const {
    return ActivityProjection(inputs_.model->state(), inputs_.model->openInvocations(),
                              inputs_.now(), inputs_.model->grantVerdict());
}

void AgentsLandingView::rebuild() {
    for (const char* id : {"overview", "quick-actions", "activity"}) {
        // An id with no row, or whose widget is not a HeightRow, gives null and is skipped, so
        // calling this before the rows exist does no harm.
        if (auto* row = dynamic_cast<HeightRow*>(canvas_->rowWidget(id))) {
            row->rebuild();
        }
    }
}

// Lays out two columns of equal width, both aligned to the top. Only the reminders side needs the
// card height and the projection; pairedPanel() reads the model itself.
QWidget* AgentsLandingView::overview(qreal height) {
    const ActivityProjection now = projection();
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    // Takes 36 off the row height and stops at zero: 200 gives 164, while 30 gives 0 rather than a
    // negative height. quickActions() uses the same sum for its cards.
    const qreal cardHeight = std::max<qreal>(height - 36, 0);
    QWidget* left = agents_landing_detail::column(agents_landing_detail::heading("Reminders", "bell"),
                                                  reminders(cardHeight, now));
    left->setObjectName(QStringLiteral("reminders-column"));
    QWidget* right = agents_landing_detail::column(
        agents_landing_detail::heading("Paired agents", "person.2"), pairedPanel());
    right->setObjectName(QStringLiteral("paired-column"));
    layout->addWidget(left, 1, Qt::AlignTop);
    layout->addWidget(right, 1, Qt::AlignTop);
    return row;
}

// Chooses one of four contents. With no active agent it is the checklist, or a short prompt once
// that was dismissed; with an active agent it is the expiring grants, or a line saying nothing
// needs attention. Having no agent outranks expiring grants, so those are not mentioned until one
// is active.
QWidget* AgentsLandingView::reminders(qreal cardHeight, const ActivityProjection& projection) {
    const bool anyActive = std::ranges::any_of(
        inputs_.model->state().enrolledClients,
        [](const EnrolledClient& client) { return client.isActive(); });
    if (!anyActive && !checklistDismissed()) {
        // Both steps are passed as not done. For pairing that always holds here, since this branch
        // runs only while no client is active.
        std::vector<kit::V1ChecklistStep> steps{
            {QStringLiteral("mcp"), QStringLiteral("Set up MCP"), QStringLiteral("Next step"), false},
            {QStringLiteral("pair"), QStringLiteral("Pair your first agent"),
             QStringLiteral("After setup"), false}};
        auto* hero = new kit::V1ChecklistHero(
            QStringLiteral("Getting started"), QStringLiteral("Give an agent access"),
            QStringLiteral("Connect an MCP host, then pair it with this computer."), std::move(steps),
            kit::V1::info, cardHeight, [this] { setChecklistDismissed(true); },
            [this] { setChecklistDismissed(true); },
            [this] { inputs_.openSettings(SettingsSection::mcp); });
        hero->setObjectName(QStringLiteral("getting-started"));
        hero->setFixedHeight(qRound(cardHeight));
        return hero;
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const std::vector<GrantSummary> expiring = expiringGrants(projection, inputs_.now());
    if (!anyActive) {
        auto* line = agents_landing_detail::sentence(
            QStringLiteral("Set up MCP and pair your first agent."), content);
        line->setObjectName(QStringLiteral("onboarding-sentence"));
        column->addWidget(line);
        auto* resume = new kit::PrimaryButton(QStringLiteral("Continue onboarding"), false, content);
        resume->setObjectName(QStringLiteral("continue-onboarding"));
        // Clearing the flag brings the checklist back through the defaults signal, so nothing
        // needs redrawing here.
        connect(resume, &QAbstractButton::clicked, this, [this] { setChecklistDismissed(false); });
        column->addWidget(resume, 0, Qt::AlignLeft);
    } else if (!expiring.empty()) {
        auto* line = agents_landing_detail::sentence(expiringSentence(expiring.size()), content);
        line->setObjectName(QStringLiteral("expiring-sentence"));
        column->addWidget(line);
        auto* review = new kit::PrimaryButton(QStringLiteral("Review grants"), false, content);
        review->setObjectName(QStringLiteral("review-grants"));
        connect(review, &QAbstractButton::clicked, this, [this] { inputs_.openActivity(); });
        column->addWidget(review, 0, Qt::AlignLeft);
    } else {
        column->addWidget(new kit::V1PanelEmpty(
            QStringLiteral("No agent access needs attention right now."), content));
    }
    return agents_landing_detail::panel("Reminders", content);
}

// Lists the active clients by name up to pairedRowLimit and sums up the rest in one line.
// pairedAgents() uses the same isActive() test as reminders(), so the empty text here goes with
// the onboarding contents there.
QWidget* AgentsLandingView::pairedPanel() {
    const std::vector<EnrolledClient> clients = pairedAgents(inputs_.model->state());
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (clients.empty()) {
        column->addWidget(new kit::V1PanelEmpty(QStringLiteral("No paired agents yet."), content));
    } else {
        const std::size_t shown =
            clients.size() > pairedRowLimit ? pairedRowLimit : clients.size();
        for (std::size_t index = 0; index < shown; ++index) {
            auto* row = new QWidget(content);
            row->setObjectName(QStringLiteral("paired-agent"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            line->addWidget(kit::symbolView(QStringLiteral("person.crop.circle.badge.checkmark"), 14,
                                            QFont::Normal, kit::V1::text, row));
            auto* name = kit::plainLabel(kit::shownName(clients[index].displayName),
                                         kit::systemFont(14), kit::V1::text, row);
            name->setObjectName(QStringLiteral("name"));
            line->addWidget(name, 1);
            // The row's accessible name is taken from the label, so it matches the text on screen,
            // including whatever shownName() made of the stored name.
            row->setAccessibleName(name->text());
            column->addWidget(row);
        }
        // With a limit of 5 and 7 clients, five rows are followed by "+2 more". At exactly 5 the
        // line is left out, so "+0 more" never appears. The test also keeps the unsigned
        // subtraction from wrapping.
        if (clients.size() > pairedRowLimit) {
            auto* more = agents_landing_detail::sentence(
                QStringLiteral("+") +
                    QString::number(static_cast<qulonglong>(clients.size() - pairedRowLimit)) +
                    QStringLiteral(" more"),
                content);
            more->setObjectName(QStringLiteral("more-agents"));
            column->addWidget(more);
        }
    }
    // Added outside the branches above, so the button is there even with no paired agent.
    auto* manage = new kit::SecondaryButton(QStringLiteral("Manage agents"), false, content);
    manage->setObjectName(QStringLiteral("manage-agents"));
    connect(manage, &QAbstractButton::clicked, this,
            [this] { inputs_.openSettings(SettingsSection::clients); });
    column->addWidget(manage, 0, Qt::AlignLeft);
    return agents_landing_detail::panel("Paired agents", content);
}

QWidget* AgentsLandingView::quickActions(qreal height) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(agents_landing_detail::heading("Quick actions", "bolt.fill"));
    auto* cards = new QHBoxLayout();
    cards->setSpacing(12);
    const qreal cardHeight = std::max<qreal>(height - 36, 0);
    // Keeps each card's text, colour and click action in one entry, so adding a card takes one
    // line in the list. The actions capture this and call inputs_ at click time.
    struct Card {
        const char* title;
        const char* symbol;
        QColor accent;
        std::function<void()> action;
    };
    const std::vector<Card> all{
        {"Set up MCP", "terminal", kit::V1::Category::violet,
         [this] { inputs_.openSettings(SettingsSection::mcp); }},
        {"Pair an agent", "person.badge.key", kit::V1::Category::cyan,
         [this] { inputs_.openSettings(SettingsSection::clients); }},
        {"Review access", "checkmark.shield", kit::V1::Category::lime,
         [this] { inputs_.openActivity(); }},
        {"Runtime delivery", "shippingbox", kit::V1::Category::amber,
         [this] { inputs_.openSettings(SettingsSection::runtimeDelivery); }},
    };
    for (const Card& card : all) {
        auto* built =
            new kit::V1QuickActionCard(qText(card.title), std::nullopt, qText(card.symbol),
                                       card.accent, true, cardHeight, card.action, holder);
        // The title becomes the name, as in "quick-set-up-mcp", so rewording a card renames its
        // widget too.
        built->setObjectName(QStringLiteral("quick-") +
                             qText(card.title).toLower().replace(' ', '-'));
        cards->addWidget(built, 1, Qt::AlignVCenter);
    }
    column->addLayout(cards);
    column->addStretch(1);
    return holder;
}

QWidget* AgentsLandingView::activityPanels() {
    // Read once and passed to both panels, so that pending approvals and active grants come from
    // the same moment.
    const ActivityProjection now = projection();
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(agents_landing_detail::column(
                          agents_landing_detail::heading("Agent activity", "clock.arrow.circlepath"),
                          agentActivity(now)),
                      1, Qt::AlignTop);
    layout->addWidget(agents_landing_detail::column(
                          agents_landing_detail::heading("Grants", "checkmark.shield"), grants(now)),
                      1, Qt::AlignTop);
    return row;
}

// Shows the lines from activityLines() in the order given, each as a mark, an operation and a
// decision. The limit was applied there, so this loop needs none.
QWidget* AgentsLandingView::agentActivity(const ActivityProjection& projection) {
    const std::vector<ReceiptLine> lines =
        activityLines(inputs_.model->state(), inputs_.model->openInvocations(), projection);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (lines.empty()) {
        column->addWidget(new kit::V1PanelEmpty(QStringLiteral("No agent activity yet."), content));
        // Leaves before the button is added, so an empty panel has no "View activity".
        return agents_landing_detail::panel("Agent activity", content);
    }
    for (const ReceiptLine& line : lines) {
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("activity-line"));
        auto* items = new QHBoxLayout(row);
        items->setContentsMargins(0, 0, 0, 0);
        items->setSpacing(8);
        // Marked as every place a receipt shows marks it: the owner's no in the danger tint.
        items->addWidget(kit::receiptMark(line, 12, row), 0, Qt::AlignVCenter);
        auto* operation = kit::plainLabel(operationLabel(line.operation),
                                          kit::systemFont(12, kit::V1::Weight::medium),
                                          kit::V1::text, row);
        operation->setObjectName(QStringLiteral("operation"));
        // Ignoring the text's width hint keeps a long operation name from widening the row. The
        // label takes the space left over through its stretch of 1, while the decision keeps its
        // own width.
        operation->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        items->addWidget(operation, 1, Qt::AlignVCenter);
        items->addSpacing(4);
        auto* decision = kit::plainLabel(decisionLabel(line), kit::systemFont(10),
                                         kit::V1::textSecondary, row);
        decision->setObjectName(QStringLiteral("decision"));
        items->addWidget(decision, 0, Qt::AlignVCenter);
        column->addWidget(row);
    }
    auto* view = new kit::SecondaryButton(QStringLiteral("View activity"), false, content);
    view->setObjectName(QStringLiteral("view-activity"));
    connect(view, &QAbstractButton::clicked, this, [this] { inputs_.openActivity(); });
    column->addWidget(view, 0, Qt::AlignLeft);
    return agents_landing_detail::panel("Agent activity", content);
}

// One row for each active grant, with no cap, unlike the activity and paired agent lists. The
// section heading says "Grants", but the panel is titled "Active grants" in both the empty and the
// filled case.
QWidget* AgentsLandingView::grants(const ActivityProjection& projection) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // The rows touch, and each brings its own 8 above and below. Spacing set here would add a gap
    // beneath each painted hairline.
    column->setSpacing(0);
    if (projection.activeGrants.empty()) {
        column->addWidget(new kit::V1PanelEmpty(
            QStringLiteral(
                "No auto-allow grant is running. Every agent request takes an approval prompt."),
            content));
        return agents_landing_detail::panel("Active grants", content);
    }
    for (const GrantSummary& grant : projection.activeGrants) {
        auto* row = new agents_landing_detail::GrantLine;
        // GrantLine declares no constructor that takes a parent, so the parent is set right after
        // creation.
        row->setParent(content);
        row->setObjectName(QStringLiteral("active-grant"));
        row->setAccessibleName(grantAccessibility(grant));
        kit::accessibility::mark(row, kit::accessibility::Mark::Element);
        auto* items = new QHBoxLayout(row);
        items->setContentsMargins(0, 8, 0, 8);
        items->setSpacing(12);
        // The colour warns of reach: a grant that includes production gets the danger tint, the
        // others the accent.
        auto* dot = new kit::V1Dot(
            6, grant.includesProduction ? kit::V1::danger : kit::V1::accent, 6);
        dot->setObjectName(QStringLiteral("dot"));
        items->addWidget(dot, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        auto* scope =
            kit::plainLabel(qText(grant.scopeLabel), kit::systemFont(12, kit::V1::Weight::medium),
                            kit::V1::text, row);
        scope->setObjectName(QStringLiteral("scope"));
        // As in the activity rows, the scope and detail texts give up their width hints, so long
        // ones can't push the time left out of the row.
        scope->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(scope);
        auto* detail = kit::plainLabel(grantDetail(grant), kit::systemFont(10), kit::V1::textMuted, row);
        detail->setObjectName(QStringLiteral("detail"));
        detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(detail);
        items->addLayout(texts, 1);
        items->addSpacing(8);
        auto* remaining = kit::plainLabel(qText(grant.remainingLabel()), kit::systemFont(10),
                                          kit::V1::textSecondary, row);
        remaining->setObjectName(QStringLiteral("remaining"));
        items->addWidget(remaining, 0, Qt::AlignVCenter);
        column->addWidget(row);
    }
    // With the column's own spacing at zero, the gap between the last hairline and the button has
    // to be added by hand.
    column->addSpacing(12);
    auto* review = new kit::SecondaryButton(QStringLiteral("Review in Activity"), false, content);
    review->setObjectName(QStringLiteral("review-in-activity"));
    connect(review, &QAbstractButton::clicked, this, [this] { inputs_.openActivity(); });
    column->addWidget(review, 0, Qt::AlignLeft);
    return agents_landing_detail::panel("Active grants", content);
}

}  // namespace quorvane::pages
