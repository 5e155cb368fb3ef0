/*
 * Supplies ready-made approval values for tests that need stable input. The plain details carry no
 * block; a caller can assign the result of one of the disclosure builders to them. Digest, times
 * and identifiers are constants, so repeated calls give equal values. The definitions are inline,
 * which lets several test sources include the header without clashing at link time.
 */
#pragma once

#include <string>

#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvanePlatform/ISODate.hpp"

// Approval details of every kind the prompts know, with texts that make each line of a
// composed body recognisable.
namespace quorvane::approvaltest {

// Sixteen different digits repeated four times make 64 characters, so a shortened form shows at
// which digit it was cut.
inline const std::string kDigest =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The parse result is dereferenced without a check, so the literal must remain a valid timestamp.
// The Z fixes the instant in UTC; text that shows it in local time still depends on the machine's
// time zone.
inline Date fixedTime() {
    return *platform::parseISO8601("2026-09-10T14:30:00Z");
}

// The identifier is fixed instead of random, so that two calls compare equal. The literal must
// stay parseable, since the result is dereferenced directly.
inline ClientIdentity pairedClient() {
    return ClientIdentity::enrolled(*UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Editor",
                                    1, AgentIdentificationStrength::codeSignature);
}

inline ApprovalDetails plainDetails() {
    ApprovalDetails details;
    details.project = "Website";
    details.environment = "Production";
    details.provider = "GitHub";
    details.connection = "octo-org";
    details.operation = "github.rate_limit";
    details.reason = "MCP actions require fresh approval.";
    details.client = pairedClient();
    return details;
}

// The flag and the list of production labels change together. The environment labels name "Website
// / Production" in both cases, so output that differs between true and false follows the flag or
// that list, not the general labels.
inline GrantDisclosure grantDisclosure(bool production) {
    GrantDisclosure grant;
    grant.scopeLabel = "This agent: Editor";
    // The duration is a ready-made text and the expiry below a separate constant. Neither is
    // computed from the other.
    grant.durationLabel = "1 day";
    grant.expiresAt = fixedTime();
    grant.environmentLabels = {"Website / Production", "Website / Staging"};
    grant.operationLabels = {"github.rate_limit", "github.list_repositories"};
    grant.includesProduction = production;
    if (production) {
        grant.productionEnvironmentLabels = {"Website / Production"};
    }
    // A marker: if this text turns up in a composed body, the mutation labels were printed.
    grant.mutationLabels = {"not shown"};
    grant.digest = kDigest;
    return grant;
}

// The environment is called "Production" whichever value is passed, so a test can tell a warning
// driven by the flag from one driven by the name.
inline ProviderResourceCreationDisclosure creationDisclosure(bool production) {
    ProviderResourceCreationDisclosure creation;
    creation.provider = "Cloudflare";
    creation.accountDescription = "Account 01a7";
    creation.resourceKind = "API token";
    creation.templateDisplayName = "DNS editor";
    creation.templateEffect = "Edits DNS records of one zone.";
    // Two names, so that the way a list is joined becomes visible.
    creation.permissionGroupNames = {"DNS Write", "Zone DNS Edit"};
    creation.project = "Website";
    creation.environment = "Production";
    creation.isProduction = production;
    creation.vaultLabel = "Cloudflare DNS token";
    creation.requestDigest = kDigest;
    return creation;
}

inline ProviderResourceRevocationDisclosure revocationDisclosure() {
    ProviderResourceRevocationDisclosure revocation;
    revocation.provider = "Cloudflare";
    revocation.resourceKind = "API token";
    revocation.providerResourceID = "tok_123";
    revocation.vaultLabel = "Cloudflare DNS token";
    revocation.project = "Website";
    revocation.environment = "Production";
    revocation.requestDigest = kDigest;
    return revocation;
}

// This one uses "Staging" where the other blocks with an environment use "Production".
inline CredentialDeliveryDisclosure deliveryDisclosure() {
    CredentialDeliveryDisclosure delivery;
    // The three lines are fixed texts and are not composed from the destination set below.
    // Changing the name or scope there leaves this line as it is.
    delivery.destinationLine = "GitHub Actions secret DEPLOY_KEY on octo/site";
    delivery.actionLine = "Create the secret DEPLOY_KEY.";
    delivery.safetyLine = "The value never travels through MCP.";
    delivery.sourceLabel = "Deploy key";
    delivery.sourceVaultItemID = *UUID::parse("00000000-0000-4000-8000-000000000004");
    delivery.destination.store = SecretStore::githubActionsSecret;
    delivery.destination.name = "DEPLOY_KEY";
    // Identifier and label hold the same text, so output built from this value cannot show which
    // of the two was used.
    delivery.destination.scopeID = "octo/site";
    delivery.destination.scopeLabel = "octo/site";
    delivery.project = "Website";
    delivery.environment = "Staging";
    delivery.requestDigest = kDigest;
    return delivery;
}

inline DeployedVerificationDisclosure verificationDisclosure() {
    DeployedVerificationDisclosure verification;
    verification.store = SecretStore::cloudflareWorkerSecret;
    verification.scopeLabel = "edge-worker";
    verification.project = "Website";
    verification.environment = "Production";
    // More than one entry, so the block's action line takes its plural form.
    verification.entryCount = 2;
    verification.requestDigest = kDigest;
    return verification;
}

inline ResourceOperationDisclosure resourceOperationDisclosure() {
    ResourceOperationDisclosure operation;
    operation.resourceLine = "DNS record in example.com";
    operation.actionLine = "Delete the record www.";
    operation.safetyLine = "Approved on this Mac and receipted.";
    operation.trustClass = OperationTrustClass::productionAffecting;
    // The enumerator ends in an underscore because delete is a keyword in C++.
    operation.kind = OperationKind::delete_;
    operation.resourceKind = ResourceKind::dnsRecord;
    operation.resourceID = "372e67954025e0ba6aaa6d586b9e0b59";
    operation.scopeLabel = "Zone example.com";
    operation.productionWarning = "WARNING: this environment is production.";
    operation.requestDigest = kDigest;
    return operation;
}

// A separate type from the approval details above. Its expiry is the same instant as the one in
// the grant.
inline PairingSheetDetails pairingDetails() {
    PairingSheetDetails pairing;
    pairing.clientLine = "Editor (team ABCDE12345)";
    pairing.folderLine = "~/shop";
    pairing.identification = "Identified by its code signature.";
    pairing.suggestedName = "Editor";
    pairing.attemptsRemaining = 5;
    pairing.expiresAt = fixedTime();
    return pairing;
}

}  // namespace quorvane::approvaltest
