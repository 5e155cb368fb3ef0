#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/delivery/CredentialReplacement.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneWindow/workspace/Removals.hpp"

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

    // "The protected vault item “Staging deploy token” changed while you were asked. Review it
    // again.": its row, what uses it or the values it names changed between the confirmation
    // the owner answered and the deletion.
    static std::string changedWhileAsked(const std::string& itemLabel);
    static constexpr std::string_view changedWhilePending =
        "The protected vault item changed while deletion was pending.";
    static constexpr std::string_view notRestored =
        "Protected vault deletion failed and Quorvane could not restore the item for use. "
        "Review and retry deletion.";

    VaultItemDeletion(MetadataStore& store, SecretVault& vault,
                      AttachmentCleanup cleanAttachments = {});

    // What the broker's records say reaches each keychain account: the names its records
    // give the connections it verified with the value there (usesOf).
    using RecordedUses = std::map<std::string, std::vector<std::string>>;
    // The broker's records as the service told them for a deletion; none where it did not
    // answer.
    using Records = std::optional<std::vector<RecordedVerification>>;

    // After the owner confirmed the deletion they were shown as `seen`: the item, what uses it
    // and the values its row names must be as they were then, when the deletion is reserved
    // (a reservation left behind that no longer describes the row is taken back first) and
    // again once the owner answered the passphrase prompt, which says what it deletes;
    // otherwise nothing goes. The row goes, and of its values only those the keychain names as
    // the item, by its id and by the name the owner was shown (in either canonical form), and
    // that no connection reaches (a verification block of the document at either read, a
    // record of the broker's in `records`), through whatever row. Every other value stays and
    // is told: one a connection reaches as that connection's, one named otherwise by both
    // names, and one saved before values were named as that, since nothing but the rows says
    // whose it is. Where the service told no records, nothing goes. Afterwards the item's
    // attachment files that nothing references any longer are removed, once per vault they
    // were in.
    std::optional<std::string> afterConfirmation(const UUID& itemID, const RemovalSnapshot& seen,
                                                 const Records& records);
    // The notice of a deletion that could not tell whether a connection uses a value of the
    // item, the service not having told its records: nothing went.
    static std::string unansweredNotice(const std::string& itemLabel);
    // What the owner is told where the document could not be read once they answered: nothing
    // was deleted, and the next Delete finishes it.
    static std::string unreadOnceAnswered(const std::string& itemLabel, std::string error);
    // A value kept because the connections `users` reach it, as theirs: "Quorvane kept the
    // credential “road-org” uses, saved before Quorvane named its values."; `own` where the
    // keychain names it as the deleted item ("Quorvane kept its credential, which “broad”
    // still uses.").
    static std::string usedNotice(const ValueNaming& naming, const std::vector<std::string>& users,
                                  bool own);
    // The `count` values kept because they were saved before Quorvane named its values.
    static std::string unnamedNotice(std::size_t count);
    // What the owner is asked when the keychain wants the passphrase for that deletion.
    static std::string confirmedDeletionPrompt(const std::string& itemLabel);

    // The clean-up of an item the system made or replaced itself, with no confirmation:
    // `missing` and `inUse` are the caller's sentences for an item that is gone or that
    // something still references.
    std::optional<std::string> unreferenced(const UUID& itemID, const std::string& missing,
                                            const std::string& inUse);

    struct OwnDeletion {
        // The sentence the owner is shown when the deletion did not complete.
        std::optional<std::string> failure;
        // "Quorvane kept “Deploy bot token”: another program changed the rows of the
        // replaced credential.", one for each value left alone, by the keychain's name, with
        // why it stayed (KeptBecause).
        std::vector<std::string> kept;
        // The accounts deleted, in order.
        std::vector<std::string> deleted;
        // "Quorvane deleted “road-org credential”, the token you replaced.", once for each
        // value deleted (by the keychain's name), where the flow tells what went.
        std::vector<std::string> gone;
    };
    static RecordedUses usesOf(const std::vector<RecordedVerification>& records);

    // Deletes only the accounts of `own.asKnown`, and only those no other row, no connection's
    // evidence and no recorded connection (`records`, as the service told them for this
    // deletion) reaches, as the document was when the deletion was reserved and once the
    // owner answered its prompt; the row itself leaves the document only while it names
    // exactly those accounts still. A row that came to name other accounts is left as it is,
    // with those accounts, and told. A row already gone
    // leaves the flow's own accounts to delete. Of those, a value goes only while the keychain
    // names it as that item under the name the owner was shown (`own.namings`, else the row's
    // as the flow knew it), or, named by nothing, while it is one of `own.unnamedOwn`: the
    // name is asked under the deletion's own authentication, before anything goes. Nothing
    // goes where the records could not be read (`records` none), or where `own.unrecordedFor`
    // says the broker recorded nothing for the replaced connection: then the names of the
    // values kept are read under that authentication. Every value kept is told by the
    // keychain's name (read under that authentication where there was one, or as
    // `own.namings` has it), never by a row's, and with why it stayed.
    OwnDeletion ownValues(const replacement::OwnValues& own, const Records& records);

    // Why a value a flow might have deleted stayed, as its notice ends.
    struct KeptBecause {
        enum class Kind {
            // Another program pointed rows at it or changed the rows: `names` holds whose
            // rows ("the replaced credential").
            rowsChanged,
            // A connection, or the broker's record of one, still uses it: `names` holds
            // their names, none where something else than a connection does.
            stillUsed,
            // The broker keeps no record of what the replaced connection, `names`' one, was
            // verified with.
            unrecorded,
            // The broker's record of the replaced connection's id names the value, but for
            // another connection: `names` holds the record's name for it, then the row's.
            recordedUnder,
            // The broker's records of what uses it could not be read.
            recordsUnread,
            // The keychain names it otherwise than the name the owner was shown for it,
            // `names`' one: "the vault listed it as …".
            listedAs,
        };
        Kind kind = Kind::rowsChanged;
        std::vector<std::string> names;

        friend bool operator==(const KeptBecause&, const KeptBecause&) = default;
    };
    // The notice of a value kept, named as the keychain names it ("Quorvane kept “Deploy bot
    // token”: it is still used by “GitHub”."), or of a value saved before values were named
    // or whose name is not known, in words that name none, or, where `listedAs` gives it,
    // by the name of the row that names it, said as the document's ("the credential the
    // vault lists as “Deploy bot token”, saved before Quorvane named its values").
    static std::string keptNotice(const ValueNaming& naming, const KeptBecause& because,
                                  const std::optional<std::string>& listedAs = std::nullopt);
    // The notice of a value deleted, named as the keychain names it, `what` after the name:
    // "Quorvane deleted “road-org credential”, the token you replaced.".
    static std::string deletedNotice(const ValueNaming& naming, const std::string& what);

  private:
    struct Reserved;
    struct Wording;
    // Which of the values chosen for deletion go after all, asked before any value goes
    // with the authentication the deletion then uses, and whether the row goes though some
    // stay (they are other items' values it had come to name); it may throw the owner's
    // refusal, or a refusal that leaves everything as it was.
    struct Going {
        std::vector<std::string> accounts;
        bool rowGoes = false;
    };
    using Stays = std::function<Going(const std::vector<std::string>& accounts,
                                      const std::optional<OwnerAuthentication>& authentication)>;
    std::optional<std::string> run(const std::function<Reserved(QuorvaneMetadata&)>& reserve,
                                   const Wording& wording, bool cleansAttachments,
                                   const std::string& prompt = {}, const Stays& stays = {});

    MetadataStore& store_;
    SecretVault& vault_;
    AttachmentCleanup cleanAttachments_;
};

}  // namespace quorvane
