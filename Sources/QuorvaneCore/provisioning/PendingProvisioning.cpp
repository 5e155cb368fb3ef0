/*
 * Keeps the pending provisioning rows of a document: a request opens a row or gets the open one
 * back, later calls look it up by id, and the owner's answer is stored on it once. The rows live
 * in the document passed in, and the functions hold no state of their own. Rows are handed out as
 * copies, so changing a returned row does not change the document. The hashes at the end combine a
 * row's fields for use in unordered containers.
 */
#include "QuorvaneCore/provisioning/PendingProvisioning.hpp"

#include <algorithm>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisioningPolicy.hpp"

namespace quorvane {

PendingProvisioning PendingProvisionings::open(const UUID& projectID, const UUID& environmentID,
                                               Provider provider, ProvisioningCapability capability,
                                               const UUID& connectionID,
                                               PendingProvisioning::Step step,
                                               std::vector<UUID> choiceVaultItemIDs,
                                               QuorvaneMetadata& document, Date now) {
    // The purge can change the document even when an existing row is then returned, so the
    // caller's update has to be saved in both cases.
    ProvisioningPolicy::purge(document, now);
    for (const auto& row : document.pendingProvisionings) {
        // An agent asking again while the owner still has the question gets the same row:
        // its step, connection and choices are not refreshed.
        if (row.isOpen(now) && row.matches(projectID, environmentID, provider, capability)) {
            return row;
        }
    }
    PendingProvisioning row(UUID::random(), projectID, environmentID, provider, capability,
                            connectionID, step, std::move(choiceVaultItemIDs), now);
    document.pendingProvisionings.push_back(row);
    return row;
}

// Neither expiry nor an answer is tested, so an answered row that is still in the document is
// returned together with its resolution.
std::optional<PendingProvisioning> PendingProvisionings::find(
    const UUID& provisioningID, const UUID& projectID, const UUID& environmentID, Provider provider,
    ProvisioningCapability capability, const QuorvaneMetadata& document) {
    for (const auto& row : document.pendingProvisionings) {
        if (row.id == provisioningID) {
            if (row.matches(projectID, environmentID, provider, capability)) {
                return row;
            }
            // The id decides which row is meant. A row of another project, environment, provider
            // or capability gives the same empty result as an unknown id.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A row opened without choices accepts no item at all.
bool PendingProvisionings::acceptsSelection(const PendingProvisioning& row, const UUID& vaultItemID,
                                            Date now) noexcept {
    return row.isOpen(now) &&
           std::find(row.choiceVaultItemIDs.begin(), row.choiceVaultItemIDs.end(), vaultItemID) !=
               row.choiceVaultItemIDs.end();
}

bool PendingProvisionings::recordResolution(const UUID& provisioningID,
                                            PendingProvisioning::Resolution resolution,
                                            QuorvaneMetadata& document) {
    auto row = std::find_if(
        document.pendingProvisionings.begin(), document.pendingProvisionings.end(),
        [&](const PendingProvisioning& candidate) { return candidate.id == provisioningID; });
    // An existing answer is never overwritten: a second call for the same row returns false and
    // leaves the first one in place.
    if (row == document.pendingProvisionings.end() || row->resolution) {
        return false;
    }
    row->resolution = std::move(resolution);
    return true;
}

}  // namespace quorvane

std::size_t std::hash<quorvane::PendingProvisioning::Resolution>::operator()(
    const quorvane::PendingProvisioning::Resolution& value) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = static_cast<std::size_t>(value.kind());
    if (value.bindingID()) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(*value.bindingID()));
    }
    if (value.message()) {
        hashCombine(seed, std::hash<std::string>{}(*value.message()));
    }
    return seed;
}

// Equal rows must hash equally, so a field may be mixed in here only if row equality compares it
// too.
std::size_t std::hash<quorvane::PendingProvisioning>::operator()(
    const quorvane::PendingProvisioning& row) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<quorvane::UUID>{}(row.id);
    for (const auto* id : {&row.projectID, &row.environmentID, &row.connectionID}) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(*id));
    }
    hashCombine(seed, std::hash<quorvane::Provider>{}(row.provider));
    hashCombine(seed, std::hash<quorvane::ProvisioningCapability>{}(row.capability));
    hashCombine(seed, static_cast<std::size_t>(row.step));
    // The choices are mixed in one after another, so their order counts as well as their content.
    for (const auto& id : row.choiceVaultItemIDs) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(id));
    }
    hashCombine(seed, static_cast<std::size_t>(row.createdAt.time_since_epoch().count()));
    hashCombine(seed, static_cast<std::size_t>(row.expiresAt.time_since_epoch().count()));
    // Adding 1 keeps an answer whose own hash is 0 apart from a row without an answer.
    hashCombine(seed,
                row.resolution
                    ? std::hash<quorvane::PendingProvisioning::Resolution>{}(*row.resolution) + 1
                    : 0);
    return seed;
}
