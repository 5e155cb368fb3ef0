// Writes one of the tests' named workspaces into a metadata directory, so the first-paint
// benchmark opens the window over the same document the window's tests and snapshots use.
//
//   quorvane-bench-fixture SCENARIO DIRECTORY
//
// SCENARIO is one of the fixture writer's names ("workspace", "crowded", ...).

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "Support/FixtureWriter.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCENARIO DIRECTORY\n", argv[0]);
        return 64;
    }
    const auto scenario = quorvane::testing::FixtureWriter::named(argv[1]);
    if (!scenario) {
        std::fprintf(stderr, "%s: no fixture is named \"%s\"\n", argv[0], argv[1]);
        return 64;
    }
    try {
        const auto counts = quorvane::testing::FixtureWriter::write(
            *scenario, std::filesystem::path(argv[2]), std::chrono::system_clock::now());
        std::printf("wrote %zu items in %zu vaults, %zu projects, %zu connections\n",
                    counts.items, counts.vaults, counts.projects, counts.connections);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
        return 1;
    }
    return 0;
}
