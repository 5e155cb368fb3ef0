#include "QuorvaneCore/vaultstore/VaultItemRenaming.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

namespace {

// One value of the row and what the keychain said of its name when the rename began.
struct SeenValue {
    std::string account;
    ValueNaming naming;
};

// "The vault item “Staging deploy token” points at the value Quorvane saved as “Deploy bot
// token”: another program changed its row. Nothing was renamed."
QuorvaneError namedOtherwise(const VaultItem& seen, const SavedValueName& as) {
    return QuorvaneError::policyDenied("The vault item " + quotedName(seen.label) +
                                       " points at the value Quorvane saved as " +
                                       quotedName(as.itemName) +
                                       ": another program changed its row. Nothing was renamed.");
}

}  // namespace

VaultItemRenaming::VaultItemRenaming(SecretVault& vault) : vault_(vault) {}

std::string VaultItemRenaming::prompt(const std::string& from, const std::string& to) {
    return ownerPromptLines({"Rename the vault item " + quotedName(from) + " to " +
                             quotedName(to) + "?"});
}

std::string VaultItemRenaming::rename(const VaultItem& seen, const std::string& label,
                                      const std::function<std::string()>& writeRow) {
    if (label == seen.label) {
        return writeRow();
    }
    const std::optional<OwnerAuthentication> authentication =
        OwnerAuthentication::forWrites(platform::SystemClock::shared().now());
    const EndsAuthentication ending(authentication);
    if (authentication->carrier() && authentication->carrier()->context()) {
        authentication->carrier()->context()->setLocalizedReason(prompt(seen.label, label));
    }
    // Every name is read before any is written, so a refusal changes nothing.
    std::vector<SeenValue> values;
    for (const std::string& account : VaultItemTypes::keychainAccounts(seen)) {
        ValueNaming naming = vault_.naming(account, authentication);
        if (naming.kind == ValueNaming::Kind::named && naming.as.itemID != seen.id) {
            throw namedOtherwise(seen, naming.as);
        }
        values.push_back({account, std::move(naming)});
    }
    std::vector<std::pair<std::string, ValueNaming>> renamed;
    const auto takeBack = [&] {
        for (const auto& [account, now] : renamed) {
            try {
                SavedValueName earlier = now.as;
                earlier.itemName = seen.label;
                (void)vault_.rename(account, now, earlier, authentication);
            } catch (...) {
                // The name the owner chose stays; the next verification tells it.
            }
        }
    };
    try {
        for (const SeenValue& value : values) {
            if (value.naming.kind != ValueNaming::Kind::named) {
                continue;
            }
            // Only the name changes: the item and the field stay the keychain's own.
            SavedValueName as = value.naming.as;
            as.itemName = label;
            if (!vault_.rename(value.account, value.naming, as, authentication)) {
                throw QuorvaneError::policyDenied("The vault item " + quotedName(seen.label) +
                                                  std::string(renamedMeanwhileMessage));
            }
            renamed.emplace_back(value.account, ValueNaming{ValueNaming::Kind::named, as});
        }
        return writeRow();
    } catch (...) {
        takeBack();
        throw;
    }
}

}  // namespace quorvane
