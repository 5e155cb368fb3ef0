#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {

// What an operation does to the provider.
enum class OperationKind {
    read,
    create,
    update,
    // "delete"; the keyword cannot be a case name.
    delete_,
    deliver,
};
inline constexpr std::array<OperationKind, 5> allOperationKinds = {
    OperationKind::read, OperationKind::create, OperationKind::update, OperationKind::delete_,
    OperationKind::deliver};
const std::string& rawValue(OperationKind kind) noexcept;
std::optional<OperationKind> operationKindFromRawValue(std::string_view text) noexcept;
// An update or a delete acts on one existing provider object.
constexpr bool namesAnExistingResource(OperationKind kind) noexcept {
    return kind == OperationKind::update || kind == OperationKind::delete_;
}

// How much harm an operation can do.
enum class OperationTrustClass { ordinary, billing, productionAffecting, admin };
inline constexpr std::array<OperationTrustClass, 4> allOperationTrustClasses = {
    OperationTrustClass::ordinary, OperationTrustClass::billing,
    OperationTrustClass::productionAffecting, OperationTrustClass::admin};
// "ordinary", "billing", "production-affecting", "admin".
const std::string& rawValue(OperationTrustClass trust) noexcept;
std::optional<OperationTrustClass> operationTrustClassFromRawValue(std::string_view text) noexcept;
// "Ordinary", "Billing data", "Production-affecting", "Admin".
const std::string& label(OperationTrustClass trust) noexcept;

// Whether repeating an operation is safe.
enum class IdempotencyClass { idempotent, idempotencyKey, notIdempotent };
inline constexpr std::array<IdempotencyClass, 3> allIdempotencyClasses = {
    IdempotencyClass::idempotent, IdempotencyClass::idempotencyKey,
    IdempotencyClass::notIdempotent};
// "idempotent", "idempotency-key", "not-idempotent".
const std::string& rawValue(IdempotencyClass idempotency) noexcept;
std::optional<IdempotencyClass> idempotencyClassFromRawValue(std::string_view text) noexcept;

// What may let an operation run.
enum class ApprovalRequirement : std::uint8_t {
    // Allowed by the binding; an auto-allow grant over the binding may cover it.
    bindingsAndGrants,
    // A grant covers it only when the grant names this operation explicitly.
    grantScopedToOperation,
    // No grant covers it: the owner approves every request on the approval sheet.
    nativeSheetEveryTime,
    // No grant covers it; never allowed automatically.
    neverAutoAllowed,
    // No grant covers it; only the owner's approval on the Mac itself.
    nativeApprovalOnly,
};
inline constexpr std::array<ApprovalRequirement, 5> allApprovalRequirements = {
    ApprovalRequirement::bindingsAndGrants, ApprovalRequirement::grantScopedToOperation,
    ApprovalRequirement::nativeSheetEveryTime, ApprovalRequirement::neverAutoAllowed,
    ApprovalRequirement::nativeApprovalOnly};
// "bindings-and-grants", "grant-scoped-to-operation", "native-sheet-every-time",
// "never-auto-allowed", "native-approval-only".
const std::string& rawValue(ApprovalRequirement requirement) noexcept;
std::optional<ApprovalRequirement> approvalRequirementFromRawValue(std::string_view text) noexcept;
// True for the two requirements a grant can satisfy.
constexpr bool mayBeCoveredByGrant(ApprovalRequirement requirement) noexcept {
    return requirement == ApprovalRequirement::bindingsAndGrants ||
           requirement == ApprovalRequirement::grantScopedToOperation;
}
// True only where the grant must name the operation itself.
constexpr bool requiresExplicitGrantInclusion(ApprovalRequirement requirement) noexcept {
    return requirement == ApprovalRequirement::grantScopedToOperation;
}

void to_json(nlohmann::json& json, OperationKind value);
void from_json(const nlohmann::json& json, OperationKind& value);
void to_json(nlohmann::json& json, OperationTrustClass value);
void from_json(const nlohmann::json& json, OperationTrustClass& value);
void to_json(nlohmann::json& json, IdempotencyClass value);
void from_json(const nlohmann::json& json, IdempotencyClass& value);
void to_json(nlohmann::json& json, ApprovalRequirement value);
void from_json(const nlohmann::json& json, ApprovalRequirement& value);

// The fixed class of one provider operation. Every consumer derives its handling from
// these seven fields: the execute path, the resource path, grant policy, the MCP
// server's argument set and remote-approval eligibility.
struct OperationTaxonomy {
    OperationKind kind;
    // The kind of provider object the operation reads or changes.
    ResourceKind resource;
    OperationTrustClass trust;
    IdempotencyClass idempotency;
    // The operation creates a new credential.
    bool mintsCredential;
    // The provider's reply on this route carries secret values, which the transport drops
    // before anything else sees the reply.
    bool providerReturnsValues;
    // The request must name one existing provider object by its exact id.
    bool namesExistingResource;

    // Without `namesExistingResource` the flag follows the kind (update and delete).
    constexpr OperationTaxonomy(OperationKind kind, ResourceKind resource,
                                OperationTrustClass trust, IdempotencyClass idempotency,
                                bool mintsCredential, bool providerReturnsValues,
                                std::optional<bool> namesExistingResource = std::nullopt) noexcept
        : kind(kind),
          resource(resource),
          trust(trust),
          idempotency(idempotency),
          mintsCredential(mintsCredential),
          providerReturnsValues(providerReturnsValues),
          namesExistingResource(namesExistingResource.value_or(namesAnExistingResource(kind))) {}

    // A delete runs as a preview first and then the delete of the exact id.
    constexpr bool isTwoStepDelete() const noexcept { return kind == OperationKind::delete_; }
    constexpr bool isDelivery() const noexcept { return kind == OperationKind::deliver; }
    // A phone may approve it: it mints nothing and is not a delivery.
    constexpr bool isRemotelyApprovable() const noexcept {
        return !mintsCredential && kind != OperationKind::deliver;
    }
    constexpr bool requiresExactResourceID() const noexcept { return namesExistingResource; }

    // Keys "kind", "resource", "trust", "idempotency", "mintsCredential",
    // "providerReturnsValues", "namesExistingResource"; all required when read.
    nlohmann::json toJSON() const;
    static OperationTaxonomy fromJSON(const nlohmann::json& object);

    friend bool operator==(const OperationTaxonomy&, const OperationTaxonomy&) = default;
};

// The approval rule: the first test that holds decides.
//   1. mints a credential: nativeApprovalOnly
//   2. trust admin: neverAutoAllowed
//   3. kind delete or deliver: nativeSheetEveryTime
//   4. trust production-affecting: nativeSheetEveryTime
//   5. kind read: bindingsAndGrants (so a billing read is covered by grants)
//   6. trust billing: nativeSheetEveryTime
//   7. otherwise, an ordinary create or update: grantScopedToOperation
ApprovalRequirement approvalRequirementOf(const OperationTaxonomy& taxonomy) noexcept;
ApprovalRequirement approvalRequirementOf(Operation operation) noexcept;

}  // namespace quorvane

template <>
struct std::hash<quorvane::OperationTaxonomy> {
    std::size_t operator()(const quorvane::OperationTaxonomy& taxonomy) const noexcept;
};
