#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"

namespace quorvane {

// What is specific to Cloudflare's resource operations on DNS records and Workers: the
// request body of a DNS record write and the reduction of Cloudflare's replies to a
// value-free result. Every reply is read through Cloudflare's envelope (an object whose
// "success" is true) and tested for value-bearing keys before anything is taken from it;
// every text taken passes an admission test of ValueFree (pattern, byte limit, no field
// of the credential in it) or a fixed vocabulary, and is left out otherwise.
//
// Pure functions of their arguments, callable from any thread at once.
struct CloudflareMutations {
    CloudflareMutations() = delete;

    // The largest DNS record body.
    static constexpr std::size_t maximumBodyBytes = 4096;
    // A record name or content read from a reply.
    static constexpr std::size_t maximumRecordTextBytes = 255;
    // The one Worker secret type a list reports.
    static constexpr std::string_view listedSecretType = "secret_text";

    static constexpr std::string_view bodyRefusal =
        "The Cloudflare request body could not be built within its fixed capacity.";
    static constexpr std::string_view recordFieldsRefusal =
        "A DNS record needs record_type, name and content.";

    // "A", "AAAA", "CNAME", "TXT", "MX", "NS", "SRV", "CAA", "PTR", "SOA": the record
    // types a list reports as they are.
    static const ValueFree::Words& listedRecordTypes();
    // "A", "AAAA", "CNAME": the types that may be proxied.
    static const ValueFree::Words& proxiableRecordTypes();

    // The request body of `operation`, or absent for the lists and the delete. A record
    // create or update sends {"comment"?, "content", "name", "priority"?, "proxied"?,
    // "ttl", "type"} with sorted keys: ttl the decimal integer of the field, else 1
    // (automatic); proxied only for a proxiable type, true exactly for the text "true";
    // priority only for an MX record and a decimal integer. Throws
    // QuorvaneError::invalidInput recordFieldsRefusal or bodyRefusal (more than 4,096
    // bytes, or a text that cannot be written), unsupported "<wire name> is not a
    // Cloudflare resource operation." for any other operation.
    static std::optional<SecretPayload> body(Operation operation,
                                             const ResourceMutationArguments& arguments);

    // The value-free result of a reply with a status from 200 to 299. A reply that is
    // not a successful envelope, carries a value under a forbidden key anywhere, or does
    // not have the operation's shape is QuorvaneError::providerResultInvalid; a delete
    // without a resource id is invalidInput "A delete requires the exact resource id.";
    // any other operation is unsupported "<wire name> is not a Cloudflare resource
    // operation.".
    static ResourceOperationResult project(Operation operation, platform::ByteView body,
                                           const VaultSecret& credential,
                                           const ProviderResourceScope& scope,
                                           const ResourceMutationArguments& arguments);
};

}  // namespace quorvane
