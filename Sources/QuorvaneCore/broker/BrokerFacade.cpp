/*
 * Supplies the answers a broker gives for verbs its own class does not override. Verbs that would
 * have to carry something out throw an unsupported error with that verb's fixed sentence, while
 * identifying a client, listing grants and locking grant secrets return a neutral value instead.
 * No state is read or changed, so the arguments stay unnamed.
 */
#include "QuorvaneCore/broker/BrokerFacade.hpp"

#include <string>

#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/inventory/InventoryQueries.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"

namespace quorvane {

namespace {

// Being noreturn lets the methods below that return a value end in this call without a return
// statement of their own.
[[noreturn]] void refuse(std::string_view sentence) {
    throw QuorvaneError::unsupported(std::string(sentence));
}

}  // namespace

ClientIdentity BrokerFacade::identify(const std::optional<ClientCredential>&) {
    return ClientIdentity::unenrolled(UnenrolledReason::notPresented);
}

ProvisioningOutcome BrokerFacade::provision(const ProvisioningRequest&) {
    refuse(provisionRefusal);
}

InventoryPage BrokerFacade::searchInventory(const InventoryQuery&) {
    refuse(searchInventoryRefusal);
}

CredentialDeliveryOutcome BrokerFacade::deliverForAgent(const CredentialDeliveryRequest&) {
    refuse(deliverRefusal);
}

GrantSummary BrokerFacade::createGrant(const GrantRequest&) {
    refuse(createGrantRefusal);
}

GrantSummary BrokerFacade::revokeGrant(const UUID&) {
    refuse(revokeGrantRefusal);
}

std::vector<GrantSummary> BrokerFacade::listGrants() {
    return {};
}

std::int64_t BrokerFacade::lockGrantSecrets() {
    return 0;
}

AgentPairingOutcome BrokerFacade::pair(const AgentPairingRequest&) {
    refuse(pairRefusal);
}

}  // namespace quorvane
