/*
 * Keeps the idempotency rows of a metadata document, so that a repeated request is answered from
 * its row instead of being dispatched again. A claim prunes old rows, then either finds a match or
 * appends a row holding the sentinel effect. The caller later releases that row or records its
 * outcome, and a row that has left the sentinel behind can age out or be evicted. The rules live
 * in the overloads that take a document; the store overloads run them inside one update. Eviction
 * relies on new rows being appended at the back.
 */
#include "QuorvaneCore/provisioning/ResourceMutationKeys.hpp"

#include <algorithm>
#include <iterator>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

namespace {

// Leaves the request digest out on purpose of the comparison, so a key reused for a different
// request is still found and can be answered as a conflict.
bool matches(const ResourceMutationKey& row, std::string_view key, const UUID& bindingID,
             Operation operation) {
    return row.key == key && row.bindingID == bindingID && row.operation == operation.rawValue();
}

}  // namespace

// Live from the claim time through the claim time plus the lifetime, both ends included. With a
// lifetime of 10 ticks and a claim at 100, 110 is live (110 - 10 <= 100) and 111 is not. A clock
// reading before the claim counts as not live.
bool ResourceMutationKey::isLive(Date now) const noexcept {
    if (now < at) {
        return false;
    }
    const auto span = std::chrono::duration_cast<Date::duration>(lifetime);
    // Compared as `now - lifetime <= at`, without stepping below the earliest date.
    if (now < Date::min() + span) {
        // Here `now - span` would fall below Date::min() and overflow. The claim time cannot be
        // earlier than Date::min(), so the row is still within its lifetime.
        return true;
    }
    return now - span <= at;
}

const std::string& ResourceMutationKeys::tableFullMessage() {
    static const std::string message =
        "Quorvane is holding " + std::to_string(ResourceMutationKey::maximumRecords) +
        " idempotency keys whose provider changes have not reported a result, so it cannot "
        "take another key. Nothing was sent to the provider.";
    return message;
}

IdempotencyClaim ResourceMutationKeys::claimIdempotencyKey(
    QuorvaneMetadata& document, std::string_view key, const UUID& bindingID, Operation operation,
    std::string_view requestDigest, Date now) {
    // Rows with a result leave once they are no longer live. A row still holding the
    // sentinel stays whatever its age or a clock that stepped back says: its create may
    // have reached the provider, and dropping it would let a retry send it again.
    std::vector<ResourceMutationKey> rows;
    // One extra slot, so appending the new row below needs no reallocation.
    rows.reserve(document.resourceMutationKeys.size() + 1);
    std::copy_if(document.resourceMutationKeys.begin(), document.resourceMutationKeys.end(),
                 std::back_inserter(rows), [&](const ResourceMutationKey& row) {
                     // An expired row with a result is gone before the search below, so its key
                     // can be claimed afresh, even for a different request.
                     return row.isUnresolved() || row.isLive(now);
                 });

    auto found = std::find_if(rows.begin(), rows.end(), [&](const ResourceMutationKey& row) {
        return matches(row, key, bindingID, operation);
    });
    if (found != rows.end()) {
        // The row is copied into the claim before `rows` is moved into the document. The pruning
        // is kept on a replay and on a conflict too.
        IdempotencyClaim claim = found->requestDigest == requestDigest
                                     ? IdempotencyClaim::replay(*found)
                                     : IdempotencyClaim::conflict();
        document.resourceMutationKeys = std::move(rows);
        return claim;
    }

    // Make room for the new row from the oldest rows that already have their result. A
    // row still holding the sentinel may stand for a create the provider applied, so it
    // stays until it expires, and a table full of them refuses the claim instead.
    constexpr std::size_t room = ResourceMutationKey::maximumRecords - 1;
    if (rows.size() > room) {
        // Were maximumRecords 5, room would be 4: six remaining rows give an excess of 2, and the
        // claim goes on only if at least two of them have a result.
        std::size_t excess = rows.size() - room;
        const auto resolved = static_cast<std::size_t>(
            std::count_if(rows.begin(), rows.end(),
                          [](const ResourceMutationKey& row) { return !row.isUnresolved(); }));
        // Checked before anything is erased or assigned. All work so far was on the local copy, so
        // the throw leaves the document as it was, expired rows included.
        if (resolved < excess) {
            throw QuorvaneError::policyDenied(tableFullMessage());
        }
        // The predicate counts `excess` down through its reference capture and stops erasing at
        // zero. Rows nearest the front go first, which are the earliest appended.
        std::erase_if(rows, [&](const ResourceMutationKey& row) {
            if (excess == 0 || row.isUnresolved()) {
                return false;
            }
            --excess;
            return true;
        });
    }

    // The values are positional and must follow the field order of ResourceMutationKey. The empty
    // resource id and the sentinel effect stand until recordIdempotencyOutcome replaces them.
    rows.push_back(ResourceMutationKey{
        UUID::random(),
        std::string(key),
        bindingID,
        operation.rawValue(),
        std::string(requestDigest),
        now,
        std::nullopt,
        std::string(ResourceMutationKey::unresolvedEffect),
    });
    document.resourceMutationKeys = std::move(rows);
    return IdempotencyClaim::claimed();
}

IdempotencyClaim ResourceMutationKeys::claimIdempotencyKey(
    MetadataStore& store, std::string_view key, const UUID& bindingID, Operation operation,
    std::string_view requestDigest, Date now) {
    return store.updateResult([&](QuorvaneMetadata& document) {
        return claimIdempotencyKey(document, key, bindingID, operation, requestDigest, now);
    });
}

void ResourceMutationKeys::releaseIdempotencyKey(QuorvaneMetadata& document, std::string_view key,
                                                 const UUID& bindingID, Operation operation) {
    // Neither the digest nor the effect is looked at, so a matching row that already has its
    // result is removed as well.
    std::erase_if(document.resourceMutationKeys, [&](const ResourceMutationKey& row) {
        return matches(row, key, bindingID, operation);
    });
}

void ResourceMutationKeys::releaseIdempotencyKey(MetadataStore& store, std::string_view key,
                                                 const UUID& bindingID, Operation operation) {
    store.update([&](QuorvaneMetadata& document) {
        releaseIdempotencyKey(document, key, bindingID, operation);
    });
}

void ResourceMutationKeys::recordIdempotencyOutcome(QuorvaneMetadata& document,
                                                    std::string_view key, const UUID& bindingID,
                                                    Operation operation,
                                                    std::optional<std::string> resourceID,
                                                    std::string effect) {
    auto& rows = document.resourceMutationKeys;
    auto found = std::find_if(rows.begin(), rows.end(), [&](const ResourceMutationKey& row) {
        return matches(row, key, bindingID, operation);
    });
    // The claim time is not renewed, so the lifetime runs from the claim and not from the result.
    // A late result may therefore leave a row that the next claim drops at once.
    if (found != rows.end()) {
        found->resourceID = std::move(resourceID);
        found->effect = std::move(effect);
    }
}

void ResourceMutationKeys::recordIdempotencyOutcome(MetadataStore& store, std::string_view key,
                                                    const UUID& bindingID, Operation operation,
                                                    std::optional<std::string> resourceID,
                                                    std::string effect) {
    store.update([&](QuorvaneMetadata& document) {
        // The id and effect are copied, not moved, so the captured values stay intact after the
        // call.
        recordIdempotencyOutcome(document, key, bindingID, operation, resourceID, effect);
    });
}

}  // namespace quorvane

// Equal rows must hash equally, so a field may be mixed in here only if row equality compares it
// too.
std::size_t std::hash<quorvane::ResourceMutationKey>::operator()(
    const quorvane::ResourceMutationKey& row) const noexcept {
    using quorvane::recordjson::hashCombine;
    const std::hash<std::string> text;
    std::size_t seed = 0;
    hashCombine(seed, std::hash<quorvane::UUID>{}(row.id));
    hashCombine(seed, text(row.key));
    hashCombine(seed, std::hash<quorvane::UUID>{}(row.bindingID));
    hashCombine(seed, text(row.operation));
    hashCombine(seed, text(row.requestDigest));
    hashCombine(seed, std::hash<quorvane::Date::rep>{}(row.at.time_since_epoch().count()));
    // The added 1 keeps an absent id, hashed as 0, apart from a present one. A wrap to 0 would
    // cost only a collision.
    hashCombine(seed, row.resourceID ? text(*row.resourceID) + 1 : 0);
    hashCombine(seed, text(row.effect));
    return seed;
}
