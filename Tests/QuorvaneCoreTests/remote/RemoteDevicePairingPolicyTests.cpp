/*
 * Drives the pairing policy against in-memory metadata documents, using phones with freshly
 * generated P-256 keys. Pinning is tried both directly and through a ceremony that ties a code, a
 * clock reading and a roster together; revocation then builds on two pinned phones, one signing a
 * statement against the other. Each call edits the document it is given, so the tests look at both
 * the returned value and the rows left behind, and several compare against a copy to show that a
 * refusal changes nothing.
 */
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"
#include "QuorvaneCore/remote/RemoteRoster.hpp"
#include "QuorvaneCore/remote/RemoteSummaryValidation.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "Support/FixedIDs.hpp"

namespace quorvane {
namespace pairing_policy_tests {

using namespace std::chrono_literals;
using platform::Bytes;
namespace crypto = platform::crypto;
using Policy = RemoteDevicePairingPolicy;
using Refusal = PairingRefusal::Case;

// Fixed instant that the other times are offset from, so age limits can be tested to the second
// without reading a clock.
const Date now = Date{} + 1'800'000'000s;
const std::string mac = "11111111-1111-4111-8111-111111111111";
const std::string subject = "acct-subject";

// Builds a distinct, valid-looking id from a small number: phone(7) is
// 00000007-0000-4000-8000-000000000000. The 36 characters and the terminator fit in the 40-byte
// buffer.
std::string phone(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000000", n);
    return text;
}

// A simulated phone with five key pairs, addressed by role index. Index 0 is sig, 2 is apv, 3 is
// sum and 4 is sum2, and pinIn passes them in that same order.
struct Phone {
    std::string id;
    // Held by pointer, so copies of a Phone share the private keys while each has its own public
    // key list. A test can therefore swap a public key in a copy and leave the original intact.
    std::shared_ptr<std::vector<crypto::P256PrivateKey>> privateKeyStore =
        std::make_shared<std::vector<crypto::P256PrivateKey>>();
    std::vector<Bytes> keys;
    explicit Phone(std::string id_) : id(std::move(id_)) {
        for (int i = 0; i < 5; ++i) {
            privateKeyStore->push_back(crypto::p256Generate());
            keys.push_back(crypto::p256PublicKey(privateKeyStore->back()));
        }
    }
    DevicePairingRecord pinIn(QuorvaneMetadata& doc, std::string name = "Ada's phone") const {
        return Policy::pin(id, name, keys[0], keys[1], keys[2], keys[3], keys[4], mac, now, doc);
    }
    std::string thumbprint(int role) const { return *RemoteDeviceKeyThumbprint::p256(keys[role]); }
};

template <class Action>
std::optional<PairingRefusal> refusalOf(Action action) {
    return testing::optionalErrorOf<PairingRefusal>(action);
}

TEST(RemoteDevicePairingPolicy, DirectPinLimitsAndRefusals) {
    QuorvaneMetadata doc;
    std::vector<Phone> phones;
    for (int i = 1; i <= 5; ++i) {
        phones.emplace_back(phone(i));
    }
    // Four first-time pins fill the document to its limit, and each starts at generation 1.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(phones[i].pinIn(doc).pinGeneration, 1);
    }
    auto fifth = refusalOf([&] { phones[4].pinIn(doc); });
    ASSERT_TRUE(fifth);
    EXPECT_EQ(fifth->kind(), Refusal::tooManyPairedPhones);
    EXPECT_EQ(fifth->description(), "This computer is already paired with 4 phones. Unpair one first.");
    // The limit counts other phones only: phone 3 is already among the four, so pinning it again
    // replaces its row, moves generation 1 to 2 and leaves the count at 4.
    const auto again = phones[2].pinIn(doc, "Renamed");
    EXPECT_EQ(again.pinGeneration, 2);
    EXPECT_EQ(doc.devicePairings.size(), 4u);
    EXPECT_EQ(Policy::pairing(phones[2].id, doc)->deviceName, "Renamed");

    // This machine's own id wins over a revoked id.
    QuorvaneMetadata revoked;
    revoked.everRevokedDeviceIDs.insert(mac);
    Phone self(mac);
    auto own = refusalOf([&] { self.pinIn(revoked); });
    ASSERT_TRUE(own);
    EXPECT_EQ(own->description(), "A computer cannot pair with itself.");

    // A never-seen id whose sum key was once revoked.
    QuorvaneMetadata keyed;
    Phone fresh(phone(7));
    // The id is new to this document, but one revoked key among the five is enough to refuse the
    // pin, and the refusal carries that key's thumbprint.
    keyed.everRevokedKeyThumbprints.insert(fresh.thumbprint(3));
    auto key = refusalOf([&] { fresh.pinIn(keyed); });
    ASSERT_TRUE(key);
    EXPECT_EQ(key->kind(), Refusal::keyWasRevoked);
    EXPECT_EQ(key->payload(), fresh.thumbprint(3));
    EXPECT_TRUE(keyed.devicePairings.empty());

    QuorvaneMetadata empty;
    auto same = fresh;
    // Two roles now share one key. Each key is valid by itself, so the refusal comes from the
    // repetition.
    same.keys[4] = same.keys[3];
    auto malformed = refusalOf([&] { same.pinIn(empty); });
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->description(), "This pairing record does not describe a usable set of keys.");
    // A bad name raises a different error type than the pairing refusals, which is why refusalOf
    // is not used here.
    auto longName = testing::optionalErrorOf<RemoteSummaryValidation::Refusal>(
        [&] { fresh.pinIn(empty, std::string(65, 'a')); });
    ASSERT_TRUE(longName);
    EXPECT_EQ(longName->field(), "deviceName");
    EXPECT_TRUE(empty.devicePairings.empty());
}

TEST(RemoteDevicePairingPolicy, RepinReplacesEveryRowAndGuardsTheLargestGeneration) {
    Phone a(phone(1));
    Phone b(phone(2));
    QuorvaneMetadata doc;
    auto first = a.pinIn(doc);
    b.pinIn(doc);
    first.pinGeneration = 5;
    auto second = first;
    second.pinGeneration = 9;
    // Phone a now has two rows, at generations 5 and 9, on either side of b. The new pin follows
    // the first match, so it gets 5 + 1 = 6, takes that row's place and removes the later
    // duplicate; b keeps its position relative to it.
    doc.devicePairings = {first, doc.devicePairings[1], second};
    const auto repinned = a.pinIn(doc);
    EXPECT_EQ(repinned.pinGeneration, 6);
    ASSERT_EQ(doc.devicePairings.size(), 2u);
    EXPECT_EQ(doc.devicePairings[0].phoneDeviceID, a.id);
    EXPECT_EQ(doc.devicePairings[1].phoneDeviceID, b.id);

    // No larger generation fits in 64 bits, so the next pin is refused before anything in the
    // document is touched.
    doc.devicePairings[0].pinGeneration = std::numeric_limits<std::int64_t>::max();
    const auto before = doc;
    auto top = refusalOf([&] { a.pinIn(doc); });
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind(), Refusal::malformedRecord);
    EXPECT_EQ(doc, before);

    // unpair takes only the first match; a later pin starts again at 1.
    QuorvaneMetadata twice;
    auto one = a.pinIn(twice);
    twice.devicePairings.push_back(one);
    EXPECT_EQ(Policy::unpair(a.id, twice), one);
    EXPECT_EQ(twice.devicePairings.size(), 1u);
    // The first call removed one of two equal rows, this one removes the other, and the third
    // finds nothing and returns an empty result.
    EXPECT_TRUE(Policy::unpair(a.id, twice));
    EXPECT_FALSE(Policy::unpair(a.id, twice));
    EXPECT_EQ(a.pinIn(twice).pinGeneration, 1);

    // A malformed row of the id is passed over by the lookup.
    QuorvaneMetadata mixed;
    auto good = a.pinIn(mixed);
    auto broken = good;
    // Generations start at 1, so 0 makes the row malformed although its id and keys still match.
    broken.pinGeneration = 0;
    mixed.devicePairings = {broken, good};
    EXPECT_EQ(Policy::pairing(a.id, mixed), good);
}

// A phone whose pin waits beyond the four: pairing it again follows its generation, so
// the set-aside pin cannot win over the new one when the document is read again.
TEST(RemoteDevicePairingPolicy, RepinningAPhoneSetAsideFollowsItsGeneration) {
    Phone a(phone(1));
    QuorvaneMetadata doc;
    auto aside = a.pinIn(doc);
    aside.pinGeneration = 7;
    doc.devicePairings.clear();
    doc.devicePairingsBeyondLimit = {aside};
    // The earlier pin sits only in the beyond-limit list at generation 7, so the result is 8. That
    // old entry is dropped too, and the JSON round trip confirms that one row comes back.
    const auto repinned = a.pinIn(doc);
    EXPECT_EQ(repinned.pinGeneration, 8);
    EXPECT_EQ(doc.devicePairings, std::vector<DevicePairingRecord>{repinned});
    EXPECT_TRUE(doc.devicePairingsBeyondLimit.empty());
    EXPECT_EQ(QuorvaneMetadata::fromJSON(doc.toJSON()).devicePairings,
              std::vector<DevicePairingRecord>{repinned});
}

// A roster device listing the phone's five keys as JWKs.
RemoteRosterDevice rosterDevice(const Phone& p, std::string name = "Ada's phone") {
    RemoteRosterDevice device;
    device.id = p.id;
    device.name = std::move(name);
    device.kind = "phone";
    device.status = "active";
    // Relies on remotePhoneRoles having the same order as Phone::keys, since the index picks both
    // the role name and the point.
    for (std::size_t i = 0; i < remotePhoneRoles.size(); ++i) {
        const Bytes& point = p.keys[i];
        RemoteRosterJWK jwk{"EC", "P-256",
                            crypto::base64URLEncode(platform::ByteView(point).subspan(1, 32)),
                            crypto::base64URLEncode(platform::ByteView(point).subspan(33, 32))};
        device.keys.push_back({remotePhoneRoles[i], jwk, p.thumbprint(static_cast<int>(i))});
    }
    return device;
}

// A matching set of phone, scanned payload, code inputs and roster. Tests copy it and spoil one
// part, so the resulting refusal can be traced to that part.
struct Ceremony {
    Phone phone{pairing_policy_tests::phone(3)};
    RemotePairingPayload payload{"pairing", mac, subject, "S", "K", "nonce", 0};
    RemoteSASInputs inputs;
    RemoteRoster roster;
    Ceremony() {
        payload.createdAt = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        // The first three values repeat the payload's, and the thumbprints follow role order; a
        // difference in any tested one breaks the ceremony.
        inputs = {"nonce", "S", "K", phone.thumbprint(0), phone.thumbprint(1), phone.thumbprint(2),
                  phone.thumbprint(3), phone.thumbprint(4)};
        roster.devices = {rosterDevice(phone)};
    }
    std::optional<PairingRefusal> run(Date at, QuorvaneMetadata& doc) const {
        return refusalOf([&] { Policy::pin(phone.id, inputs, payload, roster, at, doc); });
    }
};

TEST(RemoteDevicePairingPolicy, CeremonyBindsCodeClockAndRoster) {
    Ceremony c;
    QuorvaneMetadata doc;
    // Age is counted in whole seconds: 120.9 s counts as 120 and passes, while 121 s is stale. A
    // clock one second before creation is refused as well.
    EXPECT_FALSE(c.run(now + 120s + 900ms, doc));
    EXPECT_EQ(Policy::pairing(c.phone.id, doc)->sumPublicKey, c.phone.keys[3]);
    for (Date at : {now + 121s, now - 1s}) {
        QuorvaneMetadata d;
        auto stale = c.run(at, d);
        ASSERT_TRUE(stale);
        EXPECT_EQ(stale->description(), "This pairing code has expired. Show a new one on your computer.");
    }
    QuorvaneMetadata far;
    auto ancient = c;
    // Subtracting this value from the current seconds would overflow a signed 64-bit integer, so
    // the extreme must still end as an ordinary stale refusal.
    ancient.payload.createdAt = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(ancient.run(now, far)->kind(), Refusal::staleQRPayload);

    auto other = c;
    other.inputs.nonce = "other";
    other.payload.createdAt = 0;  // would be stale too: the nonce is checked first
    EXPECT_EQ(other.run(now, far)->kind(), Refusal::ceremonyMismatch);

    auto missing = c;
    missing.roster.devices.clear();
    EXPECT_EQ(*missing.run(now, far), PairingRefusal::deviceNotInRoster(c.phone.id));

    auto apv = c;
    apv.inputs.phoneApvThumbprint = Phone(phone(9)).thumbprint(2);
    EXPECT_EQ(*apv.run(now, far), PairingRefusal::rosterKeyMismatch("apv"));
    auto both = apv;
    // With sig and apv both wrong, sig is the one reported, so roles are compared in order and the
    // first mismatch wins.
    both.inputs.phoneSigThumbprint = Phone(phone(9)).thumbprint(0);
    EXPECT_EQ(*both.run(now, far), PairingRefusal::rosterKeyMismatch("sig"));
    auto badJWK = c;
    // Only the coordinate changes; the thumbprint listed beside it still matches the inputs. The
    // refusal therefore depends on the JWK itself and not just on the listed text.
    badJWK.roster.devices[0].keys[4].jwk.x = badJWK.roster.devices[0].keys[3].jwk.x;
    EXPECT_EQ(*badJWK.run(now, far), PairingRefusal::rosterKeyMismatch("sum2"));
    auto badName = c;
    badName.roster.devices[0].name = "tab\there";
    EXPECT_TRUE(testing::optionalErrorOf<RemoteSummaryValidation::Refusal>(
        [&] { Policy::pin(badName.phone.id, badName.inputs, badName.payload, badName.roster, now, far); }));
    // The refused runs since the stale one shared this document, so a partial write by any of them
    // would show here.
    EXPECT_TRUE(far.devicePairings.empty());
}

// Two pinned phones, signer in row 0 and victim in row 1, plus the grant signer needed to re-sign
// stamped grants.
struct Revoker {
    Phone signer{phone(1)};
    Phone victim{phone(2)};
    QuorvaneMetadata doc;
    GrantSigner grants{Bytes(32, 7)};
    Revoker() {
        signer.pinIn(doc);
        victim.pinIn(doc);
    }
    RemoteRevocationStatement statement(std::int64_t serial) const {
        // Dated ten seconds before now, so the time claimed by the statement can be told apart
        // from the time it was verified.
        return Policy::statement(subject, victim.id, now - 10s, signer.id, serial,
                                 RemoteRevocationReason::lost);
    }
    Bytes sign(const RemoteRevocationStatement& s) const {
        // Uses the apv key, index 2. The signature covers the statement as it stands, so a test
        // must edit its fields before calling this.
        return crypto::p256Sign((*signer.privateKeyStore)[2], RemoteApprovalDigests::revocationPreimage(s));
    }
    RevocationOutcome record(const RemoteRevocationStatement& s, const Bytes& sig) {
        return Policy::verifyAndRecordRevocation(s, sig, mac, subject, now, doc, grants);
    }
};

Grant phoneGrant(const std::string& device, int n) {
    Grant grant;
    grant.id = testing::fixedID(n);
    grant.decidingDeviceID = device;
    grant.createdAt = now;
    grant.expiresAt = now + 86400s;
    grant.digest = std::string(64, 'a');
    return grant;
}

TEST(RemoteDevicePairingPolicy, RevocationRecording) {
    using Case = RevocationOutcome::Case;
    Revoker r;
    r.doc.grants = {phoneGrant(r.victim.id, 1), phoneGrant(r.signer.id, 2)};
    // Copied after the grants are added, to be compared once the refused statements have run.
    const auto before = r.doc;

    auto wrongAccount = r.statement(1);
    // Edited before signing, so the signature fits the altered statement and the account check is
    // what rejects it.
    wrongAccount.accountSubject = "other";
    EXPECT_EQ(r.record(wrongAccount, r.sign(wrongAccount)).kind, Case::ignoredWrongAccount);
    auto self = r.statement(1);
    self.revokedDeviceId = mac;
    EXPECT_EQ(r.record(self, r.sign(self)).kind, Case::refusedNamingThisMac);
    auto unpinned = r.statement(1);
    unpinned.revokingDeviceId = phone(8);
    EXPECT_EQ(r.record(unpinned, r.sign(unpinned)).kind, Case::ignoredUnpinnedSigner);

    // A DER signature of the same statement is refused.
    const auto zero = r.statement(0);
    Bytes der(70, 0x30);
    EXPECT_EQ(r.record(r.statement(1), der).kind, Case::ignoredBadSignature);
    // The signature is genuine but made for serial 2, so presenting it with serial 1 shows that
    // the serial is part of what is signed.
    EXPECT_EQ(r.record(r.statement(1), r.sign(r.statement(2))).kind, Case::ignoredBadSignature);
    // Serials must exceed the highest one seen, which counts as 0 for a signer without a
    // watermark; serial 0 is thus stale even when properly signed.
    auto stale0 = r.record(zero, r.sign(zero));
    EXPECT_EQ(stale0.kind, Case::ignoredStaleSerial);
    EXPECT_EQ(stale0.highestSeen, 0);
    EXPECT_EQ(r.doc, before);

    const auto one = r.statement(1);
    auto written = r.record(one, r.sign(one));
    ASSERT_EQ(written.kind, Case::written);
    EXPECT_EQ(written.stampedGrantIDs, std::vector<UUID>{testing::fixedID(1)});
    EXPECT_EQ(written.record->revokedAt, now - 10s);
    EXPECT_EQ(written.record->verifiedAt, now);
    EXPECT_EQ(r.doc.revocationSerialWatermarks.at(r.signer.id), 1);
    EXPECT_TRUE(r.doc.everRevokedDeviceIDs.contains(r.victim.id));
    EXPECT_TRUE(r.doc.everRevokedKeyThumbprints.contains(r.victim.thumbprint(4)));
    EXPECT_TRUE(r.doc.grants[0].deviceKillSwitch);
    // Setting the kill switch changes the grant, so it has to be signed again for verification to
    // pass. The signer's own grant stays unstamped.
    EXPECT_TRUE(r.grants.verifies(r.doc.grants[0]));
    EXPECT_FALSE(r.doc.grants[1].deviceKillSwitch);

    auto repeat = r.record(one, r.sign(one));
    EXPECT_EQ(repeat.kind, Case::ignoredStaleSerial);
    EXPECT_EQ(repeat.highestSeen, 1);
    // Serial 1 passes the watermark check again once the watermarks are gone, which leaves the
    // stored revocation to recognise the repeat.
    r.doc.revocationSerialWatermarks.clear();
    EXPECT_EQ(r.record(one, r.sign(one)).kind, Case::alreadyKnown);

    // Served again once cleared, yet never pinnable again.
    EXPECT_FALSE(Policy::isServedAndPaired(r.victim.id, r.doc));
    EXPECT_EQ(Policy::clearRevocations(r.victim.id, now + 5s, r.doc), 1u);
    // Nothing is left to clear, so the count is 0 and the first clearing time is kept.
    EXPECT_EQ(Policy::clearRevocations(r.victim.id, now + 9s, r.doc), 0u);
    EXPECT_EQ(r.doc.deviceRevocations[0].clearedAt, now + 5s);
    EXPECT_TRUE(Policy::isServedAndPaired(r.victim.id, r.doc));
    // Clearing leaves the ever-revoked ids in place. No keys are passed, so the id alone causes
    // this refusal.
    EXPECT_EQ(Policy::pairingRefusal(r.victim.id, {}, mac, r.doc)->kind(), Refusal::deviceWasRevoked);

    // A signer whose pin is not well formed.
    Revoker broken;
    // Row 0 is the signer. A malformed pin counts as no pin, even though the signature itself is
    // made with the right key.
    broken.doc.devicePairings[0].pinGeneration = 0;
    const auto s = broken.statement(1);
    EXPECT_EQ(broken.record(s, broken.sign(s)).kind, Case::ignoredUnpinnedSigner);
}

TEST(RemoteDevicePairingPolicy, StatementsAndNames) {
    // 1.9 s becomes 1: the fraction is cut off, not rounded.
    EXPECT_EQ(Policy::statement(subject, "a", Date{} + 1900ms, "b", 3, RemoteRevocationReason::owner)
                  .revokedAtEpochSeconds,
              1);
    QuorvaneMetadata doc;
    Phone p(phone(4));
    EXPECT_EQ(Policy::renderableDeviceName(p.id, doc), p.id);
    p.pinIn(doc, "Ada's phone");
    EXPECT_EQ(Policy::renderableDeviceName(p.id, doc), "Ada's phone");
    // A stored name with a control character is not shown, and the device id takes its place just
    // as it does when no pairing exists.
    doc.devicePairings[0].deviceName = "Ada\x07";
    EXPECT_EQ(Policy::renderableDeviceName(p.id, doc), p.id);
    EXPECT_EQ(Policy::renderableDeviceName(nullptr, "fallback"), "fallback");
}

}  // namespace pairing_policy_tests
}  // namespace quorvane
