/*
 * Turns small integers into fixed ids through fixedID and second offsets into dates through at, so
 * that a test can name rows and moments without writing them out. InventoryDocument gathers the
 * rows in one QuorvaneMetadata: the id returned for a project, environment or connection is passed
 * on to the adders whose rows refer to it. Those adders do not check that a referenced id has a
 * row. The scope helpers produce the values that a binding takes as its optional scope.
 */
#pragma once

// Metadata documents built in memory for the inventory's pure rules: projects,
// environments, connections, bindings and cached records with fixed ids and times.

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "QuorvaneCore/inventory/InventoryRecords.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane::inventorytest {

// The number is zero-padded to twelve digits in the last group, so 7 ends in 000000000007. It must
// not be negative, because a minus sign would make the text unparsable and the optional is
// dereferenced unchecked.
inline UUID fixedID(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

// Offsets count from noon UTC and may be negative: at(-86400) is noon on 2026-09-09.
inline Date at(std::int64_t seconds = 0) {
    return *platform::parseISO8601("2026-09-10T12:00:00Z") + std::chrono::seconds(seconds);
}

inline const char* const cloudflareAccountID = "fedcba9876543210fedcba9876543210";
inline const char* const cloudflareZoneID = "0123456789abcdef0123456789abcdef";

inline ProviderResourceScope zoneScope(std::string label = "example.com",
                                       std::string zoneID = cloudflareZoneID) {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::cloudflareZone;
    scope.zoneID = std::move(zoneID);
    scope.label = std::move(label);
    return scope;
}

inline ProviderResourceScope accountScope() {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::cloudflareAccount;
    scope.accountID = cloudflareAccountID;
    scope.label = "Main account";
    return scope;
}

inline ProviderResourceScope workerScope(std::string script) {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::cloudflareWorkerScript;
    scope.accountID = cloudflareAccountID;
    // The script is copied here and moved on the next line; moving it first would leave one of the
    // two fields without the name.
    scope.scriptName = script;
    scope.label = std::move(script);
    return scope;
}

inline ProviderResourceScope vercelProjectScope(std::string id, std::string label = "web") {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::vercelProject;
    scope.projectID = std::move(id);
    scope.label = std::move(label);
    return scope;
}

inline ProviderResourceScope repositoryScope(std::string repository) {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::githubRepository;
    scope.repository = repository;
    scope.label = std::move(repository);
    return scope;
}

// A document the test fills row by row; the adders return the row's id.
struct InventoryDocument {
    QuorvaneMetadata document;

    UUID project(int n, std::string name) {
        document.projects.push_back(quorvane::testing::MetadataDocumentBuilder::projectRow(
            fixedID(n), std::move(name), at(-86400)));
        // The id is returned by value, so it stays usable after later rows make the vector
        // reallocate.
        return document.projects.back().id;
    }

    UUID environment(int n, const UUID& projectID, std::string name) {
        document.environments.push_back(quorvane::testing::MetadataDocumentBuilder::environmentRow(
            fixedID(n), projectID, std::move(name), EnvironmentSensitivity::development,
            at(-86400)));
        return document.environments.back().id;
    }

    UUID connection(int n, Provider provider, std::string label) {
        Connection row;
        row.id = fixedID(n);
        row.provider = provider;
        row.label = std::move(label);
        // The offset keeps the vault item's id apart from the row's own: connection 1 gets item
        // 5001. Row numbers that differ by exactly 5000 would collide.
        row.vaultItemID = fixedID(n + 5000);
        row.state = ConnectionState::verified;
        document.connections.push_back(row);
        return row.id;
    }

    UUID binding(int n, const UUID& projectID, const UUID& environmentID, const UUID& connectionID,
                 std::set<Operation> operations,
                 std::optional<ProviderResourceScope> scope = std::nullopt) {
        Binding row;
        row.id = fixedID(n);
        row.projectID = projectID;
        row.environmentID = environmentID;
        row.connectionID = connectionID;
        row.allowedOperations = std::move(operations);
        row.resourceScope = std::move(scope);
        document.bindings.push_back(row);
        return row.id;
    }

    // A record read at `fetched` seconds that turns stale at `staleAt` seconds.
    ResourceRecord& record(const UUID& connectionID, Provider provider, ResourceKind kind,
                           std::string providerResourceID,
                           std::optional<std::string> name = std::nullopt,
                           std::optional<ResourceParent> parent = std::nullopt,
                           std::int64_t staleAt = 3600, std::int64_t fetched = 0,
                           std::map<std::string, std::string> attributes = {}) {
        // The arguments must be ones that ResourceRecord::make accepts, since an empty result is
        // dereferenced below without a check.
        auto made =
            ResourceRecord::make(connectionID, provider, kind, name, providerResourceID, parent,
                                 std::nullopt, attributes, at(fetched), at(staleAt));
        document.resources.push_back(*made);
        // The reference lets a test alter the stored row in place, but another call to record can
        // reallocate the vector and leave it dangling.
        return document.resources.back();
    }

    // Leaving finishedAt empty describes a run still in flight. The run's own id is random, so a
    // test has to find it by connection or position.
    void refresh(const UUID& connectionID, Date startedAt, std::optional<Date> finishedAt,
                 std::vector<InventoryOperationOutcome> operations = {}) {
        document.inventoryRefreshes.push_back(
            {UUID::random(), connectionID, startedAt, finishedAt, std::move(operations)});
    }
};

}  // namespace quorvane::inventorytest
