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

    // What a flow of the window saved or replaced, as it knows it: the item row as the flow
    // saved it, or as it read it when it began, never as the document says now.
    struct OwnItem {
        VaultItem asKnown;
        // Accounts a recorded connection still reaches (the broker's records): kept.
        std::set<std::string> recorded;
        // What the owner is asked when the keychain wants the passphrase for the deletion.
        std::string prompt;
        // Whose rows another program changed, as the notice of what was kept ends: "the
        // replaced credential".
        std::string whose;
    };
    struct OwnDeletion {
        // The sentence the owner is shown when the deletion did not complete.
        std::optional<std::string> failure;
        // "Quorvane kept “Deploy bot token”: another program changed the rows of the
        // replaced credential.", one for each value left alone that the row came to name.
        std::vector<std::string> kept;
        // The accounts deleted, in order.
        std::vector<std::string> deleted;
    };
    // Deletes only the accounts of `own.asKnown`, and only those no other row, no connection's
    // evidence and no recorded connection reaches; the row itself leaves the document only
    // while it names exactly those accounts still. A row that came to name other accounts is
    // left as it is, with those accounts, and told. A row already gone leaves the flow's own
    // accounts to delete. Of those, a value the keychain names as another item stays, and is
    // told by the keychain's name: the name is asked under the deletion's own authentication,
    // before anything goes. A value saved before values were named is the flow's to delete.
    OwnDeletion ownValues(const OwnItem& own);
    static std::string keptNotice(const std::string& name, const std::string& whose);

  private:
    struct Reserved;
    struct Wording;
    // Whether a value chosen for deletion stays after all, asked before any value goes with
    // the authentication the deletion then uses; it may throw the owner's refusal.
    using Stays = std::function<bool(const std::string& account,
                                     const std::optional<OwnerAuthentication>& authentication)>;
    std::optional<std::string> run(const std::function<Reserved(QuorvaneMetadata&)>& reserve,
                                   const Wording& wording, bool cleansAttachments,
                                   const std::string& prompt = {}, const Stays& stays = {});

    MetadataStore& store_;
    SecretVault& vault_;
    AttachmentCleanup cleanAttachments_;
};

}  // namespace quorvane
