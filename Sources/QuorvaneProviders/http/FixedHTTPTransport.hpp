#pragma once

#include "QuorvaneProviders/http/FixedHTTPRequest.hpp"

namespace quorvane {

// The seam through which every provider request leaves: one request in, one reply out.
// `send` blocks the calling thread until the exchange ends. A reply of any HTTP status
// is returned, not thrown; judging it is the caller's business. What is thrown, and in
// which words, is the conformer's, so callers accept any error.
class FixedHTTPTransport {
  public:
    virtual ~FixedHTTPTransport() = default;

    virtual FixedHTTPResponse send(const FixedHTTPRequest& request) = 0;

  protected:
    FixedHTTPTransport() = default;
    FixedHTTPTransport(const FixedHTTPTransport&) = default;
    FixedHTTPTransport& operator=(const FixedHTTPTransport&) = default;
};

}  // namespace quorvane
