/*
 * Sends one provider read described by the route table and returns a cleaned reply. The route's
 * spec decides how the stored credential travels: not at all, as a signing key, as a placed token,
 * or traded first for a short-lived token that a shared cache may already hold. Afterwards the
 * status is judged first, then the raw body, then the cleaned body, and only the cleaned one goes
 * back. A route that does not fit its spec, provider or context is refused before its request is
 * sent.
 */
#include "QuorvaneProviders/adapters/TableDrivenProviderAdapter.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "QuorvaneCore/exchange/ServiceAccountKey.hpp"
#include "QuorvaneCore/exchange/TokenExchangeReader.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneProviders/reply/ProviderContractSupportForSignedReplies.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"
#include "QuorvaneProviders/transport/ProviderReadSender.hpp"

namespace quorvane {

namespace {

// Being noreturn, it lets the code after each check read the optional just tested.
[[noreturn]] void refuseTemplate() {
    throw ApprovedRequest::mismatch();
}

// Both ends count: 200 and 299 pass, 199 and 300 do not, so a redirect is an error too.
void requireSuccess(const FixedHTTPResponse& reply, const ProviderAdapterManifest& manifest) {
    if (reply.status < 200 || reply.status > 299) {
        throw manifest.error(reply);
    }
}

// One field's bytes in the reply, whole or as any 32-byte stretch.
bool fieldOccurs(platform::ByteView field, platform::ByteView body) {
    // The whole-value search is needed for fields under 32 bytes, which contain no 32-byte
    // stretch; the other catches a longer field quoted in part.
    return CompositeCredential::bytesOccur(field, body) ||
           SecretWindowScan::occurs(field, body, true);
}

// A single value pasted as "identifier:token" holds its secret after the first colon,
// which a reply may quote without the identifier in front; empty without a colon or when
// what follows it is too short to be told from chance. Every 32-byte stretch of the token
// is one of the whole value's, so its partial form needs no search of its own.
platform::ByteView joinedSecretHalf(platform::ByteView bytes) {
    const auto colon = std::find(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(':'));
    if (colon == bytes.end()) {
        return {};
    }
    // The plus one skips the colon. In "ab:cd:ef" it stands at index 2, so the half starts at 3
    // and is "cd:ef", later colon included, before the length test below.
    const platform::ByteView half =
        bytes.subspan(static_cast<std::size_t>(colon - bytes.begin()) + 1);
    if (half.size() < TableDrivenProviderAdapter::minimumJoinedTokenBytes) {
        return {};
    }
    return half;
}

}  // namespace

// Keeps only addresses, so all four objects must outlive the adapter.
TableDrivenProviderAdapter::TableDrivenProviderAdapter(FixedHTTPTransport& transport,
                                                       TokenExchangeCache& tokenCache,
                                                       const ProviderRouteTable& table,
                                                       const platform::Clock& clock)
    : transport_(&transport), tokenCache_(&tokenCache), table_(&table), clock_(&clock) {}

bool TableDrivenProviderAdapter::handles(Operation operation, const ProviderRouteTable& table) {
    const ProviderAdapterManifest* manifest = table.manifest(operation.provider());
    return manifest != nullptr && manifest->operations.contains(operation);
}

// True for credentials that must be exchanged: without a context, exchangedToken() would have no
// ids to form its cache key.
bool TableDrivenProviderAdapter::requiresConnectionContext(Provider provider,
                                                           const ProviderRouteTable& table) {
    const ProviderAdapterManifest* manifest = table.manifest(provider);
    return manifest != nullptr &&
           manifest->credentialClass.kind() == CredentialClass::Case::tokenExchange;
}

bool TableDrivenProviderAdapter::storedCredentialOccurs(const VaultSecret& credential,
                                                        platform::ByteView body) {
    // The views into the credential stay inside this callback; only the yes or no leaves it.
    return credential.withBytes([&](platform::ByteView bytes) {
        const auto entries = CompositeCredential::layout(bytes);
        if (!entries) {
            // The half is empty when there is no usable colon, so this relies on bytesOccur
            // finding no match for an empty needle. Otherwise every reply to a plain token would
            // be refused.
            return fieldOccurs(bytes, body) ||
                   CompositeCredential::bytesOccur(joinedSecretHalf(bytes), body);
        }
        for (const auto& entry : *entries) {
            // Fields that are not secret are passed over, so a reply may name a stored identifier
            // without being refused.
            if (isSecret(entry.field) &&
                fieldOccurs(bytes.subspan(entry.offset, entry.length), body)) {
                return true;
            }
        }
        return false;
    });
}

FixedHTTPResponse TableDrivenProviderAdapter::send(
    TableRoute route, const VaultSecret& credential, const ProviderAdapterManifest& manifest,
    const std::optional<ProviderConnectionContext>& context) const {
    if (credential.byteCount() < 1) {
        throw QuorvaneError::invalidInput("A provider token is required.");
    }
    // The provider must match as well, or one provider's credential could go to another's address.
    const ProviderRouteSpec* spec = table_->spec(route);
    if (spec == nullptr || spec->provider != manifest.provider) {
        refuseTemplate();
    }

    // The switch fills at most one of these, so a credential to be exchanged is never itself
    // placed in this request.
    std::optional<VaultSecret> placed;
    std::optional<VaultSecret> signingKey;
    std::optional<VaultSecret> exchanged;
    switch (spec->credentialSource.kind()) {
        case CredentialSource::Case::none:
            break;
        case CredentialSource::Case::computedSignature:
            signingKey = credential;
            break;
        case CredentialSource::Case::storedField:
            placed = credential;
            break;
        case CredentialSource::Case::exchangedToken:
            if (!context) {
                refuseTemplate();
            }
            exchanged = exchangedToken(*spec, credential, manifest, *context);
            break;
    }

    std::optional<URL> url;
    std::optional<ProviderRoute> record;
    // A variable route needs the tenant for both its address and its record, and the two must name
    // the same one.
    if (spec->variable) {
        if (!context || !context->tenant) {
            refuseTemplate();
        }
        url = spec->resolvedURL(*context->tenant);
        record = ProviderRoute::tenantTable(route, *context->tenant);
    } else {
        url = spec->url;
        record = ProviderRoute::table(route);
    }

    std::optional<SecretPayload> body;
    if (std::optional<platform::Bytes> bytes = spec->bodyBytes()) {
        body.emplace(*bytes);
    }

    // The exchanged token is copied, not moved, because the reply is searched for it below.
    const FixedHTTPRequest request(spec->provider, std::move(*record), std::move(*url),
                                   spec->method(), std::move(placed), std::move(body),
                                   std::move(signingKey), exchanged);
    FixedHTTPResponse reply = ProviderReadSender::send(*transport_, request);
    requireSuccess(reply, manifest);

    // The secrets of this one request (the signature, the exchanged token) appear in no
    // documented reply, so any trace of them refuses the reply as received. The stored
    // credential is judged after the cleaner: a documented reply may carry it under a
    // forbidden key (a server's own token list, an account row's auth token), which the
    // cleaner removes; what is left must not hold it anywhere. The cleaned text is also
    // the one that JSON escapes no longer disguise. No rule ever sees the raw body.
    const auto requestSecretOccurs = [&](platform::ByteView text) {
        const bool echoesSignature =
            reply.secondSecretNeedle && !reply.secondSecretNeedle->empty() &&
            ProviderContractSupportForSignedReplies::occurs(*reply.secondSecretNeedle, text);
        return echoesSignature ||
               (exchanged && ProviderContractSupportForSignedReplies::occurs(*exchanged, text));
    };
    if (requestSecretOccurs(reply.body)) {
        throw QuorvaneError::providerResultInvalid();
    }
    platform::Bytes reduced = ValueFree::withoutForeignSecrets(reply.body);
    // The request's secrets are sought again because a token ab/cd may stand in the raw text as
    // ab\/cd and become plain only after cleaning.
    if (requestSecretOccurs(reduced) || ServiceAccountKey::keyMaterialOccurs(credential, reduced) ||
        storedCredentialOccurs(credential, reduced)) {
        throw QuorvaneError::providerResultInvalid();
    }
    // Only the parts passed on here and the rate limit set below reach the caller, so a new
    // response field must be added by hand.
    FixedHTTPResponse cleaned(reply.status, std::move(reduced),
                              std::move(reply.openAIOrganization), std::move(reply.projectedHeader),
                              std::nullopt);
    cleaned.rateLimit = std::move(reply.rateLimit);
    return cleaned;
}

VaultSecret TableDrivenProviderAdapter::exchangedToken(
    const ProviderRouteSpec& spec, const VaultSecret& credential,
    const ProviderAdapterManifest& manifest, const ProviderConnectionContext& context) const {
    // The approved action is part of the key, so a token obtained for one action is not found
    // under another.
    const ExchangedTokenKey key{context.connectionID, context.approvedActionID};
    if (std::optional<VaultSecret> cached = tokenCache_->token(key, clock_->now())) {
        return std::move(*cached);
    }

    if (!spec.tokenRoute) {
        refuseTemplate();
    }
    const TableRoute tokenRoute = *spec.tokenRoute;
    const ProviderRouteSpec* tokenSpec = table_->spec(tokenRoute);
    // The provider check keeps the stored credential with its own provider; the last two tests
    // cover the optionals read further down.
    if (tokenSpec == nullptr || tokenSpec->provider != spec.provider || !tokenSpec->exchangeBody ||
        !tokenSpec->tokenReply) {
        refuseTemplate();
    }

    std::optional<URL> url;
    std::optional<ProviderRoute> record;
    if (tokenSpec->variable) {
        if (!context.tenant) {
            refuseTemplate();
        }
        url = tokenSpec->resolvedURL(*context.tenant);
        record = ProviderRoute::tenantTable(tokenRoute, *context.tenant);
    } else {
        // Stricter than send(), which ignores a tenant on a fixed route: a tenant's credential is
        // not exchanged at an address that names no tenant.
        if (context.tenant) {
            refuseTemplate();
        }
        url = tokenSpec->url;
        record = ProviderRoute::table(tokenRoute);
    }

    // The credential travels inside the body, so the request's three other credential places stay
    // empty.
    SecretPayload body = tokenSpec->exchangeBody->body(credential, std::nullopt, clock_->now());
    const FixedHTTPRequest request(tokenSpec->provider, std::move(*record), std::move(*url),
                                   tokenSpec->method(), std::nullopt, std::move(body), std::nullopt,
                                   std::nullopt);
    // This reply is meant to contain a secret, so the echo searches in send() are not applied to
    // it.
    const FixedHTTPResponse reply = ProviderReadSender::send(*transport_, request);
    requireSuccess(reply, manifest);

    ExchangedToken token = TokenExchangeReader::read(reply.body, *tokenSpec->tokenReply);
    // Stored before the return below moves the token out; the other way round would cache a
    // moved-from value.
    tokenCache_->store(token.token, key, token.expiresIn, context.grantExpiry, clock_->now());
    return std::move(token.token);
}

}  // namespace quorvane
