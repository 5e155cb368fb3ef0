#include "QuorvaneWindow/workspace/VaultItemDeletion.hpp"

#include "QuorvanePresentation/copy/ShownNames.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// Adds `name` to `names` unless it is there.
void addOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
    }
}

// The values a deletion left alone, in the order told, and why each stayed.
struct KeptValues {
    using Because = VaultItemDeletion::KeptBecause;
    std::vector<std::string> accounts;
    std::map<std::string, Because> reasons;

    void keep(const std::string& account, const Because& because) {
        if (std::find(accounts.begin(), accounts.end(), account) == accounts.end()) {
            accounts.push_back(account);
            reasons[account] = because;
        } else if (because.kind == Because::Kind::stillUsed) {
            // That something still uses it is the reason that stands.
            reasons[account] = because;
        }
    }
};

// The deletion's own reservation taken back, nothing of it deleted: whatever another program
// made of the row meanwhile, which the row keeps, nothing is left reserved for a deletion that
// did not happen.
void release(const VaultItemDeletionReservation& reservation, QuorvaneMetadata& document) {
    std::erase_if(
        document.vaultItemDeletionReservations,
        [&](const VaultItemDeletionReservation& row) { return row.id == reservation.id; });
}

// What reaches each value by whom: `recorded` (the connections the broker's records name) and
// the connections of `document` whose verification block names it.
std::map<std::string, std::vector<std::string>> usedBy(
    std::map<std::string, std::vector<std::string>> recorded, const QuorvaneMetadata& document) {
    for (const Connection& connection : document.connections) {
        if (connection.verification) {
            addOnce(recorded[connection.verification->keychainAccount], connection.label);
        }
    }
    return recorded;
}

// What the keychain names each of `accounts`, read under the deletion's authentication (the
// first read asks the owner), and the document as it is once the owner answered, which
// `namers` takes in with the service's records: what the rows say is read again only then.
struct Answered {
    std::map<std::string, ValueNaming> namings;
    QuorvaneMetadata now;
};
Answered readOnceAnswered(SecretVault& vault, MetadataStore& store,
                          const std::vector<std::string>& accounts,
                          const std::optional<OwnerAuthentication>& authentication,
                          const std::optional<std::vector<RecordedVerification>>& records,
                          ValueNamers& namers) {
    Answered answered;
    for (const std::string& account : accounts) {
        answered.namings[account] = vault.naming(account, authentication);
    }
    answered.now = store.load();
    namers.add(answered.now);
    if (records) {
        namers.add(*records);
    }
    return answered;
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

// An outside name as a notice of the window quotes it: plain and bounded.
std::string quoted(const std::string& name) {
    return "\u201C" + shownName(name) + "\u201D";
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

std::string VaultItemDeletion::changedWhileAsked(const std::string& itemLabel) {
    return "The protected vault item " + vault_item_deletion_detail::quoted(itemLabel) +
           " changed while you were asked. Review it again.";
}

std::optional<std::string> VaultItemDeletion::afterConfirmation(const UUID& itemID,
                                                                const RemovalSnapshot& seen,
                                                                const Records& records,
                                                                const ValueNamers& asked) {
    using namespace vault_item_deletion_detail;
    std::vector<std::string> kept;
    // What named each value when the owner was asked, when the deletion was reserved and once
    // the owner answered: a value anything but this row named at any of them is not its own.
    ValueNamers namers = asked;
    // The first other row naming each value, by its name, as any read found them: a value
    // saved before values were named is told by the row that names it.
    std::map<std::string, std::string> otherRows;
    // Whether the row goes, though some values stay.
    bool rowGoes = false;
    const auto noteOtherRows = [&](const QuorvaneMetadata& document) {
        for (const auto& [account, label] : rowsNaming(document, itemID)) {
            otherRows.try_emplace(account, label);
        }
    };
    const std::optional<std::string> failure = run(
        [&](QuorvaneMetadata& document) {
            if (Removals::snapshot(RemovalKind::vaultItem, itemID, document) != seen) {
                throw QuorvaneError::policyDenied(changedWhileAsked(seen.targetLabel));
            }
            const VaultItem item = *firstItem(document, itemID);
            namers.add(document);
            noteOtherRows(document);
            return Reserved{item, reserve(item, document), {}};
        },
        Wording{"The protected value was deleted, but its metadata was retained because ",
                " Do not treat this as a completed removal.", true},
        true, confirmedDeletionPrompt(seen.targetLabel),
        [&](const std::vector<std::string>& accounts,
            const std::optional<OwnerAuthentication>& authentication) {
            Answered answered =
                readOnceAnswered(vault_, store_, accounts, authentication, records, namers);
            const QuorvaneMetadata& now = answered.now;
            const VaultItem* row = firstItem(now, itemID);
            if (row == nullptr || VaultItemTypes::keychainAccounts(*row) != seen.values) {
                throw QuorvaneError::policyDenied(changedWhileAsked(seen.targetLabel));
            }
            noteOtherRows(now);
            // What the connections reach, by the service's records and the verification blocks
            // of the document as it is now.
            const RecordedUses reaching = usedBy(records ? usesOf(*records) : RecordedUses{}, now);
            // The owner chose the item, not the values its row came to name: one the keychain
            // names as another item is that item's, and stays; so does one it names as nothing
            // that anything else was seen to name, since nothing says it is this item's. Such
            // values stay without the row. Where the records are not known, nothing tells
            // whether a value named by nothing is the item's: nothing goes, and the row stays.
            const KeptBecause changed{KeptBecause::Kind::rowsChanged, {"the item you deleted"}};
            std::vector<std::string> going;
            bool undecided = false;
            for (const std::string& account : accounts) {
                const ValueNaming& naming = answered.namings[account];
                std::optional<std::string> notice;
                if (naming.kind == ValueNaming::Kind::named && naming.as.itemID != itemID) {
                    notice = keptNotice(naming, changed);
                } else if (naming.kind == ValueNaming::Kind::unnamed) {
                    if (!records) {
                        undecided = true;
                        notice = unansweredNotice(seen.targetLabel);
                    } else if (namers.namedBesides(account, itemID)) {
                        const auto users = reaching.find(account);
                        const auto other = otherRows.find(account);
                        if (users != reaching.end()) {
                            notice =
                                keptNotice(naming, {KeptBecause::Kind::stillUsed, users->second},
                                           seen.targetLabel);
                        } else {
                            notice = keptNotice(naming, changed,
                                                other != otherRows.end()
                                                    ? std::optional<std::string>(other->second)
                                                    : std::nullopt);
                        }
                    }
                }
                if (!notice) {
                    going.push_back(account);
                } else {
                    addOnce(kept, *notice);
                }
            }
            if (records) {
                // Named at this passphrase, so that from now on the keychain, not the rows,
                // says whose each value is.
                UnnamedValues::name(vault_, namers, now, authentication,
                                    std::set<std::string>(going.begin(), going.end()));
            }
            if (undecided) {
                return Going{};
            }
            rowGoes = true;
            return Going{going, true};
        });
    if (failure || kept.empty()) {
        return failure;
    }
    const std::string told = platform::text::joined(kept, " ");
    if (rowGoes) {
        return "Quorvane deleted " + quoted(seen.targetLabel) + " from the vault. " + told;
    }
    return told;
}

std::string VaultItemDeletion::unansweredNotice(const std::string& itemLabel) {
    return "Quorvane kept " + vault_item_deletion_detail::quoted(itemLabel) +
           " and the credential the vault lists under it, saved before Quorvane named its "
           "values: Quorvane's service did not answer, so Quorvane cannot tell whether "
           "something else still uses that credential. Nothing was deleted. Try again once the "
           "service answers.";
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

VaultItemDeletion::OwnDeletion VaultItemDeletion::ownValues(const replacement::OwnValues& own,
                                                            const Records& records) {
    using namespace vault_item_deletion_detail;
    OwnDeletion outcome;
    const std::optional<RecordedUses> recorded =
        records ? std::optional<RecordedUses>(usesOf(*records)) : std::nullopt;
    // What named each value when the deletion was reserved and once the owner answered.
    ValueNamers namers;
    const UUID id = own.asKnown.id;
    const std::vector<std::string> ownAccounts = VaultItemTypes::keychainAccounts(own.asKnown);
    // The values left alone, and what the keychain names each.
    KeptValues left;
    std::map<std::string, ValueNaming> namings;
    // The first row naming each value as the reservation found the rows: a value the
    // keychain names as nothing is told by it.
    std::map<std::string, std::string> listed;
    std::vector<std::string> chosen;
    const KeptBecause rowsChanged{KeptBecause::Kind::rowsChanged, {own.whose}};
    const auto keep = [&](const std::string& account, const KeptBecause& because) {
        left.keep(account, because);
    };
    outcome.failure = run(
        [&](QuorvaneMetadata& document) {
            left = {};
            namers = ValueNamers();
            namers.add(document);
            listed = rowsNaming(document);
            const VaultItem* row = firstItem(document, id);
            // What something else reaches, by whom: the connections the broker's records name
            // and those whose evidence names an account; and every other row's values.
            const RecordedUses reaching = usedBy(recorded.value_or(RecordedUses{}), document);
            const std::map<std::string, std::string> otherRows = rowsNaming(document, id);
            std::vector<std::string> through;
            for (const Connection& connection : document.connections) {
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
                } else if (const auto users = reaching.find(account); users != reaching.end()) {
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
            reserved.readsKeptNames = own.unrecordedFor.has_value() && !left.accounts.empty();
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
            // The rows again, now that the owner answered: a value saved before values were
            // named that another row names by now is not the flow's alone either.
            Answered answered =
                readOnceAnswered(vault_, store_, accounts, authentication, records, namers);
            for (const std::string& account : accounts) {
                const ValueNaming& naming = answered.namings[account];
                const bool flows =
                    naming.kind == ValueNaming::Kind::unknown ||
                    (naming.kind == ValueNaming::Kind::named && naming.as.itemID == id) ||
                    (naming.kind == ValueNaming::Kind::unnamed &&
                     own.unnamedOwn.contains(account) && !namers.namedBesides(account, id));
                if (flows) {
                    going.push_back(account);
                    namings[account] = naming;
                } else {
                    namings[account] = naming;
                    keep(account, rowsChanged);
                }
            }
            // The owner answered already: what the values kept are named, read the same way.
            for (const std::string& account : left.accounts) {
                if (!namings.contains(account)) {
                    try {
                        namings[account] = vault_.naming(account, authentication);
                    } catch (const std::exception&) {
                        // Told as the flow knows it, below.
                    }
                }
            }
            if (records) {
                // Named at this passphrase, so that from now on the keychain, not the rows,
                // says whose each value is.
                UnnamedValues::name(vault_, namers, answered.now, authentication,
                                    std::set<std::string>(going.begin(), going.end()));
            }
            chosen = going;
            return Going{going, false};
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
    for (const std::string& account : left.accounts) {
        std::optional<std::string> listedAs;
        if (const auto row = listed.find(account); row != listed.end()) {
            listedAs = row->second;
        }
        addOnce(outcome.kept, keptNotice(namingOf(account, namings, own.namings),
                                         left.reasons[account], listedAs));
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
            Going going = stays(accounts, authentication);
            accounts = std::move(going.accounts);
            if (accounts.size() != chosen && reserved->reservation && !going.rowGoes) {
                // The row names a value that is not its own: it stays, and so does that value.
                const VaultItemDeletionReservation reservation = *reserved->reservation;
                store_.update([&](QuorvaneMetadata& document) {
                    vault_item_deletion_detail::release(reservation, document);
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
                vault_item_deletion_detail::release(reservation, document);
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
