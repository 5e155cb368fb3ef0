/*
 * Turns the provisioning vocabulary into text, JSON and Cloudflare token policies. One static
 * table per enum holds its wire texts, and both writing and reading go through that table, so the
 * two directions cannot drift apart. A capability leads to its policy template. The template then
 * picks the fitting groups from a list of permission groups, while a token target checks itself
 * against the template before it becomes a resource map. Reading a template or target from JSON
 * does not run that check. The tables, sets and built-in templates are built on first use and are
 * constant afterwards.
 */
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Bindings.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using recordjson::EnumTexts;

// The texts carry no enumerator beside them, so their position is the only link to the value: the
// first belongs to `cloudflareWorkersDeploy`, the second to `cloudflareDNSEdit`. Reordering the
// enum without this list would change what stored and sent names mean. The other text tables below
// follow the same rule.
const EnumTexts<ProvisioningCapability::Value, ProvisioningCapability::caseCount>&
capabilityTexts() {
    static const EnumTexts<ProvisioningCapability::Value, ProvisioningCapability::caseCount> texts{
        {"cloudflare.workers.deploy", "cloudflare.dns.edit"}};
    return texts;
}

const EnumTexts<ProviderResourceKind::Value, ProviderResourceKind::caseCount>& kindTexts() {
    static const EnumTexts<ProviderResourceKind::Value, ProviderResourceKind::caseCount> texts{
        {"cloudflare.api_token"}};
    return texts;
}

const EnumTexts<ProviderResourceOperation::Value, ProviderResourceOperation::caseCount>&
resourceOperationTexts() {
    static const EnumTexts<ProviderResourceOperation::Value, ProviderResourceOperation::caseCount>
        texts{{"cloudflare.token.create", "cloudflare.token.revoke"}};
    return texts;
}

// These texts do two jobs. They are the JSON form of the scope, and `matchingPermissionGroups`
// compares them with the scopes listed on a permission group, so a changed spelling here would
// leave the templates without a matching group.
const EnumTexts<CloudflarePermissionScope, 2>& permissionScopeTexts() {
    static const EnumTexts<CloudflarePermissionScope, 2> texts{
        {"com.cloudflare.api.account", "com.cloudflare.api.account.zone"}};
    return texts;
}

const EnumTexts<CloudflareTokenTargetKind, 2>& targetKindTexts() {
    static const EnumTexts<CloudflareTokenTargetKind, 2> texts{{"account", "zone"}};
    return texts;
}

// Reads a JSON array in which each element must be a text. An empty array is accepted and gives an
// empty vector; a value that is no array is refused with the key's name in the message.
std::vector<std::string> readCapabilityTextList(const json& value, std::string_view key) {
    if (!value.is_array()) {
        recordjson::fail("The key " + recordjson::quoted(key) + " must hold a list of texts.");
    }
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The index becomes part of the context handed to `within`, so a bad second element of
        // `permissionGroupNames` is reported under "permissionGroupNames[1]" and not just under
        // the key of the whole list.
        texts.push_back(recordjson::within(std::string(key) + "[" + std::to_string(i) + "]",
                                           [&] { return recordjson::readText(value[i], key); }));
    }
    return texts;
}

// Being `noreturn`, a call ends the check it stands in: `validated` reaches its final return only
// for a target that met every condition before it.
[[noreturn]] void refuse(std::string message) {
    throw QuorvaneError::invalidInput(std::move(message));
}

}  // namespace

// --- Provisioning capabilities -------------------------------------------------

const std::string& ProvisioningCapability::rawValue() const noexcept {
    return capabilityTexts().text(value_);
}

// Indexed by the numeric value of the enumerator, so the titles must stay in enum order and number
// exactly `caseCount`.
const std::string& ProvisioningCapability::title() const noexcept {
    static const std::array<std::string, caseCount> titles = {"Deploy Workers scripts",
                                                              "Edit DNS records"};
    return titles[static_cast<std::size_t>(value_)];
}

Provider ProvisioningCapability::provider() const noexcept {
    return Provider::cloudflare;
}

// The Workers capability returns from inside the switch, and the DNS one leaves it for the return
// at the end. A new capability needs its own case here, or it would be handed the DNS template and
// with it the wrong grant.
const CloudflareTokenPolicyTemplate& ProvisioningCapability::policyTemplate() const noexcept {
    switch (value_) {
        case cloudflareWorkersDeploy:
            return CloudflareTokenPolicyTemplate::workersScriptsEditForOneAccount();
        case cloudflareDNSEdit:
            break;
    }
    return CloudflareTokenPolicyTemplate::dnsEditForOneZone();
}

// This set decides whether an existing binding is good enough, through `isCovered`. It is
// deliberately separate from `resourceOperations`, which lists the wider work on a resource and
// feeds the inventory lookup.
const std::set<Operation>& ProvisioningCapability::bindingOperations() const noexcept {
    // Both capabilities count a binding as covering them once it can verify the token.
    static const std::set<Operation> operations = {Operation::cloudflareVerifyToken};
    return operations;
}

// The Workers set holds token verification and two listing operations, while the DNS set also
// holds the creation, update and deletion of records. Changing either set changes the scope kinds
// that `inventoryScopeKinds` derives from it.
const std::set<Operation>& ProvisioningCapability::resourceOperations() const noexcept {
    static const std::set<Operation> workers = {Operation::cloudflareVerifyToken,
                                                Operation::cloudflareWorkerScriptList,
                                                Operation::cloudflareWorkerSecretNameList};
    static const std::set<Operation> dns = {
        Operation::cloudflareVerifyToken, Operation::cloudflareDNSRecordList,
        Operation::cloudflareDNSRecordCreate, Operation::cloudflareDNSRecordUpdate,
        Operation::cloudflareDNSRecordDelete};
    return value_ == cloudflareWorkersDeploy ? workers : dns;
}

std::set<ProviderResourceScopeKind> ProvisioningCapability::inventoryScopeKinds() const {
    std::set<ProviderResourceScopeKind> kinds;
    for (Operation operation : resourceOperations()) {
        // `merge` moves over the kinds not yet collected and leaves duplicates behind in the
        // source set, so a scope kind shared by several operations appears once in the result.
        kinds.merge(ProviderResourceScope::kinds(operation));
    }
    return kinds;
}

// A binding covers the capability when it allows every operation in `bindingOperations`; extra
// operations do no harm. With the present set, a binding that allows only `cloudflareVerifyToken`
// covers both capabilities, whereas one that allows only DNS record listing covers neither.
bool ProvisioningCapability::isCovered(const Binding& binding) const {
    return std::all_of(
        bindingOperations().begin(), bindingOperations().end(),
        [&](Operation operation) { return binding.allowedOperations.contains(operation); });
}

std::optional<ProvisioningCapability> ProvisioningCapability::from(
    std::string_view rawValue) noexcept {
    if (auto value = capabilityTexts().parse(rawValue)) {
        return ProvisioningCapability(*value);
    }
    return std::nullopt;
}

// The order matters to callers, because `supported` walks this array and returns its capabilities
// in the same sequence, Workers before DNS.
const std::array<ProvisioningCapability, ProvisioningCapability::caseCount>&
ProvisioningCapability::allCases() noexcept {
    static const std::array<ProvisioningCapability, caseCount> cases = {cloudflareWorkersDeploy,
                                                                        cloudflareDNSEdit};
    return cases;
}

// Gives an empty list for a provider that no capability belongs to, which
// `ProvisioningSupport::isSupported` reads as a provider without support.
std::vector<ProvisioningCapability> ProvisioningCapability::supported(Provider provider) {
    std::vector<ProvisioningCapability> capabilities;
    for (ProvisioningCapability capability : allCases()) {
        if (capability.provider() == provider) {
            capabilities.push_back(capability);
        }
    }
    return capabilities;
}

void to_json(json& value, ProvisioningCapability capability) {
    value = capability.rawValue();
}

void from_json(const json& value, ProvisioningCapability& capability) {
    capability = capabilityTexts().read(value, {});
}

// --- Provider resource kinds and operations -------------------------------------

const std::string& ProviderResourceKind::rawValue() const noexcept {
    return kindTexts().text(value_);
}

// With a single kind there is nothing to choose by, so the value is not consulted. A second kind
// would need a lookup by value, as in the other `title` methods.
const std::string& ProviderResourceKind::title() const noexcept {
    static const std::string apiToken = "API token";
    return apiToken;
}

std::optional<ProviderResourceKind> ProviderResourceKind::from(std::string_view rawValue) noexcept {
    if (auto value = kindTexts().parse(rawValue)) {
        return ProviderResourceKind(*value);
    }
    return std::nullopt;
}

const std::array<ProviderResourceKind, ProviderResourceKind::caseCount>&
ProviderResourceKind::allCases() noexcept {
    static const std::array<ProviderResourceKind, caseCount> cases = {cloudflareAPIToken};
    return cases;
}

void to_json(json& value, ProviderResourceKind kind) {
    value = kind.rawValue();
}

void from_json(const json& value, ProviderResourceKind& kind) {
    kind = kindTexts().read(value, {});
}

const std::string& ProviderResourceOperation::rawValue() const noexcept {
    return resourceOperationTexts().text(value_);
}

const std::string& ProviderResourceOperation::title() const noexcept {
    static const std::array<std::string, caseCount> titles = {
        "Create a scoped Cloudflare API token", "Revoke a Cloudflare API token Quorvane created"};
    return titles[static_cast<std::size_t>(value_)];
}

Provider ProviderResourceOperation::provider() const noexcept {
    return Provider::cloudflare;
}

std::optional<ProviderResourceOperation> ProviderResourceOperation::from(
    std::string_view rawValue) noexcept {
    if (auto value = resourceOperationTexts().parse(rawValue)) {
        return ProviderResourceOperation(*value);
    }
    return std::nullopt;
}

// Must list `caseCount` operations; the array type fixes the length but would fill a forgotten
// entry with the default, `cloudflareTokenCreate`.
const std::array<ProviderResourceOperation, ProviderResourceOperation::caseCount>&
ProviderResourceOperation::allCases() noexcept {
    static const std::array<ProviderResourceOperation, caseCount> cases = {cloudflareTokenCreate,
                                                                           cloudflareTokenRevoke};
    return cases;
}

void to_json(json& value, ProviderResourceOperation operation) {
    value = operation.rawValue();
}

void from_json(const json& value, ProviderResourceOperation& operation) {
    operation = resourceOperationTexts().read(value, {});
}

const std::string& rawValue(CloudflarePermissionScope scope) noexcept {
    return permissionScopeTexts().text(scope);
}

const std::string& rawValue(CloudflareTokenTargetKind kind) noexcept {
    return targetKindTexts().text(kind);
}

void to_json(json& value, CloudflarePermissionScope scope) {
    value = rawValue(scope);
}

void from_json(const json& value, CloudflarePermissionScope& scope) {
    scope = permissionScopeTexts().read(value, {});
}

void to_json(json& value, CloudflareTokenTargetKind kind) {
    value = rawValue(kind);
}

void from_json(const json& value, CloudflareTokenTargetKind& kind) {
    kind = targetKindTexts().read(value, {});
}

// --- Support -------------------------------------------------------------------

const std::set<Provider>& ProvisioningSupport::providers() noexcept {
    static const std::set<Provider> providers = {Provider::cloudflare};
    return providers;
}

// The set is tested first, so the list of capabilities is built only for a provider that is in it.
// `ProvisioningConversation::unsupported` relies on this answer before it looks at the capability.
bool ProvisioningSupport::isSupported(Provider provider) {
    return providers().contains(provider) && !ProvisioningCapability::supported(provider).empty();
}

// --- Policy templates ------------------------------------------------------------

const CloudflareTokenPolicyTemplate&
CloudflareTokenPolicyTemplate::workersScriptsEditForOneAccount() noexcept {
    // The named accessors pick by position in `all`. Swapping the two entries there would hand the
    // DNS grant to the Workers capability and the reverse, without a compile error.
    return all()[0];
}

const CloudflareTokenPolicyTemplate& CloudflareTokenPolicyTemplate::dnsEditForOneZone() noexcept {
    return all()[1];
}

// The vector is never changed after it is built, which keeps the references returned by the named
// accessors valid for the rest of the program.
const std::vector<CloudflareTokenPolicyTemplate>& CloudflareTokenPolicyTemplate::all() noexcept {
    // Built once on first use; the initialisation of a function-local static is safe when
    // two threads reach it together.
    static const std::vector<CloudflareTokenPolicyTemplate> templates = {
        {"cloudflare.workers_scripts_edit.account.v1",
         "Workers Scripts Edit for one account",
         {"Workers Scripts Edit", "Workers Scripts Write"},
         CloudflarePermissionScope::account,
         CloudflareTokenTargetKind::account,
         "Create, update and delete Workers scripts in this one account. It grants no DNS, "
         "zone, billing or account-settings access."},
        {"cloudflare.dns_edit.zone.v1",
         "Zone DNS Edit for one zone",
         {"DNS Write", "Zone DNS Edit", "DNS Records Write"},
         CloudflarePermissionScope::zone,
         CloudflareTokenTargetKind::zone,
         "Read and change DNS records in this one zone. It grants no access to other zones, to "
         "Workers, to billing or to account settings."},
    };
    return templates;
}

// Returns a copy, so the caller may keep or alter it without touching the built-in template.
std::optional<CloudflareTokenPolicyTemplate> CloudflareTokenPolicyTemplate::withID(
    std::string_view id) {
    for (const auto& candidate : all()) {
        if (candidate.id == id) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Filters the listing without ranking or merging it: the order is kept, and a group listed twice
// comes back twice. For the DNS template, a group named "DNS Write" with a canonical ID and the
// scope "com.cloudflare.api.account.zone" is kept. The same group with only
// "com.cloudflare.api.account" is dropped, because scopes are compared as whole texts and not as
// prefixes.
std::vector<CloudflarePermissionGroup> CloudflareTokenPolicyTemplate::matchingPermissionGroups(
    const std::vector<CloudflarePermissionGroup>& groups, const VaultSecret& managing) const {
    const std::string& scope = rawValue(requiredScope);
    std::vector<CloudflarePermissionGroup> matching;
    for (const auto& group : groups) {
        bool named = std::find(permissionGroupNames.begin(), permissionGroupNames.end(),
                               group.name) != permissionGroupNames.end();
        bool scoped =
            std::find(group.scopes.begin(), group.scopes.end(), scope) != group.scopes.end();
        if (CloudflareTokenTarget::isCanonicalID(group.id) && named && scoped &&
            !managing.occurs(group.id) && !managing.occurs(group.name)) {
            matching.push_back(group);
        }
    }
    return matching;
}

json CloudflareTokenPolicyTemplate::toJSON() const {
    return {{"id", id},
            {"displayName", displayName},
            {"permissionGroupNames", permissionGroupNames},
            {"requiredScope", rawValue(requiredScope)},
            {"targetKind", rawValue(targetKind)},
            {"effect", effect}};
}

// Both enums are read through their tables, inside `within` so that a failure names the field. The
// list of names may be empty, and such a template then matches no permission group at all.
CloudflareTokenPolicyTemplate CloudflareTokenPolicyTemplate::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A token policy template");
    CloudflareTokenPolicyTemplate policy;
    policy.id = fields.text("id");
    policy.displayName = fields.text("displayName");
    policy.permissionGroupNames =
        readCapabilityTextList(fields.require("permissionGroupNames"), "permissionGroupNames");
    policy.requiredScope = recordjson::within("requiredScope", [&] {
        return permissionScopeTexts().read(fields.require("requiredScope"), "requiredScope");
    });
    policy.targetKind = recordjson::within("targetKind", [&] {
        return targetKindTexts().read(fields.require("targetKind"), "targetKind");
    });
    policy.effect = fields.text("effect");
    return policy;
}

// --- Targets ---------------------------------------------------------------------

bool CloudflareTokenTarget::isCanonicalID(std::string_view text) {
    // The length comes first, so an over-long text is never scanned.
    if (text.size() != 32) {
        return false;
    }
    // Upper-case digits are refused and not folded: 32 times "a" passes, 32 times "A" does not.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The template's `targetKind` decides what the zone must be. A zone template needs one that is
// canonical, and an account template needs the optional to be unset, so even a present but empty
// text is refused.
CloudflareTokenTarget CloudflareTokenTarget::validated(
    const CloudflareTokenPolicyTemplate& policy) const {
    if (!isCanonicalID(accountID)) {
        refuse("A Cloudflare account ID must be 32 lowercase hexadecimal characters.");
    }
    switch (policy.targetKind) {
        case CloudflareTokenTargetKind::zone:
            // Presence is tested before the dereference, so a missing zone and a malformed one end
            // in the same refusal.
            if (!zoneID || !isCanonicalID(*zoneID)) {
                refuse("The " + policy.displayName +
                       " template needs a zone ID of 32 lowercase hexadecimal characters.");
            }
            break;
        case CloudflareTokenTargetKind::account:
            // Any zone at all, an empty one included, would widen or confuse the grant.
            if (zoneID) {
                refuse("The " + policy.displayName +
                       " template is scoped to an account and takes no zone.");
            }
            break;
    }
    return *this;
}

std::map<std::string, std::string> CloudflareTokenTarget::resourceMap(
    const CloudflareTokenPolicyTemplate& policy) const {
    // Validation must come first: it guarantees that a zone template has a zone, which the
    // dereference below depends on, and that only hexadecimal digits are joined to the resource
    // name.
    CloudflareTokenTarget target = validated(policy);
    if (policy.targetKind == CloudflareTokenTargetKind::zone) {
        // A zone grant names the zone alone; the account ID is checked above but does not appear
        // in the key.
        return {{"com.cloudflare.api.account.zone." + *target.zoneID, "*"}};
    }
    return {{"com.cloudflare.api.account." + target.accountID, "*"}};
}

std::string CloudflareTokenTarget::sheetDescription() const {
    std::string text = "account " + accountID;
    if (zoneID) {
        text += ", zone " + *zoneID;
    }
    return text;
}

json CloudflareTokenTarget::toJSON() const {
    json object = {{"accountID", accountID}};
    if (zoneID) {
        object["zoneID"] = *zoneID;
    }
    return object;
}

// A missing zone is read back as an unset optional, matching how `toJSON` leaves the key out. The
// IDs are not checked here, so a target that was read still has to pass `validated`.
CloudflareTokenTarget CloudflareTokenTarget::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A Cloudflare token target");
    return {fields.text("accountID"), fields.optionalText("zoneID")};
}

}  // namespace quorvane

// Mixes in every field that the defaulted equality compares, so a new field belongs in both. The
// names are hashed in list order, which fits equality too: templates whose names differ only in
// order are not equal.
std::size_t std::hash<quorvane::CloudflareTokenPolicyTemplate>::operator()(
    const quorvane::CloudflareTokenPolicyTemplate& policy) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<std::string>{}(policy.id);
    hashCombine(seed, std::hash<std::string>{}(policy.displayName));
    for (const auto& name : policy.permissionGroupNames) {
        hashCombine(seed, std::hash<std::string>{}(name));
    }
    hashCombine(seed, static_cast<std::size_t>(policy.requiredScope));
    hashCombine(seed, static_cast<std::size_t>(policy.targetKind));
    hashCombine(seed, std::hash<std::string>{}(policy.effect));
    return seed;
}

std::size_t std::hash<quorvane::CloudflareTokenTarget>::operator()(
    const quorvane::CloudflareTokenTarget& target) const noexcept {
    std::size_t seed = std::hash<std::string>{}(target.accountID);
    // An absent zone contributes 0 and a present one its hash plus 1, which keeps an unset zone
    // apart from a zone text whose hash is 0. The addition is unsigned and may wrap to 0; that
    // costs at most a collision, which equality then resolves.
    quorvane::recordjson::hashCombine(
        seed, target.zoneID ? std::hash<std::string>{}(*target.zoneID) + 1 : 0);
    return seed;
}
