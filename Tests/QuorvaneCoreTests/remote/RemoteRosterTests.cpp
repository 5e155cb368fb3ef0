/*
 * Checks how an account's device list is decoded from JSON bytes that must match a digest of
 * exactly those bytes, both alone and cut out of a lease payload. Helpers build well-formed
 * devices and keys, and each test then spoils a detail and compares the failure that is thrown.
 * Failures carry a count, a device id or a role, so the tests also fix which check answers first
 * when several would object. ecKey makes a new key pair on each call, so the coordinates differ
 * between runs.
 */
#include "QuorvaneCore/remote/RemoteRoster.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace remote_roster_tests {

using nlohmann::json;
using Failure = RemoteRosterDecodingFailure;

json ecKey(const std::string& role) {
    const auto point = platform::crypto::p256PublicKey(platform::crypto::p256Generate());
    // The uncompressed point is one prefix byte followed by x and y of 32 bytes each, hence the
    // offsets 1 and 33.
    const platform::ByteView view(point);
    const auto x = view.subspan(1, 32);
    const auto y = view.subspan(33, 32);
    // The thumbprint is computed from the same coordinates, so a key is consistent until a test
    // alters one side.
    return {{"role", role},
            {"jwk", {{"kty", "EC"}, {"crv", "P-256"}, {"x", RemoteBase64URL::encode(x)},
                     {"y", RemoteBase64URL::encode(y)}}},
            {"thumbprint", RemoteDeviceKeyThumbprint::p256(x, y)}};
}

// A device with no keys at all is valid, so tests that are not about keys leave them out.
json device(const std::string& id, std::vector<json> keys = {}) {
    return {{"id", id},        {"name", "Phone"}, {"kind", "phone"}, {"status", "active"},
            {"createdAt", 10}, {"keys", keys}};
}

std::string text(const json& list) { return platform::jsonCompactSorted(list); }

// The digest is taken from the same bytes, so it always matches and any failure comes from another
// check.
RemoteRoster decode(const std::string& list) {
    return RemoteRoster::decode(platform::asBytes(list), Date{},
                                RemoteRoster::digestOfDevicesJSON(platform::asBytes(list)));
}

// Returns the failure that body throws; any other exception type escapes and fails the test. When
// nothing is thrown a failure is recorded first, so the malformedJSON returned at the end cannot
// make a check for that value pass unnoticed.
Failure failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return Failure::malformedJSON();
}

Failure failureOf(const json& list) {
    return failureOf([&] { decode(text(list)); });
}

TEST(RemoteRoster, SizeCapAndDigest) {
    const std::string base = text(json::array({device("d1")}));
    // Trailing spaces are legal after a JSON value, so the list can be padded to exactly 32768
    // bytes and still decode. One more space breaks the cap.
    const std::string full = base + std::string(RemoteRosterLimits::maximumBytes - base.size(), ' ');
    EXPECT_EQ(decode(full).devices.size(), 1u);
    const auto tooLarge = failureOf([&] { decode(full + " "); });
    EXPECT_EQ(tooLarge, Failure::tooLarge(32769));
    EXPECT_EQ(tooLarge.description(),
              "This account roster is 32769 bytes, past the 32768-byte cap, so it was not read.");

    std::string upper = RemoteRoster::digestOfDevicesJSON(platform::asBytes(base));
    const std::string lower = upper;
    for (char& c : upper) {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The expected digest may arrive in upper case, but the roster keeps the lower-case form.
    EXPECT_EQ(RemoteRoster::decode(platform::asBytes(base), Date{}, upper).digest, lower);
    // Same data in a different layout: the digest covers the bytes, so re-serialized JSON no
    // longer matches.
    const std::string reformatted = platform::jsonPrettySorted(json::array({device("d1")}));
    EXPECT_EQ(failureOf([&] { RemoteRoster::decode(platform::asBytes(reformatted), Date{}, lower); })
                  .kind(),
              Failure::Kind::digestMismatch);
    EXPECT_EQ(failureOf([] { decode("[{"); }), Failure::malformedJSON());
    // Both the JSON and the digest are bad here. Getting the mismatch shows that the digest is
    // compared before anything is parsed.
    EXPECT_EQ(failureOf([] { RemoteRoster::decode(platform::asBytes("[{"), Date{}, std::string(64, '0')); })
                  .kind(),
              Failure::Kind::digestMismatch);
    const auto empty = decode("[]");
    EXPECT_TRUE(empty.devices.empty());
    EXPECT_TRUE(empty.activeDeviceIDs.empty());
}

TEST(RemoteRoster, CountsAndDuplicates) {
    json devices = json::array();
    for (int i = 0; i < 24; ++i) {
        devices.push_back(device("d" + std::to_string(i)));
    }
    // 24 devices is the limit itself; the 25th is refused, and the failure reports the number
    // found.
    EXPECT_EQ(decode(text(devices)).activeDeviceIDs.size(), 24u);
    devices.push_back(device("d24"));
    EXPECT_EQ(failureOf(devices), Failure::tooManyDevices(25));

    const std::vector<std::string> six = {"sig", "kex", "sigw", "apv", "sum", "sum2"};
    std::vector<json> keys;
    for (const auto& role : six) {
        keys.push_back(ecKey(role));
    }
    EXPECT_EQ(decode(text(json::array({device("p", keys)}))).devices[0].keys.size(), 6u);
    // The seventh key also repeats a role, yet the answer is tooManyKeys, so the count is checked
    // before the keys themselves.
    keys.push_back(ecKey("sig"));
    EXPECT_EQ(failureOf(json::array({device("p", keys)})), Failure::tooManyKeys("p"));

    // 43 characters is the length of 32 bytes in unpadded base64url, so only the value is wrong
    // and not the form. The pair below also repeats "sig", but the first key's mismatch is found
    // before the repeat.
    json wrongFirst = ecKey("sig");
    wrongFirst["thumbprint"] = std::string(43, 'A');
    EXPECT_EQ(failureOf(json::array({device("p", {wrongFirst, ecKey("sig")})})),
              Failure::thumbprintMismatch("p", "sig"));
    EXPECT_EQ(failureOf(json::array({device("p", {ecKey("sig"), ecKey("sig")})})),
              Failure::duplicateRole("p", "sig"));
    // The second device repeats the id; its bad key is never looked at.
    EXPECT_EQ(failureOf(json::array({device("p"), device("p", {wrongFirst})})),
              Failure::duplicateDeviceID("p"));
}

TEST(RemoteRoster, KeyAndShapeRefusals) {
    // Each change leaves valid JSON of the expected shape, so the key is refused by device and
    // role instead of as malformed. Coordinates must be unpadded base64url of exactly 32 bytes,
    // which is 43 characters; EC needs y, and the OKP case still carries one.
    const std::vector<std::pair<std::string, std::function<void(json&)>>> thumbprintCases = {
        {"padded x", [](json& k) { k["jwk"]["x"] = k["jwk"]["x"].get<std::string>() + "="; }},
        {"plus and slash", [](json& k) {
             auto x = k["jwk"]["x"].get<std::string>();
             for (char& c : x) {
                 c = c == '-' ? '+' : c == '_' ? '/' : c;
             }
             // A random coordinate may contain neither '-' nor '_', so the first character is
             // forced to one that base64url does not allow.
             x[0] = '+';
             k["jwk"]["x"] = x;
         }},
        {"44 characters", [](json& k) { k["jwk"]["x"] = k["jwk"]["x"].get<std::string>() + "A"; }},
        {"31 bytes", [](json& k) { k["jwk"]["x"] = RemoteBase64URL::encode(platform::Bytes(31, 1)); }},
        {"33 bytes", [](json& k) { k["jwk"]["x"] = RemoteBase64URL::encode(platform::Bytes(33, 1)); }},
        {"EC without y", [](json& k) { k["jwk"].erase("y"); }},
        {"OKP with y", [](json& k) { k["jwk"]["kty"] = "OKP"; k["jwk"]["crv"] = "Ed25519"; }},
        {"lower-case kty", [](json& k) { k["jwk"]["kty"] = "ec"; }},
    };
    for (const auto& [name, change] : thumbprintCases) {
        json key = ecKey("apv");
        change(key);
        EXPECT_EQ(failureOf(json::array({device("p", {key})})), Failure::thumbprintMismatch("p", "apv"))
            << name;
    }
    // Roles are matched exactly, including case, and one unknown role makes the whole list
    // malformed.
    for (const std::string role : {"sig3", "SIG", "Apv"}) {
        EXPECT_EQ(failureOf(json::array({device("p", {ecKey(role)})})), Failure::malformedJSON()) << role;
    }
    json nullName = device("p");
    nullName["name"] = nullptr;
    json fractional = device("p");
    fractional["createdAt"] = 1.5;
    // A null name, a fractional time and an object in place of the list are all shape errors, so
    // no device id is reported.
    for (const json& bad : {json::array({nullName}), json::array({fractional}), json::object()}) {
        EXPECT_EQ(failureOf(bad), Failure::malformedJSON()) << bad.dump();
    }

    // An off-curve point whose served thumbprint matches decodes but gives no key.
    const std::string x = RemoteBase64URL::encode(platform::Bytes(32, 7));
    json offCurve = {{"role", "sum"},
                     {"jwk", {{"kty", "EC"}, {"crv", "P-256"}, {"x", x}, {"y", x}}},
                     {"thumbprint", RemoteDeviceKeyThumbprint::p256(platform::Bytes(32, 7),
                                                                    platform::Bytes(32, 7))}};
    json revoked = device("r", {offCurve});
    // The status still says active; the revocation time alone takes the device off the active
    // list.
    revoked["revokedAt"] = 99;
    json shouting = device("s");
    // Status is compared with its case, so "Active" does not count as active. The list still
    // decodes, and the device stays in it.
    shouting["status"] = "Active";
    const auto roster = decode(text(json::array({revoked, shouting, device("a", {ecKey("sig")})})));
    EXPECT_EQ(roster.activeDeviceIDs, std::vector<std::string>{"a"});
    EXPECT_EQ(roster.devices.size(), 3u);
    ASSERT_NE(roster.device("r"), nullptr);
    // Self-consistent means only that the thumbprint fits the coordinates. Whether they form a
    // usable key shows first in p256PublicKey(), so callers have to check that result for a value.
    EXPECT_TRUE(roster.device("r")->keys[0].isSelfConsistent());
    EXPECT_FALSE(roster.device("r")->keys[0].p256PublicKey().has_value());
    EXPECT_TRUE(roster.device("a")->key(RemoteDeviceKeyRole::sig)->p256PublicKey().has_value());
}

TEST(RemoteRoster, LeasePayloads) {
    const std::string list = text(json::array({device("p", {ecKey("sig")})}));
    const std::string digest = RemoteRoster::digestOfDevicesJSON(platform::asBytes(list));
    // The list is inserted byte for byte, with a nested "devices" before it and spaces around the
    // colon. The digest matches only if the outer array is cut out exactly, without the space that
    // follows it.
    const std::string payload = R"({"other":{"devices":[]},"roster_digest":")" + digest +
                                R"(","roster_issued_at":1700000000,"devices" : )" + list + " }";
    const auto roster = RemoteRosterLease::roster(platform::asBytes(payload));
    ASSERT_TRUE(roster.has_value());
    EXPECT_EQ(roster->digest, digest);
    EXPECT_EQ(platform::secondsSince1970(roster->issuedAt), 1700000000.0);

    // One space after the opening bracket means the same JSON but other bytes. The mismatch shows
    // that the lease hashes the text as it stands and not a rewritten form.
    const std::string spaced = list.substr(0, 1) + " " + list.substr(1);
    const std::string changed = R"({"roster_digest":")" + digest +
                                R"(","roster_issued_at":1,"devices":)" + spaced + "}";
    EXPECT_EQ(failureOf([&] { RemoteRosterLease::roster(platform::asBytes(changed)); }).kind(),
              Failure::Kind::digestMismatch);

    // Valid JSON that is not an object, or that lacks the issue time, simply carries no roster.
    // That is an empty result, while text that is not JSON throws.
    EXPECT_FALSE(RemoteRosterLease::roster(platform::asBytes("[1]")).has_value());
    EXPECT_FALSE(RemoteRosterLease::roster(platform::asBytes(R"({"roster_digest":"x","devices":[]})"))
                     .has_value());
    EXPECT_EQ(failureOf([] { RemoteRosterLease::roster(platform::asBytes("not json")); }),
              Failure::malformedJSON());
    // Once digest and issue time are both present, a top-level devices array is required. The
    // digest "x" could not match either, so malformedJSON shows that the shape is checked first.
    for (const std::string& devices : {std::string(R"("other":1)"), std::string(R"("nest":{"devices":[]})"),
                                      std::string(R"("devices":null)"), std::string(R"("devices":{})")}) {
        const std::string bad = R"({"roster_digest":"x","roster_issued_at":1,)" + devices + "}";
        EXPECT_EQ(failureOf([&] { RemoteRosterLease::roster(platform::asBytes(bad)); }),
                  Failure::malformedJSON())
            << devices;
    }
    // A "devices" text inside a string value or a nested array is never taken.
    const auto slice = RemoteRosterLease::devicesSlice(platform::asBytes(
        R"({"a":"devices","b":[{"devices":[1]}],"c\"devices":2,"devices":[ "x]" ,{"y":[]}]})"));
    ASSERT_TRUE(slice.has_value());
    // The key with an escaped quote only ends in "devices", and the bracket inside the string "x]"
    // does not close the array. The slice keeps its inner spaces, since the digest is taken over
    // these bytes.
    EXPECT_EQ(platform::toString(*slice), R"([ "x]" ,{"y":[]}])");
}

}  // namespace remote_roster_tests
}  // namespace quorvane
