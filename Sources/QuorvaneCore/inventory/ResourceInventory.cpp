/*
 * Keeps the cached resource and refresh records of a metadata document valid, unique, capped and
 * sorted, and answers the refresh rate limit from them. normalize builds one map from connection
 * to provider and hands it to two passes, one rewriting the resources and one the refresh records.
 * merge swaps in freshly read records and then runs normalize, so the caps and the order hold
 * again when it returns. There is no state besides the document passed in; bounded and
 * repairedAttributes work on plain texts.
 */
#include "QuorvaneCore/inventory/ResourceInventory.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

// Compares plain ranges instead of asking the locale, so every byte of a multi-byte UTF-8
// character fails and non-ASCII text is refused by the patterns built on this.
bool isASCIIAlphanumeric(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool allowedBy(ResourceInventory::TextPattern pattern, std::string_view text) {
    using Pattern = ResourceInventory::TextPattern;
    switch (pattern) {
        case Pattern::identifier:
            return platform::text::isNonEmptyRunOf(text, [](char c) {
                return isASCIIAlphanumeric(c) ||
                       std::string_view("._:/@-").find(c) != std::string_view::npos;
            });
        case Pattern::name:
            return platform::text::isNonEmptyRunOf(text, [](char c) {
                return isASCIIAlphanumeric(c) ||
                       std::string_view(" ._:/@()'*+-").find(c) != std::string_view::npos;
            });
        case Pattern::attributeKey:
            // The emptiness test has to come first, because front() on an empty view is undefined.
            // "a1_b" passes, while "1a" and "_a" fail on the first character.
            return !text.empty() && text.front() >= 'a' && text.front() <= 'z' &&
                   platform::text::isNonEmptyRunOf(text, [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                   });
    }
    return false;
}

// Later fetches first; at equal times the smaller id text.
bool retentionOrder(const ResourceRecord& a, const ResourceRecord& b) {
    if (a.fetchedAt != b.fetchedAt) {
        return a.fetchedAt > b.fetchedAt;
    }
    return a.id < b.id;
}

// Picks the survivors in stored order first and applies the caps afterwards, so a duplicate never
// uses up a place that another record could fill.
void normalizeRecords(QuorvaneMetadata& document,
                      const std::unordered_map<UUID, Provider>& providers) {
    // One survivor per identity key, remembered with the position it was met at so that
    // of two equal candidates the first one stays.
    std::unordered_map<std::string, std::size_t> byIdentity;
    std::vector<ResourceRecord> survivors;
    for (const auto& stored : document.resources) {
        const auto connection = providers.find(stored.connectionID);
        if (connection == providers.end() || connection->second != stored.provider) {
            continue;
        }
        std::optional<ResourceRecord> record = stored.repaired();
        if (!record) {
            continue;
        }
        // survivors.size() is the index the push_back below will fill, so the slot stays right as
        // long as a replacement overwrites in place and nothing is removed from survivors in this
        // loop.
        auto [slot, inserted] = byIdentity.try_emplace(record->identityKey(), survivors.size());
        if (inserted) {
            survivors.push_back(std::move(*record));
        } else if (retentionOrder(*record, survivors[slot->second])) {
            survivors[slot->second] = std::move(*record);
        }
    }

    // Latest fetches come first here, so whatever the caps cut is the oldest.
    std::stable_sort(survivors.begin(), survivors.end(), retentionOrder);
    std::vector<ResourceRecord> kept;
    std::unordered_map<UUID, std::size_t> perConnection;
    for (auto& record : survivors) {
        if (kept.size() >= ResourceInventory::maximumRecords) {
            break;
        }
        std::size_t& count = perConnection[record.connectionID];
        // A full connection only loses its own further records; the loop goes on for the others.
        // With 600 records of one connection and 100 of another, 500 and 100 are kept.
        if (count >= ResourceInventory::maximumRecordsPerConnection) {
            continue;
        }
        ++count;
        kept.push_back(std::move(record));
    }
    std::stable_sort(kept.begin(), kept.end(), ResourceInventory::displayOrder);
    document.resources = std::move(kept);
}

void normalizeRefreshes(QuorvaneMetadata& document,
                        const std::unordered_map<UUID, Provider>& providers) {
    // The two extreme dates are refused as times; a start at the maximum would leave no room for
    // the interval that nextRefreshAllowed adds.
    const auto usable = [](Date date) { return date != Date::min() && date != Date::max(); };
    std::unordered_map<UUID, std::size_t> byConnection;
    std::vector<InventoryRefreshRecord> kept;
    for (const auto& record : document.inventoryRefreshes) {
        // A record without a finish time is kept, so a refresh still running or cut short counts
        // for the rate limit too.
        if (!providers.contains(record.connectionID) || !usable(record.startedAt) ||
            (record.finishedAt && !usable(*record.finishedAt))) {
            continue;
        }
        auto [slot, inserted] = byConnection.try_emplace(record.connectionID, kept.size());
        if (inserted) {
            kept.push_back(record);
        } else if (record.startedAt > kept[slot->second].startedAt) {
            kept[slot->second] = record;
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const InventoryRefreshRecord& a, const InventoryRefreshRecord& b) {
                         return a.connectionID < b.connectionID;
                     });
    document.inventoryRefreshes = std::move(kept);
}

}  // namespace

std::optional<std::string> ResourceInventory::bounded(const std::optional<std::string>& text,
                                                      std::size_t maxBytes, TextPattern pattern) {
    if (!text) {
        return std::nullopt;
    }
    return bounded(std::string_view(*text), maxBytes, pattern);
}

std::optional<std::string> ResourceInventory::bounded(std::string_view text, std::size_t maxBytes,
                                                      TextPattern pattern) {
    // The length is checked after trimming and in bytes: with maxBytes 4, " abcd " gives "abcd",
    // and "abcde" gives nothing, as over-long text is never shortened.
    std::string trimmed = platform::text::trimmed(text);
    if (trimmed.empty() || trimmed.size() > maxBytes || !allowedBy(pattern, trimmed)) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<UUID> ResourceInventory::uuid(std::string_view hex) {
    // The length test guards the substr calls, which throw when their start lies past the end.
    // Whether the 32 characters are hexadecimal is left to UUID::parse.
    if (hex.size() < 32) {
        return std::nullopt;
    }
    const std::string grouped =
        std::string(hex.substr(0, 8)) + "-" + std::string(hex.substr(8, 4)) + "-" +
        std::string(hex.substr(12, 4)) + "-" + std::string(hex.substr(16, 4)) + "-" +
        std::string(hex.substr(20, 12));
    return UUID::parse(grouped);
}

std::map<std::string, std::string> ResourceInventory::repairedAttributes(
    const std::map<std::string, std::string>& attributes) {
    std::map<std::string, std::string> accepted;
    // The map already iterates its keys in ascending byte order.
    for (const auto& [key, value] : attributes) {
        // The limit counts accepted entries, so a refused key or value takes no place and a later
        // key can still get in.
        if (accepted.size() >= ResourceRecord::maximumAttributes) {
            break;
        }
        if (ResourceInventoryDenylist::isForbidden(key) ||
            key.size() > ResourceRecord::maximumAttributeKeyBytes ||
            !allowedBy(TextPattern::attributeKey, key)) {
            continue;
        }
        if (auto kept = bounded(std::string_view(value), ResourceRecord::maximumAttributeValueBytes,
                                TextPattern::name)) {
            accepted.emplace(key, std::move(*kept));
        }
    }
    return accepted;
}

bool ResourceInventory::displayOrder(const ResourceRecord& a, const ResourceRecord& b) {
    if (a.provider != b.provider) {
        return a.provider.rawValue() < b.provider.rawValue();
    }
    if (a.kind != b.kind) {
        return rawValue(a.kind) < rawValue(b.kind);
    }
    // Names that differ only in case compare as 0, so the provider id and then the id have to
    // settle the order.
    const auto names = platform::text::compareIgnoringCase(a.name, b.name);
    if (names != 0) {
        return names < 0;
    }
    if (a.providerResourceID != b.providerResourceID) {
        return a.providerResourceID < b.providerResourceID;
    }
    return a.id < b.id;
}

void ResourceInventory::normalize(QuorvaneMetadata& document) {
    // A damaged document may name one connection twice; the first one counts.
    std::unordered_map<UUID, Provider> providers;
    for (const auto& connection : document.connections) {
        providers.try_emplace(connection.id, connection.provider);
    }
    normalizeRecords(document, providers);
    normalizeRefreshes(document, providers);
}

void ResourceInventory::merge(const std::vector<ResourceRecord>& records, const UUID& connectionID,
                              const std::set<ResourceKind>& refreshedKinds,
                              QuorvaneMetadata& document) {
    const auto refreshed = [&](const ResourceRecord& record) {
        return record.connectionID == connectionID && refreshedKinds.contains(record.kind);
    };
    // Erasing must come before copying, because the same test picks both the old records and the
    // new ones. An empty records list therefore clears the connection's refreshed kinds, and
    // records must not refer to document.resources itself.
    std::erase_if(document.resources, refreshed);
    std::copy_if(records.begin(), records.end(), std::back_inserter(document.resources), refreshed);
    normalize(document);
}

std::optional<InventoryRefreshRecord> ResourceInventory::lastRefresh(
    const UUID& connectionID, const QuorvaneMetadata& document) {
    for (const auto& record : document.inventoryRefreshes) {
        if (record.connectionID == connectionID) {
            return record;
        }
    }
    return std::nullopt;
}

std::optional<Date> ResourceInventory::nextRefreshAllowed(const UUID& connectionID,
                                                          const QuorvaneMetadata& document) {
    if (auto last = lastRefresh(connectionID, document)) {
        return last->startedAt + minimumRefreshInterval;
    }
    return std::nullopt;
}

bool ResourceInventory::isRateLimited(const UUID& connectionID, const QuorvaneMetadata& document,
                                      Date now) {
    const auto next = nextRefreshAllowed(connectionID, document);
    // With a start at 12:00:00 the answer is true at 12:00:59 and false from 12:01:00 on; a
    // connection without a refresh record is not limited.
    return next && *next > now;
}

}  // namespace quorvane
