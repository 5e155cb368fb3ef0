#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneProviders/http/HTTPMethod.hpp"
#include "QuorvaneProviders/http/ProviderRoute.hpp"
#include "QuorvaneProviders/http/URL.hpp"

namespace quorvane {

// One call to a provider's HTTPS API, as an adapter describes it. It names the route,
// the URL, the method, the body and the one secret the route needs, and nothing else:
// every header, the content type and the place of the secret come from the route's
// approved template, so an adapter cannot add a header, a parameter or a second
// credential. Which secret must be set is the template's decision; a request that sets
// another one, or two, is refused there.
//
// The secrets and the body are zeroing holders: copying a request shares them, and they
// are wiped when the last holder lets go. A request has no text form of its own.
struct FixedHTTPRequest {
    Provider provider;
    ProviderRoute route;
    // The complete request URL, every identifier of its path included.
    URL url;
    HTTPMethod method;
    // The stored credential, for routes that send a stored field.
    std::optional<VaultSecret> credential;
    // Absent for a request without a body.
    std::optional<SecretPayload> body;
    // The credential a request signature is computed from (signed routes).
    std::optional<VaultSecret> signingKey;
    // An access token obtained by token exchange.
    std::optional<VaultSecret> exchangedToken;

    // Every field is given; there are no defaults.
    FixedHTTPRequest(Provider provider, ProviderRoute route, URL url, HTTPMethod method,
                     std::optional<VaultSecret> credential, std::optional<SecretPayload> body,
                     std::optional<VaultSecret> signingKey,
                     std::optional<VaultSecret> exchangedToken);

    // True when a body is given, even one of zero bytes.
    bool hasBody() const noexcept { return body.has_value(); }
    // 0 without a body.
    std::size_t bodyByteCount() const noexcept { return body ? body->byteCount() : 0; }

    // A secret field counts only when it is set and holds at least one byte.
    static bool isPresent(const std::optional<VaultSecret>& secret) noexcept {
        return secret.has_value() && secret->byteCount() > 0;
    }
};

// The rate-limit headers of a reply, as received (each bounded by the transport), and when
// it came: what the provider's documentation says of them is read where the provider is
// known.
struct ReplyRateLimitHeaders {
    // "x-ratelimit-remaining", else "ratelimit-remaining".
    std::optional<std::string> remaining;
    // "x-ratelimit-reset", else "ratelimit-reset": epoch seconds where a provider sends it.
    std::optional<std::string> reset;
    // "retry-after": seconds.
    std::optional<std::string> retryAfter;
    platform::Date receivedAt{};
};

// A provider's reply, whatever its status. It owns its body and holds no secret storage.
struct FixedHTTPResponse {
    // The HTTP status code.
    int status;
    // The reply body exactly as received; the transport caps it at 524,288 bytes.
    platform::Bytes body;
    // The "openai-organization" reply header, for openAIListModels only.
    std::optional<std::string> openAIOrganization;
    // The reply header the route's template names as its projected response header.
    std::optional<std::string> projectedHeader;
    // For a signed request: the text after "Signature=" in the Authorization value the
    // transport sent, so that a reply echoing it can be refused.
    std::optional<std::string> secondSecretNeedle;
    // Set by the production transport; empty in a reply made any other way.
    ReplyRateLimitHeaders rateLimit;

    FixedHTTPResponse(int status, platform::Bytes body, std::optional<std::string> openAIOrganization,
                      std::optional<std::string> projectedHeader,
                      std::optional<std::string> secondSecretNeedle)
        : status(status),
          body(std::move(body)),
          openAIOrganization(std::move(openAIOrganization)),
          projectedHeader(std::move(projectedHeader)),
          secondSecretNeedle(std::move(secondSecretNeedle)) {}
};

}  // namespace quorvane
