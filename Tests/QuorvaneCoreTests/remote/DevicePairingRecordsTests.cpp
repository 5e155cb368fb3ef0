/*
 * Builds phone pairing and revocation records from freshly generated keys and checks the rules
 * such records must meet. Small helpers make pins, phone ids and revocations; the tests put these
 * into a metadata document and compare it before and after normalize or a trip through JSON. The
 * helpers share one pairing time, so the test about age sets times of its own. Loading a document
 * sorts and limits the pins as normalize does, which is why both are checked against the same
 * expectations.
 */
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace device_pairing_records_tests {

using platform::Bytes;
using nlohmann::json;

// A whole number of seconds, so a stored date reads back equal. Pins that share it tie on pairing
// time, which leaves generation and phone id to decide between them.
const Date at = Date{} + std::chrono::seconds(1'780'000'000);

// New keys come from each call, so two pins made with the default argument differ in their
// thumbprints even when phone id and generation agree.
std::vector<Bytes> keySet() {
    std::vector<Bytes> keys;
    for (int i = 0; i < 5; ++i) {
        keys.push_back(platform::crypto::p256PublicKey(platform::crypto::p256Generate()));
    }
    return keys;
}

// The keys go in by position, so their order matters: a bad key at index 0 shows up as an empty
// sigThumbprint.
DevicePairingRecord pin(const std::string& id, std::int64_t generation,
                        const std::vector<Bytes>& keys = keySet(), std::string name = "Ada's phone") {
    return DevicePairingRecord::make(id, std::move(name), keys[0], keys[1], keys[2], keys[3], keys[4],
                                     at, generation);
}

// The zero padding makes ids sort in the order of n for the small positive numbers used here;
// phone(99) starts with 00000063. The 36 characters and the terminator fit in the 40 bytes.
std::string phone(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000000", n);
    return text;
}

// Signer and serial together form the row's id, as in A#3. No test pins phone(99), so a revocation
// of it adds a device id to the history but no thumbprints.
DeviceRevocationRecord revocation(const std::string& signer, std::int64_t serial,
                                  const std::string& revoked = phone(99)) {
    return {"sub", revoked, at, signer, serial, RemoteRevocationReason::lost, at, std::nullopt};
}

TEST(DevicePairingRecords, WellFormedness) {
    EXPECT_TRUE(pin("8A8A8A8A-0000-4000-8000-00000000000A", 1).isWellFormed());
    EXPECT_TRUE(pin(phone(1), 1, keySet(), std::string(64, 'a')).isWellFormed());
    // An id needs its hyphens and takes no braces: the second and third have enough hexadecimal
    // digits and still fail on form.
    for (const std::string id : {"", "8A8A8A8A000040008000000000000000", "{8A8A8A8A-0000-4000-8000-00000000000A}",
                                 "phone"}) {
        EXPECT_FALSE(pin(id, 1).isWellFormed()) << id;
    }
    EXPECT_FALSE(pin(phone(1), 0).isWellFormed());
    EXPECT_FALSE(pin(phone(1), -4).isWellFormed());
    // One character past the longest name accepted above, which has 64.
    EXPECT_FALSE(pin(phone(1), 1, keySet(), std::string(65, 'a')).isWellFormed());
    auto keys = keySet();
    // Two roles may not share a key, even though the key is valid in either.
    keys[4] = keys[3];
    EXPECT_FALSE(pin(phone(1), 1, keys).isWellFormed());
    auto offByOne = pin(phone(1), 1);
    // Keeps the length and changes just one character, so what fails is the match between key and
    // thumbprint. The condition makes sure the character really changes.
    offByOne.apvThumbprint.back() = offByOne.apvThumbprint.back() == 'A' ? 'B' : 'A';
    EXPECT_FALSE(offByOne.isWellFormed());
    // The first is one byte short of the 65 that an uncompressed P-256 point takes. The second has
    // the length but starts with 0x02, where such a point starts with 0x04.
    for (Bytes bad : {Bytes(64, 4), [] { Bytes b(65, 9); b[0] = 0x02; return b; }()}) {
        auto badKeys = keySet();
        badKeys[0] = bad;
        const auto record = pin(phone(1), 1, badKeys);
        // A key that cannot be used leaves its thumbprint empty instead of throwing, and one bad
        // key is enough to keep back the apv key, which is itself valid.
        EXPECT_EQ(record.sigThumbprint, "");
        EXPECT_FALSE(record.isWellFormed());
        EXPECT_FALSE(record.apvVerifyingKey().has_value());
    }

    const auto good = pin(phone(2), 1);
    EXPECT_EQ(good.allThumbprints()[0], good.sigThumbprint);
    EXPECT_EQ(good.allThumbprints()[4], good.sum2Thumbprint);
    // Key and thumbprint must come from the same role; a mixed pair would name one key and encrypt
    // to another.
    EXPECT_EQ(good.summaryRecipient(true), std::pair(good.sum2Thumbprint, good.sum2PublicKey));
    EXPECT_EQ(good.summaryRecipient(false), std::pair(good.sumThumbprint, good.sumPublicKey));
    EXPECT_EQ(good.apvVerifyingKey(), good.apvPublicKey);

    const json stored = good.toJSON();
    // Base64 writes 65 bytes as 22 groups of four characters, padding included: 88.
    EXPECT_EQ(stored["apvPublicKey"].get<std::string>().size(), 88u);
    EXPECT_EQ(DevicePairingRecord::fromJSON(stored), good);
    const auto rev = revocation(phone(3), 3);
    EXPECT_EQ(rev.id(), phone(3) + "#3");
    EXPECT_FALSE(rev.toJSON().contains("clearedAt"));
    EXPECT_EQ(DeviceRevocationRecord::fromJSON(rev.toJSON()), rev);
}

TEST(DevicePairingRecords, Normalize) {
    QuorvaneMetadata document;
    const auto a2 = pin(phone(1), 2);
    const auto a3 = pin(phone(1), 3);
    const auto b1 = pin(phone(2), 1);
    const auto b1Again = pin(phone(2), 1);
    document.devicePairings = {b1, a2, pin("bad", 9), a3, b1Again};
    document.deviceRevocations = {revocation("B", 2), revocation("A", 7), revocation("A", 3),
                                  revocation("C", 0, phone(1))};
    // Index 3 is the revocation of phone(1). Clearing it must not take the phone out of the
    // history checked below.
    document.deviceRevocations[3].clearedAt = at;
    document.revocationSerialWatermarks = {{"A", 5}, {"B", 7}};
    RemoteDeviceRecords::normalize(document);

    // The malformed id is dropped, generation 3 beats 2 for phone(1), and of two equal generations
    // for phone(2) the earlier in the list stays. The survivors are sorted by phone id.
    EXPECT_EQ(document.devicePairings, (std::vector<DevicePairingRecord>{a3, b1}));
    std::vector<std::string> order;
    for (const auto& r : document.deviceRevocations) {
        order.push_back(r.id());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"A#3", "A#7", "B#2", "C#0"}));
    // A watermark only rises: A goes from 5 to the serial 7 seen here, B stays at 7 although its
    // row has serial 2, and C's serial 0 makes no entry.
    EXPECT_EQ(document.revocationSerialWatermarks,
              (std::map<std::string, std::int64_t>{{"A", 7}, {"B", 7}}));
    EXPECT_EQ(document.everRevokedDeviceIDs, (std::set<std::string>{phone(1), phone(99)}));
    for (const auto& thumbprint : a3.allThumbprints()) {
        EXPECT_TRUE(document.everRevokedKeyThumbprints.contains(thumbprint));
    }
    // Five are the keys of a3 alone; the superseded a2 adds none.
    EXPECT_EQ(document.everRevokedKeyThumbprints.size(), 5u);

    auto twice = document;
    RemoteDeviceRecords::normalize(twice);
    EXPECT_EQ(twice, document);

    QuorvaneMetadata five;
    // Added in reverse, so the order found afterwards is the work of normalize.
    for (int n = 5; n >= 1; --n) {
        five.devicePairings.push_back(pin(phone(n), 1));
    }
    five.devicePairings.push_back(pin(phone(3), std::numeric_limits<std::int64_t>::max()));
    RemoteDeviceRecords::normalize(five);
    // Paired at one time, the highest generation goes first, then the order of the phones.
    ASSERT_EQ(five.devicePairings.size(), DevicePairingRecord::maximumPairedPhones);
    EXPECT_EQ(five.devicePairings[0].phoneDeviceID, phone(1));
    EXPECT_EQ(five.devicePairings[2].pinGeneration, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(five.devicePairings[3].phoneDeviceID, phone(4));
    // Phone 3 is chosen first for its generation, then 1, 2 and 4 by id, which leaves 5. The
    // chosen four are then listed by phone id.
    ASSERT_EQ(five.devicePairingsBeyondLimit.size(), 1u);
    EXPECT_EQ(five.devicePairingsBeyondLimit[0].phoneDeviceID, phone(5));
}

// Pinning never makes a fifth phone; a document that holds more loads the four paired
// last, by what each record says of itself, and keeps the others aside for later.
TEST(DevicePairingRecords, AtMostFourPinsLoadTheNewestByTheirOwnRecords) {
    const auto pinnedAt = [](int n, std::int64_t hoursBefore, std::int64_t generation = 1) {
        const auto keys = keySet();
        return DevicePairingRecord::make(phone(n), "Phone " + std::to_string(n), keys[0], keys[1],
                                         keys[2], keys[3], keys[4],
                                         at - std::chrono::hours(hoursBefore), generation);
    };
    const std::vector<DevicePairingRecord> pins = {
        pinnedAt(1, 4), pinnedAt(2, 3), pinnedAt(3, 2), pinnedAt(4, 1), pinnedAt(5, 0), pinnedAt(6, 5)};
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    document.devicePairings = pins;
    document.deviceRevocations = {revocation("A", 1, phone(6))};
    // Writing applies no limit; the choice of four is made on loading.
    const json stored = document.toJSON();
    ASSERT_EQ(stored["devicePairings"].size(), 6u);

    const auto loaded = QuorvaneMetadata::fromJSON(stored);
    // The ages in hours are 4, 3, 2, 1, 0 and 5, so phones 2 to 5 load and phones 1 and 6 wait.
    EXPECT_EQ(loaded.devicePairings,
              (std::vector<DevicePairingRecord>{pins[1], pins[2], pins[3], pins[4]}));
    EXPECT_EQ(loaded.devicePairingsBeyondLimit,
              (std::vector<DevicePairingRecord>{pins[0], pins[5]}));
    // A phone set aside that was revoked is revoked all the same.
    for (const auto& thumbprint : pins[5].allThumbprints()) {
        EXPECT_TRUE(loaded.everRevokedKeyThumbprints.contains(thumbprint));
    }
    // Nothing is lost in writing it again, and reading it again chooses the same.
    EXPECT_EQ(loaded.toJSON()["devicePairings"].size(), 6u);
    EXPECT_EQ(QuorvaneMetadata::fromJSON(loaded.toJSON()), loaded);

    // Room for one more: the newest of those set aside loads.
    auto unpaired = loaded;
    std::erase_if(unpaired.devicePairings, [&](const auto& pin) { return pin.phoneDeviceID == phone(3); });
    const auto reloaded = QuorvaneMetadata::fromJSON(unpaired.toJSON());
    // Phones 2, 4 and 5 keep their places, and phone 1, at four hours, comes before phone 6 at
    // five.
    EXPECT_EQ(reloaded.devicePairings,
              (std::vector<DevicePairingRecord>{pins[0], pins[1], pins[3], pins[4]}));
    EXPECT_EQ(reloaded.devicePairingsBeyondLimit, std::vector<DevicePairingRecord>{pins[5]});

    // Paired at one time, the higher generation is the newer pin.
    QuorvaneMetadata tied;
    for (int n = 1; n <= 5; ++n) {
        // Phone 2 has the lower generation. By id alone phone 5 would have been left out, so the
        // result shows that generation counts first.
        tied.devicePairings.push_back(pinnedAt(n, 0, n == 2 ? 1 : 2));
    }
    RemoteDeviceRecords::normalize(tied);
    ASSERT_EQ(tied.devicePairingsBeyondLimit.size(), 1u);
    EXPECT_EQ(tied.devicePairingsBeyondLimit[0].phoneDeviceID, phone(2));
}

TEST(DevicePairingRecords, TheDocumentKeepsWhatItCannotRead) {
    // Fields absent from a document load as empty lists and a zero generation, not as errors.
    const auto empty = QuorvaneMetadata::fromJSON(json{{"schemaVersion", 30}});
    EXPECT_TRUE(empty.devicePairings.empty());
    EXPECT_TRUE(empty.deviceRevocations.empty());
    EXPECT_TRUE(empty.everRevokedDeviceIDs.empty());
    EXPECT_EQ(empty.revocationGeneration, 0);

    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    document.devicePairings = {pin(phone(1), 1)};
    document.deviceRevocations = {revocation("A", 1)};
    document.remoteMirroringSetting = RemoteMirroringSetting{}.acknowledged(at, phone(1)).movedTo(
        RemoteMirrorEligibility::Position::always);
    // Loading derives the watermarks and the revoked history from the rows. Doing so before the
    // document is stored keeps those additions from showing up as differences in the text
    // comparison below.
    RemoteDeviceRecords::normalize(document);
    json stored = document.toJSON();
    // The name is a number and the keys are absent, so the row cannot become a record. It has to
    // survive as raw JSON.
    const json badPin = {{"phoneDeviceID", phone(2)}, {"deviceName", 7}};
    const json badRevocation = revocation("B", 2).toJSON();
    json unknownReason = badRevocation;
    // A well-formed row but for a reason this code does not know.
    unknownReason["reason"] = "stolen";
    stored["devicePairings"].push_back(badPin);
    stored["deviceRevocations"].push_back(unknownReason);

    const auto loaded = QuorvaneMetadata::fromJSON(stored);
    EXPECT_EQ(loaded.devicePairings, document.devicePairings);
    EXPECT_EQ(loaded.deviceRevocations.size(), 1u);
    EXPECT_EQ(loaded.unreadableDevicePairings, std::vector<json>{badPin});
    EXPECT_EQ(loaded.remoteMirroringSetting, document.remoteMirroringSetting);
    EXPECT_EQ(loaded.remoteMirroringSetting.effectivePosition(), RemoteMirrorEligibility::Position::always);
    // Comparing sorted text covers the whole document, including the revocation that was not
    // loaded: both unreadable rows must be written back unchanged, and again after a second
    // reading.
    const std::string text = platform::jsonPrettySorted(stored);
    EXPECT_EQ(platform::jsonPrettySorted(loaded.toJSON()), text);
    EXPECT_EQ(platform::jsonPrettySorted(QuorvaneMetadata::fromJSON(json::parse(text)).toJSON()), text);
}

}  // namespace device_pairing_records_tests
}  // namespace quorvane
