#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"
#include "QuorvaneProviders/reply/ResourceValueFree.hpp"

namespace quorvane {

// The resources page over the cached provider inventory, and the palette's resource hits.
// Pure computations from one document snapshot and `now`: nothing is refreshed, read or
// written, nothing is thrown. The inventory search decides what matches; these shape its
// answer for the page and add the owner-facing texts.

// One value-free attribute of a cached resource.
struct ResourceAttribute {
    std::string key;
    std::string value;

    // "created_on" reads "Created On"; empty pieces between underscores are dropped.
    std::string label() const;

    friend bool operator==(const ResourceAttribute&, const ResourceAttribute&) = default;
};

// One failed read of a connection's last refresh.
struct ResourceRefreshFailure {
    std::string operation;
    std::string message;

    // "List dns records — <message>" for a known operation, "<wire name>: <message>"
    // otherwise.
    std::string line() const;

    friend bool operator==(const ResourceRefreshFailure&, const ResourceRefreshFailure&) = default;
};

// One cached resource as the page lists it.
struct ResourceModuleRow {
    UUID id;
    Provider provider;
    UUID connectionID;
    std::string connectionLabel;
    ResourceKind kind = ResourceKind::account;
    std::string name;
    std::string providerResourceID;
    std::optional<std::string> parent;
    std::optional<std::string> region;
    std::vector<ResourceAttribute> attributes;
    Date fetchedAt;
    bool isStale = false;
    std::vector<UUID> boundEnvironmentIDs;
    std::vector<std::string> boundEnvironmentNames;
    bool bindable = false;

    ResourceModuleRow() = default;
    ResourceModuleRow(const InventoryRow& row, const ResourceRecord& record,
                      const std::map<UUID, std::string>& environmentNames);

    std::string kindLabel() const;
    const std::string& providerTitle() const { return provider.title(); }
    std::string detail() const;
    std::optional<std::string> staleLabel() const;
    std::optional<std::string> boundLabel() const;
    std::optional<std::string> unbindableReason() const;
    std::string parentContainerLabel() const;
    static std::string openingPhrase(ResourceKind kind);
    static std::string article(ResourceKind kind);

    friend bool operator==(const ResourceModuleRow&, const ResourceModuleRow&) = default;
};

// The resources of one connection.
struct ResourceProviderSection {
    UUID id;
    Provider provider;
    std::string connectionLabel;
    std::vector<ResourceModuleRow> rows;
    std::int64_t recordCount = 0;
    std::int64_t staleCount = 0;
    std::optional<Date> lastRefreshedAt;
    bool refreshInterrupted = false;
    std::vector<ResourceRefreshFailure> failures;
    bool hasNoRefreshableBinding = false;
    bool canRefresh = false;
    std::optional<Date> nextRefreshAllowedAt;
    bool firstPageOnly = false;

    const std::string& providerTitle() const { return provider.title(); }
    bool needsRefresh() const;
    std::string lastRefreshedLabel() const;
    std::optional<std::string> refreshDisabledReason() const;
    std::string emptyMessage(bool isFiltered) const;

    friend bool operator==(const ResourceProviderSection&,
                           const ResourceProviderSection&) = default;
};

// The whole resources page.
struct ResourcesModuleProjection {
    std::vector<ResourceProviderSection> sections;
    std::int64_t totalMatching = 0;
    std::int64_t staleCount = 0;
    bool refreshNeeded = false;
    bool isFiltered = false;

    ResourcesModuleProjection(const QuorvaneMetadata& document, Date now,
                              const std::optional<UUID>& project,
                              const std::optional<UUID>& environment,
                              const std::optional<Provider>& provider, std::string_view query);

    std::vector<ResourceModuleRow> allRows() const;
    bool isEmpty() const;
    std::vector<std::string> providersNeedingRefresh() const;
    std::vector<DashboardMetric> metrics() const;
    std::string emptyMessage() const;
};

// The resources card of one project environment: the cached resources bound in it and
// the tokens created for it.
struct EnvironmentResourcesProjection {
    UUID environmentID;
    std::string environmentName;
    bool isProduction = false;
    std::vector<ResourceModuleRow> rows;
    // Newest first; revoked ones stay.
    std::vector<ProvisionedResourceRow> provisioned;
    // Every stale resource bound here, also beyond the listed rows.
    std::int64_t staleCount = 0;

    EnvironmentResourcesProjection(const QuorvaneMetadata& document, const UUID& environmentID,
                                   Date now);

    bool isEmpty() const { return rows.empty() && provisioned.empty(); }
    std::string summary() const;
    std::string emptyMessage() const;
};

// The provider engine's value-free rule, read-only, so the application asks the same
// question the transport answers instead of keeping a list of its own.
struct ResourceValueFreeProbe {
    ResourceValueFreeProbe() = delete;

    static const ReplyKeySet& forbiddenKeys() { return ResourceValueFree::forbiddenKeys(); }
    static bool isForbidden(std::string_view key) {
        return ResourceValueFree::isForbidden(key, ResourceValueFree::forbiddenKeys());
    }
};

// One resource hit of the search palette.
struct ResourceSearchHit {
    std::string id;
    UUID resourceID;
    std::string title;
    std::string path;
    std::string kindLabel;
    Provider provider;
    UUID connectionID;
    bool isStale = false;
    std::vector<std::string> boundEnvironmentNames;

    const std::string& providerTitle() const { return provider.title(); }
    std::string detail() const;

    friend bool operator==(const ResourceSearchHit&, const ResourceSearchHit&) = default;
};

struct ResourceGlobalSearch {
    ResourceGlobalSearch() = delete;

    static constexpr std::size_t maximumHits = 20;
    // A pasted long text is not searched at all.
    static constexpr std::size_t maximumTextBytes = 128;

    // The hits in the resources page's own order; none for a blank or over-long text.
    static std::vector<ResourceSearchHit> hits(const QuorvaneMetadata& document,
                                               std::string_view text, Date now, std::size_t limit);
    // "DNS records" for the kinds with a plural heading, the kind's label otherwise.
    static std::string kindHeading(ResourceKind kind);
};

}  // namespace quorvane
