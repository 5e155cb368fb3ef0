#pragma once

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

// What stopped a provider request in the transport.
enum class FixedTransportFailure {
    // The request did not derive or match its approved template, or its secret could
    // not be placed as the template says. Nothing was sent.
    notApproved,
    // The provider's host name did not resolve. Nothing was sent.
    cannotFindHost,
    // No connection to the provider could be made. Nothing was sent.
    cannotConnect,
    // The secure connection failed: the certificate was refused, or the handshake broke
    // off. Nothing was sent.
    secureConnectionFailed,
    // A time-out passed: while connecting (nothing was sent) or while the exchange ran.
    timedOut,
    // The connection closed or broke after it was established and before the reply was
    // complete.
    connectionLost,
    // The reply proposed a redirect; it was not followed.
    redirected,
    // The reply was not HTTP.
    notHTTP,
    // The reply body was announced or received larger than 524,288 bytes.
    responseTooLarge,
    // Any other failure of the exchange.
    failed,
};

// The error the transport throws when an exchange fails: a QuorvaneError whose kind and
// sentence are what callers report, with what happened and whether the request may have
// reached the provider kept beside them, so that a caller with its own rules can map
// them. Catching QuorvaneError catches it; only a caller that wants the details needs
// this type.
//
// The kind and sentence follow one rule. Nothing sent (no name, no connection, a time-out
// while connecting) is `upstreamUnavailable`: the provider was not reached, for a read or
// a write. A refused certificate or broken handshake is `transport` with "Provider
// transport failed: " and the cause. Once the request may have left, a write (a route
// that changes something at the provider) fails with `resultUnknown` whatever went wrong,
// since the change may have taken effect; a read that timed out or lost its connection is
// `upstreamUnavailable`, and a read refused for a redirect, a reply that is not HTTP or
// one over the limit carries that refusal's own sentence.
class FixedTransportError : public QuorvaneError {
  public:
    FixedTransportError(QuorvaneError error, FixedTransportFailure failure, bool requestMayHaveLeft)
        : QuorvaneError(std::move(error)),
          failure_(failure),
          requestMayHaveLeft_(requestMayHaveLeft) {}

    FixedTransportFailure failure() const noexcept { return failure_; }
    // False when no byte of the request left the machine. True once the secure
    // connection was established, from when any byte of it may have been sent.
    bool requestMayHaveLeft() const noexcept { return requestMayHaveLeft_; }

  private:
    FixedTransportFailure failure_;
    bool requestMayHaveLeft_;
};

}  // namespace quorvane
