#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// The paired phones this computer unpaired or saw revoked, as the broker's own record
// outside the metadata document keeps them. Every process of the owner's user can write
// the document, so an unpaired phone's coded pin kept from before could be put back, or
// a revocation row deleted; neither makes the phone trusted again while this record
// holds it. Only phones that had a pin here when they ended are kept, so the record
// grows only with the owner's own pairings; past its limit, every pin paired up to the
// newest ending is ended wholesale instead, so nothing is forgotten.
struct EndedPhones {
    static constexpr std::size_t maximumEntries = 64;
    static constexpr std::size_t maximumBytes = 65536;
    static constexpr std::string_view formatMessage =
        "The record of unpaired and revoked phones is not readable.";

    // Per phone, the whole second it was unpaired: its pins paired until then are ended.
    std::map<std::string, std::int64_t> unpaired;
    // The revocations this broker wrote or vouched for, as coded, one per id.
    std::vector<DeviceRevocationRecord> revocations;
    // Every pin paired at or before this second is ended too.
    std::optional<std::int64_t> endedThrough;

    // The pin was paired before its phone was unpaired, or up to the wholesale ending.
    bool ends(const DevicePairingRecord& pin) const;
    // Ends the phone's pins paired up to `through`.
    void unpair(const std::string& phoneDeviceID, Date through);
    // Keeps the revocation, replacing an earlier form of the same id.
    void keep(const DeviceRevocationRecord& revocation);
    // Past the limit, ends every pin paired up to the newest unpairing or revocation and
    // keeps no entry.
    void bound();

    // A JSON object: "unpaired" (phone to second), "revocations" (rows as the document
    // writes them) and, when set, "endedThrough".
    platform::Bytes encoded() const;
    // Throws QuorvaneError::storage with formatMessage for anything else, for more than
    // maximumBytes or for more entries than the limit.
    static EndedPhones decoded(platform::ByteView bytes);

    friend bool operator==(const EndedPhones&, const EndedPhones&) = default;
};

}  // namespace quorvane
