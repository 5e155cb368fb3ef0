#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"
#include "QuorvaneCore/remote/RemoteMirrorEligibility.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"

namespace quorvane {

// The eight broker operations the phone-approval views need, and nothing else, so that the
// application's models never know whether the broker runs in this process or in the
// broker service. Each call blocks until the broker answers (the models run it on the
// window's background runner) and hands the broker's result and error back unchanged.
class RemoteApprovalBroker {
  public:
    virtual ~RemoteApprovalBroker() = default;

    enum class Call {
        pairedDevices,
        unpair,
        armingPrompt,
        arm,
        applyDecision,
        remoteMirroringSetting,
        acknowledgeRemoteMirroringConsent,
        moveRemoteMirroring,
    };

    virtual std::vector<RemotePairedDevice> pairedDevices() = 0;
    // The identifiers of the grants the unpair ended, as upper-case UUID texts, in the
    // broker's order.
    virtual std::vector<std::string> unpair(const std::string& phoneDeviceID) = 0;
    virtual RemoteArmingDisclosureProjection armingPrompt(const UUID& grantID) = 0;
    // The broker asks the owner to authenticate during this call, as it does during an
    // unpair, an acknowledgement and a move that mirrors more often.
    virtual GrantSummary arm(const UUID& grantID) = 0;
    virtual RemoteDecisionOutcomeProjection applyDecision(const std::string& pendingID) = 0;
    virtual RemoteMirroringSetting remoteMirroringSetting() = 0;
    virtual RemoteMirroringSetting acknowledgeRemoteMirroringConsent(
        const std::string& phoneDeviceID) = 0;
    virtual RemoteMirroringSetting moveRemoteMirroring(
        RemoteMirrorEligibility::Position position) = 0;

    // How long a call over the broker service may take: arming, unpairing and the two
    // mirroring changes may wait for the owner's authentication, so they get ten minutes;
    // everything else gives up after ten seconds.
    static std::chrono::seconds callTimeout(Call call);

    // The in-process broker ends grants by UUID; the views read them as the standard
    // upper-case text, in the same order.
    static std::vector<std::string> grantIDTexts(const std::vector<UUID>& grantIDs);
};

}  // namespace quorvane
