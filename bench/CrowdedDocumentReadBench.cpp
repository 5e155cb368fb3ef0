// The crowded workspace's document (10,000 vault items, 2,000 receipts, some 8 MB of text)
// read the way the window's first load reads it, piece by piece: the file, its digest, the
// parse into a JSON tree (whole, or with the items' rows left as texts, as the store reads
// it), the decode into the document with its load-time repairs, and the whole store read
// that does all of them under the lock. The window cannot show the vault
// before the last of these is done, so their sum is most of its wait between the first
// frame and the loaded page.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "Support/FixtureWriter.hpp"

namespace {

using namespace quorvane;
using quorvane::testing::FixtureWriter;

// The store remembers the few documents it read last and skips the decode of bytes it
// has seen; the full read walks more copies of the document than it remembers, so every
// read in the loop decodes as a first read does.
constexpr int copies = 6;

// The fixture's dates and the repairs' moment.
const Date now = platform::parseISO8601("2026-12-01T12:00:00Z").value();

struct CrowdedFiles {
    std::filesystem::path root;
    std::vector<std::filesystem::path> directories;
    std::string text;

    CrowdedFiles() {
        char pattern[] = "/tmp/quorvane-crowded-read-bench-XXXXXX";
        root = mkdtemp(pattern);
        directories.push_back(root / "0");
        FixtureWriter::write(FixtureWriter::Scenario::crowded, directories.front(), now);
        const auto document = directories.front() / "metadata.json";
        for (int i = 1; i < copies; ++i) {
            directories.push_back(root / std::to_string(i));
            std::filesystem::create_directories(directories.back());
            std::filesystem::copy_file(document, directories.back() / "metadata.json");
        }
        text = platform::toString(platform::files::readFile(document));
    }
    ~CrowdedFiles() { std::filesystem::remove_all(root); }
};

const CrowdedFiles& crowded() {
    static const CrowdedFiles files;
    return files;
}

// Times `step` over the document, counting its bytes as processed.
template <typename Step>
void overTheDocument(benchmark::State& state, Step&& step) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(step());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(crowded().text.size()));
    state.counters["documentBytes"] = static_cast<double>(crowded().text.size());
}

void BM_CrowdedReadFile(benchmark::State& state) {
    const auto file = crowded().directories.front() / "metadata.json";
    overTheDocument(state, [&] { return platform::files::readFile(file); });
}
BENCHMARK(BM_CrowdedReadFile)->Unit(benchmark::kMillisecond);

// The store's own read of the file: sized first, into pages of its own (huge pages where
// the system gives them) with the parser's reading room after the bytes, unmapped after.
void BM_CrowdedReadFileLeavingRoom(benchmark::State& state) {
    const auto file = crowded().directories.front() / "metadata.json";
    overTheDocument(state, [&] {
        return platform::files::readFileLeavingRoom(file, platform::jsonReadingRoom,
                                                    MetadataStore::largestDocumentBytes)
            .size();
    });
}
BENCHMARK(BM_CrowdedReadFileLeavingRoom)->Unit(benchmark::kMillisecond);

// The digest the store keeps of a small document's bytes, and libsodium's SHA-256 beside it.
void BM_CrowdedDigest(benchmark::State& state) {
    const auto bytes = platform::asBytes(crowded().text);
    overTheDocument(state, [&] { return platform::crypto::blake2b256(bytes); });
}
BENCHMARK(BM_CrowdedDigest)->Unit(benchmark::kMillisecond);

void BM_CrowdedDigestSHA256(benchmark::State& state) {
    const auto bytes = platform::asBytes(crowded().text);
    overTheDocument(state, [&] { return platform::crypto::sha256(bytes); });
}
BENCHMARK(BM_CrowdedDigestSHA256)->Unit(benchmark::kMillisecond);

// The digest the store keeps of a large document: SHA-256 by OpenSSL.
void BM_CrowdedDigestOpenSSL(benchmark::State& state) {
    const auto bytes = platform::asBytes(crowded().text);
    overTheDocument(state, [&] { return platform::crypto::sha256ByOpenSSL(bytes); });
}
BENCHMARK(BM_CrowdedDigestOpenSSL)->Unit(benchmark::kMillisecond);

void BM_CrowdedParse(benchmark::State& state) {
    overTheDocument(state, [] { return platform::parseJSON(crowded().text); });
}
BENCHMARK(BM_CrowdedParse)->Unit(benchmark::kMillisecond);

void BM_CrowdedParseQuickly(benchmark::State& state) {
    overTheDocument(state, [] { return platform::parseJSONQuickly(crowded().text); });
}
BENCHMARK(BM_CrowdedParseQuickly)->Unit(benchmark::kMillisecond);

// The decode and the repairs over the whole tree parsed once, as a write decodes what it
// wrote; the tree's own destruction is not part of it.
void BM_CrowdedDecodeAndRepair(benchmark::State& state) {
    const auto tree = platform::parseJSON(crowded().text);
    overTheDocument(state, [&] { return QuorvaneMetadata::fromJSON(*tree, now); });
}
BENCHMARK(BM_CrowdedDecodeAndRepair)->Unit(benchmark::kMillisecond);

// The store's own reading: the items' rows checked but left as texts, then each decoded
// from its own text with the rest of the document, and repaired.
void BM_CrowdedParseSettingItemsAside(benchmark::State& state) {
    overTheDocument(state, [] {
        return platform::parseJSONSettingRowsAside(crowded().text, QuorvaneMetadata::rowsAsideKey);
    });
}
BENCHMARK(BM_CrowdedParseSettingItemsAside)->Unit(benchmark::kMillisecond);

// The same reading where the text lies, followed by the parser's reading room, as the store
// reads the buffer it read the file into: no copy of the text first.
void BM_CrowdedParseSettingItemsAsideInPlace(benchmark::State& state) {
    const auto file = crowded().directories.front() / "metadata.json";
    const auto bytes = platform::files::readFileLeavingRoom(file, platform::jsonReadingRoom,
                                                            MetadataStore::largestDocumentBytes);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    overTheDocument(state, [&] {
        return platform::parseJSONSettingRowsAsideInPlace(text, QuorvaneMetadata::rowsAsideKey);
    });
}
BENCHMARK(BM_CrowdedParseSettingItemsAsideInPlace)->Unit(benchmark::kMillisecond);

void BM_CrowdedDecodeItemsAsideAndRepair(benchmark::State& state) {
    const auto read =
        platform::parseJSONSettingRowsAside(crowded().text, QuorvaneMetadata::rowsAsideKey);
    overTheDocument(state, [&] { return QuorvaneMetadata::fromJSONWithRowsAside(*read, now); });
}
BENCHMARK(BM_CrowdedDecodeItemsAsideAndRepair)->Unit(benchmark::kMillisecond);

// Each item's own repairs alone (names trimmed, cut, keyed and numbered apart, identifiers
// made distinct, attachments checked), over the decoded items on one thread, as the decode
// threads make them; the copy each round starts from is not timed.
void BM_CrowdedItemRepairs(benchmark::State& state) {
    const auto tree = platform::parseJSON(crowded().text);
    const std::vector<VaultItem> decoded = QuorvaneMetadata::fromJSON(*tree, now).vaultItems;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<VaultItem> items = decoded;
        state.ResumeTiming();
        for (auto& item : items) {
            VaultItemTypes::normalize(item);
        }
        benchmark::DoNotOptimize(items.data());
        state.PauseTiming();
        items = {};
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(decoded.size());
}
BENCHMARK(BM_CrowdedItemRepairs)->Unit(benchmark::kMillisecond);

// What the window's first load pays: the store's whole read of bytes it has not seen.
void BM_CrowdedStoreFirstRead(benchmark::State& state) {
    const auto& directories = crowded().directories;
    std::size_t next = 0;
    overTheDocument(state, [&] {
        MetadataStore store(directories[next]);
        next = (next + 1) % directories.size();
        return store.loadShared();
    });
}
BENCHMARK(BM_CrowdedStoreFirstRead)->Unit(benchmark::kMillisecond);

}  // namespace
