#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/remote/RemoteApprovalBroker.hpp"

namespace quorvane {

namespace workspace_remote {

// The broker's phone approvals, found again at each call: the model's broker is composed
// on first use and composed anew after a failed composition, so a view holding this seam
// reaches whichever broker the model holds when it calls.
class ModelRemoteApprovals final : public RemoteApprovalBroker {
  public:
    explicit ModelRemoteApprovals(std::function<std::shared_ptr<BrokerFacade>()> source)
        : source_(std::move(source)) {}

    std::vector<RemotePairedDevice> pairedDevices() override { return remote()->pairedDevices(); }
    std::vector<std::string> unpair(const std::string& phoneDeviceID) override {
        return remote()->unpair(phoneDeviceID);
    }
    RemoteArmingDisclosureProjection armingPrompt(const UUID& grantID) override {
        return remote()->armingPrompt(grantID);
    }
    GrantSummary arm(const UUID& grantID) override { return remote()->arm(grantID); }
    RemoteDecisionOutcomeProjection applyDecision(const std::string& pendingID) override {
        return remote()->applyDecision(pendingID);
    }
    RemoteMirroringSetting remoteMirroringSetting() override {
        return remote()->remoteMirroringSetting();
    }
    RemoteMirroringSetting acknowledgeRemoteMirroringConsent(
        const std::string& phoneDeviceID) override {
        return remote()->acknowledgeRemoteMirroringConsent(phoneDeviceID);
    }
    RemoteMirroringSetting moveRemoteMirroring(RemoteMirrorEligibility::Position position) override {
        return remote()->moveRemoteMirroring(position);
    }

  private:
    std::shared_ptr<RemoteApprovalBroker> remote() const {
        std::shared_ptr<BrokerFacade> broker = source_();
        auto* remote = dynamic_cast<RemoteApprovalBroker*>(broker.get());
        if (remote == nullptr) {
            throw QuorvaneError::unsupported(
                std::string(WorkspaceModel::noRemoteApprovalsMessage));
        }
        // Shares the broker's ownership, so a call in flight keeps it alive.
        return std::shared_ptr<RemoteApprovalBroker>(std::move(broker), remote);
    }

    std::function<std::shared_ptr<BrokerFacade>()> source_;
};

}  // namespace workspace_remote

std::shared_ptr<RemoteApprovalBroker> WorkspaceModel::remoteApprovals() const {
    return std::make_shared<workspace_remote::ModelRemoteApprovals>(
        [cache = brokerCache_] { return composedBroker(*cache); });
}

void WorkspaceModel::findRemoteApprovalBroker(
    std::function<void(std::shared_ptr<RemoteApprovalBroker>)> found) {
    auto cache = brokerCache_;
    background().run(
        this,
        [cache]() -> std::shared_ptr<RemoteApprovalBroker> {
            std::shared_ptr<BrokerFacade> broker = composedBroker(*cache);
            auto* remote = dynamic_cast<RemoteApprovalBroker*>(broker.get());
            if (remote == nullptr) {
                return nullptr;
            }
            return std::shared_ptr<RemoteApprovalBroker>(std::move(broker), remote);
        },
        [found](std::shared_ptr<RemoteApprovalBroker> broker) { found(std::move(broker)); },
        // A broker that could not be composed leaves the phone approvals without one; the
        // next search composes again.
        [found](std::exception_ptr) { found(nullptr); });
}

}  // namespace quorvane
