#include "QuorvaneWindow/workspace/VaultItemDeletion.hpp"

#include "QuorvanePresentation/copy/ShownNames.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvanePlatform/Text.hpp"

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

// Every value the rows name (but `except`'s), by the first such row's name.
std::map<std::string, std::string> rowsNaming(const QuorvaneMetadata& document,
                                              const std::optional<UUID>& except = std::nullopt) {
    std::map<std::string, std::string> named;
    for (const VaultItem& item : document.vaultItems) {
        if (!except || item.id != *except) {
            for (const std::string& account : VaultItemTypes::keychainAccounts(item)) {
                named.try_emplace(account, item.label);
            }
        }
    }
    return named;
}

// Adds `name` to `names` unless it is there.
void addOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
    }
}

// What the keychain names the value under `account`, as a deletion read it, else as the flow
// knew it without asking.
ValueNaming namingOf(const std::string& account, const std::map<std::string, ValueNaming>& read,
                     const std::map<std::string, ValueNaming>& known) {
    ValueNaming naming;
    if (const auto found = read.find(account); found != read.end()) {
        naming = found->second;
    }
    if (naming.kind == ValueNaming::Kind::unknown) {
        if (const auto found = known.find(account); found != known.end()) {
            naming = found->second;
        }
    }
    return naming;
}

}  // namespace vault_item_deletion_detail

struct VaultItemDeletion::Reserved {
    VaultItem item;
    // None when the row stays in the document and only values go.
    std::optional<VaultItemDeletionReservation> reservation;
    // The values to delete: the item's own, unless the reservation step chose fewer.
    std::optional<std::vector<std::string>> accounts;
    // Whether the names of the values kept are read under the deletion's authentication
    // though none goes.
    bool readsKeptNames = false;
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

std::optional<std::string> VaultItemDeletion::afterConfirmation(
    const UUID& itemID, const RemovalSnapshot& seen, const std::optional<RecordedUses>& recorded) {
    std::vector<std::string> kept;
    // What the other rows name, each value by the first of them, as the reservation found
    // them: a value saved before values were named is told by the row that names it.
    std::map<std::string, std::string> otherRows;
    const std::optional<std::string> failure = run(
        [&](QuorvaneMetadata& document) {
            if (Removals::snapshot(RemovalKind::vaultItem, itemID, document) != seen) {
                throw QuorvaneError::policyDenied(std::string(changedWhileConfirming));
            }
            const VaultItem item = *vault_item_deletion_detail::firstItem(document, itemID);
            otherRows = vault_item_deletion_detail::rowsNaming(document, itemID);
            return Reserved{item, vault_item_deletion_detail::reserve(item, document), {}};
        },
        Wording{"The protected value was deleted, but its metadata was retained because ",
                " Do not treat this as a completed removal.", true},
        true, confirmedDeletionPrompt(seen.targetLabel),
        [&](const std::vector<std::string>& accounts,
            const std::optional<OwnerAuthentication>& authentication) {
            // The owner chose the item, not the values its row came to name: one the keychain
            // names as another item is that item's, and stays with the row; so does one it
            // names as nothing that another row or a connection the broker recorded reaches,
            // since nothing says it is this item's. A value it cannot name is not there.
            const KeptBecause changed{KeptBecause::Kind::rowsChanged, {"the item you deleted"}};
            std::vector<std::string> going;
            for (const std::string& account : accounts) {
                const ValueNaming naming = vault_.naming(account, authentication);
                std::optional<std::string> notice;
                if (naming.kind == ValueNaming::Kind::named && naming.as.itemID != itemID) {
                    notice = keptNotice(naming, changed);
                } else if (naming.kind == ValueNaming::Kind::unnamed) {
                    const auto other = otherRows.find(account);
                    if (other != otherRows.end()) {
                        notice = keptNotice(naming, changed, other->second);
                    } else if (!recorded) {
                        notice = keptNotice(naming, {KeptBecause::Kind::recordsUnread, {}});
                    } else if (const auto users = recorded->find(account);
                               users != recorded->end()) {
                        notice = keptNotice(naming, {KeptBecause::Kind::stillUsed, users->second});
                    }
                }
                if (!notice) {
                    going.push_back(account);
                } else {
                    vault_item_deletion_detail::addOnce(kept, *notice);
                }
            }
            return going;
        });
    if (failure || kept.empty()) {
        return failure;
    }
    return platform::text::joined(kept, " ");
}

std::string VaultItemDeletion::confirmedDeletionPrompt(const std::string& itemLabel) {
    return ownerPromptLines(
        {"Quorvane wants to delete the protected vault item " + quotedName(itemLabel) + "."});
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

VaultItemDeletion::RecordedUses VaultItemDeletion::usesOf(
    const std::vector<RecordedVerification>& records) {
    RecordedUses uses;
    for (const RecordedVerification& record : records) {
        vault_item_deletion_detail::addOnce(uses[record.keychainAccount],
                                            record.verifiedFor.connectionLabel);
    }
    return uses;
}

std::string VaultItemDeletion::keptNotice(const ValueNaming& naming, const KeptBecause& because,
                                          const std::optional<std::string>& listedAs) {
    // Every name is shown plain and bounded: the keychain's is the owner's, the others are
    // the broker's records' or the document's.
    std::vector<std::string> names;
    for (const std::string& name : because.names) {
        names.push_back("\u201C" + shownName(name) + "\u201D");
    }
    const std::string named = names.empty() ? std::string() : names.front();
    std::string users;
    for (std::size_t index = 0; index < names.size(); ++index) {
        users += (index == 0 ? "" : index + 1 == names.size() ? " and " : ", ") + names[index];
    }
    // What the notice says of the value: its keychain name, or what is known of it.
    std::string value;
    switch (naming.kind) {
        case ValueNaming::Kind::named:
            value = "\u201C" + shownName(naming.as.itemName) + "\u201D";
            break;
        case ValueNaming::Kind::unnamed:
            // The row's name is any program's to write: said as the document's word, never as
            // the value's own.
            value = listedAs
                        ? "the credential the vault lists as \u201C" + shownName(*listedAs) +
                              "\u201D, saved before Quorvane named its values"
                        : std::string("a credential saved before Quorvane named its values");
            break;
        case ValueNaming::Kind::unknown:
            break;
    }
    const std::string whose = because.names.empty() ? std::string() : shownName(because.names.front());
    switch (because.kind) {
        case KeptBecause::Kind::rowsChanged:
            if (value.empty()) {
                return "Quorvane kept a credential another program pointed the rows of " + whose +
                       " at.";
            }
            return "Quorvane kept " + value + ": another program changed the rows of " + whose + ".";
        case KeptBecause::Kind::stillUsed: {
            const std::string use =
                users.empty() ? "still in use in Quorvane" : "still used by " + users;
            return value.empty() ? "Quorvane kept a credential " + use + "."
                                 : "Quorvane kept " + value + ": it is " + use + ".";
        }
        case KeptBecause::Kind::unrecorded:
            return "Quorvane kept " +
                   (value.empty() ? "the credential " + named + " pointed at" : value) +
                   ": Quorvane has no record of what " + named +
                   " was verified with. Delete it from the vault if you no longer need it.";
        case KeptBecause::Kind::recordedUnder: {
            const std::string row = names.size() > 1 ? names[1] : std::string();
            return "Quorvane kept " +
                   (value.empty() ? "the credential " + row + " pointed at" : value) +
                   ": Quorvane verified it for " + named + ", not " + row +
                   ". Delete it from the vault if you no longer need it.";
        }
        case KeptBecause::Kind::recordsUnread:
            return "Quorvane kept " + (value.empty() ? std::string("the credential you replaced") : value) +
                   ": Quorvane could not read its records of what still uses it. Delete it from "
                   "the vault if you no longer need it.";
    }
    return {};
}

std::string VaultItemDeletion::deletedNotice(const ValueNaming& naming, const std::string& what) {
    switch (naming.kind) {
        case ValueNaming::Kind::named:
            return "Quorvane deleted \u201C" + shownName(naming.as.itemName) + "\u201D, " + what +
                   ".";
        case ValueNaming::Kind::unnamed:
            return "Quorvane deleted " + what + ", saved before Quorvane named its values.";
        case ValueNaming::Kind::unknown:
            break;
    }
    return "Quorvane deleted " + what + ".";
}

VaultItemDeletion::OwnDeletion VaultItemDeletion::ownValues(
    const replacement::OwnValues& own, const std::optional<RecordedUses>& recorded) {
    using namespace vault_item_deletion_detail;
    OwnDeletion outcome;
    const UUID id = own.asKnown.id;
    const std::vector<std::string> ownAccounts = VaultItemTypes::keychainAccounts(own.asKnown);
    // The values left alone, in the order told, why each stayed, and what the keychain
    // names each.
    std::vector<std::string> keptAccounts;
    std::map<std::string, KeptBecause> reasons;
    std::map<std::string, ValueNaming> namings;
    // The first row naming each value as the reservation found the rows: a value the
    // keychain names as nothing is told by it.
    std::map<std::string, std::string> listed;
    std::vector<std::string> chosen;
    const KeptBecause rowsChanged{KeptBecause::Kind::rowsChanged, {own.whose}};
    const auto keep = [&](const std::string& account, const KeptBecause& because) {
        if (std::find(keptAccounts.begin(), keptAccounts.end(), account) == keptAccounts.end()) {
            keptAccounts.push_back(account);
            reasons[account] = because;
        } else if (because.kind == KeptBecause::Kind::stillUsed) {
            // That something still uses it is the reason that stands.
            reasons[account] = because;
        }
    };
    outcome.failure = run(
        [&](QuorvaneMetadata& document) {
            keptAccounts.clear();
            reasons.clear();
            listed = rowsNaming(document);
            const VaultItem* row = firstItem(document, id);
            // What something else reaches, by whom: the connections the broker's records name
            // and those whose evidence names an account; and every other row's values.
            RecordedUses usedBy = recorded.value_or(RecordedUses{});
            const std::map<std::string, std::string> otherRows = rowsNaming(document, id);
            std::vector<std::string> through;
            for (const Connection& connection : document.connections) {
                if (connection.verification) {
                    addOnce(usedBy[connection.verification->keychainAccount], connection.label);
                }
                if (connection.vaultItemID == id) {
                    through.push_back(connection.label);
                }
            }
            // A connection, or anything else, that still goes through the row reaches all of it.
            const bool used = row != nullptr && !MetadataRemoval::references(id, document).isEmpty();
            chosen.clear();
            for (const std::string& account : ownAccounts) {
                if (!recorded) {
                    keep(account, {KeptBecause::Kind::recordsUnread, {}});
                } else if (used) {
                    keep(account, {KeptBecause::Kind::stillUsed, through});
                } else if (const auto users = usedBy.find(account); users != usedBy.end()) {
                    keep(account, {KeptBecause::Kind::stillUsed, users->second});
                } else if (otherRows.contains(account)) {
                    keep(account, rowsChanged);
                } else if (own.unrecordedFor && own.recordedUnder &&
                           account == own.recordedUnderAccount) {
                    keep(account, {KeptBecause::Kind::recordedUnder,
                                   {*own.recordedUnder, *own.unrecordedFor}});
                } else if (own.unrecordedFor) {
                    keep(account, {KeptBecause::Kind::unrecorded, {*own.unrecordedFor}});
                } else {
                    chosen.push_back(account);
                }
            }
            const std::vector<std::string> now =
                row != nullptr ? VaultItemTypes::keychainAccounts(*row) : std::vector<std::string>();
            for (const std::string& account : now) {
                if (std::find(ownAccounts.begin(), ownAccounts.end(), account) == ownAccounts.end()) {
                    keep(account, rowsChanged);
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
            // With no record of the replaced connection nothing goes, and the owner is told
            // what stayed by the keychain's own names, read as a deletion would read them.
            reserved.readsKeptNames = own.unrecordedFor.has_value() && !keptAccounts.empty();
            return reserved;
        },
        Wording{"The credential was deleted, but its record was retained because ",
                " Review it in Vault.", false},
        false, own.prompt,
        [&](const std::vector<std::string>& accounts,
            const std::optional<OwnerAuthentication>& authentication) {
            // The rows may pair an item with another item's value; the keychain's name, which
            // no agent writes, says whose the value is. One it names as this item goes, and
            // one it names as nothing only where the flow knows it as its own by its own
            // save or the broker's record: a row pointed at another value of an earlier
            // release is no word of that.
            std::vector<std::string> going;
            for (const std::string& account : accounts) {
                const ValueNaming naming = vault_.naming(account, authentication);
                const bool flows =
                    naming.kind == ValueNaming::Kind::unknown ||
                    (naming.kind == ValueNaming::Kind::named && naming.as.itemID == id) ||
                    (naming.kind == ValueNaming::Kind::unnamed && own.unnamedOwn.contains(account));
                if (flows) {
                    going.push_back(account);
                    namings[account] = naming;
                } else {
                    namings[account] = naming;
                    keep(account, rowsChanged);
                }
            }
            // The owner answered already: what the values kept are named, read the same way.
            for (const std::string& account : keptAccounts) {
                if (!namings.contains(account)) {
                    try {
                        namings[account] = vault_.naming(account, authentication);
                    } catch (const std::exception&) {
                        // Told as the flow knows it, below.
                    }
                }
            }
            chosen = going;
            return going;
        });
    if (!outcome.failure) {
        outcome.deleted = chosen;
        if (!own.deletedAs.empty()) {
            for (const std::string& account : chosen) {
                addOnce(outcome.gone,
                        deletedNotice(namingOf(account, namings, own.namings), own.deletedAs));
            }
        }
    }
    for (const std::string& account : keptAccounts) {
        std::optional<std::string> listedAs;
        if (const auto row = listed.find(account); row != listed.end()) {
            listedAs = row->second;
        }
        addOnce(outcome.kept,
                keptNotice(namingOf(account, namings, own.namings), reasons[account], listedAs));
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
    if (stays && (!accounts.empty() || reserved->readsKeptNames)) {
        try {
            const std::size_t chosen = accounts.size();
            accounts = stays(accounts, authentication);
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
