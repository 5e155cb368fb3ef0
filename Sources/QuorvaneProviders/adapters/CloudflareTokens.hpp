#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ProvisionedResource.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvaneProviders/http/FixedHTTPTransport.hpp"

namespace quorvane {

// Mints and revokes scoped Cloudflare API tokens with the owner's stored Cloudflare token
// (the managing token). A creation is two requests in order, the permission group read
// and then the creation; a revocation is one. Nothing is retried and nothing is stored.
//
// The new token's value is taken out of the creation reply's raw bytes and overwritten
// there before any JSON parser sees the reply, so it never enters a parsed value, a
// text or an error; it leaves only inside the zeroing `value` of the result.
//
// Holds only the transport, which must outlive it; keeps no state, so one value may
// serve any number of calls.
class CloudflareTokens {
  public:
    // Limits of a token name, in UTF-8 bytes.
    static constexpr std::size_t maximumNameBytes = 120;
    static constexpr std::size_t maximumBodyBytes = 4096;
    static constexpr std::size_t maximumCreationReplyBytes = 65'536;
    // Limits of a new token's value.
    static constexpr std::size_t minimumTokenBytes = 20;
    static constexpr std::size_t maximumTokenBytes = 200;
    // How deep the secret-shaped field walk reads a reply; anything deeper counts as
    // holding one.
    static constexpr std::size_t maximumSecretWalkDepth = 8;

    explicit CloudflareTokens(FixedHTTPTransport& transport) : transport_(&transport) {}

    // Mints the plan's token. Refusals before anything is sent: invalidInput "A Cloudflare
    // token is required.", the target's own refusal, invalidInput "The Cloudflare token
    // name is not valid.", the permission group's errors, invalidInput "The token creation
    // request could not be assembled." and "The token creation request body is too
    // large.". Once the creation request has been handed to the transport: any send
    // failure, a status of 500 or more or outside 200 to 499, and a 2xx reply that cannot
    // be reduced are resultUnknown (the token may exist); 401, 403, 404 and 429 are their
    // standard errors; any other status is providerResultInvalid.
    CreatedProviderResource create(const VaultSecret& managingToken,
                                   const CloudflareTokenCreationPlan& plan) const;

    // Revokes the token with this identifier. Refusals before anything is sent:
    // invalidInput "A Cloudflare token is required." and "A Cloudflare token ID must be
    // 32 lowercase hexadecimal characters.". A send failure is resultUnknown. A 2xx reply
    // must be a successful envelope whose result names the token and holds no
    // secret-shaped field, else providerResultInvalid. A 404 is destinationNotFound: the
    // token may be gone, or the managing token may simply not see it while it lives, so
    // it is not reported revoked. 401, 403 and 429 are their standard errors, 500 to 599
    // upstreamUnavailable (a revocation may safely be asked again), any other status
    // providerResultInvalid.
    ProviderResourceRevocation revoke(const VaultSecret& managingToken,
                                      std::string_view tokenID) const;

    // The one permission group the template names that Cloudflare offers with the
    // template's scope: unsupported "Cloudflare did not offer the <template> permission
    // group to this token. Quorvane will not substitute a broader permission." for none,
    // "Cloudflare returned <n> permission groups matching the <template> template.
    // Quorvane will not guess which one the owner meant." for more than one. A read that
    // could not complete is upstreamUnavailable; statuses map to their standard errors; a
    // reply that is not a successful envelope with a result array of objects is
    // providerResultInvalid.
    CloudflarePermissionGroup resolvePermissionGroup(const CloudflareTokenPolicyTemplate& policy,
                                                     const VaultSecret& managingToken) const;

    // A token taken out of a creation reply: its characters in a zeroing buffer of
    // exactly their length, and a copy of the reply in which each of them is "x".
    struct ExtractedTokenValue {
        platform::SecureBytes value;
        platform::Bytes redactedBody;
    };

    // The characters of the reply's one string member "value", found in the raw bytes:
    // the quoted word value must occur exactly once, be followed (with optional spaces,
    // tabs, line feeds and carriage returns) by a colon and a quote, and the string must
    // be one or more of A-Z a-z 0-9 - . _ up to the closing quote. Absent otherwise (an
    // escape, any other character, the end of the reply).
    static std::optional<ExtractedTokenValue> extractTokenValue(platform::ByteView body);

    // Whether any object member whose key, lower-cased, is "value", "text", "secret" or
    // "plaintext" holds a text, at any depth. A value nested deeper than
    // maximumSecretWalkDepth counts as holding one, so the walk stays bounded.
    static bool containsSecretShapedField(const nlohmann::json& value);

  private:
    FixedHTTPResponse sendCreation(const FixedHTTPRequest& request) const;

    FixedHTTPTransport* transport_;
};

}  // namespace quorvane
