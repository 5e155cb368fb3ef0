#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/remote/RemoteApprovalBroker.hpp"

namespace quorvane::testing {

// A remote-approval broker held in memory for the views' tests: it keeps paired phones,
// the mirroring setting and the grants each phone created, answers as the broker does,
// records every call in order, and fails a call on request. Called from the window's
// background threads, so every member is behind one lock.
class TestRemoteApprovalBroker final : public RemoteApprovalBroker {
  public:
    using Operation = RemoteApprovalBroker::Call;

    static constexpr const char* notPairedMessage = "That device is not paired with this computer.";
    static constexpr const char* notConfiguredMessage =
        "Remote approvals are not configured on this computer.";

    void setDevices(std::vector<RemotePairedDevice> devices);
    // The grants an unpair of the phone ends, in order.
    void setEndedGrants(const std::string& phoneDeviceID, std::vector<UUID> grants);
    void setSetting(RemoteMirroringSetting setting);
    RemoteMirroringSetting setting() const;
    void setDisclosure(RemoteArmingDisclosureProjection disclosure);
    void setArmed(GrantSummary summary);
    // Without one, applying answers that remote approvals are not configured.
    void setOutcome(std::optional<RemoteDecisionOutcomeProjection> outcome);
    // Every later call of the operation (or of every operation) throws `error`.
    void fail(Call operation, QuorvaneError error);
    void failEverything(QuorvaneError error);

    std::vector<Operation> calls() const;
    std::vector<std::string> acknowledgedDevices() const;

    std::vector<RemotePairedDevice> pairedDevices() override;
    std::vector<std::string> unpair(const std::string& phoneDeviceID) override;
    RemoteArmingDisclosureProjection armingPrompt(const UUID& grantID) override;
    GrantSummary arm(const UUID& grantID) override;
    RemoteDecisionOutcomeProjection applyDecision(const std::string& pendingID) override;
    RemoteMirroringSetting remoteMirroringSetting() override;
    RemoteMirroringSetting acknowledgeRemoteMirroringConsent(
        const std::string& phoneDeviceID) override;
    RemoteMirroringSetting moveRemoteMirroring(
        RemoteMirrorEligibility::Position position) override;

  private:
    void enter(Call operation);

    mutable std::mutex lock_;
    std::vector<RemotePairedDevice> devices_;
    std::map<std::string, std::vector<UUID>> ended_;
    RemoteMirroringSetting setting_;
    std::optional<RemoteArmingDisclosureProjection> disclosure_;
    std::optional<GrantSummary> armed_;
    std::optional<RemoteDecisionOutcomeProjection> outcome_;
    std::map<Operation, QuorvaneError> failures_;
    std::optional<QuorvaneError> failEverything_;
    std::vector<Operation> calls_;
    std::vector<std::string> acknowledged_;
};

}  // namespace quorvane::testing
