#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/keychain/BrokerOnlyKey.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

// What the broker itself learnt of one credential when a provider last accepted it: which
// provider, which account (the provider's identifier and its login), when, and a short
// fingerprint that tells two credentials apart and reveals nothing of either. Kept beside
// the credential's keychain item, never in the metadata document, so an edit of the
// document can neither make nor move it.
struct VerifiedCredential {
    // The most a login or an identifier keeps: a provider's names are short.
    static constexpr std::size_t longestName = 128;

    // The provider's slug.
    std::string provider;
    std::optional<std::string> accountID;
    std::optional<std::string> accountLogin;
    Date verifiedAt{};
    // Sixteen lower-case hexadecimal digits.
    std::string fingerprint;

    // {"provider","verifiedAt","fingerprint"} always, "accountID" and "accountLogin" when
    // present; a record that does not read throws QuorvaneError::storage.
    platform::Bytes encoded() const;
    static VerifiedCredential decoded(platform::ByteView bytes);

    // "ab12 cd34 ef56 7890": the fingerprint as the prompts show it.
    std::string shownFingerprint() const;

    friend bool operator==(const VerifiedCredential&, const VerifiedCredential&) = default;
};

// Where the broker keeps its records of verified credentials, one per keychain account,
// and the key of their fingerprints.
class VerifiedCredentials {
  public:
    virtual ~VerifiedCredentials() = default;
    // None when the broker never verified the credential (or did before it kept records).
    // Throws QuorvaneError::storage when a record cannot be read.
    virtual std::optional<VerifiedCredential> record(const std::string& keychainAccount) const = 0;
    // Replaces the account's record; throws QuorvaneError::storage when it cannot.
    virtual void keep(const std::string& keychainAccount, const VerifiedCredential& record) const = 0;
    // The fingerprint of a credential's bytes: a code under a key only the broker holds,
    // so it cannot be checked against guesses of the value.
    virtual std::string fingerprint(platform::ByteView credential) const = 0;

  protected:
    static std::string fingerprintUnder(platform::ByteView key, platform::ByteView credential);
};

// Records that live as long as the process, under a random key of its own: for a broker
// that has no keychain to keep them in.
class InMemoryVerifiedCredentials final : public VerifiedCredentials {
  public:
    InMemoryVerifiedCredentials();
    std::optional<VerifiedCredential> record(const std::string& keychainAccount) const override;
    void keep(const std::string& keychainAccount, const VerifiedCredential& record) const override;
    std::string fingerprint(platform::ByteView credential) const override;

  private:
    platform::SecureBytes key_;
    mutable std::mutex lock_;
    mutable std::map<std::string, VerifiedCredential> records_;
};

// Records kept in the broker-only group of the keychain, readable without an owner prompt:
// where the broker runs under its own account, no process of the owner's user can read,
// write or delete them.
class KeychainVerifiedCredentials final : public VerifiedCredentials {
  public:
    static constexpr std::string_view keyAccount = "credential-fingerprint-key.v1";
    // A record's account: this, then the credential's keychain account.
    static constexpr std::string_view recordPrefix = "verified-credential.v1:";
    static constexpr std::size_t keyByteCount = 32;

    // Touches nothing in the keychain. Without a keychain the process's one is used.
    KeychainVerifiedCredentials(std::string service,
                                KeychainAccessGroup::LaunchDecision accessGroupDecision,
                                std::shared_ptr<platform::Keychain> keychain = nullptr);

    std::optional<VerifiedCredential> record(const std::string& keychainAccount) const override;
    void keep(const std::string& keychainAccount, const VerifiedCredential& record) const override;
    std::string fingerprint(platform::ByteView credential) const override;

  private:
    BrokerOnlyKey key_;
};

}  // namespace quorvane
