/*
 * Builds the sheet in which the owner composes a grant and sends it to the workspace model. The
 * choices live in `state_`: each control writes its choice there and then calls refresh(), which
 * reads the model's document again and redraws the controls, the lists, the coverage preview and
 * the submit button from the two together. The constructor lays out the fixed frame, and the first
 * show applies the seed. Programmatic changes to pickers and check boxes are made with their
 * signals blocked, since a tick set by refresh() would otherwise call refresh() again. Closing
 * goes through the opener's dismiss callback.
 */
#include "QuorvaneWindow/pages/grants/GrantCreationSheet.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/FittedNames.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane::pages {

namespace grant_sheet_view {

// Handed to PlatformWording with each sentence to say where the sentence is shown.
constexpr std::string_view where = "Grant creation sheet";

// The duration note and the footer go through here; the sheet's other texts go straight to qText.
QString platformText(std::string_view original) {
    return qText(PlatformWording::text(where, original));
}

QLabel* wrapped(const QString& text, const kit::FontToken& font, const QColor& colour,
                QWidget* parent) {
    QLabel* label = kit::plainLabel(text, font.font(), colour, parent);
    label->setWordWrap(true);
    return label;
}

// A wrapping line that names what the owner or an agent named: a name longer than the card
// is wide is cut where it would run past it.
kit::CutWordsLabel* namesLine(const QString& text, const kit::FontToken& font,
                              const QColor& colour, QWidget* parent) {
    return new kit::CutWordsLabel(text, font.font(), colour, parent);
}

// A fixed text with inline emphasis; nothing the owner or an agent wrote goes through it.
QLabel* markdown(std::string_view text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = kit::plainLabel(QString(), font, colour, parent);
    kit::setOwnMarkdown(label, text);
    label->setWordWrap(true);
    kit::setTextColour(label, colour);
    return label;
}

// The box is in fact a kit::ElidedCheckBox, and environmentTexts() casts back to that type to read
// the full text. Rows that need another class must change that cast too.
QCheckBox* toggle(const QString& text, QWidget* parent,
                  Qt::TextElideMode elision = Qt::ElideRight) {
    auto* box = new kit::ElidedCheckBox(text, parent, elision);
    box->setFont(kit::V::body.font());
    kit::darkControl(box);
    return box;
}

using kit::titledPanel;

// Empties a layout but keeps the layout itself. Widgets are deleted at once, not on a later turn
// of the event loop, so it must not run from a signal of a widget inside `layout`, and pointers
// kept to those widgets are dangling afterwards. Nested layouts are emptied one level deep.
void clear(QVBoxLayout* layout) {
    // takeAt hands the item over to the caller, and deleting a widget does not delete the item
    // that held it, hence the separate delete at the end of the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            delete widget;
        } else if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                delete child->widget();
                delete child;
            }
        }
        delete item;
    }
}

// Reads the texts of a layout from top to bottom. Spacers and nested layouts have no widget and
// are passed over; a widget that is no label counts through a descendant label named "message",
// and is left out when it has none.
QStringList labelTexts(QVBoxLayout* layout) {
    QStringList out;
    for (int index = 0; index < layout->count(); ++index) {
        QWidget* widget = layout->itemAt(index)->widget();
        // A row added while the sheet is shown comes up on the next turn of the event loop;
        // only a row hidden on purpose is left out.
        if (widget == nullptr ||
            (widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden())) {
            continue;
        }
        // Tested before the plain QLabel, because a CutWordsLabel is a QLabel as well and would
        // match there, giving the text as label->text() holds it in place of the full one.
        if (auto* names = dynamic_cast<kit::CutWordsLabel*>(widget)) {
            out << names->fullText();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            out << label->text();
        } else if (auto* error = widget->findChild<QLabel*>(QStringLiteral("message"))) {
            out << error->text();
        }
    }
    return out;
}

}  // namespace grant_sheet_view

// Keeps a reference to `model`, which must therefore outlive the sheet. The controls are created
// once here and live as long as the sheet; the project and environment rows, the production notes
// and the coverage lines are filled in by refresh().
GrantCreationSheet::GrantCreationSheet(WorkspaceModel& model, GrantCreationContent::Seed seed,
                                       std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), model_(model), seed_(std::move(seed)), dismiss_(std::move(dismiss)) {
    using namespace grant_sheet_view;
    setObjectName(QStringLiteral("grant-creation-sheet"));
    kit::fillBackground(this, kit::V::base);
    setMinimumSize(minimumWidth, minimumHeight);
    setMaximumSize(maximumWidth, maximumHeight);
    // The chrome gets the same closing action as the Cancel button, so both ways out end in
    // cancel().
    applySheetChrome(this, [this] { cancel(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    QLabel* title = kit::plainLabel(qText(GrantCreationContent::title), kit::V::screenTitle.font(),
                                    kit::V::text, this);
    title->setObjectName(QStringLiteral("title"));
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    auto* cancelButton = new kit::SecondaryButton(qText(GrantCreationContent::cancel), false, this);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    cancel_ = cancelButton;
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    titleRow->addWidget(cancelButton);
    header->addLayout(titleRow);
    header->addWidget(wrapped(qText(GrantCreationContent::introduction), kit::V::body,
                              kit::V::secondaryText, this));
    column->addLayout(header);

    // Middle: the no-client note, or the panels.
    noClient_ = new QWidget(this);
    noClient_->setObjectName(QStringLiteral("no-client"));
    auto* noClientColumn = new QVBoxLayout(noClient_);
    noClientColumn->setContentsMargins(0, 0, 0, 0);
    noClientColumn->addWidget(
        new kit::InlineError(qText(GrantCreationContent::noClientMessage), noClient_));
    noClientColumn->addStretch(1);
    column->addWidget(noClient_, 1);

    panels_ = new QScrollArea(this);
    panels_->setObjectName(QStringLiteral("panels"));
    panels_->setFrameShape(QFrame::NoFrame);
    panels_->setWidgetResizable(true);
    panels_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    kit::darkScrollBar(panels_->verticalScrollBar());
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* panelColumn = new QVBoxLayout(inner);
    panelColumn->setContentsMargins(0, 0, 8, 0);
    panelColumn->setSpacing(12);
    panels_->setWidget(inner);
    // QScrollArea::setWidget turns autoFillBackground on for the widget it is given, so it has to
    // be switched off again after that call; otherwise the column would paint its own palette
    // colour over the sheet's background.
    inner->setAutoFillBackground(false);
    panels_->viewport()->setAutoFillBackground(false);
    column->addWidget(panels_, 1);

    // Scope.
    QVBoxLayout* scope = titledPanel(qText(GrantCreationContent::scopePanel), panelColumn, inner);
    // The switcher gets two closures, one that reads the scope from `state_` and one that writes
    // it. A scope set elsewhere, as by the seed, thus shows as soon as refresh() asks the switcher
    // to read again.
    auto* scopeControl = new kit::V1Segmented<GrantScope::Kind>(
        {{GrantScope::Kind::client, qText(GrantCreationContent::scopeClient), std::nullopt},
         {GrantScope::Kind::projects, qText(GrantCreationContent::scopeProjects), std::nullopt}},
        {[this] { return state_.scopeKind; },
         [this](const GrantScope::Kind& kind) {
             GrantCreationContent::chooseScope(state_, kind);
             refresh();
         }},
        qText(GrantCreationContent::scopeLabel), inner);
    scope_ = scopeControl;
    scope_->setObjectName(QStringLiteral("scope"));
    scope->addWidget(scope_, 0, Qt::AlignLeft);
    clientBox_ = new QWidget(inner);
    auto* clientColumn = new QVBoxLayout(clientBox_);
    clientColumn->setContentsMargins(0, 0, 0, 0);
    clientColumn->setSpacing(8);
    clientPicker_ = new kit::ElidedPicker(clientBox_);
    clientPicker_->setObjectName(QStringLiteral("client"));
    clientPicker_->setAccessibleName(qText(GrantCreationContent::clientLabel));
    kit::darkControl(clientPicker_);
    // `activated` is emitted for the owner's choices and not for setCurrentIndex, so refilling the
    // menu in refresh() does not overwrite the chosen client.
    connect(clientPicker_, &QComboBox::activated, this, [this](int index) {
        // Entry 0 is "Choose a client", so entry n stands for clientIDs_[n - 1]: with three
        // clients, index 3 gives clientIDs_[2], while index 0, -1 or 4 gives no client.
        state_.clientID = index <= 0 || static_cast<std::size_t>(index) > clientIDs_.size()
                              ? std::nullopt
                              : std::optional<UUID>(clientIDs_[static_cast<std::size_t>(index) - 1]);
        refresh();
    });
    clientColumn->addWidget(clientPicker_, 0, Qt::AlignLeft);
    clientColumn->addWidget(wrapped(qText(GrantCreationContent::clientNote), kit::V::meta,
                                    kit::V::secondaryText, clientBox_));
    scope->addWidget(clientBox_);
    projectsBox_ = new QWidget(inner);
    auto* projectsColumn = new QVBoxLayout(projectsBox_);
    projectsColumn->setContentsMargins(0, 0, 0, 0);
    projectsColumn->setSpacing(8);
    projectsList_ = new QVBoxLayout;
    projectsList_->setSpacing(6);
    projectsColumn->addLayout(projectsList_);
    projectsColumn->addWidget(markdown(GrantCreationContent::projectsNote,
                                       kit::V::meta.font(), kit::V::secondaryText, projectsBox_));
    // Which agents that is, by name, those enrolled or paired later included.
    projectAgents_ = namesLine({}, kit::V::meta, kit::V::text, projectsBox_);
    projectAgents_->setObjectName(QStringLiteral("project-agents"));
    projectsColumn->addWidget(projectAgents_);
    scope->addWidget(projectsBox_);

    // Environments.
    environmentsList_ =
        titledPanel(qText(GrantCreationContent::environmentsPanel), panelColumn, inner);

    // Duration.
    QVBoxLayout* durationPanel =
        titledPanel(qText(GrantCreationContent::durationPanel), panelColumn, inner);
    std::vector<kit::V1Segmented<GrantDuration::Value>::Option> durations;
    // The options follow the order of allCases(), so a duration added there appears here without
    // further change.
    for (const GrantDuration& each : GrantDuration::allCases()) {
        durations.push_back({each.value(), qText(each.label()), std::nullopt});
    }
    auto* durationControl = new kit::V1Segmented<GrantDuration::Value>(
        durations,
        {[this] { return state_.duration.value(); },
         [this](const GrantDuration::Value& value) {
             state_.duration = value;
             refresh();
         }},
        qText(GrantCreationContent::durationLabel), inner);
    duration_ = durationControl;
    duration_->setObjectName(QStringLiteral("duration"));
    durationPanel->addWidget(duration_, 0, Qt::AlignLeft);
    durationPanel->addWidget(
        wrapped(platformText(GrantCreationContent::durationNote), kit::V::meta, kit::V::secondaryText, inner));

    // Production.
    QVBoxLayout* productionPanel =
        titledPanel(qText(GrantCreationContent::productionPanel), panelColumn, inner);
    production_ = toggle(qText(GrantCreationContent::productionToggle), inner);
    production_->setObjectName(QStringLiteral("include-production"));
    production_->setAccessibleDescription(qText(GrantCreationContent::productionHint));
    // `toggled` is emitted for setChecked as well as for clicks, which is why refresh() blocks
    // this box's signals while it sets the tick.
    connect(production_, &QCheckBox::toggled, this, [this](bool on) {
        state_.includeProduction = on;
        refresh();
    });
    productionPanel->addWidget(production_);
    // The notes get a layout of their own so that rebuildProduction() can empty it without
    // touching the check box above, whose signal may be what started the rebuild.
    productionNotes_ = new QVBoxLayout;
    productionNotes_->setSpacing(6);
    productionPanel->addLayout(productionNotes_);

    // Coverage.
    coverage_ = titledPanel(qText(GrantCreationContent::coveragePanel), panelColumn, inner);
    coverage_->setSpacing(6);
    panelColumn->addStretch(1);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addWidget(wrapped(platformText(GrantCreationContent::footer), kit::V::meta, kit::V::secondaryText, this), 1);
    footer->addSpacing(8);
    submit_ = new kit::PrimaryButton(qText(GrantCreationContent::submit), false, this);
    submit_->setObjectName(QStringLiteral("submit"));
    connect(submit_, &QAbstractButton::clicked, this, [this] { submit(); });
    footer->addWidget(submit_, 0, Qt::AlignBottom);
    column->addLayout(footer);

    // The document can change while the sheet is open, for instance when a client is enrolled or a
    // project removed, so the sheet redraws on state changes and ignores the model's other
    // aspects. With `this` as context, the connection ends with the sheet.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects.testFlag(WorkspaceModel::StateAspect)) {
            refresh();
        }
    });
    // Draws the sheet once before the seed is applied, so that the accessors and the submit button
    // have something consistent to report even before the first show.
    refresh();
}

// The preview is computed for a point in time, so a new clock is read at once. An empty function
// brings back the system clock.
void GrantCreationSheet::setClock(std::function<platform::Date()> now) {
    now_ = std::move(now);
    refresh();
}

// Seeding waits for the show so that it works on the document as it is then, not as it was at
// construction. Once `state_.seeded` is set, hiding and showing the sheet again leaves the owner's
// choices alone.
void GrantCreationSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!state_.seeded) {
        GrantCreationContent::applySeed(state_, seed_, model_.state());
        refresh();
    }
}

void GrantCreationSheet::keyPressEvent(QKeyEvent* event) {
    // Key_Enter is the keypad's key. The event is accepted even when the submit button is
    // disabled, so the key does nothing then and does not travel on to the parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        submitIfEnabled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GrantCreationSheet::cancel() {
    if (dismiss_) {
        // The callback may destroy this sheet and `dismiss_` with it, so a copy is called, which
        // stays alive until the call returns.
        auto dismiss = dismiss_;
        dismiss();
    }
}

// Return obeys the button's enabled state, so the keyboard cannot send a choice that a click could
// not.
void GrantCreationSheet::submitIfEnabled() {
    if (submit_->isEnabled()) {
        submit();
    }
}

// Sends the chosen grant once. An incomplete choice yields no request and nothing happens; a
// second call while the first is unanswered stops at `submitting`, whatever state the button is
// in.
void GrantCreationSheet::submit() {
    const std::optional<GrantRequest> request = GrantCreationContent::request(state_);
    if (!request || state_.submitting) {
        return;
    }
    // Set and drawn before the model is called: an answer that came back within the call would
    // otherwise be overwritten, leaving `submitting` set for good.
    state_.submitting = true;
    refresh();
    // The answer may arrive after the sheet is gone. The QPointer becomes null when that happens,
    // so the callback captures it rather than `this`.
    QPointer<GrantCreationSheet> self = this;
    // Cancel does not stop the creation; the dismiss runs even when the sheet is gone, as
    // it only clears the opener's state.
    std::function<void()> dismiss = dismiss_;
    model_.createGrant(*request, [self, dismiss](std::optional<GrantSummary> summary) {
        // The sheet's own state is settled before dismiss runs, since dismiss may delete the
        // sheet. Without a summary the creation failed: the sheet stays open with every choice
        // kept and can be submitted again.
        if (self) {
            self->state_.submitting = false;
            self->refresh();
        }
        if (summary && dismiss) {
            dismiss();
        }
    });
}

// Redraws everything from `state_` and the model's document, and is the one place that does so; a
// handler changes `state_` first and calls this last. It can run inside a control's own signal, so
// it must not delete the control that sent it.
void GrantCreationSheet::refresh() {
    const QuorvaneMetadata& document = model_.state();
    const std::vector<EnrolledClient> clients = GrantCreationContent::activeClients(document);
    const bool noClient = clients.empty();
    noClient_->setVisible(noClient);
    panels_->setVisible(!noClient);

    // Both switchers read their selection again through the closures they were given in the
    // constructor.
    static_cast<kit::V1Switcher*>(scope_)->refresh();
    duration_->refresh();
    const bool clientScope = state_.scopeKind == GrantScope::Kind::client;
    clientBox_->setVisible(clientScope);
    projectsBox_->setVisible(!clientScope);

    // The client menu: "Choose a client" stands for none, and a seeded client that is not
    // active shows no selection.
    clientIDs_.clear();
    {
        // Clearing and refilling moves the current index several times; none of those moves is a
        // choice by the owner, so no signal for them leaves the picker.
        const QSignalBlocker block(clientPicker_);
        clientPicker_->clear();
        clientPicker_->addItem(qText(GrantCreationContent::chooseClient));
        int selected = 0;
        for (const EnrolledClient& client : clients) {
            clientIDs_.push_back(client.id);
            clientPicker_->addItem(kit::shownName(GrantCreationContent::clientTitle(client)));
            if (state_.clientID == client.id) {
                // Taken after the push, so the size is already the menu index: the second client
                // makes it 2, entry 0 being the placeholder.
                selected = static_cast<int>(clientIDs_.size());
            }
        }
        // Three cases: no client chosen gives 0, the placeholder; an active client gives its own
        // entry; a chosen client missing from the list gives -1, an empty picker, while
        // `state_.clientID` keeps its value.
        clientPicker_->setCurrentIndex(state_.clientID && selected == 0 ? -1 : selected);
    }

    rebuildProjects(GrantCreationContent::projects(document));
    projectAgents_->setFullText(qText(GrantCreationContent::projectAgentsLine(document)));
    // The offer depends on the scope and the ticked projects in `state_`, so it is worked out anew
    // on each refresh.
    rebuildEnvironments(GrantCreationContent::offeredEnvironments(state_, document));
    {
        const QSignalBlocker block(production_);
        production_->setChecked(state_.includeProduction);
    }
    rebuildProduction();
    // One preview feeds both the coverage panel and the submit button, so the two cannot disagree
    // about the same choice.
    const auto preview = GrantCreationContent::preview(state_, document,
                                    now_ ? now_() : platform::SystemClock::shared().now());
    rebuildCoverage(preview);
    submit_->setText(qText(GrantCreationContent::submitTitle(state_)));
    // Dimmed while disabled: a disabled Continue must not read as one Return would press.
    kit::setButtonEnabled(submit_, GrantCreationContent::canSubmit(state_, preview));
    // The title set above can be wider or narrower than the last one, so the footer is asked to
    // measure the button again.
    submit_->updateGeometry();
}

// Recreates the boxes when the ids or their order differ from those shown, and otherwise keeps
// them. A click on a box ends up here through refresh(), and keeping the rows is what lets that
// box outlive its own signal, along with its keyboard focus.
void GrantCreationSheet::rebuildProjects(const std::vector<Project>& projects) {
    std::vector<UUID> order;
    for (const Project& project : projects) {
        order.push_back(project.id);
    }
    if (order != projectOrder_) {
        grant_sheet_view::clear(projectsList_);
        // The map's pointers refer to the boxes just deleted, so it is emptied before the new rows
        // are entered.
        projectToggles_.clear();
        projectOrder_ = order;
        for (const Project& project : projects) {
            QCheckBox* box = grant_sheet_view::toggle(kit::shownName(project.name), projectsBox_);
            box->setObjectName(QStringLiteral("project-") + qText(project.id.toString()));
            // Copied for the closure, which lives as long as the box, while `project` belongs to a
            // list that may be gone after this refresh.
            const UUID id = project.id;
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
                GrantCreationContent::setProject(state_, id, on, model_.state());
                refresh();
            });
            projectToggles_[id] = box;
            projectsList_->addWidget(box);
        }
    }
    // Ticks are set on every pass, for kept rows too, so the boxes follow `state_` when it changed
    // by something other than a click on them.
    for (auto& [id, box] : projectToggles_) {
        const QSignalBlocker block(box);
        box->setChecked(state_.projectIDs.contains(id));
    }
}

// Works like rebuildProjects(): rows are kept while the offered ids and their order stay the same,
// and the ticks are set on each pass.
void GrantCreationSheet::rebuildEnvironments(const std::vector<Environment>& offered) {
    const QuorvaneMetadata& document = model_.state();
    std::vector<UUID> order;
    for (const Environment& environment : offered) {
        order.push_back(environment.id);
    }
    // An empty offer is redrawn each time. At first `environmentOrder_` is empty as well, so the
    // comparison alone would show no text at all, and later the text can change with `state_`
    // while the list stays empty.
    if (order != environmentOrder_ || offered.empty()) {
        // The rail header stays; the rows below it are rebuilt.
        while (environmentsList_->count() > 1) {
            // Taking item 1 moves the next row into its place, so the same index is used until the
            // header alone is left.
            QLayoutItem* item = environmentsList_->takeAt(1);
            delete item->widget();
            delete item;
        }
        // Deleting a row deletes the check box inside it, so the pointers kept here have to go as
        // well.
        environmentToggles_.clear();
        environmentOrder_ = order;
        QWidget* owner = environmentsList_->parentWidget();
        if (offered.empty()) {
            environmentsList_->addWidget(grant_sheet_view::wrapped(
                qText(GrantCreationContent::environmentsEmptyText(state_)), kit::V::body,
                kit::V::secondaryText, owner));
        }
        for (const Environment& environment : offered) {
            auto* row = new QWidget(owner);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            // "<project> · <environment>": cut in its middle, both names stay readable.
            QCheckBox* box = grant_sheet_view::toggle(
                qText(GrantCreationContent::environmentTitle(environment, document)), row,
                Qt::ElideMiddle);
            box->setObjectName(QStringLiteral("environment-") + qText(environment.id.toString()));
            box->setAccessibleName(
                qText(GrantCreationContent::environmentAccessibleName(environment, document)));
            const UUID id = environment.id;
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
                GrantCreationContent::setEnvironment(state_, id, on);
                refresh();
            });
            line->addWidget(box);
            if (environment.isProduction()) {
                auto* chip = new kit::Chip(
                    qText(GrantCreationContent::productionChip), kit::V::danger,
                    kit::Chip::Symbol{desktop::symbolText("exclamationmark.triangle.fill"),
                                      qText(desktop::Symbols::fontFamily)},
                    row);
                chip->setObjectName(QStringLiteral("production-chip"));
                line->addWidget(chip);
            }
            line->addStretch(1);
            environmentToggles_[id] = box;
            environmentsList_->addWidget(row);
        }
    }
    for (auto& [id, box] : environmentToggles_) {
        const QSignalBlocker block(box);
        box->setChecked(state_.environmentIDs.contains(id));
    }
}

// Shows the one note that fits the production switch and the chosen environments. The old notes
// are dropped on each refresh, as they hold nothing the owner can click or focus on.
void GrantCreationSheet::rebuildProduction() {
    grant_sheet_view::clear(productionNotes_);
    QWidget* owner = production_->parentWidget();
    const GrantCreationContent::ProductionNote note = GrantCreationContent::productionNote(state_, model_.state());
    switch (note.kind) {
        case GrantCreationContent::ProductionNote::Kind::warning:
            productionNotes_->addWidget(
                new kit::InlineError(qText(GrantDisclosure::productionWarning), owner));
            // The fixed warning stands alone when there is nothing to name; an empty line below it
            // would only add a gap.
            if (!note.text.empty()) {
                productionNotes_->addWidget(grant_sheet_view::namesLine(
                    qText(note.text), kit::V::meta, kit::V::danger, owner));
            }
            break;
        case GrantCreationContent::ProductionNote::Kind::selectedWithoutSwitch:
            productionNotes_->addWidget(
                grant_sheet_view::wrapped(qText(note.text), kit::V::meta, kit::V::warning, owner));
            break;
        case GrantCreationContent::ProductionNote::Kind::offByDefault:
            productionNotes_->addWidget(grant_sheet_view::wrapped(qText(note.text), kit::V::meta,
                                                                  kit::V::secondaryText, owner));
            break;
    }
}

// Three outcomes: no preview means the choice is still incomplete, a failed one shows its error,
// and a successful one shows the lines of its draft. `draft` is read only after succeeded() has
// been checked.
void GrantCreationSheet::rebuildCoverage(
    const std::optional<GrantCreationContent::Preview>& preview) {
    while (coverage_->count() > 1) {
        QLayoutItem* item = coverage_->takeAt(1);
        delete item->widget();
        delete item;
    }
    QWidget* owner = coverage_->parentWidget();
    if (!preview) {
        coverage_->addWidget(grant_sheet_view::wrapped(qText(GrantCreationContent::incomplete),
                                                       kit::V::body, kit::V::secondaryText, owner));
        return;
    }
    if (!preview->succeeded()) {
        coverage_->addWidget(new kit::InlineError(qText(preview->error), owner));
        return;
    }
    const std::vector<std::string> lines = GrantCreationContent::coverageLines(*preview->draft);
    // The look depends on a line's position in coverageLines(), so that order and these indexes
    // must change together. With six lines, 0 and 2 may carry long names and are cut where needed,
    // 4 is in the main text colour, 1 and 3 are plain secondary text, and 5 is read as markdown.
    // Position 5 must therefore stay a fixed text, with nothing in it that an owner or agent
    // wrote.
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const QString text = qText(lines[index]);
        QLabel* label = nullptr;
        if (index == 0) {
            label = grant_sheet_view::namesLine(text, kit::V::body, kit::V::text, owner);
        } else if (index == 2) {
            label = grant_sheet_view::namesLine(text, kit::V::meta, kit::V::secondaryText, owner);
        } else if (index == 4) {
            label = grant_sheet_view::wrapped(text, kit::V::meta, kit::V::text, owner);
        } else if (index == 5) {
            label = grant_sheet_view::markdown(lines[index], kit::systemFont(10),
                                               kit::V::secondaryText, owner);
        } else {
            label = grant_sheet_view::wrapped(text, kit::V::meta, kit::V::secondaryText, owner);
        }
        coverage_->addWidget(label);
    }
}

// Null for a project that has no row. The pointer is good until the list of projects changes,
// since the boxes are then deleted and made anew.
QCheckBox* GrantCreationSheet::projectToggle(const UUID& projectID) const {
    const auto found = projectToggles_.find(projectID);
    return found == projectToggles_.end() ? nullptr : found->second;
}

// Null for an environment not offered at the moment, even if its id is still in
// `state_.environmentIDs`. A change of the offer deletes the box.
QCheckBox* GrantCreationSheet::environmentToggle(const UUID& environmentID) const {
    const auto found = environmentToggles_.find(environmentID);
    return found == environmentToggles_.end() ? nullptr : found->second;
}

QStringList GrantCreationSheet::environmentTexts() const {
    QStringList out;
    for (const UUID& id : environmentOrder_) {
        // The lookup cannot give null here, because rebuildEnvironments() fills the order and the
        // map from the same list. The full text is read, as the one on screen may be cut in its
        // middle.
        out << static_cast<kit::ElidedCheckBox*>(environmentToggle(id))->fullText();
    }
    // With no rows the panel holds the text that explains the empty list, and that is returned
    // instead.
    if (out.isEmpty()) {
        out = grant_sheet_view::labelTexts(environmentsList_);
    }
    return out;
}

QStringList GrantCreationSheet::productionTexts() const {
    return grant_sheet_view::labelTexts(productionNotes_);
}

QStringList GrantCreationSheet::coverageTexts() const {
    return grant_sheet_view::labelTexts(coverage_);
}

}  // namespace quorvane::pages
