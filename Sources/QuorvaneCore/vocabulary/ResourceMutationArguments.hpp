#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvanePlatform/UUID.hpp"

// The arguments of an agent's provider resource operation. This header needs nothing of
// the domain model, so the model's action request can hold the record by value; the rules
// that check it are ResourceFieldRules (ResourceFieldRules.hpp).

namespace quorvane {

// The field names an agent may use, in declaration order. Keys order by their wire names
// as text (comment, content, domain, framework, git_branch, name, priority, proxied,
// record_type, redirect, target, ttl, variable_type), not by this order.
enum class ResourceFieldKey {
    recordType,
    name,
    content,
    ttl,
    proxied,
    priority,
    comment,
    target,
    gitBranch,
    variableType,
    framework,
    domain,
    redirect,
};
inline constexpr std::array<ResourceFieldKey, 13> allResourceFieldKeys = {
    ResourceFieldKey::recordType,   ResourceFieldKey::name,      ResourceFieldKey::content,
    ResourceFieldKey::ttl,          ResourceFieldKey::proxied,   ResourceFieldKey::priority,
    ResourceFieldKey::comment,      ResourceFieldKey::target,    ResourceFieldKey::gitBranch,
    ResourceFieldKey::variableType, ResourceFieldKey::framework, ResourceFieldKey::domain,
    ResourceFieldKey::redirect,
};
// The wire name, as "record_type".
const std::string& rawValue(ResourceFieldKey key) noexcept;
std::optional<ResourceFieldKey> resourceFieldKeyFromRawValue(std::string_view text) noexcept;

// Ordered by wire name.
bool operator<(ResourceFieldKey a, ResourceFieldKey b) noexcept;
bool operator>(ResourceFieldKey a, ResourceFieldKey b) noexcept;
bool operator<=(ResourceFieldKey a, ResourceFieldKey b) noexcept;
bool operator>=(ResourceFieldKey a, ResourceFieldKey b) noexcept;

void to_json(nlohmann::json& json, ResourceFieldKey value);
void from_json(const nlohmann::json& json, ResourceFieldKey& value);

// What an agent passes besides the operation: the exact provider-side id an update or
// delete acts on, typed fields (every value as text), the confirmation of a delete, an
// idempotency key for a create, and the vault item whose protected value a value-writing
// operation writes. Never a secret value: the broker reads that from the vault itself.
struct ResourceMutationArguments {
    // UTF-8 bytes of one field value.
    static constexpr std::size_t maximumFieldBytes = 512;
    // UTF-8 bytes of a resource id.
    static constexpr std::size_t maximumResourceIDBytes = 128;

    // Iterates in ascending order of wire name.
    using Fields = std::map<ResourceFieldKey, std::string>;

    std::optional<std::string> resourceID;
    Fields fields;
    bool confirmDelete;
    std::optional<std::string> idempotencyKey;
    std::optional<platform::UUID> sourceVaultItemID;

    ResourceMutationArguments(std::optional<std::string> resourceID, Fields fields,
                              bool confirmDelete, std::optional<std::string> idempotencyKey,
                              std::optional<platform::UUID> sourceVaultItemID)
        : resourceID(std::move(resourceID)),
          fields(std::move(fields)),
          confirmDelete(confirmDelete),
          idempotencyKey(std::move(idempotencyKey)),
          sourceVaultItemID(sourceVaultItemID) {}

    // What stands for the arguments inside a request digest: "arguments", the id or
    // "none", "true" or "false", the key or "none", the source item's upper-case UUID or
    // "none", the number of fields, then each field's wire name and value in ascending
    // order of wire name.
    std::vector<std::string> canonicalFields() const;

    // Keys "resourceID", "fields", "confirmDelete", "idempotencyKey",
    // "sourceVaultItemID"; the three optional ones are left out when absent. "fields" is
    // an array alternating wire name and value, in ascending order of wire name.
    nlohmann::json toJSON() const;
    // Throws DecodingError for a missing required key, a value of the wrong type, an
    // unknown field name, an odd-length fields array, or a field name given twice (so the
    // checks, the digest and the provider request all see the same map).
    static ResourceMutationArguments fromJSON(const nlohmann::json& object);

    friend bool operator==(const ResourceMutationArguments&,
                           const ResourceMutationArguments&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ResourceMutationArguments> {
    std::size_t operator()(const quorvane::ResourceMutationArguments& arguments) const noexcept;
};
