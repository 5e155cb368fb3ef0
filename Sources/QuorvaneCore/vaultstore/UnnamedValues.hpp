#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/keychain/ValueNaming.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// What named each protected value at the reads a flow made of the document and of the broker
// service's records: the rows that name its keychain account, and the rows a connection's
// verification block or a record of the broker's reaches it through. The document is any
// program's to write, so one read says little; what a value was ever seen to belong to says
// more: a value that another row named at any read is not the chosen row's alone.
//
// Bounded whatever the document holds: of each account it keeps two rows at the most (two
// already say the value is shared), and past `mostAccounts` accounts it says of every account
// that something else names it, so nothing is named or deleted on its word.
class ValueNamers {
  public:
    static constexpr std::size_t mostAccounts = 100'000;

    // Each row's accounts (its own and its fields'), and each verification block's account
    // through its connection's row.
    void add(const QuorvaneMetadata& document);
    // Each record's account, through the item it was verified through.
    void add(const std::vector<RecordedVerification>& records);

    // The one row that every read naming `account` named, and every connection and record
    // reached it through; none where no row did, several did, or one reached it through
    // another row.
    std::optional<platform::UUID> soleRow(const std::string& account) const;
    // Whether anything but `row` was seen to name `account`: another row, or a connection or a
    // record through another row.
    bool namedBesides(const std::string& account, const platform::UUID& row) const;

    friend bool operator==(const ValueNamers&, const ValueNamers&) = default;

  private:
    struct Seen {
        // The rows that named the account, and those a connection or a record reached it
        // through: two of each at the most.
        std::set<platform::UUID> rows;
        std::set<platform::UUID> through;

        friend bool operator==(const Seen&, const Seen&) = default;
    };
    Seen* seen(const std::string& account);
    static void note(std::set<platform::UUID>& rows, const platform::UUID& row);

    std::map<std::string, Seen> seen_;
    bool overflowed_ = false;
};

// Values saved before Quorvane named its values are named once, at a passphrase the owner
// gives for a flow that reads the keychain's names: each by the one row that names it, as
// ValueNamers::soleRow says, as that row is in the document read after the owner answered.
// From then on a deletion goes by the keychain's name, which no agent writes, not by a row.
// A value no row names, or that two rows (or a row and a connection through another) were
// seen to name, stays unnamed: it is never deleted on a row's word.
struct UnnamedValues {
    UnnamedValues() = delete;

    // What the row `item` names `account` as: the item, and the first field that holds the
    // account, as a save names the value.
    static SavedValueName asSavedBy(const VaultItem& item, const std::string& account);

    // Names, under `authentication`, each value of the accounts `document`'s rows name but
    // those in `leave`, that the keychain keeps unnamed and whose sole row `namers` gives,
    // only while the keychain still keeps it unnamed. Answers what the keychain names each
    // account it read, after. A failure to read or write one name leaves that value as it
    // was; the owner's refusal ends the naming there.
    static std::map<std::string, ValueNaming> name(
        SecretVault& vault, const ValueNamers& namers, const QuorvaneMetadata& document,
        const std::optional<OwnerAuthentication>& authentication,
        const std::set<std::string>& leave = {});
};

}  // namespace quorvane
