#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/RuntimeInjectionDisclosure.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationDisclosure.hpp"
#include "QuorvaneCore/provisioning/ScopedTokenCreation.hpp"

namespace quorvane {

// The disclosure block of a names-only check of delivered credentials: which store and
// container are listed, for which environment, against how many recorded entries.
struct DeployedVerificationDisclosure {
    // Shown with every check.
    static constexpr std::string_view safetySentence =
        "Quorvane will ask the provider which entry names exist at this destination and "
        "compare them with what it recorded. It lists names only, never values, it changes "
        "nothing, and it is advisory: a delivered credential keeps working whether or not "
        "this check runs.";

    SecretStore store;
    // The destination's container (Worker script, project or repository) as it describes it.
    std::string scopeLabel;
    std::string project;
    std::string environment;
    // How many ledger rows the broker holds for this destination.
    std::int64_t entryCount = 0;
    // Compared before and after the approval.
    std::string requestDigest;

    // "List the <entry noun> names on <scope> and compare them with the <n> entry|entries
    // Quorvane recorded for <environment>."; computed from the stored fields every time.
    std::string actionLine() const;

    // Exactly the six keys "store" (its raw value), "scopeLabel", "project", "environment",
    // "entryCount" (a whole number) and "requestDigest"; all required when read, other
    // keys ignored. The derived texts are never written.
    nlohmann::json toJSON() const;
    static DeployedVerificationDisclosure fromJSON(const nlohmann::json& object);

    friend bool operator==(const DeployedVerificationDisclosure&,
                           const DeployedVerificationDisclosure&) = default;
};

// The credential a request uses, as the broker's own record of its last verification
// names it (never the metadata document, which any process of the owner's user may edit):
// the provider, and when the broker verified it, the account, the time and the
// credential's fingerprint. Without a record of the broker's, only the provider.
struct ApprovalCredential {
    // The provider's display title.
    std::string provider;
    bool verified = false;
    std::optional<std::string> accountLogin;
    std::optional<std::string> accountID;
    std::optional<Date> verifiedAt;
    // The record's fingerprint as shown ("ab12 cd34 ef56 7890").
    std::optional<std::string> fingerprint;
    // The owner's name for the connection when the broker verified the credential for it,
    // as the broker recorded it: the name the credential goes by, whatever the document
    // now calls the connection.
    std::optional<std::string> name;

    // "provider" and "verified" always, the others when present; reading checks the types.
    nlohmann::json toJSON() const;
    static ApprovalCredential fromJSON(const nlohmann::json& object);

    friend bool operator==(const ApprovalCredential&, const ApprovalCredential&) = default;
};

// What the owner's approval prompt shows, whatever the verb: what the request touches,
// which operation runs, why the owner is asked, who asks, and at most one disclosure
// block of the verb's kind. Holding the block in one variant makes "at most one" a
// property of the type rather than of every builder.
struct ApprovalDetails {
    using Disclosure =
        std::variant<std::monostate, GrantDisclosure, ProviderResourceCreationDisclosure,
                     ProviderResourceRevocationDisclosure, ResourceOperationDisclosure,
                     CredentialDeliveryDisclosure, DeployedVerificationDisclosure,
                     RuntimeInjectionDisclosure>;

    // The project's name, or a fixed label where the verb has none.
    std::string project;
    // The environment's name, a list of environment labels, or a fixed label.
    std::string environment;
    // The provider's display title, or "Quorvane" for the broker's own verbs.
    std::string provider;
    // The connection's label, or a fixed label naming what is touched.
    std::string connection;
    // The operation's wire name, or a verb label such as "grant.create".
    std::string operation;
    // The sentences the prompt shows as the reason for asking.
    std::string reason;
    // Who is asking.
    ClientIdentity client;
    // The credential the request uses; absent where it uses none.
    std::optional<ApprovalCredential> credential;
    // None (std::monostate) or the one block of the verb.
    Disclosure disclosure;
    // The code its prompts show, where the asker drew it before asking so that its receipts
    // name the request by it from their first line (OwnerPromptQueue::newRequestCode); absent,
    // the owner's queue draws one. A prompt shown on a turn the service gave keeps that turn's.
    std::optional<std::string> requestCode;

    // The block of that kind, or null when the details carry another or none.
    const GrantDisclosure* grant() const noexcept;
    const ProviderResourceCreationDisclosure* providerResourceCreation() const noexcept;
    const ProviderResourceRevocationDisclosure* providerResourceRevocation() const noexcept;
    const ResourceOperationDisclosure* resourceOperation() const noexcept;
    const CredentialDeliveryDisclosure* credentialDelivery() const noexcept;
    const DeployedVerificationDisclosure* deployedVerification() const noexcept;
    const RuntimeInjectionDisclosure* runtimeInjection() const noexcept;
    bool hasDisclosure() const noexcept;

    // Every field; an absent block differs from a present one, and present blocks compare
    // field by field.
    friend bool operator==(const ApprovalDetails&, const ApprovalDetails&) = default;
};

// What the provider executor learns about the connection of one approved action. Built
// just before the provider call; never encoded.
struct ProviderConnectionContext {
    // The connection whose credential is used.
    UUID connectionID;
    // The identifier minted for this approved action: the correlation identifier of its
    // receipts and what the executor's settle notice carries.
    UUID approvedActionID;
    // Absent means the provider's primary region.
    std::optional<std::string> region;
    // Absent means none.
    std::optional<std::string> tenant;
    // The expiry of the auto-allow grant that covered the action; absent after a
    // per-action approval.
    std::optional<Date> grantExpiry;

    friend bool operator==(const ProviderConnectionContext&,
                           const ProviderConnectionContext&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::DeployedVerificationDisclosure> {
    std::size_t operator()(
        const quorvane::DeployedVerificationDisclosure& disclosure) const noexcept;
};

template <>
struct std::hash<quorvane::ApprovalDetails> {
    std::size_t operator()(const quorvane::ApprovalDetails& details) const noexcept;
};

template <>
struct std::hash<quorvane::ProviderConnectionContext> {
    std::size_t operator()(const quorvane::ProviderConnectionContext& context) const noexcept;
};
