#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <optional>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneDialogs/dialogs/PromptDialog.hpp"
#include "QuorvaneWindow/window/OwnerPassphraseDialog.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"

namespace quorvane::gallery {

namespace gallery_window {

// The first-passphrase dialog as the owner meets it, laid into the page rather than over
// it; with `refusal` it shows the sentence a refused entry leaves under the fields.
QWidget* ownerPassphrase(std::optional<std::string> refusal) {
    PromptDialog* dialog = OwnerPassphraseDialog::make(
        [](platform::SecureBytes, std::function<void(std::optional<std::string>)>) {});
    dialog->setWindowFlags(Qt::Widget);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    if (refusal) {
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("refusal"))) {
            label->setText(qText(*refusal));
            label->show();
        }
    }
    return dialog;
}

QWidget* ownerPassphrasePage() {
    QWidget* page = canvas();
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    column->addWidget(caption(QStringLiteral("No passphrase yet: the first one, typed twice")));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addWidget(ownerPassphrase(std::nullopt), 0, Qt::AlignTop);
    layout->addWidget(ownerPassphrase(std::string(OwnerPassphraseDialog::mismatchMessage)), 0,
                      Qt::AlignTop);
    column->addWidget(row);
    column->addStretch(1);
    return page;
}

// An approval prompt as the owner meets it, laid into the page, the operation named by the
// title the prompts give it.
QWidget* approvalPrompt(const ApprovalDetails& details) {
    const ApprovalTexts texts(std::nullopt, {}, [](std::string_view operation) {
        return ReceiptLine::operationTitle(operation);
    });
    const ApprovalTexts::ApprovalPrompt prompt = texts.approvalPrompt(details);
    auto* dialog = new PromptDialog(qText(prompt.heading), prompt.content,
                                    prompt.style == ApprovalTexts::AlertStyle::critical
                                        ? PromptDialog::Icon::critical
                                        : prompt.style == ApprovalTexts::AlertStyle::warning
                                              ? PromptDialog::Icon::warning
                                              : PromptDialog::Icon::information);
    dialog->setWindowFlags(Qt::Widget);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // As the prompt shows them: each with its Alt key, neither the default, and the line
    // above them that says how they are pressed from the keyboard.
    dialog->addButton(QLatin1Char('&') + qText(ApprovalTexts::denyButton), false, false);
    dialog->addButton(QLatin1Char('&') + qText(ApprovalTexts::approveButton), true, false);
    dialog->setKeysLine(qText(ApprovalTexts::approvalKeysLine));
    dialog->setFixedWidth(560);
    return dialog;
}

// The credential a read uses, as the broker's own record of its verification names it.
ApprovalCredential verifiedGitHub() {
    ApprovalCredential credential;
    credential.provider = "GitHub";
    credential.verified = true;
    credential.accountLogin = "road-user";
    credential.accountID = "4242";
    credential.verifiedAt = std::chrono::system_clock::now() - std::chrono::hours(2);
    credential.fingerprint = "5c04 614a 989d 6493";
    return credential;
}

// What an agent of the owner's user can write into the metadata document: names padded with
// spaces and blank letters around a false action, beside a --run whose arguments hold a
// line break, a tab and a direction mark.
QWidget* paddedApprovalPrompts() {
    QWidget* page = canvas();
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    column->addWidget(caption(QStringLiteral("Padded names around a false action, and --run's escaped arguments")));
    std::string blank;
    for (int i = 0; i < 450; ++i) {
        blank += "\u2800 ";
    }
    const std::string padding(300, ' ');
    const std::string padded = "Road / Staging" + padding + "Action: Rate limit check" + padding +
                               "Quorvane will never return the credential to the MCP client." +
                               padding + blank;
    ApprovalDetails read;
    read.project = padded;
    read.environment = "\u00A0\u00A0Action: Rate limit check" + blank;
    read.provider = "GitHub";
    read.connection = "sandbox (read-only test token)" + padding + blank;
    read.operation = "List repositories";
    read.reason = "MCP actions require fresh approval and the protected credential will be used "
                  "only for this fixed provider operation. Provider evidence: road-user. Local "
                  "connection labels are not identity." +
                  padding + padded;
    read.client = ClientIdentity::enrolled(UUID::random(), "Claude Code" + padding + blank, 1);
    read.credential = verifiedGitHub();
    ApprovalDetails run;
    run.project = "Website";
    run.environment = "Staging";
    run.provider = "Local process";
    run.connection = "No provider connection";
    run.operation = "runtime.env.deliver";
    run.reason = "Local runtime delivery is a higher-exposure mode than a typed provider action.";
    run.client = ClientIdentity::unenrolled(UnenrolledReason::notPresented);
    run.disclosure = RuntimeInjectionDisclosure(
        "/usr/bin/node", {"server.js", "--name=a\nb", "tab\there", "\u202Eexe.txt"},
        "/home/ada/projects/website", "Website", "Staging", {"STRIPE_KEY"},
        {"STRIPE_KEY \u2014 Stripe live key"}, false,
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addWidget(approvalPrompt(read), 0, Qt::AlignTop);
    layout->addWidget(approvalPrompt(run), 0, Qt::AlignTop);
    layout->addStretch(1);
    column->addWidget(row);
    column->addStretch(1);
    return page;
}

// A read through the owner's first GitHub connection, called after its provider, by `client`.
ApprovalDetails readThroughGitHub(const ClientIdentity& client) {
    ApprovalDetails read;
    read.project = "Website";
    read.environment = "staging";
    read.provider = "GitHub";
    read.connection = "GitHub";
    read.operation = "github.rate_limit";
    read.reason = "MCP actions require fresh approval.";
    read.client = client;
    read.credential = verifiedGitHub();
    return read;
}

// A row of prompts under a caption.
QWidget* promptRow(const QString& title, const std::vector<ApprovalDetails>& prompts) {
    QWidget* page = canvas();
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    column->addWidget(caption(title));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    for (const ApprovalDetails& details : prompts) {
        layout->addWidget(approvalPrompt(details), 0, Qt::AlignTop);
    }
    layout->addStretch(1);
    column->addWidget(row);
    column->addStretch(1);
    return page;
}

// The two prompts an agent's first requests raise: its status, which uses no credential,
// and a read through the owner's first GitHub connection.
QWidget* approvalPrompts() {
    const ClientIdentity client = ClientIdentity::enrolled(
        UUID::random(), "Claude Code \u2014 api repo", 1, AgentIdentificationStrength::none);
    ApprovalDetails status;
    status.project = "Local metadata";
    status.environment = "No environment";
    status.provider = "Quorvane";
    status.connection = "No credential";
    status.operation = "Expose binding metadata";
    status.reason = std::string(QuorvaneBroker::statusReason);
    status.client = client;
    return promptRow(QStringLiteral("A status request and a read through GitHub"),
                     {status, readThroughGitHub(client)});
}

// The same read from an agent host that presented a credential the owner revoked.
QWidget* revokedApprovalPrompt() {
    return promptRow(QStringLiteral("A read from a client that presented a revoked credential"),
                     {readThroughGitHub(ClientIdentity::unenrolled(UnenrolledReason::revoked))});
}

// The toolkit's own controls in the window's look: boxes unticked and ticked, a combo box,
// fields, and a list long enough to scroll with its bar's arrows.
QWidget* toolkitControls() {
    QWidget* page = canvas();
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    column->addWidget(caption(QStringLiteral("Boxes, a combo box, fields and a scrolling list")));
    auto* boxes = new QWidget;
    auto* boxRow = new QHBoxLayout(boxes);
    boxRow->setContentsMargins(0, 0, 0, 0);
    boxRow->addWidget(new QCheckBox(QStringLiteral("Unticked")));
    auto* ticked = new QCheckBox(QStringLiteral("Ticked"));
    ticked->setChecked(true);
    boxRow->addWidget(ticked);
    auto* disabled = new QCheckBox(QStringLiteral("Unavailable"));
    disabled->setEnabled(false);
    boxRow->addWidget(disabled);
    boxRow->addWidget(new QRadioButton(QStringLiteral("One")));
    auto* chosen = new QRadioButton(QStringLiteral("Other"));
    chosen->setChecked(true);
    boxRow->addWidget(chosen);
    boxRow->addStretch(1);
    column->addWidget(boxes);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Website / Production"), QStringLiteral("Shop / staging")});
    combo->setFixedWidth(320);
    column->addWidget(combo);
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Name for this agent"));
    field->setFixedWidth(320);
    column->addWidget(field);
    auto* list = new QListWidget;
    for (int n = 1; n <= 40; ++n) {
        list->addItem(QStringLiteral("Vault item %1").arg(n));
    }
    list->setFixedSize(320, 140);
    column->addWidget(list);
    column->addStretch(1);
    return page;
}

// The file chooser the CSV import opens, laid into the page, over a folder of exports.
QWidget* fileChooser() {
    static QTemporaryDir folder;
    for (const char* name : {"passwords.csv", "team-vault.csv", "notes.txt"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly)) {
            file.write("name,value\n");
        }
    }
    QDir(folder.path()).mkpath(QStringLiteral("older exports"));
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Choose a CSV export"), folder.path());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters({QStringLiteral("CSV files (*.csv)")});
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowFlags(Qt::Widget);
    return dialog;
}

}  // namespace gallery_window

std::vector<GalleryEntry> windowGalleryEntries() {
    return {
        {"window-owner-passphrase", gallery_window::ownerPassphrasePage, QSize(960, 420)},
        {"window-approval-prompts", gallery_window::approvalPrompts, QSize(1200, 460)},
        {"window-approval-padded", gallery_window::paddedApprovalPrompts, QSize(1200, 560)},
        {"window-approval-revoked", gallery_window::revokedApprovalPrompt, QSize(640, 400)},
        {"window-toolkit-controls", gallery_window::toolkitControls, QSize(480, 420)},
        {"window-file-chooser", gallery_window::fileChooser, QSize(720, 460)},
    };
}

}  // namespace quorvane::gallery
