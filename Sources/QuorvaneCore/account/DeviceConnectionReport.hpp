#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

struct Connection;
struct ConnectionVerification;
struct QuorvaneMetadata;
class MetadataStore;

// One provider connection of this machine as the account service lists it: what the
// owner sees per device, and nothing that could reach a credential. No credential value,
// no identifier of the connection, its vault item or its keychain entry, and no provider
// account identifier (only the account's display label) ever enters it.
struct DeviceConnectionReport {
    // The most reports one request carries.
    static constexpr std::size_t maximumConnections = 64;
    // The most user-perceived characters of `label` and `principalHint`.
    static constexpr std::size_t maximumTextLength = 96;
    // The keys of `payload`.
    static const std::set<std::string>& payloadKeys();

    std::string provider;
    std::string label;
    std::optional<std::string> principalHint;
    std::optional<Date> verifiedAt;
    std::optional<std::string> region;

    // The reports of a document: its connections sorted (stably) by the upper-case text
    // of their identifiers, the first 64 of them, each mapped as described at the
    // definition. Pure.
    static std::vector<DeviceConnectionReport> reports(const QuorvaneMetadata& metadata);
    // The same, as if `connection` had just been verified with `evidence`: a copy of it,
    // verified, stands in for the document's connection of the same identifier (or is
    // added). The document is not changed.
    static std::vector<DeviceConnectionReport> reports(const QuorvaneMetadata& metadata,
                                                       const Connection& verifiedByRemoteConnect,
                                                       const ConnectionVerification& evidence);

    // Exactly the five keys of payloadKeys(); an absent value is JSON null, a time is
    // ISO 8601 in UTC at whole seconds ("2026-01-02T03:04:05Z").
    nlohmann::json payload() const;

    friend bool operator==(const DeviceConnectionReport&, const DeviceConnectionReport&) = default;
};

// Whatever sends the reports of this machine to the account service.
class DeviceConnectionReporting {
  public:
    virtual ~DeviceConnectionReporting() = default;
    // Sends the list in order, replacing what the service held; throws what the sender's
    // family of errors says.
    virtual void reportConnections(const std::vector<DeviceConnectionReport>& reports) = 0;
};

// The fire-and-forget form the workspace uses after each change to the connection list:
// each report recomputes the list from the current document, and a failed one is simply
// superseded by the next. Nothing is stored on this machine.
struct DeviceConnectionMetadataReporter {
    DeviceConnectionMetadataReporter(std::shared_ptr<MetadataStore> metadata,
                                     std::shared_ptr<DeviceConnectionReporting> client);

    std::shared_ptr<MetadataStore> metadata;
    std::shared_ptr<DeviceConnectionReporting> client;

    // Loads the document (under the store's lock) and sends its reports; sends nothing
    // when the document cannot be loaded. Never throws.
    void report() const noexcept;
    // Sends the reports of the given document. Never throws.
    void report(const QuorvaneMetadata& metadata) const noexcept;
};

}  // namespace quorvane
