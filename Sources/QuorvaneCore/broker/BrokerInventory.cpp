/*
 * Checks requests against a loaded snapshot of the metadata document and turns cached provider
 * resources into a refresh report, a search page or an environment binding. Each path first needs
 * the inventory component and ends by appending an audit event. A refresh writes the document
 * twice, once to mark the run as started and once to store its outcomes together with the merged
 * rows, while its provider reads run between the two updates. A search reads the snapshot without
 * changing it and hands its page back after the owner has been asked. A bind chooses one existing
 * binding and leaves the change itself to bindProviderResource, so its own work is choosing,
 * describing and logging.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/inventory/InventoryQueries.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisionedResource.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Text.hpp"

// The broker's verbs over the cached inventory: refreshing a connection's records through
// its bound reads, an agent's search with the owner's consent, and binding a cached
// object to an environment.
namespace quorvane {

namespace {

// These strings are written as the operation of audit events. The refresh name also goes into both
// of its receipts, and the search name is shown to the owner as the operation being approved, so
// renaming one splits new log rows from those already stored.
constexpr const char* refreshOperation = "inventory.refresh";
constexpr const char* searchOperation = "inventory.search";
constexpr const char* bindOperation = "inventory.bind";
constexpr const char* refreshUnavailable =
    "This Quorvane composition cannot refresh the resources inventory.";
constexpr const char* bindUnavailable =
    "This Quorvane composition cannot bind a resource from the inventory.";

// Describes the planned run as a list of strings and hashes it, so that the receipts of one run
// carry the same digest. The list holds four leading entries and then one per step: two steps give
// six entries. A step without a scope contributes its operation followed by "|none", which keeps
// its entry in the same form as a scoped one.
std::string refreshDigest(const Connection& connection,
                          const std::vector<InventoryRefreshStep>& steps) {
    std::vector<std::string> list = {"quorvane.inventory.refresh.digest", connection.id.toString(),
                                     connection.provider.rawValue(), std::to_string(steps.size())};
    for (const auto& step : steps) {
        list.push_back(step.operation.rawValue() + "|" +
                       (step.scope ? platform::text::joined(step.scope->canonicalFields(), "|")
                                   : std::string("none")));
    }
    return CanonicalDigest::hex(list);
}

// Replaces the connection's refresh record, keeping one per connection.
void storeRefresh(QuorvaneMetadata& document, const InventoryRefreshRecord& record) {
    // Matching is by connection and not by record id, so a finished record replaces the one that
    // marked the run as started, and also a record left by any other run on this connection.
    std::erase_if(document.inventoryRefreshes, [&](const InventoryRefreshRecord& stored) {
        return stored.connectionID == record.connectionID;
    });
    document.inventoryRefreshes.push_back(record);
}

// Builds the sentence used for the receipt, the audit event and the report. With 3 reads, 1 failed
// and 12 cached rows it says that 12 resources came from 2 of 3 reads, and that the 1 failed read
// kept its earlier rows. recordCount is the connection's total after the merge, not the number of
// rows read in this run.
std::string refreshSummary(const std::string& title, std::size_t reads, std::size_t failed,
                           std::size_t recordCount, const std::set<std::string>& notices) {
    using platform::text::counted;
    const auto count = [](std::size_t n) { return static_cast<std::int64_t>(n); };
    const std::string resources = counted(count(recordCount), "resource");
    std::string summary;
    // Tested first because total failure also satisfies failed > 0. The caller refuses an empty
    // step list beforehand; with zero reads this comparison would hold and report a failure.
    if (failed == reads) {
        summary = title + " refresh failed: " +
                  (reads == 1 ? std::string("its 1 read") : "all " + counted(count(reads), "read")) +
                  " failed. The " + resources + " already cached " +
                  (recordCount == 1 ? "was" : "were") + " kept.";
    } else if (failed > 0) {
        summary = "Refreshed " + title + ": " + resources + " from " +
                  std::to_string(reads - failed) + " of " + counted(count(reads), "read") + "; " +
                  std::to_string(failed) + " failed and " + (failed == 1 ? "its" : "their") +
                  " earlier rows were kept.";
    } else {
        summary = "Refreshed " + title + ": " + resources + " from " +
                  counted(count(reads), "read") + ".";
    }
    // The notices come from a set, so the same notice raised by several reads appears once, and
    // their order does not depend on which read ran first.
    if (!notices.empty()) {
        summary += " " + platform::text::joined({notices.begin(), notices.end()}, " ");
    }
    return summary;
}

}  // namespace

// --- Refresh ----------------------------------------------------------------------------------

InventoryRefreshReport QuorvaneBroker::refreshInventory(const UUID& connectionID, bool force) {
    if (!inventory_) {
        throw QuorvaneError::unsupported(refreshUnavailable);
    }
    // This snapshot serves the checks and the planning of steps. The two updates further down
    // receive the document as it stands at that moment, and this copy is never written back.
    const QuorvaneMetadata document = metadata_->load();
    const Connection* found = firstWithID(document.connections, connectionID);
    if (found == nullptr) {
        throw QuorvaneError::invalidInput("That connection no longer exists.");
    }
    // Copied out of the snapshot because the connection is used through the whole run, up to the
    // report at the end.
    const Connection connection = *found;
    const std::string& title = connection.provider.title();
    // Both conditions are needed: a verified state without a stored verification is refused just
    // like an unverified connection.
    if (connection.state != ConnectionState::verified || !connection.verification) {
        throw QuorvaneError::policyDenied("Verify this " + title +
                                          " connection in Services before refreshing its "
                                          "resources.");
    }
    const std::vector<InventoryRefreshStep> steps =
        inventory_->refreshSteps(connectionID, document);
    // No steps means there is nothing to read, so the refusal comes before anything is recorded as
    // started. It names the operations that could be bound, sorted so that the message reads the
    // same each time.
    if (steps.empty()) {
        std::vector<std::string> reads;
        for (Operation operation : inventory_->supportedOperations(connection.provider)) {
            reads.push_back(operation.rawValue());
        }
        std::sort(reads.begin(), reads.end());
        throw QuorvaneError::policyDenied(
            "No binding allows a read that would list " + title + " resources. Bind one of " +
            platform::text::joined(reads, ", ") + " to a project environment first.");
    }

    // Before the run is recorded as under way: a refresh the log could not record would
    // otherwise leave a run that never ends in the document, and hold off the next one.
    requireRoomToRecord([&](const std::string& refusal) {
        appendEvent(verbEvent(refreshOperation, std::nullopt, std::nullopt, connectionID,
                              AuditDecision::blocked, refusal));
    });

    // The rate limit is tested and the run recorded in one locked update, so of two
    // refreshes started together only the first passes unless the second is forced.
    const Date startedAt = currentTime();
    // The closure's result is returned, which hands back the random id given to this run. A throw
    // inside it abandons the update, so a refusal by the rate limit leaves the previous refresh
    // record in place.
    const InventoryRefreshRecord inFlight = metadata_->updateResult([&](QuorvaneMetadata& current) {
        if (!force) {
            const auto next = ResourceInventory::nextRefreshAllowed(connectionID, current);
            if (next && *next > startedAt) {
                // Rounded up, so that waiting the stated number of seconds is enough: with 4.2
                // seconds left the message says 5. The comparison above is strict, so a refresh
                // starting exactly at the allowed time passes.
                const auto remaining = std::max<std::int64_t>(
                    1, std::chrono::ceil<std::chrono::seconds>(*next - startedAt).count());
                throw QuorvaneError::policyDenied(
                    title + " resources were refreshed less than " +
                    std::to_string(ResourceInventory::minimumRefreshInterval.count()) +
                    " seconds ago. Try again in " + std::to_string(remaining) +
                    " seconds, or refresh again deliberately.");
            }
        }
        // A missing finish time and an empty outcome list mark the run as under way. The finished
        // record reuses this id and start time.
        const InventoryRefreshRecord record{
            UUID::random(), connectionID, startedAt, std::nullopt, {}};
        storeRefresh(current, record);
        ResourceInventory::normalize(current);
        return record;
    });

    const std::string digest = refreshDigest(connection, steps);
    const UUID correlationID = UUID::random();
    // Captures the digest and one correlation id, which ties the pending receipt to the final one.
    // Both are created once, before the loop, and must not be regenerated for the second receipt.
    const auto receipt = [&](AuditDecision decision, const std::string& result) {
        receipts_->append(verbReceipt(correlationID, refreshOperation, digest, decision, result));
    };
    // Appended before the first read, so a run that is cut short has still left its pending
    // receipt in the log.
    receipt(AuditDecision::pending,
            "Refreshing " + std::to_string(steps.size()) + " " + title +
                (steps.size() == 1 ? " read" : " reads") + " for the resources inventory.");

    // Each read is a full action of its own: binding, grant or approval, OS
    // authentication, provider call and receipts. A failed read is noted and the run
    // goes on; nothing is retried.
    std::vector<ResourceRecord> records;
    // Holds the kinds whose read and conversion both succeeded. The merge is given this set, and a
    // kind that appears in no successful step is missing from it, which is how rows behind a
    // failed read are left alone instead of being taken as gone.
    std::set<ResourceKind> refreshedKinds;
    std::set<std::string> notices;
    std::vector<InventoryOperationOutcome> outcomes;
    for (const auto& step : steps) {
        const ActionRequest request{step.projectID, step.environmentID, step.bindingID,
                                    step.operation, std::nullopt};
        try {
            InventoryReadRecords read;
            std::optional<bool> firstPageOnly;
            // A scoped step goes through the resource operation path and yields a typed result. A
            // step without a scope goes through the general path and yields table fields, and
            // those may carry a notice about incomplete coverage.
            if (step.scope) {
                const ResourceOperationResult result = executeResourceOperation(request);
                read = inventory_->recordsFromResourceRead(step.operation, result, *step.scope,
                                                           connectionID, currentTime());
            } else {
                const ActionResult result = execute(request);
                read = inventory_->recordsFromTableRead(step.operation, result.fields, connectionID,
                                                        currentTime());
                if (auto notice = inventory_->coverageNotice(result.fields)) {
                    // Set to true when there is a notice and otherwise left without a value, so
                    // the outcome never claims false, that is, that the listing was complete.
                    firstPageOnly = true;
                    notices.insert(std::move(*notice));
                }
            }
            // Records how many rows the conversion produced beside the count the read reported,
            // which may be absent or differ.
            outcomes.emplace_back(step.operation.rawValue(), step.bindingID,
                                  static_cast<std::int64_t>(read.records.size()),
                                  read.reportedCount, std::nullopt, firstPageOnly);
            records.insert(records.end(), std::make_move_iterator(read.records.begin()),
                           std::make_move_iterator(read.records.end()));
            // Placed last in the try block, so an exception from the provider call or from the
            // conversion keeps this kind out of the merge on account of this step.
            refreshedKinds.insert(step.kind);
        } catch (...) {
            // The exception is reduced to its public form before it is stored, because the outcome
            // ends up in the metadata document and in the returned report. Catching everything
            // here keeps one failing read from ending the loop.
            outcomes.emplace_back(step.operation.rawValue(), step.bindingID, 0, std::nullopt,
                                  Redactor::publicError(std::current_exception()), std::nullopt);
        }
    }
    const Date finishedAt = currentTime();
    const InventoryRefreshRecord finished{inFlight.id, connectionID, startedAt, finishedAt,
                                          outcomes};
    // The finished record and the merged rows go into one update, so a reader does not find new
    // rows beside a run still marked as under way. When two forced runs overlap, the record of the
    // one that finishes last is the one that stays.
    const QuorvaneMetadata written = metadata_->update([&](QuorvaneMetadata& current) {
        storeRefresh(current, finished);
        ResourceInventory::merge(records, connectionID, refreshedKinds, current);
    });

    // Counted on the document returned by the update, so it includes rows kept from earlier runs
    // as well as those just read.
    const auto recordCount = static_cast<std::size_t>(
        std::count_if(written.resources.begin(), written.resources.end(),
                      [&](const ResourceRecord& row) { return row.connectionID == connectionID; }));
    const auto failed = finished.failures().size();
    const std::string summary = refreshSummary(title, steps.size(), failed, recordCount, notices);
    // Partial success counts as executed: with 2 of 3 reads failed the decision is executed, and
    // it is failed when all 3 did. The summary and the outcomes carry the detail.
    const AuditDecision decision =
        failed == steps.size() ? AuditDecision::failed : AuditDecision::executed;
    try {
        receipt(decision, Redactor::safeError(summary));
    } catch (...) {
        // The report stands; the pending receipt is left to the log's recovery.
    }
    appendEvent(
        verbEvent(refreshOperation, std::nullopt, std::nullopt, connectionID, decision, summary));
    // Returned even when all reads failed. Failures of single reads reach the caller through the
    // outcomes, not as an exception.
    return InventoryRefreshReport{connectionID,
                                  connection.provider.rawValue(),
                                  connection.label,
                                  startedAt,
                                  finishedAt,
                                  outcomes,
                                  static_cast<std::int64_t>(recordCount),
                                  summary};
}

// --- Search ---------------------------------------------------------------------------------

InventoryPage QuorvaneBroker::searchInventory(const InventoryQuery& raw) {
    if (!inventory_) {
        throw QuorvaneError::unsupported(std::string(searchInventoryRefusal));
    }
    // From here on the validated query is used in place of the raw one, both for the search and
    // for the text shown to the owner, so the description matches what was run.
    const InventoryQuery query = inventory_->validated(raw);
    const QuorvaneMetadata document = metadata_->load();
    // The search runs before the owner is asked, because the sheet states exact counts. The same
    // page is returned after approval, so a change to the inventory while the sheet is open does
    // not alter what is disclosed.
    const InventoryPage page = inventory_->search(query, document, currentTime());
    const std::string description = inventory_->description(query);
    const std::string returned = std::to_string(page.rows.size());
    // Counts all matches, while the returned count covers this page: with 120 matches and a page
    // of 50 rows, the sheet says that 120 resources match and 50 would be returned.
    const std::string matchingResources =
        platform::text::counted(page.totalMatching, "resource") +
        (page.totalMatching == 1 ? " matches" : " match");

    // Gathered from the rows of this page, so a provider whose matches fall outside it is not
    // named. An empty page leaves the set empty, and the sheet then shows Quorvane as the
    // provider.
    std::set<std::string> titles;
    for (const auto& row : page.rows) {
        titles.insert(row.providerTitle);
    }
    ApprovalDetails details;
    details.project = "Local metadata";
    details.environment = "No environment";
    details.provider = titles.empty()
                           ? std::string("Quorvane")
                           : platform::text::joined({titles.begin(), titles.end()}, ", ");
    details.connection = "No credential";
    details.operation = searchOperation;
    details.reason = "An MCP client asked to list cached provider resources \u2014 " + description +
                     ". " + matchingResources + " and " + returned +
                     " would be returned as names, provider identifiers and documented "
                     "attributes. No credential value is cached, and none is returned. No "
                     "provider is contacted by this request.";
    details.client = ClientEnrollment::current(presentedClient(), document);
    // The refusal is put in the log before refuse() is called, with the decision and wording taken
    // from the owner's answer.
    if (const auto asked = OwnerApproval::ask(approve_, details); !asked.approved()) {
        appendEvent(verbEvent(
            searchOperation, std::nullopt, std::nullopt, std::nullopt, asked.decision(),
            asked.recorded("The owner declined disclosing the resources inventory.")));
        asked.refuse();
    }
    // Logged before the page is handed back, and with both counts, so the trail shows how much of
    // the match was disclosed.
    appendEvent(verbEvent(searchOperation, std::nullopt, std::nullopt, std::nullopt,
                          AuditDecision::executed,
                          "Disclosed " + returned + " of " +
                              platform::text::counted(page.totalMatching, "cached resource row") +
                              " \u2014 " + description + "."));
    return page;
}

// --- Binding a cached resource ------------------------------------------------------------------

InventoryBindOutcome QuorvaneBroker::bindInventoryResource(const UUID& resourceID,
                                                           const UUID& environmentID) {
    // Passing no operation set selects the defaults for the resource's scope.
    return bindInventoryResource(resourceID, environmentID, std::nullopt);
}

InventoryBindOutcome QuorvaneBroker::bindInventoryResource(
    const UUID& resourceID, const UUID& environmentID,
    const std::optional<std::set<Operation>>& operations) {
    if (!inventory_) {
        throw QuorvaneError::unsupported(bindUnavailable);
    }
    // The record, environment and project pointers found below point into this local document. It
    // must stay alive and unchanged to the end of the method, since the summary and the event
    // still read through them after the binding has been written.
    const QuorvaneMetadata document = metadata_->load();
    const ResourceRecord* record = firstWithID(document.resources, resourceID);
    if (record == nullptr) {
        throw QuorvaneError::invalidInput(
            "That resource is not in the inventory. Refresh the provider's resources and try "
            "again.");
    }
    // Some kinds of resource have no scope of their own. For those the refusal names the kind of
    // the parent, or simply a container when the record has no parent.
    const std::optional<ProviderResourceScope> scope = inventory_->scope(*record);
    if (!scope) {
        throw QuorvaneError::invalidInput(
            "A " + platform::text::lowercased(label(record->kind)) +
            " is not something a binding can be scoped to. Bind the " +
            (record->parent ? platform::text::lowercased(label(record->parent->kind))
                            : std::string("container")) +
            " it lives in, and act on it through that binding.");
    }
    // The project is looked up only once the environment is found, and a missing project is
    // reported just like a missing environment, because the outcome and the summary need both.
    const Environment* environment = firstWithID(document.environments, environmentID);
    const Project* project =
        environment ? firstWithID(document.projects, environment->projectID) : nullptr;
    if (environment == nullptr || project == nullptr) {
        throw QuorvaneError::invalidInput("That environment no longer exists.");
    }

    // Holds copies, so sorting them leaves the snapshot's order alone. A binding qualifies when it
    // joins this environment with the connection that the resource was read through.
    std::vector<Binding> candidates;
    std::copy_if(document.bindings.begin(), document.bindings.end(), std::back_inserter(candidates),
                 [&](const Binding& binding) {
                     return binding.environmentID == environmentID &&
                            binding.connectionID == record->connectionID;
                 });
    if (candidates.empty()) {
        throw QuorvaneError::invalidInput(project->name + " / " + environment->name +
                                          " has no binding for the " + record->provider.title() +
                                          " connection this resource came from. Bind that "
                                          "connection to this environment first.");
    }
    // Sorting by id first makes the choice independent of the order in which the document stores
    // its bindings.
    RequestDigests::sortBindingsByID(candidates);
    // The binding already on this object, else an unconfined one, else the first.
    auto chosen = std::find_if(candidates.begin(), candidates.end(), [&](const Binding& binding) {
        // An unconfined binding has no scope and so cannot equal the engaged one here. Take A,
        // unconfined, and B, scoped to X, sorted in that order: binding X picks B, and binding Y
        // picks A. Were A scoped to Z instead, binding Y would match neither search and would fall
        // back to A, replacing Z.
        return binding.resourceScope == scope;
    });
    if (chosen == candidates.end()) {
        chosen = std::find_if(candidates.begin(), candidates.end(),
                              [](const Binding& binding) { return !binding.resourceScope; });
    }
    // The front element exists because an empty candidate list was refused above.
    const Binding binding = chosen != candidates.end() ? *chosen : candidates.front();

    // A set given by the caller is used as it stands and is not combined with the defaults.
    const std::set<Operation> wanted =
        operations ? *operations : inventory_->defaultOperations(*scope);
    if (wanted.empty()) {
        throw QuorvaneError::invalidInput("This build has no operation that runs against a " +
                                          rawValue(scope->kind) + " scope.");
    }
    // Filled in before the change is made, but returned only if bindProviderResource completes. If
    // that call throws, this method logs no bind event and the outcome is dropped.
    InventoryBindOutcome outcome;
    outcome.resourceID = resourceID;
    outcome.bindingID = binding.id;
    outcome.projectID = project->id;
    outcome.environmentID = environmentID;
    outcome.connectionID = record->connectionID;
    outcome.scopeKind = rawValue(scope->kind);
    outcome.scopeLabel = scope->label;
    // Set only when the chosen binding pointed at a different object. A binding that was
    // unconfined or already on this scope leaves it empty, and the summary then says nothing about
    // a replacement.
    if (binding.resourceScope && *binding.resourceScope != *scope) {
        outcome.replacedScope = binding.resourceScope->sheetTarget();
    }
    // Both lists compare the wanted operations with the binding as it was loaded. They have to be
    // taken from that earlier state to tell what this call adds from what was allowed before.
    outcome.addedOperations =
        ascendingWireNames(RequestDigests::missingDefaults(wanted, binding.allowedOperations));
    outcome.alreadyAllowedOperations = ascendingWireNames(
        RequestDigests::alreadyAllowedDefaults(wanted, binding.allowedOperations));

    // The owner's sheet, the re-check and the write are the scope binding's.
    bindProviderResource(binding.id, *scope, wanted);

    outcome.summary =
        "Bound " + scope->sheetTarget() + " to " + project->name + " / " + environment->name + ".";
    // Operations that were already allowed are named only when nothing was added. In a mixed case
    // the summary lists the additions, and the full split stays in the outcome's two lists.
    outcome.summary +=
        !outcome.addedOperations.empty()
            ? " It now also allows " + platform::text::joined(outcome.addedOperations, ", ") + "."
            : " The binding already allowed " +
                  platform::text::joined(outcome.alreadyAllowedOperations, ", ") + ".";
    if (outcome.replacedScope) {
        outcome.summary +=
            " It was previously scoped to " + *outcome.replacedScope + "; that scope was replaced.";
    }
    // Reached once the binding has been written, so the event can state the result as done, in the
    // same words the caller receives.
    appendEvent(verbEvent(bindOperation, project->id, environmentID, record->connectionID,
                          AuditDecision::executed, outcome.summary));
    return outcome;
}

}  // namespace quorvane
