/*
 * Builds the sheet that drafts a new token, the sheet that hands over an issued one, and the card
 * shown in place of account content when signed out. The draft sheet keeps no form state: its
 * fields read and write the model's draft, and the model's changed signal runs apply, which
 * redraws them. The issued sheet works the same way around its lease, which alone knows whether
 * the value was copied and how long it remains. Closing, hiding or destroying that sheet ends the
 * lease. Both sheets leave their removal from the window to the dismiss callback they were given.
 */
#include "QuorvaneWindow/pages/settings/AccountAPITokensView.hpp"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/workspace/SettingsWebDashboard.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"

namespace quorvane {

namespace api_tokens_view_detail {

// Passes the length explicitly, because a string_view need not end in a null character. The bytes
// are read as UTF-8.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* wrapping(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = kit::plainLabel(text, font, colour, parent);
    // The policy first: setting one afterwards would drop the height-for-width that word
    // wrapping gives the label, and the label would then be laid out at a guessed height.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Giving the owner to the constructor installs the layout on it, so the owner must not have a
// layout yet. The margins are zero because the shell or card around it supplies the insets.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

constexpr int boxSide = 16;
// The labels start 24 from the left: the 16 of the painted box and a gap of 8. The box is painted,
// not laid out, so this margin is what keeps the text off it.
constexpr int labelOffset = boxSide + 8;

}  // namespace api_tokens_view_detail

namespace view_detail = api_tokens_view_detail;

// ScopeCheckbox

ScopeCheckbox::ScopeCheckbox(const NewTokenSheetContent::ScopeRow& row, QWidget* parent)
    : KeyboardFocusButton(parent), scope_(row.scope) {
    // A box below the sheet's fold scrolls into view when Tab reaches it.
    kit::scrollsIntoViewWhenFocused(this, view_detail::q("scope-" + row.rawValue));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    kit::focusRing(this, 6);
    auto* labels = new QVBoxLayout(this);
    labels->setContentsMargins(view_detail::labelOffset, 2, 4, 2);
    labels->setSpacing(1);
    QLabel* raw = kit::plainLabel(view_detail::q(row.rawValue), desktop::Fonts::monospace(12),
                                  kit::V1::text, this);
    QLabel* title =
        kit::plainLabel(view_detail::q(row.title), kit::systemFont(11), kit::V1::textMuted, this);
    // The labels are children lying on top of the button. Letting the mouse through makes a click
    // on the text a click on the button, and hiding them from accessibility stops a screen reader
    // from repeating the name set below.
    for (QLabel* label : {raw, title}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        kit::accessibility::mark(label, kit::accessibility::Mark::Hidden);
        labels->addWidget(label);
    }
    setAccessibleName(view_detail::q(row.accessibilityLabel));
}

// The button draws no text of its own, so its size comes from the layout holding the two labels
// and their margins. Without a layout it falls back to 24 by 32.
QSize ScopeCheckbox::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize(view_detail::labelOffset, 32);
}

void ScopeCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box spans 0.5 to 16.5 across and 3.5 to 19.5 down. The top offset sets it beside the
    // first label and is independent of the row's height.
    const QRectF box(0.5, 3.5, view_detail::boxSide, view_detail::boxSide);
    if (isChecked()) {
        kit::fillSquircle(painter, box, 4, kit::V1::accent);
        QPen tick(kit::V1::onAccent, 1.8);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter.setPen(tick);
        QPainterPath mark;
        // With the box at (0.5, 3.5) the tick runs from (4.5, 11.5) down to (7.5, 14.5) and up to
        // (12.5, 8.5). The points are taken from the box's edges, so moving the box moves the tick
        // with it.
        mark.moveTo(box.left() + 4, box.center().y());
        mark.lineTo(box.left() + 7, box.center().y() + 3);
        mark.lineTo(box.right() - 4, box.top() + 5);
        painter.drawPath(mark);
    } else {
        kit::fillSquircle(painter, box, 4, kit::V1::surface);
        kit::strokeInside(painter, box, 4, kit::V1::borderStrong, 1);
    }
    // Drawn last and around the whole row, so focus is visible whether the box is ticked or not.
    if (showsFocusRing()) {
        kit::strokeInside(painter, QRectF(rect()), 6, kit::V1::focus, 2);
    }
}

// The whole row takes the press: the box, the gap and the labels.
bool ScopeCheckbox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

// NewTokenSheet

NewTokenSheet::NewTokenSheet(APITokensModel* model, std::function<void()> dismiss,
                             QWidget* parent)
    : NewTokenSheet(model, std::move(dismiss), new QWidget, new QWidget, parent) {}

// The public constructor delegates here so that the two bare widgets exist before the shell base
// takes them; the body then fills them.
NewTokenSheet::NewTokenSheet(APITokensModel* model, std::function<void()> dismiss,
                             QWidget* content, QWidget* footer, QWidget* parent)
    : V1ModalShell(view_detail::q(NewTokenSheetContent::title), NewTokenSheetContent::width,
                   NewTokenSheetContent::height, true,
                   [this] {
                       // Reads the member when called, not the parameter, which is moved into
                       // dismiss_ after the base is built. The shell must therefore not call this
                       // during its own construction.
                       if (dismiss_) {
                           dismiss_();
                       }
                   },
                   content, footer, parent),
      model_(model),
      dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("new-token-sheet"));
    QVBoxLayout* body = view_detail::column(content, 20);

    name_ = new kit::SettingsFormField(
        view_detail::q(NewTokenSheetContent::nameLabel),
        {[this] {
             return model_ ? view_detail::q(model_->draft().name) : QString();
         },
         [this](const QString& text) {
             if (!model_) {
                 return;
             }
             // The draft is copied, changed in one field and handed back whole. Building a fresh
             // one here would lose the scopes and the expiry already picked. The scope and expiry
             // handlers below follow the same pattern.
             APITokenDraft draft = model_->draft();
             draft.name = utf8(text);
             model_->setDraft(std::move(draft));
         }},
        static_cast<int>(NewTokenSheetContent::nameLimit),
        view_detail::q(NewTokenSheetContent::namePlaceholder),
        view_detail::q(NewTokenSheetContent::nameHelp), content);
    body->addWidget(name_);

    auto* scopes = new QWidget(content);
    scopes->setObjectName(QStringLiteral("token-scopes"));
    QVBoxLayout* scopeColumn = view_detail::column(scopes, 8);
    scopeColumn->addWidget(new kit::V1FieldLabel(view_detail::q(NewTokenSheetContent::scopesLabel),
                                                 scopes));
    scopeColumn->addWidget(view_detail::wrapping(
        view_detail::q(NewTokenSheetContent::scopesSentence), kit::systemFont(11),
        kit::V1::textMuted, scopes));
    for (const NewTokenSheetContent::ScopeRow& row : NewTokenSheetContent::scopeRows()) {
        auto* box = new ScopeCheckbox(row, scopes);
        // The scope is captured by value because the row belongs to the list being looped over,
        // which is gone by the time of a click.
        connect(box, &QAbstractButton::clicked, this, [this, scope = row.scope](bool on) {
            if (!model_) {
                return;
            }
            APITokenDraft draft = model_->draft();
            if (on) {
                draft.scopes.insert(scope);
            } else {
                draft.scopes.erase(scope);
            }
            model_->setDraft(std::move(draft));
        });
        scopes_.push_back(box);
        // Left alignment keeps the checkbox at its own width; otherwise it would stretch, and its
        // clickable area and focus ring with it, across the column.
        scopeColumn->addWidget(box, 0, Qt::AlignLeft);
    }
    body->addWidget(scopes);

    auto* expiry = new QWidget(content);
    expiry->setObjectName(QStringLiteral("token-expiry"));
    QVBoxLayout* expiryColumn = view_detail::column(expiry, 8);
    expiryColumn->addWidget(new kit::V1FieldLabel(view_detail::q(NewTokenSheetContent::expiryLabel),
                                                  expiry));
    std::vector<kit::V1Segmented<APITokenExpiry>::Option> options;
    for (const NewTokenSheetContent::ExpiryOption& option : NewTokenSheetContent::expiryOptions()) {
        options.push_back({option.expiry, view_detail::q(option.title), std::nullopt});
    }
    expiry_ = new kit::V1Segmented<APITokenExpiry>(
        options,
        kit::Selection<APITokenExpiry>{
            [this] { return model_ ? model_->draft().expiry : APITokenExpiry(); },
            [this](const APITokenExpiry& picked) {
                if (!model_) {
                    return;
                }
                APITokenDraft draft = model_->draft();
                draft.expiry = picked;
                model_->setDraft(std::move(draft));
            }},
        view_detail::q(NewTokenSheetContent::expiryAccessibilityLabel), expiry);
    expiry_->setObjectName(QStringLiteral("token-expiry-picker"));
    expiryColumn->addWidget(expiry_, 0, Qt::AlignLeft);
    expiryColumn->addWidget(view_detail::wrapping(
        view_detail::q(NewTokenSheetContent::expirySentence), kit::systemFont(11),
        kit::V1::textMuted, expiry));
    body->addWidget(expiry);

    auto* warning = new kit::SettingsNote(view_detail::q(NewTokenSheetContent::storageWarning()),
                                          SettingsNoteTone::warning, content);
    warning->setObjectName(QStringLiteral("token-storage-warning"));
    body->addWidget(warning);
    // Starts without text and sits last in the body. apply fills and shows it when the model
    // refuses the draft, and hides it again when the refusal is gone.
    error_ = new kit::SettingsNote(QString(), SettingsNoteTone::warning, content);
    error_->setObjectName(QStringLiteral("token-draft-error"));
    body->addWidget(error_);

    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    cancel_ = new kit::SecondaryButton(view_detail::q(NewTokenSheetContent::cancelTitle), false,
                                       footer);
    cancel_->setObjectName(QStringLiteral("token-cancel"));
    cancel_->setAccessibleName(cancel_->text());
    kit::focusRing(cancel_, 12);
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (dismiss_) {
            dismiss_();
        }
    });
    // Built with the idle title; apply swaps it for the one used while a creation runs.
    create_ = new kit::PrimaryButton(view_detail::q(NewTokenSheetContent::createTitle(false)),
                                     false, footer);
    create_->setObjectName(QStringLiteral("token-create"));
    kit::focusRing(create_, 12);
    connect(create_, &QAbstractButton::clicked, this, [this] { create(); });
    buttons->addWidget(cancel_);
    buttons->addWidget(create_);

    if (model_) {
        connect(model_, &APITokensModel::changed, this, [this] { apply(); });
    }
    // Needed even though nothing has changed yet: the model may already hold a draft, a refusal or
    // a running creation, and the first signal could be long in coming.
    apply();
}

QAbstractButton* NewTokenSheet::cancelButton() const {
    return cancel_;
}

QAbstractButton* NewTokenSheet::createButton() const {
    return create_;
}

// Copies the model's state into the widgets and never the other way. It runs after each model
// change, including those the fields cause themselves, so it has to give the same result when
// repeated.
void NewTokenSheet::apply() {
    if (!model_) {
        return;
    }
    const APITokenDraft& draft = model_->draft();
    name_->refresh();
    for (ScopeCheckbox* box : scopes_) {
        // setChecked emits toggled when the state changes. Blocking it keeps a redraw from looking
        // like the user's input to anything that listens.
        const QSignalBlocker quiet(box);
        box->setChecked(draft.scopes.count(box->scope()) > 0);
    }
    expiry_->refresh();
    const std::optional<std::string>& refusal = model_->draftError();
    error_->setText(refusal ? view_detail::q(*refusal) : QString());
    error_->setVisible(refusal.has_value());
    const bool creating = model_->isCreating();
    const QString title = view_detail::q(NewTokenSheetContent::createTitle(creating));
    // The model signals on each keystroke in the name, while the title differs only when a
    // creation starts or ends; the comparison avoids a new layout pass for the rest.
    if (create_->text() != title) {
        create_->setText(title);
        create_->updateGeometry();
    }
    create_->setAccessibleName(title);
    // Guards against a second token from a second press. create() makes the same check itself, for
    // calls that do not come through the button.
    create_->setEnabled(!creating);
}

// Asks the model to create a token from its current draft and closes the sheet only on success.
// The outcome is read from draftError: none means the token was made, while a refusal leaves the
// sheet open with the entries intact.
void NewTokenSheet::create() {
    if (!model_ || model_->isCreating()) {
        return;
    }
    // The sheet may be closed before the create returns; then it is not there to close,
    // and a later sheet is never closed in its place.
    QPointer<NewTokenSheet> sheet(this);
    model_->create([sheet] {
        if (!sheet || !sheet->model_) {
            return;
        }
        // Refreshes before deciding, so the error note already has its text and visibility when
        // the scroll below looks for it.
        sheet->apply();
        if (!sheet->model_->draftError()) {
            if (sheet->dismiss_) {
                sheet->dismiss_();
            }
            return;
        }
        // The refusal sits under the fixed notes, below the fold of a scrolled body: bring it
        // into view once the note has its place.
        QTimer::singleShot(0, sheet, [sheet] {
            // Checked again because the sheet may be gone, or a later apply may have hidden the
            // note, by the time the event loop runs this.
            if (sheet && sheet->error_->isVisible()) {
                sheet->body()->ensureWidgetVisible(sheet->error_);
            }
        });
    });
    // Draws the state the call left behind, such as the disabled button and its other title while
    // the creation runs.
    apply();
}

// IssuedTokenSheet

IssuedTokenSheet::IssuedTokenSheet(IssuedToken issued, std::function<void()> dismiss,
                                   std::shared_ptr<ConcealedPasteboard> pasteboard,
                                   AccountTokensEnvironment environment, QWidget* parent)
    : IssuedTokenSheet(std::move(issued), std::move(dismiss), std::move(pasteboard),
                       std::move(environment), new QWidget, new QWidget, parent) {}

// Keeps the token's value in issued_ and passes it on in one place, the copy button's handler. The
// code block on the sheet is given a mask made from the prefix. The shell's close action is
// finish, which uses lease_, so it must not run before the members are set.
IssuedTokenSheet::IssuedTokenSheet(IssuedToken issued, std::function<void()> dismiss,
                                   std::shared_ptr<ConcealedPasteboard> pasteboard,
                                   AccountTokensEnvironment environment, QWidget* content,
                                   QWidget* footer, QWidget* parent)
    : V1ModalShell(view_detail::q(IssuedTokenSheetContent::title), IssuedTokenSheetContent::width,
                   std::nullopt, true, [this] { finish(); }, content, footer, parent),
      issued_(std::move(issued)),
      dismiss_(std::move(dismiss)),
      lease_(std::make_unique<OneTimeValueLease>(std::move(pasteboard), std::move(environment))),
      content_(content) {
    setObjectName(QStringLiteral("issued-token-sheet"));
    // Refers to the member, since the `issued` parameter was moved from in the initialiser list.
    // The reference stays valid as long as the sheet does.
    const AccountAPIToken& token = issued_.token;
    QVBoxLayout* body = view_detail::column(content, 16);

    auto* warning =
        new kit::SettingsNote(view_detail::q(IssuedTokenSheetContent::onlyTimeWarning(token)),
                              SettingsNoteTone::warning, content);
    warning->setObjectName(QStringLiteral("issued-token-warning"));
    body->addWidget(warning);
    code_ = new kit::SettingsCodeBlock(view_detail::q(IssuedTokenSheetContent::mask(token.prefix)),
                                       content);
    body->addWidget(code_);
    auto* neverDrawn = new kit::SettingsNote(
        view_detail::q(IssuedTokenSheetContent::neverDrawnNote(OneTimeValueLease::leaseSeconds)),
        SettingsNoteTone::neutral, content);
    neverDrawn->setObjectName(QStringLiteral("issued-token-never-drawn"));
    body->addWidget(neverDrawn);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    copy_ = new kit::PrimaryButton(QStringLiteral("Copy"), false, content);
    copy_->setObjectName(QStringLiteral("issued-token-copy"));
    kit::focusRing(copy_, 12);
    connect(copy_, &QAbstractButton::clicked, this, [this] {
        // One copy per sheet: once the lease counts as spent, a further click does nothing, even
        // if it arrives before apply has disabled the button.
        if (!lease_->hasSpent()) {
            lease_->copy(issued_.value);
        }
    });
    clear_ = new kit::SecondaryButton(view_detail::q(IssuedTokenSheetContent::clearTitle), false,
                                      content);
    clear_->setObjectName(QStringLiteral("issued-token-clear"));
    clear_->setAccessibleName(clear_->text());
    kit::focusRing(clear_, 12);
    // Ends the lease before its time is up. The button is visible only while a lease is active.
    connect(clear_, &QAbstractButton::clicked, this, [this] { lease_->endNow(); });
    buttons->addWidget(copy_, 0, Qt::AlignVCenter);
    buttons->addWidget(clear_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    body->addLayout(buttons);

    // Empty until the lease has a message; apply sets the text. While hidden it takes no room in
    // the column, which sizeHint makes up for.
    leaseNote_ = new kit::SettingsNote(QString(), SettingsNoteTone::neutral, content);
    leaseNote_->setObjectName(QStringLiteral("issued-token-lease-note"));
    body->addWidget(leaseNote_);

    std::vector<kit::SettingsFactEntry> facts;
    for (SettingsFact& fact : IssuedTokenSheetContent::facts(token)) {
        facts.push_back({std::move(fact), std::nullopt});
    }
    facts_ = new kit::SettingsFactList(std::move(facts), content);
    body->addWidget(facts_);
    body->addStretch(1);

    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    done_ = new kit::PrimaryButton(view_detail::q(IssuedTokenSheetContent::doneTitle), false,
                                   footer);
    done_->setObjectName(QStringLiteral("issued-token-done"));
    done_->setAccessibleName(done_->text());
    kit::focusRing(done_, 12);
    connect(done_, &QAbstractButton::clicked, this, [this] { finish(); });
    footerRow->addWidget(done_);

    // The lease belongs to this sheet and cannot outlive it. Its signal keeps the label, the
    // buttons and the note current, including the remaining seconds.
    connect(lease_.get(), &OneTimeValueLease::changed, this, [this] { apply(); });
    apply();
}

// The lease is ended in the body, while the members and child widgets still exist, so a changed
// signal raised by it can still run apply on live objects.
IssuedTokenSheet::~IssuedTokenSheet() {
    // Leaving the screen by being taken down ends the lease as well; a lease that has
    // already ended does nothing more.
    lease_->endNow();
}

// Worked out from the lease on each call and not stored, so the label cannot disagree with the
// countdown.
QString IssuedTokenSheet::copyLabel() const {
    return view_detail::q(IssuedTokenSheetContent::copyLabel(
        lease_->hasSpent(), lease_->isLeaseActive(), lease_->remainingSeconds(),
        OneTimeValueLease::leaseSeconds));
}

// Adds up the parts, since the sheet's height follows its content. With a header of 50, a body of
// 300 and a footer of 60, the total is 51 + 40 + 300 + 60 = 451, plus the lease note's share while
// that is hidden.
QSize IssuedTokenSheet::sizeHint() const {
    const int width = IssuedTokenSheetContent::width;
    // The shell's header and the hairline under it, the body's insets (24 at the sides, 20
    // above and below) and the footer bar.
    int height = 0;
    if (QWidget* header = findChild<QWidget*>(QStringLiteral("modal-header"))) {
        height += header->sizeHint().height() + 1;
    }
    // Wrapped notes grow taller as they get narrower, so the column is asked for its height at the
    // real text width: the sheet's width less 24 on each side.
    QLayout* column = content_->layout();
    height += 40 + (column->hasHeightForWidth() ? column->totalHeightForWidth(width - 48)
                                                : column->totalSizeHint().height());
    // isHidden reports the note's own flag. isVisible would also be false while the sheet itself
    // is not on screen yet, which is when this hint is likely to be needed.
    if (leaseNote_->isHidden()) {
        // Room for the lease's sentence, so the sheet need not grow when a copy starts it.
        const QString longest = view_detail::q(OneTimeValueLease::copiedMessage());
        // The 16 is the body column's spacing, which a hidden note does not take up; the two
        // numbers have to change together. The height of 1000 only gives the text room to wrap
        // while it is measured.
        height += 16 + leaseNote_->fontMetrics()
                           .boundingRect(QRect(0, 0, width - 48, 1000), Qt::TextWordWrap, longest)
                           .height();
    }
    height += footerBar()->sizeHint().height();
    return {width, height};
}

QAbstractButton* IssuedTokenSheet::copyButton() const {
    return copy_;
}

QAbstractButton* IssuedTokenSheet::clearButton() const {
    return clear_;
}

QAbstractButton* IssuedTokenSheet::doneButton() const {
    return done_;
}

// Shared by the Done button and the shell's close action. The lease ends first because dismiss_
// may take the sheet down, and nothing here touches the sheet after that call.
void IssuedTokenSheet::finish() {
    lease_->endNow();
    if (dismiss_) {
        dismiss_();
    }
}

// Catches the ways off the screen that bypass finish, such as the host taking the sheet down.
// After finish the lease has already ended, and ending it again has no effect.
void IssuedTokenSheet::hideEvent(QHideEvent* event) {
    lease_->endNow();
    V1ModalShell::hideEvent(event);
}

// Draws the lease's state: before a copy the button is enabled and Clear hidden; during the lease
// Clear appears; once spent, Copy stays disabled even after the lease is over.
void IssuedTokenSheet::apply() {
    const QString label = copyLabel();
    // Sets the text only when it differs, so a signal that leaves the label alone costs no new
    // layout.
    if (copy_->text() != label) {
        copy_->setText(label);
        copy_->updateGeometry();
    }
    copy_->setAccessibleName(view_detail::q(IssuedTokenSheetContent::copyAccessibilityLabel(
        lease_->hasSpent(), OneTimeValueLease::leaseSeconds)));
    copy_->setEnabled(!lease_->hasSpent());
    clear_->setVisible(lease_->isLeaseActive());
    const std::optional<std::string>& message = lease_->message();
    leaseNote_->setText(message ? view_detail::q(*message) : QString());
    leaseNote_->setVisible(message.has_value());
}

// SettingsSignedOutCard

SettingsSignedOutCard::SettingsSignedOutCard(const QString& title, const QString& message,
                                             std::function<void()> onLink, QWidget* parent)
    : SettingsSignedOutCard(title, message, std::move(onLink), DeviceAccountClient::accountURL(),
                            parent) {}

// Shows each button only if it has something to do: the link needs a callback, the account button
// a page. The base is built with null content because the content is assembled here and handed
// over at the end.
SettingsSignedOutCard::SettingsSignedOutCard(const QString& title, const QString& message,
                                             std::function<void()> onLink,
                                             std::optional<std::string> accountPage,
                                             QWidget* parent)
    : kit::SettingsCard(title, std::nullopt, std::nullopt, true, nullptr, parent) {
    setObjectName(QStringLiteral("settings-signed-out-card"));
    auto* content = new QWidget;
    QVBoxLayout* column = view_detail::column(content, 12);
    message_ = view_detail::wrapping(message, kit::systemFont(13), kit::V1::textSecondary, content);
    message_->setObjectName(QStringLiteral("signed-out-message"));
    column->addWidget(message_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Tested before the move below. Calling an empty std::function throws std::bad_function_call,
    // so without a callback there must be no button to click.
    if (onLink) {
        link_ = new kit::PrimaryButton(view_detail::q(SettingsSignedOutCardContent::linkTitle),
                                       false, content);
        link_->setObjectName(QStringLiteral("signed-out-link"));
        link_->setAccessibleName(link_->text());
        kit::focusRing(link_, 12);
        connect(link_, &QAbstractButton::clicked, this, std::move(onLink));
        row->addWidget(link_);
    }
    if (accountPage) {
        account_ = new kit::SecondaryButton(
            view_detail::q(SettingsSignedOutCardContent::openAccountTitle), false, content);
        account_->setObjectName(QStringLiteral("signed-out-open-account"));
        account_->setAccessibleName(account_->text());
        kit::focusRing(account_, 12);
        connect(account_, &QAbstractButton::clicked, this,
                [page = std::move(*accountPage)] { SettingsWebDashboard::open(page); });
        row->addWidget(account_);
    }
    // Takes up the spare width, so one button or two stay at the left at their own size.
    row->addStretch(1);
    column->addLayout(row);
    setContent(content, true);
}

QAbstractButton* SettingsSignedOutCard::linkButton() const {
    return link_;
}

QAbstractButton* SettingsSignedOutCard::accountButton() const {
    return account_;
}

}  // namespace quorvane
