#include "QuorvaneCore/broker/Broker.hpp"

#include <string>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"

// Delivery into providers' secret stores, its verification and rotations. Until they are
// built this composition answers them as one that cannot run them.
namespace quorvane {

namespace {

[[noreturn]] void refuse(std::string_view sentence) {
    throw QuorvaneError::unsupported(std::string(sentence));
}

constexpr std::string_view verifyRefusal =
    "This Quorvane composition cannot verify deployed credentials.";
constexpr std::string_view rotationRefusal = "This Quorvane composition cannot rotate a credential.";

}  // namespace

CredentialDeliveryOutcome QuorvaneBroker::deliverCredential(
    const CredentialDeliveryRequest& request) {
    return BrokerFacade::deliverForAgent(request);
}

CredentialDeliveryOutcome QuorvaneBroker::deliverForAgent(const CredentialDeliveryRequest& request) {
    return BrokerFacade::deliverForAgent(request);
}

DeployedVerificationReport QuorvaneBroker::verifyDeployedCredentials(const UUID&) {
    refuse(verifyRefusal);
}

CredentialRotation QuorvaneBroker::planRotation(const CredentialRotationRequest&) {
    refuse(rotationRefusal);
}

CredentialRotationProgress QuorvaneBroker::runRotation(const UUID&) {
    refuse(rotationRefusal);
}

CredentialRotationProgress QuorvaneBroker::revokeRotatedCredential(const UUID&) {
    refuse(rotationRefusal);
}

CredentialRotationProgress QuorvaneBroker::completeRotation(const UUID&) {
    refuse(rotationRefusal);
}

CredentialRotationProgress QuorvaneBroker::cancelRotation(const UUID&) {
    refuse(rotationRefusal);
}

}  // namespace quorvane
