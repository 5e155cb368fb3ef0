/*
 * Draws the API token cards from the tokens model and raises their sheets through the window's
 * sheet host. The model's changed signal drives both halves: refresh rebuilds the cards, and
 * syncSheets compares the model with the sheet handles the page holds, then presents or dismisses
 * what differs. The new-token and revoke actions open nothing themselves; they set showsDraft_ or
 * the model's pending revocation, which syncSheets reads. A handle of 0 means no sheet, and a
 * handle is zeroed before the host is told to dismiss it, so the page's own dismissals are not
 * taken for the user's.
 */
#include "QuorvaneWindow/pages/settings/APITokensSectionView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/settings/AccountAPITokensView.hpp"
#include "QuorvaneWindow/workspace/AccountAPITokens.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"

namespace quorvane::pages {

using namespace settings_pages;
using TokensContent = APITokensSectionContent;

namespace api_tokens_section_detail {

// The size is in pixels, not points, so it does not follow the screen's point scaling. Where the
// named family is not installed, Qt substitutes another font.
QFont mono(int size) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(size);
    return font;
}

// One scope row: the raw value beside its title and routes, read as one element.
QWidget* scopeRow(const TokensContent::Scope& scope) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("scope-") + qText(scope.rawValue));
    row->setAccessibleName(qText(scope.accessibleName));
    // The labels below are separate widgets; the mark and the accessible name set on the row are
    // what make them one item to a screen reader.
    kit::accessibility::mark(row, kit::accessibility::Mark::Element);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(16);
    auto* raw = kit::plainLabel(qText(scope.rawValue), mono(12), kit::V1::accentText, row);
    // A fixed width lines the titles up from row to row: with the spacing of 16 they start at x =
    // 156, whatever the length of the raw value.
    raw->setFixedWidth(140);
    raw->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    line->addWidget(raw, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    text->addWidget(
        kit::plainLabel(qText(scope.title), kit::systemFont(13), kit::V1::textSecondary, row));
    auto* routes = kit::plainLabel(qText(scope.routes), mono(11), kit::V1::textMuted, row);
    // The routes can be longer than the row is wide. The text column has the row's only stretch,
    // so they wrap within the width left beside the raw value.
    routes->setWordWrap(true);
    text->addWidget(routes);
    line->addLayout(text, 1);
    return row;
}

}  // namespace api_tokens_section_detail

using namespace api_tokens_section_detail;

APITokensSectionView::APITokensSectionView(SettingsPageContext context, bool isLinked,
                                           std::function<void()> onOpenSecurity, bool showsDraft,
                                           QWidget* parent)
    : SettingsSectionPage(std::move(context), parent),
      isLinked_(isLinked),
      onOpenSecurity_(std::move(onOpenSecurity)),
      showsDraft_(showsDraft) {
    // The `context` parameter was moved into the base class and hides the accessor of the same
    // name, so the constructor body has to read through this->context().
    APITokensModel* model = this->context().tokens;
    AccountSettingsModel* account = this->context().account;
    if (model != nullptr) {
        connect(model, &APITokensModel::changed, this,
                [this](APITokensModel::Aspects aspects) { modelChanged(unsigned(aspects)); });
    }
    if (account != nullptr) {
        // Once the device list is read, the tokens model learns when this computer was linked.
        connect(account, &AccountSettingsModel::changed, this,
                [this](AccountSettingsModel::Aspects aspects) {
                    // Both pointers are looked up again when the signal arrives, not captured, and
                    // other account changes are ignored.
                    if ((aspects & AccountSettingsModel::DevicesAspect) && this->context().tokens &&
                        this->context().account) {
                        this->context().tokens->noteThisMacLinkedAt(
                            this->context().account->thisMacLinkedAt());
                    }
                });
    }
    // Draws what the model already holds before the load below answers. The sync also brings back
    // an issued token or a pending revocation kept from an earlier visit, and raises the draft
    // when showsDraft was passed.
    refresh();
    syncSheets();
    // The appearance: the listing, then the devices read, this computer's link time and the
    // development capture hooks, each after the one before.
    if (model != nullptr) {
        // The load can answer after the user has left the section and the page is destroyed. The
        // QPointer then reads null and the remaining steps are skipped; the nested callback checks
        // it again for the same reason.
        QPointer<APITokensSectionView> self = this;
        model->load([self] {
            if (!self || !self->context().tokens) {
                return;
            }
            if (AccountSettingsModel* account = self->context().account) {
                account->loadDevices();
                // Hands over the link time known at this moment. A device list that arrives later
                // reaches the tokens model through the account connection made above.
                self->context().tokens->noteThisMacLinkedAt(account->thisMacLinkedAt());
            }
            self->context().tokens->captureIssuedSheetIfRequested([self] {
                if (self && self->context().tokens) {
                    self->context().tokens->captureRevokeConfirmationIfRequested();
                }
            });
        });
    }
}

APITokensSectionView::~APITokensSectionView() {
    // The sheets are the page's: leaving the section takes them down. The model keeps the
    // issued token and the pending revocation, and shows them again on return.
    SheetHost* sheets = context().sheets;
    if (sheets != nullptr) {
        // The braced list is evaluated in full before the first pass, so the three handles are
        // already 0 when the first sheet is dismissed. Otherwise the dismissed handler from
        // syncSheets would match the issued sheet's handle and call dismissIssued, and the model
        // would lose the token it is meant to keep.
        for (quint64 token : {std::exchange(draftToken_, 0), std::exchange(issuedToken_, 0),
                              std::exchange(revokeToken_, 0)}) {
            if (token != 0) {
                sheets->dismiss(token);
            }
        }
    }
}

// Rebuilds the cards only for the aspects they draw, but checks the sheets on each change, since
// the issued token and the pending revocation matter to them alone. The check is cheap: syncSheets
// does nothing when the handles already match the model.
void APITokensSectionView::modelChanged(unsigned aspects) {
    if (aspects & (APITokensModel::ListingAspect | APITokensModel::MessageAspect |
                   APITokensModel::CreatingAspect | APITokensModel::LinkedAtAspect)) {
        refresh();
    }
    syncSheets();
}

// Asking again while the draft is up changes nothing, because syncSheets presents one only when
// draftToken_ is 0. While an issued token is on show the request stays in showsDraft_ and waits.
void APITokensSectionView::startDraft() {
    showsDraft_ = true;
    syncSheets();
}

// Builds the cards anew from the model on each call and keeps no pointer to the old ones, so
// anything that must survive a change has to live in the model or in this class's fields.
void APITokensSectionView::refresh() {
    APITokensModel* model = context().tokens;
    if (model == nullptr) {
        return;
    }
    const TokensContent::Listing& listing = model->listing();
    // The origin ends up in the usage example, so the sample shown names the service this account
    // talks to; the client's default is used when the context gives none.
    const std::string origin = context().accountOrigin.value_or(DeviceAccountClient::serviceOrigin());
    QPointer<APITokensSectionView> self = this;
    // Turns an action id into a callback for a card button. The id is copied into it and the page
    // is checked at click time. An id not listed here yields a callback that does nothing.
    const auto perform = [self](const std::string& id) -> std::function<void()> {
        return [self, id] {
            if (!self) {
                return;
            }
            if (id == "new-token") {
                self->startDraft();
            } else if (id == "open-web") {
                openSettingsWebPage(self->context(), SettingsSection::tokens);
            } else if (id == "open-security") {
                if (self->onOpenSecurity_) {
                    self->onOpenSecurity_();
                }
            } else if (id == "try-again") {
                if (self->context().tokens) {
                    self->context().tokens->load();
                }
            }
        };
    };

    QWidget* listContent = nullptr;
    // TokensContent::empty decides whether a placeholder replaces the list. The other branch
    // dereferences listing.value(), so empty has to return a spec for each listing that has no
    // value. The action is optional too, and a spec without one gets an empty callback.
    if (const auto emptySpec = TokensContent::empty(listing, model->listingFailure())) {
        listContent = settingsEmpty(*emptySpec, emptySpec->action ? perform(emptySpec->action->id)
                                                          : std::function<void()>());
    } else {
        QWidget* list = settingsColumn(0);
        const AccountTokenListing& tokens = *listing.value();
        if (const auto predates = TokensContent::predatesNote(tokens)) {
            auto* warning = settingsNote(*predates);
            warning->setContentsMargins(16, 12, 16, 12);
            settingsAdd(list, warning);
            settingsAdd(list, new kit::V1RowDivider);
        }
        // The factory is called with a row's fact id and an action id; everything but "revoke"
        // goes to perform. A revoke callback holds its own copy of the listing, so it looks up the
        // token among those that were drawn even if the model has read a newer list since.
        settingsAdd(list, settingsFacts(TokensContent::tokens(tokens),
                        [self, tokens, perform](const std::string& factID,
                                                const std::string& actionID) -> std::function<void()> {
                            if (actionID != "revoke") {
                                return perform(actionID);
                            }
                            return [self, tokens, factID] {
                                if (!self || !self->context().tokens) {
                                    return;
                                }
                                for (const AccountAPIToken& token : tokens.tokens) {
                                    // Only marks the token as pending; the revocation itself waits
                                    // for the confirmation that syncSheets raises. A fact id that
                                    // matches no token marks nothing.
                                    if (token.id == factID) {
                                        self->context().tokens->setPendingRevoke(token);
                                    }
                                }
                            };
                        }));
        listContent = list;
    }
    auto* listCard = settingsCard(std::string(TokensContent::listTitle), std::string(TokensContent::listHelp),
                          settingsAction(TokensContent::newToken(model->createUnavailableReason()),
                                 perform("new-token")),
                          TokensContent::padded(listing), listContent);
    listCard->setObjectName(QStringLiteral("tokens-list"));

    QWidget* scopes = settingsColumn(0);
    bool first = true;
    for (const TokensContent::Scope& scope : TokensContent::scopes()) {
        // Dividers go between rows, not around them: three scopes give two dividers.
        if (!first) {
            settingsAdd(scopes, new kit::V1RowDivider);
        }
        first = false;
        settingsAdd(scopes, scopeRow(scope));
    }
    auto* scopeCard = settingsCard(std::string(TokensContent::scopeTitle), std::string(TokensContent::scopeHelp),
                           std::nullopt, true, scopes);
    scopeCard->setObjectName(QStringLiteral("tokens-scopes"));

    QWidget* usage = settingsColumn(12);
    auto* code = new kit::SettingsCodeBlock(qText(TokensContent::usage(origin)));
    code->setObjectName(QStringLiteral("tokens-usage-code"));
    settingsAdd(usage, code);
    settingsAdd(usage, settingsNote({std::string(TokensContent::usageNote), SettingsNoteTone::neutral}));
    auto* usageCard = settingsCard(std::string(TokensContent::usageTitle), std::string(TokensContent::usageHelp),
                           std::nullopt, true, usage);
    usageCard->setObjectName(QStringLiteral("tokens-usage"));

    std::vector<QWidget*> cards{listCard, scopeCard, usageCard};
    // The message goes in last, below the three cards, and is left out altogether when the model
    // has none.
    if (model->message()) {
        auto* message = settingsNote({*model->message(), model->messageIsError() ? SettingsNoteTone::warning
                                                                          : SettingsNoteTone::neutral});
        message->setObjectName(QStringLiteral("tokens-message"));
        cards.push_back(message);
    }
    setCards(std::move(cards));
}

// Brings the sheets in line with the model, in a fixed order of precedence: issued token, then
// draft, then revoke confirmation. An early return keeps the lower ones waiting, so one call
// presents at most one sheet. It can be entered again from a model change caused by its own
// callbacks, which is why those clear the handles first.
void APITokensSectionView::syncSheets() {
    APITokensModel* model = context().tokens;
    SheetHost* sheets = context().sheets;
    if (model == nullptr || sheets == nullptr) {
        return;
    }
    QPointer<APITokensSectionView> self = this;
    QPointer<APITokensModel> tokens = model;

    // The issued token comes first: it is shown once, and the draft that made it is done.
    const auto& issued = model->issued();
    // Comparing ids catches a second token issued while the first is still on show: with the sheet
    // up for "a" and the model now holding "b", the old sheet is taken down and a new one built.
    if (issued && (issuedToken_ == 0 || issuedID_ != issued->token.id)) {
        if (issuedToken_ != 0) {
            sheets->dismiss(std::exchange(issuedToken_, 0));
        }
        if (draftToken_ != 0) {
            sheets->dismiss(std::exchange(draftToken_, 0));
        }
        const auto dismiss = [self, tokens] {
            if (!self) {
                return;
            }
            // The handle is taken and zeroed before the model is told. If dismissIssued leads back
            // into syncSheets, that call sees no sheet to close, and the host is asked to dismiss
            // just once, through the local copy.
            const quint64 token = std::exchange(self->issuedToken_, 0);
            self->issuedID_.clear();
            if (tokens) {
                tokens->dismissIssued();
            }
            if (token != 0 && self->context().sheets) {
                self->context().sheets->dismiss(token);
            }
        };
        auto* sheet = new IssuedTokenSheet(*issued, dismiss);
        sheet->setObjectName(QStringLiteral("issued-token-sheet"));
        issued_ = sheet;
        issuedID_ = issued->token.id;
        issuedToken_ = sheets->present(sheet, QSize(IssuedTokenSheetContent::width, 0),
                                       SheetHost::Keys{dismiss, {}});
        // Each presentation adds a connection that lasts as long as the page, so the handler
        // remembers its own sheet. With sheets 5 and then 8, closing 8 reaches both handlers; the
        // one for 5 ignores it.
        const quint64 shown = issuedToken_;
        connect(sheets, &SheetHost::dismissed, this, [self, tokens, shown](quint64 closed) {
            // Closed by the host (Escape, another sheet): the value is discarded the same way.
            if (self && closed == shown && self->issuedToken_ == shown) {
                self->issuedToken_ = 0;
                self->issuedID_.clear();
                if (tokens) {
                    tokens->dismissIssued();
                }
            }
        });
        return;
    }
    // The model has dropped the token by another way than this sheet, so the sheet has nothing
    // left to show.
    if (!issued && issuedToken_ != 0) {
        sheets->dismiss(std::exchange(issuedToken_, 0));
        issuedID_.clear();
    }
    if (issuedToken_ != 0) {
        return;
    }

    // The draft, while asked for or while a creation it started runs.
    const bool wantsDraft = showsDraft_ || model->isCreating();
    if (wantsDraft && draftToken_ == 0) {
        const auto dismiss = [self] {
            if (!self) {
                return;
            }
            // Withdraws the request before the sheet closes; a sync that still found showsDraft_
            // set would raise the draft again.
            self->showsDraft_ = false;
            const quint64 token = std::exchange(self->draftToken_, 0);
            if (token != 0 && self->context().sheets) {
                self->context().sheets->dismiss(token);
            }
        };
        auto* sheet = new NewTokenSheet(model, dismiss);
        sheet->setObjectName(QStringLiteral("new-token-sheet"));
        draft_ = sheet;
        draftToken_ = sheets->present(
            sheet, QSize(NewTokenSheetContent::width, NewTokenSheetContent::height),
            SheetHost::Keys{dismiss, {}});
        const quint64 shown = draftToken_;
        connect(sheets, &SheetHost::dismissed, this, [self, shown](quint64 closed) {
            if (self && closed == shown && self->draftToken_ == shown) {
                self->draftToken_ = 0;
                self->showsDraft_ = false;
            }
        });
        return;
    }
    // Reached when the reason for the sheet has ended. A page opened during a running creation
    // raises the draft for isCreating alone, and closes it here once that creation is over.
    if (!wantsDraft && draftToken_ != 0) {
        sheets->dismiss(std::exchange(draftToken_, 0));
    }
    if (draftToken_ != 0) {
        return;
    }

    // The revoke confirmation, for the token chosen when it was asked for; the confirmed
    // revocation takes that token, so closing the dialog (which clears the choice) cannot
    // undo it.
    const auto& pending = model->pendingRevoke();
    if (pending && revokeToken_ == 0) {
        const AccountAPIToken chosen = *pending;
        SettingsConfirmation confirmation = settingsConfirmation(
            QStringLiteral("revoke-token-confirmation"), TokensContent::revokeDialog(chosen));
        // Clears the page's handle first, then the model's choice. In the opposite order a sync
        // set off by setPendingRevoke would find no pending token but a live handle, and dismiss
        // the dialog from within its own callback.
        const auto clear = [self, tokens] {
            if (self) {
                self->revokeToken_ = 0;
                self->revokeID_.reset();
            }
            if (tokens) {
                tokens->setPendingRevoke(std::nullopt);
            }
        };
        confirmation.onCancel = clear;
        // The model is guarded separately from the page, and the token is held by value, so a
        // confirmation still reaches the model if the page has gone.
        confirmation.onConfirm = [clear, tokens, chosen] {
            clear();
            if (tokens) {
                tokens->confirmRevoke(chosen);
            }
        };
        revokeID_ = chosen.id;
        revokeToken_ = presentSettingsConfirmation(sheets, std::move(confirmation));
    } else if (!pending && revokeToken_ != 0) {
        // The pending choice was withdrawn elsewhere, so the dialog asking about it comes down.
        sheets->dismiss(std::exchange(revokeToken_, 0));
        revokeID_.reset();
    }
}

}  // namespace quorvane::pages
