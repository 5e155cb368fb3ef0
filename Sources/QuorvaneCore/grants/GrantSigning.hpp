#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "QuorvaneCore/grants/RevokedGrants.hpp"
#include "QuorvaneCore/keychain/BrokerOnlyKey.hpp"
#include "QuorvaneCore/keychain/BrokerOnlyRecord.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

// Signs grants and keeps the revocation watermark and the record of ended grants outside
// the document. A grant authorizes only with a code from this computer's key, a document
// whose revocation generation is below the watermark (an older copy put back after a
// revocation) authorizes nothing, and a grant the record says was ended stays ended in
// any copy of the document, whatever its generation. Implementations are shared by
// several brokers at once, so every operation is const and thread-safe.
class GrantSigning {
  public:
    // What isCurrent reports when an implementation fails without saying why.
    static constexpr std::string_view unreadableWatermarkMessage =
        "The revocation anchor could not be read, so no auto-allow grant applies.";
    static constexpr std::string_view unreadableRevocationsMessage =
        "The record of revoked grants could not be read, so no auto-allow grant applies.";

    virtual ~GrantSigning() = default;

    // The grant's code: HMAC-SHA-256 over its signed fields as 64 lower-case hexadecimal
    // digits. May throw QuorvaneError.
    virtual std::string mac(const Grant& grant) const = 0;
    // The highest revocation generation recorded, or none when no watermark was ever
    // recorded. Throws QuorvaneError::storage when the record cannot be read: an
    // unreadable watermark must never pass for 0.
    virtual std::optional<std::int64_t> revocationWatermark() const = 0;
    // Raises the watermark to at least `target`, recording it when none exists yet (even
    // for 0); it never goes down. Throws when the current value cannot be read (an
    // unreadable record is left as it is) or the new one cannot be written.
    virtual void raiseRevocationWatermark(std::int64_t target) const = 0;
    // The record of ended grants, or none when it was never written. Throws
    // QuorvaneError::storage when it cannot be read: an unreadable record must never pass
    // for a missing one.
    virtual std::optional<RevokedGrants> revokedGrants() const = 0;
    // Reads the record, lets `change` change it and stores the result, with no other
    // change of it in between; throws when it cannot be read or written (and then stores
    // nothing).
    using RevokedGrantsChange = std::function<void(std::optional<RevokedGrants>&)>;
    virtual void changeRevokedGrants(const RevokedGrantsChange& change) const = 0;

    // Records that the grants `ended` (each as the document held it before the change that
    // ends it) are ended, before that change is saved: a save that fails afterwards still
    // leaves them ended. A record never written is first filled from `document`, as
    // fillRevokedGrants does. Throws when the record cannot be read or written.
    void recordEndedGrants(const std::vector<Grant>& ended, const QuorvaneMetadata& document,
                           Date now) const;
    // Writes the record from `document` when none was ever written: every grant it holds
    // that was revoked or ended by its phone. Changes nothing otherwise.
    void fillRevokedGrants(const QuorvaneMetadata& document, Date now) const;

    // The document's revocation generation is at least the watermark. A missing
    // watermark vouches only for a document that never needed one (no grants, generation
    // 0 or below): one deleted beside an older document put back must not revive what
    // was revoked. False when the watermark cannot be read or is missing otherwise.
    bool isCurrent(const QuorvaneMetadata& document) const noexcept;
    // The same answer; when the watermark cannot be read or is missing where the
    // document needs one, or the record of ended grants cannot be read, `unreadable`
    // receives the reason, so the caller can tell the owner why no grant applies instead
    // of passing the failure off as an ordinary "no grant". A record never written is
    // filled from `document` first (fillRevokedGrants), so an installation from before
    // the record keeps what its document revoked.
    bool isCurrent(const QuorvaneMetadata& document,
                   std::optional<QuorvaneError>& unreadable) const noexcept;
    // Before `document` gains a grant: records the watermark when none exists and the
    // document never needed one, so the new grant is not refused on its next read. When
    // the watermark is missing from a document that does need one, nothing is recorded
    // (that would vouch for whatever the document holds) and the unreadable error is
    // thrown. Passes on read and write failures.
    void anchorRevocationWatermark(const QuorvaneMetadata& document) const;
    // The grant carries a code equal to a freshly computed one, and unless the row itself
    // says it was ended, the record of ended grants does not name it. The comparison takes
    // the same time wherever the codes differ; a code that cannot be computed, or a record
    // that cannot be read, verifies nothing.
    bool verifies(const Grant& grant) const noexcept;
    // The code alone, whatever the record says.
    bool codeVerifies(const Grant& grant) const noexcept;
};

// A signer over a key held in memory, with its own watermark. Copies share the key and
// the watermark.
class GrantSigner final : public GrantSigning {
  public:
    // Version 2 since the covering digest took in the targets of the covered bindings:
    // a grant signed before then was approved without them, so its code no longer
    // verifies and the owner's list shows it as not honoured rather than in force.
    static constexpr std::string_view macDomain = "quorvane.grant.mac.v2";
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
    // Always recorded: the watermark lives in memory from the start, where nothing else
    // can remove it.
    std::optional<std::int64_t> revocationWatermark() const override;
    void raiseRevocationWatermark(std::int64_t target) const override;
    // Always recorded, as the watermark is; it starts empty.
    std::optional<RevokedGrants> revokedGrants() const override;
    void changeRevokedGrants(const RevokedGrantsChange& change) const override;

  private:
    struct Watermark {
        std::mutex lock;
        std::int64_t stored = 0;
        std::optional<RevokedGrants> revoked = RevokedGrants{};
    };

    std::shared_ptr<const platform::SecureBytes> key_;
    std::shared_ptr<Watermark> anchor_;
};

// The signer whose key, watermark and record of ended grants live in the broker-only
// group of the keychain, as three items readable without an owner prompt. The key is
// made on first use, read once and kept; the watermark and the record are read on every
// call.
class KeychainGrantSigningKey final : public GrantSigning {
  public:
    static constexpr std::string_view account = "grant-signing-key.v1";
    static constexpr std::string_view watermarkAccount = "revocation-watermark.v1";
    static constexpr std::string_view revokedGrantsAccount = "revoked-grants.v1";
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

    const std::string& service() const noexcept { return key_.service(); }

    std::string mac(const Grant& grant) const override;
    // None when the record does not exist.
    std::optional<std::int64_t> revocationWatermark() const override;
    void raiseRevocationWatermark(std::int64_t target) const override;
    std::optional<RevokedGrants> revokedGrants() const override;
    void changeRevokedGrants(const RevokedGrantsChange& change) const override;

  private:
    std::optional<std::int64_t> readWatermark(const std::optional<std::string>& group) const;

    BrokerOnlyKey key_;
    BrokerOnlyRecord revoked_;
};

// What a secret kept under a grant was read for: the grant exactly as signed (its id,
// covering digest and code), the binding and the connection and item behind it, and the
// credential version. A grant rewritten in the document (widened, extended, re-signed)
// has another digest or code, so it never meets a value read under the original.
struct GrantSecretKey {
    std::string account;
    UUID bindingID;
    UUID connectionID;
    UUID vaultItemID;
    UUID grantID;
    std::string grantDigest;
    std::optional<std::string> grantMAC;
    std::optional<UUID> credentialVersion;

    // The key of a value read through `binding`, `connection` and `item` under `grant`.
    static GrantSecretKey of(const Grant& grant, const Binding& binding,
                             const Connection& connection, const VaultItem& item);

    friend bool operator==(const GrantSecretKey&, const GrantSecretKey&) = default;
};

// Secret values read under a grant, kept so further actions the same grant covers need
// no new owner authentication. An entry serves only a read with its whole key, until the
// expiry the caller gives; one entry is held per account, binding, connection and item,
// at most 32 in all, and nothing is evicted to make room. Holds only what the broker
// hands it.
class GrantSecretCache {
  public:
    static constexpr std::size_t maximumEntries = 32;
    // The longest a caller lets an entry live after its read.
    static constexpr std::chrono::seconds sessionCeiling{43200};

    GrantSecretCache() = default;
    GrantSecretCache(const GrantSecretCache&) = delete;
    GrantSecretCache& operator=(const GrantSecretCache&) = delete;

    // Purges, then answers the value read under exactly this key when it has not
    // expired. An entry of the same binding road under another key is removed, and so is
    // every entry of the key's grant id read under another digest or code: that grant
    // no longer exists as it was when they were read.
    std::optional<VaultSecret> secret(const GrantSecretKey& key, Date now);
    // Purges, then keeps the value unless it expires by `now` or a new entry would
    // exceed the limit. Replaces any entry of the same account, binding, connection and
    // item.
    void store(VaultSecret secret, const GrantSecretKey& key, Date expiresAt, Date now);
    void invalidate(const UUID& grantID);
    // Removes every entry whose expiry is at or before `now`.
    void purge(Date now);
    void clear();
    // Neither purges first.
    std::size_t entryCount() const;
    bool holdsAccount(const std::string& account) const;

  private:
    // Where a value was read from: one entry each.
    using Road = std::tuple<std::string, UUID, UUID, UUID>;
    struct Entry {
        VaultSecret secret;
        GrantSecretKey key;
        Date expiresAt;
    };

    static Road roadOf(const GrantSecretKey& key);
    void purgeLocked(Date now);

    mutable std::mutex mutex_;
    std::map<Road, Entry> entries_;
};

}  // namespace quorvane
