/*
 * Hands an agent's provision call to BrokerFacade, and turns down the owner's answers and the
 * provider-resource revocation by throwing an unsupported error with a fixed sentence. The
 * refusing methods ignore their arguments, so they look up and change no request.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <string>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"

// The provisioning conversation and the provider-resource verbs. Until they are built
// this composition answers them as one that cannot run them.
namespace quorvane {

namespace {

// Because it is [[noreturn]], the methods below that promise a value can end with this call and no
// return statement. If it could return normally, they would run off their end, which is undefined
// behaviour.
[[noreturn]] void refuse(std::string_view sentence) {
    throw QuorvaneError::unsupported(std::string(sentence));
}

constexpr std::string_view resolveRefusal =
    "This Quorvane composition cannot answer a provisioning request.";
constexpr std::string_view revokeResourceRefusal =
    "This Quorvane composition cannot revoke a provider resource.";

}  // namespace

ProvisioningOutcome QuorvaneBroker::provision(const ProvisioningRequest& request) {
    // The qualified name matters: a plain provision(request) would call this method again without
    // end.
    return BrokerFacade::provision(request);
}

ProvisioningOutcome QuorvaneBroker::resolveProvisioningSelection(const UUID&, const UUID&) {
    refuse(resolveRefusal);
}

ProvisioningOutcome QuorvaneBroker::resolveProvisioningCreation(const UUID&,
                                                                const CloudflareTokenTarget&,
                                                                const std::string&) {
    refuse(resolveRefusal);
}

void QuorvaneBroker::denyProvisioning(const UUID&) {
    refuse(resolveRefusal);
}

ProviderResourceRevocation QuorvaneBroker::revokeProviderResource(const UUID&) {
    refuse(revokeResourceRefusal);
}

}  // namespace quorvane
