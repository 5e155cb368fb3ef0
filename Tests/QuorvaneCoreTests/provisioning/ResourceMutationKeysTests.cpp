/*
 * Exercises the idempotency keys that guard provider changes, on in-memory documents and through a
 * MetadataStore. A claim purges expired resolved rows, then looks for a row with the same key,
 * binding and operation. A match answers replay or conflict depending on the request digest;
 * otherwise a new unresolved row is appended, after trimming an old resolved one if the table is
 * full. Later the caller either records an outcome on that row or releases it. Rows without a
 * result are neither purged nor trimmed, so a table full of them refuses new keys.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ResourceMutationKeys.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace resource_mutation_keys_tests {

using namespace std::chrono_literals;
using nlohmann::json;
using Outcome = IdempotencyClaim::Outcome;

// A whole second, and the same instant that RowEncoding writes as text, so decoding and encoding
// can be compared exactly.
const Date kNow = *platform::parseISO8601("2026-09-10T08:30:00Z");
const UUID kBinding = *UUID::parse("B1B1B1B1-0000-4000-8000-000000000001");
const UUID kOtherBinding = *UUID::parse("B1B1B1B1-0000-4000-8000-000000000002");
const Operation kCreate = Operation::vercelProjectCreate;
// The parentheses matter: they ask for 64 copies of the letter, whereas braces would build a
// two-character string from the values 64 and 'a'.
const std::string kDigest(64, 'a');

// Builds a stored row directly, without going through a claim, so tests can choose its age. An
// unresolved row has the sentinel effect and no resource ID; a resolved one has both filled in.
// The ID is random, so two calls with equal arguments still give unequal rows.
ResourceMutationKey row(std::string key, Date at, bool resolved = false) {
    return ResourceMutationKey{
        UUID::random(),
        std::move(key),
        kBinding,
        Operation(kCreate).rawValue(),
        kDigest,
        at,
        resolved ? std::optional<std::string>("prj_1") : std::nullopt,
        resolved ? "Created the Vercel project site."
                 : std::string(ResourceMutationKey::unresolvedEffect),
    };
}

// Orders the parameters so that those varied least come last and can be left out. Note that the
// operation comes after the time here but before the digest in the real call.
IdempotencyClaim claim(QuorvaneMetadata& document, const std::string& key,
                       const std::string& digest = kDigest, Date now = kNow,
                       Operation operation = kCreate, const UUID& binding = kBinding) {
    return ResourceMutationKeys::claimIdempotencyKey(document, key, binding, operation, digest,
                                                     now);
}

// A row is live from the instant of its claim up to and including 8 days later, which is 8 ×
// 86,400 = 691,200 seconds.
TEST(ResourceMutationKeysTests, LifetimeBoundaries) {
    const auto lifetime = ResourceMutationKey::lifetime;
    EXPECT_EQ(lifetime, 691200s);
    const ResourceMutationKey key = row("key-00001", kNow);
    EXPECT_TRUE(key.isLive(kNow));
    EXPECT_TRUE(key.isLive(kNow + lifetime));
    EXPECT_FALSE(key.isLive(kNow + lifetime + 1s));
    // A claim dated in the future is not live.
    EXPECT_FALSE(key.isLive(kNow - 1s));
    // Adding the lifetime to the latest date, or subtracting it from the earliest, would go past
    // the range of Date. These two rows check that the comparison gives the right answer at both
    // ends.
    EXPECT_FALSE(row("far-future", Date::max()).isLive(kNow));
    EXPECT_TRUE(row("earliest", Date::min()).isLive(Date::min()));
}

TEST(ResourceMutationKeysTests, FirstClaimAddsASentinelRow) {
    QuorvaneMetadata document;
    EXPECT_EQ(claim(document, "key-00001").outcome, Outcome::claimed);
    ASSERT_EQ(document.resourceMutationKeys.size(), 1u);
    const ResourceMutationKey& added = document.resourceMutationKeys.front();
    EXPECT_EQ(added.key, "key-00001");
    EXPECT_EQ(added.bindingID, kBinding);
    EXPECT_EQ(added.operation, "vercel.project.create");
    EXPECT_EQ(added.requestDigest, kDigest);
    EXPECT_EQ(added.at, kNow);
    EXPECT_FALSE(added.resourceID.has_value());
    // Spelled out rather than taken from the constant, so that a change to the sentinel text,
    // which is stored in the document, fails here.
    EXPECT_EQ(added.effect, "A dispatch under this key was started and has not reported a result.");
    EXPECT_TRUE(added.isUnresolved());
}

TEST(ResourceMutationKeysTests, ReplayConflictAndNonMatches) {
    QuorvaneMetadata document;
    ASSERT_EQ(claim(document, "key-00001").outcome, Outcome::claimed);

    // Same key, binding, operation and digest: the caller gets the stored row back, and the later
    // time does not alter it.
    const IdempotencyClaim replay = claim(document, "key-00001", kDigest, kNow + 10s);
    EXPECT_EQ(replay.outcome, Outcome::replay);
    ASSERT_TRUE(replay.row.has_value());
    EXPECT_EQ(*replay.row, document.resourceMutationKeys.front());

    // Only the digest differs, meaning that the key is being reused for a different request. The
    // claim returns no row and adds none, so the table still holds one.
    const IdempotencyClaim conflict = claim(document, "key-00001", std::string(64, 'b'));
    EXPECT_EQ(conflict.outcome, Outcome::conflict);
    EXPECT_FALSE(conflict.row.has_value());
    EXPECT_EQ(document.resourceMutationKeys.size(), 1u);

    // Another operation, binding or key (exact text) is no match: each claims a new row.
    EXPECT_EQ(claim(document, "key-00001", kDigest, kNow, Operation::vercelDomainAdd).outcome,
              Outcome::claimed);
    EXPECT_EQ(claim(document, "key-00001", kDigest, kNow, kCreate, kOtherBinding).outcome,
              Outcome::claimed);
    EXPECT_EQ(claim(document, "KEY-00001").outcome, Outcome::claimed);
    EXPECT_EQ(document.resourceMutationKeys.size(), 4u);
}

TEST(ResourceMutationKeysTests, ExpiredRowsArePurgedByAnyClaim) {
    QuorvaneMetadata document;
    // All four rows are resolved, since unresolved ones are exempt from purging. The second is one
    // second too old and the third is dated ahead of the clock, so neither is live and both go;
    // the first sits exactly on the limit and stays.
    document.resourceMutationKeys = {
        row("exactly-8-days", kNow - ResourceMutationKey::lifetime, true),
        row("one-second-more", kNow - ResourceMutationKey::lifetime - 1s, true),
        row("in-the-future", kNow + 1s, true),
        row("fresh-key", kNow - 1h, true),
    };
    // The row claimed exactly a lifetime ago still matches.
    EXPECT_EQ(claim(document, "exactly-8-days").outcome, Outcome::replay);
    // A replay never trims but still saves the purge.
    ASSERT_EQ(document.resourceMutationKeys.size(), 2u);
    EXPECT_EQ(document.resourceMutationKeys[0].key, "exactly-8-days");
    EXPECT_EQ(document.resourceMutationKeys[1].key, "fresh-key");
    // The purged row's key starts a new dispatch.
    EXPECT_EQ(claim(document, "one-second-more").outcome, Outcome::claimed);
    EXPECT_EQ(document.resourceMutationKeys.back().key, "one-second-more");
}

TEST(ResourceMutationKeysTests, RowsWithoutAResultAreNeverPurged) {
    // However old, and whatever a clock that stepped back says: the create may have
    // happened, so a retry under the key must keep answering that nothing is known.
    QuorvaneMetadata document;
    // Neither row is live: 8,760 hours is 365 days, far beyond the 8-day lifetime, and the other
    // is an hour ahead. Both must still be matched and answered as replays.
    document.resourceMutationKeys = {
        row("a-year-old", kNow - 8760h),
        row("from-the-future", kNow + 1h),
    };
    for (const char* key : {"a-year-old", "from-the-future"}) {
        const IdempotencyClaim retry = claim(document, key);
        ASSERT_EQ(retry.outcome, Outcome::replay) << key;
        EXPECT_TRUE(retry.row->isUnresolved()) << key;
    }
    EXPECT_EQ(document.resourceMutationKeys.size(), 2u);
}

// Fills a table with live rows, oldest first, one second apart. With 2000 rows the last is dated
// 1,601 seconds before kNow, so purging removes none of them and the tests see trimming alone. The
// row at index i has the key number 100000 + i.
QuorvaneMetadata fullDocument(std::size_t rows, std::size_t resolvedEvery) {
    quorvane::testing::MetadataDocumentBuilder document;
    for (std::size_t i = 0; i < rows; ++i) {
        // Zero means that no row is resolved, and testing it first also avoids a division by zero.
        // One means that every row is.
        const bool resolved = resolvedEvery != 0 && i % resolvedEvery == 0;
        document.mutationKey(row("key-" + std::to_string(100000 + i),
                                 kNow - 1h + std::chrono::seconds(i), resolved));
    }
    return document.build();
}

TEST(ResourceMutationKeysTests, TrimmingDropsTheOldestResolvedRowsOnly) {
    // Every row resolved: the oldest one makes room, leaving 2000.
    QuorvaneMetadata resolved = fullDocument(2000, 1);
    // Copied as a string because the claim below removes this very row.
    const std::string oldest = resolved.resourceMutationKeys.front().key;
    EXPECT_EQ(claim(resolved, "new-key-01").outcome, Outcome::claimed);
    ASSERT_EQ(resolved.resourceMutationKeys.size(), ResourceMutationKey::maximumRecords);
    EXPECT_EQ(resolved.resourceMutationKeys[0].key, "key-100001");
    EXPECT_NE(resolved.resourceMutationKeys[0].key, oldest);
    EXPECT_EQ(resolved.resourceMutationKeys.back().key, "new-key-01");

    // With 1999 rows nothing is removed before the append.
    QuorvaneMetadata roomy = fullDocument(1999, 0);
    // The new row brings the table to exactly 2000, which is allowed. None of the rows is
    // resolved, so a claim that had to make room here would have been refused.
    EXPECT_EQ(claim(roomy, "new-key-01").outcome, Outcome::claimed);
    EXPECT_EQ(roomy.resourceMutationKeys.size(), 2000u);
    EXPECT_EQ(roomy.resourceMutationKeys[0].key, "key-100000");

    // Rows still waiting for a result are skipped; the oldest resolved row goes instead.
    QuorvaneMetadata mixed = fullDocument(2000, 0);
    // Both replacements carry the same date, so the one stored first is dropped. Removing index 5
    // shifts the later rows down by one: key-100006 moves to 5 and resolved-9 moves from 9 to 8.
    mixed.resourceMutationKeys[5] = row("resolved-5", kNow - 1h, true);
    mixed.resourceMutationKeys[9] = row("resolved-9", kNow - 1h, true);
    const std::string firstUnresolved = mixed.resourceMutationKeys[0].key;
    EXPECT_EQ(claim(mixed, "new-key-01").outcome, Outcome::claimed);
    ASSERT_EQ(mixed.resourceMutationKeys.size(), 2000u);
    EXPECT_EQ(mixed.resourceMutationKeys[0].key, firstUnresolved);
    EXPECT_EQ(mixed.resourceMutationKeys[5].key, "key-100006");
    EXPECT_EQ(mixed.resourceMutationKeys[8].key, "resolved-9");
}

// Evicting a row that still holds the sentinel would let a retry under its key send a
// create the provider may already have applied, so a table full of them refuses.
TEST(ResourceMutationKeysTests, TableFullOfUnresolvedRowsRefusesTheClaim) {
    QuorvaneMetadata document = fullDocument(2000, 0);
    // This row is nine days old and resolved, so a claim would purge it, yet that frees no room:
    // 2,000 unresolved rows remain. It also makes the comparison below stricter, because a refusal
    // that kept the purge would leave the document changed.
    document.resourceMutationKeys.insert(document.resourceMutationKeys.begin(),
                                         row("long-expired", kNow - 9 * 24h, true));
    const QuorvaneMetadata before = document;
    try {
        claim(document, "new-key-01");
        ADD_FAILURE() << "expected a refusal";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::policyDenied);
        EXPECT_EQ(error.errorDescription(), ResourceMutationKeys::tableFullMessage());
        EXPECT_EQ(error.errorDescription(),
                  "Quorvane is holding 2000 idempotency keys whose provider changes have not "
                  "reported a result, so it cannot take another key. Nothing was sent to the "
                  "provider.");
    }
    EXPECT_EQ(document, before);

    // A retry under a key already in the table still gets its answer.
    EXPECT_EQ(claim(document, "key-100000").outcome, Outcome::replay);
    // Once one row resolves there is room again.
    ResourceMutationKeys::recordIdempotencyOutcome(document, "key-101999", kBinding, kCreate,
                                                   "prj_9", "Created the Vercel project site.");
    EXPECT_EQ(claim(document, "new-key-01").outcome, Outcome::claimed);
    EXPECT_EQ(document.resourceMutationKeys.size(), 2000u);
    EXPECT_EQ(document.resourceMutationKeys[1998].key, "key-101998");
    EXPECT_EQ(document.resourceMutationKeys.back().key, "new-key-01");
}

TEST(ResourceMutationKeysTests, ReleaseRemovesEveryMatchingRow) {
    QuorvaneMetadata document;
    // The first and third rows share key, binding and operation and differ only in their ID and
    // date, so a release that stopped at the first match would leave one behind.
    document.resourceMutationKeys = {row("key-00001", kNow), row("key-00002", kNow),
                                     row("key-00001", kNow - 1s)};
    // A release has to match the binding and the operation as well as the key; these two calls
    // each get one of them wrong and remove nothing.
    ResourceMutationKeys::releaseIdempotencyKey(document, "key-00001", kOtherBinding, kCreate);
    ResourceMutationKeys::releaseIdempotencyKey(document, "key-00001", kBinding,
                                                Operation::vercelDomainAdd);
    EXPECT_EQ(document.resourceMutationKeys.size(), 3u);
    ResourceMutationKeys::releaseIdempotencyKey(document, "key-00001", kBinding, kCreate);
    ASSERT_EQ(document.resourceMutationKeys.size(), 1u);
    EXPECT_EQ(document.resourceMutationKeys[0].key, "key-00002");
    // After a release the agent may retry under the same key.
    EXPECT_EQ(claim(document, "key-00001").outcome, Outcome::claimed);
}

TEST(ResourceMutationKeysTests, RecordOutcomeKeepsTheClaim) {
    QuorvaneMetadata document;
    ASSERT_EQ(claim(document, "key-00001", kDigest, kNow - 1h).outcome, Outcome::claimed);
    // A copy, not a reference, because recording the outcome changes the row in place and the old
    // values are compared afterwards.
    const ResourceMutationKey claimed = document.resourceMutationKeys[0];

    QuorvaneMetadata unchanged = document;
    // Recording under a key that was not claimed does nothing: it neither throws nor creates a
    // row.
    ResourceMutationKeys::recordIdempotencyOutcome(unchanged, "key-00002", kBinding, kCreate,
                                                   "prj_1", "Created.");
    EXPECT_EQ(unchanged, document);

    ResourceMutationKeys::recordIdempotencyOutcome(document, "key-00001", kBinding, kCreate,
                                                   "prj_1", "Created the Vercel project site.");
    const ResourceMutationKey& resolved = document.resourceMutationKeys[0];
    EXPECT_EQ(resolved.resourceID, "prj_1");
    EXPECT_EQ(resolved.effect, "Created the Vercel project site.");
    EXPECT_FALSE(resolved.isUnresolved());
    EXPECT_EQ(resolved.id, claimed.id);
    // The claim was made an hour before kNow and keeps that date, so recording a result does not
    // restart the 8-day lifetime.
    EXPECT_EQ(resolved.at, claimed.at);
    EXPECT_EQ(resolved.requestDigest, claimed.requestDigest);

    const IdempotencyClaim replay = claim(document, "key-00001");
    ASSERT_EQ(replay.outcome, Outcome::replay);
    EXPECT_EQ(replay.row->effect, "Created the Vercel project site.");
}

TEST(ResourceMutationKeysTests, StoreVariantsPersistEachChange) {
    // Declared before the store so that it is destroyed after it, as locals are destroyed in
    // reverse order.
    quorvane::testing::TemporaryDirectory temp;
    MetadataStore store(temp.path());
    EXPECT_EQ(ResourceMutationKeys::claimIdempotencyKey(store, "key-00001", kBinding, kCreate,
                                                        kDigest, kNow)
                  .outcome,
              Outcome::claimed);
    ASSERT_EQ(store.load().resourceMutationKeys.size(), 1u);
    // A result need not name a resource: the effect text is replaced while the resource ID stays
    // empty. The state is read back with load() after each call, which shows that each change
    // reached the store.
    ResourceMutationKeys::recordIdempotencyOutcome(store, "key-00001", kBinding, kCreate,
                                                   std::nullopt, "Added the domain.");
    const auto stored = store.load().resourceMutationKeys;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].effect, "Added the domain.");
    EXPECT_FALSE(stored[0].resourceID.has_value());
    const IdempotencyClaim replay = ResourceMutationKeys::claimIdempotencyKey(
        store, "key-00001", kBinding, kCreate, kDigest, kNow + 1s);
    EXPECT_EQ(replay.outcome, Outcome::replay);
    ResourceMutationKeys::releaseIdempotencyKey(store, "key-00001", kBinding, kCreate);
    EXPECT_TRUE(store.load().resourceMutationKeys.empty());

    // A refused claim saves nothing.
    store.update([](QuorvaneMetadata& document) { document = fullDocument(2000, 0); });
    EXPECT_THROW(ResourceMutationKeys::claimIdempotencyKey(store, "new-key-01", kBinding, kCreate,
                                                           kDigest, kNow),
                 QuorvaneError);
    EXPECT_EQ(store.load().resourceMutationKeys.size(), 2000u);
}

TEST(ResourceMutationKeysTests, RowEncoding) {
    // Has no resourceID entry, so the round trip below also checks that an empty one is left out
    // of the output rather than written as null.
    const json encoded = {{"id", "A1A1A1A1-0000-4000-8000-000000000001"},
                          {"key", "key-00001"},
                          {"bindingID", kBinding.toString()},
                          {"operation", "vercel.domain.add"},
                          {"requestDigest", kDigest},
                          {"at", "2026-09-10T08:30:00Z"},
                          {"effect", std::string(ResourceMutationKey::unresolvedEffect)}};
    const ResourceMutationKey decoded = ResourceMutationKey::fromJSON(encoded);
    EXPECT_FALSE(decoded.resourceID.has_value());
    EXPECT_EQ(decoded.at, kNow);
    EXPECT_EQ(decoded.toJSON(), encoded);
    json withID = encoded;
    withID["resourceID"] = "example.com";
    EXPECT_EQ(ResourceMutationKey::fromJSON(withID).resourceID, "example.com");
    EXPECT_EQ(ResourceMutationKey::fromJSON(withID).toJSON(), withID);
    EXPECT_EQ(std::hash<ResourceMutationKey>{}(ResourceMutationKey::fromJSON(withID)),
              std::hash<ResourceMutationKey>{}(ResourceMutationKey::fromJSON(withID)));
    EXPECT_NE(ResourceMutationKey::fromJSON(withID), decoded);
    // Each entry in this object is required, so removing any one must make decoding throw. The
    // optional resourceID is not among them, which is why the loop runs over this object and not
    // over withID.
    for (const auto& [key, value] : encoded.items()) {
        SCOPED_TRACE(key);
        json missing = encoded;
        missing.erase(key);
        EXPECT_THROW(ResourceMutationKey::fromJSON(missing), DecodingError);
    }

    // In the document: absent means no rows, and one bad row fails the whole document.
    EXPECT_TRUE(QuorvaneMetadata::fromJSON(json::object()).resourceMutationKeys.empty());
    // The two rows share one ID and one key, and decoding keeps both in their order: it does not
    // look for duplicates.
    const QuorvaneMetadata document =
        QuorvaneMetadata::fromJSON({{"resourceMutationKeys", json::array({encoded, withID})}});
    ASSERT_EQ(document.resourceMutationKeys.size(), 2u);
    EXPECT_EQ(document.toJSON()["resourceMutationKeys"], json::array({encoded, withID}));
    json bad = encoded;
    bad.erase("effect");
    EXPECT_THROW(
        QuorvaneMetadata::fromJSON({{"resourceMutationKeys", json::array({encoded, bad})}}),
        DecodingError);
}

}  // namespace resource_mutation_keys_tests
}  // namespace quorvane
