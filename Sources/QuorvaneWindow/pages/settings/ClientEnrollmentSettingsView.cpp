/*
 * Lets the owner enrol clients, rotate or revoke their credentials and open a grant sheet for one
 * of them. Actions go to the ClientEnrollmentModel this view owns; its changed signal comes back
 * to modelChanged, which updates the status line, the list or the issued-snippet sheet as the
 * aspects say. Both sheets are shown by the context's SheetHost and tracked by a token, zero
 * meaning none on show. The model is reloaded when the program shows the view, which serves either
 * as a page of its own or embedded in a settings card.
 */
#include "QuorvaneWindow/pages/settings/ClientEnrollmentSettingsView.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1BesideOrBelow.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/pages/settings/IssuedSnippetSheet.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

using EnrolContent = ClientEnrollmentSettingsContent;

namespace client_enrollment_detail {

// The narrowest a client's name and detail lines are drawn beside its actions: narrower,
// they would wrap a word or two to a line.
constexpr int clientTextRoom = 240;

QLabel* enrolmentLine(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = kit::plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

// The accessible name is given apart from the title, because several panels carry buttons with the
// same title, such as "Revoke…", and a screen reader has to tell them apart.
kit::SecondaryButton* secondary(const QString& title, const std::string& name,
                                std::string_view hint, QWidget* parent) {
    auto* button = new kit::SecondaryButton(title, false, parent);
    button->setAccessibleName(qText(name));
    button->setAccessibleDescription(qText(hint));
    return button;
}

}  // namespace client_enrollment_detail

using namespace client_enrollment_detail;

ClientEnrollmentSettingsView::ClientEnrollmentSettingsView(bool embedded,
                                                           const SettingsPageContext& context,
                                                           QWidget* parent)
    : QWidget(parent), embedded_(embedded), context_(context) {
    setObjectName(QStringLiteral("client-enrollment"));
    // A store of its own over the window's metadata directory: the document's file lock
    // keeps it and the workspace model's store in step.
    auto store = context_.clientStore ? context_.clientStore()
                 : context_.model != nullptr && context_.model->store()
                     ? std::make_shared<MetadataStore>(context_.model->store()->directory())
                     : std::make_shared<MetadataStore>(MetadataStore::defaultDirectory());
    // The context's own factory comes first, then the directory of the workspace model's store,
    // and the default directory when there is no such model or it has no store. The model takes
    // the store over.
    model_ = std::make_unique<ClientEnrollmentModel>(std::move(store), context_.clients);
    connect(model_.get(), &ClientEnrollmentModel::changed, this,
            [this](ClientEnrollmentModel::Aspects aspects) { modelChanged(aspects); });

    auto* outer = new QVBoxLayout(this);
    // Embedded, the view adds no margin of its own and spaces its parts 12 apart; as a page it
    // uses 24 for both.
    const int spacing = embedded_ ? 12 : 24;
    outer->setContentsMargins(embedded_ ? 0 : 24, embedded_ ? 0 : 24, embedded_ ? 0 : 24,
                              embedded_ ? 0 : 24);
    outer->setSpacing(spacing);

    // Header.
    auto* header = new QVBoxLayout();
    header->setSpacing(8);
    auto* title = kit::plainLabel(qText(EnrolContent::title),
                                  (embedded_ ? kit::V::sectionTitle : kit::V::screenTitle).font(),
                                  kit::V::text, this);
    title->setObjectName(QStringLiteral("client-enrollment-title"));
    title->setAccessibleName(qText(EnrolContent::title));
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    header->addWidget(title);
    // Embedded in a settings card, the card's title is the heading: a second one under it
    // would say the same words twice.
    title->setVisible(!embedded_);
    header->addWidget(enrolmentLine(qText(EnrolContent::intro), kit::V::body.font(),
                                    kit::V::secondaryText, this));
    outer->addLayout(header);

    // Enrol row: the host and the button beside the name while the pane has room for all
    // three, under it on a narrow one.
    auto* enrolRow = new kit::V1BesideOrBelow(12, 12, 0, true);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("client-enrollment-name"));
    name_->setPlaceholderText(qText(EnrolContent::namePlaceholder));
    name_->setAccessibleName(QStringLiteral("Client name"));
    kit::applyV1TextFieldStyle(name_);
    // Wide enough for its whole example, which the row's space after the buttons would
    // otherwise cut short.
    const QMargins margins = name_->textMargins();
    // The placeholder's width, the text margins and 16 more, capped at 400 so that the minimum
    // never passes the maximum set below. With no margins, a placeholder 300 wide gives 316, and
    // one 390 wide gives 400 rather than 406.
    name_->setMinimumWidth(
        std::min(400, name_->fontMetrics().horizontalAdvance(name_->placeholderText()) +
                          margins.left() + margins.right() + 16));
    name_->setMaximumWidth(400);
    enrolRow->addPart(name_);
    auto* choices = new QHBoxLayout();
    choices->setSpacing(12);
    host_ = new QComboBox(this);
    host_->setObjectName(QStringLiteral("client-enrollment-host"));
    host_->setAccessibleName(QStringLiteral("Host"));
    for (MCPInstallSnippet::Host host : MCPInstallSnippet::allCases) {
        // The host's number travels as the item's data and enroll() casts it back, so the order of
        // the entries can change without changing what is enrolled.
        host_->addItem(qText(MCPInstallSnippet::title(host)), static_cast<int>(host));
    }
    host_->setFixedWidth(160);
    kit::darkPicker(host_);
    choices->addWidget(host_, 0, Qt::AlignVCenter);
    enroll_ = new kit::PrimaryButton(QStringLiteral("Enroll\u2026"), false, this);
    enroll_->setObjectName(QStringLiteral("client-enrollment-enroll"));
    enroll_->setAccessibleName(QStringLiteral("Enroll\u2026"));
    connect(enroll_, &QAbstractButton::clicked, this, [this] { enroll(); });
    choices->addWidget(enroll_, 0, Qt::AlignVCenter);
    enrolRow->addPart(choices);
    outer->addLayout(enrolRow);
    // A name longer than a name is kept says so as it is typed, before it is enrolled.
    nameNote_ = enrolmentLine({}, kit::V::meta.font(), kit::V::warning, this);
    nameNote_->setObjectName(QStringLiteral("client-enrollment-name-note"));
    nameNote_->hide();
    outer->addWidget(nameNote_);
    // Keeps the button and the note in step with the typed name. It runs on every change of the
    // text, including the clear() in enroll(), so the note for a name goes once that name has been
    // sent.
    const auto syncEnabled = [this] {
        const std::string typed = utf8(name_->text());
        kit::setButtonEnabled(enroll_, EnrolContent::enrollEnabled(typed));
        const std::optional<std::string> note = EnrolContent::nameCutNote(typed);
        nameNote_->setText(note ? qText(*note) : QString());
        nameNote_->setAccessibleName(nameNote_->text());
        nameNote_->setVisible(note.has_value());
    };
    connect(name_, &QLineEdit::textChanged, this, syncEnabled);
    // Run once by hand, since textChanged has not fired yet and the button must start in the state
    // that suits an empty field.
    syncEnabled();

    // Status line, only while the model has a message.
    status_ = enrolmentLine({}, kit::V::meta.font(), kit::V::secondaryText, this);
    status_->setObjectName(QStringLiteral("client-enrollment-status"));
    status_->hide();
    outer->addWidget(status_);

    // The list: in the host's scroll when embedded, in its own otherwise.
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("client-enrollment-list"));
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(12);
    if (embedded_) {
        outer->addWidget(list_);
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        // The list follows the viewport's width, which its wrapping lines need in order to wrap at
        // the pane's edge.
        scroll->setWidgetResizable(true);
        scroll->setWidget(list_);
        scroll->viewport()->setAutoFillBackground(false);
        outer->addWidget(scroll, 1);
    }
    // Draws the clients the model holds at this point; the first show event then reloads it, and a
    // change comes back through modelChanged.
    showClients();
}

ClientEnrollmentSettingsView::~ClientEnrollmentSettingsView() {
    // The snippet, and the only copy of its credential, goes with the view.
    if (context_.sheets != nullptr && issuedToken_ != 0) {
        context_.sheets->dismiss(issuedToken_);
    }
    // The grant sheet is shown by the host, not by this view, so it would otherwise stay up after
    // the view is gone.
    if (context_.sheets != nullptr && grantToken_ != 0) {
        context_.sheets->dismiss(grantToken_);
    }
}

QAbstractButton* ClientEnrollmentSettingsView::enrollButton() const { return enroll_; }

void ClientEnrollmentSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Only a show made by the program, such as turning to this page, reloads the
    // clients.
    if (!event->spontaneous()) {
        model_->reload();
    }
}

void ClientEnrollmentSettingsView::paintEvent(QPaintEvent*) {
    // Embedded, nothing is filled, so that the card behind the view shows through.
    if (!embedded_) {
        QPainter painter(this);
        painter.fillRect(rect(), kit::V::base);
    }
}

void ClientEnrollmentSettingsView::enroll() {
    const QString typed = name_->text();
    // The same test that enables the button, made again so that a call by any other route enrols
    // nothing for an unfit name.
    if (!EnrolContent::enrollEnabled(utf8(typed))) {
        return;
    }
    const auto host = static_cast<MCPInstallSnippet::Host>(host_->currentData().toInt());
    // The note and the name as it will be kept are stored before the model is called, because
    // syncIssued reads both when the new snippet arrives, however soon that is.
    const std::optional<std::string> cut = EnrolContent::nameCutNote(utf8(typed));
    enrolledNameNote_ = cut ? qText(*cut) : QString();
    enrolledName_ = ClientEnrollment::sanitizedDisplayName(utf8(typed)).value_or("");
    // The name goes as typed; the field empties at once and the host choice stays.
    name_->clear();
    // The text was copied into typed before the field was cleared, so the model still gets the
    // whole name.
    model_->enroll(utf8(typed), host);
}

// The aspects are flags and one change can carry several, so each is tested on its own rather than
// as alternatives.
void ClientEnrollmentSettingsView::modelChanged(ClientEnrollmentModel::Aspects aspects) {
    if (aspects & ClientEnrollmentModel::MessageAspect) {
        const auto& message = model_->message();
        status_->setVisible(message.has_value());
        // Without a message the line is only hidden; its old text stays in it, unseen, until the
        // next message replaces it.
        if (message) {
            status_->setText(qText(*message));
            status_->setAccessibleName(QStringLiteral("Enrollment status: ") + qText(*message));
        }
    }
    if (aspects & ClientEnrollmentModel::ClientsAspect) {
        showClients();
    }
    if (aspects & ClientEnrollmentModel::IssuedAspect) {
        syncIssued();
    }
}

// Rebuilds the whole list instead of patching it, but only when the rows or the folding differ
// from what is drawn. A reload that changes nothing therefore leaves the buttons, and the keyboard
// focus on them, alone.
void ClientEnrollmentSettingsView::showClients() {
    // Granting needs both the workspace model and a way to make the grant sheet; the rows are told
    // whether the two are there.
    const bool hasWorkspace = context_.model != nullptr && context_.grantSheet != nullptr;
    std::vector<EnrolContent::Row> rows;
    for (const EnrolledClient& client : model_->clients()) {
        rows.push_back(EnrolContent::row(client, hasWorkspace));
    }
    // listBuilt_ is needed for the first call: with no clients, the rows equal the still empty
    // shownRows_, and the text for an empty list would never be drawn.
    if (listBuilt_ && rows == shownRows_ && showsRevoked_ == builtShowingRevoked_) {
        return;
    }
    listBuilt_ = true;
    shownRows_ = rows;
    builtShowingRevoked_ = showsRevoked_;
    // takeAt hands the layout item to the caller, and deleting the item does not delete its
    // widget, so the two are freed separately. The widget goes through deleteLater because the
    // rebuild can start from a click on the toggle, a button in this very list whose signal is
    // still being delivered; hiding it takes it off the screen until then.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Revoked clients count as rows too: when only those are left, the toggle stands alone and
    // this text is not shown.
    if (rows.empty()) {
        auto* none = enrolmentLine(qText(EnrolContent::emptyList), kit::V::body.font(),
                                   kit::V::secondaryText, list_);
        none->setObjectName(QStringLiteral("client-enrollment-empty"));
        rows_->addWidget(none);
    }
    // The active clients first; the revoked ones, kept so that their credentials are known
    // when presented again, folded under one button that counts them.
    std::vector<const EnrolContent::Row*> revoked;
    for (const EnrolContent::Row& row : rows) {
        if (row.active) {
            rows_->addWidget(clientPanel(row));
        } else {
            // Points into rows, which must not be changed until the revoked panels below are
            // built.
            revoked.push_back(&row);
        }
    }
    if (revoked.empty()) {
        return;
    }
    auto* toggle = new kit::SecondaryButton(
        qText(EnrolContent::revokedToggle(revoked.size(), showsRevoked_)), false, list_);
    toggle->setObjectName(QStringLiteral("client-enrollment-revoked-toggle"));
    toggle->setAccessibleName(toggle->text());
    // The rows are the same after a click, but showsRevoked_ now differs from
    // builtShowingRevoked_, so showClients does not return early. It rebuilds the list, replacing
    // this button with one whose title fits the new state.
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        showsRevoked_ = !showsRevoked_;
        showClients();
    });
    rows_->addWidget(toggle, 0, Qt::AlignLeft);
    if (showsRevoked_) {
        for (const EnrolContent::Row* row : revoked) {
            rows_->addWidget(clientPanel(*row));
        }
    }
}

// Builds one client's panel: the row decides the texts and which buttons appear, while the client
// looked up in the model is what the rotate and revoke buttons act on. The row's id must belong to
// a client the model holds at the time of the call, as it does for the rows showClients has just
// made.
QWidget* ClientEnrollmentSettingsView::clientPanel(const EnrolContent::Row& row) {
    auto* panel = new kit::Panel(16, list_);
    panel->setObjectName(QStringLiteral("client-") + qText(row.id.toString()));
    // The actions beside the text, past a gap of at least 16 after the row's spacing of
    // 16, while the text keeps a readable width; under it in a narrow pane.
    auto* line = new kit::V1BesideOrBelow(16 + 16, 12, clientTextRoom);
    auto* text = new QVBoxLayout();
    text->setSpacing(4);
    // A long name wraps rather than pushing the row past the pane.
    auto* name = enrolmentLine(qText(row.name), kit::V::cardTitle.font(), kit::V::text, panel);
    name->setAccessibleName(qText(row.name));
    text->addWidget(name);
    auto* detail =
        enrolmentLine(qText(row.detail), kit::V::meta.font(), kit::V::secondaryText, panel);
    detail->setObjectName(QStringLiteral("client-detail"));
    detail->setAccessibleName(qText(row.detail));
    text->addWidget(detail);
    if (row.installPathHint) {
        text->addWidget(enrolmentLine(qText(*row.installPathHint), kit::V::meta.font(),
                                      kit::V::secondaryText, panel));
    }
    text->addStretch(1);
    line->addPart(text);
    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    const auto found = std::find_if(model_->clients().begin(), model_->clients().end(),
                                    [&](const EnrolledClient& c) { return c.id == row.id; });
    // Copied, because the buttons' handlers run later, when a reload may have replaced the model's
    // clients and a reference into them would dangle.
    const EnrolledClient client = *found;
    if (row.active) {
        // The paused label takes the place of the grant button, so a row with both flags set shows
        // only the label. Rotate has its own flag, and every active client can be revoked.
        if (row.showsPaused) {
            auto* paused = kit::plainLabel(qText(EnrolContent::pausedLabel),
                                           kit::V::micro.font(), kit::V::warning, panel);
            kit::setPlainToolTip(paused, EnrolContent::pausedExplanation);
            paused->setAccessibleName(qText(row.pausedAccessibleName));
            actions->addWidget(paused, 0, Qt::AlignVCenter);
        } else if (row.showsGrant) {
            auto* grant = secondary(QStringLiteral("Grant auto-allow\u2026"),
                                    row.grantAccessibleName, EnrolContent::grantHintText(), panel);
            const UUID id = row.id;
            connect(grant, &QAbstractButton::clicked, this, [this, id] { openGrant(id); });
            actions->addWidget(grant, 0, Qt::AlignTop);
        }
        if (row.showsRotate) {
            auto* rotate = secondary(QStringLiteral("Rotate\u2026"), row.rotateAccessibleName,
                                     EnrolContent::rotateHint, panel);
            // The host comes from the client itself, not from the picker in the enrol row, which
            // may be set to another one.
            connect(rotate, &QAbstractButton::clicked, this, [this, client] {
                model_->rotate(client, EnrolContent::host(client));
            });
            actions->addWidget(rotate, 0, Qt::AlignTop);
        }
        auto* revoke = secondary(QStringLiteral("Revoke\u2026"), row.revokeAccessibleName,
                                 EnrolContent::revokeHint, panel);
        connect(revoke, &QAbstractButton::clicked, this,
                [this, client] { confirmRevoke(client); });
        actions->addWidget(revoke, 0, Qt::AlignTop);
    } else {
        auto* revoked = kit::plainLabel(qText(EnrolContent::revokedLabel), kit::V::micro.font(),
                                        kit::V::danger, panel);
        revoked->setObjectName(QStringLiteral("client-revoked"));
        revoked->setAccessibleName(qText(EnrolContent::revokedLabel));
        actions->addWidget(revoked, 0, Qt::AlignTop);
    }
    line->addPart(actions);
    panel->contentLayout()->addLayout(line);
    return panel;
}

void ClientEnrollmentSettingsView::confirmRevoke(const EnrolledClient& client) {
    // A revocation cannot be undone: the owner is asked first, with what it does.
    if (context_.sheets == nullptr) {
        // Without a sheet host there is nowhere to put the question, and the revocation goes ahead
        // at once.
        model_->revoke(client);
        return;
    }
    // The confirmation is shown by the host and may be answered after this view is gone; the
    // guarded pointer is null by then and the answer does nothing.
    QPointer<ClientEnrollmentSettingsView> self = this;
    SettingsConfirmation confirmation =
        settingsConfirmation(QStringLiteral("revoke-client-confirmation"),
                             EnrolContent::revokeDialog(client.displayName));
    confirmation.onConfirm = [self, client] {
        if (self) {
            self->model_->revoke(client);
        }
    };
    presentSettingsConfirmation(context_.sheets, std::move(confirmation));
}

// Brings the sheet in line with the model's issued snippet: keeps the sheet already showing it,
// takes down one made for another, and presents a new one when there is something to show.
void ClientEnrollmentSettingsView::syncIssued() {
    SheetHost* host = context_.sheets;
    const auto& issued = model_->issued();
    // The id alone is not enough: if the sheet has been destroyed meanwhile, the guarded
    // issuedSheet_ is null and a new one is presented.
    if (issued && issuedFor_ == issued->id() && issuedSheet_) {
        return;
    }
    if (host != nullptr && issuedToken_ != 0) {
        // Zeroed before the host is told. Were token 7 still stored while the host reports 7 as
        // dismissed, the handler connected below would match it and call dismissIssued, dropping
        // the new snippet that this call is about to show.
        const quint64 token = std::exchange(issuedToken_, 0);
        host->dismiss(token);
    }
    issuedSheet_ = nullptr;
    issuedFor_.reset();
    if (!issued || host == nullptr) {
        return;
    }
    QPointer<ClientEnrollmentSettingsView> self = this;
    // Used both by the sheet itself and by the host's keys. The token and the sheet's fields are
    // cleared before dismissIssued, since the model's change can lead back into syncIssued, which
    // must find no sheet left to dismiss; the local copy of the token then closes the sheet. A
    // second call finds zero and does not ask the host again.
    const auto dismiss = [self] {
        if (!self) {
            return;
        }
        const quint64 token = std::exchange(self->issuedToken_, 0);
        self->issuedSheet_ = nullptr;
        self->issuedFor_.reset();
        self->model_->dismissIssued();
        if (token != 0 && self->context_.sheets) {
            self->context_.sheets->dismiss(token);
        }
    };
    auto* sheet = new IssuedSnippetSheet(
        issued->client.displayName, issued->snippet,
        [self] {
            if (self) {
                self->model_->copyIssuedSnippet();
                // The outcome is read from the model's message after the copy; any message other
                // than copyFailedMessage is shown as a success. The cast gives null if the sheet
                // has gone meanwhile, and nothing is shown.
                auto* shown = qobject_cast<IssuedSnippetSheet*>(self->issuedSheet_.data());
                if (shown != nullptr && self->model_->message()) {
                    shown->showCopyOutcome(
                        qText(*self->model_->message()),
                        *self->model_->message() != ClientEnrollmentModel::copyFailedMessage);
                }
            }
        },
        dismiss);
    sheet->setObjectName(QStringLiteral("issued-snippet-sheet"));
    // A rotation keeps the name it had; only the enrolment just made says it was cut.
    if (issued->client.displayName == enrolledName_ && !issued->client.rotatedAt) {
        // The exchange leaves the stored note empty, so a later sheet for a client of the same
        // name does not repeat it.
        sheet->showNameNote(std::exchange(enrolledNameNote_, QString()));
    }
    // The sheet and its id are recorded before it is presented, so that a syncIssued call arriving
    // during present() finds them matching and does not build a second sheet.
    issuedSheet_ = sheet;
    issuedFor_ = issued->id();
    issuedToken_ = host->present(sheet, QSize(IssuedSnippetSheet::sheetWidth, 0),
                                 SheetHost::Keys{dismiss, {}});
    // Closed by the host some other way (another sheet took its place): the snippet goes.
    const quint64 token = issuedToken_;
    // One such connection is added for each sheet presented and lasts as long as the view and the
    // host do, so the handler compares the token it captured. After sheets 3 and 5, closing 5
    // calls both handlers and only the second can match. A close through dismiss has already
    // zeroed issuedToken_, so neither does anything.
    connect(host, &SheetHost::dismissed, this, [self, token](quint64 closed) {
        if (self && closed == token && self->issuedToken_ == token) {
            self->issuedToken_ = 0;
            self->issuedSheet_ = nullptr;
            self->issuedFor_.reset();
            self->model_->dismissIssued();
        }
    });
}

// Follows the same token scheme as the issued sheet, but there is nothing in the enrolment model
// to drop when it closes; only grantingFor_, the client being granted, is reset.
void ClientEnrollmentSettingsView::openGrant(const UUID& clientID) {
    if (!context_.grantSheet || context_.model == nullptr || context_.sheets == nullptr) {
        return;
    }
    grantingFor_ = clientID;
    QPointer<ClientEnrollmentSettingsView> self = this;
    const auto dismiss = [self] {
        if (!self) {
            return;
        }
        const quint64 token = std::exchange(self->grantToken_, 0);
        self->grantingFor_.reset();
        if (token != 0 && self->context_.sheets) {
            self->context_.sheets->dismiss(token);
        }
    };
    // The maker is given dismiss so that the sheet's own controls can close it; the host's keys
    // get the same function below.
    const SettingsChildSheet sheet = context_.grantSheet(*context_.model, clientID, dismiss);
    // No widget means there is nothing to present, so the client is forgotten and grantToken_ is
    // left as it was.
    if (sheet.widget == nullptr) {
        grantingFor_.reset();
        return;
    }
    grantToken_ = context_.sheets->present(sheet.widget, sheet.size, SheetHost::Keys{dismiss, {}});
    const quint64 token = grantToken_;
    // Covers a close that did not go through dismiss, where the token is still stored and the
    // client still marked as being granted.
    connect(context_.sheets, &SheetHost::dismissed, this, [self, token](quint64 closed) {
        if (self && closed == token && self->grantToken_ == token) {
            self->grantToken_ = 0;
            self->grantingFor_.reset();
        }
    });
}

// The page is returned without a parent, so the caller has to place it in a layout or otherwise
// own it.
QWidget* makeSettingsClientsSection(const SettingsPageContext& context) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    // Embedded, the view hides its title, which the card carries instead, and adds no scroll area,
    // leaving scrolling to whatever holds the page.
    auto* view = new ClientEnrollmentSettingsView(true, context);
    auto* card =
        new kit::SettingsCard(qText(EnrolContent::title), std::nullopt, std::nullopt, true, view);
    card->setObjectName(QStringLiteral("clients-card"));
    column->addWidget(card);
    return page;
}

}  // namespace quorvane::pages
