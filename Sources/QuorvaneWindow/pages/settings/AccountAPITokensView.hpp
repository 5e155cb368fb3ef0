#pragma once

#include <QCheckBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/KeyboardFocusButton.hpp"
#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/workspace/AccountAPITokens.hpp"
#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvanePresentation/account/AccountAPITokens.hpp"
#include "QuorvanePresentation/content/settings/APITokenSheetsContent.hpp"

class QAbstractButton;
class QLabel;

// The account API tokens' two sheets and the card account sections show while this computer is
// not linked: the sheet that composes a new token over the tokens model's draft, the sheet
// that offers a just-issued token's value once, under a lease, without ever drawing it, and
// the signed-out card.
namespace quorvane {

namespace kit {
class PrimaryButton;
class SecondaryButton;
class V1Switcher;
}  // namespace kit

// One scope's checkbox: the raw value over its title, read with the routes it grants.
class ScopeCheckbox : public kit::KeyboardFocusButton<QCheckBox> {
  public:
    ScopeCheckbox(const NewTokenSheetContent::ScopeRow& row, QWidget* parent = nullptr);
    APITokenScope scope() const { return scope_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The whole row answers a press, its label as well as its box.
    bool hitButton(const QPoint& pos) const override;

  private:
    APITokenScope scope_;
};

// Composes a new token: a name, scopes and an expiry, all edited in the model's draft, so
// that what was typed survives closing the sheet. It keeps nothing of its own and never
// shows a token value. Validation runs when "Create token" is pressed; a refusal stays on
// the sheet as a warning note.
class NewTokenSheet : public V1ModalShell {
    Q_OBJECT

  public:
    NewTokenSheet(APITokensModel* model, std::function<void()> dismiss, QWidget* parent = nullptr);

    kit::SettingsFormField* nameField() const { return name_; }
    const std::vector<ScopeCheckbox*>& scopeBoxes() const { return scopes_; }
    kit::V1Switcher* expiryPicker() const { return expiry_; }
    kit::SettingsNote* errorNote() const { return error_; }
    QAbstractButton* cancelButton() const;
    QAbstractButton* createButton() const;

  private:
    NewTokenSheet(APITokensModel* model, std::function<void()> dismiss, QWidget* content,
                  QWidget* footer, QWidget* parent);
    void apply();
    void create();

    QPointer<APITokensModel> model_;
    std::function<void()> dismiss_;
    kit::SettingsFormField* name_ = nullptr;
    std::vector<ScopeCheckbox*> scopes_;
    kit::V1Switcher* expiry_ = nullptr;
    kit::SettingsNote* error_ = nullptr;
    kit::SecondaryButton* cancel_ = nullptr;
    kit::PrimaryButton* create_ = nullptr;
};

// Keys the issued-token sheet's presentation: it exists exactly while the model holds an
// issued token, and is identified by that token's id.
struct IssuedTokenBox {
    IssuedToken issued;
    const std::string& id() const { return issued.token.id; }
};

// Shown once, right after a token was issued: what may be shown of it (name, prefix,
// scopes, expiry) and one concealed copy of its value under a 45-second lease. The value
// is never drawn; the prefix is followed by a fixed mask. However the sheet closes or
// leaves the screen, the lease ends, which clears a value still unchanged on the clipboard.
class IssuedTokenSheet : public V1ModalShell {
    Q_OBJECT

  public:
    // `pasteboard` and `environment` are the lease's; null and default: the session's
    // clipboard and the window's runner and clock.
    IssuedTokenSheet(IssuedToken issued, std::function<void()> dismiss,
                     std::shared_ptr<ConcealedPasteboard> pasteboard = nullptr,
                     AccountTokensEnvironment environment = {}, QWidget* parent = nullptr);
    ~IssuedTokenSheet() override;

    // The copy button's title, from the lease.
    QString copyLabel() const;
    // The sheet has no fixed height: it is as tall as its content at its width, which is
    // the size its presenter shows it at.
    QSize sizeHint() const override;
    OneTimeValueLease& lease() const { return *lease_; }

    QAbstractButton* copyButton() const;
    QAbstractButton* clearButton() const;
    QAbstractButton* doneButton() const;
    kit::SettingsCodeBlock* codeBlock() const { return code_; }
    kit::SettingsNote* leaseNote() const { return leaseNote_; }
    kit::SettingsFactList* facts() const { return facts_; }

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    IssuedTokenSheet(IssuedToken issued, std::function<void()> dismiss,
                     std::shared_ptr<ConcealedPasteboard> pasteboard,
                     AccountTokensEnvironment environment, QWidget* content, QWidget* footer,
                     QWidget* parent);
    void finish();
    void apply();

    IssuedToken issued_;
    std::function<void()> dismiss_;
    std::unique_ptr<OneTimeValueLease> lease_;
    QWidget* content_;
    kit::SettingsCodeBlock* code_ = nullptr;
    kit::PrimaryButton* copy_ = nullptr;
    kit::SecondaryButton* clear_ = nullptr;
    kit::PrimaryButton* done_ = nullptr;
    kit::SettingsNote* leaseNote_ = nullptr;
    kit::SettingsFactList* facts_ = nullptr;
};

// The card an account section shows in place of its content while this computer is not linked
// to an account: what is missing and why, "Link this computer" when the section gives a link
// action, and the account's web page when there is one.
class SettingsSignedOutCard : public kit::SettingsCard {
  public:
    // The web page is the account page of the service the program's bundle names; a build
    // that names none has no page to offer.
    SettingsSignedOutCard(const QString& title, const QString& message,
                          std::function<void()> onLink = {}, QWidget* parent = nullptr);
    // The same with `accountPage` as the web page; none offers no button.
    SettingsSignedOutCard(const QString& title, const QString& message,
                          std::function<void()> onLink, std::optional<std::string> accountPage,
                          QWidget* parent = nullptr);
    QLabel* messageLabel() const { return message_; }
    // Null without a link action.
    QAbstractButton* linkButton() const;
    // Null without a web page.
    QAbstractButton* accountButton() const;

  private:
    QLabel* message_ = nullptr;
    kit::PrimaryButton* link_ = nullptr;
    kit::SecondaryButton* account_ = nullptr;
};

}  // namespace quorvane
