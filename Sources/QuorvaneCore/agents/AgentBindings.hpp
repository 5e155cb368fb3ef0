#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// Remembers pairings: from the digest of an agent origin to the enrolled client the
// owner made for it. At most one binding per digest, never overwritten in place; a
// bind on a bound digest is refused, whatever client it names. Failures are thrown as
// QuorvaneError.
class AgentBindingStoring {
  public:
    static constexpr std::string_view alreadyPairedMessage = "This agent is already paired.";

    virtual ~AgentBindingStoring() = default;

    // The bound client, or absent when the digest is not bound.
    virtual std::optional<platform::UUID> clientID(const std::string& digest) = 0;
    virtual void bind(const std::string& digest, const platform::UUID& clientID) = 0;
    // Removing a binding that does not exist succeeds.
    virtual void unbind(const std::string& digest) = 0;
};

// Bindings for as long as the process lives; holders share one instance.
class InMemoryAgentBindings final : public AgentBindingStoring {
  public:
    InMemoryAgentBindings() = default;

    std::optional<platform::UUID> clientID(const std::string& digest) override;
    void bind(const std::string& digest, const platform::UUID& clientID) override;
    void unbind(const std::string& digest) override;
    std::size_t count() const;

  private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, platform::UUID> rows_;
};

// One keychain item per binding, in the access group only the broker uses, so pairings
// survive restarts and stay out of the metadata document. An item is readable without
// the owner and never leaves this device; its data is the client id's 16 bytes.
class KeychainAgentBindings final : public AgentBindingStoring {
  public:
    static constexpr std::string_view accountPrefix = "agent-pairing.v1.";
    static constexpr std::string_view accessibility =
        "kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly";
    static constexpr std::string_view malformedItemMessage =
        "A pairing binding is not a client id.";

    // The process's keychain.
    KeychainAgentBindings(std::string service,
                          KeychainAccessGroup::LaunchDecision accessGroupDecision);
    KeychainAgentBindings(std::string service,
                          KeychainAccessGroup::LaunchDecision accessGroupDecision,
                          std::shared_ptr<platform::Keychain> keychain);

    const std::string& service() const noexcept { return service_; }
    const KeychainAccessGroup::LaunchDecision& accessGroupDecision() const noexcept {
        return accessGroupDecision_;
    }

    std::optional<platform::UUID> clientID(const std::string& digest) override;
    void bind(const std::string& digest, const platform::UUID& clientID) override;
    void unbind(const std::string& digest) override;

    // The query attributes of a digest's item; a refusing launch decision throws its
    // message here, before the keychain is asked.
    KeychainAttributes attributes(const std::string& digest) const;

  private:
    std::string service_;
    KeychainAccessGroup::LaunchDecision accessGroupDecision_;
    std::shared_ptr<platform::Keychain> keychain_;
};

}  // namespace quorvane
