#pragma once

#include <optional>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// Replacing the credential behind an existing provider connection, tentatively: the
// connection moves to another vault item and is unverified until that item is verified,
// and when it is not, the move is undone. The connection keeps its identity, label and
// bindings throughout. Its own namespace keeps it apart from the rotation with overlap,
// which shares nothing with it but the name.
namespace replacement {

// What undoes one replacement. It lives in memory only while the replacement is in
// progress and is never written to the document.
struct CredentialRotation {
    UUID connectionID;
    UUID previousVaultItemID;
    UUID newVaultItemID;
    ConnectionState previousState = ConnectionState::unverified;
    // Kept whole and put back whole: it was evidence for the previous credential only.
    std::optional<ConnectionVerification> previousVerification;
    std::optional<Date> previousVerifiedAt;
    // The previous item's row as it was when the rotation began: what a deletion after the
    // replacement may remove, whatever the row comes to say meanwhile.
    std::optional<VaultItem> previousItem;

    friend bool operator==(const CredentialRotation&, const CredentialRotation&) = default;
};

// The two steps, each run by its caller inside one update of the metadata store so that
// its checks and its change happen together under the document's lock. A refusal is a
// QuorvaneError (invalid input or policy denied) with one sentence for the owner, and
// leaves the document exactly as it was.
struct CredentialRotationPlan {
    CredentialRotationPlan() = delete;

    // Switches the connection to the new item, unverified and without evidence, and
    // returns what undoes the switch.
    static CredentialRotation begin(const UUID& connectionID, const UUID& newVaultItemID,
                                    QuorvaneMetadata& document);
    // Puts the connection back on its previous item with its previous state, evidence and
    // verification time, unless it has moved on meanwhile or that item is gone.
    static void rollBack(const CredentialRotation& rotation, QuorvaneMetadata& document);
};

}  // namespace replacement
}  // namespace quorvane
