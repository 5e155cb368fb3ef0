/*
 * Asks for confirmation before deleting a vault and, if it has items, for the vault that receives
 * them. present() takes the vault and the possible destinations from one projection and hands
 * copies to the sheet. Picking a destination updates destination_ and then refresh(), which
 * enables the delete button according to canDelete(). confirm() tests the same condition again,
 * calls the model and closes through the callback that cancel() also runs.
 */
#include "QuorvaneWindow/pages/vault/DeleteVaultSheet.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/pages/vault/VaultSheetChrome.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

namespace vault_deletion_words = DeletionSheetsContent;

DeleteVaultSheet::DeleteVaultSheet(WorkspaceModel& model, VaultSection section,
                                   std::vector<VaultSection> others, std::function<void()> dismiss,
                                   QWidget* parent)
    : QWidget(parent),
      model_(model),
      section_(std::move(section)),
      others_(std::move(others)),
      dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("delete-vault-sheet"));
    QVBoxLayout* column = vault_sheets::sheetColumn(this, sheetWidth);
    column->addLayout(vault_sheets::headerRow(
        this, qText(vault_deletion_words::vaultTitle(utf8(kit::shownName(section_.name)))),
        qText(vault_deletion_words::cancel), QStringLiteral("cancel"), [this] { cancel(); }));
    QLabel* effect =
        vault_sheets::wrappedText(qText(vault_deletion_words::effectSentence(section_)),
                                  kit::V::body.font(), kit::V::secondaryText, this);
    effect->setObjectName(QStringLiteral("effect"));
    column->addWidget(effect);

    // The order of the tests matters: a vault with five items and no other vault gets the notice,
    // not a picker without choices. With other vaults but no items neither branch runs, so picker_
    // is assigned only in the second.
    if (others_.empty()) {
        auto* error = new kit::InlineError(qText(vault_deletion_words::onlyVault), this);
        error->setObjectName(QStringLiteral("only-vault"));
        column->addWidget(error);
    } else if (section_.itemCount >= 1) {
        picker_ = new QComboBox(this);
        picker_->setObjectName(QStringLiteral("destination"));
        picker_->setAccessibleName(
            qText(vault_deletion_words::destinationAccessibleName(section_.itemCount)));
        kit::darkPicker(picker_, vault_sheets::pickerHeight);
        picker_->addItem(qText(vault_deletion_words::chooseVault));
        // The prompt takes row 0, so others_[i] sits at row i + 1. The handler below and
        // setDestination() both rely on this offset and on others_ keeping its order.
        for (const VaultSection& other : others_) {
            picker_->addItem(kit::shownName(other.name));
        }
        // Connected only after the rows are in: adding the first item to an empty combo box moves
        // its index from -1 to 0, and the handler would then call refresh() before delete_ is
        // created.
        connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
            // With two other vaults, row 2 selects others_[1]. Row 0, the prompt, and -1, no
            // selection, clear the destination. Testing index >= 1 first keeps a negative index
            // out of the unsigned cast.
            if (index >= 1 && static_cast<std::size_t>(index) <= others_.size()) {
                destination_ = others_[static_cast<std::size_t>(index) - 1].id;
            } else {
                destination_.reset();
            }
            refresh();
        });
        column->addLayout(vault_sheets::labelledRow(qText(vault_deletion_words::destinationLabel),
                                                    picker_, this));
        QLabel* note = vault_sheets::wrappedText(qText(vault_deletion_words::destinationNote()),
                                                 kit::V::meta.font(), kit::V::secondaryText, this);
        note->setObjectName(QStringLiteral("destination-note"));
        column->addWidget(note);
    }

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    delete_ = new kit::PrimaryButton(qText(vault_deletion_words::deleteVault), false, this);
    delete_->setObjectName(QStringLiteral("delete"));
    connect(delete_, &QAbstractButton::clicked, this, [this] { confirm(); });
    footer->addWidget(delete_);
    column->addLayout(footer);
    // No index change has reached the handler yet, so the button gets its first state here, once
    // delete_ exists.
    refresh();
}

// Returns 0 and creates no sheet when the projection has no vault with this identifier. The
// destinations offered are fixed at this moment; vaults added while the sheet is open don't
// appear.
SheetHost::Token DeleteVaultSheet::present(SheetHost& host, WorkspaceModel& model,
                                           const platform::UUID& vaultID,
                                           std::function<void()> dismissed) {
    const std::shared_ptr<const VaultLandingProjection> projection = model.vaultLanding();
    std::optional<VaultSection> section = projection->section(vaultID);
    if (!section) {
        return 0;
    }
    auto token = SheetHost::pendingToken();
    auto* sheet = new DeleteVaultSheet(model, std::move(*section),
                                       vault_deletion_words::destinations(*projection, vaultID),
                                       host.dismissal(token, std::move(dismissed)));
    return host.presentSheet(sheet, vault_sheets::fittedSize(sheet, sheetWidth),
                             &DeleteVaultSheet::cancel, nullptr, token);
}

// Moves the picker instead of writing destination_, so the index handler updates both the choice
// and the button. For the second of three vaults, i is 1 and the index 2, which the handler maps
// back to others_[1]. No value or an unknown identifier gives 0, the prompt. Without a picker the
// call has no effect.
void DeleteVaultSheet::setDestination(const std::optional<platform::UUID>& destination) {
    int index = 0;
    for (std::size_t i = 0; destination && i < others_.size(); ++i) {
        if (others_[i].id == *destination) {
            index = static_cast<int>(i) + 1;
        }
    }
    if (picker_ != nullptr) {
        picker_->setCurrentIndex(index);
    }
}

bool DeleteVaultSheet::canDelete() const {
    return vault_deletion_words::canDelete(!others_.empty(), section_.itemCount, destination_);
}

void DeleteVaultSheet::confirm() {
    // Doesn't rely on the button being disabled: a direct call in a state that canDelete() refuses
    // changes nothing and leaves the sheet open.
    if (!canDelete()) {
        return;
    }
    // Reads section_ and destination_ while the sheet surely exists. When no picker was built,
    // nothing has been chosen and the destination passed is empty.
    model_.deleteVault(section_.id, destination_);
    // The presenter may delete this sheet inside the call.
    auto dismiss = dismiss_;
    if (dismiss) {
        dismiss();
    }
}

void DeleteVaultSheet::cancel() {
    auto dismiss = dismiss_;
    if (dismiss) {
        dismiss();
    }
}

// Needs delete_ to be set, so it may run only after the constructor has created the button.
void DeleteVaultSheet::refresh() {
    kit::setButtonEnabled(delete_, canDelete());
}

}  // namespace quorvane::pages
