#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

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
