/*
 * Decodes an account roster of devices and their public keys, refusing the whole roster at the
 * first thing that does not fit. Control enters with a verified lease payload: the issue time and
 * digest come from the parsed JSON, while the device list is cut out as raw bytes, since the
 * digest covers the bytes as served. Decoding then checks size, digest, JSON shape and device
 * count, and for each device its id, key count, roles and thumbprints. Parsing helpers signal a
 * bad shape with an internal exception, which becomes the public failure or an absent result
 * before it leaves.
 */
#include "QuorvaneCore/remote/RemoteRoster.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <set>
#include <utility>

#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace remote_roster_detail {

using nlohmann::json;

// The position is the enum's numeric value: rawValue indexes by it and remoteDeviceKeyRole casts
// it back, so the order here must match RemoteDeviceKeyRole.
const std::array<std::string, 6> roleTexts = {"sig", "kex", "sigw", "apv", "sum", "sum2"};

// Only the canonical 43-character form of 32 bytes: anything that decodes but does not
// encode back to itself (padding, "+", "/", stray low bits) is not a coordinate.
std::optional<platform::Bytes> coordinate(std::string_view text) {
    // 43 base64url characters carry 258 bits, two more than 32 bytes need, so several texts could
    // stand for the same bytes; encoding back admits just one of them.
    auto bytes = RemoteBase64URL::decode(text);
    if (!bytes || bytes->size() != 32 || RemoteBase64URL::encode(*bytes) != text) {
        return std::nullopt;
    }
    return bytes;
}

// Internal marker for a wrong shape. It carries no detail; RemoteRoster::decode and
// RemoteRosterLease::roster catch it.
struct Malformed {};

// A null value counts as missing. The result refers into the object, so it must not outlive the
// parsed document.
const json& required(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        throw Malformed{};
    }
    return *found;
}

std::string requiredText(const json& object, const char* key) {
    const json& value = required(object, key);
    if (!value.is_string()) {
        throw Malformed{};
    }
    return value.get<std::string>();
}

// The parser stores non-negative integers as unsigned, so those are tested first:
// 9223372036854775808 would turn negative in the cast and is refused instead. Floating-point
// values such as 1.0 are refused too.
std::int64_t asInteger(const json& value) {
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            throw Malformed{};
        }
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer()) {
        throw Malformed{};
    }
    return value.get<std::int64_t>();
}

// Checks the shape alone; whether the thumbprint belongs to the key is decided later in decode. A
// role text outside roleTexts makes the whole roster malformed.
RemoteRosterKey parseKey(const json& object) {
    if (!object.is_object()) {
        throw Malformed{};
    }
    RemoteRosterKey key;
    auto role = remoteDeviceKeyRole(requiredText(object, "role"));
    if (!role) {
        throw Malformed{};
    }
    key.role = *role;
    const json& jwk = required(object, "jwk");
    if (!jwk.is_object()) {
        throw Malformed{};
    }
    key.jwk.kty = requiredText(jwk, "kty");
    key.jwk.crv = requiredText(jwk, "crv");
    key.jwk.x = requiredText(jwk, "x");
    // y may be absent, as Ed25519 keys have none, but a null y is malformed, unlike a null
    // revokedAt in parseDevice.
    if (auto y = jwk.find("y"); y != jwk.end()) {
        if (!y->is_string()) {
            throw Malformed{};
        }
        key.jwk.y = y->get<std::string>();
    }
    key.thumbprint = requiredText(object, "thumbprint");
    return key;
}

// kind and status are taken as any text. keys must be present, though an empty array is accepted.
RemoteRosterDevice parseDevice(const json& object) {
    if (!object.is_object()) {
        throw Malformed{};
    }
    RemoteRosterDevice device;
    device.id = requiredText(object, "id");
    device.name = requiredText(object, "name");
    device.kind = requiredText(object, "kind");
    device.status = requiredText(object, "status");
    device.createdAt = asInteger(required(object, "createdAt"));
    if (auto revoked = object.find("revokedAt"); revoked != object.end() && !revoked->is_null()) {
        device.revokedAt = asInteger(*revoked);
    }
    const json& keys = required(object, "keys");
    if (!keys.is_array()) {
        throw Malformed{};
    }
    for (const auto& key : keys) {
        device.keys.push_back(parseKey(key));
    }
    return device;
}

std::string decimal(std::size_t value) { return std::to_string(value); }

}  // namespace remote_roster_detail

const std::string& rawValue(RemoteDeviceKeyRole role) {
    return remote_roster_detail::roleTexts[static_cast<std::size_t>(role)];
}

// The match is exact and case-sensitive: "sum2" gives index 5, "SIG" gives nothing.
std::optional<RemoteDeviceKeyRole> remoteDeviceKeyRole(std::string_view raw) {
    for (std::size_t i = 0; i < remote_roster_detail::roleTexts.size(); ++i) {
        if (remote_roster_detail::roleTexts[i] == raw) {
            return static_cast<RemoteDeviceKeyRole>(i);
        }
    }
    return std::nullopt;
}

// Rebuilds the thumbprint from the key's own coordinates. Another key type or curve, a coordinate
// not in canonical form, a missing P-256 y or a surplus Ed25519 y gives nothing. Whether a P-256
// point lies on the curve is not tested here.
std::optional<std::string> RemoteRosterJWK::recomputedThumbprint() const {
    if (kty == "EC" && crv == "P-256") {
        auto cx = remote_roster_detail::coordinate(x);
        auto cy = y ? remote_roster_detail::coordinate(*y) : std::nullopt;
        if (!cx || !cy) {
            return std::nullopt;
        }
        return RemoteDeviceKeyThumbprint::p256(*cx, *cy);
    }
    if (kty == "OKP" && crv == "Ed25519" && !y) {
        auto cx = remote_roster_detail::coordinate(x);
        if (!cx) {
            return std::nullopt;
        }
        return RemoteDeviceKeyThumbprint::ed25519(*cx);
    }
    return std::nullopt;
}

std::optional<platform::Bytes> RemoteRosterJWK::p256PublicKey() const {
    if (kty != "EC" || crv != "P-256" || !y) {
        return std::nullopt;
    }
    auto cx = remote_roster_detail::coordinate(x);
    auto cy = remote_roster_detail::coordinate(*y);
    if (!cx || !cy) {
        return std::nullopt;
    }
    platform::Bytes point;
    point.reserve(65);
    // 0x04 marks an uncompressed point, followed by x and then y: 1 + 32 + 32 = 65 bytes.
    point.push_back(0x04);
    point.insert(point.end(), cx->begin(), cx->end());
    point.insert(point.end(), cy->begin(), cy->end());
    // Two canonical 32-byte coordinates need not form a point on the curve, so the assembled key
    // is checked before it is handed out.
    if (!platform::crypto::p256IsValidPublicKey(point)) {
        return std::nullopt;
    }
    return point;
}

// An unsupported key type has no recomputed thumbprint, so it counts as inconsistent as well, and
// decode reports it as a thumbprint mismatch.
bool RemoteRosterKey::isSelfConsistent() const {
    if (!RemoteDeviceKeyThumbprint::isWellFormed(thumbprint)) {
        return false;
    }
    auto recomputed = jwk.recomputedThumbprint();
    return recomputed && *recomputed == thumbprint;
}

// A key that passed decode can still give nothing here: an Ed25519 key, or P-256 coordinates that
// fail the point check.
std::optional<platform::Bytes> RemoteRosterKey::p256PublicKey() const {
    return isSelfConsistent() ? jwk.p256PublicKey() : std::nullopt;
}

// Returns the first match, which in a decoded roster is the sole one because decode refuses
// repeated roles. The pointer refers into keys and dangles once that vector is changed or
// destroyed.
const RemoteRosterKey* RemoteRosterDevice::key(RemoteDeviceKeyRole role) const {
    for (const auto& candidate : keys) {
        if (candidate.role == role) {
            return &candidate;
        }
    }
    return nullptr;
}

std::vector<std::string> RemoteRosterDevice::thumbprints() const {
    std::vector<std::string> out;
    for (const auto& key : keys) {
        out.push_back(key.thumbprint);
    }
    return out;
}

// --- Failures ------------------------------------------------------------------------

RemoteRosterDecodingFailure::RemoteRosterDecodingFailure(Kind kind, std::size_t count,
                                                         std::string first, std::string second)
    : kind_(kind), count_(count), first_(std::move(first)), second_(std::move(second)) {
    using remote_roster_detail::decimal;
    // The kind decides what the shared fields mean: count_ is bytes or devices, first_ a device id
    // or the recomputed digest, second_ a role text or the served digest. The digestMismatch text
    // leaves both digests out.
    switch (kind_) {
        case Kind::tooLarge:
            description_ = "This account roster is " + decimal(count_) + " bytes, past the " +
                           decimal(RemoteRosterLimits::maximumBytes) +
                           "-byte cap, so it was not read.";
            break;
        case Kind::tooManyDevices:
            description_ = "This account roster lists " + decimal(count_) + " devices, past the " +
                           decimal(RemoteRosterLimits::maximumDevices) +
                           "-device cap, so it was not read.";
            break;
        case Kind::tooManyKeys:
            description_ = "A device in this account roster (" + first_ + ") carries more than " +
                           decimal(RemoteRosterLimits::maximumKeysPerDevice) +
                           " keys, so the roster was not read.";
            break;
        case Kind::duplicateRole:
            description_ = "A device in this account roster (" + first_ + ") carries two " +
                           second_ + " keys, so the roster was not read.";
            break;
        case Kind::duplicateDeviceID:
            description_ = "This account roster lists " + first_ + " twice, so it was not read.";
            break;
        case Kind::thumbprintMismatch:
            description_ = "A key in this account roster (" + first_ + ", " + second_ +
                           ") does not match the fingerprint served beside it, so the roster "
                           "was not read.";
            break;
        case Kind::digestMismatch:
            description_ = "This account roster does not match its own digest, so it was not read.";
            break;
        case Kind::malformedJSON:
            description_ = "This account roster is not the shape the control plane documents, so "
                           "it was not read.";
            break;
    }
}

RemoteRosterDecodingFailure RemoteRosterDecodingFailure::tooLarge(std::size_t bytes) {
    return {Kind::tooLarge, bytes, {}, {}};
}
RemoteRosterDecodingFailure RemoteRosterDecodingFailure::tooManyDevices(std::size_t count) {
    return {Kind::tooManyDevices, count, {}, {}};
}
RemoteRosterDecodingFailure RemoteRosterDecodingFailure::tooManyKeys(std::string deviceID) {
    return {Kind::tooManyKeys, 0, std::move(deviceID), {}};
}
RemoteRosterDecodingFailure RemoteRosterDecodingFailure::duplicateRole(std::string deviceID,
                                                                       std::string role) {
    return {Kind::duplicateRole, 0, std::move(deviceID), std::move(role)};
}
RemoteRosterDecodingFailure RemoteRosterDecodingFailure::duplicateDeviceID(std::string deviceID) {
    return {Kind::duplicateDeviceID, 0, std::move(deviceID), {}};
}
RemoteRosterDecodingFailure RemoteRosterDecodingFailure::thumbprintMismatch(std::string deviceID,
                                                                            std::string role) {
    return {Kind::thumbprintMismatch, 0, std::move(deviceID), std::move(role)};
}
RemoteRosterDecodingFailure RemoteRosterDecodingFailure::digestMismatch(std::string recomputed,
                                                                        std::string served) {
    return {Kind::digestMismatch, 0, std::move(recomputed), std::move(served)};
}
RemoteRosterDecodingFailure RemoteRosterDecodingFailure::malformedJSON() {
    return {Kind::malformedJSON, 0, {}, {}};
}

// --- Decoding ------------------------------------------------------------------------

std::string RemoteRoster::digestOfDevicesJSON(platform::ByteView devicesJSON) {
    // Hashes the bytes exactly as given, so a change of spacing or key order alters the digest.
    return platform::crypto::sha256Hex(devicesJSON);
}

RemoteRoster RemoteRoster::decode(platform::ByteView devicesJSON, Date issuedAt,
                                  std::string_view digest) {
    using Failure = RemoteRosterDecodingFailure;
    // The cap comes before hashing and parsing, so an oversized input costs neither. A size equal
    // to the cap passes.
    if (devicesJSON.size() > RemoteRosterLimits::maximumBytes) {
        throw Failure::tooLarge(devicesJSON.size());
    }
    std::string recomputed = digestOfDevicesJSON(devicesJSON);
    std::string served(digest);
    std::string servedLower = served;
    // Just the served digest is folded to lowercase, so the comparison relies on sha256Hex writing
    // lowercase. The failure still reports the text as served.
    for (char& c : servedLower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (recomputed != servedLower) {
        throw Failure::digestMismatch(recomputed, served);
    }

    std::vector<RemoteRosterDevice> devices;
    auto parsed = platform::parseJSON(platform::toString(devicesJSON));
    if (!parsed || !parsed->is_array()) {
        throw Failure::malformedJSON();
    }
    try {
        for (const auto& element : *parsed) {
            // The whole list is parsed before the device cap and the duplicate checks, so a
            // malformed last device outranks a repeated id earlier in the list.
            devices.push_back(remote_roster_detail::parseDevice(element));
        }
    } catch (const remote_roster_detail::Malformed&) {
        throw Failure::malformedJSON();
    } catch (const nlohmann::json::exception&) {
        // Type and access errors from the JSON library count as a wrong shape too, so callers do
        // not have to know that library.
        throw Failure::malformedJSON();
    }

    if (devices.size() > RemoteRosterLimits::maximumDevices) {
        throw Failure::tooManyDevices(devices.size());
    }
    std::set<std::string> seenIDs;
    // Keeps the recomputed digest, so the roster holds one spelling whatever case was served.
    RemoteRoster roster{issuedAt, recomputed, {}, {}};
    for (const auto& device : devices) {
        if (!seenIDs.insert(device.id).second) {
            throw Failure::duplicateDeviceID(device.id);
        }
        if (device.keys.size() > RemoteRosterLimits::maximumKeysPerDevice) {
            throw Failure::tooManyKeys(device.id);
        }
        // Roles are unique within one device; two devices may each hold a "sig" key.
        std::set<RemoteDeviceKeyRole> seenRoles;
        for (const auto& key : device.keys) {
            if (!seenRoles.insert(key.role).second) {
                throw Failure::duplicateRole(device.id, rawValue(key.role));
            }
            if (!key.isSelfConsistent()) {
                throw Failure::thumbprintMismatch(device.id, rawValue(key.role));
            }
        }
        // Devices that are not active pass the same checks and stay in the roster; they are just
        // left out of this list, which keeps the served order.
        if (device.isActive()) {
            roster.activeDeviceIDs.push_back(device.id);
        }
    }
    // Moved last, because the loop above refers into this vector.
    roster.devices = std::move(devices);
    return roster;
}

// Finds a device whatever its status. The pointer refers into devices and is valid only while that
// vector stays unchanged.
const RemoteRosterDevice* RemoteRoster::device(std::string_view id) const {
    for (const auto& candidate : devices) {
        if (candidate.id == id) {
            return &candidate;
        }
    }
    return nullptr;
}

// --- Lease payloads ------------------------------------------------------------------

namespace {

// Follows a JSON text through its strings, one byte at a time, escapes included.
struct StringScan {
    bool inString = false;
    bool escaped = false;

    // Whether the byte belongs to a string: inside one, or the quote that closes it, after
    // which `inString` is false. The quote that opens one is the caller's to see.
    bool consumes(char byte) {
        if (!inString) {
            return false;
        }
        if (escaped) {
            escaped = false;
        } else if (byte == '\\') {
            escaped = true;
        } else if (byte == '"') {
            inString = false;
        }
        return true;
    }
};

}  // namespace

// Returns the exact bytes of the array under the top-level "devices" key. One pass tracks the
// depth and the last finished string, which is a key only if a colon follows with no bracket or
// comma between. The scan does not validate; roster parses the payload before calling it.
std::optional<platform::Bytes> RemoteRosterLease::devicesSlice(platform::ByteView payload) {
    static constexpr std::string_view wanted = "devices";
    int depth = 0;
    StringScan scan;
    std::size_t stringStart = 0;
    std::optional<std::pair<std::size_t, std::size_t>> candidate;
    std::size_t i = 0;
    bool found = false;
    for (; i < payload.size(); ++i) {
        const auto byte = static_cast<char>(payload[i]);
        if (scan.consumes(byte)) {
            if (!scan.inString) {
                // i is at the closing quote here, so the pair is the half-open range of the string
                // without its quotes.
                candidate = std::pair{stringStart, i};
            }
            continue;
        }
        switch (byte) {
            case '"':
                scan.inString = true;
                stringStart = i + 1;
                break;
            case '[':
            case '{':
                ++depth;
                candidate.reset();
                break;
            case ']':
            case '}':
                --depth;
                candidate.reset();
                break;
            case ',':
                candidate.reset();
                break;
            case ':':
                // Depth 1 is inside the outermost object, so a "devices" key in a nested object is
                // passed over, and a string value "devices" is dropped at the next comma or
                // bracket. Raw bytes are compared, so a key spelled with an escape is not
                // recognised.
                if (depth == 1 && candidate &&
                    platform::toString(payload.subspan(candidate->first,
                                                       candidate->second - candidate->first)) ==
                        wanted) {
                    found = true;
                } else {
                    candidate.reset();
                }
                break;
            default:
                break;
        }
        // A break inside the switch leaves the switch alone, so the flag is needed to end the
        // loop.
        if (found) {
            break;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    // i is still at the colon; JSON whitespace may stand between it and the value.
    ++i;
    while (i < payload.size() &&
           (payload[i] == ' ' || payload[i] == '\t' || payload[i] == '\n' || payload[i] == '\r')) {
        ++i;
    }
    if (i >= payload.size() || payload[i] != '[') {
        return std::nullopt;
    }
    const std::size_t start = i;
    // Counts both bracket kinds together. For [{"id":"a]"}] it goes 1, 2, 1, 0, because the
    // bracket inside the string is consumed by the scan. The return to 0 ends the slice, closing
    // bracket included.
    int nesting = 0;
    scan = StringScan();
    for (; i < payload.size(); ++i) {
        const auto byte = static_cast<char>(payload[i]);
        if (scan.consumes(byte)) {
            continue;
        }
        if (byte == '"') {
            scan.inString = true;
        } else if (byte == '[' || byte == '{') {
            ++nesting;
        } else if (byte == ']' || byte == '}') {
            if (--nesting == 0) {
                return platform::Bytes(payload.begin() + static_cast<std::ptrdiff_t>(start),
                                       payload.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            }
        }
    }
    // Reached when the payload ends before the array closes.
    return std::nullopt;
}

// An absent result means the lease has no usable roster fields; an exception means the payload is
// not JSON or the roster it announces cannot be accepted. JSON other than an object gives an
// absent result.
std::optional<RemoteRoster> RemoteRosterLease::roster(platform::ByteView verifiedLeasePayload) {
    auto parsed = platform::parseJSON(platform::toString(verifiedLeasePayload));
    if (!parsed) {
        throw RemoteRosterDecodingFailure::malformedJSON();
    }
    if (!parsed->is_object()) {
        return std::nullopt;
    }
    auto digest = parsed->find("roster_digest");
    auto issued = parsed->find("roster_issued_at");
    if (digest == parsed->end() || !digest->is_string() || issued == parsed->end() ||
        !issued->is_number_integer()) {
        return std::nullopt;
    }
    std::int64_t seconds = 0;
    try {
        seconds = remote_roster_detail::asInteger(*issued);
    } catch (const remote_roster_detail::Malformed&) {
        // An integer past INT64_MAX is treated like a missing field, while one that fits in 64
        // bits but exceeds the range below throws.
        return std::nullopt;
    }
    // The clock counts nanoseconds in 64 bits; a time it cannot hold is no roster anyone
    // issued.
    if (seconds > 9'000'000'000 || seconds < -9'000'000'000) {
        throw RemoteRosterDecodingFailure::malformedJSON();
    }
    auto slice = devicesSlice(verifiedLeasePayload);
    if (!slice) {
        throw RemoteRosterDecodingFailure::malformedJSON();
    }
    // The range check above keeps this conversion from overflowing: 9'000'000'000 s is 9.0e18 ns,
    // below the 64-bit limit of about 9.22e18.
    const Date issuedAt{std::chrono::duration_cast<Date::duration>(std::chrono::seconds(seconds))};
    // The cut-out bytes are passed on, not the parsed array written out again, whose spacing or
    // key order could differ and break the digest.
    return RemoteRoster::decode(*slice, issuedAt, digest->get<std::string>());
}

}  // namespace quorvane
