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
    auto* dialog = new PromptDialog(qText(prompt.heading), qText(prompt.informativeText),
                                    prompt.style == ApprovalTexts::AlertStyle::critical
                                        ? PromptDialog::Icon::critical
                                        : prompt.style == ApprovalTexts::AlertStyle::warning
                                              ? PromptDialog::Icon::warning
                                              : PromptDialog::Icon::information);
    dialog->setWindowFlags(Qt::Widget);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->addButton(qText(ApprovalTexts::denyButton), false, false);
    dialog->addButton(qText(ApprovalTexts::approveButton), true, true);
    dialog->setFixedWidth(440);
    return dialog;
}

// The two prompts an agent's first requests raise: its status, which uses no credential,
// and a read through the owner's first GitHub connection, called after its provider.
QWidget* approvalPrompts() {
    QWidget* page = canvas();
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    column->addWidget(caption(QStringLiteral(
        "A status request, a read through GitHub, and the read from a revoked credential")));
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
    ApprovalDetails read = status;
    read.project = "Website";
    read.environment = "staging";
    read.provider = "GitHub";
    read.connection = "GitHub";
    read.operation = "github.rate_limit";
    read.reason = "MCP actions require fresh approval.";
    // The same read from an agent host that presented a credential the owner revoked.
    ApprovalDetails revoked = read;
    revoked.client = ClientIdentity::unenrolled(UnenrolledReason::revoked);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addWidget(approvalPrompt(status), 0, Qt::AlignTop);
    layout->addWidget(approvalPrompt(read), 0, Qt::AlignTop);
    layout->addWidget(approvalPrompt(revoked), 0, Qt::AlignTop);
    layout->addStretch(1);
    column->addWidget(row);
    column->addStretch(1);
    return page;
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
        {"window-approval-prompts", gallery_window::approvalPrompts, QSize(1440, 560)},
        {"window-toolkit-controls", gallery_window::toolkitControls, QSize(480, 420)},
        {"window-file-chooser", gallery_window::fileChooser, QSize(720, 460)},
    };
}

}  // namespace quorvane::gallery
