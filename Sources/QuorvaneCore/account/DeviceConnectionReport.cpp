/*
 * Stored provider connections become short reports, which go to the account service as one JSON
 * list. The reporter loads the metadata or is handed it, has the report type pick, order and trim
 * the connections, and passes the result to a client; the account client then wraps the payloads
 * in one authenticated PUT. Failures are absorbed in two places: the reporter swallows them all,
 * while the sender drops only a missing session and throws the rest.
 */
#include "QuorvaneCore/account/DeviceConnectionReport.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

// Trims before cutting, so leading blanks use up none of the limit.
std::string shortened(std::string_view text) {
    return platform::text::graphemePrefix(platform::text::trimmed(text),
                                          DeviceConnectionReport::maximumTextLength);
}

// Label and region are reported in every state, the region at its full length.
DeviceConnectionReport reportOf(const Connection& connection) {
    DeviceConnectionReport report;
    report.provider = connection.provider.rawValue();
    report.label = shortened(connection.label);
    // Only a verified connection vouches for an account label and a time; an old
    // verification of a connection that failed or was reset since says nothing now.
    if (connection.state == ConnectionState::verified) {
        if (connection.verification) {
            if (connection.verification->principalLabel) {
                report.principalHint = shortened(*connection.verification->principalLabel);
            }
            report.verifiedAt = connection.verification->verifiedAt;
        } else {
            // Reached only without a verification record, so the time may be known while the
            // principal hint stays empty.
            report.verifiedAt = connection.lastVerifiedAt;
        }
    }
    report.region = connection.region;
    return report;
}

nlohmann::json textOrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

// Must name the same keys that payload() writes; a field added to one belongs in the other.
const std::set<std::string>& DeviceConnectionReport::payloadKeys() {
    static const std::set<std::string> keys = {"provider", "label", "principalHint", "verifiedAt",
                                               "region"};
    return keys;
}

// Sorts pointers into the caller's metadata, so no connection is copied and the document keeps its
// order.
std::vector<DeviceConnectionReport> DeviceConnectionReport::reports(
    const QuorvaneMetadata& metadata) {
    std::vector<const Connection*> sorted;
    sorted.reserve(metadata.connections.size());
    for (const auto& connection : metadata.connections) {
        sorted.push_back(&connection);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Connection* a, const Connection* b) {
        return a->id.toString() < b->id.toString();
    });
    // Cutting after the sort makes the kept set depend on ids, not on document order: were the
    // limit 2, ids c, a, b would give a and b.
    sorted.resize(std::min(sorted.size(), maximumConnections));
    std::vector<DeviceConnectionReport> result;
    result.reserve(sorted.size());
    for (const auto* connection : sorted) {
        result.push_back(reportOf(*connection));
    }
    return result;
}

// Reports as if the evidence were already stored, working on a copy. With A failed and B in the
// metadata, evidence for A gives two reports, A now verified; a connection the metadata lacks is
// added.
std::vector<DeviceConnectionReport> DeviceConnectionReport::reports(
    const QuorvaneMetadata& metadata, const Connection& verifiedByRemoteConnect,
    const ConnectionVerification& evidence) {
    Connection verified = verifiedByRemoteConnect;
    verified.state = ConnectionState::verified;
    verified.verification = evidence;
    verified.lastVerifiedAt = evidence.verifiedAt;
    QuorvaneMetadata copy = metadata;
    copy.connections.clear();
    copy.connections.push_back(verified);
    for (const auto& connection : metadata.connections) {
        // Skips the stored entry of the same id, which would otherwise be reported a second time
        // in its old state.
        if (connection.id != verified.id) {
            copy.connections.push_back(connection);
        }
    }
    return reports(copy);
}

// Every key is present in each payload; a missing value is written as null, not left out.
nlohmann::json DeviceConnectionReport::payload() const {
    return {
        {"provider", provider},
        {"label", label},
        {"principalHint", textOrNull(principalHint)},
        {"verifiedAt", verifiedAt ? nlohmann::json(platform::formatISO8601(*verifiedAt))
                                  : nlohmann::json(nullptr)},
        {"region", textOrNull(region)},
    };
}

// Both pointers must be non-null: they are dereferenced unchecked, and a catch block does not stop
// a null dereference.
DeviceConnectionMetadataReporter::DeviceConnectionMetadataReporter(
    std::shared_ptr<MetadataStore> metadata, std::shared_ptr<DeviceConnectionReporting> client)
    : metadata(std::move(metadata)), client(std::move(client)) {}

void DeviceConnectionMetadataReporter::report() const noexcept {
    std::optional<QuorvaneMetadata> document;
    try {
        document = metadata->load();
    } catch (...) {
        return;  // unreadable or locked elsewhere: the next change reports again
    }
    report(*document);
}

void DeviceConnectionMetadataReporter::report(const QuorvaneMetadata& document) const noexcept {
    // Building the reports stays inside the try too, since an exception leaving a noexcept method
    // ends the process.
    try {
        client->reportConnections(DeviceConnectionReport::reports(document));
    } catch (...) {
        // A failed report is superseded by the next one.
    }
}

// --- The sender ---------------------------------------------------------------------------

void DeviceAccountClient::reportConnections(const std::vector<DeviceConnectionReport>& reports) {
    std::optional<SessionCredential> session;
    try {
        session = requireSession();
    } catch (...) {
        return;  // not linked, lapsed or unreadable: nothing to report to
    }
    // Outside the try above, so a refusal here reaches the caller, unlike a missing session.
    requireSupportedOrigin();
    // Starts as an explicit array so that no reports are sent as []; a default json value would
    // stay null.
    nlohmann::json connections = nlohmann::json::array();
    // The limit is applied again because a caller may pass a list that reports() did not build.
    const std::size_t kept = std::min(reports.size(), DeviceConnectionReport::maximumConnections);
    for (std::size_t index = 0; index < kept; ++index) {
        connections.push_back(reports[index].payload());
    }
    const nlohmann::json body = {{"connections", std::move(connections)}};
    if (!body.is_object()) {
        throw AccountClientError::invalidResponse();
    }
    const std::string text = platform::jsonExactCompact(body);
    const std::string url = endpoint("/api/device-connections");
    const AccountHTTPResponse reply =
        sendAuthenticated(url, "PUT", *session, platform::asBytes(text));
    // 404 counts as done, like 200 to 204; any other status, 205 included, goes to the failure
    // branch.
    switch (reply.statusCode) {
        case 200:
        case 201:
        case 202:
        case 203:
        case 204:
        case 404:
            return;
        default:
            handleAuthenticationFailure(reply);
            throw map(reply);
    }
}

}  // namespace quorvane
