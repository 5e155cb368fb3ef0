/*
 * Models an account's device roster as devices that hold role-tagged public keys, and declares a
 * decoder that refuses a bad roster as a whole. The issue time and the expected digest are handed
 * to the decoder beside the raw bytes of the devices array, while the lease helpers start from a
 * larger payload and cut that array out of it. Refusals travel as one exception type whose kind
 * tells callers what failed.
 */
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// A new role must also go into allRemoteDeviceKeyRoles, whose size is written out by hand.
enum class RemoteDeviceKeyRole { sig, kex, sigw, apv, sum, sum2 };
const std::string& rawValue(RemoteDeviceKeyRole role);
std::optional<RemoteDeviceKeyRole> remoteDeviceKeyRole(std::string_view raw);
inline constexpr std::array<RemoteDeviceKeyRole, 6> allRemoteDeviceKeyRoles = {
    RemoteDeviceKeyRole::sig, RemoteDeviceKeyRole::kex, RemoteDeviceKeyRole::sigw,
    RemoteDeviceKeyRole::apv, RemoteDeviceKeyRole::sum, RemoteDeviceKeyRole::sum2};
// The five P-256 keys a phone registers and a pin holds.
inline constexpr std::array<RemoteDeviceKeyRole, 5> remotePhoneRoles = {
    RemoteDeviceKeyRole::sig, RemoteDeviceKeyRole::sigw, RemoteDeviceKeyRole::apv,
    RemoteDeviceKeyRole::sum, RemoteDeviceKeyRole::sum2};
// sig is in this set and in remotePhoneRoles, so that role alone does not tell which side a key
// belongs to.
inline constexpr std::array<RemoteDeviceKeyRole, 2> remoteMacRoles = {RemoteDeviceKeyRole::sig,
                                                                      RemoteDeviceKeyRole::kex};

struct RemoteRosterLimits {
    static constexpr std::size_t maximumDevices = 24;
    // Shared by the whole array: with all 24 devices present, that leaves about 1365 bytes for
    // each on average.
    static constexpr std::size_t maximumBytes = 32768;
    // Equal to the number of roles, so a device with one key in every role just fits.
    static constexpr std::size_t maximumKeysPerDevice = 6;
};

struct RemoteRosterJWK {
    std::string kty;
    std::string crv;
    std::string x;
    // An elliptic-curve JWK such as P-256 has both coordinates, while an OKP key has x alone,
    // hence the optional.
    std::optional<std::string> y;

    std::optional<std::string> recomputedThumbprint() const;
    // The X9.63 point when it is a P-256 key whose point lies on the curve.
    std::optional<platform::Bytes> p256PublicKey() const;

    friend bool operator==(const RemoteRosterJWK&, const RemoteRosterJWK&) = default;
};

struct RemoteRosterKey {
    RemoteDeviceKeyRole role = RemoteDeviceKeyRole::sig;
    RemoteRosterJWK jwk;
    // Stored beside the JWK and not updated when jwk is changed, so the two can disagree.
    std::string thumbprint;

    bool isSelfConsistent() const;
    std::optional<platform::Bytes> p256PublicKey() const;

    friend bool operator==(const RemoteRosterKey&, const RemoteRosterKey&) = default;
};

struct RemoteRosterDevice {
    std::string id;
    std::string name;
    std::string kind;
    std::string status;
    std::int64_t createdAt = 0;
    std::optional<std::int64_t> revokedAt;
    std::vector<RemoteRosterKey> keys;

    const RemoteRosterKey* key(RemoteDeviceKeyRole role) const;
    // Both conditions must hold. A revokedAt of 0 still makes the device inactive, because its
    // presence counts and not its value, and the status must match "active" exactly.
    bool isActive() const { return status == "active" && !revokedAt; }
    std::vector<std::string> thumbprints() const;

    friend bool operator==(const RemoteRosterDevice&, const RemoteRosterDevice&) = default;
};

// A refused roster; nothing of it is kept.
class RemoteRosterDecodingFailure : public std::exception {
  public:
    enum class Kind {
        tooLarge,
        tooManyDevices,
        tooManyKeys,
        duplicateRole,
        duplicateDeviceID,
        thumbprintMismatch,
        digestMismatch,
        malformedJSON,
    };

    static RemoteRosterDecodingFailure tooLarge(std::size_t bytes);
    static RemoteRosterDecodingFailure tooManyDevices(std::size_t count);
    static RemoteRosterDecodingFailure tooManyKeys(std::string deviceID);
    static RemoteRosterDecodingFailure duplicateRole(std::string deviceID, std::string role);
    static RemoteRosterDecodingFailure duplicateDeviceID(std::string deviceID);
    static RemoteRosterDecodingFailure thumbprintMismatch(std::string deviceID, std::string role);
    static RemoteRosterDecodingFailure digestMismatch(std::string recomputed, std::string served);
    static RemoteRosterDecodingFailure malformedJSON();

    Kind kind() const noexcept { return kind_; }
    // The owner-facing sentence.
    const std::string& description() const noexcept { return description_; }
    // Points into description_, so the text lives only as long as this exception object.
    const char* what() const noexcept override { return description_.c_str(); }

    // Leaves description_ out: two failures are equal when their kind, count and both detail
    // strings match.
    friend bool operator==(const RemoteRosterDecodingFailure& a,
                           const RemoteRosterDecodingFailure& b) {
        return a.kind_ == b.kind_ && a.count_ == b.count_ && a.first_ == b.first_ &&
               a.second_ == b.second_;
    }

  private:
    // Private, so a new failure is made through the named factories, which ask for just the
    // details that their kind needs.
    RemoteRosterDecodingFailure(Kind kind, std::size_t count, std::string first, std::string second);

    Kind kind_;
    std::size_t count_;
    std::string first_;
    std::string second_;
    std::string description_;
};

struct RemoteRoster {
    // RemoteRosterRefresher compares this with its watermark, and an older time marks its cache as
    // regressed.
    Date issuedAt;
    std::string digest;
    // Kept separately from devices, so code that edits one by hand must keep the other in step.
    std::vector<std::string> activeDeviceIDs;
    std::vector<RemoteRosterDevice> devices;

    // Throws RemoteRosterDecodingFailure: size, then digest, then shape, then counts.
    static RemoteRoster decode(platform::ByteView devicesJSON, Date issuedAt,
                               std::string_view digest);
    static std::string digestOfDevicesJSON(platform::ByteView devicesJSON);

    const RemoteRosterDevice* device(std::string_view id) const;

    friend bool operator==(const RemoteRoster&, const RemoteRoster&) = default;
};

struct RemoteRosterLease {
    // Deleted because the struct only groups static functions and is not meant to have instances.
    RemoteRosterLease() = delete;

    // No roster when the payload does not carry one; throws when it does and is wrong.
    static std::optional<RemoteRoster> roster(platform::ByteView verifiedLeasePayload);
    // The exact bytes of the first top-level "devices" array.
    static std::optional<platform::Bytes> devicesSlice(platform::ByteView payload);
};

}  // namespace quorvane
