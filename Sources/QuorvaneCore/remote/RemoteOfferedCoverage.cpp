/*
 * Reduces the coverage a request offers to a digest that can be compared later. An offer becomes a
 * grant request, GrantPolicy resolves that against the metadata into a draft, the draft becomes an
 * identity with its lists in a fixed order, and the identity becomes a list of text fields that is
 * hashed. The same coverage therefore gives the same digest whatever order its parts were gathered
 * in. Also here are the narrowing of offered environments to what a decision reaches, and the hash
 * functions for offers and identities.
 */
#include "QuorvaneCore/remote/RemoteOfferedCoverage.hpp"

#include <algorithm>
#include <utility>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"

namespace quorvane {

namespace {

std::vector<std::string> sortedPlain(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The set iterates in the order of Operation itself, so the names are sorted again as text to keep
// the digest independent of that order.
std::vector<std::string> operationNames(const std::set<Operation>& operations) {
    std::vector<std::string> names;
    names.reserve(operations.size());
    for (auto operation : operations) {
        names.push_back(operation.rawValue());
    }
    return sortedPlain(std::move(names));
}

// Writes the label, the count and then the items: two items a and b under "mutations" give
// "mutations", "2", "a", "b". The count marks where a list ends, so an item cannot be mistaken for
// the start of the next section.
void appendCounted(std::vector<std::string>& list, std::string_view label,
                   const std::vector<std::string>& items) {
    list.emplace_back(label);
    list.push_back(std::to_string(items.size()));
    list.insert(list.end(), items.begin(), items.end());
}

}  // namespace

// Projects are preferred to the client when both are offered. A scope kind counts only if its data
// is there: projects with an empty ID set falls through to the client, and nullopt means neither
// can be used.
std::optional<GrantScope> RemoteOfferedCoverage::Offer::widestScope() const {
    if (scopes.contains(RemoteDecisionScope::projects) && !projectIDs.empty()) {
        return GrantScope::projects(projectIDs);
    }
    if (scopes.contains(RemoteDecisionScope::client) && agentClientID) {
        return GrantScope::client(*agentClientID);
    }
    return std::nullopt;
}

RemoteOfferedCoverage::Identity::BindingOperations::BindingOperations(
    std::string_view bindingID, std::vector<std::string> operations)
    : bindingID(RemoteApprovalDigests::canonicalIdentifier(bindingID)),
      operations(sortedPlain(std::move(operations))) {}

// Puts each list into a fixed order on construction, so callers may pass them in any order.
RemoteOfferedCoverage::Identity::Identity(std::vector<std::string> bindingIDs,
                                          std::vector<std::string> environmentIDs,
                                          std::vector<BindingOperations> operations,
                                          std::vector<std::string> mutations, bool production)
    : bindingIDs(RemoteApprovalDigests::canonicalIdentifiers(bindingIDs)),
      environmentIDs(RemoteApprovalDigests::canonicalIdentifiers(environmentIDs)),
      operations(std::move(operations)),
      mutations(sortedPlain(std::move(mutations))),
      production(production) {
    // The qualifier is needed: the plain name is the constructor's parameter, which has already
    // been moved from. Entries are ordered by their canonical binding ID, and those with equal IDs
    // keep the order they came in.
    std::stable_sort(this->operations.begin(), this->operations.end(),
                     [](const BindingOperations& a, const BindingOperations& b) {
                         return a.bindingID < b.bindingID;
                     });
}

GrantRequest RemoteOfferedCoverage::offerRequest(const Offer& offer) {
    auto scope = offer.widestScope();
    // During a grant commit this error is caught and turned into the refusal that the coverage no
    // longer resolves.
    if (!scope) {
        throw QuorvaneError::invalidInput(std::string(noUsableScopeMessage));
    }
    // The duration is a fixed one, whatever durations the offer lists. The identity takes no
    // duration from the draft.
    return {*scope, offer.environmentIDs, GrantDuration::oneDay, offer.production, offer.mutations};
}

GrantDraft RemoteOfferedCoverage::coverage(const Offer& offer, const QuorvaneMetadata& document,
                                           Date now) {
    return GrantPolicy::prepare(offerRequest(offer), document, now, std::nullopt);
}

// Bindings, environments and the production flag come from the resolved draft, while the mutations
// are the offered ones. A change in what the document resolves to thus changes the identity even
// when the offer is the same.
RemoteOfferedCoverage::Identity RemoteOfferedCoverage::identity(
    const GrantDraft& draft, const std::set<Operation>& offeredMutations) {
    std::vector<std::string> bindingIDs;
    std::vector<Identity::BindingOperations> operations;
    for (const auto& binding : draft.bindings) {
        bindingIDs.push_back(binding.bindingID.lowercased());
        operations.emplace_back(binding.bindingID.lowercased(),
                                operationNames(binding.allowedOperations));
    }
    std::vector<std::string> environmentIDs;
    for (const auto& id : draft.environmentIDs) {
        environmentIDs.push_back(id.lowercased());
    }
    return {std::move(bindingIDs), std::move(environmentIDs), std::move(operations),
            operationNames(offeredMutations), draft.includesProduction};
}

// The labels, their order and the counts are all part of what is hashed, so altering any of them
// makes digests signed earlier stop matching. One binding b with operations x and y gives the
// section "operations", "1", "b", "2", "x", "y": first the number of bindings, then for each its
// ID, its own count and its names.
std::vector<std::string> RemoteOfferedCoverage::fields(const Identity& identity) {
    std::vector<std::string> list;
    appendCounted(list, "bindings", identity.bindingIDs);
    appendCounted(list, "environments", identity.environmentIDs);
    list.emplace_back("operations");
    list.push_back(std::to_string(identity.operations.size()));
    for (const auto& entry : identity.operations) {
        list.push_back(entry.bindingID);
        list.push_back(std::to_string(entry.operations.size()));
        list.insert(list.end(), entry.operations.begin(), entry.operations.end());
    }
    appendCounted(list, "mutations", identity.mutations);
    list.emplace_back("production");
    list.emplace_back(identity.production ? "true" : "false");
    return RemoteApprovalDigests::sealed(domainTag, list);
}

std::vector<std::string> RemoteOfferedCoverage::fields(
    const GrantDraft& draft, const std::set<Operation>& offeredMutations) {
    return fields(identity(draft, offeredMutations));
}

std::string RemoteOfferedCoverage::digest(const Identity& identity) {
    return CanonicalDigest::hex(fields(identity));
}

std::string RemoteOfferedCoverage::digest(const GrantDraft& draft,
                                          const std::set<Operation>& offeredMutations) {
    return digest(identity(draft, offeredMutations));
}

// This is the form the grant commit calls. It resolves the offer afresh, so the result depends on
// the document and the time as well as on the offer, and errors from the preparation reach the
// caller.
std::string RemoteOfferedCoverage::digest(const Offer& offer, const QuorvaneMetadata& document,
                                          Date now) {
    return digest(coverage(offer, document, now), offer.mutations);
}

// Keeps the offered environments that pass every filter, so the result is a subset of the offer
// and may be empty. With a development environment in project A and a production one in project B
// offered, choosing both projects without production leaves only the first.
std::set<UUID> RemoteOfferedCoverage::narrowed(const std::set<UUID>& offeredEnvironmentIDs,
                                               RemoteDecisionScope scopeKind,
                                               const std::set<UUID>& scopeProjectIDs,
                                               bool includeProduction,
                                               const QuorvaneMetadata& document) {
    std::set<UUID> reached;
    for (const auto& id : offeredEnvironmentIDs) {
        const Environment* environment = firstWithID(document.environments, id);
        // An environment removed from the document since the offer is dropped silently.
        if (environment == nullptr) {
            continue;
        }
        // The project filter applies to project scope alone; for other scopes the project IDs are
        // ignored.
        if (scopeKind == RemoteDecisionScope::projects &&
            !scopeProjectIDs.contains(environment->projectID)) {
            continue;
        }
        if (!includeProduction && environment->isProduction()) {
            continue;
        }
        reached.insert(id);
    }
    return reached;
}

}  // namespace quorvane

namespace {

template <typename Values, typename Hash>
void combineAll(std::size_t& seed, const Values& values, Hash&& hash) {
    // Mixing in the size first keeps neighbouring collections apart: an ID held as a project and
    // the same ID held as an environment feed different sequences, 1, ID, 0 against 0, 1, ID.
    quorvane::recordjson::hashCombine(seed, values.size());
    for (const auto& value : values) {
        quorvane::recordjson::hashCombine(seed, hash(value));
    }
}

std::size_t uuidHash(const quorvane::UUID& id) {
    return std::hash<std::string>{}(id.lowercased());
}

}  // namespace

std::size_t std::hash<quorvane::RemoteOfferedCoverage::Offer>::operator()(
    const quorvane::RemoteOfferedCoverage::Offer& offer) const noexcept {
    std::size_t seed = offer.production ? 1 : 0;
    combineAll(seed, offer.scopes, [](auto scope) { return static_cast<std::size_t>(scope); });
    combineAll(seed, offer.durations,
               [](auto duration) { return static_cast<std::size_t>(duration); });
    combineAll(seed, offer.projectIDs, uuidHash);
    combineAll(seed, offer.environmentIDs, uuidHash);
    combineAll(seed, offer.mutations, [](quorvane::Operation operation) {
        return static_cast<std::size_t>(operation.value());
    });
    // An absent client still contributes a 0, so the number of combined values does not depend on
    // whether there is one.
    quorvane::recordjson::hashCombine(seed,
                                      offer.agentClientID ? uuidHash(*offer.agentClientID) : 0);
    return seed;
}

std::size_t std::hash<quorvane::RemoteOfferedCoverage::Identity>::operator()(
    const quorvane::RemoteOfferedCoverage::Identity& identity) const noexcept {
    // Hashes the text of the full digest, so identities with equal fields hash alike. Each call
    // builds the field list and computes the digest again, which costs more than combining the
    // members would.
    return std::hash<std::string>{}(quorvane::RemoteOfferedCoverage::digest(identity));
}
