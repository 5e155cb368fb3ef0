#pragma once

#include <optional>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"

// The events of a pending provisioning row (`PendingProvisioning`, a row of the document):
// opening it, finding it again from the agent's next call, and recording the owner's
// answer. Each runs on the document handed to it inside one locked store update, so its
// change is saved with whatever else that update does.
namespace quorvane {

struct PendingProvisionings {
    PendingProvisionings() = delete;

    // Purges finished rows, then returns the first open row of this project,
    // environment, provider and capability unchanged; only when there is none it appends
    // a new row with a fresh id, opened at `now` for the standard lifetime.
    static PendingProvisioning open(const UUID& projectID, const UUID& environmentID,
                                    Provider provider, ProvisioningCapability capability,
                                    const UUID& connectionID, PendingProvisioning::Step step,
                                    std::vector<UUID> choiceVaultItemIDs,
                                    QuorvaneMetadata& document, Date now);

    // The row with this id, when it is of this project, environment, provider and
    // capability. Callers purge first.
    static std::optional<PendingProvisioning> find(const UUID& provisioningID,
                                                   const UUID& projectID, const UUID& environmentID,
                                                   Provider provider,
                                                   ProvisioningCapability capability,
                                                   const QuorvaneMetadata& document);

    // Whether the owner may still select `vaultItemID` for the row: it is open and offered
    // the item.
    static bool acceptsSelection(const PendingProvisioning& row, const UUID& vaultItemID,
                                 Date now) noexcept;

    // Records the answer on the first row with this id while it has none; the first
    // answer stays. Returns whether a row changed.
    static bool recordResolution(const UUID& provisioningID,
                                 PendingProvisioning::Resolution resolution,
                                 QuorvaneMetadata& document);
};

}  // namespace quorvane
