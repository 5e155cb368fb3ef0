/*
 * Runs item creation against a real metadata store in a temporary directory and an in-memory vault
 * that records writes and can be told to fail. The fixture puts one personal vault into the
 * document and builds drafts; each test then compares what the secret vault holds with what the
 * document lists. Failures are injected at the value write, at the document update that follows
 * it, and at the deletion that should undo the write. The last tests check drafts without any
 * store and read value names back from a file-backed keychain.
 */
#include "QuorvaneCore/vaultstore/VaultItemCreation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/TemporaryDirectory.hpp"

// The creation of a vault item as one transaction: one answer of the owner for all its
// writes, and nothing left of a creation that failed, or the owner told what stayed.
namespace quorvane {
namespace vault_item_creation_tests {

using platform::UUID;
using quorvane::testing::TemporaryDirectory;

// Protected values by account, with the authentication context each write went with.
class RecordingVault final : public SecretVault {
  public:
    // A write without an answer is recorded as a null context, which the test of the single answer
    // would notice.
    void save(platform::ByteView value, const std::string& account) override {
        save(value, account, std::nullopt);
    }
    void save(platform::ByteView value, const std::string& account,
              const std::optional<OwnerAuthentication>& authentication) override {
        // The count covers successful writes so far. With failSaveAt at 1 the first write passes
        // and raises the count to 1, and the second is refused. A refused write does not count, so
        // later ones keep failing until the field is reset.
        if (failSaveAt && saves == *failSaveAt) {
            throw QuorvaneError::storage("The keychain refused the write.");
        }
        ++saves;
        values[account] = std::string(value.begin(), value.end());
        // Called once the value is stored, which lets a test change the document between the value
        // write and the document update.
        if (onSave) {
            onSave();
        }
        // Contexts are told apart by address and are not dereferenced. As this is a set, several
        // writes with the same answer leave one element.
        contexts.insert(authentication && authentication->carrier()
                            ? authentication->carrier()->context().get()
                            : nullptr);
    }
    VaultSecret read(const std::string&, const std::string&) override {
        throw QuorvaneError::destinationNotFound();
    }
    void delete_(const std::string& account) override {
        // Throws before touching the map, so a refused deletion really leaves the value in place.
        if (failDeletes) {
            throw QuorvaneError::storage("The keychain refused the deletion.");
        }
        values.erase(account);
    }

    std::map<std::string, std::string> values;
    std::set<const platform::AuthenticationContext*> contexts;
    int saves = 0;
    // Empty means that no write is refused.
    std::optional<int> failSaveAt;
    bool failDeletes = false;
    std::function<void()> onSave;
};

// No attachments in these drafts, so the owner is never asked to seal.
class NobodyAsked final : public OwnerAuthenticating {
  public:
    OwnerAuthentication authenticateOwner(const std::string&, const std::set<std::string>&) override {
        // Records the failure even if the code under test catches the exception that follows.
        ADD_FAILURE() << "the owner was asked to seal without attachments";
        throw QuorvaneError::approvalDenied();
    }
};

class VaultItemCreationTest : public ::testing::Test {
  protected:
    // The initialisers follow declaration order, since the store needs the directory and the
    // creation needs both store and vault. The attachment store shares the metadata directory and
    // the same recording vault.
    VaultItemCreationTest()
        : store(std::make_shared<MetadataStore>(temp.path() / "metadata", 30)),
          vault(std::make_shared<RecordingVault>()),
          creation(store, vault, std::make_shared<NobodyAsked>(),
                   std::make_shared<VaultAttachmentStore>(temp.path() / "metadata", vault)) {
        // Creation refuses a vault the document does not hold, so one is added first and its
        // identifier kept for the drafts.
        store->update([&](QuorvaneMetadata& document) {
            document.vaults = {Vault::personal(platform::SystemClock::shared().now())};
            vaultID = document.vaults[0].id;
        });
    }

    // Fields are taken by value and moved in one after another, so the draft keeps the order of
    // the arguments. That order matters, because the first secret becomes the item's own value.
    template <typename... Fields>
    VaultItemDraft draft(Fields... fields) const {
        VaultItemDraft made;
        // Padded with spaces on purpose: the stored label is expected without them.
        made.label = " Staging database ";
        made.type = VaultItemType::password;
        (made.fields.push_back(std::move(fields)), ...);
        made.vaultID = vaultID;
        return made;
    }
    static VaultItemDraft::Field secret(std::string key, std::string value) {
        VaultItemDraft::Field field;
        field.key = std::move(key);
        field.isSecret = true;
        field.secret = platform::SecureBytes(platform::asBytes(value));
        return field;
    }
    static VaultItemDraft::Field plain(std::string key, std::string value) {
        VaultItemDraft::Field field;
        field.key = std::move(key);
        field.text = std::move(value);
        return field;
    }

    TemporaryDirectory temp;
    std::shared_ptr<MetadataStore> store;
    std::shared_ptr<RecordingVault> vault;
    VaultItemCreation creation;
    UUID vaultID;
};

TEST_F(VaultItemCreationTest, EachSecretGoesUnderItsOwnAccountWithOneAnswerOfTheOwner) {
    const VaultItem item = creation.create(draft(
        secret("password", "hunter22"), plain("username", "ada"), secret("pin", "4242")));
    EXPECT_EQ(item.label, "Staging database");
    ASSERT_EQ(item.fields.size(), 3u);
    // Three fields but two secrets: the plain user name does not reach the vault. Two entries also
    // show that the secrets have separate accounts, as a shared one would have been overwritten.
    EXPECT_EQ(vault->values.size(), 2u);
    EXPECT_EQ(vault->values.at(item.keychainAccount), "hunter22")
        << "the first secret is the item's own value";
    EXPECT_EQ(vault->contexts.size(), 1u) << "every write went with the same answer";
    // A single element could also be the null recorded for writes without an answer, so that is
    // ruled out separately.
    EXPECT_NE(*vault->contexts.begin(), nullptr);
    const auto stored = store->load().vaultItems;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, item.id);
}

TEST_F(VaultItemCreationTest, AFailedCreationTakesBackWhatItWroteOrSaysWhatStayed) {
    // The second secret's write fails: the first is taken back, the document untouched.
    vault->failSaveAt = 1;
    try {
        (void)creation.create(draft(secret("password", "hunter22"), secret("pin", "4242")));
        FAIL() << "the creation went through";
    } catch (const VaultItemCreation::Failure& failure) {
        // The deletion succeeded, so the caller is told that nothing remains.
        EXPECT_FALSE(failure.valueLeftBehind);
    }
    EXPECT_TRUE(vault->values.empty());
    EXPECT_TRUE(store->load().vaultItems.empty());

    // A place that is not there is refused before anything is written.
    vault->failSaveAt.reset();
    // The draft itself is valid; just its vault is unknown to the document.
    auto elsewhere = draft(secret("password", "hunter22"));
    elsewhere.vaultID = UUID::random();
    EXPECT_THROW((void)creation.create(std::move(elsewhere)), VaultItemCreation::Failure);
    try {
        (void)creation.createProtected("Key", std::nullopt, platform::asBytes("sk-test"), vaultID,
                                       UUID::random());
        FAIL() << "a folder the vault does not hold was taken";
    } catch (const VaultItemCreation::Failure& failure) {
        EXPECT_FALSE(failure.valueLeftBehind) << "nothing was written to leave behind";
    }
    EXPECT_TRUE(vault->values.empty());

    // The item's folder goes while the value is written, so the document refuses the item,
    // and the keychain will not give the value back: the caller hears that it stayed.
    vault->onSave = [&] {
        // The folder exists when the creation starts and is gone once the value is stored. The
        // refusal thus comes from the document update, at a point where there is already a value
        // to take back.
        store->update([](QuorvaneMetadata& document) { document.folders.clear(); });
    };
    vault->failDeletes = true;
    // Both ways of creating an item have to report a leftover value, so the same sequence runs
    // through each.
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "a typed item" : "a protected value");
        Folder folder;
        folder.id = UUID::random();
        folder.vaultID = vaultID;
        folder.name = "Databases";
        // Put back for each round, because the callback cleared the folders during the round
        // before.
        store->update([&](QuorvaneMetadata& document) { document.folders = {folder}; });
        try {
            if (typed) {
                auto inFolder = draft(secret("password", "hunter22"));
                inFolder.folderID = folder.id;
                (void)creation.create(std::move(inFolder));
            } else {
                (void)creation.createProtected("Key", std::nullopt, platform::asBytes("sk-test"),
                                               vaultID, folder.id);
            }
            FAIL() << "the creation went through";
        } catch (const VaultItemCreation::Failure& failure) {
            EXPECT_TRUE(failure.valueLeftBehind);
            // The failure carries the original exception as an exception pointer, and rethrowing
            // it is the way to check its type.
            EXPECT_THROW(std::rethrow_exception(failure.error), QuorvaneError);
        }
        EXPECT_TRUE(store->load().vaultItems.empty());
    }
}

// Needs no fixture, as validate() takes just the draft and has no store or keychain to write to.
TEST(VaultItemCreationChecks, ADraftIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(VaultItemDraft&)> change;
    };
    VaultItemDraft::Field secretField;
    secretField.key = "token";
    secretField.isSecret = true;
    secretField.secret = platform::SecureBytes(platform::asBytes("v"));
    // Each change breaks one rule of a draft that is otherwise valid. The blank label consists of
    // spaces, so testing for an empty string would not be enough, and the attachment count is one
    // above the maximum.
    const std::vector<Case> cases = {
        {"no label", [](VaultItemDraft& d) { d.label = "   "; }},
        {"nothing in it", [](VaultItemDraft& d) { d.fields.clear(); }},
        {"a kind this build does not make",
         [](VaultItemDraft& d) { d.type = VaultItemType(std::string_view("hologram")); }},
        {"a secret without a value", [](VaultItemDraft& d) { d.fields[0].secret.clear(); }},
        {"too many files",
         [](VaultItemDraft& d) { d.attachments.resize(VaultItemCreation::maximumAttachments + 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VaultItemDraft draft;
        draft.label = "Token";
        // Every round gets its own copy of the secret bytes, because one of the changes clears
        // them.
        draft.fields.push_back({secretField.key, true,
                                platform::SecureBytes(secretField.secret.view()), {}});
        // Checked before the change, so that the refusal afterwards can be put down to that change
        // alone.
        EXPECT_NO_THROW(VaultItemCreation::validate(draft));
        c.change(draft);
        EXPECT_THROW(VaultItemCreation::validate(draft), QuorvaneError);
    }
}

// Each protected field of a composite item is named in the keychain as the single value of
// an API-key item is: the item's id and name, and the field it is, read back from the
// keychain's own files.
TEST_F(VaultItemCreationTest, EachFieldsValueIsNamedAsTheItemAndFieldItWasSavedFor) {
    const auto prompt = std::make_shared<platform::ScriptedOwnerPrompt>();
    const auto keyring = std::make_shared<platform::OwnerKeyring>(
        temp.path() / "keychain", prompt, platform::PasswordHashLimits::minimum());
    // The keychain below is built on this keyring, so the test stops here if the passphrase cannot
    // be set.
    ASSERT_EQ(keyring->setPassphrase(platform::asBytes("correct horse")),
              platform::KeychainStatus::success);
    const auto keychain = std::make_shared<KeychainVault>(
        KeychainAccessGroup::LaunchDecision::pinned("ABCDE12345.com.example.vault"),
        std::make_shared<platform::Keychain>(temp.path() / "keychain", keyring));
    // Uses the fixture's store and document, but writes values through the file-backed keychain in
    // place of the recording vault.
    const VaultItemCreation named(store, keychain, std::make_shared<NobodyAsked>(),
                                  std::make_shared<VaultAttachmentStore>(temp.path() / "metadata",
                                                                         keychain));
    const VaultItem item = named.create(draft(secret("password", "hunter22"),
                                              plain("username", "ada"), secret("pin", "4242")));
    std::size_t secrets = 0;
    for (const VaultItemField& field : item.fields) {
        SCOPED_TRACE(field.key);
        // Plain fields have no keychain account and so no name to look up; here that is the user
        // name.
        if (!field.keychainAccount) {
            continue;
        }
        ++secrets;
        const ValueNaming naming = keychain->naming(*field.keychainAccount);
        EXPECT_EQ(naming.kind, ValueNaming::Kind::named);
        // The expected name holds the label as stored, without the draft's padding, and the
        // field's own identifier, so the two secrets of one item remain distinguishable.
        EXPECT_EQ(naming.as, (SavedValueName{item.id, "Staging database", field.id()}));
    }
    // Without this count the loop would also pass if it had skipped each field.
    EXPECT_EQ(secrets, 2u);
}

}  // namespace vault_item_creation_tests
}  // namespace quorvane
