#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/Bindings.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/provisioning/ScopedTokenCreation.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// --- Resolution records ------------------------------------------------------------------
// What one verb resolved its request to in one consistent read of the metadata document.
// They live for one verb call and are never stored.

// An agent's read action: every field enters the read digest.
struct ReadResolution {
    Project project;
    // The request's environment, belonging to the project.
    Environment environment;
    // The request's binding, which permits the operation.
    Binding binding;
    // The binding's connection, of the operation's provider.
    Connection connection;
    // The connection's vault item, which holds the credential.
    VaultItem item;
};

// A resource operation: a read resolution and the binding's resource scope.
struct ResourceResolution {
    Project project;
    Environment environment;
    Binding binding;
    Connection connection;
    VaultItem item;
    ProviderResourceScope scope;
};

// A provider resource creation or revocation.
struct ProvisioningResolutionRecords {
    Project project;
    Environment environment;
    Connection connection;
    // The item whose credential manages the provider resource.
    VaultItem managingItem;
};

// A delivery of one vault value into one provider secret store entry.
struct DeliveryResolution {
    Project project;
    Environment environment;
    Binding binding;
    Connection connection;
    // The connection's credential item: what writes into the provider's store.
    VaultItem destinationItem;
    // The item whose value is delivered.
    VaultItem sourceItem;
    SecretStore store;
    ProviderResourceScope scope;
    DeliveryDestination destination;
    // The binding's Worker destination, present only when the scope came from it.
    std::optional<CloudflareWorkerDestination> cloudflareDestination;
    DeliveryDoor door = DeliveryDoor::owner;
    // Agent door only: the asking client's approval line.
    std::optional<std::string> requester;
    // Agent door only: the asking client's id, when it has one.
    std::optional<UUID> requesterClientID;

    // The destination's container and its one-line description as approvals and
    // owner-authentication reasons name them: followed, in parentheses, by the identifier
    // of the account or project the write is addressed to, taken from the scope the
    // provider call is built from. A repository is already its own identifier.
    std::string approvalContainer() const;
    std::string approvalLine() const;
};

// The entries one list call of a provider's secret store returned, in the provider's
// order. Names only: the provider engine drops every value before a listing exists.
struct DeliveryStoreListing {
    // Whether a destination's entry is there, as far as one listing can tell.
    enum class Presence {
        // A listed entry matches.
        present,
        // None matches, and the listing covered every entry.
        absent,
        // None matches, but the provider reported more entries than it listed.
        undecided,
    };

    SecretStore store;
    std::vector<ResourceOperationItem> items;
    // The provider's count of entries; the number of listed items when it reported none.
    std::int64_t reportedCount = 0;

    // The first listed entry that names the destination (its label equals the entry name,
    // or, outside the Vercel store, its id does) and, for a destination with a target,
    // carries that target among the "+"-separated parts of its "targets" attribute.
    // Names compare exactly, case included.
    std::optional<ResourceOperationItem> matching(const DeliveryDestination& destination) const;
    Presence presence(const DeliveryDestination& destination) const;
    // The provider's id of the matching entry, for the Vercel store only: what an update of
    // an existing variable needs. Absent for the other stores.
    std::optional<std::string> identifier(const DeliveryDestination& destination) const;
};

// --- Request digests and the rules beside them -----------------------------------------
// Pure functions of their arguments: none reads the document, the clock or the keychain
// by itself, and none fails. Every digest ties an approval to the exact records the owner
// approved: computed when a verb first resolves its request, then again from freshly read
// records after the approval and, for most verbs, just before the request leaves the
// machine; any difference stops the action.
//
// Shared rules: the digest is CanonicalDigest::hex of a list of texts whose first element
// is the domain tag (no version suffix, no field count); identifiers are upper-case UUID
// text; an absent optional is "none" unless said otherwise; a boolean "true" or "false";
// seconds are the shortest decimal that reads back as the same double, with at least one
// digit after the point.
struct RequestDigests {
    RequestDigests() = delete;

    static constexpr std::string_view readDomainTag = "quorvane.read.digest";
    static constexpr std::string_view deliveryDomainTag = "quorvane.delivery.request.digest";

    // The five texts that stand for a credential item and its connection's verification:
    // the item's keychain account, its credential version or "none", the verification's
    // contract revision or "none", its verifiedAt in seconds since 1970 or "0.0", and its
    // principal id or "unknown".
    static std::vector<std::string> verificationBlock(const VaultItem& item,
                                                      const Connection& connection);

    // The tag; the request's project, environment and binding; the connection and the
    // item; the item's verification block; the connection's region or "primary"; the
    // operation's wire name; and last the connection's tenant or "none", since a tenant
    // changed while the owner was asked must stop the action as a changed region does.
    static std::vector<std::string> readDigestFields(const ActionRequest& request,
                                                     const ReadResolution& resolution);
    static std::string readDigest(const ActionRequest& request, const ReadResolution& resolution);

    // The resource operations' digest ("quorvane.resource.request.digest"); the region is
    // not part of it.
    static std::string resourceDigest(const ActionRequest& request,
                                      const ResourceResolution& resolution,
                                      const ResourceMutationArguments& arguments);
    // Scoped token creation ("quorvane.resource.create.digest"), over the label the new
    // resource will carry.
    static std::string creationDigest(const ProviderResourceCreationRequest& request,
                                      std::string_view label,
                                      const CloudflareTokenPolicyTemplate& policyTemplate,
                                      const CloudflareTokenTarget& target,
                                      const ProvisioningResolutionRecords& resolution);
    // Revocation of a minted token ("quorvane.resource.revoke.digest"): the stored row and
    // the managing item only, no verification block.
    static std::string revocationDigest(const ProvisionedResource& record,
                                        const VaultItem& managingItem);

    // The tag; the request's project, environment and binding; the connection and the
    // destination item with its verification block; "source", the source item's id,
    // keychain account and credential version; "sourceField" and its wire name;
    // "production" and the environment's flag; "rotation" and the rotation id; "door" and
    // the door; "requester" and the requesting client's id, else "unenrolled" through the
    // agent door and "owner" through the owner's; then the scope's and the destination's
    // canonical fields.
    static std::vector<std::string> deliveryDigestFields(const CredentialDeliveryRequest& request,
                                                         const DeliveryResolution& resolution);
    static std::string deliveryDigest(const CredentialDeliveryRequest& request,
                                      const DeliveryResolution& resolution);

    // --- Provider evidence ---

    static constexpr std::string_view noEvidenceSentence =
        "No provider identity evidence is available.";
    static constexpr std::string_view unknownPrincipalSentence =
        "Provider principal and full scopes are unknown for this fixed capability; the local "
        "connection label is not identity.";

    // The sentence about the credential that every approval prompt's reason carries:
    // "Provider evidence: <principal>. Local connection labels are not identity." with the
    // login (else the account id) of the broker's own record of the credential, made
    // sheet-safe and one bounded run; the unknown-principal sentence when nothing is left
    // of it; the no-evidence sentence where the broker holds no record.
    static std::string providerEvidenceDescription(const std::optional<VerifiedCredential>& record);
    // Drops every control and line-break scalar, then keeps at most the first 128 scalars:
    // provider-supplied text shown on a prompt as one plain line. Ill-formed UTF-8 reads as
    // U+FFFD.
    static std::string sheetSafeEvidence(std::string_view text);

    // --- Delivery destinations ---

    // Where a binding currently delivers an entry of that name: its Worker destination
    // when the binding's connection is a Cloudflare one and has one (the target is then
    // ignored), else the destination its resource scope gives, else none.
    static std::optional<DeliveryDestination> currentDeliveryDestination(
        const Binding& binding, const QuorvaneMetadata& document, std::string name,
        std::optional<DeliveryTarget> target);

    // --- Operation sets of the binding verbs ---

    // The operations a binding gives up: allowed minus requested.
    static std::set<Operation> relinquishedOperations(const std::set<Operation>& allowed,
                                                      const std::set<Operation>& requested);
    // The write operations a binding ends up with: the union, without read-kind operations.
    static std::set<Operation> resultingWriteOperations(const std::set<Operation>& allowed,
                                                        const std::set<Operation>& requested);
    // A resource kind's default operations the binding already allows, and those it lacks.
    static std::set<Operation> alreadyAllowedDefaults(const std::set<Operation>& defaults,
                                                      const std::set<Operation>& allowed);
    static std::set<Operation> missingDefaults(const std::set<Operation>& defaults,
                                               const std::set<Operation>& allowed);

    // --- Orders of the broker's lists (all sorts are stable) ---

    // Ascending by upper-case UUID text.
    static bool identifierTextOrder(const UUID& a, const UUID& b) noexcept;
    // The live rows a rotation plan starts from: the destination's store wire name, scope
    // id, name and target wire name ("" without one), then the row id's text.
    static bool rotationPlanOrder(const DeployedCredential& a, const DeployedCredential& b);
    static void sortRotationPlanRows(std::vector<DeployedCredential>& rows);
    // A verification report's rows: by destination name; equal names keep their order.
    static void sortVerificationReportRows(std::vector<DeployedVerificationReport::Row>& rows);
    // The bindings that binding an inventory resource walks: by id text.
    static void sortBindingsByID(std::vector<Binding>& bindings);
    // Anything keyed by an identifier, such as the groups of ledger rows a verification
    // checks: by the key's text; equal keys keep their order.
    template <class Element, class Key>
    static void sortByIdentifierText(std::vector<Element>& elements, Key key) {
        std::stable_sort(elements.begin(), elements.end(), [&](const Element& a, const Element& b) {
            return identifierTextOrder(key(a), key(b));
        });
    }
};

}  // namespace quorvane
