#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"

// What carries the minting of one scoped token through the core: the request, the rules
// for the new vault item's label and the token's provider name, and the value-free
// disclosure the owner's approval prompt shows, with the digest that binds the approval
// to exactly this creation. The broker applies them in this order: the label, then the
// capability's template and the target, and only then the records it resolves.
namespace quorvane {

// What is to be minted, for which project environment, through which connection, confined
// to which account or zone, under which vault label. Lives in the broker process only;
// building one checks nothing.
struct ProviderResourceCreationRequest {
    UUID projectID;
    UUID environmentID;
    // The connection whose credential mints the token.
    UUID connectionID;
    ProvisioningCapability capability;
    // As the owner entered it.
    CloudflareTokenTarget target;
    // As the owner typed it: not yet trimmed or validated.
    std::string label;

    friend bool operator==(const ProviderResourceCreationRequest&,
                           const ProviderResourceCreationRequest&) = default;
};

struct ProvisionedResourceLabel {
    ProvisionedResourceLabel() = delete;

    // UTF-8 bytes of a label after trimming.
    static constexpr std::size_t maximumLength = 80;

    // The label trimmed of outer white space and line breaks, or
    // QuorvaneError::invalidInput: empty, then too long, then a control character or a
    // line break inside. Nothing is cut short or removed beyond the outer white space.
    static std::string validated(std::string_view label);
    // "Quorvane: " and the label's letters, marks, numbers, spaces, hyphens, full stops and
    // low lines, trimmed and cut to 90 characters; "token" when nothing is left.
    static std::string providerTokenName(std::string_view label);
};

// What the owner's approval prompt shows for one creation. Holds no secret: the managing
// credential's keychain account enters only the digest.
struct ProviderResourceCreationDisclosure {
    // Shown for every creation.
    static constexpr std::string_view custodySentence =
        "The new token's value is shown to Cloudflare once and written straight into your "
        "Keychain as a protected vault item. Quorvane never returns it to the MCP client, never "
        "writes it to a receipt, and never puts it in a log.";
    // Shown only for a production environment.
    static constexpr std::string_view productionWarning =
        "This is a PRODUCTION environment. The token created here will be able to change "
        "production resources.";

    std::string provider;
    // The validated target's sheet description.
    std::string accountDescription;
    std::string resourceKind;
    std::string templateDisplayName;
    std::string templateEffect;
    // The alternative names of the one permission group the token will hold.
    std::vector<std::string> permissionGroupNames;
    std::string project;
    std::string environment;
    bool isProduction = false;
    // The validated label the token is saved under.
    std::string vaultLabel;
    // 64 lower-case hexadecimal digits.
    std::string requestDigest;

    // The disclosure of a creation whose label and target have passed validation.
    static ProviderResourceCreationDisclosure describing(
        const CloudflareTokenPolicyTemplate& policy, const CloudflareTokenTarget& validatedTarget,
        std::string validatedLabel, const Project& project, const Environment& environment,
        std::string requestDigest);

    // The fifteen texts the request digest is computed over: the domain tag, the request's
    // project and environment, the connection, its vault item with keychain account and
    // credential version, the connection's verification (revision, time, principal), the
    // capability, the template, the target and the validated label. Identifiers in
    // upper-case text; absent values as "none" (the principal as "unknown", the time as
    // zero).
    static std::vector<std::string> digestFields(const ProviderResourceCreationRequest& request,
                                                 std::string_view validatedLabel,
                                                 const CloudflareTokenPolicyTemplate& policy,
                                                 const CloudflareTokenTarget& validatedTarget,
                                                 const Connection& connection,
                                                 const VaultItem& managingItem);
    // The canonical digest of those texts.
    static std::string requestDigestOf(const ProviderResourceCreationRequest& request,
                                       std::string_view validatedLabel,
                                       const CloudflareTokenPolicyTemplate& policy,
                                       const CloudflareTokenTarget& validatedTarget,
                                       const Connection& connection, const VaultItem& managingItem);

    // Keys named after the fields; all required when read.
    nlohmann::json toJSON() const;
    static ProviderResourceCreationDisclosure fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProviderResourceCreationDisclosure&,
                           const ProviderResourceCreationDisclosure&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProviderResourceCreationRequest> {
    std::size_t operator()(const quorvane::ProviderResourceCreationRequest& request) const noexcept;
};

template <>
struct std::hash<quorvane::ProviderResourceCreationDisclosure> {
    std::size_t operator()(
        const quorvane::ProviderResourceCreationDisclosure& disclosure) const noexcept;
};
