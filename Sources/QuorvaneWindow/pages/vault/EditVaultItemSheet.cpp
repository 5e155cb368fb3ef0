/*
 * Edits one vault item's label and provider on a sheet, then hands both to the model. The
 * constructor builds the form from a copy of the item, and `refresh` then keeps the note, the
 * picker's lock and the Save button in step with the fields and the model's state. `present` wraps
 * the form for a host and ties Escape to `cancel` and Return to `save`. Both end in the dismiss
 * callback, which may delete the sheet, so nothing touches a member after it runs.
 */
#include "QuorvaneWindow/pages/vault/EditVaultItemSheet.hpp"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/pages/vault/VaultSheetChrome.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/vault/EditVaultItemContent.hpp"

namespace quorvane::pages {

namespace edit_item_words = EditVaultItemContent;

EditVaultItemSheet::EditVaultItemSheet(WorkspaceModel& model, VaultItem item,
                                       std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), model_(model), item_(std::move(item)), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("edit-item-sheet"));
    QVBoxLayout* column = vault_sheets::sheetColumn(this, sheetWidth);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel* title = kit::plainLabel(vault_sheets::qt(edit_item_words::title),
                                    kit::V::screenTitle.font(), kit::V::text, this);
    title->setObjectName(QStringLiteral("title"));
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    header->addWidget(title);
    auto* help = new kit::ContextHelp(vault_sheets::qt(edit_item_words::title),
                                      vault_sheets::qt(edit_item_words::helpMessage()), this);
    help->setObjectName(QStringLiteral("help"));
    header->addWidget(help);
    header->addStretch(1);
    auto* cancelButton =
        new kit::SecondaryButton(vault_sheets::qt(edit_item_words::cancel), false, this);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    header->addWidget(cancelButton);
    column->addLayout(header);

    // Both rows get one caption width, measured over the two titles together, so their fields
    // start at the same place.
    const int captions =
        vault_sheets::labelWidth({vault_sheets::qt(edit_item_words::labelTitle),
                                  vault_sheets::qt(edit_item_words::providerTitle)});
    auto* fields = new QVBoxLayout;
    fields->setSpacing(12);
    labelField_ = new QLineEdit(vault_sheets::qt(item_.label), this);
    labelField_->setObjectName(QStringLiteral("label"));
    labelField_->setPlaceholderText(vault_sheets::qt(edit_item_words::labelTitle));
    labelField_->setAccessibleName(vault_sheets::qt(edit_item_words::labelAccessibleName));
    kit::applyV1TextFieldStyle(labelField_);
    connect(labelField_, &QLineEdit::textChanged, this, [this] { refresh(); });
    fields->addLayout(vault_sheets::labelledRow(vault_sheets::qt(edit_item_words::labelTitle),
                                                labelField_, this, captions));

    providerPicker_ = new QComboBox(this);
    providerPicker_->setObjectName(QStringLiteral("provider"));
    providerPicker_->setAccessibleName(vault_sheets::qt(edit_item_words::providerAccessibleName));
    vault_sheets::darkPicker(providerPicker_);
    // Stacked under the label field, the picker takes the field's height so the two rows
    // read as one form.
    providerPicker_->setMinimumHeight(
        std::max(providerPicker_->minimumHeight(), labelField_->minimumHeight()));
    // The generic entry carries -1 where the others carry their provider's value. `provider` reads
    // a negative number back as no provider, so a real provider must keep a value of zero or more.
    providerPicker_->addItem(vault_sheets::qt(edit_item_words::genericProvider), -1);
    for (const Provider& provider : Provider::allCases()) {
        providerPicker_->addItem(vault_sheets::qt(provider.title()),
                                 static_cast<int>(provider.value()));
    }
    // Choosing the entry before the signal is connected keeps `refresh` from running here, while
    // `save_` is still null and the note's layout does not exist.
    setProvider(item_.provider);
    connect(providerPicker_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    fields->addLayout(vault_sheets::labelledRow(vault_sheets::qt(edit_item_words::providerTitle),
                                                providerPicker_, this, captions));
    column->addLayout(fields);

    // An empty layout holds the note's place between fields and footer, so `refresh` can add or
    // remove the note later without rebuilding the form.
    noteArea_ = new QVBoxLayout;
    noteArea_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(noteArea_);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    save_ = new kit::PrimaryButton(vault_sheets::qt(edit_item_words::save), false, this);
    save_->setObjectName(QStringLiteral("save"));
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
    footer->addWidget(save_);
    column->addLayout(footer);

    // The connections that fix the provider follow the model while the sheet is open.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects.testFlag(WorkspaceModel::StateAspect)) {
            refresh();
        }
    });
    refresh();
}

SheetHost::Token EditVaultItemSheet::present(SheetHost& host, WorkspaceModel& model,
                                             VaultItem item, std::function<void()> dismissed) {
    // The dismiss callback is built before the host has answered with a token, so it reads the
    // token through a shared cell that is filled in below. The host is held weakly, as it may be
    // gone by the time the sheet closes.
    auto token = std::make_shared<SheetHost::Token>(0);
    QPointer<SheetHost> guard(&host);
    auto* sheet = new EditVaultItemSheet(model, std::move(item), [guard, token, dismissed] {
        if (guard) {
            guard->dismiss(*token);
        }
        if (dismissed) {
            dismissed();
        }
    });
    QPointer<EditVaultItemSheet> shown(sheet);
    SheetHost::Keys keys;
    // The key handlers belong to the host's side and may outlive the sheet, so they hold it weakly
    // and do nothing once it is deleted.
    keys.onEscape = [shown] {
        if (shown) {
            shown->cancel();
        }
    };
    keys.onReturn = [shown] {
        if (shown) {
            shown->save();
        }
    };
    sheet->adjustSize();
    // Room for the connections note, which may appear while the sheet is open.
    *token = host.present(sheet, QSize(sheetWidth, vault_sheets::sheetHeight(sheet)), keys);
    return *token;
}

std::optional<Provider> EditVaultItemSheet::provider() const {
    const int value = providerPicker_->currentData().toInt();
    if (value < 0) {
        return std::nullopt;
    }
    return Provider(static_cast<Provider::Value>(value));
}

void EditVaultItemSheet::setProvider(const std::optional<Provider>& provider) {
    const int value = provider ? static_cast<int>(provider->value()) : -1;
    // `findData` answers -1 for a value the picker does not list; the choice then falls back to
    // index 0, the generic entry.
    const int index = providerPicker_->findData(value);
    providerPicker_->setCurrentIndex(index < 0 ? 0 : index);
}

bool EditVaultItemSheet::canSave() const {
    return edit_item_words::canSave(item_, vault_sheets::utf8(labelField_->text()), provider());
}

void EditVaultItemSheet::save() {
    // Return arrives here without passing through the button, so the disabled state has to be
    // checked again.
    if (!canSave()) {
        return;
    }
    // Connections are looked up in the model's state at this moment, not taken from the picker's
    // lock, and `savedProvider` decides with that answer which provider is kept.
    const bool hasConnections = !edit_item_words::connections(model_.state(), item_.id).empty();
    model_.updateVaultItem(item_, vault_sheets::utf8(labelField_->text()),
                           edit_item_words::savedProvider(item_, provider(), hasConnections));
    // The presenter may delete this sheet inside the call.
    auto dismiss = dismiss_;
    if (dismiss) {
        dismiss();
    }
}

void EditVaultItemSheet::cancel() {
    // Calling a local copy keeps the function alive even if the call deletes the sheet and
    // `dismiss_` with it.
    auto dismiss = dismiss_;
    if (dismiss) {
        dismiss();
    }
}

void EditVaultItemSheet::refresh() {
    const std::optional<std::string> note =
        edit_item_words::connectionsNote(edit_item_words::connections(model_.state(), item_.id));
    providerPicker_->setEnabled(!note.has_value());
    const QString text = note ? vault_sheets::qt(*note) : QString();
    // Each keystroke in the label runs `refresh`, so the note is rebuilt only when its words
    // change. An empty text stands for no note, which is why a first call without connections
    // builds nothing.
    if (text != noteText_) {
        noteText_ = text;
        if (note_ != nullptr) {
            // Leaving the layout neither hides nor deletes a widget. The old note is hidden at
            // once and deleted from the event loop, so it cannot draw over its successor
            // meanwhile.
            noteArea_->removeWidget(note_);
            note_->hide();
            note_->deleteLater();
            note_ = nullptr;
        }
        if (note) {
            note_ = new kit::InlineError(text, this);
            note_->setObjectName(QStringLiteral("connections-note"));
            noteArea_->addWidget(note_);
        }
    }
    vault_sheets::setButtonEnabled(save_, canSave());
}

}  // namespace quorvane::pages
