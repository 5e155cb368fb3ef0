#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"

namespace quorvane {

// The owner's rename of a vault item, carried to what the keychain keeps of its values'
// names, so that the prompts, which name a value by the keychain's word, go on naming it as
// the owner now does and a verification does not tell the owner's own rename as a change.
//
// It acts only on the accounts of the row as the window read it when the owner began (the
// item's account and each field's), never on what the document says by then, and only on
// those the keychain still names as that item: one it names as another item refuses the
// whole rename, nothing changed. A value saved before Quorvane named its values is left
// unnamed: only the rows, which any program of the owner's can write, say which item it
// belongs to, so no flow names it. The owner answers once, for the reads of the names and
// the renames together; a cancel or a passphrase not accepted changes nothing. Blocking:
// callers run it off the GUI thread.
class VaultItemRenaming {
  public:
    static constexpr std::string_view renamedMeanwhileMessage =
        " changed in the keychain while Quorvane renamed it. Nothing was renamed; review it "
        "again.";

    explicit VaultItemRenaming(SecretVault& vault);

    // Renames `seen`'s values to `label`, then runs `writeRow` (the document's write of the
    // renamed row, which throws when the row is no longer as seen) and answers what it
    // answers. A failure of `writeRow` takes the keychain's names back. Throws the owner's
    // refusal, or QuorvaneError with the sentence for the owner.
    std::string rename(const VaultItem& seen, const std::string& label,
                       const std::function<std::string()>& writeRow);

    // What the owner is asked with: "Rename the vault item “CI token” to “Deploy token”?"
    static std::string prompt(const std::string& from, const std::string& to);

  private:
    SecretVault& vault_;
};

}  // namespace quorvane
