#include <set>
#include <string>
#include <utility>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/AccountJSON.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

namespace crypto = platform::crypto;
using platform::URLComponents;

constexpr std::string_view apiPrefix = "/api/";
constexpr std::size_t maximumQueryItems = 4;

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "^[a-zA-Z]{1,32}$"
bool isQueryName(std::string_view name) {
    return name.size() <= 32 && platform::text::isNonEmptyRunOf(name, isLetter);
}

// "^[0-9a-z-]{1,64}$"
bool isQueryValue(std::string_view value) {
    return value.size() <= 64 && platform::text::isNonEmptyRunOf(value, [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
           });
}

URLComponents originParts(std::string_view origin) {
    auto parts = URLComponents::parse(origin);
    if (!parts) {
        throw AccountClientError::invalidResponse();
    }
    return std::move(*parts);
}

}  // namespace

// --- The transport ------------------------------------------------------------------

void AccountTransportConfiguration::requireHonouredBy(
    const platform::BundleSettings& settings) const {
    if (requestTimeout.count() <= 0 || resourceTimeout.count() <= 0) {
        throw QuorvaneError::invalidInput("Account service time-outs must be positive.");
    }
    for (const auto& entry : connectionOverrides) {
        if (!isDNSName(entry.host) || !isAddress(entry.address) || entry.port == 0) {
            throw QuorvaneError::invalidInput(
                "An account service connection override needs a host name, an IP address and "
                "a port.");
        }
    }
    if (certificateAuthorityFile && certificateAuthorityFile->empty()) {
        throw QuorvaneError::invalidInput(
            "The account service's certificate authority file needs a path.");
    }
    if (settings.isProductionChannel() && !isProduction()) {
        throw QuorvaneError::unsupported(std::string(productionRefusal));
    }
}

URLSessionAccountTransport::URLSessionAccountTransport()
    : configuration_(AccountTransportConfiguration::production()) {}

URLSessionAccountTransport::URLSessionAccountTransport(AccountTransportConfiguration configuration)
    : URLSessionAccountTransport(std::move(configuration), platform::BundleSettings::main()) {}

URLSessionAccountTransport::URLSessionAccountTransport(AccountTransportConfiguration configuration,
                                                       const platform::BundleSettings& settings)
    : configuration_(std::move(configuration)) {
    configuration_.requireHonouredBy(settings);
}

AccountHTTPResponse URLSessionAccountTransport::send(const AccountHTTPRequest& request) {
    if (platform::CancellationToken::currentIsCancelled()) {
        throw AccountClientError::cancelled();
    }
    platform::HTTPSRequest wire;
    wire.method = request.method;
    wire.url = request.url;
    for (const auto& entry : request.headers.entries()) {
        const std::string_view value(reinterpret_cast<const char*>(entry.value.data()),
                                     entry.value.size());
        if (!wire.headers.set(entry.name, value)) {
            throw AccountClientError::invalidResponse();
        }
    }
    if (request.body) {
        wire.body = request.body->view();
    }
    // A redirect comes back as the reply and is judged by its status; its target is
    // never contacted.
    wire.returnsRedirects = true;
    wire.cancellation = platform::CancellationToken::current();
    // The request's own time-out gives way to the configuration's (15 seconds without
    // progress and 20 seconds for the whole exchange), unless the request names its own
    // reply cap: then its time-out holds for both, and the reply is read up to one byte
    // past the cap and handed over, so that its caller can tell it was over.
    platform::HTTPSOutcome outcome;
    if (request.maximumReplyBytes) {
        AccountTransportConfiguration own = configuration_;
        own.requestTimeout = request.timeout;
        own.resourceTimeout = request.timeout;
        wire.cutsBodyAtLimit = true;
        outcome = platform::HTTPSExchange::perform(wire, own, *request.maximumReplyBytes + 1);
    } else {
        outcome = platform::HTTPSExchange::perform(wire, configuration_, maxBodyBytes);
    }
    if (outcome.reply) {
        AccountHTTPResponse response{static_cast<int>(outcome.reply->status),
                                     platform::SecureBytes(outcome.reply->body)};
        platform::wipe(outcome.reply->body);
        return response;
    }
    if (outcome.cancelled) {
        throw AccountClientError::cancelled();
    }
    switch (outcome.failure) {
        case platform::HTTPSFailure::notHTTP:
        case platform::HTTPSFailure::responseTooLarge:
            throw AccountClientError::invalidResponse();
        default:
            throw AccountClientError::networkUnavailable();
    }
}

// --- URL builders -----------------------------------------------------------------------

void DeviceAccountClient::requireSupportedOrigin() const {
    // A build that names no account service has none: every call that would leave the
    // process answers as an unavailable service before anything is read or sent.
    if (origin_.empty() || !serviceHost_) {
        throw AccountClientError::serviceUnavailable();
    }
    const auto parts = URLComponents::parse(origin_);
    if (!parts || parts->scheme != "https" || parts->host != serviceHost_ ||
        !parts->percentEncodedPath.empty() || parts->percentEncodedQuery || parts->fragment) {
        throw AccountClientError::invalidResponse();
    }
}

std::string DeviceAccountClient::endpoint(std::string_view path) const {
    requireSupportedOrigin();
    if (!path.starts_with(apiPrefix)) {
        throw AccountClientError::invalidResponse();
    }
    const URLComponents base = originParts(origin_);
    const auto resolved = base.resolving(path);
    if (!resolved || resolved->scheme != "https" || resolved->host != base.host ||
        resolved->percentEncodedQuery || resolved->fragment) {
        throw AccountClientError::invalidResponse();
    }
    return resolved->string();
}

std::string DeviceAccountClient::queriedEndpoint(
    std::string_view path, const std::vector<platform::URLQueryItem>& query) const {
    if (query.empty()) {
        return endpoint(path);
    }
    requireSupportedOrigin();
    const URLComponents base = originParts(origin_);
    if (!path.starts_with(apiPrefix) || path.find_first_of("?#") != std::string_view::npos ||
        query.size() > maximumQueryItems || !base.host) {
        throw AccountClientError::invalidResponse();
    }
    for (const auto& item : query) {
        if (!isQueryName(item.name) || !item.value || !isQueryValue(*item.value)) {
            throw AccountClientError::invalidResponse();
        }
    }
    URLComponents built;
    built.scheme = "https";
    built.host = base.host;
    // The origin's own port, as endpoint keeps it: every call on one origin goes to one
    // port.
    built.port = base.port;
    built.percentEncodedPath = URLComponents::percentEncodedPathOf(path);
    built.setQueryItems(query);
    const std::string text = built.string();

    const auto readBack = URLComponents::parse(text);
    if (!readBack || readBack->scheme != "https" || readBack->host != base.host ||
        readBack->path() != std::optional<std::string>(std::string(path)) || readBack->fragment ||
        readBack->user || readBack->password ||
        readBack->queryItems() != std::optional<std::vector<platform::URLQueryItem>>(query)) {
        throw AccountClientError::invalidResponse();
    }
    return text;
}

std::string DeviceAccountClient::htu(std::string_view url) {
    auto parts = URLComponents::parseReference(url);
    if (!parts) {
        return std::string(url);
    }
    parts->percentEncodedQuery.reset();
    parts->fragment.reset();
    return parts->string();
}

// --- The proof of possession -------------------------------------------------------------

SecretText DeviceAccountClient::dpop(std::string_view url, std::string_view method,
                                     std::string_view token) {
    auto identity = loadIdentity();
    if (!identity) {
        throw AccountClientError::accountNotLinked();
    }
    const auto key = crypto::ed25519FromSeed(identity->privateKey.view());
    if (!key) {
        throw platform::CryptoError("The device key is not an Ed25519 key.");
    }
    const nlohmann::json header = {
        {"typ", "dpop+jwt"},
        {"alg", "EdDSA"},
        {"jwk", {{"kty", "OKP"}, {"crv", "Ed25519"}, {"x", identity->publicJWK.x}}},
    };
    std::uint8_t nonce[16];
    if (!crypto::tryRandomBytes(nonce)) {
        throw AccountClientError::serviceUnavailable();
    }
    const auto issuedAt =
        std::chrono::floor<std::chrono::seconds>(now().time_since_epoch()).count();
    const nlohmann::json claims = {
        {"jti", base64URL(nonce)},
        {"htm", std::string(method)},
        {"htu", htu(url)},
        {"iat", static_cast<std::int64_t>(issuedAt)},
        {"ath", base64URL(crypto::sha256(token))},
    };
    if (!header.is_object() || !claims.is_object()) {
        throw AccountClientError::invalidResponse();
    }
    // Both parts are written as the platform's sorted-keys writer does, slashes escaped.
    SecretText proof;
    proof.appendBase64URL(platform::asBytes(platform::jsonExactCompact(header)));
    proof.append('.');
    proof.appendBase64URL(platform::asBytes(platform::jsonExactCompact(claims)));
    const auto signature = crypto::ed25519Sign(*key, platform::asBytes(proof.view()));
    proof.append('.');
    proof.appendBase64URL(signature);
    return proof;
}

// --- Sending ------------------------------------------------------------------------------

AccountHTTPResponse DeviceAccountClient::sendJSON(std::string_view path,
                                                  const nlohmann::json& body) {
    AccountHTTPRequest request;
    request.url = endpoint(path);
    request.method = "POST";
    if (!body.is_object()) {
        throw AccountClientError::invalidResponse();
    }
    request.body = accountjson::write(body);
    if (!request.headers.set("Content-Type", "application/json")) {
        throw AccountClientError::invalidResponse();
    }
    return transport_->send(request);
}

AccountHTTPResponse DeviceAccountClient::sendAuthenticated(std::string_view url,
                                                           std::string_view method,
                                                           const SessionCredential& session,
                                                           std::optional<platform::ByteView> body) {
    AccountHTTPRequest request;
    request.url = std::string(url);
    request.method = std::string(method);
    SecretText authorization("Device ");
    authorization.append(session.token.view());
    const SecretText proof = dpop(url, method, session.token.view());
    bool placed = request.headers.set("Authorization", authorization.view()) &&
                  request.headers.set("DPoP", proof.view());
    if (body) {
        placed = placed && request.headers.set("Content-Type", "application/json");
        request.body = platform::SecureBytes(*body);
    }
    if (!placed) {
        throw AccountClientError::invalidResponse();
    }
    return transport_->send(request);
}

AccountHTTPResponse DeviceAccountClient::deviceRouteRequest(std::string_view path,
                                                            std::string_view method,
                                                            std::optional<platform::ByteView> body,
                                                            const std::set<int>& accepting) {
    platform::CancellationToken::checkCurrent();
    requireSupportedOrigin();
    const SessionCredential session = requireSession();
    const std::string url = queriedEndpoint(path, {});
    AccountHTTPResponse reply = sendAuthenticated(url, method, session, body);
    handleAuthenticationFailure(reply);
    if (accepting.contains(reply.statusCode)) {
        return reply;
    }
    throw map(reply);
}

}  // namespace quorvane
