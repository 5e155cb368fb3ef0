/*
 * Works on the grant rows of a QuorvaneMetadata document: it describes a grant for arming, arms
 * it, stamps a kill switch on one device's grants and builds the production banner. The
 * descriptions only read the document and resolve the grant's ids against its current records.
 * Arming and stamping change rows in place, and because the code in mac covers armedAt and
 * deviceKillSwitch, both compute it afresh afterwards. A signing failure ends differently in each:
 * arming throws and leaves the row as it was, while stamping keeps the stamp and drops the code.
 */
#include <algorithm>
#include <utility>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {

namespace grant_arming_detail {

// Sorting has to come before std::unique, which drops only adjacent repeats: {"b", "a", "b"}
// becomes {"a", "b", "b"} and then {"a", "b"}. Without the flag, repeats stay.
std::vector<std::string> sorted(std::vector<std::string> texts, bool unique = false) {
    std::sort(texts.begin(), texts.end());
    if (unique) {
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    }
    return texts;
}

// The grant's environments that still exist, in the order of its id set.
std::vector<const Environment*> environmentsOf(const Grant& grant, const QuorvaneMetadata& document) {
    // The pointers lead into document.environments, so they hold only while that vector is left
    // unchanged. The result can be shorter than the id set.
    std::vector<const Environment*> found;
    for (const auto& id : grant.environmentIDs) {
        auto it = std::find_if(document.environments.begin(), document.environments.end(),
                               [&](const Environment& e) { return e.id == id; });
        if (it != document.environments.end()) {
            found.push_back(&*it);
        }
    }
    return found;
}

std::vector<std::string> productionLabels(const std::vector<const Environment*>& environments,
                                          const QuorvaneMetadata& document) {
    std::vector<std::string> labels;
    for (const Environment* environment : environments) {
        if (environment->isProduction()) {
            labels.push_back(GrantPolicy::label(*environment, document));
        }
    }
    return sorted(std::move(labels));
}

// Call this after the last field change, since the code is computed from the row as it stands.
void resign(Grant& grant, const GrantSigning& signer) noexcept {
    try {
        grant.mac = signer.mac(grant);
    } catch (...) {
        // An ended grant that cannot be signed simply stops verifying.
        grant.mac.reset();
    }
}

}  // namespace grant_arming_detail

namespace gad = grant_arming_detail;

GrantDisclosure GrantPolicy::armingDisclosure(const Grant& grant, const QuorvaneMetadata& document) {
    const auto environments = gad::environmentsOf(grant, document);
    // Stays empty both when the scope names no client and when the named client is not among the
    // enrolled ones.
    std::optional<std::string> clientName;
    if (grant.scope.clientID) {
        auto it = std::find_if(document.enrolledClients.begin(), document.enrolledClients.end(),
                               [&](const EnrolledClient& c) { return c.id == *grant.scope.clientID; });
        if (it != document.enrolledClients.end()) {
            clientName = ClientEnrollment::shownDisplayName(it->displayName);
        }
    }
    // A set merges the bindings, so an operation allowed on two of them is listed once.
    std::set<Operation> operations;
    for (const auto& binding : grant.bindings) {
        operations.insert(binding.allowedOperations.begin(), binding.allowedOperations.end());
    }

    GrantDisclosure disclosure;
    disclosure.scopeLabel = scopeLabel(grant.scope, clientName, document);
    disclosure.durationLabel = grant.duration.label();
    disclosure.expiresAt = grant.expiresAt;
    for (const Environment* environment : environments) {
        disclosure.environmentLabels.push_back(label(*environment, document));
    }
    disclosure.environmentLabels = gad::sorted(std::move(disclosure.environmentLabels));
    for (auto operation : operations) {
        disclosure.operationLabels.push_back(operation.rawValue());
    }
    disclosure.operationLabels = gad::sorted(std::move(disclosure.operationLabels));
    // The flag is copied from the grant, while the labels come from environments that still exist,
    // so it can be true beside an empty label list.
    disclosure.includesProduction = grant.includesProduction;
    disclosure.productionEnvironmentLabels = gad::productionLabels(environments, document);
    for (auto operation : operations) {
        if (operation.taxonomy().kind == OperationKind::read) {
            continue;
        }
        // The qualified name reaches the free function; a plain label would find
        // GrantPolicy::label.
        const std::string& kind = quorvane::label(operation.taxonomy().resource);
        disclosure.mutationLabels.push_back(operation.verbLabel() + " \u00B7 " + kind + " \u00B7 " +
                                            operation.rawValue());
        disclosure.mutationResourceKinds.push_back(kind);
    }
    disclosure.mutationLabels = gad::sorted(std::move(disclosure.mutationLabels));
    // Two mutations on one resource kind give two labels but one kind, so the two lists do not
    // match up by index.
    disclosure.mutationResourceKinds = gad::sorted(std::move(disclosure.mutationResourceKinds), true);
    disclosure.digest = grant.digest;
    return disclosure;
}

Grant GrantPolicy::arm(const UUID& grantID, Date now, QuorvaneMetadata& document,
                       const GrantSigning& signer) {
    auto it = std::find_if(document.grants.begin(), document.grants.end(),
                           [&](const Grant& g) { return g.id == grantID; });
    if (it == document.grants.end()) {
        throw QuorvaneError::invalidInput(std::string(unknownGrantMessage));
    }
    // The signature comes first: an altered row says nothing trustworthy about itself.
    if (!signer.verifies(*it)) {
        throw QuorvaneError::policyDenied(std::string(unrecordedGrantMessage));
    }
    if (!it->decidingDeviceID) {
        throw QuorvaneError::invalidInput(std::string(madeHereMessage));
    }
    // Tested before revocation, so a grant with both marks reports the device's ending.
    if (it->deviceKillSwitch) {
        throw QuorvaneError::policyDenied(std::string(endedByDeviceMessage));
    }
    if (it->revokedAt) {
        throw QuorvaneError::policyDenied(std::string(revokedGrantMessage));
    }
    // The work is done on a copy because mac can throw; the stored row then keeps its old armedAt
    // and code.
    Grant armed = *it;
    // Arming a grant again keeps the time of the first arming.
    if (!armed.armedAt) {
        armed.armedAt = now;
    }
    // Must follow the change to armedAt, which the code covers as "pending" while unset and as
    // whole seconds once set.
    armed.mac = signer.mac(armed);
    *it = armed;
    return armed;
}

std::vector<UUID> GrantPolicy::stampDeviceKillSwitch(std::string_view deviceID, Date now,
                                                     QuorvaneMetadata& document,
                                                     const GrantSigning& signer) noexcept {
    std::vector<UUID> stamped;
    for (auto& grant : document.grants) {
        // A grant stamped earlier keeps its first time and is left out of the returned ids.
        if (!grant.decidingDeviceID || *grant.decidingDeviceID != deviceID || grant.deviceKillSwitch) {
            continue;
        }
        grant.deviceKillSwitch = now;
        gad::resign(grant, signer);
        stamped.push_back(grant.id);
    }
    return stamped;
}

std::optional<GrantPolicy::ProductionBanner> GrantPolicy::productionBanner(
    const Grant& grant, const QuorvaneMetadata& document) {
    // A grant made here, without a deciding device, gets no banner even when it covers production.
    if (!grant.includesProduction || !grant.decidingDeviceID) {
        return std::nullopt;
    }
    ProductionBanner banner;
    banner.grantID = grant.id;
    banner.environmentLabels =
        gad::productionLabels(gad::environmentsOf(grant, document), document);
    banner.expiresAt = grant.expiresAt;
    banner.decidingDeviceName =
        RemoteDevicePairingPolicy::renderableDeviceName(*grant.decidingDeviceID, document);
    banner.isArmed = grant.armedAt.has_value();
    return banner;
}

}  // namespace quorvane
