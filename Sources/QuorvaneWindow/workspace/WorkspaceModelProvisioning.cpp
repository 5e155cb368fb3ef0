#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"

// The provisioning conversation the owner starts from a project: one broker call, whose
// checks, pending request and approvals are the broker's. The window sees the answer in
// the sheet, the notice on the page it started on, and a failure as its public text.

namespace quorvane {

void WorkspaceModel::provision(const ProvisioningRequest& request,
                               std::function<std::string(const ProvisioningOutcome&)> noticeOf,
                               std::function<void(std::optional<ProvisioningOutcome>)> done) {
    const ShellPage page = activePage_;
    auto answer = std::make_shared<std::optional<ProvisioningOutcome>>();
    withBroker([request, answer](BrokerFacade& broker) { *answer = broker.provision(request); },
               [this, page, answer, noticeOf = std::move(noticeOf),
                done = std::move(done)](std::exception_ptr failure) {
                   if (failure) {
                       // Nothing was asked of the broker's records: no reload.
                       setErrorMessage(publicSentence(failure));
                       if (done) {
                           done(std::nullopt);
                       }
                       return;
                   }
                   // Every answer is a notice, a refusal as much as a binding.
                   if (noticeOf) {
                       setNotice(page, noticeOf(**answer));
                   }
                   reloadAll([answer, done] {
                       if (done) {
                           done(*answer);
                       }
                   });
               });
}

}  // namespace quorvane
