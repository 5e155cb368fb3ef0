/*
 * Answers where a provisioning request starts by filtering the metadata document in stages: usable
 * connections first, then a binding that already covers the capability, then vault items the
 * environment may use, and a new token only when nothing else fits. The first stage that settles
 * the matter returns a Decision, so the order of the stages is the policy. Document order breaks
 * ties throughout, which makes the result repeatable for the same document and time. Pending rows
 * are handled apart from that path: their stored choices are resolved to labels, and finished rows
 * are pruned against a caller-supplied time.
 */
#include "QuorvaneCore/provisioning/ProvisioningPolicy.hpp"

#include <algorithm>
#include <unordered_set>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"

namespace quorvane {

namespace {

// Shared by isUsable and decide, so an item with a deletion reservation can neither back a
// connection nor be offered as a choice.
bool isReserved(const UUID& vaultItemID, const QuorvaneMetadata& document) {
    return MetadataRemoval::deletionReservation(vaultItemID, document).has_value();
}

}  // namespace

// --- Decisions ---------------------------------------------------------------------------

ProvisioningPolicy::Decision ProvisioningPolicy::Decision::bound(Binding binding) {
    // The constructor sets only the kind; each factory then fills just the fields that its kind
    // carries, and the accessors for the rest stay empty.
    Decision decision(Kind::bound);
    decision.binding_ = std::move(binding);
    return decision;
}

ProvisioningPolicy::Decision ProvisioningPolicy::Decision::connectionRequired(Provider provider) {
    Decision decision(Kind::connectionRequired);
    decision.provider_ = provider;
    return decision;
}

ProvisioningPolicy::Decision ProvisioningPolicy::Decision::resourceSelection(
    UUID connectionID, std::vector<UUID> vaultItemIDs) {
    // The list is taken as given. Its promise of being non-empty and free of duplicates is kept by
    // decide, which builds it.
    Decision decision(Kind::resourceSelection);
    decision.connectionID_ = connectionID;
    decision.vaultItemIDs_ = std::move(vaultItemIDs);
    return decision;
}

ProvisioningPolicy::Decision ProvisioningPolicy::Decision::creationAuthorization(
    UUID connectionID) {
    Decision decision(Kind::creationAuthorization);
    decision.connectionID_ = connectionID;
    return decision;
}

// --- Rules -------------------------------------------------------------------------------

bool ProvisioningPolicy::isUsable(const Connection& connection, Provider provider,
                                  const QuorvaneMetadata& document, Date now) {
    if (connection.provider != provider || connection.state != ConnectionState::verified) {
        return false;
    }
    // The connection's provider alone is not enough: the credential's item must still exist and
    // agree on the provider.
    const VaultItem* item = firstWithID(document.vaultItems, connection.vaultItemID);
    if (item == nullptr || item->provider != provider || isReserved(item->id, document)) {
        return false;
    }
    // A verified state does not by itself prove that a verification record is present, and the
    // expiry below is read through it.
    if (!connection.verification) {
        return false;
    }
    // No provider expiry means the credential does not lapse. The comparison is strict: with an
    // expiry of 1000, a connection is usable at 999 and no longer at 1000.
    const auto& expiresAt = connection.verification->providerExpiresAt;
    return !expiresAt || *expiresAt > now;
}

ProvisioningPolicy::Decision ProvisioningPolicy::decide(
    const UUID& projectID, const UUID& environmentID, Provider provider,
    ProvisioningCapability capability, const QuorvaneMetadata& document, Date now) {
    const Project* project = firstWithID(document.projects, projectID);
    const Environment* environment = firstWithID(document.environments, environmentID);
    // A missing project, a missing environment and an environment of another project are
    // one refusal: telling them apart would only help someone probe for identifiers.
    if (project == nullptr || environment == nullptr || environment->projectID != project->id) {
        throw QuorvaneError::invalidInput(std::string(invalidEnvironmentMessage));
    }

    // Usability comes before any binding counts, so a binding on a connection that stopped
    // working is never reported as bound.
    std::vector<UUID> usable;
    // The vector keeps document order, which decides the connection returned later; the set serves
    // the lookup for each binding.
    std::unordered_set<UUID> usableIDs;
    for (const auto& connection : document.connections) {
        if (isUsable(connection, provider, document, now)) {
            usable.push_back(connection.id);
            usableIDs.insert(connection.id);
        }
    }
    // Past this return, usable.front() is valid for the rest of the function.
    if (usable.empty()) {
        return Decision::connectionRequired(provider);
    }

    // The first covering binding in document order wins. The provider needs no check of its own
    // here, since usableIDs holds only connections of the requested provider.
    for (const auto& binding : document.bindings) {
        if (binding.projectID == projectID && binding.environmentID == environmentID &&
            usableIDs.contains(binding.connectionID) && capability.isCovered(binding)) {
            return Decision::bound(binding);
        }
    }

    // A connection's own credential is never offered as a scoped token, whatever its
    // provider or state.
    std::unordered_set<UUID> connected;
    for (const auto& connection : document.connections) {
        connected.insert(connection.vaultItemID);
    }
    std::vector<UUID> candidates;
    std::unordered_set<UUID> added;
    // The insert comes last in the condition and doubles as the duplicate test. Authorizations
    // yielding A, B and resources yielding B, C give candidates A, B, C, each at its first
    // position.
    auto offer = [&](const VaultItem& item) {
        if (!connected.contains(item.id) && !isReserved(item.id, document) &&
            added.insert(item.id).second) {
            candidates.push_back(item.id);
        }
    };
    for (const auto& authorization : document.runtimeSourceAuthorizations) {
        if (authorization.projectID != projectID || authorization.environmentID != environmentID) {
            continue;
        }
        const VaultItem* item = firstWithID(document.vaultItems, authorization.sourceVaultItemID);
        if (item != nullptr && item->provider == provider) {
            offer(*item);
        }
    }
    // Runs after the authorizations, so items the owner authorized as runtime sources come ahead
    // of those known only from minted tokens.
    for (const auto& resource : document.provisionedResources) {
        if (resource.projectID != projectID || resource.environmentID != environmentID ||
            resource.provider != provider || resource.revokedAt) {
            continue;
        }
        // A minted token's item is offered whatever its own provider field says.
        if (const VaultItem* item = firstWithID(document.vaultItems, resource.vaultItemID)) {
            offer(*item);
        }
    }

    if (!candidates.empty()) {
        // Even with several usable connections, only the first in document order is named; the
        // owner chooses among items, not connections.
        return Decision::resourceSelection(usable.front(), std::move(candidates));
    }
    return Decision::creationAuthorization(usable.front());
}

// Items deleted since the request was stored drop out silently, so the result can be shorter than
// the stored list, or empty. Provider and deletion reservation are not tested again.
std::vector<ProvisioningResourceChoice> ProvisioningPolicy::choices(
    const PendingProvisioning& pending, const QuorvaneMetadata& document) {
    std::vector<ProvisioningResourceChoice> result;
    for (const auto& id : pending.choiceVaultItemIDs) {
        if (const VaultItem* item = firstWithID(document.vaultItems, id)) {
            result.push_back({id, item->label});
        }
    }
    return result;
}

// For a row expiring at 1000: unanswered, it goes once now reaches 1000; answered, it stays
// through 1899 and goes at 1900. The extra time lets the answer still be read after the request
// itself has lapsed.
void ProvisioningPolicy::purge(QuorvaneMetadata& document, Date now) {
    std::erase_if(document.pendingProvisionings, [&](const PendingProvisioning& row) {
        if (!row.resolution) {
            return row.expiresAt <= now;
        }
        return row.expiresAt + answeredRetention <= now;
    });
}

}  // namespace quorvane

// Agrees with equality, since equal decisions feed in equal values. Only the binding's id is
// hashed, so two decisions whose bindings share an id but differ elsewhere may collide; operator==
// still tells them apart.
std::size_t std::hash<quorvane::ProvisioningPolicy::Decision>::operator()(
    const quorvane::ProvisioningPolicy::Decision& decision) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = static_cast<std::size_t>(decision.kind());
    if (decision.binding()) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(decision.binding()->id));
    }
    if (decision.provider()) {
        hashCombine(seed, std::hash<quorvane::Provider>{}(*decision.provider()));
    }
    if (decision.connectionID()) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(*decision.connectionID()));
    }
    for (const auto& id : decision.vaultItemIDs()) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(id));
    }
    return seed;
}
