#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"

namespace quorvane {

// The one rule book for resource operation arguments: which fields each operation
// accepts and requires, what each value may look like, the exact-id form per operation
// and the order of the checks. The MCP server, the broker's resource path, the delivery
// verbs and the provider request engine all apply it, so a bad request is refused as
// early as possible and again just before anything leaves the machine. Stateless; every
// function may be called from any thread.
//
// Every refusal is QuorvaneError::invalidInput with one fixed sentence; nothing else is
// thrown.
struct ResourceFieldRules {
    ResourceFieldRules() = delete;

    static constexpr std::size_t maximumGitHubSecretNameBytes = 128;
    static constexpr std::string_view idempotencyKeyPattern = "^[A-Za-z0-9_-]{8,64}$";

    // "A", "AAAA", "CNAME", "TXT", "MX".
    static const std::set<std::string>& dnsRecordTypes();
    // "production", "preview", "development".
    static const std::set<std::string>& vercelTargets();
    // "encrypted", "sensitive".
    static const std::set<std::string>& vercelVariableTypes();

    // The fields `operation` accepts, and those it requires; empty for the lists, the
    // deletes and every operation that is not a resource operation.
    static const std::set<ResourceFieldKey>& allowed(Operation operation);
    static const std::set<ResourceFieldKey>& required(Operation operation);
    // The operations that write a vault value into the provider.
    static bool requiresSourceVaultItem(Operation operation) noexcept;

    // The exact-id form of `operation`: a Cloudflare id for the DNS record update and
    // delete, letters, digits, "_" and "-" for the Vercel variable update and delete, a
    // lower-case domain for the domain removal; false for every other operation.
    static bool isCanonicalResourceID(std::string_view id, Operation operation) noexcept;
    // At most 128 bytes of upper-case letters, digits and "_", not starting with a digit
    // or "GITHUB_". Lower case is refused, not folded: the name must be the stored name.
    static bool isCanonicalGitHubSecretName(std::string_view name) noexcept;
    // Whether `key` is 8 to 64 characters of A-Z a-z 0-9 _ -.
    static bool isWellFormedIdempotencyKey(std::string_view key) noexcept;

    // Runs every check in its fixed order and throws the first refusal. A missing
    // idempotency key passes: the resource path demands one where the class needs it.
    static void validate(const ResourceMutationArguments& arguments, Operation operation);
    // The check of one field value, as `validate` runs it for each allowed field.
    static void validate(ResourceFieldKey key, std::string_view value, Operation operation);
};

}  // namespace quorvane
