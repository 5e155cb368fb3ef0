/*
 * Composes one approval request into a publication for several paired phones and checks limits,
 * ordering, digests and the key chosen for sealing. The composer checks recipients and lifetime,
 * builds a summary per phone, and fills a header from the first recipient. Outside a grant the
 * phones share one summary; in a grant the summary names its recipient, so the digests differ from
 * phone to phone. Refusals come as exceptions of two types, which refusalOf turns into text for
 * comparison.
 */
#include "QuorvaneCore/remote/RemoteSummaryComposer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteSummaryValidation.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"

namespace quorvane {
namespace remote_summary_composer_tests {

using remote_decision_fixture::Phone;
using remote_decision_fixture::actionRequest;

const std::string phoneA = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string phoneB = "BBBBBBBB-0000-4000-8000-000000000002";

// Returns the message of a refusal, or "passes" when the body returns normally. The composer's own
// refusals and those of validation have different types, so both are caught; other exceptions
// escape and fail the test.
std::string refusalOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const QuorvaneError& error) {
        return error.errorDescription();
    } catch (const RemoteSummaryValidation::Refusal& refusal) {
        return refusal.errorDescription();
    }
    return "passes";
}

struct Phones {
    Phone a{phoneA};
    Phone b{phoneB};
};

TEST(RemoteSummaryComposer, RecipientCountAndLifetimeLimits) {
    const Phones phones;
    const auto request = actionRequest();
    // Presence and open count are fixed, so the outcome depends on recipients and times alone.
    const auto compose = [&](std::vector<DevicePairingRecord> to, std::int64_t issued,
                             std::int64_t expires) {
        return refusalOf([&] {
            RemoteSummaryComposer::compose(request, to, RemotePresence::idle, 1, issued, expires);
        });
    };
    const auto pin = phones.a.pin;
    const std::int64_t t = 1'800'000'000;
    // The lifetime of zero would also be refused, so this shows that the recipients are checked
    // first.
    EXPECT_EQ(compose({}, t, t), "A publication needs at least one paired phone to seal to.");
    EXPECT_EQ(compose({pin, pin, pin, pin, pin}, t, t + 300), "A publication seals to at most 4 phones.");
    // The limit counts entries, not distinct phones: the same pin four times is accepted and five
    // times is refused.
    EXPECT_EQ(compose({pin, pin, pin, pin}, t, t + 300), "passes");
    EXPECT_EQ(compose({pin}, t, t), "A pending's lifetime is at most 15 minutes.");
    // The lifetime must be above zero and at most 900 seconds, so 900 passes and 901 does not. A
    // zero lifetime gets the same message as one that is too long.
    EXPECT_EQ(compose({pin}, t, t + 901), "A pending's lifetime is at most 15 minutes.");
    // This difference does not fit in 64 bits, so the limit has to hold without trusting a plain
    // subtraction.
    EXPECT_EQ(compose({pin}, INT64_MIN, INT64_MAX), "A pending's lifetime is at most 15 minutes.");
    EXPECT_EQ(compose({pin}, t, t + 900), "passes");
    // The composer's own check passes; validation refuses.
    EXPECT_EQ(compose({pin}, 0, 300), "expiresAt: is not after issuedAt");
}

TEST(RemoteSummaryComposer, RecipientsAreOrderedAndTheHeaderNamesTheFirst) {
    const Phones phones;
    // The phones are passed in reverse, so the order of the result comes from the composer and not
    // from the caller.
    const auto publication = RemoteSummaryComposer::compose(
        actionRequest(), {phones.b.pin, phones.a.pin}, RemotePresence::locked, 3, 1'800'000'000,
        1'800'000'300);
    ASSERT_EQ(publication.recipientCount(), 2u);
    EXPECT_EQ(publication.perRecipient[0].recipient.phoneDeviceID, phoneA);
    EXPECT_EQ(publication.perRecipient[1].recipient.phoneDeviceID, phoneB);
    const auto& first = publication.perRecipient[0];
    // There is one header for the whole publication, and it takes its request digest from the
    // first recipient after ordering. The caller's order therefore does not affect it.
    EXPECT_EQ(publication.header.requestDigest, first.approvalRequestDigest);
    EXPECT_EQ(publication.header.sensitivityBucket, "non_production");
    EXPECT_EQ(publication.header.presence, RemotePresence::locked);
    EXPECT_EQ(publication.header.openPendingCount, 3);
    EXPECT_EQ(publication.header.expiresAt, 1'800'000'300);
    EXPECT_EQ(first.fields, RemoteApprovalDigests::summaryFields(first.summary));
    EXPECT_EQ(first.summaryDigest, RemoteApprovalDigests::summaryDigest(first.summary));
    // Outside a grant every phone gets the same summary.
    EXPECT_EQ(first.summary, publication.perRecipient[1].summary);
    EXPECT_EQ(first.approvalRequestDigest, publication.perRecipient[1].approvalRequestDigest);
    EXPECT_FALSE(first.isSensitive);
    // A request that is not sensitive is sealed to the phone's first summary key, so the envelope
    // information carries that key's thumbprint.
    EXPECT_EQ(first.envelopeInfo().recipientThumbprint, phones.a.pin.sumThumbprint);
    // What is retained is the issue time, the field list and both digests, enough to compare a
    // later version with this one.
    EXPECT_EQ(first.retainedVersion(),
              (RemoteRetainedVersion{1'800'000'000, first.fields, first.summaryDigest,
                                     first.approvalRequestDigest}));
}

TEST(RemoteSummaryComposer, AGrantNamesEachRecipientAndSensitiveRequestsUseTheSecondKey) {
    const Phones phones;
    auto request = actionRequest();
    request.summaryClass = RemoteApprovalClass::grant;
    request.verb = "grant";
    request.operation = "vercel.project.create";
    request.provider = "vercel";
    request.trustClass = "admin";
    request.offeredScopes = {"once", "projects"};
    request.offeredDurations = {"none", "oneDay"};
    RemoteGrantCoverageOffer offer;
    offer.scopeLabel = "Projects: Site";
    offer.durationLabel = "1 day";
    // The issue time plus 86,400 seconds, which agrees with the "1 day" label and the oneDay
    // duration.
    offer.expiresAtEpoch = 1'800'086'400;
    offer.offeredMutations = {"vercel.project.create"};
    offer.offeredCoverageDigest = std::string(64, 'd');
    request.grant = offer;
    ASSERT_TRUE(request.isSensitive());

    const auto publication = RemoteSummaryComposer::compose(
        request, {phones.a.pin, phones.b.pin}, RemotePresence::idle, 0, 1'800'000'000,
        1'800'000'300);
    const auto& a = publication.perRecipient[0];
    const auto& b = publication.perRecipient[1];
    EXPECT_EQ(a.summary.grant->recipientDeviceId, phoneA);
    EXPECT_EQ(b.summary.grant->recipientApvThumbprint, phones.b.pin.apvThumbprint);
    // Copying the two recipient fields across makes the summaries equal, which proves that nothing
    // else differs. Those two fields alone then account for the different digests below.
    auto aligned = b.summary;
    aligned.grant->recipientDeviceId = a.summary.grant->recipientDeviceId;
    aligned.grant->recipientApvThumbprint = a.summary.grant->recipientApvThumbprint;
    EXPECT_EQ(aligned, a.summary);
    EXPECT_NE(a.summaryDigest, b.summaryDigest);
    EXPECT_NE(a.approvalRequestDigest, b.approvalRequestDigest);
    // The sensitivity bucket and isSensitive are separate: this grant is sensitive, and so uses
    // the second key, while its bucket stays non_production.
    EXPECT_EQ(publication.header.sensitivityBucket, "non_production");
    EXPECT_TRUE(a.isSensitive && b.isSensitive);
    EXPECT_EQ(b.envelopeInfo().recipientThumbprint, phones.b.pin.sum2Thumbprint);

    // One incoherent pin fails the whole composition.
    auto broken = phones.b.pin;
    // The thumbprint now belongs to the phone's other key, so the pin contradicts itself. The
    // first phone's pin is sound, yet the call throws, so no publication for part of the phones
    // comes back.
    broken.sumThumbprint = broken.sum2Thumbprint;
    EXPECT_EQ(refusalOf([&] {
                  RemoteSummaryComposer::compose(request, {phones.a.pin, broken},
                                                 RemotePresence::idle, 0, 1'800'000'000,
                                                 1'800'000'300);
              }),
              "A paired phone's pin record is incoherent; re-pair it before mirroring.");
}

}  // namespace remote_summary_composer_tests
}  // namespace quorvane
