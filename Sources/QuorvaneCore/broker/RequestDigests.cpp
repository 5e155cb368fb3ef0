/*
 * Builds the ordered text lists that request digests are hashed from, and supplies the listing
 * lookups, approval wording, set arithmetic and sort orders used around them. The read and
 * delivery digests are assembled here field by field and handed to CanonicalDigest, while the
 * resource, creation and revocation digests are delegated to the disclosure types that own their
 * layouts. Nothing here keeps state between calls: each result depends on the arguments alone, so
 * the same records give the same digest before and after an approval. That makes the order and the
 * fallback words of each list part of its meaning.
 */
#include "QuorvaneCore/broker/RequestDigests.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <iterator>
#include <tuple>
#include <utility>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationDisclosure.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

// Used twice for a principal: as the loop limit in sheetSafeEvidence and as the bound given to
// boundedRun afterwards.
constexpr std::size_t kEvidenceScalars = 128;

// An absent id still yields one text, so the fields after it keep their positions in a digest
// list.
std::string optionalUUIDText(const std::optional<UUID>& id) {
    return id ? id->toString() : "none";
}

void appendAll(std::vector<std::string>& list, const std::vector<std::string>& more) {
    list.insert(list.end(), more.begin(), more.end());
}

// The "+"-separated parts of a listed entry's targets, empty parts dropped.
bool carriesTarget(const ResourceOperationItem& item, DeliveryTarget target) {
    const auto targets = item.attributes.find("targets");
    if (targets == item.attributes.end()) {
        return false;
    }
    // Whole parts are compared, so a target that is only a prefix of a listed part does not match.
    // With "a+b" and "b" wanted, the first pass sees "a" and cuts two characters, and the second
    // finds no plus, takes all of "b" and matches.
    const std::string_view wanted = rawValue(target);
    std::string_view rest = targets->second;
    while (!rest.empty()) {
        const std::size_t plus = rest.find('+');
        const std::string_view part = rest.substr(0, plus);
        if (!part.empty() && part == wanted) {
            return true;
        }
        // No plus means the part just compared was the last one. This exit must come before the
        // cut below, because npos + 1 wraps to zero and would remove nothing, leaving the loop on
        // the same part forever.
        if (plus == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(plus + 1);
    }
    return false;
}

// The label is tried first for every store; the id counts as a name only where the store uses
// names as ids. An item without a label can therefore never match a Vercel destination.
bool namesDestination(const ResourceOperationItem& item, const DeliveryDestination& destination) {
    if (item.label && *item.label == destination.name) {
        return true;
    }
    // A Vercel variable's id is the provider's own identifier, never its name.
    return destination.store != SecretStore::vercelEnvironmentVariable &&
           item.id == destination.name;
}

// std::set_difference needs both inputs sorted by the same order, which std::set guarantees.
// Results arrive in ascending order, so inserting with a hint at the end is always the right spot.
std::set<Operation> difference(const std::set<Operation>& a, const std::set<Operation>& b) {
    std::set<Operation> result;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(),
                        std::inserter(result, result.end()));
    return result;
}

}  // namespace

// --- Delivery store listings ---------------------------------------------------------------

std::optional<ResourceOperationItem> DeliveryStoreListing::matching(
    const DeliveryDestination& destination) const {
    for (const auto& item : items) {
        // A destination without a target accepts the first entry with the right name, whatever
        // targets that entry carries. With a target, an entry of the right name but other targets
        // is passed over and the search goes on, so several entries may share a name.
        if (namesDestination(item, destination) &&
            (!destination.target || carriesTarget(item, *destination.target))) {
            return item;
        }
    }
    return std::nullopt;
}

DeliveryStoreListing::Presence DeliveryStoreListing::presence(
    const DeliveryDestination& destination) const {
    if (matching(destination)) {
        return Presence::present;
    }
    // A miss proves absence only if the listing was complete. With 100 items listed and 250
    // reported the answer is undecided; with 100 reported it is absent. The size is cast to the
    // signed type of the count so that the comparison is not done in unsigned arithmetic.
    return static_cast<std::int64_t>(items.size()) < reportedCount ? Presence::undecided
                                                                   : Presence::absent;
}

std::optional<std::string> DeliveryStoreListing::identifier(
    const DeliveryDestination& destination) const {
    // The check is on the listing's own store, whereas matching looks at the store of the
    // destination, so the two are expected to agree.
    if (store != SecretStore::vercelEnvironmentVariable) {
        return std::nullopt;
    }
    if (auto item = matching(destination)) {
        // matching returned its own copy of the entry, so moving the id out leaves the listing
        // untouched.
        return std::move(item->id);
    }
    return std::nullopt;
}

// --- Digests -----------------------------------------------------------------------------

std::vector<std::string> RequestDigests::verificationBlock(const VaultItem& item,
                                                           const Connection& connection) {
    // Always yields exactly five texts: a connection without a verification contributes the
    // fallback words instead of a shorter list. A new credential version or a later verification
    // changes the block, and with it each digest built on it.
    const auto& verification = connection.verification;
    return {
        item.keychainAccount,
        optionalUUIDText(item.credentialVersion),
        verification ? verification->providerContractRevision : "none",
        verification ? platform::secondsSince1970Text(verification->verifiedAt) : "0.0",
        verification && verification->principalID ? *verification->principalID : "unknown",
    };
}

std::vector<std::string> RequestDigests::readDigestFields(const ActionRequest& request,
                                                          const ReadResolution& resolution) {
    // The list has 14 texts: six here, five from the verification block, then region, operation
    // and tenant. Reordering or inserting a field changes every read digest, so a digest computed
    // under the old layout would no longer compare equal.
    std::vector<std::string> list = {
        std::string(readDomainTag),          request.projectID.toString(),
        request.environmentID.toString(),    request.bindingID.toString(),
        resolution.connection.id.toString(), resolution.item.id.toString(),
    };
    appendAll(list, verificationBlock(resolution.item, resolution.connection));
    list.push_back(resolution.connection.region.value_or("primary"));
    list.push_back(request.operation.rawValue());
    list.push_back(resolution.connection.tenant.value_or("none"));
    return list;
}

std::string RequestDigests::readDigest(const ActionRequest& request,
                                       const ReadResolution& resolution) {
    return CanonicalDigest::hex(readDigestFields(request, resolution));
}

std::string RequestDigests::resourceDigest(const ActionRequest& request,
                                           const ResourceResolution& resolution,
                                           const ResourceMutationArguments& arguments) {
    // The project and binding records of the resolution are not handed over; only the request, the
    // environment, the connection, the item, the scope and the arguments can influence this
    // digest.
    return ResourceRequestDigest::hex(request, resolution.environment, resolution.connection,
                                      resolution.item, resolution.scope, arguments);
}

std::string RequestDigests::creationDigest(const ProviderResourceCreationRequest& request,
                                           std::string_view label,
                                           const CloudflareTokenPolicyTemplate& policyTemplate,
                                           const CloudflareTokenTarget& target,
                                           const ProvisioningResolutionRecords& resolution) {
    // Of the resolution, only the connection and the managing item take part.
    return ProviderResourceCreationDisclosure::requestDigestOf(
        request, label, policyTemplate, target, resolution.connection, resolution.managingItem);
}

std::string RequestDigests::revocationDigest(const ProvisionedResource& record,
                                             const VaultItem& managingItem) {
    return ProviderResourceRevocationDisclosure::requestDigestOf(record, managingItem);
}

std::vector<std::string> RequestDigests::deliveryDigestFields(
    const CredentialDeliveryRequest& request, const DeliveryResolution& resolution) {
    std::vector<std::string> list = {
        std::string(deliveryDomainTag),      request.projectID.toString(),
        request.environmentID.toString(),    request.bindingID.toString(),
        resolution.connection.id.toString(), resolution.destinationItem.id.toString(),
    };
    appendAll(list, verificationBlock(resolution.destinationItem, resolution.connection));
    std::string requester;
    // A client id wins whichever door was used; the door decides the word only when there is no
    // id. The door is also written as its own field, so the two words never have to carry that
    // information alone.
    if (resolution.requesterClientID) {
        requester = resolution.requesterClientID->toString();
    } else {
        requester = resolution.door == DeliveryDoor::agent ? "unenrolled" : "owner";
    }
    // Each value follows a fixed word that names it, and absent values are written as words too,
    // so this section is always 14 texts. Together with the 11 before it, the scope's fields start
    // at the 26th text.
    appendAll(list, {
                        "source",
                        resolution.sourceItem.id.toString(),
                        resolution.sourceItem.keychainAccount,
                        optionalUUIDText(resolution.sourceItem.credentialVersion),
                        "sourceField",
                        request.sourceField ? wireName(*request.sourceField) : "none",
                        "production",
                        resolution.environment.isProduction() ? "true" : "false",
                        "rotation",
                        optionalUUIDText(request.rotationID),
                        "door",
                        rawValue(resolution.door),
                        "requester",
                        requester,
                    });
    // The scope and destination come last because their canonical lists are appended whole,
    // without a word to announce them. Everything ahead of them has a fixed position regardless of
    // how many texts they add.
    appendAll(list, resolution.scope.canonicalFields());
    appendAll(list, resolution.destination.canonicalFields());
    return list;
}

std::string RequestDigests::deliveryDigest(const CredentialDeliveryRequest& request,
                                           const DeliveryResolution& resolution) {
    return CanonicalDigest::hex(deliveryDigestFields(request, resolution));
}

// --- Provider evidence -------------------------------------------------------------------

std::string RequestDigests::sheetSafeEvidence(std::string_view text) {
    std::string kept;
    std::size_t scalars = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // The ICU macros work with signed 32-bit offsets, so the length is clamped before the cast;
    // bytes beyond that limit are not read.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t offset = 0;
    while (offset < length && scalars < kEvidenceScalars) {
        UChar32 scalar = 0;
        // U8_NEXT moves the offset past what it decoded, at least one byte even for ill-formed
        // input, which is what guarantees that the loop ends. It reports ill-formed input as a
        // negative scalar.
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0) {
            scalar = 0xFFFD;
        }
        const auto unit = static_cast<char32_t>(scalar);
        if (platform::text::isControl(unit) || platform::text::isLineBreak(unit)) {
            // Dropped scalars do not use up the limit, since the counter advances only for kept
            // ones. "a", a newline and "b" give "ab" with a count of two.
            continue;
        }
        std::uint8_t encoded[U8_MAX_LENGTH];
        std::int32_t size = 0;
        // The unsafe form does no bounds check. It fits because the buffer holds the longest UTF-8
        // sequence and the scalar is either one U8_NEXT accepted or U+FFFD.
        U8_APPEND_UNSAFE(encoded, size, scalar);
        kept.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size));
        ++scalars;
    }
    return kept;
}

std::string RequestDigests::providerEvidenceDescription(
    const std::optional<VerifiedCredential>& record) {
    // Only what the broker itself learnt from the provider counts: the metadata document's
    // verification block is anyone's to write.
    if (!record) {
        return std::string(noEvidenceSentence);
    }
    // The login is preferred whenever it is present, and the choice is made before cleaning. A
    // login that cleans down to nothing leads to the unknown-principal sentence, not to the
    // account id.
    const std::optional<std::string>& principal =
        record->accountLogin ? record->accountLogin : record->accountID;
    const std::string cleaned =
        principal ? platform::text::boundedRun(sheetSafeEvidence(*principal), kEvidenceScalars)
                  : std::string();
    if (cleaned.empty()) {
        return std::string(unknownPrincipalSentence);
    }
    return PromptRowTitle("Provider evidence").line(cleaned) +
           ". Local connection labels are not identity.";
}

// --- Delivery destinations ---------------------------------------------------------------

namespace {

// A scope that has no request identifier leaves the text unchanged; otherwise "X" with identifier
// "abc" becomes "X (abc)".
std::string withScopeIdentifier(std::string text, const ProviderResourceScope& scope) {
    if (auto identifier = scope.requestIdentifier()) {
        text += " (" + *identifier + ")";
    }
    return text;
}

}  // namespace

std::string DeliveryResolution::approvalContainer() const {
    // The identifier is read from the scope, not from the destination, so the prompt shows the one
    // the provider call is built from.
    return withScopeIdentifier(destination.containerLine(), scope);
}

std::string DeliveryResolution::approvalLine() const {
    return withScopeIdentifier(destination.sheetLine(), scope);
}

std::optional<DeliveryDestination> RequestDigests::currentDeliveryDestination(
    const Binding& binding, const QuorvaneMetadata& document, std::string name,
    std::optional<DeliveryTarget> target) {
    const auto connection = std::find_if(
        document.connections.begin(), document.connections.end(),
        [&](const Connection& candidate) { return candidate.id == binding.connectionID; });
    // All three conditions must hold for the Worker destination to win. A connection missing from
    // the document is not an error here: the binding's resource scope is tried next.
    if (connection != document.connections.end() && connection->provider == Provider::cloudflare &&
        binding.cloudflareWorkerDestination) {
        DeliveryDestination destination;
        destination.store = SecretStore::cloudflareWorkerSecret;
        destination.name = std::move(name);
        // The script name serves as both scope id and label, and the target stays unset, so the
        // caller's target has no effect on this path.
        destination.scopeID = binding.cloudflareWorkerDestination->scriptName;
        destination.scopeLabel = binding.cloudflareWorkerDestination->scriptName;
        return destination;
    }
    if (binding.resourceScope) {
        return DeliveryDestination::from(*binding.resourceScope, std::move(name), target);
    }
    return std::nullopt;
}

// --- Operation sets ----------------------------------------------------------------------

std::set<Operation> RequestDigests::relinquishedOperations(const std::set<Operation>& allowed,
                                                           const std::set<Operation>& requested) {
    return difference(allowed, requested);
}

std::set<Operation> RequestDigests::resultingWriteOperations(const std::set<Operation>& allowed,
                                                             const std::set<Operation>& requested) {
    // Anything whose kind is not read counts as a write, so a further operation kind would be
    // included by default. An operation present in both inputs appears once.
    std::set<Operation> writes;
    for (const auto* set : {&allowed, &requested}) {
        for (Operation operation : *set) {
            if (operation.taxonomy().kind != OperationKind::read) {
                writes.insert(operation);
            }
        }
    }
    return writes;
}

std::set<Operation> RequestDigests::alreadyAllowedDefaults(const std::set<Operation>& defaults,
                                                           const std::set<Operation>& allowed) {
    std::set<Operation> result;
    std::set_intersection(defaults.begin(), defaults.end(), allowed.begin(), allowed.end(),
                          std::inserter(result, result.end()));
    return result;
}

std::set<Operation> RequestDigests::missingDefaults(const std::set<Operation>& defaults,
                                                    const std::set<Operation>& allowed) {
    return difference(defaults, allowed);
}

// --- Orders ------------------------------------------------------------------------------

bool RequestDigests::identifierTextOrder(const UUID& a, const UUID& b) noexcept {
    // Upper-case hexadecimal text orders exactly as the bytes do: the digits come before
    // the letters in ASCII as the values 0-9 before A-F, and the hyphens sit at the same
    // places in every identifier.
    return a < b;
}

bool RequestDigests::rotationPlanOrder(const DeployedCredential& a, const DeployedCredential& b) {
    const auto key = [](const DeployedCredential& row) {
        const auto& destination = row.destination;
        // The key is a tuple of references, which outlives the lambda call, so the empty text
        // needs static storage. A row without a target sorts ahead of an otherwise equal row that
        // has a non-empty one.
        static const std::string noTarget;
        return std::tie(destination.store.rawValue(), destination.scopeID, destination.name,
                        destination.target ? rawValue(*destination.target) : noTarget);
    };
    const auto left = key(a);
    const auto right = key(b);
    // Tuples compare by value from left to right: the name matters only when store and scope id
    // are equal, and the target only when the name is too.
    if (left != right) {
        return left < right;
    }
    // Rows bound for the same place are separated by id, so the plan's order does not depend on
    // the order the rows arrived in. The same row compared with itself gives false, as a sort
    // comparator must.
    return identifierTextOrder(a.id, b.id);
}

void RequestDigests::sortRotationPlanRows(std::vector<DeployedCredential>& rows) {
    std::stable_sort(rows.begin(), rows.end(), rotationPlanOrder);
}

void RequestDigests::sortVerificationReportRows(
    std::vector<DeployedVerificationReport::Row>& rows) {
    std::stable_sort(
        rows.begin(), rows.end(),
        [](const DeployedVerificationReport::Row& a, const DeployedVerificationReport::Row& b) {
            // Only the name is compared, so rows of different stores or scopes with the same name
            // stay in the order they came in.
            return a.destination.name < b.destination.name;
        });
}

void RequestDigests::sortBindingsByID(std::vector<Binding>& bindings) {
    // The key function runs for both sides of every comparison, so it should stay as cheap as
    // reading a field.
    sortByIdentifierText(bindings, [](const Binding& binding) { return binding.id; });
}

}  // namespace quorvane
