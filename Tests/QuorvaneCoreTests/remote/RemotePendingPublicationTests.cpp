/*
 * Checks a published pending request as a value: how it is created, closed, written to JSON, read
 * back and hashed. Two parts it carries are also tested alone: the versions retained per phone,
 * and the budget that lets a republish go out, holds it or refuses it. Tests on the whole record
 * mainly start from sample() and change one part through its public members. Times are plain
 * integers passed in by the caller, so nothing here waits on a clock.
 */
#include "QuorvaneCore/remote/RemotePendingPublication.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {
namespace remote_pending_publication_tests {

using nlohmann::json;
using Outcome = RemoteRepublishBudget::Outcome;

// The tag runs into the fields and both digests, so versions with different tags stay unequal even
// at the same issue time. Tag "a" gives "tag=a", "sd-a" and "ard-a"; the digests are plain
// markers, not computed from the fields.
RemoteRetainedVersion version(std::int64_t issuedAt, std::string tag = "v") {
    return {issuedAt, {"provider=github", "tag=" + tag}, "sd-" + tag, "ard-" + tag};
}

// Recipients are handed over in reverse order so that later checks can see the constructor's
// sorting. Each phone holds one version, which is why two versions are counted before the record
// ends.
RemotePendingPublication sample() {
    RemoteRetainedFieldLists retained;
    retained.record(version(1000, "a"), "phone-a");
    retained.record(version(1000, "b"), "phone-b");
    return RemotePendingPublication("pending-1", RemoteApprovalClass::grant, 1000, 1300,
                                    {"phone-b", "phone-a"}, RemotePendingState::pending, retained);
}

TEST(RemotePendingPublication, CreationSortsRecipientsAndStartsAFreshBudget) {
    const RemotePendingPublication pending("p", RemoteApprovalClass::action, 1000, 1300,
                                           {"b", "a", "c", "a"}, RemotePendingState::pending, {});
    // Sorting does not remove duplicates: "a" was given twice and stays twice.
    EXPECT_EQ(pending.recipients, (std::vector<std::string>{"a", "a", "b", "c"}));
    EXPECT_EQ(pending.id(), "p");
    EXPECT_EQ(pending.budget.used(), 0);
    // Without a budget argument the spacing clock starts at the issue time, so the creation itself
    // counts as the last publication.
    EXPECT_EQ(pending.budget.lastPublishedAt(), 1000);
    EXPECT_FALSE(pending.budget.hasCoalescedChange());

    // A budget passed in replaces the fresh one unchanged, so a record rebuilt with 3 republishes
    // used does not get them back.
    const RemotePendingPublication given("p", RemoteApprovalClass::action, 1000, 1300, {},
                                         RemotePendingState::pending, {},
                                         RemoteRepublishBudget(3, 1100, true));
    EXPECT_EQ(given.budget, RemoteRepublishBudget(3, 1100, true));
}

TEST(RemotePendingPublication, IsOpenOnlyWhilePendingAndBeforeExpiry) {
    RemotePendingPublication pending = sample();
    // The expiry is exclusive: with 1300 as the limit, 1299 is still open and 1300 is not.
    EXPECT_TRUE(pending.isOpen(1299));
    EXPECT_FALSE(pending.isOpen(1300));
    for (RemotePendingState state : allRemotePendingStates()) {
        if (state == RemotePendingState::pending) {
            continue;
        }
        pending.state = state;
        // Time 0 is long before the expiry, so the state alone must be what closes the record.
        EXPECT_FALSE(pending.isOpen(0)) << rawValue(state);
    }
}

TEST(RemotePendingPublication, EndingDropsWhatThePhonesWereShownAndKeepsTheRest) {
    RemotePendingPublication pending = sample();
    // 1030 is more than the spacing of 20 after 1000, so this spends one republish. The budget is
    // now different from a fresh one, and a reset on ending would show in the last comparison.
    pending.budget.requestRepublish(1030);
    const auto recipients = pending.recipients;
    const auto budget = pending.budget;

    // A state that does not end it is refused and changes nothing.
    pending.markTerminal(RemotePendingState::decided);
    // The decided state closes the record for isOpen but is not terminal, so the retained versions
    // have to survive it.
    EXPECT_EQ(pending.state, RemotePendingState::pending);
    EXPECT_EQ(pending.retained.totalVersions(), 2U);

    pending.markTerminal(RemotePendingState::expired);
    EXPECT_EQ(pending.state, RemotePendingState::expired);
    EXPECT_EQ(pending.retained.totalVersions(), 0U);
    // The entries for the phones go too; they do not stay behind with empty lists.
    EXPECT_TRUE(pending.retained.versionsByRecipient().empty());
    EXPECT_EQ(pending.recipients, recipients);
    EXPECT_EQ(pending.budget, budget);
}

TEST(RemoteRetainedFieldLists, KeepsTheNewestSixteenPerPhone) {
    RemoteRetainedFieldLists lists;
    // A phone with no record reads as an empty list and no newest version, not as an error.
    EXPECT_TRUE(lists.versionsNewestFirst("phone-a").empty());
    EXPECT_FALSE(lists.newest("phone-a").has_value());

    lists.record(version(5, "other"), "phone-b");
    // One more than the cap: issue times 100 to 116 are recorded, and adding 116 pushes out 100,
    // which leaves 101 as the oldest.
    for (std::int64_t i = 0; i < 17; ++i) {
        lists.record(version(100 + i, std::to_string(i)), "phone-a");
    }
    const auto newestFirst = lists.versionsNewestFirst("phone-a");
    ASSERT_EQ(newestFirst.size(), RemoteRetainedFieldLists::maximumVersionsPerRecipient);
    EXPECT_EQ(newestFirst.front().issuedAt, 116);
    EXPECT_EQ(newestFirst.back().issuedAt, 101) << "the first version was dropped";
    EXPECT_EQ(lists.newest("phone-a")->issuedAt, 116);
    EXPECT_EQ(lists.versionsNewestFirst("phone-b"),
              std::vector<RemoteRetainedVersion>{version(5, "other")});
    // 16 for phone-a plus 1 for phone-b. The cap counts per phone, so phone-b keeps its version
    // although its issue time, 5, is the lowest of all.
    EXPECT_EQ(lists.totalVersions(), 17U);

    // Appended as given: no ordering by issue time and no duplicate check.
    lists.record(version(1, "old"), "phone-b");
    lists.record(version(1, "old"), "phone-b");
    // Newest means last recorded: 1 is returned although this phone also holds a version issued at
    // 5.
    EXPECT_EQ(lists.newest("phone-b")->issuedAt, 1);
    EXPECT_EQ(lists.versionsNewestFirst("phone-b").size(), 3U);

    lists.deleteAll();
    EXPECT_EQ(lists.totalVersions(), 0U);
}

TEST(RemoteRepublishBudget, CoalescesTooSoonRepublishesAndRunsOut) {
    RemoteRepublishBudget budget(1000);
    EXPECT_FALSE(budget.coalescedDueAt().has_value());

    // 19 after the last publication is one short of the spacing, so the answer carries the due
    // time 1000 + 20 = 1020.
    EXPECT_EQ(budget.requestRepublish(1019), Outcome::coalesced(1020));
    EXPECT_TRUE(budget.hasCoalescedChange());
    EXPECT_EQ(budget.coalescedDueAt(), std::optional<std::int64_t>(1020));
    // Holding a change costs nothing; the count and the last publication time move only when a
    // republish is granted.
    EXPECT_EQ(budget.used(), 0);
    EXPECT_EQ(budget.lastPublishedAt(), 1000);
    // Several held requests are still one held change.
    EXPECT_EQ(budget.requestRepublish(1010), Outcome::coalesced(1020));

    // The due time is inclusive. Granting the republish also clears the held change and restarts
    // the spacing from 1020.
    EXPECT_EQ(budget.requestRepublish(1020), Outcome::republish());
    EXPECT_EQ(budget.used(), 1);
    EXPECT_EQ(budget.lastPublishedAt(), 1020);
    EXPECT_FALSE(budget.hasCoalescedChange());
    EXPECT_FALSE(budget.coalescedDueAt().has_value());

    std::int64_t now = 1020;
    // Starts at 1 because one republish is already spent, and steps by 20, the shortest gap that
    // is still granted.
    for (int i = 1; i < RemoteRepublishBudget::maximumRepublishes; ++i) {
        now += 20;
        ASSERT_EQ(budget.requestRepublish(now), Outcome::republish());
    }
    EXPECT_TRUE(budget.isExhausted());
    // With 14 of 15 used, one republish is left. The held request at 5001 does not spend it, the
    // one at 6000 does, and after that no amount of waiting helps.
    RemoteRepublishBudget held(14, 5000, false);
    EXPECT_EQ(held.requestRepublish(5001), Outcome::coalesced(5020));
    EXPECT_EQ(held.requestRepublish(6000), Outcome::republish());
    EXPECT_EQ(held.requestRepublish(9'000'000), Outcome::exhausted());

    // The request comes far past the due time of 5020, so only the used count of 15 can be what
    // stops it.
    RemoteRepublishBudget exhaustedWhileHeld(15, 5000, true);
    EXPECT_EQ(exhaustedWhileHeld.requestRepublish(9'000'000), Outcome::exhausted());
    EXPECT_TRUE(exhaustedWhileHeld.hasCoalescedChange()) << "an exhausted answer touches nothing";
    EXPECT_EQ(exhaustedWhileHeld.used(), 15);

    // Coalesced outcomes compare their due times as well, so the equality checks above pin the
    // time and not just the kind.
    EXPECT_NE(Outcome::coalesced(1), Outcome::coalesced(2));
    EXPECT_EQ(Outcome::republish(), Outcome::republish());
    EXPECT_NE(Outcome::republish(), Outcome::exhausted());
}

TEST(RemoteRepublishBudget, AStoredTimeAtTheLimitNeverWrapsIntoThePast) {
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    // Here the last time plus 20 would pass the largest int64 by 15, and signed overflow is
    // undefined in C++. The due time is held at the maximum instead, so a request at top - 1 still
    // counts as too soon.
    RemoteRepublishBudget budget(top - 5);
    EXPECT_EQ(budget.requestRepublish(top - 1), Outcome::coalesced(top));
    EXPECT_EQ(budget.coalescedDueAt(), std::optional<std::int64_t>(top));
}

TEST(RemotePendingEnumerations, RawValuesAreTheWireTexts) {
    EXPECT_EQ(remoteCancelReason("decided_remotely"),
              std::optional(RemoteCancelReason::decidedRemotely));
    // Lookup takes the wire text, not the enumerator's spelling, and an unknown text gives no
    // value instead of a default.
    EXPECT_EQ(remoteCancelReason("decidedRemotely"), std::nullopt);
    std::vector<std::string> reasons;
    for (RemoteCancelReason reason : allRemoteCancelReasons()) {
        reasons.push_back(rawValue(reason));
        EXPECT_EQ(remoteCancelReason(rawValue(reason)), std::optional(reason));
    }
    // The comparison fixes the order of allRemoteCancelReasons() as well as each text, so a new
    // reason has to be added here at its place.
    EXPECT_EQ(reasons, (std::vector<std::string>{"decided_locally", "decided_remotely",
                                                 "request_changed", "digest_mismatch",
                                                 "decision_stale", "agent_abandoned",
                                                 "broker_shutdown"}));
    std::vector<std::string> terminal;
    for (RemotePendingState state : allRemotePendingStates()) {
        EXPECT_EQ(remotePendingState(rawValue(state)), std::optional(state));
        if (isTerminal(state)) {
            terminal.push_back(rawValue(state));
        }
    }
    // Gathered in enumeration order. A state that becomes terminal must join this list, because
    // markTerminal acts only on states that end the record.
    EXPECT_EQ(terminal, (std::vector<std::string>{"applied", "discarded", "cancelled", "expired"}));
    EXPECT_EQ(rawValue(allRemotePendingStates().front()), "pending");
}

TEST(RemotePendingPublication, JSONRoundTripsWithEveryKeyAndDecodesStrictly) {
    RemotePendingPublication pending = sample();
    pending.summaryClass = RemoteApprovalClass::provisioningSelection;
    // One after the issue time is too soon, so the change is held. That sets hasCoalescedChange to
    // true, and a flag lost in writing or reading would break the round trip.
    pending.budget.requestRepublish(1001);
    const json written = pending.toJSON();
    EXPECT_EQ(written.at("summaryClass"), "provisioning_selection");
    EXPECT_EQ(written.at("state"), "pending");
    EXPECT_EQ(written.at("recipients"), json({"phone-a", "phone-b"}));
    EXPECT_EQ(written.at("budget"),
              json({{"used", 0}, {"lastPublishedAt", 1000}, {"hasCoalescedChange", true}}));
    EXPECT_EQ(written.at("retained").at("versionsByRecipient").at("phone-a"),
              json::array({json({{"issuedAt", 1000},
                                 {"fields", {"provider=github", "tag=a"}},
                                 {"summaryDigest", "sd-a"},
                                 {"approvalRequestDigest", "ard-a"}})}));
    EXPECT_EQ(RemotePendingPublication::fromJSON(written), pending);
    // Equal records have to hash alike, or unordered containers would fail to find a decoded copy.
    EXPECT_EQ(std::hash<RemotePendingPublication>{}(RemotePendingPublication::fromJSON(written)),
              std::hash<RemotePendingPublication>{}(pending));

    // Decoding sorts nothing.
    json unsorted = written;
    unsorted["recipients"] = {"z", "a"};
    // Only the constructor path sorts, so code must not assume that a decoded record has its
    // recipients in order.
    EXPECT_EQ(RemotePendingPublication::fromJSON(unsorted).recipients,
              (std::vector<std::string>{"z", "a"}));

    // Each row is a path into a good document and a near miss to put there: wrong letter case, a
    // number as text, a fraction, 0 for false, or a list where an object belongs. None of them may
    // be converted quietly.
    const std::vector<std::pair<std::string, json>> broken = {
        {"/state", "Pending"},
        {"/summaryClass", "provisioningSelection"},
        {"/issuedAt", "1000"},
        {"/expiresAt", 1300.5},
        {"/recipients", json::array({1})},
        {"/budget/hasCoalescedChange", 0},
        {"/retained/versionsByRecipient", json::array()},
        {"/retained/versionsByRecipient/phone-a/0/fields", "provider=github"},
    };
    for (const auto& [pointer, value] : broken) {
        // A fresh copy for each row, so a throw can come only from that one change.
        json bad = written;
        bad[json::json_pointer(pointer)] = value;
        EXPECT_THROW(RemotePendingPublication::fromJSON(bad), DecodingError) << pointer;
    }
    // No key has a default: leaving out even the budget or the retained lists is an error, not a
    // fresh start.
    for (const char* key : {"pendingID", "summaryClass", "issuedAt", "expiresAt", "recipients",
                            "state", "retained", "budget"}) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(RemotePendingPublication::fromJSON(missing), DecodingError) << key;
    }
}

TEST(RemotePendingPublication, HashesOverEveryField) {
    const RemotePendingPublication pending = sample();
    // Collects the hash of the base and of three variants, each made from a clean copy with one
    // member changed. Four distinct values mean that state, retained versions and budget all reach
    // the hash.
    std::unordered_set<std::size_t> hashes = {std::hash<RemotePendingPublication>{}(pending)};
    RemotePendingPublication other = pending;
    other.state = RemotePendingState::decided;
    hashes.insert(std::hash<RemotePendingPublication>{}(other));
    other = pending;
    other.retained.record(version(2000), "phone-a");
    hashes.insert(std::hash<RemotePendingPublication>{}(other));
    other = pending;
    // Well past the spacing, so this is granted and changes both the used count and the last
    // publication time.
    other.budget.requestRepublish(5000);
    hashes.insert(std::hash<RemotePendingPublication>{}(other));
    EXPECT_EQ(hashes.size(), 4U);
}

}  // namespace remote_pending_publication_tests
}  // namespace quorvane
