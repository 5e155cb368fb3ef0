#pragma once

#include <functional>
#include <optional>
#include <string>

#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane::testing {

// The credential's record a verification of `connection` through `item` writes, with the
// value `value` under the item's keychain account.
inline VerifiedCredential credentialRecord(const VerifiedCredentials& records,
                                           const Connection& connection, const VaultItem& item,
                                           const std::string& value) {
    VerifiedCredential record;
    record.provider = connection.provider.rawValue();
    record.accountID = connection.verification->principalID;
    record.accountLogin = connection.verification->principalLabel;
    record.verifiedAt = connection.verification->verifiedAt;
    record.fingerprint = records.fingerprint(platform::asBytes(value));
    record.verifiedFor.push_back(
        {connection.id, item.id, connection.label, connection.verification->verifiedAt});
    return record;
}

// What the broker records when it verifies a connection, kept in `records` for `connection`
// through `item` as its verification block says: as if the broker had verified it itself,
// with the value `value` under the item's keychain account.
inline void recordVerification(const VerifiedCredentials& records, const Connection& connection,
                               const VaultItem& item, const std::string& value) {
    if (!connection.verification) {
        return;
    }
    const VerifiedCredential record = credentialRecord(records, connection, item, value);
    records.recordVerification(
        item.keychainAccount, record,
        VerifiedConnection{connection.id, item.keychainAccount, item.id, record.fingerprint,
                           connection.label, connection.verification->verifiedAt,
                           connection.verification->providerExpiresAt, std::nullopt});
}

// What a broker of an earlier release kept when it verified `connection`: the credential's
// record naming the connection, and no record of the connection's own.
inline void recordEarlierVerification(const VerifiedCredentials& records,
                                      const Connection& connection, const VaultItem& item,
                                      const std::string& value) {
    if (!connection.verification) {
        return;
    }
    records.keep(item.keychainAccount, credentialRecord(records, connection, item, value));
}

// The same for every verified connection of `document` whose item's value `valueOf` knows.
inline void recordVerifications(
    const VerifiedCredentials& records, const QuorvaneMetadata& document,
    const std::function<std::optional<std::string>(const std::string& account)>& valueOf) {
    for (const Connection& connection : document.connections) {
        for (const VaultItem& item : document.vaultItems) {
            if (item.id != connection.vaultItemID) {
                continue;
            }
            if (const auto value = valueOf(item.keychainAccount)) {
                recordVerification(records, connection, item, *value);
            }
        }
    }
}

}  // namespace quorvane::testing
