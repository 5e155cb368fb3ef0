#pragma once

#include <cstddef>
#include <vector>

#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/projections/GrantVerdict.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"

namespace quorvane {

// The lines of the invocations still waiting for the owner, in the order given: the ones
// under way (no terminal decision, and the process that asked has not ended). Every count
// of what waits on the owner is this list's length, so no page counts an invocation the
// Activity sheet no longer shows.
std::vector<ReceiptLine> waitingLines(const std::vector<ReceiptInvocation>& openInvocations);

// What agents did and what waits for the owner, across every project.
struct ActivityProjection {
    // Newest first, one line for each request the audit records (listedReceipts).
    std::vector<ReceiptLine> receipts;
    // Open invocations still under way, in the order given.
    std::vector<ReceiptLine> pendingApprovals;
    // Soonest expiry first.
    std::vector<GrantSummary> activeGrants;
    // Revoked, expired, not yet armed or untrusted; latest expiry first.
    std::vector<GrantSummary> endedGrants;
    std::vector<ProvisioningRequestCard> openProvisioningRequests;

    ActivityProjection(const QuorvaneMetadata& metadata,
                       const std::vector<ReceiptInvocation>& openInvocations, platform::Date now,
                       const GrantVerdict& verify = grantCarriesCode);

    std::size_t pendingCount() const noexcept { return pendingApprovals.size(); }
    std::size_t activeGrantCount() const noexcept { return activeGrants.size(); }
    std::size_t openProvisioningCount() const noexcept { return openProvisioningRequests.size(); }
};

}  // namespace quorvane
