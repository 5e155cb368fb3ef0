/*
 * Runs a form sheet whose controls write into form_ and then call refresh(), which derives
 * everything that changes on screen from form_ and the model's current environments. The two text
 * fields report through textChanged, while the switchers go through setKind and setSensitivity.
 * add() checks the form again and hands it to the model, whereas cancel() leaves the model alone.
 * Both end by taking dismiss_ out before calling it, so the sheet is dismissed at most once. The
 * constructor has to create each widget that refresh() touches before its first call.
 */
#include "QuorvaneWindow/pages/projects/AddEnvironmentSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsViewParts.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

// Keeps model_ as a reference, so the model must outlive the sheet, but keeps its own copy of the
// project. The environments are not copied: refresh() and add() ask the model for them each time.
AddEnvironmentSheet::AddEnvironmentSheet(WorkspaceModel& model, Project project,
                                         std::function<void()> dismiss, desktop::FilePanel* panel,
                                         QWidget* parent)
    : QWidget(parent), model_(model), project_(std::move(project)), dismiss_(std::move(dismiss)),
      panel_(panel) {
    setObjectName(QStringLiteral("add-environment-sheet"));
    QVBoxLayout* column = projects_views::sheetColumn(this, sheetWidth);
    column->addLayout(
        projects_views::header(this, qText(AddEnvironmentForm::title), [this] { cancel(); }));
    column->addWidget(projects_views::wrapped(
        qText(AddEnvironmentForm::explanation(utf8(kit::shownName(project_.name)))),
        kit::V::body.font(), kit::V::secondaryText, this));

    auto* form = new QVBoxLayout;
    form->setSpacing(12);
    name_ = projects_views::field(this, QStringLiteral("name"), AddEnvironmentForm::namePlaceholder,
                                  QStringLiteral("Environment name"));
    // Connected after the field is built, so no text change reaches refresh() while the widgets
    // created further down are still null.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.name = utf8(text);
        refresh();
    });
    form->addWidget(projects_views::labelled(this, QStringLiteral("Name"), name_));

    std::vector<kit::V1Switcher::Choice> kinds;
    // The choices are added in the order of allEnvironmentKinds, because the selection handler
    // below uses the switcher's index to read the kind back from that same array.
    for (EnvironmentKind kind : allEnvironmentKinds) {
        kinds.push_back({qText(EnvironmentKindCopy::label(kind)), std::nullopt, std::nullopt});
    }
    kind_ = new kit::V1Switcher(
        kit::V1Switcher::Style::segmented, kinds,
        [this]() -> std::optional<std::size_t> {
            // These fixed positions must agree with allEnvironmentKinds: picking index 0 stores
            // allEnvironmentKinds[0], and the switcher then asks here which index to show.
            // Reordering or extending the array means changing this line too.
            return form_.kind == EnvironmentKind::local ? 0 : 1;
        },
        [this](std::size_t index) { setKind(allEnvironmentKinds[index]); },
        QStringLiteral("Environment kind"), 20, this);
    kind_->setObjectName(QStringLiteral("kind"));
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(kind_);
    kindRow->addStretch(1);
    form->addWidget(projects_views::labelled(this, QStringLiteral("Kind"), kindRow));

    root_ = projects_views::field(this, QStringLiteral("folder"), AddEnvironmentForm::folderPlaceholder,
                                  QStringLiteral("Local project folder"));
    connect(root_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.root = utf8(text);
        refresh();
    });
    auto* folderLayout = new QVBoxLayout;
    folderLayout->setSpacing(6);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    folderRow->addWidget(root_, 1);
    auto* choose = new kit::SecondaryButton(QStringLiteral("Choose\u2026"), false, this);
    choose->setObjectName(QStringLiteral("choose"));
    choose->setAccessibleDescription(QStringLiteral("Opens a folder picker"));
    connect(choose, &QAbstractButton::clicked, this, [this] { chooseRoot(); });
    folderRow->addWidget(choose);
    folderLayout->addLayout(folderRow);
    folderLayout->addWidget(projects_views::wrapped(
        qText(AddEnvironmentForm::localNote), kit::V::meta.font(), kit::V::secondaryText, this));
    // The field, the button and the note are wrapped in one labelled widget, so refresh() can show
    // or hide the whole folder part with a single call.
    localPart_ = projects_views::labelled(this, QStringLiteral("Folder"), folderLayout);
    form->addWidget(localPart_);
    cloudNote_ = projects_views::wrapped(qText(AddEnvironmentForm::cloudNote), kit::V::meta.font(),
                                         kit::V::secondaryText, this);
    cloudNote_->setObjectName(QStringLiteral("cloud-note"));
    form->addWidget(cloudNote_);

    std::vector<kit::V1Switcher::Choice> levels;
    for (EnvironmentSensitivity level : allEnvironmentSensitivities) {
        levels.push_back(
            {qText(EnvironmentSensitivityCopy::label(level)), std::nullopt, std::nullopt});
    }
    sensitivity_ = new kit::V1Switcher(
        kit::V1Switcher::Style::segmented, levels,
        [this]() -> std::optional<std::size_t> {
            // Finds the position by value, so reordering the sensitivities needs no change here. A
            // value outside the array gives no index at all.
            for (std::size_t index = 0; index < allEnvironmentSensitivities.size(); ++index) {
                if (allEnvironmentSensitivities[index] == form_.sensitivity) {
                    return index;
                }
            }
            return std::nullopt;
        },
        [this](std::size_t index) { setSensitivity(allEnvironmentSensitivities[index]); },
        QStringLiteral("Environment sensitivity"), 20, this);
    sensitivity_->setObjectName(QStringLiteral("sensitivity"));
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(sensitivity_);
    levelRow->addStretch(1);
    form->addWidget(projects_views::labelled(this, QStringLiteral("Sensitivity"), levelRow));
    column->addLayout(form);
    column->addWidget(projects_views::wrapped(qText(AddEnvironmentForm::sensitivityNote),
                                              kit::V::meta.font(), kit::V::secondaryText, this));

    // Starts empty. refresh() fills it with the forced-production note, the duplicate error, both
    // or neither.
    notes_ = new QVBoxLayout;
    notes_->setContentsMargins(0, 0, 0, 0);
    notes_->setSpacing(8);
    column->addLayout(notes_);
    column->addStretch(1);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    add_ = new kit::PrimaryButton(QStringLiteral("Add environment"), false, this);
    add_->setObjectName(QStringLiteral("add"));
    connect(add_, &QAbstractButton::clicked, this, [this] { add(); });
    footer->addWidget(add_);
    column->addLayout(footer);
    // Must stay last: refresh() uses localPart_, cloudNote_, kind_, sensitivity_, notes_ and add_
    // without null checks. It also gives the empty form its first visibility and button state.
    refresh();
}

// Wires the sheet to its host. The builder copies the project and the dismissed callback but
// refers to the model, and cancel and add are passed along as the form's two ways to finish.
SheetHost::Token AddEnvironmentSheet::present(SheetHost& host, WorkspaceModel& model,
                                              const Project& project, desktop::FilePanel* panel,
                                              std::function<void()> dismissed) {
    return projects_views::presentForm<AddEnvironmentSheet>(
        host, sheetWidth, 150,
        [&model, project, panel, dismissed](std::function<void()> close) {
            return new AddEnvironmentSheet(
                model, project,
                [close, dismissed] {
                    // Closes first, so the caller's callback runs after the close request. An
                    // empty callback is allowed and skipped.
                    close();
                    if (dismissed) {
                        dismissed();
                    }
                },
                panel);
        },
        &AddEnvironmentSheet::cancel, &AddEnvironmentSheet::add);
}

void AddEnvironmentSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The zero timer moves the focus change to the event loop, after this show event has been
    // handled. The sheet may be gone by then, so name_ serves as the timer's context and the
    // QPointer is tested before use.
    QTimer::singleShot(0, name_, [name = QPointer<QLineEdit>(name_)] {
        if (name) {
            name->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Leaves form_.root as typed, so switching from local to cloud and back shows the same folder
// again.
void AddEnvironmentSheet::setKind(EnvironmentKind kind) {
    form_.kind = kind;
    refresh();
}

// Repeats the rule that refresh() applies by disabling the control, because this method is public
// and can be called without it. While the name forces production, the value chosen earlier stays
// in form_.
void AddEnvironmentSheet::setSensitivity(EnvironmentSensitivity sensitivity) {
    if (form_.forcedProduction()) {
        return;
    }
    form_.sensitivity = sensitivity;
    refresh();
}

// Goes through the field rather than form_: setText fires textChanged, which stores the folder and
// refreshes the sheet. When the picker returns nothing, the typed folder stays.
void AddEnvironmentSheet::chooseRoot() {
    if (auto chosen = projects_views::chooseDirectory(panel_, this)) {
        root_->setText(qText(chosen->string()));
    }
}

void AddEnvironmentSheet::add() {
    // Asks the model again instead of relying on the button, whose state dates from the last
    // refresh. This method can also be reached without the button, through present() or a direct
    // call.
    if (!form_.canAdd(model_.environments(project_))) {
        return;
    }
    // The sensitivity is written in the update that creates the environment: a follow-up
    // that looked the new environment up by name could miss it or change another one.
    model_.createEnvironment(project_, platform::text::trimmed(form_.name), form_.kind,
                             form_.rootPath(), form_.sensitivityToApply());
    // dismiss_ is emptied before the call, so a cancel() arriving during or after it finds nothing
    // to run. The local copy keeps the callable alive even if closing destroys the sheet.
    auto dismiss = dismiss_;
    dismiss_ = {};
    if (dismiss) {
        dismiss();
    }
}

// Drops the form without touching the model. It empties dismiss_ before the call, as add() does,
// so repeated calls do nothing.
void AddEnvironmentSheet::cancel() {
    auto dismiss = dismiss_;
    dismiss_ = {};
    if (dismiss) {
        dismiss();
    }
}

// Safe to repeat after any change: it reads form_ and the model and writes to widgets, never to
// the form.
void AddEnvironmentSheet::refresh() {
    const bool local = form_.kind == EnvironmentKind::local;
    localPart_->setVisible(local);
    cloudNote_->setVisible(!local);
    kind_->refresh();
    sensitivity_->setEnabled(!form_.forcedProduction());
    sensitivity_->refresh();
    // One list serves both the duplicate message and the button, so the two cannot disagree within
    // a refresh.
    const auto environments = model_.environments(project_);
    const std::optional<std::string> duplicate = form_.duplicateMessage(project_, environments);
    // Stands for the notes now due: "0" for none, "1" for forced production alone, and either
    // digit followed by the message when there is a duplicate. Comparing it avoids rebuilding the
    // labels on each keystroke. notesKey_ starts empty and a key has at least its digit, so the
    // first refresh always gets through.
    const QString key = QString::number(form_.forcedProduction()) + qText(duplicate.value_or(""));
    if (key != notesKey_) {
        notesKey_ = key;
        projects_views::clear(notes_);
        // The old notes have just been cleared from the layout, so the pointers are reset;
        // forcedNote() and duplicateError() then return null for a note that is not shown.
        forced_ = nullptr;
        duplicate_ = nullptr;
        if (form_.forcedProduction()) {
            forced_ = new kit::InlineError(qText(AddEnvironmentForm::forcedProductionNote), this);
            forced_->setObjectName(QStringLiteral("forced-production"));
            notes_->addWidget(forced_);
        }
        if (duplicate) {
            duplicate_ = new kit::InlineError(qText(*duplicate), this);
            duplicate_->setObjectName(QStringLiteral("duplicate"));
            notes_->addWidget(duplicate_);
        }
    }
    // Outside the key check, since the form can become complete or incomplete while the notes stay
    // the same.
    kit::setButtonEnabled(add_, form_.canAdd(environments));
}

}  // namespace quorvane::pages
