#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

// Signs grants and keeps the revocation watermark outside the document. A grant
// authorizes only with a code from this Mac's key, and a document whose revocation
// generation is below the watermark (an older copy put back after a revocation)
// authorizes nothing. Implementations are shared by several brokers at once, so every
// operation is const and thread-safe.
class GrantSigning {
  public:
    // What isCurrent reports when an implementation fails without saying why.
    static constexpr std::string_view unreadableWatermarkMessage =
        "The revocation anchor could not be read, so no auto-allow grant applies.";

    virtual ~GrantSigning() = default;

    // The grant's code: HMAC-SHA-256 over its signed fields as 64 lower-case hexadecimal
    // digits. May throw QuorvaneError.
    virtual std::string mac(const Grant& grant) const = 0;
    // The highest revocation generation recorded. Throws QuorvaneError::storage when the
    // record cannot be read: an unreadable watermark must never pass for 0.
    virtual std::int64_t revocationWatermark() const = 0;
    // Raises the watermark to at least `target`; it never goes down. Throws when the
    // current value cannot be read (an unreadable record is left as it is) or the new
    // one cannot be written.
    virtual void raiseRevocationWatermark(std::int64_t target) const = 0;

    // The document's revocation generation is at least the watermark. False when the
    // watermark cannot be read.
    bool isCurrent(const QuorvaneMetadata& document) const noexcept;
    // The same answer; when the watermark cannot be read, `unreadable` receives the
    // reason, so the caller can tell the owner why no grant applies instead of passing
    // the failure off as an ordinary "no grant".
    bool isCurrent(const QuorvaneMetadata& document,
                   std::optional<QuorvaneError>& unreadable) const noexcept;
    // The grant carries a code equal to a freshly computed one. The comparison takes the
    // same time wherever the codes differ; a code that cannot be computed verifies nothing.
    bool verifies(const Grant& grant) const noexcept;
};

// A signer over a key held in memory, with its own watermark. Copies share the key and
// the watermark.
class GrantSigner final : public GrantSigning {
  public:
    static constexpr std::string_view macDomain = "quorvane.grant.mac.v1";
    static constexpr std::string_view randomFailureMessage =
        "Quorvane could not obtain secure random bytes for a grant signing key.";

    // Any length is taken as it is; only the keychain reader insists on 32 bytes.
    explicit GrantSigner(platform::ByteView keyData);

    // A signer for this process only: a random key made on first use and a watermark that
    // starts at 0. Its codes stop verifying when the process ends.
    static const GrantSigner& processEphemeral();

    // The eleven signed texts: the domain, the id (upper-case), digest, policy revision,
    // createdAt and expiresAt in whole seconds since 1970 (rounded down), the duration's
    // seconds with one decimal, then decidingDeviceID or "none", armedAt or "pending",
    // revokedAt or "live", deviceKillSwitch or "none". Scope and bindings enter through
    // the digest; the mac itself never does.
    static std::vector<std::string> fields(const Grant& grant);

    std::string mac(const Grant& grant) const override;
    std::int64_t revocationWatermark() const override;
    void raiseRevocationWatermark(std::int64_t target) const override;

  private:
    struct Watermark {
        std::mutex lock;
        std::int64_t stored = 0;
    };

    std::shared_ptr<const platform::SecureBytes> key_;
    std::shared_ptr<Watermark> anchor_;
};

// The signer whose key and watermark live in the broker-only group of the keychain, as
// two items readable without an owner prompt. The key is made on first use, read once
// and kept; the watermark is read on every call.
class KeychainGrantSigningKey final : public GrantSigning {
  public:
    static constexpr std::string_view account = "grant-signing-key.v1";
    static constexpr std::string_view watermarkAccount = "revocation-watermark.v1";
    static constexpr std::size_t keyByteCount = 32;

    static constexpr std::string_view creationMessage = "Could not create a grant signing key.";
    static constexpr std::string_view createdElsewhereMessage =
        "The grant signing key was created by another process and could not be read back.";
    static constexpr std::string_view keyLengthMessage =
        "The grant signing key record is not a 32-byte key.";
    static constexpr std::string_view watermarkFormatMessage =
        "The revocation anchor record is not a readable 8-byte count.";

    // Touches nothing in the keychain. Without a keychain the process's one is used.
    KeychainGrantSigningKey(std::string service,
                            KeychainAccessGroup::LaunchDecision accessGroupDecision,
                            std::shared_ptr<platform::Keychain> keychain = nullptr);

    const std::string& service() const noexcept { return service_; }

    std::string mac(const Grant& grant) const override;
    std::int64_t revocationWatermark() const override;
    void raiseRevocationWatermark(std::int64_t target) const override;

  private:
    GrantSigner signer() const;
    std::optional<GrantSigner> storedSigner(const std::optional<std::string>& group) const;
    std::int64_t readWatermark(const std::optional<std::string>& group) const;

    std::string service_;
    KeychainAccessGroup::LaunchDecision accessGroupDecision_;
    std::shared_ptr<platform::Keychain> keychain_;
    mutable std::mutex lock_;
    mutable std::optional<GrantSigner> loaded_;
};

// Secret values read under a grant, kept so further actions the same grant covers need
// no new owner authentication. An entry serves only its grant and the credential version
// it was read at, until the expiry the caller gives; at most 32 accounts are held and
// nothing is evicted to make room. Holds only what the broker hands it.
class GrantSecretCache {
  public:
    static constexpr std::size_t maximumEntries = 32;
    // The longest a caller lets an entry live after its read.
    static constexpr std::chrono::seconds sessionCeiling{43200};

    GrantSecretCache() = default;
    GrantSecretCache(const GrantSecretCache&) = delete;
    GrantSecretCache& operator=(const GrantSecretCache&) = delete;

    // Purges, then answers the account's value when it was read under this grant at this
    // version and has not expired; a mismatching entry is removed.
    std::optional<VaultSecret> secret(const std::string& account, const UUID& grantID,
                                      const std::optional<UUID>& credentialVersion, Date now);
    // Purges, then keeps the value unless it expires by `now` or a new account would
    // exceed the limit. Replaces any entry of the same account.
    void store(VaultSecret secret, const std::string& account, const UUID& grantID,
               const std::optional<UUID>& credentialVersion, Date expiresAt, Date now);
    void invalidate(const UUID& grantID);
    // Removes every entry whose expiry is at or before `now`.
    void purge(Date now);
    void clear();
    // Neither purges first.
    std::size_t entryCount() const;
    bool holdsAccount(const std::string& account) const;

  private:
    struct Entry {
        VaultSecret secret;
        UUID grantID;
        std::optional<UUID> credentialVersion;
        Date expiresAt;
    };

    void purgeLocked(Date now);

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace quorvane
