/*
 * Passes credential deliveries, deployment checks and rotations to the desktop broker and shows
 * what comes back. In the first three methods the broker lambda writes its text into a shared
 * string, and the completion lambda reads it for a notice or shows the failure instead. The
 * caller's callback goes through reloadAll, so it is tied to the reload and not to the broker's
 * answer alone.
 */
#include <memory>
#include <string>
#include <utility>

#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"

// Delivery into a provider's secret store and the rotation of a delivered credential: the
// broker does the work, its prompts included; the model reports its answer and reloads
// in every case, so rows the broker wrote before a failure (an uncertain delivery's
// receipt) still appear.

namespace quorvane {

namespace workspace_model_delivery {

// Only a count of exactly one takes the singular: 1 step gives "across 1 destination.", while 0
// gives "across 0 destinations." and 3 gives "across 3 destinations." The rotation's own progress
// summary follows.
std::string plannedRotationSentence(const CredentialRotation& rotation) {
    const auto steps = rotation.steps.size();
    return "Planned a rotation of \"" + rotation.label + "\" across " + std::to_string(steps) +
           (steps == 1 ? " destination" : " destinations") + ". " + rotation.progressSummary() +
           " Nothing has been delivered and the old credential is untouched.";
}

}  // namespace workspace_model_delivery

void WorkspaceModel::deliverCredential(const CredentialDeliveryRequest& request,
                                       std::function<void(bool)> done) {
    // Read before the broker call, so the notice lands on the page where the delivery began even
    // if the active page changes meanwhile.
    const ShellPage page = activePage_;
    // Both lambdas hold the same string through this pointer. It is filled only once the broker
    // call has returned, so the completion reads it only when there is no failure.
    auto effect = std::make_shared<std::string>();
    withDesktopBroker(
        [request, effect](DesktopBrokerFacade& broker) {
            *effect = broker.deliverCredential(request).effect;
        },
        [this, page, effect, done](std::exception_ptr failure) {
            if (failure) {
                setErrorMessage(publicSentence(failure));
            } else {
                setNotice(page, *effect);
            }
            // The flag is fixed here from the broker's failure, so done(true) speaks of the
            // delivery and not of the reload. The wrapper also lets callers pass an empty done.
            reloadAll([done, ok = !failure] {
                if (done) {
                    done(ok);
                }
            });
        });
}

void WorkspaceModel::verifyDeployedCredentials(const UUID& environmentID,
                                               std::function<void()> done) {
    const ShellPage page = activePage_;
    auto message = std::make_shared<std::string>();
    withDesktopBroker(
        [environmentID, message](DesktopBrokerFacade& broker) {
            *message = broker.verifyDeployedCredentials(environmentID).message;
        },
        [this, page, message, done](std::exception_ptr failure) {
            if (failure) {
                setErrorMessage(publicSentence(failure));
            } else {
                setNotice(page, *message);
            }
            // This done carries no result: a caller is called back the same way after a failed
            // check, and the failure shows only in the error message.
            reloadAll(done);
        });
}

void WorkspaceModel::planRotation(const UUID& oldVaultItemID, const UUID& newVaultItemID,
                                  RotationValueOrigin origin, std::function<void()> done) {
    const ShellPage page = activePage_;
    auto sentence = std::make_shared<std::string>();
    // Built as a local value and copied into the broker lambda, which therefore does not depend on
    // the caller's references.
    CredentialRotationRequest request;
    request.oldVaultItemID = oldVaultItemID;
    request.newVaultItemID = newVaultItemID;
    request.origin = origin;
    withDesktopBroker(
        [request, sentence](DesktopBrokerFacade& broker) {
            *sentence =
                workspace_model_delivery::plannedRotationSentence(broker.planRotation(request));
        },
        [this, page, sentence, done](std::exception_ptr failure) {
            if (failure) {
                setErrorMessage(publicSentence(failure));
            } else {
                setNotice(page, *sentence);
            }
            reloadAll(done);
        });
}

// The step is itself the callable given to the broker, and it is moved there, so it must not be
// used here afterwards. Only a failure is shown by the model; the reload follows either way.
void WorkspaceModel::runRotationStep(RotationSheetStep step, std::function<void()> done) {
    // The step's answer belongs to the sheet that passed it: no notice, no page captured.
    withDesktopBroker(std::move(step), [this, done](std::exception_ptr failure) {
        if (failure) {
            setErrorMessage(publicSentence(failure));
        }
        reloadAll(done);
    });
}

}  // namespace quorvane
