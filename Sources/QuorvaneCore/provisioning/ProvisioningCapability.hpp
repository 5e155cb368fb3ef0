#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

// The vocabulary every provisioning step speaks: which providers can be provisioned, the
// capabilities an agent may ask for (declared with the document's rows), the operations
// that mint and revoke a credential, the policy templates scoped Cloudflare tokens are
// minted from, the account or zone a new token is confined to, and the plan handed to the
// provider engine. Constants and pure functions only; safe from any thread.
namespace quorvane {

struct ProvisioningSupport {
    ProvisioningSupport() = delete;

    // The providers that provisioning supports: Cloudflare only.
    static const std::set<Provider>& providers() noexcept;
    // In `providers` and offering at least one capability; both are required.
    static bool isSupported(Provider provider);
};

// The operations that mint or destroy a credential at a provider. They are not provider
// operations an agent can name: no execute request and no grant reaches them. Their wire
// names are the operation names of their approval details and receipts.
struct ProviderResourceOperation {
    enum Value : std::uint8_t {
        cloudflareTokenCreate,
        cloudflareTokenRevoke,
    };
    static constexpr std::size_t caseCount = 2;

    constexpr ProviderResourceOperation() noexcept = default;
    constexpr ProviderResourceOperation(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // "cloudflare.token.create" or "cloudflare.token.revoke".
    const std::string& rawValue() const noexcept;
    const std::string& title() const noexcept;
    Provider provider() const noexcept;

    static std::optional<ProviderResourceOperation> from(std::string_view rawValue) noexcept;
    static const std::array<ProviderResourceOperation, caseCount>& allCases() noexcept;

  private:
    Value value_ = cloudflareTokenCreate;
};

// The resource scopes of Cloudflare permission groups; raw values are Cloudflare's scope
// identifiers.
enum class CloudflarePermissionScope {
    account,  // "com.cloudflare.api.account"
    zone,     // "com.cloudflare.api.account.zone"
};
inline constexpr std::array<CloudflarePermissionScope, 2> allCloudflarePermissionScopes = {
    CloudflarePermissionScope::account, CloudflarePermissionScope::zone};
const std::string& rawValue(CloudflarePermissionScope scope) noexcept;

// What a template confines a token to.
enum class CloudflareTokenTargetKind {
    account,  // "account"
    zone,     // "zone"
};
inline constexpr std::array<CloudflareTokenTargetKind, 2> allCloudflareTokenTargetKinds = {
    CloudflareTokenTargetKind::account, CloudflareTokenTargetKind::zone};
const std::string& rawValue(CloudflareTokenTargetKind kind) noexcept;

void to_json(nlohmann::json& json, ProviderResourceOperation operation);
void from_json(const nlohmann::json& json, ProviderResourceOperation& operation);
void to_json(nlohmann::json& json, CloudflarePermissionScope scope);
void from_json(const nlohmann::json& json, CloudflarePermissionScope& scope);
void to_json(nlohmann::json& json, CloudflareTokenTargetKind kind);
void from_json(const nlohmann::json& json, CloudflareTokenTargetKind& kind);

// One permission group as Cloudflare lists it.
struct CloudflarePermissionGroup {
    std::string id;
    std::string name;
    std::vector<std::string> scopes;

    friend bool operator==(const CloudflarePermissionGroup&,
                           const CloudflarePermissionGroup&) = default;
};

// One kind of scoped token: the single permission group it grants and what it is confined
// to.
struct CloudflareTokenPolicyTemplate {
    // Stable and versioned by its last component; stored with every minted token.
    std::string id;
    // The owner's name for the template; part of the target refusals.
    std::string displayName;
    // The names under which Cloudflare may list the one group the template grants. They
    // are alternatives for the same grant, not a list of grants.
    std::vector<std::string> permissionGroupNames;
    // The scope the permission group must carry.
    CloudflarePermissionScope requiredScope = CloudflarePermissionScope::account;
    CloudflareTokenTargetKind targetKind = CloudflareTokenTargetKind::account;
    // One sentence for the approval sheet on what the token can and cannot do.
    std::string effect;

    static const CloudflareTokenPolicyTemplate& workersScriptsEditForOneAccount() noexcept;
    static const CloudflareTokenPolicyTemplate& dnsEditForOneZone() noexcept;
    // The built-in templates, Workers first.
    static const std::vector<CloudflareTokenPolicyTemplate>& all() noexcept;
    // The built-in template with exactly this id (case-sensitive), if any.
    static std::optional<CloudflareTokenPolicyTemplate> withID(std::string_view id);

    // The listed groups that may carry this template's grant: a canonical identifier, a
    // name that is one of `permissionGroupNames` exactly, the required scope among its
    // scopes, and neither identifier nor name containing the managing token's value.
    // The engine mints only when exactly one remains and never substitutes a broader group.
    std::vector<CloudflarePermissionGroup> matchingPermissionGroups(
        const std::vector<CloudflarePermissionGroup>& groups, const VaultSecret& managing) const;

    // Keys "id", "displayName", "permissionGroupNames", "requiredScope", "targetKind" and
    // "effect". Reading checks the types only; a read template is not compared with the
    // built-in ones.
    nlohmann::json toJSON() const;
    static CloudflareTokenPolicyTemplate fromJSON(const nlohmann::json& object);

    friend bool operator==(const CloudflareTokenPolicyTemplate&,
                           const CloudflareTokenPolicyTemplate&) = default;
};

// Where a new token may act: an account, and for a zone template one zone of it. Building
// one checks nothing; `validated` does.
struct CloudflareTokenTarget {
    std::string accountID;
    std::optional<std::string> zoneID;

    // Exactly 32 lower-case hexadecimal digits.
    static bool isCanonicalID(std::string_view text);

    // The target unchanged (no trimming, no case folding) when it fits the template, else
    // QuorvaneError::invalidInput: the account is checked first, then the zone.
    CloudflareTokenTarget validated(const CloudflareTokenPolicyTemplate& policy) const;
    // The `resources` object of the token's one policy: a single key, the zone's or the
    // account's resource name, with the value "*". Throws what `validated` throws.
    std::map<std::string, std::string> resourceMap(
        const CloudflareTokenPolicyTemplate& policy) const;
    // "account <id>" and, with a zone, ", zone <id>". Validates nothing.
    std::string sheetDescription() const;

    // Keys "accountID" and "zoneID"; the zone is left out when absent.
    nlohmann::json toJSON() const;
    static CloudflareTokenTarget fromJSON(const nlohmann::json& object);

    friend bool operator==(const CloudflareTokenTarget&, const CloudflareTokenTarget&) = default;
};

// Everything the provider engine needs to mint one token. Built in memory only; never
// serialised, and it carries no secret.
struct CloudflareTokenCreationPlan {
    // The capability's policy template.
    CloudflareTokenPolicyTemplate policyTemplate;
    // A target that passed `validated` against that template.
    CloudflareTokenTarget target;
    // The token's name at Cloudflare, derived from the vault label.
    std::string tokenName;

    friend bool operator==(const CloudflareTokenCreationPlan&,
                           const CloudflareTokenCreationPlan&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProviderResourceOperation> {
    std::size_t operator()(quorvane::ProviderResourceOperation operation) const noexcept {
        return std::hash<int>{}(static_cast<int>(operation.value()));
    }
};

template <>
struct std::hash<quorvane::CloudflareTokenPolicyTemplate> {
    std::size_t operator()(const quorvane::CloudflareTokenPolicyTemplate& policy) const noexcept;
};

template <>
struct std::hash<quorvane::CloudflareTokenTarget> {
    std::size_t operator()(const quorvane::CloudflareTokenTarget& target) const noexcept;
};
