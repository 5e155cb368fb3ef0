/*
 * Checks the rules that accept or refuse a provider resource request, and the text and JSON forms
 * of its arguments. Requests are built by small helpers from valid base field maps, and a thrown
 * refusal is turned into an optional sentence, so a table row can state either the exact wording
 * or a pass. One path validates a whole request against an operation, and the other validates a
 * single value. Later tests pin the field sets for each operation, the ordering of keys and the
 * JSON round trip. The tests share nothing but constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"

namespace quorvane {
namespace resource_field_rules_tests {

using nlohmann::json;
using Key = ResourceFieldKey;
using Fields = ResourceMutationArguments::Fields;

// The parse result is dereferenced without a check while statics are initialised, so the literal
// must stay a valid UUID. Its upper-case spelling matters too: the canonical list and the JSON
// tests compare against the same text.
const UUID kSource = *UUID::parse("5E5E5E5E-0000-4000-8000-0000000000AB");
// Thirty-two lower-case hex digits, the form accepted as a DNS record id. ExactResourceIDs shows
// that the upper-case spelling and a 31-digit cut of it are refused.
const std::string kRecordID = "0123456789abcdef0123456789abcdef";

// Builds a request without validating it, so tests can make invalid ones. Passing {} for the id,
// key or source leaves it absent, which differs from an empty string: arguments("", ...) carries
// an id that is present but empty.
ResourceMutationArguments arguments(std::optional<std::string> id, Fields fields,
                                    bool confirm = false,
                                    std::optional<std::string> key = std::nullopt,
                                    std::optional<UUID> source = std::nullopt) {
    return ResourceMutationArguments(std::move(id), std::move(fields), confirm, std::move(key),
                                     source);
}

// The sentence `validate` refuses with, or nothing when it passes.
std::optional<std::string> refusal(const ResourceMutationArguments& args, Operation operation) {
    // Catches one exception type. Anything else that validate throws escapes to the test framework
    // and fails the test, so it cannot be mistaken for a refusal.
    try {
        ResourceFieldRules::validate(args, operation);
        return std::nullopt;
    } catch (const QuorvaneError& error) {
        // Checked here so that each refused table row also proves the error kind. The check is
        // non-fatal, so the sentence is still returned and compared.
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
        return error.errorDescription();
    }
}

// Exactly the three fields a DNS create requires. The type is A, so a row that adds priority must
// also change the type to MX unless it means to be refused.
const Fields kDNS = {{Key::recordType, "A"}, {Key::name, "www"}, {Key::content, "192.0.2.1"}};

// Copies the base map, then overwrites or adds each given key; it cannot remove one. For example,
// a change of priority to 10 gives four fields with the type still A, which is the "priority
// without MX" case.
Fields dnsWith(std::initializer_list<std::pair<const Key, std::string>> changes) {
    Fields fields = kDNS;
    for (const auto& [key, value] : changes) {
        fields[key] = value;
    }
    return fields;
}

// The target is production, so a row that adds a git branch and should get past the preview-target
// rule has to change the target as well.
const Fields kEnv = {
    {Key::name, "API_URL"}, {Key::target, "production"}, {Key::variableType, "encrypted"}};

// Works as dnsWith does, on the environment variable base: a later change to the same key wins.
Fields envWith(std::initializer_list<std::pair<const Key, std::string>> changes) {
    Fields fields = kEnv;
    for (const auto& [key, value] : changes) {
        fields[key] = value;
    }
    return fields;
}

// One request and its outcome. An expected value of nullopt means the request must pass, and the
// label is printed when the row fails.
struct Case {
    const char* what;
    Operation operation;
    ResourceMutationArguments args;
    std::optional<std::string> expected;
};

// Adjacent literals are joined into one string, so the space at the end of each piece is part of
// the sentence being compared.
const char* const kSecretNameSentence =
    "A GitHub Actions secret name is upper-case letters, digits and underscores, and does not "
    "start with a digit or GITHUB_. GitHub stores names in upper case, so write it the way it "
    "will be stored.";

// Pins the exact wording of the refusals and, where a request breaks two rules, which one is
// reported. The 513-byte comment exceeds both the general 512-byte limit and the 100-byte limit
// for comments, and the general sentence must win.
TEST(ResourceFieldRulesTests, EveryRefusalSentence) {
    const Operation create = Operation::cloudflareDNSRecordCreate;
    const Operation update = Operation::cloudflareDNSRecordUpdate;
    const Operation envCreate = Operation::vercelEnvCreate;
    const Operation envUpdate = Operation::vercelEnvUpdate;
    const Operation projectCreate = Operation::vercelProjectCreate;
    const Operation domainAdd = Operation::vercelDomainAdd;
    const Operation secretPut = Operation::githubActionsSecretPut;
    // A valid request for adding a domain, shared by the source and idempotency key rows so that
    // the refusal can come from nothing but the extra argument.
    const Fields domain = {{Key::domain, "example.com"}};
    // One byte over the general limit of 512.
    const std::string long513(513, 'a');
    // Each row keeps the rest of the request acceptable, so the rule under test is the one that
    // answers. The branch row switches the target to preview so that "a..b" is its sole fault. The
    // key rows sit on the limits: "key-001" has 7 characters, one too few; "key.00001" has a valid
    // length of 9 but contains a dot; and 65 letters is one too many.
    const Case cases[] = {
        {"not a resource operation", Operation::githubRateLimit, arguments({}, {}),
         "github.rate_limit is not a provider resource operation."},
        {"delivery outside the resource path", Operation::cloudflareWorkerSecretPut,
         arguments({}, {}), "cloudflare.worker.secret.put is not a provider resource operation."},
        {"update without id", update, arguments({}, kDNS),
         "cloudflare.dns_record.update requires the exact resource id."},
        {"list with id", Operation::cloudflareDNSRecordList, arguments(kRecordID, {}),
         "cloudflare.dns_record.list does not take a resource id."},
        {"confirm on an update", envUpdate,
         arguments("env_1", {{Key::target, "preview"}}, true, {}, kSource),
         "Only a delete takes a confirmation flag."},
        {"field not allowed before required", envUpdate,
         arguments("env_1", {{Key::name, "API_URL"}, {Key::target, "preview"}}, false, {}, kSource),
         "vercel.env.update does not take name."},
        {"required field", secretPut, arguments({}, {}, false, {}, kSource),
         "github.actions.secret.put requires name."},
        {"field length", create, arguments({}, dnsWith({{Key::comment, long513}})),
         "comment is empty or longer than 512 bytes."},
        {"empty field", create, arguments({}, dnsWith({{Key::comment, ""}})),
         "comment is empty or longer than 512 bytes."},
        {"line feed", create, arguments({}, dnsWith({{Key::comment, "a\nb"}})),
         "comment cannot contain control characters."},
        {"tab", create, arguments({}, dnsWith({{Key::comment, "a\tb"}})),
         "comment cannot contain control characters."},
        {"format character", create, arguments({}, dnsWith({{Key::name, "w\u200Dw"}})),
         "name cannot contain control characters."},
        {"line separator", create, arguments({}, dnsWith({{Key::content, "a\u2028b"}})),
         "content cannot contain control characters."},
        {"record type case", create, arguments({}, dnsWith({{Key::recordType, "mx"}})),
         "record_type must be one of A, AAAA, CNAME, MX, TXT."},
        {"env name", envCreate, arguments({}, envWith({{Key::name, "1API"}}), false, {}, kSource),
         "An environment variable name must be a conservative ASCII identifier."},
        {"project name", projectCreate, arguments({}, {{Key::name, "My-Site"}}),
         "A Vercel project name is lowercase letters, digits, and . _ -"},
        {"secret name", secretPut, arguments({}, {{Key::name, "api_key"}}, false, {}, kSource),
         kSecretNameSentence},
        {"dns name", create, arguments({}, dnsWith({{Key::name, "WWW"}})),
         "A DNS record name must be a hostname, a wildcard hostname, or @."},
        {"content", create, arguments({}, dnsWith({{Key::content, "v=\"spf1\""}})),
         "content may not contain quotes, backslashes or angle brackets."},
        {"ttl", create, arguments({}, dnsWith({{Key::ttl, "59"}})),
         "ttl must be 1 (automatic) or between 60 and 86400 seconds."},
        {"proxied", create, arguments({}, dnsWith({{Key::proxied, "yes"}})),
         "proxied must be true or false."},
        {"priority range", create,
         arguments({}, dnsWith({{Key::recordType, "MX"}, {Key::priority, "65536"}})),
         "priority must be between 0 and 65535."},
        {"comment text", create, arguments({}, dnsWith({{Key::comment, "see #4"}})),
         "comment must be short plain text."},
        {"target", envCreate,
         arguments({}, envWith({{Key::target, "staging"}}), false, {}, kSource),
         "target must be one of development, preview, production."},
        {"branch", envCreate,
         arguments({}, envWith({{Key::target, "preview"}, {Key::gitBranch, "a..b"}}), false, {},
                   kSource),
         "git_branch must be a conservative branch name."},
        {"variable type", envCreate,
         arguments({}, envWith({{Key::variableType, "plain"}}), false, {}, kSource),
         "variable_type must be one of encrypted, sensitive."},
        {"framework", projectCreate, arguments({}, {{Key::name, "site"}, {Key::framework, "Next"}}),
         "framework must be a Vercel framework slug."},
        {"domain", domainAdd, arguments({}, {{Key::domain, "localhost"}}),
         "domain must be a hostname."},
        {"redirect", domainAdd,
         arguments({}, {{Key::domain, "example.com"}, {Key::redirect, "True"}}),
         "redirect must be true or false."},
        {"priority without MX", create, arguments({}, dnsWith({{Key::priority, "10"}})),
         "priority applies only to an MX record."},
        {"MX without priority", create, arguments({}, dnsWith({{Key::recordType, "MX"}})),
         "An MX record requires priority."},
        {"branch on production", envCreate,
         arguments({}, envWith({{Key::gitBranch, "feature/x"}}), false, {}, kSource),
         "git_branch applies only to a preview-target variable."},
        {"missing source", envCreate, arguments({}, kEnv),
         "vercel.env.create requires source_secret_id: the value is read from the vault, never "
         "sent through MCP."},
        {"unexpected source", domainAdd, arguments({}, domain, false, {}, kSource),
         "vercel.domain.add does not take source_secret_id."},
        {"key on an update", update, arguments(kRecordID, kDNS, false, "key-00001"),
         "cloudflare.dns_record.update does not take an idempotency key."},
        {"short key", domainAdd, arguments({}, domain, false, "key-001"),
         "idempotency_key must be 8 to 64 characters of A-Z a-z 0-9 _ -"},
        {"key with a dot", domainAdd, arguments({}, domain, false, "key.00001"),
         "idempotency_key must be 8 to 64 characters of A-Z a-z 0-9 _ -"},
        {"key of 65", domainAdd, arguments({}, domain, false, std::string(65, 'k')),
         "idempotency_key must be 8 to 64 characters of A-Z a-z 0-9 _ -"},
    };
    // A failed comparison does not stop the loop, so one run reports each wrong row by its label.
    // A rule that fails to fire shows up as nullopt against the expected sentence.
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(c.args, c.operation), c.expected) << c.what;
    }
}

// The accepting side of the same limits: ttl 1, an MX priority of 0, which counts as present, and
// a 64-character key. A delete passes with or without the confirmation flag, so validate does not
// itself demand confirmation. The apostrophe in the update's comment is allowed there, although
// the content field refuses one.
TEST(ResourceFieldRulesTests, ValidRequestsPass) {
    const Case cases[] = {
        {"dns create", Operation::cloudflareDNSRecordCreate,
         arguments({}, dnsWith({{Key::ttl, "1"}, {Key::proxied, "false"}}), false,
                   "create-www-A_1"),
         std::nullopt},
        {"dns MX", Operation::cloudflareDNSRecordCreate,
         arguments({}, dnsWith({{Key::recordType, "MX"}, {Key::priority, "0"}})), std::nullopt},
        {"dns update", Operation::cloudflareDNSRecordUpdate,
         arguments(kRecordID, dnsWith({{Key::comment, "edge (v2) - team's"}})), std::nullopt},
        {"dns delete", Operation::cloudflareDNSRecordDelete, arguments(kRecordID, {}, true),
         std::nullopt},
        {"dns delete preview", Operation::cloudflareDNSRecordDelete, arguments(kRecordID, {}),
         std::nullopt},
        {"preview branch", Operation::vercelEnvCreate,
         arguments({}, envWith({{Key::target, "preview"}, {Key::gitBranch, "feature/x"}}), false,
                   "env-create-1", kSource),
         std::nullopt},
        {"env update", Operation::vercelEnvUpdate,
         arguments("env_AB-1", {{Key::target, "development"}}, false, {}, kSource), std::nullopt},
        {"env delete", Operation::vercelEnvDelete, arguments("env_AB-1", {}, true), std::nullopt},
        {"project", Operation::vercelProjectCreate,
         arguments({}, {{Key::name, "my.site_v2-a"}, {Key::framework, "nextjs"}}, false,
                   std::string(64, 'K')),
         std::nullopt},
        {"domain", Operation::vercelDomainAdd,
         arguments({}, {{Key::domain, "shop.example.co"}, {Key::redirect, "true"}}, false,
                   "add-domain"),
         std::nullopt},
        {"domain remove", Operation::vercelDomainRemove, arguments("shop.example.co", {}, true),
         std::nullopt},
        {"secret", Operation::githubActionsSecretPut,
         arguments({}, {{Key::name, "_A"}}, false, {}, kSource), std::nullopt},
        {"list", Operation::vercelEnvList, arguments({}, {}), std::nullopt},
        // A missing key passes here; the resource path demands one for a create.
        {"create without key", Operation::vercelDomainAdd,
         arguments({}, {{Key::domain, "example.com"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(c.args, c.operation), c.expected) << c.what;
    }
}

// The check of one value, as the MCP server runs it before calling the broker.
std::optional<std::string> fieldRefusal(
    Key key, const std::string& value, Operation operation = Operation::cloudflareDNSRecordCreate) {
    // This overload sees one key and value, never the rest of the request, so cross-field rules
    // such as priority needing MX do not apply. Nor does it ask whether the operation takes the
    // key: redirect and framework values pass below under the default DNS create. The operation
    // still matters for name, whose rule depends on it.
    try {
        ResourceFieldRules::validate(key, value, operation);
        return std::nullopt;
    } catch (const QuorvaneError& error) {
        return error.errorDescription();
    }
}

// Numeric fields are read as numbers and then range-checked, while boolean fields are compared as
// exact text.
TEST(ResourceFieldRulesTests, NumbersAndBooleans) {
    const std::string ttl = "ttl must be 1 (automatic) or between 60 and 86400 seconds.";
    // A leading plus sign and leading zeros are accepted, so "0060" counts as 60. The value 1
    // stands apart from the 60 to 86400 range.
    for (const char* value : {"1", "60", "+60", "86400", "0060", "3600"}) {
        EXPECT_EQ(fieldRefusal(Key::ttl, value), std::nullopt) << value;
    }
    // "2" falls in the gap between 1 and 60. Spaces are not trimmed, a bare sign is no number, and
    // the long run of nines, too big for 64 bits, must be refused and not wrap into range.
    for (const char* value : {"0", "59", "86401", "60s", "-1", "2", "+", "", " 60", "1e3",
                              "99999999999999999999999", "6 0"}) {
        // The empty string is caught by the general length check before the ttl rule is reached,
        // so it gets a different sentence from the other bad values.
        auto expected = std::string(value).empty()
                            ? std::optional<std::string>("ttl is empty or longer than 512 bytes.")
                            : std::optional<std::string>(ttl);
        EXPECT_EQ(fieldRefusal(Key::ttl, value), expected) << value;
    }
    const std::string priority = "priority must be between 0 and 65535.";
    // Both ends of the range pass. "-0" is accepted because it reads as zero, while "-1" below is
    // out of range.
    for (const char* value : {"0", "65535", "+10", "-0"}) {
        EXPECT_EQ(fieldRefusal(Key::priority, value), std::nullopt) << value;
    }
    for (const char* value : {"-1", "65536", "10.5", "ten"}) {
        EXPECT_EQ(fieldRefusal(Key::priority, value), priority) << value;
    }
    // Both keys share one rule, and its sentence starts with the wire name of the key. Just the
    // lower-case words match: "True", "1" and "true " with a trailing space are refused, not
    // normalised.
    for (Key key : {Key::proxied, Key::redirect}) {
        EXPECT_EQ(fieldRefusal(key, "true"), std::nullopt);
        EXPECT_EQ(fieldRefusal(key, "false"), std::nullopt);
        for (const char* value : {"yes", "True", "FALSE", "1", "true "}) {
            EXPECT_EQ(fieldRefusal(key, value), rawValue(key) + " must be true or false.") << value;
        }
    }
}

// The name key has a different rule for each operation, so the same text can pass under one and
// fail under another: "1" is a valid DNS record name, but an environment variable name may not
// start with a digit.
TEST(ResourceFieldRulesTests, NamesAndHostnames) {
    const std::string dns = "A DNS record name must be a hostname, a wildcard hostname, or @.";
    // A DNS record name may be a single label such as "www", unlike the domain field below, which
    // needs a dot.
    for (const char* value : {"@", "www", "*.example.com", "api-v2.example.com", "a.b.c", "1"}) {
        EXPECT_EQ(fieldRefusal(Key::name, value), std::nullopt) << value;
    }
    // The wildcard counts only as the whole first label with a name after it, and @ only when it
    // stands alone. Empty labels are refused, so a trailing dot fails, as does a hyphen at either
    // end of a label.
    for (const char* value : {"Www", "a..b", "-a.example.com", "a-.example.com", "*.*.example.com",
                              "*", "*.", "www.", ".www", "w_w", "@.example.com", "a b"}) {
        EXPECT_EQ(fieldRefusal(Key::name, value), dns) << value;
    }
    // The pattern sets no label length; the whole name is at most 255 bytes.
    EXPECT_EQ(fieldRefusal(Key::name, std::string(255, 'a')), std::nullopt);
    // 256 bytes is still under the general 512-byte limit, so the refusal comes from the name rule
    // and carries its sentence.
    EXPECT_EQ(fieldRefusal(Key::name, std::string(256, 'a')), dns);

    const std::string domain = "domain must be a hostname.";
    EXPECT_EQ(fieldRefusal(Key::domain, "example.com", Operation::vercelDomainAdd), std::nullopt);
    // Stricter than a DNS record name: a single label and a wildcard are both refused here.
    for (const char* value :
         {"example", "Example.com", "ex..com", "*.example.com", "-a.com", "a.com.", "a_b.com"}) {
        EXPECT_EQ(fieldRefusal(Key::domain, value, Operation::vercelDomainAdd), domain) << value;
    }
    std::string domain253;
    // Adds four bytes a round and stops after 62 rounds at exactly 248. The five-byte last label
    // then brings the name to 253, the longest accepted, without a trailing dot.
    while (domain253.size() < 248) {
        domain253 += "abc.";
    }
    domain253 += "abcde";
    // Fatal on purpose: with a wrong length, the two limit checks that follow would prove nothing.
    ASSERT_EQ(domain253.size(), 253u);
    EXPECT_EQ(fieldRefusal(Key::domain, domain253, Operation::vercelDomainAdd), std::nullopt);
    // The extra letter turns the first label into "aabc", which is still well formed, so length
    // alone causes the refusal at 254 bytes.
    EXPECT_EQ(fieldRefusal(Key::domain, "a" + domain253, Operation::vercelDomainAdd), domain);

    const Operation envCreate = Operation::vercelEnvCreate;
    const std::string envName =
        "An environment variable name must be a conservative ASCII identifier.";
    for (const char* value : {"API_URL", "_private", "a1"}) {
        EXPECT_EQ(fieldRefusal(Key::name, value, envCreate), std::nullopt) << value;
    }
    // The last value begins with a two-byte UTF-8 letter. A hex escape takes in as many hex digits
    // as follow it, and it ends correctly here because P is not one; a letter from A to F in that
    // place would change the bytes.
    for (const char* value : {"1API", "API-URL", "API.URL", "\xC3\x84PI"}) {
        EXPECT_EQ(fieldRefusal(Key::name, value, envCreate), envName) << value;
    }
    // 128 bytes is the longest accepted environment variable name, and 129 gets the name sentence,
    // not the general length one.
    EXPECT_EQ(fieldRefusal(Key::name, std::string(128, 'A'), envCreate), std::nullopt);
    EXPECT_EQ(fieldRefusal(Key::name, std::string(129, 'A'), envCreate), envName);

    const Operation project = Operation::vercelProjectCreate;
    const std::string projectName = "A Vercel project name is lowercase letters, digits, and . _ -";
    for (const char* value : {"a", "my-site", "my.site_2"}) {
        EXPECT_EQ(fieldRefusal(Key::name, value, project), std::nullopt) << value;
    }
    // Hyphens and dots pass inside a project name, as "my-site" and "my.site_2" show, but a hyphen
    // at either end or a dot at the end is refused.
    for (const char* value : {"-site", "site-", "site.", "My-site", "my site"}) {
        EXPECT_EQ(fieldRefusal(Key::name, value, project), projectName) << value;
    }
    // The limit for a project name is 100 bytes, shorter than for the other names.
    EXPECT_EQ(fieldRefusal(Key::name, std::string(100, 'a'), project), std::nullopt);
    EXPECT_EQ(fieldRefusal(Key::name, std::string(101, 'a'), project), projectName);
}

TEST(ResourceFieldRulesTests, TextFields) {
    // The length is checked before each key's own rule.
    EXPECT_EQ(fieldRefusal(Key::comment, std::string(513, 'a')),
              "comment is empty or longer than 512 bytes.");
    // 101 bytes passes the general check and then fails the comment's own limit of 100, so the
    // sentence changes from the one above.
    EXPECT_EQ(fieldRefusal(Key::comment, std::string(101, 'a')),
              "comment must be short plain text.");
    EXPECT_EQ(fieldRefusal(Key::comment, std::string(100, 'a')), std::nullopt);

    // Thirty characters that content must accept. The loop repeats them one at a time up to
    // exactly 512 bytes, the general limit: 17 full rounds make 510, and the last two are "Aa", so
    // each character is covered and the text does not end in a space.
    const std::string contentCharacters = "Aa0 ._:/@=+,;!?()[]{}~^%*#$&|-";
    std::string content512;
    while (content512.size() < 512) {
        content512 += contentCharacters[content512.size() % contentCharacters.size()];
    }
    EXPECT_EQ(fieldRefusal(Key::content, content512), std::nullopt);
    // The backtick is refused together with the quotes, although the sentence does not name it
    // separately.
    for (const char* value : {"a\"b", "a'b", "a\\b", "<b>", "a`b"}) {
        EXPECT_EQ(fieldRefusal(Key::content, value),
                  "content may not contain quotes, backslashes or angle brackets.")
            << value;
    }
    // Text that is not UTF-8 is refused by the character rules, never read past its end.
    EXPECT_EQ(fieldRefusal(Key::content, "\xFF\xFE"),
              "content may not contain quotes, backslashes or angle brackets.");

    // The branch is checked on its own here, with no target given, so the rule tying it to a
    // preview target plays no part.
    const Operation envUpdate = Operation::vercelEnvUpdate;
    for (const char* value : {"feature/x", "release-1.2", "a_b"}) {
        EXPECT_EQ(fieldRefusal(Key::gitBranch, value, envUpdate), std::nullopt) << value;
    }
    // A single dot is fine, as in "release-1.2", but two in a row are not. Git itself also refuses
    // these three forms in ref names.
    for (const char* value : {"a..b", "a b", "a~b"}) {
        EXPECT_EQ(fieldRefusal(Key::gitBranch, value, envUpdate),
                  "git_branch must be a conservative branch name.")
            << value;
    }
    EXPECT_EQ(fieldRefusal(Key::framework, std::string(40, 'a')), std::nullopt);
    EXPECT_EQ(fieldRefusal(Key::framework, std::string(41, 'a')),
              "framework must be a Vercel framework slug.");
}

// The shape of an id depends on the operation: hex digits for a DNS record, a short token for an
// environment variable, and the hostname itself for a domain.
TEST(ResourceFieldRulesTests, ExactResourceIDs) {
    struct IDCase {
        Operation operation;
        std::string id;
        bool canonical;
    };
    // The last two rows hold ids that would be well formed elsewhere, yet the answer is false
    // because those operations take no id. The 128 and 129 rows mark the length limit for
    // environment variable ids.
    const IDCase cases[] = {
        {Operation::cloudflareDNSRecordDelete, kRecordID, true},
        {Operation::cloudflareDNSRecordDelete, "0123456789ABCDEF0123456789ABCDEF", false},
        {Operation::cloudflareDNSRecordUpdate, kRecordID.substr(1), false},
        {Operation::vercelEnvDelete, "env_AB-1", true},
        {Operation::vercelEnvUpdate, "env.1", false},
        {Operation::vercelEnvDelete, "", false},
        {Operation::vercelEnvDelete, std::string(128, 'e'), true},
        {Operation::vercelEnvDelete, std::string(129, 'e'), false},
        {Operation::vercelDomainRemove, "shop.example.com", true},
        {Operation::vercelDomainRemove, "Shop.example.com", false},
        {Operation::vercelDomainRemove, "example", false},
        {Operation::vercelEnvList, "env_1", false},
        {Operation::githubRateLimit, kRecordID, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResourceFieldRules::isCanonicalResourceID(c.id, c.operation), c.canonical)
            << c.operation.rawValue() << " " << c.id;
    }
    // A malformed, an empty and an absent id all give the same sentence when the whole request is
    // validated, so a caller cannot tell from it which of the three occurred.
    const std::string requiresID = "vercel.env.delete requires the exact resource id.";
    EXPECT_EQ(refusal(arguments("env.1", {}, true), Operation::vercelEnvDelete), requiresID);
    EXPECT_EQ(refusal(arguments("", {}, true), Operation::vercelEnvDelete), requiresID);
    EXPECT_EQ(refusal(arguments({}, {}, true), Operation::vercelEnvDelete), requiresID);
    EXPECT_EQ(refusal(arguments("0123456789ABCDEF0123456789ABCDEF", {}, true),
                      Operation::cloudflareDNSRecordDelete),
              "cloudflare.dns_record.delete requires the exact resource id.");
    EXPECT_EQ(refusal(arguments("Shop.example.com", {}, true), Operation::vercelDomainRemove),
              "vercel.domain.remove requires the exact resource id.");
}

// Lower-case letters are refused, not converted, so "api_key" fails where "API_KEY" passes. A lone
// underscore is enough for a name, but the empty string is not.
TEST(ResourceFieldRulesTests, GitHubSecretNames) {
    for (const char* name : {"API_KEY", "_A", "A1", "_"}) {
        EXPECT_TRUE(ResourceFieldRules::isCanonicalGitHubSecretName(name)) << name;
    }
    for (const char* name : {"GITHUB_TOKEN", "1KEY", "api_key", "Api", "A-B", ""}) {
        EXPECT_FALSE(ResourceFieldRules::isCanonicalGitHubSecretName(name)) << name;
    }
    // The length limit is 128 bytes, the same as for environment variable names.
    EXPECT_TRUE(ResourceFieldRules::isCanonicalGitHubSecretName(std::string(128, 'A')));
    EXPECT_FALSE(ResourceFieldRules::isCanonicalGitHubSecretName(std::string(129, 'A')));
}

TEST(ResourceFieldRulesTests, FieldSetsPerOperation) {
    using Set = std::set<Key>;
    const Set dns = {Key::recordType, Key::name,     Key::content, Key::ttl,
                     Key::proxied,    Key::priority, Key::comment};
    // Each entry pairs the allowed fields with the required ones. An operation without an entry is
    // expected to have both sets empty, so one that starts to take fields needs a row here.
    const std::map<Operation, std::pair<Set, Set>> table = {
        {Operation::githubActionsSecretPut, {{Key::name}, {Key::name}}},
        {Operation::cloudflareDNSRecordCreate, {dns, {Key::recordType, Key::name, Key::content}}},
        {Operation::cloudflareDNSRecordUpdate, {dns, {Key::recordType, Key::name, Key::content}}},
        {Operation::vercelProjectCreate, {{Key::name, Key::framework}, {Key::name}}},
        {Operation::vercelEnvCreate,
         {{Key::name, Key::target, Key::variableType, Key::gitBranch, Key::comment},
          {Key::name, Key::target, Key::variableType}}},
        {Operation::vercelEnvUpdate, {{Key::target, Key::gitBranch, Key::comment}, {Key::target}}},
        {Operation::vercelDomainAdd, {{Key::domain, Key::redirect}, {Key::domain}}},
    };
    // Runs over the full operation list and not just the table, so an operation that gains fields
    // by mistake is caught too.
    for (auto operation : Operation::allCases()) {
        // Adds the operation name to any failure until the end of this iteration; the set
        // comparisons alone would not show which operation was wrong.
        SCOPED_TRACE(operation.rawValue());
        auto found = table.find(operation);
        const Set allowed = found == table.end() ? Set{} : found->second.first;
        const Set required = found == table.end() ? Set{} : found->second.second;
        EXPECT_EQ(ResourceFieldRules::allowed(operation), allowed);
        EXPECT_EQ(ResourceFieldRules::required(operation), required);
        // These three operations must demand a source vault item, and any other must not.
        const bool writesValue = operation == Operation::githubActionsSecretPut ||
                                 operation == Operation::vercelEnvCreate ||
                                 operation == Operation::vercelEnvUpdate;
        EXPECT_EQ(ResourceFieldRules::requiresSourceVaultItem(operation), writesValue);
    }
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces. Sets compare by content, so the order written here does not matter.
    EXPECT_EQ(ResourceFieldRules::dnsRecordTypes(),
              (std::set<std::string>{"A", "AAAA", "CNAME", "TXT", "MX"}));
    EXPECT_EQ(ResourceFieldRules::vercelTargets(),
              (std::set<std::string>{"production", "preview", "development"}));
    EXPECT_EQ(ResourceFieldRules::vercelVariableTypes(),
              (std::set<std::string>{"encrypted", "sensitive"}));
}

// Key comparison follows the text sent on the wire, not the position in the key list.
TEST(ResourceFieldRulesTests, FieldKeysOrderByWireName) {
    // Must stay in the same order as allResourceFieldKeys and have an entry for each key, because
    // the loop below uses the size of that list to index this array.
    const char* const wireNames[] = {
        "record_type", "name",       "content",       "ttl",       "proxied", "priority", "comment",
        "target",      "git_branch", "variable_type", "framework", "domain",  "redirect"};
    for (std::size_t i = 0; i < allResourceFieldKeys.size(); ++i) {
        EXPECT_EQ(rawValue(allResourceFieldKeys[i]), wireNames[i]);
        EXPECT_EQ(resourceFieldKeyFromRawValue(wireNames[i]), allResourceFieldKeys[i]);
    }
    // The spelling used in the code is not a wire name, so the lookup returns nothing for it.
    EXPECT_EQ(resourceFieldKeyFromRawValue("recordType"), std::nullopt);
    std::vector<std::string> sorted;
    // The set sorts with the key's own less-than, so reading it back shows that order. It decides
    // how fields are laid out in the canonical list and the JSON array tested below.
    for (Key key : std::set<Key>(allResourceFieldKeys.begin(), allResourceFieldKeys.end())) {
        sorted.push_back(rawValue(key));
    }
    EXPECT_EQ(sorted,
              (std::vector<std::string>{"comment", "content", "domain", "framework", "git_branch",
                                        "name", "priority", "proxied", "record_type", "redirect",
                                        "target", "ttl", "variable_type"}));
    // In the key list comment comes after record_type, but it sorts first because c precedes r.
    // Equal keys must satisfy the or-equal forms.
    EXPECT_TRUE(Key::comment < Key::recordType);
    EXPECT_TRUE(Key::variableType > Key::ttl);
    EXPECT_TRUE(Key::name <= Key::name);
    EXPECT_TRUE(Key::domain >= Key::content);
}

// The canonical form is a flat list: a fixed tag, the id, the confirmation flag, the idempotency
// key, the source, the field count, then name and value pairs. Absent optional parts are written
// as "none", so the positions before the pairs never shift.
TEST(ResourceFieldRulesTests, CanonicalFields) {
    using List = std::vector<std::string>;
    EXPECT_EQ(arguments({}, {}).canonicalFields(),
              (List{"arguments", "none", "false", "none", "none", "0"}));
    // The fields are given with ttl first but come out with content first, in key order. The count
    // of 2 is followed by four strings, a name and a value for each field.
    EXPECT_EQ(
        arguments(kRecordID, {{Key::ttl, "300"}, {Key::content, "192.0.2.1"}}).canonicalFields(),
        (List{"arguments", kRecordID, "false", "none", "none", "2", "content", "192.0.2.1", "ttl",
              "300"}));
    EXPECT_EQ(arguments({}, {}, true, "key-00001", kSource).canonicalFields(),
              (List{"arguments", "none", "true", "key-00001",
                    "5E5E5E5E-0000-4000-8000-0000000000AB", "0"}));
}

TEST(ResourceFieldRulesTests, ArgumentsEncoding) {
    // Fills every member at once so the round trip covers them all. Encoding is given no
    // operation, so the field rules are not applied to this mix.
    const ResourceMutationArguments full = arguments(
        "env_1", {{Key::target, "preview"}, {Key::name, "API_URL"}}, true, "key-00001", kSource);
    const json encoded = full.toJSON();
    // The fields are an array of alternating names and values, not an object, and are written in
    // key order: name comes before target although target was given first.
    EXPECT_EQ(encoded, json({{"resourceID", "env_1"},
                             {"fields", json::array({"name", "API_URL", "target", "preview"})},
                             {"confirmDelete", true},
                             {"idempotencyKey", "key-00001"},
                             {"sourceVaultItemID", "5E5E5E5E-0000-4000-8000-0000000000AB"}}));
    EXPECT_EQ(ResourceMutationArguments::fromJSON(encoded), full);
    // Equal arguments must hash equally, or lookups in hashed containers would miss them.
    EXPECT_EQ(std::hash<ResourceMutationArguments>{}(ResourceMutationArguments::fromJSON(encoded)),
              std::hash<ResourceMutationArguments>{}(full));

    const json bare = arguments({}, {}).toJSON();
    // An absent id, key or source is left out, not written as null, while the field list and the
    // flag are written even when empty or false.
    EXPECT_EQ(bare, json({{"fields", json::array()}, {"confirmDelete", false}}));
    EXPECT_EQ(ResourceMutationArguments::fromJSON(bare), arguments({}, {}));

    // The pairs may come in any order; they read into the same map.
    json reordered = encoded;
    reordered["fields"] = json::array({"target", "preview", "name", "API_URL"});
    EXPECT_EQ(ResourceMutationArguments::fromJSON(reordered), full);

    // Values must be strings, so a ttl of 300 as a number fails where "300" would be a string. An
    // array of three entries leaves a name without its value, and an object is refused even with a
    // valid name and value in it.
    const std::pair<const char*, json> refused[] = {
        {"odd length", json::array({"name", "API_URL", "target"})},
        {"not a list", json({{"name", "API_URL"}})},
        {"unknown name", json::array({"value", "secret"})},
        {"number value", json::array({"ttl", 300})},
        {"number name", json::array({1, "x"})},
        // A repeated name is refused, so every reader sees one value per key.
        {"repeated name", json::array({"name", "API_URL", "name", "OTHER"})},
    };
    for (const auto& [what, fields] : refused) {
        // Each case starts from a fresh copy of the valid encoding, so the replaced list is the
        // single fault.
        json bad = encoded;
        bad["fields"] = fields;
        EXPECT_THROW(ResourceMutationArguments::fromJSON(bad), DecodingError) << what;
    }
    // Neither key has a default on reading: a missing flag is an error and is not taken as false.
    for (const char* key : {"fields", "confirmDelete"}) {
        json missing = encoded;
        missing.erase(key);
        EXPECT_THROW(ResourceMutationArguments::fromJSON(missing), DecodingError) << key;
    }
    json badSource = encoded;
    // A source that is present but unreadable is an error; it is not treated as absent.
    badSource["sourceVaultItemID"] = "not-a-uuid";
    EXPECT_THROW(ResourceMutationArguments::fromJSON(badSource), DecodingError);
    json badConfirm = encoded;
    // The text "true" is not converted to a boolean.
    badConfirm["confirmDelete"] = "true";
    EXPECT_THROW(ResourceMutationArguments::fromJSON(badConfirm), DecodingError);
    // Written with try and catch because the path and the message are examined, which EXPECT_THROW
    // alone does not allow.
    try {
        json repeated = encoded;
        repeated["fields"] = json::array({"name", "API_URL", "name", "OTHER"});
        ResourceMutationArguments::fromJSON(repeated);
        // Reached when nothing is thrown; without it the test would pass in silence.
        ADD_FAILURE() << "expected a decoding error";
    } catch (const DecodingError& error) {
        // The path counts entries of the flat array from zero: name is 0, its value is 1, and the
        // repeated name is 2. It points at the second occurrence, not the first.
        EXPECT_EQ(error.path(), "fields[2]");
        EXPECT_EQ(error.detail(), "The field \"name\" is given more than once.");
    }
}

}  // namespace resource_field_rules_tests
}  // namespace quorvane
