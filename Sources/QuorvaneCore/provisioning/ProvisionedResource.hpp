#pragma once

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"

// The life of a minted token outside the provider: the provider's answer that carries the
// value (in memory only), the value-free summary the creation returns, and the stamps the
// revocation writes on the token's row (`ProvisionedResource`, a row of the document).
namespace quorvane {

// The provider engine's answer to one token creation: the only record that holds the new
// token's value. Never serialised, stored, logged or sent across a process boundary; the
// broker moves `value` into the keychain and drops the record. Not comparable, and every
// text form hides the value.
struct CreatedProviderResource {
    ProviderResourceKind kind;
    // The token's identifier at the provider.
    std::string providerResourceID;
    // The token's name at the provider.
    std::string name;
    // The provider's status word for the new token, as sent.
    std::string status;
    std::optional<Date> expiresAt;
    VaultSecret value;

    // "CreatedProviderResource(<providerResourceID>, value: redacted)".
    std::string description() const;
    std::string debugDescription() const { return description(); }
    // The value-free facts a receipt of the creation may carry: seven entries, and
    // "expires_on" as an eighth when the token expires.
    std::map<std::string, std::string> receiptFields() const;

    friend bool operator==(const CreatedProviderResource&, const CreatedProviderResource&) = delete;
};

std::ostream& operator<<(std::ostream& out, const CreatedProviderResource& resource);

// The wire names of a set of operations in ascending text order, as summaries and
// outcomes list a binding's operations.
std::vector<std::string> ascendingWireNames(const std::set<Operation>& operations);

// What the creation verb returns: identifiers only, never the value or the token's name
// at the provider.
struct ProviderResourceSummary {
    // The new row of the document.
    UUID provisionedResourceID;
    UUID vaultItemID;
    UUID bindingID;
    // The managing connection.
    UUID connectionID;
    UUID projectID;
    UUID environmentID;
    std::string providerResourceID;
    // The validated label the token was saved under.
    std::string label;
    ProvisioningCapability capability;
    // The new binding's allowed operations, wire names ascending.
    std::vector<std::string> operations;

    // The summary of a row written together with its binding and vault item.
    static ProviderResourceSummary of(const ProvisionedResource& row, const Binding& binding,
                                      const VaultItem& item);

    // Keys named after the fields, all required.
    nlohmann::json toJSON() const;
    static ProviderResourceSummary fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProviderResourceSummary&,
                           const ProviderResourceSummary&) = default;
};

// The stamps of a revocation on one row, and the removal of a revoked token's protected
// values. Each stamp change is meant to run inside one locked update of the document.
struct ProvisionedResourceStamps {
    ProvisionedResourceStamps() = delete;

    // Deletes one keychain account; throws when the keychain refuses.
    using DeleteAccount = std::function<void(const std::string& account)>;

    // The provider did not confirm: `revocationFailedAt` := now on the first row with that
    // id; the row stays live. No such row: nothing changes. Returns whether a row changed.
    static bool recordUnconfirmedRevocation(const UUID& id, QuorvaneMetadata& document, Date now);
    // The provider confirmed: `revokedAt` := now, `revocationFailedAt` cleared, and
    // `valueSweptAt` := now when every deletion succeeded or the token's vault item is no
    // longer in the document, else absent. Returns whether a row changed.
    static bool recordConfirmedRevocation(const UUID& id, bool everyDeletionSucceeded,
                                          QuorvaneMetadata& document, Date now);

    // Deletes the item's own keychain account, then the account of each secret field that
    // differs from it, in field order. Every deletion is attempted; the first failure is
    // returned (absent when all succeeded).
    static std::exception_ptr deleteProtectedValues(const VaultItem& item,
                                                    const DeleteAccount& deleteAccount);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProviderResourceSummary> {
    std::size_t operator()(const quorvane::ProviderResourceSummary& summary) const noexcept;
};
