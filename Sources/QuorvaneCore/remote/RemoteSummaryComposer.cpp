/*
 * Turns one waiting request into a summary for each paired phone, with the digests that tie an
 * answer to it, and one routing header for the whole publication. compose tests the count and
 * lifetime first, then orders the phones and fills in, validates and hashes each summary. A
 * failure at any point throws, so a caller gets a complete publication or none. The envelope
 * information and retained version are read from an entry that compose has filled.
 */
#include "QuorvaneCore/remote/RemoteSummaryComposer.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteMirrorEligibility.hpp"
#include "QuorvaneCore/remote/RemoteSummaryValidation.hpp"

namespace quorvane {

namespace {

constexpr const char* noRecipientMessage =
    "A publication needs at least one paired phone to seal to.";
constexpr const char* incoherentPinMessage =
    "A paired phone's pin record is incoherent; re-pair it before mirroring.";

std::string tooManyRecipientsMessage() {
    return "A publication seals to at most " +
           std::to_string(RemoteSummaryComposer::maximumRecipients) + " phones.";
}

// Whole minutes by integer division: 900 / 60 gives 15. The test itself is made by
// RemotePendingTTL::isWithinCeiling, so the ceiling there and this constant have to agree.
std::string lifetimeMessage() {
    return "A pending's lifetime is at most " +
           std::to_string(RemoteSummaryComposer::maximumLifetimeSeconds / 60) + " minutes.";
}

RemoteApprovalSummary summaryFor(const RemotePublicationRequest& request,
                                 const DevicePairingRecord& recipient, RemotePresence presence,
                                 std::int64_t openPendingCount, std::int64_t issuedAt,
                                 std::int64_t expiresAt) {
    // Works on a copy, so binding a grant to one phone leaves the request unchanged for the next.
    RemoteApprovalSummary summary = request;
    summary.schema = std::string(RemoteApprovalSummary::schemaTag);
    summary.presence = presence;
    summary.openPendingCount = openPendingCount;
    summary.issuedAt = issuedAt;
    summary.expiresAt = expiresAt;
    // The only part that differs between recipients: a grant names the phone it is
    // offered to and the key that must sign the answer.
    if (summary.grant) {
        summary.grant->recipientDeviceId = recipient.phoneDeviceID;
        summary.grant->recipientApvThumbprint = recipient.apvThumbprint;
    }
    return summary;
}

}  // namespace

RemoteSummaryEnvelopeInfo RemoteRecipientPublication::envelopeInfo() const {
    // Values are matched to members by position and the first five are all strings, so a swapped
    // pair would still compile. Keep them in the struct's declared order.
    return {summary.pendingId,
            summary.accountSubject,
            summary.macDeviceId,
            recipient.phoneDeviceID,
            isSensitive ? recipient.sum2Thumbprint : recipient.sumThumbprint,
            summary.issuedAt};
}

RemoteRetainedVersion RemoteRecipientPublication::retainedVersion() const {
    return {summary.issuedAt, fields, summaryDigest, approvalRequestDigest};
}

RemotePublication RemoteSummaryComposer::compose(const RemotePublicationRequest& request,
                                                 const std::vector<DevicePairingRecord>& recipients,
                                                 RemotePresence presence,
                                                 std::int64_t openPendingCount,
                                                 std::int64_t issuedAt, std::int64_t expiresAt) {
    // Also guarantees that front() has an entry when the header is filled at the end.
    if (recipients.empty()) {
        throw QuorvaneError::invalidInput(noRecipientMessage);
    }
    if (recipients.size() > maximumRecipients) {
        throw QuorvaneError::invalidInput(tooManyRecipientsMessage());
    }
    // The ceiling rule treats a difference that would overflow as outside.
    if (!RemotePendingTTL::isWithinCeiling(issuedAt, expiresAt)) {
        throw QuorvaneError::invalidInput(lifetimeMessage());
    }

    // Sorts pointers rather than copies of the records. They point into the caller's vector, which
    // outlives this call.
    std::vector<const DevicePairingRecord*> ordered;
    ordered.reserve(recipients.size());
    for (const auto& recipient : recipients) {
        ordered.push_back(&recipient);
    }
    // The order decides more than presentation, since the first entry supplies the header's
    // digest: phones "b" and "a" become "a", "b", and the digest is that of "a". Records with
    // equal ids keep the caller's order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const DevicePairingRecord* a, const DevicePairingRecord* b) {
                         return a->phoneDeviceID < b->phoneDeviceID;
                     });

    RemotePublication publication;
    publication.perRecipient.reserve(ordered.size());
    for (const DevicePairingRecord* recipient : ordered) {
        // One incoherent record refuses the whole publication, including phones already processed,
        // rather than leaving that phone out.
        if (!recipient->isWellFormed()) {
            throw QuorvaneError::invalidInput(incoherentPinMessage);
        }
        RemoteRecipientPublication entry;
        entry.recipient = *recipient;
        entry.summary =
            summaryFor(request, *recipient, presence, openPendingCount, issuedAt, expiresAt);
        // Runs after the recipient and times are filled in, because it checks them too, and before
        // hashing, so no digest is made of a refused summary.
        RemoteSummaryValidation::validate(entry.summary);
        entry.fields = RemoteApprovalDigests::summaryFields(entry.summary);
        entry.summaryDigest = CanonicalDigest::hex(entry.fields);
        // Takes the summary digest as an input, so it has to follow the line that sets it.
        entry.approvalRequestDigest = CanonicalDigest::hex(
            RemoteApprovalDigests::approvalRequestFields(entry.summary, entry.summaryDigest));
        entry.isSensitive = request.isSensitive();
        publication.perRecipient.push_back(std::move(entry));
    }

    RemoteRoutingHeader& header = publication.header;
    header.summaryClass = request.summaryClass;
    header.verb = request.verb;
    // Derived from isProduction, not from the summary's sensitivity text.
    header.sensitivityBucket = RemoteRoutingHeader::sensitivityBucketFor(request.isProduction);
    header.presence = presence;
    header.expiresAt = expiresAt;
    header.openPendingCount = openPendingCount;
    // The header has room for one digest and takes the first phone's. A grant summary names its
    // own recipient, so the other entries' digests may differ from this one.
    header.requestDigest = publication.perRecipient.front().approvalRequestDigest;
    return publication;
}

platform::Bytes RemoteSummaryComposer::plaintext(const RemoteApprovalSummary& summary) {
    const std::string text = summary.json();
    return platform::Bytes(text.begin(), text.end());
}

}  // namespace quorvane
