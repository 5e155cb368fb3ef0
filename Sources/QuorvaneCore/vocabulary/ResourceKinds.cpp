/*
 * Maps resource kinds and scope kinds to their texts and back, and holds the rules of a provider
 * resource scope: which identifiers fit its kind, how approvals name it and which texts stand for
 * it in a request digest. The per-kind tables are indexed by enumerator value, so their row order
 * must follow the enum declarations. fromJSON fills a scope without judging it; isWellFormed is
 * the separate step that ties the identifiers to the kind. sheetTarget feeds approvalTarget, which
 * appends requestIdentifier when there is one.
 */
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ScopeIdentifiers.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

// The texts stand in declaration order of ProviderResourceScopeKind. The table is built on first
// use and lives until the program ends, so the references rawValue hands out stay valid.
const EnumTexts<ProviderResourceScopeKind, 6>& providerResourceScopeKindTexts() {
    static const EnumTexts<ProviderResourceScopeKind, 6> table{
        {"cloudflare.zone", "cloudflare.account", "cloudflare.worker_script", "vercel.project",
         "vercel.account", "github.repository"}};
    return table;
}

struct ResourceKindRow {
    const char* rawValue;
    const char* label;
};

// In declaration order of ResourceKind.
constexpr ResourceKindRow kResourceKindRows[] = {
    {"account", "Account"},
    {"dns_record", "DNS record"},
    {"worker_script", "Worker script"},
    {"worker_secret", "Worker secret"},
    {"deployment_project", "Project"},
    {"environment_project", "Project"},
    {"environment_variable", "Environment variable"},
    {"domain", "Domain"},
    {"model", "Model"},
    {"site", "Site"},
    {"database", "Database"},
    {"organization", "Organization"},
    {"balance", "Balance"},
    {"product", "Product"},
    {"table", "Table"},
    {"repository", "Repository"},
    {"actions_secret", "Actions secret"},
    {"api_token", "API token"},
};
// Compares counts, not order: two swapped rows would still compile and give both kinds the wrong
// texts.
static_assert(std::size(kResourceKindRows) == allResourceKinds.size());

// Holds std::string copies of the rows because rawValue and label return references to
// std::string, which a const char* row could not back.
struct ResourceKindTexts {
    recordjson::EnumTexts<ResourceKind, allResourceKinds.size()> rawValues;
    std::array<std::string, allResourceKinds.size()> labels;
};

// The lambda runs once, on the first call, and the language makes that first call safe to race
// from several threads. Later calls return the same object.
const ResourceKindTexts& resourceKindTexts() {
    static const ResourceKindTexts texts = [] {
        ResourceKindTexts built;
        for (std::size_t i = 0; i < allResourceKinds.size(); ++i) {
            built.rawValues.texts[i] = kResourceKindRows[i].rawValue;
            built.labels[i] = kResourceKindRows[i].label;
        }
        return built;
    }();
    return texts;
}

// --- ASCII character classes of the shape checks. ---

constexpr bool isKindDigit(char c) {
    // The character tests compare plain ranges, so the locale has no say, and a byte of a
    // multi-byte UTF-8 character falls outside them whether char is signed or not.
    return c >= '0' && c <= '9';
}
constexpr bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isKindAlphanumeric(char c) {
    return isKindDigit(c) || isLetter(c);
}
constexpr bool isLowerHex(char c) {
    return isKindDigit(c) || (c >= 'a' && c <= 'f');
}

using platform::text::isNonEmptyRunOf;

// [A-Za-z0-9._-]
bool isNameCharacter(char c) {
    return isKindAlphanumeric(c) || c == '.' || c == '_' || c == '-';
}

// ^[A-Za-z0-9 ._:/@()'-]+$
bool isLabelCharacter(char c) {
    // The view's length stops before the literal's terminating zero, so an embedded zero byte in a
    // label is refused rather than matched.
    return isKindAlphanumeric(c) || std::string_view(" ._:/@()'-").find(c) != std::string_view::npos;
}

// ^[A-Za-z0-9](?:[A-Za-z0-9]|-(?=[A-Za-z0-9]))*$: letters and digits, with single
// hyphens only between two of them.
bool isGitHubOwner(std::string_view owner) {
    // The first character is settled here because the loop starts at index 1; the empty test must
    // come first, as front() needs a character.
    if (owner.empty() || !isKindAlphanumeric(owner.front())) {
        return false;
    }
    for (std::size_t i = 1; i < owner.size(); ++i) {
        const char c = owner[i];
        if (c == '-') {
            // Looks one character ahead: "a-b" passes, "a--b" fails at index 1 because another
            // hyphen follows, and "a-" fails because nothing follows.
            if (i + 1 >= owner.size() || !isKindAlphanumeric(owner[i + 1])) {
                return false;
            }
        } else if (!isKindAlphanumeric(c)) {
            return false;
        }
    }
    return true;
}

// Accepts 1 to 96 bytes of the listed ASCII characters. Line breaks and control characters are
// refused, so a label that passes stays on one line in the texts built from it.
bool isWellFormedLabel(std::string_view label) {
    return label.size() <= 96 && isNonEmptyRunOf(label, isLabelCharacter);
}

// One row per scope kind. sheetPrefix ends in a space because sheetTarget appends the name to it
// directly.
struct ScopeKindRow {
    const char* rawValue;
    Provider provider;
    const char* sheetPrefix;
};

// In declaration order of ProviderResourceScopeKind.
const ScopeKindRow kScopeKindRows[] = {
    {"cloudflare.zone", Provider::cloudflare, "zone "},
    {"cloudflare.account", Provider::cloudflare, "Cloudflare account "},
    {"cloudflare.worker_script", Provider::cloudflare, "Worker "},
    {"vercel.project", Provider::vercel, "Vercel project "},
    {"vercel.account", Provider::vercel, "Vercel account "},
    {"github.repository", Provider::github, "GitHub repository "},
};
// Catches a scope kind added without a row here, but not rows in the wrong order.
static_assert(std::size(kScopeKindRows) == allProviderResourceScopeKinds.size());

// Indexes without a bounds check, so the kind must be one of the declared enumerators.
const ScopeKindRow& scopeKindRow(ProviderResourceScopeKind kind) {
    return kScopeKindRows[static_cast<std::size_t>(kind)];
}

}  // namespace

// --- Resource kinds --------------------------------------------------------------

const std::string& rawValue(ResourceKind kind) noexcept {
    return resourceKindTexts().rawValues.text(kind);
}

// Gives an optional instead of an error, for callers that treat an unknown text as an ordinary
// outcome; from_json goes through the table's read instead.
std::optional<ResourceKind> resourceKindFromRawValue(std::string_view text) noexcept {
    return resourceKindTexts().rawValues.parse(text);
}

// Not reversible: deployment_project and environment_project both give "Project", so code that has
// to identify a kind must use rawValue.
const std::string& label(ResourceKind kind) noexcept {
    return resourceKindTexts().labels[static_cast<std::size_t>(kind)];
}

void to_json(nlohmann::json& json, ResourceKind value) {
    json = rawValue(value);
}

void from_json(const nlohmann::json& json, ResourceKind& value) {
    value = resourceKindTexts().rawValues.read(json, "");
}

Provider provider(ProviderResourceScopeKind kind) noexcept {
    return scopeKindRow(kind).provider;
}

// --- Provider resource scopes ----------------------------------------------------

Provider ProviderResourceScope::provider() const noexcept {
    // The qualification is needed: inside the member, the plain name finds the member itself,
    // which takes no argument.
    return quorvane::provider(kind);
}

// Exactly 32 lower-case hex digits. Upper case is refused, not folded, so one id has one accepted
// spelling and comparing scopes as text is enough.
bool ProviderResourceScope::isCanonicalCloudflareID(std::string_view text) noexcept {
    return text.size() == 32 && isNonEmptyRunOf(text, isLowerHex);
}

// Dots are allowed singly, but two in a row are refused anywhere in the name: "api.v2" passes and
// "api..v2" does not.
bool ProviderResourceScope::isCanonicalScriptName(std::string_view text) noexcept {
    return text.size() <= 128 && isNonEmptyRunOf(text, isNameCharacter) &&
           text.find("..") == std::string_view::npos;
}

// Like a script name of 1 to 128 bytes, but without the dot.
bool ProviderResourceScope::isCanonicalVercelProjectID(std::string_view text) noexcept {
    return text.size() <= 128 &&
           isNonEmptyRunOf(text, [](char c) { return isKindAlphanumeric(c) || c == '_' || c == '-'; });
}

bool ProviderResourceScope::isCanonicalGitHubRepository(std::string_view text) noexcept {
    // 140 is the longest total the later checks could accept: 39 for the owner, 1 for the slash
    // and 100 for the name.
    if (text.size() > 140) {
        return false;
    }
    // Exactly one "/", so exactly two pieces (either may be empty, and is refused below).
    const std::size_t slash = text.find('/');
    // In "octo/site" the slash is at index 4 and a second search from index 5 finds nothing, so it
    // goes on. "a/b/c" is refused here because the second search finds index 3.
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) {
        return false;
    }
    const std::string_view owner = text.substr(0, slash);
    const std::string_view name = text.substr(slash + 1);
    if (owner.size() > 39 || !isGitHubOwner(owner)) {
        return false;
    }
    // The names "." and ".." consist of permitted characters, so the character test alone would
    // let them through; they are refused by value.
    return name.size() <= 100 && name != "." && name != ".." &&
           isNonEmptyRunOf(name, isNameCharacter);
}

bool ProviderResourceScope::isWellFormed() const {
    if (!isWellFormedLabel(label)) {
        return false;
    }
    // Each kind names exactly its own identifiers; any other one present is refused.
    const auto present = [](const std::optional<std::string>& value, auto check) {
        // Tests for a value before reading it, so a missing identifier makes the scope ill-formed
        // instead of dereferencing an empty optional.
        return value.has_value() && check(*value);
    };
    // A new identifier field must be added to the absent list of each kind that does not use it,
    // or scopes carrying a stray one would pass.
    switch (kind) {
        case ProviderResourceScopeKind::cloudflareZone:
            return present(zoneID, isCanonicalCloudflareID) && !accountID && !scriptName &&
                   !projectID && !repository;
        case ProviderResourceScopeKind::cloudflareAccount:
            return present(accountID, isCanonicalCloudflareID) && !zoneID && !scriptName &&
                   !projectID && !repository;
        // The one kind that needs two identifiers, since the script is named within an account.
        case ProviderResourceScopeKind::cloudflareWorkerScript:
            return present(accountID, isCanonicalCloudflareID) &&
                   present(scriptName, isCanonicalScriptName) && !zoneID && !projectID &&
                   !repository;
        case ProviderResourceScopeKind::vercelProject:
            return present(projectID, isCanonicalVercelProjectID) && !accountID && !zoneID &&
                   !scriptName && !repository;
        // Has no identifier to check, so the label is the only content such a scope carries.
        case ProviderResourceScopeKind::vercelAccount:
            return !accountID && !zoneID && !scriptName && !projectID && !repository;
        case ProviderResourceScopeKind::githubRepository:
            return present(repository, isCanonicalGitHubRepository) && !accountID && !zoneID &&
                   !scriptName && !projectID;
    }
    // Reached only when kind holds a value outside the enumerators; such a scope is refused.
    return false;
}

// Position gives each text its meaning, so absent identifiers become "none" instead of being
// skipped. A zone scope labelled "blog" gives "scope", "cloudflare.zone", "none", the zone id,
// "none", "none", "blog". Reordering or adding texts changes what is digested for existing scopes.
std::vector<std::string> ProviderResourceScope::canonicalFields() const {
    const auto orNone = [](const std::optional<std::string>& value) {
        return value.value_or("none");
    };
    std::vector<std::string> fields = {
        "scope",           rawValue(kind), orNone(accountID), orNone(zoneID), orNone(scriptName),
        orNone(projectID), label,
    };
    // Appended after the label with its own tag, so scopes without a repository keep their seven
    // texts.
    if (repository) {
        fields.push_back("repository");
        fields.push_back(*repository);
    }
    return fields;
}

// Worker scripts and repositories are named by their identifier, the other kinds by the label. A
// Worker scope with scriptName "api" reads "Worker api". The label stands in when the identifier
// is absent, which a decoded but unchecked scope can have.
std::string ProviderResourceScope::sheetTarget() const {
    std::string target = scopeKindRow(kind).sheetPrefix;
    switch (kind) {
        case ProviderResourceScopeKind::cloudflareWorkerScript:
            return target + scriptName.value_or(label);
        case ProviderResourceScopeKind::githubRepository:
            return target + repository.value_or(label);
        default:
            return target + label;
    }
}

// A missing identifier gives nullopt here too, so the result does not tell a kind without one from
// an incomplete scope.
std::optional<std::string> ProviderResourceScope::requestIdentifier() const {
    const auto named = [](std::string_view word,
                          const std::optional<std::string>& value) -> std::optional<std::string> {
        if (!value) {
            return std::nullopt;
        }
        return std::string(word) + " " + *value;
    };
    switch (kind) {
        case ProviderResourceScopeKind::cloudflareZone:
            return named("zone", zoneID);
        case ProviderResourceScopeKind::cloudflareAccount:
        // A Worker scope gives its account, because sheetTarget already shows the script name.
        case ProviderResourceScopeKind::cloudflareWorkerScript:
            return named("account", accountID);
        case ProviderResourceScopeKind::vercelProject:
            return named("project", projectID);
        case ProviderResourceScopeKind::vercelAccount:
        case ProviderResourceScopeKind::githubRepository:
            break;
    }
    return std::nullopt;
}

// A Vercel project labelled "blog" with projectID "prj_1" reads "Vercel project blog (project
// prj_1)". Without a request identifier the sheet target stands alone.
std::string ProviderResourceScope::approvalTarget() const {
    std::string target = sheetTarget();
    if (auto identifier = requestIdentifier()) {
        target += " (" + *identifier + ")";
    }
    return target;
}

std::set<ProviderResourceScopeKind> ProviderResourceScope::kinds(Operation operation) {
    using Kind = ProviderResourceScopeKind;
    switch (operation) {
        case Operation::githubActionsSecretNameList:
        case Operation::githubActionsSecretPut:
            return {Kind::githubRepository};
        case Operation::cloudflareDNSRecordList:
        case Operation::cloudflareDNSRecordCreate:
        case Operation::cloudflareDNSRecordUpdate:
        case Operation::cloudflareDNSRecordDelete:
            return {Kind::cloudflareZone};
        case Operation::cloudflareWorkerScriptList:
            return {Kind::cloudflareAccount};
        case Operation::cloudflareWorkerSecretNameList:
            return {Kind::cloudflareWorkerScript};
        case Operation::vercelProjectCreate:
            return {Kind::vercelAccount};
        case Operation::vercelEnvList:
        case Operation::vercelEnvCreate:
        case Operation::vercelEnvUpdate:
        case Operation::vercelEnvDelete:
        case Operation::vercelDomainList:
        case Operation::vercelDomainAdd:
        case Operation::vercelDomainRemove:
            return {Kind::vercelProject};
        // An operation not listed above gets the empty set. The default also keeps the compiler
        // from warning about a new enumerator, so a new resource operation has to be added by
        // hand.
        default:
            return {};
    }
}

const std::string& rawValue(ProviderResourceScopeKind kind) noexcept {
    return providerResourceScopeKindTexts().text(kind);
}

void to_json(nlohmann::json& json, ProviderResourceScopeKind value) {
    json = rawValue(value);
}

void from_json(const nlohmann::json& json, ProviderResourceScopeKind& value) {
    value = readEnum(json, "", providerResourceScopeKindTexts());
}

// --- Resource scopes, bindings and worker destinations ----------------------

json ProviderResourceScope::toJSON() const {
    // Kind and label are written for every scope, while the identifiers go through the helper
    // shared with other records so that the keys stay the same.
    json object = {{"kind", rawValue(kind)}, {"label", label}};
    putScopeIdentifiers(object, *this);
    return object;
}

ProviderResourceScope ProviderResourceScope::fromJSON(const json& object) {
    ObjectReader reader(object, "A resource scope");
    ProviderResourceScope scope;
    scope.kind = readEnum(reader.require("kind"), "kind", providerResourceScopeKindTexts());
    // Reads all five identifiers whatever the kind is, so a combination that does not fit is kept
    // as it came and left for isWellFormed to refuse.
    readScopeIdentifiers(reader, scope);
    scope.label = reader.text("label");
    return scope;
}

}  // namespace quorvane

// Mixes in the seven members that the defaulted equality compares, so equal scopes hash alike. A
// new member should be added here as well to keep scopes that differ only in it apart.
std::size_t std::hash<quorvane::ProviderResourceScope>::operator()(
    const quorvane::ProviderResourceScope& scope) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(scope.kind));
    auto mix = [&](const std::optional<std::string>& text) {
        // Absent counts as 0 and a present text as its hash plus 1, so an empty optional and a
        // present text whose hash is 0 do not mix in the same number.
        quorvane::hashCombine(seed, text ? std::hash<std::string>{}(*text) + 1 : 0);
    };
    mix(scope.accountID);
    mix(scope.zoneID);
    mix(scope.scriptName);
    mix(scope.projectID);
    mix(scope.repository);
    quorvane::hashCombine(seed, std::hash<std::string>{}(scope.label));
    return seed;
}
