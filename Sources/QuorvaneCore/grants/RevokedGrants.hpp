#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

struct Grant;

// The grants this computer ended, as the broker's own record outside the metadata
// document keeps them. The document is writable by every process of the owner's user, so
// a copy of it kept from before a revocation could be written back with its revocation
// counter raised; a grant this record names stays ended whatever the document says. An
// entry goes once the grant's expiry has passed, for an expired grant authorizes nothing
// anyway; past the limit the oldest grants are ended wholesale instead, so no entry is
// ever dropped while its grant could still authorize.
struct RevokedGrants {
    static constexpr std::size_t maximumEntries = 512;
    static constexpr std::string_view formatMessage =
        "The record of revoked grants is not readable.";

    struct Entry {
        // Whole seconds since 1970, as the grant's code covers them.
        std::int64_t createdAt = 0;
        std::int64_t expiresAt = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::map<UUID, Entry> entries;
    // Every grant created at or before this second is ended too.
    std::optional<std::int64_t> endedThrough;

    // The record names the grant, or ends every grant created when it was.
    bool ends(const Grant& grant) const;
    // Adds the grant; `signedRow` says its code verifies, so its times are the ones its
    // approval signed. The times of a row that does not verify say nothing: it is kept
    // as long as any grant made before `now` could run.
    void add(const Grant& grant, bool signedRow, Date now);
    // Removes every entry whose grant has expired by `now`, then bounds what is left.
    void prune(Date now);
    // Past the limit, ends every grant created up to the newest entry and keeps no entry.
    void bound();
    // Eight bytes of endedThrough (the lowest count for none), then per entry the 16
    // bytes of the id and the two counts, each eight bytes most significant first.
    platform::Bytes encoded() const;
    // Throws QuorvaneError::storage with formatMessage for anything else, or for more
    // entries than the limit.
    static RevokedGrants decoded(platform::ByteView bytes);

    friend bool operator==(const RevokedGrants&, const RevokedGrants&) = default;
};

}  // namespace quorvane
