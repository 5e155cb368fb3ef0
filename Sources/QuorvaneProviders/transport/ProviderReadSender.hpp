#pragma once

#include "QuorvaneProviders/http/FixedHTTPTransport.hpp"

namespace quorvane {

// The one way a provider read is sent. A read changes nothing at the provider, so a send
// that could not complete leaves nothing to reconcile: it is
// QuorvaneError::upstreamUnavailable, also when the transport reports resultUnknown or
// throws an error of another type. The transport's other QuorvaneErrors (the refusal of a
// request that does not match its template, a redirect) pass on. Writes keep their own
// mapping: a write that may have left may have changed something.
struct ProviderReadSender {
    ProviderReadSender() = delete;

    // The provider's reply to a read; blocks while the transport sends.
    static FixedHTTPResponse send(FixedHTTPTransport& transport, const FixedHTTPRequest& request);
};

}  // namespace quorvane
