#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/metadata/Models.hpp"

// The records of revoking one minted token: what the owner's approval prompt shows, with
// the digest that binds the approval to exactly that token, and the result. Revocation
// always takes the prompt and owner authentication; no grant covers it.
namespace quorvane {

// Value-free description of one revocation. The managing credential's keychain account
// and version enter only the digest.
struct ProviderResourceRevocationDisclosure {
    // Every revocation prompt and message about a revocation ends with it.
    static constexpr std::string_view effectSentence =
        "Quorvane asks Cloudflare to revoke this token first. If Cloudflare confirms, anything "
        "still using it stops working and the protected value is deleted from this computer; the "
        "value-free record is kept, marked revoked, for audit. If Cloudflare does not confirm, "
        "nothing is deleted here and the token may still be live.";
    // The vault line of a token whose vault item is gone.
    static constexpr std::string_view removedVaultItemLabel = "(removed vault item)";

    // The provider's display title.
    std::string provider;
    // The title of the kind minted.
    std::string resourceKind;
    // The token's identifier at the provider.
    std::string providerResourceID;
    std::string vaultLabel;
    std::string project;
    std::string environment;
    // 64 lower-case hexadecimal digits.
    std::string requestDigest;

    // The disclosure of a row, with the names its records have in `document`; absent when
    // the row's project or environment is gone. A missing token vault item shows as
    // `removedVaultItemLabel`; the digest is computed over the managing item.
    static std::optional<ProviderResourceRevocationDisclosure> describing(
        const ProvisionedResource& record, const QuorvaneMetadata& document,
        const VaultItem& managingItem);

    // The eight texts of the request digest: the domain tag, the row's id, its provider
    // identifier, its connection, the managing item's keychain account and credential
    // version ("none" without one), the project and the environment. Identifiers in
    // upper-case text. The token's own vault item is not part of it.
    static std::vector<std::string> digestFields(const ProvisionedResource& record,
                                                 const VaultItem& managingItem);
    static std::string requestDigestOf(const ProvisionedResource& record,
                                       const VaultItem& managingItem);

    // The approval's reason: the effect sentence, one space and the managing connection's
    // evidence description.
    static std::string approvalReason(std::string_view evidenceDescription);
    // "Revoke this Cloudflare API token?"
    std::string promptTitle() const;
    // The prompt's body under the requesting client's approval line, ending with the first
    // 16 digits of the digest and an ellipsis.
    std::string promptBody(std::string_view clientApprovalLine, std::string_view connection,
                           std::string_view reason) const;

    // Keys named after the fields; all required when read.
    nlohmann::json toJSON() const;
    static ProviderResourceRevocationDisclosure fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProviderResourceRevocationDisclosure&,
                           const ProviderResourceRevocationDisclosure&) = default;
};

// The result of a revocation. This system's broker only ever returns `revoked` true (an
// unconfirmed revocation is an error), but a result with false is read and shown.
struct ProviderResourceRevocation {
    std::string providerResourceID;
    bool revoked = false;

    // Keys "providerResourceID" and "revoked", both required.
    nlohmann::json toJSON() const;
    static ProviderResourceRevocation fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProviderResourceRevocation&,
                           const ProviderResourceRevocation&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProviderResourceRevocationDisclosure> {
    std::size_t operator()(
        const quorvane::ProviderResourceRevocationDisclosure& disclosure) const noexcept;
};

template <>
struct std::hash<quorvane::ProviderResourceRevocation> {
    std::size_t operator()(const quorvane::ProviderResourceRevocation& result) const noexcept;
};
