#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/secrets/SecretEntryField.hpp"
#include "QuorvaneWindow/pages/secrets/SecretTypePickerCards.hpp"
#include "QuorvaneWindow/pages/secrets/TypedAddSecretSheet.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/MemoryScan.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace typed_add_secret_sheet_tests {

using approvaltest::offscreenApplication;

const Date now = Date{} + std::chrono::hours(24 * 365 * 56);
const UUID receiptsFolder = UUID::random();

// Values by account in memory.
class MemoryKeychain final : public SecretVault {
  public:
    void save(platform::ByteView value, const std::string& account) override {
        std::lock_guard guard(mutex_);
        values_[account] = std::string(value.begin(), value.end());
    }
    VaultSecret read(const std::string& account, const std::string& prompt) override {
        return read(account, prompt, std::nullopt);
    }
    VaultSecret read(const std::string& account, const std::string&,
                     const std::optional<OwnerAuthentication>&) override {
        std::lock_guard guard(mutex_);
        auto found = values_.find(account);
        if (found == values_.end()) {
            throw QuorvaneError::destinationNotFound();
        }
        return VaultSecret(platform::Bytes(found->second.begin(), found->second.end()));
    }
    void delete_(const std::string& account) override {
        std::lock_guard guard(mutex_);
        values_.erase(account);
    }
    std::optional<std::string> value(const std::string& account) const {
        std::lock_guard guard(mutex_);
        auto found = values_.find(account);
        return found == values_.end() ? std::nullopt : std::optional(found->second);
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

class AnsweringAuthenticator final : public OwnerAuthenticating {
  public:
    OwnerAuthentication authenticateOwner(const std::string&,
                                          const std::set<std::string>& unlocking) override {
        return OwnerAuthentication(UUID::random(), platform::SystemClock::shared().now(),
                                   unlocking, nullptr);
    }
    using OwnerAuthenticating::authenticateOwner;
};

// A model over a document with the Personal vault and its folder Receipts.
struct World {
    testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    desktop::Background background{1};
    desktop::ScriptedFilePanel panel;
    std::unique_ptr<WorkspaceModel> model;
    int dismissals = 0;

    World() {
        offscreenApplication();
        store->update([&](QuorvaneMetadata& stored) {
            stored.vaults = {Vault::personal(now)};
            stored.folders = {Folder(receiptsFolder, QuorvaneMetadata::defaultVaultID,
                                     std::nullopt, "Receipts", 0)};
        });
        WorkspaceServices services;
        services.vault = keychain;
        services.authenticator = std::make_shared<AnsweringAuthenticator>();
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        model->setActivePage(ShellPage::vault);
        bool done = false;
        model->refresh([&] { done = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return done; }));
    }
    ~World() {
        model.reset();
        background.waitForIdle();
    }

    std::unique_ptr<TypedAddSecretSheet> sheet(VaultItemType type,
                                               VaultScope scope = VaultScope::folder(receiptsFolder)) {
        auto made = std::make_unique<TypedAddSecretSheet>(*model, scope, type,
                                                          [this] { ++dismissals; }, &panel);
        made->show();
        return made;
    }

    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const auto path = directory / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

std::string png(std::size_t size) {
    std::string bytes = "\x89PNG\r\n\x1A\n";
    bytes.resize(size, 'p');
    return bytes;
}

QString keyOf(const TypedAddSecretSheet::FieldRow& row) {
    return row.key->text();
}

void typeInto(QWidget* editor, const QString& text) {
    editor->setFocus();
    apptest::type(editor, text);
}

const std::string pemKey =
    "-----BEGIN OPENSSH PRIVATE KEY-----\r\n"
    "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\r\n"
    "QyNTUxOQAAACD0tX2fRjJ3VYpQ3mWn8\tAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"
    "-----END OPENSSH PRIVATE KEY-----\n";

// The picker: six cards in type order, two or three columns, each read as "Add a " and
// its title, 132 points high; a press reports its type once.
TEST(SecretTypePickerCards, LaysOutTheTypesAndReportsAPress) {
    offscreenApplication();
    for (bool compact : {true, false}) {
        std::vector<VaultItemType> chosen;
        SecretTypePickerCards picker(compact, [&](const VaultItemType& type) {
            chosen.push_back(type);
        });
        picker.resize(compact ? 420 : 720, 400);
        picker.show();
        ASSERT_EQ(picker.cards().size(), 6u);
        const int columns = compact ? 2 : 3;
        for (int index = 0; index < 6; ++index) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            picker.grid()->getItemPosition(picker.grid()->indexOf(picker.cards()[index]), &row,
                                           &column, &rowSpan, &columnSpan);
            EXPECT_EQ(row, index / columns);
            EXPECT_EQ(column, index % columns);
            EXPECT_EQ(picker.cards()[index]->height(), 132);
        }
        EXPECT_EQ(picker.grid()->rowCount(), compact ? 3 : 2);
        EXPECT_EQ(picker.cards()[0]->accessibleName(), QStringLiteral("Add a API Key"));
        EXPECT_EQ(picker.cards()[1]->accessibleName(), QStringLiteral("Add a Password"));
        EXPECT_EQ(picker.cards()[5]->accessibleDescription(),
                  QStringLiteral("Fields you name yourself, each marked secret or not."));
        QWidget* ssh = apptest::find(&picker, QAccessible::Button, QStringLiteral("Add a SSH Key"));
        ASSERT_NE(ssh, nullptr);
        apptest::click(ssh);
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_EQ(chosen[0], VaultItemType::sshKey);
        ASSERT_NE(apptest::find(&picker, QAccessible::Heading,
                                QStringLiteral("What do you want to keep here?")),
                  nullptr);
    }
}

// A sheet starts with the template fields of its type, empty, the multi-line secrets in
// the masked multi-line editor; the certificate shows only its empty file well.
TEST(TypedAddSecretSheet, StartsWithTheTypesTemplate) {
    World world;
    auto ssh = world.sheet(VaultItemType::sshKey);
    ASSERT_EQ(ssh->fields().size(), 3u);
    EXPECT_EQ(keyOf(ssh->fields()[0]), QStringLiteral("Private Key"));
    EXPECT_EQ(keyOf(ssh->fields()[1]), QStringLiteral("Public Key"));
    EXPECT_EQ(keyOf(ssh->fields()[2]), QStringLiteral("Passphrase"));
    EXPECT_TRUE(ssh->fields()[0].isSecret);
    EXPECT_FALSE(ssh->fields()[1].isSecret);
    EXPECT_TRUE(ssh->fields()[2].isSecret);
    ASSERT_NE(ssh->fields()[0].secret, nullptr);
    EXPECT_EQ(ssh->fields()[0].secret->lines(), SecretEntryField::Lines::multiple);
    EXPECT_NE(ssh->fields()[1].plainText, nullptr);
    ASSERT_NE(ssh->fields()[2].secret, nullptr);
    EXPECT_EQ(ssh->fields()[2].secret->lines(), SecretEntryField::Lines::single);
    EXPECT_EQ(ssh->fields()[0].secret->accessibleName(), QStringLiteral("Private Key value"));
    EXPECT_EQ(ssh->fields()[0].secret->accessibleDescription(),
              QStringLiteral("Never displayed again after it is saved"));
    EXPECT_EQ(ssh->fields()[2].secretToggle->accessibleName(),
              QStringLiteral("Mark Passphrase as secret"));
    // A row reads, and tabs, name, value, secret mark, remove.
    const std::vector<std::string> row = apptest::accessibilityDump(ssh->fields()[0].row);
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row[1].rfind("  EditableText \"Field name\"", 0), 0u) << row[1];
    EXPECT_EQ(row[2].rfind("  EditableText \"Private Key value\"", 0), 0u) << row[2];
    EXPECT_EQ(row[3].rfind("  CheckBox \"Mark Private Key as secret\"", 0), 0u) << row[3];
    EXPECT_EQ(row[4], "  Button \"Remove Private Key\"");
    EXPECT_EQ(ssh->fields()[0].key->nextInFocusChain(), ssh->fields()[0].secret);
    EXPECT_EQ(ssh->destinationLine()->text(), QStringLiteral("Filed in Personal / Receipts"));
    EXPECT_FALSE(ssh->fileWell()->isVisible());
    EXPECT_FALSE(ssh->saveButton()->isEnabled());
    EXPECT_TRUE(apptest::waitUntil([&] { return ssh->nameField()->hasFocus(); }));
    QWidget* selected = apptest::find(ssh.get(), QAccessible::Button, QStringLiteral("SSH Key type"));
    ASSERT_NE(selected, nullptr);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(selected)->state().selected);

    for (VaultItemType type : {VaultItemType::certificate, VaultItemType::custom}) {
        auto sheet = world.sheet(type);
        EXPECT_TRUE(sheet->fields().empty());
        EXPECT_EQ(sheet->fieldList()->isVisible(), type == VaultItemType::custom);
        EXPECT_EQ(sheet->fileWell()->isVisible(), type == VaultItemType::certificate);
        sheet->nameField()->setText(QStringLiteral("Thing"));
        EXPECT_FALSE(sheet->canSave());
    }
    auto certificate = world.sheet(VaultItemType::certificate);
    EXPECT_NE(apptest::findId(certificate.get(), QStringLiteral("empty-well")), nullptr);
    EXPECT_NE(apptest::find(certificate.get(), QAccessible::StaticText,
                            QStringLiteral("Choose a certificate")),
              nullptr);
}

// Save follows the name, the secret fields and the rows as the owner edits them.
TEST(TypedAddSecretSheet, SaveIsEnabledOnlyWhenTheItemCanBeSaved) {
    World world;
    auto sheet = world.sheet(VaultItemType::apiKey);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->nameField()->setText(QStringLiteral("Stripe"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    typeInto(sheet->fields()[1].secret, QStringLiteral("sk_live_1"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    typeInto(sheet->fields()[2].secret, QStringLiteral(" "));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->fields()[2].secret->clear();
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // A secret row whose name is blanked no longer counts.
    sheet->fields()[2].key->setText(QString());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    // A custom item starts empty; an added row is secret and unnamed.
    sheet->chooseType(VaultItemType::custom);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    apptest::click(sheet->addFieldButton());
    ASSERT_EQ(sheet->fields().size(), 1u);
    EXPECT_TRUE(sheet->fields()[0].isSecret);
    EXPECT_TRUE(sheet->fields()[0].key->text().isEmpty());
    EXPECT_FALSE(sheet->fields()[0].remove->isEnabled());
    sheet->removeField(sheet->fields()[0].id);
    EXPECT_EQ(sheet->fields().size(), 1u);
    sheet->fields()[0].key->setText(QStringLiteral("Token"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->fields()[0].secretToggle->setChecked(false);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
}

// A multi-line private key pasted into the sheet is stored byte for byte, the notice names
// the item, its type and its place, and the sheet closes with its drafts wiped.
TEST(TypedAddSecretSheet, SavesAPastedPrivateKeyByteForByte) {
    World world;
    auto sheet = world.sheet(VaultItemType::sshKey);
    sheet->nameField()->setText(QStringLiteral("  Build box  "));
    SecretEntryField* privateKey = sheet->fields()[0].secret;
    QApplication::clipboard()->setText(QString::fromStdString(pemKey));
    privateKey->setFocus();
    apptest::press(privateKey, Qt::Key_V, Qt::ControlModifier);
    QApplication::clipboard()->clear();
    EXPECT_EQ(privateKey->secret().view(), pemKey);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(privateKey)->text(QAccessible::Value).isEmpty());
    typeInto(sheet->fields()[2].secret, QStringLiteral("hunter2"));
    sheet->fields()[1].plainText->setPlainText(QStringLiteral("ssh-ed25519 AAAA builder"));
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    // Return in the multi-line editor is a line break; in the passphrase it saves.
    apptest::press(privateKey, Qt::Key_Return);
    EXPECT_EQ(privateKey->secret().view(), pemKey + "\n");
    apptest::press(privateKey, Qt::Key_Backspace);
    EXPECT_EQ(world.dismissals, 0);
    apptest::press(sheet->fields()[2].secret, Qt::Key_Return);
    ASSERT_TRUE(apptest::waitUntil([&] { return world.dismissals == 1; }));
    EXPECT_EQ(world.model->statusMessage(),
              std::optional<std::string>("Saved Build box as a SSH Key in Personal / Receipts."));
    EXPECT_TRUE(privateKey->isEmpty());
    EXPECT_TRUE(sheet->fields()[1].plainText->toPlainText().isEmpty());

    ASSERT_EQ(world.model->state().vaultItems.size(), 1u);
    const VaultItem& item = world.model->state().vaultItems[0];
    EXPECT_EQ(item.label, "Build box");
    EXPECT_EQ(item.folderID, std::optional<UUID>(receiptsFolder));
    ASSERT_EQ(item.fields.size(), 3u);
    ASSERT_TRUE(item.fields[0].keychainAccount.has_value());
    EXPECT_EQ(world.keychain->value(*item.fields[0].keychainAccount), pemKey);
    EXPECT_EQ(item.fields[1].text, std::optional<std::string>("ssh-ed25519 AAAA builder"));
    EXPECT_EQ(world.keychain->value(*item.fields[2].keychainAccount), "hunter2");
}

// A refused save keeps the sheet open with the public text and the fixed suffix, empties
// only the secret values, and leaves names, plain values, the provider and files alone.
TEST(TypedAddSecretSheet, ARefusedSaveClearsOnlyTheSecretValues) {
    World world;
    // A folder no vault holds any more: the save falls back to the active vault, which
    // refuses the folder.
    auto sheet = world.sheet(VaultItemType::password, VaultScope::folder(UUID::random()));
    sheet->nameField()->setText(QStringLiteral("Mail"));
    sheet->fields()[0].plainLine->setText(QStringLiteral("owner"));
    typeInto(sheet->fields()[1].secret, QStringLiteral("pa55"));
    sheet->providerPicker()->setCurrentIndex(2);
    world.panel.answers.push_back(world.file("receipt.png", png(3000)));
    sheet->chooseFile();
    ASSERT_EQ(sheet->attachments().size(), 1u);
    apptest::click(sheet->saveButton());
    ASSERT_TRUE(apptest::waitUntil([&] { return !sheet->busy() && sheet->failure(); }));
    EXPECT_EQ(*sheet->failure(),
              "That folder is no longer in this vault. Any secret field was cleared; enter it "
              "again.");
    EXPECT_NE(apptest::findId(sheet.get(), QStringLiteral("failure-line")), nullptr);
    EXPECT_EQ(world.dismissals, 0);
    EXPECT_TRUE(sheet->fields()[1].secret->isEmpty());
    EXPECT_EQ(sheet->fields()[0].plainLine->text(), QStringLiteral("owner"));
    EXPECT_EQ(sheet->providerPicker()->currentIndex(), 2);
    EXPECT_EQ(sheet->attachments().size(), 1u);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(world.model->state().vaultItems.empty());
}

// A type change drops every typed value and takes the new template; files survive only a
// change to the certificate.
TEST(TypedAddSecretSheet, ChangingTheTypeResetsTheFields) {
    World world;
    auto sheet = world.sheet(VaultItemType::secureNote);
    sheet->nameField()->setText(QStringLiteral("Notes"));
    sheet->fields()[0].plainLine->setText(QStringLiteral("Title"));
    typeInto(sheet->fields()[1].secret, QStringLiteral("body"));
    world.panel.answers.push_back(world.file("a.png", png(100)));
    sheet->chooseFile();
    ASSERT_EQ(sheet->attachments().size(), 1u);
    EXPECT_TRUE(sheet->fileWell()->isVisible());

    sheet->chooseType(VaultItemType::secureNote);
    EXPECT_FALSE(sheet->fields()[1].secret->isEmpty());

    sheet->chooseType(VaultItemType::certificate);
    EXPECT_TRUE(sheet->fields().empty());
    EXPECT_FALSE(sheet->fieldList()->isVisible());
    EXPECT_EQ(sheet->attachments().size(), 1u);
    EXPECT_TRUE(sheet->canSave());

    sheet->chooseType(VaultItemType::apiKey);
    EXPECT_TRUE(sheet->attachments().empty());
    EXPECT_FALSE(sheet->fileWell()->isVisible());
    ASSERT_EQ(sheet->fields().size(), 3u);
    EXPECT_EQ(keyOf(sheet->fields()[0]), QStringLiteral("Service"));

    sheet->chooseType(VaultItemType::secureNote);
    ASSERT_EQ(sheet->fields().size(), 2u);
    EXPECT_TRUE(sheet->fields()[0].plainLine->text().isEmpty());
    EXPECT_TRUE(sheet->fields()[1].secret->isEmpty());
    EXPECT_EQ(sheet->label(), QStringLiteral("Notes"));
}

// Marking a field secret moves its value into the masked editor; taking the mark off
// wipes the value instead of showing it in clear.
TEST(TypedAddSecretSheet, TheSecretMarkNeverShowsAValueInClear) {
    World world;
    auto sheet = world.sheet(VaultItemType::password);
    sheet->fields()[2].plainLine->setText(QStringLiteral("https://mail.example"));
    sheet->fields()[2].secretToggle->setChecked(true);
    ASSERT_NE(sheet->fields()[2].secret, nullptr);
    EXPECT_EQ(sheet->fields()[2].plainLine, nullptr);
    EXPECT_EQ(sheet->fields()[2].secret->secret().view(), "https://mail.example");
    typeInto(sheet->fields()[1].secret, QStringLiteral("pa55"));
    sheet->fields()[1].secretToggle->setChecked(false);
    ASSERT_NE(sheet->fields()[1].plainLine, nullptr);
    EXPECT_TRUE(sheet->fields()[1].plainLine->text().isEmpty());
}

// The well: picks are read from their bytes, listed with kind and size, fill a blank
// name, stop at eight, and refusals leave what was there.
TEST(TypedAddSecretSheet, TheFileWellAddsReadsAndLimitsFiles) {
    World world;
    auto sheet = world.sheet(VaultItemType::certificate);
    sheet->nameField()->setText(QStringLiteral("  "));
    world.panel.answers.push_back(world.file("report.dat", png(12700)));
    sheet->chooseFile();
    ASSERT_EQ(world.panel.requests.size(), 1u);
    EXPECT_EQ(world.panel.requests[0].message,
              QStringLiteral("Choose a file to seal into this item."));
    ASSERT_EQ(sheet->attachments().size(), 1u);
    EXPECT_EQ(sheet->attachments()[0].mediaType, "image/png");
    EXPECT_EQ(sheet->label(), QStringLiteral("report.dat"));
    EXPECT_NE(apptest::find(sheet.get(), QAccessible::StaticText,
                            QStringLiteral("Image \u00B7 image/png \u00B7 12 KB")),
              nullptr);
    EXPECT_NE(apptest::find(sheet.get(), QAccessible::Button, QStringLiteral("Remove report.dat")),
              nullptr);

    // Refused by its bytes, its emptiness or its size: nothing changes but the line, which
    // gives the refusal's own sentence.
    struct Refusal {
        std::string name;
        std::string bytes;
        std::string sentence;
    };
    for (const auto& [name, bytes, sentence] : std::vector<Refusal>{
             {"fake.png", "not an image at all",
              "Quorvane attaches PNG, JPEG, HEIC, PDF, PEM and DER files. That file is none of "
              "them."},
             {"empty.png", "", "That file is empty, so there is nothing to attach."},
             {"big.png", png(10485761), "An attachment may be at most 10 MiB."}}) {
        world.panel.answers.push_back(world.file(name, bytes));
        sheet->chooseFile();
        EXPECT_EQ(sheet->attachments().size(), 1u) << name;
        ASSERT_TRUE(sheet->failure().has_value()) << name;
        EXPECT_EQ(*sheet->failure(), sentence);
        EXPECT_EQ(sheet->label(), QStringLiteral("report.dat"));
    }
    world.panel.answers.push_back(world.file("limit.png", png(10485760)));
    sheet->chooseFile();
    EXPECT_EQ(sheet->attachments().size(), 2u);
    EXPECT_FALSE(sheet->failure().has_value());
    // A cancelled panel changes nothing.
    sheet->chooseFile();
    EXPECT_EQ(sheet->attachments().size(), 2u);

    const auto same = world.file("same.png", png(2048));
    for (int count = 2; count < 8; ++count) {
        world.panel.answers.push_back(same);
        sheet->chooseFile();
    }
    ASSERT_EQ(sheet->attachments().size(), 8u);
    EXPECT_EQ(apptest::findId(sheet.get(), QStringLiteral("add-another-file")), nullptr);
    world.panel.answers.push_back(same);
    sheet->chooseFile();
    EXPECT_EQ(sheet->attachments().size(), 8u);
    EXPECT_EQ(sheet->failure(), std::optional<std::string>("An item may hold at most 8 attachments."));

    sheet->removeAttachment(sheet->attachments()[7].id);
    EXPECT_EQ(sheet->attachments().size(), 7u);
    EXPECT_NE(apptest::findId(sheet.get(), QStringLiteral("add-another-file")), nullptr);
    EXPECT_EQ(sheet->label(), QStringLiteral("report.dat"));
    EXPECT_EQ(sheet->failure(), std::optional<std::string>("An item may hold at most 8 attachments."));
}

// Cancel, the close control and Escape wipe the drafts and close; a save that finishes
// after its sheet was closed posts its notice but never closes the sheet shown since.
TEST(TypedAddSecretSheet, LeavingWipesAndALateSaveClosesNothingNewer) {
    World world;
    auto sheet = world.sheet(VaultItemType::apiKey);
    typeInto(sheet->fields()[1].secret, QStringLiteral("abc"));
    world.panel.answers.push_back(world.file("a.png", png(100)));
    sheet->chooseFile();
    apptest::press(sheet->fields()[1].secret, Qt::Key_Escape);
    EXPECT_EQ(world.dismissals, 1);
    EXPECT_TRUE(sheet->fields()[1].secret->isEmpty());
    EXPECT_TRUE(sheet->attachments().empty());
    auto closing = world.sheet(VaultItemType::apiKey);
    typeInto(closing->fields()[1].secret, QStringLiteral("abc"));
    QWidget* close = apptest::find(closing.get(), QAccessible::Button,
                                   QStringLiteral("Close New Secret"));
    ASSERT_NE(close, nullptr);
    apptest::click(close);
    EXPECT_EQ(world.dismissals, 2);
    EXPECT_TRUE(closing->fields()[1].secret->isEmpty());

    QWidget window;
    window.resize(900, 800);
    window.show();
    SheetHost host(&window);
    const SheetHost::Token first = TypedAddSecretSheet::present(
        host, *world.model, VaultScope::vault(QuorvaneMetadata::defaultVaultID),
        VaultItemType::password);
    auto* shown = qobject_cast<TypedAddSecretSheet*>(host.currentSheet());
    ASSERT_NE(shown, nullptr);
    shown->nameField()->setText(QStringLiteral("Late"));
    typeInto(shown->fields()[1].secret, QStringLiteral("pw"));
    shown->save();
    ASSERT_TRUE(shown->busy());
    shown->cancel();
    EXPECT_FALSE(host.isPresenting());
    const SheetHost::Token second = TypedAddSecretSheet::present(
        host, *world.model, VaultScope::vault(QuorvaneMetadata::defaultVaultID),
        VaultItemType::custom);
    EXPECT_NE(first, second);
    ASSERT_TRUE(apptest::waitUntil([&] { return world.model->state().vaultItems.size() == 1; }));
    ASSERT_TRUE(apptest::waitUntil([&] { return world.model->statusMessage().has_value(); }));
    EXPECT_EQ(world.model->statusMessage(),
              std::optional<std::string>("Saved Late as a Password in Personal."));
    EXPECT_TRUE(host.isPresenting());
    EXPECT_EQ(host.currentToken(), second);
}

// A secret typed a character at a time, masked so the test holds no copy of its own.
constexpr auto typedSecret = apptest::masked(u8"sk_live_51Hq\u00E9Zy3vKqQ8w-unmistakable");

void typeMasked(QWidget* widget) {
    widget->setFocus();
    for (std::size_t i = 0; i < typedSecret.size();) {
        const std::uint8_t lead = typedSecret.utf8At(i);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1Fu : lead & 0x0Fu;
        for (std::size_t k = 1; k < length; ++k) {
            point = (point << 6) | (typedSecret.utf8At(i + k) & 0x3Fu);
        }
        const QString text = QString::fromUcs4(&point, 1);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(widget, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(widget, &up);
        i += length;
    }
}

// A typed secret lives in one zeroing buffer while the sheet holds it, and nowhere in the
// process's memory, freed memory included, once a save was refused or the sheet cancelled.
TEST(TypedAddSecretSheet, ATypedSecretLeavesNoCopyBehind) {
    World world;
    auto sheet = world.sheet(VaultItemType::apiKey);
    sheet->nameField()->setText(QStringLiteral("Stripe"));
    typeMasked(sheet->fields()[1].secret);
    const auto held = apptest::findInMemory(typedSecret);
    ASSERT_EQ(held.size(), 1u) << apptest::describe(held);
    // Two fields of one name: refused before anything is written.
    typeInto(sheet->fields()[2].secret, QStringLiteral("x"));
    sheet->fields()[2].key->setText(QStringLiteral("API Key"));
    apptest::click(sheet->saveButton());
    ASSERT_TRUE(apptest::waitUntil([&] { return sheet->failure().has_value(); }));
    EXPECT_TRUE(sheet->fields()[1].secret->isEmpty());
    const auto refused = apptest::findInMemory(typedSecret);
    EXPECT_TRUE(refused.empty()) << apptest::describe(refused);

    typeMasked(sheet->fields()[1].secret);
    apptest::click(sheet->cancelButton());
    EXPECT_EQ(world.dismissals, 1);
    const auto cancelled = apptest::findInMemory(typedSecret);
    EXPECT_TRUE(cancelled.empty()) << apptest::describe(cancelled);
}

// The masked editor: what is typed is held, not shown; Backspace takes a whole character;
// the single-line form joins what a paste splits across lines.
TEST(SecretEntryField, HoldsTypedAndPastedTextOnlyInItsBuffer) {
    offscreenApplication();
    SecretEntryField single(SecretEntryField::Lines::single);
    single.show();
    single.setFocus();
    apptest::type(&single, QStringLiteral("p"));
    QString accented = QStringLiteral("\u00E9");
    single.insert(accented);
    EXPECT_EQ(single.secret().view(), "p\xC3\xA9");
    EXPECT_EQ(single.characterCount(), 2u);
    apptest::press(&single, Qt::Key_Backspace);
    EXPECT_EQ(single.secret().view(), "p");
    QString pasted = QStringLiteral("ab\r\ncd\n");
    single.insert(pasted);
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_EQ(single.secret().view(), "pabcd");
    apptest::press(&single, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(single.isEmpty());

    SecretEntryField multiple(SecretEntryField::Lines::multiple);
    multiple.show();
    multiple.setFocus();
    apptest::type(&multiple, QStringLiteral("a"));
    apptest::press(&multiple, Qt::Key_Return);
    apptest::type(&multiple, QStringLiteral("b"));
    EXPECT_EQ(multiple.secret().view(), "a\nb");
    QString crlf = QStringLiteral("\r\nc");
    multiple.insert(crlf);
    apptest::press(&multiple, Qt::Key_Backspace);
    apptest::press(&multiple, Qt::Key_Backspace);
    EXPECT_EQ(multiple.secret().view(), "a\nb");
    multiple.setAccessibleName(QStringLiteral("Note value"));
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&multiple);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Note value"));
    EXPECT_TRUE(read->text(QAccessible::Value).isEmpty());
    EXPECT_EQ(read->role(), QAccessible::EditableText);
    EXPECT_TRUE(read->state().passwordEdit);
    EXPECT_TRUE(read->state().multiLine);
}

}  // namespace typed_add_secret_sheet_tests
}  // namespace quorvane::pages
