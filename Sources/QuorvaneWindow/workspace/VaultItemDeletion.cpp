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

// The same for the owner's Delete, which never stops at a reservation left behind: one that no
// longer describes the row (another program re-pointed it since, or a deletion could not take
// its reservation back) is taken back, and the row is reserved as it is now. What goes of the
// keychain is decided by the keychain's own names, never by what a reservation recorded.
VaultItemDeletionReservation reserveAnew(const VaultItem& item, QuorvaneMetadata& document) {
    if (auto existing = MetadataRemoval::deletionReservation(item.id, document)) {
        if (existing->keychainAccount == item.keychainAccount &&
            existing->credentialVersion == item.credentialVersion) {
            return *existing;
        }
        std::erase_if(document.vaultItemDeletionReservations,
                      [&](const VaultItemDeletionReservation& row) {
                          return row.vaultItemID == item.id;
                      });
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
// first read asks the owner), and the document as it is once the owner answered: what the rows
// say is read again only then.
struct Answered {
    std::map<std::string, ValueNaming> namings;
    QuorvaneMetadata now;
};
Answered readOnceAnswered(SecretVault& vault, MetadataStore& store,
                          const std::vector<std::string>& accounts,
                          const std::optional<OwnerAuthentication>& authentication) {
    Answered answered;
    for (const std::string& account : accounts) {
        answered.namings[account] = vault.naming(account, authentication);
    }
    answered.now = store.load();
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

// Connections' names as a notice lists them: "“a”, “b” and “c”", bounded however many the
// document or the records hold.
std::string namesOf(const std::vector<std::string>& names) {
    constexpr std::size_t most = 3;
    std::vector<std::string> shown;
    for (std::size_t index = 0; index < names.size() && index < most; ++index) {
        shown.push_back(quoted(names[index]));
    }
    if (names.size() > most) {
        const std::size_t more = names.size() - most;
        shown.push_back(std::to_string(more) + " more connection" + (more == 1 ? "" : "s"));
    }
    std::string joined;
    for (std::size_t index = 0; index < shown.size(); ++index) {
        joined += (index == 0 ? "" : index + 1 == shown.size() ? " and " : ", ") + shown[index];
    }
    return joined;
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
                                                                const Records& records) {
    using namespace vault_item_deletion_detail;
    // Without the service's records nothing tells whether a connection still uses a value the
    // row names, whatever the document's verification blocks say: nothing goes.
    if (!records && !seen.values.empty()) {
        return unansweredNotice(seen.targetLabel);
    }
    const RecordedUses recorded = records ? usesOf(*records) : RecordedUses{};
    // What the connections reached as the deletion was reserved: the service's records and the
    // verification blocks of the document then.
    RecordedUses reachedWhenReserved;
    std::vector<std::string> kept;
    std::size_t unnamedKept = 0;
    // What the owner is told where the document could not be read once they answered.
    std::optional<std::string> unread;
    std::optional<std::string> failure = run(
        [&](QuorvaneMetadata& document) {
            if (Removals::snapshot(RemovalKind::vaultItem, itemID, document) != seen) {
                throw QuorvaneError::policyDenied(changedWhileAsked(seen.targetLabel));
            }
            const VaultItem item = *firstItem(document, itemID);
            reachedWhenReserved = usedBy(recorded, document);
            return Reserved{item, reserveAnew(item, document), {}};
        },
        Wording{"The protected value was deleted, but its metadata was retained because ",
                " Do not treat this as a completed removal.", true},
        true, confirmedDeletionPrompt(seen.targetLabel),
        [&](const std::vector<std::string>& accounts,
            const std::optional<OwnerAuthentication>& authentication) {
            std::map<std::string, ValueNaming> namings;
            for (const std::string& account : accounts) {
                namings[account] = vault_.naming(account, authentication);
            }
            QuorvaneMetadata now;
            try {
                now = store_.load();
            } catch (const std::exception& error) {
                unread = unreadOnceAnswered(seen.targetLabel, Redactor::publicError(error));
                throw QuorvaneError::storage(*unread);
            }
            const VaultItem* row = firstItem(now, itemID);
            if (row == nullptr || VaultItemTypes::keychainAccounts(*row) != seen.values) {
                throw QuorvaneError::policyDenied(changedWhileAsked(seen.targetLabel));
            }
            const RecordedUses reaching = usedBy(reachedWhenReserved, now);
            // The owner chose the item by the name they were shown, not the values its row came
            // to name: a value goes only where the keychain, which no agent writes, names it as
            // that item under that name, and nothing a connection reaches goes with it. A value
            // saved before Quorvane named its values has only the rows to say whose it is, so it
            // stays. The row goes either way.
            std::vector<std::string> going;
            for (const std::string& account : accounts) {
                const ValueNaming& naming = namings[account];
                const bool own = naming.kind == ValueNaming::Kind::named &&
                                 naming.as.itemID == itemID &&
                                 platform::text::canonicallyEquivalent(naming.as.itemName,
                                                                       seen.targetLabel);
                if (const auto users = reaching.find(account); users != reaching.end()) {
                    addOnce(kept, usedNotice(naming, users->second, own));
                } else if (own || naming.kind == ValueNaming::Kind::unknown) {
                    // Unknown: the keychain holds no value there any more.
                    going.push_back(account);
                } else if (naming.kind == ValueNaming::Kind::named) {
                    addOnce(kept, keptNotice(naming, {KeptBecause::Kind::listedAs,
                                                      {seen.targetLabel}}));
                } else {
                    ++unnamedKept;
                }
            }
            return Going{going, true};
        });
    if (unread && failure == std::string(notRestored)) {
        // The reservation could not be taken back either: the next Delete finishes it.
        failure = *unread + " Until then it cannot be used.";
    }
    if (failure) {
        return failure;
    }
    if (unnamedKept > 0) {
        kept.push_back(unnamedNotice(unnamedKept));
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    return "Quorvane deleted " + quoted(seen.targetLabel) + " from the vault. " +
           platform::text::joined(kept, " ");
}

std::string VaultItemDeletion::unansweredNotice(const std::string& itemLabel) {
    return "Quorvane kept " + vault_item_deletion_detail::quoted(itemLabel) +
           ": Quorvane's service did not answer, so Quorvane cannot tell whether a connection "
           "still uses its credential. Nothing was deleted. Try again once the service answers.";
}

std::string VaultItemDeletion::unreadOnceAnswered(const std::string& itemLabel,
                                                  std::string error) {
    if (!error.empty() && error.back() != '.') {
        error += '.';
    }
    return "Nothing was deleted: Quorvane could not read the vault's rows once you answered. " +
           error + " Delete " + vault_item_deletion_detail::quoted(itemLabel) +
           " again to finish.";
}

std::string VaultItemDeletion::usedNotice(const ValueNaming& naming,
                                          const std::vector<std::string>& users, bool own) {
    const std::string names = vault_item_deletion_detail::namesOf(users);
    const bool one = users.size() == 1;
    if (own) {
        return "Quorvane kept its credential, which " + names + (one ? " still uses." : " still use.");
    }
    const std::string theirs = "the credential " + names + (one ? " uses" : " use");
    switch (naming.kind) {
        case ValueNaming::Kind::named:
            return "Quorvane kept " + vault_item_deletion_detail::quoted(naming.as.itemName) +
                   ", " + theirs + ".";
        case ValueNaming::Kind::unnamed:
            return "Quorvane kept " + theirs + ", saved before Quorvane named its values.";
        case ValueNaming::Kind::unknown:
            break;
    }
    return "Quorvane kept " + theirs + ".";
}

std::string VaultItemDeletion::unnamedNotice(std::size_t count) {
    if (count == 1) {
        return "Quorvane kept the credential it pointed at, saved before Quorvane named its "
               "values: nothing but the vault's rows, which any program running as you can "
               "change, says which item it belongs to. It stays in the keychain, where no agent "
               "can read it, and nothing uses it through the item you deleted.";
    }
    return "Quorvane kept the " + std::to_string(count) +
           " credentials it pointed at, saved before Quorvane named its values: nothing but the "
           "vault's rows, which any program running as you can change, says which item they "
           "belong to. They stay in the keychain, where no agent can read them, and nothing "
           "uses them through the item you deleted.";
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
        case KeptBecause::Kind::listedAs:
            if (naming.kind == ValueNaming::Kind::named &&
                platform::text::canonicallyEquivalent(naming.as.itemName, because.names.front())) {
                return "Quorvane kept " + value +
                       ": Quorvane saved it for another vault item of that name.";
            }
            return "Quorvane kept " + (value.empty() ? std::string("a credential") : value) +
                   ": the vault listed it as " + named +
                   ". Quorvane deletes a credential only under its own name in the keychain, "
                   "which no program can change without your passphrase.";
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
            // no agent writes, says whose the value is. One it names as this item under the name
            // the owner was shown goes, and one it names as nothing only where the flow knows it
            // as its own by its own save or the broker's record, and where, now that the owner
            // answered, no other row names it and no connection reaches it: a row pointed at
            // another value of an earlier release is no word of that.
            std::vector<std::string> going;
            Answered answered = readOnceAnswered(vault_, store_, accounts, authentication);
            const std::map<std::string, std::string> others = rowsNaming(answered.now, id);
            const RecordedUses reaching = usedBy(recorded.value_or(RecordedUses{}), answered.now);
            for (const std::string& account : accounts) {
                const ValueNaming& naming = answered.namings[account];
                namings[account] = naming;
                const ValueNaming shown = namingOf(account, {}, own.namings);
                const std::string shownAs = shown.kind == ValueNaming::Kind::named
                                                ? shown.as.itemName
                                                : own.asKnown.label;
                const bool ownName = naming.kind == ValueNaming::Kind::named &&
                                     naming.as.itemID == id &&
                                     platform::text::canonicallyEquivalent(naming.as.itemName,
                                                                           shownAs);
                const bool flows =
                    naming.kind == ValueNaming::Kind::unknown || ownName ||
                    (naming.kind == ValueNaming::Kind::unnamed &&
                     own.unnamedOwn.contains(account) && !others.contains(account));
                if (const auto users = reaching.find(account); users != reaching.end()) {
                    keep(account, {KeptBecause::Kind::stillUsed, users->second});
                } else if (flows) {
                    going.push_back(account);
                } else if (naming.kind == ValueNaming::Kind::named && naming.as.itemID == id) {
                    keep(account, {KeptBecause::Kind::listedAs, {shownAs}});
                } else {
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
