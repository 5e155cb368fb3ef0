/*
 * Runs the sheet in which an environment of a project, a connection and its operations are chosen
 * and stored as a binding. The choices live in state_; B::build turns them, the model's state and
 * the project into a View, and refresh() copies that View into the widgets. A handler writes
 * state_ first, and most handlers then call refresh(), which also runs when the model's state
 * changes. create() sends the choices to the model and closes the sheet once the binding is
 * stored, while cancel() closes it without storing. present() ties the sheet to a SheetHost
 * through a token.
 */
#include "QuorvaneWindow/pages/delivery/BindingBuilder.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/WorkspaceViews.hpp"
#include "QuorvaneWindow/pages/delivery/DeliveryViewParts.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

namespace binding_builder_view {

namespace B = BindingBuilderContent;

constexpr std::string_view where = "Binding builder";

// The Worker destination's block: a rounded rectangle washed with the warning colour.
class WarningWash : public QWidget {
  public:
    explicit WarningWash(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = kit::V::warning;
        // An alpha of 0.06 is about 15 of 255, so the sheet's own background still shows through
        // and the warning-coloured text on top stays readable.
        fill.setAlphaF(0.06f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }
};

// Starts empty and hidden; refresh() gives it words and shows it when the view has something to
// say. The explicit hide matters, because Qt would otherwise show the label along with its parent.
QLabel* notice(QWidget* parent, const QColor& colour) {
    auto* label = delivery_parts::wrapped(QString(), kit::V::meta.font(), colour, parent);
    label->hide();
    return label;
}

QString withSymbol(std::string_view symbol, const QString& text) {
    return desktop::symbolText(symbol) + QStringLiteral("  ") + text;
}

// The fixed caption width lines the controls up from one row to the next. Adding the control to
// the layout makes the row its parent, whatever parent it was created with, so hiding the row
// hides caption and control together.
QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel* caption = kit::plainLabel(label, kit::V::meta.font(), kit::V::secondaryText, row);
    caption->setFixedWidth(96);
    caption->setBuddy(control);
    layout->addWidget(caption, 0, Qt::AlignVCenter);
    layout->addWidget(control, 1);
    return row;
}

using kit::titledPanel;

QLineEdit* field(std::string_view placeholder, std::string_view name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(qText(placeholder));
    // The placeholder disappears once something is typed, so assistive tools get a name of their
    // own for the field.
    edit->setAccessibleName(qText(name));
    edit->setFont(kit::V::body.font());
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, kit::V1::surface);
    palette.setColor(QPalette::Text, kit::V1::text);
    palette.setColor(QPalette::PlaceholderText, kit::V1::textMuted);
    edit->setPalette(palette);
    edit->setMinimumHeight(30);
    return edit;
}

using delivery_parts::fillChoices;

}  // namespace binding_builder_view

using namespace binding_builder_view;

// Makes the lasting widgets with their changing texts still empty, and leaves the filling to the
// refresh() at the end. Any widget that refresh() touches must therefore exist before that call.
// The model is held by reference and has to outlive the sheet.
BindingBuilderSheet::BindingBuilderSheet(WorkspaceModel& model, Project project,
                                         std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), model_(model), project_(std::move(project)), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("binding-builder-sheet"));
    // At most its height: a low window shrinks the scrolling panels and keeps the header
    // and the Create row in view.
    setFixedWidth(B::sheetWidth);
    setMaximumHeight(B::sheetHeight);
    // present() reads size() straight after construction and passes it to the host, so the size
    // has to be settled here and not left to a later layout pass.
    resize(B::sheetWidth, B::sheetHeight);
    kit::fillBackground(this, kit::V::base);
    applySheetChrome(this, [this] { cancel(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel* title =
        kit::plainLabel(qText(B::title), kit::V::screenTitle.font(), kit::V::text, this);
    title->setObjectName(QStringLiteral("title"));
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    header->addWidget(title);
    // Only the help message is taken from this early view. state_ has not been through B::open
    // yet, so the choices are drawn from a later view.
    const B::View first = B::build(state_, model_.state(), project_);
    auto* help = new kit::ContextHelp(qText(B::title), qText(first.helpMessage), this);
    help->setObjectName(QStringLiteral("help"));
    header->addWidget(help);
    header->addStretch(1);
    auto* cancelButton = new kit::SecondaryButton(qText(B::cancel), false, this);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    cancel_ = cancelButton;
    header->addWidget(cancelButton);
    column->addLayout(header);

    // Body: the blocked card, or the panels.
    blockedHolder_ = new QVBoxLayout;
    blockedHolder_->setSpacing(12);
    column->addLayout(blockedHolder_, 1);

    form_ = new QScrollArea(this);
    form_->setObjectName(QStringLiteral("panels"));
    form_->setFrameShape(QFrame::NoFrame);
    form_->setWidgetResizable(true);
    form_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the viewport's width constant, so the wrapped texts do not
    // reflow when panels appear or go.
    form_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    kit::darkScrollBar(form_->verticalScrollBar());
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    auto* inner = new QWidget;
    auto* panels = new QVBoxLayout(inner);
    panels->setContentsMargins(0, 0, 8, 8);
    panels->setSpacing(16);
    form_->setWidget(inner);
    form_->viewport()->setAutoFillBackground(false);
    column->addWidget(form_, 1);

    // Scope.
    QVBoxLayout* scope = titledPanel(qText(B::scopeHeader), panels, inner);
    QLabel* projectName =
        kit::plainLabel(kit::shownName(project_.name), kit::V::body.font(), kit::V::text, inner);
    projectName->setObjectName(QStringLiteral("project-name"));
    scope->addWidget(labelledRow(qText(B::projectLabel), projectName, inner));
    environments_ = new QComboBox(inner);
    environments_->setObjectName(QStringLiteral("environment"));
    environments_->setAccessibleName(qText(B::environmentPickerName));
    kit::darkPicker(environments_);
    // Qt sends activated for a user's pick only, so refilling the picker in refresh() does not
    // come back here. The index is looked up in a list read afresh from the model, which must run
    // in the same order as the view's environments; the range check covers a list that has become
    // shorter since it was drawn.
    connect(environments_, &QComboBox::activated, this, [this](int index) {
        const auto offered = B::environments(model_.state(), project_);
        if (index >= 0 && index < static_cast<int>(offered.size())) {
            state_.environmentID = offered[static_cast<std::size_t>(index)].id;
        }
        refresh();
    });
    scope->addWidget(labelledRow(qText(B::environmentLabel), environments_, inner));
    connections_ = new QComboBox(inner);
    connections_->setObjectName(QStringLiteral("connection"));
    connections_->setAccessibleName(qText(B::connectionPickerName));
    kit::darkPicker(connections_);
    // The position in the picker is taken as the position in the model's connections, so the view
    // has to list them unfiltered and in that order. Qt also sends activated when the current
    // entry is picked again, so chooseConnection runs then too, with the seeded operations.
    connect(connections_, &QComboBox::activated, this, [this](int index) {
        const auto& all = model_.state().connections;
        if (index >= 0 && index < static_cast<int>(all.size())) {
            const UUID chosen = all[static_cast<std::size_t>(index)].id;
            B::chooseConnection(state_, chosen, model_.seededOperations(chosen));
        }
        refresh();
    });
    scope->addWidget(labelledRow(qText(B::connectionLabel), connections_, inner));
    productionNotice_ = notice(inner, kit::V::danger);
    productionNotice_->setObjectName(QStringLiteral("production-notice"));
    scope->addWidget(productionNotice_);
    verificationNotice_ = notice(inner, kit::V::warning);
    verificationNotice_->setObjectName(QStringLiteral("verification-notice"));
    scope->addWidget(verificationNotice_);

    // Operations.
    QVBoxLayout* operations = titledPanel(qText(B::operationsHeader), panels, inner);
    operationList_ = new QVBoxLayout;
    operationList_->setSpacing(8);
    operations->addLayout(operationList_);

    // Worker destination.
    QVBoxLayout* worker = titledPanel(qText(B::workerHeader), panels, inner, &workerPanel_);
    workerPanel_->setObjectName(QStringLiteral("worker-destination"));
    auto* wash = new WarningWash(workerPanel_);
    auto* washColumn = new QVBoxLayout(wash);
    washColumn->setContentsMargins(4, 4, 4, 4);
    washColumn->setSpacing(8);
    washColumn->addWidget(
        delivery_parts::wrapped(withSymbol(B::noticeSymbol, qText(B::workerNotice)),
                                kit::V::meta.font(), kit::V::warning, wash));
    account_ = field(B::accountPlaceholder, B::accountFieldName, wash);
    account_->setObjectName(QStringLiteral("account-id"));
    // textEdited reports typing but not setText. refresh() does not write to this field or to the
    // script field, so a redraw after each keystroke leaves the caret where it is.
    connect(account_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.workerAccountID = utf8(text);
        refresh();
    });
    // Field and hint share one column, so that the hint appears right under the field and beside
    // the same caption.
    auto* accountColumn = new QWidget(wash);
    auto* accountLayout = new QVBoxLayout(accountColumn);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountLayout->setSpacing(4);
    accountLayout->addWidget(account_);
    accountHint_ = notice(accountColumn, kit::V::warning);
    accountHint_->setObjectName(QStringLiteral("account-hint"));
    accountLayout->addWidget(accountHint_);
    washColumn->addWidget(labelledRow(qText(B::accountLabel), accountColumn, wash));
    script_ = field(B::scriptPlaceholder, B::scriptFieldName, wash);
    script_->setObjectName(QStringLiteral("script"));
    connect(script_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.workerScript = utf8(text);
        refresh();
    });
    washColumn->addWidget(labelledRow(qText(B::scriptLabel), script_, wash));
    destinationClass_ = new QComboBox(wash);
    destinationClass_->setObjectName(QStringLiteral("destination-class"));
    destinationClass_->setAccessibleName(qText(B::classPickerName));
    kit::darkPicker(destinationClass_);
    for (auto kind : {CloudflareDestinationClass::development, CloudflareDestinationClass::staging,
                      CloudflareDestinationClass::production, CloudflareDestinationClass::unknown}) {
        // The enum value travels as item data and the handler below reads it back from there.
        // refresh() selects by position instead, so the order of this list has to match the
        // numbers of the enum: the kind numbered 2 must be the third item.
        destinationClass_->addItem(qText(rawValue(kind)), static_cast<int>(kind));
    }
    connect(destinationClass_, &QComboBox::activated, this, [this](int index) {
        state_.destinationClass =
            static_cast<CloudflareDestinationClass>(destinationClass_->itemData(index).toInt());
    });
    washColumn->addWidget(labelledRow(qText(B::classLabel), destinationClass_, wash));
    worker->addWidget(wash);

    // Agent source.
    QVBoxLayout* agent = titledPanel(qText(B::agentSourceHeader), panels, inner, &agentPanel_);
    agentPanel_->setObjectName(QStringLiteral("agent-source"));
    agent->setSpacing(12);
    agent->addWidget(delivery_parts::wrapped(qText(B::agentSourceExplanation), kit::V::meta.font(),
                                             kit::V::secondaryText, agentPanel_));
    sources_ = new QComboBox(agentPanel_);
    sources_->setObjectName(QStringLiteral("runtime-source"));
    sources_->setAccessibleName(qText(B::sourcePickerName));
    sources_->setAccessibleDescription(qText(B::sourcePickerHint));
    kit::darkPicker(sources_);
    // Entry 0 stands for no source, and the candidates follow from 1: picking entry 2 stores
    // sourceIDs_[1]. Entry 0 or an index past the list clears the choice. Nothing is redrawn here;
    // create() reads state_ again when it runs.
    connect(sources_, &QComboBox::activated, this, [this](int index) {
        if (index <= 0 || index > static_cast<int>(sourceIDs_.size())) {
            state_.runtimeSourceID.reset();
        } else {
            state_.runtimeSourceID = sourceIDs_[static_cast<std::size_t>(index - 1)];
        }
    });
    sourceRow_ = labelledRow(qText(B::sourceItemLabel), sources_, agentPanel_);
    agent->addWidget(sourceRow_);
    noCandidate_ = delivery_parts::wrapped(qText(B::noCandidate), kit::V::meta.font(),
                                           kit::V::secondaryText, agentPanel_);
    noCandidate_->setObjectName(QStringLiteral("no-candidate"));
    agent->addWidget(noCandidate_);

    // Effect.
    QVBoxLayout* effect = titledPanel(qText(B::effectHeader), panels, inner);
    effect_ = delivery_parts::wrapped(QString(), kit::V::body.font(), kit::V::text, inner);
    effect_->setObjectName(QStringLiteral("effect"));
    effect->addWidget(effect_);
    effectFollowUp_ = delivery_parts::wrapped(delivery_parts::platformText(where, B::effectFollowUp),
                                              kit::V::meta.font(), kit::V::secondaryText, inner);
    effectFollowUp_->setObjectName(QStringLiteral("effect-follow-up"));
    effect->addWidget(effectFollowUp_);
    panels->addStretch(1);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* createButton = new kit::PrimaryButton(qText(B::create), false, this);
    createButton->setObjectName(QStringLiteral("create"));
    connect(createButton, &QAbstractButton::clicked, this, [this] { create(); });
    create_ = createButton;
    footer->addWidget(createButton);
    column->addLayout(footer);

    // Other aspects of the model are ignored, as the sheet draws from the model's state alone.
    // With this sheet as the receiver, Qt drops the connection when the sheet is destroyed.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects.testFlag(WorkspaceModel::StateAspect)) {
            refresh();
        }
    });
    // Runs once the widgets exist and before the first refresh(), so that the first drawing
    // already shows the starting choices it puts into state_.
    B::open(state_, model_.state(), project_,
            [this](const UUID& connection) { return model_.seededOperations(connection); });
    refresh();
}

SheetHost::Token BindingBuilderSheet::present(SheetHost& host, WorkspaceModel& model,
                                              Project project, std::function<void()> closed) {
    // The token is known once the sheet is up; a late answer of a binding started here then
    // never closes a sheet presented after this one.
    auto token = SheetHost::pendingToken();
    // The same token goes into the dismissal and into presentSheet, which is what links the
    // closing callback to this very sheet. It must exist first, because the dismissal is an
    // argument of the constructor.
    auto* sheet = new BindingBuilderSheet(
        model, std::move(project),
        host.dismissal(token, std::move(closed), SheetHost::After::ifDismissed));
    return host.presentSheet(sheet, sheet->size(), &BindingBuilderSheet::cancel,
                             &BindingBuilderSheet::create, token);
}

// Built anew on each call, so it reflects state_ and the model as they are now, even if the
// widgets have not been redrawn yet.
BindingBuilderContent::View BindingBuilderSheet::view() const {
    return B::build(state_, model_.state(), project_);
}

// Gives null for an operation that has no checkbox. Do not keep the pointer: a change in the
// listed operations replaces the checkboxes.
QCheckBox* BindingBuilderSheet::operationToggle(Operation operation) const {
    auto found = toggles_.find(operation);
    return found == toggles_.end() ? nullptr : found->second;
}

void BindingBuilderSheet::cancel() {
    // Calls a local copy, because closing may destroy the sheet and with it dismiss_, while the
    // function is still running. A bind already sent to the model is not withdrawn by this.
    auto dismiss = dismiss_;
    if (dismiss) {
        dismiss();
    }
}

// Reached from the button, from Return and from the host, so the check for canCreate is made here
// and does not rely on the button being disabled.
void BindingBuilderSheet::create() {
    if (!B::build(state_, model_.state(), project_).canCreate) {
        return;
    }
    // Taken before creating is set, so the request comes from the same state that passed the
    // check. It can still be empty, and then nothing is sent and the sheet stays as it was.
    auto request = B::request(state_, model_.state(), project_);
    if (!request) {
        return;
    }
    state_.creating = true;
    refresh();
    // The result line waits for the stored binding: a refused write keeps the sheet open
    // with its choices, and the model has put the refusal on the page.
    QPointer<BindingBuilderSheet> self(this);
    // The answer may arrive after the sheet or the model is gone. Both are held as guarded
    // pointers that turn null, and dismiss is copied so that the callback does not reach into the
    // sheet for it.
    QPointer<WorkspaceModel> model(&model_);
    auto dismiss = dismiss_;
    model_.bind(request->project, request->environment, request->connection, request->operations,
                request->destination, request->runtimeSourceItemID,
                [self, model, dismiss, notice = request->notice](bool stored) {
                    // Cleared whether the write succeeded or not, so that a refused binding can be
                    // tried again from the same sheet.
                    if (self) {
                        self->state_.creating = false;
                        self->refresh();
                    }
                    if (!stored || !model) {
                        return;
                    }
                    // A missing sheet does not stop this: a binding stored after the sheet was
                    // closed is still announced. The page is asked for now, so the notice lands on
                    // the one that is active when the answer comes, not when Create was pressed.
                    model->presentNotice(model->activePage(), notice);
                    if (dismiss) {
                        dismiss();
                    }
                });
}

void BindingBuilderSheet::keyPressEvent(QKeyEvent* event) {
    // Qt offers a key to the parent when the focused child ignores it, so Return pressed in one of
    // the text fields can also create the binding. Other keys go on to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        create();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Copies the view into the widgets and leaves state_ alone, so it can be called at any time and
// any number of times. Call it after a change to state_ that affects what is shown.
void BindingBuilderSheet::refresh() {
    const B::View view = B::build(state_, model_.state(), project_);
    const bool blocked = view.body != B::Body::form;
    // The card is made again on each pass, so a changed reason replaces the old one. blocked_ is
    // reset along with the layout that held the card and stays null while the form is showing.
    delivery_parts::clear(blockedHolder_);
    blocked_ = nullptr;
    if (blocked) {
        blocked_ =
            new kit::EmptyStateCard(qText(view.blockedTitle), qText(B::blockedSymbol),
                                    qText(view.blockedMessage), std::nullopt, std::nullopt, this);
        blocked_->setObjectName(QStringLiteral("blocked"));
        blockedHolder_->addWidget(blocked_);
        blockedHolder_->addStretch(1);
    }
    form_->setVisible(!blocked);
    // Set ahead of the early return, so that the button follows the view in the blocked state too.
    // The hidden form below keeps its last contents until the block is lifted.
    kit::setButtonEnabled(create_, view.canCreate);
    if (blocked) {
        return;
    }

    std::vector<QString> titles;
    // Stays -1 when the chosen environment is not among those offered, which in Qt means that no
    // entry is selected.
    int selected = -1;
    for (std::size_t index = 0; index < view.environments.size(); ++index) {
        titles.push_back(qText(view.environments[index].title));
        if (state_.environmentID == view.environments[index].id) {
            selected = static_cast<int>(index);
        }
    }
    fillChoices(environments_, titles, selected);
    titles.clear();
    selected = -1;
    for (std::size_t index = 0; index < view.connections.size(); ++index) {
        titles.push_back(qText(view.connections[index].title));
        if (state_.connectionID == view.connections[index].id) {
            selected = static_cast<int>(index);
        }
    }
    fillChoices(connections_, titles, selected);

    productionNotice_->setVisible(view.productionNotice.has_value());
    // Without a notice the label holds only the symbol and two spaces, which nobody sees because
    // the line above has hidden it.
    productionNotice_->setText(
        withSymbol(B::noticeSymbol, qText(view.productionNotice.value_or(std::string()))));
    verificationNotice_->setVisible(view.verificationNotice.has_value());
    verificationNotice_->setText(
        withSymbol(B::noticeSymbol, qText(view.verificationNotice.value_or(std::string()))));

    rebuildOperations(view);

    workerPanel_->setVisible(view.showsWorkerDestination);
    accountHint_->setVisible(view.workerAccountHint.has_value());
    accountHint_->setText(qText(view.workerAccountHint.value_or(std::string())));
    destinationClass_->setCurrentIndex(static_cast<int>(state_.destinationClass));

    agentPanel_->setVisible(view.showsAgentSource);
    // The ids are kept in the order drawn, so that the picker's handler can turn a position back
    // into an id without asking the model again.
    sourceIDs_.clear();
    titles = {qText(B::noSourceYet)};
    selected = 0;
    for (const auto& candidate : view.sourceCandidates) {
        sourceIDs_.push_back(candidate.id);
        titles.push_back(qText(candidate.title));
        if (state_.runtimeSourceID == candidate.id) {
            // The size after the push is the entry's position, since entry 0 is the one for no
            // source. For the second candidate the size is 2, and entry 2 is selected.
            selected = static_cast<int>(sourceIDs_.size());
        }
    }
    fillChoices(sources_, titles, selected);
    // The picker's row and the line about having no candidate take turns; exactly one of them is
    // set visible.
    sourceRow_->setVisible(!view.sourceCandidates.empty());
    noCandidate_->setVisible(view.sourceCandidates.empty());

    effect_->setText(qText(view.effect));
    // A follow-up marks a full effect, shown in body type and the main text colour. Without one
    // the line is drawn smaller and dimmer, like a hint.
    effect_->setFont(view.effectFollowUp ? kit::V::body.font() : kit::V::meta.font());
    kit::setTextColour(effect_, view.effectFollowUp ? kit::V::text : kit::V::secondaryText);
    effectFollowUp_->setVisible(view.effectFollowUp.has_value());
}

void BindingBuilderSheet::rebuildOperations(const BindingBuilderContent::View& view) {
    std::vector<Operation> operations;
    for (const auto& row : view.operations) {
        operations.push_back(row.operation);
    }
    // Rows are made again only if the operations or their order changed: going from two to three
    // rebuilds all three, while ticking one of the same three keeps its checkbox, and with it the
    // keyboard focus. The second test is for the first pass, where both lists are empty and the
    // hint to choose a connection would otherwise never be added.
    if (operations != shownOperations_ || (operations.empty() && operationList_->count() == 0)) {
        delivery_parts::clear(operationList_);
        toggles_.clear();
        shownOperations_ = operations;
        if (view.operations.empty()) {
            operationList_->addWidget(kit::plainLabel(
                qText(B::chooseConnectionFirst), kit::V::meta.font(), kit::V::secondaryText, this));
        }
        for (const auto& row : view.operations) {
            auto* box = new QWidget(this);
            auto* stack = new QVBoxLayout(box);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(2);
            auto* toggle = new QCheckBox(qText(row.label), box);
            toggle->setObjectName(QStringLiteral("operation-") + qText(row.operation.rawValue()));
            toggle->setFont(kit::V::body.font());
            toggle->setAccessibleDescription(qText(row.detail));
            QPalette palette = toggle->palette();
            palette.setColor(QPalette::WindowText, kit::V::text);
            palette.setColor(QPalette::Base, kit::V1::surface);
            toggle->setPalette(palette);
            // Copied for the handler, because row refers into a view that is gone by the time the
            // checkbox is clicked.
            const Operation operation = row.operation;
            connect(toggle, &QCheckBox::toggled, this, [this, operation](bool on) {
                B::toggle(state_, operation, on);
                refresh();
            });
            stack->addWidget(toggle, 0, Qt::AlignLeft);
            stack->addWidget(
                delivery_parts::wrapped(qText(row.detail), kit::V::meta.font(),
                                        row.warns ? kit::V::warning : kit::V::secondaryText, box));
            operationList_->addWidget(box);
            toggles_[operation] = toggle;
        }
    }
    for (const auto& row : view.operations) {
        // Each row has an entry in the map, because the map is refilled whenever the listed
        // operations differ from those last shown.
        QCheckBox* toggle = toggles_[row.operation];
        // setChecked would otherwise send toggled, whose handler calls refresh() and so enters
        // this method again in the middle of the loop.
        QSignalBlocker block(toggle);
        toggle->setChecked(row.on);
    }
}

}  // namespace quorvane::pages
