#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace workspace_model_items {

// The vault must take new items and the folder, when one is named, must be in it.
void requirePlace(const UUID& vaultID, const std::optional<UUID>& folderID,
                  const QuorvaneMetadata& document) {
    VaultOrganization::requireWritableVault(vaultID, document);
    if (!folderID) {
        return;
    }
    const bool inVault = std::any_of(
        document.folders.begin(), document.folders.end(),
        [&](const Folder& folder) { return folder.id == *folderID && folder.vaultID == vaultID; });
    if (!inVault) {
        throw QuorvaneError::invalidInput("That folder is no longer in this vault.");
    }
}

std::string newAccount() {
    return UUID::random().toString();
}

// Removes what a failed save wrote, in the order written. Answers whether any value
// stayed behind, which the owner must hear of: it sits in the keychain with no item.
bool removeValues(SecretVault& vault, const std::vector<std::string>& accounts,
                  const std::optional<OwnerAuthentication>& authentication) {
    bool leftBehind = false;
    for (const auto& account : accounts) {
        try {
            vault.delete_(account, authentication);
        } catch (...) {
            leftBehind = true;
        }
    }
    return leftBehind;
}

// A failure of a save together with what its clean-up could not undo.
struct SaveFailure {
    std::exception_ptr error;
    bool valueLeftBehind = false;
};

// Thrown from a background step so the continuation learns both.
struct FailedSave : std::exception {
    SaveFailure failure;
    explicit FailedSave(SaveFailure f) : failure(std::move(f)) {}
    const char* what() const noexcept override { return "save failed"; }
};

// The protected save itself, off the GUI thread.
VaultItem saveProtected(MetadataStore& store, SecretVault& vault, const std::string& label,
                        const std::optional<Provider>& provider, platform::ByteView secret,
                        const UUID& vaultID, const std::optional<UUID>& folderID) {
    requirePlace(vaultID, folderID, store.load());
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
    item.createdAt = platform::SystemClock::shared().now();
    // The owner confirms the write; a clean-up after it goes with the same answer.
    const std::optional<OwnerAuthentication> authentication =
        OwnerAuthentication::forWrites(item.createdAt);
    const EndsAuthentication ending(authentication);
    vault.save(secret, item.keychainAccount, authentication);
    try {
        store.update([&](QuorvaneMetadata& document) {
            requirePlace(vaultID, folderID, document);
            document.vaultItems.push_back(item);
        });
    } catch (...) {
        const bool leftBehind = removeValues(vault, {item.keychainAccount}, authentication);
        throw FailedSave(SaveFailure{std::current_exception(), leftBehind});
    }
    return item;
}

std::string plural(std::size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace workspace_model_items

namespace items = workspace_model_items;

void WorkspaceModel::setCredentialShapeCheck(CredentialShapeCheck check) {
    credentialShapeCheck_ = std::move(check);
}

void WorkspaceModel::saveProtectedItem(const std::string& label,
                                       const std::optional<Provider>& provider,
                                       platform::SecureBytes secret,
                                       const std::optional<UUID>& vaultID,
                                       const std::optional<UUID>& folderID, ItemSaved done) {
    const std::string trimmedLabel = platform::text::trimmed(label);
    try {
        if (trimmedLabel.empty() || secret.empty()) {
            throw QuorvaneError::invalidInput("A label and value are required.");
        }
        if (credentialShapeCheck_) {
            if (auto refusal = credentialShapeCheck_(provider, secret.view())) {
                throw *refusal;
            }
        }
    } catch (...) {
        done(std::nullopt, std::current_exception());
        return;
    }
    const UUID vault = vaultID.value_or(state().activeVaultID);
    auto store = store_;
    auto keychain = vault_;
    auto value = std::make_shared<platform::SecureBytes>(std::move(secret));
    background().run(
        this,
        [store, keychain, value, trimmedLabel, provider, vault, folderID] {
            auto item = items::saveProtected(*store, *keychain, trimmedLabel, provider,
                                             value->view(), vault, folderID);
            value->clear();
            return item;
        },
        [this, done](VaultItem item) { refresh([done, item] { done(item, nullptr); }); },
        [this, done, value](std::exception_ptr error) {
            value->clear();
            try {
                std::rethrow_exception(error);
            } catch (const items::FailedSave& failed) {
                if (failed.failure.valueLeftBehind) {
                    setErrorMessage(std::string(valueLeftBehindMessage));
                }
                done(std::nullopt, failed.failure.error);
            } catch (...) {
                done(std::nullopt, error);
            }
        });
}

void WorkspaceModel::saveTypedItem(const std::string& label, const VaultItemType& type,
                                   const std::optional<Provider>& provider,
                                   std::vector<DraftField> fields,
                                   std::vector<DraftAttachment> attachments,
                                   const std::optional<UUID>& vaultID,
                                   const std::optional<UUID>& folderID, ItemSaved done) {
    const std::string trimmedLabel = platform::text::trimmed(label);
    // Every check that needs no file runs before anything is written, so a refused save
    // asks the owner nothing and seals nothing.
    std::vector<DraftField> drafts;
    try {
        if (trimmedLabel.empty()) {
            throw QuorvaneError::invalidInput("A label is required.");
        }
        if (!type.isSupported()) {
            throw QuorvaneError::unsupported(
                "This version of Quorvane cannot create that kind of item.");
        }
        for (auto& draft : fields) {
            if (!platform::text::trimmed(draft.key).empty()) {
                drafts.push_back(std::move(draft));
            }
        }
        if (drafts.empty() && attachments.empty()) {
            throw QuorvaneError::invalidInput("Add at least one field or one attachment.");
        }
        std::vector<VaultItemField> trial;
        for (const auto& draft : drafts) {
            if (draft.isSecret && draft.value.empty()) {
                throw QuorvaneError::invalidInput(draft.key +
                                                  " is marked secret but has no value. Give it "
                                                  "one, or clear the secret mark.");
            }
            const std::string key = VaultItemTypes::validatedKey(draft.key);
            if (draft.isSecret) {
                trial.push_back(VaultItemField::secret(UUID::random(), key, "trial"));
            } else {
                trial.push_back(VaultItemField::plain(UUID::random(), key,
                                                      VaultItemTypes::validatedText(draft.value)));
            }
        }
        VaultItemTypes::validatedFields(trial);
        if (attachments.size() > 8) {
            throw QuorvaneError::invalidInput(std::string(attachmentLimitMessage));
        }
    } catch (...) {
        // A refused save wipes the typed values it was handed, as a finished one does.
        for (auto* list : {&drafts, &fields}) {
            for (auto& draft : *list) {
                std::fill(draft.value.begin(), draft.value.end(), '\0');
            }
        }
        done(std::nullopt, std::current_exception());
        return;
    }

    const UUID vault = vaultID.value_or(state().activeVaultID);
    struct Work {
        std::vector<DraftField> drafts;
        std::vector<DraftAttachment> attachments;
        ~Work() {
            // Typed values are wiped as soon as the save is over, whatever its outcome.
            for (auto& draft : drafts) {
                std::fill(draft.value.begin(), draft.value.end(), '\0');
            }
        }
    };
    auto work = std::make_shared<Work>();
    work->drafts = std::move(drafts);
    work->attachments = std::move(attachments);
    for (auto& draft : fields) {
        std::fill(draft.value.begin(), draft.value.end(), '\0');
    }
    auto store = store_;
    auto keychain = vault_;
    auto authenticator = authenticator_;
    attachmentStore();
    auto sealer = attachmentStore_;
    background().run(
        this,
        [store, keychain, authenticator, sealer, work, trimmedLabel, type, provider, vault,
         folderID] {
            items::requirePlace(vault, folderID, store->load());
            std::optional<OwnerAuthentication> authentication;
            std::vector<std::string> written;
            std::set<std::string> sealed;
            // Every exit after the owner answered ends the authentication.
            const EndsAuthentication ending(authentication);
            try {
                VaultItem item;
                item.id = UUID::random();
                item.label = trimmedLabel;
                item.provider = provider;
                item.keychainAccount = items::newAccount();
                item.vaultID = vault;
                item.folderID = folderID;
                item.setType(type);
                item.fields = {};
                item.attachments = {};
                if (!work->attachments.empty()) {
                    const std::size_t count = work->attachments.size();
                    authentication = authenticator->authenticateOwner(
                        "Seal " + items::plural(count, "attachment") + " for " + trimmedLabel,
                        VaultAttachmentStore::unlockedAccounts(vault));
                    for (auto& draft : work->attachments) {
                        platform::Bytes bytes(draft.bytes.data(),
                                              draft.bytes.data() + draft.bytes.size());
                        draft.bytes.clear();
                        VaultItemAttachment attachment =
                            sealer->seal(bytes, draft.fileName, vault, authentication,
                                         platform::SystemClock::shared().now());
                        sealed.insert(attachment.id());
                        if (item.attachments.size() >= 8) {
                            throw QuorvaneError::invalidInput(
                                std::string(WorkspaceModel::attachmentLimitMessage));
                        }
                        item.attachments.push_back(std::move(attachment));
                    }
                }
                bool usedItemAccount = false;
                // The owner answers once for every value the item writes: the sealing's
                // authentication when there was one, or the first write's prompt.
                if (!authentication) {
                    authentication =
                        OwnerAuthentication::forWrites(platform::SystemClock::shared().now());
                }
                for (const auto& draft : work->drafts) {
                    const std::string key = VaultItemTypes::validatedKey(draft.key);
                    if (draft.isSecret) {
                        const std::string account =
                            usedItemAccount ? items::newAccount() : item.keychainAccount;
                        const UUID version = UUID::random();
                        keychain->save(platform::ByteView(reinterpret_cast<const std::uint8_t*>(
                                                              draft.value.data()),
                                                          draft.value.size()),
                                       account, authentication);
                        written.push_back(account);
                        if (!usedItemAccount) {
                            item.credentialVersion = version;
                            usedItemAccount = true;
                        }
                        item.fields.push_back(
                            VaultItemField::secret(UUID::random(), key, account, version));
                    } else {
                        item.fields.push_back(VaultItemField::plain(
                            UUID::random(), key, VaultItemTypes::validatedText(draft.value)));
                    }
                }
                item.createdAt = platform::SystemClock::shared().now();
                store->update([&](QuorvaneMetadata& document) {
                    items::requirePlace(vault, folderID, document);
                    document.vaultItems.push_back(item);
                });
                return item;
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                const bool leftBehind =
                    items::removeValues(*keychain, written, authentication);
                if (!sealed.empty()) {
                    try {
                        const QuorvaneMetadata document = store->load();
                        sealer->removeUnreferenced(
                            vault, VaultItemTypes::referencedAttachmentIDs(vault, document), sealed,
                            platform::SystemClock::shared().now());
                    } catch (...) {
                        // The attachment store's own clean-up takes what stays.
                    }
                }
                throw items::FailedSave(items::SaveFailure{error, leftBehind});
            }
        },
        [this, done](VaultItem item) { refresh([done, item] { done(item, nullptr); }); },
        [this, done](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const items::FailedSave& failed) {
                if (failed.failure.valueLeftBehind) {
                    setErrorMessage(std::string(valueLeftBehindMessage));
                }
                done(std::nullopt, failed.failure.error);
            } catch (...) {
                done(std::nullopt, error);
            }
        });
}

WorkspaceModel::DraftAttachment WorkspaceModel::inspectAttachment(
    const std::filesystem::path& path) {
    const auto unreadable = [] {
        return VaultAttachmentError::storage(std::string(unreadableFileMessage));
    };
    // A device, a pipe or a socket may never end, or end when someone else decides: what
    // the path names is looked at before it is opened, only a regular file is read, and
    // never more than one byte past the limit.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
        throw unreadable();
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        throw unreadable();
    }
    struct Closing {
        int descriptor;
        ~Closing() { ::close(descriptor); }
    } closing{descriptor};
    // The file opened must be the one looked at, not one swapped in between.
    struct stat facts {};
    if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode) ||
        facts.st_dev != named.st_dev || facts.st_ino != named.st_ino) {
        throw unreadable();
    }
    const auto limit = static_cast<std::size_t>(VaultAttachmentSniffer::maximumBytes) + 1;
    const std::size_t wanted =
        std::min(limit, static_cast<std::size_t>(std::max<off_t>(facts.st_size, 0)) + 1);
    platform::SecureBytes bytes(wanted);
    std::size_t filled = 0;
    while (filled < wanted) {
        const ssize_t got = ::read(descriptor, bytes.data() + filled, wanted - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw unreadable();
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    platform::SecureBytes content(platform::ByteView(bytes.data(), filled));
    bytes.clear();
    const VaultAttachmentKind kind = VaultAttachmentSniffer::inspect(content.view());
    DraftAttachment draft;
    draft.id = UUID::random();
    draft.fileName = VaultAttachmentSniffer::sanitizedFileName(path.filename().string());
    draft.bytes = std::move(content);
    draft.mediaType = kind.mediaType;
    draft.role = kind.role;
    return draft;
}

void WorkspaceModel::updateVaultItem(const VaultItem& item, const std::string& label,
                                     const std::optional<Provider>& provider) {
    const ShellPage page = activePage();
    const std::string newLabel = platform::text::trimmed(label);
    if (newLabel.empty()) {
        setErrorMessage("A label is required.");
        return;
    }
    if (platform::text::graphemeCount(newLabel) > 128) {
        setErrorMessage("A label may be at most 128 characters.");
        return;
    }
    const VaultItem seen = item;
    edit(
        [seen, newLabel, provider](QuorvaneMetadata& document) -> std::optional<std::string> {
            auto stored = std::find_if(document.vaultItems.begin(), document.vaultItems.end(),
                                       [&](const VaultItem& row) { return row.id == seen.id; });
            if (stored == document.vaultItems.end()) {
                throw QuorvaneError::invalidInput("That protected vault item no longer exists.");
            }
            if (stored->keychainAccount != seen.keychainAccount ||
                stored->credentialVersion != seen.credentialVersion ||
                MetadataRemoval::deletionReservation(seen.id, document)) {
                throw QuorvaneError::policyDenied(
                    "The protected vault item changed or is being deleted. Review it again.");
            }
            if (stored->provider != provider) {
                const auto users = static_cast<std::size_t>(
                    std::count_if(document.connections.begin(), document.connections.end(),
                                  [&](const Connection& connection) {
                                      return connection.vaultItemID == seen.id;
                                  }));
                if (users > 0) {
                    throw QuorvaneError::policyDenied(
                        stored->label + " is used by " + items::plural(users, "connection") +
                        ". Remove them before changing its provider: a connection's stored "
                        "verification attests a capability for one provider.");
                }
                stored->provider = provider;
            }
            stored->label = newLabel;
            return "Saved " + newLabel + ".";
        },
        [this, page](std::optional<std::string> sentence) {
            if (sentence) {
                setNotice(page, std::move(*sentence));
            }
        },
        {}, /*reloadOnFailure=*/false);
}

void WorkspaceModel::commitImport(
    std::shared_ptr<CredentialImportPlan> plan, const UUID& vaultID,
    const std::optional<UUID>& folderID,
    std::function<void(std::int64_t saved, std::optional<std::string> failure)> done) {
    auto store = store_;
    auto keychain = vault_;
    auto shapeCheck = credentialShapeCheck_;
    struct Outcome {
        std::int64_t saved = 0;
        std::optional<std::string> failure;
        bool valueLeftBehind = false;
    };
    background().run(
        this,
        [store, keychain, shapeCheck, plan, vaultID, folderID] {
            Outcome outcome;
            for (auto& record : plan->records) {
                try {
                    const std::string label = platform::text::trimmed(record.label);
                    if (label.empty() || record.secret.empty()) {
                        throw QuorvaneError::invalidInput("A label and value are required.");
                    }
                    if (shapeCheck) {
                        if (auto refusal = shapeCheck(std::nullopt, record.secret.view())) {
                            throw *refusal;
                        }
                    }
                    items::saveProtected(*store, *keychain, label, std::nullopt,
                                         record.secret.view(), vaultID, folderID);
                    ++outcome.saved;
                } catch (...) {
                    std::exception_ptr error = std::current_exception();
                    try {
                        std::rethrow_exception(error);
                    } catch (const items::FailedSave& failed) {
                        error = failed.failure.error;
                        outcome.valueLeftBehind = failed.failure.valueLeftBehind;
                    } catch (...) {
                    }
                    outcome.failure =
                        "Line " + std::to_string(record.line) + " (" + record.label +
                        ") could not be saved: " + Redactor::publicError(error) + " " +
                        items::plural(static_cast<std::size_t>(outcome.saved), "row") +
                        " before it were saved and were left in place.";
                    break;
                }
            }
            plan->clear();
            return outcome;
        },
        [this, done](Outcome outcome) {
            if (outcome.valueLeftBehind) {
                setErrorMessage(std::string(valueLeftBehindMessage));
            }
            refresh([done, outcome] { done(outcome.saved, outcome.failure); });
        },
        [this, done, plan](std::exception_ptr error) {
            plan->clear();
            setErrorMessage(ownSentence(error));
            done(0, std::nullopt);
        });
}

}  // namespace quorvane
