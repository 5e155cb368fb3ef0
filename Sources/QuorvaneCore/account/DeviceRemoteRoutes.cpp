/*
 * Carries remote approvals and connect requests between this machine and the account service. Each
 * method checks the origin first, turns identifiers and bodies into fixed text through the two
 * helpers, and hands path, method, optional body and a list of statuses to deviceRouteRequest. The
 * status then decides the result: some codes mean there is nothing to return, and reply bodies are
 * checked before a value is built from them.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// The two optionals are tested for presence only, not for content; the thumbprint must also have
// the right form.
bool MacSigIdentity::canPair() const {
    return deviceID.has_value() && accountSubject.has_value() &&
           RemoteDeviceKeyThumbprint::isWellFormed(sigThumbprint);
}

namespace remote_routes_detail {

// Eight envelopes go out in one request; a ninth makes the whole call fail before anything is
// sent.
constexpr std::size_t maximumRepublishBatch = 8;

// Compact, keys sorted, "/" as it is.
std::string remoteJSON(const nlohmann::json& body) {
    try {
        // Whatever serialisation throws leaves as the client's own error type, so callers need not
        // know the JSON library's exceptions.
        return platform::jsonCompactSorted(body);
    } catch (...) {
        throw AccountClientError::invalidResponse();
    }
}

// The lower-case text of a UUID argument; invalidResponse for anything else.
std::string pathID(std::string_view id) {
    // Writing the parsed value back, instead of passing the argument on, keeps characters such as
    // "/" or "?" out of the request path and gives one spelling per identifier.
    const auto parsed = platform::UUID::parse(id);
    if (!parsed) {
        throw AccountClientError::invalidResponse();
    }
    return parsed->lowercased();
}

}  // namespace remote_routes_detail

namespace rrd = remote_routes_detail;

void DeviceAccountClient::publishPending(const RemotePublicationEnvelope& envelope) {
    requireSupportedOrigin();
    const std::string body = rrd::remoteJSON(envelope.toJSON());
    deviceRouteRequest("/api/approvals", "POST", platform::asBytes(body), {200, 201});
}

void DeviceAccountClient::republishPendings(const std::vector<RemotePublicationEnvelope>& envelopes) {
    requireSupportedOrigin();
    // An empty list costs no request, but the origin has been checked by then, so an unsupported
    // one is reported even here.
    if (envelopes.empty()) {
        return;
    }
    // A list that is too long is refused whole, neither split nor cut; the caller divides it.
    if (envelopes.size() > rrd::maximumRepublishBatch) {
        throw AccountClientError::invalidResponse();
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& envelope : envelopes) {
        list.push_back(envelope.toJSON());
    }
    const std::string body = rrd::remoteJSON({{"pendings", std::move(list)}});
    deviceRouteRequest("/api/approvals/republish", "POST", platform::asBytes(body), {200});
}

void DeviceAccountClient::cancelPending(const std::string& pendingId, RemoteCancelReason reason) {
    requireSupportedOrigin();
    const std::string path = "/api/approvals/" + rrd::pathID(pendingId) + "/cancel";
    const std::string body = rrd::remoteJSON({{"reason", rawValue(reason)}});
    // 409 and 410 are listed beside 200 and the reply is dropped, so the caller cannot tell from a
    // normal return which of the three came back.
    deviceRouteRequest(path, "POST", platform::asBytes(body), {200, 409, 410});
}

std::optional<RemoteSignedDecision> DeviceAccountClient::fetchDecision(const std::string& pendingId) {
    requireSupportedOrigin();
    const std::string path = "/api/approvals/" + rrd::pathID(pendingId) + "/decision";
    const auto reply = deviceRouteRequest(path, "GET", std::nullopt, {200, 204});
    // A 204 has no body to decode; it becomes an absent decision, not an error.
    if (reply.statusCode != 200) {
        return std::nullopt;
    }
    return RemoteSignedDecision::decode(reply.body.view());
}

std::string DeviceAccountClient::createConnectRequest(const RemoteConnectRequestCreation& creation) {
    requireSupportedOrigin();
    const std::string body = rrd::remoteJSON(creation.toJSON());
    const auto reply =
        deviceRouteRequest("/api/connect-requests", "POST", platform::asBytes(body), {200, 201});
    const auto parsed = platform::parseJSON(platform::toString(reply.body.view()));
    if (!parsed || !parsed->is_object()) {
        throw AccountClientError::invalidResponse();
    }
    const auto it = parsed->find("id");
    if (it == parsed->end() || !it->is_string()) {
        throw AccountClientError::invalidResponse();
    }
    // Both sides are compared as parsed UUIDs, so an answer that differs only in letter case still
    // matches. An answer naming another request is refused, and the caller gets back its own
    // spelling of the identifier.
    const auto answered = platform::UUID::parse(it->get<std::string>());
    const auto sent = platform::UUID::parse(creation.id);
    if (!answered || !sent || *answered != *sent) {
        throw AccountClientError::invalidResponse();
    }
    return creation.id;
}

std::optional<RemoteConsumedEnvelope> DeviceAccountClient::consumeEnvelope(
    const std::string& connectRequestID) {
    requireSupportedOrigin();
    const std::string path =
        "/api/connect-requests/" + rrd::pathID(connectRequestID) + "/envelope/consume";
    const auto reply = deviceRouteRequest(path, "POST", std::nullopt, {200, 404, 410});
    // 404 and 410 both end here as an absent envelope; the caller does not learn which it was.
    if (reply.statusCode != 200) {
        return std::nullopt;
    }
    // The size is checked before parsing, so an oversized reply is never turned into a JSON tree.
    if (reply.body.size() > RemoteConsumedEnvelope::maximumResponseBytes) {
        throw AccountClientError::invalidResponse();
    }
    const auto parsed = platform::parseJSON(platform::toString(reply.body.view()));
    if (!parsed) {
        throw AccountClientError::invalidResponse();
    }
    try {
        return RemoteConsumedEnvelope::fromJSON(*parsed);
    } catch (const DecodingError&) {
        throw AccountClientError::invalidResponse();
    }
}

void DeviceAccountClient::reportConnectResult(const std::string& connectRequestID,
                                              const RemoteConnectResult& result) {
    requireSupportedOrigin();
    const std::string path = "/api/connect-requests/" + rrd::pathID(connectRequestID) + "/result";
    const std::string body = rrd::remoteJSON(result.toJSON());
    // As with cancelPending, a 409 or 410 counts as an answer and is not passed on to the caller.
    deviceRouteRequest(path, "POST", platform::asBytes(body), {200, 409, 410});
}

}  // namespace quorvane
