#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuorvaneCore/keychain/BrokerOnlyKey.hpp"
#include "QuorvaneCore/keychain/BrokerOnlyRecord.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/EndedPhones.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// Codes the pins and revocations of paired phones with a key the broker alone holds. The
// metadata document is writable by every process of the owner's user, so a row there is
// trusted only when its code verifies: a row that carries none, or was changed after it
// was coded, or was coded under another key, vouches for no phone. Implementations are
// shared by every broker of a process, so every operation is const and thread-safe.
class DeviceRecordSigning {
  public:
    static constexpr std::string_view pinDomain = "quorvane.device-pin.mac.v1";
    static constexpr std::string_view revocationDomain = "quorvane.device-revocation.mac.v1";

    virtual ~DeviceRecordSigning() = default;

    // HMAC-SHA-256 over the canonical encoding of `fields`, as 64 lower-case hexadecimal
    // digits. May throw QuorvaneError.
    virtual std::string code(const std::vector<std::string>& fields) const = 0;
    // Whether the rows kept from before rows carried codes were coded once already.
    // Throws QuorvaneError::storage when the record cannot be read: an unreadable record
    // must never pass for a missing one, which would code whatever the document holds now.
    virtual bool migrationRecorded() const = 0;
    // Records that they were; recording it again changes nothing.
    virtual void recordMigration() const = 0;
    // The record of unpaired and revoked phones, or none when it was never written.
    // Throws QuorvaneError::storage when it cannot be read: an unreadable record must never
    // pass for a missing one.
    virtual std::optional<EndedPhones> endedPhones() const = 0;
    // Reads the record, lets `change` change it and stores the result, with no other
    // change of it in between; throws when it cannot be read or written (and then stores
    // nothing).
    using EndedPhonesChange = std::function<void(std::optional<EndedPhones>&)>;
    virtual void changeEndedPhones(const EndedPhonesChange& change) const = 0;

    // The signed texts: the domain, then every stored field in its stored form (keys in
    // base64, dates in whole seconds since 1970, absent dates as "live"). The code itself
    // never enters.
    static std::vector<std::string> fields(const DevicePairingRecord& pin);
    static std::vector<std::string> fields(const DeviceRevocationRecord& revocation);

    std::string mac(const DevicePairingRecord& pin) const { return code(fields(pin)); }
    std::string mac(const DeviceRevocationRecord& revocation) const {
        return code(fields(revocation));
    }
    // The row carries a code equal to a freshly computed one. The comparison takes the
    // same time wherever the codes differ; a code that cannot be computed verifies nothing.
    bool verifies(const DevicePairingRecord& pin) const noexcept;
    bool verifies(const DeviceRevocationRecord& revocation) const noexcept;

    // True the first time this process asks about `notice`: the owner is told about an
    // untrusted row once, not on every read of the document. At most `maximumNotices`
    // are remembered; past that the memory starts again.
    static constexpr std::size_t maximumNotices = 256;
    bool firstNotice(const std::string& notice) const;

  private:
    struct Notices {
        std::mutex lock;
        std::set<std::string> told;
    };
    // Copies share it.
    std::shared_ptr<Notices> notices_ = std::make_shared<Notices>();
};

// A signer over a key held in memory. Copies share the key and the migration record.
class DeviceRecordSigner final : public DeviceRecordSigning {
  public:
    static constexpr std::string_view randomFailureMessage =
        "Quorvane could not obtain secure random bytes for a paired phone's record key.";

    // `migrated` false leaves the migration to be run once, as on a keychain that never
    // held the key.
    explicit DeviceRecordSigner(platform::ByteView keyData, bool migrated = true);

    // A signer for this process only: a random key made on first use, with the migration
    // recorded from the start, so it trusts only the rows it coded itself.
    static const DeviceRecordSigner& processEphemeral();

    std::string code(const std::vector<std::string>& fields) const override;
    bool migrationRecorded() const override;
    void recordMigration() const override;
    // Always recorded; it starts empty.
    std::optional<EndedPhones> endedPhones() const override;
    void changeEndedPhones(const EndedPhonesChange& change) const override;

  private:
    struct Ended {
        std::mutex lock;
        std::optional<EndedPhones> record = EndedPhones{};
    };

    std::shared_ptr<const platform::SecureBytes> key_;
    std::shared_ptr<std::atomic<bool>> migrated_;
    std::shared_ptr<Ended> ended_ = std::make_shared<Ended>();
};

// The signer whose key, migration record and record of ended phones live in the
// broker-only group of the keychain. The key is made on first use, read once and kept;
// the migration record is read until it is found, the record of ended phones on every
// call.
class KeychainDeviceRecordKey final : public DeviceRecordSigning {
  public:
    static constexpr std::string_view account = "device-record-key.v1";
    static constexpr std::string_view migrationAccount = "device-record-migration.v1";
    static constexpr std::string_view endedPhonesAccount = "ended-phones.v1";
    static constexpr std::size_t keyByteCount = 32;

    static constexpr std::string_view creationMessage =
        "Could not create the key that vouches for paired phones.";
    static constexpr std::string_view createdElsewhereMessage =
        "The key that vouches for paired phones was created by another process and could "
        "not be read back.";
    static constexpr std::string_view keyLengthMessage =
        "The record of the key that vouches for paired phones is not a 32-byte key.";
    static constexpr std::string_view unavailableMessage =
        "The key that vouches for paired phones is unavailable (";
    static constexpr std::string_view unsavedMessage =
        "Could not save the key that vouches for paired phones (";

    // Touches nothing in the keychain. Without a keychain the process's one is used.
    KeychainDeviceRecordKey(std::string service,
                            KeychainAccessGroup::LaunchDecision accessGroupDecision,
                            std::shared_ptr<platform::Keychain> keychain = nullptr);

    std::string code(const std::vector<std::string>& fields) const override;
    bool migrationRecorded() const override;
    void recordMigration() const override;
    std::optional<EndedPhones> endedPhones() const override;
    void changeEndedPhones(const EndedPhonesChange& change) const override;

  private:
    BrokerOnlyKey key_;
    BrokerOnlyRecord ended_;
    mutable std::atomic<bool> migrated_{false};
};

// Which of the document's phone rows the broker acts on. Pins whose code does not verify
// are set aside, so nothing verifies a phone's signature with their keys, seals a
// summary to them or counts them as paired; so are pins the record of ended phones ends
// (an unpaired phone's pin put back); of those left, wherever loading put them, the four
// paired last are the paired phones and the others are set aside too. When that record
// cannot be read, every pin is set aside. A revocation only ever withdraws trust, so
// one whose code does not verify still revokes; only its clearance is set aside, so that
// nothing but a clearance this broker wrote serves a revoked phone again; a revocation
// the record keeps and the document lost counts as the record keeps it. Nothing set
// aside is deleted: it goes back into the document as it was stored.
struct DeviceRecordTrust {
    DeviceRecordTrust() = delete;

    struct Withheld {
        // Taken out of the document's pins.
        std::vector<DevicePairingRecord> pins;
        // The unverified revocations as stored; the document keeps them without clearance.
        std::vector<DeviceRevocationRecord> revocations;
        // Trusted pins past the four phones the broker acts on: those paired first.
        std::vector<DevicePairingRecord> beyondLimit;
        // Coded pins the record of ended phones ends, or every pin when it is unreadable.
        std::vector<DevicePairingRecord> ended;
        // The revocations the record kept that the document had lost, now in the trusted
        // document.
        std::vector<DeviceRevocationRecord> reinstated;
        // The record of ended phones could not be read.
        bool unreadableRecord = false;

        bool empty() const {
            return pins.empty() && revocations.empty() && beyondLimit.empty() && ended.empty() &&
                   reinstated.empty() && !unreadableRecord;
        }
    };

    // Leaves in `document` only what the broker trusts, as described above, and answers
    // what it set aside.
    static Withheld withhold(QuorvaneMetadata& document, const DeviceRecordSigning& signer);
    // After a change of a document `withhold` was applied to: codes every pin and
    // revocation the change wrote, keeps each such revocation of a pinned phone in the
    // record of ended phones (before the document is saved, so a failed save still
    // leaves it kept), then puts back what was set aside, except a pin of a phone the
    // change pinned anew (the owner's pairing replaces it) and a revocation the change
    // rewrote. A record that cannot be written leaves the revocation to the document.
    static void restore(QuorvaneMetadata& document, Withheld withheld,
                        const DeviceRecordSigning& signer);
    // The one-time migration: codes every pin and revocation that carries no code at all,
    // leaving alone a row whose code does not verify. Answers how many it coded.
    static std::size_t codeUncoded(QuorvaneMetadata& document, const DeviceRecordSigning& signer);
    // Lets `change` change the record of ended phones; a record never written is first
    // filled from `trusted` (a document `withhold` was applied to), as fillEndedPhones
    // does. Throws when the record cannot be read or written.
    static void changeEndedPhones(const QuorvaneMetadata& trusted, const DeviceRecordSigning& signer,
                                  const std::function<void(EndedPhones&)>& change);
    // Writes the record from `trusted` when none was ever written: every revocation it
    // holds of a phone it pins. Changes nothing otherwise.
    static void fillEndedPhones(const QuorvaneMetadata& trusted, const DeviceRecordSigning& signer);

    // Runs `change` over the trusted rows of `document` and puts the rest back after it;
    // what the change wrote carries the broker's code. A throwing change leaves the
    // document to the caller's store, which saves nothing.
    template <class Change>
    static auto changed(QuorvaneMetadata& document, const DeviceRecordSigning& signer,
                        Change&& change) {
        Withheld withheld = withhold(document, signer);
        if constexpr (std::is_void_v<decltype(change(document))>) {
            change(document);
            restore(document, std::move(withheld), signer);
        } else {
            auto result = change(document);
            restore(document, std::move(withheld), signer);
            return result;
        }
    }

    // What the owner is told about a row set aside; a revocation's names the phone it
    // revokes as the caller found it.
    static std::string untrustedPinNotice(const DevicePairingRecord& pin);
    // What the owner is told about a pin set aside beyond the four phones.
    static std::string pinBeyondLimitNotice(const DevicePairingRecord& pin);
    static std::string untrustedRevocationNotice(const std::string& revokedPhoneName);
    // What the owner is told about a pin of a phone that was unpaired after it was paired.
    static std::string endedPinNotice(const DevicePairingRecord& pin);
    // What the owner is told about a revocation the document had lost.
    static std::string lostRevocationNotice(const std::string& revokedPhoneName);
    static constexpr std::string_view unreadableRecordNotice =
        "The record of the phones this computer unpaired or saw revoked could not be read, so "
        "no paired phone is trusted: none answers a request or is sent one.";
};

}  // namespace quorvane
