#pragma once

#include <optional>
#include <string>

#include "QuorvaneCore/remote/RemoteConnectFormats.hpp"

namespace quorvane {

// The account-service routes of a remote connect. Calls block the calling thread and
// throw the transport's errors.
class RemoteConnectTransport {
  public:
    virtual ~RemoteConnectTransport() = default;
    // The created request's identifier.
    virtual std::string createConnectRequest(const RemoteConnectRequestCreation& creation) = 0;
    // Absent when the service no longer holds an envelope for the request.
    virtual std::optional<RemoteConsumedEnvelope> consumeEnvelope(
        const std::string& connectRequestID) = 0;
    virtual void reportConnectResult(const std::string& connectRequestID,
                                     const RemoteConnectResult& result) = 0;
};

}  // namespace quorvane
