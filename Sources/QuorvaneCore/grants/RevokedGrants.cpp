/*
 * Keeps the record of ended grants as a map from grant id to signed times plus one optional cutoff
 * second, and turns it into bytes and back. All times pass through the same rounding to whole
 * seconds, so what add stores, ends compares and prune drops agree with each other. Entries leave
 * the map in two ways: one by one in prune once expired, or together in bound, which first moves
 * the cutoff far enough to cover them. Decoding accepts only the layout that encoding produces.
 */
#include "QuorvaneCore/grants/RevokedGrants.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"

namespace quorvane {

namespace revoked_grants_detail {

constexpr std::size_t countBytes = 8;
constexpr std::size_t entryBytes = 16 + 2 * countBytes;
constexpr std::int64_t noCutoff = std::numeric_limits<std::int64_t>::min();

std::int64_t seconds(Date date) {
    // Floor rounds toward the past on both sides of 1970: half a second before it gives -1, where
    // a plain cast would give 0.
    return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
}

void appendCount(platform::Bytes& out, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
}

std::int64_t countAt(platform::ByteView bytes, std::size_t offset) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < countBytes; ++i) {
        bits = bits << 8 | bytes[offset + i];
    }
    return static_cast<std::int64_t>(bits);
}

[[noreturn]] void unreadable() {
    throw QuorvaneError::storage(std::string(RevokedGrants::formatMessage));
}

}  // namespace revoked_grants_detail

namespace rgd = revoked_grants_detail;

bool RevokedGrants::ends(const Grant& grant) const {
    // Only whole seconds are signed: a fraction edited in the document moves nothing here.
    return entries.contains(grant.id) ||
           (endedThrough && rgd::seconds(grant.createdAt) <= *endedThrough);
}

void RevokedGrants::add(const Grant& grant, bool signedRow, Date now) {
    Entry entry{rgd::seconds(grant.createdAt), rgd::seconds(grant.expiresAt)};
    if (!signedRow) {
        // Whatever the row says, the grant it was is no older than now and runs no longer
        // than the longest duration from then.
        const auto longest = GrantDuration(GrantDuration::sevenDays).duration();
        // The row's own times are ignored, so an altered early expiry cannot make prune drop the
        // entry soon.
        entry = {rgd::seconds(now), rgd::seconds(now) + longest.count()};
    }
    auto [found, added] = entries.try_emplace(grant.id, entry);
    if (!added) {
        // Adding the same id twice keeps the later of each time, so a repeat never shortens an
        // entry's life or lowers the cutoff bound may take from it.
        found->second.createdAt = std::max(found->second.createdAt, entry.createdAt);
        found->second.expiresAt = std::max(found->second.expiresAt, entry.expiresAt);
    }
}

void RevokedGrants::prune(Date now) {
    // A grant whose expiry falls in the second after its signed count still runs then.
    const std::int64_t current = rgd::seconds(now);
    // The comparison is strict: an expiry of 100.7 is stored as 100, so the entry stays at 100.2
    // and goes at 101.
    std::erase_if(entries, [&](const auto& item) { return item.second.expiresAt < current; });
    bound();
}

void RevokedGrants::bound() {
    if (entries.size() <= maximumEntries) {
        return;
    }
    // Starting from the existing cutoff means it never moves back. With 513 entries, the newest
    // created at 900, the cutoff becomes at least 900 and ends then covers them all without their
    // ids.
    std::int64_t newest = endedThrough.value_or(rgd::noCutoff);
    for (const auto& [id, entry] : entries) {
        newest = std::max(newest, entry.createdAt);
    }
    endedThrough = newest;
    entries.clear();
}

platform::Bytes RevokedGrants::encoded() const {
    platform::Bytes out;
    out.reserve(rgd::countBytes + entries.size() * rgd::entryBytes);
    rgd::appendCount(out, endedThrough.value_or(rgd::noCutoff));
    for (const auto& [id, entry] : entries) {
        out.insert(out.end(), id.bytes().begin(), id.bytes().end());
        rgd::appendCount(out, entry.createdAt);
        rgd::appendCount(out, entry.expiresAt);
    }
    return out;
}

RevokedGrants RevokedGrants::decoded(platform::ByteView bytes) {
    // The minimum size is tested first because the unsigned subtraction would wrap. Two entries
    // take 8 + 2 * 32 = 72 bytes; 73 would be refused.
    if (bytes.size() < rgd::countBytes || (bytes.size() - rgd::countBytes) % rgd::entryBytes != 0 ||
        (bytes.size() - rgd::countBytes) / rgd::entryBytes > maximumEntries) {
        rgd::unreadable();
    }
    RevokedGrants record;
    if (const std::int64_t cutoff = rgd::countAt(bytes, 0); cutoff != rgd::noCutoff) {
        record.endedThrough = cutoff;
    }
    for (std::size_t at = rgd::countBytes; at < bytes.size(); at += rgd::entryBytes) {
        UUID::ByteArray id{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), id.size(), id.begin());
        Entry entry{rgd::countAt(bytes, at + 16), rgd::countAt(bytes, at + 16 + rgd::countBytes)};
        // Written in the order of the ids, each once; anything else was not written here.
        if (!record.entries.empty() && !(record.entries.rbegin()->first < UUID(id))) {
            rgd::unreadable();
        }
        record.entries.emplace_hint(record.entries.end(), UUID(id), entry);
    }
    return record;
}

}  // namespace quorvane
