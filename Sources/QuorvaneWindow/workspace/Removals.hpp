#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

// The rules of the removals the owner confirms in the window. Confirmation is optimistic: the
// request records the target's label and every record the removal would reach, and the confirmation
// takes them again from the stored document under the store's lock and removes only when nothing
// changed while the owner was looking.
using RemovalSnapshot = WorkspaceModel::RemovalSnapshot;
using PendingRemoval = WorkspaceModel::PendingRemoval;
using RemovalKind = WorkspaceModel::PendingRemoval::Kind;

struct Removals {
    Removals() = delete;

    static constexpr std::string_view changedWhileOpen =
        "The affected metadata changed while confirmation was open. Review the removal again.";

    // Either the removal to confirm, or the sentence that refuses the request.
    struct Request {
        std::optional<PendingRemoval> pending;
        std::string refusal;
    };

    // The target's snapshot in `document`; a missing target throws invalidInput with the
    // kind's "no longer exists" sentence. Project and environment removals also delete
    // the runtime injection authorizations placed in them, so those count as reached:
    // one added while the confirmation is open must not go unseen.
    static RemovalSnapshot snapshot(RemovalKind kind, const UUID& id,
                                    const QuorvaneMetadata& document);

    // Requests read the model's published copy of the document and change nothing.
    static Request request(const Project& project, const QuorvaneMetadata& state);
    static Request request(const Environment& environment, const QuorvaneMetadata& state);
    static Request request(const Connection& connection, const QuorvaneMetadata& state);
    static Request request(const Binding& binding, const QuorvaneMetadata& state);
    static Request request(const VaultItem& item, const QuorvaneMetadata& state);

    // Runs inside the store's update on the freshly loaded document: takes the snapshot
    // again, throws when it differs from the pending one, and otherwise removes the
    // target with what hangs on it. Vault items are deleted in phases elsewhere.
    static void confirm(const PendingRemoval& pending, QuorvaneMetadata& document);

    // "1 binding", "0 bindings", "2 source authorizations".
    static std::string countPhrase(std::int64_t count, std::string_view noun);
};

}  // namespace quorvane
