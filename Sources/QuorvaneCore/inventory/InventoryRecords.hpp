#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

// The cached inventory of provider objects and the record of each connection's last
// refresh, as the metadata document keeps them in "resources" and "inventoryRefreshes".
// Descriptions only: every text is trimmed, bounded and limited to a fixed character
// set when a record is built, and attribute keys that could name a secret are refused,
// so no value can be cached. The rules over the document (merge, normalisation, the
// refresh rate limit) are ResourceInventory (ResourceInventory.hpp).
namespace quorvane {

// The object that contains a cached object.
struct ResourceParent {
    enum class Kind {
        account,
        team,
        project,
        zone,
        organization,
        workerScript,
        repository,
    };

    Kind kind = Kind::account;
    std::string id;
    std::optional<std::string> label;

    // The kind's label, one space, then the label, or the id when there is none.
    std::string display() const;

    // Keys "kind", "id" and "label" (left out when absent).
    nlohmann::json toJSON() const;
    // "kind" must be one of the seven stored texts and "id" a text; "label" may be
    // missing or null. Throws DecodingError otherwise.
    static ResourceParent fromJSON(const nlohmann::json& object);

    friend bool operator==(const ResourceParent&, const ResourceParent&) = default;
};

inline constexpr std::array<ResourceParent::Kind, 7> allResourceParentKinds = {
    ResourceParent::Kind::account,      ResourceParent::Kind::team,
    ResourceParent::Kind::project,      ResourceParent::Kind::zone,
    ResourceParent::Kind::organization, ResourceParent::Kind::workerScript,
    ResourceParent::Kind::repository,
};
// "account", "team", "project", "zone", "organization", "worker_script", "repository".
const std::string& rawValue(ResourceParent::Kind kind) noexcept;
// "Account", "Team", "Project", "Zone", "Organization", "Worker script", "Repository".
const std::string& label(ResourceParent::Kind kind) noexcept;

// One cached provider object. Built through `make`, which bounds every text; the
// memberwise form checks nothing and is for records read back or repaired.
struct ResourceRecord {
    static constexpr std::size_t maximumAttributes = 6;
    static constexpr std::size_t maximumIdentifierBytes = 255;
    static constexpr std::size_t maximumNameBytes = 255;
    static constexpr std::size_t maximumAttributeValueBytes = 96;
    static constexpr std::size_t maximumAttributeKeyBytes = 32;
    static constexpr std::size_t maximumRegionBytes = 32;

    // Derived from the connection, kind, provider id and parent: the same object of the
    // same connection always has the same id.
    UUID id;
    UUID connectionID;
    Provider provider;
    ResourceKind kind = ResourceKind::account;
    std::string name;
    std::string providerResourceID;
    std::optional<ResourceParent> parent;
    std::optional<std::string> region;
    std::map<std::string, std::string> attributes;
    Date fetchedAt;
    // From this time on the record counts as stale; never earlier than `fetchedAt`.
    Date staleAfter;

    // The record of one object as a provider read reported it, or absent when the
    // provider id is unusable or a time is out of range. Every other bad field degrades:
    // the name falls back to the provider id, a parent with a bad id, a bad parent label,
    // a bad region and single bad attributes are dropped, and `staleAfter` is raised to
    // `fetchedAt`.
    static std::optional<ResourceRecord> make(
        const UUID& connectionID, Provider provider, ResourceKind kind,
        const std::optional<std::string>& name, std::string_view providerResourceID,
        const std::optional<ResourceParent>& parent, const std::optional<std::string>& region,
        const std::map<std::string, std::string>& attributes, Date fetchedAt, Date staleAfter);

    // Connection id, kind, provider id and parent id ("" without a parent), joined by
    // "|". The parent's kind is not part of it.
    std::string identityKey() const;
    // Whether `staleAfter` is at or before `now`.
    bool isStale(Date now) const noexcept { return staleAfter <= now; }
    // `make` applied to the record's own fields: the derived id, every text in bounds.
    std::optional<ResourceRecord> repaired() const;

    // Keys "id", "connectionID", "provider", "kind", "name", "providerResourceID",
    // "parent", "region", "attributes", "fetchedAt", "staleAfter"; the parent and the
    // region are left out when absent.
    nlohmann::json toJSON() const;
    // Checks the types only (lengths, patterns and caps are the normalisation's); throws
    // DecodingError for a missing or mistyped key, an unknown provider or kind, a parent
    // that does not read, or an attribute value that is not text.
    static ResourceRecord fromJSON(const nlohmann::json& object);

    friend bool operator==(const ResourceRecord&, const ResourceRecord&);
};

// One read of a refresh run.
struct InventoryOperationOutcome {
    // The wire name of the read; any text is kept as read.
    std::string operation;
    UUID bindingID;
    std::int64_t recordCount = 0;
    // The total the provider reported, where it reports one.
    std::optional<std::int64_t> reportedCount;
    // True when only the first page was read; never stored as false by a run.
    std::optional<bool> firstPageOnly;
    // Why the read failed; absent when it succeeded.
    std::optional<std::string> failure;

    InventoryOperationOutcome() = default;
    InventoryOperationOutcome(std::string operation, UUID bindingID, std::int64_t recordCount,
                              std::optional<std::int64_t> reportedCount,
                              std::optional<std::string> failure, std::optional<bool> firstPageOnly)
        : operation(std::move(operation)),
          bindingID(bindingID),
          recordCount(recordCount),
          reportedCount(reportedCount),
          firstPageOnly(firstPageOnly),
          failure(std::move(failure)) {}

    // Only the first page was read, or the provider reported more than were recorded.
    bool isTruncated() const noexcept;

    // Keys "operation", "bindingID", "recordCount" and, when present, "reportedCount",
    // "firstPageOnly" and "failure".
    nlohmann::json toJSON() const;
    static InventoryOperationOutcome fromJSON(const nlohmann::json& object);

    friend bool operator==(const InventoryOperationOutcome&,
                           const InventoryOperationOutcome&) = default;
};

// One refresh run of one connection.
struct InventoryRefreshRecord {
    UUID id;
    UUID connectionID;
    Date startedAt;
    // Absent while the run is in flight (or when it never finished).
    std::optional<Date> finishedAt;
    // One per read, in the order run.
    std::vector<InventoryOperationOutcome> operations;

    bool isInFlight() const noexcept { return !finishedAt.has_value(); }
    std::vector<InventoryOperationOutcome> failures() const;
    std::vector<InventoryOperationOutcome> succeeded() const;
    // The sum of the outcomes' record counts.
    std::int64_t recordCount() const noexcept;

    // Keys "id", "connectionID", "startedAt", "finishedAt" (left out when absent) and
    // "operations"; one outcome that does not read costs the whole record.
    nlohmann::json toJSON() const;
    static InventoryRefreshRecord fromJSON(const nlohmann::json& object);

    friend bool operator==(const InventoryRefreshRecord&, const InventoryRefreshRecord&);
};

// One element of "resources" as read: absent when the element does not read as a
// record. Never fails and is never written.
struct DecodedResourceRecord {
    std::optional<ResourceRecord> record;

    static DecodedResourceRecord fromJSON(const nlohmann::json& element) noexcept;
};

// One element of "inventoryRefreshes" as read, the same way.
struct DecodedInventoryRefresh {
    std::optional<InventoryRefreshRecord> record;

    static DecodedInventoryRefresh fromJSON(const nlohmann::json& element) noexcept;
};

// Attribute keys that could carry a secret and so are never cached.
struct ResourceInventoryDenylist {
    ResourceInventoryDenylist() = delete;

    // The sixteen keys, lower case.
    static const std::set<std::string>& forbiddenAttributeKeys();
    // The lower-cased key is one of them, or is one of them once "_", "-", "." and spaces
    // are deleted from both (so "api_key", "Api-Key" and "content-value" are forbidden,
    // "token_type" is not).
    static bool isForbidden(std::string_view key);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ResourceParent> {
    std::size_t operator()(const quorvane::ResourceParent& parent) const noexcept;
};

template <>
struct std::hash<quorvane::ResourceRecord> {
    std::size_t operator()(const quorvane::ResourceRecord& record) const noexcept;
};

template <>
struct std::hash<quorvane::InventoryOperationOutcome> {
    std::size_t operator()(const quorvane::InventoryOperationOutcome& outcome) const noexcept;
};

template <>
struct std::hash<quorvane::InventoryRefreshRecord> {
    std::size_t operator()(const quorvane::InventoryRefreshRecord& record) const noexcept;
};
