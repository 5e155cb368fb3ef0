/*
 * Draws a provider's binding form and turns the owner's choices into a request to the model. The
 * choices live in form_, not in the widgets: the project, environment, connection and operation
 * controls write there and redraw the whole body, while the remaining fields store without a
 * redraw. Changes of the model's state or seeded operations redraw it too. Creating checks the
 * form against the model's current state and ends in an error message, a bind call or neither. The
 * model is held through a guarded pointer, so it may be destroyed before the section is.
 */
#include "QuorvaneWindow/pages/services/ProviderBindingSection.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "QuorvanePresentation/projections/PanelProjections.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/ProviderPageSections.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"

namespace quorvane::pages {

namespace provider_binding_section {

using kit::provider_ui::wrapped;
using kit::provider_ui::symbolLine;
using kit::provider_ui::column;
using kit::provider_ui::Tile;

// The text in which the pickers store an id as item data. No id becomes an empty string, which is
// also what the empty first choice carries, so a missing id finds that row.
QString idText(const std::optional<UUID>& id) {
    return id ? qText(id->toString()) : QString();
}

// Reverses idText. The empty check comes before the parse, since empty data means that nothing is
// chosen, not that an id is malformed.
std::optional<UUID> idOf(const QVariant& value) {
    const QString text = value.toString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return UUID::parse(utf8(text));
}

// A labelled pop-up picker: its empty first choice, then the rows given, the chosen one
// shown.
QComboBox* picker(const QString& label, const QString& empty,
                  const std::vector<std::pair<QString, UUID>>& choices,
                  const std::optional<UUID>& chosen, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(label);
    box->addItem(empty, QString());
    for (const auto& [title, id] : choices) {
        box->addItem(title, qText(id.toString()));
    }
    // findData gives -1 when the chosen id is not among the choices, for example after its item
    // left the model, and the box then shows row 0, the empty choice. With the rows empty, A and
    // B, and B chosen, the index is 2.
    const int index = box->findData(idText(chosen));
    box->setCurrentIndex(index < 0 ? 0 : index);
    return box;
}

// Adding the control to the holder's layout moves it under the holder, whatever parent it was made
// with, so the two are deleted together.
QWidget* labelled(const QString& label, QWidget* control, QWidget* parent) {
    auto* holder = new QWidget(parent);
    QVBoxLayout* stack = column(holder, 4);
    stack->addWidget(new kit::V1FieldLabel(label, holder));
    stack->addWidget(control);
    return holder;
}

}  // namespace provider_binding_section

ProviderBindingSection::ProviderBindingSection(const CatalogProvider& provider, Provider implemented,
                                               WorkspaceModel& model, QWidget* parent)
    : kit::Panel(16, parent), provider_(provider), implemented_(implemented), model_(&model) {
    setObjectName(QStringLiteral("binding-section"));
    contentLayout()->setSpacing(0);
    rebuild();
    connect(&model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        // The aspects are bit flags, and one signal can carry several; a redraw follows if either
        // of these two is among them. Other changes leave the form, and whatever is being typed in
        // it, untouched.
        if (aspects & (WorkspaceModel::StateAspect | WorkspaceModel::SeededOperationsAspect)) {
            rebuild();
        }
    });
}

void ProviderBindingSection::setProject(const std::optional<UUID>& id) {
    form_.projectID = id;
    rebuild();
}

void ProviderBindingSection::setEnvironment(const std::optional<UUID>& id) {
    form_.environmentID = id;
    rebuild();
}

// Choosing a connection also hands the operations seeded for it to the form, before the redraw, so
// that the tick boxes drawn next already reflect them. Clearing the connection applies no seed and
// leaves the ticked operations as they are.
void ProviderBindingSection::setConnection(const std::optional<UUID>& id) {
    form_.connectionID = id;
    if (id && model_) {
        form_.applySeed(model_->seededOperations(*id));
    }
    rebuild();
}

void ProviderBindingSection::setOperation(Operation operation, bool on) {
    if (on) {
        form_.selected.insert(operation);
    } else {
        form_.selected.erase(operation);
    }
    rebuild();
}

// Called at each edit of the text, so it stores without a redraw: rebuild replaces the field, and
// the cursor position would be lost with it. The next rebuild fills the new field from the stored
// text.
void ProviderBindingSection::setCloudflareAccountID(const std::string& text) {
    form_.cloudflareAccountID = text;
}

void ProviderBindingSection::setCloudflareWorker(const std::string& text) {
    form_.cloudflareWorker = text;
}

void ProviderBindingSection::setCloudflareClass(CloudflareDestinationClass destinationClass) {
    form_.cloudflareClass = destinationClass;
}

void ProviderBindingSection::setRuntimeSource(const std::optional<UUID>& id) {
    form_.runtimeSourceID = id;
}

void ProviderBindingSection::create() {
    if (!model_) {
        return;
    }
    // The form is given the state and connections as they are at the click, not as they were when
    // last drawn. The outcome may hold an error, a request or neither, and an error is looked at
    // first.
    const ProviderBindingForm::Outcome outcome =
        form_.create(model_->state(), model_->connections(implemented_));
    if (outcome.error) {
        model_->setErrorMessage(*outcome.error);
    } else if (outcome.request) {
        const ProviderBindingForm::Request& request = *outcome.request;
        model_->bind(request.project, request.environment, request.connection, request.operations,
                     request.destination, request.runtimeSource);
    }
    rebuild();
}

// Replaces the whole body with one made from the model and form_. Nothing that exists just in a
// widget survives this, so a new control has to store its value in form_ and be filled from it
// here.
void ProviderBindingSection::rebuild() {
    using namespace provider_binding_section;
    if (!model_) {
        return;
    }
    // A rebuild follows a choice made inside the form, so keyboard focus goes back to the
    // control of the same name in the new form.
    QString focused;
    if (body_ != nullptr) {
        // Focus is noted by object name, so a control without one is not focused again. It has to
        // be read before hide, which takes the focus away from the old body.
        if (QWidget* current = QApplication::focusWidget(); current != nullptr && body_->isAncestorOf(current)) {
            focused = current->objectName();
        }
        body_->hide();
        // Deleted later, not at once: a rebuild often runs inside a signal of one of these
        // controls, such as a tick box's toggled, and the control must outlive its own signal.
        // Hiding it first keeps the old body from showing beside the new one until then.
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    QVBoxLayout* stack = column(body_, 12);
    const QuorvaneMetadata& state = model_->state();
    const std::vector<Connection> connections = model_->connections(implemented_);

    stack->addWidget(new kit::RailHeader(QStringLiteral("Bind a capability"), nullptr, body_));
    if (state.projects.empty()) {
        QLabel* warning = wrapped(qText(ProviderBindingForm::noProjectWarning), kit::V::body.font(),
                                  kit::V::warning, body_);
        warning->setObjectName(QStringLiteral("binding-no-project"));
        stack->addWidget(warning);
    }

    std::vector<std::pair<QString, UUID>> projects;
    for (const Project& project : state.projects) {
        projects.emplace_back(kit::shownName(project.name), project.id);
    }
    QComboBox* project = picker(QStringLiteral("Project"), QStringLiteral("Choose project"), projects,
                                form_.projectID, body_);
    project->setObjectName(QStringLiteral("binding-project"));
    // activated is emitted for a choice by the user and not for setCurrentIndex, so filling a
    // picker during a rebuild does not call the setter and start another rebuild.
    connect(project, &QComboBox::activated, this,
            [this, project](int index) { setProject(idOf(project->itemData(index))); });
    stack->addWidget(labelled(QStringLiteral("Project"), project, body_));

    std::vector<std::pair<QString, UUID>> environments;
    for (const Environment& environment : ProviderBindingForm::environments(state, form_.projectID)) {
        environments.emplace_back(kit::shownName(environment.name), environment.id);
    }
    QComboBox* environment = picker(QStringLiteral("Environment"), QStringLiteral("Choose environment"),
                                    environments, form_.environmentID, body_);
    environment->setObjectName(QStringLiteral("binding-environment"));
    connect(environment, &QComboBox::activated, this, [this, environment](int index) {
        setEnvironment(idOf(environment->itemData(index)));
    });
    stack->addWidget(labelled(QStringLiteral("Environment"), environment, body_));

    std::vector<std::pair<QString, UUID>> connectionChoices;
    for (const Connection& connection : connections) {
        connectionChoices.emplace_back(kit::shownName(connection.label), connection.id);
    }
    QComboBox* connection =
        picker(QStringLiteral("Connection"),
               QStringLiteral("Choose ") + qText(provider_.name) + QStringLiteral(" connection"),
               connectionChoices, form_.connectionID, body_);
    connection->setObjectName(QStringLiteral("binding-connection"));
    connect(connection, &QComboBox::activated, this, [this, connection](int index) {
        setConnection(idOf(connection->itemData(index)));
    });
    stack->addWidget(labelled(QStringLiteral("Connection"), connection, body_));

    auto* operations = new QWidget(body_);
    QVBoxLayout* operationStack = column(operations, 4);
    operationStack->addWidget(kit::plainLabel(QStringLiteral("Allowed operations"), kit::V::micro.font(),
                                              kit::V::secondaryText, operations));
    for (const Operation operation : ProviderBindingForm::operations(implemented_)) {
        auto* box =
            new QCheckBox(qText(ProviderOperationProjection::verbLabel(operation)), operations);
        // The operation's raw value is part of the name, so that after the redraw focus can return
        // to the very box just ticked.
        box->setObjectName(QStringLiteral("binding-op-") + qText(operation.rawValue()));
        // Set before toggled is connected: setChecked emits toggled when it changes the box, and a
        // slot connected by then would call setOperation and rebuild in the middle of this
        // rebuild.
        box->setChecked(form_.selected.contains(operation));
        connect(box, &QCheckBox::toggled, this,
                [this, operation](bool on) { setOperation(operation, on); });
        operationStack->addWidget(box);
    }
    stack->addWidget(operations);

    if (form_.showsDestination()) {
        // One colour at two strengths: an alpha of 20 out of 255 is about 8 %, and 89 out of 255
        // about 35 %.
        auto* block = new Tile(QColor(246, 196, 83, 20), 8, QColor(246, 196, 83, 89), body_);
        block->setObjectName(QStringLiteral("binding-destination"));
        QVBoxLayout* blockStack = column(block, 8, 12);
        blockStack->addWidget(symbolLine(
            "exclamationmark.triangle.fill",
            QStringLiteral("Worker secret delivery creates or replaces a secret and deploys a new "
                           "Worker version immediately."),
            kit::V::meta.font(), kit::V::warning, block));
        auto* account = new QLineEdit(qText(form_.cloudflareAccountID), block);
        account->setObjectName(QStringLiteral("binding-account"));
        account->setAccessibleName(QStringLiteral("Cloudflare account ID"));
        kit::applyV1TextFieldStyle(account);
        connect(account, &QLineEdit::textEdited, this,
                [this](const QString& text) { setCloudflareAccountID(utf8(text)); });
        blockStack->addWidget(labelled(QStringLiteral("Cloudflare account ID"), account, block));
        auto* worker = new QLineEdit(qText(form_.cloudflareWorker), block);
        worker->setObjectName(QStringLiteral("binding-worker"));
        worker->setAccessibleName(QStringLiteral("Existing Worker script name"));
        kit::applyV1TextFieldStyle(worker);
        connect(worker, &QLineEdit::textEdited, this,
                [this](const QString& text) { setCloudflareWorker(utf8(text)); });
        blockStack->addWidget(labelled(QStringLiteral("Existing Worker script name"), worker, block));
        auto* kind = new QComboBox(block);
        kind->setObjectName(QStringLiteral("binding-class"));
        kind->setAccessibleName(QStringLiteral("Destination class"));
        for (const CloudflareDestinationClass value : allCloudflareDestinationClasses) {
            kind->addItem(qText(rawValue(value)), static_cast<int>(value));
        }
        // The enum's value serves as the row number here, and the slot below uses the row number
        // as an index into the array. This holds as long as the enumerators count up from 0 in the
        // array's order; otherwise the box would show one class and store another.
        kind->setCurrentIndex(static_cast<int>(form_.cloudflareClass));
        connect(kind, &QComboBox::activated, this, [this](int index) {
            setCloudflareClass(allCloudflareDestinationClasses[static_cast<std::size_t>(index)]);
        });
        blockStack->addWidget(labelled(QStringLiteral("Destination class"), kind, block));
        stack->addWidget(block);
    }

    if (form_.allowsDelivery()) {
        auto* block = new QWidget(body_);
        QVBoxLayout* blockStack = column(block, 8);
        blockStack->addWidget(wrapped(
            QStringLiteral("Source an agent may deliver (optional). You approve every delivery on "
                           "this computer, and can deliver any item yourself from the environment card."),
            kit::V::meta.font(), kit::V::secondaryText, block));
        std::vector<std::pair<QString, UUID>> items;
        for (const VaultItem& item :
             ProviderBindingForm::sourceCandidates(state, connections, form_.connectionID)) {
            items.emplace_back(kit::shownName(item.label), item.id);
        }
        QComboBox* source = picker(QStringLiteral("Source an agent may deliver"),
                                   QStringLiteral("None yet"), items, form_.runtimeSourceID, block);
        source->setObjectName(QStringLiteral("binding-source"));
        connect(source, &QComboBox::activated, this, [this, source](int index) {
            setRuntimeSource(idOf(source->itemData(index)));
        });
        blockStack->addWidget(labelled(QStringLiteral("Source an agent may deliver"), source, block));
        stack->addWidget(block);
    }

    if (form_.connectionID && model_->seededOperations(*form_.connectionID)) {
        QLabel* note = wrapped(qText(ProviderBindingForm::seedNote), kit::V::micro.font(),
                               kit::V::secondaryText, body_);
        note->setObjectName(QStringLiteral("binding-seed-note"));
        stack->addWidget(note);
    }

    auto* createButton = new kit::PrimaryButton(QStringLiteral("Create binding"), false, body_);
    createButton->setObjectName(QStringLiteral("binding-create"));
    createButton->setAccessibleName(QStringLiteral("Create binding"));
    // The enabled state is taken from the form at this draw; create() still has the form check
    // itself when the button is clicked.
    createButton->setEnabled(form_.canCreate());
    connect(createButton, &QAbstractButton::clicked, this, [this] { create(); });
    // Points at the button of the current body, so a caller of createButton() has to ask again
    // after a rebuild instead of keeping the pointer.
    create_ = createButton;
    stack->addWidget(createButton, 0, Qt::AlignLeft);

    // Given all of this provider's connections and not the one chosen in the form, so the list
    // does not change with the connection picker.
    const std::vector<Binding> existing = ProviderBindingForm::existingBindings(state, connections);
    if (!existing.empty()) {
        auto* list = new QWidget(body_);
        list->setObjectName(QStringLiteral("binding-existing"));
        QVBoxLayout* listStack = column(list, 8);
        listStack->addWidget(kit::plainLabel(QStringLiteral("Existing bindings"), kit::V::micro.font(),
                                             kit::V::secondaryText, list));
        for (const Binding& binding : existing) {
            auto* row = new Tile(kit::V::raised, 8, std::nullopt, list);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(12, 8, 12, 8);
            QLabel* summary = wrapped(qText(ProviderBindingForm::summary(binding, state)),
                                      kit::V::meta.font(), kit::V::text, row);
            summary->setObjectName(QStringLiteral("binding-summary"));
            rowLayout->addWidget(summary, 1);
            auto* remove = new kit::SecondaryButton(QStringLiteral("Remove"), false, row);
            remove->setAccessibleName(QStringLiteral("Remove"));
            // The binding is copied because the list it comes from ends with this method. The
            // model is tested again at the click, as it may have gone since the row was drawn.
            connect(remove, &QAbstractButton::clicked, this, [this, binding] {
                if (model_) {
                    model_->requestRemove(binding);
                }
            });
            rowLayout->addWidget(remove);
            listStack->addWidget(row);
        }
        stack->addWidget(list);
    }
    contentLayout()->addWidget(body_);
    // A child added to a parent already on screen is not visible at once, so the new body is shown
    // here, before focus is given back. If the section is not on screen yet, the body appears
    // along with it.
    if (isVisible()) {
        body_->show();
    }
    if (!focused.isEmpty()) {
        // Searched for in the new body alone, as the old one still exists with the same names. The
        // control may be gone, for instance the source picker once delivery is no longer allowed,
        // and then no focus is set.
        if (auto* again = body_->findChild<QWidget*>(focused)) {
            again->setFocus(Qt::OtherFocusReason);
        }
    }
}

}  // namespace quorvane::pages
