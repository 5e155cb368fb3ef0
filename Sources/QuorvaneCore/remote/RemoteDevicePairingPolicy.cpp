/*
 * Keeps the phone pins, revocations and permanent revoked sets inside the metadata document, and
 * answers who is paired and served. Pairing goes from the confirmed fingerprints through the
 * account roster to the byte-level pin, which throws its refusals before it touches the document.
 * A revocation is verified against the pinned key of the device that signed it, then written to a
 * copy that replaces the document in one step. Clearing a revocation marks its record only; the
 * permanent sets stay and keep blocking a new pairing. Callers own the document and pass in the
 * time.
 */
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <utility>

#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"
#include "QuorvaneCore/remote/RemoteRoster.hpp"
#include "QuorvaneCore/remote/RemoteSummaryValidation.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

// --- Refusals -------------------------------------------------------------------------

PairingRefusal::PairingRefusal(Case kind, std::string payload, std::string description)
    : kind_(kind), payload_(std::move(payload)), description_(std::move(description)) {}

// The message is built before the id is moved into the payload; in the other order it would read
// an emptied string.
PairingRefusal PairingRefusal::deviceWasRevoked(std::string id) {
    std::string text = "This device (" + id +
                       ") was revoked on this computer. Clearing a revocation lets it be served "
                       "requests again; it never lets it be paired again, and the grants it "
                       "created stay ended.";
    return {Case::deviceWasRevoked, std::move(id), std::move(text)};
}

PairingRefusal PairingRefusal::keyWasRevoked(std::string thumbprint) {
    // The thumbprint travels as the payload only, since the sentence shown to the owner has no use
    // for it.
    return {Case::keyWasRevoked, std::move(thumbprint),
            "One of this device's keys was revoked on this computer. Re-enrolling under a new device "
            "id does not clear that: what a revocation ends is a key, not an id."};
}

PairingRefusal PairingRefusal::deviceNotInRoster(std::string id) {
    std::string text = "This account does not list a device (" + id +
                       ") with the fingerprints you just confirmed, so this computer has no source "
                       "for its keys. Refresh and try again.";
    return {Case::deviceNotInRoster, std::move(id), std::move(text)};
}

PairingRefusal PairingRefusal::rosterKeyMismatch(std::string role) {
    std::string text = "This account's record of the phone's " + role +
                       " key does not match the fingerprint you just confirmed on both screens. "
                       "Nothing was paired.";
    return {Case::rosterKeyMismatch, std::move(role), std::move(text)};
}

// The number is read from the record type, so the text follows the limit if that changes.
PairingRefusal PairingRefusal::tooManyPairedPhones() {
    return {Case::tooManyPairedPhones, {},
            "This computer is already paired with " +
                std::to_string(DevicePairingRecord::maximumPairedPhones) +
                " phones. Unpair one first."};
}

PairingRefusal PairingRefusal::malformedRecord() {
    return {Case::malformedRecord, {}, "This pairing record does not describe a usable set of keys."};
}

PairingRefusal PairingRefusal::pairingWithThisMac() {
    return {Case::pairingWithThisMac, {}, "A computer cannot pair with itself."};
}

PairingRefusal PairingRefusal::staleQRPayload() {
    return {Case::staleQRPayload, {}, "This pairing code has expired. Show a new one on your computer."};
}

PairingRefusal PairingRefusal::ceremonyMismatch() {
    return {Case::ceremonyMismatch, {},
            "The words this phone showed were computed for a different pairing than the one "
            "this computer opened. Start again from a new code on your computer."};
}

// --- Policy ---------------------------------------------------------------------------

namespace pairing_policy_detail {

// Drops the fraction of a second, so a time turned to seconds and back can differ from the
// original by less than one second.
std::int64_t wholeSeconds(Date date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

Date dateOfSeconds(std::int64_t seconds) {
    // Clamped so a far-off stated time cannot overflow the clock's representation.
    using Rep = Date::duration::rep;
    // Clock ticks in one second. For a 64-bit clock counting nanoseconds that is 1000000000, which
    // makes the limit 9223372036 seconds; a larger stated time is held there instead of
    // overflowing in the conversion.
    constexpr auto perSecond =
        std::chrono::duration_cast<Date::duration>(std::chrono::seconds(1)).count();
    constexpr auto limit = std::numeric_limits<Rep>::max() / perSecond;
    const auto clamped = std::clamp<std::int64_t>(seconds, -limit, limit);
    return Date{} + std::chrono::duration_cast<Date::duration>(std::chrono::seconds(clamped));
}

}  // namespace pairing_policy_detail

namespace ppd = pairing_policy_detail;

// Gives the first reason against pairing, or none. It changes nothing and returns the refusal as a
// value; pin is what throws it.
std::optional<PairingRefusal> RemoteDevicePairingPolicy::pairingRefusal(
    std::string_view phoneDeviceID, const std::vector<std::string>& thumbprints,
    std::string_view macDeviceID, const QuorvaneMetadata& document) {
    if (phoneDeviceID == macDeviceID) {
        return PairingRefusal::pairingWithThisMac();
    }
    // This set is not touched by clearRevocations, so a cleared device can be served again but not
    // paired again.
    if (document.everRevokedDeviceIDs.contains(std::string(phoneDeviceID))) {
        return PairingRefusal::deviceWasRevoked(std::string(phoneDeviceID));
    }
    // Looks at the keys apart from the id, so a phone that comes back under a new device id with a
    // revoked key is still refused. One revoked key out of the list is enough.
    for (const auto& thumbprint : thumbprints) {
        if (document.everRevokedKeyThumbprints.contains(thumbprint)) {
            return PairingRefusal::keyWasRevoked(thumbprint);
        }
    }
    const bool known = std::any_of(document.devicePairings.begin(), document.devicePairings.end(),
                                   [&](const DevicePairingRecord& r) { return r.phoneDeviceID == phoneDeviceID; });
    // A phone that already has a pin replaces it and takes no new place, so it may pair again
    // while the list is full.
    if (!known && document.devicePairings.size() >= DevicePairingRecord::maximumPairedPhones) {
        return PairingRefusal::tooManyPairedPhones();
    }
    return std::nullopt;
}

// Replaces whatever pin the phone had with a new one of the next generation and returns it. The
// validations and refusals come before the first erase, so a refused pairing leaves the document
// as it was.
DevicePairingRecord RemoteDevicePairingPolicy::pin(
    const std::string& phoneDeviceID, const std::string& deviceName, const platform::Bytes& sig,
    const platform::Bytes& sigw, const platform::Bytes& apv, const platform::Bytes& sum,
    const platform::Bytes& sum2, std::string_view macDeviceID, Date now, QuorvaneMetadata& document) {
    // Generation 1 is right for a first pairing and is overwritten below when an earlier pin is
    // found.
    DevicePairingRecord candidate =
        DevicePairingRecord::make(phoneDeviceID, deviceName, sig, sigw, apv, sum, sum2, now, 1);
    RemoteSummaryValidation::validateClassB(deviceName,
                                            RemoteSummaryValidation::ClassBField::deviceName);
    if (!candidate.isWellFormed()) {
        throw PairingRefusal::malformedRecord();
    }
    // The refusal check covers every key of the candidate, not just the one that signs decisions.
    const auto all = candidate.allThumbprints();
    if (auto refusal = pairingRefusal(phoneDeviceID, std::vector<std::string>(all.begin(), all.end()),
                                      macDeviceID, document)) {
        throw *refusal;
    }
    auto& pins = document.devicePairings;
    // A pin set aside beyond the four phones is the phone's as much: the new one follows
    // its generation, or the higher generation set aside would win over it at the next
    // load.
    auto& aside = document.devicePairingsBeyondLimit;
    const auto samePhone = [&](const DevicePairingRecord& r) { return r.phoneDeviceID == phoneDeviceID; };
    const DevicePairingRecord* previous = nullptr;
    if (const auto kept = std::find_if(pins.begin(), pins.end(), samePhone); kept != pins.end()) {
        previous = &*kept;
    } else if (const auto waiting = std::find_if(aside.begin(), aside.end(), samePhone);
               waiting != aside.end()) {
        previous = &*waiting;
    }
    if (previous != nullptr) {
        // Only a document edited by hand can hold the largest generation; its successor
        // does not exist, so the row cannot be replaced by a newer one.
        if (previous->pinGeneration == std::numeric_limits<std::int64_t>::max()) {
            throw PairingRefusal::malformedRecord();
        }
        // A phone pinned at generation 3 gets 4, whether the earlier pin was in use or set aside.
        candidate.pinGeneration = previous->pinGeneration + 1;
    }
    // The pointer to the previous pin refers into one of these two lists, so its generation has to
    // be read before this point. Erasing from both leaves exactly one row for the phone once the
    // candidate is added.
    std::erase_if(pins, samePhone);
    std::erase_if(aside, samePhone);
    pins.push_back(candidate);
    // Keeps the list ordered by the composed form of the id, so the order does not depend on when
    // each phone was paired.
    std::stable_sort(pins.begin(), pins.end(), [](const DevicePairingRecord& a, const DevicePairingRecord& b) {
        return platform::text::nfc(a.phoneDeviceID) < platform::text::nfc(b.phoneDeviceID);
    });
    return candidate;
}

// The ceremony's entry: binds what the owner confirmed to this computer's code and to the roster,
// and takes the key bytes from the roster only when they match the confirmed fingerprints.
DevicePairingRecord RemoteDevicePairingPolicy::pin(const std::string& phoneDeviceID,
                                                   const RemoteSASInputs& confirmed,
                                                   const RemotePairingPayload& payload,
                                                   const RemoteRoster& roster, Date now,
                                                   QuorvaneMetadata& document) {
    // The nonce and both of this computer's fingerprints must agree. Otherwise the words compared
    // on the screens belonged to another ceremony and say nothing about this one.
    if (confirmed.nonce != payload.nonce || confirmed.macSigThumbprint != payload.macSigThumbprint ||
        confirmed.macKexThumbprint != payload.macKexThumbprint) {
        throw PairingRefusal::ceremonyMismatch();
    }
    if (!payload.isFresh(ppd::wholeSeconds(now))) {
        throw PairingRefusal::staleQRPayload();
    }
    const RemoteRosterDevice* device = roster.device(phoneDeviceID);
    if (device == nullptr) {
        throw PairingRefusal::deviceNotInRoster(phoneDeviceID);
    }
    // Read by the same index as remotePhoneRoles, and the keys are later passed on by position.
    // All three orders must agree: sig, sigw, apv, sum, sum2.
    const std::array<const std::string*, 5> expected = {
        &confirmed.phoneSigThumbprint, &confirmed.phoneSigwThumbprint, &confirmed.phoneApvThumbprint,
        &confirmed.phoneSumThumbprint, &confirmed.phoneSum2Thumbprint};
    std::array<platform::Bytes, 5> keys;
    for (std::size_t i = 0; i < remotePhoneRoles.size(); ++i) {
        const RemoteDeviceKeyRole role = remotePhoneRoles[i];
        const RemoteRosterKey* key = device->key(role);
        std::optional<platform::Bytes> point;
        // Equality alone would accept a roster that repeats the confirmed text beside a different
        // key. Recomputing the thumbprint from the listed key ties the text to the bytes, and the
        // form test keeps two empty texts from counting as a match.
        if (key != nullptr && key->thumbprint == *expected[i] &&
            RemoteDeviceKeyThumbprint::isWellFormed(key->thumbprint) &&
            key->jwk.recomputedThumbprint() == key->thumbprint) {
            point = key->jwk.p256PublicKey();
        }
        // A missing key, a wrong fingerprint and a key that yields no point all end in the same
        // refusal, naming the role. The keys are gathered aside, so a failure at the fifth has not
        // pinned the first four.
        if (!point) {
            throw PairingRefusal::rosterKeyMismatch(rawValue(role));
        }
        keys[i] = std::move(*point);
    }
    // The name comes from the roster and is validated in the byte-level pin, which also applies
    // the revocation and limit rules.
    return pin(phoneDeviceID, device->name, keys[0], keys[1], keys[2], keys[3], keys[4],
               payload.macDeviceId, now, document);
}

std::optional<DevicePairingRecord> RemoteDevicePairingPolicy::unpair(std::string_view phoneDeviceID,
                                                                     QuorvaneMetadata& document) {
    auto& pins = document.devicePairings;
    // Matches by id alone, so a malformed row that pairing would pass over can still be removed.
    auto it = std::find_if(pins.begin(), pins.end(),
                           [&](const DevicePairingRecord& r) { return r.phoneDeviceID == phoneDeviceID; });
    if (it == pins.end()) {
        return std::nullopt;
    }
    // The record is moved out before its row is erased, as erasing ends the life of the element.
    // The caller gets it back; grants and revocations are left alone here.
    DevicePairingRecord removed = std::move(*it);
    pins.erase(it);
    return removed;
}

std::optional<DevicePairingRecord> RemoteDevicePairingPolicy::pairing(std::string_view phoneDeviceID,
                                                                      const QuorvaneMetadata& document) {
    for (const auto& record : document.devicePairings) {
        // A malformed row counts as no pairing, and the search goes on past it.
        if (record.phoneDeviceID == phoneDeviceID && record.isWellFormed()) {
            return record;
        }
    }
    return std::nullopt;
}

bool RemoteDevicePairingPolicy::isServedAndPaired(std::string_view phoneDeviceID,
                                                  const QuorvaneMetadata& document) {
    if (!pairing(phoneDeviceID, document)) {
        return false;
    }
    // A single active revocation stops service, even if others for the same device have been
    // cleared.
    return std::none_of(document.deviceRevocations.begin(), document.deviceRevocations.end(),
                        [&](const DeviceRevocationRecord& r) {
                            return r.revokedDeviceID == phoneDeviceID && r.isActive();
                        });
}

// Returns an outcome for every statement and throws nothing. Account and target are compared
// first, then the signer's pin and signature, and only a statement proven genuine is measured
// against the stored serials.
RevocationOutcome RemoteDevicePairingPolicy::verifyAndRecordRevocation(
    const RemoteRevocationStatement& statement, platform::ByteView signature,
    std::string_view macDeviceID, std::string_view accountSubject, Date now,
    QuorvaneMetadata& document, const GrantSigning& grantSigner) noexcept {
    using Case = RevocationOutcome::Case;
    try {
        if (statement.accountSubject != accountSubject) {
            return RevocationOutcome::of(Case::ignoredWrongAccount);
        }
        // This computer does not let a phone revoke it, even with a valid signature.
        if (statement.revokedDeviceId == macDeviceID) {
            return RevocationOutcome::of(Case::refusedNamingThisMac);
        }
        // The key comes from this computer's own pin, never from the statement, so a signer that
        // is not paired here cannot vouch for itself.
        const auto signer = pairing(statement.revokingDeviceId, document);
        if (!signer || !platform::crypto::p256IsValidPublicKey(signer->apvPublicKey)) {
            return RevocationOutcome::of(Case::ignoredUnpinnedSigner);
        }
        // A raw P-256 signature is two 32-byte numbers; any other length is refused before the
        // verifier sees it.
        if (signature.size() != 64 ||
            !platform::crypto::p256Verify(signer->apvPublicKey,
                                          RemoteApprovalDigests::revocationPreimage(statement),
                                          signature)) {
            return RevocationOutcome::of(Case::ignoredBadSignature);
        }
        const auto mark = document.revocationSerialWatermarks.find(statement.revokingDeviceId);
        // A signer not seen before starts from 0, so its first accepted serial is at least 1.
        const std::int64_t watermark =
            mark == document.revocationSerialWatermarks.end() ? 0 : mark->second;
        // Serials must rise for each signer but may skip. With 5 seen, 5 is stale and 9 is
        // accepted; 6 to 8 are then stale as well. The outcome carries the highest serial seen.
        if (watermark >= statement.serial) {
            RevocationOutcome stale = RevocationOutcome::of(Case::ignoredStaleSerial);
            stale.highestSeen = watermark;
            return stale;
        }
        // Covers a record that is present although the stored watermark lies below its serial;
        // writing it again would duplicate the row.
        const bool known = std::any_of(
            document.deviceRevocations.begin(), document.deviceRevocations.end(),
            [&](const DeviceRevocationRecord& r) {
                return r.revokingDeviceID == statement.revokingDeviceId && r.serial == statement.serial;
            });
        if (known) {
            return RevocationOutcome::of(Case::alreadyKnown);
        }

        // Everything the record needs is built before the document changes, so a failure
        // below cannot leave it half written.
        QuorvaneMetadata changed = document;
        // Both times are kept: the one the signer stated, clamped on conversion, and the local
        // time of recording.
        DeviceRevocationRecord record{statement.accountSubject,
                                      statement.revokedDeviceId,
                                      ppd::dateOfSeconds(statement.revokedAtEpochSeconds),
                                      statement.revokingDeviceId,
                                      statement.serial,
                                      statement.reason,
                                      now,
                                      std::nullopt};
        changed.deviceRevocations.push_back(record);
        // Must go in together with the record, or the same signed statement could be accepted a
        // second time.
        changed.revocationSerialWatermarks[statement.revokingDeviceId] = statement.serial;
        changed.everRevokedDeviceIDs.insert(statement.revokedDeviceId);
        // Keys can be collected only while the phone's pin is present. For a device not paired
        // here the id alone is recorded.
        if (auto revoked = pairing(statement.revokedDeviceId, changed)) {
            for (const auto& thumbprint : revoked->allThumbprints()) {
                changed.everRevokedKeyThumbprints.insert(thumbprint);
            }
        }
        // Copies of the grants this device decided that are not yet ended by a revocation. They
        // are taken before the stamping below, which is when that changes.
        std::vector<Grant> live;
        std::copy_if(changed.grants.begin(), changed.grants.end(), std::back_inserter(live),
                     [&](const Grant& grant) {
                         return grant.decidingDeviceID == statement.revokedDeviceId &&
                                !grant.deviceKillSwitch;
                     });
        try {
            // The broker's own record first, so no copy of the document brings the
            // grants back; one that cannot be written does not keep the revocation out.
            grantSigner.recordEndedGrants(live, changed, now);
        } catch (...) {
        }
        // Ends the device's grants within the copy, so the revocation and its effect on grants
        // reach the document together.
        auto stamped =
            GrantPolicy::stampDeviceKillSwitch(statement.revokedDeviceId, now, changed, grantSigner);
        // The commit point: before this line the caller's document is untouched, and after it
        // holds the whole change.
        document = std::move(changed);
        RevocationOutcome written = RevocationOutcome::of(Case::written);
        written.record = std::move(record);
        written.stampedGrantIDs = std::move(stamped);
        return written;
    } catch (...) {
        // Only an allocation can fail above (the record's failure is let pass); nothing was
        // recorded.
        return RevocationOutcome::of(Case::ignoredBadSignature);
    }
}

std::size_t RemoteDevicePairingPolicy::clearRevocations(std::string_view deviceID, Date now,
                                                        QuorvaneMetadata& document) {
    std::size_t cleared = 0;
    for (auto& record : document.deviceRevocations) {
        // A record already cleared keeps its first clearing time and is not counted, so a second
        // call returns 0.
        if (record.revokedDeviceID == deviceID && !record.clearedAt) {
            record.clearedAt = now;
            ++cleared;
        }
    }
    return cleared;
}

RemoteRevocationStatement RemoteDevicePairingPolicy::statement(std::string accountSubject,
                                                               std::string revokedDeviceID,
                                                               Date revokedAt,
                                                               std::string revokingDeviceID,
                                                               std::int64_t serial,
                                                               RemoteRevocationReason reason) {
    // The statement carries whole seconds; verifyAndRecordRevocation turns them back into a date
    // with dateOfSeconds.
    return {std::move(accountSubject), std::move(revokedDeviceID), ppd::wholeSeconds(revokedAt),
            std::move(revokingDeviceID), serial, reason};
}

std::string RemoteDevicePairingPolicy::renderableDeviceName(const DevicePairingRecord* pin,
                                                            std::string_view fallback) {
    if (pin == nullptr) {
        return std::string(fallback);
    }
    try {
        // The name is tested again when shown, because a row loaded from the document need not
        // have come through pin. A name that fails is replaced by the fallback; only this kind of
        // refusal is caught, and other exceptions pass on.
        RemoteSummaryValidation::validateClassB(pin->deviceName,
                                                RemoteSummaryValidation::ClassBField::deviceName);
        return pin->deviceName;
    } catch (const RemoteSummaryValidation::Refusal&) {
        return std::string(fallback);
    }
}

std::string RemoteDevicePairingPolicy::renderableDeviceName(std::string_view phoneDeviceID,
                                                            const QuorvaneMetadata& document) {
    auto it = std::find_if(document.devicePairings.begin(), document.devicePairings.end(),
                           [&](const DevicePairingRecord& r) { return r.phoneDeviceID == phoneDeviceID; });
    // The device id serves as the fallback, so an unpaired phone or an unusable name still shows
    // something that identifies it. The pointer into the list is used only during this call.
    return renderableDeviceName(it == document.devicePairings.end() ? nullptr : &*it, phoneDeviceID);
}

}  // namespace quorvane
