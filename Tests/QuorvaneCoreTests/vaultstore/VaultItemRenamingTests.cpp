#include "QuorvaneCore/vaultstore/VaultItemRenaming.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/vaultstore/KeychainThroughTheEndpoint.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/RemoteKeychain.hpp"
#include "Support/TemporaryDirectory.hpp"

// The owner's rename of a vault item as the window makes it: through the service's keychain
// endpoint, over a real socket, to a keychain of files in a temporary directory, the owner
// asked by a scripted prompt.
namespace quorvane {
namespace vault_item_renaming_tests {

using platform::UUID;
using quorvane::testing::TemporaryDirectory;
using LaunchDecision = KeychainAccessGroup::LaunchDecision;

class VaultItemRenamingTest : public testing::KeychainThroughTheEndpoint {
  protected:
    // A composite item of two protected values, as the window read it when the rename began.
    VaultItem twoValues(const std::string& label) const {
        VaultItem item;
        item.id = UUID::random();
        item.label = label;
        item.keychainAccount = "acct-password";
        item.credentialVersion = UUID::random();
        item.setType(VaultItemType::password);
        item.fields = {VaultItemField::secret(UUID::random(), "password", "acct-password",
                                              *item.credentialVersion),
                       VaultItemField::secret(UUID::random(), "pin", "acct-pin", UUID::random())};
        return item;
    }
};

// The keychain's names follow the owner's rename for the values it names as the item, only
// after every one was read as that item, and with one answer of the owner. A value of an
// earlier release stays unnamed; one named as another item, a cancel, a wrong passphrase or
// a row that can no longer be written leave every name as it was.
TEST_F(VaultItemRenamingTest, TheKeychainsNamesFollowTheOwnersRenameOrNothingChanges) {
    enum class Pin { sameItem, unnamed, otherItem };
    struct Case {
        const char* name;
        Pin pin;
        std::function<void()> script;
        bool rowFails;
        std::optional<std::string> refusal;
    };
    const std::string other = "Deploy bot token";
    const std::vector<Case> cases = {
        {"both named as the item", Pin::sameItem, [&] { prompt->enqueuePassphrase(passphrase); },
         false, std::nullopt},
        {"the pin of an earlier release", Pin::unnamed,
         [&] { prompt->enqueuePassphrase(passphrase); }, false, std::nullopt},
        {"the pin named as another item", Pin::otherItem,
         [&] { prompt->enqueuePassphrase(passphrase); }, false,
         "The vault item \u201CStaging database\u201D points at the value Quorvane saved as "
         "\u201CDeploy bot token\u201D: another program changed its row. Nothing was renamed."},
        {"cancelled", Pin::sameItem, [&] { prompt->enqueueCancel(); }, false,
         "The action was not approved."},
        {"a wrong passphrase", Pin::sameItem,
         [&] { prompt->enqueuePassphrase("not the passphrase"); }, false,
         "The passphrase was not accepted."},
        {"the row changed meanwhile", Pin::sameItem,
         [&] { prompt->enqueuePassphrase(passphrase); }, true,
         "The protected vault item changed or is being deleted. Review it again."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const VaultItem seen = twoValues("Staging database");
        for (const char* account : {"acct-password", "acct-pin"}) {
            files->remove({group, std::string(KeychainVault::service), account});
        }
        const SavedValueName password{seen.id, seen.label, seen.fields[0].id()};
        service.save(platform::asBytes("hunter22"), "acct-password", std::nullopt, password);
        std::optional<SavedValueName> pin;
        if (each.pin == Pin::sameItem) {
            pin = SavedValueName{seen.id, seen.label, seen.fields[1].id()};
        } else if (each.pin == Pin::otherItem) {
            pin = SavedValueName{UUID::random(), other, std::nullopt};
        }
        if (pin) {
            service.save(platform::asBytes("4242"), "acct-pin", std::nullopt, *pin);
        } else {
            service.save(platform::asBytes("4242"), "acct-pin");
        }
        const std::size_t asked = prompt->promptCount();
        each.script();
        int rowWrites = 0;
        std::optional<std::string> refused;
        try {
            const std::string said = VaultItemRenaming(window).rename(seen, "Release database", [&] {
                ++rowWrites;
                if (each.rowFails) {
                    throw QuorvaneError::policyDenied(
                        "The protected vault item changed or is being deleted. Review it again.");
                }
                return std::string("Saved Release database.");
            });
            EXPECT_EQ(said, "Saved Release database.");
        } catch (const QuorvaneError& error) {
            refused = error.what();
        }
        EXPECT_EQ(refused, each.refusal);
        EXPECT_EQ(prompt->promptCount(), asked + 1) << "the owner is asked once";
        EXPECT_EQ(prompt->reasonsShown().back().rfind(
                      "Rename the vault item \u201CStaging database\u201D to \u201CRelease "
                      "database\u201D?",
                      0),
                  0u)
            << prompt->reasonsShown().back();
        EXPECT_EQ(rowWrites, each.refusal && !each.rowFails ? 0 : 1);

        SavedValueName passwordNow = password;
        SavedValueName pinNow = pin.value_or(SavedValueName{});
        if (!each.refusal) {
            passwordNow.itemName = "Release database";
            if (each.pin == Pin::sameItem) {
                pinNow.itemName = "Release database";
            }
        }
        const ValueNaming readPassword = service.naming("acct-password");
        EXPECT_EQ(readPassword.kind, ValueNaming::Kind::named);
        EXPECT_EQ(readPassword.as, passwordNow);
        const ValueNaming readPin = service.naming("acct-pin");
        EXPECT_EQ(readPin.kind, pin ? ValueNaming::Kind::named : ValueNaming::Kind::unnamed);
        if (pin) {
            EXPECT_EQ(readPin.as, pinNow);
        }
        prompt->enqueuePassphrase(passphrase);
        EXPECT_EQ(window.read("acct-pin", "Read the pin.").withBytes([](platform::ByteView bytes) {
            return platform::toString(bytes);
        }),
                  "4242")
            << "a rename keeps the value";
    }
}

}  // namespace vault_item_renaming_tests
}  // namespace quorvane
