#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// The one row through which this machine trusts a phone: its id, name and five P-256
// keys with their thumbprints. Anything that can write the metadata document can add or
// change a row, so the broker trusts one only when its code verifies under the key the
// broker alone holds (DeviceRecordSigning).
struct DevicePairingRecord {
    static constexpr std::size_t maximumPairedPhones = 4;

    std::string phoneDeviceID;
    std::string deviceName;
    platform::Bytes sigPublicKey;
    platform::Bytes sigwPublicKey;
    platform::Bytes apvPublicKey;
    platform::Bytes sumPublicKey;
    platform::Bytes sum2PublicKey;
    std::string sigThumbprint;
    std::string sigwThumbprint;
    std::string apvThumbprint;
    std::string sumThumbprint;
    std::string sum2Thumbprint;
    Date pairedAt;
    std::int64_t pinGeneration = 0;
    // The broker's code over every field above; absent on a row written before rows
    // carried one, or by anything else.
    std::optional<std::string> mac = std::nullopt;

    // Derives the five thumbprints (empty for a key that is no uncompressed point).
    static DevicePairingRecord make(std::string phoneDeviceID, std::string deviceName,
                                    platform::Bytes sigPublicKey, platform::Bytes sigwPublicKey,
                                    platform::Bytes apvPublicKey, platform::Bytes sumPublicKey,
                                    platform::Bytes sum2PublicKey, Date pairedAt,
                                    std::int64_t pinGeneration);

    const std::string& id() const { return phoneDeviceID; }
    bool isWellFormed() const;
    std::array<std::string, 5> allThumbprints() const;
    // (thumbprint, key) of sum2 when sensitive, of sum otherwise.
    std::pair<std::string, platform::Bytes> summaryRecipient(bool isSensitive) const;
    // The apv point, only for a well-formed record.
    std::optional<platform::Bytes> apvVerifyingKey() const;

    nlohmann::json toJSON() const;
    static DevicePairingRecord fromJSON(const nlohmann::json& value);

    friend bool operator==(const DevicePairingRecord&, const DevicePairingRecord&) = default;
};

struct DeviceRevocationRecord {
    std::string accountSubject;
    std::string revokedDeviceID;
    Date revokedAt;
    std::string revokingDeviceID;
    std::int64_t serial = 0;
    RemoteRevocationReason reason = RemoteRevocationReason::owner;
    Date verifiedAt;
    std::optional<Date> clearedAt;
    // The broker's code over every field above, as on a pin.
    std::optional<std::string> mac = std::nullopt;

    // revokingDeviceID, "#", decimal serial.
    std::string id() const;
    bool isActive() const { return !clearedAt; }

    nlohmann::json toJSON() const;
    static DeviceRevocationRecord fromJSON(const nlohmann::json& value);

    friend bool operator==(const DeviceRevocationRecord&, const DeviceRevocationRecord&) = default;
};

struct RemoteDeviceRecords {
    RemoteDeviceRecords() = delete;

    // Drops pins that are not well formed, keeps the highest generation per phone (the
    // first on a tie), keeps at most four of them, sorts pins by phone, folds every
    // revocation into the ever-revoked sets and watermarks, and sorts revocations by signer
    // and serial. Idempotent. Past four phones the newest four by their own records stay
    // (paired last, then the higher generation, then by phone) and the others go to
    // devicePairingsBeyondLimit, the pins set aside before taking part in the choice again.
    static void normalize(QuorvaneMetadata& document);
    // Leaves in `pins` (one per phone) the four paired last, sorted by phone, and appends
    // the others, sorted by phone, to `rest`.
    static void keepNewest(std::vector<DevicePairingRecord>& pins,
                           std::vector<DevicePairingRecord>& rest);
};

}  // namespace quorvane
