/*
 * Builds, checks and stores the records of paired phones and of device revocations, and brings a
 * loaded document's remote device lists into a consistent state. Reading JSON checks only the form
 * of the values; whether a pairing's keys, thumbprints and name hold up is decided by
 * isWellFormed. RemoteDeviceRecords::normalize uses that check to drop bad pairings, keeps one per
 * phone, and lets keepNewest split the rest at the limit. It then carries the revocations over
 * into the sets and serial watermarks that remember them. Running it again on its own result
 * changes nothing further.
 */
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"
#include "QuorvaneCore/remote/RemoteSummaryValidation.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

namespace device_pairing_records_detail {

// A key that yields no thumbprint gives an empty text instead of an error. make can therefore
// build such a record, but isWellFormed rejects it.
std::string thumbprintOf(const platform::Bytes& key) {
    return RemoteDeviceKeyThumbprint::p256(platform::ByteView(key)).value_or(std::string());
}

// Checks that the text is base64, not that the bytes are a valid public key; that is left to
// keyMatches.
platform::Bytes readKey(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = recordjson::require(object, key);
    const std::string text = recordjson::readText(value, key);
    auto bytes = platform::crypto::base64Decode(text);
    if (!bytes) {
        recordjson::fail("The key " + recordjson::quoted(key) + " must hold standard base64.");
    }
    return *bytes;
}

// The thumbprint is computed anew instead of trusting the stored one. Requiring that it exists
// stops an empty stored text from matching a key that has no thumbprint.
bool keyMatches(const platform::Bytes& key, const std::string& stored) {
    auto fresh = RemoteDeviceKeyThumbprint::p256(platform::ByteView(key));
    return fresh && *fresh == stored && platform::crypto::p256IsValidPublicKey(key);
}

// Gives a sort key in normalised form, so texts that differ only in how accents are composed sort
// alike. It is used for ordering, not for deciding whether two ids are the same.
std::string ordering(const std::string& text) { return platform::text::nfc(text); }

}  // namespace device_pairing_records_detail

namespace dpr = device_pairing_records_detail;

DevicePairingRecord DevicePairingRecord::make(std::string phoneDeviceID, std::string deviceName,
                                              platform::Bytes sig, platform::Bytes sigw,
                                              platform::Bytes apv, platform::Bytes sum,
                                              platform::Bytes sum2, Date pairedAt,
                                              std::int64_t pinGeneration) {
    DevicePairingRecord r;
    r.phoneDeviceID = std::move(phoneDeviceID);
    r.deviceName = std::move(deviceName);
    // The thumbprints must be taken before the keys are moved into the record below, because the
    // parameters can no longer be relied on to hold the key bytes after that.
    r.sigThumbprint = dpr::thumbprintOf(sig);
    r.sigwThumbprint = dpr::thumbprintOf(sigw);
    r.apvThumbprint = dpr::thumbprintOf(apv);
    r.sumThumbprint = dpr::thumbprintOf(sum);
    r.sum2Thumbprint = dpr::thumbprintOf(sum2);
    r.sigPublicKey = std::move(sig);
    r.sigwPublicKey = std::move(sigw);
    r.apvPublicKey = std::move(apv);
    r.sumPublicKey = std::move(sum);
    r.sum2PublicKey = std::move(sum2);
    r.pairedAt = pairedAt;
    r.pinGeneration = pinGeneration;
    return r;
}

// Judges the record by its own contents: id, generation, name, keys and thumbprints. The pairing
// date and the mac are not looked at.
bool DevicePairingRecord::isWellFormed() const {
    if (phoneDeviceID.empty() || !platform::UUID::parse(phoneDeviceID) || pinGeneration < 1) {
        return false;
    }
    // Only a refusal of the name is turned into false; any other exception passes through to the
    // caller.
    try {
        RemoteSummaryValidation::validateClassB(deviceName,
                                                RemoteSummaryValidation::ClassBField::deviceName);
    } catch (const RemoteSummaryValidation::Refusal&) {
        return false;
    }
    if (!dpr::keyMatches(sigPublicKey, sigThumbprint) ||
        !dpr::keyMatches(sigwPublicKey, sigwThumbprint) ||
        !dpr::keyMatches(apvPublicKey, apvThumbprint) ||
        !dpr::keyMatches(sumPublicKey, sumThumbprint) ||
        !dpr::keyMatches(sum2PublicKey, sum2Thumbprint)) {
        return false;
    }
    // A set drops duplicates, so a key used in two roles leaves four entries and the record is
    // refused.
    const auto all = allThumbprints();
    return std::set<std::string>(all.begin(), all.end()).size() == 5;
}

std::array<std::string, 5> DevicePairingRecord::allThumbprints() const {
    return {sigThumbprint, sigwThumbprint, apvThumbprint, sumThumbprint, sum2Thumbprint};
}

// Key and thumbprint are chosen together, so a caller cannot pair the thumbprint of one with the
// key of the other. Whether the two agree is a question for isWellFormed, which is not asked here.
std::pair<std::string, platform::Bytes> DevicePairingRecord::summaryRecipient(bool isSensitive) const {
    return isSensitive ? std::pair{sum2Thumbprint, sum2PublicKey} : std::pair{sumThumbprint, sumPublicKey};
}

// The whole record is checked on each call, so a fault in any of the five keys or in the name
// withholds this key too.
std::optional<platform::Bytes> DevicePairingRecord::apvVerifyingKey() const {
    if (!isWellFormed()) {
        return std::nullopt;
    }
    return apvPublicKey;
}

// Thumbprints are written beside the keys although they could be derived, which lets isWellFormed
// notice after a load that one of the two has changed.
nlohmann::json DevicePairingRecord::toJSON() const {
    using platform::crypto::base64Encode;
    nlohmann::json object = {{"phoneDeviceID", phoneDeviceID},
                              {"deviceName", deviceName},
                              {"sigPublicKey", base64Encode(sigPublicKey)},
                              {"sigwPublicKey", base64Encode(sigwPublicKey)},
                              {"apvPublicKey", base64Encode(apvPublicKey)},
                              {"sumPublicKey", base64Encode(sumPublicKey)},
                              {"sum2PublicKey", base64Encode(sum2PublicKey)},
                              {"sigThumbprint", sigThumbprint},
                              {"sigwThumbprint", sigwThumbprint},
                              {"apvThumbprint", apvThumbprint},
                              {"sumThumbprint", sumThumbprint},
                              {"sum2Thumbprint", sum2Thumbprint},
                              {"pairedAt", recordjson::dateJSON(pairedAt)},
                              {"pinGeneration", pinGeneration}};
    recordjson::putOptionalText(object, "mac", mac);
    return object;
}

DevicePairingRecord DevicePairingRecord::fromJSON(const nlohmann::json& value) {
    recordjson::ObjectFields f(value, "A paired device");
    DevicePairingRecord r;
    r.phoneDeviceID = f.text("phoneDeviceID");
    r.deviceName = f.text("deviceName");
    r.sigPublicKey = dpr::readKey(value, "sigPublicKey");
    r.sigwPublicKey = dpr::readKey(value, "sigwPublicKey");
    r.apvPublicKey = dpr::readKey(value, "apvPublicKey");
    r.sumPublicKey = dpr::readKey(value, "sumPublicKey");
    r.sum2PublicKey = dpr::readKey(value, "sum2PublicKey");
    // The stored thumbprints are kept as read. Computing them here would make them agree with any
    // key and leave the later comparison nothing to find.
    r.sigThumbprint = f.text("sigThumbprint");
    r.sigwThumbprint = f.text("sigwThumbprint");
    r.apvThumbprint = f.text("apvThumbprint");
    r.sumThumbprint = f.text("sumThumbprint");
    r.sum2Thumbprint = f.text("sum2Thumbprint");
    r.pairedAt = f.date("pairedAt");
    r.pinGeneration = recordjson::readInteger(f.require("pinGeneration"), "pinGeneration");
    r.mac = f.optionalText("mac");
    return r;
}

// Joins both parts because watermarks are kept per revoking device, so two devices may use the
// same serial: device A with serial 7 gives "A#7".
std::string DeviceRevocationRecord::id() const {
    return revokingDeviceID + "#" + std::to_string(serial);
}

nlohmann::json DeviceRevocationRecord::toJSON() const {
    nlohmann::json object = {{"accountSubject", accountSubject},
                             {"revokedDeviceID", revokedDeviceID},
                             {"revokedAt", recordjson::dateJSON(revokedAt)},
                             {"revokingDeviceID", revokingDeviceID},
                             {"serial", serial},
                             {"reason", rawValue(reason)},
                             {"verifiedAt", recordjson::dateJSON(verifiedAt)}};
    recordjson::putOptionalDate(object, "clearedAt", clearedAt);
    recordjson::putOptionalText(object, "mac", mac);
    return object;
}

DeviceRevocationRecord DeviceRevocationRecord::fromJSON(const nlohmann::json& value) {
    recordjson::ObjectFields f(value, "A device revocation");
    DeviceRevocationRecord r;
    r.accountSubject = f.text("accountSubject");
    r.revokedDeviceID = f.text("revokedDeviceID");
    r.revokedAt = f.date("revokedAt");
    r.revokingDeviceID = f.text("revokingDeviceID");
    r.serial = recordjson::readInteger(f.require("serial"), "serial");
    // An unknown reason fails the whole read instead of being replaced by a default, which would
    // be stored as if it were the real one at the next write.
    auto reason = remoteRevocationReason(f.text("reason"));
    if (!reason) {
        recordjson::fail("The key \"reason\" holds a value this build does not know.");
    }
    r.reason = *reason;
    r.verifiedAt = f.date("verifiedAt");
    r.clearedAt = f.optionalDate("clearedAt");
    r.mac = f.optionalText("mac");
    return r;
}

// Moves the pins beyond the limit from the first list to the end of the second and leaves the
// first ordered by phone id. It expects one pin per phone, as normalize arranges, or one phone
// could take several places.
void RemoteDeviceRecords::keepNewest(std::vector<DevicePairingRecord>& pins,
                                     std::vector<DevicePairingRecord>& rest) {
    const auto byPhone = [](const auto& a, const auto& b) {
        return dpr::ordering(a.phoneDeviceID) < dpr::ordering(b.phoneDeviceID);
    };
    if (pins.size() > DevicePairingRecord::maximumPairedPhones) {
        // Puts the latest pairing first. Equal dates fall back to the higher generation and then
        // to the phone id, so the choice among different phones does not depend on the order they
        // arrived in.
        std::sort(pins.begin(), pins.end(), [&](const auto& a, const auto& b) {
            if (a.pairedAt != b.pairedAt) {
                return a.pairedAt > b.pairedAt;
            }
            if (a.pinGeneration != b.pinGeneration) {
                return a.pinGeneration > b.pinGeneration;
            }
            return byPhone(a, b);
        });
        const auto limit = static_cast<std::ptrdiff_t>(DevicePairingRecord::maximumPairedPhones);
        // The tail is moved out before the erase, which then destroys only emptied records. With a
        // limit of four and six pins from days 1 to 6, days 6 to 3 stay and days 2 and 1 move.
        std::vector<DevicePairingRecord> older(std::make_move_iterator(pins.begin() + limit),
                                               std::make_move_iterator(pins.end()));
        pins.erase(pins.begin() + limit, pins.end());
        // The tail is still ordered by date here. Sorting covers only the newly added pins, so
        // entries already in rest keep their place; normalize passes an empty list.
        std::stable_sort(older.begin(), older.end(), byPhone);
        rest.insert(rest.end(), std::make_move_iterator(older.begin()),
                    std::make_move_iterator(older.end()));
    }
    // Runs even when nothing was over the limit, so the stored order does not depend on the order
    // of loading.
    std::stable_sort(pins.begin(), pins.end(), byPhone);
}

void RemoteDeviceRecords::normalize(QuorvaneMetadata& document) {
    // The pins set aside before are pins of the document as much as the others: each
    // load chooses again among all of them.
    std::vector<DevicePairingRecord> candidates = std::move(document.devicePairings);
    for (auto& pin : document.devicePairingsBeyondLimit) {
        candidates.push_back(std::move(pin));
    }
    // Needed because keepNewest appends to this list, which still holds the moved-from records.
    document.devicePairingsBeyondLimit.clear();
    std::vector<DevicePairingRecord> kept;
    // Remembers positions in kept instead of pointers, since the vector may reallocate as it
    // grows.
    std::map<std::string, std::size_t> slotOfPhone;
    for (auto& pin : candidates) {
        // A malformed pin ends up in neither list, so it is gone from the document after this.
        if (!pin.isWellFormed()) {
            continue;
        }
        // One pin per phone stays, the one with the highest generation: 2, 5 and 3 in turn leave
        // 5. On a tie the first one seen stays, which favours the active list because its pins
        // come first.
        auto slot = slotOfPhone.find(pin.phoneDeviceID);
        if (slot == slotOfPhone.end()) {
            slotOfPhone.emplace(pin.phoneDeviceID, kept.size());
            kept.push_back(std::move(pin));
        } else if (pin.pinGeneration > kept[slot->second].pinGeneration) {
            kept[slot->second] = std::move(pin);
        }
    }
    // Pinning never makes a fifth phone, so more can only come from elsewhere: the four
    // paired last load, by what each record says of itself, and the rest wait beside them.
    keepNewest(kept, document.devicePairingsBeyondLimit);
    document.devicePairings = std::move(kept);

    // Runs after the pins are settled, since it searches both final lists. A revocation with a
    // clearedAt date counts like the others here.
    for (const auto& revocation : document.deviceRevocations) {
        document.everRevokedDeviceIDs.insert(revocation.revokedDeviceID);
        auto watermark = document.revocationSerialWatermarks.find(revocation.revokingDeviceID);
        // The watermark only rises: with 9 stored, listed serials 4 and 7 leave it at 9, and with
        // none stored they set it to 4 and then 7. A serial below 1 never creates an entry.
        if (watermark != document.revocationSerialWatermarks.end()) {
            watermark->second = std::max(watermark->second, revocation.serial);
        } else if (revocation.serial >= 1) {
            document.revocationSerialWatermarks.emplace(revocation.revokingDeviceID,
                                                        revocation.serial);
        }
        // Records the keys of a revoked phone, including one set aside beyond the limit. The pin
        // itself stays in its list.
        for (const auto* pins : {&document.devicePairings, &document.devicePairingsBeyondLimit}) {
            for (const auto& pin : *pins) {
                if (pin.phoneDeviceID == revocation.revokedDeviceID) {
                    for (const auto& thumbprint : pin.allThumbprints()) {
                        document.everRevokedKeyThumbprints.insert(thumbprint);
                    }
                }
            }
        }
    }
    // Serials are compared as numbers, so 9 comes before 10, which the text from id() would not
    // give. The stable sort keeps entries with equal device and serial in their existing order.
    std::stable_sort(document.deviceRevocations.begin(), document.deviceRevocations.end(),
                     [](const auto& a, const auto& b) {
                         const auto ka = dpr::ordering(a.revokingDeviceID);
                         const auto kb = dpr::ordering(b.revokingDeviceID);
                         return ka != kb ? ka < kb : a.serial < b.serial;
                     });
}

}  // namespace quorvane
