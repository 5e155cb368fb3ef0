#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"

// What the provisioning pages draw: each open provisioning conversation as the card the
// owner answers, and each token the system minted as a row with its status and custody
// texts. Pure values of the document and a `now` the caller passes; texts that depend on
// time are fixed when the value is built, so a ticking countdown builds the value again.
namespace quorvane {

// One existing vault item the owner may pick for a request.
struct ProvisioningChoiceRow {
    UUID id;
    std::string label;
    std::string detail;
    // The item holds a live token minted for this same project and environment.
    bool isProvisionedHere = false;

    friend bool operator==(const ProvisioningChoiceRow&, const ProvisioningChoiceRow&) = default;
};

// One open provisioning request.
struct ProvisioningRequestCard {
    UUID id;
    UUID projectID;
    UUID environmentID;
    // "(removed project)" and "(removed environment)" when the records are gone.
    std::string projectName;
    std::string environmentName;
    bool isProduction = false;
    Provider provider = Provider::cloudflare;
    ProvisioningCapability capability;
    PendingProvisioning::Step step = PendingProvisioning::Step::resourceSelection;
    // Absent when the connection the request names no longer exists.
    std::optional<std::string> connectionLabel;
    std::optional<std::string> verifiedPrincipal;
    Date requestedAt;
    Date expiresAt;
    // Whole seconds left when the card was built, never below 0.
    std::int64_t remainingSeconds = 0;
    std::vector<ProvisioningChoiceRow> choices;
    // Project, environment of that project and connection were all found when the card
    // was built; otherwise the request can only be denied.
    bool resolvable = false;

    std::string providerTitle() const;
    std::string capabilityTitle() const;
    std::string stepTitle() const;
    std::string stepDetail() const;
    std::string remainingLabel() const;
    std::string requestedLabel() const;
    std::optional<std::string> unavailableReason() const;
    bool isResolvable() const noexcept { return resolvable; }
    const CloudflareTokenPolicyTemplate& policyTemplate() const noexcept;
    // Sorted by wire name.
    std::vector<Operation> bindingOperations() const;

    friend bool operator==(const ProvisioningRequestCard&,
                           const ProvisioningRequestCard&) = default;
};

// The open requests of the document, soonest expiry first.
struct ProvisioningProjection {
    std::vector<ProvisioningRequestCard> open;

    // Only the requests of `project` when one is given.
    ProvisioningProjection(const QuorvaneMetadata& document, Date now,
                           const std::optional<UUID>& project = std::nullopt);

    std::size_t openCount() const noexcept { return open.size(); }
    std::size_t selectionCount() const noexcept;
    std::size_t creationCount() const noexcept;
};

// One provider token the system created.
struct ProvisionedResourceRow {
    UUID id;
    // The holding vault item's label, or "(removed vault item)".
    std::string label;
    Provider provider = Provider::cloudflare;
    ProviderResourceKind kind;
    std::string providerResourceID;
    ProvisioningCapability capability;
    // "Unknown template (<id>)" when no built-in template has the resource's id.
    std::string templateDisplayName;
    std::optional<std::string> templateEffect;
    Date createdAt;
    std::optional<Date> revokedAt;
    std::optional<Date> revocationFailedAt;
    std::optional<Date> valueSweptAt;

    ProvisionedResourceRow() = default;
    // `label` is the label of the vault item the resource names, absent when it is gone.
    ProvisionedResourceRow(const ProvisionedResource& resource,
                           const std::optional<std::string>& label);

    std::string providerTitle() const;
    std::string kindTitle() const;
    std::string statusLabel() const;
    std::string detail() const;
    std::optional<std::string> custodyNote() const;
    bool isLive() const noexcept { return !revokedAt.has_value(); }
    // A failed revocation may be tried again; a revoked token is not revoked twice.
    bool canRevoke() const noexcept { return isLive(); }
    bool hasUnsweptValue() const noexcept {
        return revokedAt.has_value() && !valueSweptAt.has_value();
    }

    friend bool operator==(const ProvisionedResourceRow&, const ProvisionedResourceRow&) = default;
};

}  // namespace quorvane
