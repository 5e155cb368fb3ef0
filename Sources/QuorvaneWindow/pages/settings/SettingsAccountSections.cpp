/*
 * Builds the cards of the account-related settings pages and rebuilds them when the models behind
 * them change. A page's constructor connects the model signals to refresh(), draws once from
 * whatever the models hold at that moment, and only then starts its account reads, so a change
 * those reads announce finds the connection in place. refresh() doesn't patch existing cards: it
 * makes a new set from current model state and hands it to setCards(). The exception is the remote
 * approvals widget on the Devices page, which is made once and passed in again on later redraws.
 * When there is no account service, pages fall back to one sentence plus the cards that draw on
 * this computer's own records.
 */
#include "QuorvaneWindow/pages/settings/SettingsAccountSections.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <chrono>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePresentation/content/settings/SettingsSecurityCopy.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/settings/AccountAPITokensView.hpp"
#include "QuorvaneWindow/pages/settings/AccountReadCard.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

using namespace settings_pages;

namespace settings_account_pages_detail {

// Called from inside the two-factor content callback, so the time is taken when that callback
// runs, not when refresh() creates the card.
Date timeNow() { return std::chrono::system_clock::now(); }

// A read card of the page's section.
template <class T>
AccountReadCard<T>* readCard(const SettingsPageContext& context, const std::string& title,
                             std::optional<std::string> help, SettingsSection section,
                             std::optional<std::string> emptyTitle, std::string emptyMessage,
                             const AccountReadState<T>& state,
                             std::function<QWidget*(const T&)> content,
                             std::function<bool(const T&)> isEmpty = {}) {
    typename AccountReadCard<T>::Fields fields;
    fields.title = qText(title);
    // Without help text the field keeps its default value, which leaves "no help" distinct from an
    // empty help string.
    if (help) {
        fields.help = qText(*help);
    }
    fields.section = section;
    fields.emptyTitle = std::move(emptyTitle);
    fields.emptyMessage = std::move(emptyMessage);
    // If the caller gave no predicate this is an empty std::function, and calling one throws
    // std::bad_function_call, so it has to be tested before use.
    fields.isEmpty = std::move(isEmpty);
    fields.content = std::move(content);
    fields.origin = context.accountOrigin;
    // No parent is passed here. The caller holds the card until it reaches the page through
    // setCards().
    return new AccountReadCard<T>(std::move(fields), state);
}

// Facts, a divider, then notes inset 16 across and 12 down, as the read cards draw a value.
QWidget* factsThenNotes(QWidget* facts, const std::vector<SettingsNoteSpec>& notes) {
    // The notes get a column of their own so that their margins don't also push in the facts and
    // the divider, which keep the full width of the body. An empty notes vector still adds the
    // divider and the inset column, so callers pass at least one note if they want no bare
    // divider.
    QWidget* body = settingsColumn(0);
    settingsAdd(body, facts);
    settingsAdd(body, new kit::V1RowDivider);
    QWidget* noteColumn = settingsColumn(8);
    // Qt takes margins as left, top, right, bottom, so this is 16 at the sides and 12 above and
    // below. settingsColumn() must return a widget that already has a layout, because the pointer
    // is used unchecked.
    noteColumn->layout()->setContentsMargins(16, 12, 16, 12);
    for (const SettingsNoteSpec& spec : notes) {
        settingsAdd(noteColumn, settingsNote(spec));
    }
    settingsAdd(body, noteColumn);
    return body;
}

// What protects the vault on this computer: the same with or without an account.
QWidget* custodyCard(const SecuritySectionContent& content) {
    // Reads only content.custody. That is why the page without an account service can call it with
    // content made from a signed-out placeholder link: the session part of that content never
    // reaches the screen.
    auto* custody = settingsCard("Local custody",
                         std::string("What protects the vault on this computer, independently of the "
                                     "account."),
                         std::nullopt, true, settingsFacts(content.custody));
    custody->setObjectName(QStringLiteral("security-custody"));
    return custody;
}

// The MCP clients enrolled on this computer, revoked ones included.
QWidget* enrolledClientsCard(const SettingsPageContext& context) {
    // Without a workspace model the list is empty, so the card shows its "no client" text instead
    // of dereferencing null.
    const std::vector<EnrolledClient> clients =
        context.model ? context.model->state().enrolledClients : std::vector<EnrolledClient>{};
    // The one clients.empty() test feeds both the card's flag and the choice of body, and the two
    // must stay in step. The cast gives both arms of the conditional the type QWidget*, which they
    // need because the operator has to settle on a single result type.
    auto* enrolled = settingsCard(
        "MCP clients enrolled here",
        std::string("An enrolled client is a name in an approval prompt. Enrollment grants nothing: "
                    "every action still asks a human."),
        std::nullopt, clients.empty(),
        clients.empty()
            ? static_cast<QWidget*>(settingsEmpty(
                  {"No MCP client is enrolled on this computer.",
                   "An unenrolled client still works and still gets per-action approval; it is "
                   "simply unnamed in the prompt. Enroll one under Enrolled clients.",
                   std::nullopt}))
            : settingsFacts(DevicesSectionContent::enrolledClients(clients)));
    enrolled->setObjectName(QStringLiteral("devices-clients"));
    return enrolled;
}

// Works without a workspace model, using default metadata, and without a directory callback, using
// the store's default directory. The fallback depends on whether the callback is set, not on what
// it returns: a callback that returns an empty string has that string shown.
QWidget* localRecordsCard(const SettingsPageContext& context) {
    auto* local = settingsCard("Local records", std::string("What this computer keeps, and where."), std::nullopt,
                       true,
                       settingsFacts(AdvancedSectionContent::localRecords(
                           context.model ? context.model->state() : QuorvaneMetadata{},
                           context.metadataDirectory ? context.metadataDirectory()
                                                     : MetadataStore::defaultDirectory().string())));
    local->setObjectName(QStringLiteral("advanced-local"));
    return local;
}

}  // namespace settings_account_pages_detail

using namespace settings_account_pages_detail;

// --- The shared part -----------------------------------------------------------------------

SettingsAccountPage::SettingsAccountPage(SettingsPageContext context, QWidget* parent)
    : SettingsSectionPage(std::move(context), parent) {}

// Must be called from the constructor of the concrete page, not from SettingsAccountPage's own:
// refresh() is pure virtual, and during a base constructor the call can't reach the derived
// override. Call it once per page, because a second call would connect the lambdas again and
// redraw twice for one change.
void SettingsAccountPage::follow(bool activity) {
    if (AccountSettingsModel* account = context().account) {
        // Passing this as the context object makes Qt drop the connection when the page is
        // destroyed, so the lambda can't run on a dead page.
        connect(account, &AccountSettingsModel::changed, this, [this] { refresh(); });
    }
    if (WorkspaceModel* model = context().model) {
        connect(model, &WorkspaceModel::changed, this, [this, activity](WorkspaceModel::Aspects aspects) {
            // The aspects are bit flags and one signal can carry several. With activity false, a
            // change that has only ActivityAspect set is ignored, while StateAspect together with
            // ActivityAspect still redraws once.
            if ((aspects & WorkspaceModel::StateAspect) ||
                (activity && (aspects & WorkspaceModel::ActivityAspect))) {
                refresh();
            }
        });
    }
    // The first draw happens even when both models are null. Whatever the override needs must be
    // set before follow() is called.
    refresh();
}

// The result says what openSettingsWebPage() returned; the button callbacks in this code discard
// it.
bool SettingsAccountPage::openWeb(SettingsSection section) const {
    return openSettingsWebPage(context(), section);
}

// --- Security ------------------------------------------------------------------------------

SettingsSecuritySection::SettingsSecuritySection(SettingsPageContext context, QWidget* parent)
    : SettingsAccountPage(std::move(context), parent) {
    // Connect and draw first, load second. If a load reports a change at once, the page is already
    // listening and redraws.
    follow();
    // The constructor parameter is also named context, hides the accessor and has been moved from
    // by now. this->context() reaches the copy the base class kept.
    if (AccountSettingsModel* account = this->context().account) {
        account->loadMfaStatus();
        account->loadDevices();
    }
}

// relink picks the flag, the id and the wording, nothing more. No new link is started from here:
// after the sign-out the user links again from the sign-in screen, as the message says.
void SettingsSecuritySection::confirmSignOut(bool relink) {
    bool& flag = relink ? confirmingRelink_ : confirmingSignOut_;
    flag = true;
    // The callbacks stored in the confirmation may run after the page or the account model has
    // been deleted. QPointer turns null in that case, where a captured raw pointer would dangle.
    QPointer<SettingsSecuritySection> self = this;
    QPointer<AccountSettingsModel> account = context().account;
    SettingsConfirmation confirmation;
    confirmation.id = relink ? QStringLiteral("relink-confirmation")
                             : QStringLiteral("sign-out-confirmation");
    confirmation.title = relink ? QStringLiteral("Re-link this computer?")
                                : QStringLiteral("Sign this computer out?");
    confirmation.message =
        relink ? QStringLiteral(
                     "This computer is signed out and Quorvane returns to its sign-in "
                     "screen, where signing in links it again with a new device key. "
                     "Your local vault, projects and provider connections stay exactly "
                     "as they are.")
               : qText(SettingsSecurityCopy::signOutConfirmation);
    confirmation.confirm = relink ? QStringLiteral("Re-link") : QStringLiteral("Sign out of this computer");
    confirmation.cancel = relink ? QStringLiteral("Cancel") : QStringLiteral("Stay signed in");
    // Shared by both ways out of the sheet. relink is captured by value so that the flag reset is
    // the one set above, even if the other confirmation has been opened since.
    const auto clear = [self, relink] {
        if (self) {
            (relink ? self->confirmingRelink_ : self->confirmingSignOut_) = false;
        }
    };
    confirmation.onCancel = clear;
    // Re-linking is signing out: both end in the same operation.
    confirmation.onConfirm = [clear, account] {
        // Confirming doesn't go through onCancel, so the flag has to be reset here too. The page
        // and the model are checked separately: if the page is gone but the model is alive, the
        // sign-out still goes ahead.
        clear();
        if (account) {
            account->signOut();
        }
    };
    presentSettingsConfirmation(context().sheets, std::move(confirmation));
}

void SettingsSecuritySection::refresh() {
    AccountSettingsModel* account = context().account;
    // Returns before setCards(), so without an account model the page keeps the cards it had,
    // which at the first draw means none.
    if (account == nullptr) {
        return;
    }
    const SettingsAccountLink link = settingsAccountLink(*account);
    // The grants come from the workspace model, which may be missing even when the account model
    // is there; the count is then 0.
    const std::size_t grants = context().model ? context().model->state().grants.size() : 0;
    // One snapshot feeds the session, re-link, sign-in, custody and message cards, so they agree
    // with one another within a draw. The two-factor card is the exception and reads the account
    // model's own state.
    const auto content =
        SecuritySectionContent::make(link, grants, account->message(), account->messageIsError());
    std::vector<QWidget*> cards;

    const std::string sessionTitle = "This computer's device session";
    // Each of the four cases must push exactly one card, because cards.back() is used right after
    // the switch. There is no default, so a new Session value without a case here would leave the
    // vector empty, and back() on an empty vector is undefined behaviour.
    switch (content.session) {
        case SecuritySectionContent::Session::loading:
            cards.push_back(settingsCard(sessionTitle, std::nullopt, std::nullopt, true,
                                 settingsEmpty({"Reading this computer's link state\u2026",
                                        settingsWording("The device session and its key "
                                                        "fingerprint are held in the Keychain on "
                                                        "this Mac. Nothing is being asked of the "
                                                        "control plane."),
                                        std::nullopt})));
            break;
        // The braces are required: the case declares an initialized variable, and C++ doesn't
        // allow a jump to the later cases past it within the same scope.
        case SecuritySectionContent::Session::failed: {
            QPointer<AccountSettingsModel> model = account;
            cards.push_back(settingsCard(
                sessionTitle, std::nullopt, std::nullopt, true,
                settingsEmpty({"This computer's link state could not be read", content.failedMessage,
                       SettingsActionSpec{"try-again", "Try again", SettingsRowActionKind::outline,
                                          std::nullopt}},
                      [model] {
                          // The model is held through a QPointer, so a press on "Try again" after
                          // it has been deleted does nothing.
                          if (model) {
                              model->reload();
                          }
                      })));
            break;
        }
        case SecuritySectionContent::Session::linked:
            // The button only opens the confirmation. Signing out happens in that confirmation's
            // onConfirm, never straight from the card.
            cards.push_back(settingsCard(
                sessionTitle,
                std::string("Account requests from this computer prove possession of its device key. "
                            "The key never leaves this computer and is never displayed."),
                settingsAction({"sign-out", "Sign out", SettingsRowActionKind::destructive, std::nullopt},
                       [this] { confirmSignOut(false); }),
                true, settingsFacts(content.sessionFacts)));
            break;
        case SecuritySectionContent::Session::signedOut:
            cards.push_back(new SettingsSignedOutCard(
                QStringLiteral("This computer is signed out"),
                QStringLiteral("The device session on this computer is gone. Close Settings \u2014 "
                               "Quorvane returns to its sign-in screen, and signing in links this "
                               "computer again. Your local vault, projects and provider keys are "
                               "untouched.")));
            break;
    }
    // The card carries the same name in all four states, so a lookup by object name finds it
    // whichever case was drawn.
    cards.back()->setObjectName(QStringLiteral("security-session"));

    // Whether to offer re-linking is decided by the content, not by the switch above, so this card
    // can be shown or left out independently of the session code here.
    if (content.showsRelink) {
        auto* relink = settingsCard(
            "Re-link this computer",
            std::string("Signs this computer out and returns to the sign-in screen, where signing in "
                        "links it again with a new device key. Use it to move this computer to another "
                        "account, or after turning on two-factor."),
            settingsAction({"relink", "Re-link", SettingsRowActionKind::outline, std::nullopt},
                   [this] { confirmSignOut(true); }),
            true,
            settingsNote({"Re-linking replaces this computer's device session and its key. Your local vault, "
                  "projects and provider connections stay exactly as they are.",
                  SettingsNoteTone::neutral}));
        relink->setObjectName(QStringLiteral("security-relink"));
        cards.push_back(relink);
    }

    // Copied into the card's button and into the row callbacks of two cards, so all of them open
    // the same web page for this section.
    const auto web = [this] { openWeb(SettingsSection::security); };
    auto* signIn = settingsCard(
        "Sign-in method",
        std::string("Changing your email or your password needs an identity check Quorvane does "
                    "not re-implement natively. These open your account in the browser, where the "
                    "check happens."),
        settingsAction({"open-web", "Open on the web \u2197", SettingsRowActionKind::outline, std::nullopt},
               web),
        true, settingsFacts(content.signIn, [web](const std::string&, const std::string&) {
            // Both strings are ignored: whichever row the callback is asked about gets the same
            // action. The explicit std::function makes the outer lambda return that type instead
            // of the type of the web closure.
            return std::function<void()>(web);
        }));
    signIn->setObjectName(QStringLiteral("security-sign-in"));
    cards.push_back(signIn);

    // Read now and captured by value, so the content callback needs no pointer to the account
    // model when it runs.
    const std::optional<Date> linkedAt = account->thisMacLinkedAt();
    // No empty title and no emptiness test are given: a two-factor status is a single value, and
    // "off" is something to show, not an absence of data.
    auto* twoFactor = readCard<AccountMfaStatus>(
        context(), "Two-factor authentication",
        std::string("Two-factor authentication is managed in the web dashboard. This computer can show "
                    "its state and nothing more \u2014 turning it on, entering a code, turning it "
                    "off and regenerating backup codes all need a browser sign-in."),
        SettingsSection::security, std::nullopt, "", account->mfa(),
        [web, linkedAt](const AccountMfaStatus& status) -> QWidget* {
            // The rows here can only lead to the browser. Nothing in this card changes the
            // two-factor setting on the account.
            return factsThenNotes(
                settingsFacts(SecuritySectionContent::twoFactor(status, linkedAt, timeNow()),
                      [web](const std::string&, const std::string&) {
                          return std::function<void()>(web);
                      }),
                {{"Your two-factor receipts \u2014 enabled, disabled, a backup code used, codes "
                  "regenerated, a lockout \u2014 are listed with the rest of your account's record "
                  "in Account activity, under Advanced.",
                  SettingsNoteTone::neutral}});
        });
    twoFactor->setObjectName(QStringLiteral("two-factor"));
    cards.push_back(twoFactor);

    cards.push_back(custodyCard(content));
    // The optional message goes last and is rebuilt from the account model's message at each draw,
    // so once the content has none, the next redraw drops the note.
    if (content.message) {
        auto* message = settingsNote(*content.message);
        message->setObjectName(QStringLiteral("security-message"));
        cards.push_back(message);
    }
    // The vector is given up here; add further cards before this call.
    setCards(std::move(cards));
}

// --- Connections ---------------------------------------------------------------------------

SettingsConnectionsSection::SettingsConnectionsSection(SettingsPageContext context, QWidget* parent)
    : SettingsAccountPage(std::move(context), parent) {
    follow();
    if (AccountSettingsModel* account = this->context().account) {
        account->loadConnections();
    }
}

void SettingsConnectionsSection::refresh() {
    AccountSettingsModel* account = context().account;
    // Both models are needed: the first card dereferences the workspace model below without a
    // check. If either is missing the page keeps its previous cards, including the account-wide
    // one that uses only the account model.
    if (account == nullptr || context().model == nullptr) {
        return;
    }
    const auto local = ConnectionsSectionContent::thisMac(context().model->state());
    // As with the enrolled clients, one emptiness test sets the card's flag and picks the body,
    // and the cast gives both arms a common type.
    auto* thisMac = settingsCard(
        "What this computer reports",
        std::string("For each connection this computer reports four value-free fields and nothing else: "
                    "the provider, your label, a short principal hint and when it was last "
                    "verified."),
        std::nullopt, local.empty(),
        local.empty() ? static_cast<QWidget*>(settingsEmpty({"No provider is connected on this computer.",
                                                     "Connect one from Services. Nothing is "
                                                     "reported to your account until you do.",
                                                     std::nullopt}))
                      : settingsFacts(local));
    thisMac->setObjectName(QStringLiteral("connections-this-mac"));

    // The last argument judges emptiness by devices, not by connections. A listing with one
    // computer that reports nothing isn't empty by that test, so its content would be the total
    // followed by that computer's block.
    auto* across = readCard<AccountConnectionListing>(
        context(), "Across all your computers",
        std::string("Every computer you have linked reports the same few fields, and nothing more."),
        SettingsSection::connections, std::string("No computer on this account reports a connection."),
        "Nothing is reported to your account until a provider is connected on one of them.",
        account->connections(),
        [](const AccountConnectionListing& listing) -> QWidget* {
            // The callback captures nothing and draws only from the listing it is given, so it
            // depends on neither the page nor the account model.
            QWidget* body = settingsColumn(12);
            auto* total = settingsNote({AccountReadCopy::connectionTotal(listing), SettingsNoteTone::neutral});
            settingsAdd(body, total);
            for (const AccountConnectionDevice& device : listing.devices) {
                QWidget* block = settingsColumn(4);
                // The name was reported through the account, possibly by another computer, so it
                // passes through shownName() and plainLabel(). A bare QLabel would by default
                // guess whether the text is rich text and could render markup found in it.
                auto* name = kit::plainLabel(kit::shownName(device.deviceName),
                                             kit::systemFont(14, kit::V1::Weight::semibold),
                                             kit::V1::text, block);
                settingsAdd(block, name);
                settingsAdd(block, settingsFacts(ConnectionsSectionContent::reported(device)));
                settingsAdd(body, block);
            }
            // The margins are set on the whole body, so the total, the names and the facts are all
            // inset, unlike factsThenNotes(), which insets the notes alone.
            body->layout()->setContentsMargins(16, 16, 16, 16);
            return body;
        },
        [](const AccountConnectionListing& listing) { return listing.devices.empty(); });
    across->setObjectName(QStringLiteral("connections-across"));
    auto* closing = settingsNote({settingsWording("A credential value, a Keychain reference, a vault item "
                                          "id, a project, an environment, a binding or a provider "
                                          "resource identifier is never part of the report."),
                          SettingsNoteTone::neutral});
    // The closing note is added whether or not either list is empty.
    setCards({thisMac, across, closing});
}

// --- Advanced ------------------------------------------------------------------------------

SettingsAdvancedSection::SettingsAdvancedSection(SettingsPageContext context, QWidget* parent)
    : SettingsAccountPage(std::move(context), parent) {
    // The activity flag stays false although this page has an activity card: that card shows the
    // account's record from the account model, not the workspace model's open invocations.
    follow();
    if (AccountSettingsModel* account = this->context().account) {
        account->loadDeletionRequest();
        account->loadActivity();
    }
}

void SettingsAdvancedSection::refresh() {
    AccountSettingsModel* account = context().account;
    // Only the account model is required. The one card here that uses the workspace model, the
    // local records, copes with its absence itself.
    if (account == nullptr) {
        return;
    }
    const auto web = [this] { openWeb(SettingsSection::advanced); };
    // The export and delete cards share this spec, id included, so only the object name of the
    // enclosing card tells their buttons apart.
    const SettingsActionSpec openOnWeb{"open-web", "Open on the web \u2197",
                                       SettingsRowActionKind::outline, std::nullopt};
    auto* exportCard = settingsCard(
        "Export what the hosted account holds",
        std::string("The web dashboard assembles the export in your browser from what it already "
                    "reads \u2014 your profile, devices, connections, API token details and "
                    "activity \u2014 and saves it straight to your downloads. Nothing is stored on "
                    "the service and no link is e-mailed."),
        settingsAction(openOnWeb, web), true,
        settingsNote({"There is no separate export of your vault here, because the vault has never left "
              "this computer. Vault and project data are exported from the Vault screen.",
              SettingsNoteTone::neutral}));
    exportCard->setObjectName(QStringLiteral("advanced-export"));
    // The button opens the same web page as the export card. No deletion request is sent from this
    // code.
    auto* deleteCard = settingsCard(
        "Delete your account",
        std::string("Deleting removes the hosted account, its devices, its reported connection "
                    "metadata and its API tokens."),
        settingsAction(openOnWeb, web), true,
        settingsNote({"Deletion is offered only in the browser, behind the same identity check as a "
              "password change. It does not touch this computer: the vault, the projects and the "
              "keychain items stay exactly as they are, and Quorvane keeps working.",
              SettingsNoteTone::warning}));
    deleteCard->setObjectName(QStringLiteral("advanced-delete"));

    // The value read is itself an optional, so there are two separate questions: whether the read
    // has a result, and whether that result holds a request. A finished read with std::nullopt is
    // a normal answer, "no deletion requested", and the emptiness test passed last is what
    // recognises it.
    auto* pending = readCard<std::optional<AccountDeletionRequest>>(
        context(), "A deletion in progress",
        std::string("Whether this account is scheduled for deletion, and when. Requesting one and "
                    "cancelling one both happen in the web dashboard."),
        SettingsSection::advanced, std::string("No deletion has been requested for this account."),
        "If you request one there, every device session and API token is suspended immediately "
        "\u2014 restored exactly if you cancel \u2014 and the account is removed no earlier than 72 "
        "hours later.",
        account->deletionRequest(),
        [](const std::optional<AccountDeletionRequest>& request) -> QWidget* {
            // Dereferences the optional unchecked and relies on the emptiness test below to keep
            // std::nullopt away. Removing that test would make this undefined behaviour for an
            // account with no request.
            return factsThenNotes(settingsFacts(AdvancedSectionContent::deletion(*request)),
                                  AdvancedSectionContent::deletionNotes(*request));
        },
        [](const std::optional<AccountDeletionRequest>& request) { return !request.has_value(); });
    pending->setObjectName(QStringLiteral("account-deletion"));

    auto* activity = readCard<std::vector<AccountActivityEvent>>(
        context(), "Account activity",
        std::string("What your account service has recorded, newest first. It is not this computer's "
                    "receipt log \u2014 that is Activity & Approvals, and it never leaves this "
                    "computer."),
        SettingsSection::advanced, std::string("Your account has recorded nothing yet."),
        "Linking a computer, creating a token or changing your subscription each add a line here.",
        account->activity(), [](const std::vector<AccountActivityEvent>& events) -> QWidget* {
            // Nothing is sorted here. The "newest first" in the help text depends on the order of
            // the events received and on how AdvancedSectionContent::activity() treats it.
            return settingsFacts(AdvancedSectionContent::activity(events));
        });
    activity->setObjectName(QStringLiteral("advanced-activity"));

    setCards({exportCard, deleteCard, pending, activity, localRecordsCard(context())});
}

// --- Devices -------------------------------------------------------------------------------

SettingsDevicesSection::SettingsDevicesSection(SettingsPageContext context, QWidget* parent)
    : SettingsAccountPage(std::move(context), parent) {
    // The remote approvals' part of the page, kept across redraws: its cards draw their own
    // models.
    if (this->context().remoteDevices) {
        SettingsRemoteDevicesInputs inputs;
        inputs.model = this->context().model;
        // The test is negated because applies() is true when there is no account service, while
        // this input says that there is one.
        inputs.accountService = !NoAccountServiceContent::applies(this->context().bundle,
                                                                  this->context().accountOrigin);
        inputs.sheets = this->context().sheets;
        QPointer<SettingsDevicesSection> self = this;
        // The views report back through this callback, and the page draws the text. It may outlive
        // the page, hence the QPointer.
        inputs.showMessage = [self](std::optional<std::string> message, bool isError) {
            if (self) {
                // Text and error flag are kept in members because refresh() rebuilds the note from
                // them at each draw. Passing std::nullopt removes the stored text.
                self->remoteMessage_ = std::move(message);
                self->remoteMessageIsError_ = isError;
                self->refresh();
            }
        };
        // remote_ is set only once the builder returns, so the builder must not call showMessage
        // before that: refresh() would put a null widget in the card list.
        remote_ = this->context().remoteDevices(inputs);
    }
    // Covers a context without a builder as well as a builder that returned null, so remote_
    // points at a widget before the first draw.
    if (!remote_) {
        // The empty host the remote approvals' cards take the place of; until they come it
        // takes no room in the page.
        remote_ = new QWidget(this);
        // An explicitly hidden widget is skipped by Qt layouts, so the host leaves no gap if it
        // ends up among the cards.
        remote_->hide();
    }
    remote_->setObjectName(QStringLiteral("devices-remote-slot"));
    // Has to come after remote_ is set, because the first refresh() runs inside this call and may
    // add it to the cards.
    follow();
    if (AccountSettingsModel* account = this->context().account;
        account != nullptr && !NoAccountServiceContent::applies(this->context().bundle,
                                                                this->context().accountOrigin)) {
        // Loaded under the same condition that refresh() uses to pick its branch: without an
        // account service the device list isn't drawn, so no read is started for it.
        account->loadDevices();
    }
}

void SettingsDevicesSection::refresh() {
    // With no account service there is no computer to link and no account to list: the
    // page says so once and keeps the phones this computer's broker holds.
    if (NoAccountServiceContent::applies(context().bundle, context().accountOrigin)) {
        auto* sentence = settingsNote(
            {NoAccountServiceContent::sentence(SettingsSection::devices), SettingsNoteTone::neutral});
        sentence->setObjectName(QStringLiteral("no-account-service"));
        std::vector<QWidget*> cards{sentence};
        // Tests the builder, not the widget. With no builder the hidden host stays a child of the
        // page and never becomes a card; with a builder, remote_ is passed in even if it is the
        // fallback host.
        if (context().remoteDevices) {
            cards.push_back(remote_.data());
        }
        // The MCP clients are this computer's own records: they are listed with or without
        // an account, as the section's name promises.
        cards.push_back(enrolledClientsCard(context()));
        if (const auto message = DevicesSectionContent::message(remoteMessage_, remoteMessageIsError_,
                                                                std::nullopt, false)) {
            auto* shown = settingsNote(*message);
            shown->setObjectName(QStringLiteral("devices-message"));
            cards.push_back(shown);
        }
        setCards(std::move(cards));
        // Leaves before the account model is looked at, so this form of the page also works when
        // that model is null.
        return;
    }
    AccountSettingsModel* account = context().account;
    if (account == nullptr) {
        return;
    }
    const SettingsAccountLink link = settingsAccountLink(*account);
    // Built from the link state the account model holds, separately from the listing below, so it
    // doesn't wait for the device read.
    auto* thisMac = settingsCard("This computer", std::nullopt, std::nullopt, true,
                         settingsFacts({DevicesSectionContent::thisMac(link)}));
    thisMac->setObjectName(QStringLiteral("devices-this-mac"));

    // Captured by value so the content callback can compare or show it without reaching back into
    // the account model.
    const std::optional<std::string> fingerprint = account->deviceFingerprint();
    auto* linked = readCard<AccountDeviceListing>(
        context(), "Every computer linked to this account",
        std::string("Every computer that completed the device link. The fingerprint is the sixteen "
                    "characters your browser showed when you approved it."),
        SettingsSection::devices, std::string("No computer is linked to this account."),
        "That includes this one. Link it under Security.", account->devices(),
        [fingerprint](const AccountDeviceListing& listing) -> QWidget* {
            QWidget* body = settingsColumn(12);
            settingsAdd(body, settingsFacts(DevicesSectionContent::linkedMacs(listing, fingerprint)));
            if (const auto paging = DevicesSectionContent::pagingNote(listing)) {
                auto* more = settingsNote(*paging);
                more->setObjectName(QStringLiteral("devices-paging"));
                // The note carries its own inset because the facts above it run the full width of
                // the body. The order is left, top, right, bottom: 16 at the sides, nothing on top
                // and 12 below.
                more->setContentsMargins(16, 0, 16, 12);
                settingsAdd(body, more);
            }
            return body;
        },
        [](const AccountDeviceListing& listing) { return listing.devices.empty(); });
    linked->setObjectName(QStringLiteral("devices-linked"));

    std::vector<QWidget*> cards{thisMac, linked};
    if (context().remoteDevices) {
        // The same widget goes in at each redraw while the cards around it are new, so the views'
        // own state survives a refresh.
        cards.push_back(remote_.data());
    }
    cards.push_back(enrolledClientsCard(context()));
    if (const auto message =
            DevicesSectionContent::message(remoteMessage_, remoteMessageIsError_, std::nullopt, false)) {
        auto* shown = settingsNote(*message);
        shown->setObjectName(QStringLiteral("devices-message"));
        cards.push_back(shown);
    }
    setCards(std::move(cards));
}

// --- Without an account service ----------------------------------------------------------

bool settingsSectionNeedsAccountService(SettingsSection section) {
    // A section missing from this list counts as one that works without an account service.
    // Because of the default, a new enum value falls there silently, without the usual -Wswitch
    // warning, so add it here if it depends on the account.
    switch (section) {
        case SettingsSection::security:
        case SettingsSection::tokens:
        case SettingsSection::devices:
        case SettingsSection::connections:
        case SettingsSection::advanced:
        case SettingsSection::profile:
        case SettingsSection::perks:
            return true;
        default:
            return false;
    }
}

// Derives from SettingsSectionPage directly and makes its own connection instead of using
// follow(), so it never listens to the account model. section_ is set in the initializer list
// because the refresh() at the end of the constructor already reads it.
SettingsNoAccountServiceSection::SettingsNoAccountServiceSection(SettingsPageContext context,
                                                                 SettingsSection section,
                                                                 QWidget* parent)
    : SettingsSectionPage(std::move(context), parent), section_(section) {
    setObjectName(QStringLiteral("settings-no-account-service"));
    if (WorkspaceModel* model = this->context().model) {
        connect(model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
            // The state is enough here: the grant count and the local records both come from the
            // workspace model's state().
            if (aspects & WorkspaceModel::StateAspect) {
                refresh();
            }
        });
    }
    refresh();
}

void SettingsNoAccountServiceSection::refresh() {
    auto* sentence =
        settingsNote({NoAccountServiceContent::sentence(section_), SettingsNoteTone::neutral});
    sentence->setObjectName(QStringLiteral("no-account-service"));
    std::vector<QWidget*> cards{sentence};
    // Only Security and Advanced add a card. Another section, such as tokens, shows the sentence
    // alone.
    if (section_ == SettingsSection::security) {
        const std::size_t grants = context().model ? context().model->state().grants.size() : 0;
        // The content builder wants a link, so it gets a signed-out one with no message. With 3
        // grants the call is make(none, 3, std::nullopt, false), and only the custody part of the
        // result is drawn, so no session or sign-in card appears.
        SettingsAccountLink none;
        none.phase = SettingsAccountLink::Phase::signedOut;
        cards.push_back(custodyCard(SecuritySectionContent::make(none, grants, std::nullopt, false)));
    } else if (section_ == SettingsSection::advanced) {
        cards.push_back(localRecordsCard(context()));
    }
    setCards(std::move(cards));
}

}  // namespace quorvane::pages
