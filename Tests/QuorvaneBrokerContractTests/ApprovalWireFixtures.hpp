/*
 * Builds the approval details that the wire tests encode and decode. The builders for a grant, a
 * resource operation and a delivery start from the shared core fixtures and fill in further
 * fields, and `with` turns a finished block into a whole approval. `everyCarriedApproval` gathers
 * those approvals under names for failure messages. The runtime approval stands apart from that
 * list because `ApprovalWire` refuses it, so a test can loop over the list and expect each entry
 * to round-trip.
 */
#pragma once

#include <string>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/RuntimeInjectionDisclosure.hpp"
#include "QuorvaneCoreTests/broker/ApprovalFixtures.hpp"

// Approval details of every kind the wire carries, each block with every optional field
// set, so that a field the wire drops shows as a difference.
namespace quorvane::approvalwiretest {

// The block is moved into a copy of the plain details, so the other fields stay the same whichever
// kind is passed.
inline ApprovalDetails with(ApprovalDetails::Disclosure disclosure) {
    ApprovalDetails details = approvaltest::plainDetails();
    details.disclosure = std::move(disclosure);
    return details;
}

inline GrantDisclosure fullGrant() {
    GrantDisclosure grant = approvaltest::grantDisclosure(true);
    grant.mutationResourceKinds = {"dns_record"};
    return grant;
}

inline ResourceOperationDisclosure fullResourceOperation() {
    ResourceOperationDisclosure operation = approvaltest::resourceOperationDisclosure();
    operation.valueDisclosure = "No value reaches this sheet.";
    operation.idempotencyNote = "A repeat would create a second record.";
    return operation;
}

inline CredentialDeliveryDisclosure fullDelivery() {
    CredentialDeliveryDisclosure delivery = approvaltest::deliveryDisclosure();
    delivery.sourceFieldLabel = "Secret access key";
    delivery.sourceFieldNote = "The key id stays in the vault.";
    delivery.destination.store = SecretStore::vercelEnvironmentVariable;
    delivery.destination.target = DeliveryTarget::production;
    // Both flags are set to true because a dropped flag that came back as false would otherwise go
    // unseen.
    delivery.isProductionEnvironment = true;
    delivery.isLiveTrafficTarget = true;
    delivery.productionWarning = "WARNING: this environment is production.";
    delivery.targetNote = "Vercel applies this to the next build.";
    delivery.valueDisclosure = "No value reaches this sheet.";
    delivery.rotationNote = "This replaces the value of a rotation.";
    delivery.requesterNote = "Requested by Editor.";
    return delivery;
}

// One approval of each kind the wire carries, the one without a block first.
struct NamedApproval {
    std::string name;
    ApprovalDetails details;
};

inline std::vector<NamedApproval> everyCarriedApproval() {
    // A new kind needs a row here and its key in `blockKeys` of the round-trip test, which expects
    // one written key for each row with a block.
    return {
        {"no block", approvaltest::plainDetails()},
        {"grant", with(fullGrant())},
        {"provider resource creation", with(approvaltest::creationDisclosure(true))},
        {"provider resource revocation", with(approvaltest::revocationDisclosure())},
        {"resource operation", with(fullResourceOperation())},
        {"credential delivery", with(fullDelivery())},
        {"deployed verification", with(approvaltest::verificationDisclosure())},
    };
}

// The approval of a `--run` delivery: the command, its variables and the digest.
inline ApprovalDetails runtimeApproval() {
    ApprovalDetails details = approvaltest::plainDetails();
    details.operation = "runtime.inject";
    // The variable names and their source texts are in the same order, API_TOKEN first.
    details.disclosure = RuntimeInjectionDisclosure(
        "/usr/bin/node", {"server.js", "--port", "8080"}, "/home/owner/shop", "Website",
        "Production", {"API_TOKEN", "DATABASE_URL"},
        {"API_TOKEN from Deploy key", "DATABASE_URL from Shop database"}, true,
        approvaltest::kDigest);
    return details;
}

}  // namespace quorvane::approvalwiretest
