#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {

struct Binding;

// ---------------------------------------------------------------------------
// Provisioning rows
// ---------------------------------------------------------------------------

// The policy a scoped token is minted from; declared with the provisioning vocabulary.
struct CloudflareTokenPolicyTemplate;

// What an agent may ask to be provisioned. The wire name (`rawValue`) is the one text
// form written to documents, wires and digests; any other text reads as no capability.
// The members other than the text forms are defined with the token templates.
struct ProvisioningCapability {
    enum Value : std::uint8_t {
        cloudflareWorkersDeploy,
        cloudflareDNSEdit,
    };
    static constexpr std::size_t caseCount = 2;

    constexpr ProvisioningCapability() noexcept = default;
    constexpr ProvisioningCapability(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // "cloudflare.workers.deploy" or "cloudflare.dns.edit".
    const std::string& rawValue() const noexcept;
    const std::string& title() const noexcept;
    Provider provider() const noexcept;
    const CloudflareTokenPolicyTemplate& policyTemplate() const noexcept;
    // What a binding must allow before it counts as covering the capability.
    const std::set<Operation>& bindingOperations() const noexcept;
    // What a token minted for the capability is meant to serve.
    const std::set<Operation>& resourceOperations() const noexcept;
    // The kinds of cached provider resources relevant to the capability: the scope kinds
    // of its resource operations.
    std::set<ProviderResourceScopeKind> inventoryScopeKinds() const;
    // Whether the binding allows every binding operation; nothing else is looked at.
    bool isCovered(const Binding& binding) const;

    // Exact, case-sensitive match against the wire names.
    static std::optional<ProvisioningCapability> from(std::string_view rawValue) noexcept;
    static const std::array<ProvisioningCapability, caseCount>& allCases() noexcept;
    // The capabilities of one provider, in case order; empty for most providers.
    static std::vector<ProvisioningCapability> supported(Provider provider);

  private:
    Value value_ = cloudflareWorkersDeploy;
};

// The kinds of provider resource the system mints.
struct ProviderResourceKind {
    enum Value : std::uint8_t {
        cloudflareAPIToken,
    };
    static constexpr std::size_t caseCount = 1;

    constexpr ProviderResourceKind() noexcept = default;
    constexpr ProviderResourceKind(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // "cloudflare.api_token".
    const std::string& rawValue() const noexcept;
    // "API token".
    const std::string& title() const noexcept;

    static std::optional<ProviderResourceKind> from(std::string_view rawValue) noexcept;
    static const std::array<ProviderResourceKind, caseCount>& allCases() noexcept;

  private:
    Value value_ = cloudflareAPIToken;
};

inline const std::string& rawValue(ProvisioningCapability capability) noexcept {
    return capability.rawValue();
}
inline const std::string& rawValue(ProviderResourceKind kind) noexcept {
    return kind.rawValue();
}

// JSON: the wire name as one string; any other value throws DecodingError.
void to_json(nlohmann::json& json, ProvisioningCapability capability);
void from_json(const nlohmann::json& json, ProvisioningCapability& capability);
void to_json(nlohmann::json& json, ProviderResourceKind kind);
void from_json(const nlohmann::json& json, ProviderResourceKind& kind);

// The value-free record of one scoped token minted on the owner's behalf. Rows are never
// removed: a revoked row stays as the audit record of its token. Only the four optional
// stamps change after the row is written.
struct ProvisionedResource {
    UUID id;
    Provider provider = Provider::cloudflare;
    ProviderResourceKind kind;
    // The token's identifier at the provider.
    std::string providerResourceID;
    // The vault item holding the token's value.
    UUID vaultItemID;
    // The connection whose credential minted the token.
    UUID connectionID;
    UUID projectID;
    UUID environmentID;
    // The binding created with the token.
    UUID bindingID;
    ProvisioningCapability capability;
    // The policy template the token was minted from.
    std::string templateID;
    Date createdAt;
    // The provider's expiry of the token.
    std::optional<Date> expiresAt;
    // When the provider confirmed the revocation.
    std::optional<Date> revokedAt;
    // When the last revocation attempt went unconfirmed.
    std::optional<Date> revocationFailedAt;
    // When the protected value was removed from this machine after revocation.
    std::optional<Date> valueSweptAt;

    // Not revoked. A failed revocation and a passed provider expiry leave a token live.
    bool isLive() const noexcept { return !revokedAt.has_value(); }
    // Revoked at the provider while its protected value could not be deleted here.
    bool hasUnsweptValue() const noexcept {
        return revokedAt.has_value() && !valueSweptAt.has_value();
    }

    // The four optional stamps are left out when absent; every other key is required.
    nlohmann::json toJSON() const;
    static ProvisionedResource fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProvisionedResource&, const ProvisionedResource&);
};

// One open question of a provisioning conversation: the owner is to pick a vault item or
// to authorise a new scoped token. Its `id` is the provisioning identifier the agent sends
// back. It holds identifiers and times only.
struct PendingProvisioning {
    // How long the owner has to answer.
    static constexpr std::chrono::seconds lifetime{900};

    enum class Step {
        resourceSelection,
        creationAuthorization,
    };

    // The owner's recorded answer.
    class Resolution {
      public:
        enum class Kind {
            bound,
            denied,
            failed,
        };

        Resolution() = default;
        // The request ended with this binding.
        static Resolution bound(UUID bindingID);
        // The owner declined the request or refused its approval.
        static Resolution denied();
        // Carrying out the answer failed; the message is already the public, redacted text.
        static Resolution failed(std::string message);

        Kind kind() const noexcept { return kind_; }
        // Present exactly for `bound`.
        const std::optional<UUID>& bindingID() const noexcept { return bindingID_; }
        // Present exactly for `failed`.
        const std::optional<std::string>& message() const noexcept { return message_; }

        // An object with one member named after the case, holding the case's values:
        // {"bound":{"bindingID":…}}, {"denied":{}} or {"failed":{"message":…}}. Reading
        // an object with none or more than one of those names fails; other members are
        // ignored.
        nlohmann::json toJSON() const;
        static Resolution fromJSON(const nlohmann::json& object);

        friend bool operator==(const Resolution&, const Resolution&) = default;

      private:
        Kind kind_ = Kind::denied;
        std::optional<UUID> bindingID_;
        std::optional<std::string> message_;
    };

    UUID id;
    UUID projectID;
    UUID environmentID;
    Provider provider = Provider::cloudflare;
    ProvisioningCapability capability;
    // The usable connection the policy chose; a binding or a new token is made through it.
    UUID connectionID;
    Step step = Step::resourceSelection;
    // The vault items offered to the owner, in the policy's order; empty for a creation.
    std::vector<UUID> choiceVaultItemIDs;
    Date createdAt;
    Date expiresAt;
    std::optional<Resolution> resolution;

    PendingProvisioning() = default;
    // Without `expiresAt` the row expires `lifetime` after `createdAt`.
    PendingProvisioning(UUID id, UUID projectID, UUID environmentID, Provider provider,
                        ProvisioningCapability capability, UUID connectionID, Step step,
                        std::vector<UUID> choiceVaultItemIDs, Date createdAt,
                        std::optional<Date> expiresAt = std::nullopt,
                        std::optional<Resolution> resolution = std::nullopt);

    // Unanswered and not yet at its expiry.
    bool isOpen(Date at) const noexcept { return !resolution && expiresAt > at; }
    // Unanswered and at or past its expiry. An answered row is neither open nor expired.
    bool isExpired(Date at) const noexcept { return !resolution && expiresAt <= at; }
    // Same project, environment, provider and capability; nothing else is compared.
    bool matches(const UUID& project, const UUID& environment, Provider otherProvider,
                 ProvisioningCapability otherCapability) const noexcept {
        return projectID == project && environmentID == environment && provider == otherProvider &&
               capability == otherCapability;
    }

    // "resolution" is written only when present; every other member is required.
    nlohmann::json toJSON() const;
    static PendingProvisioning fromJSON(const nlohmann::json& object);

    friend bool operator==(const PendingProvisioning&, const PendingProvisioning&);
};

// "resourceSelection" or "creationAuthorization".
const std::string& rawValue(PendingProvisioning::Step step) noexcept;
std::optional<PendingProvisioning::Step> pendingProvisioningStepFromRawValue(
    std::string_view text) noexcept;

// --- Resource mutation key rows -------------------------------------------

// One idempotency key under which a provider create was dispatched. A retry with the
// same key and request is answered from the row without a second provider call, another
// request under a used key is refused, and a dispatch whose result never became known is
// not sent again. Holds no secret value. The rules that claim, release and resolve rows
// are ResourceMutationKeys (ResourceMutationKeys.hpp).
struct ResourceMutationKey {
    // Eight days.
    static constexpr std::chrono::seconds lifetime{691200};
    static constexpr std::size_t maximumRecords = 2000;
    // The effect of a row whose dispatch has not reported a result.
    static constexpr std::string_view unresolvedEffect =
        "A dispatch under this key was started and has not reported a result.";

    UUID id;
    // As the agent gave it: 8 to 64 of A-Z a-z 0-9 _ -, checked before any claim.
    std::string key;
    UUID bindingID;
    // The operation's wire name.
    std::string operation;
    // The request digest the key was claimed for.
    std::string requestDigest;
    // When the key was claimed; the lifetime counts from here.
    Date at;
    // The provider id of the object created or changed, once known.
    std::optional<std::string> resourceID;
    // The value-free effect sentence of the result, or unresolvedEffect.
    std::string effect;

    // From `at` to `at` plus the lifetime, both ends included; a claim dated in the
    // future is not live. Defined with the claim rules.
    bool isLive(Date now) const noexcept;
    // Whether the row still holds the unresolved-effect sentinel.
    bool isUnresolved() const noexcept { return effect == unresolvedEffect; }

    // Keys "id", "key", "bindingID", "operation", "requestDigest", "at", "resourceID"
    // (left out when absent), "effect"; every other key is required.
    nlohmann::json toJSON() const;
    static ResourceMutationKey fromJSON(const nlohmann::json& object);

    friend bool operator==(const ResourceMutationKey&, const ResourceMutationKey&);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProvisioningCapability> {
    std::size_t operator()(quorvane::ProvisioningCapability capability) const noexcept {
        return std::hash<int>{}(static_cast<int>(capability.value()));
    }
};

template <>
struct std::hash<quorvane::ProviderResourceKind> {
    std::size_t operator()(quorvane::ProviderResourceKind kind) const noexcept {
        return std::hash<int>{}(static_cast<int>(kind.value()));
    }
};

template <>
struct std::hash<quorvane::ProvisionedResource> {
    std::size_t operator()(const quorvane::ProvisionedResource& row) const noexcept;
};

template <>
struct std::hash<quorvane::PendingProvisioning::Resolution> {
    std::size_t operator()(const quorvane::PendingProvisioning::Resolution& value) const noexcept;
};

template <>
struct std::hash<quorvane::PendingProvisioning> {
    std::size_t operator()(const quorvane::PendingProvisioning& row) const noexcept;
};
