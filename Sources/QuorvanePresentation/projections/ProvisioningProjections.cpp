/*
 * Turns the metadata document and a caller's `now` into the values the provisioning pages draw.
 * The projection's constructor filters the pending requests, indexes the vault items once and
 * passes that index to `card`, which resolves each request's references and copies out what it
 * needs before the cards are sorted. Pointers into the document are used only during that build;
 * no card or row keeps one. The title, detail and status methods then work from the stored fields
 * alone, so they read neither the document nor the clock.
 */
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane {

namespace {

std::string formatted(Date date) {
    return platform::localMediumDateShortTime(date);
}

// Changes only the bytes A to Z, so the bytes of a multi-byte UTF-8 character pass through intact
// and the result does not depend on the locale. `stepDetail` uses it to set a title inside a
// sentence: "Deploy Workers scripts" becomes "deploy workers scripts".
std::string lowercasedASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

// `card` passes the vault item's creation date here, not the provisioned resource's own.
std::string provisionedHereDetail(Date createdAt) {
    // The value sits in this build's own encrypted keychain, not the system's.
    return "Created here by Quorvane on " + formatted(createdAt) + ". " +
           std::string{
               PlatformWording::text("Provisioning", "Its value has never left your Keychain.")};
}

// Builds a card even when records the request names are gone: placeholders stand in for the names
// and `resolvable` stays false, so the owner can still see the request and deny it. `items` must
// index the vault items of the same document.
ProvisioningRequestCard card(const QuorvaneMetadata& document, const PendingProvisioning& request,
                             const std::unordered_map<UUID, const VaultItem*>& items, Date now) {
    ProvisioningRequestCard result;
    result.id = request.id;
    result.projectID = request.projectID;
    result.environmentID = request.environmentID;
    result.provider = request.provider;
    result.capability = request.capability;
    result.step = request.step;
    result.requestedAt = request.createdAt;
    result.expiresAt = request.expiresAt;

    const Project* project = firstWithID(document.projects, request.projectID);
    const Environment* environment = nullptr;
    // The environment has to match on both its id and its project. One with the right id under
    // another project counts as removed, so a card never pairs a project with an environment that
    // is not its own.
    for (const Environment& candidate : document.environments) {
        if (candidate.id == request.environmentID && candidate.projectID == request.projectID) {
            environment = &candidate;
            break;
        }
    }
    const Connection* connection = firstWithID(document.connections, request.connectionID);

    result.projectName = project ? shownName(project->name) : "(removed project)";
    result.environmentName = environment ? shownName(environment->name) : "(removed environment)";
    // A missing environment also reads as not production; `resolvable` is what tells the two cases
    // apart.
    result.isProduction = environment && environment->isProduction();
    if (connection) {
        result.connectionLabel = shownName(connection->label);
        // `verifiedPrincipal` therefore stays empty in two cases: the connection is gone, or it
        // exists without a verification.
        if (connection->verification) {
            result.verifiedPrincipal = shownName(connection->verification->principalLabel);
        }
    }
    result.resolvable = project && environment && connection;

    // Rounds down, so 59.9 seconds left count as 59 and the countdown never promises more time
    // than there is. A time already past gives a negative count, which the next line raises to 0.
    const auto left = std::chrono::floor<std::chrono::seconds>(request.expiresAt - now);
    result.remainingSeconds = std::max<std::int64_t>(0, left.count());

    // Vault items behind live resources of exactly this project and environment. An item whose
    // token was minted for another environment, or has since been revoked, is not in the set and
    // gets the plain "Already authorized" detail.
    std::unordered_set<UUID> liveHere;
    for (const ProvisionedResource& resource : document.provisionedResources) {
        if (resource.projectID == request.projectID &&
            resource.environmentID == request.environmentID && resource.isLive()) {
            liveHere.insert(resource.vaultItemID);
        }
    }
    // Choices keep the request's own order. An id with no vault item left is skipped without a
    // placeholder, so three ids with one deleted give two rows, and the list may end up empty
    // while the card is still resolvable.
    for (const UUID& itemID : request.choiceVaultItemIDs) {
        const auto found = items.find(itemID);
        if (found == items.end()) {
            continue;
        }
        const VaultItem& item = *found->second;
        ProvisioningChoiceRow choice;
        choice.id = item.id;
        choice.label = shownName(item.label);
        choice.isProvisionedHere = liveHere.contains(item.id);
        choice.detail = choice.isProvisionedHere
                            ? provisionedHereDetail(item.createdAt)
                            : "Already authorized as a runtime source in this environment. "
                              "Selecting it adds a binding; it moves no value.";
        result.choices.push_back(std::move(choice));
    }
    return result;
}

}  // namespace

// --- Cards ---------------------------------------------------------------------------

std::string ProvisioningRequestCard::providerTitle() const {
    return provider.title();
}

// Every capability other than DNS editing gets the Workers wording, so a further capability needs
// its own branch here.
std::string ProvisioningRequestCard::capabilityTitle() const {
    return capability == ProvisioningCapability::cloudflareDNSEdit ? "Edit DNS records"
                                                                   : "Deploy Workers scripts";
}

const CloudflareTokenPolicyTemplate& ProvisioningRequestCard::policyTemplate() const noexcept {
    return capability.policyTemplate();
}

std::vector<Operation> ProvisioningRequestCard::bindingOperations() const {
    // The set is ordered by the comparison of `Operation` itself, so a copy is sorted again by raw
    // value to fix the order in which `stepDetail` lists the operations.
    const std::set<Operation>& operations = capability.bindingOperations();
    std::vector<Operation> sorted(operations.begin(), operations.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](Operation left, Operation right) {
        return left.rawValue() < right.rawValue();
    });
    return sorted;
}

// Empty means only that the records were found when the card was built; it says nothing about the
// time left.
std::optional<std::string> ProvisioningRequestCard::unavailableReason() const {
    if (resolvable) {
        return std::nullopt;
    }
    return "The project, environment or connection this request named is no longer "
           "available, so it can only be denied. The agent is told to start over.";
}

std::string ProvisioningRequestCard::stepTitle() const {
    if (step == PendingProvisioning::Step::creationAuthorization) {
        return "Authorize creating a new " + providerTitle() + " API token";
    }
    return "Pick an existing " + providerTitle() + " resource";
}

std::string ProvisioningRequestCard::stepDetail() const {
    std::string operations;
    for (const Operation& operation : bindingOperations()) {
        if (!operations.empty()) {
            operations += ", ";
        }
        // What the binding will allow, in the words the window names operations by.
        operations += ProviderOperationProjection::verbLabel(operation);
    }
    // The sentence is left open here because each step continues it with its own punctuation: a
    // comma for creating a token, a full stop for picking an existing item.
    std::string text = "An MCP client asked to give " + projectName + " / " + environmentName +
                       " the ability to " + lowercasedASCII(capabilityTitle());
    if (step == PendingProvisioning::Step::creationAuthorization) {
        text += ", and no usable resource exists here yet. Approving creates one new " +
                providerTitle() + " API token under the " + policyTemplate().displayName +
                " template and binds it to this environment for: " + operations + ".";
    } else {
        text += ". Selecting one of these binds that existing vault item to this environment "
                "for: " +
                operations + ". It creates no new credential and moves no value anywhere.";
    }
    return text;
}

// Minutes are not folded into hours: 0 gives "Expiring now", 59 gives "Expires in 59s", 125 gives
// "Expires in 2m 05s" and 3700 gives "Expires in 61m 40s".
std::string ProvisioningRequestCard::remainingLabel() const {
    const std::int64_t s = remainingSeconds;
    if (s < 1) {
        return "Expiring now";
    }
    if (s < 60) {
        return "Expires in " + std::to_string(s) + "s";
    }
    const std::int64_t seconds = s % 60;
    return "Expires in " + std::to_string(s / 60) + "m " + (seconds < 10 ? "0" : "") +
           std::to_string(seconds) + "s";
}

std::string ProvisioningRequestCard::requestedLabel() const {
    return "Requested " + formatted(requestedAt);
}

// --- Projection ----------------------------------------------------------------------

ProvisioningProjection::ProvisioningProjection(const QuorvaneMetadata& document, Date now,
                                               const std::optional<UUID>& project) {
    std::vector<const PendingProvisioning*> requests;
    for (const PendingProvisioning& request : document.pendingProvisionings) {
        // The same `now` decides what is open and how many seconds each card shows, so the two
        // cannot disagree within one build.
        if (request.isOpen(now) && (!project || request.projectID == *project)) {
            requests.push_back(&request);
        }
    }
    if (requests.empty()) {
        // Most renders find nothing open: the vault is not indexed for them.
        return;
    }
    std::unordered_map<UUID, const VaultItem*> items;
    items.reserve(document.vaultItems.size());
    for (const VaultItem& item : document.vaultItems) {
        items.emplace(item.id, &item);  // the first record of an id wins
    }
    for (const PendingProvisioning* request : requests) {
        open.push_back(card(document, *request, items, now));
    }
    // Requests expiring at the same instant are ordered by the text of their id, so their places
    // do not depend on the order of the document and cards do not swap between rebuilds.
    std::stable_sort(open.begin(), open.end(),
                     [](const ProvisioningRequestCard& left, const ProvisioningRequestCard& right) {
                         if (left.expiresAt != right.expiresAt) {
                             return left.expiresAt < right.expiresAt;
                         }
                         return left.id.toString() < right.id.toString();
                     });
}

// Counts within `open`, so a project filter given to the constructor applies here too.
std::size_t ProvisioningProjection::selectionCount() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(open.begin(), open.end(), [](const ProvisioningRequestCard& card) {
            return card.step == PendingProvisioning::Step::resourceSelection;
        }));
}

std::size_t ProvisioningProjection::creationCount() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(open.begin(), open.end(), [](const ProvisioningRequestCard& card) {
            return card.step == PendingProvisioning::Step::creationAuthorization;
        }));
}

// --- Rows ----------------------------------------------------------------------------

ProvisionedResourceRow::ProvisionedResourceRow(const ProvisionedResource& resource,
                                               const std::optional<std::string>& label)
    : id(resource.id),
      label(label ? shownName(*label) : std::string("(removed vault item)")),
      provider(resource.provider),
      kind(resource.kind),
      providerResourceID(shownName(resource.providerResourceID)),
      capability(resource.capability),
      createdAt(resource.createdAt),
      revokedAt(resource.revokedAt),
      revocationFailedAt(resource.revocationFailedAt),
      valueSweptAt(resource.valueSweptAt) {
    // For an id no template matches, the name shows that raw id and `templateEffect` stays empty.
    if (auto policy = CloudflareTokenPolicyTemplate::withID(resource.templateID)) {
        templateDisplayName = policy->displayName;
        templateEffect = policy->effect;
    } else {
        templateDisplayName = "Unknown template (" + resource.templateID + ")";
    }
}

std::string ProvisionedResourceRow::providerTitle() const {
    return provider.title();
}

std::string ProvisionedResourceRow::kindTitle() const {
    return "API token";
}

std::string ProvisionedResourceRow::statusLabel() const {
    // Has to come first: an unswept value implies a revoked token, so the date text at the end
    // would otherwise hide that the value is still here.
    if (hasUnsweptValue()) {
        return "Revoked \u2014 the local value could not be deleted";
    }
    if (!revokedAt) {
        // A failed attempt matters only while there is no revocation date; once a later attempt
        // succeeds, the row reads as revoked even though `revocationFailedAt` may still be set.
        return revocationFailedAt ? "Revocation failed \u2014 may still be live" : "Live";
    }
    return "Revoked " + formatted(*revokedAt);
}

// A live token has no note, even after a failed revocation. Past both checks, `valueSweptAt` is
// known to be set, which is what the last sentence relies on.
std::optional<std::string> ProvisionedResourceRow::custodyNote() const {
    if (!revokedAt) {
        return std::nullopt;
    }
    if (hasUnsweptValue()) {
        return "The token is revoked at the provider, but its protected value could not be "
               "deleted from this computer. Delete the protected vault item to remove it.";
    }
    return "Its protected value was deleted from this computer.";
}

std::string ProvisionedResourceRow::detail() const {
    return "API token " + providerResourceID + " \u00B7 " + templateDisplayName +
           " \u00B7 created " + formatted(createdAt);
}

}  // namespace quorvane
