/*
 * Publishes an approval request to the paired phones, and keeps the owner's setting for when that
 * may happen. Publishing runs a fixed path: the eligibility gate, one composed summary per
 * recipient, sealing, then a single hand-over to the coordinator, with each failure turned into an
 * outcome value and not an exception. The setting verbs do throw; they change the setting inside a
 * store update and then log the position now in force. Both parts read the same setting from the
 * metadata document.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteApprovalCoordinating.hpp"
#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"
#include "QuorvaneCore/remote/RemoteMirrorEligibility.hpp"
#include "QuorvaneCore/remote/RemotePendingPublication.hpp"
#include "QuorvaneCore/remote/RemoteSummaryComposer.hpp"
#include "QuorvaneCore/remote/RemoteSummarySealing.hpp"

namespace quorvane {

namespace {

constexpr const char* unreadableMessage =
    "This computer's metadata could not be read, so nothing was published.";
constexpr const char* unpublishedMessage = "This computer could not publish the request.";
constexpr const char* notAUUIDMessage =
    "A mirroring acknowledgement names the paired phone it was read beside.";

// A failure's text for the owner: this system's own errors redacted, anything else the
// one plain sentence.
std::string publicationFailure(const std::exception_ptr& error) {
    // Rethrowing is how the type held in an exception_ptr is found out. The pointer must not be
    // null, which holds because callers pass current_exception from inside a catch block.
    try {
        std::rethrow_exception(error);
    } catch (const QuorvaneError& own) {
        return Redactor::safeError(own.errorDescription());
    } catch (...) {
        return unpublishedMessage;
    }
}

AuditEvent mirroringEvent(const char* operation, std::string result) {
    return newAuditEvent(operation, AuditDecision::approved, std::move(result));
}

// Names the effective position and not the one asked for, so the sentence tells the owner what is
// in force.
std::string switchIsNow(const RemoteMirroringSetting& setting) {
    return "\"" + std::string(RemoteMirroringConsent::switchTitle) + "\" is now " +
           RemoteMirroringConsent::label(setting.effectivePosition()).title + ".";
}

}  // namespace

// Tries to send one request to the paired phones. Being noexcept, it must catch whatever its steps
// throw, since an escaping exception would end the process; the inner catches give a stage its own
// outcome and the outer one takes the rest.
RemotePublishOutcome QuorvaneBroker::publishRemoteApproval(
    const RemoteApprovalSummary& request,
    std::optional<std::int64_t> conversationRemaining) noexcept {
    using Refusal = RemoteMirrorEligibility::Refusal;
    const auto coordinator = remoteApprovals();
    if (!coordinator) {
        return RemotePublishOutcome::notMirrored(Refusal::mirroringOff);
    }
    try {
        QuorvaneMetadata document;
        // Has its own catch so that an unreadable document is reported as such, and not with the
        // general sentence for a failed publication.
        try {
            document = trustedRemoteDocument();
        } catch (...) {
            return RemotePublishOutcome::transportUnavailable(unreadableMessage);
        }
        const RemotePresence presence = coordinator->currentPresence();
        const std::vector<DevicePairingRecord>& pins = document.devicePairings;
        // Two counts go to the gate: all open requests, and those of the client making this one,
        // so that one client's load can be weighed apart from the total.
        const std::int64_t openCount = coordinator->openPendingCount();
        const std::int64_t clientCount = coordinator->openPendingCount(request.agentClientId);
        if (const auto refusal = RemoteMirrorEligibility::publicationRefusal(
                document.remoteMirroringSetting, presence, static_cast<std::int64_t>(pins.size()),
                openCount, clientCount)) {
            return RemotePublishOutcome::notMirrored(*refusal);
        }

        // Cut down to whole seconds, and expiry is counted from the cut value. A clock at 1000.9
        // seconds gives issuedAt 1000, and a lifetime of 300 seconds then gives expiresAt 1300.
        const std::int64_t issuedAt =
            std::chrono::floor<std::chrono::seconds>(currentTime().time_since_epoch()).count();
        const std::int64_t expiresAt =
            issuedAt + RemotePendingTTL::seconds(request.summaryClass, conversationRemaining);

        RemotePublication publication;
        try {
            publication = RemoteSummaryComposer::compose(request, pins, presence, openCount,
                                                         issuedAt, expiresAt);
        } catch (...) {
            return RemotePublishOutcome::transportUnavailable(
                publicationFailure(std::current_exception()));
        }

        std::vector<RemoteSealedSummary> sealed;
        RemoteRetainedFieldLists retained;
        std::vector<std::string> recipients;
        for (const auto& entry : publication.perRecipient) {
            // A single failed seal gives up the whole publication. Nothing has left yet at this
            // point, because publish is called only after every entry is sealed, so no phone gets
            // a request that another one missed.
            try {
                sealed.push_back(RemoteSummarySealing::seal(entry));
            } catch (...) {
                return RemotePublishOutcome::sealingUnavailable(
                    publicationFailure(std::current_exception()));
            }
            retained.record(entry.retainedVersion(), entry.recipient.phoneDeviceID);
            recipients.push_back(entry.recipient.phoneDeviceID);
        }
        // Sorted so that the stored list does not depend on the order in which the composer
        // returned the recipients.
        std::sort(recipients.begin(), recipients.end());

        // Carries the same issue and expiry times that were given to the composer, so the local
        // record and the summaries agree. The recipients and retained lists are moved from here
        // and must not be used below.
        const RemotePendingPublication pending(
            request.pendingId, request.summaryClass, issuedAt, expiresAt, std::move(recipients),
            RemotePendingState::pending, std::move(retained),
            RemoteRepublishBudget(0, issuedAt, false));
        const RemotePublicationEnvelope envelope(request.pendingId, publication.header,
                                                 std::move(sealed));
        try {
            coordinator->publish(envelope, pending);
        } catch (...) {
            return RemotePublishOutcome::transportUnavailable(
                publicationFailure(std::current_exception()));
        }
        return RemotePublishOutcome::published();
    } catch (...) {
        // Building the records themselves failed (memory, most likely): nothing was sent.
        return RemotePublishOutcome::transportUnavailable(
            publicationFailure(std::current_exception()));
    }
}

RemoteMirroringSetting QuorvaneBroker::remoteMirroringSetting() {
    // Read straight from the store. The setting is not a device row, so this takes no part in the
    // trust checks and writes no notices.
    return metadata_->load().remoteMirroringSetting;
}

RemoteMirroringSetting QuorvaneBroker::acknowledgeRemoteMirroringConsent(
    const std::string& phoneDeviceID) {
    // Tested before the prompt, so a malformed ID is refused without asking the owner.
    if (!UUID::parse(phoneDeviceID)) {
        throw QuorvaneError::invalidInput(notAUUIDMessage);
    }
    const OwnerAuthentication authentication = authenticator_->authenticateOwner(
        std::string(RemoteMirroringConsent::authenticationReason), {});
    const Date now = currentTime();
    RemoteMirroringSetting setting;
    try {
        // The acknowledgement is applied to the setting as it stands in the update, so a position
        // changed during the prompt is not overwritten by an older copy.
        setting = metadata_->updateResult([&](QuorvaneMetadata& document) {
            document.remoteMirroringSetting =
                document.remoteMirroringSetting.acknowledged(now, phoneDeviceID);
            return document.remoteMirroringSetting;
        });
    } catch (...) {
        // The unlock must not outlive a failed save, so it is ended before the error goes on.
        authentication.invalidate();
        throw;
    }
    appendEvent(mirroringEvent("remote.mirroring.consent",
                               "The owner acknowledged what is published to Quorvane's servers "
                               "and to Apple, and " +
                                   switchIsNow(setting)));
    authentication.invalidate();
    return setting;
}

RemoteMirroringSetting QuorvaneBroker::moveRemoteMirroring(
    RemoteMirrorEligibility::Position position) {
    // Sending requests to the phone in more situations lowers this computer's protection,
    // so only the owner may choose it; sending fewer needs no proof.
    const bool proven = metadata_->load().remoteMirroringSetting.widenedBy(position);
    if (proven) {
        requireOwnerProof("Change \"" + std::string(RemoteMirroringConsent::switchTitle) +
                          "\" to " + RemoteMirroringConsent::label(position).title);
    }
    const RemoteMirroringSetting setting =
        metadata_->updateResult([&](QuorvaneMetadata& document) {
            // The setting may have moved while this call ran: a move that widens it now
            // was not proven.
            if (!proven && document.remoteMirroringSetting.widenedBy(position)) {
                // Say the setting already allowed this position when it was loaded, so no proof
                // was asked for, and another call then narrowed it. The same move now widens it
                // and is denied; a fresh call would prompt the owner.
                throw QuorvaneError::approvalDenied();
            }
            document.remoteMirroringSetting = document.remoteMirroringSetting.movedTo(position);
            return document.remoteMirroringSetting;
        });
    // Written after every successful call, even when the position asked for was already the
    // current one.
    appendEvent(mirroringEvent("remote.mirroring.position", switchIsNow(setting)));
    return setting;
}

}  // namespace quorvane
