#pragma once

// The start of every provider request as the local TLS server records it, for the tests that
// compare a request byte for byte.

#include <string>
#include <string_view>

#ifndef QUORVANE_PROJECT_VERSION
#error "The provider tests are built with the project's version (QUORVANE_PROJECT_VERSION)."
#endif

namespace quorvane::testing {

// What a request names as its agent when its route names none: the product and the version
// the build was configured with, which the bundle settings beside the test carry.
inline const std::string kProductAgent = std::string("Quorvane/") + QUORVANE_PROJECT_VERSION;

// The request line and the Host line, as curl writes them.
inline std::string requestStart(std::string_view method, std::string_view target,
                               std::string_view host) {
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " +
           std::string(host) + "\r\n";
}

// The same followed by the product's agent: the head of a request whose route sends no
// agent of its own, up to the route's own headers.
inline std::string requestHead(std::string_view method, std::string_view target,
                               std::string_view host) {
    return requestStart(method, target, host) + "User-Agent: " + kProductAgent + "\r\n";
}

}  // namespace quorvane::testing
