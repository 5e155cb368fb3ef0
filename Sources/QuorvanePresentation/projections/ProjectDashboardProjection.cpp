/*
 * Turns the metadata document, the open invocations and one moment in time into the dashboard of a
 * single project. ProjectDashboardProjection::make finds the project and builds one
 * DashboardIndex, which holds the lookups the cards share. environmentCard then runs for each
 * environment of the project: bindingsOf comes first, because its binding ids decide which Worker
 * sources runtimeCardsOf picks up. The project's own lists follow, since they need the complete
 * set of environment ids those cards were made for. The index points into the metadata and so must
 * not outlive it, while the finished cards carry their own strings and lists. Metrics and provider
 * lists are worked out from the finished cards on request.
 */
#include "QuorvanePresentation/projections/ProjectDashboardProjection.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/EnvironmentCopy.hpp"
#include "QuorvanePresentation/projections/ProjectionOrder.hpp"

namespace quorvane {

using platform::UUID;

namespace {

// The set iterates in the order Operation itself defines, which need not be that of the wire
// names, so the operations are copied out and sorted again.
std::vector<Operation> byWireName(const std::set<Operation>& operations) {
    std::vector<Operation> sorted(operations.begin(), operations.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](Operation a, Operation b) { return a.rawValue() < b.rawValue(); });
    return sorted;
}

// Accepts any range whose rows have a provider field. Duplicates are dropped before the sort, and
// because the sort is stable, two providers with equal titles stay in the order they were first
// met.
template <typename Rows>
std::vector<Provider> providersByTitle(const Rows& rows) {
    std::vector<Provider> providers;
    for (const auto& row : rows) {
        if (std::find(providers.begin(), providers.end(), row.provider) == providers.end()) {
            providers.push_back(row.provider);
        }
    }
    std::stable_sort(providers.begin(), providers.end(),
                     [](Provider a, Provider b) { return a.title() < b.title(); });
    return providers;
}

// A count of one reads in the singular: "1 Environment", never "1 Environments".
std::string countedLabel(std::string label, std::int64_t value) {
    // Labels that do not change with the count, such as "Runtime" or "Pending", are left out on
    // purpose. A label added here must form its singular by losing one final letter, because that
    // is all the code below does.
    static constexpr std::array<std::string_view, 5> plurals = {
        "Environments", "Bindings", "Operations", "Receipts", "Active grants"};
    if (value == 1 && std::find(plurals.begin(), plurals.end(), label) != plurals.end()) {
        // With a value of 1, "Receipts" becomes "Receipt" and "Active grants" becomes "Active
        // grant". A value of 0 or 2 keeps the plural.
        label.pop_back();
    }
    return label;
}

// The caller decides through present whether the metric appears at all, so a count of zero leaves
// no entry rather than one that reads 0. Entries keep the order of the calls.
void appendMetric(std::vector<DashboardMetric>& metrics, bool present, std::string label,
                  std::int64_t value, std::string detail) {
    if (present) {
        metrics.push_back({countedLabel(std::move(label), value), value, std::move(detail)});
    }
}

// The map holds addresses of elements of the given vector, so that vector must outlive the map and
// must not grow or be reordered while the map is in use.
template <typename Record>
std::map<UUID, const Record*> indexByID(const std::vector<Record>& records) {
    // The first record of an identifier wins, as every other lookup of the document does.
    std::map<UUID, const Record*> index;
    for (const Record& record : records) {
        // emplace leaves an entry that already exists untouched; assigning through the key would
        // let the last duplicate win instead.
        index.emplace(record.id, &record);
    }
    return index;
}

}  // namespace

std::string BoundConnectionCard::providerTitle() const {
    return provider.title();
}

std::string BoundConnectionCard::statusLabel() const {
    switch (state) {
        case ConnectionState::unverified:
            return "Not verified yet";
        case ConnectionState::verified:
            return "Verified";
        case ConnectionState::failed:
            return "Verification failed";
    }
    // Reached only if state holds a value outside the three cases above. It then reads as
    // unverified, so an unknown state does not claim a verification.
    return "Not verified yet";
}

// These two texts must stay the same as the ones kindFromRawValue compares with, or a kind written
// out could not be read back.
std::string_view RuntimeAuthorizationCard::rawValue(Kind kind) {
    return kind == Kind::localRun ? "localRun" : "workerSource";
}

// The comparison is case-sensitive and does no trimming: "localRun" gives Kind::localRun, while
// "LocalRun" or an empty text gives nullopt.
std::optional<RuntimeAuthorizationCard::Kind> RuntimeAuthorizationCard::kindFromRawValue(
    std::string_view text) {
    if (text == "localRun") {
        return Kind::localRun;
    }
    if (text == "workerSource") {
        return Kind::workerSource;
    }
    return std::nullopt;
}

// Within the initialisers a name in parentheses means the parameter, not the member. The test on
// kind therefore reads what the caller passed and does not depend on the order in which the
// members are declared.
EnvironmentDashboardCard::EnvironmentDashboardCard(
    UUID id, UUID projectID, std::string name, EnvironmentKind kind,
    std::optional<std::string> localRoot, EnvironmentSensitivity sensitivity, bool isProduction,
    std::vector<BoundConnectionCard> connections, std::vector<Operation> allowedOperations,
    std::vector<RuntimeAuthorizationCard> runtimeAuthorizations,
    std::vector<ReceiptLine> recentReceipts, std::vector<ReceiptLine> pendingApprovals,
    std::vector<GrantSummary> activeGrants,
    std::vector<ProvisionedResourceRow> provisionedResources, std::int64_t receiptCount)
    : id(id),
      projectID(projectID),
      name(std::move(name)),
      kind(kind),
      localRoot(kind == EnvironmentKind::local ? std::move(localRoot) : std::nullopt),
      sensitivity(sensitivity),
      isProduction(isProduction),
      connections(std::move(connections)),
      allowedOperations(std::move(allowedOperations)),
      runtimeAuthorizations(std::move(runtimeAuthorizations)),
      recentReceipts(std::move(recentReceipts)),
      pendingApprovals(std::move(pendingApprovals)),
      activeGrants(std::move(activeGrants)),
      provisionedResources(std::move(provisionedResources)),
      receiptCount(receiptCount) {}

std::string EnvironmentDashboardCard::kindLabel() const {
    return EnvironmentKindCopy::label(kind);
}

std::string EnvironmentDashboardCard::kindDetail() const {
    return EnvironmentKindCopy::detail(kind, localRoot,
                                       static_cast<std::int64_t>(connections.size()));
}

// The production flag outranks the sensitivity: when isProduction is set the label is "Production"
// whatever sensitivity holds, and only otherwise is the sensitivity's own label used.
std::string EnvironmentDashboardCard::sensitivityLabel() const {
    return isProduction ? std::string("Production")
                        : EnvironmentSensitivityCopy::label(sensitivity);
}

std::string EnvironmentDashboardCard::sensitivityDetail() const {
    return EnvironmentSensitivityCopy::detail(sensitivity, isProduction);
}

std::vector<Provider> EnvironmentDashboardCard::providers() const {
    return providersByTitle(connections);
}

// receiptCount is tested rather than recentReceipts because that list is cut to a limit, while the
// count covers every event of the environment. Provisioned resources count even when they are all
// revoked, so an environment that once had one is not reported as unused.
bool EnvironmentDashboardCard::isUnused() const {
    return connections.empty() && runtimeAuthorizations.empty() && receiptCount == 0 &&
           pendingApprovals.empty() && activeGrants.empty() && provisionedResources.empty();
}

std::vector<DashboardMetric> EnvironmentDashboardCard::metrics() const {
    const auto count = [](const auto& list) { return static_cast<std::int64_t>(list.size()); };
    // Revoked rows stay in the card's list but not in this number. With three resources, one of
    // them revoked, the metric reads 2; with all three revoked it is left out.
    const std::int64_t provisioned =
        std::count_if(provisionedResources.begin(), provisionedResources.end(),
                      [](const ProvisionedResourceRow& row) { return !row.revokedAt.has_value(); });
    std::vector<DashboardMetric> metrics;
    appendMetric(metrics, !connections.empty(), "Bindings", count(connections),
                 "Connection scopes bound to this environment");
    appendMetric(metrics, !allowedOperations.empty(), "Operations", count(allowedOperations),
                 "Distinct provider operations these bindings allow");
    appendMetric(metrics, !runtimeAuthorizations.empty(), "Runtime", count(runtimeAuthorizations),
                 "Local run variables and Worker source authorizations");
    appendMetric(metrics, receiptCount >= 1, "Receipts", receiptCount,
                 "Locally recorded decisions naming this environment");
    appendMetric(metrics, !pendingApprovals.empty(), "Pending", count(pendingApprovals),
                 "Invocations open in the durable log, waiting on you");
    appendMetric(metrics, !activeGrants.empty(), "Active grants", count(activeGrants),
                 "Auto-allow windows covering this environment");
    appendMetric(metrics, provisioned != 0, "Provisioned", provisioned,
                 "Provider resources Quorvane created and still holds for this environment");
    return metrics;
}

namespace {

// What every card of one project's dashboard looks up: the records by identifier, the
// vault items the cards name, and the grants usable now with their summaries.
class DashboardIndex {
  public:
    // Keeps pointers into metadata and a reference to records, so both must outlive the index.
    // make holds it as a local and drops it on return. The constructor does all the gathering;
    // afterwards the cards only read from it.
    DashboardIndex(const QuorvaneMetadata& metadata, const UUID& projectID, platform::Date now,
                   const GrantVerdict& verify,
                   const std::optional<std::vector<RecordedVerification>>& records)
        : connections(indexByID(metadata.connections)),
          bindings(indexByID(metadata.bindings)),
          now(now),
          records(records) {
        // Only the items a card names are looked up, so only those are indexed: the vault
        // may hold thousands.
        std::set<UUID> named;
        // Authorizations of every project are taken here, without the project filter used for
        // resources below.
        for (const auto& injection : metadata.runtimeInjectionAuthorizations) {
            named.insert(injection.vaultItemID);
        }
        for (const auto& source : metadata.runtimeSourceAuthorizations) {
            named.insert(source.sourceVaultItemID);
        }
        for (const auto& resource : metadata.provisionedResources) {
            // createdRowsOf lists only resources of this project, so the vault items behind other
            // projects' resources are not needed for a label.
            if (resource.projectID == projectID) {
                named.insert(resource.vaultItemID);
            }
        }
        // When no card can name an item, the pass over the whole vault is skipped.
        if (!named.empty()) {
            for (const VaultItem& item : metadata.vaultItems) {
                if (named.contains(item.id)) {
                    items_.emplace(item.id, &item);
                }
            }
        }
        // Names are prepared for showing once, before the summary is stored, so every list that
        // later copies it gets the same text.
        for (GrantSummary& summary : GrantPolicy::summaries(metadata, now, verify)) {
            showNames(summary);
            summaries_.emplace(summary.id, std::move(summary));
        }
        for (const Grant& grant : metadata.grants) {
            // The order of the tests matters: verify is asked only about well-formed grants, and
            // the time check comes last. All three must hold for a grant to reach a card or the
            // project's list.
            if (grant.isWellFormed() && verify(grant) && grant.isUsable(now)) {
                usable_.push_back(&grant);
            }
        }
        for (const RuntimeSourceAuthorization& source : metadata.runtimeSourceAuthorizations) {
            // operator[] starts a new binding at 0, so two sources naming one binding leave 2.
            // Sources are counted whatever environment they name.
            ++sourcesByBinding_[source.bindingID];
        }
    }

    const std::map<UUID, const Connection*> connections;
    const std::map<UUID, const Binding*> bindings;
    const platform::Date now;
    // What the broker said it verified; none when the window could not ask.
    const std::optional<std::vector<RecordedVerification>>& records;

    // Finds only items that the constructor collected as named. A new kind of card that shows an
    // item's label must add its item ids there too, or it gets nullopt even though the vault holds
    // the item. Callers choose their own wording for that case.
    std::optional<std::string> itemLabel(const UUID& id) const {
        const auto found = items_.find(id);
        return found == items_.end() ? std::nullopt
                                     : std::optional(shownName(found->second->label));
    }

    std::int64_t sourcesOf(const UUID& bindingID) const {
        const auto found = sourcesByBinding_.find(bindingID);
        return found == sourcesByBinding_.end() ? 0 : found->second;
    }

    // The summaries of the usable grants that reach what `reaches` asks, soonest expiry first.
    template <typename Reaches>
    std::vector<GrantSummary> summariesOf(Reaches&& reaches) const {
        std::vector<GrantSummary> listed;
        for (const Grant* grant : usable_) {
            if (!reaches(*grant)) {
                continue;
            }
            // A grant without a stored summary is passed over. The summary is copied, not moved,
            // because one grant may cover several environments and appear on several cards as well
            // as in the project's list.
            if (const auto found = summaries_.find(grant->id); found != summaries_.end()) {
                listed.push_back(found->second);
            }
        }
        sortSoonestExpiryFirst(listed);
        return listed;
    }

  private:
    std::map<UUID, const VaultItem*> items_;
    std::map<UUID, GrantSummary> summaries_;
    std::vector<const Grant*> usable_;
    std::map<UUID, std::int64_t> sourcesByBinding_;
};

// What the environment's bindings allow and hold.
struct EnvironmentBindings {
    std::vector<BoundConnectionCard> cards;
    std::set<Operation> operations;
    std::set<UUID> ids;
};

EnvironmentBindings bindingsOf(const QuorvaneMetadata& metadata, const DashboardIndex& index,
                               const UUID& environmentID) {
    EnvironmentBindings result;
    for (const Binding& binding : metadata.bindings) {
        if (binding.environmentID != environmentID) {
            continue;
        }
        // The id and the operations are recorded before the connection is looked up. A binding
        // whose connection is not in the document therefore gets no card, yet its operations are
        // listed and runtimeCardsOf can still match sources by its id.
        result.ids.insert(binding.id);
        result.operations.insert(binding.allowedOperations.begin(),
                                 binding.allowedOperations.end());
        const auto connection = index.connections.find(binding.connectionID);
        if (connection == index.connections.end()) {
            continue;
        }
        // The use and its sentence are both worked out for the index's one moment, so they cannot
        // disagree because time passed between the two calls.
        const ConnectionAgentUse use =
            ConnectionAgentUse::of(*connection->second, metadata, index.records, index.now);
        // The values are matched to the fields of BoundConnectionCard by position, so reordering
        // that struct means reordering this list.
        result.cards.push_back({binding.id, connection->second->id,
                                shownName(connection->second->label), connection->second->provider,
                                connection->second->state, byWireName(binding.allowedOperations),
                                binding.cloudflareWorkerDestination, index.sourcesOf(binding.id),
                                use, use.sentence(index.now)});
    }
    std::stable_sort(result.cards.begin(), result.cards.end(),
                     [](const BoundConnectionCard& a, const BoundConnectionCard& b) {
                         // Two bindings of the same connection share a label, as do labels that
                         // differ only in case; the binding id then decides, which keeps the order
                         // the same from one build to the next.
                         return nameOrderBefore(a.label, a.id, b.label, b.id);
                     });
    return result;
}

// Local run variables by name, then the Worker sources of the environment or its bindings.
std::vector<RuntimeAuthorizationCard> runtimeCardsOf(const QuorvaneMetadata& metadata,
                                                     const DashboardIndex& index,
                                                     const UUID& environmentID,
                                                     const std::set<UUID>& environmentBindings) {
    std::vector<RuntimeAuthorizationCard> runtime;
    std::vector<const RuntimeInjectionAuthorization*> injections;
    for (const RuntimeInjectionAuthorization& injection :
         metadata.runtimeInjectionAuthorizations) {
        if (injection.environmentID == environmentID) {
            injections.push_back(&injection);
        }
    }
    // Pointers are sorted, so no authorization is copied, and two with the same variable name keep
    // their document order.
    std::stable_sort(
        injections.begin(), injections.end(),
        [](const RuntimeInjectionAuthorization* a, const RuntimeInjectionAuthorization* b) {
            return a->variableName < b->variableName;
        });
    for (const RuntimeInjectionAuthorization* injection : injections) {
        runtime.push_back({injection->id, RuntimeAuthorizationCard::Kind::localRun,
                           injection->variableName,
                           "quorvane --run may deliver " +
                               index.itemLabel(injection->vaultItemID).value_or("a protected item") +
                               " into a child process under this name."});
    }
    for (const RuntimeSourceAuthorization& source : metadata.runtimeSourceAuthorizations) {
        // Either link is enough. A source that names environment A but uses a binding of
        // environment B gets a card in both.
        if (source.environmentID != environmentID &&
            !environmentBindings.contains(source.bindingID)) {
            continue;
        }
        // Follows source to binding to connection to provider, and takes the first secret store of
        // that provider. If any link is missing, store stays empty and the card falls back to the
        // general wording below. The document-wide binding index is used because the source may
        // name a binding of another environment.
        std::optional<SecretStore> store;
        if (const auto binding = index.bindings.find(source.bindingID);
            binding != index.bindings.end()) {
            if (const auto connection = index.connections.find(binding->second->connectionID);
                connection != index.connections.end()) {
                for (const SecretStore candidate : SecretStore::allCases()) {
                    if (candidate.provider() == connection->second->provider) {
                        store = candidate;
                        break;
                    }
                }
            }
        }
        // Sources are appended in document order after the sorted variables, which gives the order
        // the card promises: local runs first.
        runtime.push_back(
            {source.id, RuntimeAuthorizationCard::Kind::workerSource,
             index.itemLabel(source.sourceVaultItemID).value_or("Unknown source item"),
             store ? "Approved as a source value for one " + store->inlineLabel() +
                         " deployment in this environment."
                   : std::string("Approved as a source value for one deployment into the "
                                 "provider's own secret store in this environment.")});
    }
    return runtime;
}

// The resources created for the project in the environment, newest first.
std::vector<ProvisionedResourceRow> createdRowsOf(const QuorvaneMetadata& metadata,
                                                  const DashboardIndex& index,
                                                  const UUID& environmentID,
                                                  const UUID& projectID) {
    std::vector<const ProvisionedResource*> created;
    for (const ProvisionedResource& resource : metadata.provisionedResources) {
        // Both ids must match, the same project test the index uses when it collects item names.
        // Revoked resources are kept.
        if (resource.environmentID == environmentID && resource.projectID == projectID) {
            created.push_back(&resource);
        }
    }
    std::stable_sort(created.begin(), created.end(),
                     [](const ProvisionedResource* a, const ProvisionedResource* b) {
                         return a->createdAt > b->createdAt;
                     });
    std::vector<ProvisionedResourceRow> rows;
    rows.reserve(created.size());
    for (const ProvisionedResource* resource : created) {
        // A resource whose vault item is gone still gets its row, with no label.
        rows.emplace_back(*resource, index.itemLabel(resource->vaultItemID));
    }
    return rows;
}

EnvironmentDashboardCard environmentCard(const Environment& environment,
                                         const QuorvaneMetadata& metadata,
                                         const DashboardIndex& index,
                                         const std::vector<ReceiptInvocation>& openInvocations,
                                         const std::vector<const AuditEvent*>& listed,
                                         std::int64_t limit) {
    const UUID& environmentID = environment.id;
    // Must come before the runtime cards, which need the ids of this environment's bindings.
    EnvironmentBindings bound = bindingsOf(metadata, index, environmentID);
    std::vector<RuntimeAuthorizationCard> runtime =
        runtimeCardsOf(metadata, index, environmentID, bound.ids);

    std::vector<const AuditEvent*> events;
    for (const AuditEvent* event : listed) {
        if (event->environmentID == environmentID) {
            events.push_back(event);
        }
    }
    // Ordered before the list is cut to the limit below, so that the cut drops the oldest events
    // and not arbitrary ones.
    events = newestFirst(std::move(events));

    std::vector<ReceiptLine> pending;
    for (const ReceiptInvocation& invocation : openInvocations) {
        // Only invocations under way are shown as pending. They keep the order they were given in,
        // and the receipt limit does not apply to them.
        if (invocation.isUnderWay() && invocation.environmentID == environmentID) {
            pending.push_back(ReceiptLine::pending(invocation));
        }
    }

    // events is passed to firstLines without a move because the last argument still reads its
    // size, and the order in which constructor arguments are evaluated is not fixed. That size is
    // the full count: ten events with a limit of 4 give a receiptCount of 10.
    return EnvironmentDashboardCard(
        environmentID, environment.projectID, shownName(environment.name), environment.kind,
        environment.rootPath, environment.sensitivity, environment.isProduction(),
        std::move(bound.cards), byWireName(bound.operations), std::move(runtime),
        firstLines(events, limit, runsLeftOpen(openInvocations)), std::move(pending), index.summariesOf([&](const Grant& grant) {
            return grant.environmentIDs.contains(environmentID);
        }),
        createdRowsOf(metadata, index, environmentID, environment.projectID),
        static_cast<std::int64_t>(events.size()));
}

}  // namespace

std::optional<ProjectDashboardProjection> ProjectDashboardProjection::make(
    const UUID& projectID, const QuorvaneMetadata& metadata,
    const std::vector<ReceiptInvocation>& openInvocations, platform::Date now,
    std::int64_t recentReceiptLimit, const GrantVerdict& verify,
    const std::optional<std::vector<RecordedVerification>>& records) {
    const auto project =
        std::find_if(metadata.projects.begin(), metadata.projects.end(),
                     [&](const Project& candidate) { return candidate.id == projectID; });
    if (project == metadata.projects.end()) {
        return std::nullopt;
    }
    // A negative limit is treated as 0, so both the cards' cut and the doubled one for the project
    // start from a number that is not negative.
    const std::int64_t limit = std::max<std::int64_t>(0, recentReceiptLimit);
    const DashboardIndex index(metadata, projectID, now, verify, records);

    std::vector<const Environment*> environments;
    for (const Environment& environment : metadata.environments) {
        if (environment.projectID == project->id) {
            environments.push_back(&environment);
        }
    }
    std::stable_sort(environments.begin(), environments.end(),
                     [](const Environment* a, const Environment* b) {
                         // Environments whose names differ only in case are ordered by id, so
                         // their cards do not swap places between builds.
                         return nameOrderBefore(a->name, a->id, b->name, b->id);
                     });

    // One line for each request, as the Activity sheet lists them.
    const std::vector<const AuditEvent*> listed = listedReceipts(metadata.audit, openInvocations);
    ProjectDashboardProjection projection;
    projection.projectID = project->id;
    projection.name = shownName(project->name);
    projection.folder = shownName(project->folder);
    std::set<UUID> projectEnvironments;
    for (const Environment* environment : environments) {
        // The set has to be complete before the grant and receipt filters below run, as both test
        // against it.
        projectEnvironments.insert(environment->id);
        projection.environments.push_back(
            environmentCard(*environment, metadata, index, openInvocations, listed, limit));
    }

    projection.activeGrants = index.summariesOf([&](const Grant& grant) {
        // The project ids of a scope are consulted only when the scope is of the projects kind.
        // Such a grant is listed here even if it names none of the project's environments, in
        // which case no environment card shows it.
        if (grant.scope.kind == GrantScope::Kind::projects &&
            grant.scope.projectIDs.contains(project->id)) {
            return true;
        }
        return std::any_of(grant.environmentIDs.begin(), grant.environmentIDs.end(),
                           [&](const UUID& id) { return projectEnvironments.contains(id); });
    });
    const auto concernsProject = [&](const std::optional<UUID>& projectOf,
                                     const std::optional<UUID>& environmentOf) {
        // An empty optional never equals an id, so a record without a project can match only
        // through its environment. One that names the project but no environment also matches, and
        // so appears in the project's lists without being on a card.
        return projectOf == project->id ||
               (environmentOf && projectEnvironments.contains(*environmentOf));
    };
    for (const ReceiptInvocation& invocation : openInvocations) {
        if (invocation.isUnderWay() &&
            concernsProject(invocation.projectID, invocation.environmentID)) {
            projection.pendingApprovals.push_back(ReceiptLine::pending(invocation));
        }
    }
    std::vector<const AuditEvent*> events;
    for (const AuditEvent* event : listed) {
        if (concernsProject(event->projectID, event->environmentID)) {
            events.push_back(event);
        }
    }
    // The project's list may be twice as long as a card's: a limit of 4 allows up to 8 lines.
    // events is not needed afterwards, so here it can be moved.
    projection.recentReceipts =
        firstLines(newestFirst(std::move(events)), 2 * limit, runsLeftOpen(openInvocations));
    return projection;
}

std::vector<DashboardMetric> ProjectDashboardProjection::metrics() const {
    std::int64_t bindings = 0;
    std::int64_t production = 0;
    std::int64_t runtime = 0;
    std::int64_t receipts = 0;
    // These four numbers are added up from the cards: environments with one and two bound
    // connections give "Bindings" 3.
    for (const EnvironmentDashboardCard& card : environments) {
        bindings += static_cast<std::int64_t>(card.connections.size());
        production += card.isProduction ? 1 : 0;
        runtime += static_cast<std::int64_t>(card.runtimeAuthorizations.size());
        receipts += card.receiptCount;
    }
    // Pending approvals and grants are counted from the project's own lists instead of the cards.
    // A grant covering two environments is on two cards, and adding those up would count it twice.
    const auto pending = static_cast<std::int64_t>(pendingApprovals.size());
    const auto grants = static_cast<std::int64_t>(activeGrants.size());
    std::vector<DashboardMetric> metrics;
    appendMetric(metrics, !environments.empty(), "Environments",
                 static_cast<std::int64_t>(environments.size()),
                 "Scopes a binding or a local run can name");
    appendMetric(metrics, bindings > 0, "Bindings", bindings,
                 "Connection scopes across every environment");
    appendMetric(metrics, production != 0, "Production", production,
                 "Environments treated as production");
    appendMetric(metrics, runtime > 0, "Runtime", runtime,
                 "Local run variables and Worker source authorizations");
    appendMetric(metrics, receipts > 0, "Receipts", receipts,
                 "Locally recorded decisions in this project");
    appendMetric(metrics, pending != 0, "Pending", pending, "Invocations waiting on your decision");
    appendMetric(metrics, grants != 0, "Active grants", grants,
                 "Auto-allow windows reaching this project");
    return metrics;
}

std::vector<Provider> ProjectDashboardProjection::providers() const {
    // The connections of all environments are joined first, so that a provider bound in two of
    // them is listed once and the title order holds for the whole project.
    std::vector<BoundConnectionCard> all;
    for (const EnvironmentDashboardCard& card : environments) {
        all.insert(all.end(), card.connections.begin(), card.connections.end());
    }
    return providersByTitle(all);
}

}  // namespace quorvane
