#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/RecordedVerifications.hpp"

namespace quorvane::apptest {

// The owner's passphrase chosen for the installed program's keychain and one value saved
// there under `account`, in the access group the program's own settings decide, as a save
// from the window would leave it.
inline KeychainAccessGroup::LaunchDecision ownersAccessGroup(const InstalledProgram& installed) {
    const auto bundle = platform::BundleSettings::fromJSON(installed.settings());
    return KeychainAccessGroup::decide(
        KeychainAccessGroup::declaration(bundle),
        KeychainAccessGroup::posture(bundle.signingInformation().value_or(nullptr)),
        KeychainAccessGroup::developerOverrideIsCompiledIn);
}

inline void saveOwnersValue(const InstalledProgram& installed, std::string_view passphrase,
                            const std::string& account, std::string_view value) {
    const auto decision = ownersAccessGroup(installed);
    auto keyring = std::make_shared<platform::OwnerKeyring>(
        installed.keychain(), nullptr, platform::PasswordHashLimits::minimum());
    ASSERT_EQ(keyring->setPassphrase(platform::asBytes(passphrase)),
              platform::KeychainStatus::success);
    auto keychain = std::make_shared<platform::Keychain>(installed.keychain(), keyring);
    KeychainVault(decision, keychain).save(platform::asBytes(value), account);
}

// What the broker records when it verifies a connection, in the installed program's
// keychain, for each verified connection of `document` whose item holds `value` under
// `account`: as if the broker had verified it.
inline void recordOwnersVerifications(const InstalledProgram& installed,
                                      const QuorvaneMetadata& document,
                                      const std::string& account, const std::string& value) {
    testing::recordVerifications(
        KeychainVerifiedCredentials(std::string(KeychainVault::service), ownersAccessGroup(installed),
                                    std::make_shared<platform::Keychain>(installed.keychain(), nullptr)),
        document, [&](const std::string& named) -> std::optional<std::string> {
            return named == account ? std::optional<std::string>(value) : std::nullopt;
        });
}

// The same as a broker of an earlier release kept it: only the credential's record, naming
// the connections, and no record of a connection's own.
inline void recordOwnersEarlierVerifications(const InstalledProgram& installed,
                                             const QuorvaneMetadata& document,
                                             const std::string& account, const std::string& value) {
    const KeychainVerifiedCredentials records(
        std::string(KeychainVault::service), ownersAccessGroup(installed),
        std::make_shared<platform::Keychain>(installed.keychain(), nullptr));
    for (const Connection& connection : document.connections) {
        for (const VaultItem& item : document.vaultItems) {
            if (item.id == connection.vaultItemID && item.keychainAccount == account) {
                testing::recordEarlierVerification(records, connection, item, value);
            }
        }
    }
}

}  // namespace quorvane::apptest
