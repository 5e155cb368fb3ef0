#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/keychain/BrokerOnlyKey.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/ValueNaming.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

// One connection the broker verified a credential for: the connection, the vault item it
// reached the credential through, the owner's name for the connection at that verification
// (the one the owner's passphrase prompt named), and when it passed.
struct CredentialVerifiedFor {
    UUID connectionID;
    UUID vaultItemID;
    std::string connectionLabel;
    Date verifiedAt{};

    // Whether this is the verification of that connection through that vault item.
    bool names(const UUID& connection, const UUID& vaultItem) const noexcept {
        return connectionID == connection && vaultItemID == vaultItem;
    }

    // {"connectionID","vaultItemID","connectionLabel","verifiedAt"}; reading throws
    // DecodingError.
    nlohmann::json toJSON() const;
    static CredentialVerifiedFor fromJSON(const nlohmann::json& object);

    friend bool operator==(const CredentialVerifiedFor&, const CredentialVerifiedFor&) = default;
};

// What the broker itself learnt of one credential when a provider last accepted it: which
// provider, which account (the provider's identifier and its login), when, a short
// fingerprint that tells two credentials apart and reveals nothing of either, and which
// connections it was verified for. Kept beside the credential's keychain item, never in
// the metadata document, so an edit of the document can neither make nor move it.
struct VerifiedCredential {
    // The most a login, an identifier or a connection's name keeps.
    static constexpr std::size_t longestName = 128;
    // The most connections one credential is remembered for, the latest kept.
    static constexpr std::size_t mostConnections = 16;

    // The provider's slug.
    std::string provider;
    std::optional<std::string> accountID;
    std::optional<std::string> accountLogin;
    Date verifiedAt{};
    // Sixteen lower-case hexadecimal digits.
    std::string fingerprint;
    // The connections it was verified for, oldest first. Empty in a record written before
    // the broker kept them: such a credential is one to verify again.
    std::vector<CredentialVerifiedFor> verifiedFor;

    // {"provider","verifiedAt","fingerprint"} always, "accountID", "accountLogin" and
    // "verifiedFor" when present; a record that does not read throws QuorvaneError::storage.
    platform::Bytes encoded() const;
    static VerifiedCredential decoded(platform::ByteView bytes);

    // "ab12 cd34 ef56 7890": the fingerprint as the prompts show it.
    std::string shownFingerprint() const { return shown(fingerprint); }
    // Any fingerprint so.
    static std::string shown(std::string_view fingerprint);

    // Its verification for that connection through that vault item; null when it has none.
    const CredentialVerifiedFor* verificationFor(const UUID& connectionID,
                                                 const UUID& vaultItemID) const noexcept;
    // This record as it replaces `before`: when both are of one credential (the same
    // provider, account and fingerprint), the other connections `before` was verified for
    // stay, behind this record's own and at most `mostConnections` in all.
    VerifiedCredential replacing(const std::optional<VerifiedCredential>& before) const;
    // Takes the connection out of those it was verified for.
    void forget(const UUID& connectionID);

    friend bool operator==(const VerifiedCredential&, const VerifiedCredential&) = default;
};

// The one credential the broker last verified a connection to reach: the keychain account
// and vault item it read it through, its fingerprint, the owner's name for the connection at
// that verification and when it passed (with the provider's expiry of the credential, where
// the provider gave one). Kept under the connection in the broker-only group, so that however
// the document is rewritten a connection reaches one credential, and the broker's gate, its
// prompts and the window all count a verification's minutes from this record.
struct VerifiedConnection {
    UUID connectionID;
    std::string keychainAccount;
    UUID vaultItemID;
    // Sixteen lower-case hexadecimal digits, as VerifiedCredential's.
    std::string fingerprint;
    std::string connectionLabel;
    Date verifiedAt{};
    std::optional<Date> providerExpiresAt;
    // The fingerprint of another value a later verification read through the same item
    // without its prompt naming the change (the value under the keychain account was
    // replaced): not verified, only there for the next verification's prompt to name.
    std::optional<std::string> unconfirmedFingerprint;

    // Whether the connection's document rows reach the credential this record names:
    // through the recorded vault item, under the recorded keychain account.
    bool reachesThrough(const UUID& vaultItem, std::string_view account) const noexcept {
        return vaultItemID == vaultItem && keychainAccount == account;
    }

    // {"connectionID","keychainAccount","vaultItemID","fingerprint","connectionLabel",
    // "verifiedAt"} always, "providerExpiresAt" and "unconfirmedFingerprint" when present;
    // a record that does not read throws QuorvaneError::storage.
    platform::Bytes encoded() const;
    static VerifiedConnection decoded(platform::ByteView bytes);

    friend bool operator==(const VerifiedConnection&, const VerifiedConnection&) = default;
};

// What the broker keeps of a connection the owner removed in the window once it forgot the
// connection's record: the name it was last verified under, when, the fingerprint of the
// credential it reached, and when it was removed. No id: an id written back later is one the
// broker never verified, and this only lets its prompt name the removed connection whose
// name it reads like.
struct RemovedConnection {
    std::string connectionLabel;
    Date verifiedAt{};
    // Sixteen lower-case hexadecimal digits, as VerifiedCredential's.
    std::string fingerprint;
    Date removedAt{};
    // The id it was forgotten under, so a row written back under it is told as one whose
    // record Quorvane no longer keeps; none in a memo an earlier build wrote.
    std::optional<UUID> connectionID{};

    // {"connectionLabel","verifiedAt","fingerprint","removedAt"}, and "connectionID" where
    // it is known (a build that does not know the key passes over it); reading throws
    // DecodingError.
    nlohmann::json toJSON() const;
    static RemovedConnection fromJSON(const nlohmann::json& object);

    friend bool operator==(const RemovedConnection&, const RemovedConnection&) = default;
};

// What the window is told of the broker's records: for one connection, the credential the
// broker last verified it to reach (by keychain account and vault item) and when. Never the
// fingerprint.
struct RecordedVerification {
    std::string keychainAccount;
    CredentialVerifiedFor verifiedFor;
    // The provider's expiry of the credential, where the provider gave one.
    std::optional<Date> providerExpiresAt;
    // Only an older record names the connection, one the broker's gate no longer takes: a
    // credential's record written before the broker kept records of connections, or the
    // connection's own record of a value since replaced. The connection was verified once
    // and needs one verification more; a connection no entry names was never verified.
    bool earlier = false;
    // What the keychain names the value under the account, as the broker service reads it
    // from its own files, which no process of the owner's writes: unknown where it did not
    // say (a service of an earlier build).
    ValueNaming valueNaming{};

    // Whether this names `connection` as it reaches its credential through `item` now.
    bool names(const UUID& connectionID, const UUID& vaultItemID,
               std::string_view itemKeychainAccount) const noexcept {
        return keychainAccount == itemKeychainAccount &&
               verifiedFor.names(connectionID, vaultItemID);
    }

    // {"keychainAccount"} and the fields of CredentialVerifiedFor, "providerExpiresAt" when
    // present, "earlier": true when earlier, "valueName": {"itemID","itemName"} ("fieldID"
    // when present) for a named value and "valueUnnamed": true for an unnamed one; reading
    // throws DecodingError, an entry without "earlier" is one the gate takes and one without
    // either of the last two names its value as unknown.
    nlohmann::json toJSON() const;
    static RecordedVerification fromJSON(const nlohmann::json& object);

    friend bool operator==(const RecordedVerification&, const RecordedVerification&) = default;
};

// Where the broker keeps its records of verified credentials, one per keychain account,
// and the key of their fingerprints.
class VerifiedCredentials {
  public:
    virtual ~VerifiedCredentials() = default;
    // None when the broker never verified the credential (or did before it kept records).
    // Throws QuorvaneError::storage when a record cannot be read.
    virtual std::optional<VerifiedCredential> record(const std::string& keychainAccount) const = 0;
    // Replaces the account's record (VerifiedCredential::replacing, under one lock with
    // the read of the one it replaces); throws QuorvaneError::storage when it cannot.
    virtual void keep(const std::string& keychainAccount, const VerifiedCredential& record) const = 0;
    // The credential the broker last verified `connectionID` to reach; none when it never
    // did (or did before it kept these records). Throws QuorvaneError::storage when the
    // record cannot be read.
    virtual std::optional<VerifiedConnection> connection(const UUID& connectionID) const = 0;
    // Replaces the connection's record; throws QuorvaneError::storage when it cannot.
    virtual void keepConnection(const VerifiedConnection& record) const = 0;
    // Every connection record the broker keeps, whatever the document lists now (a row
    // that left it, or one another row's id replaced, too), in the order first recorded;
    // one that no longer reads is left out. Throws QuorvaneError::storage when the list of
    // them cannot be read.
    virtual std::vector<VerifiedConnection> recordedConnections() const = 0;
    // Lists, once, the records of connections kept before the broker listed them: a no-op
    // once the list exists. `ids` are only where to look (the document's connections and
    // those the credentials' records name); only a record found under one is listed.
    void listEarlierConnections(const std::vector<UUID>& ids) const {
        listEarlierConnectionsFrom([&] { return ids; });
    }
    // The same, with where to look asked only when the list does not exist yet: finding it
    // reads every credential's record, which the window's every look at the records would
    // otherwise pay for.
    virtual void listEarlierConnectionsFrom(
        const std::function<std::vector<UUID>()>& ids) const = 0;
    // Takes `connectionID` out of the connections the account's credential was verified for;
    // nothing when it is not among them. Throws QuorvaneError::storage when it cannot.
    virtual void forget(const std::string& keychainAccount, const UUID& connectionID) const = 0;

    // The most removed connections kept, the latest.
    static constexpr std::size_t mostRemoved = 32;
    // Forgets a connection the owner removed: what it was verified as is kept among the
    // removed connections first, then it is taken out of the records of the credentials
    // under `accounts` and under the account its own record names, then its own record and
    // its entry in the list go. The same id written back later is one the broker never
    // verified; a failure part way never leaves it reaching more than before. Whether the
    // broker had verified it. Throws QuorvaneError::storage when a step cannot be done.
    bool forgetConnection(const UUID& connectionID, const std::vector<std::string>& accounts,
                          Date removedAt) const;
    // The connections forgotten so, oldest first; none when the memo does not read.
    virtual std::vector<RemovedConnection> removedConnections() const = 0;

    // What a verification that passed records: the credential's record under its account,
    // then the connection's, which names that credential alone from then on, then the
    // connection is taken out of the credential it reached before, so that pointing its rows
    // back there is refused like any other credential it was not verified for. In this order
    // a failure part way leaves the connection reaching at most what it reached before.
    void recordVerification(const std::string& keychainAccount, const VerifiedCredential& record,
                            const VerifiedConnection& connectionRecord) const;

    // What the window is told of the connections the broker recorded: the credential each
    // was last verified to reach. One whose credential's record no longer holds the value
    // verified for it or no longer names it is told as earlier (RecordedVerification).
    std::vector<RecordedVerification> recordedVerifications() const;
    // The fingerprint of a credential's bytes: a code under a key only the broker holds,
    // so it cannot be checked against guesses of the value.
    virtual std::string fingerprint(platform::ByteView credential) const = 0;

  protected:
    static std::string fingerprintUnder(platform::ByteView key, platform::ByteView credential);
    // Keeps `removed` among the removed connections, the latest mostRemoved.
    virtual void keepRemoved(const RemovedConnection& removed) const = 0;
    // Removes the connection's own record and its entry in the list.
    virtual void dropConnection(const UUID& connectionID) const = 0;
};

// Records that live as long as the process, under a random key of its own: for a broker
// that has no keychain to keep them in.
class InMemoryVerifiedCredentials final : public VerifiedCredentials {
  public:
    InMemoryVerifiedCredentials();
    std::optional<VerifiedCredential> record(const std::string& keychainAccount) const override;
    void keep(const std::string& keychainAccount, const VerifiedCredential& record) const override;
    std::optional<VerifiedConnection> connection(const UUID& connectionID) const override;
    void keepConnection(const VerifiedConnection& record) const override;
    std::vector<VerifiedConnection> recordedConnections() const override;
    void listEarlierConnectionsFrom(const std::function<std::vector<UUID>()>&) const override {}
    void forget(const std::string& keychainAccount, const UUID& connectionID) const override;
    std::vector<RemovedConnection> removedConnections() const override;
    std::string fingerprint(platform::ByteView credential) const override;

  protected:
    void keepRemoved(const RemovedConnection& removed) const override;
    void dropConnection(const UUID& connectionID) const override;

  private:
    platform::SecureBytes key_;
    mutable std::mutex lock_;
    mutable std::map<std::string, VerifiedCredential> records_;
    mutable std::map<UUID, VerifiedConnection> connections_;
    mutable std::vector<UUID> recordedOrder_;
    mutable std::vector<RemovedConnection> removed_;
};

// Records kept in the broker-only group of the keychain, readable without an owner prompt:
// where the broker runs under its own account, no process of the owner's user can read,
// write or delete them.
class KeychainVerifiedCredentials final : public VerifiedCredentials {
  public:
    static constexpr std::string_view keyAccount = "credential-fingerprint-key.v1";
    // A record's account: this, then the credential's keychain account.
    static constexpr std::string_view recordPrefix = "verified-credential.v1:";
    // A connection's record's account: this, then the connection's identifier.
    static constexpr std::string_view connectionPrefix = "verified-connection.v1:";
    // The account of the list of connections recorded under connectionPrefix. The keychain
    // names its files by a digest of service and account, so it cannot list them: the
    // broker keeps its own list, written before each record it adds, so that it names every
    // record there is (and perhaps one whose write failed, which reads as none). It keeps the
    // removed connections too, under a key a build that does not know them passes over.
    static constexpr std::string_view connectionListAccount = "verified-connections.v1";
    static constexpr std::size_t keyByteCount = 32;

    // Touches nothing in the keychain. Without a keychain the process's one is used.
    KeychainVerifiedCredentials(std::string service,
                                KeychainAccessGroup::LaunchDecision accessGroupDecision,
                                std::shared_ptr<platform::Keychain> keychain = nullptr);

    std::optional<VerifiedCredential> record(const std::string& keychainAccount) const override;
    void keep(const std::string& keychainAccount, const VerifiedCredential& record) const override;
    std::optional<VerifiedConnection> connection(const UUID& connectionID) const override;
    void keepConnection(const VerifiedConnection& record) const override;
    std::vector<VerifiedConnection> recordedConnections() const override;
    void listEarlierConnectionsFrom(
        const std::function<std::vector<UUID>()>& ids) const override;
    void forget(const std::string& keychainAccount, const UUID& connectionID) const override;
    std::vector<RemovedConnection> removedConnections() const override;
    std::string fingerprint(platform::ByteView credential) const override;

  protected:
    void keepRemoved(const RemovedConnection& removed) const override;
    void dropConnection(const UUID& connectionID) const override;

  private:
    // Adds `ids` to the list; `onlyWhenAbsent`: only when there is no list yet.
    void list(const std::vector<UUID>& ids, bool onlyWhenAbsent) const;

    BrokerOnlyKey key_;
};

}  // namespace quorvane
