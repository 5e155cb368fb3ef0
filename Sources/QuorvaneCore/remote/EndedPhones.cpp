/*
 * Decides whether a phone's pin has ended, and turns the record behind that decision into JSON
 * bytes and back. Times are cut to whole seconds before they are stored or compared, so a cutoff
 * and a pin always meet in the same unit. unpair and keep do not enforce the entry limit; bound
 * has to run after them and before encoded, because decoded refuses a record over the limit.
 */
#include "QuorvaneCore/remote/EndedPhones.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace ended_phones_detail {

// Floor rounds towards the past on both sides of the epoch: 10.9 s gives 10, and -0.5 s gives -1,
// where a plain cast would give 0.
std::int64_t seconds(Date date) {
    return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
}

[[noreturn]] void unreadable() {
    throw QuorvaneError::storage(std::string(EndedPhones::formatMessage));
}

EndedPhones decodedObject(const nlohmann::json& value) {
    recordjson::ObjectFields fields(value, "The record of ended phones");
    EndedPhones record;
    record.endedThrough = fields.optionalInteger("endedThrough");
    const nlohmann::json& unpaired = fields.require("unpaired");
    const nlohmann::json& revocations = fields.require("revocations");
    // The limit covers both collections together and is tested before a row is parsed: 40 phones
    // with 24 revocations make 64 and pass, a 25th revocation fails.
    if (!unpaired.is_object() || !revocations.is_array() ||
        unpaired.size() + revocations.size() > EndedPhones::maximumEntries) {
        unreadable();
    }
    for (const auto& [phone, second] : unpaired.items()) {
        record.unpaired.emplace(phone, recordjson::readInteger(second, "unpaired"));
    }
    for (const auto& row : revocations) {
        auto revocation = DeviceRevocationRecord::fromJSON(row);
        // A repeated id is refused rather than merged, since keep replaces only the first match
        // and relies on one row per id.
        const bool repeated =
            std::any_of(record.revocations.begin(), record.revocations.end(),
                        [&](const DeviceRevocationRecord& kept) { return kept.id() == revocation.id(); });
        if (repeated) {
            unreadable();
        }
        record.revocations.push_back(std::move(revocation));
    }
    return record;
}

}  // namespace ended_phones_detail

namespace epd = ended_phones_detail;

bool EndedPhones::ends(const DevicePairingRecord& pin) const {
    // The pin's code covers its whole second only, so that is all compared.
    const std::int64_t paired = epd::seconds(pin.pairedAt);
    // The cutoff is inclusive: with endedThrough 100, a pin paired at 100 has ended, while one at
    // 101 goes on to its phone's own cutoff.
    if (endedThrough && paired <= *endedThrough) {
        return true;
    }
    const auto found = unpaired.find(pin.phoneDeviceID);
    return found != unpaired.end() && paired <= found->second;
}

void EndedPhones::unpair(const std::string& phoneDeviceID, Date through) {
    // try_emplace leaves an existing entry alone, and the maximum then stops a late or repeated
    // call from moving the cutoff back: 300 followed by 250 stays 300.
    const auto [found, added] = unpaired.try_emplace(phoneDeviceID, epd::seconds(through));
    if (!added) {
        found->second = std::max(found->second, epd::seconds(through));
    }
}

void EndedPhones::keep(const DeviceRevocationRecord& revocation) {
    const auto same = std::find_if(revocations.begin(), revocations.end(),
                                   [&](const DeviceRevocationRecord& kept) {
                                       return kept.id() == revocation.id();
                                   });
    if (same != revocations.end()) {
        *same = revocation;
    } else {
        revocations.push_back(revocation);
    }
}

void EndedPhones::bound() {
    if (unpaired.size() + revocations.size() <= maximumEntries) {
        return;
    }
    // Each phone kept here had its pin when it ended, so its pins were paired by then.
    std::int64_t newest = endedThrough.value_or(std::numeric_limits<std::int64_t>::min());
    // Starting from the old cutoff means it can only move forward. With endedThrough 50, phones at
    // 80 and 120 and a revocation at 110.6, the result is 120.
    for (const auto& [phone, second] : unpaired) {
        newest = std::max(newest, second);
    }
    for (const auto& revocation : revocations) {
        newest = std::max(newest, epd::seconds(revocation.verifiedAt));
    }
    // From here on ends applies this second to every phone, including ones that were never listed;
    // they need a pin paired in a later second.
    endedThrough = newest;
    unpaired.clear();
    revocations.clear();
}

platform::Bytes EndedPhones::encoded() const {
    // Both containers are written even when empty, because decodedObject requires the two keys and
    // checks their types.
    nlohmann::json object = {{"unpaired", nlohmann::json::object()},
                             {"revocations", nlohmann::json::array()}};
    for (const auto& [phone, second] : unpaired) {
        object["unpaired"][phone] = second;
    }
    for (const auto& revocation : revocations) {
        object["revocations"].push_back(revocation.toJSON());
    }
    if (endedThrough) {
        object["endedThrough"] = *endedThrough;
    }
    const std::string text = platform::jsonCompactSorted(object);
    return platform::Bytes(text.begin(), text.end());
}

EndedPhones EndedPhones::decoded(platform::ByteView bytes) {
    if (bytes.size() > maximumBytes) {
        epd::unreadable();
    }
    const auto value = platform::parseJSON(platform::toString(bytes));
    if (!value) {
        epd::unreadable();
    }
    // A QuorvaneError from the field readers keeps its own message; other standard exceptions are
    // turned into the storage error.
    try {
        return epd::decodedObject(*value);
    } catch (const QuorvaneError&) {
        throw;
    } catch (const std::exception&) {
        epd::unreadable();
    }
}

}  // namespace quorvane
