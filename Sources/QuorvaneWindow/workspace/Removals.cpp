/*
 * Prepares removals for the owner to confirm and carries them out against the metadata. A request
 * tries the removal on a copy to get its counts, or looks up references for a vault item, then
 * takes a snapshot of what would be affected and returns either a pending removal or a sentence of
 * refusal. Confirming takes the snapshot again from the current document and goes ahead only if it
 * matches the one the owner saw. Requests leave the given state unchanged; only confirm() edits a
 * document, and it does not delete vault items.
 */
#include "QuorvaneWindow/workspace/Removals.hpp"

#include <exception>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {
namespace removals_detail {

// The result points into the vector, so it must not outlive it or any change to its rows. If two
// rows shared an id, the earlier one would be returned.
template <class Row>
const Row* first(const std::vector<Row>& rows, const UUID& id) {
    for (const auto& row : rows) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// The switch has no default, which lets a compiler warn when a new kind is added without its
// sentence. The line after it covers a value outside the enumerators.
std::string missingSentence(RemovalKind kind) {
    switch (kind) {
        case RemovalKind::project:
            return "The project no longer exists.";
        case RemovalKind::environment:
            return "The environment no longer exists.";
        case RemovalKind::connection:
            return "The connection no longer exists.";
        case RemovalKind::binding:
            return "The binding no longer exists.";
        case RemovalKind::vaultItem:
            return "The protected vault item no longer exists.";
    }
    return "The record no longer exists.";
}

// Shown when the snapshot cannot be taken for a request. A mismatch found in confirm() uses its
// own text instead.
std::string changedSentence(RemovalKind kind) {
    switch (kind) {
        case RemovalKind::project:
            return "The project changed. Review it again before removal.";
        case RemovalKind::environment:
            return "The environment changed. Review it again before removal.";
        case RemovalKind::connection:
            return "The connection changed. Review it again before removal.";
        case RemovalKind::binding:
            return "The binding changed. Review it again before removal.";
        case RemovalKind::vaultItem:
            return "The protected vault item changed. Review it again before deletion.";
    }
    return "The record changed. Review it again before removal.";
}

// For records that must exist: a missing one becomes an exception with the sentence for its kind,
// which request() turns into a refusal and confirm() lets through to its caller. The reference is
// valid only while the vector is unchanged.
template <class Row>
const Row& require(const std::vector<Row>& rows, const UUID& id, RemovalKind kind) {
    const Row* row = first(rows, id);
    if (row == nullptr) {
        throw QuorvaneError::invalidInput(missingSentence(kind));
    }
    return *row;
}

// A missing project gives nullopt instead of an exception, because the name is only wording here
// and each caller has its own fallback.
std::optional<std::string> projectName(const QuorvaneMetadata& document, const UUID& id) {
    const Project* project = first(document.projects, id);
    return project == nullptr ? std::nullopt : std::optional<std::string>(project->name);
}

std::optional<std::string> environmentName(const QuorvaneMetadata& document, const UUID& id) {
    const Environment* environment = first(document.environments, id);
    return environment == nullptr ? std::nullopt : std::optional<std::string>(environment->name);
}

// The removal on a throwaway copy, for its counts; nullopt when it refuses.
template <class Remove>
std::optional<MetadataRemovalEffect> dryRun(const QuorvaneMetadata& state, Remove&& remove) {
    // The real removal code runs on the copy, so the counts in the confirmation come from the same
    // rules that confirm() applies later. The price is one copy of the whole document per request.
    QuorvaneMetadata copy = state;
    try {
        return remove(copy);
    } catch (const std::exception&) {
        // The reason for the failure is dropped; callers show the missing-record sentence for any
        // standard exception.
        return std::nullopt;
    }
}

Removals::Request refused(std::string sentence) {
    return {std::nullopt, std::move(sentence)};
}

// The snapshot of `state`, or the refusal the request shows when it cannot be taken.
std::optional<RemovalSnapshot> snapshotOrNothing(RemovalKind kind, const UUID& id,
                                                 const QuorvaneMetadata& state) {
    try {
        return Removals::snapshot(kind, id, state);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Each request gets a fresh random id, so two requests for the same record can be told apart. The
// empty second field means there is no refusal.
Removals::Request pending(RemovalKind kind, const UUID& id, std::string title, std::string detail,
                          RemovalSnapshot snapshot) {
    return {
        PendingRemoval{
            UUID::random(), kind, id, std::move(title), std::move(detail), std::move(snapshot)},
        {}};
}

}  // namespace removals_detail

// Adds a plain "s" for any count but 1, so 0 gives "0 bindings", 1 gives "1 binding" and 2 gives
// "2 bindings". Nouns with an irregular plural do not fit.
std::string Removals::countPhrase(std::int64_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// Records the target's label and the ids tied to it, so that a later snapshot can be compared with
// this one. It only reads the document, and throws when the target is gone. A new relation that a
// removal should be checked against has to be added to the case for its kind.
RemovalSnapshot Removals::snapshot(RemovalKind kind, const UUID& id,
                                   const QuorvaneMetadata& document) {
    RemovalSnapshot snapshot;
    // A set, so a record reached by more than one route is kept once and the order of rows in the
    // document makes no difference.
    std::set<UUID>& affected = snapshot.affectedIDs;
    affected.insert(id);
    switch (kind) {
        case RemovalKind::project: {
            snapshot.targetLabel = removals_detail::require(document.projects, id, kind).name;
            // Environments and bindings must be collected first, because the authorizations below
            // are matched against them as well as against the project.
            const auto dependents = MetadataRemoval::projectDependents(id, document);
            const std::set<UUID>& environments = dependents.environments;
            const std::set<UUID>& bindings = dependents.bindings;
            affected.insert(environments.begin(), environments.end());
            affected.insert(bindings.begin(), bindings.end());
            for (const auto& source : document.runtimeSourceAuthorizations) {
                // Any one of the three links is enough. A source that names another project but
                // uses one of this project's bindings is still included.
                if (source.projectID == id || environments.count(source.environmentID) > 0 ||
                    bindings.count(source.bindingID) > 0) {
                    affected.insert(source.id);
                }
            }
            for (const auto& injection : document.runtimeInjectionAuthorizations) {
                // Injections are matched by project or environment only; no binding is consulted
                // for them.
                if (injection.projectID == id || environments.count(injection.environmentID) > 0) {
                    affected.insert(injection.id);
                }
            }
            break;
        }
        case RemovalKind::environment: {
            snapshot.targetLabel = removals_detail::require(document.environments, id, kind).name;
            // The bindings are gathered in a set of their own because the loop over sources needs
            // to look them up; affected also holds the environment's id.
            std::set<UUID> bindings;
            for (const auto& binding : document.bindings) {
                if (binding.environmentID == id) {
                    bindings.insert(binding.id);
                }
            }
            affected.insert(bindings.begin(), bindings.end());
            for (const auto& source : document.runtimeSourceAuthorizations) {
                if (source.environmentID == id || bindings.count(source.bindingID) > 0) {
                    affected.insert(source.id);
                }
            }
            for (const auto& injection : document.runtimeInjectionAuthorizations) {
                if (injection.environmentID == id) {
                    affected.insert(injection.id);
                }
            }
            break;
        }
        case RemovalKind::connection: {
            snapshot.targetLabel = removals_detail::require(document.connections, id, kind).label;
            // A source is tied to a connection only through a binding, so the bindings have to be
            // found before the sources.
            std::set<UUID> bindings;
            for (const auto& binding : document.bindings) {
                if (binding.connectionID == id) {
                    bindings.insert(binding.id);
                }
            }
            affected.insert(bindings.begin(), bindings.end());
            for (const auto& source : document.runtimeSourceAuthorizations) {
                if (bindings.count(source.bindingID) > 0) {
                    affected.insert(source.id);
                }
            }
            break;
        }
        case RemovalKind::binding: {
            const Binding& binding = removals_detail::require(document.bindings, id, kind);
            // A binding has no label used here, so one is built from its project and environment,
            // such as "Shop / Staging". The fallbacks let a snapshot be taken even when either
            // record is missing, and renaming either one changes the label.
            snapshot.targetLabel = removals_detail::projectName(document, binding.projectID)
                                       .value_or("Unknown project") +
                                   " / " +
                                   removals_detail::environmentName(document, binding.environmentID)
                                       .value_or("Unknown environment");
            for (const auto& source : document.runtimeSourceAuthorizations) {
                if (source.bindingID == id) {
                    affected.insert(source.id);
                }
            }
            break;
        }
        case RemovalKind::vaultItem: {
            const VaultItem& item = removals_detail::require(document.vaultItems, id, kind);
            snapshot.targetLabel = item.label;
            // Only this kind fills in values, with the accounts that the item's secret is kept
            // under, so a change to those accounts shows up in the snapshot too.
            snapshot.values = VaultItemTypes::keychainAccounts(item);
            // These connections and sources are recorded as affected although request() refuses an
            // item that is still referenced. One added while the confirmation is open therefore
            // alters the snapshot.
            for (const auto& connection : document.connections) {
                if (connection.vaultItemID == id) {
                    affected.insert(connection.id);
                }
            }
            for (const auto& source : document.runtimeSourceAuthorizations) {
                if (source.sourceVaultItemID == id) {
                    affected.insert(source.id);
                }
            }
            break;
        }
    }
    return snapshot;
}

// The dry run comes first because it gives the counts and shows whether the removal can be done at
// all; the snapshot is then taken from the untouched state, not from the copy. The name in the
// text comes from the caller's row, while the snapshot reads its label from the state.
Removals::Request Removals::request(const Project& project, const QuorvaneMetadata& state) {
    constexpr RemovalKind kind = RemovalKind::project;
    const auto effect = removals_detail::dryRun(
        state, [&](QuorvaneMetadata& copy) { return MetadataRemoval::project(project.id, copy); });
    if (!effect) {
        return removals_detail::refused(removals_detail::missingSentence(kind));
    }
    auto snapshot = removals_detail::snapshotOrNothing(kind, project.id, state);
    if (!snapshot) {
        return removals_detail::refused(removals_detail::changedSentence(kind));
    }
    std::string detail = "This removes " + countPhrase(effect->environments, "environment") + ", " +
                         countPhrase(effect->bindings, "binding") + ", ";
    // The "and" belongs before the last item, so it moves when injections are listed. Two
    // environments, one binding and no sources or injections read "2 environments, 1 binding, and
    // 0 source authorizations"; with three injections the list ends in ", and 3 runtime injection
    // authorizations".
    if (effect->runtimeInjections > 0) {
        detail += countPhrase(effect->sourceAuthorizations, "source authorization") + ", and " +
                  countPhrase(effect->runtimeInjections, "runtime injection authorization");
    } else {
        detail += "and " + countPhrase(effect->sourceAuthorizations, "source authorization");
    }
    detail += " associated with " + project.name +
              ". Saved connections and protected vault values stay local.";
    return removals_detail::pending(kind, project.id, "Remove project " + project.name + "?",
                                    std::move(detail), std::move(*snapshot));
}

// Follows the same path as a project: dry run, snapshot, then text.
Removals::Request Removals::request(const Environment& environment, const QuorvaneMetadata& state) {
    constexpr RemovalKind kind = RemovalKind::environment;
    const auto effect = removals_detail::dryRun(state, [&](QuorvaneMetadata& copy) {
        return MetadataRemoval::environment(environment.id, copy);
    });
    if (!effect) {
        return removals_detail::refused(removals_detail::missingSentence(kind));
    }
    auto snapshot = removals_detail::snapshotOrNothing(kind, environment.id, state);
    if (!snapshot) {
        return removals_detail::refused(removals_detail::changedSentence(kind));
    }
    std::string detail = "This removes " + countPhrase(effect->bindings, "binding");
    // Without injections only two items are left, so they are joined by a plain "and" with no
    // comma: "1 binding and 2 source authorizations".
    if (effect->runtimeInjections > 0) {
        detail += ", " + countPhrase(effect->sourceAuthorizations, "source authorization") +
                  ", and " +
                  countPhrase(effect->runtimeInjections, "runtime injection authorization");
    } else {
        detail += " and " + countPhrase(effect->sourceAuthorizations, "source authorization");
    }
    // The project is looked up in the state because the environment carries only its id; a missing
    // project reads "its project" and does not stop the request.
    detail += " from " +
              removals_detail::projectName(state, environment.projectID).value_or("its project") +
              ". Saved connections and protected vault values stay local.";
    return removals_detail::pending(kind, environment.id,
                                    "Remove environment " + environment.name + "?",
                                    std::move(detail), std::move(*snapshot));
}

// Removing a connection leaves its vault item in place, and the text says so. Deleting the item is
// a separate request, which is refused while a connection still uses it.
Removals::Request Removals::request(const Connection& connection, const QuorvaneMetadata& state) {
    constexpr RemovalKind kind = RemovalKind::connection;
    const auto effect = removals_detail::dryRun(state, [&](QuorvaneMetadata& copy) {
        return MetadataRemoval::connection(connection.id, copy);
    });
    if (!effect) {
        return removals_detail::refused(removals_detail::missingSentence(kind));
    }
    auto snapshot = removals_detail::snapshotOrNothing(kind, connection.id, state);
    if (!snapshot) {
        return removals_detail::refused(removals_detail::changedSentence(kind));
    }
    // The counts come from the dry run and are shown even when zero, so an unused connection reads
    // "0 bindings and 0 source authorizations".
    std::string detail = "This removes " + countPhrase(effect->bindings, "binding") + " and " +
                         countPhrase(effect->sourceAuthorizations, "source authorization") +
                         " tied to this " + connection.provider.title() +
                         " connection. Its protected vault value stays local.";
    return removals_detail::pending(kind, connection.id,
                                    "Remove connection " + connection.label + "?",
                                    std::move(detail), std::move(*snapshot));
}

// The only count needed is that of source authorizations, since the binding itself is the single
// record named in the title.
Removals::Request Removals::request(const Binding& binding, const QuorvaneMetadata& state) {
    constexpr RemovalKind kind = RemovalKind::binding;
    const auto effect = removals_detail::dryRun(
        state, [&](QuorvaneMetadata& copy) { return MetadataRemoval::binding(binding.id, copy); });
    if (!effect) {
        return removals_detail::refused(removals_detail::missingSentence(kind));
    }
    auto snapshot = removals_detail::snapshotOrNothing(kind, binding.id, state);
    if (!snapshot) {
        return removals_detail::refused(removals_detail::changedSentence(kind));
    }
    // The fallbacks differ from those in the snapshot's label. That does no harm, because
    // confirm() compares snapshots and never this title.
    const std::string title =
        "Remove binding for " +
        removals_detail::projectName(state, binding.projectID).value_or("this project") + " / " +
        removals_detail::environmentName(state, binding.environmentID)
            .value_or("this environment") +
        "?";
    std::string detail = "This removes the exact binding and " +
                         countPhrase(effect->sourceAuthorizations, "source authorization") +
                         ". The connection and protected vault values stay local.";
    return removals_detail::pending(kind, binding.id, title, std::move(detail),
                                    std::move(*snapshot));
}

// There is no dry run here, since a vault item is not removed through a metadata removal. The
// check on references takes its place: anything still using the item refuses the request, and the
// sentence gives all three counts so the owner knows what to detach.
Removals::Request Removals::request(const VaultItem& item, const QuorvaneMetadata& state) {
    constexpr RemovalKind kind = RemovalKind::vaultItem;
    const VaultItemReferences references = MetadataRemoval::references(item.id, state);
    if (!references.isEmpty()) {
        return removals_detail::refused(
            item.label + " is still used by " + countPhrase(references.connections, "connection") +
            ", " + countPhrase(references.sourceAuthorizations, "runtime source authorization") +
            ", and " +
            countPhrase(references.runtimeInjections, "runtime injection authorization") +
            ". Detach them before deleting this protected vault item.");
    }
    auto snapshot = removals_detail::snapshotOrNothing(kind, item.id, state);
    if (!snapshot) {
        return removals_detail::refused(removals_detail::changedSentence(kind));
    }
    // A reservation in the state means a deletion of this item was already begun, so the title
    // offers to resume it. The rest of the request is the same in both cases.
    const bool resuming = MetadataRemoval::deletionReservation(item.id, state).has_value();
    std::string title = std::string(resuming ? "Resume deletion of" : "Delete") +
                        " protected vault item " + item.label + "?";
    // The closing sentence about having no connections or authorizations holds because the
    // reference check above has already returned for an item that is in use.
    std::string detail = "This permanently deletes the protected value for " + item.label +
                         " from this computer after explicit local confirmation. " +
                         std::string(PlatformWording::text(
                             "Removal confirmation", "Keychain behavior is controlled by macOS.")) +
                         " It has no connections or runtime authorizations.";
    return removals_detail::pending(kind, item.id, std::move(title), std::move(detail),
                                    std::move(*snapshot));
}

// Changes the document in place, and only after the check has passed. The caller must pass the
// current document and not the one the request was made from, or the comparison would prove
// nothing.
void Removals::confirm(const PendingRemoval& pending, QuorvaneMetadata& document) {
    // If the target is gone, taking the snapshot throws the missing-record error before any
    // comparison. Otherwise a difference is refused: a binding shown with one source has two
    // affected ids, and a second source added while the dialog is open makes three, so the owner
    // has to review it again.
    if (snapshot(pending.kind, pending.targetID, document) != pending.snapshot) {
        throw QuorvaneError::policyDenied(std::string(changedWhileOpen));
    }
    switch (pending.kind) {
        case RemovalKind::project:
            MetadataRemoval::project(pending.targetID, document);
            return;
        case RemovalKind::environment:
            MetadataRemoval::environment(pending.targetID, document);
            return;
        case RemovalKind::connection:
            MetadataRemoval::connection(pending.targetID, document);
            return;
        case RemovalKind::binding:
            MetadataRemoval::binding(pending.targetID, document);
            return;
        // Leaves the switch for the throw below, so a vault item that passed the snapshot check
        // still ends in an error here and the document stays as it was.
        case RemovalKind::vaultItem:
            break;
    }
    throw QuorvaneError::invalidInput(
        "A protected vault item is deleted in phases, not by a metadata removal.");
}

}  // namespace quorvane
