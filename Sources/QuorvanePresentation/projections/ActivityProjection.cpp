/*
 * Gathers receipts, waiting approvals, grants and provisioning requests into one snapshot, filled
 * wholly in the constructor. The same `now` judges grants and provisioning requests, so the lists
 * agree on the moment they describe.
 */
#include "QuorvanePresentation/projections/ActivityProjection.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

#include <algorithm>
#include <utility>

namespace quorvane {

std::vector<ReceiptLine> waitingLines(const std::vector<ReceiptInvocation>& openInvocations) {
    std::vector<ReceiptLine> lines;
    for (const ReceiptInvocation& invocation : openInvocations) {
        if (invocation.isUnderWay()) {
            lines.push_back(ReceiptLine::pending(invocation));
        }
    }
    return lines;
}

ActivityProjection::ActivityProjection(const QuorvaneMetadata& metadata,
                                       const std::vector<ReceiptInvocation>& openInvocations,
                                       platform::Date now, const GrantVerdict& verify) {
    std::vector<const AuditEvent*> events = listedReceipts(metadata.audit, openInvocations);
    // Counted before the move below, which gives the vector's contents away.
    const auto listed = static_cast<std::int64_t>(events.size());
    receipts = firstLines(newestFirst(std::move(events)), listed, runsLeftOpen(openInvocations));
    pendingApprovals = waitingLines(openInvocations);
    // The summaries carry the same judgement: the verdict and usability at `now`.
    for (GrantSummary& summary : GrantPolicy::summaries(metadata, now, verify)) {
        // Names are set while the summary is still whole; the next statement moves it into its
        // list.
        showNames(summary);
        (summary.isActive ? activeGrants : endedGrants).push_back(std::move(summary));
    }
    sortSoonestExpiryFirst(activeGrants);
    // The stable sort keeps grants with equal expiry in the order the policy gave them, so ties do
    // not shuffle.
    std::stable_sort(
        endedGrants.begin(), endedGrants.end(),
        [](const GrantSummary& a, const GrantSummary& b) { return a.expiresAt > b.expiresAt; });
    openProvisioningRequests = ProvisioningProjection(metadata, now).open;
}

}  // namespace quorvane
