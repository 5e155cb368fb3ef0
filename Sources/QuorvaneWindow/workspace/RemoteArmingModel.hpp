#pragma once

#include <QtCore/QFlags>
#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneWindow/workspace/CoalescedChanges.hpp"
#include "QuorvaneWindow/workspace/RemoteApprovalEnvironment.hpp"
#include "QuorvaneCore/remote/RemoteApprovalBroker.hpp"

namespace quorvane {

// The state behind arming a grant a phone created: the disclosure the arming prompt shows,
// the outcome of the last phone decision applied here, and what happened last. A model
// without a broker changes nothing when asked to present, arm or apply.
//
// Confined to the GUI thread; broker calls run on the background runner.
class RemoteArmingModel : public QObject {
    Q_OBJECT

  public:
    enum Aspect : unsigned {
        PromptAspect = 1u << 0,
        OutcomeAspect = 1u << 1,
        MessageAspect = 1u << 2,
        WorkingAspect = 1u << 3,
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)

    explicit RemoteArmingModel(std::shared_ptr<RemoteApprovalBroker> broker = nullptr,
                               RemoteApprovalEnvironment environment = {},
                               QObject* parent = nullptr);

    const std::optional<RemoteArmingDisclosureProjection>& prompt() const { return prompt_; }
    const std::optional<RemoteDecisionOutcomeProjection>& lastOutcome() const {
        return lastOutcome_;
    }
    const std::optional<std::string>& message() const { return message_; }
    bool messageIsError() const { return messageIsError_; }
    bool isWorking() const { return isWorking_; }
    bool hasBroker() const { return broker_ != nullptr; }
    const RemoteApprovalEnvironment& environment() const { return environment_; }

    // Each `done` runs once the operation has ended.
    void present(const UUID& grantID, std::function<void()> done = {});
    void decline();
    void arm(std::function<void()> done = {});
    void applyDecision(const std::string& pendingID, std::function<void()> done = {});
    // For development captures: shows `prompt` as though the broker had answered it;
    // nothing in a production build.
    void presentForCapture(RemoteArmingDisclosureProjection prompt);

  Q_SIGNALS:
    void changed(RemoteArmingModel::Aspects aspects);

  private:
    void failWith(const std::exception_ptr& error, Aspects more);
    void notify(Aspects aspects);

    RemoteApprovalEnvironment environment_;
    std::optional<RemoteArmingDisclosureProjection> prompt_;
    std::optional<RemoteDecisionOutcomeProjection> lastOutcome_;
    std::optional<std::string> message_;
    bool messageIsError_ = false;
    bool isWorking_ = false;
    std::shared_ptr<RemoteApprovalBroker> broker_;
    CoalescedChanges<Aspects> changes_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(RemoteArmingModel::Aspects)

}  // namespace quorvane
