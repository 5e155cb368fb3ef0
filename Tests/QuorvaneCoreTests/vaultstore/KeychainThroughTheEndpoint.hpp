#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/RemoteKeychain.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::testing {

// The owner's keychain as the window reaches it: through the service's keychain endpoint, over
// a real socket, to a keychain of files in a temporary directory, with the passphrase set and
// the owner asked by a scripted prompt. `service` is the service's own view of the files.
class KeychainThroughTheEndpoint : public ::testing::Test {
  protected:
    static constexpr const char* group = "ABCDE12345.com.example.vault";
    static constexpr const char* passphrase = "correct horse battery staple";
    using LaunchDecision = KeychainAccessGroup::LaunchDecision;

    KeychainThroughTheEndpoint()
        : files(std::make_shared<platform::Keychain>(
              temp.path() / "keychain",
              std::make_shared<platform::OwnerKeyring>(
                  temp.path() / "keychain", std::make_shared<platform::UnavailableOwnerPrompt>(),
                  platform::PasswordHashLimits::minimum()))),
          directory(platform::RuntimeDirectory::open(temp.path() / "run")),
          endpoint(files, {}),
          prompt(std::make_shared<platform::ScriptedOwnerPrompt>()),
          service(LaunchDecision::pinned(group), files),
          window(LaunchDecision::pinned(group),
                 std::make_shared<platform::Keychain>(
                     [this] {
                         return platform::LocalIPCConnection::connect(
                             directory, std::string(platform::KeychainEndpoint::socketName),
                             platform::RemoteKeychain::limits(),
                             std::make_shared<platform::WorkerPool>(1, 4));
                     },
                     prompt)) {
        endpoint.listen(directory);
        EXPECT_EQ(files->keyring()->setPassphrase(platform::asBytes(passphrase)),
                  platform::KeychainStatus::success);
    }

    TemporaryDirectory temp;
    std::shared_ptr<platform::Keychain> files;
    platform::files::Directory directory;
    platform::KeychainEndpoint endpoint;
    std::shared_ptr<platform::ScriptedOwnerPrompt> prompt;
    KeychainVault service;
    KeychainVault window;
};

}  // namespace quorvane::testing
