/*
 * Builds the vault landing page as three canvas rows, along with the import or export chooser and
 * the first-run card. The row builders read the model, the stored defaults and inputs_ at the
 * moment they run, so a change is shown by calling rebuild(), which makes the row contents again.
 * What must outlast a rebuild, such as the chosen pinned tab and the open "view all" sheet, is
 * kept in members of the dashboard. Presses leave through the callbacks in inputs_ or as posts on
 * a notification bus. Sheets go up on a SheetHost and are closed by the token it returned.
 */
#include "QuorvaneWindow/kit/HeightRow.hpp"
#include "QuorvaneWindow/pages/vault/V1VaultDashboard.hpp"

#include <QAbstractButton>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1CardKit.hpp"
#include "QuorvaneWindow/kit/V1ChecklistHero.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1QuickAction.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Sections.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"

namespace quorvane::pages {

namespace vault_dashboard_detail {

namespace content = ::quorvane::VaultDashboardContent;

// The defaults report a changed key as a QString, so the key is converted here for the comparison
// in the dashboard's constructor.
QString dismissedKey() {
    return qText(content::dismissedVaultsKey);
}

using kit::HeightRow;

QWidget* heading(std::string_view title, const char* symbol) {
    return new kit::V1SectionHeading(qText(title), QString::fromLatin1(symbol), 20);
}

// Passes no symbol, count or controls, because the columns that use this panel already put the
// same title above it with heading().
QWidget* hiddenHeaderPanel(std::string_view title, QWidget* content, const char* name) {
    auto* panel = new kit::V1DashboardPanel(qText(title), std::nullopt, std::nullopt, false,
                                            nullptr, content);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

QLabel* wrapped(const QString& words, int size, const QColor& colour, QWidget* parent) {
    auto* label = kit::plainLabel(words, kit::systemFont(size), colour, parent);
    label->setWordWrap(true);
    return label;
}

// The row has no parent yet; the caller must add it to a layout, which then takes ownership.
QHBoxLayout* buttonRow() {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return row;
}

}  // namespace vault_dashboard_detail

using vault_dashboard_detail::HeightRow;
namespace dashboard_content = ::quorvane::VaultDashboardContent;

std::function<void()> openSettingsSectionAction(SettingsSection section,
                                                desktop::NotificationBus* bus) {
    // The bus is looked up when the action runs, not when it is made, and null means the shared
    // one. A bus passed in is held as a plain pointer, so it must outlive every copy of the
    // returned function.
    return [section, bus] {
        desktop::NotificationBus& target = bus ? *bus : desktop::NotificationBus::shared();
        target.post(qText(DeepLinks::openSettingsSectionNotification), section);
    };
}

// Serves both the panels and the "view all" sheet. With oneLine the detail label neither wraps nor
// gets a width limit; without it the label is held to at most 260. An empty list gives an empty
// widget, so callers that want a message must show it themselves.
QWidget* vaultModuleRows(const std::vector<dashboard_content::ModuleRow>& rows, bool oneLine,
                         QWidget* parent) {
    auto* list = new QWidget(parent);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bool first = true;
    for (const dashboard_content::ModuleRow& row : rows) {
        // The divider goes in front of every row but the first, so none is left hanging after the
        // last one.
        if (!first) {
            column->addWidget(new kit::V1RowDivider(list));
        }
        first = false;
        auto* detail = kit::plainLabel(qText(row.detail), kit::systemFont(12), kit::V1::textMuted);
        detail->setObjectName(QStringLiteral("module-detail"));
        detail->setWordWrap(!oneLine);
        if (!oneLine) {
            // A short detail (a date) keeps to one line; a long one wraps at 260 points
            // rather than pushing the title aside.
            const int natural = qCeil(QFontMetricsF(detail->font()).horizontalAdvance(detail->text()));
            // The width is rounded up so that a fraction of a pixel cannot force a wrap. A detail
            // measuring 83.2 gets a minimum of 84 and stays on one line; one measuring 400 gets a
            // minimum and a maximum of 260, so it wraps at exactly that width.
            detail->setMinimumWidth(std::min(natural, 260));
            detail->setMaximumWidth(260);
        }
        kit::V1RowFields fields;
        fields.title = qText(row.title);
        fields.symbol = QStringLiteral("key");
        fields.prominent = true;
        // Read as it is seen: three rows of one operation differ by what each came to.
        fields.accessibilityText = qText(row.title + ", " + row.detail);
        auto* built = new kit::V1Row(std::move(fields), detail, list);
        built->setObjectName(QStringLiteral("module-row-") + qText(row.id));
        column->addWidget(built);
    }
    return list;
}

// --- The dashboard -----------------------------------------------------------------------

V1VaultDashboard::V1VaultDashboard(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("vault-dashboard"));
    // Fills in the inputs that have a default, so the code below can call the clock and the agent
    // instruction action without asking whether they were given. The other callbacks may stay
    // empty and are checked when pressed.
    if (!inputs_.now) {
        inputs_.now = [] { return platform::SystemClock::shared().now(); };
    }
    if (!inputs_.onCopyAgentInstruction) {
        inputs_.onCopyAgentInstruction =
            openSettingsSectionAction(dashboard_content::agentInstructionSection(), inputs_.bus);
    }
    // A host passed in may carry sheets of other pages too, which is why the handler below
    // compares tokens before it forgets anything.
    sheets_ = inputs_.sheets ? inputs_.sheets : new SheetHost(this);
    connect(sheets_, &SheetHost::dismissed, this, [this](quint64 token) {
        // However the sheet went, it shows no module any more.
        if (token == viewAllToken_) {
            viewAllToken_ = 0;
            viewAll_.reset();
        }
    });

    // The canvas asks this function for each section's widget. It returns a HeightRow, whose
    // builder can be run again later, so rebuild() can replace the contents without replacing the
    // row. A section with any id other than the first two gets the issues and activity row, which
    // ignores the height it is offered.
    canvas_ = new kit::LandingCanvas(this, dashboard_content::canvasSpacing,
                                     [this](const kit::LandingSection& section) {
        QWidget* row = nullptr;
        if (section.id == dashboard_content::overviewSection.id) {
            row = new HeightRow([this](qreal height) { return overview(height); });
        } else if (section.id == dashboard_content::quickActionsSection.id) {
            row = new HeightRow([this](qreal height) { return quickActions(height); });
        } else {
            row = new HeightRow([this](qreal) { return issuesAndActivity(); });
        }
        row->setObjectName(QStringLiteral("row-") + qText(section.id));
        return row;
    });
    // These are the same three sections that rebuild() walks through. A section added here must be
    // added there as well, or its row would keep its first contents.
    std::vector<kit::LandingSection> sections;
    for (const dashboard_content::SectionSize& size :
         {dashboard_content::overviewSection, dashboard_content::quickActionsSection,
          dashboard_content::issuesActivitySection}) {
        sections.push_back({std::string(size.id), size.ideal, size.minimum});
    }
    canvas_->setSections(std::move(sections));

    // Other aspects of the model do not touch what the rows show, so they cause no rebuild.
    connect(inputs_.model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects & (WorkspaceModel::StateAspect | WorkspaceModel::LoadedAspect)) {
            rebuild();
        }
    });
    // setChecklistDismissed() only writes the stored value. This connection is what then swaps the
    // checklist and the reminders panel, and it also picks up a change to the same key made
    // elsewhere.
    connect(inputs_.defaults, &desktop::Defaults::changed, this, [this](const QString& key) {
        if (key == vault_dashboard_detail::dismissedKey()) {
            rebuild();
        }
    });
}

// The moment is read in the user's local time zone, so the day can differ from the UTC one. 82,800
// seconds is 23:00 UTC on the epoch's first day, and a zone two hours ahead shows the second day.
// The form follows the default locale's short date.
QString V1VaultDashboard::shortDate(platform::Date date) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds);
    return QLocale().toString(moment.date(), QLocale::ShortFormat);
}

// A projection function in the inputs takes the place of the model's own projection and is run
// again on each call. Its result is wrapped so both ways return the same type. Callers dereference
// the pointer at once, so neither way may give null.
std::shared_ptr<const VaultLandingProjection> V1VaultDashboard::projection() const {
    if (inputs_.projection) {
        return std::make_shared<const VaultLandingProjection>(inputs_.projection());
    }
    return inputs_.model->vaultLanding();
}

platform::UUID V1VaultDashboard::activeVaultID() const {
    return inputs_.model->state().activeVaultID;
}

std::vector<dashboard_content::ChecklistStep> V1VaultDashboard::checklistSteps() const {
    // The temporary pointer from projection() lives until the whole call has returned, so the
    // reference passed in stays valid for that long.
    return dashboard_content::checklistSteps(inputs_.model->hasLoaded(), *projection(),
                                             activeVaultID());
}

// The clock and the date format are handed in as functions, so the code that composes the rows
// needs neither Qt nor the system time. Each call composes the rows afresh and nothing is cached.
std::vector<V1VaultDashboard::ModuleRow> V1VaultDashboard::issueRows() const {
    return dashboard_content::issueRows(
        *projection(), inputs_.now, [](platform::Date date) { return utf8(shortDate(date)); },
        inputs_.model->state().connections);
}

std::vector<V1VaultDashboard::ModuleRow> V1VaultDashboard::activityRows() const {
    return dashboard_content::activityRows(
        inputs_.model->state(), inputs_.model->openInvocations(),
        [](platform::Date date) { return utf8(shortDate(date)); });
}

// Dismissal belongs to a vault, not to the whole app: the stored text is asked about the active
// vault, so switching vaults can bring the checklist back. With nothing stored the text is empty.
bool V1VaultDashboard::checklistDismissed() const {
    return dashboard_content::isDismissed(
        inputs_.defaults->string(dashboard_content::dismissedVaultsKey, ""), activeVaultID());
}

void V1VaultDashboard::setChecklistDismissed(bool dismissed) {
    // One stored text serves every vault, so the new value is worked out from the current one
    // instead of being written from scratch.
    const std::string stored = inputs_.defaults->string(dashboard_content::dismissedVaultsKey, "");
    inputs_.defaults->set(dashboard_content::dismissedVaultsKey,
                          dashboard_content::withDismissal(stored, activeVaultID(), dismissed));
}

void V1VaultDashboard::setCompact(bool compact) {
    // The row builders read the flag while they run, so a change needs a rebuild; an unchanged
    // value, as repeated calls during a resize may bring, costs nothing.
    if (inputs_.compact != compact) {
        inputs_.compact = compact;
        rebuild();
    }
}

void V1VaultDashboard::rebuild() {
    for (const dashboard_content::SectionSize& size :
         {dashboard_content::overviewSection, dashboard_content::quickActionsSection,
          dashboard_content::issuesActivitySection}) {
        // The cast gives null both for a section that has no row widget and for a widget of
        // another type, and such a section is skipped.
        if (auto* row = dynamic_cast<HeightRow*>(canvas_->rowWidget(std::string(size.id)))) {
            row->rebuild();
        }
    }
}

void V1VaultDashboard::showViewAll(ViewAllModule module) {
    viewAll_ = module;
    // The sheet may sit on a host that outlives the dashboard, so its handlers hold a guarded
    // pointer and not a bare one.
    QPointer<V1VaultDashboard> self(this);
    // The details may wrap here, unlike in the issues panel, because the sheet has room for the
    // whole text.
    auto* rows = vaultModuleRows(module.rows, false);
    rows->setObjectName(QStringLiteral("view-all-rows"));
    auto* shell = new V1ModalShell(
        qText(module.title), dashboard_content::viewAllWidth, dashboard_content::viewAllHeight,
        true,
        [self] {
            if (self) {
                self->closeViewAll();
            }
        },
        rows);
    shell->setObjectName(QStringLiteral("view-all-") + qText(module.id));
    // Escape and the shell's own close button take the same way out through closeViewAll(); Return
    // has no handler. The token is stored so the dismissed signal can be matched to this sheet.
    viewAllToken_ = sheets_->present(
        shell, QSize(dashboard_content::viewAllWidth, dashboard_content::viewAllHeight),
        SheetHost::Keys{[self] {
                            if (self) {
                                self->closeViewAll();
                            }
                        },
                        {}});
}

void V1VaultDashboard::closeViewAll() {
    // The member is cleared before the host is told. If token 7 is open, viewAllToken_ is already
    // 0 when the host announces that 7 is gone, so the handler in the constructor finds no match
    // and does not repeat the work. A second call finds 0 and leaves the host alone.
    const SheetHost::Token token = std::exchange(viewAllToken_, 0);
    viewAll_.reset();
    if (token != 0) {
        sheets_->dismiss(token);
    }
}

QWidget* V1VaultDashboard::overview(qreal height) {
    auto* row = new QWidget;
    // The compact page has one column, so the pinned column is left out entirely and not stacked
    // below.
    if (inputs_.compact) {
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(overviewLeft(height), 1);
        return row;
    }
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both columns have a stretch of 1 and so share the width equally as far as their size limits
    // allow: a row 1020 wide gives each 500 after the spacing of 20.
    layout->setSpacing(20);
    layout->addWidget(overviewLeft(height), 1);
    layout->addWidget(pinnedColumn(), 1);
    return row;
}

QWidget* V1VaultDashboard::overviewLeft(qreal height) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("reminders-column"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(vault_dashboard_detail::heading(dashboard_content::remindersHeading, "bell"));

    const std::vector<dashboard_content::ChecklistStep> steps = checklistSteps();
    // The checklist is shown only while it is neither put away nor finished. In every other case,
    // including one put away half done, the reminders panel takes its place and remindersContent()
    // decides what to say.
    if (!checklistDismissed() && !dashboard_content::allDone(steps)) {
        std::vector<kit::V1ChecklistStep> heroSteps;
        for (const dashboard_content::ChecklistStep& step : steps) {
            heroSteps.push_back({qText(step.id), qText(step.title), qText(step.status), step.done});
        }
        const qreal heroHeight = dashboard_content::bodyHeight(height);
        // The first two callbacks both put the checklist away for this vault; the third starts
        // adding a secret. The hero is given the body height as a number and is also fixed to it,
        // rounded to whole pixels, so the layout cannot stretch it.
        auto* hero = new kit::V1ChecklistHero(
            qText(dashboard_content::heroEyebrow), qText(dashboard_content::heroTitle),
            qText(dashboard_content::heroSummary), std::move(heroSteps), kit::V1::success,
            heroHeight, [this] { setChecklistDismissed(true); },
            [this] { setChecklistDismissed(true); },
            [this] {
                if (inputs_.onAddSecret) {
                    inputs_.onAddSecret();
                }
            });
        hero->setObjectName(QStringLiteral("vault-checklist"));
        hero->setFixedHeight(qRound(heroHeight));
        column->addWidget(hero);
        column->addStretch(1);
        return holder;
    }
    column->addWidget(vault_dashboard_detail::hiddenHeaderPanel(
                          dashboard_content::remindersHeading, remindersContent(issueRows()),
                          "panel-reminders"),
                      1);
    return holder;
}

QWidget* V1VaultDashboard::remindersContent(const std::vector<ModuleRow>& issues) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Three cases in order of priority: an unfinished checklist, then open issues, then the empty
    // message. While the checklist is unfinished the issues are not listed here, even if there are
    // some; the issues panel in the bottom row still shows them.
    if (!dashboard_content::allDone(checklistSteps())) {
        // Put away before it was finished: say what is left and offer the way back.
        auto* sentence = vault_dashboard_detail::wrapped(
            qText(dashboard_content::onboardingSentence), 12, kit::V1::textSecondary, content);
        sentence->setObjectName(QStringLiteral("onboarding-sentence"));
        column->addWidget(sentence);
        auto* buttons = vault_dashboard_detail::buttonRow();
        auto* resume =
            new kit::PrimaryButton(qText(dashboard_content::continueOnboarding), false, content);
        resume->setObjectName(QStringLiteral("continue-onboarding"));
        // Clears the stored dismissal, so the next rebuild puts the checklist back in place of
        // this panel.
        connect(resume, &QAbstractButton::clicked, this, [this] { setChecklistDismissed(false); });
        auto* importCSV =
            new kit::SecondaryButton(qText(dashboard_content::importCSV), false, content);
        importCSV->setObjectName(QStringLiteral("import-csv"));
        // The import is announced on the bus instead of going through a callback in inputs_, so
        // whoever listens for the notification opens it.
        connect(importCSV, &QAbstractButton::clicked, this, [this] {
            desktop::NotificationBus& bus =
                inputs_.bus ? *inputs_.bus : desktop::NotificationBus::shared();
            bus.post(qText(dashboard_content::importCSVNotification));
        });
        buttons->addWidget(resume);
        buttons->addWidget(importCSV);
        buttons->addStretch(1);
        column->addLayout(buttons);
    } else if (!issues.empty()) {
        // Only the leading rows are turned into reminders; a list shorter than the limit is shown
        // whole.
        for (const ModuleRow& row : dashboard_content::leading(issues, dashboard_content::remindersShown)) {
            auto* reminder = new QWidget(content);
            reminder->setObjectName(QStringLiteral("reminder-") + qText(row.id));
            auto* stack = new QVBoxLayout(reminder);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(4);
            auto* title =
                kit::plainLabel(qText(row.title), kit::systemFont(14, kit::V1::Weight::semibold),
                                kit::V1::text, reminder);
            title->setObjectName(QStringLiteral("reminder-title"));
            stack->addWidget(title);
            auto* detail = vault_dashboard_detail::wrapped(qText(row.detail), 12,
                                                           kit::V1::textSecondary, reminder);
            detail->setObjectName(QStringLiteral("reminder-detail"));
            stack->addWidget(detail);
            auto* buttons = vault_dashboard_detail::buttonRow();
            auto* primary = new kit::PrimaryButton(qText(row.actionTitle), false, reminder);
            primary->setObjectName(QStringLiteral("reminder-action"));
            // The row is captured by value because the list it comes from is gone once the panel
            // has been built. The flag tells the page which button was pressed: false for the main
            // action, true for more actions.
            connect(primary, &QAbstractButton::clicked, this, [this, row] {
                if (inputs_.onReviewReminder) {
                    inputs_.onReviewReminder(row, false);
                }
            });
            auto* more =
                new kit::SecondaryButton(qText(dashboard_content::moreActions), false, reminder);
            more->setObjectName(QStringLiteral("reminder-more"));
            connect(more, &QAbstractButton::clicked, this, [this, row] {
                if (inputs_.onReviewReminder) {
                    inputs_.onReviewReminder(row, true);
                }
            });
            buttons->addWidget(primary);
            buttons->addWidget(more);
            buttons->addStretch(1);
            stack->addLayout(buttons);
            column->addWidget(reminder);
        }
    } else {
        column->addWidget(new kit::V1PanelEmpty(qText(dashboard_content::remindersEmpty), content));
    }
    column->addStretch(1);
    return content;
}

QWidget* V1VaultDashboard::pinnedColumn() {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("pinned-column"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(vault_dashboard_detail::heading(dashboard_content::pinnedHeading, "pin"));

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    // Made before the switcher because the switcher's callback changes its text, though the layout
    // below places it underneath.
    auto* empty =
        new kit::V1PanelEmpty(qText(dashboard_content::pinnedEmptyMessage(pinnedTab_)), content);
    empty->setObjectName(QStringLiteral("pinned-empty"));
    // The callback belongs to the switcher, so it must not assume that the label is still there.
    QPointer<kit::V1PanelEmpty> message(empty);
    using Segmented = kit::V1Segmented<PinnedTab>;
    std::vector<Segmented::Option> options;
    for (PinnedTab tab : {PinnedTab::secrets, PinnedTab::collections}) {
        options.push_back({tab, qText(dashboard_content::pinnedTabLabel(tab)), 0});
    }
    auto* segmented = new Segmented(
        options,
        kit::Selection<PinnedTab>{[this] { return pinnedTab_; },
                                  [this, message](const PinnedTab& tab) {
                                      // The choice is kept in the dashboard, so a rebuild starts
                                      // the new column on the same tab. The text is changed in
                                      // place, which keeps the switcher itself alive while its own
                                      // callback runs.
                                      pinnedTab_ = tab;
                                      if (message) {
                                          message->messageLabel()->setText(
                                              qText(dashboard_content::pinnedEmptyMessage(tab)));
                                      }
                                  }},
        qText(dashboard_content::pinnedKindLabel), content);
    segmented->setObjectName(QStringLiteral("pinned-kind"));
    stack->addWidget(segmented, 0, Qt::AlignLeft);
    stack->addWidget(empty);
    stack->addStretch(1);
    column->addWidget(
        vault_dashboard_detail::hiddenHeaderPanel(dashboard_content::pinnedHeading, content,
                                                  "panel-pinned"),
        1);
    return holder;
}

QWidget* V1VaultDashboard::quickActions(qreal height) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(
        vault_dashboard_detail::heading(dashboard_content::quickActionsHeading, "bolt.fill"));
    // The cards get the height that is left for the row's body, and the gap between them is worked
    // out from that same height, so both follow the canvas as it grows or shrinks.
    const qreal cardHeight = dashboard_content::bodyHeight(height);
    auto* grid =
        new kit::V1QuickActionRow(qRound(dashboard_content::quickActionSpacing(cardHeight)));
    // The colours and the actions below are matched to the cards by position alone. Reordering the
    // cards means reordering both tables, and there may be no more cards than the four entries
    // here.
    const QColor accents[] = {kit::V1::Category::violet, kit::V1::Category::cyan,
                              kit::V1::Category::lime, kit::V1::Category::amber};
    // These point at the members of inputs_ and are not copies, so a press uses whatever the
    // callback holds at that time. They stay valid as long as the dashboard does, and an empty
    // callback makes the press do nothing.
    const std::function<void()>* actions[] = {&inputs_.onAddSecret, &inputs_.onImportOrExport,
                                              &inputs_.onNewCollection,
                                              &inputs_.onCopyAgentInstruction};
    int index = 0;
    for (const dashboard_content::QuickActionCard& card : dashboard_content::quickActionCards()) {
        const std::function<void()>* action = actions[index];
        auto* built = new kit::V1QuickActionCard(
            qText(card.title), std::nullopt, qText(card.symbol), accents[index], true, cardHeight,
            [action] {
                if (*action) {
                    (*action)();
                }
            },
            holder);
        grid->add(built, qText(card.id), cardHeight);
        ++index;
    }
    column->addLayout(grid);
    column->addStretch(1);
    return holder;
}

QWidget* V1VaultDashboard::modulePanel(const char* key, const QString& title, const QString& symbol,
                                       const std::vector<ModuleRow>& rows, std::size_t shown,
                                       std::string_view emptyMessage, bool oneLine,
                                       std::function<ViewAllModule()> module) {
    QWidget* controls = nullptr;
    QWidget* content = nullptr;
    // Without rows the panel gets the empty message and no "view all" link, as there would be
    // nothing more to see.
    if (rows.empty()) {
        content = new kit::V1PanelEmpty(qText(emptyMessage));
    } else {
        // The module function is kept and run on each press, so the sheet can show other rows than
        // the panel did when it was built.
        auto* link =
            new kit::V1ViewAllLink(qText(dashboard_content::viewAll), false,
                                   [this, module = std::move(module)] { showViewAll(module()); });
        link->setObjectName(QStringLiteral("view-all-") + QString::fromLatin1(key));
        controls = link;
        content = vaultModuleRows(dashboard_content::leading(rows, shown), oneLine);
    }
    // The count covers all rows and not just those shown: with nine rows and a limit of three, the
    // panel lists three and says nine.
    auto* panel = new kit::V1DashboardPanel(title, symbol, static_cast<long long>(rows.size()), true,
                                            controls, content);
    panel->setObjectName(QStringLiteral("panel-") + QString::fromLatin1(key));
    return panel;
}

QWidget* V1VaultDashboard::issuesAndActivity() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(inputs_.compact ? 12 : 20);
    // Composed once for this build and used for both the count and the leading rows, so the two
    // agree within a panel.
    const std::vector<ModuleRow> issues = issueRows();
    const std::vector<ModuleRow> activity = activityRows();
    // "View all" lists the rows of the moment it is pressed, taken afresh then.
    layout->addWidget(
        modulePanel("issues", qText(dashboard_content::issuesTitle), QStringLiteral("bell"), issues,
                    dashboard_content::issuesPanelShown, dashboard_content::issuesEmpty, true,
                    [this] { return dashboard_content::issuesModule(issueRows()); }),
        1);
    layout->addWidget(
        modulePanel("activity", qText(dashboard_content::activityTitle), QStringLiteral("key"),
                    activity, dashboard_content::activityPanelShown,
                    dashboard_content::activityEmpty, false,
                    [this] { return dashboard_content::activityModule(activityRows()); }),
        1);
    return row;
}

// --- The import or export chooser --------------------------------------------------------

namespace vault_dashboard_detail {

// Makes one choice of the chooser as a single button, with its mark on the left and the title
// above the detail. A disabled row is drawn in the muted ink and gets no click connection at all.
QAbstractButton* chooserRow(std::string_view title, const std::string& detail, const char* symbol,
                            bool enabled, std::function<void()> action, QWidget* parent) {
    auto* row = new kit::CardButton(0, parent);
    kit::focusRing(row, 0);
    auto* line = new QHBoxLayout();
    // The side margins, the spacing and the mark's fixed width are subtracted again below to find
    // the width of the detail text. A chooser 480 wide would leave 480 - 24 - 24 - 18 - 12 = 402.
    // Change one of them here and the sum there must follow, or the row asks for the wrong height.
    line->setContentsMargins(24, 16, 24, 16);
    line->setSpacing(12);
    const QColor ink = enabled ? kit::V1::text : kit::V1::textMuted;
    auto* mark = kit::symbolView(QString::fromLatin1(symbol), 15, QFont::Normal, ink, row);
    mark->setFixedWidth(18);
    line->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto* titleLabel =
        kit::plainLabel(qText(title), kit::systemFont(14, kit::V1::Weight::semibold), ink, row);
    titleLabel->setObjectName(QStringLiteral("chooser-row-title"));
    texts->addWidget(titleLabel);
    auto* detailLabel = wrapped(qText(detail), 12, kit::V1::textMuted, row);
    detailLabel->setObjectName(QStringLiteral("chooser-row-detail"));
    detailLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The chooser's width is fixed, so the detail's wrapped height is known here: the row
    // asks for it, and the sheet is sized to show every line.
    detailLabel->setMinimumHeight(detailLabel->heightForWidth(
        VaultDashboardContent::chooserWidth - 24 - 24 - 18 - 12));
    texts->addWidget(detailLabel);
    line->addLayout(texts, 1);
    row->contentLayout()->addLayout(line);
    row->setEnabled(enabled);
    // The row is announced as one element, so its name has to carry the detail as well as the
    // title. For the disabled export row that is how the reason gets read out.
    row->setAccessibleName(qText(VaultDashboardContent::chooserRowLabel(title, detail)));
    kit::accessibility::mark(row, kit::accessibility::Mark::Element);
    if (enabled && action) {
        QObject::connect(row, &QAbstractButton::clicked, row, [action = std::move(action)] { action(); });
    }
    return row;
}

}  // namespace vault_dashboard_detail

V1ImportExportChooser::V1ImportExportChooser(std::function<void()> onImport,
                                             std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("import-export-chooser"));
    // The background is painted by hand with rounded corners, so the widget must be translucent
    // for the corners outside that shape to show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(dashboard_content::chooserWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("chooser-header"));
    auto* headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(24, 16, 24, 16);
    headerStack->setSpacing(4);
    auto* title =
        kit::plainLabel(qText(dashboard_content::chooserTitle),
                        kit::systemFont(14, kit::V1::Weight::semibold), kit::V1::text, header);
    title->setObjectName(QStringLiteral("chooser-title"));
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    headerStack->addWidget(title);
    headerStack->addWidget(kit::plainLabel(qText(dashboard_content::chooserSubtitle),
                                           kit::systemFont(12), kit::V1::textMuted, header));
    stack->addWidget(header);
    stack->addWidget(new kit::V1RowDivider(this, kit::V1::border));

    // The callback is used as given; it is present() that wraps it so the chooser closes first.
    import_ = vault_dashboard_detail::chooserRow(
        dashboard_content::importRowTitle, std::string(dashboard_content::importRowDetail),
        "square.and.arrow.up", true, std::move(onImport), this);
    import_->setObjectName(QStringLiteral("chooser-import"));
    stack->addWidget(import_);
    stack->addWidget(new kit::V1RowDivider(this, kit::V1::border));
    // Shown so the owner learns why there is no export; it can never be activated.
    export_ = vault_dashboard_detail::chooserRow(dashboard_content::exportRowTitle,
                                                 dashboard_content::exportRowDetail(), "key", false,
                                                 {}, this);
    export_->setObjectName(QStringLiteral("chooser-export"));
    stack->addWidget(export_);

    // Called after the rows have been added. The close callback is passed on here and not kept in
    // the chooser.
    applySheetChrome(this, std::move(onClose));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    setAccessibleName(qText(dashboard_content::chooserTitle));
}

QSize V1ImportExportChooser::sizeHint() const {
    // The height comes from the layout at the fixed width, so it includes every wrapped line of
    // the details. present() gives the host this size.
    return {dashboard_content::chooserWidth, layout()->heightForWidth(dashboard_content::chooserWidth)};
}

void V1ImportExportChooser::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Qt paints child widgets after their parent, so both the background and the overlay lie
    // beneath the text and the rows.
    kit::V1::paintModalShellBackground(painter, QRectF(rect()), 16);
    kit::V1::paintModalShellOverlay(painter, QRectF(rect()), 16);
}

SheetHost::Token V1ImportExportChooser::present(SheetHost& host, std::function<void()> onImport) {
    // As the chooser is built before the host issues its token, the close function reads the token
    // through this shared cell, which holds 0 until present() has returned.
    auto token = std::make_shared<SheetHost::Token>(0);
    QPointer<SheetHost> guard(&host);
    auto close = [guard, token] {
        if (guard) {
            guard->dismiss(*token);
        }
    };
    auto* chooser = new V1ImportExportChooser(
        [close, onImport = std::move(onImport)] {
            // The chooser goes away before the import starts, so a sheet that the import presents
            // on the same host does not meet this one still open.
            close();
            if (onImport) {
                onImport();
            }
        },
        close);
    // Measured before the host takes the chooser over, so the size depends on its own layout
    // alone.
    const QSize size = chooser->sizeHint();
    *token = host.present(chooser, size, SheetHost::Keys{close, {}});
    return *token;
}

// --- The first-run card ------------------------------------------------------------------

V1FirstRunCard::V1FirstRunCard(std::function<void()> onAddFirstSecret,
                               std::function<void()> onLinkAccount, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("first-run-card"));
    // From here on the link action is never empty, which is why its button calls it without a
    // check while the other button tests its own. No bus is passed, so the default argument
    // decides which one is used.
    if (!onLinkAccount) {
        onLinkAccount = openSettingsSectionAction(dashboard_content::linkAccountSection());
    }
    // The card's height depends on its width because the body text wraps. The flag in the policy
    // goes together with the two overrides below, which give a layout the height for a given
    // width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(24);
    auto* stack = new QVBoxLayout();
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    QFont eyebrowFont = kit::systemFont(10, kit::V1::Weight::bold);
    // Absolute spacing is a fixed number of pixels per character, not a share of its width. The
    // eyebrow's 0.8 spreads its letters, and the negative value of the title draws them closer.
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto* eyebrow = kit::plainLabel(qText(dashboard_content::welcomeEyebrow), eyebrowFont,
                                    kit::V1::accentText, this);
    eyebrow->setObjectName(QStringLiteral("welcome-eyebrow"));
    stack->addWidget(eyebrow);
    QFont titleFont = kit::systemFont(19, kit::V1::Weight::bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.38);
    auto* title =
        kit::plainLabel(qText(dashboard_content::welcomeTitle), titleFont, kit::V1::text, this);
    title->setObjectName(QStringLiteral("welcome-title"));
    stack->addWidget(title);
    body_ = vault_dashboard_detail::wrapped(qText(dashboard_content::welcomeBody()), 12,
                                            kit::V1::textSecondary, this);
    body_->setObjectName(QStringLiteral("welcome-body"));
    // Any width will do: the text wraps onto as many lines as it needs, and the card grows.
    QSizePolicy bodyPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Setting a new policy replaces the label's old one together with its height-for-width flag,
    // so the flag must be set again or the label would not be given the height its wrapped lines
    // need.
    bodyPolicy.setHeightForWidth(true);
    body_->setSizePolicy(bodyPolicy);
    stack->addWidget(body_);
    stack->addSpacing(8);
    auto* buttons = vault_dashboard_detail::buttonRow();
    add_ = new kit::PrimaryButton(qText(dashboard_content::addFirstSecret), false, this);
    add_->setObjectName(QStringLiteral("add-first-secret"));
    connect(add_, &QAbstractButton::clicked, this, [action = std::move(onAddFirstSecret)] {
        if (action) {
            action();
        }
    });
    link_ = new kit::SecondaryButton(qText(dashboard_content::linkAccountTitle()), false, this);
    link_->setObjectName(QStringLiteral("link-account"));
    // The hint is the button's description and not part of its name, so assistive technology can
    // offer it in addition to the title.
    link_->setAccessibleDescription(qText(dashboard_content::linkAccountHint()));
    connect(link_, &QAbstractButton::clicked, this,
            [action = std::move(onLinkAccount)] { action(); });
    buttons->addWidget(add_);
    buttons->addWidget(link_);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    row->addLayout(stack, 1);

    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    setAccessibleName(qText(dashboard_content::welcomeLabel));
}

bool V1FirstRunCard::hasHeightForWidth() const {
    return true;
}

int V1FirstRunCard::heightForWidth(int width) const {
    // Asks the card's own layout, so margins, spacing and the buttons count as well as the text. A
    // narrower card gives a larger result.
    return layout()->heightForWidth(width);
}

void V1FirstRunCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const QPainterPath shape = kit::squirclePath(bounds, 16);
    painter.fillPath(shape, kit::V1::surfaceRaised);
    // The glow is centred near the top right and fades out at a radius of 220: on a card 600 by
    // 200 the centre is at (492, 20). Past the radius the gradient keeps its last colour, which is
    // clear, and filling the card's shape with it keeps the glow inside the rounded corners.
    QRadialGradient wash(QPointF(bounds.width() * 0.82, bounds.height() * 0.10), 220);
    wash.setColorAt(0, kit::V1::accentWash);
    wash.setColorAt(1, kit::clear);
    painter.fillPath(shape, wash);
    // Works on a copy, so thinning the edge does not change the shared accent colour.
    QColor edge = kit::V1::accent;
    edge.setAlphaF(0.22f);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen one pixel wide covers half a pixel on each side of its path. Moving the path in by 0.5
    // keeps the whole line inside the widget, and the radius shrinks by the same amount, 16 - 0.5
    // = 15.5, so the line runs parallel to the filled shape.
    painter.drawPath(kit::squirclePath(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 15.5));
}

}  // namespace quorvane::pages
