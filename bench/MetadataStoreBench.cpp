// The cost of one metadata update on a large document beside the I/O floor: writing,
// fsyncing and renaming the same bytes. The ratio of the two is the store's own
// overhead (read, decode, repair, encode). Likewise a load of a document nobody
// changed since this process last read or wrote it, beside reading the file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace {

using namespace quorvane;
using nlohmann::json;

constexpr int rowsPerCollection = 300;

std::string id(int collection, int row) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", collection, row);
    return text;
}

// A document with hundreds of rows in the owner's collections and the audit trail,
// built through the document's own writer so every row is one the reader accepts.
QuorvaneMetadata largeDocument() {
    QuorvaneMetadata document = QuorvaneMetadata::fresh();
    auto at = platform::parseISO8601("2026-09-10T08:30:00Z").value();
    for (int i = 0; i < rowsPerCollection; ++i) {
        auto project = UUID::parse(id(1, i)).value();
        auto environment = UUID::parse(id(2, i)).value();
        auto item = UUID::parse(id(3, i)).value();
        auto connection = UUID::parse(id(4, i)).value();
        document.projects.push_back({project, "Project " + std::to_string(i), std::nullopt, at});
        document.environments.push_back(Environment(environment, project, "production",
                                                    EnvironmentKind::cloud, std::nullopt,
                                                    EnvironmentSensitivity::production, at));
        VaultItem vaultItem;
        vaultItem.id = item;
        vaultItem.label = "Token " + std::to_string(i);
        vaultItem.provider = Provider::github;
        vaultItem.keychainAccount = id(5, i);
        vaultItem.vaultID = QuorvaneMetadata::defaultVaultID;
        vaultItem.createdAt = at;
        document.vaultItems.push_back(vaultItem);
        Connection link;
        link.id = connection;
        link.provider = Provider::github;
        link.label = "GitHub " + std::to_string(i);
        link.vaultItemID = item;
        document.connections.push_back(link);
        Binding binding;
        binding.id = UUID::parse(id(6, i)).value();
        binding.projectID = project;
        binding.environmentID = environment;
        binding.connectionID = connection;
        binding.allowedOperations = {Operation::githubRateLimit};
        document.bindings.push_back(binding);
    }
    for (int i = 0; i < 500; ++i) {
        AuditEvent event;
        event.id = UUID::parse(id(7, i)).value();
        event.at = at;
        event.operation = "github.rate_limit";
        event.decision = AuditDecision::approved;
        event.result = "Read the rate limit.";
        document.audit.push_back(event);
    }
    return document;
}

class Directory {
  public:
    Directory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX");
        path = ::mkdtemp(pattern.data());
    }
    ~Directory() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

void BM_MetadataStoreUpdate(benchmark::State& state) {
    Directory directory;
    MetadataStore store(directory.path);
    auto document = largeDocument();
    store.update([&](QuorvaneMetadata& stored) { stored = document; });
    auto bytes = std::filesystem::file_size(store.fileURL());
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        store.update([](QuorvaneMetadata& stored) { stored.revocationGeneration += 1; });
    }
    const std::chrono::duration<double> updating = std::chrono::steady_clock::now() - started;

    // The floor measured on the same file right after, so the ratio compares like with
    // like even on a busy disk: how many times one update costs one bare replace.
    const auto written = platform::files::readFile(store.fileURL());
    const auto floorStarted = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < state.iterations(); ++i) {
        platform::files::atomicReplace(store.fileURL(), written);
    }
    const std::chrono::duration<double> replacing = std::chrono::steady_clock::now() - floorStarted;

    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["documentBytes"] = static_cast<double>(bytes);
    state.counters["overIOFloor"] = replacing.count() > 0 ? updating / replacing : 0;
}
BENCHMARK(BM_MetadataStoreUpdate)->Unit(benchmark::kMillisecond);

// The floor: the same bytes written to a temporary file, fsynced, renamed over the
// document and the directory fsynced, with no decoding or encoding.
void BM_AtomicReplaceOfTheSameBytes(benchmark::State& state) {
    Directory directory;
    MetadataStore store(directory.path);
    store.update([&](QuorvaneMetadata& stored) { stored = largeDocument(); });
    auto bytes = platform::files::readFile(store.fileURL());
    for (auto _ : state) {
        platform::files::atomicReplace(store.fileURL(), bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_AtomicReplaceOfTheSameBytes)->Unit(benchmark::kMillisecond);

// A load of the document this process wrote last, as the desktop makes every few
// seconds, beside the floor for it: reading the same file. The ratio is how many
// times one load costs one bare read.
void BM_MetadataStoreLoadOfAnUnchangedDocument(benchmark::State& state) {
    Directory directory;
    MetadataStore store(directory.path);
    store.update([&](QuorvaneMetadata& stored) { stored = largeDocument(); });
    auto bytes = std::filesystem::file_size(store.fileURL());
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.load());
    }
    const std::chrono::duration<double> loading = std::chrono::steady_clock::now() - started;

    const auto floorStarted = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < state.iterations(); ++i) {
        benchmark::DoNotOptimize(platform::files::readFile(store.fileURL()));
    }
    const std::chrono::duration<double> reading = std::chrono::steady_clock::now() - floorStarted;

    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["documentBytes"] = static_cast<double>(bytes);
    state.counters["overIOFloor"] = reading.count() > 0 ? loading / reading : 0;
}
BENCHMARK(BM_MetadataStoreLoadOfAnUnchangedDocument)->Unit(benchmark::kMillisecond);

// The floor for a load: the same bytes read from the file, with no lock and no decoding.
void BM_ReadOfTheSameBytes(benchmark::State& state) {
    Directory directory;
    MetadataStore store(directory.path);
    store.update([&](QuorvaneMetadata& stored) { stored = largeDocument(); });
    auto bytes = std::filesystem::file_size(store.fileURL());
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::files::readFile(store.fileURL()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadOfTheSameBytes)->Unit(benchmark::kMillisecond);

// The store's work without the disk: decode, repair and encode the same document.
void BM_DocumentDecodeRepairEncode(benchmark::State& state) {
    auto text = platform::jsonPrettySorted(largeDocument().toJSON());
    for (auto _ : state) {
        auto parsed = platform::parseJSON(text);
        auto document = QuorvaneMetadata::fromJSON(*parsed);
        benchmark::DoNotOptimize(platform::jsonPrettySorted(document.toJSON()));
    }
}
BENCHMARK(BM_DocumentDecodeRepairEncode)->Unit(benchmark::kMillisecond);

}  // namespace
