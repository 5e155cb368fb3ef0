#pragma once

// Named documents for the window's tests and benchmarks, written into a metadata
// directory through the real record types and MetadataStore:
//
//   quorvane::testing::FixtureWriter::write(FixtureWriter::Scenario::workspace,
//                                            directory, now);
//
// Identifiers are fixed (the same on every run) and every date is a fixed distance
// before `now`, so a test can name a row and an age without reading the document.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane::testing {

// What a scenario wrote, so a test can hold the directory to it.
struct FixtureCounts {
    std::size_t vaults = 0;
    std::size_t folders = 0;
    std::size_t items = 0;
    std::size_t projects = 0;
    std::size_t environments = 0;
    std::size_t connections = 0;
    std::size_t bindings = 0;
    std::size_t enrolledClients = 0;
    std::size_t resources = 0;
    std::size_t auditEvents = 0;
    std::size_t receipts = 0;

    friend bool operator==(const FixtureCounts&, const FixtureCounts&) = default;
};

class FixtureWriter {
  public:
    enum class Scenario {
        // The first run: the fresh document alone, the default vault and nothing in it.
        fresh,
        // Two vaults, folders three deep, items of every type, three projects with
        // environments, connections in every verification state with bindings, enrolled
        // clients (active and revoked), audit events and receipts.
        workspace,
        // The workspace with what asks for the owner's attention: a credential its
        // provider ends in three days, one it ended two days ago, and a stale cached
        // inventory; the failed connection and failed receipts are the workspace's own.
        attention,
        // The workspace scaled up: 10,000 items over the vaults and folders and 2,000
        // receipts in the receipt log.
        crowded,
    };

    static constexpr std::size_t crowdedItems = 10'000;
    static constexpr std::size_t crowdedReceipts = 2'000;

    FixtureWriter() = delete;

    // Writes the scenario's document into `directory` (created when missing; an existing
    // document there is replaced) and its receipts into the receipt log beside it.
    static FixtureCounts write(Scenario scenario, const std::filesystem::path& directory,
                               Date now);

    // "fresh", "workspace", "attention", "crowded"; absent for any other name.
    static std::optional<Scenario> named(std::string_view name);

    // The fixed identifier of row `index` of a kind of record: the same on every run, and
    // distinct across kinds and indices.
    enum class Kind : std::uint8_t {
        vault = 1,
        folder,
        item,
        itemVersion,
        project,
        environment,
        connection,
        binding,
        auditEvent,
        receipt,
        correlation,
        field,
        client,
        inventoryRefresh,
    };
    static UUID id(Kind kind, std::uint32_t index);
};

}  // namespace quorvane::testing
