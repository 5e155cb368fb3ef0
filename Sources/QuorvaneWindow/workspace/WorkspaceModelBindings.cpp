/*
 * Creates bindings, changes which operations they allow, and permits or withdraws the vault items
 * an agent may deliver through them. Each edit runs as background work inside one store update,
 * where the rows it depends on are looked up again, because the caller's copies may be out of
 * date. A refusal is thrown from that work and arrives at the failure callback as a sentence for
 * the window. On success the model refreshes first and calls `done` afterwards, so the caller
 * meets the new state. Edits to an existing binding also append an audit event once the update has
 * returned.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane {

namespace workspace_model_bindings {

// Used in two ways: thrown by `checkOperations` when a binding is created, and shown directly by
// `updateAllowedOperations` before any background work starts.
constexpr const char* emptySet =
    "A binding must allow at least one operation. Remove the binding instead.";
constexpr const char* workerNeedsDestination =
    "Worker secret delivery needs an exact destination. Create a new binding for it.";
// One sentence covers a missing project, environment, connection or protected item, and also an
// item reserved for deletion.
constexpr const char* bindingChanged =
    "The project, environment, connection, or protected item changed while creating this "
    "binding.";
constexpr const char* foreignOrLocked =
    "A binding can allow only its connection's own operations that are not locked.";
constexpr const char* badScriptName =
    "A Worker script name is required and cannot contain \"/\", \"?\", \"#\", \"..\" or a "
    "control character.";

// Sorts by raw name, so the audit text doesn't depend on how the set orders its operations: names
// "b" and "a" give "a, b".
std::string summary(const std::set<Operation>& operations) {
    std::vector<std::string> names;
    for (const auto& operation : operations) {
        names.push_back(operation.rawValue());
    }
    std::sort(names.begin(), names.end());
    return platform::text::joined(names, ", ");
}

// An empty set gives false, since `any_of` finds nothing in it.
bool delivers(const std::set<Operation>& operations) {
    return std::any_of(operations.begin(), operations.end(), [](const Operation& operation) {
        return operation.taxonomy().kind == OperationKind::deliver;
    });
}

// A script name ends up in the path of the provider's request: anything that could step
// out of that path segment or change the request is refused.
bool isAcceptableScriptName(const std::string& name) {
    if (name.empty() || platform::text::containsControl(name)) {
        return false;
    }
    // The two dots are refused anywhere in the name, not just as a whole segment: "a..b" fails
    // while "a.b" passes.
    for (const char* part : {"/", "?", "#", ".."}) {
        if (name.find(part) != std::string::npos) {
            return false;
        }
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        // The cast matters where `char` is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, compare below 0x20 and make an accented name fail.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// The catalog row that connects `provider`, when the catalog has one.
std::optional<CatalogProvider> catalogRow(Provider provider) {
    auto row = ServiceCatalog::current().provider(provider.rawValue());
    // A row found by name counts only if it is implemented by this same provider; otherwise the
    // caller gets nothing, as if the catalog had no row.
    if (row && row->implemented == provider) {
        return row;
    }
    return std::nullopt;
}

// The checks every stored set of allowed operations passes, for a binding of a
// connection to `provider` with the given Worker destination.
void checkOperations(const std::set<Operation>& operations, Provider provider,
                     const std::optional<CloudflareWorkerDestination>& destination) {
    // Tested first because `all_of` is true for an empty set, which would otherwise pass the
    // ownership check below.
    if (operations.empty()) {
        throw QuorvaneError::invalidInput(emptySet);
    }
    const auto row = catalogRow(provider);
    const bool allOwn =
        std::all_of(operations.begin(), operations.end(),
                    [&](const Operation& operation) { return operation.provider() == provider; });
    // The projection returns the operations it accepts, so any difference from the input means at
    // least one was dropped. Given {A, B} and an answer of {A}, the whole set is refused rather
    // than quietly narrowed. Without a catalog row, only the ownership test decides.
    if (!allOwn ||
        (row && ProviderOperationProjection::allowedOperations(*row, operations) != operations)) {
        throw QuorvaneError::invalidInput(foreignOrLocked);
    }
    // A Worker secret write is the one operation here that depends on the destination; other sets
    // pass with none.
    if (operations.count(Operation::cloudflareWorkerSecretPut) > 0 && !destination) {
        throw QuorvaneError::policyDenied(workerNeedsDestination);
    }
}

// The project, environment and connection come from the binding as the caller held it. The
// binding's own id isn't a field set here, so the event is tied to it only through those three.
AuditEvent policyEvent(const Binding& binding, std::string operation, std::string result) {
    AuditEvent event;
    event.id = UUID::random();
    event.at = platform::SystemClock::shared().now();
    event.projectID = binding.projectID;
    event.environmentID = binding.environmentID;
    event.connectionID = binding.connectionID;
    event.operation = std::move(operation);
    event.decision = AuditDecision::executed;
    event.result = std::move(result);
    return event;
}

// A second locked update after the edit: the edit stands whether or not its record
// could be kept.
void record(const std::shared_ptr<MetadataStore>& store, const AuditEvent& event) {
    // An exception leaving here would end the background work as a failure, and the window would
    // report an error for an edit that is already stored.
    try {
        MetadataAuditStore(store).append(event);
    } catch (...) {
    }
}

std::string quoted(const std::string& label) {
    return "\"" + label + "\"";
}

}  // namespace workspace_model_bindings

using namespace workspace_model_bindings;

// Creates a binding, and optionally its first agent source, in a single update, so either both are
// stored or neither is. The ids are copied out of the references because the work runs later, when
// the caller's objects may be gone.
void WorkspaceModel::bind(const Project& project, const Environment& environment,
                          const Connection& connection, const std::set<Operation>& operations,
                          const std::optional<CloudflareWorkerDestination>& workerDestination,
                          const std::optional<UUID>& runtimeSourceItemID,
                          std::function<void(bool)> done) {
    auto store = this->store();
    const UUID projectID = project.id;
    const UUID environmentID = environment.id;
    const UUID connectionID = connection.id;
    background().run(
        this,
        [store, projectID, environmentID, connectionID, operations, workerDestination,
         runtimeSourceItemID] {
            // Needs nothing from the document, so a bad name is refused before the store is
            // touched.
            if (workerDestination && !isAcceptableScriptName(workerDestination->scriptName)) {
                throw QuorvaneError::invalidInput(badScriptName);
            }
            store->update([&](QuorvaneMetadata& document) {
                const bool hasProject =
                    std::any_of(document.projects.begin(), document.projects.end(),
                                [&](const Project& row) { return row.id == projectID; });
                // The environment must exist and also belong to this project; an id from another
                // project is treated as missing.
                const bool hasEnvironment =
                    std::any_of(document.environments.begin(), document.environments.end(),
                                [&](const Environment& row) {
                                    return row.id == environmentID && row.projectID == projectID;
                                });
                auto stored =
                    std::find_if(document.connections.begin(), document.connections.end(),
                                 [&](const Connection& row) { return row.id == connectionID; });
                if (!hasProject || !hasEnvironment || stored == document.connections.end()) {
                    throw QuorvaneError::policyDenied(bindingChanged);
                }
                // The item is taken from the stored connection, not the caller's copy, so a
                // connection that has since been pointed at another item is checked against that
                // one.
                const UUID itemID = stored->vaultItemID;
                const bool hasItem =
                    std::any_of(document.vaultItems.begin(), document.vaultItems.end(),
                                [&](const VaultItem& row) { return row.id == itemID; });
                if (!hasItem || MetadataRemoval::deletionReservation(itemID, document)) {
                    throw QuorvaneError::policyDenied(bindingChanged);
                }
                // Checks against the stored row's provider, and before anything is added to the
                // document.
                checkOperations(operations, stored->provider, workerDestination);

                Binding binding;
                binding.id = UUID::random();
                binding.projectID = projectID;
                binding.environmentID = environmentID;
                binding.connectionID = connectionID;
                binding.allowedOperations = operations;
                binding.cloudflareWorkerDestination = workerDestination;
                // The row is added before the source is allowed, so the document passed on already
                // contains the binding whose id is used.
                document.bindings.push_back(binding);
                if (runtimeSourceItemID) {
                    // A refusal here throws the whole edit away, the binding with it.
                    AgentSources::allow(*runtimeSourceItemID, binding.id, document);
                }
            });
        },
        [this, done] {
            refresh([done] {
                if (done) {
                    done(true);
                }
            });
        },
        [this, done](std::exception_ptr error) {
            setErrorMessage(ownSentence(error));
            if (done) {
                done(false);
            }
        });
}

// Replaces the binding's whole set with the toggled one after filtering it through the provider's
// catalog row. The destination can't be supplied here, so the Worker secret operation is accepted
// only if the stored binding already has one.
void WorkspaceModel::updateAllowedOperations(const Binding& binding,
                                             const std::set<Operation>& toggledOn,
                                             const CatalogProvider& provider,
                                             std::function<void(bool)> done) {
    // Remembered now so the notice goes to the page where the change was made, even if the owner
    // has moved to another by the time it finishes.
    const ShellPage page = activePage();
    const std::set<Operation> operations =
        ProviderOperationProjection::allowedOperations(provider, toggledOn);
    // Compared after filtering: if the binding allows {A}, the toggles are {A, L} and the
    // projection drops L, nothing has changed and nothing is written.
    if (operations == binding.allowedOperations) {
        return;
    }
    if (operations.empty()) {
        setErrorMessage(std::string(emptySet));
        return;
    }
    auto store = this->store();
    background().run(
        this,
        [store, binding, operations] {
            const UUID bindingID = binding.id;
            // The update hands back the summary of what it stored, which becomes the wording of
            // the audit event.
            const std::string allowed = store->updateResult([&](QuorvaneMetadata& document) {
                auto stored = std::find_if(document.bindings.begin(), document.bindings.end(),
                                           [&](const Binding& row) { return row.id == bindingID; });
                if (stored == document.bindings.end()) {
                    throw QuorvaneError::invalidInput("The binding no longer exists.");
                }
                if (operations.count(Operation::cloudflareWorkerSecretPut) > 0 &&
                    !stored->cloudflareWorkerDestination) {
                    throw QuorvaneError::policyDenied(workerNeedsDestination);
                }
                stored->allowedOperations = operations;
                // Going from a delivery operation plus others to only the others removes this
                // binding's source rows in the same update. Adding delivery back later doesn't
                // restore them; they have to be allowed again.
                if (!delivers(operations)) {
                    // An agent source needs a delivery operation to deliver through.
                    std::erase_if(document.runtimeSourceAuthorizations,
                                  [&](const RuntimeSourceAuthorization& row) {
                                      return row.bindingID == bindingID;
                                  });
                }
                return summary(operations);
            });
            // Reached only when the update didn't throw, so a refused change leaves no event.
            record(store, policyEvent(binding, "binding.policy.update",
                                      "Allowed operations are now: " + allowed + "."));
        },
        [this, page, done] {
            refresh([this, page, done] {
                setNotice(page, "Allowed operations updated.");
                if (done) {
                    done(true);
                }
            });
        },
        [this, done](std::exception_ptr error) {
            setErrorMessage(ownSentence(error));
            // Refreshes after a failure too, so toggles on the page can return to what is actually
            // stored before `done(false)` is called.
            refresh([done] {
                if (done) {
                    done(false);
                }
            });
        });
}

void WorkspaceModel::allowAgentSource(const Binding& binding, const VaultItem& item,
                                      std::function<void(bool)> done) {
    changeAgentSources(binding, item, true, std::move(done));
}

void WorkspaceModel::disallowAgentSource(const Binding& binding, const VaultItem& item,
                                         std::function<void(bool)> done) {
    changeAgentSources(binding, item, false, std::move(done));
}

// Shared by allowing and withdrawing: `allow` selects the document edit, the audit wording and the
// notice, which must stay in step.
void WorkspaceModel::changeAgentSources(const Binding& binding, const VaultItem& item, bool allow,
                                        std::function<void(bool)> done) {
    const ShellPage page = activePage();
    auto store = this->store();
    const UUID itemID = item.id;
    // The label is used only for wording; the edit itself goes by the item's id.
    const std::string label = item.label;
    background().run(
        this,
        [store, itemID, binding, label, allow] {
            store->update([&](QuorvaneMetadata& document) {
                if (allow) {
                    AgentSources::allow(itemID, binding.id, document);
                } else {
                    AgentSources::disallow(itemID, binding.id, document);
                }
            });
            record(store,
                   policyEvent(binding, "binding.sources.update",
                               allow ? "Allowed " + quoted(label) +
                                           " as a source an agent may deliver from this binding. "
                                           "Every delivery is still approved here."
                                     : "Withdrew " + quoted(label) +
                                           " from the sources an agent may deliver from this "
                                           "binding. Anything already delivered is unchanged."));
        },
        [this, label, page, allow, done] {
            refresh([this, label, page, allow, done] {
                setNotice(page, allow ? "An agent may now ask to deliver " + quoted(label) +
                                            " from this binding; you approve each delivery."
                                      : "An agent can no longer ask to deliver " + quoted(label) +
                                            " from this binding.");
                if (done) {
                    done(true);
                }
            });
        },
        [this, done](std::exception_ptr error) {
            setErrorMessage(publicSentence(error));
            refresh([done] {
                if (done) {
                    done(false);
                }
            });
        });
}

}  // namespace quorvane
