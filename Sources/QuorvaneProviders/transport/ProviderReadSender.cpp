/*
 * Forwards a read to the transport and narrows the errors that can come out of it.
 */
#include "QuorvaneProviders/transport/ProviderReadSender.hpp"

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

FixedHTTPResponse ProviderReadSender::send(FixedHTTPTransport& transport,
                                           const FixedHTTPRequest& request) {
    try {
        return transport.send(request);
    } catch (const QuorvaneError& error) {
        if (error.kind() == QuorvaneError::Kind::resultUnknown) {
            throw QuorvaneError::upstreamUnavailable();
        }
        // The bare throw keeps the original object, so a FixedTransportError still carries its
        // failure() and requestMayHaveLeft().
        throw;
    } catch (...) {
        throw QuorvaneError::upstreamUnavailable();
    }
}

}  // namespace quorvane
