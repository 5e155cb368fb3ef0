/*
 * Pairs and unpairs phones, applies the decisions they send back, and starts ("arms") grants that
 * a phone approved. Device rows are believed only after trustedRemoteDocument has set aside the
 * ones the signer does not vouch for. The changing verbs look at the document first, then do the
 * real work on the document a store update hands them, because it may have changed in between, for
 * example while the owner was being asked. Audit events about a change are appended after the
 * update that made it. Unpairing has further steps after its update, and a failure in those is
 * held back until all of them have run.
 */
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/DeviceRecordSigning.hpp"
#include "QuorvaneCore/remote/RemoteApprovalCoordinating.hpp"
#include "QuorvaneCore/remote/RemoteDecisionApplication.hpp"
#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"
#include "QuorvaneCore/remote/RemoteDecisionVerification.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvaneCore/remote/RemoteSummaryValidation.hpp"

namespace quorvane {

namespace {

constexpr const char* remotePairOperation = "remote.device.pair";
constexpr const char* unpairOperation = "remote.device.unpair";
// This name and the next are also match keys: trustedRemoteDocument looks for them in stored audit
// rows to see whether a notice was already told. With another text here, notices already in the
// trail would no longer match.
constexpr const char* untrustedOperation = "remote.device.untrusted";
constexpr const char* beyondLimitOperation = "remote.device.beyondLimit";
constexpr const char* refusedOperation = "remote.decision.refused";
constexpr const char* appliedOperation = "remote.decision.applied";
constexpr const char* armedOperation = "remote.grant.armed";

constexpr const char* notPairedMessage = "That device is not paired with this computer.";
constexpr const char* staleDocumentMessage =
    "Local metadata is older than this computer's last revocation. Restore the current file, or "
    "revoke again, before applying a remote decision.";
constexpr const char* notConfiguredMessage = "Remote approvals are not configured on this computer.";
constexpr const char* noGrantMessage = "That grant no longer exists.";
constexpr const char* armedUnprojected = "The armed grant could not be projected.";
constexpr const char* pinnedUnprojected = "The paired phone could not be found after it was paired.";

// A remote verb's event: no project, environment or connection, stamped with the wall
// clock when it is written.
AuditEvent remoteEvent(const char* operation, AuditDecision decision, std::string result,
                       std::optional<std::string> deviceID = std::nullopt,
                       std::optional<std::string> deviceName = std::nullopt) {
    AuditEvent event = newAuditEvent(operation, decision, std::move(result));
    event.decidingDeviceID = std::move(deviceID);
    event.decidingDeviceName = std::move(deviceName);
    return event;
}

// For example, 0 gives the "no live grants" sentence, 1 gives "ended 1 grant it had created" and 3
// gives "ended 3 grants it had created".
std::string unpairSentence(std::size_t ended) {
    if (ended == 0) {
        return "Unpaired a device. It had no live grants.";
    }
    return "Unpaired a device and ended " + std::to_string(ended) + " grant" +
           (ended == 1 ? "" : "s") + " it had created.";
}

// The name a notice gives the phone a revocation names: its pin's, trusted or not, as the
// owner knows it by that name.
std::string revokedPhoneName(const DeviceRevocationRecord& revocation,
                             const QuorvaneMetadata& trusted,
                             const DeviceRecordTrust::Withheld& withheld) {
    const auto named = [&](const DevicePairingRecord& pin) {
        return pin.phoneDeviceID == revocation.revokedDeviceID;
    };
    // The trusted rows are searched first, then the pins that were set aside. When neither holds
    // the phone, a null pin is passed on and the revoked device ID is all there is to build a name
    // from.
    const auto kept = std::find_if(trusted.devicePairings.begin(), trusted.devicePairings.end(), named);
    if (kept != trusted.devicePairings.end()) {
        return RemoteDevicePairingPolicy::renderableDeviceName(&*kept, revocation.revokedDeviceID);
    }
    const auto aside = std::find_if(withheld.pins.begin(), withheld.pins.end(), named);
    return RemoteDevicePairingPolicy::renderableDeviceName(
        aside == withheld.pins.end() ? nullptr : &*aside, revocation.revokedDeviceID);
}

// Returns a pointer into the document's own grants, or null when no row has the ID. The pointer
// lasts only as long as that document and its unchanged grants vector, so callers keep the
// document in a named local.
const Grant* firstGrant(const QuorvaneMetadata& document, const UUID& grantID) {
    const auto it = std::find_if(document.grants.begin(), document.grants.end(),
                                 [&](const Grant& grant) { return grant.id == grantID; });
    return it == document.grants.end() ? nullptr : &*it;
}

}  // namespace

void QuorvaneBroker::configureRemoteApprovals(
    std::shared_ptr<RemoteApprovalCoordinating> coordinator) {
    const std::lock_guard lock(mutex_);
    remoteApprovals_ = std::move(coordinator);
}

// Hands out a shared_ptr copied under the lock, so a verb keeps its coordinator alive to its end
// even if configureRemoteApprovals replaces it meanwhile. The result is null when none was
// configured, and callers must test for that.
std::shared_ptr<RemoteApprovalCoordinating> QuorvaneBroker::remoteApprovals() const {
    const std::lock_guard lock(mutex_);
    return remoteApprovals_;
}

// --- The trusted rows -------------------------------------------------------------------

void QuorvaneBroker::migrateDeviceRecords() {
    // Only the question to the signer is guarded. An exception from the update or from
    // recordMigration further down goes on to whoever asked for the trusted document.
    try {
        if (deviceSigner_->migrationRecorded()) {
            return;
        }
    } catch (...) {
        // Coding now could vouch for rows written since the migration ran: nothing is
        // coded, and the rows without a code stay untrusted until the record can be read.
        return;
    }
    // The rows this document holds when this signer is first asked are the ones written
    // before rows carried codes; from the record on, a row without one is never trusted.
    metadata_->update([&](QuorvaneMetadata& document) {
        DeviceRecordTrust::codeUncoded(document, *deviceSigner_);
    });
    // Recorded only once the document is saved: a failure in between codes the same rows
    // again next time rather than leaving them untrusted.
    deviceSigner_->recordMigration();
}

// Fills the signer's record of ended phones from the revocations in the document, unless that
// record already exists. A failure is swallowed here, so it does not stop a read of the trusted
// document.
void QuorvaneBroker::fillEndedPhones() {
    try {
        if (deviceSigner_->endedPhones()) {
            return;
        }
        // An installation from before the record keeps the revocations its document holds.
        QuorvaneMetadata document = metadata_->load();
        // Rows the signer does not vouch for are taken out of this local copy first, so they
        // cannot find their way into the record.
        DeviceRecordTrust::withhold(document, *deviceSigner_);
        DeviceRecordTrust::fillEndedPhones(document, *deviceSigner_);
    } catch (...) {
        // Tried again on the next read; until then the document's own rows count.
    }
}

// Returns a private copy of the document without the device rows that failed the trust checks, and
// logs a notice for what was set aside. The order counts: migration gives old rows their codes
// before withhold looks for them, the ended phones are filled in next, and the document is loaded
// after both so that it holds what the migration saved.
QuorvaneMetadata QuorvaneBroker::trustedRemoteDocument() {
    migrateDeviceRecords();
    fillEndedPhones();
    QuorvaneMetadata document = metadata_->load();
    const DeviceRecordTrust::Withheld withheld =
        DeviceRecordTrust::withhold(document, *deviceSigner_);
    if (withheld.empty()) {
        return document;
    }
    // Each entry pairs an operation name with the full sentence. They are gathered first and
    // written in one loop below, so the test for repeats stands in one place.
    std::vector<std::pair<const char*, std::string>> notices;
    for (const auto& pin : withheld.pins) {
        notices.emplace_back(untrustedOperation, DeviceRecordTrust::untrustedPinNotice(pin));
    }
    for (const auto& revocation : withheld.revocations) {
        notices.emplace_back(untrustedOperation,
                             DeviceRecordTrust::untrustedRevocationNotice(
                                 revokedPhoneName(revocation, document, withheld)));
    }
    for (const auto& pin : withheld.beyondLimit) {
        notices.emplace_back(beyondLimitOperation, DeviceRecordTrust::pinBeyondLimitNotice(pin));
    }
    // With an unreadable record one general notice is given and the ended pins are not named one
    // by one; they are named only when the record could be read.
    if (withheld.unreadableRecord) {
        notices.emplace_back(untrustedOperation,
                             std::string(DeviceRecordTrust::unreadableRecordNotice));
    } else {
        for (const auto& pin : withheld.ended) {
            notices.emplace_back(untrustedOperation, DeviceRecordTrust::endedPinNotice(pin));
        }
    }
    for (const auto& revocation : withheld.reinstated) {
        notices.emplace_back(untrustedOperation,
                             DeviceRecordTrust::lostRevocationNotice(
                                 revokedPhoneName(revocation, document, withheld)));
    }
    // A notice counts as told only when both operation and sentence match, so the same problem
    // with a differently named phone is still reported.
    for (auto& notice : notices) {
        // Once per process, and not again when the activity trail already tells it.
        const bool told = std::any_of(document.audit.begin(), document.audit.end(),
                                      [&](const AuditEvent& event) {
                                          return event.operation == notice.first &&
                                                 event.result == notice.second;
                                      });
        // The document was loaded before this loop, so told does not see events the loop itself
        // appends. Two equal sentences in one batch are therefore kept apart by firstNotice, which
        // is asked first and so runs even when the trail already has the notice.
        if (deviceSigner_->firstNotice(notice.second) && !told) {
            appendEvent(
                remoteEvent(notice.first, AuditDecision::blocked, std::move(notice.second)));
        }
    }
    // This copy predates the notices appended above, so its audit rows do not include them.
    return document;
}

// Returns nothing to test: a caller carries on only if authenticateOwner came back without
// throwing. Callers therefore place this before their own store update, so that an exception
// leaves the change unmade.
void QuorvaneBroker::requireOwnerProof(const std::string& reason) {
    // No earlier unlock stands in for this one, and the proof is ended at once.
    const OwnerAuthentication proof =
        authenticator_->authenticateOwner(ownerPromptLines({reason}), {},
                                          std::chrono::duration<double>::zero());
    proof.invalidate();
}

// --- The verbs -------------------------------------------------------------------------

std::vector<RemotePairedDevice> QuorvaneBroker::listPairedDevices() {
    const QuorvaneMetadata document = trustedRemoteDocument();
    // Taken once, so the grants of all phones are judged against the same instant.
    const Date now = currentTime();

    // Pointers are sorted rather than rows, which leaves the document untouched. They stay valid
    // because nothing below adds to or removes from devicePairings.
    std::vector<const DevicePairingRecord*> pins;
    pins.reserve(document.devicePairings.size());
    for (const auto& pin : document.devicePairings) {
        pins.push_back(&pin);
    }
    // Oldest pairing first. The stable sort keeps phones with equal pairing times in document
    // order, so the list does not shuffle between calls.
    std::stable_sort(pins.begin(), pins.end(),
                     [](const DevicePairingRecord* a, const DevicePairingRecord* b) {
                         return a->pairedAt < b->pairedAt;
                     });

    std::vector<RemotePairedDevice> devices;
    devices.reserve(pins.size());
    for (const DevicePairingRecord* pin : pins) {
        RemotePairedDevice device;
        device.phoneDeviceID = pin->phoneDeviceID;
        device.deviceName = RemoteDevicePairingPolicy::renderableDeviceName(pin, pin->phoneDeviceID);
        device.pairedAt = pin->pairedAt;
        device.pinGeneration = pin->pinGeneration;
        for (const auto& grant : document.grants) {
            // A grant is live when this phone decided it, it has neither a device kill switch nor
            // a revocation, it has time left and its signature verifies. Expiry is strict: a grant
            // with expiresAt equal to now is already out. The signature is tested last, so it is
            // computed only for grants that pass the plain comparisons.
            const bool live = grant.decidingDeviceID == pin->phoneDeviceID &&
                              !grant.deviceKillSwitch && !grant.revokedAt && grant.expiresAt > now &&
                              grantSigner_->verifies(grant);
            if (live) {
                ++device.liveGrantCount;
                // Pending grants are a subset of the live ones. Three live grants of which one has
                // armedAt set give a liveGrantCount of 3 and a pendingArmCount of 2.
                if (!grant.armedAt) {
                    ++device.pendingArmCount;
                }
            }
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

DevicePairingRecord QuorvaneBroker::pairDevice(const std::string& phoneDeviceID,
                                               const RemoteSASInputs& confirmed,
                                               const RemotePairingPayload& payload,
                                               const RemoteRoster& roster) {
    // The pairing rules say no before the owner is asked anything; they run again inside
    // the update over the document as it is then.
    auto pinned = [&](Date at, QuorvaneMetadata& trusted) {
        // Both kinds of refusal become policyDenied with the refusal's own text; other exceptions
        // pass through unchanged.
        try {
            return RemoteDevicePairingPolicy::pin(phoneDeviceID, confirmed, payload, roster, at,
                                                  trusted);
        } catch (const PairingRefusal& refusal) {
            throw QuorvaneError::policyDenied(refusal.description());
        } catch (const RemoteSummaryValidation::Refusal& refusal) {
            throw QuorvaneError::policyDenied(refusal.what());
        }
    };
    // The probe is a throwaway copy. Pinning into it runs the rules and yields the device name for
    // the prompt, and nothing of it is saved.
    QuorvaneMetadata probe = trustedRemoteDocument();
    const std::string name = pinned(currentTime(), probe).deviceName;
    requireOwnerProof("Pair \"" + name + "\" with this computer, so it can approve requests");

    // Read again after the prompt, which may have taken a while, so the pin that is kept is judged
    // and made at the later time and not at the probe's.
    const Date now = currentTime();
    DevicePairingRecord stored = metadata_->updateResult([&](QuorvaneMetadata& document) {
        DeviceRecordTrust::changed(document, *deviceSigner_,
                                   [&](QuorvaneMetadata& trusted) { pinned(now, trusted); });
        // The row is read back from the document itself and not taken from the return value of
        // pinned, so the caller gets the row as it stands there after the change. If it is not
        // found, the exception leaves the update.
        const auto it = std::find_if(
            document.devicePairings.begin(), document.devicePairings.end(),
            [&](const DevicePairingRecord& pin) { return pin.phoneDeviceID == phoneDeviceID; });
        if (it == document.devicePairings.end()) {
            throw QuorvaneError::storage(pinnedUnprojected);
        }
        return *it;
    });
    appendEvent(remoteEvent(remotePairOperation, AuditDecision::approved,
                            "Paired \"" + stored.deviceName + "\" with this computer."));
    return stored;
}

std::vector<UUID> QuorvaneBroker::unpairDevice(const std::string& phoneDeviceID) {
    {
        // Any row of the phone may go, trusted or not: removing one trusts nothing.
        const QuorvaneMetadata document = metadata_->load();
        // Tested before the prompt, so an unknown phone is refused without troubling the owner.
        const bool paired = std::any_of(
            document.devicePairings.begin(), document.devicePairings.end(),
            [&](const DevicePairingRecord& pin) { return pin.phoneDeviceID == phoneDeviceID; });
        if (!paired) {
            throw QuorvaneError::invalidInput(notPairedMessage);
        }
        requireOwnerProof("Unpair \"" +
                          RemoteDevicePairingPolicy::renderableDeviceName(phoneDeviceID, document) +
                          "\" from this computer and end every grant it approved");
    }
    const Date now = currentTime();
    // Filled from inside the update. recordUnpairing returns its failure instead of throwing,
    // because an exception there would break off the update and leave the phone paired.
    std::exception_ptr recordFailure;
    const auto [ended, generation] = metadata_->updateResult([&](QuorvaneMetadata& document) {
        auto& pins = document.devicePairings;
        // Checked a second time because another unpairing may have removed the pin while the owner
        // was being asked.
        const bool paired =
            std::any_of(pins.begin(), pins.end(), [&](const DevicePairingRecord& pin) {
                return pin.phoneDeviceID == phoneDeviceID;
            });
        if (!paired) {
            throw QuorvaneError::invalidInput(notPairedMessage);
        }
        // This has to come before the two steps below. It picks out grants whose kill switch is
        // still unset, so after the stamping it would find none, and it reads the pairing times of
        // the pins that are about to be erased.
        recordFailure = recordUnpairing(phoneDeviceID, document, now);
        std::vector<UUID> stamped =
            GrantPolicy::stampDeviceKillSwitch(phoneDeviceID, now, document, *grantSigner_);
        std::erase_if(pins, [&](const DevicePairingRecord& pin) {
            return pin.phoneDeviceID == phoneDeviceID;
        });
        // The new generation is returned along with the stamped IDs so that the watermark is
        // raised to exactly the value in the document. A document at generation 7 goes to 8, and
        // the signer is then told 8.
        document.revocationGeneration += 1;
        return std::pair{std::move(stamped), document.revocationGeneration};
    });

    // The document already says the grants ended: whatever the signer answers, their
    // cached secrets go and the unpair is on record before a watermark failure is told.
    std::exception_ptr watermarkFailure = recordFailure;
    // The earliest failure wins: an error from recording the unpairing is not replaced by a later
    // one from the watermark.
    try {
        grantSigner_->raiseRevocationWatermark(generation);
    } catch (...) {
        if (!watermarkFailure) {
            watermarkFailure = std::current_exception();
        }
    }
    for (const auto& grantID : ended) {
        grantCache_->invalidate(grantID);
    }
    appendEvent(remoteEvent(unpairOperation, AuditDecision::approved, unpairSentence(ended.size())));
    // Whoever catches this must not take it to mean that nothing happened. The phone is already
    // unpaired, its grants are stamped and the event is written; only the list of ended IDs is
    // lost to the caller.
    if (watermarkFailure) {
        std::rethrow_exception(watermarkFailure);
    }
    return ended;
}

// Tells the signer which grants and which phone are ending, before the document is changed. It
// works in two steps, and the second is tried even when the first failed; the first failure is the
// one returned, or null when both went through.
std::exception_ptr QuorvaneBroker::recordUnpairing(const std::string& phoneDeviceID,
                                                   const QuorvaneMetadata& document,
                                                   Date now) noexcept {
    std::vector<Grant> stamped;
    // Grants already carrying the kill switch are passed over, since an earlier event ended them.
    for (const Grant& grant : document.grants) {
        if (grant.decidingDeviceID == phoneDeviceID && !grant.deviceKillSwitch) {
            stamped.push_back(grant);
        }
    }
    std::exception_ptr failure = recordEndedGrants(stamped, document, now);
    try {
        // A copy is needed because withhold takes rows out of the document it is given, and the
        // one being updated must keep its rows.
        QuorvaneMetadata trusted = document;
        DeviceRecordTrust::withhold(trusted, *deviceSigner_);
        // Through the latest pairing of the pins that go, too: a clock set back since then
        // must not leave one of them after the unpairing.
        Date through = now;
        // For example, with now at 100 and pins of this phone paired at 90 and 130, through ends
        // up as 130. With no pin later than now it stays at now.
        for (const auto& pin : document.devicePairings) {
            if (pin.phoneDeviceID == phoneDeviceID) {
                through = std::max(through, pin.pairedAt);
            }
        }
        DeviceRecordTrust::changeEndedPhones(
            trusted, *deviceSigner_, [&](EndedPhones& record) { record.unpair(phoneDeviceID, through); });
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    return failure;
}

RemoteDecisionOutcomeProjection QuorvaneBroker::applyRemoteDecision(const std::string& pendingID) {
    // Asked before all else, so a document older than the last revocation is turned away before
    // the coordinator is contacted or a row is read for trust.
    if (!grantSigner_->isCurrent(metadata_->load())) {
        throw QuorvaneError::policyDenied(staleDocumentMessage);
    }
    const auto coordinator = remoteApprovals();
    if (!coordinator) {
        throw QuorvaneError::invalidInput(notConfiguredMessage);
    }
    // One answer serves two cases: no offer under this ID, and no device session. Both return
    // before a decision is fetched, and neither writes an audit event.
    const RemoteRefusal unknown{"1", RemoteRefusalReason::unknownPending};
    const auto published = coordinator->pendingOffer(pendingID);
    if (!published) {
        return RemoteDecisionOutcomeProjection::refused(unknown);
    }
    const auto session = coordinator->deviceSession();
    if (!session) {
        return RemoteDecisionOutcomeProjection::refused(unknown);
    }
    // No decision is an ordinary result and not a refusal: the request stays open and the caller
    // can ask again later.
    const auto decision = coordinator->fetchDecision(pendingID);
    if (!decision) {
        return RemoteDecisionOutcomeProjection::noDecisionYet();
    }

    // Loaded once the decision is in hand, so pins and revocations are as recent as they can be
    // when it is verified.
    const QuorvaneMetadata document = trustedRemoteDocument();
    const Date now = currentTime();
    // The live re-derivations need the live request, which only a coordinator could
    // rebuild: without them a grant-class decision is refused and field drift and the
    // broker's request digest go unchecked.
    const RemoteDecisionVerificationInput input{*decision,
                                                published->pending,
                                                published->offer,
                                                session->macDeviceID,
                                                session->accountSubject,
                                                coordinator->rosterCache(),
                                                now,
                                                std::nullopt,
                                                std::nullopt,
                                                std::nullopt};
    const RemoteDecisionVerificationOutcome verified =
        RemoteDecisionVerification::verify(input, document);

    if (const auto* refusal = std::get_if<RemoteRefusal>(&verified)) {
        // The coordinator is told to cancel only when the refusal carries a cancel reason.
        // Otherwise the request is left as it is, while the refusal is still logged and returned.
        if (const auto cancel = refusal->wireCancelReason()) {
            coordinator->cancelPending(pendingID, *cancel);
        }
        appendEvent(remoteEvent(refusedOperation, AuditDecision::blocked,
                                "A remote decision was refused at check " + refusal->check + " (" +
                                    refusal->reason.rawValue() + ")."));
        return RemoteDecisionOutcomeProjection::refused(*refusal);
    }

    const auto& accepted = std::get<RemoteAcceptedDecision>(verified);
    coordinator->cancelPending(pendingID, RemoteCancelReason::decidedRemotely);
    // Verification ran on an earlier copy. Here apply works on the document as the update finds
    // it, through the trusted view that changed supplies, and uses the same now as the
    // verification did.
    const auto [application, record] = metadata_->updateResult([&](QuorvaneMetadata& current) {
        return DeviceRecordTrust::changed(current, *deviceSigner_, [&](QuorvaneMetadata& trusted) {
            return RemoteDecisionApplication::apply(accepted, pendingID, published->coverage, now,
                                                    trusted, *grantSigner_);
        });
    });
    // Without a record there is no event to write, but the caller still gets an outcome built from
    // the application result.
    if (record) {
        // A deny verdict is logged as denied and every other verdict as approved. Unlike the
        // refusal above, this event carries the ID and name of the deciding phone.
        appendEvent(remoteEvent(appliedOperation,
                                record->verdict == RemoteDecisionVerdict::deny
                                    ? AuditDecision::denied
                                    : AuditDecision::approved,
                                record->activitySentence(), record->decidingDeviceID,
                                record->decidingDeviceName));
    }
    return RemoteDecisionOutcomeProjection::of(application, record);
}

RemoteArmingDisclosureProjection QuorvaneBroker::remoteArmingDisclosure(const UUID& grantID) {
    const QuorvaneMetadata document = trustedRemoteDocument();
    const Grant* grant = firstGrant(document, grantID);
    if (grant == nullptr) {
        throw QuorvaneError::invalidInput(noGrantMessage);
    }
    // A grant without a deciding device did not come from a phone, so there is no remote approval
    // to disclose. armRemoteGrant relies on this check too, because it asks for the disclosure
    // before it prompts the owner.
    if (!grant->decidingDeviceID) {
        throw QuorvaneError::invalidInput(std::string(GrantPolicy::madeHereMessage));
    }
    const std::string deviceName =
        RemoteDevicePairingPolicy::renderableDeviceName(*grant->decidingDeviceID, document);
    return RemoteArmingDisclosureProjection::of(
        grantID, GrantPolicy::armingDisclosure(*grant, document), deviceName);
}

// Starts a grant that a phone approved, once the owner has unlocked for it, and returns its
// summary row. The checks that can refuse without the owner come first; the arming itself then
// runs inside the update.
GrantSummary QuorvaneBroker::armRemoteGrant(const UUID& grantID) {
    {
        // The block ends the life of this copy and of the pointer into it, since later steps load
        // the document afresh.
        const QuorvaneMetadata document = metadata_->load();
        const Grant* grant = firstGrant(document, grantID);
        if (grant == nullptr) {
            throw QuorvaneError::invalidInput(noGrantMessage);
        }
        if (!grantSigner_->verifies(*grant)) {
            throw QuorvaneError::policyDenied(std::string(GrantPolicy::unrecordedGrantMessage));
        }
    }
    const auto coordinator = remoteApprovals();
    // Without a coordinator the presence counts as active, so a grant approved earlier can still
    // be started after remote approvals are no longer configured.
    const RemotePresence presence =
        coordinator ? coordinator->currentPresence() : RemotePresence::active;
    if (presence != RemotePresence::active && presence != RemotePresence::idle) {
        throw QuorvaneError::approvalDenied();
    }
    const RemoteArmingDisclosureProjection disclosure = remoteArmingDisclosure(grantID);

    // Unlike requireOwnerProof, this unlock is bound to the arming account of this one grant and
    // may be reused for a set time, because the ceremony needs it inside the update that follows.
    const std::optional<OwnerAuthentication> authentication = authenticator_->authenticateOwner(
        ownerPromptLines({disclosure.promptReason}), {RemoteArmingCeremony::armingAccount(grantID)},
        std::chrono::duration<double>(RemoteArmingCeremony::reuseDurationSeconds));
    const Date now = currentTime();
    try {
        metadata_->update([&](QuorvaneMetadata& document) {
            RemoteArmingCeremony::arm(grantID, authentication, presence, now, document,
                                      *grantSigner_);
        });
    } catch (...) {
        // The ceremony ends the context itself; a store that failed before it ran must
        // not leave the unlock usable either.
        authentication->invalidate();
        throw;
    }
    authentication->invalidate();

    const std::string& deviceName = disclosure.decidingDeviceName;
    const QuorvaneMetadata document = metadata_->load();
    // The grant can have gone since the update. The event is then written without a device ID,
    // with the phone's name taken from the disclosure made earlier.
    const Grant* armed = firstGrant(document, grantID);
    appendEvent(remoteEvent(armedOperation, AuditDecision::approved,
                            "Started a grant approved on " + deviceName + ".",
                            armed != nullptr ? armed->decidingDeviceID : std::nullopt, deviceName));

    const GrantSigning& signer = *grantSigner_;
    // Summaries are built for the whole document and the one row is picked out, so the caller sees
    // the grant just as a listing made at this moment would show it.
    for (auto& row : GrantPolicy::summaries(document, now,
                                            [&](const Grant& grant) { return signer.verifies(grant); })) {
        if (row.id == grantID) {
            return row;
        }
    }
    // Reached when the grant has no summary row. By then the arming is saved and logged, so this
    // reports a missing projection and not a failed arming.
    throw QuorvaneError::storage(armedUnprojected);
}

std::vector<std::string> QuorvaneBroker::unpair(const std::string& phoneDeviceID) {
    // Gives the same result as unpairDevice with the grant IDs as text; its exceptions pass
    // through unchanged.
    return RemoteApprovalBroker::grantIDTexts(unpairDevice(phoneDeviceID));
}

}  // namespace quorvane
