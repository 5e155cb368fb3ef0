/*
 * Lays out the projects landing page as rows on a canvas and presents two sheets over it. A row is
 * a kit::HeightRow around one of the builder methods, so rebuilding it runs that builder again on
 * the current inputs and model state. Changes to the document or to the stored checklist flag
 * rebuild the overview row; a change of compact mode rebuilds all three. An open sheet is tracked
 * by a token, a widget pointer and the value openTemplate() or showsAllTemplates() reports, and
 * these are cleared together. The close methods zero the token before they dismiss, while a sheet
 * the host removes itself is cleaned up through its dismissed signal.
 */
#include "QuorvaneWindow/pages/projects/V1ProjectsDashboard.hpp"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/HeightRow.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1ChecklistHero.hpp"
#include "QuorvaneWindow/kit/V1QuickAction.hpp"
#include "QuorvaneWindow/kit/V1Sections.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/projects/V1ProjectTemplates.hpp"

namespace quorvane::pages {

namespace projects_dashboard_detail {

namespace content = ::quorvane::TemplateViewsContent;

// Keeps the pointer, not a copy of the function, so a click runs whatever the pointed-to function
// holds at that moment. The pointer must be non-null and must outlive the returned callable;
// quickActions() passes addresses of inputs_ members, which live as long as the dashboard.
std::function<void()> guarded(const std::function<void()>* action) {
    return [action] {
        // Calling an empty std::function throws, so a card whose action was left unset does
        // nothing when clicked.
        if (*action) {
            (*action)();
        }
    };
}

// Amber is matched by name and every other accent falls to violet, so a new accent value would
// show as violet until it gets its own branch.
QColor accentColour(content::QuickActionCard::Accent accent) {
    return accent == content::QuickActionCard::Accent::amber ? kit::V1::Category::amber
                                                             : kit::V1::Category::violet;
}

}  // namespace projects_dashboard_detail

namespace pd = projects_dashboard_detail;
namespace pd_content = ::quorvane::TemplateViewsContent;

// The model has no fallback and is used without a test, so the caller must supply one. The catalog
// and the sheet host are settled first, because the row builders and the sheet methods dereference
// them without checking.
V1ProjectsDashboard::V1ProjectsDashboard(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("projects-dashboard"));
    // templates() and openAllTemplates() dereference the catalog, so an absent one is replaced
    // here once instead of being tested at each use.
    if (inputs_.catalog == nullptr) {
        inputs_.catalog = &ServiceCatalog::current();
    }
    sheets_ = inputs_.sheets ? inputs_.sheets : new SheetHost(this);
    // The host may be the caller's and show other sheets too, so the token decides whether the
    // dismissed sheet was one of ours. After closeStartSheet() or closeAllTemplates() the stored
    // token is already 0 and this handler has nothing left to clear.
    connect(sheets_, &SheetHost::dismissed, this, [this](quint64 token) {
        // However a sheet went, the state that showed it is cleared.
        if (token == startToken_) {
            startToken_ = 0;
            startSheet_ = nullptr;
            openTemplate_.reset();
        }
        if (token == allToken_) {
            allToken_ = 0;
            allSheet_ = nullptr;
            showAllTemplates_ = false;
        }
    });

    // The canvas gets the factory before it gets any sections, since the factory turns a section
    // into its row.
    canvas_ = new kit::LandingCanvas(this, pd_content::canvasSpacing,
                                     [this](const kit::LandingSection& section) {
        QWidget* row = nullptr;
        if (section.id == pd_content::overviewSection.id) {
            row = new kit::HeightRow([this](qreal height) { return overview(height); });
        } else if (section.id == pd_content::quickActionsSection.id) {
            row = new kit::HeightRow([this](qreal height) { return quickActions(height); });
        } else {
            // This branch takes any id that is neither the overview nor the quick actions, so a
            // fourth section would show the template rail until it is given a branch of its own.
            row = new kit::HeightRow([this](qreal height) { return templates(height); });
        }
        row->setObjectName(QStringLiteral("row-") + qText(section.id));
        return row;
    });
    std::vector<kit::LandingSection> sections;
    // rebuild() walks the same three sections and finds their rows by these ids, so a section
    // added here has to be added there as well.
    for (const pd_content::SectionSize& size :
         {pd_content::overviewSection, pd_content::quickActionsSection, pd_content::templatesSection}) {
        sections.push_back({std::string(size.id), size.ideal, size.minimum});
    }
    canvas_->setSections(std::move(sections));

    // Only the overview reads the document and the put-away checklist: the quick actions
    // and the template rail stay as they are (a load keeps them, and they are the costly
    // part of the page).
    connect(inputs_.model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        // Either bit is enough; a change that carries neither leaves the row alone.
        if (aspects & (WorkspaceModel::StateAspect | WorkspaceModel::LoadedAspect)) {
            rebuildOverview();
        }
    });
    if (inputs_.defaults) {
        connect(inputs_.defaults, &desktop::Defaults::changed, this, [this](const QString& key) {
            // The signal reports any key of the store, so other settings are filtered out before
            // the row is rebuilt.
            if (key == qText(pd_content::checklistDismissedKey)) {
                rebuildOverview();
            }
        });
    }

    // A launch route opens its sheet once the dashboard is in place.
    if (inputs_.routeTemplateID) {
        // Copied because the queued call runs later and should not depend on inputs_ still holding
        // the same route.
        const std::string routed = *inputs_.routeTemplateID;
        QPointer<V1ProjectsDashboard> self(this);
        // Queued, so the sheet opens from the event loop after the constructor has returned, not
        // over a half-built page.
        QMetaObject::invokeMethod(
            this,
            [self, routed] {
                if (!self) {
                    return;
                }
                // "all" is tested before the catalogue lookup, so a template with that id could
                // not be reached by a route. An id that matches no template opens nothing.
                if (routed == "all") {
                    self->openAllTemplates();
                } else if (std::optional<ProjectTemplate> found =
                               ProjectTemplateCatalog::templateWithID(routed, self->templateList())) {
                    self->openStartSheet(*found);
                }
            },
            Qt::QueuedConnection);
    }
}

// Returns a reference, either into inputs_ or to the compiled list, so callers that keep templates
// beyond the call need their own copy.
const std::vector<ProjectTemplate>& V1ProjectsDashboard::templateList() const {
    return inputs_.templates ? *inputs_.templates : ProjectTemplateCatalog::compiled();
}

// Worked out from the model's state on every call and never stored, so the steps cannot fall
// behind the document. The two inputs are the number of projects in the landing projection and the
// number of bindings.
std::vector<pd_content::ChecklistStep> V1ProjectsDashboard::checklistSteps() const {
    const QuorvaneMetadata& state = inputs_.model->state();
    return pd_content::checklistSteps(ProjectsLandingProjection(state).projects().size(),
                                      state.bindings.size());
}

// With no defaults store the answer is false, as it is when the key has never been written.
bool V1ProjectsDashboard::checklistDismissed() const {
    return inputs_.defaults && inputs_.defaults->boolean(pd_content::checklistDismissedKey, false);
}

void V1ProjectsDashboard::setChecklistDismissed(bool dismissed) {
    if (inputs_.defaults) {
        inputs_.defaults->set(pd_content::checklistDismissedKey, dismissed);
    }
    // Rebuilt directly as well, so the row follows even when there is no store to report the
    // change.
    rebuildOverview();
}

void V1ProjectsDashboard::setCompact(bool compact) {
    // An unchanged value costs nothing. A real change needs every row, because overview() drops
    // the pinned panel in compact mode and templates() hands the flag to the rail when it is
    // built.
    if (inputs_.compact != compact) {
        inputs_.compact = compact;
        rebuild();
    }
}

void V1ProjectsDashboard::rebuild() {
    for (const pd_content::SectionSize& size :
         {pd_content::overviewSection, pd_content::quickActionsSection, pd_content::templatesSection}) {
        // The cast gives null when the canvas has no such row or it is another kind of widget, and
        // that section is then skipped.
        if (auto* row = dynamic_cast<kit::HeightRow*>(canvas_->rowWidget(std::string(size.id)))) {
            row->rebuild();
        }
    }
}

void V1ProjectsDashboard::rebuildOverview() {
    if (auto* row = dynamic_cast<kit::HeightRow*>(
            canvas_->rowWidget(std::string(pd_content::overviewSection.id)))) {
        row->rebuild();
    }
}

// One start sheet shows at a time, so the previous one is closed first. The sheet needs its close
// action before present() has returned a token, so the action shares a cell that starts at 0 and
// is filled on the last line. For example, sheet A holds token 5 and is replaced by sheet B with
// token 6: a late close from A compares 6 with 5 and leaves B open.
void V1ProjectsDashboard::openStartSheet(const ProjectTemplate& projectTemplate) {
    closeStartSheet();
    openTemplate_ = projectTemplate;
    QPointer<V1ProjectsDashboard> self(this);
    V1StartFromTemplateSheet::Inputs sheet;
    sheet.projectTemplate = projectTemplate;
    sheet.model = inputs_.model;
    sheet.catalog = inputs_.catalog;
    sheet.filePanel = inputs_.filePanel;
    sheet.routeChoice = inputs_.routeTemplateChoice;
    // A create that finishes after its sheet was closed, or replaced by another, closes
    // only its own presentation.
    auto token = std::make_shared<SheetHost::Token>(0);
    auto closeOwn = [self, token] {
        // A cell still at 0 means that present() has not returned yet, and there is no
        // presentation to close.
        if (self && *token != 0 && self->startToken_ == *token) {
            self->closeStartSheet();
        }
    };
    sheet.onClose = closeOwn;
    startSheet_ = new V1StartFromTemplateSheet(std::move(sheet));
    // The sheet's own close action and the host's key share one function, so both routes pass the
    // same token test.
    startToken_ = sheets_->present(startSheet_, V1StartFromTemplateSheet::sheetSize(),
                                   SheetHost::Keys{closeOwn, {}});
    *token = startToken_;
}

void V1ProjectsDashboard::closeStartSheet() {
    // Taken and zeroed before dismiss(), so a dismissed signal sent from inside that call no
    // longer matches and the state is cleared once. With no sheet open the token is 0 and the host
    // is not called.
    const SheetHost::Token token = std::exchange(startToken_, 0);
    openTemplate_.reset();
    startSheet_ = nullptr;
    if (token != 0) {
        sheets_->dismiss(token);
    }
}

// Mirrors openStartSheet(), but its callbacks carry no token: they close whichever list sheet is
// current.
void V1ProjectsDashboard::openAllTemplates() {
    closeAllTemplates();
    showAllTemplates_ = true;
    QPointer<V1ProjectsDashboard> self(this);
    allSheet_ = new V1AllTemplatesSheet(
        templateList(), *inputs_.catalog,
        [self](const ProjectTemplate& chosen) {
            // The list gives way to the chosen template's start sheet.
            if (self) {
                self->closeAllTemplates();
                self->openStartSheet(chosen);
            }
        },
        [self] {
            if (self) {
                self->closeAllTemplates();
            }
        });
    allToken_ = sheets_->present(allSheet_, V1AllTemplatesSheet::sheetSize(),
                                 SheetHost::Keys{[self] {
                                                     if (self) {
                                                         self->closeAllTemplates();
                                                     }
                                                 },
                                                 {}});
}

void V1ProjectsDashboard::closeAllTemplates() {
    const SheetHost::Token token = std::exchange(allToken_, 0);
    showAllTemplates_ = false;
    allSheet_ = nullptr;
    if (token != 0) {
        sheets_->dismiss(token);
    }
}

QWidget* V1ProjectsDashboard::overview(qreal height) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(overviewLeft(height), 1, Qt::AlignTop);
    // Both sides have stretch 1 and share the width equally; without the pinned panel the left
    // side takes all of it.
    if (!inputs_.compact) {
        layout->addWidget(pinnedPanel(), 1);
    }
    return row;
}

// Picks one of three views. Steps open and not put away gives the checklist; steps open but put
// away gives a reminder with a button that brings the checklist back; all steps done gives the
// finished note, whatever the put-away flag says.
QWidget* V1ProjectsDashboard::overviewLeft(qreal height) {
    const std::vector<pd_content::ChecklistStep> steps = checklistSteps();
    // Relies on the list being non-empty with the project step first; reordering the steps would
    // change where the hero's main button leads.
    const bool hasProject = steps.front().done;
    if (!checklistDismissed() && !pd_content::allDone(steps)) {
        std::vector<kit::V1ChecklistStep> heroSteps;
        for (const pd_content::ChecklistStep& step : steps) {
            heroSteps.push_back({qText(step.id), qText(step.title), qText(step.status), step.done});
        }
        // The first two callbacks both put the checklist away. The third follows hasProject as it
        // was when the row was built, which stays current because a document change rebuilds this
        // row.
        auto* hero = new kit::V1ChecklistHero(
            qText(pd_content::heroEyebrow), qText(pd_content::heroTitle),
            qText(pd_content::heroSummary(steps)), std::move(heroSteps), kit::V1::info, height,
            [this] { setChecklistDismissed(true); }, [this] { setChecklistDismissed(true); },
            [this, hasProject] {
                const std::function<void()>& action =
                    hasProject ? inputs_.onManageMapping : inputs_.onScanImport;
                if (action) {
                    action();
                }
            });
        hero->setObjectName(QStringLiteral("projects-checklist"));
        hero->setFixedHeight(qRound(height));
        return hero;
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (!pd_content::allDone(steps)) {
        auto* sentence = kit::plainLabel(qText(pd_content::remindersOpen), kit::systemFont(12),
                                         kit::V1::textSecondary, content);
        sentence->setWordWrap(true);
        sentence->setObjectName(QStringLiteral("reminders-open"));
        column->addWidget(sentence);
        auto* resume =
            new kit::PrimaryButton(qText(pd_content::continueOnboarding), false, content);
        resume->setObjectName(QStringLiteral("continue-onboarding"));
        connect(resume, &QAbstractButton::clicked, this, [this] { setChecklistDismissed(false); });
        column->addWidget(resume, 0, Qt::AlignLeft);
    } else {
        auto* empty = new kit::V1PanelEmpty(qText(pd_content::remindersDone), content);
        empty->setObjectName(QStringLiteral("reminders-done"));
        column->addWidget(empty);
        auto* review = new kit::SecondaryButton(qText(pd_content::reviewMappings), false, content);
        review->setObjectName(QStringLiteral("review-mappings"));
        connect(review, &QAbstractButton::clicked, this, [this] {
            if (inputs_.onManageMapping) {
                inputs_.onManageMapping();
            }
        });
        column->addWidget(review, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
    auto* panel =
        new kit::V1DashboardPanel(qText(pd_content::remindersTitle), QStringLiteral("bell"),
                                  std::nullopt, true, nullptr, content);
    panel->setObjectName(QStringLiteral("panel-reminders"));
    panel->setFixedHeight(qRound(height));
    return panel;
}

// A fixed placeholder: its texts are constants, its count is 0 and it reads nothing from the
// model.
QWidget* V1ProjectsDashboard::pinnedPanel() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(kit::plainLabel(qText(pd_content::pinnedEmptyTitle),
                                      kit::systemFont(14, kit::V1::Weight::semibold), kit::V1::text,
                                      content));
    auto* detail = kit::plainLabel(qText(pd_content::pinnedEmptyDetail), kit::systemFont(12),
                                   kit::V1::textMuted, content);
    detail->setWordWrap(true);
    column->addWidget(detail);
    column->addStretch(1);
    auto* panel = new kit::V1DashboardPanel(qText(pd_content::pinnedTitle), QStringLiteral("pin"),
                                            0, true, nullptr, content);
    panel->setObjectName(QStringLiteral("panel-pinned-projects"));
    return panel;
}

QWidget* V1ProjectsDashboard::quickActions(qreal height) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new kit::V1SectionHeading(qText(pd_content::quickActionsTitle),
                                                QStringLiteral("bolt.fill"), 20, nullptr, holder));
    // The card height comes from the row's height and the gap from the card height, so this order
    // matters and both follow when the row is resized and rebuilt.
    const qreal cardHeight = pd_content::quickActionCardHeight(height);
    auto* grid = new kit::V1QuickActionRow(qRound(pd_content::quickActionSpacing(cardHeight)));
    for (const pd_content::QuickActionCard& card : pd_content::quickActionCards()) {
        // Every action a card can carry needs a case below, because guarded() dereferences this
        // pointer at the click. Leaving out a default lets the compiler warn about an enumerator
        // that has none.
        const std::function<void()>* action = nullptr;
        switch (card.action) {
            case pd_content::QuickAction::scanImport:
                action = &inputs_.onScanImport;
                break;
            case pd_content::QuickAction::copyAgentInstruction:
                action = &inputs_.onCopyAgentInstruction;
                break;
            case pd_content::QuickAction::reviewExport:
                action = &inputs_.onReviewExport;
                break;
            case pd_content::QuickAction::manageMapping:
                action = &inputs_.onManageMapping;
                break;
        }
        auto* built = new kit::V1QuickActionCard(qText(card.title), std::nullopt,
                                                 qText(card.symbol), pd::accentColour(card.accent),
                                                 true, cardHeight, pd::guarded(action), holder);
        grid->add(built, qText(card.id), cardHeight);
    }
    column->addLayout(grid);
    column->addStretch(1);
    return holder;
}

QWidget* V1ProjectsDashboard::templates(qreal height) {
    return new V1ProjectTemplatesRail(
        templateList(), *inputs_.catalog, inputs_.compact, height,
        [this](const ProjectTemplate& chosen) { openStartSheet(chosen); },
        [this] { openAllTemplates(); });
}

}  // namespace quorvane::pages
