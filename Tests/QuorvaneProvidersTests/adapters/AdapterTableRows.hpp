#pragma once

// The common ground of the adapter table tests: an adapter as its manifest and its catalog
// entry, the rows of a compiled route and of a manifest, and the checks each table makes
// of routes, manifests, catalog entries and the catalog in the same way.

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProviders/routes/ProviderSecretStoreRoutes.hpp"

namespace quorvane::adaptertest {

using Headers = std::map<std::string, std::string>;
// Each operation's route and summary.
using OperationRoutes = std::map<Operation, std::pair<TableRoute, std::string>>;
// Region ids and labels, in order.
using RegionLabels = std::vector<std::pair<std::string, std::string>>;

struct Adapter {
    const ProviderAdapterManifest& manifest;
    const CatalogData::SupportEntry& entry;
};

inline std::size_t routeCount(const std::vector<Adapter>& adapters) {
    std::size_t routes = 0;
    for (const Adapter& adapter : adapters) {
        routes += adapter.manifest.routes.size();
    }
    return routes;
}

// --- Routes ---------------------------------------------------------------------------

// One compiled route of a stored credential: a read-only GET, or a POST of a fixed query
// document when the row names one.
struct RouteRow {
    TableRoute route;
    Provider provider;
    std::string url;
    ProviderCredentialHeader header = ProviderCredentialHeader::bearer();
    Headers staticHeaders = {};
    CredentialSource source = CredentialSource::storedField(CompositeCredentialField::token);
    std::optional<std::string> projectedHeader = std::nullopt;
    std::optional<std::string> document = std::nullopt;
};

inline void expectRoute(const RouteRow& row) {
    SCOPED_TRACE(row.route.rawValue());
    const ProviderRouteSpec* spec = ProviderRouteTable::shared().spec(row.route);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->provider, row.provider);
    EXPECT_EQ(spec->url.absoluteString(), row.url);
    EXPECT_EQ(spec->credentialHeader, row.header);
    EXPECT_EQ(spec->staticHeaders, row.staticHeaders);
    EXPECT_EQ(spec->credentialSource, row.source);
    EXPECT_EQ(spec->projectedResponseHeader, row.projectedHeader);
    EXPECT_EQ(spec->readOnlyDocument, row.document);
    // A query document is the one body; it travels as JSON, and nothing else is sent.
    EXPECT_EQ(spec->method(), row.document ? HTTPMethod::post : HTTPMethod::get);
    EXPECT_EQ(spec->sentContentType().has_value(), row.document.has_value());
    EXPECT_EQ(spec->bodyBytes().has_value(), row.document.has_value());
    EXPECT_FALSE(spec->literalBody || spec->contentType || spec->exchangeBody ||
                 spec->signingScope || spec->urlTemplate || spec->variable || spec->tokenRoute ||
                 spec->tokenReply);
    EXPECT_TRUE(spec->signedHeaders.empty());
    EXPECT_FALSE(spec->url.query());
}

inline void expectRoutes(const std::vector<RouteRow>& rows) {
    for (const RouteRow& row : rows) {
        ASSERT_NO_FATAL_FAILURE(expectRoute(row));
    }
}

// --- Manifests --------------------------------------------------------------------------

struct ManifestRow {
    Provider provider;
    TableRoute verifyRoute;
    OperationRoutes operations;
    std::set<Operation> attestable;
    std::map<std::string, TableRoute> regionRoutes = {};
    CredentialClass credentialClass = CredentialClass::fixedToken();
};

// Who the manifest is for, how it verifies, what it reads (each read projected) and which
// regions it routes.
inline void expectManifest(const ProviderAdapterManifest& manifest, const ManifestRow& row) {
    EXPECT_EQ(manifest.provider, row.provider);
    EXPECT_EQ(manifest.credentialClass, row.credentialClass);
    EXPECT_EQ(manifest.verifyRoute, row.verifyRoute);
    EXPECT_TRUE(manifest.principal);
    OperationRoutes operations;
    for (const auto& [operation, spec] : manifest.operations) {
        operations.emplace(operation, std::pair(spec.route, spec.summary));
        EXPECT_TRUE(spec.project) << operation.rawValue();
    }
    EXPECT_EQ(operations, row.operations);
    EXPECT_EQ(manifest.verifyAttests(), row.attestable);
    EXPECT_EQ(manifest.regionRoutes, row.regionRoutes);
}

// What the engine runs for the provider is this manifest, route for route.
inline void expectRegisteredAsWritten(Provider provider, const ProviderAdapterManifest& manifest) {
    const ProviderAdapterManifest* registered = ProviderRouteTable::shared().manifest(provider);
    ASSERT_NE(registered, nullptr);
    ASSERT_EQ(registered->routes.size(), manifest.routes.size());
    for (const auto& [route, spec] : manifest.routes) {
        ASSERT_TRUE(registered->routes.contains(route)) << route.rawValue();
        const ProviderRouteSpec& shared = registered->routes.at(route);
        EXPECT_EQ(shared.url.absoluteString(), spec.url.absoluteString());
        EXPECT_EQ(shared.credentialHeader, spec.credentialHeader);
        EXPECT_EQ(shared.credentialSource, spec.credentialSource);
        EXPECT_EQ(shared.staticHeaders, spec.staticHeaders);
    }
    EXPECT_EQ(registered->verifyRoute, manifest.verifyRoute);
    EXPECT_EQ(registered->regionRoutes, manifest.regionRoutes);
}

// The shared table reaches no secret store, and every route of these adapters is on one of
// its hosts.
inline void expectNoSecretStoreAndOnlyKnownHosts(const std::vector<Adapter>& adapters) {
    const ProviderRouteTable& table = ProviderRouteTable::shared();
    EXPECT_TRUE(ProviderSecretStoreRoutes::secretStoreReadRoutes(table).empty());
    EXPECT_TRUE(ProviderSecretStoreRoutes::unexplainedSecretNamingReadRoutes(table).empty());
    for (const Adapter& adapter : adapters) {
        for (const auto& [route, spec] : adapter.manifest.routes) {
            EXPECT_TRUE(table.hosts().contains(*spec.url.host())) << route.rawValue();
        }
    }
}

// --- Catalog entries ----------------------------------------------------------------------

inline std::vector<CatalogCapabilityVerb> verbs(
    std::initializer_list<std::pair<const char*, const char*>> chips) {
    std::vector<CatalogCapabilityVerb> made;
    for (const auto& [symbol, label] : chips) {
        made.push_back({symbol, label});
    }
    return made;
}

// Four tracks, the first the local custody every adapter offers.
inline void expectLocalCustodyFirst(const CatalogData::SupportEntry& entry) {
    ASSERT_EQ(entry.capabilities.size(), 4u);
    EXPECT_EQ(
        entry.capabilities[0],
        (CatalogCapability{CapabilityTrack::secrets, CapabilityStatus::guided, "Local custody"}));
}

// The notes given by substance are all written.
inline void expectNotesWritten(const CatalogData::SupportEntry& entry) {
    for (const auto* note : {&entry.providerCallout, &entry.minimumPermission, &entry.rateLimitNote,
                             &entry.tokenLifetimeNote}) {
        EXPECT_TRUE(*note && !(*note)->empty());
    }
}

inline std::vector<std::string> docLabels(const ResearchManifest& research) {
    std::vector<std::string> labels;
    for (const CatalogDoc& doc : research.docs) {
        labels.push_back(doc.label);
    }
    return labels;
}

// The entry's regions, in order, each on the host of the route its manifest gives it.
inline void expectRegions(const Adapter& adapter, const RegionLabels& expected) {
    const auto& regions = adapter.entry.regions;
    ASSERT_EQ(regions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(regions[i].id, expected[i].first);
        EXPECT_EQ(regions[i].label, expected[i].second);
        const TableRoute route = adapter.manifest.regionRoutes.at(regions[i].id);
        EXPECT_EQ(adapter.manifest.routes.at(route).url.host(), regions[i].apiHost);
    }
}

// The operations the entry lists, in its order, and those the manifest runs.
inline std::vector<Operation> listedOperations(const CatalogData::SupportEntry& entry) {
    std::vector<Operation> listed;
    for (const CatalogOperation& operation : entry.operationDetails) {
        listed.push_back(operation.operation);
    }
    return listed;
}
inline std::vector<Operation> manifestOperations(const ProviderAdapterManifest& manifest) {
    std::vector<Operation> operations;
    for (const auto& [operation, spec] : manifest.operations) {
        operations.push_back(operation);
    }
    return operations;
}

// An operation row's texts; its detail is checked where the row gives it word for word.
struct OperationTextRow {
    const CatalogData::SupportEntry& entry;
    Operation operation;
    std::string verbLabel;
    std::string resource;
    std::optional<std::string> detail;
};

inline void expectOperationTexts(const CatalogOperation& found, const OperationTextRow& row) {
    EXPECT_EQ(found.verbLabel, row.verbLabel);
    EXPECT_EQ(found.resource, row.resource);
    if (row.detail) {
        EXPECT_EQ(found.detail, *row.detail);
    }
}

// Each adapter's entry stands in the catalog exactly once.
inline void expectEachEntryListedOnce(const std::vector<Adapter>& adapters) {
    std::map<std::string, int> seen;
    for (const CatalogData::SupportEntry& entry : CatalogData::runbookSupport()) {
        ++seen[entry.id];
    }
    for (const Adapter& adapter : adapters) {
        EXPECT_EQ(seen[adapter.entry.id], 1) << adapter.entry.id;
    }
}

}  // namespace quorvane::adaptertest
