/*
 * Drives a real WorkspaceModel over a temporary metadata directory and checks what item saves,
 * imports, attachment inspection and renames leave behind. World wires the model to an in-memory
 * keychain that can refuse values and an authenticator that records its prompts. A test starts an
 * operation, pumps the event loop with serveUntil until the completion or status arrives, then
 * compares the model's answer with the stored document, the keychain accounts and the sealed
 * attachment files. Refusals are judged by what is absent from all three places as much as by
 * their message.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneApp/entry/WorkspaceItemRules.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace workspace_model_items_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using testing::MetadataDocumentBuilder;

using testing::fixedID;

// A constant instead of the clock, so the seeded document does not depend on when the test runs:
// 56 years of 365 days is 490,560 hours after Date's zero.
const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

// Values by account in memory. The save of the n-th item value (the attachment key does
// not count) can be made to fail, and so can every delete.
class ItemKeychain final : public SecretVault {
  public:
    // May run on a background thread while a test reads, so the map and the counter are touched
    // under the mutex.
    void save(platform::ByteView value, const std::string& account) override {
        std::lock_guard guard(mutex_);
        // The prefix test comes first and short-circuits, so saving an attachment key does not
        // advance the count. The count rises before the comparison: with failingSave at 2 the
        // first item value is stored, the second throws, and a third would be stored again.
        if (account.rfind("vault-content-key.", 0) != 0 && ++itemSaves_ == failingSave) {
            throw QuorvaneError::storage("The keychain refused the value.");
        }
        // Reached only when the save was not refused, so a refused value leaves no trace; an
        // existing account is overwritten.
        values_[account] = platform::Bytes(value.begin(), value.end());
    }
    VaultSecret read(const std::string& account, const std::string& prompt) override {
        return read(account, prompt, std::nullopt);
    }
    VaultSecret read(const std::string& account, const std::string&,
                     const std::optional<OwnerAuthentication>&) override {
        std::lock_guard guard(mutex_);
        auto found = values_.find(account);
        if (found == values_.end()) {
            // An unknown account throws rather than giving an empty secret, so a lookup under a
            // wrong account cannot pass for a blank value.
            throw QuorvaneError::destinationNotFound();
        }
        return VaultSecret(found->second);
    }
    void delete_(const std::string& account) override {
        std::lock_guard guard(mutex_);
        // Checked before the erase, so a refused delete leaves the value in place for itemAccounts
        // to show.
        if (deletesFail) {
            throw QuorvaneError::storage("The keychain would not delete the value.");
        }
        // Erasing an account that is not there does nothing and is no error.
        values_.erase(account);
    }
    // Leaves out the attachment content keys, so an empty set means that no item secret is held
    // even if sealing has already stored a key.
    std::set<std::string> itemAccounts() const {
        std::lock_guard guard(mutex_);
        std::set<std::string> accounts;
        for (const auto& [account, value] : values_) {
            if (account.rfind("vault-content-key.", 0) != 0) {
                accounts.insert(account);
            }
        }
        return accounts;
    }
    // Gives nullopt for an absent account, which keeps it apart from an account holding an empty
    // value.
    std::optional<std::string> value(const std::string& account) const {
        std::lock_guard guard(mutex_);
        auto found = values_.find(account);
        if (found == values_.end()) {
            return std::nullopt;
        }
        return std::string(found->second.begin(), found->second.end());
    }

    // Counts from 1. The counter is at least 1 when compared, so the default 0 refuses nothing.
    // Set it before the save is started.
    int failingSave = 0;
    // Tests set this without taking the mutex, hence the atomic.
    std::atomic<bool> deletesFail{false};

  private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::map<std::string, platform::Bytes> values_;
    // Counts attempts, the refused one included, and is not reset; a test that needs a new count
    // takes a new World.
    int itemSaves_ = 0;
};

// Answers every request at once and keeps the reasons it was given.
class CountingAuthenticator final : public OwnerAuthenticating {
  public:
    // Grants exactly the accounts in unlocking and never refuses, so a failed save in these tests
    // has some other cause than the owner's answer.
    OwnerAuthentication authenticateOwner(const std::string& reason,
                                          const std::set<std::string>& unlocking) override {
        std::lock_guard guard(mutex_);
        reasons_.push_back(reason);
        return OwnerAuthentication(UUID::random(), platform::SystemClock::shared().now(), unlocking,
                                   nullptr);
    }
    using OwnerAuthenticating::authenticateOwner;
    // Returns a copy made under the lock, so the caller can compare it while requests still
    // arrive.
    std::vector<std::string> reasons() const {
        std::lock_guard guard(mutex_);
        return reasons_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> reasons_;
};

// Everything one test needs. The order of the members matters: the directory comes first and so is
// destroyed last, after the store, the background and the model that work in it.
struct World {
    testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    std::shared_ptr<ItemKeychain> keychain = std::make_shared<ItemKeychain>();
    std::shared_ptr<CountingAuthenticator> authenticator =
        std::make_shared<CountingAuthenticator>();
    desktop::Background background{1};
    std::unique_ptr<WorkspaceModel> model;

    World() {
        offscreenApplication();
        // Replaces the whole document before the model exists, so the model's first refresh
        // already finds the GitHub item and its connection.
        store->update([&](QuorvaneMetadata& stored) {
            stored = MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, "acct-4").build();
            // Saves need a vault to go into, so one is added if the builder supplied none.
            if (stored.vaults.empty()) {
                stored.vaults = {Vault::personal(now)};
            }
        });
        WorkspaceServices services;
        services.vault = keychain;
        services.authenticator = authenticator;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        model->setActivePage(ShellPage::vault);
        // The completion captures this local by reference, so the constructor has to wait for it
        // before it returns.
        bool done = false;
        model->refresh([&] { done = true; });
        // EXPECT and not ASSERT, because a fatal assertion expands to a return statement that a
        // constructor does not allow.
        EXPECT_TRUE(serveUntil([&] { return done; }));
    }
    // The model goes first so that it starts no more work; then the queue is drained while the
    // store, keychain and directory are still alive.
    ~World() {
        model.reset();
        background.waitForIdle();
    }

    // What one completion reported. The error is empty when no exception was passed.
    struct Saved {
        std::optional<VaultItem> item;
        std::string error;
    };
    // Turns the asynchronous save into a blocking call. The label carries blanks on both sides, so
    // a successful save also shows that labels are trimmed.
    Saved typed(std::vector<WorkspaceModel::DraftField> fields,
                std::vector<WorkspaceModel::DraftAttachment> attachments) {
        std::optional<Saved> saved;
        model->saveTypedItem(
            " Server ", VaultItemType::custom, std::nullopt, std::move(fields),
            std::move(attachments), std::nullopt, std::nullopt,
            [&](std::optional<VaultItem> item, std::exception_ptr failure) {
                saved = Saved{item, failure ? WorkspaceModelTestText::of(failure) : ""};
            });
        EXPECT_TRUE(serveUntil([&] { return saved.has_value(); }));
        // If the wait gave up, an empty Saved is returned, and the test fails on its expectations
        // instead of reading an empty optional.
        return saved.value_or(Saved{});
    }
    // Lists the IDs through an attachment store of its own over the same directory and keychain,
    // so the answer does not rest on what the model remembers.
    std::set<std::string> sealedFiles() {
        VaultAttachmentStore attachments(store->directory(), keychain);
        return attachments.storedIDs(QuorvaneMetadata::defaultVaultID);
    }

    struct WorkspaceModelTestText {
        // An exception_ptr gives up its message only when rethrown. The pointer must not be null,
        // which is why callers test it first; an exception not derived from std::exception would
        // pass through.
        static std::string of(const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                return failure.what();
            }
        }
    };
};

WorkspaceModel::DraftField field(std::string key, bool secret, std::string value) {
    return WorkspaceModel::DraftField{UUID::random(), std::move(key), secret, false,
                                      std::move(value)};
}

// A distinct PNG per number, so that each seals to a file of its own.
WorkspaceModel::DraftAttachment picture(int n) {
    WorkspaceModel::DraftAttachment draft;
    draft.id = UUID::random();
    draft.fileName = "picture-" + std::to_string(n) + ".png";
    // The 8 signature bytes are followed by 32 copies of one letter: picture(0) is filled with 'a'
    // and picture(7) with 'h', 40 bytes each.
    std::string bytes = "\x89PNG\r\n\x1A\n" + std::string(32, static_cast<char>('a' + n));
    draft.bytes = platform::SecureBytes(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    draft.mediaType = "image/png";
    draft.role = VaultAttachmentRole::image;
    return draft;
}

std::vector<WorkspaceModel::DraftAttachment> pictures(int count) {
    std::vector<WorkspaceModel::DraftAttachment> drafts;
    for (int n = 0; n < count; ++n) {
        drafts.push_back(picture(n));
    }
    return drafts;
}

TEST(WorkspaceModelItems, RefusedTypedSavesAskNothingAndWriteNothing) {
    // An empty error stands for a case whose wording is not pinned: the save must fail with some
    // message.
    struct Case {
        std::vector<WorkspaceModel::DraftField> fields;
        int attachments;
        std::string error;
    };
    std::vector<Case> cases;
    // Nine is one more than the limit of 8; the field itself is valid, so only the count can be
    // the reason.
    cases.push_back(
        {{field("host", false, "db.local")}, 9, "An item may hold at most 8 attachments."});
    // A field whose key is blank is dropped together with its value, and with no attachments
    // nothing remains to save.
    cases.push_back({{field("  ", true, "x")}, 0, "Add at least one field or one attachment."});
    cases.push_back({{field("Token", true, "")},
                     0,
                     "Token is marked secret but has no value. Give it one, or clear the "
                     "secret mark."});
    // Keys that differ only in case clash. The attachment is there so that a check made too late
    // would show up as a prompt or a sealed file.
    cases.push_back({{field("Host", false, "a"), field("host", true, "b")}, 1, ""});
    // The explicit length 4 takes in the three letters and the control character after them.
    cases.push_back({{field("note", false, std::string("bad\x01", 4))}, 1, ""});
    for (auto& testCase : cases) {
        SCOPED_TRACE(testCase.error);
        // A new World for each case, so that nothing written by one case can be blamed on the
        // next.
        World world;
        const auto before = world.store->load();
        const auto saved = world.typed(std::move(testCase.fields), pictures(testCase.attachments));
        EXPECT_FALSE(saved.item.has_value());
        if (!testCase.error.empty()) {
            EXPECT_EQ(saved.error, testCase.error);
        } else {
            EXPECT_FALSE(saved.error.empty());
        }
        // The refusal must come before the owner is asked and before any value, file or document
        // change.
        EXPECT_TRUE(world.authenticator->reasons().empty());
        EXPECT_TRUE(world.sealedFiles().empty());
        EXPECT_TRUE(world.keychain->itemAccounts().empty());
        EXPECT_EQ(world.store->load(), before);
    }
}

TEST(WorkspaceModelItems, ATypedItemKeepsItsFirstSecretUnderItsOwnAccount) {
    World world;
    // Four drafts become three fields, since the one with a blank key is dropped. The password is
    // a single blank, which counts as a value. Eight pictures sit exactly on the limit.
    const auto saved = world.typed({field("user", false, "admin"), field("password", true, " "),
                                    field("  ", false, "dropped"), field("otp", true, "123")},
                                   pictures(8));
    ASSERT_TRUE(saved.item.has_value()) << saved.error;
    const VaultItem& item = *saved.item;
    EXPECT_EQ(item.label, "Server");
    // Fatal, because the lines below index up to fields[2].
    ASSERT_EQ(item.fields.size(), 3u);
    EXPECT_EQ(item.fields[0].text, "admin");
    // The first secret shares the item's own account and credential version; a later secret gets a
    // separate account.
    EXPECT_EQ(item.fields[1].keychainAccount, item.keychainAccount);
    EXPECT_EQ(item.credentialVersion, item.fields[1].credentialVersion);
    ASSERT_TRUE(item.fields[2].keychainAccount.has_value());
    EXPECT_NE(*item.fields[2].keychainAccount, item.keychainAccount);
    // The value is kept as typed: unlike the label, a secret is not trimmed.
    EXPECT_EQ(world.keychain->value(item.keychainAccount), " ");
    EXPECT_EQ(item.attachments.size(), 8u);
    EXPECT_EQ(world.sealedFiles().size(), 8u);
    // Eight attachments cost the owner one prompt, not eight, and the prompt shows the trimmed
    // label.
    EXPECT_EQ(world.authenticator->reasons(),
              std::vector<std::string>{"Seal 8 attachments for Server"});
    // Read back from the store, so the completion's item is checked against what was really
    // written; new items go to the end.
    const VaultItem stored = world.store->load().vaultItems.back();
    EXPECT_EQ(stored.id, item.id);
    EXPECT_EQ(stored.fields, item.fields);
    EXPECT_EQ(stored.attachments.size(), 8u);

    // Only plain fields: an account that holds nothing and no version.
    const auto plain = world.typed({field("host", false, "db")}, {});
    ASSERT_TRUE(plain.item.has_value());
    EXPECT_FALSE(plain.item->keychainAccount.empty());
    EXPECT_EQ(plain.item->credentialVersion, std::nullopt);
}

TEST(WorkspaceModelItems, AKeychainRefusalOfTheSecondSecretRollsBackValuesAndSealedFiles) {
    World world;
    // The password is stored and the otp is refused, so there is one value to take back.
    world.keychain->failingSave = 2;
    const auto before = world.store->load();
    const auto saved =
        world.typed({field("password", true, "first"), field("otp", true, "second")}, pictures(2));
    EXPECT_FALSE(saved.item.has_value());
    EXPECT_EQ(saved.error, "The keychain refused the value.");
    // Checks the item values only; an attachment content key would not show here.
    EXPECT_TRUE(world.keychain->itemAccounts().empty());
    EXPECT_TRUE(world.sealedFiles().empty());
    EXPECT_EQ(world.store->load(), before);
    // A complete rollback is reported through the completion alone and leaves the page's error
    // line untouched.
    EXPECT_EQ(world.model->errorMessage(), std::nullopt);

    // A value the clean-up could not remove is not kept quiet.
    World stuck;
    stuck.keychain->failingSave = 2;
    stuck.keychain->deletesFail = true;
    const auto left = stuck.typed({field("password", true, "first"), field("otp", true, "x")}, {});
    // The completion still gives the original cause; the failed clean-up must not replace it.
    EXPECT_EQ(left.error, "The keychain refused the value.");
    // The first password stays behind because its delete was refused, and the page's error line is
    // what tells the user.
    EXPECT_EQ(stuck.keychain->itemAccounts().size(), 1u);
    EXPECT_EQ(stuck.model->errorMessage(), WorkspaceModel::valueLeftBehindMessage);
}

TEST(WorkspaceModelItems, AProtectedSaveChecksItsPlaceAndLeavesNoValueWhenItFails) {
    World world;
    std::optional<std::string> error;
    auto secret = [](std::string text) {
        return platform::SecureBytes(
            platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    auto save = [&](std::string label, std::string value, std::optional<UUID> folder) {
        // The outer optional says that the completion has run, the inner one whether it brought an
        // item; a refusal sets the outer and leaves the inner empty.
        std::optional<std::optional<VaultItem>> result;
        world.model->saveProtectedItem(label, std::nullopt, secret(value), std::nullopt, folder,
                                       [&](std::optional<VaultItem> item, std::exception_ptr f) {
                                           result = item;
                                           // Cleared on success, so that an old message does not
                                           // survive into a later check.
                                           error = f ? World::WorkspaceModelTestText::of(f) : "";
                                       });
        EXPECT_TRUE(serveUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    };
    EXPECT_FALSE(save("   ", "value", std::nullopt));
    EXPECT_EQ(error, "A label and value are required.");
    EXPECT_FALSE(save("Key", "", std::nullopt));
    EXPECT_EQ(error, "A label and value are required.");
    // The document has no folder with this ID, so label and value are fine and only the place is
    // wrong.
    EXPECT_FALSE(save("Key", "value", fixedID(77)));
    EXPECT_EQ(error, "That folder is no longer in this vault.");
    EXPECT_TRUE(world.keychain->itemAccounts().empty());

    // The providers' rule, as the program entry hands it over: a Doppler personal token is
    // not what a Doppler item holds.
    world.model->setCredentialShapeCheck(WorkspaceItemRules::credentialShape());
    // Stays empty until the completion runs, so the assertion below tells a missing call from a
    // call without an error.
    std::optional<std::exception_ptr> refused;
    world.model->saveProtectedItem(
        "Doppler", Provider::doppler, secret("dp.pt.abc"), std::nullopt, std::nullopt,
        [&](std::optional<VaultItem>, std::exception_ptr f) { refused = f; });
    // There is no wait before this line: the shape check has to report within the call itself.
    ASSERT_TRUE(refused.has_value() && *refused);
    EXPECT_TRUE(world.keychain->itemAccounts().empty());

    // The shape check is still installed here, and an item without a provider passes it.
    const auto item = save(" Key ", "value", std::nullopt);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->label, "Key");
    EXPECT_EQ(item->vaultID, world.model->state().activeVaultID);
    EXPECT_EQ(world.keychain->value(item->keychainAccount), "value");
}

TEST(WorkspaceModelItems, AnImportStopsAtItsFirstFailedRowAndWipesThePlan) {
    World world;
    // Shared with the model, which is how the test can see afterwards that the records were
    // cleared.
    auto plan = std::make_shared<CredentialImportPlan>();
    const std::vector<std::string> labels = {"One", "Two", "", "Four", "Five"};
    for (std::size_t row = 0; row < labels.size(); ++row) {
        CredentialImportRecord record;
        record.line = static_cast<std::int64_t>(row) + 2;
        record.label = labels[row];
        record.kind = "api_key";
        const std::string value = "secret-" + std::to_string(row);
        record.secret = platform::SecureBytes(
            platform::ByteView(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
        plan->records.push_back(std::move(record));
    }
    // The seeded document already holds an item, so the test compares growth and not a total.
    const std::size_t itemsBefore = world.store->load().vaultItems.size();
    std::optional<std::pair<std::int64_t, std::optional<std::string>>> result;
    world.model->commitImport(plan, QuorvaneMetadata::defaultVaultID, std::nullopt,
                              [&](std::int64_t saved, std::optional<std::string> failure) {
                                  result.emplace(saved, failure);
                              });
    ASSERT_TRUE(serveUntil([&] { return result.has_value(); }));
    // One and Two were saved, the blank label failed, and Four and Five were not tried.
    EXPECT_EQ(result->first, 2);
    EXPECT_EQ(result->second,
              "Line 4 () could not be saved: A label and value are required. "
              "2 rows before it were saved and were left in place.");
    // The plan holds secrets, so it is emptied after a failure as well, including the rows that
    // were not reached.
    EXPECT_TRUE(plan->records.empty());
    EXPECT_EQ(world.store->load().vaultItems.size(), itemsBefore + 2);
    EXPECT_EQ(world.keychain->itemAccounts().size(), 2u);

    auto empty = std::make_shared<CredentialImportPlan>();
    // Without the reset the wait below would end at once on the first import's result.
    result.reset();
    world.model->commitImport(empty, QuorvaneMetadata::defaultVaultID, std::nullopt,
                              [&](std::int64_t saved, std::optional<std::string> failure) {
                                  result.emplace(saved, failure);
                              });
    ASSERT_TRUE(serveUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->first, 0);
    EXPECT_EQ(result->second, std::nullopt);
}

TEST(WorkspaceModelItems, OnlyARegularFileWithinTheLimitBecomesAnAttachment) {
    testing::TemporaryDirectory directory;
    const auto text = [](const std::exception& error) { return std::string(error.what()); };
    // A device that never ends and a pipe nobody writes to are refused before any read.
    const auto fifo = directory / "pipe";
    // Opening a pipe for reading normally blocks until a writer appears, so a check made after the
    // open could hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& path :
         {std::filesystem::path("/dev/zero"), fifo, directory.path(), directory / "absent"}) {
        SCOPED_TRACE(path.string());
        try {
            WorkspaceModel::inspectAttachment(path);
            // Records the failure without throwing, so the remaining paths are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const VaultAttachmentError& error) {
            EXPECT_EQ(error.errorCase(), VaultAttachmentError::Case::storage);
            EXPECT_EQ(text(error), "That file could not be read.");
        }
    }

    const auto large = directory / "large.png";
    {
        // The inner scope closes the stream, which flushes the file before it is inspected.
        std::ofstream out(large, std::ios::binary);
        out << "\x89PNG\r\n\x1A\n";
        // The limit's worth of filler after the 8 signature bytes makes the file 8 bytes too
        // large.
        out << std::string(static_cast<std::size_t>(VaultAttachmentSniffer::maximumBytes), 'x');
    }
    try {
        WorkspaceModel::inspectAttachment(large);
        ADD_FAILURE() << "accepted";
    } catch (const VaultAttachmentError& error) {
        EXPECT_EQ(error.errorCase(), VaultAttachmentError::Case::tooLarge);
    }

    const auto small = directory / "a:b.png";
    {
        std::ofstream out(small, std::ios::binary);
        out << "\x89PNG\r\n\x1A\n" << std::string(16, 'p');
    }
    const auto draft = WorkspaceModel::inspectAttachment(small);
    // The colon in the file name is replaced by a hyphen.
    EXPECT_EQ(draft.fileName, "a-b.png");
    EXPECT_EQ(draft.mediaType, "image/png");
    EXPECT_EQ(draft.role, VaultAttachmentRole::image);
    // 8 signature bytes and 16 of filler.
    EXPECT_EQ(draft.bytes.size(), 24u);
}

TEST(WorkspaceModelItems, ARenameChecksTheItemAndItsConnectionsInsideTheUpdate) {
    World world;
    // Returns a copy, so the item stays as it was when later refreshes replace the model's state.
    const auto find = [&](const UUID& id) {
        for (const auto& item : world.model->state().vaultItems) {
            if (item.id == id) {
                return item;
            }
        }
        throw std::runtime_error("gone");
    };
    const VaultItem token = find(fixedID(4));
    const auto settle = [&] {
        bool done = false;
        // Waits for the queued update first; a refresh started earlier could read the document
        // without it.
        world.background.waitForIdle();
        world.model->refresh([&] { done = true; });
        ASSERT_TRUE(serveUntil([&] { return done; }));
    };

    // One character over the limit. The error is read without waiting, so the length is checked
    // before any work is queued.
    world.model->updateVaultItem(token, std::string(129, 'x'), token.provider);
    EXPECT_EQ(world.model->errorMessage(), "A label may be at most 128 characters.");
    // Cleared between steps so that the next expectation cannot be met by an old message.
    world.model->setErrorMessage(std::nullopt);

    // The new name is fine, but dropping the provider is refused while a connection uses the item.
    world.model->updateVaultItem(token, "Renamed", std::nullopt);
    settle();
    EXPECT_EQ(world.model->errorMessage(),
              "GitHub token is used by 1 connection. Remove them before changing its provider: "
              "a connection's stored verification attests a capability for one provider.");
    world.model->setErrorMessage(std::nullopt);

    // Exactly at the limit and with the provider unchanged, so the connection does not stand in
    // the way.
    world.model->updateVaultItem(token, std::string(128, 'x'), token.provider);
    EXPECT_TRUE(serveUntil([&] {
        return world.model->status(ShellPage::vault) == "Saved " + std::string(128, 'x') + ".";
    }));
    EXPECT_EQ(find(fixedID(4)).label, std::string(128, 'x'));

    VaultItem stale = token;
    // A version the store does not hold, as if the secret had been replaced since the item was
    // shown; the update compares it with the stored item.
    stale.credentialVersion = UUID::random();
    world.model->updateVaultItem(stale, "Again", token.provider);
    settle();
    EXPECT_EQ(world.model->errorMessage(),
              "The protected vault item changed or is being deleted. Review it again.");
}

}  // namespace workspace_model_items_tests
}  // namespace quorvane
