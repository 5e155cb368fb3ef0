/*
 * Answers a provisioning request with exactly one outcome. The request is first screened for an
 * unsupported provider or capability, then the document is purged. A request that carries a
 * provisioning ID is answered from its existing row, and any other goes to the policy, which
 * either settles it at once or leads to a pending row being opened. New and existing rows take the
 * same last step, which turns a row's state into an outcome.
 */
#include "QuorvaneCore/provisioning/ProvisioningConversation.hpp"

#include <algorithm>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/PendingProvisioning.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningPolicy.hpp"

namespace quorvane {

// An empty result means the request may proceed. The provider is judged before the capability, so
// a request with both wrong is answered as an unsupported provider.
std::optional<ProvisioningOutcome> ProvisioningConversation::unsupported(
    const ProvisioningRequest& request) {
    std::optional<Provider> provider = Provider::from(request.provider);
    if (!provider || !ProvisioningSupport::isSupported(*provider)) {
        return ProvisioningOutcome::providerUnsupported(request);
    }
    std::optional<ProvisioningCapability> capability =
        ProvisioningCapability::from(request.capability);
    if (!capability || capability->provider() != *provider) {
        return ProvisioningOutcome::capabilityUnsupported(request, *provider);
    }
    return std::nullopt;
}

// The document may change here through the purge and through `open`; a request refused by
// `unsupported` leaves it untouched.
ProvisioningOutcome ProvisioningConversation::answer(const ProvisioningRequest& request,
                                                     QuorvaneMetadata& document, Date now,
                                                     const ProvisioningAnswerServices& services) {
    if (auto refusal = unsupported(request)) {
        return std::move(*refusal);
    }
    // Both dereferences rely on `unsupported` having parsed the same two texts successfully just
    // above.
    const Provider provider = *Provider::from(request.provider);
    const ProvisioningCapability capability = *ProvisioningCapability::from(request.capability);

    // Must stay ahead of the lookup and the decision, so that both work on the purged document.
    ProvisioningPolicy::purge(document, now);

    // A given ID is only ever looked up, together with the project, environment, provider and
    // capability. When nothing is found the answer is `unknownProvisioning`; no new row is opened
    // in its place.
    if (request.provisioningID) {
        std::optional<PendingProvisioning> row =
            PendingProvisionings::find(*request.provisioningID, request.projectID,
                                       request.environmentID, provider, capability, document);
        if (!row) {
            return ProvisioningOutcome::unknownProvisioning(request, provider, capability);
        }
        return outcome(*row, document, now, services);
    }

    // Held in an optional so that it can be assigned inside the try block and still be used after
    // it.
    std::optional<ProvisioningPolicy::Decision> decision;
    try {
        decision = ProvisioningPolicy::decide(request.projectID, request.environmentID, provider,
                                              capability, document, now);
    } catch (const QuorvaneError& error) {
        // A refusal by the policy becomes an ordinary outcome, with its error passed through
        // `publicError` first. Exceptions of other types are not caught here.
        return ProvisioningOutcome::requestInvalid(request, provider, capability,
                                                   services.publicError(error));
    }

    using Kind = ProvisioningPolicy::Decision::Kind;
    switch (decision->kind()) {
        case Kind::bound:
            return ProvisioningOutcome::bound(*decision->binding(), provider, capability);
        case Kind::connectionRequired:
            return ProvisioningOutcome::connectionRequired(request, *decision->provider(),
                                                           capability);
        case Kind::resourceSelection:
        case Kind::creationAuthorization:
            break;
    }
    // Only the two kinds that left the switch arrive here, so whatever is not a resource selection
    // is a creation authorization.
    auto step = decision->kind() == Kind::resourceSelection
                    ? PendingProvisioning::Step::resourceSelection
                    : PendingProvisioning::Step::creationAuthorization;
    PendingProvisioning row = PendingProvisionings::open(
        request.projectID, request.environmentID, provider, capability, *decision->connectionID(),
        step, decision->vaultItemIDs(), document, now);
    return outcome(row, document, now, services);
}

// Reads the document without changing it. A resolution takes precedence over time: a row that was
// denied, failed or bound is answered as such even when it is no longer open, and only an
// unresolved row can be reported as expired.
ProvisioningOutcome ProvisioningConversation::outcome(const PendingProvisioning& row,
                                                      const QuorvaneMetadata& document, Date now,
                                                      const ProvisioningAnswerServices& services) {
    if (!row.resolution) {
        if (!row.isOpen(now)) {
            return ProvisioningOutcome::expired(row);
        }
        std::vector<ProvisioningResourceChoice> choices =
            ProvisioningPolicy::choices(row, document);
        if (row.step == PendingProvisioning::Step::resourceSelection) {
            return ProvisioningOutcome::resourceSelectionRequired(row, std::move(choices));
        }
        std::vector<ProvisioningInventoryMatch> matches;
        // The lookup is optional. Without it the authorization is still requested, just with an
        // empty list of matches.
        if (services.inventoryMatches) {
            // The capability's scope kinds, derived from its resource operations, go to the lookup
            // together with the row's project and environment.
            matches = services.inventoryMatches(row.provider, row.capability.inventoryScopeKinds(),
                                                row.projectID, row.environmentID, document, now,
                                                inventoryMatchLimit);
            // The limit holds even if a lookup returns more than asked for.
            if (matches.size() > inventoryMatchLimit) {
                matches.resize(inventoryMatchLimit);
            }
        }
        return ProvisioningOutcome::creationAuthorizationRequired(row, std::move(choices),
                                                                  std::move(matches));
    }

    using Kind = PendingProvisioning::Resolution::Kind;
    const PendingProvisioning::Resolution& resolution = *row.resolution;
    switch (resolution.kind()) {
        case Kind::denied:
            return ProvisioningOutcome::denied(row);
        case Kind::failed:
            return ProvisioningOutcome::failed(row, services.safeError(*resolution.message()));
        case Kind::bound:
            break;
    }
    // The row keeps only the binding's ID, so the binding is fetched from the document as it
    // stands now. If it has been removed since the row was resolved, the answer is `bindingGone`
    // and not a stale success.
    auto binding = std::find_if(
        document.bindings.begin(), document.bindings.end(),
        [&](const Binding& candidate) { return candidate.id == *resolution.bindingID(); });
    if (binding == document.bindings.end()) {
        return ProvisioningOutcome::bindingGone(row);
    }
    return ProvisioningOutcome::bound(*binding, row.provider, row.capability);
}

}  // namespace quorvane
