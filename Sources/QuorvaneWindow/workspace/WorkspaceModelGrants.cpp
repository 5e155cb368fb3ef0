/*
 * Carries grants, provisioning answers, resource revocation and inventory work from the window to
 * the broker. Each operation notes the active page, lets the broker lambda store its answer in a
 * shared holder where there is one to show, and has the completion lambda post the notice or the
 * failure. The holder is filled only when the broker call returns, so it is read only on the path
 * without a failure. Of the operations here, only a refused grant skips the reload.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryRefresh.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

// The operations that answer the broker from the window: each is one broker call, whose
// approval, owner authentication, provider call, receipt and audit event are the broker's.
// The model turns the answer into a notice on the page the operation started on, or the
// failure into its public text, and reloads.

namespace quorvane {

// Calls done with the grant after the reload, or with nullopt straight after a refusal, so an
// empty optional tells the caller that no grant was made.
void WorkspaceModel::createGrant(const GrantRequest& request,
                                 std::function<void(std::optional<GrantSummary>)> done) {
    const ShellPage page = activePage_;
    // The outer pointer is shared by the lambdas, while the optional allows for a summary that
    // does not exist until the broker answers. Hence the double dereference below.
    auto summary = std::make_shared<std::optional<GrantSummary>>();
    withBroker([request, summary](BrokerFacade& broker) { *summary = broker.createGrant(request); },
               [this, page, summary, done](std::exception_ptr failure) {
                   if (failure) {
                       // A refused grant changed nothing the window shows: no reload.
                       setErrorMessage(publicSentence(failure));
                       // done may be empty, and calling an empty std::function throws, so it is
                       // tested on both paths.
                       if (done) {
                           done(std::nullopt);
                       }
                       return;
                   }
                   // The scope label and remaining time come from the broker's summary and not
                   // from the request, so the notice tells what was granted.
                   setNotice(page, "Auto-allow granted: " + (*summary)->scopeLabel + ", " +
                                       (*summary)->remainingLabel() + ".");
                   reloadAll([summary, done] {
                       if (done) {
                           done(*summary);
                       }
                   });
               });
}

// Takes no callback: the notice or error message and the reload are the whole answer.
void WorkspaceModel::revokeGrant(const UUID& grantID) {
    const ShellPage page = activePage_;
    auto summary = std::make_shared<std::optional<GrantSummary>>();
    withBroker([grantID, summary](BrokerFacade& broker) { *summary = broker.revokeGrant(grantID); },
               [this, page, summary](std::exception_ptr failure) {
                   if (failure) {
                       setErrorMessage(publicSentence(failure));
                   } else {
                       setNotice(page, "Revoked the auto-allow grant for " +
                                           (*summary)->scopeLabel +
                                           ". Matching actions ask again from now on.");
                   }
                   // Runs after a failure too, so the page shows the grants as they stand; the
                   // empty braces pass an empty callback.
                   reloadAll({});
               });
}

namespace workspace_model_grants {

// The frame of a desktop verb that answers whether it went through: notice or public
// failure text, then both reloads in every case.
template <class Answer>
struct Outcome {
    // Empty until the broker call returns, which spares Answer a default constructor. Dereference
    // it only where the failure pointer is null.
    std::optional<Answer> answer;
};

}  // namespace workspace_model_grants

// Answers a provisioning request with an item already in the vault. The label serves only the
// notice; the broker gets the two identifiers.
void WorkspaceModel::selectProvisioningResource(const UUID& requestID, const UUID& vaultItemID,
                                                const std::string& label,
                                                std::function<void(bool)> done) {
    const ShellPage page = activePage_;
    auto outcome = std::make_shared<workspace_model_grants::Outcome<ProvisioningOutcome>>();
    withDesktopBroker(
        [requestID, vaultItemID, outcome](DesktopBrokerFacade& broker) {
            // An exception thrown here leaves the answer empty and reaches the completion lambda
            // as its failure.
            outcome->answer = broker.resolveProvisioningSelection(requestID, vaultItemID);
        },
        [this, page, label, outcome, done](std::exception_ptr failure) {
            if (failure) {
                setErrorMessage(publicSentence(failure));
            } else {
                // The capability by its title: the owner reads what it does, not its name.
                const auto capability = ProvisioningCapability::from(outcome->answer->capability);
                // A capability that ProvisioningCapability does not recognise falls back to the
                // raw text of the answer. With label "A" and a title "B" the notice starts "Bound
                // A for B."
                setNotice(page, "Bound " + label + " for " +
                                    (capability ? capability->title()
                                                : outcome->answer->capability) +
                                    ". The agent can now ask for actions through that binding.");
            }
            // The flag is taken from the broker's failure before the reload starts, so done(false)
            // means the binding was refused or failed, whatever the reload brings.
            reloadAll([done, ok = !failure] {
                if (done) {
                    done(ok);
                }
            });
        });
}

// Answers a provisioning request by having the broker create the resource for the given target.
// Unlike the selection above, the label goes to the broker as well as into the notice.
void WorkspaceModel::authorizeProvisioningCreation(const UUID& requestID,
                                                   const CloudflareTokenTarget& target,
                                                   const std::string& label,
                                                   std::function<void(bool)> done) {
    const ShellPage page = activePage_;
    auto outcome = std::make_shared<workspace_model_grants::Outcome<ProvisioningOutcome>>();
    withDesktopBroker(
        [requestID, target, label, outcome](DesktopBrokerFacade& broker) {
            outcome->answer = broker.resolveProvisioningCreation(requestID, target, label);
        },
        [this, page, label, outcome, done](std::exception_ptr failure) {
            if (failure) {
                setErrorMessage(publicSentence(failure));
            } else {
                // The middle sentence goes through PlatformWording, so the name of the credential
                // store can fit the platform. The capability appears here as the raw text of the
                // answer, with no title lookup.
                setNotice(
                    page,
                    "Created and stored " + label + ". " +
                        std::string(PlatformWording::text(
                            "Workspace status", "The value went straight to your Keychain;")) +
                        " " + outcome->answer->capability + " is now bound for this environment.");
            }
            reloadAll([done, ok = !failure] {
                if (done) {
                    done(ok);
                }
            });
        });
}

// The broker's answer is not kept: a return without a failure is enough for the fixed declined
// message, so no shared holder is needed.
void WorkspaceModel::denyProvisioning(const UUID& requestID) {
    const ShellPage page = activePage_;
    withDesktopBroker(
        [requestID](DesktopBrokerFacade& broker) { broker.denyProvisioning(requestID); },
        [this, page](std::exception_ptr failure) {
            if (failure) {
                setErrorMessage(publicSentence(failure));
            } else {
                setNotice(page, std::string(provisioningDeclinedMessage));
            }
            reloadAll({});
        });
}

// Tells two kinds of bad news apart: a failed call becomes an error message, while a call that
// returned without confirming the revocation becomes a notice.
void WorkspaceModel::revokeProvisionedResource(const UUID& resourceID, const std::string& label) {
    const ShellPage page = activePage_;
    // Starts as false, so nothing counts as revoked until the broker has said so.
    auto revoked = std::make_shared<bool>(false);
    withDesktopBroker(
        [resourceID, revoked](DesktopBrokerFacade& broker) {
            *revoked = broker.revokeProviderResource(resourceID).revoked;
        },
        [this, page, label, revoked](std::exception_ptr failure) {
            // An unconfirmed revocation is still a notice: it tells the owner what to check.
            if (failure) {
                setErrorMessage(publicSentence(failure));
            } else {
                // Both values reach the message function, so the wording for true and false is
                // chosen there and not here.
                setNotice(page, revocationStatusMessage(label, *revoked));
            }
            reloadAll({});
        });
}

// force is passed to the broker unchanged; whether it had an effect can be told here only from the
// summary.
void WorkspaceModel::refreshInventory(const UUID& connectionID, bool force,
                                      std::function<void()> done) {
    const ShellPage page = activePage_;
    auto summary = std::make_shared<std::string>();
    withDesktopBroker(
        [connectionID, force, summary](DesktopBrokerFacade& broker) {
            *summary = broker.refreshInventory(connectionID, force).summary;
        },
        [this, page, summary, done](std::exception_ptr failure) {
            if (failure) {
                setErrorMessage(publicSentence(failure));
            } else {
                setNotice(page, *summary);
            }
            // done comes without a result, so it must not be read as a sign that the inventory was
            // refreshed.
            reloadAll(done);
        });
}

// Binds a resource from the inventory to an environment and shows the broker's own summary as the
// notice. Both identifiers are copied into the lambda, so it does not depend on the caller's
// references.
void WorkspaceModel::bindInventoryResource(const UUID& resourceID, const UUID& environmentID,
                                           std::function<void(bool)> done) {
    const ShellPage page = activePage_;
    auto summary = std::make_shared<std::string>();
    withDesktopBroker(
        [resourceID, environmentID, summary](DesktopBrokerFacade& broker) {
            *summary = broker.bindInventoryResource(resourceID, environmentID).summary;
        },
        [this, page, summary, done](std::exception_ptr failure) {
            if (failure) {
                setErrorMessage(publicSentence(failure));
            } else {
                setNotice(page, *summary);
            }
            // Unlike refreshInventory, this tells the caller whether the call went through: true
            // after a summary, false after a failure, in both cases by way of the reload.
            reloadAll([done, ok = !failure] {
                if (done) {
                    done(ok);
                }
            });
        });
}

}  // namespace quorvane
