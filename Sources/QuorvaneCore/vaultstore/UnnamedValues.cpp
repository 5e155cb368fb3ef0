/*
 * Tallies which vault rows name each keychain account, then uses the tally to name saved values
 * that have no name yet. The add overloads collect rows from documents and recorded verifications,
 * and soleRow and namedBesides answer from what has been collected so far. Every source therefore
 * has to be added before UnnamedValues::name runs, since a later one can turn a sole row into a
 * shared one.
 */
#include "QuorvaneCore/vaultstore/UnnamedValues.hpp"

#include <exception>

#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"

namespace quorvane {

void ValueNamers::note(std::set<platform::UUID>& rows, const platform::UUID& row) {
    // Two say all there is to say: that something besides any one row named the account.
    if (rows.size() < 2) {
        // With A and B held, dropping C changes no answer: the size is still not 1, and whichever
        // row is asked about differs from A or B.
        rows.insert(row);
    }
}

ValueNamers::Seen* ValueNamers::seen(const std::string& account) {
    if (overflowed_) {
        return nullptr;
    }
    if (const auto found = seen_.find(account); found != seen_.end()) {
        return &found->second;
    }
    // Only a new account trips the limit; known ones were found above. A partial tally could make
    // a shared account look like one row's own, so it is dropped whole and every later query gets
    // the cautious answer.
    if (seen_.size() >= mostAccounts) {
        overflowed_ = true;
        seen_.clear();
        return nullptr;
    }
    return &seen_[account];
}

void ValueNamers::add(const QuorvaneMetadata& document) {
    for (const VaultItem& item : document.vaultItems) {
        for (const std::string& account : VaultItemTypes::keychainAccounts(item)) {
            if (Seen* found = seen(account)) {
                note(found->rows, item.id);
            }
        }
    }
    for (const Connection& connection : document.connections) {
        if (!connection.verification) {
            continue;
        }
        if (Seen* found = seen(connection.verification->keychainAccount)) {
            // Kept apart from rows: a connection can rule out a sole row but can't make one.
            note(found->through, connection.vaultItemID);
        }
    }
}

void ValueNamers::add(const std::vector<RecordedVerification>& records) {
    for (const RecordedVerification& record : records) {
        if (Seen* found = seen(record.keychainAccount)) {
            note(found->through, record.verifiedFor.vaultItemID);
        }
    }
}

std::optional<platform::UUID> ValueNamers::soleRow(const std::string& account) const {
    if (overflowed_) {
        return std::nullopt;
    }
    const auto found = seen_.find(account);
    // Rows {A} with through {A} gives A; rows {A} with through {B}, or no rows with through {A},
    // gives nothing.
    if (found == seen_.end() || found->second.rows.size() != 1) {
        return std::nullopt;
    }
    const platform::UUID row = *found->second.rows.begin();
    if (namedBesides(account, row)) {
        return std::nullopt;
    }
    return row;
}

bool ValueNamers::namedBesides(const std::string& account, const platform::UUID& row) const {
    if (overflowed_) {
        return true;
    }
    const auto found = seen_.find(account);
    if (found == seen_.end()) {
        return false;
    }
    for (const auto* rows : {&found->second.rows, &found->second.through}) {
        for (const platform::UUID& other : *rows) {
            if (other != row) {
                return true;
            }
        }
    }
    return false;
}

SavedValueName UnnamedValues::asSavedBy(const VaultItem& item, const std::string& account) {
    SavedValueName as{item.id, item.label, std::nullopt};
    for (const VaultItemField& field : item.fields) {
        // The first matching field wins; with no match the name carries no field.
        if (field.keychainAccount == account) {
            as.fieldID = field.id();
            break;
        }
    }
    return as;
}

std::map<std::string, ValueNaming> UnnamedValues::name(
    SecretVault& vault, const ValueNamers& namers, const QuorvaneMetadata& document,
    const std::optional<OwnerAuthentication>& authentication, const std::set<std::string>& leave) {
    std::map<std::string, ValueNaming> read;
    for (const VaultItem& item : document.vaultItems) {
        for (const std::string& account : VaultItemTypes::keychainAccounts(item)) {
            // An empty soleRow never equals an id, so shared accounts are skipped before the vault
            // is asked.
            if (leave.contains(account) || read.contains(account) ||
                namers.soleRow(account) != item.id) {
                continue;
            }
            ValueNaming naming;
            try {
                naming = vault.naming(account, authentication);
            } catch (const std::exception&) {
                // The owner's answer no longer covers it, or the keychain failed: the value
                // keeps what it had, and is named at another flow's passphrase.
                return read;
            }
            if (naming.kind == ValueNaming::Kind::unnamed) {
                const SavedValueName as = asSavedBy(item, account);
                try {
                    // Only while the keychain still keeps it unnamed, which it checks as it
                    // writes.
                    if (vault.rename(account, naming, as, authentication)) {
                        // When rename returns false, the map keeps the unnamed state just read.
                        naming = {ValueNaming::Kind::named, as};
                    }
                } catch (const std::exception&) {
                    // Accounts finished earlier are still returned; this one is left out.
                    return read;
                }
            }
            read[account] = naming;
        }
    }
    return read;
}

}  // namespace quorvane
