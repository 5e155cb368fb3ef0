#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <fstream>
#include <memory>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/secrets/SecretEntryField.hpp"
#include "QuorvaneWindow/pages/secrets/SecretTypePickerCards.hpp"
#include "QuorvaneWindow/pages/secrets/TypedAddSecretSheet.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"

namespace quorvane::gallery {

namespace gallery_add_secret {

const UUID receipts = UUID::random();

// A model over a document with the Personal vault and its folder Receipts, loaded before
// the sheet is built so that the sheet's destination line names them.
WorkspaceModel* loadedModel(QObject* owner) {
    static QTemporaryDir directory;
    auto store = std::make_shared<MetadataStore>(
        directory.filePath(QStringLiteral("metadata")).toStdString());
    store->update([](QuorvaneMetadata& document) {
        document.vaults = {Vault::personal(platform::SystemClock::shared().now())};
        document.folders = {
            Folder(receipts, QuorvaneMetadata::defaultVaultID, std::nullopt, "Receipts", 0)};
    });
    auto* model = new WorkspaceModel(store, false, {}, owner);
    QEventLoop loop;
    model->refresh([&loop] { loop.quit(); });
    loop.exec();
    return model;
}

std::string file(const std::string& name, const std::string& bytes) {
    static QTemporaryDir directory;
    const std::string path = directory.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The sheet presented by the host over a page, as the vault page shows it.
QWidget* sheetOver(const QString& note, VaultItemType type,
                   const std::function<void(pages::TypedAddSecretSheet&)>& fill) {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(note));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    WorkspaceModel* model = loadedModel(page);
    auto* host = new SheetHost(page);
    host->setParent(page);
    pages::TypedAddSecretSheet::present(*host, *model, VaultScope::folder(receipts), type);
    if (auto* sheet = qobject_cast<pages::TypedAddSecretSheet*>(host->currentSheet())) {
        fill(*sheet);
    }
    return page;
}

QWidget* picker(bool compact) {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(compact ? QStringLiteral("Type picker, compact: two columns")
                                              : QStringLiteral("Type picker: three columns")));
    page->layout()->addWidget(new pages::SecretTypePickerCards(compact, [](const VaultItemType&) {}));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

}  // namespace gallery_add_secret

std::vector<GalleryEntry> addSecretGalleryEntries() {
    using namespace gallery_add_secret;
    return {
        {"secrets-type-picker", [] { return picker(false); }, QSize(760, 400)},
        {"secrets-type-picker-compact", [] { return picker(true); }, QSize(520, 540)},
        {"secrets-add-ssh-key",
         [] {
             return sheetOver(
                 QStringLiteral("New SSH key: a pasted 4-line private key, a passphrase"),
                 VaultItemType::sshKey, [](pages::TypedAddSecretSheet& sheet) {
                     sheet.nameField()->setText(QStringLiteral("Build box"));
                     QString key = QStringLiteral(
                         "-----BEGIN OPENSSH PRIVATE KEY-----\n"
                         "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
                         "QyNTUxOQAAACD0tX2fRjJ3VYpQ3mWn8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"
                         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"
                         "-----END OPENSSH PRIVATE KEY-----\n");
                     sheet.fields()[0].secret->insert(key);
                     sheet.fields()[1].plainText->setPlainText(
                         QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI builder@box"));
                     QString passphrase = QStringLiteral("correct horse");
                     sheet.fields()[2].secret->insert(passphrase);
                 });
         },
         QSize(900, 820)},
        {"secrets-add-certificate",
         [] {
             return sheetOver(
                 QStringLiteral("New certificate: a PEM certificate and a PNG picked"),
                 VaultItemType::certificate, [](pages::TypedAddSecretSheet& sheet) {
                     static desktop::ScriptedFilePanel panel;
                     desktop::FilePanel::replaceShared(&panel);
                     panel.answers.push_back(file(
                         "staging-api.example.com-chain-2026-with-a-long-name.pem",
                         "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUQ\n"
                         "-----END CERTIFICATE-----\n"));
                     panel.answers.push_back(
                         file("receipt.png", std::string("\x89PNG\r\n\x1A\n") + std::string(12700, 'p')));
                     sheet.chooseFile();
                     sheet.chooseFile();
                     desktop::FilePanel::replaceShared(nullptr);
                 });
         },
         QSize(900, 820)},
        {"secrets-add-api-key",
         [] {
             return sheetOver(
                 QStringLiteral("New API key: blank name, Save disabled, empty well hidden"),
                 VaultItemType::apiKey, [](pages::TypedAddSecretSheet&) {});
         },
         QSize(900, 820)},
    };
}

}  // namespace quorvane::gallery
