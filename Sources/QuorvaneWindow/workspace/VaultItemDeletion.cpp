#include "QuorvaneWindow/workspace/VaultItemDeletion.hpp"

#include "QuorvanePresentation/copy/ShownNames.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"

namespace quorvane {
namespace vault_item_deletion_detail {

const VaultItem* firstItem(const QuorvaneMetadata& document, const UUID& id) {
    for (const auto& item : document.vaultItems) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// A reservation left by an earlier, unfinished deletion is taken over only while it still
// describes the item: a newer credential under another account or version must not lose
// its values to a deletion that was meant for the old one.
VaultItemDeletionReservation reserve(const VaultItem& item, QuorvaneMetadata& document) {
    if (auto existing = MetadataRemoval::deletionReservation(item.id, document)) {
        if (existing->keychainAccount != item.keychainAccount ||
            existing->credentialVersion != item.credentialVersion) {
            throw QuorvaneError::policyDenied(std::string(VaultItemDeletion::changedWhilePending));
        }
        return *existing;
    }
    return MetadataRemoval::reserveVaultItemDeletion(item.id, document);
}

}  // namespace vault_item_deletion_detail

struct VaultItemDeletion::Reserved {
    VaultItem item;
    // None when the row stays in the document and only values go.
    std::optional<VaultItemDeletionReservation> reservation;
    // The values to delete: the item's own, unless the reservation step chose fewer.
    std::optional<std::vector<std::string>> accounts;
};

// How one entry point words the failures it reports.
struct VaultItemDeletion::Wording {
    std::string deletedPrefix;
    std::string deletedSuffix;
    // Whether a failed clearing of the reservation is reported over the original error.
    bool reportsFailedRestore = true;
};

VaultItemDeletion::VaultItemDeletion(MetadataStore& store, SecretVault& vault,
                                     AttachmentCleanup cleanAttachments)
    : store_(store), vault_(vault), cleanAttachments_(std::move(cleanAttachments)) {}

std::optional<std::string> VaultItemDeletion::afterConfirmation(const UUID& itemID,
                                                                const RemovalSnapshot& seen) {
    return run(
        [&](QuorvaneMetadata& document) {
            if (Removals::snapshot(RemovalKind::vaultItem, itemID, document) != seen) {
                throw QuorvaneError::policyDenied(std::string(changedWhileConfirming));
            }
            const VaultItem item = *vault_item_deletion_detail::firstItem(document, itemID);
            return Reserved{item, vault_item_deletion_detail::reserve(item, document), {}};
        },
        Wording{"The protected value was deleted, but its metadata was retained because ",
                " Do not treat this as a completed removal.", true},
        true);
}

std::optional<std::string> VaultItemDeletion::unreferenced(const UUID& itemID,
                                                           const std::string& missing,
                                                           const std::string& inUse) {
    return run(
        [&](QuorvaneMetadata& document) {
            const VaultItem* found = vault_item_deletion_detail::firstItem(document, itemID);
            if (found == nullptr) {
                throw QuorvaneError::invalidInput(missing);
            }
            if (!MetadataRemoval::references(itemID, document).isEmpty()) {
                throw QuorvaneError::policyDenied(inUse);
            }
            const VaultItem item = *found;
            return Reserved{item, vault_item_deletion_detail::reserve(item, document), {}};
        },
        Wording{"The credential was deleted, but its record was retained because ",
                " Review it in Vault.", false},
        false);
}

std::string VaultItemDeletion::keptNotice(const std::string& name, const std::string& whose) {
    // Item names are the document's, which another program may write: shown plain and bounded.
    return "Quorvane kept \u201C" + shownName(name) + "\u201D: another program changed the rows of " +
           shownName(whose) +
           ".";
}

VaultItemDeletion::OwnDeletion VaultItemDeletion::ownValues(const OwnItem& own) {
    using namespace vault_item_deletion_detail;
    OwnDeletion outcome;
    const UUID id = own.asKnown.id;
    const std::vector<std::string> ownAccounts = VaultItemTypes::keychainAccounts(own.asKnown);
    std::vector<std::string> keptNames;
    std::vector<std::string> chosen;
    outcome.failure = run(
        [&](QuorvaneMetadata& document) {
            keptNames.clear();
            const VaultItem* row = firstItem(document, id);
            // What something else reaches: every other row's values, the accounts the
            // connections' evidence names and those the broker's records name.
            std::set<std::string> elsewhere = own.recorded;
            for (const VaultItem& item : document.vaultItems) {
                if (item.id != id) {
                    for (const std::string& account : VaultItemTypes::keychainAccounts(item)) {
                        elsewhere.insert(account);
                    }
                }
            }
            for (const Connection& connection : document.connections) {
                if (connection.verification) {
                    elsewhere.insert(connection.verification->keychainAccount);
                }
            }
            // A connection that still goes through the row reaches all of it.
            const bool used = row != nullptr && !MetadataRemoval::references(id, document).isEmpty();
            const auto nameOf = [&](const std::string& account) {
                for (const VaultItem& item : document.vaultItems) {
                    if (item.id == id) {
                        continue;
                    }
                    const auto accounts = VaultItemTypes::keychainAccounts(item);
                    if (std::find(accounts.begin(), accounts.end(), account) != accounts.end()) {
                        return item.label;
                    }
                }
                return own.asKnown.label;
            };
            const auto keep = [&](const std::string& name) {
                if (std::find(keptNames.begin(), keptNames.end(), name) == keptNames.end()) {
                    keptNames.push_back(name);
                }
            };
            chosen.clear();
            for (const std::string& account : ownAccounts) {
                if (used || elsewhere.contains(account)) {
                    keep(nameOf(account));
                } else {
                    chosen.push_back(account);
                }
            }
            const std::vector<std::string> now =
                row != nullptr ? VaultItemTypes::keychainAccounts(*row) : std::vector<std::string>();
            for (const std::string& account : now) {
                if (std::find(ownAccounts.begin(), ownAccounts.end(), account) == ownAccounts.end()) {
                    keep(nameOf(account));
                }
            }
            const bool unchanged = row != nullptr && now == ownAccounts &&
                                   row->keychainAccount == own.asKnown.keychainAccount &&
                                   row->credentialVersion == own.asKnown.credentialVersion;
            Reserved reserved{row != nullptr ? *row : own.asKnown, std::nullopt, chosen};
            if (unchanged && chosen.size() == ownAccounts.size()) {
                // The row is as the flow knew it and nothing else reaches its values: it
                // goes with them, reserved meanwhile as every deletion is.
                reserved.reservation = reserve(*row, document);
            }
            return reserved;
        },
        Wording{"The credential was deleted, but its record was retained because ",
                " Review it in Vault.", false},
        false, own.prompt,
        [&](const std::string& account, const std::optional<OwnerAuthentication>& authentication) {
            // The rows may pair an item with another item's value; the keychain's name,
            // which no agent writes, says whose the value is.
            const ValueNaming naming = vault_.naming(account, authentication);
            if (naming.kind != ValueNaming::Kind::named || naming.as.itemID == id) {
                return false;
            }
            if (std::find(keptNames.begin(), keptNames.end(), naming.as.itemName) ==
                keptNames.end()) {
                keptNames.push_back(naming.as.itemName);
            }
            std::erase(chosen, account);
            return true;
        });
    if (!outcome.failure) {
        outcome.deleted = chosen;
    }
    for (const std::string& name : keptNames) {
        outcome.kept.push_back(keptNotice(name, own.whose));
    }
    return outcome;
}

std::optional<std::string> VaultItemDeletion::run(
    const std::function<Reserved(QuorvaneMetadata&)>& reserveStep, const Wording& wording,
    bool cleansAttachments, const std::string& prompt, const Stays& stays) {
    std::optional<Reserved> reserved;
    try {
        reserved = store_.updateResult(reserveStep);
    } catch (const std::exception& error) {
        // Nothing is reserved and the document is as it was.
        return Redactor::publicError(error);
    }

    bool valueDeleted = false;
    std::optional<std::string> failure;
    std::vector<std::string> accounts =
        reserved->accounts ? *reserved->accounts : VaultItemTypes::keychainAccounts(reserved->item);
    // The owner confirms the deletion once for all of the item's values, asked in words that
    // name them where the caller gave such words.
    const std::optional<OwnerAuthentication> authentication =
        OwnerAuthentication::forWrites(platform::SystemClock::shared().now());
    const EndsAuthentication ending(authentication);
    if (!prompt.empty() && authentication->carrier() && authentication->carrier()->context()) {
        authentication->carrier()->context()->setLocalizedReason(prompt);
    }
    if (stays) {
        try {
            const std::size_t chosen = accounts.size();
            std::erase_if(accounts,
                          [&](const std::string& account) { return stays(account, authentication); });
            if (accounts.size() != chosen && reserved->reservation) {
                // The row names a value that is not its own: it stays, and so does that value.
                const VaultItemDeletionReservation reservation = *reserved->reservation;
                store_.update([&](QuorvaneMetadata& document) {
                    MetadataRemoval::clearVaultItemDeletionReservation(reservation, document);
                });
                reserved->reservation.reset();
            }
        } catch (const std::exception& error) {
            failure = Redactor::publicError(error);
        }
    }
    for (std::size_t index = 0; index < accounts.size() && !failure; ++index) {
        try {
            vault_.delete_(accounts[index], authentication);
        } catch (const std::exception& error) {
            if (index == 0) {
                failure = Redactor::publicError(error);
            } else {
                valueDeleted = true;
                failure = std::to_string(index) + " of " + std::to_string(accounts.size()) +
                          " protected fields were deleted before one failed (" +
                          Redactor::publicError(error) +
                          "). The item stays reserved: delete it again to finish.";
            }
        }
    }

    if (!reserved->reservation) {
        if (failure && valueDeleted) {
            return wording.deletedPrefix + *failure + wording.deletedSuffix;
        }
        return failure;
    }

    if (!failure) {
        try {
            const VaultItemDeletionReservation reservation = *reserved->reservation;
            store_.update([&](QuorvaneMetadata& document) {
                MetadataRemoval::finalizeVaultItemDeletion(reservation, document);
            });
        } catch (const std::exception& error) {
            valueDeleted = !accounts.empty();
            failure = Redactor::publicError(error);
        }
    }

    if (failure) {
        if (valueDeleted) {
            return wording.deletedPrefix + *failure + wording.deletedSuffix;
        }
        try {
            const VaultItemDeletionReservation reservation = *reserved->reservation;
            store_.update([&](QuorvaneMetadata& document) {
                MetadataRemoval::clearVaultItemDeletionReservation(reservation, document);
            });
        } catch (const std::exception&) {
            if (wording.reportsFailedRestore) {
                return std::string(notRestored);
            }
        }
        return failure;
    }

    if (cleansAttachments && cleanAttachments_ && !reserved->item.attachments.empty()) {
        std::set<UUID> vaults;
        for (const auto& attachment : reserved->item.attachments) {
            vaults.insert(attachment.vaultID);
        }
        try {
            const QuorvaneMetadata document = store_.load();
            for (const UUID& vaultID : vaults) {
                try {
                    cleanAttachments_(vaultID,
                                      VaultItemTypes::referencedAttachmentIDs(vaultID, document));
                } catch (const std::exception&) {
                    // The store keeps what it could not remove as clean-up debt.
                }
            }
        } catch (const std::exception&) {
            // Without the document nothing can be judged unreferenced; the item is gone
            // either way.
        }
    }
    return std::nullopt;
}

}  // namespace quorvane
