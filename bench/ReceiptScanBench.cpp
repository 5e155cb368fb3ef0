// What one refresh of the list of invocations costs as the receipt log grows, the
// desktop asking every few seconds: with nothing new since the last call, and after
// one append, each beside a full scan of the same log (reading and decoding every
// line, which is what each call would cost without the kept scan). The counter
// "vsFullScan" is the ratio of the two.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "Support/PlantedReceiptLog.hpp"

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

// How high this process's resident memory has risen, in bytes.
std::int64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoll(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// The owner's log filled to within 2 MiB of its bound with pending receipts of distinct
// actions a day old, as a crash loop or a process of the owner's could leave it: answers
// the number of lines.
std::int64_t writeFullLogOfPendingReceipts(const std::filesystem::path& directory) {
    platform::files::createDirectories(directory, 0700);
    std::ofstream out(directory / ReceiptStore::logFileName, std::ios::binary);
    const std::uint64_t until = ReceiptLogScanner::largestLogBytes - (std::uint64_t{2} << 20);
    DurableReceipt model = receipt(AuditDecision::pending, UUID::random());
    model.at = platform::SystemClock::shared().now() - std::chrono::hours(24);
    std::uint64_t written = 0;
    std::int64_t lines = 0;
    std::string piece;
    for (;;) {
        model.eventID = UUID::random();
        model.correlationID = UUID::random();
        const std::string line = model.encodedLine() + "\n";
        if (written + line.size() > until) {
            break;
        }
        piece += line;
        written += line.size();
        ++lines;
        if (piece.size() > (std::size_t{4} << 20)) {
            out << piece;
            piece.clear();
        }
    }
    out << piece;
    return lines;
}

// The floor: reading the log's bytes once, nothing decoded.
double readingSeconds(const std::filesystem::path& log) {
    const auto started = std::chrono::steady_clock::now();
    const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    std::string buffer(std::size_t{1} << 20, '\0');
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    return took.count();
}

// Times `start` on the full log, each iteration a new store, beside the floor of reading the
// log's bytes; the memory it adds is the process's peak above what it held before the first.
void timeStartsOnAFullLog(benchmark::State& state,
                          const std::function<void(const std::filesystem::path&)>& start) {
    Directory directory;
    const std::int64_t lines = writeFullLogOfPendingReceipts(directory.path);
    const double floor = readingSeconds(directory.path / ReceiptStore::logFileName);
    const std::int64_t before = peakResidentBytes();
    double timed = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        start(directory.path);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        timed += took.count();
    }
    const double each = timed / static_cast<double>(state.iterations());
    state.counters["receipts"] = static_cast<double>(lines);
    state.counters["ms"] = each * 1e3;
    state.counters["vsReadingTheLog"] = each / floor;
    state.counters["addedMiB"] =
        static_cast<double>(std::max<std::int64_t>(0, peakResidentBytes() - before)) / (1 << 20);
}

// A service's start on the full log: its recovery, which the first answer waits for
// (closing the next hundred actions each time).
void BM_RecoveryOfAFullLogOfPendingReceipts(benchmark::State& state) {
    timeStartsOnAFullLog(state, [](const std::filesystem::path& directory) {
        ReceiptStore store(directory);
        benchmark::DoNotOptimize(store.recover());
    });
}
BENCHMARK(BM_RecoveryOfAFullLogOfPendingReceipts)->Iterations(3)->Unit(benchmark::kMillisecond);

// A service's start on 64 MiB of lines only the whole JSON reader decides, of each shape
// (Support/PlantedReceiptLog.hpp), a pending receipt of an action of its own after every
// tenth: each costs the start no more than a bounded share of the whole reading, so the
// start stays within a small multiple of reading the log's bytes.
void BM_RecoveryOfSlowLines(benchmark::State& state) {
    const auto shape = static_cast<testing::SlowLines>(state.range(0));
    Directory directory;
    platform::files::createDirectories(directory.path, 0700);
    const auto log = directory.path / ReceiptStore::logFileName;
    const testing::PlantedSlowLines planted =
        testing::plantSlowLines(log, shape, std::uint64_t{64} << 20, 10);
    const double floor = readingSeconds(log);
    const std::int64_t before = peakResidentBytes();
    double timed = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        ReceiptStore store(directory.path);
        benchmark::DoNotOptimize(store.recover());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        timed += took.count();
    }
    const double each = timed / static_cast<double>(state.iterations());
    state.SetLabel(testing::nameOf(shape));
    state.counters["slowLines"] = static_cast<double>(planted.slow);
    // A padded receipt is a receipt too.
    state.counters["receipts"] = static_cast<double>(
        planted.receipts + (shape == testing::SlowLines::megabyteReceipts ? planted.slow : 0));
    state.counters["ms"] = each * 1e3;
    state.counters["vsReadingTheLog"] = each / floor;
    state.counters["addedMiB"] =
        static_cast<double>(std::max<std::int64_t>(0, peakResidentBytes() - before)) / (1 << 20);
}
BENCHMARK(BM_RecoveryOfSlowLines)
    ->DenseRange(0, 4)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The window's Activity read of the same log: its first listing.
void BM_ActivityReadOfAFullLog(benchmark::State& state) {
    timeStartsOnAFullLog(state, [](const std::filesystem::path& directory) {
        ReceiptStore store(directory, {}, /*recoversDanglingInvocations=*/false);
        benchmark::DoNotOptimize(store.invocations());
    });
}
BENCHMARK(BM_ActivityReadOfAFullLog)->Iterations(5)->Unit(benchmark::kMillisecond);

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
