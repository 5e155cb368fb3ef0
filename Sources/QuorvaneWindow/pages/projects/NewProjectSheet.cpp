/*
 * Collects a new project's name, folder and environments and asks the workspace model to create
 * it. The text fields write into form_ as they change and call refresh(), which derives the
 * visible rows, the chips, the duplicate message and the enabled buttons from form_ and the
 * model's state. create() sends the form's request to the model and waits for its answer, while
 * cancel() gives up without one. Both end in finish(), which reports through dismiss_ at most
 * once.
 */
#include "QuorvaneWindow/pages/projects/NewProjectSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/pages/projects/FlowChips.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsViewParts.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

NewProjectSheet::NewProjectSheet(WorkspaceModel& model, Dismiss dismiss, desktop::FilePanel* panel,
                                 QWidget* parent)
    : QWidget(parent), model_(model), dismiss_(std::move(dismiss)), panel_(panel) {
    setObjectName(QStringLiteral("new-project-sheet"));
    QVBoxLayout* column = projects_views::sheetColumn(this, sheetWidth);
    // The header's closing action takes the same path as a cancelled sheet, so the caller hears of
    // it with no project id.
    column->addLayout(
        projects_views::header(this, qText(NewProjectForm::title), [this] { cancel(); }));
    column->addWidget(projects_views::wrapped(qText(NewProjectForm::explanation),
                                              kit::V::body.font(), kit::V::secondaryText, this));

    auto* form = new QVBoxLayout;
    form->setSpacing(12);
    name_ = projects_views::field(this, QStringLiteral("name"), NewProjectForm::namePlaceholder,
                                  QStringLiteral("Project name"));
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.name = utf8(text);
        refresh();
    });
    form->addWidget(projects_views::labelled(this, QStringLiteral("Name"), name_));

    folder_ = projects_views::field(this, QStringLiteral("folder"), NewProjectForm::folderPlaceholder,
                                    QStringLiteral("Local project folder, optional"));
    // textChanged also fires when code sets the text, so a folder picked in the panel reaches
    // form_ by this same route.
    connect(folder_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.folder = utf8(text);
        refresh();
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    folderRow->addWidget(folder_, 1);
    auto* choose = new kit::SecondaryButton(QStringLiteral("Choose\u2026"), false, this);
    choose->setObjectName(QStringLiteral("choose"));
    choose->setAccessibleDescription(QStringLiteral("Opens a folder picker"));
    connect(choose, &QAbstractButton::clicked, this, [this] { chooseFolder(); });
    folderRow->addWidget(choose);
    form->addWidget(projects_views::labelled(this, QStringLiteral("Local environment"), folderRow));

    localName_ = projects_views::field(this, QStringLiteral("local-name"),
                                       NewProjectForm::defaultLocalName,
                                       QStringLiteral("Name for the local environment"));
    // Filled before the connection below: a signal at this point would run refresh() while the
    // row, the chips and the buttons it touches do not exist yet.
    localName_->setText(qText(form_.localEnvironmentName));
    connect(localName_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.localEnvironmentName = utf8(text);
        refresh();
    });
    auto* localLayout = new QVBoxLayout;
    localLayout->setSpacing(6);
    localLayout->addWidget(localName_);
    localLayout->addWidget(projects_views::wrapped(
        qText(NewProjectForm::folderNote), kit::V::meta.font(), kit::V::secondaryText, this));
    // The whole labelled row is kept, so refresh() can hide the field, its label and the folder
    // note in one go.
    localRow_ = projects_views::labelled(this, QStringLiteral("Local environment name"), localLayout);
    form->addWidget(localRow_);

    cloud_ = projects_views::field(this, QStringLiteral("cloud"), NewProjectForm::cloudPlaceholder,
                                   QStringLiteral("Name of a cloud environment to add"));
    connect(cloud_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.newCloudEnvironment = utf8(text);
        refresh();
    });
    // Return in this field adds the environment; pressReturn() stands back while the field has
    // focus, so the same key does not also create the project.
    connect(cloud_, &QLineEdit::returnPressed, this, [this] { addCloudEnvironment(); });
    auto* cloudRow = new QHBoxLayout;
    cloudRow->setSpacing(8);
    cloudRow->addWidget(cloud_, 1);
    add_ = new kit::SecondaryButton(QStringLiteral("Add"), false, this);
    add_->setObjectName(QStringLiteral("add"));
    connect(add_, &QAbstractButton::clicked, this, [this] { addCloudEnvironment(); });
    cloudRow->addWidget(add_);
    form->addWidget(projects_views::labelled(this, QStringLiteral("Cloud environments"), cloudRow));

    // The holder stays for the life of the sheet, while its contents are thrown away and rebuilt
    // by each refresh().
    chipsHolder_ = new QWidget(this);
    chipsHolder_->setObjectName(QStringLiteral("cloud-chips"));
    chipsLayout_ = new QVBoxLayout(chipsHolder_);
    chipsLayout_->setContentsMargins(0, 0, 0, 0);
    chipsLayout_->setSpacing(8);
    form->addWidget(chipsHolder_);
    column->addLayout(form);

    // Stays empty until there is a duplicate to report, and keeps the message's place between the
    // form and the footer.
    errorArea_ = new QVBoxLayout;
    errorArea_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(errorArea_);
    column->addStretch(1);

    // The note wraps beside the button rather than run past the sheet's edge.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    footer->addWidget(projects_views::wrapped(qText(NewProjectForm::footerNote), kit::V::meta.font(),
                                              kit::V::secondaryText, this),
                      1);
    create_ = new kit::PrimaryButton(QStringLiteral("Create project"), false, this);
    create_->setObjectName(QStringLiteral("create"));
    connect(create_, &QAbstractButton::clicked, this, [this] { create(); });
    footer->addWidget(create_);
    column->addLayout(footer);
    // Last, because it uses the local row, the chips layout, the error area and both buttons.
    refresh();
}

SheetHost::Token NewProjectSheet::present(SheetHost& host, WorkspaceModel& model,
                                          desktop::FilePanel* panel, Dismiss dismissed) {
    // Room for the local name row, the chips and the duplicate note as they appear.
    return projects_views::presentForm<NewProjectSheet>(
        host, sheetWidth, 170,
        [&model, panel, dismissed](std::function<void()> close) {
            // The model is captured by reference and must outlive the sheet; the panel pointer and
            // the callback are copied.
            return new NewProjectSheet(
                model,
                [close, dismissed](std::optional<UUID> created) {
                    // The sheet is told to close before the caller gets the result, which is the
                    // new project's id, or nothing after a cancel.
                    close();
                    if (dismissed) {
                        dismissed(created);
                    }
                },
                panel);
        },
        &NewProjectSheet::cancel, &NewProjectSheet::pressReturn);
}

void NewProjectSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The focus is set from the event loop, once the show event has been handled. The guarded
    // pointer covers a field that is gone by then.
    QTimer::singleShot(0, name_, [name = QPointer<QLineEdit>(name_)] {
        if (name) {
            name->setFocus(Qt::OtherFocusReason);
        }
    });
}

void NewProjectSheet::chooseFolder() {
    // Without a choice the field keeps what it had.
    if (auto chosen = projects_views::chooseDirectory(panel_, this)) {
        folder_->setText(qText(chosen->string()));
    }
}

// When the form refuses the name, the typed text stays in the field for correction.
void NewProjectSheet::addCloudEnvironment() {
    if (form_.addCloudEnvironment()) {
        // Blocked, so clearing the field does not run its handler, which would write the empty
        // text into form_ and refresh once more. The single refresh() below covers the change.
        const QSignalBlocker block(cloud_);
        cloud_->clear();
        refresh();
    }
}

void NewProjectSheet::removeLastCloudEnvironment() {
    form_.removeLastCloudEnvironment();
    refresh();
}

// Turns the form into the model's request and sends it once. The answer comes back through the
// callback, and finish() passes it on whether or not it carries an id.
void NewProjectSheet::create() {
    // Checked here as well as on the button, because Return arrives through pressReturn() whatever
    // the button's state.
    if (waiting_ || !form_.canCreate(model_.state())) {
        return;
    }
    const NewProjectForm::Request request = form_.request();
    // Stays empty when the form's request has no local environment; otherwise the pair's two
    // values are passed on in the same order.
    std::optional<WorkspaceModel::LocalEnvironmentRequest> local;
    if (request.localEnvironment) {
        local = WorkspaceModel::LocalEnvironmentRequest{request.localEnvironment->first,
                                                        request.localEnvironment->second};
    }
    // Set before the model is called, so a second Return during the wait is dropped at the top.
    waiting_ = true;
    kit::setButtonEnabled(create_, false);
    // The sheet may be cancelled and destroyed before the answer comes; the guarded pointer is
    // then null and the answer is ignored.
    QPointer<NewProjectSheet> self(this);
    // The model names the project it made, so the page opens exactly that one.
    model_.createProject(request.name, request.folder, local, request.cloudEnvironments,
                         [self](std::optional<UUID> created) {
                             if (self) {
                                 self->finish(created);
                             }
                         });
}

void NewProjectSheet::pressReturn() {
    if (cloud_->hasFocus()) {
        return;
    }
    create();
}

void NewProjectSheet::cancel() {
    finish(std::nullopt);
}

// Reports the result to the caller, then touches no member, since the call may destroy the sheet.
void NewProjectSheet::finish(std::optional<UUID> created) {
    auto dismiss = dismiss_;
    // Emptied before the call, so only the first result counts. After a cancel during the wait, a
    // late answer finds nothing to call, and the local copy keeps the running callable alive.
    dismiss_ = {};
    if (dismiss) {
        dismiss(created);
    }
}

// Brings the widgets in line with form_. It runs on each text change, so it must not write to the
// fields, whose signals would lead back here.
void NewProjectSheet::refresh() {
    localRow_->setVisible(form_.showsLocalName());
    // The chips are rebuilt from scratch, not compared with the old ones, so the row below them
    // has to be made again too.
    projects_views::clear(chipsLayout_);
    if (!form_.cloudEnvironments.empty()) {
        chipsLayout_->addWidget(new FlowChips(form_.cloudChips(), chipsHolder_));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(
            projects_views::wrapped(qText(NewProjectForm::cloudNote), kit::V::meta.font(),
                                    kit::V::secondaryText, chipsHolder_),
            1);
        row->addSpacing(8);
        auto* removeLast = new kit::SecondaryButton(QStringLiteral("Remove last"), false, chipsHolder_);
        removeLast->setObjectName(QStringLiteral("remove-last"));
        // The button sits in the area that refresh() clears. Waiting for the next turn of the
        // event loop lets its click finish before the button is removed, and the timer lapses if
        // the sheet goes first.
        connect(removeLast, &QAbstractButton::clicked, this,
                [this] { QTimer::singleShot(0, this, [this] { removeLastCloudEnvironment(); }); });
        row->addWidget(removeLast);
        chipsLayout_->addLayout(row);
    }
    chipsHolder_->setVisible(!form_.cloudEnvironments.empty());
    const std::optional<std::string> message = form_.duplicateMessage(model_.state());
    const QString text = message ? qText(*message) : QString();
    // An unchanged message keeps its widget, so typing elsewhere in the form does not recreate it.
    // An empty text stands for no message.
    if (text != duplicateText_) {
        duplicateText_ = text;
        if (duplicate_ != nullptr) {
            // Taken out of the layout and hidden at once, because deleteLater() only deletes it
            // when control returns to the event loop.
            errorArea_->removeWidget(duplicate_);
            duplicate_->hide();
            duplicate_->deleteLater();
            duplicate_ = nullptr;
        }
        if (message) {
            duplicate_ = new kit::InlineError(text, this);
            duplicate_->setObjectName(QStringLiteral("duplicate"));
            errorArea_->addWidget(duplicate_);
        }
    }
    kit::setButtonEnabled(add_, form_.canAddCloudEnvironment());
    // The wait is part of the test: an edit made while the model is working also comes through
    // here, and would otherwise enable the button again.
    kit::setButtonEnabled(create_, !waiting_ && form_.canCreate(model_.state()));
}

}  // namespace quorvane::pages
