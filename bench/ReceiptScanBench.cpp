// What one refresh of the list of invocations costs as the receipt log grows, the
// desktop asking every few seconds: with nothing new since the last call, and after
// one append, each beside a full scan of the same log (reading and decoding every
// line, which is what each call would cost without the kept scan). The counter
// "vsFullScan" is the ratio of the two.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace {

using namespace quorvane;

class Directory {
  public:
    Directory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX");
        path = ::mkdtemp(pattern.data());
    }
    ~Directory() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

DurableReceipt receipt(AuditDecision decision, const UUID& correlation) {
    DurableReceipt made;
    made.eventID = UUID::random();
    made.correlationID = correlation;
    made.at = platform::parseISO8601("2026-09-10T14:03:00Z").value();
    made.projectID = UUID::random();
    made.environmentID = UUID::random();
    made.bindingID = UUID::random();
    made.operation = "github.rate_limit";
    made.requestDigest = "3f1c9d0e5b7a2c4e6f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6";
    made.decision = decision;
    made.result = decision == AuditDecision::pending ? "Approved read operation pending."
                                                     : "Read the rate limit.";
    return made;
}

// A log of `count` receipts, a pending and a terminal one per action, written in one
// piece (appending them one by one would cost an fsync each).
void writeLog(const std::filesystem::path& directory, std::int64_t count) {
    std::string text;
    for (std::int64_t i = 0; i < count; i += 2) {
        const UUID action = UUID::random();
        text += receipt(AuditDecision::pending, action).encodedLine() + "\n";
        text += receipt(AuditDecision::executed, action).encodedLine() + "\n";
    }
    platform::files::createDirectories(directory, 0700);
    platform::files::appendDurably(directory / ReceiptStore::logFileName, platform::asBytes(text));
}

// One scan that reads and decodes the whole log, as a call without the kept scan did.
double fullScanSeconds(const std::filesystem::path& log) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto started = std::chrono::steady_clock::now();
        ReceiptLogScanner scanner;
        scanner.refresh(log);
        benchmark::DoNotOptimize(scanner.invocations());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        best = std::min(best, took.count());
    }
    return best;
}

void BM_InvocationsWithNothingNew(benchmark::State& state) {
    Directory directory;
    writeLog(directory.path, state.range(0));
    ReceiptStore store(directory.path, {}, /*recoversDanglingInvocations=*/false);
    benchmark::DoNotOptimize(store.invocations());
    const double full = fullScanSeconds(store.url());
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.invocations());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    const double each = took.count() / static_cast<double>(state.iterations());
    state.counters["receipts"] = static_cast<double>(state.range(0));
    state.counters["fullScanMs"] = full * 1e3;
    state.counters["vsFullScan"] = each / full;
}
BENCHMARK(BM_InvocationsWithNothingNew)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_InvocationsAfterOneAppend(benchmark::State& state) {
    Directory directory;
    writeLog(directory.path, state.range(0));
    ReceiptStore store(directory.path, {}, /*recoversDanglingInvocations=*/false);
    benchmark::DoNotOptimize(store.invocations());
    const double full = fullScanSeconds(store.url());
    double timed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.append(receipt(AuditDecision::executed, UUID::random()));
        const auto started = std::chrono::steady_clock::now();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.invocations());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        timed += took.count();
    }
    const double each = timed / static_cast<double>(state.iterations());
    state.counters["receipts"] = static_cast<double>(state.range(0));
    state.counters["fullScanMs"] = full * 1e3;
    state.counters["vsFullScan"] = each / full;
}
BENCHMARK(BM_InvocationsAfterOneAppend)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The full scan alone, for its own growth with the log.
void BM_FullScanOfTheLog(benchmark::State& state) {
    Directory directory;
    writeLog(directory.path, state.range(0));
    const auto log = directory.path / ReceiptStore::logFileName;
    for (auto _ : state) {
        ReceiptLogScanner scanner;
        scanner.refresh(log);
        benchmark::DoNotOptimize(scanner.invocations());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(log)));
    state.counters["receipts"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FullScanOfTheLog)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
