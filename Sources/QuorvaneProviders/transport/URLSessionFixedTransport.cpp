/*
 * Sends one approved provider request over HTTPS and turns the outcome into a response or an
 * error. send() derives the approved template from the request and the route table, fills a wire
 * request with the template's headers and either a credential header or a SigV4 signature,
 * performs the exchange and copies selected reply headers into the response. When the exchange
 * yields no reply, errorFor picks the sentence callers see and failureOf the detail kept beside
 * it. The clock and route table are held by pointer, so they must outlive the transport.
 */
#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/HTTPClient.hpp"
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"
#include "QuorvaneProviders/signing/SigV4Signer.hpp"

namespace quorvane {

namespace {

constexpr std::string_view openAIOrganizationHeader = "openai-organization";
// The rate-limit headers some providers document, kept from every reply so that a refusal
// can be read as the limit it is; a value longer than a number is no signal.
constexpr std::string_view rateLimitHeaders[] = {"x-ratelimit-remaining", "ratelimit-remaining",
                                                 "x-ratelimit-reset", "ratelimit-reset",
                                                 "retry-after"};
constexpr std::size_t longestRateLimitValue = 32;

FixedTransportError mismatch() {
    return {QuorvaneError::transport(std::string(URLSessionFixedTransport::mismatchMessage)),
            FixedTransportFailure::notApproved, false};
}

FixedTransportFailure failureOf(platform::HTTPSFailure failure) {
    switch (failure) {
        case platform::HTTPSFailure::cannotFindHost:
            return FixedTransportFailure::cannotFindHost;
        case platform::HTTPSFailure::cannotConnect:
            return FixedTransportFailure::cannotConnect;
        case platform::HTTPSFailure::secureConnectionFailed:
            return FixedTransportFailure::secureConnectionFailed;
        case platform::HTTPSFailure::timedOut:
            return FixedTransportFailure::timedOut;
        case platform::HTTPSFailure::connectionLost:
            return FixedTransportFailure::connectionLost;
        case platform::HTTPSFailure::redirected:
            return FixedTransportFailure::redirected;
        case platform::HTTPSFailure::notHTTP:
            return FixedTransportFailure::notHTTP;
        case platform::HTTPSFailure::responseTooLarge:
            return FixedTransportFailure::responseTooLarge;
        case platform::HTTPSFailure::failed:
            return FixedTransportFailure::failed;
    }
    // The switch has no default, so a compiler can warn when an enumerator is added; this return
    // covers a value outside the listed ones.
    return FixedTransportFailure::failed;
}

QuorvaneError failedWith(const std::string& description) {
    // The platform's description goes through Redactor before it joins a sentence that callers may
    // report.
    return QuorvaneError::transport(std::string(URLSessionFixedTransport::failedPrefix) +
                                    Redactor::safeError(description));
}

// The kind and sentence of a failed exchange; see FixedTransportError.
QuorvaneError errorFor(const platform::HTTPSOutcome& outcome, bool write) {
    // Tested before the write flag, because a write that never left cannot have changed anything.
    // A write that timed out while connecting gives upstreamUnavailable here; the same time-out
    // with requestMayHaveLeft true gives resultUnknown below.
    if (!outcome.requestMayHaveLeft) {
        switch (outcome.failure) {
            case platform::HTTPSFailure::cannotFindHost:
            case platform::HTTPSFailure::cannotConnect:
            case platform::HTTPSFailure::timedOut:
                return QuorvaneError::upstreamUnavailable();
            default:
                return failedWith(outcome.description);
        }
    }
    if (write) {
        return QuorvaneError::resultUnknown();
    }
    switch (outcome.failure) {
        case platform::HTTPSFailure::timedOut:
        case platform::HTTPSFailure::connectionLost:
            return QuorvaneError::upstreamUnavailable();
        case platform::HTTPSFailure::redirected:
            return QuorvaneError::transport(std::string(URLSessionFixedTransport::redirectMessage));
        case platform::HTTPSFailure::notHTTP:
            return QuorvaneError::transport(std::string(URLSessionFixedTransport::notHTTPMessage));
        case platform::HTTPSFailure::responseTooLarge:
            return QuorvaneError::transport(std::string(URLSessionFixedTransport::tooLargeMessage));
        default:
            return failedWith(outcome.description);
    }
}

// The template's own refusal becomes the transport's, which says that nothing left;
// every other error (the credential's header-value refusals) passes unchanged.
template <class Step>
decltype(auto) beforeSending(Step&& step) {
    try {
        return std::forward<Step>(step)();
    } catch (const FixedTransportError&) {
        // This handler must stand before the next one, since FixedTransportError derives from
        // QuorvaneError. The steps inside already throw the finished mismatch(), which leaves as
        // it is.
        throw;
    } catch (const QuorvaneError& error) {
        // The template's refusal is recognised by comparing error values, so only an error equal
        // to ApprovedRequest::mismatch() is replaced.
        if (error == ApprovedRequest::mismatch()) {
            throw mismatch();
        }
        throw;
    }
}

// Signs the wire request with SigV4 over exactly the body it sends and returns the
// needle: the text after the last "Signature=" of the Authorization value.
std::string sign(platform::HTTPSRequestHeaders& headers, const ApprovedRequest& approved,
                 const FixedHTTPRequest& request, platform::ByteView body, platform::Date now) {
    const VaultSecret& signingKey = approved.signingKey(request);
    const auto& scope = approved.signingScope();
    // Stops a template with another scheme or without a scope; the scope is dereferenced below and
    // must be present by then.
    if (approved.signingScheme() != RequestSigningScheme::sigV4 || !scope) {
        throw mismatch();
    }
    const auto& contentType = approved.sentContentType();
    auto result = SigV4Signer::authorization(
        approved.method(), request.url, body,
        contentType ? std::optional<std::string_view>(*contentType) : std::nullopt,
        approved.signedHeaders(), *scope, now, signingKey);
    // Wipes the full Authorization text on every way out, the throw below included. It refers to
    // result, so it must be declared after it. The returned needle is its own string, built before
    // this destructor runs.
    struct WipeOnExit {
        std::string& text;
        ~WipeOnExit() { platform::wipe(text.data(), text.size()); }
    } wipeAuthorization{result.authorization};

    bool placed = headers.set("X-Amz-Date", result.amzDate);
    // The payload hash is sent as a header only when the template counts that header among the
    // signed ones.
    if (approved.signedHeaders().contains(SignedRequestHeader::xAmzContentSHA256)) {
        placed = placed && headers.set("X-Amz-Content-Sha256", result.payloadHash);
    }
    // Once one header is refused, the short-circuit skips the rest and the whole request is
    // refused, so a partly signed request is never sent.
    placed = placed && headers.set("Authorization", result.authorization);
    if (!placed) {
        throw mismatch();
    }
    constexpr std::string_view marker = "Signature=";
    const std::string_view authorization = result.authorization;
    // An authorization ending in "Signature=ab12" gives "ab12"; without the marker the whole text
    // becomes the needle.
    const auto at = authorization.rfind(marker);
    return std::string(at == std::string_view::npos ? authorization
                                                    : authorization.substr(at + marker.size()));
}

}  // namespace

URLSessionFixedTransport::URLSessionFixedTransport()
    : configuration_(FixedTransportConfiguration::production()),
      clock_(&platform::SystemClock::shared()),
      table_(&ProviderRouteTable::shared()) {}

URLSessionFixedTransport::URLSessionFixedTransport(FixedTransportConfiguration configuration)
    : URLSessionFixedTransport(std::move(configuration), platform::BundleSettings::main()) {}

URLSessionFixedTransport::URLSessionFixedTransport(FixedTransportConfiguration configuration,
                                                   const platform::BundleSettings& settings,
                                                   const platform::Clock& clock,
                                                   const ProviderRouteTable& table)
    : configuration_(std::move(configuration)), clock_(&clock), table_(&table) {
    // Throwing here means no transport object comes into being with a configuration the build
    // refuses.
    configuration_.requireHonouredBy(settings);
}

// Decides whether a failure after the request may have left is reported as resultUnknown. A
// mutation route counts as a read only when its method is GET. Unlisted kinds are reads, so a new
// route kind that changes something must be added here, or its uncertain outcome would be reported
// as an ordinary read failure.
bool URLSessionFixedTransport::isWrite(const ProviderRoute& route) noexcept {
    switch (route.kind()) {
        case ProviderRoute::Case::cloudflareWorkerSecretPut:
        case ProviderRoute::Case::cloudflareTokenCreate:
        case ProviderRoute::Case::cloudflareTokenRevoke:
            return true;
        case ProviderRoute::Case::mutation:
            return route.mutationMethod() != HTTPMethod::get;
        default:
            return false;
    }
}

FixedHTTPResponse URLSessionFixedTransport::send(const FixedHTTPRequest& request) {
    const std::optional<ApprovedRequest> approved = ApprovedRequest::derive(request, *table_);
    // The method and headers below come from the template, but the URL and body come from the
    // request itself; the exact match is what ties those two to the template.
    if (!approved || !approved->matchesExactly(request)) {
        throw mismatch();
    }

    auto exchange = [&](std::optional<platform::ByteView> body) {
        platform::HTTPSRequest wire;
        wire.method = rawValue(approved->method());
        wire.url = request.url.absoluteString();
        wire.body = body;
        // Stays absent unless the request is signed; it then travels with the response.
        std::optional<std::string> needle;
        beforeSending([&] {
            for (const auto& header : approved->fixedHeaders()) {
                if (!wire.headers.set(header.name, header.value)) {
                    throw mismatch();
                }
            }
            switch (approved->credentialPlacement()) {
                case ApprovedRequest::CredentialPlacement::none:
                    break;
                case ApprovedRequest::CredentialPlacement::header:
                    approved->withCredentialHeader(
                        request, [&](std::string_view name, std::string_view value) {
                            // The credential value is used only within this callback, and a name
                            // or value the header set refuses ends the request before anything is
                            // sent.
                            if (!wire.headers.set(name, value)) {
                                throw mismatch();
                            }
                        });
                    break;
                case ApprovedRequest::CredentialPlacement::signature:
                    // A request without a body is signed over an empty view, that is, over zero
                    // bytes.
                    needle = sign(wire.headers, *approved, request,
                                  body.value_or(platform::ByteView{}), clock_->now());
                    break;
            }
        });

        const bool keepsOrganization =
            request.route.kind() == ProviderRoute::Case::openAIListModels;
        const auto& projected = approved->projectedResponseHeader();
        // The names listed here and in the next steps are the ones read back from the reply
        // further down, so a header added in one place needs adding in the other.
        if (keepsOrganization) {
            wire.keptReplyHeaders.emplace_back(openAIOrganizationHeader);
        }
        if (projected) {
            wire.keptReplyHeaders.push_back(*projected);
        }
        for (std::string_view name : rateLimitHeaders) {
            wire.keptReplyHeaders.emplace_back(name);
        }

        platform::HTTPSOutcome outcome =
            platform::HTTPSExchange::perform(wire, configuration_, maxBodyBytes);
        // Only a missing reply is an error. The status is not examined, so a reply with status 500
        // is returned to the caller as a response.
        if (!outcome.reply) {
            throw FixedTransportError(errorFor(outcome, isWrite(request.route)),
                                      failureOf(outcome.failure), outcome.requestMayHaveLeft);
        }
        platform::HTTPSReply& reply = *outcome.reply;
        std::optional<std::string> organization;
        if (keepsOrganization) {
            organization = reply.header(openAIOrganizationHeader);
        }
        std::optional<std::string> projectedValue;
        if (projected) {
            projectedValue = reply.header(*projected);
        }
        // Only the body is moved out of the reply, so the header lookups below still work.
        FixedHTTPResponse response(static_cast<int>(reply.status), std::move(reply.body),
                                   std::move(organization), std::move(projectedValue),
                                   std::move(needle));
        // Reads a limit under its first name and tries the second only when the first is absent. A
        // value of 32 characters is kept and one of 33 counts as absent; an overlong first value
        // does not fall back to the second name.
        const auto limitHeader = [&](std::string_view first,
                                     std::string_view second) -> std::optional<std::string> {
            std::optional<std::string> value = reply.header(first);
            if (!value && !second.empty()) {
                value = reply.header(second);
            }
            if (value && value->size() > longestRateLimitValue) {
                return std::nullopt;
            }
            return value;
        };
        response.rateLimit.remaining = limitHeader("x-ratelimit-remaining", "ratelimit-remaining");
        response.rateLimit.reset = limitHeader("x-ratelimit-reset", "ratelimit-reset");
        response.rateLimit.retryAfter = limitHeader("retry-after", {});
        // Read after the exchange, so that a relative wait can be counted from the reply's arrival
        // and not from the time used for signing.
        response.rateLimit.receivedAt = clock_->now();
        return response;
    };

    // The whole exchange runs inside withBytes, so the view of the body is used only while that
    // call lasts. A request without a body passes nullopt, which the wire request keeps apart from
    // an empty body.
    if (request.body) {
        return request.body->withBytes([&](platform::ByteView bytes) { return exchange(bytes); });
    }
    return exchange(std::nullopt);
}

}  // namespace quorvane
