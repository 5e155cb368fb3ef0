#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/inventory/InventoryRecords.hpp"

// The store rules of the cached inventory: how the document keeps its records bounded,
// de-duplicated and ordered, how a refresh replaces a connection's records, and the
// refresh rate limit. Pure functions; the document is changed only inside a metadata
// store update or while it is being built or read.
namespace quorvane {

struct QuorvaneMetadata;
struct Connection;
struct InventoryQuery;
struct InventoryPage;
struct InventoryConnectionStatus;
struct ProvisioningInventoryMatch;

struct ResourceInventory {
    ResourceInventory() = delete;

    // --- Questions about the cache (ResourceInventoryQuery.cpp) ---------------------------
    // Every one is a pure function of its arguments and one snapshot of the document; none
    // contacts a provider, changes the document or fails.

    // The answer to a query from the cached records alone: the matching records in stored
    // order (at most the query's limit), their bound environments, staleness and whether
    // they could be bound, the refresh state of every connection in scope, the tokens
    // minted for the queried environment and a summary sentence. Takes the text as it
    // comes: the agent path validates first, the desktop passes its own trimmed text.
    static InventoryPage search(const InventoryQuery& query, const QuorvaneMetadata& document,
                                Date now);
    // How complete and fresh the connection's cached records are at `now`.
    static InventoryConnectionStatus status(const Connection& connection,
                                            const QuorvaneMetadata& document, Date now);
    // The connections that any binding of the project uses, in any of its environments.
    static std::set<UUID> connectionIDs(const UUID& projectID, const QuorvaneMetadata& document);
    // The page's summary for the agent or the owner: the match sentence, then what limits
    // the answer (first pages, never-refreshed connections, stale rows, failed reads,
    // connections without a readable binding), then what only the owner can do.
    static std::string message(std::int64_t matched, std::int64_t returned, std::int64_t staleCount,
                               const std::vector<InventoryConnectionStatus>& statuses,
                               const InventoryQuery& query);

    // At most `limit` cached objects of the provider, used by a connection of the project,
    // that could be bound as one of the scope kinds and are not yet bound in the
    // requesting environment; in stored order.
    static std::vector<ProvisioningInventoryMatch> provisioningMatches(
        Provider provider, const std::set<ProviderResourceScopeKind>& scopeKinds,
        const UUID& projectID, const UUID& environmentID, const QuorvaneMetadata& document,
        Date now, std::size_t limit);
    // The scope a binding confined to the record would carry: a GitHub repository, a
    // Vercel project, or a Cloudflare Worker script under its account; absent for every
    // other record and for a scope that would not be well formed.
    static std::optional<ProviderResourceScope> scope(const ResourceRecord& record);
    // The record's name when it is a usable scope label (at most 96 bytes of
    // [A-Za-z0-9 ._:/@()'-]), else its provider id.
    static std::string scopeLabel(const ResourceRecord& record);
    // The identifiers a scope names; neither its label nor its kind.
    static std::set<std::string> identifiers(const ProviderResourceScope& scope);
    // The environments of any project whose binding on the record's connection is scoped
    // to the record or to its parent, each once, ascending.
    static std::vector<UUID> boundEnvironmentIDs(const ResourceRecord& record,
                                                 const QuorvaneMetadata& document);
    // The reads of the scope's provider that run against a scope of its kind: what a
    // binding gets when the owner names no operation. May be empty.
    static std::set<Operation> defaultOperations(const ProviderResourceScope& scope);

    // --- The store rules (ResourceInventory.cpp) ------------------------------------------

    // The kinds a search may filter on, ascending by wire name: the resource kind of every
    // operation, except account, balance and API-token kinds, operations whose provider
    // reply carries values (the value-stripped variable list excepted), and, for the
    // secret-store kinds, every operation that is not a resource operation. Defined with
    // the search (ResourceInventoryQuery.cpp).
    static const std::vector<ResourceKind>& searchableKinds();
    static bool isSearchable(ResourceKind kind);

    // How long a freshly read record counts as current.
    static constexpr std::chrono::seconds freshness{3600};
    // The shortest time between the starts of two refreshes of one connection.
    static constexpr std::chrono::seconds minimumRefreshInterval{60};
    static constexpr std::size_t maximumRecordsPerConnection = 500;
    static constexpr std::size_t maximumRecords = 2000;

    // The character sets a cached text may use, each anchored at both ends:
    // identifiers [A-Za-z0-9._:/@-]+, names [A-Za-z0-9 ._:/@()'*+-]+, attribute keys
    // [a-z][a-z0-9_]*.
    enum class TextPattern {
        identifier,
        name,
        attributeKey,
    };

    // The text trimmed of outer white space and line breaks, when it is 1 to `maxBytes`
    // UTF-8 bytes and wholly of the pattern's characters; otherwise absent.
    static std::optional<std::string> bounded(const std::optional<std::string>& text,
                                              std::size_t maxBytes, TextPattern pattern);
    static std::optional<std::string> bounded(std::string_view text, std::size_t maxBytes,
                                              TextPattern pattern);
    // The first 32 hexadecimal digits of a digest as an identifier, grouped 8-4-4-4-12
    // and taken exactly as they are (no version or variant bits); absent for fewer digits
    // or text that does not read as one.
    static std::optional<UUID> uuid(std::string_view hex);
    // The keys in ascending order, skipping forbidden ones, keys over 32 bytes or outside
    // the key pattern, and values that do not bound; at most six are kept.
    static std::map<std::string, std::string> repairedAttributes(
        const std::map<std::string, std::string>& attributes);

    // The stored order of "resources": provider slug, kind raw value, name ignoring case
    // (one fixed collation, so every process writes the same order), provider id, then
    // id text.
    static bool displayOrder(const ResourceRecord& a, const ResourceRecord& b);

    // Repairs the inventory in place: drops records of missing connections or of another
    // provider, repairs each record, keeps one per identity key (the later fetch, then
    // the smaller id), applies the per-connection and total caps to the least recently
    // fetched, sorts in display order; keeps one refresh record per existing connection
    // (the latest start, the first stored at equal starts), sorted by connection id.
    // Touches no other collection and never fails.
    static void normalize(QuorvaneMetadata& document);

    // Replaces the connection's records of the refreshed kinds by the given ones of that
    // connection and those kinds (others given are ignored), then normalises.
    static void merge(const std::vector<ResourceRecord>& records, const UUID& connectionID,
                      const std::set<ResourceKind>& refreshedKinds, QuorvaneMetadata& document);

    // The first refresh record of the connection.
    static std::optional<InventoryRefreshRecord> lastRefresh(const UUID& connectionID,
                                                             const QuorvaneMetadata& document);
    // The last refresh's start plus the minimum interval, finished or not; absent without
    // a refresh record.
    static std::optional<Date> nextRefreshAllowed(const UUID& connectionID,
                                                  const QuorvaneMetadata& document);
    // Whether the next refresh allowed lies strictly after `now`.
    static bool isRateLimited(const UUID& connectionID, const QuorvaneMetadata& document, Date now);
};

}  // namespace quorvane
