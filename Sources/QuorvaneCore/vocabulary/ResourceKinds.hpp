#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

// ---------------------------------------------------------------------------
// Resource scopes, bindings and worker destinations
// ---------------------------------------------------------------------------

enum class ProviderResourceScopeKind {
    cloudflareZone,
    cloudflareAccount,
    cloudflareWorkerScript,
    vercelProject,
    vercelAccount,
    githubRepository,
};
// "cloudflare.zone", "cloudflare.account", "cloudflare.worker_script", "vercel.project",
// "vercel.account", "github.repository".
const std::string& rawValue(ProviderResourceScopeKind kind) noexcept;

// Confines a binding to one provider object.
struct ProviderResourceScope {
    ProviderResourceScopeKind kind = ProviderResourceScopeKind::cloudflareZone;
    std::optional<std::string> accountID;
    std::optional<std::string> zoneID;
    std::optional<std::string> scriptName;
    std::optional<std::string> projectID;
    std::optional<std::string> repository;
    std::string label;

    // The rules below are defined with the resource kinds (ResourceKinds.cpp).

    // The provider of the scope's kind.
    Provider provider() const noexcept;
    // The label and the identifiers fit the kind: exactly the kind's identifiers are
    // present, each in its canonical shape. Decoding never checks this, so whoever relies
    // on a scope checks it first.
    bool isWellFormed() const;
    // What stands for the scope in every request digest: seven texts, nine with a
    // repository.
    std::vector<std::string> canonicalFields() const;
    // How approval sheets, owner-authentication reasons and result texts name the object.
    std::string sheetTarget() const;
    // The provider identifier a request on this scope is addressed to, as an approval
    // shows it beside the owner's label: "zone <id>", "account <id>" (a Worker's too) or
    // "project <id>". None where the sheet target already is the identifier (a
    // repository) or the kind has none (a Vercel account).
    std::optional<std::string> requestIdentifier() const;
    // What approval texts and owner-authentication reasons name: the sheet target, then
    // the request identifier in parentheses. The label is anyone's to rewrite in the
    // document; the identifier is where the request goes.
    std::string approvalTarget() const;
    // The scope kinds `operation` can run against; empty for every operation that is not
    // a resource operation.
    static std::set<ProviderResourceScopeKind> kinds(Operation operation);

    // Shape checks of the identifiers; lengths in UTF-8 bytes, ASCII patterns only.
    static bool isCanonicalCloudflareID(std::string_view text) noexcept;
    static bool isCanonicalScriptName(std::string_view text) noexcept;
    static bool isCanonicalVercelProjectID(std::string_view text) noexcept;
    static bool isCanonicalGitHubRepository(std::string_view text) noexcept;

    nlohmann::json toJSON() const;
    static ProviderResourceScope fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProviderResourceScope&, const ProviderResourceScope&) = default;
};

// JSON: the raw value, exactly; any other value throws DecodingError.
void to_json(nlohmann::json& json, ProviderResourceScopeKind value);
void from_json(const nlohmann::json& json, ProviderResourceScopeKind& value);

// The kinds of provider objects that operations read or change. Written everywhere as
// the raw value; `label` is the short text views and approval sheets show (two kinds
// share "Project", and only their raw values tell them apart).
enum class ResourceKind {
    account,
    dnsRecord,
    workerScript,
    workerSecret,
    deploymentProject,
    environmentProject,
    environmentVariable,
    domain,
    model,
    site,
    database,
    organization,
    balance,
    product,
    table,
    repository,
    actionsSecret,
    apiToken,
};
inline constexpr std::array<ResourceKind, 18> allResourceKinds = {
    ResourceKind::account,
    ResourceKind::dnsRecord,
    ResourceKind::workerScript,
    ResourceKind::workerSecret,
    ResourceKind::deploymentProject,
    ResourceKind::environmentProject,
    ResourceKind::environmentVariable,
    ResourceKind::domain,
    ResourceKind::model,
    ResourceKind::site,
    ResourceKind::database,
    ResourceKind::organization,
    ResourceKind::balance,
    ResourceKind::product,
    ResourceKind::table,
    ResourceKind::repository,
    ResourceKind::actionsSecret,
    ResourceKind::apiToken,
};
// "dns_record", "worker_script" and so on.
const std::string& rawValue(ResourceKind kind) noexcept;
std::optional<ResourceKind> resourceKindFromRawValue(std::string_view text) noexcept;
// "DNS record", "Worker script" and so on.
const std::string& label(ResourceKind kind) noexcept;

void to_json(nlohmann::json& json, ResourceKind value);
void from_json(const nlohmann::json& json, ResourceKind& value);

inline constexpr std::array<ProviderResourceScopeKind, 6> allProviderResourceScopeKinds = {
    ProviderResourceScopeKind::cloudflareZone,         ProviderResourceScopeKind::cloudflareAccount,
    ProviderResourceScopeKind::cloudflareWorkerScript, ProviderResourceScopeKind::vercelProject,
    ProviderResourceScopeKind::vercelAccount,          ProviderResourceScopeKind::githubRepository,
};
// The one provider whose objects a scope kind names.
Provider provider(ProviderResourceScopeKind kind) noexcept;

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProviderResourceScope> {
    std::size_t operator()(const quorvane::ProviderResourceScope& scope) const noexcept;
};
