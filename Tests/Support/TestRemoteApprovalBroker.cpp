/*
 * Stands in for a remote approval broker with answers a test sets beforehand. The setters store
 * devices, grants, settings, outcomes and failures; the broker operations pass through enter,
 * which logs the call and may throw, and then read or change that stored state. Everything shared
 * is guarded by lock_, so a test may adjust or inspect it while other threads use the broker.
 */
#include "Support/TestRemoteApprovalBroker.hpp"

#include <algorithm>

namespace quorvane::testing {

void TestRemoteApprovalBroker::setDevices(std::vector<RemotePairedDevice> devices) {
    std::lock_guard guard(lock_);
    devices_ = std::move(devices);
}

// The grants are kept by device ID without checking that the device is paired; they matter only
// when unpair removes that device.
void TestRemoteApprovalBroker::setEndedGrants(const std::string& phoneDeviceID,
                                              std::vector<UUID> grants) {
    std::lock_guard guard(lock_);
    ended_[phoneDeviceID] = std::move(grants);
}

void TestRemoteApprovalBroker::setSetting(RemoteMirroringSetting setting) {
    std::lock_guard guard(lock_);
    setting_ = std::move(setting);
}

// Reads the setting without logging a call or raising a scripted failure, unlike
// remoteMirroringSetting.
RemoteMirroringSetting TestRemoteApprovalBroker::setting() const {
    std::lock_guard guard(lock_);
    return setting_;
}

void TestRemoteApprovalBroker::setDisclosure(RemoteArmingDisclosureProjection disclosure) {
    std::lock_guard guard(lock_);
    disclosure_ = std::move(disclosure);
}

void TestRemoteApprovalBroker::setArmed(GrantSummary summary) {
    std::lock_guard guard(lock_);
    armed_ = std::move(summary);
}

// An empty outcome makes applyDecision throw the not-configured error.
void TestRemoteApprovalBroker::setOutcome(std::optional<RemoteDecisionOutcomeProjection> outcome) {
    std::lock_guard guard(lock_);
    outcome_ = std::move(outcome);
}

// A second failure for the same operation replaces the first. It is not used up when thrown, so
// each later call of that operation fails too.
void TestRemoteApprovalBroker::fail(Call operation, QuorvaneError error) {
    std::lock_guard guard(lock_);
    failures_.insert_or_assign(operation, std::move(error));
}

void TestRemoteApprovalBroker::failEverything(QuorvaneError error) {
    std::lock_guard guard(lock_);
    failEverything_ = std::move(error);
}

// Includes calls that went on to throw, in the order they were made.
std::vector<RemoteApprovalBroker::Call> TestRemoteApprovalBroker::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<std::string> TestRemoteApprovalBroker::acknowledgedDevices() const {
    std::lock_guard guard(lock_);
    return acknowledged_;
}

// The caller must already hold lock_, as nothing is locked here. Logging comes first so that
// failed calls are visible in calls(), and the failure set for everything takes precedence over
// one set for a single operation.
void TestRemoteApprovalBroker::enter(Call operation) {
    calls_.push_back(operation);
    if (failEverything_) {
        throw *failEverything_;
    }
    if (auto found = failures_.find(operation); found != failures_.end()) {
        throw found->second;
    }
}

std::vector<RemotePairedDevice> TestRemoteApprovalBroker::pairedDevices() {
    std::lock_guard guard(lock_);
    enter(Call::pairedDevices);
    return devices_;
}

std::vector<std::string> TestRemoteApprovalBroker::unpair(const std::string& phoneDeviceID) {
    std::lock_guard guard(lock_);
    // Runs before any change, so a scripted failure leaves the device paired and its grants in
    // place.
    enter(Call::unpair);
    auto found = std::find_if(devices_.begin(), devices_.end(), [&](const auto& device) {
        return device.phoneDeviceID == phoneDeviceID;
    });
    if (found == devices_.end()) {
        throw QuorvaneError::policyDenied(notPairedMessage);
    }
    devices_.erase(found);
    std::vector<UUID> ended;
    if (auto grants = ended_.find(phoneDeviceID); grants != ended_.end()) {
        // The grants are handed out once and then forgotten. Unpairing the same ID again is
        // refused unless the device is set again.
        ended = std::move(grants->second);
        ended_.erase(grants);
    }
    return grantIDTexts(ended);
}

RemoteArmingDisclosureProjection TestRemoteApprovalBroker::armingPrompt(const UUID& grantID) {
    std::lock_guard guard(lock_);
    enter(Call::armingPrompt);
    // An unset disclosure and one for another grant are refused alike.
    if (!disclosure_ || disclosure_->grantID != grantID) {
        throw QuorvaneError::invalidInput("That grant is not one this computer recorded, so it cannot "
                                          "be armed.");
    }
    return *disclosure_;
}

// Depends only on the summary given to setArmed; armingPrompt need not have been called first.
GrantSummary TestRemoteApprovalBroker::arm(const UUID& grantID) {
    std::lock_guard guard(lock_);
    enter(Call::arm);
    if (!armed_ || armed_->id != grantID) {
        throw QuorvaneError::invalidInput("That grant is not one this computer recorded, so it cannot "
                                          "be armed.");
    }
    return *armed_;
}

// The decision text is ignored, so any input yields the configured outcome.
RemoteDecisionOutcomeProjection TestRemoteApprovalBroker::applyDecision(const std::string&) {
    std::lock_guard guard(lock_);
    enter(Call::applyDecision);
    if (!outcome_) {
        throw QuorvaneError::unsupported(notConfiguredMessage);
    }
    return *outcome_;
}

RemoteMirroringSetting TestRemoteApprovalBroker::remoteMirroringSetting() {
    std::lock_guard guard(lock_);
    enter(Call::remoteMirroringSetting);
    return setting_;
}

RemoteMirroringSetting TestRemoteApprovalBroker::acknowledgeRemoteMirroringConsent(
    const std::string& phoneDeviceID) {
    std::lock_guard guard(lock_);
    enter(Call::acknowledgeRemoteMirroringConsent);
    if (std::none_of(devices_.begin(), devices_.end(),
                     [&](const auto& device) { return device.phoneDeviceID == phoneDeviceID; })) {
        throw QuorvaneError::policyDenied(notPairedMessage);
    }
    // Recorded only after the pairing check, so acknowledgedDevices lists no refused attempts;
    // repeated acknowledgements of one device appear repeatedly.
    acknowledged_.push_back(phoneDeviceID);
    // The time is a fixed offset of 24 * 365 * 56 = 490560 hours from a default-constructed Date.
    // The result replaces the stored setting, so later reads see the acknowledgement.
    setting_ = setting_.acknowledged(Date{} + std::chrono::hours(24 * 365 * 56), phoneDeviceID);
    return setting_;
}

RemoteMirroringSetting TestRemoteApprovalBroker::moveRemoteMirroring(
    RemoteMirrorEligibility::Position position) {
    std::lock_guard guard(lock_);
    enter(Call::moveRemoteMirroring);
    // The new position is stored as well as returned, and no paired device is required here.
    setting_ = setting_.movedTo(position);
    return setting_;
}

}  // namespace quorvane::testing
