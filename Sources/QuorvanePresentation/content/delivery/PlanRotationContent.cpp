/*
 * Works out which vault items may replace a delivered one and where the old one is still live,
 * then builds the planning sheet from that. Nothing is cached: build and planTarget each derive
 * the candidates from the document they are given. Both follow the same rule, the explicit choice
 * first and then the first candidate, so the item shown is the item planned as long as both get
 * the same state and document.
 */
#include "QuorvanePresentation/content/delivery/PlanRotationContent.hpp"

#include <algorithm>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvanePresentation/content/delivery/DeliverCredentialContent.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane::PlanRotationContent {

std::string sheetTitle(std::string_view seedLabel) {
    return "Rotate \"" + std::string(seedLabel) + "\"";
}

std::vector<VaultItem> candidates(const QuorvaneMetadata& document, const UUID& oldVaultItemID) {
    const auto old = std::find_if(document.vaultItems.begin(), document.vaultItems.end(),
                                  [&](const VaultItem& item) { return item.id == oldVaultItemID; });
    // Nullopt stands both for an old item that is gone from the document and for one without a
    // provider. In either case only items without a provider can match below.
    const std::optional<Provider> provider =
        old == document.vaultItems.end() ? std::nullopt : old->provider;
    std::vector<VaultItem> kept;
    for (const VaultItem& item : document.vaultItems) {
        // The old item can't replace itself, and an item with no protected value has nothing to
        // deliver.
        if (item.id == oldVaultItemID || !item.hasProtectedValue()) {
            continue;
        }
        // Comparing has_value first guards the dereference: once both sides agree and provider is
        // set, item.provider is set too. One side set and the other empty is a mismatch; both
        // empty is a match.
        if (item.provider.has_value() != provider.has_value() ||
            (provider && !(*item.provider == *provider))) {
            continue;
        }
        kept.push_back(item);
    }
    // The deliver sheet lists its sources in this same order.
    return DeliverCredentialContent::sortedByLabel(std::move(kept));
}

std::vector<DeployedCredential> destinations(const QuorvaneMetadata& document,
                                             const UUID& oldVaultItemID) {
    std::vector<DeployedCredential> live;
    for (auto& row : DeployedCredentialLedger::entriesOfSourceItem(document, oldVaultItemID)) {
        // Rows that are not live are dropped and the rest keep their order, which build carries
        // over to its lines.
        if (isLive(row.status)) {
            live.push_back(std::move(row));
        }
    }
    return live;
}

std::string environmentName(const QuorvaneMetadata& document, const DeployedCredential& row) {
    for (const Environment& environment : document.environments) {
        if (environment.id == row.environmentID) {
            return shownName(environment.name);
        }
    }
    // A row whose environment is not in the document still gets a line, so the sheet doesn't hide
    // a live destination.
    return std::string(removedEnvironment);
}

View build(const State& state, const QuorvaneMetadata& document, const UUID& oldVaultItemID,
           std::string_view seedLabel) {
    View view;
    view.title = sheetTitle(seedLabel);
    const auto reached = destinations(document, oldVaultItemID);
    for (const auto& row : reached) {
        view.destinations.push_back("\u2022 " + row.destination.sheetLine() + " \u2014 " +
                                    environmentName(document, row));
    }
    // The same empty list also holds canPlan false below, so this warning explains a disabled
    // button.
    if (reached.empty()) {
        view.noDestinationWarning = "Quorvane has not delivered \"" + std::string(seedLabel) +
                                    "\" into any provider secret store, so there is nothing to "
                                    "rotate with overlap. Replace the value in the vault instead.";
    }
    const auto offered = candidates(document, oldVaultItemID);
    for (const VaultItem& item : offered) {
        view.candidates.push_back({item.id, shownName(item.label)});
    }
    if (state.newItemID) {
        view.shownCandidateID = state.newItemID;
    } else if (!offered.empty()) {
        view.shownCandidateID = offered.front().id;
    }
    // A chosen item alone is not enough: with no candidates or no live destination, planning stays
    // disabled.
    view.canPlan = !state.working && !offered.empty() && !reached.empty();
    view.planTitle = std::string(state.working ? planning : plan);
    return view;
}

// Looks at neither the working flag nor the destinations; those conditions are held by canPlan in
// build. A value here therefore doesn't mean that planning is allowed.
std::optional<UUID> planTarget(const State& state, const QuorvaneMetadata& document,
                               const UUID& oldVaultItemID) {
    if (state.newItemID) {
        return state.newItemID;
    }
    const auto offered = candidates(document, oldVaultItemID);
    if (offered.empty()) {
        return std::nullopt;
    }
    return offered.front().id;
}

}  // namespace quorvane::PlanRotationContent
