/*
 * Writes credentials and verification disclosures as JSON and reads them back, gives typed access
 * to the one disclosure block an approval may carry, and hashes approvals and connection contexts.
 * The block sits in a variant: the accessors look into it without copying, and the approval hash
 * visits it through DisclosureHash, which passes it on to the hash for its type. The JSON writers
 * and readers come in pairs that must keep the same keys. Hash values follow std::hash, so they
 * serve lookups in memory and are no lasting identifier.
 */
#include "QuorvaneCore/broker/ApprovalDetails.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using recordjson::hashCombine;

std::size_t hashText(const std::string& text) noexcept {
    return std::hash<std::string>{}(text);
}

// Absent gives 0 and present gives the text's hash plus one, so a text whose hash happens to be 0
// still differs from no text. Only the largest possible hash wraps round to 0, which costs a
// collision and nothing more.
std::size_t hashOptionalText(const std::optional<std::string>& text) noexcept {
    return text ? hashText(*text) + 1 : 0;
}

// Hashes the tick count since the clock's epoch, so two equal instants give the same value.
std::size_t hashInstant(Date date) noexcept {
    return std::hash<Date::rep>{}(date.time_since_epoch().count());
}

// The two provisioning disclosures have no hash of their own; these take every field,
// so they agree with the disclosures' equality.
std::size_t hashCreation(const ProviderResourceCreationDisclosure& disclosure) noexcept {
    std::size_t seed = hashText(disclosure.provider);
    // The list holds pointers because a list of strings would copy each one, and an allocation
    // failing inside this noexcept function would end the process.
    for (const std::string* text : {&disclosure.accountDescription, &disclosure.resourceKind,
                                    &disclosure.templateDisplayName, &disclosure.templateEffect}) {
        hashCombine(seed, hashText(*text));
    }
    for (const auto& name : disclosure.permissionGroupNames) {
        hashCombine(seed, hashText(name));
    }
    // The number of names goes in after the names themselves, so the length of the list counts
    // too: two names add three values to the seed, an empty list just a 0.
    hashCombine(seed, disclosure.permissionGroupNames.size());
    for (const std::string* text : {&disclosure.project, &disclosure.environment}) {
        hashCombine(seed, hashText(*text));
    }
    hashCombine(seed, std::hash<bool>{}(disclosure.isProduction));
    hashCombine(seed, hashText(disclosure.vaultLabel));
    hashCombine(seed, hashText(disclosure.requestDigest));
    return seed;
}

std::size_t hashRevocation(const ProviderResourceRevocationDisclosure& disclosure) noexcept {
    std::size_t seed = hashText(disclosure.provider);
    for (const std::string* text :
         {&disclosure.resourceKind, &disclosure.providerResourceID, &disclosure.vaultLabel,
          &disclosure.project, &disclosure.environment, &disclosure.requestDigest}) {
        hashCombine(seed, hashText(*text));
    }
    return seed;
}

// Visitor for the disclosure variant. std::visit needs a call that accepts each alternative, so a
// new kind of block must get its overload here before the approval hash compiles. No block at all
// hashes to 0.
struct DisclosureHash {
    std::size_t operator()(std::monostate) const noexcept { return 0; }
    std::size_t operator()(const GrantDisclosure& disclosure) const noexcept {
        return std::hash<GrantDisclosure>{}(disclosure);
    }
    std::size_t operator()(const ProviderResourceCreationDisclosure& disclosure) const noexcept {
        return hashCreation(disclosure);
    }
    std::size_t operator()(const ProviderResourceRevocationDisclosure& disclosure) const noexcept {
        return hashRevocation(disclosure);
    }
    std::size_t operator()(const ResourceOperationDisclosure& disclosure) const noexcept {
        return std::hash<ResourceOperationDisclosure>{}(disclosure);
    }
    std::size_t operator()(const CredentialDeliveryDisclosure& disclosure) const noexcept {
        return std::hash<CredentialDeliveryDisclosure>{}(disclosure);
    }
    std::size_t operator()(const DeployedVerificationDisclosure& disclosure) const noexcept {
        return std::hash<DeployedVerificationDisclosure>{}(disclosure);
    }
    std::size_t operator()(const RuntimeInjectionDisclosure& disclosure) const noexcept {
        return std::hash<RuntimeInjectionDisclosure>{}(disclosure);
    }
};

// Null when the variant holds another alternative. The pointer leads into the variant itself, so
// it is good only while the approval lives and its disclosure is not replaced by another kind. The
// type must occur exactly once among the alternatives, or the call does not compile.
template <class Block>
const Block* block(const ApprovalDetails::Disclosure& disclosure) noexcept {
    return std::get_if<Block>(&disclosure);
}

}  // namespace

// --- The names-only verification disclosure -----------------------------------------------

std::string DeployedVerificationDisclosure::actionLine() const {
    // Only a count of exactly 1 takes the singular: 1 gives "the 1 entry", while 0 and 3 give "the
    // 0 entries" and "the 3 entries".
    return "List the " + store.inlineLabel() + " names on " + scopeLabel +
           " and compare them with the " + std::to_string(entryCount) + " " +
           (entryCount == 1 ? "entry" : "entries") + " Quorvane recorded for " + environment + ".";
}

// The store travels as its raw value, which fromJSON maps back through SecretStore::from. A key
// renamed here must be renamed there as well.
json DeployedVerificationDisclosure::toJSON() const {
    return {{"store", store.rawValue()}, {"scopeLabel", scopeLabel},
            {"project", project},        {"environment", environment},
            {"entryCount", entryCount},  {"requestDigest", requestDigest}};
}

DeployedVerificationDisclosure DeployedVerificationDisclosure::fromJSON(const json& object) {
    recordjson::ObjectFields reader(object, "A deployed verification disclosure");
    DeployedVerificationDisclosure disclosure;
    const auto store = SecretStore::from(reader.text("store"));
    // An unknown store ends the decoding instead of falling back to a default. The message names
    // the key but not the value found, and the dereference below relies on fail not returning.
    if (!store) {
        recordjson::fail("The key " + recordjson::quoted("store") +
                         " holds a value this build does not know.");
    }
    disclosure.store = *store;
    disclosure.scopeLabel = reader.text("scopeLabel");
    disclosure.project = reader.text("project");
    disclosure.environment = reader.text("environment");
    disclosure.entryCount = recordjson::readInteger(reader.require("entryCount"), "entryCount");
    disclosure.requestDigest = reader.text("requestDigest");
    return disclosure;
}

// --- Approval details ----------------------------------------------------------------------

const GrantDisclosure* ApprovalDetails::grant() const noexcept {
    // The variant holds one alternative at a time, so at most one of the seven accessors gives a
    // non-null pointer, and with no disclosure they all give null.
    return block<GrantDisclosure>(disclosure);
}

const ProviderResourceCreationDisclosure* ApprovalDetails::providerResourceCreation()
    const noexcept {
    return block<ProviderResourceCreationDisclosure>(disclosure);
}

const ProviderResourceRevocationDisclosure* ApprovalDetails::providerResourceRevocation()
    const noexcept {
    return block<ProviderResourceRevocationDisclosure>(disclosure);
}

const ResourceOperationDisclosure* ApprovalDetails::resourceOperation() const noexcept {
    return block<ResourceOperationDisclosure>(disclosure);
}

const CredentialDeliveryDisclosure* ApprovalDetails::credentialDelivery() const noexcept {
    return block<CredentialDeliveryDisclosure>(disclosure);
}

const DeployedVerificationDisclosure* ApprovalDetails::deployedVerification() const noexcept {
    return block<DeployedVerificationDisclosure>(disclosure);
}

const RuntimeInjectionDisclosure* ApprovalDetails::runtimeInjection() const noexcept {
    return block<RuntimeInjectionDisclosure>(disclosure);
}

// Absent fields are left out rather than written as null, so a credential with nothing optional
// becomes just provider and verified. The tests ask for presence, not content: a login that is
// present but empty is still written.
json ApprovalCredential::toJSON() const {
    json object = {{"provider", provider}, {"verified", verified}};
    if (accountLogin) {
        object["accountLogin"] = *accountLogin;
    }
    if (accountID) {
        object["accountID"] = *accountID;
    }
    if (verifiedAt) {
        object["verifiedAt"] = recordjson::dateJSON(*verifiedAt);
    }
    if (fingerprint) {
        object["fingerprint"] = *fingerprint;
    }
    if (name) {
        object["name"] = *name;
    }
    return object;
}

// The five fields toJSON may leave out are read with the optional readers; provider and verified,
// which it writes in every case, are read with the plain ones.
ApprovalCredential ApprovalCredential::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A credential");
    ApprovalCredential credential;
    credential.provider = fields.text("provider");
    credential.verified = fields.boolean("verified");
    credential.accountLogin = fields.optionalText("accountLogin");
    credential.accountID = fields.optionalText("accountID");
    credential.verifiedAt = fields.optionalDate("verifiedAt");
    credential.fingerprint = fields.optionalText("fingerprint");
    credential.name = fields.optionalText("name");
    return credential;
}

bool ApprovalDetails::hasDisclosure() const noexcept {
    return !std::holds_alternative<std::monostate>(disclosure);
}

}  // namespace quorvane

// Covers the same six fields that toJSON writes. DisclosureHash calls it when an approval carries
// this block, so a field added to the disclosure's equality may be added here, but one that
// equality ignores must not be.
std::size_t std::hash<quorvane::DeployedVerificationDisclosure>::operator()(
    const quorvane::DeployedVerificationDisclosure& disclosure) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<std::string>{}(disclosure.store.rawValue());
    hashCombine(seed, std::hash<std::string>{}(disclosure.scopeLabel));
    hashCombine(seed, std::hash<std::string>{}(disclosure.project));
    hashCombine(seed, std::hash<std::string>{}(disclosure.environment));
    hashCombine(seed, std::hash<std::int64_t>{}(disclosure.entryCount));
    hashCombine(seed, std::hash<std::string>{}(disclosure.requestDigest));
    return seed;
}

std::size_t std::hash<quorvane::ApprovalDetails>::operator()(
    const quorvane::ApprovalDetails& details) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<std::string>{}(details.project);
    for (const std::string* text : {&details.environment, &details.provider, &details.connection,
                                    &details.operation, &details.reason}) {
        hashCombine(seed, std::hash<std::string>{}(*text));
    }
    hashCombine(seed, std::hash<quorvane::ClientIdentity>{}(details.client));
    // A missing credential adds nothing to the seed, whereas a missing field inside a present
    // credential adds a 0 and so keeps its place in the sequence.
    if (details.credential) {
        const auto& credential = *details.credential;
        hashCombine(seed, std::hash<std::string>{}(credential.provider) + 1);
        hashCombine(seed, std::hash<bool>{}(credential.verified));
        hashCombine(seed, quorvane::hashOptionalText(credential.accountLogin));
        hashCombine(seed, quorvane::hashOptionalText(credential.accountID));
        hashCombine(seed, credential.verifiedAt ? quorvane::hashInstant(*credential.verifiedAt) + 1
                                                : 0);
        hashCombine(seed, quorvane::hashOptionalText(credential.fingerprint));
    }
    // Which block is present counts as well as what it holds.
    hashCombine(seed, details.disclosure.index());
    // The visited variant must hold a value: std::visit throws on a valueless one, and this
    // function is noexcept.
    hashCombine(seed, std::visit(quorvane::DisclosureHash{}, details.disclosure));
    return seed;
}

std::size_t std::hash<quorvane::ProviderConnectionContext>::operator()(
    const quorvane::ProviderConnectionContext& context) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<quorvane::UUID>{}(context.connectionID);
    hashCombine(seed, std::hash<quorvane::UUID>{}(context.approvedActionID));
    // Region and tenant each add a value even when absent. With h as the hash of "eu", a region
    // "eu" without a tenant feeds in h + 1 and then 0, while a tenant "eu" without a region feeds
    // in 0 and then h + 1.
    hashCombine(seed, quorvane::hashOptionalText(context.region));
    hashCombine(seed, quorvane::hashOptionalText(context.tenant));
    // An expiry exactly at the epoch may hash to 0; the added one keeps it apart from having no
    // expiry.
    hashCombine(seed, context.grantExpiry ? quorvane::hashInstant(*context.grantExpiry) + 1 : 0);
    return seed;
}
