/*
 * Turns a minted token's row into the text an owner reads before revoking it, and carries that
 * disclosure and the revocation's result to and from JSON. `describing` takes the names from the
 * document and the digest from `requestDigestOf`, which hashes the list built by `digestFields`.
 * The title and body are then put together from the stored texts, so they need neither the row nor
 * the document. The two hashes at the end cover the fields that equality compares, which keeps
 * equal records on equal hashes.
 */
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;

}  // namespace

std::optional<ProviderResourceRevocationDisclosure>
ProviderResourceRevocationDisclosure::describing(const ProvisionedResource& record,
                                                 const QuorvaneMetadata& document,
                                                 const VaultItem& managingItem) {
    const Project* project = firstWithID(document.projects, record.projectID);
    const Environment* environment = firstWithID(document.environments, record.environmentID);
    // Both pointers are dereferenced below, so a missing project or environment has to end the
    // call here.
    if (project == nullptr || environment == nullptr) {
        return std::nullopt;
    }
    // A null item is allowed: a token whose vault item was removed can still be described, under
    // the substitute label chosen below.
    const VaultItem* item = firstWithID(document.vaultItems, record.vaultItemID);
    ProviderResourceRevocationDisclosure disclosure;
    disclosure.provider = record.provider.title();
    disclosure.resourceKind = record.kind.title();
    disclosure.providerResourceID = record.providerResourceID;
    disclosure.vaultLabel = item != nullptr ? item->label : std::string(removedVaultItemLabel);
    disclosure.project = project->name;
    disclosure.environment = environment->name;
    // The digest takes `managingItem`, not `item`, so it comes out the same whether or not the
    // token's own vault item still exists.
    disclosure.requestDigest = requestDigestOf(record, managingItem);
    return disclosure;
}

std::vector<std::string> ProviderResourceRevocationDisclosure::digestFields(
    const ProvisionedResource& record, const VaultItem& managingItem) {
    // Position matters as well as content: adding, dropping or moving an entry changes the digest
    // of an unchanged row, so digests computed earlier no longer match. "none" holds the sixth
    // place when there is no credential version. Display names are left out, so renaming the
    // project keeps the digest, while a new credential version changes it.
    return {
        "quorvane.resource.revoke.digest",
        record.id.toString(),
        record.providerResourceID,
        record.connectionID.toString(),
        managingItem.keychainAccount,
        managingItem.credentialVersion ? managingItem.credentialVersion->toString() : "none",
        record.projectID.toString(),
        record.environmentID.toString(),
    };
}

std::string ProviderResourceRevocationDisclosure::requestDigestOf(const ProvisionedResource& record,
                                                                  const VaultItem& managingItem) {
    // Needs just the two records and no name lookup, so the digest can be recomputed later and
    // compared with a stored one.
    return CanonicalDigest::hex(digestFields(record, managingItem));
}

std::string ProviderResourceRevocationDisclosure::approvalReason(
    std::string_view evidenceDescription) {
    return std::string(effectSentence) + " " + std::string(evidenceDescription);
}

std::string ProviderResourceRevocationDisclosure::promptTitle() const {
    return "Revoke this " + provider + " " + resourceKind + "?";
}

// The effect sentence is added here, so a `reason` that already came from `approvalReason` would
// show it twice.
std::string ProviderResourceRevocationDisclosure::promptBody(std::string_view clientApprovalLine,
                                                             std::string_view connection,
                                                             std::string_view reason) const {
    std::string body(clientApprovalLine);
    body += "\nProvider: " + provider + " \u00B7 " + std::string(connection);
    body += "\nRevokes: " + resourceKind + " " + providerResourceID;
    body += "\nVault item: " + vaultLabel;
    body += "\nProject / environment: " + project + " / " + environment;
    body += "\n\n" + std::string(effectSentence);
    body += "\n\n" + std::string(reason);
    // The cut shortens the display alone; `requestDigest` keeps its 64 digits. Starting at 0,
    // `substr` accepts a shorter text too and returns all of it.
    body += "\n\nRequest digest: " + requestDigest.substr(0, 16) + "\u2026";
    return body;
}

json ProviderResourceRevocationDisclosure::toJSON() const {
    // The JSON library makes an object of this list because each element is a pair that starts
    // with a text. The keys must stay the same as those `fromJSON` asks for.
    return {{"provider", provider},
            {"resourceKind", resourceKind},
            {"providerResourceID", providerResourceID},
            {"vaultLabel", vaultLabel},
            {"project", project},
            {"environment", environment},
            {"requestDigest", requestDigest}};
}

ProviderResourceRevocationDisclosure ProviderResourceRevocationDisclosure::fromJSON(
    const json& object) {
    recordjson::ObjectFields fields(object, "A token revocation disclosure");
    ProviderResourceRevocationDisclosure disclosure;
    disclosure.provider = fields.text("provider");
    disclosure.resourceKind = fields.text("resourceKind");
    disclosure.providerResourceID = fields.text("providerResourceID");
    disclosure.vaultLabel = fields.text("vaultLabel");
    disclosure.project = fields.text("project");
    disclosure.environment = fields.text("environment");
    // The digest is taken as it was written. It can't be recomputed here, because the row and the
    // managing item aren't part of the JSON.
    disclosure.requestDigest = fields.text("requestDigest");
    return disclosure;
}

json ProviderResourceRevocation::toJSON() const {
    return {{"providerResourceID", providerResourceID}, {"revoked", revoked}};
}

ProviderResourceRevocation ProviderResourceRevocation::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A token revocation result");
    // Braces fill the fields in declaration order and evaluate from left to right, so the
    // identifier is read before the flag.
    return {fields.text("providerResourceID"), fields.boolean("revoked")};
}

}  // namespace quorvane

std::size_t std::hash<quorvane::ProviderResourceRevocationDisclosure>::operator()(
    const quorvane::ProviderResourceRevocationDisclosure& disclosure) const noexcept {
    std::size_t seed = 0;
    // The list holds pointers so that the seven texts are hashed in place; a list of strings would
    // copy each one.
    for (const std::string* field :
         {&disclosure.provider, &disclosure.resourceKind, &disclosure.providerResourceID,
          &disclosure.vaultLabel, &disclosure.project, &disclosure.environment,
          &disclosure.requestDigest}) {
        quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(*field));
    }
    return seed;
}

std::size_t std::hash<quorvane::ProviderResourceRevocation>::operator()(
    const quorvane::ProviderResourceRevocation& result) const noexcept {
    std::size_t seed = std::hash<std::string>{}(result.providerResourceID);
    quorvane::recordjson::hashCombine(seed, std::hash<bool>{}(result.revoked));
    return seed;
}
