/*
 * Computes and checks a keyed code over each stored pin and revocation of a paired phone, and uses
 * it to decide which rows of the metadata document the broker acts on. Each row is flattened to a
 * list of texts, and the signer, holding its key in memory or in the keychain, turns that list
 * into the code. For a change of the document, withhold runs first and takes out what does not
 * count, the change then sees trusted rows, and restore codes what was written before putting the
 * rest back. The signer's record of ended phones catches rows that the document lost or regained.
 */
#include "QuorvaneCore/remote/DeviceRecordSigning.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

namespace device_record_signing_detail {

using platform::KeychainStatus;

// The lead has to end in an open parenthesis, which this closes: a lead of "could not be read ("
// with status code 5 gives "could not be read (5).".
std::string withStatus(std::string_view lead, KeychainStatus status) {
    return std::string(lead) + std::to_string(platform::statusCode(status)) + ").";
}

// Rounds toward the earlier second, also before the epoch: 12.9 s gives "12" and -0.5 s gives
// "-1", where a plain cast would give "0". Fractions of a second therefore never change a row's
// code.
std::string wholeSeconds(Date date) {
    return std::to_string(
        std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count());
}

// Serves both row types; the type of the row picks the matching overload of mac, and through it
// the signed fields.
template <class Row>
bool rowVerifies(const DeviceRecordSigning& signer, const Row& row) noexcept {
    if (!row.mac) {
        return false;
    }
    std::string expected;
    // Computing the code may throw, for instance when the key cannot be read. The function is
    // noexcept, so an exception that escaped would end the process; it becomes a row that does not
    // verify.
    try {
        expected = signer.mac(row);
    } catch (...) {
        return false;
    }
    return platform::crypto::constantTimeEqual(platform::asBytes(*row.mac),
                                               platform::asBytes(expected));
}

// A revocation as the trusted document holds it when its code does not verify.
DeviceRevocationRecord uncleared(DeviceRevocationRecord revocation) {
    // The parameter is a copy, so the caller's stored row keeps its clearance.
    revocation.clearedAt.reset();
    return revocation;
}

// Matches by phone id alone and checks no code, so the answer means something only for a document
// whose pins were already sorted out by withhold.
bool pinned(const QuorvaneMetadata& document, const std::string& phoneDeviceID) {
    return std::any_of(document.devicePairings.begin(), document.devicePairings.end(),
                       [&](const DevicePairingRecord& pin) { return pin.phoneDeviceID == phoneDeviceID; });
}

// What a trusted document says was revoked: the coded revocations of phones it pins.
EndedPhones endedIn(const QuorvaneMetadata& trusted, const DeviceRecordSigning& signer) {
    EndedPhones record;
    for (const auto& revocation : trusted.deviceRevocations) {
        // Both tests are needed: without the first, a row anyone wrote into the document would
        // enter the record, and without the second, so would revocations of phones this computer
        // does not pin.
        if (signer.verifies(revocation) && pinned(trusted, revocation.revokedDeviceID)) {
            record.keep(revocation);
        }
    }
    record.bound();
    return record;
}

}  // namespace device_record_signing_detail

namespace drs = device_record_signing_detail;

// --- Shared rules ----------------------------------------------------------------------

std::vector<std::string> DeviceRecordSigning::fields(const DevicePairingRecord& pin) {
    using platform::crypto::base64Encode;
    // Order, number and form of these texts are part of the code. Changing any of them makes the
    // pins already stored fail to verify, so a new stored field needs a plan for existing rows.
    return {std::string(pinDomain),
            pin.phoneDeviceID,
            pin.deviceName,
            base64Encode(pin.sigPublicKey),
            base64Encode(pin.sigwPublicKey),
            base64Encode(pin.apvPublicKey),
            base64Encode(pin.sumPublicKey),
            base64Encode(pin.sum2PublicKey),
            pin.sigThumbprint,
            pin.sigwThumbprint,
            pin.apvThumbprint,
            pin.sumThumbprint,
            pin.sum2Thumbprint,
            drs::wholeSeconds(pin.pairedAt),
            std::to_string(pin.pinGeneration)};
}

std::vector<std::string> DeviceRecordSigning::fields(const DeviceRevocationRecord& revocation) {
    // The domain in front differs from that of a pin, so the code of one kind of row cannot serve
    // the other. "live" can never equal a date, which is written as a decimal number: adding a
    // clearance at second 500 turns the last text from "live" into "500", and the old code no
    // longer fits.
    return {std::string(revocationDomain),
            revocation.accountSubject,
            revocation.revokedDeviceID,
            drs::wholeSeconds(revocation.revokedAt),
            revocation.revokingDeviceID,
            std::to_string(revocation.serial),
            rawValue(revocation.reason),
            drs::wholeSeconds(revocation.verifiedAt),
            revocation.clearedAt ? drs::wholeSeconds(*revocation.clearedAt) : "live"};
}

bool DeviceRecordSigning::verifies(const DevicePairingRecord& pin) const noexcept {
    return drs::rowVerifies(*this, pin);
}

bool DeviceRecordSigning::verifies(const DeviceRevocationRecord& revocation) const noexcept {
    return drs::rowVerifies(*this, revocation);
}

bool DeviceRecordSigning::firstNotice(const std::string& notice) const {
    std::lock_guard guard(notices_->lock);
    auto& told = notices_->told;
    // A document rewritten over and over must not grow this without bound.
    if (told.size() >= maximumNotices && !told.contains(notice)) {
        // Reached only for a new notice when 256 are held; a known one leaves the set alone.
        // Notices told before the clearing count as new again and are answered with true once
        // more.
        told.clear();
    }
    return told.insert(notice).second;
}

// --- In-memory signer --------------------------------------------------------------------

DeviceRecordSigner::DeviceRecordSigner(platform::ByteView keyData, bool migrated)
    : key_(std::make_shared<const platform::SecureBytes>(keyData)),
      migrated_(std::make_shared<std::atomic<bool>>(migrated)) {}

const DeviceRecordSigner& DeviceRecordSigner::processEphemeral() {
    // Initialised once even when several threads arrive together. If the initialiser throws, the
    // signer stays unmade and the next call tries again.
    static const DeviceRecordSigner signer = [] {
        platform::SecureBytes key(KeychainDeviceRecordKey::keyByteCount);
        platform::crypto::randomBytes(key.mutableView(), randomFailureMessage);
        return DeviceRecordSigner(key.view());
    }();
    return signer;
}

std::string DeviceRecordSigner::code(const std::vector<std::string>& fields) const {
    return CanonicalDigest::code(key_->view(), fields);
}

bool DeviceRecordSigner::migrationRecorded() const { return migrated_->load(); }

void DeviceRecordSigner::recordMigration() const { migrated_->store(true); }

// Answers a copy taken under the lock, so the caller can read it while another thread changes the
// record. As the record starts present but empty, fillEndedPhones finds one and writes nothing.
std::optional<EndedPhones> DeviceRecordSigner::endedPhones() const {
    std::lock_guard guard(ended_->lock);
    return ended_->record;
}

void DeviceRecordSigner::changeEndedPhones(const EndedPhonesChange& change) const {
    std::lock_guard guard(ended_->lock);
    // Changed on a copy, so a change that throws leaves the record as it was.
    auto changed = ended_->record;
    // Runs with the lock held, and the mutex is not recursive: the change must not call
    // endedPhones or changeEndedPhones of this signer. Verifying rows inside it is fine, since
    // that uses only the key.
    change(changed);
    ended_->record = std::move(changed);
}

// --- Keychain signer ---------------------------------------------------------------------

KeychainDeviceRecordKey::KeychainDeviceRecordKey(
    std::string service, KeychainAccessGroup::LaunchDecision accessGroupDecision,
    std::shared_ptr<platform::Keychain> keychain)
    : key_(std::move(service), std::string(account), keyByteCount,
           std::move(accessGroupDecision), std::move(keychain),
           {unavailableMessage, keyLengthMessage, creationMessage, createdElsewhereMessage,
            unsavedMessage}),
      ended_(key_, std::string(endedPhonesAccount), "ended-phones.lock",
             {"The record of unpaired and revoked phones could not be read (",
              "Could not record the unpaired and revoked phones ("}) {}

std::string KeychainDeviceRecordKey::code(const std::vector<std::string>& fields) const {
    return CanonicalDigest::code(key_.key()->view(), fields);
}

bool KeychainDeviceRecordKey::migrationRecorded() const {
    // Only a yes is remembered. A no is asked of the keychain again on each call, so a migration
    // recorded meanwhile by another process is noticed.
    if (migrated_.load()) {
        return true;
    }
    auto group = KeychainAccessGroup::resolvedForBrokerOnly(key_.accessGroupDecision());
    auto query =
        KeychainAccessGroup::readAttributes(key_.service(), std::string(migrationAccount), group);
    auto result = key_.keychain()->read(query.itemKey());
    // This one status means "not yet migrated". Any other failure has to throw below, because a
    // false here would invite coding whatever rows the document holds.
    if (result.status == platform::KeychainStatus::itemNotFound) {
        return false;
    }
    if (!result.ok()) {
        throw QuorvaneError::storage(drs::withStatus(
            "The record of which paired phones this computer vouches for could not be read (",
            result.status));
    }
    // Once recorded it is never taken back, so the answer is kept.
    migrated_.store(true);
    return true;
}

void KeychainDeviceRecordKey::recordMigration() const {
    auto group = KeychainAccessGroup::resolvedForBrokerOnly(key_.accessGroupDecision());
    auto attributes = KeychainAccessGroup::sessionAddAttributes(
        key_.service(), std::string(migrationAccount), group);
    // The value carries no meaning: migrationRecorded looks at whether the item can be read, not
    // at its content.
    const std::uint8_t recorded = 1;
    auto status = key_.keychain()->add(attributes.itemKey(), platform::ByteView(&recorded, 1),
                                       attributes.access());
    // A duplicate means the migration was recorded earlier, here or by another process, which is
    // the state wanted.
    if (status != platform::KeychainStatus::success &&
        status != platform::KeychainStatus::duplicateItem) {
        throw QuorvaneError::storage(drs::withStatus(
            "Could not record which paired phones this computer vouches for (", status));
    }
    // Set only after the keychain holds the item; set earlier, a failed add would leave this
    // process believing in a record that does not exist.
    migrated_.store(true);
}

std::optional<EndedPhones> KeychainDeviceRecordKey::endedPhones() const {
    return ended_.readAs<EndedPhones>();
}

void KeychainDeviceRecordKey::changeEndedPhones(const EndedPhonesChange& change) const {
    ended_.changeAs<EndedPhones>(change);
}

// --- The trusted document ------------------------------------------------------------------

DeviceRecordTrust::Withheld DeviceRecordTrust::withhold(QuorvaneMetadata& document,
                                                        const DeviceRecordSigning& signer) {
    Withheld withheld;
    std::optional<EndedPhones> ended;
    try {
        ended = signer.endedPhones();
    } catch (...) {
        // Any pin could be one the owner unpaired.
        withheld.unreadableRecord = true;
    }
    auto& pins = document.devicePairings;
    // The four phones are chosen among the trusted pins alone: a row nobody coded takes
    // no room from a phone the broker paired, wherever loading put either.
    for (auto& pin : document.devicePairingsBeyondLimit) {
        pins.push_back(std::move(pin));
    }
    // The loop moved these pins out, so the emptied rows must not stay behind.
    document.devicePairingsBeyondLimit.clear();
    for (auto it = pins.begin(); it != pins.end();) {
        // The code is checked first, so a pin without a valid one lands in pins even when the
        // record of ended phones is unreadable or would end it. Erasing answers the next position,
        // which is why only the last branch advances.
        if (!signer.verifies(*it)) {
            withheld.pins.push_back(std::move(*it));
            it = pins.erase(it);
        } else if (withheld.unreadableRecord || (ended && ended->ends(*it))) {
            withheld.ended.push_back(std::move(*it));
            it = pins.erase(it);
        } else {
            ++it;
        }
    }
    // Has to follow the filtering. With four pins in the document and two beyond the limit, of
    // which one is uncoded and one ended, four remain and nobody is set aside here.
    RemoteDeviceRecords::keepNewest(pins, withheld.beyondLimit);
    if (ended) {
        for (const auto& kept : ended->revocations) {
            const bool held = std::any_of(
                document.deviceRevocations.begin(), document.deviceRevocations.end(),
                [&](const DeviceRevocationRecord& row) { return row.id() == kept.id(); });
            // A row with the same id stays as the document has it, even if its content differs
            // from the kept one; the loop below judges it by its code.
            if (!held) {
                document.deviceRevocations.push_back(kept);
                // restore does not read this list: a reinstated row stays in the document and is
                // saved with it. The list tells the caller what had been lost.
                withheld.reinstated.push_back(kept);
            }
        }
    }
    // Runs after the reinstating, so those rows are checked as well.
    for (auto& revocation : document.deviceRevocations) {
        if (!signer.verifies(revocation)) {
            // Copied before the clearance is dropped, as restore needs the row exactly as stored.
            withheld.revocations.push_back(revocation);
            revocation.clearedAt.reset();
        }
    }
    return withheld;
}

void DeviceRecordTrust::restore(QuorvaneMetadata& document, Withheld withheld,
                                const DeviceRecordSigning& signer) {
    // Every pin left in the trusted document verified, so one that no longer does was
    // written by the change.
    for (auto& pin : document.devicePairings) {
        // A change to any signed field, such as the device name, breaks the old code and leads to
        // a new one; an untouched pin keeps the code it has.
        if (!signer.verifies(pin)) {
            pin.mac = signer.mac(pin);
        }
    }
    std::vector<DeviceRevocationRecord> written;
    for (auto& revocation : document.deviceRevocations) {
        // Looked for first: without its clearance a coded row with a clearance added in
        // the file verifies again, yet it must go back as it was stored.
        const auto stored =
            std::find_if(withheld.revocations.begin(), withheld.revocations.end(),
                         [&](const DeviceRevocationRecord& row) {
                             // Suppose a row with a bad code was stored as cleared at second 100.
                             // The change saw it uncleared; if it left it so, the two match and
                             // the clearance at 100 returns with the bad code. If the change
                             // cleared it at 200, they differ and the row is coded as the broker's
                             // own.
                             return row.id() == revocation.id() && drs::uncleared(row) == revocation;
                         });
        if (stored != withheld.revocations.end()) {
            // Untouched: it goes back as it was stored, and still vouches for nothing.
            revocation = std::move(*stored);
            // Each stored row is used once, so a second row with the same id cannot match the one
            // just moved from.
            withheld.revocations.erase(stored);
        } else if (!signer.verifies(revocation)) {
            revocation.mac = signer.mac(revocation);
            // Pins set aside are not back yet, so this sees only pins that verified or that the
            // change wrote.
            if (drs::pinned(document, revocation.revokedDeviceID)) {
                written.push_back(revocation);
            }
        }
    }
    if (!written.empty()) {
        try {
            changeEndedPhones(document, signer, [&](EndedPhones& record) {
                for (const auto& revocation : written) {
                    record.keep(revocation);
                }
            });
        } catch (...) {
            // A record that cannot be written does not keep the revocation out of the
            // document: it still counts there, only a deletion of its row is not caught.
        }
    }
    // Must come after the coding loop. A pin put back earlier would fail to verify there and be
    // given the broker's code, which would make a row nobody vouched for trusted.
    for (auto* aside : {&withheld.pins, &withheld.ended, &withheld.beyondLimit}) {
        for (auto& pin : *aside) {
            const bool replaced =
                std::any_of(document.devicePairings.begin(), document.devicePairings.end(),
                            [&](const DevicePairingRecord& kept) {
                                return kept.phoneDeviceID == pin.phoneDeviceID;
                            });
            if (!replaced) {
                document.devicePairings.push_back(std::move(pin));
            }
        }
    }
    // Pins put back can exceed the limit: four trusted phones and one set aside make five, so one
    // moves to devicePairingsBeyondLimit, where the next withhold picks it up.
    RemoteDeviceRecords::normalize(document);
}

// Makes every uncoded row trusted and does not itself ask whether that was done before, so the
// caller has to check migrationRecorded first. With three pins of which one has a code it answers
// 2, and run again it answers 0.
std::size_t DeviceRecordTrust::codeUncoded(QuorvaneMetadata& document,
                                           const DeviceRecordSigning& signer) {
    std::size_t coded = 0;
    for (auto& pin : document.devicePairings) {
        if (!pin.mac) {
            pin.mac = signer.mac(pin);
            ++coded;
        }
    }
    for (auto& revocation : document.deviceRevocations) {
        if (!revocation.mac) {
            // The clearance is coded as it stands, so a revocation already cleared remains
            // cleared.
            revocation.mac = signer.mac(revocation);
            ++coded;
        }
    }
    return coded;
}

void DeviceRecordTrust::changeEndedPhones(const QuorvaneMetadata& trusted,
                                          const DeviceRecordSigning& signer,
                                          const std::function<void(EndedPhones&)>& change) {
    signer.changeEndedPhones([&](std::optional<EndedPhones>& record) {
        // Tested inside the signer's change, so no other change can come between finding the
        // record missing and filling it.
        if (!record) {
            record = drs::endedIn(trusted, signer);
        }
        change(*record);
        // After the change, because the change may have added to the record.
        record->bound();
    });
}

void DeviceRecordTrust::fillEndedPhones(const QuorvaneMetadata& trusted,
                                        const DeviceRecordSigning& signer) {
    // Spares a write when the record exists. An unreadable record throws from here to the caller
    // and is not overwritten.
    if (signer.endedPhones()) {
        return;
    }
    signer.changeEndedPhones([&](std::optional<EndedPhones>& record) {
        // Asked again because another thread or process may have written the record since the
        // check above; its content must not be replaced.
        if (!record) {
            record = drs::endedIn(trusted, signer);
        }
    });
}

std::string DeviceRecordTrust::untrustedPinNotice(const DevicePairingRecord& pin) {
    return "The record of a paired phone (" +
           RemoteDevicePairingPolicy::renderableDeviceName(&pin, pin.phoneDeviceID) +
           ") was not written by Quorvane on this computer, so it is not trusted: that phone "
           "answers no request and is sent none. Pair it again if it is yours.";
}

std::string DeviceRecordTrust::pinBeyondLimitNotice(const DevicePairingRecord& pin) {
    return "The record of a paired phone (" +
           RemoteDevicePairingPolicy::renderableDeviceName(&pin, pin.phoneDeviceID) +
           ") was set aside: this computer uses at most " +
           std::to_string(DevicePairingRecord::maximumPairedPhones) +
           " paired phones, the ones paired last, so that phone answers no request and is sent "
           "none. Unpair one of the others to use it again.";
}

std::string DeviceRecordTrust::endedPinNotice(const DevicePairingRecord& pin) {
    return "The record of a paired phone (" +
           RemoteDevicePairingPolicy::renderableDeviceName(&pin, pin.phoneDeviceID) +
           ") is from before that phone was unpaired from this computer, so it is not trusted: "
           "that phone answers no request and is sent none. Pair it again if it is yours.";
}

// The name comes from the caller because a revocation holds only the phone's id.
std::string DeviceRecordTrust::lostRevocationNotice(const std::string& revokedPhoneName) {
    return "A revocation of a paired phone (" + revokedPhoneName +
           ") was missing from this computer's records. It still counts, so that phone is not "
           "served requests.";
}

std::string DeviceRecordTrust::untrustedRevocationNotice(const std::string& revokedPhoneName) {
    return "A revocation of a paired phone (" + revokedPhoneName + ") was not written by Quorvane on this computer. It still counts, so that phone is "
           "not served requests.";
}

}  // namespace quorvane
