#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneProviders/http/HTTPMethod.hpp"
#include "QuorvaneProviders/http/URL.hpp"
#include "QuorvaneProviders/signing/SigV4Scope.hpp"

namespace quorvane {

// AWS Signature Version 4 in one narrow profile: header-based signing of a request
// whose URL has no query, over its fully hashed body and at most the four headers of
// SignedRequestHeader. No presigned URLs, unsigned or chunked payloads or session
// tokens. The transport calls it once per signed request, just before the request
// leaves.
//
// The credential is a composite one: the access key ID is its `identifier` field, the
// secret access key its `secret` field. The secret is only ever read through scoped
// accessors, and every key of the derivation chain is a VaultSecret of its own, so
// each is wiped when the call ends, however it ends. Nothing is cached or logged;
// every signing derives the chain again.
struct SigV4Signer {
    SigV4Signer() = delete;

    static constexpr std::string_view algorithm = "AWS4-HMAC-SHA256";

    using Scope = SigV4Scope;

    // The header values of one signing.
    struct Signed {
        // The whole Authorization header value.
        std::string authorization;
        // The signing time in UTC, "YYYYMMDDTHHMMSSZ"; sent as X-Amz-Date.
        std::string amzDate;
        // Lower-case hex SHA-256 of the body; sent as X-Amz-Content-Sha256 when that
        // header is signed.
        std::string payloadHash;
        // The signed header names joined by ";" in canonical order.
        std::string signedHeaders;
        // The same names, one element each.
        std::vector<std::string> canonicalHeaderNames;

        friend bool operator==(const Signed&, const Signed&) = default;
    };

    // Signs one request. `body` is exactly the bytes that will be sent (empty for a
    // request without a body); `contentType` is the content type the request sends.
    // Refuses, with the template mismatch, a URL that is not https with a non-empty
    // host and no query, fragment, user information or port; a signed set without
    // `host`; a signed content type that is absent or empty. Then refuses an access
    // key ID outside AWS's shape and an empty secret access key; a missing field is
    // the credential's own error.
    static Signed authorization(HTTPMethod method, const URL& url, platform::ByteView body,
                                std::optional<std::string_view> contentType,
                                const std::set<SignedRequestHeader>& signedHeaders,
                                const Scope& scope, platform::Date timestamp,
                                const VaultSecret& envelope);

    // Method, path ("/" when empty), query, the header lines, a blank line, the signed
    // header list and the payload hash, joined by line feeds. The path is used exactly
    // as given: no re-encoding and no removal of dot segments.
    static std::string canonicalRequest(
        std::string_view method, std::string_view path, std::string_view canonicalQueryString,
        const std::vector<std::pair<std::string, std::string>>& headers,
        std::string_view payloadHash);

    // The algorithm, the time, the credential scope and the hash of the canonical
    // request, joined by line feeds.
    static std::string stringToSign(std::string_view amzDate, std::string_view dateStamp,
                                    const Scope& scope, std::string_view canonicalRequest);

    // The final key of the derivation chain for one day and scope: HMAC-SHA-256 of
    // "aws4_request" under the service key, under the region key, under the date key,
    // under "AWS4" + secret access key. Refuses an empty secret access key.
    static VaultSecret signingKey(std::string_view dateStamp, const Scope& scope,
                                  const VaultSecret& envelope);

    // The lower-case hex HMAC-SHA-256 of the string to sign under the signing key.
    static std::string signature(std::string_view stringToSign, std::string_view dateStamp,
                                 const Scope& scope, const VaultSecret& envelope);

    // The time's UTC calendar fields as "%04d%02d%02dT%02d%02d%02dZ"; a fraction of a
    // second is dropped toward the past.
    static std::string amzDate(platform::Date date);

    // Two lower-case hex digits per byte, no separator.
    static std::string hex(platform::ByteView bytes);
};

}  // namespace quorvane
