#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuorvaneWindow/workspace/Removals.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"

namespace quorvane {

// Deletes a protected vault item in phases, so that a failure never goes unreported: a
// reservation marks the item as being deleted (everything that would use it refuses it
// meanwhile), the keychain values go one account after the other, and only then do the
// item and its reservation leave the document. A failure before any value went clears
// the reservation again; one after leaves it, and asking again resumes the deletion.
//
// Every step blocks (store updates under the file lock, keychain calls), so the runs are
// made on the background pool; each answers the sentence the owner is shown when it did
// not complete, or nothing when the item is gone.
class VaultItemDeletion {
  public:
    // Removes a vault's sealed attachment files that no item references any longer.
    using AttachmentCleanup =
        std::function<void(const UUID& vaultID, const std::set<std::string>& referenced)>;

    static constexpr std::string_view changedWhileConfirming =
        "The protected vault item or its references changed while confirmation was open. "
        "Review the deletion again.";
    static constexpr std::string_view changedWhilePending =
        "The protected vault item changed while deletion was pending.";
    static constexpr std::string_view notRestored =
        "Protected vault deletion failed and Quorvane could not restore the item for use. "
        "Review and retry deletion.";

    VaultItemDeletion(MetadataStore& store, SecretVault& vault,
                      AttachmentCleanup cleanAttachments = {});

    // After the owner confirmed the deletion they were shown as `seen`: the item and what
    // uses it must be as they were then. Afterwards the item's attachment files that
    // nothing references any longer are removed, once per vault they were in.
    std::optional<std::string> afterConfirmation(const UUID& itemID, const RemovalSnapshot& seen);

    // The clean-up of an item the system made or replaced itself, with no confirmation:
    // `missing` and `inUse` are the caller's sentences for an item that is gone or that
    // something still references.
    std::optional<std::string> unreferenced(const UUID& itemID, const std::string& missing,
                                            const std::string& inUse);

  private:
    struct Reserved;
    struct Wording;
    std::optional<std::string> run(const std::function<Reserved(QuorvaneMetadata&)>& reserve,
                                   const Wording& wording, bool cleansAttachments);

    MetadataStore& store_;
    SecretVault& vault_;
    AttachmentCleanup cleanAttachments_;
};

}  // namespace quorvane
