/*
 * Drives one arming prompt: a disclosure fetched from the broker is held in prompt_, then either
 * declined locally or armed through the broker with the grant ID it carries. Broker calls run in
 * the background on a shared pointer to the broker, and their continuations update the state.
 * Applying a phone decision is a separate path that leaves the prompt alone. Operations that take
 * a done callback also run it on early returns and failures.
 */
#include "QuorvaneWindow/workspace/RemoteArmingModel.hpp"

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvanePresentation/content/remote/RemoteArmingContent.hpp"

namespace quorvane {

RemoteArmingModel::RemoteArmingModel(std::shared_ptr<RemoteApprovalBroker> broker,
                                     RemoteApprovalEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), broker_(std::move(broker)) {}

void RemoteArmingModel::notify(Aspects aspects) {
    changes_.add(this, aspects, [this](Aspects changes) { Q_EMIT changed(changes); });
}

// The caller passes in more the aspects it has just changed itself, so they are announced together
// with the message.
void RemoteArmingModel::failWith(const std::exception_ptr& error, Aspects more) {
    message_ = RemoteApprovalEnvironment::publicError(error);
    messageIsError_ = true;
    notify(MessageAspect | more);
}

void RemoteArmingModel::present(const UUID& grantID, std::function<void()> done) {
    if (!broker_) {
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    environment_.runner().run(
        this, [broker = broker_, grantID] { return broker->armingPrompt(grantID); },
        [this, done](RemoteArmingDisclosureProjection disclosure) {
            prompt_ = std::move(disclosure);
            notify(PromptAspect);
            RemoteApprovalEnvironment::finish(done);
        },
        [this, done](std::exception_ptr error) {
            // Drops any earlier disclosure, so the error does not appear beside a prompt for a
            // previous grant.
            prompt_.reset();
            failWith(error, PromptAspect);
            RemoteApprovalEnvironment::finish(done);
        });
}

void RemoteArmingModel::presentForCapture(RemoteArmingDisclosureProjection prompt) {
    if (environment_.isProductionChannel()) {
        return;
    }
    prompt_ = std::move(prompt);
    notify(PromptAspect);
}

void RemoteArmingModel::decline() {
    // Nothing is sent to the broker; declining only forgets the disclosure held here.
    prompt_.reset();
    message_ = RemoteArmingCopy::declinedMessage;
    messageIsError_ = false;
    notify(PromptAspect | MessageAspect);
}

void RemoteArmingModel::arm(std::function<void()> done) {
    if (!prompt_ || !broker_) {
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    isWorking_ = true;
    notify(WorkingAspect);
    // The grant ID is copied now, so a change of prompt_ during the call does not alter which
    // grant is armed.
    environment_.runner().run(
        this, [broker = broker_, grantID = prompt_->grantID] { return broker->arm(grantID); },
        [this, done](GrantSummary summary) {
            prompt_.reset();
            message_ = RemoteArmingCopy::armedMessage(summary, environment_.dates);
            messageIsError_ = false;
            isWorking_ = false;
            notify(PromptAspect | MessageAspect | WorkingAspect);
            RemoteApprovalEnvironment::finish(done);
        },
        [this, done](std::exception_ptr error) {
            // Unlike the success path, this keeps prompt_, so arming can be tried again from the
            // same disclosure.
            isWorking_ = false;
            failWith(error, WorkingAspect);
            RemoteApprovalEnvironment::finish(done);
        });
}

void RemoteArmingModel::applyDecision(const std::string& pendingID, std::function<void()> done) {
    if (!broker_) {
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    environment_.runner().run(
        this, [broker = broker_, pendingID] { return broker->applyDecision(pendingID); },
        [this, done](RemoteDecisionOutcomeProjection outcome) {
            lastOutcome_ = std::move(outcome);
            notify(OutcomeAspect);
            RemoteApprovalEnvironment::finish(done);
        },
        [this, done](std::exception_ptr error) {
            // The empty set adds no aspect because only the message changes; lastOutcome_ keeps
            // its earlier value.
            failWith(error, {});
            RemoteApprovalEnvironment::finish(done);
        });
}

}  // namespace quorvane
