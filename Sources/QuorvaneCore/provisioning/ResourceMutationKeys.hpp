#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

// What a claim of an idempotency key found.
struct IdempotencyClaim {
    enum class Outcome {
        // A row for the same key, binding, operation and request: answer from it alone.
        replay,
        // No row existed; a new one now holds the sentinel effect.
        claimed,
        // The key is in use for a different request: refuse.
        conflict,
    };

    Outcome outcome;
    // The matching row, on a replay.
    std::optional<ResourceMutationKey> row;

    static IdempotencyClaim replay(ResourceMutationKey row) {
        return {Outcome::replay, std::move(row)};
    }
    static IdempotencyClaim claimed() { return {Outcome::claimed, std::nullopt}; }
    static IdempotencyClaim conflict() { return {Outcome::conflict, std::nullopt}; }

    friend bool operator==(const IdempotencyClaim&, const IdempotencyClaim&) = default;
};

// The three changes of the document's idempotency rows, made by the broker's resource
// path. Each store variant runs inside one metadata update, so two processes never claim
// the same key at once; the document variants are the same rules for a caller already
// inside an update.
//
// A row matches a request when its key, binding and operation wire name are exactly
// those of the request.
struct ResourceMutationKeys {
    ResourceMutationKeys() = delete;

    // Refusal of a claim when every row is still waiting for its dispatch's result:
    // evicting one would let a retry under its key send a create that may already have
    // happened.
    static const std::string& tableFullMessage();

    // Drops the rows with a result that are not live at `now`, then answers from the
    // first matching row: a replay when its digest equals `requestDigest`, else a
    // conflict, adding nothing. Without a match it appends a new row with the sentinel
    // effect. To stay within maximumRecords it first drops the oldest rows that already
    // have their result. Rows still holding the sentinel are never dropped, neither by
    // age nor by the bound, and when only such rows fill the table the claim is refused
    // with QuorvaneError::policyDenied (tableFullMessage), leaving the document unchanged.
    static IdempotencyClaim claimIdempotencyKey(QuorvaneMetadata& document, std::string_view key,
                                                const UUID& bindingID, Operation operation,
                                                std::string_view requestDigest, Date now);
    static IdempotencyClaim claimIdempotencyKey(MetadataStore& store, std::string_view key,
                                                const UUID& bindingID, Operation operation,
                                                std::string_view requestDigest, Date now);

    // Removes every matching row, so the agent may retry under the same key. For a claim
    // whose request could not have reached the provider.
    static void releaseIdempotencyKey(QuorvaneMetadata& document, std::string_view key,
                                      const UUID& bindingID, Operation operation);
    static void releaseIdempotencyKey(MetadataStore& store, std::string_view key,
                                      const UUID& bindingID, Operation operation);

    // Gives the first matching row its resource id and effect; everything else, the claim
    // time included, stays. Without a match nothing changes.
    static void recordIdempotencyOutcome(QuorvaneMetadata& document, std::string_view key,
                                         const UUID& bindingID, Operation operation,
                                         std::optional<std::string> resourceID, std::string effect);
    static void recordIdempotencyOutcome(MetadataStore& store, std::string_view key,
                                         const UUID& bindingID, Operation operation,
                                         std::optional<std::string> resourceID, std::string effect);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ResourceMutationKey> {
    std::size_t operator()(const quorvane::ResourceMutationKey& row) const noexcept;
};
