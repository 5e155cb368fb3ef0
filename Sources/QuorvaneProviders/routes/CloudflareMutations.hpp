#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"

namespace quorvane {

// Defined with the catalog's types (QuorvaneProviders/catalog/ServiceCatalog.hpp).
struct CatalogOperation;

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

    // How the catalog presents Cloudflare's operations (Cloudflare has no adapter, so its
    // catalog entry takes these rows): the DNS record list, create, update and delete, the
    // Worker script list, the Worker secret name list, the Worker secret delivery and the
    // token verification, in that order. Whether a row changes anything, its trust class
    // and whether it starts allowed follow the operation's fixed class. Built once; defined
    // with the catalog (catalog/CloudflareMutations.cpp).
    static const std::vector<CatalogOperation>& catalogOperations();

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
