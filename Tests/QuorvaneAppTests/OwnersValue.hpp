#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane::apptest {

// The owner's passphrase chosen for the installed program's keychain and one value saved
// there under `account`, in the access group the program's own settings decide, as a save
// from the window would leave it.
inline void saveOwnersValue(const InstalledProgram& installed, std::string_view passphrase,
                            const std::string& account, std::string_view value) {
    const auto bundle = platform::BundleSettings::fromJSON(installed.settings());
    const auto decision = KeychainAccessGroup::decide(
        KeychainAccessGroup::declaration(bundle),
        KeychainAccessGroup::posture(bundle.signingInformation().value_or(nullptr)),
        KeychainAccessGroup::developerOverrideIsCompiledIn);
    auto keyring = std::make_shared<platform::OwnerKeyring>(
        installed.keychain(), nullptr, platform::PasswordHashLimits::minimum());
    ASSERT_EQ(keyring->setPassphrase(platform::asBytes(passphrase)),
              platform::KeychainStatus::success);
    auto keychain = std::make_shared<platform::Keychain>(installed.keychain(), keyring);
    KeychainVault(decision, keychain).save(platform::asBytes(value), account);
}

}  // namespace quorvane::apptest
