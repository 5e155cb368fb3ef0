/*
 * Checks the rules that decide whether a request may be mirrored to a phone, and how long it stays
 * open there. Publication looks at consent first, then at the position setting together with
 * presence, at paired phones and at open requests; the first rule that fails names the refusal,
 * and an empty optional means that mirroring may go ahead. A separate rule judges the operation
 * itself. The rest covers lifetimes, limits and the strings that stand for refusals and positions.
 */
#include "QuorvaneCore/remote/RemoteMirrorEligibility.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {
namespace remote_mirror_eligibility_tests {

using E = RemoteMirrorEligibility;
using P = RemoteMirrorEligibility::Position;
using R = RemoteMirrorEligibility::Refusal;

TEST(RemoteMirrorEligibility, PositionRule) {
    // With the position off, presence plays no part: idle and unknown both give mirroringOff.
    EXPECT_EQ(E::positionRefusal(P::off, RemotePresence::idle), R::mirroringOff);
    EXPECT_EQ(E::positionRefusal(P::whenAway, RemotePresence::active), R::presenceActiveInAwayPosition);
    // The settings page tells the owner an unresolved reading counts as present, so
    // nothing is mirrored on it.
    EXPECT_EQ(E::positionRefusal(P::whenAway, RemotePresence::unknown), R::presenceActiveInAwayPosition);
    for (auto presence : {RemotePresence::idle, RemotePresence::locked, RemotePresence::asleep}) {
        EXPECT_EQ(E::positionRefusal(P::whenAway, presence), std::nullopt);
    }
    // The always position skips the presence test, so even an unresolved reading passes.
    EXPECT_EQ(E::positionRefusal(P::always, RemotePresence::active), std::nullopt);
    EXPECT_EQ(E::positionRefusal(P::always, RemotePresence::unknown), std::nullopt);
    EXPECT_EQ(E::positionRefusal(P::off, RemotePresence::unknown), R::mirroringOff);
}

// Builds a setting whose consent is current unless a revision is passed in. An older revision
// gives a setting that has a consent record but counts as not consented.
RemoteMirroringSetting consented(P position, std::string revision = std::string(RemoteMirroringConsent::currentRevision)) {
    RemoteMirroringSetting setting;
    setting.chosenPosition = position;
    setting.consent = RemoteMirroringConsent{std::move(revision), Date{}, "phone"};
    return setting;
}

TEST(RemoteMirrorEligibility, PublicationChecksInOrder) {
    const auto publication = [](const RemoteMirroringSetting& setting, RemotePresence presence,
                                std::int64_t phones, std::int64_t open, std::int64_t client) {
        return E::publicationRefusal(setting, presence, phones, open, client);
    };
    const auto idle = RemotePresence::idle;
    EXPECT_EQ(publication(consented(P::always, "quorvane.mirroring.consent.v0"), idle, 2, 0, 0),
              R::consentNotGiven);
    // This setting is off and has no consent record. Consent is tested first, so the answer is
    // consentNotGiven; the consented setting below gets mirroringOff.
    RemoteMirroringSetting off;
    off.chosenPosition = P::off;
    EXPECT_EQ(publication(off, idle, 1, 0, 0), R::consentNotGiven);
    EXPECT_EQ(publication(consented(P::off), idle, 1, 0, 0), R::mirroringOff);
    EXPECT_EQ(publication(consented(P::whenAway), RemotePresence::active, 1, 0, 0),
              R::presenceActiveInAwayPosition);
    EXPECT_EQ(publication(consented(P::whenAway), RemotePresence::unknown, 1, 0, 0),
              R::presenceActiveInAwayPosition);
    EXPECT_EQ(E::connectRequestRefusal(consented(P::whenAway), RemotePresence::unknown, 1, 0, 0, 0),
              R::presenceActiveInAwayPosition);
    for (auto presence : {RemotePresence::idle, RemotePresence::locked, RemotePresence::asleep}) {
        EXPECT_EQ(publication(consented(P::whenAway), presence, 1, 0, 0), std::nullopt);
    }
    EXPECT_EQ(publication(consented(P::always), RemotePresence::active, 1, 0, 0), std::nullopt);
    // Both open counts are over their limits here, yet the missing phone is reported, so it is
    // tested before them.
    EXPECT_EQ(publication(consented(P::always), idle, 0, 9, 9), R::noPairedPhone);
    // The limits are 8 open requests per account and 4 per agent client. 7 and 3 pass together,
    // and reaching either limit is enough for a refusal.
    EXPECT_EQ(publication(consented(P::always), idle, 1, 7, 3), std::nullopt);
    EXPECT_EQ(publication(consented(P::always), idle, 1, 8, 3), R::tooManyOpenPendings);
    EXPECT_EQ(publication(consented(P::always), idle, 1, 7, 4), R::tooManyOpenPendings);

    const auto setting = consented(P::always);
    // Connect requests go through the publication rules and have a limit of their own: one open
    // passes, two do not.
    EXPECT_EQ(E::connectRequestRefusal(setting, idle, 1, 0, 0, 1), std::nullopt);
    EXPECT_EQ(E::connectRequestRefusal(setting, idle, 1, 0, 0, 2), R::tooManyOpenConnectRequests);
    // Both limits are reached here, and the general one is reported first.
    EXPECT_EQ(E::connectRequestRefusal(setting, idle, 1, 8, 0, 2), R::tooManyOpenPendings);
}

TEST(RemoteMirrorEligibility, ActionRule) {
    // The samples are picked from the taxonomy by their properties, so the test names no
    // particular operation.
    std::optional<Operation> deliver, mint, plainRead;
    for (const auto& operation : Operation::allCases()) {
        const auto& t = operation.taxonomy();
        if (t.kind == OperationKind::deliver && !deliver) {
            deliver = operation;
        } else if (t.mintsCredential && t.kind != OperationKind::deliver && !mint) {
            // Deliveries are left out even if they mint, because a delivery is refused for its
            // kind.
            mint = operation;
        } else if (!t.mintsCredential && approvalRequirementOf(t) == ApprovalRequirement::bindingsAndGrants &&
                   !plainRead) {
            plainRead = operation;
        }
    }
    // The plain read is required, since it is dereferenced below without a check. Of the other
    // two, one is enough, and each has its own guard.
    ASSERT_TRUE(plainRead && (deliver || mint));
    // The kind and the minting are tested before production.
    if (deliver) {
        EXPECT_EQ(E::actionRefusal(*deliver, true), R::runtimeDelivery);
    }
    if (mint) {
        EXPECT_EQ(E::actionRefusal(*mint, true), R::mintsCredential);
        EXPECT_EQ(E::actionRefusal(*mint, false), R::mintsCredential);
    }
    // The same operation passes outside production and is refused inside it, so production is the
    // sole reason here.
    EXPECT_EQ(E::actionRefusal(*plainRead, false), std::nullopt);
    EXPECT_EQ(E::actionRefusal(*plainRead, true), R::production);
}

TEST(RemoteMirrorEligibility, LifetimesLimitsAndWireCodes) {
    // Grant, action and connect requests have fixed lifetimes, so the remaining time passed in is
    // ignored: 10 still gives 300 and 5 still gives 600.
    EXPECT_EQ(RemotePendingTTL::seconds(RemoteApprovalClass::grant, 10), 300);
    EXPECT_EQ(RemotePendingTTL::seconds(RemoteApprovalClass::action, std::nullopt), 300);
    EXPECT_EQ(RemotePendingTTL::seconds(RemoteApprovalClass::connect, 5), 600);
    // A provisioning selection gets the smaller of its remaining time and 900, or 900 if none is
    // given. Zero and negative values come back unchanged, so the result can be a lifetime that is
    // already over.
    const std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>> selection = {
        {899, 899}, {900, 900}, {5000, 900}, {std::nullopt, 900}, {0, 0}, {-3, -3}};
    for (const auto& [remaining, expected] : selection) {
        EXPECT_EQ(RemotePendingTTL::seconds(RemoteApprovalClass::provisioningSelection, remaining), expected);
    }
    // The arguments are start and expiry. A span of 900 is still allowed; 901, zero and a negative
    // span are not.
    EXPECT_TRUE(RemotePendingTTL::isWithinCeiling(100, 1000));
    for (std::int64_t expires : {1001, 100, 99}) {
        EXPECT_FALSE(RemotePendingTTL::isWithinCeiling(100, expires)) << expires;
    }
    // This span does not fit in 64 signed bits, so a plain subtraction would overflow.
    EXPECT_FALSE(RemotePendingTTL::isWithinCeiling(INT64_MIN, INT64_MAX));

    // Seven open pass and the eighth is refused, and likewise for the other two limits.
    EXPECT_EQ((std::vector<std::int64_t>{RemoteOpenPendingLimits::perAccount - 1,
                                         RemoteOpenPendingLimits::perAgentClient - 1,
                                         RemoteOpenPendingLimits::connectRequestsPerAccount - 1}),
              (std::vector<std::int64_t>{7, 3, 1}));
    EXPECT_EQ(RemoteOpenPendingLimits::republishBatchSize, 8);

    EXPECT_EQ(E::refusal("mirroring_off"), R::mirroringOff);
    // The strings are snake_case; the enumerator's own spelling is not accepted and gives no
    // value.
    EXPECT_EQ(E::refusal("mirroringOff"), std::nullopt);
    EXPECT_EQ(E::position("when_away"), P::whenAway);
    EXPECT_EQ(E::position("whenAway"), std::nullopt);
    EXPECT_EQ(E::allRefusals().size(), 13u);
    // Each refusal must survive the trip to its string and back, so no two of them can share a
    // string.
    for (auto refusal : E::allRefusals()) {
        EXPECT_EQ(E::refusal(E::rawValue(refusal)), refusal);
    }
}

}  // namespace remote_mirror_eligibility_tests
}  // namespace quorvane
