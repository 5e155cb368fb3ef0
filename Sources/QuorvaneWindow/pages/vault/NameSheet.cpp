/*
 * Lays out the naming sheet and turns a confirmed name into one model call chosen by the request's
 * kind. Each edit of the field runs refresh(), which sets the Save button from canSave(), while
 * clicking Save and pressing Return both end in save(). save() and cancel() finish through the
 * dismiss_ callback, which present() fills with a closure that takes the sheet off its host and
 * then tells the page. The sheet never closes itself directly, so without that callback it stays
 * where it is.
 */
#include "QuorvaneWindow/pages/vault/NameSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/pages/vault/VaultSheetChrome.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

namespace name_words = NameSheetContent;

NameSheet::NameSheet(NameRequest request, WorkspaceModel& model, std::function<void()> dismiss,
                     QWidget* parent)
    : QWidget(parent), request_(std::move(request)), model_(model), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("name-sheet"));
    QVBoxLayout* column = vault_sheets::sheetColumn(this, sheetWidth);

    column->addLayout(vault_sheets::headerRow(this, vault_sheets::qt(request_.title),
                                              vault_sheets::qt(name_words::cancel),
                                              QStringLiteral("cancel"), [this] { cancel(); }));
    QLabel* explanation = vault_sheets::wrappedText(
        vault_sheets::qt(request_.explanation), kit::V::body.font(), kit::V::secondaryText, this);
    explanation->setObjectName(QStringLiteral("explanation"));
    column->addWidget(explanation);

    field_ = new QLineEdit(vault_sheets::qt(request_.initial), this);
    field_->setObjectName(QStringLiteral("name"));
    field_->setPlaceholderText(vault_sheets::qt(name_words::placeholder));
    field_->setAccessibleName(vault_sheets::qt(name_words::fieldAccessibleName(request_)));
    kit::applyV1TextFieldStyle(field_);
    // The initial text went in through the constructor, before this connection, so refresh() has
    // not run yet. Nothing may change the text between here and the creation of save_, because
    // refresh() uses that pointer unchecked.
    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    column->addLayout(
        vault_sheets::labelledRow(vault_sheets::qt(name_words::fieldLabel), field_, this));

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    QLabel* rule = kit::plainLabel(vault_sheets::qt(name_words::rule()), kit::V::meta.font(),
                                   kit::V::secondaryText, this);
    rule->setObjectName(QStringLiteral("rule"));
    footer->addWidget(rule);
    footer->addStretch(1);
    save_ = new kit::PrimaryButton(vault_sheets::qt(name_words::save), false, this);
    save_->setObjectName(QStringLiteral("save"));
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
    footer->addWidget(save_);
    column->addLayout(footer);

    refresh();
}

SheetHost::Token NameSheet::present(SheetHost& host, NameRequest request, WorkspaceModel& model,
                                    std::function<void()> dismissed) {
    // The dismiss closure has to exist before the host can hand out a token, so both share this
    // cell. It holds 0 until present() returns and the real token is stored; the closure reads it
    // only when the sheet closes.
    auto token = std::make_shared<SheetHost::Token>(0);
    QPointer<SheetHost> guard(&host);
    auto* sheet = new NameSheet(std::move(request), model, [guard, token, dismissed] {
        if (guard) {
            guard->dismiss(*token);
        }
        if (dismissed) {
            dismissed();
        }
    });
    QPointer<NameSheet> shown(sheet);
    SheetHost::Keys keys;
    // The host keeps these handlers apart from the sheet, so they hold a guarded pointer and do
    // nothing once the sheet has been deleted.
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
    *token = host.present(sheet, QSize(sheetWidth, vault_sheets::sheetHeight(sheet)), keys);
    // The host gives the focus to the first control; typing goes into the name instead.
    sheet->focusField();
    return *token;
}

bool NameSheet::canSave() const {
    return name_words::canSave(vault_sheets::utf8(field_->text()));
}

void NameSheet::save() {
    // Return calls this directly and bypasses the button's enabled state, so the rule is checked
    // again here.
    if (!canSave()) {
        return;
    }
    const std::string name = name_words::savedName(vault_sheets::utf8(field_->text()));
    // The branch is picked at compile time for each kind of request. The last one takes whatever
    // the others did not match, so a kind added to the variant needs its own branch above it or it
    // would create a vault.
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, NameRequest::RenameVault>) {
                model_.renameVault(kind.vaultID, name);
            } else if constexpr (std::is_same_v<Kind, NameRequest::NewFolder>) {
                model_.createFolder(kind.vaultID, kind.parentID, name);
            } else if constexpr (std::is_same_v<Kind, NameRequest::RenameFolder>) {
                model_.renameFolder(kind.folderID, name);
            } else {
                model_.createVault(name);
            }
        },
        request_.kind);
    // The sheet closes at once; the model reports the outcome on the page. The presenter
    // may delete this sheet inside the call.
    auto dismiss = dismiss_;
    if (dismiss) {
        dismiss();
    }
}

void NameSheet::cancel() {
    // Calls a copy, as save() does, so the closure and what it captured stay alive even if the
    // call deletes this sheet and dismiss_ with it.
    auto dismiss = dismiss_;
    if (dismiss) {
        dismiss();
    }
}

void NameSheet::focusField() {
    // Set before the focus moves, so showing the sheet again later does not pull the focus back to
    // the field.
    focusedOnce_ = true;
    field_->setFocus(Qt::OtherFocusReason);
}

void NameSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!focusedOnce_) {
        focusField();
    }
}

void NameSheet::refresh() {
    vault_sheets::setButtonEnabled(save_, canSave());
}

}  // namespace quorvane::pages
