#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/RecordHash.hpp"

// The small values a signed route carries: its credential scope and the headers its
// signature covers. They live apart from the signer so that route data can name them
// without depending on the signing code.

namespace quorvane {

// The headers a signature may cover; no other header can be signed. The cases are
// declared in the byte order of their wire names, so the built-in ordering of the
// enumeration (and of a std::set of it) is the canonical order of the signed headers.
enum class SignedRequestHeader {
    contentType,        // "content-type": the content type the request sends
    host,               // "host": the URL's host as the URL carries it
    xAmzContentSHA256,  // "x-amz-content-sha256": the payload hash
    xAmzDate,           // "x-amz-date": the signing time
};

inline constexpr std::array<SignedRequestHeader, 4> allSignedRequestHeaders = {
    SignedRequestHeader::contentType,
    SignedRequestHeader::host,
    SignedRequestHeader::xAmzContentSHA256,
    SignedRequestHeader::xAmzDate,
};

// The lower-case header name written in the canonical request.
constexpr std::string_view wireName(SignedRequestHeader header) noexcept {
    switch (header) {
        case SignedRequestHeader::contentType:
            return "content-type";
        case SignedRequestHeader::host:
            return "host";
        case SignedRequestHeader::xAmzContentSHA256:
            return "x-amz-content-sha256";
        case SignedRequestHeader::xAmzDate:
            return "x-amz-date";
    }
    return {};
}

// The header whose wire name is exactly `text` (case-sensitive); absent otherwise.
constexpr std::optional<SignedRequestHeader> signedRequestHeader(std::string_view text) noexcept {
    for (SignedRequestHeader header : allSignedRequestHeaders) {
        if (wireName(header) == text) {
            return header;
        }
    }
    return std::nullopt;
}

namespace detail {
constexpr bool signedHeadersDeclaredInWireOrder() noexcept {
    for (std::size_t i = 1; i < allSignedRequestHeaders.size(); ++i) {
        if (!(wireName(allSignedRequestHeaders[i - 1]) < wireName(allSignedRequestHeaders[i]))) {
            return false;
        }
    }
    return true;
}
}  // namespace detail

static_assert(detail::signedHeadersDeclaredInWireOrder(),
              "the canonical header order relies on the declaration order");

// The credential scope of a signed route: region and service, used exactly as given.
// The signer names it SigV4Signer::Scope.
struct SigV4Scope {
    std::string region;
    std::string service;

    friend bool operator==(const SigV4Scope&, const SigV4Scope&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::SigV4Scope> {
    std::size_t operator()(const quorvane::SigV4Scope& scope) const noexcept {
        std::size_t seed = std::hash<std::string_view>{}(scope.region);
        // The region's hash is mixed before the service's, so swapping the two texts
        // gives another hash.
        quorvane::recordjson::hashCombine(seed, std::hash<std::string_view>{}(scope.service));
        return seed;
    }
};
