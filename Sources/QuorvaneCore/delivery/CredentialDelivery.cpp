/*
 * Carries a credential delivery from request to result: which store an operation writes to,
 * whether a destination is well formed, which bytes of a vault item may leave, and the sentences
 * shown before and after. A DeliveryDestination built from a resource scope is the common thread;
 * its sheetLine() is worded into the disclosure, the outcome and the verification rows. The
 * records turn to JSON and back here, with hashes for them at the end. AgentSources, apart from
 * these, keeps the list of vault items an agent may deliver through a binding, inside the metadata
 * document it is handed.
 */
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/DeliveryRecordSupport.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using deliveryrecords::sameText;
using recordjson::ObjectFields;

// Spelled out rather than taken from std::isalpha, whose answer depends on the locale and which is
// undefined for a negative char.
bool isASCIILetter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isASCIIDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// "^[A-Za-z_$][A-Za-z0-9_$]*$" for Worker secrets, the same without "$" for Vercel.
bool isIdentifierName(std::string_view name, bool allowsDollar) {
    // The dollar sign is part of this test, so where it is allowed it may stand at the front and
    // further on. Digits are added only for the later characters: "_KEY2" passes, "2KEY" does not,
    // and "$KEY" passes for a Worker secret but not for Vercel.
    auto startsWell = [&](char c) {
        return isASCIILetter(c) || c == '_' || (allowsDollar && c == '$');
    };
    // The empty test has to come first, because front() and begin() + 1 are undefined on an empty
    // name.
    return !name.empty() && startsWell(name.front()) &&
           std::all_of(name.begin() + 1, name.end(),
                       [&](char c) { return startsWell(c) || isASCIIDigit(c); });
}

// A closed list: control characters, line breaks, double quotes and the bytes of non-ASCII text
// all fall to the default branch and are refused, so a scope label stays on one line of plain
// ASCII in the sentences built from it.
bool isScopeLabelCharacter(char c) noexcept {
    switch (c) {
        case ' ':
        case '.':
        case '_':
        case ':':
        case '/':
        case '@':
        case '(':
        case ')':
        case '\'':
        case '-':
            return true;
        default:
            return isASCIILetter(c) || isASCIIDigit(c);
    }
}

std::string quotedLabel(std::string_view label) {
    return "\"" + std::string(label) + "\"";
}

// The vault's name, read from typed rows or from the stored rows as they are.
template <typename Row>
std::optional<std::string> vaultName(const std::vector<Row>& vaults, const UUID& vaultID) {
    // The first row with the id wins. Stored JSON rows are read leniently: one whose id or name is
    // missing or is no string is passed over instead of failing the lookup, since the name only
    // decorates a sentence.
    for (const auto& vault : vaults) {
        if constexpr (std::is_same_v<Row, json>) {
            auto id = vault.find("id");
            auto name = vault.find("name");
            if (id != vault.end() && id->is_string() && name != vault.end() && name->is_string() &&
                UUID::parse(id->template get<std::string>()) == vaultID) {
                return name->template get<std::string>();
            }
        } else {
            if (vault.id == vaultID) {
                return vault.name;
            }
        }
    }
    return std::nullopt;
}

// A missing key is a valid answer, meaning no field was named; a key that is present but holds an
// unknown number is a failure, so a damaged request is never mistaken for one that names no field.
std::optional<CompositeCredentialField> optionalField(const ObjectFields& fields,
                                                      std::string_view key) {
    const json* value = fields.find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::int64_t number = recordjson::readInteger(*value, key);
    // The range is checked before the cast to eight bits. Without it 257 would wrap to 1 and be
    // read as the field numbered 1.
    if (number >= 0 && number <= 255) {
        if (auto field = compositeCredentialField(static_cast<std::uint8_t>(number))) {
            return field;
        }
    }
    recordjson::fail("The key " + recordjson::quoted(key) +
                     " must hold a credential field number from 1 to 7.");
}

// The words follow the enumerators' order, as label(DeliveryTarget) does. Being local to the
// function, the table is built at the first call, so it can be used while other static objects are
// still being set up.
const recordjson::EnumTexts<DeliveryTarget, 3>& targetTexts() {
    static const recordjson::EnumTexts<DeliveryTarget, 3> table{
        {"production", "preview", "development"}};
    return table;
}

const recordjson::EnumTexts<DeployedVerificationReport::Outcome, 3>& outcomeTexts() {
    static const recordjson::EnumTexts<DeployedVerificationReport::Outcome, 3> table{
        {"present", "absent", "not-checked"}};
    return table;
}

// Shared by the three records that carry a destination: the disclosure, the outcome and a
// verification row.
DeliveryDestination readDestination(const ObjectFields& fields) {
    return recordjson::within("destination", [&] {
        return DeliveryDestination::fromJSON(fields.require("destination"));
    });
}

// A value that is no string and a word this build does not know end in the same failure; no status
// is substituted, because isLive() would then answer for a state nobody recorded.
DeployedCredentialStatus readStatus(const json& value) {
    if (value.is_string()) {
        if (auto status =
                deployedCredentialStatusFromRawValue(value.get_ref<const std::string&>())) {
            return *status;
        }
    }
    recordjson::fail("The key \"status\" holds a value this build does not know.");
}

}  // namespace

// --- Secret stores --------------------------------------------------------------------

Provider SecretStore::provider() const noexcept {
    // The switch has no default, so a compiler that checks enumerations can point at a store added
    // without its case. The last store is answered after the switch, which gives the function a
    // value on every path; scopeKind(), nameListOperation() and isCanonicalName() follow the same
    // pattern.
    switch (value_) {
        case cloudflareWorkerSecret:
            return Provider::cloudflare;
        case vercelEnvironmentVariable:
            return Provider::vercel;
        case githubActionsSecret:
            break;
    }
    return Provider::github;
}

// The counterpart of DeliveryDestination::from(), which goes from the scope's kind to the store.
// The pairs must agree in both places.
ProviderResourceScopeKind SecretStore::scopeKind() const noexcept {
    switch (value_) {
        case cloudflareWorkerSecret:
            return ProviderResourceScopeKind::cloudflareWorkerScript;
        case vercelEnvironmentVariable:
            return ProviderResourceScopeKind::vercelProject;
        case githubActionsSecret:
            break;
    }
    return ProviderResourceScopeKind::githubRepository;
}

const std::string& SecretStore::label() const noexcept {
    // The store's value is the index, so the entries must stay in the order Worker, Vercel,
    // GitHub. The same holds for the other tables in these methods that are sized by caseCount.
    static const std::array<std::string, caseCount> labels = {
        "Worker secret", "Environment variable", "Actions secret"};
    return labels[value_];
}

const std::string& SecretStore::inlineLabel() const noexcept {
    // For use inside a sentence: the first word is in lower case, except "Actions", which is the
    // name of GitHub's feature.
    static const std::array<std::string, caseCount> labels = {
        "worker secret", "environment variable", "Actions secret"};
    return labels[value_];
}

const std::vector<Operation>& SecretStore::deliveryOperations() const noexcept {
    // Vercel lists a create and an update, where the other two stores have one put. The reference
    // points at a static table, so it stays valid for callers that keep it.
    static const std::array<std::vector<Operation>, caseCount> operations = {
        std::vector<Operation>{Operation::cloudflareWorkerSecretPut},
        std::vector<Operation>{Operation::vercelEnvCreate, Operation::vercelEnvUpdate},
        std::vector<Operation>{Operation::githubActionsSecretPut}};
    return operations[value_];
}

Operation SecretStore::nameListOperation() const noexcept {
    switch (value_) {
        case cloudflareWorkerSecret:
            return Operation::cloudflareWorkerSecretNameList;
        case vercelEnvironmentVariable:
            return Operation::vercelEnvList;
        case githubActionsSecret:
            break;
    }
    return Operation::githubActionsSecretNameList;
}

bool SecretStore::usesTargets() const noexcept {
    return value_ == vercelEnvironmentVariable;
}

bool SecretStore::returnsIdentifier() const noexcept {
    return value_ == vercelEnvironmentVariable;
}

std::size_t SecretStore::maximumValueBytes() const noexcept {
    // In bytes, not characters: 5 KiB for a Worker secret (5 × 1024 = 5120), 60 KiB for a Vercel
    // variable (60 × 1024 = 61440) and 48 KiB for an Actions secret (48 × 1024 = 49152).
    static constexpr std::array<std::size_t, caseCount> limits = {5120, 61440, 49152};
    return limits[value_];
}

// Both CredentialDeliveryDisclosure::build() and CredentialDeliveryOutcome::composeEffect() take
// their wording from here, so what the owner approves and what is recorded afterwards say the same
// about deployment.
const std::string& SecretStore::deploymentSentence() const noexcept {
    static const std::array<std::string, caseCount> sentences = {
        std::string(CredentialDeliveryDisclosure::immediateDeploymentSentence),
        std::string(CredentialDeliveryDisclosure::deploymentNeededSentence),
        std::string(CredentialDeliveryDisclosure::nextWorkflowRunSentence)};
    return sentences[value_];
}

bool SecretStore::isCanonicalName(std::string_view name) const noexcept {
    // The length limit is common to the three stores and comes before their own rules: 128 bytes
    // pass, 129 do not. The rule for GitHub names lives in ResourceFieldRules.
    if (name.empty() || name.size() > 128) {
        return false;
    }
    switch (value_) {
        case cloudflareWorkerSecret:
            return isIdentifierName(name, true);
        case vercelEnvironmentVariable:
            return isIdentifierName(name, false);
        case githubActionsSecret:
            break;
    }
    return ResourceFieldRules::isCanonicalGitHubSecretName(name);
}

// Resource and provider must both match, so an operation on a like-named resource of another
// provider gives nothing. Callers have to handle the empty answer, which is what an operation
// outside the three stores yields.
std::optional<SecretStore> SecretStore::of(Operation operation) noexcept {
    ResourceKind resource = operation.taxonomy().resource;
    Provider provider = operation.provider();
    if (resource == ResourceKind::workerSecret && provider == Provider::cloudflare) {
        return cloudflareWorkerSecret;
    }
    if (resource == ResourceKind::environmentVariable && provider == Provider::vercel) {
        return vercelEnvironmentVariable;
    }
    if (resource == ResourceKind::actionsSecret && provider == Provider::github) {
        return githubActionsSecret;
    }
    return std::nullopt;
}

// --- Targets and statuses -------------------------------------------------------------

const std::string& label(DeliveryTarget target) noexcept {
    static const std::array<std::string, 3> labels = {"Production", "Preview", "Development"};
    return labels[static_cast<std::size_t>(target)];
}

// Feeds the disclosure's live traffic flag. It looks at the deployment target alone; whether the
// Quorvane environment is a production one is a separate question that build() asks of the
// environment.
bool isLiveTraffic(DeliveryTarget target) noexcept {
    return target == DeliveryTarget::production;
}

const std::string& label(DeployedCredentialStatus status) noexcept {
    // Indexed by the enumerator, so the order has to stay delivered, verifyFailed, superseded,
    // revoked.
    static const std::array<std::string, 4> labels = {"Delivered", "Not verified", "Superseded",
                                                      "Revoked"};
    return labels[static_cast<std::size_t>(status)];
}

// A delivery whose verification failed still counts as live: the check not succeeding does not
// show that the value is gone from the store. Superseded and revoked deliveries do not count.
bool isLive(DeployedCredentialStatus status) noexcept {
    return status == DeployedCredentialStatus::delivered ||
           status == DeployedCredentialStatus::verifyFailed;
}

// Four fields have words of their own; any other is written as "field" and its stored number, so a
// stored value of n gives "fieldn" with the number in place of n. Giving one of those a word later
// changes the text that compositeCredentialFieldNamed() accepts for it.
std::string wireName(CompositeCredentialField field) {
    switch (field) {
        case CompositeCredentialField::token:
            return "token";
        case CompositeCredentialField::identifier:
            return "identifier";
        case CompositeCredentialField::secret:
            return "secret";
        case CompositeCredentialField::document:
            return "document";
        default:
            return "field" + std::to_string(storedValue(field));
    }
}

// Compares against wireName() itself instead of keeping a second table, so the two directions
// cannot drift apart. The match is exact, case included, and an unknown name gives nothing.
std::optional<CompositeCredentialField> compositeCredentialFieldNamed(std::string_view text) {
    for (auto field : allCompositeCredentialFields) {
        if (wireName(field) == text) {
            return field;
        }
    }
    return std::nullopt;
}

// --- Destinations ---------------------------------------------------------------------

std::optional<DeliveryDestination> DeliveryDestination::from(const ProviderResourceScope& scope,
                                                             std::string name,
                                                             std::optional<DeliveryTarget> target) {
    // Picks the store and the scope member that names the container in one switch, then builds the
    // destination once at the end. The name and the container's text are taken as they come;
    // isWellFormed() is the test of their form.
    SecretStore store;
    const std::optional<std::string>* container = nullptr;
    switch (scope.kind) {
        case ProviderResourceScopeKind::cloudflareWorkerScript:
            store = SecretStore::cloudflareWorkerSecret;
            container = &scope.scriptName;
            // A Worker secret has no target, so one that was passed in is dropped rather than
            // refused. Keeping it would make isWellFormed() fail and would set apart two
            // destinations that are the same entry.
            target.reset();
            break;
        // The target is kept as given, even when there is none. A Vercel destination without a
        // target can therefore be built here, but isWellFormed() turns it down.
        case ProviderResourceScopeKind::vercelProject:
            store = SecretStore::vercelEnvironmentVariable;
            container = &scope.projectID;
            break;
        case ProviderResourceScopeKind::githubRepository:
            store = SecretStore::githubActionsSecret;
            container = &scope.repository;
            target.reset();
            break;
        // A zone or a whole account is no place an entry can be written into, so these scopes have
        // no destination.
        case ProviderResourceScopeKind::cloudflareZone:
        case ProviderResourceScopeKind::cloudflareAccount:
        case ProviderResourceScopeKind::vercelAccount:
            return std::nullopt;
    }
    // The kind alone is not enough: a scope may say it is a Vercel project and carry no project
    // id. The pointer is tested first because it stays null if the kind matches none of the cases.
    if (container == nullptr || !container->has_value()) {
        return std::nullopt;
    }
    return DeliveryDestination{store, std::move(name), target, **container, scope.label};
}

bool DeliveryDestination::isWellFormed() const {
    // The target must be there exactly when the store uses one: a Vercel variable without a target
    // fails, and so does a Worker secret with one.
    if (!store.isCanonicalName(name) || target.has_value() != store.usesTargets()) {
        return false;
    }
    // The label is limited to 96 bytes. The empty test is needed on its own, because all_of is
    // true for an empty range.
    if (scopeLabel.empty() || scopeLabel.size() > 96 ||
        !std::all_of(scopeLabel.begin(), scopeLabel.end(), isScopeLabelCharacter)) {
        return false;
    }
    // The container id is held to the rule of its own provider, so a value that suits one store is
    // not accepted for another by accident.
    switch (store) {
        case SecretStore::cloudflareWorkerSecret:
            return ProviderResourceScope::isCanonicalScriptName(scopeID);
        case SecretStore::vercelEnvironmentVariable:
            return ProviderResourceScope::isCanonicalVercelProjectID(scopeID);
        case SecretStore::githubActionsSecret:
            break;
    }
    return ProviderResourceScope::isCanonicalGitHubRepository(scopeID);
}

std::vector<std::string> DeliveryDestination::canonicalFields() const {
    // The list has six entries in a fixed order whatever the store. "none" holds the target's
    // place, so a missing target does not shift the scope id into its position; changing the order
    // or that word changes what is derived from these fields.
    return {"destination", store.rawValue(), name, target ? rawValue(*target) : "none",
            scopeID,       scopeLabel};
}

std::string DeliveryDestination::containerLine() const {
    // For GitHub the repository itself is always shown, because the label may be a name somebody
    // chose: "acme/site (Main site)". When label and repository are the same text it is shown
    // once. The other stores show their label.
    if (store != SecretStore::githubActionsSecret) {
        return scopeLabel;
    }
    if (scopeLabel == scopeID) {
        return scopeID;
    }
    return scopeID + " (" + scopeLabel + ")";
}

// The one wording of a destination used in this code, for example "Environment variable API_KEY
// (production) on web-app", or "Worker secret API_TOKEN on edge-api" where there is no target.
std::string DeliveryDestination::sheetLine() const {
    std::string line = store.label() + " " + name;
    if (target) {
        line += " (" + platform::text::lowercased(label(*target)) + ")";
    }
    return line + " on " + containerLine();
}

// The texts go through sameText, and the hash at the end of the code puts the same texts through
// textHash. The two must keep the same idea of equal text, or equal destinations would land in
// different hash buckets.
bool operator==(const DeliveryDestination& a, const DeliveryDestination& b) {
    return a.store == b.store && sameText(a.name, b.name) && a.target == b.target &&
           sameText(a.scopeID, b.scopeID) && sameText(a.scopeLabel, b.scopeLabel);
}

// --- Requests ---------------------------------------------------------------------------

json CredentialDeliveryRequest::toJSON() const {
    // The ids and the name are always written, while the field, the target and the rotation appear
    // only when set. The field goes out as its stored number and the target as its word, which is
    // what fromJSON() expects for each.
    json object = {{"projectID", projectID.toString()},
                   {"environmentID", environmentID.toString()},
                   {"bindingID", bindingID.toString()},
                   {"sourceVaultItemID", sourceVaultItemID.toString()},
                   {"destinationName", destinationName}};
    if (sourceField) {
        object["sourceField"] = storedValue(*sourceField);
    }
    if (target) {
        object["target"] = rawValue(*target);
    }
    if (rotationID) {
        object["rotationID"] = rotationID->toString();
    }
    return object;
}

CredentialDeliveryRequest CredentialDeliveryRequest::fromJSON(const json& object) {
    ObjectFields fields(object, "A delivery request");
    CredentialDeliveryRequest request;
    request.projectID = fields.uuid("projectID");
    request.environmentID = fields.uuid("environmentID");
    request.bindingID = fields.uuid("bindingID");
    request.sourceVaultItemID = fields.uuid("sourceVaultItemID");
    request.sourceField = optionalField(fields, "sourceField");
    request.destinationName = fields.text("destinationName");
    // Absent is allowed here because only Vercel uses targets, and the request does not say which
    // store it is for. A target that is present must be one of the three known words.
    if (const json* value = fields.find("target")) {
        request.target = targetTexts().read(*value, "target");
    }
    request.rotationID = fields.optionalUUID("rotationID");
    return request;
}

// --- Sources --------------------------------------------------------------------------

std::string CredentialDeliverySource::notCompositeRefusal(std::string_view label) {
    // The closing words are a promise: they hold only as long as delivered(), which raises this
    // refusal, runs before anything goes to the provider. The same goes for the refusal below.
    return quotedLabel(label) +
           " holds one value rather than named fields, so a delivery of it cannot name one. "
           "Nothing was sent.";
}

std::string CredentialDeliverySource::envelopeRefusal(std::string_view label) {
    return quotedLabel(label) +
           " holds more than one field, and what is stored for it is an envelope carrying every "
           "one of them. A delivery writes one named field into one named destination, so this "
           "delivery has to say which. Nothing was read out and nothing was sent.";
}

// Needs only the field's name, so it can run before any secret is at hand. Naming no field passes,
// since that is right for an item with a single value. The two refusals differ in kind: token is
// an invalid request, while a refresh token is something policy does not let out.
void CredentialDeliverySource::validate(std::optional<CompositeCredentialField> field) {
    if (field == CompositeCredentialField::token) {
        throw QuorvaneError::invalidInput(std::string(tokenIsNotAHalf));
    }
    if (field == CompositeCredentialField::refreshToken) {
        throw QuorvaneError::policyDenied(std::string(userGrantIsNotDeliverable));
    }
}

VaultSecret CredentialDeliverySource::delivered(const VaultSecret& secret,
                                                std::optional<CompositeCredentialField> field,
                                                std::string_view sourceLabel) {
    // The fields that may never be named are turned away before the secret's bytes are looked at.
    validate(field);
    // Whether the item is an envelope is decided from the stored bytes, not from its label or from
    // what the request claims. The two branches below then insist that the request agrees.
    bool isEnvelope = secret.withBytes(
        [](platform::ByteView bytes) { return CompositeCredential::layout(bytes).has_value(); });
    if (!isEnvelope) {
        // Naming a field of a plain value is refused instead of ignored; otherwise the approval
        // would speak of one field while the whole value was sent.
        if (field) {
            throw QuorvaneError::policyDenied(notCompositeRefusal(sourceLabel));
        }
        return secret;
    }
    // Without this the entire envelope, with each field in it, would be written into one
    // destination.
    if (!field) {
        throw QuorvaneError::policyDenied(envelopeRefusal(sourceLabel));
    }
    // The bytes are copied into a VaultSecret inside the callback, so the view it was lent does
    // not outlive the call and the result is again held as a secret.
    VaultSecret copy = CompositeCredential::withCompositeField(
        secret, *field, [](platform::ByteView bytes) { return VaultSecret(bytes); });
    // The envelope may lack the named field or hold it empty. Sending nothing would blank the
    // entry at the provider, so this stops with an error that names the item and the field.
    if (copy.isEmpty()) {
        throw QuorvaneError::invalidInput(quotedLabel(sourceLabel) + " has no " +
                                          std::string(defaultLabel(*field)) + " to deliver.");
    }
    return copy;
}

// --- Disclosure -------------------------------------------------------------------------

CredentialDeliveryDisclosure CredentialDeliveryDisclosure::build(
    const QuorvaneMetadata& document, const CredentialDeliveryRequest& request,
    const VaultItem& source, const DeliveryDestination& destination, const Project& project,
    const Environment& environment, const std::optional<std::string>& requester,
    std::string requestDigest) {
    // The document is consulted only for vault names and rotations. The source, project,
    // environment and destination are taken as passed, so the caller must have resolved them from
    // this same request; nothing here checks that they belong together.
    CredentialDeliveryDisclosure disclosure;
    disclosure.sourceLabel = source.label;
    // With a single vault its name would tell nothing apart. From two on, the label becomes for
    // instance "Deploy token (in the vault Work)", and that longer text is what the action line
    // quotes and what is stored as the source label.
    if (document.vaults.size() >= 2) {
        if (auto name = vaultName(document.vaults, source.vaultID)) {
            disclosure.sourceLabel += " (in the vault " + *name + ")";
        }
    }
    const std::string& deployment = destination.store.deploymentSentence();
    // The action line depends on the request, not on the item: with a field named it promises that
    // one field and nothing else, which is what CredentialDeliverySource::delivered() enforces
    // when the value is taken out.
    if (request.sourceField) {
        std::string fieldLabel(defaultLabel(*request.sourceField));
        disclosure.actionLine = "Write the " + fieldLabel + " of the vault item " +
                                quotedLabel(disclosure.sourceLabel) +
                                " here \u2014 that one field of it and nothing else \u2014 "
                                "creating this entry or replacing what is there. " +
                                deployment;
        disclosure.sourceFieldLabel = fieldLabel;
        disclosure.sourceFieldNote =
            std::string(CredentialDeliverySource::oneFieldPerApprovalRationale);
    } else {
        disclosure.actionLine =
            "Write the value of the vault item " + quotedLabel(disclosure.sourceLabel) +
            " here, creating this entry or replacing what is there. " + deployment;
    }
    disclosure.isProductionEnvironment = environment.isProduction();
    disclosure.isLiveTrafficTarget =
        destination.target.has_value() && isLiveTraffic(*destination.target);
    // One warning at most, with the environment's first. A staging environment delivered to
    // Vercel's production target gets the live traffic sentence; a production environment gets the
    // production sentence whatever the target. Both flags are recorded all the same, so neither
    // fact is lost.
    if (disclosure.isProductionEnvironment) {
        disclosure.productionWarning = std::string(productionSentence);
    } else if (disclosure.isLiveTrafficTarget) {
        disclosure.productionWarning = std::string(liveTrafficSentence);
    }
    if (destination.store == SecretStore::vercelEnvironmentVariable) {
        disclosure.targetNote = std::string(DeliveryDestination::oneTargetPerApprovalRationale);
    }
    // Asks the operation that lists the store's names whether the provider sends values back with
    // them, rather than naming stores here, so the sentence follows the taxonomy.
    if (destination.store.nameListOperation().taxonomy().providerReturnsValues) {
        disclosure.valueDisclosure = std::string(valueReturningStoreSentence);
    }
    // A rotation id that matches no rotation in the document simply leaves the note out; it does
    // not stop the disclosure.
    if (request.rotationID) {
        for (const auto& rotation : document.rotations) {
            if (rotation.id == *request.rotationID) {
                disclosure.rotationNote =
                    "This is one step of a rotation. " + rotation.progressSummary() +
                    " The old credential stays valid until every destination is delivered and "
                    "verified.";
                break;
            }
        }
    }
    // Present only when an agent asked. A delivery the owner started has no requester and gets no
    // such note.
    if (requester) {
        disclosure.requesterNote = "An agent asked for this delivery \u2014 " + *requester +
                                   ". Approving it here is the only authorization the agent "
                                   "gets; it never sees the value.";
    }
    disclosure.destinationLine = destination.sheetLine();
    disclosure.safetyLine = std::string(safetySentence);
    disclosure.sourceVaultItemID = source.id;
    disclosure.destination = destination;
    disclosure.project = project.name;
    disclosure.environment = environment.name;
    disclosure.requestDigest = std::move(requestDigest);
    return disclosure;
}

json CredentialDeliveryDisclosure::toJSON() const {
    json object = {{"destinationLine", destinationLine},
                   {"actionLine", actionLine},
                   {"safetyLine", safetyLine},
                   {"sourceLabel", sourceLabel},
                   {"sourceVaultItemID", sourceVaultItemID.toString()},
                   {"destination", destination.toJSON()},
                   {"project", project},
                   {"environment", environment},
                   {"isProductionEnvironment", isProductionEnvironment},
                   {"isLiveTrafficTarget", isLiveTrafficTarget},
                   {"requestDigest", requestDigest}};
    // These seven are the optional sentences. fromJSON() reads them with optionalText, so a
    // missing key comes back as no sentence rather than as a failure.
    deliveryrecords::putText(object, "sourceFieldLabel", sourceFieldLabel);
    deliveryrecords::putText(object, "sourceFieldNote", sourceFieldNote);
    deliveryrecords::putText(object, "productionWarning", productionWarning);
    deliveryrecords::putText(object, "targetNote", targetNote);
    deliveryrecords::putText(object, "valueDisclosure", valueDisclosure);
    deliveryrecords::putText(object, "rotationNote", rotationNote);
    deliveryrecords::putText(object, "requesterNote", requesterNote);
    return object;
}

// The sentences are read back as stored and are not composed again, so a record keeps the words it
// was written with even after build() changes its wording.
CredentialDeliveryDisclosure CredentialDeliveryDisclosure::fromJSON(const json& object) {
    ObjectFields fields(object, "A delivery disclosure");
    CredentialDeliveryDisclosure disclosure;
    disclosure.destinationLine = fields.text("destinationLine");
    disclosure.actionLine = fields.text("actionLine");
    disclosure.safetyLine = fields.text("safetyLine");
    disclosure.sourceLabel = fields.text("sourceLabel");
    disclosure.sourceVaultItemID = fields.uuid("sourceVaultItemID");
    disclosure.sourceFieldLabel = fields.optionalText("sourceFieldLabel");
    disclosure.sourceFieldNote = fields.optionalText("sourceFieldNote");
    disclosure.destination = readDestination(fields);
    disclosure.project = fields.text("project");
    disclosure.environment = fields.text("environment");
    disclosure.isProductionEnvironment = fields.boolean("isProductionEnvironment");
    disclosure.isLiveTrafficTarget = fields.boolean("isLiveTrafficTarget");
    disclosure.productionWarning = fields.optionalText("productionWarning");
    disclosure.targetNote = fields.optionalText("targetNote");
    disclosure.valueDisclosure = fields.optionalText("valueDisclosure");
    disclosure.rotationNote = fields.optionalText("rotationNote");
    disclosure.requestDigest = fields.text("requestDigest");
    disclosure.requesterNote = fields.optionalText("requesterNote");
    return disclosure;
}

// --- Outcomes ---------------------------------------------------------------------------

std::string CredentialDeliveryOutcome::verificationNotRunSentence(std::string_view reason) {
    // Starts with a space because composeEffect() joins the verification text directly to the
    // sentence before it.
    return " Verification could not be run: " + std::string(reason);
}

// A new entry reads: Delivered Worker secret API_TOKEN on edge-api from the vault item "Deploy
// token". The agent, if one asked, comes next, then the deployment sentence, then the verification
// text. That last part is appended as it is, so it has to bring its own leading space or be empty.
std::string CredentialDeliveryOutcome::composeEffect(bool replacedExistingEntry,
                                                     const DeliveryDestination& destination,
                                                     std::string_view sourceLabel,
                                                     const std::optional<std::string>& requester,
                                                     std::string_view verification) {
    std::string effect = replacedExistingEntry ? "Replaced the value of" : "Delivered";
    effect +=
        " " + destination.sheetLine() + " from the vault item " + quotedLabel(sourceLabel) + ".";
    if (requester) {
        effect += " Asked by an agent (" + *requester + ") and approved on this computer.";
    }
    effect += " " + destination.store.deploymentSentence();
    effect += verification;
    return effect;
}

json CredentialDeliveryOutcome::toJSON() const {
    json object = {{"ledgerRowID", ledgerRowID.toString()},
                   {"destination", destination.toJSON()},
                   {"operation", operation},
                   {"replacedExistingEntry", replacedExistingEntry},
                   {"verified", verified},
                   {"status", rawValue(status)},
                   {"deliveredAt", platform::formatISO8601(deliveredAt)},
                   {"entryCountAfter", entryCountAfter},
                   {"effect", effect}};
    deliveryrecords::putText(object, "providerResourceID", providerResourceID);
    return object;
}

// Strict about the status and the entry count, lenient about the provider's resource id alone,
// which toJSON() writes through the helper for optional text.
CredentialDeliveryOutcome CredentialDeliveryOutcome::fromJSON(const json& object) {
    ObjectFields fields(object, "A delivery outcome");
    CredentialDeliveryOutcome outcome;
    outcome.ledgerRowID = fields.uuid("ledgerRowID");
    outcome.destination = readDestination(fields);
    outcome.operation = fields.text("operation");
    outcome.replacedExistingEntry = fields.boolean("replacedExistingEntry");
    outcome.providerResourceID = fields.optionalText("providerResourceID");
    outcome.verified = fields.boolean("verified");
    outcome.status = readStatus(fields.require("status"));
    outcome.deliveredAt = fields.date("deliveredAt");
    outcome.entryCountAfter =
        recordjson::readInteger(fields.require("entryCountAfter"), "entryCountAfter");
    outcome.effect = fields.text("effect");
    return outcome;
}

// --- Verification reports -----------------------------------------------------------------

const std::string& DeployedVerificationReport::rawValue(Outcome outcome) noexcept {
    return outcomeTexts().text(outcome);
}

// An unknown word gives nothing here and leaves the decision to the caller, whereas
// Row::fromJSON() uses the table's read() and fails on it.
std::optional<DeployedVerificationReport::Outcome> DeployedVerificationReport::outcomeFromRawValue(
    std::string_view text) noexcept {
    return outcomeTexts().parse(text);
}

std::string DeployedVerificationReport::Row::presentDetail(const DeliveryDestination& destination) {
    return destination.sheetLine() + " is there.";
}

std::string DeployedVerificationReport::Row::absentDetail(const DeliveryDestination& destination) {
    // The check rests on a list of names, so the sentence says what was not reported and only
    // suggests a removal as the cause.
    return destination.sheetLine() +
           " was not in the names the provider reported. Somebody may have removed it at the "
           "provider.";
}

json DeployedVerificationReport::Row::toJSON() const {
    return {{"ledgerRowID", ledgerRowID.toString()},
            {"destination", destination.toJSON()},
            {"outcome", DeployedVerificationReport::rawValue(outcome)},
            {"detail", detail}};
}

DeployedVerificationReport::Row DeployedVerificationReport::Row::fromJSON(const json& object) {
    ObjectFields fields(object, "A verification report row");
    Row row;
    row.ledgerRowID = fields.uuid("ledgerRowID");
    row.destination = readDestination(fields);
    row.outcome = outcomeTexts().read(fields.require("outcome"), "outcome");
    row.detail = fields.text("detail");
    return row;
}

namespace {

// One count behind the three accessors and composeMessage(), so the numbers in the message and
// those the report gives are made the same way.
std::int64_t countOutcome(const std::vector<DeployedVerificationReport::Row>& rows,
                          DeployedVerificationReport::Outcome outcome) {
    return std::count_if(rows.begin(), rows.end(), [&](const DeployedVerificationReport::Row& row) {
        return row.outcome == outcome;
    });
}

}  // namespace

// Counted from the rows at each call instead of being stored, so the number cannot disagree with
// rows that were added or changed later.
std::int64_t DeployedVerificationReport::present() const noexcept {
    return countOutcome(rows, Outcome::present);
}
std::int64_t DeployedVerificationReport::absent() const noexcept {
    return countOutcome(rows, Outcome::absent);
}
std::int64_t DeployedVerificationReport::notChecked() const noexcept {
    return countOutcome(rows, Outcome::notChecked);
}

// Takes the rows as an argument. Three rows, two of them present and one absent, give "2 of 3
// recorded entries are there. 1 was not reported by the provider." and then the advisory ending.
// One present row gives "1 of 1 recorded entry is there.", and an empty list "0 of 0 recorded
// entries are there."
std::string DeployedVerificationReport::composeMessage(const std::vector<Row>& rows) {
    std::int64_t presentCount = countOutcome(rows, Outcome::present);
    std::int64_t absentCount = countOutcome(rows, Outcome::absent);
    std::int64_t notCheckedCount = countOutcome(rows, Outcome::notChecked);
    std::string message = std::to_string(presentCount) + " of " + std::to_string(rows.size()) +
                          " recorded " + (rows.size() == 1 ? "entry is" : "entries are") +
                          " there.";
    // A count of zero is left out, so a report in which all is well does not mention missing or
    // unchecked entries.
    if (absentCount > 0) {
        message += " " + std::to_string(absentCount) + " " + (absentCount == 1 ? "was" : "were") +
                   " not reported by the provider.";
    }
    if (notCheckedCount > 0) {
        message += " " + std::to_string(notCheckedCount) + " could not be checked.";
    }
    return message +
           " This is advisory: a delivered credential keeps working whether or not this check "
           "runs.";
}

// The counts are not written, since they follow from the rows; the message is written as it
// stands.
json DeployedVerificationReport::toJSON() const {
    json rowObjects = json::array();
    for (const auto& row : rows) {
        rowObjects.push_back(row.toJSON());
    }
    return {{"environmentID", environmentID.toString()},
            {"checkedAt", platform::formatISO8601(checkedAt)},
            {"rows", rowObjects},
            {"health", health.toJSON()},
            {"message", message}};
}

DeployedVerificationReport DeployedVerificationReport::fromJSON(const json& object) {
    ObjectFields fields(object, "A deployed verification report");
    DeployedVerificationReport report;
    report.environmentID = fields.uuid("environmentID");
    report.checkedAt = fields.date("checkedAt");
    const json& rows = fields.require("rows");
    // Tested before the loop, because size() of a JSON object or a single value would also give a
    // number, and the loop would then index something that is no list.
    if (!rows.is_array()) {
        recordjson::fail("The key \"rows\" must hold a list.");
    }
    // Each row is read under its own position, counted from 0, so the third row is "rows[2]". One
    // bad row fails the whole report; none is skipped, as that would change the counts without a
    // sign of it.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        report.rows.push_back(recordjson::within("rows[" + std::to_string(i) + "]",
                                                 [&] { return Row::fromJSON(rows[i]); }));
    }
    report.health = recordjson::within(
        "health", [&] { return DeliveryHealth::fromJSON(fields.require("health")); });
    // Taken as stored and not checked against the rows, so a caller that changes the rows has to
    // compose the message again.
    report.message = fields.text("message");
    return report;
}

// --- Agent sources --------------------------------------------------------------------

std::vector<RuntimeSourceAuthorization> AgentSources::allowed(const UUID& bindingID,
                                                              const QuorvaneMetadata& document) {
    // Returns copies in the document's order, so the result stays usable after allow() or
    // disallow() changes the document. A binding that is unknown or has no entries gives an empty
    // list.
    std::vector<RuntimeSourceAuthorization> entries;
    for (const auto& entry : document.runtimeSourceAuthorizations) {
        if (entry.bindingID == bindingID) {
            entries.push_back(entry);
        }
    }
    return entries;
}

RuntimeSourceAuthorization AgentSources::allow(const UUID& vaultItemID, const UUID& bindingID,
                                               QuorvaneMetadata& document) {
    // The checks run from the binding to its connection to the item, and the document is touched
    // only after the last of them, so a refusal leaves it as it was.
    auto binding =
        std::find_if(document.bindings.begin(), document.bindings.end(),
                     [&](const Binding& candidate) { return candidate.id == bindingID; });
    if (binding == document.bindings.end()) {
        throw QuorvaneError::invalidInput("That binding no longer exists.");
    }
    // One delivery operation among the allowed ones is enough. An entry for a binding without any
    // would authorize something that could never be carried out.
    bool allowsDelivery =
        std::any_of(binding->allowedOperations.begin(), binding->allowedOperations.end(),
                    [](Operation operation) { return operation.taxonomy().isDelivery(); });
    if (!allowsDelivery) {
        throw QuorvaneError::policyDenied(
            "This binding allows no delivery, so there is nothing an agent could deliver from "
            "it. Allow a delivery operation first.");
    }
    auto connection = std::find_if(
        document.connections.begin(), document.connections.end(),
        [&](const Connection& candidate) { return candidate.id == binding->connectionID; });
    if (connection == document.connections.end()) {
        throw QuorvaneError::invalidInput("That binding's connection no longer exists.");
    }
    auto item =
        std::find_if(document.vaultItems.begin(), document.vaultItems.end(),
                     [&](const VaultItem& candidate) { return candidate.id == vaultItemID; });
    // The three cases share one message. An item reserved for deletion is treated as gone already,
    // so that no new entry comes to depend on it while it is being removed.
    if (item == document.vaultItems.end() || !item->hasProtectedValue() ||
        MetadataRemoval::deletionReservation(vaultItemID, document)) {
        throw QuorvaneError::invalidInput(
            "That vault item does not exist, holds no value, or is being deleted.");
    }
    // Otherwise the credential that gives access to the provider could itself be written into a
    // store at that provider.
    if (item->id == connection->vaultItemID) {
        throw QuorvaneError::policyDenied(
            "The connection's own credential cannot be a source for its own destination.");
    }
    // Allowing the same pair twice hands back the entry that exists, id included, and adds
    // nothing. This comes after the checks, so an existing entry does not excuse a binding that
    // has since lost its delivery operations.
    for (const auto& entry : document.runtimeSourceAuthorizations) {
        if (entry.bindingID == bindingID && entry.sourceVaultItemID == vaultItemID) {
            return entry;
        }
    }
    // Project and environment are copied from the binding, not taken from the caller, so the entry
    // cannot name a place its binding does not belong to.
    RuntimeSourceAuthorization entry{UUID::random(), vaultItemID, bindingID, binding->projectID,
                                     binding->environmentID};
    document.runtimeSourceAuthorizations.push_back(entry);
    return entry;
}

// Looks up neither the binding nor the item, so an entry can still be withdrawn after either is
// gone.
bool AgentSources::disallow(const UUID& vaultItemID, const UUID& bindingID,
                            QuorvaneMetadata& document) {
    auto& entries = document.runtimeSourceAuthorizations;
    auto before = entries.size();
    std::erase_if(entries, [&](const RuntimeSourceAuthorization& entry) {
        return entry.bindingID == bindingID && entry.sourceVaultItemID == vaultItemID;
    });
    // True only if something was removed, which tells the caller whether the document changed.
    // Asking again for the same pair gives false.
    return entries.size() != before;
}

}  // namespace quorvane

// Covers the five members that operator== compares. A member hashed here but not compared there
// would let equal destinations hash differently, which breaks unordered containers. Like any
// std::hash result, the number is for use within one run and is not something to store.
std::size_t std::hash<quorvane::DeliveryDestination>::operator()(
    const quorvane::DeliveryDestination& destination) const noexcept {
    using quorvane::deliveryrecords::textHash;
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<int>{}(static_cast<int>(destination.store.value()));
    hashCombine(seed, textHash(destination.name));
    // Moved up by one so that no target, hashed as 0, stays apart from production, the first
    // enumerator, which is hashed as 1.
    hashCombine(seed, destination.target ? static_cast<std::size_t>(*destination.target) + 1 : 0);
    hashCombine(seed, textHash(destination.scopeID));
    hashCombine(seed, textHash(destination.scopeLabel));
    return seed;
}

// Takes in the same eight members that toJSON() writes, the optional ones included, so two
// requests that differ only in their target or rotation are normally told apart.
std::size_t std::hash<quorvane::CredentialDeliveryRequest>::operator()(
    const quorvane::CredentialDeliveryRequest& request) const noexcept {
    quorvane::deliveryrecords::FieldHash hash;
    hash.add(request.projectID)
        .add(request.environmentID)
        .add(request.bindingID)
        .add(request.sourceVaultItemID)
        .add(request.sourceField)
        .add(request.destinationName)
        .add(request.target)
        .add(request.rotationID);
    return hash.value();
}

// Includes the composed sentences as well as the facts behind them, so the same delivery worded
// differently counts as another disclosure.
std::size_t std::hash<quorvane::CredentialDeliveryDisclosure>::operator()(
    const quorvane::CredentialDeliveryDisclosure& disclosure) const noexcept {
    quorvane::deliveryrecords::FieldHash hash;
    hash.add(disclosure.destinationLine)
        .add(disclosure.actionLine)
        .add(disclosure.safetyLine)
        .add(disclosure.sourceLabel)
        .add(disclosure.sourceVaultItemID)
        .add(disclosure.sourceFieldLabel)
        .add(disclosure.sourceFieldNote)
        .add(disclosure.destination)
        .add(disclosure.project)
        .add(disclosure.environment)
        .add(disclosure.isProductionEnvironment)
        .add(disclosure.isLiveTrafficTarget)
        .add(disclosure.productionWarning)
        .add(disclosure.targetNote)
        .add(disclosure.valueDisclosure)
        .add(disclosure.rotationNote)
        .add(disclosure.requestDigest)
        .add(disclosure.requesterNote);
    return hash.value();
}

// The ledger row and the delivery time are part of it, so two deliveries to the same destination
// are normally hashed apart.
std::size_t std::hash<quorvane::CredentialDeliveryOutcome>::operator()(
    const quorvane::CredentialDeliveryOutcome& outcome) const noexcept {
    quorvane::deliveryrecords::FieldHash hash;
    hash.add(outcome.ledgerRowID)
        .add(outcome.destination)
        .add(outcome.operation)
        .add(outcome.replacedExistingEntry)
        .add(outcome.providerResourceID)
        .add(outcome.verified)
        .add(outcome.status)
        .add(outcome.deliveredAt)
        .add(outcome.entryCountAfter)
        .add(outcome.effect);
    return hash.value();
}

std::size_t std::hash<quorvane::DeployedVerificationReport::Row>::operator()(
    const quorvane::DeployedVerificationReport::Row& row) const noexcept {
    quorvane::deliveryrecords::FieldHash hash;
    hash.add(row.ledgerRowID).add(row.destination).add(row.outcome).add(row.detail);
    return hash.value();
}

// The rows and the health go in along with the time of the check, so two checks of one environment
// normally differ even when they found the same.
std::size_t std::hash<quorvane::DeployedVerificationReport>::operator()(
    const quorvane::DeployedVerificationReport& report) const noexcept {
    quorvane::deliveryrecords::FieldHash hash;
    hash.add(report.environmentID)
        .add(report.checkedAt)
        .add(report.rows)
        .add(report.health)
        .add(report.message);
    return hash.value();
}
