/*
 * Default behaviour for executors that override only the plain execute(): the context form hands
 * on to the region form, which hands on to the plain one, each refusing what it cannot pass along.
 */
#include "QuorvaneCore/broker/ProviderExecutor.hpp"

#include <string>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

void ProviderExecutor::actionSettled(const UUID&) {}

ActionResult ProviderExecutor::execute(Operation operation,
                                       const std::optional<std::string>& region,
                                       const VaultSecret& credential) {
    if (region) {
        throw QuorvaneError::unsupported(std::string(regionRefusal));
    }
    return execute(operation, credential);
}

ActionResult ProviderExecutor::execute(Operation operation,
                                       const ProviderConnectionContext& context,
                                       const VaultSecret& credential) {
    // Refused before any call, since the next form has no parameter for a tenant and would drop it
    // unnoticed.
    if (context.tenant) {
        throw QuorvaneError::unsupported(std::string(tenantRefusal));
    }
    // A virtual call, so an executor overriding just the region form is reached from here too.
    return execute(operation, context.region, credential);
}

std::optional<bool> ProviderResourceExecuting::deliveredEntryExists(const DeliveryDestination&,
                                                                    const VaultSecret&,
                                                                    const ProviderResourceScope&) {
    return std::nullopt;
}

}  // namespace quorvane
