#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

// A random key the broker keeps for itself in the broker-only group of the keychain, as
// an item readable without an owner prompt: made on first use, then read once and kept.
// Threads and processes that race to make it each read or add; only one add succeeds, and
// every one of them ends with the key it stored. Thread-safe.
class BrokerOnlyKey {
  public:
    // What its failures say. `unavailable` and `unsaved` lead a keychain status, which
    // follows in parentheses.
    struct Texts {
        std::string_view unavailable;
        std::string_view wrongLength;
        std::string_view creation;
        std::string_view createdElsewhere;
        std::string_view unsaved;
    };

    // Touches nothing in the keychain. Without a keychain the process's one is used.
    BrokerOnlyKey(std::string service, std::string account, std::size_t length,
                  KeychainAccessGroup::LaunchDecision accessGroupDecision,
                  std::shared_ptr<platform::Keychain> keychain, Texts texts);

    // Throws QuorvaneError::storage with the texts: a record that cannot be read or is not
    // `length` bytes is never replaced by a new key.
    std::shared_ptr<const platform::SecureBytes> key() const;

    // Where the key lives; its holders keep their own small records beside it.
    const std::string& service() const noexcept { return service_; }
    const KeychainAccessGroup::LaunchDecision& accessGroupDecision() const noexcept {
        return accessGroupDecision_;
    }
    const std::shared_ptr<platform::Keychain>& keychain() const noexcept { return keychain_; }

  private:
    std::shared_ptr<const platform::SecureBytes> stored(const std::optional<std::string>& group) const;

    std::string service_;
    std::string account_;
    std::size_t length_;
    KeychainAccessGroup::LaunchDecision accessGroupDecision_;
    std::shared_ptr<platform::Keychain> keychain_;
    Texts texts_;
    mutable std::mutex lock_;
    mutable std::shared_ptr<const platform::SecureBytes> loaded_;
};

}  // namespace quorvane
