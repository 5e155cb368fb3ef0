/*
 * Checks the arguments of a resource operation against a per-operation field table and a set of
 * character-level value rules, throwing at the first mismatch. The argument-level validate settles
 * the operation, the resource id and the delete flag first, then hands each field the table allows
 * to the single-value validate. Rules that tie fields together come after that loop, so they
 * compare values already known to be well formed. Refusal sentences name the operation, the field
 * or the permitted values but never repeat what the caller sent. The tables are function-local
 * statics, built on first use and afterwards shared by const reference.
 */
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"

#include <cstdint>
#include <map>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using Key = ResourceFieldKey;
using KeySet = std::set<ResourceFieldKey>;

// Being [[noreturn]], it lets callers treat the code after a refusal as reached only by accepted
// input.
[[noreturn]] void refuse(std::string sentence) {
    throw QuorvaneError::invalidInput(std::move(sentence));
}

// --- ASCII character classes of the value patterns. ---

constexpr bool isDigit(char c) {
    // These classes compare plain char ranges instead of using the C library's, so the result does
    // not depend on the locale and a byte of a multi-byte UTF-8 character matches none of them.
    return c >= '0' && c <= '9';
}
constexpr bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool isAlphanumeric(char c) {
    return isDigit(c) || isLower(c) || isUpper(c);
}
// The characters are searched for literally. In lists such as "._-" the hyphen is just a hyphen,
// not a range, and its position does not matter.
bool isOneOf(char c, std::string_view characters) {
    return characters.find(c) != std::string_view::npos;
}

using platform::text::isNonEmptyRunOf;

// [a-z0-9]([a-z0-9-]*[a-z0-9])?
bool isHostLabel(std::string_view label) {
    // The run check must come first: it turns away an empty label, on which front() and back()
    // would be undefined. A one-character label such as "a" passes, its only character being both
    // first and last.
    return isNonEmptyRunOf(label, [](char c) { return isDigit(c) || isLower(c) || c == '-'; }) &&
           label.front() != '-' && label.back() != '-';
}

// Host labels joined by single dots, at least `minimumLabels` of them. An empty label
// (a leading, trailing or doubled dot) is refused, so ".." never passes.
bool isHostname(std::string_view text, std::size_t minimumLabels) {
    // Walks the text one dot at a time. For "api.example" the first pass takes "api" and moves
    // start to 4, the second finds no dot, takes "example" and ends with two labels.
    std::size_t labels = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view label = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!isHostLabel(label)) {
            return false;
        }
        ++labels;
        if (dot == std::string_view::npos) {
            break;
        }
        // After a trailing dot, start equals the text's size. substr still accepts that position
        // and yields an empty label, which the next pass refuses.
        start = dot + 1;
    }
    return labels >= minimumLabels;
}

// "@", or a hostname with at most one leading "*." label.
bool isDNSRecordName(std::string_view text) {
    if (text == "@") {
        return true;
    }
    if (text.size() > 255 || text.find("..") != std::string_view::npos) {
        return false;
    }
    // Only one wildcard prefix is stripped. "*.example.com" goes on as "example.com", while
    // "*.*.com" fails because "*" is not a label character, and "*." fails on the empty label left
    // over. The size limit above was applied with the prefix included.
    if (text.starts_with("*.")) {
        text.remove_prefix(2);
    }
    // One label is enough here, so a bare "www" is a valid record name, unlike in isDomain.
    return isHostname(text, 1);
}

// ^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$, at most 253 bytes.
bool isDomain(std::string_view text) {
    // Two labels are the minimum, so "localhost" is refused and "example.com" passes. Upper case
    // is refused too, since host labels accept lower case only.
    return text.size() <= 253 && text.find("..") == std::string_view::npos && isHostname(text, 2);
}

// A decimal integer (digits with an optional leading sign) within [minimum, maximum].
// Anything else, however long, is simply out of range.
bool isIntegerWithin(std::string_view text, std::int64_t minimum, std::int64_t maximum) {
    bool negative = false;
    // Only one sign is removed. In "+-5" the second sign remains and fails the digit check, and a
    // lone "-" leaves an empty run, which fails as well.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!isNonEmptyRunOf(text, isDigit)) {
        return false;
    }
    // Leading zeros are dropped before the length test so that padding does not count as digits:
    // "0060" becomes "60". The last character is kept, so "000" becomes "0" and not an empty text.
    while (text.size() > 1 && text.front() == '0') {
        text.remove_prefix(1);
    }
    // Every bound here has fewer digits, so a longer number is out of range.
    if (text.size() > 12) {
        return false;
    }
    std::int64_t magnitude = 0;
    // At most 12 digits reach this loop, so the magnitude stays below 10^12 and cannot overflow 64
    // bits. A new bound of more than 12 digits would need the length test above raised with it.
    for (char c : text) {
        magnitude = magnitude * 10 + (c - '0');
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return value >= minimum && value <= maximum;
}

// The order is the set's byte order, not the order in the initialiser: the DNS record types read
// "A, AAAA, CNAME, MX, TXT" in a refusal.
std::string joinedSorted(const std::set<std::string>& members) {
    std::string text;
    for (const auto& member : members) {
        if (!text.empty()) {
            text += ", ";
        }
        text += member;
    }
    return text;
}

const std::set<std::string>& trueOrFalse() {
    static const std::set<std::string> values{"true", "false"};
    return values;
}

// Each required key must also be in allowed. Otherwise no arguments could pass: leaving the key
// out is refused as missing and supplying it is refused as not taken.
struct FieldSets {
    KeySet allowed;
    KeySet required;
};

// An operation without an entry accepts no fields at all, so a new operation that takes any must
// be added here. The map orders its keys through Operation's implicit conversion to its enum
// value.
const std::map<Operation, FieldSets>& fieldSets() {
    static const std::map<Operation, FieldSets> table = [] {
        const KeySet dnsRecord = {Key::recordType, Key::name,     Key::content, Key::ttl,
                                  Key::proxied,    Key::priority, Key::comment};
        // Updates share this set with creates, so an update has to state type, name and content
        // again. The MX rule in validate therefore has the record type at hand in both cases.
        const KeySet dnsRequired = {Key::recordType, Key::name, Key::content};
        return std::map<Operation, FieldSets>{
            {Operation::githubActionsSecretPut, {{Key::name}, {Key::name}}},
            {Operation::cloudflareDNSRecordCreate, {dnsRecord, dnsRequired}},
            {Operation::cloudflareDNSRecordUpdate, {dnsRecord, dnsRequired}},
            {Operation::vercelProjectCreate, {{Key::name, Key::framework}, {Key::name}}},
            {Operation::vercelEnvCreate,
             {{Key::name, Key::target, Key::variableType, Key::gitBranch, Key::comment},
              {Key::name, Key::target, Key::variableType}}},
            {Operation::vercelEnvUpdate,
             {{Key::target, Key::gitBranch, Key::comment}, {Key::target}}},
            {Operation::vercelDomainAdd, {{Key::domain, Key::redirect}, {Key::domain}}},
        };
    }();
    return table;
}

// Gives allowed and required something to return by reference when an operation has no table
// entry.
const KeySet& noFields() {
    static const KeySet empty;
    return empty;
}

// The value must not be empty: the environment variable case reads front() before its run check.
// The single-value validate has refused empty values before it calls this.
void checkName(std::string_view value, Operation operation) {
    switch (operation) {
        // A letter or underscore has to come first, so "_KEY1" passes and "1KEY" does not. Both
        // letter cases are accepted here, unlike in GitHub secret names.
        case Operation::vercelEnvCreate: {
            const bool conservative =
                value.size() <= 128 &&
                (isUpper(value.front()) || isLower(value.front()) || value.front() == '_') &&
                isNonEmptyRunOf(value, [](char c) { return isAlphanumeric(c) || c == '_'; });
            if (!conservative) {
                refuse("An environment variable name must be a conservative ASCII identifier.");
            }
            return;
        }
        case Operation::vercelProjectCreate: {
            // Two classes are needed because punctuation is allowed only inside the name: "my-app"
            // passes, "-app" and "app." do not.
            const auto inner = [](char c) { return isDigit(c) || isLower(c) || isOneOf(c, "._-"); };
            const auto edge = [](char c) { return isDigit(c) || isLower(c); };
            if (value.size() > 100 || !isNonEmptyRunOf(value, inner) || !edge(value.front()) ||
                !edge(value.back())) {
                refuse("A Vercel project name is lowercase letters, digits, and . _ -");
            }
            return;
        }
        case Operation::githubActionsSecretPut:
            if (!ResourceFieldRules::isCanonicalGitHubSecretName(value)) {
                refuse(
                    "A GitHub Actions secret name is upper-case letters, digits and underscores, "
                    "and does not start with a digit or GITHUB_. GitHub stores names in upper "
                    "case, so write it the way it will be stored.");
            }
            return;
        // Any operation not listed above gets the DNS rule, so a new operation that takes a name
        // field needs its own case unless it really names a DNS record.
        default:
            if (!isDNSRecordName(value)) {
                refuse("A DNS record name must be a hostname, a wildcard hostname, or @.");
            }
            return;
    }
}

}  // namespace

const std::set<std::string>& ResourceFieldRules::dnsRecordTypes() {
    static const std::set<std::string> types{"A", "AAAA", "CNAME", "TXT", "MX"};
    return types;
}

const std::set<std::string>& ResourceFieldRules::vercelTargets() {
    static const std::set<std::string> targets{"production", "preview", "development"};
    return targets;
}

const std::set<std::string>& ResourceFieldRules::vercelVariableTypes() {
    static const std::set<std::string> types{"encrypted", "sensitive"};
    return types;
}

const std::set<ResourceFieldKey>& ResourceFieldRules::allowed(Operation operation) {
    const auto& table = fieldSets();
    auto found = table.find(operation);
    return found == table.end() ? noFields() : found->second.allowed;
}

const std::set<ResourceFieldKey>& ResourceFieldRules::required(Operation operation) {
    const auto& table = fieldSets();
    auto found = table.find(operation);
    return found == table.end() ? noFields() : found->second.required;
}

// validate applies this list in both directions: these operations must carry a vault item and
// others must not. Since the Vercel variable update is included, it cannot change just the target
// or comment without also naming a source item.
bool ResourceFieldRules::requiresSourceVaultItem(Operation operation) noexcept {
    return operation == Operation::githubActionsSecretPut ||
           operation == Operation::vercelEnvCreate || operation == Operation::vercelEnvUpdate;
}

bool ResourceFieldRules::isCanonicalResourceID(std::string_view id, Operation operation) noexcept {
    if (id.empty() || id.size() > ResourceMutationArguments::maximumResourceIDBytes) {
        return false;
    }
    // The id's form depends on what the operation addresses. An operation that starts to name an
    // existing resource needs a case here, because the default refuses each id it is given.
    switch (operation) {
        case Operation::cloudflareDNSRecordUpdate:
        case Operation::cloudflareDNSRecordDelete:
            return ProviderResourceScope::isCanonicalCloudflareID(id);
        case Operation::vercelEnvUpdate:
        case Operation::vercelEnvDelete:
            return isNonEmptyRunOf(id,
                                   [](char c) { return isAlphanumeric(c) || isOneOf(c, "_-"); });
        case Operation::vercelDomainRemove:
            return isDomain(id);
        default:
            return false;
    }
}

bool ResourceFieldRules::isCanonicalGitHubSecretName(std::string_view name) noexcept {
    // The prefix test includes the underscore, so "GITHUB_TOKEN" is refused while "GITHUBTOKEN"
    // passes. The digit test stays last because front() needs the run check to have ruled out an
    // empty name.
    return name.size() <= maximumGitHubSecretNameBytes && !name.starts_with("GITHUB_") &&
           isNonEmptyRunOf(name, [](char c) { return isUpper(c) || isDigit(c) || c == '_'; }) &&
           !isDigit(name.front());
}

bool ResourceFieldRules::isWellFormedIdempotencyKey(std::string_view key) noexcept {
    // Has to agree with idempotencyKeyPattern in the header and with the refusal sentence in
    // validate, as all three state the same length and characters.
    return key.size() >= 8 && key.size() <= 64 &&
           isNonEmptyRunOf(key, [](char c) { return isAlphanumeric(c) || c == '_' || c == '-'; });
}

void ResourceFieldRules::validate(ResourceFieldKey key, std::string_view value,
                                  Operation operation) {
    const std::string& name = rawValue(key);
    // The general size and control character checks run before the switch, so the cases below can
    // assume a non-empty value of bounded length.
    if (value.empty() || value.size() > ResourceMutationArguments::maximumFieldBytes) {
        refuse(name + " is empty or longer than " +
               std::to_string(ResourceMutationArguments::maximumFieldBytes) + " bytes.");
    }
    if (platform::text::containsControl(value) || platform::text::containsLineBreak(value)) {
        refuse(name + " cannot contain control characters.");
    }
    // The value is copied into a std::string because these sets use the default comparator, which
    // cannot look up a string_view.
    const auto oneOf = [&](const std::set<std::string>& members) {
        if (members.count(std::string(value)) == 0) {
            refuse(name + " must be one of " + joinedSorted(members) + ".");
        }
    };
    // There is no default case. A key added without a case here would be accepted after the size
    // and control character checks alone.
    switch (key) {
        case Key::recordType:
            oneOf(dnsRecordTypes());
            return;
        case Key::name:
            checkName(value, operation);
            return;
        case Key::content:
            // This is an allow list, so it refuses more than the sentence below mentions, for
            // instance backticks and non-ASCII bytes.
            if (!isNonEmptyRunOf(value, [](char c) {
                    return isAlphanumeric(c) || isOneOf(c, " ._:/@=+,;!?()[]{}~^%*#$&|-");
                })) {
                refuse("content may not contain quotes, backslashes or angle brackets.");
            }
            return;
        case Key::ttl:
            // Two ranges because 1 is a special value outside the ordinary span: "1" and "300"
            // pass, "30" falls in the gap between them and is refused.
            if (!(isIntegerWithin(value, 1, 1) || isIntegerWithin(value, 60, 86400))) {
                refuse("ttl must be 1 (automatic) or between 60 and 86400 seconds.");
            }
            return;
        case Key::proxied:
        case Key::redirect:
            if (trueOrFalse().count(std::string(value)) == 0) {
                refuse(name + " must be true or false.");
            }
            return;
        case Key::priority:
            if (!isIntegerWithin(value, 0, 65535)) {
                refuse("priority must be between 0 and 65535.");
            }
            return;
        case Key::comment:
            if (value.size() > 100 || !isNonEmptyRunOf(value, [](char c) {
                    return isAlphanumeric(c) || isOneOf(c, " ._:/@()'-");
                })) {
                refuse("comment must be short plain text.");
            }
            return;
        case Key::target:
            oneOf(vercelTargets());
            return;
        case Key::gitBranch:
            // Dots and slashes are legal characters for a branch, so the doubled dot needs its own
            // test: "release/1.2" passes, "a..b" does not.
            if (value.size() > 128 || value.find("..") != std::string_view::npos ||
                !isNonEmptyRunOf(value,
                                 [](char c) { return isAlphanumeric(c) || isOneOf(c, "._/-"); })) {
                refuse("git_branch must be a conservative branch name.");
            }
            return;
        case Key::variableType:
            oneOf(vercelVariableTypes());
            return;
        case Key::framework:
            if (value.size() > 40 || !isNonEmptyRunOf(value, [](char c) {
                    return isDigit(c) || isLower(c) || c == '-';
                })) {
                refuse("framework must be a Vercel framework slug.");
            }
            return;
        case Key::domain:
            if (!isDomain(value)) {
                refuse("domain must be a hostname.");
            }
            return;
    }
}

void ResourceFieldRules::validate(const ResourceMutationArguments& arguments, Operation operation) {
    const std::string& op = operation.rawValue();
    // Comes first because the rest assumes a resource operation. With its empty field table,
    // another operation could otherwise pass when given no arguments.
    if (!operation.isResourceOperation()) {
        refuse(op + " is not a provider resource operation.");
    }
    const OperationTaxonomy& taxonomy = operation.taxonomy();

    // Both directions are enforced: an id that is missing or malformed is refused where one is
    // needed, and a stray id is refused instead of being ignored.
    if (taxonomy.namesExistingResource) {
        if (!arguments.resourceID || !isCanonicalResourceID(*arguments.resourceID, operation)) {
            refuse(op + " requires the exact resource id.");
        }
    } else if (arguments.resourceID) {
        refuse(op + " does not take a resource id.");
    }

    if (arguments.confirmDelete && taxonomy.kind != OperationKind::delete_) {
        refuse("Only a delete takes a confirmation flag.");
    }

    const KeySet& allowedKeys = allowed(operation);
    // Membership is tested before the value, so a field the operation does not take is reported as
    // such even if its value is malformed too.
    for (const auto& [key, value] : arguments.fields) {
        if (allowedKeys.count(key) == 0) {
            refuse(op + " does not take " + rawValue(key) + ".");
        }
        validate(key, value, operation);
    }
    // Presence is all that needs testing, since the loop above has already refused empty or
    // malformed values.
    for (Key key : required(operation)) {
        if (arguments.fields.count(key) == 0) {
            refuse(op + " requires " + rawValue(key) + ".");
        }
    }

    // The pointer refers into arguments.fields and is null for an absent field, which lets the
    // rules below tell absence from any value.
    const auto field = [&](Key key) -> const std::string* {
        auto found = arguments.fields.find(key);
        return found == arguments.fields.end() ? nullptr : &found->second;
    };
    const std::string* recordType = field(Key::recordType);
    // Priority and MX must appear together: type "A" with priority "10" is refused, and so is "MX"
    // without one. For operations that have no record type this is false, and priority has already
    // been refused as a field they do not take.
    const bool isMX = recordType != nullptr && *recordType == "MX";
    if (field(Key::priority) != nullptr && !isMX) {
        refuse("priority applies only to an MX record.");
    }
    if (isMX && field(Key::priority) == nullptr) {
        refuse("An MX record requires priority.");
    }
    const std::string* target = field(Key::target);
    // A null target counts as not preview, and testing for it first keeps the comparison from
    // dereferencing null.
    if (field(Key::gitBranch) != nullptr && (target == nullptr || *target != "preview")) {
        refuse("git_branch applies only to a preview-target variable.");
    }

    if (requiresSourceVaultItem(operation)) {
        if (!arguments.sourceVaultItemID) {
            refuse(op +
                   " requires source_secret_id: the value is read from the vault, never sent "
                   "through MCP.");
        }
    } else if (arguments.sourceVaultItemID) {
        refuse(op + " does not take source_secret_id.");
    }

    if (arguments.idempotencyKey) {
        // The operation's class is tested before the key's form, so an operation that takes no key
        // says so whatever the key looks like.
        if (taxonomy.idempotency != IdempotencyClass::idempotencyKey) {
            refuse(op + " does not take an idempotency key.");
        }
        if (!isWellFormedIdempotencyKey(*arguments.idempotencyKey)) {
            refuse("idempotency_key must be 8 to 64 characters of A-Z a-z 0-9 _ -");
        }
    }
}

}  // namespace quorvane
