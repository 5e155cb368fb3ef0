/*
 * Creates vault items so that either the whole item exists or what was written for it is taken
 * back. Both ways of creating first check the place against the stored document, then save
 * protected values to the keychain, and add the item to the document last, inside a store update
 * that checks the place again. One owner authentication is carried through the writes and their
 * clean-up. Failures of these steps leave as Failure, which holds the original exception and
 * whether a keychain value stayed behind. The fuller route also seals attachments before it saves
 * any value.
 */
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/vaultstore/VaultItemCreation.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using platform::UUID;

// A random UUID serves as the account name, so it carries nothing of the item's label.
std::string newAccount() {
    return UUID::random().toString();
}

// Adds a plain s for every count but one: 1 gives "1 attachment", 3 gives "3 attachments".
std::string plural(std::size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace

// Without a clock the shared system clock is used. This object does not own that one, so its
// pointer gets a deleter that does nothing.
VaultItemCreation::VaultItemCreation(std::shared_ptr<MetadataStore> store,
                                     std::shared_ptr<SecretVault> vault,
                                     std::shared_ptr<OwnerAuthenticating> authenticator,
                                     std::shared_ptr<VaultAttachmentStore> attachments,
                                     std::shared_ptr<const platform::Clock> clock)
    : store_(std::move(store)),
      vault_(std::move(vault)),
      authenticator_(std::move(authenticator)),
      attachments_(std::move(attachments)),
      clock_(clock ? std::move(clock)
                   : std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                            [](const platform::Clock*) {})) {}

// create itself repeats only the per-field key and text checks and the attachment count, so a
// draft has to pass here first for the label, type and empty-secret rules to hold.
void VaultItemCreation::validate(const VaultItemDraft& draft) {
    if (platform::text::trimmed(draft.label).empty()) {
        throw QuorvaneError::invalidInput("A label is required.");
    }
    if (!draft.type.isSupported()) {
        throw QuorvaneError::unsupported("This version of Quorvane cannot create that kind of item.");
    }
    if (draft.fields.empty() && draft.attachments.empty()) {
        throw QuorvaneError::invalidInput("Add at least one field or one attachment.");
    }
    // The rules for the list as a whole work on built fields, so the draft is turned into
    // throwaway ones with random IDs. No secret value goes in, and "trial" fills the place of the
    // account.
    std::vector<VaultItemField> trial;
    for (const auto& field : draft.fields) {
        if (field.isSecret && field.secret.empty()) {
            throw QuorvaneError::invalidInput(field.key +
                                              " is marked secret but has no value. Give it "
                                              "one, or clear the secret mark.");
        }
        const std::string key = VaultItemTypes::validatedKey(field.key);
        trial.push_back(field.isSecret ? VaultItemField::secret(UUID::random(), key, "trial")
                                       : VaultItemField::plain(
                                             UUID::random(), key,
                                             VaultItemTypes::validatedText(field.text)));
    }
    VaultItemTypes::validatedFields(trial);
    // Eight files pass and a ninth is refused: 8 > 8 is false, 9 > 8 is true.
    if (draft.attachments.size() > maximumAttachments) {
        throw QuorvaneError::invalidInput(std::string(attachmentLimitMessage));
    }
}

void VaultItemCreation::requirePlace(const UUID& vaultID, const std::optional<UUID>& folderID,
                                     const QuorvaneMetadata& document) {
    VaultOrganization::requireWritableVault(vaultID, document);
    // With no folder named, the vault check above is the whole test.
    if (!folderID) {
        return;
    }
    // Matching the vault as well as the ID refuses a folder that exists but belongs to another
    // vault.
    const bool inVault = std::any_of(
        document.folders.begin(), document.folders.end(),
        [&](const Folder& folder) { return folder.id == *folderID && folder.vaultID == vaultID; });
    if (!inVault) {
        throw QuorvaneError::invalidInput("That folder is no longer in this vault.");
    }
}

bool VaultItemCreation::takeBack(SecretVault& vault, const std::vector<std::string>& accounts,
                                 const std::optional<OwnerAuthentication>& authentication) {
    bool leftBehind = false;
    for (const auto& account : accounts) {
        // Each delete has its own try, so one that fails does not stop the later ones. With three
        // accounts and the second failing, the first and third are still tried and the answer is
        // true.
        try {
            vault.delete_(account, authentication);
        } catch (...) {
            leftBehind = true;
        }
    }
    return leftBehind;
}

VaultItem VaultItemCreation::create(VaultItemDraft draft) const {
    // The trimmed label is what the prompt, the keychain names and the item carry.
    const std::string label = platform::text::trimmed(draft.label);
    const UUID vaultID = draft.vaultID;
    const auto folderID = draft.folderID;
    // Declared outside the try so that the handler can use them: the authentication that wrote the
    // values also deletes them, and the two collections tell what there is to undo.
    std::optional<OwnerAuthentication> authentication;
    std::vector<std::string> written;
    std::set<std::string> sealed;
    // Every exit after the owner answered ends the authentication.
    const EndsAuthentication ending(authentication);
    try {
        // Checked before the owner is asked, so a vault or folder that is gone costs no prompt.
        requirePlace(vaultID, folderID, store_->load());
        VaultItem item;
        item.id = UUID::random();
        item.label = label;
        item.provider = draft.provider;
        item.keychainAccount = newAccount();
        item.vaultID = vaultID;
        item.folderID = folderID;
        item.setType(draft.type);
        item.fields = {};
        item.attachments = {};
        if (!draft.attachments.empty()) {
            authentication = authenticator_->authenticateOwner(
                ownerPromptLines({"Seal " + plural(draft.attachments.size(), "attachment") +
                                  " for " + label}),
                VaultAttachmentStore::unlockedAccounts(vaultID));
            for (auto& file : draft.attachments) {
                // Tested before each seal: a ninth file throws with eight already sealed, and the
                // handler below then offers those eight for removal.
                if (item.attachments.size() >= maximumAttachments) {
                    throw QuorvaneError::invalidInput(std::string(attachmentLimitMessage));
                }
                platform::Bytes bytes(file.bytes.data(), file.bytes.data() + file.bytes.size());
                file.bytes.clear();
                VaultItemAttachment attachment =
                    attachments_->seal(bytes, file.fileName, vaultID, authentication, clock_->now());
                sealed.insert(attachment.id());
                item.attachments.push_back(std::move(attachment));
            }
        }
        // The owner answers once for every value the item writes: the sealing's
        // authentication when there was one, or the first write's prompt.
        if (!authentication) {
            authentication = OwnerAuthentication::forWrites(clock_->now());
        }
        bool usedItemAccount = false;
        for (auto& field : draft.fields) {
            const std::string key = VaultItemTypes::validatedKey(field.key);
            if (!field.isSecret) {
                item.fields.push_back(VaultItemField::plain(UUID::random(), key,
                                                            VaultItemTypes::validatedText(field.text)));
                continue;
            }
            // The first secret field takes the item's own account, and its version becomes
            // credentialVersion; later ones get new accounts. With secret A, plain B and secret C,
            // A is saved under keychainAccount and C under a fresh UUID.
            const std::string account = usedItemAccount ? newAccount() : item.keychainAccount;
            const UUID version = UUID::random();
            const UUID fieldID = UUID::random();
            // Each field's value is named as the single value is: the item and this field.
            vault_->save(field.secret.view(), account, authentication,
                         SavedValueName{item.id, item.label, fieldID});
            field.secret.clear();
            // Recorded after save returns, so the clean-up goes only to accounts whose save
            // completed.
            written.push_back(account);
            if (!usedItemAccount) {
                item.credentialVersion = version;
                usedItemAccount = true;
            }
            item.fields.push_back(VaultItemField::secret(fieldID, key, account, version));
        }
        item.createdAt = clock_->now();
        store_->update([&](QuorvaneMetadata& document) {
            // The document may have changed during the prompt and the writes, so the place is
            // checked again on the copy being updated. A throw here leads to the clean-up.
            requirePlace(vaultID, folderID, document);
            document.vaultItems.push_back(item);
        });
        return item;
    } catch (...) {
        // Kept first so that Failure carries what originally went wrong; errors in the clean-up
        // are swallowed or reduced to a flag.
        const std::exception_ptr error = std::current_exception();
        const bool leftBehind = takeBack(*vault_, written, authentication);
        if (!sealed.empty()) {
            try {
                // A fresh read tells which attachments the document refers to now, while sealed
                // names the ones this creation made.
                const QuorvaneMetadata document = store_->load();
                attachments_->removeUnreferenced(
                    vaultID, VaultItemTypes::referencedAttachmentIDs(vaultID, document), sealed,
                    clock_->now());
            } catch (...) {
                // The attachment store's own clean-up takes what stays.
            }
        }
        // The flag speaks of keychain values only; an attachment that could not be removed does
        // not set it.
        throw Failure(error, leftBehind);
    }
}

// The label is stored just as given, whereas create trims it.
VaultItem VaultItemCreation::createProtected(
    const std::string& label, const std::optional<Provider>& provider, platform::ByteView secret,
    const UUID& vaultID, const std::optional<UUID>& folderID,
    const std::optional<OwnerAuthentication>& given) const {
    try {
        requirePlace(vaultID, folderID, store_->load());
    } catch (...) {
        // Nothing has been written yet, so no value can be left behind.
        throw Failure(std::current_exception(), false);
    }
    VaultItem item;
    item.id = UUID::random();
    item.label = label;
    item.provider = provider;
    item.keychainAccount = newAccount();
    item.credentialVersion = UUID::random();
    item.vaultID = vaultID;
    item.folderID = folderID;
    item.setType(VaultItemType::apiKey);
    // The value's own field: without it the item holds no protected value as far as its
    // deletion can tell, which would leave the keychain value behind.
    item.fields = {VaultItem::defaultField(item.id, item.storedType, item.keychainAccount,
                                           item.credentialVersion)};
    item.attachments = {};
    item.createdAt = clock_->now();
    // The owner confirms the write; a clean-up after it goes with the same answer.
    const std::optional<OwnerAuthentication> own =
        given ? std::nullopt : std::optional(OwnerAuthentication::forWrites(item.createdAt));
    // With an authentication given, own is empty and the guard has nothing to end, so the caller's
    // stays usable for its next item.
    const EndsAuthentication ending(own);
    // A reference to whichever applies, not a copy.
    const std::optional<OwnerAuthentication>& authentication = given ? given : own;
    try {
        // The keychain keeps what the value was saved as, which the prompts name it by.
        vault_->save(secret, item.keychainAccount, authentication,
                     SavedValueName{item.id, item.label, item.fields.front().id()});
    } catch (...) {
        // A save that throws counts as no value written, so no delete is tried.
        throw Failure(std::current_exception(), false);
    }
    try {
        store_->update([&](QuorvaneMetadata& document) {
            requirePlace(vaultID, folderID, document);
            document.vaultItems.push_back(item);
        });
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The value is in the keychain by now but the item did not join the document, so its one
        // account is taken back.
        throw Failure(error, takeBack(*vault_, {item.keychainAccount}, authentication));
    }
    return item;
}

}  // namespace quorvane
