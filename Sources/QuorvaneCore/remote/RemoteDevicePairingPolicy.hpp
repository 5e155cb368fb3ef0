#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

struct QuorvaneMetadata;
struct RemoteRoster;
class GrantSigning;

// Why a phone may not be pinned. Each case reads as a complete sentence for the owner.
class PairingRefusal : public std::exception {
  public:
    enum class Case {
        deviceWasRevoked,
        keyWasRevoked,
        deviceNotInRoster,
        rosterKeyMismatch,
        tooManyPairedPhones,
        malformedRecord,
        pairingWithThisMac,
        staleQRPayload,
        ceremonyMismatch,
    };

    static PairingRefusal deviceWasRevoked(std::string phoneDeviceID);
    static PairingRefusal keyWasRevoked(std::string thumbprint);
    static PairingRefusal deviceNotInRoster(std::string phoneDeviceID);
    static PairingRefusal rosterKeyMismatch(std::string role);
    static PairingRefusal tooManyPairedPhones();
    static PairingRefusal malformedRecord();
    static PairingRefusal pairingWithThisMac();
    static PairingRefusal staleQRPayload();
    static PairingRefusal ceremonyMismatch();

    Case kind() const noexcept { return kind_; }
    // The device id, thumbprint or role the case carries; empty for the others.
    const std::string& payload() const noexcept { return payload_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const PairingRefusal& a, const PairingRefusal& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

  private:
    PairingRefusal(Case kind, std::string payload, std::string description);

    Case kind_;
    std::string payload_;
    std::string description_;
};

// The answer to one revocation statement; none of the ignoring cases changes anything.
struct RevocationOutcome {
    enum class Case {
        written,
        ignoredStaleSerial,
        ignoredUnpinnedSigner,
        ignoredBadSignature,
        refusedNamingThisMac,
        ignoredWrongAccount,
        alreadyKnown,
    };

    Case kind = Case::ignoredBadSignature;
    // written only.
    std::optional<DeviceRevocationRecord> record;
    std::vector<UUID> stampedGrantIDs;
    // ignoredStaleSerial only: the watermark the serial did not exceed.
    std::int64_t highestSeen = 0;

    static RevocationOutcome of(Case kind) {
        RevocationOutcome outcome;
        outcome.kind = kind;
        return outcome;
    }

    friend bool operator==(const RevocationOutcome&, const RevocationOutcome&) = default;
};

// Which phones may answer remote approvals for this machine: pinning after the pairing
// ceremony, the refusals a revocation, this machine's own id or the four-phone limit
// impose, unpinning, revocations signed by a paired phone, and the name a phone is shown
// under. Pure functions over the metadata document; those that change it do so only when
// they succeed. Ids, subjects and thumbprints compare as exact texts.
struct RemoteDevicePairingPolicy {
    RemoteDevicePairingPolicy() = delete;

    static constexpr std::string_view clearanceSentence =
        "This device will be served requests again. It cannot be paired with this computer again, "
        "and the grants it created stay ended.";

    // Throws PairingRefusal, or the display-text refusal for a name a phone may not show.
    static DevicePairingRecord pin(const std::string& phoneDeviceID, const std::string& deviceName,
                                   const platform::Bytes& sigPublicKey,
                                   const platform::Bytes& sigwPublicKey,
                                   const platform::Bytes& apvPublicKey,
                                   const platform::Bytes& sumPublicKey,
                                   const platform::Bytes& sum2PublicKey,
                                   std::string_view macDeviceID, Date now,
                                   QuorvaneMetadata& document);
    // After both screens showed the same six words: binds what was confirmed to the code
    // this machine showed and to the keys the account lists, then pins as above.
    static DevicePairingRecord pin(const std::string& phoneDeviceID,
                                   const RemoteSASInputs& confirmedBy,
                                   const RemotePairingPayload& boundTo, const RemoteRoster& from,
                                   Date now, QuorvaneMetadata& document);

    static std::optional<PairingRefusal> pairingRefusal(std::string_view phoneDeviceID,
                                                        const std::vector<std::string>& thumbprints,
                                                        std::string_view macDeviceID,
                                                        const QuorvaneMetadata& document);
    static std::optional<DevicePairingRecord> unpair(std::string_view phoneDeviceID,
                                                     QuorvaneMetadata& document);
    static std::optional<DevicePairingRecord> pairing(std::string_view phoneDeviceID,
                                                      const QuorvaneMetadata& document);
    static bool isServedAndPaired(std::string_view phoneDeviceID, const QuorvaneMetadata& document);

    // Never throws.
    static RevocationOutcome verifyAndRecordRevocation(const RemoteRevocationStatement& statement,
                                                       platform::ByteView signature,
                                                       std::string_view macDeviceID,
                                                       std::string_view accountSubject, Date now,
                                                       QuorvaneMetadata& document,
                                                       const GrantSigning& grantSigner) noexcept;
    static std::size_t clearRevocations(std::string_view deviceID, Date now,
                                        QuorvaneMetadata& document);
    static RemoteRevocationStatement statement(std::string accountSubject,
                                               std::string revokedDeviceID, Date revokedAt,
                                               std::string revokingDeviceID, std::int64_t serial,
                                               RemoteRevocationReason reason);

    static std::string renderableDeviceName(const DevicePairingRecord* pin,
                                            std::string_view fallback);
    static std::string renderableDeviceName(std::string_view phoneDeviceID,
                                            const QuorvaneMetadata& document);
};

}  // namespace quorvane
